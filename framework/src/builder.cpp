/*
 * Assembles an application: the setters fill one shared core, and build starts the platform on it,
 * sets up the facilities and hands the same core to the App. Most setters also append to a log
 * that records the order of calls. The context is made separately beforehand, and a failure there
 * ends the process, whereas build returns its errors to the caller.
 */
#include "fw/builder.hpp"

#include <cstdio>

#include "fw/detail/core.hpp"
#include "fw/sys/thread.hpp"

namespace fw {

namespace {

// Carries the work to the other thread and its outcome back: a result, or the text of an exception
// in fault.
struct ContextJob {
  std::function<Result<Context>()> make;
  std::optional<Result<Context>> result;
  std::string fault;
};

void run_context_job(ContextJob& job) {
  // Named from inside, so the name is in place before any of the work runs.
  sys::set_current_thread_name("ctx-generate");
  try {
    job.result.emplace(job.make());
  } catch (const std::exception& e) {
    job.fault = e.what();
  }
}

}  // namespace

Context generate_context(std::function<Result<Context>()> make) {
  // The context (configuration, permission set, embedded files) is built on its own
  // thread with a large stack, so deep generated data never strains the main thread.
  constexpr std::size_t kStackSize = 8 * 1024 * 1024;
  ContextJob job{std::move(make), std::nullopt, {}};
  // The job lives on this stack frame and is read right below, which relies on the call returning
  // only after the thread has finished with it.
  if (!sys::run_on_thread_with_stack(kStackSize, [&job] { run_context_job(job); })) {
    report_fault("unable to create thread with 8MiB stack");
    detail::exit_process(101);
  }
  if (!job.fault.empty()) {
    std::fprintf(stderr, "failed to create the generated context: %s\n", job.fault.c_str());
    detail::exit_process(101);
  }
  // Also covers an exception whose text was empty: fault then looks unset, but there is no result
  // either.
  if (!job.result || !job.result->ok()) {
    std::fprintf(stderr, "failed to create the generated context: %s\n",
                 job.result ? job.result->error().c_str() : "no result");
    detail::exit_process(101);
  }
  return std::move(*job.result).value();
}

Builder::Builder() : core_(std::make_shared<detail::AppCore>()) {}

Builder& Builder::plugin(std::shared_ptr<Plugin> facility) {
  // The name has to be read before the pointer is moved on the next line. The pointer must not be
  // null, and build sets facilities up in the order they were added here.
  log_.push_back("plugin:" + facility->name());
  core_->plugins.push_back(std::move(facility));
  return *this;
}

Builder& Builder::invoke_handler(InvokeHandler handler) {
  log_.push_back("invoke_handler");
  core_->invoke_handler = std::move(handler);
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  log_.push_back("setup");
  core_->setup = std::move(hook);
  return *this;
}

Builder& Builder::command_gate(std::shared_ptr<const CommandGate> gate) {
  log_.push_back("command_gate");
  // A null gate means that everything is denied, not that there is no gate.
  core_->gate = gate ? std::move(gate) : std::make_shared<DenyAllGate>();
  return *this;
}

Builder& Builder::platform(std::shared_ptr<platform::Platform> platform) {
  core_->platform = std::move(platform);
  return *this;
}

Builder& Builder::args(std::vector<std::string> args) {
  core_->args = std::move(args);
  return *this;
}

Builder& Builder::manage_erased(std::type_index type, std::shared_ptr<void> value) {
  std::string name = detail::type_display_name(type);
  {
    std::lock_guard<std::mutex> lock(core_->states_mu);
    // emplace leaves an existing entry alone, so a second value of the same type is a fault and
    // the first stays in place. The log line is written only after a successful insert.
    if (!core_->states.emplace(type, std::move(value)).second) {
      fault("state for type `" + name + "` is already being managed");
    }
  }
  log_.push_back("manage:" + name);
  return *this;
}

// The order matters: the context moves into the core before options takes a pointer to its assets,
// and the platform is initialised before the icon is set and before any facility runs. The first
// facility that fails stops the build, and later ones are not set up.
Result<App> Builder::build(Context context) {
  auto core = core_;
  core->context = std::move(context);
  if (!core->platform) core->platform = platform::desktop_platform();
  platform::InitOptions options;
  options.assets = &core->context.assets;
  options.identifier = core->context.config.identifier;
  if (auto r = core->platform->init(options); !r) {
    return err("failed to create the event loop: " + r.error());
  }
  if (!core->context.default_window_icon.empty()) {
    core->platform->set_default_window_icon(core->context.default_window_icon);
  }
  AppHandle app(core);
  for (const auto& facility : core->plugins) {
    Result<void> r = err("not run");
    try {
      r = facility->setup(app, core->context.config.plugin_settings(facility->name()));
    } catch (const std::exception& e) {
      r = err(e.what());
    }
    if (!r) return err("failed to set up facility `" + facility->name() + "`: " + r.error());
  }
  // The core owns the platform, so a strong pointer kept in the platform's handler would tie the
  // two in a cycle and neither would be freed. Once the core is gone the handler does nothing.
  core->platform->on_terminate_request([weak = std::weak_ptr<detail::AppCore>(core)] {
    if (auto c = weak.lock()) c->begin_exit(0);
  });
  return App(core);
}

}  // namespace fw
