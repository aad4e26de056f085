#include "client/window/RegionPreview.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>

namespace tarvix::client {

namespace {

constexpr QRgb kAsItIs = 0xffffffff;
// XOR with this turns white into black and back; the alpha byte stays.
constexpr QRgb kFlip = 0x00ffffff;

Qt::CursorShape CursorFor(PointerShape shape) {
  switch (shape) {
    case PointerShape::Move:
      return Qt::SizeAllCursor;
    case PointerShape::SizeNwse:
      return Qt::SizeFDiagCursor;
    case PointerShape::SizeNesw:
      return Qt::SizeBDiagCursor;
    case PointerShape::Arrow:
      break;
  }
  return Qt::ArrowCursor;
}

}  // namespace

RegionPreview::RegionPreview(RegionEditor& regions, QWidget* parent)
    : PictureBox(parent), m_regions(regions) {
  // Hover changes the pointer shape, so moves must arrive without a button held.
  setMouseTracking(true);
  // Whatever was drawn over the old picture is gone with it.
  connect(this, &PictureBox::pictureChanged, this, &RegionPreview::redrawRegions);
}

void RegionPreview::redrawRegions() {
  if (m_mask.size() != size())
    m_mask = QImage(size(), QImage::Format_RGB32);
  m_mask.fill(kAsItIs);
  for (const Region& region : m_regions.Regions())
    toggle(region, nullptr);
  if (const std::optional<Region> band = m_regions.drawnBand())
    toggle(*band, nullptr);
  update();
}

bool RegionPreview::inverted(int x, int y) const {
  return m_mask.valid(x, y) && m_mask.pixel(x, y) != kAsItIs;
}

void RegionPreview::toggle(const Region& outline, QRegion* dirty) {
  const ImageSize maskSize{m_mask.width(), m_mask.height()};
  for (const PixelRect& r : RegionOutline(outline, maskSize)) {
    for (int y = r.y; y < r.y + r.height; ++y) {
      auto* line = reinterpret_cast<QRgb*>(m_mask.scanLine(y));
      for (int x = r.x; x < r.x + r.width; ++x)
        line[x] ^= kFlip;
    }
    if (dirty != nullptr)
      *dirty += QRect(r.x, r.y, r.width, r.height);
  }
}

void RegionPreview::apply(const RegionResponse& response) {
  QRegion dirty;
  for (const Region& outline : response.toggles)
    toggle(outline, &dirty);
  if (!dirty.isEmpty())
    update(dirty);
  if (response.pointer)
    setCursor(CursorFor(*response.pointer));
}

void RegionPreview::paintEvent(QPaintEvent* event) {
  PictureBox::paintEvent(event);
  const QRect area = event->rect() & m_mask.rect();
  if (area.isEmpty())
    return;
  // Black mask pixels invert what lies beneath, white ones leave it unchanged.
  QPainter painter(this);
  painter.setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
  painter.drawImage(area, m_mask, area);
}

void RegionPreview::resizeEvent(QResizeEvent* event) {
  PictureBox::resizeEvent(event);
  m_regions.setPreviewSize({width(), height()});
  // The picture is painted afresh at the new size.
  redrawRegions();
}

void RegionPreview::mousePressEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  apply(m_regions.press(at.x(), at.y()));
}

void RegionPreview::mouseMoveEvent(QMouseEvent* event) {
  // While a button is held the preview keeps the mouse, so the point may lie outside it.
  const QPoint at = event->position().toPoint();
  apply(m_regions.move(at.x(), at.y(), event->buttons().testFlag(Qt::LeftButton)));
}

void RegionPreview::mouseReleaseEvent(QMouseEvent*) {
  apply(m_regions.release());
}

void PaintStrip::paintEvent(QPaintEvent*) {
  Q_EMIT painted();
}

}  // namespace tarvix::client
