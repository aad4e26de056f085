// The built server under a crowd of hostile peers: started with a descriptor limit of 256
// in a network namespace of its own, serving, with its web page switched on; from a second
// namespace 2000 connections trickle a byte every 2 s to the web port, 2000 sit idle on the
// command port and 400 more sit idle on both. A normal GETPAR on either port and GET / must
// still be answered, the server's CPU must stay near idle, a 1 GiB POST and 300 MiB of
// headers must not take its memory up, and closing it must not wait for any peer. The
// figures go to the test's output.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/system/ServerFixture.h"
#include "tests/system/WireClient.h"

namespace tarvix {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::Fd;

constexpr const char* kServerAddress = "10.231.8.1";
constexpr const char* kClientAddress = "10.231.8.2";
constexpr std::uint16_t kCommandPort = 395;
constexpr std::uint16_t kWebPort = 8080;
constexpr int kServerDescriptors = 256;
constexpr int kTricklers = 2000;
constexpr int kIdleOnCommandPort = 2000;
constexpr int kIdleOnEach = 200;
// What "answered within the cap's wait" allows: a connection waiting for its request is
// let go after the request deadline at the latest.
constexpr auto kAnswerLimit = 30s;
#ifdef TARVIX_SANITIZED
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// Connections opened without waiting for each; the ones the system has not completed
// after `settle` stay open all the same, as a peer's would.
std::vector<Fd> OpenMany(const std::string& ip, std::uint16_t port, int count) {
  std::vector<Fd> sockets;
  const sockaddr_in server = test::Address(ip, port);
  for (int i = 0; i < count; ++i) {
    Fd s(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (s.get() < 0)
      break;
    connect(s.get(), reinterpret_cast<const sockaddr*>(&server), sizeof server);
    sockets.push_back(std::move(s));
  }
  return sockets;
}

// Every 2 s one byte of a request on each socket, until told to stop; a socket the server
// has let go is closed and not opened again.
class Trickle {
 public:
  explicit Trickle(std::vector<Fd> sockets) : m_sockets(std::move(sockets)) {
    m_thread = std::thread([this] {
      const std::string request = "GET / HTTP/1.1\r\nHost: x\r\n";
      for (std::size_t round = 0; !m_stop; ++round) {
        for (Fd& s : m_sockets) {
          if (s.get() >= 0 &&
              send(s.get(), &request[round % request.size()], 1, MSG_DONTWAIT | MSG_NOSIGNAL) < 0 &&
              errno != EAGAIN && errno != ENOTCONN)
            s.reset();
        }
        for (int i = 0; i < 20 && !m_stop; ++i)
          std::this_thread::sleep_for(100ms);
      }
    });
  }
  ~Trickle() {
    m_stop = true;
    m_thread.join();
  }
  Trickle(const Trickle&) = delete;
  Trickle& operator=(const Trickle&) = delete;

 private:
  std::vector<Fd> m_sockets;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

// The process's CPU time so far (user and system), from /proc.
Clock::duration CpuTime(qint64 pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i)
    if (i >= 14)
      ticks += std::stol(field);
  return std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(static_cast<double>(ticks) / sysconf(_SC_CLK_TCK)));
}

// A "VmRSS" or "VmHWM" figure of the process, in MiB.
double MemoryMiB(qint64 pid, const std::string& name) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(name + ":", 0) == 0)
      return std::stod(line.substr(name.size() + 1)) / 1024.0;
  return -1;
}

// Sends `head` and then up to `total` bytes made by `piece`, for as long as the server
// takes them; returns the status of the reply, 0 when none came.
int Flood(const std::string& head, const std::string& piece, std::size_t total) {
  Fd s(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const sockaddr_in server = test::Address(kServerAddress, kWebPort);
  if (connect(s.get(), reinterpret_cast<const sockaddr*>(&server), sizeof server) != 0)
    return 0;
  const timeval patience{10, 0};
  setsockopt(s.get(), SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
  std::string reply;
  char buffer[4096];
  const auto readWhatCame = [&] {
    ssize_t n;
    while ((n = recv(s.get(), buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
      reply.append(buffer, static_cast<std::size_t>(n));
  };
  bool going = send(s.get(), head.data(), head.size(), MSG_NOSIGNAL) > 0;
  for (std::size_t sent = 0; going && sent < total && reply.empty(); sent += piece.size()) {
    going = send(s.get(), piece.data(), piece.size(), MSG_NOSIGNAL) > 0;
    readWhatCame();
  }
  pollfd p{s.get(), POLLIN, 0};
  if (reply.empty() && poll(&p, 1, 10000) == 1)
    readWhatCame();
  return test::HttpStatus(reply);
}

class ServerAttackTest : public test::ServerInNamespace {
 protected:
  ServerAttackTest() : ServerInNamespace(kServerAddress, kClientAddress, "Attacked") {}

  void SetUp() override {
    ServerInNamespace::SetUp();
    if (IsSkipped() || HasFatalFailure())
      return;
    m_home.setSetting("WebClient", "1");
    m_home.setSetting("WebPort", std::to_string(kWebPort));
    // This side holds more than four thousand sockets.
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = std::max<rlim_t>(limit.rlim_cur, std::min<rlim_t>(limit.rlim_max, 16384));
    setrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < 5000)
      GTEST_SKIP() << "needs 5000 descriptors, may have " << limit.rlim_cur;
  }

  void TearDown() override {
    if (m_server)
      m_server->kill();
  }

  void startServer() {
    test::ServerStart start;
    start.descriptorLimit = kServerDescriptors;
    m_server.emplace(m_serverNs, m_home, start);
  }

  bool listens(std::uint16_t port) {
    bool up = false;
    m_clientNs.runInside([&] {
      up = test::WaitUntil(
          [&] {
            Fd s(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
            const sockaddr_in a = test::Address(kServerAddress, port);
            return connect(s.get(), reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
          },
          30s);
    });
    return up;
  }

  std::optional<test::ServerProgram> m_server;
};

TEST_F(ServerAttackTest, ServesThroughACrowdOfIdleAndTricklingPeers) {
  startServer();
  ASSERT_TRUE(listens(kCommandPort) && listens(kWebPort)) << m_server->errors();
  const pid_t pid = m_server->pid();

  std::unique_ptr<Trickle> trickle;
  std::vector<Fd> idle;
  std::string commandReply, webReply, pageReply;
  double commandSeconds = 0, webSeconds = 0, pageSeconds = 0;
  m_clientNs.runInside([&] {
    trickle = std::make_unique<Trickle>(OpenMany(kServerAddress, kWebPort, kTricklers));
    for (Fd& s : OpenMany(kServerAddress, kCommandPort, kIdleOnCommandPort + kIdleOnEach))
      idle.push_back(std::move(s));
    for (Fd& s : OpenMany(kServerAddress, kWebPort, kIdleOnEach))
      idle.push_back(std::move(s));
    std::this_thread::sleep_for(1s);  // all queued on the server's listeners

    auto started = Clock::now();
    commandReply = test::Exchange(kServerAddress, "GETPAR", 60s).value_or("");
    commandSeconds = Seconds(Clock::now() - started);
    started = Clock::now();
    webReply = test::HttpExchange(kServerAddress, kWebPort,
                                  "GET /cmd?GETPAR HTTP/1.1\r\nHost: x\r\n\r\n", 60s)
                   .value_or("");
    webSeconds = Seconds(Clock::now() - started);
    started = Clock::now();
    pageReply =
        test::HttpExchange(kServerAddress, kWebPort, "GET / HTTP/1.1\r\nHost: x\r\n\r\n", 60s)
            .value_or("");
    pageSeconds = Seconds(Clock::now() - started);
  });
  std::cout << "attack: GETPAR on the command port answered after " << commandSeconds
            << " s, on the web port after " << webSeconds << " s, GET / after " << pageSeconds
            << " s\n";
  EXPECT_EQ(commandReply.rfind("OK;Attacked (Tarvix Sample Scanner);", 0), 0u) << commandReply;
  EXPECT_EQ(test::HttpStatus(webReply), 200) << webReply.substr(0, 200);
  EXPECT_NE(webReply.find("\"scanner\":\"Attacked (Tarvix Sample Scanner)\""), std::string::npos);
  EXPECT_EQ(test::HttpStatus(pageReply), 200);
  EXPECT_NE(pageReply.find("<title>Tarvix Server</title>"), std::string::npos);
  EXPECT_LT(std::max({commandSeconds, webSeconds, pageSeconds}), Seconds(kAnswerLimit));

  // Near idle while the crowd goes on.
  const auto cpuBefore = CpuTime(pid);
  const auto wallBefore = Clock::now();
  std::this_thread::sleep_for(5s);
  const double cpuShare = Seconds(CpuTime(pid) - cpuBefore) / Seconds(Clock::now() - wallBefore);
  std::cout << "attack: server CPU " << 100 * cpuShare << " % of a core over 5 s\n";
  EXPECT_LT(cpuShare, kSanitized ? 0.5 : 0.1);

  // Bodies and heads that would fill the memory.
  const double before = MemoryMiB(pid, "VmRSS");
  int postStatus = 0, headerStatus = 0;
  m_clientNs.runInside([&] {
    postStatus = Flood("POST /cmd?GETPAR HTTP/1.1\r\nHost: x\r\nContent-Length: 1073741824\r\n\r\n",
                       std::string(64 << 10, 'b'), std::size_t{1} << 30);
    headerStatus = Flood("GET / HTTP/1.1\r\nHost: x\r\n",
                         "X-Pad: " + std::string(1017, 'h') + "\r\n", std::size_t{300} << 20);
  });
  const double after = MemoryMiB(pid, "VmRSS");
  const double peak = MemoryMiB(pid, "VmHWM");
  std::cout << "attack: resident memory " << before << " MiB before a 1 GiB POST (status "
            << postStatus << ") and 300 MiB of headers (status " << headerStatus << "), " << after
            << " MiB after, peak " << peak << " MiB\n";
  EXPECT_EQ(postStatus, 413);
  EXPECT_EQ(headerStatus, 431);
  EXPECT_LT(after - before, 30.0);
  if (!kSanitized) {
    EXPECT_LT(peak, 100.0);
  }

  // Closing while serving waits its fixed time for the network thread, and no more for
  // the peers that are still there.
  const auto closing = Clock::now();
  m_server->askToEnd();
  ASSERT_TRUE(m_server->waitForEnd(30s));
  const double closeSeconds = Seconds(Clock::now() - closing);
  std::cout << "attack: the server closed " << closeSeconds << " s after SIGTERM\n";
  EXPECT_TRUE(m_server->exitCode().has_value()) << "ended by a signal";
  EXPECT_LT(closeSeconds, 3.0 + (kSanitized ? 3.0 : 1.5));
  const std::string errors = m_server->errors();
  EXPECT_FALSE(test::SanitizerReported(errors)) << errors;
  trickle.reset();
}

}  // namespace
}  // namespace tarvix
