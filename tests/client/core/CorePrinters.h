/*
 * Googletest finds these overloads by argument-dependent lookup, so they stay in the namespace of
 * the types they print.
 */
#pragma once

#include <ostream>

#include "client/core/Printing.h"
#include "client/core/QuickSaveCut.h"
#include "client/core/RegionGeometry.h"

// Readable values in test failures.
namespace tarvix::client {

inline void PrintTo(const Region& r, std::ostream* os) {
  *os << "(" << r.Left << ", " << r.Top << ")-(" << r.Right << ", " << r.Bottom << ")";
}
inline void PrintTo(const RegionHit& hit, std::ostream* os) {
  *os << "hit " << static_cast<int>(hit.code) << " of region " << hit.region;
}
inline void PrintTo(const PixelRect& r, std::ostream* os) {
  *os << r.width << " x " << r.height << " at (" << r.x << ", " << r.y << ")";
}
inline void PrintTo(const PrintPlacement& p, std::ostream* os) {
  *os << (p.orientation == PageOrientation::Landscape ? "landscape " : "portrait ");
  // This function is no template, so the overload that prints the target has to be declared above
  // it.
  PrintTo(p.target, os);
}

}  // namespace tarvix::client
