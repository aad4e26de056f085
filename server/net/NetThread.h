#pragma once

#include <QThread>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "common/NumberForm.h"
#include "common/Protocol.h"
#include "common/ScanId.h"
#include "platform/net/ConnectionThreads.h"
#include "server/core/MainThreadHandoff.h"
#include "server/core/ScanState.h"

namespace tarvix::server {

// A peer has this long to send its whole request line; an idle or trickling peer then
// loses its connection, so it cannot hold a connection thread for good.
inline constexpr std::chrono::milliseconds RequestLineTimeout{30000};
// How often the network thread compares the listeners with ServerRunning.
inline constexpr std::chrono::milliseconds ListenerCheckInterval{100};

struct NetConfig {
  std::string bindAddress = "0.0.0.0";                              // every local address
  std::uint16_t commandPort = protocol::CommandPort;                // TCP; 0: a free port
  std::uint16_t discoveryPort = protocol::DiscoveryPort;            // UDP; 0: a free port
  std::uint16_t discoveryReplyPort = protocol::DiscoveryReplyPort;  // every reply goes here
  char decimalSeparator = SystemDecimalSeparator();
  std::function<double()> clock = NowAsDays;  // local date and time as days, for ScanId
  std::chrono::milliseconds requestTimeout = RequestLineTimeout;
  // A peer that takes no data of its reply (the ImageStream above all) for this long
  // loses its connection.
  std::chrono::milliseconds sendStallTimeout = tarvix::netio::SendStallTimeout;
  // The most TCP connections open at once (see tarvix::netio::ConnectionThreads).
  std::size_t connectionLimit = tarvix::netio::ConnectionLimit();
  // Folder that a relative ImagePath is taken from; empty: the current directory.
  std::string workingFolder;
};

// The server's network thread. It owns the TCP command listener and the UDP discovery
// listener and switches both to ServerRunning within about 100 ms. Each accepted TCP
// connection is served on a thread of its own (TCPServerExecute), at most
// connectionLimit at once; each discovery request is answered on the main thread
// (UDPServerRead), at most 64 of them waiting there.
// Switching the TCP listener off also cuts its connections whose command has not been
// carried out yet; an ImageStream under way goes on to its end.
//
// Create and destroy it on the main thread; the constructor starts it. The destructor
// asks it to end and waits: the listeners close, open connections are cut and their
// threads have ended, and queued discovery answers are dropped. state and handoff must
// outlive it. A listener that cannot be opened (port taken, privileged port refused) is
// logged once and tried again at most once a second; the thread goes on.
class net final : public QThread {
 public:
  net(NetConfig config, GuardedScanState& state, MainThreadHandoff& handoff);
  ~net() override;
  net(const net&) = delete;
  net& operator=(const net&) = delete;

  // The ports the listeners are bound to now, 0 while off. Any thread.
  std::uint16_t tcpPort() const { return m_tcpPort.load(); }
  std::uint16_t udpPort() const { return m_udpPort.load(); }

  // The thread body: until asked to end, keeps the listeners in step with
  // ServerRunning, accepts connections and receives datagrams.
  void Execute();
  // Serves one request on the connection's own thread; the caller closes it. A request
  // whose connection was cut while it arrived is dropped.
  void TCPServerExecute(tarvix::netio::TcpConnection& connection,
                        tarvix::netio::ConnectionThreads::Slot& slot);
  // Answers a DiscoveryRequest from ip with a DiscoveryReply to the reply port, unless the
  // server has been stopped since the datagram arrived. Runs on the main thread.
  void UDPServerRead(const std::string& bytes, const std::string& ip);

 protected:
  void run() override { Execute(); }

 private:
  bool sendImage(tarvix::netio::TcpConnection& connection, const std::string& path);

  const NetConfig m_config;
  GuardedScanState& m_state;
  MainThreadHandoff& m_handoff;
  std::atomic<std::uint16_t> m_tcpPort{0};
  std::atomic<std::uint16_t> m_udpPort{0};
  std::atomic<int> m_queuedRequests{0};  // discovery requests handed to the main thread
};

}  // namespace tarvix::server
