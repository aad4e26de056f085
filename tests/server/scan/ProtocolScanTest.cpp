// Scans through the real command protocol on loopback: the network thread serves the
// commands, the TWAIN side runs the scans on this (the main) thread.

#include <memory>
#include <string>
#include <vector>

#include "common/Protocol.h"
#include "platform/jpeg/JpegImage.h"
#include "platform/net/Socket.h"
#include "server/core/MainThreadHandoff.h"
#include "server/net/NetThread.h"
#include "tests/server/scan/ScanFixture.h"
#include "tests/support/TestSupport.h"

namespace tarvix::test {
namespace {

using namespace std::chrono_literals;

// What the server window does with the work connection threads hand over: the timers go
// to the scanning object, the log lines to the fixture's log.
class ScanningWork : public server::MainThreadWork {
 public:
  ScanningWork(server::ServerScanning& scanning, std::vector<std::string>& log)
      : m_scanning(scanning), m_log(log) {}
  void addLog(const std::string& text) override { m_log.push_back(text); }
  void startScanTrigger() override { m_scanning.startScanTrigger(); }
  void stopImageDrop() override { m_scanning.stopImageDrop(); }

 private:
  server::ServerScanning& m_scanning;
  std::vector<std::string>& m_log;
};

class ProtocolScanTest : public ScanFixture {
 protected:
  // Call this after the virtual sources are written and before choose(): start() builds
  // m_scanning, and the handoff takes its pointer at once. An ASSERT that fails in here leaves
  // only this helper, not the test that called it.
  void serve(char separator) {
    start(separator);
    m_work = std::make_unique<ScanningWork>(*m_scanning, m_log);
    m_handoff = std::make_unique<server::MainThreadHandoff>(m_scanning.get(), *m_work);
    server::NetConfig config;
    config.bindAddress = "127.0.0.1";
    // Port 0 lets the system pick a free port, so a fixed number cannot collide with another
    // process. The number actually bound is known only once tcpPort() is no longer 0, hence the
    // wait below.
    config.commandPort = 0;
    config.discoveryPort = 0;
    config.discoveryReplyPort = 0;
    config.decimalSeparator = separator;
    m_state.locked([](server::ScanState& s) { s.serverRunning = true; });
    m_net = std::make_unique<server::net>(config, m_state, *m_handoff);
    ASSERT_TRUE(WaitUntil([&] { return m_net->tcpPort() != 0; }));
  }
  // The network object goes first, while the handoff, the work object and the scanning object it
  // reaches through them still exist.
  void TearDown() override { m_net.reset(); }

  netio::TcpConnection send(const std::string& line) {
    netio::TcpConnection c = netio::connectTcp("127.0.0.1", m_net->tcpPort(), 5s);
    EXPECT_TRUE(c.writeLine(line));
    return c;
  }
  // Each command gets a connection of its own, which closes when this returns.
  std::string exchange(const std::string& line) {
    netio::TcpConnection c = send(line);
    return c.readLine(10s, protocol::MaxLineBytes).line;
  }
  // Polls as a client does until the reply is no longer WAIT.
  std::string pollUntilDone(const std::string& id) {
    // The scan runs on this same thread, so it advances only while WaitUntil turns the event loop
    // between polls. If the 30 seconds run out, the last "WAIT" is returned and the caller's
    // comparison fails.
    std::string reply;
    WaitUntil(
        [&] {
          reply = exchange("GETIMAGE;" + id);
          return reply != "WAIT";
        },
        30s);
    return reply;
  }

  std::unique_ptr<ScanningWork> m_work;
  std::unique_ptr<server::MainThreadHandoff> m_handoff;
  std::unique_ptr<server::net> m_net;
};

TEST_F(ProtocolScanTest, ScanIsFetchedAsTheStoredJpeg) {
  addVirtualSource("a", "Bmp Writer", "jfif = no\n");
  serve(',');
  choose("Bmp Writer");
  // Command and mode are in lower case on purpose. The area is 1 inch wide and 1,5 inches high,
  // which at 300 dpi gives the 300 x 450 pixels checked below.
  const std::string ok = exchange("startscan;300;0|0|1|1,5;ff");
  ASSERT_EQ(ok.rfind("OK;", 0), 0u) << ok;
  const std::string id = ok.substr(3);
  EXPECT_EQ(pollUntilDone(id), "TRANS");
  EXPECT_EQ(m_state.snapshot().imagePath, "docroot/tmp/" + id + ".jpg");

  netio::TcpConnection c = send("STARTTRANS");
  // The image comes as bare bytes without a length, so its end is the end of the connection.
  const std::optional<std::string> bytes = c.readAll(10s);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes, ReadFile("docroot/tmp/" + id + ".jpg"));
  const std::vector<std::uint8_t> data(bytes->begin(), bytes->end());
  const jpeg::JpegInfo info = jpeg::ReadJpegInfo(data);
  EXPECT_EQ(info.width, 300);
  EXPECT_EQ(info.height, 450);
  EXPECT_EQ(info.xDensity, 300);
  EXPECT_TRUE(WaitUntil([&] { return !m_state.snapshot().scanBusy; }));
  EXPECT_TRUE(logged("Scan started...127.0.0.1"));
}

TEST_F(ProtocolScanTest, FailedScansAnswerErrs) {
  addVirtualSource("a", "Bmp Writer", "jfif = no\n");
  addVirtualSource("b", "Closed Door", "fault_open = yes\n");
  serve(',');
  for (const char* name : {"Bmp Writer", "Closed Door"}) {
    SCOPED_TRACE(name);
    choose(name);
    // "." where this server writes ",": the area is no number here.
    const std::string ok = exchange("STARTSCAN;100;0|0|1.5|2;SZ");
    ASSERT_EQ(ok.rfind("OK;", 0), 0u) << ok;
    EXPECT_EQ(pollUntilDone(ok.substr(3)), "ERRS");
    EXPECT_EQ(exchange("STARTSCAN;100;0|0|1|1;SZ").rfind("OK;", 0), 0u);  // free again
    WaitUntil([&] { return m_state.snapshot().scanError || m_state.snapshot().imageReady; });
    // The second scan of "Bmp Writer" succeeds and nobody fetches it, so the server would stay
    // busy and refuse the next round's request.
    m_state.locked([](server::ScanState& s) { s.scanBusy = false; });
  }
}

}  // namespace
}  // namespace tarvix::test
