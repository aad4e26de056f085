/*
 * Serves each accepted connection on a thread of its own and keeps the number open within a limit.
 * onReady() accepts and passes each connection to start(), which lists it under m_lock and
 * launches a job that serves, unlists, closes and then signals m_ended. Cuts work through the
 * list: they mark an entry and interrupt its descriptor, and the job still does the cleanup.
 * m_full and m_backingOff belong to the accept loop and decide what pollHandle() offers. The jobs
 * hold a plain pointer to this object, so the destructor waits for the last of them.
 */
#include "platform/net/ConnectionThreads.h"

#include <sys/eventfd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

namespace tarvix::netio {
namespace {

constexpr std::uint64_t kReservedDescriptors = 64;
constexpr std::size_t kMostConnections = 256;
constexpr std::size_t kFewestConnections = 4;

bool StartDetached(std::function<void()> job) {
  try {
    std::thread(std::move(job)).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

FileDescriptor NewEventFd() {
  FileDescriptor fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!fd.valid())
    throw NetError("eventfd", errno);
  return fd;
}

}  // namespace

std::size_t ConnectionLimitFor(std::uint64_t descriptorLimit) {
  const std::uint64_t spare =
      descriptorLimit > kReservedDescriptors ? descriptorLimit - kReservedDescriptors : 0;
  // A limit of 1024 leaves 960 spare and gives 240 connections. From 1088 up the result is 256,
  // and below 80 it is 4.
  return static_cast<std::size_t>(
      std::clamp<std::uint64_t>(spare / 4, kFewestConnections, kMostConnections));
}

std::size_t ConnectionLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
    return kMostConnections;
  return ConnectionLimitFor(limit.rlim_cur);
}

bool ConnectionThreads::Slot::beginServing() {
  return m_owner.beginServing(m_id);
}

ConnectionThreads::ConnectionThreads(Options options, Serve serve)
    : m_options(std::move(options)), m_serve(std::move(serve)), m_ended(NewEventFd()) {}

ConnectionThreads::~ConnectionThreads() {
  stopAll();
}

int ConnectionThreads::pollHandle(const TcpListener* listener) const {
  if (!listener || m_backingOff)
    return -1;
  return m_full ? m_ended.get() : listener->nativeHandle();
}

void ConnectionThreads::onReady(TcpListener& listener) {
  if (m_full) {
    std::uint64_t count = 0;
    // One read takes the whole count and resets it; the next fails because the eventfd does not
    // block, which ends the loop. Left undrained, it would wake the poll again at once.
    while (::read(m_ended.get(), &count, sizeof count) > 0) {
    }
    // Connections also signal their end while the listener is not full, so the count may be an old
    // one and the list decides.
    if (openCount() >= m_options.limit)
      return;
    m_full = false;
  }
  const auto now = SteadyClock::now();
  for (int i = 0; i < MaxAcceptsPerWake; ++i) {
    if (openCount() >= m_options.limit) {
      if (!m_fullLogged) {
        m_fullLogged = true;
        log(m_options.name + " is full: " + std::to_string(m_options.limit) +
            " connections open at once; further ones wait");
      }
      // Eviction only interrupts. The places become free when the serving threads unlist their
      // connections, and m_ended then wakes the loop.
      evictIdle(now);
      m_full = true;
      return;
    }
    int shortage = 0;
    std::optional<TcpConnection> connection =
        listener.accept(std::chrono::milliseconds(0), &shortage);
    if (shortage != 0) {
      if (!m_shortLogged) {
        m_shortLogged = true;
        log(m_options.name + " is out of descriptors (accept: " + std::strerror(shortage) +
            "); new connections wait");
      }
      m_backingOff = true;
      return;
    }
    if (!connection)
      return;
    m_shortLogged = false;
    start(std::move(*connection));
  }
}

void ConnectionThreads::tick() {
  m_backingOff = false;
  m_full = false;
  // With a limit of 256, a listener that hovers between 255 and 256 is logged once, and again only
  // after a tick has seen 128 or fewer.
  if (m_fullLogged && openCount() <= m_options.limit / 2)
    m_fullLogged = false;
}

void ConnectionThreads::start(TcpConnection connection) {
  const std::uint64_t id = ++m_lastId;
  // Shared because std::function needs a job that can be copied, and because the refusal below
  // still needs the connection when no thread starts.
  auto owned = std::make_shared<TcpConnection>(std::move(connection));
  {
    std::lock_guard<std::mutex> hold(m_lock);
    // Listed and counted before the thread starts, so that beginServing() finds the entry and
    // stopAll() waits for the job.
    m_open.emplace(id, Open{owned->nativeHandle(), SteadyClock::now()});
    ++m_running;
  }
  auto job = [this, id, owned] {
    Slot slot(*this, id);
    m_serve(*owned, slot);
    // Unlisted before it is closed, so that no cut reaches a descriptor number the system
    // has handed out again.
    {
      std::lock_guard<std::mutex> hold(m_lock);
      m_open.erase(id);
    }
    owned->close();
    // Signalled after the unlisting, so that the woken accept loop already sees the lower count.
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(m_ended.get(), &one, sizeof one);
    // The last touch of this object: stopAll() may destroy it once the count is 0.
    std::lock_guard<std::mutex> hold(m_lock);
    if (--m_running == 0)
      m_allEnded.notify_all();
  };
  const bool started =
      m_options.startThread ? m_options.startThread(std::move(job)) : StartDetached(std::move(job));
  if (started)
    return;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    m_open.erase(id);
    if (--m_running == 0)
      m_allEnded.notify_all();
  }
  // Never served here: a slow peer would hold up every connection behind it.
  if (m_options.refuse)
    m_options.refuse(*owned);
  owned->close();
}

bool ConnectionThreads::beginServing(std::uint64_t id) {
  std::lock_guard<std::mutex> hold(m_lock);
  const auto it = m_open.find(id);
  // The lock settles a race with evictIdle(): either the connection is marked as serving first and
  // is spared, or it is cut first and the request is dropped.
  if (it == m_open.end() || it->second.cut)
    return false;
  it->second.serving = true;
  return true;
}

std::size_t ConnectionThreads::evictIdle(SteadyClock::time_point now) {
  std::lock_guard<std::mutex> hold(m_lock);
  std::size_t evicted = 0;
  for (auto& [id, open] : m_open) {
    if (!open.serving && !open.cut && now - open.since >= EvictionGrace) {
      open.cut = true;
      TcpConnection::interrupt(open.handle);
      ++evicted;
    }
  }
  return evicted;
}

void ConnectionThreads::cutWaiting() {
  std::lock_guard<std::mutex> hold(m_lock);
  for (auto& [id, open] : m_open) {
    if (!open.serving && !open.cut) {
      open.cut = true;
      TcpConnection::interrupt(open.handle);
    }
  }
}

void ConnectionThreads::stopAll() {
  std::unique_lock<std::mutex> hold(m_lock);
  for (auto& [id, open] : m_open) {
    if (!open.cut) {
      open.cut = true;
      TcpConnection::interrupt(open.handle);
    }
  }
  // The wait releases m_lock, which the jobs need to unlist themselves. It goes by m_running, not
  // m_open, because a job still uses this object after its entry is gone.
  m_allEnded.wait(hold, [this] { return m_running == 0; });
}

std::size_t ConnectionThreads::openCount() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_open.size();
}

void ConnectionThreads::log(const std::string& text) const {
  if (m_options.log)
    m_options.log(text);
}

}  // namespace tarvix::netio
