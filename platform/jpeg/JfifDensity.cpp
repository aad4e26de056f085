#include "platform/jpeg/JfifDensity.h"

#include <algorithm>
#include <array>

namespace tarvix::jpeg {
namespace {

constexpr std::size_t kSearchBytes = 50;
constexpr std::array<std::uint8_t, 5> kJfifId = {'J', 'F', 'I', 'F', 0};
// From the "J": version at 5, then the unit and both densities up to 12.
constexpr std::size_t kFieldsEnd = 12;

}  // namespace

std::optional<std::size_t> FindJfifIdentifier(std::span<const std::uint8_t> data) {
  const auto searched = data.first(std::min(kSearchBytes, data.size()));
  const auto found = std::search(searched.begin(), searched.end(), kJfifId.begin(), kJfifId.end());
  if (found == searched.end())
    return std::nullopt;
  return static_cast<std::size_t>(found - searched.begin());
}

std::vector<std::uint8_t> PatchJfifDensity(std::vector<std::uint8_t> data, std::uint16_t xDensity,
                                           std::uint16_t yDensity) {
  const std::optional<std::size_t> found = FindJfifIdentifier(data);
  if (!found)
    return data;
  const std::size_t j = *found;
  // A header cut off before its density fields is left alone rather than extended with
  // bytes that were never there.
  if (j + kFieldsEnd > data.size())
    return data;
  std::uint8_t* fields = data.data() + j + kJfifUnitOffset;
  fields[0] = kJfifDotsPerInch;
  fields[1] = static_cast<std::uint8_t>(xDensity >> 8);
  fields[2] = static_cast<std::uint8_t>(xDensity & 0xFF);
  fields[3] = static_cast<std::uint8_t>(yDensity >> 8);
  fields[4] = static_cast<std::uint8_t>(yDensity & 0xFF);
  return data;
}

}  // namespace tarvix::jpeg
