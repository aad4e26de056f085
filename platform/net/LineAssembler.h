#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarvix::netio {

enum class LineStatus {
  Line,      // a whole line is ready in line()
  NeedMore,  // every byte fed so far is kept; feed more
  TooLong,   // more than maxBytes before the LF; the line is refused
};

// Assembles one line from bytes as they arrive: bytes up to the first LF, the LF dropped
// and one CR directly before it too. At most maxBytes may come before the LF (a CR before
// the LF counts). Bytes after the LF are left unconsumed for the caller. Once Line or
// TooLong has been returned, the assembler stays there until reset(). Not shared between
// threads.
class LineAssembler {
 public:
  explicit LineAssembler(std::size_t maxBytes) : m_maxBytes(maxBytes) {}

  struct FeedResult {
    LineStatus status;
    std::size_t consumed;  // bytes of `bytes` taken; with Line, the LF is the last of them
  };
  FeedResult feed(std::string_view bytes);

  LineStatus status() const { return m_status; }
  const std::string& line() const { return m_line; }  // valid with LineStatus::Line
  void reset();

 private:
  std::size_t m_maxBytes;
  std::string m_line;
  LineStatus m_status = LineStatus::NeedMore;
};

}  // namespace tarvix::netio
