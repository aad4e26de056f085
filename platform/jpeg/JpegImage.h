#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/image/Bitmap.h"

namespace tarvix::jpeg {

// Failures of encoding, decoding, reading or writing JPEG data; what() is libjpeg's
// message or the file error.
class JpegError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A JPEG picture held as its encoded bytes, with the settings used the next time a
// bitmap is assigned (quality, grey or colour, baseline or progressive). Loading data
// keeps it byte for byte, so a later save writes exactly what was loaded. Not shared
// between threads.
class JpegImage {
 public:
  // The defaults of a new object: quality 90, colour, baseline.
  JpegImage() = default;

  int quality() const { return m_quality; }
  void setQuality(int quality) { m_quality = quality; }
  bool grayscale() const { return m_grayscale; }
  void setGrayscale(bool grayscale) { m_grayscale = grayscale; }
  bool progressive() const { return m_progressive; }
  void setProgressive(bool progressive) { m_progressive = progressive; }

  // Encodes the bitmap with the current settings: a JFIF file with libjpeg's default
  // density (no unit, 1 by 1); colour writes three components also for a grey bitmap,
  // grayscale one. The result replaces the object's data. Throws JpegError.
  void assign(const image::Bitmap& bitmap);

  // Takes over encoded data as it is; progressive() follows the data. Throws JpegError
  // when the data is no JPEG.
  void loadFromData(std::vector<std::uint8_t> data);
  void loadFromFile(const std::string& path);
  void saveToFile(const std::string& path) const;

  // Decodes the data: one-component pictures as Gray8, the rest as Rgb24.
  image::Bitmap decode() const;
  // Decodes as the grey setting asks: with grayscale() every picture as Gray8 (libjpeg's
  // luminance), otherwise as decode().
  image::Bitmap decodeWithSettings() const;

  int width() const { return m_width; }
  int height() const { return m_height; }
  bool empty() const { return m_data.empty(); }
  const std::vector<std::uint8_t>& data() const { return m_data; }

 private:
  image::Bitmap decodeTo(bool gray) const;

  int m_quality = 90;
  bool m_grayscale = false;
  bool m_progressive = false;
  int m_width = 0;
  int m_height = 0;
  std::vector<std::uint8_t> m_data;
};

// Reads the header of JPEG data: size, components and whether it is progressive, plus the
// JFIF density when the data has a JFIF header (units 0 when not). Throws JpegError.
struct JpegInfo {
  int width = 0;
  int height = 0;
  int components = 0;
  bool progressive = false;
  bool jfif = false;
  int densityUnit = 0;
  int xDensity = 0;
  int yDensity = 0;
};
JpegInfo ReadJpegInfo(const std::vector<std::uint8_t>& data);

}  // namespace tarvix::jpeg
