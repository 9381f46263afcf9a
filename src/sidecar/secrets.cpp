/*
 * Turns random bytes from libsodium into version-4 UUID text and joins five such texts into one
 * set of launch secrets. A failure of the random source passes up through each layer as an error,
 * so a caller gets complete secrets or none.
 */
#include "secrets.hpp"

#include <sodium.h>

#include <cstdint>

namespace ov::sidecar {

namespace {

fw::Result<void> fill_random(std::uint8_t* buf, std::size_t len) {
  // sodium_init returns 1 when the library is already set up, so calling it again for each UUID is
  // fine; a negative result alone means failure.
  if (sodium_init() < 0) return fw::err("生成启动密钥失败: the random source is unavailable");
  randombytes_buf(buf, len);
  return {};
}

}  // namespace

fw::Result<std::string> new_uuid_v4() {
  std::uint8_t b[16];
  if (auto r = fill_random(b, sizeof b); !r) return fw::err(r.error());
  // The mask keeps the random low half and the OR sets the version digit: 0xAB becomes 0x4B.
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static constexpr char hex[] = "0123456789abcdef";
  std::string s;
  s.reserve(36);
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) s.push_back('-');
    s.push_back(hex[b[i] >> 4]);
    s.push_back(hex[b[i] & 0x0F]);
  }
  return s;
}

fw::Result<LaunchSecrets> make_launch_secrets() {
  std::string parts[5];
  for (auto& p : parts) {
    auto u = new_uuid_v4();
    if (!u) return fw::err(u.error());
    p = std::move(*u);
  }
  return LaunchSecrets{parts[0] + parts[1], parts[2] + parts[3], parts[4]};
}

}  // namespace ov::sidecar
