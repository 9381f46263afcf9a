// A small application on the framework, run under Xvfb by the integration tests: its
// page drives the bridge and the results are printed as "[probe] <json>" lines.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

#include "fw/async.hpp"
#include "fw/builder.hpp"
#include "fw/dialog.hpp"
#include "fw/opener.hpp"
#include "fw/process/command.hpp"
#include "fw/process/facility.hpp"
#include "fw/process/job.hpp"
#include "fw/process_control.hpp"
#include "fw/single_instance.hpp"
#include "lib/navigation.hpp"
#include "test_hooks_from_env.hpp"

const fw::EmbeddedAssets& probe_page();

namespace {

// The flush at the end of each line matters: output still buffered in the process would be lost if
// its image were replaced by a restart.
void print(const std::string& kind, const fw::Json& value) {
  std::cout << "[probe] " << kind << " " << fw::to_json_text(value) << std::endl;
}

class Demo final : public fw::Plugin {
 public:
  Demo() : fw::Plugin("demo") {
    command("stream", [](fw::Invoke& inv) {
      auto channel = fw::Channel::from_arg(inv.request.args["onEvent"], inv);
      if (!channel) {
        inv.resolver.reject(channel.error());
        return;
      }
      // The task takes copies of the channel and the resolver, so it doesn't depend on the invoke
      // object once the handler has returned. The three events are sent before the promise is
      // resolved.
      fw::async::spawn([ch = *channel, r = inv.resolver] {
        for (int i = 1; i <= 3; ++i) ch.send(fw::Json{{"n", i}});
        r.resolve("streamed");
      });
    });
    command("dialog", [](fw::Invoke& inv) {
      // The message call blocks until the dialog is gone, so it runs in a spawned task and the
      // handler returns at once.
      fw::async::spawn([app = inv.app, r = inv.resolver] {
        auto shown = fw::dialog::blocking_message(app, "Probe", "closes by itself");
        r.resolve(shown.ok() ? "closed" : shown.error());
      });
    });
    // Registered but absent from the gate's list, so a page that gets this answer shows that the
    // gate was not applied.
    command("forbidden", [](fw::Invoke& inv) { inv.resolver.resolve("should never run"); });
  }
};

class DemoGate final : public fw::CommandGate {
 public:
  // All three must hold: a listed command, an application origin and the main window. Commands are
  // matched by their full text, plugin prefix included.
  bool allows(std::string_view cmd, std::string_view origin, std::string_view label) const override {
    return (cmd == "plugin:demo|stream" || cmd == "plugin:demo|dialog" || cmd == "plugin:process|restart") &&
           fw::is_app_origin(origin) && label == "main";
  }
};

// OVPROBE_MODE=restart: the page restarts the application once through the process
// facility; a marker file in OVPROBE_STATE tells the second start from the first.
std::string mode() {
  const char* m = std::getenv("OVPROBE_MODE");
  return m ? m : "bridge";
}

// Asking has a side effect: the first call creates the marker, so a later call in the same process
// would also answer "second". The page should ask once per start.
std::string restart_stage() {
  const char* dir = std::getenv("OVPROBE_STATE");
  if (!dir) return "no state folder";
  auto marker = std::filesystem::path(dir) / "started-once";
  if (std::filesystem::exists(marker)) return "second";
  std::ofstream(marker) << "1";
  return "first";
}

// Like the shell's back end: a child bound to a kill-on-close job kept open until exit.
void start_supervised_child() {
  auto job = fw::process::Job::create();
  if (!job || !job->set_kill_on_close()) return;
  auto cmd = fw::process::Command::program("/bin/sleep");
  cmd.arg("1000");
  // The hook captures the job by reference, which holds because the spawn happens below while the
  // job is still a local of this function.
  cmd.before_resume([&](std::uint32_t pid) {
    if (auto ref = fw::process::ProcessRef::open(pid)) (void)job->assign(*ref);
  });
  auto spawned = std::move(cmd).spawn();
  if (!spawned) return;
  // Printed only once the child exists; the earlier failures return without a line, so a missing
  // "supervised" line means that no child was started.
  print("supervised", spawned->child.pid());
  std::move(*job).keep_open_until_exit();
  static std::vector<fw::process::Child> kept;  // the application holds it until it ends
  kept.push_back(std::move(spawned->child));
}

// What the previous image of this process left behind: children nobody collected.
fw::Json leftovers() {
  fw::Json out = fw::Json::array();
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(e.path() / "stat");
    std::string stat;
    if (!std::getline(in, stat)) continue;  // ended between the listing and the read
    // The command name may itself contain spaces and parentheses, so the last one marks its end.
    // In "42 (sleep) Z 17 ..." it is at index 9, the state at 11 and the parent pid from 13.
    auto close = stat.rfind(')');
    if (close == std::string::npos || close + 4 >= stat.size()) continue;
    const char state = stat[close + 2];
    const long parent = std::atol(stat.c_str() + close + 4);
    // What is reported is the pid and name, such as "42 (sleep)"; children still running are left
    // out.
    if (parent == ::getpid() && state == 'Z') out.push_back(stat.substr(0, close + 1));
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  // Runs before anything is printed or built, so the hooks are in place for all that follows.
  ovtest::apply_test_hooks_from_env();
  print("started", fw::Json{{"pid", ::getpid()}, {"args", std::vector<std::string>(argv + 1, argv + argc)}});
  fw::Builder builder;
  builder.args(std::vector<std::string>(argv + 1, argv + argc))
      .plugin(std::make_shared<fw::SingleInstance>(nullptr))
      .plugin(std::make_shared<fw::process::ProcessFacility>())
      .plugin(std::make_shared<fw::Opener>())
      .plugin(std::make_shared<fw::Dialog>())
      .plugin(std::make_shared<fw::ProcessControl>())
      .plugin(std::make_shared<Demo>())
      .command_gate(std::make_shared<DemoGate>())
      .invoke_handler([](fw::Invoke& inv) {
        // An unset port variable is answered with 0. An unknown name returns false without
        // touching the resolver; each branch that returns true has resolved it.
        const std::string& cmd = inv.request.cmd;
        if (cmd == "peer_port") {
          const char* port = std::getenv("OVPROBE_PEER_PORT");
          inv.resolver.resolve(port ? std::atoi(port) : 0);
        } else if (cmd == "mode") {
          inv.resolver.resolve(mode());
        } else if (cmd == "restart_stage") {
          const std::string stage = restart_stage();
          // The child is started before the answer goes out, so it already exists when the page
          // learns the stage and can ask for a restart.
          if (stage == "first") start_supervised_child();
          inv.resolver.resolve(stage);
        } else if (cmd == "leftovers") {
          inv.resolver.resolve(leftovers());
        } else if (cmd == "echo") {
          inv.resolver.resolve(inv.request.args);
        } else if (cmd == "report" || cmd == "done") {
          print(cmd, inv.request.args);
          // The report is printed and answered before the exit is requested, so the "done" line
          // comes ahead of "exit-requested".
          inv.resolver.resolve(nullptr);
          if (cmd == "done") inv.app.exit(0);
        } else {
          return false;
        }
        return true;
      })
      .setup([](const fw::AppHandle& app) -> fw::Result<void> {
        auto w = fw::WindowBuilder(app, "main", fw::WebviewUrl::app("index.html"))
                     .title("probe")
                     .inner_size(640, 480)
                     .on_navigation([app](const fw::Url& url) {
                       // As the shell does: an outside address goes to the opener facility.
                       return ov::navigation_guard(url, [app](const std::string& target) {
                         print("open", target);
                         (void)fw::opener::open_url(app, target);
                       });
                     })
                     .build();
        if (!w) return fw::err(w.error());
        return {};
      });
  fw::Context ctx;
  auto config = fw::Config::parse(R"({"productName":"probe","version":"0.0.1","identifier":"test.ovfw.probe"})");
  ctx.config = *config;
  ctx.assets = probe_page();
  auto app = builder.build(std::move(ctx));
  if (!app) {
    std::cerr << app.error() << "\n";
    return 101;
  }
  app->run([](const fw::AppHandle&, const fw::RunEvent& e) {
    if (e.kind == fw::RunEvent::Kind::ExitRequested) print("exit-requested", e.exit_code);
  });
}
