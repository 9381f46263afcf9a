/*
 * Exposes the updater to the page as commands and lets the page release the handles those commands
 * create. Each command reads its JSON arguments and rejects bad ones before starting any work,
 * then runs the slow part through run_detached and answers from there with a copied resolver. A
 * successful check stores the update in a locked table under a numeric rid, and the later commands
 * find it by that rid. download leaves its verified result in the stored resource, where install
 * expects it. setup has to build updater_ before check can succeed.
 */
#include "fw/updater/plugin.hpp"

#include "fw/async.hpp"
#include "fw/config.hpp"
#include "fw/updater/extra_ca.hpp"

namespace fw::updater {
namespace {

// Commands that wait on the network run on the runtime's workers; the resolver answers
// the page from there (a resolver dropped by a fault rejects by itself).
template <typename Fn>
void run_detached(Fn fn) {
  (void)fw::async::spawn(std::move(fn));
}

// A missing or null `headers` gives an empty list, while a wrong shape is an error. The pair form
// keeps order and repeats: [["A","1"],["A","2"]] appends two entries, which an object with unique
// names cannot express.
Result<Headers> read_headers(const Json& args) {
  Headers out;
  auto it = args.find("headers");
  if (it == args.end() || it->is_null()) return out;
  if (it->is_object()) {
    for (const auto& [name, value] : it->items()) {
      if (!value.is_string()) return err("invalid type for `headers`: header values must be strings");
      out.emplace_back(name, value.get<std::string>());
    }
    return out;
  }
  if (!it->is_array()) return err("invalid type for `headers`: expected a list of name and value pairs");
  for (const auto& pair : *it) {
    // The size test comes before the indexing, so pair[0] and pair[1] are read only when both
    // exist.
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
      return err("invalid type for `headers`: expected a list of name and value pairs");
    out.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
  }
  return out;
}

// There are two levels of result: an error means the value is malformed, and an empty optional
// means the caller gave no timeout. 1500 becomes 1500 ms and 0 is accepted, but -1, 1.5 and "1500"
// are refused.
Result<std::optional<std::chrono::milliseconds>> read_timeout(const Json& args) {
  auto it = args.find("timeout");
  if (it == args.end() || it->is_null()) return std::optional<std::chrono::milliseconds>{};
  if (!it->is_number_integer() || it->get<long long>() < 0) return err("invalid type for `timeout`: expected milliseconds");
  return std::optional<std::chrono::milliseconds>{std::chrono::milliseconds(it->get<std::uint64_t>())};
}

Result<std::optional<std::string>> read_optional_string(const Json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return std::optional<std::string>{};
  if (!it->is_string()) return err(std::string("invalid type for `") + key + "`: expected a string");
  return std::optional<std::string>{it->get<std::string>()};
}

// The fallback covers only a missing or null key. Values such as 0 or "false" are errors, so a
// mistyped switch does not silently take the default.
Result<bool> read_bool(const Json& args, const char* key, bool fallback) {
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return fallback;
  if (!it->is_boolean()) return err(std::string("invalid type for `") + key + "`: expected a boolean");
  return it->get<bool>();
}

// Unlike the optional readers above, this one has no default: null fails the integer test and is
// reported like a missing rid.
Result<std::uint64_t> read_rid(const Json& args) {
  auto it = args.find("rid");
  if (it == args.end() || !it->is_number_integer() || it->get<long long>() < 0) return err("missing or invalid `rid`");
  return it->get<std::uint64_t>();
}

Result<DownloadOptions> read_download_options(const Json& args) {
  auto headers = read_headers(args);
  if (!headers) return err(headers.error());
  auto timeout = read_timeout(args);
  if (!timeout) return err(timeout.error());
  return DownloadOptions{std::move(*headers), *timeout};
}

// Reports through two channels: on failure it sets `status` and returns an empty handler, so
// callers must test `status` before using the handler. On success `status` is left untouched,
// which is why callers pass in a fresh one.
DownloadEventHandler channel_handler(const Json& args, const Invoke& invoke, Result<void>& status) {
  auto it = args.find("onEvent");
  if (it == args.end()) {
    status = err("missing `onEvent` channel");
    return {};
  }
  auto channel = Channel::from_arg(*it, invoke);
  if (!channel) {
    status = err(channel.error());
    return {};
  }
  // The closure owns the channel, so events can still be sent from the worker after the command
  // function has returned.
  return [ch = std::move(*channel)](const DownloadEvent& e) { ch.send(e.to_json()); };
}

}  // namespace

UpdaterPlugin::UpdaterPlugin(UpdaterEnv overrides) : Plugin("updater"), overrides_(std::move(overrides)) {
  command("check", [this](Invoke& i) { check(i); });
  command("download", [this](Invoke& i) { download(i); });
  command("install", [this](Invoke& i) { install(i); });
  command("download_and_install", [this](Invoke& i) { download_and_install(i); });
}

// A settings error returns before updater_ is assigned, so check keeps rejecting when the first
// setup fails.
Result<void> UpdaterPlugin::setup(const AppHandle& app, const Json& settings) {
  auto config = parse_updater_config(settings);
  if (!config) return err(config.error());

  // What the test overrides leave open comes from the application.
  UpdaterEnv env = overrides_;
  // Only fields that are still empty are filled, so an override wins over the application's value.
  // With an empty app handle the overrides are used alone.
  if (app) {
    if (env.current_version.empty()) env.current_version = app.package_info().version.text();
    if (env.product_name.empty()) env.product_name = app.config().product_name;
    if (!env.bundle_type && !app.config().bundle.installer_kind.empty())
      env.bundle_type = app.config().bundle.installer_kind;
    if (env.app_args.empty()) env.app_args = app.args();
    // This callback and the next hold a copy of the app handle and query it when called, not
    // during setup.
    if (!env.executable_dir) env.executable_dir = [app] { return app.resource_dir(); };
    if (!env.before_exit) env.before_exit = [app] { app.cleanup_before_exit(); };
  }
  if (env.ca_file.empty()) env.ca_file = extra_ca_file();
  // Shared and const: each detached job copies the pointer, so it keeps its own reference to an
  // updater that it cannot modify.
  updater_ = std::make_shared<const Updater>(std::move(*config), std::move(env));
  return {};
}

// One lock covers both taking the number and inserting the entry, so concurrent checks get
// different rids. The counter only goes up, so a closed rid is not handed out again.
std::uint64_t UpdaterPlugin::keep(std::shared_ptr<Resource> resource) {
  auto map = resources_.lock();
  const std::uint64_t rid = next_rid_++;
  map->emplace(rid, std::move(resource));
  return rid;
}

Result<std::shared_ptr<UpdaterPlugin::Resource>> UpdaterPlugin::resource_of(const Json& args) {
  auto rid = read_rid(args);
  if (!rid) return err(rid.error());
  auto map = resources_.lock();
  auto it = map->find(*rid);
  if (it == map->end()) return err("resource not found");
  // Returns a second owner of the resource. A close that arrives while a job is running drops only
  // the table's reference, and the job can finish.
  return it->second;
}

bool UpdaterPlugin::close_resource(std::uint64_t rid) { return resources_.lock()->erase(rid) > 0; }

std::size_t UpdaterPlugin::resource_count() { return resources_.lock()->size(); }

void UpdaterPlugin::check(Invoke& invoke) {
  if (!updater_) return invoke.resolver.reject("the updater is not set up");
  const Json& args = invoke.request.args;
  CheckOptions options;
  auto headers = read_headers(args);
  if (!headers) return invoke.resolver.reject(headers.error());
  auto timeout = read_timeout(args);
  if (!timeout) return invoke.resolver.reject(timeout.error());
  auto proxy = read_optional_string(args, "proxy");
  if (!proxy) return invoke.resolver.reject(proxy.error());
  auto target = read_optional_string(args, "target");
  if (!target) return invoke.resolver.reject(target.error());
  // Arguments are read one after another, so the first bad one in the order headers, timeout,
  // proxy, target is the one reported.
  options = CheckOptions{std::move(*headers), *timeout, std::move(*proxy), std::move(*target)};

  // Everything taken from `invoke` is copied or moved into the job, because the job may run after
  // this function has returned.
  run_detached([this, updater = updater_, options = std::move(options), resolver = invoke.resolver] {
    auto found = updater->check(options);
    if (!found) return resolver.reject(found.error());
    // Having no update is not an error: the page receives null, and no rid is created.
    if (!*found) return resolver.resolve(nullptr);
    auto resource = std::make_shared<Resource>(Resource{std::move(**found), std::nullopt});
    // The reference points into the resource, which the local pointer keeps alive even if the page
    // closes the rid before the answer is built.
    const Update& update = resource->update;
    const std::uint64_t rid = keep(resource);
    resolver.resolve(update.to_handle(rid));
  });
}

void UpdaterPlugin::download(Invoke& invoke) {
  const Json& args = invoke.request.args;
  auto found = resource_of(args);
  if (!found) return invoke.resolver.reject(found.error());
  auto resource = std::move(*found);
  auto options = read_download_options(args);
  if (!options) return invoke.resolver.reject(options.error());
  Result<void> status;
  auto on_event = channel_handler(args, invoke, status);
  if (!status) return invoke.resolver.reject(status.error());
  // The job uses updater_ without a test of its own: a rid comes from keep, which check reaches
  // only when an updater is set.
  run_detached([updater = updater_, resource, options = std::move(*options), on_event, resolver = invoke.resolver] {
    auto verified = updater->download(resource->update, options, on_event);
    if (!verified) return resolver.reject(verified.error());
    // Assigned only after the download has been verified, so a failed repeat leaves an earlier
    // result in place.
    resource->downloaded = std::move(*verified);
    resolver.resolve(nullptr);
  });
}

void UpdaterPlugin::install(Invoke& invoke) {
  const Json& args = invoke.request.args;
  auto found = resource_of(args);
  if (!found) return invoke.resolver.reject(found.error());
  auto resource = std::move(*found);
  auto relaunch = read_bool(args, "restartAfterInstall", true);
  if (!relaunch) return invoke.resolver.reject(relaunch.error());
  run_detached([updater = updater_, resource, relaunch = *relaunch, resolver = invoke.resolver] {
    // Only the download command fills this field. download_and_install passes its data on inside
    // the updater, so it does not prepare a later install.
    if (!resource->downloaded) return resolver.reject("the update has not been downloaded");
    auto done = updater->install(resource->update, *resource->downloaded, relaunch);
    if (!done) return resolver.reject(done.error());
    resolver.resolve(nullptr);
  });
}

void UpdaterPlugin::download_and_install(Invoke& invoke) {
  const Json& args = invoke.request.args;
  auto found = resource_of(args);
  if (!found) return invoke.resolver.reject(found.error());
  auto resource = std::move(*found);
  auto options = read_download_options(args);
  if (!options) return invoke.resolver.reject(options.error());
  auto relaunch = read_bool(args, "restartAfterInstall", true);
  if (!relaunch) return invoke.resolver.reject(relaunch.error());
  Result<void> status;
  auto on_event = channel_handler(args, invoke, status);
  if (!status) return invoke.resolver.reject(status.error());
  run_detached([updater = updater_, resource, options = std::move(*options), on_event, relaunch = *relaunch,
                resolver = invoke.resolver] {
    // Downloads and installs in one call to the updater, so the stored `downloaded` value is
    // neither read nor set here.
    auto done = updater->download_and_install(resource->update, options, on_event, relaunch);
    if (!done) return resolver.reject(done.error());
    resolver.resolve(nullptr);
  });
}

ResourcesPlugin::ResourcesPlugin() : Plugin("resources") {
  command("close", [](Invoke& invoke) {
    auto rid = read_rid(invoke.request.args);
    if (!rid) return invoke.resolver.reject(rid.error());
    auto updater = invoke.app.plugin<UpdaterPlugin>();
    // An absent updater plugin and an unknown rid give the same answer. Closing the same rid twice
    // succeeds once and then rejects.
    if (!updater || !updater->close_resource(*rid)) return invoke.resolver.reject("resource not found");
    invoke.resolver.resolve(nullptr);
  });
}

}  // namespace fw::updater
