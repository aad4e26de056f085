/*
 * Makes checkable test data and drains a connection slowly enough for the sender to feel it.
 */
#include "tests/support/NetTestSupport.h"

#include <chrono>
#include <thread>
#include <vector>

namespace tarvix::test {

std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  // The product's low byte repeats every 256 places; the shift changes it every 4096, so byte 0 is
  // 0 but byte 4096 is 1.
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<char>((i * 11) ^ (i >> 12));
  return bytes;
}

std::string ReadSlowly(netio::TcpConnection& connection) {
  std::string received;
  std::vector<char> chunk(32 << 10);
  for (;;) {
    const auto n =
        connection.readSome(chunk, std::chrono::steady_clock::now() + std::chrono::seconds(10));
    if (n <= 0)
      return received;
    received.append(chunk.data(), static_cast<std::size_t>(n));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace tarvix::test
