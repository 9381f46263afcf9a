/*
 * Finds an update, downloads and verifies its installer, then launches it and ends the process.
 * check asks the endpoints in order and turns the first usable manifest into an Update. download
 * streams that Update's payload into a file while feeding the same bytes to the signature
 * verifier. install takes its payload as already verified, so it must be given what download
 * returned, as download_and_install does.
 */
#include "fw/updater/updater.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "fw/updater/launcher.hpp"
#include "fw/updater/minisign.hpp"
#include "fw/sys/process.hpp"
#include "fw/updater/url.hpp"

namespace fw::updater {
namespace {

// The unsigned char parameter matters: passing tolower a negative char is undefined behaviour.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

bool has_header(const Headers& headers, const std::string& name) {
  const std::string wanted = lower(name);
  return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return lower(h.first) == wanted; });
}

// The default Accept is added only when the caller gave none in any letter case. Caller headers
// follow in their own order.
Headers request_headers(const Headers& caller, const char* accept) {
  Headers out{{"User-Agent", kUserAgent}};
  if (!has_header(caller, "Accept")) out.emplace_back("Accept", accept);
  out.insert(out.end(), caller.begin(), caller.end());
  return out;
}

// The search resumes after the inserted text, so a replacement that contains the token is not
// expanded again and the loop ends. from must not be empty, because an empty string matches at
// every position.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
    text.replace(pos, from.size(), to);
}

Result<std::filesystem::path> executable_dir() {
  auto exe = sys::executable_path();
  if (!exe) return err(exe.error());
  if (!exe->has_parent_path()) return err("no parent folder");
  return exe->parent_path();
}

// Decided when the program is built, not by the machine it runs on: a 32-bit x86 build on a 64-bit
// system still reports i686.
std::string default_arch() {
#if defined(__x86_64__) || defined(_M_X64)
  return "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  return "aarch64";
#elif defined(__i386__) || defined(_M_IX86)
  return "i686";
#elif defined(__arm__)
  return "armv7";
#else
  return "unknown";
#endif
}

}  // namespace

// Fills only what the caller left unset, so an embedder or test can substitute its own hooks.
UpdaterEnv with_platform_defaults(UpdaterEnv env) {
#ifdef _WIN32
  if (env.target.empty()) env.target = "windows";
#else
  if (env.target.empty()) env.target = "linux";
#endif
  if (env.arch.empty()) env.arch = default_arch();
  if (!env.executable_dir) env.executable_dir = executable_dir;
  if (!env.start_installer)
    env.start_installer = [](const InstallerLaunch& l) { return start_program(l.program, l.params); };
  if (!env.end_process)
    env.end_process = [](int code) { sys::exit_now(code); };
  // getenv returns null for an unset variable, in which case system_root stays unset.
  if (!env.system_root)
    if (const char* root = std::getenv("SYSTEMROOT")) env.system_root = root;
  return env;
}

// A missing date or body is written as JSON null, so the handle has the same keys for every
// update.
Json Update::to_handle(std::uint64_t rid) const {
  Json h = Json::object();
  h["rid"] = rid;
  h["currentVersion"] = current_version;
  h["version"] = version.to_string();
  h["date"] = date ? Json(*date) : Json(nullptr);
  h["body"] = body ? Json(*body) : Json(nullptr);
  h["rawJson"] = raw;
  return h;
}

// chunkLength is the size of one chunk, not a running total, so the receiver has to add them up.
// An unknown content length becomes null, and Finished carries no data key.
Json DownloadEvent::to_json() const {
  Json j = Json::object();
  switch (kind) {
    case Kind::Started:
      j["event"] = "Started";
      j["data"] = {{"contentLength", content_length ? Json(*content_length) : Json(nullptr)}};
      break;
    case Kind::Progress:
      j["event"] = "Progress";
      j["data"] = {{"chunkLength", chunk_length}};
      break;
    case Kind::Finished:
      j["event"] = "Finished";
      break;
  }
  return j;
}

// http_ is built from config_ and env_, not from the moved-from parameters, so both members must
// be declared before it in the class.
Updater::Updater(UpdaterConfig config, UpdaterEnv env)
    : config_(std::move(config)),
      env_(with_platform_defaults(std::move(env))),
      http_(TlsOptions{config_.dangerous_accept_invalid_certs, config_.dangerous_accept_invalid_hostnames,
                       env_.ca_file}) {}

// An empty optional means there is nothing to install; an error means the question could not be
// answered.
Result<std::optional<Update>> Updater::check(const CheckOptions& options) const {
  if (config_.endpoints.empty()) return err("Updater does not have any endpoints set.");
  if (!env_.executable_dir || !env_.executable_dir()) return err("Failed to determine updater package extract path.");
  auto current = Version::parse(env_.current_version);
  if (!current) return err("invalid current version: " + current.error());

  // Keeps the latest transport or manifest error. A bad status leaves it alone: if one endpoint
  // cannot be reached and the next answers 404, the connection error is reported. If all answer
  // 404, the generic message is used.
  std::optional<std::string> remembered;
  std::optional<RemoteRelease> release;
  for (const auto& endpoint : config_.endpoints) {
    std::string url = endpoint;
    const std::string bundle = env_.bundle_type.value_or("");
    // Placeholders are accepted percent-encoded as well as plain. With target linux and arch
    // x86_64, /{{target}}/{{arch}} becomes /linux/x86_64.
    replace_all(url, "%7B%7Bcurrent_version%7D%7D", env_.current_version);
    replace_all(url, "%7B%7Btarget%7D%7D", env_.target);
    replace_all(url, "%7B%7Barch%7D%7D", env_.arch);
    replace_all(url, "%7B%7Bbundle_type%7D%7D", bundle);
    replace_all(url, "{{current_version}}", env_.current_version);
    replace_all(url, "{{target}}", env_.target);
    replace_all(url, "{{arch}}", env_.arch);
    replace_all(url, "{{bundle_type}}", bundle);
    // Checked after substitution, as the inserted values are part of the address. A malformed
    // address ends the whole check instead of moving on to the next endpoint.
    if (auto parsed = parse_absolute_url(url); !parsed) return err(parsed.error());

    // The manifest names what gets installed: https all the way, redirects included,
    // unless insecure transport was switched on; and never more than a manifest can be.
    HttpRequest request{url, request_headers(options.headers, "application/json"),
                        options.timeout.value_or(env_.limits.check_timeout), options.proxy};
    request.connect_timeout = env_.limits.connect_timeout;
    request.protocols = config_.dangerous_insecure_transport_protocol ? "http,https" : "https";
    request.max_body = kMaxManifestBytes;
    auto response = http_.get(request);
    if (!response) {
      remembered = response.error();
      continue;
    }
    // 204 means no update and stops the search. It has to be tested before the 2xx range, which
    // would let it through to the JSON parser with no body.
    if (response->status == 204) return std::optional<Update>{};
    if (response->status < 200 || response->status > 299) continue;

    // The false argument turns off exceptions, so bad JSON comes back as a discarded value. Unlike
    // a manifest error, it ends the check at once.
    Json body = Json::parse(response->body, nullptr, false);
    if (body.is_discarded()) return err("failed to parse the update response as JSON: invalid JSON");
    auto manifest = read_manifest(body);
    if (!manifest) {
      remembered = manifest.error();
      continue;
    }
    // Without this reset, an error from an earlier endpoint would be returned even though a later
    // one supplied a release.
    remembered.reset();
    release = std::move(*manifest);
    break;
  }
  if (remembered) return err(*remembered);
  if (!release) return err("Could not fetch a valid release JSON from the remote");

  auto date = validate_release(*release);
  if (!date) return err(date.error());

  // With downgrades allowed, any different version qualifies: running 1.0.14, an announced 1.0.13
  // is offered. An equal version is not offered in either mode.
  const bool newer = config_.allow_downgrades ? release->version != *current : release->version > *current;
  if (!newer) return std::optional<Update>{};

  // Chosen only once the release is known to qualify, so a manifest lacking this platform is no
  // error for an up-to-date program.
  auto target = select_target(*release, platform_keys(env_.target, env_.arch, env_.bundle_type), options.target);
  if (!target) return err(target.error());

  return std::optional<Update>{Update{env_.current_version, release->version, std::move(*date), release->notes,
                                      release->raw, std::move(*target), options.proxy}};
}

Result<PayloadFile> Updater::download(const Update& update, const DownloadOptions& options,
                                      const DownloadEventHandler& on_event) const {
  // An "http" installer address is fetched all the same: the signature is what protects it.
  auto root = temp_root();
  if (!root) return err(root.error());
  auto file = PayloadFile::create(*root);
  if (!file) return err(file.error());
  minisign::ReleaseVerifier verifier(config_.pubkey, update.download.signature);
  Result<void> stored = {};
  std::optional<std::uint64_t> length;
  bool started = false;
  // Sends Started at most once, with the first chunk, by which time the response callback has
  // stored the length.
  auto start = [&] {
    if (started) return;
    started = true;
    if (on_event) on_event({DownloadEvent::Kind::Started, length});
  };
  HttpRequest request{update.download.url, request_headers(options.headers, "application/octet-stream"),
                      options.timeout, update.proxy};
  request.connect_timeout = env_.limits.connect_timeout;
  request.stall_timeout = env_.limits.download_stall_timeout;
  request.min_rate = HttpRequest::MinRate{env_.limits.download_min_bytes, env_.limits.download_rate_window};
  request.max_body = env_.limits.max_installer_bytes;
  // On any failure the partial file goes with `file`: it has no name to leave behind.
  auto response = http_.get_streamed(
      request,
      [&](long status, std::optional<std::uint64_t> content_length) {
        length = content_length;
        return status >= 200 && status <= 299;
      },
      [&](std::string_view chunk) {
        start();
        // The reason for a failed write is kept in stored, since the callback itself can only
        // return false.
        stored = file->append(chunk);
        if (!stored) return false;
        verifier.update(chunk);
        if (on_event) on_event({DownloadEvent::Kind::Progress, std::nullopt, chunk.size()});
        return true;
      });
  // The storage error is looked at first because it is the cause when the callback stopped the
  // transfer.
  if (!stored) return err(stored.error());
  if (!response) return err(response.error());
  if (response->status < 200 || response->status > 299)
    return err("Download request failed with status: " + status_text(response->status));
  // Covers an empty body, where no chunk arrived, so Started still precedes Finished. It follows
  // the status check so that a 404 produces neither event.
  start();
  // Finished reports the end of the transfer, not a valid signature: verification comes next and
  // can still fail.
  if (on_event) on_event({DownloadEvent::Kind::Finished});

  auto verified = verifier.finish(update.version.to_string(), config_.require_signed_version);
  if (!verified) return err(verified.error());
  // The explicit move is needed because *file is not a local variable name and would not be moved
  // implicitly.
  return std::move(*file);
}

// A configured folder wins over the system one. The error_code overload reports failure as a value
// instead of throwing.
Result<std::filesystem::path> Updater::temp_root() const {
  if (!env_.temp_root.empty()) return env_.temp_root;
  std::error_code ec;
  auto root = std::filesystem::temp_directory_path(ec);
  if (ec) return err(ec.message());
  return root;
}

Result<void> Updater::install(const Update& update, const PayloadFile& verified, bool relaunch) const {
  auto root = temp_root();
  if (!root) return err(root.error());
  auto file = write_installer(verified, env_.product_name, update.version.to_string(), *root);
  if (!file) return err(file.error());
  const InstallerLaunch launch = assemble_launch(
      *file, LaunchSettings{config_.install_mode, relaunch, env_.app_args, config_.installer_args, env_.system_root});

  // Started before the windows are released: a failed start is still answered to a live page.
  if (auto started = env_.start_installer(launch); !started) return err(started.error());
  // Runs only after the installer has started. The return below is reached only if end_process
  // comes back, as a substituted hook may.
  if (env_.before_exit) env_.before_exit();
  env_.end_process(0);
  return {};
}

// A failed download or verification returns here before install is called, so nothing is launched.
Result<void> Updater::download_and_install(const Update& update, const DownloadOptions& options,
                                           const DownloadEventHandler& on_event, bool relaunch) const {
  auto verified = download(update, options, on_event);
  if (!verified) return err(verified.error());
  return install(update, *verified, relaunch);
}

}  // namespace fw::updater
