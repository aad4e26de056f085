/*
 * Speaks HTTP by hand over loopback sockets, so that tests see the exact bytes of a reply and
 * whether the server closed. Get words a request and passes it to SendRaw, which connects, writes
 * it all, reads to the end and splits the text into status, headers and body. The other helpers
 * ask the system for a port or a listening descriptor and prepare the state and folder that
 * fixtures start from.
 */
#include "tests/server/http/HttpTestSupport.h"

#include <QDir>

#include "tests/support/TestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <stdexcept>

namespace tarvix::server::http::test {
namespace {

// Owns a descriptor and closes it on every way out of a scope, also when SendRaw throws. A
// negative number from a failed call is left alone.
class Fd {
 public:
  explicit Fd(int fd) : m_fd(fd) {}
  ~Fd() {
    if (m_fd >= 0)
      ::close(m_fd);
  }
  int get() const { return m_fd; }

 private:
  int m_fd;
};

sockaddr_in Loopback(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

}  // namespace

RawReply SendRaw(int port, const std::string& request) {
  Fd sock(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const sockaddr_in addr = Loopback(port);
  if (::connect(sock.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
    throw std::runtime_error("connect failed");
  std::size_t sent = 0;
  while (sent < request.size()) {
    // send() may take only a part, so the loop goes on from sent. MSG_NOSIGNAL turns a closed peer
    // into an error instead of a SIGPIPE that would end the test process.
    const ssize_t n =
        ::send(sock.get(), request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0)
      throw std::runtime_error("send failed");
    sent += static_cast<std::size_t>(n);
  }
  RawReply reply;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  char buffer[65536];
  while (std::chrono::steady_clock::now() < deadline) {
    // Waits 100 ms at a time so that the deadline is checked even when nothing arrives. When it
    // passes, closedByServer stays false.
    pollfd p{sock.get(), POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0)
      continue;
    const ssize_t n = ::recv(sock.get(), buffer, sizeof buffer, 0);
    // An orderly close and an error such as a reset both count as closed.
    if (n <= 0) {
      reply.closedByServer = true;
      break;
    }
    reply.raw.append(buffer, static_cast<std::size_t>(n));
  }
  const std::size_t headEnd = reply.raw.find("\r\n\r\n");
  if (headEnd == std::string::npos)
    return reply;
  const std::string head = reply.raw.substr(0, headEnd);
  reply.body = reply.raw.substr(headEnd + 4);
  std::size_t lineEnd = head.find("\r\n");
  const std::string statusLine = head.substr(0, lineEnd);
  // In "HTTP/1.1 200 OK" the code starts at index 9. A line of 12 characters or fewer leaves the
  // status at 0.
  if (statusLine.size() > 12)
    reply.status = std::stoi(statusLine.substr(9, 3));
  while (lineEnd != std::string::npos) {
    const std::size_t start = lineEnd + 2;
    lineEnd = head.find("\r\n", start);
    const std::string line =
        head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos)
      continue;
    std::string name = line.substr(0, colon);
    std::transform(name.begin(), name.end(), name.begin(), ::tolower);
    std::string value = line.substr(colon + 1);
    // A value of spaces alone becomes empty, because the search then returns npos and everything
    // is erased.
    value.erase(0, value.find_first_not_of(' '));
    reply.headers[name] = value;
  }
  return reply;
}

RawReply Get(int port, const std::string& target, const std::string& method) {
  return SendRaw(port, method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
}

int FreePort() {
  // The socket closes on return, so the port is free again but not reserved.
  Fd sock(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr = Loopback(0);
  ::bind(sock.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(sock.get(), reinterpret_cast<sockaddr*>(&addr), &len);
  return ntohs(addr.sin_port);
}

int ListeningSocketOn(int port) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(entry.path().filename().string());
    int listening = 0;
    socklen_t size = sizeof listening;
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    // Descriptors that are no sockets fail the first call and are passed over. The one returned
    // still belongs to its owner.
    if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 && listening &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0 &&
        addr.sin_family == AF_INET && ntohs(addr.sin_port) == port)
      return fd;
  }
  return -1;
}

void DescribeExampleServer(GuardedScanState& state, const std::string& docroot) {
  QDir().mkpath(QString::fromStdString(docroot + "/tmp"));
  tarvix::test::WriteFile(docroot + "/index.html", "<html>page</html>");
  state.locked([](ScanState& s) {
    // Without this flag every command is answered with res 99.
    s.serverRunning = true;
    s.description = "Office";
    s.sourceProductName = "Flatbed A4";
    s.pageWidth = 8.5;
    s.pageHeight = 11.69;
    s.resolutionList = {"75", "150", "300"};
  });
}

}  // namespace tarvix::server::http::test
