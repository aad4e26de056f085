#include "platform/twain/TwainSource.h"

#include "platform/twain/TwainManager.h"

namespace tarvix::twain {

class PageWorker {};

TTwainSource::TTwainSource(TTwainManager& manager, int index, std::unique_ptr<TwainDevice> device)
    : QObject(&manager), m_manager(manager), m_index(index), m_device(std::move(device)) {}
TTwainSource::~TTwainSource() = default;
bool TTwainSource::open() {
  return false;
}
void TTwainSource::close() {}
std::optional<TwainCapability> TTwainSource::getCapability(std::uint16_t) {
  return {};
}
std::optional<CapabilityTexts> TTwainSource::getCapabilityTexts(std::uint16_t, char) {
  return {};
}
std::optional<std::vector<std::string>> TTwainSource::getEnumerationTexts(std::uint16_t, char) {
  return {};
}
bool TTwainSource::getFix32OneValue(std::uint16_t, long double&) {
  return false;
}
bool TTwainSource::setOneValue(std::uint16_t, const TwainItem&) {
  return false;
}
bool TTwainSource::setImageLayout(long double, long double, long double, long double) {
  return false;
}
bool TTwainSource::setupFileTransfer(const std::string&, TTwainFormat) {
  return false;
}
bool TTwainSource::enable() {
  return false;
}

}  // namespace tarvix::twain
