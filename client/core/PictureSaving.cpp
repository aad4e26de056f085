/*
 * Encodes pictures as JPEG and writes each to a file name that is still free. Both savers put
 * quality and grey on the shared JPEG object and then follow the same path: encode, set the
 * density, write. A quick save first needs the preview's pixels, either decoded from its JPEG
 * bytes or taken from its bitmap, and cuts one block from them for each region.
 */
#include "client/core/PictureSaving.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "client/core/QuickSaveCut.h"
#include "client/core/UniqueFileName.h"
#include "platform/env/Environment.h"
#include "platform/files/FileWrite.h"
#include "platform/jpeg/JfifDensity.h"

namespace tarvix::client {
namespace {

void ApplyChoice(jpeg::JpegImage& SharedJpeg, const SaveChoice& choice) {
  SharedJpeg.setQuality(kSaveQuality);
  SharedJpeg.setGrayscale(choice.grey);
}

std::string EncodeAndWrite(jpeg::JpegImage& SharedJpeg, const image::Bitmap& bitmap,
                           const SaveChoice& choice, const std::string& destination) {
  EncodeWithDensity(SharedJpeg, bitmap, choice.resolution);
  // The picture is encoded once, outside the lambda, so the lambda can run for another name with
  // the same bytes. Its result tells PlaceUnderUniqueName whether the name was still free at the
  // commit.
  return PlaceUnderUniqueName(destination, [&](const std::string& free) {
    files::AtomicFile file(free);
    file.write(SharedJpeg.data());
    return file.commitUnlessTaken();
  });
}

// The preview's JPEG bytes through "pv.jpg" into SharedJpeg, decoded. The file is gone
// again afterwards, also when loading failed.
image::Bitmap LoadPreviewBytes(jpeg::JpegImage& SharedJpeg, std::span<const std::uint8_t> bytes) {
  const std::string path = env::TempFilePath(kPreviewFileName);
  files::WriteFileAtomically(path, bytes, files::Links::Replace);
  // Declared after path, whose reference it holds, so it is destroyed first. It exists only once
  // the file has been written, and its destructor also runs when loading or decoding throws.
  struct Remove {
    const std::string& path;
    ~Remove() { ::unlink(path.c_str()); }
  } remove{path};
  SharedJpeg.loadFromFile(path);
  return SharedJpeg.decode();
}

}  // namespace

void EncodeWithDensity(jpeg::JpegImage& SharedJpeg, const image::Bitmap& bitmap,
                       std::uint16_t dpi) {
  SharedJpeg.assign(bitmap);
  // The density goes into the encoded header; loading it back keeps the object consistent.
  SharedJpeg.loadFromData(jpeg::PatchJfifDensity(SharedJpeg.data(), dpi, dpi));
}

std::string SaveScannedBitmap(jpeg::JpegImage& SharedJpeg, const image::Bitmap& bitmap,
                              const SaveChoice& choice, const std::string& destination) {
  ApplyChoice(SharedJpeg, choice);
  return EncodeAndWrite(SharedJpeg, bitmap, choice, destination);
}

void QuickSaveRegions(jpeg::JpegImage& SharedJpeg, const PreviewPicture& preview,
                      std::span<const Region> regions, const SaveChoice& choice,
                      const std::function<std::string()>& destination,
                      const std::function<void(const std::string&)>& saved) {
  // Declared out here because picture below may refer to it throughout the loop. When the preview
  // has both bytes and a bitmap, the bytes win.
  image::Bitmap decoded;
  if (!preview.jpegData.empty())
    decoded = LoadPreviewBytes(SharedJpeg, preview.jpegData);
  else if (preview.bitmap == nullptr)
    return;  // no preview has been shown yet
  const image::Bitmap& picture = preview.jpegData.empty() ? *preview.bitmap : decoded;
  if (picture.empty())
    return;
  // Set once for all regions: loading each encoded result back leaves quality and grey as they
  // are.
  ApplyChoice(SharedJpeg, choice);
  for (const Region& region : regions) {
    const PixelRect block =
        CutRegionFromPicture(region, {picture.width, picture.height}, preview.control);
    // An exception from the save skips the callback, so saved only hears of files that exist.
    saved(EncodeAndWrite(SharedJpeg, CutBlock(picture, block), choice, destination()));
  }
}

image::Bitmap CutBlock(const image::Bitmap& picture, const PixelRect& block) {
  image::Bitmap out = image::Bitmap::create(block.width, block.height, image::PixelFormat::Rgb24);
  // White goes in first and the loops overwrite only the overlap, so a block wholly outside the
  // picture stays white.
  std::fill(out.pixels.begin(), out.pixels.end(), std::uint8_t{255});
  // With a picture 100 wide and a block at x = -10 of width 30, x runs from 0 to 19 and lands in
  // output columns 10 to 29; columns 0 to 9 stay white.
  const int x0 = std::max(0, block.x);
  const int x1 = std::min(picture.width, block.x + block.width);
  const int channels = picture.channels();
  for (int y = std::max(0, block.y); y < std::min(picture.height, block.y + block.height); ++y) {
    const std::uint8_t* from = picture.row(y);
    std::uint8_t* to = out.row(y - block.y);
    for (int x = x0; x < x1; ++x) {
      std::uint8_t* pixel = to + 3 * (x - block.x);
      // Without three channels a pixel is one grey byte, repeated for red, green and blue.
      if (channels == 3)
        std::memcpy(pixel, from + 3 * x, 3);
      else
        std::memset(pixel, from[x], 3);
    }
  }
  return out;
}

}  // namespace tarvix::client
