#include "common/Protocol.h"

namespace tarvix::protocol {

namespace {

bool StartsWithHeader(std::string_view datagram, const char (&header)[DiscoveryHeaderBytes]) {
  return datagram.size() >= DiscoveryHeaderBytes &&
         datagram.substr(0, DiscoveryHeaderBytes) == std::string_view(header, DiscoveryHeaderBytes);
}

}  // namespace

LineAssembler::FeedResult LineAssembler::feed(std::string_view bytes) {
  if (m_status != LineStatus::NeedMore)
    return {m_status, 0};
  const std::size_t lf = bytes.find('\n');
  const std::size_t before = lf == std::string_view::npos ? bytes.size() : lf;
  if (m_line.size() + before > m_maxBytes) {
    m_status = LineStatus::TooLong;
    m_line.clear();
    return {m_status, 0};
  }
  m_line.append(bytes.substr(0, before));
  if (lf == std::string_view::npos)
    return {m_status, bytes.size()};
  if (!m_line.empty() && m_line.back() == '\r')
    m_line.pop_back();
  m_status = LineStatus::Line;
  return {m_status, lf + 1};
}

void LineAssembler::reset() {
  m_line.clear();
  m_status = LineStatus::NeedMore;
}

std::string DiscoveryText(std::string_view description, std::string_view productName) {
  std::string text(description);
  text.append("  (").append(productName).append(")");
  return text;
}

std::string ScannerTitle(std::string_view description, std::string_view productName) {
  std::string text(description);
  text.append(" (").append(productName).append(")");
  return text;
}

std::string BuildDiscoveryRequest() {
  return std::string(DiscoveryRequestHeader, DiscoveryHeaderBytes);
}

bool IsDiscoveryRequest(std::string_view datagram) {
  return StartsWithHeader(datagram, DiscoveryRequestHeader);
}

std::string BuildDiscoveryReply(std::string_view text) {
  std::string reply(DiscoveryReplyHeader, DiscoveryHeaderBytes);
  reply.append(CutUtf8(text, MaxDiscoveryReplyBytes - DiscoveryHeaderBytes));
  return reply;
}

std::optional<std::string> ReadDiscoveryReply(std::string_view datagram) {
  if (!StartsWithHeader(datagram, DiscoveryReplyHeader))
    return std::nullopt;
  return std::string(CutUtf8(datagram.substr(DiscoveryHeaderBytes),
                             ClientDiscoveryReplyBytes - DiscoveryHeaderBytes));
}

}  // namespace tarvix::protocol
