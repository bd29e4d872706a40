#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "InOutError.h"
#include "NewFiles.h"
#include "PlatformFile.h"
#include "common/FileStops.h"
#include "common/FileOwners.h"
#include "common/PlantedLinks.h"
#include "common/TempDir.h"

namespace fs = std::filesystem;

namespace {

class PlatformFileTest : public ::testing::Test {
 protected:
  orvane_test::TempDir tmp_{"platformfile"};
  const fs::path dir_ = tmp_.path();
  const std::string path_ = tmp_.Write("data.bin", "hello world");
};

}  // namespace

TEST_F(PlatformFileTest, OpenErrorsUseTheClassicCodes) {
  PlatformFile f;
  EXPECT_EQ(f.Open((dir_ / "missing.dbf").string(), fmOpenRead), ioFileNotFound);
  EXPECT_EQ(f.Open((dir_ / "nofolder" / "x.dbf").string(), fmOpenRead), ioPathNotFound);
  EXPECT_EQ(f.Open(dir_.string(), fmOpenRead), ioAccessDenied);
  EXPECT_FALSE(f.IsOpen());
}

TEST_F(PlatformFileTest, SharingModesConflictAsTheOpenModesAsk) {
  struct Case {
    std::uint8_t first, second;
    int expected;
  } cases[] = {
      {fmOpenReadWrite | fmShareExclusive, fmOpenRead | fmShareDenyNone, ioSharingViolation},
      {fmOpenReadWrite | fmShareDenyNone, fmOpenRead | fmShareExclusive, ioSharingViolation},
      {fmOpenReadWrite | fmShareDenyNone, fmOpenReadWrite | fmShareDenyNone, ioOk},
      {fmOpenRead, fmOpenReadWrite | fmShareDenyNone, ioOk},
      {fmOpenRead, fmOpenRead | fmShareExclusive, ioSharingViolation},
  };
  for (const auto& c : cases) {
    PlatformFile a, b;
    ASSERT_EQ(a.Open(path_, c.first), ioOk);
    EXPECT_EQ(b.Open(path_, c.second), c.expected) << int(c.first) << " then " << int(c.second);
    a.Close();
    // Once the first handle is closed the second open always succeeds.
    EXPECT_EQ(b.Open(path_, c.second), ioOk);
  }
}

TEST_F(PlatformFileTest, ReadOnlyHandleRefusesWrites) {
  PlatformFile f;
  ASSERT_EQ(f.Open(path_, fmOpenRead | fmShareDenyNone), ioOk);
  EXPECT_EQ(f.Write("x", 1), ioAccessDenied);
  char buf[32];
  std::size_t got = 0;
  ASSERT_EQ(f.Read(buf, sizeof buf, got), ioOk);
  EXPECT_EQ(std::string(buf, got), "hello world");
}

TEST_F(PlatformFileTest, RangeLocksExcludeOtherHandlesAndProcesses) {
  PlatformFile a, b;
  ASSERT_EQ(a.Open(path_, fmOpenReadWrite | fmShareDenyNone), ioOk);
  ASSERT_EQ(b.Open(path_, fmOpenReadWrite | fmShareDenyNone), ioOk);
  const std::uint64_t base = 0x40000000;
  ASSERT_EQ(a.LockRange(base + 100, 10), ioOk);
  EXPECT_EQ(b.LockRange(base + 105, 1), ioLockViolation);  // same process, other handle
  EXPECT_EQ(b.LockRange(base + 110, 1), ioOk);             // just past the range

  const pid_t pid = ::fork();
  if (pid == 0) {
    PlatformFile c;
    int rc = c.Open(path_, fmOpenReadWrite | fmShareDenyNone);
    if (rc == ioOk) rc = c.LockRange(base + 100, 1) == ioLockViolation ? 0 : 1;
    ::_exit(rc);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  EXPECT_EQ(a.UnlockRange(base + 100, 10), ioOk);
  EXPECT_EQ(b.LockRange(base + 105, 1), ioOk);
}

TEST_F(PlatformFileTest, CreateTruncatesAndWrites) {
  PlatformFile f;
  ASSERT_EQ(f.Create(path_), ioOk);
  std::uint64_t size = 1;
  ASSERT_EQ(f.Size(size), ioOk);
  EXPECT_EQ(size, 0u);
  ASSERT_EQ(f.Seek(4), ioOk);
  ASSERT_EQ(f.Write("ab", 2), ioOk);
  ASSERT_EQ(f.Size(size), ioOk);
  EXPECT_EQ(size, 6u);
}

// Create makes or empties the file at its name in the folder the walk
// reaches: a link at the name is not followed (the file it leads to stays as
// it was, nothing is made where it leads), nor another user's link on the
// way to a folder that user could not write.
TEST_F(PlatformFileTest, CreateFollowsNoLinkAtTheNameNorAnothersOnTheWay) {
  const orvane_test::PlantedLinks planted(tmp_);
  const struct {
    const char* what;
    std::string link, target, created;
    bool needsOtherUser;
  } cases[] = {
      {"a link at the name to the user's own file", "at-name", planted.Precious(), planted.In("at-name"), false},
      {"a link at the name leading nowhere", "nowhere", planted.Nowhere(), planted.In("nowhere"), false},
      {"another user's link on the way to the user's folder", "way", planted.Nowhere(""),
       planted.In("way/made-here"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsOtherUser && !orvane_test::Superuser()) {
      std::printf("[  SKIPPED ] %s: another user's link needs the superuser to plant\n", c.what);
      continue;
    }
    ASSERT_TRUE(planted.Plant(c.link, c.target));
    PlatformFile f;
    EXPECT_NE(f.Create(c.created), ioOk);
    EXPECT_FALSE(f.IsOpen());
    EXPECT_EQ(planted.Untouched(), "");
  }
}

// A record lock whose range is empty, or reaches the byte that stands for the
// sharing mode, must neither take nor drop the handle's sharing: once the
// shared handle has locked and unlocked such a range, an exclusive open of the
// same file must still be refused.
TEST_F(PlatformFileTest, OddLockRangesKeepTheSharingMode) {
  struct Range {
    std::uint64_t offset, length;
  };
  const Range ranges[] = {{100, 0}, {kShareModeLockOffset - 4, 8}, {kShareModeLockOffset, 1}};
  for (const Range& r : ranges) {
    PlatformFile shared;
    ASSERT_EQ(shared.Open(path_, fmOpenReadWrite | fmShareDenyNone), ioOk);
    shared.LockRange(r.offset, r.length);
    PlatformFile other;
    EXPECT_EQ(other.Open(path_, fmOpenReadWrite | fmShareDenyNone), ioOk) << "offset " << r.offset;
    other.Close();
    shared.UnlockRange(r.offset, r.length);
    PlatformFile exclusive;
    EXPECT_EQ(exclusive.Open(path_, fmOpenReadWrite | fmShareExclusive), ioSharingViolation)
        << "offset " << r.offset << " length " << r.length;
  }
}

// Temporary files for rewriting a file lie in its folder, with short names of
// their own whatever the target's length, and never reuse an existing name.
TEST_F(PlatformFileTest, TempFilesBesideATargetAreShortAndUnique) {
  const std::string target = (dir_ / std::string(255, 't')).string();
  std::set<std::string> names;
  for (int i = 0; i < 50; ++i) {
    std::string temp;
    const int fd = CreateTempFileBeside(target, temp);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    ::close(fd);
    const fs::path p(temp);
    EXPECT_EQ(p.parent_path(), dir_);
    EXPECT_LE(p.filename().string().size(), 16u);
    EXPECT_TRUE(fs::is_regular_file(p));
    names.insert(temp);
  }
  EXPECT_EQ(names.size(), 50u);
  std::string temp;
  errno = 0;
  EXPECT_EQ(CreateTempFileBeside((dir_ / "missing" / "x.gpr").string(), temp), -1);
  EXPECT_EQ(errno, ENOENT);
}

namespace {

int failingChanges = 0;  // changes that still go through before the failure
std::vector<std::pair<TFileChange, std::string>> changesSeen;

int FailAfterSome(TFileChange change, const std::string& path) {
  changesSeen.emplace_back(change, path);
  return failingChanges-- > 0 ? 0 : ENOSPC;
}

}  // namespace

// A file change checkpoint that fails a change leaves the file as the
// system would on a full disk, reports the platform's error, and every
// change passes it (creating, writing, truncating, renaming, removing).
TEST_F(PlatformFileTest, AChangeFailedAtTheCheckpointFailsAsTheSystemWould) {
  struct Case {
    const char* what;
    int passing;  // changes that go through first
    int (*run)(const std::string& path, const fs::path& dir);
    int expected;
    const char* left;  // the file's contents afterwards
  };
  // Replacing writes a file beside and renames it over the old one: failed
  // at either change, it reports the failure and leaves the old contents.
  const auto replace = [](const std::string& p, const fs::path&) {
    try {
      ReplaceFileContents(p, "new contents");
    } catch (const std::exception&) {
      return -2;
    }
    return 0;
  };
  const Case cases[] = {
      {"create", 0, [](const std::string& p, const fs::path&) { PlatformFile f; return f.Create(p); }, ioWriteError,
       "hello world"},
      {"write", 0,
       [](const std::string& p, const fs::path&) {
         PlatformFile f;
         if (f.Open(p, fmOpenReadWrite) != ioOk) return -1;
         return f.Write("HELLO", 5);
       },
       ioWriteError, "hello world"},
      {"truncate", 0,
       [](const std::string& p, const fs::path&) {
         PlatformFile f;
         if (f.Open(p, fmOpenReadWrite) != ioOk) return -1;
         return f.Truncate(0);
       },
       ioWriteError, "hello world"},
      {"rename", 0,
       [](const std::string& p, const fs::path& d) { return RenameFileChecked((d / "other").string(), p) == 0 ? 0 : errno; },
       ENOSPC, "hello world"},
      {"remove", 0, [](const std::string& p, const fs::path&) { return RemoveFileChecked(p) == 0 ? 0 : errno; }, ENOSPC,
       "hello world"},
      {"replace, at the write beside", 1, replace, -2, "hello world"},
      {"replace, at the rename", 2, replace, -2, "hello world"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tmp_.Write("data.bin", "hello world");
    tmp_.Write("other", "other");
    failingChanges = c.passing;
    changesSeen.clear();
    ASSERT_EQ(SetFileChangeHook(&FailAfterSome), nullptr);
    const int rc = c.run(path_, dir_);
    SetFileChangeHook(nullptr);
    EXPECT_EQ(rc, c.expected);
    EXPECT_EQ(changesSeen.size(), static_cast<std::size_t>(c.passing + 1));
    std::ifstream in(path_, std::ios::binary);
    const std::string left((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(left, c.left);
    // Nothing stays beside the file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);
  }
  // Without a hook the same changes go through.
  EXPECT_EQ(RenameFileChecked((dir_ / "other").string(), path_), 0);
  EXPECT_EQ(RemoveFileChecked(path_), 0);
  EXPECT_FALSE(fs::exists(path_));
}

namespace {

int RefuseCreating(TFileChange change, const std::string&) { return change == TFileChange::Create ? EPERM : 0; }

}  // namespace

// A failed call leaves its own reason as the last file error, the system's
// error behind it or none at all, never that of an earlier failure: a
// caller that tells the user why a write was refused reads it there.
TEST_F(PlatformFileTest, AFailedCallLeavesItsOwnReasonNeverAnEarlierOne) {
  PlatformFile holder;
  ASSERT_EQ(holder.Open(path_, fmOpenReadWrite | fmShareDenyNone), ioOk);
  ASSERT_EQ(holder.LockRange(100, 10), ioOk);
  struct Case {
    const char* what;
    int (*run)(const std::string& path);
    int expected;
    std::set<int> reasons;  // what LastFileError may give after it
  };
  const std::set<int> lockRefused = {EAGAIN, EACCES};
  const Case cases[] = {
      {"a write through a read-only handle",
       [](const std::string& p) {
         PlatformFile f;
         return f.Open(p, fmOpenRead | fmShareDenyNone) == ioOk ? f.Write("x", 1) : -1;
       },
       ioAccessDenied, {0}},
      {"a truncation through a read-only handle",
       [](const std::string& p) {
         PlatformFile f;
         return f.Open(p, fmOpenRead | fmShareDenyNone) == ioOk ? f.Truncate(0) : -1;
       },
       ioAccessDenied, {0}},
      {"a write through a closed handle", [](const std::string&) { return PlatformFile().Write("x", 1); },
       ioFileNotOpen, {0}},
      {"a seek through a closed handle", [](const std::string&) { return PlatformFile().Seek(1); }, ioFileNotOpen,
       {0}},
      {"a read through a closed handle",
       [](const std::string&) {
         char c = 0;
         std::size_t got = 0;
         return PlatformFile().Read(&c, 1, got);
       },
       ioFileNotOpen, {0}},
      {"a size of a closed handle",
       [](const std::string&) {
         std::uint64_t size = 0;
         return PlatformFile().Size(size);
       },
       ioFileNotOpen, {0}},
      {"a lock another handle holds",
       [](const std::string& p) {
         PlatformFile f;
         return f.Open(p, fmOpenReadWrite | fmShareDenyNone) == ioOk ? f.LockRange(105, 1) : -1;
       },
       ioLockViolation, lockRefused},
      {"a lock of no bytes",
       [](const std::string& p) {
         PlatformFile f;
         return f.Open(p, fmOpenReadWrite | fmShareDenyNone) == ioOk ? f.LockRange(100, 0) : -1;
       },
       ioLockViolation, {0}},
      {"an exclusive open of a shared file",
       [](const std::string& p) { return PlatformFile().Open(p, fmOpenReadWrite | fmShareExclusive); },
       ioSharingViolation, lockRefused},
      {"an open of what is not a file",
       [](const std::string&) { return PlatformFile().Open("/dev/null", fmOpenReadWrite | fmShareDenyNone); },
       ioAccessDenied, {0}},
      {"an open without a name", [](const std::string&) { return PlatformFile().Open("", fmOpenRead); },
       ioFileNotFound, {ENOENT}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // An earlier failure with a reason of its own.
    ASSERT_EQ(SetFileChangeHook(&RefuseCreating), nullptr);
    EXPECT_EQ(PlatformFile().Create((dir_ / "refused").string()), ioAccessDenied);
    SetFileChangeHook(nullptr);
    ASSERT_EQ(LastFileError(), EPERM);
    EXPECT_EQ(c.run(path_), c.expected);
    EXPECT_EQ(c.reasons.count(LastFileError()), 1u) << std::strerror(LastFileError());
  }
}

// A rewrite stopped at any of its file changes, as a kill stops it, leaves
// the old contents or the new ones under the name. Only a stop between
// naming the new file and putting it in place leaves it beside, hidden and
// named after the file, and the next rewrite leaves nothing beside it.
TEST_F(PlatformFileTest, AKilledRewriteLeavesTheOldOrTheNewFileAndTheNextRewriteNoTemporary) {
  bool finished = false;
  int leftBehind = 0;
  const auto beside = [&] {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.insert(e.path().filename().string());
    names.erase("counties.gpr");
    names.erase("data.bin");
    return names;
  };
  for (int stop = 1; !finished && stop < 20; ++stop) {
    SCOPED_TRACE("stop " + std::to_string(stop));
    const std::string target = tmp_.Write("counties.gpr", "old project");
    const auto outcome = orvane_test::FileStop::KillAt(stop, dir_.string() + "/", [&] {
      ReplaceFileContents(target, std::string(100000, 'n'));
    });
    ASSERT_NE(outcome, orvane_test::FileStop::TOutcome::Threw);
    finished = outcome == orvane_test::FileStop::TOutcome::Finished;
    const std::string now = orvane_test::ReadFileBytes(target);
    EXPECT_TRUE(now == "old project" || now == std::string(100000, 'n'));
    const std::set<std::string> left = beside();
    if (left.empty()) continue;
    ++leftBehind;
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left.begin()->rfind(".counties.gpr~orv", 0), 0u) << *left.begin();
    ReplaceFileContents(target, "next");
    EXPECT_EQ(beside(), std::set<std::string>{});
  }
  EXPECT_TRUE(finished);
  EXPECT_EQ(leftBehind, 1);
}

namespace {

using orvane_test::ReadOnlyFilesRefused;

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A settings file in dir/project, or there a link to "../data/settings.ini"
// when linked: the path the user names and the file it leads to.
struct TSettingsFile {
  std::string named, real;
};
TSettingsFile PutSettingsFile(const fs::path& dir, bool linked, const std::string& bytes) {
  for (const char* f : {"project", "data"}) {
    fs::remove_all(dir / f);
    fs::create_directories(dir / f);
  }
  TSettingsFile file{(dir / "project/settings.ini").string(), (dir / (linked ? "data" : "project") / "settings.ini").string()};
  std::ofstream(file.real, std::ios::binary) << bytes;
  if (linked) fs::create_symlink("../data/settings.ini", file.named);
  return file;
}

}  // namespace

// A rewrite keeps what the file was to the file system: its mode, owner and
// group (where the tests run as the superuser the file is another user's,
// "nobody", and stays that user's), whether named directly or through a link
// into another folder, which stays a link. Nothing is left beside either.
TEST_F(PlatformFileTest, ARewriteKeepsTheFilesModeOwnerAndGroup) {
  const bool superuser = ::geteuid() == 0;
  const uid_t user = superuser ? 65534 : ::geteuid();
  const gid_t group = superuser ? 65534 : ::getegid();
  for (const bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "through a link into another folder" : "named directly");
    const TSettingsFile file = PutSettingsFile(dir_, linked, "[Old]\r\n");
    ASSERT_EQ(::chown(file.real.c_str(), user, group), 0);
    ASSERT_EQ(::chmod(file.real.c_str(), 0640), 0);
    ReplaceFileContents(file.named, "[New]\r\n");
    EXPECT_EQ(orvane_test::ReadFileBytes(file.real), "[New]\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(file.real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_uid, user);
    EXPECT_EQ(st.st_gid, group);
    EXPECT_EQ(fs::is_symlink(file.named), linked);
    EXPECT_EQ(Names(dir_ / "project"), std::vector<std::string>{"settings.ini"});
    EXPECT_EQ(Names(dir_ / "data"), linked ? std::vector<std::string>{"settings.ini"} : std::vector<std::string>{});
  }
}

// A file without any write bit is not replaced through its folder: the
// rewrite is refused in words naming the file as the user named it, and the
// file (and a link to it) is left as it was, with nothing beside it.
TEST_F(PlatformFileTest, AFileWithoutWriteBitsIsRefusedAndLeftAsItWas) {
  const ReadOnlyFilesRefused asTheSystemWould;
  for (const bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "through a link into another folder" : "named directly");
    const TSettingsFile file = PutSettingsFile(dir_, linked, "[Old]\r\nKey=1\r\n");
    ASSERT_EQ(::chmod(file.real.c_str(), 0444), 0);
    const std::uint64_t inode = FileIdentityOf(file.real).inode;
    std::string said = "not refused";
    try {
      ReplaceFileContents(file.named, "[New]\r\n");
    } catch (const EReadOnlyFile& e) {
      said = e.what();
    }
    EXPECT_EQ(said, "Cannot write \"" + file.named + "\": the file is read-only");
    EXPECT_EQ(orvane_test::ReadFileBytes(file.real), "[Old]\r\nKey=1\r\n");
    EXPECT_EQ(FileIdentityOf(file.real).inode, inode) << "the file itself, not one put in its place";
    EXPECT_EQ(fs::status(file.real).permissions() & fs::perms::all, fs::perms(0444));
    EXPECT_EQ(fs::is_symlink(file.named), linked);
    EXPECT_EQ(Names(dir_ / "project"), std::vector<std::string>{"settings.ini"});
    EXPECT_EQ(Names(dir_ / "data"), linked ? std::vector<std::string>{"settings.ini"} : std::vector<std::string>{});
  }
}

// How far a path names by text what the system names: a ".." right after a
// link leads back from where the link leads, so reading by text stops
// there (whatever separators stand between); after a folder, a missing
// name or another "..", and in a name that only starts with "..", the
// text and the system agree.
TEST_F(PlatformFileTest, APathIsReadByTextOnlyUpToADotDotAfterALink) {
  const std::string top = dir_.string();
  std::filesystem::create_directories(top + "/real/deeper");
  ASSERT_EQ(::symlink((top + "/real/deeper").c_str(), (top + "/link").c_str()), 0);
  const struct {
    std::string path;
    std::string readByText;  // the part LengthReadByName gives
  } cases[] = {
      {top + "/real/../x", top + "/real/../x"},
      {top + "/real/deeper/../../x", top + "/real/deeper/../../x"},
      {top + "/missing/../x", top + "/missing/../x"},
      {top + "/link/..x/y", top + "/link/..x/y"},
      {top + "/link/../x", top + "/link/"},
      {top + "/link//../x", top + "/link//"},
      {top + "/link/..", top + "/link/"},
      {top + "/real/../link/../x", top + "/real/../link/"},
      {"x/y", "x/y"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(c.path.substr(0, LengthReadByName(c.path)), c.readByText);
  }
}
