#pragma once

// The client's own JPEG saves: a bitmap that a scanner delivered by native transfer, and
// the regions cut from the preview picture. Both encode with the client's one JPEG object,
// SharedJpeg, and leave their settings on it: quality 80 and the grey choice of the save;
// its progressive setting follows the JPEG data last loaded into it. Main thread.

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "client/core/RegionGeometry.h"
#include "platform/image/Bitmap.h"
#include "platform/jpeg/JpegImage.h"

namespace tarvix::client {

// The quality of the client's own saves.
inline constexpr int kSaveQuality = 80;
// The file a quick save passes the preview's JPEG bytes through, in the temporary folder.
inline constexpr const char* kPreviewFileName = "pv.jpg";

struct SaveChoice {
  bool grey = false;             // the Grey button is down when the picture is saved
  std::uint16_t resolution = 0;  // the last job's resolution, written as the JFIF density
};

// Encodes the bitmap with SharedJpeg's current settings and writes dpi as the JFIF density
// in dots per inch, both ways, into the result, which SharedJpeg then holds. Throws
// jpeg::JpegError.
void EncodeWithDensity(jpeg::JpegImage& SharedJpeg, const image::Bitmap& bitmap, std::uint16_t dpi);

// Encodes the bitmap with SharedJpeg (quality 80, grey as chosen), sets the JFIF density
// to the resolution in dots per inch and writes it under MakeUniqueFileName(destination).
// Returns that name. Throws jpeg::JpegError, naming the file and the system's reason, when
// the file cannot be written; nothing is written then.
std::string SaveScannedBitmap(jpeg::JpegImage& SharedJpeg, const image::Bitmap& bitmap,
                              const SaveChoice& choice, const std::string& destination);

// The preview as a quick save finds it.
struct PreviewPicture {
  std::span<const std::uint8_t> jpegData;  // the JPEG file's bytes as loaded; empty for a bitmap
  const image::Bitmap* bitmap = nullptr;   // a native transfer's picture, used without bytes
  ImageSize control;                       // the preview control's size now
};

// QuickSaveRegions: every region cut out of the preview picture and saved as a picture of
// its own, in region order, each under MakeUniqueFileName(destination()), which is read
// afresh for each; saved(name) runs after each file is written. JPEG bytes go through
// "pv.jpg" in the temporary folder into SharedJpeg and are decoded at full size in full
// colour; a bitmap is cut as it stands. Each block is the region scaled by picture size /
// control size and rounded (CutRegionFromPicture); what lies beyond the picture is white.
// Nothing happens without a picture, and nothing is saved when it has no pixels. Throws
// (files::FileError, jpeg::JpegError) at the first file that cannot be written or decoded:
// the regions before it stay saved.
void QuickSaveRegions(jpeg::JpegImage& SharedJpeg, const PreviewPicture& preview,
                      std::span<const Region> regions, const SaveChoice& choice,
                      const std::function<std::string()>& destination,
                      const std::function<void(const std::string&)>& saved);

// The block of picture at `block`, as a 24-bit bitmap of the block's size: grey pixels
// become three equal components, and what lies outside the picture is white. Pure.
image::Bitmap CutBlock(const image::Bitmap& picture, const PixelRect& block);

}  // namespace tarvix::client
