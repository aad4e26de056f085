#pragma once

#include <cstdint>
#include <string>

namespace tarvix::client {

// The state that the client's handlers share. One record, owned by the main window and
// used on the main thread only, so it needs no lock.
struct ClientState {
  // The kind of scanner: the local TWAIN source at SourceIndex, or the remote server.
  bool LocalMode = false;
  // The chosen local source in the TWAIN source list; -1: none. Kept when the user
  // switches to a server, so the scanner choice still shows it.
  int SourceIndex = -1;
  // The source picked in the open scanner choice and not yet applied; -1: none.
  int PendingSourceIndex = -1;
  // The last GETPAR was answered "OK", and the ScannerTitle it brought.
  bool RemoteConnected = false;
  std::string RemoteScannerName;
  // The scanner's page in inches: from the local source or the server; 0 until one of
  // them reported it.
  long double PageWidth = 0;
  long double PageHeight = 0;
  // How the local source takes the layout frame: 0 plain, 1 WIA, 2 WIA and HP.
  std::uint8_t LayoutMode = 0;
  // The id of the current remote scan as the server's "OK" to STARTSCAN gave it; sent
  // back unchanged with GETIMAGE. Kept until the next "OK".
  std::string ScanId;
};

}  // namespace tarvix::client
