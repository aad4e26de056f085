/*
 * Checks how a region drawn on the preview is scaled to a rectangle of the full picture.
 */
#include <gtest/gtest.h>

#include "client/core/QuickSaveCut.h"
#include "tests/client/core/CorePrinters.h"

namespace tarvix::client {
namespace {

TEST(CutRegionFromPicture, ScalesEachAxisAndRoundsTiesToEven) {
  struct Case {
    const char* name;
    ImageSize picture, preview;
    Region region;
    PixelRect cut;  // X0, Y0, W, H
  };
  // Width and height are scaled on their own, not taken from rounded edges. In the upwards case 3
  // * 1.5 = 4.5 gives 4 for both left and width, although the right edge, 6 * 1.5 = 9, would make
  // the width 5.
  const Case cases[] = {
      // sx = 2.12333, sy = 2.0625: 21.23, 41.25, 212.33 and 412.5 (a tie, to the even 412).
      {"worked example", {637, 825}, {300, 400}, {10, 20, 110, 220}, {21, 41, 212, 412}},
      {"ties go to even", {450, 600}, {300, 400}, {1, 5, 4, 8}, {2, 8, 4, 4}},
      {"ties go to even, upwards", {450, 600}, {300, 400}, {3, 7, 6, 10}, {4, 10, 4, 4}},
      {"whole preview", {637, 825}, {300, 400}, {0, 0, 299, 399}, {0, 0, 635, 823}},
      {"preview fitted to the page",
       {2480, 3508},
       {283, 400},
       {0, 0, 283, 400},
       {0, 0, 2480, 3508}},
      {"preview without size", {637, 825}, {0, 0}, {10, 20, 110, 220}, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CutRegionFromPicture(c.region, c.picture, c.preview), c.cut) << c.name;
}

}  // namespace
}  // namespace tarvix::client
