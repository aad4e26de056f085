/*
 * Cuts one field off the front per round; once no separator is left the text is emptied, so
 * further rounds give an empty result.
 */
#include "common/GetField.h"

namespace tarvix {

std::string GetField(std::string_view text, char separator, std::uint16_t n) {
  std::string_view result;
  for (std::uint16_t i = 0; i < n; ++i) {
    const std::size_t pos = text.find(separator);
    if (pos == std::string_view::npos) {
      result = text;
      text = {};
    } else {
      result = text.substr(0, pos);
      text = text.substr(pos + 1);
    }
  }
  return std::string(result);
}

}  // namespace tarvix
