/*
 * Checks the text forms that numbers and fields take: picking a field by its position, writing and
 * reading numbers with a given decimal separator, and turning a date into a count of days. The
 * last test joins two of these by formatting the day count with a comma.
 */
#include <gtest/gtest.h>

#include "common/GetField.h"
#include "common/NumberForm.h"
#include "common/ScanId.h"

namespace tarvix {
namespace {

struct GetFieldCase {
  const char* text;
  char separator;
  std::uint16_t n;
  const char* expected;
};

TEST(GetField, FieldsByPosition) {
  // Positions count from 1. Position 0, one past the end and an empty field all give an empty
  // text, so the caller cannot tell them apart.
  const GetFieldCase cases[] = {
      {"a;bb;ccc", ';', 2, "bb"},
      {"a;bb;ccc", ';', 3, "ccc"},
      {"a;bb;ccc", ';', 4, ""},
      {"a;bb;ccc", ';', 0, ""},
      {"a;;c", ';', 2, ""},
      {"a;;c", ';', 3, "c"},
      {"a;b;", ';', 3, ""},
      {";a", ';', 1, ""},
      {"", ';', 1, ""},
      {"300", ',', 1, "300"},
      {"0|0|8.5|11.69", '|', 4, "11.69"},
      {"OK;T;8,5;11;75#", ';', 5, "75#"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(GetField(c.text, c.separator, c.n), c.expected)
        << '"' << c.text << "\" field " << c.n;
}

struct NumberCase {
  double value;
  const char* point;
  const char* comma;
};

TEST(NumberForm, WritesAtMostFifteenSignificantDigits) {
  // Exponents begin at 1E15 and below 0.00001. Rounding to fifteen digits also hides binary
  // remainders, so 0.1 + 0.2 gives 0.3.
  const NumberCase cases[] = {
      {0, "0", "0"},
      {8.5, "8.5", "8,5"},
      {11.69, "11.69", "11,69"},
      {11.0, "11", "11"},
      {1234567.0, "1234567", "1234567"},
      {-2.25, "-2.25", "-2,25"},
      {0.00001, "0.00001", "0,00001"},
      {0.000001, "1E-6", "1E-6"},
      {1e15, "1E15", "1E15"},
      {1.5e15, "1.5E15", "1,5E15"},
      {999999999999999.0, "999999999999999", "999999999999999"},
      {46377.923456790123, "46377.9234567901", "46377,9234567901"},
      {1.0 / 3.0, "0.333333333333333", "0,333333333333333"},
      {0.1 + 0.2, "0.3", "0,3"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatNumber(c.value, '.'), c.point) << c.value;
    EXPECT_EQ(FormatNumber(c.value, ','), c.comma) << c.value;
  }
}

TEST(NumberForm, ReadsOnlyItsOwnSeparator) {
  EXPECT_EQ(ParseNumber("8,5", ','), 8.5);
  EXPECT_EQ(ParseNumber("8.5", '.'), 8.5);
  EXPECT_EQ(ParseNumber(" 11 ", '.'), 11.0);
  EXPECT_EQ(ParseNumber("1E-6", '.'), 0.000001);
  EXPECT_FALSE(ParseNumber("8.5", ','));
  EXPECT_FALSE(ParseNumber("8,5", '.'));
  // Grouping of thousands is refused, even with the right decimal point.
  EXPECT_FALSE(ParseNumber("1,000.5", '.'));
  EXPECT_FALSE(ParseNumber("", '.'));
  EXPECT_FALSE(ParseNumber("abc", '.'));
  EXPECT_FALSE(ParseNumber("1.2.3", '.'));
}

TEST(NumberForm, WholeNumbers) {
  EXPECT_EQ(ParseWholeNumber("300"), 300);
  EXPECT_EQ(ParseWholeNumber("-5"), -5);
  EXPECT_FALSE(ParseWholeNumber("300.0"));
  EXPECT_FALSE(ParseWholeNumber(""));
  // Eleven digits exceed a 32-bit integer; the result is no value rather than a wrapped one.
  EXPECT_FALSE(ParseWholeNumber("99999999999"));
  EXPECT_FALSE(ParseWholeNumber("12a"));
}

TEST(ScanId, CountsDaysSinceEndOf1899) {
  std::tm t{};
  // tm_year counts from 1900 and tm_mon from 0, so this is 30 December 1899, day 0.
  t.tm_year = 1899 - 1900;
  t.tm_mon = 11;
  t.tm_mday = 30;
  EXPECT_EQ(LocalDateTimeToDays(t, 0), 0.0);
  t.tm_year = 2026 - 1900;
  t.tm_mon = 11;
  t.tm_mday = 21;
  t.tm_hour = 18;
  // 18 hours are 18 / 24 = 0.75 of a day.
  EXPECT_DOUBLE_EQ(LocalDateTimeToDays(t, 0), 46377.75);
  EXPECT_EQ(FormatNumber(LocalDateTimeToDays(t, 0), ','), "46377,75");
}

}  // namespace
}  // namespace tarvix
