#pragma once
// What the owner of a kill-on-close job and its guardian (job_guardian.cpp) share: how
// the guardian is started and the messages on the socket between them.
#include <cstdint>

namespace fw::process::detail {

// The guardian's arguments; defined beside the guardian, so that linking the owner's
// side always links the guardian, and with it the constructor that runs it.
extern const char* const kGuardianArgv[2];
// The guardian's end of the job socket.
inline constexpr int kGuardianFd = 3;

enum : char { kCmdArm = 'C', kCmdAssign = 'A' };

// One command; an assignment carries the process handle alongside (SCM_RIGHTS). The
// guardian answers each with an error number, 0 for done.
struct JobMessage {
  char cmd;
  std::int32_t pid;
};

}  // namespace fw::process::detail

namespace fw::process {
// Both sides speak the protocol by its short names; only they include this header.
using detail::JobMessage;
using detail::kCmdArm;
using detail::kCmdAssign;
using detail::kGuardianArgv;
using detail::kGuardianFd;
}  // namespace fw::process
