/*
 * Takes the shared scan record through its accept and poll steps, each in a single locked call so
 * that no other thread can act between a test and the change resting on it. AcceptScan stamps a
 * new id and returns it as text; PollScan compares a client's text with the current id and reports
 * the scan's progress.
 */
#include "server/core/ScanSteps.h"

#include "common/NumberForm.h"

namespace tarvix::server {

AcceptResult AcceptScan(GuardedScanState& state, const ScanRequest& request, double now,
                        char decimalSeparator, bool onlyWhileRunning) {
  const int resolution = ParseWholeNumber(request.resolution).value_or(100);
  return state.locked([&](ScanState& s) {
    AcceptResult result;
    // A Stop that came between the caller's look at ServerRunning and here wins.
    if (onlyWhileRunning && !s.serverRunning) {
      result.stopped = true;
      return result;
    }
    // Busy is reported by leaving both accepted and stopped false.
    if (s.scanBusy)
      return result;
    s.scanBusy = true;
    s.scanId = now;
    s.imageReady = false;
    s.scanError = false;
    s.scanResolution = resolution;
    s.scanArea = request.area;
    s.scanMode = request.mode;
    result.accepted = true;
    result.idText = FormatNumber(s.scanId, decimalSeparator);
    return result;
  });
}

PollResult PollScan(GuardedScanState& state, std::string_view idField, PollChannel channel,
                    char decimalSeparator) {
  return state.locked([&](ScanState& s) {
    PollResult result;
    result.currentIdText = FormatNumber(s.scanId, decimalSeparator);
    // Ids are compared as text, so both steps must be given the same decimalSeparator or a valid
    // id will not match.
    const bool match = idField == result.currentIdText;
    // Tested first, so an error outranks a ready image. scanError stays set here, and polling the
    // same id again repeats the answer.
    if (s.scanError && match) {
      result.outcome = PollOutcome::Errs;
      s.scanBusy = false;
    } else if (!s.imageReady && match) {
      result.outcome = PollOutcome::Wait;
    } else if (s.imageReady && match) {
      result.outcome = PollOutcome::Trans;
      // Over TCP scanBusy stays set at this point, and AcceptScan goes on refusing until it is
      // cleared.
      if (channel == PollChannel::Http) s.scanBusy = false;
    } else {
      result.outcome = PollOutcome::Err;
    }
    return result;
  });
}

}  // namespace tarvix::server
