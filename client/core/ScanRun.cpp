/*
 * Turns a start command and the marked regions into a text queue of jobs, then hands the jobs out
 * one at a time. SetRunKind stores the resolution and flags in the ScanRun, while WholePageJob and
 * BuildScanQueue only return queue text for the caller to put there. TakeNextJob shortens that
 * queue by one job per call. The resolution is fixed for the run, but the grey state is passed in
 * with each job and may differ between them.
 */
#include "client/core/ScanRun.h"

#include "common/GetField.h"
#include "common/NumberForm.h"

namespace tarvix::client {
namespace {

constexpr std::uint16_t kDefaultResolution = 100;

std::string Number(long double value, char decimalSeparator) {
  return FormatNumber(static_cast<double>(value), decimalSeparator);
}

}  // namespace

bool ScannerReady(RunKind kind, const ClientState& scanner) {
  if (kind == RunKind::Scan)
    return !(scanner.LocalMode && scanner.SourceIndex == -1);
  return scanner.LocalMode ? scanner.SourceIndex >= 0 : scanner.RemoteConnected;
}

std::uint16_t JobResolution(std::string_view text) {
  const std::string whole = GetField(GetField(text, ',', 1), '.', 1);
  const std::optional<int> value = ParseWholeNumber(whole);
  // The cast wraps instead of limiting: a parsed 65836 becomes 300.
  return value ? static_cast<std::uint16_t>(*value) : kDefaultResolution;
}

void SetRunKind(ScanRun& run, RunKind kind, std::string_view resolutionText) {
  run.ScanResolution = JobResolution(resolutionText);
  // FullPage sets both flags, so PrintMode is never set here without PreviewMode, and JobMode
  // needs to test only PreviewMode to keep both kinds in colour.
  run.PreviewMode = kind != RunKind::Scan;
  run.PrintMode = kind == RunKind::FullPage;
}

std::string WholePageJob(long double pageWidth, long double pageHeight, char decimalSeparator) {
  return "0|0|" + Number(pageWidth, decimalSeparator) + "|" + Number(pageHeight, decimalSeparator) +
         ";";
}

std::string BuildScanQueue(std::span<const Region> regions, long double pageWidth,
                           long double pageHeight, ImageSize preview, char decimalSeparator) {
  // Beyond this point the preview's width and height are divisors and must not be 0; with no
  // regions they are not used.
  if (regions.empty())
    return WholePageJob(pageWidth, pageHeight, decimalSeparator);
  // Separate factors follow the stretched preview, whatever its proportions.
  const long double fx = pageWidth / preview.width;
  const long double fy = pageHeight / preview.height;
  std::string queue;
  // On a page 8.5 inches wide shown 425 pixels wide, fx is 0.02, so Left 50 becomes 1 inch and
  // Right 100 becomes 2.
  for (const Region& r : regions) {
    queue.append(Number(r.Left * fx, decimalSeparator)).append("|");
    queue.append(Number(r.Top * fy, decimalSeparator)).append("|");
    queue.append(Number(r.Right * fx, decimalSeparator)).append("|");
    queue.append(Number(r.Bottom * fy, decimalSeparator)).append(";");
  }
  return queue;
}

std::string JobMode(bool greyDown, const ScanRun& run) {
  return greyDown && !run.PreviewMode ? "ff" : "sz";
}

std::optional<ScanJob> TakeNextJob(ScanRun& run, bool greyDown) {
  if (run.ScanQueue.empty())
    return std::nullopt;
  // Every job ends in ";"; a queue without one is taken whole, so a run always ends.
  const std::size_t end = run.ScanQueue.find(';');
  ScanJob job{run.ScanQueue.substr(0, end), JobMode(greyDown, run),
              static_cast<long double>(run.ScanResolution)};
  // The ";" goes too, or the next call would find it at the front and return an empty area. "a;b;"
  // gives "a" and leaves "b;".
  run.ScanQueue.erase(0, end == std::string::npos ? std::string::npos : end + 1);
  return job;
}

int NextProgressPosition(int position) {
  const int next = position + 1;
  // The maximum itself is shown before the wrap: 34 gives 35, and 35 gives 0.
  return next > kProgressMaximum ? 0 : next;
}

}  // namespace tarvix::client
