#pragma once
// This process as the operating system knows it: where its program file is, ending it
// at once, and replacing it with a fresh start of a program.
#include <filesystem>
#include <string>
#include <vector>

#include "fw/result.hpp"

namespace fw::sys {

// The running program's file. When the file was replaced since this process started
// (an update installed over it), the path of what is there now.
Result<std::filesystem::path> executable_path();

// Flushes the standard streams and ends the process with `code`, without static
// destructors: threads of the runtime and the web engine may still be running.
[[noreturn]] void exit_now(int code);

// Replaces this process with `program` started with `args` (after the program path),
// in place: same process, same standard streams. Returns only when that failed.
Result<void> replace_process(const std::filesystem::path& program, const std::vector<std::string>& args);

}  // namespace fw::sys
