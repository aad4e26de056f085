#pragma once

// The client's side of server discovery: the request it broadcasts, the listener for the
// replies, and the messages for a search that cannot run.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "common/Protocol.h"
#include "platform/net/Socket.h"
#include "platform/thread/MainThreadHandoff.h"

class QObject;

namespace tarvix::client {

// While the search runs, the request goes out again this often.
inline constexpr std::chrono::milliseconds DiscoveryResendInterval{5000};

// Where the search asks and where it listens. The defaults are the program's; tests put
// loopback and free ports in their place.
struct DiscoveryEndpoints {
  std::string broadcastAddress = "255.255.255.255";
  std::uint16_t requestPort = protocol::DiscoveryPort;
  std::uint16_t replyPort = protocol::DiscoveryReplyPort;  // 0: a free one
};

// One datagram as the listener hands it over: at most the first bytes the client keeps of
// a reply, and the sender's IPv4 address in dotted form, as the socket reports it.
struct DiscoveryDatagram {
  std::string bytes;
  std::string address;
};

// The listener for the servers' replies: a UDP socket on every local address, read on a
// thread of its own. Each datagram goes through a main-thread hand-off to the thread of
// `context` (the dialog's, so the main thread), where onDatagram runs, one at a time and
// in the order of arrival. While the main thread is behind by MaxPendingDatagrams, the
// rest wait in the socket, whose buffer the system bounds.
//
// Create and destroy it on the context's thread. The constructor binds `port` (0: a free
// one) and throws netio::NetError when it cannot. The destructor stops the thread at once
// and drops what it has not handed over yet: no datagram reaches onDatagram afterwards.
class DiscoveryListener {
 public:
  using Handler = std::function<void(const DiscoveryDatagram&)>;

  static constexpr int MaxPendingDatagrams = 64;

  DiscoveryListener(QObject* context, std::uint16_t port, Handler onDatagram);
  ~DiscoveryListener();
  DiscoveryListener(const DiscoveryListener&) = delete;
  DiscoveryListener& operator=(const DiscoveryListener&) = delete;

  std::uint16_t port() const { return m_socket.port(); }

 private:
  void receive();                                  // the thread's loop
  bool waitForRoom();                              // false once the listener is to stop
  void handle(const DiscoveryDatagram& datagram);  // main thread

  Handler m_onDatagram;
  netio::UdpSocket m_socket;
  netio::FileDescriptor m_wake;  // an eventfd, readable once the thread is to end
  thread::MainThreadHandoff m_handoff;
  std::mutex m_mutex;
  std::condition_variable m_roomOrStop;
  int m_pending = 0;        // handed over, not yet handled; under m_mutex
  bool m_stopping = false;  // under m_mutex
  std::thread m_thread;
};

// The search's sender: one UDP socket with broadcasting allowed, made on the first send
// and kept for the next ones. One thread.
class DiscoverySender {
 public:
  // Sends the DiscoveryRequest to address:port. Nothing when it went out, else why not.
  std::optional<netio::NetError> sendRequest(const std::string& address, std::uint16_t port);

 private:
  std::optional<netio::UdpSocket> m_socket;
};

// The message for a listener that cannot take `port`, saying how to put it right;
// `program` is the running program's path, for the privilege a low port needs.
std::string ListenFailureText(const netio::NetError& error, std::uint16_t port,
                              const std::string& program);
// The message for a request that cannot be sent to address:port.
std::string SendFailureText(const netio::NetError& error, const std::string& address,
                            std::uint16_t port);

}  // namespace tarvix::client
