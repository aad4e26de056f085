/*
 * Shows a notice, a note and a web link in a small modal dialog. The labels get their texts in the
 * constructor, and only the title comes from the language table through ApplyTexts. A left click
 * on the free area closes the dialog by way of mouseReleaseEvent and FormClick.
 */
#include "client/window/TaboutF.h"

#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QUrl>

#include "platform/ui/LinkLabel.h"
#include "platform/ui/WindowPlacement.h"

namespace tarvix::client {

TaboutF::TaboutF(QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint) {
  setObjectName("aboutF");
  setFixedSize(312, 103);
  setModal(true);

  Label1 = new QLabel(kNotice, this);
  Label1->setObjectName("Label1");
  Label1->setAlignment(Qt::AlignCenter);
  Label1->setGeometry(8, 10, 296, 18);

  Bevel1 = new QFrame(this);
  Bevel1->setObjectName("Bevel1");
  Bevel1->setFrameShape(QFrame::HLine);
  Bevel1->setFrameShadow(QFrame::Sunken);
  Bevel1->setGeometry(8, 34, 296, 4);

  Label2 = new QLabel(kNote, this);
  Label2->setObjectName("Label2");
  Label2->setAlignment(Qt::AlignCenter);
  Label2->setGeometry(8, 44, 296, 18);

  CHAdvancedLabel1 = new ui::LinkLabel(QUrl(kWebAddress), this);
  CHAdvancedLabel1->setObjectName("CHAdvancedLabel1");
  CHAdvancedLabel1->setAlignment(Qt::AlignCenter);
  CHAdvancedLabel1->setGeometry(8, 74, 296, 18);
}

void TaboutF::FormClick() {
  // Takes the same path as the title-bar button; for a visible QDialog that ends in reject.
  close();
}

void TaboutF::ApplyTexts(const LanguageTable& language) {
  setWindowTitle(QString::fromStdString(language.text("m028")));
}

// Example: a release at (20, 66) lies between Label2 and the link and closes the dialog, while
// (20, 15) lies on Label1 and leaves it open.
void TaboutF::mouseReleaseEvent(QMouseEvent* event) {
  // Only the free area: a click that a label passes on lands on that label.
  if (event->button() == Qt::LeftButton && childAt(event->position().toPoint()) == nullptr)
    FormClick();
  else
    QDialog::mouseReleaseEvent(event);
}

void TaboutF::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  ui::CentreOnParent(this);
}

}  // namespace tarvix::client
