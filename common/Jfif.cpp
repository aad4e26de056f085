/*
 * Patches a copy of the encoded data and reloads the picture only when a byte changed.
 */
#include "common/Jfif.h"

namespace tarvix {
void SetJfifDensity(jpeg::JpegImage& jpeg, std::uint16_t xDensity, std::uint16_t yDensity) {
  std::vector<std::uint8_t> patched = jpeg::PatchJfifDensity(jpeg.data(), xDensity, yDensity);
  if (patched == jpeg.data())
    return;
  jpeg.loadFromData(std::move(patched));
}

}  // namespace tarvix
