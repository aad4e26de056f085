/*
 * Shows the language dialog and hands changes of its text to the LanguageOwner, which applies them
 * at once. Each showing centres the window and refills the box from the language file, with
 * signals blocked so that this chooses nothing. When the list closes, a queued closedUp signal
 * shuts the dialog, after a choice has gone through editTextChanged.
 */
#include "client/window/TLanguageF.h"

#include <QLabel>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QTimer>

#include "platform/ui/MessageBox.h"
#include "platform/ui/WindowPlacement.h"

namespace tarvix::client {

void LanguageComboBox::hidePopup() {
  QComboBox::hidePopup();
  // A zero timer runs from the event loop, not inside the popup's own closing. The box is its
  // context, so nothing is emitted once the box is gone.
  QTimer::singleShot(0, this, &LanguageComboBox::closedUp);
}

TLanguageF::TLanguageF(LanguageOwner& owner, QWidget* parent)
    : QDialog(parent,
              Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_owner(owner) {
  setObjectName("LanguageF");
  setFixedSize(199, 64);
  setModal(true);

  Label1 = new QLabel(this);
  Label1->setObjectName("Label1");
  Label1->setGeometry(8, 8, 183, 16);

  ComboBox1 = new LanguageComboBox(this);
  ComboBox1->setObjectName("ComboBox1");
  ComboBox1->setGeometry(8, 28, 183, 24);
  ComboBox1->setEditable(true);
  // A half-typed name stays what was typed: no completion to a section, and Enter adds
  // no item to the list.
  ComboBox1->setCompleter(nullptr);
  ComboBox1->setInsertPolicy(QComboBox::NoInsert);

  connect(ComboBox1, &QComboBox::editTextChanged, this,
          [this] { ui::RunGuarded(this, [this] { ComboBox1Change(); }); });
  connect(ComboBox1, &LanguageComboBox::closedUp, this, &TLanguageF::ComboBox1CloseUp);
}

void TLanguageF::FormShow() {
  // Filling the box is no choice of the user's: it applies nothing.
  const QSignalBlocker quiet(ComboBox1);
  ComboBox1->clear();
  for (const std::string& name : LanguageNames(m_owner.languageFile()))
    ComboBox1->addItem(QString::fromStdString(name));
  // Set after the items: the first one added to an empty box becomes current and puts its own name
  // in the text.
  ComboBox1->setEditText(QString::fromStdString(m_owner.languageName()));
}

void TLanguageF::ComboBox1Change() {
  m_owner.chooseLanguage(ComboBox1->currentText().toStdString());
}

void TLanguageF::ComboBox1CloseUp() {
  close();
}

void TLanguageF::ApplyTexts(const LanguageTable& language) {
  setWindowTitle(QString::fromStdString(language.text("m026")));
  Label1->setText(QString::fromStdString(language.text("m027")));
}

void TLanguageF::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  ui::CentreOnParent(this);
  FormShow();
}

}  // namespace tarvix::client
