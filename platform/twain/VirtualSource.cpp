#include "platform/twain/VirtualSource.h"

namespace tarvix::twain {

std::optional<VirtualSourceDescription> ParseVirtualSource(std::string_view, const std::string&,
                                                           std::string&) {
  return {};
}
std::unique_ptr<TwainDevice> MakeVirtualDevice(VirtualSourceDescription) {
  return {};
}
std::vector<std::unique_ptr<TwainDevice>> VirtualDriver::devices() {
  return {};
}
std::vector<std::string> DefaultVirtualSourceFolders() {
  return {};
}
TwainDriverList DefaultDrivers() {
  return {};
}
image::Bitmap RenderPage(const PageImage&, double, double, double, double, double, double, bool) {
  return {};
}
void ChartColour(double, double, double, double, std::uint8_t rgb[3]) {
  rgb[0] = rgb[1] = rgb[2] = 0;
}

}  // namespace tarvix::twain
