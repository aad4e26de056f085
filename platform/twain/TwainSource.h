#pragma once

#include <QObject>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/twain/TwainDriver.h"
#include "platform/twain/TwainTypes.h"

namespace tarvix::twain {

class TTwainManager;
class PageWorker;

// One source of the manager's list (a device of a driver). Lives on the main thread and
// is owned by its manager; every call below is for the main thread.
//
// After a successful enable() the source runs its transfer loop: the device's pages are
// read on a worker thread the source owns, and the manager's events are raised on the
// main thread through queued calls, never from inside enable(). At the end of the loop
// the source is disabled and stays open.
//
// Closing a source during a read asks the device to stop and waits at most
// kDeviceStopWait: a device that does not answer is let go, and the read's thread closes
// it when its call returns. Until then the source counts as closed and cannot be opened.
class TTwainSource : public QObject {
  Q_OBJECT

 public:
  TTwainSource(TTwainManager& manager, int index, std::unique_ptr<TwainDevice> device);
  ~TTwainSource() override;  // closes (cancels and joins a running transfer)

  int index() const { return m_index; }
  const TTwainIdentity& identity() const { return m_identity; }
  // The identity texts, each at most 33 bytes, cut without splitting a UTF-8 character.
  std::string ProductFamily() const { return m_identity.ProductFamily; }
  std::string ProductName() const { return m_identity.ProductName; }
  std::string Manufacturer() const { return m_identity.Manufacturer; }

  // MSG_OPENDS; does nothing when already open. True when the source is open afterwards;
  // false also while a read that was let go still holds the device.
  bool open();
  // MSG_DISABLEDS first when enabled (a running transfer is cancelled, its events are
  // dropped), then MSG_CLOSEDS. Does nothing when closed. Waits for the device at most
  // kDeviceStopWait.
  void close();
  bool isOpen() const { return m_open; }
  bool isEnabled() const { return m_enabled; }

  // MSG_GET: the raw container. Fails (nullopt) when not open or when the source refuses.
  std::optional<TwainCapability> getCapability(std::uint16_t capability);
  // MSG_GET: container type and the values as capability value texts.
  std::optional<CapabilityTexts> getCapabilityTexts(std::uint16_t capability,
                                                    char decimalSeparator);
  // MSG_GET that succeeds only for a TWON_ENUMERATION: its items as texts
  // (ICAP_IMAGEFILEFORMAT gives decimal texts such as "2", "4").
  std::optional<std::vector<std::string>> getEnumerationTexts(std::uint16_t capability,
                                                              char decimalSeparator);
  // MSG_GET of a one-value TWTY_FIX32 (ICAP_PHYSICALWIDTH/HEIGHT) into target; the target
  // changes only on such an answer. True when it changed.
  bool getFix32OneValue(std::uint16_t capability, long double& target);

  // MSG_SET of a one value. True only on TWRC_SUCCESS; false when not open or refused.
  // For ICAP_XFERMECH the requested mechanism is recorded whatever the answer, and the
  // transfer follows the recorded mechanism.
  bool setOneValue(std::uint16_t capability, const TwainItem& value);
  bool setUInt16(std::uint16_t capability, std::uint16_t v) {
    return setOneValue(capability, TwainItem::uint16(v));
  }
  bool setBool(std::uint16_t capability, bool v) {
    return setOneValue(capability, TwainItem::boolean(v));
  }
  bool setFix32(std::uint16_t capability, long double v) {
    return setOneValue(capability, TwainItem::fix32(v));
  }
  // The last requested ICAP_XFERMECH (TWSX_NATIVE until one was requested).
  std::uint16_t transferMechanism() const { return m_mechanism; }

  // DAT_IMAGELAYOUT MSG_SET with the frame (numbers converted to TW_FIX32; document,
  // page and frame number 1). True on TWRC_SUCCESS.
  bool setImageLayout(long double left, long double top, long double right, long double bottom);

  // DAT_SETUPFILEXFER MSG_SET: where and in which format the next file transfer writes.
  // Refused when not open, when the name is longer than 255 bytes or empty, or when the
  // source does not take the format; the previous set-up then stays.
  bool setupFileTransfer(const std::string& fileName, TTwainFormat format);
  const std::string& transferFileName() const { return m_fileName; }
  TTwainFormat transferFileFormat() const { return m_fileFormat; }

  // MSG_ENABLEDS with ShowUI and ModalUI false. True on TWRC_SUCCESS or TWRC_CHECKSTATUS
  // (the transfer loop then starts after this call has returned); false when not open,
  // already enabled, or refused.
  bool enable();

  // When the device last showed progress: the enable, a page, or data of a page being read.
  std::chrono::steady_clock::time_point lastProgress() const;

 private:
  // A page read on the worker, waiting for the main thread.
  struct FinishedTransfer {
    unsigned generation = 0;
    std::uint16_t mechanism = TWSX_NATIVE;  // the mechanism the page was read with
    PageResult page;
    std::string fileName;
    TTwainFormat format = tfBMP;
    bool writeFailed = false;
  };
  struct DeviceSlot;
  // The page read on the worker thread; owns (shares) everything it touches.
  static void readPage(std::shared_ptr<DeviceSlot> slot, TTwainSource* source,
                       FinishedTransfer done, PageRequest request);
  // Queued from the worker; takes the oldest finished transfer under the slot's lock.
  Q_INVOKABLE void takeFinishedTransfer();

  void startTransfers(unsigned generation);
  void nextTransfer();
  void transferDone(FinishedTransfer done);
  void finishAcquisition();
  // False when the read was let go: the device is then its thread's until it closes it.
  bool stopAcquisition();
  bool deviceBusy() const;
  bool deviceFree() const { return m_open && !deviceBusy(); }
  TwainDevice& device() const;

  TTwainManager& m_manager;
  int m_index;
  std::shared_ptr<DeviceSlot> m_slot;  // the device, shared with the read under way
  TTwainIdentity m_identity;
  bool m_open = false;
  bool m_enabled = false;
  std::uint16_t m_mechanism = TWSX_NATIVE;
  std::string m_fileName;
  TTwainFormat m_fileFormat = tfBMP;
  unsigned m_generation = 0;  // events of an older acquisition are dropped
  std::unique_ptr<PageWorker> m_worker;
};

}  // namespace tarvix::twain
