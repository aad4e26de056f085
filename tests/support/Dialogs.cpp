/*
 * Polls the dialog from a timer it owns, because exec() blocks its caller while its event loop
 * still delivers timeouts.
 */
#include "tests/support/Dialogs.h"

#include <QTimer>
#include <QWidget>
#include <chrono>

namespace tarvix::test {

void WhenShown(QWidget* dialog, std::function<void()> work) {
  auto* timer = new QTimer(dialog);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  QObject::connect(timer, &QTimer::timeout, dialog, [=] {
    const bool shown = dialog->isVisible();
    if (!shown && std::chrono::steady_clock::now() < deadline)
      return;
    // Stopped before work(), so an event loop nested there cannot fire it again.
    timer->stop();
    timer->deleteLater();
    if (shown)
      work();
  });
  timer->start(5);
}

}  // namespace tarvix::test
