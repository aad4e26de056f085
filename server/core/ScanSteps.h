#pragma once

#include <string>
#include <string_view>

#include "server/core/ScanState.h"

namespace tarvix::server {

// The fields of an accepted STARTSCAN, as they arrived (upper-cased with the line).
struct ScanRequest {
  std::string resolution;  // field 2
  std::string area;        // field 3
  std::string mode;        // field 4
};

struct AcceptResult {
  bool accepted = false;
  bool stopped = false;  // refused because the server is not running
  std::string idText;    // the number form of the new ScanId when accepted
};

// The accept step, shared by TCP and HTTP: in one holding of the lock, refuse while
// busy (or, with onlyWhileRunning, while the server is stopped), else mark busy, stamp
// the id `now`, clear ImageReady and ScanError and store the request. The caller writes
// the reply and queues the scan trigger.
AcceptResult AcceptScan(GuardedScanState& state, const ScanRequest& request, double now,
                        char decimalSeparator, bool onlyWhileRunning = false);

enum class PollOutcome { Errs, Wait, Trans, Err };
enum class PollChannel { Tcp, Http };

struct PollResult {
  PollOutcome outcome = PollOutcome::Err;
  std::string currentIdText;  // the server's current id, for the ERR log line
};

// The poll step of GETIMAGE: ERRS, WAIT, TRANS, ERR, each only when the id matches, in
// one holding of the lock. ERRS clears ScanBusy; over HTTP a found image ("Complete")
// clears it too. The caller switches Timer2 off on TRANS.
PollResult PollScan(GuardedScanState& state, std::string_view idField, PollChannel channel,
                    char decimalSeparator);

}  // namespace tarvix::server
