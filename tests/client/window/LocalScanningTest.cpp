// Scanning from a local source: the main window on virtual sources (JFIF or BMP files,
// native bitmaps, feeders, sources that fail) from the scan commands to the saved, shown or
// printed pictures; the transfer file; and regions drawn with the mouse becoming jobs, here
// and against a server on loopback.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "client/window/DestinationList.h"
#include "client/window/PictureBox.h"
#include "client/window/ProgressBarAnimation.h"
#include "client/window/RegionPreview.h"
#include "client/window/TScanchF.h"
#include "client/window/TSearchF.h"
#include "platform/env/Environment.h"
#include "platform/jpeg/JfifDensity.h"
#include "platform/jpeg/JpegImage.h"
#include "tests/client/window/ClientFixture.h"
#include "tests/support/Dialogs.h"
#include "tests/support/JpegExpectations.h"

namespace tarvix::client {
namespace {

using test::FileBytes;
using test::InfoOf;
using test::Rows;
using test::WaitUntil;

// The listed pictures' files go, so that the next case saves under the same names.
void RemovePictures(const TScanF& form) {
  for (const std::string& row : Rows(form.NextGrid1))
    std::filesystem::remove(row);
}

long Jobs(const ScanRun& run) {
  return std::count(run.ScanQueue.begin(), run.ScanQueue.end(), ';');
}

class LocalScanningTest : public test::ClientFixture {
 protected:
  // The main window on the local source "Local": an A4-wide page of 8.5 x 11 inches at
  // 50, 100 or 200 dots per inch, with the description's other lines.
  std::unique_ptr<TScanF> startOn(const std::string& description) {
    writeSource("local",
                "name = Local\npage_size = 8.5 11\n"
                "resolution = enumeration fix32 50 100 200\n" +
                    description);
    useLocalSource("Local");
    auto form = create();
    EXPECT_EQ(form->state().SourceIndex, 0);
    test::RecordDeliveries(form->TwainManager1(), m_delivered);
    form->destinations().setCurrent(picture("page.jpg"));
    return form;
  }
  // Clicks the button and waits until the run is over.
  void run(TScanF& form, QToolButton* button) {
    button->click();
    ASSERT_TRUE(WaitUntil([&] { return test::LocalRunOver(form); }))
        << m_boxes.texts().join("|").toStdString();
  }
  // Lets the event loop run a while: nothing more may happen.
  static void settle() {
    WaitUntil([] { return false; }, std::chrono::milliseconds(200));
  }

  test::Deliveries m_delivered;
};

TEST_F(LocalScanningTest, AJfifFileIsMovedByteForByteAndTwoScansTakeTheNextFreeName) {
  auto form = startOn("jfif = yes\n");
  run(*form, form->ToolButton7);
  run(*form, form->ToolButton7);
  EXPECT_EQ(Rows(form->NextGrid1),
            (std::vector<std::string>{picture("page.jpg"), picture("page_1.jpg")}));
  ASSERT_EQ(m_delivered.files.size(), 2u);
  EXPECT_EQ(FileBytes(picture("page.jpg")), m_delivered.files[0]);
  EXPECT_EQ(FileBytes(picture("page_1.jpg")), m_delivered.files[1]);
  // The source wrote the file of the shared temporary-folder rule, which moved away.
  EXPECT_EQ(form->TransferFilePath, env::TempFilePath("temp.jpg"));
  EXPECT_EQ(form->TransferFilePath, temp("temp.jpg"));
  EXPECT_EQ(form->TransferFormat, twain::tfJPEG);
  EXPECT_EQ(m_delivered.fileNames[0], temp("temp.jpg"));
  EXPECT_FALSE(std::filesystem::exists(temp("temp.jpg")));
  EXPECT_EQ(InfoOf(picture("page.jpg")).xDensity, 50);  // as the source wrote it
  EXPECT_TRUE(m_boxes.texts().isEmpty()) << m_boxes.texts().join("|").toStdString();
}

TEST_F(LocalScanningTest, ABmpFileBecomesAQuality90JpegWithoutDensityInColourAlsoForGrey) {
  auto form = startOn("jfif = no\n");
  form->ToolButton11->click();  // grey: the conversion still gives colour
  run(*form, form->ToolButton7);
  form->ToolButton10->click();
  run(*form, form->ToolButton7);
  ASSERT_EQ(form->NextGrid1->rowCount(), 2);
  ASSERT_EQ(m_delivered.files.size(), 2u);
  EXPECT_EQ(m_delivered.fileNames[0], temp("temp.bmp"));
  EXPECT_FALSE(std::filesystem::exists(temp("temp.bmp")));
  EXPECT_EQ(form->TransferFilePath, temp("temp.jpg"));
  EXPECT_EQ(form->TransferFormat, twain::tfBMP);
  for (const auto& [file, bmp] : {std::pair{picture("page.jpg"), m_delivered.files[0]},
                                  std::pair{picture("page_1.jpg"), m_delivered.files[1]}}) {
    SCOPED_TRACE(file);
    test::ExpectBmpConversion(FileBytes(file), image::DecodeBmp(bmp));
  }
  EXPECT_EQ(image::DecodeBmp(m_delivered.files[0]).format, image::PixelFormat::Gray8);
  EXPECT_EQ(form->SharedJpeg.quality(), 90);  // the conversion leaves SharedJpeg alone
}

TEST_F(LocalScanningTest, ANativeScanWithGreyDownIsSavedInOneComponentAtQuality80AndItsDensity) {
  auto form = startOn("mechanisms = native\n");
  form->ComboBox2->setCurrentIndex(1);  // 100 dpi
  form->ToolButton11->click();
  run(*form, form->ToolButton7);
  ASSERT_EQ(Rows(form->NextGrid1), std::vector<std::string>{picture("page.jpg")});
  const jpeg::JpegInfo info = InfoOf(picture("page.jpg"));
  EXPECT_EQ(info.components, 1);
  EXPECT_EQ(info.densityUnit, 1);
  EXPECT_EQ(info.xDensity, 100);
  EXPECT_EQ(info.yDensity, 100);
  EXPECT_EQ(info.width, 850);
  ASSERT_EQ(m_delivered.bitmaps.size(), 1u);
  jpeg::JpegImage own;
  own.setQuality(80);
  own.setGrayscale(true);
  own.assign(m_delivered.bitmaps[0]);
  EXPECT_EQ(FileBytes(picture("page.jpg")), jpeg::PatchJfifDensity(own.data(), 100, 100));
  EXPECT_EQ(form->SharedJpeg.quality(), 80);
  EXPECT_TRUE(form->SharedJpeg.grayscale());
  EXPECT_TRUE(form->TransferFilePath.empty());  // no file transfer took place
}

TEST_F(LocalScanningTest, AFeederGivesAPicturePerPageByFileAndOneNatively) {
  struct Case {
    const char* name;
    std::string description;
    int regions;
    int pictures;
  };
  const Case cases[] = {
      {"file", "mechanisms = file\npages = 3\n", 0, 3},
      {"native", "mechanisms = native\npages = 3\n", 0, 1},
      // Each region's job takes every page before the next job reopens the source.
      {"file, two regions, slow pages", "mechanisms = file\npages = 3\npage_delay = 100\n", 2, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto form = startOn(c.description);
    for (int i = 0; i < c.regions; ++i) {
      form->regions().press(10 + 100 * i, 10);
      form->regions().move(60 + 100 * i, 60, true);
      form->regions().release();
    }
    form->ToolButton7->click();
    ASSERT_TRUE(
        WaitUntil([&] { return test::LocalRunOver(*form) && form->run().ScanQueue.empty(); }));
    settle();
    EXPECT_EQ(form->NextGrid1->rowCount(), c.pictures);
    EXPECT_TRUE(m_boxes.texts().isEmpty()) << m_boxes.texts().join("|").toStdString();
    RemovePictures(*form);
  }
}

TEST_F(LocalScanningTest, AnErrorInTheFirstOfThreeRegionsShowsM021OnceAndKeepsTheOthers) {
  auto form = startOn("fault_transfer = 1 1 20\n");
  for (int i = 0; i < 3; ++i) {
    form->regions().press(10 + 90 * i, 10);
    form->regions().move(80 + 90 * i, 80, true);
    form->regions().release();
  }
  for (int scan = 0; scan < 2; ++scan) {
    m_boxes.clear();
    form->ToolButton7->click();
    EXPECT_EQ(Jobs(form->run()), 3);  // each Scan starts again from region 1
    ASSERT_TRUE(WaitUntil([&] { return test::LocalRunOver(*form); }));
    settle();
    EXPECT_EQ(m_boxes.texts(), QStringList{"Error occured"});
    EXPECT_EQ(Jobs(form->run()), 2);
    EXPECT_EQ(form->NextGrid1->rowCount(), 0);
  }
}

TEST_F(LocalScanningTest, AMoveThatFailsIsReportedOnceNotListedAndEndsTheRun) {
  auto form = startOn("jfif = yes\npages = 3\n");
  const std::string folder = picture("scans");
  std::filesystem::create_directories(folder);
  form->destinations().setCurrent(folder + "/page.jpg");
  for (int i = 0; i < 2; ++i) {
    form->regions().press(10 + 100 * i, 10);
    form->regions().move(60 + 100 * i, 60, true);
    form->regions().release();
  }
  form->ToolButton7->click();
  std::filesystem::remove(folder);  // after the destination check, before the picture
  ASSERT_TRUE(WaitUntil([&] { return test::LocalRunOver(*form); }));
  settle();
  EXPECT_EQ(m_boxes.texts(), QStringList{QString::fromStdString(
                                 "Cannot move " + temp("temp.jpg") + " to " + folder +
                                 "/page.jpg: No such file or directory\nThe picture is kept as " +
                                 temp("temp_1.jpg"))});
  EXPECT_EQ(m_boxes.boxes().front().kind, ui::MessageKind::Error);
  EXPECT_EQ(form->NextGrid1->rowCount(), 0);
  EXPECT_EQ(Jobs(form->run()), 1);          // the second region is left for the next Scan
  EXPECT_EQ(m_delivered.files.size(), 1u);  // the feeder's other pages were discarded
  EXPECT_EQ(FileBytes(temp("temp_1.jpg")), m_delivered.files.at(0));
}

TEST_F(LocalScanningTest, APreviewIsShownItsFileStaysAndTheCloseDeletesIt) {
  struct Case {
    const char* mechanisms;
    bool jpegData;
  };
  for (const Case& c : {Case{"file", true}, Case{"native", false}}) {
    SCOPED_TRACE(c.mechanisms);
    auto form = startOn(std::string("jfif = yes\nmechanisms = ") + c.mechanisms + "\n");
    EXPECT_EQ(form->Image1->size(), QSize(300, 388));
    QSignalSpy redraws(form->Timer1, &QTimer::timeout);
    run(*form, form->ToolButton6);
    ASSERT_TRUE(form->Image1->hasPicture());
    EXPECT_EQ(form->Image1->picture().size(), QSize(425, 550));  // at 50 dpi, the first item
    EXPECT_EQ(form->Image1->jpegData().empty(), !c.jpegData);
    EXPECT_TRUE(WaitUntil([&] { return redraws.count() == 1; }));
    EXPECT_FALSE(form->Timer1->isActive());
    EXPECT_EQ(form->NextGrid1->rowCount(), 0);
    EXPECT_TRUE(m_boxes.texts().isEmpty()) << m_boxes.texts().join("|").toStdString();
    if (c.jpegData) {
      EXPECT_EQ(FileBytes(form->TransferFilePath), form->Image1->jpegData());
      EXPECT_EQ(form->TransferFilePath, env::TempFilePath("temp.jpg"));
    }
    form->close();
    EXPECT_FALSE(std::filesystem::exists(temp("temp.jpg")));
  }
}

TEST_F(LocalScanningTest, AFullPageIsPrintedAndTheRunEnds) {
  for (const char* mechanisms : {"file", "native"}) {
    SCOPED_TRACE(mechanisms);
    auto form = startOn(std::string("mechanisms = ") + mechanisms + "\n");
    std::filesystem::remove(printed());
    QSignalSpy redraws(form->Timer1, &QTimer::timeout);
    form->ComboBox2->setCurrentIndex(1);  // 100 dpi
    run(*form, form->ToolButton17);
    EXPECT_EQ(printedPages(), 1);
    EXPECT_EQ(form->Image2->picture().size(), QSize(850, 1100));
    EXPECT_FALSE(form->Image1->hasPicture());
    EXPECT_TRUE(WaitUntil([&] { return redraws.count() == 1; }));
    EXPECT_EQ(form->NextGrid1->rowCount(), 0);
    EXPECT_TRUE(m_boxes.texts().isEmpty()) << m_boxes.texts().join("|").toStdString();
  }
}

TEST_F(LocalScanningTest, ACancelEndsTheRunWithoutAMessage) {
  auto form = startOn("fault_cancel = 1\n");
  form->regions().press(10, 10);
  form->regions().move(60, 60, true);
  form->regions().release();
  form->regions().press(100, 10);
  form->regions().move(160, 60, true);
  form->regions().release();
  run(*form, form->ToolButton7);
  settle();
  EXPECT_TRUE(m_boxes.texts().isEmpty()) << m_boxes.texts().join("|").toStdString();
  EXPECT_EQ(Jobs(form->run()), 1);
  EXPECT_EQ(form->NextGrid1->rowCount(), 0);
}

// A scanner choice while a feeder's pages are still coming ends the run as a cancel does:
// the bar stops, no later page is saved (also not once a server is the scanner), and a
// source picked inside the dialog, which closes the scanning one, ends it even on Cancel.
TEST_F(LocalScanningTest, AScannerChoiceDuringAScanEndsTheRun) {
  struct Case {
    const char* name;
    std::function<void(TScanF&, TScanchF&)> choose;
  };
  test::ScanningServer server;
  useServer(server.port());
  const Case cases[] = {
      {"the same source, OK", [](TScanF&, TScanchF& dialog) { dialog.Button1->click(); }},
      {"a server, OK",
       [](TScanF& form, TScanchF& dialog) {
         TSearchF* search = form.windows().SearchF;
         test::WhenShown(search, [search] { search->Button2->click(); });
         dialog.ToolButton2->click();
         dialog.Edit2->setText("127.0.0.1");
         dialog.Button1->click();
       }},
      {"a source picked, then Cancel",
       [](TScanF&, TScanchF& dialog) {
         dialog.ToolButton1->click();
         dialog.Button2->click();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto form = startOn("mechanisms = file\npages = 3\npage_delay = 500\n");
    form->TwainManager1().setSelectSourceHook(
        [](const std::vector<twain::TTwainIdentity>&) { return 0; });
    form->ToolButton7->click();
    ASSERT_TRUE(WaitUntil([&] { return form->NextGrid1->rowCount() == 1; }));
    TScanchF* dialog = form->windows().ScanchF;
    test::WhenShown(dialog, [&] { c.choose(*form, *dialog); });
    form->ToolButton5->click();
    EXPECT_FALSE(form->progress().running());
    WaitUntil([] { return false; }, std::chrono::milliseconds(1200));  // two more pages' time
    EXPECT_EQ(form->NextGrid1->rowCount(), 1);
    EXPECT_FALSE(form->progress().running());
    EXPECT_TRUE(m_boxes.texts().isEmpty()) << m_boxes.texts().join("|").toStdString();
    RemovePictures(*form);
  }
}

// Regions drawn on the preview with the mouse, then Scan: one picture per region, each the
// region's share of the page at the job's resolution.
TEST_F(LocalScanningTest, ThreeRegionsDrawnWithTheMouseGiveThreePicturesOfTheirSize) {
  struct Region {
    int left, top, right, bottom;
  };
  const Region drawn[] = {{30, 40, 150, 200}, {160, 40, 290, 120}, {10, 300, 60, 380}};
  test::ScanningServer server;  // 8.5 x 11.69 inches at 50, 75 or 100 dpi
  for (const bool local : {true, false}) {
    SCOPED_TRACE(local ? "local source" : "server");
    std::unique_ptr<TScanF> form;
    if (local) {
      form = startOn("");
    } else {
      setSetting("Scanner", "remote");
      useServer(server.port());
      form = create();
      ASSERT_TRUE(form->state().RemoteConnected);
      form->destinations().setCurrent(picture("page.jpg"));
    }
    form->ComboBox2->setCurrentIndex(1);
    const int dpi = local ? 100 : 75;
    const double pageHeight = local ? 11 : 11.69;
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    for (const Region& r : drawn) {
      QTest::mousePress(form->Image1, Qt::LeftButton, {}, {r.left, r.top});
      QTest::mouseMove(form->Image1, {r.right, r.bottom});
      QTest::mouseRelease(form->Image1, Qt::LeftButton, {}, {r.right, r.bottom});
    }
    ASSERT_EQ(form->regions().RegionCount(), 3);
    form->ToolButton7->click();
    ASSERT_TRUE(test::DriveRun(*form, [&] { return form->NextGrid1->rowCount() == 3; }))
        << m_boxes.texts().join("|").toStdString();
    const QSize preview = form->Image1->size();
    const std::string names[] = {"page.jpg", "page_1.jpg", "page_2.jpg"};
    for (int i = 0; i < 3; ++i) {
      const Region& r = drawn[i];
      const jpeg::JpegInfo info = InfoOf(picture(names[i]));
      EXPECT_NEAR(info.width, (r.right - r.left) * 8.5 / preview.width() * dpi, 1) << i;
      EXPECT_NEAR(info.height, (r.bottom - r.top) * pageHeight / preview.height() * dpi, 1) << i;
    }
    EXPECT_TRUE(m_boxes.texts().isEmpty()) << m_boxes.texts().join("|").toStdString();
    RemovePictures(*form);
  }
}

}  // namespace
}  // namespace tarvix::client
