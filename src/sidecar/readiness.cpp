/*
 * Decides when the launched back end may be used, in two phases over short HTTP exchanges. Pings
 * repeat until one is answered with 200 or the deadline passes; then, if there is a challenge, its
 * keyed hash is posted until it is accepted or the attempts run out. Each exchange opens its own
 * connection, so a failed one leaves nothing behind for the next. Whether the back end has ended
 * is asked before every attempt and again after a success, because another program could be
 * answering on the port.
 */
#include "readiness.hpp"

#include <sodium.h>

#include <ov/handshake_key.hpp>
#include <thread>

#include "console.hpp"
#include "loopback.hpp"
#include "utf8.hpp"

namespace ov::sidecar {

// HTTP/1.0 with a closing connection means the reply has no chunked framing and ends when the peer
// closes, which is what local_http_exchange relies on.
std::string ping_request() {
  return "GET /api/ping HTTP/1.0\r\n"
         "Host: 127.0.0.1\r\n"
         "Connection: close\r\n"
         "\r\n";
}

std::string handshake_request(std::string_view answer) {
  // The answer goes in unescaped, which holds for hex digits. With 64 of them the body is 13 + 64
  // + 2 = 79 bytes.
  std::string body = "{\"response\":\"" + std::string(answer) + "\"}";
  return "POST /api/internal/handshake HTTP/1.0\r\n"
         "Host: 127.0.0.1\r\n"
         "Content-Type: application/json\r\n"
         "Content-Length: " +
         std::to_string(body.size()) +
         "\r\n"
         "Connection: close\r\n"
         "\r\n" +
         body;
}

std::string handshake_answer(std::string_view key, std::string_view challenge) {
  // Safe to repeat: libsodium returns 1 when it is already initialised, and only a negative value
  // is a failure, which yields an empty answer.
  if (sodium_init() < 0) return {};
  crypto_auth_hmacsha256_state st;
  unsigned char mac[crypto_auth_hmacsha256_BYTES];
  crypto_auth_hmacsha256_init(&st, reinterpret_cast<const unsigned char*>(key.data()), key.size());
  crypto_auth_hmacsha256_update(&st, reinterpret_cast<const unsigned char*>(challenge.data()), challenge.size());
  crypto_auth_hmacsha256_final(&st, mac);
  // Two digits for each of the 32 bytes plus the terminating NUL, 65 in all.
  char hex[sizeof mac * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, mac, sizeof mac);
  return hex;
}

bool status_is_200(std::string_view reply) {
  // Without a line end the whole reply is taken as the status line.
  std::string_view line = reply.substr(0, reply.find("\r\n"));
  auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  int word = 0;
  for (std::size_t i = 0; i < line.size();) {
    while (i < line.size() && is_space(line[i])) ++i;
    if (i >= line.size()) break;
    std::size_t start = i;
    while (i < line.size() && !is_space(line[i])) ++i;
    // For "HTTP/1.1 200 OK" the second word is "200"; "2000" or a line of one word does not match.
    if (++word == 2) return line.substr(start, i - start) == "200";
  }
  return false;
}

std::optional<std::string> local_http_exchange(std::uint16_t port, std::string_view request,
                                               std::chrono::milliseconds read_timeout, Clock::time_point deadline) {
  auto conn = LoopbackConnection::connect(port, deadline);
  if (!conn) return std::nullopt;
  if (!conn->write_all(request, kNoStepLimit, deadline)) return std::nullopt;
  ReadOutcome reply = conn->read_to_end(read_timeout, deadline);
  // Bytes that arrived before a timeout, an error or the cap are dropped, even if they already
  // held a full status line.
  if (reply.end != ReadOutcome::End::Closed || !is_valid_utf8(reply.bytes)) return std::nullopt;
  return std::move(reply.bytes);
}

Readiness probe_backend(std::uint16_t port, const std::optional<std::string>& challenge,
                        const ReadinessTiming& timing, std::string_view key, const BackendEnded& ended) {
  const auto deadline = Clock::now() + timing.deadline;
  // Pauses double as the watch on the back end: it may end at any moment.
  auto pause = [&](std::chrono::milliseconds d) {
    // With a watch, the pause is cut short as soon as the back end ends. Callers ignore the result
    // because the next has_ended call asks again.
    if (ended) return ended(d);
    std::this_thread::sleep_for(d);
    return false;
  };
  auto has_ended = [&] {
    // A zero wait only polls. Without a watch the back end is never taken as ended.
    if (!ended || !ended(std::chrono::milliseconds(0))) return false;
    console::err("[sidecar] backend exited before it was ready\n");
    return true;
  };

  const std::string ping = ping_request();
  for (;;) {
    if (has_ended()) return Readiness::Ended;
    if (Clock::now() >= deadline) {
      console::err("[sidecar] backend health timeout\n");
      return Readiness::NoAnswer;
    }
    // No exchange outlives its own limit, nor the readiness deadline.
    auto reply = local_http_exchange(port, ping, timing.read_timeout, std::min(Clock::now() + timing.exchange_limit, deadline));
    if (reply && status_is_200(*reply)) break;
    (void)pause(timing.ping_pause);
  }
  // Asked once more after the 200, since the back end may have ended during the exchange.
  auto ready_unless_ended = [&] { return has_ended() ? Readiness::Ended : Readiness::Ready; };
  if (!challenge) return ready_unless_ended();

  // Same challenge, same answer on every attempt.
  const std::string request = handshake_request(handshake_answer(key, *challenge));
  for (int attempt = 0; attempt < timing.handshake_attempts; ++attempt) {
    if (has_ended()) return Readiness::Ended;
    // The ping deadline no longer applies here. By default ten attempts of at most 3000 ms, each
    // followed by a 300 ms pause, bound this phase to about 33 seconds.
    auto reply = local_http_exchange(port, request, timing.read_timeout, Clock::now() + timing.exchange_limit);
    if (reply && status_is_200(*reply)) return ready_unless_ended();
    (void)pause(timing.handshake_pause);
  }
  if (has_ended()) return Readiness::Ended;
  console::err("[sidecar] boot handshake rejected\n");
  return Readiness::HandshakeRejected;
}

bool wait_backend_ready(std::uint16_t port, const std::optional<std::string>& challenge,
                        const ReadinessTiming& timing, std::string_view key, const BackendEnded& ended) {
  return probe_backend(port, challenge, timing, key, ended) == Readiness::Ready;
}

bool wait_backend_ready(std::uint16_t port, const std::optional<std::string>& challenge) {
  return wait_backend_ready(port, challenge, ReadinessTiming{}, ov::build::kHandshakeKey);
}

Readiness wait_backend_ready_blocking(std::string challenge, BackendEnded ended) {
  return probe_backend(kBackendPort, challenge, ReadinessTiming{}, ov::build::kHandshakeKey, ended);
}

}  // namespace ov::sidecar
