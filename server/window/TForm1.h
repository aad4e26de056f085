#pragma once

// The server window: the operator's log, the description, the switches, Start/Stop, the
// notification-area icon and closing. It creates and ties together the parts of the
// server: the TWAIN side (ServerScanning with Timer1 and Timer2), the network thread
// `net`, the HTTP interface and the settings. Everything here runs on the main thread.

#include <QDateTime>
#include <QIcon>
#include <QList>
#include <QLocale>
#include <QString>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/registry/Registry.h"
#include "platform/twain/TwainDriver.h"
#include "server/core/MainThreadHandoff.h"
#include "server/core/ScanState.h"
#include "server/core/ServerSettings.h"
#include "server/http/HttpServer.h"
#include "server/http/RequestHandler.h"
#include "server/http/WebServerSwitch.h"
#include "server/net/NetThread.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QStatusBar;
class QSystemTrayIcon;
class QTimer;
class QToolBar;
class QToolButton;

namespace tarvix::twain {
class TTwainManager;
}

namespace tarvix::server {

class ServerScanning;
class TAboutF;

// The start-with-the-system value (the settings key is in ServerSettings.h).
inline constexpr const char* kRunKey = "\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr const char* kRunValue = "TarvixServer";

// How long closing a serving server waits, so that the network thread has switched its
// listeners off before the program ends.
inline constexpr std::chrono::milliseconds kCloseWait{3000};
// The log keeps this many lines; older ones are dropped from the top.
inline constexpr int kMaxLogLines = 10000;

// A log line: the locale's short date, a blank, its long time (without a time zone), a
// blank, the text.
QString FormatLogLine(const QDateTime& when, const QLocale& locale, const QString& text);

// What the window is built from. The defaults are the program's own; tests replace them.
struct TForm1Options {
  // The drivers of TwainManager1; nullopt: the program's drivers (virtual sources).
  std::optional<twain::TwainDriverList> drivers;
  // The program file's full path (for the Run value) and its folder (made the working
  // folder); empty: the running program's.
  std::string programPath;
  std::string programFolder;
  // Ports, bind address, decimal separator and clock of the network thread (defaults
  // 395 / 395 / 396 and the system's); the separator serves the whole server.
  NetConfig net;
  // Installs the Qt select-source dialog as TwainManager1's dialog.
  bool selectSourceDialog = true;
  // How closing waits for the network thread (kCloseWait); empty: the main thread sleeps.
  // Tests take the wait over instead of sitting through it.
  std::function<void(std::chrono::milliseconds)> closeWait;
};

// The server's only window.
class TForm1 : public QWidget, public MainThreadWork {
  Q_OBJECT

 public:
  explicit TForm1(TForm1Options options = {}, QWidget* parent = nullptr);
  ~TForm1() override;

  // The window's start-up, run by the constructor.
  void FormCreate();
  // The window is being shown: sets its caption.
  void FormShow();
  // The window closes: stops a serving server, removes the last image file, frees the
  // settings accessor and ends the network thread. Runs once.
  void FormClose();

  // Appends a line of the local date and time and the text to the log.
  void AddLog(const QString& text);
  // Sets a switch without running its click handler.
  void SetCheckedSilently(QCheckBox* box, bool checked);

  // The handlers of the controls.
  void ToolButton3Click();  // Start/Stop
  void ToolButton4Click();  // the about box
  void CheckBox1Click();    // start serving with the program
  void CheckBox2Click();    // start the program with the system
  void CheckBox3Click();    // the web switch
  void Edit1Change();       // the description
  void Edit2Change();       // the HTTP port
  // Makes the HTTP server follow the web switch.
  void ApplyWebServer();

  // MainThreadWork: what connection threads hand over.
  void addLog(const std::string& text) override;
  void startScanTrigger() override;
  void stopImageDrop() override;

  // Parts the tests and the program entry reach.
  GuardedScanState& scanState() { return m_state; }
  MainThreadHandoff& handoff() { return *m_handoff; }
  ServerScanning& scanning() { return *m_scanning; }
  twain::TTwainManager& TwainManager1() { return *m_twainManager; }
  TAboutF* AboutF() const { return m_about; }
  http::HttpServer& IdHTTPServer1() { return *m_httpServer; }
  net* NetThread() const { return m_net.get(); }
  QSystemTrayIcon* CHTrayIcon1() const { return m_tray; }

  bool serverRunning();
  // The log's lines as shown (the first is the empty line the log starts with).
  QStringList logLines() const;
  QString statusPanel(int index) const;
  // The tip of the notification-area icon.
  QString trayTip() const;

 public Q_SLOTS:
  // A second start of the program asked for this window: restore it from minimised or
  // from the notification area, bring it to the front and activate it.
  void AppMessage();

 protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void buildControls();
  // A setting; nullopt when the settings key does not exist (or is freed at close).
  std::optional<std::string> readSetting(Setting setting);
  // Writes a setting, creating the key; nothing happens when it cannot be opened.
  void writeSetting(Setting setting, const std::string& value);
  std::string quotedProgramPath() const;
  // Shows the icon and hides the task-bar entry while minimised, when a tray exists.
  void followWindowState();
  void restoreFromTray();

  TForm1Options m_options;
  GuardedScanState m_state;
  std::unique_ptr<MainThreadHandoff> m_handoff;
  std::unique_ptr<registry::Registry> SettingsRegistry;
  std::unique_ptr<ServerSettings> m_settings;  // over SettingsRegistry
  std::unique_ptr<net> m_net;
  // The HTTP interface: the server's threads run the handler, so it outlives them.
  std::unique_ptr<http::RequestHandler> m_httpHandler;
  std::unique_ptr<http::HttpServer> m_httpServer;
  std::unique_ptr<http::WebServerSwitch> m_webSwitch;
  // Declared after the state they work on, so they go first.
  std::unique_ptr<twain::TTwainManager> m_twainManager;
  std::unique_ptr<ServerScanning> m_scanning;
  TAboutF* m_about = nullptr;
  bool m_closed = false;

 public:
  // The controls, by their names.
  QPlainTextEdit* Memo1 = nullptr;
  QLabel* Label1 = nullptr;
  QLineEdit* Edit1 = nullptr;
  QCheckBox* CheckBox3 = nullptr;
  QLabel* Label2 = nullptr;
  QLineEdit* Edit2 = nullptr;
  QLabel* Label3 = nullptr;
  QToolBar* ToolBar1 = nullptr;
  QToolButton* ToolButton1 = nullptr;
  QToolButton* ToolButton3 = nullptr;
  QToolButton* ToolButton4 = nullptr;
  QCheckBox* CheckBox2 = nullptr;
  QCheckBox* CheckBox1 = nullptr;
  QStatusBar* StatusBar1 = nullptr;
  QList<QIcon> ImageList1;

 private:
  QLabel* m_panel0 = nullptr;
  QLabel* m_panel1 = nullptr;
  QSystemTrayIcon* m_tray = nullptr;
};

}  // namespace tarvix::server
