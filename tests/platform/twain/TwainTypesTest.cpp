/*
 * Checks how TWAIN values are converted: numbers to fixed point and back, items and ranges to
 * text, and strings to their limited length.
 */
#include <gtest/gtest.h>

#include "platform/twain/TwainTypes.h"

namespace tarvix::twain {
namespace {

// Whole is signed and Frac counts upwards from it in steps of 1/65536, so a negative value has the
// next lower whole part.
TEST(Fix32, ConversionFollowsTheRoundingRule) {
  struct Case {
    long double value;
    std::int16_t whole;
    std::uint16_t frac;
  };
  const Case cases[] = {
      {300, 300, 0},
      {0.5, 0, 32768},
      {-1.5, -2, 32768},  // arithmetic shift: -98304 = -2 * 65536 + 32768
      {75.25, 75, 16384},
      // v * 65536 + 0.5 = 0.75 goes to 1: the half is added before rounding.
      {0.25L / 65536, 0, 1},
      // v * 65536 + 0.5 = 2.5 ties to the even 2.
      {2.0L / 65536, 0, 2},
      {3.0L / 65536, 0, 4},  // 3.5 ties to 4
  };
  for (const Case& c : cases) {
    const TW_FIX32 fix = ToFix32(c.value);
    EXPECT_EQ(fix.Whole, c.whole) << static_cast<double>(c.value);
    EXPECT_EQ(fix.Frac, c.frac) << static_cast<double>(c.value);
  }
  // 4.5333 has no exact form in 16 fraction bits, so the way there and back may be off by up to
  // one step.
  EXPECT_NEAR(static_cast<double>(FromFix32(ToFix32(4.5333L))), 4.5333, 1.0 / 65536);
  EXPECT_EQ(FromFix32({-2, 32768}), -1.5L);
}

// The part after the separator is the raw Frac, not a decimal fraction: 0.5 reads "0,32768".
TEST(ItemText, IntegersAndFix32WithEitherSeparator) {
  struct Case {
    TwainItem item;
    char separator;
    const char* text;
  };
  const Case cases[] = {
      {TwainItem::fix32(300), ',', "300,0"},    {TwainItem::fix32(300), '.', "300.0"},
      {TwainItem::fix32(0.5L), ',', "0,32768"}, {TwainItem::uint16(75), ',', "75"},
      {TwainItem::boolean(true), '.', "1"},     {TwainItem::boolean(false), '.', "0"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ItemText(c.item, c.separator), c.text);
}

TEST(ItemText, RangeTextsAreMinimumMaximumStep) {
  const CapabilityTexts texts = ToTexts(
      TwainCapability::range(TwainItem::fix32(75), TwainItem::fix32(1200), TwainItem::fix32(1)),
      ',');
  EXPECT_EQ(texts.container, TWON_RANGE);
  EXPECT_EQ(texts.values, (std::vector<std::string>{"75,0", "1200,0", "1,0"}));
}

TEST(CutTwainText, KeepsAtMost33BytesWithoutSplittingACharacter) {
  EXPECT_EQ(CutTwainText(std::string(40, 'a')), std::string(33, 'a'));
  EXPECT_EQ(CutTwainText(std::string(33, 'b')), std::string(33, 'b'));
  // "ä" is two bytes; at bytes 32-33 it would be split, so it goes.
  EXPECT_EQ(CutTwainText(std::string(32, 'c') + "\xC3\xA4" + "d"), std::string(32, 'c'));
  // 31 + 2 bytes are exactly 33, so the character is kept and only the "d" goes.
  EXPECT_EQ(CutTwainText(std::string(31, 'c') + "\xC3\xA4" + "d"),
            std::string(31, 'c') + "\xC3\xA4");
  // The length 9 keeps the zero byte inside the string. The text must end there, although all 9
  // bytes are within the limit.
  EXPECT_EQ(CutTwainText(std::string("Name\0Rest", 9)), "Name");
}

}  // namespace
}  // namespace tarvix::twain
