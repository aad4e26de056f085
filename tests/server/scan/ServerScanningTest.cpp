/*
 * Runs whole scans against virtual and scripted sources and checks what a client and the operator
 * would see: poll outcome, shared state, log lines and the files in the image folder. A typical
 * test describes its sources, calls start() and choose(), accepts a scan and turns the event loop
 * until it is ready or failed. A successful scan leaves the server busy until a fetch or the image
 * drop frees it, so tests that scan again clear that flag themselves. Timers are shortened or
 * stretched to force a certain order of events; the delays in one test therefore depend on each
 * other. The last groups cover the choice of a source and the conversion from BMP to JPEG.
 */
#include "server/scan/ServerScanning.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

#include "common/ScanId.h"
#include "platform/jpeg/JpegImage.h"
#include "tests/server/scan/ScanFixture.h"
#include "tests/support/TestSupport.h"

namespace tarvix::test {
namespace {

namespace fs = std::filesystem;
using server::PollOutcome;

std::vector<std::uint8_t> FileBytes(const std::string& path) {
  return image::ReadFileBytes(path);
}

// The quantisation tables (every DQT segment before the scan) of JPEG data.
std::vector<std::uint8_t> QuantTables(const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> tables;
  // The first two bytes are the start-of-image marker, which has no length field; the segments
  // begin behind it.
  std::size_t at = 2;
  while (at + 4 <= data.size() && data[at] == 0xFF) {
    const std::uint8_t marker = data[at + 1];
    // The length is big-endian and counts its own two bytes but not the marker. A segment FF DB 00
    // 43 has length 67, so its 65 bytes of content run from at + 4 up to at + 69, where the next
    // marker stands.
    const std::size_t length = (data[at + 2] << 8) | data[at + 3];
    // Compressed data follows the start-of-scan segment, and it can no longer be walked by
    // lengths.
    if (marker == 0xDA)
      break;
    if (marker == 0xDB)
      tables.insert(tables.end(), data.begin() + at + 4, data.begin() + at + 2 + length);
    at += 2 + length;
  }
  return tables;
}

// The tables depend on the quality and not on the picture, so a small blank image saved with the
// default quality is enough as the reference.
std::vector<std::uint8_t> Quality90Tables() {
  jpeg::JpegImage reference;
  reference.assign(image::Bitmap::create(16, 16, image::PixelFormat::Rgb24));
  return QuantTables(reference.data());
}

image::Bitmap Decode(const std::string& path) {
  jpeg::JpegImage picture;
  picture.loadFromFile(path);
  return picture.decode();
}

// Mean absolute difference between a scanned region and the page colours it should show.
double RegionError(const image::Bitmap& scan, double left, double top, double dpi) {
  double sum = 0;
  for (int j = 0; j < scan.height; ++j)
    for (int i = 0; i < scan.width; ++i) {
      std::uint8_t expected[3];
      // Scan pixels are turned back into inches on the page: with left = 1.5 and 40 dpi, column 0
      // is centred on 1.5125.
      PageColour(left + (i + 0.5) / dpi, top + (j + 0.5) / dpi, expected);
      for (int c = 0; c < 3; ++c)
        sum += std::abs(int(scan.row(j)[3 * i + c]) - int(expected[c]));
    }
  return sum / (3.0 * scan.width * scan.height);
}

// Takes the place of the client's fetch. While scanBusy is set, AcceptScan refuses the next
// request.
void ClearBusy(server::GuardedScanState& state) {
  state.locked([](server::ScanState& s) { s.scanBusy = false; });
}

class ServerScanningTest : public ScanFixture {};

TEST_F(ServerScanningTest, JfifSourceFileIsStoredByteForByte) {
  const std::vector<std::uint8_t> jfif = [] {
    jpeg::JpegImage own;
    // 42 differs from the quality 90 of the converter, so a picture that was decoded and saved
    // again could not pass the byte comparison below.
    own.setQuality(42);
    own.assign(MakePage());
    return own.data();
  }();
  ScriptedDeviceScript script;
  script.name = "Jfif Writer";
  script.jfif = jfif;
  m_extraDrivers.push_back(MakeScriptedDriver(script));
  start();
  choose("Jfif Writer");

  const std::string id = acceptScan("300", "0|0|1|1", "SZ");
  EXPECT_EQ(waitForOutcome(id), PollOutcome::Trans);
  const server::ScanState s = m_state.snapshot();
  EXPECT_EQ(s.imagePath, "docroot/tmp/" + id + ".jpg");
  EXPECT_EQ(s.imageUrl, "tmp/" + id + ".jpg");
  EXPECT_EQ(s.imageFormat, 4);
  EXPECT_EQ(FileBytes(s.imagePath), jfif);
  EXPECT_FALSE(logged("Native mode - slow!!"));
}

// A BMP file transfer and a native transfer both end as a quality-90 JPEG with the scan's
// density, and no BMP stays behind.
TEST_F(ServerScanningTest, BmpAndNativeTransfersAreConvertedWithDensity) {
  addVirtualSource("a", "Bmp Writer", "jfif = no\nmechanisms = file native\n");
  addVirtualSource("b", "Native Only", "mechanisms = native\n");
  start();
  for (const char* name : {"Bmp Writer", "Native Only"}) {
    SCOPED_TRACE(name);
    choose(name);
    m_log.clear();
    // The area gives left, top, right and bottom: from 1|2 to 2|3 is one square inch, hence 300 x
    // 300 pixels at 300 dpi.
    const std::string id = acceptScan("300", "1|2|2|3", "SZ");
    ASSERT_EQ(waitForOutcome(id), PollOutcome::Trans);
    const server::ScanState s = m_state.snapshot();
    EXPECT_EQ(s.imagePath, "docroot/tmp/" + id + ".jpg");
    EXPECT_EQ(s.imageUrl, "tmp/" + id + ".jpg");
    const std::vector<std::uint8_t> data = FileBytes(s.imagePath);
    const jpeg::JpegInfo info = jpeg::ReadJpegInfo(data);
    EXPECT_EQ(info.width, 300);
    EXPECT_EQ(info.height, 300);
    EXPECT_EQ(info.components, 3);
    EXPECT_FALSE(info.progressive);
    EXPECT_EQ(info.densityUnit, 1);
    EXPECT_EQ(info.xDensity, 300);
    EXPECT_EQ(info.yDensity, 300);
    // A JPEG file does not record its quality setting, so equal quantisation tables are the
    // evidence for it.
    EXPECT_EQ(QuantTables(data), Quality90Tables());
    EXPECT_EQ(logged("Native mode - slow!!"), std::string(name) == "Native Only");
    for (const std::string& file : imageFolderFiles())
      EXPECT_EQ(fs::path(file).extension(), ".jpg") << file;
    // The drop timer runs from the delivery on, since no client has fetched the image yet.
    EXPECT_TRUE(m_scanning->Timer2()->isActive());
    ClearBusy(m_state);
  }
}

TEST_F(ServerScanningTest, GreyOnlyForFfInAnyCase) {
  addVirtualSource("a", "Bmp Writer", "jfif = no\n");
  start();
  choose("Bmp Writer");
  const struct {
    const char* mode;
    bool grey;
  } cases[] = {{"FF", true},  {"ff", true}, {"Ff", true},  {"SZ", false},
               {"sz", false}, {"", false},  {"FFF", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    // The whole page at 20 dpi gives one scan pixel for each pixel of the test page, small enough
    // to repeat for every mode.
    const std::string id = acceptScan("20", "0|0|8.5|11", c.mode);
    ASSERT_EQ(waitForOutcome(id), PollOutcome::Trans);
    const std::string path = m_state.snapshot().imagePath;
    // Grey scans are stored with three components as well, so the header cannot tell the modes
    // apart; the decoded pixels have to.
    EXPECT_EQ(jpeg::ReadJpegInfo(FileBytes(path)).components, 3);
    const image::Bitmap scan = Decode(path);
    ASSERT_EQ(scan.format, image::PixelFormat::Rgb24);
    bool allGrey = true;
    for (std::size_t i = 0; i + 2 < scan.pixels.size(); i += 3)
      allGrey =
          allGrey && scan.pixels[i] == scan.pixels[i + 1] && scan.pixels[i] == scan.pixels[i + 2];
    EXPECT_EQ(allGrey, c.grey);
    ClearBusy(m_state);
  }
}

TEST_F(ServerScanningTest, StoredRegionIsTheRequestedArea) {
  addVirtualSource("a", "Bmp Writer", "jfif = no\n");
  start(',');
  choose("Bmp Writer");
  // The right and bottom values are positions, not sizes: 5 - 1,5 = 3,5 inches wide and 8,25 - 2 =
  // 6,25 inches high.
  const std::string id = acceptScan("40", "1,5|2|5|8,25", "SZ");
  ASSERT_EQ(waitForOutcome(id), PollOutcome::Trans);
  const image::Bitmap scan = Decode(m_state.snapshot().imagePath);
  EXPECT_EQ(scan.width, 140);   // 3.5 inches at 40 dpi
  EXPECT_EQ(scan.height, 250);  // 6.25 inches
  // The margin leaves room for JPEG loss and for enlarging a 20 dpi page to 40 dpi.
  EXPECT_LT(RegionError(scan, 1.5, 2, 40), 3.0);
  // The comparison tells a neighbouring region apart.
  EXPECT_GT(RegionError(scan, 1.0, 2, 40), 8.0);
  // Half an inch of offset changes red by 15 levels (255 * 0.5 / 8.5) or green by about 12, and
  // blue by more on average, which lifts the mean well above the limit.
  EXPECT_GT(RegionError(scan, 1.5, 2.5, 40), 8.0);
}

TEST_F(ServerScanningTest, SetupFailuresEndInErrs) {
  addVirtualSource("a", "Bmp Writer", "jfif = no\n");
  addVirtualSource("b", "Closed Door", "fault_open = yes\n");
  addVirtualSource("c", "Stubborn", "fault_enable = yes\n");
  start(',');
  // nativeLine is expected only for the source with fault_open: there the log announces native
  // mode although the scan then fails.
  const struct {
    const char* source;
    const char* area;
    bool nativeLine;
  } cases[] = {
      {"Bmp Writer", "0|0|1.5|2", false},  // "." where the server writes ","
      {"Bmp Writer", "0|0|x|2", false},   {"Bmp Writer", "0|0|1", false},  // a missing corner
      {"Closed Door", "0|0|1|1", true},   {"Stubborn", "0|0|1|1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.source) + " " + c.area);
    choose(c.source);
    m_log.clear();
    const std::string id = acceptScan("100", c.area, "SZ");
    EXPECT_EQ(waitForOutcome(id), PollOutcome::Errs);
    const server::ScanState s = m_state.snapshot();
    EXPECT_TRUE(s.scanError);
    EXPECT_FALSE(s.imageReady);
    // A failure frees the server by itself, which is why this loop needs no ClearBusy before its
    // next request.
    EXPECT_FALSE(s.scanBusy);
    EXPECT_EQ(logged("Native mode - slow!!"), c.nativeLine);
    // A second poll reports the same failure.
    EXPECT_EQ(server::PollScan(m_state, id, server::PollChannel::Tcp, ',').outcome,
              PollOutcome::Errs);
  }
}

TEST_F(ServerScanningTest, NoSourceChosenFails) {
  start();
  // The request is accepted all the same, as acceptScan() checks; the missing source is noticed
  // only when the trigger fires.
  const std::string id = acceptScan("100", "0|0|1|1", "SZ");
  EXPECT_EQ(waitForOutcome(id), PollOutcome::Errs);
}

TEST_F(ServerScanningTest, TransferErrorIsLoggedAndFails) {
  addVirtualSource("a", "Jammed", "fault_transfer = 1 1 20\n");
  start();
  choose("Jammed");
  const std::string id = acceptScan("100", "0|0|1|1", "SZ");
  EXPECT_EQ(waitForOutcome(id), PollOutcome::Errs);
  EXPECT_TRUE(logged("Scanner error !! Error code: 1"));
  EXPECT_FALSE(m_state.snapshot().imageReady);
}

TEST_F(ServerScanningTest, CancelAndCloseRequestFailTheScan) {
  addVirtualSource("a", "Cancelling", "fault_cancel = 1\n");
  addVirtualSource("b", "Closing", "fault_close_request = 1\n");
  start();
  for (const char* name : {"Cancelling", "Closing"}) {
    SCOPED_TRACE(name);
    choose(name);
    const std::string id = acceptScan("100", "0|0|1|1", "SZ");
    EXPECT_EQ(waitForOutcome(id), PollOutcome::Errs);
    EXPECT_FALSE(m_state.snapshot().imageReady);
    // A scan that ends this way must not leave a partial file that could be taken for an image.
    EXPECT_TRUE(imageFolderFiles().empty());
  }
}

TEST_F(ServerScanningTest, SilentSourceIsGivenUpAfterTheTimeLimit) {
  ScriptedDeviceScript script;
  script.name = "Silent";
  script.hang = true;
  m_extraDrivers.push_back(MakeScriptedDriver(script));
  start();
  EXPECT_EQ(m_scanning->scanTimeLimit(), server::kScanTimeLimit);
  // The limit is shortened after the default has been checked and before the scan starts, so that
  // the test need not sit through the real one.
  m_scanning->setScanTimeLimit(std::chrono::milliseconds(200));
  choose("Silent");
  const std::string id = acceptScan("100", "0|0|1|1", "SZ");
  EXPECT_TRUE(
      WaitUntil([&] { return m_scanning->findChild<QTimer*>("scanTimeLimit")->isActive(); }));
  // While the limit is still counting, the client is told to wait. This shows that the later
  // failure comes from the limit and not from the set-up.
  EXPECT_EQ(server::PollScan(m_state, id, server::PollChannel::Tcp, '.').outcome,
            PollOutcome::Wait);
  EXPECT_EQ(waitForOutcome(id), PollOutcome::Errs);
  EXPECT_TRUE(logged("Scanner does not respond...scan is given up..."));
  EXPECT_TRUE(*script.cancelled);  // the source's read was stopped
}

// The source answers nothing once its first page has started, and it takes seconds to
// answer the cancel: giving the scan up must not hold the main thread meanwhile.
TEST_F(ServerScanningTest, AScannerThatStopsAnsweringNeverHoldsTheMainThread) {
  using Clock = std::chrono::steady_clock;
  // The two delays are chosen to be told apart: a main thread that waited for the cancel would
  // stand still for about 3000 ms, three times what the check at the end allows.
  addVirtualSource("a", "Frozen", "fault_hang = 1\ncancel_delay = 3000\n");
  start();
  m_scanning->setScanTimeLimit(std::chrono::milliseconds(300));
  choose("Frozen");
  const std::string id = acceptScan("50", "0|0|1|1", "SZ");

  // Queued calls from another thread, as a connection's log line; each notes how long it
  // waited for the main thread.
  QObject mainThread;
  // Only the queued calls write worst, and they run on the main thread, which also reads it, so it
  // needs no lock. done is read by the probe thread and therefore atomic.
  Clock::duration worst{};
  std::atomic<bool> done{false};
  std::thread probe([&] {
    // At 20 ms a step, 200 calls cover about 4 seconds, longer than the cancel takes; done ends
    // the loop earlier.
    for (int i = 0; i < 200 && !done; ++i) {
      const auto posted = Clock::now();
      // mainThread was created on the main thread, so a queued call to it runs there as soon as
      // the event loop gets to it. The time of posting is copied into each call.
      QMetaObject::invokeMethod(
          &mainThread, [&worst, posted] { worst = std::max(worst, Clock::now() - posted); },
          Qt::QueuedConnection);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  EXPECT_EQ(waitForOutcome(id), PollOutcome::Errs);
  // A condition that is never true turns the event loop for the full time. Here it catches a stall
  // that begins just after the scan has been marked as failed.
  WaitUntil([] { return false; }, std::chrono::milliseconds(200));
  done = true;
  probe.join();
  // Calls posted last may still be queued; they have to run before worst is read, or the longest
  // wait could be missed.
  QCoreApplication::processEvents();
  EXPECT_LT(worst, std::chrono::milliseconds(1000));
  EXPECT_TRUE(logged("Scanner does not respond...scan is given up..."));
}

TEST_F(ServerScanningTest, ASlowScanThatKeepsDeliveringIsNotGivenUp) {
  // The page takes 1200 ms, three times the limit set below. A limit counted from the start of the
  // scan, without regard to data coming in, would give this scan up.
  addVirtualSource("a", "Slow", "jfif = no\npage_delay = 1200\n");
  start();
  m_scanning->setScanTimeLimit(std::chrono::milliseconds(400));
  choose("Slow");
  const std::string id = acceptScan("50", "0|0|1|1", "SZ");
  EXPECT_EQ(waitForOutcome(id), PollOutcome::Trans);
  EXPECT_FALSE(logged("Scanner does not respond...scan is given up..."));
  EXPECT_EQ(m_scanning->scanTimeLimit(), std::chrono::milliseconds(400));
}

// A source that refuses the file set-up would write where its last set-up said (or into
// its default file), and the JFIF path would be marked ready without a file behind it.
TEST_F(ServerScanningTest, ARefusedFileSetUpFailsTheScanAndWritesNothing) {
  QTemporaryDir temp;
  // Temporary files now go to an empty folder of the test's own, where a page written to a default
  // file would be noticed. It must be set before the source runs.
  ScopedEnv tmp("TMPDIR", temp.path().toLocal8Bit().constData());
  addVirtualSource("a", "Refusing", "jfif = yes\nmechanisms = file\nfault_refuse = file_setup\n");
  ScriptedDeviceScript script;
  script.name = "Jfif Writer";
  script.jfif = [] {
    jpeg::JpegImage own;
    own.assign(image::Bitmap::create(8, 8, image::PixelFormat::Rgb24));
    return own.data();
  }();
  // The flag starts as false so that the first scan of this source succeeds and leaves a set-up
  // behind; it is switched on for the second.
  script.refuseFileSetup = std::make_shared<std::atomic<bool>>(false);
  m_extraDrivers.push_back(MakeScriptedDriver(script));
  start();

  choose("Refusing");
  EXPECT_EQ(waitForOutcome(acceptScan("50", "0|0|1|1", "SZ")), PollOutcome::Errs);
  EXPECT_TRUE(imageFolderFiles().empty());
  // Hidden entries are counted too, since a temporary file may have a name that starts with a dot.
  EXPECT_TRUE(QDir(temp.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));

  choose("Jfif Writer");
  const std::string first = acceptScan("50", "0|0|1|1", "SZ");
  ASSERT_EQ(waitForOutcome(first), PollOutcome::Trans);
  const std::string firstPath = m_state.snapshot().imagePath;
  // The scripted device delivers the same bytes at every read, so a second write to this path
  // would go unseen. The replaced text makes it visible.
  WriteFile(firstPath, "the first scan");
  ClearBusy(m_state);
  *script.refuseFileSetup = true;
  EXPECT_EQ(waitForOutcome(acceptScan("50", "0|0|1|1", "SZ")), PollOutcome::Errs);
  EXPECT_EQ(ReadFile(firstPath), "the first scan");
  // Only the first scan's file may exist: the refused one has neither overwritten it nor left a
  // file under its own id.
  EXPECT_EQ(imageFolderFiles(), std::vector<std::string>{first + ".jpg"});
}

// Timer2 of a delivered image still counts when the next scan is accepted (after an HTTP
// STARTTRANS, or a Stop and Start); it must not free the server during that scan, also
// when it fires before the new scan's trigger has been switched on.
TEST_F(ServerScanningTest, AnImageDropOfAnEarlierScanNeverFreesALaterOne) {
  addVirtualSource("a", "Quick", "jfif = no\n");
  addVirtualSource("b", "Slow", "jfif = no\npage_delay = 1000\n");
  start();
  for (const bool triggerRuns : {true, false}) {
    SCOPED_TRACE(triggerRuns ? "trigger switched on" : "trigger not yet switched on");
    // The times interlock: the drop timer fires after 300 ms, the wait below lasts 500 ms and the
    // slow page needs 1000 ms. The old timer thus runs out while the second scan is accepted but
    // not finished.
    m_scanning->Timer2()->setInterval(300);
    choose("Quick");
    ASSERT_EQ(waitForOutcome(acceptScan("50", "0|0|1|1", "SZ")), PollOutcome::Trans);
    ASSERT_TRUE(m_scanning->Timer2()->isActive());
    ClearBusy(m_state);

    choose("Slow");
    // The request is accepted directly, because acceptScan() would also switch the trigger on, and
    // the second round has to leave it off.
    const server::AcceptResult second =
        server::AcceptScan(m_state, {"50", "0|0|1|1", "SZ"}, NowAsDays(), '.');
    ASSERT_TRUE(second.accepted);
    if (triggerRuns)
      m_scanning->startScanTrigger();
    WaitUntil([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_TRUE(m_state.snapshot().scanBusy);
    // A further request is refused, so the busy flag holds for clients and not just in the
    // snapshot.
    EXPECT_FALSE(server::AcceptScan(m_state, {"50", "0|0|1|1", "SZ"}, NowAsDays(), '.').accepted);
    EXPECT_FALSE(logged("Client does not respond...image is dropped..."));

    // The drop still runs for the scan it was started for.
    if (triggerRuns) {
      EXPECT_EQ(waitForOutcome(second.idText), PollOutcome::Trans);
      EXPECT_TRUE(WaitUntil([&] { return !m_state.snapshot().scanBusy; }));
      EXPECT_TRUE(logged("Client does not respond...image is dropped..."));
    }
    m_scanning->Timer1()->stop();
    ClearBusy(m_state);
    m_log.clear();
  }
}

TEST_F(ServerScanningTest, AnImageOfAReplacedScanIsNotStoredUnderTheNewId) {
  ScriptedDeviceScript script;
  script.name = "Slow";
  // The device holds its page back until the test opens the gate, which fixes the order of events
  // without relying on delays.
  script.gate = std::make_shared<std::atomic<bool>>(false);
  m_extraDrivers.push_back(MakeScriptedDriver(script));
  start();
  choose("Slow");
  twain::TTwainSource* source = m_twain->source(m_state.snapshot().sourceIndex);
  ASSERT_NE(source, nullptr);
  const std::string first = acceptScan("100", "0|0|1|1", "SZ");
  ASSERT_TRUE(WaitUntil([&] { return source->isEnabled(); }));

  // The operator stops the server while the source still reads, and a client starts a
  // new scan whose trigger has not fired yet when the old page arrives.
  m_state.locked([](server::ScanState& s) { s.scanBusy = false; });
  // One minute is longer than the test lasts, so the second scan stays accepted but not started.
  m_scanning->Timer1()->setInterval(60000);
  // The id is derived from the time of acceptance; the short sleep makes sure that the two
  // requests get different ones, as checked below.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const std::string second = acceptScan("100", "0|0|1|1", "SZ");
  ASSERT_NE(first, second);
  *script.gate = true;
  // The source is disabled once the old page has been dealt with; the extra 100 ms lets calls that
  // are still queued run before the state is judged.
  ASSERT_TRUE(WaitUntil([&] { return !source->isEnabled(); }));
  WaitUntil([] { return false; }, std::chrono::milliseconds(100));

  // The new scan is still waiting: the old page has neither completed it nor made it fail.
  EXPECT_EQ(server::PollScan(m_state, second, server::PollChannel::Tcp, '.').outcome,
            PollOutcome::Wait);
  EXPECT_TRUE(imageFolderFiles().empty());
}

TEST_F(ServerScanningTest, FeederStopsAfterTheFirstImage) {
  addVirtualSource("a", "Feeder", "jfif = no\npages = 3\n");
  start();
  choose("Feeder");
  const std::string id = acceptScan("50", "0|0|1|1", "SZ");
  ASSERT_EQ(waitForOutcome(id), PollOutcome::Trans);
  // Give any further page time to arrive: none may.
  WaitUntil([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(imageFolderFiles(), std::vector<std::string>{id + ".jpg"});
  // The source has been shut down with two pages left in the feeder, and the log check below makes
  // sure that this early stop is not reported as a scanner error.
  EXPECT_FALSE(m_twain->source(0)->isEnabled());
  for (const std::string& line : m_log)
    EXPECT_EQ(line.find("Scanner error"), std::string::npos) << line;
}

TEST_F(ServerScanningTest, ImageDropFreesTheServerAndKeepsTheImage) {
  addVirtualSource("a", "Bmp Writer", "jfif = no\n");
  start();
  choose("Bmp Writer");
  // The interval has to be set before the scan, because the timer starts on delivery.
  m_scanning->Timer2()->setInterval(50);
  const std::string id = acceptScan("50", "0|0|1|1", "SZ");
  ASSERT_TRUE(WaitUntil([&] { return m_state.snapshot().imageReady; }));
  // Ready and busy hold together as long as the image waits for its client; the drop ends only the
  // second.
  EXPECT_TRUE(m_state.snapshot().scanBusy);
  ASSERT_TRUE(WaitUntil([&] { return !m_state.snapshot().scanBusy; }));
  EXPECT_FALSE(m_scanning->Timer2()->isActive());
  EXPECT_TRUE(logged("Client does not respond...image is dropped..."));
  const server::ScanState s = m_state.snapshot();
  EXPECT_TRUE(s.imageReady);
  EXPECT_TRUE(fs::exists(s.imagePath));
  // After the drop a late client is still told that it can fetch the image.
  EXPECT_EQ(server::PollScan(m_state, id, server::PollChannel::Tcp, '.').outcome,
            PollOutcome::Trans);
}

TEST_F(ServerScanningTest, TimersAsTheWindowHasThem) {
  start();
  QTimer* timer1 = m_scanning->findChild<QTimer*>("Timer1");
  QTimer* timer2 = m_scanning->findChild<QTimer*>("Timer2");
  ASSERT_TRUE(timer1 && timer2);
  // A second object is needed to see the real intervals, since start() has already set the
  // fixture's Timer1 to 1 ms.
  server::ServerScanning fresh(*m_twain, m_state, {}, '.');
  EXPECT_EQ(fresh.Timer1()->interval(), 1000);
  EXPECT_TRUE(fresh.Timer1()->isSingleShot());
  EXPECT_FALSE(fresh.Timer1()->isActive());
  EXPECT_EQ(fresh.Timer2()->interval(), 15000);
  EXPECT_FALSE(fresh.Timer2()->isActive());

  // Switching the trigger on while it runs does not restart its count.
  fresh.Timer1()->setInterval(400);
  fresh.startScanTrigger();
  WaitUntil([] { return false; }, std::chrono::milliseconds(200));
  fresh.startScanTrigger();
  // After 200 of its 400 ms about 200 remain. A restart by the second call would have put the
  // value back to about 400.
  EXPECT_LT(fresh.Timer1()->remainingTime(), 300);
  // It is stopped before it can fire and start a scan.
  fresh.Timer1()->stop();
  fresh.Timer2()->start();
  fresh.stopImageDrop();
  EXPECT_FALSE(fresh.Timer2()->isActive());
}

TEST_F(ServerScanningTest, MissingImageFoldersAreCreatedBeforeAScan) {
  addVirtualSource("a", "Bmp Writer", "jfif = no\n");
  start();
  EXPECT_TRUE(fs::is_directory("docroot/tmp"));
  choose("Bmp Writer");
  // start() has already created the folders, so they are removed afterwards: only the scan itself
  // can bring them back.
  fs::remove_all("docroot");
  const std::string id = acceptScan("50", "0|0|1|1", "SZ");
  EXPECT_EQ(waitForOutcome(id), PollOutcome::Trans);
}

// --- the source choice -------------------------------------------------------------------

TEST_F(ServerScanningTest, ChoosingASourceStoresItAndReadsItsParameters) {
  addVirtualSource("a", "Alpha",
                   "page_size = 8.27 11.69\nresolution = enumeration fix32 75 150 300\n");
  addVirtualSource("b", "Beta", "resolution = range fix32 100 600 100\n");
  start(',');
  // Choosing the same source twice shows that the resolution list is replaced and not appended to,
  // while the status text and log lines appear once per choice.
  choose("Alpha");
  choose("Alpha");
  server::ScanState s = m_state.snapshot();
  EXPECT_EQ(s.sourceIndex, 0);
  EXPECT_EQ(s.resolutionList, (std::vector<std::string>{"75", "150", "300"}));
  // A fix32 value has 16 bits for the fraction, in steps of about 0.000015, so 8.27 comes back
  // only approximately.
  EXPECT_NEAR(s.pageWidth, 8.27, 1e-4);
  EXPECT_NEAR(s.pageHeight, 11.69, 1e-4);
  EXPECT_EQ(s.layoutMode, 0);
  EXPECT_EQ(m_status, (std::vector<std::string>{"Alpha", "Alpha"}));
  EXPECT_EQ(m_log, (std::vector<std::string>{"Source: Alpha", "Twain driver", "Source: Alpha",
                                             "Twain driver"}));
  EXPECT_EQ(m_settings.back(), (std::pair<std::string, std::string>{"Scanner", "Alpha"}));
  // The source is opened just to read its parameters and must not stay open between scans.
  EXPECT_FALSE(m_twain->source(0)->isOpen());

  choose("Beta");
  s = m_state.snapshot();
  EXPECT_EQ(s.sourceIndex, 1);
  // The range from 100 to 600 in steps of 100 also contains 400 and 500, yet the list has only
  // these four values. An enumeration, as for Alpha above, is listed as the source gives it.
  EXPECT_EQ(s.resolutionList, (std::vector<std::string>{"100", "200", "300", "600"}));
  EXPECT_EQ(m_settings.back(), (std::pair<std::string, std::string>{"Scanner", "Beta"}));
}

TEST_F(ServerScanningTest, CancelledDialogKeepsThePreviousSource) {
  addVirtualSource("a", "Alpha", "resolution = enumeration fix32 75 150\n");
  start();
  choose("Alpha");
  const server::ScanState before = m_state.snapshot();
  // With both lists emptied, whatever they hold later can only come from the cancelled choice.
  m_log.clear();
  m_settings.clear();
  m_twain->setSelectSourceHook([](const std::vector<twain::TTwainIdentity>&) { return -1; });
  m_scanning->ToolButton1Click();
  const server::ScanState after = m_state.snapshot();
  EXPECT_EQ(m_status.back(), "Select a scanner!!");
  EXPECT_EQ(after.sourceIndex, before.sourceIndex);
  EXPECT_EQ(after.sourceProductName, "Alpha");
  EXPECT_EQ(after.resolutionList, before.resolutionList);
  EXPECT_TRUE(m_log.empty());
  EXPECT_TRUE(m_settings.empty());
}

TEST_F(ServerScanningTest, TwainNotInstalled) {
  addVirtualSource("a", "Alpha", "");
  start();
  // The switch is static and thus shared by all tests in the process. It is put back right after
  // the click, before any check, so that later tests find TWAIN installed.
  twain::TTwainManager::setTwainInstalled(false);
  m_twain->setSelectSourceHook([](const std::vector<twain::TTwainIdentity>&) { return 0; });
  m_scanning->ToolButton1Click();
  twain::TTwainManager::setTwainInstalled(true);
  EXPECT_EQ(m_status, std::vector<std::string>{"TWAIN is not installed!"});
  EXPECT_EQ(m_state.snapshot().sourceIndex, -1);
  EXPECT_TRUE(m_log.empty());
  EXPECT_TRUE(m_settings.empty());
}

TEST_F(ServerScanningTest, DriverKindIsLogged) {
  addVirtualSource("a", "Plain", "family = Flatbed\n");
  addVirtualSource("b", "Scan Wia", "family = Flatbed\n");
  addVirtualSource("c", "hp deskjet", "family = wia\n");
  start();
  // In these cases "Wia" in the product name gives mode 1, and "wia" as the family gives mode 2
  // although the name says nothing of it.
  const struct {
    const char* name;
    std::uint8_t mode;
    const char* line;
  } cases[] = {{"Plain", 0, "Twain driver"},
               {"Scan Wia", 1, "WIA driver"},
               {"hp deskjet", 2, "WIA 2 driver"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m_log.clear();
    choose(c.name);
    EXPECT_EQ(m_state.snapshot().layoutMode, c.mode);
    EXPECT_EQ(m_log.back(), c.line);
  }
}

// --- the conversion ------------------------------------------------------------------------

TEST_F(ServerScanningTest, ConversionDeletesTheBmpAlsoOnFailure) {
  start();
  // No scan is accepted here, so the resolution that the converter writes as density has to be put
  // into the state by hand.
  m_state.locked([](server::ScanState& s) { s.scanResolution = 300; });
  WriteFile("docroot/tmp/bad.bmp", "BM not really");
  EXPECT_FALSE(m_scanning->ConvertBmpToJpeg("docroot/tmp/bad.bmp", "docroot/tmp/bad.jpg"));
  EXPECT_FALSE(fs::exists("docroot/tmp/bad.bmp"));
  EXPECT_FALSE(fs::exists("docroot/tmp/bad.jpg"));

  image::Bitmap grey = image::Bitmap::create(10, 10, image::PixelFormat::Gray8);
  image::SaveBmp(grey, "docroot/tmp/g.bmp");
  // This time the BMP is readable and the target is not writable: the source file is deleted
  // whichever half of the conversion fails.
  EXPECT_FALSE(m_scanning->ConvertBmpToJpeg("docroot/tmp/g.bmp", "no/such/folder/g.jpg"));
  EXPECT_FALSE(fs::exists("docroot/tmp/g.bmp"));

  // Densities keep their low 16 bits; a grey picture is stored with three components.
  m_state.locked([](server::ScanState& s) { s.scanResolution = 65535; });
  // The earlier attempt deleted its input, so the BMP has to be written again. 65535 is the
  // largest density that fits the 16-bit field, and it must not come back as a negative number.
  image::SaveBmp(grey, "docroot/tmp/g.bmp");
  ASSERT_TRUE(m_scanning->ConvertBmpToJpeg("docroot/tmp/g.bmp", "docroot/tmp/g.jpg"));
  const jpeg::JpegInfo info = jpeg::ReadJpegInfo(FileBytes("docroot/tmp/g.jpg"));
  EXPECT_EQ(info.components, 3);
  EXPECT_EQ(info.xDensity, 65535);
}

TEST_F(ServerScanningTest, UnwritableImageFileFailsTheScan) {
  addVirtualSource("a", "Native Only", "mechanisms = native\n");
  start();
  choose("Native Only");
  // The image folder exists but cannot take the file: a folder of the same name blocks it.
  const std::string id = server::AcceptScan(m_state, {"50", "0|0|1|1", "SZ"}, 46000.5, '.').idText;
  // The id has to be known before the scan runs, so the request is accepted directly and the
  // trigger is started only once this folder is in the way. The native image would be saved under
  // this name before its conversion.
  fs::create_directories("docroot/tmp/" + id + ".bmp");
  m_scanning->startScanTrigger();
  EXPECT_EQ(waitForOutcome(id), PollOutcome::Errs);
  EXPECT_FALSE(m_state.snapshot().imageReady);
}

}  // namespace
}  // namespace tarvix::test
