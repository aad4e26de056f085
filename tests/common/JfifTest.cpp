/*
 * Checks how a resolution is written into JPEG data, first on plain bytes with PatchJfifDensity,
 * then on a JpegImage with SetJfifDensity. The byte tests place the identifier with Stream() and
 * look 7 to 11 bytes after its 'J', where the unit and the two densities lie. The object tests use
 * a really encoded picture and expect the same bytes as from the plain function.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdint>
#include <string>
#include <vector>

#include "common/Jfif.h"
#include "tests/support/TestSupport.h"

namespace tarvix {
namespace {

using Bytes = std::vector<std::uint8_t>;
using jpeg::PatchJfifDensity;

// size bytes of filler (never 'J'), with "JFIF" NUL placed at j when j >= 0.
Bytes Stream(std::size_t size, int j) {
  Bytes b(size);
  // The filler runs from 0x80 to 0xBF, so no letter of the identifier can turn up by chance.
  for (std::size_t i = 0; i < size; ++i)
    b[i] = static_cast<std::uint8_t>(0x80 + i % 64);
  if (j >= 0) {
    const std::uint8_t id[5] = {'J', 'F', 'I', 'F', 0};
    // The second condition cuts the identifier off at the end of a short stream instead of writing
    // past it.
    for (int k = 0; k < 5 && static_cast<std::size_t>(j + k) < size; ++k)
      b[j + k] = id[k];
  }
  return b;
}

TEST(PatchJfifDensity, PatchesOnlyTheFiveFieldBytes) {
  const Bytes in = Stream(64, 6);
  const Bytes out = PatchJfifDensity(in, 300, 300);
  ASSERT_EQ(out.size(), in.size());
  // With 'J' at 6 the fields begin at 6 + 7 = 13: the unit 1, then 300 twice as 0x012C.
  const Bytes fields(out.begin() + 13, out.begin() + 18);
  EXPECT_EQ(fields, (Bytes{1, 0x01, 0x2C, 0x01, 0x2C}));
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (i < 13 || i > 17) {
      EXPECT_EQ(out[i], in[i]) << "byte " << i;
    }
  }
}

TEST(PatchJfifDensity, WhereTheHeaderIsSearched) {
  struct Case {
    const char* name;
    Bytes data;
    bool patched;
  };
  Bytes noNul = Stream(64, 6);
  // Byte 10 is 6 + 4, the place of the closing NUL.
  noNul[10] = 'x';
  Bytes twice = Stream(64, 20);
  twice[2] = 'J', twice[3] = 'F', twice[4] = 'I', twice[5] = 'F', twice[6] = 0;
  // The whole identifier has to lie within the first 50 bytes, so 45 is the last place for 'J'.
  // The fields must fit too: with 'J' at 6 they end at byte 17, which a stream of 17 bytes lacks.
  const Case cases[] = {
      {"J at 0", Stream(64, 0), true},
      {"J at 45, NUL at 49", Stream(64, 45), true},
      {"J at 46, NUL at 50", Stream(64, 46), false},
      {"J at 49", Stream(64, 49), false},
      {"no identifier", Stream(64, -1), false},
      {"JFIF without NUL", noNul, false},
      {"short stream", Stream(20, 2), true},
      {"fields cut off", Stream(17, 6), false},
      {"empty", {}, false},
  };
  for (const Case& c : cases) {
    const Bytes out = PatchJfifDensity(c.data, 0x1234, 0xABCD);
    EXPECT_EQ(out.size(), c.data.size()) << c.name;
    // A patched stream always differs from its input, because the unit byte 1 never occurs in the
    // filler.
    EXPECT_EQ(out != c.data, c.patched) << c.name;
  }
  // With two identifiers, the first is patched.
  const Bytes out = PatchJfifDensity(twice, 72, 96);
  EXPECT_EQ(Bytes(out.begin() + 9, out.begin() + 14), (Bytes{1, 0, 72, 0, 96}));
  EXPECT_EQ(Bytes(out.begin() + 27, out.begin() + 32),
            Bytes(twice.begin() + 27, twice.begin() + 32));
}

TEST(PatchJfifDensity, DensitiesGoMostSignificantByteFirst) {
  struct Case {
    std::uint16_t x, y;
    Bytes fields;
  };
  const Case cases[] = {{0, 0, {1, 0, 0, 0, 0}},
                        {75, 600, {1, 0, 75, 0x02, 0x58}},
                        {65535, 256, {1, 0xFF, 0xFF, 0x01, 0x00}}};
  for (const Case& c : cases) {
    const Bytes out = PatchJfifDensity(Stream(30, 0), c.x, c.y);
    EXPECT_EQ(Bytes(out.begin() + 7, out.begin() + 12), c.fields) << c.x << " " << c.y;
  }
}

jpeg::JpegImage Encoded() {
  image::Bitmap bitmap = image::Bitmap::create(16, 16, image::PixelFormat::Rgb24);
  for (std::size_t i = 0; i < bitmap.pixels.size(); ++i)
    bitmap.pixels[i] = static_cast<std::uint8_t>(i);
  jpeg::JpegImage jpeg;
  jpeg.assign(bitmap);
  return jpeg;
}

TEST(SetJfifDensity, TheObjectHoldsAndSavesThePatchedData) {
  jpeg::JpegImage jpeg = Encoded();
  // A copy, since the next call changes the data inside the object.
  const Bytes before = jpeg.data();
  SetJfifDensity(jpeg, 300, 300);
  EXPECT_EQ(jpeg.data(), PatchJfifDensity(before, 300, 300));
  const jpeg::JpegInfo info = jpeg::ReadJpegInfo(jpeg.data());
  EXPECT_EQ(info.densityUnit, 1);
  EXPECT_EQ(info.xDensity, 300);
  EXPECT_EQ(info.yDensity, 300);
  EXPECT_EQ(jpeg.decode().width, 16);

  QTemporaryDir dir;
  const std::string path = dir.filePath("d.jpg").toStdString();
  jpeg.saveToFile(path);
  EXPECT_EQ(test::ReadFile(path), std::string(jpeg.data().begin(), jpeg.data().end()));
}

TEST(SetJfifDensity, DataWithoutJfifStaysAsItIs) {
  // The same picture with its APP0 segment (bytes 2 to 19) taken out.
  Bytes data = Encoded().data();
  // Makes sure that the segment cut out next is APP0, as its length is read from the two bytes
  // that follow.
  ASSERT_EQ(data[3], 0xE0);
  // The length counts its own two bytes but not the marker's two, hence the extra 2: a length of
  // 16 removes 18 bytes.
  data.erase(data.begin() + 2, data.begin() + 2 + 2 + (data[4] << 8 | data[5]));
  jpeg::JpegImage jpeg;
  jpeg.loadFromData(data);
  SetJfifDensity(jpeg, 300, 300);
  EXPECT_EQ(jpeg.data(), data);

  // An image without data has to pass through unchanged as well.
  jpeg::JpegImage empty;
  SetJfifDensity(empty, 300, 300);
  EXPECT_TRUE(empty.empty());
}

}  // namespace
}  // namespace tarvix
