// The SANE driver on libsane's "test" back end. SANE_CONFIG_DIR points at a private folder
// whose dll.conf lists only "test" (the stock configuration probes the network); each test
// writes the test.conf that chooses the back end's behaviour there.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/ScanSetup.h"
#include "platform/twain/TwainManager.h"
#include "platform/twain_sane/SaneDriver.h"
#include "platform/twain_sane/SanePage.h"
#include "tests/support/SaneTestSupport.h"
#include "tests/support/TestSupport.h"

namespace tarvix::twain_sane {
namespace {

using namespace twain;
using test::ScopedEnv;
using test::WaitUntil;
using Overrides = std::map<std::string, std::string>;

// Records a manager's events; file transfers go to numbered files in `folder`.
struct Recorder {
  std::vector<std::string> events;
  std::vector<image::Bitmap> bitmaps;
  std::vector<std::string> files;
  std::string folder;

  void clear() {
    events.clear();
    bitmaps.clear();
    files.clear();
  }

  void attach(TTwainManager& manager) {
    manager.OnSourceSetupFileXfer = [this](TTwainManager& m, int index) {
      const std::string name = folder + "/page" + std::to_string(files.size() + 1) + ".bmp";
      EXPECT_TRUE(m.source(index)->setupFileTransfer(name, tfBMP));
    };
    manager.OnSourceFileTransfer = [this](TTwainManager&, int, const std::string& name,
                                          TTwainFormat format, bool&) {
      events.push_back(format == tfBMP ? "file:bmp" : "file:other");
      files.push_back(name);
    };
    manager.OnTwainAcquire = [this](TTwainManager&, int, const image::Bitmap& bitmap, bool&) {
      events.push_back("bitmap");
      bitmaps.push_back(bitmap);
    };
    manager.OnAcquireError = [this](TTwainManager&, int, std::uint16_t rc, std::uint16_t cc) {
      events.push_back("error:" + std::to_string(rc) + ":" + std::to_string(cc));
    };
    manager.OnAcquireCancel = [this](TTwainManager&, int) { events.push_back("cancel"); };
  }
};

// The watchdog and LeakSanitizer: see tests/support/SaneTestSupport.h.
extern "C" int __lsan_is_turned_off() {
  return 1;
}

class SaneDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::BackEndHangWatchdog::progress();
    ASSERT_TRUE(m_dir.isValid());
    ASSERT_FALSE(SaneLoaded()) << "an earlier test left libsane initialised";
    recorder.folder = m_dir.path().toStdString();
  }

  void TearDown() override {
    manager.reset();
    EXPECT_FALSE(SaneLoaded()) << "libsane outlived every driver and device";
    test::BackEndHangWatchdog::progress();  // the exit, too, gets the full time
  }

  // Writes the private configuration. Call before the first device list.
  void configure(const Overrides& overrides = {}, const std::string& dll = "test\n") {
    test::WriteSaneTestConfig(overrides, dll);
  }

  // A manager with only the SANE driver, its source manager open.
  TTwainManager& openManager() {
    manager = std::make_unique<TTwainManager>(TwainDriverList{});
    AddSaneDriver(*manager);
    manager->setSourceManagerLoaded(true);
    recorder.attach(*manager);
    return *manager;
  }

  // The first test device, opened.
  TTwainSource& openSource(const Overrides& overrides = {}) {
    configure(overrides);
    TTwainSource* source = openManager().source(0);
    EXPECT_NE(source, nullptr);
    EXPECT_TRUE(source->open());
    return *source;
  }

  // Negotiates a scan of the frame (inches) and enables the source without touching the
  // bit depth, so the back end's own sample depth comes through.
  static bool startScan(TTwainSource& source, std::uint16_t pixelType, std::uint16_t mechanism,
                        double dpi, double right, double bottom) {
    EXPECT_TRUE(source.setUInt16(ICAP_XFERMECH, mechanism));
    EXPECT_TRUE(source.setUInt16(ICAP_PIXELTYPE, pixelType));
    EXPECT_TRUE(source.setUInt16(ICAP_UNITS, TWUN_INCHES));
    EXPECT_TRUE(source.setFix32(ICAP_XRESOLUTION, dpi));
    EXPECT_TRUE(source.setFix32(ICAP_YRESOLUTION, dpi));
    EXPECT_TRUE(source.setImageLayout(0, 0, right, bottom));
    return source.enable();
  }

  // Between the cases of a table: libsane is left, so the next case reads its own test.conf.
  void nextCase() {
    manager.reset();
    recorder.clear();
  }

  bool waitForEnd(TTwainSource& source) {
    return WaitUntil([&] { return !source.isEnabled(); }, std::chrono::seconds(60));
  }

  std::string path(const std::string& name) const {
    return m_dir.path().toStdString() + "/" + name;
  }

  QTemporaryDir m_dir;  // transfer files
  std::unique_ptr<TTwainManager> manager;
  Recorder recorder;
};

bool AllPixelsAre(const image::Bitmap& b, std::uint8_t value) {
  for (const std::uint8_t p : b.pixels)
    if (p != value)
      return false;
  return !b.pixels.empty();
}

TEST_F(SaneDriverTest, ListsTheTestDevicesByVendorAndModel) {
  configure();
  TTwainManager& m = openManager();
  ASSERT_EQ(m.SourceCount(), 2);
  EXPECT_TRUE(SaneLoaded());
  for (int i = 0; i < 2; ++i) {
    TTwainSource* s = m.source(i);
    EXPECT_EQ(s->Manufacturer(), "Noname");
    EXPECT_EQ(s->ProductFamily(), "Noname");
    // The same name for both: the device name (test:0, test:1) stays out of it.
    EXPECT_EQ(s->ProductName(), "frontend-tester");
  }
}

TEST_F(SaneDriverTest, WithoutDevicesListsNothingAndTheLayerGoesOn) {
  configure({}, "# no back ends\n");
  TTwainManager& m = openManager();
  EXPECT_EQ(m.SourceCount(), 0);
  EXPECT_TRUE(m.SourceManagerLoaded());
  EXPECT_EQ(m.source(0), nullptr);
}

TEST_F(SaneDriverTest, SwitchedOffItNeverLoadsLibsane) {
  configure();
  ScopedEnv off("TARVIX_SANE", "off");
  EXPECT_EQ(openManager().SourceCount(), 0);
  EXPECT_FALSE(SaneLoaded());
}

TEST_F(SaneDriverTest, LibsaneStaysUntilTheLastDeviceIsGone) {
  configure();
  auto driver = std::make_unique<SaneDriver>();
  std::vector<std::unique_ptr<TwainDevice>> devices = driver->devices();
  ASSERT_EQ(devices.size(), 2u);
  driver.reset();
  EXPECT_TRUE(SaneLoaded());
  ASSERT_TRUE(devices[1]->open().ok());  // the handle is still usable
  devices.clear();                       // closes the open handle, then leaves libsane
  EXPECT_FALSE(SaneLoaded());
}

TEST_F(SaneDriverTest, ResolutionsComeOutByTheResolutionListRule) {
  struct Case {
    const char* min;
    const char* max;
    const char* quant;
    std::vector<std::string> list;
  };
  const Case cases[] = {
      {"1.0", "1200.0", "1.0", {"75", "100", "150", "200", "300", "600", "1200"}},
      // A quant of 0 admits any value: step 1.
      {"1.0", "1200.0", "0.0", {"75", "100", "150", "200", "300", "600", "1200"}},
      {"50.0", "600.0", "50.0", {"100", "150", "200", "300", "600"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.min) + ".." + c.max + " step " + c.quant);
    TTwainSource& source = openSource(
        {{"resolution_min", c.min}, {"resolution_max", c.max}, {"resolution_quant", c.quant}});
    const std::optional<TwainCapability> cap = source.getCapability(ICAP_XRESOLUTION);
    ASSERT_TRUE(cap);
    EXPECT_EQ(cap->container, TWON_RANGE);
    EXPECT_EQ(cap->itemType, TWTY_FIX32);  // the test back end's resolution is SANE_Fixed
    std::vector<std::string> client, server;
    EXPECT_TRUE(
        FillResolutionList(source, ICAP_XRESOLUTION, client, ResolutionListForm::Client, ','));
    EXPECT_TRUE(
        FillResolutionList(source, ICAP_YRESOLUTION, server, ResolutionListForm::Server, '.'));
    EXPECT_EQ(client, c.list);
    EXPECT_EQ(server, c.list);
    nextCase();
  }
}

TEST_F(SaneDriverTest, PhysicalSizeIsTheGeometryMaximumInInches) {
  for (const auto& [max, inches] : {std::pair{"200.0", 200 / 25.4}, std::pair{"254.0", 10.0}}) {
    SCOPED_TRACE(max);
    TTwainSource& source = openSource({{"geometry_max", max}});
    long double width = 0, height = 0;
    EXPECT_TRUE(source.getFix32OneValue(ICAP_PHYSICALWIDTH, width));
    EXPECT_TRUE(source.getFix32OneValue(ICAP_PHYSICALHEIGHT, height));
    EXPECT_NEAR(static_cast<double>(width), inches, 1.0 / 65536);
    EXPECT_NEAR(static_cast<double>(height), inches, 1.0 / 65536);
    nextCase();
  }
}

TEST_F(SaneDriverTest, AnswersTheSettingsOfTheScanSetUp) {
  TTwainSource& source = openSource();
  struct Case {
    const char* what;
    std::uint16_t capability;
    TwainItem value;
    bool accepted;
  };
  const Case cases[] = {
      {"file transfer", ICAP_XFERMECH, TwainItem::uint16(TWSX_FILE), true},
      {"native transfer", ICAP_XFERMECH, TwainItem::uint16(TWSX_NATIVE), true},
      {"memory transfer", ICAP_XFERMECH, TwainItem::uint16(TWSX_MEMORY), false},
      {"inches", ICAP_UNITS, TwainItem::uint16(TWUN_INCHES), true},
      {"centimetres", ICAP_UNITS, TwainItem::uint16(TWUN_CENTIMETERS), false},
      {"no indicators", CAP_INDICATORS, TwainItem::boolean(false), true},
      {"grey", ICAP_PIXELTYPE, TwainItem::uint16(TWPT_GRAY), true},
      {"colour", ICAP_PIXELTYPE, TwainItem::uint16(TWPT_RGB), true},
      {"black and white: the back end has no lineart mode", ICAP_PIXELTYPE,
       TwainItem::uint16(TWPT_BW), false},
      {"bit depth 8", ICAP_BITDEPTH, TwainItem::uint16(8), true},
      {"bit depth 24", ICAP_BITDEPTH, TwainItem::uint16(24), true},
      {"bit depth 12", ICAP_BITDEPTH, TwainItem::uint16(12), false},
      {"an allowed resolution", ICAP_XRESOLUTION, TwainItem::fix32(100), true},
      // The nearest allowed value is taken, and the answer says so.
      {"a resolution between steps", ICAP_XRESOLUTION, TwainItem::fix32(100.5L), false},
      {"a resolution past the maximum", ICAP_YRESOLUTION, TwainItem::fix32(5000), false},
      {"resolution 0", ICAP_XRESOLUTION, TwainItem::fix32(0), false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(source.setOneValue(c.capability, c.value), c.accepted) << c.what;

  const std::optional<TwainCapability> types = source.getCapability(ICAP_PIXELTYPE);
  ASSERT_TRUE(types);
  EXPECT_EQ(ToTexts(*types, '.').values, (std::vector<std::string>{"1", "2"}));  // grey, RGB
  long double depth = 0;
  ASSERT_TRUE(source.getCapability(ICAP_BITDEPTH));
  EXPECT_EQ(source.getCapability(ICAP_BITDEPTH)->items.at(0).number(), 24);  // colour was set
  EXPECT_FALSE(source.getFix32OneValue(ICAP_BITDEPTH, depth));
  EXPECT_EQ(source.getEnumerationTexts(ICAP_IMAGEFILEFORMAT, '.'),
            std::vector<std::string>{"2"});  // BMP only
  EXPECT_FALSE(source.setupFileTransfer(path("x.jpg"), tfJPEG));
  EXPECT_TRUE(source.setupFileTransfer(path("x.bmp"), tfBMP));
}

TEST_F(SaneDriverTest, TheScanSetUpDeliversTheFrameAtTheResolution) {
  struct Case {
    const char* mode;
    image::PixelFormat format;
  };
  for (const Case& c :
       {Case{"ff", image::PixelFormat::Gray8}, Case{"sz", image::PixelFormat::Rgb24}}) {
    SCOPED_TRACE(c.mode);
    TTwainSource& source = openSource();
    ScanJob job;
    job.area = "0|0|1|1";
    job.mode = c.mode;
    job.resolution = 100;
    ASSERT_EQ(ApplyScanSetup(&source, job, ScanSetupOptions{}), ScanSetupOutcome::Enabled);
    ASSERT_TRUE(waitForEnd(source));
    ASSERT_EQ(recorder.events, std::vector<std::string>{"file:bmp"});
    const image::Bitmap page = image::LoadBmp(recorder.files.at(0));
    EXPECT_EQ(page.width, 100);
    EXPECT_EQ(page.height, 100);
    EXPECT_EQ(page.format, c.format);
    EXPECT_TRUE(AllPixelsAre(page, 255));
    nextCase();
  }
}

TEST_F(SaneDriverTest, TransfersNativelyAndByFileInGreyAndColour) {
  struct Case {
    std::uint16_t pixelType;
    std::uint16_t mechanism;
    image::PixelFormat format;
  };
  const Case cases[] = {
      {TWPT_GRAY, TWSX_NATIVE, image::PixelFormat::Gray8},
      {TWPT_RGB, TWSX_NATIVE, image::PixelFormat::Rgb24},
      {TWPT_GRAY, TWSX_FILE, image::PixelFormat::Gray8},
      {TWPT_RGB, TWSX_FILE, image::PixelFormat::Rgb24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("pixel type " + std::to_string(c.pixelType) + ", mechanism " +
                 std::to_string(c.mechanism));
    TTwainSource& source = openSource();
    ASSERT_TRUE(startScan(source, c.pixelType, c.mechanism, 100, 1, 1));
    ASSERT_TRUE(waitForEnd(source));
    image::Bitmap page;
    if (c.mechanism == TWSX_NATIVE) {
      ASSERT_EQ(recorder.events, std::vector<std::string>{"bitmap"});
      page = recorder.bitmaps.at(0);
    } else {
      ASSERT_EQ(recorder.events, std::vector<std::string>{"file:bmp"});
      page = image::LoadBmp(recorder.files.at(0));
    }
    EXPECT_EQ(page.width, 100);
    EXPECT_EQ(page.height, 100);
    EXPECT_EQ(page.format, c.format);
    EXPECT_TRUE(source.isOpen());
    nextCase();
  }
}

// What a program set for a signal: its handler, or SIG_IGN / SIG_DFL.
void (*Disposition(int signal))(int) {
  struct sigaction action = {};
  sigaction(signal, nullptr, &action);
  return action.sa_handler;
}

void NoteSignal(int) {}

// Back ends may set signal handlers in their reader (the test back end makes SIGTERM's the
// default one): in a program that reads in a thread of its own, that would be the whole
// program's, which then ends at once on SIGTERM instead of closing its window.
TEST_F(SaneDriverTest, AReadLeavesTheProgramsSignalHandlersAsTheyWere) {
  struct sigaction note = {};
  note.sa_handler = NoteSignal;
  sigemptyset(&note.sa_mask);
  struct sigaction ignore = note;
  ignore.sa_handler = SIG_IGN;
  struct sigaction oldTerm = {}, oldHup = {}, oldPipe = {};
  sigaction(SIGTERM, &note, &oldTerm);
  sigaction(SIGHUP, &note, &oldHup);
  sigaction(SIGPIPE, &ignore, &oldPipe);
  for (const std::uint16_t mechanism : {TWSX_NATIVE, TWSX_FILE}) {
    TTwainSource& source = openSource({{"test-picture", "\"Color pattern\""}});
    ASSERT_TRUE(startScan(source, TWPT_RGB, mechanism, 100, 1, 1));
    ASSERT_TRUE(waitForEnd(source));
    EXPECT_EQ(recorder.events.size(), 1u);
    EXPECT_EQ(Disposition(SIGTERM), &NoteSignal) << mechanism;
    EXPECT_EQ(Disposition(SIGHUP), &NoteSignal) << mechanism;
    EXPECT_EQ(Disposition(SIGPIPE), SIG_IGN) << mechanism;
    nextCase();
  }
  sigaction(SIGTERM, &oldTerm, nullptr);
  sigaction(SIGHUP, &oldHup, nullptr);
  sigaction(SIGPIPE, &oldPipe, nullptr);
}

TEST_F(SaneDriverTest, TakesEveryFrameKindTheBackEndDelivers) {
  struct Case {
    const char* what;
    Overrides config;
    std::uint16_t pixelType;
    image::PixelFormat format;
    int width;  // pixels
    int value;  // every pixel's value, or -1: some colour
  };
  const Case cases[] = {
      {"16-bit grey", {{"depth", "16"}}, TWPT_GRAY, image::PixelFormat::Gray8, 50, 255},
      {"1-bit white", {{"depth", "1"}}, TWPT_GRAY, image::PixelFormat::Gray8, 50, 255},
      {"1-bit black",
       {{"depth", "1"}, {"test-picture", "\"Solid black\""}},
       TWPT_GRAY,
       image::PixelFormat::Gray8,
       50,
       0},
      {"16-bit colour", {{"depth", "16"}}, TWPT_RGB, image::PixelFormat::Rgb24, 50, 255},
      {"three-pass colour",
       {{"three-pass", "true"}, {"test-picture", "\"Color pattern\""}},
       TWPT_RGB,
       image::PixelFormat::Rgb24,
       50,
       -1},
      // A hand scanner has a fixed width of 11 cm and reports an unknown height.
      {"unknown height",
       {{"hand-scanner", "true"}},
       TWPT_GRAY,
       image::PixelFormat::Gray8,
       216,
       255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TTwainSource& source = openSource(c.config);
    ASSERT_TRUE(startScan(source, c.pixelType, TWSX_NATIVE, 50, 1, 1));
    ASSERT_TRUE(waitForEnd(source));
    ASSERT_EQ(recorder.events, std::vector<std::string>{"bitmap"});
    const image::Bitmap& page = recorder.bitmaps.at(0);
    EXPECT_EQ(page.format, c.format);
    EXPECT_EQ(page.width, c.width);
    EXPECT_GT(page.height, 0);
    if (c.value >= 0) {
      EXPECT_TRUE(AllPixelsAre(page, static_cast<std::uint8_t>(c.value)));
    } else {
      bool colour = false;
      for (std::size_t i = 0; i + 2 < page.pixels.size(); i += 3)
        colour = colour || page.pixels[i] != page.pixels[i + 1] ||
                 page.pixels[i + 1] != page.pixels[i + 2];
      EXPECT_TRUE(colour) << "the three channels came out alike";
    }
    nextCase();
  }
}

// The back end's hang in sane_cancel is most likely here, where sane_read fails at once;
// the watchdog turns such a run into a skip.
TEST_F(SaneDriverTest, ReadFailuresBecomeCancelOrErrorEvents) {
  struct Case {
    const char* status;
    std::string event;
  };
  const Case cases[] = {
      {"SANE_STATUS_CANCELLED", "cancel"},
      {"SANE_STATUS_JAMMED", "error:1:" + std::to_string(TWCC_PAPERJAM)},
      {"SANE_STATUS_COVER_OPEN", "error:1:" + std::to_string(TWCC_INTERLOCK)},
      {"SANE_STATUS_IO_ERROR", "error:1:" + std::to_string(TWCC_CHECKDEVICEONLINE)},
      {"SANE_STATUS_NO_MEM", "error:1:" + std::to_string(TWCC_LOWMEMORY)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    TTwainSource& source = openSource({{"read-status-code", std::string("\"") + c.status + "\""}});
    ASSERT_TRUE(startScan(source, TWPT_GRAY, TWSX_NATIVE, 50, 1, 1));
    ASSERT_TRUE(waitForEnd(source));
    EXPECT_EQ(recorder.events, std::vector<std::string>{c.event});
    EXPECT_TRUE(source.isOpen());
    nextCase();
  }
}

TEST_F(SaneDriverTest, ACancelledReadEndsTheScanAndTheDeviceScansAgain) {
  configure();
  SaneDriver driver;
  std::vector<std::unique_ptr<TwainDevice>> devices = driver.devices();
  ASSERT_FALSE(devices.empty());
  TwainDevice& device = *devices[0];
  ASSERT_TRUE(device.open().ok());
  ASSERT_TRUE(device.setCapability(ICAP_XRESOLUTION, TwainItem::fix32(50)).ok());
  ASSERT_TRUE(device.enable().ok());
  std::atomic<bool> cancel{true};
  EXPECT_EQ(device.acquirePage(PageRequest{}, cancel).kind, PageResult::Kind::Cancel);
  device.disable();

  ASSERT_TRUE(device.enable().ok());
  cancel = false;
  const PageResult page = device.acquirePage(PageRequest{}, cancel);
  ASSERT_EQ(page.kind, PageResult::Kind::Image);
  EXPECT_FALSE(page.morePending);
  EXPECT_FALSE(page.bitmap.empty());
  device.disable();
}

TEST_F(SaneDriverTest, ACancelStopsAReadUnderWay) {
  // A delay every 64 KiB or so makes this page take many seconds to read.
  configure({{"read-delay", "true"}, {"read-delay-duration", "200000"}});
  SaneDriver driver;
  std::vector<std::unique_ptr<TwainDevice>> devices = driver.devices();
  ASSERT_FALSE(devices.empty());
  TwainDevice& device = *devices[0];
  ASSERT_TRUE(device.open().ok());
  ASSERT_TRUE(device.setCapability(ICAP_XRESOLUTION, TwainItem::fix32(1200)).ok());
  ASSERT_TRUE(device.setCapability(ICAP_YRESOLUTION, TwainItem::fix32(1200)).ok());
  TwainFrame frame;
  frame.Right = frame.Bottom = ToFix32(2);
  ASSERT_TRUE(device.setLayout(frame).ok());
  ASSERT_TRUE(device.enable().ok());
  std::atomic<bool> cancel{false};
  PageResult::Kind kind = PageResult::Kind::Image;
  std::thread reader([&] { kind = device.acquirePage(PageRequest{}, cancel).kind; });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  cancel = true;
  reader.join();
  EXPECT_EQ(kind, PageResult::Kind::Cancel);
  device.disable();
}

TEST_F(SaneDriverTest, TheFeederDeliversPagesUntilItHasNoMore) {
  TTwainSource& source = openSource();
  ASSERT_TRUE(source.setBool(CAP_FEEDERENABLED, true));
  const std::optional<TwainCapability> feeder = source.getCapability(CAP_FEEDERENABLED);
  ASSERT_TRUE(feeder);
  EXPECT_EQ(feeder->items.at(0).number(), 1);
  // The test back end's feeder holds 10 sheets; its NO_DOCS after them ends the batch.
  ASSERT_TRUE(startScan(source, TWPT_GRAY, TWSX_NATIVE, 50, 0.2, 0.2));
  ASSERT_TRUE(waitForEnd(source));
  EXPECT_EQ(recorder.events, std::vector<std::string>(10, "bitmap"));
  for (const image::Bitmap& page : recorder.bitmaps) {
    EXPECT_EQ(page.width, 10);
    EXPECT_EQ(page.height, 10);
  }
}

// The server takes one page per scan: it cancels the pending ones after the first. The
// next sheet must stay in the feeder until the next scan asks for it.
TEST_F(SaneDriverTest, CancellingAfterEachPageStillScansEverySheetInTurn) {
  TTwainSource& source = openSource();
  ASSERT_TRUE(source.setBool(CAP_FEEDERENABLED, true));
  const auto record = manager->OnTwainAcquire;
  manager->OnTwainAcquire = [record](TTwainManager& m, int index, const image::Bitmap& bitmap,
                                     bool& cancel) {
    record(m, index, bitmap, cancel);
    cancel = true;
  };
  // The test back end's feeder holds 10 sheets and stays empty until it answers NO_DOCS.
  for (int sheet = 1; sheet <= 10; ++sheet) {
    SCOPED_TRACE(sheet);
    recorder.clear();
    ASSERT_TRUE(startScan(source, TWPT_GRAY, TWSX_NATIVE, 50, 0.2, 0.2));
    ASSERT_TRUE(waitForEnd(source));
    EXPECT_EQ(recorder.events, std::vector<std::string>{"bitmap"});
  }
  recorder.clear();
  ASSERT_TRUE(startScan(source, TWPT_GRAY, TWSX_NATIVE, 50, 0.2, 0.2));
  ASSERT_TRUE(waitForEnd(source));
  // On the first sheet of a scan, an empty feeder is an error.
  EXPECT_EQ(recorder.events, std::vector<std::string>{"error:1:" + std::to_string(TWCC_NOMEDIA)});
}

// sane_read may block for as long as the device takes; closing the source must not.
TEST_F(SaneDriverTest, CloseEndsAReadThatBlocksInTheDevice) {
  // Every read of 64 KiB or so takes three seconds.
  TTwainSource& source = openSource({{"read-delay", "true"}, {"read-delay-duration", "3000000"}});
  ASSERT_TRUE(startScan(source, TWPT_GRAY, TWSX_NATIVE, 600, 2, 2));
  WaitUntil([] { return false; }, std::chrono::milliseconds(300));  // inside the first read
  const auto before = std::chrono::steady_clock::now();
  source.close();
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(900));
  EXPECT_FALSE(source.isOpen());
  // The read really ended (sane_cancel answered it): the device is free again at once.
  EXPECT_TRUE(source.open());
  WaitUntil([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_TRUE(recorder.events.empty());
}

}  // namespace
}  // namespace tarvix::twain_sane
