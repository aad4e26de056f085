#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "platform/net/Socket.h"

namespace tarvix::netio {

// The most connections one listener keeps open when the process may open
// `descriptorLimit` descriptors: 256, but never more than a quarter of what is left after
// 64 kept for the program's own files (a connection may hold a file open besides its
// socket, and a program may have two listeners); at least 4.
std::size_t ConnectionLimitFor(std::uint64_t descriptorLimit);
// The same for this process's descriptor limit (RLIMIT_NOFILE) as it is now.
std::size_t ConnectionLimit();

// While a listener is full, a connection still waiting for its request after this long
// is let go to make room for one queued behind it: a crowd of idle or trickling peers
// cannot keep a real client out, and a client that sends its request at once is never
// let go for a newcomer.
inline constexpr std::chrono::milliseconds EvictionGrace{250};
// A peer that takes no data of a reply for this long loses its connection; one that keeps
// reading, however slowly, gets the whole reply (TcpConnection::setSendStallTimeout).
inline constexpr std::chrono::milliseconds SendStallTimeout{30000};

// Connections taken per wake-up, so that a flood cannot keep the accept loop from its
// other work.
inline constexpr int MaxAcceptsPerWake = 64;

// The threads that serve the connections of one listener: each connection on a thread of
// its own, at most `limit` open at once. Past the limit the listener is not asked for
// more until a connection ends (the peers wait in the listen queue), and connections that
// have waited EvictionGrace for their request are let go to make room; a lack of
// descriptors pauses the listener until the next tick(). A full listener and a lack of
// descriptors are each logged once per episode.
//
// The accept loop (one thread) polls pollHandle(), calls onReady() when it is readable
// and tick() at its regular checks. cutWaiting() and stopAll() may come from any thread.
// Every blocked socket call of a cut connection fails at once, so neither waits for a
// peer; stopAll() waits only for the serving code to return.
class ConnectionThreads {
 public:
  // What a serving thread is told about its connection.
  class Slot {
   public:
    // The request has arrived and is about to be carried out: from now on only stopAll()
    // cuts the connection. False when it has been cut meanwhile; the request is then
    // dropped without a reply.
    bool beginServing();

   private:
    friend class ConnectionThreads;
    Slot(ConnectionThreads& owner, std::uint64_t id) : m_owner(owner), m_id(id) {}
    ConnectionThreads& m_owner;
    std::uint64_t m_id;
  };

  // Serves one connection on its thread. It never closes the connection (a reset goes by
  // TcpConnection::interrupt): the connection is unlisted first and closed after it returns,
  // so that no cut from another thread reaches a descriptor number handed out again.
  using Serve = std::function<void(TcpConnection&, Slot&)>;
  using Log = std::function<void(std::string)>;
  // Runs job on a new thread of its own; false when no thread could be started.
  using StartThread = std::function<bool(std::function<void()> job)>;

  struct Options {
    std::string name;  // how the log names the listener: "TCP port 395"
    std::size_t limit = ConnectionLimit();
    Log log;
    // A detached std::thread when empty.
    StartThread startThread;
    // Called on the accept loop's thread for a connection that got no thread, before it
    // is closed; it must not wait for the peer.
    std::function<void(TcpConnection&)> refuse;
  };

  ConnectionThreads(Options options, Serve serve);
  // Cuts every connection and waits for its thread (stopAll).
  ~ConnectionThreads();
  ConnectionThreads(const ConnectionThreads&) = delete;
  ConnectionThreads& operator=(const ConnectionThreads&) = delete;

  // The descriptor the accept loop polls for readability: the listener's while it may
  // accept, a signal that a connection has ended while the listener is full, -1 while it
  // backs off (and when there is no listener).
  int pollHandle(const TcpListener* listener) const;
  // pollHandle() was readable: accepts what the listener holds, up to the limit. Throws
  // NetError when the listener itself fails.
  void onReady(TcpListener& listener);
  // The accept loop's regular check: ends a back-off and looks at a full listener again.
  void tick();

  // Cuts the connections whose request has not been carried out yet.
  void cutWaiting();
  // Cuts every connection and returns once all their threads have ended.
  void stopAll();

  std::size_t openCount() const;
  std::size_t limit() const { return m_options.limit; }

 private:
  struct Open {
    int handle;
    SteadyClock::time_point since;
    bool serving = false;
    bool cut = false;
  };

  void start(TcpConnection connection);
  bool beginServing(std::uint64_t id);
  // Cuts the connections that have waited longer than EvictionGrace for their request.
  std::size_t evictIdle(SteadyClock::time_point now);
  void log(const std::string& text) const;

  const Options m_options;
  const Serve m_serve;
  FileDescriptor m_ended;  // eventfd, readable once a connection has ended

  mutable std::mutex m_lock;
  std::condition_variable m_allEnded;
  std::map<std::uint64_t, Open> m_open;  // under m_lock
  std::size_t m_running = 0;             // threads not yet ended, under m_lock

  // The accept loop's own.
  std::uint64_t m_lastId = 0;
  bool m_full = false;         // waiting for a connection to end
  bool m_backingOff = false;   // no descriptors: wait for tick()
  bool m_fullLogged = false;   // this full episode has been logged
  bool m_shortLogged = false;  // this shortage has been logged
};

}  // namespace tarvix::netio
