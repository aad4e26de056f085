/*
 * Drives TTwainManager through its two stages, library loaded and then manager open, and checks
 * that sources are listed only in the second. The sources come from drivers given to the
 * constructor: VirtualDriver reads description files from a folder, while FakeDriver gets its
 * devices from maker functions. Other tests cover the hook that lets a user pick a source and the
 * folders the default drivers search.
 */
#include <gtest/gtest.h>

#include "tests/platform/twain/VirtualFixture.h"
#include "tests/support/FakeTwain.h"

namespace tarvix::twain {
namespace {

using test::NoTwain;

class ManagerTest : public test::VirtualFixture {};

TEST_F(ManagerTest, NoTwainMeansNoLibraryNoSourcesNoDialog) {
  writeSource("a.tvs", "name = A\n");
  // The folder holds a valid description and the manager gets a driver for it, so the count of 0
  // below is due to NoTwain and not to a lack of sources.
  NoTwain noTwain;
  TTwainManager manager({std::make_shared<VirtualDriver>(std::vector<std::string>{folder()})});
  bool hookCalled = false;
  manager.setSelectSourceHook([&](const std::vector<TTwainIdentity>&) {
    hookCalled = true;
    return 0;
  });
  EXPECT_FALSE(manager.loadLibrary());
  EXPECT_FALSE(manager.LibraryLoaded());
  EXPECT_FALSE(manager.setSourceManagerLoaded(true));
  EXPECT_EQ(manager.SourceCount(), 0);
  EXPECT_EQ(manager.source(0), nullptr);
  EXPECT_EQ(manager.selectSource(), -1);
  EXPECT_FALSE(hookCalled);
}

TEST_F(ManagerTest, SourcesComeFromEveryDriverAndOnlyWhileTheManagerIsOpen) {
  // Written in reverse order on purpose: a.tvs still comes first in the list, because files are
  // ordered by name and not by when they were written.
  writeSource("b.tvs", "name = Second\n");
  writeSource("a.tvs", "name = First\nfamily = Fam\n");
  auto fake = std::make_shared<test::FakeDriver>();
  fake->makers.push_back([] {
    auto device = std::make_unique<test::FakeDevice>();
    device->id.ProductName = "Fake";
    return device;
  });
  TTwainManager manager(
      {std::make_shared<VirtualDriver>(std::vector<std::string>{folder()}), fake});
  EXPECT_EQ(manager.SourceCount(), 0);
  EXPECT_TRUE(manager.loadLibrary());
  EXPECT_TRUE(manager.loadLibrary());  // also when it already was
  // Loading the library alone lists nothing; the manager has to be opened too.
  EXPECT_EQ(manager.SourceCount(), 0);
  ASSERT_TRUE(manager.setSourceManagerLoaded(true));
  ASSERT_EQ(manager.SourceCount(), 3);
  EXPECT_EQ(manager.source(0)->ProductName(), "First");
  EXPECT_EQ(manager.source(0)->ProductFamily(), "Fam");
  EXPECT_EQ(manager.source(1)->ProductName(), "Second");
  EXPECT_EQ(manager.source(2)->ProductName(), "Fake");
  // Indexes run on across drivers in constructor order: two virtual sources take 0 and 1, so the
  // first fake device gets 2.
  EXPECT_EQ(manager.source(2)->index(), 2);
  EXPECT_EQ(manager.source(3), nullptr);
  EXPECT_EQ(manager.source(-1), nullptr);

  // Closing drops the list; a source installed meanwhile shows after reopening.
  writeSource("c.tvs", "name = Third\n");
  // Still 3, as the list is a snapshot taken when the manager opened.
  EXPECT_EQ(manager.SourceCount(), 3);
  manager.setSourceManagerLoaded(false);
  EXPECT_EQ(manager.SourceCount(), 0);
  manager.setSourceManagerLoaded(true);
  EXPECT_EQ(manager.SourceCount(), 4);
  // Unloading the library also closes the manager, without a separate call for it.
  manager.setLibraryLoaded(false);
  EXPECT_FALSE(manager.SourceManagerLoaded());
  EXPECT_EQ(manager.SourceCount(), 0);
}

TEST_F(ManagerTest, ClosingTheManagerClosesItsSources) {
  auto fake = std::make_shared<test::FakeDriver>();
  test::CallLog log;
  fake->makers.push_back([&] {
    auto device = std::make_unique<test::FakeDevice>();
    // Keeps hold of the device's log before the device is handed over, since the test reads it
    // after the manager has closed.
    log = device->log;
    return device;
  });
  TTwainManager manager({fake});
  // Opening works without a loadLibrary() call before it.
  manager.setSourceManagerLoaded(true);
  ASSERT_TRUE(manager.source(0)->open());
  manager.setSourceManagerLoaded(false);
  // The test never closes the source itself, so the "close" entry comes from closing the manager.
  EXPECT_EQ(*log, (std::vector<std::string>{"open", "close"}));
}

TEST_F(ManagerTest, SelectSourceAnswersTheHooksIndexOrMinusOne) {
  writeSource("a.tvs", "name = A\n");
  writeSource("b.tvs", "name = B\n");
  auto manager = openManager();
  EXPECT_EQ(manager->selectSource(), -1);  // no dialog installed
  std::vector<std::string> shown;
  int answer = 1;
  manager->setSelectSourceHook([&](const std::vector<TTwainIdentity>& sources) {
    shown.clear();
    for (const auto& s : sources)
      shown.push_back(s.ProductName);
    return answer;
  });
  EXPECT_EQ(manager->selectSource(), 1);
  EXPECT_EQ(shown, (std::vector<std::string>{"A", "B"}));
  // With two sources only 0 and 1 are valid answers; anything else becomes -1, so callers never
  // get an index they can't use.
  for (int outOfRange : {-1, 2, 99}) {
    answer = outOfRange;
    EXPECT_EQ(manager->selectSource(), -1) << outOfRange;
  }
  // 0 was a valid answer while the manager was open, so the -1 below comes from the closed
  // manager.
  answer = 0;
  manager->setSourceManagerLoaded(false);
  EXPECT_EQ(manager->selectSource(), -1);
}

TEST_F(ManagerTest, DefaultFoldersFollowTheEnvironment) {
  {
    test::ScopedEnv dir("TARVIX_SOURCES_DIR", "/some/where");
    // The variable replaces the default folders instead of adding to them.
    EXPECT_EQ(DefaultVirtualSourceFolders(), std::vector<std::string>{"/some/where"});
  }
  test::ScopedEnv dir("TARVIX_SOURCES_DIR", nullptr);
  test::ScopedEnv config("XDG_CONFIG_HOME", "/cfg");
  const auto folders = DefaultVirtualSourceFolders();
  ASSERT_EQ(folders.size(), 2u);
  // Only the end is compared, as the test does not set what comes before it.
  EXPECT_TRUE(folders[0].ends_with("/sources"));
  EXPECT_EQ(folders[1], "/cfg/tarvix/sources");

  // A relative XDG_CONFIG_HOME counts as unset, as everywhere else.
  test::ScopedEnv relative("XDG_CONFIG_HOME", "cfg"), home("HOME", "/home/ann");
  // With the relative value ignored, the path is built from HOME and .config.
  EXPECT_EQ(DefaultVirtualSourceFolders()[1], "/home/ann/.config/tarvix/sources");
}

TEST_F(ManagerTest, DefaultDriversListTheFolderOfTheEnvironment) {
  writeSource("a.tvs", "name = From env\n");
  test::ScopedEnv dir("TARVIX_SOURCES_DIR", folder().c_str());
  TTwainManager manager(DefaultDrivers());
  manager.setSourceManagerLoaded(true);
  // Exactly one, because the variable shuts out the default folders and whatever sources they may
  // hold on this machine.
  ASSERT_EQ(manager.SourceCount(), 1);
  EXPECT_EQ(manager.source(0)->ProductName(), "From env");
}

TEST_F(ManagerTest, ABrokenDescriptionIsSkipped) {
  writeSource("a.tvs", "name = Good\n");
  // This range has two numbers, while a complete one has a minimum, a maximum and a step. The
  // whole file is dropped, rather than listed without its resolution, and the other files still
  // load. The text file is passed over for its extension.
  writeSource("b.tvs", "name = Bad\nresolution = range fix32 75\n");
  writeSource("c.txt", "name = Not a source file\n");
  auto manager = openManager();
  ASSERT_EQ(manager->SourceCount(), 1);
  EXPECT_EQ(manager->source(0)->ProductName(), "Good");
}

}  // namespace
}  // namespace tarvix::twain
