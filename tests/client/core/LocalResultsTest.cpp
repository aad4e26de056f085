/*
 * Follows a picture from the moment a local source has delivered it, as a file or as a bitmap, to
 * its end as a saved page, a preview or a print. One recording window stands behind all the seams,
 * so its event list shows the order of the calls across them. Files live in private temporary
 * directories, and the temp variable points there for the length of a test. The acquisition
 * remembers whether its run has ended, which decides if a later page may start the next job.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <string>
#include <vector>

#include "client/core/LocalResults.h"
#include "platform/env/Environment.h"
#include "platform/files/FileWrite.h"
#include "platform/jpeg/JpegImage.h"
#include "platform/twain/TwainManager.h"
#include "platform/twain/VirtualSource.h"
#include "tests/client/core/RecordingWindow.h"
#include "tests/support/JpegExpectations.h"
#include "tests/support/TestPictures.h"
#include "tests/support/TestSupport.h"

namespace tarvix::client {
namespace {

using namespace twain;
using Events = std::vector<std::string>;

// The two flags choose the ending: both off saves the page, the first alone shows a preview, and
// both together print the full page.
const ScanRun kFinalScan{"0|0|1|1;", 300, false, false};
const ScanRun kPreview{"", 150, true, false};
const ScanRun kFullPage{"", 600, true, true};

image::Bitmap GreyRamp(int width, int height) {
  image::Bitmap bitmap = image::Bitmap::create(width, height, image::PixelFormat::Gray8);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      bitmap.row(y)[x] = static_cast<std::uint8_t>(255 * (x + y) / (width + height));
  return bitmap;
}

std::vector<std::uint8_t> Bytes(const std::string& path) {
  const std::string bytes = test::ReadFile(path);
  return {bytes.begin(), bytes.end()};
}

// A private temporary folder with a transfer file in it, and a folder for the pictures.
class LocalResultsTest : public ::testing::Test {
 protected:
  std::string temp(const std::string& name) const {
    return m_temp.path().toStdString() + "/" + name;
  }
  std::string picture(const std::string& name) const {
    return m_pictures.path().toStdString() + "/" + name;
  }
  // The transfer file as a source wrote it: a JPEG, or a BMP of bitmap.
  std::string written(TTwainFormat format, const image::Bitmap& bitmap = test::ColourRamp(40, 30)) {
    if (format == tfBMP) {
      image::WriteBmpFile(bitmap, temp("temp.bmp"), files::Links::Replace);
      return temp("temp.bmp");
    }
    // This text is no decodable JPEG, so a test passes only if a JPEG transfer is handed on
    // without being decoded.
    test::WriteFile(temp("temp.jpg"), "the source's own JPEG");
    return temp("temp.jpg");
  }
  // The path is passed by reference because a converted BMP comes back under its new JPEG name.
  bool transferred(std::string& path, TTwainFormat format, const ScanRun& run,
                   const std::string& destination = {}) {
    return m_acquisition.fileTransferred(path, format, run, destination, seams());
  }
  LocalResultSeams seams() { return {m_window, m_window, m_window, m_window, m_window, m_window}; }

  QTemporaryDir m_temp;
  // Has to follow m_temp, whose path it reads while it is being initialised. Members are destroyed
  // in reverse, so the variable's scope ends before the folder is removed.
  test::ScopedEnv m_tempVariable{"temp", m_temp.path().toUtf8().constData()};
  QTemporaryDir m_pictures;
  RecordingWindow m_window;
  LocalAcquisition m_acquisition;
  LanguageTable m_english = BuiltInEnglish();
};

TEST_F(LocalResultsTest, TheTransferFileIsTempInTheTemporaryFolderInTheFormatTheSourceOffers) {
  QTemporaryDir sources;
  // The two descriptions differ in the jfif line, which decides between temp.jpg and temp.bmp.
  // Without a source the BMP form is the fallback.
  test::WriteFile(sources.filePath("a.tvs").toStdString(), "name = Jfif\njfif = yes\n");
  test::WriteFile(sources.filePath("b.tvs").toStdString(), "name = Bmp\njfif = no\n");
  TTwainManager manager(
      {std::make_shared<VirtualDriver>(std::vector<std::string>{sources.path().toStdString()})});
  manager.setSourceManagerLoaded(true);
  struct Case {
    TTwainSource* source;
    const char* name;
    TTwainFormat format;
  };
  for (const Case& c :
       {Case{manager.source(0), "temp.jpg", tfJPEG}, Case{manager.source(1), "temp.bmp", tfBMP},
        Case{nullptr, "temp.bmp", tfBMP}}) {
    SCOPED_TRACE(c.name);
    if (c.source != nullptr) {
      ASSERT_TRUE(c.source->open());
    }
    const TransferFile file = SetupTransferFile(c.source, '.');
    EXPECT_EQ(file.path, env::TempFilePath(c.name));
    // The literal path is compared as well, which proves that the temp variable of the fixture is
    // the one in use.
    EXPECT_EQ(file.path, temp(c.name));
    EXPECT_EQ(file.format, c.format);
    if (c.source != nullptr) {
      // The source must hold the same name and format as the returned record, or it would write
      // one file while the client waits for another.
      EXPECT_EQ(c.source->transferFileName(), file.path);
      EXPECT_EQ(c.source->transferFileFormat(), c.format);
    }
  }
}

TEST_F(LocalResultsTest, ABmpBecomesAQuality90JpegWithoutDensityInThreeComponentsAlsoForGrey) {
  for (const image::Bitmap& page : {test::ColourRamp(64, 48), GreyRamp(64, 48)}) {
    SCOPED_TRACE(page.channels() == 1 ? "grey" : "colour");
    std::string path = written(tfBMP, page);
    ASSERT_TRUE(transferred(path, tfBMP, kPreview));
    EXPECT_EQ(path, temp("temp.jpg"));
    // The BMP is gone once converted, so the temporary folder holds one picture per transfer.
    EXPECT_FALSE(std::filesystem::exists(temp("temp.bmp")));

    test::ExpectBmpConversion(Bytes(path), page);
    m_window.events.clear();
  }
}

TEST_F(LocalResultsTest, EachResultEndsAsTheRunSays) {
  struct Case {
    const char* name;
    TTwainFormat format;
    ScanRun run;
    Events events;
  };
  const std::string jpg = temp("temp.jpg");
  // Both formats end alike because a BMP is converted first: preview and print receive temp.jpg,
  // never the BMP.
  const Case cases[] = {
      {"final JPEG",
       tfJPEG,
       kFinalScan,
       {"listed " + picture("page.jpg"), "next job after transfers"}},
      {"final BMP",
       tfBMP,
       kFinalScan,
       {"listed " + picture("page.jpg"), "next job after transfers"}},
      {"preview", tfJPEG, kPreview, {"preview " + jpg, "stop", "timer1"}},
      {"full page", tfBMP, kFullPage, {"print " + jpg + " at 600", "stop", "timer1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_window.events.clear();
    std::string path = written(c.format);
    ASSERT_TRUE(transferred(path, c.format, c.run, picture("page.jpg")));
    EXPECT_EQ(m_window.events, c.events);
    // The flag serves as the expected value: true for preview and full page, whose file stays, and
    // false for a final scan.
    EXPECT_EQ(path, jpg);
    // A preview's file stays for the next transfer; a final scan's has moved.
    EXPECT_EQ(std::filesystem::exists(jpg), c.run.PreviewMode);
    // Clears the way for the next case, which saves under the same name. For a preview there is
    // nothing to remove and the call does no harm.
    std::filesystem::remove(picture("page.jpg"));
  }
}

TEST_F(LocalResultsTest, AFailedMoveEndsTheRunAndKeepsThePicture) {
  std::string path = written(tfJPEG);
  // The folder "gone" is never created, so the move must fail.
  const std::string destination = picture("gone/page.jpg");
  EXPECT_FALSE(transferred(path, tfJPEG, kFinalScan, destination));
  // The order matters to the user: scanning stops before the error is shown, and the queued job is
  // dropped last.
  EXPECT_EQ(m_window.events,
            (Events{"stop",
                    "error Cannot move " + temp("temp.jpg") + " to " + destination +
                        ": No such file or directory\nThe picture is kept as " + temp("temp_1.jpg"),
                    "drop next job"}));
  // The picture steps aside to temp_1.jpg with its bytes unchanged, so a later transfer to
  // temp.jpg cannot overwrite it.
  EXPECT_EQ(test::ReadFile(temp("temp_1.jpg")), "the source's own JPEG");
  EXPECT_FALSE(std::filesystem::exists(temp("temp.jpg")));  // the next transfer's name is free
  EXPECT_TRUE(m_acquisition.runEnded());
}

TEST_F(LocalResultsTest, ABmpThatCannotBeReadEndsTheRunAndIsDeleted) {
  test::WriteFile(temp("temp.bmp"), "not a bitmap");
  std::string path = temp("temp.bmp");
  EXPECT_FALSE(transferred(path, tfBMP, kFinalScan, picture("page.jpg")));
  ASSERT_EQ(m_window.events.size(), 3u);
  EXPECT_EQ(m_window.events[0], "stop");
  // rfind with position 0 tests for a prefix; the rest of the message comes from the failed
  // conversion and is not pinned.
  EXPECT_EQ(m_window.events[1].rfind("error ", 0), 0u) << m_window.events[1];
  EXPECT_EQ(m_window.events[2], "drop next job");
  EXPECT_FALSE(std::filesystem::exists(temp("temp.bmp")));
  EXPECT_FALSE(std::filesystem::exists(picture("page.jpg")));
}

TEST_F(LocalResultsTest, ABitmapIsSavedShownOrPrintedAndAFailureEndsTheRun) {
  const image::Bitmap page = test::ColourRamp(40, 30);
  struct Case {
    ScanRun run;
    Events events;
  };
  const Case cases[] = {
      {kFinalScan, {"save bitmap 40x30", "next job after transfers"}},
      {kPreview, {"preview bitmap 40x30", "stop", "timer1"}},
      {kFullPage, {"print bitmap 40x30 at 600", "stop", "timer1"}},
  };
  for (const Case& c : cases) {
    m_window.events.clear();
    EXPECT_TRUE(m_acquisition.bitmapTransferred(page, c.run, seams()));
    EXPECT_EQ(m_window.events, c.events);
  }
  // From here the window reports a failure for whichever picture call it gets. The same three runs
  // must then end alike, without timer1 and without a next job.
  m_window.pictureFails = "Cannot create /x/page.jpg: Permission denied";
  for (const Case& c : cases) {
    m_window.events.clear();
    EXPECT_FALSE(m_acquisition.bitmapTransferred(page, c.run, seams()));
    EXPECT_EQ(m_window.events, (Events{"stop", "error Cannot create /x/page.jpg: Permission denied",
                                       "drop next job"}));
  }
}

TEST_F(LocalResultsTest, AnErrorOrACancelEndsTheRunAndLaterPagesStartNoNextJob) {
  m_acquisition.failed(m_english, seams());
  // A failure shows its box between stopping and dropping the next job.
  EXPECT_EQ(m_window.events, (Events{"stop", "box Error occured", "drop next job"}));
  // A feeder's page after the error is still saved, but the run stays over.
  m_window.events.clear();
  std::string path = written(tfJPEG);
  EXPECT_TRUE(transferred(path, tfJPEG, kFinalScan, picture("page.jpg")));
  // The page is listed, but "next job after transfers" is missing because the run has already
  // ended.
  EXPECT_EQ(m_window.events, Events{"listed " + picture("page.jpg")});

  // The next job starts afresh.
  m_acquisition.jobStarting();
  m_window.events.clear();
  EXPECT_TRUE(m_acquisition.bitmapTransferred(test::ColourRamp(4, 4), kFinalScan, seams()));
  EXPECT_EQ(m_window.events, (Events{"save bitmap 4x4", "next job after transfers"}));

  m_window.events.clear();
  m_acquisition.cancelled(seams());
  // A cancel ends the run like an error does, but shows no message.
  EXPECT_EQ(m_window.events, (Events{"stop", "drop next job"}));
  EXPECT_TRUE(m_acquisition.runEnded());
}

}  // namespace
}  // namespace tarvix::client
