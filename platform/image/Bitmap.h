#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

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

// Whole-file helpers shared by the picture formats; throw ImageError. WriteFileBytes
// writes a new file beside the target and renames it over the target (a link's target, with
// the target's mode) only once it is complete; on failure the target stays as it was.
std::vector<std::uint8_t> ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, std::span<const std::uint8_t> bytes);

}  // namespace tarvix::image
