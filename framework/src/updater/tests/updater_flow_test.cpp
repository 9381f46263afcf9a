// Check, download and install against a loopback HTTPS release server, with releases
// signed by the real minisign tool and a CA that only these tests trust.
#include <gtest/gtest.h>
#include <zip.h>

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <thread>

#include "fw/updater/launcher.hpp"
#include "fw/updater/updater.hpp"
#include "release_fixture.hpp"

using namespace fw::updater;
using namespace fw::updater::testing;
using fw::Json;

namespace {

// Nothing is expected to listen on port 1 of the loopback address, so the connection is refused at
// once instead of running into a time limit.
constexpr const char* kUnreachable = "https://127.0.0.1:1/updates/latest.json";

// Writes the archive to `at` and also returns its bytes, so a test can publish them under another
// name. ZIP_TRUNCATE discards an archive already there.
std::string make_zip(const std::vector<std::pair<std::string, std::string>>& entries, const fs::path& at) {
  int error = 0;
  zip_t* z = zip_open(at.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  // The source refers to the entry's bytes without copying them (the last argument, 0, leaves them
  // with the caller). They are read in zip_close, so `entries` must live until then.
  for (const auto& [name, bytes] : entries)
    zip_file_add(z, name.c_str(), zip_source_buffer(z, bytes.data(), bytes.size(), 0), ZIP_FL_ENC_UTF_8);
  zip_close(z);
  return read_file(at);
}

// Runs `fn` on a thread of its own and waits up to `guard` for its answer; none when it
// is still running then (the thread is left to finish by itself, holding what it uses).
template <typename Fn>
auto within(std::chrono::seconds guard, Fn fn) -> std::optional<decltype(fn())> {
  using T = decltype(fn());
  // Shared with the thread because that thread may outlive this call; a promise on the stack would
  // be gone when a late answer is set. For the same reason `fn` must own what it uses, which is
  // why callers capture a shared_ptr and copies.
  auto answer = std::make_shared<std::promise<T>>();
  auto future = answer->get_future();
  // Detached rather than run through std::async, whose future would wait for the thread in its
  // destructor and so defeat the guard.
  std::thread([answer, fn = std::move(fn)]() mutable { answer->set_value(fn()); }).detach();
  if (future.wait_for(guard) != std::future_status::ready) return std::nullopt;
  return future.get();
}

// True while this process holds a file open under `dir` (named or not).
bool holds_file_under(const fs::path& dir) {
  // The slash keeps a sibling out: for "/tmp/a" the path "/tmp/ab/x" must not match.
  const std::string prefix = dir.string() + "/";
  for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    // An open file that was unlinked still shows its old path here with " (deleted)" behind it, so
    // comparing the start of the path finds it too. A descriptor that vanished during the walk
    // gives an error and is skipped.
    const std::string target = fs::read_symlink(fd.path(), ec).string();
    if (!ec && target.starts_with(prefix)) return true;
  }
  return false;
}

// What the updater did to the outside world, as noted by the hooks that make() installs: programs
// to start, exit codes, and calls of `before_exit` in `releases`.
struct Recorder {
  std::vector<InstallerLaunch> launches;
  std::vector<int> exits;
  int releases = 0;
};

// The directory, keys and release server are shared by the suite, while `installs_` and `rec_` are
// new for each test. A test publishes files, sets the routes, builds an Updater with make() and
// then looks at what was recorded and written.
class UpdaterFlow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    pki_ = new TestPki(dir_->path());
    maker_ = new Signer(dir_->path(), "maker");
    // A valid key pair whose public half is not given to an updater here, used for a signature
    // that is well formed but comes from the wrong maker.
    stranger_ = new Signer(dir_->path(), "stranger");
    server_ = new ReleaseServer(*pki_, dir_->path());
  }
  static void TearDownTestSuite() {
    delete server_;
    delete stranger_;
    delete maker_;
    delete pki_;
    delete dir_;
  }
  // The request log belongs to the shared server; without this, a test comparing the log would
  // also see the requests of earlier tests.
  void SetUp() override { server_->clear_requests(); }

  // Serves `bytes` at /dl/<name> and answers the signature text for a manifest.
  static std::string publish(const std::string& name, const std::string& bytes, const std::string& comment,
                             bool legacy = false, const Signer* who = nullptr) {
    // The file stays in the shared directory because the server reads it from there, through
    // file_route(). Publishing the same name again replaces both the file and its signature.
    const fs::path file = *dir_ / name;
    write_file(file, bytes);
    return base64((who ? who : maker_)->sign(file, comment, legacy));
  }

  // The body is always dumped as JSON, so a plain string goes out in quotes. A body that must not
  // be JSON has to be written as a route by hand.
  static Json route(const Json& body, int status = 200) { return {{"status", status}, {"body", body.dump()}}; }
  static Json file_route(const std::string& name, bool chunked = false) {
    return {{"file", (*dir_ / name).string()}, {"chunked", chunked}};
  }

  // The address is only composed, not checked. Tests that stop after the check name a file such as
  // "none" that does not exist.
  static Json manifest(const std::string& version, const std::string& file, const std::string& signature) {
    return {{"version", version}, {"url", server_->url("/dl/" + file)}, {"signature", signature}};
  }

  // Endpoints that start with "/" are put on the release server, and others are kept as given.
  // From `env` the identity fields and the folder are overwritten here, whereas `limits`,
  // `app_args`, a set `ca_file` and a set `start_installer` are kept.
  Updater make(std::vector<std::string> endpoints, UpdaterEnv env = {}, UpdaterConfig cfg = {}) {
    cfg.endpoints = std::move(endpoints);
    for (auto& e : cfg.endpoints)
      if (e.starts_with("/")) e = server_->url(e);
    if (cfg.pubkey.empty()) cfg.pubkey = maker_->pubkey_base64();
    env.current_version = "1.0.14";
    env.product_name = "Orvane";
    env.target = "linux";
    env.arch = "x86_64";
    env.bundle_type = "nsis";
    env.temp_root = installs_.path();
    if (env.ca_file.empty()) env.ca_file = pki_->ca_cert.string();
    // The default only records the launch and reports success, so the flow goes on to its end
    // without running a program. This hook and the two below hold `this`, so the updater must not
    // be used after the test object is gone.
    if (!env.start_installer)
      env.start_installer = [this](const InstallerLaunch& l) -> fw::Result<void> {
        rec_.launches.push_back(l);
        return {};
      };
    // Returns instead of ending the process, so download_and_install comes back to the test with a
    // result that can be examined.
    env.end_process = [this](int code) { rec_.exits.push_back(code); };
    env.before_exit = [this] { ++rec_.releases; };
    return Updater(std::move(cfg), std::move(env));
  }

  // Counts directories as well as files, so 0 means that not even an empty folder was left. Files
  // without a name are not seen here; holds_file_under() finds those while they are open.
  std::size_t installs_written() const {
    return static_cast<std::size_t>(std::distance(fs::recursive_directory_iterator(installs_.path()),
                                                  fs::recursive_directory_iterator()));
  }

  static inline TempDir* dir_ = nullptr;
  static inline TestPki* pki_ = nullptr;
  static inline Signer* maker_ = nullptr;
  static inline Signer* stranger_ = nullptr;
  static inline ReleaseServer* server_ = nullptr;
  TempDir installs_;
  Recorder rec_;
};

}  // namespace

TEST_F(UpdaterFlow, AnnouncedVersionsAgainstTheRunningOne) {
  struct Case { const char* announced; const char* offered; };  // null: no update
  // The running version is 1.0.14. A leading "v" is dropped, 1.0.15-beta.1 is newer, and
  // 1.0.14-rc.1 comes before 1.0.14 and is not offered. Build metadata counts here: 1.0.14+2 is
  // offered, although plain semver precedence would call the two equal.
  const Case cases[] = {{"v1.0.15", "1.0.15"},     {"1.0.14", nullptr},      {"1.0.13", nullptr},
                        {"1.0.15-beta.1", "1.0.15-beta.1"}, {"1.0.14-rc.1", nullptr}, {"1.0.14+2", "1.0.14+2"}};
  Json routes = Json::object();
  for (std::size_t i = 0; i < std::size(cases); ++i)
    routes["/v/" + std::to_string(i)] = route(manifest(cases[i].announced, "none", "sig"));
  server_->set_routes(routes);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    auto found = make({"/v/" + std::to_string(i)}).check();
    ASSERT_TRUE(found) << cases[i].announced << ": " << found.error();
    // No update is a successful result with an empty optional, which is different from a failed
    // check; hence the two separate assertions.
    if (!cases[i].offered) {
      EXPECT_FALSE(found->has_value()) << cases[i].announced;
      continue;
    }
    ASSERT_TRUE(found->has_value()) << cases[i].announced;
    EXPECT_EQ((*found)->version.to_string(), cases[i].offered);
  }
}

TEST_F(UpdaterFlow, EndpointsAreTriedInOrder) {
  // "/not-json" is written by hand because route() would turn `<html>` into a quoted string, which
  // is valid JSON. "/no-version" is valid JSON that lacks a required field.
  server_->set_routes({{"/204", {{"status", 204}}},
                       {"/500", route("oops", 500)},
                       {"/valid", route(manifest("1.0.15", "none", "sig"))},
                       {"/not-json", {{"body", "<html>"}}},
                       {"/no-version", route({{"url", "https://x.example/a"}, {"signature", "s"}})}});
  const std::string unreachable_error = std::string("error sending request for url (") + kUnreachable + ")";
  struct Case {
    const char* name;
    std::vector<std::string> endpoints;
    enum { None, Found, Fails } outcome;
    std::string error;  // exact, or a prefix when it ends with "*"
  };
  // A 204 ends the search even though a valid endpoint follows, and so does a body that is not
  // JSON. An unreachable server, a 500 or an incomplete manifest lets the next endpoint be asked.
  // If none delivers, a connection error is reported in preference to a 500, whichever came first.
  const Case cases[] = {
      {"204", {"/204", "/valid"}, Case::None, ""},
      {"unreachable, then valid", {kUnreachable, "/valid"}, Case::Found, ""},
      {"500, then unreachable", {"/500", kUnreachable}, Case::Fails, unreachable_error + "*"},
      {"unreachable, then 500", {kUnreachable, "/500"}, Case::Fails, unreachable_error + "*"},
      {"500 and 500", {"/500", "/500"}, Case::Fails, "Could not fetch a valid release JSON from the remote"},
      {"bad manifest, then valid", {"/no-version", "/valid"}, Case::Found, ""},
      {"bad manifest only", {"/no-version"}, Case::Fails, "missing field `version`"},
      {"not JSON ends the check", {"/not-json", "/valid"}, Case::Fails, "failed to parse the update response*"},
      {"no endpoints", {}, Case::Fails, "Updater does not have any endpoints set."},
  };
  for (const auto& c : cases) {
    auto found = make(c.endpoints).check();
    switch (c.outcome) {
      case Case::None:
        ASSERT_TRUE(found) << c.name << ": " << found.error();
        EXPECT_FALSE(found->has_value()) << c.name;
        break;
      case Case::Found:
        ASSERT_TRUE(found) << c.name << ": " << found.error();
        EXPECT_TRUE(found->has_value()) << c.name;
        break;
      case Case::Fails:
        ASSERT_FALSE(found) << c.name;
        // The "*" is cut off and the rest compared as a prefix, for messages whose tail comes from
        // a library and is not fixed here.
        if (c.error.ends_with("*"))
          EXPECT_TRUE(found.error().starts_with(c.error.substr(0, c.error.size() - 1))) << c.name << ": " << found.error();
        else
          EXPECT_EQ(found.error(), c.error) << c.name;
        break;
    }
  }
}

TEST_F(UpdaterFlow, EndpointPlaceholdersAndRequestHeaders) {
  // The one route is the fully filled-in path, so a placeholder left in the address would not
  // reach it.
  server_->set_routes({{"/u/linux/x86_64/1.0.14/nsis.json", {{"status", 204}}}});
  const std::string braces = "/u/{{target}}/{{arch}}/{{current_version}}/{{bundle_type}}.json";
  // %7B and %7D are the percent-encoded braces. Both spellings must lead to the same request,
  // since a URL may have been escaped before it reaches the updater.
  const std::string escaped = "/u/%7B%7Btarget%7D%7D/%7B%7Barch%7D%7D/%7B%7Bcurrent_version%7D%7D/%7B%7Bbundle_type%7D%7D.json";
  for (const auto& endpoint : {braces, escaped}) {
    auto found = make({endpoint}).check();
    ASSERT_TRUE(found) << endpoint << ": " << found.error();
    EXPECT_FALSE(found->has_value());
  }
  // The caller's Accept replaces the default instead of being added to it, as the third log line
  // shows.
  auto custom = make({braces}).check(CheckOptions{{{"Accept", "text/plain"}, {"X-Channel", "beta"}}});
  ASSERT_TRUE(custom);
  // A log line holds the scheme and path, the Accept header and the user agent, parted by tabs.
  // Comparing the whole log also proves that each check made exactly one request.
  EXPECT_EQ(server_->requests(),
            "https /u/linux/x86_64/1.0.14/nsis.json\tapplication/json\tovfw-updater/1.0.0\n"
            "https /u/linux/x86_64/1.0.14/nsis.json\tapplication/json\tovfw-updater/1.0.0\n"
            "https /u/linux/x86_64/1.0.14/nsis.json\ttext/plain\tovfw-updater/1.0.0\n");
}

TEST_F(UpdaterFlow, PlatformEntriesOfThisBuild) {
  // The tag doubles as the signature, so the signature in the result tells which platform entry
  // was taken.
  auto entry = [](const char* tag) { return Json{{"url", "https://dl.example/" + std::string(tag)}, {"signature", tag}}; };
  struct Case {
    const char* name;
    Json platforms;
    std::optional<std::string> target;
    std::string expect;  // the signature taken, or the error
    bool ok;
  };
  // Without a target from the caller, "linux-x86_64-nsis" is tried first and then "linux-x86_64".
  // A caller's target is looked up exactly as given: "linux-riscv64" fails although an entry for
  // this build exists.
  const Case cases[] = {
      {"generic key", {{"linux-x86_64", entry("generic")}}, std::nullopt, "generic", true},
      {"installer-kind key first",
       {{"linux-x86_64", entry("generic")}, {"linux-x86_64-nsis", entry("nsis")}}, std::nullopt, "nsis", true},
      {"only other platforms", {{"windows-x86_64", entry("win")}, {"darwin-aarch64", entry("mac")}}, std::nullopt,
       "None of the fallback platforms `[\"linux-x86_64-nsis\", \"linux-x86_64\"]` were found in the response "
       "`platforms` object",
       false},
      {"caller's target", {{"linux-x86_64", entry("generic")}, {"windows-x86_64", entry("win")}},
       std::string("windows-x86_64"), "win", true},
      {"caller's target missing", {{"linux-x86_64", entry("generic")}}, std::string("linux-riscv64"),
       "the platform `linux-riscv64` was not found in the response `platforms` object", false},
  };
  for (const auto& c : cases) {
    // The top-level address is there to show that it is no fallback: once `platforms` is present,
    // a missing entry is an error.
    Json body = {{"version", "1.0.15"}, {"platforms", c.platforms}, {"url", "https://top.example/"}};
    server_->set_routes({{"/m", route(body)}});
    CheckOptions options;
    options.target = c.target;
    auto found = make({"/m"}).check(options);
    if (!c.ok) {
      ASSERT_FALSE(found) << c.name;
      EXPECT_EQ(found.error(), c.expect) << c.name;
      continue;
    }
    ASSERT_TRUE(found && found->has_value()) << c.name << ": " << (found ? "no update" : found.error());
    EXPECT_EQ((*found)->download.signature, c.expect) << c.name;
  }
}

TEST_F(UpdaterFlow, ManifestFieldsAndTheUpdateHandle) {
  // This manifest is untidy on purpose: the version stands under `name` with two leading "v", the
  // date has a lower-case "t" and a numeric offset, and there is an unknown field.
  const Json full = {{"name", "vv1.0.15"},
                     {"notes", "修复若干问题"},
                     {"pub_date", "2024-05-01t08:00:00+00:00"},
                     {"url", "https://dl.example/setup.zip"},
                     {"signature", "sig"},
                     {"extra", 1}};
  server_->set_routes({{"/full", route(full)}});
  auto found = make({"/full"}).check();
  ASSERT_TRUE(found && found->has_value()) << (found ? "no update" : found.error());
  // The rid is passed in by the caller. The version comes out as "1.0.15" and the date with "T"
  // and "Z", while `rawJson` keeps the manifest as received, unknown field included.
  const Json handle = (*found)->to_handle(7);
  EXPECT_EQ(handle, Json::parse(R"({"rid": 7, "currentVersion": "1.0.14", "version": "1.0.15",
      "date": "2024-05-01T08:00:00Z", "body": "修复若干问题", "rawJson": )" + full.dump() + "}"));

  struct Case { Json body; const char* error; };
  // The first four bodies have a usable version and one other fault, so the message must name that
  // field. In the last, the numeric version is reported before the missing address and signature.
  const Case bad[] = {
      {{{"version", "1.0.15"}, {"signature", "s"}}, "the `url` field was not set on the updater response"},
      {{{"version", "1.0.15"}, {"url", "https://dl.example/a"}}, "the `signature` field was not set on the updater response"},
      {{{"version", "1.0.15"}, {"url", "https://dl.example/a"}, {"signature", "s"}, {"pub_date", "May 1st"}},
       "invalid value for `pub_date`: *"},
      {{{"version", "1.0.15"}, {"platforms", {{"linux-x86_64", {{"url", "https://dl.example/a"}}}}}}, "missing field `signature`*"},
      {{{"version", 15}}, "invalid type for `version`*"},
  };
  for (const auto& c : bad) {
    server_->set_routes({{"/bad", route(c.body)}});
    auto r = make({"/bad"}).check();
    ASSERT_FALSE(r) << c.body.dump();
    std::string want = c.error;
    if (want.ends_with("*")) EXPECT_TRUE(r.error().starts_with(want.substr(0, want.size() - 1))) << r.error();
    else EXPECT_EQ(r.error(), want);
  }
}

TEST_F(UpdaterFlow, DownloadReportsProgress) {
  const std::string payload(300000, 'x');
  const std::string sig = publish("progress.bin", payload, "version:1.0.15");
  // The same file is sent once with a declared length and once chunked. In the second case the
  // size is not known in advance, so `contentLength` must be null, not 0.
  for (bool chunked : {false, true}) {
    server_->set_routes({{"/m", route(manifest("1.0.15", "progress.bin", sig))},
                         {"/dl/progress.bin", file_route("progress.bin", chunked)}});
    auto found = make({"/m"}).check();
    ASSERT_TRUE(found && found->has_value());
    std::vector<DownloadEvent> events;
    // A second updater downloads what the first one found, so the Update has to carry all that a
    // download needs. Its bytes come back through a handle: size() and head() are used to compare
    // the whole content.
    auto bytes = make({"/m"}).download(**found, {}, [&](const DownloadEvent& e) { events.push_back(e); });
    ASSERT_TRUE(bytes) << bytes.error();
    EXPECT_EQ(bytes->size(), payload.size());
    EXPECT_EQ(bytes->head(payload.size()).value(), payload);
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front().kind, DownloadEvent::Kind::Started);
    EXPECT_EQ(events.front().to_json(),
              chunked ? Json::parse(R"({"event":"Started","data":{"contentLength":null}})")
                      : Json::parse(R"({"event":"Started","data":{"contentLength":300000}})"));
    EXPECT_EQ(events.back().to_json(), Json::parse(R"({"event":"Finished"})"));
    std::uint64_t sum = 0;
    // Skips the first and last events, which are Started and Finished. Writing `i + 1 < size`
    // avoids subtracting from an unsigned size. The chunk lengths in between must add up to the
    // 300000 bytes.
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
      EXPECT_EQ(events[i].kind, DownloadEvent::Kind::Progress);
      sum += events[i].chunk_length;
    }
    EXPECT_EQ(sum, payload.size());
  }
  EXPECT_NE(server_->requests().find("/dl/progress.bin\tapplication/octet-stream\tovfw-updater/1.0.0"),
            std::string::npos);
}

TEST_F(UpdaterFlow, InstallsAVerifiedReleaseAndEnds) {
  // The installer is the second entry, so it has to be found by its kind and not by its position.
  const std::string zip = make_zip({{"readme.txt", "hi"}, {"Orvane_1.0.15_x64-setup.exe", "MZ setup"}}, *dir_ / "z.zip");
  struct Case { const char* name; bool legacy; std::vector<std::string> args; const char* params; };
  // Both signature forms of minisign must be accepted. The program's own arguments follow /ARGS,
  // and the one with a space, `my files`, is quoted so that it stays a single argument.
  const Case cases[] = {
      {"prehashed, no arguments", false, {}, "/P /UPDATE /R /ARGS"},
      {"legacy, with arguments", true, {"--profile", "my files"}, "/P /UPDATE /R /ARGS --profile \"my files\""},
  };
  for (const auto& c : cases) {
    // The fixture object is shared by both cases, and the assertions below expect exactly one
    // launch and one exit for each.
    rec_ = {};
    const std::string sig = publish("setup.zip", zip, "timestamp:1\tfile:setup.zip\tversion:1.0.15", c.legacy);
    server_->set_routes({{"/m", route(manifest("1.0.15", "setup.zip", sig))}, {"/dl/setup.zip", file_route("setup.zip")}});
    UpdaterEnv env;
    env.app_args = c.args;
    Updater updater = make({"/m"}, env);
    auto found = updater.check();
    ASSERT_TRUE(found && found->has_value()) << c.name;
    auto done = updater.download_and_install(**found, {}, nullptr);
    ASSERT_TRUE(done) << c.name << ": " << done.error();
    ASSERT_EQ(rec_.launches.size(), 1u) << c.name;
    const fs::path program = rec_.launches[0].program;
    EXPECT_EQ(program.filename(), "Orvane_1.0.15_x64-setup.exe");
    // Only the start of the folder name is compared, as the rest is not fixed. The folder sits
    // directly under `temp_root` and must still exist after the call, because the started
    // installer runs from it.
    EXPECT_TRUE(program.parent_path().filename().string().starts_with("Orvane-1.0.15-updater-"));
    EXPECT_EQ(program.parent_path().parent_path(), installs_.path());
    EXPECT_EQ(read_file(program), "MZ setup");
    EXPECT_EQ(rec_.launches[0].parameter_text(), c.params) << c.name;
    // `before_exit` ran once and the process was asked to end with code 0, both as a consequence
    // of the successful launch.
    EXPECT_EQ(rec_.releases, 1);
    EXPECT_EQ(rec_.exits, std::vector<int>{0});
  }
}

TEST_F(UpdaterFlow, RefusesHostileReleasesWithoutWritingAnything) {
  const std::string zip = make_zip({{"Orvane-setup.exe", "MZ genuine"}}, *dir_ / "genuine.zip");
  const std::string good = publish("genuine.zip", zip, "version:1.0.15");
  // Takes the ".minisig" file that publish() left beside the archive. The replaced text and its
  // replacement both have 14 characters, so the signature's layout stays intact and only the
  // signed comment changes.
  std::string altered = fw::updater::testing::read_file(*dir_ / "genuine.zip.minisig");
  altered.replace(altered.find("version:1.0.15"), 14, "version:1.0.99");

  const std::string swapped_zip = make_zip({{"Orvane-setup.exe", "MZ swapped"}}, *dir_ / "swapped.zip");
  write_file(*dir_ / "swapped.zip", swapped_zip);
  const std::string no_installer =
      make_zip({{"readme.txt", "r"}, {"setup.sh", "#!/bin/sh"}}, *dir_ / "noinstaller.zip");
  const std::string no_installer_sig = publish("noinstaller.zip", no_installer, "version:1.0.15");
  const std::string text_sig = publish("text.bin", "just text, not an installer", "version:1.0.15");
  // The bytes are those of the genuine archive; only the key differs, so a refusal cannot be due
  // to the content.
  const std::string stranger_sig = publish("stranger.zip", zip, "version:1.0.15", false, stranger_);
  const std::string bound_sig = publish("bound.zip", zip, "version:1.0.15");

  struct Case {
    const char* name;
    std::string announced, file, signature;
    std::string error;  // exact, or a prefix ending with "*"
  };
  // Each case spoils one thing. In the version case the signature itself is valid and only the
  // version in its trusted comment disagrees with the manifest, which stops an old signed release
  // from being announced as a newer one. The last two are properly signed, but hold no installer.
  const Case cases[] = {
      {"wrong key id", "1.0.15", "stranger.zip", stranger_sig, "the signature was made with a different key*"},
      {"signature over other bytes", "1.0.15", "swapped.zip", good,
       "signature verification failed: the update does not match its signature"},
      {"trusted comment altered", "1.0.15", "genuine.zip", base64(altered),
       "signature verification failed: the trusted comment does not match its global signature"},
      {"signed 1.0.15, announced 1.0.16", "1.0.16", "bound.zip", bound_sig,
       "The update was signed for version 1.0.15 but the update endpoint announced version 1.0.16.*"},
      {"invalid base64", "1.0.15", "genuine.zip", "%%%", "The signature %%% is not a valid base64 string*"},
      {"404 download", "1.0.15", "missing.zip", good, "Download request failed with status: 404 Not Found"},
      {"bytes that are no installer", "1.0.15", "text.bin", text_sig, "invalid updater binary format"},
      {"zip with neither exe nor msi", "1.0.15", "noinstaller.zip", no_installer_sig,
       "binary for the current target not found in the archive"},
  };
  Json routes = Json::object();
  // "missing.zip" is left out on purpose, so its download is answered with 404.
  for (const char* f : {"stranger.zip", "swapped.zip", "genuine.zip", "bound.zip", "text.bin", "noinstaller.zip"})
    routes["/dl/" + std::string(f)] = file_route(f);
  for (const auto& c : cases) {
    routes["/m"] = route(manifest(c.announced, c.file, c.signature));
    server_->set_routes(routes);
    Updater updater = make({"/m"});
    auto found = updater.check();
    // The check succeeds even for "%%%": a signature is not examined until the download, so every
    // refusal below comes from download_and_install.
    ASSERT_TRUE(found && found->has_value()) << c.name;
    auto done = updater.download_and_install(**found, {}, nullptr);
    ASSERT_FALSE(done) << c.name;
    if (c.error.ends_with("*"))
      EXPECT_TRUE(done.error().starts_with(c.error.substr(0, c.error.size() - 1))) << c.name << ": " << done.error();
    else
      EXPECT_EQ(done.error(), c.error) << c.name;
    // Checked after each case, as a leftover would otherwise be blamed on a later one. No launch,
    // no exit and no `before_exit` call means that the running program simply carries on.
    EXPECT_EQ(installs_written(), 0u) << c.name;
    EXPECT_TRUE(rec_.launches.empty()) << c.name;
    EXPECT_TRUE(rec_.exits.empty()) << c.name;
    EXPECT_EQ(rec_.releases, 0) << c.name;
  }
}

TEST_F(UpdaterFlow, TrustsOnlyTheConfiguredAuthority) {
  server_->set_routes({{"/204", {{"status", 204}}}});
  // The system's authorities do not include the test CA. Because `ca_file` is set, make() does not
  // replace it with the test one.
  UpdaterEnv system_only;
  system_only.ca_file = "/etc/ssl/certs/ca-certificates.crt";
  auto refused = make({"/204"}, system_only).check();
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("error sending request for url")) << refused.error();

  // The same server and the same authorities, now with certificate checking switched off. This
  // shows that the refusal above was about the certificate and not about the connection.
  UpdaterConfig lax;
  lax.dangerous_accept_invalid_certs = true;
  EXPECT_TRUE(make({"/204"}, system_only, lax).check());
}

TEST_F(UpdaterFlow, StartsTheExtractedProgramOnThisPlatform) {
  // Lies beside the install folder, not in it, and carries the process id so that test processes
  // running at the same time do not share it.
  const fs::path out = installs_.path().parent_path() / ("ov-installer-args-" + std::to_string(::getpid()));
  // The script writes its arguments, joined by spaces, to a temporary name and then renames it.
  // The wait loop below looks only for the final name, so it cannot read a half-written file.
  const std::string script = "#!/bin/sh\nprintf '%s' \"$*\" > '" + out.string() + ".tmp' && mv '" + out.string() +
                             ".tmp' '" + out.string() + "'\n";
  const std::string zip = make_zip({{"Orvane-setup.exe", script}}, *dir_ / "script.zip");
  const std::string zip_sig = publish("script.zip", zip, "version:1.0.15");
  // It starts with "MZ" and is properly signed, so it passes as an installer and fails only when
  // the system is asked to run it.
  const std::string mz_sig = publish("mz.exe", "MZ not for this platform", "version:1.0.15");

  UpdaterEnv real;
  // Since this hook is set, make() keeps it and a real process is started. Ending the process is
  // still only recorded, otherwise the test would end itself.
  real.start_installer = [](const InstallerLaunch& l) { return fw::updater::start_program(l.program, l.params); };

  server_->set_routes({{"/m", route(manifest("1.0.15", "mz.exe", mz_sig))}, {"/dl/mz.exe", file_route("mz.exe")}});
  Updater mz = make({"/m"}, real);
  auto bad = mz.download_and_install(**mz.check(), {}, nullptr);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "Exec format error");
  // When the installer cannot be started, the application must stay open; exiting here would leave
  // the user with neither program.
  EXPECT_TRUE(rec_.exits.empty());

  server_->set_routes({{"/m", route(manifest("1.0.15", "script.zip", zip_sig))}, {"/dl/script.zip", file_route("script.zip")}});
  Updater ok = make({"/m"}, real);
  auto done = ok.download_and_install(**ok.check(), {}, nullptr);
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(rec_.exits, std::vector<int>{0});
  // The installer runs on its own; a loaded machine may take a while to start it.
  for (int i = 0; i < 6000 && !fs::exists(out); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The started program received its parameters as separate arguments that join to the same text a
  // recorded launch shows.
  EXPECT_EQ(read_file(out), "/P /UPDATE /R /ARGS");
  fs::remove(out);
}

// The manifest decides what gets installed: it is read over https only, also at the
// end of a redirect, unless insecure transport was switched on on purpose.
TEST_F(UpdaterFlow, TheManifestNeverLeavesHttps) {
  const Json release = manifest("1.0.15", "none", "sig");
  // Two redirects to the same "/plain", differing only in scheme, so the outcome can depend on
  // nothing else.
  server_->set_routes({{"/to-http", {{"status", 302}, {"headers", {{"location", server_->http_url("/plain")}}}}},
                       {"/to-https", {{"status", 302}, {"headers", {{"location", server_->url("/plain")}}}}},
                       {"/plain", route(release)}});
  auto refused = make({"/to-http"}).check();
  ASSERT_FALSE(refused) << "the manifest was read over plain http";
  EXPECT_TRUE(refused.error().starts_with("error sending request for url")) << refused.error();
  // The log shows that the plain http request was not even sent. An https request would be logged
  // as "https /plain", which does not contain the searched text.
  EXPECT_EQ(server_->requests().find("http /plain"), std::string::npos) << server_->requests();

  // Redirects as such are followed; it is the change to http that is refused.
  auto secure = make({"/to-https"}).check();
  ASSERT_TRUE(secure && secure->has_value()) << (secure ? "no update" : secure.error());

  UpdaterConfig insecure;
  insecure.dangerous_insecure_transport_protocol = true;
  auto allowed = make({"/to-http"}, {}, insecure).check();
  ASSERT_TRUE(allowed && allowed->has_value()) << (allowed ? "no update" : allowed.error());
}

// Only web transfers: no scheme a manifest or a redirect names makes the updater talk
// to anything else (a raw port records every connection).
TEST_F(UpdaterFlow, NoOtherSchemeIsEverFetched) {
  const std::string sig = publish("web-only.bin", "MZ web only", "version:1.0.15");
  for (const char* scheme : {"gopher", "dict", "telnet", "ftp"}) {
    const std::string elsewhere = server_->raw_url(scheme, "/x");
    // The foreign scheme is offered in three places: as the package address itself, as a redirect
    // on the way to the package, and as a redirect of the manifest.
    server_->set_routes({{"/direct", route({{"version", "1.0.15"}, {"url", elsewhere}, {"signature", sig}})},
                         {"/m", route(manifest("1.0.15", "bounce", sig))},
                         {"/dl/bounce", {{"status", 302}, {"headers", {{"location", elsewhere}}}}},
                         {"/check-bounce", {{"status", 302}, {"headers", {{"location", elsewhere}}}}}});
    for (const char* endpoint : {"/direct", "/m"}) {
      Updater updater = make({endpoint});
      auto found = updater.check();
      ASSERT_TRUE(found && found->has_value()) << scheme << " " << endpoint;
      EXPECT_FALSE(updater.download_and_install(**found, {}, nullptr)) << scheme << " " << endpoint;
    }
    EXPECT_FALSE(make({"/check-bounce"}).check()) << scheme;
    // The download would fail anyway, since nothing behind that port speaks the protocol, so the
    // failure alone proves little. The log decides: not even a connection may have been opened. It
    // is not cleared between schemes.
    EXPECT_EQ(server_->requests().find("raw connection"), std::string::npos) << scheme;
    EXPECT_EQ(installs_written(), 0u);
    EXPECT_TRUE(rec_.launches.empty());
  }
}

// The installer's own address may be plain http (its signature protects it), and so may
// a redirect on the way to it.
TEST_F(UpdaterFlow, TheInstallerMayComeOverHttpAndIsStillVerified) {
  const std::string zip = make_zip({{"Orvane-setup.exe", "MZ plain"}}, *dir_ / "plain.zip");
  const std::string sig = publish("plain.zip", zip, "version:1.0.15");
  // The manifest names an https address whose redirect leads to plain http, so the package itself
  // travels unencrypted.
  server_->set_routes({{"/m", route(manifest("1.0.15", "bounce.zip", sig))},
                       {"/dl/bounce.zip", {{"status", 302}, {"headers", {{"location", server_->http_url("/dl/plain.zip")}}}}},
                       {"/dl/plain.zip", file_route("plain.zip")}});
  Updater updater = make({"/m"});
  auto found = updater.check();
  ASSERT_TRUE(found && found->has_value());
  auto done = updater.download_and_install(**found, {}, nullptr);
  ASSERT_TRUE(done) << done.error();
  // The install went through, so the signature was checked against the bytes that came over http,
  // and the program written is the one that was signed.
  ASSERT_EQ(rec_.launches.size(), 1u);
  EXPECT_EQ(read_file(rec_.launches[0].program), "MZ plain");
}

// A manifest is a few kilobytes; one that is not is refused without being read whole,
// with or without a declared length.
TEST_F(UpdaterFlow, AManifestOverTheCapIsRefused) {
  Json big = manifest("1.0.15", "none", "sig");
  // The notes alone fill the cap, so the other fields and the JSON punctuation push the manifest
  // over it.
  big["notes"] = std::string(kMaxManifestBytes, 'n');
  // "/big" announces its length. "/big-chunked" does not, so there the excess can only be noticed
  // while reading. It is written by hand because route() has no chunked option.
  server_->set_routes({{"/big", route(big)},
                       {"/big-chunked", {{"body", big.dump()}, {"chunked", true}}},
                       {"/fits", route(manifest("1.0.15", "none", "sig"))}});
  for (const char* endpoint : {"/big", "/big-chunked"}) {
    auto r = make({endpoint}).check();
    ASSERT_FALSE(r) << endpoint << ": a manifest over the cap was taken";
    EXPECT_NE(r.error().find("超过 4 MiB 的上限"), std::string::npos) << r.error();
    // Counted like an endpoint that did not answer: the next one is still asked.
    auto next = make({endpoint, "/fits"}).check();
    ASSERT_TRUE(next && next->has_value()) << endpoint << ": " << (next ? "no update" : next.error());
  }
}

// A download cut short is never installed: not when the declared length is not reached,
// nor when the body simply ends early (then it no longer matches its signature).
TEST_F(UpdaterFlow, ATruncatedDownloadIsRefusedWithNothingWritten) {
  const std::string zip = make_zip({{"Orvane-setup.exe", std::string(200000, 'M')}}, *dir_ / "cut.zip");
  const std::string sig = publish("cut.zip", zip, "version:1.0.15");
  const Json cut_file = {{"file", (*dir_ / "cut.zip").string()}};
  Json declared = cut_file, delimited = cut_file;
  // With `declare` the answer announces the full length and sends half, which the transfer itself
  // can notice. Without it, closing the connection looks like a normal end of the body, and only
  // the signature tells that half is missing.
  declared["cut"] = {{"send", zip.size() / 2}, {"declare", true}};
  delimited["cut"] = {{"send", zip.size() / 2}, {"declare", false}};
  for (const auto& [name, answer] : {std::pair{"declared length not reached", declared},
                                     std::pair{"closed early without a length", delimited}}) {
    server_->set_routes({{"/m", route(manifest("1.0.15", "cut.zip", sig))}, {"/dl/cut.zip", answer}});
    Updater updater = make({"/m"});
    auto found = updater.check();
    ASSERT_TRUE(found && found->has_value()) << name;
    auto done = updater.download_and_install(**found, {}, nullptr);
    // The text is not compared, because the two cases fail at different stages: one in the
    // transfer, the other in the verification.
    EXPECT_FALSE(done) << name;
    EXPECT_EQ(installs_written(), 0u) << name;
    EXPECT_TRUE(rec_.launches.empty()) << name;
    EXPECT_TRUE(rec_.exits.empty()) << name;
  }
}

// A certificate from a trusted authority is not enough: it must name the host.
TEST_F(UpdaterFlow, TheCertificateMustNameTheHost) {
  // The tag gives this server its own routes and log files; both servers use the same directory
  // and would otherwise overwrite each other's. Its process is stopped when the test ends.
  ReleaseServer other_name(pki_->other_name_cert, pki_->other_name_key, dir_->path(), "-other-name");
  other_name.set_routes({{"/204", {{"status", 204}}}});
  const std::string endpoint = other_name.url("/204");
  auto refused = make({endpoint}).check();
  ASSERT_FALSE(refused) << "a certificate for another host was accepted";
  EXPECT_TRUE(refused.error().starts_with("error sending request for url")) << refused.error();

  // Only the host name check is relaxed; the test CA is still configured, so the certificate's
  // origin remains acceptable without the wider switch.
  UpdaterConfig lax;
  lax.dangerous_accept_invalid_hostnames = true;
  auto accepted = make({endpoint}, {}, lax).check();
  EXPECT_TRUE(accepted) << accepted.error();
}

// Peak resident memory of this process since `reset_peak_memory`, in bytes.
static void reset_peak_memory() { std::ofstream("/proc/self/clear_refs") << "5"; }
// VmHWM is the highest resident size so far, given in kB, hence the factor 1024. Writing "5" to
// clear_refs sets it back to the present size. The result is 0 if the line is not found.
static std::uint64_t peak_memory() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;
  return 0;
}
// Reads the present resident size, VmRSS, to serve as the baseline for the peak. It is also given
// in kB.
static std::uint64_t current_memory() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmRSS:")) return std::stoull(line.substr(6)) * 1024;
  return 0;
}

// The installer goes to a private file while it is hashed; memory stays small whatever
// its size, and it is still verified before anything is written where it is started.
TEST_F(UpdaterFlow, ALargeInstallerIsStreamedNotHeld) {
  // 96 MiB, far above what the test process needs otherwise, so holding the download in memory
  // would stand out clearly.
  constexpr std::size_t kSize = 96u << 20;
  std::string setup(kSize, '\0');
  setup[0] = 'M';
  setup[1] = 'Z';
  const std::string sig = publish("large.exe", setup, "version:1.0.15");
  // clear() alone keeps the capacity. Giving the 96 MiB back before the measurement keeps this
  // buffer out of the baseline and its memory from being reused unnoticed by the download.
  setup.clear();
  setup.shrink_to_fit();
  server_->set_routes({{"/m", route(manifest("1.0.15", "large.exe", sig))}, {"/dl/large.exe", file_route("large.exe")}});
  Updater updater = make({"/m"});
  auto found = updater.check();
  ASSERT_TRUE(found && found->has_value());

  // Reset first, then take the baseline: the peak would otherwise still include the 96 MiB built
  // above.
  reset_peak_memory();
  const std::uint64_t before = current_memory();
  auto done = updater.download_and_install(**found, {}, nullptr);
  // The inner min keeps the unsigned subtraction from wrapping around when the peak reads lower
  // than the baseline; the growth is then 0.
  const std::uint64_t grew = peak_memory() - std::min(before, peak_memory());
  ASSERT_TRUE(done) << done.error();
  // The limit is 24 MiB, a quarter of the file, which leaves room for buffers and ordinary
  // variation but not for the whole content.
  EXPECT_LT(grew, kSize / 4) << "the download was held in memory";
  ASSERT_EQ(rec_.launches.size(), 1u);
  EXPECT_EQ(fs::file_size(rec_.launches[0].program), kSize);
}

// A server that never answers ends the check within its bounds, with a text that says
// which: the connection's, the caller's time limit, or the default one when the caller
// gives none.
TEST_F(UpdaterFlow, ACheckWithoutAnAnswerEndsWithinItsBound) {
  using namespace std::chrono_literals;
  server_->set_routes({{"/hang", {{"hang", true}}}});
  // Each of the two shortens a single bound and leaves the others at their defaults, so the time
  // named in the message tells which bound ended the check.
  UpdaterLimits short_connect, short_check;
  short_connect.connect_timeout = 500ms;
  short_check.check_timeout = 700ms;
  struct Case {
    const char* name;
    std::string endpoint;
    std::optional<std::chrono::milliseconds> caller;
    UpdaterLimits limits;
    std::string error;
  };
  // The silent port accepts the connection but does not answer the TLS handshake. "/hang" gets
  // through the handshake and receives the request, but sends no answer.
  const std::string silent = server_->silent_url("/latest.json"), hang = server_->url("/hang");
  // Named by whether the connection stood when the exchange ended, not by the time it took.
  const Case cases[] = {
      {"connected, but no TLS", silent, std::nullopt, short_connect, "连接更新服务器超时：500 毫秒内没有连上（" + silent + "）"},
      {"no TLS, the caller's limit shorter than the connection's", silent, 300ms, {},
       "连接更新服务器超时：300 毫秒内没有连上（" + silent + "）"},
      {"no answer, the caller's limit", hang, 800ms, {}, "更新服务器答复超时：800 毫秒内没有答完（" + hang + "）"},
      {"no answer, the default limit", hang, std::nullopt, short_check, "更新服务器答复超时：700 毫秒内没有答完（" + hang + "）"},
  };
  for (const auto& c : cases) {
    UpdaterEnv env;
    env.limits = c.limits;
    // Shared with the guarded thread, which keeps running if the guard expires and must not lose
    // the updater when this iteration ends.
    auto updater = std::make_shared<Updater>(make({c.endpoint}, env));
    CheckOptions options;
    options.timeout = c.caller;
    // The guard only tells "bounded" from "held": the bounds are far below it.
    auto found = within(60s, [updater, options] { return updater->check(options); });
    // Two layers: an empty `found` means that the guard expired, while `*found` is the check's own
    // result, which must be an error.
    ASSERT_TRUE(found) << c.name << ": the check is still waiting";
    ASSERT_FALSE(*found) << c.name;
    EXPECT_EQ(found->error(), c.error) << c.name;
  }
}

// A download that does not come, stops coming or only trickles ends within its bounds.
TEST_F(UpdaterFlow, ADownloadThatStandsStillEnds) {
  using namespace std::chrono_literals;
  const std::string silent = server_->silent_url("/dl/setup.exe"), stuck = server_->url("/dl/stuck.exe"),
                    drip = server_->url("/dl/drip.exe");
  // A good start, then a byte now and then: it never stands still, and would take minutes.
  write_file(*dir_ / "drip.exe", std::string((1u << 20) + 1000, 'D'));
  // After the first 1 MiB, 1000 bytes remain, and one every 200 ms would take about 200 seconds.
  Json dripping = file_route("drip.exe");
  dripping["drip"] = {{"first", 1u << 20}, {"gapMs", 200}};
  // "sig" is no real signature, which does not matter here: the downloads must end before there is
  // anything to verify.
  server_->set_routes({{"/silent", route(manifest("1.0.15", "x", "sig"))},
                       {"/stuck", route(manifest("1.0.15", "stuck.exe", "sig"))},
                       {"/drip", route(manifest("1.0.15", "drip.exe", "sig"))},
                       {"/dl/stuck.exe", {{"hang", true}}},
                       {"/dl/drip.exe", dripping}});
  struct Case { const char* name; const char* endpoint; std::string url; std::chrono::milliseconds stall; std::string error; };
  // For the drip the stall limit is 30 s, far beyond both the gap between bytes and the 1 s rate
  // window, so only the minimum rate can end it.
  const Case cases[] = {
      {"connected, but no TLS", "/silent", silent, 1s, "连接更新服务器超时：500 毫秒内没有连上（" + silent + "）"},
      {"no byte comes", "/stuck", stuck, 1s, "下载停滞：更新服务器 1 秒没有传来数据（" + stuck + "）"},
      {"a byte now and then", "/drip", drip, 30s, "下载过慢：更新服务器 1 秒内传来的数据不足 64 KiB，已停止下载（" + drip + "）"},
  };
  for (const auto& c : cases) {
    UpdaterEnv env;
    env.limits.connect_timeout = 500ms;
    env.limits.download_stall_timeout = c.stall;
    // Together these ask for at least 65536 bytes in each second. The drip delivers about five, so
    // it is stopped after its fast start although data keeps arriving.
    env.limits.download_rate_window = 1s;
    env.limits.download_min_bytes = 64u << 10;
    auto updater = std::make_shared<Updater>(make({c.endpoint}, env));
    auto found = updater->check();
    ASSERT_TRUE(found && found->has_value()) << c.name;
    // The address is replaced in a copy because manifest() can only name the main https port, and
    // the silent server listens on another.
    Update update = **found;
    update.download.url = c.url;
    auto done = within(60s, [updater, update] { return updater->download_and_install(update, {}, nullptr); });
    ASSERT_TRUE(done) << c.name << ": the download is still waiting";
    ASSERT_FALSE(*done) << c.name;
    EXPECT_EQ(done->error(), c.error) << c.name;
    // A descriptor still open here would be a partial download that outlived its failure, even if
    // the file had no name any more.
    EXPECT_FALSE(holds_file_under(installs_.path())) << c.name;
    EXPECT_TRUE(rec_.launches.empty()) << c.name;
  }
}

// The manifest states no size, so an installer is taken up to the fixed limit: a body
// without end is cut there, one that declares more is refused before it is read. It
// is downloaded into the configured temporary folder, and what came of it goes away.
TEST_F(UpdaterFlow, AnInstallerOverTheSizeLimitIsCutAndLeavesNothing) {
  // 4 MiB. The declared file is a single byte longer, so it tests the exact edge of the limit.
  constexpr std::uint64_t kLimit = 4u << 20;
  write_file(*dir_ / "declared.exe", std::string(kLimit + 1, 'M'));
  // Far over the limit, yet finite: a download without any limit still ends.
  const std::uint64_t endless = 64u << 20;
  server_->set_routes({{"/endless", route(manifest("1.0.15", "endless.exe", "sig"))},
                       {"/declared", route(manifest("1.0.15", "declared.exe", "sig"))},
                       {"/dl/endless.exe", {{"endless", endless}}},
                       {"/dl/declared.exe", file_route("declared.exe")}});
  // `body_read` says whether data is expected to arrive: "endless" announces nothing and is cut
  // while it is being read, "declared" is refused from its announced length alone.
  struct Case { const char* endpoint; const char* file; bool body_read; };
  for (const auto& c : {Case{"/endless", "endless.exe", true}, Case{"/declared", "declared.exe", false}}) {
    UpdaterEnv env;
    env.limits.max_installer_bytes = kLimit;
    Updater updater = make({c.endpoint}, env);
    auto found = updater.check();
    ASSERT_TRUE(found && found->has_value()) << c.endpoint;
    std::uint64_t received = 0;
    bool in_temp_root = false;
    // Looks at the open files during the transfer, since the partial file is gone once the call
    // returns. The flag stays true after one sighting. Without a Progress event it stays false, as
    // expected for the declared case.
    auto done = updater.download_and_install(**found, {}, [&](const DownloadEvent& e) {
      if (e.kind != DownloadEvent::Kind::Progress) return;
      received += e.chunk_length;
      in_temp_root = in_temp_root || holds_file_under(installs_.path());
    });
    ASSERT_FALSE(done) << c.endpoint;
    EXPECT_EQ(done.error(), "更新文件过大：超过 4 MiB 的上限，已停止下载（" + server_->url(std::string("/dl/") + c.file) + "）");
    // The chunk that would pass the limit must not be reported as progress, so the sum may reach
    // 4194304 but not exceed it.
    EXPECT_LE(received, kLimit) << c.endpoint;
    EXPECT_EQ(in_temp_root, c.body_read) << c.endpoint << ": not downloaded into the configured folder";
    EXPECT_FALSE(holds_file_under(installs_.path())) << c.endpoint << ": the partial download is still there";
    // The two checks complement each other: this one finds whatever still has a name in the
    // folder, the one above finds files that are open, with or without a name.
    EXPECT_EQ(installs_written(), 0u) << c.endpoint;
    EXPECT_TRUE(rec_.launches.empty()) << c.endpoint;
  }
}
