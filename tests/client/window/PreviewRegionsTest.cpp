#include <gtest/gtest.h>

#include <QApplication>
#include <QPaintEvent>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <chrono>
#include <filesystem>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "client/window/RegionPreview.h"
#include "tests/client/core/CorePrinters.h"
#include "tests/client/core/RegionResizeCases.h"
#include "tests/client/window/ClientFixture.h"

namespace tarvix::client {
namespace {

using Point = RegionEditor::Point;
using Pixels = std::set<std::pair<int, int>>;

// A picture whose neighbouring pixels differ, in a size other than the preview's.
image::Bitmap Pattern(int width, int height, int seed) {
  image::Bitmap bitmap = image::Bitmap::create(width, height, image::PixelFormat::Rgb24);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width * 3; ++x)
      bitmap.row(y)[x] = static_cast<std::uint8_t>((7 * x + 13 * y + seed) % 256);
  return bitmap;
}

QImage Shot(QWidget* widget) {
  return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The preview as the picture alone paints it, without anything drawn over it.
QImage PictureAlone(const image::Bitmap& bitmap, QSize size) {
  PictureBox box;
  box.resize(size);
  box.setBitmap(bitmap);
  return Shot(&box);
}

// The pixels that show inverted when these outlines are drawn by inversion in turn.
Pixels Inverted(const std::vector<Region>& outlines, QSize size) {
  Pixels pixels;
  for (const Region& outline : outlines)
    for (const PixelRect& r : RegionOutline(outline, {size.width(), size.height()}))
      for (int y = r.y; y < r.y + r.height; ++y)
        for (int x = r.x; x < r.x + r.width; ++x)
          if (!pixels.erase({x, y}))
            pixels.insert({x, y});
  return pixels;
}

// Records the areas that a widget paints, and how often it painted from inside the paint
// event of another widget.
class PaintLog : public QObject {
 public:
  explicit PaintLog(QWidget* widget, QWidget* other = nullptr) : m_other(other) {
    widget->installEventFilter(this);
  }
  std::vector<QRegion> regions;
  int insideOther = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::Paint)
      return false;
    regions.push_back(static_cast<QPaintEvent*>(event)->region());
    if (m_other != nullptr && m_other->testAttribute(Qt::WA_WState_InPaintEvent))
      ++insideOther;
    return false;
  }

 private:
  QWidget* m_other;
};

class PreviewRegionsTest : public test::ClientFixture {
 protected:
  void SetUp() override {
    m_form = create();
    m_form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_form.get()));
    preview()->setBitmap(m_picture);
    m_alone = PictureAlone(m_picture, preview()->size());
  }
  void TearDown() override {
    // QTest remembers the buttons it pressed; a failed test must not leave one down.
    for (const Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton})
      QTest::mouseRelease(preview(), button);
  }

  RegionPreview* preview() { return m_form->Image1; }
  RegionEditor& regions() { return m_form->regions(); }
  std::vector<Region> stored() { return {regions().Regions().begin(), regions().Regions().end()}; }

  void press(Point at, Qt::MouseButton button = Qt::LeftButton) {
    QTest::mousePress(preview(), button, {}, {at.X, at.Y});
  }
  // QTest sends the move with the buttons it holds pressed; with none it moves the cursor,
  // and the preview sees that only with mouse tracking on.
  void moveTo(Point at) { QTest::mouseMove(preview(), {at.X, at.Y}); }
  void release(Point at, Qt::MouseButton button = Qt::LeftButton) {
    QTest::mouseRelease(preview(), button, {}, {at.X, at.Y});
  }
  // A left-button drag along the path, released where it ends.
  void drag(const std::vector<Point>& path) {
    press(path.front());
    for (std::size_t i = 1; i < path.size(); ++i)
      moveTo(path[i]);
    release(path.back());
  }
  void addRegion(const Region& r) {
    const int before = regions().RegionCount();
    drag({{r.Left, r.Top}, {r.Right, r.Bottom}});
    ASSERT_EQ(regions().RegionCount(), before + 1);
    ASSERT_EQ(regions().Regions().back(), r);
  }

  // The preview shows the picture with exactly these outlines inverted over it.
  void expectShows(const std::vector<Region>& outlines) {
    const QImage shot = Shot(preview());
    ASSERT_EQ(shot.size(), m_alone.size());
    const Pixels inverted = Inverted(outlines, shot.size());
    int wrong = 0;
    for (int y = 0; y < shot.height(); ++y)
      for (int x = 0; x < shot.width(); ++x) {
        const QRgb picture = m_alone.pixel(x, y) & 0xffffff;
        const QRgb expected = inverted.count({x, y}) ? ~picture & 0xffffff : picture;
        if ((shot.pixel(x, y) & 0xffffff) != expected && wrong++ < 5)
          ADD_FAILURE() << "pixel " << x << "," << y;
      }
    EXPECT_EQ(wrong, 0);
  }

  image::Bitmap m_picture = Pattern(637, 825, 0);
  std::unique_ptr<TScanF> m_form;
  QImage m_alone;
};

TEST_F(PreviewRegionsTest, BandsDrawnWithTheMouse) {
  struct Case {
    const char* name;
    std::vector<Point> path;
    std::vector<Region> made;
  };
  const Case cases[] = {
      {"15 x 15 becomes a region", {{20, 30}, {35, 45}}, {{20, 30, 35, 45}}},
      {"14 wide adds nothing", {{20, 30}, {34, 45}}, {}},
      {"14 high adds nothing", {{20, 30}, {35, 44}}, {}},
      {"dragged to the left", {{100, 100}, {60, 150}, {50, 160}}, {}},
      {"dragged upwards", {{100, 100}, {150, 40}}, {}},
      {"back past the press point keeps the last band",
       {{20, 30}, {50, 60}, {70, 80}, {10, 90}, {90, 25}},
       {{20, 30, 70, 80}}},
      {"past the right and bottom edges", {{250, 350}, {420, 520}}, {{250, 350, 299, 399}}},
      {"out of the preview and back in",
       {{200, 200}, {260, 460}, {240, 250}},
       {{200, 200, 240, 250}}},
      {"press and release without moving", {{100, 100}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_form->ToolButton4->click();
    drag(c.path);
    EXPECT_EQ(stored(), c.made);
    expectShows(c.made);
  }
}

TEST_F(PreviewRegionsTest, OnlyTheLeftButtonDrawsABand) {
  for (const Qt::MouseButton button : {Qt::RightButton, Qt::MiddleButton}) {
    press({50, 50}, button);
    moveTo({120, 140});
    release({120, 140}, button);
  }
  EXPECT_EQ(regions().RegionCount(), 0);
  expectShows({});
}

TEST_F(PreviewRegionsTest, APressOnAnOutlineStartsANewBand) {
  addRegion({50, 50, 150, 150});
  drag({{50, 100}, {80, 130}});
  EXPECT_EQ(stored(), (std::vector<Region>{{50, 50, 150, 150}, {50, 100, 80, 130}}));
  expectShows(stored());
}

TEST_F(PreviewRegionsTest, OverlapGrabsTheHigherNumber) {
  addRegion({40, 40, 100, 100});
  addRegion({10, 10, 60, 60});
  // In the top-left handle zone of region 1, inside region 2: region 2 moves.
  drag({{42, 42}, {52, 47}});
  EXPECT_EQ(stored(), (std::vector<Region>{{40, 40, 100, 100}, {20, 15, 70, 65}}));
  expectShows(stored());
}

TEST_F(PreviewRegionsTest, AMoveAgainstAnEdgeSlidesAndComesBack) {
  addRegion({200, 100, 260, 150});
  press({230, 120});
  moveTo({300, 130});  // 70 to the right: held at the edge; 10 down
  EXPECT_EQ(regions().Regions()[0], (Region{239, 110, 299, 160}));
  moveTo({320, 140});  // outside the preview: slides down along the edge
  EXPECT_EQ(regions().Regions()[0], (Region{239, 120, 299, 170}));
  moveTo({310, 140});  // turning back moves it back at once
  EXPECT_EQ(regions().Regions()[0], (Region{229, 120, 289, 170}));
  release({310, 140});
  EXPECT_EQ(regions().RegionCount(), 1);
  expectShows(stored());  // no trace of the places on the way
}

TEST_F(PreviewRegionsTest, ResizeByTheHandles) {
  addRegion(test::kResizedRegion);
  for (const test::ResizeCase& c : test::kResizeCases) {
    SCOPED_TRACE(c.name);
    drag({c.handle, c.to});
    EXPECT_EQ(regions().Regions()[0], c.result);
    expectShows(stored());
  }
}

TEST_F(PreviewRegionsTest, PointerShapesOnHover) {
  addRegion({100, 100, 200, 200});
  struct Case {
    Point at;
    Qt::CursorShape shape;
  };
  const Case cases[] = {
      {{150, 150}, Qt::SizeAllCursor},   {{102, 102}, Qt::SizeFDiagCursor},
      {{198, 198}, Qt::SizeFDiagCursor}, {{198, 102}, Qt::SizeBDiagCursor},
      {{102, 198}, Qt::SizeBDiagCursor}, {{100, 150}, Qt::ArrowCursor},
      {{250, 250}, Qt::ArrowCursor},     {{150, 150}, Qt::SizeAllCursor},
  };
  for (const Case& c : cases) {
    moveTo(c.at);
    EXPECT_EQ(preview()->cursor().shape(), c.shape) << c.at.X << "," << c.at.Y;
  }
  // While the left button is held the shape stays, over a handle and inside the region.
  moveTo({250, 250});
  press({250, 250});
  for (const Point over : {Point{198, 198}, Point{150, 150}}) {
    moveTo(over);
    EXPECT_EQ(preview()->cursor().shape(), Qt::ArrowCursor);
  }
  release({150, 150});
  moveTo({151, 150});
  EXPECT_EQ(preview()->cursor().shape(), Qt::SizeAllCursor);
}

TEST_F(PreviewRegionsTest, AHundredRegionsAtMost) {
  std::vector<Region> made;
  for (int i = 0; i < RegionEditor::kMaxRegions; ++i) {
    const int x = (i % 10) * 20 + 2, y = (i / 10) * 20 + 2;
    made.push_back({x, y, x + 15, y + 15});
    addRegion(made.back());
  }
  drag({{220, 250}, {280, 300}});  // the 101st: its band is erased
  EXPECT_EQ(stored(), made);
  expectShows(made);
}

TEST_F(PreviewRegionsTest, OutlinesAndHandlesInvertThePicture) {
  addRegion({30, 40, 150, 200});
  const QImage shot = Shot(preview());
  const auto inverse = [&](int x, int y) {
    return (shot.pixel(x, y) & 0xffffff) == (~m_alone.pixel(x, y) & 0xffffff);
  };
  const auto same = [&](int x, int y) { return shot.pixel(x, y) == m_alone.pixel(x, y); };
  // The outline, the borders of the four 6 x 6 handles just inside its corners...
  for (const Point p : {Point{30, 100},
                        {150, 40},
                        {90, 200},
                        {31, 41},
                        {36, 41},
                        {31, 46},
                        {36, 46},
                        {144, 41},
                        {149, 46},
                        {31, 194},
                        {36, 199},
                        {144, 199}})
    EXPECT_TRUE(inverse(p.X, p.Y)) << p.X << "," << p.Y;
  // ...not their 4 x 4 insides, nor the inside of the region or what lies around it.
  for (const Point p :
       {Point{32, 42}, {35, 45}, {146, 196}, {37, 47}, {90, 120}, {29, 100}, {151, 201}})
    EXPECT_TRUE(same(p.X, p.Y)) << p.X << "," << p.Y;
  expectShows({{30, 40, 150, 200}});
}

TEST_F(PreviewRegionsTest, AnOutlineDrawnTwiceLeavesThePictureAsItWas) {
  // A band dragged through many steps and erased at the release.
  drag({{40, 40}, {60, 70}, {90, 120}, {54, 200}});
  EXPECT_EQ(regions().RegionCount(), 0);
  EXPECT_EQ(Shot(preview()), m_alone);
  // A region moved away and back: only its own outline is left.
  addRegion({40, 40, 90, 100});
  drag({{60, 60}, {160, 260}, {60, 60}});
  EXPECT_EQ(stored(), (std::vector<Region>{{40, 40, 90, 100}}));
  expectShows(stored());
  m_form->ToolButton4->click();
  EXPECT_EQ(Shot(preview()), m_alone);
}

TEST_F(PreviewRegionsTest, ANewPreviewShowsNoOldOutline) {
  addRegion({30, 40, 150, 200});
  addRegion({160, 100, 250, 300});
  // A preview forgets the regions without a repaint, then its picture arrives (a remote
  // one starts no redraw timer).
  regions().clear();
  const image::Bitmap next = Pattern(400, 500, 99);
  preview()->setBitmap(next);
  m_alone = PictureAlone(next, preview()->size());
  expectShows({});
  // A region drawn while the picture was awaited stays visible over it.
  addRegion({10, 10, 60, 60});
  preview()->setBitmap(m_picture);
  m_alone = PictureAlone(m_picture, preview()->size());
  expectShows({{10, 10, 60, 60}});
}

TEST_F(PreviewRegionsTest, OutlinesShowBeforeThereIsAPicture) {
  preview()->clear();
  m_alone = Shot(preview());
  addRegion({30, 40, 150, 200});
  expectShows(stored());
}

TEST_F(PreviewRegionsTest, UnselectAllRemovesEveryOutline) {
  m_form->ToolButton4->click();  // no regions: only the picture is repainted
  expectShows({});
  addRegion({30, 40, 150, 200});
  addRegion({160, 100, 250, 300});
  m_form->ToolButton4->click();
  EXPECT_EQ(regions().RegionCount(), 0);
  expectShows({});
  addRegion({60, 60, 90, 90});  // numbering starts again from 1
  EXPECT_EQ(stored(), (std::vector<Region>{{60, 60, 90, 90}}));
}

TEST_F(PreviewRegionsTest, ARepaintDuringADragLeavesNoCopyBehind) {
  addRegion({200, 200, 260, 260});
  press({20, 30});
  moveTo({80, 90});
  m_form->RedrawRegions();
  moveTo({100, 110});
  release({100, 110});
  expectShows(stored());
  press({230, 230});
  moveTo({240, 250});
  m_form->RedrawRegions();
  moveTo({250, 270});
  release({250, 270});
  EXPECT_EQ(stored(), (std::vector<Region>{{220, 240, 280, 300}, {20, 30, 100, 110}}));
  expectShows(stored());
}

TEST_F(PreviewRegionsTest, ADragStepRepaintsOnlyTheRectangleOfItsTwoOutlines) {
  addRegion({100, 100, 200, 200});
  addRegion({20, 250, 80, 350});
  press({150, 150});
  QApplication::processEvents();
  PaintLog log(preview());
  moveTo({160, 155});
  QApplication::processEvents();
  release({160, 155});
  // The old outline and the new one, not the other region nor the rest of the picture.
  ASSERT_EQ(log.regions.size(), 1u);
  EXPECT_EQ(log.regions[0], QRegion(QRect(QPoint(100, 100), QPoint(210, 205))));
}

TEST_F(PreviewRegionsTest, TheStripsRepaintThePreviewOnce) {
  addRegion({30, 40, 150, 200});
  QApplication::processEvents();
  PaintLog log(preview(), m_form->PaintBox3);
  m_form->PaintBox3->update();
  QApplication::processEvents();
  QTest::qWait(50);
  // One full repaint of the picture, after the strip's paint event, not inside it.
  ASSERT_EQ(log.regions.size(), 1u);
  EXPECT_EQ(log.insideOther, 0);
  EXPECT_EQ(log.regions[0].boundingRect(), preview()->rect());
  expectShows(stored());
}

TEST_F(PreviewRegionsTest, TheRedrawTimerRunsOnceAndIsNotRestarted) {
  addRegion({30, 40, 150, 200});
  QApplication::processEvents();
  PaintLog log(preview());
  m_form->switchTimer1On();
  EXPECT_TRUE(m_form->Timer1->isActive());
  EXPECT_EQ(m_form->Timer1->interval(), 100);
  // Time passes without the event loop, so a slow machine cannot let the timer fire here.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  ASSERT_TRUE(m_form->Timer1->isActive());
  const int left = m_form->Timer1->remainingTime();
  m_form->switchTimer1On();
  EXPECT_LE(m_form->Timer1->remainingTime(), left);
  EXPECT_TRUE(test::WaitUntil([&] { return !log.regions.empty(); }));
  EXPECT_FALSE(m_form->Timer1->isActive());
  EXPECT_EQ(log.regions[0].boundingRect(), preview()->rect());
  QTest::qWait(150);
  EXPECT_EQ(log.regions.size(), 1u);
  expectShows(stored());
}

class LocalPreviewRegionsTest : public test::ClientFixture {};

TEST_F(LocalPreviewRegionsTest, TheRegionsFollowThePreviewFittedToTheSourcesPage) {
  struct Case {
    const char* page;
    QSize preview;
  };
  const Case cases[] = {{"11 8.5", {300, 232}}, {"8 3", {300, 112}}, {"8.27 11.69", {283, 400}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    test::IsolatedConfig config;
    std::filesystem::remove_all(m_sources);
    std::filesystem::create_directories(m_sources);
    addSource("a", "Flatbed", c.page);
    setSetting("Scanner", "local");
    setSetting("Local", "Flatbed");
    auto form = create();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    ASSERT_EQ(form->Image1->size(), c.preview);
    // A band dragged past the right and bottom edges ends on the last column and row.
    QTest::mousePress(form->Image1, Qt::LeftButton, {}, {200, 80});
    QTest::mouseMove(form->Image1, {400, 500});
    QTest::mouseRelease(form->Image1, Qt::LeftButton, {}, {400, 500});
    ASSERT_EQ(form->regions().RegionCount(), 1);
    EXPECT_EQ(form->regions().Regions()[0],
              (Region{200, 80, c.preview.width() - 1, c.preview.height() - 1}));
  }
}

}  // namespace
}  // namespace tarvix::client
