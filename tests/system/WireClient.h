#pragma once

// What the system tests' clients speak: plain sockets, as a peer on the network has them.

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace tarvix::test {

class Fd {
 public:
  explicit Fd(int fd = -1) : m_fd(fd) {}
  ~Fd() { reset(); }
  Fd(Fd&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return m_fd; }
  void reset();

 private:
  int m_fd;
};

sockaddr_in Address(const std::string& ip, std::uint16_t port);

// One request per connection: sends the line with CR LF, reads until the server closes
// (nothing when it cannot connect, or no byte comes for `idle`).
std::optional<std::string> Exchange(const std::string& ip, const std::string& line,
                                    std::chrono::milliseconds idle = std::chrono::seconds(30),
                                    std::uint16_t port = 395);

// Sends request bytes on a new connection and reads the reply until the server closes;
// nothing when it cannot connect, or no byte comes for `idle`.
std::optional<std::string> HttpExchange(const std::string& ip, std::uint16_t port,
                                        const std::string& request,
                                        std::chrono::milliseconds idle = std::chrono::seconds(30));

// The status of an HTTP reply's status line, 0 when there is none.
int HttpStatus(const std::string& reply);

}  // namespace tarvix::test
