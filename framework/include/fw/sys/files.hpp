#pragma once
// File operations with guarantees the standard library cannot give: folders only their
// owner may enter, files created fresh and never through a link, private copies of an
// open stream.
#include <cstdio>
#include <filesystem>
#include <string_view>

#include "fw/result.hpp"
#include "fw/sys/handle.hpp"

namespace fw::sys {

// Creates the folder `dir` that only its owner may use. False when something already
// exists at that path; the system's text on any other failure.
Result<bool> create_private_dir(const std::filesystem::path& dir);

// A file made new by this process (never an existing one, never reached through a
// link), which its owner may read, write and run; filled piece by piece.
class NewFile {
 public:
  static Result<NewFile> create(const std::filesystem::path& path);
  NewFile(NewFile&& o) noexcept;
  NewFile& operator=(NewFile&&) = delete;
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  ~NewFile();

  Result<void> write(std::string_view bytes);
  // Closes the file, reporting what the system reports at that point.
  Result<void> close();

 private:
  NewFile(NativeHandle handle, std::filesystem::path path) : handle_(handle), path_(std::move(path)) {}
  NativeHandle handle_ = kNoHandle;
  std::filesystem::path path_;
};

// A new file in `dir` that has no name there: nobody else can open it, and its space
// is given back when its last stream closes or the process ends, however it ends.
// Read and written through the returned stream (binary), not inherited by child
// processes; the caller closes it. (Windows: a file created without sharing and with
// delete-on-close.)
Result<std::FILE*> create_unnamed_file(const std::filesystem::path& dir);

// A stream of its own (read only, binary) for the file open in `stream`, not inherited
// by child processes; the caller closes it. `stream` is flushed first; the two may
// share a position, so each must seek before it reads.
Result<std::FILE*> reopen_for_reading(std::FILE* stream);

}  // namespace fw::sys
