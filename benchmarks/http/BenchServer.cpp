// Our HTTP interface on 127.0.0.1 for load tests: the real request handler over a
// document folder, a started server with a scanner to describe, and main-thread work
// that only counts. Runs until SIGTERM or SIGINT.
//
//   http_bench_server PORT DOCROOT

#include <sys/signalfd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QObject>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "server/core/MainThreadHandoff.h"
#include "server/core/ScanState.h"
#include "server/http/HttpServer.h"
#include "server/http/RequestHandler.h"

namespace {

using namespace tarvix::server;

class CountingWork : public MainThreadWork {
 public:
  void addLog(const std::string&) override { ++logs; }
  void startScanTrigger() override { ++triggers; }
  void stopImageDrop() override { ++drops; }

  long logs = 0;
  long triggers = 0;
  long drops = 0;
};

int ParsePort(const char* text) {
  char* end = nullptr;
  const long port = std::strtol(text, &end, 10);
  return (*text && !*end && port >= 1 && port <= 65535) ? static_cast<int>(port) : -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || ParsePort(argv[1]) < 0) {
    std::fprintf(stderr, "usage: %s PORT DOCROOT\n", argv[0]);
    return 2;
  }
  const int port = ParsePort(argv[1]);

  // Blocked before any thread exists, so every thread inherits the mask and the signals
  // arrive only through the descriptor, on the main thread.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  const int signalFd = ::signalfd(-1, &stopSignals, SFD_CLOEXEC);
  if (signalFd < 0) {
    std::perror("signalfd");
    return 1;
  }

  QCoreApplication app(argc, argv);
  QSocketNotifier stopNotifier(signalFd, QSocketNotifier::Read);
  QObject::connect(&stopNotifier, &QSocketNotifier::activated, &app, [signalFd] {
    signalfd_siginfo info{};
    if (::read(signalFd, &info, sizeof info) > 0)
      QCoreApplication::quit();
  });

  GuardedScanState state;
  state.locked([](ScanState& s) {
    s.serverRunning = true;
    s.description = "Office";
    s.sourceProductName = "Flatbed A4";
    s.pageWidth = 8.5;
    s.pageHeight = 11.69;
    s.resolutionList = {"75", "100", "150", "200", "300", "600"};
  });
  QObject context;
  CountingWork work;
  MainThreadHandoff handoff(&context, work);
  const http::RequestHandler handler(argv[2], state, handoff, '.', [] { return 46000.5; });
  http::HttpServer server([&handler](const http::HttpRequest& r) { return handler.handle(r); });

  const auto started = server.start(port, "127.0.0.1");
  if (!started.ok) {
    std::fprintf(stderr, "%s\n", started.error.c_str());
    return 1;
  }
  std::fprintf(stderr, "listening on 127.0.0.1:%d\n", server.port());

  const int rc = QCoreApplication::exec();
  server.stop();
  QCoreApplication::sendPostedEvents();  // the work still queued by the last requests
  std::fprintf(stderr, "main-thread work: %ld log lines, %ld scan triggers, %ld image drops\n",
               work.logs, work.triggers, work.drops);
  ::close(signalFd);
  return rc;
}
