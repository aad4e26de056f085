#include "server/window/TForm1.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "common/NumberForm.h"
#include "common/ScanSetup.h"
#include "platform/env/Environment.h"
#include "platform/twain/TwainManager.h"
#include "platform/twain/VirtualSource.h"
#include "platform/twain_ui/SelectSourceDialog.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/StatusPanels.h"
#include "server/scan/ServerScanning.h"
#include "server/window/ButtonImages.h"
#include "server/window/TAboutF.h"

namespace tarvix::server {

namespace {

constexpr int kClientWidth = 428;
constexpr int kClientHeight = 302;

// Qt's long time formats end in the time zone ("t"); the log shows the time alone.
QString LongTimeFormat(const QLocale& locale) {
  QString format = locale.timeFormat(QLocale::LongFormat);
  format.remove(QLatin1Char('t'));
  return format.trimmed();
}

const char* const kImageProperty = "imageIndex";

void SetButtonImage(QToolButton* button, const QList<QIcon>& images, int index) {
  button->setIcon(images.value(index));
  button->setProperty(kImageProperty, index);
}

}  // namespace

QString FormatLogLine(const QDateTime& when, const QLocale& locale, const QString& text) {
  return locale.toString(when.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
         locale.toString(when.time(), LongTimeFormat(locale)) + QLatin1Char(' ') + text;
}

TForm1::TForm1(TForm1Options options, QWidget* parent)
    : QWidget(parent), m_options(std::move(options)) {
  if (m_options.programPath.empty())
    m_options.programPath = QCoreApplication::applicationFilePath().toStdString();
  if (m_options.programFolder.empty())
    m_options.programFolder = env::ProgramFolder();

  setObjectName("Form1");
  buildControls();

  m_twainManager = std::make_unique<twain::TTwainManager>(
      m_options.drivers ? *m_options.drivers : twain::DefaultDrivers());
  m_twainManager->setObjectName("TwainManager1");
  m_twainManager->Info = ServerApplicationIdentity();
  if (m_options.selectSourceDialog)
    twain_ui::InstallSelectSourceDialog(*m_twainManager, this);

  m_handoff = std::make_unique<MainThreadHandoff>(this, *this);

  FormCreate();
  m_about = new TAboutF(this);
}

TForm1::~TForm1() {
  // A window destroyed without being closed (a test, an aborted start) still ends the
  // network thread and the HTTP server before the state they use goes away.
  m_httpServer.reset();
  m_net.reset();
}

void TForm1::buildControls() {
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(kClientWidth, kClientHeight);
  setWindowIcon(MakeApplicationIcon());
  ImageList1 = MakeImageList1();

  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName("Memo1");
  Memo1->setGeometry(0, 0, kClientWidth, 169);
  Memo1->setReadOnly(true);
  // Long lines wrap, so the log never needs a horizontal scroll bar.
  Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The log starts with one empty line (an empty document); AddLog appends below it.
  Memo1->setMaximumBlockCount(kMaxLogLines);

  Label1 = new QLabel("Server description:", this);
  Label1->setObjectName("Label1");
  Label1->setGeometry(8, 177, 114, 17);

  Edit1 = new QLineEdit(this);
  Edit1->setObjectName("Edit1");
  Edit1->setGeometry(122, 175, 150, 21);

  CheckBox3 = new QCheckBox("Enable WEB client", this);
  CheckBox3->setObjectName("CheckBox3");
  // The caption stands left of the box.
  CheckBox3->setLayoutDirection(Qt::RightToLeft);
  CheckBox3->setGeometry(282, 176, 138, 19);

  Label2 = new QLabel("http port:", this);
  Label2->setObjectName("Label2");
  Label2->setGeometry(282, 204, 62, 17);

  Edit2 = new QLineEdit("80", this);
  Edit2->setObjectName("Edit2");
  Edit2->setGeometry(346, 202, 41, 21);

  Label3 = new QLabel("default:80", this);
  Label3->setObjectName("Label3");
  Label3->setGeometry(346, 226, 78, 17);

  ToolBar1 = new QToolBar(this);
  ToolBar1->setObjectName("ToolBar1");
  ToolBar1->setIconSize(QSize(kImageSize, kImageSize));
  ToolBar1->setMovable(false);
  ToolBar1->setFloatable(false);
  ToolBar1->setGeometry(8, 200, 150, 42);
  auto makeButton = [this](const char* name, const char* hint, int image) {
    auto* button = new QToolButton(ToolBar1);
    button->setObjectName(name);
    button->setToolTip(hint);
    button->setFixedSize(39, 38);
    button->setIconSize(QSize(kImageSize, kImageSize));
    SetButtonImage(button, ImageList1, image);
    return button;
  };
  ToolButton1 = makeButton("ToolButton1", "Select a Twain Source", 0);
  ToolButton3 = makeButton("ToolButton3", "Start/Stop Server", 2);
  ToolButton4 = makeButton("ToolButton4", "About", 4);
  ToolBar1->addWidget(ToolButton1);
  ToolBar1->addSeparator();
  ToolBar1->addWidget(ToolButton3);
  ToolBar1->addSeparator();
  ToolBar1->addWidget(ToolButton4);

  CheckBox2 = new QCheckBox("Start the program on Windows startup", this);
  CheckBox2->setObjectName("CheckBox2");
  CheckBox2->setGeometry(8, 244, 300, 19);

  CheckBox1 = new QCheckBox("Start the server on program start", this);
  CheckBox1->setObjectName("CheckBox1");
  CheckBox1->setGeometry(8, 262, 300, 19);

  const ui::StatusPanels status = ui::MakeStatusBar(this, {200, 50});
  StatusBar1 = status.bar;
  m_panel0 = status.panels[0];
  m_panel1 = status.panels[1];

  m_tray = new QSystemTrayIcon(MakeApplicationIcon(), this);
  m_tray->setObjectName("CHTrayIcon1");
  connect(m_tray, &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason reason) {
            // Trigger: the left button was released on the icon.
            if (reason == QSystemTrayIcon::Trigger)
              restoreFromTray();
          });

  // A library failure in a handler ends in the standard error box, never in the event loop.
  auto bind = [this](auto* sender, auto signal, auto handler) {
    connect(sender, signal, this, [this, handler] { ui::RunGuarded(this, [&] { handler(); }); });
  };
  bind(ToolButton1, &QToolButton::clicked, [this] { m_scanning->ToolButton1Click(); });
  bind(ToolButton3, &QToolButton::clicked, [this] { ToolButton3Click(); });
  bind(ToolButton4, &QToolButton::clicked, [this] { ToolButton4Click(); });
  bind(CheckBox1, &QCheckBox::clicked, [this] { CheckBox1Click(); });
  bind(CheckBox2, &QCheckBox::clicked, [this] { CheckBox2Click(); });
  bind(CheckBox3, &QCheckBox::clicked, [this] { CheckBox3Click(); });
  bind(Edit1, &QLineEdit::textChanged, [this] { Edit1Change(); });
  bind(Edit2, &QLineEdit::textChanged, [this] { Edit2Change(); });
}

void TForm1::FormCreate() {
  // Relative paths such as "docroot/tmp/" lie beside the program.
  std::error_code ignored;
  std::filesystem::current_path(m_options.programFolder, ignored);

  // AppMessage is connected by the program entry, which owns the instance guard.

  // Minimised until start-up knows whether the server serves.
  setWindowState(Qt::WindowMinimized);

  // The network thread, running at once.
  m_net = std::make_unique<net>(m_options.net, m_state, *m_handoff);

  // The HTTP interface, inactive until the web switch turns it on.
  m_httpHandler = std::make_unique<http::RequestHandler>(
      m_options.programFolder + "/" + kDocRoot, m_state, *m_handoff, m_options.net.decimalSeparator,
      m_options.net.clock);
  http::HttpServerOptions httpOptions;
  httpOptions.log = [this](std::string text) { m_handoff->addLog(std::move(text)); };
  m_httpServer = std::make_unique<http::HttpServer>(
      [handler = m_httpHandler.get()](const http::HttpRequest& request) {
        return handler->handle(request);
      },
      std::move(httpOptions));
  m_webSwitch = std::make_unique<http::WebServerSwitch>(*m_httpServer);

  // The settings, one value per access.
  SettingsRegistry = std::make_unique<registry::Registry>(registry::RootKey::HKEY_LOCAL_MACHINE);
  m_settings = std::make_unique<ServerSettings>(*SettingsRegistry);

  // The stored source, looked for once TWAIN is up.
  const std::string scanner = readSetting(Setting::Scanner).value_or("");

  // Edit1Change runs when the text differs and writes the value back (cleaned).
  if (const auto description = readSetting(Setting::Description))
    Edit1->setText(QString::fromStdString(*description));

  // Edit2Change runs likewise; a key without WebPort empties the box, no key keeps "80".
  if (const auto port = http::ReadWebPort(*m_settings))
    Edit2->setText(QString::fromStdString(*port));

  // Without a settings key the web switch keeps its designed state.
  if (m_settings->keyExists())
    SetCheckedSilently(CheckBox3, http::ReadWebClient(*m_settings));

  // A port that cannot be had shows its box; WebClient keeps its stored value.
  if (CheckBox3->isChecked())
    ApplyWebServer();

  // ServerScanning owns the resolution list (in ScanState) and the two timers.
  ServerScanningHooks hooks;
  hooks.addLog = [this](const std::string& text) { AddLog(QString::fromStdString(text)); };
  hooks.setStatus = [this](const std::string& text) {
    m_panel0->setText(QString::fromStdString(text));
  };
  hooks.writeSetting = [this](Setting setting, const std::string& value) {
    writeSetting(setting, value);
  };
  m_scanning = std::make_unique<ServerScanning>(*m_twainManager, m_state, std::move(hooks),
                                                m_options.net.decimalSeparator);
  m_scanning->Timer1()->setObjectName("Timer1");
  m_scanning->Timer2()->setObjectName("Timer2");

  // Without the library both boxes appear, in this order.
  if (!m_twainManager->loadLibrary())
    ui::MessageBox::show(this, "TWAIN is not installed!");
  m_twainManager->setSourceManagerLoaded(true);
  if (m_twainManager->SourceCount() == 0)
    ui::MessageBox::show(this, "No TWAIN source!");

  // The stored source by its product name; the last source of that name wins.
  int sourceIndex = -1;
  std::string productName;
  for (int i = 0; i < m_twainManager->SourceCount(); ++i) {
    if (m_twainManager->source(i)->ProductName() == scanner) {
      sourceIndex = i;
      productName = scanner;
    }
  }
  m_state.locked([&](ScanState& s) {
    s.sourceIndex = sourceIndex;
    s.sourceProductName = productName;
  });

  // The status line: the source, or the request to choose one.
  m_panel1->clear();
  m_panel0->setText(sourceIndex >= 0 ? QString::fromStdString(productName)
                                     : QStringLiteral("Select a scanner!!"));

  // Page size and resolutions for GETPAR; nothing without a source.
  m_scanning->ReadSourceParameters();

  m_state.locked([](ScanState& s) { s.scanBusy = false; });

  // "Start the server on program start": serves at once when the source was found.
  if (const auto autoStart = readSetting(Setting::AutoStart); autoStart && *autoStart == "1") {
    SetCheckedSilently(CheckBox1, true);
    if (sourceIndex >= 0)
      ToolButton3Click();
  }

  // "Start the program on Windows startup" shows ticked only for this program's own
  // entry; the Run key is read without creating it.
  if (SettingsRegistry->openKey(kRunKey, false)) {
    if (SettingsRegistry->valueExists(kRunValue) &&
        SettingsRegistry->readString(kRunValue) == quotedProgramPath())
      SetCheckedSilently(CheckBox2, true);
    SettingsRegistry->closeKey();
  }

  // A server that serves stays minimised, reached through its icon.
  if (!serverRunning())
    setWindowState(Qt::WindowNoState);
}

void TForm1::FormShow() {
  setWindowTitle("Tarvix Server v3.0");
}

void TForm1::FormClose() {
  if (m_closed)
    return;
  m_closed = true;

  // Stop serving, and give the network thread time to switch its listeners off.
  if (serverRunning()) {
    ToolButton3Click();
    if (m_options.closeWait)
      m_options.closeWait(kCloseWait);
    else
      std::this_thread::sleep_for(kCloseWait);
  }

  // The last scan's image goes; no file is no error. An acquisition under way ends first,
  // so that its transfer file is not written after the deletion.
  m_scanning->endAcquisition();
  const std::string imagePath = m_state.locked([](const ScanState& s) { return s.imagePath; });
  if (!imagePath.empty()) {
    std::error_code ignored;
    std::filesystem::remove(imagePath, ignored);
  }

  m_settings.reset();
  SettingsRegistry.reset();

  // Ending the network thread closes its listeners and joins its connections.
  m_net.reset();
  m_httpServer->stop();
  m_tray->hide();
}

void TForm1::AddLog(const QString& text) {
  // A new line after the last one, the first after the empty line the log starts with.
  QTextCursor end(Memo1->document());
  end.movePosition(QTextCursor::End);
  end.insertBlock();
  end.insertText(FormatLogLine(QDateTime::currentDateTime(), QLocale(), text));
  QScrollBar* bar = Memo1->verticalScrollBar();
  bar->setValue(bar->maximum());
}

void TForm1::SetCheckedSilently(QCheckBox* box, bool checked) {
  // The handlers are bound to `clicked`, which a programmatic change never sends; the
  // blocker keeps any other watcher of the box quiet as well.
  const QSignalBlocker quiet(box);
  box->setChecked(checked);
}

void TForm1::ToolButton3Click() {
  if (Edit1->text().isEmpty()) {
    ui::MessageBox::show(this, "Please enter the Server description!!");
    return;
  }
  const auto [sourceIndex, productName] = m_state.locked([](const ScanState& s) {
    return std::pair{s.sourceIndex, s.sourceProductName};
  });
  if (sourceIndex < 0) {
    ui::MessageBox::show(this, "Select a scanner!!");
    return;
  }

  const bool running = m_state.locked([](ScanState& s) {
    s.serverRunning = !s.serverRunning;
    if (!s.serverRunning)
      s.scanBusy = false;
    return s.serverRunning;
  });
  if (running) {
    AddLog("Server started");
    SetButtonImage(ToolButton3, ImageList1, 1);
    ToolButton1->setEnabled(false);
    m_tray->setToolTip("Tarvix Server - Started - " + QString::fromStdString(productName));
  } else {
    AddLog("Server stopped");
    SetButtonImage(ToolButton3, ImageList1, 2);
    ToolButton1->setEnabled(true);
    m_tray->setToolTip("Tarvix Server - Stopped");
  }
}

void TForm1::ToolButton4Click() {
  m_about->exec();
}

void TForm1::CheckBox1Click() {
  writeSetting(Setting::AutoStart, CheckBox1->isChecked() ? "1" : "0");
}

void TForm1::CheckBox2Click() {
  if (!SettingsRegistry || !SettingsRegistry->openKey(kRunKey, true))
    return;
  if (CheckBox2->isChecked())
    SettingsRegistry->writeString(kRunValue, quotedProgramPath());
  else
    SettingsRegistry->deleteValue(kRunValue);
  SettingsRegistry->closeKey();
}

void TForm1::CheckBox3Click() {
  ApplyWebServer();
  if (m_settings)
    http::SaveWebClient(*m_settings, CheckBox3->isChecked());
}

void TForm1::Edit1Change() {
  // A ";" would split the description across fields of every GETPAR reply: it is dropped
  // as it is typed or pasted; the cleaned text comes back through this handler.
  QString text = Edit1->text();
  if (text.contains(QLatin1Char(';'))) {
    const int cursor = Edit1->cursorPosition();
    const int before = static_cast<int>(text.left(cursor).count(QLatin1Char(';')));
    text.remove(QLatin1Char(';'));
    Edit1->setText(text);
    Edit1->setCursorPosition(cursor - before);
    return;
  }
  const std::string description = text.toStdString();
  writeSetting(Setting::Description, description);
  m_state.locked([&](ScanState& s) { s.description = description; });
}

void TForm1::Edit2Change() {
  const QString text = Edit2->text();
  if (text.isEmpty() || !m_settings)
    return;
  // Any other text is the platform's conversion error, shown in the standard error box.
  if (const auto error = http::SaveWebPort(*m_settings, text.toStdString()))
    ui::ShowErrorBox(this, std::invalid_argument(*error));
}

void TForm1::ApplyWebServer() {
  if (CheckBox3->isChecked()) {
    Edit2->setEnabled(false);
    if (const auto failure = m_webSwitch->apply(true, Edit2->text().toStdString())) {
      SetCheckedSilently(CheckBox3, false);
      Edit2->setEnabled(true);
      ui::MessageBox::show(this, QString::fromStdString(*failure));
    }
  } else {
    m_webSwitch->apply(false, {});
    Edit2->setEnabled(true);
  }
}

void TForm1::addLog(const std::string& text) {
  AddLog(QString::fromStdString(text));
}

void TForm1::startScanTrigger() {
  m_scanning->startScanTrigger();
}

void TForm1::stopImageDrop() {
  m_scanning->stopImageDrop();
}

bool TForm1::serverRunning() {
  return m_state.locked([](const ScanState& s) { return s.serverRunning; });
}

QStringList TForm1::logLines() const {
  return Memo1->toPlainText().split(QLatin1Char('\n'));
}

QString TForm1::statusPanel(int index) const {
  return index == 0 ? m_panel0->text() : index == 1 ? m_panel1->text() : QString();
}

QString TForm1::trayTip() const {
  return m_tray->toolTip();
}

void TForm1::AppMessage() {
  restoreFromTray();
}

std::optional<std::string> TForm1::readSetting(Setting setting) {
  return m_settings ? m_settings->read(setting) : std::nullopt;
}

void TForm1::writeSetting(Setting setting, const std::string& value) {
  if (m_settings)
    m_settings->write(setting, value);
}

std::string TForm1::quotedProgramPath() const {
  return "\"" + m_options.programPath + "\"";
}

void TForm1::followWindowState() {
  if (!QSystemTrayIcon::isSystemTrayAvailable()) {
    // No notification area: the minimised window keeps its task-bar entry.
    m_tray->hide();
    return;
  }
  if (isMinimized() && isVisible()) {
    m_tray->show();
    hide();
  } else if (isVisible()) {
    m_tray->hide();
  }
}

void TForm1::restoreFromTray() {
  ui::BringToFront(this);
  m_tray->hide();
}

void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Only the window's own showing, not a restore the window system reports.
  if (!event->spontaneous())
    FormShow();
  QTimer::singleShot(0, this, &TForm1::followWindowState);
}

void TForm1::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Leaving the state change handler first: hiding a window from inside it confuses
  // some window managers.
  if (event->type() == QEvent::WindowStateChange)
    QTimer::singleShot(0, this, &TForm1::followWindowState);
}

void TForm1::closeEvent(QCloseEvent* event) {
  FormClose();
  QWidget::closeEvent(event);
}

}  // namespace tarvix::server
