/*
 * Runs ExchangeCommand against a scripted server on loopback and checks the request that arrives,
 * the reply line that comes back and the ways an exchange fails. A test starts its OneAnswer
 * first, because endpoint() passes on the port that server got, and then makes one blocking
 * exchange. Failures are read from ok and error in the returned CommandExchange, so an exception
 * would fail the test too.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "client/net/CommandExchange.h"
#include "platform/net/Socket.h"
#include "tests/support/ScriptedServer.h"

namespace tarvix::client {
namespace {

using namespace std::chrono_literals;

// One scripted server answering every connection the same way.
class OneAnswer : public test::ScriptedServer {
 public:
  explicit OneAnswer(std::string reply, bool hold = false)
      : ScriptedServer(std::vector<Answer>{{std::move(reply), hold}}) {}
  CommandEndpoint endpoint(std::chrono::milliseconds timeout = 5s) const {
    return {"127.0.0.1", port(), timeout};
  }
};

TEST(ExchangeCommand, OneLineOutOneLineIn) {
  struct Case {
    const char* name;
    std::string reply;
    std::string line;
  };
  // MaxLineBytes counts the text without its line end: exactly that many bytes plus LF still pass
  // here, while one byte more fails in RepliesThatAreNoLineFail.
  const Case cases[] = {
      {"CR LF", "OK;Office (A);8.5;11;75#\r\n", "OK;Office (A);8.5;11;75#"},
      {"LF alone", "OK;Office (A);8.5;11;75#\n", "OK;Office (A);8.5;11;75#"},
      {"bytes after the LF are not read", "WAIT\r\nTRANS\r\n", "WAIT"},
      {"an empty line", "\r\n", ""},
      {"the longest line", std::string(protocol::MaxLineBytes, 'x') + "\n",
       std::string(protocol::MaxLineBytes, 'x')},
  };
  for (const Case& c : cases) {
    OneAnswer server(c.reply);
    const CommandExchange exchange = ExchangeCommand(server.endpoint(), "GETPAR");
    EXPECT_TRUE(exchange.ok) << c.name << ": " << exchange.error;
    EXPECT_EQ(exchange.reply, c.line) << c.name;
  }
}

TEST(ExchangeCommand, TheRequestGoesAsOneLine) {
  OneAnswer server("OK;123\r\n");
  ExchangeCommand(server.endpoint(), "STARTSCAN;300;0|0|8.5|11;sz");
  // The request is recorded without its line end, and its semicolons and bars must arrive
  // unchanged.
  EXPECT_EQ(server.requests(), std::vector<std::string>{"STARTSCAN;300;0|0|8.5|11;sz"});
}

TEST(ExchangeCommand, RepliesThatAreNoLineFail) {
  const std::pair<const char*, std::string> cases[] = {
      {"closed before the LF", "OK;Office"},
      {"closed at once", ""},
      {"too long", std::string(protocol::MaxLineBytes + 1, 'x') + "\n"},
  };
  for (const auto& [name, reply] : cases) {
    OneAnswer server(reply);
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
  // An empty host has to come back as a failed result as well.
  EXPECT_FALSE(ExchangeCommand({"", port, 5s}, "GETPAR").ok);
}

TEST(ExchangeCommand, AServerThatNeverAnswersFailsAfterTheTimeOut) {
  OneAnswer server("", true);  // accepts, reads, keeps the connection open
  // The short 300 ms replaces the default of 5 s, which the other exchanges never need to wait
  // out.
  const CommandExchange exchange = ExchangeCommand(server.endpoint(300ms), "GETPAR");
  EXPECT_FALSE(exchange.ok);
  // The client gave up, not the server.
  EXPECT_EQ(exchange.error, "no reply within the time-out");
}

}  // namespace
}  // namespace tarvix::client
