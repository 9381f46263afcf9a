// The control protocol against a scripted back end: readiness probe, boot handshake
// and graceful shutdown — request bytes, outcome and log lines.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <regex>
#include <future>
#include <optional>
#include <ov/handshake_key.hpp>
#include <string>
#include <thread>
#include <vector>

#include "console.hpp"
#include "readiness.hpp"
#include "scripted_peer.hpp"
#include "shutdown.hpp"

using namespace ov::sidecar;
using ov::test::ScriptedPeer;
using namespace std::chrono_literals;

namespace {

// As long as a real challenge, which is two 36-character UUIDs.
const std::string kChallenge(72, 'c');

// Fast enough for a unit test; the production values are checked separately.
ReadinessTiming fast() {
  // Shortens five of the settings and leaves handshake_attempts at its default, so the rows that
  // count ten handshakes depend on the production value. exchange_limit is twice read_timeout, so
  // a peer that keeps sending small pieces meets the limit and a silent one meets the read
  // timeout.
  ReadinessTiming t;
  t.deadline = 2s;
  t.ping_pause = 20ms;
  t.handshake_pause = 10ms;
  t.read_timeout = 300ms;
  t.exchange_limit = 600ms;
  return t;
}

// Runs `fn` against the peer; when it has not returned after a generous guard the peer
// is stopped (which frees a caller stuck on it) and the answer is empty. The guard is a
// hang detector, far above every bound under test.
template <typename Fn>
auto bounded(std::optional<ScriptedPeer>& peer, Fn fn) -> std::optional<decltype(fn())> {
  // The work runs on its own thread so that this one can watch the time. The order after a timeout
  // matters: the peer goes first, which ends the exchange, and only then is the job waited for.
  // With an empty `peer` there is nothing to stop, and the wait lasts until fn returns by itself.
  // After an empty answer a caller must not use the peer again.
  auto job = std::async(std::launch::async, fn);
  if (job.wait_for(30s) == std::future_status::ready) return job.get();
  peer.reset();
  job.wait();
  return std::nullopt;
}

// A listener that never accepts, with its queue already full: a connection to it is
// neither refused nor completed.
class StuckListener {
 public:
  StuckListener() {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port is left at 0, so bind picks a free one; getsockname then writes it back into this
    // address, which the connects below use again.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listen_fd_, 0);
    socklen_t len = sizeof addr;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Fills the queue with non-blocking connects. Each one that completes becomes writable at
    // once; the first that stays unwritable for 300 ms shows that the queue is full. The bound of
    // 16 ends the loop in any event.
    for (int i = 0; i < 16; ++i) {
      int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
      // The sockets stay open until the destructor, so the connections that fill the queue are not
      // given up on this side.
      clients_.push_back(fd);
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, 300) == 0) break;  // this one waits: the queue is full
    }
  }
  ~StuckListener() {
    for (int fd : clients_) ::close(fd);
    ::close(listen_fd_);
  }
  std::uint16_t port() const { return port_; }

 private:
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::vector<int> clients_;
};

// The other tests replace most of these values with short ones, so a changed default would go
// unnoticed without this check.
TEST(Protocol, ProductionConstants) {
  ReadinessTiming r;
  EXPECT_EQ(r.deadline, 90s);
  EXPECT_EQ(r.ping_pause, 400ms);
  EXPECT_EQ(r.handshake_attempts, 10);
  EXPECT_EQ(r.handshake_pause, 300ms);
  EXPECT_EQ(r.read_timeout, 1500ms);
  EXPECT_EQ(r.exchange_limit, 3s);
  ShutdownTiming s;
  EXPECT_EQ(s.write_timeout, 2s);
  EXPECT_EQ(s.read_timeout, 8s);
  EXPECT_EQ(s.total, 10s);
  EXPECT_EQ(std::string(ov::build::kHandshakeKey).size(), 42u);
}

// The shell launches, probes and stops the back end on one port and the page calls it
// there: a port changed on one side only is caught here.
TEST(Protocol, ThePageCallsTheBackEndOnTheShellsPort) {
  std::ifstream in(OV_PAGE_CONSTANTS);
  ASSERT_TRUE(in) << OV_PAGE_CONSTANTS;
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  std::smatch port;
  // The pattern needs the declaration spelled exactly like this, so even a harmless change of
  // layout in the page's source fails here. The port is read as text and compared as text.
  ASSERT_TRUE(std::regex_search(text, port, std::regex(R"(export const LOCAL_API_PORT = (\d+);)"))) << text;
  EXPECT_EQ(port[1].str(), std::to_string(kBackendPort));
}

TEST(Protocol, StatusIs200) {
  const std::pair<const char*, bool> cases[] = {
      {"HTTP/1.1 200 OK\r\n\r\n", true},
      {"HTTP/1.0 200\r\n", true},
      {"  HTTP/2   200   Fine  \r\nX: y", true},
      {"HTTP/1.1\t200\tOK", true},
      {"HTTP/1.1 2000 OK\r\n", false},
      {"HTTP/1.1 204 No Content\r\n", false},
      {"HTTP/1.1 403 Forbidden\r\n", false},
      {"HTTP/1.1\r\n200", false},
      {"200", false},
      {"", false},
  };
  // The second word of the first line must be exactly 200. Spaces and tabs may repeat between
  // words, but a line end does not separate them: "HTTP/1.1\r\n200" fails, and so does 2000, which
  // merely starts with the right digits.
  for (const auto& [reply, ok] : cases) EXPECT_EQ(status_is_200(reply), ok) << reply;
}

TEST(Protocol, RequestBytes) {
  EXPECT_EQ(ping_request(), "GET /api/ping HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(ping_request().size(), 62u);

  // RFC 4231 test case 2.
  EXPECT_EQ(handshake_answer("Jefe", "what do ya want for nothing?"),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  const std::string answer = handshake_answer(ov::build::kHandshakeKey, kChallenge);
  // The answer is an HMAC-SHA256 in hexadecimal, 32 bytes as 64 digits. The JSON around it adds 13
  // characters in front and 2 behind, which gives the Content-Length of 79 expected below.
  ASSERT_EQ(answer.size(), 64u);
  EXPECT_EQ(handshake_request(answer),
            "POST /api/internal/handshake HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
            "Content-Length: 79\r\nConnection: close\r\n\r\n{\"response\":\"" +
                answer + "\"}");

  EXPECT_EQ(shutdown_request("tok"),
            "POST /api/tasks/shutdown HTTP/1.0\r\nHost: 127.0.0.1\r\nx-ov-token: tok\r\nContent-Length: 0\r\n"
            "Connection: close\r\n\r\n");
  EXPECT_EQ(shutdown_request(""),
            "POST /api/tasks/shutdown HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
}

struct ReadyCase {
  const char* name;
  // One step per request in order; the last one repeats for all later requests. That is why {ok,
  // no} is enough for ten rejected handshakes and {busy} for an endless 503.
  std::vector<ScriptedPeer::Step> steps;
  bool with_challenge;
  Readiness outcome;
  // Zero stands for a count that depends on timing: the row then requires at least two requests,
  // all of them pings.
  std::size_t pings;       // requests seen, in order: pings first
  std::size_t handshakes;
  const char* err_line;
};

TEST(Protocol, WaitBackendReadyAgainstScriptedPeers) {
  using K = ScriptedPeer::Kind;
  auto ok = ScriptedPeer::status(200);
  auto no = ScriptedPeer::status(403);
  auto busy = ScriptedPeer::status(503);
  constexpr auto kReady = Readiness::Ready;
  // In the row with nine refusals the script has 1 + 9 + 1 = 11 steps: one ping and ten
  // handshakes, the last of which succeeds on the final attempt allowed.
  const ReadyCase cases[] = {
      {"ready at once, no challenge: no handshake", {ok}, false, kReady, 1, 0, ""},
      {"503 twice then 200, handshake accepted", {busy, busy, ok, ok}, true, kReady, 3, 1, ""},
      {"closed without reply counts as not ready", {{K::Close, ""}, ok, ok}, true, kReady, 2, 1, ""},
      {"invalid UTF-8 reply counts as no reply", {{K::Reply, "HTTP/1.0 200 \xff\r\n\r\n"}, ok, ok}, true, kReady, 2, 1, ""},
      {"silence is abandoned after the read timeout", {{K::Silence, ""}, ok, ok}, true, kReady, 2, 1, ""},
      {"handshake 403 nine times, then 200", {ok, no, no, no, no, no, no, no, no, no, ok}, true, kReady, 1, 10, ""},
      {"handshake rejected ten times", {ok, no}, true, Readiness::HandshakeRejected, 1, 10,
       "[sidecar] boot handshake rejected\n"},
      {"never 200 before the deadline", {busy}, true, Readiness::NoAnswer, 0, 0, "[sidecar] backend health timeout\n"},
  };
  // Can be computed once for all rows, because the answer depends on the key and the challenge
  // alone.
  const std::string expected_handshake = handshake_request(handshake_answer(ov::build::kHandshakeKey, kChallenge));
  for (const auto& c : cases) {
    ScriptedPeer peer(c.steps);
    ov::console::Capture log;
    auto timing = fast();
    // Such a row always runs to its deadline, so it gets a shorter one; 300 ms still leaves room
    // for several pings 20 ms apart.
    if (c.pings == 0) timing.deadline = 300ms;
    std::optional<std::string> challenge;
    if (c.with_challenge) challenge = kChallenge;
    EXPECT_EQ(probe_backend(peer.port(), challenge, timing, ov::build::kHandshakeKey), c.outcome) << c.name;
    EXPECT_EQ(log.err(), c.err_line) << c.name;
    EXPECT_EQ(log.out(), "") << c.name;

    auto requests = peer.requests();
    if (c.pings == 0) {
      EXPECT_GE(requests.size(), 2u) << c.name;  // kept trying until the deadline
      for (const auto& r : requests) EXPECT_EQ(r, ping_request()) << c.name;
      continue;
    }
    // Has to be an ASSERT: the loops below index into the requests and would run past the end if
    // there were fewer.
    ASSERT_EQ(requests.size(), c.pings + c.handshakes) << c.name;
    for (std::size_t i = 0; i < c.pings; ++i) EXPECT_EQ(requests[i], ping_request()) << c.name;
    // The same challenge gives the same request on every attempt.
    for (std::size_t i = c.pings; i < requests.size(); ++i) EXPECT_EQ(requests[i], expected_handshake) << c.name;
  }
}

TEST(Protocol, NobodyListeningUntilTheDeadline) {
  ov::console::Capture log;
  auto timing = fast();
  timing.deadline = 200ms;
  // A refused connection is not final. The probe goes on trying until the deadline and then
  // reports a timeout, not a connection error.
  EXPECT_FALSE(wait_backend_ready(ScriptedPeer::free_port(), kChallenge, timing, "k"));
  EXPECT_EQ(log.err(), "[sidecar] backend health timeout\n");
}

TEST(Protocol, ABackEndThatStartsListeningLateIsFound) {
  // The port is chosen before the peer exists, so the probe knows where to look while nobody
  // listens there yet.
  const auto port = ScriptedPeer::free_port();
  std::optional<ScriptedPeer> peer;
  std::thread late([&] {
    // The first pings are refused during these 300 ms; the 2 s deadline of fast() leaves ample
    // time to find the peer afterwards.
    std::this_thread::sleep_for(300ms);
    peer.emplace(std::vector<ScriptedPeer::Step>{ScriptedPeer::status(200)}, port);
  });
  bool ready = wait_backend_ready(port, std::nullopt, fast(), "k");
  // The thread writes to `peer`, so it must be joined before the scope ends; destroying a joinable
  // std::thread would also end the program.
  late.join();
  EXPECT_TRUE(ready);
}

TEST(Protocol, ExchangeAbandonsASilentPeerAfterTheReadTimeout) {
  ScriptedPeer peer({{ScriptedPeer::Kind::Silence, ""}});
  auto start = std::chrono::steady_clock::now();
  // The deadline is 10 s away, so only the 200 ms read timeout can end this exchange early.
  EXPECT_FALSE(local_http_exchange(peer.port(), ping_request(), 200ms, std::chrono::steady_clock::now() + 10s));
  auto took = std::chrono::steady_clock::now() - start;
  // Slightly under 200 ms, to leave room for rounding in the timers.
  EXPECT_GE(took, 190ms);
  EXPECT_LT(took, 5s);  // hang guard
}

// A reply is a status line and a few headers; a peer that sends one byte at a time, or
// far more than that, or never completes the connection, must not hold the shell.
TEST(Protocol, ReadinessHoldsAgainstMisbehavingPeers) {
  // 38 bytes. At one byte every 50 ms the whole reply takes about 1.9 s, well past the 600 ms
  // exchange limit, yet no gap comes near the 300 ms read timeout. Only a bound on the whole
  // exchange can stop it.
  const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
  struct Case {
    const char* name;
    std::vector<ScriptedPeer::Step> steps;
    bool ready;
    const char* err_line;
  };
  const Case cases[] = {
      {"every ping reply trickles: the deadline still holds",
       {ScriptedPeer::trickle(ok, 50ms)}, false, "[sidecar] backend health timeout\n"},
      {"the handshake replies trickle: each attempt ends at its limit",
       {ScriptedPeer::status(200), ScriptedPeer::trickle(ok, 50ms)}, false, "[sidecar] boot handshake rejected\n"},
      {"a 200 followed by a flood is no reply",
       {ScriptedPeer::flood(ok, 8 << 20)}, false, "[sidecar] backend health timeout\n"},
      {"a reply cut off before its status code is no 200",
       {{ScriptedPeer::Kind::Reply, "HTTP/1.1 2"}}, false, "[sidecar] backend health timeout\n"},
  };
  for (const auto& c : cases) {
    std::optional<ScriptedPeer> peer(std::in_place, c.steps);
    // Read before the call, since bounded may destroy the peer while the job is still using the
    // port number.
    const auto port = peer->port();
    ov::console::Capture log;
    auto ready = bounded(peer, [&] { return wait_backend_ready(port, kChallenge, fast(), ov::build::kHandshakeKey); });
    // An empty answer means a hang, which is a different fault from a wrong result; the peer is
    // gone by then, so the row ends here.
    if (!ready) {
      ADD_FAILURE() << c.name << ": still waiting";
      continue;
    }
    EXPECT_EQ(*ready, c.ready) << c.name;
    EXPECT_EQ(log.err(), c.err_line) << c.name;
  }

  // A port where nobody completes the connection: the deadline covers connecting too.
  StuckListener stuck;
  ov::console::Capture log;
  // Nothing scripted to stop here: bounded only needs an optional to refer to.
  std::optional<ScriptedPeer> none;
  auto timing = fast();
  timing.deadline = 1s;
  auto ready = bounded(none, [&] { return wait_backend_ready(stuck.port(), kChallenge, timing, "k"); });
  ASSERT_TRUE(ready.has_value()) << "still connecting";
  EXPECT_FALSE(*ready);
  EXPECT_EQ(log.err(), "[sidecar] backend health timeout\n");
}

TEST(Protocol, AnEndedBackEndIsNeverReadyWhoeverAnswersItsPort) {
  // Another program on the port that says yes to everything.
  ScriptedPeer stranger({ScriptedPeer::status(200)});
  struct Case {
    const char* name;
    std::optional<std::string> challenge;
    // The probe asks before the first ping, after an answered ping and after an answered
    // handshake, so 0, 1 and 2 end it at those three points. In each row the stranger's 200 must
    // not count.
    int ends_after_checks;  // the back end is seen ended from this check on
  };
  const Case cases[] = {
      {"ended before the first ping", kChallenge, 0},
      {"ended once the ping was answered", kChallenge, 1},
      {"ended while the handshake was answered", kChallenge, 2},
      {"ended while the ping was answered, no challenge", std::nullopt, 1},
  };
  for (const auto& c : cases) {
    int checks = 0;
    // Ignores the time it is given and answers at once. With ends_after_checks = 1 the first call
    // compares 0 >= 1 and says running, the second 1 >= 1 and says ended, and it stays ended from
    // then on.
    BackendEnded ended = [&](std::chrono::milliseconds) { return checks++ >= c.ends_after_checks; };
    ov::console::Capture log;
    EXPECT_EQ(probe_backend(stranger.port(), c.challenge, fast(), ov::build::kHandshakeKey, ended), Readiness::Ended)
        << c.name;
    EXPECT_EQ(log.err(), "[sidecar] backend exited before it was ready\n") << c.name;
  }
  // Before the first ping nothing at all was sent.
  std::size_t before = stranger.requests().size();
  ov::console::Capture log;
  EXPECT_FALSE(wait_backend_ready(stranger.port(), kChallenge, fast(), "k", [](std::chrono::milliseconds) { return true; }));
  // The stranger serves all the rows, so its count is compared with the one taken just before; an
  // unchanged count means no request was sent.
  EXPECT_EQ(stranger.requests().size(), before);
}

TEST(Protocol, ShutdownHoldsAgainstMisbehavingPeers) {
  ShutdownTiming timing;
  timing.write_timeout = 300ms;
  timing.read_timeout = 300ms;
  // Short, but enough for the trickle row: 17 bytes at 20 ms apart take about 340 ms, longer than
  // one read timeout and well inside this total.
  timing.total = 1s;
  struct Case {
    const char* name;
    ScriptedPeer::Step step;
    bool confirmed;
    const char* out_line;
  };
  const Case cases[] = {
      {"the reply trickles: the status line that came within the bound counts",
       ScriptedPeer::trickle("HTTP/1.1 200 OK\r\n", 20ms), true, "[sidecar] graceful shutdown done\n"},
      {"a 200 followed by a flood is no reply",
       ScriptedPeer::flood("HTTP/1.1 200 OK\r\n", 8 << 20), false, "[sidecar] graceful shutdown not confirmed\n"},
  };
  // Each row gets its own peer, held in an optional so that bounded can stop it if the call hangs.
  for (const auto& c : cases) {
    std::optional<ScriptedPeer> peer(std::in_place, std::vector<ScriptedPeer::Step>{c.step});
    const auto port = peer->port();
    ov::console::Capture log;
    auto confirmed = bounded(peer, [&] { return graceful_shutdown(port, "t", timing); });
    if (!confirmed) {
      ADD_FAILURE() << c.name << ": still waiting";
      continue;
    }
    EXPECT_EQ(*confirmed, c.confirmed) << c.name;
    EXPECT_EQ(log.out(), c.out_line) << c.name;
  }

  StuckListener stuck;
  ov::console::Capture log;
  std::optional<ScriptedPeer> none;
  // With no write or read ever reached, the total is what ends the connecting; the result is
  // logged as unreachable, the same as a refused connection.
  auto confirmed = bounded(none, [&] { return graceful_shutdown(stuck.port(), "t", timing); });
  ASSERT_TRUE(confirmed.has_value()) << "still connecting";
  EXPECT_FALSE(*confirmed);
  EXPECT_EQ(log.out(), "[sidecar] backend unreachable, skip graceful shutdown\n");
}

struct ShutdownCase {
  const char* name;
  // Without a step no peer is started, and the request goes to a port that was free a moment ago.
  std::optional<ScriptedPeer::Step> step;  // none: nobody listens
  std::string token;
  bool confirmed;
  const char* out_line;
};

TEST(Protocol, GracefulShutdownAgainstScriptedPeers) {
  using K = ScriptedPeer::Kind;
  const ShutdownCase cases[] = {
      {"nobody listening", std::nullopt, "t", false, "[sidecar] backend unreachable, skip graceful shutdown\n"},
      {"200 and close", ScriptedPeer::status(200), "t", true, "[sidecar] graceful shutdown done\n"},
      {"200, then silence until the read timeout", ScriptedPeer::Step{K::ReplyThenHold, "HTTP/1.1 200 OK\r\n"}, "t",
       true, "[sidecar] graceful shutdown done\n"},
      {"401", ScriptedPeer::status(401), "t", false, "[sidecar] graceful shutdown not confirmed\n"},
      {"403 without a token", ScriptedPeer::status(403), "", false, "[sidecar] graceful shutdown not confirmed\n"},
      {"silence", ScriptedPeer::Step{K::Silence, ""}, "t", false, "[sidecar] graceful shutdown not confirmed\n"},
      {"invalid UTF-8 counts as empty", ScriptedPeer::Step{K::Reply, "HTTP/1.1 200 \xff\r\n"}, "t", false,
       "[sidecar] graceful shutdown not confirmed\n"},
  };
  ShutdownTiming timing;
  // Only the read timeout is shortened, because the rows with silence or a held connection wait it
  // out in full. In the held row the status line that came before the timeout still confirms the
  // shutdown.
  timing.read_timeout = 300ms;
  for (const auto& c : cases) {
    std::optional<ScriptedPeer> peer;
    std::uint16_t port = ScriptedPeer::free_port();
    if (c.step) {
      peer.emplace(std::vector<ScriptedPeer::Step>{*c.step});
      port = peer->port();
    }
    ov::console::Capture log;
    EXPECT_EQ(graceful_shutdown(port, c.token, timing), c.confirmed) << c.name;
    EXPECT_EQ(log.out(), c.out_line) << c.name;
    EXPECT_EQ(log.err(), "") << c.name;
    // Exactly one request is expected, so an unconfirmed shutdown is not tried again. For the
    // empty token the comparison also shows that no token line was sent.
    if (peer) EXPECT_EQ(peer->requests(), std::vector<std::string>{shutdown_request(c.token)}) << c.name;
  }
}

}  // namespace
