/*
 * Sends one command line to a server and waits for its one-line answer, on a connection that lives
 * only for the call. A NetError, like a bad read status, becomes a result with ok false and a
 * text, so callers test ok instead of catching it.
 */
#include "client/net/CommandExchange.h"

#include <algorithm>

#include "platform/net/Socket.h"

namespace tarvix::client {

CommandExchange ExchangeCommand(const CommandEndpoint& endpoint, std::string_view request) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + endpoint.timeout;
  try {
    netio::TcpConnection connection =
        netio::connectTcp(endpoint.host, endpoint.port, endpoint.timeout);
    if (!connection.writeLine(request))
      return {false, {}, "the connection broke while sending"};
    // The connect and the send have used up part of the time: of 5000 ms with 1200 gone, the read
    // gets 3800. Past the deadline the difference is negative and is raised to 0.
    const auto left =
        std::max(std::chrono::milliseconds(0),
                 std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
    netio::LineRead read = connection.readLine(left, protocol::MaxLineBytes);
    switch (read.status) {
      case netio::ReadStatus::Line:
        return {true, std::move(read.line), {}};
      case netio::ReadStatus::TooLong:
        return {false, {}, "the reply line is too long"};
      case netio::ReadStatus::Closed:
        return {false, {}, "the server closed before the end of the reply line"};
      case netio::ReadStatus::TimedOut:
        return {false, {}, "no reply within the time-out"};
      case netio::ReadStatus::Failed:
        break;
    }
    return {false, {}, "the connection failed while reading"};
  } catch (const netio::NetError& error) {
    return {false, {}, error.what()};
  }
}

}  // namespace tarvix::client
