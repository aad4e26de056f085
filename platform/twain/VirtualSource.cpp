/*
 * Simulates scanners from text descriptions, so that scanning can run without hardware.
 * VirtualDriver::devices reads the description files, ParseVirtualSource checks each one line by
 * line, and MakeVirtualDevice wraps the result in a device. That device answers capability calls
 * from the description and keeps the chosen settings until acquirePage has RenderPage draw a page
 * from them. Call open before acquirePage, because open fills in the page size and picture that
 * rendering needs; enable then starts again at page 1. Faults named in the description replace the
 * normal outcome of a call or a page.
 */
#include "platform/twain/VirtualSource.h"

#include "platform/env/Environment.h"
#include "platform/jpeg/JfifDensity.h"
#include "platform/text/Ascii.h"

#include <unistd.h>
#include <QDir>
#include <QFileInfo>
#include <QtGlobal>
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/jpeg/JpegImage.h"

namespace tarvix::twain {
namespace {

// The carriage return counts as blank because ParseVirtualSource splits at line feeds only, and a
// file with CRLF line ends would otherwise keep one at the end of each value.
std::string_view Trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!text.empty() && blank(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && blank(text.back()))
    text.remove_suffix(1);
  return text;
}

std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> words;
  std::istringstream in{std::string(text)};
  for (std::string word; in >> word;)
    words.push_back(word);
  return words;
}

// The number must fill the whole text, so "8.5in" is refused. The isfinite test is needed because
// from_chars also accepts "inf" and "nan".
std::optional<double> Number(std::string_view text) {
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

// Both bounds are inclusive. A number too large for int is reported through ec, so it is refused
// and never wraps into the allowed range.
std::optional<int> Whole(std::string_view text, int minimum, int maximum) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < minimum || value > maximum)
    return std::nullopt;
  return value;
}

std::optional<bool> YesNo(std::string_view text) {
  const std::string word = text::LowerCaseAscii(text);
  if (word == "yes" || word == "true" || word == "on" || word == "1")
    return true;
  if (word == "no" || word == "false" || word == "off" || word == "0")
    return false;
  return std::nullopt;
}

// The set-up calls a description can make the source refuse (fault_refuse).
constexpr std::string_view kSetupCalls[] = {"xfermech",   "pixeltype",  "bitdepth", "units",
                                            "resolution", "indicators", "layout",   "file_setup"};

// An empty name means that no fault_refuse word covers the capability. ParseLine admits only words
// from the table above, so a parsed description never matches the empty name. The words "layout"
// and "file_setup" belong to no capability; setLayout and checkFileFormat test them directly.
std::string_view SetupCallOf(std::uint16_t capability) {
  switch (capability) {
    case ICAP_XFERMECH:
      return "xfermech";
    case ICAP_PIXELTYPE:
      return "pixeltype";
    case ICAP_BITDEPTH:
      return "bitdepth";
    case ICAP_UNITS:
      return "units";
    case ICAP_XRESOLUTION:
    case ICAP_YRESOLUTION:
      return "resolution";
    case CAP_INDICATORS:
      return "indicators";
    default:
      return {};
  }
}

// "range fix32 75 1200 1", "enumeration uint16 100 200", "onevalue fix32 300", "none".
bool ParseResolution(std::string_view value, VirtualSourceDescription& d, std::string& why) {
  const std::vector<std::string> words = Words(value);
  if (words.size() == 1 && text::LowerCaseAscii(words[0]) == "none") {
    // Only the flag changes, so the device reports the capability as unsupported and
    // DefaultResolution falls back to 100.
    d.hasResolution = false;
    return true;
  }
  if (words.size() < 3) {
    why = "resolution needs a container, an item type and values";
    return false;
  }
  const std::string container = text::LowerCaseAscii(words[0]);
  const std::string type = text::LowerCaseAscii(words[1]);
  if (type != "fix32" && type != "uint16") {
    why = "resolution item type must be fix32 or uint16";
    return false;
  }
  std::vector<TwainItem> items;
  for (std::size_t i = 2; i < words.size(); ++i) {
    if (type == "fix32") {
      const auto v = Number(words[i]);
      // The whole part of a TW_FIX32 is a signed 16-bit number. Without this check 40000 would
      // wrap to -25536 in ToFix32.
      if (!v || *v < -32768 || *v >= 32768) {
        why = "resolution value '" + words[i] + "' is no fix32 number";
        return false;
      }
      items.push_back(TwainItem::fix32(*v));
    } else {
      const auto v = Whole(words[i], 0, 65535);
      if (!v) {
        why = "resolution value '" + words[i] + "' is no uint16";
        return false;
      }
      items.push_back(TwainItem::uint16(static_cast<std::uint16_t>(*v)));
    }
  }
  // Contains and DefaultResolution index the items of a range without looking at the count, so a
  // range must not be built with fewer than three. A wrong count falls through to the error at the
  // end of this chain.
  if (container == "range" && items.size() == 3) {
    d.resolution = TwainCapability::range(items[0], items[1], items[2]);
  } else if (container == "onevalue" && items.size() == 1) {
    d.resolution = TwainCapability::oneValue(items[0]);
  } else if (container == "enumeration") {
    d.resolution = TwainCapability::list(TWON_ENUMERATION, std::move(items));
  } else if (container == "array") {
    d.resolution = TwainCapability::list(TWON_ARRAY, std::move(items));
  } else {
    why = "resolution container must be range (3 values), enumeration, array or onevalue (1 value)";
    return false;
  }
  // Set again here because an earlier "none" line may have cleared it; the last resolution line in
  // a description wins.
  d.hasResolution = true;
  return true;
}

// Applies one setting to d. The caller detects failure by a non-empty why and not by the result,
// so each failing branch has to fill it in. On failure d may already be partly changed, which does
// no harm because the caller then drops the whole description.
bool ParseLine(const std::string& key, std::string_view value, const std::string& baseDir,
               VirtualSourceDescription& d, std::string& why) {
  // The target is written only for a valid word, so a bad value leaves the default in place. The
  // helper for page numbers below works the same way.
  const auto flag = [&](bool& target) {
    const auto v = YesNo(value);
    if (!v)
      why = key + " must be yes or no";
    if (v)
      target = *v;
    return v.has_value();
  };
  const auto page = [&](int& target) {
    const auto v = Whole(value, 1, 100000);
    if (!v)
      why = key + " must be a page number from 1";
    if (v)
      target = *v;
    return v.has_value();
  };
  if (key == "manufacturer") {
    d.identity.Manufacturer = std::string(value);
  } else if (key == "family") {
    d.identity.ProductFamily = std::string(value);
  } else if (key == "name") {
    d.identity.ProductName = std::string(value);
  } else if (key == "version") {
    d.identity.Version.Info = std::string(value);
  } else if (key == "page_size") {
    const std::vector<std::string> words = Words(value);
    if (words.size() == 1 && text::LowerCaseAscii(words[0]) == "none") {
      // The width and height keep their values, because open still uses them for the page and the
      // layout. Only the capability answers for the physical size disappear.
      d.hasPageSize = false;
      return true;
    }
    // The count is tested first so that a missing second word is never indexed; any other count
    // makes both values empty and ends in the error below.
    const auto w = words.size() == 2 ? Number(words[0]) : std::nullopt;
    const auto h = words.size() == 2 ? Number(words[1]) : std::nullopt;
    if (!w || !h || *w <= 0 || *h <= 0 || *w > 1000 || *h > 1000) {
      why = "page_size must be two positive numbers of inches, or none";
      return false;
    }
    d.hasPageSize = true;
    d.pageWidth = *w;
    d.pageHeight = *h;
  } else if (key == "page_size_type") {
    const std::string type = text::LowerCaseAscii(value);
    if (type != "fix32" && type != "uint16") {
      why = "page_size_type must be fix32 or uint16";
      return false;
    }
    d.pageSizeType = type == "fix32" ? TWTY_FIX32 : TWTY_UINT16;
  } else if (key == "resolution") {
    return ParseResolution(value, d, why);
  } else if (key == "jfif") {
    return flag(d.jfif);
  } else if (key == "mechanisms") {
    // The line replaces the defaults instead of adding to them. An empty value therefore leaves no
    // mechanism, and setCapability then refuses each ICAP_XFERMECH value.
    d.fileMechanism = d.nativeMechanism = false;
    for (const std::string& word : Words(value)) {
      const std::string w = text::LowerCaseAscii(word);
      if (w == "file") {
        d.fileMechanism = true;
      } else if (w == "native") {
        d.nativeMechanism = true;
      } else {
        why = "mechanisms takes file and native";
        return false;
      }
    }
  } else if (key == "pages") {
    return page(d.pages);
  } else if (key == "image") {
    if (text::LowerCaseAscii(value) == "none" || value.empty()) {
      d.imagePath.clear();
    } else {
      const QString path = QString::fromStdString(std::string(value));
      // Relative image paths start at baseDir, which VirtualDriver sets to the folder of the
      // description, so the two files can be moved together.
      d.imagePath = QFileInfo(path).isAbsolute()
                        ? path.toStdString()
                        : QDir(QString::fromStdString(baseDir)).filePath(path).toStdString();
    }
  } else if (key == "fault_open") {
    return flag(d.faultOpen);
  } else if (key == "fault_enable") {
    return flag(d.faultEnable);
  } else if (key == "fault_transfer") {
    const std::vector<std::string> words = Words(value);
    const auto p = words.size() == 3 ? Whole(words[0], 1, 100000) : std::nullopt;
    const auto rc = words.size() == 3 ? Whole(words[1], 0, 65535) : std::nullopt;
    const auto cc = words.size() == 3 ? Whole(words[2], 0, 65535) : std::nullopt;
    if (!p || !rc || !cc) {
      why = "fault_transfer must be: page return-code condition-code";
      return false;
    }
    // For example, "2 1 20" makes page 2 end with TWRC_FAILURE and TWCC_PAPERJAM, while the other
    // pages are delivered as usual.
    d.faultTransferPage = *p;
    d.faultTransfer = {static_cast<std::uint16_t>(*rc), static_cast<std::uint16_t>(*cc)};
  } else if (key == "fault_cancel") {
    return page(d.faultCancelPage);
  } else if (key == "fault_close_request") {
    return page(d.faultCloseRequestPage);
  } else if (key == "fault_hang") {
    return page(d.faultHangPage);
  } else if (key == "page_delay" || key == "cancel_delay") {
    const auto v = Whole(value, 0, 3600000);
    if (!v)
      why = key + " must be a number of milliseconds";
    else
      (key == "page_delay" ? d.pageDelay : d.cancelDelay) = *v;
    return v.has_value();
  } else if (key == "fault_refuse") {
    // A later fault_refuse line replaces an earlier one, and an empty value refuses nothing.
    d.refused.clear();
    for (const std::string& word : Words(value)) {
      const std::string call = text::LowerCaseAscii(word);
      // Words are checked against the table because a misspelt one would otherwise be stored and
      // silently never match a call.
      if (std::find(std::begin(kSetupCalls), std::end(kSetupCalls), call) ==
          std::end(kSetupCalls)) {
        why =
            "fault_refuse takes xfermech, pixeltype, bitdepth, units, resolution, indicators, "
            "layout and file_setup";
        return false;
      }
      d.refused.push_back(call);
    }
  } else {
    why = "unknown key '" + key + "'";
    return false;
  }
  return true;
}

// A resolution as a JFIF density field.
std::uint16_t DensityOf(double dpi) {
  // The field has 16 bits and a density of 0 is kept out, so 0.3 becomes 1 and 70000 becomes
  // 65535.
  return static_cast<std::uint16_t>(std::clamp(std::lround(dpi), 1L, 65535L));
}

// Whether a value is one of the capability's: in a range, on one of its steps (a step of
// 0 admits every value between its ends).
bool Contains(const TwainCapability& cap, long double v) {
  // With minimum 50, maximum 600 and step 50, the value 300 lies exactly 5 steps up and is
  // accepted. The value 310 lies 5.2 steps up, and 0.2 of a step is 10, far above the tolerance,
  // so it is refused. Multiplying by the step turns the distance back into the units of the value.
  if (cap.container == TWON_RANGE) {
    const long double minimum = cap.items[0].number();
    const long double step = cap.items[2].number();
    if (v < minimum || v > cap.items[1].number())
      return false;
    if (step <= 0)
      return true;
    const long double steps = (v - minimum) / step;
    return std::fabs(steps - std::round(steps)) * step < 1e-4L;  // within a TW_FIX32 unit
  }
  // The other containers are plain lists of values, compared with the same tolerance because a
  // TW_FIX32 rarely holds a decimal fraction exactly. An empty list matches nothing.
  return std::any_of(cap.items.begin(), cap.items.end(),
                     [v](const TwainItem& item) { return std::fabs(item.number() - v) < 1e-4L; });
}

// Plays one scanner described by m_d, which stays unchanged after construction. The set-up calls
// store their choices in the fields, and acquirePage reads them when it renders, so a change
// affects the next page. A page counter above m_d.pages means that nothing is left to deliver.
// Only the cancel request is guarded by the mutex; the other fields have no lock, so calls that
// use them must not overlap.
class VirtualDevice : public TwainDevice {
 public:
  explicit VirtualDevice(VirtualSourceDescription d) : m_d(std::move(d)) {}

  TTwainIdentity identity() const override { return m_d.identity; }

  TwainStatus open() override {
    if (m_d.faultOpen)
      return TwainStatus::failure(TWCC_DENIED);
    // The size is taken even when the description hides it from the capabilities, since RenderPage
    // needs it to draw.
    m_page.widthInches = m_d.pageWidth;
    m_page.heightInches = m_d.pageHeight;
    m_page.picture = {};
    if (!m_d.imagePath.empty()) {
      // The picture is decoded here so that a bad image fails the opening and not a later page.
      // The exception stops here and becomes a status; a file that exists but cannot be decoded
      // also answers TWCC_FILENOTFOUND.
      try {
        m_page.picture = LoadPicture(m_d.imagePath);
      } catch (const std::exception& e) {
        qWarning("virtual source %s: page image %s: %s", m_d.path.c_str(), m_d.imagePath.c_str(),
                 e.what());
        return TwainStatus::failure(TWCC_FILENOTFOUND);
      }
    }
    // A freshly opened source starts from its defaults.
    m_pixelType = TWPT_RGB;
    m_bitDepth = 24;
    m_indicators = true;
    m_xres = m_yres = DefaultResolution();
    // The layout starts as the full page, in inches.
    m_left = m_top = 0;
    m_right = m_d.pageWidth;
    m_bottom = m_d.pageHeight;
    return TwainStatus::success();
  }

  // Moving the counter past the last page makes a later acquirePage answer Cancel until enable
  // resets it. The methods disable and discardPending use the same means.
  void close() override { m_nextPage = m_d.pages + 1; }

  // Answers from the description and the current settings. On failure out is left untouched, so
  // callers must look at the status before reading it.
  TwainStatus getCapability(std::uint16_t capability, TwainCapability& out) override {
    switch (capability) {
      case ICAP_XRESOLUTION:
      case ICAP_YRESOLUTION:
        if (!m_d.hasResolution)
          return TwainStatus::failure(TWCC_CAPUNSUPPORTED);
        out = m_d.resolution;
        return TwainStatus::success();
      case ICAP_PHYSICALWIDTH:
      case ICAP_PHYSICALHEIGHT: {
        if (!m_d.hasPageSize)
          return TwainStatus::failure(TWCC_CAPUNSUPPORTED);
        const double v = capability == ICAP_PHYSICALWIDTH ? m_d.pageWidth : m_d.pageHeight;
        // With item type uint16 the size is rounded to whole inches, halves away from zero: 8.5 is
        // reported as 9. Rendering still uses the exact size.
        out = TwainCapability::oneValue(
            m_d.pageSizeType == TWTY_FIX32
                ? TwainItem::fix32(v)
                : TwainItem::uint16(static_cast<std::uint16_t>(std::lround(v))));
        return TwainStatus::success();
      }
      case ICAP_IMAGEFILEFORMAT: {
        // Keep this list in step with checkFileFormat, which accepts BMP always and JFIF only when
        // the description allows it.
        std::vector<TwainItem> formats{TwainItem::uint16(TWFF_BMP)};
        if (m_d.jfif)
          formats.push_back(TwainItem::uint16(TWFF_JFIF));
        out = TwainCapability::list(TWON_ENUMERATION, std::move(formats));
        return TwainStatus::success();
      }
      case ICAP_XFERMECH: {
        std::vector<TwainItem> mechanisms;
        if (m_d.nativeMechanism)
          mechanisms.push_back(TwainItem::uint16(TWSX_NATIVE));
        if (m_d.fileMechanism)
          mechanisms.push_back(TwainItem::uint16(TWSX_FILE));
        out = TwainCapability::list(TWON_ENUMERATION, std::move(mechanisms));
        return TwainStatus::success();
      }
      case ICAP_PIXELTYPE:
        out = TwainCapability::list(TWON_ENUMERATION,
                                    {TwainItem::uint16(TWPT_GRAY), TwainItem::uint16(TWPT_RGB)});
        // The index refers to the order of the list just built, gray first and colour second, so
        // both must change together.
        out.currentIndex = m_pixelType == TWPT_GRAY ? 0 : 1;
        return TwainStatus::success();
      case ICAP_BITDEPTH:
        out = TwainCapability::oneValue(TwainItem::uint16(m_bitDepth));
        return TwainStatus::success();
      case ICAP_UNITS:
        out = TwainCapability::oneValue(TwainItem::uint16(TWUN_INCHES));
        return TwainStatus::success();
      case CAP_INDICATORS:
        out = TwainCapability::oneValue(TwainItem::boolean(m_indicators));
        return TwainStatus::success();
      default:
        return TwainStatus::failure(TWCC_CAPUNSUPPORTED);
    }
  }

  TwainStatus setCapability(std::uint16_t capability, const TwainItem& value) override {
    const long double v = value.number();
    // The refusal comes before any other test, so even a valid value fails and the stored setting
    // stays as it was.
    if (refuses(SetupCallOf(capability)))
      return TwainStatus::failure(TWCC_BADVALUE);
    switch (capability) {
      case ICAP_XFERMECH:
        // The mechanism is only checked and not stored, because acquirePage takes it from its
        // request.
        if ((v == TWSX_FILE && m_d.fileMechanism) || (v == TWSX_NATIVE && m_d.nativeMechanism))
          return TwainStatus::success();
        return TwainStatus::failure(TWCC_BADVALUE);
      case ICAP_PIXELTYPE:
        // Admitting just the two exact values makes the narrowing cast below lossless.
        if (v != TWPT_GRAY && v != TWPT_RGB)
          return TwainStatus::failure(TWCC_BADVALUE);
        m_pixelType = static_cast<std::uint16_t>(v);
        return TwainStatus::success();
      case ICAP_BITDEPTH:
        if (v != 8 && v != 24)
          return TwainStatus::failure(TWCC_BADVALUE);
        // The depth is kept only to be reported by getCapability. Whether a page comes out gray or
        // in colour depends on m_pixelType alone.
        m_bitDepth = static_cast<std::uint16_t>(v);
        return TwainStatus::success();
      case ICAP_UNITS:
        return v == TWUN_INCHES ? TwainStatus::success() : TwainStatus::failure(TWCC_BADVALUE);
      case ICAP_XRESOLUTION:
      case ICAP_YRESOLUTION:
        if (!m_d.hasResolution)
          return TwainStatus::failure(TWCC_CAPUNSUPPORTED);
        // The test for positive values matters for a range that starts at 0 or below: Contains
        // would accept 0, and RenderPage divides by the resolution. Both axes share one list of
        // values but are stored separately, so they may differ.
        if (v <= 0 || !Contains(m_d.resolution, v))
          return TwainStatus::failure(TWCC_BADVALUE);
        (capability == ICAP_XRESOLUTION ? m_xres : m_yres) = static_cast<double>(v);
        return TwainStatus::success();
      case CAP_INDICATORS:
        m_indicators = v != 0;
        return TwainStatus::success();
      default:
        return TwainStatus::failure(TWCC_CAPUNSUPPORTED);
    }
  }

  TwainStatus setLayout(const TwainFrame& frame) override {
    if (refuses("layout"))
      return TwainStatus::failure(TWCC_BADVALUE);
    // Frames reaching past the page are cut to it (TWRC_CHECKSTATUS), empty ones refused.
    const double left = static_cast<double>(FromFix32(frame.Left));
    const double top = static_cast<double>(FromFix32(frame.Top));
    const double right = static_cast<double>(FromFix32(frame.Right));
    const double bottom = static_cast<double>(FromFix32(frame.Bottom));
    const double l = std::max(left, 0.0), t = std::max(top, 0.0);
    const double r = std::min(right, m_d.pageWidth), b = std::min(bottom, m_d.pageHeight);
    // Tested after cutting, so a frame entirely beside the page fails too: a left edge of 9 on an
    // 8.5 inch page ends up right of the right edge. The previous layout then stays in force.
    if (!(l < r) || !(t < b))
      return TwainStatus::failure(TWCC_BADVALUE);
    m_left = l;
    m_top = t;
    m_right = r;
    m_bottom = b;
    const bool cut = l != left || t != top || r != right || b != bottom;
    return cut ? TwainStatus{TWRC_CHECKSTATUS, TWCC_SUCCESS} : TwainStatus::success();
  }

  TwainStatus checkFileFormat(std::uint16_t format) override {
    if (refuses("file_setup"))
      return TwainStatus::failure(TWCC_BADVALUE);
    if (format == TWFF_BMP || (format == TWFF_JFIF && m_d.jfif))
      return TwainStatus::success();
    return TwainStatus::failure(TWCC_BADVALUE);
  }

  TwainStatus enable() override {
    if (m_d.faultEnable)
      return TwainStatus::failure(TWCC_OPERATIONERROR);
    m_nextPage = 1;
    // A request left from an earlier run must be cleared, or the first page of this one would be
    // cancelled at once.
    std::lock_guard lock(m_cancelMutex);
    m_cancelRequested = false;
    return TwainStatus::success();
  }

  void disable() override { m_nextPage = m_d.pages + 1; }

  void requestCancel() override {
    // The flag is set under the lock so that a waiting read cannot miss it between testing the
    // flag and going to sleep. A hanging page waits without a time limit and would otherwise never
    // wake.
    std::lock_guard lock(m_cancelMutex);
    m_cancelRequested = true;
    m_cancelWake.notify_all();
  }

  // Delivers the next page or its planned fault. With three pages, the first two calls report more
  // pages pending, the third does not, and a fourth answers Cancel.
  PageResult acquirePage(const PageRequest& request, const std::atomic<bool>& cancel) override {
    // The counter moves on before the outcome is known, so a page that fails is not offered again;
    // the next call continues with the one after it.
    const int page = m_nextPage++;
    const bool more = page < m_d.pages;
    if (cancel || page > m_d.pages)
      return PageResult::of(PageResult::Kind::Cancel);
    // The order decides when several faults name the same page: a cancel wins over a close
    // request, and that over a transfer error. All three answer at once, without the page delay.
    if (page == m_d.faultCancelPage)
      return PageResult::of(PageResult::Kind::Cancel);
    if (page == m_d.faultCloseRequestPage)
      return PageResult::of(PageResult::Kind::CloseRequest);
    if (page == m_d.faultTransferPage)
      return PageResult::error(m_d.faultTransfer, more);
    if (!deliverSlowly(request, cancel, page == m_d.faultHangPage)) {
      // The lock was released when deliverSlowly returned, so requestCancel is not held up during
      // this pause.
      std::this_thread::sleep_for(std::chrono::milliseconds(m_d.cancelDelay));
      return PageResult::of(PageResult::Kind::Cancel);
    }
    PageResult result;
    result.morePending = more;
    // Covers rendering and encoding together, including the ImageError that RenderPage throws for
    // an oversized page; each such failure is reported as low memory.
    try {
      result.bitmap = RenderPage(m_page, m_left, m_top, m_right, m_bottom, m_xres, m_yres,
                                 m_pixelType == TWPT_GRAY);
      // A JFIF stream is made only for a file transfer that asks for it. Other requests, native
      // ones included, receive the bitmap.
      if (request.mechanism == TWSX_FILE && request.fileFormat == TWFF_JFIF && m_d.jfif) {
        jpeg::JpegImage encoded;
        encoded.setQuality(85);
        encoded.setGrayscale(m_pixelType == TWPT_GRAY);
        encoded.assign(result.bitmap);
        result.jfif = encoded.data();
        // The encoder is given only pixels and no resolution, so the density is written into the
        // finished stream afterwards.
        result.jfif =
            jpeg::PatchJfifDensity(std::move(result.jfif), DensityOf(m_xres), DensityOf(m_yres));
        // The pixels are dropped so that the result carries one form of the page, not both.
        result.bitmap = {};
      }
    } catch (const std::exception&) {
      return PageResult::error(TwainStatus::failure(TWCC_LOWMEMORY), more);
    }
    return result;
  }

  void discardPending() override { m_nextPage = m_d.pages + 1; }

 private:
  bool refuses(std::string_view call) const {
    return std::find(m_d.refused.begin(), m_d.refused.end(), call) != m_d.refused.end();
  }

  // Waits as long as the page takes to arrive, noting progress as its lines would come in;
  // false when the read was cancelled meanwhile. A hanging page waits only for a cancel
  // request, as a call that blocks in a driver does.
  bool deliverSlowly(const PageRequest& request, const std::atomic<bool>& cancel, bool hang) {
    using Clock = std::chrono::steady_clock;
    // The longest wait between two checks. The cancel flag passed by the caller wakes nobody, so
    // this also limits how long it can go unnoticed. With a page delay of 120 ms the waits are
    // about 50, 50 and 20 ms.
    constexpr std::chrono::milliseconds kLine{50};
    const auto end = Clock::now() + std::chrono::milliseconds(m_d.pageDelay);
    std::unique_lock lock(m_cancelMutex);
    for (;;) {
      if (hang) {
        // The caller's cancel flag is not looked at here; only requestCancel ends this wait. A
        // request made before the wait began is seen at once, because the condition is tested
        // first.
        m_cancelWake.wait(lock, [this] { return m_cancelRequested; });
        return false;
      }
      // Tested before the time, so a cancelled page is not delivered even when its delay is 0 or
      // has just run out.
      if (m_cancelRequested || cancel)
        return false;
      const auto now = Clock::now();
      if (now >= end)
        return true;
      m_cancelWake.wait_for(lock, std::min<Clock::duration>(kLine, end - now));
      // Runs while m_cancelMutex is held, so the callback must not call requestCancel, which locks
      // the same mutex.
      request.noteProgress();
    }
  }

  // Picks the resolution in force after opening. A range gives 300 if that is one of its values
  // and otherwise its minimum, so 75 to 200 starts at 75.
  double DefaultResolution() const {
    if (!m_d.hasResolution || m_d.resolution.items.empty())
      return 100;
    const TwainCapability& r = m_d.resolution;
    if (r.container == TWON_RANGE) {
      if (Contains(r, 300))
        return 300;
      return static_cast<double>(r.items[0].number());
    }
    // An index beyond the list falls back to the first item. The parser leaves the index at 0, so
    // "enumeration uint16 100 200" starts at 100.
    const std::size_t i = r.currentIndex < r.items.size() ? r.currentIndex : 0;
    return static_cast<double>(r.items[i].number());
  }

  static image::Bitmap LoadPicture(const std::string& path) {
    const std::vector<std::uint8_t> bytes = image::ReadFileBytes(path);
    // The first two bytes choose the decoder, not the file name. Everything that does not begin
    // with "BM" is tried as a JPEG.
    if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M')
      return image::DecodeBmp(bytes);
    jpeg::JpegImage picture;
    picture.loadFromData(bytes);
    return picture.decode();
  }

  VirtualSourceDescription m_d;
  PageImage m_page;
  std::uint16_t m_pixelType = TWPT_RGB;
  std::uint16_t m_bitDepth = 24;
  bool m_indicators = true;
  double m_xres = 100, m_yres = 100;
  double m_left = 0, m_top = 0, m_right = 0, m_bottom = 0;
  // Number of the page that the next acquirePage call takes, counted from 1.
  int m_nextPage = 1;
  // The cancel request may come from any thread while a read waits.
  std::mutex m_cancelMutex;
  std::condition_variable m_cancelWake;
  bool m_cancelRequested = false;
};

}  // namespace

// Stops at the first bad line and returns nothing, with its number in error. Blank lines and
// comments are skipped but counted, so the number fits what an editor shows.
std::optional<VirtualSourceDescription> ParseVirtualSource(std::string_view text,
                                                           const std::string& baseDir,
                                                           std::string& error) {
  VirtualSourceDescription d;
  d.identity.Version.Info = "1.0";
  int lineNumber = 0;
  while (!text.empty()) {
    ++lineNumber;
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // The last line may lack a line feed. Adding 1 to npos would give 0 and start the same text
    // over without end.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // A "#" begins a comment anywhere in the line, so no value can contain one.
    line = Trim(line.substr(0, line.find('#')));
    if (line.empty())
      continue;
    // Only the first "=" separates, so a value may contain more of them. The key is lowercased
    // below, while the value keeps its case for names and paths.
    const std::size_t eq = line.find('=');
    std::string why;
    if (eq == std::string_view::npos) {
      why = "expected key = value";
    } else {
      const std::string key = text::LowerCaseAscii(Trim(line.substr(0, eq)));
      ParseLine(key, Trim(line.substr(eq + 1)), baseDir, d, why);
    }
    if (!why.empty()) {
      error = "line " + std::to_string(lineNumber) + ": " + why;
      return std::nullopt;
    }
  }
  // Can be tested only after the last line, since the keys may come in any order.
  if (d.identity.ProductName.empty()) {
    error = "the source has no name";
    return std::nullopt;
  }
  return d;
}

std::unique_ptr<TwainDevice> MakeVirtualDevice(VirtualSourceDescription description) {
  return std::make_unique<VirtualDevice>(std::move(description));
}

// Reads the folders anew on each call, in the order given and by file name within each. A missing
// folder adds nothing, and a faulty description is logged and skipped so that it does not hide the
// others.
std::vector<std::unique_ptr<TwainDevice>> VirtualDriver::devices() {
  std::vector<std::unique_ptr<TwainDevice>> list;
  for (const std::string& folder : m_folders) {
    const QDir dir(QString::fromStdString(folder));
    const QStringList files = dir.entryList({"*.tvs"}, QDir::Files | QDir::Readable, QDir::Name);
    for (const QString& file : files) {
      const std::string path = dir.filePath(file).toStdString();
      std::ifstream in(path, std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      std::string error;
      auto description = ParseVirtualSource(text.str(), dir.absolutePath().toStdString(), error);
      if (!description) {
        qWarning("virtual source %s skipped: %s", path.c_str(), error.c_str());
        continue;
      }
      // The parser sees only text, so the path is added here; open names it in its warning.
      description->path = path;
      list.push_back(MakeVirtualDevice(std::move(*description)));
    }
  }
  return list;
}

std::vector<std::string> DefaultVirtualSourceFolders() {
  // A non-empty variable replaces both standard folders and does not add to them.
  if (std::string chosen = env::ReadEnvVar("TARVIX_SOURCES_DIR"); !chosen.empty())
    return {chosen};
  return {env::ProgramFolder() + "/sources", env::ConfigHome() + "/tarvix/sources"};
}

TwainDriverList DefaultDrivers() {
  return {std::make_shared<VirtualDriver>(DefaultVirtualSourceFolders())};
}

// Computes the colour of one point of the test chart from its position in inches, so the picture
// is the same at any resolution. Border, blocks and grey steps return early and stay free of the
// grid, which is drawn only over the colour field and the white ground.
void ChartColour(double x, double y, double pageWidth, double pageHeight, std::uint8_t rgb[3]) {
  const auto set = [rgb](int r, int g, int b) {
    rgb[0] = static_cast<std::uint8_t>(r);
    rgb[1] = static_cast<std::uint8_t>(g);
    rgb[2] = static_cast<std::uint8_t>(b);
  };
  // Border.
  if (x < 0.05 || y < 0.05 || x > pageWidth - 0.05 || y > pageHeight - 0.05)
    return set(0, 0, 0);
  // Six colour blocks in a row, one inch high.
  const double inner = pageWidth - 1.0;
  // The blocks leave half an inch on either side. On a page of one inch or less the inner width is
  // not positive, so this condition fails before anything is divided by it.
  if (y >= 1.0 && y < 2.0 && x >= 0.5 && x < 0.5 + inner) {
    static constexpr int kBlocks[6][3] = {{220, 30, 30},  {30, 170, 60},  {30, 60, 200},
                                          {30, 190, 210}, {200, 40, 170}, {240, 210, 30}};
    // On an 8.5 inch page the inner width is 7.5 and each block takes 1.25 inches. At x = 3.2 the
    // quotient is 2.16, which selects block 2, the blue one. The limit of 5 guards against
    // rounding at the right edge.
    const int i = std::min(5, static_cast<int>((x - 0.5) / inner * 6));
    // The last tenth of each block is left out as a gap, where the white ground and the grid show
    // through.
    if (std::fmod((x - 0.5) / inner * 6, 1.0) < 0.9)
      return set(kBlocks[i][0], kBlocks[i][1], kBlocks[i][2]);
  }
  // Eight grey steps from black to white.
  if (y >= 2.5 && y < 3.25 && x >= 0.5 && x < 0.5 + inner) {
    const int step = std::min(7, static_cast<int>((x - 0.5) / inner * 8));
    // Integer division spreads the steps over the full scale: step 0 gives 0, step 3 gives 109 and
    // step 7 gives 255.
    const int g = step * 255 / 7;
    return set(g, g, g);
  }
  // A colour field that tells left from right and top from bottom.
  if (y >= 4.0 && y < pageHeight - 1.0 && x >= 0.5 && x < 0.5 + inner) {
    // The condition above holds only on pages taller than 5 inches, so the divisor is positive and
    // both fractions stay below 1.
    const double u = (x - 0.5) / inner, v = (y - 4.0) / (pageHeight - 5.0);
    set(static_cast<int>(255 * u), static_cast<int>(255 * v), 160);
  } else {
    set(255, 255, 255);
  }
  // Grid: a line every half inch, darker every inch.
  const double fx = std::fmod(x, 0.5), fy = std::fmod(y, 0.5);
  // Lines are 0.015 inches wide. Taking the smaller value per channel lets a line darken the field
  // but never lighten it.
  if (fx < 0.015 || fy < 0.015) {
    const bool inch = std::fmod(x, 1.0) < 0.015 || std::fmod(y, 1.0) < 0.015;
    const int g = inch ? 110 : 190;
    set(std::min<int>(rgb[0], g), std::min<int>(rgb[1], g), std::min<int>(rgb[2], g));
  }
}

// Samples the page once per output pixel, at the pixel's centre, without smoothing. The frame is
// in inches, so 8.5 by 11 at 100 dpi gives 850 by 1100 pixels, and both resolutions must be above
// 0.
image::Bitmap RenderPage(const PageImage& page, double left, double top, double right,
                         double bottom, double xdpi, double ydpi, bool gray) {
  // A very narrow frame still yields one pixel, so the bitmap is never empty.
  const double w = std::max(1.0, std::round((right - left) * xdpi));
  const double h = std::max(1.0, std::round((bottom - top) * ydpi));
  const double channels = gray ? 1 : 3;
  // The size is tested in floating point before the casts to int, where a huge value could not be
  // represented. The negated form also refuses a result that is not a number.
  if (!(w * h * channels <= static_cast<double>(kMaxPageBytes)))
    throw image::ImageError("the page is too large for the memory of the scan");
  image::Bitmap out =
      image::Bitmap::create(static_cast<int>(w), static_cast<int>(h),
                            gray ? image::PixelFormat::Gray8 : image::PixelFormat::Rgb24);
  const image::Bitmap& picture = page.picture;
  const bool chart = picture.empty();

  // Page coordinates of the pixel centres, per column (x) and per row (y).
  std::vector<double> xs(static_cast<std::size_t>(out.width));
  for (int i = 0; i < out.width; ++i)
    xs[static_cast<std::size_t>(i)] = left + (i + 0.5) / xdpi;
  // The source column depends only on x, so it is worked out once and reused for each row. With a
  // picture 425 pixels wide on an 8.5 inch page at 100 dpi, output column 10 lies at 0.105 inches
  // and reads column 5. The clamp catches rounding at the edges.
  std::vector<int> columns(xs.size());
  if (!chart)
    for (std::size_t i = 0; i < xs.size(); ++i)
      columns[i] =
          std::clamp(static_cast<int>(std::floor(xs[i] / page.widthInches * picture.width)), 0,
                     picture.width - 1);

  for (int j = 0; j < out.height; ++j) {
    const double y = top + (j + 0.5) / ydpi;
    std::uint8_t* dst = out.row(j);
    const std::uint8_t* src = nullptr;
    // Width and height are scaled separately, so the picture is stretched to fill the page
    // whatever its own proportions are.
    if (!chart)
      src = picture.row(
          std::clamp(static_cast<int>(std::floor(y / page.heightInches * picture.height)), 0,
                     picture.height - 1));
    for (int i = 0; i < out.width; ++i) {
      std::uint8_t rgb[3];
      if (chart) {
        ChartColour(xs[static_cast<std::size_t>(i)], y, page.widthInches, page.heightInches, rgb);
      } else if (picture.format == image::PixelFormat::Gray8) {
        rgb[0] = rgb[1] = rgb[2] = src[columns[static_cast<std::size_t>(i)]];
      } else {
        const std::uint8_t* p = src + 3 * columns[static_cast<std::size_t>(i)];
        rgb[0] = p[0];
        rgb[1] = p[1];
        rgb[2] = p[2];
      }
      if (gray) {
        // The weights add up to 1000 and the 500 rounds to nearest, so white stays 255. The red
        // block 220, 30, 30 gives 87310 / 1000, which is 87.
        dst[i] =
            static_cast<std::uint8_t>((299 * rgb[0] + 587 * rgb[1] + 114 * rgb[2] + 500) / 1000);
      } else {
        dst[3 * i] = rgb[0];
        dst[3 * i + 1] = rgb[1];
        dst[3 * i + 2] = rgb[2];
      }
    }
  }
  return out;
}

}  // namespace tarvix::twain
