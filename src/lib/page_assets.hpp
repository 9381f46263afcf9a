#pragma once
// The embedded page and the window icon, both compiled into the shell.
#include <cstdint>
#include <span>

#include "fw/assets.hpp"

namespace ov {

const fw::EmbeddedAssets& page_assets();
std::span<const std::uint8_t> window_icon_png();

}  // namespace ov
