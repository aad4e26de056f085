#pragma once

#include <array>
#include <optional>
#include <span>
#include <vector>

#include "client/core/RegionGeometry.h"

namespace tarvix::client {

// The pointer shapes of the preview.
enum class PointerShape {
  Arrow,     // over no region
  Move,      // inside a region: four-headed arrow
  SizeNwse,  // top-left and bottom-right handles: diagonal arrow, top-left to bottom-right
  SizeNesw,  // top-right and bottom-left handles: diagonal arrow, top-right to bottom-left
};

PointerShape PointerFor(HitCode code);

// What the preview must do after a mouse event.
struct RegionResponse {
  // Outlines to draw by inversion, in this order (RegionOutline of each). Erasing and
  // drawing are the same operation: an outline on the screen is erased by drawing it again.
  std::vector<Region> toggles;
  // The pointer to show; none: keep the current one (always so while the left button is
  // held).
  std::optional<PointerShape> pointer;
  bool operator==(const RegionResponse&) const = default;
};

// The regions marked on the preview and the mouse drags that make, move and resize them.
// A press starts a drag whose kind the press point fixes: on no region a rubber band that
// becomes a new region at the release when it is at least 15 x 15, inside a region a move,
// on a handle a resize; sides never get shorter than 15. Touches no widget: each event
// returns what the preview must draw and show. Main thread, like the preview it serves.
class RegionEditor {
 public:
  static constexpr int kMaxRegions = 100;
  static constexpr int kMinSide = 15;  // Right - Left and Bottom - Top of every region made

  struct Point {
    int X = 0;
    int Y = 0;
    bool operator==(const Point&) const = default;
  };

  // The preview's current size; x and y of the events are in its pixels.
  explicit RegionEditor(ImageSize preview) : m_preview(preview) {}
  void setPreviewSize(ImageSize preview) { m_preview = preview; }
  ImageSize previewSize() const { return m_preview; }

  // A button went down at (x, y) inside the preview (any button).
  RegionResponse press(int x, int y);
  // The pointer moved to (x, y), which may lie outside the preview while a button is held.
  RegionResponse move(int x, int y, bool leftButtonHeld);
  // A button went up (any button); ends the drag. Only a rubber band has work left here.
  RegionResponse release();

  // Forgets every region (their outlines stay on the screen until the preview is painted
  // again) and ends a drag under way.
  void clear();

  // Regions 1 to RegionCount, in the order they were made.
  std::span<const Region> Regions() const {
    return std::span(m_regions).first(static_cast<std::size_t>(m_regionCount));
  }
  int RegionCount() const { return m_regionCount; }
  Point DragStart() const { return m_dragStart; }
  Point BandEnd() const { return m_bandEnd; }
  bool BandDrawn() const { return m_bandDrawn; }
  HitCode GrabCode() const { return m_grabCode; }
  // The rubber band that is on the screen now: one was drawn during the drag under way.
  std::optional<Region> drawnBand() const;
  int GrabbedRegion() const { return m_grabbedRegion; }
  int LastHitRegion() const { return m_lastHitRegion; }

 private:
  // Hit test over the regions; a hit updates LastHitRegion.
  HitCode hitTest(int x, int y);
  Region& grabbed() { return m_regions[static_cast<std::size_t>(m_grabbedRegion - 1)]; }
  // The rubber band last drawn.
  Region band() const { return {m_dragStart.X, m_dragStart.Y, m_bandEnd.X, m_bandEnd.Y}; }
  void dragBand(int x, int y, RegionResponse& response);
  void dragHandle(int x, int y, RegionResponse& response);
  void dragRegion(int x, int y, RegionResponse& response);

  ImageSize m_preview;
  std::array<Region, kMaxRegions> m_regions{};
  int m_regionCount = 0;
  Point m_dragStart;
  Point m_bandEnd;
  bool m_bandDrawn = false;
  HitCode m_grabCode = HitCode::HitNone;
  int m_grabbedRegion = 0;
  int m_lastHitRegion = 0;
  // From a press to the next release; moves change nothing outside a drag.
  bool m_dragging = false;
};

}  // namespace tarvix::client
