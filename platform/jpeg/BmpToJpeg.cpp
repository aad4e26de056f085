/*
 * Converts a BMP file to a JPEG file as a stream. Convert() checks the input, reads its head into
 * a layout and gives detail::Encode() a row source and a destination. Encode() pulls batches of
 * rows from BmpFileRows, while libjpeg pushes encoded bytes through FileDestination into an
 * AtomicFile, which is committed only after Encode() succeeds. ConvertBmpToJpeg() wraps this,
 * turns picture and file exceptions into JpegError and unlinks the BMP at the end.
 */
#include "platform/jpeg/BmpToJpeg.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/files/FileWrite.h"
#include "platform/image/Bitmap.h"
#include "platform/jpeg/JpegImage.h"
#include "platform/jpeg/LibJpeg.h"

namespace tarvix::jpeg {
namespace {

constexpr std::size_t kOutputPiece = 1 << 20;

// Closes the descriptor on each way out of Convert(), which throws from several places. Copying is
// barred because two copies would close the same number twice.
class OpenFileDescriptor {
 public:
  explicit OpenFileDescriptor(int fd) : m_fd(fd) {}
  ~OpenFileDescriptor() {
    if (m_fd >= 0)
      ::close(m_fd);
  }
  OpenFileDescriptor(const OpenFileDescriptor&) = delete;
  OpenFileDescriptor& operator=(const OpenFileDescriptor&) = delete;
  int get() const { return m_fd; }

 private:
  int m_fd;
};

// The whole of [at, at + size) or false (errno set; 0 for a file that ended early).
bool ReadAt(int fd, std::uint8_t* into, std::size_t size, off_t at) {
  // pread may deliver less than asked, so the loop goes on where it stopped: 60 of 100 bytes leave
  // size at 40 and move `at` up by 60. With size 0 the result is true without a read.
  while (size > 0) {
    const ssize_t n = ::pread(fd, into, size, at);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      if (n == 0)
        errno = 0;
      return false;
    }
    into += n;
    size -= static_cast<std::size_t>(n);
    at += n;
  }
  return true;
}

std::string Reason(int error) {
  return error == 0 ? std::string("the file ended early") : std::strerror(error);
}

// The rows of a BMP file, read a piece at a time from where the file keeps them (a
// bottom-up file from its end). 24- and 32-bit rows go to the encoder as they are stored
// (blue, green, red); palette rows are looked up into RGB first.
class BmpFileRows final : public detail::RowSource {
 public:
  // Keeps references to layout and path, which must outlive this object. Both buffers hold
  // kRowsPerCall rows, so next() must not be asked for more.
  BmpFileRows(int fd, const image::BmpLayout& layout, const std::string& path)
      : m_fd(fd), m_layout(layout), m_path(path) {
    m_piece.resize(static_cast<std::size_t>(detail::kRowsPerCall) * layout.rowBytes);
    if (palette())
      m_rgb.resize(static_cast<std::size_t>(detail::kRowsPerCall) * layout.width * 3);
  }

  bool palette() const { return m_layout.bits <= 8; }

  // One read fetches the whole batch. In a bottom-up file of 100 rows, the first call for 64
  // starts at file row 100 - 0 - 64 = 36 and the second, for 36, at row 0. The pointers handed out
  // lead into buffers that the following call overwrites.
  int next(JSAMPROW* rows, int max, char* error) override {
    // Picture rows m_y .. m_y + max - 1 lie together in the file, from file row `first` on.
    const int first = m_layout.topDown ? m_y : m_layout.height - m_y - max;
    const std::size_t rowBytes = m_layout.rowBytes;
    const off_t at = static_cast<off_t>(m_layout.pixelOffset + rowBytes * first);
    if (!ReadAt(m_fd, m_piece.data(), rowBytes * max, at)) {
      std::snprintf(error, JMSG_LENGTH_MAX, "Cannot read %s: %s", m_path.c_str(),
                    Reason(errno).c_str());
      return 0;
    }
    for (int i = 0; i < max; ++i) {
      std::uint8_t* stored = m_piece.data() + rowBytes * (m_layout.fileRow(m_y + i) - first);
      if (palette()) {
        std::uint8_t* rgb = m_rgb.data() + static_cast<std::size_t>(i) * m_layout.width * 3;
        image::ConvertBmpRow(m_layout, stored, rgb, false);
        stored = rgb;
      }
      rows[i] = stored;
    }
    m_y += max;
    return max;
  }

 private:
  int m_fd;
  const image::BmpLayout& m_layout;
  const std::string& m_path;
  std::vector<std::uint8_t> m_piece;
  std::vector<std::uint8_t> m_rgb;
  int m_y = 0;
};

// Encoded bytes go to the new file a piece at a time.
struct FileDestination {
  // Must stay the first member: of() casts cinfo->dest back to the whole object.
  jpeg_destination_mgr base{};
  files::AtomicFile& file;
  std::vector<std::uint8_t> piece;

  explicit FileDestination(files::AtomicFile& out) : file(out), piece(kOutputPiece) {
    base.init_destination = &Init;
    base.empty_output_buffer = &Flush;
    base.term_destination = &Term;
  }

  static FileDestination* of(j_compress_ptr cinfo) {
    return reinterpret_cast<FileDestination*>(cinfo->dest);
  }
  // Writes without letting an exception reach libjpeg's C frames.
  static bool write(FileDestination* self, std::size_t size, char* message) {
    try {
      self->file.write(self->piece.data(), size);
      return true;
    } catch (const std::exception& e) {
      std::snprintf(message, JMSG_LENGTH_MAX, "%s", e.what());
      return false;
    }
  }
  static void Init(j_compress_ptr cinfo) {
    FileDestination* self = of(cinfo);
    self->base.next_output_byte = self->piece.data();
    self->base.free_in_buffer = self->piece.size();
  }
  static boolean Flush(j_compress_ptr cinfo) {
    FileDestination* self = of(cinfo);
    char message[JMSG_LENGTH_MAX];
    // libjpeg calls this with a full buffer and expects all of it to be written. write() has
    // returned before Fail() jumps, so the jump skips no destructor and no active handler.
    if (!write(self, self->piece.size(), message))
      detail::Fail(reinterpret_cast<j_common_ptr>(cinfo), message);
    Init(cinfo);
    return TRUE;
  }
  static void Term(j_compress_ptr cinfo) {
    FileDestination* self = of(cinfo);
    char message[JMSG_LENGTH_MAX];
    // Only the filled part remains: with 1000000 of 1048576 bytes free, 48576 are written.
    if (!write(self, self->piece.size() - self->base.free_in_buffer, message))
      detail::Fail(reinterpret_cast<j_common_ptr>(cinfo), message);
  }
};

void Convert(const std::string& bmpPath, const std::string& jpegPath,
             const BmpConversion& options) {
  const OpenFileDescriptor bmp(::open(bmpPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  struct stat info {};
  if (bmp.get() < 0 || ::fstat(bmp.get(), &info) != 0)
    throw JpegError("Cannot open " + bmpPath + ": " + std::strerror(errno));
  if (!S_ISREG(info.st_mode))
    throw JpegError("Cannot open " + bmpPath + ": not a file");
  const auto size = static_cast<std::uint64_t>(info.st_size);
  std::vector<std::uint8_t> head(std::min<std::uint64_t>(size, image::kBmpHeadBytes));
  if (!ReadAt(bmp.get(), head.data(), head.size(), 0))
    throw JpegError("Cannot read " + bmpPath + ": " + Reason(errno));
  const image::BmpLayout layout = image::ReadBmpLayout(head, size);

  detail::EncodeSettings settings;
  settings.width = layout.width;
  settings.height = layout.height;
  // Must match what BmpFileRows::next() delivers; with JCS_EXT_BGRX libjpeg steps over the fourth
  // byte of each pixel, hence four components.
  settings.rowSpace = layout.bits == 24 ? JCS_EXT_BGR : layout.bits == 32 ? JCS_EXT_BGRX : JCS_RGB;
  settings.rowComponents = layout.bits == 32 ? 4 : 3;
  settings.quality = options.quality;
  settings.dotsPerInch = options.dotsPerInch;

  files::AtomicFile jpeg(jpegPath, files::Links::Replace);
  BmpFileRows rows(bmp.get(), layout, bmpPath);
  FileDestination destination(jpeg);
  char error[JMSG_LENGTH_MAX] = {};
  if (!detail::Encode(settings, rows, destination.base, error))
    throw JpegError(error);
  jpeg.commit();
}

}  // namespace

void ConvertBmpToJpeg(const std::string& bmpPath, const std::string& jpegPath,
                      const BmpConversion& options) {
  // Deleted last, whatever happened before.
  struct RemoveWhenDone {
    const std::string& path;
    ~RemoveWhenDone() { ::unlink(path.c_str()); }
  } removeBmp{bmpPath};
  // removeBmp stands outside the try, so the unlink comes after Convert() has closed its
  // descriptor, and also when the BMP could not be opened.
  try {
    Convert(bmpPath, jpegPath, options);
  } catch (const image::ImageError& e) {
    throw JpegError(e.what());
  } catch (const files::FileError& e) {
    throw JpegError(e.what());
  }
}

}  // namespace tarvix::jpeg
