#pragma once

// Expectations on the JPEG files the client writes. Header-only, for the test programs that
// link the JPEG layer.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/image/Bitmap.h"
#include "platform/jpeg/JpegImage.h"

namespace tarvix::test {

// saved is what the client makes of a BMP transfer file that held bmp: the bytes of a JPEG
// object of its own at quality 90 in colour (three components, also for a grey BMP) with
// the encoder's default density (no unit, 1 by 1).
inline void ExpectBmpConversion(const std::vector<std::uint8_t>& saved, const image::Bitmap& bmp) {
  const jpeg::JpegInfo info = jpeg::ReadJpegInfo(saved);
  EXPECT_EQ(info.components, 3);
  EXPECT_EQ(info.densityUnit, 0);
  EXPECT_EQ(info.xDensity, 1);
  EXPECT_EQ(info.yDensity, 1);
  jpeg::JpegImage own;
  own.setQuality(90);
  own.assign(bmp);
  EXPECT_EQ(saved, own.data());
}

}  // namespace tarvix::test
