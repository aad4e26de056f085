/*
 * Writes and reads numbers in one fixed form, whatever the C locale, by working on characters
 * around to_chars and from_chars. The separator is swapped in by hand on both ways, and only
 * SystemDecimalSeparator looks at the locale. Failed reading is an empty optional, not an
 * exception.
 */
#include "common/NumberForm.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace tarvix {
namespace {

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

char SystemDecimalSeparator() {
  static const char separator = [] {
    const std::lconv* conv = std::localeconv();
    if (conv != nullptr && conv->decimal_point != nullptr && conv->decimal_point[0] != '\0')
      return conv->decimal_point[0];
    return '.';
  }();
  return separator;
}

std::string FormatNumber(double value, char decimalSeparator) {
  // Negative zero compares equal to 0.0, so it loses its sign here.
  if (value == 0.0 || !std::isfinite(value)) return "0";

  // 15 significant digits, correctly rounded and independent of the C locale.
  char buffer[64];
  // Precision 14 counts the digits after the point; the one before it makes 15.
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value,
                                       std::chars_format::scientific, 14);
  if (ec != std::errc()) return "0";
  const std::string_view text(buffer, static_cast<std::size_t>(end - buffer));

  const bool negative = text.front() == '-';
  const std::size_t ePos = text.find('e');
  std::string digits;
  for (char c : text.substr(0, ePos))
    if (c >= '0' && c <= '9') digits += c;
  // The exponent text carries a sign and at least two digits; atoi turns "-06" into -6.
  const int exponent = std::atoi(std::string(text.substr(ePos + 1)).c_str());
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  std::string out = negative ? "-" : "";
  // The exponent is taken after rounding, so 999999999999999.9 is written "1E15".
  if (exponent < -5 || exponent >= 15) {
    out += digits[0];
    if (digits.size() > 1) {
      out += decimalSeparator;
      out.append(digits, 1, std::string::npos);
    }
    out += 'E';
    out += std::to_string(exponent);
    return out;
  }
  if (exponent < 0) {
    out += '0';
    out += decimalSeparator;
    // For 0.05 the digits are "5" and the exponent -2, so one zero goes between separator and
    // digits.
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
    return out;
  }
  // For 300 the digits are "3" and the exponent 2: three whole digits, so two stripped zeros are
  // put back. For 8.5 one whole digit is followed by the separator and "5".
  const auto wholeDigits = static_cast<std::size_t>(exponent) + 1;
  if (digits.size() <= wholeDigits) {
    out += digits;
    out.append(wholeDigits - digits.size(), '0');
  } else {
    out.append(digits, 0, wholeDigits);
    out += decimalSeparator;
    out.append(digits, wholeDigits, std::string::npos);
  }
  return out;
}

std::optional<double> ParseNumber(std::string_view text, char decimalSeparator) {
  text = Trim(text);
  if (text.empty()) return std::nullopt;
  std::string normal;
  normal.reserve(text.size());
  for (char c : text) {
    // Must be tested before the other separator, or a chosen "," would be refused. A second
    // separator passes here and fails below, where from_chars stops at the second point.
    if (c == decimalSeparator) {
      normal += '.';
    } else if (c == '.' || c == ',') {
      return std::nullopt;  // the other separator, or digit grouping
    } else {
      normal += c;
    }
  }
  std::string_view view(normal);
  if (!view.empty() && view.front() == '+') view.remove_prefix(1);
  double value = 0;
  const auto [ptr, ec] = std::from_chars(view.data(), view.data() + view.size(), value);
  if (ec != std::errc() || ptr != view.data() + view.size()) return std::nullopt;
  // from_chars also accepts "inf" and "nan"; they are refused here.
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<int> ParseWholeNumber(std::string_view text) {
  text = Trim(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  int value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A value such as 2147483648 is reported as out of range, so it fails rather than wraps.
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace tarvix
