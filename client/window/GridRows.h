#pragma once

// The one-column lists of the main window (the saved pictures, the destinations): rows of
// text in column 0, one row selected at most. Main thread.

#include <QTableWidget>
#include <string>

namespace tarvix::client {

// The selected row, -1 when none.
int SelectedRow(const QTableWidget* grid);
// The text of column 0 of a row, "" for a row the grid does not hold.
std::string RowText(const QTableWidget* grid, int row);
// Appends a row holding text; returns its index.
int AppendRow(QTableWidget* grid, const std::string& text);

}  // namespace tarvix::client
