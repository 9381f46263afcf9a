#pragma once
// The children of this process, ended and collected before its image is replaced: a
// child outlives the replacement, and nothing in the new image would ever collect it.
#include <chrono>

namespace fw::sys {

// Asks every child to end, gives them `grace` to do so, kills the rest and collects
// them all. Children another thread collects meanwhile are simply gone.
void end_children(std::chrono::milliseconds grace);

}  // namespace fw::sys
