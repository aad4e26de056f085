/*
 * Reads and extends single-column grids through the widget itself, keeping no state.
 */
#include "client/window/GridRows.h"

namespace tarvix::client {

int SelectedRow(const QTableWidget* grid) {
  const QModelIndexList rows = grid->selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : rows.front().row();
}

std::string RowText(const QTableWidget* grid, int row) {
  const QTableWidgetItem* item = grid->item(row, 0);
  return item == nullptr ? std::string() : item->text().toStdString();
}

int AppendRow(QTableWidget* grid, const std::string& text) {
  // The old count is the new row's index: a grid of 3 rows gets row 3.
  const int row = grid->rowCount();
  grid->insertRow(row);
  grid->setItem(row, 0, new QTableWidgetItem(QString::fromStdString(text)));
  return row;
}

}  // namespace tarvix::client
