#pragma once

#include <string>

#include "client/core/ClientState.h"
#include "client/core/LanguageTable.h"

namespace tarvix::client {

// The text of status panel 0, worked out from the state at the moment of the call:
//   local, no source:     m016 ("Select a scanner")
//   local, a source:      the source's product name, alone
//   remote, connected:    m015 + ": " + RemoteScannerName
//   remote, not connected: m015 + ": " + m023 ("Remote scanner: Not connected")
// sourceProductName is the ProductName of the source at SourceIndex.
std::string ScannerStatusText(const ClientState& state, const LanguageTable& language,
                              const std::string& sourceProductName);

}  // namespace tarvix::client
