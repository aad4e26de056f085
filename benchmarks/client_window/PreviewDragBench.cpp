// One drag step on the preview with 100 regions: the pointer moves the largest region by a
// pixel, which runs the hit test over all 100, erases and draws its outline and paints
// what changed. The preview is 300 x 400 and shows a picture of 637 x 825 pixels (a page
// at 75 dpi) or of 5000 x 7000; a step should cost the same for both. For comparison, the
// full repaint of the picture with every outline (the redraw after a new preview).
// The counter "paints" is the preview's paint events per step.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include "client/window/RegionPreview.h"

namespace {

using namespace tarvix;
using client::Region;

constexpr int kWidth = 300, kHeight = 400;

image::Bitmap Picture(int width, int height) {
  image::Bitmap bitmap = image::Bitmap::create(width, height, image::PixelFormat::Rgb24);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width * 3; ++x)
      bitmap.row(y)[x] = static_cast<std::uint8_t>((x + 3 * y) % 256);
  return bitmap;
}

// Counts the paint events of a widget.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
  long paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint)
      ++paints;
    return false;
  }
};

// A shown window holding the preview with 99 small regions in a grid and, as number 100,
// one that spans most of the preview, over the small ones.
class Preview {
 public:
  explicit Preview(const image::Bitmap& picture) {
    m_window.resize(kWidth + 40, kHeight + 40);
    m_preview.setGeometry(20, 20, kWidth, kHeight);
    m_preview.setBitmap(picture);
    for (int i = 0; i < client::RegionEditor::kMaxRegions - 1; ++i) {
      const int x = (i % 10) * 29 + 5, y = (i / 10) * 39 + 5;
      add({x, y, x + 20, y + 30});
    }
    add({2, 2, 297, 397});
    m_window.show();
    QApplication::processEvents();
  }

  // Moves the pointer with the left button held, then lets the window paint.
  void moveTo(int x, int y) {
    QMouseEvent move(QEvent::MouseMove, QPointF(x, y), m_preview.mapToGlobal(QPointF(x, y)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&m_preview, &move);
    QApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
  }
  void press(int x, int y) { m_editor.press(x, y); }
  void redrawAtOnce() {
    m_preview.redrawRegions();
    QApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
  }
  QWidget* widget() { return &m_preview; }
  int regionCount() const { return m_editor.RegionCount(); }

 private:
  void add(const Region& r) {
    m_editor.press(r.Left, r.Top);
    m_editor.move(r.Right, r.Bottom, true);
    m_editor.release();
  }

  client::RegionEditor m_editor{{kWidth, kHeight}};
  QWidget m_window;
  client::RegionPreview m_preview{m_editor, &m_window};
};

// The two pictures, as width and height.
void PictureSizes(benchmark::internal::Benchmark* bench) {
  bench->Args({637, 825})->Args({5000, 7000})->Unit(benchmark::kMicrosecond)->MinTime(1);
}

void BM_DragStep(benchmark::State& state) {
  Preview preview(Picture(static_cast<int>(state.range(0)), static_cast<int>(state.range(1))));
  if (preview.regionCount() != client::RegionEditor::kMaxRegions) {
    state.SkipWithError("the regions were not made");
    return;
  }
  // Inside the large region, where small ones lie too: the highest number is grabbed.
  preview.press(150, 200);
  PaintCounter counter(preview.widget());
  int x = 150;
  for (auto _ : state) {
    x = x == 150 ? 151 : 150;
    preview.moveTo(x, 200);
  }
  state.counters["paints"] =
      benchmark::Counter(static_cast<double>(counter.paints), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_DragStep)->Apply(PictureSizes);

void BM_RedrawAtOnce(benchmark::State& state) {
  Preview preview(Picture(static_cast<int>(state.range(0)), static_cast<int>(state.range(1))));
  PaintCounter counter(preview.widget());
  for (auto _ : state)
    preview.redrawAtOnce();
  state.counters["paints"] =
      benchmark::Counter(static_cast<double>(counter.paints), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_RedrawAtOnce)->Apply(PictureSizes);

}  // namespace
