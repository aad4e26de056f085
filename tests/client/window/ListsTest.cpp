// The main window's two lists: the destinations (stored, picked, typed, removed, checked,
// drawn red) and the saved pictures (listed, selected by the program, deleted); the quick
// save and the save of a scanned bitmap that fill the latter.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <filesystem>

#include "client/window/DestinationList.h"
#include "client/window/GridRows.h"
#include "client/window/PictureBox.h"
#include "client/window/SaveDialog.h"
#include "client/window/SavedPictures.h"
#include "client/window/TViewF.h"
#include "platform/jpeg/JpegImage.h"
#include "platform/registry/Registry.h"
#include "tests/client/window/ClientFixture.h"

namespace tarvix::client {
namespace {

using test::InfoOf;
using test::Rows;
using test::WaitUntil;

const std::string kRecentFiles = "\\SOFTWARE\\Ostrel\\Tarvix\\RecentFiles";

image::Bitmap Picture(int width, int height) {
  image::Bitmap bitmap = image::Bitmap::create(width, height, image::PixelFormat::Rgb24);
  for (std::size_t i = 0; i < bitmap.pixels.size(); ++i)
    bitmap.pixels[i] = static_cast<std::uint8_t>(i * 7);
  return bitmap;
}

class ListsTest : public test::ClientFixture {
 protected:
  // The stored list: name and text of every value of "RecentFiles", "F0" first.
  std::vector<std::string> stored() {
    registry::Registry reg(registry::RootKey::HKEY_CURRENT_USER);
    std::vector<std::string> values;
    if (!reg.openKey(kRecentFiles, false))
      return values;
    for (int i = 0; i < 10; ++i)
      if (reg.valueExists("F" + std::to_string(i)))
        values.push_back("F" + std::to_string(i) + "=" + reg.readString("F" + std::to_string(i)));
    return values;
  }
  void store(const std::vector<std::pair<std::string, std::string>>& values) {
    registry::Registry reg(registry::RootKey::HKEY_CURRENT_USER);
    ASSERT_TRUE(reg.openKey(kRecentFiles, true));
    for (const auto& [name, text] : values)
      ASSERT_TRUE(reg.writeString(name, text));
  }
  // Saved pictures that exist as files.
  void saveThree(TScanF& form) {
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) {
      test::WriteFile(picture(name), "x");
      form.AddSavedPicture(picture(name));
    }
  }
};

TEST_F(ListsTest, AGapInTheStoredValuesEndsTheListAndTheNextSaveDropsWhatFollows) {
  store({{"F0", "/a/one.jpg"}, {"F1", ""}, {"F3", "/a/three.jpg"}});
  auto form = create();
  EXPECT_EQ(Rows(form->NextGrid2), (std::vector<std::string>{"/a/one.jpg", ""}));
  EXPECT_TRUE(form->statusPanel(1).isEmpty());  // none is current after a start

  form->ToolButton1->click();  // nothing selected: nothing removed, but stored and cleared
  EXPECT_EQ(stored(), (std::vector<std::string>{"F0=/a/one.jpg", "F1="}));
}

TEST_F(ListsTest, ClickingPicksAndTypingFollowsEveryKeystroke) {
  store({{"F0", picture("one.jpg")}, {"F1", picture("two.jpg")}});
  auto form = create();
  form->show();
  const QRect second = form->NextGrid2->visualRect(form->NextGrid2->model()->index(1, 0));
  QTest::mouseClick(form->NextGrid2->viewport(), Qt::LeftButton, {}, second.center());
  EXPECT_EQ(form->statusPanel(1).toStdString(), picture("two.jpg"));

  // The editor opens with the cell's text: that is no keystroke.
  form->NextGrid2->edit(form->NextGrid2->model()->index(0, 0));
  auto* editor = form->NextGrid2->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(form->statusPanel(1).toStdString(), picture("two.jpg"));
  editor->selectAll();
  QTest::keyClicks(editor, "/x");
  EXPECT_EQ(form->statusPanel(1), "/x");
  // Saved at every keystroke, with the row's text as the grid still holds it.
  EXPECT_EQ(stored().front(), "F0=" + picture("one.jpg"));

  // The close commits the edit and stores it.
  form->close();
  EXPECT_EQ(stored(), (std::vector<std::string>{"F0=/x", "F1=" + picture("two.jpg")}));
}

TEST_F(ListsTest, TheSaveDialogAddsADestinationAndTheListIsStoredAlsoOnCancel) {
  auto form = create();
  std::vector<std::string> startedAt;
  std::vector<std::optional<std::string>> answers{"/scans/letter", "/scans/letter.jpg",
                                                  std::nullopt, "/scans/bill.jpg"};
  ScopedSaveDialogAnswer dialog([&](const std::string& fileName) {
    startedAt.push_back(fileName);
    std::optional<std::string> answer = answers.front();
    answers.erase(answers.begin());
    return answer;
  });

  form->ToolButton2->click();  // ".jpg" added by us
  form->ToolButton2->click();  // the same name again: a second row
  EXPECT_EQ(Rows(form->NextGrid2),
            (std::vector<std::string>{"/scans/letter.jpg", "/scans/letter.jpg"}));
  EXPECT_EQ(SelectedRow(form->NextGrid2), 1);
  EXPECT_EQ(form->statusPanel(1), "/scans/letter.jpg");
  EXPECT_EQ(stored(), (std::vector<std::string>{"F0=/scans/letter.jpg", "F1=/scans/letter.jpg"}));

  // Cancelled: nothing added, nothing chosen, the list stored all the same.
  form->NextGrid2->item(0, 0)->setText("/scans/renamed.jpg");
  form->NextGrid2->clearSelection();
  form->ToolButton2->click();
  EXPECT_EQ(form->NextGrid2->rowCount(), 2);
  EXPECT_EQ(form->statusPanel(1), "/scans/letter.jpg");
  EXPECT_EQ(stored().front(), "F0=/scans/renamed.jpg");

  // An edit under way is abandoned before the new row comes.
  form->NextGrid2->setCurrentCell(0, 0);
  form->NextGrid2->edit(form->NextGrid2->model()->index(0, 0));
  auto* editor = form->NextGrid2->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  QTest::keyClicks(editor, "typed");
  form->ToolButton2->click();
  EXPECT_EQ(
      Rows(form->NextGrid2),
      (std::vector<std::string>{"/scans/renamed.jpg", "/scans/letter.jpg", "/scans/bill.jpg"}));

  // Each dialog started at the selected row, or where the last one ended.
  EXPECT_EQ(startedAt, (std::vector<std::string>{"", "/scans/letter.jpg", "/scans/letter.jpg",
                                                 "/scans/renamed.jpg"}));
}

TEST_F(ListsTest, RemovingTheSelectedRowStoresTheRestAndClearsTheDestination) {
  store({{"F0", "/a/one.jpg"}, {"F1", "/a/two.jpg"}, {"F2", "/a/three.jpg"}});
  auto form = create();
  form->NextGrid2->setCurrentCell(1, 0);
  form->NextGrid2CellClick(0, 2);  // the current destination need not be the selected row
  form->ToolButton1->click();
  EXPECT_EQ(Rows(form->NextGrid2), (std::vector<std::string>{"/a/one.jpg", "/a/three.jpg"}));
  EXPECT_EQ(stored(), (std::vector<std::string>{"F0=/a/one.jpg", "F1=/a/three.jpg"}));
  EXPECT_TRUE(form->statusPanel(1).isEmpty());
}

TEST_F(ListsTest, LeavingTheListStoresIt) {
  store({{"F0", "/a/one.jpg"}});
  auto form = create();
  form->show();
  QApplication::setActiveWindow(form.get());
  form->NextGrid2->setFocus();
  ASSERT_TRUE(WaitUntil([&] { return form->NextGrid2->hasFocus(); }));
  form->NextGrid2->item(0, 0)->setText("/a/renamed.jpg");  // not stored by itself
  EXPECT_EQ(stored(), std::vector<std::string>{"F0=/a/one.jpg"});
  form->ComboBox2->setFocus();
  ASSERT_TRUE(WaitUntil([&] { return form->ComboBox2->hasFocus(); }));
  EXPECT_EQ(stored(), std::vector<std::string>{"F0=/a/renamed.jpg"});
}

TEST_F(ListsTest, AMissingFolderIsRedAndLongNamesGetTheirHint) {
  const std::string longName = picture(std::string(120, 'n') + ".jpg");
  store({{"F0", picture("missing/page.jpg")}, {"F1", "page.jpg"}, {"F2", longName}});
  auto form = create();
  form->show();
  DestinationDelegate& delegate = form->destinations().delegate();
  const auto cell = [&](int row) {
    const QModelIndex index = form->NextGrid2->model()->index(row, 0);
    QStyleOptionViewItem option;
    option.initFrom(form->NextGrid2);
    option.rect = form->NextGrid2->visualRect(index);
    return std::pair{delegate.cellOption(option, index), delegate.hint(option, index)};
  };
  const QColor red(255, 0, 0);
  EXPECT_EQ(cell(0).first.palette.color(QPalette::Text), red);
  EXPECT_NE(cell(1).first.palette.color(QPalette::Text), red);  // a bare name
  EXPECT_NE(cell(2).first.palette.color(QPalette::Text), red);
  std::filesystem::create_directory(picture("missing"));
  EXPECT_NE(cell(0).first.palette.color(QPalette::Text), red);  // at the next drawing

  EXPECT_EQ(cell(2).second.toStdString(), longName);
  EXPECT_TRUE(cell(1).second.isEmpty());
}

TEST_F(ListsTest, TheProgramsSelectionLeavesThePictureWindowClosed) {
  auto form = create();
  saveThree(*form);
  EXPECT_EQ(SelectedRow(form->NextGrid1), 2);
  EXPECT_FALSE(form->savedPictures().ProgrammaticSelect);
  EXPECT_FALSE(form->windows().ViewF->isVisible());
  // The user's own selection runs the handler through the grid.
  form->savedPictures().ProgrammaticSelect = true;
  form->NextGrid1->setCurrentCell(0, 0);
  EXPECT_FALSE(form->savedPictures().ProgrammaticSelect);
}

TEST_F(ListsTest, DeletingAPictureRemovesItsFileAndRowAndKeepsASelection) {
  auto form = create();
  saveThree(*form);
  form->windows().ViewF->show();

  // The last of several: the new last row is selected, by the program.
  form->ToolButton3->click();
  EXPECT_FALSE(form->windows().ViewF->isVisible());
  EXPECT_FALSE(std::filesystem::exists(picture("c.jpg")));
  EXPECT_EQ(Rows(form->NextGrid1), (std::vector<std::string>{picture("a.jpg"), picture("b.jpg")}));
  EXPECT_EQ(SelectedRow(form->NextGrid1), 1);
  EXPECT_FALSE(form->savedPictures().ProgrammaticSelect);

  // One elsewhere: the same index, which now holds the next picture.
  form->NextGrid1->setCurrentCell(0, 0);
  form->ToolButton3->click();
  EXPECT_EQ(Rows(form->NextGrid1), std::vector<std::string>{picture("b.jpg")});
  EXPECT_EQ(SelectedRow(form->NextGrid1), 0);

  // A folder under the name stays; its row goes. Then the list is empty, nothing selected.
  std::filesystem::remove(picture("b.jpg"));
  std::filesystem::create_directory(picture("b.jpg"));
  form->ToolButton3->click();
  EXPECT_TRUE(std::filesystem::is_directory(picture("b.jpg")));
  EXPECT_EQ(form->NextGrid1->rowCount(), 0);
  EXPECT_EQ(SelectedRow(form->NextGrid1), -1);
  form->ToolButton3->click();  // nothing selected: nothing happens
}

TEST_F(ListsTest, AQuickSaveOfThreeRegionsListsThemInOrder) {
  auto form = create();
  // A preview of 637 x 825 pixels shown in the 300 x 400 preview.
  jpeg::JpegImage preview;
  preview.assign(Picture(637, 825));
  preview.saveToFile(temp("preview.jpg"));
  form->Image1->loadFile(temp("preview.jpg"));
  for (const Region& r :
       {Region{10, 20, 110, 220}, Region{120, 20, 200, 100}, Region{0, 300, 50, 399}}) {
    form->regions().press(r.Left, r.Top);
    form->regions().move(r.Right, r.Bottom, true);
    form->regions().release();
  }
  form->run().ScanResolution = 150;  // the last job's resolution
  form->ToolButton11->click();       // grey

  form->ToolButton9->click();
  EXPECT_EQ(m_boxes.texts(), QStringList{"Select a file name"});  // the check comes first
  EXPECT_EQ(form->NextGrid1->rowCount(), 0);

  m_boxes.clear();
  form->destinations().setCurrent(picture("cut.jpg"));
  form->ToolButton9->click();
  EXPECT_TRUE(m_boxes.texts().isEmpty()) << m_boxes.texts().join("|").toStdString();
  EXPECT_EQ(
      Rows(form->NextGrid1),
      (std::vector<std::string>{picture("cut.jpg"), picture("cut_1.jpg"), picture("cut_2.jpg")}));
  EXPECT_EQ(SelectedRow(form->NextGrid1), 2);
  EXPECT_FALSE(form->windows().ViewF->isVisible());
  const jpeg::JpegInfo first = InfoOf(picture("cut.jpg"));
  EXPECT_EQ(first.width, 212);   // 212.33
  EXPECT_EQ(first.height, 412);  // 412.5, to the even neighbour
  EXPECT_EQ(first.components, 1);
  EXPECT_EQ(first.xDensity, 150);
  EXPECT_FALSE(std::filesystem::exists(temp("pv.jpg")));
}

TEST_F(ListsTest, ABitmapPreviewIsCutFromTheBitmapItself) {
  auto form = create();
  form->Image1->setBitmap(Picture(600, 800));
  form->regions().press(0, 0);
  form->regions().move(150, 200, true);
  form->regions().release();
  form->destinations().setCurrent(picture("cut.jpg"));
  form->ToolButton9->click();
  EXPECT_TRUE(m_boxes.texts().isEmpty()) << m_boxes.texts().join("|").toStdString();
  EXPECT_EQ(InfoOf(picture("cut.jpg")).width, 300);
  EXPECT_EQ(InfoOf(picture("cut.jpg")).height, 400);
}

TEST_F(ListsTest, AScannedBitmapIsSavedWithTheRunsResolutionAndListed) {
  auto form = create();
  form->destinations().setCurrent(picture("page.jpg"));
  form->run().ScanResolution = 300;
  form->ToolButton11->click();  // grey
  form->SaveScannedBitmap(Picture(80, 60));
  form->ToolButton10->click();  // colour again: only the next save changes
  form->SaveScannedBitmap(Picture(80, 60));
  EXPECT_EQ(Rows(form->NextGrid1),
            (std::vector<std::string>{picture("page.jpg"), picture("page_1.jpg")}));
  EXPECT_EQ(InfoOf(picture("page.jpg")).components, 1);
  EXPECT_EQ(InfoOf(picture("page.jpg")).xDensity, 300);
  EXPECT_EQ(InfoOf(picture("page_1.jpg")).components, 3);
  EXPECT_EQ(form->SharedJpeg.quality(), 80);
}

}  // namespace
}  // namespace tarvix::client
