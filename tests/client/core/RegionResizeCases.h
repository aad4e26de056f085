#pragma once

#include "client/core/RegionEditor.h"

// Resizes of one region by its handles on a 300 x 400 preview, each starting from where
// the one before left it: sides never below 15, corners dragged out clipped to the edges.
namespace tarvix::test {

struct ResizeCase {
  const char* name;
  client::RegionEditor::Point handle, to;  // pressed on a handle, moved there, released
  client::Region result;
};

inline constexpr client::Region kResizedRegion{100, 100, 160, 170};

inline constexpr ResizeCase kResizeCases[] = {
    {"bottom right up-left past the other corner", {158, 168}, {20, 20}, {100, 100, 115, 115}},
    {"bottom right out of the preview", {113, 113}, {500, 600}, {100, 100, 299, 399}},
    {"top left out of the preview", {102, 102}, {-40, -50}, {0, 0, 299, 399}},
    {"top right", {297, 2}, {200, 250}, {0, 250, 200, 399}},
    {"bottom left past the right side", {2, 397}, {260, 255}, {185, 250, 200, 265}},
};

}  // namespace tarvix::test
