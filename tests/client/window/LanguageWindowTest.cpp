/*
 * Checks that the language chosen by the stored setting or in the language dialog reaches the
 * texts of the windows, and that the shipped language file agrees with the built-in English table.
 * A case that needs a language file or a stored name at the start writes it before create(), which
 * settles LanguageName even before show(). Dialog cases hook a callback with WhenShown and then
 * click the tool button, so their checks run while the dialog is up. The last test works without a
 * window.
 */
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <set>

#include "client/core/ProfileFile.h"
#include "client/window/TLanguageF.h"
#include "client/window/TScanchF.h"
#include "client/window/TSearchF.h"
#include "client/window/TViewF.h"
#include "client/window/TaboutF.h"
#include "platform/ui/LinkLabel.h"
#include "tests/client/window/ClientFixture.h"

namespace tarvix::client {
namespace {

// A section that gives every key the text "T-" + key.
std::string ProbeSection(const std::string& name) {
  // Key m001 gets the text T-m001, so a wrong text on a window names the key it was taken from.
  std::string section = "[" + name + "]\n";
  const LanguageTable english = BuiltInEnglish();
  for (const LanguageTable::Line& line : english.lines())
    section += line.key + "=T-" + line.key + "\n";
  return section;
}

class LanguageWindowTest : public test::ClientFixture {
 protected:
  // Opens the language dialog with its button and runs inside() while it is shown.
  void openLanguages(TScanF& form, const std::function<void(TLanguageF&)>& inside) {
    TLanguageF* dialog = form.windows().LanguageF;
    bool ran = false;
    // Hooked before the click, because the dialog is shown and closed again within it. The flag
    // proves that inside() was called, as checks in a callback that never runs cannot fail.
    test::WhenShown(dialog, [&] {
      ran = true;
      inside(*dialog);
      // inside() may have closed the dialog itself; otherwise it is closed here so that the click
      // can return.
      if (dialog->isVisible())
        dialog->close();
    });
    form.ToolButton15->click();
    EXPECT_TRUE(ran);
  }
};

TEST_F(LanguageWindowTest, EveryWindowGetsItsTexts) {
  writeLanguages(ProbeSection("probe"));
  setSetting("Language", "probe");
  auto form = create();
  EXPECT_EQ(form->LanguageName, "probe");
  form->show();
  EXPECT_EQ(setting("Language"), "probe");

  const TScanF::Windows& w = form->windows();
  // The texts are copied here, after show(). Some keys serve twice: m026 is the language button's
  // hint and its dialog's title, m028 the same for the about box, m019 the second button of two
  // dialogs.
  const std::pair<QString, const char*> targets[] = {
      {form->ToolButton6->toolTip(), "m001"},
      {form->ToolButton7->toolTip(), "m002"},
      {form->ToolButton9->toolTip(), "m003"},
      {form->NxTextColumn2()->text(), "m004"},
      {form->NxTextColumn1()->text(), "m005"},
      {form->ToolButton5->toolTip(), "m006"},
      {form->ToolButton1->toolTip(), "m007"},
      {form->ToolButton2->toolTip(), "m008"},
      {form->ToolButton3->toolTip(), "m009"},
      {form->ToolButton10->toolTip(), "m010"},
      {form->ToolButton11->toolTip(), "m011"},
      {form->ToolButton4->toolTip(), "m012"},
      {form->ComboBox2->toolTip(), "m013"},
      {form->ToolButton14->toolTip(), "m028"},
      {form->ToolButton15->toolTip(), "m026"},
      {form->ToolButton17->toolTip(), "m040"},
      {w.ScanchF->Label1->text(), "m014"},
      {w.ScanchF->Label2->text(), "m015"},
      {w.ScanchF->Edit2->toolTip(), "m017"},
      {w.ScanchF->Button1->text(), "m018"},
      {w.ScanchF->Button2->text(), "m019"},
      {w.ScanchF->windowTitle(), "m016"},
      {w.LanguageF->windowTitle(), "m026"},
      {w.LanguageF->Label1->text(), "m027"},
      {w.aboutF->windowTitle(), "m028"},
      {w.ViewF->SpeedButton1->toolTip(), "m037"},
      {w.ViewF->SpeedButton2->toolTip(), "m038"},
      {w.ViewF->SpeedButton3->toolTip(), "m039"},
      {w.ViewF->SpeedButton4->toolTip(), "m041"},
      {w.SearchF->windowTitle(), "m029"},
      {w.SearchF->Button1->text(), "m030"},
      {w.SearchF->Button2->text(), "m019"},
      {w.SearchF->NxTextColumn1()->text(), "m031"},
      {w.SearchF->NxTextColumn2()->text(), "m032"},
      {w.SearchF->Label1->text(), "m033"},
  };
  for (const auto& [shown, key] : targets)
    EXPECT_EQ(shown, QString("T-") + key);
  EXPECT_EQ(form->statusPanel(0), "T-m015: T-m023");
  // Not from the table: the main window's title and the about box's labels.
  EXPECT_EQ(form->windowTitle(), "Tarvix v1.23");
  EXPECT_EQ(w.aboutF->Label1->text(), TaboutF::kNotice);
  EXPECT_EQ(w.ViewF->SpeedButton5->toolTip(), "");
}

TEST_F(LanguageWindowTest, ASectionWithOnlyM001LeavesTheOtherTextsEmpty) {
  // A section that exists is used as it is: keys it lacks give empty texts and are not filled from
  // English.
  writeLanguages("[sparse]\nm001=Vorschau\n");
  setSetting("Language", "sparse");
  auto form = create();
  form->show();
  EXPECT_EQ(form->LanguageName, "sparse");
  EXPECT_EQ(form->ToolButton6->toolTip(), "Vorschau");
  EXPECT_EQ(form->ToolButton7->toolTip(), "");
  EXPECT_EQ(form->NxTextColumn1()->text(), "");
  EXPECT_EQ(form->windows().ScanchF->Button1->text(), "");
  // The panel joins two texts with a colon and a blank; both are missing here.
  EXPECT_EQ(form->statusPanel(0), ": ");
}

TEST_F(LanguageWindowTest, CapitalKeysAndQuotedTexts) {
  // The stored name quoted finds [Quoted], and M001 counts as m001. Blanks around key and value
  // are dropped first, then the quotes, so ' spaced ' keeps its inner blanks.
  writeLanguages("[Quoted]\nM001=\"Quoted preview\"\n  m002 =  ' spaced '  \nM013=Auflösung\n");
  setSetting("Language", "quoted");
  auto form = create();
  form->show();
  EXPECT_EQ(form->ToolButton6->toolTip(), "Quoted preview");
  EXPECT_EQ(form->ToolButton7->toolTip(), " spaced ");
  EXPECT_EQ(form->ComboBox2->toolTip(), "Auflösung");
}

TEST_F(LanguageWindowTest, AStoredNameThatIsNoSectionGivesEnglish) {
  writeLanguages(ProbeSection("probe"));
  // The file has neither this name nor an english section, so Preview comes from the built-in
  // table, and the stored name is replaced too.
  setSetting("Language", "klingon");
  auto form = create();
  EXPECT_EQ(form->LanguageName, "english");
  form->show();
  EXPECT_EQ(setting("Language"), "english");
  EXPECT_EQ(form->ToolButton6->toolTip(), "Preview");
}

TEST_F(LanguageWindowTest, TypingAppliesAtOnce) {
  writeLanguages("[english]\nm001=Preview\n" + ProbeSection("probe"));
  auto form = create();
  form->show();
  openLanguages(*form, [&](TLanguageF& dialog) {
    EXPECT_EQ(dialog.ComboBox1->currentText(), "english");
    // Each change looks up the whole typed text: pro is no section and gives English, probe
    // matches and applies, probex falls back to English again. The setting follows the text, not
    // the language shown.
    dialog.ComboBox1->lineEdit()->selectAll();
    QTest::keyClicks(dialog.ComboBox1->lineEdit(), "pro");
    // A half-typed name: English, and the typed name is what is stored.
    EXPECT_EQ(form->LanguageName, "english");
    EXPECT_EQ(setting("Language"), "pro");
    EXPECT_EQ(form->ToolButton6->toolTip(), "Preview");
    QTest::keyClicks(dialog.ComboBox1->lineEdit(), "be");
    EXPECT_EQ(form->LanguageName, "probe");
    EXPECT_EQ(form->ToolButton6->toolTip(), "T-m001");
    EXPECT_EQ(dialog.windowTitle(), "T-m026");
    QTest::keyClicks(dialog.ComboBox1->lineEdit(), "x");
    EXPECT_EQ(dialog.ComboBox1->count(), 2);  // typing adds no item
  });
  EXPECT_EQ(setting("Language"), "probex");
  EXPECT_EQ(form->ToolButton6->toolTip(), "Preview");
  // The next start shows English and stores "english".
  auto next = create();
  next->show();
  EXPECT_EQ(setting("Language"), "english");
}

TEST_F(LanguageWindowTest, ChoosingFromTheListAppliesAndCloses) {
  writeLanguages("[english]\nm001=Preview\n[deutsch]\nm001=Vorschau\n" + ProbeSection("probe"));
  auto form = create();
  form->show();
  // Overwritten after the start, so a language applied while the dialog fills its list would
  // replace this marker and be noticed.
  setSetting("Language", "untouched");
  TLanguageF* dialog = form->windows().LanguageF;
  bool closedByChoice = false;
  test::WhenShown(dialog, [&] {
    // Filling the list applied nothing.
    EXPECT_EQ(setting("Language"), "untouched");
    EXPECT_EQ(dialog->ComboBox1->count(), 3);
    EXPECT_EQ(dialog->ComboBox1->itemText(1), "deutsch");
    dialog->ComboBox1->showPopup();
    QAbstractItemView* list = dialog->ComboBox1->view();
    ASSERT_TRUE(test::WaitUntil([&] { return list->isVisible(); }));
    // visualRect() answers in viewport coordinates, so the click goes to the viewport and not to
    // the view itself.
    const QRect row = list->visualRect(list->model()->index(1, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
    closedByChoice = test::WaitUntil([&] { return !dialog->isVisible(); });
    // Keeps a failed choice from holding the test in the dialog; closedByChoice stays false, so
    // the failure still shows.
    if (!closedByChoice)
      dialog->close();
  });
  form->ToolButton15->click();
  EXPECT_TRUE(closedByChoice);
  EXPECT_EQ(form->LanguageName, "deutsch");
  EXPECT_EQ(setting("Language"), "deutsch");
  EXPECT_EQ(form->ToolButton6->toolTip(), "Vorschau");
}

TEST_F(LanguageWindowTest, WithoutALanguageFile) {
  setSetting("Language", "deutsch");
  auto form = create();
  form->show();
  EXPECT_EQ(form->LanguageName, "english");
  EXPECT_EQ(form->ToolButton6->toolTip(), "Preview");
  openLanguages(*form, [](TLanguageF& dialog) {
    // The built-in table is no list entry: the field shows english over an empty list.
    EXPECT_EQ(dialog.ComboBox1->count(), 0);
    EXPECT_EQ(dialog.ComboBox1->currentText(), "english");
  });
}

TEST_F(LanguageWindowTest, TheAboutBox) {
  // Must exist before the link is clicked, since it records the addresses opened. The whole list
  // is compared below, so a second open would fail too.
  ui::RecordedUrlOpens opens;
  auto form = create();
  form->show();
  TaboutF* about = form->windows().aboutF;
  bool modal = false;
  test::WhenShown(about, [&] {
    modal = about->isModal();
    QTest::mouseClick(about->CHAdvancedLabel1, Qt::LeftButton);
    EXPECT_TRUE(about->isVisible());  // the link does not close the box
    QTest::mouseClick(about->Label1, Qt::LeftButton);
    EXPECT_TRUE(about->isVisible());                               // neither does a label
    // The box is 312 by 103, so this point lies inside it near the lower left corner. The callback
    // has no close() of its own: this click is what ends the dialog.
    QTest::mouseClick(about, Qt::LeftButton, {}, QPoint(4, 100));  // the free area does
  });
  form->ToolButton14->click();
  EXPECT_TRUE(modal);
  EXPECT_FALSE(about->isVisible());
  EXPECT_EQ(opens.urls(), QList<QUrl>{QUrl(TaboutF::kWebAddress)});
  EXPECT_EQ(about->windowTitle(), "About");
  EXPECT_EQ(about->size(), QSize(312, 103));
  EXPECT_TRUE(about->windowFlags() & Qt::Tool);
  EXPECT_EQ(about->CHAdvancedLabel1->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(about->Label2->text(), TaboutF::kNote);
}

TEST(ShippedLanguages, EverySectionHasEveryKeyAndEnglishIsTheBuiltInTable) {
  const ProfileFile shipped = ProfileFile::load(TARVIX_SHIPPED_LANGUAGES);
  ASSERT_EQ(shipped.sectionNames(), (std::vector<std::string>{"english", "deutsch", "français"}));
  std::set<std::string> keys;
  const LanguageTable builtIn = BuiltInEnglish();
  for (const LanguageTable::Line& line : builtIn.lines())
    keys.insert(line.key);
  for (const std::string& name : shipped.sectionNames()) {
    SCOPED_TRACE(name);
    std::multiset<std::string> found;
    for (const ProfileFile::Entry& entry : shipped.entries(name)) {
      found.insert(entry.key);
      EXPECT_FALSE(entry.text.empty()) << entry.key;
    }
    // Multisets also catch a key given twice: m001 two times in found differs from its single
    // entry in keys.
    EXPECT_EQ(found, std::multiset<std::string>(keys.begin(), keys.end()));
  }
  std::vector<LanguageTable::Line> english;
  for (const ProfileFile::Entry& entry : shipped.entries("english"))
    english.push_back({entry.key, entry.text});
  // Compared as lists, so the shipped section must match the built-in one in order as well as in
  // keys and texts.
  EXPECT_EQ(english, builtIn.lines());
  // The build puts the same file beside the program.
  EXPECT_EQ(test::ReadFile(TARVIX_BUILT_LANGUAGES), test::ReadFile(TARVIX_SHIPPED_LANGUAGES));
}

}  // namespace
}  // namespace tarvix::client
