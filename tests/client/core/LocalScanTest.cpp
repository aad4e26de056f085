/*
 * Exercises the local scanning side against virtual sources described by small .tvs files: fitting
 * a page into the preview box, reading a source's abilities into the client state, starting a job,
 * and finding or picking a source. The fixture writes a description, builds a manager over that
 * folder, and lets a recording window collect what the client would display. The state is passed
 * in by the caller, so a test can preset values and see which ones a call leaves alone.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "client/core/LocalScan.h"
#include "platform/twain/VirtualSource.h"
#include "tests/client/core/RecordingWindow.h"
#include "tests/support/TestSupport.h"

namespace tarvix::client {
namespace {

using namespace twain;

TEST(FitToBox, FitsThePageIntoThePreviewBox) {
  struct Case {
    long double width, height;
    BoxSize box;
  };
  // The side that fills the box first sets the scale. A page of 8.5 by 11 takes the full width of
  // 300, and 300 * 11 / 8.5 = 388.2 gives 388; at 8.5 by 14 the height of 400 limits, and 400 *
  // 8.5 / 14 = 242.9 gives 243.
  const Case cases[] = {
      {8.5, 11, {300, 388}},       {8.5, 14, {243, 400}},
      {8.27L, 11.69L, {283, 400}}, {11, 8.5, {300, 232}},
      {3, 4, {300, 400}},          {1, 0.005L, {300, 2}},  // 1.5 ties to the even 2
      {1, 0.0025L, {300, 1}},                              // 0.75
      {8, 3, {300, 112}},                                  // 112.5 ties to the even 112
      {8, 5, {300, 188}},                                  // 187.5 ties to the even 188
  };
  for (const Case& c : cases)
    EXPECT_EQ(FitToBox(300, 400, c.width, c.height), c.box)
        << static_cast<double>(c.width) << "x" << static_cast<double>(c.height);
  // A page without width gives an empty box, since there is no ratio to fit.
  EXPECT_EQ(FitToBox(300, 400, 0, 11), BoxSize{});
}

class LocalScanTest : public ::testing::Test {
 protected:
  // Replaces s.tvs and the manager, so a reference from an earlier call dangles after the next
  // one. Other .tvs files in the folder stay and are listed too.
  TTwainManager& managerWith(const std::string& description) {
    test::WriteFile(m_dir.path().toStdString() + "/s.tvs", description);
    m_manager = std::make_unique<TTwainManager>(TwainDriverList{
        std::make_shared<VirtualDriver>(std::vector<std::string>{m_dir.path().toStdString()})});
    m_manager->setSourceManagerLoaded(true);
    return *m_manager;
  }
  ScanJobSeams jobSeams() { return {window, window, window, m_english}; }

  QTemporaryDir m_dir;
  std::unique_ptr<TTwainManager> m_manager;
  RecordingWindow window;
  LanguageTable m_english = BuiltInEnglish();
};

TEST_F(LocalScanTest, SetupReadsPageResolutionsAndLayoutMode) {
  TTwainManager& manager = managerWith(
      "name = HP Scanjet\nfamily = WIA\npage_size = 8.5 11\n"
      "resolution = enumeration fix32 75 150 300 600\n");
  ClientState state;
  state.SourceIndex = 0;
  SetupLocalSource(state, manager, window, window, ',');
  EXPECT_NEAR(static_cast<double>(state.PageWidth), 8.5, 1e-4);
  EXPECT_NEAR(static_cast<double>(state.PageHeight), 11, 1e-4);
  // Box and image get the same fitted size, so the picture fills its frame.
  EXPECT_EQ(window.bevel, (BoxSize{300, 388}));
  EXPECT_EQ(window.image, (BoxSize{300, 388}));
  EXPECT_EQ(window.items, (std::vector<std::string>{"75", "150", "300", "600"}));
  EXPECT_EQ(window.selected, 0);
  EXPECT_EQ(state.LayoutMode, 2);
  // Setup opens the source to question it and must close it again, or the source would stay
  // occupied until the next scan.
  EXPECT_FALSE(manager.source(0)->isOpen());

  SetupLocalSource(state, manager, window, window, '.');
  // With a point as decimal separator the same values are shown with one decimal. The list is
  // replaced and not appended to, so calling setup twice is fine.
  EXPECT_EQ(window.items, (std::vector<std::string>{"75.0", "150.0", "300.0", "600.0"}));
}

TEST_F(LocalScanTest, ASourceWithoutPageSizeKeepsThePreviousOne) {
  TTwainManager& manager = managerWith("name = A\npage_size = none\nresolution = none\n");
  ClientState state;
  state.SourceIndex = 0;
  state.PageWidth = 8.5;  // as a server reported them
  state.PageHeight = 11.69L;
  state.LayoutMode = 2;
  // A box size that does not match the kept page, so that a refit can be told from no change.
  window.bevel = {283, 400};
  SetupLocalSource(state, manager, window, window, ',');
  EXPECT_EQ(state.PageWidth, 8.5L);
  EXPECT_EQ(state.PageHeight, 11.69L);
  // 400 * 8.5 / 11.69 = 290.8, rounded to 291.
  EXPECT_EQ(window.bevel, (BoxSize{291, 400}));  // fitted to the kept page size
  EXPECT_TRUE(window.items.empty());
  // With an empty list nothing can be selected.
  EXPECT_EQ(window.selected, -1);
  EXPECT_EQ(state.LayoutMode, 0);
}

TEST_F(LocalScanTest, AnUnopenableSourceChangesOnlyTheLayoutMode) {
  TTwainManager& manager = managerWith("name = WIA thing\nfault_open = yes\n");
  ClientState state;
  state.SourceIndex = 0;
  SetupLocalSource(state, manager, window, window, ',');
  EXPECT_EQ(state.PageWidth, 0);
  EXPECT_EQ(window.bevel, (BoxSize{300, 400}));
  EXPECT_EQ(window.image, (BoxSize{300, 400}));
  // The list is emptied although the source did not open, while the page size and the preview box
  // keep their values.
  EXPECT_TRUE(window.items.empty());
  EXPECT_EQ(state.LayoutMode, 1);
}

TEST_F(LocalScanTest, NoSourceDoesNothing) {
  TTwainManager& manager = managerWith("name = A\n");
  ClientState state;
  SetupLocalSource(state, manager, window, window, ',');
  // The window's starting values are still there: without a source the list is not even cleared.
  EXPECT_EQ(window.items, std::vector<std::string>{"old"});
  EXPECT_EQ(window.selected, -2);
}

TEST_F(LocalScanTest, RemoteJobsSendTheirFieldsUnchanged) {
  TTwainManager& manager = managerWith("name = A\n");
  ClientState state;
  state.LocalMode = false;
  EXPECT_EQ(StartScanJob(state, manager, jobSeams(), "0|0|8,5|11,69", "sz", 300, ','),
            ScanSetupOutcome::Enabled);
  // The fields are joined by semicolons with the resolution first. The area keeps its decimal
  // commas, because a remote job does not parse it here.
  EXPECT_EQ(window.lines, std::vector<std::string>{"STARTSCAN;300;0|0|8,5|11,69;sz"});
  EXPECT_EQ(window.started, 1);
  EXPECT_EQ(window.stopped, 0);
}

TEST_F(LocalScanTest, LocalJobsEnableOrShowTheError) {
  struct Case {
    const char* description;
    const char* area;
    ScanSetupOutcome outcome;
  };
  // The cases fail at different stages: enabling, opening, and reading the area, where "x" is no
  // number. To the user they look the same.
  const Case cases[] = {
      {"name = A\n", "0|0|8,5|11", ScanSetupOutcome::Enabled},
      {"name = A\nfault_enable = yes\n", "0|0|8,5|11", ScanSetupOutcome::NotEnabled},
      {"name = A\nfault_open = yes\n", "0|0|8,5|11", ScanSetupOutcome::NotEnabled},
      {"name = A\n", "0|0|x|11", ScanSetupOutcome::BadArea},
  };
  for (const Case& c : cases) {
    // The window counts calls, so it is renewed for each case; otherwise started would be 2 in the
    // second.
    window = RecordingWindow();
    TTwainManager& manager = managerWith(c.description);
    ClientState state;
    state.LocalMode = true;
    state.SourceIndex = 0;
    state.PageWidth = 8.5;
    state.PageHeight = 11;
    EXPECT_EQ(StartScanJob(state, manager, jobSeams(), c.area, "sz", 75, ','), c.outcome);
    const bool failed = c.outcome != ScanSetupOutcome::Enabled;
    // The start is announced before the outcome is known. A failed job therefore has to be matched
    // by a stop, or the window would go on showing a running scan.
    EXPECT_EQ(window.started, 1);
    EXPECT_EQ(window.stopped, failed ? 1 : 0) << c.description;
    EXPECT_EQ(window.messages,
              failed ? std::vector<std::string>{"Error occured"} : std::vector<std::string>{});
    // A local job must send nothing to a server.
    EXPECT_TRUE(window.lines.empty());
    // A job that was enabled leaves its source in use, so it is closed before the next case
    // replaces the manager.
    manager.source(0)->close();
  }
}

TEST_F(LocalScanTest, TheLastSourceOfTheStoredNameIsFound) {
  // These files are written before the manager exists, so that its list holds all three: Other at
  // 0 and Twin at both 1 and 2.
  test::WriteFile(m_dir.path().toStdString() + "/b.tvs", "name = Other\n");
  test::WriteFile(m_dir.path().toStdString() + "/c.tvs", "name = Twin\n");
  TTwainManager& manager = managerWith("name = Twin\n");  // s.tvs: listed last
  ASSERT_EQ(manager.SourceCount(), 3);
  EXPECT_EQ(FindStoredSource(manager, "Twin"), 2);
  EXPECT_EQ(FindStoredSource(manager, "Other"), 0);
  EXPECT_EQ(FindStoredSource(manager, "twin"), -1);  // letter case counts
  EXPECT_EQ(FindStoredSource(manager, ""), -1);
  EXPECT_EQ(SourceProductName(manager, 0), "Other");
  // An index on either side of the list gives an empty name, so callers may pass the -1 of a
  // failed search.
  EXPECT_EQ(SourceProductName(manager, -1), "");
  EXPECT_EQ(SourceProductName(manager, 3), "");
}

TEST_F(LocalScanTest, PickingALocalSourceReadsTheListAfresh) {
  TTwainManager& manager = managerWith("name = First\n");
  // Asking for the count makes the manager read its list now, before the second file appears.
  ASSERT_EQ(manager.SourceCount(), 1);
  std::vector<std::string> offered;
  // The hook stands in for the selection dialog: it gets the sources on offer and returns the
  // index of the chosen one, here the last.
  manager.setSelectSourceHook([&](const std::vector<TTwainIdentity>& sources) {
    for (const TTwainIdentity& id : sources)
      offered.push_back(id.ProductName);
    return static_cast<int>(sources.size()) - 1;
  });
  // A scanner plugged in after the list was read is offered.
  test::WriteFile(m_dir.path().toStdString() + "/z.tvs", "name = Plugged in\n");
  EXPECT_EQ(PickLocalSource(manager), std::optional<int>(1));
  EXPECT_EQ(offered, (std::vector<std::string>{"First", "Plugged in"}));

  manager.setSelectSourceHook([](const std::vector<TTwainIdentity>&) { return -1; });
  // A dialog closed without a choice returns -1 as a value. That differs from nullopt, which means
  // that no dialog could be offered.
  EXPECT_EQ(PickLocalSource(manager), std::optional<int>(-1));
}

TEST_F(LocalScanTest, PickingWithoutTwainGivesNothing) {
  TTwainManager& manager = managerWith("name = First\n");
  manager.setLibraryLoaded(false);
  // This flag is static and outlives the test, so it is set back below. EXPECT rather than ASSERT
  // between the two calls lets the reset run even when the check fails.
  TTwainManager::setTwainInstalled(false);
  EXPECT_EQ(PickLocalSource(manager), std::nullopt);
  TTwainManager::setTwainInstalled(true);
  // The same manager works again once the flag is back, so the earlier refusal was not remembered.
  EXPECT_EQ(PickLocalSource(manager).has_value(), true);
}

}  // namespace
}  // namespace tarvix::client
