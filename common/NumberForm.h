#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarvix {

// The decimal separator of the system locale (LC_NUMERIC), read once on first use.
// Code that writes or reads numbers takes the separator as a parameter so tests can
// use both "," and "."; the programs pass this value.
char SystemDecimalSeparator();

// The number form of numbers on the wire: at most 15 significant digits, no trailing
// zeros, no digit grouping, 0 written "0", the given decimal separator; the exponent
// form ("1E-6", "1,5E15") only for magnitudes below 0.00001 or from 10^15 on.
std::string FormatNumber(double value, char decimalSeparator);

// Reads a decimal number written with the given separator (surrounding blanks allowed,
// an exponent allowed). Any other character, a second separator or the other
// separator makes it fail.
std::optional<double> ParseNumber(std::string_view text, char decimalSeparator);

// Reads a whole number (optional sign, decimal digits, surrounding blanks allowed) that
// fits in 32 bits; anything else fails.
std::optional<int> ParseWholeNumber(std::string_view text);

}  // namespace tarvix
