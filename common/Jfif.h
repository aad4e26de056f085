#pragma once

#include <cstdint>
#include <vector>

#include "platform/jpeg/JfifDensity.h"
#include "platform/jpeg/JpegImage.h"

namespace tarvix {

// PatchJfifDensity on the object's encoded data; the object then holds the patched data
// byte for byte (a later save writes it as it is). No header: the object is unchanged, no
// error. Main thread only, like the picture objects it is used on.
void SetJfifDensity(jpeg::JpegImage& jpeg, std::uint16_t xDensity, std::uint16_t yDensity);

}  // namespace tarvix
