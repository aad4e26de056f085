/*
 * Checks an object that holds one encoded JPEG together with its coding settings. Flat() supplies
 * single colours where pixel values are compared and Noise() supplies detail where size matters;
 * Encode() passes them through assign() to bytes, which ReadJpegInfo() or another JpegImage then
 * reads. Settings are made before assign(), which encodes with those in force; changing the grey
 * setting later leaves the stored picture as it is. Errors are expected as JpegError and must not
 * disturb a picture already held.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/jpeg/JpegImage.h"
#include "tests/support/TestSupport.h"

namespace tarvix::jpeg {
namespace {

using image::Bitmap;
using image::PixelFormat;
using Bytes = std::vector<std::uint8_t>;

Bitmap Flat(int width, int height, PixelFormat format, std::uint8_t r, std::uint8_t g = 0,
            std::uint8_t b = 0) {
  Bitmap bitmap = Bitmap::create(width, height, format);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = bitmap.row(y) + x * bitmap.channels();
      // A grey bitmap has one channel and takes r as its value; g and b are then ignored.
      p[0] = r;
      if (format == PixelFormat::Rgb24) {
        p[1] = g;
        p[2] = b;
      }
    }
  return bitmap;
}

// Detail that the quality setting has to work on.
Bitmap Noise(int width, int height) {
  Bitmap bitmap = Bitmap::create(width, height, PixelFormat::Rgb24);
  std::uint32_t seed = 12345;
  for (auto& v : bitmap.pixels) {
    // A linear congruential generator with a fixed seed, so each run gets the same picture. The
    // unsigned product wraps modulo 2^32, which is well defined. The byte is taken from bits 16 to
    // 23, because the lowest bits of such a generator repeat after a few steps.
    seed = seed * 1103515245u + 12345u;
    v = static_cast<std::uint8_t>(seed >> 16);
  }
  return bitmap;
}

Bytes Encode(const Bitmap& bitmap, int quality = 90, bool grayscale = false,
             bool progressive = false) {
  JpegImage jpeg;
  jpeg.setQuality(quality);
  jpeg.setGrayscale(grayscale);
  jpeg.setProgressive(progressive);
  jpeg.assign(bitmap);
  return jpeg.data();
}

TEST(JpegImage, DefaultsOfANewObject) {
  const JpegImage jpeg;
  EXPECT_EQ(jpeg.quality(), 90);
  EXPECT_FALSE(jpeg.grayscale());
  EXPECT_FALSE(jpeg.progressive());
  EXPECT_TRUE(jpeg.empty());
}

TEST(JpegImage, ComponentsFollowTheGreySetting) {
  struct Case {
    PixelFormat in;
    bool grayscale;
    int components;
  };
  const Case cases[] = {{PixelFormat::Gray8, false, 3},
                        {PixelFormat::Gray8, true, 1},
                        {PixelFormat::Rgb24, false, 3},
                        {PixelFormat::Rgb24, true, 1}};
  for (const Case& c : cases) {
    const JpegInfo info = ReadJpegInfo(Encode(Flat(9, 5, c.in, 100, 100, 100), 90, c.grayscale));
    EXPECT_EQ(info.components, c.components) << static_cast<int>(c.in) << c.grayscale;
    EXPECT_EQ(info.width, 9);
    EXPECT_EQ(info.height, 5);
  }
}

TEST(JpegImage, WritesJfifWithDefaultDensity) {
  const JpegInfo info = ReadJpegInfo(Encode(Flat(4, 4, PixelFormat::Rgb24, 1, 2, 3)));
  EXPECT_TRUE(info.jfif);
  // Unit 0 means that the two densities give only an aspect ratio, here 1:1.
  EXPECT_EQ(info.densityUnit, 0);
  EXPECT_EQ(info.xDensity, 1);
  EXPECT_EQ(info.yDensity, 1);
  EXPECT_FALSE(info.progressive);
}

TEST(JpegImage, QualityChangesTheSize) {
  // A flat picture has hardly any detail to discard, so its size would say little about the
  // quality setting.
  const Bitmap noise = Noise(64, 64);
  const std::size_t low = Encode(noise, 20).size();
  const std::size_t mid = Encode(noise, 80).size();
  const std::size_t high = Encode(noise, 100).size();
  EXPECT_LT(low, mid);
  EXPECT_LT(mid, high);
}

TEST(JpegImage, ProgressiveFlagIsWrittenAndReadBack) {
  for (const bool progressive : {false, true}) {
    const Bytes data = Encode(Noise(32, 32), 90, false, progressive);
    EXPECT_EQ(ReadJpegInfo(data).progressive, progressive);
    JpegImage loaded;
    // Set to the opposite first, so a match shows that loading took the flag from the file.
    loaded.setProgressive(!progressive);
    loaded.loadFromData(data);
    EXPECT_EQ(loaded.progressive(), progressive);
    EXPECT_EQ(loaded.decode().width, 32);
  }
}

TEST(JpegImage, LoadKeepsBytesAndSettings) {
  Bytes data = Encode(Noise(16, 8));
  data.insert(data.end(), {0xDE, 0xAD});  // trailing bytes after EOI are kept as well
  JpegImage jpeg;
  jpeg.setQuality(80);
  jpeg.setGrayscale(true);
  jpeg.loadFromData(data);
  EXPECT_EQ(jpeg.data(), data);
  EXPECT_EQ(jpeg.width(), 16);
  EXPECT_EQ(jpeg.height(), 8);
  // Unlike the progressive flag, the quality and the grey setting are not taken from the loaded
  // file.
  EXPECT_EQ(jpeg.quality(), 80);
  EXPECT_TRUE(jpeg.grayscale());

  QTemporaryDir dir;
  const std::string path = dir.filePath("a.jpg").toStdString();
  jpeg.saveToFile(path);
  EXPECT_EQ(test::ReadFile(path), std::string(data.begin(), data.end()));
  JpegImage again;
  again.loadFromFile(path);
  EXPECT_EQ(again.data(), data);
}

TEST(JpegImage, DecodeOfAFlatColourIsCloseToIt) {
  struct Case {
    PixelFormat format;
    bool grayscale;
    std::uint8_t r, g, b;
  };
  const Case cases[] = {{PixelFormat::Rgb24, false, 200, 40, 90},
                        {PixelFormat::Gray8, false, 77, 77, 77},
                        {PixelFormat::Gray8, true, 150, 150, 150}};
  for (const Case& c : cases) {
    JpegImage jpeg;
    jpeg.setGrayscale(c.grayscale);
    // Neither 17 nor 11 is a multiple of the 8-pixel JPEG block, so the blocks at the right and
    // bottom edges are only partly covered by the picture.
    jpeg.assign(Flat(17, 11, c.format, c.r, c.g, c.b));
    const Bitmap out = jpeg.decode();
    ASSERT_EQ(out.width, 17);
    ASSERT_EQ(out.height, 11);
    ASSERT_EQ(out.format, c.grayscale ? PixelFormat::Gray8 : PixelFormat::Rgb24);
    const std::uint8_t want[3] = {c.r, c.g, c.b};
    // The index modulo the channel count picks the expected channel: byte 4 of an RGB picture is 4
    // % 3 = 1, green, and with one channel the result stays 0. The coding is lossy, hence the
    // margin of 3.
    for (std::size_t i = 0; i < out.pixels.size(); ++i)
      ASSERT_LE(std::abs(out.pixels[i] - want[i % out.channels()]), 3) << "byte " << i;
  }
}

TEST(JpegImage, DecodingWithTheGreySettingGivesTheLuminance) {
  JpegImage colour;
  colour.assign(Flat(8, 8, PixelFormat::Rgb24, 200, 40, 90));
  EXPECT_EQ(colour.decodeWithSettings().format, PixelFormat::Rgb24);

  colour.setGrayscale(true);  // the stored picture stays in colour; only its reading changes
  const Bitmap grey = colour.decodeWithSettings();
  ASSERT_EQ(grey.format, PixelFormat::Gray8);
  ASSERT_EQ(grey.width, 8);
  // The usual JPEG luminance weights in thousandths: 59800 + 23480 + 10260 = 93540, which gives 93
  // after the integer division.
  const int luminance = (299 * 200 + 587 * 40 + 114 * 90) / 1000;
  for (const std::uint8_t v : grey.pixels)
    ASSERT_LE(std::abs(v - luminance), 3);
  EXPECT_EQ(colour.decode().format, PixelFormat::Rgb24);
}

TEST(JpegImage, LargeOutputGrowsTheBuffer) {
  // Several times the first output block: the encoded data must come back whole.
  const Bitmap noise = Noise(600, 400);
  JpegImage jpeg;
  jpeg.setQuality(100);
  jpeg.assign(noise);
  // The raw pixels take 600 * 400 * 3 = 720000 bytes, and noise at quality 100 shrinks little, so
  // the result clears 262144.
  EXPECT_GT(jpeg.data().size(), 256u * 1024);
  EXPECT_EQ(jpeg.data()[jpeg.data().size() - 2], 0xFF);
  EXPECT_EQ(jpeg.data().back(), 0xD9);  // EOI
  EXPECT_EQ(jpeg.decode().pixels.size(), noise.pixels.size());
}

TEST(JpegImage, GarbageAndMisuseGiveJpegError) {
  const Bytes good = Encode(Noise(8, 8));
  const Bytes cases[] = {
      {},
      {'B', 'M', 0, 0, 0, 0},
      {0xFF, 0xD8},
      Bytes(good.begin(), good.begin() + 40),
  };
  for (const Bytes& data : cases) {
    // A new object for each case, so empty() shows that the failed load stored nothing.
    JpegImage jpeg;
    EXPECT_THROW(jpeg.loadFromData(data), JpegError) << data.size() << " bytes";
    EXPECT_THROW(ReadJpegInfo(data), JpegError);
    EXPECT_TRUE(jpeg.empty());
  }
  JpegImage jpeg;
  EXPECT_THROW(jpeg.decode(), JpegError);
  EXPECT_THROW(jpeg.assign(Bitmap{}), JpegError);
  Bitmap shortPixels = Bitmap::create(8, 8, PixelFormat::Rgb24);
  shortPixels.pixels.resize(5);
  EXPECT_THROW(jpeg.assign(shortPixels), JpegError);
  // JPEG keeps width and height in 16 bits, so a width of 70000 is beyond the 65535 the format can
  // express.
  EXPECT_THROW(jpeg.assign(Flat(70000, 1, PixelFormat::Gray8, 0)), JpegError);
  EXPECT_THROW(jpeg.loadFromFile("/nonexistent/a.jpg"), JpegError);
  jpeg.loadFromData(good);
  EXPECT_THROW(jpeg.saveToFile("/nonexistent/a.jpg"), JpegError);
  EXPECT_EQ(jpeg.data(), good);  // a failed load or save loses nothing
  EXPECT_THROW(jpeg.loadFromData({1, 2, 3}), JpegError);
  EXPECT_EQ(jpeg.data(), good);
}

}  // namespace
}  // namespace tarvix::jpeg
