/*
 * Drives the region editor as the mouse would, with a press, moves and a release, and checks the
 * regions it keeps and the toggles it returns. A toggle is a rectangle whose outline is to be
 * flipped on screen, so a change is reported as the old rectangle followed by the new one. What
 * the press hits decides the drag: free space starts a band, the inside of a region moves it and a
 * handle resizes it.
 */
#include <gtest/gtest.h>

#include <vector>

#include "client/core/RegionEditor.h"
#include "tests/client/core/CorePrinters.h"
#include "tests/client/core/RegionResizeCases.h"

namespace tarvix::client {
namespace {

using Toggles = std::vector<Region>;

class RegionEditorTest : public ::testing::Test {
 protected:
  // A left-button drag through the given points, then the release; returns the toggles of
  // the release.
  Toggles drag(std::vector<RegionEditor::Point> path) {
    m_editor.press(path.front().X, path.front().Y);
    for (std::size_t i = 1; i < path.size(); ++i)
      m_editor.move(path[i].X, path[i].Y, true);
    return m_editor.release().toggles;
  }
  // Works just for a region of at least 15 by 15 within the preview whose top left corner does not
  // grab an earlier region; otherwise the drag would move or resize that one.
  void addRegion(const Region& r) {
    drag({{r.Left, r.Top}, {r.Right, r.Bottom}});
    ASSERT_EQ(m_editor.Regions().back(), r);
  }

  RegionEditor m_editor{{300, 400}};
};

TEST_F(RegionEditorTest, BandBecomesARegionFromFifteenUp) {
  struct Case {
    int dx, dy;
    bool added;
  };
  const Case cases[] = {{15, 15, true}, {14, 15, false}, {15, 14, false}, {100, 60, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dx << " x " << c.dy);
    // Each case expects a count of 0 or 1, so the region kept by the case before has to go.
    m_editor.clear();
    const Region band{20, 30, 20 + c.dx, 30 + c.dy};
    const Toggles released = drag({{20, 30}, {20 + c.dx, 30 + c.dy}});
    EXPECT_EQ(m_editor.RegionCount(), c.added ? 1 : 0);
    // Kept, the band's outline is the region's; else the release erases it.
    EXPECT_EQ(released, c.added ? Toggles{} : Toggles{band});
  }
}

TEST_F(RegionEditorTest, BandFollowsThePointerErasingTheLastOne) {
  m_editor.press(20, 30);
  // The first move has no earlier band to erase, so it returns one toggle; the next returns two.
  EXPECT_EQ(m_editor.move(50, 60, true).toggles, (Toggles{{20, 30, 50, 60}}));
  EXPECT_EQ(m_editor.move(70, 80, true).toggles, (Toggles{{20, 30, 50, 60}, {20, 30, 70, 80}}));
  // Back past the press point: nothing changes; the release uses the last band drawn.
  EXPECT_EQ(m_editor.move(10, 90, true).toggles, Toggles{});
  EXPECT_EQ(m_editor.move(90, 25, true).toggles, Toggles{});
  EXPECT_EQ(m_editor.release().toggles, Toggles{});
  ASSERT_EQ(m_editor.RegionCount(), 1);
  EXPECT_EQ(m_editor.Regions()[0], (Region{20, 30, 70, 80}));
}

TEST_F(RegionEditorTest, PressesThatDrawNoBandAddNothing) {
  // Dragged only to the left or upwards.
  EXPECT_EQ(drag({{100, 100}, {60, 150}, {50, 160}}), Toggles{});
  EXPECT_EQ(drag({{100, 100}, {150, 40}}), Toggles{});
  // No movement at all; a right-button drag (the left button not held).
  EXPECT_EQ(drag({{100, 100}}), Toggles{});
  m_editor.press(100, 100);
  EXPECT_EQ(m_editor.move(150, 150, false).toggles, Toggles{});
  EXPECT_EQ(m_editor.release().toggles, Toggles{});
  EXPECT_EQ(m_editor.RegionCount(), 0);
}

TEST_F(RegionEditorTest, BandPastTheEdgesEndsOnTheLastColumnAndRow) {
  drag({{250, 350}, {420, 520}});
  ASSERT_EQ(m_editor.RegionCount(), 1);
  EXPECT_EQ(m_editor.Regions()[0], (Region{250, 350, 299, 399}));
}

TEST_F(RegionEditorTest, PressOnAnOutlineStartsANewBand) {
  addRegion({50, 50, 150, 150});
  // The outline itself is no handle: this point is on the left edge, and the corner handles are
  // hit a little further in.
  m_editor.press(50, 100);
  EXPECT_EQ(m_editor.GrabCode(), HitCode::HitNone);
  EXPECT_EQ(m_editor.move(80, 130, true).toggles, (Toggles{{50, 100, 80, 130}}));
  m_editor.release();
  EXPECT_EQ(m_editor.RegionCount(), 2);
  EXPECT_EQ(m_editor.Regions()[0], (Region{50, 50, 150, 150}));
}

TEST_F(RegionEditorTest, OverlapGrabsTheHigherNumber) {
  addRegion({40, 40, 100, 100});
  addRegion({10, 10, 60, 60});
  m_editor.press(42, 42);  // the top-left handle of region 1, inside region 2
  EXPECT_EQ(m_editor.GrabCode(), HitCode::HitInside);
  // Region numbers count from 1, while Regions() is indexed from 0.
  EXPECT_EQ(m_editor.GrabbedRegion(), 2);
  EXPECT_EQ(m_editor.move(52, 47, true).toggles, (Toggles{{10, 10, 60, 60}, {20, 15, 70, 65}}));
  m_editor.release();
  EXPECT_EQ(m_editor.Regions()[0], (Region{40, 40, 100, 100}));
  EXPECT_EQ(m_editor.Regions()[1], (Region{20, 15, 70, 65}));
}

TEST_F(RegionEditorTest, MoveAgainstAnEdgeSlidesAndComesBack) {
  addRegion({200, 100, 260, 150});
  m_editor.press(230, 120);
  // The right edge would reach 260 + 70 = 330, so the region stops with it at 299, a shift of 39
  // that keeps its width of 60.
  m_editor.move(300, 130, true);  // 70 right: held at the edge, 10 down
  EXPECT_EQ(m_editor.Regions()[0], (Region{239, 110, 299, 160}));
  EXPECT_EQ(m_editor.move(320, 140, true).toggles,
            (Toggles{{239, 110, 299, 160}, {239, 120, 299, 170}}));
  // The pointer turns back: the region follows at once.
  m_editor.move(310, 140, true);
  EXPECT_EQ(m_editor.Regions()[0], (Region{229, 120, 289, 170}));
  m_editor.release();
  EXPECT_EQ(m_editor.RegionCount(), 1);
}

TEST_F(RegionEditorTest, ResizeKeepsFifteenAndClipsToThePreview) {
  addRegion(test::kResizedRegion);
  // The cases share one editor, so each starts from the result of the one before and their order
  // matters.
  for (const test::ResizeCase& c : test::kResizeCases) {
    SCOPED_TRACE(c.name);
    const Region before = m_editor.Regions()[0];
    m_editor.press(c.handle.X, c.handle.Y);
    ASSERT_NE(m_editor.GrabCode(), HitCode::HitInside);
    ASSERT_NE(m_editor.GrabCode(), HitCode::HitNone);
    EXPECT_EQ(m_editor.move(c.to.X, c.to.Y, true).toggles, (Toggles{before, c.result}));
    m_editor.release();
    EXPECT_EQ(m_editor.Regions()[0], c.result);
  }
}

TEST_F(RegionEditorTest, ResizeThatClippingLeavesTooShortIsDropped) {
  RegionEditor editor({400, 400});
  editor.press(320, 100);
  editor.move(380, 160, true);
  editor.release();
  editor.setPreviewSize({300, 400});  // the region now reaches past the right edge
  editor.press(322, 102);
  ASSERT_EQ(editor.GrabCode(), HitCode::HitTopLeft);
  // The left edge would land near 290 and clipping puts the right one at 299, which leaves fewer
  // than fifteen columns. The whole step is dropped, so the region even keeps the part outside the
  // preview.
  EXPECT_EQ(editor.move(290, 102, true).toggles, Toggles{});
  EXPECT_EQ(editor.Regions()[0], (Region{320, 100, 380, 160}));
}

TEST_F(RegionEditorTest, PointerShowsTheHitOnlyWithoutTheLeftButton) {
  addRegion({100, 100, 200, 200});
  struct Case {
    int x, y;
    PointerShape shape;
  };
  // Opposite corners share a shape. The point (100, 150) lies on the outline, which counts as no
  // hit.
  const Case cases[] = {{150, 150, PointerShape::Move},     {102, 102, PointerShape::SizeNwse},
                        {198, 198, PointerShape::SizeNwse}, {198, 102, PointerShape::SizeNesw},
                        {102, 198, PointerShape::SizeNesw}, {100, 150, PointerShape::Arrow},
                        {250, 250, PointerShape::Arrow}};
  for (const Case& c : cases)
    EXPECT_EQ(m_editor.move(c.x, c.y, false).pointer, c.shape) << c.x << "," << c.y;
  m_editor.press(150, 150);
  // No value means that a move with the button held makes no choice of pointer shape.
  EXPECT_EQ(m_editor.move(102, 102, true).pointer, std::nullopt);
  EXPECT_EQ(m_editor.LastHitRegion(), 1);
}

TEST_F(RegionEditorTest, HundredRegionsAtMost) {
  for (int i = 0; i < RegionEditor::kMaxRegions; ++i) {
    // Ten regions to a row, 20 apart and of the smallest size kept: number 37 goes to (140, 60).
    // The gaps of 5 let each press land on free space.
    const int x = (i % 10) * 20, y = (i / 10) * 20;
    addRegion({x, y, x + 15, y + 15});
  }
  const Region band{200, 250, 260, 300};
  EXPECT_EQ(drag({{200, 250}, {260, 300}}), Toggles{band});  // erased, not stored
  EXPECT_EQ(m_editor.RegionCount(), RegionEditor::kMaxRegions);
}

TEST_F(RegionEditorTest, OneReleaseEndsTheDrag) {
  m_editor.press(20, 20);
  m_editor.move(60, 60, true);
  m_editor.release();
  // A second button released afterwards, or the left one still held, changes nothing.
  EXPECT_EQ(m_editor.release().toggles, Toggles{});
  EXPECT_EQ(m_editor.move(80, 80, true).toggles, Toggles{});
  EXPECT_EQ(m_editor.release().toggles, Toggles{});
  EXPECT_EQ(m_editor.RegionCount(), 1);
}

TEST_F(RegionEditorTest, ClearForgetsRegionsAndEndsTheDrag) {
  addRegion({20, 20, 80, 80});
  // This press grabs the region, so clear has to end the drag as well; the next move would
  // otherwise work on a region that is gone.
  m_editor.press(50, 50);
  m_editor.clear();
  EXPECT_EQ(m_editor.move(60, 60, true).toggles, Toggles{});
  EXPECT_EQ(m_editor.RegionCount(), 0);
  EXPECT_EQ(m_editor.move(50, 50, false).pointer, PointerShape::Arrow);
}

}  // namespace
}  // namespace tarvix::client
