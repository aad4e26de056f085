#pragma once

#include <cstdint>
#include <vector>

namespace tarvix::jpeg {

// Writes a density in dots per inch into the JFIF header of encoded JPEG data: when the
// five bytes "JFIF" NUL lie wholly within the first 50 bytes, the unit byte 7 bytes after
// the "J" becomes 1 and the next four bytes the X and Y density, most significant byte
// first. Every other byte stays. Data without such a header (or too short to hold the
// fields) is returned unchanged. Pure.
std::vector<std::uint8_t> PatchJfifDensity(std::vector<std::uint8_t> data, std::uint16_t xDensity,
                                           std::uint16_t yDensity);

}  // namespace tarvix::jpeg
