#include "platform/text/Ascii.h"

namespace tarvix::text {
namespace {

bool IsContinuationByte(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

std::string UpperCaseAscii(std::string_view text) {
  std::string result(text);
  for (char& c : result)
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
  return result;
}

std::string LowerCaseAscii(std::string_view text) {
  std::string result(text);
  for (char& c : result)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return result;
}

std::string_view CutUtf8(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes)
    return text;
  // Back up over at most three continuation bytes to the lead byte of the character
  // that the cut would split.
  std::size_t cut = maxBytes;
  for (int i = 0; i < 3 && cut > 0 && IsContinuationByte(text[cut]); ++i)
    --cut;
  if (IsContinuationByte(text[cut]))
    cut = maxBytes;
  return text.substr(0, cut);
}

}  // namespace tarvix::text
