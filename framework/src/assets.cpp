/*
 * Serves files from one compiled-in block of Brotli data. A request path is first brought to a
 * single normal form, which is then compared with the stored entry paths; the matching entry gives
 * the place, sizes and MIME type needed to unpack the file. Lookups and existence checks share
 * that normal form, so stored paths must already be written in it: a leading slash, no empty or
 * dot segments. Failures come back as error results.
 */
#include "fw/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <cctype>

namespace fw {
namespace {

// Gives -1 for anything but a hex digit, which the caller uses to refuse the escape.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// The query and fragment are cut before decoding, so an escaped %3F stays part of the name.
// Decoding comes before the split into segments, so "/a/%2e%2e/b" is refused like "/a/../b". It
// runs once only: "%252e" becomes the literal text "%2e".
Result<std::string> normalize_asset_path(std::string_view request) {
  request = request.substr(0, request.find_first_of("?#"));
  std::string decoded;
  for (std::size_t i = 0; i < request.size(); ++i) {
    char c = request[i];
    if (c == '%') {
      // Both digits must exist: "%4" has size 2 and 0 + 2 >= 2 fails, while "%41" has size 3 and
      // yields 4 * 16 + 1 = 65, the letter A.
      if (i + 2 >= request.size()) return err("bad escape");
      int hi = hex_value(request[i + 1]);
      int lo = hex_value(request[i + 2]);
      if (hi < 0 || lo < 0) return err("bad escape");
      c = static_cast<char>(hi * 16 + lo);
      i += 2;
    }
    // Tested after decoding, so %00 and %5C are caught as well as the raw characters.
    if (c == '\0' || c == '\\') return err("invalid character in path");
    decoded.push_back(c);
  }
  if (decoded.empty() || decoded.front() != '/') decoded.insert(decoded.begin(), '/');
  // No segment may climb or be empty-named tricks; "." segments are dropped.
  std::string out;
  std::size_t pos = 1;
  while (pos <= decoded.size()) {
    std::size_t next = decoded.find('/', pos);
    if (next == std::string::npos) next = decoded.size();
    std::string_view seg(decoded.data() + pos, next - pos);
    if (seg == "..") return err("path leaves the site root");
    if (!seg.empty() && seg != ".") {
      out += "/";
      out += seg;
    }
    pos = next + 1;
  }
  // "/" and "/docs/" become "/index.html" and "/docs/index.html", while "/docs" is left as it is
  // and must match an entry of that name.
  if (out.empty() || decoded.back() == '/') out += "/index.html";
  return out;
}

Result<Asset> EmbeddedAssets::get(std::string_view request_path) const {
  auto key = normalize_asset_path(request_path);
  if (!key) return err(key.error());
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [&](const AssetEntry& e) { return e.path == *key; });
  if (it == entries_.end()) return err("not found: " + *key);
  // Written as a subtraction because offset + compressed_size could wrap around; the first test
  // keeps the subtraction from going below zero. With a blob of 100 and an offset of 90, a
  // compressed size of 20 exceeds the 10 left.
  if (it->offset > blob_.size() || it->compressed_size > blob_.size() - it->offset) {
    return err("entry out of range: " + *key);
  }
  Asset asset;
  asset.mime = std::string(it->mime);
  asset.bytes.resize(it->size);
  // Passed in as the room available and set by the decoder to the bytes written. A shorter result
  // is refused too, since the rest of the buffer would be zero filler.
  std::size_t decoded_size = it->size;
  auto status = BrotliDecoderDecompress(it->compressed_size, blob_.data() + it->offset,
                                        &decoded_size, asset.bytes.data());
  if (status != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != it->size) {
    return err("corrupt entry: " + *key);
  }
  return asset;
}

// Looks at the path alone, so get can still fail for a path found here if its data is out of range
// or corrupt. A malformed path counts as not contained.
bool EmbeddedAssets::contains(std::string_view request_path) const {
  auto key = normalize_asset_path(request_path);
  return key && std::any_of(entries_.begin(), entries_.end(),
                            [&](const AssetEntry& e) { return e.path == *key; });
}

std::vector<std::string> EmbeddedAssets::paths() const {
  std::vector<std::string> out;
  for (const auto& e : entries_) out.emplace_back(e.path);
  return out;
}

// Uses the text after the last dot, so "app.min.js" is JavaScript. No dot, or an unlisted
// extension, gives the generic binary type. The returned view refers to a string literal and stays
// valid.
std::string_view mime_type_for(std::string_view name) {
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  std::string ext(name.substr(dot + 1));
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  static const std::pair<const char*, const char*> table[] = {
      {"html", "text/html"},       {"htm", "text/html"},
      {"js", "text/javascript"},   {"mjs", "text/javascript"},
      {"css", "text/css"},         {"json", "application/json"},
      {"map", "application/json"}, {"svg", "image/svg+xml"},
      {"png", "image/png"},        {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},      {"gif", "image/gif"},
      {"webp", "image/webp"},      {"avif", "image/avif"},
      {"ico", "image/x-icon"},     {"woff", "font/woff"},
      {"woff2", "font/woff2"},     {"ttf", "font/ttf"},
      {"otf", "font/otf"},         {"txt", "text/plain"},
      {"wasm", "application/wasm"}, {"webmanifest", "application/manifest+json"},
      {"mp3", "audio/mpeg"},       {"wav", "audio/wav"},
      {"mp4", "video/mp4"},        {"webm", "video/webm"},
  };
  for (const auto& [e, m] : table) {
    if (ext == e) return m;
  }
  return "application/octet-stream";
}

}  // namespace fw
