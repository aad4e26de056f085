#include <benchmark/benchmark.h>

#ifdef TARVIX_BENCH_GUI
#include <QApplication>
#else
#include <QCoreApplication>
#endif

// Queued calls and timers need an application object on the benchmark's thread; windows
// need a QApplication, on the offscreen platform unless one is chosen.
int main(int argc, char** argv) {
#ifdef TARVIX_BENCH_GUI
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
#else
  QCoreApplication app(argc, argv);
#endif
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
