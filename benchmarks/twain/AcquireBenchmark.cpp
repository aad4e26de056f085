// One acquisition of an A4 page at 300 dpi in colour from a virtual source through the
// TWAIN layer (native and file transfer), against producing the same pixels alone.
// The counter "vs_render" is the acquisition's time over the rendering's.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <chrono>
#include <fstream>

#include "platform/twain/TwainManager.h"
#include "platform/twain/VirtualSource.h"

namespace {

using namespace tarvix::twain;
using Clock = std::chrono::steady_clock;

// Inches and dots per inch: the rendered page is about 2481 by 3507 pixels. The page_size written
// to the source's file in Acquire repeats these two sizes and must change with them, or the two
// timings cover different pages.
constexpr double kWidth = 8.27, kHeight = 11.69, kDpi = 300;

// Averages three renderings with the arguments of BM_RenderAlone, in seconds, as the divisor for
// vs_render.
double RenderSeconds() {
  const PageImage page{kWidth, kHeight, {}};
  const auto start = Clock::now();
  constexpr int kRuns = 3;
  for (int i = 0; i < kRuns; ++i)
    benchmark::DoNotOptimize(RenderPage(page, 0, 0, kWidth, kHeight, kDpi, kDpi, false));
  return std::chrono::duration<double>(Clock::now() - start).count() / kRuns;
}

void BM_RenderAlone(benchmark::State& state) {
  const PageImage page{kWidth, kHeight, {}};
  for (auto _ : state)
    benchmark::DoNotOptimize(RenderPage(page, 0, 0, kWidth, kHeight, kDpi, kDpi, false));
}
BENCHMARK(BM_RenderAlone)->Unit(benchmark::kMillisecond);

void Acquire(benchmark::State& state, std::uint16_t mechanism) {
  QTemporaryDir dir;
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the driver is given the folder.
  std::ofstream(dir.filePath("a4.tvs").toStdString())
      << "name = Bench A4\npage_size = 8.27 11.69\nresolution = range fix32 75 1200 1\n";
  TTwainManager manager(
      {std::make_shared<VirtualDriver>(std::vector<std::string>{dir.path().toStdString()})});
  manager.setSourceManagerLoaded(true);
  TTwainSource* source = manager.source(0);
  const std::string file = dir.filePath("page.bmp").toStdString();
  manager.OnSourceSetupFileXfer = [&](TTwainManager&, int) {
    source->setupFileTransfer(file, tfBMP);
  };
  // Both transfer handlers set this one flag, so the loop below serves either mechanism.
  bool done = false;
  manager.OnSourceFileTransfer = [&](TTwainManager&, int, const std::string&, TTwainFormat, bool&) {
    done = true;
  };
  manager.OnTwainAcquire = [&](TTwainManager&, int, const tarvix::image::Bitmap& bitmap, bool&) {
    benchmark::DoNotOptimize(bitmap.pixels.data());
    done = true;
  };
  // Measured before the loop, so that neither the iterations nor total include it.
  const double render = RenderSeconds();
  double total = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    source->open();
    source->setUInt16(ICAP_XFERMECH, mechanism);
    source->setUInt16(ICAP_PIXELTYPE, TWPT_RGB);
    source->setFix32(ICAP_XRESOLUTION, kDpi);
    source->setFix32(ICAP_YRESOLUTION, kDpi);
    source->setImageLayout(0, 0, kWidth, kHeight);
    // Cleared each time, so a page from the previous iteration cannot stand in for a missing one.
    done = false;
    if (!source->enable()) {
      state.SkipWithError("enable failed");
      break;
    }
    // The source is still busy when enable returns; events are run here until it is disabled, and
    // done then tells whether a page came.
    while (source->isEnabled())
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    if (!done)
      state.SkipWithError("no page");
    source->close();
    total += std::chrono::duration<double>(Clock::now() - start).count();
  }
  // Mean seconds per acquisition over seconds per rendering: 6 s in 20 iterations against 0.1 s
  // gives 3. The test avoids a division by zero.
  if (state.iterations() > 0)
    state.counters["vs_render"] = total / state.iterations() / render;
}

void BM_AcquireNative(benchmark::State& state) {
  Acquire(state, TWSX_NATIVE);
}
void BM_AcquireFile(benchmark::State& state) {
  Acquire(state, TWSX_FILE);
}
BENCHMARK(BM_AcquireNative)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AcquireFile)->Unit(benchmark::kMillisecond);

}  // namespace
