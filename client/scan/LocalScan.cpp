/*
 * Gives the source set-up and job start bodies that leave state, manager and window untouched:
 * FitToBox returns 0 x 0, StartScanLine an empty string and StartScanJob NoSource, whatever the
 * arguments.
 */
#include "client/scan/LocalScan.h"

namespace tarvix::client {

BoxSize FitToBox(int, int, long double, long double) {
  return {};
}
void SetupLocalSource(LocalScanState&, twain::TTwainManager&, ScanWindowSeams&, char) {}
std::string StartScanLine(long double, const std::string&, const std::string&) {
  return {};
}
ScanSetupOutcome StartScanJob(const LocalScanState&, twain::TTwainManager&, ScanWindowSeams&,
                              const std::string&, const std::string&, long double, char) {
  return ScanSetupOutcome::NoSource;
}

}  // namespace tarvix::client
