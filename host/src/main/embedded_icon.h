// The window icon, decoded from icons/32x32.png at build time.
#pragma once

#include <cstdint>
#include <vector>

namespace vorlane {

// A fresh copy of the 32 x 32 RGBA pixels (4,096 bytes).
std::vector<std::uint8_t> window_icon_rgba();

}  // namespace vorlane
