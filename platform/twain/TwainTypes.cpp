#include "platform/twain/TwainTypes.h"

namespace tarvix::twain {

TW_FIX32 ToFix32(long double) {
  return {};
}
long double FromFix32(TW_FIX32) {
  return 0;
}
long double TwainItem::number() const {
  return 0;
}
std::string ItemText(const TwainItem&, char) {
  return {};
}
TwainCapability TwainCapability::oneValue(TwainItem item) {
  return {TWON_ONEVALUE, item.type, {item}};
}
TwainCapability TwainCapability::list(std::uint16_t container, std::vector<TwainItem> items) {
  TwainCapability c{container, items.empty() ? TWTY_UINT16 : items.front().type, std::move(items)};
  return c;
}
TwainCapability TwainCapability::range(TwainItem minimum, TwainItem maximum, TwainItem step) {
  return {TWON_RANGE, minimum.type, {minimum, maximum, step}};
}
CapabilityTexts ToTexts(const TwainCapability&, char) {
  return {};
}
std::string CutTwainText(std::string_view text, std::size_t) {
  return std::string(text);
}

}  // namespace tarvix::twain
