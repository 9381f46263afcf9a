#pragma once
// Cuts a child's output stream into the pieces the facility reports: up to and
// including the first line feed of the data at hand, else up to and including its
// first carriage return; at the end of the stream whatever is left.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace fw::process::detail {

class OutputPieces {
 public:
  // A stream that never ends a line would otherwise grow without bound; past this
  // size the bytes at hand go out as one piece (cut on a UTF-8 boundary).
  static constexpr std::size_t kMaxPiece = 1 << 20;

  OutputPieces() : OutputPieces(kMaxPiece) {}
  explicit OutputPieces(std::size_t max_piece) : max_piece_(max_piece) {}

  void feed(std::string_view data) { buf_.append(data); }
  // The next complete piece of the data at hand, if there is one.
  std::optional<std::string> next();
  // End of stream: the remaining bytes, if any.
  std::optional<std::string> finish();

 private:
  std::string take(std::size_t n);
  std::string buf_;
  std::size_t max_piece_;
};

}  // namespace fw::process::detail
