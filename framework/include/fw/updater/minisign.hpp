#pragma once
// Minisign public keys and signatures, checked with libsodium.
#include <sodium.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fw/result.hpp"

namespace fw::updater::minisign {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = false;  // "ED": over the BLAKE2b-512 hash; legacy "Ed": over the bytes
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// `text` is the content of a ".pub" / ".sig" file (not base64-wrapped).
Result<PublicKey> parse_public_key(std::string_view text);
Result<Signature> parse_signature(std::string_view text);

// Checks a signature over data that arrives in pieces, so the data never needs to be
// held whole: both "ED" (BLAKE2b-512 of the data) and legacy "Ed" (Ed25519 over the
// data itself, whose hash is SHA-512 over R, the key and the data) are computed as the
// pieces pass.
class StreamVerifier {
 public:
  StreamVerifier(const PublicKey& key, const Signature& sig);
  void update(std::string_view piece);
  // Key id, the signature over everything fed and the global signature over signature
  // + trusted comment. Call once.
  Result<void> finish();

 private:
  PublicKey key_;
  Signature sig_;
  crypto_generichash_state blake_;
  crypto_hash_sha512_state sha_;
};

// Key id, the signature over `data` and the global signature over signature + trusted comment.
Result<void> verify(const PublicKey& key, const Signature& sig, std::string_view data);

// The first tab-separated "version:" field of the trusted comment must name `release_version`.
Result<void> check_version_binding(const Signature& sig, std::string_view release_version,
                                   bool require_signed_version);

// The whole check the updater makes before anything is written: both texts are the
// base64 forms carried by the configuration and the release manifest.
Result<void> verify_release(std::string_view pubkey_base64, std::string_view signature_base64,
                            std::string_view data, std::string_view release_version,
                            bool require_signed_version);

// The same check for data that arrives in pieces. The key and signature texts are read
// at once; a failure to read them is reported by finish, after the data, as the
// one-piece check reports it.
class ReleaseVerifier {
 public:
  ReleaseVerifier(std::string_view pubkey_base64, std::string_view signature_base64);
  void update(std::string_view piece);
  Result<void> finish(std::string_view release_version, bool require_signed_version);

 private:
  Result<void> setup_ = {};
  std::optional<Signature> sig_;
  std::optional<StreamVerifier> stream_;
};

}  // namespace fw::updater::minisign
