#pragma once

// The pure parts of the SANE driver: turning the frames a SANE device delivers into our
// bitmap, mapping SANE statuses to TWAIN condition codes, and the identity texts of a
// device. No SANE calls; safe on any thread.

#include <sane/sane.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/image/Bitmap.h"
#include "platform/twain/TwainTypes.h"

namespace tarvix::twain_sane {

// Condition codes of the TWAIN standard that TwainTypes.h does not list.
inline constexpr std::uint16_t TWCC_INTERLOCK = 24;  // cover open
inline constexpr std::uint16_t TWCC_NOMEDIA = 29;    // feeder empty

// A page larger than this is refused (known height) or cut short (unknown height).
inline constexpr std::size_t kMaxPageBytes = std::size_t{1} << 30;

// One frame as read: its parameters and the bytes sane_read delivered until EOF.
struct SaneFrame {
  SANE_Parameters params{};
  std::vector<std::uint8_t> bytes;
};

// Builds the page bitmap from one SANE_FRAME_GRAY or SANE_FRAME_RGB frame, or from the
// three SANE_FRAME_RED/GREEN/BLUE frames of a three-pass scan (any order). Depth 1 is
// expanded to 0 (bit set: black) and 255, depth 16 (host byte order) reduced to its high
// byte. Rows are bytes_per_line apart; with lines == -1 (height unknown) the height is the
// number of complete rows read, and a shorter delivery than announced gives fewer rows.
// Grey frames give Gray8, colour frames Rgb24. Throws image::ImageError for a frame set or
// format it cannot take, or when no complete row arrived.
image::Bitmap AssemblePage(const std::vector<SaneFrame>& frames);

// The TWAIN condition code of a failed SANE operation.
std::uint16_t ConditionCode(SANE_Status status);

// The TWAIN identity of a SANE device: Manufacturer and ProductFamily the vendor,
// ProductName the model, each cut to 33 bytes without splitting a UTF-8 character; the
// version info holds the device type. The device name (bus and address) is left out so
// the name stays the same when the scanner is plugged in again; a device without a model
// is named after its back end (the name's part before the first ':').
twain::TTwainIdentity DeviceIdentity(std::string_view name, std::string_view vendor,
                                     std::string_view model, std::string_view type);

// The TWAIN pixel type a SANE scan mode stands for, by its usual names ("Color", "Gray",
// "Lineart" and their common variants, without regard to case); -1 for other modes.
int ModePixelType(std::string_view mode);

// Whether a SANE scan source is a document feeder ("ADF", "Automatic Document Feeder").
bool IsFeederSource(std::string_view source);

}  // namespace tarvix::twain_sane
