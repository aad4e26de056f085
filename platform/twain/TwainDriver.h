#pragma once

// The interface a device back end implements (virtual sources, SANE, ...). The manager
// asks each registered driver for its devices; the source list is the concatenation of
// every driver's devices in driver order.
//
// Threads: every call of TwainDevice runs on the main thread except acquirePage, which
// runs on a thread of the owning source, and requestCancel, which may come from any thread
// at any time. Apart from requestCancel the layer never calls one device from two threads
// at once: while acquirePage runs, the main thread leaves the device alone, and the
// hand-over in both directions goes through a lock (so plain members are fine). A read that
// does not end within a short wait after requestCancel is let go by the layer: its thread
// then ends the acquisition and closes the device itself once acquirePage returns.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/image/Bitmap.h"
#include "platform/twain/TwainTypes.h"

namespace tarvix::twain {

// The last sign of life of a device's page read (the enable, a sheet started, data that
// arrived), so that a time limit counts from the device's last progress, not from the start
// of the scan. Any thread.
class PageProgress {
 public:
  using Clock = std::chrono::steady_clock;
  PageProgress() { note(); }
  void note() { m_last = Clock::now().time_since_epoch().count(); }
  Clock::time_point last() const { return Clock::time_point(Clock::duration(m_last.load())); }

 private:
  std::atomic<Clock::rep> m_last{0};
};

// What the layer asks of one page transfer.
struct PageRequest {
  std::uint16_t mechanism = TWSX_NATIVE;  // TWSX_NATIVE or TWSX_FILE
  std::uint16_t fileFormat = TWFF_BMP;    // for TWSX_FILE: TWFF_BMP or TWFF_JFIF (accepted before)
  // Where the device notes its progress while it reads; may be null.
  PageProgress* progress = nullptr;
  void noteProgress() const {
    if (progress)
      progress->note();
  }
};

// What one page transfer produced.
struct PageResult {
  enum class Kind {
    Image,         // a page: `bitmap`, or `jfif` bytes when a JFIF file was asked for
    Cancel,        // the transfer was cancelled (TWRC_CANCEL)
    CloseRequest,  // the device asks to be closed (MSG_CLOSEDSREQ)
    Error,         // the transfer failed: `status` holds the return and condition code
    End,           // no page after all (a feeder found empty after a page): the loop ends quietly
  };
  Kind kind = Kind::Image;
  image::Bitmap bitmap;
  std::vector<std::uint8_t> jfif;  // a complete JFIF file, written to disk untouched
  TwainStatus status;
  bool morePending = false;  // after this page's MSG_ENDXFER, another page is waiting

  static PageResult error(TwainStatus status, bool morePending) {
    PageResult r;
    r.kind = Kind::Error;
    r.status = status;
    r.morePending = morePending;
    return r;
  }
  static PageResult of(Kind kind) {
    PageResult r;
    r.kind = kind;
    return r;
  }
};

// One device: a TWAIN data source in the TWAIN model.
class TwainDevice {
 public:
  virtual ~TwainDevice() = default;

  // The device's identity (Manufacturer, ProductFamily, ProductName, version).
  virtual TTwainIdentity identity() const = 0;

  // MSG_OPENDS / MSG_CLOSEDS. close() is only called on an open, disabled device.
  virtual TwainStatus open() = 0;
  virtual void close() = 0;

  // MSG_GET of a capability; `out` is filled on success.
  virtual TwainStatus getCapability(std::uint16_t capability, TwainCapability& out) = 0;
  // MSG_SET of a one value.
  virtual TwainStatus setCapability(std::uint16_t capability, const TwainItem& value) = 0;
  // DAT_IMAGELAYOUT MSG_SET.
  virtual TwainStatus setLayout(const TwainFrame& frame) = 0;
  // Whether DAT_SETUPFILEXFER with this format is accepted (TWFF_BMP always should be).
  virtual TwainStatus checkFileFormat(std::uint16_t format) = 0;

  // MSG_ENABLEDS without UI: TWRC_SUCCESS or TWRC_CHECKSTATUS start an acquisition.
  virtual TwainStatus enable() = 0;
  // MSG_DISABLEDS: the acquisition is over (all pages taken, discarded or cancelled).
  virtual void disable() = 0;

  // Worker thread. Produces the next page of an enabled device at the negotiated
  // resolution, pixel type and frame. `cancel` turns true when the layer closes or
  // disables the device meanwhile, and requestCancel follows; a device should then return
  // soon (any result). A feeder reports more pages pending without pulling in the next
  // sheet: that happens in the next call, which answers End when the feeder is empty.
  virtual PageResult acquirePage(const PageRequest& request, const std::atomic<bool>& cancel) = 0;

  // Any thread, also while acquirePage runs: asks the device to end a read under way at
  // once, where waiting for `cancel` to be looked at could take long (a call that blocks
  // in the device). Holds until the next enable().
  virtual void requestCancel() {}

  // MSG_RESET after a handler set Cancel: drop the pages still pending.
  virtual void discardPending() = 0;
};

// A device back end. Main thread.
class TwainDriver {
 public:
  virtual ~TwainDriver() = default;
  // A short name for messages ("virtual", "sane").
  virtual std::string name() const = 0;
  // The devices present now, in the order they are listed; called each time the manager
  // reads its source list afresh.
  virtual std::vector<std::unique_ptr<TwainDevice>> devices() = 0;
};

using TwainDriverList = std::vector<std::shared_ptr<TwainDriver>>;

}  // namespace tarvix::twain
