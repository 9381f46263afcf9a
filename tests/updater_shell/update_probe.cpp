// The shell, built for one test: the same builder, facilities, permission set and page,
// with three test seams: the configuration document comes from $OV_UPDATE_PROBE_CONFIG
// (so the updater points at a loopback release server), the updater also trusts the CA
// in $OV_UPDATE_PROBE_CA, and the page gets a driver script that reports what the
// update dialog shows (to $OV_UPDATE_PROBE_REPORT) and accepts the update.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

#include "fw/builder.hpp"
#include "fw/updater/extra_ca.hpp"
#include "lib/exit_handler.hpp"
#include "lib/page_bridge.hpp"
#include "lib/run_app.hpp"
#include "ov/config.hpp"

namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

const std::string& config_document() {
  static const std::string doc = [] {
    std::ifstream in(env("OV_UPDATE_PROBE_CONFIG"));
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }();
  return doc;
}

// Runs in the page: watches the update dialog, reports each change, and accepts the
// offered update as a user would.
constexpr const char* kDriver = R"JS((function () {
  if (window.__updateProbe) return;
  window.__updateProbe = true;
  const t0 = performance.now();
  const report = (what, data) =>
    window.__OVFW__.invoke('update_probe_report', Object.assign({ what, ms: Math.round(performance.now() - t0) }, data || {}));
  // Facility commands the page's permission set does not grant.
  for (const cmd of ['plugin:process|exit', 'plugin:dialog|message', 'plugin:opener|open_url', 'plugin:shell|open',
                     'plugin:window|close', 'plugin:updater|nope']) {
    window.__OVFW__.invoke(cmd, {}).then(
      () => report('acl', { cmd, ok: true }),
      (e) => report('acl', { cmd, ok: false, error: String(e) }));
  }
  report('started');
  let offered = false;
  let lastWidth = null;
  setInterval(() => {
    const dialog = document.querySelector('[role="dialog"]');
    if (!dialog) return;
    if (!offered) {
      const accept = Array.from(dialog.querySelectorAll('button')).find((b) => b.textContent.includes('立即更新'));
      if (!accept) return;
      offered = true;
      report('offered', { title: dialog.querySelector('h2').textContent, text: dialog.textContent });
      setTimeout(() => accept.click(), 300);
      return;
    }
    const bar = dialog.querySelector('[role="progressbar"]');
    if (bar && bar.style.width !== lastWidth) {
      lastWidth = bar.style.width;
      report('progress', { width: lastWidth, text: dialog.textContent });
    }
    if (!bar && dialog.textContent.includes('更新失败')) report('failed', { text: dialog.textContent });
  }, 25);
})();)JS";

bool probe_invoke(fw::Invoke& invoke) {
  const std::string& cmd = invoke.request.cmd;
  if (cmd == "update_probe_report") {
    static std::mutex m;
    std::lock_guard<std::mutex> lock(m);
    std::ofstream out(env("OV_UPDATE_PROBE_REPORT"), std::ios::app);
    out << fw::to_json_text(invoke.request.args) << "\n";
    invoke.resolver.resolve(nullptr);
    return true;
  }
  if (cmd == "local_api_credentials" && invoke.page) invoke.page(kDriver);
  return ov::handle_invoke(invoke);
}

}  // namespace

namespace ov::config {
std::string_view document() { return config_document(); }
fw::Result<fw::Config> record() { return fw::Config::parse(document()); }
fw::Result<fw::PackageInfo> package_info() { return fw::PackageInfo::parse(document()); }
}  // namespace ov::config

namespace fw::updater {
std::string extra_ca_file() { return env("OV_UPDATE_PROBE_CA"); }
}  // namespace fw::updater

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  fw::Builder builder = ov::make_builder(std::move(args));
  builder.invoke_handler(&probe_invoke);
  fw::Context context = fw::generate_context(&ov::make_context);
  auto app = builder.build(std::move(context));
  if (!app) {  // as the run routine does
    fw::report_fault("error while building the application: " + app.error());
    std::fflush(stderr);
    std::_Exit(101);
  }
  app->run(&ov::on_run_event);
}
