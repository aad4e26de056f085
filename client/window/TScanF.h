#pragma once

#include <QMainWindow>

namespace tarvix::client {

// The client's main window.
class TScanF : public QMainWindow {
  Q_OBJECT

 public:
  explicit TScanF(QWidget* parent = nullptr);

 public Q_SLOTS:
  // A second start of the program asked for this window: restore it from minimised,
  // bring it to the front and activate it. Harmless when repeated.
  void AppMessage();
};

}  // namespace tarvix::client
