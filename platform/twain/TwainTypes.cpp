/*
 * Converts between floating-point numbers and TW_FIX32, builds capability containers, and turns
 * capability values into text. A number enters through ToFix32 and comes back through FromFix32,
 * while ToTexts calls ItemText on the stored fields, so the texts show the raw fraction field.
 */
#include "platform/twain/TwainTypes.h"

#include "platform/text/Ascii.h"

#include <cmath>

namespace tarvix::twain {

TW_FIX32 ToFix32(long double value) {
  // Rounding to nearest with ties to even is the default floating-point mode.
  const long long n = std::llrint(value * 65536.0L + 0.5L);
  TW_FIX32 fix;
  // The shift rounds towards minus infinity, so a negative number gets the next lower whole part
  // and a positive fraction. For -0.5, n is -32768, which gives Whole -1 and Frac 32768, and
  // FromFix32 adds these back to -0.5.
  fix.Whole = static_cast<std::int16_t>(static_cast<std::uint16_t>((n >> 16) & 0xFFFF));
  fix.Frac = static_cast<std::uint16_t>(n & 0xFFFF);
  return fix;
}

long double FromFix32(TW_FIX32 fix) {
  return fix.Whole + fix.Frac / 65536.0L;
}

long double TwainItem::number() const {
  return type == TWTY_FIX32 ? FromFix32(fix) : static_cast<long double>(integer);
}

std::string ItemText(const TwainItem& item, char decimalSeparator) {
  if (item.type != TWTY_FIX32)
    return std::to_string(item.integer);
  return std::to_string(item.fix.Whole) + decimalSeparator + std::to_string(item.fix.Frac);
}

TwainCapability TwainCapability::oneValue(TwainItem item) {
  TwainCapability c;
  c.container = TWON_ONEVALUE;
  c.itemType = item.type;
  c.items = {item};
  return c;
}

TwainCapability TwainCapability::list(std::uint16_t container, std::vector<TwainItem> items) {
  TwainCapability c;
  c.container = container;
  // An empty list has no first item to take a type from.
  c.itemType = items.empty() ? TWTY_UINT16 : items.front().type;
  c.items = std::move(items);
  return c;
}

TwainCapability TwainCapability::range(TwainItem minimum, TwainItem maximum, TwainItem step) {
  TwainCapability c;
  c.container = TWON_RANGE;
  c.itemType = minimum.type;
  c.items = {minimum, maximum, step};
  return c;
}

CapabilityTexts ToTexts(const TwainCapability& capability, char decimalSeparator) {
  CapabilityTexts texts;
  texts.container = capability.container;
  for (const TwainItem& item : capability.items)
    texts.values.push_back(ItemText(item, decimalSeparator));
  return texts;
}

std::string CutTwainText(std::string_view text, std::size_t maxBytes) {
  // Without a NUL, find returns npos and the whole text goes on to the cut.
  return std::string(text::CutUtf8(text.substr(0, text.find('\0')), maxBytes));
}

}  // namespace tarvix::twain
