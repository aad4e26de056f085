#include "server/net/NetThread.h"

#include <algorithm>
#include <cerrno>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "platform/net/Socket.h"
#include "server/net/CommandDispatch.h"

namespace tarvix::server {

namespace {

using Clock = std::chrono::steady_clock;

// Datagrams taken per wake-up, so a flood cannot keep the thread from its checks.
constexpr int MaxDatagramsPerWake = 64;
// Connections taken per wake-up, for the same reason.
constexpr int MaxAcceptsPerWake = 64;

// One listener's switching: opened when ServerRunning asks for it, retried at most once
// a second when that fails, and each failure logged once until the listener opens or
// is switched off.
template <class Socket>
class ListenerSwitch {
 public:
  ListenerSwitch(std::string name, std::atomic<std::uint16_t>& boundPort)
      : m_name(std::move(name)), m_boundPort(boundPort) {}

  template <class Open, class Log>
  void follow(bool running, std::uint16_t port, Open open, Log log) {
    if (!running) {
      off();
      m_failureLogged.clear();
      m_nextAttempt = {};
      return;
    }
    if (m_socket || Clock::now() < m_nextAttempt)
      return;
    try {
      m_socket.emplace(open());
      m_boundPort.store(m_socket->port());
      m_failureLogged.clear();
    } catch (const netio::NetError& e) {
      m_nextAttempt = Clock::now() + ListenerRetryInterval;
      if (m_failureLogged != e.what()) {
        m_failureLogged = e.what();
        log("Cannot open " + m_name + " port " + std::to_string(port) + ": " + e.what());
      }
    }
  }

  void off() {
    m_socket.reset();
    m_boundPort.store(0);
  }

  Socket* get() { return m_socket ? &*m_socket : nullptr; }
  int handle() const { return m_socket ? m_socket->nativeHandle() : -1; }

 private:
  std::string m_name;
  std::atomic<std::uint16_t>& m_boundPort;
  std::optional<Socket> m_socket;
  std::string m_failureLogged;  // what() of the failure last logged, empty when none
  Clock::time_point m_nextAttempt{};
};

// The threads serving TCP connections. Only the network thread starts and reaps them;
// the open sockets are listed under a lock so that the end of the network thread can
// cut them while their threads still hold them open.
class ConnectionThreads {
 public:
  ~ConnectionThreads() { stopAll(); }

  template <class Serve>
  void start(netio::TcpConnection connection, Serve serve) {
    const std::uint64_t id = ++m_lastId;
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto owned = std::make_shared<netio::TcpConnection>(std::move(connection));
    {
      std::lock_guard<std::mutex> hold(m_lock);
      m_open.emplace(id, owned->nativeHandle());
    }
    try {
      std::thread thread([this, id, done, owned, serve] {
        serve(*owned);
        {
          std::lock_guard<std::mutex> hold(m_lock);
          m_open.erase(id);
        }
        owned->close();
        done->store(true);
      });
      m_workers.push_back({std::move(thread), std::move(done)});
    } catch (const std::system_error&) {
      // No thread to be had: the peer is dropped, as when the backlog is full.
      std::lock_guard<std::mutex> hold(m_lock);
      m_open.erase(id);
    }
  }

  // Joins the threads that have finished.
  void reap() {
    for (auto it = m_workers.begin(); it != m_workers.end();) {
      if (it->done->load()) {
        it->thread.join();
        it = m_workers.erase(it);
      } else {
        ++it;
      }
    }
  }

  // Cuts every open connection and joins every thread.
  void stopAll() {
    {
      std::lock_guard<std::mutex> hold(m_lock);
      for (const auto& [id, handle] : m_open)
        netio::TcpConnection::interrupt(handle);
    }
    for (auto& worker : m_workers)
      worker.thread.join();
    m_workers.clear();
  }

 private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::mutex m_lock;
  std::map<std::uint64_t, int> m_open;  // under m_lock
  std::list<Worker> m_workers;          // network thread only
  std::uint64_t m_lastId = 0;           // network thread only
};

}  // namespace

net::net(NetConfig config, GuardedScanState& state, MainThreadHandoff& handoff)
    : m_config(std::move(config)), m_state(state), m_handoff(handoff) {
  start();
}

net::~net() {
  requestInterruption();
  wait();
}

void net::Execute() {
  ListenerSwitch<netio::TcpListener> tcp("TCP", m_tcpPort);
  ListenerSwitch<netio::UdpSocket> udp("UDP", m_udpPort);
  ConnectionThreads connections;
  const auto log = [this](std::string text) { m_handoff.addLog(std::move(text)); };

  auto nextCheck = Clock::now();
  while (!isInterruptionRequested()) {
    if (Clock::now() >= nextCheck) {
      const bool running = m_state.locked([](const ScanState& s) { return s.serverRunning; });
      tcp.follow(
          running, m_config.commandPort,
          [this] { return netio::TcpListener(m_config.bindAddress, m_config.commandPort); }, log);
      udp.follow(
          running, m_config.discoveryPort,
          [this] { return netio::UdpSocket(m_config.bindAddress, m_config.discoveryPort); }, log);
      connections.reap();
      nextCheck = Clock::now() + ListenerCheckInterval;
    }

    const int handles[] = {tcp.handle(), udp.handle()};
    const auto wait =
        std::chrono::duration_cast<std::chrono::milliseconds>(nextCheck - Clock::now());
    const std::vector<bool> ready =
        netio::WaitReadable(handles, std::max(wait, std::chrono::milliseconds(1)));

    if (ready[0] && tcp.get()) {
      try {
        for (int i = 0; i < MaxAcceptsPerWake; ++i) {
          auto connection = tcp.get()->accept(std::chrono::milliseconds(0));
          if (!connection)
            break;
          connections.start(std::move(*connection),
                            [this](netio::TcpConnection& c) { TCPServerExecute(c); });
        }
      } catch (const netio::NetError& e) {
        log(std::string("TCP server stopped: ") + e.what());
        tcp.off();  // opened again at the next check
      }
    }
    if (ready[1] && udp.get()) {
      for (int i = 0; i < MaxDatagramsPerWake; ++i) {
        auto datagram = udp.get()->receiveFrom(std::chrono::milliseconds(0));
        if (!datagram)
          break;
        // Queued with this object as the receiver (it lives on the main thread), so an
        // answer still queued when the thread object goes away is dropped with it.
        QMetaObject::invokeMethod(
            this,
            [this, bytes = std::move(datagram->bytes), ip = std::move(datagram->address)] {
              UDPServerRead(bytes, ip);
            },
            Qt::QueuedConnection);
      }
    }
  }

  tcp.off();
  udp.off();
  connections.stopAll();
}

void net::TCPServerExecute(netio::TcpConnection& connection) {
  using Kind = CommandAction::Kind;
  const std::string ip = connection.peerAddress();
  const netio::LineRead request = connection.readLine(m_config.requestTimeout, protocol::MaxLineBytes);
  if (request.status != netio::ReadStatus::Line)
    return;  // no reply, no log

  const CommandContext context{m_config.decimalSeparator, m_config.clock};
  for (const CommandAction& action : DispatchCommand(request.line, ip, m_state, context)) {
    switch (action.kind) {
      case Kind::Reply:
        // A peer that has gone away changes nothing: the state has been decided.
        connection.writeLine(action.text);
        break;
      case Kind::Log:
        m_handoff.addLog(action.text);
        break;
      case Kind::StartScanTrigger:
        m_handoff.startScanTrigger();
        break;
      case Kind::StopImageDrop:
        m_handoff.stopImageDrop();
        break;
      case Kind::SendImage:
        if (!sendImage(connection, action.text))
          return;
        break;
      case Kind::ClearBusy:
        m_state.locked([](ScanState& s) { s.scanBusy = false; });
        break;
    }
  }
}

bool net::sendImage(netio::TcpConnection& connection, const std::string& imagePath) {
  std::string path = imagePath;
  if (!path.empty() && path.front() != '/' && !m_config.workingFolder.empty())
    path = m_config.workingFolder + "/" + path;
  // Straight from the file cache in as few system calls as the socket allows, which is
  // at least as fast as gathering the file in a buffer and sending that. The end of the
  // ImageStream is the close after ScanBusy is cleared, so a client that has its image
  // finds the server free.
  return connection.sendFile(path) == netio::TcpConnection::FileSend::Sent;
}

void net::UDPServerRead(const std::string& bytes, const std::string& ip) {
  if (!protocol::IsDiscoveryRequest(bytes))
    return;
  const std::string text = m_state.locked([](const ScanState& s) {
    return protocol::DiscoveryText(s.description, s.sourceProductName);
  });
  const std::string reply = protocol::BuildDiscoveryReply(text);
  try {
    netio::UdpSocket client;
    if (!client.sendTo(reply, ip, m_config.discoveryReplyPort))
      return;
  } catch (const netio::NetError&) {
    return;
  }
  m_handoff.addLog("Search from :" + ip);
}

}  // namespace tarvix::server
