/*
 * Checks what happens to a downloaded picture once its transfer has ended. TransferDone first
 * looks at how the download ended; after a clean close the run's flags choose between moving the
 * file to a free name, showing it as a preview, or printing it. The queue left in the run then
 * decides, for a final scan, whether the next job starts or the progress stops. The fixture uses
 * real files in temporary folders, while window calls are recorded as text, so each test compares
 * both the events and what is on disk.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <string>
#include <vector>

#include "client/core/TransferDone.h"
#include "tests/client/core/RecordingWindow.h"
#include "tests/support/TestSupport.h"

namespace tarvix::client {
namespace {

using End = DownloadResult::End;
using Events = std::vector<std::string>;

// A downloaded "tempc.jpg" in a temporary folder, and a folder for the pictures.
class TransferDoneTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so every test starts with its own download. The
  // folder members are already constructed when this body runs, which download() needs.
  TransferDoneTest() { test::WriteFile(download(), "JPEG bytes"); }
  std::string download() const { return m_temp.path().toStdString() + "/tempc.jpg"; }
  std::string picture(const std::string& name) const {
    return m_pictures.path().toStdString() + "/" + name;
  }
  // Passes the recorder for all four seams, so their calls land in one ordered list. The run is
  // const here: a "next job" event is a request to go on, and the queue is not shortened.
  void done(End end, const ScanRun& run, const std::string& destination,
            const std::string& error = {}) {
    DownloadResult result;
    result.DownloadPath = download();
    result.end = end;
    result.error = error;
    TransferDone(result, run, destination, "10.1.2.3", m_english,
                 {m_window, m_window, m_window, m_window});
  }

  // Both folders are deleted with their contents when the fixture is destroyed. Keeping them apart
  // shows that a picture really left the download folder.
  QTemporaryDir m_temp;
  QTemporaryDir m_pictures;
  RecordingWindow m_window;
  LanguageTable m_english = BuiltInEnglish();
};

TEST_F(TransferDoneTest, AFinalScanIsMovedToTheNextFreeNameAndListedThenTheNextJob) {
  test::WriteFile(picture("page.jpg"), "older");
  done(End::Closed, {"0|0|1|1;", 300, false, false}, picture("page.jpg"));
  // The occupied page.jpg pushes the picture to page_1.jpg. The queue still holds a job, hence
  // "next job" and no "stop".
  EXPECT_EQ(m_window.events, (Events{"listed " + picture("page_1.jpg"), "next job"}));
  EXPECT_EQ(test::ReadFile(picture("page_1.jpg")), "JPEG bytes");
  EXPECT_FALSE(std::filesystem::exists(download()));

  // The last job of the run ends it; an empty download after a clean close is a picture too.
  test::WriteFile(download(), "");
  // Cleared so that the second job is judged alone. Its name becomes page_2.jpg, since the first
  // job now holds page_1.jpg.
  m_window.events.clear();
  done(End::Closed, {"", 300, false, false}, picture("page.jpg"));
  EXPECT_EQ(m_window.events, (Events{"listed " + picture("page_2.jpg"), "stop"}));
  EXPECT_EQ(test::ReadFile(picture("page_2.jpg")), "");
}

TEST_F(TransferDoneTest, AMoveThatFailsIsReportedNotListedAndKeepsThePicture) {
  // The folder "missing" does not exist, so the name counts as free but the move to it fails.
  const std::string destination = picture("missing/page.jpg");
  done(End::Closed, {"0|0|1|1;", 300, false, false}, destination);
  // The rescue name is numbered in the download folder: tempc.jpg is still occupied by the picture
  // itself, so _1 is the first free one.
  const std::string kept = m_temp.path().toStdString() + "/tempc_1.jpg";
  ASSERT_EQ(m_window.events.size(), 2u);
  EXPECT_EQ(m_window.events[0], "stop");  // the animation first, the remaining job kept
  EXPECT_EQ(m_window.events[1], "error Cannot move " + download() + " to " + destination +
                                    ": No such file or directory\nThe picture is kept as " + kept);
  // The next download deletes "tempc.jpg": the picture no longer stands there.
  EXPECT_FALSE(std::filesystem::exists(download()));
  EXPECT_EQ(test::ReadFile(kept), "JPEG bytes");
}

TEST_F(TransferDoneTest, APreviewIsShownAndAFullPagePrintedAtTheRunsResolution) {
  // The destination is empty because neither path moves the file, which is also why the second
  // call can use the same download. The resolution reaches the printing call but not the preview.
  done(End::Closed, {"", 150, true, false}, "");
  done(End::Closed, {"", 600, true, true}, "");
  EXPECT_EQ(m_window.events,
            (Events{"preview " + download(), "stop", "print " + download() + " at 600", "stop"}));
  EXPECT_TRUE(std::filesystem::exists(download()));  // stays as "tempc.jpg"
}

TEST_F(TransferDoneTest, APictureThatCannotBeLoadedOrPrintedStillEndsTheJob) {
  m_window.pictureFails = "Not a JPEG file: starts with 0x4a 0x50";
  for (const bool print : {false, true}) {
    m_window.events.clear();
    // The queue is not empty, yet the run stops instead of going on, and the stop comes before the
    // error is shown.
    done(End::Closed, {"0|0|1|1;", 300, true, print}, "");
    EXPECT_EQ(m_window.events, (Events{"stop", "error Not a JPEG file: starts with 0x4a 0x50"}));
  }
}

TEST_F(TransferDoneTest, AFailedDownloadIsNeitherShownNorListed) {
  struct Case {
    End end;
    std::string error;
    Events events;
  };
  // The three connection failures share one message that names the host, and their own error text
  // is not shown. NoFile is a local problem, so its error text is shown as it is.
  const Case cases[] = {
      {End::NoConnection,
       "Connection refused",
       {"stop", "box No connection with the remote PC ( 10.1.2.3 )"}},
      {End::Broken,
       "Connection reset by peer",
       {"stop", "box No connection with the remote PC ( 10.1.2.3 )"}},
      {End::TimedOut,
       "no data for 30 s",
       {"stop", "box No connection with the remote PC ( 10.1.2.3 )"}},
      {End::NoFile,
       "Cannot create /t/tempc.jpg: Permission denied",
       {"stop", "error Cannot create /t/tempc.jpg: Permission denied"}},
  };
  // Each failure is tried with a final scan that has a job left and with a preview: the outcome
  // must be the same, so neither the flags nor the queue count after a failed download.
  for (const Case& c : cases) {
    for (const ScanRun& run :
         {ScanRun{"0|0|1|1;", 300, false, false}, ScanRun{"", 300, true, false}}) {
      SCOPED_TRACE(c.error);
      m_window.events.clear();
      done(c.end, run, picture("page.jpg"), c.error);
      EXPECT_EQ(m_window.events, c.events);
    }
  }
  // The fixture's tempc.jpg was there in every case, so it is the way the download ended, not a
  // lack of a file, that kept it from being moved.
  EXPECT_FALSE(std::filesystem::exists(picture("page.jpg")));
}

TEST(KeepUnsavedPicture, TakesTheNextFreeNameAndNeverReplacesOne) {
  QTemporaryDir temp;
  const std::string folder = temp.path().toStdString();
  test::WriteFile(folder + "/tempc.jpg", "new");
  test::WriteFile(folder + "/tempc_1.jpg", "kept before");
  EXPECT_EQ(KeepUnsavedPicture(folder + "/tempc.jpg"), folder + "/tempc_2.jpg");
  EXPECT_EQ(test::ReadFile(folder + "/tempc_1.jpg"), "kept before");
  EXPECT_EQ(test::ReadFile(folder + "/tempc_2.jpg"), "new");
  // With no file to keep there is no name to report; nullopt tells the caller so.
  EXPECT_EQ(KeepUnsavedPicture(folder + "/gone.jpg"), std::nullopt);
}

}  // namespace
}  // namespace tarvix::client
