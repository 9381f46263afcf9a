// Page messages through a window's bridge: routing, the command gate, the framework's
// error texts, and what is dropped without an answer.
#include <gtest/gtest.h>

#include <future>
#include <regex>

#include "fake_platform.hpp"
#include "fw/async.hpp"
#include "fw/builder.hpp"
#include "fw/ipc.hpp"

namespace {

// Drives fw's message path from the receiving hook to the script that goes back to the page, with
// a fake platform in place of a real window. The Bridge fixture builds an app with the Echo plugin
// and a small application handler, opens one window and reads the page key from its init script.
// Tests then push raw JSON through the window's on_message hook and compare the returned scripts
// as exact text. GatedBridge repeats the setup with a recording gate, which has to exist before
// the app is built. The last tests use a resolver and a channel directly, without an app.
struct NotManaged {};

// "say" answers inside the handler, while "later" returns unanswered and leaves the answer to a
// task.
class Echo final : public fw::Plugin {
 public:
  Echo() : fw::Plugin("echo") {
    command("say", [](fw::Invoke& inv) { inv.resolver.resolve(inv.request.args); });
    command("later", [](fw::Invoke& inv) {
      // The resolver is captured by value: the task may run after the handler has returned, when
      // the Invoke reference can no longer be relied on. The copy also keeps the request open,
      // since a resolver dropped unanswered rejects.
      fw::async::spawn([r = inv.resolver] { r.resolve("from a worker"); });
    });
  }
};

// Logs each question as "cmd origin label" before deciding, so refused commands show up in the log
// too.
class RecordingGate final : public fw::CommandGate {
 public:
  bool allows(std::string_view cmd, std::string_view origin, std::string_view label) const override {
    seen->push_back(std::string(cmd) + " " + std::string(origin) + " " + std::string(label));
    // rfind with position 0 tests the prefix alone: "plugin:echo|missing" is allowed although Echo
    // has no such command, "plugin:other|say" is not.
    return cmd.rfind("plugin:echo|", 0) == 0;
  }
  // allows() is const, so the log sits behind a pointer: the pointer is const there, the vector it
  // points to is not.
  std::shared_ptr<std::vector<std::string>> seen = std::make_shared<std::vector<std::string>>();
};

class Bridge : public testing::Test {
 protected:
  // Reads gate_, so a derived fixture must set it before calling this.
  void SetUp() override {
    fw::Builder builder;
    builder.platform(platform_).plugin(std::make_shared<Echo>()).invoke_handler([](fw::Invoke& inv) {
      if (inv.request.cmd == "hello") {
        inv.resolver.resolve(fw::Json{{"b", 1}, {"a", 2}});
        return true;
      }
      // state() faults for a type that was not registered, so the return below is not reached and
      // the resolver is still unanswered when the exception leaves the handler.
      if (inv.request.cmd == "needs_state") {
        (void)inv.app.state<NotManaged>();
        return true;
      }
      return false;
    });
    if (gate_) builder.command_gate(gate_);
    auto app = builder.build(fwtest::test_context());
    ASSERT_TRUE(app.ok());
    app_ = app->handle();
    // Built off the loop: the fake platform answers on this thread.
    auto w = fw::WindowBuilder(app_, "main", fw::WebviewUrl::app("index.html")).build();
    ASSERT_TRUE(w.ok()) << w.error();
    window_ = platform_->windows.back();
    std::smatch m;
    // The key is 32 lower-case hex digits that the init script hands to the page; msg() has to
    // repeat it or the message is dropped.
    ASSERT_TRUE(std::regex_search(window_->hooks.init_script, m, std::regex("KEY = \"([0-9a-f]{32})\"")));
    key_ = m[1];
  }

  // Sends one message and returns the scripts sent back to the page.
  std::vector<std::string> send(const std::string& raw, const std::string& url = "ovfw://localhost/index.html",
                                bool main_frame = true) {
    // The callback shares ownership of the list and its mutex, because a resolver kept by a task
    // may call it after send() has returned.
    auto out = std::make_shared<std::vector<std::string>>();
    auto mu = std::make_shared<std::mutex>();
    // Nothing here waits for an answer, so a command that answers from a worker needs a promise
    // instead, as in the test of "later".
    window_->hooks.on_message(raw, url, main_frame, [out, mu](std::string s) {
      std::lock_guard<std::mutex> lock(*mu);
      out->push_back(std::move(s));
    });
    return *out;
  }
  // Splices args in as raw JSON and does not escape cmd. msg("hello") gives
  // {"id":1,"cmd":"hello","args":{},"key":"..."}.
  std::string msg(const std::string& cmd, const std::string& args = "{}", int id = 1) {
    return R"({"id":)" + std::to_string(id) + R"(,"cmd":")" + cmd + R"(","args":)" + args + R"(,"key":")" + key_ +
           R"("})";
  }
  // The payload is JSON text, so a string result must bring its own quotes. The comparison is by
  // text, which also pins the order of object keys.
  static std::string answer(int id, bool ok, const std::string& payload) {
    return "window.__OVFW__&&window.__OVFW__.__resolve(" + std::to_string(id) + "," + (ok ? "true" : "false") +
           "," + payload + ")";
  }

  std::shared_ptr<fwtest::FakePlatform> platform_ = std::make_shared<fwtest::FakePlatform>();
  // Null in the plain fixture, which then builds the app without any gate.
  std::shared_ptr<RecordingGate> gate_;
  fw::AppHandle app_;
  std::shared_ptr<fwtest::FakeWindow> window_;
  std::string key_;
};

// "hello" lists b before a on purpose: the answer must keep insertion order. "nope" makes the
// handler return false, which becomes the "not found" rejection.
TEST_F(Bridge, RoutesApplicationCommandsAndAnswersWithTheFrameworkErrors) {
  struct Case {
    std::string cmd;
    std::string expected;
  } cases[] = {
      {"hello", answer(1, true, R"({"b":1,"a":2})")},
      {"nope", answer(1, false, R"("Command nope not found")")},
      // Without a gate every facility command is refused, known or not.
      {"plugin:echo|say", answer(1, false, R"("Command plugin:echo|say not allowed by ACL")")},
      {"plugin:process|exit", answer(1, false, R"("Command plugin:process|exit not allowed by ACL")")},
  };
  for (const auto& c : cases) {
    // Comparing with a one-element vector also fails on a second answer to the same message.
    EXPECT_EQ(send(msg(c.cmd)), std::vector<std::string>{c.expected}) << c.cmd;
  }
}

// The handler's fault must turn into a rejection for id 1 and a report on stderr, and the next
// message must still be served.
TEST_F(Bridge, AnUnmanagedStateRejectsOnlyThatCommand) {
  testing::internal::CaptureStderr();
  auto out = send(msg("needs_state"));
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_EQ(out.size(), 1u);
  // Checks just the start of the error text, after the false that marks a rejection.
  EXPECT_NE(out[0].find(",false,\"state not managed"), std::string::npos) << out[0];
  EXPECT_NE(err.find("faulted"), std::string::npos);
  EXPECT_EQ(send(msg("hello", "{}", 2)), std::vector<std::string>{answer(2, true, R"({"b":1,"a":2})")});
}

TEST_F(Bridge, DropsMessagesFromOtherDocumentsFramesOrWithoutTheKey) {
  std::string no_key = R"({"id":1,"cmd":"hello","args":{}})";
  std::string wrong_key = R"({"id":1,"cmd":"hello","args":{},"key":"00000000000000000000000000000000"})";
  EXPECT_TRUE(send(no_key).empty());
  EXPECT_TRUE(send(wrong_key).empty());
  EXPECT_TRUE(send("not json").empty());
  // The key is right here; the id is a string where a number is expected.
  EXPECT_TRUE(send(R"({"id":"x","cmd":"hello","key":")" + key_ + "\"}").empty());
  EXPECT_TRUE(send(msg("hello"), "https://example.com/").empty());
  EXPECT_TRUE(send(msg("hello"), "data:text/html,hi").empty());
  EXPECT_TRUE(send(msg("hello"), "ovfw://localhost/index.html", /*main_frame=*/false).empty());
  // The private host name is the page's origin only where the engine serves it over
  // http (Windows); here a document there is somebody else's.
#ifdef _WIN32
  EXPECT_EQ(send(msg("hello"), "http://ovfw.localhost/index.html").size(), 1u);
#else
  EXPECT_TRUE(send(msg("hello"), "http://ovfw.localhost/index.html").empty());
  EXPECT_TRUE(send(msg("hello"), "http://localhost/index.html").empty());
#endif
}

class GatedBridge : public Bridge {
 protected:
  void SetUp() override {
    // Must come before Bridge::SetUp(), which passes the gate to the builder and builds the app.
    gate_ = std::make_shared<RecordingGate>();
    Bridge::SetUp();
  }
};

TEST_F(GatedBridge, FacilityCommandsPassTheGateWithOriginAndLabel) {
  EXPECT_EQ(send(msg("plugin:echo|say", R"({"x":[1,2]})")), std::vector<std::string>{answer(1, true, R"({"x":[1,2]})")});
  // The gate lets this through by its prefix, so the refusal comes from the later command lookup
  // and reads "not found".
  EXPECT_EQ(send(msg("plugin:echo|missing")),
            std::vector<std::string>{answer(1, false, R"("Command plugin:echo|missing not found")")});
  // No plugin of this name is registered either, yet the answer is the gate's: it is asked before
  // the lookup.
  EXPECT_EQ(send(msg("plugin:other|say")),
            std::vector<std::string>{answer(1, false, R"("Command plugin:other|say not allowed by ACL")")});
  send(msg("hello"));  // application commands never reach the gate
  // Four messages leave three entries, and the origin is scheme and host without the path.
  EXPECT_EQ(*gate_->seen, (std::vector<std::string>{"plugin:echo|say ovfw://localhost main",
                                                     "plugin:echo|missing ovfw://localhost main",
                                                     "plugin:other|say ovfw://localhost main"}));
}

TEST_F(GatedBridge, AResolverMayAnswerLaterFromAnotherThread) {
  auto got = std::make_shared<std::promise<std::string>>();
  window_->hooks.on_message(msg("plugin:echo|later"), "ovfw://localhost/", true,
                            [got](std::string s) { got->set_value(s); });
  // The promise keeps its value, so it does not matter if the worker answered before the future is
  // taken.
  auto f = got->get_future();
  ASSERT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(f.get(), answer(1, true, "\"from a worker\""));
}

TEST(Resolver, AnswersOnceAndRejectsWhenDroppedUnanswered) {
  std::vector<std::string> out;
  {
    fw::InvokeResolver r([&](bool ok, const fw::Json& p) { out.push_back((ok ? "ok " : "err ") + p.dump()); });
    // Copies share one answered state: after copy.resolve(1) the reject through r is ignored, and
    // r reports answered.
    fw::InvokeResolver copy = r;
    copy.resolve(1);
    r.reject("late");
    EXPECT_TRUE(r.answered());
  }
  {
    // Leaves the scope without an answer, and its destruction produces the "err" entry.
    fw::InvokeResolver r([&](bool ok, const fw::Json& p) { out.push_back((ok ? "ok " : "err ") + p.dump()); });
  }
  EXPECT_EQ(out, (std::vector<std::string>{"ok 1", "err \"command ended without an answer\""}));
}

TEST(ChannelArg, ParsesTheChannelMarkerAndSendsToItsId) {
  std::vector<std::string> scripts;
  fw::Invoke inv;
  inv.page = [&](std::string s) { scripts.push_back(std::move(s)); };
  // In turn: no prefix, no digits, a letter for the number, a trailing character after a valid
  // number, and a different prefix.
  for (const char* bad : {"5", "__CHANNEL__:", "__CHANNEL__:x", "__CHANNEL__:5x", "channel:5"}) {
    EXPECT_FALSE(fw::Channel::from_arg(fw::Json(bad), inv).ok()) << bad;
  }
  EXPECT_FALSE(fw::Channel::from_arg(fw::Json(5), inv).ok());
  auto ch = fw::Channel::from_arg(fw::Json("__CHANNEL__:42"), inv);
  ASSERT_TRUE(ch.ok());
  EXPECT_EQ(ch->id(), 42u);
  ch->send(fw::Json{{"event", "Progress"}, {"data", {{"chunkLength", 10}}}});
  // The id from the marker, 42, becomes the first argument, and the message keeps its key order.
  EXPECT_EQ(scripts, std::vector<std::string>{
                         R"(window.__OVFW__&&window.__OVFW__.__channel(42,{"event":"Progress","data":{"chunkLength":10}}))"});
}

}  // namespace
