#include "server/http/WebServerSwitch.h"

#include "common/NumberForm.h"

namespace tarvix::server::http {
namespace {

bool WriteSetting(registry::Registry& settings, const char* name, const std::string& value) {
  settings.setRootKey(registry::RootKey::HKEY_LOCAL_MACHINE);
  if (!settings.openKey(kSettingsKey, true))
    return false;
  const bool ok = settings.writeString(name, value);
  settings.closeKey();
  return ok;
}

std::optional<std::string> ReadSetting(registry::Registry& settings, const char* name) {
  settings.setRootKey(registry::RootKey::HKEY_LOCAL_MACHINE);
  if (!settings.openKey(kSettingsKey, false))
    return std::nullopt;
  std::string value = settings.readString(name);
  settings.closeKey();
  return value;
}

}  // namespace

std::optional<std::string> WebServerSwitch::apply(bool on, const std::string& portText) {
  if (!on) {
    m_server.stop();
    return std::nullopt;
  }
  m_server.stop();
  const std::optional<int> port = ParseWholeNumber(portText);
  if (port && *port >= 1 && *port <= 65535 && m_server.start(*port).ok)
    return std::nullopt;
  return "Address and port are already in use: " + portText;
}

void SaveWebClient(registry::Registry& settings, bool checked) {
  WriteSetting(settings, kWebClientValue, checked ? "1" : "0");
}

bool ReadWebClient(registry::Registry& settings) {
  return ReadSetting(settings, kWebClientValue).value_or(std::string()) == "1";
}

std::optional<std::string> SaveWebPort(registry::Registry& settings, const std::string& text) {
  if (text.empty())
    return std::nullopt;
  if (!ParseWholeNumber(text))
    return "'" + text + "' is not a valid integer value";
  WriteSetting(settings, kWebPortValue, text);
  return std::nullopt;
}

std::optional<std::string> ReadWebPort(registry::Registry& settings) {
  return ReadSetting(settings, kWebPortValue);
}

}  // namespace tarvix::server::http
