#include "client/window/RegionPreview.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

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
  connect(this, &PictureBox::pictureChanged, this, &RegionPreview::restart);
}

void RegionPreview::redrawRegions() {
  m_mask.fill(kAsItIs);
  for (const Region& region : m_regions.Regions())
    toggle(region);
  if (const std::optional<Region> band = m_regions.drawnBand())
    toggle(*band);
  update();
}

void RegionPreview::restart() {
  m_mask = QImage(size(), QImage::Format_RGB32);
  m_stretched = QImage();
  if (hasPicture() && !size().isEmpty()) {
    // Painted as the picture box paints it, once for every picture and size.
    m_stretched = QImage(size(), QImage::Format_RGB32);
    QPainter painter(&m_stretched);
    painter.drawImage(m_stretched.rect(), picture());
  }
  redrawRegions();
}

QRect RegionPreview::toggle(const Region& outline) {
  QRect changed;
  for (const PixelRect& r : RegionOutline(outline, {m_mask.width(), m_mask.height()})) {
    for (int y = r.y; y < r.y + r.height; ++y) {
      auto* line = reinterpret_cast<QRgb*>(m_mask.scanLine(y));
      for (int x = r.x; x < r.x + r.width; ++x)
        line[x] ^= kFlip;
    }
    changed |= QRect(r.x, r.y, r.width, r.height);
  }
  return changed;
}

void RegionPreview::apply(const RegionResponse& response) {
  // One rectangle: Qt paints a rectangle far faster than a region of thin strips.
  QRect changed;
  for (const Region& outline : response.toggles)
    changed |= toggle(outline);
  if (!changed.isEmpty())
    update(changed);
  if (response.pointer)
    setCursor(CursorFor(*response.pointer));
}

void RegionPreview::paintEvent(QPaintEvent* event) {
  const QRect area = event->rect() & m_mask.rect();
  if (area.isEmpty())
    return;
  QPainter painter(this);
  if (!m_stretched.isNull())
    painter.drawImage(area.topLeft(), m_stretched, area);
  // Black mask pixels invert what lies beneath, white ones leave it unchanged.
  painter.setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
  painter.drawImage(area.topLeft(), m_mask, area);
}

void RegionPreview::resizeEvent(QResizeEvent* event) {
  PictureBox::resizeEvent(event);
  m_regions.setPreviewSize({width(), height()});
  restart();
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
