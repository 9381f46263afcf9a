#include "fw/sys/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace fw::sys {

namespace {

std::string failure(int e, const std::filesystem::path& path) {
  return std::string(std::strerror(e)) + " (" + path.string() + ")";
}

}  // namespace

Result<bool> create_private_dir(const std::filesystem::path& dir) {
  if (::mkdir(dir.c_str(), 0700) == 0) return true;
  if (errno == EEXIST) return false;
  return err(failure(errno, dir));
}

Result<NewFile> NewFile::create(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
  if (fd < 0) return err(failure(errno, path));
  return NewFile(fd, path);
}

NewFile::NewFile(NewFile&& o) noexcept : handle_(o.handle_), path_(std::move(o.path_)) { o.handle_ = kNoHandle; }

NewFile::~NewFile() {
  if (handle_ != kNoHandle) ::close(handle_);
}

Result<void> NewFile::write(std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(handle_, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return err(failure(errno, path_));
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

Result<void> NewFile::close() {
  int fd = handle_;
  handle_ = kNoHandle;
  if (::close(fd) != 0) return err(failure(errno, path_));
  return {};
}

Result<std::FILE*> reopen_for_reading(std::FILE* stream) {
  if (std::fflush(stream) != 0) return err(std::strerror(errno));
  int fd = ::fcntl(fileno(stream), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return err(std::strerror(errno));
  std::FILE* copy = ::fdopen(fd, "rb");
  if (!copy) {
    const int e = errno;
    ::close(fd);
    return err(std::strerror(e));
  }
  return copy;
}

}  // namespace fw::sys
