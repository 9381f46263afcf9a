/*
 * Creates private directories, exclusive new files and nameless temporary streams, reporting
 * failures with the system's error text. A NewFile owns its descriptor from create until close or
 * destruction, and takes any number of writes in between. The stream functions hand the FILE to
 * the caller, who can fill a nameless one and then get a second stream over the same data.
 */
#include "fw/sys/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace fw::sys {

namespace {

std::string failure(int e, const std::filesystem::path& path) {
  return std::string(std::strerror(e)) + " (" + path.string() + ")";
}

// Where the file system cannot make a file without a name: a fresh, private name,
// taken away again at once.
int create_then_unlink(const std::filesystem::path& dir) {
  std::string tmpl = (dir / ".ovfw-XXXXXX").string();
  int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(tmpl.c_str());
  return fd;
}

}  // namespace

Result<bool> create_private_dir(const std::filesystem::path& dir) {
  if (::mkdir(dir.c_str(), 0700) == 0) return true;
  // False means the name was already taken, by an entry of whatever type, which is left unchanged.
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
    // A write may take only part: if 4 of 10 bytes go through, the next turn sends 6 from offset
    // 4.
    done += static_cast<std::size_t>(n);
  }
  return {};
}

Result<void> NewFile::close() {
  int fd = handle_;
  // Cleared before closing, so the destructor does not close the same number again, even after a
  // failure.
  handle_ = kNoHandle;
  if (::close(fd) != 0) return err(failure(errno, path_));
  return {};
}

Result<std::FILE*> create_unnamed_file(const std::filesystem::path& dir) {
  // O_EXCL: not even this process can give it a name later through /proc.
  int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
  // EISDIR is how a kernel that does not know O_TMPFILE answers for a directory.
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR)) fd = create_then_unlink(dir);
  if (fd < 0) return err(failure(errno, dir));
  std::FILE* stream = ::fdopen(fd, "w+b");
  if (!stream) {
    // Saved first, since close may overwrite errno.
    const int e = errno;
    ::close(fd);
    return err(failure(e, dir));
  }
  return stream;
}

Result<std::FILE*> reopen_for_reading(std::FILE* stream) {
  // Bytes still in the stream's buffer would be invisible through the new descriptor.
  if (std::fflush(stream) != 0) return err(std::strerror(errno));
  // The duplicate shares its file offset with the original, so reading starts wherever that
  // stands.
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
