/*
 * Paints the window's icons with drawing calls instead of loading image files. Each picture
 * function only issues strokes and fills in 32 x 32 coordinates. Draw gives it a prepared painter
 * and returns the finished pixmap, which the two public functions wrap in icons.
 */
#include "server/window/ButtonImages.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <functional>

namespace tarvix::server {
namespace {

QPixmap Draw(const std::function<void(QPainter&)>& paint) {
  QPixmap pixmap(kImageSize, kImageSize);
  // A new pixmap's pixels are uninitialised, so this comes before any painting; areas left
  // unpainted stay see-through.
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  paint(painter);
  return pixmap;
}

void Scanner(QPainter& p) {
  // A flatbed: the lid as a thin slab over the body, a green light on the front.
  p.setPen(QPen(QColor(40, 40, 48), 1.5));
  p.setBrush(QColor(150, 160, 175));
  p.drawRoundedRect(QRectF(3, 9, 26, 5), 1.5, 1.5);
  p.setBrush(QColor(95, 105, 120));
  p.drawRoundedRect(QRectF(2, 14, 28, 12), 2, 2);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(200, 225, 250));
  p.drawRect(QRectF(5, 17, 17, 3));
  p.setBrush(QColor(60, 200, 80));
  p.drawEllipse(QPointF(25.5, 22), 1.8, 1.8);
}

void Stop(QPainter& p, const QColor& colour) {
  // The outline follows the fill: darker(160) divides the brightness by 1.6, so grey 150 gets an
  // edge of about 94.
  p.setPen(QPen(colour.darker(160), 1.5));
  p.setBrush(colour);
  p.drawRoundedRect(QRectF(7, 7, 18, 18), 2.5, 2.5);
}

void Play(QPainter& p) {
  QPainterPath triangle;
  triangle.moveTo(9, 5);
  triangle.lineTo(27, 16);
  triangle.lineTo(9, 27);
  triangle.closeSubpath();
  p.setPen(QPen(QColor(20, 110, 40), 1.5));
  p.setBrush(QColor(50, 180, 80));
  p.drawPath(triangle);
}

void Info(QPainter& p) {
  p.setPen(QPen(QColor(20, 70, 150), 1.5));
  p.setBrush(QColor(60, 130, 220));
  p.drawEllipse(QRectF(3, 3, 26, 26));
  // Without this the blue outline would also be stroked round the white dot and stem.
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawEllipse(QPointF(16, 10), 2.2, 2.2);
  // Centred under the dot: 13.8 + 4.4 / 2 = 16.
  p.drawRoundedRect(QRectF(13.8, 14, 4.4, 11), 1.5, 1.5);
}

}  // namespace

QList<QIcon> MakeImageList1() {
  return {
      QIcon(Draw(Scanner)), QIcon(Draw([](QPainter& p) { Stop(p, QColor(215, 55, 50)); })),
      QIcon(Draw(Play)),    QIcon(Draw([](QPainter& p) { Stop(p, QColor(150, 150, 150)); })),
      QIcon(Draw(Info)),
  };
}

QIcon MakeApplicationIcon() {
  return QIcon(Draw(Scanner));
}

}  // namespace tarvix::server
