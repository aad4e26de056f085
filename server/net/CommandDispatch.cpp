/*
 * Turns one request line into state changes and an ordered list of actions for the connection to
 * carry out. DispatchCommand works under the state's lock only in short steps, then hands back
 * replies, log lines and triggers as data, so the slow work of writing and sending happens after
 * the lock is released. The order of the actions is part of the protocol: the caller runs them
 * from first to last.
 */
#include "server/net/CommandDispatch.h"

#include "common/GetField.h"
#include "common/NumberForm.h"
#include "common/Protocol.h"
#include "server/core/LogText.h"
#include "server/core/ScanSteps.h"

namespace tarvix::server {

std::string BuildParamsText(const ScanState& state, char decimalSeparator) {
  std::string text = protocol::ScannerTitle(state.description, state.sourceProductName);
  text.append(";").append(FormatNumber(state.pageWidth, decimalSeparator));
  text.append(";").append(FormatNumber(state.pageHeight, decimalSeparator));
  text.append(";");
  // Each entry gets its own "#", the last one too: "100" and "200" give "100#200#", and an empty
  // list leaves the text ending in ";".
  for (const std::string& resolution : state.resolutionList)
    text.append(resolution).append("#");
  return text;
}

std::vector<CommandAction> DispatchCommand(std::string_view rawLine, const std::string& ip,
                                           GuardedScanState& state, const CommandContext& context) {
  using Kind = CommandAction::Kind;
  // A line that arrives after Stop is not carried out and not answered, whatever it says.
  if (!state.locked([](const ScanState& s) { return s.serverRunning; }))
    return {};
  // The whole line is upper-cased, not just the command, so the scan fields and the logged text
  // below are in upper case too.
  const std::string line = protocol::UpperCaseAscii(rawLine);
  const std::string kind = GetField(line, ';', 1);
  const char separator = context.decimalSeparator;

  if (kind == "GETPAR") {
    const std::string params =
        state.locked([&](const ScanState& s) { return BuildParamsText(s, separator); });
    return {{Kind::Reply, "OK;" + params}, {Kind::Log, "Getting scanner parameters" + ip}};
  }

  if (kind == "STARTSCAN") {
    const ScanRequest request{GetField(line, ';', 2), GetField(line, ';', 3),
                              GetField(line, ';', 4)};
    const double now = context.clock ? context.clock() : 0.0;
    // A Stop can come between the check at the top and this call, so stopped is tested first and
    // gets the same silence.
    const AcceptResult accepted = AcceptScan(state, request, now, separator, true);
    if (accepted.stopped)
      return {};
    if (!accepted.accepted)
      return {{Kind::Reply, "BUSY"}, {Kind::Log, "Scan does not start...server is busy..." + ip}};
    return {{Kind::Reply, "OK;" + accepted.idText},
            {Kind::Log, "Scan started..." + ip},
            {Kind::StartScanTrigger, {}}};
  }

  if (kind == "GETIMAGE") {
    const PollResult poll = PollScan(state, GetField(line, ';', 2), PollChannel::Tcp, separator);
    switch (poll.outcome) {
      case PollOutcome::Errs:
        return {{Kind::Reply, "ERRS"}, {Kind::Log, "Error...scanning is not complete..." + ip}};
      case PollOutcome::Wait:
        return {{Kind::Reply, "WAIT"}, {Kind::Log, "Wait...scanning is not complete..." + ip}};
      case PollOutcome::Trans:
        // Timer2 goes off before the client can see TRANS and come back for the image.
        return {{Kind::StopImageDrop, {}}, {Kind::Reply, "TRANS"}};
      case PollOutcome::Err:
        break;
    }
    return {{Kind::Reply, "ERR"},
            {Kind::Log, "Scan ID is not valid..." + ip + " " + poll.currentIdText}};
  }

  if (kind == "STARTTRANS") {
    // The path is copied out under the lock, so the long send runs without it.
    std::string path = state.locked([](const ScanState& s) { return s.imagePath; });
    return {{Kind::Log, "Begin an image transfer..." + ip},
            {Kind::SendImage, std::move(path)},
            {Kind::Log, "Image transfer is complete..." + ip},
            {Kind::ClearBusy, {}}};
  }

  // A first field that matches no command ends here, after the line has been upper-cased.
  return {{Kind::Reply, "ERR;Bad params"},
          {Kind::Log, "Bad params: \"" + PeerText(line) + "\" from: " + ip}};
}

}  // namespace tarvix::server
