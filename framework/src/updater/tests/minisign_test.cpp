// Signatures made by the real minisign tool, checked by our verifier.
#include "fw/updater/minisign.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "release_fixture.hpp"

using namespace fw::updater::testing;
namespace ms = fw::updater::minisign;

namespace {

// Holds one directory and two key pairs for the whole suite. Tests verify against the key of
// maker_, while stranger_ supplies signatures that are well formed but made with the wrong key.
class MinisignTest : public ::testing::Test {
 protected:
  // Runs once before the first test, so the keys are not generated again for each one. The
  // directory comes first because both signers are given its path.
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    maker_ = new Signer(dir_->path(), "maker");
    stranger_ = new Signer(dir_->path(), "stranger");
  }
  static void TearDownTestSuite() {
    // Reverse order of creation, so the directory outlives the signers that were given its path.
    delete stranger_;
    delete maker_;
    delete dir_;
  }

  // Signs `payload` and answers the base64 text a manifest would carry.
  static std::string sign(const std::string& payload, const std::string& comment, bool legacy = false,
                          const Signer* who = nullptr) {
    // Each call overwrites the same file. Earlier results stay usable because they are returned as
    // text and do not refer to it.
    const auto file = *dir_ / "payload.bin";
    write_file(file, payload);
    return base64((who ? who : maker_)->sign(file, comment, legacy));
  }

  static inline TempDir* dir_ = nullptr;
  static inline Signer* maker_ = nullptr;
  static inline Signer* stranger_ = nullptr;
};

}  // namespace

TEST_F(MinisignTest, AcceptsPrehashedAndLegacySignatures) {
  const std::string payload = "MZ installer bytes";
  for (bool legacy : {false, true}) {
    // The comment carries the version among other tab-separated fields and matches the announced
    // one, so what varies between the two passes is the signature form.
    const auto sig = sign(payload, "timestamp:1700000000\tfile:setup.exe\tversion:1.0.15", legacy);
    auto ok = ms::verify_release(maker_->pubkey_base64(), sig, payload, "1.0.15", false);
    EXPECT_TRUE(ok) << (legacy ? "legacy: " : "prehashed: ") << ok.error();
  }
}

TEST_F(MinisignTest, VersionBinding) {
  const std::string payload = "bytes";
  // `announced` is the version from the endpoint, and `require` demands that the signed comment
  // names one. A comment without a version passes only when `require` is false.
  struct Case { const char* comment; const char* announced; bool require; bool ok; };
  const Case cases[] = {
      {"version:1.0.15", "1.0.15", false, true},
      {"file:x\tversion:v1.0.15", "1.0.15", false, true},       // leading "v" ignored on both sides
      {"version:1.0.15+2", "1.0.15", false, false},             // build metadata counts
      {"version:not-semver", "not-semver", false, true},        // unparsable: compared as text
      {"timestamp:1\tfile:setup.exe", "1.0.16", false, true},   // no binding, not required
      {"timestamp:1\tfile:setup.exe", "1.0.16", true, false},   // no binding, required
      {"version:1.0.15\tversion:1.0.16", "1.0.16", false, false},  // the first field counts
  };
  for (const auto& c : cases) {
    const auto sig = sign(payload, c.comment);
    auto r = ms::verify_release(maker_->pubkey_base64(), sig, payload, c.announced, c.require);
    EXPECT_EQ(static_cast<bool>(r), c.ok) << c.comment << " / " << c.announced << ": " << (r ? "" : r.error());
  }
  auto mismatch = ms::verify_release(maker_->pubkey_base64(), sign(payload, "version:1.0.15"), payload, "1.0.16", false);
  ASSERT_FALSE(mismatch);
  // The full text is fixed here, with the signed version named before the announced one; swapping
  // them would mislead the reader of the error.
  EXPECT_EQ(mismatch.error(),
            "The update was signed for version 1.0.15 but the update endpoint announced version 1.0.16. The endpoint "
            "response may have been tampered with to force installing a different release.");
  auto required = ms::verify_release(maker_->pubkey_base64(), sign(payload, "file:x"), payload, "1.0.16", true);
  ASSERT_FALSE(required);
  EXPECT_NE(required.error().find("`requireSignedVersion` requires"), std::string::npos);
}

TEST_F(MinisignTest, RefusesForgeries) {
  const std::string payload = "MZ the real installer";
  // The lambda writes the file before the tool signs it. The result stays as plain signature text,
  // not base64, so that it can be edited below.
  const std::string good = maker_->sign([&] {
    write_file(*dir_ / "real.bin", payload);
    return *dir_ / "real.bin";
  }(), "version:1.0.15");

  // The trusted comment line edited after signing: the global signature no longer matches.
  std::string altered = good;
  // "version:1.0.15" is 14 characters long, so exactly that field is replaced and the rest of the
  // file stays as signed.
  altered.replace(altered.find("version:1.0.15"), 14, "version:1.0.16");

  struct Case { const char* name; std::string signature; std::string data; };
  const Case cases[] = {
      {"key id of another key", sign(payload, "version:1.0.15", false, stranger_), payload},
      {"legacy, another key", sign(payload, "version:1.0.15", true, stranger_), payload},
      {"signature over other bytes", base64(good), "MZ a swapped installer"},
      {"trusted comment altered", base64(altered), payload},
      {"not a signature file", base64("hello"), payload},
  };
  for (const auto& c : cases) {
    // Announcing 1.0.16 makes the altered comment agree with the endpoint, so in that case the
    // version check would pass and the broken global signature has to cause the refusal.
    auto r = ms::verify_release(maker_->pubkey_base64(), c.signature, c.data, "1.0.16", false);
    EXPECT_FALSE(r) << c.name;
  }
}

TEST_F(MinisignTest, InvalidBase64NamesTheSignature) {
  // The asterisk and the exclamation mark are outside the base64 alphabet. The message must repeat
  // the bad text, give the reason and mention .sig, so that the faulty input can be found.
  auto r = ms::verify_release(maker_->pubkey_base64(), "not*base64!", "x", "1.0.15", false);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("not*base64!"), std::string::npos) << r.error();
  EXPECT_NE(r.error().find("not a valid base64 string"), std::string::npos) << r.error();
  EXPECT_NE(r.error().find(".sig"), std::string::npos) << r.error();
}

namespace {

// The data arrives in pieces of any size and is never held whole: the streamed check
// must agree with Ed25519 itself, for both signature forms, on genuine and altered data.
TEST(MinisignStream, AgreesWithEd25519OverAnyPieces) {
  // sodium_init returns 1 when the library is already initialised, so only a negative value is a
  // failure.
  ASSERT_GE(sodium_init(), 0);
  for (int round = 0; round < 40; ++round) {
    unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(pk, sk);
    ms::PublicKey key;
    std::copy(pk, pk + 32, key.key.begin());
    // The length is 0 to 4999 bytes, so a round may also draw empty data.
    std::string data(randombytes_uniform(5000), '\0');
    randombytes_buf(data.data(), data.size());
    for (bool prehashed : {false, true}) {
      ms::Signature sig;
      sig.prehashed = prehashed;
      sig.trusted_comment = "version:1.0.15";
      std::string signed_bytes = data;
      // The legacy form signs the data itself. The prehashed form signs its 64-byte unkeyed
      // BLAKE2b hash, so the signed bytes are replaced by the hash before signing.
      if (prehashed) {
        unsigned char hash[64];
        crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                           nullptr, 0);
        signed_bytes.assign(reinterpret_cast<char*>(hash), sizeof hash);
      }
      crypto_sign_detached(sig.signature.data(), nullptr, reinterpret_cast<const unsigned char*>(signed_bytes.data()),
                           signed_bytes.size(), sk);
      // The global signature covers the 64 signature bytes followed by the trusted comment, so it
      // can be made only after the first signature exists.
      std::string global(reinterpret_cast<char*>(sig.signature.data()), 64);
      global += sig.trusted_comment;
      crypto_sign_detached(sig.global_signature.data(), nullptr, reinterpret_cast<const unsigned char*>(global.data()),
                           global.size(), sk);

      // Cuts the bytes into random pieces of 1 to 700 and feeds them in order to a new verifier.
      // Empty data means no update call at all, and finish must still decide correctly.
      auto check = [&](const std::string& bytes, const ms::Signature& s) {
        ms::StreamVerifier v(key, s);
        for (std::size_t at = 0; at < bytes.size();) {
          // The minimum keeps the last piece within the data; the 1 guarantees progress, so the
          // loop ends.
          std::size_t n = std::min<std::size_t>(bytes.size() - at, 1 + randombytes_uniform(700));
          v.update(std::string_view(bytes).substr(at, n));
          at += n;
        }
        return v.finish().ok();
      };
      EXPECT_TRUE(check(data, sig)) << round << (prehashed ? " ED" : " Ed");
      if (!data.empty()) {
        std::string altered = data;
        // Flipping one bit always changes the byte, so the altered data is sure to differ from
        // what was signed.
        altered[randombytes_uniform(static_cast<uint32_t>(altered.size()))] ^= 0x01;
        EXPECT_FALSE(check(altered, sig)) << round;
      }
      // Also runs for empty data and shows that bytes added after the signed content are not
      // ignored.
      EXPECT_FALSE(check(data + "x", sig)) << round;
      // Works on a copy, so each change is tried alone. The global signature covers these bytes
      // too, so it no longer matches either.
      ms::Signature bent = sig;
      bent.signature[40] ^= 0x20;  // in S
      EXPECT_FALSE(check(data, bent)) << round;
      bent = sig;
      bent.signature[3] ^= 0x20;  // in R
      EXPECT_FALSE(check(data, bent)) << round;
    }
  }
}

}  // namespace
