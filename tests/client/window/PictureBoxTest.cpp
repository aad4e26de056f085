/*
 * Checks the picture widget without a window: synthetic bitmaps go through the Qt image
 * conversions and into the box directly or as JPEG files, and the results are compared by size,
 * bytes and signal count.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>

#include "client/window/PictureBox.h"
#include "platform/jpeg/JpegImage.h"
#include "tests/support/TestSupport.h"

namespace tarvix::client {
namespace {

// Counts bytes, not pixels, across a row, so neighbouring channels differ; each row starts 3
// higher, so a swapped channel or shifted row shows up.
image::Bitmap Gradient(int width, int height, image::PixelFormat format) {
  image::Bitmap bitmap = image::Bitmap::create(width, height, format);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width * bitmap.channels(); ++x)
      bitmap.row(y)[x] = static_cast<std::uint8_t>((x + 3 * y) % 256);
  return bitmap;
}

TEST(PictureBox, BitmapsAndQtImagesConvertBothWays) {
  for (const auto format : {image::PixelFormat::Gray8, image::PixelFormat::Rgb24}) {
    // An odd width, so Qt's row padding differs from the bitmap's packed rows.
    const image::Bitmap bitmap = Gradient(13, 7, format);
    const QImage picture = ToQImage(bitmap);
    EXPECT_EQ(picture.size(), QSize(13, 7));
    const image::Bitmap back = FromQImage(picture);
    EXPECT_EQ(back.format, format);
    // Comparing whole buffers also catches padding: 13 grey pixels take 13 bytes packed but 16 in
    // a 4-byte-aligned row.
    EXPECT_EQ(back.pixels, bitmap.pixels);
  }
}

TEST(PictureBox, AJpegFileKeepsItsBytesAndABitmapHasNone) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("page.jpg").toStdString();
  jpeg::JpegImage jpeg;
  jpeg.assign(Gradient(40, 30, image::PixelFormat::Rgb24));
  jpeg.saveToFile(path);

  PictureBox box;
  QSignalSpy changed(&box, &PictureBox::pictureChanged);
  box.loadFile(path);
  EXPECT_TRUE(box.hasPicture());
  EXPECT_EQ(box.picture().size(), QSize(40, 30));
  // Equal bytes mean the file was kept as read, not encoded again.
  EXPECT_EQ(box.jpegData(), jpeg.data());

  box.setBitmap(Gradient(5, 6, image::PixelFormat::Gray8));
  EXPECT_EQ(box.picture().size(), QSize(5, 6));
  EXPECT_TRUE(box.jpegData().empty());
  // One signal for the load and one for the bitmap.
  EXPECT_EQ(changed.count(), 2);
}

TEST(PictureBox, AFileThatIsNoPictureLeavesTheOldOne) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("broken.jpg").toStdString();
  test::WriteFile(path, "not a picture");
  PictureBox box;
  box.setBitmap(Gradient(5, 6, image::PixelFormat::Rgb24));
  // The load must fail before it replaces the 5 x 6 picture.
  EXPECT_ANY_THROW(box.loadFile(path));
  EXPECT_EQ(box.picture().size(), QSize(5, 6));
  EXPECT_ANY_THROW(box.loadFile(dir.filePath("missing.jpg").toStdString()));
}

}  // namespace
}  // namespace tarvix::client
