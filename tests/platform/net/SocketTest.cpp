/*
 * Runs the TCP and UDP sockets over real loopback connections. Most TCP tests take a connected
 * pair from TcpPair, act on one end and check what the other end sees, above all whether a
 * time-out, an orderly end and a broken connection stay apart. Where a call is meant to block, it
 * runs on a second thread while the test acts on the connection or waits with a bound. The tests
 * that need a network without routes or a silent name server run in a namespace of their own and
 * are skipped where none can be had.
 */
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>

#include <QTemporaryDir>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/Socket.h"
#include "tests/support/NetNamespace.h"
#include "tests/support/NetTestSupport.h"
#include "tests/support/TestSupport.h"

namespace tarvix::netio {
namespace {

using namespace std::chrono_literals;

const std::string Loopback = "127.0.0.1";
// The command protocol's line limit; the sockets take any.
constexpr std::size_t kLimit = 16384;

// A connected pair over loopback: client() talks to server().
class TcpPair : public ::testing::Test {
 protected:
  // One thread can make both ends: the kernel completes the handshake from the listen queue, so
  // connectTcp() returns before accept() is called. A failed ASSERT here keeps the test body from
  // running.
  void SetUp() override {
    m_listener.emplace(Loopback, 0);
    m_client.emplace(connectTcp(Loopback, m_listener->port(), 5s));
    auto accepted = m_listener->accept(5s);
    ASSERT_TRUE(accepted);
    m_server.emplace(std::move(*accepted));
  }
  TcpConnection& client() { return *m_client; }
  TcpConnection& server() { return *m_server; }

  // A file far larger than what the sockets between the two ends can hold.
  std::string bigFile() {
    const std::string path = m_dir.filePath("big").toStdString();
    test::WriteFile(path, std::string(64 << 20, 'b'));
    return path;
  }

  QTemporaryDir m_dir;
  // Empty until SetUp() fills them. client() and server() dereference without a check, so they may
  // be used only after it has succeeded.
  std::optional<TcpListener> m_listener;
  std::optional<TcpConnection> m_client;
  std::optional<TcpConnection> m_server;
};

TEST(TcpListener, FreePortAcceptTimeoutAndRefusal) {
  TcpListener listener(Loopback, 0);
  ASSERT_NE(listener.port(), 0);
  EXPECT_FALSE(listener.accept(20ms));

  // The same port cannot be listened on twice, SO_REUSEADDR notwithstanding.
  EXPECT_THROW(TcpListener(Loopback, listener.port()), NetError);
  EXPECT_THROW(TcpListener("not-an-address", 0), NetError);

  // Read before the move: the listener goes into a block whose end closes it, which leaves a port
  // that nobody listens on.
  const std::uint16_t port = listener.port();
  { TcpListener gone = std::move(listener); }
  try {
    connectTcp(Loopback, port, 2s);
    FAIL() << "connected to a closed port";
  } catch (const NetError& e) {
    EXPECT_EQ(e.error(), ECONNREFUSED);
    EXPECT_NE(std::string(e.what()).find("refused"), std::string::npos) << e.what();
  }
}

TEST(TcpListener, ADescriptorShortageIsReportedAndTheConnectionWaits) {
  TcpListener listener(Loopback, 0);
  // The client has to connect before the shortage begins, as its own socket takes a descriptor.
  // The connection then sits in the listen queue, where an accept that fails with EMFILE leaves it
  // for the next one.
  auto client = connectTcp(Loopback, listener.port(), 5s);
  int shortage = 0;
  {
    test::DescriptorShortage noDescriptors;
    EXPECT_FALSE(listener.accept(1s, &shortage));
  }
  EXPECT_EQ(shortage, EMFILE);
  EXPECT_TRUE(listener.accept(5s));
}

TEST_F(TcpPair, PeerAddressIsDottedLoopback) {
  EXPECT_EQ(server().peerAddress(), Loopback);
  EXPECT_NE(server().peerPort(), 0);
}

TEST_F(TcpPair, ReadSomeGivesWhatFollowedALineThenWaitsUntilItsDeadline) {
  ASSERT_TRUE(client().writeAll("line\nrest"));
  ASSERT_EQ(server().readLine(5s, kLimit).line, "line");
  char buffer[16];
  const auto deadline = [](auto wait) { return std::chrono::steady_clock::now() + wait; };
  ASSERT_EQ(server().readSome(buffer, deadline(5s)), 4);
  EXPECT_EQ(std::string(buffer, 4), "rest");
  // Nothing by the deadline gives -1, the peer's orderly close gives 0.
  EXPECT_EQ(server().readSome(buffer, deadline(50ms)), -1);
  client().close();
  EXPECT_EQ(server().readSome(buffer, deadline(5s)), 0);
}

TEST_F(TcpPair, LinesWithAndWithoutCrAndBytesAfterTheLf) {
  ASSERT_TRUE(client().writeAll("first\nsecond\r\nrest of stream"));
  // Ends only the client's sending side, so that readAll() below finds an end of stream instead of
  // running into its time-out.
  client().shutdownWrite();
  LineRead a = server().readLine(5s, kLimit);
  EXPECT_EQ(a.status, ReadStatus::Line);
  EXPECT_EQ(a.line, "first");
  LineRead b = server().readLine(5s, kLimit);
  EXPECT_EQ(b.status, ReadStatus::Line);
  EXPECT_EQ(b.line, "second");
  // What followed the line is not lost.
  EXPECT_EQ(server().readAll(5s), "rest of stream");
}

TEST_F(TcpPair, WriteLineAddsCrLf) {
  ASSERT_TRUE(server().writeLine("OK;1"));
  server().close();
  EXPECT_EQ(client().readAll(5s), "OK;1\r\n");
}

TEST_F(TcpPair, LineLimitCountsTheCr) {
  const std::string full(kLimit, 'a');
  // The first line has 16384 bytes before its LF and just fits. The second has 16384 and a CR,
  // 16385 in all, and is refused although the CR would not be part of the line.
  ASSERT_TRUE(client().writeAll(full + "\n" + full + "\r\n"));
  const LineRead exact = server().readLine(5s, kLimit);
  EXPECT_EQ(exact.status, ReadStatus::Line);
  EXPECT_EQ(exact.line.size(), kLimit);
  EXPECT_EQ(server().readLine(5s, kLimit).status, ReadStatus::TooLong);
}

TEST_F(TcpPair, LongLineRefusedBeforeItsEnd) {
  // No LF ever comes: the refusal must not wait for one.
  ASSERT_TRUE(client().writeAll(std::string(kLimit + 1, 'a')));
  EXPECT_EQ(server().readLine(30s, kLimit).status, ReadStatus::TooLong);
}

TEST_F(TcpPair, CloseBeforeLfAndTimeOut) {
  EXPECT_EQ(server().readLine(50ms, kLimit).status, ReadStatus::TimedOut);
  ASSERT_TRUE(client().writeAll("GETPAR"));
  client().close();
  // The six bytes without an LF are not handed out as a line: the end of the stream decides the
  // status.
  EXPECT_EQ(server().readLine(5s, kLimit).status, ReadStatus::Closed);
}

TEST_F(TcpPair, TimeOutBoundsTheWholeLine) {
  // A peer that keeps sending bytes without an LF still runs out of time.
  std::atomic<bool> stop{false};
  std::thread trickle([&] {
    // 200 bytes at 10 ms apart last about 2 s. A time-out that began afresh with each byte would
    // keep the read going past the 1500 ms allowed below. The bytes also stay far under kLimit, so
    // TooLong cannot end the read first.
    for (int i = 0; i < 200 && !stop; ++i) {
      if (!client().writeAll("x"))
        break;
      std::this_thread::sleep_for(10ms);
    }
  });
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(server().readLine(200ms, kLimit).status, ReadStatus::TimedOut);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1500ms);
  stop = true;
  // The thread uses client() and the local flag, so it has to end before the test returns.
  trickle.join();
}

TEST_F(TcpPair, WritingToAGonePeerFailsWithoutSignal) {
  client().close();
  const std::string block(1 << 20, 'z');
  bool ok = true;
  // The first writes after the peer's close can still succeed, since the kernel merely buffers
  // them until the reset comes back. Hence up to 64 blocks of 1 MiB, until one fails.
  for (int i = 0; i < 64 && ok; ++i)
    ok = server().writeAll(block);
  EXPECT_FALSE(ok);  // and the process is still here: no SIGPIPE

  QTemporaryDir dir;
  const std::string path = dir.filePath("big").toStdString();
  test::WriteFile(path, std::string(8 << 20, 'z'));
  // The file itself can be opened, so the status has to be Failed and not CannotOpen.
  EXPECT_EQ(server().sendFile(path), TcpConnection::FileSend::Failed);
}

// What a peer that stops reading leaves: a send that ends after the stall time, not a
// thread and a descriptor held for as long as the peer likes.
TEST_F(TcpPair, ASendThePeerTakesNothingOfEndsAfterTheStallTime) {
  const std::string path = bigFile();
  // The client never reads, so the socket buffers fill up and the send stops making progress; 200
  // ms of that end it. The 10 s below are only the test's own bound.
  server().setSendStallTimeout(200ms);
  auto sending = std::async(std::launch::async, [&] { return server().sendFile(path); });
  ASSERT_EQ(sending.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(sending.get(), TcpConnection::FileSend::Failed);
  auto writing =
      std::async(std::launch::async, [&] { return server().writeAll(std::string(16 << 20, 'w')); });
  ASSERT_EQ(writing.wait_for(10s), std::future_status::ready);
  EXPECT_FALSE(writing.get());
}

TEST_F(TcpPair, ASlowReaderThatKeepsReadingGetsEverything) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("image").toStdString();
  const std::string image = test::Pattern(8 << 20);
  test::WriteFile(path, image);
  // The stall time limits a pause, not the whole transfer: a peer that keeps taking bytes gets all
  // 8 MiB, even if that lasts longer than 200 ms.
  server().setSendStallTimeout(200ms);
  auto sending = std::async(std::launch::async, [&] {
    const auto sent = server().sendFile(path);
    server().close();
    return sent;
  });
  const std::string received = test::ReadSlowly(client());
  EXPECT_EQ(sending.get(), TcpConnection::FileSend::Sent);
  // Compared inside EXPECT_TRUE so that a mismatch prints the size received and not megabytes of
  // data.
  EXPECT_TRUE(received == image) << received.size();
}

// A cut stream must not look finished: the peer of an ImageStream takes an orderly end of
// the connection for the end of the picture.
TEST_F(TcpPair, InterruptResetsAStreamRatherThanEndingIt) {
  const std::string path = bigFile();
  auto sending = std::async(std::launch::async, [&] { return server().sendFile(path); });
  // Time for the send to fill the buffers and block. With nothing read by the client, the 64 MiB
  // cannot have gone out yet.
  std::this_thread::sleep_for(100ms);
  TcpConnection::interrupt(server().nativeHandle());
  ASSERT_EQ(sending.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(sending.get(), TcpConnection::FileSend::Failed);
  // An orderly end would make readAll() return the part that arrived as if it were the whole;
  // after a reset it returns nothing.
  EXPECT_FALSE(client().readAll(10s));
}

TEST_F(TcpPair, AbortResetsTheConnection) {
  ASSERT_TRUE(server().writeAll("part of a picture"));
  server().abort();
  EXPECT_FALSE(server().isOpen());
  // The bytes written before the abort are not handed out either: readAll() gives a stream that
  // ended properly or nothing.
  EXPECT_FALSE(client().readAll(10s));
}

TEST_F(TcpPair, InterruptWakesABlockedReader) {
  auto reading =
      std::async(std::launch::async, [&] { return server().readLine(30s, kLimit).status; });
  std::this_thread::sleep_for(50ms);
  TcpConnection::interrupt(server().nativeHandle());
  ASSERT_EQ(reading.wait_for(5s), std::future_status::ready);
  // Which failure is reported is left open. What counts is that the read returns long before its
  // 30 s and does not claim a line.
  EXPECT_NE(reading.get(), ReadStatus::Line);
}

TEST_F(TcpPair, SendFileWholeOrNotAtAll) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("image.jpg").toStdString();
  std::string image(3 << 20, '\0');
  // As 7 is odd, i * 7 runs through all 256 byte values before it repeats. The file thus holds
  // zero bytes, CR and LF, and bytes lost or moved within a run of 256 would show.
  for (std::size_t i = 0; i < image.size(); ++i)
    image[i] = static_cast<char>(i * 7);
  test::WriteFile(path, image);

  EXPECT_EQ(server().sendFile(""), TcpConnection::FileSend::CannotOpen);
  EXPECT_EQ(server().sendFile(path + ".gone"), TcpConnection::FileSend::CannotOpen);
  // A folder can be opened for reading on Linux, yet it has to be refused like a missing file.
  EXPECT_EQ(server().sendFile(dir.path().toStdString()), TcpConnection::FileSend::CannotOpen);
  // The send needs a thread of its own: if the 3 MiB do not fit the socket buffers, it waits for
  // the reads that start below. The close after it gives readAll() its end.
  std::thread sending([&] {
    EXPECT_EQ(server().sendFile(path), TcpConnection::FileSend::Sent);
    server().close();
  });
  const auto received = client().readAll(10s);
  sending.join();
  ASSERT_TRUE(received);
  EXPECT_TRUE(*received == image);  // nothing from the refused sends before it
}

TEST_F(TcpPair, ReadAllGivesUpWhenIdle) {
  ASSERT_TRUE(client().writeAll("partial"));
  // Seven bytes have arrived but no end of stream, so the part is withheld.
  EXPECT_FALSE(server().readAll(50ms));
}

TEST_F(TcpPair, ReadChunkTellsATimeOutFromTheEndAndFromABreak) {
  using Status = ChunkRead::Status;
  const auto deadline = [](auto wait) { return std::chrono::steady_clock::now() + wait; };
  ASSERT_TRUE(client().writeAll("STARTTRANS\r\nabcdef"));
  ASSERT_EQ(server().readLine(5s, kLimit).line, "STARTTRANS");

  std::array<std::uint8_t, 4> buffer{};
  std::string received;
  // Appends chunk.size bytes and not the whole buffer: the 6 bytes "abcdef" come as 4 and then 2,
  // and what lies behind those 2 is not part of the chunk.
  const auto take = [&](ChunkRead chunk) {
    EXPECT_EQ(chunk.status, Status::Data);
    received.append(reinterpret_cast<const char*>(buffer.data()), chunk.size);
  };
  take(server().readChunk(buffer, deadline(5s)));  // from the bytes kept after the line
  EXPECT_EQ(received, "abcd");
  take(server().readChunk(buffer, deadline(5s)));
  EXPECT_EQ(received, "abcdef");

  // A time-out leaves the connection usable: the "gh" sent after it still arrives.
  EXPECT_EQ(server().readChunk(buffer, deadline(20ms)).status, Status::TimedOut);
  ASSERT_TRUE(client().writeAll("gh"));
  client().close();
  ChunkRead chunk;
  // "gh" may come in one chunk or two before the close is seen, so the loop takes data until
  // another status turns up. Ten rounds bound it.
  for (int i = 0;
       i < 10 && (chunk = server().readChunk(buffer, deadline(5s))).status == Status::Data; ++i)
    take(chunk);
  EXPECT_EQ(chunk.status, Status::Closed);
  EXPECT_EQ(received, "abcdefgh");
}

TEST_F(TcpPair, ReadChunkReportsAResetAsAFailureNotAnEnd) {
  client().abort();
  std::array<std::uint8_t, 16> buffer{};
  // Reported as Closed, a reset would let a broken transfer pass for a complete one.
  EXPECT_EQ(server().readChunk(buffer, std::chrono::steady_clock::now() + 5s).status,
            ChunkRead::Status::Failed);
}

TEST(UdpSocket, DatagramWithSenderAddress) {
  UdpSocket receiver(Loopback, 0);
  UdpSocket sender(Loopback, 0);
  ASSERT_NE(receiver.port(), 0);
  EXPECT_FALSE(receiver.receiveFrom(20ms));

  // The length is given because the first byte is zero: without it the string would end there and
  // be empty.
  const std::string bytes("\x00\x10\x70\x60", 4);
  ASSERT_TRUE(sender.sendTo(bytes, Loopback, receiver.port()));
  const auto got = receiver.receiveFrom(5s);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->bytes, bytes);
  EXPECT_EQ(got->address, Loopback);
  EXPECT_EQ(got->port, sender.port());

  // An unbound sender gets a port from the system on its first send.
  UdpSocket unbound;
  ASSERT_TRUE(unbound.sendTo("", Loopback, receiver.port()));
  const auto empty = receiver.receiveFrom(5s);
  // An empty datagram is still a datagram: the result holds a value with no bytes, unlike the
  // empty result of a time-out.
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->bytes, "");
  EXPECT_NE(empty->port, 0);

  EXPECT_FALSE(sender.sendTo("x", "999.1.1.1", receiver.port()));
  // A taken UDP port is refused rather than shared.
  EXPECT_THROW(UdpSocket(Loopback, receiver.port()), NetError);
}

TEST(UdpSocket, TrySendToSaysWhyADatagramWasRefused) {
  UdpSocket receiver(Loopback, 0);
  UdpSocket sender;
  // trySendTo() returns the error, so an empty result means success, the reverse of sendTo()'s
  // true.
  EXPECT_FALSE(sender.trySendTo("x", Loopback, receiver.port()));
  EXPECT_TRUE(receiver.receiveFrom(5s));

  const std::optional<NetError> invalid = sender.trySendTo("x", "999.1.1.1", 395);
  ASSERT_TRUE(invalid);
  EXPECT_EQ(invalid->error(), EINVAL);
  EXPECT_STREQ(invalid->what(), "send to 999.1.1.1:395: Invalid argument");
}

TEST(UdpSocket, TrySendToABroadcastWithoutARouteSaysTheNetworkIsUnreachable) {
  if (!test::NetNamespace::available())
    GTEST_SKIP() << "needs root and ip netns";
  test::NetNamespace unrouted;  // loopback only, no default route
  ASSERT_TRUE(unrouted.ok());
  std::optional<NetError> refused;
  // The socket has to be made inside: it belongs to the network namespace it was created in, and
  // one from outside would use the routes there.
  unrouted.runInside([&] { refused = UdpSocket().trySendTo("x", "255.255.255.255", 395); });
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->error(), ENETUNREACH);
}

// A name server that does not answer holds getaddrinfo for its whole time-out (30 s in the
// resolv.conf below): the connection gives up at its own deadline all the same. The lookup
// runs in a network namespace of the test's, with a mount namespace of its own in which
// resolv.conf names the test's silent server.
TEST(ConnectTcp, ANameServerThatDoesNotAnswerCannotHoldTheCallerPastItsDeadline) {
  if (!test::NetNamespace::available())
    GTEST_SKIP() << "needs root and ip netns";
  test::NetNamespace silent;
  ASSERT_TRUE(silent.ok());
  QTemporaryDir folder;
  const std::string conf = folder.filePath("resolv.conf").toStdString();
  // One attempt of 30 s is a hundred times the 300 ms given to connectTcp() below.
  test::WriteFile(conf, "nameserver 127.0.0.1\noptions timeout:30 attempts:1\n");
  std::string cannotMount;
  std::optional<NetError> failure;
  std::optional<Datagram> query;
  // The lambda only stores what happened. A skip or a failed ASSERT inside it would leave the
  // lambda and not the test, so both follow after it.
  silent.runInside([&] {
    // The order matters: first a mount namespace of its own, then all its mounts made private, and
    // only then the bind over resolv.conf. With shared mounts the bind would spread to the rest of
    // the system.
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(conf.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0) {
      cannotMount = std::strerror(errno);
      return;
    }
    // Holds the port open without answering. With no socket there, the system would report the
    // port unreachable and the lookup could fail at once instead of hanging.
    UdpSocket nameServer(Loopback, 53);
    try {
      connectTcp("scanner.example.com", 396, 300ms);
    } catch (const NetError& e) {
      failure = e;
    }
    // No wait is needed: a query sent during the lookup is already queued on this socket. It shows
    // that the time-out came from this silent server and not from a lookup that went elsewhere.
    query = nameServer.receiveFrom(0ms);
  });
  if (!cannotMount.empty())
    GTEST_SKIP() << "cannot bind a resolv.conf of the test's: " << cannotMount;
  ASSERT_TRUE(query) << "the lookup never asked the name server";
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->error(), ETIMEDOUT);
  EXPECT_STREQ(failure->what(),
               "cannot resolve \"scanner.example.com\" in time: Connection timed out");
}

}  // namespace
}  // namespace tarvix::netio
