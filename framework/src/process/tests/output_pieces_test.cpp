/*
 * Checks how a byte stream is cut into output pieces: each table row's chunks go through one
 * splitter, and the pieces that come out must match the expected list in content and order. The
 * stream's last piece may come from finish(), which hands over what next() still held back.
 */
#include "fw/detail/output_pieces.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using fw::process::detail::OutputPieces;

namespace {

struct Case {
  const char* name;
  std::vector<std::string> chunks;  // arrive one after another
  std::vector<std::string> pieces;  // what comes out, the end-of-stream rest last
  std::size_t max_piece = OutputPieces::kMaxPiece;
};

std::vector<std::string> cut(const Case& c) {
  OutputPieces p(c.max_piece);
  std::vector<std::string> out;
  for (const auto& chunk : c.chunks) {
    // Drained before the next chunk is fed: with "1\r" then "b\n" fed together, the later line
    // feed would win and give one piece instead of two.
    p.feed(chunk);
    while (auto piece = p.next()) out.push_back(*piece);
  }
  if (auto rest = p.finish()) out.push_back(*rest);
  return out;
}

TEST(OutputPieces, CutsAsTheFacilityPromises) {
  const Case cases[] = {
      {"lines keep their line feed", {"a\nb\n"}, {"a\n", "b\n"}},
      {"CR LF stays one piece", {"a\r\n"}, {"a\r\n"}},
      {"a line feed at hand wins over an earlier CR", {"a\rb\n"}, {"a\rb\n"}},
      {"progress counter: CR-only pieces", {"1\r2\r3\r"}, {"1\r", "2\r", "3\r"}},
      {"CR piece goes out before the rest arrives", {"1\r", "b\n"}, {"1\r", "b\n"}},
      {"line assembled from chunks", {"ab", "c\nd"}, {"abc\n", "d"}},
      {"last piece without a line end", {"x\n", "tail"}, {"x\n", "tail"}},
      {"nothing at all", {}, {}},
      {"empty chunks change nothing", {"", "a", "", "\n"}, {"a\n"}},
      {"flood without line end is cut at the cap", {"abcdef"}, {"abcd", "ef"}, 4},
      {"the cap never splits a UTF-8 sequence", {"abc\xC3\xA9z"}, {"abc", "\xC3\xA9z"}, 4},
      {"invalid bytes pass through untouched", {"\xff\xfe\n"}, {"\xff\xfe\n"}},
  };
  for (const auto& c : cases) EXPECT_EQ(cut(c), c.pieces) << c.name;
}

}  // namespace
