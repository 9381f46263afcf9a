#include "lib/start_failure.hpp"

namespace ov {

std::string not_ready_message(std::string_view cause) {
  return std::string(kNotReadyText) + "\n原因：" + std::string(cause);
}

std::string port_in_use_cause(std::uint16_t port) {
  return "端口 " + std::to_string(port) + " 已被其他程序占用";
}

std::string backend_ended_cause(std::optional<int> code, std::optional<int> signal, std::string_view last_line) {
  std::string how;
  if (code)
    how = "退出码 " + std::to_string(*code);
  else if (signal)
    how = "被信号 " + std::to_string(*signal) + " 终止";
  else
    how = "退出码未知";
  std::string text = "后端进程在就绪前已退出（" + how + "）";
  if (!last_line.empty()) text += "：" + std::string(last_line);
  return text;
}

std::string no_answer_cause(int seconds) { return "后端 " + std::to_string(seconds) + " 秒内没有应答"; }

std::string handshake_refused_cause() { return "启动握手被拒绝"; }

std::string foreign_listener_cause(std::uint16_t port) {
  return "监听端口 " + std::to_string(port) + " 的不是本应用启动的后端";
}

std::string web_engine_failure_message(const fw::PageFailure& failure) {
  return "无法加载网页引擎 " + failure.engine + "（" + failure.library + "）：" + failure.detail;
}

std::string unverified_listener_cause(std::uint16_t port, std::string_view error) {
  return "无法确认监听端口 " + std::to_string(port) + " 的程序：" + std::string(error);
}

}  // namespace ov
