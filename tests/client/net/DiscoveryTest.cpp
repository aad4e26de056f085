/*
 * Checks UDP discovery in both directions over loopback, and the texts shown when listening or
 * sending fails. The listener receives on its own thread and hands each datagram to the main
 * thread, so the tests must run the event loop through WaitUntil before anything shows up in
 * Received. The sender is checked from the other side, by a plain UDP socket that reads what it
 * sent.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "client/net/Discovery.h"
#include "common/Protocol.h"
#include "platform/net/Socket.h"
#include "tests/support/TestSupport.h"

namespace tarvix::client {
namespace {

using namespace std::chrono_literals;

const std::string Loopback = "127.0.0.1";

// What the listener handed over, and whether each came on the main thread.
struct Received {
  std::vector<DiscoveryDatagram> datagrams;
  bool allOnMainThread = true;
};

// The handler keeps a reference to received, so received and context must outlive the listener;
// the tests declare them first for that reason. Port 0 lets the system choose a free port, which
// port() then reports.
std::unique_ptr<DiscoveryListener> Listen(QObject& context, Received& received) {
  return std::make_unique<DiscoveryListener>(&context, 0, [&](const DiscoveryDatagram& d) {
    // Once false this stays false, so a single call on a wrong thread is enough to fail the check.
    received.allOnMainThread = received.allOnMainThread &&
                               QThread::currentThread() == QCoreApplication::instance()->thread();
    received.datagrams.push_back(d);
  });
}

TEST(DiscoveryListener, HandsEachDatagramToTheMainThreadInOrderCutToWhatAReplyMayHold) {
  QObject context;
  Received received;
  auto listener = Listen(context, received);
  ASSERT_NE(listener->port(), 0);

  // More than the listener hands over at a time, so the rest must wait in the socket
  // and still come, in order.
  const int count = DiscoveryListener::MaxPendingDatagrams + 20;
  netio::UdpSocket sender("127.0.0.2", 0);
  for (int i = 0; i < count; ++i)
    ASSERT_TRUE(
        sender.sendTo(std::to_string(i) + std::string(300, 'x'), Loopback, listener->port()));
  ASSERT_TRUE(test::WaitUntil([&] { return received.datagrams.size() == count; }));

  EXPECT_TRUE(received.allOnMainThread);
  for (int i = 0; i < count; ++i) {
    const DiscoveryDatagram& d = received.datagrams[static_cast<std::size_t>(i)];
    ASSERT_EQ(d.bytes.size(), protocol::ClientDiscoveryReplyBytes) << i;
    // The number stands before the filling and so survives the cut: datagram 12 starts "12xxx",
    // and the text before the first x gives back "12".
    EXPECT_EQ(d.bytes.substr(0, d.bytes.find('x')), std::to_string(i));
    EXPECT_EQ(d.address, "127.0.0.2");
  }
}

TEST(DiscoveryListener, NothingArrivesOnceItIsGone) {
  QObject context;
  Received received;
  auto listener = Listen(context, received);
  netio::UdpSocket sender;
  for (int i = 0; i < 10; ++i)
    ASSERT_TRUE(sender.sendTo("late", Loopback, listener->port()));
  // The event loop has not run since the sends, so whatever the thread handed over is still queued
  // when the listener goes.
  listener.reset();
  // Whatever the thread had handed over is dropped, not delivered.
  test::WaitUntil([] { return false; }, 200ms);
  EXPECT_TRUE(received.datagrams.empty());
}

TEST(DiscoveryListener, APortThatIsTakenIsRefused) {
  QObject context;
  // Bound to all addresses, so the listener's own bind must collide with it.
  netio::UdpSocket squatter("0.0.0.0", 0);
  try {
    DiscoveryListener listener(&context, squatter.port(), [](const DiscoveryDatagram&) {});
    FAIL() << "the listener shared the port";
  } catch (const netio::NetError& e) {
    EXPECT_EQ(e.error(), EADDRINUSE);
  }
}

TEST(DiscoverySender, SendsTheFourRequestBytesFromOneSocket) {
  netio::UdpSocket server(Loopback, 0);
  DiscoverySender sender;
  // sendRequest returns an empty optional on success and the error otherwise, hence ASSERT_FALSE
  // for a send that worked.
  ASSERT_FALSE(sender.sendRequest(Loopback, server.port()));
  ASSERT_FALSE(sender.sendRequest(Loopback, server.port()));
  const auto first = server.receiveFrom(5s);
  const auto second = server.receiveFrom(5s);
  ASSERT_TRUE(first && second);
  // The length is given because the first byte is zero: built from the bare literal, the string
  // would end there and be empty.
  EXPECT_EQ(first->bytes, std::string("\x00\x10\x70\x60", 4));
  EXPECT_EQ(second->bytes, first->bytes);
  EXPECT_EQ(second->port, first->port);  // the sender stays as it is between sends

  // An address that cannot be read is reported through the same return value, not thrown.
  const auto refused = sender.sendRequest("no address", server.port());
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->error(), EINVAL);
}

TEST(DiscoveryTexts, SayWhatFailedAndHowToPutItRight) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> says;
  };
  const std::string program = "/opt/tarvix/Tarvix";
  // The errors are made by hand from errno values, so no port or network has to be in that
  // condition. Only fragments are looked for, which leaves the rest of the wording free.
  const Case cases[] = {
      {"a privileged port",
       ListenFailureText(netio::NetError("bind", EACCES), 396, program),
       {"UDP port 396: Permission denied.", "sudo setcap cap_net_bind_service=+ep " + program,
        "sudo sysctl net.ipv4.ip_unprivileged_port_start=0", "every 5 seconds"}},
      {"a port in use",
       ListenFailureText(netio::NetError("bind", EADDRINUSE), 396, program),
       {"UDP port 396: Address already in use.", "Another program is using that port",
        "every 5 seconds"}},
      {"no route for the broadcast",
       SendFailureText(netio::NetError("send", ENETUNREACH), "255.255.255.255", 395),
       {"255.255.255.255, UDP port 395: Network is unreachable.", "default route",
        "every 5 seconds", "typed into the scanner choice"}},
      {"a refused send",
       SendFailureText(netio::NetError("send", EPERM), "255.255.255.255", 395),
       {"Operation not permitted.", "firewall"}},
  };
  for (const Case& c : cases)
    for (const std::string& part : c.says)
      EXPECT_NE(c.text.find(part), std::string::npos) << c.name << ": " << part << "\n" << c.text;
  // Only a privileged port needs the privilege.
  EXPECT_EQ(cases[1].text.find("setcap"), std::string::npos);
}

}  // namespace
}  // namespace tarvix::client
