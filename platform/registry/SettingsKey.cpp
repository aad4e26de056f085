/*
 * Each access first points the shared registry at this key's root and then uses the absolute path,
 * so the root or key that another user of that registry left selected does not matter.
 */
#include "platform/registry/SettingsKey.h"

namespace tarvix::registry {

SettingsKey::SettingsKey(Registry& registry, RootKey root, std::string path, OnRead onRead)
    : m_registry(registry), m_root(root), m_path(std::move(path)), m_onRead(onRead) {}

bool SettingsKey::open(bool create) {
  m_registry.setRootKey(m_root);
  return m_registry.openKey(m_path, create);
}

std::optional<std::string> SettingsKey::read(const std::string& name) {
  if (!open(m_onRead == OnRead::CreateKey))
    return std::nullopt;
  // Read before the close, because values come from the open key.
  std::string value = m_registry.readString(name);
  m_registry.closeKey();
  return value;
}

bool SettingsKey::exists() {
  m_registry.setRootKey(m_root);
  return m_registry.keyExists(m_path);
}

bool SettingsKey::contains(const std::string& name) {
  if (!open(m_onRead == OnRead::CreateKey))
    return false;
  const bool exists = m_registry.valueExists(name);
  m_registry.closeKey();
  return exists;
}

bool SettingsKey::write(const std::string& name, const std::string& value) {
  // Creates the key even under KeepMissing, which governs reads only.
  if (!open(true))
    return false;
  const bool ok = m_registry.writeString(name, value);
  m_registry.closeKey();
  return ok;
}

bool SettingsKey::replaceAll(const std::vector<std::pair<std::string, std::string>>& values) {
  m_registry.setRootKey(m_root);
  // replaceKey goes by path and needs no open key, so none is left open here either.
  m_registry.closeKey();
  return m_registry.replaceKey(m_path, values);
}

}  // namespace tarvix::registry
