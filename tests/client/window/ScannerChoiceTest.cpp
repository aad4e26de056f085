/*
 * Drives the scanner choice dialog from the main window's button and checks what OK or Cancel
 * leaves in the form's state, status panel, stored settings and message boxes. Sources, settings
 * and the command port are put in place before create(), because the form takes its starting mode
 * and source from them. The dialog is then operated inside a callback that runs while it is open,
 * and the form is checked after the dialog has closed. Picking a source and searching for a server
 * open further dialogs, so their answers have to be arranged before the click that needs them.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "client/window/TScanchF.h"
#include "client/window/TSearchF.h"
#include "platform/registry/Registry.h"
#include "platform/twain/TwainManager.h"
#include "tests/client/window/ClientFixture.h"

namespace tarvix::client {
namespace {

class ScannerChoiceTest : public test::ClientFixture {
 protected:
  // Opens the scanner choice with the button and runs inside() while it is shown;
  // inside() ends by closing it.
  void choose(TScanF& form, const std::function<void(TScanchF&)>& inside) {
    TScanchF* dialog = form.windows().ScanchF;
    bool ran = false;
    // Registered before the click, because the click returns only after the dialog has closed; a
    // callback set up afterwards would come too late to close it.
    test::WhenShown(dialog, [&] {
      ran = true;
      inside(*dialog);
    });
    form.ToolButton5->click();
    // Without this check a dialog that never opened would skip every expectation in inside()
    // unnoticed.
    EXPECT_TRUE(ran);
    EXPECT_FALSE(dialog->isVisible());
  }
  // The select-source dialog answers `answer`.
  static void pickSource(TScanF& form, int answer) {
    // The answer is an index into the list of sources: with "Flatbed A" and "Flatbed B" added, 1
    // picks B, and -1 stands for a cancelled pick. The hook keeps its own copy of the number and
    // stays until the next call replaces it.
    form.TwainManager1().setSelectSourceHook(
        [answer](const std::vector<twain::TTwainIdentity>&) { return answer; });
  }
  // A failed ASSERT here returns from this helper only; the calling test runs on.
  void deleteSetting(const std::string& name) {
    registry::Registry reg(registry::RootKey::HKEY_CURRENT_USER);
    ASSERT_TRUE(reg.openKey(kSettingsKey, false));
    reg.deleteValue(name);
  }
  // A local start with sources "Flatbed A" and "Flatbed B", the second stored.
  std::unique_ptr<TScanF> startLocalWithB() {
    addSource("a", "Flatbed A");
    addSource("b", "Flatbed B", "8.27 11.69");
    setSetting("Scanner", "local");
    setSetting("Local", "Flatbed B");
    return create();
  }
};

// Closes the discovery dialog with Cancel as soon as it is shown.
void CancelSearchWhenShown(TScanF& form) {
  TSearchF* search = form.windows().SearchF;
  test::WhenShown(search, [search] { search->Button2->click(); });
}

TEST_F(ScannerChoiceTest, OkAtOnceInLocalModeStoresAndSetsUpTheSourceAgain) {
  auto form = startLocalWithB();
  ASSERT_EQ(form->state().SourceIndex, 1);
  // The start has left the very values that OK should produce. Removing the settings and emptying
  // the resolution list makes the checks below prove that OK wrote and filled them again.
  deleteSetting("Scanner");
  deleteSetting("Local");
  form->ComboBox2->clear();

  choose(*form, [](TScanchF& dialog) {
    EXPECT_TRUE(dialog.Edit1->isEnabled());
    EXPECT_FALSE(dialog.Edit2->isEnabled());
    EXPECT_EQ(dialog.Edit1->text(), "Flatbed B");
    dialog.Button1->click();
  });
  EXPECT_TRUE(form->state().LocalMode);
  EXPECT_EQ(form->state().SourceIndex, 1);
  EXPECT_EQ(setting("Scanner"), "local");
  EXPECT_EQ(setting("Local"), "Flatbed B");
  EXPECT_EQ(form->ComboBox2->count(), 3);
  EXPECT_EQ(form->ComboBox2->currentIndex(), 0);
  // The page of source B, 8.27 x 11.69, fitted to a height of 400: 400 * 8.27 / 11.69 is about
  // 283.
  EXPECT_EQ(form->Bevel1->size(), QSize(283, 400));
  EXPECT_EQ(form->statusPanel(0), "Flatbed B");
}

TEST_F(ScannerChoiceTest, APickedSourceIsSetUpAndStored) {
  addSource("a", "Flatbed A");
  addSource("b", "Flatbed B");
  auto form = create();  // remote, never connected
  pickSource(*form, 1);
  choose(*form, [](TScanchF& dialog) {
    // The disabled local box takes no click; the button beside it always does.
    QTest::mouseClick(dialog.Edit1, Qt::LeftButton);
    EXPECT_TRUE(dialog.Edit1->text().isEmpty());
    dialog.ToolButton1->click();
    EXPECT_EQ(dialog.Edit1->text(), "Flatbed B");
    EXPECT_TRUE(dialog.Edit1->isEnabled());
    EXPECT_FALSE(dialog.Edit2->isEnabled());
    dialog.Button1->click();
  });
  EXPECT_TRUE(form->state().LocalMode);
  EXPECT_EQ(form->state().SourceIndex, 1);
  EXPECT_EQ(form->statusPanel(0), "Flatbed B");
  EXPECT_EQ(setting("Scanner"), "local");
  EXPECT_EQ(setting("Local"), "Flatbed B");
  EXPECT_EQ(form->ComboBox2->count(), 3);
  // This "Flatbed B" was added without a page size, so the frame differs from the 283 x 400 that
  // startLocalWithB() leads to.
  EXPECT_EQ(form->Bevel1->size(), QSize(300, 388));

  // A click into the enabled local box picks as well.
  pickSource(*form, 0);
  // The first round left the form in local mode, so the box opens enabled and takes the click. The
  // answer is now 0, so a click that did nothing would still show "Flatbed B".
  choose(*form, [](TScanchF& dialog) {
    QTest::mouseClick(dialog.Edit1, Qt::LeftButton);
    EXPECT_EQ(dialog.Edit1->text(), "Flatbed A");
    dialog.Button1->click();
  });
  EXPECT_EQ(form->state().SourceIndex, 0);
  EXPECT_EQ(setting("Local"), "Flatbed A");
}

TEST_F(ScannerChoiceTest, ACancelledPickLeavesLocalModeWithoutASourceAndStoresNothing) {
  addSource("a", "Flatbed A");
  // Stored explicitly so that an unwanted write of "local" would show, and so that the second
  // create() has a kind to return to.
  setSetting("Scanner", "remote");
  auto form = create();
  pickSource(*form, -1);
  choose(*form, [](TScanchF& dialog) {
    dialog.ToolButton1->click();
    EXPECT_TRUE(dialog.Edit1->text().isEmpty());
    dialog.Button1->click();
  });
  EXPECT_TRUE(form->state().LocalMode);
  EXPECT_EQ(form->state().SourceIndex, -1);
  EXPECT_EQ(form->statusPanel(0), "Select a scanner");
  EXPECT_EQ(setting("Scanner"), "remote");
  EXPECT_TRUE(m_boxes.texts().isEmpty());
  // So the next start returns to the stored kind.
  EXPECT_FALSE(create()->state().LocalMode);
}

TEST_F(ScannerChoiceTest, AnEmptyAddressIsStoredAndFails) {
  auto form = startLocalWithB();
  choose(*form, [&](TScanchF& dialog) {
    // Must precede the click on ToolButton2, which does not return until the discovery dialog is
    // closed.
    CancelSearchWhenShown(*form);
    dialog.ToolButton2->click();  // the discovery dialog opens and is cancelled
    EXPECT_FALSE(dialog.Edit1->isEnabled());
    EXPECT_TRUE(dialog.Edit2->isEnabled());
    EXPECT_TRUE(dialog.Edit2->text().isEmpty());
    dialog.Button1->click();
  });
  EXPECT_FALSE(form->state().LocalMode);
  EXPECT_EQ(form->state().SourceIndex, 1);  // kept, shown greyed next time
  EXPECT_EQ(setting("Scanner"), "remote");
  EXPECT_EQ(setting("Remote"), "");
  EXPECT_EQ(m_boxes.texts(), QStringList{"No connection with the remote PC (  )"});
  EXPECT_EQ(form->statusPanel(0), "Remote scanner: Not connected");

  // Drops the box of the failed connection, so that only boxes from the new start are counted.
  m_boxes.clear();
  create();  // no GETPAR without an address
  EXPECT_TRUE(m_boxes.texts().isEmpty());
}

TEST_F(ScannerChoiceTest, CancelChangesNothing) {
  auto form = startLocalWithB();
  // Set on the form directly, after the start, to give the address a known value that the dialog
  // must show and Cancel must keep.
  form->IdTCPClient1.host = "10.9.9.9";
  pickSource(*form, 0);
  choose(*form, [&](TScanchF& dialog) {
    // Both halves are changed before Cancel: another source is picked, then the dialog is switched
    // to remote and an address typed. A change applied early, before OK, would show in the state
    // or settings below.
    dialog.ToolButton1->click();
    EXPECT_EQ(dialog.Edit1->text(), "Flatbed A");
    CancelSearchWhenShown(*form);
    dialog.ToolButton2->click();
    dialog.Edit2->setText("192.0.2.1");
    dialog.Button2->click();
  });
  EXPECT_TRUE(form->state().LocalMode);
  EXPECT_EQ(form->state().SourceIndex, 1);
  EXPECT_EQ(form->IdTCPClient1.host, "10.9.9.9");
  EXPECT_EQ(setting("Local"), "Flatbed B");
  EXPECT_EQ(setting("Scanner"), "local");
  // No value exists at all, which is not the same as a stored empty address.
  EXPECT_FALSE(setting("Remote"));
  EXPECT_TRUE(m_boxes.texts().isEmpty());
  // The next opening shows the current source and address again.
  choose(*form, [](TScanchF& dialog) {
    EXPECT_TRUE(dialog.Edit1->isEnabled());
    EXPECT_EQ(dialog.Edit1->text(), "Flatbed B");
    EXPECT_EQ(dialog.Edit2->text(), "10.9.9.9");
    dialog.Button2->click();
  });
}

TEST_F(ScannerChoiceTest, AStoredSourceThatIsGoneOpensAnEmptyEnabledLocalBox) {
  addSource("a", "Flatbed A");
  setSetting("Scanner", "local");
  setSetting("Local", "Unplugged");
  auto form = create();
  choose(*form, [](TScanchF& dialog) {
    // The box is enabled by the local mode, not by a source having been found.
    EXPECT_TRUE(dialog.Edit1->isEnabled());
    EXPECT_TRUE(dialog.Edit1->text().isEmpty());
    dialog.Button2->click();
  });
}

TEST_F(ScannerChoiceTest, PickingWithoutTwainSaysSoAndKeepsTheDialogOpen) {
  // With a source present, the refusal below cannot come from an empty list.
  addSource("a", "Flatbed A");
  auto form = create();
  // Switched off after create(), so the start itself still runs with Twain installed.
  twain::TTwainManager::setTwainInstalled(false);
  choose(*form, [&](TScanchF& dialog) {
    dialog.ToolButton1->click();
    // Checked while the dialog is open, since the message has to appear before it closes.
    EXPECT_EQ(m_boxes.texts(), QStringList{"Twain is not installed"});
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.Edit1->isEnabled());
    dialog.Button2->click();
  });
}

TEST_F(ScannerChoiceTest, ATypedServerIsAskedForItsParameters) {
  test::LoopbackServer server("Front desk");
  // The loopback server's port goes into the options before the form is created; the dialog
  // supplies only the address.
  m_options.commandPort = server.port();
  auto form = create();
  choose(*form, [&](TScanchF& dialog) {
    // A click into the address box opens the discovery dialog; the user cancels it
    // and types.
    bool searched = false;
    // Written out instead of calling CancelSearchWhenShown(), because the flag must prove that the
    // click into the address box opened the search. The box takes the click because the form
    // starts in remote mode, which enables it.
    test::WhenShown(form->windows().SearchF, [&] {
      searched = true;
      form->windows().SearchF->Button2->click();
    });
    QTest::mouseClick(dialog.Edit2, Qt::LeftButton);
    EXPECT_TRUE(searched);
    dialog.Edit2->setText("127.0.0.1");
    dialog.Button1->click();
  });
  EXPECT_TRUE(m_boxes.texts().isEmpty());
  EXPECT_EQ(setting("Scanner"), "remote");
  EXPECT_EQ(setting("Remote"), "127.0.0.1");
  EXPECT_EQ(form->IdTCPClient1.host, "127.0.0.1");
  // Read without waiting: the server's answer has to be in by the time the click that opened the
  // dialog returns.
  EXPECT_TRUE(form->state().RemoteConnected);
  EXPECT_EQ(form->statusPanel(0), "Remote scanner: Front desk (Flatbed)");
  EXPECT_EQ(form->ComboBox2->currentText(), "75");
}

}  // namespace
}  // namespace tarvix::client
