#pragma once

#include <span>
#include <vector>

// Geometry of the regions marked on the preview, in preview coordinates: pixels of the
// preview control, (0, 0) at its top-left, x up to width - 1, y up to height - 1.
// Pure; safe on any thread.
namespace tarvix::client {

struct ImageSize {
  int width = 0;
  int height = 0;
  bool operator==(const ImageSize&) const = default;
};

// A region; Right and Bottom are inclusive (the outline runs through them). Also used for
// the two corners of a rubber band, which need not be ordered.
struct Region {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
  bool operator==(const Region&) const = default;
};

// Whether all four corners lie within the preview (the order of the corners plays no part).
bool RegionInImage(int x1, int y1, int x2, int y2, ImageSize preview);
inline bool RegionInImage(const Region& r, ImageSize preview) {
  return RegionInImage(r.Left, r.Top, r.Right, r.Bottom, preview);
}

// x2, y2 limited to the last column and row, x1, y1 to 0; nothing else changes.
void ClipToImage(int& x1, int& y1, int& x2, int& y2, ImageSize preview);

// Moves an ordered rectangle back into the preview keeping its size: first off the left and
// top edges, then off the right and bottom ones, so a rectangle larger than the preview
// ends on its right or bottom edge.
void ShiftRegionIntoImage(Region& r, ImageSize preview);

// What a point hits, with the hit test's own code numbers.
enum class HitCode {
  HitInside = 0,  // a drag moves the region
  HitTopLeft = 1,
  HitTopRight = 2,
  HitBottomRight = 3,
  HitBottomLeft = 4,
  HitNone = 5,  // a drag draws a new region
};

struct RegionHit {
  HitCode code = HitCode::HitNone;
  int region = 0;  // the number (from 1) of the region hit; 0 with HitNone
  bool operator==(const RegionHit&) const = default;
};

// Hit test of the point over regions numbered from 1. Comparisons are strict, so the
// outline itself hits nothing; a handle's zone is the 5 x 5 pixels just inside its corner;
// where regions overlap the highest-numbered one hit wins.
RegionHit HitTestRegions(std::span<const Region> regions, int x, int y);

// A rectangle of pixels: x, y its top-left pixel.
struct PixelRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const PixelRect&) const = default;
};

// The pixels that drawing the outline of corners (x1, y1), (x2, y2) inverts, as rectangles
// to invert one after another: a pixel covered by two of them is inverted twice, and so
// keeps its colour, exactly as drawing the figure by inversion does. The figure is the
// closed polyline through (x1, y1), (x1, y2), (x2, y2), (x2, y1) (each segment without its
// end pixel) and the 1-pixel borders of four 6 x 6 handles just inside the corners. Nothing
// unless RegionInImage holds; pixels outside the preview are left out, and no rectangle is
// empty. Inverting the same figure twice restores every pixel.
std::vector<PixelRect> RegionOutline(int x1, int y1, int x2, int y2, ImageSize preview);
inline std::vector<PixelRect> RegionOutline(const Region& r, ImageSize preview) {
  return RegionOutline(r.Left, r.Top, r.Right, r.Bottom, preview);
}

}  // namespace tarvix::client
