/*
 * Supplies both ends of the client window tests: servers on loopback, one with a prepared state
 * and one that scans from a virtual source, and the folders, settings and options a client window
 * is created from. A test writes its sources, settings and languages first and calls create()
 * afterwards. From then on everything happens on the main thread's event loop, which DriveRun and
 * AnimationStep run while they push the poll timer or the animation clock along. The remaining
 * helpers read back files, list rows and deliveries.
 */
#include "tests/client/window/ClientFixture.h"

#include <QCoreApplication>
#include <QPrinter>
#include <QTimer>
#include <filesystem>

#include "client/core/ClientSettings.h"
#include "client/print/PicturePrinter.h"
#include "client/window/GridRows.h"
#include "client/window/ProgressBarAnimation.h"
#include "platform/net/Socket.h"
#include "platform/registry/Registry.h"
#include "platform/thread/StepClock.h"
#include "platform/twain/TwainManager.h"
#include "platform/twain/VirtualSource.h"
#include "tests/support/PrintedPdf.h"

namespace tarvix::test {

LoopbackServer::LoopbackServer(const std::string& description, char decimalSeparator,
                               const std::string& productName)
    : m_handoff(&m_context, m_work) {
  // Filled in before the network thread starts, so even the first request finds a complete state.
  m_state.locked([&](server::ScanState& s) {
    s.serverRunning = true;
    s.description = description;
    s.sourceIndex = 0;
    s.sourceProductName = productName;
    s.pageWidth = 8.5;
    s.pageHeight = 11.69;
    s.resolutionList = {"75", "150", "300"};
  });
  server::NetConfig config;
  config.bindAddress = "127.0.0.1";
  config.commandPort = 0;
  config.discoveryPort = 0;
  config.decimalSeparator = decimalSeparator;
  m_net = std::make_unique<server::net>(config, m_state, m_handoff);
  // The port is chosen by the system and reads 0 until the thread is listening; port() would be
  // useless to a test before that.
  EXPECT_TRUE(WaitUntil([&] { return m_net->tcpPort() != 0; }));
}

// Members go in reverse order of declaration, so the network thread ends before the state and
// hand-off it works with.
LoopbackServer::~LoopbackServer() = default;

// The old folder is noted in the initialiser list, before the body changes the current one.
ScanningServer::ScanningServer(const std::string& description)
    : m_oldFolder(std::filesystem::current_path()), m_handoff(&m_context, m_work) {
  const std::string folder = m_dir.path().toStdString();
  // The current folder belongs to the whole process, so relative paths in the test also lead here
  // while this server lives.
  std::filesystem::current_path(folder);
  std::filesystem::create_directories(folder + "/sources");
  WriteFile(folder + "/sources/chart.tvs",
            "manufacturer = Tests\nfamily = Virtual Flatbed\nname = Chart\npage_size = 8.5 11.69\n"
            "resolution = enumeration fix32 50 75 100\nimage = none\n");
  m_twain = std::make_unique<twain::TTwainManager>(twain::TwainDriverList{
      std::make_shared<twain::VirtualDriver>(std::vector<std::string>{folder + "/sources"})});
  m_scanning = std::make_unique<server::ServerScanning>(*m_twain, m_state,
                                                        server::ServerScanningHooks{}, '.');
  m_scanning->Timer1()->setInterval(1);
  // Answers a source selection with index 0, the only source there is; it has to be in place
  // before the click below.
  m_twain->setSelectSourceHook([](const std::vector<twain::TTwainIdentity>&) { return 0; });
  m_scanning->ToolButton1Click();
  // Unlike in LoopbackServer, page size and resolutions are not set by hand here, as this server
  // has a source of its own.
  m_state.locked([&](server::ScanState& s) {
    s.serverRunning = true;
    s.description = description;
  });
  server::NetConfig config;
  config.bindAddress = "127.0.0.1";
  config.commandPort = 0;
  config.discoveryPort = 0;
  config.decimalSeparator = '.';
  m_net = std::make_unique<server::net>(config, m_state, m_handoff);
  EXPECT_TRUE(WaitUntil([&] { return m_net->tcpPort() != 0; }));
}

ScanningServer::~ScanningServer() {
  // The order matters: requests from the network thread reach m_scanning through Work, and
  // m_scanning works on *m_twain, so each goes before what it uses. The folder is changed back
  // last, before m_dir removes the one being left.
  m_net.reset();
  m_scanning.reset();
  m_twain.reset();
  std::filesystem::current_path(m_oldFolder);
}

bool DriveRun(client::TScanF& form, const std::function<bool()>& pred,
              std::chrono::milliseconds timeout) {
  return WaitUntil(
      [&] {
        // Calls the timer's handler directly instead of waiting for it, and before pred(), so that
        // pred() sees what the poll changed.
        if (form.Timer2->isActive())
          form.Timer2Timer();
        return pred();
      },
      timeout);
}

void AnimationStep(client::TScanF& form) {
  thread::StepClock& clock = form.animationClock();
  // Without any animation threads this holds at once, 0 being equal to 0.
  const auto allWaiting = [&] {
    return clock.waiting() == static_cast<int>(form.progress().threads());
  };
  EXPECT_TRUE(WaitUntil(allWaiting));
  // Both numbers are taken before the tick, which changes them. With 10 steps so far and 3 threads
  // waiting, the wait below needs 13 steps. Looking at allWaiting alone could succeed right after
  // the tick, before any thread had woken.
  const std::uint64_t before = clock.steps();
  const int waiting = clock.waiting();
  clock.tick();
  // Each thread has handed its step (or its end) over once it waits again (or its end has
  // been taken); what it handed over then runs here.
  EXPECT_TRUE(WaitUntil([&] { return clock.steps() >= before + waiting && allWaiting(); }));
  QCoreApplication::processEvents();
}

// Wraps the handlers already set, so call it after the window has installed its own: they are
// called without a check, and an empty std::function throws. The deliveries are held by reference
// and must outlive the manager's use of these handlers.
void RecordDeliveries(twain::TTwainManager& manager, Deliveries& deliveries) {
  const auto onFile = manager.OnSourceFileTransfer;
  manager.OnSourceFileTransfer = [onFile, &deliveries](twain::TTwainManager& sender, int index,
                                                       const std::string& fileName,
                                                       twain::TTwainFormat format, bool& cancel) {
    // Read before onFile runs, while the window has not yet had a chance to change or remove the
    // file.
    deliveries.files.push_back(FileBytes(fileName));
    deliveries.fileNames.push_back(fileName);
    onFile(sender, index, fileName, format, cancel);
  };
  const auto onBitmap = manager.OnTwainAcquire;
  manager.OnTwainAcquire = [onBitmap, &deliveries](twain::TTwainManager& sender, int index,
                                                   const image::Bitmap& bitmap, bool& cancel) {
    deliveries.bitmaps.push_back(bitmap);
    onBitmap(sender, index, bitmap, cancel);
  };
}

std::vector<std::string> Rows(const QTableWidget* grid) {
  std::vector<std::string> rows;
  for (int row = 0; row < grid->rowCount(); ++row)
    rows.push_back(client::RowText(grid, row));
  return rows;
}

std::vector<std::uint8_t> FileBytes(const std::string& path) {
  const std::string bytes = ReadFile(path);
  return {bytes.begin(), bytes.end()};
}

jpeg::JpegInfo InfoOf(const std::string& path) {
  return jpeg::ReadJpegInfo(FileBytes(path));
}

bool LocalRunOver(client::TScanF& form) {
  // May be null when no source is chosen; that counts as having ended, since nothing can be
  // acquiring.
  const twain::TTwainSource* source = form.TwainManager1().source(form.state().SourceIndex);
  return !form.Timer3->isActive() && !form.progress().running() &&
         !(source != nullptr && source->isEnabled());
}

ClientFixture::ClientFixture() {
  m_sources = m_programDir.filePath("sources").toStdString();
  std::filesystem::create_directories(m_sources);
  // A static setting shared by all tests in the process; the destructor sets it to true again in
  // case a test turned it off.
  twain::TTwainManager::setTwainInstalled(true);
  m_options.drivers = twain::TwainDriverList{
      std::make_shared<twain::VirtualDriver>(std::vector<std::string>{m_sources})};
  m_options.programFolder = m_programDir.path().toStdString();
  // Unless useServer() replaces it, a window that asks a server finds nobody listening.
  m_options.commandPort = ClosedPort();
  m_options.replyTimeout = std::chrono::milliseconds(300);
  m_options.decimalSeparator = '.';
  m_options.selectSourceDialog = false;
  // Keys the person at this desk presses must not reach the tests.
  m_options.hotkeys = false;
  m_options.animationStep = std::nullopt;  // the tests move the progress bar
  m_options.downloadTimeout = std::chrono::milliseconds(2000);
  // The path is worked out now and kept by value, so the function does not depend on the fixture.
  m_options.printer = [path = printed()] { return client::PdfPrinter(path); };
}

int ClientFixture::printedPages() const {
  return PdfPageCount(printed());
}

ClientFixture::~ClientFixture() {
  twain::TTwainManager::setTwainInstalled(true);
}

void ClientFixture::addSource(const std::string& fileName, const std::string& productName,
                              const std::string& page) {
  WriteFile(m_sources + "/" + fileName + ".tvs",
            "manufacturer = Tests\nfamily = " + fileName + "\nname = " + productName +
                "\npage_size = " + page +
                "\nresolution = enumeration fix32 100 200 300\nimage = none\n");
}

void ClientFixture::writeSource(const std::string& fileName, const std::string& description) {
  WriteFile(m_sources + "/" + fileName + ".tvs", description);
}

void ClientFixture::useLocalSource(const std::string& productName) {
  setSetting("Scanner", "local");
  setSetting("Local", productName);
}

void ClientFixture::setSetting(const std::string& name, const std::string& value) {
  registry::Registry reg(registry::RootKey::HKEY_CURRENT_USER);
  // Creates the key if it is missing. A failed ASSERT leaves only this function, and the calling
  // test runs on.
  ASSERT_TRUE(reg.openKey(client::kSettingsKey, true));
  ASSERT_TRUE(reg.writeString(name, value));
}

std::optional<std::string> ClientFixture::setting(const std::string& name) {
  registry::Registry reg(registry::RootKey::HKEY_CURRENT_USER);
  // Opens without creating, so looking changes nothing. A missing key and a missing value both
  // give nullopt, which stays distinct from an empty value.
  if (!reg.openKey(client::kSettingsKey, false) || !reg.valueExists(name))
    return std::nullopt;
  return reg.readString(name);
}

void ClientFixture::writeLanguages(const std::string& contents) {
  WriteFile(m_programDir.filePath("languages.ini").toStdString(), contents);
}

// Changes to m_options, such as the port from useServer(), must be made before this call.
std::unique_ptr<client::TScanF> ClientFixture::create() {
  return client::CreateClientWindows(m_options, m_discovery);
}

void ClientFixture::useServer(std::uint16_t port) {
  m_options.commandPort = port;
  setSetting("Remote", "127.0.0.1");
}

std::uint16_t ClientFixture::ClosedPort() {
  netio::TcpListener listener("127.0.0.1", 0);
  return listener.port();  // closed again when the listener goes
}

// UDP and TCP number their ports separately, so a port from ClosedPort() would say nothing about
// UDP.
std::uint16_t ClientFixture::ClosedUdpPort() {
  netio::UdpSocket socket("127.0.0.1", 0);
  return socket.port();
}

}  // namespace tarvix::test
