/*
 * Encodes bitmaps into JPEG bytes held in memory and decodes such bytes back. Encoding feeds
 * BitmapRows to detail::Encode(), which fills a vector. Reading goes through DecodeRaw(), which
 * stops after the header or goes on to the pixels, depending on whether it gets an allocate
 * callback. Failures come back from libjpeg as false with a message, and the C++ callers turn that
 * into JpegError. assign() and loadFromData() change the object only once their work has
 * succeeded.
 */
#include "platform/jpeg/JpegImage.h"

#include <cstring>

#include "platform/jpeg/LibJpeg.h"

namespace tarvix::jpeg {
namespace {

using detail::ErrorManager;
using detail::UseErrorManager;

// Same bound as Bitmap::create, checked before libjpeg allocates anything.
constexpr std::uint64_t kMaxDecodePixels = 1ull << 30;

// A bitmap's rows; grey rows are widened to RGB a few at a time when a colour file is
// asked for (the file then has three components, as from any colour picture).
class BitmapRows final : public detail::RowSource {
 public:
  // Keeps a reference to the bitmap, which must outlive the encoding. The RGB buffer is needed
  // only for widening; other rows are handed out in place.
  BitmapRows(const image::Bitmap& bitmap, bool widenGray) : m_bitmap(bitmap), m_widen(widenGray) {
    if (m_widen)
      m_rgb.resize(static_cast<std::size_t>(detail::kRowsPerCall) * bitmap.rowBytes() * 3);
  }

  int next(JSAMPROW* rows, int max, char*) override {
    for (int i = 0; i < max; ++i, ++m_y) {
      const std::uint8_t* row = m_bitmap.row(m_y);
      if (!m_widen) {
        // libjpeg's row type is not const, but the compressor only reads the samples, so the cast
        // does not lead to a change in the bitmap.
        rows[i] = const_cast<JSAMPROW>(row);
        continue;
      }
      std::uint8_t* rgb = m_rgb.data() + static_cast<std::size_t>(i) * m_bitmap.rowBytes() * 3;
      // A grey value of 200 becomes 200, 200, 200.
      for (int x = 0; x < m_bitmap.width; ++x)
        std::memset(rgb + 3 * x, row[x], 3);
      rows[i] = rgb;
    }
    return max;
  }

 private:
  const image::Bitmap& m_bitmap;
  bool m_widen;
  std::vector<std::uint8_t> m_rgb;
  int m_y = 0;
};

struct DecodeTarget {
  int width = 0;
  int height = 0;
  int components = 0;
  bool progressive = false;
  bool jfif = false;
  int densityUnit = 0, xDensity = 0, yDensity = 0;
};

// Reads the header and, when pixels is given, the pixels too; pixels is sized by the
// callback only after the header is known, through allocate(). toGray decodes every
// picture to one grey component.
using Allocate = std::uint8_t* (*)(void* context, int width, int height, int components);

// Works with raw pointers because a libjpeg error jumps back to the setjmp below without running
// destructors; keep vectors and strings out of this frame. The callers check for empty data first.
bool DecodeRaw(const std::uint8_t* data, std::size_t size, DecodeTarget* target, Allocate allocate,
               void* context, bool toGray, char* error) {
  jpeg_decompress_struct cinfo;
  ErrorManager errors;
  cinfo.err = UseErrorManager(errors);
  if (setjmp(errors.jump)) {
    std::memcpy(error, errors.message, JMSG_LENGTH_MAX);
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&cinfo, TRUE);
  target->width = static_cast<int>(cinfo.image_width);
  target->height = static_cast<int>(cinfo.image_height);
  // Any count but 1 becomes 3, to match the two pixel formats that decodeTo() chooses from.
  target->components = cinfo.num_components == 1 ? 1 : 3;
  target->progressive = jpeg_has_multiple_scans(&cinfo);
  target->jfif = cinfo.saw_JFIF_marker;
  target->densityUnit = cinfo.density_unit;
  target->xDensity = cinfo.X_density;
  target->yDensity = cinfo.Y_density;
  if (allocate != nullptr) {
    // Widened to 64 bits before multiplying, as the product can exceed an int. 32768 by 32768 is
    // exactly the limit and passes; 40000 by 30000 is refused.
    if (static_cast<std::uint64_t>(target->width) * static_cast<std::uint64_t>(target->height) >
        kMaxDecodePixels) {
      std::snprintf(error, JMSG_LENGTH_MAX, "JPEG picture too large");
      jpeg_destroy_decompress(&cinfo);
      return false;
    }
    const int components = toGray ? 1 : target->components;
    cinfo.out_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_start_decompress(&cinfo);
    std::uint8_t* pixels = nullptr;
    // allocate() is C++ code called outside libjpeg's frames, so it may throw; the decompressor is
    // destroyed first, since nothing else would free it.
    try {
      pixels = allocate(context, target->width, target->height, components);
    } catch (...) {
      jpeg_destroy_decompress(&cinfo);
      throw;
    }
    // Rows are written without padding, so allocate() must return room for width * height *
    // components bytes. At 640 pixels in RGB a row takes 1920 bytes and row 10 starts at byte
    // 19200.
    const std::size_t rowBytes = static_cast<std::size_t>(target->width) * components;
    while (cinfo.output_scanline < cinfo.output_height) {
      JSAMPROW row = pixels + rowBytes * cinfo.output_scanline;
      jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
  }
  jpeg_destroy_decompress(&cinfo);
  return true;
}

DecodeTarget ReadHeader(const std::vector<std::uint8_t>& data) {
  if (data.empty())
    throw JpegError("No JPEG data");
  DecodeTarget target;
  char error[JMSG_LENGTH_MAX] = {};
  // Without an allocate callback DecodeRaw() stops after the header, so damage in the picture data
  // goes unnoticed here and shows only on decoding.
  if (!DecodeRaw(data.data(), data.size(), &target, nullptr, nullptr, false, error))
    throw JpegError(error);
  return target;
}

}  // namespace

void JpegImage::assign(const image::Bitmap& bitmap) {
  if (bitmap.empty())
    throw JpegError("Cannot encode an empty picture");
  // BitmapRows reads rows without checking bounds, so a short pixel vector must be stopped here.
  if (bitmap.pixels.size() < bitmap.rowBytes() * static_cast<std::size_t>(bitmap.height))
    throw JpegError("Bitmap holds fewer pixels than its size");
  const bool grayIn = bitmap.format == image::PixelFormat::Gray8;
  detail::EncodeSettings settings;
  settings.width = bitmap.width;
  settings.height = bitmap.height;
  // A colour file from a grey bitmap still has three components.
  const bool widen = grayIn && !m_grayscale;
  settings.rowSpace = grayIn && !widen ? JCS_GRAYSCALE : JCS_RGB;
  settings.rowComponents = grayIn && !widen ? 1 : 3;
  // Three cases differ from plain RGB: grey to grey goes in as one component, grey to colour is
  // widened by BitmapRows, and colour to grey is reduced by libjpeg.
  settings.toGray = m_grayscale && !grayIn;
  settings.quality = m_quality;
  settings.progressive = m_progressive;
  BitmapRows rows(bitmap, widen);
  std::vector<std::uint8_t> encoded;
  detail::VectorDestination destination(&encoded);
  char error[JMSG_LENGTH_MAX] = {};
  if (!detail::Encode(settings, rows, destination.base, error))
    throw JpegError(error);
  m_data = std::move(encoded);
  m_width = bitmap.width;
  m_height = bitmap.height;
}

void JpegImage::loadFromData(std::vector<std::uint8_t> data) {
  // Parsed before the move, so data that is refused leaves the object as it was. The progressive
  // setting taken from the data also applies to the next assign(); quality and grayscale stay.
  const DecodeTarget header = ReadHeader(data);
  m_data = std::move(data);
  m_width = header.width;
  m_height = header.height;
  m_progressive = header.progressive;
}

void JpegImage::loadFromFile(const std::string& path) {
  try {
    loadFromData(image::ReadFileBytes(path));
  } catch (const image::ImageError& e) {
    throw JpegError(e.what());
  }
}

void JpegImage::saveToFile(const std::string& path) const {
  try {
    image::WriteFileBytes(path, m_data);
  } catch (const image::ImageError& e) {
    throw JpegError(e.what());
  }
}

image::Bitmap JpegImage::decode() const {
  return decodeTo(false);
}

image::Bitmap JpegImage::decodeWithSettings() const {
  return decodeTo(m_grayscale);
}

image::Bitmap JpegImage::decodeTo(bool gray) const {
  if (m_data.empty())
    throw JpegError("No JPEG data");
  image::Bitmap bitmap;
  DecodeTarget header;
  char error[JMSG_LENGTH_MAX] = {};
  // Captures nothing, so that it converts to the plain function pointer; the bitmap travels
  // through context. The pointer stays valid because the bitmap is not touched again until
  // DecodeRaw() returns.
  const Allocate allocate = [](void* context, int width, int height, int components) {
    auto* b = static_cast<image::Bitmap*>(context);
    *b = image::Bitmap::create(
        width, height, components == 1 ? image::PixelFormat::Gray8 : image::PixelFormat::Rgb24);
    return b->pixels.data();
  };
  if (!DecodeRaw(m_data.data(), m_data.size(), &header, allocate, &bitmap, gray, error))
    throw JpegError(error);
  return bitmap;
}

JpegInfo ReadJpegInfo(const std::vector<std::uint8_t>& data) {
  const DecodeTarget h = ReadHeader(data);
  // Filled by position: the order must follow the fields of JpegInfo.
  return {h.width, h.height,      h.components, h.progressive,
          h.jfif,  h.densityUnit, h.xDensity,   h.yDensity};
}

}  // namespace tarvix::jpeg
