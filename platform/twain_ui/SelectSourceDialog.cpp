/*
 * Lets the user pick a source from a list and returns its position in the vector passed in. Rows
 * are added in vector order, so the current row doubles as the index. The installed hook goes
 * through ShowSelectSourceDialog, which builds a fresh dialog for each request.
 */
#include "platform/twain_ui/SelectSourceDialog.h"

#include <QDialogButtonBox>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarvix::twain_ui {

SelectSourceDialog::SelectSourceDialog(const std::vector<twain::TTwainIdentity>& sources,
                                       QWidget* parent)
    : QDialog(parent), m_list(new QListWidget(this)) {
  setWindowTitle(tr("Select Source"));
  m_list->setObjectName("SourceList");
  for (const twain::TTwainIdentity& source : sources) {
    QString text = QString::fromStdString(source.ProductName);
    if (!source.ProductFamily.empty())
      text += QStringLiteral(" (%1)").arg(QString::fromStdString(source.ProductFamily));
    m_list->addItem(text);
  }
  // Preselects the first row, so OK has a choice to return at once.
  if (m_list->count() > 0)
    m_list->setCurrentRow(0);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
  ok->setObjectName("OkButton");
  // With an empty list only cancelling is left.
  ok->setEnabled(m_list->count() > 0);
  buttons->button(QDialogButtonBox::Cancel)->setObjectName("CancelButton");
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // A double click accepts directly, without passing through the OK button.
  connect(m_list, &QListWidget::itemDoubleClicked, this, &QDialog::accept);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_list);
  layout->addWidget(buttons);
  resize(360, 240);
}

int SelectSourceDialog::selectedIndex() const {
  return m_list->currentRow();
}

int ShowSelectSourceDialog(const std::vector<twain::TTwainIdentity>& sources, QWidget* parent) {
  if (sources.empty())
    return -1;
  SelectSourceDialog dialog(sources, parent);
  if (dialog.exec() != QDialog::Accepted)
    return -1;
  return dialog.selectedIndex();
}

void InstallSelectSourceDialog(twain::TTwainManager& manager, QWidget* parent) {
  // The hook may outlive the parent widget. QPointer then turns null and the dialog opens without
  // a parent, where a raw pointer would dangle.
  QPointer<QWidget> owner(parent);
  manager.setSelectSourceHook([owner](const std::vector<twain::TTwainIdentity>& sources) {
    return ShowSelectSourceDialog(sources, owner.data());
  });
}

}  // namespace tarvix::twain_ui
