#include "platform/jpeg/JfifDensity.h"

#include <algorithm>
#include <array>

namespace tarvix::jpeg {
namespace {

constexpr std::size_t kSearchBytes = 50;
constexpr std::array<std::uint8_t, 5> kJfifId = {'J', 'F', 'I', 'F', 0};
// From the "J": version at 5, unit at 7, X density at 8, Y density at 10.
constexpr std::size_t kUnitOffset = 7;
constexpr std::size_t kFieldsEnd = 12;
constexpr std::uint8_t kDotsPerInch = 1;

}  // namespace

std::vector<std::uint8_t> PatchJfifDensity(std::vector<std::uint8_t> data, std::uint16_t xDensity,
                                           std::uint16_t yDensity) {
  const auto searchEnd =
      data.begin() + static_cast<std::ptrdiff_t>(std::min(kSearchBytes, data.size()));
  const auto found = std::search(data.begin(), searchEnd, kJfifId.begin(), kJfifId.end());
  if (found == searchEnd)
    return data;
  const auto j = static_cast<std::size_t>(found - data.begin());
  // A header cut off before its density fields is left alone rather than extended with
  // bytes that were never there.
  if (j + kFieldsEnd > data.size())
    return data;
  std::uint8_t* fields = data.data() + j + kUnitOffset;
  fields[0] = kDotsPerInch;
  fields[1] = static_cast<std::uint8_t>(xDensity >> 8);
  fields[2] = static_cast<std::uint8_t>(xDensity & 0xFF);
  fields[3] = static_cast<std::uint8_t>(yDensity >> 8);
  fields[4] = static_cast<std::uint8_t>(yDensity & 0xFF);
  return data;
}

}  // namespace tarvix::jpeg
