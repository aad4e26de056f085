/*
 * Lays the box out once, at fixed positions, and centres it again on each show event, so one
 * instance can be opened repeatedly even after its parent has moved.
 */
#include "server/window/TAboutF.h"

#include <QFrame>
#include <QLabel>
#include <QShowEvent>
#include <QUrl>

#include "platform/ui/LinkLabel.h"
#include "platform/ui/WindowPlacement.h"

namespace tarvix::server {

TAboutF::TAboutF(QWidget* parent) : QDialog(parent, Qt::Tool) {
  setObjectName("AboutF");
  setWindowTitle("About");
  // The children are 281 wide at x = 8, which leaves 8 on the right: 8 + 281 + 8 = 297.
  setFixedSize(297, 101);
  setModal(true);

  auto* notice = new QLabel(kNotice, this);
  notice->setObjectName("Label1");
  notice->setAlignment(Qt::AlignCenter);
  notice->setGeometry(8, 14, 281, 20);

  auto* bevel = new QFrame(this);
  bevel->setObjectName("Bevel1");
  bevel->setFrameShape(QFrame::HLine);
  bevel->setFrameShadow(QFrame::Sunken);
  bevel->setGeometry(8, 44, 281, 4);

  auto* link = new ui::LinkLabel(QUrl(kWebAddress), this);
  link->setObjectName("CHAdvancedLabel1");
  link->setAlignment(Qt::AlignCenter);
  link->setGeometry(8, 62, 281, 20);
}

void TAboutF::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  ui::CentreOnParent(this);
}

}  // namespace tarvix::server
