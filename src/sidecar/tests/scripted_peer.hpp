#pragma once
// A scripted back end on 127.0.0.1 for the control-protocol tests: each connection
// takes the next step of the script (the last step repeats), and every request is
// recorded byte for byte.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ov::test {

class ScriptedPeer {
 public:
  enum class Kind {
    Reply,          // send the reply, then close
    ReplyThenHold,  // send the reply, keep the connection open
    Silence,        // read the request, never answer, keep it open
    Close,          // close without a reply
  };
  struct Step {
    Kind kind;
    std::string reply;
  };
  static Step status(int code) {
    return {Kind::Reply, "HTTP/1.1 " + std::to_string(code) + " X\r\nContent-Length: 0\r\n\r\n"};
  }

  // Listens on `port` (0: any free port).
  explicit ScriptedPeer(std::vector<Step> steps, std::uint16_t port = 0);
  ~ScriptedPeer();
  ScriptedPeer(const ScriptedPeer&) = delete;
  ScriptedPeer& operator=(const ScriptedPeer&) = delete;

  std::uint16_t port() const { return port_; }
  std::vector<std::string> requests() const;

  // A port nobody listens on right now.
  static std::uint16_t free_port();

 private:
  void serve();
  std::vector<Step> steps_;
  int listen_fd_ = -1;
  int stop_pipe_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  std::thread thread_;
  mutable std::mutex m_;
  std::vector<std::string> requests_;
  std::vector<int> held_;
};

}  // namespace ov::test
