/*
 * Covers the path from downloaded bytes to an installer command line: recognising the format,
 * writing the installer into a fresh folder, quoting arguments and assembling the launch. Archives
 * are built in memory with libzip, and files go to temporary directories. The launch is only
 * compared as text, so no installer is started.
 */
#include "fw/updater/installer.hpp"

#include <gtest/gtest.h>
#include <zip.h>

#include "release_fixture.hpp"

using namespace fw::updater;
using namespace fw::updater::testing;

namespace {

// A ZIP archive in memory with the given entries, in order.
std::string make_zip(const std::vector<std::pair<std::string, std::string>>& entries) {
  TempDir dir;
  const auto path = dir / "a.zip";
  int error = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  for (const auto& [name, bytes] : entries) {
    // The final 0 leaves ownership with the caller: libzip neither copies nor frees the buffer.
    // The entries must therefore stay alive until zip_close, which is when they are read.
    zip_source_t* src = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
    zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8);
  }
  // The archive reaches the disk only at this call, so reading the file has to come after it.
  zip_close(z);
  return read_file(path);
}

// Counts folders as well as files, so a leftover empty folder is noticed too.
std::vector<fs::path> entries_of(const fs::path& dir) {
  std::vector<fs::path> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) out.push_back(e.path());
  return out;
}

// The first eight bytes are what the sniffing cases expect to be taken for an MSI; the rest is
// filler.
const std::string kMsi = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + "msi body";

}  // namespace

TEST(UpdaterInstaller, SniffsTheFormat) {
  struct Case { std::string bytes; std::optional<PayloadFormat> format; };
  // The format is judged by leading bytes alone. A ZIP may also begin with PK00 before its first
  // header, but PK\x01\x02 at the start is not accepted. The one-byte and empty inputs must give
  // an error as well.
  const Case cases[] = {
      {"MZ\x90", PayloadFormat::Nsis},
      {kMsi, PayloadFormat::Msi},
      {std::string("PK\x03\x04", 4), PayloadFormat::Zip},
      {std::string("PK\x05\x06", 4), PayloadFormat::Zip},
      {std::string("PK\x07\x08", 4), PayloadFormat::Zip},
      {std::string("PK00PK\x03\x04", 8), PayloadFormat::Zip},
      {std::string("PK\x01\x02", 4), std::nullopt},
      {"#!/bin/sh\n", std::nullopt},
      {"M", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto f = sniff_payload(c.bytes);
    // Compares success with the expectation first, so the value or the error is read below only
    // when it exists.
    ASSERT_EQ(static_cast<bool>(f), c.format.has_value()) << c.bytes;
    if (f) EXPECT_EQ(*f, *c.format);
    else EXPECT_EQ(f.error(), "invalid updater binary format");
  }
}

TEST(UpdaterInstaller, WritesBareInstallersUnderTheirReleaseName) {
  TempDir tmp;
  struct Case { std::string bytes; InstallerKind kind; const char* name; };
  // Name and version are the same in both cases, so the extension can come only from the bytes.
  const Case cases[] = {{"MZ setup", InstallerKind::Nsis, "Orvane-1.0.15-installer.exe"},
                        {kMsi, InstallerKind::Msi, "Orvane-1.0.15-installer.msi"}};
  for (const auto& c : cases) {
    auto file = write_installer(c.bytes, "Orvane", "1.0.15", tmp.path());
    ASSERT_TRUE(file) << file.error();
    EXPECT_EQ(file->kind, c.kind);
    EXPECT_EQ(file->path.filename(), c.name);
    EXPECT_EQ(file->path.parent_path(), file->folder);
    EXPECT_EQ(file->folder.parent_path(), tmp.path());
    const std::string folder = file->folder.filename().string();
    // The folder name ends in six more characters after the prefix. Only their number is checked,
    // not their content.
    ASSERT_EQ(folder.size(), std::string("Orvane-1.0.15-updater-").size() + 6);
    EXPECT_TRUE(folder.starts_with("Orvane-1.0.15-updater-"));
    EXPECT_EQ(read_file(file->path), c.bytes);
  }
}

TEST(UpdaterInstaller, TakesTheFirstInstallerOfAnArchive) {
  TempDir tmp;
  struct Case {
    std::vector<std::pair<std::string, std::string>> entries;
    std::optional<std::pair<InstallerKind, std::string>> taken;  // kind, file name
  };
  // Archive order decides, not the type: the .exe wins in the first case and the .msi in the
  // second. Text files and folder entries are passed over, and "pkg/" is dropped from the written
  // name. "setup.EXE.txt" does not count, because only the last extension matters.
  const Case cases[] = {
      {{{"readme.txt", "r"}, {"Orvane_1.0.15_x64-setup.exe", "MZ nsis"}, {"other.msi", kMsi}},
       std::make_pair(InstallerKind::Nsis, std::string("Orvane_1.0.15_x64-setup.exe"))},
      {{{"docs/", ""}, {"pkg/Orvane.msi", kMsi}, {"b.exe", "MZ"}},
       std::make_pair(InstallerKind::Msi, std::string("Orvane.msi"))},
      // An entry name that climbs out is written inside the fresh folder all the same.
      {{{"../../escape.exe", "MZ"}}, std::make_pair(InstallerKind::Nsis, std::string("escape.exe"))},
      {{{"readme.txt", "r"}, {"setup.EXE.txt", "MZ"}}, std::nullopt},
  };
  for (const auto& c : cases) {
    // Folders from earlier cases are still in the directory, so the count is compared with this
    // starting value and not with zero.
    const auto before = entries_of(tmp.path()).size();
    auto file = write_installer(make_zip(c.entries), "Orvane", "1.0.15", tmp.path());
    if (!c.taken) {
      ASSERT_FALSE(file);
      EXPECT_EQ(file.error(), "binary for the current target not found in the archive");
      EXPECT_EQ(entries_of(tmp.path()).size(), before) << "a refused archive leaves nothing behind";
      continue;
    }
    ASSERT_TRUE(file) << file.error();
    EXPECT_EQ(file->kind, c.taken->first);
    EXPECT_EQ(file->path, file->folder / c.taken->second);
    EXPECT_EQ(file->folder.parent_path(), tmp.path());
    EXPECT_TRUE(fs::exists(file->path));
  }
  // From a folder directly under the temporary directory, "../../escape.exe" would land in that
  // directory's parent, so this is the place to look.
  EXPECT_FALSE(fs::exists(tmp.path().parent_path() / "escape.exe"));
}

TEST(UpdaterInstaller, QuotesArgumentsByWindowsRules) {
  struct Case { const char* in; const char* out; };
  // Backslashes are doubled only in front of a quote, including the closing one that quoting adds.
  // Two backslashes and a quote become five backslashes and a quote: four for the pair and one to
  // escape the quote. An empty argument becomes "" so that it does not vanish from the command
  // line.
  const Case cases[] = {
      {"plain", "plain"},
      {"", "\"\""},
      {"two words", "\"two words\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"C:\\dir with space\\", "\"C:\\dir with space\\\\\""},
      {"a\\\\\"b", "\"a\\\\\\\\\\\"b\""},
      {"back\\slash", "back\\slash"},
  };
  for (const auto& c : cases) EXPECT_EQ(quote_windows_arg(c.in), c.out) << c.in;
}

TEST(UpdaterInstaller, AssemblesInstallerParameters) {
  const InstallerFile nsis{InstallerKind::Nsis, "/tmp/Orvane-1.0.15-updater-abc123/Orvane-1.0.15-installer.exe",
                           "/tmp/Orvane-1.0.15-updater-abc123"};
  const InstallerFile msi{InstallerKind::Msi, "/tmp/u/Orvane.msi", "/tmp/u"};
  struct Case {
    const char* name;
    const InstallerFile* file;
    // The values are positional: install mode, relaunch, arguments for the application, arguments
    // for the installer, and the Windows directory. An empty {} behaves as passive with relaunch.
    LaunchSettings settings;
    const char* program;
    const char* params;
  };
  // Without relaunch the application arguments are dropped, even when given. Installer arguments
  // follow the application's for NSIS but precede AUTOLAUNCHAPP for MSI. LAUNCHAPPARGS is quoted
  // twice: a b first becomes "a b", then each quote inside the property value is doubled, giving
  // ""a b"". With no Windows directory the program is plain msiexec.exe.
  const Case cases[] = {
      {"nsis passive, no arguments", &nsis, {}, nsis.path.c_str(), "/P /UPDATE /R /ARGS"},
      {"nsis quiet with arguments", &nsis, {InstallMode::Quiet, true, {"--flag", "two words"}, {}, {}},
       nsis.path.c_str(), "/S /UPDATE /R /ARGS --flag \"two words\""},
      {"nsis basic UI", &nsis, {InstallMode::BasicUi, true, {"a"}, {"/D=C:\\x"}, {}}, nsis.path.c_str(),
       "/UPDATE /ARGS a /D=C:\\x"},
      {"nsis without relaunch", &nsis, {InstallMode::Passive, false, {"a"}, {}, {}}, nsis.path.c_str(),
       "/P /UPDATE"},
      {"msi passive", &msi, {InstallMode::Passive, true, {}, {}, std::string("C:\\Windows")},
       "C:\\Windows\\System32\\msiexec.exe",
       "/i \"/tmp/u/Orvane.msi\" /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"\""},
      {"msi basic UI with arguments", &msi,
       {InstallMode::BasicUi, true, {"--x", "a b", "say \"hi\""}, {"/l*v log.txt"}, std::nullopt}, "msiexec.exe",
       "/i \"/tmp/u/Orvane.msi\" /qb+ /promptrestart /l*v log.txt AUTOLAUNCHAPP=True "
       "LAUNCHAPPARGS=\"--x \"\"a b\"\" \"\"say \\\"\"hi\\\"\"\"\"\""},
      {"msi quiet without relaunch", &msi, {InstallMode::Quiet, false, {"a"}, {}, std::nullopt}, "msiexec.exe",
       "/i \"/tmp/u/Orvane.msi\" /quiet /promptrestart"},
  };
  for (const auto& c : cases) {
    auto launch = assemble_launch(*c.file, c.settings);
    EXPECT_EQ(launch.program, c.program) << c.name;
    // The whole text is compared, so order and spacing of the parameters are part of what is
    // checked.
    EXPECT_EQ(launch.parameter_text(), c.params) << c.name;
  }
}
