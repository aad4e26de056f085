#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/registry/Registry.h"

namespace tarvix::registry {

// One settings key, reached the way both programs reach theirs: every access sets the
// registry's root, opens the key by its absolute path, reads or writes, and closes the key
// again, so that no key stays open between uses.
//
//   The client creates its key whenever it is missing, also to read:
//     SettingsKey settings(registry, RootKey::HKEY_CURRENT_USER,
//                          "\\SOFTWARE\\Ostrel\\Tarvix", SettingsKey::OnRead::CreateKey);
//     settings.write("Scanner", "local");
//     std::string language = settings.read("Language").value_or("");
//   The server reads without creating it, so that it can tell a missing key:
//     SettingsKey settings(registry, RootKey::HKEY_LOCAL_MACHINE,
//                          "\\SOFTWARE\\Ostrel\\TarvixServer", SettingsKey::OnRead::KeepMissing);
//     if (auto port = settings.read("WebPort")) ...   // nullopt: no key at all
//   A list written whole (the client's destinations, "F0", "F1", ...):
//     SettingsKey recent(registry, RootKey::HKEY_CURRENT_USER,
//                        "\\SOFTWARE\\Ostrel\\Tarvix\\RecentFiles",
//                        SettingsKey::OnRead::KeepMissing);
//     recent.replaceAll({{"F0", "/scans/a.jpg"}, {"F1", "/scans/b.jpg"}});
//
// Main thread (the registry object belongs to one thread); it must outlive this object.
class SettingsKey {
 public:
  enum class OnRead { CreateKey, KeepMissing };

  SettingsKey(Registry& registry, RootKey root, std::string path, OnRead onRead);

  // The value `name`; "" when the key holds no such value. nullopt when the key cannot
  // be opened (with KeepMissing: when it does not exist).
  std::optional<std::string> read(const std::string& name);
  // Whether the key exists; never creates it.
  bool exists();
  // Whether the key holds the value (false when the key cannot be opened).
  bool contains(const std::string& name);
  // Writes the value, creating the key when missing. False when the key cannot be opened
  // or the file written.
  bool write(const std::string& name, const std::string& value);
  // Makes the key hold exactly these values (Registry::replaceKey): created when missing,
  // everything it held before gone, in one rewrite of the file. False when that fails.
  bool replaceAll(const std::vector<std::pair<std::string, std::string>>& values);

  const std::string& path() const { return m_path; }

 private:
  // Opens the key (creating it when asked); false when it cannot be opened.
  bool open(bool create);

  Registry& m_registry;
  RootKey m_root;
  std::string m_path;
  OnRead m_onRead;
};

}  // namespace tarvix::registry
