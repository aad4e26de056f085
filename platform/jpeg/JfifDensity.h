#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tarvix::jpeg {

// The offset of the "J" of the first JFIF identifier ("JFIF" and a NUL byte) whose five
// bytes lie wholly within the first 50 bytes of data; nothing when there is none. Pure.
std::optional<std::size_t> FindJfifIdentifier(std::span<const std::uint8_t> data);

// Offsets from the "J" of the identifier: the unit byte, then the X density and the Y
// density, each two bytes, most significant first.
inline constexpr std::size_t kJfifUnitOffset = 7;
inline constexpr std::size_t kJfifXDensityOffset = 8;
inline constexpr std::uint8_t kJfifDotsPerInch = 1;
inline constexpr std::uint8_t kJfifDotsPerCentimetre = 2;

// Writes a density in dots per inch into the JFIF header of encoded JPEG data: when the
// five bytes "JFIF" NUL lie wholly within the first 50 bytes, the unit byte 7 bytes after
// the "J" becomes 1 and the next four bytes the X and Y density, most significant byte
// first. Every other byte stays. Data without such a header (or too short to hold the
// fields) is returned unchanged. Pure.
std::vector<std::uint8_t> PatchJfifDensity(std::vector<std::uint8_t> data, std::uint16_t xDensity,
                                           std::uint16_t yDensity);

}  // namespace tarvix::jpeg
