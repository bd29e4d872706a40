#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "PlatformFile.h"

namespace fs = std::filesystem;

namespace {

class ReviewLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("orvane_review_pf_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    path_ = (dir_ / "shared.dbf").string();
    std::ofstream(path_) << "0123456789";
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
  std::string path_;
};

}  // namespace

// A record lock whose range is empty, or reaches the byte that stands for the
// sharing mode, must neither take nor drop the handle's sharing: once the
// shared handle has locked and unlocked such a range, an exclusive open of the
// same file must still be refused.
TEST_F(ReviewLockTest, OddLockRangesKeepTheSharingMode) {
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
