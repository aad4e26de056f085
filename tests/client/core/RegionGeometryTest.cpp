#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "client/core/RegionGeometry.h"
#include "tests/client/core/CorePrinters.h"

namespace tarvix::client {
namespace {

constexpr ImageSize kPreview{300, 400};

TEST(RegionInImage, AllFourCornersWithinTheLastColumnAndRow) {
  struct Case {
    Region r;
    bool in;
  };
  const Case cases[] = {
      {{0, 0, 299, 399}, true},  {{299, 399, 0, 0}, true},  // corner order plays no part
      {{0, 0, 300, 399}, false}, {{0, 0, 299, 400}, false}, {{-1, 0, 10, 10}, false},
      {{0, -1, 10, 10}, false},  {{5, 5, 5, 5}, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RegionInImage(c.r, kPreview), c.in)
        << c.r.Left << "," << c.r.Top << "," << c.r.Right << "," << c.r.Bottom;
}

TEST(ClipToImage, LimitsOnlyItsOwnSides) {
  struct Case {
    Region in, out;
  };
  const Case cases[] = {
      {{-5, -6, 400, 500}, {0, 0, 299, 399}},
      {{10, 20, 30, 40}, {10, 20, 30, 40}},
      // x1, y1 are only raised to 0 and x2, y2 only lowered to the edge.
      {{350, 450, -3, -4}, {350, 450, -3, -4}},
  };
  for (const Case& c : cases) {
    Region r = c.in;
    ClipToImage(r.Left, r.Top, r.Right, r.Bottom, kPreview);
    EXPECT_EQ(r, c.out) << c.in.Left << "," << c.in.Top;
  }
}

TEST(ShiftRegionIntoImage, KeepsTheSize) {
  struct Case {
    Region in, out;
  };
  const Case cases[] = {
      {{-10, 5, 40, 55}, {0, 5, 50, 55}},
      {{5, -20, 55, 30}, {5, 0, 55, 50}},
      {{280, 100, 330, 150}, {249, 100, 299, 150}},
      {{100, 390, 150, 440}, {100, 349, 150, 399}},
      {{-10, -10, 20, 20}, {0, 0, 30, 30}},
      // Larger than the preview: the right and bottom edges win.
      {{-50, -50, 350, 450}, {-101, -101, 299, 399}},
  };
  for (const Case& c : cases) {
    Region r = c.in;
    ShiftRegionIntoImage(r, kPreview);
    EXPECT_EQ(r, c.out) << c.in.Left << "," << c.in.Top;
  }
}

TEST(HitTestRegions, StrictZonesAndTheHighestNumberWins) {
  const std::vector<Region> regions{{10, 10, 60, 60}, {40, 40, 100, 100}};
  struct Case {
    int x, y;
    RegionHit hit;
  };
  const Case cases[] = {
      {30, 30, {HitCode::HitInside, 1}},
      {10, 30, {HitCode::HitNone, 0}},  // on the outline
      {30, 60, {HitCode::HitNone, 0}},
      {11, 11, {HitCode::HitTopLeft, 1}},
      {15, 15, {HitCode::HitTopLeft, 1}},  // the zone is 5 x 5
      {16, 15, {HitCode::HitInside, 1}},
      {55, 11, {HitCode::HitTopRight, 1}},  // the zone is 55 to 59
      {54, 11, {HitCode::HitInside, 1}},
      {11, 59, {HitCode::HitBottomLeft, 1}},
      {99, 99, {HitCode::HitBottomRight, 2}},
      {41, 41, {HitCode::HitTopLeft, 2}},  // inside 1, handle of 2
      {58, 58, {HitCode::HitInside, 2}},   // handle of 1, inside 2
      {40, 50, {HitCode::HitInside, 1}},   // on 2's outline, inside 1
      {200, 200, {HitCode::HitNone, 0}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(HitTestRegions(regions, c.x, c.y), c.hit) << c.x << "," << c.y;
  EXPECT_EQ(HitTestRegions({}, 30, 30), (RegionHit{HitCode::HitNone, 0}));
}

using Pixels = std::set<std::pair<int, int>>;

void Invert(Pixels& pixels, int x, int y) {
  if (x < 0 || y < 0 || x >= kPreview.width || y >= kPreview.height)
    return;
  if (!pixels.erase({x, y}))
    pixels.insert({x, y});
}

// The figure drawn pixel by pixel, as inversion draws it: each segment of the polyline walks
// from its start up to (not onto) its end; then each handle's border.
Pixels DrawnByInversion(int x1, int y1, int x2, int y2) {
  Pixels pixels;
  const int points[5][2] = {{x1, y1}, {x1, y2}, {x2, y2}, {x2, y1}, {x1, y1}};
  for (int s = 0; s < 4; ++s) {
    int x = points[s][0], y = points[s][1];
    const int ex = points[s + 1][0], ey = points[s + 1][1];
    while (x != ex || y != ey) {
      Invert(pixels, x, y);
      x += (ex > x) - (ex < x);
      y += (ey > y) - (ey < y);
    }
  }
  const int handles[4][2] = {
      {x1 + 1, y1 + 1}, {x1 + 1, y2 - 6}, {x2 - 6, y2 - 6}, {x2 - 6, y1 + 1}};
  for (const auto& h : handles)
    for (int dx = 0; dx < 6; ++dx)
      for (int dy = 0; dy < 6; ++dy)
        if (dx == 0 || dy == 0 || dx == 5 || dy == 5)
          Invert(pixels, h[0] + dx, h[1] + dy);
  return pixels;
}

Pixels Toggled(const std::vector<PixelRect>& rects) {
  Pixels pixels;
  for (const PixelRect& r : rects) {
    EXPECT_GT(r.width, 0);
    EXPECT_GT(r.height, 0);
    for (int x = r.x; x < r.x + r.width; ++x)
      for (int y = r.y; y < r.y + r.height; ++y)
        Invert(pixels, x, y);
  }
  return pixels;
}

TEST(RegionOutline, OutlineAndHandleBorders) {
  // A 15 x 15 region: the 16 x 16 outline (60 pixels) and four disjoint handle borders of
  // 20 pixels each, none of them touching the outline.
  const Pixels figure = Toggled(RegionOutline(10, 10, 25, 25, kPreview));
  EXPECT_EQ(figure.size(), 60u + 4 * 20u);
  for (const auto& [x, y] : figure) {
    const bool onOutline = x == 10 || x == 25 || y == 10 || y == 25;
    const bool inHandle = (x >= 11 && x <= 16) || (x >= 19 && x <= 24);
    EXPECT_TRUE(onOutline || inHandle) << x << "," << y;
  }
  EXPECT_FALSE(figure.count({13, 13}));  // inside a handle stays as it was
  EXPECT_TRUE(figure.count({11, 13}));
}

TEST(RegionOutline, SameFigureAsDrawingByInversion) {
  struct Case {
    const char* name;
    int x1, y1, x2, y2;
  };
  const Case cases[] = {
      {"region", 30, 40, 150, 200},
      {"smallest region", 0, 0, 15, 15},
      {"band without width", 50, 50, 50, 80},
      {"band without height", 50, 50, 90, 50},
      {"band of one pixel", 70, 70, 70, 70},
      {"small band, handles crossing", 100, 100, 103, 104},
      {"on the far edges, handles cut off", 296, 396, 299, 399},
      {"whole preview", 0, 0, 299, 399},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Toggled(RegionOutline(c.x1, c.y1, c.x2, c.y2, kPreview)),
              DrawnByInversion(c.x1, c.y1, c.x2, c.y2))
        << c.name;
}

TEST(RegionOutline, NothingUnlessAllCornersLieInThePreview) {
  EXPECT_TRUE(RegionOutline(0, 0, 300, 399, kPreview).empty());
  EXPECT_TRUE(RegionOutline(-1, 0, 20, 20, kPreview).empty());
  EXPECT_TRUE(RegionOutline(10, 10, 20, 400, kPreview).empty());
}

}  // namespace
}  // namespace tarvix::client
