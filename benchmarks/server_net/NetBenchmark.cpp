// Network thread figures over loopback: the ImageStream of a 64 MiB image against a
// plain socket send of the same bytes, and GETPAR exchanges with 64 clients at once.

#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <QCoreApplication>
#include <QObject>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/Socket.h"
#include "server/net/NetThread.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace netio = tarvix::netio;
namespace server = tarvix::server;

const std::string Loopback = "127.0.0.1";

class NullWork : public server::MainThreadWork {
 public:
  void addLog(const std::string&) override {}
  void startScanTrigger() override {}
  void stopImageDrop() override {}
};

// A running server on free loopback ports.
struct Server {
  // Port 0 leaves the choice of port to the system, so the constructor returns only once tcpPort()
  // gives the number picked. Clients can then connect at once. After 10 s without a port it
  // throws.
  Server() : handoff(&context, work) {
    state.locked([](server::ScanState& s) {
      s.serverRunning = true;
      s.description = "Bench";
      s.sourceProductName = "Flatbed";
      s.pageWidth = 8.5;
      s.pageHeight = 11.69;
      s.resolutionList = {"75", "100", "150", "200", "300", "600", "1200"};
    });
    server::NetConfig config;
    config.bindAddress = Loopback;
    config.commandPort = 0;
    config.discoveryPort = 0;
    config.discoveryReplyPort = 9;
    config.decimalSeparator = '.';
    thread = std::make_unique<server::net>(config, state, handoff);
    const auto deadline = Clock::now() + 10s;
    while (thread->tcpPort() == 0) {
      if (Clock::now() > deadline)
        throw std::runtime_error("server did not start");
      std::this_thread::sleep_for(5ms);
    }
  }
  ~Server() { thread.reset(); }

  // The order of the members matters: handoff is built from context and work, and the thread,
  // declared last, is given state and handoff, so it must start after them and end before them.
  QObject context;
  NullWork work;
  server::MainThreadHandoff handoff;
  server::GuardedScanState state;
  std::unique_ptr<server::net> thread;
};

// One exchange on a connection of its own: the line goes out, then the reply is read until the
// server closes. A request not sent or a reply that fails within 30 s throws, so the caller must
// catch when it runs on a thread.
std::string Request(std::uint16_t port, const std::string& line) {
  auto connection = netio::connectTcp(Loopback, port, 10s);
  if (!connection.writeLine(line))
    throw std::runtime_error("request not sent");
  auto reply = connection.readAll(30s);
  if (!reply)
    throw std::runtime_error("no reply");
  return *reply;
}

constexpr std::size_t ImageBytes = 64u << 20;

// Reads until the peer closes into one reused buffer and counts the bytes, so that both
// sides of the comparison measure delivery, not the reader's memory.
std::size_t Drain(netio::TcpConnection& connection) {
  // Static, so calls share it: only one thread may drain at a time. Here both drains run in turn
  // on the benchmark's thread.
  static std::vector<char> buffer(1 << 20);
  std::size_t total = 0;
  for (;;) {
    const ssize_t n = ::recv(connection.nativeHandle(), buffer.data(), buffer.size(), 0);
    // Zero from recv is the peer's orderly close. An error gives 0 rather than a partial count, so
    // the length check in the caller fails.
    if (n <= 0)
      return n == 0 ? total : 0;
    total += static_cast<std::size_t>(n);
  }
}

void BM_ImageStreamAgainstPlainSocket(benchmark::State& state) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("image.jpg").toStdString();
  const std::string image(ImageBytes, '\x5a');
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // server is asked for it.
  std::ofstream(path, std::ios::binary).write(image.data(), image.size());

  Server server;
  server.state.locked([&](server::ScanState& s) {
    s.imagePath = path;
    s.imageReady = true;
  });
  netio::TcpListener baselineListener(Loopback, 0);

  Clock::duration transferTime{}, baselineTime{};
  for (auto _ : state) {
    // Baseline: the same bytes from memory, one send, read by the same reader.
    auto start = Clock::now();
    // Sent from a second thread, because 64 MiB does not fit the socket buffers and a send would
    // block with nobody reading. The peer goes at the end of the lambda, and that close is what
    // ends Drain.
    std::thread sender([&] {
      auto peer = baselineListener.accept(10s);
      if (peer)
        peer->writeAll(image);
    });
    auto connection = netio::connectTcp(Loopback, baselineListener.port(), 10s);
    const std::size_t baseline = Drain(connection);
    sender.join();
    baselineTime += Clock::now() - start;

    start = Clock::now();
    auto request = netio::connectTcp(Loopback, server.thread->tcpPort(), 10s);
    request.writeLine("STARTTRANS");
    const std::size_t received = Drain(request);
    transferTime += Clock::now() - start;

    if (baseline != ImageBytes || received != ImageBytes)
      state.SkipWithError("short transfer");
    // Runs the work queued for the main thread, outside both clocks above.
    QCoreApplication::processEvents();
  }
  const double seconds = std::chrono::duration<double>(transferTime).count();
  const double baselineSeconds = std::chrono::duration<double>(baselineTime).count();
  // 64 MiB for each iteration: 20 iterations make 1280 MiB, so 2 s of transfers in total would
  // show as 640 MiB/s.
  const double mib = static_cast<double>(ImageBytes) / (1 << 20) * state.iterations();
  state.counters["transfer_MiB_per_s"] = mib / seconds;
  state.counters["baseline_MiB_per_s"] = mib / baselineSeconds;
  // Above 1 the server is slower than the plain send: 2.2 s against 2 s gives 1.1.
  state.counters["transfer_time_vs_baseline"] = seconds / baselineSeconds;
}
BENCHMARK(BM_ImageStreamAgainstPlainSocket)->Unit(benchmark::kMillisecond)->Iterations(20);

constexpr int Clients = 64;
constexpr int ExchangesPerClient = 20;

// Each iteration starts 64 threads with 20 exchanges each, so 1280 connections, and thread start
// and join are part of the time.
void BM_GetParWith64Clients(benchmark::State& state) {
  Server server;
  const std::uint16_t port = server.thread->tcpPort();
  std::atomic<int> failures{0};
  for (auto _ : state) {
    std::vector<std::thread> clients;
    for (int c = 0; c < Clients; ++c)
      clients.emplace_back([&] {
        for (int i = 0; i < ExchangesPerClient; ++i) {
          try {
            if (Request(port, "GETPAR").rfind("OK;", 0) != 0)
              ++failures;
          } catch (const std::exception&) {
            // An exception leaving a thread's function would end the process, so it is counted as
            // a failure instead.
            ++failures;
          }
        }
      });
    for (auto& t : clients)
      t.join();
    state.PauseTiming();
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
  if (failures)
    state.SkipWithError("failed exchanges");
  state.SetItemsProcessed(state.iterations() * Clients * ExchangesPerClient);
}
// Real time, since the main thread mostly waits in join and its own CPU time would say little.
BENCHMARK(BM_GetParWith64Clients)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

}  // namespace
