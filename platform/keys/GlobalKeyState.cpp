/*
 * Reads whether a few keys are down from the X server, whichever window has the focus. The
 * constructor opens a display connection and translates the key symbols to key codes once;
 * sample() then fetches the bitmap of the whole keyboard and tests those codes. A Wayland session,
 * a display that cannot be opened or a build without X11 leaves the object unavailable, and
 * sample() then reports no key down.
 */
#include "platform/keys/GlobalKeyState.h"

#include <cstdlib>
#include <string_view>

#ifdef TARVIX_HAVE_X11
#include <X11/Xlib.h>
#include <X11/keysym.h>
#endif

namespace tarvix::keys {

namespace {

bool IsWaylandSession() {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* session = std::getenv("XDG_SESSION_TYPE");
  return (wayland && *wayland) || (session && std::string_view(session) == "wayland");
}

}  // namespace

#ifdef TARVIX_HAVE_X11

struct GlobalKeyState::Connection {
  Display* display = nullptr;
  KeyCode pause = 0;
  KeyCode controlLeft = 0;
  KeyCode controlRight = 0;
  KeyCode p = 0;
  ~Connection() {
    if (display)
      XCloseDisplay(display);
  }
};

GlobalKeyState::GlobalKeyState(const std::string& display) {
  if (IsWaylandSession())
    return;
  // Kept local until the codes are looked up, so that a non-null m_connection means an open
  // display.
  auto connection = std::make_unique<Connection>();
  connection->display = XOpenDisplay(display.empty() ? nullptr : display.c_str());
  if (!connection->display)
    return;
  connection->pause = XKeysymToKeycode(connection->display, XK_Pause);
  connection->controlLeft = XKeysymToKeycode(connection->display, XK_Control_L);
  connection->controlRight = XKeysymToKeycode(connection->display, XK_Control_R);
  connection->p = XKeysymToKeycode(connection->display, XK_p);
  m_connection = std::move(connection);
}

GlobalKeyState::~GlobalKeyState() = default;

bool GlobalKeyState::available() const {
  return m_connection != nullptr;
}

KeysDown GlobalKeyState::sample() {
  KeysDown down;
  if (!m_connection)
    return down;
  char keymap[32] = {};
  XQueryKeymap(m_connection->display, keymap);
  const auto isDown = [&keymap](KeyCode code) {
    // The bitmap has one bit for each key code: code 37 is bit 5 of byte 4. Code 0 means that no
    // key carries the symbol, so it counts as up.
    return code != 0 && (keymap[code / 8] & (1 << (code % 8))) != 0;
  };
  down.pause = isDown(m_connection->pause);
  down.control = isDown(m_connection->controlLeft) || isDown(m_connection->controlRight);
  down.p = isDown(m_connection->p);
  return down;
}

#else

struct GlobalKeyState::Connection {};

GlobalKeyState::GlobalKeyState(const std::string&) {
  (void)IsWaylandSession;
}
GlobalKeyState::~GlobalKeyState() = default;
bool GlobalKeyState::available() const {
  return false;
}
KeysDown GlobalKeyState::sample() {
  return {};
}

#endif

}  // namespace tarvix::keys
