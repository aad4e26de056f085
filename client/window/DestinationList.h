#pragma once

// The destination list NextGrid2 and the current destination in status panel 1: rows of
// destination file names, edited in place, stored under "RecentFiles", and drawn red when
// their folder part names no folder. Main thread.

#include <QLabel>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <functional>
#include <string>
#include <vector>

class QLineEdit;

namespace tarvix::client {

// How the destination list draws and edits its cells: the text red when its folder is
// missing, worked out at every drawing; the whole name in a hint when the cell is too
// narrow for it; and an in-place editor whose every keystroke is reported, but not the
// text the grid puts into it.
class DestinationDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override;
  void destroyEditor(QWidget* editor, const QModelIndex& index) const override;
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;

  // How a cell is drawn: option completed for the cell (its text, its colour).
  QStyleOptionViewItem cellOption(const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const;
  // The hint of a cell: its whole text when the cell is too narrow for it, else nothing.
  QString hint(const QStyleOptionViewItem& option, const QModelIndex& index) const;
  // Ends an in-place edit under way, dropping its text or keeping it in its cell.
  void abandonEdit();
  void commitEdit();
  bool editing() const { return !m_editor.isNull(); }

 Q_SIGNALS:
  // The user changed the editor's text; value is the whole text typed so far.
  void edited(int column, int row, const QString& value);

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

 private:
  mutable QPointer<QLineEdit> m_editor;
};

class DestinationList {
 public:
  struct Handlers {
    std::function<void(int column, int row)> cellClick;                       // NextGrid2CellClick
    std::function<void(int column, int row, const std::string& value)> edit;  // NextGrid2Edit
    std::function<void()> exit;                                               // NextGrid2Exit
  };
  // panel is status panel 1, which holds the current destination and nothing else.
  DestinationList(QTableWidget* grid, QLabel* panel, Handlers handlers);

  std::string current() const;
  void setCurrent(const std::string& destination);

  std::vector<std::string> rows() const;
  void setRows(const std::vector<std::string>& rows);
  // Appends a row and selects it.
  void append(const std::string& destination);

  DestinationDelegate& delegate() { return *m_delegate; }

 private:
  QTableWidget* m_grid;
  QLabel* m_panel;
  DestinationDelegate* m_delegate;  // owned by the grid
  // The context of the connections, which go with this object: nothing that the grid or
  // the focus do while the window is being destroyed reaches the handlers.
  QObject m_connections;
};

}  // namespace tarvix::client
