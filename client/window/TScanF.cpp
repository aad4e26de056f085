/*
 * Builds the client's main window and carries user actions, timer ticks and server replies to the
 * parts that do the work. The constructor makes the controls, then the helpers that use them, then
 * the TWAIN manager, and restores the stored language and scanner last. From then on m_state says
 * which scanner is in use, local or remote, and the status line is derived from it and the
 * language table. A command to a server ends in a list of actions, run against this window.
 * Closing commits a pending edit and saves the destinations before a local source is closed.
 */
#include "client/window/TScanF.h"

#include "client/window/PictureBox.h"

#include <unistd.h>

#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QProgressBar>
#include <QShowEvent>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include "client/core/CommandReply.h"
#include "client/core/Destinations.h"
#include "client/core/LocalScan.h"
#include "client/core/ScannerStatus.h"
#include "client/print/PicturePrinter.h"
#include "client/window/ButtonImages.h"
#include "client/window/DestinationList.h"
#include "client/window/ProgressBarAnimation.h"
#include "client/window/SavedPictures.h"
#include "client/window/TScanchF.h"
#include "client/window/TSearchF.h"
#include "client/window/TViewF.h"
#include "client/window/TaboutF.h"
#include "common/ScanSetup.h"
#include "platform/env/Environment.h"
#include "platform/keys/GlobalKeyState.h"
#include "platform/twain/TwainManager.h"
#include "platform/twain/VirtualSource.h"
#include "platform/twain_ui/SelectSourceDialog.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/StatusPanels.h"

namespace tarvix::client {

namespace {

constexpr int kClientWidth = 682;
constexpr int kClientHeight = 495;
constexpr int kColumnWidth = 267;
constexpr int kStatusPanel0Width = 250;
// The outlines are drawn again this long after a new local preview, once it is painted.
constexpr int kRedrawDelayMs = 100;

QToolButton* MakeToolButton(QWidget* parent, const char* name, Glyph glyph) {
  auto* button = new QToolButton(parent);
  button->setObjectName(name);
  button->setIcon(GlyphIcon(glyph));
  button->setIconSize(QSize(kGlyphSize, kGlyphSize));
  button->setAutoRaise(true);
  return button;
}

QTableWidget* MakeList(QWidget* parent, const char* name, QRect geometry) {
  auto* list = new QTableWidget(0, 1, parent);
  list->setObjectName(name);
  list->setGeometry(geometry);
  // NxTextColumn1 and NxTextColumn2 return this header item and applyTexts writes to it unchecked.
  // Without it, horizontalHeaderItem would give null there.
  list->setHorizontalHeaderItem(0, new QTableWidgetItem);
  list->setColumnWidth(0, kColumnWidth);
  // The one column is also the last section, so it stretches over the width the vertical header
  // leaves.
  list->horizontalHeader()->setStretchLastSection(true);
  list->verticalHeader()->setDefaultSectionSize(20);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  return list;
}

// The four strips share one handler, so uncovering the frame on any side brings all the outlines
// back.
QWidget* MakeStrip(TScanF* window, const char* name, QRect geometry) {
  auto* strip = new PaintStrip(window);
  strip->setObjectName(name);
  strip->setGeometry(geometry);
  QObject::connect(strip, &PaintStrip::painted, window, &TScanF::PaintBox1Paint);
  return strip;
}

// The timer is set up but not started; start() without an argument later uses the interval given
// here.
QTimer* MakeTimer(QObject* parent, const char* name, std::chrono::milliseconds interval,
                  bool singleShot) {
  auto* timer = new QTimer(parent);
  timer->setObjectName(name);
  timer->setInterval(interval);
  timer->setSingleShot(singleShot);
  return timer;
}

}  // namespace

// The order of the steps matters. The controls come first, because buildRunParts hands the two
// lists, the progress bar and the second status panel to its helpers. The TWAIN manager, and the
// port and timeout of the connection, come before FormCreate, which may look for the stored local
// source or send the first command to the stored server.
TScanF::TScanF(TScanFOptions options, QWidget* parent)
    : QWidget(parent), m_options(std::move(options)), m_animationClock(m_options.animationStep) {
  if (m_options.programFolder.empty())
    m_options.programFolder = env::ProgramFolder();
  if (!m_options.printer)
    m_options.printer = DefaultPrinter;
  setObjectName("ScanF");
  // Not from the language table: the same in every language.
  setWindowTitle(kMainWindowTitle);
  buildControls();
  buildRunParts();

  m_twainManager = std::make_unique<twain::TTwainManager>(
      m_options.drivers ? *m_options.drivers : twain::DefaultDrivers());
  m_twainManager->setObjectName("TwainManager1");
  // Set before FormCreate, which may load the TWAIN library and its source manager: the source
  // manager is opened under the application's identity.
  m_twainManager->Info = ClientApplicationIdentity();
  if (m_options.selectSourceDialog)
    twain_ui::InstallSelectSourceDialog(*m_twainManager, this);
  bindTwainEvents();

  IdTCPClient1.port = m_options.commandPort;
  IdTCPClient1.timeout = m_options.replyTimeout;

  FormCreate();
  Timer4->start();  // from the window's creation to its close
  if (KeySampler != nullptr)
    KeySampler->start();
}

TScanF::~TScanF() {
  // The threads go first, and nothing they handed over runs once the window is going.
  m_handoff.close();
  m_download.reset();
  m_progress.reset();
}

// The constructor, FormCreate included, has already run by now. applyTexts and the buttons that
// open a dialog therefore check their pointer for null and pass over a window that was not given.
void TScanF::setWindows(const Windows& windows) {
  m_windows = windows;
}

void TScanF::buildControls() {
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(kClientWidth, kClientHeight);
  setWindowIcon(ClientApplicationIcon());

  // These two make the tool buttons that are bound at the end of this method, so they have to run
  // before it gets there.
  buildToolBars();
  buildLists();

  QProgressBar1 = new QProgressBar(this);
  QProgressBar1->setObjectName("QProgressBar1");
  QProgressBar1->setGeometry(8, 454, 292, 14);
  QProgressBar1->setRange(0, kProgressMaximum);
  QProgressBar1->setValue(0);
  QProgressBar1->setTextVisible(false);
  // Qt shows child widgets along with their parent unless they were hidden explicitly. This call
  // keeps the bar out of sight when the window comes up; Image2 further down is hidden for the
  // same reason.
  QProgressBar1->hide();

  // The preview area: four strips around the frame and the picture.
  PaintBox1 = MakeStrip(this, "PaintBox1", {336, 0, 337, 9});
  PaintBox2 = MakeStrip(this, "PaintBox2", {656, 16, 9, 385});
  PaintBox3 = MakeStrip(this, "PaintBox3", {336, 16, 9, 385});
  PaintBox4 = MakeStrip(this, "PaintBox4", {336, 414, 337, 9});
  Bevel1 = new QFrame(this);
  Bevel1->setObjectName("Bevel1");
  Bevel1->setFrameShape(QFrame::Box);
  Bevel1->setFrameShadow(QFrame::Sunken);
  // The same rectangle as Image1: 351 to 651 across and 13 to 413 down. The strips stay clear of
  // it, by 6 pixels on the left (336 + 9 = 345) and 1 at the bottom. If they overlapped,
  // repainting the picture could paint a strip too, and its signal would ask for yet another
  // redraw.
  Bevel1->setGeometry(351, 13, 300, 400);
  Image1 = new RegionPreview(m_regions, this);
  Image1->setObjectName("Image1");
  Image1->setGeometry(351, 13, 300, 400);
  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(kRedrawDelayMs);
  connect(Timer1, &QTimer::timeout, this, &TScanF::Timer1Timer);
  Image2 = new PictureBox(this);
  Image2->setObjectName("Image2");
  Image2->hide();

  // The panels show what servers and users typed, as plain text.
  const ui::StatusPanels status = ui::MakeStatusBar(this, {kStatusPanel0Width, 0});
  StatusBar1 = status.bar;
  m_panel0 = status.panels[0];
  m_panel1 = status.panels[1];

  // The handler's name does not always match the button's: ToolButton7 runs Button5Click,
  // ToolButton9 runs Button3Click, and the colour and grey buttons share ToolButton11Click.
  const auto bind = [this](QToolButton* button, void (TScanF::*handler)()) {
    connect(button, &QToolButton::clicked, this, guarded(handler));
  };
  bind(ToolButton4, &TScanF::ToolButton4Click);
  bind(ToolButton5, &TScanF::ToolButton5Click);
  bind(ToolButton14, &TScanF::ToolButton14Click);
  bind(ToolButton15, &TScanF::ToolButton15Click);
  bind(ToolButton7, &TScanF::Button5Click);
  bind(ToolButton6, &TScanF::ToolButton6Click);
  bind(ToolButton17, &TScanF::ToolButton17Click);
  bind(ToolButton10, &TScanF::ToolButton11Click);
  bind(ToolButton11, &TScanF::ToolButton11Click);
  bind(ToolButton9, &TScanF::Button3Click);
  bind(ToolButton2, &TScanF::ToolButton2Click);
  bind(ToolButton1, &TScanF::ToolButton1Click);
  bind(ToolButton3, &TScanF::ToolButton3Click);
}

// The returned closure runs long after this call, so it holds the member pointer by value. The
// inner lambda runs within the outer one and can take it by reference.
std::function<void()> TScanF::guarded(void (TScanF::*handler)()) {
  // A library failure in a handler ends in the standard error box, never in the event loop.
  return [this, handler] { ui::RunGuarded(this, [&] { (this->*handler)(); }); };
}

void TScanF::buildRunParts() {
  Timer2 = MakeTimer(this, "Timer2", kPollInterval, false);
  Timer3 = MakeTimer(this, "Timer3", kNextJobInterval, false);
  Timer4 = MakeTimer(this, "Timer4", kHotkeyInterval, false);
  connect(Timer2, &QTimer::timeout, this, guarded(&TScanF::Timer2Timer));
  connect(Timer3, &QTimer::timeout, this, guarded(&TScanF::Timer3Timer));
  connect(Timer4, &QTimer::timeout, this, guarded(&TScanF::Timer4Timer));
  // KeySampler stays null when hotkeys are switched off or the key state is not available, so the
  // constructor and FormClose test it before use. Timer4 is made and started in either case.
  if (m_options.hotkeys) {
    m_keys = std::make_unique<keys::GlobalKeyState>(m_options.keyDisplay);
    if (m_keys->available()) {
      KeySampler = MakeTimer(this, "KeySampler", kKeySampleInterval, false);
      connect(KeySampler, &QTimer::timeout, this, &TScanF::sampleHotkeys);
    }
  }

  m_progress = std::make_unique<ProgressBarAnimation>(
      QProgressBar1, m_handoff, m_animationClock, [this](pth* animation) { pthvege(animation); });
  m_savedPictures = std::make_unique<SavedPictures>(
      NextGrid1, SavedPictures::Handlers{
                     [this](int column, int row) { NextGrid1SelectCell(column, row); },
                     [this] { NextGrid1MouseWheelDown(); }, [this] { NextGrid1MouseWheelUp(); }});
  DestinationList::Handlers handlers;
  handlers.cellClick = [this](int column, int row) { NextGrid2CellClick(column, row); };
  // guarded() fits only handlers without parameters, so this one, with three, is wrapped in
  // RunGuarded directly.
  handlers.edit = [this](int column, int row, const std::string& value) {
    ui::RunGuarded(this, [&] { NextGrid2Edit(column, row, value); });
  };
  handlers.exit = [this] { ui::RunGuarded(this, [&] { NextGrid2Exit(); }); };
  m_destinations = std::make_unique<DestinationList>(NextGrid2, m_panel1, std::move(handlers));
}

void TScanF::buildToolBars() {
  ToolBar1 = new QToolBar(this);
  ToolBar1->setObjectName("ToolBar1");
  ToolBar1->setMovable(false);
  ToolBar1->setFloatable(false);
  ToolBar1->setIconSize(QSize(kGlyphSize, kGlyphSize));
  // The window is a plain QWidget without toolbar areas or a layout, so both bars are placed by
  // hand.
  ToolBar1->setGeometry(8, 6, 320, 34);
  ToolButton5 = MakeToolButton(ToolBar1, "ToolButton5", Glyph::Scanner);
  ToolButton6 = MakeToolButton(ToolBar1, "ToolButton6", Glyph::Preview);
  ToolButton7 = MakeToolButton(ToolBar1, "ToolButton7", Glyph::Scan);
  ToolButton9 = MakeToolButton(ToolBar1, "ToolButton9", Glyph::QuickSave);
  ToolButton17 = MakeToolButton(ToolBar1, "ToolButton17", Glyph::FullPage);
  ToolButton10 = MakeToolButton(ToolBar1, "ToolButton10", Glyph::Colour);
  ToolButton11 = MakeToolButton(ToolBar1, "ToolButton11", Glyph::Grey);
  // Colour and Grey show which one is chosen; Colour is down at start.
  ToolButton10->setCheckable(true);
  ToolButton11->setCheckable(true);
  // No exclusive group joins the two buttons: Qt toggles just the one clicked, before it emits
  // clicked. Which of them ends up down is therefore up to their shared handler.
  ToolButton10->setChecked(true);
  // The box starts empty and is filled by setResolutionItems; the minimum width keeps it from
  // shrinking to nothing meanwhile.
  ComboBox2 = new QComboBox(ToolBar1);
  ComboBox2->setObjectName("ComboBox2");
  ComboBox2->setEditable(false);
  ComboBox2->setMinimumWidth(64);
  // The buttons stand from left to right in the order they are added here, not in the order they
  // were made.
  for (QToolButton* button : {ToolButton5, ToolButton6, ToolButton7, ToolButton9, ToolButton17})
    ToolBar1->addWidget(button);
  ToolBar1->addSeparator();
  ToolBar1->addWidget(ToolButton10);
  ToolBar1->addWidget(ToolButton11);
  ToolBar1->addSeparator();
  ToolBar1->addWidget(ComboBox2);

  ToolBar2 = new QToolBar(this);
  ToolBar2->setObjectName("ToolBar2");
  ToolBar2->setMovable(false);
  ToolBar2->setFloatable(false);
  ToolBar2->setIconSize(QSize(kGlyphSize, kGlyphSize));
  ToolBar2->setGeometry(351, 428, 300, 34);
  ToolButton4 = MakeToolButton(ToolBar2, "ToolButton4", Glyph::UnselectAll);
  ToolButton15 = MakeToolButton(ToolBar2, "ToolButton15", Glyph::Language);
  ToolButton14 = MakeToolButton(ToolBar2, "ToolButton14", Glyph::About);
  // An expanding empty widget takes up the free width, which leaves ToolButton4 at the left end of
  // the bar and pushes the other two to the right end.
  auto* gap = new QWidget(ToolBar2);
  gap->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  ToolBar2->addWidget(ToolButton4);
  ToolBar2->addWidget(gap);
  ToolBar2->addWidget(ToolButton15);
  ToolBar2->addWidget(ToolButton14);
}

void TScanF::buildLists() {
  NextGrid2 = MakeList(this, "NextGrid2", {8, 46, 292, 196});
  // AnyKeyPressed is left out, so typing on a selected row does not start an edit. The saved
  // pictures below allow no editing at all.
  NextGrid2->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                             QAbstractItemView::EditKeyPressed);
  ToolButton2 = MakeToolButton(this, "ToolButton2", Glyph::Add);
  // The list ends at 8 + 292 = 300; its buttons start 4 pixels further on and end at 332, just
  // short of the strips at 336.
  ToolButton2->setGeometry(304, 46, 28, 28);
  ToolButton1 = MakeToolButton(this, "ToolButton1", Glyph::Remove);
  ToolButton1->setGeometry(304, 78, 28, 28);

  NextGrid1 = MakeList(this, "NextGrid1", {8, 250, 292, 196});
  NextGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ToolButton3 = MakeToolButton(this, "ToolButton3", Glyph::Delete);
  ToolButton3->setGeometry(304, 250, 28, 28);
}

// Runs inside the constructor, before the window is shown. The language table is loaded first
// because the status line takes its words from it. Tool tips and column titles are not set here:
// they wait for FormShow, which applies the language in full.
void TScanF::FormCreate() {
  // AppMessage is connected by the program entry, which owns the instance guard.
  m_settings = std::make_unique<ClientSettings>();
  m_languageTable = LanguageTable();

  LanguageName = m_settings->read("Language").value_or("");
  // The kind of scanner is not read yet: the status line shows the remote state.
  LoadLanguage(LanguageName);

  m_state.SourceIndex = -1;  // ProgrammaticSelect := false joins it with the saved pictures
  UpdateScannerStatus();
  m_panel1->clear();  // no destination is current at start

  if (m_settings->read("Scanner").value_or("") == "local") {
    m_state.LocalMode = true;
    const std::string local = m_settings->read("Local").value_or("");
    m_twainManager->setLibraryLoaded(true);
    m_twainManager->setSourceManagerLoaded(true);
    // Setting the two properties to true only asks for loading, so the result is read back. The
    // sources are counted only once the library is known to be loaded.
    const bool listed = m_twainManager->LibraryLoaded() && m_twainManager->SourceCount() > 0;
    if (listed)
      m_state.SourceIndex = FindStoredSource(*m_twainManager, local);
    // Without TWAIN or the stored source: no message, "Select a scanner".
    UpdateScannerStatus();
    if (listed)
      SetupLocalSource(m_state, *m_twainManager, *this, *this, m_options.decimalSeparator);
  } else {
    // Anything but "local" means a remote scanner. On a first start with no settings both values
    // are empty, so the client comes up in remote mode and sends nothing.
    m_state.LocalMode = false;
    const std::string remote = m_settings->read("Remote").value_or("");
    if (!remote.empty()) {
      // Before the window is shown: it comes up after the reply or the failure message.
      IdTCPClient1.host = remote;
      SendCommand("GETPAR");
    }
  }
  LoadRecentTargets();
  m_regions.clear();
  SharedJpeg = jpeg::JpegImage();  // quality 90, colour, baseline
}

void TScanF::FormShow() {
  ApplyLanguage(LanguageName);
}

// The order keeps what the user typed and leaves no temporary file: edit, saved list, scan, file.
// m_closed makes a second close event do nothing here.
void TScanF::FormClose() {
  if (m_closed)
    return;
  m_closed = true;
  Timer4->stop();
  if (KeySampler != nullptr)
    KeySampler->stop();
  // A destination still being typed exists only in its editor. Committing it first puts it into
  // the list that SaveRecentTargets then stores.
  m_destinations->delegate().commitEdit();
  SaveRecentTargets();
  // A scan under way ends first, so that no transfer writes the file again afterwards.
  if (twain::TTwainSource* source = m_twainManager->source(m_state.SourceIndex))
    source->close();
  if (!TransferFilePath.empty())
    ::unlink(TransferFilePath.c_str());  // also a link planted there, never what it names
  m_languageTable = LanguageTable();
}

void TScanF::ToolButton5Click() {
  TScanchF* dialog = m_windows.ScanchF;
  if (dialog == nullptr)
    return;
  dialog->prepare(m_state.LocalMode, QString::fromStdString(sourceProductName()),
                  QString::fromStdString(IdTCPClient1.host));
  // The dialog's picks go to PendingSourceIndex, and SourceIndex takes them over only on
  // acceptance. Starting from the current source means that accepting without a new pick keeps it.
  m_state.PendingSourceIndex = m_state.SourceIndex;
  // Noted before the dialog opens: a pick inside it can close the source, and afterwards nothing
  // would show that a scan had been running.
  const bool scanningLocally = m_state.LocalMode && localSourceTransferring();
  const bool accepted = dialog->exec() == QDialog::Accepted;
  // A local scan under way ends with a change of scanner, and also when picking a source
  // in the dialog has closed its source, which takes the scan's own events with it.
  if (scanningLocally && (accepted || !localSourceTransferring()))
    endLocalScan();
  if (!accepted)
    return;  // what was picked inside the dialog is dropped

  if (dialog->localChosen()) {
    m_state.LocalMode = true;
    // Has to come before the status line and the settings are written, since both get the product
    // name through SourceIndex.
    m_state.SourceIndex = m_state.PendingSourceIndex;
    UpdateScannerStatus();
    // Without a source nothing is stored: the next start returns to the stored kind.
    if (m_state.SourceIndex != -1) {
      m_settings->write({{"Scanner", "local"}, {"Local", sourceProductName()}});
      SetupLocalSource(m_state, *m_twainManager, *this, *this, m_options.decimalSeparator);
    }
    return;
  }
  const std::string address = dialog->Edit2->text().toStdString();
  // The address is stored before the server is tried, so one that does not answer now is still
  // asked at the next start. The host has to be set before SendCommand, which talks to it and
  // names it in the failure actions.
  m_settings->write({{"Scanner", "remote"}, {"Remote", address}});
  IdTCPClient1.host = address;
  m_state.LocalMode = false;
  SendCommand("GETPAR");
}

void TScanF::ToolButton14Click() {
  if (m_windows.aboutF != nullptr)
    m_windows.aboutF->exec();
}

void TScanF::ToolButton15Click() {
  if (m_windows.LanguageF != nullptr)
    m_windows.LanguageF->exec();
}

void TScanF::ToolButton4Click() {
  m_regions.clear();
  RedrawRegions();  // with no region left: the picture alone
}

void TScanF::RedrawRegions() {
  Image1->redrawRegions();
}

// Timer1 is a repeating timer, so it is stopped after its first tick: one redraw for each time it
// is switched on.
void TScanF::Timer1Timer() {
  RedrawRegions();
  Timer1->stop();
}

void TScanF::PaintBox1Paint() {
  // Inside a strip's paint event: the preview only schedules its own paint.
  RedrawRegions();
}

// A running timer is left alone, because start() would begin its 100 ms again. Calls at 0 and 60
// ms thus give one redraw at about 100 ms, not at 160, and a stream of calls cannot put it off for
// ever.
void TScanF::switchTimer1On() {
  if (!Timer1->isActive())
    Timer1->start();
}

// Falling back to the built-in table also changes LanguageName, so the language dialog then opens
// with English as its text. The status line is rewritten last, from the new table.
void TScanF::LoadLanguage(std::string name) {
  LoadedLanguage loaded = LoadLanguageTable(name, languageFile());
  m_languageTable = std::move(loaded.table);
  if (loaded.builtIn)
    LanguageName = kEnglish;
  UpdateScannerStatus();
}

// The name is taken by value because callers pass LanguageName itself, which LoadLanguage may
// overwrite. If "Xy" leads to the built-in table, LanguageName becomes English while "Xy" is still
// what is written to the settings; with a reference, the fallback would be stored instead.
void TScanF::ApplyLanguage(std::string name) {
  LoadLanguage(name);
  m_settings->write({{"Language", name}});
  applyTexts();
}

void TScanF::applyTexts() {
  const LanguageTable& t = m_languageTable;
  const auto text = [&t](const char* key) { return QString::fromStdString(t.text(key)); };
  ToolButton6->setToolTip(text("m001"));
  ToolButton7->setToolTip(text("m002"));
  ToolButton9->setToolTip(text("m003"));
  NxTextColumn2()->setText(text("m004"));
  NxTextColumn1()->setText(text("m005"));
  ToolButton5->setToolTip(text("m006"));
  ToolButton1->setToolTip(text("m007"));
  ToolButton2->setToolTip(text("m008"));
  ToolButton3->setToolTip(text("m009"));
  ToolButton10->setToolTip(text("m010"));
  ToolButton11->setToolTip(text("m011"));
  ToolButton4->setToolTip(text("m012"));
  ComboBox2->setToolTip(text("m013"));
  ToolButton14->setToolTip(text("m028"));
  // The same text serves as the title of the language dialog this button opens.
  ToolButton15->setToolTip(text("m026"));
  ToolButton17->setToolTip(text("m040"));
  // Then the other windows, in this order.
  if (m_windows.ScanchF != nullptr)
    m_windows.ScanchF->ApplyTexts(t);
  if (m_windows.LanguageF != nullptr)
    m_windows.LanguageF->ApplyTexts(t);
  if (m_windows.aboutF != nullptr)
    m_windows.aboutF->ApplyTexts(t);
  if (m_windows.ViewF != nullptr)
    m_windows.ViewF->ApplyTexts(t);
  if (m_windows.SearchF != nullptr)
    m_windows.SearchF->ApplyTexts(t);
}

// Success and failure take the same path: either one yields a list of actions, and RunReplyActions
// carries it out. A failed exchange therefore needs no handling by the caller, and its error text
// goes only to the log.
void TScanF::SendCommand(const std::string& request) {
  const CommandExchange exchange = ExchangeCommand(IdTCPClient1, request);
  if (!exchange.ok)
    qInfo("Tarvix: %s to the server failed: %s", request.c_str(), exchange.error.c_str());
  const std::vector<ReplyAction> actions =
      exchange.ok
          ? DecideReply(request, exchange.reply, IdTCPClient1.host, m_options.decimalSeparator)
          : CommandFailure(IdTCPClient1.host);
  // The window itself fills all five roles the actions need, so they change its controls, boxes
  // and messages through it.
  RunReplyActions(actions, m_state, m_languageTable, {*this, *this, *this, *this, *this});
}

void TScanF::UpdateScannerStatus() {
  m_panel0->setText(
      QString::fromStdString(ScannerStatusText(m_state, m_languageTable, sourceProductName())));
}

std::string TScanF::languageFile() const {
  return m_options.programFolder + "/" + kLanguageFileName;
}

void TScanF::chooseLanguage(const std::string& name) {
  LanguageName = name;
  ApplyLanguage(LanguageName);
}

// An index other than 0 or 1 gives an empty string.
QString TScanF::statusPanel(int index) const {
  return index == 0 ? m_panel0->text() : index == 1 ? m_panel1->text() : QString();
}

QTableWidgetItem* TScanF::NxTextColumn1() const {
  return NextGrid1->horizontalHeaderItem(0);
}

QTableWidgetItem* TScanF::NxTextColumn2() const {
  return NextGrid2->horizontalHeaderItem(0);
}

void TScanF::AppMessage() {
  ui::BringToFront(this);
}

void TScanF::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Qt sends a show event again whenever the window comes back after being hidden or minimised;
  // the language is applied only on the first.
  if (!m_shown) {
    m_shown = true;
    FormShow();
  }
}

void TScanF::closeEvent(QCloseEvent* event) {
  FormClose();
  QWidget::closeEvent(event);
}

// With no source chosen the index is -1, and the name is empty without the manager being asked.
// Callers can pass the result on without a check of their own.
std::string TScanF::sourceProductName() {
  return m_state.SourceIndex < 0 ? std::string()
                                 : SourceProductName(*m_twainManager, m_state.SourceIndex);
}

BoxSize TScanF::bevelSize() const {
  return {Bevel1->width(), Bevel1->height()};
}

// Only the size changes: the top left corner stays at 351, 13. The frame and the picture are sized
// separately, so a caller that wants them to match sets both.
void TScanF::setBevelSize(BoxSize size) {
  Bevel1->resize(size.width, size.height);
}

void TScanF::setImageSize(BoxSize size) {
  Image1->resize(size.width, size.height);
}

// The first item added to the cleared box becomes current by itself, so selectResolution has to be
// called after this, or its choice is lost.
void TScanF::setResolutionItems(const std::vector<std::string>& items) {
  ComboBox2->clear();
  for (const std::string& item : items)
    ComboBox2->addItem(QString::fromStdString(item));
}

void TScanF::selectResolution(int index) {
  ComboBox2->setCurrentIndex(index);
}

void TScanF::showMessage(const std::string& text) {
  ui::MessageBox::show(this, QString::fromStdString(text));
}

// ShowErrorBox takes an exception, so the text is wrapped in one.
void TScanF::showError(const std::string& text) {
  ui::ShowErrorBox(this, std::runtime_error(text));
}

}  // namespace tarvix::client
