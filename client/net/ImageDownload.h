#pragma once

// The download thread getimg: it fetches the finished image of a remote scan on a
// connection of its own and hands the result to the main thread.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "client/core/TransferDone.h"
#include "client/net/CommandExchange.h"
#include "platform/thread/MainThreadHandoff.h"

namespace tarvix::files {
class FreshFile;
}

namespace tarvix::client {

// A download ends when no byte has come for this long. A server sends the image straight
// from its file after STARTTRANS, so a stall this long means it or the network is gone;
// half a minute still lets a wireless link ride out a dropout.
inline constexpr std::chrono::milliseconds kDownloadIdleTimeout{30000};

struct DownloadEndpoint {
  std::string host;
  std::uint16_t port = protocol::CommandPort;
  std::chrono::milliseconds connectTimeout = CommandReplyTimeout;
  std::chrono::milliseconds idleTimeout = kDownloadIdleTimeout;
};

// One download, started at construction. Its thread deletes "tempc.jpg" in the temporary
// folder and creates it afresh (a link planted under the name is never followed), then
// connects, sends STARTTRANS and writes the bytes to the file as they arrive (never holding
// the image whole) until the server closes the connection, the connection fails, or no
// byte has come for the idle time-out; a download that did not end whole deletes its file
// again. Whatever happened, it then runs TransferDone with the result on the hand-off's
// thread (the main thread) and waits until that has run; without a file it does not
// connect at all. The thread reads nothing of the main thread:
// the host comes with the endpoint, the temporary folder from the environment.
class getimg {
 public:
  using Completion = std::function<void(const DownloadResult&)>;

  getimg(DownloadEndpoint endpoint, thread::MainThreadHandoff& handoff, Completion TransferDone);
  // Stops a download under way within a tenth of a second (one still connecting, within
  // the connect time-out) and waits for the thread. The thread may be waiting for
  // TransferDone: destroy it only once TransferDone has run, or after the hand-off has
  // been closed. Main thread, never from inside TransferDone.
  ~getimg();
  getimg(const getimg&) = delete;
  getimg& operator=(const getimg&) = delete;

 private:
  void Execute();
  // Connects and receives into the file; sets how it ended.
  void receive(files::FreshFile& file, DownloadResult& result);

  const DownloadEndpoint m_endpoint;
  thread::MainThreadHandoff& m_handoff;
  const Completion m_TransferDone;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;  // last: it starts once everything above is set
};

}  // namespace tarvix::client
