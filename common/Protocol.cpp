/*
 * Builds and reads the discovery datagrams, in which four header bytes tell a request from a reply
 * and the text follows with no length or terminator. Both limits count the header: 1001 leaves 997
 * bytes of text to send, 101 leaves 97 to keep.
 */
#include "common/Protocol.h"

namespace tarvix::protocol {

namespace {

bool StartsWithHeader(std::string_view datagram, const char (&header)[DiscoveryHeaderBytes]) {
  return datagram.size() >= DiscoveryHeaderBytes &&
         datagram.substr(0, DiscoveryHeaderBytes) == std::string_view(header, DiscoveryHeaderBytes);
}

}  // namespace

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
  // The length is passed because the header begins with a zero byte, where a plain C string would
  // end.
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
  // Text over the limit is shortened, not refused.
  return std::string(CutUtf8(datagram.substr(DiscoveryHeaderBytes),
                             ClientDiscoveryReplyBytes - DiscoveryHeaderBytes));
}

}  // namespace tarvix::protocol
