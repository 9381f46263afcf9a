#pragma once
// A scripted back end on 127.0.0.1 for the control-protocol tests: each connection
// takes the next step of the script (the last step repeats), and every request is
// recorded byte for byte. Besides well-behaved replies it plays the peers a shell must
// hold against: one that trickles, one that floods, one that never answers.
#include <atomic>
#include <chrono>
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
    Trickle,        // the reply one byte per `gap`, then filler bytes at that pace, forever
    Flood,          // the reply, then `flood_bytes` more as fast as they go, then close
  };
  struct Step {
    Kind kind;
    std::string reply;
    std::chrono::milliseconds gap{0};  // Trickle
    std::size_t flood_bytes = 0;       // Flood
  };
  static Step status(int code) {
    return {Kind::Reply, "HTTP/1.1 " + std::to_string(code) + " X\r\nContent-Length: 0\r\n\r\n"};
  }
  static Step trickle(std::string reply, std::chrono::milliseconds gap) {
    return {Kind::Trickle, std::move(reply), gap};
  }
  static Step flood(std::string reply, std::size_t bytes) { return {Kind::Flood, std::move(reply), {}, bytes}; }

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
  // Plays a step that keeps writing; ends when the client goes away or the peer stops.
  void keep_writing(int fd, const Step& step);
  bool stopping(std::chrono::milliseconds wait) const;
  std::vector<Step> steps_;
  int listen_fd_ = -1;
  int stop_pipe_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  std::thread thread_;
  mutable std::mutex m_;
  std::vector<std::string> requests_;
  std::vector<int> held_;
  std::vector<std::thread> writers_;
};

}  // namespace ov::test
