/*
 * Runs the HTTP server on loopback TCP sockets and checks the bytes that come back: file and
 * command replies, limits, timeouts, shutdown and port changes. ExampleHandler builds the scan
 * state, document folder and request handler. HttpServerTest puts a started server before them,
 * while HttpLimitsTest leaves the start to each test so that options can be set first. Requests
 * are handled away from the test's thread and log lines arrive through a queue, so a test has to
 * lock, join or wait before it looks at results. Later tests use small lambda handlers, and the
 * last ones cover the switch that turns port text into a running server, and its settings.
 */
#include "server/http/HttpServer.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/net/Socket.h"
#include "server/core/ScanSteps.h"
#include "server/http/WebServerSwitch.h"
#include "tests/server/http/HttpTestSupport.h"
#include "tests/support/NetTestSupport.h"
#include "tests/support/TestSupport.h"

namespace tarvix::server::http {
namespace {

using namespace std::chrono_literals;
using tarvix::test::RecordingWork;
using test::Get;
using test::SendRaw;

// The real handler on a document folder of its own, for a server to put it behind.
class ExampleHandler : public ::testing::Test {
 protected:
  // A derived fixture that overrides SetUp calls this first, because the folder and the scan state
  // have to be filled before a server takes requests.
  void SetUp() override { test::DescribeExampleServer(state, docroot); }

  // Declaration order is construction order: docroot is made from dir, handoff takes context and
  // work, and handler takes docroot, state and handoff. Each member has to stand above the ones
  // that use it, and destruction then runs the other way round.
  QTemporaryDir dir;
  std::string docroot = dir.path().toStdString() + "/docroot";
  QObject context;
  RecordingWork work;
  MainThreadHandoff handoff{&context, work};
  GuardedScanState state;
  // The clock stands still at 46000.5, so a scan accepted over HTTP gets the id "46000.5" and
  // replies can be compared as exact text.
  RequestHandler handler{docroot, state, handoff, '.', [] { return 46000.5; }};
};

// The real handler behind the real server.
class HttpServerTest : public ExampleHandler {
 protected:
  // Port 0 lets the system pick a free port, so the number is known only after start() and is read
  // back for the requests.
  void SetUp() override {
    ExampleHandler::SetUp();
    const auto started = server.start(0);
    ASSERT_TRUE(started.ok) << started.error;
    port = server.port();
  }

  // The lambda uses the handler of the base class. As a member of the derived class the server is
  // destroyed before the base's members, so the handler outlives it.
  HttpServer server{[this](const HttpRequest& r) { return handler.handle(r); }};
  int port = 0;
};

TEST_F(HttpServerTest, FileIsSentWithItsLengthAndTheConnectionCloses) {
  std::string big(300000, '\0');
  // Since 7 and 256 have no common factor, each run of 256 positions holds every byte value once
  // (position 1 holds 7, position 37 holds 259 - 256 = 3). The body therefore contains zeros and
  // line ends, which a server treating it as text would spoil.
  for (std::size_t i = 0; i < big.size(); ++i)
    big[i] = static_cast<char>(i * 7);
  tarvix::test::WriteFile(docroot + "/tmp/scan.jpg", big);

  // The query is a valid command, yet the path names a file, and the file wins.
  const auto reply = Get(port, "/tmp/scan.jpg?GETPAR");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.headers.at("content-type"), "image/jpeg");
  EXPECT_EQ(reply.headers.at("content-length"), std::to_string(big.size()));
  EXPECT_EQ(reply.headers.at("connection"), "close");
  EXPECT_TRUE(reply.closedByServer);
  // Compared inside EXPECT_TRUE so that a mismatch does not print 300000 bytes.
  EXPECT_TRUE(reply.body == big);

  const auto root = Get(port, "/?GETPAR");
  EXPECT_EQ(root.body, "<html>page</html>");
  EXPECT_EQ(root.headers.at("content-type"), "text/html");
  // Log lines wait in the queue until it is run, so without this step an empty log would prove
  // nothing.
  test::RunQueued();
  EXPECT_TRUE(work.logs.empty());
}

TEST_F(HttpServerTest, OneRequestPerConnection) {
  // Both requests go out together, so the second is already on its way when the first is answered.
  // It has to stay unanswered.
  const auto reply = SendRaw(port,
                             "GET /cmd?GETPAR HTTP/1.1\r\nHost: x\r\n\r\n"
                             "GET /cmd?GETPAR HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_TRUE(reply.closedByServer);
  EXPECT_EQ(reply.headers.at("connection"), "close");
  // SendRaw takes everything after the first blank line as the body, so a second reply would hide
  // in there. Counting status lines in the raw bytes finds it.
  std::size_t statusLines = 0;
  for (std::size_t at = reply.raw.find("HTTP/1.1 "); at != std::string::npos;
       at = reply.raw.find("HTTP/1.1 ", at + 1))
    ++statusLines;
  EXPECT_EQ(statusLines, 1u);
}

// The requests build on each other: the accepted STARTSCAN leaves the scan busy with id 46000.5,
// and the GETIMAGE requests after it depend on that.
TEST_F(HttpServerTest, CommandsOverTheWire) {
  auto reply = Get(port, "/cmd?getpar");
  EXPECT_EQ(reply.headers.at("content-type"), "application/json");
  EXPECT_EQ(
      reply.body,
      R"j({ "res":"1","scanner":"Office (Flatbed A4)","width":"8.5","height":"11.69","resolutions":["75","150","300"]})j");

  // Percent-encoded ";" and "|" arrive as sent: the raw target keeps the query.
  reply = Get(port, "/cmd?STARTSCAN%3B300");
  // Undecoded, the query holds no ";" and is one unknown word. That is still answered with status
  // 200 and an empty body, and only the log tells of it.
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.headers.at("content-type"), "text/html");
  EXPECT_EQ(reply.body, "");
  reply = Get(port, "/cmd?STARTSCAN;300;0%7C0%7C1%7C1;sz");
  EXPECT_EQ(reply.body, R"({"res":"1","error":"Started...Work in progress...","id":"46000.5"})");
  // The area is stored with its "%7C" as sent, so nothing on the way from socket to state decodes
  // the query.
  EXPECT_EQ(state.snapshot().scanArea, "0%7C0%7C1%7C1");
  // httplib refuses a target with a second "?" before any handler runs.
  reply = Get(port, "/cmd?GETIMAGE;46000.5?x");
  EXPECT_EQ(reply.status, 400);
  // An id that is off by 0.1 is another scan's id and gets the empty reply.
  reply = Get(port, "/cmd?GETIMAGE;46000.4");
  EXPECT_EQ(reply.body, "");

  // HEAD and POST are served as GET; a POST body is not used.
  reply = Get(port, "/cmd?GETIMAGE;46000.5", "HEAD");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "");
  // The scan accepted above is still busy and has no picture ready, so the command in the query
  // gets the waiting reply.
  reply = SendRaw(port,
                  "POST /cmd?GETIMAGE;46000.5 HTTP/1.1\r\nHost: x\r\nContent-Length: 9\r\n"
                  "Content-Type: text/plain\r\n\r\nSTARTTRANS");
  EXPECT_EQ(reply.body, R"({"res":"0","error":"Wait...scanning is not complete..."})");

  // Log lines arrive some time after the replies. The target refused with 400 never reached the
  // handler and left no line, so index 3 belongs to the request for 46000.4; it names the current
  // id, not the one asked for.
  ASSERT_TRUE(tarvix::test::WaitUntil([&] { return work.logs.size() >= 5; }));
  EXPECT_EQ(work.logs[0], "Getting scanner parameters127.0.0.1");
  EXPECT_EQ(work.logs[1], "Bad params: \"STARTSCAN%3B300\" from: 127.0.0.1");
  EXPECT_EQ(work.logs[2], "Scan started...127.0.0.1");
  EXPECT_EQ(work.logs[3], "Scan ID is not valid...127.0.0.1 46000.5");
}

TEST_F(HttpServerTest, HeadOfAFileSendsItsLengthButNoBody) {
  tarvix::test::WriteFile(docroot + "/tmp/a.png", "12345");
  // The length is the one a GET would announce, five bytes for "12345", although no byte of the
  // file follows.
  const auto reply = Get(port, "/tmp/a.png", "HEAD");
  EXPECT_EQ(reply.headers.at("content-length"), "5");
  EXPECT_EQ(reply.body, "");
}

TEST_F(HttpServerTest, TraversalOverTheWireNeverReachesOutside) {
  // This file lies one level above the document folder, where a single step up from docroot would
  // find it.
  tarvix::test::WriteFile(dir.path().toStdString() + "/secret", "secret");
  tarvix::test::WriteFile(docroot + "/tmp/inside", "inside");
  // The targets mix plain and encoded dots, slashes and backslashes, doubled slashes and zero
  // bytes. "/tmp/inside%00" decodes to a path with a zero at its end and would open the file
  // inside if the path were cut there.
  for (const std::string target :
       {"/../secret", "/%2e%2e/secret", "/%2E%2E/secret", "/tmp/..%2fsecret",
        "/tmp/..%2F..%2Fsecret", "/tmp/%2e%2e/%2e%2e/secret", "/a%5c..%5c..%5csecret",
        "/tmp/inside%00", "/%00", "/..%00/secret", "//../secret", "/tmp/../../secret?GETPAR",
        "secret", "/%0A"}) {
    SCOPED_TRACE(target);
    const auto reply = Get(port, target);
    EXPECT_EQ(reply.body.find("secret"), std::string::npos) << reply.raw;
    EXPECT_EQ(reply.body.find("inside"), std::string::npos) << reply.raw;
    EXPECT_NE(reply.status, 404);  // the command branch answers, never "not found"
  }
}

// Browsers go through the server while the other threads call AcceptScan directly, all on one scan
// state. Checking for a free scanner and taking it has to be one step under the state's lock, or
// two callers could both find it free.
TEST_F(HttpServerTest, ManyBrowsersAndTcpClientsStartAtOnceExactlyOneWins) {
  constexpr int kBrowsers = 24;
  constexpr int kTcpClients = 24;
  std::atomic<int> accepted{0};
  std::atomic<int> busy{0};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kBrowsers; ++i)
    threads.emplace_back([&] {
      // An exception that leaves a thread's function ends the whole process, so a failed
      // connection is caught and counted.
      try {
        const auto reply = Get(port, "/cmd?STARTSCAN;300;0|0|1|1;SZ");
        if (reply.body.find(R"("res":"1")") != std::string::npos)
          ++accepted;
        else if (reply.body.find(R"("res":"0")") != std::string::npos)
          ++busy;
        else
          ++failures;
      } catch (const std::exception&) {
        ++failures;
      }
    });
  for (int i = 0; i < kTcpClients; ++i)
    threads.emplace_back([&] {
      // The id 46000.75 differs from the handler's 46000.5, but only the busy flag decides who
      // wins, not the id.
      if (AcceptScan(state, {"300", "", "SZ"}, 46000.75, '.').accepted)
        ++accepted;
      else
        ++busy;
    });
  for (auto& t : threads)
    t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(accepted.load(), 1);
  // Of the 24 + 24 = 48 callers one wins, so 47 have to hear that the scanner is busy.
  EXPECT_EQ(busy.load(), kBrowsers + kTcpClients - 1);
}

// Each connection has a thread of its own: connections that wait for each other all get
// to run together, more of them than httplib's default pool holds.
TEST(HttpServer, EveryConnectionRunsOnAThreadOfItsOwn) {
  constexpr int kConnections = 40;
  std::mutex mutex;
  std::condition_variable cv;
  int inside = 0;
  HttpServer server([&](const HttpRequest&) {
    // Waiting on cv gives the mutex up, so the next connection can enter and raise the count. The
    // last of the 40 makes the condition true and wakes the others.
    std::unique_lock<std::mutex> hold(mutex);
    ++inside;
    cv.notify_all();
    // The wait of 20 s is longer than the 10 s for which SendRaw reads. If connections had to
    // queue for a thread, the clients would give up without a body and not be counted.
    const bool all =
        cv.wait_for(hold, std::chrono::seconds(20), [&] { return inside >= kConnections; });
    HttpReply reply;
    reply.kind = HttpReply::Kind::Body;
    reply.body = all ? "together" : "alone";
    return reply;
  });
  ASSERT_TRUE(server.start(0).ok);
  std::atomic<int> together{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < kConnections; ++i)
    clients.emplace_back([&] {
      if (Get(server.port(), "/x").body == "together")
        ++together;
    });
  for (auto& c : clients)
    c.join();
  EXPECT_EQ(together.load(), kConnections);
}

// stop() returns only after the connections in progress have ended, so whatever the
// handler uses may be destroyed right after it.
TEST(HttpServer, StopWaitsForTheConnectionsInProgress) {
  // The mutex guards inside and release, with which test and handler wait for each other.
  // handlerDone is atomic because it is read without the mutex.
  std::mutex mutex;
  std::condition_variable cv;
  bool inside = false;
  bool release = false;
  std::atomic<bool> handlerDone{false};
  HttpServer server([&](const HttpRequest&) {
    std::unique_lock<std::mutex> hold(mutex);
    inside = true;
    cv.notify_all();
    // The time limit only keeps a failing test from hanging; normally the test sets release long
    // before.
    cv.wait_for(hold, std::chrono::seconds(20), [&] { return release; });
    handlerDone = true;
    return HttpReply{};
  });
  ASSERT_TRUE(server.start(0).ok);
  std::thread client([&] {
    // Whether this client gets a reply or is cut off by the stop does not matter here, so a failed
    // connection is accepted.
    try {
      Get(server.port(), "/slow");
    } catch (const std::runtime_error&) {
    }
  });
  {
    std::unique_lock<std::mutex> hold(mutex);
    // stop() may be called only once the handler is running; earlier it might find no connection
    // to wait for and the test would prove nothing.
    ASSERT_TRUE(cv.wait_for(hold, std::chrono::seconds(10), [&] { return inside; }));
  }
  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    server.stop();
    stopped = true;
  });
  // Not a timing requirement: stop() must still be waiting, however long we look.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(stopped.load());
  {
    // Setting the flag under the mutex closes the gap between the handler's look at release and
    // its falling asleep, in which the wake-up below could be lost.
    std::lock_guard<std::mutex> hold(mutex);
    release = true;
  }
  cv.notify_all();
  // stop() has returned once this join is through, so handlerDone must already be true on the next
  // line.
  stopper.join();
  EXPECT_TRUE(handlerDone.load());
  client.join();
}

TEST(HttpServer, AnExceptionBecomesStatus500WithItsMessage) {
  HttpServer server([](const HttpRequest& r) -> HttpReply {
    // An int is no std::exception and carries no message, so for this path the status alone is
    // checked.
    if (r.path == "/other")
      throw 42;
    throw std::runtime_error("disk on fire");
  });
  ASSERT_TRUE(server.start(0).ok);
  auto reply = Get(server.port(), "/x");
  EXPECT_EQ(reply.status, 500);
  EXPECT_EQ(reply.body, "disk on fire");
  reply = Get(server.port(), "/other");
  EXPECT_EQ(reply.status, 500);
  // The server goes on serving.
  EXPECT_EQ(Get(server.port(), "/x").status, 500);
}

TEST(HttpServer, RawTargetKeepsTheQueryAndThePathIsDecoded) {
  // The handler writes seen on the server's side while the test reads it here, so both take this
  // mutex.
  std::mutex mutex;
  HttpRequest seen;
  HttpServer server([&](const HttpRequest& r) {
    std::lock_guard<std::mutex> hold(mutex);
    seen = r;
    return HttpReply{};
  });
  ASSERT_TRUE(server.start(0).ok);
  // In the path "%20" becomes a space and "%2F" a slash. The query starts after the "?" and keeps
  // "%3B", "+" and "%7C" just as they were sent.
  Get(server.port(), "/a%20b%2Fc?x%3By;z|w+v%7C");
  std::lock_guard<std::mutex> hold(mutex);
  EXPECT_EQ(seen.path, "/a b/c");
  EXPECT_EQ(seen.query, "x%3By;z|w+v%7C");
  EXPECT_EQ(seen.clientIp, "127.0.0.1");
}

TEST(HttpServer, StartStopAndRestart) {
  HttpServer server([](const HttpRequest&) { return HttpReply{}; });
  EXPECT_FALSE(server.isActive());
  ASSERT_TRUE(server.start(0).ok);
  // Kept so that the restart can ask for this very number instead of a new free port.
  const int first = server.port();
  EXPECT_TRUE(server.isActive());
  EXPECT_EQ(Get(first, "/").status, 200);
  server.stop();
  EXPECT_FALSE(server.isActive());
  EXPECT_THROW(Get(first, "/"), std::runtime_error);  // nobody listens
  // Connections closed a moment ago can linger in the TIME_WAIT state on this port, and they must
  // not make the new bind fail.
  ASSERT_TRUE(server.start(first).ok);                // the same port again at once
  EXPECT_EQ(Get(first, "/").status, 200);

  HttpServer second([](const HttpRequest&) { return HttpReply{}; });
  // The first server still listens here. The second has to report an error text and stay inactive,
  // not share the port.
  const auto taken = second.start(first);
  EXPECT_FALSE(taken.ok);
  EXPECT_FALSE(taken.error.empty());
  EXPECT_FALSE(second.isActive());
}

// The default is every local address; a named one is bound alone, and an address this
// machine does not have fails like a taken port.
TEST(HttpServer, ListensOnTheAddressItIsGiven) {
  HttpServer server([](const HttpRequest&) { return HttpReply{}; });
  ASSERT_TRUE(server.start(0, "127.0.0.1").ok);
  EXPECT_EQ(Get(server.port(), "/").status, 200);

  HttpServer elsewhere([](const HttpRequest&) { return HttpReply{}; });
  const auto foreign = elsewhere.start(0, "192.0.2.1");  // a documentation-only address
  EXPECT_FALSE(foreign.ok);
  EXPECT_FALSE(foreign.error.empty());
  EXPECT_FALSE(elsewhere.isActive());
}

// The real handler behind a server with limits of the test's choosing, and its own log.
class HttpLimitsTest : public ExampleHandler {
 protected:
  // Set the options before this call, since the server is built from them here.
  void start() {
    // The server may log from threads of its own while a test reads the lines, so both sides lock
    // m_mutex.
    options.log = [this](std::string text) {
      std::lock_guard<std::mutex> hold(m_mutex);
      m_logs.push_back(std::move(text));
    };
    server = std::make_unique<HttpServer>(
        [this](const HttpRequest& r) { return handler.handle(r); }, options);
    const auto started = server->start(0, "127.0.0.1");
    ASSERT_TRUE(started.ok) << started.error;
    port = server->port();
  }

  // Returns a copy made under the lock, so a test can compare it while the server goes on logging.
  std::vector<std::string> logs() {
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_logs;
  }

  // Takes port as it is at the time of the call, so a test that moves the server has to update
  // port before it connects again.
  tarvix::netio::TcpConnection connect() {
    return tarvix::netio::connectTcp("127.0.0.1", static_cast<std::uint16_t>(port), 5s);
  }

  // Peers that send a byte of a request every 50 ms, until told to stop or cut.
  void trickle(int peers) {
    for (int i = 0; i < peers; ++i)
      m_tricklers.emplace_back([this] {
        auto peer = connect();
        // There is no blank line at the end, so however often the text is repeated the head never
        // becomes complete. It is 35 bytes long, and at position 35 the sending begins again with
        // "G".
        const std::string request = "GET /cmd?GETPAR HTTP/1.1\r\nHost: x\r\n";
        // At 50 ms a byte, 200 bytes last about 10 s. The flag is looked at before each one, so
        // TearDown need not wait that long.
        for (std::size_t at = 0; !m_stopTrickling && at < 200; ++at) {
          if (!peer.writeAll(request.substr(at % request.size(), 1)))
            return;
          std::this_thread::sleep_for(50ms);
        }
      });
  }

  void TearDown() override {
    // The flag has to be set before the joins, or each of them could last until its peer has sent
    // all its bytes.
    m_stopTrickling = true;
    for (auto& t : m_tricklers)
      t.join();
    // The server's log callback uses m_mutex and m_logs. These are declared after server and would
    // be destroyed before it, so the server has to go first, here.
    server.reset();
  }

  // The name is the same each time, so a later call replaces the file that "/tmp/big.jpg" serves.
  std::string bigFile(std::size_t size) {
    std::string bytes = tarvix::test::Pattern(size);
    tarvix::test::WriteFile(docroot + "/tmp/big.jpg", bytes);
    return bytes;
  }

  HttpServerOptions options;
  std::unique_ptr<HttpServer> server;
  int port = 0;

 private:
  std::mutex m_mutex;
  std::vector<std::string> m_logs;
  std::vector<std::thread> m_tricklers;
  std::atomic<bool> m_stopTrickling{false};
};

// The line and headers have a deadline of their own: a byte now and then does not renew it.
TEST_F(HttpLimitsTest, ARequestThatTricklesIsCutAtItsDeadline) {
  // With a byte every 50 ms about six arrive before the deadline. If each one renewed it, the
  // connection would last the 100 x 50 ms = 5 s of sending and fail the 3 s check below.
  options.requestTimeout = 300ms;
  start();
  // One thread writes to this connection while the test's own thread reads from it, so the moment
  // of the cut is seen without waiting for the sender.
  auto peer = connect();
  std::atomic<bool> cut{false};
  std::thread trickling([&] {
    for (int i = 0; i < 100 && !cut; ++i) {
      if (!peer.writeAll("G"))
        return;
      std::this_thread::sleep_for(50ms);
    }
  });
  const auto started = std::chrono::steady_clock::now();
  char byte;
  EXPECT_LE(peer.readSome({&byte, 1}, started + 10s), 0);  // no reply, the connection ends
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
  cut = true;
  trickling.join();
}

TEST_F(HttpLimitsTest, IdleAndTricklingPeersPastTheLimitCannotKeepABrowserOut) {
  options.connectionLimit = 4;
  start();
  // The vector holds the connections until the test ends, so the idle peers stay connected while
  // the browser asks.
  std::vector<tarvix::netio::TcpConnection> idle;
  for (int i = 0; i < 30; ++i)
    idle.push_back(connect());
  // With these, 40 peers compete for 4 places. The browser must still be answered within the 10 s
  // that Get reads, and the log gets one line for the whole crowd.
  trickle(10);
  const auto reply = Get(port, "/cmd?GETPAR");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.headers.at("content-type"), "application/json");
  EXPECT_EQ(logs(), std::vector<std::string>{
                        "The web port is full: 4 connections open at once; further ones wait"});
}

// Unticking the web switch, a new port and closing all stop the server: none of them waits
// for a peer that sends nothing, trickles, or reads nothing of a large file.
TEST_F(HttpLimitsTest, StoppingNeverWaitsForAPeer) {
  // At 64 MiB the file is far larger than socket buffers usually are, so the server is still busy
  // sending it to a peer that reads nothing.
  bigFile(64 << 20);
  start();
  WebServerSwitch webSwitch(*server);
  for (const std::string how : {"new port", "switch off"}) {
    SCOPED_TRACE(how);
    // The first round leaves the server running on its new port, so it is started again only if it
    // is found stopped.
    if (!server->isActive()) {
      ASSERT_EQ(webSwitch.apply(true, std::to_string(test::FreePort())), std::nullopt);
    }
    // connect() and trickle() use this member, and the round before may have moved the server.
    port = server->port();
    std::vector<tarvix::netio::TcpConnection> peers;
    for (int i = 0; i < 10; ++i)
      peers.push_back(connect());
    auto download = connect();
    ASSERT_TRUE(download.writeAll("GET /tmp/big.jpg HTTP/1.1\r\nHost: x\r\n\r\n"));
    trickle(5);
    // Gives the server time to take the peers in and to get stuck in the download before it is
    // stopped.
    std::this_thread::sleep_for(300ms);
    const auto started = std::chrono::steady_clock::now();
    if (how == "new port")
      EXPECT_EQ(webSwitch.apply(true, std::to_string(test::FreePort())), std::nullopt);
    else
      EXPECT_EQ(webSwitch.apply(false, {}), std::nullopt);
    // The limit covers the whole switch, for the new port also the fresh start on it.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
  }
}

TEST_F(HttpLimitsTest, WithoutAThreadTheBrowserHearsBusyAtOnce) {
  std::atomic<int> starts{0};
  // Stands in for the server's way of getting a thread: false means that none could be had, true
  // that the job was taken. The first connection is refused one and hears 503; the second runs
  // normally.
  options.startThread = [&](std::function<void()> job) {
    if (++starts == 1)
      return false;
    std::thread(std::move(job)).detach();
    return true;
  };
  start();
  EXPECT_EQ(Get(port, "/cmd?GETPAR").status, 503);
  EXPECT_EQ(Get(port, "/cmd?GETPAR").status, 200);
}

TEST_F(HttpLimitsTest, LargeBodiesAndHeadsAreRefusedWithoutBeingKept) {
  start();
  const std::string post = "POST /cmd?GETPAR HTTP/1.1\r\nHost: x\r\n";
  // Builds count header lines of size value bytes each. headers(70, 1000) gives 70550 bytes in few
  // lines, while headers(100, 1) is small but makes 101 lines together with Host, so size and
  // number are tried separately.
  const auto headers = [](int count, std::size_t size) {
    std::string block;
    for (int i = 0; i < count; ++i)
      block += "X-" + std::to_string(i) + ": " + std::string(size, 'h') + "\r\n";
    return block;
  };
  // A length of 65536 is accepted and 70000 refused. The GiB case sends only 262144 bytes, so the
  // refusal has to rest on the announced length. The chunked case sends one chunk of hex 10000,
  // that is 65536 bytes, and no closing chunk, so its end never comes.
  const struct {
    std::string what;
    std::string request;
    int status;
  } cases[] = {
      {"a GiB announced", post + "Content-Length: 1073741824\r\n\r\n" + std::string(256 << 10, 'b'),
       413},
      {"a body over 64 KiB", post + "Content-Length: 70000\r\n\r\n" + std::string(70000, 'b'), 413},
      {"a body of unknown length",
       post + "Transfer-Encoding: chunked\r\n\r\n10000\r\n" + std::string(65536, 'b'), 413},
      {"a body within the limit", post + "Content-Length: 65536\r\n\r\n" + std::string(65536, 'b'),
       200},
      {"70 KiB of headers", post + headers(70, 1000) + "\r\n", 431},
      {"101 header lines", post + headers(100, 1) + "\r\n", 431},
      {"two lengths", post + "Content-Length: 1\r\nContent-Length: 2\r\n\r\nab", 400},
      // A head within the limits may still hold a target longer than httplib takes.
      {"a 20 kB target", "GET /" + std::string(20000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n", 414},
  };
  // One server takes all the cases in turn, so a refused request must also leave it able to answer
  // the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(SendRaw(port, c.request).status, c.status);
  }
}

// A client that trusts the status must never save part of a picture as the whole.
TEST_F(HttpLimitsTest, RangeIsIgnoredAndTheWholeFileSent) {
  const std::string big = bigFile(300000);
  start();
  // These are a valid range, one beyond the 300000 bytes, the last five bytes and no range at all.
  // A server that honours the header could answer 206 or 416 to some of them.
  for (const std::string range : {"bytes=0-99", "bytes=999999-", "bytes=-5", "nonsense"}) {
    SCOPED_TRACE(range);
    const auto reply =
        SendRaw(port, "GET /tmp/big.jpg HTTP/1.1\r\nHost: x\r\nRange: " + range + "\r\n\r\n");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.headers.at("content-length"), std::to_string(big.size()));
    EXPECT_TRUE(reply.body == big);
  }
}

TEST_F(HttpLimitsTest, AListenerThatFailsIsLoggedOnceAndOpenedAgain) {
  start();
  // The server runs in this process, so its listening socket can be found among the process's own
  // descriptors and broken from outside the server.
  const int listening = test::ListeningSocketOn(port);
  ASSERT_GE(listening, 0);
  ::shutdown(listening, SHUT_RDWR);  // accept() now fails on it
  // Until the listener is open again a connection is refused and Get throws, which counts as not
  // yet. WaitUntil then tries again.
  EXPECT_TRUE(tarvix::test::WaitUntil([&] {
    try {
      return Get(port, "/cmd?GETPAR").status == 200;
    } catch (const std::runtime_error&) {
      return false;
    }
  }));
  // On Linux accept() fails with "Invalid argument" on a socket that no longer listens. One line
  // is expected, however many attempts the recovery took.
  EXPECT_EQ(logs(), std::vector<std::string>{"HTTP server stopped: accept: Invalid argument"});
}

TEST_F(HttpLimitsTest, AReaderThatStopsIsLetGoAndASlowOneGetsTheWholeFile) {
  options.sendStallTimeout = 300ms;
  bigFile(64 << 20);
  start();
  auto stalled = connect();
  ASSERT_TRUE(stalled.writeAll("GET /tmp/big.jpg HTTP/1.1\r\nHost: x\r\n\r\n"));
  // The client must not read during this pause, since every byte taken would let the server send
  // on. Two seconds are well past the 300 ms allowed without progress.
  std::this_thread::sleep_for(2s);
  EXPECT_FALSE(stalled.readAll(20s));  // reset, not a short body

  // Replaces the 64 MiB file after the stalled download is over. The same 300 ms limit holds for
  // this reader, which keeps taking bytes and so must get all 8 MiB.
  const std::string small = bigFile(8 << 20);
  auto slow = connect();
  ASSERT_TRUE(slow.writeAll("GET /tmp/big.jpg HTTP/1.1\r\nHost: x\r\n\r\n"));
  const std::string received = tarvix::test::ReadSlowly(slow);
  const std::size_t bodyAt = received.find("\r\n\r\n");
  ASSERT_NE(bodyAt, std::string::npos);
  EXPECT_TRUE(received.substr(bodyAt + 4) == small) << received.size();
}

class WebServerSwitchTest : public ::testing::Test {
 protected:
  // The switch works on this server, so the server is declared first and destroyed last.
  HttpServer server{[](const HttpRequest&) { return HttpReply{}; }};
  WebServerSwitch webSwitch{server};
};

TEST_F(WebServerSwitchTest, UnusablePortsFailWithTheMessage) {
  // A port another socket listens on.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(fd, 1), 0);
  // The bind asked for port 0, so the number the system chose has to be read back.
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  const std::string taken = std::to_string(ntohs(addr.sin_port));

  // Text that is no number, is out of range or has trailing letters fails with the same message as
  // a taken port. "0" is refused too, although HttpServer::start(0) would pick a port by itself.
  for (const std::string& text : {taken, std::string("abc"), std::string("70000"), std::string("0"),
                                  std::string("-1"), std::string(""), std::string("80a")}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(webSwitch.apply(true, text), "Address and port are already in use: " + text);
    EXPECT_FALSE(webSwitch.isActive());
  }
  ::close(fd);
}

TEST_F(WebServerSwitchTest, OnOffAndRebindToTheTypedPort) {
  const std::string first = std::to_string(test::FreePort());
  EXPECT_EQ(webSwitch.apply(true, first), std::nullopt);
  EXPECT_TRUE(webSwitch.isActive());
  EXPECT_EQ(Get(std::stoi(first), "/").status, 200);
  EXPECT_EQ(webSwitch.apply(false, first), std::nullopt);
  EXPECT_FALSE(webSwitch.isActive());

  const std::string second = std::to_string(test::FreePort());
  // The server has to listen on exactly the typed port, and the check below makes sure that
  // nothing answers on the first one any more.
  EXPECT_EQ(webSwitch.apply(true, second), std::nullopt);
  EXPECT_EQ(server.port(), std::stoi(second));
  EXPECT_THROW(Get(std::stoi(first), "/"), std::runtime_error);
}

TEST(WebSettings, WebClientAndWebPortInTheRegistry) {
  tarvix::test::IsolatedConfig config;
  registry::Registry registry(registry::RootKey::HKEY_LOCAL_MACHINE);
  ServerSettings settings(registry);
  EXPECT_EQ(ReadWebPort(settings), std::nullopt);  // no key: the box keeps "80"
  EXPECT_FALSE(ReadWebClient(settings));

  SaveWebClient(settings, true);
  EXPECT_TRUE(ReadWebClient(settings));
  // Saving the other setting created the key, so the answer changes from no value to an empty
  // text.
  EXPECT_EQ(ReadWebPort(settings), "");  // the key exists without the value
  SaveWebClient(settings, false);
  EXPECT_FALSE(ReadWebClient(settings));

  EXPECT_EQ(SaveWebPort(settings, "8080"), std::nullopt);
  EXPECT_EQ(ReadWebPort(settings), "8080");
  EXPECT_EQ(SaveWebPort(settings, ""), std::nullopt);  // nothing happens
  // Text that is no whole number is refused with a message and leaves the stored "8080" as it was.
  EXPECT_EQ(SaveWebPort(settings, "80x"), "'80x' is not a valid integer value");
  EXPECT_EQ(ReadWebPort(settings), "8080");

  // Reads the values past the settings functions to pin their stored form: the switch is kept as
  // the text "0", and the port is text as well.
  ASSERT_TRUE(registry.openKey(kSettingsKey, false));
  EXPECT_EQ(registry.readString("WebClient"), "0");
  EXPECT_EQ(registry.readString("WebPort"), "8080");
}

}  // namespace
}  // namespace tarvix::server::http
