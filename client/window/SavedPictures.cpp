#include "client/window/SavedPictures.h"

#include <unistd.h>

#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QWheelEvent>

#include "client/window/GridRows.h"

namespace tarvix::client {

namespace {

constexpr int kWheelStepAngle = 120;

}  // namespace

int WheelSteps::add(int angle) {
  m_angle += angle;
  const int steps = m_angle / kWheelStepAngle;  // toward zero: the rest keeps its sign
  m_angle -= steps * kWheelStepAngle;
  return steps;
}

SavedPictures::SavedPictures(QTableWidget* grid, Handlers handlers)
    : m_grid(grid), m_handlers(std::move(handlers)) {
  QObject::connect(m_grid, &QTableWidget::currentCellChanged, &m_connections,
                   [this](int row, int column, int, int) {
                     if (row >= 0)
                       m_handlers.selectCell(column, row);
                   });
  m_grid->viewport()->installEventFilter(this);
  m_grid->verticalScrollBar()->installEventFilter(this);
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

std::optional<std::string> SavedPictures::selectedName() const {
  const int row = SelectedRow(m_grid);
  if (row < 0)
    return std::nullopt;
  return RowText(m_grid, row);
}

void SavedPictures::selectNext() {
  const int row = SelectedRow(m_grid);
  if (row + 1 < m_grid->rowCount())
    select(row + 1);
}

void SavedPictures::selectPrevious() {
  const int row = SelectedRow(m_grid);
  if (row > 0)
    select(row - 1);
}

bool SavedPictures::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress && watched == m_grid->viewport()) {
    pressed(*static_cast<QMouseEvent*>(event));
    return false;  // the grid selects as ever
  }
  if (event->type() != QEvent::Wheel)
    return false;
  const int steps = m_wheel.add(static_cast<QWheelEvent*>(event)->angleDelta().y());
  for (int step = 0; step < steps; ++step)
    m_handlers.wheelUp();
  for (int step = 0; step > steps; --step)
    m_handlers.wheelDown();
  return true;  // the wheel moves the selection, never the list
}

void SavedPictures::pressed(const QMouseEvent& press) {
  // The grid says nothing of a click on its current row, such as the row the program has
  // just selected for a new picture: that click is a selection all the same.
  const int row = m_grid->rowAt(press.position().toPoint().y());
  if (press.button() == Qt::LeftButton && press.modifiers() == Qt::NoModifier && row >= 0 &&
      row == m_grid->currentRow())
    m_handlers.selectCell(0, row);
}

void SavedPictures::select(int row) {
  {
    // Selecting the cell that is current already says nothing: the handler is run here,
    // once, whatever the grid reports.
    const QSignalBlocker quiet(m_grid);
    m_grid->setCurrentCell(row, 0);
  }
  m_handlers.selectCell(0, row);
}

void SavedPictures::selectByProgram(int row) {
  ProgrammaticSelect = true;
  select(row);
}

}  // namespace tarvix::client
