/*
 * Cuts buffered output into pieces: next() gives a line with its ending, or a piece of limited
 * length when no line ending is buffered, and finish() hands over what is left.
 */
#include "fw/detail/output_pieces.hpp"

namespace fw::process::detail {

std::string OutputPieces::take(std::size_t n) {
  std::string piece = buf_.substr(0, n);
  buf_.erase(0, n);
  return piece;
}

std::optional<std::string> OutputPieces::next() {
  // A line feed anywhere wins over an earlier carriage return: "a\rb\n" comes out as one piece.
  if (auto lf = buf_.find('\n'); lf != std::string::npos) return take(lf + 1);
  if (auto cr = buf_.find('\r'); cr != std::string::npos) return take(cr + 1);
  if (buf_.size() < max_piece_) return std::nullopt;
  // Don't split a UTF-8 sequence: back off over continuation bytes to a lead byte.
  std::size_t cut = max_piece_;
  for (std::size_t back = 0; back < 4 && cut > 0; ++back) {
    unsigned char c = static_cast<unsigned char>(buf_[cut]);
    if ((c & 0xC0) != 0x80) break;
    --cut;
  }
  if (cut == 0) cut = max_piece_;
  return take(cut);
}

std::optional<std::string> OutputPieces::finish() {
  if (buf_.empty()) return std::nullopt;
  return take(buf_.size());
}

}  // namespace fw::process::detail
