/*
 * Ties a grid of destination names and a label with the current one to three handlers given by the
 * owner. The delegate draws and edits the cells, and its edited signal carries each typed change
 * to the edit handler. The list keeps no copy of its own: rows() and current() read the widgets at
 * every call, and the setters write straight into them.
 */
#include "client/window/DestinationList.h"

#include <QApplication>
#include <QHelpEvent>
#include <QLineEdit>
#include <QToolTip>

#include "client/core/Destinations.h"
#include "client/window/GridRows.h"

namespace tarvix::client {

QWidget* DestinationDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                           const QModelIndex& index) const {
  auto* editor = new QLineEdit(parent);
  editor->setFrame(false);
  // textEdited, not textChanged: only what the user types, never what the grid sets.
  const QPersistentModelIndex cell(index);
  // The persistent index follows its row when rows above it come or go during the edit, and gives
  // -1 for row and column once its own row is removed. The const_cast is needed because
  // createEditor is const and the signal is not.
  connect(editor, &QLineEdit::textEdited, this, [this, cell](const QString& text) {
    Q_EMIT const_cast<DestinationDelegate*>(this)->edited(cell.column(), cell.row(), text);
  });
  m_editor = editor;
  return editor;
}

void DestinationDelegate::destroyEditor(QWidget* editor, const QModelIndex& index) const {
  // The base class deletes the editor later, from the event loop, so editing() would stay true
  // until then if the pointer were not cleared here. Another editor's end leaves the pointer
  // alone.
  if (editor == m_editor)
    m_editor.clear();
  QStyledItemDelegate::destroyEditor(editor, index);
}

bool DestinationDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                    const QStyleOptionViewItem& option, const QModelIndex& index) {
  if (event->type() != QEvent::ToolTip)
    return QStyledItemDelegate::helpEvent(event, view, option, index);
  const QString text = hint(option, index);
  if (text.isEmpty())
    QToolTip::hideText();
  else
    QToolTip::showText(event->globalPos(), text, view, option.rect);
  // Reports the event as handled, also when there is no hint, so that no other tooltip is shown
  // for the cell.
  return true;
}

QStyleOptionViewItem DestinationDelegate::cellOption(const QStyleOptionViewItem& option,
                                                     const QModelIndex& index) const {
  QStyleOptionViewItem cell = option;
  initStyleOption(&cell, index);
  return cell;
}

QString DestinationDelegate::hint(const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
  const QStyleOptionViewItem cell = cellOption(option, index);
  // The text's room: the cell less the margins the style draws it with.
  const int margins = 2 * (QApplication::style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1);
  // With a focus margin of 3 the two sides take 2 * (3 + 1) = 8 pixels, so a cell 100 wide has
  // room for 92: a text of 92 gets no hint, one of 93 does.
  const bool fits = cell.fontMetrics.horizontalAdvance(cell.text) <= cell.rect.width() - margins;
  return fits ? QString() : cell.text;
}

// Closing without commitData leaves the cell's stored text as it was; changes already reported
// through edited() are not taken back.
void DestinationDelegate::abandonEdit() {
  if (m_editor)
    Q_EMIT closeEditor(m_editor, QAbstractItemDelegate::NoHint);
}

void DestinationDelegate::commitEdit() {
  if (!m_editor)
    return;
  // The text must be committed first, because closing destroys the editor that holds it. NoHint
  // keeps the view from opening another cell's editor.
  Q_EMIT commitData(m_editor);
  Q_EMIT closeEditor(m_editor, QAbstractItemDelegate::NoHint);
}

void DestinationDelegate::initStyleOption(QStyleOptionViewItem* option,
                                          const QModelIndex& index) const {
  // The base class fills in the text that the folder test below reads, so it must run first.
  QStyledItemDelegate::initStyleOption(option, index);
  if (DestinationShownRed(option->text.toStdString()))
    option->palette.setColor(QPalette::Text, QColor(255, 0, 0));
}

DestinationList::DestinationList(QTableWidget* grid, QLabel* panel, Handlers handlers)
    : m_grid(grid), m_panel(panel), m_delegate(new DestinationDelegate(grid)) {
  m_grid->setItemDelegate(m_delegate);
  QObject::connect(
      m_grid, &QTableWidget::cellClicked, &m_connections,
      [cellClick = handlers.cellClick](int row, int column) { cellClick(column, row); });
  QObject::connect(m_delegate, &DestinationDelegate::edited, &m_connections,
                   [edit = handlers.edit](int column, int row, const QString& value) {
                     edit(column, row, value.toStdString());
                   });
  // The grid loses the input focus when it goes to a widget that is neither the grid nor
  // its editor.
  QObject::connect(qApp, &QApplication::focusChanged, &m_connections,
                   [grid = m_grid, exit = handlers.exit](QWidget* old, QWidget* now) {
                     // The in-place editor is a descendant of the grid, so moving between the two
                     // does not count as an exit. A null widget, as when the application loses the
                     // focus, counts as outside.
                     const auto inside = [grid](QWidget* w) {
                       return w != nullptr && (w == grid || grid->isAncestorOf(w));
                     };
                     if (inside(old) && !inside(now))
                       exit();
                   });
}

std::string DestinationList::current() const {
  return m_panel->text().toStdString();
}

void DestinationList::setCurrent(const std::string& destination) {
  m_panel->setText(QString::fromStdString(destination));
}

std::vector<std::string> DestinationList::rows() const {
  std::vector<std::string> texts;
  for (int row = 0; row < m_grid->rowCount(); ++row)
    texts.push_back(RowText(m_grid, row));
  return texts;
}

void DestinationList::setRows(const std::vector<std::string>& rows) {
  m_grid->setRowCount(0);
  for (const std::string& row : rows)
    AppendRow(m_grid, row);
}

void DestinationList::append(const std::string& destination) {
  m_grid->setCurrentCell(AppendRow(m_grid, destination), 0);
}

}  // namespace tarvix::client
