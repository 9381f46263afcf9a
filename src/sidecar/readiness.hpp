#pragma once
// Readiness probe and boot handshake: the window is shown only after the back end
// answers its ping with 200 and then accepts the shell's proof that it launched it.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ov::sidecar {

inline constexpr std::uint16_t kBackendPort = 3100;

struct ReadinessTiming {
  std::chrono::milliseconds deadline{90'000};       // for the pings, monotonic
  std::chrono::milliseconds ping_pause{400};        // after a failed ping
  int handshake_attempts = 10;
  std::chrono::milliseconds handshake_pause{300};   // after each failed attempt, the last too
  std::chrono::milliseconds read_timeout{1'500};    // for each read of one exchange
  std::chrono::milliseconds exchange_limit{3'000};  // one whole exchange, connect to last byte
};

// How a wait for the back end ended.
enum class Readiness {
  Ready,              // the ping answered 200 and the handshake (when asked for) was accepted
  Ended,              // the launched back end ended first
  NoAnswer,           // no ping answered 200 before the deadline
  HandshakeRejected,  // ten handshakes went unaccepted
};

// Waits up to the given time for the launched back end to end; true once it has. A back
// end that has ended is never ready: whatever answers on its port then is not ours.
using BackendEnded = std::function<bool(std::chrono::milliseconds)>;

// Pings until the back end answers 200, then, when a challenge is given, proves the
// launch in the handshake. Blocks the calling thread; tells how the wait ended.
Readiness probe_backend(std::uint16_t port, const std::optional<std::string>& challenge,
                        const ReadinessTiming& timing, std::string_view key, const BackendEnded& ended = {});

// True when probe_backend answers Ready.
bool wait_backend_ready(std::uint16_t port, const std::optional<std::string>& challenge);
bool wait_backend_ready(std::uint16_t port, const std::optional<std::string>& challenge,
                        const ReadinessTiming& timing, std::string_view key, const BackendEnded& ended = {});

// The job the start-up sequence runs on the blocking pool: the back end's port, the
// built-in key and timing.
Readiness wait_backend_ready_blocking(std::string challenge, BackendEnded ended = {});

// One request, one reply, one fresh connection, all of it before `deadline`. Empty when
// the connection, the write or any read fails (one read waiting longer than
// `read_timeout` included), the deadline passes, the reply is larger than a control
// reply can be, or it is not UTF-8.
std::optional<std::string> local_http_exchange(std::uint16_t port, std::string_view request,
                                               std::chrono::milliseconds read_timeout,
                                               std::chrono::steady_clock::time_point deadline);

// The status line's second word is exactly "200".
bool status_is_200(std::string_view reply);

// HMAC-SHA256 of the challenge under the key, as 64 lower-case hex digits.
std::string handshake_answer(std::string_view key, std::string_view challenge);
std::string ping_request();
std::string handshake_request(std::string_view answer);

}  // namespace ov::sidecar
