/*
 * Verifies minisign signatures over data that arrives in pieces, and ties a release to the version
 * it was signed for. ReleaseVerifier decodes the base64 key and signature texts, parses them and
 * feeds a StreamVerifier. Its finish checks the data signature first, then the global signature
 * that covers the trusted comment, and last the version named in that comment. This order matters,
 * because the comment's content means nothing until its signature holds. Setup errors are stored
 * and reported by finish.
 */
#include "fw/updater/minisign.hpp"

#include <sodium.h>

#include <cstring>
#include <optional>
#include <vector>

#include "fw/updater/version.hpp"

namespace fw::updater::minisign {
namespace {

bool ensure_sodium() {
  // The static runs sodium_init once, even with several threads. A result of 1 means already
  // initialized, so anything from 0 up is success.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

Result<std::string> base64_decode(std::string_view text) {
  // Room for the largest possible result plus slack: a 56-character key line gets 56 / 4 * 3 + 3 =
  // 45 bytes and decodes to 42.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t len = 0;
  const char* end = nullptr;
  // Given an end pointer, the decoder stops at the first foreign character and still succeeds.
  // Comparing end with the end of the text is what rejects trailing spaces, line breaks or other
  // extra characters.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                        nullptr, &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return err("invalid base64");
  out.resize(len);
  return out;
}

// The returned views point into text, which must outlive them. One carriage return before a line
// feed is dropped, blank lines are kept, and a final line feed adds no extra line.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto nl = text.find('\n');
    auto line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

constexpr std::string_view kUntrusted = "untrusted comment:";
// The closing space is part of the prefix, so cutting it off leaves exactly the text that was
// signed.
constexpr std::string_view kTrusted = "trusted comment: ";

}  // namespace

// The decoded key line is 2 bytes of algorithm, 8 of key id and 32 of key, 42 in total. Lines
// after the second are ignored.
Result<PublicKey> parse_public_key(std::string_view text) {
  auto lines = split_lines(text);
  if (lines.size() < 2 || !lines[0].starts_with(kUntrusted))
    return err("invalid public key: expected an untrusted comment line and a key line");
  auto raw = base64_decode(lines[1]);
  if (!raw || raw->size() != 42) return err("invalid public key: invalid encoding in the key line");
  if (raw->compare(0, 2, "Ed") != 0) return err("invalid public key: unsupported signature algorithm");
  PublicKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.key.data(), raw->data() + 10, 32);
  return key;
}

// The second line decodes to 2 + 8 + 64 = 74 bytes: algorithm, key id and signature. The fourth
// holds the 64-byte global signature.
Result<Signature> parse_signature(std::string_view text) {
  auto lines = split_lines(text);
  if (lines.size() < 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
    return err("invalid signature: expected four lines with an untrusted and a trusted comment");
  auto raw = base64_decode(lines[1]);
  if (!raw || raw->size() != 74) return err("invalid signature: invalid encoding in the signature line");
  Signature sig;
  // The case of one letter decides the mode: "ED" signs a hash of the data, "Ed" the data itself.
  if (raw->compare(0, 2, "ED") == 0)
    sig.prehashed = true;
  else if (raw->compare(0, 2, "Ed") != 0)
    return err("invalid signature: unsupported signature algorithm");
  std::memcpy(sig.key_id.data(), raw->data() + 2, 8);
  std::memcpy(sig.signature.data(), raw->data() + 10, 64);
  sig.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  auto global = base64_decode(lines[3]);
  if (!global || global->size() != 64) return err("invalid signature: invalid encoding in the global signature line");
  std::memcpy(sig.global_signature.data(), global->data(), 64);
  return sig;
}

// Starts both hashes, though update feeds just the one that the signature's mode needs. A
// libsodium failure is ignored here because a constructor cannot return it; finish asks again and
// reports it.
StreamVerifier::StreamVerifier(const PublicKey& key, const Signature& sig) : key_(key), sig_(sig) {
  (void)ensure_sodium();
  static_assert(crypto_generichash_BYTES_MAX == 64);
  crypto_generichash_init(&blake_, nullptr, 0, crypto_generichash_BYTES_MAX);
  // Ed25519's challenge hash: SHA-512 over R (the signature's first half), the key and the data.
  crypto_hash_sha512_init(&sha_);
  crypto_hash_sha512_update(&sha_, sig_.signature.data(), 32);
  crypto_hash_sha512_update(&sha_, key_.key.data(), key_.key.size());
}

// Pieces must arrive in their original order, but where the data is split makes no difference to
// the result.
void StreamVerifier::update(std::string_view piece) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(piece.data());
  if (sig_.prehashed)
    crypto_generichash_update(&blake_, bytes, piece.size());
  else
    crypto_hash_sha512_update(&sha_, bytes, piece.size());
}

namespace {

// Ed25519 verification (RFC 8032, as libsodium checks it) from the finished challenge
// hash: [S]B == R + [k]A with k = SHA-512(R || A || M) mod L, S canonical, R and A
// valid points.
bool ed25519_holds(const unsigned char* sig, const unsigned char* key, const unsigned char* challenge_hash) {
  const unsigned char* r = sig;
  const unsigned char* s = sig + 32;
  // The reduce function takes 64 bytes, so S is extended with zeros in its high, little-endian
  // half. A canonical S comes back unchanged, and any difference means it was out of range.
  unsigned char wide[64] = {0};
  std::memcpy(wide, s, 32);
  unsigned char s_reduced[32];
  crypto_core_ed25519_scalar_reduce(s_reduced, wide);
  if (sodium_memcmp(s_reduced, s, 32) != 0) return false;  // S >= L
  if (!crypto_core_ed25519_is_valid_point(r) || !crypto_core_ed25519_is_valid_point(key)) return false;
  unsigned char k[32], sb[32], ka[32], sum[32];
  crypto_core_ed25519_scalar_reduce(k, challenge_hash);
  // The noclamp variants are needed because clamping would change bits of S and k, and the
  // equation would no longer hold.
  if (crypto_scalarmult_ed25519_base_noclamp(sb, s) != 0) return false;
  if (crypto_scalarmult_ed25519_noclamp(ka, k, key) != 0) return false;
  if (crypto_core_ed25519_add(sum, r, ka) != 0) return false;
  return sodium_memcmp(sum, sb, 32) == 0;
}

}  // namespace

// Finalizing uses up the hash state, so call this once, after the last update.
Result<void> StreamVerifier::finish() {
  if (!ensure_sodium()) return err("signature verification is unavailable: libsodium failed to start");
  // This gives a clearer message when the wrong key is in use. A matching id proves nothing by
  // itself; the signature checks below decide.
  if (key_.key_id != sig_.key_id)
    return err("the signature was made with a different key than the built-in public key (key id mismatch)");
  bool holds = false;
  if (sig_.prehashed) {
    std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash_final(&blake_, hash.data(), hash.size());
    // In prehashed mode the signed message is the 64-byte digest, so the ordinary one-shot check
    // can be used on it.
    holds = crypto_sign_verify_detached(sig_.signature.data(), hash.data(), hash.size(), key_.key.data()) == 0;
  } else {
    unsigned char challenge[crypto_hash_sha512_BYTES];
    crypto_hash_sha512_final(&sha_, challenge);
    holds = ed25519_holds(sig_.signature.data(), key_.key.data(), challenge);
  }
  if (!holds) return err("signature verification failed: the update does not match its signature");
  // The global signature covers the 64 signature bytes followed by the trusted comment, so a
  // comment taken from another signature does not pass.
  std::string global(reinterpret_cast<const char*>(sig_.signature.data()), sig_.signature.size());
  global += sig_.trusted_comment;
  if (crypto_sign_verify_detached(sig_.global_signature.data(), reinterpret_cast<const unsigned char*>(global.data()),
                                  global.size(), key_.key.data()) != 0)
    return err("signature verification failed: the trusted comment does not match its global signature");
  return {};
}

Result<void> verify(const PublicKey& key, const Signature& sig, std::string_view data) {
  StreamVerifier verifier(key, sig);
  verifier.update(data);
  return verifier.finish();
}

// Looks for a `version:` field in the tab-separated trusted comment and compares it with the
// announced version. The comment must already have passed StreamVerifier::finish, since nothing
// here checks its signature.
Result<void> check_version_binding(const Signature& sig, std::string_view release_version,
                                   bool require_signed_version) {
  std::string_view rest = sig.trusted_comment;
  std::optional<std::string_view> signed_version;
  while (true) {
    auto tab = rest.find('\t');
    auto field = rest.substr(0, tab);
    if (field.starts_with("version:")) {
      // Skips the 8 characters of the prefix; the first such field wins. In a comment of "file:a",
      // a tab and "version:1.2.0", the second pass finds "1.2.0".
      signed_version = field.substr(8);
      break;
    }
    if (tab == std::string_view::npos) break;
    rest.remove_prefix(tab + 1);
  }
  if (!signed_version) {
    if (require_signed_version)
      return err(
          "The update signature does not specify the version it was signed for, which `requireSignedVersion` "
          "requires. Re-sign and re-publish this release, or disable `requireSignedVersion`.");
    return {};
  }
  auto a = Version::parse_release(*signed_version);
  auto b = Version::parse_release(release_version);
  // If both texts parse, they are compared as versions; if either does not, the raw texts must be
  // identical.
  const bool same = (a && b) ? *a == *b : *signed_version == release_version;
  if (!same)
    return err("The update was signed for version " + std::string(*signed_version) +
               " but the update endpoint announced version " + std::string(release_version) +
               ". The endpoint response may have been tampered with to force installing a different release.");
  return {};
}

// Any failure leaves stream_ empty and its reason in setup_, so the object can still be used
// normally and the error comes out at finish.
ReleaseVerifier::ReleaseVerifier(std::string_view pubkey_base64, std::string_view signature_base64) {
  auto pub_text = base64_decode(pubkey_base64);
  if (!pub_text) {
    setup_ = err("The updater public key is not a valid base64 string: it must be the content of a minisign \".pub\" file");
    return;
  }
  auto key = parse_public_key(*pub_text);
  if (!key) {
    setup_ = err(key.error());
    return;
  }
  auto sig_text = base64_decode(signature_base64);
  if (!sig_text) {
    setup_ = err("The signature " + std::string(signature_base64) +
                 " is not a valid base64 string: it must be the content of the release's \".sig\" file");
    return;
  }
  auto sig = parse_signature(*sig_text);
  if (!sig) {
    setup_ = err(sig.error());
    return;
  }
  sig_ = std::move(*sig);
  stream_.emplace(*key, *sig_);
}

void ReleaseVerifier::update(std::string_view piece) {
  // After a failed setup the data is dropped without notice here; finish then returns the stored
  // error.
  if (stream_) stream_->update(piece);
}

Result<void> ReleaseVerifier::finish(std::string_view release_version, bool require_signed_version) {
  // This check must come first: stream_ and sig_ are filled only when setup succeeded, and both
  // are dereferenced below.
  if (!setup_) return setup_;
  if (auto ok = stream_->finish(); !ok) return ok;
  return check_version_binding(*sig_, release_version, require_signed_version);
}

// One-call form for data that is already in memory; it runs the same steps as the streaming
// verifier, with a single piece.
Result<void> verify_release(std::string_view pubkey_base64, std::string_view signature_base64,
                            std::string_view data, std::string_view release_version,
                            bool require_signed_version) {
  ReleaseVerifier verifier(pubkey_base64, signature_base64);
  verifier.update(data);
  return verifier.finish(release_version, require_signed_version);
}

}  // namespace fw::updater::minisign
