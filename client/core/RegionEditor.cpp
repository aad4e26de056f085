#include "client/core/RegionEditor.h"

namespace tarvix::client {

PointerShape PointerFor(HitCode code) {
  switch (code) {
    case HitCode::HitInside:
      return PointerShape::Move;
    case HitCode::HitTopLeft:
    case HitCode::HitBottomRight:
      return PointerShape::SizeNwse;
    case HitCode::HitTopRight:
    case HitCode::HitBottomLeft:
      return PointerShape::SizeNesw;
    case HitCode::HitNone:
      break;
  }
  return PointerShape::Arrow;
}

HitCode RegionEditor::hitTest(int x, int y) {
  const RegionHit hit = HitTestRegions(Regions(), x, y);
  if (hit.code != HitCode::HitNone)
    m_lastHitRegion = hit.region;
  return hit.code;
}

RegionResponse RegionEditor::press(int x, int y) {
  m_bandDrawn = false;
  m_dragStart = {x, y};
  m_grabCode = hitTest(x, y);
  m_grabbedRegion = m_lastHitRegion;
  m_dragging = true;
  return {};
}

RegionResponse RegionEditor::move(int x, int y, bool leftButtonHeld) {
  const HitCode code = hitTest(x, y);
  RegionResponse response;
  if (!leftButtonHeld) {
    response.pointer = PointerFor(code);
    return response;
  }
  if (!m_dragging)
    return response;
  if (m_grabCode == HitCode::HitNone)
    dragBand(x, y, response);
  else if (m_grabCode == HitCode::HitInside)
    dragRegion(x, y, response);
  else
    dragHandle(x, y, response);
  return response;
}

void RegionEditor::dragBand(int x, int y, RegionResponse& response) {
  if (!RegionInImage(m_dragStart.X, m_dragStart.Y, x, y, m_preview))
    ClipToImage(m_dragStart.X, m_dragStart.Y, x, y, m_preview);
  // Bands grow only to the lower right of the press point; the last one drawn stays.
  if (x < m_dragStart.X || y < m_dragStart.Y)
    return;
  if (m_bandDrawn)
    response.toggles.push_back(band());
  m_bandDrawn = true;
  m_bandEnd = {x, y};
  response.toggles.push_back(band());
}

void RegionEditor::dragHandle(int x, int y, RegionResponse& response) {
  // The grabbed corner follows the pointer; a side that got too short pushes the moved
  // edge back.
  const auto moveLowEdge = [](int& low, int high, int to) {
    low = to;
    if (high - low < kMinSide)
      low = high - kMinSide;
  };
  const auto moveHighEdge = [](int low, int& high, int to) {
    high = to;
    if (high - low < kMinSide)
      high = low + kMinSide;
  };
  const bool left = m_grabCode == HitCode::HitTopLeft || m_grabCode == HitCode::HitBottomLeft;
  const bool top = m_grabCode == HitCode::HitTopLeft || m_grabCode == HitCode::HitTopRight;
  Region r = grabbed();
  if (left)
    moveLowEdge(r.Left, r.Right, x);
  else
    moveHighEdge(r.Left, r.Right, x);
  if (top)
    moveLowEdge(r.Top, r.Bottom, y);
  else
    moveHighEdge(r.Top, r.Bottom, y);
  if (!RegionInImage(r, m_preview))
    ClipToImage(r.Left, r.Top, r.Right, r.Bottom, m_preview);
  // Clipping may have made a side too short again: then this step is dropped.
  if (r.Right - r.Left < kMinSide || r.Bottom - r.Top < kMinSide)
    return;
  response.toggles.push_back(grabbed());
  grabbed() = r;
  response.toggles.push_back(r);
}

void RegionEditor::dragRegion(int x, int y, RegionResponse& response) {
  const int dx = x - m_dragStart.X, dy = y - m_dragStart.Y;
  Region r = grabbed();
  r.Left += dx, r.Right += dx;
  r.Top += dy, r.Bottom += dy;
  if (!RegionInImage(r, m_preview))
    ShiftRegionIntoImage(r, m_preview);
  response.toggles.push_back(grabbed());
  grabbed() = r;
  // The drag point follows the pointer even where the region was held back at an edge,
  // so the region slides along the edge and comes back as soon as the pointer turns.
  m_dragStart = {x, y};
  response.toggles.push_back(r);
}

RegionResponse RegionEditor::release() {
  RegionResponse response;
  // Only the first release after a press ends its band: with two buttons down, a second
  // release would otherwise store the same region twice.
  const bool bandEnds = drawnBand().has_value();
  m_dragging = false;
  if (!bandEnds)
    return response;
  const bool bigEnough =
      m_bandEnd.X - m_dragStart.X >= kMinSide && m_bandEnd.Y - m_dragStart.Y >= kMinSide;
  if (bigEnough && m_regionCount < kMaxRegions) {
    // The band's outline stays on the screen as the new region's.
    m_regions[static_cast<std::size_t>(m_regionCount)] = band();
    ++m_regionCount;
  } else {
    response.toggles.push_back(band());
  }
  return response;
}

std::optional<Region> RegionEditor::drawnBand() const {
  if (m_dragging && m_grabCode == HitCode::HitNone && m_bandDrawn)
    return band();
  return std::nullopt;
}

void RegionEditor::clear() {
  m_regionCount = 0;
  m_dragging = false;
}

}  // namespace tarvix::client
