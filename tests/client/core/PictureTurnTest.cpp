#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include "client/core/PictureSaving.h"
#include "client/core/PictureTurn.h"
#include "client/core/Printing.h"
#include "platform/jpeg/JfifDensity.h"
#include "tests/support/TestSupport.h"

namespace tarvix::client {
namespace {

using image::Bitmap;
using image::PixelFormat;

// Four flat quarters, red, green, blue and white from the top left clockwise, so that
// every turn shows where each corner went and JPEG's loss stays small.
Bitmap Quarters(int width, int height) {
  Bitmap bitmap = Bitmap::create(width, height, PixelFormat::Rgb24);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const bool right = x >= width / 2;
      const bool bottom = y >= height / 2;
      std::uint8_t* p = bitmap.row(y) + 3 * x;
      const std::uint8_t colour[4][3] = {
          {220, 30, 30}, {30, 200, 30}, {30, 30, 220}, {240, 240, 240}};
      const int quarter = !bottom ? (right ? 1 : 0) : (right ? 3 : 2);  // TL TR BL BR
      std::copy(colour[quarter], colour[quarter] + 3, p);
    }
  return bitmap;
}

// The colour at a point as far in as a quarter of the picture from the corner given.
std::vector<int> CornerColour(const Bitmap& bitmap, bool right, bool bottom) {
  const int x = right ? bitmap.width * 3 / 4 : bitmap.width / 4;
  const int y = bottom ? bitmap.height * 3 / 4 : bitmap.height / 4;
  const std::uint8_t* p = bitmap.row(y) + bitmap.channels() * x;
  return std::vector<int>(p, p + bitmap.channels());
}

// The mean difference per byte of two bitmaps of one size and format.
double MeanDifference(const Bitmap& a, const Bitmap& b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i)
    sum += std::abs(a.pixels[i] - b.pixels[i]);
  return sum / static_cast<double>(a.pixels.size());
}

jpeg::JpegInfo InfoOf(const std::string& path) {
  const std::string bytes = test::ReadFile(path);
  return jpeg::ReadJpegInfo({bytes.begin(), bytes.end()});
}

Bitmap Decoded(const std::string& path) {
  jpeg::JpegImage jpeg;
  jpeg.loadFromFile(path);
  return jpeg.decode();
}

TEST(TurnQuarter, EveryPixelGoesWhereTheTurnPutsIt) {
  // 3 x 2, pixels numbered in reading order:  0 1 2 / 3 4 5.
  struct Case {
    PixelFormat format;
    TurnDirection direction;
    std::vector<std::uint8_t> turned;  // 2 x 3, reading order
  };
  const Case cases[] = {
      {PixelFormat::Gray8, TurnDirection::Right, {3, 0, 4, 1, 5, 2}},
      {PixelFormat::Gray8, TurnDirection::Left, {2, 5, 1, 4, 0, 3}},
      {PixelFormat::Rgb24, TurnDirection::Right, {3, 0, 4, 1, 5, 2}},
      {PixelFormat::Rgb24, TurnDirection::Left, {2, 5, 1, 4, 0, 3}},
  };
  for (const Case& c : cases) {
    Bitmap picture = Bitmap::create(3, 2, c.format);
    for (std::size_t i = 0; i < picture.pixels.size(); ++i)
      picture.pixels[i] = static_cast<std::uint8_t>(i / picture.channels());
    const Bitmap turned = TurnQuarter(picture, c.direction);
    ASSERT_EQ(turned.width, 2);
    ASSERT_EQ(turned.height, 3);
    EXPECT_EQ(turned.format, c.format);
    for (std::size_t i = 0; i < turned.pixels.size(); ++i)
      EXPECT_EQ(turned.pixels[i], c.turned[i / turned.channels()])
          << static_cast<int>(c.direction) << " byte " << i;
  }
}

// The picture files of one test, and SharedJpeg as start-up creates it.
class TurnPictureFileTest : public ::testing::Test {
 protected:
  std::string file(const std::string& name) const {
    return m_dir.filePath(QString::fromStdString(name)).toStdString();
  }
  // A colour picture saved as a server delivers it: baseline, with the given JFIF header.
  std::string saved(const std::string& name, const Bitmap& bitmap, std::uint16_t xDensity,
                    std::uint16_t yDensity) {
    jpeg::JpegImage encoder;
    encoder.assign(bitmap);
    const std::vector<std::uint8_t> data =
        jpeg::PatchJfifDensity(encoder.data(), xDensity, yDensity);
    test::WriteFile(file(name), std::string(data.begin(), data.end()));
    return file(name);
  }

  QTemporaryDir m_dir;
  jpeg::JpegImage m_shared;
};

// Each quarter's colour at both, within what a few JPEG encodings change.
void ExpectCornersNear(const Bitmap& turned, const Bitmap& expected) {
  ASSERT_EQ(turned.width, expected.width);
  ASSERT_EQ(turned.height, expected.height);
  for (const bool right : {false, true})
    for (const bool bottom : {false, true})
      for (std::size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(CornerColour(turned, right, bottom)[i],
                    CornerColour(expected, right, bottom)[i], 6)
            << right << bottom << i;
}

TEST_F(TurnPictureFileTest, RightThenLeftAndFourTurnsBringThePictureBack) {
  const std::string path = saved("page.jpg", Quarters(64, 48), 300, 300);
  const Bitmap before = Decoded(path);

  TurnPictureFile(m_shared, path, TurnDirection::Right);
  // The bottom left (blue) is now at the top left, the top left (red) at the top right.
  ExpectCornersNear(Decoded(path), TurnQuarter(before, TurnDirection::Right));
  EXPECT_NEAR(CornerColour(Decoded(path), false, false)[2], 220, 6);

  TurnPictureFile(m_shared, path, TurnDirection::Left);
  ExpectCornersNear(Decoded(path), before);
  EXPECT_LT(MeanDifference(Decoded(path), before), 3.0);

  const std::string other = saved("other.jpg", Quarters(64, 48), 300, 300);
  for (int turn = 0; turn < 4; ++turn)
    TurnPictureFile(m_shared, other, TurnDirection::Left);
  ExpectCornersNear(Decoded(other), before);
  EXPECT_LT(MeanDifference(Decoded(other), before), 5.0);
}

TEST_F(TurnPictureFileTest, TheDensityIsWrittenBackBothWaysOrTheDefaultWhereThereIsNone) {
  struct Case {
    const char* name;
    std::uint16_t x, y;    // the header as saved (units dots per inch)
    bool jfifDensity;      // false: as libjpeg writes it, no unit and 1 by 1
    std::uint16_t turned;  // both densities after the turn
  };
  const Case cases[] = {{"wide.jpg", 300, 200, true, 300},
                        {"zero.jpg", 0, 150, true, kDefaultDpi},
                        {"none.jpg", 0, 0, false, kDefaultDpi}};
  for (const Case& c : cases) {
    const std::string path = file(c.name);
    if (c.jfifDensity) {
      saved(c.name, Quarters(16, 8), c.x, c.y);
    } else {
      jpeg::JpegImage encoder;
      encoder.assign(Quarters(16, 8));
      encoder.saveToFile(path);
    }
    TurnPictureFile(m_shared, path, TurnDirection::Right);
    const jpeg::JpegInfo info = InfoOf(path);
    EXPECT_EQ(info.densityUnit, 1) << c.name;
    EXPECT_EQ(info.xDensity, c.turned) << c.name;
    EXPECT_EQ(info.yDensity, c.turned) << c.name;
    EXPECT_EQ(info.width, 8) << c.name;
  }
}

TEST_F(TurnPictureFileTest, TheLastSavesGreyTurnsAColourPictureGreyAndAColourSaveKeepsColour) {
  const std::string path = saved("colour.jpg", Quarters(32, 32), 200, 200);
  TurnPictureFile(m_shared, path, TurnDirection::Right);  // no save since start-up
  EXPECT_EQ(InfoOf(path).components, 3);

  const std::string scans = file("scan.jpg");
  SaveScannedBitmap(m_shared, Quarters(8, 8), {true, 300}, scans);  // a grey save
  TurnPictureFile(m_shared, path, TurnDirection::Right);
  EXPECT_EQ(InfoOf(path).components, 1);
  EXPECT_EQ(m_shared.quality(), kSaveQuality);
  EXPECT_EQ(LoadWithSettings(m_shared, saved("copy.jpg", Quarters(8, 8), 300, 300)).format,
            PixelFormat::Gray8);

  SaveScannedBitmap(m_shared, Quarters(8, 8), {false, 300}, scans);  // a colour save
  const std::string other = saved("other.jpg", Quarters(32, 32), 200, 200);
  TurnPictureFile(m_shared, other, TurnDirection::Left);
  EXPECT_EQ(InfoOf(other).components, 3);
  EXPECT_EQ(LoadWithSettings(m_shared, other).format, PixelFormat::Rgb24);
}

TEST_F(TurnPictureFileTest, AFailureLeavesTheFileAsItWas) {
  const std::string path = saved("page.jpg", Quarters(400, 300), 300, 300);
  const std::string before = test::ReadFile(path);
  ASSERT_GT(before.size(), 4096u);
  {
    // The turned picture cannot be written whole: the new file goes, the old one stays.
    test::FileSizeLimit full(4096);
    EXPECT_THROW(TurnPictureFile(m_shared, path, TurnDirection::Right), jpeg::JpegError);
  }
  EXPECT_EQ(test::ReadFile(path), before);
  EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"page.jpg"});

  const std::string broken = file("broken.jpg");
  test::WriteFile(broken, "JFIF but no picture");
  EXPECT_THROW(TurnPictureFile(m_shared, broken, TurnDirection::Left), jpeg::JpegError);
  EXPECT_EQ(test::ReadFile(broken), "JFIF but no picture");
  EXPECT_THROW(TurnPictureFile(m_shared, file("missing.jpg"), TurnDirection::Left),
               std::system_error);
}

}  // namespace
}  // namespace tarvix::client
