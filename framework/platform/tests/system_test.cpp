// What every back end of the operating-system calls (fw/sys) must do.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "fw/sys/files.hpp"
#include "fw/sys/loopback_socket.hpp"
#include "fw/sys/process.hpp"
#include "fw/sys/thread.hpp"
#include "fw/sys/user.hpp"
#include "fw/testing.hpp"

namespace fs = std::filesystem;

namespace {

using fw::testing::read_file;
using fw::testing::TempDir;

}  // namespace

// The expected file name is that of the test program itself, so renaming that program breaks this
// check.
TEST(SystemProcess, FindsTheRunningProgram) {
  auto exe = fw::sys::executable_path();
  ASSERT_TRUE(exe) << exe.error();
  EXPECT_TRUE(exe->is_absolute());
  EXPECT_EQ(exe->filename(), "fw_system_tests");
  EXPECT_TRUE(fs::is_regular_file(*exe));
}

// An update replaces the program file while the old program runs; a restart must
// start what is at the path now.
TEST(SystemProcess, AProgramFileReplacedSinceTheStartIsFoundAtItsPath) {
  // The test program plays two parts: the variable is set only for the copy started further down,
  // which takes this branch, while the outer run skips it and prepares that copy.
  if (const char* report = std::getenv("FW_SYS_TEST_REPORT")) {
    // The copy: its own file is replaced, then it reports where it finds itself.
    auto before = fw::sys::executable_path();
    std::error_code ec;
    // The old file is unlinked before the new one is written, because Linux refuses to open a
    // running program's file for writing.
    fs::remove(*before, ec);
    std::ofstream(*before) << "a newer program";
    auto after = fw::sys::executable_path();
    std::ofstream(report) << (after ? after->string() : "error: " + after.error());
    // Ends the copy here with status 0, which the outer run checks, so it does not go on to make a
    // copy of its own. The report is already on disk: its stream was a temporary, closed at the
    // end of its statement.
    std::_Exit(0);
  }
  TempDir tmp;
  auto self = fw::sys::executable_path();
  ASSERT_TRUE(self) << self.error();
  // The space checks that such a path comes back whole, and is why the command below puts it in
  // quotes.
  const auto copy = tmp.path / "program copy";
  fs::copy_file(*self, copy);
  const auto report = tmp.path / "report";
  const std::string command = "FW_SYS_TEST_REPORT='" + report.string() + "' '" + copy.string() +
                              "' --gtest_filter=SystemProcess.AProgramFileReplacedSinceTheStartIsFoundAtItsPath";
  ASSERT_EQ(std::system(command.c_str()), 0);
  // Linux adds " (deleted)" to the link of a running program whose file was removed; comparing the
  // whole path catches a result that still carries it.
  EXPECT_EQ(read_file(report), copy.string());
  EXPECT_EQ(read_file(copy), "a newer program");
}

TEST(SystemFiles, PrivateFoldersAreMadeOnceAndOnlyForTheOwner) {
  TempDir tmp;
  const auto dir = tmp.path / "private";
  auto first = fw::sys::create_private_dir(dir);
  ASSERT_TRUE(first) << first.error();
  EXPECT_TRUE(*first);
  // The permission bits must be exactly 0700, with nothing for group or others.
  EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms::owner_all);
  auto again = fw::sys::create_private_dir(dir);
  ASSERT_TRUE(again) << again.error();
  EXPECT_FALSE(*again) << "an existing folder is reported, not reused";
  // A missing parent is an error and is not created, whereas an existing folder gives a success
  // that holds false.
  EXPECT_FALSE(fw::sys::create_private_dir(tmp.path / "missing" / "private"));
}

TEST(SystemFiles, NewFilesAreNeverExistingOnesNorLinks) {
  TempDir tmp;
  fs::create_directories(tmp.path / "elsewhere");
  std::ofstream(tmp.path / "existing") << "kept";
  // Opening through this link for creation would make the target in the other folder; the last
  // check of the test shows that nothing appeared there.
  fs::create_symlink(tmp.path / "elsewhere" / "target", tmp.path / "dangling");
  fs::create_symlink(tmp.path / "existing", tmp.path / "link");

  struct Case { const char* name; bool made; };
  const Case cases[] = {{"fresh", true}, {"existing", false}, {"dangling", false}, {"link", false}};
  for (const auto& c : cases) {
    auto file = fw::sys::NewFile::create(tmp.path / c.name);
    ASSERT_EQ(static_cast<bool>(file), c.made) << c.name;
    if (!file) {
      EXPECT_NE(file.error().find(c.name), std::string::npos) << "names the path: " << file.error();
      continue;
    }
    ASSERT_TRUE(file->write("first ")) << c.name;
    ASSERT_TRUE(file->write("second")) << c.name;
    ASSERT_TRUE(file->close()) << c.name;
    EXPECT_EQ(read_file(tmp.path / c.name), "first second");
    // New files can be executed by their owner.
    EXPECT_NE(fs::status(tmp.path / c.name).permissions() & fs::perms::owner_exec, fs::perms::none);
  }
  EXPECT_EQ(read_file(tmp.path / "existing"), "kept");
  EXPECT_FALSE(fs::exists(tmp.path / "elsewhere" / "target"));
}

TEST(SystemFiles, UnnamedFilesHoldTheirBytesAndLeaveNoName) {
  TempDir tmp;
  auto file = fw::sys::create_unnamed_file(tmp.path);
  ASSERT_TRUE(file) << file.error();
  ASSERT_GE(std::fputs("payload bytes", *file), 0);
  // Checked while the stream is still open, so a file that keeps its name until it is closed would
  // be noticed.
  EXPECT_TRUE(fs::is_empty(tmp.path)) << "the file has a name in its folder";
  char buf[64] = {0};
  // A stream needs a seek or flush between writing and reading; this one also goes back to the
  // first of the 13 bytes.
  ASSERT_EQ(std::fseek(*file, 0, SEEK_SET), 0);
  EXPECT_EQ(std::fread(buf, 1, sizeof buf - 1, *file), 13u);
  EXPECT_STREQ(buf, "payload bytes");
  std::fclose(*file);
  EXPECT_TRUE(fs::is_empty(tmp.path));

  auto missing = fw::sys::create_unnamed_file(tmp.path / "missing");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find((tmp.path / "missing").string()), std::string::npos) << missing.error();
}

TEST(SystemFiles, AStreamOfItsOwnReadsWhatWasWritten) {
  std::FILE* original = std::tmpfile();
  ASSERT_NE(original, nullptr);
  std::fputs("payload bytes", original);  // still in the stream's buffer
  // The call has to flush the original first, or the copy would find an empty file.
  auto copy = fw::sys::reopen_for_reading(original);
  ASSERT_TRUE(copy) << copy.error();
  std::fclose(original);  // the copy stands on its own
  char buf[64] = {0};
  ASSERT_EQ(std::fseek(*copy, 0, SEEK_SET), 0);
  EXPECT_EQ(std::fread(buf, 1, sizeof buf - 1, *copy), 13u);
  EXPECT_STREQ(buf, "payload bytes");
  std::fclose(*copy);
}

TEST(SystemThread, NamesAndLargeStackThreads) {
  struct Case { std::string given, kept; };
  // The second name has 26 characters, of which the first 15 are kept.
  const Case cases[] = {{"worker", "worker"}, {"a-name-longer-than-fifteen", "a-name-longer-t"}};
  for (const auto& c : cases) {
    std::string seen;
    // A thread made for the purpose takes the name, so the test program's own thread keeps its
    // name. The join puts the write to seen before the check.
    std::thread([&] {
      fw::sys::set_current_thread_name(c.given);
      seen = fw::sys::current_thread_name();
    }).join();
    EXPECT_EQ(seen, c.kept);
  }

  const auto caller = std::this_thread::get_id();
  std::thread::id ran_on;
  auto ran = fw::sys::run_on_thread_with_stack(8 * 1024 * 1024, [&] {
    // Uses more stack than a default thread may have.
    volatile char deep[6 * 1024 * 1024];
    // Touching both ends makes the thread really reach across the 6 MiB, and volatile keeps the
    // writes from being optimized away. The 8 MiB asked for leaves about 2 MiB for everything else
    // on that stack.
    deep[0] = 1;
    deep[sizeof deep - 1] = deep[0];
    ran_on = std::this_thread::get_id();
  });
  ASSERT_TRUE(ran) << ran.error();
  // A default id would mean that the function never ran.
  EXPECT_NE(ran_on, std::thread::id());
  EXPECT_NE(ran_on, caller);
}

TEST(SystemUser, HomeFolderFollowsHome) {
  const char* saved = std::getenv("HOME");
  // Copied because the setenv below may invalidate the pointer that getenv returned.
  const std::string before = saved ? saved : "";
  ::setenv("HOME", "/home/someone-else", 1);
  auto home = fw::sys::home_dir();
  ASSERT_TRUE(home);
  EXPECT_EQ(*home, "/home/someone-else");
  ::unsetenv("HOME");
  auto account = fw::sys::home_dir();
  ASSERT_TRUE(account) << "the account's home folder when HOME is not set";
  EXPECT_TRUE(account->is_absolute());
  // If HOME was not set at the start, the unsetenv above has already restored that state.
  if (saved) ::setenv("HOME", before.c_str(), 1);
}

// A listener of the test's own on 127.0.0.1; its port, or 0.
int listen_on_loopback(std::uint16_t& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays 0, so the system picks a free one at bind and getsockname reads it back.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    return -1;
  port = ntohs(addr.sin_port);
  return fd;
}

using Socket = fw::sys::LoopbackSocket;

// An interrupted wait starts again with its full time limit; any other outcome goes to the caller,
// which has to check for Ready.
Socket::Wait wait_until_ready(const Socket& s, bool writable) {
  Socket::Wait w;
  do w = writable ? s.wait_writable(60'000) : s.wait_readable(60'000);
  while (w == Socket::Wait::Interrupted);
  return w;
}

TEST(SystemLoopback, ExchangesBytesAndSeesTheEnd) {
  std::uint16_t port = 0;
  int listener = listen_on_loopback(port);
  ASSERT_GE(listener, 0);
  bool in_progress = false;
  auto socket = Socket::start_connect(port, in_progress);
  ASSERT_TRUE(socket);
  // A connection still in progress is settled once the socket turns writable, and only then does
  // connect_failed tell how it went.
  if (in_progress) {
    ASSERT_EQ(wait_until_ready(*socket, true), Socket::Wait::Ready);
    ASSERT_FALSE(socket->connect_failed());
  }
  int peer = ::accept(listener, nullptr, nullptr);
  ASSERT_GE(peer, 0);

  auto sent = socket->send("ping");
  ASSERT_EQ(sent.step, Socket::Step::Done);
  ASSERT_EQ(sent.count, 4u);
  char got[8] = {0};
  // Waits until all four bytes are there, since a stream may deliver them in parts; the rest of
  // the array stays zero and ends the string.
  ASSERT_EQ(::recv(peer, got, 4, MSG_WAITALL), 4);
  EXPECT_STREQ(got, "ping");

  char buf[16];
  auto early = socket->receive(buf, sizeof buf);
  EXPECT_EQ(early.step, Socket::Step::Again) << "nothing has come yet, and the call does not wait";
  ASSERT_EQ(::send(peer, "pong", 4, 0), 4);
  ::close(peer);
  std::string reply;
  // The peer sent its bytes and closed, so the loop gathers pieces until Closed. Again only means
  // another wait, and the reply may come in more than one piece.
  for (;;) {
    ASSERT_EQ(wait_until_ready(*socket, false), Socket::Wait::Ready);
    auto io = socket->receive(buf, sizeof buf);
    if (io.step == Socket::Step::Again) continue;
    if (io.step == Socket::Step::Closed) break;
    ASSERT_EQ(io.step, Socket::Step::Done);
    reply.append(buf, io.count);
  }
  EXPECT_EQ(reply, "pong");
  // Writing to a peer that has gone fails without a signal ending the process.
  Socket::Io io;
  // The first sends can still succeed, because the system takes the bytes before the closed peer
  // answers with a reset; the loop repeats until that shows up as a failure.
  do io = socket->send("more");
  while (io.step == Socket::Step::Done || io.step == Socket::Step::Again);
  EXPECT_EQ(io.step, Socket::Step::Failed);
  ::close(listener);
}

TEST(SystemLoopback, NobodyListeningIsAFailedConnection) {
  std::uint16_t port = 0;
  int listener = listen_on_loopback(port);
  ASSERT_GE(listener, 0);
  ::close(listener);  // the port is free again, and nobody answers there
  bool in_progress = false;
  auto socket = Socket::start_connect(port, in_progress);
  // A refusal may come at once, as no socket, which already passes, or later through the pending
  // connection, which must then turn ready and report the failure.
  if (socket) {
    ASSERT_TRUE(in_progress) << "connected to a port nobody serves";
    ASSERT_EQ(wait_until_ready(*socket, true), Socket::Wait::Ready);
    EXPECT_TRUE(socket->connect_failed());
  }
}
