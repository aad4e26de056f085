#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "server/http/RequestHandler.h"

namespace httplib {
class Server;
}

namespace tarvix::server::http {

// The HTTP server of the web interface over cpp-httplib: listens on every local IPv4
// address unless told one, one request per connection (the reply says "Connection: close"), each
// connection on a thread of its own. GET, HEAD and POST (its body unused) go to the
// handler; an exception escaping it answers status 500 with its message as the body.
//
// start, stop, isActive and the destructor belong to one thread (the main thread); the
// handler runs on connection threads, several at once. Everything the handler uses must
// outlive this object: the destructor stops the server and waits until every connection
// thread has finished.
class HttpServer {
 public:
  using Handler = std::function<HttpReply(const HttpRequest&)>;

  struct StartResult {
    bool ok = false;
    std::string error;  // why it failed
  };

  explicit HttpServer(Handler handler);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Stops a running server, then binds port (0: any free port) on the IPv4 address
  // (every local address by default) and starts serving. Returns once the server accepts
  // connections, or with the reason it cannot.
  StartResult start(int port, const std::string& address = "0.0.0.0");
  // Stops listening and waits for the connections in progress to end.
  void stop();
  bool isActive() const { return m_server != nullptr; }
  // The port listened on, or 0.
  int port() const { return m_port; }

 private:
  Handler m_handler;
  std::unique_ptr<httplib::Server> m_server;
  std::thread m_listener;
  int m_port = 0;
};

// The query of a raw request target: the text after its first "?", or "".
std::string QueryOfTarget(const std::string& target);

}  // namespace tarvix::server::http
