/*
 * Turns a server's reply into an ordered list of actions and applies such a list. DecideReply
 * picks a helper by the request's kind, and the helper reads the reply's fields without touching
 * state or windows. RunReplyActions then walks the list, writing the client state or calling a
 * window interface for each entry. The order within a list matters, because later steps read state
 * that earlier ones set and a message box holds up whatever follows it.
 */
#include "client/core/CommandReply.h"

#include <algorithm>
#include <optional>

#include "common/GetField.h"
#include "common/NumberForm.h"

namespace tarvix::client {
namespace {

// Merges the lambdas' call operators into one visitor, so std::visit picks the lambda by action
// type. A new ReplyAction alternative without a lambda in RunReplyActions does not compile.
template <class... Handlers>
struct Overloaded : Handlers... {
  using Handlers::operator()...;
};

// The '#' fields up to the first empty one (GetField(list, '#', 1), 2, ... until one is
// empty), in one pass over the list.
std::vector<std::string> ResolutionEntries(std::string_view list) {
  std::vector<std::string> items;
  while (!list.empty()) {
    // Without a '#' left, find gives npos and min makes the rest of the list the last entry.
    // "75#150##300" yields "75" and "150"; the list is then "#300", end is 0 and the loop stops.
    const std::size_t end = std::min(list.find('#'), list.size());
    if (end == 0)
      break;
    items.emplace_back(list.substr(0, end));
    // Skips the entry and its '#'. The last entry has no '#', and removing more characters than
    // the view holds would be undefined.
    list.remove_prefix(std::min(end + 1, list.size()));
  }
  return items;
}

std::vector<ReplyAction> GetParReply(std::string_view reply, const std::string& host,
                                     char decimalSeparator) {
  // What was done before a page size fails stays done: the title is already replaced.
  std::vector<ReplyAction> actions{SetRemoteScannerName{GetField(reply, ';', 2)}};
  // Appends the failure to what is already collected. With a good width and a bad height the list
  // is name, width, not connected, animation stopped, m022, status line; the resolution box keeps
  // its old items.
  const auto failed = [&] {
    const std::vector<ReplyAction> failure = CommandFailure(host);
    actions.insert(actions.end(), failure.begin(), failure.end());
    return actions;
  };
  const std::optional<double> width = ParseNumber(GetField(reply, ';', 3), decimalSeparator);
  if (!width)
    return failed();
  actions.push_back(SetPageWidth{*width});
  const std::optional<double> height = ParseNumber(GetField(reply, ';', 4), decimalSeparator);
  if (!height)
    return failed();
  actions.push_back(SetPageHeight{*height});
  // Must precede the status update, which is written from the state.
  actions.push_back(SetRemoteConnected{true});
  actions.push_back(UpdateScannerStatus{});
  actions.push_back(FillResolutions{ResolutionEntries(GetField(reply, ';', 5))});
  return actions;
}

// The messages on reply keywords come first; the animation stops once the box is closed.
std::vector<ReplyAction> EndRun(std::string key) {
  return {ShowMessage{std::move(key), {}}, StopProgress{}};
}

std::vector<ReplyAction> StartScanReply(std::string_view keyword, std::string_view reply) {
  // The id is stored before the poll starts, because the GETIMAGE that the poll sends carries it.
  if (keyword == "OK")
    return {SetScanId{GetField(reply, ';', 2)}, StartPoll{}};
  return EndRun("m020");
}

// WAIT and TRANS leave the animation running, since the scan is still under way; the two error
// keywords end the run.
std::vector<ReplyAction> GetImageReply(std::string_view keyword) {
  if (keyword == "WAIT")
    return {StartPoll{}};
  if (keyword == "TRANS")
    return {StartDownload{}};
  if (keyword == "ERR")
    return EndRun("m021");
  if (keyword == "ERRS")
    return EndRun("m034");
  return {};
}

}  // namespace

std::vector<ReplyAction> DecideReply(std::string_view request, std::string_view reply,
                                     const std::string& host, char decimalSeparator) {
  // Fields count from 1, so a request "GETIMAGE;7" has the kind "GETIMAGE".
  const std::string kind = GetField(request, ';', 1);
  const std::string keyword = GetField(reply, ';', 1);
  if (kind == "GETPAR")
    return keyword == "OK" ? GetParReply(reply, host, decimalSeparator)
                           : std::vector<ReplyAction>{};
  if (kind == "STARTSCAN")
    return StartScanReply(keyword, reply);
  if (kind == "GETIMAGE")
    return GetImageReply(keyword);
  return {};
}

// Unlike in EndRun, the animation stops before the box opens. The connection flag is cleared
// first, so that the closing status update shows the lost connection.
std::vector<ReplyAction> CommandFailure(const std::string& host) {
  return {SetRemoteConnected{false}, StopProgress{}, ShowMessage{"m022", " ( " + host + " )"},
          UpdateScannerStatus{}};
}

void RunReplyActions(const std::vector<ReplyAction>& actions, ClientState& state,
                     const LanguageTable& language, const ReplySeams& seams) {
  for (const ReplyAction& action : actions) {
    std::visit(Overloaded{
                   [&](const SetRemoteScannerName& a) { state.RemoteScannerName = a.name; },
                   [&](const SetPageWidth& a) { state.PageWidth = a.inches; },
                   [&](const SetPageHeight& a) { state.PageHeight = a.inches; },
                   [&](const SetRemoteConnected& a) { state.RemoteConnected = a.connected; },
                   [&](const UpdateScannerStatus&) { seams.status.UpdateScannerStatus(); },
                   [&](const FillResolutions& a) {
                     seams.resolutions.setResolutionItems(a.items);
                     // The items go in first, so that index 0 exists when it is selected; an empty
                     // list selects nothing.
                     seams.resolutions.selectResolution(a.items.empty() ? -1 : 0);
                   },
                   [&](const StopProgress&) { seams.progress.stopProgress(); },
                   [&](const ShowMessage& a) {
                     // Actions carry only the language key; the text is looked up when the box is
                     // shown.
                     seams.messages.showMessage(language.text(a.key) + a.suffix);
                   },
                   [&](const SetScanId& a) { state.ScanId = a.id; },
                   [&](const StartPoll&) { seams.remote.startPoll(); },
                   [&](const StartDownload&) { seams.remote.startDownload(); },
               },
               action);
  }
}

}  // namespace tarvix::client
