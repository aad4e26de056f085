/*
 * Pins how a destination path yields a folder, how that folder decides whether a target is usable,
 * and how the list of recent targets travels to and from values named F0, F1 and so on. The folder
 * checks run against a real temporary directory, because their answers depend on what the disk
 * holds. The recent-target tests replace the registry with an in-memory lookup, and feed saved
 * values back into the loader to prove the round trip.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <map>
#include <string>

#include "client/core/Destinations.h"
#include "tests/support/TestSupport.h"

namespace tarvix::client {
namespace {

using Outcome = TargetCheck::Outcome;

TEST(DestinationFolder, UpToTheLastSlash) {
  struct Case {
    const char* destination;
    const char* folder;
  };
  // The separating slash is dropped unless it is the root or follows another slash: "/page.jpg"
  // gives "/", and "/scans//page.jpg" keeps both slashes.
  const Case cases[] = {
      {"/scans/page.jpg", "/scans"},
      {"/page.jpg", "/"},
      {"page.jpg", ""},
      {"", ""},
      {"scans/page.jpg", "scans"},
      {"/scans.old/page.v2.jpg", "/scans.old"},
      {"/scans//page.jpg", "/scans//"},
      {"/scans/", "/scans"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DestinationFolder(c.destination), c.folder) << c.destination;
}

class DestinationCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here makes googletest skip the test body, so no path is built on a missing
    // root.
    ASSERT_TRUE(m_root.isValid());
    std::filesystem::create_directories(path("scans"));
    test::WriteFile(path("file"), "x");
  }
  std::string path(const std::string& name) const {
    return m_root.path().toStdString() + "/" + name;
  }
  QTemporaryDir m_root;
};

TEST_F(DestinationCheck, FolderPartDecides) {
  struct Case {
    std::string destination;
    Outcome outcome;
    std::string folder;
    bool red;
  };
  // A bare name has no folder to look for and passes. An empty destination fails the check but is
  // not shown red.
  const Case cases[] = {
      {path("scans/page.jpg"), Outcome::Ok, "", false},
      {path("missing/page.jpg"), Outcome::MissingFolder, path("missing"), true},
      {path("file/page.jpg"), Outcome::MissingFolder, path("file"), true},  // a file, no folder
      {"page.jpg", Outcome::Ok, "", false},
      {"/page.jpg", Outcome::Ok, "", false},
      {"", Outcome::NoDestination, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.destination);
    EXPECT_EQ(CheckTarget(c.destination), (TargetCheck{c.outcome, c.folder}));
    EXPECT_EQ(DestinationShownRed(c.destination), c.red);
  }
}

TEST_F(DestinationCheck, FolderMadeLaterTurnsTheRowBack) {
  const std::string destination = path("later/page.jpg");
  EXPECT_TRUE(DestinationShownRed(destination));
  std::filesystem::create_directories(path("later"));
  // The same string changes its answer, so the result must come from the disk at each call and not
  // from a remembered check.
  EXPECT_FALSE(DestinationShownRed(destination));
  EXPECT_TRUE(CheckTarget(destination).ok());
}

TEST(TargetCheck, Messages) {
  const TargetCheck none{Outcome::NoDestination, {}};
  EXPECT_EQ(none.messageKey(), "m024");
  EXPECT_EQ(none.message("Select a file name"), "Select a file name");

  const TargetCheck missing{Outcome::MissingFolder, "/data/missing"};
  EXPECT_EQ(missing.messageKey(), "m035");
  EXPECT_EQ(missing.message("Directory does not exist"),
            "Directory does not exist : /data/missing");

  EXPECT_EQ(TargetCheck{}.messageKey(), "");
}

// The values of a key, as the registry holds them.
class KeyValues {
 public:
  explicit KeyValues(std::map<std::string, std::string> values) : m_values(std::move(values)) {}
  std::optional<std::string> operator()(const std::string& name) const {
    const auto it = m_values.find(name);
    // A missing name must differ from a stored empty text: the loader stops at the first and keeps
    // the second as a row.
    if (it == m_values.end())
      return std::nullopt;
    return it->second;
  }

 private:
  std::map<std::string, std::string> m_values;
};

using Values = std::vector<std::pair<std::string, std::string>>;

TEST(RecentTargets, LoadStopsAtTheFirstGapAndSaveDropsTheRest) {
  // F2 is absent, so loading ends after F1 and never reaches F3; saving those two rows then yields
  // no F3.
  const KeyValues stored({{"F0", "/a.jpg"}, {"F1", ""}, {"F3", "/d.jpg"}});
  const std::vector<std::string> rows = RecentTargetsFromValues(stored);
  EXPECT_EQ(rows, (std::vector<std::string>{"/a.jpg", ""}));
  EXPECT_EQ(RecentTargetValues(rows), (Values{{"F0", "/a.jpg"}, {"F1", ""}}));
}

TEST(RecentTargets, RowsKeepOrderAndDuplicates) {
  // Eleven rows reach a two-digit name. F10 sorts before F2 in the map, so the order survives only
  // if the loader asks for names by number.
  const std::vector<std::string> rows{"/b.jpg", "/a.jpg", "/b.jpg", "/c.jpg", "/d.jpg", "/e.jpg",
                                      "/f.jpg", "/g.jpg", "/h.jpg", "/i.jpg", "/j.jpg"};
  const Values values = RecentTargetValues(rows);
  ASSERT_EQ(values.size(), rows.size());
  EXPECT_EQ(values[2], (std::pair<std::string, std::string>{"F2", "/b.jpg"}));
  EXPECT_EQ(values[10].first, "F10");
  const KeyValues stored({values.begin(), values.end()});
  EXPECT_EQ(RecentTargetsFromValues(stored), rows);
}

TEST(RecentTargets, EmptyKey) {
  EXPECT_TRUE(RecentTargetsFromValues(KeyValues({})).empty());
  EXPECT_TRUE(RecentTargetValues({}).empty());
}

}  // namespace
}  // namespace tarvix::client
