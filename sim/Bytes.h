#pragma once
// A frame or a piece of one, as it travels on the meter line.
#include <cstdint>
#include <vector>

namespace sim {

using TBytes = std::vector<std::uint8_t>;

}  // namespace sim
