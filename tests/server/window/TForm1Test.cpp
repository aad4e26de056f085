/*
 * Builds the main window against seeded settings and scanner sources, then checks what it shows,
 * stores and logs from start-up to closing. Settings and sources have to be in place before
 * create(), because the window reads them while it is being built; later steps act through its
 * widgets, timers and network objects. Message boxes collect in m_boxes, so a test clears that
 * list just before the step it judges. Effects that cross threads or need the event loop are
 * awaited with WaitUntil, and the scan state shared with connection threads is read as a snapshot
 * or changed inside locked().
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "common/ScanId.h"
#include "common/ScanSetup.h"
#include "platform/jpeg/JpegImage.h"
#include "platform/net/Socket.h"
#include "platform/registry/Autostart.h"
#include "platform/twain/TwainManager.h"
#include "platform/ui/LinkLabel.h"
#include "server/core/ScanSteps.h"
#include "server/scan/ServerScanning.h"
#include "server/window/TAboutF.h"
#include "server/window/TForm1.h"
#include "tests/server/window/WindowFixture.h"

namespace tarvix::server {
namespace {

using test::WaitUntil;
namespace fs = std::filesystem;

// A button without the property yields 0, because an invalid QVariant converts to 0; that is also
// the index expected of ToolButton1.
int ImageOf(QToolButton* button) {
  return button->property("imageIndex").toInt();
}

// Adds one preset to the common fixture. Call it before create(), as a window that already exists
// has read its settings.
class TForm1Test : public test::WindowFixture {
 protected:
  // A saved source that is present, a description and AutoStart on.
  void storeServingSettings() {
    // The second argument has to equal the stored Scanner value, since the saved source is found
    // by that name. The first one comes back as the source's ProductFamily and plays no part in
    // the match.
    addSource("a", "Flatbed A");
    setSetting("Scanner", "Flatbed A");
    setSetting("Description", "Office");
    setSetting("AutoStart", "1");
  }
};

TEST_F(TForm1Test, StartsWithNoSettingsAsDesigned) {
  // One source is present so that the empty box list below can hold; without any, create() reports
  // "No TWAIN source!".
  addSource("a", "Flatbed A");
  auto form = create();

  EXPECT_TRUE(m_boxes.texts().isEmpty());
  EXPECT_EQ(form->size(), QSize(428, 302));
  // Equal minimum and maximum sizes are what keeps the user from resizing the window.
  EXPECT_EQ(form->minimumSize(), form->maximumSize());
  EXPECT_TRUE(form->windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(form->windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_FALSE(form->isMinimized());
  // Creating the window moves the process into the program folder, so relative paths such as
  // docroot/tmp/45000.2.jpg resolve from there.
  EXPECT_EQ(fs::current_path(), fs::path(programFolder()));

  // The log begins as one empty line, not as an empty list, so first() and last() can be called
  // before anything has been logged.
  EXPECT_EQ(form->logLines(), QStringList{QString()});
  EXPECT_EQ(form->Memo1->height(), 169);
  EXPECT_EQ(form->Label1->text(), "Server description:");
  EXPECT_TRUE(form->Edit1->text().isEmpty());
  EXPECT_EQ(form->CheckBox3->text(), "Enable WEB client");
  EXPECT_EQ(form->CheckBox3->layoutDirection(), Qt::RightToLeft);
  EXPECT_EQ(form->Label2->text(), "http port:");
  // 80 stands here because the settings key does not exist at all. Once the key exists without
  // WebPort the box is empty, as StoredPortFillsThePortBox shows.
  EXPECT_EQ(form->Edit2->text(), "80");
  EXPECT_EQ(form->Edit2->width(), 41);
  EXPECT_TRUE(form->Edit2->isEnabled());
  EXPECT_EQ(form->Label3->text(), "default:80");
  EXPECT_EQ(form->CheckBox2->text(), "Start the program on Windows startup");
  EXPECT_EQ(form->CheckBox1->text(), "Start the server on program start");
  for (QCheckBox* box : {form->CheckBox1, form->CheckBox2, form->CheckBox3})
    EXPECT_FALSE(box->isChecked()) << box->objectName().toStdString();

  struct Button {
    QToolButton* button;
    const char* hint;
    int image;
  };
  // The start/stop button shows image 2 while stopped and image 1 while serving, so index 2 is
  // right only because nothing has started here.
  for (const Button& b :
       {Button{form->ToolButton1, "Select a Twain Source", 0},
        Button{form->ToolButton3, "Start/Stop Server", 2}, Button{form->ToolButton4, "About", 4}}) {
    EXPECT_EQ(b.button->toolTip(), b.hint);
    EXPECT_EQ(ImageOf(b.button), b.image);
    EXPECT_EQ(b.button->size(), QSize(39, 38));
    EXPECT_EQ(form->findChild<QToolButton*>(b.button->objectName()), b.button);
  }
  EXPECT_EQ(form->ImageList1.size(), 5);
  // value(0) gives an invalid QSize when an icon has no picture, so a missing image fails the
  // comparison instead of reading past the end of the list.
  EXPECT_EQ(form->ImageList1[0].availableSizes().value(0), QSize(32, 32));

  EXPECT_EQ(form->statusPanel(0), "Select a scanner!!");
  EXPECT_TRUE(form->statusPanel(1).isEmpty());
  EXPECT_FALSE(form->serverRunning());
  EXPECT_TRUE(form->trayTip().isEmpty());
  EXPECT_EQ(form->scanning().Timer1()->objectName(), "Timer1");
  EXPECT_FALSE(form->scanning().Timer1()->isActive());
  EXPECT_FALSE(form->scanning().Timer2()->isActive());
  // Reading the settings creates nothing.
  EXPECT_FALSE(setting("Description"));
  EXPECT_FALSE(registry::Registry(registry::RootKey::HKEY_LOCAL_MACHINE).keyExists(kSettingsKey));

  // The title is set only when the window is first shown, so it has to be read once before show()
  // and once after.
  EXPECT_TRUE(form->windowTitle().isEmpty());
  form->show();
  EXPECT_EQ(form->windowTitle(), "Tarvix Server v3.0");
}

TEST_F(TForm1Test, AutoStartWithSourceAndDescriptionServesMinimised) {
  storeServingSettings();
  auto form = create();

  EXPECT_TRUE(m_boxes.texts().isEmpty());
  EXPECT_TRUE(form->serverRunning());
  EXPECT_TRUE(form->isMinimized());
  EXPECT_TRUE(form->CheckBox1->isChecked());
  // Log lines carry the date and time in front, so only the end of the line can be compared. The
  // empty first line stays above the new entry.
  const QStringList log = form->logLines();
  EXPECT_TRUE(log.first().isEmpty());
  EXPECT_TRUE(log.last().endsWith(" Server started"));
  EXPECT_EQ(form->trayTip(), "Tarvix Server - Started - Flatbed A");
  EXPECT_EQ(form->statusPanel(0), "Flatbed A");
  EXPECT_EQ(ImageOf(form->ToolButton3), 1);
  EXPECT_FALSE(form->ToolButton1->isEnabled());
  const ScanState state = form->scanState().snapshot();
  EXPECT_EQ(state.description, "Office");
  // Source indexes count from 0, and -1 means that no source is selected.
  EXPECT_EQ(state.sourceIndex, 0);
  EXPECT_EQ(state.resolutionList, (std::vector<std::string>{"100", "200", "300"}));
  // The network thread follows: its command listener opens.
  EXPECT_TRUE(WaitUntil([&] { return form->NetThread()->tcpPort() != 0; }));

  // Without a notification area the minimised window keeps its task-bar entry.
  form->show();
  // An assertion, not an expectation: the checks after it describe a desktop without a
  // notification area and would mean nothing on one that has it.
  ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
  // Lets the event loop run for a moment, so that a hide queued by show() would have happened
  // before visibility is checked.
  QTest::qWait(20);
  EXPECT_TRUE(form->isVisible());
  EXPECT_FALSE(form->CHTrayIcon1()->isVisible());
}

TEST_F(TForm1Test, AutoStartThatCannotServeOpensTheWindowStopped) {
  struct Case {
    const char* name;
    std::string scanner;
    std::string description;
    QStringList boxes;
  } cases[] = {
      {"empty description", "Flatbed A", "", {"Please enter the Server description!!"}},
      {"saved source missing", "Gone", "Office", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::IsolatedConfig config;
    // The recorder belongs to the fixture and outlives one pass of the loop, so boxes of the
    // previous case must go before create() adds new ones.
    m_boxes.clear();
    addSource("a", "Flatbed A");
    setSetting("Scanner", c.scanner);
    setSetting("Description", c.description);
    setSetting("AutoStart", "1");
    auto form = create();
    // A missing source stays silent at start-up, whereas a click on ToolButton3 without a scanner
    // shows "Select a scanner!!".
    EXPECT_EQ(m_boxes.texts(), c.boxes);
    EXPECT_FALSE(form->serverRunning());
    EXPECT_FALSE(form->isMinimized());
    // The failed start does not untick the switch, so the next program start tries again.
    EXPECT_TRUE(form->CheckBox1->isChecked());
    EXPECT_TRUE(form->logLines().filter("Server started").isEmpty());
  }
}

TEST_F(TForm1Test, TheLastSourceOfTheSavedNameWins) {
  addSource("a", "Twin");
  addSource("b", "Other");
  addSource("c", "Twin");
  setSetting("Scanner", "Twin");
  auto form = create();
  // The sources are Twin at 0, Other at 1 and Twin at 2. A search that stopped at the first match
  // would give 0; the expected 2 is the later one.
  EXPECT_EQ(form->scanState().snapshot().sourceIndex, 2);
  EXPECT_EQ(form->TwainManager1().source(2)->ProductFamily(), "c");
  EXPECT_EQ(form->statusPanel(0), "Twin");

  // The name is compared with case.
  test::IsolatedConfig config;
  // "twin" differs from the present "Twin" in its first letter only, which is enough to leave the
  // index at -1.
  setSetting("Scanner", "twin");
  auto other = create();
  EXPECT_EQ(other->scanState().snapshot().sourceIndex, -1);
}

TEST_F(TForm1Test, TwainProblemsAtStartUpShowTheirBoxes) {
  {
    SCOPED_TRACE("no source");
    auto form = create();
    EXPECT_EQ(m_boxes.texts(), QStringList{"No TWAIN source!"});
  }
  {
    SCOPED_TRACE("no TWAIN");
    m_boxes.clear();
    addSource("a", "Flatbed A");
    // The switch is static, so it reaches the manager that the next window creates. The source
    // added above then does not count, which explains the second box.
    twain::TTwainManager::setTwainInstalled(false);
    auto form = create();
    EXPECT_EQ(m_boxes.texts(), (QStringList{"TWAIN is not installed!", "No TWAIN source!"}));
    EXPECT_EQ(form->statusPanel(0), "Select a scanner!!");
  }
}

TEST_F(TForm1Test, RunValueTicksTheSwitchOnlyWhenItIsOurQuotedPath) {
  struct Case {
    const char* name;
    std::string value;
    bool ticked;
  } cases[] = {
      {"ours", "\"" + programPath() + "\"", true},
      {"unquoted", programPath(), false},
      {"other copy", "\"/opt/other/TarvixServer\"", false},
      {"other case", "\"" + QString::fromStdString(programPath()).toUpper().toStdString() + "\"",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::IsolatedConfig config;
    // Has to precede create(), because CheckBox2 takes its state from the entry while the window
    // is built.
    setRunValue(c.value);
    auto form = create();
    EXPECT_EQ(form->CheckBox2->isChecked(), c.ticked);
    EXPECT_EQ(runValue(), c.value);  // left alone until the switch is clicked
  }
}

TEST_F(TForm1Test, AnAutostartEntryTheDesktopSwitchedOffShowsUnticked) {
  for (const char* off : {"Hidden=true", "X-GNOME-Autostart-enabled=false"}) {
    SCOPED_TRACE(off);
    test::IsolatedConfig config;
    const std::string entry = registry::AutostartFolder() + "/TarvixServer.desktop";
    setRunValue("\"" + programPath() + "\"");
    // Only a line is appended and the command stays our quoted path, so nothing but that line can
    // be what leaves the box unticked.
    test::WriteFile(entry, test::ReadFile(entry) + off + "\n");
    auto form = create();
    EXPECT_FALSE(form->CheckBox2->isChecked());
    // Ticking it writes an entry that starts the program again.
    form->CheckBox2->click();
    EXPECT_EQ(runValue(), "\"" + programPath() + "\"");
  }
}

TEST_F(TForm1Test, CheckBox2WritesAndDeletesTheAutostartEntry) {
  // Another copy's entry is in place first, so the click has to overwrite an existing value and
  // not just create one.
  setRunValue("\"/opt/other/TarvixServer\"");
  auto form = create();
  ASSERT_FALSE(form->CheckBox2->isChecked());
  const std::string entry = registry::AutostartFolder() + "/TarvixServer.desktop";

  form->CheckBox2->click();
  EXPECT_EQ(runValue(), "\"" + programPath() + "\"");
  // Looks into the desktop file itself, since runValue() alone would not show that the file names
  // the program.
  EXPECT_NE(test::ReadFile(entry).find(programPath()), std::string::npos);

  // Switching off removes the value and its file together; the other copy's entry that was
  // overwritten does not come back.
  form->CheckBox2->click();
  EXPECT_FALSE(runValue());
  EXPECT_FALSE(fs::exists(entry));
}

TEST_F(TForm1Test, CheckBox1StoresAutoStart) {
  auto form = create();
  form->CheckBox1->click();
  EXPECT_EQ(setting("AutoStart"), "1");
  // Switching off stores "0" and keeps the value, unlike CheckBox2, which deletes its entry.
  form->CheckBox1->click();
  EXPECT_EQ(setting("AutoStart"), "0");
}

TEST_F(TForm1Test, StoredPortFillsThePortBox) {
  struct Case {
    const char* name;
    std::optional<std::string> port;
    QString shown;
  } cases[] = {
      {"key without WebPort", std::nullopt, ""},
      {"stored port", "8081", "8081"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::IsolatedConfig config;
    // Makes the settings key exist even when WebPort is left out; without any key the box would
    // show the designed 80.
    setSetting("Scanner", "Flatbed A");
    if (c.port)
      setSetting("WebPort", *c.port);
    auto form = create();
    EXPECT_EQ(form->Edit2->text(), c.shown);
    // Filling the box while the window is built must not store a port: a missing WebPort stays
    // missing.
    EXPECT_EQ(setting("WebPort"), c.port);
    EXPECT_TRUE(m_boxes.texts().filter("valid integer").isEmpty());
  }
}

TEST_F(TForm1Test, Edit2ChangeStoresWholeNumbersOnly) {
  auto form = create();
  // No source was added, so create() has already shown a box; it is dropped to let the later count
  // start at zero.
  m_boxes.clear();
  form->Edit2->setText("8080");
  EXPECT_EQ(setting("WebPort"), "8080");

  // Empty text is passed over: nothing is stored and no box appears, so a user can clear the field
  // and type a new port.
  form->Edit2->setText("");
  EXPECT_EQ(setting("WebPort"), "8080");
  EXPECT_TRUE(m_boxes.boxes().empty());

  form->Edit2->setText("abc");
  // setText() makes a single change, so the three letters produce one box, not three.
  ASSERT_EQ(m_boxes.boxes().size(), 1u);
  EXPECT_EQ(m_boxes.boxes()[0].text, "'abc' is not a valid integer value");
  EXPECT_EQ(m_boxes.boxes()[0].kind, ui::MessageKind::Error);
  EXPECT_EQ(setting("WebPort"), "8080");
}

// With neither a description nor a source both checks would fail. The single box after each click
// shows that the description is tested first and that a failed check ends the click.
TEST_F(TForm1Test, StartStopChecksComeFirst) {
  auto form = create();
  m_boxes.clear();
  form->ToolButton3->click();
  EXPECT_EQ(m_boxes.texts(), QStringList{"Please enter the Server description!!"});
  form->Edit1->setText("Office");
  m_boxes.clear();
  form->ToolButton3->click();
  EXPECT_EQ(m_boxes.texts(), QStringList{"Select a scanner!!"});
  EXPECT_FALSE(form->serverRunning());
  // A refused start leaves no trace in the log; just the initial empty line is there.
  EXPECT_EQ(form->logLines(), QStringList{QString()});
}

TEST_F(TForm1Test, StartAndStopSwitchTheServer) {
  addSource("a", "Flatbed A");
  setSetting("Scanner", "Flatbed A");
  setSetting("Description", "Office");
  auto form = create();
  ASSERT_FALSE(form->serverRunning());

  form->ToolButton3->click();
  EXPECT_TRUE(form->serverRunning());
  EXPECT_TRUE(form->logLines().last().endsWith(" Server started"));
  EXPECT_EQ(form->trayTip(), "Tarvix Server - Started - Flatbed A");
  EXPECT_EQ(ImageOf(form->ToolButton3), 1);
  EXPECT_FALSE(form->ToolButton1->isEnabled());

  // A scan in progress: stopping frees the server and leaves the rest as it is.
  form->scanState().locked([](ScanState& s) {
    s.scanBusy = true;
    s.imageReady = true;
    s.scanError = true;
    // 45000.5 has an exact binary form, so the equality check after the stop is not upset by
    // rounding.
    s.scanId = 45000.5;
  });
  form->ToolButton3->click();
  const ScanState state = form->scanState().snapshot();
  EXPECT_FALSE(state.serverRunning);
  EXPECT_FALSE(state.scanBusy);
  EXPECT_TRUE(state.imageReady);
  EXPECT_TRUE(state.scanError);
  EXPECT_EQ(state.scanId, 45000.5);
  EXPECT_TRUE(form->logLines().last().endsWith(" Server stopped"));
  // The stopped tip leaves out the scanner name, although the source is still selected.
  EXPECT_EQ(form->trayTip(), "Tarvix Server - Stopped");
  EXPECT_EQ(ImageOf(form->ToolButton3), 2);
  EXPECT_TRUE(form->ToolButton1->isEnabled());
  EXPECT_TRUE(m_boxes.texts().isEmpty());
}

TEST_F(TForm1Test, DescriptionIsStoredOnEveryKeystrokeWithoutSemicolons) {
  auto form = create();
  QTest::keyClicks(form->Edit1, "Of");
  EXPECT_EQ(setting("Description"), "Of");
  // keyClicks() sends one key at a time: the semicolon is removed as soon as it arrives, and the f
  // that follows lands after "Of", giving "Off".
  QTest::keyClicks(form->Edit1, ";f");
  EXPECT_EQ(form->Edit1->text(), "Off");
  EXPECT_EQ(setting("Description"), "Off");
  EXPECT_EQ(form->scanState().snapshot().description, "Off");

  // A paste in the middle keeps the cursor after the pasted text.
  form->Edit1->setCursorPosition(1);
  // With the cursor at 1 in "Off" the paste gives "Ox;yff" and cursor 4. Removing the one
  // semicolon before the cursor moves it back to 3, between y and f.
  form->Edit1->insert("x;y");
  EXPECT_EQ(form->Edit1->text(), "Oxyff");
  EXPECT_EQ(form->Edit1->cursorPosition(), 3);
  EXPECT_EQ(setting("Description"), "Oxyff");
}

TEST_F(TForm1Test, StoredDescriptionWithSemicolonsIsCleanedAtStartUp) {
  setSetting("Description", "Front;Desk;");
  auto form = create();
  EXPECT_EQ(form->Edit1->text(), "FrontDesk");
  // The cleaned text is also written back, so the stored value and the shown one agree without any
  // typing.
  EXPECT_EQ(setting("Description"), "FrontDesk");
  EXPECT_EQ(form->scanState().snapshot().description, "FrontDesk");
}

TEST_F(TForm1Test, EmptiedDescriptionKeepsServingAndCloseStillWaits) {
  storeServingSettings();
  auto form = create();
  ASSERT_TRUE(form->serverRunning());
  form->Edit1->clear();
  m_boxes.clear();
  // The description check guards both directions of the button, so an empty description refuses
  // the stop as well as a start.
  form->ToolButton3->click();
  EXPECT_EQ(m_boxes.texts(), QStringList{"Please enter the Server description!!"});
  EXPECT_TRUE(form->serverRunning());

  m_boxes.clear();
  form->close();
  // Closing meets the same refusal and shows the same box, yet it asks for its wait exactly once
  // and still ends the network thread.
  EXPECT_EQ(m_closeWaits, std::vector<std::chrono::milliseconds>{kCloseWait});
  EXPECT_EQ(m_boxes.texts(), QStringList{"Please enter the Server description!!"});
  EXPECT_EQ(form->NetThread(), nullptr);
}

TEST_F(TForm1Test, CloseWhileServingWaitsAndDeletesOnlyTheLastImage) {
  storeServingSettings();
  m_sleepOnClose = true;  // the wait itself, once
  auto form = create();
  ASSERT_TRUE(form->serverRunning());
  const fs::path folder = fs::path(programFolder()) / kImageFolder;
  fs::create_directories(folder);
  test::WriteFile((folder / "45000.1.jpg").string(), "old");
  test::WriteFile((folder / "45000.2.jpg").string(), "last");
  // Only the file named here counts as the last image. The path is relative and is found because
  // the window has made the program folder the current one.
  form->scanState().locked([](ScanState& s) { s.imagePath = "docroot/tmp/45000.2.jpg"; });

  QElapsedTimer timer;
  timer.start();
  form->close();
  // This lower bound needs m_sleepOnClose; otherwise the wait is just recorded in m_closeWaits and
  // takes no time.
  EXPECT_GE(timer.elapsed(), kCloseWait.count());
  EXPECT_FALSE(form->serverRunning());
  EXPECT_TRUE(form->logLines().last().endsWith(" Server stopped"));
  EXPECT_TRUE(fs::exists(folder / "45000.1.jpg"));
  EXPECT_FALSE(fs::exists(folder / "45000.2.jpg"));
  EXPECT_EQ(form->NetThread(), nullptr);
}

// The close deletes the last image file; a transfer file still being written must not
// appear after that.
TEST_F(TForm1Test, CloseDuringATransferLeavesNoBmpAndNoPartialJpeg) {
  // The slow page sets the timing of this test: the 100 ms pause before close() ends inside the
  // delay of 400, and the 700 ms after it outlast the delay.
  test::WriteFile(m_sources + "/slow.tvs",
                  "name = Slow Writer\njfif = no\nmechanisms = file\npage_delay = 400\n");
  setSetting("Scanner", "Slow Writer");
  auto form = create();
  ASSERT_EQ(form->statusPanel(0), "Slow Writer");
  twain::TTwainSource* source =
      form->TwainManager1().source(form->scanState().snapshot().sourceIndex);
  ASSERT_NE(source, nullptr);
  // Shortens the trigger's delay, so the scan begins almost at once.
  form->scanning().Timer1()->setInterval(1);
  // The request must be accepted into the scan state before the trigger starts, because the
  // trigger carries out what it finds there.
  ASSERT_TRUE(AcceptScan(form->scanState(), {"100", "0|0|2|2", "SZ"}, NowAsDays(), '.').accepted);
  form->startScanTrigger();
  ASSERT_TRUE(WaitUntil([&] { return source->isEnabled(); }));
  // The condition is never true, so this is a pause of 100 ms during which events are still
  // handled.
  WaitUntil([] { return false; }, std::chrono::milliseconds(100));  // the page is being read

  form->close();
  // Long enough for the page to have been written, with no event handled meanwhile.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  // The window is destroyed before the folder is read, so files handled during its destruction are
  // covered too.
  form.reset();
  const fs::path folder = fs::path(programFolder()) / kImageFolder;
  // An empty folder passes, but the folder has to exist, as directory_iterator throws on a missing
  // one.
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    EXPECT_EQ(entry.path().extension(), ".jpg") << name;
    // The extension alone proves little: a JPEG cut short would carry it too, so each file left
    // behind has to load.
    EXPECT_NO_THROW(jpeg::JpegImage().loadFromFile(entry.path().string())) << name;
  }
}

TEST_F(TForm1Test, PresentsTheServersApplicationIdentity) {
  auto form = create();
  const twain::TTwainIdentity& info = form->TwainManager1().Info;
  // The expected values come from the shared function, so a change made there does not break this
  // test as long as the window presents the same identity.
  const twain::TTwainIdentity server = ServerApplicationIdentity();
  EXPECT_EQ(info.ProductName, "App product name");
  EXPECT_EQ(info.ProductFamily, server.ProductFamily);
  EXPECT_EQ(info.Manufacturer, server.Manufacturer);
  EXPECT_EQ(info.Version.Info, server.Version.Info);
  EXPECT_EQ(info.ProtocolMinor, server.ProtocolMinor);
}

TEST_F(TForm1Test, CloseWhileStoppedEndsAtOnceAndAMissingImageIsNoError) {
  auto form = create();
  m_boxes.clear();
  form->scanState().locked([](ScanState& s) { s.imagePath = "docroot/tmp/none.jpg"; });
  QElapsedTimer timer;
  timer.start();
  form->close();
  EXPECT_LT(timer.elapsed(), kCloseWait.count());
  // The clock alone would not reveal a requested wait, since waits are only recorded here; the
  // empty list does.
  EXPECT_TRUE(m_closeWaits.empty());
  EXPECT_TRUE(m_boxes.texts().isEmpty());
}

// A port another listener holds.
class TakenPort {
 public:
  // Port 0 lets the system pick a free port, which then stays occupied for as long as this object
  // lives.
  TakenPort() { EXPECT_TRUE(m_server.listen(QHostAddress::Any, 0)); }
  QString text() const { return QString::number(m_server.serverPort()); }

 private:
  QTcpServer m_server;
};

TEST_F(TForm1Test, WebSwitchOnAnUnusablePortAtStartUpKeepsWebClient) {
  // Declared before the window, so the port is held before create() tries it and is released only
  // after the window is gone.
  TakenPort taken;
  addSource("a", "Flatbed A");
  setSetting("WebPort", taken.text().toStdString());
  setSetting("WebClient", "1");
  auto form = create();
  EXPECT_EQ(m_boxes.texts(), QStringList{"Address and port are already in use: " + taken.text()});
  EXPECT_FALSE(form->CheckBox3->isChecked());
  EXPECT_TRUE(form->Edit2->isEnabled());
  // A failed start-up unticks the switch but leaves the stored "1", so the next program start
  // tries again. A click that fails stores "0" instead.
  EXPECT_EQ(setting("WebClient"), "1");
}

TEST_F(TForm1Test, WebSwitchClickedOnAnUnusablePortStoresOff) {
  TakenPort taken;
  auto form = create();
  for (const QString& port : {taken.text(), QString("abc")}) {
    SCOPED_TRACE(port.toStdString());
    m_boxes.clear();
    form->Edit2->setText(port);
    // Setting "abc" brings up its own box about an invalid integer; it is dropped so that only the
    // box of the click is judged.
    m_boxes.clear();
    form->CheckBox3->click();
    EXPECT_EQ(m_boxes.texts(), QStringList{"Address and port are already in use: " + port});
    EXPECT_FALSE(form->CheckBox3->isChecked());
    EXPECT_TRUE(form->Edit2->isEnabled());
    EXPECT_EQ(setting("WebClient"), "0");
  }
}

TEST_F(TForm1Test, WebSwitchOnAFreePortListensWithThePortBoxLocked) {
  QString port;
  {
    // Borrows a port from the system to learn a free number. The block ends before the window is
    // created, which closes the probe and lets the web server listen there.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::Any, 0));
    port = QString::number(probe.serverPort());
  }
  auto form = create();
  form->Edit2->setText(port);
  m_boxes.clear();
  form->CheckBox3->click();
  EXPECT_TRUE(m_boxes.texts().isEmpty());
  EXPECT_TRUE(form->CheckBox3->isChecked());
  // The box is locked while the server listens, so the shown port cannot drift from the one in
  // use; switching off unlocks it again.
  EXPECT_FALSE(form->Edit2->isEnabled());
  EXPECT_EQ(setting("WebClient"), "1");
  EXPECT_TRUE(form->IdHTTPServer1().isActive());

  form->CheckBox3->click();
  EXPECT_FALSE(form->IdHTTPServer1().isActive());
  EXPECT_TRUE(form->Edit2->isEnabled());
  EXPECT_EQ(setting("WebClient"), "0");
}

TEST_F(TForm1Test, ConnectionThreadsReachTheWindowThroughTheHandoff) {
  auto form = create();
  std::thread worker([&] {
    form->handoff().addLog("from a connection");
    form->handoff().startScanTrigger();
  });
  // Joining proves only that the calls returned. Their effect on the window appears once its own
  // thread runs events, which WaitUntil lets happen.
  worker.join();
  EXPECT_TRUE(WaitUntil([&] { return form->logLines().last().endsWith(" from a connection"); }));
  EXPECT_TRUE(form->scanning().Timer1()->isActive());

  // Started directly, because a QTimer may be started and stopped only from its own thread; the
  // other thread has to stop it through the handoff.
  form->scanning().Timer2()->start();
  std::thread other([&] { form->handoff().stopImageDrop(); });
  other.join();
  EXPECT_TRUE(WaitUntil([&] { return !form->scanning().Timer2()->isActive(); }));
}

// Peers that send nothing, trickle, or read nothing of a large picture hold none of Stop,
// the web switch or closing for more than about a second.
TEST_F(TForm1Test, StopTheWebSwitchAndCloseNeverWaitForPeers) {
  using namespace std::chrono_literals;
  QString webPort;
  {
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::Any, 0));
    webPort = QString::number(probe.serverPort());
  }
  storeServingSettings();
  setSetting("WebPort", webPort.toStdString());
  setSetting("WebClient", "1");
  const fs::path folder = fs::path(programFolder()) / kImageFolder;
  fs::create_directories(folder);
  // 64 << 20 is 67,108,864 bytes, far more than the usual socket buffers hold, so sending it to a
  // peer that never reads gets stuck part way.
  test::WriteFile((folder / "big.jpg").string(), std::string(64 << 20, 'i'));
  auto form = create();
  ASSERT_TRUE(form->serverRunning());
  ASSERT_TRUE(form->IdHTTPServer1().isActive());
  form->scanState().locked([](ScanState& s) { s.imagePath = "docroot/tmp/big.jpg"; });
  ASSERT_TRUE(WaitUntil([&] { return form->NetThread()->tcpPort() != 0; }));

  // Holds the connections open; a peer that was destroyed early would close its socket and free
  // the server from it.
  std::vector<tarvix::netio::TcpConnection> peers;
  // One call leaves idle + 2 connections open: 300 silent ones, one with a request whose answer is
  // never read, and one with an unfinished command, 302 in all. A failed ASSERT returns from this
  // lambda alone, not from the test, and needs it to return void.
  const auto attack = [&](std::uint16_t port, int idle, const std::string& stalledRequest) {
    for (int i = 0; i < idle; ++i)
      peers.push_back(tarvix::netio::connectTcp("127.0.0.1", port, 5s));
    peers.push_back(tarvix::netio::connectTcp("127.0.0.1", port, 5s));
    ASSERT_TRUE(peers.back().writeAll(stalledRequest));
    peers.push_back(tarvix::netio::connectTcp("127.0.0.1", port, 5s));
    ASSERT_TRUE(peers.back().writeAll("GETPAR;"));  // and then nothing more
  };
  const auto web = static_cast<std::uint16_t>(form->IdHTTPServer1().port());
  attack(form->NetThread()->tcpPort(), 300, "STARTTRANS\r\n");
  attack(web, 300, "GET /tmp/big.jpg HTTP/1.1\r\nHost: x\r\n\r\n");
  WaitUntil([] { return false; }, 500ms);  // accepted, and the downloads under way

  // The action runs on the window's own thread, so the measured time is how long the user would
  // find the window blocked.
  const auto took = [](const std::function<void()>& action) {
    QElapsedTimer timer;
    timer.start();
    action();
    return std::chrono::milliseconds(timer.elapsed());
  };
  EXPECT_LT(took([&] { form->ToolButton3->click(); }), 1s);  // Stop
  EXPECT_FALSE(form->serverRunning());
  EXPECT_LT(took([&] { form->CheckBox3->click(); }), 1s);  // the web switch off
  EXPECT_FALSE(form->IdHTTPServer1().isActive());
  // Switched on again so that close() has a listening web server to end, with a new set of stalled
  // peers connected to it.
  form->CheckBox3->click();
  ASSERT_TRUE(form->IdHTTPServer1().isActive());
  attack(web, 300, "GET /tmp/big.jpg HTTP/1.1\r\nHost: x\r\n\r\n");
  WaitUntil([] { return false; }, 500ms);
  // The scan server was stopped above, so no close wait is due and the time is that of ending the
  // web server and the network thread.
  EXPECT_LT(took([&] { form->close(); }), 1s);
}

// Needs no window. The locale is passed in, so the expected text does not depend on the machine:
// the C locale writes "9 Mar 2024", the German one "09.03.24", and both add the seconds but no
// time zone.
TEST(FormatLogLine, ShortDateLongTimeWithoutZone) {
  const QDateTime when(QDate(2024, 3, 9), QTime(14, 5, 7));
  EXPECT_EQ(FormatLogLine(when, QLocale::c(), "Server started"),
            "9 Mar 2024 14:05:07 Server started");
  const QString german = FormatLogLine(when, QLocale(QLocale::German, QLocale::Germany), "x");
  EXPECT_EQ(german, "09.03.24 14:05:07 x");
}

TEST_F(TForm1Test, TheLogKeepsItsLastLines) {
  auto form = create();
  for (int i = 0; i < kMaxLogLines + 5; ++i)
    form->AddLog(QString::number(i));
  const QStringList lines = form->logLines();
  EXPECT_EQ(lines.size(), kMaxLogLines);
  // The numbers run from 0 to kMaxLogLines + 4, which is five too many. The initial empty line and
  // 0 to 4 are dropped, so 5 is the oldest one left.
  EXPECT_TRUE(lines.first().endsWith(" 5"));
  EXPECT_TRUE(lines.last().endsWith(" " + QString::number(kMaxLogLines + 4)));
}

TEST_F(TForm1Test, TrayTriggerAndAppMessageRestoreTheWindow) {
  storeServingSettings();
  auto form = create();
  form->show();
  ASSERT_TRUE(form->isMinimized());
  // Context is the request for the icon's menu and must leave the window minimised; only Trigger,
  // the plain click, restores it.
  Q_EMIT form->CHTrayIcon1()->activated(QSystemTrayIcon::Context);
  EXPECT_TRUE(form->isMinimized());
  Q_EMIT form->CHTrayIcon1()->activated(QSystemTrayIcon::Trigger);
  EXPECT_TRUE(WaitUntil([&] { return !form->isMinimized() && form->isVisible(); }));
  EXPECT_FALSE(form->CHTrayIcon1()->isVisible());

  form->showMinimized();
  ASSERT_TRUE(WaitUntil([&] { return form->isMinimized(); }));
  // The second way to restore must also bring the window to the front, hence the check for the
  // active window.
  form->AppMessage();
  EXPECT_TRUE(WaitUntil([&] { return !form->isMinimized() && form->isActiveWindow(); }));
  EXPECT_EQ(form->windowTitle(), "Tarvix Server v3.0");
}

TEST_F(TForm1Test, AboutBoxIsASmallModalToolWindow) {
  auto form = create();
  form->show();
  TAboutF* about = form->AboutF();
  ASSERT_NE(about, nullptr);
  bool shown = false;
  // Has to be queued before the click, because the modal box holds click() until it is closed. The
  // timer fires in the box's own event loop, notes its state and closes it; without it the test
  // would hang.
  QTimer::singleShot(0, about, [&] {
    shown = about->isVisible() && about->isModal();
    about->close();
  });
  form->ToolButton4->click();
  EXPECT_TRUE(shown);
  EXPECT_EQ(about->windowTitle(), "About");
  EXPECT_EQ(about->size(), QSize(297, 101));
  EXPECT_TRUE(about->windowFlags() & Qt::Tool);
  const auto labels = about->findChildren<QLabel*>();
  QStringList texts;
  for (QLabel* label : labels)
    texts << label->text();
  EXPECT_TRUE(texts.contains(TAboutF::kNotice));
  EXPECT_FALSE(texts.filter(TAboutF::kWebAddress).isEmpty());

  // The link opens the maker's address with the desktop's handler.
  ui::RecordedUrlOpens opens;
  // The recorder above must exist before the click, so that the address ends up in its list.
  auto* link = about->findChild<ui::LinkLabel*>("CHAdvancedLabel1");
  ASSERT_NE(link, nullptr);
  QTest::mouseClick(link, Qt::LeftButton);
  EXPECT_EQ(opens.urls(), QList<QUrl>{QUrl(TAboutF::kWebAddress)});
}

}  // namespace
}  // namespace tarvix::server
