// The output relay: prefix, stream, line ends and stop rules; then the whole road
// from a real child through the facility's pieces to the shell's streams.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "console.hpp"
#include "fw/process/command.hpp"
#include "relay.hpp"
#include "utf8.hpp"

using namespace ov::sidecar;
namespace fp = fw::process;

namespace {

struct RelayCase {
  const char* name;
  std::vector<fp::CommandEvent> events;  // then the channel closes
  std::string out, err;
};

TEST(Relay, EventsBecomeLinesAsSpecified) {
  const RelayCase cases[] = {
      {"a line keeps its line feed", {fp::StdoutPiece{"hello\n"}}, "[sidecar] hello\n", ""},
      {"standard error goes to standard error", {fp::StderrPiece{"warn\r\n"}}, "", "[sidecar] warn\r\n"},
      {"a last piece without a line end gets none", {fp::StdoutPiece{"partial"}}, "[sidecar] partial", ""},
      {"CR-only pieces one by one", {fp::StdoutPiece{"1\r"}, fp::StdoutPiece{"2\r"}}, "[sidecar] 1\r[sidecar] 2\r", ""},
      {"invalid UTF-8 is replaced, never dropped",
       {fp::StdoutPiece{"a\xff" "b\n"}},
       "[sidecar] a\xEF\xBF\xBD" "b\n",
       ""},
      {"exit code, and the relay stops there",
       {fp::Terminated{3, std::nullopt}, fp::StdoutPiece{"late\n"}},
       "[sidecar] terminated code=Some(3)\n",
       ""},
      {"ended by a signal: no code", {fp::Terminated{std::nullopt, 9}}, "[sidecar] terminated code=None\n", ""},
      {"facility error, and the relay stops there",
       {fp::ErrorEvent{"boom"}, fp::StdoutPiece{"late\n"}},
       "",
       "[sidecar] error: boom\n"},
      {"closed channel: nothing", {}, "", ""},
  };
  for (const auto& c : cases) {
    auto core = std::make_shared<fp::ChannelCore<fp::CommandEvent>>(64);
    for (const auto& e : c.events) core->send(e);
    core->close_sender();
    ov::console::Capture log;
    pump_sidecar_output(SidecarEvents(core));
    EXPECT_EQ(log.out(), c.out) << c.name;
    EXPECT_EQ(log.err(), c.err) << c.name;
  }
}

TEST(Relay, Utf8LossyReplacesEachMaximalSubpart) {
  const std::string fffd = "\xEF\xBF\xBD";
  const std::pair<std::string, std::string> cases[] = {
      {"plain 中文 ✓", "plain 中文 ✓"},
      {"\xE2\x82", fffd},                          // truncated sequence: one replacement
      {"\xE2\x82" "A", fffd + "A"},
      {"\xF0\x80", fffd + fffd},                   // F0 80 is not a prefix of any character
      {"\xED\xA0\x80", fffd + fffd + fffd},        // surrogates are not UTF-8
      {"\xC0\xAF", fffd + fffd},                   // overlong
      {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // beyond U+10FFFF
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(utf8_lossy(in), out);
    EXPECT_EQ(is_valid_utf8(in), in == out);
  }
}

TEST(Relay, RealChildThroughTheFacility) {
  auto cmd = fp::Command::program("/bin/sh");
  // Progress pieces come after the last line feed, so however the bytes arrive
  // together, the cut is the same.
  cmd.arg("-c").arg("printf 'ready\\n'; printf 'oops\\n' >&2; printf 'bad\\377\\n'; printf '10%%\\r20%%\\r'; "
                    "printf 'no end'; exit 3");
  auto spawned = std::move(cmd).spawn();
  ASSERT_TRUE(spawned) << spawned.error();
  ov::console::Capture log;
  pump_sidecar_output(std::move(spawned->events));
  EXPECT_EQ(log.out(),
            "[sidecar] ready\n[sidecar] bad\xEF\xBF\xBD\n[sidecar] 10%\r[sidecar] 20%\r[sidecar] no end"
            "[sidecar] terminated code=Some(3)\n");
  EXPECT_EQ(log.err(), "[sidecar] oops\n");
}

// The last line the relay passed on, whichever stream, for the fatal dialog of a back
// end that ended before it was ready.
TEST(Relay, TheTailKeepsTheLastNonBlankLine) {
  const std::string long_line = std::string(RelayTail::kMaxLine - 1, 'x') + "中文";
  const struct {
    const char* name;
    std::vector<fp::CommandEvent> events;
    std::string last;
  } cases[] = {
      {"nothing relayed", {fp::Terminated{1, std::nullopt}}, ""},
      {"the last of both streams, without its line end",
       {fp::StdoutPiece{"listening\n"}, fp::StderrPiece{"fatal: cannot listen on 127.0.0.1:3100\r\n"},
        fp::StdoutPiece{"  \n"}, fp::Terminated{3, std::nullopt}},
       "fatal: cannot listen on 127.0.0.1:3100"},
      {"a progress piece counts as a line", {fp::StdoutPiece{"10%\r"}, fp::StdoutPiece{"20%\r"}}, "20%"},
      {"nothing after the end is kept", {fp::StdoutPiece{"last\n"}, fp::Terminated{3, std::nullopt}, fp::StdoutPiece{"late\n"}},
       "last"},
      {"a long line is cut between characters",
       {fp::StdoutPiece{long_line + "\n"}},
       std::string(RelayTail::kMaxLine - 1, 'x') + "…"},
  };
  for (const auto& c : cases) {
    auto core = std::make_shared<fp::ChannelCore<fp::CommandEvent>>(64);
    for (const auto& e : c.events) core->send(e);
    core->close_sender();
    auto tail = std::make_shared<RelayTail>();
    ov::console::Capture log;
    pump_sidecar_output(SidecarEvents(core), tail);
    // Stopped: the answer is there at once, whatever the limit.
    EXPECT_EQ(tail->last_line(std::chrono::hours(1)), c.last) << c.name;
  }
}

}  // namespace
