// What a log line costs the server's main thread: TForm1::AddLog on the shown window, in
// an empty log and in one at its 10,000-line cap, for a "Bad params" line as it is logged
// (the peer's text bounded to 200 bytes) and for one carrying a peer's whole 8 KiB query.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <memory>
#include <string>

#include "platform/ui/MessageBox.h"
#include "server/core/LogText.h"
#include "server/window/TForm1.h"

namespace {

using namespace tarvix;

std::unique_ptr<server::TForm1> ShownWindow(const QTemporaryDir& folder) {
  server::TForm1Options options;
  options.drivers = twain::TwainDriverList{};
  options.programPath = folder.filePath("TarvixServer").toStdString();
  options.programFolder = folder.path().toStdString();
  options.net.bindAddress = "127.0.0.1";
  options.net.commandPort = 0;
  options.net.discoveryPort = 0;
  options.net.discoveryReplyPort = 0;
  options.selectSourceDialog = false;
  auto form = std::make_unique<server::TForm1>(std::move(options));
  form->show();
  QApplication::processEvents();
  return form;
}

QString BadParamsLine(std::size_t queryBytes, bool bounded) {
  const std::string query(queryBytes, 'Q');
  return QString::fromStdString("Bad params: \"" + (bounded ? server::PeerText(query) : query) +
                                "\" from: 192.168.1.20");
}

// Arguments: lines already in the log, bytes of the peer's query, whether it is bounded,
// how many lines come between two returns to the event loop (where the pane is drawn):
// 1 for lines that trickle in, 100 for a burst that the hand-off runs in one go.
void BM_AddLog(benchmark::State& state) {
  QTemporaryDir folder;
  qputenv("XDG_CONFIG_HOME", folder.filePath("config").toLocal8Bit());  // settings of its own
  // A window without scanners says so in boxes; nobody is there to close them.
  const ui::RecordedMessageBoxes boxes;
  auto form = ShownWindow(folder);
  const QString filler = BadParamsLine(60, true);
  for (int i = 0; i < state.range(0); ++i)
    form->AddLog(filler);
  QApplication::processEvents();
  const QString line = BadParamsLine(static_cast<std::size_t>(state.range(1)), state.range(2) != 0);
  const auto burst = state.range(3);
  std::int64_t added = 0;
  for (auto _ : state) {
    form->AddLog(line);
    if (++added % burst == 0)
      QApplication::processEvents();
  }
  form->FormClose();
}
BENCHMARK(BM_AddLog)
    ->ArgNames({"filled", "query", "bounded", "burst"})
    ->ArgsProduct({{0, server::kMaxLogLines}, {8192}, {1, 0}, {1, 100}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
