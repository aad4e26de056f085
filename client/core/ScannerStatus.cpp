/*
 * Picks one text from the client state: local mode never looks at RemoteConnected, and remote mode
 * never looks at SourceIndex or sourceProductName.
 */
#include "client/core/ScannerStatus.h"

namespace tarvix::client {

std::string ScannerStatusText(const ClientState& state, const LanguageTable& language,
                              const std::string& sourceProductName) {
  if (state.LocalMode)
    return state.SourceIndex == -1 ? language.text("m016") : sourceProductName;
  return language.text("m015") + ": " +
         (state.RemoteConnected ? state.RemoteScannerName : language.text("m023"));
}

}  // namespace tarvix::client
