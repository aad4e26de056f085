#pragma once

#include <array>
#include <functional>

#include "platform/keys/GlobalKeyState.h"

namespace tarvix::client {

// The hotkeys' keys as the once-a-second poll reads them: a key counts when it is down now
// or was pressed at any sample since that key was last read, so a press shorter than the
// poll is still seen. Fed with samples of the desktop's key state (about every 50 ms).
// Main thread, like the sampling.
class KeyLatch {
 public:
  // One sample of which keys are down.
  void sample(const keys::KeysDown& down);
  // Whether the key is down or was pressed since its last read; clears that key's press.
  bool read(keys::Key key);

 private:
  static std::size_t index(keys::Key key) { return static_cast<std::size_t>(key); }
  std::array<bool, 3> m_down{};
  std::array<bool, 3> m_pressed{};
};

// What one poll of the hotkeys runs: Pause runs the full page scan and printing, Ctrl+P a
// scan (any other modifier held as well).
struct HotkeyCommands {
  bool fullPage = false;
  bool scan = false;
  bool operator==(const HotkeyCommands&) const = default;
};

// One poll: Pause is read first, then Control, and P only when Control is reported, so a
// P pressed alone stays pending. The window runs the full page job first, then the scan.
// Pure over the reader.
HotkeyCommands PollHotkeys(const std::function<bool(keys::Key)>& readKey);

}  // namespace tarvix::client
