/*
 * Draws the button pictures in code and hands them out as icons. GlyphIcon clears a square pixmap,
 * opens a painter on it and calls Paint, which picks the drawing by glyph and uses small helpers
 * for the shapes that several pictures share. Coordinates are pixels of the 24 x 24 square, with
 * the origin at the top left and y growing downwards. Pen, brush and font stay set on the painter
 * from one step to the next, so a drawing must set what it needs before it draws.
 */
#include "client/window/ButtonImages.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace tarvix::client {
namespace {

const QColor kInk(45, 50, 60);
const QColor kPaper(250, 250, 245);

// The paper fill is opaque, so a page hides what was painted below it; Printer and Copy rely on
// this where their shapes overlap.
void Page(QPainter& p, const QRectF& r) {
  p.setPen(QPen(kInk, 1.2));
  p.setBrush(kPaper);
  p.drawRect(r);
}

// Painted back to front: the body from y 9.5 covers the foot of the upper sheet, which reaches
// 10.5, and the lower sheet from y 15 covers the body's edge at 17.5.
void Printer(QPainter& p) {
  Page(p, QRectF(7, 2.5, 10, 8));
  p.setPen(QPen(kInk, 1.2));
  p.setBrush(QColor(120, 130, 145));
  p.drawRoundedRect(QRectF(2.5, 9.5, 19, 8), 1.5, 1.5);
  Page(p, QRectF(6.5, 15, 11, 6.5));
}

void Cross(QPainter& p, const QRectF& r) {
  p.setPen(QPen(QColor(205, 40, 40), 2.4, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(r.topLeft(), r.bottomRight());
  p.drawLine(r.topRight(), r.bottomLeft());
}

// The circles overlap, a and b between x 11 and 13, and c lies over both because it is painted
// last.
void Dots(QPainter& p, const QColor& a, const QColor& b, const QColor& c) {
  p.setPen(QPen(kInk, 1));
  p.setBrush(a);
  p.drawEllipse(QRectF(3, 4, 10, 10));
  p.setBrush(b);
  p.drawEllipse(QRectF(11, 4, 10, 10));
  p.setBrush(c);
  p.drawEllipse(QRectF(7, 11, 10, 10));
}

void TurnArrow(QPainter& p, bool clockwise) {
  p.setPen(QPen(QColor(30, 110, 190), 2.2, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  const QRectF arc(4, 5, 16, 16);
  // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock.
  // Clockwise runs from 200 over the top to -50 degrees; the other runs from -20 to 230, its
  // mirror image about x = 12.
  p.drawArc(arc, clockwise ? 200 * 16 : -20 * 16, clockwise ? -250 * 16 : 250 * 16);
  QPainterPath head;
  const qreal x = clockwise ? 17 : 7;
  head.moveTo(x - 4, 3);
  head.lineTo(x + 4, 3);
  head.lineTo(x, 8.5);
  head.closeSubpath();
  // Without a pen the head keeps its exact triangle; the 2.2 wide arc pen would swell it.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(30, 110, 190));
  p.drawPath(head);
}

void Paint(QPainter& p, Glyph glyph) {
  switch (glyph) {
    case Glyph::Scanner:
      p.setPen(QPen(kInk, 1.2));
      p.setBrush(QColor(175, 185, 200));
      p.drawRoundedRect(QRectF(2, 7, 20, 4), 1, 1);
      p.setBrush(QColor(90, 100, 118));
      p.drawRoundedRect(QRectF(1.5, 11, 21, 9), 1.5, 1.5);
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(70, 200, 90));
      p.drawEllipse(QPointF(19, 15.5), 1.5, 1.5);
      break;
    case Glyph::Preview:
      p.setPen(QPen(kInk, 1.4));
      p.setBrush(kPaper);
      p.drawEllipse(QRectF(2, 6.5, 20, 11));
      p.setBrush(QColor(40, 120, 200));
      p.drawEllipse(QPointF(12, 12), 3.8, 3.8);
      break;
    case Glyph::Scan:
      Page(p, QRectF(5, 8, 14, 14));
      p.setPen(QPen(QColor(20, 140, 60), 2.4, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(12, 2), QPointF(12, 15));
      p.drawLine(QPointF(8, 11), QPointF(12, 15));
      p.drawLine(QPointF(16, 11), QPointF(12, 15));
      break;
    case Glyph::QuickSave:
      p.setPen(QPen(kInk, 1.2));
      p.setBrush(QColor(60, 90, 160));
      p.drawRoundedRect(QRectF(3, 3, 18, 18), 2, 2);
      p.setBrush(kPaper);
      p.drawRect(QRectF(7, 3, 10, 6));
      p.setBrush(QColor(220, 225, 235));
      p.drawRect(QRectF(6, 13, 12, 8));
      break;
    case Glyph::FullPage:
    case Glyph::Print:
      Printer(p);
      break;
    case Glyph::Colour:
      Dots(p, QColor(220, 50, 50), QColor(50, 170, 70), QColor(50, 90, 210));
      break;
    case Glyph::Grey:
      Dots(p, QColor(90, 90, 90), QColor(150, 150, 150), QColor(210, 210, 210));
      break;
    case Glyph::UnselectAll:
      p.setPen(QPen(kInk, 1.2, Qt::DashLine));
      p.setBrush(Qt::NoBrush);
      p.drawRect(QRectF(3, 3, 18, 18));
      Cross(p, QRectF(8, 8, 8, 8));
      break;
    case Glyph::Add:
      p.setPen(QPen(QColor(20, 140, 60), 3.2, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(12, 5), QPointF(12, 19));
      p.drawLine(QPointF(5, 12), QPointF(19, 12));
      break;
    case Glyph::Remove:
      p.setPen(QPen(QColor(205, 40, 40), 3.2, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(5, 12), QPointF(19, 12));
      break;
    case Glyph::Delete:
      Page(p, QRectF(4, 2.5, 13, 17));
      Cross(p, QRectF(11, 11, 9, 9));
      break;
    case Glyph::Language:
      p.setPen(QPen(QColor(25, 95, 160), 1.3));
      p.setBrush(QColor(170, 210, 245));
      p.drawEllipse(QRectF(2.5, 2.5, 19, 19));
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(QRectF(8, 2.5, 8, 19));
      p.drawLine(QPointF(2.5, 12), QPointF(21.5, 12));
      p.drawLine(QPointF(12, 2.5), QPointF(12, 21.5));
      break;
    case Glyph::About: {
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(40, 110, 200));
      p.drawEllipse(QRectF(2, 2, 20, 20));
      QFont font;
      font.setBold(true);
      // A pixel size ties the letter to the 24 pixel square, where a point size would change with
      // the screen's resolution.
      font.setPixelSize(15);
      p.setFont(font);
      p.setPen(Qt::white);
      p.drawText(QRectF(2, 2, 20, 20), Qt::AlignCenter, QStringLiteral("i"));
      break;
    }
    case Glyph::RotateLeft:
      TurnArrow(p, false);
      break;
    case Glyph::RotateRight:
      TurnArrow(p, true);
      break;
    case Glyph::Copy:
      Page(p, QRectF(3, 3, 11, 14));
      Page(p, QRectF(9, 7, 11, 14));
      break;
    case Glyph::Actual: {
      QFont font;
      font.setBold(true);
      font.setPixelSize(11);
      p.setFont(font);
      p.setPen(kInk);
      p.drawText(QRectF(0, 0, kGlyphSize, kGlyphSize), Qt::AlignCenter, QStringLiteral("1:1"));
      break;
    }
  }
}

}  // namespace

QIcon GlyphIcon(Glyph glyph) {
  QPixmap pixmap(kGlyphSize, kGlyphSize);
  // A new pixmap's pixels are undefined, so the background must be cleared before anything is
  // painted.
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  Paint(painter, glyph);
  // The painter must let go of the pixmap before the icon takes it.
  painter.end();
  return QIcon(pixmap);
}

QIcon ClientApplicationIcon() {
  return GlyphIcon(Glyph::Scanner);
}

}  // namespace tarvix::client
