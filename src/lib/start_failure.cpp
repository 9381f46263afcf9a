#include "lib/start_failure.hpp"

#include <array>
#include <cctype>

namespace ov {

namespace {

// Whether `code` stands in `line` as a word of its own.
bool names_code(std::string_view line, std::string_view code) {
  auto word_char = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  for (auto at = line.find(code); at != std::string_view::npos; at = line.find(code, at + 1)) {
    const auto end = at + code.size();
    if ((at == 0 || !word_char(line[at - 1])) && (end == line.size() || !word_char(line[end]))) return true;
  }
  return false;
}

// The system's codes of a full disk and of a used-up quota, as a program that meets them
// prints them ("ENOSPC: no space left on device, write").
bool names_full_disk(std::string_view line) {
  constexpr std::array<std::string_view, 2> kCodes = {"ENOSPC", "EDQUOT"};
  for (auto code : kCodes)
    if (names_code(line, code)) return true;
  return false;
}

}  // namespace

std::string not_ready_message(std::string_view cause) {
  return std::string(kNotReadyText) + "\n原因：" + std::string(cause);
}

std::string port_in_use_cause(std::uint16_t port) {
  return "端口 " + std::to_string(port) + " 已被其他程序占用";
}

std::string backend_ended_cause(std::optional<int> code, std::optional<int> signal, std::string_view last_line) {
  if (names_full_disk(last_line)) return "磁盘空间不足，无法启动：请清理数据所在磁盘的空间后重启应用";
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
