#include "platform/twain/TwainSource.h"

#include <QMetaObject>

#include "platform/env/Environment.h"
#include "platform/jpeg/JpegImage.h"
#include "platform/twain/PageWorker.h"
#include "platform/twain/TwainManager.h"

namespace tarvix::twain {
namespace {

// Writes a transferred page as the file the application set up. Worker thread.
// Returns the format written; throws on failure.
TTwainFormat WriteTransferFile(PageResult& page, const std::string& fileName, TTwainFormat format) {
  if (format == tfJPEG) {
    if (page.jfif.empty()) {
      jpeg::JpegImage encoded;
      encoded.assign(page.bitmap);
      page.jfif = encoded.data();
    }
    image::WriteFileBytes(fileName, page.jfif);
    return tfJPEG;
  }
  if (page.bitmap.empty() && !page.jfif.empty()) {
    jpeg::JpegImage decoded;
    decoded.loadFromData(page.jfif);
    page.bitmap = decoded.decode();
  }
  image::SaveBmp(page.bitmap, fileName);
  return tfBMP;
}

}  // namespace

TTwainSource::TTwainSource(TTwainManager& manager, int index, std::unique_ptr<TwainDevice> device)
    : QObject(&manager),
      m_manager(manager),
      m_index(index),
      m_device(std::move(device)),
      m_identity(m_device->identity()),
      m_fileName(env::TempFilePath("TWAIN.TMP")) {
  m_identity.Manufacturer = CutTwainText(m_identity.Manufacturer);
  m_identity.ProductFamily = CutTwainText(m_identity.ProductFamily);
  m_identity.ProductName = CutTwainText(m_identity.ProductName);
  m_identity.Version.Info = CutTwainText(m_identity.Version.Info);
}

TTwainSource::~TTwainSource() {
  close();
}

bool TTwainSource::open() {
  if (m_open)
    return true;
  m_open = m_device->open().ok();
  return m_open;
}

void TTwainSource::close() {
  if (m_enabled)
    stopAcquisition();
  if (!m_open)
    return;
  m_device->close();
  m_open = false;
}

void TTwainSource::stopAcquisition() {
  // Drop the events still queued for this acquisition, stop the device read and wait
  // for the worker before the device is touched again.
  ++m_generation;
  m_cancel = true;
  if (m_worker)
    m_worker->stop();
  m_reading = false;
  m_device->discardPending();
  m_device->disable();
  m_enabled = false;
}

std::optional<TwainCapability> TTwainSource::getCapability(std::uint16_t capability) {
  if (!deviceFree())
    return std::nullopt;
  TwainCapability out;
  if (!m_device->getCapability(capability, out).ok())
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
  return m_device->setCapability(capability, value).ok();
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
  return m_device->setLayout(frame).ok();
}

bool TTwainSource::setupFileTransfer(const std::string& fileName, TTwainFormat format) {
  // A longer name does not fit the TW_STR255 field; cutting it would write elsewhere.
  if (!deviceFree() || fileName.empty() || fileName.size() > kStr255Max)
    return false;
  if (!m_device->checkFileFormat(format).ok())
    return false;
  m_fileName = fileName;
  m_fileFormat = format;
  return true;
}

bool TTwainSource::enable() {
  if (!deviceFree() || m_enabled)
    return false;
  const TwainStatus status = m_device->enable();
  if (status.rc != TWRC_SUCCESS && status.rc != TWRC_CHECKSTATUS)
    return false;
  m_enabled = true;
  m_cancel = false;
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
  if (!m_worker)
    m_worker = std::make_unique<PageWorker>();
  m_reading = true;
  m_worker->post([this, generation, request, device = m_device.get(), fileName = m_fileName,
                  format = m_fileFormat] {
    FinishedTransfer done{generation, device->acquirePage(request, m_cancel), fileName, format,
                          false};
    if (request.mechanism == TWSX_FILE && done.page.kind == PageResult::Kind::Image) {
      try {
        done.format = WriteTransferFile(done.page, fileName, format);
      } catch (const std::exception&) {
        done.writeFailed = true;
      }
      done.page.bitmap = {};
      done.page.jfif = {};
    }
    {
      std::lock_guard lock(m_finishedMutex);
      m_finished.push_back(std::move(done));
    }
    // The result travels under our lock; the queued call only wakes the main thread.
    QMetaObject::invokeMethod(this, "takeFinishedTransfer", Qt::QueuedConnection);
  });
}

void TTwainSource::takeFinishedTransfer() {
  FinishedTransfer done;
  {
    std::lock_guard lock(m_finishedMutex);
    if (m_finished.empty())
      return;
    done = std::move(m_finished.front());
    m_finished.pop_front();
  }
  transferDone(done.generation, std::move(done.page), std::move(done.fileName), done.format,
               done.writeFailed);
}

void TTwainSource::transferDone(unsigned generation, PageResult page, std::string fileName,
                                TTwainFormat format, bool writeFailed) {
  if (generation != m_generation || !m_enabled)
    return;
  m_reading = false;
  bool cancel = false;
  switch (page.kind) {
    case PageResult::Kind::Image:
      if (writeFailed) {
        if (m_manager.OnAcquireError)
          m_manager.OnAcquireError(m_manager, m_index, TWRC_FAILURE, TWCC_FILEWRITEERROR);
      } else if (m_mechanism == TWSX_FILE) {
        if (m_manager.OnSourceFileTransfer)
          m_manager.OnSourceFileTransfer(m_manager, m_index, fileName, format, cancel);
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
        m_device->discardPending();
        finishAcquisition();
      }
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
    m_device->discardPending();
  finishAcquisition();
}

void TTwainSource::finishAcquisition() {
  ++m_generation;
  if (m_worker)
    m_worker->stop();  // idle by now: its last job posted this result
  m_device->disable();
  m_enabled = false;
}

}  // namespace tarvix::twain
