/*
 * Checks the way from a JPEG file to its place on paper: the density is read from the file's
 * header, a missing or zero density is replaced by the default, and the picture is then sized and
 * centred on the page. The headers are built byte by byte, so that each bounds check can be met
 * exactly at its limit. Placement is pure arithmetic on printer metrics and needs no printer.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <string>
#include <system_error>

#include "client/core/Printing.h"
#include "tests/client/core/CorePrinters.h"
#include "tests/support/TestSupport.h"

namespace tarvix::client {
namespace {

// size bytes of filler (never 'J'), with the identifier "JFIF" NUL at j (when j >= 0),
// the unit byte and the X density after it as far as the size allows.
std::string Head(std::size_t size, int j, std::uint8_t unit, std::uint16_t xDensity) {
  std::string bytes(size, '\x80');
  // The length 7 is needed because the literal holds a NUL, where the string would otherwise end.
  // Counted from j, the unit is byte 7 and the X density bytes 8 and 9, high byte first. The Y
  // density is fixed at 72, which no case uses for X, so mixing up the two would show.
  const std::string fields = std::string("JFIF\0\x01\x02", 7) + static_cast<char>(unit) +
                             static_cast<char>(xDensity >> 8) + static_cast<char>(xDensity & 0xFF) +
                             std::string("\x00\x48", 2);
  for (std::size_t k = 0; j >= 0 && k < fields.size() && j + k < size; ++k)
    bytes[static_cast<std::size_t>(j) + k] = fields[k];
  return bytes;
}

class ReadJfifDensityTest : public ::testing::Test {
 protected:
  std::optional<std::uint16_t> read(const std::string& bytes) {
    const std::string path = m_dir.path().toStdString() + "/picture.jpg";
    test::WriteFile(path, bytes);
    return ReadJfifDensity(path);
  }
  QTemporaryDir m_dir;
};

TEST_F(ReadJfifDensityTest, XDensityWithBoundsChecks) {
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<std::uint16_t> density;
  };
  // With the identifier at 6 the density fills bytes 14 and 15, so 16 bytes are just enough and 15
  // are not. Per centimetre, 118 * 2.54 = 299.72 rounds to 300, while 65535 * 2.54 is past sixteen
  // bits and stays at 65535.
  const Case cases[] = {
      {"usual header", Head(600, 6, 1, 300), 300},
      {"most significant byte first", Head(600, 6, 1, 0x1234), 0x1234},
      {"identifier ends on byte 50, density beyond it", Head(600, 45, 1, 600), 600},
      {"identifier crosses byte 50", Head(600, 46, 1, 600), std::nullopt},
      {"no identifier", Head(600, -1, 1, 300), std::nullopt},
      {"file ends on the density's last byte", Head(16, 6, 1, 300), 300},
      {"file ends inside the density", Head(15, 6, 1, 300), std::nullopt},
      {"empty file", "", std::nullopt},
      {"density 0", Head(600, 6, 1, 0), 0},
      {"dots per centimetre", Head(600, 6, 2, 118), 300},
      {"dots per centimetre, largest", Head(600, 6, 2, 65535), 65535},
      {"no unit: only an aspect ratio", Head(600, 6, 0, 1), std::nullopt},
      {"unknown unit", Head(600, 6, 7, 300), std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(read(c.bytes), c.density) << c.name;
}

TEST_F(ReadJfifDensityTest, MissingFileIsAnError) {
  try {
    ReadJfifDensity(m_dir.path().toStdString() + "/gone.jpg");
    ADD_FAILURE() << "no error";
  } catch (const std::system_error& e) {
    EXPECT_NE(std::string(e.what()).find("gone.jpg"), std::string::npos) << e.what();
  }
}

TEST(DensityOrDefault, NoneAndZeroPrintAtTheDefault) {
  EXPECT_EQ(DensityOrDefault(std::nullopt), kDefaultDpi);
  EXPECT_EQ(DensityOrDefault(0), kDefaultDpi);
  EXPECT_EQ(DensityOrDefault(150), 150);
}

// A PDF printer at 600 dots per inch on A4.
constexpr PrinterMetrics kA4At600{600, 600, {4792, 6851}, {6851, 4792}};

TEST(PlacePrint, PhysicalSizeCentredNeverScaledDown) {
  using enum PageOrientation;
  struct Case {
    const char* name;
    ImageSize picture;
    int dpi;
    PrintPlacement placement;
  };
  // The size is pixels * 600 / dpi, truncated: 301 * 600 / 250 = 722.4 gives 722. The offset is
  // half the space left, (4792 - 722) / 2 = 2035, or 0 where the picture is larger than the page.
  // Landscape takes both a picture wider than high and a width beyond the portrait page: 12000
  // qualifies, 4000 does not.
  const Case cases[] = {
      {"A4 at 300 dpi, larger than the page", {2480, 3508}, 300, {Portrait, {0, 0, 4960, 7016}}},
      {"one-inch square", {300, 300}, 300, {Portrait, {2096, 3125, 600, 600}}},
      {"wide picture", {6000, 2000}, 300, {Landscape, {0, 396, 12000, 4000}}},
      {"wider than the page, higher than wide", {3000, 3600}, 300, {Portrait, {0, 0, 6000, 7200}}},
      {"wide but within the page", {2000, 1000}, 300, {Portrait, {396, 2425, 4000, 2000}}},
      {"sizes truncated", {301, 299}, 250, {Portrait, {2035, 3067, 722, 717}}},
      {"dpi 0 prints at the default", {300, 300}, 0, {Portrait, {2096, 3125, 600, 600}}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PlacePrint(c.picture, c.dpi, kA4At600), c.placement) << c.name;
}

TEST(PlacePrint, ProductsPastThirtyTwoBits) {
  // 60000 pixels times 60000 printer dots is 3.6e9: the size must still come out right.
  const PrinterMetrics fine{60000, 60000, {500000, 700000}, {700000, 500000}};
  const PrintPlacement placed = PlacePrint({60000, 60000}, 10, fine);
  EXPECT_EQ(placed.target.width, 360000000);
  EXPECT_EQ(placed.target.height, 360000000);
  EXPECT_EQ(placed.orientation, PageOrientation::Portrait);  // not wider than high
}

}  // namespace
}  // namespace tarvix::client
