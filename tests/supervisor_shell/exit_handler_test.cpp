// Exit handling with real state objects, a real child and a scripted back end.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <string>
#include <vector>

#include "children.hpp"
#include "fw/process/command.hpp"
#include "lib/exit_handler.hpp"
#include "lib/state.hpp"
#include "sidecar/console.hpp"
#include "sidecar/shutdown.hpp"
#include "scripted_peer.hpp"

using ov::test::ended_child;
using ov::test::ScriptedPeer;
using ov::test::sleeper;

namespace {

// The back end's port is its own listener's (the scripted peer stands in for it).
fw::Result<fw::process::PortHolder> ours(std::uint32_t) { return fw::process::PortHolder::Job; }

bool ended_by_kill(fw::process::Receiver<fw::process::CommandEvent>& events) {
  while (auto e = events.recv()) {
    if (auto* t = std::get_if<fw::process::Terminated>(&*e)) return t->signal == SIGKILL;
  }
  return false;
}

TEST(ExitHandling, ShutdownWithTheTokenThenKillAndOnlyOnce) {
  ScriptedPeer peer({ScriptedPeer::status(200)});
  ov::SidecarState sidecar;
  ov::LocalCredsState creds;
  auto child = sleeper();
  sidecar.store(std::move(child.child));
  creds.store({"TOKEN", "MEDIA"});
  auto shutdown = [&](std::string_view token) { return ov::sidecar::graceful_shutdown(peer.port(), token); };

  ov::console::Capture log;
  ov::stop_sidecar_on_exit(sidecar, creds, ours, shutdown);
  EXPECT_TRUE(ended_by_kill(child.events));
  EXPECT_EQ(log.out(), "[sidecar] graceful shutdown done\n");
  EXPECT_EQ(peer.requests(), std::vector<std::string>{ov::sidecar::shutdown_request("TOKEN")});

  // A later exit request finds nothing to stop and sends nothing.
  ov::stop_sidecar_on_exit(sidecar, creds, ours, shutdown);
  EXPECT_EQ(peer.requests().size(), 1u);
  EXPECT_EQ(ov::local_token(creds), "TOKEN");  // never emptied
}

TEST(ExitHandling, NoCredentialsMeansNoTokenHeaderAndUnconfirmedStillKills) {
  ScriptedPeer peer({ScriptedPeer::status(403)});
  ov::SidecarState sidecar;
  ov::LocalCredsState creds;
  auto child = sleeper();
  sidecar.store(std::move(child.child));
  ov::console::Capture log;
  ov::stop_sidecar_on_exit(sidecar, creds, ours, [&](std::string_view token) {
    return ov::sidecar::graceful_shutdown(peer.port(), token);
  });
  EXPECT_TRUE(ended_by_kill(child.events));
  EXPECT_EQ(log.out(), "[sidecar] graceful shutdown not confirmed\n");
  EXPECT_EQ(peer.requests(), std::vector<std::string>{ov::sidecar::shutdown_request("")});
}

TEST(ExitHandling, ABackEndKnownToHaveEndedGetsNoRequestAndNoToken) {
  // Whatever listens on the port now is not the back end that was given the token.
  ScriptedPeer stranger({ScriptedPeer::status(200)});
  ov::SidecarState sidecar;
  ov::LocalCredsState creds;
  auto ended = ended_child();
  sidecar.store(std::move(ended.child));
  creds.store({"TOKEN", "MEDIA"});
  ov::console::Capture log;
  ov::stop_sidecar_on_exit(sidecar, creds, ours, [&](std::string_view token) {
    return ov::sidecar::graceful_shutdown(stranger.port(), token);
  });
  EXPECT_TRUE(stranger.requests().empty());
  EXPECT_EQ(log.out(), "[sidecar] backend already ended, skip graceful shutdown\n");
  EXPECT_FALSE(sidecar.take().has_value());
}

// The back end runs, but what holds its port is another program (here: this test), or
// nothing: no request, so the token goes nowhere; the back end is killed all the same.
TEST(ExitHandling, APortNotHeldByTheBackEndGetsNoRequestAndNoToken) {
  ScriptedPeer stranger({ScriptedPeer::status(200)});
  const struct {
    const char* name;
    std::uint16_t port;
    const char* line;
  } cases[] = {
      {"held by another program", stranger.port(), "[sidecar] the port is held by another program, skip graceful shutdown\n"},
      {"held by nobody", ScriptedPeer::free_port(), "[sidecar] backend unreachable, skip graceful shutdown\n"},
  };
  for (const auto& c : cases) {
    ov::SidecarState sidecar;
    ov::LocalCredsState creds;
    auto child = sleeper();
    sidecar.store(std::move(child.child));
    creds.store({"TOKEN", "MEDIA"});
    ov::console::Capture log;
    ov::stop_sidecar_on_exit(
        sidecar, creds, [&](std::uint32_t pid) { return fw::process::loopback_port_holder(c.port, pid); },
        [&](std::string_view token) { return ov::sidecar::graceful_shutdown(c.port, token); });
    EXPECT_TRUE(ended_by_kill(child.events)) << c.name;
    EXPECT_EQ(log.out(), c.line) << c.name;
  }
  EXPECT_TRUE(stranger.requests().empty());
}

// The back end ends while its port is judged by its id: the answer may be about whoever
// got that id since, so no request goes out.
TEST(ExitHandling, ABackEndThatEndsDuringThePortCheckGetsNoRequest) {
  ScriptedPeer stranger({ScriptedPeer::status(200)});
  ov::SidecarState sidecar;
  ov::LocalCredsState creds;
  auto child = sleeper();
  const auto watch = child.child.exit_watch();
  sidecar.store(std::move(child.child));
  creds.store({"TOKEN", "MEDIA"});
  ov::console::Capture log;
  ov::stop_sidecar_on_exit(
      sidecar, creds,
      [&](std::uint32_t pid) -> fw::Result<fw::process::PortHolder> {
        ::kill(static_cast<pid_t>(pid), SIGKILL);
        EXPECT_TRUE(watch.wait(std::chrono::seconds(30)));  // ended and collected: its id is free
        return fw::process::PortHolder::Job;
      },
      [&](std::string_view token) { return ov::sidecar::graceful_shutdown(stranger.port(), token); });
  EXPECT_TRUE(stranger.requests().empty());
  EXPECT_EQ(log.out(), "[sidecar] backend ended during the port check, skip graceful shutdown\n");
}

TEST(ExitHandling, NothingLaunchedNothingSent) {
  ov::SidecarState sidecar;
  ov::LocalCredsState creds;
  creds.store({"TOKEN", "MEDIA"});
  int calls = 0;
  ov::stop_sidecar_on_exit(sidecar, creds, ours, [&](std::string_view) { return ++calls, true; });
  EXPECT_EQ(calls, 0);
  ov::LocalCredsState empty;
  EXPECT_EQ(ov::local_token(empty), "");
}

}  // namespace
