#include "launch.hpp"

#include <system_error>

#include "cloud_url.hpp"
#include "console.hpp"
#include "readiness.hpp"
#include "secrets.hpp"
#include "test_hooks.hpp"
#include "utf8.hpp"

namespace ov::sidecar {

namespace fs = std::filesystem;

SidecarPaths SidecarPaths::from(const fs::path& install_dir, const fs::path& data_root) {
  SidecarPaths p;
  p.server_dir = install_dir / "server";
  p.loader = p.server_dir / "loader.js";
  p.ffmpeg = install_dir / "ffmpeg" / ("ffmpeg" + std::string(fw::process::kExecutableSuffix));
  p.assets_dir = install_dir / "assets";
  p.data_dir = data_root / "data";
  p.workspace_dir = data_root / "workspace";
  return p;
}

fw::process::Command configure_sidecar_command(fw::process::Command command, const SidecarEnv& env) {
  // Node reads its own settings from NODE_* variables: an inherited NODE_OPTIONS of
  // "--inspect" would open a debugger port through which any local program could run
  // code in the process that holds the per-launch secrets; others preload code
  // (NODE_OPTIONS=--require) or change where modules come from (NODE_PATH). The back
  // end gets none of the user's; everything else is inherited.
  command.current_dir(env.server_dir)
      .env_remove_prefix("NODE_")
      .env("PORT", std::to_string(kBackendPort))
      .env("DB_PATH", (env.data_dir / "app.db").string())
      .env("WORKSPACE_DIR", env.workspace_dir.string())
      .env("ASSETS_DIR", env.assets_dir.string())
      .env("FFMPEG_PATH", env.ffmpeg_path.string())
      .env("OV_BOOT_CHALLENGE", env.challenge)
      .env("OV_LOCAL_TOKEN", env.token)
      .env("OV_MEDIA_KEY", env.media_key)
      .env("OV_APP_VERSION", env.version)
      .env("OV_AUTH_V2_PUBLIC_URL", cloud_url_from_env("OV_AUTH_V2_PUBLIC_URL"))
      .env("OV_CLOUD_URL", cloud_url_from_env("OV_CLOUD_URL"));
  // A test facility left switched on in the user's environment would let any local
  // program with the token read the user's requests or stall them.
  if (!test_hooks::backend_test_switches_passed())
    for (std::string_view name : kBackendTestSwitches) command.env_remove(std::string(name));
  return command;
}

fw::Result<SidecarLaunch> launch_sidecar(const LaunchSetup& setup) {
  const SidecarPaths paths = SidecarPaths::from(setup.install_dir, setup.data_root);

  std::error_code ec;
  fs::create_directories(paths.data_dir, ec);
  if (ec) return fw::err("创建数据目录失败: " + console::os_error_text(ec.value()));
  fs::create_directories(paths.workspace_dir, ec);
  if (ec) return fw::err("创建工作区失败: " + console::os_error_text(ec.value()));

  auto secrets = make_launch_secrets();
  if (!secrets) return fw::err(secrets.error());

  if (!fs::exists(paths.loader, ec)) return fw::err("后端入口不存在: " + paths.loader.string());
  console::out("[sidecar] loader = " + paths.loader.string() + "\n");

  auto command = setup.make_command();
  if (!command) return fw::err("sidecar 命令构造失败: " + command.error());
  SidecarEnv env{paths.server_dir, paths.data_dir,     paths.workspace_dir,
                 paths.assets_dir, paths.ffmpeg,       secrets->challenge,
                 secrets->token,   secrets->media_key, setup.version};
  fw::process::Command configured = configure_sidecar_command(std::move(*command), env);
  configured.arg(utf8_lossy(paths.loader.string()));
  // The child is bound to its job before it runs any code of its own, so nothing it
  // starts can slip out of the job.
  if (setup.bind_job) configured.before_resume(setup.bind_job);

  auto spawned = std::move(configured).spawn();
  if (!spawned) return fw::err("sidecar 启动失败: " + spawned.error());
  auto output = std::make_shared<RelayTail>();
  if (setup.start_relay)
    setup.start_relay(std::move(spawned->events), output);
  else
    output->stopped();  // nothing will be relayed

  return SidecarLaunch{std::move(spawned->child), std::move(secrets->challenge), std::move(secrets->token),
                       std::move(secrets->media_key), std::move(output)};
}

}  // namespace ov::sidecar
