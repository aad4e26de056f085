#pragma once

// Pictures the tests make: header-only, for the programs that link the image layer.

#include <cstdint>

#include "platform/image/Bitmap.h"

namespace tarvix::test {

// A colourful picture: red rises to the right, green downwards, blue stays low, so a turn
// or a flip shows and JPEG's loss stays small.
inline image::Bitmap ColourRamp(int width, int height) {
  image::Bitmap bitmap = image::Bitmap::create(width, height, image::PixelFormat::Rgb24);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = bitmap.row(y) + 3 * x;
      p[0] = static_cast<std::uint8_t>(255 * x / width);
      p[1] = static_cast<std::uint8_t>(255 * y / height);
      p[2] = 40;
    }
  return bitmap;
}

}  // namespace tarvix::test
