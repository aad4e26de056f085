#include "common/ScanSetup.h"

namespace tarvix {

std::vector<std::string> RangeResolutions(long double, long double, long double) {
  return {};
}
bool AppendResolutionTexts(const twain::CapabilityTexts&, ResolutionListForm, char,
                           std::vector<std::string>&) {
  return false;
}
bool FillResolutionList(twain::TTwainSource&, std::uint16_t, std::vector<std::string>&,
                        ResolutionListForm, char) {
  return false;
}
std::uint8_t DetectLayoutMode(std::string_view, std::string_view) {
  return 0;
}
FrameProblem LayoutFrame(std::string_view, std::uint8_t, long double, long double, char,
                         ScanFrame&) {
  return FrameProblem::None;
}
ScanSetupOutcome ApplyScanSetup(twain::TTwainSource*, const ScanJob&, const ScanSetupOptions&) {
  return ScanSetupOutcome::NoSource;
}
twain::TTwainIdentity ClientApplicationIdentity() {
  return {};
}
twain::TTwainIdentity ServerApplicationIdentity() {
  return {};
}

}  // namespace tarvix
