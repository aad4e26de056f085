// The main window scanning from libsane's "test" back end, as from a real scanner: SANE
// delivers BMP files, which the client converts; errors, failed moves and the preview. Only
// the private SANE_CONFIG_DIR's "test" back end is loaded.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QTableWidget>
#include <QToolButton>
#include <algorithm>
#include <filesystem>
#include <map>

#include "client/window/DestinationList.h"
#include "client/window/PictureBox.h"
#include "client/window/RegionPreview.h"
#include "platform/jpeg/JpegImage.h"
#include "platform/twain_sane/SaneDriver.h"
#include "tests/client/window/ClientFixture.h"
#include "tests/support/JpegExpectations.h"
#include "tests/support/SaneTestSupport.h"

// The watchdog and LeakSanitizer: see tests/support/SaneTestSupport.h.
extern "C" int __lsan_is_turned_off() {
  return 1;
}

namespace tarvix::client {
namespace {

using test::FileBytes;
using test::InfoOf;
using test::WaitUntil;

class SaneScanningTest : public test::ClientFixture {
 protected:
  SaneScanningTest() {
    test::BackEndHangWatchdog::progress();
    m_options.drivers = twain::TwainDriverList{std::make_shared<twain_sane::SaneDriver>()};
  }
  void TearDown() override {
    m_form.reset();
    m_options.drivers.reset();
    EXPECT_FALSE(twain_sane::SaneLoaded()) << "libsane outlived the window";
    test::BackEndHangWatchdog::progress();  // the exit, too, gets the full time
  }

  // The main window on the test back end's device: a page of 2 x 2 inches, a colour
  // pattern, with the overrides of its options.
  TScanF& start(const std::map<std::string, std::string>& overrides = {}) {
    std::map<std::string, std::string> options = {{"geometry_max", "50.8"},
                                                  {"br_x", "50.8"},
                                                  {"br_y", "50.8"},
                                                  {"test-picture", "\"Color pattern\""}};
    for (const auto& [key, value] : overrides)
      options[key] = value;
    test::WriteSaneTestConfig(options);
    useLocalSource("frontend-tester");
    m_form = create();
    EXPECT_GE(m_form->state().SourceIndex, 0);
    test::RecordDeliveries(m_form->TwainManager1(), m_delivered);
    m_form->destinations().setCurrent(picture("page.jpg"));
    return *m_form;
  }
  void run(QToolButton* button) {
    button->click();
    ASSERT_TRUE(WaitUntil([&] { return test::LocalRunOver(*m_form); }, std::chrono::seconds(30)))
        << m_boxes.texts().join("|").toStdString();
  }
  void markRegions(int count) {
    for (int i = 0; i < count; ++i) {
      m_form->regions().press(10 + 90 * i, 10);
      m_form->regions().move(80 + 90 * i, 80, true);
      m_form->regions().release();
    }
  }

  std::unique_ptr<TScanF> m_form;
  test::Deliveries m_delivered;
};

TEST_F(SaneScanningTest, TheBmpFilesBecomeQuality90ColourJpegsUnderTheNextFreeNames) {
  TScanF& form = start();
  EXPECT_EQ(form.Image1->size(), QSize(300, 300));  // a square page
  form.ToolButton11->click();                       // grey
  run(form.ToolButton7);
  form.ToolButton10->click();
  run(form.ToolButton7);
  ASSERT_EQ(form.NextGrid1->rowCount(), 2);
  ASSERT_EQ(m_delivered.files.size(), 2u);
  EXPECT_EQ(m_delivered.fileNames[0], temp("temp.bmp"));
  EXPECT_FALSE(std::filesystem::exists(temp("temp.bmp")));
  const image::PixelFormat formats[] = {image::PixelFormat::Gray8, image::PixelFormat::Rgb24};
  const std::string names[] = {"page.jpg", "page_1.jpg"};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(form.NextGrid1->item(i, 0)->text().toStdString(), picture(names[i]));
    const image::Bitmap bmp = image::DecodeBmp(m_delivered.files[i]);
    EXPECT_EQ(bmp.format, formats[i]);
    EXPECT_NEAR(bmp.width, 150, 1);  // 2 inches at the first resolution, 75 dpi
    test::ExpectBmpConversion(FileBytes(picture(names[i])), bmp);
  }
  EXPECT_TRUE(m_boxes.texts().isEmpty()) << m_boxes.texts().join("|").toStdString();
}

// The back end's hang in sane_cancel is most likely here, where sane_read fails at once;
// the watchdog turns such a run into a skip.
TEST_F(SaneScanningTest, AJammedFirstOfThreeRegionsShowsM021OnceAndKeepsTheOthers) {
  TScanF& form = start({{"read-status-code", "\"SANE_STATUS_JAMMED\""}});
  markRegions(3);
  run(form.ToolButton7);
  WaitUntil([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_EQ(m_boxes.texts(), QStringList{"Error occured"});
  EXPECT_EQ(std::count(form.run().ScanQueue.begin(), form.run().ScanQueue.end(), ';'), 2);
  EXPECT_EQ(form.NextGrid1->rowCount(), 0);
}

TEST_F(SaneScanningTest, AMoveThatFailsIsReportedNotListedAndThePictureKept) {
  TScanF& form = start();
  const std::string folder = picture("scans");
  std::filesystem::create_directories(folder);
  form.destinations().setCurrent(folder + "/page.jpg");
  form.ToolButton7->click();
  std::filesystem::remove(folder);  // after the destination check, before the picture
  ASSERT_TRUE(WaitUntil([&] { return test::LocalRunOver(form); }, std::chrono::seconds(30)));
  EXPECT_EQ(m_boxes.texts(), QStringList{QString::fromStdString(
                                 "Cannot move " + temp("temp.jpg") + " to " + folder +
                                 "/page.jpg: No such file or directory\nThe picture is kept as " +
                                 temp("temp_1.jpg"))});
  EXPECT_EQ(form.NextGrid1->rowCount(), 0);
  EXPECT_NEAR(InfoOf(temp("temp_1.jpg")).width, 150, 1);
}

TEST_F(SaneScanningTest, APreviewIsShownAndTheCloseDeletesTheTransferFile) {
  TScanF& form = start();
  run(form.ToolButton6);
  ASSERT_TRUE(form.Image1->hasPicture()) << m_boxes.texts().join("|").toStdString();
  EXPECT_NEAR(form.Image1->picture().width(), 150, 1);
  EXPECT_EQ(form.TransferFilePath, temp("temp.jpg"));
  EXPECT_TRUE(std::filesystem::exists(temp("temp.jpg")));
  form.close();
  EXPECT_FALSE(std::filesystem::exists(temp("temp.jpg")));
}

}  // namespace
}  // namespace tarvix::client
