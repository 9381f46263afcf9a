// The legacy data migration on real temp folders.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "console.hpp"
#include "fw/testing.hpp"
#include "migrate.hpp"

namespace fs = std::filesystem;
using namespace ov::sidecar;

namespace {

// A file that cannot be opened reads as an empty string, so a missing file shows up as a content
// mismatch and not as an exception.
std::string read(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), {});
}
// Makes the parent folders first, as opening a stream does not create them. The temporary stream
// is flushed and closed when the statement ends, so the content is on disk for the next step.
void write(const fs::path& p, const std::string& s) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << s;
}

// tmp/appdata/Orvane holds the earlier edition; tmp/user is the per-user data folder.
struct World {
  // Declared before tmp, which is initialised from its path; the folder lives as long as this
  // World does.
  fw::testing::TempDir dir{"ovmigrate"};
  fs::path tmp = dir.path, appdata, legacy, user;
  // Only works out the paths. None of the three folders exists until a case writes into it, so a
  // case starts with neither an earlier edition nor a per-user folder.
  World() {
    appdata = tmp / "appdata";
    legacy = appdata / "Orvane";
    user = tmp / "user" / "com.brenvik.orvane";
  }
  void legacy_both() {
    write(legacy / "data" / "app.db", "DB");
    write(legacy / "workspace" / "b1" / "clip.mp4", "MP4");
  }
};

// One row: `arrange` prepares the folders, the migration runs once, then the log, the marker and
// finally `check` are compared. `check` may be null when the log and marker say enough.
struct Case {
  const char* name;
  std::function<void(World&)> arrange;
  // When false the migration gets no APPDATA folder at all, even though the earlier edition's
  // files may exist on disk.
  bool appdata_set;
  std::optional<std::string> marker;  // none: no marker written
  std::string out, err;
  std::function<void(World&)> check;
};

const std::string kCopyData = "[migrate] 复制 data/ ...\n";
const std::string kCopyWorkspace = "[migrate] 复制 workspace/ ...\n";
const std::string kDone = "[migrate] 历史数据检查/迁移完成\n";

TEST(Migrate, CasesOnRealFolders) {
  const Case cases[] = {
      {"both folders copied", [](World& w) { w.legacy_both(); }, true, "migrated",
       kCopyData + kCopyWorkspace + kDone, "",
       [](World& w) {
         EXPECT_EQ(read(w.user / "data" / "app.db"), "DB");
         EXPECT_EQ(read(w.user / "workspace" / "b1" / "clip.mp4"), "MP4");
         EXPECT_EQ(read(w.legacy / "data" / "app.db"), "DB");  // source untouched
       }},
      {"an existing (empty) target data is left alone",
       [](World& w) {
         w.legacy_both();
         fs::create_directories(w.user / "data");
       },
       true, "migrated", kCopyWorkspace + kDone, "",
       [](World& w) {
         // The mere existence of the target folder stops the copy of data/, even when it is empty.
         // The workspace is decided separately and is still copied.
         EXPECT_TRUE(fs::is_empty(w.user / "data"));
         EXPECT_TRUE(fs::exists(w.user / "workspace" / "b1" / "clip.mp4"));
       }},
      {"no workspace in the earlier folder", [](World& w) { write(w.legacy / "data" / "app.db", "DB"); }, true,
       "migrated", kCopyData + kDone, "", [](World& w) { EXPECT_FALSE(fs::exists(w.user / "workspace")); }},
      {"links are neither copied nor followed",
       [](World& w) {
         w.legacy_both();
         write(w.tmp / "outside" / "secret.txt", "S");
         fs::create_directory_symlink(w.tmp / "outside", w.legacy / "workspace" / "dirlink");
         fs::create_symlink(w.tmp / "outside" / "secret.txt", w.legacy / "workspace" / "filelink");
       },
       true, "migrated", kCopyData + kCopyWorkspace + kDone, "",
       [](World& w) {
         // symlink_status looks at the entry itself. Plain exists() follows links, so a copied
         // link with a missing target would wrongly pass as absent.
         EXPECT_FALSE(fs::exists(fs::symlink_status(w.user / "workspace" / "dirlink")));
         EXPECT_FALSE(fs::exists(fs::symlink_status(w.user / "workspace" / "filelink")));
         EXPECT_TRUE(fs::exists(w.user / "workspace" / "b1" / "clip.mp4"));
       }},
      {"an entry that cannot be copied ends that folder's copy only",
       [](World& w) {
         w.legacy_both();
         // Entries are copied in directory order; the error ends the copy wherever it comes.
         ASSERT_EQ(mkfifo((w.legacy / "data" / "pipe").c_str(), 0600), 0);
       },
       true, "migrated", kCopyData + kCopyWorkspace + kDone,
       "[migrate] 复制 data 失败（源保留未动）: Invalid argument (os error 22)\n",
       [](World& w) {
         EXPECT_TRUE(fs::is_directory(w.user / "data"));  // the partial copy stays
         EXPECT_TRUE(fs::exists(fs::symlink_status(w.legacy / "data" / "pipe")));
         EXPECT_EQ(read(w.legacy / "data" / "app.db"), "DB");
         EXPECT_TRUE(fs::exists(w.user / "workspace" / "b1" / "clip.mp4"));
       }},
      {"APPDATA not set", [](World& w) { w.legacy_both(); }, false, "no-appdata", "", "",
       [](World& w) { EXPECT_FALSE(fs::exists(w.user / "data")); }},
      {"no earlier folder", [](World&) {}, true, "no-legacy", "", "", nullptr},
      {"a marker of any kind means done",
       [](World& w) {
         w.legacy_both();
         fs::create_directories(w.user);
         // exists() would report false for this link, so the row fails if the migration tests its
         // marker by following it.
         fs::create_symlink(w.tmp / "nowhere", w.user / kMigrationMarker);  // dangling, still an entry
       },
       true, std::nullopt, "", "", [](World& w) { EXPECT_FALSE(fs::exists(w.user / "data")); }},
      {"per-user folder cannot be created: reported, no marker",
       [](World& w) {
         w.legacy_both();
         // The parent of the per-user folder is now a plain file, so the folder cannot be created
         // below it.
         write(w.tmp / "user", "a file where a folder belongs");
       },
       true, std::nullopt, "", "[migrate] 创建 app_data_dir 失败: Not a directory (os error 20)\n", nullptr},
  };
  for (const auto& c : cases) {
    World w;
    c.arrange(w);
    ov::console::Capture log;
    std::optional<fs::path> appdata;
    if (c.appdata_set) appdata = w.appdata;
    migrate_legacy_data(w.user, appdata);
    EXPECT_EQ(log.out(), c.out) << c.name;
    EXPECT_EQ(log.err(), c.err) << c.name;
    const fs::path marker = w.user / kMigrationMarker;
    // A row with a marker compares its text. The others only require that no regular file is
    // there; is_regular_file follows links, so a marker written through the dangling link would be
    // noticed too.
    if (c.marker) {
      EXPECT_EQ(read(marker), *c.marker) << c.name;
    } else if (fs::is_regular_file(marker)) {
      ADD_FAILURE() << c.name << ": marker written";
    }
    if (c.check) c.check(w);
  }
}

TEST(Migrate, ASecondStartDoesNothing) {
  World w;
  w.legacy_both();
  migrate_legacy_data(w.user, w.appdata);
  // Takes the copied data away but leaves the marker. Without the marker check the second run
  // would copy the folder again, which the last line would catch.
  fs::remove_all(w.user / "data");
  ov::console::Capture log;
  migrate_legacy_data(w.user, w.appdata);
  EXPECT_EQ(log.out() + log.err(), "");
  EXPECT_FALSE(fs::exists(w.user / "data"));
}

TEST(Migrate, UnresolvedDataFolderIsSilent) {
  World w;
  w.legacy_both();
  ov::console::Capture log;
  // A failed folder lookup is handed in as a result that holds an error; the migration must end
  // without a log line.
  migrate_legacy_data(fw::Result<fs::path>(fw::err("unknown path")), w.appdata);
  EXPECT_EQ(log.out() + log.err(), "");
}

TEST(Migrate, CopyReplacesFilesAndRecurses) {
  World w;
  write(w.legacy / "a" / "b" / "c.txt", "new");
  write(w.user / "a" / "b" / "c.txt", "old");
  write(w.user / "a" / "keep.txt", "kept");
  // The copy merges into an existing target: c.txt is overwritten, while keep.txt, which the
  // source does not have, stays.
  ASSERT_TRUE(copy_dir_recursive(w.legacy / "a", w.user / "a"));
  EXPECT_EQ(read(w.user / "a" / "b" / "c.txt"), "new");
  EXPECT_EQ(read(w.user / "a" / "keep.txt"), "kept");
  auto missing = copy_dir_recursive(w.legacy / "nope", w.user / "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

}  // namespace
