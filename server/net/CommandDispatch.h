#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "server/core/ScanState.h"

namespace tarvix::server {

// The ParamsText of the GETPAR reply: ScannerTitle, page width, page height (number
// form) and every resolution followed by "#", joined by ";". Call it inside
// GuardedScanState::locked().
std::string BuildParamsText(const ScanState& state, char decimalSeparator);

// What a served command asks of its connection, in order.
struct CommandAction {
  enum class Kind {
    Reply,             // write text as one line (CR LF added)
    Log,               // queue text for AddLog
    StartScanTrigger,  // queue Timer1 on
    StopImageDrop,     // queue Timer2 off
    SendImage,         // send the file text names as the ImageStream; when that fails the
                       // connection ends here and the actions after it are skipped
    ClearBusy,         // ScanBusy := false (under the lock)
  };
  Kind kind;
  std::string text;

  bool operator==(const CommandAction&) const = default;
};

struct CommandContext {
  char decimalSeparator = '.';
  std::function<double()> clock;  // the local date and time as days, for a new ScanId
};

// Serves one request line (as read, before upper-casing) from the peer `ip`: makes every
// state change that needs no socket (the accept and poll steps) and returns what the
// connection must do next; nothing at all while the server is stopped. Touches no socket,
// file or window, so it runs anywhere; the lock is held only inside the steps.
std::vector<CommandAction> DispatchCommand(std::string_view line, const std::string& ip,
                                           GuardedScanState& state, const CommandContext& context);

}  // namespace tarvix::server
