#include "tests/server/scan/ScanFixture.h"

#include <QTimer>
#include <chrono>
#include <cmath>
#include <thread>

#include "common/NumberForm.h"
#include "common/ScanId.h"
#include "tests/support/TestSupport.h"

namespace tarvix::test {
namespace fs = std::filesystem;
using namespace twain;

void PageColour(double x, double y, std::uint8_t rgb[3]) {
  rgb[0] = static_cast<std::uint8_t>(std::lround(255 * x / 8.5));
  rgb[1] = static_cast<std::uint8_t>(std::lround(255 * y / 11.0));
  rgb[2] = static_cast<std::uint8_t>(std::lround(127.5 + 127.5 * std::sin((x + y) * 0.9)));
}

image::Bitmap MakePage() {
  image::Bitmap page = image::Bitmap::create(static_cast<int>(8.5 * kPageDpi), 11 * kPageDpi,
                                             image::PixelFormat::Rgb24);
  for (int j = 0; j < page.height; ++j)
    for (int i = 0; i < page.width; ++i)
      PageColour((i + 0.5) / kPageDpi, (j + 0.5) / kPageDpi, page.row(j) + 3 * i);
  return page;
}

namespace {

class ScriptedDevice : public TwainDevice {
 public:
  explicit ScriptedDevice(ScriptedDeviceScript script) : m_script(std::move(script)) {}

  TTwainIdentity identity() const override {
    TTwainIdentity id;
    id.Manufacturer = "Tests";
    id.ProductFamily = "Scripted";
    id.ProductName = m_script.name;
    return id;
  }
  TwainStatus open() override { return TwainStatus::success(); }
  void close() override {}
  TwainStatus getCapability(std::uint16_t capability, TwainCapability& out) override {
    switch (capability) {
      case ICAP_IMAGEFILEFORMAT: {
        std::vector<TwainItem> formats{TwainItem::uint16(TWFF_BMP)};
        if (!m_script.jfif.empty())
          formats.push_back(TwainItem::uint16(TWFF_JFIF));
        out = TwainCapability::list(TWON_ENUMERATION, std::move(formats));
        return TwainStatus::success();
      }
      case ICAP_XRESOLUTION:
        out = TwainCapability::oneValue(TwainItem::fix32(300));
        return TwainStatus::success();
      case ICAP_PHYSICALWIDTH:
        out = TwainCapability::oneValue(TwainItem::fix32(8.5));
        return TwainStatus::success();
      case ICAP_PHYSICALHEIGHT:
        out = TwainCapability::oneValue(TwainItem::fix32(11));
        return TwainStatus::success();
      default:
        return TwainStatus::failure(TWCC_CAPUNSUPPORTED);
    }
  }
  TwainStatus setCapability(std::uint16_t, const TwainItem&) override {
    return TwainStatus::success();
  }
  TwainStatus setLayout(const TwainFrame&) override { return TwainStatus::success(); }
  TwainStatus checkFileFormat(std::uint16_t format) override {
    if (m_script.refuseFileSetup && *m_script.refuseFileSetup)
      return TwainStatus::failure(TWCC_BADVALUE);
    return format == TWFF_BMP || (format == TWFF_JFIF && !m_script.jfif.empty())
               ? TwainStatus::success()
               : TwainStatus::failure(TWCC_BADVALUE);
  }
  TwainStatus enable() override { return TwainStatus::success(); }
  void disable() override {}
  PageResult acquirePage(const PageRequest&, const std::atomic<bool>& cancel) override {
    if (m_script.hang) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!cancel && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      *m_script.cancelled = cancel.load();
      return PageResult::of(PageResult::Kind::Cancel);
    }
    if (m_script.gate) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!*m_script.gate && !cancel && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      if (cancel)
        return PageResult::of(PageResult::Kind::Cancel);
    }
    PageResult page;
    if (!m_script.jfif.empty())
      page.jfif = m_script.jfif;
    else
      page.bitmap = image::Bitmap::create(8, 8, image::PixelFormat::Rgb24);
    return page;
  }
  void discardPending() override {}

 private:
  ScriptedDeviceScript m_script;
};

class ScriptedDriver : public TwainDriver {
 public:
  explicit ScriptedDriver(ScriptedDeviceScript script) : m_script(std::move(script)) {}
  std::string name() const override { return "scripted"; }
  std::vector<std::unique_ptr<TwainDevice>> devices() override {
    std::vector<std::unique_ptr<TwainDevice>> out;
    out.push_back(std::make_unique<ScriptedDevice>(m_script));
    return out;
  }

 private:
  ScriptedDeviceScript m_script;
};

}  // namespace

std::shared_ptr<TwainDriver> MakeScriptedDriver(ScriptedDeviceScript script) {
  return std::make_shared<ScriptedDriver>(std::move(script));
}

ScanFixture::ScanFixture() : m_oldCwd(fs::current_path()) {
  fs::current_path(m_dir.path().toStdString());
  m_sources = (fs::path(m_dir.path().toStdString()) / "sources").string();
  fs::create_directories(m_sources);
  image::SaveBmp(MakePage(), m_sources + "/page.bmp");
}

ScanFixture::~ScanFixture() {
  m_scanning.reset();
  m_twain.reset();
  fs::current_path(m_oldCwd);
}

void ScanFixture::addVirtualSource(const std::string& fileName, const std::string& productName,
                                   const std::string& extra) {
  std::string text = "family = Virtual Flatbed\nname = " + productName +
                     "\npage_size = 8.5 11\nresolution = range fix32 10 1200 1\n";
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
  hooks.addLog = [this](const std::string& text) { m_log.push_back(text); };
  hooks.setStatus = [this](const std::string& text) { m_status.push_back(text); };
  hooks.writeSetting = [this](server::Setting setting, const std::string& value) {
    m_settings.emplace_back(server::SettingName(setting), value);
  };
  m_scanning = std::make_unique<server::ServerScanning>(*m_twain, m_state, std::move(hooks),
                                                        decimalSeparator);
  m_scanning->Timer1()->setInterval(1);
}

void ScanFixture::choose(const std::string& productName) {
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
  m_scanning->startScanTrigger();
  return accepted.idText;
}

server::PollOutcome ScanFixture::waitForOutcome(const std::string& id) {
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
