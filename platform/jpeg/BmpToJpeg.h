#pragma once

#include <cstdint>
#include <string>

namespace tarvix::jpeg {

struct BmpConversion {
  int quality = 90;
  // Written into the JFIF header as dots per inch in both directions; 0 leaves the
  // encoder's default (no unit, 1 by 1).
  std::uint16_t dotsPerInch = 0;
};

// ConvertBmpToJpeg: encodes the BMP file at bmpPath as a baseline JPEG file with three
// colour components (also for a grey picture) and writes it to jpegPath as a new file
// renamed into place; then deletes the BMP file, also when reading or writing failed.
// The bytes are those of JpegImage::assign of the decoded BMP with the same quality and
// the density patched in, but the rows go to the encoder as the file stores them, a piece
// at a time, so the picture is never held in memory whole.
//
// No link is followed: the BMP is opened with O_NOFOLLOW, and the JPEG replaces whatever
// stands under its name (the fixed names of a temporary folder). Throws JpegError with the
// reason. Any thread; touches only the two files.
void ConvertBmpToJpeg(const std::string& bmpPath, const std::string& jpegPath,
                      const BmpConversion& options = {});

}  // namespace tarvix::jpeg
