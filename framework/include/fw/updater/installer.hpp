#pragma once
// Turning verified installer bytes into a started installer: format, files, parameters.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fw/result.hpp"
#include "fw/updater/config.hpp"

namespace fw::updater {

enum class PayloadFormat { Nsis, Msi, Zip };
enum class InstallerKind { Nsis, Msi };

// Recognises the downloaded bytes by their first bytes.
Result<PayloadFormat> sniff_payload(std::string_view bytes);

// Downloaded bytes kept in a private temporary file in `dir` that nobody else can open
// and that goes away with its last handle (or with the process), so an installer is
// never held in memory and a refused download leaves nothing behind. Copies share the
// file.
class PayloadFile {
 public:
  static Result<PayloadFile> create(const std::filesystem::path& dir);
  static Result<PayloadFile> from_bytes(std::string_view bytes, const std::filesystem::path& dir);

  Result<void> append(std::string_view bytes);
  std::uint64_t size() const { return size_; }
  // The first `n` bytes, fewer when the file is shorter.
  Result<std::string> head(std::size_t n) const;
  // Hands the whole content over in pieces, in order.
  Result<void> read_all(const std::function<Result<void>(std::string_view piece)>& sink) const;
  // A stream of its own for reading the file (the caller closes it).
  Result<std::FILE*> open_for_reading() const;

 private:
  std::shared_ptr<std::FILE> file_;
  std::uint64_t size_ = 0;
};

struct InstallerFile {
  InstallerKind kind;
  std::filesystem::path path;
  std::filesystem::path folder;  // the fresh temporary folder holding it
};

// Writes a bare setup/package, or the first "exe"/"msi" entry of an archive, into a new
// folder "<product>-<version>-updater-XXXXXX" under `temp_root`.
Result<InstallerFile> write_installer(const PayloadFile& payload, const std::string& product_name,
                                      const std::string& version, const std::filesystem::path& temp_root);
Result<InstallerFile> write_installer(std::string_view bytes, const std::string& product_name,
                                      const std::string& version, const std::filesystem::path& temp_root);

struct InstallerLaunch {
  std::string program;
  std::vector<std::string> params;
  std::string parameter_text() const;  // the parameters joined with single blanks
};

// One argument quoted by the Windows command-line rules (left bare when it needs none).
std::string quote_windows_arg(std::string_view arg);

struct LaunchSettings {
  InstallMode mode = InstallMode::Passive;
  bool relaunch = true;
  std::vector<std::string> app_args;        // the shell's own arguments after its program path
  std::vector<std::string> installer_args;  // "installerArgs" of the configuration
  std::optional<std::string> system_root;   // SYSTEMROOT, for msiexec
};

InstallerLaunch assemble_launch(const InstallerFile& file, const LaunchSettings& settings);

}  // namespace fw::updater
