#pragma once
// The updater facility as the page reaches it: "plugin:updater|check", "|download",
// "|install" and "|download_and_install". Updates found by a check are kept as
// resources the page refers to by `rid` until it closes them.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include "fw/plugin.hpp"
#include "fw/sync.hpp"
#include "fw/updater/updater.hpp"

namespace fw::updater {

class UpdaterPlugin final : public fw::Plugin {
 public:
  // `overrides` replaces the parts of the environment a test needs to control (the
  // CA file, the temporary folder, the process hooks); the rest comes from the app.
  explicit UpdaterPlugin(UpdaterEnv overrides = {});

  // Reads and checks the configuration section; an invalid one fails the build.
  Result<void> setup(const AppHandle& app, const Json& settings) override;

  // Releases the update behind `rid`; false when there is none.
  bool close_resource(std::uint64_t rid);
  std::size_t resource_count();

 private:
  struct Resource {
    Update update;
    std::optional<PayloadFile> downloaded;  // verified installer from "download"
  };

  std::uint64_t keep(std::shared_ptr<Resource> resource);
  // The update a command names by its "rid" argument.
  Result<std::shared_ptr<Resource>> resource_of(const Json& args);

  void check(Invoke& invoke);
  void download(Invoke& invoke);
  void install(Invoke& invoke);
  void download_and_install(Invoke& invoke);

  UpdaterEnv overrides_;
  std::shared_ptr<const Updater> updater_;
  fw::Mutex<std::map<std::uint64_t, std::shared_ptr<Resource>>> resources_;
  std::uint64_t next_rid_ = 1;  // guarded by resources_
};

// "plugin:resources|close" for the resources of the updater.
class ResourcesPlugin final : public fw::Plugin {
 public:
  ResourcesPlugin();
};

}  // namespace fw::updater
