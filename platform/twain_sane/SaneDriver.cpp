#include "platform/twain_sane/SaneDriver.h"

#include <sane/sane.h>
#include <sane/saneopts.h>
#include <signal.h>

#include <QtGlobal>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

#include "platform/twain/TwainManager.h"
#include "platform/twain_sane/SanePage.h"

namespace tarvix::twain_sane {

using namespace twain;

// libsane for the whole process: sane_init when the first user appears, sane_exit when
// the last one lets go. Every driver and every device holds a reference, so no handle
// outlives the library.
class SaneSession {
 public:
  // A new reference; nullptr when sane_init fails.
  static std::shared_ptr<SaneSession> acquire() {
    std::lock_guard lock(s_mutex);
    if (s_users == 0) {
      SANE_Int version = 0;
      const SANE_Status status = sane_init(&version, nullptr);
      if (status != SANE_STATUS_GOOD) {
        qWarning("SANE could not be initialised: %s", sane_strstatus(status));
        return nullptr;
      }
      s_loaded = true;
    }
    ++s_users;
    return std::shared_ptr<SaneSession>(new SaneSession, [](SaneSession* session) {
      delete session;
      release();
    });
  }

  static bool loaded() { return s_loaded; }

 private:
  SaneSession() = default;

  static void release() {
    std::lock_guard lock(s_mutex);
    if (--s_users == 0) {
      sane_exit();
      s_loaded = false;
    }
  }

  static inline std::mutex s_mutex;
  static inline int s_users = 0;  // under s_mutex
  static inline std::atomic<bool> s_loaded{false};
};

namespace {

constexpr double kMmPerInch = 25.4;
constexpr std::size_t kReadChunk = 64 * 1024;
// Keeps clean conversions such as 25.4 mm from being pushed one step out by rounding noise.
constexpr double kEpsilon = 1e-9;

bool SaneSwitchedOff() {
  const char* value = std::getenv("TARVIX_SANE");
  if (!value)
    return false;
  const std::string v(value);
  return v == "off" || v == "0" || v == "no";
}

// The program's handlers of the standard signals, kept across a page read. A back end's
// reader may set the handlers of its own process (the test back end makes SIGTERM's and
// SIGPIPE's the default ones); where it reads in a thread of ours, that process is the
// program, which would then end at once on SIGTERM instead of closing its window. A signal
// the program handled or ignored gets its handler back when the read is over; one it left
// to the default is left to libsane (which ignores SIGPIPE while its readers write).
class KeptSignalHandlers {
 public:
  KeptSignalHandlers() {
    for (int signal = 1; signal < kStandardSignals; ++signal)
      sigaction(signal, nullptr, &m_kept[signal]);
  }
  ~KeptSignalHandlers() {
    for (int signal = 1; signal < kStandardSignals; ++signal) {
      const struct sigaction& kept = m_kept[signal];
      if (signal == SIGKILL || signal == SIGSTOP || kept.sa_handler == SIG_DFL)
        continue;
      struct sigaction now = {};
      if (sigaction(signal, nullptr, &now) == 0 && now.sa_handler != kept.sa_handler)
        sigaction(signal, &kept, nullptr);
    }
  }
  KeptSignalHandlers(const KeptSignalHandlers&) = delete;
  KeptSignalHandlers& operator=(const KeptSignalHandlers&) = delete;

 private:
  static constexpr int kStandardSignals = 32;
  struct sigaction m_kept[kStandardSignals] = {};
};

// An open device handle; closing it is its owner's job.
class SaneHandle {
 public:
  SaneHandle() = default;
  explicit SaneHandle(SANE_Handle handle) : m_handle(handle) {}
  ~SaneHandle() { reset(); }
  SaneHandle(const SaneHandle&) = delete;
  SaneHandle& operator=(const SaneHandle&) = delete;

  void reset() {
    if (m_handle)
      sane_close(m_handle);
    m_handle = nullptr;
  }
  SANE_Handle get() const { return m_handle; }
  explicit operator bool() const { return m_handle != nullptr; }

 private:
  SANE_Handle m_handle = nullptr;
};

// One option of an open handle, looked up by name each time it is used: the descriptors
// may change whenever a setting reloads the options.
struct Option {
  SANE_Int index = -1;
  const SANE_Option_Descriptor* d = nullptr;
  explicit operator bool() const { return d != nullptr; }
  bool fixed() const { return d->type == SANE_TYPE_FIXED; }
  bool numeric() const { return d->type == SANE_TYPE_INT || d->type == SANE_TYPE_FIXED; }
};

Option FindOption(SANE_Handle h, const char* name) {
  const SANE_Option_Descriptor* first = sane_get_option_descriptor(h, 0);
  SANE_Int count = 0;
  if (!first ||
      sane_control_option(h, 0, SANE_ACTION_GET_VALUE, &count, nullptr) != SANE_STATUS_GOOD)
    return {};
  for (SANE_Int i = 1; i < count; ++i) {
    const SANE_Option_Descriptor* d = sane_get_option_descriptor(h, i);
    if (d && d->name && std::strcmp(d->name, name) == 0 && SANE_OPTION_IS_ACTIVE(d->cap))
      return {i, d};
  }
  return {};
}

double WordValue(const Option& o, SANE_Word w) {
  return o.fixed() ? SANE_UNFIX(w) : static_cast<double>(w);
}

// The value of a numeric option (the first element of a vector option).
std::optional<double> GetNumber(SANE_Handle h, const Option& o) {
  if (!o || !o.numeric() || o.d->size < static_cast<SANE_Int>(sizeof(SANE_Word)))
    return std::nullopt;
  std::vector<SANE_Word> value(static_cast<std::size_t>(o.d->size) / sizeof(SANE_Word) + 1);
  if (sane_control_option(h, o.index, SANE_ACTION_GET_VALUE, value.data(), nullptr) !=
      SANE_STATUS_GOOD)
    return std::nullopt;
  return WordValue(o, value[0]);
}

std::optional<std::string> GetString(SANE_Handle h, const Option& o) {
  if (!o || o.d->type != SANE_TYPE_STRING || o.d->size <= 0)
    return std::nullopt;
  std::vector<char> value(static_cast<std::size_t>(o.d->size) + 1, '\0');
  if (sane_control_option(h, o.index, SANE_ACTION_GET_VALUE, value.data(), nullptr) !=
      SANE_STATUS_GOOD)
    return std::nullopt;
  return std::string(value.data());
}

std::vector<std::string> StringList(const Option& o) {
  std::vector<std::string> out;
  if (o && o.d->constraint_type == SANE_CONSTRAINT_STRING_LIST)
    for (const SANE_String_Const* s = o.d->constraint.string_list; s && *s; ++s)
      out.emplace_back(*s);
  return out;
}

// The word list of a numeric option (without its leading count).
std::vector<double> WordList(const Option& o) {
  std::vector<double> out;
  if (o && o.d->constraint_type == SANE_CONSTRAINT_WORD_LIST && o.d->constraint.word_list) {
    const SANE_Word* list = o.d->constraint.word_list;
    for (SANE_Word i = 1; i <= list[0]; ++i)
      out.push_back(WordValue(o, list[i]));
  }
  return out;
}

// Sets a scalar numeric option (every element of a vector option). info gets SANE's flags.
SANE_Status SetNumber(SANE_Handle h, const Option& o, double v, SANE_Int& info) {
  info = 0;
  if (!o || !o.numeric() || !SANE_OPTION_IS_SETTABLE(o.d->cap))
    return SANE_STATUS_UNSUPPORTED;
  const SANE_Word w = o.fixed() ? static_cast<SANE_Word>(std::llround(v * 65536.0))
                                : static_cast<SANE_Word>(std::llround(v));
  std::vector<SANE_Word> value(
      std::max<std::size_t>(1, static_cast<std::size_t>(o.d->size) / sizeof(SANE_Word)), w);
  return sane_control_option(h, o.index, SANE_ACTION_SET_VALUE, value.data(), &info);
}

SANE_Status SetString(SANE_Handle h, const Option& o, const std::string& v) {
  if (!o || o.d->type != SANE_TYPE_STRING || !SANE_OPTION_IS_SETTABLE(o.d->cap))
    return SANE_STATUS_UNSUPPORTED;
  std::vector<char> value(std::max<std::size_t>(static_cast<std::size_t>(o.d->size), v.size() + 1),
                          '\0');
  std::memcpy(value.data(), v.data(), v.size());
  return sane_control_option(h, o.index, SANE_ACTION_SET_VALUE, value.data(), nullptr);
}

// The allowed value nearest to v; which way a value between two steps goes is `round`'s.
template <typename Round>
double Allowed(const Option& o, double v, Round round) {
  if (o.d->constraint_type == SANE_CONSTRAINT_RANGE && o.d->constraint.range) {
    const double lo = WordValue(o, o.d->constraint.range->min);
    const double hi = WordValue(o, o.d->constraint.range->max);
    const double quant = WordValue(o, o.d->constraint.range->quant);
    v = std::clamp(v, lo, hi);
    if (quant > 0) {
      v = lo + round((v - lo) / quant) * quant;
      if (v > hi + kEpsilon)
        v -= quant;
    }
  } else if (o.d->constraint_type == SANE_CONSTRAINT_WORD_LIST) {
    const std::vector<double> words = WordList(o);
    if (!words.empty())
      v = *std::min_element(words.begin(), words.end(), [v](double a, double b) {
        return std::fabs(a - v) < std::fabs(b - v);
      });
  }
  if (!o.fixed())
    v = std::round(v);
  return v;
}

double Nearest(const Option& o, double v) {
  return Allowed(o, v, [](double q) { return std::round(q); });
}

// The largest value an option allows (a range's maximum, a list's largest word).
std::optional<double> Maximum(const Option& o) {
  if (!o || !o.numeric())
    return std::nullopt;
  if (o.d->constraint_type == SANE_CONSTRAINT_RANGE && o.d->constraint.range)
    return WordValue(o, o.d->constraint.range->max);
  const std::vector<double> words = WordList(o);
  if (!words.empty())
    return *std::max_element(words.begin(), words.end());
  return std::nullopt;
}

TwainItem ResolutionItem(const Option& o, double v) {
  if (o.fixed())
    return TwainItem::fix32(static_cast<long double>(v));
  return TwainItem{TWTY_INT32, std::llround(v), {}};
}

// A frame corner in inches. TW_FIX32 keeps 1/65536 inch, so 0.2 arrives as 0.199997 and
// a back end that truncates its pixel count would scan one line too few; the decimal
// inches applications ask for come back by rounding to 1/10000 inch.
double FrameInches(TW_FIX32 fix) {
  return std::round(static_cast<double>(FromFix32(fix)) * 10000.0) / 10000.0;
}

TwainStatus Failure(SANE_Status status) {
  return TwainStatus::failure(ConditionCode(status));
}

const TwainStatus kCheckStatus{TWRC_CHECKSTATUS, TWCC_SUCCESS};

// A device of the list; the TWAIN layer owns it through its source.
class SaneDevice final : public TwainDevice {
 public:
  SaneDevice(std::shared_ptr<SaneSession> session, std::string name, TTwainIdentity identity)
      : m_session(std::move(session)), m_name(std::move(name)), m_identity(std::move(identity)) {}

  ~SaneDevice() override { close(); }

  TTwainIdentity identity() const override { return m_identity; }

  TwainStatus open() override {
    if (m_handle)
      return TwainStatus::success();
    SANE_Handle h = nullptr;
    const SANE_Status status = sane_open(m_name.c_str(), &h);
    if (status != SANE_STATUS_GOOD || !h)
      return Failure(status == SANE_STATUS_GOOD ? SANE_STATUS_INVAL : status);
    m_handle = std::make_unique<SaneHandle>(h);
    // What the layer negotiates starts afresh with every open.
    m_bitDepth = 0;
    m_indicators = true;
    m_frame.reset();
    return TwainStatus::success();
  }

  void close() override {
    if (!m_handle)
      return;
    endScan();
    m_handle.reset();
  }

  TwainStatus getCapability(std::uint16_t capability, TwainCapability& out) override {
    if (!m_handle)
      return TwainStatus::failure(TWCC_SEQERROR);
    SANE_Handle h = m_handle->get();
    switch (capability) {
      case ICAP_XRESOLUTION:
      case ICAP_YRESOLUTION: {
        const Option o = resolutionOption(capability);
        const std::optional<double> current = GetNumber(h, o);
        if (!current)
          return TwainStatus::failure(TWCC_CAPUNSUPPORTED);
        out = ResolutionCapability(o, *current);
        return TwainStatus::success();
      }
      case ICAP_PHYSICALWIDTH:
      case ICAP_PHYSICALHEIGHT: {
        const bool x = capability == ICAP_PHYSICALWIDTH;
        const Option o = FindOption(h, x ? SANE_NAME_SCAN_BR_X : SANE_NAME_SCAN_BR_Y);
        const std::optional<double> maximum = Maximum(o);
        const std::optional<double> perInch = unitsPerInch(o, x);
        if (!maximum || !perInch)
          return TwainStatus::failure(TWCC_CAPUNSUPPORTED);
        out = TwainCapability::oneValue(TwainItem::fix32(*maximum / *perInch));
        return TwainStatus::success();
      }
      case ICAP_PIXELTYPE: {
        const Option mode = FindOption(h, SANE_NAME_SCAN_MODE);
        std::vector<TwainItem> types;
        for (const std::string& m : StringList(mode)) {
          const int type = ModePixelType(m);
          const bool seen = std::any_of(types.begin(), types.end(),
                                        [type](const TwainItem& i) { return i.integer == type; });
          if (type >= 0 && !seen)
            types.push_back(TwainItem::uint16(static_cast<std::uint16_t>(type)));
        }
        if (types.empty())
          return TwainStatus::failure(TWCC_CAPUNSUPPORTED);
        out = TwainCapability::list(TWON_ENUMERATION, types);
        const int current = currentPixelType();
        for (std::size_t i = 0; i < types.size(); ++i)
          if (types[i].integer == current)
            out.currentIndex = static_cast<std::uint32_t>(i);
        return TwainStatus::success();
      }
      case ICAP_BITDEPTH: {
        const int type = currentPixelType();
        const std::uint16_t depth = type == TWPT_BW ? 1 : type == TWPT_GRAY ? 8 : 24;
        out = TwainCapability::oneValue(TwainItem::uint16(depth));
        return TwainStatus::success();
      }
      case ICAP_UNITS:
        out = TwainCapability::oneValue(TwainItem::uint16(TWUN_INCHES));
        return TwainStatus::success();
      case CAP_INDICATORS:
        out = TwainCapability::oneValue(TwainItem::boolean(m_indicators));
        return TwainStatus::success();
      case ICAP_XFERMECH:
        out = TwainCapability::list(TWON_ENUMERATION,
                                    {TwainItem::uint16(TWSX_NATIVE), TwainItem::uint16(TWSX_FILE)});
        return TwainStatus::success();
      case ICAP_IMAGEFILEFORMAT:
        out = TwainCapability::list(TWON_ENUMERATION, {TwainItem::uint16(TWFF_BMP)});
        return TwainStatus::success();
      case CAP_FEEDERENABLED: {
        const std::optional<std::string> source =
            GetString(h, FindOption(h, SANE_NAME_SCAN_SOURCE));
        if (!source)
          return TwainStatus::failure(TWCC_CAPUNSUPPORTED);
        out = TwainCapability::oneValue(TwainItem::boolean(IsFeederSource(*source)));
        return TwainStatus::success();
      }
      default:
        return TwainStatus::failure(TWCC_CAPUNSUPPORTED);
    }
  }

  TwainStatus setCapability(std::uint16_t capability, const TwainItem& value) override {
    if (!m_handle)
      return TwainStatus::failure(TWCC_SEQERROR);
    const long double v = value.number();
    switch (capability) {
      case ICAP_XRESOLUTION:
      case ICAP_YRESOLUTION:
        return setResolution(capability, static_cast<double>(v));
      case ICAP_PIXELTYPE:
        return setPixelType(v);
      case ICAP_BITDEPTH:
        if (v != 1 && v != 8 && v != 24)
          return TwainStatus::failure(TWCC_BADVALUE);
        m_bitDepth = static_cast<int>(v);  // applied to the depth option when enabled
        return TwainStatus::success();
      case ICAP_UNITS:
        return v == TWUN_INCHES ? TwainStatus::success() : TwainStatus::failure(TWCC_BADVALUE);
      case CAP_INDICATORS:
        m_indicators = v != 0;  // libsane shows no progress of its own
        return TwainStatus::success();
      case ICAP_XFERMECH:
        return v == TWSX_NATIVE || v == TWSX_FILE ? TwainStatus::success()
                                                  : TwainStatus::failure(TWCC_BADVALUE);
      case ICAP_IMAGEFILEFORMAT:
        return checkFileFormat(static_cast<std::uint16_t>(v));
      case CAP_FEEDERENABLED:
        return setFeeder(v != 0);
      default:
        return TwainStatus::failure(TWCC_CAPUNSUPPORTED);
    }
  }

  TwainStatus setLayout(const TwainFrame& frame) override {
    if (!m_handle)
      return TwainStatus::failure(TWCC_SEQERROR);
    const InchFrame f{FrameInches(frame.Left), FrameInches(frame.Top), FrameInches(frame.Right),
                      FrameInches(frame.Bottom)};
    const TwainStatus status = applyFrame(f);
    if (status.rc == TWRC_SUCCESS || status.rc == TWRC_CHECKSTATUS)
      m_frame = f;
    return status;
  }

  TwainStatus checkFileFormat(std::uint16_t format) override {
    // SANE delivers raw samples: the layer writes them as BMP; there is no JFIF of its own.
    return format == TWFF_BMP ? TwainStatus::success() : TwainStatus::failure(TWCC_BADVALUE);
  }

  TwainStatus enable() override {
    if (!m_handle)
      return TwainStatus::failure(TWCC_SEQERROR);
    applyDepth();
    // A frame in pixels depends on the resolution, which may have changed after it.
    if (m_frame && framePixels())
      applyFrame(*m_frame);
    endScan();
    m_pagesDelivered = 0;
    std::lock_guard lock(m_callMutex);
    m_cancelRequested = false;
    return TwainStatus::success();
  }

  void disable() override { endScan(); }

  // Ends a feeder's batch without pulling in another sheet.
  void discardPending() override { endScan(); }

  void requestCancel() override {
    // SANE lets sane_cancel come from another thread to end a sane_start or sane_read
    // that blocks; under the lock the handle cannot go away meanwhile.
    std::lock_guard lock(m_callMutex);
    m_cancelRequested = true;
    if (m_inCall)
      sane_cancel(m_handle->get());
  }

  PageResult acquirePage(const PageRequest& request, const std::atomic<bool>& cancel) override {
    if (!m_handle || cancel) {
      endScan();
      return PageResult::of(PageResult::Kind::Cancel);
    }
    // Until the page is read or the scan ended: by then the back end's reader has started.
    const KeptSignalHandlers keptSignalHandlers;
    SANE_Handle h = m_handle->get();
    // A feeder's next sheet is pulled in only now, when its transfer is asked for.
    std::optional<SANE_Status> status = blockingCall(cancel, [h] { return sane_start(h); });
    m_scanning = true;
    if (!status)
      return cancelled();
    if (m_pagesDelivered > 0 &&
        (*status == SANE_STATUS_NO_DOCS || *status == SANE_STATUS_CANCELLED)) {
      endScan();  // the feeder is empty: the batch ends after its last page
      return PageResult::of(PageResult::Kind::End);
    }

    std::vector<SaneFrame> frames;
    for (;;) {
      if (*status != SANE_STATUS_GOOD)
        return failed(*status);
      request.noteProgress();
      SaneFrame frame;
      if (const SANE_Status s = sane_get_parameters(h, &frame.params); s != SANE_STATUS_GOOD)
        return failed(s);
      const SANE_Parameters& p = frame.params;
      if (p.lines > 0 && p.bytes_per_line > 0 &&
          static_cast<std::size_t>(p.lines) >
              kMaxPageBytes / static_cast<std::size_t>(p.bytes_per_line))
        return failed(SANE_STATUS_NO_MEM);
      if (p.lines > 0 && p.bytes_per_line > 0)
        frame.bytes.reserve(static_cast<std::size_t>(p.lines) *
                            static_cast<std::size_t>(p.bytes_per_line));
      std::vector<SANE_Byte> chunk(kReadChunk);
      for (;;) {
        SANE_Int length = 0;
        status = blockingCall(cancel, [&] {
          return sane_read(h, chunk.data(), static_cast<SANE_Int>(chunk.size()), &length);
        });
        if (!status)
          return cancelled();
        if (*status == SANE_STATUS_EOF)
          break;
        if (*status != SANE_STATUS_GOOD)
          return failed(*status);
        if (length > 0) {
          if (frame.bytes.size() + static_cast<std::size_t>(length) > kMaxPageBytes)
            return failed(SANE_STATUS_NO_MEM);
          frame.bytes.insert(frame.bytes.end(), chunk.begin(), chunk.begin() + length);
          request.noteProgress();
        }
      }
      const bool last = p.last_frame != SANE_FALSE;
      frames.push_back(std::move(frame));
      if (last)
        break;
      if (frames.size() >= 3)  // no scan has more frames than three-pass colour
        return failed(SANE_STATUS_INVAL);
      status = blockingCall(cancel, [h] { return sane_start(h); });  // the next frame
      if (!status)
        return cancelled();
    }

    PageResult result;
    try {
      result.bitmap = AssemblePage(frames);
    } catch (const std::exception&) {
      endScan();
      return PageResult::error(TwainStatus::failure(TWCC_BUMMER), false);
    }
    ++m_pagesDelivered;
    // With a feeder another sheet may wait; whether one does shows when it is asked for.
    result.morePending = feederSelected();
    if (!result.morePending)
      endScan();
    return result;
  }

 private:
  struct InchFrame {
    double left, top, right, bottom;
  };

  static TwainCapability ResolutionCapability(const Option& o, double current) {
    if (o.d->constraint_type == SANE_CONSTRAINT_RANGE && o.d->constraint.range) {
      const SANE_Range& r = *o.d->constraint.range;
      const double quant = WordValue(o, r.quant);
      // A quant of 0 admits any value: a step of 1 lists every whole resolution.
      return TwainCapability::range(ResolutionItem(o, WordValue(o, r.min)),
                                    ResolutionItem(o, WordValue(o, r.max)),
                                    ResolutionItem(o, quant > 0 ? quant : 1));
    }
    const std::vector<double> words = WordList(o);
    if (!words.empty()) {
      std::vector<TwainItem> items;
      std::uint32_t index = 0;
      for (std::size_t i = 0; i < words.size(); ++i) {
        items.push_back(ResolutionItem(o, words[i]));
        if (std::fabs(words[i] - current) < std::fabs(words[index] - current))
          index = static_cast<std::uint32_t>(i);
      }
      TwainCapability cap = TwainCapability::list(TWON_ENUMERATION, std::move(items));
      cap.currentIndex = cap.defaultIndex = index;
      return cap;
    }
    return TwainCapability::oneValue(ResolutionItem(o, current));
  }

  // "resolution", else "x-resolution"; Y takes "y-resolution" where the device has one.
  Option resolutionOption(std::uint16_t capability) const {
    SANE_Handle h = m_handle->get();
    if (capability == ICAP_YRESOLUTION)
      if (const Option y = FindOption(h, SANE_NAME_SCAN_Y_RESOLUTION))
        return y;
    if (const Option r = FindOption(h, SANE_NAME_SCAN_RESOLUTION))
      return r;
    return FindOption(h, SANE_NAME_SCAN_X_RESOLUTION);
  }

  TwainStatus setResolution(std::uint16_t capability, double v) {
    const Option o = resolutionOption(capability);
    if (!o || !o.numeric())
      return TwainStatus::failure(TWCC_CAPUNSUPPORTED);
    if (!(v > 0))
      return TwainStatus::failure(TWCC_BADVALUE);
    const double allowed = Nearest(o, v);
    SANE_Int info = 0;
    const SANE_Status status = SetNumber(m_handle->get(), o, allowed, info);
    if (status != SANE_STATUS_GOOD)
      return TwainStatus::failure(TWCC_BADVALUE);
    return allowed != v || (info & SANE_INFO_INEXACT) ? kCheckStatus : TwainStatus::success();
  }

  int currentPixelType() const {
    SANE_Handle h = m_handle->get();
    const std::optional<std::string> mode = GetString(h, FindOption(h, SANE_NAME_SCAN_MODE));
    return mode ? ModePixelType(*mode) : -1;
  }

  TwainStatus setPixelType(long double v) {
    if (v != TWPT_BW && v != TWPT_GRAY && v != TWPT_RGB)
      return TwainStatus::failure(TWCC_BADVALUE);
    const int type = static_cast<int>(v);
    if (currentPixelType() == type)
      return TwainStatus::success();
    SANE_Handle h = m_handle->get();
    const Option mode = FindOption(h, SANE_NAME_SCAN_MODE);
    for (const std::string& m : StringList(mode))
      if (ModePixelType(m) == type)
        return SetString(h, mode, m) == SANE_STATUS_GOOD ? TwainStatus::success()
                                                         : TwainStatus::failure(TWCC_BADVALUE);
    return TwainStatus::failure(TWCC_BADVALUE);
  }

  TwainStatus setFeeder(bool on) {
    SANE_Handle h = m_handle->get();
    const Option source = FindOption(h, SANE_NAME_SCAN_SOURCE);
    const std::optional<std::string> current = GetString(h, source);
    if (!current)
      return on ? TwainStatus::failure(TWCC_CAPUNSUPPORTED) : TwainStatus::success();
    if (IsFeederSource(*current) == on)
      return TwainStatus::success();
    for (const std::string& s : StringList(source))
      if (IsFeederSource(s) == on)
        return SetString(h, source, s) == SANE_STATUS_GOOD ? TwainStatus::success()
                                                           : TwainStatus::failure(TWCC_BADVALUE);
    return TwainStatus::failure(TWCC_BADVALUE);
  }

  // The sample depth the requested bit depth asks for, where the device lets it be chosen.
  void applyDepth() {
    if (m_bitDepth == 0)
      return;
    SANE_Handle h = m_handle->get();
    const Option depth = FindOption(h, SANE_NAME_BIT_DEPTH);
    if (!depth || !depth.numeric())
      return;
    const double wanted = m_bitDepth == 1 ? 1 : 8;
    if (Nearest(depth, wanted) != wanted)
      return;
    SANE_Int info = 0;
    SetNumber(h, depth, wanted, info);  // a refusal leaves the depth the device has
  }

  // How many units of a geometry option make one inch: 25.4 for millimetres, the current
  // resolution for pixels.
  std::optional<double> unitsPerInch(const Option& o, bool x) const {
    if (!o)
      return std::nullopt;
    if (o.d->unit == SANE_UNIT_MM)
      return kMmPerInch;
    if (o.d->unit == SANE_UNIT_PIXEL) {
      const std::optional<double> dpi =
          GetNumber(m_handle->get(), resolutionOption(x ? ICAP_XRESOLUTION : ICAP_YRESOLUTION));
      if (dpi && *dpi > 0)
        return *dpi;
    }
    return std::nullopt;
  }

  bool framePixels() const {
    const Option o = FindOption(m_handle->get(), SANE_NAME_SCAN_TL_X);
    return o && o.d->unit == SANE_UNIT_PIXEL;
  }

  // Sets tl-x, tl-y, br-x and br-y from a frame in inches. Each corner is clamped to its
  // option's range and moved outwards to the option's steps, so the scan covers the whole
  // frame asked for. Refused when the frame is empty after clamping.
  TwainStatus applyFrame(const InchFrame& f) {
    SANE_Handle h = m_handle->get();
    struct Corner {
      const char* name;
      bool x;
      bool low;
      double inches;
    };
    const Corner corners[4] = {{SANE_NAME_SCAN_TL_X, true, true, f.left},
                               {SANE_NAME_SCAN_TL_Y, false, true, f.top},
                               {SANE_NAME_SCAN_BR_X, true, false, f.right},
                               {SANE_NAME_SCAN_BR_Y, false, false, f.bottom}};
    Option options[4];
    double values[4];
    bool changed = false;
    for (int i = 0; i < 4; ++i) {
      options[i] = FindOption(h, corners[i].name);
      const std::optional<double> perInch = unitsPerInch(options[i], corners[i].x);
      if (!options[i] || !options[i].numeric() || !perInch)
        return TwainStatus::failure(TWCC_CAPUNSUPPORTED);
      const double wanted = corners[i].inches * *perInch;
      double v =
          corners[i].low
              ? Allowed(options[i], wanted, [](double q) { return std::floor(q + kEpsilon); })
              : Allowed(options[i], wanted, [](double q) { return std::ceil(q - kEpsilon); });
      if (options[i].fixed()) {
        // The same outward rounding onto SANE_Fixed's 1/65536 steps.
        const double steps = v * 65536.0;
        v = (corners[i].low ? std::floor(steps + kEpsilon) : std::ceil(steps - kEpsilon)) / 65536.0;
      }
      values[i] = v;
      // A move within SANE_Fixed's own step is no change.
      const double tolerance = options[i].fixed() ? 1.0 / 65536 + kEpsilon : 1e-6;
      if (std::fabs(v - wanted) > tolerance)
        changed = true;
    }
    if (!(values[0] < values[2]) || !(values[1] < values[3]))
      return TwainStatus::failure(TWCC_BADVALUE);
    for (int i = 0; i < 4; ++i) {
      SANE_Int info = 0;
      const SANE_Status status = SetNumber(h, options[i], values[i], info);
      if (status != SANE_STATUS_GOOD)
        return TwainStatus::failure(TWCC_BADVALUE);
      if (info & SANE_INFO_INEXACT)
        changed = true;
      if (info & SANE_INFO_RELOAD_OPTIONS)
        for (int j = i + 1; j < 4; ++j)
          options[j] = FindOption(h, corners[j].name);
    }
    return changed ? kCheckStatus : TwainStatus::success();
  }

  bool feederSelected() const {
    SANE_Handle h = m_handle->get();
    const std::optional<std::string> current = GetString(h, FindOption(h, SANE_NAME_SCAN_SOURCE));
    return current && IsFeederSource(*current);
  }

  // Runs a libsane call of a page read that may block (sane_start, sane_read) so that a
  // cancel request from another thread can end it. nullopt when the read is to stop: asked
  // before the call, or the call was interrupted (its answer then means nothing; the test
  // back end, for one, answers EOF).
  template <typename Call>
  std::optional<SANE_Status> blockingCall(const std::atomic<bool>& cancel, Call call) {
    {
      std::lock_guard lock(m_callMutex);
      if (cancel || m_cancelRequested)
        return std::nullopt;
      m_inCall = true;
    }
    const SANE_Status status = call();
    std::lock_guard lock(m_callMutex);
    m_inCall = false;
    if (m_cancelRequested)
      return std::nullopt;
    return status;
  }

  PageResult cancelled() {
    endScan();
    return PageResult::of(PageResult::Kind::Cancel);
  }

  PageResult failed(SANE_Status status) {
    endScan();
    if (status == SANE_STATUS_CANCELLED)
      return PageResult::of(PageResult::Kind::Cancel);
    return PageResult::error(TwainStatus::failure(ConditionCode(status)), false);
  }

  // sane_cancel ends a scan in any state; SANE asks for it after the last frame too.
  void endScan() {
    if (m_handle && m_scanning)
      sane_cancel(m_handle->get());
    m_scanning = false;
  }

  std::shared_ptr<SaneSession> m_session;  // first member: released last
  std::string m_name;
  TTwainIdentity m_identity;
  std::unique_ptr<SaneHandle> m_handle;
  int m_bitDepth = 0;  // 0: not negotiated
  bool m_indicators = true;
  std::optional<InchFrame> m_frame;
  // Scan state, used by the page read on the worker and by the main thread between reads.
  bool m_scanning = false;
  int m_pagesDelivered = 0;  // in this acquisition
  // What a cancel request from another thread needs; m_handle is not replaced while a read
  // runs.
  std::mutex m_callMutex;
  bool m_inCall = false;           // a blocking call of a page read runs
  bool m_cancelRequested = false;  // until the next enable
};

}  // namespace

SaneDriver::SaneDriver() = default;
SaneDriver::~SaneDriver() = default;

std::vector<std::unique_ptr<TwainDevice>> SaneDriver::devices() {
  std::vector<std::unique_ptr<TwainDevice>> out;
  if (SaneSwitchedOff())
    return out;
  if (!m_session)
    m_session = SaneSession::acquire();
  if (!m_session)
    return out;
  const SANE_Device** list = nullptr;
  if (sane_get_devices(&list, SANE_FALSE) != SANE_STATUS_GOOD || !list)
    return out;
  // The list lives only until the next call: copy what the devices keep.
  for (const SANE_Device** d = list; *d; ++d) {
    const SANE_Device& device = **d;
    if (!device.name)
      continue;
    const auto text = [](SANE_String_Const s) { return std::string(s ? s : ""); };
    out.push_back(std::make_unique<SaneDevice>(
        m_session, device.name,
        DeviceIdentity(device.name, text(device.vendor), text(device.model), text(device.type))));
  }
  return out;
}

void AddSaneDriver(TTwainManager& manager) {
  manager.addDriver(std::make_shared<SaneDriver>());
}

bool SaneLoaded() {
  return SaneSession::loaded();
}

}  // namespace tarvix::twain_sane
