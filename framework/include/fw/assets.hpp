#pragma once
// The embedded front-end: every file stored brotli-compressed under its path from the
// site root, decompressed as it is served.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fw/result.hpp"

namespace fw {

struct AssetEntry {
  std::string_view path;       // "/index.html", "/assets/index-abc.js"
  std::string_view mime;       // content type
  std::uint64_t offset;        // into the blob
  std::uint64_t compressed_size;
  std::uint64_t size;          // decompressed
};

struct Asset {
  std::string mime;
  std::vector<std::uint8_t> bytes;
};

class EmbeddedAssets {
 public:
  EmbeddedAssets() = default;
  EmbeddedAssets(std::span<const AssetEntry> entries, std::span<const std::uint8_t> blob)
      : entries_(entries), blob_(blob) {}

  // Looks a request path up ("/" means "/index.html"; query and fragment ignored;
  // percent-escapes decoded). A missing file, a path that climbs out of the root and an
  // entry that does not decompress to its recorded size are all errors (served as 404).
  Result<Asset> get(std::string_view request_path) const;

  bool contains(std::string_view request_path) const;
  std::vector<std::string> paths() const;
  std::size_t size() const { return entries_.size(); }

 private:
  std::span<const AssetEntry> entries_;
  std::span<const std::uint8_t> blob_;
};

// Content type for a file name by its extension ("application/octet-stream" if unknown).
std::string_view mime_type_for(std::string_view file_name);

// Normalises a request path to the table's key form, or an error for a path that is
// not servable ("..", NUL, bad escapes).
Result<std::string> normalize_asset_path(std::string_view request_path);

}  // namespace fw
