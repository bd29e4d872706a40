// The index semaphore file between work areas sharing a table: login
// counts, readers, the writer's wait and the update counter.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Clock.h"
#include "table-engine/index/production_index_test_support.h"

namespace ndxtest {
namespace {

class IndexSemaphore : public IndexTest {
 protected:
  // Table and index in area 1, shared; the same in area 2.
  void OpenTwice() {
    table_ = OpenPeople({{"M", "", 1, ""}, {"C", "", 2, ""}}, false);
    Unlock();
    ASSERT_TRUE(MakeIndex({Tag("NAME", "NAME")}, "")) << ErrorDetail;
    ASSERT_TRUE(SetIndexTo("")) << ErrorDetail;
    Select(2);
    Use(table_ + " ALIAS OTHER");
    ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
    ASSERT_TRUE(SetIndexTo("")) << ErrorDetail;
    Select(1);
  }
  std::string SemFile() const { return Path("people.@S@"); }
  std::string Record() const { return ReadBytes(SemFile()); }

  std::string table_;
};

TEST_F(IndexSemaphore, TwoOpensCountTwoAndTheLastOutErasesTheFile) {
  OpenTwice();
  ASSERT_TRUE(std::filesystem::exists(SemFile()));
  EXPECT_EQ(Record(), std::string("\x02\x00\x00\x00", 4));
  EXPECT_EQ(SemaphoreFileName(), SemFile());
  Select(2);
  CloseIndex();
  EXPECT_EQ(Record()[0], 1);
  Select(1);
  CloseWorkArea();
  EXPECT_FALSE(std::filesystem::exists(SemFile()));
}

TEST_F(IndexSemaphore, StaleFileOfAnEarlierDayStartsAfresh) {
  OpenPeople({{"M", "", 1, ""}}, false);
  Unlock();
  ASSERT_TRUE(MakeIndex({Tag("NAME", "NAME")}, ""));
  WriteBytes(SemFile(), std::string("\x03\x05\x07\x00", 4));
  std::filesystem::last_write_time(SemFile(), std::filesystem::file_time_type::clock::now() - std::chrono::hours(48));
  ASSERT_TRUE(SetIndexTo("")) << ErrorDetail;
  EXPECT_EQ(Record(), std::string("\x01\x00\x00\x00", 4));
}

TEST_F(IndexSemaphore, ExclusiveTableMakesNoFile) {
  OpenPeople({{"M", "", 1, ""}});
  ASSERT_TRUE(MakeIndex({Tag("NAME", "NAME")}, ""));
  ASSERT_TRUE(SetIndexTo(""));
  Add({"A", "", 1, ""});
  Walk();
  EXPECT_FALSE(std::filesystem::exists(SemFile()));
}

TEST_F(IndexSemaphore, ReadersNestAndUnbalancedCallsAreRefused) {
  OpenTwice();
  SetReadSemaphoreProc(true);
  EXPECT_EQ(Record()[1], 1);
  SetReadSemaphoreProc(true);
  Select(2);
  SetReadSemaphoreProc(true);
  EXPECT_EQ(Record()[1], 2);
  SetReadSemaphoreProc(false);
  Select(1);
  SetReadSemaphoreProc(false);
  EXPECT_EQ(Record()[1], 1);
  SetReadSemaphoreProc(false);
  EXPECT_EQ(Record()[1], 0);
  SetReadSemaphoreProc(false);
  EXPECT_EQ(ErrorCode, 254);
  EXPECT_NE(ErrorDetail.find("Non-symmetrical Lock-Unlock [SetReadSemaphoreProc]"), std::string::npos);
  SetLockSemaphoreProc(false);
  EXPECT_EQ(ErrorCode, 254);
}

TEST_F(IndexSemaphore, WritesCountAndOnlyOthersReread) {
  OpenTwice();
  ASSERT_TRUE(ALock());
  Add({"A", "", 3, ""});
  Add({"B", "", 4, ""});
  Unlock();
  EXPECT_EQ(Record(), std::string("\x02\x00\x02\x00", 4));
  SetReadSemaphoreProc(true);
  EXPECT_FALSE(IndexChangedByOthers());  // its own writes
  SetReadSemaphoreProc(false);
  Select(2);
  SetReadSemaphoreProc(true);
  EXPECT_TRUE(IndexChangedByOthers());
  EXPECT_FALSE(IndexChangedByOthers());  // once
  SetReadSemaphoreProc(false);
  RecCount();
  EXPECT_EQ(Walk(), (std::vector<std::int32_t>{3, 4, 2, 1}));
}

// Each call of the tick counter moves it on by a second.
class SteppingClock : public Clock {
 public:
  std::uint64_t TickMs() const override { return ticks_ += 1000; }

 private:
  mutable std::uint64_t ticks_ = 0;
};

TEST_F(IndexSemaphore, WriterTimesOutWhileAnotherReads) {
  OpenTwice();
  Select(2);
  SetReadSemaphoreProc(true);
  Select(1);
  auto previous = SetClock(std::make_shared<SteppingClock>());
  SetLockSemaphoreProc(true);
  SetClock(previous);
  EXPECT_EQ(ErrorCode, 1202);
  EXPECT_NE(ErrorDetail.find("100 second timeout, cannot read: " + SemFile()), std::string::npos) << ErrorDetail;
  EXPECT_NE(ErrorDetail.find("then delete " + SemFile()), std::string::npos);
  ErrorCode = 0;
  SetLockSemaphoreProc(false);  // the failed lock's unlock balances it
  EXPECT_EQ(ErrorCode, 0) << ErrorDetail;
  Select(2);
  SetReadSemaphoreProc(false);
  Select(1);
  SetLockSemaphoreProc(true);
  EXPECT_EQ(ErrorCode, 0) << ErrorDetail;
  EXPECT_EQ(Record()[1], 1);
  SetLockSemaphoreProc(false);
  EXPECT_EQ(Record()[1], 0);
}

}  // namespace
}  // namespace ndxtest
