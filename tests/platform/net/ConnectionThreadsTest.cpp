#include "platform/net/ConnectionThreads.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/Socket.h"
#include "tests/support/TestSupport.h"

namespace tarvix::netio {
namespace {

using namespace std::chrono_literals;

const std::string Loopback = "127.0.0.1";

// A listener with its connection threads and an accept loop on a thread of its own, as
// the programs run them. Each connection reads one line and answers "OK" (or waits for
// the test's release first when it asks for "HOLD").
class ConnectionThreadsTest : public ::testing::Test {
 protected:
  ~ConnectionThreadsTest() override { stopLoop(); }

  void startLoop(std::size_t limit, ConnectionThreads::StartThread startThread = {}) {
    ConnectionThreads::Options options;
    options.name = "The test port";
    options.limit = limit;
    options.log = [this](std::string text) {
      std::lock_guard<std::mutex> hold(m_mutex);
      m_logs.push_back(std::move(text));
    };
    options.startThread = std::move(startThread);
    options.refuse = [](TcpConnection& c) { c.writeLine("NO THREAD"); };
    m_threads = std::make_unique<ConnectionThreads>(
        std::move(options),
        [this](TcpConnection& c, ConnectionThreads::Slot& slot) { serve(c, slot); });
    m_loop = std::thread([this] {
      auto nextTick = std::chrono::steady_clock::now();
      while (!m_stop) {
        const int handle[] = {m_threads->pollHandle(&m_listener)};
        if (WaitReadable(handle, 20ms)[0])
          m_threads->onReady(m_listener);
        if (std::chrono::steady_clock::now() >= nextTick) {
          m_threads->tick();
          nextTick = std::chrono::steady_clock::now() + 100ms;
        }
      }
    });
  }

  void stopLoop() {
    m_stop = true;
    if (m_loop.joinable())
      m_loop.join();
    m_threads.reset();
  }

  void serve(TcpConnection& c, ConnectionThreads::Slot& slot) {
    const int now = ++m_inside;
    int seen = m_mostInside.load();
    while (now > seen && !m_mostInside.compare_exchange_weak(seen, now)) {
    }
    const LineRead request = c.readLine(20s, 16384);
    if (request.status == ReadStatus::Line && slot.beginServing()) {
      if (request.line == "HOLD") {
        ++m_holding;
        while (!m_release)
          std::this_thread::sleep_for(1ms);
      }
      c.writeLine("OK");
    }
    --m_inside;
  }

  TcpConnection connect() { return connectTcp(Loopback, m_listener.port(), 5s); }
  // What arrived before the server closed; "(reset)" marks a connection cut short.
  static std::string reply(TcpConnection& c) {
    std::string received;
    char buffer[4096];
    for (;;) {
      const auto n = c.readSome(buffer, std::chrono::steady_clock::now() + 20s);
      if (n == 0)
        return received;
      if (n < 0)
        return received + "(reset)";
      received.append(buffer, static_cast<std::size_t>(n));
    }
  }

  std::vector<std::string> logs() {
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_logs;
  }

  TcpListener m_listener{Loopback, 0};
  std::unique_ptr<ConnectionThreads> m_threads;
  std::thread m_loop;
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_inside{0};
  std::atomic<int> m_mostInside{0};
  std::atomic<int> m_holding{0};
  std::atomic<bool> m_release{false};
  std::mutex m_mutex;
  std::vector<std::string> m_logs;
};

TEST(ConnectionLimit, AQuarterOfTheSpareDescriptorsWithinBounds) {
  const struct {
    std::uint64_t descriptors;
    std::size_t limit;
  } cases[] = {{0, 4}, {64, 4}, {100, 9}, {256, 48}, {1024, 240}, {1088, 256}, {1u << 20, 256}};
  for (const auto& c : cases)
    EXPECT_EQ(ConnectionLimitFor(c.descriptors), c.limit) << c.descriptors;
  EXPECT_GE(ConnectionLimit(), 4u);
  EXPECT_LE(ConnectionLimit(), 256u);
}

// Idle peers fill the listener; a client queued behind them that sends its request at
// once is still served, and the listener never holds more than its limit.
TEST_F(ConnectionThreadsTest, IdlePeersPastTheLimitCannotKeepAClientOut) {
  startLoop(3);
  std::vector<TcpConnection> idle;
  for (int i = 0; i < 12; ++i)
    idle.push_back(connect());
  auto client = connect();
  ASSERT_TRUE(client.writeLine("REQUEST"));
  EXPECT_EQ(reply(client), "OK\r\n");
  EXPECT_LE(m_mostInside.load(), 3);
  const auto lines = logs();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "The test port is full: 3 connections open at once; further ones wait");
}

// Past the limit with every connection busy, the next one waits in the listen queue until
// one ends; nobody is let go for it.
TEST_F(ConnectionThreadsTest, BusyConnectionsAreNeverLetGoForANewcomer) {
  startLoop(2);
  auto first = connect();
  auto second = connect();
  ASSERT_TRUE(first.writeLine("HOLD"));
  ASSERT_TRUE(second.writeLine("HOLD"));
  ASSERT_TRUE(test::WaitUntil([&] { return m_holding.load() == 2; }));
  auto third = connect();
  ASSERT_TRUE(third.writeLine("REQUEST"));
  char byte;
  EXPECT_EQ(third.readSome({&byte, 1}, std::chrono::steady_clock::now() + 600ms), -1);
  EXPECT_EQ(m_threads->openCount(), 2u);
  m_release = true;
  EXPECT_EQ(reply(first), "OK\r\n");
  EXPECT_EQ(reply(second), "OK\r\n");
  EXPECT_EQ(reply(third), "OK\r\n");
}

TEST_F(ConnectionThreadsTest, CutWaitingSparesTheConnectionsBeingServed) {
  startLoop(8);
  auto busy = connect();
  ASSERT_TRUE(busy.writeLine("HOLD"));
  auto waiting = connect();
  ASSERT_TRUE(
      test::WaitUntil([&] { return m_holding.load() == 1 && m_threads->openCount() == 2; }));
  m_threads->cutWaiting();
  EXPECT_EQ(reply(waiting), "(reset)");
  m_release = true;
  EXPECT_EQ(reply(busy), "OK\r\n");
}

// Neither a peer that sends nothing nor one that reads nothing holds stopAll().
TEST_F(ConnectionThreadsTest, StopAllNeverWaitsForAPeer) {
  startLoop(8);
  std::vector<TcpConnection> peers;
  for (int i = 0; i < 4; ++i)
    peers.push_back(connect());
  ASSERT_TRUE(test::WaitUntil([&] { return m_threads->openCount() == 4; }));
  m_stop = true;
  m_loop.join();
  const auto started = std::chrono::steady_clock::now();
  m_threads->stopAll();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
  EXPECT_EQ(m_threads->openCount(), 0u);
  for (auto& peer : peers)
    EXPECT_EQ(reply(peer), "(reset)");
}

TEST_F(ConnectionThreadsTest, AConnectionWithoutAThreadIsRefusedAndTheNextIsServed) {
  std::atomic<int> starts{0};
  startLoop(8, [&](std::function<void()> job) {
    if (++starts == 1)
      return false;
    std::thread(std::move(job)).detach();
    return true;
  });
  auto refused = connect();
  ASSERT_TRUE(refused.writeLine("REQUEST"));
  // Written before the close, which resets the connection: its request is unread.
  EXPECT_EQ(reply(refused).rfind("NO THREAD\r\n", 0), 0u);
  auto served = connect();
  ASSERT_TRUE(served.writeLine("REQUEST"));
  EXPECT_EQ(reply(served), "OK\r\n");
}

// Out of descriptors, the listener stays readable; the loop must wait rather than ask it
// again and again.
TEST_F(ConnectionThreadsTest, ADescriptorShortageBacksOffAndIsLoggedOnce) {
  startLoop(8);
  TcpConnection client(FileDescriptor(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)));
  {
    test::DescriptorShortage shortage;
    ASSERT_TRUE(test::ConnectLoopback(client.nativeHandle(), m_listener.port()));
    ASSERT_TRUE(client.writeLine("REQUEST"));
    const auto cpuBefore = test::ProcessCpuTime();
    std::this_thread::sleep_for(1s);
    EXPECT_LT(test::ProcessCpuTime() - cpuBefore, 300ms);
  }
  EXPECT_EQ(reply(client), "OK\r\n");
  const auto lines = logs();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("The test port is out of descriptors (accept: ", 0), 0u) << lines[0];
}

}  // namespace
}  // namespace tarvix::netio
