#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/Protocol.h"

namespace tarvix::client {

// How long one exchange may hold the main thread, from the connect to the end of the
// reply line. A server answers its commands at once, so on a local network the reply
// comes within milliseconds; 5 s leaves room for a slow link and keeps a server that
// accepts but never answers from freezing the window for longer.
inline constexpr std::chrono::milliseconds CommandReplyTimeout{5000};

// The main window's TCP client: the server it asks, and how.
struct CommandEndpoint {
  std::string host;  // host name or IPv4 address text, as the user typed or picked it
  std::uint16_t port = protocol::CommandPort;
  std::chrono::milliseconds timeout = CommandReplyTimeout;
};

struct CommandExchange {
  bool ok = false;
  std::string reply;  // the reply line without its LF and a CR before it
  std::string error;  // why it failed, for diagnostics
};

// One request on a connection of its own: connect, write the line with CR LF, read one
// reply line (at most the protocol's 16384 bytes before its LF), close. It fails when
// the host cannot be reached or refuses, when the connection breaks or closes before an
// LF, when the line is too long, or when the whole exchange takes longer than the
// endpoint's time-out. Blocks the calling thread for at most about that time, plus
// resolving a host name.
CommandExchange ExchangeCommand(const CommandEndpoint& endpoint, std::string_view request);

}  // namespace tarvix::client
