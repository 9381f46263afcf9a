#include "fw/updater/installer.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace fw::updater {
namespace {

namespace fs = std::filesystem;

bool starts_with_bytes(std::string_view bytes, std::string_view prefix) { return bytes.starts_with(prefix); }

std::string os_error(int e) { return std::strerror(e); }

// Last component of an archive entry name, with either separator; the extracted
// file never leaves its folder whatever the archive says.
std::string entry_file_name(std::string_view name) {
  auto slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  return std::string(name);
}

std::string extension_of(const std::string& file_name) {
  auto dot = file_name.rfind('.');
  if (dot == std::string::npos || dot == 0) return "";
  return file_name.substr(dot + 1);
}

Result<fs::path> make_temp_folder(const fs::path& root, const std::string& prefix) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  if (sodium_init() < 0) return err("random source unavailable");
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = prefix;
    for (int i = 0; i < 6; ++i) name += alphabet[randombytes_uniform(sizeof alphabet - 1)];
    fs::path dir = root / name;
    if (::mkdir(dir.c_str(), 0700) == 0) return dir;
    if (errno != EEXIST) return err(os_error(errno) + " (" + dir.string() + ")");
  }
  return err("could not create a unique temporary folder");
}

Result<void> write_file(const fs::path& path, std::string_view bytes) {
  // Exclusive create, never through a link; executable so the platform can start it.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
  if (fd < 0) return err(os_error(errno) + " (" + path.string() + ")");
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return err(os_error(e) + " (" + path.string() + ")");
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return err(os_error(errno) + " (" + path.string() + ")");
  return {};
}

struct ArchiveEntry {
  InstallerKind kind;
  std::string file_name;
  std::string bytes;
};

Result<ArchiveEntry> find_archive_installer(std::string_view bytes) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (!src) {
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return err("invalid zip archive: " + text);
  }
  zip_t* raw = zip_open_from_source(src, ZIP_RDONLY, &error);
  if (!raw) {
    std::string text = zip_error_strerror(&error);
    zip_source_free(src);
    zip_error_fini(&error);
    return err("invalid zip archive: " + text);
  }
  zip_error_fini(&error);
  std::unique_ptr<zip_t, decltype(&zip_discard)> archive(raw, zip_discard);
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), 0);
    if (!name) continue;
    std::string file_name = entry_file_name(name);
    const std::string ext = extension_of(file_name);
    if (ext != "exe" && ext != "msi") continue;
    if (file_name == "." || file_name == "..") continue;
    zip_stat_t st;
    if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
      return err(std::string("invalid zip archive entry: ") + zip_strerror(archive.get()));
    std::unique_ptr<zip_file_t, decltype(&zip_fclose)> file(
        zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(i), 0), zip_fclose);
    if (!file) return err(std::string("invalid zip archive entry: ") + zip_strerror(archive.get()));
    std::string out(st.size, '\0');
    zip_uint64_t done = 0;
    while (done < st.size) {
      zip_int64_t n = zip_fread(file.get(), out.data() + done, st.size - done);
      if (n < 0) return err(std::string("invalid zip archive entry: ") + zip_file_strerror(file.get()));
      if (n == 0) break;
      done += static_cast<zip_uint64_t>(n);
    }
    if (done != st.size) return err("invalid zip archive entry: unexpected end of data");
    return ArchiveEntry{ext == "exe" ? InstallerKind::Nsis : InstallerKind::Msi, std::move(file_name), std::move(out)};
  }
  return err("binary for the current target not found in the archive");
}

std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += ' ';
    out += parts[i];
  }
  return out;
}

}  // namespace

Result<PayloadFormat> sniff_payload(std::string_view b) {
  using namespace std::string_view_literals;
  if (starts_with_bytes(b, "MZ"sv)) return PayloadFormat::Nsis;
  if (starts_with_bytes(b, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv)) return PayloadFormat::Msi;
  if (starts_with_bytes(b, "PK\x03\x04"sv) || starts_with_bytes(b, "PK\x05\x06"sv) ||
      starts_with_bytes(b, "PK\x07\x08"sv) || starts_with_bytes(b, "PK00PK\x03\x04"sv))
    return PayloadFormat::Zip;
  return err("invalid updater binary format");
}

Result<InstallerFile> write_installer(std::string_view bytes, const std::string& product_name,
                                      const std::string& version, const fs::path& temp_root) {
  auto format = sniff_payload(bytes);
  if (!format) return err(format.error());

  // Pick the archive entry before anything is created, so a refused archive leaves nothing behind.
  std::optional<ArchiveEntry> entry;
  if (*format == PayloadFormat::Zip) {
    auto found = find_archive_installer(bytes);
    if (!found) return err(found.error());
    entry = std::move(*found);
  }

  auto folder = make_temp_folder(temp_root, product_name + "-" + version + "-updater-");
  if (!folder) return err(folder.error());
  InstallerFile file{InstallerKind::Nsis, {}, *folder};
  if (entry) {
    file.kind = entry->kind;
    file.path = *folder / entry->file_name;
    bytes = entry->bytes;
  } else {
    file.kind = *format == PayloadFormat::Msi ? InstallerKind::Msi : InstallerKind::Nsis;
    file.path = *folder / (product_name + "-" + version + "-installer" +
                           (file.kind == InstallerKind::Msi ? ".msi" : ".exe"));
  }
  if (auto ok = write_file(file.path, bytes); !ok) return err(ok.error());
  return file;
}

std::string quote_windows_arg(std::string_view arg) {
  const bool needs_quotes = arg.empty() || arg.find_first_of(" \t\n\v\"") != std::string_view::npos;
  if (!needs_quotes) return std::string(arg);
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      out.append(backslashes * 2 + 1, '\\');  // escape the run and the quote itself
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');  // a trailing run must not escape the closing quote
  out += '"';
  return out;
}

InstallerLaunch assemble_launch(const InstallerFile& file, const LaunchSettings& s) {
  InstallerLaunch launch;
  if (file.kind == InstallerKind::Nsis) {
    launch.program = file.path.string();
    if (s.mode == InstallMode::Passive) launch.params.push_back("/P");
    if (s.mode == InstallMode::Quiet) launch.params.push_back("/S");
    launch.params.push_back("/UPDATE");
    if (s.relaunch) {
      if (s.mode != InstallMode::BasicUi) launch.params.push_back("/R");
      launch.params.push_back("/ARGS");
      for (const auto& a : s.app_args) launch.params.push_back(quote_windows_arg(a));
    }
    for (const auto& a : s.installer_args) launch.params.push_back(a);
    return launch;
  }
  launch.program = s.system_root ? *s.system_root + "\\System32\\msiexec.exe" : "msiexec.exe";
  launch.params = {"/i", "\"" + file.path.string() + "\""};
  launch.params.push_back(s.mode == InstallMode::BasicUi ? "/qb+" : s.mode == InstallMode::Quiet ? "/quiet" : "/passive");
  launch.params.push_back("/promptrestart");
  for (const auto& a : s.installer_args) launch.params.push_back(a);
  if (s.relaunch) {
    launch.params.push_back("AUTOLAUNCHAPP=True");
    std::vector<std::string> quoted;
    for (const auto& a : s.app_args)
      quoted.push_back(a.find_first_of(" \"") != std::string::npos ? quote_windows_arg(a) : a);
    // Inside a quoted msiexec property value a double quote is written twice.
    std::string value;
    for (char c : join(quoted)) value += c == '"' ? std::string("\"\"") : std::string(1, c);
    launch.params.push_back("LAUNCHAPPARGS=\"" + value + "\"");
  }
  return launch;
}

std::string InstallerLaunch::parameter_text() const { return join(params); }

}  // namespace fw::updater
