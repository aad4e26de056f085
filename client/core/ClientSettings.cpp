#include "client/core/ClientSettings.h"

#include "client/core/Destinations.h"

namespace tarvix::client {

std::optional<std::string> ClientSettings::read(const std::string& name) {
  if (!m_registry.openKey(kSettingsKey, true))
    return std::nullopt;
  std::string value = m_registry.readString(name);
  m_registry.closeKey();
  return value;
}

bool ClientSettings::write(std::initializer_list<std::pair<std::string, std::string>> values) {
  if (!m_registry.openKey(kSettingsKey, true))
    return false;
  bool written = true;
  for (const auto& [name, value] : values) {
    if (!m_registry.writeString(name, value)) {
      written = false;
      break;
    }
  }
  m_registry.closeKey();
  return written;
}

std::vector<std::string> ClientSettings::readRecentTargets() {
  const std::string key(kRecentFilesKey);
  if (!m_registry.openKey(key, false))
    return {};
  std::vector<std::string> rows =
      RecentTargetsFromValues([this](const std::string& name) -> std::optional<std::string> {
        if (!m_registry.valueExists(name))
          return std::nullopt;
        return m_registry.readString(name);
      });
  m_registry.closeKey();
  return rows;
}

bool ClientSettings::writeRecentTargets(const std::vector<std::string>& rows) {
  const std::string key(kRecentFilesKey);
  m_registry.deleteKey(key);  // a missing key is no error
  if (!m_registry.openKey(key, true))
    return false;
  bool written = true;
  for (const auto& [name, value] : RecentTargetValues(rows))
    if (!(written = m_registry.writeString(name, value)))
      break;
  m_registry.closeKey();
  return written;
}

}  // namespace tarvix::client
