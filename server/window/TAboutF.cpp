#include "server/window/TAboutF.h"

#include <QDesktopServices>
#include <QFrame>
#include <QLabel>
#include <QShowEvent>
#include <QUrl>

namespace tarvix::server {

TAboutF::TAboutF(QWidget* parent) : QDialog(parent, Qt::Tool) {
  setObjectName("AboutF");
  setWindowTitle("About");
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

  // A hand cursor and an underlined address; the click goes to the desktop's browser.
  auto* link = new QLabel(this);
  link->setObjectName("CHAdvancedLabel1");
  link->setAlignment(Qt::AlignCenter);
  link->setGeometry(8, 62, 281, 20);
  link->setCursor(Qt::PointingHandCursor);
  link->setTextFormat(Qt::RichText);
  link->setText(QStringLiteral("<a href=\"%1\">%1</a>").arg(kWebAddress));
  link->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
  link->setOpenExternalLinks(false);
  connect(link, &QLabel::linkActivated, this,
          [](const QString& address) { QDesktopServices::openUrl(QUrl(address)); });
}

void TAboutF::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (QWidget* owner = parentWidget()) {
    const QRect frame = owner->frameGeometry();
    move(frame.center() - rect().center());
  }
}

}  // namespace tarvix::server
