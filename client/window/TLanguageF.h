#pragma once

#include <QComboBox>
#include <QDialog>
#include <string>

#include "client/core/LanguageTable.h"

class QLabel;

namespace tarvix::client {

// What the language dialog changes: the main window's language.
class LanguageOwner {
 public:
  virtual ~LanguageOwner() = default;
  virtual std::string languageName() const = 0;
  virtual std::string languageFile() const = 0;
  // LanguageName := name, then ApplyLanguage with it.
  virtual void chooseLanguage(const std::string& name) = 0;
};

// A drop-down box that tells when its list closes, with or without a choice. The signal
// is queued, so that a choice from the list has changed the text first.
class LanguageComboBox : public QComboBox {
  Q_OBJECT

 public:
  using QComboBox::QComboBox;
  void hidePopup() override;

 Q_SIGNALS:
  void closedUp();
};

// The language dialog: the sections of the language file in a drop-down box whose text
// can also be typed. Every change of the text applies at once, also a half-typed name
// (English until it names a section); closing the list closes the dialog. A small tool
// window centred on the main window. Main thread.
class TLanguageF : public QDialog {
  Q_OBJECT

 public:
  TLanguageF(LanguageOwner& owner, QWidget* parent);

  void FormShow();
  void ComboBox1Change();
  void ComboBox1CloseUp();
  // The title and the caption from the language table.
  void ApplyTexts(const LanguageTable& language);

  QLabel* Label1 = nullptr;
  LanguageComboBox* ComboBox1 = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  LanguageOwner& m_owner;
};

}  // namespace tarvix::client
