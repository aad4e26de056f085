#pragma once

#include <QDialog>

#include "client/core/LanguageTable.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;

namespace tarvix::client {

// The discovery dialog: the servers that answer the broadcast, with their address and
// description; Select takes the chosen one, Cancel takes none. A sizeable tool window
// without title-bar buttons, centred on the main window. Main thread.
class TSearchF : public QDialog {
  Q_OBJECT

 public:
  explicit TSearchF(QWidget* parent = nullptr);

  void ApplyTexts(const LanguageTable& language);

  // The column headers of the server list.
  QTableWidgetItem* NxTextColumn1() const;  // the IP address
  QTableWidgetItem* NxTextColumn2() const;  // the description

  QTableWidget* NextGrid1 = nullptr;
  QLabel* Label1 = nullptr;
  QProgressBar* QProgressBar1 = nullptr;
  QPushButton* Button1 = nullptr;  // Select
  QPushButton* Button2 = nullptr;  // Cancel

 protected:
  void showEvent(QShowEvent* event) override;
};

}  // namespace tarvix::client
