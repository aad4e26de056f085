/*
 * Saves scanned bitmaps and regions cut from a preview as JPEG files in a private folder, then
 * reads the files back to check size, colour, density and numbering. Every save made through the
 * fixture uses one encoder, m_shared, and its state is checked along with the files, because a
 * save can inherit settings from the one before. CutBlock is tested apart, on pictures small
 * enough to write out.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <string>
#include <vector>

#include "client/core/PictureSaving.h"
#include "tests/support/TestPictures.h"
#include "tests/support/TestSupport.h"

namespace tarvix::client {
namespace {

using image::Bitmap;
using image::PixelFormat;

using test::ColourRamp;

// Encodes with an object of its own, so that making test input never changes the settings or data
// of m_shared.
std::vector<std::uint8_t> Jpeg(const Bitmap& bitmap, bool progressive) {
  jpeg::JpegImage encoder;
  encoder.setProgressive(progressive);
  encoder.assign(bitmap);
  return encoder.data();
}

jpeg::JpegInfo InfoOf(const std::string& path) {
  const std::string bytes = test::ReadFile(path);
  return jpeg::ReadJpegInfo({bytes.begin(), bytes.end()});
}

// The temporary folder and the pictures' folder, both private to the test.
class PictureSavingTest : public ::testing::Test {
 protected:
  std::string picture(const std::string& name) const {
    return m_pictures.path().toStdString() + "/" + name;
  }
  // The destination callback gives the same path for each region, so the numbers in names such as
  // scan_1.jpg are added by the saving code.
  std::vector<std::string> quickSave(const PreviewPicture& preview,
                                     const std::vector<Region>& regions, SaveChoice choice,
                                     const std::string& destination) {
    std::vector<std::string> saved;
    QuickSaveRegions(
        m_shared, preview, regions, choice, [&] { return destination; },
        [&](const std::string& name) { saved.push_back(name); });
    return saved;
  }

  QTemporaryDir m_temp;
  // Must stay after m_temp: members are initialised in declaration order, and this one needs that
  // folder's path.
  test::ScopedEnv m_tempVariable{"temp", m_temp.path().toUtf8().constData()};
  QTemporaryDir m_pictures;
  jpeg::JpegImage m_shared;  // SharedJpeg as start-up creates it
};

TEST_F(PictureSavingTest, AScannedBitmapIsSavedAtQuality80WithItsDensityAndNumbered) {
  const Bitmap page = ColourRamp(120, 90);
  EXPECT_EQ(SaveScannedBitmap(m_shared, page, {true, 300}, picture("page.jpg")),
            picture("page.jpg"));
  EXPECT_EQ(SaveScannedBitmap(m_shared, page, {false, 150}, picture("page.jpg")),
            picture("page_1.jpg"));

  const jpeg::JpegInfo grey = InfoOf(picture("page.jpg"));
  EXPECT_EQ(grey.components, 1);
  EXPECT_EQ(grey.densityUnit, 1);
  EXPECT_EQ(grey.xDensity, 300);
  EXPECT_EQ(grey.yDensity, 300);
  const jpeg::JpegInfo colour = InfoOf(picture("page_1.jpg"));
  EXPECT_EQ(colour.components, 3);
  EXPECT_EQ(colour.xDensity, 150);
  EXPECT_FALSE(colour.progressive);

  // Quality 80: the same bytes as an encoder of its own at 80 gives, density apart.
  jpeg::JpegImage at80;
  at80.setQuality(80);
  at80.assign(page);
  EXPECT_EQ(InfoOf(picture("page_1.jpg")).width, 120);
  // Sizes are compared instead of bytes because the density fields differ. Equal sizes also show
  // that setting the density adds no bytes to the file.
  EXPECT_EQ(std::filesystem::file_size(picture("page_1.jpg")), at80.data().size());
  EXPECT_EQ(m_shared.quality(), 80);
  EXPECT_FALSE(m_shared.grayscale());
}

TEST_F(PictureSavingTest, AQuickSaveOfThreeRegionsTakesConsecutiveNamesInRegionOrder) {
  const std::vector<std::uint8_t> bytes = Jpeg(ColourRamp(300, 400), false);
  // Preview and picture are the same size, so the scale is 1 and a cut measures Right - Left by
  // Bottom - Top: 199 - 100 = 99 wide and 249 - 100 = 149 high.
  const std::vector<Region> regions{{0, 0, 99, 99}, {100, 100, 199, 249}, {10, 20, 40, 60}};
  const std::vector<std::string> saved =
      quickSave({bytes, nullptr, {300, 400}}, regions, {false, 75}, picture("scan.jpg"));
  EXPECT_EQ(saved, (std::vector<std::string>{picture("scan.jpg"), picture("scan_1.jpg"),
                                             picture("scan_2.jpg")}));
  EXPECT_EQ(InfoOf(picture("scan_1.jpg")).width, 99);
  EXPECT_EQ(InfoOf(picture("scan_1.jpg")).height, 149);
  EXPECT_EQ(InfoOf(picture("scan_2.jpg")).xDensity, 75);
  // "pv.jpg" lived only while the preview was loaded.
  EXPECT_FALSE(std::filesystem::exists(m_temp.path().toStdString() + "/pv.jpg"));
}

TEST_F(PictureSavingTest, TheCutFollowsThePicturesOwnSizeRoundedToEven) {
  // 637 x 825 pixels shown in 300 x 400: 212.33 x 412.5 becomes 212 x 412.
  const std::vector<std::uint8_t> bytes = Jpeg(ColourRamp(637, 825), false);
  quickSave({bytes, nullptr, {300, 400}}, {{10, 20, 110, 220}}, {false, 300}, picture("a.jpg"));
  EXPECT_EQ(InfoOf(picture("a.jpg")).width, 212);
  EXPECT_EQ(InfoOf(picture("a.jpg")).height, 412);
}

TEST_F(PictureSavingTest, SharedJpegCarriesGreyAndProgressiveFromSaveToSave) {
  const Bitmap page = ColourRamp(64, 64);
  const std::vector<std::uint8_t> progressive = Jpeg(page, true);
  const std::vector<std::uint8_t> baseline = Jpeg(page, false);
  const std::vector<Region> one{{0, 0, 31, 31}};

  // Each save in this test asks for p.jpg, so p, p_1, p_2 and p_3 follow the order of the saves.
  // Loading this preview is what makes m_shared progressive.
  quickSave({progressive, nullptr, {64, 64}}, one, {true, 300}, picture("p.jpg"));
  EXPECT_TRUE(InfoOf(picture("p.jpg")).progressive);
  EXPECT_EQ(InfoOf(picture("p.jpg")).components, 1);
  // A bitmap save after it loads nothing: still progressive; colour as now chosen.
  SaveScannedBitmap(m_shared, page, {false, 300}, picture("p.jpg"));
  EXPECT_TRUE(InfoOf(picture("p_1.jpg")).progressive);
  EXPECT_EQ(InfoOf(picture("p_1.jpg")).components, 3);

  // A native-transfer preview is cut from its bitmap and loads nothing either.
  quickSave({{}, &page, {64, 64}}, one, {false, 300}, picture("p.jpg"));
  EXPECT_TRUE(InfoOf(picture("p_2.jpg")).progressive);

  // Loading a baseline preview switches progressive off again, in the file and on m_shared.
  quickSave({baseline, nullptr, {64, 64}}, one, {false, 300}, picture("p.jpg"));
  EXPECT_FALSE(InfoOf(picture("p_3.jpg")).progressive);
  EXPECT_FALSE(m_shared.progressive());
}

TEST_F(PictureSavingTest, WithoutRegionsOrPictureNothingIsSaved) {
  // With neither JPEG bytes nor a bitmap the encoder is left alone, so its quality is still the 90
  // of a new JpegImage and not the 80 of a save.
  EXPECT_TRUE(quickSave({{}, nullptr, {300, 400}}, {{0, 0, 50, 50}}, {true, 300}, picture("x.jpg"))
                  .empty());
  EXPECT_EQ(m_shared.quality(), 90);  // untouched without a preview

  const std::vector<std::uint8_t> bytes = Jpeg(ColourRamp(30, 40), true);
  EXPECT_TRUE(quickSave({bytes, nullptr, {300, 400}}, {}, {true, 300}, picture("x.jpg")).empty());
  // The settings of the save and the preview's data stay on the object.
  EXPECT_EQ(m_shared.quality(), 80);
  EXPECT_TRUE(m_shared.grayscale());
  EXPECT_EQ(m_shared.data(), bytes);
  EXPECT_FALSE(std::filesystem::exists(picture("x.jpg")));
}

TEST_F(PictureSavingTest, AFileThatCannotBeWrittenEndsTheQuickSaveAfterThoseBefore) {
  const std::vector<std::uint8_t> bytes = Jpeg(ColourRamp(300, 400), false);
  const std::vector<Region> regions{{0, 0, 50, 50}, {60, 60, 120, 120}, {0, 200, 50, 250}};
  std::vector<std::string> saved;
  // The destination is asked for once per region, when its turn comes. The second answer lies in a
  // folder that was never created, so that write throws and the third region is not reached: calls
  // stays at 2, and just the first name is reported.
  int calls = 0;
  EXPECT_THROW(QuickSaveRegions(
                   m_shared, {bytes, nullptr, {300, 400}}, regions, {false, 300},
                   [&] { return ++calls == 1 ? picture("a.jpg") : picture("gone/a.jpg"); },
                   [&](const std::string& name) { saved.push_back(name); }),
               std::exception);
  EXPECT_EQ(saved, std::vector<std::string>{picture("a.jpg")});
  EXPECT_EQ(calls, 2);
}

TEST(CutBlock, PixelsBeyondThePictureAreWhiteAndGreyBecomesThreeComponents) {
  Bitmap grey = Bitmap::create(2, 2, PixelFormat::Gray8);
  grey.pixels = {10, 20, 30, 40};
  // The block is x, y, width, height. Two by two from (1, 1) covers one pixel of the picture, the
  // 40 at its bottom right, repeated for red, green and blue; the other three lie outside.
  const Bitmap cut = CutBlock(grey, {1, 1, 2, 2});
  ASSERT_EQ(cut.format, PixelFormat::Rgb24);
  EXPECT_EQ(cut.pixels, (std::vector<std::uint8_t>{40, 40, 40, 255, 255, 255,  //
                                                   255, 255, 255, 255, 255, 255}));
  // Takes columns -1 and 0 of row 0, so byte 3 starts the picture's own first pixel.
  const Bitmap left = CutBlock(ColourRamp(4, 4), {-1, 0, 2, 1});
  EXPECT_EQ(left.pixels[0], 255);  // left of the picture
  EXPECT_EQ(left.pixels[3], 0);    // its first pixel: red 0
}

}  // namespace
}  // namespace tarvix::client
