/*
 * Runs the server's network thread against real loopback sockets and checks the exact replies, log
 * lines, timer hand-offs and changes of scan state. The test and the network thread share one
 * locked ScanState, through which a test plays the part of the scanner. Logs and timer events come
 * back through the main thread's queue into RecordingWork, so a test has to pump that queue before
 * it looks at them. Settings go into config first, and then the thread is started.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <QCoreApplication>
#include <QObject>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/Socket.h"
#include "server/net/CommandDispatch.h"
#include "server/net/NetThread.h"
#include "tests/support/NetTestSupport.h"
#include "tests/support/RecordingWork.h"
#include "tests/support/TestSupport.h"

namespace tarvix::server {
namespace {

using namespace std::chrono_literals;
using test::RecordingWork;
using test::WaitUntil;

const std::string Loopback = "127.0.0.1";
// The clock stands still, so a started scan gets the id 45000.5, written with the configured
// decimal separator. Replies can therefore be compared as whole strings.
constexpr double FixedNow = 45000.5;

// Fixture with a running server state, a recorder for the hand-offs and a thread that each test
// starts for itself. Members are built in the order of declaration: m_context and work must come
// before m_handoff, which is built from them, and replies must be bound before the constructor
// body reads its port.
class NetThreadTest : public ::testing::Test {
 protected:
  NetThreadTest() : m_handoff(&m_context, work) {
    state.locked([](ScanState& s) {
      s.serverRunning = true;
      s.description = "Office";
      s.sourceIndex = 0;
      s.sourceProductName = "Flatbed";
      s.pageWidth = 8.5;
      s.pageHeight = 11.69;
      s.resolutionList = {"75", "150", "300"};
    });
    config.bindAddress = Loopback;
    // Port 0 lets the system choose a free port, so tests ask thread->tcpPort() and
    // thread->udpPort() for the real numbers.
    config.commandPort = 0;
    config.discoveryPort = 0;
    config.discoveryReplyPort = replies.port();
    config.decimalSeparator = '.';
    config.clock = [] { return FixedNow; };
  }
  // The thread ends here, before any member is destroyed. dir is declared last and would otherwise
  // go first, deleting the image folder under a thread that is still running.
  ~NetThreadTest() override { thread.reset(); }

  void startNet() {
    thread = std::make_unique<net>(config, state, m_handoff);
    // The ports read 0 until the listeners are open, so nonzero values for both mean that a client
    // can connect.
    ASSERT_TRUE(WaitUntil([&] { return thread->tcpPort() != 0 && thread->udpPort() != 0; }));
  }

  // One request on a connection of its own; what came back before the server closed
  // (nothing when the server reset the connection).
  std::string exchange(const std::string& bytes) {
    auto connection = tarvix::netio::connectTcp(Loopback, thread->tcpPort(), 5s);
    EXPECT_TRUE(connection.writeAll(bytes));
    return connection.readAll(20s).value_or("");
  }
  std::string command(const std::string& line) { return exchange(line + "\r\n"); }

  // Waits until n log lines have arrived.
  void waitForLogs(std::size_t n) {
    ASSERT_TRUE(WaitUntil([&] { return work.logs.size() >= n; })) << work.logs.size();
  }
  // Pumps the queue for a moment, for tests that show that nothing arrives.
  void settle() {
    // The condition never holds, so this pumps for the full 200 ms.
    WaitUntil([] { return false; }, 200ms);
  }

  void markReady(const std::string& path) {
    // The path and the flag change under one lock, so the network thread cannot see a ready image
    // with the old path.
    state.locked([&](ScanState& s) {
      s.imagePath = path;
      s.imageReady = true;
    });
  }

  // A stored image of that size made ready; returns its bytes.
  std::string readyImage(std::size_t size) {
    std::string image = test::Pattern(size);
    const std::string path = dir.filePath("scan.jpg").toStdString();
    test::WriteFile(path, image);
    markReady(path);
    return image;
  }

  QObject m_context;
  RecordingWork work;
  MainThreadHandoff m_handoff;
  GuardedScanState state;
  tarvix::netio::UdpSocket replies{Loopback, 0};
  NetConfig config;
  std::unique_ptr<net> thread;
  QTemporaryDir dir;
};

TEST_F(NetThreadTest, GetParInBothNumberForms) {
  for (const char separator : {'.', ','}) {
    config.decimalSeparator = separator;
    work.clear();
    startNet();
    const std::string width = separator == '.' ? "8.5" : "8,5";
    const std::string height = separator == '.' ? "11.69" : "11,69";
    EXPECT_EQ(command("GETPAR"),
              "OK;Office (Flatbed);" + width + ";" + height + ";75#150#300#\r\n");
    // Lower case and LF alone are served the same way.
    EXPECT_EQ(exchange("getpar\n"), command("GETPAR"));
    // Three commands were sent in this round, one with CRLF, one with LF alone and one more to
    // compare with, and each leaves one log line.
    waitForLogs(3);
    EXPECT_EQ(work.logs[0], "Getting scanner parameters127.0.0.1");
    // The thread has to end before the next round changes the separator in config and starts a new
    // one.
    thread.reset();
  }
}

TEST_F(NetThreadTest, EmptyResolutionListLeavesTheListEmpty) {
  state.locked([](ScanState& s) { s.resolutionList.clear(); });
  // No thread is needed here. With no resolutions the text still ends in the semicolon after the
  // height, and no # follows it.
  EXPECT_EQ(BuildParamsText(state.snapshot(), '.'), "Office (Flatbed);8.5;11.69;");
}

// Accepted -> Ready -> Delivered -> Idle over TCP, with every reply, log and hand-off.
TEST_F(NetThreadTest, ScanRoundTrip) {
  startNet();
  EXPECT_EQ(command("startscan;300;0|0|8.5|11;sz"), "OK;45000.5\r\n");
  ScanState s = state.snapshot();
  EXPECT_TRUE(s.scanBusy);
  EXPECT_EQ(s.scanResolution, 300);
  EXPECT_EQ(s.scanArea, "0|0|8.5|11");
  // The mode was sent as "sz" and is stored in upper case, like the command word, which is also
  // accepted in lower case.
  EXPECT_EQ(s.scanMode, "SZ");

  EXPECT_EQ(command("GETIMAGE;45000.5"), "WAIT\r\n");
  EXPECT_EQ(command("STARTSCAN;300;0|0|1|1;ff"), "BUSY\r\n");
  EXPECT_EQ(state.snapshot().scanMode, "SZ");  // the running scan is untouched

  const std::string image = "\xff\xd8 jpeg bytes \r\n\0 and more\xff\xd9";
  const std::string path = dir.filePath("scan.jpg").toStdString();
  test::WriteFile(path, image);
  markReady(path);
  // The start, the WAIT and the BUSY have logged one line each. They are drained first, so that
  // Timer2 off can be the newest event below.
  waitForLogs(3);
  EXPECT_EQ(command("GETIMAGE;45000.5"), "TRANS\r\n");
  // Timer2 off was queued before TRANS was written: it is waiting already.
  QCoreApplication::processEvents();
  EXPECT_EQ(work.events.back(), "Timer2 off");

  EXPECT_EQ(command("STARTTRANS"), image);
  // The server was free before it closed the connection.
  EXPECT_FALSE(state.snapshot().scanBusy);
  // Five of the seven events are log lines, and the completion line is the last event of all. Once
  // it has arrived the whole sequence can be compared.
  waitForLogs(5);
  const std::vector<std::string> expected = {
      "log Scan started...127.0.0.1",
      "Timer1 on",
      "log Wait...scanning is not complete...127.0.0.1",
      "log Scan does not start...server is busy...127.0.0.1",
      "Timer2 off",
      "log Begin an image transfer...127.0.0.1",
      "log Image transfer is complete...127.0.0.1",
  };
  EXPECT_EQ(work.events, expected);

  // Idle again, with the last scan still answered.
  EXPECT_EQ(command("GETIMAGE;45000.5"), "TRANS\r\n");
  EXPECT_EQ(command("STARTTRANS"), image);
  // A resolution that is not a number does not refuse the scan: "x" becomes 100, and the empty
  // area and mode are accepted too.
  EXPECT_EQ(command("STARTSCAN;x;;"), "OK;45000.5\r\n");
  EXPECT_EQ(state.snapshot().scanResolution, 100);
}

TEST_F(NetThreadTest, FailedScanReportsErrsAndFreesTheServer) {
  startNet();
  ASSERT_EQ(command("STARTSCAN;300;0|0|1|1;sz"), "OK;45000.5\r\n");
  state.locked([](ScanState& s) { s.scanError = true; });
  EXPECT_EQ(command("GETIMAGE;45000.5"), "ERRS\r\n");
  EXPECT_FALSE(state.snapshot().scanBusy);
  // The first ERRS freed the server but did not clear the error, so asking again gives the same
  // answer. The log then holds the start and two error lines, which makes three.
  EXPECT_EQ(command("GETIMAGE;45000.5"), "ERRS\r\n");
  waitForLogs(3);
  EXPECT_EQ(work.logs[1], "Error...scanning is not complete...127.0.0.1");
}

TEST_F(NetThreadTest, ImageStillSentAfterTheDrop) {
  startNet();
  ASSERT_EQ(command("STARTSCAN;300;0|0|1|1;sz"), "OK;45000.5\r\n");
  // The image drop timer fired: free again, the image stays ready.
  test::WriteFile(dir.filePath("tmp.jpg").toStdString(), "picture");
  config.workingFolder = dir.path().toStdString();
  state.locked([](ScanState& s) {
    s.imagePath = "tmp.jpg";  // relative: taken from the working folder
    s.imageReady = true;
    s.scanBusy = false;
  });
  // The working folder was changed in config, so a new thread is started with it. The id 45000.5
  // is still honoured, which shows that it outlives the thread that gave it out.
  thread.reset();
  startNet();
  EXPECT_EQ(command("GETIMAGE;45000.5"), "TRANS\r\n");
  EXPECT_EQ(command("STARTTRANS"), "picture");
}

TEST_F(NetThreadTest, ForeignIdsAndTheFirstId) {
  startNet();
  // Before any scan the id is 0.
  EXPECT_EQ(command("GETIMAGE;0"), "WAIT\r\n");
  EXPECT_EQ(command("GETIMAGE;1"), "ERR\r\n");
  EXPECT_EQ(command("GETIMAGE"), "ERR\r\n");
  waitForLogs(3);
  // The number at the end of the log line is the id the server holds, here 0, not the 1 that the
  // client sent.
  EXPECT_EQ(work.logs[1], "Scan ID is not valid...127.0.0.1 0");
  ASSERT_EQ(command("STARTSCAN;300;0|0|1|1;sz"), "OK;45000.5\r\n");
  EXPECT_EQ(command("GETIMAGE;45000.50"), "ERR\r\n");  // compared as text
  waitForLogs(5);
  EXPECT_EQ(work.logs[4], "Scan ID is not valid...127.0.0.1 45000.5");
}

TEST_F(NetThreadTest, CommaSeparatorOnTheWholeRoad) {
  config.decimalSeparator = ',';
  startNet();
  // The separator applies to the id as well: 45000.5 goes out as 45000,5, and only that spelling
  // is recognised afterwards.
  EXPECT_EQ(command("STARTSCAN;300;0|0|8,5|11;sz"), "OK;45000,5\r\n");
  EXPECT_EQ(command("GETIMAGE;45000.5"), "ERR\r\n");
  EXPECT_EQ(command("GETIMAGE;45000,5"), "WAIT\r\n");
}

TEST_F(NetThreadTest, StartTransWithoutAFile) {
  startNet();
  // Before any scan ImagePath is empty.
  EXPECT_EQ(command("STARTTRANS"), "");
  // Busy with a file that has gone: nothing sent, still busy.
  state.locked([&](ScanState& s) {
    s.scanBusy = true;
    s.imagePath = dir.filePath("gone.jpg").toStdString();
  });
  EXPECT_EQ(command("starttrans"), "");
  EXPECT_TRUE(state.snapshot().scanBusy);
  waitForLogs(2);
  settle();
  // Both attempts log the beginning of a transfer and neither logs its completion. The pause
  // before this gives a wrong completion line time to show up.
  EXPECT_EQ(work.logs, std::vector<std::string>(2, "Begin an image transfer...127.0.0.1"));
}

TEST_F(NetThreadTest, BadParams) {
  startNet();
  const struct {
    std::string line;
    std::string logged;
  } cases[] = {
      {"", "Bad params: \"\" from: 127.0.0.1"},
      {"hello;x", "Bad params: \"HELLO;X\" from: 127.0.0.1"},
      {"GETPARS", "Bad params: \"GETPARS\" from: 127.0.0.1"},
      {" GETPAR", "Bad params: \" GETPAR\" from: 127.0.0.1"},
      // A peer's control bytes are shown escaped, so they cannot start a forged line.
      {std::string("x\r01.01.24 12:00:00 Server stopped") + std::string("\0\x1b\x7f\t", 4),
       "Bad params: \"X\\r01.01.24 12:00:00 SERVER STOPPED\\x00\\x1b\\x7f\\t\" from: 127.0.0.1"},
      // And at most 200 bytes of it.
      {std::string(5000, 'q'), "Bad params: \"" + std::string(200, 'Q') + "...\" from: 127.0.0.1"},
  };
  for (const auto& c : cases) {
    // Clearing the record for each case lets the comparison below demand exactly one log line,
    // with no timer event hidden by an earlier case.
    work.clear();
    EXPECT_EQ(command(c.line), "ERR;Bad params\r\n") << c.line;
    waitForLogs(1);
    EXPECT_EQ(work.logs, std::vector<std::string>{c.logged});
  }
}

TEST_F(NetThreadTest, NothingIsCarriedOutOrAnsweredWhileStopped) {
  state.locked([](ScanState& s) { s.serverRunning = false; });
  const CommandContext context{'.', [] { return FixedNow; }};
  // The dispatcher is called directly, so the refusal does not depend on the listeners being
  // closed. Even the unknown "x" gets an empty answer instead of ERR;Bad params.
  for (const char* line : {"GETPAR", "STARTSCAN;300;0|0|1|1;sz", "GETIMAGE;0", "STARTTRANS", "x"})
    EXPECT_TRUE(DispatchCommand(line, "127.0.0.1", state, context).empty()) << line;
  EXPECT_FALSE(state.snapshot().scanBusy);
}

// A connection opened before Stop must not start a scan on the stopped server.
TEST_F(NetThreadTest, StopCutsTheConnectionsWhoseCommandHasNotRun) {
  startNet();
  auto early = tarvix::netio::connectTcp(Loopback, thread->tcpPort(), 5s);
  settle();  // accepted and waiting for its line
  state.locked([](ScanState& s) { s.serverRunning = false; });
  ASSERT_TRUE(WaitUntil([&] { return thread->tcpPort() == 0; }, 2s));
  // The result of the write is ignored, because the server may have closed the connection already.
  early.writeAll("STARTSCAN;300;0|0|1|1;sz\r\n");
  EXPECT_EQ(early.readAll(10s).value_or(""), "");
  EXPECT_FALSE(state.snapshot().scanBusy);
  settle();
  EXPECT_TRUE(work.events.empty());
}

TEST_F(NetThreadTest, AnImageStreamUnderWayFinishesAfterStop) {
  const std::string image = readyImage(16 << 20);
  startNet();
  auto client = tarvix::netio::connectTcp(Loopback, thread->tcpPort(), 5s);
  ASSERT_TRUE(client.writeLine("STARTTRANS"));
  char first;
  // One byte received proves that the stream has begun before the server is stopped. It is put
  // back in front of the rest for the comparison.
  ASSERT_EQ(client.readSome({&first, 1}, std::chrono::steady_clock::now() + 10s), 1);
  state.locked([](ScanState& s) { s.serverRunning = false; });
  ASSERT_TRUE(WaitUntil([&] { return thread->tcpPort() == 0; }, 2s));
  const auto rest = client.readAll(20s);
  ASSERT_TRUE(rest);
  // Comparing inside EXPECT_TRUE keeps a failure from printing 16 MiB of picture; only the size of
  // the rest is shown.
  EXPECT_TRUE(first + *rest == image) << rest->size();
}

// A reader that stops during STARTTRANS is let go after the stall time, and the cut is a
// reset: the client must not take part of a picture for all of it.
TEST_F(NetThreadTest, AReaderThatStopsReadingIsLetGo) {
  config.sendStallTimeout = 300ms;
  readyImage(64 << 20);
  state.locked([](ScanState& s) { s.scanBusy = true; });
  startNet();
  auto stalled = tarvix::netio::connectTcp(Loopback, thread->tcpPort(), 5s);
  ASSERT_TRUE(stalled.writeLine("STARTTRANS"));
  waitForLogs(1);
  WaitUntil([] { return false; }, 2s);  // the stall time and then some, reading nothing
  // readAll gives no value when the connection was reset, whereas an orderly close would give the
  // bytes received so far. The picture was not delivered, so the scan stays busy and no completion
  // is logged.
  EXPECT_FALSE(stalled.readAll(20s));
  EXPECT_TRUE(state.snapshot().scanBusy);
  EXPECT_EQ(work.logs, std::vector<std::string>{"Begin an image transfer...127.0.0.1"});
}

TEST_F(NetThreadTest, ASlowReaderGetsItsWholePicture) {
  config.sendStallTimeout = 300ms;
  const std::string image = readyImage(8 << 20);
  startNet();
  auto slow = tarvix::netio::connectTcp(Loopback, thread->tcpPort(), 5s);
  ASSERT_TRUE(slow.writeLine("STARTTRANS"));
  // The stall limit is the same 300 ms as in the test before, but this reader keeps taking bytes
  // and must not be cut off.
  EXPECT_TRUE(test::ReadSlowly(slow) == image);
  waitForLogs(2);
  EXPECT_EQ(work.logs[1], "Image transfer is complete...127.0.0.1");
}

// Idle peers beyond the limit neither pin a core nor keep a client out.
TEST_F(NetThreadTest, IdlePeersPastTheLimitWaitAndAClientIsServed) {
  config.connectionLimit = 4;
  startNet();
  std::vector<tarvix::netio::TcpConnection> idle;
  for (int i = 0; i < 40; ++i)
    idle.push_back(tarvix::netio::connectTcp(Loopback, thread->tcpPort(), 5s));
  // Four of the 40 idle peers fill the limit and 36 queue behind them, with this client last in
  // line. The log must mention the full port once, not once for each waiting peer.
  EXPECT_EQ(command("GETPAR").rfind("OK;", 0), 0u);
  waitForLogs(2);
  const std::vector<std::string> expected = {
      "The command port is full: 4 connections open at once; further ones wait",
      "Getting scanner parameters127.0.0.1"};
  EXPECT_EQ(work.logs, expected);
}

TEST_F(NetThreadTest, ADescriptorShortageDoesNotSpin) {
  startNet();
  // The client's socket is created before the shortage begins, since a new descriptor could not be
  // had during it. Connecting works without an accept, because the kernel completes the handshake
  // for the listening socket.
  tarvix::netio::TcpConnection client(
      tarvix::netio::FileDescriptor(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)));
  {
    test::DescriptorShortage shortage;
    ASSERT_TRUE(test::ConnectLoopback(client.nativeHandle(), thread->tcpPort()));
    ASSERT_TRUE(client.writeLine("GETPAR"));
    const auto cpuBefore = test::ProcessCpuTime();
    std::this_thread::sleep_for(1s);
    // A loop that retried accept without a pause would use close to a full second of processor
    // time during this sleep.
    EXPECT_LT(test::ProcessCpuTime() - cpuBefore, 300ms);
  }
  // The shortage ended with the block above, and the connection left waiting is now accepted and
  // answered.
  EXPECT_EQ(client.readAll(10s).value_or("").rfind("OK;", 0), 0u);
  waitForLogs(2);
  const auto logs = work.logs;
  ASSERT_EQ(logs.size(), 2u);
  EXPECT_EQ(logs[0].rfind("The command port is out of descriptors (accept: ", 0), 0u) << logs[0];
}

TEST_F(NetThreadTest, DiscoveryWaitingWhenTheServerStopsIsNotAnswered) {
  startNet();
  state.locked([](ScanState& s) { s.serverRunning = false; });
  // Calling the handler directly stands for a datagram that was already received when the server
  // stopped; sending one could miss that moment.
  thread->UDPServerRead(protocol::BuildDiscoveryRequest(), Loopback);
  settle();
  EXPECT_FALSE(replies.receiveFrom(0ms));
  EXPECT_TRUE(work.events.empty());
}

TEST_F(NetThreadTest, LineLimit) {
  startNet();
  // "GETPAR;" is 7 bytes, so the padding brings the line to exactly the limit. The LF is not
  // counted but a CR is, which is why the same text with CRLF is one byte too long.
  const std::string padded = "GETPAR;" + std::string(protocol::MaxLineBytes - 7, 'x');
  ASSERT_EQ(padded.size(), protocol::MaxLineBytes);
  EXPECT_EQ(exchange(padded + "\n").rfind("OK;", 0), 0u);
  // Refused without a reply and without a log line.
  EXPECT_EQ(exchange(padded + "\r\n"), "");
  EXPECT_EQ(exchange(padded + "x\n"), "");
  EXPECT_EQ(exchange(std::string(100000, 'y')), "");
  // And a connection closed before its LF.
  {
    auto connection = tarvix::netio::connectTcp(Loopback, thread->tcpPort(), 5s);
    connection.writeAll("GETPAR");
  }
  EXPECT_EQ(command("GETPAR").rfind("OK;", 0), 0u);
  waitForLogs(2);
  settle();
  EXPECT_EQ(work.logs.size(), 2u);
}

TEST_F(NetThreadTest, IdlePeerLosesItsConnection) {
  config.requestTimeout = 200ms;
  startNet();
  auto idle = tarvix::netio::connectTcp(Loopback, thread->tcpPort(), 5s);
  // An orderly close gives an empty string here; a reset would give no value and fail the
  // comparison.
  EXPECT_EQ(idle.readAll(10s), "");  // closed by the server, no reply
  settle();
  EXPECT_TRUE(work.events.empty());
}

TEST_F(NetThreadTest, SimultaneousStartScanGivesOneOk) {
  startNet();
  for (const int clients : {2, 100}) {
    // No scan is ever finished in this test, so the busy flag of the round before has to be
    // cleared by hand.
    state.locked([](ScanState& s) { s.scanBusy = false; });
    work.clear();
    // This hides the fixture's UDP socket of the same name. It has its full size from the start
    // and each client writes only its own element, so no lock is needed.
    std::vector<std::string> replies(clients);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i)
      threads.emplace_back([&, i] {
        auto connection = tarvix::netio::connectTcp(Loopback, thread->tcpPort(), 10s);
        ++ready;
        // Each client waits until all are connected, so that the commands go out as close together
        // as possible. With 100 clients there must be one OK and 99 BUSY.
        while (ready.load() < clients)
          std::this_thread::yield();
        connection.writeAll("STARTSCAN;300;0|0|1|1;sz\r\n");
        replies[i] = connection.readAll(30s).value_or("");
      });
    for (auto& t : threads)
      t.join();
    EXPECT_EQ(std::count(replies.begin(), replies.end(), "OK;45000.5\r\n"), 1) << clients;
    EXPECT_EQ(std::count(replies.begin(), replies.end(), "BUSY\r\n"), clients - 1) << clients;
    waitForLogs(clients);
    const auto logs = work.logs;
    EXPECT_EQ(std::count(logs.begin(), logs.end(), "Scan started...127.0.0.1"), 1);
    EXPECT_EQ(std::count(work.events.begin(), work.events.end(), "Timer1 on"), 1);
  }
}

TEST_F(NetThreadTest, DiscoveryAnsweredToTheReplyPort) {
  startNet();
  tarvix::netio::UdpSocket client(Loopback, 0);  // a port other than the reply port
  const std::string request = protocol::BuildDiscoveryRequest();
  // The length 4 is given for the leading bytes, and the name follows with two spaces before the
  // bracket, where GETPAR has one.
  const std::string expected = std::string("\x99\x10\x70\x60", 4) + "Office  (Flatbed)";

  for (const std::string& datagram : {request, request + "extra"}) {
    ASSERT_TRUE(client.sendTo(datagram, Loopback, thread->udpPort()));
    std::optional<tarvix::netio::Datagram> reply;
    ASSERT_TRUE(WaitUntil([&] { return (reply = replies.receiveFrom(0ms)).has_value(); }));
    EXPECT_EQ(reply->bytes, expected);
  }
  EXPECT_FALSE(client.receiveFrom(0ms));  // nothing went back to the sending port
  waitForLogs(2);
  EXPECT_EQ(work.logs, std::vector<std::string>(2, "Search from :127.0.0.1"));

  // Short and foreign datagrams are ignored.
  for (const std::string& datagram :
       {request.substr(0, 3), std::string("\x99\x10\x70\x60", 4), std::string("hello")})
    ASSERT_TRUE(client.sendTo(datagram, Loopback, thread->udpPort()));
  settle();
  EXPECT_FALSE(replies.receiveFrom(0ms));
  EXPECT_EQ(work.logs.size(), 2u);
}

// While the main thread is busy, a flood of requests queues a bounded number of answers
// and drops the rest; once it has caught up, the next request is answered again.
TEST_F(NetThreadTest, AFloodOfRequestsWhileTheMainThreadIsBusyQueuesFewAnswers) {
  startNet();
  tarvix::netio::UdpSocket client(Loopback, 0);
  const std::string request = protocol::BuildDiscoveryRequest();
  for (int i = 0; i < 300; ++i) {
    ASSERT_TRUE(client.sendTo(request, Loopback, thread->udpPort()));
    if (i % 50 == 49)
      std::this_thread::sleep_for(20ms);  // the socket drains; no answer runs meanwhile
  }
  // Sleeping does not pump the queue, so the answers pile up until settle() runs them. At most 64
  // of the 300 requests may have been kept.
  std::this_thread::sleep_for(300ms);
  settle();
  EXPECT_GE(work.logs.size(), 1u);
  EXPECT_LE(work.logs.size(), 64u);

  const std::size_t answered = work.logs.size();
  ASSERT_TRUE(client.sendTo(request, Loopback, thread->udpPort()));
  // One more answer shows that running the queued ones made room again; a count that was not given
  // back would leave this request dropped.
  waitForLogs(answered + 1);
}

TEST_F(NetThreadTest, LongDescriptionIsCutInTheReply) {
  state.locked([](ScanState& s) { s.description = std::string(2000, 'd'); });
  startNet();
  tarvix::netio::UdpSocket client(Loopback, 0);
  ASSERT_TRUE(client.sendTo(protocol::BuildDiscoveryRequest(), Loopback, thread->udpPort()));
  std::optional<tarvix::netio::Datagram> reply;
  ASSERT_TRUE(WaitUntil([&] { return (reply = replies.receiveFrom(0ms)).has_value(); }));
  EXPECT_EQ(reply->bytes.size(), protocol::MaxDiscoveryReplyBytes);
}

TEST_F(NetThreadTest, ListenersFollowServerRunning) {
  state.locked([](ScanState& s) { s.serverRunning = false; });
  // Started without startNet(), which would wait for ports that do not open while the server is
  // stopped.
  thread = std::make_unique<net>(config, state, m_handoff);
  settle();
  EXPECT_EQ(thread->tcpPort(), 0);
  EXPECT_EQ(thread->udpPort(), 0);

  state.locked([](ScanState& s) { s.serverRunning = true; });
  ASSERT_TRUE(WaitUntil([&] { return thread->tcpPort() != 0 && thread->udpPort() != 0; }, 2s));
  // The numbers are kept because the getters return 0 after the stop, and the checks below need
  // the old ports to show that nothing listens there.
  const std::uint16_t tcpPort = thread->tcpPort();
  const std::uint16_t udpPort = thread->udpPort();
  EXPECT_EQ(command("GETPAR").rfind("OK;", 0), 0u);

  state.locked([](ScanState& s) { s.serverRunning = false; });
  ASSERT_TRUE(WaitUntil([&] { return thread->tcpPort() == 0 && thread->udpPort() == 0; }, 2s));
  EXPECT_THROW(tarvix::netio::connectTcp(Loopback, tcpPort, 2s), tarvix::netio::NetError);
  tarvix::netio::UdpSocket client(Loopback, 0);
  client.sendTo(protocol::BuildDiscoveryRequest(), Loopback, udpPort);
  settle();
  EXPECT_FALSE(replies.receiveFrom(0ms));

  state.locked([](ScanState& s) { s.serverRunning = true; });
  ASSERT_TRUE(WaitUntil([&] { return thread->tcpPort() != 0; }, 2s));
  EXPECT_EQ(command("GETPAR").rfind("OK;", 0), 0u);
}

TEST_F(NetThreadTest, TakenPortsRetriedAndLoggedOnce) {
  // Held in optionals so that the ports can be released in the middle of the test by reset().
  std::optional<tarvix::netio::TcpListener> tcpSquatter(std::in_place, Loopback, 0);
  std::optional<tarvix::netio::UdpSocket> udpSquatter(std::in_place, Loopback, 0);
  config.commandPort = tcpSquatter->port();
  config.discoveryPort = udpSquatter->port();
  thread = std::make_unique<net>(config, state, m_handoff);

  const std::string tcpLog = "Cannot open TCP port " + std::to_string(config.commandPort) + ":";
  const std::string udpLog = "Cannot open UDP port " + std::to_string(config.discoveryPort) + ":";
  // Only the beginning of a line is matched; the text after the colon is left open.
  const auto count = [&](const std::string& prefix) {
    const auto logs = work.logs;
    return std::count_if(logs.begin(), logs.end(),
                         [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
  };
  waitForLogs(2);
  // Several retries later, still one line each.
  WaitUntil([] { return false; }, 2500ms);
  EXPECT_EQ(count(tcpLog), 1);
  EXPECT_EQ(count(udpLog), 1);
  EXPECT_EQ(work.logs.size(), 2u);

  tcpSquatter.reset();
  udpSquatter.reset();
  ASSERT_TRUE(WaitUntil([&] { return thread->tcpPort() != 0 && thread->udpPort() != 0; }, 5s));
  // The retry must open the configured port itself, not another free one.
  EXPECT_EQ(thread->tcpPort(), config.commandPort);
  EXPECT_EQ(command("GETPAR").rfind("OK;", 0), 0u);
}

TEST_F(NetThreadTest, EndsPromptlyWithConnectionsOpen) {
  // One peer that never sends its line, one that never reads a large image.
  const std::string path = dir.filePath("big.jpg").toStdString();
  test::WriteFile(path, std::string(64 << 20, 'i'));
  markReady(path);
  startNet();
  auto idle = tarvix::netio::connectTcp(Loopback, thread->tcpPort(), 5s);
  auto stalled = tarvix::netio::connectTcp(Loopback, thread->tcpPort(), 5s);
  stalled.writeAll("STARTTRANS\r\n");
  // Waiting for this line makes sure that the thread is ended during a transfer and not before it.
  waitForLogs(1);  // the transfer has begun

  const auto started = std::chrono::steady_clock::now();
  thread.reset();
  // Neither the silent peer nor the one that does not read may hold up the end of the thread,
  // although 64 MiB are still being sent.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
  EXPECT_TRUE(state.snapshot().serverRunning);  // the state is the window's, not ours
}

}  // namespace
}  // namespace tarvix::server
