/*
 * Collects a request's head from pieces of any size: feed joins them into lines and takeLine
 * judges each whole line, noting the body's length and appending the line to the head unless it is
 * dropped. The first result other than NeedMore is kept for later calls.
 */
#include "server/http/RequestHead.h"

#include <optional>

#include "platform/text/Ascii.h"

namespace tarvix::server::http {
namespace {

std::string_view Trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos)
    return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

std::optional<std::uint64_t> Digits(std::string_view text) {
  // Nineteen nines are still below 2^64, so the sum below cannot overflow.
  if (text.empty() || text.size() > 19)
    return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9')
      return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

}  // namespace

RequestHeadReader::Status RequestHeadReader::feed(std::string_view bytes) {
  while (m_status == Status::NeedMore && !bytes.empty()) {
    const std::size_t lf = bytes.find('\n');
    const std::size_t take = lf == std::string_view::npos ? bytes.size() : lf + 1;
    m_headBytes += take;
    // Checked before the bytes are stored, so a line that never ends cannot grow past the limit.
    if (m_headBytes > MaxRequestHeadBytes)
      return m_status = Status::TooLarge;
    m_line.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    if (lf == std::string_view::npos)
      break;
    m_status = takeLine(m_line);
    m_line.clear();
  }
  if (m_status == Status::Complete)
    m_rest.append(bytes);
  return m_status;
}

RequestHeadReader::Status RequestHeadReader::takeLine(std::string_view line) {
  std::string_view text = line.substr(0, line.size() - 1);  // without its LF
  if (!text.empty() && text.back() == '\r')
    text.remove_suffix(1);
  if (text.empty() && m_lines > 0) {
    m_head.append(line);
    return Status::Complete;
  }
  // m_lines is 0 at the request line and n at header n: the 100th header passes, the 101st is
  // refused.
  if (m_lines++ > MaxRequestHeaderLines)  // the request line does not count
    return Status::TooLarge;
  const std::size_t colon = text.find(':');
  // The request line has made m_lines 1, so a colon in its target is not taken for a header.
  if (m_lines > 1 && colon != std::string_view::npos) {
    const std::string name = text::LowerCaseAscii(Trimmed(text.substr(0, colon)));
    const std::string_view value = Trimmed(text.substr(colon + 1));
    if (name == "range" || name == "if-range")
      return Status::NeedMore;
    if (name == "transfer-encoding")
      m_unknownLength = true;
    if (name == "content-length") {
      const auto length = Digits(value);
      if (!length || (m_haveLength && *length != m_bodyLength))
        return Status::BadBody;
      m_haveLength = true;
      m_bodyLength = *length;
    }
  }
  m_head.append(line);
  return Status::NeedMore;
}

}  // namespace tarvix::server::http
