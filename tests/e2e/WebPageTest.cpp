// The browser page end to end: the built server runs with its web interface switched on
// inside a network namespace of its own, and a headless Chromium in the same namespace,
// driven by web-scan.mjs, scans a page with the page's own controls.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>

#include "tests/support/NetNamespace.h"
#include "tests/support/ServerProgram.h"
#include "tests/support/TestSupport.h"

namespace tarvix {
namespace {

using namespace std::chrono_literals;

using test::kSampleScanner;
constexpr const char* kDescription = "Office";
constexpr int kWebPort = 8080;

QString Chromium() {
  if (const char* set = std::getenv("CHROMIUM"); set && *set)
    return QFileInfo(QString::fromLocal8Bit(set)).isExecutable() ? QString::fromLocal8Bit(set)
                                                                 : QString();
  return QStandardPaths::findExecutable("chromium");
}

// True once something accepts a TCP connection on 127.0.0.1:port of the calling thread's
// network namespace.
bool Listening(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0)
    return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

// What the browser test cannot run without; empty when everything is there.
std::string MissingPiece(const QString& node) {
  if (!test::NetNamespace::available())
    return "needs root and ip netns";
  if (node.isEmpty())
    return "needs node on PATH";
  if (Chromium().isEmpty())
    return "needs chromium on PATH or in $CHROMIUM";
  if (!QFileInfo(QStringLiteral(TARVIX_E2E_DIR "/node_modules/playwright-core")).isDir())
    return "needs playwright-core: run npm ci in tests/e2e (scripts/deps.sh test does)";
  return {};
}

class WebPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_node = QStandardPaths::findExecutable("node");
    if (const std::string missing = MissingPiece(m_node); !missing.empty()) {
      // CI sets TARVIX_REQUIRE_BROWSER_TEST: there the test must run, so it fails instead.
      if (const char* required = std::getenv("TARVIX_REQUIRE_BROWSER_TEST");
          required && *required && std::string(required) != "0")
        FAIL() << "the browser test cannot run: " << missing;
      GTEST_SKIP() << missing;
    }
    ASSERT_TRUE(m_ns.ok());
    m_home.setSetting("WebClient", "1");
    m_home.setSetting("WebPort", std::to_string(kWebPort));
  }

  // Starts the browser's script inside the namespace.
  void startInside(QProcess& process, const QStringList& args) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("CHROMIUM", Chromium());
    process.setProcessEnvironment(env);
    QStringList all = m_ns.execPrefix();
    const QString prefix = all.takeFirst();
    all << m_node << args;
    process.start(prefix, all);
    ASSERT_TRUE(process.waitForStarted(10000));
  }

  test::ServerHome m_home{kDescription};
  test::NetNamespace m_ns;
  QString m_node;
};

TEST_F(WebPageTest, ABrowserScansAPageWithThePageControls) {
  test::ServerProgram server(m_ns, m_home);

  bool up = false;
  m_ns.runInside([&] { up = test::WaitUntil([] { return Listening(kWebPort); }, 30s); });
  ASSERT_TRUE(up) << "the web interface does not listen; server said:\n" << server.errors();

  QStringList args{QStringLiteral(TARVIX_E2E_DIR "/web-scan.mjs"),
                   QString("http://127.0.0.1:%1/").arg(kWebPort)};
  if (const char* shots = std::getenv("TARVIX_SCREENSHOTS"); shots && *shots)
    args << QDir(QString::fromLocal8Bit(shots)).filePath("web-page.png");
  QProcess browser;
  browser.setProcessChannelMode(QProcess::MergedChannels);
  startInside(browser, args);
  const bool finished = browser.waitForFinished(180000);  // the script bounds itself at 120 s
  if (!finished)
    test::StopProcess(browser);
  const std::string said = browser.readAll().toStdString();
  std::cout << said;

  server.end();
  const std::string serverSaid = server.errors();
  // A sanitizer build of the server reports a fault when it happens.
  EXPECT_FALSE(test::SanitizerReported(serverSaid)) << serverSaid;
  ASSERT_TRUE(finished) << "web-scan.mjs did not end:\n" << said;
  EXPECT_EQ(browser.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(browser.exitCode(), 0) << said << "\nserver said:\n" << serverSaid;
  EXPECT_NE(said.find(std::string("scanner: ") + kDescription + " (" + kSampleScanner + ")"),
            std::string::npos)
      << said;
}

}  // namespace
}  // namespace tarvix
