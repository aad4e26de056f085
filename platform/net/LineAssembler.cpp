/*
 * Gathers bytes over several feed() calls until an LF completes the line or the limit is passed.
 */
#include "platform/net/LineAssembler.h"

namespace tarvix::netio {

LineAssembler::FeedResult LineAssembler::feed(std::string_view bytes) {
  if (m_status != LineStatus::NeedMore)
    return {m_status, 0};
  const std::size_t lf = bytes.find('\n');
  const std::size_t before = lf == std::string_view::npos ? bytes.size() : lf;
  // With a limit of 4, "abcd" and an LF pass, but "abcd" with CR and LF counts five and is
  // refused.
  if (m_line.size() + before > m_maxBytes) {
    m_status = LineStatus::TooLong;
    m_line.clear();
    return {m_status, 0};
  }
  m_line.append(bytes.substr(0, before));
  if (lf == std::string_view::npos)
    return {m_status, bytes.size()};
  // Looked for in the joined line, since the CR may have come with an earlier call.
  if (!m_line.empty() && m_line.back() == '\r')
    m_line.pop_back();
  m_status = LineStatus::Line;
  return {m_status, lf + 1};
}

void LineAssembler::reset() {
  m_line.clear();
  m_status = LineStatus::NeedMore;
}

}  // namespace tarvix::netio
