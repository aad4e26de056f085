/*
 * Prepares a TWAIN source for one scan and works out what to offer and ask of it. Capabilities
 * become resolution texts, the source's answers and names choose the file format and layout mode,
 * and the job's area text becomes a frame. ApplyScanSetup brings these together: it reopens the
 * source, sets the capabilities, then sets the frame and enables the source. The client and server
 * share this path and differ only through the options and list form passed in.
 */
#include "common/ScanSetup.h"

#include "platform/text/Ascii.h"

#include <algorithm>
#include <cmath>

#include "common/GetField.h"
#include "common/NumberForm.h"

namespace tarvix {
namespace {

using namespace twain;

std::string CutBefore(std::string text, char c) {
  const std::size_t at = text.find(c);
  if (at != std::string::npos)
    text.resize(at);
  return text;
}

}  // namespace

std::vector<std::string> RangeResolutions(long double minimum, long double maximum,
                                          long double step) {
  std::vector<std::string> out;
  for (const int r : ResolutionTable) {
    // Written as a negated test so that a NaN bound also excludes the entry.
    if (!(minimum <= r && r <= maximum))
      continue;
    bool onStep = false;
    if (step == 0) {
      onStep = r == minimum;  // no steps: only the minimum itself
    } else {
      // The entry must lie a whole number of steps above the minimum. With minimum 100, maximum
      // 600 and step 100, 150 gives 1.5 and is dropped; 100, 200, 300 and 600 stay.
      const long double q = (r - minimum) / step;
      // An infinite quotient would equal its own rounding, hence the isfinite test.
      onStep = std::isfinite(q) && q == std::nearbyint(q);
    }
    if (onStep)
      out.push_back(std::to_string(r));
  }
  return out;
}

bool AppendResolutionTexts(const TwainCapability& capability, ResolutionListForm form,
                           char decimalSeparator, std::vector<std::string>& list) {
  const bool server = form == ResolutionListForm::Server;
  switch (capability.container) {
    case TWON_ARRAY:
    case TWON_ENUMERATION:
    case TWON_ONEVALUE:
      for (const TwainItem& item : capability.items) {
        std::string text = ItemText(item, decimalSeparator);
        if (server) {
          // Cuts at both marks, whichever the decimal separator is: "300.0" and "300,0" both
          // become "300".
          text = CutBefore(CutBefore(std::move(text), ','), '.');
        } else if (capability.container == TWON_ENUMERATION) {
          text = CutBefore(std::move(text), ',');
        }
        list.push_back(std::move(text));
      }
      return true;
    case TWON_RANGE: {
      // Minimum, maximum and step are read by position, so any other count is refused before the
      // list is touched.
      if (capability.items.size() != 3)
        return false;
      // The numbers themselves: a fraction's text ("0,32768" for 0.5) would read wrongly.
      for (std::string& text :
           RangeResolutions(capability.items[0].number(), capability.items[1].number(),
                            capability.items[2].number()))
        list.push_back(std::move(text));
      return true;
    }
    default:
      return false;
  }
}

bool FillResolutionList(TTwainSource& source, std::uint16_t capability,
                        std::vector<std::string>& list, ResolutionListForm form,
                        char decimalSeparator) {
  // A failed read leaves the list as it was.
  const std::optional<TwainCapability> cap = source.getCapability(capability);
  if (!cap)
    return false;
  return AppendResolutionTexts(*cap, form, decimalSeparator, list);
}

TTwainFormat ChooseTransferFormat(TTwainSource& source, char decimalSeparator) {
  const auto formats = source.getEnumerationTexts(ICAP_IMAGEFILEFORMAT, decimalSeparator);
  if (formats && std::find(formats->begin(), formats->end(), "4") != formats->end())
    return tfJPEG;
  return tfBMP;
}

std::string TransferExtension(TTwainFormat format) {
  return format == tfJPEG ? ".jpg" : ".bmp";
}

std::uint8_t DetectLayoutMode(std::string_view productFamily, std::string_view productName) {
  const std::string joined =
      text::UpperCaseAscii(productFamily) + text::UpperCaseAscii(productName);
  // WIA is tested first, so HP without it still gives 0.
  if (joined.find("WIA") == std::string::npos)
    return 0;
  return joined.find("HP") == std::string::npos ? 1 : 2;
}

FrameProblem LayoutFrame(std::string_view area, std::uint8_t layoutMode, long double pageWidth,
                         long double pageHeight, char decimalSeparator, ScanFrame& frame) {
  long double corner[4];
  for (std::uint16_t i = 0; i < 4; ++i) {
    // GetField counts from 1, hence i + 1. A missing corner comes back as "" and fails to parse,
    // so "1|2|3" is NotANumber and the frame stays untouched.
    const std::optional<double> v = ParseNumber(GetField(area, '|', i + 1), decimalSeparator);
    if (!v)
      return FrameProblem::NotANumber;
    corner[i] = *v;
  }
  const long double l = corner[0], t = corner[1], r = corner[2], b = corner[3];
  frame = {l, t, r, b};
  if (layoutMode == 1) {
    if (pageWidth - l == 0 || pageHeight - t == 0)
      return FrameProblem::DivideByZero;
    // With a page width of 8, l = 2 and r = 5, right becomes 3 * 8 / 6 = 4. The left edge stays 2.
    frame.right = (r - l) * pageWidth / (pageWidth - l);
    frame.bottom = (b - t) * pageHeight / (pageHeight - t);
  } else if (layoutMode == 2) {
    frame.right = r - l;
    frame.bottom = b - t;
  }
  return FrameProblem::None;
}

ScanSetupOutcome ApplyScanSetup(TTwainSource* source, const ScanJob& job,
                                const ScanSetupOptions& options) {
  if (source == nullptr)
    return ScanSetupOutcome::NoSource;
  source->close();
  source->open();

  // Only a refused file transfer leads to the native request, whose own answer is not looked at.
  // The callback may be empty, and calling an empty std::function would throw.
  if (!source->setUInt16(ICAP_XFERMECH, TWSX_FILE)) {
    source->setUInt16(ICAP_XFERMECH, TWSX_NATIVE);
    if (options.onNativeFallback)
      options.onNativeFallback();
  }

  // "FF" therefore gives grey with lowerCaseMode set and colour without it.
  const std::string mode = options.lowerCaseMode ? text::LowerCaseAscii(job.mode) : job.mode;
  const bool grey = mode == "ff";
  source->setUInt16(ICAP_BITDEPTH, grey ? 8 : 24);
  source->setUInt16(ICAP_PIXELTYPE, grey ? TWPT_GRAY : TWPT_RGB);
  source->setUInt16(ICAP_UNITS, TWUN_INCHES);
  source->setFix32(ICAP_XRESOLUTION, job.resolution);
  source->setFix32(ICAP_YRESOLUTION, job.resolution);
  source->setBool(CAP_INDICATORS, false);

  ScanFrame frame;
  // The area is read only now, so a bad one returns with the source open and the capabilities
  // above already sent.
  switch (LayoutFrame(job.area, job.layoutMode, job.pageWidth, job.pageHeight,
                      options.decimalSeparator, frame)) {
    case FrameProblem::NotANumber:
      return ScanSetupOutcome::BadArea;
    case FrameProblem::DivideByZero:
      return ScanSetupOutcome::DivideByZero;
    case FrameProblem::None:
      break;
  }
  source->setImageLayout(frame.left, frame.top, frame.right, frame.bottom);
  return source->enable() ? ScanSetupOutcome::Enabled : ScanSetupOutcome::NotEnabled;
}

namespace {

// Everything but the product name is the same for both programs.
TTwainIdentity ApplicationIdentity(const char* productName) {
  TTwainIdentity id;
  id.Version.MajorNum = 1;
  id.Version.MinorNum = 0;
  id.Version.Language = TWLG_USERLOCALE;
  id.Version.Country = 1;
  id.Version.Info = "Application name";
  id.ProtocolMajor = 1;
  id.ProtocolMinor = 9;
  id.SupportedGroups = DG_CONTROL | DG_IMAGE;
  id.Manufacturer = "Application manufacturer";
  id.ProductFamily = "App product family";
  id.ProductName = productName;
  return id;
}

}  // namespace

TTwainIdentity ClientApplicationIdentity() {
  return ApplicationIdentity("Drovanhelm");
}
TTwainIdentity ServerApplicationIdentity() {
  return ApplicationIdentity("App product name");
}

}  // namespace tarvix
