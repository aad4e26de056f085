#pragma once

// A scripted TWAIN device and driver for tests of code that drives TTwainSource: it
// answers as configured and records every call in order. Header-only; link tarvix_twain.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/twain/TwainDriver.h"

namespace tarvix::test {

using CallLog = std::shared_ptr<std::vector<std::string>>;

inline std::string CapName(std::uint16_t cap) {
  using namespace twain;
  switch (cap) {
    case ICAP_XFERMECH:
      return "XFERMECH";
    case ICAP_BITDEPTH:
      return "BITDEPTH";
    case ICAP_PIXELTYPE:
      return "PIXELTYPE";
    case ICAP_UNITS:
      return "UNITS";
    case ICAP_XRESOLUTION:
      return "XRESOLUTION";
    case ICAP_YRESOLUTION:
      return "YRESOLUTION";
    case CAP_INDICATORS:
      return "INDICATORS";
    case ICAP_PHYSICALWIDTH:
      return "PHYSICALWIDTH";
    case ICAP_PHYSICALHEIGHT:
      return "PHYSICALHEIGHT";
    case ICAP_IMAGEFILEFORMAT:
      return "IMAGEFILEFORMAT";
    default:
      return std::to_string(cap);
  }
}

inline std::string Four(long double v) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.4Lf", v);
  return buffer;
}

class FakeDevice : public twain::TwainDevice {
 public:
  CallLog log = std::make_shared<std::vector<std::string>>();
  twain::TTwainIdentity id;
  bool openOk = true;
  std::set<std::uint16_t> refused;  // capabilities whose sets are refused
  std::map<std::uint16_t, twain::TwainCapability> caps;
  twain::TwainStatus enableStatus;
  std::vector<twain::PageResult> pages;  // handed out in order
  bool repeatLastPage = false;           // the last page again for every later read
  bool blockUntilCancel = false;         // acquirePage waits for the layer's cancel
  // When set, acquirePage hands out its page only once this turns true (or on a cancel).
  std::shared_ptr<std::atomic<bool>> gate;
  // Set when a read that waited (blockUntilCancel) was ended by the layer's cancel.
  std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
  // When set and true, every file set-up (DAT_SETUPFILEXFER) is refused.
  std::shared_ptr<std::atomic<bool>> refuseFileSetup;
  std::atomic<bool> reading{false};

  twain::TTwainIdentity identity() const override { return id; }
  twain::TwainStatus open() override {
    log->push_back("open");
    return openOk ? twain::TwainStatus::success()
                  : twain::TwainStatus::failure(twain::TWCC_OPERATIONERROR);
  }
  void close() override { log->push_back("close"); }
  twain::TwainStatus getCapability(std::uint16_t cap, twain::TwainCapability& out) override {
    log->push_back("get:" + CapName(cap));
    const auto it = caps.find(cap);
    if (it == caps.end())
      return twain::TwainStatus::failure(twain::TWCC_CAPUNSUPPORTED);
    out = it->second;
    return twain::TwainStatus::success();
  }
  twain::TwainStatus setCapability(std::uint16_t cap, const twain::TwainItem& value) override {
    log->push_back(
        "set:" + CapName(cap) + "=" +
        (value.type == twain::TWTY_FIX32 ? Four(value.number()) : std::to_string(value.integer)));
    return refused.count(cap) ? twain::TwainStatus::failure(twain::TWCC_BADVALUE)
                              : twain::TwainStatus::success();
  }
  twain::TwainStatus setLayout(const twain::TwainFrame& f) override {
    log->push_back("layout:" + Four(twain::FromFix32(f.Left)) + "," +
                   Four(twain::FromFix32(f.Top)) + "," + Four(twain::FromFix32(f.Right)) + "," +
                   Four(twain::FromFix32(f.Bottom)));
    return twain::TwainStatus::success();
  }
  twain::TwainStatus checkFileFormat(std::uint16_t) override {
    if (refuseFileSetup && *refuseFileSetup)
      return twain::TwainStatus::failure(twain::TWCC_BADVALUE);
    return twain::TwainStatus::success();
  }
  twain::TwainStatus enable() override {
    log->push_back("enable");
    return enableStatus;
  }
  void disable() override { log->push_back("disable"); }
  twain::PageResult acquirePage(const twain::PageRequest&,
                                const std::atomic<bool>& cancel) override {
    reading = true;
    if (blockUntilCancel) {
      WaitFor(cancel, [] { return false; });
      *cancelled = cancel.load();
      return twain::PageResult::of(twain::PageResult::Kind::Cancel);
    }
    if (gate) {
      WaitFor(cancel, [this] { return gate->load(); });
      if (cancel)
        return twain::PageResult::of(twain::PageResult::Kind::Cancel);
    }
    if (m_next >= pages.size() && !(repeatLastPage && !pages.empty()))
      return twain::PageResult::of(twain::PageResult::Kind::Cancel);
    twain::PageResult page = pages[std::min(m_next++, pages.size() - 1)];
    page.morePending = !repeatLastPage && m_next < pages.size();
    return page;
  }
  void discardPending() override { m_next = pages.size(); }

 private:
  // Until the layer cancels or done() holds, 30 s at most.
  template <class Done>
  static void WaitFor(const std::atomic<bool>& cancel, Done done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!cancel && !done() && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  std::size_t m_next = 0;
};

// A driver handing out devices made by a function, once per listing.
class FakeDriver : public twain::TwainDriver {
 public:
  std::vector<std::function<std::unique_ptr<twain::TwainDevice>()>> makers;
  std::string name() const override { return "fake"; }
  std::vector<std::unique_ptr<twain::TwainDevice>> devices() override {
    std::vector<std::unique_ptr<twain::TwainDevice>> list;
    for (auto& make : makers)
      list.push_back(make());
    return list;
  }
};

}  // namespace tarvix::test
