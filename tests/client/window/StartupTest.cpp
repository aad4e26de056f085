/*
 * Brings the main window up under prepared settings and checks what it has become: local or remote
 * mode, status texts, resolutions and message boxes. Sources, settings and the command port have
 * to be in place before create(), because the window looks for its stored source or asks its
 * server there, and the result is read as soon as create() returns. The last tests drive a
 * finished window through showing, minimising and restoring, and check how the other windows hang
 * on it.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <QWindow>

#include "client/window/TLanguageF.h"
#include "client/window/TScanchF.h"
#include "client/window/TSearchF.h"
#include "client/window/TViewF.h"
#include "client/window/TaboutF.h"
#include "platform/net/Socket.h"
#include "platform/twain/TwainManager.h"
#include "tests/client/window/ClientFixture.h"

// Readable QStrings in failure messages.
namespace tarvix::client {
namespace {

using test::WaitUntil;

// Takes the texts in index order, so one comparison with a QStringList checks number, order and
// wording together; a box without entries gives an empty list.
QStringList Items(const QComboBox* box) {
  QStringList items;
  for (int i = 0; i < box->count(); ++i)
    items << box->itemText(i);
  return items;
}

class StartupTest : public test::ClientFixture {};

TEST_F(StartupTest, FirstStartWithoutSettings) {
  registry::Registry reg(registry::RootKey::HKEY_CURRENT_USER);
  // The key has to be absent here, or finding it after create() would not show that the window
  // made it.
  ASSERT_FALSE(reg.keyExists(kSettingsKey));
  auto form = create();

  EXPECT_TRUE(m_boxes.texts().isEmpty());  // no GETPAR without an address
  EXPECT_TRUE(reg.keyExists(kSettingsKey));
  EXPECT_FALSE(form->state().LocalMode);
  EXPECT_EQ(form->state().SourceIndex, -1);
  EXPECT_EQ(form->LanguageName, "english");
  EXPECT_EQ(form->statusPanel(0), "Remote scanner: Not connected");
  EXPECT_TRUE(form->statusPanel(1).isEmpty());
  EXPECT_EQ(form->IdTCPClient1.host, "");
  EXPECT_FALSE(form->TwainManager1().LibraryLoaded());  // loaded only when picked
  EXPECT_EQ(form->TwainManager1().Info.ProductName, "Drovanhelm");

  // The name "english" is already held by the window, but it reaches the settings only with the
  // first show().
  EXPECT_FALSE(setting("Language"));
  form->show();
  EXPECT_EQ(setting("Language"), "english");
  EXPECT_EQ(form->ToolButton6->toolTip(), "Preview");
  EXPECT_EQ(form->windows().ScanchF->windowTitle(), "Select a scanner");
}

TEST_F(StartupTest, TheMainWindowAsDesigned) {
  auto form = create();
  EXPECT_EQ(form->objectName(), "ScanF");
  EXPECT_EQ(form->windowTitle(), "Tarvix v1.23");
  EXPECT_EQ(form->size(), QSize(682, 495));
  // Equal limits leave the user no size to drag to, which goes with the missing maximise button.
  EXPECT_EQ(form->minimumSize(), form->maximumSize());
  EXPECT_TRUE(form->windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(form->windowFlags() & Qt::WindowMaximizeButtonHint);

  // The picture covers x 351 to 650 and y 13 to 412. The four paint boxes stay clear of it: the
  // upper one ends at y 8, the lower one begins at 414, the left one ends at x 344 and the right
  // one begins at 656.
  EXPECT_EQ(form->Bevel1->geometry(), QRect(351, 13, 300, 400));
  EXPECT_EQ(form->Image1->geometry(), QRect(351, 13, 300, 400));
  EXPECT_EQ(form->PaintBox1->geometry(), QRect(336, 0, 337, 9));
  EXPECT_EQ(form->PaintBox2->geometry(), QRect(656, 16, 9, 385));
  EXPECT_EQ(form->PaintBox3->geometry(), QRect(336, 16, 9, 385));
  EXPECT_EQ(form->PaintBox4->geometry(), QRect(336, 414, 337, 9));
  // isVisibleTo() tells whether the bar would appear once the form is shown. Plain isVisible() is
  // false for every child of a form still hidden, and would prove nothing here.
  EXPECT_FALSE(form->QProgressBar1->isVisibleTo(form.get()));
  EXPECT_EQ(form->QProgressBar1->maximum(), 35);
  EXPECT_FALSE(form->Image2->isVisibleTo(form.get()));
  EXPECT_TRUE(form->ToolButton10->isChecked());  // Colour is down at start
  EXPECT_FALSE(form->ToolButton11->isChecked());
  EXPECT_EQ(form->findChild<QLabel*>("StatusBar1Panel0")->width(), 250);
  EXPECT_EQ(form->NextGrid2->columnWidth(0), 267);
  EXPECT_EQ(form->NextGrid1->editTriggers(), QAbstractItemView::NoEditTriggers);
  EXPECT_NE(form->NextGrid2->editTriggers(), QAbstractItemView::NoEditTriggers);

  // Every control the window's handlers reach, by its name.
  for (const char* name :
       {"ToolButton1", "ToolButton2", "ToolButton3", "ToolButton4", "ToolButton5", "ToolButton6",
        "ToolButton7", "ToolButton9", "ToolButton10", "ToolButton11", "ToolButton14",
        "ToolButton15", "ToolButton17"})
    EXPECT_NE(form->findChild<QToolButton*>(name), nullptr) << name;
  EXPECT_NE(form->findChild<QComboBox*>("ComboBox2"), nullptr);
  EXPECT_NE(form->findChild<QStatusBar*>("StatusBar1"), nullptr);

  // The hints and column titles are read after the show, as the language setting, too, is stored
  // only then.
  form->show();
  // The hints, with their English texts.
  const std::pair<QToolButton*, const char*> hints[] = {
      {form->ToolButton6, "Preview"},
      {form->ToolButton7, "Scanning"},
      {form->ToolButton9, "Quick save of selection from preview"},
      {form->ToolButton5, "Select a TWAIN source"},
      {form->ToolButton1, "Remove target"},
      {form->ToolButton2, "Select new target"},
      {form->ToolButton3, "Delete the saved picture"},
      {form->ToolButton10, "Colour"},
      {form->ToolButton11, "Grey"},
      {form->ToolButton4, "Unselect all"},
      {form->ToolButton14, "About"},
      {form->ToolButton15, "Language"},
      {form->ToolButton17, "Full page scan and printing"},
  };
  for (const auto& [button, hint] : hints)
    EXPECT_EQ(button->toolTip(), hint) << button->objectName().toStdString();
  EXPECT_EQ(form->NxTextColumn2()->text(), "Destination files");
  EXPECT_EQ(form->NxTextColumn1()->text(), "Saved pictures");
}

TEST_F(StartupTest, OnlyExactlyLocalMeansLocal) {
  // The stored source exists, so local mode would find it; the "Not connected" below can come only
  // from the value of "Scanner".
  addSource("a", "Flatbed A");
  setSetting("Local", "Flatbed A");
  // Other case, another word, an empty text and a trailing blank: each differs from "local" and
  // must leave the window in remote mode.
  for (const char* scanner : {"Local", "LOCAL", "remote", "", "local "}) {
    SCOPED_TRACE(scanner);
    setSetting("Scanner", scanner);
    auto form = create();
    EXPECT_FALSE(form->state().LocalMode);
    EXPECT_EQ(form->statusPanel(0), "Remote scanner: Not connected");
    EXPECT_TRUE(m_boxes.texts().isEmpty());
  }
}

TEST_F(StartupTest, LocalModeFindsTheStoredSource) {
  // The index counts the sources in the order listed, from 0, and is -1 when none has the stored
  // name. With "Flatbed B" at 0 and 2, the search has to go on to the end and give 2.
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> sources;  // file, product name
    int index;
    QString status;
    QStringList resolutions;
  } cases[] = {
      {"missing", {{"a", "Flatbed A"}}, -1, "Select a scanner", {}},
      // The source's fixed-point texts, with the decimal point of this run.
      {"present",
       {{"a", "Other"}, {"b", "Flatbed B"}},
       1,
       "Flatbed B",
       {"100.0", "200.0", "300.0"}},
      {"twice, the later wins",
       {{"a", "Flatbed B"}, {"b", "Other"}, {"c", "Flatbed B"}},
       2,
       "Flatbed B",
       {"100.0", "200.0", "300.0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A configuration for each case keeps the settings of one window from the next. The form is
    // declared later in the loop's body, so it is destroyed before the configuration it uses.
    test::IsolatedConfig config;
    // The folder is emptied as well, so that no case depends on the sources of those before it.
    std::filesystem::remove_all(m_sources);
    std::filesystem::create_directories(m_sources);
    for (const auto& [file, product] : c.sources)
      addSource(file, product);
    setSetting("Scanner", "local");
    setSetting("Local", "Flatbed B");
    auto form = create();
    EXPECT_TRUE(m_boxes.texts().isEmpty());
    EXPECT_TRUE(form->state().LocalMode);
    EXPECT_EQ(form->state().SourceIndex, c.index);
    EXPECT_EQ(form->statusPanel(0), c.status);
    EXPECT_EQ(Items(form->ComboBox2), c.resolutions);
    // The source was set up: its page fits the preview, its first resolution is chosen.
    EXPECT_EQ(form->Bevel1->size(), c.index < 0 ? QSize(300, 400) : QSize(300, 388));
    // Frame and picture have to change size together, or the picture would no longer fill its
    // frame.
    EXPECT_EQ(form->Image1->size(), form->Bevel1->size());
    // QComboBox gives -1 while nothing is chosen, as in the case without a source.
    EXPECT_EQ(form->ComboBox2->currentIndex(), c.index < 0 ? -1 : 0);
  }
}

TEST_F(StartupTest, LocalModeWithoutTwainSaysNothing) {
  addSource("a", "Flatbed A");
  setSetting("Scanner", "local");
  setSetting("Local", "Flatbed A");
  // Switched off for the whole class before create(). The source is present and stored under its
  // right name, so the index of -1 below is due to TWAIN alone.
  twain::TTwainManager::setTwainInstalled(false);
  auto form = create();
  EXPECT_TRUE(m_boxes.texts().isEmpty());
  EXPECT_TRUE(form->state().LocalMode);
  EXPECT_EQ(form->state().SourceIndex, -1);
  EXPECT_EQ(form->statusPanel(0), "Select a scanner");
}

TEST_F(StartupTest, AnUnreachableServerIsReportedBeforeTheWindowShows) {
  setSetting("Remote", "127.0.0.1");
  QStringList texts;
  // Starts as true so that the check below fails if the handler never runs.
  bool shownBefore = true;
  TScanF* parentSeen = nullptr;
  // The test needs its own handler because the parent's visibility has to be read while the box is
  // up; after create() it would be too late to tell.
  ui::MessageBox::ScopedHandler handler([&](QWidget* parent, const QString& text, ui::MessageKind) {
    texts << text;
    // The cast gives null for a parent of another class, so the comparison with the form also
    // checks the type.
    parentSeen = qobject_cast<TScanF*>(parent);
    shownBefore = parent != nullptr && parent->isVisible();
    return ui::MessageAnswer::Ok;
  });
  auto form = create();
  EXPECT_EQ(texts, QStringList{"No connection with the remote PC ( 127.0.0.1 )"});
  EXPECT_EQ(parentSeen, form.get());
  EXPECT_FALSE(shownBefore);
  EXPECT_FALSE(form->isVisible());
  EXPECT_FALSE(form->state().RemoteConnected);
  EXPECT_EQ(form->statusPanel(0), "Remote scanner: Not connected");
}

TEST_F(StartupTest, GetParFromARealServerFillsTheResolutionsAndTheStatus) {
  // Server and client have to use the same separator: a number such as 8,5 is not read by a client
  // expecting a point. Both are therefore set from the one variable.
  for (const char separator : {'.', ','}) {
    SCOPED_TRACE(separator);
    test::IsolatedConfig config;
    test::LoopbackServer server("Office", separator);
    // The port is known only once the server exists, and the window needs it during create(),
    // hence this order.
    m_options.commandPort = server.port();
    m_options.decimalSeparator = separator;
    setSetting("Remote", "127.0.0.1");
    auto form = create();
    EXPECT_TRUE(m_boxes.texts().isEmpty());
    EXPECT_TRUE(form->state().RemoteConnected);
    EXPECT_EQ(form->state().RemoteScannerName, "Office (Flatbed)");
    // Compared with a tolerance because 11.69 has no exact binary form.
    EXPECT_NEAR(static_cast<double>(form->state().PageWidth), 8.5, 1e-9);
    EXPECT_NEAR(static_cast<double>(form->state().PageHeight), 11.69, 1e-9);
    EXPECT_EQ(Items(form->ComboBox2), (QStringList{"75", "150", "300"}));
    EXPECT_EQ(form->ComboBox2->currentText(), "75");
    EXPECT_EQ(form->statusPanel(0), "Remote scanner: Office (Flatbed)");
    // A server's page never resizes the preview.
    EXPECT_EQ(form->Bevel1->size(), QSize(300, 400));
  }
}

TEST_F(StartupTest, ADescriptionWithASemicolonEndsInNoConnection) {
  // The semicolon also separates the fields of the reply. The name therefore ends after "Of", and
  // the rest of the description slips into the next field and displaces those behind it.
  test::LoopbackServer server("Of;fice");
  m_options.commandPort = server.port();
  setSetting("Remote", "127.0.0.1");
  auto form = create();
  EXPECT_EQ(m_boxes.texts(), QStringList{"No connection with the remote PC ( 127.0.0.1 )"});
  EXPECT_EQ(form->state().RemoteScannerName, "Of");  // replaced before the failure
  EXPECT_FALSE(form->state().RemoteConnected);
  EXPECT_EQ(form->statusPanel(0), "Remote scanner: Not connected");
  // The resolutions stay empty although the name has already been taken over.
  EXPECT_EQ(form->ComboBox2->count(), 0);
}

TEST_F(StartupTest, AServerThatNeverAnswersEndsInNoConnectionAfterTheTimeOut) {
  // The system completes the connection without an accept, so connecting succeeds and it is the
  // wait for the reply that has to run out. Port 0 lets the system pick a free one, and the
  // listener must live until create() returns.
  netio::TcpListener silent("127.0.0.1", 0);  // connections wait in its backlog, unanswered
  m_options.commandPort = silent.port();
  setSetting("Remote", "127.0.0.1");
  auto form = create();
  EXPECT_EQ(m_boxes.texts(), QStringList{"No connection with the remote PC ( 127.0.0.1 )"});
  EXPECT_FALSE(form->state().RemoteConnected);
}

TEST_F(StartupTest, ARestoreFromMinimisedDoesNotApplyTheLanguageAgain) {
  auto form = create();
  form->show();
  ASSERT_EQ(setting("Language"), "english");
  // A marker written behind the window's back: applying the language again would put "english"
  // over it.
  setSetting("Language", "changed meanwhile");
  form->showMinimized();
  // The window system may report the new state later, hence the wait. It is an ASSERT because a
  // restore proves nothing unless the window was minimised first.
  ASSERT_TRUE(WaitUntil([&] { return form->isMinimized(); }));
  form->showNormal();
  ASSERT_TRUE(WaitUntil([&] { return !form->isMinimized(); }));
  EXPECT_EQ(setting("Language"), "changed meanwhile");
}

TEST_F(StartupTest, AppMessageRestoresAndActivatesTheWindow) {
  auto form = create();
  form->showMinimized();
  ASSERT_TRUE(WaitUntil([&] { return form->isMinimized(); }));
  form->AppMessage();
  // Both conditions stand in one wait, since restoring and activation may arrive separately.
  EXPECT_TRUE(WaitUntil([&] { return !form->isMinimized() && form->isActiveWindow(); }));
  form->AppMessage();  // the activation may come more than once
  EXPECT_FALSE(form->isMinimized());
  EXPECT_TRUE(form->isVisible());
}

TEST_F(StartupTest, OnlyTheMainWindowKeepsTheProgramRunning) {
  // The application ends when its last window without a transient parent closes: the
  // other five stand over the main window, so a picture window left open does not count.
  auto form = create();
  // The main window needs its native handle before the comparison below; with null on both sides,
  // a missing transient parent would pass unnoticed.
  form->show();
  const TScanF::Windows& w = form->windows();
  QWidget* const others[] = {w.ViewF, w.ScanchF, w.LanguageF, w.aboutF, w.SearchF};
  for (QWidget* other : others) {
    SCOPED_TRACE(other->objectName().toStdString());
    EXPECT_TRUE(other->isWindow());
    other->show();
    // A widget may have no handle until it is shown, so this is checked after show() and before
    // the handle is used.
    ASSERT_NE(other->windowHandle(), nullptr);
    EXPECT_EQ(other->windowHandle()->transientParent(), form->windowHandle());
    other->hide();
  }
}

}  // namespace
}  // namespace tarvix::client
