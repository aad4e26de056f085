/*
 * Remembers key presses between polls and turns key states into commands. sample latches each key
 * it finds down, and read consumes the latch, so a key released before the next read still counts
 * once.
 */
#include "client/core/Hotkeys.h"

namespace tarvix::client {

void KeyLatch::sample(const keys::KeysDown& down) {
  for (const keys::Key key : {keys::Key::Pause, keys::Key::Control, keys::Key::P}) {
    const bool isDown = down[key];
    if (isDown)
      m_pressed[index(key)] = true;
    m_down[index(key)] = isDown;
  }
}

bool KeyLatch::read(keys::Key key) {
  const bool seen = m_down[index(key)] || m_pressed[index(key)];
  // Only the latch is cleared; a held key keeps reading as pressed through m_down.
  m_pressed[index(key)] = false;
  return seen;
}

HotkeyCommands PollHotkeys(const std::function<bool(keys::Key)>& readKey) {
  HotkeyCommands commands;
  commands.fullPage = readKey(keys::Key::Pause);
  commands.scan = readKey(keys::Key::Control) && readKey(keys::Key::P);
  return commands;
}

}  // namespace tarvix::client
