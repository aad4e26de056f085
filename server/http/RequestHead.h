#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarvix::server::http {

// A request's line and headers together hold at most this many bytes ...
inline constexpr std::size_t MaxRequestHeadBytes = 64 * 1024;
// ... and at most this many header lines.
inline constexpr std::size_t MaxRequestHeaderLines = 100;
// A request body is read (and not used) up to this size; a larger one, or one of unknown
// length, is refused.
inline constexpr std::size_t MaxRequestBodyBytes = 64 * 1024;

// Assembles the head of one request (the request line and the headers up to the empty
// line) from bytes as they arrive, within the limits above, and notes what it says of the
// body. The head it keeps leaves out Range and If-Range headers: every file is sent whole,
// with status 200. Pure; one object per request.
class RequestHeadReader {
 public:
  enum class Status {
    NeedMore,  // every byte fed so far is kept; feed more
    Complete,  // head() and bodyLength() are ready
    TooLarge,  // the head is over its limits
    BadBody,   // a Content-Length that is no number, or two that differ
  };

  // Takes the next bytes. Bytes after the head are kept in rest(). Once it has returned
  // anything but NeedMore, it stays there.
  Status feed(std::string_view bytes);

  // The head as it is passed on, its empty line included.
  const std::string& head() const { return m_head; }
  // The bytes received after the head: the start of the body (and maybe more).
  const std::string& rest() const { return m_rest; }
  std::uint64_t bodyLength() const { return m_bodyLength; }
  // A Transfer-Encoding header: a body whose length the head does not say.
  bool bodyOfUnknownLength() const { return m_unknownLength; }

 private:
  Status takeLine(std::string_view line);

  Status m_status = Status::NeedMore;
  std::string m_line;  // the line being assembled
  std::string m_head;
  std::string m_rest;
  std::size_t m_headBytes = 0;  // as received, the dropped headers included
  std::size_t m_lines = 0;
  bool m_haveLength = false;
  std::uint64_t m_bodyLength = 0;
  bool m_unknownLength = false;
};

}  // namespace tarvix::server::http
