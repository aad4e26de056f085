#include "client/core/ClientSettings.h"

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

}  // namespace tarvix::client
