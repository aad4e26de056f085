#pragma once

// The TWAIN rules both programs share: the resolution list, the layout mode, the scan
// set-up of one job and the two programs' application identities. Main thread (they
// drive a TTwainSource).

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/twain/TwainSource.h"
#include "platform/twain/TwainTypes.h"

namespace tarvix {

// The resolutions offered for a source that reports a range, in this order.
inline constexpr std::array<int, 10> ResolutionTable{75,  100,  150,  200,  300,
                                                     600, 1200, 2400, 4800, 9600};

// Client: array and one-value texts whole, enumeration texts cut before the first ",".
// Server: every text cut before its first ",", then before its first ".".
enum class ResolutionListForm { Client, Server };

// The members of ResolutionTable with minimum <= r <= maximum and (r - minimum) / step
// an exact whole number. A step of 0 admits only r == minimum.
std::vector<std::string> RangeResolutions(long double minimum, long double maximum,
                                          long double step);

// Appends the values of a capability by the rule of the form: array, enumeration and
// one-value items as capability value texts (cut as the form says); for a range the
// members of ResolutionTable it admits (minimum, maximum and step taken as the numbers
// the source gave). True when the container is one the rule reads.
bool AppendResolutionTexts(const twain::TwainCapability& capability, ResolutionListForm form,
                           char decimalSeparator, std::vector<std::string>& list);

// FillResolutionList: MSG_GET of the capability on the source, then the texts appended
// as above. Nothing is cleared, sorted or merged. True when the container was read.
bool FillResolutionList(twain::TTwainSource& source, std::uint16_t capability,
                        std::vector<std::string>& list, ResolutionListForm form,
                        char decimalSeparator);

// The file format of a file transfer: TWFF_JFIF (tfJPEG) when the source's
// ICAP_IMAGEFILEFORMAT, read as an enumeration, holds the item "4"; TWFF_BMP (tfBMP) for
// any other answer (no JFIF item, another container, a failed read).
twain::TTwainFormat ChooseTransferFormat(twain::TTwainSource& source, char decimalSeparator);
// The extension of a transfer file of that format: ".jpg" for tfJPEG, else ".bmp".
std::string TransferExtension(twain::TTwainFormat format);

// The layout-mode rule: upper-case (ASCII) family + name joined; "WIA" gives 1, "WIA"
// and "HP" 2, else 0. A match may straddle the join.
std::uint8_t DetectLayoutMode(std::string_view productFamily, std::string_view productName);

// The layout frame of a ScanArea ("l|t|r|b", inches) by LayoutMode:
// 0 as is; 1 right = (r - l) * PageWidth / (PageWidth - l), bottom = (b - t) * PageHeight /
// (PageHeight - t); 2 right = r - l, bottom = b - t.
struct ScanFrame {
  long double left = 0, top = 0, right = 0, bottom = 0;
};
enum class FrameProblem { None, NotANumber, DivideByZero };
FrameProblem LayoutFrame(std::string_view area, std::uint8_t layoutMode, long double pageWidth,
                         long double pageHeight, char decimalSeparator, ScanFrame& frame);

// How the two programs differ in the set-up.
struct ScanSetupOptions {
  // Client: the mode must be exactly "ff" for grey. Server: it is lower-cased first.
  bool lowerCaseMode = false;
  // Called right after the source refused TWSX_FILE (the server logs then).
  std::function<void()> onNativeFallback;
  char decimalSeparator = '.';
};

struct ScanJob {
  std::string area;  // ScanArea
  std::string mode;  // ScanMode
  long double resolution = 100;
  std::uint8_t layoutMode = 0;
  long double pageWidth = 0;
  long double pageHeight = 0;
};

enum class ScanSetupOutcome {
  Enabled,       // the source is enabled: the acquisition events follow
  NoSource,      // no source to work on
  BadArea,       // a corner of the area is no number (source left open, not enabled)
  DivideByZero,  // LayoutMode 1 with l == PageWidth or t == PageHeight (not enabled)
  NotEnabled,    // the enable failed (also when the source could not be opened)
};

// The TWAIN scan set-up of one job: close and open the source; ICAP_XFERMECH TWSX_FILE,
// else TWSX_NATIVE; BITDEPTH then PIXELTYPE (8/TWPT_GRAY for "ff", else 24/TWPT_RGB);
// UNITS inches; X then Y resolution (TW_FIX32); CAP_INDICATORS false; the layout frame;
// enable without UI. Only the first XFERMECH answer and the enable decide.
ScanSetupOutcome ApplyScanSetup(twain::TTwainSource* source, const ScanJob& job,
                                const ScanSetupOptions& options);

// The application identities given to the source manager.
twain::TTwainIdentity ClientApplicationIdentity();  // product name "Drovanhelm"
twain::TTwainIdentity ServerApplicationIdentity();  // product name "App product name"

}  // namespace tarvix
