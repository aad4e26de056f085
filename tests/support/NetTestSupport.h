#pragma once

#include <cstddef>
#include <string>

#include "platform/net/Socket.h"

namespace tarvix::test {

// Bytes that differ from place to place, so that a lost, repeated or cut piece shows.
std::string Pattern(std::size_t size);

// Reads like a client on a slow link: 32 KiB at a time with a pause between, until the
// peer closes (or resets, or sends nothing for 10 s); returns what arrived.
std::string ReadSlowly(netio::TcpConnection& connection);

}  // namespace tarvix::test
