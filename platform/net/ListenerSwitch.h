#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>

#include "platform/net/Socket.h"

namespace tarvix::netio {

// A listener that could not be opened is tried again at most this often.
inline constexpr std::chrono::milliseconds ListenerRetryInterval{1000};

// One listening socket kept open while its owner wants it: opened by follow(), tried again
// at most once a ListenerRetryInterval when that fails, each failure logged once until the
// listener opens or is switched off. A listener that fails while open is closed by
// failed() and opened again by the next follow(). One thread uses it; boundPort may be
// read from any.
template <class Socket>
class ListenerSwitch {
 public:
  using Log = std::function<void(std::string)>;

  // name: how the log names the listener ("TCP", "HTTP").
  ListenerSwitch(std::string name, std::atomic<std::uint16_t>& boundPort)
      : m_name(std::move(name)), m_boundPort(boundPort) {}

  // on: opens the listener with open() unless it is open or a retry is not due yet;
  // off: closes it.
  template <class Open>
  void follow(bool on, std::uint16_t port, Open open, const Log& log) {
    if (!on) {
      off();
      m_failureLogged.clear();
      m_nextAttempt = {};
      return;
    }
    if (m_socket || SteadyClock::now() < m_nextAttempt)
      return;
    try {
      adopt(open());
    } catch (const NetError& e) {
      m_nextAttempt = SteadyClock::now() + ListenerRetryInterval;
      if (m_failureLogged != e.what()) {
        m_failureLogged = e.what();
        log("Cannot open " + m_name + " port " + std::to_string(port) + ": " + e.what());
      }
    }
  }

  // Takes over a listener opened elsewhere.
  void adopt(Socket socket) {
    m_socket.emplace(std::move(socket));
    m_boundPort.store(m_socket->port());
    m_failureLogged.clear();
  }

  // The open listener failed: logs why and closes it; follow() opens it again.
  void failed(const std::exception& e, const Log& log) {
    log(m_name + " server stopped: " + e.what());
    off();
  }

  void off() {
    m_socket.reset();
    m_boundPort.store(0);
  }

  Socket* get() { return m_socket ? &*m_socket : nullptr; }
  int handle() const { return m_socket ? m_socket->nativeHandle() : -1; }

 private:
  std::string m_name;
  std::atomic<std::uint16_t>& m_boundPort;
  std::optional<Socket> m_socket;
  std::string m_failureLogged;  // what() of the failure last logged, empty when none
  SteadyClock::time_point m_nextAttempt{};
};

}  // namespace tarvix::netio
