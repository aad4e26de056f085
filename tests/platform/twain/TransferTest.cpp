/*
 * Runs page transfers through a TTwainManager and checks which events it raises and in what order.
 * Most tests describe a virtual source in a text file, enable it and let a Recorder log what
 * arrives; two put a FakeDevice behind a FakeDriver to hold the device in the test's own hands.
 * The transfer goes on after enable() has returned, so a test first waits for the source to be
 * disabled, or for some other sign, and then reads the log. Closing from inside a handler or
 * during a read is covered too.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QThread>
#include <chrono>
#include <cstring>

#include "platform/jpeg/JpegImage.h"
#include "tests/platform/twain/VirtualFixture.h"
#include "tests/support/FakeTwain.h"

namespace tarvix::twain {
namespace {

using test::WaitUntil;

// Records the events of a manager; file set-ups name a file per page in `folder`.
struct Recorder {
  // One entry per event in order of arrival, such as "setup", "file:bmp", "bitmap", "error:1:20"
  // or "cancel". Comparing the whole list checks order and count together.
  std::vector<std::string> events;
  std::vector<image::Bitmap> bitmaps;
  std::vector<std::string> files;
  bool cancelAfterFirst = false;
  // Set by the check in each handler and not cleared there, so a single event on a wrong thread is
  // enough to show.
  bool offMainThread = false;
  TTwainFormat format = tfBMP;
  std::string folder;
  // Runs inside the file event, after the event is logged, so a test can close things from within
  // a handler and still find that page's entry.
  std::function<void()> onFile;

  // The handlers capture this. Assigning a new Recorder value to the same object therefore resets
  // the log without detaching them.
  void attach(TTwainManager& manager) {
    const auto check = [this] {
      if (QThread::currentThread() != QCoreApplication::instance()->thread())
        offMainThread = true;
    };
    manager.OnSourceSetupFileXfer = [this, check](TTwainManager& m, int index) {
      check();
      events.push_back("setup");
      // Counts the files reported so far, not the set-ups: after two files the name is page3,
      // while a page that failed leaves its name to the next one.
      const std::string name = folder + "/page" + std::to_string(files.size() + 1) +
                               (format == tfJPEG ? ".jpg" : ".bmp");
      m.source(index)->setupFileTransfer(name, format);
    };
    manager.OnSourceFileTransfer = [this, check](TTwainManager&, int, const std::string& name,
                                                 TTwainFormat written, bool& cancel) {
      check();
      // Logs the format the event reports, not the one requested in the setup, so a difference
      // between them would show.
      events.push_back(std::string("file:") + (written == tfJPEG ? "jpeg" : "bmp"));
      files.push_back(name);
      if (onFile)
        onFile();
      if (cancelAfterFirst)
        cancel = true;
    };
    manager.OnTwainAcquire = [this, check](TTwainManager&, int, const image::Bitmap& bitmap,
                                           bool& cancel) {
      check();
      events.push_back("bitmap");
      bitmaps.push_back(bitmap);
      if (cancelAfterFirst)
        cancel = true;
    };
    manager.OnAcquireError = [this, check](TTwainManager&, int, std::uint16_t rc,
                                           std::uint16_t cc) {
      check();
      events.push_back("error:" + std::to_string(rc) + ":" + std::to_string(cc));
    };
    manager.OnAcquireCancel = [this, check](TTwainManager&, int) {
      check();
      events.push_back("cancel");
    };
  }
};

// Holds the manager and the recorder of the running test. Tests with a FakeDevice or a description
// of their own do the steps of start() by hand.
class TransferTest : public test::VirtualFixture {
 protected:
  // Opens the only source, sets the mechanism, enables it and waits for the loop's end.
  TTwainSource* start(const std::string& description, std::uint16_t mechanism) {
    // A small page keeps the tests quick; the description may say otherwise.
    writeSource("s.tvs", "page_size = 2 2\nresolution = range fix32 50 600 50\n" + description);
    // The new manager is built before the assignment destroys the one of an earlier table case, so
    // source pointers from that case must not be used after this.
    manager = openManager();
    // Needed on each start, because resetting the recorder between cases also empties its folder.
    recorder.folder = folder();
    recorder.attach(*manager);
    TTwainSource* source = manager->source(0);
    // EXPECT and not ASSERT, since a fatal gtest assertion cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(source->open());
    EXPECT_TRUE(source->setUInt16(ICAP_XFERMECH, mechanism));
    EXPECT_TRUE(source->enable());
    EXPECT_TRUE(recorder.events.empty());  // nothing is raised inside the enable
    return source;
  }
  // The source is disabled by the loop itself when it ends. Tests assert the result, so that they
  // don't read a log that is still growing.
  bool finished(TTwainSource* source) {
    return WaitUntil([&] { return !source->isEnabled(); });
  }

  std::unique_ptr<TTwainManager> manager;
  Recorder recorder;
};

// Every page in file mode takes its own setup before its file event, so three pages give six
// entries in strict alternation.
TEST_F(TransferTest, AFeederOfThreePagesInFileModeGivesThreeFiles) {
  TTwainSource* source = start("name = A\npages = 3\n", TWSX_FILE);
  ASSERT_TRUE(finished(source));
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"setup", "file:bmp", "setup", "file:bmp",
                                                       "setup", "file:bmp"}));
  EXPECT_FALSE(recorder.offMainThread);
  EXPECT_TRUE(source->isOpen());  // disabled, still open
  ASSERT_EQ(recorder.files.size(), 3u);
  for (const std::string& file : recorder.files) {
    const image::Bitmap page = image::LoadBmp(file);
    EXPECT_EQ(page.format, image::PixelFormat::Rgb24);
    EXPECT_GT(page.width, 0);
  }
}

TEST_F(TransferTest, NativeModeGivesEveryPageUnlessAHandlerCancels) {
  for (const bool cancel : {false, true}) {
    // Must come before the flag is set and before start(): the assignment clears the flag as well,
    // and start() expects an empty log.
    recorder = {};
    recorder.cancelAfterFirst = cancel;
    TTwainSource* source = start("name = A\npages = 3\n", TWSX_NATIVE);
    ASSERT_TRUE(finished(source));
    EXPECT_EQ(recorder.events.size(), cancel ? 1u : 3u);
    EXPECT_EQ(recorder.events.front(), "bitmap");
    // The loop is over: no page of the feeder comes later.
    QCoreApplication::processEvents();
    EXPECT_EQ(recorder.bitmaps.size(), cancel ? 1u : 3u);
  }
}

// The cancel is given in the file event of page 1, so that page stays in the log while pages 2 and
// 3 don't even get a setup.
TEST_F(TransferTest, CancelInAFileHandlerDiscardsThePendingPages) {
  recorder.cancelAfterFirst = true;
  TTwainSource* source = start("name = A\npages = 3\n", TWSX_FILE);
  ASSERT_TRUE(finished(source));
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"setup", "file:bmp"}));
}

// Each fault is added to a source of three pages, with the page number first: "2 1 20" is page 2
// failing with rc 1 and cc 20. A cancel or a close request ends the loop and both are logged as
// "cancel"; at page 2 one bitmap comes before it, at page 1 none. The source stays open in each
// case.
TEST_F(TransferTest, FaultsRaiseTheirEvents) {
  struct Case {
    const char* fault;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      // A failed page is reported and the pending ones go on.
      {"fault_transfer = 2 1 20\n", {"bitmap", "error:1:20", "bitmap"}},
      {"fault_cancel = 2\n", {"bitmap", "cancel"}},
      {"fault_close_request = 1\n", {"cancel"}},
  };
  for (const Case& c : cases) {
    recorder = {};
    TTwainSource* source = start(std::string("name = A\npages = 3\n") + c.fault, TWSX_NATIVE);
    ASSERT_TRUE(finished(source)) << c.fault;
    EXPECT_EQ(recorder.events, c.events) << c.fault;
    EXPECT_TRUE(source->isOpen());
  }
}

TEST_F(TransferTest, AJfifFileIsWrittenByTheSource) {
  recorder.format = tfJPEG;
  // These lines follow the defaults that start() writes, and the later value of a key counts: 2 x
  // 3 inches at 150 dpi give 300 x 450 pixels.
  TTwainSource* source =
      start("name = A\njfif = yes\npage_size = 2 3\nresolution = onevalue fix32 150\n", TWSX_FILE);
  ASSERT_TRUE(finished(source));
  ASSERT_EQ(recorder.events, (std::vector<std::string>{"setup", "file:jpeg"}));
  const jpeg::JpegInfo info = jpeg::ReadJpegInfo(image::ReadFileBytes(recorder.files[0]));
  EXPECT_EQ(info.width, 300);
  EXPECT_EQ(info.height, 450);
  // Unit 1 in a JFIF header means dots per inch, so the density below is the scan resolution.
  EXPECT_EQ(info.densityUnit, 1);
  EXPECT_EQ(info.xDensity, 150);
}

TEST_F(TransferTest, JfifBytesOfTheDeviceAreStoredUntouched) {
  jpeg::JpegImage picture;
  // The quantisation tables in a JPEG follow its quality, so encoding the page again at another
  // quality would change the bytes compared at the end.
  picture.setQuality(33);
  picture.assign(image::Bitmap::create(8, 8, image::PixelFormat::Gray8));
  auto device = std::make_unique<test::FakeDevice>();
  PageResult page;
  page.jfif = picture.data();
  device->pages = {page};
  auto driver = std::make_shared<test::FakeDriver>();
  // Good for one call: it moves the device out, and a second call would return a null pointer.
  driver->makers.push_back([&] { return std::move(device); });
  manager = std::make_unique<TTwainManager>(TwainDriverList{driver});
  manager->setSourceManagerLoaded(true);
  recorder.folder = folder();
  recorder.format = tfJPEG;
  recorder.attach(*manager);
  TTwainSource* source = manager->source(0);
  ASSERT_TRUE(source->open());
  source->setUInt16(ICAP_XFERMECH, TWSX_FILE);
  ASSERT_TRUE(source->enable());
  ASSERT_TRUE(finished(source));
  ASSERT_EQ(recorder.files.size(), 1u);
  EXPECT_EQ(image::ReadFileBytes(recorder.files[0]), picture.data());
}

// The layout is left 1, top 2, right 3 and bottom 5 inches. At 50 dpi that is 100 x 150 pixels,
// starting at column 50 and row 100 of the picture.
TEST_F(TransferTest, TheFrameOfThePageComesBack) {
  // A 50 dpi picture of a 4 x 6 inch page whose pixels tell their position.
  image::Bitmap picture = image::Bitmap::create(200, 300, image::PixelFormat::Rgb24);
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 200; ++x) {
      // x stays below 200 and fits one byte, but y runs to 299 and needs two: row 299 is stored as
      // 43 and 1. No two pixels are alike, so a frame shifted by one pixel fails.
      std::uint8_t* p = picture.row(y) + 3 * x;
      p[0] = static_cast<std::uint8_t>(x);
      p[1] = static_cast<std::uint8_t>(y % 256);
      p[2] = static_cast<std::uint8_t>(y / 256);
    }
  image::SaveBmp(picture, folder() + "/page.bmp");
  writeSource("s.tvs",
              "name = A\npage_size = 4 6\nresolution = range uint16 50 600 50\nimage = page.bmp\n");
  manager = openManager();
  recorder.attach(*manager);
  TTwainSource* source = manager->source(0);
  ASSERT_TRUE(source->open());
  source->setUInt16(ICAP_XFERMECH, TWSX_NATIVE);
  // The picture's own resolution, so one scan pixel is one picture pixel and the rows can be
  // compared byte by byte.
  ASSERT_TRUE(source->setFix32(ICAP_XRESOLUTION, 50));
  ASSERT_TRUE(source->setFix32(ICAP_YRESOLUTION, 50));
  ASSERT_TRUE(source->setImageLayout(1, 2, 3, 5));
  ASSERT_TRUE(source->enable());
  ASSERT_TRUE(finished(source));
  ASSERT_EQ(recorder.bitmaps.size(), 1u);
  const image::Bitmap& scan = recorder.bitmaps[0];
  ASSERT_EQ(scan.width, 100);
  ASSERT_EQ(scan.height, 150);
  for (int j = 0; j < scan.height; ++j)
    ASSERT_EQ(0, std::memcmp(scan.row(j), picture.row(100 + j) + 3 * 50, scan.rowBytes())) << j;
}

// A page that can't be written gives an error in place of its file event, and the loop goes on to
// the next page. start() is not used because it would set the recorder's folder back to the
// temporary one.
TEST_F(TransferTest, AFileThatCannotBeWrittenIsAnError) {
  recorder.folder = "/nonexistent-folder/for/sure";
  writeSource("s.tvs", "name = A\npages = 2\npage_size = 1 1\n");
  manager = openManager();
  recorder.attach(*manager);
  recorder.folder = "/nonexistent-folder/for/sure";
  TTwainSource* source = manager->source(0);
  ASSERT_TRUE(source->open());
  source->setUInt16(ICAP_XFERMECH, TWSX_FILE);
  ASSERT_TRUE(source->enable());
  ASSERT_TRUE(finished(source));
  EXPECT_EQ(recorder.events,
            (std::vector<std::string>{"setup", "error:1:22", "setup", "error:1:22"}));
}

TEST_F(TransferTest, EventsNameTheMechanismThePageWasReadWith) {
  TTwainSource* source = start("name = A\npages = 2\n", TWSX_FILE);
  // The application asks for the native mechanism while the first page is read by file.
  const auto setup = manager->OnSourceSetupFileXfer;
  // Wraps the recorder's handler, so page 1 is still logged and named. The mechanism of a page is
  // settled by the time its setup runs; the change applies to page 2, which comes as a bitmap
  // without a setup.
  manager->OnSourceSetupFileXfer = [setup](TTwainManager& m, int index) {
    setup(m, index);
    m.source(index)->setUInt16(ICAP_XFERMECH, TWSX_NATIVE);
  };
  ASSERT_TRUE(finished(source));
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"setup", "file:bmp", "bitmap"}));
  ASSERT_EQ(recorder.files.size(), 1u);
  EXPECT_GT(image::LoadBmp(recorder.files[0]).width, 0);
  ASSERT_EQ(recorder.bitmaps.size(), 1u);
  EXPECT_GT(recorder.bitmaps[0].width, 0);
}

// A read that blocks in the device ends only on the cancel request. Close waits a short
// while for it; a device slower than that is let go, and its read closes it when it ends.
TEST_F(TransferTest, CloseNeverWaitsLongForADeviceThatDoesNotAnswer) {
  using Clock = std::chrono::steady_clock;
  // With no delay the read ends during close() and the source can be opened again at once. With
  // 1500 ms close() returns first, so the next open() fails until the read has ended.
  const struct {
    int cancelDelay;
    bool freeAtOnce;
  } cases[] = {{0, true}, {1500, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cancelDelay);
    recorder = {};
    TTwainSource* source =
        start("name = A\nfault_hang = 1\ncancel_delay = " + std::to_string(c.cancelDelay) + "\n",
              TWSX_NATIVE);
    WaitUntil([] { return false; }, std::chrono::milliseconds(100));  // the read is under way
    const auto before = Clock::now();
    source->close();
    // The limit lies below the 1500 ms delay, so a close that sat out the slow device would fail
    // here.
    EXPECT_LT(Clock::now() - before, std::chrono::milliseconds(900));
    EXPECT_FALSE(source->isOpen());
    EXPECT_EQ(source->open(), c.freeAtOnce);
    // In the first case the source is open already, so open() is also expected to give true on an
    // open source.
    EXPECT_TRUE(WaitUntil([&] { return source->open(); }, std::chrono::seconds(10)));
    // Gives calls still queued from the abandoned read a chance to run; a late event would then be
    // in the log.
    for (int i = 0; i < 20; ++i)
      QCoreApplication::processEvents();
    EXPECT_TRUE(recorder.events.empty());
  }
}

// The page delay outlasts the 500 ms wait, so lastProgress() can only have moved by over 300 ms if
// it is renewed during the read, not just at its start or end.
TEST_F(TransferTest, AReadThatKeepsDeliveringShowsProgress) {
  TTwainSource* source = start("name = A\npage_delay = 800\n", TWSX_NATIVE);
  const auto enabled = source->lastProgress();
  WaitUntil([] { return false; }, std::chrono::milliseconds(500));
  EXPECT_GT(source->lastProgress() - enabled, std::chrono::milliseconds(300));
  ASSERT_TRUE(finished(source));
  EXPECT_EQ(recorder.events, std::vector<std::string>{"bitmap"});
}

// The close comes from inside the loop's own event. No second setup and no cancel event may
// follow, and the source ends closed, not merely disabled.
TEST_F(TransferTest, ClosingInAHandlerEndsTheLoop) {
  TTwainSource* source = start("name = A\npages = 3\n", TWSX_FILE);
  recorder.onFile = [source] { source->close(); };
  ASSERT_TRUE(finished(source));
  for (int i = 0; i < 20; ++i)
    QCoreApplication::processEvents();
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"setup", "file:bmp"}));
  EXPECT_FALSE(source->isOpen());
}

TEST_F(TransferTest, ClosingTheManagerInAHandlerIsSafe) {
  TTwainSource* source = start("name = A\npages = 3\n", TWSX_FILE);
  recorder.onFile = [this] { manager->setSourceManagerLoaded(false); };
  // Waits on the recorder and not with finished(), which would go through the source pointer after
  // the manager has dropped its sources.
  ASSERT_TRUE(WaitUntil([&] { return recorder.files.size() == 1; }));
  for (int i = 0; i < 20; ++i)
    QCoreApplication::processEvents();
  (void)source;
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"setup", "file:bmp"}));
  EXPECT_EQ(manager->SourceCount(), 0);
}

TEST_F(TransferTest, CloseCancelsAReadInProgress) {
  auto device = std::make_unique<test::FakeDevice>();
  device->blockUntilCancel = true;
  // Ownership moves on through the driver, so this pointer is only for watching the device while
  // the manager holds it.
  test::FakeDevice* fake = device.get();
  auto driver = std::make_shared<test::FakeDriver>();
  driver->makers.push_back([&] { return std::move(device); });
  manager = std::make_unique<TTwainManager>(TwainDriverList{driver});
  manager->setSourceManagerLoaded(true);
  recorder.attach(*manager);
  TTwainSource* source = manager->source(0);
  ASSERT_TRUE(source->open());
  ASSERT_TRUE(source->enable());
  // Without this wait close() might come before the read has begun, and the test would not cover a
  // read in progress.
  ASSERT_TRUE(WaitUntil([&] { return fake->reading.load(); }));
  // A capability read must wait for the device: it is busy on the worker.
  EXPECT_FALSE(source->getCapability(ICAP_XRESOLUTION));
  source->close();
  for (int i = 0; i < 20; ++i)
    QCoreApplication::processEvents();
  EXPECT_TRUE(recorder.events.empty());
  // The device's log ends with its close, so nothing it logs came after that.
  EXPECT_EQ(fake->log->back(), "close");
}

}  // namespace
}  // namespace tarvix::twain
