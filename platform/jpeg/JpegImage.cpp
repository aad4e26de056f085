#include "platform/jpeg/JpegImage.h"

// clang-format off
#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>
// clang-format on
#include <csetjmp>
#include <cstring>

namespace tarvix::jpeg {
namespace {

// libjpeg reports fatal errors through error_exit, which must not return. We jump back
// to the calling function and turn the message into a JpegError there, so that no C++
// exception ever unwinds through libjpeg's C frames.
struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void OnError(j_common_ptr cinfo) {
  auto* manager = reinterpret_cast<ErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, manager->message);
  std::longjmp(manager->jump, 1);
}

void OnMessage(j_common_ptr, int) {}

jpeg_error_mgr* UseErrorManager(ErrorManager& errors) {
  jpeg_error_mgr* base = jpeg_std_error(&errors.base);
  errors.base.error_exit = OnError;
  errors.base.emit_message = OnMessage;
  return base;
}  // warnings are not shown

// Same bound as Bitmap::create, checked before libjpeg allocates anything.
constexpr std::uint64_t kMaxDecodePixels = 1ull << 30;

// Encoded bytes go straight into a vector. libjpeg's own memory destination is not used:
// after it has grown its buffer, the pointer it hands back on a failed compression is
// the freed first buffer.
constexpr std::size_t kFirstOutputBlock = 64 * 1024;

struct VectorDestination {
  jpeg_destination_mgr base;
  std::vector<std::uint8_t>* out;

  explicit VectorDestination(std::vector<std::uint8_t>* target) : base(), out(target) {
    base.init_destination = &Init;
    base.empty_output_buffer = &Grow;
    base.term_destination = &Term;
  }

  static VectorDestination* of(j_compress_ptr cinfo) {
    return reinterpret_cast<VectorDestination*>(cinfo->dest);
  }
  // Resizes without letting an exception reach libjpeg's C frames.
  static bool resize(std::vector<std::uint8_t>& v, std::size_t size) {
    try {
      v.resize(size);
      return true;
    } catch (...) {
      return false;
    }
  }
  static void Init(j_compress_ptr cinfo) {
    VectorDestination* self = of(cinfo);
    if (!resize(*self->out, kFirstOutputBlock))
      ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
    self->base.next_output_byte = self->out->data();
    self->base.free_in_buffer = self->out->size();
  }
  // Called when the buffer is full (free_in_buffer is 0): double it.
  static boolean Grow(j_compress_ptr cinfo) {
    VectorDestination* self = of(cinfo);
    const std::size_t used = self->out->size();
    if (!resize(*self->out, used * 2))
      ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 1);
    self->base.next_output_byte = self->out->data() + used;
    self->base.free_in_buffer = self->out->size() - used;
    return TRUE;
  }
  static void Term(j_compress_ptr cinfo) {
    VectorDestination* self = of(cinfo);
    self->out->resize(self->out->size() - self->base.free_in_buffer);
  }
};

// Encodes in a function that holds no C++ objects across the setjmp.
bool EncodeRaw(const image::Bitmap& bitmap, const std::uint8_t* rgbOrGray, int components,
               bool toGray, int quality, bool progressive, std::vector<std::uint8_t>* out,
               char* error) {
  jpeg_compress_struct cinfo;
  ErrorManager errors;
  cinfo.err = UseErrorManager(errors);
  if (setjmp(errors.jump)) {
    std::memcpy(error, errors.message, JMSG_LENGTH_MAX);
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  VectorDestination destination(out);
  cinfo.dest = &destination.base;
  cinfo.image_width = static_cast<JDIMENSION>(bitmap.width);
  cinfo.image_height = static_cast<JDIMENSION>(bitmap.height);
  cinfo.input_components = components;
  cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  if (toGray)
    jpeg_set_colorspace(&cinfo, JCS_GRAYSCALE);
  jpeg_set_quality(&cinfo, quality, TRUE);
  if (progressive)
    jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  const std::size_t rowBytes = static_cast<std::size_t>(bitmap.width) * components;
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(rgbOrGray + rowBytes * cinfo.next_scanline);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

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
  target->components = cinfo.num_components == 1 ? 1 : 3;
  target->progressive = jpeg_has_multiple_scans(&cinfo);
  target->jfif = cinfo.saw_JFIF_marker;
  target->densityUnit = cinfo.density_unit;
  target->xDensity = cinfo.X_density;
  target->yDensity = cinfo.Y_density;
  if (allocate != nullptr) {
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
    try {
      pixels = allocate(context, target->width, target->height, components);
    } catch (...) {
      jpeg_destroy_decompress(&cinfo);
      throw;
    }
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
  if (!DecodeRaw(data.data(), data.size(), &target, nullptr, nullptr, false, error))
    throw JpegError(error);
  return target;
}

}  // namespace

void JpegImage::assign(const image::Bitmap& bitmap) {
  if (bitmap.empty())
    throw JpegError("Cannot encode an empty picture");
  if (bitmap.pixels.size() < bitmap.rowBytes() * static_cast<std::size_t>(bitmap.height))
    throw JpegError("Bitmap holds fewer pixels than its size");
  const bool grayIn = bitmap.format == image::PixelFormat::Gray8;
  // A colour file from a grey bitmap still has three components.
  std::vector<std::uint8_t> expanded;
  const std::uint8_t* source = bitmap.pixels.data();
  int components = bitmap.channels();
  if (grayIn && !m_grayscale) {
    expanded.resize(bitmap.pixels.size() * 3);
    for (std::size_t i = 0; i < bitmap.pixels.size(); ++i)
      std::memset(&expanded[i * 3], bitmap.pixels[i], 3);
    source = expanded.data();
    components = 3;
  }
  std::vector<std::uint8_t> encoded;
  char error[JMSG_LENGTH_MAX] = {};
  if (!EncodeRaw(bitmap, source, components, m_grayscale && !grayIn, m_quality, m_progressive,
                 &encoded, error))
    throw JpegError(error);
  m_data = std::move(encoded);
  m_width = bitmap.width;
  m_height = bitmap.height;
}

void JpegImage::loadFromData(std::vector<std::uint8_t> data) {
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
  return {h.width, h.height,      h.components, h.progressive,
          h.jfif,  h.densityUnit, h.xDensity,   h.yDensity};
}

}  // namespace tarvix::jpeg
