// The picture window on the saved pictures: opened by the user's selection (never by the
// program's), fitted into 500 x 500 or at the actual size, paged through by the wheel,
// turning, copying and printing the file of the selected row.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QCursor>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>
#include <filesystem>
#include <optional>

#include "client/core/Printing.h"
#include "client/window/DestinationList.h"
#include "client/window/GridRows.h"
#include "client/window/PictureBox.h"
#include "client/window/SavedPictures.h"
#include "client/window/TViewF.h"
#include "platform/jpeg/JfifDensity.h"
#include "platform/jpeg/JpegImage.h"
#include "tests/client/window/ClientFixture.h"
#include "tests/support/PrintedPdf.h"
#include "tests/support/TestPictures.h"

namespace tarvix::client {
namespace {

using test::InfoOf;
using test::WaitUntil;

class PictureWindowTest : public test::ClientFixture {
 protected:
  // The main window shown and active, as a person works with it.
  std::unique_ptr<TScanF> shownForm() {
    auto form = create();
    form->show();
    QApplication::setActiveWindow(form.get());
    EXPECT_TRUE(WaitUntil([&] { return form->isActiveWindow(); }));
    return form;
  }
  // A picture as a server delivers it, with its JFIF density, listed as saved.
  std::string save(TScanF& form, const std::string& name, int width, int height,
                   std::uint16_t xDensity = 300, std::uint16_t yDensity = 300) {
    jpeg::JpegImage encoder;
    encoder.assign(test::ColourRamp(width, height));
    const std::vector<std::uint8_t> data =
        jpeg::PatchJfifDensity(encoder.data(), xDensity, yDensity);
    test::WriteFile(picture(name), std::string(data.begin(), data.end()));
    form.AddSavedPicture(picture(name));
    return picture(name);
  }
  // A click on a row of the saved pictures.
  static void choose(TScanF& form, int row) {
    QTableWidget* grid = form.NextGrid1;
    grid->scrollToItem(grid->item(row, 0));
    const QRect cell = grid->visualRect(grid->model()->index(row, 0));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
  }
  static void wheel(TScanF& form, int angle) {
    QWidget* rows = form.NextGrid1->viewport();
    QWheelEvent event(QPointF(20, 20), rows->mapToGlobal(QPointF(20, 20)), QPoint(),
                      QPoint(0, angle), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(rows, &event);
  }
  static QSize outerSize(const TViewF& view) { return view.frameGeometry().size(); }
};

TEST_F(PictureWindowTest, TheUsersSelectionOpensTheWindowFittedInto500By500) {
  auto form = shownForm();
  TViewF& view = *form->windows().ViewF;
  struct Case {
    int width, height;
    QSize outer;
  };
  const Case cases[] = {{1000, 800, {500, 400}}, {300, 200, {500, 333}}, {800, 1000, {400, 500}}};
  for (const Case& c : cases) {
    const std::string name =
        save(*form, std::to_string(c.width) + "x" + std::to_string(c.height) + ".jpg", c.width,
             c.height);
    EXPECT_FALSE(view.isVisible()) << "the program's own selection opens nothing";
  }
  for (int row = 0; row < 3; ++row) {
    choose(*form, row);
    ASSERT_TRUE(view.isVisible());
    EXPECT_EQ(outerSize(view), cases[row].outer) << row;
    EXPECT_EQ(view.windowTitle().toStdString(), RowText(form->NextGrid1, row));
    EXPECT_EQ(view.Image1->picture().size(), QSize(cases[row].width, cases[row].height));
    EXPECT_EQ(view.Image1->size(), view.size());  // the picture fills the window
    EXPECT_TRUE(form->NextGrid1->hasFocus());
  }
  EXPECT_TRUE(m_boxes.texts().isEmpty()) << m_boxes.texts().join("|").toStdString();
}

TEST_F(PictureWindowTest, OnlyTheUsersSelectionChangesWhatTheWindowShows) {
  auto form = shownForm();
  TViewF& view = *form->windows().ViewF;
  const std::string first = save(*form, "first.jpg", 40, 30);
  choose(*form, 0);
  ASSERT_TRUE(view.isVisible());

  // The program's selection of a new picture leaves the window showing what it showed.
  const std::string second = save(*form, "second.jpg", 30, 40);
  EXPECT_EQ(SelectedRow(form->NextGrid1), 1);
  EXPECT_EQ(view.windowTitle().toStdString(), first);
  EXPECT_EQ(view.Image1->picture().size(), QSize(40, 30));
  choose(*form, 0);
  choose(*form, 1);
  EXPECT_EQ(view.windowTitle().toStdString(), second);

  // Nothing under the name: nothing opens and nothing is said. A folder is tried, and its
  // failure said; the window stays as it was.
  view.hide();
  save(*form, "gone.jpg", 40, 30);
  std::filesystem::remove(picture("gone.jpg"));
  choose(*form, 2);  // the row the program selected
  EXPECT_FALSE(view.isVisible());
  EXPECT_TRUE(m_boxes.texts().isEmpty()) << m_boxes.texts().join("|").toStdString();
  std::filesystem::create_directory(picture("gone.jpg"));
  choose(*form, 2);
  EXPECT_FALSE(view.isVisible());
  ASSERT_EQ(m_boxes.boxes().size(), 1u);
  EXPECT_EQ(m_boxes.boxes()[0].kind, ui::MessageKind::Error);
  EXPECT_EQ(m_boxes.texts()[0].toStdString(),
            "Cannot read " + picture("gone.jpg") + ": Is a directory");
  EXPECT_FALSE(form->savedPictures().ProgrammaticSelect);
}

TEST_F(PictureWindowTest, TheActualSizeScrollsAndTheNextOpeningIsFittedAgain) {
  auto form = shownForm();
  TViewF& view = *form->windows().ViewF;
  save(*form, "big.jpg", 1000, 800);
  save(*form, "small.jpg", 300, 200);
  choose(*form, 0);
  const QSize fitted = view.size();
  auto* scroll = view.findChild<QScrollArea*>("ScrollBox");
  ASSERT_NE(scroll, nullptr);
  EXPECT_EQ(view.minimumSize(), view.maximumSize());  // a fixed frame

  view.SpeedButton5->click();
  EXPECT_TRUE(view.actualSize());
  EXPECT_TRUE(view.SpeedButton5->isChecked());
  EXPECT_EQ(view.Image1->size(), QSize(1000, 800));
  EXPECT_EQ(view.size(), fitted);
  EXPECT_NE(view.minimumSize(), view.maximumSize());  // the user may resize it now
  EXPECT_TRUE(WaitUntil([&] {
    return scroll->horizontalScrollBar()->isVisible() && scroll->verticalScrollBar()->isVisible();
  }));
  // A turn shows the turned picture at its own size, in a window fitted to it.
  view.SpeedButton2->click();
  EXPECT_EQ(view.Image1->size(), QSize(800, 1000));
  EXPECT_EQ(outerSize(view), QSize(400, 500));
  EXPECT_TRUE(view.actualSize());

  view.SpeedButton5->click();
  EXPECT_FALSE(view.actualSize());
  EXPECT_EQ(view.Image1->size(), view.size());
  EXPECT_EQ(outerSize(view), QSize(400, 500));
  EXPECT_EQ(view.minimumSize(), view.maximumSize());
  EXPECT_TRUE(WaitUntil([&] { return !scroll->horizontalScrollBar()->isVisible(); }));

  // An opening in the actual size shows the fitted view; the frame stays sizeable.
  view.SpeedButton5->click();
  choose(*form, 1);
  EXPECT_FALSE(view.actualSize());
  EXPECT_FALSE(view.SpeedButton5->isChecked());
  EXPECT_EQ(outerSize(view), QSize(500, 333));
  EXPECT_EQ(view.Image1->size(), view.size());
  EXPECT_NE(view.minimumSize(), view.maximumSize());
}

TEST_F(PictureWindowTest, TurningRewritesTheFileAndRefitsTheWindow) {
  auto form = shownForm();
  TViewF& view = *form->windows().ViewF;
  const std::string name = save(*form, "page.jpg", 1000, 800, 300, 200);
  choose(*form, 0);
  // Red rises to the right, green downwards.
  const auto redAndGreen = [&](int x, int y) {
    const QColor c = view.Image1->picture().pixelColor(x, y);
    return std::pair{c.red() > 128, c.green() > 128};
  };

  view.SpeedButton2->click();  // to the right
  const jpeg::JpegInfo right = InfoOf(name);
  EXPECT_EQ(right.width, 800);
  EXPECT_EQ(right.height, 1000);
  EXPECT_EQ(right.densityUnit, 1);
  EXPECT_EQ(right.xDensity, 300);
  EXPECT_EQ(right.yDensity, 300);
  EXPECT_EQ(view.Image1->picture().size(), QSize(800, 1000));
  EXPECT_EQ(redAndGreen(10, 10), (std::pair{false, true}));  // the bottom left came up
  EXPECT_EQ(outerSize(view), QSize(400, 500));
  EXPECT_EQ(view.Image1->size(), view.size());
  EXPECT_EQ(view.windowTitle().toStdString(), name);
  EXPECT_EQ(RowText(form->NextGrid1, 0), name);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

  view.SpeedButton1->click();  // and back to the left
  EXPECT_EQ(InfoOf(name).width, 1000);
  EXPECT_EQ(redAndGreen(10, 10), (std::pair{false, false}));
  EXPECT_EQ(redAndGreen(990, 10), (std::pair{true, false}));
  EXPECT_EQ(outerSize(view), QSize(500, 400));
  EXPECT_TRUE(m_boxes.texts().isEmpty()) << m_boxes.texts().join("|").toStdString();
}

TEST_F(PictureWindowTest, ACopyPutsThePictureOnTheClipboardGreyAfterAGreySave) {
  auto form = shownForm();
  TViewF& view = *form->windows().ViewF;
  const std::string colour = save(*form, "colour.jpg", 120, 90);
  choose(*form, 0);
  QClipboard* clipboard = QGuiApplication::clipboard();

  view.SpeedButton3->click();  // no save since start-up: colour
  const QImage copied = clipboard->image();
  EXPECT_EQ(copied.size(), QSize(120, 90));
  EXPECT_FALSE(copied.isGrayscale());
  const QColor shown = view.Image1->picture().pixelColor(100, 80);
  EXPECT_NEAR(copied.pixelColor(100, 80).red(), shown.red(), 2);
  EXPECT_NEAR(copied.pixelColor(100, 80).green(), shown.green(), 2);

  form->destinations().setCurrent(picture("scan.jpg"));
  form->run().ScanResolution = 300;
  form->ToolButton11->click();  // grey
  form->SaveScannedBitmap(test::ColourRamp(40, 30));
  choose(*form, 0);
  view.SpeedButton3->click();
  EXPECT_TRUE(clipboard->image().isGrayscale());
  EXPECT_EQ(clipboard->image().size(), QSize(120, 90));
  view.SpeedButton2->click();
  EXPECT_EQ(InfoOf(colour).components, 1);  // the turn is grey as well

  form->ToolButton10->click();  // colour: the next save makes both colour again
  form->SaveScannedBitmap(test::ColourRamp(40, 30));
  const std::string other = save(*form, "other.jpg", 120, 90);
  choose(*form, 0);
  choose(*form, 3);
  view.SpeedButton3->click();
  EXPECT_FALSE(clipboard->image().isGrayscale());
  view.SpeedButton2->click();
  EXPECT_EQ(InfoOf(other).components, 3);
  EXPECT_TRUE(m_boxes.texts().isEmpty()) << m_boxes.texts().join("|").toStdString();
}

TEST_F(PictureWindowTest, AFailureEndsInTheErrorBoxAndLeavesTheFileAsItWas) {
  auto form = shownForm();
  TViewF& view = *form->windows().ViewF;
  const std::string name = save(*form, "page.jpg", 600, 400);
  choose(*form, 0);
  const std::string before = test::ReadFile(name);
  ASSERT_GT(before.size(), 4096u);
  {
    test::FileSizeLimit full(4096);
    view.SpeedButton2->click();
  }
  ASSERT_EQ(m_boxes.boxes().size(), 1u);
  EXPECT_EQ(m_boxes.boxes()[0].kind, ui::MessageKind::Error);
  EXPECT_TRUE(m_boxes.texts()[0].contains("File too large")) << m_boxes.texts()[0].toStdString();
  EXPECT_EQ(test::ReadFile(name), before);
  EXPECT_EQ(view.Image1->picture().size(), QSize(600, 400));
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

  // A file that is no picture any more, and one that is gone: each button says why.
  test::WriteFile(name, "no picture");
  m_boxes.clear();
  view.SpeedButton1->click();
  view.SpeedButton3->click();
  EXPECT_EQ(m_boxes.texts().size(), 2);
  EXPECT_EQ(test::ReadFile(name), "no picture");
  std::filesystem::remove(name);
  m_boxes.clear();
  view.SpeedButton2->click();
  view.SpeedButton4->click();
  const QString cannotOpen = QString::fromStdString("Cannot open " + name);
  EXPECT_EQ(m_boxes.texts().size(), 2);
  for (const QString& text : m_boxes.texts())
    EXPECT_TRUE(text.startsWith(cannotOpen)) << text.toStdString();
  EXPECT_FALSE(std::filesystem::exists(name));
  EXPECT_EQ(printedPages(), 0);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(PictureWindowTest, WithNoRowSelectedTheFourButtonsDoNothing) {
  auto form = shownForm();
  TViewF& view = *form->windows().ViewF;
  const std::string name = save(*form, "page.jpg", 60, 40);
  choose(*form, 0);
  form->NextGrid1->clearSelection();
  const std::string before = test::ReadFile(name);
  QGuiApplication::clipboard()->setText("kept");
  for (QToolButton* button :
       {view.SpeedButton1, view.SpeedButton2, view.SpeedButton3, view.SpeedButton4})
    button->click();
  EXPECT_EQ(test::ReadFile(name), before);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "kept");
  EXPECT_EQ(printedPages(), 0);
  EXPECT_TRUE(m_boxes.texts().isEmpty()) << m_boxes.texts().join("|").toStdString();
}

TEST_F(PictureWindowTest, PrintingPrintsThePictureAtTheDensityItsFileRecords) {
  // The pointer while the printer is asked for.
  std::optional<Qt::CursorShape> pointer;
  m_options.printer = [&pointer, pdf = m_options.printer] {
    const QCursor* busy = QGuiApplication::overrideCursor();
    pointer = busy != nullptr ? busy->shape() : Qt::ArrowCursor;
    return pdf();
  };
  auto form = shownForm();
  TViewF& view = *form->windows().ViewF;
  struct Case {
    const char* name;
    std::uint16_t xDensity, yDensity;
    double dots;  // each side of 300 pixels on the 600-dot printer
  };
  const Case cases[] = {{"half.jpg", 150, 300, 1200},  // the X density serves both ways
                        {"zero.jpg", 0, 0, 600.0 * 300 / kDefaultDpi}};
  for (const Case& c : cases) {
    save(*form, c.name, 300, 300, c.xDensity, c.yDensity);
    choose(*form, 0);
    choose(*form, form->NextGrid1->rowCount() - 1);
    view.SpeedButton4->click();
    EXPECT_EQ(printedPages(), 1) << c.name;
    EXPECT_EQ(test::DrawnPictureSize(printed()), QSizeF(c.dots, c.dots)) << c.name;
  }
  EXPECT_EQ(pointer, Qt::WaitCursor);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_TRUE(m_boxes.texts().isEmpty()) << m_boxes.texts().join("|").toStdString();
}

TEST_F(PictureWindowTest, APrintAfterASavePrintsThePictureShownAtItsOwnDensity) {
  auto form = shownForm();
  TViewF& view = *form->windows().ViewF;
  save(*form, "shown.jpg", 300, 300, 300, 300);
  choose(*form, 0);
  ASSERT_TRUE(view.isVisible());
  // A new picture is saved and selected by the program; the window still shows the first.
  save(*form, "newer.jpg", 300, 300, 150, 150);
  ASSERT_EQ(SelectedRow(form->NextGrid1), 1);
  view.SpeedButton4->click();
  EXPECT_EQ(printedPages(), 1);
  EXPECT_EQ(test::DrawnPictureSize(printed()), QSizeF(600, 600));
}

TEST_F(PictureWindowTest, WithoutAPrinterPrintingSaysSo) {
  m_options.printer = [] { return std::unique_ptr<QPrinter>(); };
  auto form = shownForm();
  save(*form, "page.jpg", 60, 40);
  choose(*form, 0);
  form->windows().ViewF->SpeedButton4->click();
  EXPECT_EQ(m_boxes.texts(), QStringList{"No printer is set up: the page cannot be printed"});
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(PictureWindowTest, TheWheelPagesThroughTheListWithoutScrollingIt) {
  auto form = shownForm();
  TViewF& view = *form->windows().ViewF;
  wheel(*form, -120);  // an empty list
  EXPECT_FALSE(view.isVisible());
  for (int i = 0; i < 20; ++i)
    save(*form, "p" + std::to_string(i) + ".jpg", 40, 30);
  form->NextGrid1->clearSelection();
  form->NextGrid1->scrollToTop();
  QScrollBar* scrollBar = form->NextGrid1->verticalScrollBar();
  ASSERT_GT(scrollBar->maximum(), 0);
  const auto selected = [&] { return SelectedRow(form->NextGrid1); };

  form->ComboBox2->setFocus();  // the wheel does not take the focus; the opening gives it
  wheel(*form, 120);            // up with no row selected: nothing
  EXPECT_EQ(selected(), -1);
  EXPECT_FALSE(view.isVisible());
  wheel(*form, -120);  // down: the first row, opened
  EXPECT_EQ(selected(), 0);
  ASSERT_TRUE(view.isVisible());
  EXPECT_EQ(view.windowTitle().toStdString(), picture("p0.jpg"));
  wheel(*form, -240);  // two steps at once
  EXPECT_EQ(selected(), 2);
  EXPECT_EQ(view.windowTitle().toStdString(), picture("p2.jpg"));
  wheel(*form, 60);  // half a step waits for the other half
  EXPECT_EQ(selected(), 2);
  wheel(*form, 60);
  EXPECT_EQ(selected(), 1);
  EXPECT_EQ(view.windowTitle().toStdString(), picture("p1.jpg"));
  EXPECT_EQ(scrollBar->value(), 0);  // the list itself never scrolled
  EXPECT_TRUE(form->NextGrid1->hasFocus());

  wheel(*form, 360);  // up past the first row: it stays
  EXPECT_EQ(selected(), 0);
  choose(*form, 19);
  wheel(*form, -120);  // down on the last row: it stays
  EXPECT_EQ(selected(), 19);
  EXPECT_EQ(view.windowTitle().toStdString(), picture("p19.jpg"));
  EXPECT_TRUE(m_boxes.texts().isEmpty()) << m_boxes.texts().join("|").toStdString();
}

TEST_F(PictureWindowTest, DeletingAPictureHidesTheOpenWindowForGood) {
  auto form = shownForm();
  TViewF& view = *form->windows().ViewF;
  save(*form, "a.jpg", 40, 30);
  save(*form, "b.jpg", 40, 30);
  choose(*form, 0);
  choose(*form, 1);
  ASSERT_TRUE(view.isVisible());
  form->ToolButton3->click();  // the last row: the program selects the new last one
  EXPECT_FALSE(view.isVisible());
  EXPECT_EQ(SelectedRow(form->NextGrid1), 0);
  EXPECT_FALSE(std::filesystem::exists(picture("b.jpg")));
  save(*form, "c.jpg", 40, 30);
  choose(*form, 0);  // the user's next selection opens it again
  EXPECT_TRUE(view.isVisible());
  EXPECT_EQ(view.windowTitle().toStdString(), picture("a.jpg"));
}

}  // namespace
}  // namespace tarvix::client
