#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarvix {

// The n-th field (counted from 1) of text split at separator. Empty fields count, the last
// field runs to the end of the text, n = 0 and every n past the last field give "".
// Nothing is trimmed. Pure; safe on any thread.
std::string GetField(std::string_view text, char separator, std::uint16_t n);

}  // namespace tarvix
