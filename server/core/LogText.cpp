#include "server/core/LogText.h"

#include "platform/text/Ascii.h"

namespace tarvix::server {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void AppendHex(std::string& out, unsigned value, int digits) {
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
    out += kHex[(value >> shift) & 15];
}

// The code point of a UTF-8 C1 control (U+0080 to U+009F) or line or paragraph
// separator (U+2028, U+2029) at the start of text, with its length; 0 for anything else.
std::pair<unsigned, std::size_t> UnicodeBreakAt(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  if (text.size() >= 2 && byte(0) == 0xc2 && byte(1) >= 0x80 && byte(1) <= 0x9f)
    return {byte(1), 2};
  if (text.size() >= 3 && byte(0) == 0xe2 && byte(1) == 0x80 &&
      (byte(2) == 0xa8 || byte(2) == 0xa9))
    return {0x2000u + (byte(2) - 0x80u), 3};
  return {0, 0};
}

}  // namespace

std::string PeerText(std::string_view text) {
  const std::string_view shown = text::CutUtf8(text, PeerTextLogBytes);
  std::string out;
  out.reserve(shown.size() + 3);
  for (std::size_t i = 0; i < shown.size();) {
    const auto c = static_cast<unsigned char>(shown[i]);
    if (const auto [codePoint, length] = UnicodeBreakAt(shown.substr(i)); length > 0) {
      out += "\\u";
      AppendHex(out, codePoint, 4);
      i += length;
      continue;
    }
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7f) {
      out += "\\x";
      AppendHex(out, c, 2);
    } else {
      out += static_cast<char>(c);
    }
    ++i;
  }
  if (shown.size() < text.size())
    out += "...";
  return out;
}

}  // namespace tarvix::server
