/*
 * Starts the real client and server in throwaway folders and checks what a second start of the
 * same program does. The second one is expected to reach the first through a socket in the runtime
 * folder and exit with 0, while the first writes an activation line to its standard error. The
 * order matters: the isolated folders come first, because programs inherit them through the
 * environment, then StartFirst, which waits for the socket, and only then StartSecond.
 */
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>
#include <chrono>
#include <memory>
#include <string>

#include "tests/support/TestSupport.h"

namespace tarvix {
namespace {

using namespace std::chrono_literals;
using test::WaitUntil;

// Generous: sanitizer builds start slowly.
constexpr auto kStartTimeout = 30s;
constexpr int kExitTimeoutMs = 30000;

struct ProgramInfo {
  const char* executable;
  const char* socketName;  // the activation socket, there once the program runs
  const char* activationLine;
};

const ProgramInfo kClient{TARVIX_CLIENT_EXE, "Tarvix",
                          "Tarvix: activation requested by a second start"};
const ProgramInfo kServer{TARVIX_SERVER_EXE, "TarvixServer",
                          "TarvixServer: activation requested by a second start"};

// One started program on the offscreen platform, with its error output collected.
class Program {
 public:
  // The environment is read here, so an IsolatedConfig must already exist. start() does not wait
  // for the program to run; callers do that.
  explicit Program(const ProgramInfo& info) : m_info(info) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // The stock SANE configuration probes the network; these tests need no scanner.
    env.insert("TARVIX_SANE", "off");
    m_process.setProcessEnvironment(env);
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start(info.executable, {});
  }
  ~Program() {
    if (m_process.state() != QProcess::NotRunning) {
      m_process.terminate();
      if (!m_process.waitForFinished(kExitTimeoutMs))
        m_process.kill();
      m_process.waitForFinished(kExitTimeoutMs);
    }
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  QProcess& process() { return m_process; }
  bool running() const { return m_process.state() == QProcess::Running; }

  // Reading takes the text out of the process, so it is gathered in m_errors. Searching the whole
  // of it also finds an activation line that arrived in two pieces.
  QString errors() {
    m_errors += m_process.readAllStandardError();
    return QString::fromUtf8(m_errors);
  }
  bool activated() { return errors().contains(m_info.activationLine); }

 private:
  ProgramInfo m_info;
  QProcess m_process;
  QByteArray m_errors;
};

// The client's socket is run/Tarvix in the isolated folder. Looking for the file rather than
// connecting sends the program nothing that it could take for a second start.
bool ListensIn(const test::IsolatedConfig& isolated, const ProgramInfo& info) {
  return QFileInfo::exists(QString::fromStdString(isolated.path() + "/run/") + info.socketName);
}

// Starts a program and waits until it listens for later starts.
std::unique_ptr<Program> StartFirst(const test::IsolatedConfig& isolated, const ProgramInfo& info) {
  auto program = std::make_unique<Program>(info);
  EXPECT_TRUE(program->process().waitForStarted()) << info.executable;
  // An early end of the program also stops the wait, and the check after it then fails with the
  // program's own error text instead of after a 30 s timeout.
  EXPECT_TRUE(
      WaitUntil([&] { return ListensIn(isolated, info) || !program->running(); }, kStartTimeout));
  EXPECT_TRUE(program->running()) << info.executable << ": " << program->errors().toStdString();
  return program;
}

// Starts a program that must find the first one, signal it and end at once with status 0.
void StartSecond(const ProgramInfo& info) {
  Program second(info);
  // A failed ASSERT leaves only this function; the calling test goes on.
  ASSERT_TRUE(second.process().waitForFinished(kExitTimeoutMs)) << info.executable;
  EXPECT_EQ(second.process().exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.process().exitCode(), 0) << second.errors().toStdString();
}

TEST(ProgramStart, SecondStartActivatesTheFirstAndEnds) {
  for (const ProgramInfo* info : {&kClient, &kServer}) {
    SCOPED_TRACE(info->executable);
    // Made before `first` and so destroyed after it: the program ends before its folders go. Each
    // round gets fresh ones.
    test::IsolatedConfig isolated;
    auto first = StartFirst(isolated, *info);
    // Without this check, a line written at the program's own start would pass for the answer to a
    // second one.
    EXPECT_FALSE(first->activated());
    // The second round needs the first program to be reachable still after it has been signalled
    // once.
    for (int start = 0; start < 2; ++start)
      StartSecond(*info);
    EXPECT_TRUE(WaitUntil([&] { return first->activated(); }, kStartTimeout))
        << first->errors().toStdString();
    EXPECT_TRUE(first->running());
  }
}

// Both programs share one runtime folder here, so only their socket names, Tarvix and
// TarvixServer, keep them apart.
TEST(ProgramStart, RunningClientIgnoresTheServer) {
  test::IsolatedConfig isolated;
  auto client = StartFirst(isolated, kClient);
  auto server = StartFirst(isolated, kServer);  // starts normally beside the client
  StartSecond(kServer);
  EXPECT_TRUE(WaitUntil([&] { return server->activated(); }, kStartTimeout));
  EXPECT_TRUE(client->running());
  EXPECT_TRUE(server->running());
  // Checked after the server's line has arrived: by then the second start has delivered its
  // signal, so the client's silence means something.
  EXPECT_FALSE(client->activated()) << client->errors().toStdString();
}

}  // namespace
}  // namespace tarvix
