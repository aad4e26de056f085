#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarvix::server {

// A log line shows at most this many bytes of a text that came from a peer.
inline constexpr std::size_t PeerTextLogBytes = 200;

// A peer's text as a log line shows it: its first PeerTextLogBytes bytes (cut between
// UTF-8 characters), followed by "..." when there was more, with every control character
// escaped: \r, \n and \t by name, the other ASCII controls and DEL as \xNN, the UTF-8
// line breaks and C1 controls as \uNNNN. So a peer can neither start a line that looks
// like one of the server's own nor hold up the log pane with a long one. Any thread.
std::string PeerText(std::string_view text);

}  // namespace tarvix::server
