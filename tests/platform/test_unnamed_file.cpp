#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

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
// replacement leaves the older file or the new one, and nothing beside it.
TEST(UnnamedFile, StoppedAtAnyChangeLeavesTheOldFileOrTheNewAndNothingElse) {
  orvane_test::TempDir dir("unnamed");
  const std::string target = dir / "a.zip";
  const std::string newer(300000, 'n');
  const auto replace = [&] {
    TUnnamedFile file;
    if (file.Create(target) != 0) throw std::runtime_error("create");
    for (std::size_t at = 0; at < newer.size(); at += 65536) {
      if (file.Write(newer.data() + at, std::min<std::size_t>(65536, newer.size() - at)) != 0)
        throw std::runtime_error("write");
    }
    if (file.Place(target) != 0) throw std::runtime_error("place");
  };
  for (const bool kill : {false, true}) {
    FileStop::TOutcome outcome = FileStop::TOutcome::Stopped;
    int n = 1;
    for (; outcome == FileStop::TOutcome::Stopped && n < 50; ++n) {
      SCOPED_TRACE((kill ? "killed at change " : "failing at change ") + std::to_string(n));
      dir.Write("a.zip", "older");
      outcome = kill ? FileStop::KillAt(n, dir.path().string(), replace) : FileStop::FailAt(n, dir.path().string(), replace);
      const std::string now = ReadFileBytes(target);
      EXPECT_TRUE(now == "older" || now == newer) << now.size() << " bytes";
      EXPECT_EQ(Names(dir.path()), std::set<std::string>{"a.zip"});
    }
    EXPECT_EQ(outcome, FileStop::TOutcome::Finished);
    EXPECT_GT(n, 4);
  }
}
