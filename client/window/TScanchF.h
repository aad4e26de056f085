#pragma once

#include <QDialog>
#include <QString>

#include "client/core/ClientState.h"
#include "client/core/LanguageTable.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace tarvix::twain {
class TTwainManager;
}

namespace tarvix::client {

class TSearchF;

// The scanner choice: a local TWAIN source (picked in the select-source dialog) or a
// remote server (typed in, or picked in the discovery dialog). Which of the two boxes is
// enabled is the kind chosen; the two small buttons are never disabled, so the kind can
// always be switched. OK and Cancel close it; the main window applies the result. A tool
// window without title-bar buttons, centred on the main window. Main thread.
class TScanchF : public QDialog {
  Q_OBJECT

 public:
  TScanchF(ClientState& state, twain::TTwainManager& manager, const LanguageTable& language,
           QWidget* parent);

  // The discovery dialog that a click on the address box opens.
  void setSearchWindow(TSearchF* search) { m_search = search; }

  // Fills the dialog from the current choice before it is shown.
  void prepare(bool local, const QString& localName, const QString& address);
  // OK means local while the local box is enabled.
  bool localChosen() const;

  // A click on the local box or its button: local, and a source from the select-source
  // dialog into PendingSourceIndex.
  void Edit1Click();
  // A click on the address box or its button: remote, and the discovery dialog.
  void Edit2Click();

  // The captions, the hint and the title from the language table.
  void ApplyTexts(const LanguageTable& language);

  QLabel* Label1 = nullptr;
  QLineEdit* Edit1 = nullptr;
  QToolButton* ToolButton1 = nullptr;
  QLabel* Label2 = nullptr;
  QLineEdit* Edit2 = nullptr;
  QToolButton* ToolButton2 = nullptr;
  QPushButton* Button1 = nullptr;
  QPushButton* Button2 = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  ClientState& m_state;
  twain::TTwainManager& m_manager;
  const LanguageTable& m_language;
  TSearchF* m_search = nullptr;
};

}  // namespace tarvix::client
