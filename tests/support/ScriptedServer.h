#pragma once

// A command server on loopback that answers by a script, for replies a real server never
// gives: it accepts connections one after another (at most for a minute), reads each
// request line, records it and answers as the script says for it.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/Socket.h"

namespace tarvix::test {

class ScriptedServer {
 public:
  // What one connection gets after its request line.
  struct Answer {
    std::string bytes;  // sent first
    // Keep the connection open after the bytes until the peer closes it, release() is
    // called or 30 s have passed: a server that never finishes.
    bool hold = false;
    // Close with a reset instead of an orderly close: a connection that breaks.
    bool reset = false;
    // Runs instead of the above, on the server's thread, with the connection.
    std::function<void(netio::TcpConnection&)> custom;
  };
  using Script = std::function<Answer(const std::string& request)>;

  explicit ScriptedServer(Script script);
  // The answers in turn to successive connections; the last one again for any further.
  explicit ScriptedServer(std::vector<Answer> answers);
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  std::uint16_t port() const { return m_listener.port(); }
  // The request lines read so far, in order.
  std::vector<std::string> requests() const;
  // Ends every held connection.
  void release() { m_release = true; }

 private:
  void serve();
  void answer(netio::TcpConnection& connection, const Answer& answer);

  Script m_script;
  netio::TcpListener m_listener;
  mutable std::mutex m_mutex;
  std::vector<std::string> m_requests;  // under m_mutex
  std::atomic<bool> m_release{false};
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

}  // namespace tarvix::test
