#include "platform/twain_ui/SelectSourceDialog.h"

#include <QListWidget>

namespace tarvix::twain_ui {

SelectSourceDialog::SelectSourceDialog(const std::vector<twain::TTwainIdentity>&, QWidget* parent)
    : QDialog(parent), m_list(new QListWidget(this)) {}
int SelectSourceDialog::selectedIndex() const {
  return -1;
}
int ShowSelectSourceDialog(const std::vector<twain::TTwainIdentity>&, QWidget*) {
  return -1;
}
void InstallSelectSourceDialog(twain::TTwainManager&, QWidget*) {}

}  // namespace tarvix::twain_ui
