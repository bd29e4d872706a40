#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "PlatformFile.h"
#include "UnnamedFile.h"
#include "common/FileStops.h"
#include "common/TempDir.h"

namespace fs = std::filesystem;
using orvane_test::FileStop;
using orvane_test::ReadFileBytes;

namespace {

std::set<std::string> Names(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

}  // namespace

// Written, then named beside or put in place over an older file; a name
// already taken is refused.
TEST(UnnamedFile, NamedOrPutInPlaceOnlyWhenAsked) {
  orvane_test::TempDir dir("unnamed");
  const std::string target = dir.Write("a.zip", "older");
  TUnnamedFile file;
  if (const int err = file.Create(target); err == EOPNOTSUPP || err == EISDIR || err == EINVAL) {
    GTEST_SKIP() << "the file system here makes no unnamed files";
  } else {
    ASSERT_EQ(err, 0);
  }
  ASSERT_EQ(file.Write("newer", 5), 0);
  EXPECT_EQ(Names(dir.path()), std::set<std::string>{"a.zip"});
  EXPECT_EQ(file.Name(target), EEXIST);
  ASSERT_EQ(file.Name(dir / "a.zip~unzip"), 0);
  EXPECT_EQ(ReadFileBytes(dir / "a.zip~unzip"), "newer");
  ASSERT_EQ(file.Place(target), 0);
  EXPECT_EQ(ReadFileBytes(target), "newer");
  EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"a.zip", "a.zip~unzip"}));
  file.Close();
  EXPECT_EQ(ReadFileBytes(target), "newer");
}

// Killed at any of its changes, or failing at one as on a full disk, a
// replacement leaves the older file or the new one. A kill between naming
// the new file and putting it in place also leaves that file under a hidden
// name after its target, which the next write of that file, or of another
// file in its folder, removes.
TEST(UnnamedFile, StoppedAtAnyChangeLeavesTheOldFileOrTheNewAndTheNextWriteNothingElse) {
  orvane_test::TempDir dir("unnamed");
  const std::string target = dir / "a.zip";
  const std::string newer(300000, 'n');
  const auto replace = [](const std::string& path, const std::string& bytes) {
    TUnnamedFile file;
    if (file.Create(path) != 0) throw std::runtime_error("create");
    for (std::size_t at = 0; at < bytes.size(); at += 65536) {
      if (file.Write(bytes.data() + at, std::min<std::size_t>(65536, bytes.size() - at)) != 0)
        throw std::runtime_error("write");
    }
    if (file.Place(path) != 0) throw std::runtime_error("place");
  };
  for (const bool kill : {false, true}) {
    for (const char* next : {"a.zip", "b.txt"}) {
      FileStop::TOutcome outcome = FileStop::TOutcome::Stopped;
      int n = 1;
      int leftBehind = 0;
      for (; outcome == FileStop::TOutcome::Stopped && n < 50; ++n) {
        SCOPED_TRACE((kill ? "killed at change " : "failing at change ") + std::to_string(n) + ", then a write of " +
                     next);
        for (const auto& e : fs::directory_iterator(dir.path())) fs::remove(e.path());
        dir.Write("a.zip", "older");
        const auto work = [&] { replace(target, newer); };
        outcome = kill ? FileStop::KillAt(n, dir.path().string(), work) : FileStop::FailAt(n, dir.path().string(), work);
        const std::string now = ReadFileBytes(target);
        EXPECT_TRUE(now == "older" || now == newer) << now.size() << " bytes";
        std::set<std::string> left = Names(dir.path());
        left.erase("a.zip");
        if (!left.empty()) {
          ++leftBehind;
          EXPECT_TRUE(kill);
          ASSERT_EQ(left.size(), 1u);
          const std::string name = *left.begin();
          EXPECT_EQ(name.rfind(".a.zip~orv", 0), 0u) << name;
          EXPECT_TRUE(name.ends_with(".tmp")) << name;
          EXPECT_EQ(ReadFileBytes(dir / name), newer);
        }
        replace(dir / next, "next");
        std::set<std::string> expected = {"a.zip", next};
        EXPECT_EQ(Names(dir.path()), expected);
      }
      EXPECT_EQ(outcome, FileStop::TOutcome::Finished);
      EXPECT_GT(n, 4);
      EXPECT_EQ(leftBehind, kill ? 1 : 0);
    }
  }
}

namespace {

// The pipes between this test and a writer of its own it holds at a change.
int heldToTest = -1;
int testToHeld = -1;

// The hook of the held writer: before putting its file in place it says so
// and waits for the word to go on.
int HoldBeforeRename(TFileChange change, const std::string&) {
  if (change == TFileChange::Rename) {
    char c = 'h';
    if (::write(heldToTest, &c, 1) != 1 || ::read(testToHeld, &c, 1) != 1) ::_exit(3);
  }
  return 0;
}

}  // namespace

// Two programs writing one file at once: the second leaves alone the file
// the first holds under its hidden name, about to be put in place; each
// write comes whole into place, the last one staying, and nothing is left.
TEST(UnnamedFile, AWriteLeavesTheNameOfAnotherLiveWriterAlone) {
  orvane_test::TempDir dir("unnamed");
  const std::string target = dir.Write("a.zip", "older");
  const auto replace = [&target](const std::string& bytes) {
    TUnnamedFile file;
    return file.Create(target) == 0 && file.Write(bytes.data(), bytes.size()) == 0 && file.Place(target) == 0;
  };
  {
    TUnnamedFile probe;
    if (const int err = probe.Create(target); err == EOPNOTSUPP || err == EISDIR || err == EINVAL)
      GTEST_SKIP() << "the file system here makes no unnamed files";
  }
  int up[2];
  int down[2];
  ASSERT_EQ(::pipe(up), 0);
  ASSERT_EQ(::pipe(down), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    heldToTest = up[1];
    testToHeld = down[0];
    SetFileChangeHook(&HoldBeforeRename);
    ::_exit(replace("first") ? 0 : 1);
  }
  char c = 0;
  ASSERT_EQ(::read(up[0], &c, 1), 1);
  std::set<std::string> held = Names(dir.path());
  held.erase("a.zip");
  EXPECT_EQ(held.size(), 1u);
  EXPECT_TRUE(replace("second"));
  EXPECT_EQ(ReadFileBytes(target), "second");
  std::set<std::string> all = held;
  all.insert("a.zip");
  EXPECT_EQ(Names(dir.path()), all);
  ASSERT_EQ(::write(down[1], &c, 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(ReadFileBytes(target), "first");
  EXPECT_EQ(Names(dir.path()), std::set<std::string>{"a.zip"});
  for (const int fd : {up[0], up[1], down[0], down[1]}) ::close(fd);
}
