#pragma once

#include "client/core/RegionGeometry.h"

namespace tarvix::client {

// The block of the preview picture that a quick save cuts out for a region, in the
// picture's own pixels: the region scaled by picture size / preview size, each axis on its
// own, rounded to nearest with ties to even (412.5 gives 412). The block may reach past
// the picture's edges; what lies beyond is the caller's (white). A preview without size
// cuts nothing. Pure.
PixelRect CutRegionFromPicture(const Region& region, ImageSize picture, ImageSize preview);

}  // namespace tarvix::client
