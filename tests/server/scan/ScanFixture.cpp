/*
 * Builds the surroundings a scan test needs: a temporary working folder with a known test page,
 * sources described in text files, a scriptable device, and the manager and scanning object on
 * top. Sources and extra drivers have to be in place before start(), which reads them; choose()
 * then selects one, acceptScan() queues a request and waitForOutcome() turns the event loop until
 * it ends. The scanning object reports through hooks into the fixture's vectors and through the
 * guarded state, and the tests read both.
 */
#include "tests/server/scan/ScanFixture.h"

#include <QTimer>
#include <chrono>
#include <cmath>
#include <thread>

#include "common/NumberForm.h"
#include "common/ScanId.h"
#include "tests/support/FakeTwain.h"
#include "tests/support/TestSupport.h"

namespace tarvix::test {
namespace fs = std::filesystem;
using namespace twain;

// At x = 0 red is 0, at 4.25 inches it is 128 and at the right edge 255. Coordinates have to stay
// within the 8.5 x 11 page, or red and green leave the range of a byte.
void PageColour(double x, double y, std::uint8_t rgb[3]) {
  rgb[0] = static_cast<std::uint8_t>(std::lround(255 * x / 8.5));
  rgb[1] = static_cast<std::uint8_t>(std::lround(255 * y / 11.0));
  rgb[2] = static_cast<std::uint8_t>(std::lround(127.5 + 127.5 * std::sin((x + y) * 0.9)));
}

image::Bitmap MakePage() {
  // 8.5 x 11 inches at 20 dpi make 170 x 220 pixels.
  image::Bitmap page = image::Bitmap::create(static_cast<int>(8.5 * kPageDpi), 11 * kPageDpi,
                                             image::PixelFormat::Rgb24);
  // Colours are taken at pixel centres, so pixel 0 stands for 0.025 inches. RegionError in the
  // scanning tests uses the same half-pixel offset.
  for (int j = 0; j < page.height; ++j)
    for (int i = 0; i < page.width; ++i)
      PageColour((i + 0.5) / kPageDpi, (j + 0.5) / kPageDpi, page.row(j) + 3 * i);
  return page;
}

std::shared_ptr<TwainDriver> MakeScriptedDriver(ScriptedDeviceScript script) {
  auto driver = std::make_shared<FakeDriver>();
  // The maker keeps its own copy of the script, but the flags in it are shared pointers: a test
  // can still flip gate or refuseFileSetup, or read cancelled, after the device has been made.
  driver->makers.push_back([script] {
    auto device = std::make_unique<FakeDevice>();
    device->id.Manufacturer = "Tests";
    device->id.ProductFamily = "Scripted";
    device->id.ProductName = script.name;
    std::vector<TwainItem> formats{TwainItem::uint16(TWFF_BMP)};
    if (!script.jfif.empty())
      formats.push_back(TwainItem::uint16(TWFF_JFIF));
    device->caps[ICAP_IMAGEFILEFORMAT] = TwainCapability::list(TWON_ENUMERATION, formats);
    device->caps[ICAP_XRESOLUTION] = TwainCapability::oneValue(TwainItem::fix32(300));
    device->caps[ICAP_PHYSICALWIDTH] = TwainCapability::oneValue(TwainItem::fix32(8.5));
    device->caps[ICAP_PHYSICALHEIGHT] = TwainCapability::oneValue(TwainItem::fix32(11));
    device->blockUntilCancel = script.hang;
    device->gate = script.gate;
    device->cancelled = script.cancelled;
    device->refuseFileSetup = script.refuseFileSetup;
    PageResult page;
    if (!script.jfif.empty())
      page.jfif = script.jfif;
    else
      page.bitmap = image::Bitmap::create(8, 8, image::PixelFormat::Rgb24);
    device->pages = {page};
    // Without the repeat the single page would be used up by the first scan, and tests that scan
    // twice would get nothing.
    device->repeatLastPage = true;
    return device;
  });
  return driver;
}

ScanFixture::ScanFixture() : m_oldCwd(fs::current_path()) {
  // The image folder is a relative path ("docroot/tmp"), so changing the working folder keeps
  // whatever a test stores inside the temporary one.
  fs::current_path(m_dir.path().toStdString());
  m_sources = (fs::path(m_dir.path().toStdString()) / "sources").string();
  fs::create_directories(m_sources);
  image::SaveBmp(MakePage(), m_sources + "/page.bmp");
}

ScanFixture::~ScanFixture() {
  // The scanning object holds a reference to the manager and must go before it. The old folder is
  // restored here because m_dir, a member, is removed only after this body.
  m_scanning.reset();
  m_twain.reset();
  fs::current_path(m_oldCwd);
}

void ScanFixture::addVirtualSource(const std::string& fileName, const std::string& productName,
                                   const std::string& extra) {
  std::string text = "family = Virtual Flatbed\nname = " + productName +
                     "\npage_size = 8.5 11\nresolution = range fix32 10 1200 1\n";
  // Any "image" within extra, also inside a value, suppresses the default page.
  if (extra.find("image") == std::string::npos)
    text += "image = page.bmp\n";
  WriteFile(m_sources + "/" + fileName + ".tvs", text + extra);
}

void ScanFixture::start(char decimalSeparator) {
  m_separator = decimalSeparator;
  TwainDriverList drivers{std::make_shared<VirtualDriver>(std::vector<std::string>{m_sources})};
  for (auto& d : m_extraDrivers)
    drivers.push_back(d);
  m_twain = std::make_unique<TTwainManager>(std::move(drivers));
  server::ServerScanningHooks hooks;
  // The hooks keep a pointer to the fixture; that holds because the destructor drops m_scanning
  // before the vectors go.
  hooks.addLog = [this](const std::string& text) { m_log.push_back(text); };
  hooks.setStatus = [this](const std::string& text) { m_status.push_back(text); };
  hooks.writeSetting = [this](server::Setting setting, const std::string& value) {
    m_settings.emplace_back(server::SettingName(setting), value);
  };
  m_scanning = std::make_unique<server::ServerScanning>(*m_twain, m_state, std::move(hooks),
                                                        decimalSeparator);
  // The trigger's usual interval is 1000 ms; 1 ms spares every scan that wait.
  m_scanning->Timer1()->setInterval(1);
}

void ScanFixture::choose(const std::string& productName) {
  // The hook takes the place of the dialog and stays installed for later clicks. An unknown name
  // gives -1, the answer of a cancelled dialog, and the ASSERT below then reports it.
  m_twain->setSelectSourceHook([productName](const std::vector<TTwainIdentity>& sources) {
    for (std::size_t i = 0; i < sources.size(); ++i)
      if (sources[i].ProductName == productName)
        return static_cast<int>(i);
    return -1;
  });
  m_scanning->ToolButton1Click();
  ASSERT_EQ(m_state.snapshot().sourceProductName, productName);
}

std::string ScanFixture::acceptScan(const std::string& resolution, const std::string& area,
                                    const std::string& mode) {
  const server::AcceptResult accepted =
      server::AcceptScan(m_state, {resolution, area, mode}, NowAsDays(), m_separator);
  EXPECT_TRUE(accepted.accepted);
  // This only starts a timer; the scan itself begins once the caller turns the event loop.
  m_scanning->startScanTrigger();
  return accepted.idText;
}

server::PollOutcome ScanFixture::waitForOutcome(const std::string& id) {
  // A timeout is not reported here: the poll below simply answers for the state as it then is.
  WaitUntil(
      [&] {
        const server::ScanState s = m_state.snapshot();
        return s.imageReady || s.scanError;
      },
      std::chrono::seconds(30));
  return server::PollScan(m_state, id, server::PollChannel::Tcp, m_separator).outcome;
}

std::vector<std::string> ScanFixture::imageFolderFiles() const {
  std::vector<std::string> names;
  // The iterator throws if the folder does not exist, and the order of its entries is unspecified,
  // so compare whole lists only where at most one file is expected.
  for (const auto& entry : fs::directory_iterator(server::kImageFolder))
    names.push_back(entry.path().filename().string());
  return names;
}

bool ScanFixture::logged(const std::string& line) const {
  for (const std::string& l : m_log)
    if (l == line)
      return true;
  return false;
}

}  // namespace tarvix::test
