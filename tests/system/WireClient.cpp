/*
 * Carries one request over one TCP connection and collects the reply until the peer closes.
 * Exchange adds the line ending, HttpExchange passes its request unchanged, and both rely on
 * SendAndReadAll, whose Fd closes the socket on every return path.
 */
#include "tests/system/WireClient.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tarvix::test {
namespace {

std::optional<std::string> SendAndReadAll(const std::string& ip, std::uint16_t port,
                                          const std::string& bytes,
                                          std::chrono::milliseconds idle) {
  Fd s(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const sockaddr_in server = Address(ip, port);
  if (connect(s.get(), reinterpret_cast<const sockaddr*>(&server), sizeof server) != 0)
    return std::nullopt;
  // MSG_NOSIGNAL turns a closed peer into an error return; SIGPIPE would end the test process.
  if (send(s.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size()))
    return std::nullopt;
  std::string reply;
  char buffer[65536];
  for (;;) {
    pollfd p{s.get(), POLLIN, 0};
    // The idle time starts anew for each read, so it limits the gaps, not the whole exchange; a
    // timeout drops what was read.
    if (poll(&p, 1, static_cast<int>(idle.count())) != 1)
      return std::nullopt;
    const ssize_t n = recv(s.get(), buffer, sizeof buffer, 0);
    if (n < 0)
      return std::nullopt;
    // A peer that closes without sending gives an empty string, not nullopt.
    if (n == 0)
      return reply;
    reply.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    reset();
    m_fd = other.m_fd;
    // Leaves other empty, so its destructor does not close the descriptor a second time.
    other.m_fd = -1;
  }
  return *this;
}

void Fd::reset() {
  if (m_fd >= 0)
    close(m_fd);
  m_fd = -1;
}

sockaddr_in Address(const std::string& ip, std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
  return a;
}

std::optional<std::string> Exchange(const std::string& ip, const std::string& line,
                                    std::chrono::milliseconds idle, std::uint16_t port) {
  return SendAndReadAll(ip, port, line + "\r\n", idle);
}

std::optional<std::string> HttpExchange(const std::string& ip, std::uint16_t port,
                                        const std::string& request,
                                        std::chrono::milliseconds idle) {
  return SendAndReadAll(ip, port, request, idle);
}

int HttpStatus(const std::string& reply) {
  // In "HTTP/1.1 404" the code starts at index 9, so 12 characters are the least that hold it.
  if (reply.rfind("HTTP/1.", 0) != 0 || reply.size() < 12)
    return 0;
  return std::atoi(reply.substr(9, 3).c_str());
}

}  // namespace tarvix::test
