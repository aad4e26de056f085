#pragma once

#include <QCoreApplication>
#include <QObject>
#include <QTemporaryDir>
#include <map>
#include <string>
#include <vector>

#include "server/core/MainThreadHandoff.h"
#include "server/core/ScanState.h"
#include "tests/support/RecordingWork.h"

namespace tarvix::server::http::test {

// Runs the queued main-thread work.
inline void RunQueued() {
  QCoreApplication::sendPostedEvents();
}

// A reply read off the wire.
struct RawReply {
  int status = 0;
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string body;
  bool closedByServer = false;
  std::string raw;
};

// Sends the bytes to 127.0.0.1:port and reads until the server closes (10 s at most).
RawReply SendRaw(int port, const std::string& request);
// A GET of the target with the usual headers.
RawReply Get(int port, const std::string& target, const std::string& method = "GET");

// A started server that describes "Office (Flatbed A4)", 8.5 x 11.69 inches at 75, 150
// and 300 dpi, and a document folder with an index.html and an empty tmp/.
void DescribeExampleServer(GuardedScanState& state, const std::string& docroot);

// A free TCP port on loopback, by binding port 0.
int FreePort();

// The descriptor of this process's socket that listens on port, or -1.
int ListeningSocketOn(int port);

}  // namespace tarvix::server::http::test
