/*
 * Checks that a second start of a program fails and notifies the first one instead. Guards with
 * the same names compete for a lock file, and the winner listens on a socket through which later
 * starts reach it; Activations counts those signals on the winner's side. The guards of a test
 * share one process and thread, so the tests wait with WaitUntil() or run the event loop with
 * Settle() before they judge a count. The last test covers the choice of folder.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstring>
#include <string>

#include "platform/instance/InstanceGuard.h"
#include "tests/support/TestSupport.h"

namespace tarvix::instance {
namespace {

using test::WaitUntil;

// Counts the activations a guard receives.
struct Activations {
  explicit Activations(InstanceGuard& guard) {
    // The lambda holds this object's address, so an Activations must stay where it was built for
    // as long as its guard can emit.
    QObject::connect(&guard, &InstanceGuard::activationRequested, [this] { ++count; });
  }
  int count = 0;
};

// Lets queued socket events run for a moment, to show that nothing more arrives.
void Settle() {
  // Up to 20 rounds of at most 5 ms each; a round ends early once no events are pending.
  for (int i = 0; i < 20; ++i)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  // lstat describes a link itself rather than its target. A failure is recorded without ending the
  // test, and the zeroed struct then yields mode 0.
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(InstanceGuard, SecondStartSignalsTheFirstAndFails) {
  test::IsolatedConfig isolated;
  InstanceGuard first("MutexTarvix", "Tarvix");
  Activations seen(first);
  ASSERT_TRUE(first.acquire());
  EXPECT_TRUE(first.isPrimary());
  EXPECT_EQ(first.lockPath().toStdString(), isolated.path() + "/run/MutexTarvix");
  EXPECT_EQ(first.socketPath().toStdString(), isolated.path() + "/run/Tarvix");
  EXPECT_TRUE(QFileInfo::exists(first.socketPath()));

  for (int start = 1; start <= 2; ++start) {
    InstanceGuard second("MutexTarvix", "Tarvix");
    EXPECT_FALSE(second.acquire());
    EXPECT_FALSE(second.isPrimary());
    // Waiting here, before the next start, ties each activation to the start that caused it.
    EXPECT_TRUE(WaitUntil([&] { return seen.count == start; })) << "start " << start;
  }
  Settle();
  EXPECT_EQ(seen.count, 2);
}

TEST(InstanceGuard, EachProgramNameHasItsOwnGuard) {
  test::IsolatedConfig isolated;
  InstanceGuard client("MutexTarvix", "Tarvix");
  InstanceGuard server("MutexTarvixServer", "TarvixServer");
  Activations clientSeen(client), serverSeen(server);
  ASSERT_TRUE(client.acquire());
  ASSERT_TRUE(server.acquire());

  InstanceGuard secondServer("MutexTarvixServer", "TarvixServer");
  EXPECT_FALSE(secondServer.acquire());
  EXPECT_TRUE(WaitUntil([&] { return serverSeen.count == 1; }));
  Settle();
  EXPECT_EQ(clientSeen.count, 0);
}

TEST(InstanceGuard, ReleaseLetsTheNextStartRun) {
  test::IsolatedConfig isolated;
  InstanceGuard first("MutexTarvix", "Tarvix");
  ASSERT_TRUE(first.acquire());
  const QString socket = first.socketPath();
  first.release();
  EXPECT_FALSE(first.isPrimary());
  EXPECT_FALSE(QFileInfo::exists(socket));

  InstanceGuard next("MutexTarvix", "Tarvix");
  Activations seen(next);
  EXPECT_TRUE(next.acquire());
  InstanceGuard third("MutexTarvix", "Tarvix");
  EXPECT_FALSE(third.acquire());
  EXPECT_TRUE(WaitUntil([&] { return seen.count == 1; }));
}

TEST(InstanceGuard, StaleSocketOfADeadInstanceIsReplaced) {
  test::IsolatedConfig isolated;
  const std::string path = isolated.path() + "/run/Tarvix";
  // What a crashed instance leaves behind: a bound socket file nobody listens on, and its
  // lock file (the lock itself went with the process).
  {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The zeroed struct and the - 1 keep the terminating null even when the path is too long for
    // the field.
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    // Closing does not remove the file that bind created. The path stays occupied, and another
    // bind to it would fail until the file is deleted.
    close(fd);
  }
  test::WriteFile(isolated.path() + "/run/MutexTarvix", "");

  InstanceGuard restarted("MutexTarvix", "Tarvix");
  Activations seen(restarted);
  ASSERT_TRUE(restarted.acquire());
  InstanceGuard second("MutexTarvix", "Tarvix");
  EXPECT_FALSE(second.acquire());
  EXPECT_TRUE(WaitUntil([&] { return seen.count == 1; }));
}

TEST(InstanceGuard, NoLockCountsAsARunningInstance) {
  QTemporaryDir dir;
  // The folder does not exist, so no lock file can be created in it.
  test::ScopedEnv runtime("XDG_RUNTIME_DIR", dir.filePath("missing").toLocal8Bit().constData());
  InstanceGuard guard("MutexTarvix", "Tarvix");
  EXPECT_FALSE(guard.acquire());
  EXPECT_FALSE(guard.isPrimary());
}

TEST(InstanceFolder, RuntimeFolderOrPrivateFolderInTmp) {
  QTemporaryDir tmp;
  const std::string root = tmp.path().toStdString();
  {
    test::ScopedEnv runtime("XDG_RUNTIME_DIR", "/run/user/4242");
    EXPECT_EQ(InstanceFolder(root), "/run/user/4242");
  }
  test::ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
  const std::string expected = root + "/tarvix-" + std::to_string(geteuid());
  EXPECT_EQ(InstanceFolder(root), expected);
  EXPECT_EQ(ModeOf(expected), 0700u);
  EXPECT_EQ(InstanceFolder(root), expected);  // found again as it is

  chmod(expected.c_str(), 0755);
  std::string error;
  // An existing folder with mode 0755 is refused, not repaired: the result is empty and the error
  // text names the mode that is needed.
  EXPECT_EQ(InstanceFolder(root, &error), std::nullopt);
  EXPECT_NE(error.find("0700"), std::string::npos) << error;
}

}  // namespace
}  // namespace tarvix::instance
