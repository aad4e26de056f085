#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Byte-level text rules shared by the wire formats, the TWAIN texts and the settings.
// Pure; safe on any thread.
namespace tarvix::text {

// ASCII a to z upper-cased (or A to Z lower-cased); every other byte is kept, so UTF-8
// passes through unchanged.
std::string UpperCaseAscii(std::string_view text);
std::string LowerCaseAscii(std::string_view text);

// The first at most maxBytes bytes of text, shortened further so that a UTF-8 character
// is not split; bytes that are no UTF-8 are cut where they stand.
std::string_view CutUtf8(std::string_view text, std::size_t maxBytes);

}  // namespace tarvix::text
