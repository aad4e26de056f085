// The client's share of a remote final scan of an A4 page, over loopback with the server
// in the same process: from STARTTRANS to the picture listed (the download thread writing
// "tempc.jpg" as the bytes come, the hand-off to the main thread, the move to the
// destination name and the new row), against a plain socket read of the same bytes into a
// file. And the client's peak memory during a download, which must not grow with the
// picture: A4 at 300 and at 600 dpi.
//
// The server's state is set up as after a scan: the image file ready, so STARTTRANS sends
// it at once.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTableWidget>
#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "client/window/DestinationList.h"
#include "client/window/TScanF.h"
#include "platform/jpeg/JpegImage.h"
#include "platform/net/Socket.h"
#include "platform/twain/VirtualSource.h"
#include "server/core/MainThreadHandoff.h"
#include "server/core/ScanState.h"
#include "server/net/NetThread.h"

namespace {

using namespace tarvix;
using namespace std::chrono_literals;

// Kilobytes of a line of /proc/self/status ("VmRSS:", "VmHWM:").
long StatusKiB(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0)
      return std::stol(line.substr(field.size()));
  return -1;
}

// Sets the peak resident size back to the resident size now.
void ResetPeak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

class NoWindow : public server::MainThreadWork {
  void addLog(const std::string&) override {}
  void startScanTrigger() override {}
  void stopImageDrop() override {}
};

// A server whose last scan is ready, and the client's main window pointed at it.
class Road {
 public:
  Road() : m_handoff(&m_context, m_work) {
    const std::string folder = m_dir.path().toStdString();
    setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
    setenv("temp", folder.c_str(), 1);
    server::NetConfig config;
    config.bindAddress = "127.0.0.1";
    config.commandPort = 0;
    config.discoveryPort = 0;
    m_state.locked([](server::ScanState& s) { s.serverRunning = true; });
    m_net = std::make_unique<server::net>(config, m_state, m_handoff);
    while (m_net->tcpPort() == 0)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

    client::TScanFOptions options;
    options.drivers = twain::TwainDriverList{};
    options.programFolder = folder;
    options.commandPort = m_net->tcpPort();
    options.selectSourceDialog = false;
    options.hotkeys = false;
    m_form = std::make_unique<client::TScanF>(options);
    m_form->IdTCPClient1.host = "127.0.0.1";
    m_form->destinations().setCurrent(folder + "/page.jpg");
  }

  // The image of an A4 page at dpi, as the server stored it.
  const std::string& imageFor(int dpi) {
    std::string& path = m_images[dpi];
    if (path.empty()) {
      path = m_dir.path().toStdString() + "/scan" + std::to_string(dpi) + ".jpg";
      twain::PageImage page;
      page.widthInches = 8.27;
      page.heightInches = 11.69;
      image::Bitmap pixels = twain::RenderPage(page, 0, 0, 8.27, 11.69, dpi, dpi, false);
      // Some grain, as a real page has: the chart alone compresses unusually well.
      std::uint32_t noise = 12345;
      for (std::uint8_t& p : pixels.pixels) {
        noise = noise * 1103515245u + 12345u;
        p = static_cast<std::uint8_t>(std::min(255u, p + (noise >> 27)));
      }
      jpeg::JpegImage encoded;
      encoded.assign(pixels);
      encoded.saveToFile(path);
    }
    return path;
  }
  void serve(const std::string& image) {
    m_state.locked([&](server::ScanState& s) { s.imagePath = image; });
  }

  // One download through the client, until its picture is listed; the picture is removed
  // again afterwards, so each run saves under the same name.
  void clientDownload() {
    QTableWidget* list = m_form->NextGrid1;
    const int rows = list->rowCount();
    m_form->startDownload();
    while (list->rowCount() == rows)
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  void tidy() {
    std::filesystem::remove(m_form->destination());
    m_form->NextGrid1->setRowCount(0);
  }

  // The same bytes by a plain socket read into a new file, removed again afterwards.
  std::string plainFile() const { return m_dir.path().toStdString() + "/plain.jpg"; }
  std::size_t plainDownload() {
    netio::TcpConnection connection = netio::connectTcp("127.0.0.1", m_net->tcpPort(), 5s);
    connection.writeLine("STARTTRANS");
    const int fd = ::open(plainFile().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::array<std::uint8_t, 64 * 1024> piece{};
    std::size_t total = 0;
    for (;;) {
      const netio::ChunkRead read = connection.readChunk(piece, netio::SteadyClock::now() + 30s);
      if (read.status != netio::ChunkRead::Status::Data)
        break;
      total += static_cast<std::size_t>(::write(fd, piece.data(), read.size));
    }
    ::close(fd);
    return total;
  }

 private:
  QTemporaryDir m_dir;
  QObject m_context;
  NoWindow m_work;
  server::MainThreadHandoff m_handoff;
  server::GuardedScanState m_state;
  std::unique_ptr<server::net> m_net;
  std::unique_ptr<client::TScanF> m_form;
  std::map<int, std::string> m_images;
};

// Made at the first use, gone with the application object (its windows need it).
std::unique_ptr<Road> g_road;

Road& TheRoad() {
  if (!g_road) {
    g_road = std::make_unique<Road>();
    qAddPostRoutine([] { g_road.reset(); });
  }
  return *g_road;
}

void BM_ClientDownload(benchmark::State& state) {
  Road& road = TheRoad();
  const std::string& image = road.imageFor(static_cast<int>(state.range(0)));
  road.serve(image);
  for (auto _ : state) {
    road.clientDownload();
    state.PauseTiming();
    road.tidy();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(std::filesystem::file_size(image)));
}
BENCHMARK(BM_ClientDownload)->Arg(300)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainSocketRead(benchmark::State& state) {
  Road& road = TheRoad();
  const std::string& image = road.imageFor(static_cast<int>(state.range(0)));
  road.serve(image);
  std::size_t bytes = 0;
  for (auto _ : state) {
    bytes += road.plainDownload();
    state.PauseTiming();
    std::filesystem::remove(road.plainFile());
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_PlainSocketRead)->Arg(300)->Unit(benchmark::kMillisecond)->UseRealTime();

// How far the process's resident size rises above where it stood during one download
// through the client: the image is written on as it comes, so this stays the same for a
// picture four times the size.
void BM_ClientDownloadPeakMemory(benchmark::State& state) {
  Road& road = TheRoad();
  const std::string& image = road.imageFor(static_cast<int>(state.range(0)));
  road.serve(image);
  road.clientDownload();  // warm: the first run's allocations are not the download's
  road.tidy();
  long growth = 0;
  for (auto _ : state) {
    const long before = StatusKiB("VmRSS:");
    ResetPeak();
    road.clientDownload();
    growth = std::max(growth, StatusKiB("VmHWM:") - before);
    state.PauseTiming();
    road.tidy();
    state.ResumeTiming();
  }
  state.counters["image_KiB"] = static_cast<double>(std::filesystem::file_size(image)) / 1024;
  state.counters["peak_growth_KiB"] = static_cast<double>(growth);
}
BENCHMARK(BM_ClientDownloadPeakMemory)
    ->Arg(300)
    ->Arg(600)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
