#include <benchmark/benchmark.h>

#include <cstdlib>

// Queued calls and timers need an application object on the benchmark's thread; widgets
// need a QApplication, on the offscreen platform unless another one is asked for.
#ifdef TARVIX_BENCH_WIDGETS
#include <QApplication>
using Application = QApplication;
#else
#include <QCoreApplication>
using Application = QCoreApplication;
#endif

int main(int argc, char** argv) {
#ifdef TARVIX_BENCH_WIDGETS
  if (std::getenv("QT_QPA_PLATFORM") == nullptr)
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
#endif
  Application app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
