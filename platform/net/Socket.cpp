/*
 * Wraps IPv4 TCP and UDP sockets in owning objects whose waits are bounded by poll() and a
 * deadline. TcpConnection keeps what it received beyond a line in m_pending, and its read methods
 * take those bytes before the socket's, so they can follow one another on the same stream. Sending
 * relies on blocking sockets: the kernel's send timeout returns control at intervals, and
 * sendMayWait() then tells a slow peer from a stalled one. Failures while opening or accepting
 * throw NetError, while failed transfers are reported in the return value.
 */
#include "platform/net/Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace tarvix::netio {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t ReadChunk = 1024 * 1024;

// Fits a timeout to poll()'s int. A negative one becomes 0, because poll() would take it as no
// limit at all; one too long is capped, and WaitFor() goes round again for the rest.
int PollMs(std::chrono::milliseconds timeout) {
  if (timeout.count() < 0)
    return 0;
  return timeout.count() > 0x7fffffff ? 0x7fffffff : static_cast<int>(timeout.count());
}

enum class Wait { Ready, TimedOut, Failed };

// Waits for `events` on one descriptor until the deadline. EINTR and an early wake-up
// of poll() wait again for the time that is left.
Wait WaitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    // Rounded up, so that the last 0.4 ms are waited for as 1 ms and not spun through with a
    // timeout of 0. A deadline already past still polls once, so data that is there counts as
    // Ready.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, PollMs(left));
    // An error or a hang-up also ends the wait as Ready; the socket call that follows then reports
    // it.
    if (n > 0)
      return Wait::Ready;
    if (n < 0 && errno != EINTR)
      return Wait::Failed;
    if (n == 0 && Clock::now() >= deadline)
      return Wait::TimedOut;
  }
}

// A host name's IPv4 address, or NetError once the deadline has passed. getaddrinfo cannot
// be interrupted and a name server that does not answer holds it for many seconds, so it
// runs on a thread of its own that the caller stops waiting for at the deadline; the
// thread finishes on its own later and shares only the lookup's result.
in_addr ResolveIpv4(const std::string& host, Clock::time_point deadline) {
  struct Lookup {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    int rc = 0;
    in_addr address{};
  };
  // Owned by both threads, so the mutex and the result live until the later of the two has
  // finished with them.
  const auto lookup = std::make_shared<Lookup>();
  const std::string failed = "cannot resolve \"" + host + "\"";
  try {
    std::thread([lookup, host] {
      addrinfo hints{};
      hints.ai_family = AF_INET;
      hints.ai_socktype = SOCK_STREAM;
      addrinfo* found = nullptr;
      int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
      in_addr address{};
      if (rc == 0 && found)
        address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
      else if (rc == 0)
        rc = EAI_NONAME;
      if (found)
        ::freeaddrinfo(found);
      // Taken only after the lookup: holding it during getaddrinfo() would keep the caller from
      // returning at its deadline.
      const std::lock_guard lock(lookup->mutex);
      lookup->rc = rc;
      lookup->address = address;
      lookup->finished = true;
      lookup->done.notify_all();
    }).detach();
  } catch (const std::system_error& e) {
    throw NetError(failed + " (no thread for the lookup)", e.code().value());
  }
  std::unique_lock lock(lookup->mutex);
  // The predicate also covers a lookup that finished before the wait began, whose notification
  // nobody heard.
  if (!lookup->done.wait_until(lock, deadline, [&] { return lookup->finished; }))
    throw NetError(failed + " in time", ETIMEDOUT);
  // getaddrinfo() codes are not errno values, so their text goes into the message and the error
  // number is a general one.
  if (lookup->rc != 0)
    throw NetError(failed + " (" + ::gai_strerror(lookup->rc) + ")", EHOSTUNREACH);
  return lookup->address;
}

// Takes dotted IPv4 text only and looks up no names. An empty address means every local interface.
sockaddr_in MakeAddress(const std::string& address, std::uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  if (address.empty()) {
    sa.sin_addr.s_addr = htonl(INADDR_ANY);
  } else if (::inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1) {
    throw NetError("invalid IPv4 address \"" + address + "\"", EINVAL);
  }
  return sa;
}

std::string AddressText(const sockaddr_in& sa) {
  char text[INET_ADDRSTRLEN] = {};
  if (!::inet_ntop(AF_INET, &sa.sin_addr, text, sizeof text))
    return {};
  return text;
}

FileDescriptor NewSocket(int type) {
  FileDescriptor fd(::socket(AF_INET, type | SOCK_CLOEXEC, 0));
  if (!fd.valid())
    throw NetError("socket", errno);
  return fd;
}

void SetOption(int fd, int level, int name, int value, const char* what) {
  if (::setsockopt(fd, level, name, &value, sizeof value) != 0)
    throw NetError(what, errno);
}

void BindTo(int fd, const std::string& address, std::uint16_t port) {
  const sockaddr_in sa = MakeAddress(address, port);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0)
    throw NetError(
        "bind " + (address.empty() ? std::string("0.0.0.0") : address) + ":" + std::to_string(port),
        errno);
}

// Asks the kernel for the port, so that a bind to port 0 yields the one it picked. Returns 0 when
// the query fails.
std::uint16_t BoundPort(int fd) {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
    return 0;
  return ntohs(sa.sin_port);
}

// A send given a stall time waits for room in slices of this length, so that it can look
// between them whether the peer has taken data.
std::chrono::milliseconds SendSlice(std::chrono::milliseconds stall) {
  // A stall time of 30000 ms would give 7500 and is capped at 1000; one of 20 ms gives 5 and is
  // raised to 10.
  return std::clamp(stall / 4, std::chrono::milliseconds(10), std::chrono::milliseconds(1000));
}

// A blocking send fails with these errors when SO_SNDTIMEO runs out before there is room for a
// single byte.
bool NoRoomInTime(int error) {
  return error == EAGAIN || error == EWOULDBLOCK;
}

// Changes O_NONBLOCK alone and keeps the descriptor's other status flags.
void SetNonBlocking(int fd, bool on) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK) != 0)
    throw NetError("fcntl", errno);
}

// sendfile() has no MSG_NOSIGNAL: SIGPIPE is blocked on the calling thread meanwhile, and
// one raised by the call is taken off the thread before the old mask returns.
class SigpipeBlock {
 public:
  SigpipeBlock() {
    sigemptyset(&m_pipe);
    sigaddset(&m_pipe, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    // A SIGPIPE that was pending before is not ours, and the destructor must leave it in place.
    m_wasPending = sigismember(&pending, SIGPIPE) == 1;
    m_blocked = pthread_sigmask(SIG_BLOCK, &m_pipe, &m_old) == 0;
  }
  ~SigpipeBlock() {
    if (!m_blocked)
      return;
    if (!m_wasPending) {
      const timespec zero{0, 0};
      // The zero timeout takes a pending signal without waiting for one. This must come before the
      // old mask returns, which would otherwise deliver the signal.
      while (sigtimedwait(&m_pipe, nullptr, &zero) == SIGPIPE) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
  }
  SigpipeBlock(const SigpipeBlock&) = delete;
  SigpipeBlock& operator=(const SigpipeBlock&) = delete;

 private:
  sigset_t m_pipe{};
  sigset_t m_old{};
  bool m_wasPending = false;
  bool m_blocked = false;
};

}  // namespace

NetError::NetError(const std::string& action, int error)
    : std::runtime_error(action + ": " + std::strerror(error)), m_error(error) {}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  // release() empties the source before reset() closes the descriptor held here, so each
  // descriptor keeps a single owner.
  if (this != &other)
    reset(other.release());
  return *this;
}

int FileDescriptor::release() {
  const int fd = m_fd;
  m_fd = -1;
  return fd;
}

void FileDescriptor::reset(int fd) {
  if (m_fd >= 0)
    ::close(m_fd);
  m_fd = fd;
}

// The result matches fds by index. poll() skips a negative descriptor, so a handle of -1 may be
// passed and stays false. A timeout and a failed or interrupted poll() both give all false.
std::vector<bool> WaitReadable(std::span<const int> fds, std::chrono::milliseconds timeout) {
  std::vector<pollfd> polls;
  polls.reserve(fds.size());
  for (const int fd : fds)
    polls.push_back({fd, POLLIN, 0});
  std::vector<bool> ready(fds.size(), false);
  const int n = ::poll(polls.data(), polls.size(), PollMs(timeout));
  if (n <= 0)
    return ready;
  // Errors and hang-ups count as ready too, so that the caller goes on to the call that reports
  // them.
  for (std::size_t i = 0; i < polls.size(); ++i)
    ready[i] = polls[i].revents != 0;
  return ready;
}

// --- TcpConnection ---

TcpConnection::TcpConnection(FileDescriptor fd) : m_fd(std::move(fd)) {}

std::string TcpConnection::peerAddress() const {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (::getpeername(m_fd.get(), reinterpret_cast<sockaddr*>(&sa), &len) != 0)
    return {};
  return AddressText(sa);
}

std::uint16_t TcpConnection::peerPort() const {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (::getpeername(m_fd.get(), reinterpret_cast<sockaddr*>(&sa), &len) != 0)
    return 0;
  return ntohs(sa.sin_port);
}

// Reduces readChunk() to the convention of read(): a positive count, 0 for a closed connection, -1
// for a timeout or a failure. The buffer must not be empty, since that gives 0 as well.
std::ptrdiff_t TcpConnection::readSome(std::span<char> buffer, Clock::time_point deadline) {
  const ChunkRead read =
      readChunk({reinterpret_cast<std::uint8_t*>(buffer.data()), buffer.size()}, deadline);
  switch (read.status) {
    case ChunkRead::Status::Data:
      return static_cast<std::ptrdiff_t>(read.size);
    case ChunkRead::Status::Closed:
      return 0;
    case ChunkRead::Status::TimedOut:
    case ChunkRead::Status::Failed:
      break;
  }
  return -1;
}

ChunkRead TcpConnection::readChunk(std::span<std::uint8_t> buffer, Clock::time_point deadline) {
  using Status = ChunkRead::Status;
  // Answered here because recv() into no space returns 0, which would look like a closed
  // connection.
  if (buffer.empty())
    return {Status::Data, 0};
  // Bytes left over from readLine() came earlier in the stream, so they go out first and without
  // waiting for the socket. With 10 pending and room for 4, 6 stay for the next call.
  if (!m_pending.empty()) {
    const std::size_t size = std::min(buffer.size(), m_pending.size());
    std::memcpy(buffer.data(), m_pending.data(), size);
    m_pending.erase(0, size);
    return {Status::Data, size};
  }
  for (;;) {
    const Wait waited = WaitFor(m_fd.get(), POLLIN, deadline);
    if (waited != Wait::Ready)
      return {waited == Wait::TimedOut ? Status::TimedOut : Status::Failed, 0};
    // Should the data be gone after the poll, this fails with EAGAIN instead of blocking past the
    // deadline, and the loop waits for the time that is left.
    const ssize_t n = ::recv(m_fd.get(), buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (n > 0)
      return {Status::Data, static_cast<std::size_t>(n)};
    if (n == 0)
      return {Status::Closed, 0};
    if (errno != EINTR && errno != EAGAIN)
      return {Status::Failed, 0};
  }
}

void TcpConnection::setSendStallTimeout(std::chrono::milliseconds stall) {
  m_sendStall = stall;
  // The kernel gets one slice, not the whole stall time: with 30 s, a blocked send comes back
  // about once a second and sendMayWait() can look for progress.
  const auto slice = SendSlice(stall);
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(slice.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((slice.count() % 1000) * 1000);
  ::setsockopt(m_fd.get(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Decides after a send without room whether to try again. A negative unsent marks the first look
// since bytes were last accepted and restarts the clock. With a stall time of 30 s, a queue that
// falls from 80000 to 60000 bytes between two looks is progress; one that stays at 60000 for 30 s
// ends the send.
bool TcpConnection::sendMayWait(Clock::time_point& lastProgress, long& unsent) const {
  // Without a stall time there is no second try: a send that finds no room fails.
  if (m_sendStall.count() <= 0)
    return false;
  // What the peer has not yet acknowledged: it shrinks while the peer reads.
  long queued = 0;
  if (::ioctl(m_fd.get(), SIOCOUTQ, &queued) != 0)
    return false;
  const auto now = Clock::now();
  if (unsent < 0 || queued < unsent)
    lastProgress = now;
  unsent = queued;
  return now - lastProgress < m_sendStall;
}

// The timeout covers the whole line, so a peer that trickles bytes cannot extend it. On any
// outcome but Line, the part received so far is dropped and a later call does not resume it.
LineRead TcpConnection::readLine(std::chrono::milliseconds timeout, std::size_t maxBytes) {
  const auto deadline = Clock::now() + timeout;
  LineAssembler assembler(maxBytes);
  LineRead result;
  // Starts with what an earlier read left over, so a line that is already complete returns without
  // touching the socket.
  std::string chunk = std::move(m_pending);
  m_pending.clear();
  for (;;) {
    const auto fed = assembler.feed(chunk);
    if (fed.status == LineStatus::Line) {
      // What followed the LF may be the next line or the start of a body; it is kept for the next
      // read.
      m_pending = chunk.substr(fed.consumed);
      result.status = ReadStatus::Line;
      result.line = assembler.line();
      return result;
    }
    if (fed.status == LineStatus::TooLong) {
      result.status = ReadStatus::TooLong;
      return result;
    }
    const Wait waited = WaitFor(m_fd.get(), POLLIN, deadline);
    if (waited != Wait::Ready) {
      result.status = waited == Wait::TimedOut ? ReadStatus::TimedOut : ReadStatus::Failed;
      return result;
    }
    chunk.resize(4096);
    const ssize_t n = ::recv(m_fd.get(), chunk.data(), chunk.size(), 0);
    if (n == 0) {
      result.status = ReadStatus::Closed;
      return result;
    }
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) {
        // The chunk was just enlarged to 4096 filler bytes, which the assembler would take for
        // received data. Feeding it an empty chunk changes nothing.
        chunk.clear();
        continue;
      }
      result.status = ReadStatus::Failed;
      return result;
    }
    chunk.resize(static_cast<std::size_t>(n));
  }
}

// Returns true once the kernel has taken every byte, which does not mean that the peer has read
// them. After false, part of the data may already be on its way.
bool TcpConnection::writeAll(std::string_view bytes) {
  auto lastProgress = Clock::now();
  long unsent = -1;
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a send to a closed connection into an EPIPE error; the default SIGPIPE
    // would end the process.
    const ssize_t n = ::send(m_fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR || (NoRoomInTime(errno) && sendMayWait(lastProgress, unsent)))
        continue;
      return false;
    }
    // Bytes taken by the kernel count as progress. They also make its queue longer, so the old
    // queue length no longer serves for comparison and is forgotten.
    lastProgress = Clock::now();
    unsent = -1;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// CannotOpen is returned before a single byte has been sent, so the caller can still answer in
// another way. After Failed, part of the file may have gone out.
TcpConnection::FileSend TcpConnection::sendFile(const std::string& path) {
  if (path.empty())
    return FileSend::CannotOpen;
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid())
    return FileSend::CannotOpen;
  struct stat info {};
  // A directory can also be opened for reading, so the type is checked before anything is sent.
  if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode))
    return FileSend::CannotOpen;
  const SigpipeBlock noSigpipe;
  auto lastProgress = Clock::now();
  long unsent = -1;
  // Until the end of the file as it is now, which may be past the size seen above
  // when the file is still being written.
  for (;;) {
    // With a null offset sendfile() moves the file's own position, so each round goes on where the
    // last one stopped. One call asks for at most 1 GiB, and 0 means the end of the file.
    const ssize_t n = ::sendfile(m_fd.get(), file.get(), nullptr, 1 << 30);
    if (n == 0)
      return FileSend::Sent;
    if (n < 0) {
      if (errno == EINTR || (NoRoomInTime(errno) && sendMayWait(lastProgress, unsent)))
        continue;
      return FileSend::Failed;
    }
    lastProgress = Clock::now();
    unsent = -1;
  }
}

bool TcpConnection::writeLine(std::string_view text) {
  // Joined in one buffer so that the text and its line end are passed to send() together.
  std::string line;
  line.reserve(text.size() + 2);
  line.append(text).append("\r\n");
  return writeAll(line);
}

// Reads until the peer ends its side. The idle time starts anew for each piece, so it bounds the
// gaps and not the total; a timeout or an error discards what has arrived.
std::optional<std::string> TcpConnection::readAll(std::chrono::milliseconds idle) {
  std::string data = std::move(m_pending);
  m_pending.clear();
  // Counts the bytes received, while data.size() includes the spare room. From empty, the string
  // grows to 1 MiB, and to 2 MiB once less than 256 KiB is free.
  std::size_t used = data.size();
  for (;;) {
    // Grow geometrically and receive in place: no zero-filling per piece received.
    if (data.size() - used < ReadChunk / 4)
      data.resize(std::max(2 * data.size(), used + ReadChunk));
    if (WaitFor(m_fd.get(), POLLIN, Clock::now() + idle) != Wait::Ready)
      return std::nullopt;
    const ssize_t n = ::recv(m_fd.get(), data.data() + used, data.size() - used, 0);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN)
        continue;
      return std::nullopt;
    }
    if (n == 0) {
      // Cuts off the spare room, which holds no received bytes.
      data.resize(used);
      return data;
    }
    used += static_cast<std::size_t>(n);
  }
}

// Tells the peer that no more data follows, while replies can still be read.
void TcpConnection::shutdownWrite() {
  if (m_fd.valid())
    ::shutdown(m_fd.get(), SHUT_WR);
}

void TcpConnection::close() {
  m_fd.reset();
}

// The reset has to come before the close, which on its own would normally end the connection in an
// orderly way.
void TcpConnection::abort() {
  interrupt(m_fd.get());
  m_fd.reset();
}

// Takes a bare handle so that one thread can cut a connection another is blocked on. The
// descriptor stays open for its owner to close; the caller must make sure that this has not
// happened yet, or the number may belong to another socket.
void TcpConnection::interrupt(int nativeHandle) {
  if (nativeHandle < 0)
    return;
  // Connecting a TCP socket to AF_UNSPEC dissolves the connection with a reset and wakes
  // its waiters. shutdown() would send an orderly end after the queued data instead, which
  // the peer of an image stream would take for the end of a whole picture.
  sockaddr unspecified{};
  unspecified.sa_family = AF_UNSPEC;
  // When the reset is refused, shutting down both directions still wakes the waiters.
  if (::connect(nativeHandle, &unspecified, sizeof unspecified) != 0)
    ::shutdown(nativeHandle, SHUT_RDWR);
}

TcpConnection connectTcp(const std::string& host, std::uint16_t port,
                         std::chrono::milliseconds timeout) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  // One deadline for the lookup and the connect: with a timeout of 5 s, a lookup that takes 2 s
  // leaves 3 s.
  const Clock::time_point deadline = Clock::now() + timeout;
  if (::inet_pton(AF_INET, host.c_str(), &sa.sin_addr) != 1)
    sa.sin_addr = ResolveIpv4(host, deadline);
  FileDescriptor fd = NewSocket(SOCK_STREAM);
  const std::string what = "connect " + host + ":" + std::to_string(port);
  // Makes connect() return at once, so that WaitFor() and not the kernel's own long timeout bounds
  // the attempt.
  SetNonBlocking(fd.get(), true);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
    if (errno != EINPROGRESS)
      throw NetError(what, errno);
    if (WaitFor(fd.get(), POLLOUT, deadline) != Wait::Ready)
      throw NetError(what, ETIMEDOUT);
    // A writable socket only says that the attempt is over; SO_ERROR says whether it succeeded.
    int error = 0;
    socklen_t len = sizeof error;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &len) != 0)
      error = errno;
    if (error != 0)
      throw NetError(what, error);
  }
  // writeAll() and sendFile() count on a blocking socket to wait for room.
  SetNonBlocking(fd.get(), false);
  return TcpConnection(std::move(fd));
}

// --- TcpListener ---

TcpListener::TcpListener(const std::string& address, std::uint16_t port)
    : m_fd(NewSocket(SOCK_STREAM)) {
  // Lets a restarted server bind its port while old connections on it are still in TIME_WAIT. It
  // has to be set before the bind.
  SetOption(m_fd.get(), SOL_SOCKET, SO_REUSEADDR, 1, "setsockopt SO_REUSEADDR");
  BindTo(m_fd.get(), address, port);
  if (::listen(m_fd.get(), SOMAXCONN) != 0)
    throw NetError("listen", errno);
  m_port = BoundPort(m_fd.get());
}

// An empty result means that no connection came in time, that it vanished again, or that
// descriptors or memory ran out. Only the last case writes *shortage, so the caller sets it to 0
// beforehand.
std::optional<TcpConnection> TcpListener::accept(std::chrono::milliseconds timeout, int* shortage) {
  if (WaitFor(m_fd.get(), POLLIN, Clock::now() + timeout) != Wait::Ready)
    return std::nullopt;
  // Non-blocking accept: a connection that was reset between poll and accept must not
  // leave the caller blocked.
  const int fd = ::accept4(m_fd.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED)
      return std::nullopt;
    if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
      // No exception here: building one could itself need what is missing.
      if (shortage)
        *shortage = errno;
      return std::nullopt;
    }
    throw NetError("accept", errno);
  }
  // Owned before the next call, which may throw, so that the descriptor is closed in that case.
  FileDescriptor owned(fd);
  SetNonBlocking(fd, false);
  return TcpConnection(std::move(owned));
}

// --- UdpSocket ---

UdpSocket::UdpSocket() : m_fd(NewSocket(SOCK_DGRAM)) {
  // Without this option the kernel refuses to send to a broadcast address.
  SetOption(m_fd.get(), SOL_SOCKET, SO_BROADCAST, 1, "setsockopt SO_BROADCAST");
}

// No SO_REUSEADDR here: on UDP it would let a second server share the port.
UdpSocket::UdpSocket(const std::string& address, std::uint16_t port) : UdpSocket() {
  BindTo(m_fd.get(), address, port);
}

std::uint16_t UdpSocket::port() const {
  return BoundPort(m_fd.get());
}

// Reports a malformed address as false like any failed send, although MakeAddress() throws for it.
bool UdpSocket::sendTo(std::string_view bytes, const std::string& address, std::uint16_t port) {
  sockaddr_in sa{};
  try {
    sa = MakeAddress(address, port);
  } catch (const NetError&) {
    return false;
  }
  for (;;) {
    const ssize_t n = ::sendto(m_fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL,
                               reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
    if (n >= 0)
      return static_cast<std::size_t>(n) == bytes.size();
    if (errno != EINTR)
      return false;
  }
}

// Sends as sendTo() does, but returns the reason for a failure as a value, with the destination in
// its text; an empty result means success.
std::optional<NetError> UdpSocket::trySendTo(std::string_view bytes, const std::string& address,
                                             std::uint16_t port) {
  const std::string what = "send to " + address + ":" + std::to_string(port);
  sockaddr_in sa{};
  try {
    sa = MakeAddress(address, port);
  } catch (const NetError&) {
    return NetError(what, EINVAL);
  }
  for (;;) {
    const ssize_t n = ::sendto(m_fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL,
                               reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
    if (n >= 0 && static_cast<std::size_t>(n) == bytes.size())
      return std::nullopt;
    // A datagram sent only in part is reported as too large, because the rest cannot follow in a
    // second one.
    if (n >= 0)
      return NetError(what, EMSGSIZE);
    if (errno != EINTR)
      return NetError(what, errno);
  }
}

std::optional<Datagram> UdpSocket::receiveFrom(std::chrono::milliseconds timeout) {
  if (WaitFor(m_fd.get(), POLLIN, Clock::now() + timeout) != Wait::Ready)
    return std::nullopt;
  // Received into a buffer of the largest size, kept only as long as the datagram is: a
  // caller that queues datagrams must not hold 64 KiB for each byte a peer sent.
  char buffer[65535];
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  const ssize_t n = ::recvfrom(m_fd.get(), buffer, sizeof buffer, MSG_DONTWAIT,
                               reinterpret_cast<sockaddr*>(&sa), &len);
  // Only a negative count is a failure: 0 is a valid datagram without content and is passed on.
  if (n < 0)
    return std::nullopt;
  Datagram d;
  d.bytes.assign(buffer, static_cast<std::size_t>(n));
  d.address = AddressText(sa);
  d.port = ntohs(sa.sin_port);
  return d;
}

}  // namespace tarvix::netio
