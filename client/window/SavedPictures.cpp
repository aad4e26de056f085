#include "client/window/SavedPictures.h"

#include <unistd.h>

#include <QSignalBlocker>

#include "client/window/GridRows.h"

namespace tarvix::client {

SavedPictures::SavedPictures(QTableWidget* grid,
                             std::function<void(int column, int row)> selectCell)
    : m_grid(grid), m_selectCell(std::move(selectCell)) {
  QObject::connect(m_grid, &QTableWidget::currentCellChanged, &m_connections,
                   [this](int row, int column, int, int) {
                     if (row >= 0)
                       m_selectCell(column, row);
                   });
}

void SavedPictures::AddSavedPicture(const std::string& name) {
  const int row = AppendRow(m_grid, name);
  selectByProgram(row);
  m_grid->scrollToItem(m_grid->item(row, 0));
}

void SavedPictures::deleteSelected() {
  const int row = SelectedRow(m_grid);
  if (row < 0)
    return;
  ::unlink(RowText(m_grid, row).c_str());
  {
    // Qt moves the current cell when its row goes, and says so: that is no selection.
    const QSignalBlocker quiet(m_grid);
    m_grid->removeRow(row);
    if (row < m_grid->rowCount())
      m_grid->setCurrentCell(row, 0);
  }
  if (row >= m_grid->rowCount() && row > 0)
    selectByProgram(row - 1);
}

void SavedPictures::selectByProgram(int row) {
  ProgrammaticSelect = true;
  {
    // Selecting the cell that is current already says nothing: the handler is run here,
    // once, whatever the grid reports.
    const QSignalBlocker quiet(m_grid);
    m_grid->setCurrentCell(row, 0);
  }
  m_selectCell(0, row);
}

}  // namespace tarvix::client
