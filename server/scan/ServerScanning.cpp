/*
 * Carries an accepted scan from its trigger to a finished JPEG file, using timers and TWAIN
 * events. Timer1 leads to StartTwainScan, which enables the source and remembers the scan's id in
 * m_acquiringId. The source then delivers a file or a bitmap through the event handlers, which end
 * in imageStored or failScan, and both finish with acquisitionOver. Handlers compare m_acquiringId
 * with the shared scanId, because another scan may have been accepted meanwhile. Once an image is
 * ready, Timer2 clears scanBusy if it runs out before being stopped.
 */
#include "server/scan/ServerScanning.h"

#include <QTimer>
#include <filesystem>
#include <system_error>

#include "common/NumberForm.h"
#include "common/ScanSetup.h"
#include "platform/jpeg/BmpToJpeg.h"
#include "platform/jpeg/JpegImage.h"

namespace tarvix::server {
namespace {

namespace fs = std::filesystem;
using namespace twain;

// Only the part after the last dot of the file name is replaced, so an id with a decimal point
// survives: "docroot/tmp/12.5.bmp" becomes "docroot/tmp/12.5.jpg".
std::string WithExtension(const std::string& path, const char* ext) {
  return fs::path(path).replace_extension(ext).string();
}

// The error_code form of remove does not throw on a file system error, so a file that is missing
// or cannot be deleted does not disturb the caller's own failure handling.
void RemoveFile(const std::string& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

}  // namespace

// Creating the inner folder also creates its parent. The result comes from is_directory, since
// create_directories returns false for a folder that already exists.
bool EnsureImageFolders() {
  std::error_code ec;
  fs::create_directories(kImageFolder, ec);
  return fs::is_directory(kDocRoot, ec) && fs::is_directory(kImageFolder, ec);
}

// The three timers are children of this object, so Qt deletes them with it. None is started here.
ServerScanning::ServerScanning(twain::TTwainManager& twainManager, GuardedScanState& state,
                               ServerScanningHooks hooks, char decimalSeparator, QObject* parent)
    : QObject(parent),
      m_twain(twainManager),
      m_state(state),
      m_hooks(std::move(hooks)),
      m_decimalSeparator(decimalSeparator),
      m_timer1(new QTimer(this)),
      m_timer2(new QTimer(this)),
      m_timeLimit(new QTimer(this)) {
  m_timer1->setObjectName("Timer1");
  m_timer1->setInterval(kScanTriggerInterval);
  m_timer1->setSingleShot(true);
  connect(m_timer1, &QTimer::timeout, this, &ServerScanning::Timer1Timer);

  // Unlike the other two timers this one repeats, so Timer2Timer has to stop it itself.
  m_timer2->setObjectName("Timer2");
  m_timer2->setInterval(kImageDropInterval);
  connect(m_timer2, &QTimer::timeout, this, &ServerScanning::Timer2Timer);

  m_timeLimit->setObjectName("scanTimeLimit");
  m_timeLimit->setSingleShot(true);
  connect(m_timeLimit, &QTimer::timeout, this, &ServerScanning::scanTimedOut);

  // The lambdas capture this, which is why the destructor clears these same five events. An event
  // added here must be cleared there as well.
  m_twain.OnSourceSetupFileXfer = [this](TTwainManager& sender, int index) {
    TwainManager1SourceSetupFileXfer(sender, index);
  };
  m_twain.OnSourceFileTransfer = [this](TTwainManager& sender, int index,
                                        const std::string& fileName, TTwainFormat format,
                                        bool& cancel) {
    TwainManager1SourceFileTransfer(sender, index, fileName, format, cancel);
  };
  m_twain.OnTwainAcquire = [this](TTwainManager& sender, int index, const image::Bitmap& image,
                                  bool& cancel) {
    TwainManager1TwainAcquire(sender, index, image, cancel);
  };
  m_twain.OnAcquireError = [this](TTwainManager& sender, int index, std::uint16_t errorCode,
                                  std::uint16_t additional) {
    TwainManager1AcquireError(sender, index, errorCode, additional);
  };
  m_twain.OnAcquireCancel = [this](TTwainManager& sender, int index) {
    TwainManager1AcquireCancel(sender, index);
  };

  // A fresh install has no image folder yet; without it every scan would fail.
  EnsureImageFolders();
}

ServerScanning::~ServerScanning() {
  // The manager may outlive this object: its events must not reach a dead one.
  m_twain.OnSourceSetupFileXfer = nullptr;
  m_twain.OnSourceFileTransfer = nullptr;
  m_twain.OnTwainAcquire = nullptr;
  m_twain.OnAcquireError = nullptr;
  m_twain.OnAcquireCancel = nullptr;
}

// A countdown already running keeps its length, but scanTimedOut compares with the new limit when
// it fires.
void ServerScanning::setScanTimeLimit(std::chrono::milliseconds limit) {
  m_scanTimeLimit = limit;
}

std::chrono::milliseconds ServerScanning::scanTimeLimit() const {
  return m_scanTimeLimit;
}

void ServerScanning::startScanTrigger() {
  // A new scan was accepted: an image drop still counting for the previous one must not
  // free the server in the middle of this one.
  m_timer2->stop();
  if (!m_timer1->isActive())
    m_timer1->start();
}

void ServerScanning::stopImageDrop() {
  m_timer2->stop();
}

void ServerScanning::log(const std::string& text) {
  if (m_hooks.addLog)
    m_hooks.addLog(text);
}

// The file name and the image URL are both built from this text, so the two agree on the scan's
// name.
std::string ServerScanning::idText(double scanId) const {
  return FormatNumber(scanId, m_decimalSeparator);
}

// --- the source -------------------------------------------------------------------------

void ServerScanning::ToolButton1Click() {
  auto status = [this](const std::string& text) {
    if (m_hooks.setStatus)
      m_hooks.setStatus(text);
  };
  if (!m_twain.loadLibrary()) {
    status("TWAIN is not installed!");
    return;
  }
  // Reopening the source manager reads the list afresh, so a newly installed source shows.
  m_twain.setSourceManagerLoaded(false);
  m_twain.setSourceManagerLoaded(true);
  if (m_acquiring)
    failScan();  // closing the source manager closed the source mid-acquisition

  const int index = m_twain.selectSource();
  TTwainSource* source = index < 0 ? nullptr : m_twain.source(index);
  if (source == nullptr) {
    status("Select a scanner!!");
    return;
  }
  const std::string name = source->ProductName();
  status(name);
  log("Source: " + name);
  // Index and name change under one lock, so a reader never sees the new index with the old name.
  m_state.locked([&](ScanState& s) {
    s.sourceIndex = index;
    s.sourceProductName = name;
  });
  if (m_hooks.writeSetting)
    m_hooks.writeSetting(Setting::Scanner, name);
  // This reads sourceIndex back from the state, so it must come after the index has been stored.
  ReadSourceParameters();
}

void ServerScanning::ReadSourceParameters() {
  int index = -1;
  long double pageWidth = 0;
  long double pageHeight = 0;
  // The stored page size is the starting value: if a query below leaves its variable untouched,
  // the earlier size is written back.
  m_state.locked([&](const ScanState& s) {
    index = s.sourceIndex;
    pageWidth = s.pageWidth;
    pageHeight = s.pageHeight;
  });
  if (index < 0)
    return;
  TTwainSource* source = m_twain.source(index);
  if (source == nullptr)
    return;

  source->open();
  source->getFix32OneValue(ICAP_PHYSICALHEIGHT, pageHeight);
  source->getFix32OneValue(ICAP_PHYSICALWIDTH, pageWidth);
  std::vector<std::string> resolutions;
  // TWAIN gives resolutions in the current unit, so inches are set before the list is read to get
  // dots per inch.
  source->setUInt16(ICAP_UNITS, TWUN_INCHES);
  FillResolutionList(*source, ICAP_XRESOLUTION, resolutions);
  const std::uint8_t layoutMode = DetectLayoutMode(*source);
  source->close();

  // The source was queried without the lock, so other threads were not held up by the device. The
  // results are now stored in one step, and a parameter reply cannot mix two sources.
  m_state.locked([&](ScanState& s) {
    s.pageWidth = static_cast<double>(pageWidth);
    s.pageHeight = static_cast<double>(pageHeight);
    s.resolutionList = std::move(resolutions);
    s.layoutMode = layoutMode;
  });
}

bool ServerScanning::FillResolutionList(twain::TTwainSource& source, std::uint16_t capability,
                                        std::vector<std::string>& list) {
  return tarvix::FillResolutionList(source, capability, list, ResolutionListForm::Server,
                                    m_decimalSeparator);
}

std::uint8_t ServerScanning::DetectLayoutMode(const twain::TTwainSource& source) {
  const std::uint8_t mode = tarvix::DetectLayoutMode(source.ProductFamily(), source.ProductName());
  // The mode is the index into this table, so it must be 0, 1 or 2; a further mode needs an entry
  // here first.
  static const char* const kDriverKinds[] = {"Twain driver", "WIA driver", "WIA 2 driver"};
  log(kDriverKinds[mode]);
  return mode;
}

// --- one scan ---------------------------------------------------------------------------

void ServerScanning::Timer1Timer() {
  // A single-shot timer is already inactive when it fires; the stop matters when this method is
  // called directly while the trigger is still counting.
  m_timer1->stop();
  std::string area;
  std::string mode;
  int resolution = 0;
  // The request is copied out first because StartTwainScan takes the lock itself and calls into
  // TWAIN.
  m_state.locked([&](const ScanState& s) {
    area = s.scanArea;
    mode = s.scanMode;
    resolution = s.scanResolution;
  });
  StartTwainScan(area, mode, resolution);
}

void ServerScanning::StartTwainScan(const std::string& area, const std::string& mode,
                                    double resolution) {
  EnsureImageFolders();
  // Clears what an earlier acquisition left behind, so its time limit cannot fire during this
  // scan's set-up.
  m_timeLimit->stop();
  m_acquiring = false;

  ScanJob job;
  job.area = area;
  job.mode = mode;
  job.resolution = resolution;
  int index = -1;
  double scanId = 0;
  // The id is read together with the source and page data, so the job and the id it is later
  // checked against belong to the same scan.
  m_state.locked([&](const ScanState& s) {
    index = s.sourceIndex;
    scanId = s.scanId;
    job.layoutMode = s.layoutMode;
    job.pageWidth = s.pageWidth;
    job.pageHeight = s.pageHeight;
  });

  ScanSetupOptions options;
  options.lowerCaseMode = true;
  options.decimalSeparator = m_decimalSeparator;
  options.onNativeFallback = [this] { log("Native mode - slow!!"); };
  // With no source chosen a null pointer goes to the set-up, and an outcome other than Enabled is
  // reported as scanError.
  TTwainSource* source = index < 0 ? nullptr : m_twain.source(index);
  const bool enabled = ApplyScanSetup(source, job, options) == ScanSetupOutcome::Enabled;

  // Set-up ran without the lock, so the id is checked again: a scan accepted meanwhile keeps its
  // own flag. Success also clears an error left in the state.
  m_state.locked([&](ScanState& s) {
    if (s.scanId == scanId)
      s.scanError = !enabled;
  });
  if (!enabled)
    return;
  // From here on the events count as this scan's. The id, the source and the time limit are set
  // only after a successful set-up, so a refused scan leaves nothing running.
  m_acquiring = true;
  m_acquiringId = scanId;
  m_acquiringSource = index;
  m_timeLimit->start(m_scanTimeLimit);
}

bool ServerScanning::ConvertBmpToJpeg(const std::string& bmpPath, const std::string& jpegPath) {
  const int resolution = m_state.locked([](const ScanState& s) { return s.scanResolution; });
  jpeg::BmpConversion options;
  options.quality = 90;
  // The JFIF density fields hold 16 bits.
  options.dotsPerInch = static_cast<std::uint16_t>(resolution);
  // A JpegError becomes false, which both callers turn into a failed scan. Other exceptions pass
  // through to the caller.
  try {
    jpeg::ConvertBmpToJpeg(bmpPath, jpegPath, options);
    return true;
  } catch (const jpeg::JpegError&) {
    return false;
  }
}

void ServerScanning::TwainManager1SourceSetupFileXfer(twain::TTwainManager& sender, int index) {
  TTwainSource* source = sender.source(index);
  if (source == nullptr)
    return;
  if (!m_acquiring ||
      !m_state.locked([&](const ScanState& s) { return s.scanId == m_acquiringId; })) {
    // This acquisition's scan has been given up or replaced: end it here.
    acquisitionOver();
    source->close();
    return;
  }

  const TTwainFormat format = ChooseTransferFormat(*source, m_decimalSeparator);
  const std::string ext = TransferExtension(format);
  const std::string id = idText(m_acquiringId);
  const std::string path = kImageFolder + id + ext;
  // imagePath is stored before the transfer because TwainManager1SourceFileTransfer accepts only a
  // file with this path and format. The URL ends in ".jpg" even when the source writes a BMP,
  // since that file is converted afterwards.
  m_state.locked([&](ScanState& s) {
    s.imageExt = ext;
    s.imageFormat = format;
    s.imageUrl = kImageUrlFolder + id + ".jpg";
    s.imagePath = path;
  });
  if (!source->setupFileTransfer(path, format)) {
    // The source would write where its last set-up said: over an earlier scan's file.
    failScan();
    // failScan has already cleared m_acquiring, so a cancel event raised by this close finds no
    // scan left to fail.
    source->close();
  }
}

void ServerScanning::TwainManager1SourceFileTransfer(twain::TTwainManager&, int,
                                                     const std::string& fileName,
                                                     twain::TTwainFormat writtenFormat,
                                                     bool& cancel) {
  // One image per scan: the pages still pending are dropped.
  cancel = true;
  std::string path;
  std::uint8_t format = 0;
  bool current = false;
  m_state.locked([&](const ScanState& s) {
    current = s.scanId == m_acquiringId;
    path = s.imagePath;
    format = s.imageFormat;
  });
  // A late file from a replaced scan must not touch the current scan's flags. Only a ".bmp" file
  // is deleted here; other extensions are left in place.
  if (!m_acquiring || !current) {
    acquisitionOver();
    if (fs::path(fileName).extension() == ".bmp")
      RemoveFile(fileName);
    return;
  }
  std::error_code ec;
  // The path, the format and the file's existence must all match. With the error_code a failed
  // lookup counts as no file instead of throwing.
  if (fileName != path || writtenFormat != format || !fs::is_regular_file(path, ec)) {
    failScan();  // not this scan's file: nothing may be marked ready
    return;
  }
  if (format == tfBMP) {
    const std::string jpegPath = WithExtension(path, ".jpg");
    if (!ConvertBmpToJpeg(path, jpegPath)) {
      failScan();
      return;
    }
    // imageStored must publish the JPEG, as the BMP is gone after the conversion.
    path = jpegPath;
  }
  imageStored(path);
}

// Handles an image delivered in memory instead of as a file. It is written as a BMP first, so both
// kinds of transfer share ConvertBmpToJpeg and end in imageStored.
void ServerScanning::TwainManager1TwainAcquire(twain::TTwainManager&, int,
                                               const image::Bitmap& image, bool& cancel) {
  cancel = true;  // one image per scan
  if (!m_acquiring ||
      !m_state.locked([&](const ScanState& s) { return s.scanId == m_acquiringId; })) {
    acquisitionOver();
    return;
  }
  const std::string id = idText(m_acquiringId);
  const std::string bmpPath = kImageFolder + id + ".bmp";
  // imagePath names the BMP for now; imageStored replaces it with the JPEG path in the same locked
  // step that sets imageReady.
  m_state.locked([&](ScanState& s) {
    s.imageUrl = kImageUrlFolder + id + ".jpg";
    s.imagePath = bmpPath;
  });
  try {
    image::WriteBmpFile(image, bmpPath, files::Links::Replace);
  } catch (const std::exception&) {
    // A failed write may leave part of a file behind, so it is removed before the scan is marked
    // failed.
    RemoveFile(bmpPath);
    failScan();
    return;
  }
  const std::string jpegPath = WithExtension(bmpPath, ".jpg");
  if (!ConvertBmpToJpeg(bmpPath, jpegPath)) {
    failScan();
    return;
  }
  imageStored(jpegPath);
}

void ServerScanning::TwainManager1AcquireError(twain::TTwainManager&, int, std::uint16_t errorCode,
                                               std::uint16_t) {
  // The error is logged even when no scan is running, but only a running scan is marked failed.
  log("Scanner error !! Error code: " + std::to_string(errorCode));
  if (m_acquiring)
    failScan();
}

void ServerScanning::TwainManager1AcquireCancel(twain::TTwainManager&, int) {
  // Without this the scan would stay busy and its client would hear WAIT for ever.
  if (m_acquiring)
    failScan();
}

void ServerScanning::imageStored(const std::string& jpegPath) {
  // ImagePath names the complete JPEG file before ImageReady tells anyone to fetch it.
  const bool marked = m_state.locked([&](ScanState& s) {
    if (s.scanId != m_acquiringId)
      return false;
    s.imagePath = jpegPath;
    s.imageReady = true;
    return true;
  });
  // Runs even when the scan was replaced and nothing was marked, since the acquisition has ended
  // either way.
  acquisitionOver();
  // The drop is tied to this scan's id for the check in Timer2Timer. A Timer2 already counting
  // keeps both its time and its id.
  if (marked && !m_timer2->isActive()) {
    m_dropId = m_acquiringId;
    m_timer2->start();
  }
}

// An image already marked ready is not turned into an error by a late failure, and a scan accepted
// since is left alone. The acquisition is over in every case.
void ServerScanning::failScan() {
  m_state.locked([&](ScanState& s) {
    if (s.scanId == m_acquiringId && !s.imageReady)
      s.scanError = true;
  });
  acquisitionOver();
}

// Only clears the flag and stops the time limit; it does not close the source, so callers that
// need that do it themselves. m_acquiringId keeps its value, and imageStored still reads it after
// this call.
void ServerScanning::acquisitionOver() {
  m_acquiring = false;
  m_timeLimit->stop();
}

void ServerScanning::scanTimedOut() {
  if (!m_acquiring)
    return;
  TTwainSource* source = m_twain.source(m_acquiringSource);
  if (source != nullptr) {
    // The limit counts from the source's last progress: a slow scan that still delivers
    // goes on.
    const auto quiet = std::chrono::steady_clock::now() - source->lastProgress();
    // With a limit of 300000 ms and the last progress 120000 ms ago, the timer is set again for
    // the remaining 180000 ms.
    if (quiet < m_scanTimeLimit) {
      // Rounding up keeps the timer from firing early: 0.4 ms left becomes 1 ms, where rounding
      // down would give 0 and an immediate repeat.
      m_timeLimit->start(std::chrono::ceil<std::chrono::milliseconds>(m_scanTimeLimit - quiet));
      return;
    }
    // Closing the source ends its acquisition (waiting only briefly for a source that does
    // not answer); its late events are dropped.
    source->close();
  }
  // Also reached when the source no longer exists; there is then nothing to close, but the scan
  // must still be failed so that its client stops waiting.
  log("Scanner does not respond...scan is given up...");
  failScan();
}

void ServerScanning::endAcquisition() {
  // Every source: the one acquiring need not be this scan's (a source chosen meanwhile).
  for (int i = 0; i < m_twain.SourceCount(); ++i)
    m_twain.source(i)->close();
  // Sets no scan flag itself; it only makes sure that no acquisition or time limit is left
  // running.
  acquisitionOver();
}

void ServerScanning::Timer2Timer() {
  m_timer2->stop();
  // Only the scan this drop was started for; a scan accepted since keeps the server busy.
  const bool dropped = m_state.locked([&](ScanState& s) {
    // A connection thread accepts a scan before its trigger reaches the main thread, so this timer
    // can still fire in between; the id check covers that gap. Comparing doubles exactly works
    // because m_dropId is a plain copy of the id.
    if (s.scanId != m_dropId)
      return false;
    // Only scanBusy is cleared; imageReady and imagePath stay as they were.
    s.scanBusy = false;
    return true;
  });
  if (dropped)
    log("Client does not respond...image is dropped...");
}

}  // namespace tarvix::server
