/*
 * Switches the web server on and off and stores the switch and the port as text in the settings;
 * an unusable port comes back as a message text for the window.
 */
#include "server/http/WebServerSwitch.h"

#include "common/NumberForm.h"

namespace tarvix::server::http {

std::optional<std::string> WebServerSwitch::apply(bool on, const std::string& portText) {
  if (!on) {
    m_server.stop();
    return std::nullopt;
  }
  // Stopped before the text is parsed, so an unusable port leaves the server off, not serving on
  // the old one.
  m_server.stop();
  const std::optional<int> port = ParseWholeNumber(portText);
  if (port && *port >= 1 && *port <= 65535 && m_server.start(*port).ok)
    return std::nullopt;
  return "Address and port are already in use: " + portText;
}

void SaveWebClient(ServerSettings& settings, bool checked) {
  settings.write(Setting::WebClient, checked ? "1" : "0");
}

bool ReadWebClient(ServerSettings& settings) {
  // A missing value reads as off.
  return settings.read(Setting::WebClient).value_or(std::string()) == "1";
}

std::optional<std::string> SaveWebPort(ServerSettings& settings, const std::string& text) {
  if (text.empty())
    return std::nullopt;
  if (!ParseWholeNumber(text))
    return "'" + text + "' is not a valid integer value";
  settings.write(Setting::WebPort, text);
  return std::nullopt;
}

std::optional<std::string> ReadWebPort(ServerSettings& settings) {
  return settings.read(Setting::WebPort);
}

}  // namespace tarvix::server::http
