/*
 * Turns an update payload into an installer file on disk and builds the command line that starts
 * it. Payload bytes collect in a PayloadFile backed by an unnamed temporary file, whose first
 * bytes decide the format. For a zip, one entry is chosen and extracted; otherwise the whole
 * payload is copied out. Both routes write into a freshly made folder, which is removed again if
 * writing fails. The resulting InstallerFile then goes to assemble_launch, which combines it with
 * the launch settings but starts nothing itself.
 */
#include "fw/updater/installer.hpp"

#include <sodium.h>
#include <zip.h>

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "fw/sys/files.hpp"

namespace fw::updater {
namespace {

namespace fs = std::filesystem;

bool starts_with_bytes(std::string_view bytes, std::string_view prefix) { return bytes.starts_with(prefix); }

std::string os_error(int e) { return std::strerror(e); }

// Last component of an archive entry name, with either separator; the extracted
// file never leaves its folder whatever the archive says.
std::string entry_file_name(std::string_view name) {
  // Both separators count, so "setup/bin\App.exe" gives "App.exe". A name that ends in a separator
  // gives an empty string, which the extension check in find_archive_installer then passes over.
  auto slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  return std::string(name);
}

std::string extension_of(const std::string& file_name) {
  auto dot = file_name.rfind('.');
  // A leading dot does not start an extension: ".exe" gives "", while "App.x64.exe" gives "exe".
  // The result keeps its case and has no dot.
  if (dot == std::string::npos || dot == 0) return "";
  return file_name.substr(dot + 1);
}

// Tries up to 100 random names under root. A hard error from create_private_dir ends the search at
// once, while a false result leads to another attempt with a new name.
Result<fs::path> make_temp_folder(const fs::path& root, const std::string& prefix) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  if (sodium_init() < 0) return err("random source unavailable");
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = prefix;
    // sizeof counts the string's closing zero, so one is subtracted: 26 + 26 + 10 = 62 characters
    // to draw from. randombytes_uniform picks among them without the bias a plain modulo would
    // bring.
    for (int i = 0; i < 6; ++i) name += alphabet[randombytes_uniform(sizeof alphabet - 1)];
    fs::path dir = root / name;
    auto made = sys::create_private_dir(dir);
    if (!made) return err(made.error());
    if (*made) return dir;
  }
  return err("could not create a unique temporary folder");
}

// The installer is written as a new file, never through a link, executable so the
// platform can start it.
using sys::NewFile;

using Archive = std::unique_ptr<zip_t, decltype(&zip_discard)>;

// The archive inside the payload, read from the file itself.
Result<Archive> open_archive(const PayloadFile& payload) {
  // Until a source exists this function must close the stream itself, hence the separate fclose on
  // the failure path below.
  auto stream = payload.open_for_reading();
  if (!stream) return err(stream.error());
  zip_error_t error;
  zip_error_init(&error);
  // The source owns the stream from here on, and closes it with the archive.
  zip_source_t* source = zip_source_filep_create(*stream, 0, -1, &error);
  zip_t* raw = nullptr;
  if (!source) {
    std::fclose(*stream);
  } else {
    raw = zip_open_from_source(source, ZIP_RDONLY, &error);
    // A failed open does not take over the source, so it is still ours to free, which also closes
    // the stream. After a successful open the archive owns it.
    if (!raw) zip_source_free(source);
  }
  if (!raw) {
    // The message text belongs to the error object, so it is copied before zip_error_fini releases
    // it.
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return err("invalid zip archive: " + text);
  }
  zip_error_fini(&error);
  // zip_discard closes the archive without trying to write changes back, which suits one opened
  // read-only.
  return Archive(raw, zip_discard);
}

// What extract needs to find the entry again. The index is valid only for the archive it was found
// in, and size is the uncompressed length that extraction must reach.
struct ArchiveEntry {
  InstallerKind kind;
  std::string file_name;
  zip_uint64_t index;
  zip_uint64_t size;
};

// Returns the first entry, in archive order, whose extension is exactly "exe" or "msi". The match
// is case-sensitive, so "Setup.EXE" is passed over. The folder part of the entry name plays no
// role in the choice.
Result<ArchiveEntry> find_archive_installer(zip_t* archive) {
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), 0);
    if (!name) continue;
    std::string file_name = entry_file_name(name);
    const std::string ext = extension_of(file_name);
    if (ext != "exe" && ext != "msi") continue;
    if (file_name == "." || file_name == "..") continue;
    zip_stat_t st;
    // The size must be known, because extract uses it both to end its loop and to detect truncated
    // data.
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
      return err(std::string("invalid zip archive entry: ") + zip_strerror(archive));
    return ArchiveEntry{ext == "exe" ? InstallerKind::Nsis : InstallerKind::Msi, std::move(file_name),
                        static_cast<zip_uint64_t>(i), st.size};
  }
  return err("binary for the current target not found in the archive");
}

// Extracts one entry into `out` in pieces.
Result<void> extract(zip_t* archive, const ArchiveEntry& entry, NewFile& out) {
  std::unique_ptr<zip_file_t, decltype(&zip_fclose)> file(zip_fopen_index(archive, entry.index, 0), zip_fclose);
  if (!file) return err(std::string("invalid zip archive entry: ") + zip_strerror(archive));
  // A fixed 64 KiB buffer keeps memory use independent of the size of the installer.
  std::string buf(64 * 1024, '\0');
  zip_uint64_t done = 0;
  while (done < entry.size) {
    zip_int64_t n = zip_fread(file.get(), buf.data(), buf.size());
    if (n < 0) return err(std::string("invalid zip archive entry: ") + zip_file_strerror(file.get()));
    if (n == 0) break;
    done += static_cast<zip_uint64_t>(n);
    if (auto w = out.write(std::string_view(buf.data(), static_cast<std::size_t>(n))); !w) return w;
  }
  // A read of zero bytes leaves the loop early, so this comparison is what turns a truncated entry
  // into an error instead of a short installer.
  if (done != entry.size) return err("invalid zip archive entry: unexpected end of data");
  return {};
}

// Puts single spaces between the parts and does no quoting, so a part that contains spaces must
// already be quoted when it gets here.
std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += ' ';
    out += parts[i];
  }
  return out;
}

}  // namespace

// Decides by leading bytes alone. The longest prefixes tested are 8 bytes, which is why
// write_installer asks head for 8. Shorter or empty input is fine: it simply fails to match the
// longer prefixes, and with no match at all the result is an error.
Result<PayloadFormat> sniff_payload(std::string_view b) {
  using namespace std::string_view_literals;
  if (starts_with_bytes(b, "MZ"sv)) return PayloadFormat::Nsis;
  if (starts_with_bytes(b, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv)) return PayloadFormat::Msi;
  if (starts_with_bytes(b, "PK\x03\x04"sv) || starts_with_bytes(b, "PK\x05\x06"sv) ||
      starts_with_bytes(b, "PK\x07\x08"sv) || starts_with_bytes(b, "PK00PK\x03\x04"sv))
    return PayloadFormat::Zip;
  return err("invalid updater binary format");
}

Result<PayloadFile> PayloadFile::create(const fs::path& dir) {
  // Unnamed from the start, so no other process can find or change it.
  auto f = sys::create_unnamed_file(dir);
  if (!f) return err(f.error());
  PayloadFile file;
  // Copies of a PayloadFile share this one stream and its position, and the last copy to go closes
  // it.
  file.file_ = std::shared_ptr<std::FILE>(*f, [](std::FILE* p) { std::fclose(p); });
  return file;
}

Result<PayloadFile> PayloadFile::from_bytes(std::string_view bytes, const fs::path& dir) {
  auto file = create(dir);
  if (!file) return err(file.error());
  if (auto ok = file->append(bytes); !ok) return err(ok.error());
  return file;
}

// Seeks to the end first because head and read_all move the shared position. size_ grows only
// after a complete write, so a failed append leaves the recorded size unchanged.
Result<void> PayloadFile::append(std::string_view bytes) {
  if (std::fseek(file_.get(), 0, SEEK_END) != 0 ||
      std::fwrite(bytes.data(), 1, bytes.size(), file_.get()) != bytes.size())
    return err(os_error(errno) + " (temporary file)");
  size_ += bytes.size();
  return {};
}

Result<std::string> PayloadFile::head(std::size_t n) const {
  // Asking for more than is stored gives a shorter string, not an error: head(8) on a 3-byte
  // payload returns 3 bytes.
  std::string out(std::min<std::uint64_t>(n, size_), '\0');
  // The flush and seek are required by C stdio when a stream switches from writing to reading.
  if (std::fflush(file_.get()) != 0 || std::fseek(file_.get(), 0, SEEK_SET) != 0 ||
      std::fread(out.data(), 1, out.size(), file_.get()) != out.size())
    return err(os_error(errno) + " (temporary file)");
  return out;
}

// Hands the content to sink in order, in pieces of at most 64 KiB, and stops at the first error
// the sink returns. Each piece points into a buffer that the next read overwrites, so the sink
// must copy what it wants to keep.
Result<void> PayloadFile::read_all(const std::function<Result<void>(std::string_view piece)>& sink) const {
  if (std::fflush(file_.get()) != 0 || std::fseek(file_.get(), 0, SEEK_SET) != 0)
    return err(os_error(errno) + " (temporary file)");
  std::string buf(64 * 1024, '\0');
  std::uint64_t done = 0;
  while (done < size_) {
    // The request is capped at what is left: with 70000 bytes stored, the first read asks for
    // 65536 and the second for 4464.
    std::size_t n = std::fread(buf.data(), 1, static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), size_ - done)),
                               file_.get());
    if (n == 0) return err("the temporary file ended early");
    done += n;
    if (auto ok = sink(std::string_view(buf.data(), n)); !ok) return ok;
  }
  return {};
}

// The caller owns the returned stream and must close it; open_archive passes that duty to the zip
// source. Nothing is flushed here, but in write_installer the earlier call to head has already
// flushed the payload.
Result<std::FILE*> PayloadFile::open_for_reading() const {
  auto stream = sys::reopen_for_reading(file_.get());
  if (!stream) return err(stream.error() + " (temporary file)");
  return *stream;
}

Result<InstallerFile> write_installer(const PayloadFile& payload, const std::string& product_name,
                                      const std::string& version, const fs::path& temp_root) {
  auto start = payload.head(8);
  if (!start) return err(start.error());
  auto format = sniff_payload(*start);
  if (!format) return err(format.error());

  // Pick the archive entry before anything is created, so a refused archive leaves nothing behind.
  std::optional<Archive> archive;
  // The entry refers to the archive by index, so both live until extraction is done. An empty
  // entry later means that the payload itself is the installer.
  std::optional<ArchiveEntry> entry;
  if (*format == PayloadFormat::Zip) {
    auto opened = open_archive(payload);
    if (!opened) return err(opened.error());
    archive.emplace(std::move(*opened));
    auto found = find_archive_installer(archive->get());
    if (!found) return err(found.error());
    entry = std::move(*found);
  }

  // With product "App" and version "1.2.0" the folder is "App-1.2.0-updater-" plus six random
  // characters, and an installer that did not come from a zip is named "App-1.2.0-installer.exe"
  // or ".msi".
  auto folder = make_temp_folder(temp_root, product_name + "-" + version + "-updater-");
  if (!folder) return err(folder.error());
  InstallerFile file{InstallerKind::Nsis, {}, *folder};
  if (entry) {
    file.kind = entry->kind;
    file.path = *folder / entry->file_name;
  } else {
    file.kind = *format == PayloadFormat::Msi ? InstallerKind::Msi : InstallerKind::Nsis;
    file.path = *folder / (product_name + "-" + version + "-installer" +
                           (file.kind == InstallerKind::Msi ? ".msi" : ".exe"));
  }
  // A failure half-way leaves nothing behind either.
  auto abandon = [&](const std::string& error) -> Result<InstallerFile> {
    std::error_code ec;
    // The error code overload keeps a failed cleanup from throwing, so the caller still gets the
    // original error.
    fs::remove_all(file.folder, ec);
    return err(error);
  };
  auto out = NewFile::create(file.path);
  if (!out) return abandon(out.error());
  Result<void> written = entry ? extract(archive->get(), *entry, *out)
                               : payload.read_all([&](std::string_view piece) { return out->write(piece); });
  if (!written) return abandon(written.error());
  // Closing is checked like a write, since a file that could not be finished must not be reported
  // as an installer.
  if (auto closed = out->close(); !closed) return abandon(closed.error());
  return file;
}

// Variant for bytes already in memory. temp_root holds both the temporary payload file and the new
// installer folder.
Result<InstallerFile> write_installer(std::string_view bytes, const std::string& product_name,
                                      const std::string& version, const fs::path& temp_root) {
  auto payload = PayloadFile::from_bytes(bytes, temp_root);
  if (!payload) return err(payload.error());
  return write_installer(*payload, product_name, version, temp_root);
}

// Quotes one argument by the rules Windows programs commonly use to split a command line.
// Backslashes are special only before a double quote, so C:\dir comes back unchanged, while an
// empty argument becomes "" so that it is not lost.
std::string quote_windows_arg(std::string_view arg) {
  const bool needs_quotes = arg.empty() || arg.find_first_of(" \t\n\v\"") != std::string_view::npos;
  if (!needs_quotes) return std::string(arg);
  std::string out = "\"";
  // Backslashes are counted and held back until the next character shows whether they need
  // doubling. For x y\"z the one backslash before the quote becomes three, 1 * 2 + 1, and then the
  // quote follows.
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

// Builds the program and its parameters, with a separate switch set for each installer kind.
// Parameters meant for the relaunched app are quoted here, but installer_args are appended as
// given, so their caller must quote them where needed.
InstallerLaunch assemble_launch(const InstallerFile& file, const LaunchSettings& s) {
  InstallerLaunch launch;
  if (file.kind == InstallerKind::Nsis) {
    launch.program = file.path.string();
    // BasicUi adds no switch of its own here, so the installer runs with its normal interface.
    if (s.mode == InstallMode::Passive) launch.params.push_back("/P");
    if (s.mode == InstallMode::Quiet) launch.params.push_back("/S");
    launch.params.push_back("/UPDATE");
    if (s.relaunch) {
      if (s.mode != InstallMode::BasicUi) launch.params.push_back("/R");
      // The order matters: the app's own arguments follow directly after /ARGS.
      launch.params.push_back("/ARGS");
      for (const auto& a : s.app_args) launch.params.push_back(quote_windows_arg(a));
    }
    for (const auto& a : s.installer_args) launch.params.push_back(a);
    return launch;
  }
  launch.program = s.system_root ? *s.system_root + "\\System32\\msiexec.exe" : "msiexec.exe";
  // The path gets its quotes here because parameter_text joins without quoting, and a temporary
  // path may contain spaces.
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
    // Arguments --open and "a b" first join to --open "a b". Doubling the quotes and wrapping the
    // value then gives LAUNCHAPPARGS="--open ""a b""", which keeps the whole text one property
    // value.
    for (char c : join(quoted)) value += c == '"' ? std::string("\"\"") : std::string(1, c);
    launch.params.push_back("LAUNCHAPPARGS=\"" + value + "\"");
  }
  return launch;
}

std::string InstallerLaunch::parameter_text() const { return join(params); }

}  // namespace fw::updater
