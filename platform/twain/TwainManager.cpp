#include "platform/twain/TwainManager.h"

namespace tarvix::twain {

TTwainManager::TTwainManager(TwainDriverList drivers, QObject* parent)
    : QObject(parent), m_drivers(std::move(drivers)) {}
TTwainManager::~TTwainManager() = default;
void TTwainManager::setTwainInstalled(bool) {}
bool TTwainManager::twainInstalled() {
  return true;
}
void TTwainManager::addDriver(std::shared_ptr<TwainDriver> driver) {
  m_drivers.push_back(std::move(driver));
}
bool TTwainManager::loadLibrary() {
  return false;
}
void TTwainManager::setLibraryLoaded(bool) {}
bool TTwainManager::setSourceManagerLoaded(bool) {
  return false;
}
int TTwainManager::SourceCount() {
  return 0;
}
TTwainSource* TTwainManager::source(int) {
  return nullptr;
}
int TTwainManager::selectSource() {
  return -1;
}

}  // namespace tarvix::twain
