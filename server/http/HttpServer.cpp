#include "server/http/HttpServer.h"

#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "platform/net/ListenerSwitch.h"
#include "platform/net/Socket.h"
#include "server/http/RequestHead.h"

namespace tarvix::server::http {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kSendChunk = 64 * 1024;
// How often the accept loop looks after its listener and whether it is to end.
constexpr std::chrono::milliseconds kLoopCheck{100};
// After a refusal, what the peer still sends is read and dropped for this long (and at
// most this much), so that the refusal reaches it before the close resets the connection.
constexpr std::chrono::milliseconds kLingerTime{1000};
constexpr std::size_t kLingerBytes = 1 << 20;
// A connection refused on the accept loop's own thread drops at most this many pieces of
// what has already arrived, without waiting.
constexpr int kRefuseReads = 16;

std::string StatusOnlyReply(int status, const char* reason) {
  return "HTTP/1.1 " + std::to_string(status) + " " + reason +
         "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

// Answers a request that httplib never sees, then lets the peer's rest arrive before the
// close.
void Refuse(netio::TcpConnection& connection, int status, const char* reason) {
  if (!connection.writeAll(StatusOnlyReply(status, reason)))
    return;
  connection.shutdownWrite();
  const auto until = Clock::now() + kLingerTime;
  char buffer[4096];
  for (std::size_t dropped = 0; dropped < kLingerBytes;) {
    const auto n = connection.readSome(buffer, until);
    if (n <= 0)
      break;
    dropped += static_cast<std::size_t>(n);
  }
}

// What httplib reads and writes a request through: the head, read and checked already,
// from memory; then at most the declared body from the socket, within the request's
// deadline; then the end, so that a body without a length is empty. Writes go to the
// socket, where its stall time bounds them.
class RequestStream final : public httplib::Stream {
 public:
  RequestStream(netio::TcpConnection& connection, const std::string& head,
                std::string_view bodyStart, std::uint64_t bodyLength, Clock::time_point deadline)
      : m_connection(connection),
        m_deadline(deadline),
        m_ip(connection.peerAddress()),
        m_port(connection.peerPort()) {
    const std::size_t early =
        static_cast<std::size_t>(std::min<std::uint64_t>(bodyStart.size(), bodyLength));
    m_buffered = head;
    m_buffered.append(bodyStart.substr(0, early));
    m_bodyLeft = bodyLength - early;
  }

  bool is_readable() const override { return m_at < m_buffered.size() || m_bodyLeft > 0; }
  bool is_writable() const override { return !m_writeFailed; }

  ssize_t read(char* ptr, size_t size) override {
    if (m_at < m_buffered.size()) {
      const std::size_t n = std::min(size, m_buffered.size() - m_at);
      std::memcpy(ptr, m_buffered.data() + m_at, n);
      m_at += n;
      return static_cast<ssize_t>(n);
    }
    if (m_bodyLeft == 0)
      return 0;
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size, m_bodyLeft));
    const auto n = m_connection.readSome({ptr, want}, m_deadline);
    if (n > 0)
      m_bodyLeft -= static_cast<std::uint64_t>(n);
    return n;
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (m_writeFailed || !m_connection.writeAll({ptr, size})) {
      m_writeFailed = true;
      return -1;
    }
    return static_cast<ssize_t>(size);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = m_ip;
    port = m_port;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip.clear();
    port = 0;
  }
  socket_t socket() const override { return m_connection.nativeHandle(); }

  bool writeFailed() const { return m_writeFailed; }

 private:
  netio::TcpConnection& m_connection;
  Clock::time_point m_deadline;
  std::string m_ip;
  int m_port;
  std::string m_buffered;
  std::size_t m_at = 0;
  std::uint64_t m_bodyLeft = 0;
  bool m_writeFailed = false;
};

void ApplyReply(HttpReply reply, httplib::Response& res) {
  res.status = 200;
  switch (reply.kind) {
    case HttpReply::Kind::Empty:
      res.set_header("Content-Type", "text/html");
      break;
    case HttpReply::Kind::Body:
      res.set_content(reply.body, reply.contentType);
      break;
    case HttpReply::Kind::File: {
      const std::shared_ptr<OpenFile> file = reply.file;
      res.set_content_provider(
          static_cast<std::size_t>(file->size()), reply.contentType,
          [file](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            std::vector<char> buffer(std::min(length, kSendChunk));
            const ssize_t n =
                ::pread(file->fd(), buffer.data(), buffer.size(), static_cast<off_t>(offset));
            // A file that shrank while it is sent ends the connection early.
            if (n <= 0)
              return false;
            return sink.write(buffer.data(), static_cast<std::size_t>(n));
          });
      break;
    }
  }
}

}  // namespace

// httplib's request parsing, routing and reply writing, run on a stream of ours.
class HttpServer::Engine : public httplib::Server {
 public:
  // httplib cuts a reply's body short once its own listening socket is gone, and it has
  // none here: it is given a stand-in that no descriptor can ever be, which it never uses
  // since it never listens.
  Engine() { svr_sock_ = std::numeric_limits<int>::max(); }

  using httplib::Server::process_request;
};

// A bound listener with its accept loop thread and its connections.
class HttpServer::Running {
 public:
  Running(HttpServer& owner, std::string address, netio::TcpListener listener)
      : m_owner(owner),
        m_address(std::move(address)),
        m_port(listener.port()),
        m_listener("HTTP", m_boundPort),
        m_connections(connectionOptions(),
                      [this](netio::TcpConnection& c, netio::ConnectionThreads::Slot& slot) {
                        serve(c, slot);
                      }) {
    m_listener.adopt(std::move(listener));
    m_thread = std::thread([this] { loop(); });
  }

  ~Running() {
    m_stop = true;
    m_thread.join();
    m_listener.off();
    m_connections.stopAll();
  }

  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;

 private:
  netio::ConnectionThreads::Options connectionOptions() {
    netio::ConnectionThreads::Options options;
    options.name = "The web port";
    options.limit = m_owner.m_options.connectionLimit;
    options.log = [this](std::string text) { log(std::move(text)); };
    options.startThread = m_owner.m_options.startThread;
    // On the accept loop's thread: a busy answer at once, never a wait for the peer.
    options.refuse = [](netio::TcpConnection& c) {
      c.writeAll(StatusOnlyReply(503, "Service Unavailable"));
      char buffer[4096];
      for (int i = 0; i < kRefuseReads && c.readSome(buffer, Clock::now()) > 0; ++i) {
      }
    };
    return options;
  }

  void log(std::string text) const {
    if (m_owner.m_options.log)
      m_owner.m_options.log(std::move(text));
  }

  void loop() {
    const auto logLine = [this](std::string text) { log(std::move(text)); };
    auto nextCheck = Clock::now();
    while (!m_stop) {
      if (Clock::now() >= nextCheck) {
        // A listener that failed is opened again here, on the port it had.
        m_listener.follow(
            true, m_port, [this] { return netio::TcpListener(m_address, m_port); }, logLine);
        m_connections.tick();
        nextCheck = Clock::now() + kLoopCheck;
      }
      const int handles[] = {m_connections.pollHandle(m_listener.get())};
      const auto wait = std::clamp(
          std::chrono::duration_cast<std::chrono::milliseconds>(nextCheck - Clock::now()),
          std::chrono::milliseconds(1), kLoopCheck);
      if (!netio::WaitReadable(handles, wait)[0] || !m_listener.get())
        continue;
      try {
        m_connections.onReady(*m_listener.get());
      } catch (const netio::NetError& e) {
        m_listener.failed(e, logLine);
      }
    }
  }

  void serve(netio::TcpConnection& connection, netio::ConnectionThreads::Slot& slot) {
    const HttpServerOptions& options = m_owner.m_options;
    connection.setSendStallTimeout(options.sendStallTimeout);
    const auto deadline = Clock::now() + options.requestTimeout;
    RequestHeadReader head;
    auto status = RequestHeadReader::Status::NeedMore;
    char buffer[4096];
    while (status == RequestHeadReader::Status::NeedMore) {
      const auto n = connection.readSome(buffer, deadline);
      if (n <= 0)
        return;  // closed, cut or out of time: no reply
      status = head.feed({buffer, static_cast<std::size_t>(n)});
    }
    if (status == RequestHeadReader::Status::TooLarge)
      return Refuse(connection, 431, "Request Header Fields Too Large");
    if (status == RequestHeadReader::Status::BadBody)
      return Refuse(connection, 400, "Bad Request");
    if (head.bodyOfUnknownLength() || head.bodyLength() > MaxRequestBodyBytes)
      return Refuse(connection, 413, "Payload Too Large");
    if (!slot.beginServing())
      return;

    RequestStream stream(connection, head.head(), head.rest(), head.bodyLength(), deadline);
    bool closed = false;
    m_owner.m_engine->process_request(stream, true, closed, {});
    // A reply cut short ends with a reset, not with what would pass for its end. The
    // descriptor stays open until the connection is unlisted.
    if (stream.writeFailed())
      netio::TcpConnection::interrupt(connection.nativeHandle());
  }

  HttpServer& m_owner;
  const std::string m_address;
  const std::uint16_t m_port;
  std::atomic<std::uint16_t> m_boundPort{0};
  netio::ListenerSwitch<netio::TcpListener> m_listener;  // the accept loop's
  netio::ConnectionThreads m_connections;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

std::string QueryOfTarget(const std::string& target) {
  const std::size_t mark = target.find('?');
  return mark == std::string::npos ? std::string() : target.substr(mark + 1);
}

HttpServer::HttpServer(Handler handler, HttpServerOptions options)
    : m_handler(std::move(handler)),
      m_options(std::move(options)),
      m_engine(std::make_unique<Engine>()) {
  const auto route = [this](const httplib::Request& req, httplib::Response& res) {
    ApplyReply(m_handler({req.path, QueryOfTarget(req.target), req.remote_addr}), res);
  };
  // [\s\S]: "." of std::regex would not match a decoded line break in the path.
  m_engine->Get(R"([\s\S]*)", route);
  m_engine->Post(R"([\s\S]*)", route);
  m_engine->set_exception_handler(
      [](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
        std::string message = "Unknown exception";
        try {
          std::rethrow_exception(ep);
        } catch (const std::exception& e) {
          message = e.what();
        } catch (...) {
        }
        res.status = 500;  // without it httplib answers 200
        res.set_content(message, "text/html");
      });
}

HttpServer::~HttpServer() {
  stop();
}

HttpServer::StartResult HttpServer::start(int port, const std::string& address) {
  stop();
  if (port < 0 || port > 65535)
    return {false, "Port out of range: " + std::to_string(port)};
  try {
    netio::TcpListener listener(address, static_cast<std::uint16_t>(port));
    const int bound = listener.port();
    m_running = std::make_unique<Running>(*this, address, std::move(listener));
    m_port = bound;
  } catch (const netio::NetError& e) {
    return {false,
            "Cannot listen on port " + std::to_string(port) + ": " + std::strerror(e.error())};
  } catch (const std::system_error& e) {
    return {false, "Cannot listen on port " + std::to_string(port) + ": " + e.what()};
  }
  return {true, {}};
}

void HttpServer::stop() {
  m_running.reset();
  m_port = 0;
}

}  // namespace tarvix::server::http
