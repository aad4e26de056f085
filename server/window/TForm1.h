#pragma once

#include <QWidget>

namespace tarvix::server {

// The server's only window.
class TForm1 : public QWidget {
  Q_OBJECT

 public:
  explicit TForm1(QWidget* parent = nullptr);

  // The window is being shown: sets its caption.
  void FormShow();

 public Q_SLOTS:
  // A second start of the program asked for this window: restore it from minimised,
  // bring it to the front and activate it. Harmless when repeated.
  void AppMessage();

 protected:
  void showEvent(QShowEvent* event) override;
};

}  // namespace tarvix::server
