#pragma once

#include <QDialog>
#include <vector>

#include "platform/twain/TwainManager.h"

class QListWidget;

namespace tarvix::twain_ui {

// The select-source dialog: a list of the sources (product name, with the family in
// brackets when it has one) and OK / Cancel. Main thread. Object names: "SourceList",
// "OkButton", "CancelButton".
class SelectSourceDialog : public QDialog {
  Q_OBJECT

 public:
  SelectSourceDialog(const std::vector<twain::TTwainIdentity>& sources, QWidget* parent);
  // The selected row, or -1 when none is selected.
  int selectedIndex() const;

 private:
  QListWidget* m_list;
};

// Shows the dialog modally: the chosen index, or -1 when cancelled or the list is empty.
int ShowSelectSourceDialog(const std::vector<twain::TTwainIdentity>& sources, QWidget* parent);

// Installs the dialog as the manager's select-source hook (parent may be nullptr).
void InstallSelectSourceDialog(twain::TTwainManager& manager, QWidget* parent);

}  // namespace tarvix::twain_ui
