#pragma once
// The children of this process, ended and collected before its image is replaced: a
// child outlives the replacement, and nothing in the new image would ever collect it.
#include <chrono>
#include <string>
#include <vector>

namespace fw::sys {

// How long a child killed by end_children is waited for before it is left behind.
inline constexpr std::chrono::milliseconds kKilledChildBound{2000};

// Asks every child to end, gives them `grace` to do so, kills the rest and collects
// them all; every wait is bounded. Children another thread collects meanwhile are
// simply gone. Returns notes for the log: how the children were reached where it was
// not the usual way, and any child left behind.
//
// A child is reached only through a process handle proven to name a child of ours,
// never through a bare process id: an id read from the process list may, by the time
// it is used, name a stranger that got it after our child was collected. On Linux the
// handle is a pidfd, and waiting on it tells whether it names our child; on Windows it
// is the process handle, taken with the right to wait and terminate and kept only when
// the process names us as its parent and was created after us. Where the system has no
// process handles (Linux before 5.3), the id is used, each time just after a wait that
// does not collect has shown it to name an uncollected child of ours.
std::vector<std::string> end_children(std::chrono::milliseconds grace);

}  // namespace fw::sys
