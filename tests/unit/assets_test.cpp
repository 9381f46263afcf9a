// The embedded-file table: round trip through brotli, request-path rules, and 404 for
// missing, escaping and corrupt entries.
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include "fw/assets.hpp"
#include "lib/page_assets.hpp"

namespace {

// Packs one text as a brotli stream. The buffer is sized for the worst case, with 16 bytes to
// spare.
std::vector<std::uint8_t> compress(const std::string& s) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(s.size()) + 16);
  // Goes in as the room available and comes back as the bytes written, to which the buffer is then
  // cut.
  size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, s.size(),
                                    reinterpret_cast<const uint8_t*>(s.data()), &size, out.data()));
  out.resize(size);
  return out;
}

// A table built the way the generator builds it.
struct Table {
  std::vector<std::string> paths, mimes;
  std::vector<std::uint8_t> blob;
  std::vector<fw::AssetEntry> entries;

  // Appends the packed file to the blob and notes its offset, packed length and plain length. If
  // the first file packs to 40 bytes, it gets offset 0 and the second gets offset 40.
  void add(const std::string& path, const std::string& content) {
    auto packed = compress(content);
    paths.push_back(path);
    mimes.emplace_back(fw::mime_type_for(path));
    // Must come before the insert, while the blob's size is still this file's offset.
    raw.push_back({blob.size(), packed.size(), content.size()});
    blob.insert(blob.end(), packed.begin(), packed.end());
  }
  // Makes the entries only now, from raw, so a test can damage raw or blob after adding files.
  // Clearing first keeps a second call from listing every file twice.
  fw::EmbeddedAssets assets() {
    entries.clear();
    for (std::size_t i = 0; i < paths.size(); ++i) {
      entries.push_back({paths[i], mimes[i], raw[i][0], raw[i][1], raw[i][2]});
    }
    return fw::EmbeddedAssets(entries, blob);
  }
  std::vector<std::array<std::uint64_t, 3>> raw;
};

TEST(EmbeddedAssets, RoundTripsEveryFileWithItsContentType) {
  Table t;
  std::string big(200000, 'x');
  // Changes every seventh letter: index 0 becomes 'a', 7 becomes 'h', 28 becomes 'c'. The text is
  // then more than one long run of x.
  for (std::size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>('a' + i % 26);
  t.add("/index.html", "<!doctype html><title>Orvane</title>");
  t.add("/assets/index-3f2a.js", "export const x = 1;\n");
  t.add("/assets/index-9b1c.css", big);
  t.add("/favicon.svg", "<svg/>");
  // An empty file is a valid entry and must come back with 0 bytes, not as an error.
  t.add("/assets/empty.txt", "");
  auto assets = t.assets();
  // An empty path and "/" both mean the index page. Query and fragment are cut off, a "." segment
  // is dropped, and %2D is decoded to "-" before the lookup.
  struct Case {
    const char* request;
    const char* mime;
    std::size_t size;
  } cases[] = {
      {"/index.html", "text/html", 36},
      {"/", "text/html", 36},
      {"", "text/html", 36},
      {"/index.html?x=1#top", "text/html", 36},
      {"/assets/index-3f2a.js", "text/javascript", 20},
      {"/assets/./index-3f2a.js", "text/javascript", 20},
      {"/assets/index%2D3f2a.js", "text/javascript", 20},
      {"/assets/index-9b1c.css", "text/css", big.size()},
      {"/favicon.svg", "image/svg+xml", 6},
      {"/assets/empty.txt", "text/plain", 0},
  };
  for (const auto& c : cases) {
    auto a = assets.get(c.request);
    ASSERT_TRUE(a.ok()) << c.request << ": " << a.error();
    EXPECT_EQ(a->mime, c.mime) << c.request;
    EXPECT_EQ(a->bytes.size(), c.size) << c.request;
  }
  // The table above checks sizes alone; this compares the large file byte for byte.
  auto css = assets.get("/assets/index-9b1c.css");
  EXPECT_EQ(std::string(css->bytes.begin(), css->bytes.end()), big);
}

TEST(EmbeddedAssets, MissingEscapingAndCorruptEntriesAreErrorsNotCrashes) {
  Table t;
  t.add("/index.html", "<p>hello hello hello hello</p>");
  t.add("/assets/app.js", "console.log('app app app app app');");
  t.add("/assets/cut.js", "let cut = 'this entry will be cut short';");
  // Corrupt the second entry's bytes and shorten the third's recorded length.
  t.blob[t.raw[1][0] + 1] ^= 0xFF;
  t.blob[t.raw[1][0] + 2] ^= 0xFF;
  // Three bytes fewer make the packed stream end too early, while the entry still lies inside the
  // blob.
  t.raw[2][1] -= 3;
  auto assets = t.assets();
  // Covers an unknown name, a folder, climbing out with plain and encoded dots, an encoded zero
  // byte, broken percent escapes, and the two damaged entries.
  for (const char* request : {"/missing.js", "/assets/", "/../index.html", "/assets/../../etc/passwd",
                              "/assets/%2e%2e/%2e%2e/x", "/index.html%00.js", "/bad%zzescape", "/trailing%2",
                              "/assets/app.js", "/assets/cut.js"}) {
    EXPECT_FALSE(assets.get(request).ok()) << request;
  }
  // Damage to some entries must not spoil an intact one in the same blob.
  EXPECT_TRUE(assets.get("/index.html").ok());
}

TEST(EmbeddedAssets, AnEntryPointingOutsideTheBlobIsAnError) {
  // The blob has 4 bytes. The first entry starts inside at 2 but would need 100 more; the second
  // starts at 9, already past the end.
  std::vector<std::uint8_t> blob(4, 0);
  fw::AssetEntry entries[] = {{"/index.html", "text/html", 2, 100, 10}, {"/x.js", "text/javascript", 9, 1, 1}};
  fw::EmbeddedAssets assets(entries, blob);
  EXPECT_FALSE(assets.get("/index.html").ok());
  EXPECT_FALSE(assets.get("/x.js").ok());
}

TEST(EmbeddedAssets, TheGeneratedPageTableDecodesCompletely) {
  const fw::EmbeddedAssets& page = ov::page_assets();
  ASSERT_TRUE(page.contains("/index.html"));
  // Every listed path must unpack, and its stored type must agree with what mime_type_for says
  // now.
  for (const auto& path : page.paths()) {
    auto a = page.get(path);
    EXPECT_TRUE(a.ok()) << path << ": " << (a ? "" : a.error());
    EXPECT_EQ(a->mime, fw::mime_type_for(path)) << path;
  }
  auto index = page.get("/index.html");
  std::string html(index->bytes.begin(), index->bytes.end());
  EXPECT_NE(html.find("<html"), std::string::npos);
}

// The extension counts in any case, as "a.MJS" shows; a missing or unknown one falls back to the
// general binary type.
TEST(MimeTypes, ByExtension) {
  EXPECT_EQ(fw::mime_type_for("a.MJS"), "text/javascript");
  EXPECT_EQ(fw::mime_type_for("font.woff2"), "font/woff2");
  EXPECT_EQ(fw::mime_type_for("x.wasm"), "application/wasm");
  EXPECT_EQ(fw::mime_type_for("noext"), "application/octet-stream");
  EXPECT_EQ(fw::mime_type_for("x.unknown"), "application/octet-stream");
}

}  // namespace
