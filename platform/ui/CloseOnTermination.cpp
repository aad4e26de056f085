/*
 * Carries a termination signal from its handler to the window's close() through a socket pair. The
 * handler writes a byte, the notifier wakes in the event loop, and onSignal drains the socket and
 * closes the window. Descriptors and previous actions are shared statics, so only one instance may
 * live at a time.
 */
#include "platform/ui/CloseOnTermination.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <array>
#include <csignal>

namespace tarvix::ui {
namespace {

// The handler may only do async-signal-safe work: it writes one byte into a socket pair
// whose other end the main thread's event loop watches.
int g_signalFds[2] = {-1, -1};
constexpr std::array<int, 3> kSignals = {SIGTERM, SIGINT, SIGHUP};
struct sigaction g_previous[kSignals.size()];

void OnTerminationSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(g_signalFds[1], &byte, 1);
}

}  // namespace

CloseOnTermination::CloseOnTermination(QWidget* mainWindow) : m_window(mainWindow) {
  // On failure no handler is installed, and the null m_notifier tells the destructor to undo
  // nothing.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_signalFds) != 0)
    return;
  m_notifier = new QSocketNotifier(g_signalFds[0], QSocketNotifier::Read, this);
  connect(m_notifier, &QSocketNotifier::activated, this, &CloseOnTermination::onSignal);
  struct sigaction action = {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < kSignals.size(); ++i)
    sigaction(kSignals[i], &action, &g_previous[i]);
}

CloseOnTermination::~CloseOnTermination() {
  if (m_notifier == nullptr)
    return;
  // Handlers go back first, so none writes to a closed descriptor.
  for (std::size_t i = 0; i < kSignals.size(); ++i)
    sigaction(kSignals[i], &g_previous[i], nullptr);
  delete m_notifier;  // before its descriptor goes
  m_notifier = nullptr;
  ::close(g_signalFds[0]);
  ::close(g_signalFds[1]);
  g_signalFds[0] = g_signalFds[1] = -1;
}

void CloseOnTermination::onSignal() {
  char buffer[16];
  // Non-blocking, so the loop ends once empty; signals queued together cause one close.
  while (::read(g_signalFds[0], buffer, sizeof buffer) > 0) {
  }
  if (m_window)
    m_window->close();
}

}  // namespace tarvix::ui
