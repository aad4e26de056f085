/*
 * Converts raw scan frames into an 8-bit-per-sample bitmap, and translates SANE statuses, device
 * texts and option names into their TWAIN counterparts. AssemblePage chooses its path by the first
 * frame's format: one grey or RGB frame is converted row by row, anything else must be three
 * single-colour frames, which are interleaved. Both paths run CheckFrame before reading samples,
 * because Sample does no bounds checks of its own. The remaining functions are independent of the
 * page code, and nothing here keeps state between calls.
 */
#include "platform/twain_sane/SanePage.h"

#include "platform/text/Ascii.h"

#include <algorithm>
#include <cstring>

namespace tarvix::twain_sane {
namespace {

using image::ImageError;

// Case-sensitive, so callers pass text already lowered by LowerCaseAscii and search for lower-case
// words.
bool Has(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

// One sample of a row, reduced to 8 bits.
std::uint8_t Sample(const std::uint8_t* row, std::size_t index, int depth) {
  // The index counts samples, not bytes: at depth 1, index 10 is bit 5 of byte 1. Other depths
  // than 1 and 8 are read as 16 bits, which relies on CheckFrame having refused the rest.
  switch (depth) {
    case 1:
      // SANE's 1-bit data is most significant bit first; a set bit is black.
      return (row[index / 8] >> (7 - index % 8)) & 1 ? 0 : 255;
    case 8:
      return row[index];
    default: {
      // Copied with memcpy because the row pointer need not be aligned for a 16-bit read. The low
      // byte is dropped without rounding: 0x12FF becomes 0x12.
      std::uint16_t v;
      std::memcpy(&v, row + index * 2, sizeof v);  // host byte order
      return static_cast<std::uint8_t>(v >> 8);
    }
  }
}

// The size a frame's data can really fill; rows may be fewer than the parameters announced.
struct Layout {
  int width = 0;
  int rows = 0;
  int samplesPerPixel = 1;
};

// Checks a frame's parameters against its data and returns its usable size.
Layout CheckFrame(const SaneFrame& frame) {
  const SANE_Parameters& p = frame.params;
  const int spp = p.format == SANE_FRAME_RGB ? 3 : 1;
  if (p.depth != 1 && p.depth != 8 && p.depth != 16)
    throw ImageError("unsupported sample depth " + std::to_string(p.depth));
  // Must come before the casts to size_t, where a negative value would turn huge, and before the
  // division by the stride.
  if (p.pixels_per_line <= 0 || p.bytes_per_line <= 0)
    throw ImageError("empty scan line");
  // Bits rounded up to whole bytes: 10 grey pixels at depth 1 need (10 + 7) / 8 = 2 bytes. A
  // longer stride is accepted as padding, a shorter one is not.
  const std::size_t needed =
      (static_cast<std::size_t>(p.pixels_per_line) * spp * static_cast<std::size_t>(p.depth) + 7) /
      8;
  const auto stride = static_cast<std::size_t>(p.bytes_per_line);
  if (stride < needed)
    throw ImageError("scan line shorter than its pixels");
  // Integer division drops an incomplete last line: 1050 bytes at a stride of 100 give 10 rows. An
  // announced height of 8 lowers that to 8; one of 20 leaves it at 10.
  std::size_t rows = frame.bytes.size() / stride;
  if (p.lines >= 0)
    rows = std::min(rows, static_cast<std::size_t>(p.lines));
  if (rows == 0)
    throw ImageError("no complete scan line");
  if (rows > static_cast<std::size_t>(INT32_MAX))
    throw ImageError("scan too high");
  return {p.pixels_per_line, static_cast<int>(rows), spp};
}

}  // namespace

image::Bitmap AssemblePage(const std::vector<SaneFrame>& frames) {
  if (frames.empty())
    throw ImageError("no frame");
  const SANE_Frame first = frames.front().params.format;

  if (first == SANE_FRAME_GRAY || first == SANE_FRAME_RGB) {
    // Grey and RGB frames carry the whole page, so a second frame cannot belong to it.
    if (frames.size() != 1)
      throw ImageError("unexpected extra frame");
    const SaneFrame& frame = frames.front();
    const Layout layout = CheckFrame(frame);
    image::Bitmap bitmap = image::Bitmap::create(
        layout.width, layout.rows,
        first == SANE_FRAME_GRAY ? image::PixelFormat::Gray8 : image::PixelFormat::Rgb24);
    const std::size_t samples = bitmap.rowBytes();
    for (int y = 0; y < layout.rows; ++y) {
      // Widened before multiplying, so the offset of a late row in a large page does not overflow
      // int.
      const std::uint8_t* in =
          frame.bytes.data() + static_cast<std::size_t>(y) * frame.params.bytes_per_line;
      std::uint8_t* out = bitmap.row(y);
      for (std::size_t i = 0; i < samples; ++i)
        out[i] = Sample(in, i, frame.params.depth);
    }
    return bitmap;
  }

  // Three-pass colour: one frame per channel.
  const SaneFrame* channel[3] = {nullptr, nullptr, nullptr};
  for (const SaneFrame& frame : frames) {
    int c = -1;
    switch (frame.params.format) {
      case SANE_FRAME_RED:
        c = 0;
        break;
      case SANE_FRAME_GREEN:
        c = 1;
        break;
      case SANE_FRAME_BLUE:
        c = 2;
        break;
      default:
        throw ImageError("mixed frame formats");
    }
    // Refusing repeats here, together with the check for gaps after the loop, means exactly three
    // frames get through, whatever their order.
    if (channel[c])
      throw ImageError("colour channel delivered twice");
    channel[c] = &frame;
  }
  if (!channel[0] || !channel[1] || !channel[2])
    throw ImageError("colour channel missing");
  Layout layouts[3];
  for (int c = 0; c < 3; ++c)
    layouts[c] = CheckFrame(*channel[c]);
  if (layouts[1].width != layouts[0].width || layouts[2].width != layouts[0].width)
    throw ImageError("colour channels of different widths");
  // The passes may differ in height; only rows present in all three are kept, so 100, 98 and 100
  // rows give 98.
  const int rows = std::min({layouts[0].rows, layouts[1].rows, layouts[2].rows});
  image::Bitmap bitmap = image::Bitmap::create(layouts[0].width, rows, image::PixelFormat::Rgb24);
  // Fills one channel at a time, each with its own stride and depth. Channel c of pixel x lands at
  // byte x * 3 + c: green of pixel 2 is byte 7.
  for (int c = 0; c < 3; ++c) {
    const SaneFrame& frame = *channel[c];
    for (int y = 0; y < rows; ++y) {
      const std::uint8_t* in =
          frame.bytes.data() + static_cast<std::size_t>(y) * frame.params.bytes_per_line;
      std::uint8_t* out = bitmap.row(y);
      for (int x = 0; x < bitmap.width; ++x)
        out[static_cast<std::size_t>(x) * 3 + c] =
            Sample(in, static_cast<std::size_t>(x), frame.params.depth);
    }
  }
  return bitmap;
}

std::uint16_t ConditionCode(SANE_Status status) {
  // Statuses of later SANE versions that the header keeps out of the enumeration.
  constexpr int kWarmingUp = 12;
  constexpr int kHardwareLocked = 13;
  using namespace twain;
  // Switches on the int value because two of the cases are not enumerators. Several statuses share
  // a code, so the mapping cannot be reversed.
  switch (static_cast<int>(status)) {
    case SANE_STATUS_GOOD:
      return TWCC_SUCCESS;
    case SANE_STATUS_UNSUPPORTED:
      return TWCC_CAPUNSUPPORTED;
    case SANE_STATUS_DEVICE_BUSY:
      return TWCC_OPERATIONERROR;
    case SANE_STATUS_INVAL:
      return TWCC_BADVALUE;
    case SANE_STATUS_JAMMED:
      return TWCC_PAPERJAM;
    case SANE_STATUS_NO_DOCS:
      return TWCC_NOMEDIA;
    case SANE_STATUS_COVER_OPEN:
      return TWCC_INTERLOCK;
    case SANE_STATUS_IO_ERROR:
      return TWCC_CHECKDEVICEONLINE;
    case SANE_STATUS_NO_MEM:
      return TWCC_LOWMEMORY;
    case SANE_STATUS_ACCESS_DENIED:
      return TWCC_DENIED;
    case kWarmingUp:
      return TWCC_CHECKDEVICEONLINE;
    case kHardwareLocked:
      return TWCC_CHECKDEVICEONLINE;
    default:
      return TWCC_BUMMER;  // EOF out of place, CANCELLED where no cancel fits, unknown
  }
}

twain::TTwainIdentity DeviceIdentity(std::string_view name, std::string_view vendor,
                                     std::string_view model, std::string_view type) {
  twain::TTwainIdentity identity;
  // Without a colon, find returns npos and substr keeps the whole name; "test:0" gives "test".
  std::string_view product = model;
  if (product.empty())
    product = name.substr(0, name.find(':'));
  identity.Manufacturer = twain::CutTwainText(vendor);
  identity.ProductFamily = twain::CutTwainText(vendor);
  identity.ProductName = twain::CutTwainText(product);
  identity.Version.Info = twain::CutTwainText(type);
  return identity;
}

int ModePixelType(std::string_view mode) {
  const std::string m = text::LowerCaseAscii(mode);
  // "Color Lineart" and "Color Halftone" are 1-bit colour: not a TWAIN pixel type we offer.
  if (Has(m, "lineart") || Has(m, "halftone") || Has(m, "binary") || Has(m, "black"))
    return Has(m, "color") || Has(m, "colour") ? -1 : twain::TWPT_BW;
  // Reached only when no 1-bit word matched. Tested first, this would report "Color Halftone" as
  // RGB.
  if (Has(m, "color") || Has(m, "colour") || Has(m, "rgb"))
    return twain::TWPT_RGB;
  if (Has(m, "gray") || Has(m, "grey"))
    return twain::TWPT_GRAY;
  return -1;
}

bool IsFeederSource(std::string_view source) {
  // Matches parts of the text, so "ADF Duplex" counts as a feeder and "Flatbed" does not.
  const std::string s = text::LowerCaseAscii(source);
  return Has(s, "adf") || Has(s, "feeder") || Has(s, "automatic document") || Has(s, "duplex");
}

}  // namespace tarvix::twain_sane
