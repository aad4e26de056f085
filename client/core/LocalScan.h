#pragma once

// The client's local TWAIN source: finding the stored one, picking one, setting it up,
// and the start of every scan job. The main window passes its state and its seams.
// Main thread.

#include <optional>
#include <string>

#include "client/core/ClientSeams.h"
#include "client/core/ClientState.h"
#include "client/core/LanguageTable.h"
#include "common/ScanSetup.h"
#include "platform/twain/TwainManager.h"

namespace tarvix::client {

// Fits a page of width x height into maxWidth x maxHeight: maxWidth wide and
// maxWidth * height / width high, or, when that passes maxHeight, maxHeight high and
// maxHeight * width / height wide; rounded to nearest, ties to even. Pure.
BoxSize FitToBox(int maxWidth, int maxHeight, long double width, long double height);

// The preview frame's box.
inline constexpr int kPreviewMaxWidth = 300;
inline constexpr int kPreviewMaxHeight = 400;

// The index of the stored source: the last source in list order whose ProductName equals
// productName exactly (letter case counts); -1 when none does.
int FindStoredSource(twain::TTwainManager& manager, const std::string& productName);

// The ProductName of the source at index, "" for -1 or an index the list does not hold.
std::string SourceProductName(twain::TTwainManager& manager, int index);

// The scanner choice's local pick: loads the TWAIN library when it is not loaded, closes
// the source manager and opens it again so that the source list is read afresh, and
// shows the select-source dialog. nullopt when the library cannot be loaded; otherwise
// the dialog's answer, -1 when it was cancelled.
std::optional<int> PickLocalSource(twain::TTwainManager& manager);

// SetupLocalSource: page size, preview frame, resolution list, layout mode of the source
// at state.SourceIndex; nothing for -1. The source is left closed.
void SetupLocalSource(ClientState& state, twain::TTwainManager& manager, PreviewFrame& preview,
                      ResolutionBox& resolutions, char decimalSeparator);

// The STARTSCAN line: "STARTSCAN;" + resolution digits + ";" + area + ";" + mode.
std::string StartScanLine(long double resolution, const std::string& area, const std::string& mode);

// What a scan job reaches besides the TWAIN source.
struct ScanJobSeams {
  ServerCommands& commands;
  ProgressAnimation& progress;
  MessageBoxes& messages;
  const LanguageTable& language;
};

// StartScanJob: the remote branch sends STARTSCAN; the local branch runs the scan set-up
// and, when the source is not enabled, stops the animation and shows m021.
// Returns the set-up outcome (Enabled for the remote branch).
ScanSetupOutcome StartScanJob(const ClientState& state, twain::TTwainManager& manager,
                              const ScanJobSeams& seams, const std::string& area,
                              const std::string& mode, long double resolution,
                              char decimalSeparator);

}  // namespace tarvix::client
