// From an accepted scan to the stored JPEG file, for an A4 page at 300 dpi in colour from
// a virtual source by BMP file and by native transfer, against what the same pixels cost
// to encode with libjpeg alone at quality 90 and what the virtual source takes to render
// them. The 1 s scan trigger is set to 0 ms here.

#include <benchmark/benchmark.h>
#include <jpeglib.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "common/ScanId.h"
#include "platform/twain/VirtualSource.h"
#include "server/core/ScanSteps.h"
#include "server/scan/ServerScanning.h"

namespace {

namespace fs = std::filesystem;
using namespace tarvix;

constexpr double kWidth = 8.27;
constexpr double kHeight = 11.69;
constexpr int kDpi = 300;

// The picture the virtual sources scan from: the test chart at 100 dpi, so that sampling
// it (the scanner's share) stays small beside the server's work.
const twain::PageImage& PagePicture() {
  static const twain::PageImage page = [] {
    twain::PageImage p;
    p.widthInches = kWidth;
    p.heightInches = kHeight;
    p.picture = twain::RenderPage(p, 0, 0, kWidth, kHeight, 100, 100, false);
    return p;
  }();
  return page;
}

image::Bitmap A4Page() {
  return twain::RenderPage(PagePicture(), 0, 0, kWidth, kHeight, kDpi, kDpi, false);
}

std::size_t EncodeWithLibjpeg(const image::Bitmap& bitmap) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr jerr{};
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = static_cast<JDIMENSION>(bitmap.width);
  cinfo.image_height = static_cast<JDIMENSION>(bitmap.height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 90, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(bitmap.row(static_cast<int>(cinfo.next_scanline)));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::free(out);
  return size;
}

void BM_LibjpegEncodeA4(benchmark::State& state) {
  const image::Bitmap page = A4Page();
  for (auto _ : state)
    benchmark::DoNotOptimize(EncodeWithLibjpeg(page));
}
BENCHMARK(BM_LibjpegEncodeA4)->Unit(benchmark::kMillisecond)->MinTime(2);

// The scanner's own share: the virtual source sampling the page.
void BM_VirtualSourceRenderA4(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(A4Page());
}
BENCHMARK(BM_VirtualSourceRenderA4)->Unit(benchmark::kMillisecond)->MinTime(2);

class Server {
 public:
  Server() : m_oldCwd(fs::current_path()) {
    fs::current_path(m_dir.path().toStdString());
    fs::create_directories("sources");
    image::SaveBmp(PagePicture().picture, "sources/page.bmp");
    const std::string common =
        "family = Bench\npage_size = 8.27 11.69\n"
        "resolution = range fix32 75 1200 1\nimage = page.bmp\n";
    std::ofstream("sources/a.tvs") << "name = A4 File\njfif = no\nmechanisms = file native\n"
                                   << common;
    std::ofstream("sources/b.tvs") << "name = A4 Native\nmechanisms = native\n" << common;
    m_twain = std::make_unique<twain::TTwainManager>(twain::TwainDriverList{
        std::make_shared<twain::VirtualDriver>(std::vector<std::string>{"sources"})});
    m_scanning = std::make_unique<server::ServerScanning>(*m_twain, m_state,
                                                          server::ServerScanningHooks{}, '.');
    m_scanning->Timer1()->setInterval(0);
  }
  ~Server() {
    m_scanning.reset();
    m_twain.reset();
    fs::current_path(m_oldCwd);
  }

  void choose(int index) {
    m_twain->setSelectSourceHook([index](const auto&) { return index; });
    m_scanning->ToolButton1Click();
  }

  // STARTSCAN to the stored image; false when the scan failed.
  bool scan() {
    m_state.locked([](server::ScanState& s) { s.scanBusy = false; });
    server::AcceptScan(m_state, {"300", "0|0|8.27|11.69", "SZ"}, NowAsDays(), '.');
    m_scanning->startScanTrigger();
    for (;;) {
      const server::ScanState s = m_state.snapshot();
      if (s.imageReady || s.scanError)
        return s.imageReady;
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
  }

  void removeImages() {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(server::kImageFolder))
      fs::remove(entry.path(), ec);
  }

 private:
  fs::path m_oldCwd;
  QTemporaryDir m_dir;
  server::GuardedScanState m_state;
  std::unique_ptr<twain::TTwainManager> m_twain;
  std::unique_ptr<server::ServerScanning> m_scanning;
};

void ServerScan(benchmark::State& state, int source) {
  Server server;
  server.choose(source);
  for (auto _ : state) {
    if (!server.scan()) {
      state.SkipWithError("the scan failed");
      break;
    }
    state.PauseTiming();
    server.removeImages();
    state.ResumeTiming();
  }
}

void BM_ServerScanA4ByBmpFile(benchmark::State& state) {
  ServerScan(state, 0);
}
BENCHMARK(BM_ServerScanA4ByBmpFile)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();

void BM_ServerScanA4Native(benchmark::State& state) {
  ServerScan(state, 1);
}
BENCHMARK(BM_ServerScanA4Native)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();

}  // namespace
