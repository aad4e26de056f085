#include "platform/files/FileWrite.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

namespace tarvix::files {

namespace {

std::string Reason() {
  return std::strerror(errno);
}

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos)
    return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The final file a chain of links points to; the path itself when it is no link.
std::string ResolveLinks(const std::string& path) {
  std::string current = path;
  for (int depth = 0; depth < 40; ++depth) {
    struct stat st {};
    if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
      return current;
    std::vector<char> buffer(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
    const ssize_t n = readlink(current.c_str(), buffer.data(), buffer.size() - 1);
    if (n < 0)
      return current;
    std::string next(buffer.data(), static_cast<std::size_t>(n));
    if (next.empty() || next[0] != '/')
      next = FolderOf(current) + "/" + next;
    current = next;
  }
  throw FileError("Cannot write " + path + ": " + std::strerror(ELOOP));
}

// The process's umask without changing it (umask() itself would, for a moment, for every
// thread).
mode_t CurrentUmask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Umask:", 0) == 0)
      return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
  return 022;
}

// Writes all of data to fd; throws FileError naming path.
void WriteAll(int fd, const void* data, std::size_t size, const std::string& path) {
  if (fd < 0)
    throw FileError("Cannot write " + path + ": the file is closed");
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      throw FileError("Cannot write " + path + ": " + Reason());
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
}

// Renames from to `to` unless something already stands under `to`: false then, and from
// is left as it was. Where the filesystem cannot rename without replacing, a hard link
// and the removal of the old name do the same; where it has no hard links either, a plain
// rename is the best left. Other failures set errno and return false too: see `taken`.
bool RenameUnlessTaken(const std::string& from, const std::string& to, bool& taken) {
  taken = false;
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
    return true;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
    taken = errno == EEXIST;
    return false;
  }
  if (link(from.c_str(), to.c_str()) == 0) {
    unlink(from.c_str());
    return true;
  }
  if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP) {
    taken = errno == EEXIST;
    return false;
  }
  return rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace

AtomicFile::AtomicFile(const std::string& target, Links links)
    : m_target(links == Links::Follow ? ResolveLinks(target) : target) {
  struct stat st {};
  if (lstat(m_target.c_str(), &st) == 0 && S_ISREG(st.st_mode))
    m_mode = static_cast<int>(st.st_mode & 07777);

  const auto slash = m_target.rfind('/');
  const std::string name = slash == std::string::npos ? m_target : m_target.substr(slash + 1);
  const std::string folder = FolderOf(m_target);
  // A hidden name beside the target, so a folder listing never offers the half-written file.
  std::string pattern = folder + "/." + name + ".XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  m_fd = mkostemp(buffer.data(), O_CLOEXEC);
  if (m_fd < 0)
    throw FileError("Cannot create " + target + ": " + Reason());
  m_temporary.assign(buffer.data());
}

AtomicFile::~AtomicFile() {
  discard();
}

void AtomicFile::discard() noexcept {
  if (m_fd >= 0) {
    close(m_fd);
    m_fd = -1;
  }
  if (!m_temporary.empty()) {
    unlink(m_temporary.c_str());
    m_temporary.clear();
  }
}

void AtomicFile::write(const void* data, std::size_t size) {
  WriteAll(m_fd, data, size, m_target);
}

void AtomicFile::write(std::span<const std::uint8_t> bytes) {
  write(bytes.data(), bytes.size());
}

void AtomicFile::flush() {
  if (m_fd < 0 || fsync(m_fd) != 0)
    throw FileError("Cannot write " + m_target + ": " + Reason());
}

void AtomicFile::commit() {
  place(true);
}

bool AtomicFile::commitUnlessTaken() {
  return place(false);
}

bool AtomicFile::place(bool replace) {
  if (m_fd < 0)
    throw FileError("Cannot write " + m_target + ": the file is closed");
  // mkstemp creates 0600; a new picture gets what any new file of the user's would get.
  const mode_t mode = m_mode >= 0 ? static_cast<mode_t>(m_mode) : 0666 & ~CurrentUmask();
  const bool ok = fchmod(m_fd, mode) == 0 && close(m_fd) == 0;
  m_fd = -1;
  bool taken = false;
  const bool placed = ok && (replace ? rename(m_temporary.c_str(), m_target.c_str()) == 0
                                     : RenameUnlessTaken(m_temporary, m_target, taken));
  if (!placed) {
    const std::string reason = Reason();
    discard();
    if (taken)
      return false;
    throw FileError("Cannot write " + m_target + ": " + reason);
  }
  m_temporary.clear();
  return true;
}

FreshFile::FreshFile(const std::string& path) : m_path(path) {
  unlink(path.c_str());
  // O_EXCL creates the file itself or fails; it never opens through a link.
  m_fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (m_fd < 0)
    throw FileError("Cannot create " + path + ": " + Reason());
}

FreshFile::~FreshFile() {
  if (m_fd >= 0)
    ::close(m_fd);
}

void FreshFile::write(const void* data, std::size_t size) {
  WriteAll(m_fd, data, size, m_path);
}

void FreshFile::close() {
  const int fd = m_fd;
  m_fd = -1;
  if (fd >= 0 && ::close(fd) != 0)
    throw FileError("Cannot write " + m_path + ": " + Reason());
}

void WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes,
                         Links links) {
  AtomicFile file(path, links);
  file.write(bytes);
  file.commit();
}

namespace {

// MoveFile, and MoveFileUnlessTaken when replace is false.
bool Move(const std::string& from, const std::string& to, bool replace) {
  bool taken = false;
  if (replace ? rename(from.c_str(), to.c_str()) == 0 : RenameUnlessTaken(from, to, taken))
    return true;
  if (taken)
    return false;
  if (errno != EXDEV)
    throw FileError("Cannot move " + from + " to " + to + ": " + Reason());

  // Another filesystem: copy into place first, remove the source last.
  const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0)
    throw FileError("Cannot move " + from + " to " + to + ": " + Reason());
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{in};
  AtomicFile out(to);
  std::vector<std::uint8_t> buffer(1 << 20);
  for (;;) {
    const ssize_t n = read(in, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR)
        continue;
      throw FileError("Cannot move " + from + " to " + to + ": " + Reason());
    }
    if (n == 0)
      break;
    out.write(buffer.data(), static_cast<std::size_t>(n));
  }
  out.flush();
  if (replace)
    out.commit();
  else if (!out.commitUnlessTaken())
    return false;
  // The file is in place now; a source that cannot be removed is only a leftover copy.
  unlink(from.c_str());
  return true;
}

}  // namespace

void MoveFile(const std::string& from, const std::string& to) {
  Move(from, to, true);
}

bool MoveFileUnlessTaken(const std::string& from, const std::string& to) {
  return Move(from, to, false);
}

}  // namespace tarvix::files
