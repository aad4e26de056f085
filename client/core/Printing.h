#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "client/core/RegionGeometry.h"

// The printing rules: the density a JPEG file records and where a picture lands on the
// page when it prints at its physical size. Pure apart from reading the file; safe on any
// thread.
namespace tarvix::client {

// The density in dots per inch that a JPEG file records in its JFIF header: the X density
// of the first "JFIF" NUL identifier within the first 50 bytes. A header in dots per
// centimetre is converted to dots per inch; a header with no unit (only an aspect ratio,
// as files converted from BMP carry) records no density. Nothing when the file has no
// identifier there or ends before the density. Throws std::system_error, naming the file,
// when it cannot be opened or read.
std::optional<std::uint16_t> ReadJfifDensity(const std::string& fileName);

// The density used where a file records none, or 0.
inline constexpr std::uint16_t kDefaultDpi = 300;
std::uint16_t DensityOrDefault(std::optional<std::uint16_t> density);

enum class PageOrientation { Portrait, Landscape };

// The printer: its dots per inch and the printable area in its dots in each orientation.
struct PrinterMetrics {
  int dpiX = 0;
  int dpiY = 0;
  ImageSize portraitPage;
  ImageSize landscapePage;
};

struct PrintPlacement {
  PageOrientation orientation = PageOrientation::Portrait;
  PixelRect target;  // in printer dots on the page of that orientation; may run off its far edges
  bool operator==(const PrintPlacement&) const = default;
};

// Where a picture of the given pixel size prints at dpi dots per inch (0 or less: the
// default): its size in printer dots, truncated; landscape when it is wider than the
// portrait page and wider than high; centred on the page, or from the page's top or left
// edge where it is larger (never scaled down).
PrintPlacement PlacePrint(ImageSize picture, int dpi, const PrinterMetrics& printer);

}  // namespace tarvix::client
