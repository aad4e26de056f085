#include "platform/image/Bitmap.h"

#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

#include "platform/files/FileWrite.h"

namespace tarvix::image {
namespace {

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kInfoHeaderSize = 40;
// A picture larger than this is refused rather than allocated.
constexpr std::uint64_t kMaxPixels = 1ull << 30;

void Put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
std::uint32_t Get16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8;
}
std::uint32_t Get32(std::span<const std::uint8_t> b, std::size_t at) {
  return Get16(b, at) | Get16(b, at + 2) << 16;
}

std::size_t PaddedRow(std::size_t bytes) {
  return (bytes + 3) & ~std::size_t{3};
}

}  // namespace

Bitmap Bitmap::create(int width, int height, PixelFormat format) {
  if (width < 0 || height < 0 ||
      static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > kMaxPixels)
    throw ImageError("Bitmap size out of range");
  Bitmap b;
  b.width = width;
  b.height = height;
  b.format = format;
  b.pixels.assign(b.rowBytes() * static_cast<std::size_t>(height), 0);
  return b;
}

std::vector<std::uint8_t> EncodeBmp(const Bitmap& bitmap, int dpi) {
  const bool gray = bitmap.format == PixelFormat::Gray8;
  if (bitmap.width < 0 || bitmap.height < 0 ||
      bitmap.pixels.size() < bitmap.rowBytes() * static_cast<std::size_t>(bitmap.height))
    throw ImageError("Bitmap holds fewer pixels than its size");
  const std::size_t rowOut = PaddedRow(bitmap.rowBytes());
  const std::size_t paletteSize = gray ? 256 * 4 : 0;
  const std::size_t offset = kFileHeaderSize + kInfoHeaderSize + paletteSize;
  const std::size_t total = offset + rowOut * static_cast<std::size_t>(bitmap.height);
  if (total > std::numeric_limits<std::uint32_t>::max())
    throw ImageError("Bitmap too large for a BMP file");
  const auto ppm = static_cast<std::uint32_t>(std::lround(dpi / 0.0254));

  std::vector<std::uint8_t> out;
  out.reserve(total);
  out.push_back('B');
  out.push_back('M');
  Put32(out, static_cast<std::uint32_t>(total));
  Put32(out, 0);
  Put32(out, static_cast<std::uint32_t>(offset));
  Put32(out, kInfoHeaderSize);
  Put32(out, static_cast<std::uint32_t>(bitmap.width));
  Put32(out, static_cast<std::uint32_t>(bitmap.height));  // bottom-up
  Put16(out, 1);
  Put16(out, gray ? 8 : 24);
  Put32(out, 0);  // BI_RGB
  Put32(out, static_cast<std::uint32_t>(rowOut * static_cast<std::size_t>(bitmap.height)));
  Put32(out, ppm);
  Put32(out, ppm);
  Put32(out, gray ? 256 : 0);
  Put32(out, 0);
  if (gray)
    for (int i = 0; i < 256; ++i) {
      const auto v = static_cast<std::uint8_t>(i);
      out.insert(out.end(), {v, v, v, 0});
    }
  // Rows go bottom-up; the padding bytes stay zero from the resize.
  const std::size_t pixelsAt = out.size();
  out.resize(total, 0);
  for (int y = 0; y < bitmap.height; ++y) {
    const std::uint8_t* src = bitmap.row(y);
    std::uint8_t* dst =
        out.data() + pixelsAt + rowOut * static_cast<std::size_t>(bitmap.height - 1 - y);
    if (gray) {
      std::memcpy(dst, src, bitmap.rowBytes());
      continue;
    }
    for (int x = 0; x < bitmap.width; ++x, src += 3, dst += 3) {
      dst[0] = src[2];
      dst[1] = src[1];
      dst[2] = src[0];
    }
  }
  return out;
}

Bitmap DecodeBmp(std::span<const std::uint8_t> b) {
  if (b.size() < kFileHeaderSize + 12 || b[0] != 'B' || b[1] != 'M')
    throw ImageError("Not a BMP file");
  const std::uint32_t offset = Get32(b, 10);
  const std::uint32_t headerSize = Get32(b, 14);
  if (headerSize < kInfoHeaderSize || b.size() < kFileHeaderSize + headerSize)
    throw ImageError("Unsupported BMP header");
  const auto width = static_cast<std::int32_t>(Get32(b, 18));
  const auto rawHeight = static_cast<std::int32_t>(Get32(b, 22));
  const std::uint32_t bits = Get16(b, 28);
  const std::uint32_t compression = Get32(b, 30);
  std::uint32_t colours = Get32(b, 46);
  const bool topDown = rawHeight < 0;
  const std::int64_t height = topDown ? -static_cast<std::int64_t>(rawHeight) : rawHeight;
  if (width <= 0 || height <= 0 || height > std::numeric_limits<int>::max())
    throw ImageError("Bad BMP size");
  const bool bitfields32 = compression == 3 && bits == 32;
  if (compression != 0 && !bitfields32)
    throw ImageError("Compressed BMP files are not supported");
  if (bitfields32) {
    // The masks follow a 40-byte header and sit inside the larger ones; only the usual
    // B, G, R byte order is read, any other layout would come out in wrong colours.
    if (b.size() < kFileHeaderSize + kInfoHeaderSize + 12)
      throw ImageError("Truncated BMP header");
    const std::size_t masks = kFileHeaderSize + kInfoHeaderSize;
    if (Get32(b, masks) != 0x00FF0000u || Get32(b, masks + 4) != 0x0000FF00u ||
        Get32(b, masks + 8) != 0x000000FFu)
      throw ImageError("Unsupported BMP colour masks");
  }
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
    throw ImageError("Unsupported BMP bit depth");

  std::vector<std::array<std::uint8_t, 3>> palette;
  if (bits <= 8) {
    if (colours == 0 || colours > (1u << bits))
      colours = 1u << bits;
    const std::size_t at = kFileHeaderSize + headerSize;
    if (b.size() < at + colours * 4)
      throw ImageError("Truncated BMP palette");
    for (std::uint32_t i = 0; i < colours; ++i)
      palette.push_back({b[at + i * 4 + 2], b[at + i * 4 + 1], b[at + i * 4]});
  }
  bool grayPalette = bits == 8;
  for (const auto& c : palette)
    grayPalette = grayPalette && c[0] == c[1] && c[1] == c[2];

  const std::size_t rowIn = PaddedRow((static_cast<std::size_t>(width) * bits + 7) / 8);
  if (offset > b.size() || (b.size() - offset) / rowIn < static_cast<std::size_t>(height))
    throw ImageError("Truncated BMP pixel data");

  Bitmap out = Bitmap::create(width, static_cast<int>(height),
                              grayPalette ? PixelFormat::Gray8 : PixelFormat::Rgb24);
  for (int y = 0; y < out.height; ++y) {
    const int fileRow = topDown ? y : out.height - 1 - y;
    const std::uint8_t* src = b.data() + offset + rowIn * static_cast<std::size_t>(fileRow);
    std::uint8_t* dst = out.row(y);
    if (bits == 24 || bits == 32) {
      const std::size_t step = bits / 8;
      for (int x = 0; x < width; ++x, src += step, dst += 3) {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
      }
      continue;
    }
    for (int x = 0; x < width; ++x) {
      const std::size_t bit = static_cast<std::size_t>(x) * bits;
      const unsigned index =
          bits == 8 ? src[x] : (src[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
      const auto& c = index < palette.size() ? palette[index] : palette.back();
      if (grayPalette) {
        dst[x] = c[0];
      } else {
        dst[x * 3] = c[0];
        dst[x * 3 + 1] = c[1];
        dst[x * 3 + 2] = c[2];
      }
    }
  }
  return out;
}

std::vector<std::uint8_t> ReadFileBytes(const std::string& path) {
  // A folder opens as a stream too, and then reports a size of no real file.
  std::error_code notChecked;
  if (std::filesystem::is_directory(path, notChecked))
    throw ImageError("Cannot read " + path + ": " + std::strerror(EISDIR));
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw ImageError("Cannot open " + path + ": " + std::strerror(errno));
  // One read of the whole file: the pictures here run to tens of megabytes.
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  in.seekg(0, std::ios::beg);
  if (size < 0)
    throw ImageError("Cannot read " + path);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  in.read(reinterpret_cast<char*>(bytes.data()), size);
  if (in.gcount() != size)
    throw ImageError("Cannot read " + path);
  return bytes;
}

void WriteFileBytes(const std::string& path, std::span<const std::uint8_t> bytes) {
  // A new file renamed into place: a reader (the web page, a client's download) never
  // meets a half-written picture, and a failed write leaves the old file as it was.
  try {
    files::WriteFileAtomically(path, bytes);
  } catch (const files::FileError& e) {
    throw ImageError(e.what());
  }
}

void SaveBmp(const Bitmap& bitmap, const std::string& path, int dpi) {
  WriteFileBytes(path, EncodeBmp(bitmap, dpi));
}

Bitmap LoadBmp(const std::string& path) {
  return DecodeBmp(ReadFileBytes(path));
}

}  // namespace tarvix::image
