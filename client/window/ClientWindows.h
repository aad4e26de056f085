#pragma once

#include <memory>

#include "client/net/Discovery.h"
#include "client/window/TScanF.h"

namespace tarvix::client {

// Creates the client's windows in this order: the main window ScanF (its start-up runs
// while it is created, before any other window exists), then ViewF, ScanchF, LanguageF,
// aboutF and SearchF. The others are children of the main window, so they go with it,
// and closing the main window is what ends the program. SearchF asks and listens at
// `discovery`, and its Select writes into the address box of ScanchF. Main thread.
std::unique_ptr<TScanF> CreateClientWindows(TScanFOptions options = {},
                                            DiscoveryEndpoints discovery = {});

}  // namespace tarvix::client
