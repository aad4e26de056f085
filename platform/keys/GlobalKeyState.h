#pragma once

// The desktop-wide state of the few keys the client's hotkeys use, read whatever window
// has the focus. On X11 it asks the X server directly, through a display connection of
// its own (DISPLAY), independent of Qt's platform plugin. Where no such state can be read
// (no X display, or a Wayland session, whose X layer only sees keys while one of our own
// windows has the focus) it is unavailable and reports no key down.
// Main thread only: the display connection is not shared with other threads.

#include <memory>
#include <string>

namespace tarvix::keys {

enum class Key { Pause, Control, P };

struct KeysDown {
  bool pause = false;
  bool control = false;  // either Control key
  bool p = false;
  bool operator[](Key key) const {
    return key == Key::Pause ? pause : key == Key::Control ? control : p;
  }
};

class GlobalKeyState {
 public:
  // Opens the connection to `display` (empty: the DISPLAY variable). A Wayland session
  // (WAYLAND_DISPLAY set, or XDG_SESSION_TYPE "wayland") counts as unavailable.
  explicit GlobalKeyState(const std::string& display = {});
  ~GlobalKeyState();
  GlobalKeyState(const GlobalKeyState&) = delete;
  GlobalKeyState& operator=(const GlobalKeyState&) = delete;

  bool available() const;
  // Which of the keys are down at this moment; nothing when unavailable. A round trip to
  // the X server, well under a millisecond on a local display.
  KeysDown sample();

 private:
  struct Connection;
  std::unique_ptr<Connection> m_connection;
};

}  // namespace tarvix::keys
