/*
 * Finds, picks and sets up the local TWAIN source and starts scan jobs, local or remote. The
 * set-up opens the source, copies its page size, resolutions and layout mode into the client's
 * state and controls, and closes it again. A later local job is built from those stored values, so
 * they must belong to the source that SourceIndex names at that time. A remote job uses none of
 * them and is sent to the server as one line of text.
 */
#include "client/core/LocalScan.h"

#include <cmath>

namespace tarvix::client {

using namespace twain;

// For the 300 x 400 box, a page of 8.5 x 11 gives 300 * 11 / 8.5 = 388.2, so 300 x 388. A page of
// 8.5 x 14 would be 494 high, so the height becomes 400 and the width 400 * 8.5 / 14 = 242.9,
// rounded to 243. The negated comparisons also turn away a NaN, which would pass a plain "<= 0"
// test.
BoxSize FitToBox(int maxWidth, int maxHeight, long double width, long double height) {
  if (!(width > 0) || !(height > 0))
    return {};
  // nearbyint rounds to nearest with ties to even in the default rounding mode.
  const long double fittedHeight = maxWidth * height / width;
  if (fittedHeight <= maxHeight)
    return {maxWidth, static_cast<int>(std::nearbyint(fittedHeight))};
  return {static_cast<int>(std::nearbyint(maxHeight * width / height)), maxHeight};
}

int FindStoredSource(TTwainManager& manager, const std::string& productName) {
  int found = -1;
  // There is no early exit: with the same name at 0 and 2 the answer is 2.
  for (int i = 0; i < manager.SourceCount(); ++i)
    if (manager.source(i)->ProductName() == productName)
      found = i;
  return found;
}

std::string SourceProductName(TTwainManager& manager, int index) {
  const TTwainSource* source = index < 0 ? nullptr : manager.source(index);
  return source == nullptr ? std::string() : source->ProductName();
}

std::optional<int> PickLocalSource(TTwainManager& manager) {
  // The library comes first because the source manager is opened through it.
  if (!manager.loadLibrary())
    return std::nullopt;
  manager.setSourceManagerLoaded(false);
  manager.setSourceManagerLoaded(true);
  return manager.selectSource();
}

void SetupLocalSource(ClientState& state, TTwainManager& manager, PreviewFrame& preview,
                      ResolutionBox& resolutions, char decimalSeparator) {
  if (state.SourceIndex < 0)
    return;
  TTwainSource* source = manager.source(state.SourceIndex);
  if (source == nullptr)
    return;        // the list changed under the stored index
  source->open();  // an open source stays open, untouched

  // Read before the units are set: a fresh source reports in inches.
  source->getFix32OneValue(ICAP_PHYSICALHEIGHT, state.PageHeight);
  source->getFix32OneValue(ICAP_PHYSICALWIDTH, state.PageWidth);
  if (state.PageWidth != 0 && state.PageHeight != 0) {
    const BoxSize fitted =
        FitToBox(kPreviewMaxWidth, kPreviewMaxHeight, state.PageWidth, state.PageHeight);
    // A very flat or narrow page can round to nothing: 1000 x 1 gives a height of 0.3, which
    // becomes 0. The frame then keeps its old size.
    if (fitted.width > 0 && fitted.height > 0)
      preview.setBevelSize(fitted);
  }
  // Outside the test above, so the image fills the frame even when the source reported no usable
  // page size.
  preview.setImageSize(preview.bevelSize());

  resolutions.setResolutionItems({});
  // The units are set before the resolutions are listed, so that the list is in dots per inch.
  source->setUInt16(ICAP_UNITS, TWUN_INCHES);
  std::vector<std::string> items;
  FillResolutionList(*source, ICAP_XRESOLUTION, items, ResolutionListForm::Client,
                     decimalSeparator);
  resolutions.setResolutionItems(items);
  state.LayoutMode = DetectLayoutMode(source->ProductFamily(), source->ProductName());
  resolutions.selectResolution(items.empty() ? -1 : 0);
  source->close();
}

std::string StartScanLine(long double resolution, const std::string& area,
                          const std::string& mode) {
  // Job resolutions are whole numbers of dots per inch: digits only.
  return "STARTSCAN;" + std::to_string(std::llround(resolution)) + ";" + area + ";" + mode;
}

ScanSetupOutcome StartScanJob(const ClientState& state, TTwainManager& manager,
                              const ScanJobSeams& seams, const std::string& area,
                              const std::string& mode, long double resolution,
                              char decimalSeparator) {
  // The animation starts before the branch. A remote job returns with it still running; here only
  // a failed local set-up stops it.
  seams.progress.startProgress();
  if (!state.LocalMode) {
    seams.commands.sendCommand(StartScanLine(resolution, area, mode));
    return ScanSetupOutcome::Enabled;
  }
  tarvix::ScanJob job;  // the set-up rule's job, not the run's queue entry
  job.area = area;
  job.mode = mode;
  job.resolution = resolution;
  job.layoutMode = state.LayoutMode;
  job.pageWidth = state.PageWidth;
  job.pageHeight = state.PageHeight;
  ScanSetupOptions options;
  options.decimalSeparator = decimalSeparator;
  // A missing source is not singled out here: null goes into the set-up, and its outcome decides
  // like any other.
  const ScanSetupOutcome outcome = ApplyScanSetup(
      state.SourceIndex < 0 ? nullptr : manager.source(state.SourceIndex), job, options);
  if (outcome != ScanSetupOutcome::Enabled) {
    seams.progress.stopProgress();
    seams.messages.showMessage(seams.language.text("m021"));
  }
  return outcome;
}

}  // namespace tarvix::client
