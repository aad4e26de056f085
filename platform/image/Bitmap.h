#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/files/FileWrite.h"

namespace tarvix::image {

enum class PixelFormat { Gray8, Rgb24 };

// An uncompressed picture in memory: rows from the top, each row tightly packed
// (width * channels bytes), RGB in that byte order. A plain value; safe to move between
// threads.
struct Bitmap {
  int width = 0;
  int height = 0;
  PixelFormat format = PixelFormat::Rgb24;
  std::vector<std::uint8_t> pixels;

  // A zero-filled (black) bitmap. Throws ImageError for a negative or huge size.
  static Bitmap create(int width, int height, PixelFormat format);

  int channels() const { return format == PixelFormat::Gray8 ? 1 : 3; }
  std::size_t rowBytes() const { return static_cast<std::size_t>(width) * channels(); }
  bool empty() const { return width <= 0 || height <= 0; }
  std::uint8_t* row(int y) { return pixels.data() + rowBytes() * static_cast<std::size_t>(y); }
  const std::uint8_t* row(int y) const {
    return pixels.data() + rowBytes() * static_cast<std::size_t>(y);
  }
};

// Failures of reading or writing pictures; what() says what went wrong.
class ImageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// BMP files: 8-bit grey (with a grey palette) and 24-bit colour are written, bottom-up,
// uncompressed. Reading takes uncompressed 1-, 4-, 8-, 24- and 32-bit files, bottom-up or
// top-down; an 8-bit file whose palette is grey reads as Gray8, the rest as Rgb24.
// dpi, when not 0, is stored as the file's pixels per metre.
std::vector<std::uint8_t> EncodeBmp(const Bitmap& bitmap, int dpi = 0);
Bitmap DecodeBmp(std::span<const std::uint8_t> bytes);
void SaveBmp(const Bitmap& bitmap, const std::string& path, int dpi = 0);
Bitmap LoadBmp(const std::string& path);

// The bytes of EncodeBmp written straight to a file, a piece of rows at a time (no copy of
// the whole file in memory), as a new file renamed into place (see files::AtomicFile for
// `links`). Throws ImageError.
void WriteBmpFile(const Bitmap& bitmap, const std::string& path, files::Links links, int dpi = 0);

// Where the pixels of a BMP file lie and how to read them, from its headers: for readers
// that take the rows from the file as they stand.
struct BmpLayout {
  int width = 0;
  int height = 0;
  bool topDown = false;
  unsigned bits = 0;            // 1, 4, 8, 24 or 32 (32: blue, green, red, unused)
  std::size_t pixelOffset = 0;  // the first row in the file
  std::size_t rowBytes = 0;     // one row in the file, padding included
  std::vector<std::array<std::uint8_t, 3>> palette;  // RGB, for up to 8 bits
  bool grayPalette = false;  // 8 bits with a grey palette: DecodeBmp gives Gray8

  // The row of the file that holds row y of the picture (0 at the top).
  int fileRow(int y) const { return topDown ? y : height - 1 - y; }
};

// Enough of a file's beginning for ReadBmpLayout: its headers and palette (of every file
// that the programs and the scanners write, and of all but contrived others).
inline constexpr std::size_t kBmpHeadBytes = 64 * 1024;

// The layout of the BMP file of fileSize bytes whose first bytes are `head`. Throws
// ImageError for every file DecodeBmp refuses, and when `head` ends before the palette.
BmpLayout ReadBmpLayout(std::span<const std::uint8_t> head, std::uint64_t fileSize);

// One row of the file (rowBytes bytes) as the picture's pixels: RGB triples, or with
// `gray` (only for a grey palette) one byte per pixel.
void ConvertBmpRow(const BmpLayout& layout, const std::uint8_t* fileRow, std::uint8_t* out,
                   bool gray);

// Whole-file helpers shared by the picture formats; throw ImageError. WriteFileBytes
// writes a new file beside the target and renames it over the target (a link's target, with
// the target's mode) only once it is complete; on failure the target stays as it was.
std::vector<std::uint8_t> ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, std::span<const std::uint8_t> bytes);

}  // namespace tarvix::image
