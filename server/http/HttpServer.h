#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "platform/net/ConnectionThreads.h"
#include "server/http/RequestHandler.h"

namespace tarvix::server::http {

// A peer has this long to send its request line and headers (and a small body), as the
// command port gives a line; a trickling peer cannot hold a connection longer.
inline constexpr std::chrono::milliseconds RequestHeadTimeout{30000};

struct HttpServerOptions {
  std::chrono::milliseconds requestTimeout = RequestHeadTimeout;
  std::chrono::milliseconds sendStallTimeout = tarvix::netio::SendStallTimeout;
  // The most connections open at once (see tarvix::netio::ConnectionThreads).
  std::size_t connectionLimit = tarvix::netio::ConnectionLimit();
  // Where the server's own events go (a full listener, a listener that failed and is
  // opened again); called on the accept loop's thread.
  std::function<void(std::string)> log;
  // How connection threads are started; empty: detached std::threads.
  tarvix::netio::ConnectionThreads::StartThread startThread;
};

// The HTTP server of the web interface: listens on every local IPv4 address unless told
// one, one request per connection (the reply says "Connection: close"), each connection
// on a thread of its own, at most connectionLimit at once. GET, HEAD and POST (its body
// read up to a small size and not used) go to the handler; an exception escaping it
// answers status 500 with its message as the body. cpp-httplib parses the requests and
// writes the replies; the sockets, the limits and the threads are ours:
// - the request line and headers must arrive within requestTimeout, and within
//   MaxRequestHeadBytes and MaxRequestHeaderLines (else 431); a body over
//   MaxRequestBodyBytes or of unknown length is refused with 413;
// - Range headers are ignored: every file goes whole, with status 200;
// - a peer that takes nothing of its reply for sendStallTimeout is cut;
// - when no thread can be started, the peer gets 503 at once;
// - a listener that fails is logged and opened again within about a second.
//
// start, stop, isActive and the destructor belong to one thread (the main thread); the
// handler runs on connection threads, several at once. Everything the handler uses must
// outlive this object: stop and the destructor cut every connection and wait until the
// handler calls in progress have returned, which no peer can delay.
class HttpServer {
 public:
  using Handler = std::function<HttpReply(const HttpRequest&)>;

  struct StartResult {
    bool ok = false;
    std::string error;  // why it failed
  };

  explicit HttpServer(Handler handler, HttpServerOptions options = {});
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Stops a running server, then binds port (0: any free port) on the IPv4 address
  // (every local address by default) and starts serving. Returns once the server accepts
  // connections, or with the reason it cannot.
  StartResult start(int port, const std::string& address = "0.0.0.0");
  // Stops listening and ends every connection.
  void stop();
  bool isActive() const { return m_running != nullptr; }
  // The port listened on, or 0.
  int port() const { return m_port; }

 private:
  class Engine;
  class Running;

  Handler m_handler;
  HttpServerOptions m_options;
  std::unique_ptr<Engine> m_engine;
  std::unique_ptr<Running> m_running;
  int m_port = 0;
};

// The query of a raw request target: the text after its first "?", or "".
std::string QueryOfTarget(const std::string& target);

}  // namespace tarvix::server::http
