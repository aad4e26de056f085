// A local final scan of an A4 page (8.27 x 11.69 inches) at 300 dpi in colour from a
// virtual source, through the client's main window: from Scan to the picture listed (the
// next-job timer, the scan set-up, the source's page on its worker, the transfer file, for
// a BMP file its conversion to JPEG, the move to the destination name and the new row).
// Against the layer's acquisition of the same page alone: the same set-up and the same
// transfer file, but nothing done with the file. The source writes a BMP file ("bmp") or
// its own JPEG file ("jfif"). The counter "vs_layer" is the window's time over the
// layer's, measured in turn within each benchmark.

#include <benchmark/benchmark.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "client/core/ClientSettings.h"
#include "client/core/LocalResults.h"
#include "client/window/DestinationList.h"
#include "client/window/TScanF.h"
#include "common/ScanSetup.h"
#include "platform/twain/TwainManager.h"
#include "platform/twain/VirtualSource.h"

namespace {

using namespace tarvix;
using Clock = std::chrono::steady_clock;

const char* const kFormats[] = {"bmp", "jfif"};

// Every change waited for comes with an event: the loop sleeps until the next one.
void RunUntil(const std::function<bool()>& done) {
  while (!done())
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// A private folder with the virtual A4 source of one format, settings that choose it, and
// the temporary folder; the main window started on it, its destination in the folder. The
// source scans a picture of the page (the test chart at 300 dpi), so that its own share is
// a copy of pixels, as the server's benchmark has it, and not the chart's drawing.
class LocalRoad {
 public:
  explicit LocalRoad(bool jfif) {
    const std::string folder = m_dir.path().toStdString();
    setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
    setenv("temp", folder.c_str(), 1);
    std::filesystem::create_directories(folder + "/sources");
    const twain::PageImage chart{8.27, 11.69, {}};
    image::SaveBmp(twain::RenderPage(chart, 0, 0, 8.27, 11.69, 300, 300, false),
                   folder + "/sources/page.bmp");
    std::ofstream(folder + "/sources/a4.tvs")
        << "name = Bench A4\npage_size = 8.27 11.69\nresolution = range fix32 75 1200 1\n"
        << "image = page.bmp\nmechanisms = file\njfif = " << (jfif ? "yes" : "no") << "\n";
    client::ClientSettings().write({{"Scanner", "local"}, {"Local", "Bench A4"}});

    client::TScanFOptions options;
    options.drivers = drivers();
    options.programFolder = folder;
    options.selectSourceDialog = false;
    options.hotkeys = false;
    m_form = std::make_unique<client::TScanF>(options);
    m_form->ComboBox2->setCurrentText("300");
    m_form->destinations().setCurrent(folder + "/page.jpg");
  }

  // Scan, until the picture is listed.
  void scan() {
    QTableWidget* list = m_form->NextGrid1;
    const int rows = list->rowCount();
    m_form->Button5Click();
    RunUntil([&] { return list->rowCount() > rows; });
  }
  // The run ends and the picture goes, so the next scan saves under the same name.
  void tidy() {
    const twain::TTwainSource* source = m_form->TwainManager1().source(0);
    RunUntil([&] { return !m_form->Timer3->isActive() && !source->isEnabled(); });
    std::filesystem::remove(m_form->destination());
    m_form->NextGrid1->setRowCount(0);
  }

  // The layer alone: the client's set-up of the same job on a manager of its own, the
  // transfer file set up as the window does, until the source has written it. Seconds.
  double layerAcquisition() {
    if (!m_layer) {
      m_layer = std::make_unique<twain::TTwainManager>(drivers());
      m_layer->setSourceManagerLoaded(true);
      m_layer->OnSourceSetupFileXfer = [this](twain::TTwainManager&, int) {
        client::SetupTransferFile(m_layer->source(0), '.');
      };
    }
    twain::TTwainSource* source = m_layer->source(0);
    const auto start = Clock::now();
    const ScanJob job{"0|0|8.27|11.69", "sz", 300};
    if (ApplyScanSetup(source, job, ScanSetupOptions{}) != ScanSetupOutcome::Enabled)
      return 0;
    RunUntil([&] { return !source->isEnabled(); });
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    source->close();
    return seconds;
  }

 private:
  twain::TwainDriverList drivers() const {
    return {std::make_shared<twain::VirtualDriver>(
        std::vector<std::string>{m_dir.path().toStdString() + "/sources"})};
  }

  QTemporaryDir m_dir;
  std::unique_ptr<client::TScanF> m_form;
  std::unique_ptr<twain::TTwainManager> m_layer;
};

void BM_LocalFinalScan(benchmark::State& state) {
  LocalRoad road(state.range(0) == 1);
  state.SetLabel(kFormats[state.range(0)]);
  double window = 0, layer = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    road.scan();
    window += std::chrono::duration<double>(Clock::now() - start).count();
    state.PauseTiming();
    road.tidy();
    layer += road.layerAcquisition();
    state.ResumeTiming();
  }
  if (layer > 0)
    state.counters["vs_layer"] = window / layer;
}
BENCHMARK(BM_LocalFinalScan)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LayerAcquisition(benchmark::State& state) {
  LocalRoad road(state.range(0) == 1);
  state.SetLabel(kFormats[state.range(0)]);
  for (auto _ : state)
    state.SetIterationTime(road.layerAcquisition());
}
BENCHMARK(BM_LayerAcquisition)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
