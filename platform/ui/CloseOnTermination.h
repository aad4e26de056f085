#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

class QSocketNotifier;

namespace tarvix::ui {

// Closes the main window when the process is asked to end (SIGTERM, SIGINT, SIGHUP: a
// session logout, Ctrl+C, kill), so the window's own close handling runs as if the user
// had closed it. One per program, made on the main thread after the main window; the
// previous handlers come back when it is destroyed.
class CloseOnTermination : public QObject {
  Q_OBJECT

 public:
  explicit CloseOnTermination(QWidget* mainWindow);
  ~CloseOnTermination() override;
  CloseOnTermination(const CloseOnTermination&) = delete;
  CloseOnTermination& operator=(const CloseOnTermination&) = delete;

 private:
  void onSignal();

  QPointer<QWidget> m_window;
  QSocketNotifier* m_notifier = nullptr;  // a child of this object
};

}  // namespace tarvix::ui
