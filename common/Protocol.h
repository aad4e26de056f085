#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/text/Ascii.h"

// The wire formats between client and server: ports, command lines and the discovery
// datagrams. Pure functions and values; safe on any thread.
namespace tarvix::protocol {

inline constexpr std::uint16_t CommandPort = 395;         // TCP, one request per connection
inline constexpr std::uint16_t DiscoveryPort = 395;       // UDP, requests to the server
inline constexpr std::uint16_t DiscoveryReplyPort = 396;  // UDP, replies to the client

// Most bytes a command line may hold before its LF (a CR before the LF counts).
inline constexpr std::size_t MaxLineBytes = 16384;

// A reply datagram the server sends is at most this long (header included) ...
inline constexpr std::size_t MaxDiscoveryReplyBytes = 1001;
// ... and the client keeps at most this much of one it receives.
inline constexpr std::size_t ClientDiscoveryReplyBytes = 101;

inline constexpr std::size_t DiscoveryHeaderBytes = 4;

// The four-byte DiscoveryHeader of each kind of datagram.
inline constexpr char DiscoveryRequestHeader[DiscoveryHeaderBytes] = {'\x00', '\x10', '\x70',
                                                                      '\x60'};
inline constexpr char DiscoveryReplyHeader[DiscoveryHeaderBytes] = {'\x99', '\x10', '\x70', '\x60'};

// The server upper-cases a request line (ASCII only); the datagram limits cut text
// without splitting a UTF-8 character.
using text::CutUtf8;
using text::UpperCaseAscii;

// The DiscoveryText of a reply: description, two blanks and the product name in brackets.
std::string DiscoveryText(std::string_view description, std::string_view productName);
// The ScannerTitle of the GETPAR reply: description, one blank, product name in brackets.
std::string ScannerTitle(std::string_view description, std::string_view productName);

// The DiscoveryRequest: its header and nothing more.
std::string BuildDiscoveryRequest();
// True for a datagram of at least four bytes that begins with the request header.
bool IsDiscoveryRequest(std::string_view datagram);

// The DiscoveryReply for text: header plus text, cut to MaxDiscoveryReplyBytes in all.
std::string BuildDiscoveryReply(std::string_view text);
// The client's reading of a reply: its text when the datagram begins with the reply
// header, cut to ClientDiscoveryReplyBytes in all; nothing for any other datagram.
std::optional<std::string> ReadDiscoveryReply(std::string_view datagram);

}  // namespace tarvix::protocol
