#pragma once

// What the client does with a server's reply line: a pure decision from the request and
// the reply to a list of actions, and the one place that carries them out on the client
// state and the windows. SendCommand in the main window ties the exchange on the network
// to these two.

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "client/core/ClientSeams.h"
#include "client/core/ClientState.h"
#include "client/core/LanguageTable.h"

namespace tarvix::client {

struct SetRemoteScannerName {
  std::string name;
  bool operator==(const SetRemoteScannerName&) const = default;
};
struct SetPageWidth {
  long double inches = 0;
  bool operator==(const SetPageWidth&) const = default;
};
struct SetPageHeight {
  long double inches = 0;
  bool operator==(const SetPageHeight&) const = default;
};
struct SetRemoteConnected {
  bool connected = false;
  bool operator==(const SetRemoteConnected&) const = default;
};
struct UpdateScannerStatus {
  bool operator==(const UpdateScannerStatus&) const = default;
};
// Empties the resolution box, adds the items and selects the first one, if any.
struct FillResolutions {
  std::vector<std::string> items;
  bool operator==(const FillResolutions&) const = default;
};
struct StopProgress {
  bool operator==(const StopProgress&) const = default;
};
// A message box with the language text of `key` followed by `suffix`.
struct ShowMessage {
  std::string key;
  std::string suffix;
  bool operator==(const ShowMessage&) const = default;
};
struct SetScanId {
  std::string id;
  bool operator==(const SetScanId&) const = default;
};
// Switches the poll timer on.
struct StartPoll {
  bool operator==(const StartPoll&) const = default;
};
// Starts the download of the finished image; the exchange does not wait for it.
struct StartDownload {
  bool operator==(const StartDownload&) const = default;
};

using ReplyAction = std::variant<SetRemoteScannerName, SetPageWidth, SetPageHeight,
                                 SetRemoteConnected, UpdateScannerStatus, FillResolutions,
                                 StopProgress, ShowMessage, SetScanId, StartPoll, StartDownload>;

// The actions for the reply line to request (field 1 of each, split at ";", is its
// kind). GETPAR "OK": the title, the page width and height read as numbers with the
// decimal separator, connected, the status line, the resolution box from the "#" list up
// to its first empty entry. A page size that is no number fails the exchange after the
// actions before it, like a lost connection. Any other reply, and any other request,
// does nothing.
// STARTSCAN "OK": the scan id, then the poll; any other reply (BUSY, an error, an empty
// line): m020, then the animation stopped.
// GETIMAGE WAIT: the poll again; TRANS: the download; ERR: m021, ERRS: m034, each then the
// animation stopped; any other reply: nothing, and no further poll.
// Any other request: nothing. `host` names the server in the failure message.
std::vector<ReplyAction> DecideReply(std::string_view request, std::string_view reply,
                                     const std::string& host, char decimalSeparator);

// A failed exchange (no connection, the reply time-out, a reply line that breaks off or
// is too long): not connected, the animation stopped, m022 + " ( " + host + " )", then
// the status line.
std::vector<ReplyAction> CommandFailure(const std::string& host);

// The windows that the actions reach.
struct ReplySeams {
  ResolutionBox& resolutions;
  ProgressAnimation& progress;
  MessageBoxes& messages;
  ScannerStatusLine& status;
  RemoteScanSteps& remote;
};

// Carries the actions out in order. Main thread.
void RunReplyActions(const std::vector<ReplyAction>& actions, ClientState& state,
                     const LanguageTable& language, const ReplySeams& seams);

}  // namespace tarvix::client
