#pragma once

// The saved-pictures list NextGrid1: one read-only row per picture the client wrote or
// moved into place, in the order of saving, and ProgrammaticSelect, with which the program
// selects its own rows without opening the picture window. The mouse wheel over the list
// moves its selection instead of scrolling it. Main thread.

#include <QObject>
#include <QTableWidget>
#include <functional>
#include <optional>
#include <string>

class QMouseEvent;

namespace tarvix::client {

// The wheel's angle in whole steps: one step per 120 units (a notch of a common wheel);
// what is left over counts towards the next step, so fine-grained wheels and touch pads
// step as often as a notched wheel turned as far.
class WheelSteps {
 public:
  // Adds an angle (positive: away from the user, up); returns the whole steps it completes,
  // positive up and negative down.
  int add(int angle);

 private:
  int m_angle = 0;
};

class SavedPictures : public QObject {
  Q_OBJECT

 public:
  struct Handlers {
    // The selection handler (NextGrid1SelectCell): a selection by the user runs it through
    // the grid's signal, one by the program directly, with ProgrammaticSelect set.
    std::function<void(int column, int row)> selectCell;
    // The wheel's handlers (NextGrid1MouseWheelDown, NextGrid1MouseWheelUp), once a step.
    std::function<void()> wheelDown;
    std::function<void()> wheelUp;
  };
  SavedPictures(QTableWidget* grid, Handlers handlers);

  // Appends a row for name, selects it without opening it and scrolls it into view.
  void AddSavedPicture(const std::string& name);
  // Deletes the file of the selected row (unlink only: a folder of that name stays, and a
  // failure is ignored) and removes the row. The selection stays on the same index, which
  // now holds the next picture; after the last row the new last row is selected, by the
  // program. Removing a row never runs the selection handler.
  void deleteSelected();
  // The file name of the selected row; nothing when no row is selected.
  std::optional<std::string> selectedName() const;
  // Select the row after the selected one (row 0 when none is selected) or the one before
  // it, as the user would: the selection handler runs. Nothing at the list's ends.
  void selectNext();
  void selectPrevious();

  // Set just before the program selects a row itself; the selection handler clears it.
  bool ProgrammaticSelect = false;

 protected:
  // The wheel over the list's rows or its scroll bar, and clicks on its rows.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void pressed(const QMouseEvent& press);
  void select(int row);
  void selectByProgram(int row);

  QTableWidget* m_grid;
  Handlers m_handlers;
  WheelSteps m_wheel;
  // The context of the grid's connections, which go with this object: a grid that is
  // being destroyed after it reports nothing here.
  QObject m_connections;
};

}  // namespace tarvix::client
