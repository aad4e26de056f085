#include "server/net/NetThread.h"

#include <algorithm>
#include <optional>

#include "platform/net/ListenerSwitch.h"
#include "platform/net/Socket.h"
#include "server/net/CommandDispatch.h"

namespace tarvix::server {

namespace {

using Clock = std::chrono::steady_clock;

// Datagrams taken per wake-up, so a flood cannot keep the thread from its checks.
constexpr int MaxDatagramsPerWake = 64;
// Discovery requests waiting for the main thread; while it is busy, a flood of requests
// beyond these is dropped (a searching client asks again) instead of filling the memory.
constexpr int MaxQueuedRequests = 64;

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
  const auto log = [this](std::string text) { m_handoff.addLog(std::move(text)); };
  netio::ListenerSwitch<netio::TcpListener> tcp("TCP", m_tcpPort);
  netio::ListenerSwitch<netio::UdpSocket> udp("UDP", m_udpPort);
  netio::ConnectionThreads connections(
      {.name = "The command port", .limit = m_config.connectionLimit, .log = log},
      [this](netio::TcpConnection& c, netio::ConnectionThreads::Slot& slot) {
        TCPServerExecute(c, slot);
      });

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
      // Commands not yet carried out go with the listener; a stream under way goes on.
      if (!running)
        connections.cutWaiting();
      connections.tick();
      nextCheck = Clock::now() + ListenerCheckInterval;
    }

    const int handles[] = {connections.pollHandle(tcp.get()), udp.handle()};
    const auto wait =
        std::chrono::duration_cast<std::chrono::milliseconds>(nextCheck - Clock::now());
    const std::vector<bool> ready =
        netio::WaitReadable(handles, std::max(wait, std::chrono::milliseconds(1)));

    if (ready[0] && tcp.get()) {
      try {
        connections.onReady(*tcp.get());
      } catch (const netio::NetError& e) {
        tcp.failed(e, log);  // opened again at the next check
      }
    }
    if (ready[1] && udp.get()) {
      for (int i = 0; i < MaxDatagramsPerWake; ++i) {
        auto datagram = udp.get()->receiveFrom(std::chrono::milliseconds(0));
        if (!datagram)
          break;
        if (!protocol::IsDiscoveryRequest(datagram->bytes) ||
            m_queuedRequests.load() >= MaxQueuedRequests)
          continue;
        ++m_queuedRequests;
        // Queued with this object as the receiver (it lives on the main thread), so an
        // answer still queued when the thread object goes away is dropped with it.
        QMetaObject::invokeMethod(
            this,
            [this, bytes = std::move(datagram->bytes), ip = std::move(datagram->address)] {
              --m_queuedRequests;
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

void net::TCPServerExecute(netio::TcpConnection& connection, netio::ConnectionThreads::Slot& slot) {
  using Kind = CommandAction::Kind;
  const std::string ip = connection.peerAddress();
  connection.setSendStallTimeout(m_config.sendStallTimeout);
  const netio::LineRead request =
      connection.readLine(m_config.requestTimeout, protocol::MaxLineBytes);
  if (request.status != netio::ReadStatus::Line || !slot.beginServing())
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
        if (!sendImage(connection, action.text)) {
          // A reset, not an end of stream: the client must not take a cut picture for a
          // whole one. The descriptor stays open until the connection is unlisted.
          netio::TcpConnection::interrupt(connection.nativeHandle());
          return;
        }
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
  // The datagram waited in the queue for this call; a Stop may have come meanwhile.
  const std::optional<std::string> text =
      m_state.locked([](const ScanState& s) -> std::optional<std::string> {
        if (!s.serverRunning)
          return std::nullopt;
        return protocol::DiscoveryText(s.description, s.sourceProductName);
      });
  if (!text)
    return;
  const std::string reply = protocol::BuildDiscoveryReply(*text);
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
