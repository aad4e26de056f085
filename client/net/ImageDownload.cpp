#include "client/net/ImageDownload.h"

#include <unistd.h>

#include <array>
#include <optional>

#include "platform/env/Environment.h"
#include "platform/files/FileWrite.h"
#include "platform/net/Socket.h"

namespace tarvix::client {
namespace {

using Clock = std::chrono::steady_clock;
using End = DownloadResult::End;

// What one read takes at most; the image goes to the file piece by piece.
constexpr std::size_t kPieceBytes = 64 * 1024;
// How often the thread looks whether it is asked to stop while no byte comes.
constexpr std::chrono::milliseconds kStopCheck{100};

}  // namespace

getimg::getimg(DownloadEndpoint endpoint, thread::MainThreadHandoff& handoff,
               Completion TransferDone)
    : m_endpoint(std::move(endpoint)),
      m_handoff(handoff),
      m_TransferDone(std::move(TransferDone)),
      m_thread([this] { Execute(); }) {}

getimg::~getimg() {
  m_stop = true;
  m_thread.join();
}

void getimg::Execute() {
  DownloadResult result;
  result.DownloadPath = env::TempFilePath(kDownloadFileName);
  try {
    files::FreshFile file(result.DownloadPath);
    receive(file, result);
    file.close();
  } catch (const files::FileError& e) {
    result.end = End::NoFile;
    result.error = e.what();
  }
  // A download that did not end whole is never shown: its part (which may have filled the
  // disk) does not stay behind.
  if (!result.complete())
    ::unlink(result.DownloadPath.c_str());
  // A closed hand-off (the window is going) drops the result: nobody is left to show it.
  m_handoff.call([&] { m_TransferDone(result); });
}

void getimg::receive(files::FreshFile& file, DownloadResult& result) {
  std::optional<netio::TcpConnection> connection;
  try {
    connection.emplace(
        netio::connectTcp(m_endpoint.host, m_endpoint.port, m_endpoint.connectTimeout));
  } catch (const netio::NetError& e) {
    result.end = End::NoConnection;
    result.error = e.what();
    return;
  }
  if (!connection->writeLine("STARTTRANS")) {
    result.end = End::Broken;
    result.error = "the connection broke while sending STARTTRANS";
    return;
  }
  std::array<std::uint8_t, kPieceBytes> piece{};
  Clock::time_point lastProgress = Clock::now();
  while (!m_stop) {
    const netio::ChunkRead read = connection->readChunk(piece, Clock::now() + kStopCheck);
    switch (read.status) {
      case netio::ChunkRead::Status::Data:
        file.write(piece.data(), read.size);
        result.bytes += read.size;
        lastProgress = Clock::now();
        break;
      case netio::ChunkRead::Status::Closed:
        result.end = End::Closed;
        return;
      case netio::ChunkRead::Status::TimedOut:
        if (Clock::now() - lastProgress >= m_endpoint.idleTimeout) {
          result.end = End::TimedOut;
          result.error = "no data within the download's time-out";
          return;
        }
        break;
      case netio::ChunkRead::Status::Failed:
        result.end = End::Broken;
        result.error = "the connection failed during the download";
        return;
    }
  }
  result.end = End::Broken;
  result.error = "the download was stopped";
}

}  // namespace tarvix::client
