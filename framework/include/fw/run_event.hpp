#pragma once
// Events of the run loop, delivered on the main thread to the application's run-event
// handler (and to every facility) in the order they happen.
namespace fw {

// Exit code of an exit request raised by a restart: after the loop ends the framework
// starts the executable again instead of ending with this code.
inline constexpr int kRestartExitCode = 2147483647;

struct RunEvent {
  enum class Kind {
    Ready,          // the loop is running; the setup hook has just run
    ExitRequested,  // an exit was asked for (exit(code), restart, last window closed)
    Exit,           // the loop has ended; the process ends right after
  };
  Kind kind;
  int exit_code = 0;  // for ExitRequested and Exit

  bool is_exit_requested() const { return kind == Kind::ExitRequested; }
};

}  // namespace fw
