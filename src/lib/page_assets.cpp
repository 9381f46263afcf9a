#include "lib/page_assets.hpp"

#include "fw/assets.hpp"

// Generated at build time (see src/page.cmake).
const fw::EmbeddedAssets& ov_page();
const fw::EmbeddedAssets& ov_icons();

namespace ov {

const fw::EmbeddedAssets& page_assets() { return ov_page(); }

std::span<const std::uint8_t> window_icon_png() {
  // Kept decompressed once for the life of the process.
  static const fw::Result<fw::Asset> icon = ov_icons().get("/128x128.png");
  if (!icon) return {};
  return std::span<const std::uint8_t>(icon->bytes.data(), icon->bytes.size());
}

}  // namespace ov
