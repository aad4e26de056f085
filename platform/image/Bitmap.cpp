#include "platform/image/Bitmap.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

#include "platform/files/FileWrite.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

#if defined(__x86_64__)
// Five pixels per shuffle. The sixteenth byte of each store is the next pixel's, written
// again by the next store or by the caller's loop. Returns the pixels done.
__attribute__((target("ssse3"))) int SwapRedBlueSsse3(const std::uint8_t* src, std::uint8_t* dst,
                                                      int width) {
  const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
  int x = 0;
  // Each load reads 16 bytes: one pixel more must follow the five.
  for (; x + 6 <= width; x += 5) {
    const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 3 * x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 3 * x), _mm_shuffle_epi8(pixels, order));
  }
  return x;
}
#endif

// RGB triples to BGR ones (or back) for `width` pixels; src and dst do not overlap. A
// scanned page is tens of megabytes of them, so the shuffle is worth having.
void SwapRedBlue(const std::uint8_t* src, std::uint8_t* dst, int width) {
  int x = 0;
#if defined(__x86_64__)
  static const bool ssse3 = __builtin_cpu_supports("ssse3");
  if (ssse3)
    x = SwapRedBlueSsse3(src, dst, width);
#endif
  for (; x < width; ++x) {
    dst[3 * x] = src[3 * x + 2];
    dst[3 * x + 1] = src[3 * x + 1];
    dst[3 * x + 2] = src[3 * x];
  }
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

namespace {

// What EncodeBmp writes before the pixels: file and info header, and the grey palette.
struct BmpHeader {
  std::vector<std::uint8_t> bytes;
  std::size_t rowBytes = 0;  // one row in the file, padded
  std::size_t total = 0;     // the whole file
};

BmpHeader MakeBmpHeader(const Bitmap& bitmap, int dpi) {
  const bool gray = bitmap.format == PixelFormat::Gray8;
  if (bitmap.width < 0 || bitmap.height < 0 ||
      bitmap.pixels.size() < bitmap.rowBytes() * static_cast<std::size_t>(bitmap.height))
    throw ImageError("Bitmap holds fewer pixels than its size");
  BmpHeader header;
  header.rowBytes = PaddedRow(bitmap.rowBytes());
  const std::size_t paletteSize = gray ? 256 * 4 : 0;
  const std::size_t offset = kFileHeaderSize + kInfoHeaderSize + paletteSize;
  header.total = offset + header.rowBytes * static_cast<std::size_t>(bitmap.height);
  if (header.total > std::numeric_limits<std::uint32_t>::max())
    throw ImageError("Bitmap too large for a BMP file");
  const auto ppm = static_cast<std::uint32_t>(std::lround(dpi / 0.0254));

  std::vector<std::uint8_t>& out = header.bytes;
  out.reserve(offset);
  out.push_back('B');
  out.push_back('M');
  Put32(out, static_cast<std::uint32_t>(header.total));
  Put32(out, 0);
  Put32(out, static_cast<std::uint32_t>(offset));
  Put32(out, kInfoHeaderSize);
  Put32(out, static_cast<std::uint32_t>(bitmap.width));
  Put32(out, static_cast<std::uint32_t>(bitmap.height));  // bottom-up
  Put16(out, 1);
  Put16(out, gray ? 8 : 24);
  Put32(out, 0);  // BI_RGB
  Put32(out, static_cast<std::uint32_t>(header.rowBytes * static_cast<std::size_t>(bitmap.height)));
  Put32(out, ppm);
  Put32(out, ppm);
  Put32(out, gray ? 256 : 0);
  Put32(out, 0);
  if (gray)
    for (int i = 0; i < 256; ++i) {
      const auto v = static_cast<std::uint8_t>(i);
      out.insert(out.end(), {v, v, v, 0});
    }
  return header;
}

// Row y of the bitmap as the file stores it (BGR or grey, then zero padding) at dst.
void PackBmpRow(const Bitmap& bitmap, int y, std::size_t rowBytes, std::uint8_t* dst) {
  const std::uint8_t* src = bitmap.row(y);
  const std::size_t used = bitmap.rowBytes();
  if (bitmap.format == PixelFormat::Gray8)
    std::memcpy(dst, src, used);
  else
    SwapRedBlue(src, dst, bitmap.width);
  std::memset(dst + used, 0, rowBytes - used);
}

// The rows are written in pieces of about this size.
constexpr std::size_t kWritePiece = 1 << 20;

}  // namespace

std::vector<std::uint8_t> EncodeBmp(const Bitmap& bitmap, int dpi) {
  BmpHeader header = MakeBmpHeader(bitmap, dpi);
  std::vector<std::uint8_t> out = std::move(header.bytes);
  // Rows go bottom-up.
  const std::size_t pixelsAt = out.size();
  out.resize(header.total);
  for (int y = 0; y < bitmap.height; ++y)
    PackBmpRow(
        bitmap, y, header.rowBytes,
        out.data() + pixelsAt + header.rowBytes * static_cast<std::size_t>(bitmap.height - 1 - y));
  return out;
}

void WriteBmpFile(const Bitmap& bitmap, const std::string& path, files::Links links, int dpi) {
  const BmpHeader header = MakeBmpHeader(bitmap, dpi);
  try {
    files::AtomicFile file(path, links);
    file.write(header.bytes);
    const std::size_t rowsPerPiece = std::max<std::size_t>(1, kWritePiece / header.rowBytes);
    std::vector<std::uint8_t> piece(rowsPerPiece * header.rowBytes);
    std::size_t filled = 0;
    for (int y = bitmap.height - 1; y >= 0; --y) {
      PackBmpRow(bitmap, y, header.rowBytes, piece.data() + filled * header.rowBytes);
      if (++filled == rowsPerPiece || y == 0) {
        file.write(piece.data(), filled * header.rowBytes);
        filled = 0;
      }
    }
    file.commit();
  } catch (const files::FileError& e) {
    throw ImageError(e.what());
  }
}

BmpLayout ReadBmpLayout(std::span<const std::uint8_t> b, std::uint64_t fileSize) {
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

  BmpLayout layout;
  layout.width = width;
  layout.height = static_cast<int>(height);
  layout.topDown = topDown;
  layout.bits = bits;
  layout.pixelOffset = offset;
  if (bits <= 8) {
    if (colours == 0 || colours > (1u << bits))
      colours = 1u << bits;
    const std::size_t at = kFileHeaderSize + headerSize;
    if (b.size() < at + colours * 4)
      throw ImageError("Truncated BMP palette");
    for (std::uint32_t i = 0; i < colours; ++i)
      layout.palette.push_back({b[at + i * 4 + 2], b[at + i * 4 + 1], b[at + i * 4]});
  }
  layout.grayPalette = bits == 8;
  for (const auto& c : layout.palette)
    layout.grayPalette = layout.grayPalette && c[0] == c[1] && c[1] == c[2];

  layout.rowBytes = PaddedRow((static_cast<std::size_t>(width) * bits + 7) / 8);
  if (offset > fileSize ||
      (fileSize - offset) / layout.rowBytes < static_cast<std::uint64_t>(height))
    throw ImageError("Truncated BMP pixel data");
  return layout;
}

void ConvertBmpRow(const BmpLayout& layout, const std::uint8_t* src, std::uint8_t* dst, bool gray) {
  const unsigned bits = layout.bits;
  if (bits == 24) {
    SwapRedBlue(src, dst, layout.width);
    return;
  }
  if (bits == 32) {
    for (int x = 0; x < layout.width; ++x, src += 4, dst += 3) {
      dst[0] = src[2];
      dst[1] = src[1];
      dst[2] = src[0];
    }
    return;
  }
  const auto& palette = layout.palette;
  for (int x = 0; x < layout.width; ++x) {
    const std::size_t bit = static_cast<std::size_t>(x) * bits;
    const unsigned index =
        bits == 8 ? src[x] : (src[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
    const auto& c = index < palette.size() ? palette[index] : palette.back();
    if (gray) {
      dst[x] = c[0];
    } else {
      dst[x * 3] = c[0];
      dst[x * 3 + 1] = c[1];
      dst[x * 3 + 2] = c[2];
    }
  }
}

Bitmap DecodeBmp(std::span<const std::uint8_t> b) {
  const BmpLayout layout = ReadBmpLayout(b, b.size());
  Bitmap out = Bitmap::create(layout.width, layout.height,
                              layout.grayPalette ? PixelFormat::Gray8 : PixelFormat::Rgb24);
  for (int y = 0; y < out.height; ++y)
    ConvertBmpRow(layout,
                  b.data() + layout.pixelOffset +
                      layout.rowBytes * static_cast<std::size_t>(layout.fileRow(y)),
                  out.row(y), layout.grayPalette);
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
