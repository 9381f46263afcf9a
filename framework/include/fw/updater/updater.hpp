#pragma once
// The update check, the verified download and the hand-over to the installer, apart
// from how the page reaches them (see plugin.hpp).
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fw/json.hpp"
#include "fw/result.hpp"
#include "fw/updater/config.hpp"
#include "fw/updater/http_client.hpp"
#include "fw/updater/installer.hpp"
#include "fw/updater/manifest.hpp"
#include "fw/updater/version.hpp"

namespace fw::updater {

inline constexpr const char* kUserAgent = "ovfw-updater/1.0.0";
// An update manifest is a few kilobytes; an answer larger than this is not one.
inline constexpr std::size_t kMaxManifestBytes = 4u << 20;
// Bounds of every exchange with the update server, so that a server that never answers,
// or answers without end, cannot hold the dialog or fill the disk.
inline constexpr std::chrono::milliseconds kConnectTimeout{10'000};
// The time limit of each endpoint's exchange of a check whose caller gives none.
inline constexpr std::chrono::milliseconds kCheckTimeout{30'000};
// A download may take as long as the line needs, but not stand still this long…
inline constexpr std::chrono::milliseconds kDownloadStallTimeout{60'000};
// …nor bring fewer than kDownloadMinBytes in any span of this long (a byte now and then
// would otherwise hold it for days).
inline constexpr std::chrono::milliseconds kDownloadRateWindow{60'000};
inline constexpr std::uint64_t kDownloadMinBytes = 64u << 10;
// The manifest states no size, so an installer is taken up to this many bytes.
inline constexpr std::uint64_t kMaxInstallerBytes = 1ull << 30;

struct UpdaterLimits {
  std::chrono::milliseconds connect_timeout = kConnectTimeout;
  std::chrono::milliseconds check_timeout = kCheckTimeout;
  std::chrono::milliseconds download_stall_timeout = kDownloadStallTimeout;
  std::chrono::milliseconds download_rate_window = kDownloadRateWindow;
  std::uint64_t download_min_bytes = kDownloadMinBytes;
  std::uint64_t max_installer_bytes = kMaxInstallerBytes;
};

// What the running application lends the updater. Every hook has a working default.
struct UpdaterEnv {
  std::string current_version;  // package version, "1.0.14"
  std::string product_name;     // "Orvane"
  std::string target;           // "linux", "windows"
  std::string arch;             // "x86_64"
  std::optional<std::string> bundle_type;  // installer kind of this build, "nsis"
  std::vector<std::string> app_args;       // this process's arguments after its program path
  std::function<Result<std::filesystem::path>()> executable_dir;
  // Where the installer is downloaded and unpacked; empty: the system's temporary folder.
  std::filesystem::path temp_root;
  std::optional<std::string> system_root;  // SYSTEMROOT
  std::string ca_file;                     // extra trusted CA (test builds only)
  UpdaterLimits limits;
  // Releases windows and the web engine before the installer takes over.
  std::function<void()> before_exit;
  std::function<Result<void>(const InstallerLaunch&)> start_installer;
  // Ends this process at once, without the application's exit handling.
  std::function<void(int code)> end_process;
};

// Fills target, arch and the hooks with this platform's defaults where empty.
UpdaterEnv with_platform_defaults(UpdaterEnv env);

struct CheckOptions {
  Headers headers;
  std::optional<std::chrono::milliseconds> timeout;  // each endpoint's; none: the limits' check_timeout
  std::optional<std::string> proxy;
  std::optional<std::string> target;
};

struct DownloadOptions {
  Headers headers;
  std::optional<std::chrono::milliseconds> timeout;  // the whole download; none: no limit
};

struct Update {
  std::string current_version;
  Version version;
  std::optional<std::string> date;  // RFC 3339
  std::optional<std::string> body;  // release notes
  Json raw;
  ReleaseTarget download;
  std::optional<std::string> proxy;

  // The page's view of it: {rid, currentVersion, version, date, body, rawJson}.
  Json to_handle(std::uint64_t rid) const;
};

struct DownloadEvent {
  enum class Kind { Started, Progress, Finished };
  Kind kind;
  std::optional<std::uint64_t> content_length;  // Started
  std::uint64_t chunk_length = 0;               // Progress

  Json to_json() const;
};
using DownloadEventHandler = std::function<void(const DownloadEvent&)>;

class Updater {
 public:
  Updater(UpdaterConfig config, UpdaterEnv env);

  // Null when the endpoints know no newer release.
  Result<std::optional<Update>> check(const CheckOptions& options = {}) const;

  // Streams the installer into a private temporary file in the temporary folder while
  // its signature is computed; only a verified file is answered. Memory use does not
  // grow with its size; an installer over the size limit is refused, its file gone.
  Result<PayloadFile> download(const Update& update, const DownloadOptions& options,
                               const DownloadEventHandler& on_event) const;

  // Writes the installer into a fresh temporary folder, starts it and ends the process.
  // Answers only when the installer could not be started (or the process did not end).
  Result<void> install(const Update& update, const PayloadFile& verified, bool relaunch = true) const;

  Result<void> download_and_install(const Update& update, const DownloadOptions& options,
                                    const DownloadEventHandler& on_event, bool relaunch = true) const;

  const UpdaterConfig& config() const { return config_; }
  const UpdaterEnv& env() const { return env_; }

 private:
  Result<std::filesystem::path> temp_root() const;

  UpdaterConfig config_;
  UpdaterEnv env_;
  HttpClient http_;
};

}  // namespace fw::updater
