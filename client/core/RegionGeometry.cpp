/*
 * Decides what a point hits on the marked regions, keeps rectangles within the preview, and breaks
 * a region's outline into pixel rectangles for inversion. Region corners are inclusive, while
 * PixelRect carries a width and height, so the drawing helpers convert between the two.
 * RegionOutline builds its figure from AddSegment and AddHandle, and both pass through AddClipped,
 * which drops what falls outside.
 */
#include "client/core/RegionGeometry.h"

#include <algorithm>

namespace tarvix::client {
namespace {

bool InRange(int value, int size) {
  return value >= 0 && value <= size - 1;
}

// A handle is 6 x 6 pixels; its hit zone the 5 x 5 strictly inside the region's corner.
constexpr int kHandleSize = 6;

HitCode HitTestRegion(const Region& r, int x, int y) {
  const int l = r.Left, t = r.Top, rt = r.Right, b = r.Bottom;
  // With Left 10 the left zone is x 11 to 15; with Right 30 the right zone is x 25 to 29.
  const bool nearLeft = l < x && x < l + kHandleSize;
  const bool nearRight = rt - kHandleSize < x && x < rt;
  const bool nearTop = t < y && y < t + kHandleSize;
  const bool nearBottom = b - kHandleSize < y && y < b;
  // In this order, a later test that holds replacing an earlier one.
  HitCode code = HitCode::HitNone;
  if (l < x && x < rt && t < y && y < b)
    code = HitCode::HitInside;
  if (nearLeft && nearTop)
    code = HitCode::HitTopLeft;
  if (nearRight && nearBottom)
    code = HitCode::HitBottomRight;
  // Across a side of 10 or less the zones overlap, and the order decides. With Left 0 and Right 8,
  // x = 4 is near both sides, so near the top this test replaces HitTopLeft.
  if (nearRight && nearTop)
    code = HitCode::HitTopRight;
  if (nearLeft && nearBottom)
    code = HitCode::HitBottomLeft;
  return code;
}

void AddClipped(std::vector<PixelRect>& out, PixelRect rect, ImageSize preview) {
  const int left = std::max(rect.x, 0);
  const int top = std::max(rect.y, 0);
  // Right and bottom are exclusive here, one past the last pixel, so the limit is the preview's
  // size and not its size less 1.
  const int right = std::min(rect.x + rect.width, preview.width);
  const int bottom = std::min(rect.y + rect.height, preview.height);
  if (left < right && top < bottom)
    out.push_back({left, top, right - left, bottom - top});
}

// The pixels of a line from a to b that leaves out b, as drawing a polyline does; a
// segment of length 0 has none. Only horizontal and vertical lines occur here.
void AddSegment(std::vector<PixelRect>& out, int ax, int ay, int bx, int by, ImageSize preview) {
  if (ax == bx && ay != by) {
    // Going down from 2 to 5 covers rows 2, 3 and 4. Going up from 5 to 2 must leave out row 2, so
    // it starts at 3 and covers 3, 4 and 5.
    const int top = ay < by ? ay : by + 1;
    AddClipped(out, {ax, top, 1, ay < by ? by - ay : ay - by}, preview);
  } else if (ay == by && ax != bx) {
    const int left = ax < bx ? ax : bx + 1;
    AddClipped(out, {left, ay, ax < bx ? bx - ax : ax - bx, 1}, preview);
  }
}

// The 1-pixel border of the handle whose top-left pixel is (x, y).
void AddHandle(std::vector<PixelRect>& out, int x, int y, ImageSize preview) {
  constexpr int s = kHandleSize;
  AddClipped(out, {x, y, s, 1}, preview);
  AddClipped(out, {x, y + s - 1, s, 1}, preview);
  // The side columns skip the first and last rows, which the two lines above already cover;
  // inverting the handle's corner pixels twice would make them vanish.
  AddClipped(out, {x, y + 1, 1, s - 2}, preview);
  AddClipped(out, {x + s - 1, y + 1, 1, s - 2}, preview);
}

}  // namespace

bool RegionInImage(int x1, int y1, int x2, int y2, ImageSize preview) {
  return InRange(x1, preview.width) && InRange(x2, preview.width) && InRange(y1, preview.height) &&
         InRange(y2, preview.height);
}

// The corners can come out unordered: at width 100, x1 = 120 and x2 = 130 become 120 and 99.
// RegionEditor therefore checks the order or the side lengths after calling this.
void ClipToImage(int& x1, int& y1, int& x2, int& y2, ImageSize preview) {
  x2 = std::min(x2, preview.width - 1);
  y2 = std::min(y2, preview.height - 1);
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
}

void ShiftRegionIntoImage(Region& r, ImageSize preview) {
  const auto shift = [&r](int dx, int dy) {
    r.Left += dx, r.Right += dx;
    r.Top += dy, r.Bottom += dy;
  };
  if (r.Left < 0)
    shift(-r.Left, 0);
  if (r.Top < 0)
    shift(0, -r.Top);
  // This reads the corners as already shifted above. At width 100, Left -5 and Right 120 first
  // become 0 and 125, then -26 and 99.
  if (r.Right > preview.width - 1)
    shift(preview.width - 1 - r.Right, 0);
  if (r.Bottom > preview.height - 1)
    shift(0, preview.height - 1 - r.Bottom);
}

RegionHit HitTestRegions(std::span<const Region> regions, int x, int y) {
  RegionHit hit;
  // The loop runs on after a hit so that a later region replaces an earlier one. Numbers start at
  // 1, and RegionEditor::grabbed() subtracts that 1 again.
  for (std::size_t i = 0; i < regions.size(); ++i) {
    const HitCode code = HitTestRegion(regions[i], x, y);
    if (code != HitCode::HitNone)
      hit = {code, static_cast<int>(i) + 1};
  }
  return hit;
}

std::vector<PixelRect> RegionOutline(int x1, int y1, int x2, int y2, ImageSize preview) {
  std::vector<PixelRect> figure;
  if (!RegionInImage(x1, y1, x2, y2, preview))
    return figure;
  // Each segment starts on the pixel the previous one left out, so when both sides have length
  // every corner is inverted exactly once.
  AddSegment(figure, x1, y1, x1, y2, preview);
  AddSegment(figure, x1, y2, x2, y2, preview);
  AddSegment(figure, x2, y2, x2, y1, preview);
  AddSegment(figure, x2, y1, x1, y1, preview);
  constexpr int s = kHandleSize;
  // The offsets keep the handles off the outline: with x1 = 10 and x2 = 30 they cover columns 11
  // to 16 and 24 to 29.
  AddHandle(figure, x1 + 1, y1 + 1, preview);
  AddHandle(figure, x1 + 1, y2 - s, preview);
  AddHandle(figure, x2 - s, y2 - s, preview);
  AddHandle(figure, x2 - s, y1 + 1, preview);
  return figure;
}

}  // namespace tarvix::client
