#include "client/core/QuickSaveCut.h"

#include <cmath>

namespace tarvix::client {
namespace {

// nearbyint rounds to nearest with ties to even in the default rounding mode.
int Near(double value) {
  return static_cast<int>(std::nearbyint(value));
}

}  // namespace

PixelRect CutRegionFromPicture(const Region& region, ImageSize picture, ImageSize preview) {
  if (preview.width <= 0 || preview.height <= 0)
    return {};
  const double sx = static_cast<double>(picture.width) / preview.width;
  const double sy = static_cast<double>(picture.height) / preview.height;
  return {Near(region.Left * sx), Near(region.Top * sy), Near((region.Right - region.Left) * sx),
          Near((region.Bottom - region.Top) * sy)};
}

}  // namespace tarvix::client
