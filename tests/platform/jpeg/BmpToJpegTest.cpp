/*
 * Checks the conversion of a BMP file into a JPEG file against a reference made in memory.
 * MakeBmp() produces the input, the fixture stores it in a temporary folder, ConvertBmpToJpeg()
 * writes the JPEG, and Reference() takes the same bytes through JpegImage for a comparison byte by
 * byte. The conversion uses up its input: the BMP is gone afterwards whether it succeeded or
 * failed, so a test has to write it anew before the next call.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/image/Bitmap.h"
#include "platform/jpeg/BmpToJpeg.h"
#include "platform/jpeg/JfifDensity.h"
#include "platform/jpeg/JpegImage.h"
#include "tests/support/TestSupport.h"

namespace tarvix::jpeg {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Writes the low byte first: 300, which is 0x012C, becomes 2C 01 in two bytes. Higher bytes beyond
// the count are dropped.
void Put(Bytes& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i)
    out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

enum class Palette { None, Grey, Colour };

// A BMP file of the given depth whose pixels vary in every direction and channel, with
// rows of a width that needs padding.
Bytes MakeBmp(int width, int height, int bits, bool topDown, Palette palette) {
  // Palettes have their full size, 2 entries at 1 bit and 256 at 8 bits. Deeper pictures have
  // none, and the palette loop below does not run.
  const int colours = bits <= 8 ? 1 << bits : 0;
  // Rounds the bits of a row up to whole 32-bit words: 101 pixels of 24 bits are 2424 bits, (2424
  // + 31) / 32 = 76 words, so 304 bytes with one of padding.
  const std::size_t rowBytes = ((static_cast<std::size_t>(width) * bits + 31) / 32) * 4;
  const std::size_t offset = 14 + 40 + 4 * colours;
  Bytes out{'B', 'M'};
  Put(out, static_cast<std::uint32_t>(offset + rowBytes * height), 4);
  Put(out, 0, 4);
  Put(out, static_cast<std::uint32_t>(offset), 4);
  Put(out, 40, 4);
  Put(out, static_cast<std::uint32_t>(width), 4);
  Put(out, static_cast<std::uint32_t>(topDown ? -height : height), 4);
  Put(out, 1, 2);
  Put(out, static_cast<std::uint32_t>(bits), 2);
  Put(out, 0, 4);
  Put(out, static_cast<std::uint32_t>(rowBytes * height), 4);
  Put(out, 11811, 4);
  Put(out, 11811, 4);
  Put(out, static_cast<std::uint32_t>(colours), 4);
  Put(out, 0, 4);
  for (int i = 0; i < colours; ++i) {
    // Spreads the entries from 0 to 255, in steps of 17 at 4 bits. Entries are stored as blue,
    // green, red, 0; in the colour palette v * 7 wraps at 256, so the three channels run
    // differently. Palette::None with 8 bits or fewer would also get the colour entries.
    const int v = i * 255 / (colours - 1);
    if (palette == Palette::Grey)
      out.insert(out.end(), {std::uint8_t(v), std::uint8_t(v), std::uint8_t(v), 0});
    else
      out.insert(out.end(), {std::uint8_t(255 - v), std::uint8_t(v * 7), std::uint8_t(v), 0});
  }
  // The pattern runs over the padding as well, so padding bytes taken for pixels would show up in
  // the JPEG.
  for (int row = 0; row < height; ++row)
    for (std::size_t i = 0; i < rowBytes; ++i)
      out.push_back(static_cast<std::uint8_t>((i * 29 + row * 13 + (i * row) / 5) & 0xFF));
  return out;
}

// What the conversion has always written: the BMP decoded, encoded by a JpegImage with
// its defaults and the quality asked for, the density patched into its header.
Bytes Reference(const Bytes& bmp, const BmpConversion& options) {
  JpegImage picture;
  picture.setQuality(options.quality);
  picture.assign(image::DecodeBmp(bmp));
  if (options.dotsPerInch == 0)
    return picture.data();
  return PatchJfifDensity(picture.data(), options.dotsPerInch, options.dotsPerInch);
}

class BmpToJpegTest : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const {
    return m_dir.filePath(name.c_str()).toStdString();
  }
  Bytes read(const std::string& name) const {
    const std::string text = test::ReadFile(path(name));
    return {text.begin(), text.end()};
  }
  void write(const std::string& name, const Bytes& bytes) const {
    test::WriteFile(path(name), std::string(bytes.begin(), bytes.end()));
  }
  QTemporaryDir m_dir;
};

TEST_F(BmpToJpegTest, TheJpegIsByteForByteWhatTheDecodedPictureEncodesTo) {
  struct Case {
    const char* name;
    int width, height, bits;
    bool topDown;
    Palette palette;
  };
  // 150 rows span three of the pieces the rows are read in, the last one short.
  const Case cases[] = {
      {"24-bit", 101, 150, 24, false, Palette::None},
      {"24-bit top-down", 37, 150, 24, true, Palette::None},
      {"8-bit grey", 103, 150, 8, false, Palette::Grey},
      {"8-bit colour palette", 45, 70, 8, false, Palette::Colour},
      {"8-bit grey top-down", 9, 65, 8, true, Palette::Grey},
      {"32-bit", 33, 66, 32, false, Palette::None},
      {"4-bit", 35, 20, 4, false, Palette::Colour},
      {"1-bit", 17, 9, 1, true, Palette::Grey},
      {"one pixel", 1, 1, 24, false, Palette::None},
  };
  for (const Case& c : cases) {
    const Bytes bmp = MakeBmp(c.width, c.height, c.bits, c.topDown, c.palette);
    for (const BmpConversion options :
         {BmpConversion{90, 300}, BmpConversion{90, 0}, BmpConversion{80, 65535}}) {
      // Written again for each set of options, because the previous conversion deleted it.
      write("scan.bmp", bmp);
      ConvertBmpToJpeg(path("scan.bmp"), path("scan.jpg"), options);
      EXPECT_EQ(read("scan.jpg"), Reference(bmp, options))
          << c.name << ", quality " << options.quality << ", " << options.dotsPerInch << " dpi";
      EXPECT_FALSE(fs::exists(path("scan.bmp"))) << c.name;
    }
  }
  const JpegInfo grey = ReadJpegInfo(read("scan.jpg"));
  EXPECT_EQ(grey.components, 3);  // a grey picture becomes a colour file
  EXPECT_EQ(grey.densityUnit, 1);
  // scan.jpg still holds the last conversion of the loops, one pixel at 65535 dpi, which is the
  // largest value the 16-bit JFIF density field can hold.
  EXPECT_EQ(grey.xDensity, 65535);
}

TEST_F(BmpToJpegTest, AFailureLeavesNoJpegAndStillDeletesTheBmp) {
  const Bytes good = MakeBmp(20, 10, 24, false, Palette::None);
  Bytes truncated = good;
  // A row of 20 pixels takes 60 bytes and needs no padding, so the missing byte belongs to the
  // last pixel and not to filler.
  truncated.resize(good.size() - 1);
  struct Case {
    const char* name;
    Bytes bmp;
    std::string jpeg;
  };
  const Case cases[] = {
      {"no BMP", {'B', 'M', 0, 0}, "out.jpg"},
      {"pixels cut short", truncated, "out.jpg"},
      {"JPEG folder missing", good, "missing/out.jpg"},
  };
  for (const Case& c : cases) {
    write("scan.bmp", c.bmp);
    EXPECT_THROW(ConvertBmpToJpeg(path("scan.bmp"), path(c.jpeg)), JpegError) << c.name;
    EXPECT_FALSE(fs::exists(path("scan.bmp"))) << c.name;
    EXPECT_FALSE(fs::exists(path(c.jpeg))) << c.name;
  }
  try {
    ConvertBmpToJpeg(path("never.bmp"), path("out.jpg"));
    FAIL() << "no error for a missing BMP";
  } catch (const JpegError& e) {
    EXPECT_NE(std::string(e.what()).find("never.bmp"), std::string::npos) << e.what();
  }
}

TEST_F(BmpToJpegTest, LinksPlantedUnderEitherNameAreNotFollowed) {
  const Bytes secret = MakeBmp(4, 4, 24, false, Palette::None);
  write("secret.bmp", secret);
  ASSERT_EQ(symlink(path("secret.bmp").c_str(), path("temp.bmp").c_str()), 0);
  EXPECT_THROW(ConvertBmpToJpeg(path("temp.bmp"), path("temp.jpg")), JpegError);
  EXPECT_FALSE(fs::exists(path("temp.jpg")));
  EXPECT_EQ(read("secret.bmp"), secret);  // the link went, its target stayed

  write("precious.txt", {'k', 'e', 'e', 'p'});
  ASSERT_EQ(symlink(path("precious.txt").c_str(), path("temp.jpg").c_str()), 0);
  // This creates a plain file, since the failed conversion above removed the link of that name.
  write("temp.bmp", secret);
  ConvertBmpToJpeg(path("temp.bmp"), path("temp.jpg"));
  // Reading temp.jpg would follow a link, so only is_symlink() shows that the name now belongs to
  // a file of its own and the JPEG was not written through to precious.txt.
  EXPECT_FALSE(fs::is_symlink(path("temp.jpg")));
  EXPECT_EQ(read("temp.jpg"), Reference(secret, {}));
  EXPECT_EQ(read("precious.txt"), (Bytes{'k', 'e', 'e', 'p'}));
}

}  // namespace
}  // namespace tarvix::jpeg
