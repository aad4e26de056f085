// The scan road against a real server on loopback: scans, previews and full pages from the
// server's virtual source into files, the preview and the printer; the commands' refusals;
// the progress animation.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QPrinter>
#include <QProgressBar>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <filesystem>

#include "client/window/DestinationList.h"
#include "client/window/GridRows.h"
#include "client/window/PictureBox.h"
#include "client/window/ProgressBarAnimation.h"
#include "client/window/SavedPictures.h"
#include "client/window/TViewF.h"
#include "platform/jpeg/JpegImage.h"
#include "tests/client/window/ClientFixture.h"

namespace tarvix::client {
namespace {

using test::AnimationStep;
using test::DriveRun;
using test::InfoOf;
using test::Rows;
using test::WaitUntil;

// Draws a region on the preview as the mouse would.
void Mark(RegionEditor& regions, int left, int top, int right, int bottom) {
  regions.press(left, top);
  regions.move(right, bottom, true);
  regions.release();
}

class ScanRoadTest : public test::ClientFixture {
 protected:
  // The main window connected to a scanning server.
  std::unique_ptr<TScanF> connect(test::ScanningServer& server) {
    useServer(server.port());
    auto form = create();
    EXPECT_TRUE(form->state().RemoteConnected);
    EXPECT_TRUE(m_boxes.texts().isEmpty()) << m_boxes.texts().join("|").toStdString();
    return form;
  }
  // Lets the last animation end: the bar goes once the animation's wait is over.
  static void EndAnimation(TScanF& form) {
    AnimationStep(form);
    EXPECT_TRUE(WaitUntil([&] { return form.progress().threads() == 0; }));
  }
};

TEST_F(ScanRoadTest, AScanOfThreeRegionsSavesThreeNumberedPicturesInOrder) {
  test::ScanningServer server;
  auto form = connect(server);
  form->ComboBox2->setCurrentIndex(1);  // 75 dpi
  form->destinations().setCurrent(picture("scan.jpg"));
  Mark(form->regions(), 30, 40, 150, 200);
  Mark(form->regions(), 160, 40, 290, 120);
  Mark(form->regions(), 10, 300, 60, 390);

  form->ToolButton7->click();
  ASSERT_TRUE(WaitUntil([&] { return form->progress().running(); }));  // with the first job
  EXPECT_TRUE(form->QProgressBar1->isVisibleTo(form.get()));
  ASSERT_TRUE(DriveRun(*form, [&] { return form->NextGrid1->rowCount() == 3; }))
      << m_boxes.texts().join("|").toStdString();
  EXPECT_EQ(Rows(form->NextGrid1),
            (std::vector<std::string>{picture("scan.jpg"), picture("scan_1.jpg"),
                                      picture("scan_2.jpg")}));
  // Each region at 75 dpi: the first 120 x 160 preview pixels of a 300 x 400 preview of
  // 8.5 x 11.69 inches are 3.4 x 4.676 inches.
  EXPECT_NEAR(InfoOf(picture("scan.jpg")).width, 255, 1);
  EXPECT_NEAR(InfoOf(picture("scan.jpg")).height, 351, 1);
  EXPECT_NEAR(InfoOf(picture("scan_1.jpg")).width, 276, 1);
  EXPECT_NEAR(InfoOf(picture("scan_2.jpg")).height, 197, 1);

  EXPECT_EQ(SelectedRow(form->NextGrid1), 2);
  EXPECT_FALSE(form->windows().ViewF->isVisible());
  EXPECT_FALSE(form->savedPictures().ProgrammaticSelect);
  EXPECT_TRUE(form->run().ScanQueue.empty());
  EXPECT_FALSE(std::filesystem::exists(temp("tempc.jpg")));  // moved, not copied
  EXPECT_TRUE(m_boxes.texts().isEmpty()) << m_boxes.texts().join("|").toStdString();
  EndAnimation(*form);
  EXPECT_FALSE(form->QProgressBar1->isVisibleTo(form.get()));
}

TEST_F(ScanRoadTest, APreviewIsShownInColourAndForgetsTheRegions) {
  test::ScanningServer server;
  auto form = connect(server);
  form->ComboBox2->setCurrentIndex(2);  // the preview takes the first item all the same
  form->ToolButton11->click();          // grey: the preview stays colour
  Mark(form->regions(), 30, 40, 150, 200);

  form->ToolButton6->click();
  EXPECT_EQ(form->regions().RegionCount(), 0);
  ASSERT_TRUE(DriveRun(*form, [&] { return form->Image1->hasPicture(); }));
  const std::vector<std::uint8_t>& bytes = form->Image1->jpegData();
  const jpeg::JpegInfo info = jpeg::ReadJpegInfo(bytes);
  EXPECT_EQ(info.components, 3);
  EXPECT_NEAR(info.width, 425, 1);                   // 8.5 inches at 50 dpi
  EXPECT_EQ(form->Image1->size(), QSize(300, 400));  // a server never resizes it
  EXPECT_EQ(test::ReadFile(temp("tempc.jpg")), std::string(bytes.begin(), bytes.end()));
  EXPECT_EQ(form->NextGrid1->rowCount(), 0);
  EXPECT_EQ(form->run().ScanResolution, 50);
  EXPECT_TRUE(m_boxes.texts().isEmpty()) << m_boxes.texts().join("|").toStdString();
}

TEST_F(ScanRoadTest, AFullPageIsPrintedOnOnePage) {
  test::ScanningServer server;
  auto form = connect(server);
  form->ComboBox2->setCurrentIndex(2);  // 100 dpi
  form->ToolButton17->click();
  ASSERT_TRUE(DriveRun(*form, [&] { return printedPages() > 0; }));
  EXPECT_EQ(printedPages(), 1);
  EXPECT_NEAR(form->Image2->picture().width(), 850, 1);
  EXPECT_FALSE(form->Image1->hasPicture());
  EXPECT_EQ(form->NextGrid1->rowCount(), 0);
  EXPECT_TRUE(m_boxes.texts().isEmpty()) << m_boxes.texts().join("|").toStdString();
}

TEST_F(ScanRoadTest, WithoutAPrinterTheFullPageSaysSoOnce) {
  test::ScanningServer server;
  m_options.printer = [] { return std::unique_ptr<QPrinter>(); };
  auto form = connect(server);
  form->ToolButton17->click();
  ASSERT_TRUE(DriveRun(*form, [&] { return !m_boxes.texts().isEmpty(); }));
  EXPECT_EQ(m_boxes.texts(), QStringList{"No printer is set up: the page cannot be printed"});
  EXPECT_EQ(m_boxes.boxes().front().kind, ui::MessageKind::Error);
  EXPECT_FALSE(form->progress().running());
}

TEST_F(ScanRoadTest, BeforeAnyAnswerPreviewAndFullPageRefuseAndScanGoesAhead) {
  auto form = create();  // remote, no server answered
  form->destinations().setCurrent(picture("scan.jpg"));
  for (QToolButton* button : {form->ToolButton6, form->ToolButton17}) {
    Mark(form->regions(), 30, 40, 150, 200);
    m_boxes.clear();
    button->click();
    EXPECT_EQ(m_boxes.texts(), QStringList{"Select a scanner!!"});
    EXPECT_EQ(form->regions().RegionCount(), 0);  // forgotten all the same
    EXPECT_FALSE(form->Timer3->isActive());
  }
  EXPECT_TRUE(form->run().PrintMode);  // the flags were set before the refusal

  // Scan tries the server: its STARTSCAN finds nobody.
  m_boxes.clear();
  form->ToolButton7->click();
  EXPECT_EQ(form->run().ScanQueue, "0|0|0|0;");  // no page size reported yet
  ASSERT_TRUE(WaitUntil([&] { return !m_boxes.texts().isEmpty(); }));
  EXPECT_EQ(m_boxes.texts(), QStringList{"No connection with the remote PC (  )"});
  EXPECT_FALSE(form->progress().running());
}

TEST_F(ScanRoadTest, AScanStopsAtTheDestinationCheck) {
  auto form = create();
  m_boxes.clear();
  form->ToolButton7->click();
  EXPECT_EQ(m_boxes.texts(), QStringList{"Select a file name"});
  form->destinations().setCurrent(picture("missing/page.jpg"));
  form->ToolButton7->click();
  EXPECT_EQ(m_boxes.texts().last(),
            QString::fromStdString("Directory does not exist : " + picture("missing")));
  EXPECT_FALSE(form->Timer3->isActive());
  EXPECT_TRUE(form->run().ScanQueue.empty());
}

TEST_F(ScanRoadTest, GreyAndColourFlipWhicheverIsClicked) {
  auto form = create();
  EXPECT_TRUE(form->ToolButton10->isChecked());
  form->ToolButton10->click();  // the one already down
  EXPECT_TRUE(form->ToolButton11->isChecked());
  EXPECT_FALSE(form->ToolButton10->isChecked());
  form->ToolButton11->click();
  EXPECT_FALSE(form->ToolButton11->isChecked());
  EXPECT_TRUE(form->ToolButton10->isChecked());
  form->ToolButton11->click();
  EXPECT_TRUE(form->ToolButton11->isChecked());
}

TEST_F(ScanRoadTest, TheAnimationStepsOnceASecondWrapsAndOnlyTheCurrentOneTouchesTheBar) {
  auto form = create();
  QProgressBar* bar = form->QProgressBar1;
  form->progress().start();
  EXPECT_TRUE(bar->isVisibleTo(form.get()));
  // The first step comes at once, without the clock.
  ASSERT_TRUE(WaitUntil([&] { return bar->value() == 1; }));
  for (int i = 2; i <= 35; ++i)
    AnimationStep(*form);
  EXPECT_EQ(bar->value(), 35);
  AnimationStep(*form);
  EXPECT_EQ(bar->value(), 0);
  form->progress().start();  // one runs already: nothing new
  EXPECT_EQ(form->progress().threads(), 1u);

  // A stop and a start within the same second: the old one finishes its wait, the new one
  // carries on and keeps the bar.
  form->progress().stop();
  form->progress().start();
  EXPECT_EQ(form->progress().threads(), 2u);
  EXPECT_EQ(bar->value(), 0);
  ASSERT_TRUE(WaitUntil([&] { return bar->value() == 1; }));
  AnimationStep(*form);
  ASSERT_TRUE(WaitUntil([&] { return form->progress().threads() == 1; }));
  EXPECT_TRUE(form->progress().running());
  EXPECT_TRUE(bar->isVisibleTo(form.get()));
  EXPECT_EQ(bar->value(), 2);  // only the current animation stepped

  form->progress().stop();
  form->progress().stop();  // told once is enough
  AnimationStep(*form);
  ASSERT_TRUE(WaitUntil([&] { return form->progress().threads() == 0; }));
  EXPECT_FALSE(bar->isVisibleTo(form.get()));
  EXPECT_EQ(form->progress().current(), nullptr);
}

TEST_F(ScanRoadTest, TheNextJobStepWithAnEmptyQueueAndNoAnimationDoesNothing) {
  auto form = create();
  form->Timer3Timer();
  EXPECT_EQ(form->progress().threads(), 0u);
  EXPECT_TRUE(m_boxes.texts().isEmpty());
}

}  // namespace
}  // namespace tarvix::client
