#pragma once

// Writing files so that a reader never sees a partial one: every file is written under a
// new name in its target's folder and renamed over the target only once it is complete.
// Safe on any thread; each call touches only the files it names.

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

namespace tarvix::files {

// Failures of writing or moving files; what() names the file and gives the system's reason.
class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Whether a target that is a symbolic link is written through (its final target is
// replaced, so the link stays) or replaced itself (the link is never followed: for fixed
// names in a shared folder, where anyone may have planted one).
enum class Links { Follow, Replace };

// A file being written under a new name beside its target. commit() renames it over the
// target; destroying it without commit() removes the new file and leaves the target as it
// was. The file keeps the target's permission bits when the target exists.
class AtomicFile {
 public:
  // Creates the new file; throws FileError when the folder cannot take it.
  explicit AtomicFile(const std::string& target, Links links = Links::Follow);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Appends bytes; throws FileError (disk full, I/O error).
  void write(std::span<const std::uint8_t> bytes);
  void write(const void* data, std::size_t size);
  // Forces what was written to the disk (before a source is removed, say); throws FileError.
  void flush();
  // Renames the new file over the target; throws FileError, after which the target is as
  // it was and the new file is gone.
  void commit();
  // The same, unless something stands under the target's name by then (another program
  // may have taken a name found free): false, the new file gone, what stands there kept.
  bool commitUnlessTaken();

  const std::string& target() const { return m_target; }

 private:
  void discard() noexcept;
  bool place(bool replace);

  std::string m_target;     // the path that is replaced (a link's final target for Follow)
  std::string m_temporary;  // the new file beside it
  int m_fd = -1;
  int m_mode = -1;  // permission bits to keep, -1 for a new file
};

// A file written piece by piece as its bytes come in (a download), under a fixed name in
// a folder others may write to. The constructor removes whatever stands under the name (a
// file, or a link but never what it points to) and creates the file empty; a link planted
// under the name in between makes the creation fail instead of being followed. Throws
// FileError when the file cannot be created. Closed on destruction.
class FreshFile {
 public:
  explicit FreshFile(const std::string& path);
  ~FreshFile();
  FreshFile(const FreshFile&) = delete;
  FreshFile& operator=(const FreshFile&) = delete;

  // Appends bytes; throws FileError (disk full, I/O error).
  void write(const void* data, std::size_t size);
  // Closes the file; throws FileError when the system reports a failed write at the close.
  void close();

  const std::string& path() const { return m_path; }

 private:
  std::string m_path;
  int m_fd = -1;
};

// The whole file at once through AtomicFile.
void WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes,
                         Links links = Links::Follow);

// Moves a file to a new name, also onto another filesystem: a rename where it can, else a
// copy into a new file beside the destination (flushed to disk), renamed into place, and
// only then the source removed. Throws FileError; on failure the source stays where it was
// and the destination is unchanged. An existing destination is replaced.
void MoveFile(const std::string& from, const std::string& to);
// The same, unless something stands under `to` by then: false, and the source stays where
// it was.
bool MoveFileUnlessTaken(const std::string& from, const std::string& to);

}  // namespace tarvix::files
