// The real shell under Xvfb takes a signed update from a loopback HTTPS server: the
// dialog offers it 8 s after the page starts, the progress bar moves, and the installer
// is started with the update parameters before the shell ends with exit code 0.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sodium.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <fcntl.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "release_fixture.hpp"

using namespace fw::updater::testing;
using fw::Json;
using Clock = std::chrono::steady_clock;

namespace {

// An X server of our own, so the test can take a screenshot of it.
class Xvfb {
 public:
  Xvfb() {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset",
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    std::string number;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (number.empty()) throw std::runtime_error("Xvfb did not start");
    display_ = ":" + number;
  }
  ~Xvfb() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

bool port_open(int port) {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool open = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(s);
  return open;
}

std::vector<Json> report_lines(const fs::path& file) {
  std::vector<Json> out;
  std::istringstream in(read_file(file));
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(Json::parse(line));
  return out;
}

std::string make_release_zip(const fs::path& at, const std::string& setup_script) {
  // Incompressible padding, so the download arrives in many pieces.
  std::string padding(2 * 1024 * 1024, '\0');
  randombytes_buf(padding.data(), padding.size());
  int error = 0;
  zip_t* z = zip_open(at.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  zip_file_add(z, "resources.bin", zip_source_buffer(z, padding.data(), padding.size(), 0), 0);
  zip_file_add(z, "Orvane_1.0.15_x64-setup.exe", zip_source_buffer(z, setup_script.data(), setup_script.size(), 0), 0);
  zip_close(z);
  return read_file(at);
}

// Runs the probe shell under its own Xvfb with a configuration document of the test's
// making, until it ends or `limit` passes.
class ShellRun {
 public:
  ShellRun(const TempDir& dir, const TestPki& pki, const Json& config) : dir_(dir) {
    // Another suite's back end may still be on the port; it is ours only once it is free.
    for (int i = 0; i < 600 && port_open(3100); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (port_open(3100)) throw std::runtime_error("another back end holds port 3100");
    const fs::path home = dir / "home", runtime = dir / "run";
    fs::create_directories(home);
    fs::create_directories(runtime);
    ::chmod(runtime.c_str(), 0700);
    write_file(dir / "config.json", config.dump());
    write_file(report_path(), "");
    started_ = Clock::now();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setenv("DISPLAY", x_.display().c_str(), 1);
      ::setenv("HOME", home.c_str(), 1);
      ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
      ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
      ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
      ::unsetenv("APPDATA");
      ::setenv("OV_UPDATE_PROBE_CONFIG", (dir / "config.json").c_str(), 1);
      ::setenv("OV_UPDATE_PROBE_CA", pki.ca_cert.c_str(), 1);
      ::setenv("OV_UPDATE_PROBE_REPORT", report_path().c_str(), 1);
      int fd = ::open((dir / "shell.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(fd, 1);
      ::dup2(fd, 2);
      ::execl(OV_UPDATE_PROBE, OV_UPDATE_PROBE, static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~ShellRun() {
    if (!exit_status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    // The back end ends with the shell (kill-on-close), leaving the port to the next test.
    for (int i = 0; i < 200 && port_open(3100); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  // Waits until the shell ends (true), `limit` passes or `stop` says so (false).
  bool wait(std::chrono::seconds limit, const std::function<bool()>& stop = {}) {
    while (Clock::now() - started_ < limit) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exit_status_ = status;
        return true;
      }
      if (stop && stop()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  // Waits for the page to report `what`.
  bool wait_for_report(const std::string& what, std::chrono::seconds limit) {
    const std::string needle = "\"what\":\"" + what + "\"";
    auto seen = [&] { return read_file(report_path()).find(needle) != std::string::npos; };
    wait(limit, seen);
    return seen();
  }

  int exit_code() const { return exit_status_ && WIFEXITED(*exit_status_) ? WEXITSTATUS(*exit_status_) : -1; }
  std::string log() const { return read_file(dir_ / "shell.log"); }
  fs::path report_path() const { return dir_ / "report.jsonl"; }
  std::vector<Json> reports() const { return report_lines(report_path()); }

  void screenshot(const char* name) const {
    fs::create_directories(OV_TEST_ARTIFACTS);
    const std::string target = std::string(OV_TEST_ARTIFACTS) + "/" + name;
    (void)std::system(("import -display " + x_.display() + " -window root '" + target + "' >/dev/null 2>&1").c_str());
  }

 private:
  const TempDir& dir_;
  Xvfb x_;
  pid_t pid_ = -1;
  Clock::time_point started_;
  std::optional<int> exit_status_;
};

Json built_in_config() { return Json::parse(read_file(OV_TEST_CONFIG_DOCUMENT)); }

}  // namespace

TEST(UpdaterShell, OffersDownloadsAndHandsOverASignedUpdate) {
  ASSERT_EQ(sodium_init() >= 0, true);
  TempDir dir;
  TestPki pki(dir.path());
  Signer maker(dir.path(), "maker");
  ReleaseServer server(pki, dir.path());

  // The "installer" records the parameters it was started with.
  const fs::path installer_out = dir / "installer-args.txt";
  const std::string script = "#!/bin/sh\nprintf '%s' \"$*\" > '" + installer_out.string() + ".tmp' && mv '" +
                             installer_out.string() + ".tmp' '" + installer_out.string() + "'\n";
  make_release_zip(dir / "Orvane_1.0.15_x64-setup.zip", script);
  const std::string signature = base64(maker.sign(dir / "Orvane_1.0.15_x64-setup.zip",
                                                  "timestamp:1700000000\tfile:Orvane_1.0.15_x64-setup.zip\tversion:1.0.15"));
  server.set_routes({
      {"/updates/latest.json",
       {{"body", Json{{"version", "1.0.15"},
                      {"notes", "新版本说明"},
                      {"pub_date", "2024-05-01T08:00:00Z"},
                      {"platforms",
                       {{"linux-x86_64", {{"url", server.url("/dl/Orvane_1.0.15_x64-setup.zip")}, {"signature", signature}}}}}}
                     .dump()}}},
      {"/dl/Orvane_1.0.15_x64-setup.zip",
       {{"file", (dir / "Orvane_1.0.15_x64-setup.zip").string()}, {"pieces", 30}, {"gapMs", 100}}},
  });

  // The built-in configuration with the updater pointed at the loopback server.
  Json config = built_in_config();
  config["plugins"]["updater"]["endpoints"] = Json::array({server.url("/updates/latest.json")});
  config["plugins"]["updater"]["pubkey"] = maker.pubkey_base64();

  ShellRun shell(dir, pki, config);
  bool dialog_shot = false, progress_shot = false;
  const bool ended = shell.wait(std::chrono::seconds(90), [&] {
    const std::string seen = read_file(shell.report_path());
    if (!dialog_shot && seen.find("\"offered\"") != std::string::npos) {
      dialog_shot = true;
      shell.screenshot("update-dialog.png");
    }
    if (!progress_shot && seen.find("\"width\":\"1") != std::string::npos) {
      progress_shot = true;
      shell.screenshot("update-progress.png");
    }
    return false;
  });
  ASSERT_TRUE(ended) << "the shell did not end after the update; its output:\n" << shell.log();
  EXPECT_EQ(shell.exit_code(), 0) << shell.log();

  const auto lines = shell.reports();
  auto first = [&](const char* what) -> const Json* {
    for (const auto& l : lines)
      if (l["what"] == what) return &l;
    return nullptr;
  };

  // The dialog offered the served version 8 s after the page started.
  const Json* offered = first("offered");
  ASSERT_TRUE(offered) << "no dialog; the page reported:\n" << Json(lines).dump() << "\nshell output:\n" << shell.log();
  EXPECT_EQ((*offered)["title"], " 发现新版本 v1.0.15");
  EXPECT_NE((*offered)["text"].get<std::string>().find("新版本说明"), std::string::npos);
  EXPECT_GE((*offered)["ms"].get<int>(), 8000);
  EXPECT_LT((*offered)["ms"].get<int>(), 30000);

  // The bar moved through several widths below 100% while the pieces arrived.
  std::set<std::string> widths;
  for (const auto& l : lines) {
    if (l["what"] == "progress") widths.insert(l["width"].get<std::string>());
    EXPECT_NE(l["what"], "failed") << l.dump();
  }
  std::size_t partial = 0;
  for (const auto& w : widths)
    if (w != "0%" && w != "100%" && w != "30%") ++partial;
  EXPECT_GE(partial, 2u) << "widths seen: " << Json(widths).dump();

  // The installer was started with the update parameters.
  // The installer runs on its own; a loaded machine may take a while to start it.
  for (int i = 0; i < 2400 && !fs::exists(installer_out); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  EXPECT_EQ(read_file(installer_out), "/P /UPDATE /R /ARGS");
  const std::string requests = server.requests();
  EXPECT_NE(requests.find("/updates/latest.json\tapplication/json"), std::string::npos) << requests;
  EXPECT_NE(requests.find("/dl/Orvane_1.0.15_x64-setup.zip\tapplication/octet-stream"), std::string::npos) << requests;

  // Facility commands outside the page's permission set were refused, not run.
  std::map<std::string, std::string> refused;
  for (const auto& l : lines)
    if (l["what"] == "acl") {
      EXPECT_FALSE(l["ok"].get<bool>()) << l.dump();
      refused[l["cmd"].get<std::string>()] = l.value("error", "");
    }
  for (const char* cmd : {"plugin:process|exit", "plugin:dialog|message", "plugin:opener|open_url", "plugin:shell|open",
                          "plugin:window|close", "plugin:updater|nope"})
    EXPECT_EQ(refused[cmd], std::string("Command ") + cmd + " not allowed by ACL");
}

TEST(UpdaterShell, AnInvalidUpdaterSectionStopsTheStart) {
  TempDir dir;
  TestPki pki(dir.path());
  struct Case { const char* name; Json updater; int exit_code; const char* message; };
  const Case cases[] = {
      {"http endpoint", {{"endpoints", {"http://127.0.0.1:9/updates/latest.json"}}, {"pubkey", "a2V5"}}, 101,
       "The configured updater endpoint must use a secure protocol like `https`."},
      {"no public key", {{"endpoints", {"https://127.0.0.1:9/updates/latest.json"}}}, 101, "pubkey"},
      {"http endpoint with the insecure switch",
       {{"endpoints", {"http://127.0.0.1:9/updates/latest.json"}}, {"pubkey", "a2V5"},
        {"dangerousInsecureTransportProtocol", true}},
       -1, nullptr},
  };
  for (const auto& c : cases) {
    Json config = built_in_config();
    config["plugins"]["updater"] = c.updater;
    ShellRun shell(dir, pki, config);
    if (c.exit_code == 101) {
      ASSERT_TRUE(shell.wait(std::chrono::seconds(30))) << c.name;
      EXPECT_EQ(shell.exit_code(), 101) << c.name << "\n" << shell.log();
      EXPECT_NE(shell.log().find(c.message), std::string::npos) << c.name << "\n" << shell.log();
      EXPECT_TRUE(shell.reports().empty()) << c.name << ": no page was shown";
    } else {
      // Starts normally: the page runs and the shell keeps running.
      EXPECT_TRUE(shell.wait_for_report("started", std::chrono::seconds(45))) << c.name << "\n" << shell.log();
      EXPECT_EQ(shell.exit_code(), -1) << c.name << " ended early\n" << shell.log();
    }
  }
}
