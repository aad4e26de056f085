/*
 * Finds out at what resolution a JPEG was made and works out where and how large it prints. The
 * density comes from the first bytes of the file, in dots per inch or converted to it, and a
 * missing or zero one gives way to the default. PlacePrint then scales pixels to printer dots,
 * picks the orientation and centres the picture on that page.
 */
#include "client/core/Printing.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <limits>
#include <span>
#include <system_error>

#include "platform/jpeg/JfifDensity.h"

namespace tarvix::client {
namespace {

// The identifier lies within the first 50 bytes; its fields end 12 bytes after its "J".
constexpr std::size_t kHeadBytes = 64;
constexpr double kCentimetresPerInch = 2.54;

// Owns the descriptor, so it is closed when a read throws as well. Copying is deleted because two
// owners would close the same descriptor twice.
class ReadOnlyFile {
 public:
  explicit ReadOnlyFile(const std::string& name)
      : m_fd(::open(name.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (m_fd < 0)
      throw std::system_error(errno, std::generic_category(), "Cannot open " + name);
  }
  ~ReadOnlyFile() { ::close(m_fd); }
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
  int fd() const { return m_fd; }

 private:
  int m_fd;
};

// Up to buffer.size() bytes from the start of the file; fewer only at its end.
std::size_t ReadHead(const std::string& name, std::span<std::uint8_t> buffer) {
  const ReadOnlyFile file(name);
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    const ssize_t n = ::read(file.fd(), buffer.data() + filled, buffer.size() - filled);
    // A signal interrupted the call before it read anything, so it is simply repeated.
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      throw std::system_error(errno, std::generic_category(), "Cannot read " + name);
    if (n == 0)
      break;
    filled += static_cast<std::size_t>(n);
  }
  return filled;
}

// Only the upper end is cut, so callers must not pass values below the range of int.
int ClampToInt(std::int64_t value) {
  return static_cast<int>(std::min<std::int64_t>(value, std::numeric_limits<int>::max()));
}

}  // namespace

std::optional<std::uint16_t> ReadJfifDensity(const std::string& fileName) {
  std::array<std::uint8_t, kHeadBytes> buffer{};
  // The span ends at the bytes really read, so the buffer's zeros after a short file are not taken
  // for header data.
  const std::span<const std::uint8_t> head(buffer.data(), ReadHead(fileName, buffer));
  const std::optional<std::size_t> j = jpeg::FindJfifIdentifier(head);
  // Both density bytes must be there; the unit byte lies before them and is covered by the same
  // test.
  if (!j || *j + jpeg::kJfifXDensityOffset + 2 > head.size())
    return std::nullopt;
  const std::uint8_t unit = head[*j + jpeg::kJfifUnitOffset];
  // High byte first: 0x01 and 0x2C give 300.
  const auto density = static_cast<std::uint16_t>(head[*j + jpeg::kJfifXDensityOffset] << 8 |
                                                  head[*j + jpeg::kJfifXDensityOffset + 1]);
  if (unit == jpeg::kJfifDotsPerInch)
    return density;
  // 118 dots per centimetre give 299.72, rounded to 300. The cap keeps large values from wrapping
  // in the 16-bit result.
  if (unit == jpeg::kJfifDotsPerCentimetre)
    return static_cast<std::uint16_t>(
        std::min(std::lround(density * kCentimetresPerInch),
                 static_cast<long>(std::numeric_limits<std::uint16_t>::max())));
  // Unit 0 states only an aspect ratio, which says nothing about size.
  return std::nullopt;
}

std::uint16_t DensityOrDefault(std::optional<std::uint16_t> density) {
  return density && *density != 0 ? *density : kDefaultDpi;
}

PrintPlacement PlacePrint(ImageSize picture, int dpi, const PrinterMetrics& printer) {
  if (dpi <= 0)
    dpi = kDefaultDpi;
  // 64 bits: pixels times printer dots passes 32 bits for large pictures on fine printers.
  const int width = ClampToInt(std::int64_t{picture.width} * printer.dpiX / dpi);
  // Multiplying first keeps the precision: 1000 pixels at 300 dpi on a 600 dpi printer give 2000
  // dots, where dividing first would give 1800.
  const int height = ClampToInt(std::int64_t{picture.height} * printer.dpiY / dpi);
  // Landscape needs both: too wide for the portrait page and wider than high. A wide picture that
  // fits across the portrait page stays portrait.
  const bool landscape = width > printer.portraitPage.width && height < width;
  const ImageSize page = landscape ? printer.landscapePage : printer.portraitPage;
  // A picture larger than the page is not shrunk: its negative margin becomes 0, so it starts at
  // the edge and runs past the far side.
  return {landscape ? PageOrientation::Landscape : PageOrientation::Portrait,
          {std::max(0, (page.width - width) / 2), std::max(0, (page.height - height) / 2), width,
           height}};
}

}  // namespace tarvix::client
