/*
 * Checks how AssemblePage turns the frames of a SANE scan into one bitmap, and how a device's
 * strings and mode names become TWAIN values. The page tests build frames with the Frame helper,
 * pass them on as one list and compare the size, format or raw pixel bytes of the result. The
 * expected bytes are written out by hand, so a change in bit order, channel order or rounding
 * shows as a mismatch. Input that cannot make a picture must end in image::ImageError.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/twain_sane/SanePage.h"

namespace tarvix::twain_sane {
namespace {

using image::PixelFormat;

// The geometry is not checked against the size of bytes, so a test can describe frames whose
// fields contradict each other. In a page of several frames, pass last as false for those before
// the final one.
SaneFrame Frame(SANE_Frame format, int depth, int pixels, int bytesPerLine, int lines,
                std::vector<std::uint8_t> bytes, bool last = true) {
  SaneFrame f;
  f.params.format = format;
  f.params.last_frame = last ? SANE_TRUE : SANE_FALSE;
  f.params.depth = depth;
  f.params.pixels_per_line = pixels;
  f.params.bytes_per_line = bytesPerLine;
  f.params.lines = lines;
  f.bytes = std::move(bytes);
  return f;
}

std::vector<std::uint8_t> Pixels(const image::Bitmap& b) {
  return b.pixels;
}

TEST(AssemblePage, LineartExpandsBitsToBlackAndWhiteAndSkipsPadding) {
  // 10 pixels in 2 bytes, a third byte of padding per line; a set bit is black.
  const image::Bitmap b = AssemblePage(
      {Frame(SANE_FRAME_GRAY, 1, 10, 3, 2, {0b10100000, 0b01000000, 0xFF, 0xFF, 0xC0, 0xFF})});
  ASSERT_EQ(b.format, PixelFormat::Gray8);
  ASSERT_EQ(b.width, 10);
  ASSERT_EQ(b.height, 2);
  // In the first row 0b10100000 gives 0, 255, 0 and five times 255, and the top two bits of
  // 0b01000000 give 255, 0. The six bits left over and the padding byte must not reach the bitmap.
  EXPECT_EQ(Pixels(b), (std::vector<std::uint8_t>{0, 255, 0, 255, 255, 255, 255, 255, 255, 0,
                                                  0, 0,   0, 0,   0,   0,   0,   0,   0,   0}));
}

TEST(AssemblePage, SixteenBitSamplesKeepTheirHighByteInHostOrder) {
  std::vector<std::uint8_t> bytes(8);
  // Copying whole integers lays the bytes out in the order of the machine running the test, so the
  // expectations hold on either endianness. 0x00FF must give 0x00: the low byte is cut off, not
  // rounded up.
  const std::uint16_t samples[4] = {0x12AB, 0xFF00, 0x00FF, 0x8001};
  std::memcpy(bytes.data(), samples, sizeof samples);
  const image::Bitmap grey = AssemblePage({Frame(SANE_FRAME_GRAY, 16, 2, 4, 2, bytes)});
  EXPECT_EQ(Pixels(grey), (std::vector<std::uint8_t>{0x12, 0xFF, 0x00, 0x80}));

  std::vector<std::uint8_t> rgb(6);
  const std::uint16_t colour[3] = {0x1000, 0x2000, 0x3000};
  std::memcpy(rgb.data(), colour, sizeof colour);
  const image::Bitmap c = AssemblePage({Frame(SANE_FRAME_RGB, 16, 1, 6, 1, rgb)});
  ASSERT_EQ(c.format, PixelFormat::Rgb24);
  EXPECT_EQ(Pixels(c), (std::vector<std::uint8_t>{0x10, 0x20, 0x30}));
}

TEST(AssemblePage, ThreePassFramesMakeOneColourPictureInAnyOrder) {
  const image::Bitmap b = AssemblePage({Frame(SANE_FRAME_BLUE, 8, 2, 2, 1, {3, 6}, false),
                                        Frame(SANE_FRAME_RED, 8, 2, 2, 1, {1, 4}, false),
                                        Frame(SANE_FRAME_GREEN, 8, 2, 2, 1, {2, 5}, true)});
  ASSERT_EQ(b.format, PixelFormat::Rgb24);
  // Red {1, 4}, green {2, 5} and blue {3, 6} interleave to one RGB triple per pixel, although blue
  // came first in the list.
  EXPECT_EQ(Pixels(b), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6}));
}

TEST(AssemblePage, HeightFollowsTheCompleteRowsDelivered) {
  struct Case {
    const char* what;
    int lines;
    std::size_t bytes;
    int height;
  };
  // Lines are 2 bytes long. 7 bytes hold 3 whole rows and one stray byte, 6 bytes hold 3 rows of
  // the 5 announced, and 8 bytes would hold 4 but the announced 2 is the limit.
  const Case cases[] = {
      {"unknown height grows with the data; a partial row is dropped", -1, 7, 3},
      {"a short delivery gives the rows that came", 5, 6, 3},
      {"data past the announced height is ignored", 2, 8, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const image::Bitmap b = AssemblePage(
        {Frame(SANE_FRAME_GRAY, 8, 2, 2, c.lines, std::vector<std::uint8_t>(c.bytes, 9))});
    EXPECT_EQ(b.width, 2);
    EXPECT_EQ(b.height, c.height);
  }
}

TEST(AssemblePage, RefusesWhatItCannotTake) {
  struct Case {
    const char* what;
    std::vector<SaneFrame> frames;
  };
  // Four bytes are shared by the cases below, so the geometry decides what is wrong: two RGB
  // pixels need 6 bytes but the line has 4, and a line of 8 bytes is never completed. The channel
  // given twice comes in a list of three frames, so counting frames alone would not catch it.
  const std::vector<std::uint8_t> row(4, 0);
  const Case cases[] = {
      {"no frame", {}},
      {"depth 4", {Frame(SANE_FRAME_GRAY, 4, 2, 4, 1, row)}},
      {"a line shorter than its pixels", {Frame(SANE_FRAME_RGB, 8, 2, 4, 1, row)}},
      {"no complete line", {Frame(SANE_FRAME_GRAY, 8, 8, 8, -1, row)}},
      {"zero width", {Frame(SANE_FRAME_GRAY, 8, 0, 4, 1, row)}},
      {"a grey frame and more",
       {Frame(SANE_FRAME_GRAY, 8, 4, 4, 1, row, false), Frame(SANE_FRAME_GRAY, 8, 4, 4, 1, row)}},
      {"a colour channel missing",
       {Frame(SANE_FRAME_RED, 8, 4, 4, 1, row, false), Frame(SANE_FRAME_GREEN, 8, 4, 4, 1, row)}},
      {"a channel twice",
       {Frame(SANE_FRAME_RED, 8, 4, 4, 1, row, false),
        Frame(SANE_FRAME_RED, 8, 4, 4, 1, row, false), Frame(SANE_FRAME_BLUE, 8, 4, 4, 1, row)}},
      {"channels of different widths",
       {Frame(SANE_FRAME_RED, 8, 4, 4, 1, row, false),
        Frame(SANE_FRAME_GREEN, 8, 3, 4, 1, row, false), Frame(SANE_FRAME_BLUE, 8, 4, 4, 1, row)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_THROW(AssemblePage(c.frames), image::ImageError);
  }
}

TEST(DeviceIdentity, VendorAndModelCutWithoutSplittingACharacter) {
  const std::string model32 = std::string(32, 'm');
  const twain::TTwainIdentity id =
      DeviceIdentity("genesys:libusb:001:004", "Canon", model32 + "\xC3\xA9", "flatbed scanner");
  EXPECT_EQ(id.ProductFamily, "Canon");
  EXPECT_EQ(id.Manufacturer, "Canon");
  EXPECT_EQ(id.ProductName, model32);  // the two-byte character would pass 33 bytes
  EXPECT_EQ(DeviceIdentity("x:1", "V", std::string(40, 'n'), "").ProductName, std::string(33, 'n'));
  // No model: the back end's name, never the bus address.
  EXPECT_EQ(DeviceIdentity("pixma:04A91912_1234", "Canon", "", "").ProductName, "pixma");
}

TEST(ModePixelType, KnowsTheUsualModeNames) {
  struct Case {
    const char* mode;
    int type;
  };
  // Looking for the word Color alone would not do: "24bit Color" is TWPT_RGB while "Color Lineart"
  // has to give -1, the answer for a mode without a pixel type.
  const Case cases[] = {{"Color", twain::TWPT_RGB},      {"24bit Color", twain::TWPT_RGB},
                        {"Gray", twain::TWPT_GRAY},      {"Grayscale", twain::TWPT_GRAY},
                        {"True Gray", twain::TWPT_GRAY}, {"Lineart", twain::TWPT_BW},
                        {"Binary", twain::TWPT_BW},      {"Halftone", twain::TWPT_BW},
                        {"Color Lineart", -1},           {"Infrared", -1}};
  for (const Case& c : cases)
    EXPECT_EQ(ModePixelType(c.mode), c.type) << c.mode;
}

}  // namespace
}  // namespace tarvix::twain_sane
