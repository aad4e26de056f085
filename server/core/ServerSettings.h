#pragma once

#include <optional>
#include <string>

#include "platform/registry/SettingsKey.h"

namespace tarvix::server {

// The server's settings key under HKEY_LOCAL_MACHINE.
inline constexpr char kSettingsKey[] = "\\SOFTWARE\\Ostrel\\TarvixServer";

// The string values of the settings key.
enum class Setting { Scanner, Description, WebPort, WebClient, AutoStart };

// The value's name in the key: "Scanner", "Description", "WebPort", "WebClient",
// "AutoStart".
const char* SettingName(Setting setting);

// The server's settings, one value per access: read without creating the key (so that a
// missing key can be told from a missing value), written creating it. A key that cannot
// be opened reads as nothing and takes no writes, silently. Main thread; the registry
// accessor must outlive this object.
class ServerSettings {
 public:
  explicit ServerSettings(registry::Registry& registry);

  // The stored value; "" when the key holds none; nullopt when the key does not exist.
  std::optional<std::string> read(Setting setting);
  void write(Setting setting, const std::string& value);
  bool keyExists();

 private:
  registry::SettingsKey m_key;
};

}  // namespace tarvix::server
