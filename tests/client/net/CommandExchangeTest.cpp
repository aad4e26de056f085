#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "client/net/CommandExchange.h"
#include "platform/net/Socket.h"

namespace tarvix::client {
namespace {

using namespace std::chrono_literals;

// A server on loopback that serves one connection by a script: it reads the request
// line, sends `reply` and closes, or, with `hold`, keeps the connection open until the
// test ends (at most 30 s).
class ScriptedServer {
 public:
  explicit ScriptedServer(std::string reply, bool hold = false)
      : m_listener("127.0.0.1", 0), m_thread([this, reply = std::move(reply), hold] {
          auto connection = m_listener.accept(10s);
          if (!connection)
            return;
          const netio::LineRead request = connection->readLine(10s, 100000);
          m_request = request.line;
          connection->writeAll(reply);
          const auto limit = std::chrono::steady_clock::now() + 30s;
          while (hold && !m_release && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(10ms);
        }) {}
  ~ScriptedServer() {
    m_release = true;
    m_thread.join();
  }

  CommandEndpoint endpoint(std::chrono::milliseconds timeout = 5s) const {
    return {"127.0.0.1", m_listener.port(), timeout};
  }
  // The request line as the server read it; valid after the exchange.
  const std::string& request() const { return m_request; }

 private:
  netio::TcpListener m_listener;
  std::string m_request;
  std::atomic<bool> m_release{false};
  std::thread m_thread;
};

TEST(ExchangeCommand, OneLineOutOneLineIn) {
  struct Case {
    const char* name;
    std::string reply;
    std::string line;
  };
  const Case cases[] = {
      {"CR LF", "OK;Office (A);8.5;11;75#\r\n", "OK;Office (A);8.5;11;75#"},
      {"LF alone", "OK;Office (A);8.5;11;75#\n", "OK;Office (A);8.5;11;75#"},
      {"bytes after the LF are not read", "WAIT\r\nTRANS\r\n", "WAIT"},
      {"an empty line", "\r\n", ""},
      {"the longest line", std::string(protocol::MaxLineBytes, 'x') + "\n",
       std::string(protocol::MaxLineBytes, 'x')},
  };
  for (const Case& c : cases) {
    ScriptedServer server(c.reply);
    const CommandExchange exchange = ExchangeCommand(server.endpoint(), "GETPAR");
    EXPECT_TRUE(exchange.ok) << c.name << ": " << exchange.error;
    EXPECT_EQ(exchange.reply, c.line) << c.name;
  }
}

TEST(ExchangeCommand, TheRequestGoesAsOneLine) {
  ScriptedServer server("OK;123\r\n");
  ExchangeCommand(server.endpoint(), "STARTSCAN;300;0|0|8.5|11;sz");
  EXPECT_EQ(server.request(), "STARTSCAN;300;0|0|8.5|11;sz");
}

TEST(ExchangeCommand, RepliesThatAreNoLineFail) {
  const std::pair<const char*, std::string> cases[] = {
      {"closed before the LF", "OK;Office"},
      {"closed at once", ""},
      {"too long", std::string(protocol::MaxLineBytes + 1, 'x') + "\n"},
  };
  for (const auto& [name, reply] : cases) {
    ScriptedServer server(reply);
    const CommandExchange exchange = ExchangeCommand(server.endpoint(), "GETPAR");
    EXPECT_FALSE(exchange.ok) << name;
    EXPECT_FALSE(exchange.error.empty()) << name;
  }
}

TEST(ExchangeCommand, NoServerFails) {
  std::uint16_t port = 0;
  {
    netio::TcpListener closed("127.0.0.1", 0);  // a port that nobody listens on afterwards
    port = closed.port();
  }
  EXPECT_FALSE(ExchangeCommand({"127.0.0.1", port, 5s}, "GETPAR").ok);
  EXPECT_FALSE(ExchangeCommand({"", port, 5s}, "GETPAR").ok);
}

TEST(ExchangeCommand, AServerThatNeverAnswersFailsAfterTheTimeOut) {
  ScriptedServer server("", true);  // accepts, reads, keeps the connection open
  const CommandExchange exchange = ExchangeCommand(server.endpoint(300ms), "GETPAR");
  EXPECT_FALSE(exchange.ok);
  // The client gave up, not the server.
  EXPECT_EQ(exchange.error, "no reply within the time-out");
}

}  // namespace
}  // namespace tarvix::client
