#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "client/core/ClientState.h"
#include "client/core/RegionGeometry.h"

// The rules of a scan run: which jobs a command queues, at what resolution and in what
// mode each starts, and when a command may start at all. Pure; main thread like the run
// state it works on. Timers, the animation and the jobs themselves stay with the window.
namespace tarvix::client {

// The run under way: the jobs not yet started and what the command that filled the queue
// fixed for all of them.
struct ScanRun {
  // Jobs oldest first, each a ScanArea ("left|top|right|bottom" in inches) ended by ";".
  std::string ScanQueue;
  std::uint16_t ScanResolution = 0;
  bool PreviewMode = false;  // the one image is shown or printed, not saved
  bool PrintMode = false;    // with PreviewMode: the image is printed
};

// The three commands that start a run.
enum class RunKind {
  Scan,      // every region, or the whole page, saved; resolution from the box's text
  Preview,   // the whole page shown; resolution from the box's first item, always colour
  FullPage,  // the whole page printed; resolution from the box's text, always colour
};

// Whether a command may start: Scan refuses only in local mode without a source (a server
// that does not answer fails at the first job); Preview and FullPage need a local source,
// or in remote mode a server that answered.
bool ScannerReady(RunKind kind, const ClientState& scanner);

// The job resolution from a resolution text: what stands before its first ",", and of that
// before its first ".", read as a whole number ("300", "300,0" and "300.5" give 300); 100
// when that is empty or no whole number; its low 16 bits.
std::uint16_t JobResolution(std::string_view text);

// Sets ScanResolution from resolutionText and the flags of the kind; the queue is left
// as it is.
void SetRunKind(ScanRun& run, RunKind kind, std::string_view resolutionText);

// The one job of the whole page: "0|0|" + width + "|" + height + ";".
std::string WholePageJob(long double pageWidth, long double pageHeight, char decimalSeparator);

// The jobs of a Scan: one per region in order, its corners scaled from preview pixels to
// inches by page width / preview width and page height / preview height; the whole page
// when there is no region. Numbers in the wire's number form with the given separator.
std::string BuildScanQueue(std::span<const Region> regions, long double pageWidth,
                           long double pageHeight, ImageSize preview, char decimalSeparator);

// The mode of a job as it starts: grey ("ff") only when the Grey button is down and the
// run is no Preview or FullPage, else colour ("sz").
std::string JobMode(bool greyDown, const ScanRun& run);

struct ScanJob {
  std::string area;  // the ScanArea
  std::string mode;  // the ScanMode
  long double resolution = 0;
  bool operator==(const ScanJob&) const = default;
};

// Takes the oldest job off the queue with the mode it starts in; nothing when the queue is
// empty, which ends the run.
std::optional<ScanJob> TakeNextJob(ScanRun& run, bool greyDown);

// The progress bar of a run: it starts at 0, moves one step at once and then one a second,
// 1 to kProgressMaximum and round to 0 again.
inline constexpr int kProgressMaximum = 35;
inline constexpr int kProgressStepMilliseconds = 1000;
int NextProgressPosition(int position);

}  // namespace tarvix::client
