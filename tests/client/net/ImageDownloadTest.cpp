/*
 * Runs getimg against a scripted server and checks the file it leaves, the result it reports and
 * the thread that result arrives on. The variable "temp" points into a private folder, where the
 * download writes tempc.jpg. The completion travels through MainThreadHandoff and runs only while
 * the test runs the event loop, so download() starts a transfer, waits for the callback and
 * returns what it got.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <QObject>
#include <QTemporaryDir>
#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "client/net/ImageDownload.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TestSupport.h"

namespace tarvix::client {
namespace {

using namespace std::chrono_literals;
using Answer = test::ScriptedServer::Answer;
using End = DownloadResult::End;

// The temporary folder of the test, and one download at a time handed to this thread.
class ImageDownloadTest : public ::testing::Test {
 protected:
  std::string tempc() const { return m_temp.path().toStdString() + "/tempc.jpg"; }

  // Runs one download to the end: TransferDone's result, and on which thread it came.
  DownloadResult download(std::uint16_t port, std::chrono::milliseconds idle = 10s) {
    // Both variables stand outside the inner scope because the callback writes to them and must
    // find them alive for as long as getimg exists.
    std::optional<DownloadResult> done;
    std::thread::id doneOn;
    {
      getimg download({"127.0.0.1", port, 5s, idle}, m_handoff, [&](const DownloadResult& r) {
        done = r;
        doneOn = std::this_thread::get_id();
      });
      EXPECT_TRUE(test::WaitUntil([&] { return done.has_value(); }, 20s));
    }
    // If the callback never came, doneOn still holds the id of no thread, so this check fails as
    // well.
    EXPECT_EQ(doneOn, std::this_thread::get_id());  // on the main thread
    // After a time-out the default result lets the test go on to its other checks instead of
    // throwing.
    return done.value_or(DownloadResult{});
  }

  QTemporaryDir m_temp;
  // Initialised after m_temp, whose path it needs; members are set up in the order they are
  // declared.
  test::ScopedEnv m_tempVariable{"temp", m_temp.path().toUtf8().constData()};
  QObject m_context;
  thread::MainThreadHandoff m_handoff{&m_context};
};

TEST_F(ImageDownloadTest, TheBytesGoToTheFileAsTheyArrive) {
  // The old content must not be empty, or the server could not tell a fresh file from one left as
  // it was.
  test::WriteFile(tempc(), "an older download");
  // Atomic because the server's thread sets them while the main thread waits in download().
  std::atomic<bool> firstWritten{false};
  std::atomic<bool> freshBeforeConnect{false};
  test::ScriptedServer server(std::vector<Answer>{{.custom = [&](netio::TcpConnection& c) {
    // The file was made afresh before the connection came.
    freshBeforeConnect = test::ReadFile(tempc()).empty();
    c.writeAll(std::string(100000, 'a'));
    // The first piece reaches the file while the rest has not been sent.
    const auto limit = std::chrono::steady_clock::now() + 10s;
    // The time limit turns a download that holds its bytes back until the end into a failed check
    // rather than a hang.
    while (std::filesystem::file_size(tempc()) < 100000 && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(1ms);
    firstWritten = std::filesystem::file_size(tempc()) == 100000;
    c.writeAll("end");
  }}});
  const DownloadResult result = download(server.port());
  EXPECT_EQ(server.requests(), std::vector<std::string>{"STARTTRANS"});
  EXPECT_TRUE(freshBeforeConnect);
  EXPECT_TRUE(firstWritten);
  EXPECT_EQ(result.end, End::Closed);
  EXPECT_EQ(result.DownloadPath, tempc());
  // 100000 bytes of the first piece and 3 of "end".
  EXPECT_EQ(result.bytes, 100003u);
  EXPECT_EQ(test::ReadFile(tempc()), std::string(100000, 'a') + "end");
}

TEST_F(ImageDownloadTest, ALinkPlantedUnderTheNameIsNotFollowed) {
  const std::string victim = m_temp.path().toStdString() + "/victim";
  test::WriteFile(victim, "keep");
  // Opening tempc.jpg through this link would empty and overwrite the victim. The link itself must
  // be replaced by a regular file, leaving the victim's "keep" alone.
  ASSERT_EQ(::symlink(victim.c_str(), tempc().c_str()), 0);
  test::ScriptedServer server(std::vector<Answer>{{"picture"}});
  EXPECT_EQ(download(server.port()).end, End::Closed);
  EXPECT_FALSE(std::filesystem::is_symlink(tempc()));
  EXPECT_EQ(test::ReadFile(tempc()), "picture");
  EXPECT_EQ(test::ReadFile(victim), "keep");
}

TEST_F(ImageDownloadTest, EveryEndingReachesTransferDone) {
  std::uint16_t closedPort = 0;
  {
    netio::TcpListener gone("127.0.0.1", 0);
    closedPort = gone.port();
  }
  struct Case {
    const char* name;
    std::optional<Answer> answer;  // none: nobody listens
    End end;
  };
  const Case cases[] = {
      {"closed at once", Answer{}, End::Closed},
      {"no server", std::nullopt, End::NoConnection},
      {"reset", Answer{.bytes = "part", .reset = true}, End::Broken},
      {"never closes", Answer{.bytes = "part", .hold = true}, End::TimedOut},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Written again for each case, so a failed download must also remove the older file and not
    // merely avoid leaving its own part.
    test::WriteFile(tempc(), "an older download");
    // Optional, so that the case without an answer starts no server and uses the closed port.
    std::optional<test::ScriptedServer> server;
    if (c.answer)
      server.emplace(std::vector<Answer>{*c.answer});
    // The 300 ms are the idle limit, which ends the case where the server sends "part" and then
    // keeps the connection open.
    const DownloadResult result = download(server ? server->port() : closedPort, 300ms);
    EXPECT_EQ(result.end, c.end);
    EXPECT_EQ(result.error.empty(), c.end == End::Closed) << result.error;
    // A whole download is its file (here empty); of one cut short, nothing stays.
    if (c.end == End::Closed)
      EXPECT_EQ(test::ReadFile(tempc()), "");
    else
      EXPECT_FALSE(std::filesystem::exists(tempc()));
  }
}

TEST_F(ImageDownloadTest, WithoutAFileItDoesNotConnect) {
  // Overrides the fixture's variable with a folder that does not exist, so tempc.jpg cannot be
  // created.
  test::ScopedEnv missing("temp", (m_temp.path().toStdString() + "/missing").c_str());
  test::ScriptedServer server(std::vector<Answer>{{"picture"}});
  const DownloadResult result = download(server.port());
  EXPECT_EQ(result.end, End::NoFile);
  EXPECT_NE(result.error.find("missing/tempc.jpg"), std::string::npos) << result.error;
  // A connection that must not happen cannot be waited for, so a mistaken one gets 50 ms to show
  // up in requests().
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(ImageDownloadTest, AClosedHandOffLetsTheThreadEndWithoutItsCompletion) {
  test::ScriptedServer server(std::vector<Answer>{{"picture"}});
  bool done = false;
  {
    getimg download({"127.0.0.1", server.port(), 5s, 10s}, m_handoff,
                    [&](const DownloadResult&) { done = true; });
    // Once the request has arrived, the thread is known to be in the middle of its download when
    // the hand-off closes.
    EXPECT_TRUE(test::WaitUntil([&] { return !server.requests().empty(); }));
    m_handoff.close();  // the window goes: the thread must not wait for it
  }
  // Checked after getimg has been destroyed, so a completion delivered while it shuts down would
  // count too.
  EXPECT_FALSE(done);
}

}  // namespace
}  // namespace tarvix::client
