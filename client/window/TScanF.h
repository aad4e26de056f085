#pragma once

// The client's main window: the preview area, the destination and saved-pictures lists,
// the tool buttons, the resolution box and the status line; start-up and close, the
// scanner state and settings, the language, and the exchange with a server. Its handlers
// read the controls, call a unit of client/core or client/net and show the result.
// Everything here runs on the main thread.

#include <QString>
#include <QWidget>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "client/core/ClientSeams.h"
#include "client/core/ClientSettings.h"
#include "client/core/ClientState.h"
#include "client/core/Hotkeys.h"
#include "client/core/LanguageTable.h"
#include "client/core/LocalResults.h"
#include "client/core/LocalScan.h"
#include "client/core/PictureSaving.h"
#include "client/core/RegionEditor.h"
#include "client/core/ScanRun.h"
#include "client/core/TransferDone.h"
#include "client/net/CommandExchange.h"
#include "client/net/ImageDownload.h"
#include "client/window/RegionPreview.h"
#include "client/window/TLanguageF.h"
#include "common/NumberForm.h"
#include "platform/image/Bitmap.h"
#include "platform/jpeg/JpegImage.h"
#include "platform/thread/MainThreadHandoff.h"
#include "platform/thread/StepClock.h"
#include "platform/twain/TwainDriver.h"

class QComboBox;
class QFrame;
class QLabel;
class QPrinter;
class QProgressBar;
class QStatusBar;
class QTableWidget;
class QTableWidgetItem;
class QTimer;
class QToolBar;
class QToolButton;

namespace tarvix::twain {
class TTwainManager;
}
namespace tarvix::keys {
class GlobalKeyState;
}

namespace tarvix::client {

class DestinationList;
class PictureBox;
class ProgressBarAnimation;
class SavedPictures;
class pth;
class TViewF;
class TScanchF;
class TaboutF;
class TSearchF;

// The title of the main window, the same in every language.
inline constexpr const char* kMainWindowTitle = "Tarvix v1.23";

// The timers of a scan run and of the hotkeys.
inline constexpr std::chrono::milliseconds kPollInterval{4000};    // Timer2: GETIMAGE
inline constexpr std::chrono::milliseconds kNextJobInterval{10};   // Timer3: the next job
inline constexpr std::chrono::milliseconds kHotkeyInterval{1000};  // Timer4: the hotkeys
// The desktop's key state is sampled this often between two hotkey polls, so that a press
// shorter than the poll is still seen.
inline constexpr std::chrono::milliseconds kKeySampleInterval{50};

// What the window is built from. The defaults are the program's own; tests replace them.
struct TScanFOptions {
  // The drivers of TwainManager1; nullopt: the virtual sources (the program adds SANE).
  std::optional<twain::TwainDriverList> drivers;
  // The folder of languages.ini; empty: the running program's folder.
  std::string programFolder;
  // The server's command port and how long one exchange may take.
  std::uint16_t commandPort = protocol::CommandPort;
  std::chrono::milliseconds replyTimeout = CommandReplyTimeout;
  // Of the numbers that travel as text (page sizes).
  char decimalSeparator = SystemDecimalSeparator();
  // Installs the Qt select-source dialog as TwainManager1's dialog.
  bool selectSourceDialog = true;
  // The step of the progress animation; nullopt: a clock the caller drives (tests).
  std::optional<std::chrono::milliseconds> animationStep =
      std::chrono::milliseconds(kProgressStepMilliseconds);
  // How long a download may go without a byte before it is given up.
  std::chrono::milliseconds downloadTimeout = kDownloadIdleTimeout;
  // The printer of full page jobs, asked for at each print; none: no printer is set up.
  // Empty: the system's default printer.
  std::function<std::unique_ptr<QPrinter>()> printer;
  // The hotkeys, from the desktop's key state on this X display (empty: $DISPLAY).
  bool hotkeys = true;
  std::string keyDisplay;
};

class TScanF : public QWidget,
               public PreviewFrame,
               public ResolutionBox,
               public ServerCommands,
               public ProgressAnimation,
               public MessageBoxes,
               public ScannerStatusLine,
               public ScanJobs,
               public RemoteScanSteps,
               public FinishedPictures,
               public ScannedBitmaps,
               public PreviewRedraw,
               public LanguageOwner {
  Q_OBJECT

 public:
  explicit TScanF(TScanFOptions options = {}, QWidget* parent = nullptr);
  ~TScanF() override;

  // The other windows, created after this one (see CreateClientWindows); until then the
  // handlers that need them do nothing.
  struct Windows {
    TViewF* ViewF = nullptr;
    TScanchF* ScanchF = nullptr;
    TLanguageF* LanguageF = nullptr;
    TaboutF* aboutF = nullptr;
    TSearchF* SearchF = nullptr;
  };
  void setWindows(const Windows& windows);

  // Start-up, run by the constructor, before any other window exists.
  void FormCreate();
  // The first showing: every window gets its texts. A restore from minimised shows the
  // window again and runs nothing.
  void FormShow();
  // The window closes, which ends the program. Runs once.
  void FormClose();

  // The handlers of the controls.
  void ToolButton5Click();   // the scanner choice
  void ToolButton14Click();  // the about box
  void ToolButton15Click();  // the language dialog
  void ToolButton4Click();   // unselect all: forgets every region

  // The preview: the picture repainted at once with the outlines of the regions over it;
  // the one-shot redraw 100 ms after Timer1 was switched on; the strips' paint handler.
  void RedrawRegions();
  void Timer1Timer();
  void PaintBox1Paint();
  // After a new local preview or a printed page, so the outlines come back over it. A
  // timer already counting is not restarted.
  void switchTimer1On() override;

  // The scan commands. Scan: every region, or the whole page, saved under the current
  // destination (also the Ctrl+P hotkey). Preview: the whole page shown, at the resolution
  // box's first item, in colour. Full page scan and printing: the whole page printed (also
  // the Pause hotkey). None of them refuses while a run is under way: each replaces the
  // queue and the run's settings.
  void Button5Click();
  void ToolButton6Click();
  void ToolButton17Click();
  // Grey and Colour: a click on either flips the choice.
  void ToolButton11Click();
  // Timer3: takes the next job off the queue and starts it, or ends the run.
  void Timer3Timer();
  // Timer2: asks the server once for the state of the current remote scan.
  void Timer2Timer();
  // Timer4: the hotkeys, from the key presses sampled since the last poll.
  void Timer4Timer();
  // Samples the desktop's key state for the hotkeys.
  void sampleHotkeys();
  // An animation of the progress bar has ended.
  void pthvege(pth* animation);
  // The download of a remote scan's image has ended: getimg.TransferDone.
  void TransferDone(const DownloadResult& download);

  // The quick save: every region cut from the preview picture, after CheckTarget.
  void Button3Click();
  // Saves a bitmap of a native transfer under the current destination, and lists it.
  void SaveScannedBitmap(const image::Bitmap& bitmap) override;

  // The acquisition events of TwainManager1: a local job's pictures, errors and cancels.
  // Where a file transfer writes (the format offered by the source at SourceIndex), the
  // file written (Cancel left as it comes, so a feeder's pages go on), a native transfer's
  // bitmap (Cancel set: one picture per job), an error (m021) and a cancel (no message).
  // A picture that cannot be finished ends the run with one message and sets Cancel.
  void TwainManager1SourceSetupFileXfer(twain::TTwainManager& Sender, int Index);
  void TwainManager1SourceFileTransfer(twain::TTwainManager& Sender, int Index,
                                       const std::string& Filename, twain::TTwainFormat Format,
                                       bool& Cancel);
  void TwainManager1TwainAcquire(twain::TTwainManager& Sender, int Index,
                                 const image::Bitmap& Image, bool& Cancel);
  void TwainManager1AcquireError(twain::TTwainManager& Sender, int Index, std::uint16_t ErrorCode,
                                 std::uint16_t Additional);
  void TwainManager1AcquireCancel(twain::TTwainManager& Sender, int Index);
  // The current transfer file, in the temporary folder: set at every file-transfer set-up,
  // the ".jpg" after a BMP was converted; deleted when the window closes.
  std::string TransferFilePath;
  twain::TTwainFormat TransferFormat = twain::tfBMP;
  // FinishedPictures: lists a picture written under name and selects it without opening
  // the picture window.
  void AddSavedPicture(const std::string& name) override;
  // The saved-pictures list's selection handler: a selection by the user opens the picture
  // window on the row's file, when something exists under its name.
  void NextGrid1SelectCell(int ACol, int ARow);
  // The wheel over the saved-pictures list, once a step: the next or the previous row.
  void NextGrid1MouseWheelDown();
  void NextGrid1MouseWheelUp();
  // Deletes the selected saved picture, its file and its row.
  void ToolButton3Click();

  // The destination list: add one through the save dialog, remove the selected one, pick
  // one, type into one, leave the list; and the check before a scan or a quick save.
  void ToolButton2Click();
  void ToolButton1Click();
  void NextGrid2CellClick(int ACol, int ARow);
  void NextGrid2Edit(int ACol, int ARow, const std::string& Value);
  void NextGrid2Exit();
  bool CheckTarget();
  void LoadRecentTargets();
  void SaveRecentTargets();
  // The current destination: the text of status panel 1.
  std::string destination() const;

  // Fills the language table for `name`, falling back to the built-in English table
  // (LanguageName becomes "english"), and refreshes the status line.
  void LoadLanguage(std::string name);
  // LoadLanguage, stores `name` as the Language setting (the name asked for, also after
  // a fall-back) and gives every window its texts.
  // Both take the name by value: callers pass LanguageName, which the fall-back changes.
  void ApplyLanguage(std::string name);

  // One request to the server at IdTCPClient1's host; the reply is acted on before it
  // returns, and every failure ends in its message. Holds the main thread for at most
  // the reply time-out.
  void SendCommand(const std::string& request);
  void sendCommand(const std::string& line) override { SendCommand(line); }

  // ScannerStatusLine: status panel 0 from the scanner state.
  void UpdateScannerStatus() override;

  // LanguageOwner, for the language dialog.
  std::string languageName() const override { return LanguageName; }
  std::string languageFile() const override;
  void chooseLanguage(const std::string& name) override;

  // ScanJobs and RemoteScanSteps: Timer3 and Timer2 switched on (a timer that runs already
  // keeps its count), and the download of a finished remote scan.
  void startNextJob() override;
  void startNextJobAfterTransfers() override;
  void dropNextJob() override;
  void startPoll() override;
  void startDownload() override;

  // State and parts the tests and the other windows reach.
  ClientState& state() { return m_state; }
  ScanRun& run() { return m_run; }
  SavedPictures& savedPictures() { return *m_savedPictures; }
  DestinationList& destinations() { return *m_destinations; }
  ProgressBarAnimation& progress() { return *m_progress; }
  thread::StepClock& animationClock() { return m_animationClock; }
  // Where the print jobs take their printer.
  const std::function<std::unique_ptr<QPrinter>()>& printers() const { return m_options.printer; }
  // The client's one JPEG picture object.
  jpeg::JpegImage SharedJpeg;
  // Regions and RegionCount, and the drags on the preview that edit them.
  RegionEditor& regions() { return m_regions; }
  const LanguageTable& languageTable() const { return m_languageTable; }
  twain::TTwainManager& TwainManager1() { return *m_twainManager; }
  const Windows& windows() const { return m_windows; }
  QString statusPanel(int index) const;
  QTableWidgetItem* NxTextColumn1() const;  // the header of the saved-pictures list
  QTableWidgetItem* NxTextColumn2() const;  // the header of the destination list

  // The name of the current language: a section of the language file, or "english".
  std::string LanguageName;
  // The TCP client: the server address lives here as its host.
  CommandEndpoint IdTCPClient1;

 public Q_SLOTS:
  // A second start of the program asked for this window: restore it from minimised,
  // bring it to the front and activate it. Harmless when repeated.
  void AppMessage();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void buildControls();
  void buildToolBars();
  void buildLists();
  void applyTexts();
  std::string sourceProductName();

  // PreviewFrame, ResolutionBox, ProgressAnimation, MessageBoxes.
  BoxSize bevelSize() const override;
  void setBevelSize(BoxSize size) override;
  void setImageSize(BoxSize size) override;
  void setResolutionItems(const std::vector<std::string>& items) override;
  void selectResolution(int index) override;
  void startProgress() override;
  void stopProgress() override;
  void showMessage(const std::string& text) override;
  void showError(const std::string& text) override;
  // FinishedPictures.
  void showPreview(const std::string& path) override;
  void printPage(const std::string& path, int dpi) override;
  // ScannedBitmaps.
  void showPreviewBitmap(const image::Bitmap& bitmap) override;
  void printPageBitmap(const image::Bitmap& bitmap, int dpi) override;

  void bindTwainEvents();
  LocalResultSeams localSeams() { return {*this, *this, *this, *this, *this, *this}; }
  // The chosen local source is still in its transfer loop: it has pages to deliver.
  bool localSourceTransferring();
  // Ends a local scan under way as a cancelled one: its source closes, the run ends.
  void endLocalScan();

  void buildRunParts();
  std::function<void()> guarded(void (TScanF::*handler)());
  // Preview and Full page scan and printing: the whole page, once the scanner is ready.
  void startWholePage(RunKind kind, const std::string& resolutionText);
  void QuickSaveRegions();
  SaveChoice saveChoice() const;
  std::string translated(const char* key) const { return m_languageTable.text(key); }

  TScanFOptions m_options;
  // Hands the threads' work to this window; closed first when the window goes.
  thread::MainThreadHandoff m_handoff{this};
  thread::StepClock m_animationClock;
  ClientState m_state;
  ScanRun m_run;
  RegionEditor m_regions{{kPreviewMaxWidth, kPreviewMaxHeight}};
  LanguageTable m_languageTable;
  std::unique_ptr<ClientSettings> m_settings;
  std::unique_ptr<twain::TTwainManager> m_twainManager;
  std::unique_ptr<ProgressBarAnimation> m_progress;
  std::unique_ptr<SavedPictures> m_savedPictures;
  std::unique_ptr<DestinationList> m_destinations;
  std::unique_ptr<keys::GlobalKeyState> m_keys;
  KeyLatch m_keyLatch;
  std::unique_ptr<getimg> m_download;
  LocalAcquisition m_localAcquisition;
  // The next job waits for the local source's transfer loop to end (startNextJobAfterTransfers).
  bool m_nextJobAfterTransfers = false;
  // From the start of a download until its TransferDone has run.
  bool m_downloadRunning = false;
  // Grey is chosen: ToolButton11 down, ToolButton10 up.
  bool m_grey = false;
  // The file name SaveDialog1 starts at when no destination is selected: its last answer.
  std::string m_saveDialogFileName;
  Windows m_windows;
  bool m_shown = false;
  bool m_closed = false;

 public:
  // The controls, by their names.
  QToolBar* ToolBar1 = nullptr;  // the scan tools
  QToolButton* ToolButton5 = nullptr;
  QToolButton* ToolButton6 = nullptr;
  QToolButton* ToolButton7 = nullptr;
  QToolButton* ToolButton9 = nullptr;
  QToolButton* ToolButton17 = nullptr;
  QToolButton* ToolButton10 = nullptr;
  QToolButton* ToolButton11 = nullptr;
  QComboBox* ComboBox2 = nullptr;
  QTableWidget* NextGrid2 = nullptr;  // the destinations
  QToolButton* ToolButton2 = nullptr;
  QToolButton* ToolButton1 = nullptr;
  QTableWidget* NextGrid1 = nullptr;  // the saved pictures
  QToolButton* ToolButton3 = nullptr;
  QProgressBar* QProgressBar1 = nullptr;
  QWidget* PaintBox1 = nullptr;
  QWidget* PaintBox2 = nullptr;
  QWidget* PaintBox3 = nullptr;
  QWidget* PaintBox4 = nullptr;
  QFrame* Bevel1 = nullptr;
  RegionPreview* Image1 = nullptr;  // the preview
  PictureBox* Image2 = nullptr;     // hidden: a page to be printed
  QToolBar* ToolBar2 = nullptr;     // below the preview
  QToolButton* ToolButton4 = nullptr;
  QTimer* Timer1 = nullptr;  // the outlines' redraw, 100 ms
  QToolButton* ToolButton15 = nullptr;
  QToolButton* ToolButton14 = nullptr;
  QStatusBar* StatusBar1 = nullptr;
  QTimer* Timer2 = nullptr;      // the poll of a remote scan
  QTimer* Timer3 = nullptr;      // the next job
  QTimer* Timer4 = nullptr;      // the hotkeys
  QTimer* KeySampler = nullptr;  // the desktop's key state, while there is one

 private:
  QLabel* m_panel0 = nullptr;
  QLabel* m_panel1 = nullptr;
};

}  // namespace tarvix::client
