#include "client/core/ClientSettings.h"

#include "client/core/Destinations.h"

namespace tarvix::client {

std::optional<std::string> ClientSettings::read(const std::string& name) {
  return m_key.read(name);
}

bool ClientSettings::write(std::initializer_list<std::pair<std::string, std::string>> values) {
  for (const auto& [name, value] : values)
    if (!m_key.write(name, value))
      return false;
  return true;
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
  // The key deleted and written afresh in one rewrite of the file: the list is stored at
  // every keystroke of an edit.
  return m_registry.replaceKey(std::string(kRecentFilesKey), RecentTargetValues(rows));
}

}  // namespace tarvix::client
