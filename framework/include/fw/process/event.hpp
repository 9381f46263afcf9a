#pragma once
// What the child-process facility reports about a spawned child.
#include <optional>
#include <string>
#include <variant>

namespace fw::process {

// One piece of standard output: the bytes up to and including the first line feed of
// the data at hand, else up to and including its first carriage return, else (at the
// end of the stream) the remaining bytes.
struct StdoutPiece {
  std::string bytes;
};
struct StderrPiece {
  std::string bytes;
};
// The facility failed while reading the child's streams or waiting for it.
struct ErrorEvent {
  std::string message;
};
// The child ended. `code` is absent when a signal ended it.
struct Terminated {
  std::optional<int> code;
  std::optional<int> signal;
};

using CommandEvent = std::variant<StdoutPiece, StderrPiece, ErrorEvent, Terminated>;

}  // namespace fw::process
