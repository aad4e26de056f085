#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/LineAssembler.h"

// A small RAII layer over blocking POSIX sockets, IPv4 only.
//
// Errors: setting a socket up (creating, binding, listening, connecting) throws NetError
// with the system's error text. Reading and writing on an established socket report
// through their results instead, since a peer that goes away is an ordinary event. No
// call raises SIGPIPE.
//
// Threads: each object is used by one thread at a time; TcpConnection::interrupt is the
// one call meant for another thread.
namespace tarvix::netio {

using SteadyClock = std::chrono::steady_clock;

class NetError : public std::runtime_error {
 public:
  // what() is "<action>: <strerror(error)>".
  NetError(const std::string& action, int error);
  int error() const { return m_error; }

 private:
  int m_error;
};

// Owns one file descriptor and closes it on destruction. Move-only.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : m_fd(fd) {}
  ~FileDescriptor() { reset(); }
  FileDescriptor(FileDescriptor&& other) noexcept : m_fd(other.release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return m_fd; }
  bool valid() const { return m_fd >= 0; }
  int release();
  void reset(int fd = -1);

 private:
  int m_fd = -1;
};

// Waits until one of the descriptors can be read (or has hung up), at most `timeout`.
// Returns one flag per descriptor; all false on time-out. A negative descriptor is
// skipped.
std::vector<bool> WaitReadable(std::span<const int> fds, std::chrono::milliseconds timeout);

enum class ReadStatus {
  Line,      // a line arrived
  TooLong,   // more than the limit before an LF
  Closed,    // the peer closed before an LF
  TimedOut,  // no whole line within the time
  Failed,    // a socket error
};

// What one chunked read got: some bytes, or why none came.
struct ChunkRead {
  enum class Status {
    Data,      // `size` bytes were read, at least one unless the buffer is empty
    Closed,    // the peer closed and every byte before that has been read
    TimedOut,  // nothing arrived within the time
    Failed,    // a socket error
  };
  Status status = Status::Failed;
  std::size_t size = 0;
};

struct LineRead {
  ReadStatus status = ReadStatus::Failed;
  std::string line;  // without LF and the CR directly before it
};

// One connected TCP socket.
class TcpConnection {
 public:
  explicit TcpConnection(FileDescriptor fd);

  // The peer's IPv4 address in dotted text ("" when unknown), and its port (0 when
  // unknown).
  std::string peerAddress() const;
  std::uint16_t peerPort() const;

  // Reads one line by the rules of LineAssembler: bytes up to the first LF, at most
  // maxBytes before it. `timeout` bounds the whole line, so a peer that trickles bytes
  // cannot hold the caller longer. Bytes that arrive after the LF are kept for the next
  // read.
  LineRead readLine(std::chrono::milliseconds timeout, std::size_t maxBytes);

  // Reads what has arrived, at most buffer.size() bytes, waiting until `deadline` for the
  // first; bytes a readLine() kept come first. Returns the count; 0 when the peer has
  // closed; -1 on a time-out or an error.
  std::ptrdiff_t readSome(std::span<char> buffer, SteadyClock::time_point deadline);
  // The same, telling a time-out from a failure: for a stream read piece by piece, which
  // waits on through a time-out but must not take a broken connection for its end.
  ChunkRead readChunk(std::span<std::uint8_t> buffer, SteadyClock::time_point deadline);

  // From now on a write or a file send fails once the peer has taken no data for `stall`;
  // a peer that keeps reading, however slowly, gets everything. Without it a send waits
  // as long as the peer does.
  void setSendStallTimeout(std::chrono::milliseconds stall);

  // Writes all bytes; false when the connection failed before they were all sent.
  bool writeAll(std::string_view bytes);
  enum class FileSend { Sent, CannotOpen, Failed };
  // Sends the whole file at path, from its first byte to its end, straight from the
  // system's file cache (sendfile). CannotOpen: nothing was sent. Failed: the file could
  // not be read or the connection failed, possibly after part of it was sent. Others may
  // read and write the file meanwhile.
  FileSend sendFile(const std::string& path);

  // Writes text followed by CR LF, in one piece.
  bool writeLine(std::string_view text);

  // Reads until the peer closes. Fails (nullopt) on a socket error or when no byte
  // arrives for `idle`.
  std::optional<std::string> readAll(std::chrono::milliseconds idle);

  // Ends the sending direction (the peer reads end of stream); reading goes on.
  void shutdownWrite();
  // Closes the socket now.
  void close();
  // Closes the socket so that the peer sees a reset rather than an end of stream: for a
  // stream cut short, whose end the peer would otherwise take for a complete one.
  void abort();
  bool isOpen() const { return m_fd.valid(); }
  int nativeHandle() const { return m_fd.get(); }

  // Cuts the connection of the socket `nativeHandle`: the peer sees a reset (never an end
  // of stream), and every thread blocked on the socket (read, write or wait) wakes and
  // fails, as does every later call. Safe from any thread while the owner keeps the
  // socket open.
  static void interrupt(int nativeHandle);

 private:
  // Whether a send that got no room in time may wait on: the peer took data lately.
  bool sendMayWait(SteadyClock::time_point& lastProgress, long& unsent) const;

  FileDescriptor m_fd;
  std::string m_pending;                     // bytes read past the last line
  std::chrono::milliseconds m_sendStall{0};  // 0: sends wait as long as the peer
};

// Connects to host (dotted IPv4 or a name) and port within `timeout`, the name's lookup
// included. Throws NetError.
TcpConnection connectTcp(const std::string& host, std::uint16_t port,
                         std::chrono::milliseconds timeout);

// A listening TCP socket with SO_REUSEADDR.
class TcpListener {
 public:
  // Binds address ("0.0.0.0" for every local address) and port (0: a free one) and
  // listens. Throws NetError.
  TcpListener(const std::string& address, std::uint16_t port);

  std::uint16_t port() const { return m_port; }  // the bound port
  int nativeHandle() const { return m_fd.get(); }

  // The next connection, or nothing when none arrives within `timeout` (0: do not
  // wait) or when the system has no descriptor (or memory) for it: then *shortage, when
  // given, is set to the error, and the connection stays queued, so the listener stays
  // readable; ask again later, not at once. Throws NetError on a listener failure.
  std::optional<TcpConnection> accept(std::chrono::milliseconds timeout, int* shortage = nullptr);

 private:
  FileDescriptor m_fd;
  std::uint16_t m_port = 0;
};

struct Datagram {
  std::string bytes;
  std::string address;  // the sender's IPv4 address, dotted
  std::uint16_t port = 0;
};

// A UDP socket with broadcasting allowed.
class UdpSocket {
 public:
  // An unbound socket for sending (the system picks its port on the first send).
  // Throws NetError.
  UdpSocket();
  // A socket bound to address and port (0: a free one). Throws NetError.
  UdpSocket(const std::string& address, std::uint16_t port);

  std::uint16_t port() const;  // the bound port, 0 when unbound
  int nativeHandle() const { return m_fd.get(); }

  // Sends one datagram; false when the system refused it.
  bool sendTo(std::string_view bytes, const std::string& address, std::uint16_t port);
  // The same send, saying why it failed: nothing when the datagram went out whole, else
  // the error ("send to <address>:<port>: <the system's text>").
  std::optional<NetError> trySendTo(std::string_view bytes, const std::string& address,
                                    std::uint16_t port);
  // The next datagram (up to 65535 bytes), or nothing when none arrives within
  // `timeout` (0: do not wait) or on an error.
  std::optional<Datagram> receiveFrom(std::chrono::milliseconds timeout);

 private:
  FileDescriptor m_fd;
};

}  // namespace tarvix::netio
