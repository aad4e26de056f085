#pragma once

// Values and small types of the TWAIN model that our layer keeps: the public constants,
// TW_FIX32 with its conversions, identities, capability containers and the texts that
// capability values are handed out as. Plain values; safe on any thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarvix::twain {

// Return codes (TWRC_*).
inline constexpr std::uint16_t TWRC_SUCCESS = 0;
inline constexpr std::uint16_t TWRC_FAILURE = 1;
inline constexpr std::uint16_t TWRC_CHECKSTATUS = 2;
inline constexpr std::uint16_t TWRC_CANCEL = 3;
inline constexpr std::uint16_t TWRC_DSEVENT = 4;
inline constexpr std::uint16_t TWRC_NOTDSEVENT = 5;
inline constexpr std::uint16_t TWRC_XFERDONE = 6;
inline constexpr std::uint16_t TWRC_ENDOFLIST = 7;

// Condition codes (TWCC_*), the DAT_STATUS of a failure.
inline constexpr std::uint16_t TWCC_SUCCESS = 0;
inline constexpr std::uint16_t TWCC_BUMMER = 1;
inline constexpr std::uint16_t TWCC_LOWMEMORY = 2;
inline constexpr std::uint16_t TWCC_NODS = 3;
inline constexpr std::uint16_t TWCC_OPERATIONERROR = 5;
inline constexpr std::uint16_t TWCC_BADCAP = 6;
inline constexpr std::uint16_t TWCC_BADPROTOCOL = 9;
inline constexpr std::uint16_t TWCC_BADVALUE = 10;
inline constexpr std::uint16_t TWCC_SEQERROR = 11;
inline constexpr std::uint16_t TWCC_CAPUNSUPPORTED = 13;
inline constexpr std::uint16_t TWCC_DENIED = 16;
inline constexpr std::uint16_t TWCC_FILENOTFOUND = 18;
inline constexpr std::uint16_t TWCC_PAPERJAM = 20;
inline constexpr std::uint16_t TWCC_FILEWRITEERROR = 22;
inline constexpr std::uint16_t TWCC_CHECKDEVICEONLINE = 23;

// Container types (TWON_*).
inline constexpr std::uint16_t TWON_ARRAY = 3;
inline constexpr std::uint16_t TWON_ENUMERATION = 4;
inline constexpr std::uint16_t TWON_ONEVALUE = 5;
inline constexpr std::uint16_t TWON_RANGE = 6;

// Item types (TWTY_*).
inline constexpr std::uint16_t TWTY_INT8 = 0;
inline constexpr std::uint16_t TWTY_INT16 = 1;
inline constexpr std::uint16_t TWTY_INT32 = 2;
inline constexpr std::uint16_t TWTY_UINT8 = 3;
inline constexpr std::uint16_t TWTY_UINT16 = 4;
inline constexpr std::uint16_t TWTY_UINT32 = 5;
inline constexpr std::uint16_t TWTY_BOOL = 6;
inline constexpr std::uint16_t TWTY_FIX32 = 7;

// Capabilities (CAP_*, ICAP_*).
inline constexpr std::uint16_t CAP_XFERCOUNT = 0x0001;
inline constexpr std::uint16_t CAP_FEEDERENABLED = 0x1002;
inline constexpr std::uint16_t CAP_INDICATORS = 0x100b;
inline constexpr std::uint16_t ICAP_PIXELTYPE = 0x0101;
inline constexpr std::uint16_t ICAP_UNITS = 0x0102;
inline constexpr std::uint16_t ICAP_XFERMECH = 0x0103;
inline constexpr std::uint16_t ICAP_IMAGEFILEFORMAT = 0x110c;
inline constexpr std::uint16_t ICAP_PHYSICALWIDTH = 0x1111;
inline constexpr std::uint16_t ICAP_PHYSICALHEIGHT = 0x1112;
inline constexpr std::uint16_t ICAP_XRESOLUTION = 0x1118;
inline constexpr std::uint16_t ICAP_YRESOLUTION = 0x1119;
inline constexpr std::uint16_t ICAP_BITDEPTH = 0x112b;

// Values of those capabilities.
inline constexpr std::uint16_t TWSX_NATIVE = 0;
inline constexpr std::uint16_t TWSX_FILE = 1;
inline constexpr std::uint16_t TWSX_MEMORY = 2;
inline constexpr std::uint16_t TWPT_BW = 0;
inline constexpr std::uint16_t TWPT_GRAY = 1;
inline constexpr std::uint16_t TWPT_RGB = 2;
inline constexpr std::uint16_t TWUN_INCHES = 0;
inline constexpr std::uint16_t TWUN_CENTIMETERS = 1;
inline constexpr std::uint16_t TWFF_TIFF = 0;
inline constexpr std::uint16_t TWFF_BMP = 2;
inline constexpr std::uint16_t TWFF_JFIF = 4;

// Identity values.
inline constexpr std::uint32_t DG_CONTROL = 0x0001;
inline constexpr std::uint32_t DG_IMAGE = 0x0002;
inline constexpr std::uint16_t TWLG_USERLOCALE = 0xFFFF;  // -1 as TW_UINT16
inline constexpr std::uint16_t TWCY_USA = 1;

// Messages, for the names of the operations (MSG_*).
inline constexpr std::uint16_t MSG_GET = 0x0001;
inline constexpr std::uint16_t MSG_SET = 0x0006;
inline constexpr std::uint16_t MSG_RESET = 0x0007;
inline constexpr std::uint16_t MSG_XFERREADY = 0x0101;
inline constexpr std::uint16_t MSG_CLOSEDSREQ = 0x0102;
inline constexpr std::uint16_t MSG_OPENDSM = 0x0301;
inline constexpr std::uint16_t MSG_CLOSEDSM = 0x0302;
inline constexpr std::uint16_t MSG_OPENDS = 0x0401;
inline constexpr std::uint16_t MSG_CLOSEDS = 0x0402;
inline constexpr std::uint16_t MSG_USERSELECT = 0x0403;
inline constexpr std::uint16_t MSG_DISABLEDS = 0x0501;
inline constexpr std::uint16_t MSG_ENABLEDS = 0x0502;
inline constexpr std::uint16_t MSG_ENDXFER = 0x0701;

// The file formats of a file transfer, valued as TWFF_* (tfBMP 2, tfJPEG 4).
enum TTwainFormat : std::uint16_t { tfTIFF = TWFF_TIFF, tfBMP = TWFF_BMP, tfJPEG = TWFF_JFIF };

// A fixed-point number: Whole + Frac / 65536.
struct TW_FIX32 {
  std::int16_t Whole = 0;
  std::uint16_t Frac = 0;
  friend bool operator==(const TW_FIX32&, const TW_FIX32&) = default;
};

// n = the integer nearest to v * 65536 + 0.5 (ties to even); Whole = n >> 16,
// Frac = n & 0xFFFF. Values outside the 16-bit whole range wrap like the C structure.
TW_FIX32 ToFix32(long double value);
// Whole + Frac / 65536.
long double FromFix32(TW_FIX32 fix);

// An answer of a device or the source manager: return code and condition code.
struct TwainStatus {
  std::uint16_t rc = TWRC_SUCCESS;
  std::uint16_t cc = TWCC_SUCCESS;
  bool ok() const { return rc == TWRC_SUCCESS; }
  static TwainStatus success() { return {}; }
  static TwainStatus failure(std::uint16_t conditionCode) { return {TWRC_FAILURE, conditionCode}; }
};

// One capability value of a given item type: integers and booleans in `integer`,
// TWTY_FIX32 in `fix`.
struct TwainItem {
  std::uint16_t type = TWTY_UINT16;
  std::int64_t integer = 0;
  TW_FIX32 fix;

  static TwainItem uint16(std::uint16_t v) { return {TWTY_UINT16, v, {}}; }
  static TwainItem boolean(bool v) { return {TWTY_BOOL, v ? 1 : 0, {}}; }
  static TwainItem fix32(long double v) { return {TWTY_FIX32, 0, ToFix32(v)}; }
  static TwainItem fix32(TW_FIX32 v) { return {TWTY_FIX32, 0, v}; }
  // The value as a number, whatever the type.
  long double number() const;
};

// The capability value text: integers and booleans as decimal text; TWTY_FIX32 as its
// whole part (signed 16 bits), the decimal separator, then its fraction field as a whole
// number of 1/65536 (300 reads "300,0" with ",").
std::string ItemText(const TwainItem& item, char decimalSeparator);

// What a MSG_GET answers: the container and its items. TWON_ONEVALUE holds one item;
// TWON_ARRAY and TWON_ENUMERATION their items in the source's order (an enumeration also
// its current and default index); TWON_RANGE exactly three items: minimum, maximum, step.
struct TwainCapability {
  std::uint16_t container = TWON_ONEVALUE;
  std::uint16_t itemType = TWTY_UINT16;
  std::vector<TwainItem> items;
  std::uint32_t currentIndex = 0;
  std::uint32_t defaultIndex = 0;

  static TwainCapability oneValue(TwainItem item);
  static TwainCapability list(std::uint16_t container, std::vector<TwainItem> items);
  static TwainCapability range(TwainItem minimum, TwainItem maximum, TwainItem step);
};

// A capability as the layer hands it to the programs: the container type and the values
// as capability value texts (for a range: minimum, maximum, step).
struct CapabilityTexts {
  std::uint16_t container = TWON_ONEVALUE;
  std::vector<std::string> values;
};
CapabilityTexts ToTexts(const TwainCapability& capability, char decimalSeparator);

// The layout frame (DAT_IMAGELAYOUT) in the current units.
struct TwainFrame {
  TW_FIX32 Left, Top, Right, Bottom;
  std::uint32_t DocumentNumber = 1;
  std::uint32_t PageNumber = 1;
  std::uint32_t FrameNumber = 1;
};

// A TW_STR32 field holds at most 33 bytes before its NUL. Cuts a text to its first NUL
// and then to that limit without splitting a UTF-8 character.
inline constexpr std::size_t kStr32Max = 33;
// A TW_STR255 file name holds at most 255 bytes.
inline constexpr std::size_t kStr255Max = 255;
std::string CutTwainText(std::string_view text, std::size_t maxBytes = kStr32Max);

// TW_VERSION and TW_IDENTITY. Texts are cut with CutTwainText when the layer stores them.
struct TTwainVersion {
  std::uint16_t MajorNum = 1;
  std::uint16_t MinorNum = 0;
  std::uint16_t Language = TWLG_USERLOCALE;
  std::uint16_t Country = TWCY_USA;
  std::string Info;
};

struct TTwainIdentity {
  std::uint32_t Id = 0;
  TTwainVersion Version;
  std::uint16_t ProtocolMajor = 1;
  std::uint16_t ProtocolMinor = 9;
  std::uint32_t SupportedGroups = DG_CONTROL | DG_IMAGE;
  std::string Manufacturer;
  std::string ProductFamily;
  std::string ProductName;
};

}  // namespace tarvix::twain
