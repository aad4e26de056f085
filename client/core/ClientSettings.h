#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/registry/Registry.h"
#include "platform/registry/SettingsKey.h"

namespace tarvix::client {

// The client's settings key under HKEY_CURRENT_USER.
inline constexpr const char* kSettingsKey = "\\SOFTWARE\\Ostrel\\Tarvix";

// The client's one settings accessor. Every access opens the key (creating it when it is
// missing), reads or writes text values and closes it again, so no key stays open
// between uses and the file is read afresh each time. Main thread.
class ClientSettings {
 public:
  ClientSettings() = default;
  // The key helper refers to this object's registry accessor.
  ClientSettings(const ClientSettings&) = delete;
  ClientSettings& operator=(const ClientSettings&) = delete;

  // The value `name`, "" when it is missing; nullopt when the key cannot be opened.
  std::optional<std::string> read(const std::string& name);
  // Writes the values in turn; false when the key cannot be opened or a value cannot be
  // written (the values before it stay).
  bool write(std::initializer_list<std::pair<std::string, std::string>> values);

  // The stored destination list: the rows of "RecentFiles" (LoadRecentTargets); empty when
  // the key was never written.
  std::vector<std::string> readRecentTargets();
  // Stores the rows, replacing the key whole (SaveRecentTargets). False when the key cannot
  // be written; then nothing is.
  bool writeRecentTargets(const std::vector<std::string>& rows);

 private:
  registry::Registry m_registry{registry::RootKey::HKEY_CURRENT_USER};
  registry::SettingsKey m_key{m_registry, registry::RootKey::HKEY_CURRENT_USER, kSettingsKey,
                              registry::SettingsKey::OnRead::CreateKey};
};

}  // namespace tarvix::client
