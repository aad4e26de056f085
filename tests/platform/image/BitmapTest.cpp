/*
 * Checks how BMP pictures are read and written and how large a bitmap may be. Input comes from two
 * sources: Pattern() fills a bitmap that EncodeBmp() turns into a file, while BuildBmp() lays out
 * a file byte by byte from a BmpSpec, so the decoder is also tested on bytes the encoder did not
 * produce. The file tests work in temporary folders and compare what lands on disk with what went
 * in. Failures are expected as ImageError.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QTemporaryDir>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "platform/image/Bitmap.h"
#include "tests/support/TestSupport.h"

namespace tarvix::image {
namespace {

using Bytes = std::vector<std::uint8_t>;

void Put16(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(Bytes& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// A BMP file built byte by byte: the caller gives each stored row already packed (without
// padding) in file order, the palette as BGR triples, and for BI_BITFIELDS the masks.
struct BmpSpec {
  std::int32_t width = 0;
  std::int32_t height = 0;  // negative: top-down
  std::uint16_t bits = 24;
  std::uint32_t compression = 0;
  std::vector<std::uint32_t> palette;  // 0x00RRGGBB
  std::vector<std::uint32_t> masks;
  std::vector<Bytes> rows;
};

Bytes BuildBmp(const BmpSpec& spec) {
  // The pixel data starts after this many bytes. The sum is stored as the data offset, so it must
  // match what is written below: four palette colours and no masks give 14 + 40 + 16 = 70.
  const std::size_t header = 14 + 40 + spec.masks.size() * 4 + spec.palette.size() * 4;
  Bytes pixels;
  for (const Bytes& row : spec.rows) {
    pixels.insert(pixels.end(), row.begin(), row.end());
    // Stored rows are a multiple of 4 bytes long. A row of 3 gets (4 - 3) % 4 = 1 filler byte; a
    // row of 4 gets none, because the outer modulo turns 4 into 0. The filler is not zero, so a
    // decoder that took it for pixels would fail the comparison.
    pixels.insert(pixels.end(), (4 - row.size() % 4) % 4, 0xEE);  // padding is not data
  }
  Bytes out{'B', 'M'};
  Put32(out, static_cast<std::uint32_t>(header + pixels.size()));
  Put32(out, 0);
  Put32(out, static_cast<std::uint32_t>(header));
  Put32(out, 40);
  Put32(out, static_cast<std::uint32_t>(spec.width));
  // The cast keeps the sign bits: -2 is stored as 0xFFFFFFFE, which marks a top-down file.
  Put32(out, static_cast<std::uint32_t>(spec.height));
  Put16(out, 1);
  Put16(out, spec.bits);
  Put32(out, spec.compression);
  Put32(out, static_cast<std::uint32_t>(pixels.size()));
  Put32(out, 2835);
  Put32(out, 2835);
  Put32(out, static_cast<std::uint32_t>(spec.palette.size()));
  Put32(out, 0);
  for (std::uint32_t m : spec.masks)
    Put32(out, m);
  for (std::uint32_t c : spec.palette)
    Put32(out, c);
  out.insert(out.end(), pixels.begin(), pixels.end());
  return out;
}

Bitmap Pattern(int width, int height, PixelFormat format) {
  Bitmap b = Bitmap::create(width, height, format);
  // The factor 37 alone would repeat after 256 bytes. Adding i / 7 breaks that up: byte 0 is 0 but
  // byte 256 is 36, so displaced data does not pass as equal.
  for (std::size_t i = 0; i < b.pixels.size(); ++i)
    b.pixels[i] = static_cast<std::uint8_t>(i * 37 + i / 7);
  return b;
}

TEST(Bmp, RoundTripKeepsEveryPixel) {
  struct Case {
    int width, height;
    PixelFormat format;
  };
  // Widths 1, 2, 3, 5 and 7 need row padding in both formats.
  const Case cases[] = {{1, 1, PixelFormat::Gray8}, {3, 2, PixelFormat::Gray8},
                        {5, 4, PixelFormat::Gray8}, {8, 3, PixelFormat::Gray8},
                        {1, 1, PixelFormat::Rgb24}, {2, 3, PixelFormat::Rgb24},
                        {7, 5, PixelFormat::Rgb24}, {4, 4, PixelFormat::Rgb24}};
  for (const Case& c : cases) {
    const Bitmap in = Pattern(c.width, c.height, c.format);
    const Bytes file = EncodeBmp(in, 300);
    const Bitmap out = DecodeBmp(file);
    EXPECT_EQ(out.width, c.width);
    EXPECT_EQ(out.height, c.height);
    EXPECT_EQ(out.format, c.format);
    EXPECT_EQ(out.pixels, in.pixels) << c.width << "x" << c.height;
  }
}

TEST(Bmp, EncodeWritesBottomUpBgrAndDensity) {
  Bitmap in = Bitmap::create(1, 2, PixelFormat::Rgb24);
  in.pixels = {1, 2, 3, 4, 5, 6};  // top row RGB 1,2,3; bottom row 4,5,6
  const Bytes file = EncodeBmp(in, 254);
  ASSERT_EQ(file.size(), 14u + 40u + 2 * 4);
  EXPECT_EQ(file[28], 24);
  // 254 / 0.0254 = 10000 = 0x2710, stored low byte first as 10 27. The shift binds tighter than
  // the OR.
  EXPECT_EQ(file[38] | file[39] << 8, 10000);  // 254 dpi in pixels per metre
  EXPECT_EQ(Bytes(file.begin() + 54, file.end()), (Bytes{6, 5, 4, 0, 3, 2, 1, 0}));
}

TEST(Bmp, WrittenInPiecesTheFileHoldsTheEncodedBytes) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("a.bmp").toStdString();
  struct Case {
    int width, height;
    PixelFormat format;
  };
  // A row of 1 050 000 bytes is more than a piece; 1 x 1 000 000 is many pieces.
  const Case cases[] = {{7, 5, PixelFormat::Rgb24},
                        {5, 3, PixelFormat::Gray8},
                        {350000, 2, PixelFormat::Rgb24},
                        {1, 1000000, PixelFormat::Gray8},
                        {2481, 700, PixelFormat::Rgb24}};
  for (const Case& c : cases) {
    const Bitmap in = Pattern(c.width, c.height, c.format);
    WriteBmpFile(in, path, files::Links::Follow, 300);
    const std::string file = test::ReadFile(path);
    EXPECT_EQ(Bytes(file.begin(), file.end()), EncodeBmp(in, 300)) << c.width << "x" << c.height;
  }
  EXPECT_THROW(WriteBmpFile(Pattern(2, 2, PixelFormat::Rgb24),
                            dir.filePath("missing/a.bmp").toStdString(), files::Links::Follow),
               ImageError);
}

TEST(Bmp, SaveAndLoadFile) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("a.bmp").toStdString();
  const Bitmap in = Pattern(3, 3, PixelFormat::Rgb24);
  SaveBmp(in, path);
  EXPECT_EQ(LoadBmp(path).pixels, in.pixels);
  EXPECT_THROW(LoadBmp(dir.filePath("missing.bmp").toStdString()), ImageError);
  // Linux lets a folder be opened for reading and fails only at the read, so the system's reason
  // has to reach the message from there.
  try {
    ReadFileBytes(dir.path().toStdString());
    ADD_FAILURE() << "a folder was read";
  } catch (const ImageError& e) {
    EXPECT_EQ(e.what(), "Cannot read " + dir.path().toStdString() + ": Is a directory");
  }
}

TEST(PictureFiles, AFailedWriteLeavesTheOldFileWholeAndNoPartOfTheNew) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("scan.bmp").toStdString();
  const Bitmap old = Pattern(4, 4, PixelFormat::Rgb24);
  SaveBmp(old, path);
  chmod(path.c_str(), 0640);
  const Bitmap big = Pattern(300, 300, PixelFormat::Rgb24);
  {
    // The encoded picture takes 54 + 300 * 900 = 270054 bytes, more than the 65536 allowed, so
    // neither write can complete. The limit ends with this block, because the same picture must be
    // written in full further down.
    test::FileSizeLimit full(64 * 1024);
    EXPECT_THROW(SaveBmp(big, path), ImageError);
    EXPECT_THROW(WriteFileBytes(dir.filePath("new.jpg").toStdString(), EncodeBmp(big)), ImageError);
  }
  EXPECT_EQ(LoadBmp(path).pixels, old.pixels);
  // Hidden files are listed too, so a leftover temporary file with a leading dot would show up
  // just like a partial new.jpg.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"scan.bmp"});

  // A completed write replaces a link's target and keeps the file's mode.
  ASSERT_EQ(symlink("scan.bmp", dir.filePath("latest.bmp").toLocal8Bit().constData()), 0);
  SaveBmp(big, dir.filePath("latest.bmp").toStdString());
  // Renaming a new file over the link itself would turn latest.bmp into a plain file and leave
  // scan.bmp with the old pixels.
  EXPECT_TRUE(std::filesystem::is_symlink(dir.filePath("latest.bmp").toStdString()));
  EXPECT_EQ(LoadBmp(path).pixels, big.pixels);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(Bmp, ReadsHandBuiltFiles) {
  struct Case {
    const char* name;
    BmpSpec spec;
    PixelFormat format;
    Bytes pixels;  // expected, top row first
  };
  // Each spec follows the field order of BmpSpec. In the 1-bit case the bits 101 are the bottom
  // row and 010 the top row, so the expected bytes begin black, red, black. In a 4-bit byte the
  // high half is the left pixel: 0x12 is index 1, green, then 2, blue. The bit-field pixel 9, 8,
  // 7, 0 is the word 0x00070809, from which the masks take red 7, green 8 and blue 9.
  const Case cases[] = {
      // 1 bit: 3 pixels, rows bottom-up; palette black and red.
      {"1-bit",
       {3, 2, 1, 0, {0x000000, 0xFF0000}, {}, {{0b10100000}, {0b01000000}}},
       PixelFormat::Rgb24,
       {0, 0, 0, 255, 0, 0, 0, 0, 0, 255, 0, 0, 0, 0, 0, 255, 0, 0}},
      // 4 bit, top-down: indices 1 2 / 0 1.
      {"4-bit top-down",
       {2, -2, 4, 0, {0x000000, 0x00FF00, 0x0000FF}, {}, {{0x12}, {0x01}}},
       PixelFormat::Rgb24,
       {0, 255, 0, 0, 0, 255, 0, 0, 0, 0, 255, 0}},
      // 8 bit with a grey palette reads as grey.
      {"8-bit grey",
       {3, 1, 8, 0, {0x000000, 0x808080, 0xFFFFFF}, {}, {{2, 1, 0}}},
       PixelFormat::Gray8,
       {255, 128, 0}},
      // 8 bit with a colour palette reads as colour.
      {"8-bit colour",
       {2, 1, 8, 0, {0x102030, 0x405060}, {}, {{1, 0}}},
       PixelFormat::Rgb24,
       {0x40, 0x50, 0x60, 0x10, 0x20, 0x30}},
      // 24 bit, top-down, odd width.
      {"24-bit top-down",
       {1, -2, 24, 0, {}, {}, {{3, 2, 1}, {6, 5, 4}}},
       PixelFormat::Rgb24,
       {1, 2, 3, 4, 5, 6}},
      // 32 bit BGRA, the alpha byte ignored.
      {"32-bit",
       {2, 1, 32, 0, {}, {}, {{3, 2, 1, 0xFF, 6, 5, 4, 0}}},
       PixelFormat::Rgb24,
       {1, 2, 3, 4, 5, 6}},
      {"32-bit bit fields",
       {1, 1, 32, 3, {}, {0x00FF0000, 0x0000FF00, 0x000000FF}, {{9, 8, 7, 0}}},
       PixelFormat::Rgb24,
       {7, 8, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bitmap b = DecodeBmp(BuildBmp(c.spec));
    EXPECT_EQ(b.width, c.spec.width);
    EXPECT_EQ(b.height, c.spec.height < 0 ? -c.spec.height : c.spec.height);
    EXPECT_EQ(b.format, c.format);
    EXPECT_EQ(b.pixels, c.pixels);
  }
}

TEST(Bmp, RefusesBadData) {
  const Bytes good = EncodeBmp(Pattern(5, 4, PixelFormat::Rgb24));
  auto cut = [&](std::size_t n) { return Bytes(good.begin(), good.begin() + n); };
  // Changes a copy, so each such case differs from the good file in a single byte. Offsets 18, 28
  // and 30 are the low bytes of width, bit depth and compression. Offset 17 is the top byte of the
  // info header size, which turns 40 into 0x7F000028.
  auto with = [&](std::size_t at, std::uint8_t v) {
    Bytes b = good;
    b[at] = v;
    return b;
  };
  struct Case {
    const char* name;
    Bytes data;
  };
  const Case cases[] = {
      {"empty", {}},
      {"foreign", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0, 0, 0, 0,
                   0,   0,   0,   0,   0,   0,   0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"header only", cut(20)},
      {"no pixels", cut(54)},
      {"one row short", cut(good.size() - 16)},
      {"zero width", with(18, 0)},
      {"16 bit", with(28, 16)},
      {"RLE", with(30, 1)},
      {"huge header size", with(17, 0x7F)},
      {"bit fields in another order",
       BuildBmp({1, 1, 32, 3, {}, {0x000000FF, 0x0000FF00, 0x00FF0000}, {{1, 2, 3, 0}}})},
      {"palette cut off",
       [] {
         Bytes b = BuildBmp({2, 1, 8, 0, {1, 2, 3, 4}, {}, {{0, 1}}});
         // Keeps 8 of the 16 palette bytes, which is two of the four entries, and no pixels.
         b.resize(14 + 40 + 8);
         return b;
       }()},
  };
  for (const Case& c : cases)
    EXPECT_THROW(DecodeBmp(c.data), ImageError) << c.name;
}

TEST(Bitmap, CreateRefusesImpossibleSizes) {
  EXPECT_THROW(Bitmap::create(-1, 1, PixelFormat::Gray8), ImageError);
  // This asks for 3 * 2^40 bytes. In 32 bits the pixel count 2^40 would wrap to 0, so a size check
  // done in that width would miss it.
  EXPECT_THROW(Bitmap::create(1 << 20, 1 << 20, PixelFormat::Rgb24), ImageError);
  EXPECT_EQ(Bitmap::create(2, 3, PixelFormat::Rgb24).pixels.size(), 18u);
}

TEST(Bmp, EncodeRefusesABitmapWithMissingPixels) {
  Bitmap b = Bitmap::create(4, 4, PixelFormat::Rgb24);
  b.pixels.resize(10);
  EXPECT_THROW(EncodeBmp(b), ImageError);
}

}  // namespace
}  // namespace tarvix::image
