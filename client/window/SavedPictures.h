#pragma once

// The saved-pictures list NextGrid1: one read-only row per picture the client wrote or
// moved into place, in the order of saving, and ProgrammaticSelect, with which the program
// selects its own rows without opening the picture window. Main thread.

#include <QTableWidget>
#include <functional>
#include <string>

namespace tarvix::client {

class SavedPictures {
 public:
  // selectCell is the list's selection handler (NextGrid1SelectCell): a selection by the
  // user runs it through the grid's signal, one by the program directly, with
  // ProgrammaticSelect set.
  SavedPictures(QTableWidget* grid, std::function<void(int column, int row)> selectCell);

  // Appends a row for name, selects it without opening it and scrolls it into view.
  void AddSavedPicture(const std::string& name);
  // Deletes the file of the selected row (unlink only: a folder of that name stays, and a
  // failure is ignored) and removes the row. The selection stays on the same index, which
  // now holds the next picture; after the last row the new last row is selected, by the
  // program. Removing a row never runs the selection handler.
  void deleteSelected();

  // Set just before the program selects a row itself; the selection handler clears it.
  bool ProgrammaticSelect = false;

 private:
  void selectByProgram(int row);

  QTableWidget* m_grid;
  std::function<void(int column, int row)> m_selectCell;
  // The context of the grid's connections, which go with this object: a grid that is
  // being destroyed after it reports nothing here.
  QObject m_connections;
};

}  // namespace tarvix::client
