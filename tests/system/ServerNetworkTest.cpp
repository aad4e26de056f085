// The built server as a user runs it: started with stored settings inside a network
// namespace of its own, reached from a second namespace over a veth pair by a small client
// that speaks the wire protocol: discovery broadcast, GETPAR, STARTSCAN, GETIMAGE polls
// and STARTTRANS.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/GetField.h"
#include "platform/jpeg/JpegImage.h"
#include "tests/support/NetNamespace.h"
#include "tests/support/TestSupport.h"
#include "tests/system/ServerFixture.h"
#include "tests/system/WireClient.h"

namespace tarvix {
namespace {

using namespace std::chrono_literals;

constexpr const char* kServerAddress = "10.231.7.1";
constexpr const char* kClientAddress = "10.231.7.2";
constexpr const char* kDescription = "System test server";

using test::Address;
using test::Exchange;
using test::Fd;
using test::kSampleScanner;

// The first reply to a discovery request: the sender's address in dotted form, and the payload
// byte for byte with its four leading binary bytes.
struct Discovered {
  std::string serverIp;
  std::string datagram;
};

// Broadcasts the discovery request to 255.255.255.255:395 every half second and waits for
// a reply on port 396.
std::optional<Discovered> Discover(std::chrono::seconds timeout) {
  Fd listener(socket(AF_INET, SOCK_DGRAM, 0));
  const int on = 1;
  setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in any = Address("0.0.0.0", 396);
  // Bound before the first request goes out, so that a quick reply finds its port open.
  if (bind(listener.get(), reinterpret_cast<sockaddr*>(&any), sizeof any) != 0)
    return std::nullopt;
  Fd sender(socket(AF_INET, SOCK_DGRAM, 0));
  // Linux refuses a send to the broadcast address with EACCES unless this option is set.
  setsockopt(sender.get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
  const unsigned char request[] = {0x00, 0x10, 0x70, 0x60};
  const sockaddr_in broadcast = Address("255.255.255.255", 395);

  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    sendto(sender.get(), request, sizeof request, 0, reinterpret_cast<const sockaddr*>(&broadcast),
           sizeof broadcast);
    pollfd p{listener.get(), POLLIN, 0};
    // This wait also paces the requests: a silent round takes the full 500 ms, then the loop sends
    // again.
    if (poll(&p, 1, 500) == 1) {
      char buffer[2048];
      sockaddr_in from{};
      socklen_t fromSize = sizeof from;
      const ssize_t n = recvfrom(listener.get(), buffer, sizeof buffer, 0,
                                 reinterpret_cast<sockaddr*>(&from), &fromSize);
      // An empty datagram or a failed read does not count as a reply; the loop asks again until
      // the deadline.
      if (n > 0) {
        char ip[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &from.sin_addr, ip, sizeof ip);
        return Discovered{ip, std::string(buffer, static_cast<std::size_t>(n))};
      }
    }
  }
  return std::nullopt;
}

// The reply up to its first CR LF: "WAIT" followed by CR LF gives "WAIT". Without a CR LF, find
// returns npos and substr keeps the whole text, so an empty reply stays empty.
std::string Line(const std::string& reply) {
  return reply.substr(0, reply.find("\r\n"));
}

class ServerNetworkTest : public test::ServerInNamespace {
 protected:
  ServerNetworkTest() : ServerInNamespace(kServerAddress, kClientAddress, kDescription) {}
};

TEST_F(ServerNetworkTest, AClientOnTheNetworkFindsTheServerAndScansAPage) {
  test::ServerProgram server(m_serverNs, m_home);

  std::optional<Discovered> found;
  std::string params, accepted, poll, image;
  int polls = 0;
  // Sockets belong to the namespace they are created in, so the exchanges run in here. Results go
  // to the outer variables and are checked afterwards; a failed exchange becomes an empty string
  // and fails those checks.
  m_clientNs.runInside([&] {
    found = Discover(30s);
    if (!found)
      return;
    params = Exchange(found->serverIp, "GETPAR").value_or("");
    accepted = Exchange(found->serverIp, "STARTSCAN;100;0|0|2|1;sz").value_or("");
    const std::string id = GetField(Line(accepted), ';', 2);
    // The client's rhythm: the first poll 4 s after OK, then 4 s after every WAIT.
    for (polls = 1; polls <= 15; ++polls) {
      std::this_thread::sleep_for(4s);
      poll = Line(Exchange(found->serverIp, "GETIMAGE;" + id).value_or(""));
      // An empty answer ends the loop as well; with WAIT every time, fifteen rounds give the scan
      // at least 60 s.
      if (poll != "WAIT")
        break;
    }
    // Without TRANS the image stays empty, and the ASSERT on poll below stops the test before
    // anything is decoded.
    if (poll == "TRANS")
      image = Exchange(found->serverIp, "STARTTRANS").value_or("");
  });

  ASSERT_TRUE(found) << "no discovery reply; server said:\n" << server.errors();
  EXPECT_EQ(found->serverIp, kServerAddress);
  // The discovery text has two spaces before the scanner's name in parentheses, the GETPAR field
  // only one.
  EXPECT_EQ(found->datagram,
            std::string("\x99\x10\x70\x60", 4) + kDescription + "  (" + kSampleScanner + ")");
  EXPECT_EQ(GetField(Line(params), ';', 1), "OK");
  EXPECT_EQ(GetField(Line(params), ';', 2),
            std::string(kDescription) + " (" + kSampleScanner + ")");
  EXPECT_FALSE(GetField(Line(params), ';', 5).empty());
  EXPECT_EQ(GetField(Line(accepted), ';', 1), "OK");
  ASSERT_EQ(poll, "TRANS") << "after " << polls << " polls";

  jpeg::JpegImage picture;
  ASSERT_NO_THROW(picture.loadFromData(std::vector<std::uint8_t>(image.begin(), image.end())));
  // The STARTSCAN request asked for 0|0|2|1 at 100: 2 x 100 = 200 wide and 1 x 100 = 100 high.
  EXPECT_EQ(picture.width(), 200);
  EXPECT_EQ(picture.height(), 100);

  // A second start in the same session activates the first and ends.
  test::ServerProgram second(m_serverNs, m_home);
  EXPECT_TRUE(second.waitForEnd(30s));
  EXPECT_EQ(second.exitCode(), 0);
  // The message comes from the first server and may appear after the second has ended, so it is
  // awaited rather than read once.
  EXPECT_TRUE(test::WaitUntil(
      [&] {
        return server.errors().find("activation requested by a second start") != std::string::npos;
      },
      10s))
      << server.errors();
  EXPECT_TRUE(server.running());
}

}  // namespace
}  // namespace tarvix
