#pragma once
// The texts of a start that failed after the launch: the one first line the user knows,
// then a line that names the cause, so a support request can say what happened.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fw/window.hpp"

namespace ov {

inline constexpr std::string_view kNotReadyText =
    "本地后端服务未在限定时间内就绪，请重启应用；如反复出现请联系技术支持。";

// The first line, then "原因：" and the cause on a line of its own.
std::string not_ready_message(std::string_view cause);

// Before the launch: another program already listens on the back end's port.
std::string port_in_use_cause(std::uint16_t port);
// The back end ended before it was ready: its exit code (or the signal that ended
// it) and its last line of output, when it wrote one; or, when that line names the
// system's code of a full disk (ENOSPC, EDQUOT), that disk space is short, in the words
// the running app uses.
std::string backend_ended_cause(std::optional<int> code, std::optional<int> signal, std::string_view last_line);
// No ping answered within the readiness deadline.
std::string no_answer_cause(int seconds);
// The back end answered but refused every boot handshake.
std::string handshake_refused_cause();
// Something answered, but what listens on the port is not the back end we launched.
std::string foreign_listener_cause(std::uint16_t port);
// Who listens on the port could not be found out.
std::string unverified_listener_cause(std::uint16_t port, std::string_view error);

// The window's page cannot be shown: the web engine is missing or broken.
std::string web_engine_failure_message(const fw::PageFailure& failure);

}  // namespace ov
