/*
 * Ties each Setting to its value name and forwards reads and writes to one registry key object,
 * which opens the key in a mode that does not create it on reading.
 */
#include "server/core/ServerSettings.h"

namespace tarvix::server {

const char* SettingName(Setting setting) {
  switch (setting) {
    case Setting::Scanner:
      return "Scanner";
    case Setting::Description:
      return "Description";
    case Setting::WebPort:
      return "WebPort";
    case Setting::WebClient:
      return "WebClient";
    case Setting::AutoStart:
      return "AutoStart";
  }
  // Reached only by a number outside the enum. Without a default case, compilers can warn about a
  // new Setting that has no name here.
  return "";
}

ServerSettings::ServerSettings(registry::Registry& registry)
    : m_key(registry, registry::RootKey::HKEY_LOCAL_MACHINE, kSettingsKey,
            registry::SettingsKey::OnRead::KeepMissing) {}

std::optional<std::string> ServerSettings::read(Setting setting) {
  return m_key.read(SettingName(setting));
}

void ServerSettings::write(Setting setting, const std::string& value) {
  m_key.write(SettingName(setting), value);
}

bool ServerSettings::keyExists() {
  return m_key.exists();
}

}  // namespace tarvix::server
