#include "platform/twain/TwainSource.h"

#include <QMetaObject>
#include <cstdio>
#include <deque>
#include <mutex>

#include "platform/env/Environment.h"
#include "platform/files/FileWrite.h"
#include "platform/jpeg/JpegImage.h"
#include "platform/twain/PageWorker.h"
#include "platform/twain/TwainManager.h"

namespace tarvix::twain {

// What a source shares with the thread of its page read. The read may outlive the source
// (a device that does not answer is let go); it then ends the acquisition and closes the
// device itself when its call returns, and the last owner destroys the device.
struct TTwainSource::DeviceSlot {
  explicit DeviceSlot(std::unique_ptr<TwainDevice> d) : device(std::move(d)) {}
  std::unique_ptr<TwainDevice> device;
  std::atomic<bool> cancel{false};
  PageProgress progress;
  std::mutex mutex;        // the hand-over between the two threads; guards what follows
  bool reading = false;    // a read runs: the device is its thread's
  bool abandoned = false;  // the source let go of that read
  std::deque<FinishedTransfer> finished;
};

namespace {

// Writes a transferred page as the file the application set up. Worker thread. The name
// is often a fixed one in a temporary folder: a link planted there is replaced, never
// written through. Returns the format written; throws on failure.
TTwainFormat WriteTransferFile(PageResult& page, const std::string& fileName, TTwainFormat format) {
  if (format == tfJPEG) {
    if (page.jfif.empty()) {
      jpeg::JpegImage encoded;
      encoded.assign(page.bitmap);
      page.jfif = encoded.data();
    }
    files::WriteFileAtomically(fileName, page.jfif, files::Links::Replace);
    return tfJPEG;
  }
  if (page.bitmap.empty() && !page.jfif.empty()) {
    jpeg::JpegImage decoded;
    decoded.loadFromData(page.jfif);
    page.bitmap = decoded.decode();
  }
  image::WriteBmpFile(page.bitmap, fileName, files::Links::Replace);
  return tfBMP;
}

}  // namespace

TTwainSource::TTwainSource(TTwainManager& manager, int index, std::unique_ptr<TwainDevice> device)
    : QObject(&manager),
      m_manager(manager),
      m_index(index),
      m_slot(std::make_shared<DeviceSlot>(std::move(device))),
      m_identity(m_slot->device->identity()),
      m_fileName(env::TempFilePath("TWAIN.TMP")),
      m_worker(std::make_unique<PageWorker>()) {
  m_identity.Manufacturer = CutTwainText(m_identity.Manufacturer);
  m_identity.ProductFamily = CutTwainText(m_identity.ProductFamily);
  m_identity.ProductName = CutTwainText(m_identity.ProductName);
  m_identity.Version.Info = CutTwainText(m_identity.Version.Info);
}

TTwainSource::~TTwainSource() {
  close();
}

TwainDevice& TTwainSource::device() const {
  return *m_slot->device;
}

bool TTwainSource::deviceBusy() const {
  std::lock_guard lock(m_slot->mutex);
  return m_slot->reading;
}

bool TTwainSource::open() {
  if (m_open)
    return true;
  if (deviceBusy())
    return false;  // a read that was let go still holds the device
  m_open = device().open().ok();
  return m_open;
}

void TTwainSource::close() {
  if (m_enabled && !stopAcquisition()) {
    m_open = false;  // the read's thread closes the device when its call returns
    return;
  }
  if (!m_open)
    return;
  device().close();
  m_open = false;
}

bool TTwainSource::stopAcquisition() {
  // Drop the events still queued for this acquisition and stop the device read before the
  // device is touched again; a read that does not stop in time is let go.
  ++m_generation;
  m_enabled = false;
  m_slot->cancel = true;
  if (deviceBusy()) {
    device().requestCancel();
    if (!m_worker->finish(kDeviceStopWait)) {
      std::lock_guard lock(m_slot->mutex);
      if (m_slot->reading) {
        m_slot->abandoned = true;
        return false;
      }
    }
  }
  m_worker->finish(kDeviceStopWait);  // a read that has just handed over its page
  device().discardPending();
  device().disable();
  return true;
}

std::chrono::steady_clock::time_point TTwainSource::lastProgress() const {
  return m_slot->progress.last();
}

std::optional<TwainCapability> TTwainSource::getCapability(std::uint16_t capability) {
  if (!deviceFree())
    return std::nullopt;
  TwainCapability out;
  if (!device().getCapability(capability, out).ok())
    return std::nullopt;
  if (out.container == TWON_RANGE && out.items.size() != 3)
    return std::nullopt;
  if (out.container == TWON_ONEVALUE && out.items.size() != 1)
    return std::nullopt;
  return out;
}

std::optional<CapabilityTexts> TTwainSource::getCapabilityTexts(std::uint16_t capability,
                                                                char decimalSeparator) {
  const auto cap = getCapability(capability);
  if (!cap)
    return std::nullopt;
  return ToTexts(*cap, decimalSeparator);
}

std::optional<std::vector<std::string>> TTwainSource::getEnumerationTexts(std::uint16_t capability,
                                                                          char decimalSeparator) {
  const auto cap = getCapability(capability);
  if (!cap || cap->container != TWON_ENUMERATION)
    return std::nullopt;
  return ToTexts(*cap, decimalSeparator).values;
}

bool TTwainSource::getFix32OneValue(std::uint16_t capability, long double& target) {
  const auto cap = getCapability(capability);
  if (!cap || cap->container != TWON_ONEVALUE || cap->items.front().type != TWTY_FIX32)
    return false;
  target = FromFix32(cap->items.front().fix);
  return true;
}

bool TTwainSource::setOneValue(std::uint16_t capability, const TwainItem& value) {
  if (capability == ICAP_XFERMECH)
    m_mechanism = static_cast<std::uint16_t>(value.integer);
  if (!deviceFree())
    return false;
  return device().setCapability(capability, value).ok();
}

bool TTwainSource::setImageLayout(long double left, long double top, long double right,
                                  long double bottom) {
  if (!deviceFree())
    return false;
  TwainFrame frame;
  frame.Left = ToFix32(left);
  frame.Top = ToFix32(top);
  frame.Right = ToFix32(right);
  frame.Bottom = ToFix32(bottom);
  return device().setLayout(frame).ok();
}

bool TTwainSource::setupFileTransfer(const std::string& fileName, TTwainFormat format) {
  // A longer name does not fit the TW_STR255 field; cutting it would write elsewhere.
  if (!deviceFree() || fileName.empty() || fileName.size() > kStr255Max)
    return false;
  if (!device().checkFileFormat(format).ok())
    return false;
  m_fileName = fileName;
  m_fileFormat = format;
  return true;
}

bool TTwainSource::enable() {
  if (!deviceFree() || m_enabled)
    return false;
  const TwainStatus status = device().enable();
  if (status.rc != TWRC_SUCCESS && status.rc != TWRC_CHECKSTATUS)
    return false;
  m_enabled = true;
  m_slot->cancel = false;
  m_slot->progress.note();
  const unsigned generation = ++m_generation;
  // The loop starts from the event loop, never inside this call.
  QMetaObject::invokeMethod(
      this, [this, generation] { startTransfers(generation); }, Qt::QueuedConnection);
  return true;
}

void TTwainSource::startTransfers(unsigned generation) {
  if (generation != m_generation || !m_enabled)
    return;
  nextTransfer();
}

void TTwainSource::nextTransfer() {
  const unsigned generation = m_generation;
  PageRequest request;
  request.mechanism = m_mechanism == TWSX_FILE ? TWSX_FILE : TWSX_NATIVE;
  if (request.mechanism == TWSX_FILE) {
    if (m_manager.OnSourceSetupFileXfer)
      m_manager.OnSourceSetupFileXfer(m_manager, m_index);
    if (generation != m_generation || !m_enabled)
      return;  // the handler closed the source
    request.fileFormat = m_fileFormat;
  }
  request.progress = &m_slot->progress;
  {
    std::lock_guard lock(m_slot->mutex);
    m_slot->reading = true;
  }
  FinishedTransfer done;
  done.generation = generation;
  done.mechanism = request.mechanism;
  done.fileName = m_fileName;
  done.format = m_fileFormat;
  m_worker->start([slot = m_slot, this, done = std::move(done), request]() mutable {
    readPage(std::move(slot), this, std::move(done), request);
  });
}

void TTwainSource::readPage(std::shared_ptr<DeviceSlot> slot, TTwainSource* source,
                            FinishedTransfer done, PageRequest request) {
  done.page = slot->device->acquirePage(request, slot->cancel);
  slot->progress.note();
  // A page whose acquisition was stopped meanwhile is written nowhere: nobody hears of it.
  if (done.mechanism == TWSX_FILE && done.page.kind == PageResult::Kind::Image && !slot->cancel) {
    try {
      done.format = WriteTransferFile(done.page, done.fileName, done.format);
      if (slot->cancel)
        std::remove(done.fileName.c_str());
    } catch (const std::exception&) {
      done.writeFailed = true;
    }
    done.page.bitmap = {};
    done.page.jfif = {};
  }
  {
    std::lock_guard lock(slot->mutex);
    if (!slot->abandoned) {
      slot->reading = false;
      slot->finished.push_back(std::move(done));
      // The result travels under the slot's lock; the queued call only wakes the main
      // thread. The source is alive: it waits for this lock before it lets a read go.
      QMetaObject::invokeMethod(source, "takeFinishedTransfer", Qt::QueuedConnection);
      return;
    }
  }
  // The source let go of this read: end the acquisition and close the device here.
  slot->device->discardPending();
  slot->device->disable();
  slot->device->close();
  std::lock_guard lock(slot->mutex);
  slot->reading = false;
  slot->abandoned = false;
}

void TTwainSource::takeFinishedTransfer() {
  FinishedTransfer done;
  {
    std::lock_guard lock(m_slot->mutex);
    if (m_slot->finished.empty())
      return;
    done = std::move(m_slot->finished.front());
    m_slot->finished.pop_front();
  }
  transferDone(std::move(done));
}

void TTwainSource::transferDone(FinishedTransfer done) {
  const unsigned generation = done.generation;
  if (generation != m_generation || !m_enabled)
    return;
  PageResult& page = done.page;
  bool cancel = false;
  switch (page.kind) {
    case PageResult::Kind::Image:
      if (done.writeFailed) {
        if (m_manager.OnAcquireError)
          m_manager.OnAcquireError(m_manager, m_index, TWRC_FAILURE, TWCC_FILEWRITEERROR);
      } else if (done.mechanism == TWSX_FILE) {
        if (m_manager.OnSourceFileTransfer)
          m_manager.OnSourceFileTransfer(m_manager, m_index, done.fileName, done.format, cancel);
      } else if (m_manager.OnTwainAcquire) {
        m_manager.OnTwainAcquire(m_manager, m_index, page.bitmap, cancel);
      }
      page.bitmap = {};  // the bitmap lives only as long as the handler
      break;
    case PageResult::Kind::Cancel:
    case PageResult::Kind::CloseRequest:
      if (m_manager.OnAcquireCancel)
        m_manager.OnAcquireCancel(m_manager, m_index);
      if (generation == m_generation && m_enabled) {
        device().discardPending();
        finishAcquisition();
      }
      return;
    case PageResult::Kind::End:
      device().discardPending();
      finishAcquisition();
      return;
    case PageResult::Kind::Error:
      if (m_manager.OnAcquireError)
        m_manager.OnAcquireError(m_manager, m_index, page.status.rc, page.status.cc);
      break;
  }
  if (generation != m_generation || !m_enabled)
    return;  // a handler closed the source

  // MSG_ENDXFER: the next pending page follows unless a handler set Cancel (MSG_RESET).
  if (page.morePending && !cancel) {
    nextTransfer();
    return;
  }
  if (page.morePending)
    device().discardPending();
  finishAcquisition();
}

void TTwainSource::finishAcquisition() {
  ++m_generation;
  m_worker->finish(kDeviceStopWait);  // idle by now: its last job handed over this result
  device().disable();
  m_enabled = false;
}

}  // namespace tarvix::twain
