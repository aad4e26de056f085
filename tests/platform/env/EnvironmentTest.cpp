/*
 * Checks how the program finds its folders from the environment and how it guards its private
 * temporary folder. Tables of cases set variables through ScopedEnv and compare the folder that
 * comes back. TempFolderTest clears the temp variables and passes a root of its own, so the
 * fallback folder is created inside a QTemporaryDir. The last tests prepare folders in different
 * states and expect only a real folder of the running user with mode 0700 to be accepted. Steps
 * that give a folder to another user are skipped unless the tests run as root.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <optional>
#include <string>

#include "platform/env/Environment.h"
#include "tests/support/TestSupport.h"

namespace tarvix::env {
namespace {

using test::ScopedEnv;

// Uses lstat, so a link would show its own mode and not its target's. The mask keeps the set-id
// and sticky bits, which makes a comparison with 0700 exact. If the call fails, the zeroed struct
// yields 0.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(ReadEnvVar, ValueOrEmpty) {
  {
    // Each block ends its ScopedEnv before the next one takes over the same variable. An unset and
    // an empty variable cannot be told apart by the result.
    ScopedEnv unset("TARVIX_TEST_VAR", nullptr);
    EXPECT_EQ(ReadEnvVar("TARVIX_TEST_VAR"), "");
  }
  {
    ScopedEnv empty("TARVIX_TEST_VAR", "");
    EXPECT_EQ(ReadEnvVar("TARVIX_TEST_VAR"), "");
  }
  // Longer than any fixed buffer would hold: the whole value comes back.
  const std::string longValue(300, 'x');
  ScopedEnv set("TARVIX_TEST_VAR", longValue.c_str());
  EXPECT_EQ(ReadEnvVar("TARVIX_TEST_VAR"), longValue);
}

TEST(ProgramFolder, IsTheFolderOfTheRunningProgram) {
  const std::string folder = ProgramFolder();
  EXPECT_EQ(folder, QCoreApplication::applicationDirPath().toStdString());
  // Must stop the test here, since back() on an empty string is undefined. Having no slash at the
  // end lets a caller append "/" and a name.
  ASSERT_FALSE(folder.empty());
  EXPECT_NE(folder.back(), '/');
}

TEST(ConfigHome, AbsoluteXdgConfigHomeElseTheHomesConfigFolder) {
  struct Case {
    const char* xdg;
    const char* home;
    std::string folder;
  };
  // An absolute XDG_CONFIG_HOME is used as it stands, with no ".config" added; that part is added
  // only to HOME.
  const Case cases[] = {
      {"/cfg", "/home/ann", "/cfg"},
      {nullptr, "/home/ann", "/home/ann/.config"},
      {"", "/home/ann", "/home/ann/.config"},
      {"cfg", "/home/ann", "/home/ann/.config"},  // relative: ignored, as XDG says
      {"./cfg", "/home/ann", "/home/ann/.config"},
  };
  for (const Case& c : cases) {
    ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg), home("HOME", c.home);
    EXPECT_EQ(ConfigHome(), c.folder) << (c.xdg ? c.xdg : "(unset)");
  }
}

// The temporary folder with the environment of one case and a private tmp root of the
// test's own, so that the real /tmp/tarvix-<uid> is never touched.
class TempFolderTest : public ::testing::Test {
 protected:
  std::string root() const { return m_tmp.path().toStdString(); }
  // The folder name ends in the effective user id, so each user gets a folder apart under a shared
  // root.
  std::string privateFolder() const { return root() + "/tarvix-" + std::to_string(geteuid()); }

  QTemporaryDir m_tmp;
  // All five variables are unset as soon as the fixture is built, so a test that sets none of them
  // gets the private folder whatever the host's environment holds.
  ScopedEnv m_e1{"temp", nullptr}, m_e2{"TEMP", nullptr}, m_e3{"tmp", nullptr},
      m_e4{"TMP", nullptr}, m_e5{"TMPDIR", nullptr};
};

TEST_F(TempFolderTest, FirstAbsoluteVariableWinsElseThePrivateFolder) {
  struct Case {
    const char* temp;
    const char* TEMP;
    const char* tmp;
    const char* TMP;
    const char* TMPDIR;
    std::optional<std::string> folder;  // nullopt: the private folder
  };
  // The variables are asked in the order of the columns, and one that is unset, empty or relative
  // passes the question on. With temp "scans", TEMP unset and tmp "/t/c", the answer is "/t/c".
  // The chosen value comes back unchanged, trailing slash included.
  const Case cases[] = {
      {nullptr, nullptr, nullptr, nullptr, nullptr, std::nullopt},
      {"/t/a", nullptr, nullptr, nullptr, nullptr, "/t/a"},
      {nullptr, "/t/b", nullptr, nullptr, nullptr, "/t/b"},
      {nullptr, nullptr, "/t/c", nullptr, nullptr, "/t/c"},
      {nullptr, nullptr, nullptr, "/t/d", nullptr, "/t/d"},
      {nullptr, nullptr, nullptr, nullptr, "/t/e", "/t/e"},
      {"/t/a", "/t/b", "/t/c", "/t/d", "/t/e", "/t/a"},
      {nullptr, "/t/b", "/t/c", nullptr, nullptr, "/t/b"},
      {"", "", "/t/c", nullptr, nullptr, "/t/c"},  // an empty value counts as unset
      {"", "", "", "", "", std::nullopt},
      {"scans", nullptr, "/t/c", nullptr, nullptr, "/t/c"},  // so does a relative one
      {nullptr, nullptr, nullptr, nullptr, "./tmp", std::nullopt},
      {"/t/a/", nullptr, nullptr, nullptr, nullptr, "/t/a/"},
  };
  for (const Case& c : cases) {
    ScopedEnv e1("temp", c.temp), e2("TEMP", c.TEMP), e3("tmp", c.tmp), e4("TMP", c.TMP),
        e5("TMPDIR", c.TMPDIR);
    EXPECT_EQ(TempFolder(root()), c.folder.value_or(privateFolder()))
        << (c.temp ? c.temp : "-") << " " << (c.TEMP ? c.TEMP : "-") << " " << (c.tmp ? c.tmp : "-")
        << " " << (c.TMP ? c.TMP : "-") << " " << (c.TMPDIR ? c.TMPDIR : "-");
  }
  // Nothing in the test makes this folder, so the fallback cases above created it, and with access
  // for its owner alone.
  EXPECT_EQ(ModeOf(privateFolder()), 0700u);
}

TEST_F(TempFolderTest, APrivateFolderThatIsNotOursLeavesTheProgramFolder) {
  const std::string elsewhere = root() + "/elsewhere";
  ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
  // The link points to a folder of our own with mode 0700, so only its being a link can be the
  // reason for the refusal.
  ASSERT_EQ(symlink(elsewhere.c_str(), privateFolder().c_str()), 0);
  EXPECT_EQ(TempFolder(root()), ProgramFolder()) << "a link";

  // The link has to go first, because mkdir fails on a name that is taken.
  ASSERT_EQ(unlink(privateFolder().c_str()), 0);
  ASSERT_EQ(mkdir(privateFolder().c_str(), 0755), 0);
  EXPECT_EQ(TempFolder(root()), ProgramFolder()) << "open to others";

  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to hand the folder to another user";
  ASSERT_EQ(chmod(privateFolder().c_str(), 0700), 0);
  // Shows that the folder is accepted in this state, so the change of owner below is the only
  // cause of the last refusal.
  EXPECT_EQ(TempFolder(root()), privateFolder());
  ASSERT_EQ(chown(privateFolder().c_str(), 65534, 65534), 0);
  EXPECT_EQ(TempFolder(root()), ProgramFolder()) << "another user's";
}

TEST(TempFilePath, FolderSlashNameWithATrailingSlashKept) {
  ScopedEnv temp("temp", "/var/tmp/");
  // The slash is added without looking at the end of the folder, which gives two in a row; POSIX
  // reads them as one within a path.
  EXPECT_EQ(TempFilePath("tempc.jpg"), "/var/tmp//tempc.jpg");
}

TEST(EnsurePrivateFolder, OnlyARealFolderOfOursWithMode0700) {
  QTemporaryDir tmp;
  const std::string base = tmp.path().toStdString();
  struct Case {
    const char* name;
    // A plain function pointer: the lambdas capture nothing, so the path and the base folder have
    // to come in as arguments.
    void (*prepare)(const std::string& path, const std::string& base);
    bool accepted;
  };
  const Case cases[] = {
      {"missing", [](const std::string&, const std::string&) {}, true},
      {"0700", [](const std::string& p, const std::string&) { mkdir(p.c_str(), 0700); }, true},
      {"0755",
       [](const std::string& p, const std::string&) {
         // The umask can take bits away from mkdir's mode but not from chmod's, so the wider mode
         // is set in a second step.
         mkdir(p.c_str(), 0700);
         chmod(p.c_str(), 0755);
       },
       false},
      {"0777 sticky",
       [](const std::string& p, const std::string&) {
         mkdir(p.c_str(), 0700);
         chmod(p.c_str(), 01777);
       },
       false},
      {"0770",
       [](const std::string& p, const std::string&) {
         mkdir(p.c_str(), 0700);
         chmod(p.c_str(), 0770);
       },
       false},
      {"plain file", [](const std::string& p, const std::string&) { test::WriteFile(p, "x"); },
       false},
      {"link to a 0700 folder",
       [](const std::string& p, const std::string& b) {
         // The target would pass on its own, which leaves the link as the only ground for
         // refusing.
         const std::string target = b + "/target";
         mkdir(target.c_str(), 0700);
         ASSERT_EQ(symlink(target.c_str(), p.c_str()), 0);
       },
       false},
  };
  int index = 0;
  for (const Case& c : cases) {
    // Every case gets its own path, so what an earlier one left behind cannot influence it.
    const std::string path = base + "/case" + std::to_string(index++);
    c.prepare(path, base);
    std::string error;
    EXPECT_EQ(EnsurePrivateFolder(path, &error), c.accepted) << c.name << ": " << error;
    // Holds for the folder that was missing as well: it was created with exactly this mode.
    if (c.accepted) {
      EXPECT_EQ(ModeOf(path), 0700u) << c.name;
    }
  }
}

TEST(EnsurePrivateFolder, RefusesAFolderOfAnotherUser) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to hand a folder to another user";
  QTemporaryDir tmp;
  const std::string path = tmp.path().toStdString() + "/theirs";
  // The mode is already right, so the owner alone decides, and the message must say so.
  ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
  ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
  std::string error;
  EXPECT_FALSE(EnsurePrivateFolder(path, &error));
  EXPECT_NE(error.find("another user"), std::string::npos) << error;
}

}  // namespace
}  // namespace tarvix::env
