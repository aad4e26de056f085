#pragma once

// The preview picture of the main window with the regions marked on it. Outlines are
// drawn by inversion: an inversion mask in preview pixels records which pixels show
// inverted, each outline drawn toggles its pixels (so drawing it again erases it), and the
// paint event inverts those pixels of the picture. The mouse drags on the preview go to a
// RegionEditor, whose answers say what to toggle and which pointer to show. Main thread.

#include <QImage>
#include <QWidget>

#include "client/core/RegionEditor.h"
#include "client/window/PictureBox.h"

class QRegion;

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

  // Whether the pixel (x, y) of the preview shows inverted.
  bool inverted(int x, int y) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  // Draws (or erases) one outline in the mask; dirty, if given, collects the pixels it
  // changed.
  void toggle(const Region& outline, QRegion* dirty);
  // Carries out the editor's answer: the outlines toggled are repainted, nothing else.
  void apply(const RegionResponse& response);

  RegionEditor& m_regions;
  // White: the picture's pixel as it is; black: inverted. Preview-sized whatever the
  // picture's own size, so a drag step costs the same for every picture.
  QImage m_mask;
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
