#pragma once

// The preview picture of the main window with the regions marked on it. Outlines are
// drawn by inversion: an inversion mask in preview pixels records which pixels show
// inverted, each outline drawn toggles its pixels (so drawing it again erases it), and the
// paint event inverts those pixels of the picture. The mouse drags on the preview go to a
// RegionEditor, whose answers say what to toggle and which pointer to show. Everything is
// done in preview pixels, so a drag step costs the same whatever the picture's own size.
// Main thread.

#include <QImage>
#include <QWidget>

#include "client/core/RegionEditor.h"
#include "client/window/PictureBox.h"

namespace tarvix::client {

class RegionPreview : public PictureBox {
  Q_OBJECT

 public:
  // regions must outlive the preview; it follows the preview's size.
  explicit RegionPreview(RegionEditor& regions, QWidget* parent = nullptr);

  RegionEditor& regions() { return m_regions; }

  // Repaints the picture at once, which wipes every outline, then draws the outlines of
  // regions 1 to RegionCount. A rubber band being dragged is drawn again too, so that the
  // drag's next step erases it instead of leaving a copy behind.
  void redrawRegions();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  // A new picture or size: the picture stretched afresh, the outlines drawn over it anew.
  void restart();
  // Draws (or erases) one outline in the mask; returns the rectangle of what changed.
  QRect toggle(const Region& outline);
  // Carries out the editor's answer: the outlines toggled are repainted, nothing else.
  void apply(const RegionResponse& response);

  RegionEditor& m_regions;
  // White: the pixel as the picture shows it; black: inverted.
  QImage m_mask;
  // The picture as it fills the preview; none without a picture.
  QImage m_stretched;
};

// One of the four strips around the preview: draws nothing itself and reports every paint,
// so the window can bring the outlines back after the frame was uncovered.
class PaintStrip : public QWidget {
  Q_OBJECT

 public:
  using QWidget::QWidget;

 Q_SIGNALS:
  void painted();

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace tarvix::client
