/*
 * Runs libjpeg's compressor for this module and supplies its error handling and a destination that
 * grows a vector. Encode() sets the parameters, then moves batches from the RowSource to libjpeg,
 * which calls the destination's functions as its buffer starts, fills and ends. Fatal errors,
 * whether libjpeg's or passed to Fail(), store a message in the ErrorManager and jump to the
 * setjmp of the function that owns it, so that function must still be running.
 */
#include "platform/jpeg/LibJpeg.h"

// clang-format off
#include <jerror.h>
// clang-format on
#include <algorithm>
#include <cstring>

namespace tarvix::jpeg::detail {
namespace {

void OnError(j_common_ptr cinfo) {
  auto* manager = reinterpret_cast<ErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, manager->message);
  std::longjmp(manager->jump, 1);
}

// Replaces the default that counts warnings, so num_warnings stays 0 and cannot be used to detect
// damaged data.
void OnMessage(j_common_ptr, int) {}

constexpr std::size_t kFirstOutputBlock = 64 * 1024;

VectorDestination* DestinationOf(j_compress_ptr cinfo) {
  return reinterpret_cast<VectorDestination*>(cinfo->dest);
}

// Resizes without letting an exception reach libjpeg's C frames.
bool Resize(std::vector<std::uint8_t>& v, std::size_t size) {
  try {
    v.resize(size);
    return true;
  } catch (...) {
    return false;
  }
}

void InitVector(j_compress_ptr cinfo) {
  VectorDestination* self = DestinationOf(cinfo);
  if (!Resize(*self->out, kFirstOutputBlock))
    ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
  self->base.next_output_byte = self->out->data();
  self->base.free_in_buffer = self->out->size();
}

// Called when the buffer is full (free_in_buffer is 0): double it.
boolean GrowVector(j_compress_ptr cinfo) {
  VectorDestination* self = DestinationOf(cinfo);
  // The whole vector counts as used. From 65536 bytes it grows to 131072, and writing resumes at
  // offset 65536; the pointer is taken anew because resizing may move the data.
  const std::size_t used = self->out->size();
  if (!Resize(*self->out, used * 2))
    ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 1);
  self->base.next_output_byte = self->out->data() + used;
  self->base.free_in_buffer = self->out->size() - used;
  return TRUE;
}

void TermVector(j_compress_ptr cinfo) {
  VectorDestination* self = DestinationOf(cinfo);
  // Cuts off the unused tail: 131072 bytes with 31072 free leave 100000. After a failed encoding
  // this does not run, so the vector's contents are then of no use.
  self->out->resize(self->out->size() - self->base.free_in_buffer);
}

}  // namespace

jpeg_error_mgr* UseErrorManager(ErrorManager& errors) {
  jpeg_error_mgr* base = jpeg_std_error(&errors.base);
  // Set after jpeg_std_error(), which fills in every handler; its format_message stays and serves
  // OnError().
  errors.base.error_exit = OnError;
  errors.base.emit_message = OnMessage;  // warnings are not shown
  return base;
}

void Fail(j_common_ptr cinfo, const char* message) {
  auto* manager = reinterpret_cast<ErrorManager*>(cinfo->err);
  std::snprintf(manager->message, sizeof manager->message, "%s", message);
  std::longjmp(manager->jump, 1);
}

// Holds no C++ objects across the setjmp.
bool Encode(const EncodeSettings& settings, RowSource& rows, jpeg_destination_mgr& destination,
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
  cinfo.dest = &destination;
  cinfo.image_width = static_cast<JDIMENSION>(settings.width);
  cinfo.image_height = static_cast<JDIMENSION>(settings.height);
  cinfo.input_components = settings.rowComponents;
  cinfo.in_color_space = settings.rowSpace;
  // Needs in_color_space and resets the other parameters, so the changes below must follow it. The
  // progressive script depends on the component count and therefore comes after the switch to
  // grey.
  jpeg_set_defaults(&cinfo);
  if (settings.toGray)
    jpeg_set_colorspace(&cinfo, JCS_GRAYSCALE);
  jpeg_set_quality(&cinfo, settings.quality, TRUE);
  if (settings.progressive)
    jpeg_simple_progression(&cinfo);
  if (settings.dotsPerInch != 0) {
    cinfo.density_unit = 1;
    cinfo.X_density = settings.dotsPerInch;
    cinfo.Y_density = settings.dotsPerInch;
  }
  jpeg_start_compress(&cinfo, TRUE);
  JSAMPROW batch[kRowsPerCall];
  while (cinfo.next_scanline < cinfo.image_height) {
    // 150 rows go in batches of 64, 64 and 22.
    const int wanted =
        std::min<int>(kRowsPerCall, static_cast<int>(cinfo.image_height - cinfo.next_scanline));
    const int got = rows.next(batch, wanted, error);
    // The row source has already put its message in error, so errors.message is not copied.
    if (got <= 0) {
      jpeg_destroy_compress(&cinfo);
      return false;
    }
    jpeg_write_scanlines(&cinfo, batch, static_cast<JDIMENSION>(got));
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

VectorDestination::VectorDestination(std::vector<std::uint8_t>* target) : base(), out(target) {
  base.init_destination = &InitVector;
  base.empty_output_buffer = &GrowVector;
  base.term_destination = &TermVector;
}

}  // namespace tarvix::jpeg::detail
