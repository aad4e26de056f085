/*
 * Turns a saved picture file by a quarter and decodes one under the shared JPEG object's current
 * settings. The turn holds density and pixels in memory before it saves under the same name.
 */
#include "client/core/PictureTurn.h"

#include <cstring>

#include "client/core/PictureSaving.h"
#include "client/core/Printing.h"

namespace tarvix::client {

image::Bitmap TurnQuarter(const image::Bitmap& picture, TurnDirection direction) {
  image::Bitmap turned = image::Bitmap::create(picture.height, picture.width, picture.format);
  const int channels = picture.channels();
  for (int y = 0; y < picture.height; ++y) {
    const std::uint8_t* from = picture.row(y);
    for (int x = 0; x < picture.width; ++x) {
      // Clockwise the left column becomes the top row, read from the bottom up.
      const int toX = direction == TurnDirection::Right ? picture.height - 1 - y : y;
      // In a picture 3 wide and 2 high, the bottom left pixel (0, 1) goes to (0, 0) for Right and
      // to (1, 2) for Left.
      const int toY = direction == TurnDirection::Right ? x : picture.width - 1 - x;
      std::memcpy(turned.row(toY) + channels * toX, from + channels * x, channels);
    }
  }
  return turned;
}

image::Bitmap LoadWithSettings(jpeg::JpegImage& SharedJpeg, const std::string& fileName) {
  SharedJpeg.loadFromFile(fileName);
  return SharedJpeg.decodeWithSettings();
}

void TurnPictureFile(jpeg::JpegImage& SharedJpeg, const std::string& fileName,
                     TurnDirection direction) {
  // Taken from the file itself, since the turned bitmap carries no density and the new header
  // needs one.
  const std::uint16_t density = DensityOrDefault(ReadJfifDensity(fileName));
  const image::Bitmap turned = TurnQuarter(LoadWithSettings(SharedJpeg, fileName), direction);
  EncodeWithDensity(SharedJpeg, turned, density);
  SharedJpeg.saveToFile(fileName);
}

}  // namespace tarvix::client
