#pragma once

// What this module's sources share over libjpeg: the error handling and the encoder.
// Not for use outside platform/jpeg.

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on
#include <csetjmp>
#include <cstdint>
#include <vector>

namespace tarvix::jpeg::detail {

// libjpeg reports fatal errors through error_exit, which must not return. We jump back
// to the calling function and turn the message into a JpegError there, so that no C++
// exception ever unwinds through libjpeg's C frames.
struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// Sets up `errors` (warnings are not shown) and returns what goes into cinfo->err.
jpeg_error_mgr* UseErrorManager(ErrorManager& errors);

// Fails the libjpeg call in progress with our own message, from inside one of its
// callbacks (a destination's). The caller's frame must hold nothing that needs destroying.
[[noreturn]] void Fail(j_common_ptr cinfo, const char* message);

// Encode() asks a RowSource for at most this many rows at a time.
inline constexpr int kRowsPerCall = 64;

// The rows to encode, top row first. next() points rows[0..] at up to `max` further rows
// and returns how many, or 0 with a message in `error` (JMSG_LENGTH_MAX bytes) when they
// cannot be had. It must not throw.
class RowSource {
 public:
  virtual int next(JSAMPROW* rows, int max, char* error) = 0;

 protected:
  ~RowSource() = default;
};

struct EncodeSettings {
  int width = 0;
  int height = 0;
  J_COLOR_SPACE rowSpace = JCS_RGB;  // what the rows hold (JCS_EXT_BGR: BMP rows as stored)
  int rowComponents = 3;
  bool toGray = false;  // colour rows written as one grey component
  int quality = 90;
  bool progressive = false;
  // Density written into the JFIF header in dots per inch; 0: libjpeg's (no unit, 1 by 1).
  std::uint16_t dotsPerInch = 0;
};

// Encodes the rows into `destination`. False with the message in `error` (JMSG_LENGTH_MAX
// bytes) on failure.
bool Encode(const EncodeSettings& settings, RowSource& rows, jpeg_destination_mgr& destination,
            char* error);

// Encoded bytes go straight into a vector. libjpeg's own memory destination is not used:
// after it has grown its buffer, the pointer it hands back on a failed compression is
// the freed first buffer.
struct VectorDestination {
  jpeg_destination_mgr base;
  std::vector<std::uint8_t>* out;

  explicit VectorDestination(std::vector<std::uint8_t>* target);
};

}  // namespace tarvix::jpeg::detail
