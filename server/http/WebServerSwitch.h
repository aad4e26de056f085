#pragma once

#include <optional>
#include <string>

#include "server/core/ServerSettings.h"
#include "server/http/HttpServer.h"

namespace tarvix::server::http {

// The core of the web switch and the port box of the server window. Main thread only.
//
// What the window does with it:
// - ApplyWebServer: when CheckBox3 is checked, disable the port box and call apply(true,
//   port box text); on a message, uncheck CheckBox3 with SetCheckedSilently, enable the
//   port box and show the message in a message box. When unchecked, call apply(false, ...)
//   and enable the port box.
// - CheckBox3Click: ApplyWebServer, then SaveWebClient(settings, CheckBox3 checked now),
//   so a failed start stores "0".
// - Edit2Change: SaveWebPort(settings, text); a message goes into the error box.
// - FormCreate: check CheckBox3 silently when ReadWebClient says so, then ApplyWebServer
//   (a failure shows its box but leaves WebClient as stored).
class WebServerSwitch {
 public:
  explicit WebServerSwitch(HttpServer& server) : m_server(server) {}

  // on: (re)binds the port the text names, also when already listening; off: stops.
  // Returns the text for the message box when the port is unusable (in use, not
  // bindable, no whole number, outside 1..65535), or nullopt.
  std::optional<std::string> apply(bool on, const std::string& portText);

  bool isActive() const { return m_server.isActive(); }

 private:
  HttpServer& m_server;
};

// WebClient := "1" or "0" (key created when missing; silent when it cannot be opened).
void SaveWebClient(ServerSettings& settings, bool checked);
// Whether the stored WebClient is exactly "1".
bool ReadWebClient(ServerSettings& settings);

// The port box's change: an empty text does nothing, a whole number is stored as
// WebPort, any other text is not stored and gives the error box text
// "'<text>' is not a valid integer value".
std::optional<std::string> SaveWebPort(ServerSettings& settings, const std::string& text);
// The stored WebPort; nullopt when the key does not exist (the box keeps "80"), "" when
// the key exists without the value.
std::optional<std::string> ReadWebPort(ServerSettings& settings);

}  // namespace tarvix::server::http
