/*
 * Turns the devices of the registered drivers into one indexed list of sources. Two switches guard
 * it: the source manager opens only with the library loaded, and unloading the library closes the
 * manager first. SourceCount() reads the list on first need, and source() and selectSource() go
 * through it.
 */
#include "platform/twain/TwainManager.h"

#include <atomic>

namespace tarvix::twain {
namespace {

std::atomic<bool> g_twainInstalled{true};

}  // namespace

TTwainManager::TTwainManager(TwainDriverList drivers, QObject* parent)
    : QObject(parent), m_drivers(std::move(drivers)) {}

TTwainManager::~TTwainManager() {
  // Sources go before the drivers whose devices they hold.
  dropSources();
  // dropSources() only schedules deletion, so dropped sources may still be children here; ~QObject
  // would delete them after m_drivers is gone.
  for (TTwainSource* source : findChildren<TTwainSource*>(Qt::FindDirectChildrenOnly))
    delete source;
}

void TTwainManager::setTwainInstalled(bool installed) {
  g_twainInstalled = installed;
}
bool TTwainManager::twainInstalled() {
  return g_twainInstalled;
}

// Closes and drops every source, so pointers obtained from source() must not be kept across this
// call.
void TTwainManager::addDriver(std::shared_ptr<TwainDriver> driver) {
  m_drivers.push_back(std::move(driver));
  m_listRead = false;
  dropSources();
}

bool TTwainManager::loadLibrary() {
  // The installed switch matters only while loading: turning it off later leaves a loaded library
  // loaded.
  if (!m_libraryLoaded && twainInstalled())
    m_libraryLoaded = true;
  return m_libraryLoaded;
}

void TTwainManager::setLibraryLoaded(bool loaded) {
  if (loaded) {
    loadLibrary();
    return;
  }
  setSourceManagerLoaded(false);
  m_libraryLoaded = false;
}

bool TTwainManager::setSourceManagerLoaded(bool loaded) {
  if (loaded) {
    if (loadLibrary())
      m_managerOpen = true;
    return m_managerOpen;
  }
  dropSources();
  m_managerOpen = false;
  return false;
}

int TTwainManager::SourceCount() {
  if (!m_libraryLoaded || !m_managerOpen)
    return 0;
  if (!m_listRead)
    readSources();
  return static_cast<int>(m_sources.size());
}

TTwainSource* TTwainManager::source(int index) {
  if (index < 0 || index >= SourceCount())
    return nullptr;
  return m_sources[static_cast<std::size_t>(index)];
}

int TTwainManager::selectSource() {
  // Also fills m_sources, which the loop below reads.
  const int count = SourceCount();
  if (!m_managerOpen || !m_selectHook)
    return -1;
  std::vector<TTwainIdentity> identities;
  for (TTwainSource* source : m_sources)
    identities.push_back(source->identity());
  const int chosen = m_selectHook(identities);
  return chosen >= 0 && chosen < count ? chosen : -1;
}

void TTwainManager::readSources() {
  dropSources();
  for (const auto& driver : m_drivers) {
    if (!driver)
      continue;
    for (auto& device : driver->devices()) {
      if (!device)
        continue;
      // Numbering runs on across drivers and skips null devices: after a driver with two devices,
      // the next one starts at 2.
      const int index = static_cast<int>(m_sources.size());
      m_sources.push_back(new TTwainSource(*this, index, std::move(device)));
    }
  }
  // Set even when no device was found, so an empty list is not read again on each call.
  m_listRead = true;
}

void TTwainManager::dropSources() {
  // A handler may close the manager while a source is raising an event: close now,
  // delete once that call has returned.
  for (TTwainSource* source : m_sources) {
    source->close();
    source->deleteLater();
  }
  m_sources.clear();
  m_listRead = false;
}

}  // namespace tarvix::twain
