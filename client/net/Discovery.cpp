/*
 * Broadcasts the search request, collects the answers, and words the messages for when either
 * cannot be done. The listener's thread waits on the socket and an eventfd and posts each datagram
 * through the hand-off; handle then runs on the context's thread and calls the handler. The two
 * sides share m_pending and m_stopping under m_mutex: the thread counts up before it posts, handle
 * counts down, and the thread stops reading while the limit is reached.
 */
#include "client/net/Discovery.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

namespace tarvix::client {

namespace {

// How long the listener's thread sleeps between looks at its stop request when nothing
// wakes it; the destructor wakes it at once.
constexpr std::chrono::milliseconds kIdleWait{1000};

// Whole seconds, cut off and not rounded: 5000 ms gives "5", and so would 5999.
std::string Seconds(std::chrono::milliseconds interval) {
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(interval).count());
}

std::string SystemText(const netio::NetError& error) {
  return std::strerror(error.error());
}

const std::string& TriesAgain() {
  static const std::string text = "While this window is open, the search tries again every " +
                                  Seconds(DiscoveryResendInterval) + " seconds.";
  return text;
}

}  // namespace

DiscoveryListener::DiscoveryListener(QObject* context, std::uint16_t port, Handler onDatagram)
    : m_onDatagram(std::move(onDatagram)),
      m_socket("0.0.0.0", port),
      m_wake(::eventfd(0, EFD_CLOEXEC)),
      m_handoff(context) {
  if (!m_wake.valid())
    throw netio::NetError("eventfd", errno);
  try {
    // Started in the body, once the other members are built, because receive uses the socket, the
    // wake handle, the mutex and both shared fields at once.
    m_thread = std::thread([this] { receive(); });
  } catch (const std::system_error& e) {
    throw netio::NetError("start the listener's thread", e.code().value());
  }
}

DiscoveryListener::~DiscoveryListener() {
  {
    // Set under the mutex, so that a thread just about to sleep in waitForRoom cannot miss the
    // change.
    std::lock_guard<std::mutex> hold(m_mutex);
    m_stopping = true;
  }
  // The thread can be blocked in two places: this wakes it in waitForRoom, the eventfd write below
  // in WaitReadable. Without both, the join could wait for the main thread, which is busy here, or
  // for the idle wait to run out.
  m_roomOrStop.notify_all();
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(m_wake.get(), &one, sizeof one);
  m_thread.join();
  m_handoff.close();  // what is still queued never runs
}

void DiscoveryListener::receive() {
  // The order gives ready its meaning below: 0 is the socket, 1 the wake handle.
  const int handles[] = {m_socket.nativeHandle(), m_wake.get()};
  while (waitForRoom()) {
    const std::vector<bool> ready = netio::WaitReadable(handles, kIdleWait);
    if (ready[1])
      return;
    if (!ready[0])
      continue;
    // No waiting here: a socket reported readable may still have nothing to give, and a blocking
    // read would then not notice a stop.
    std::optional<netio::Datagram> received = m_socket.receiveFrom(std::chrono::milliseconds(0));
    if (!received)
      continue;
    // The bytes past what a reply may hold are never looked at.
    received->bytes.resize(std::min(received->bytes.size(), protocol::ClientDiscoveryReplyBytes));
    {
      std::lock_guard<std::mutex> hold(m_mutex);
      // Counted before the post, since handle may run on the other thread before post returns and
      // would otherwise take the count below zero.
      ++m_pending;
    }
    DiscoveryDatagram datagram{std::move(received->bytes), std::move(received->address)};
    if (!m_handoff.post([this, datagram = std::move(datagram)] { handle(datagram); }))
      return;
  }
}

bool DiscoveryListener::waitForRoom() {
  std::unique_lock<std::mutex> hold(m_mutex);
  // With 64 datagrams pending the thread sleeps here until handle makes room for one. A stop wins
  // even when there is room.
  m_roomOrStop.wait(hold, [this] { return m_stopping || m_pending < MaxPendingDatagrams; });
  return !m_stopping;
}

void DiscoveryListener::handle(const DiscoveryDatagram& datagram) {
  {
    std::lock_guard<std::mutex> hold(m_mutex);
    --m_pending;
  }
  // The place is given back before the handler runs, and outside the lock, so the thread can go on
  // reading while the handler works.
  m_roomOrStop.notify_all();
  m_onDatagram(datagram);
}

std::optional<netio::NetError> DiscoverySender::sendRequest(const std::string& address,
                                                            std::uint16_t port) {
  // When making the socket fails, m_socket stays empty and the next call tries again; a failed
  // send keeps the socket.
  if (!m_socket) {
    try {
      m_socket.emplace();
    } catch (const netio::NetError& e) {
      return e;
    }
  }
  return m_socket->trySendTo(protocol::BuildDiscoveryRequest(), address, port);
}

std::string ListenFailureText(const netio::NetError& error, std::uint16_t port,
                              const std::string& program) {
  std::string text = "The search cannot listen for the servers' answers on UDP port " +
                     std::to_string(port) + ": " + SystemText(error) + ".\n\n";
  switch (error.error()) {
    case EACCES:
    case EPERM:
      text +=
          "Ports below 1024 are privileged on Linux. Either allow this program to use them "
          "(and start it again):\n    sudo setcap cap_net_bind_service=+ep " +
          program +
          "\nor lower the privileged range for the whole machine:\n"
          "    sudo sysctl net.ipv4.ip_unprivileged_port_start=0\n\n";
      break;
    case EADDRINUSE:
      text += "Another program is using that port. Close it.\n\n";
      break;
    default:
      break;
  }
  return text + TriesAgain();
}

std::string SendFailureText(const netio::NetError& error, const std::string& address,
                            std::uint16_t port) {
  std::string text = "The search request cannot be sent to " + address + ", UDP port " +
                     std::to_string(port) + ": " + SystemText(error) + ".\n\n";
  switch (error.error()) {
    case ENETUNREACH:
    case ENETDOWN:
    case EHOSTUNREACH:
      text +=
          "A broadcast needs a network connection with a default route. Connect this "
          "computer to the network.\n\n";
      break;
    default:
      text += "Check the network connection and the firewall.\n\n";
      break;
  }
  return text + TriesAgain() +
         " A server's address can also be typed into the scanner choice instead.";
}

}  // namespace tarvix::client
