#include <benchmark/benchmark.h>

#include <cstdlib>

#ifdef TARVIX_BENCH_GUI
#include <QApplication>
using BenchApplication = QApplication;
#else
#include <QCoreApplication>
using BenchApplication = QCoreApplication;
#endif

// Queued calls and timers need an application object on the benchmark's thread; windows
// need a QApplication, here on the offscreen platform unless another is asked for.
int main(int argc, char** argv) {
#ifdef TARVIX_BENCH_GUI
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
#endif
  BenchApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
