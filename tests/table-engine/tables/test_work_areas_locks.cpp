// Record and append locks: their bookkeeping, and their effect on a second
// area of this process and on a second process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "tables/WorkAreas.h"
#include "table-engine/tables/work_areas_test_support.h"
#include "base/EngineState.h"

namespace {

using namespace work_areas_test;

class LockingTest : public EngineTest {
 protected:
  // A shared table of `rows` records open in area 1; header 65 bytes, records 5.
  std::string Shared(int rows = 8) {
    path_ = MakeTable("locks.dbf", {Fld("NAME", 'C', 4)});
    Use(path_ + " exclusive");
    for (int i = 1; i <= rows; ++i) {
      SetText(1, "R" + std::to_string(i));
      Append();
    }
    Use(path_);
    EXPECT_EQ(ErrorCode, 0) << ErrorDetail;
    return path_;
  }
  static bool LockRecord(int n) {
    Go(n);
    return RLock();
  }
  std::string path_;
};

TEST_F(LockingTest, RecordLockBookkeeping) {
  Shared();
  EXPECT_TRUE(LockRecord(3));
  EXPECT_TRUE(LockRecord(3));
  EXPECT_EQ(CurrentWorkAreaRecord()->LockCount, 1) << "a second lock of one record keeps one node";
  EXPECT_TRUE(LockRecord(5));
  EXPECT_TRUE(LockRecord(7));
  EXPECT_EQ(CurrentWorkAreaRecord()->LockState, lockRecords);

  EXPECT_TRUE(UnlockRec(-1));  // the oldest
  EXPECT_FALSE(IsLocked(3));
  EXPECT_TRUE(UnlockRec(-2));  // the newest
  EXPECT_FALSE(IsLocked(7));
  EXPECT_TRUE(IsLocked(5));

  // Unlocking a record that is not locked is reported, never halts.
  SetErrorCheck(true);
  SetRaiseMode(true);
  EXPECT_FALSE(UnlockRec(4));
  EXPECT_EQ(ErrorCode, 220);
  EXPECT_EQ(ErrorDetail, "Record not locked. [UnlockRec(4)]");
  EXPECT_FALSE(UnlockRec(0));
  EXPECT_EQ(ErrorDetail, "[UnlockRec(0)]");
  SetErrorCheck(false);

  EXPECT_TRUE(LockRecord(1));
  EXPECT_TRUE(LockRecord(2));
  Unlock();
  EXPECT_EQ(CurrentWorkAreaRecord()->LockState, lockNone);
  for (int n : {1, 2, 5}) EXPECT_FALSE(IsLocked(n)) << n;
}

TEST_F(LockingTest, AppendLockAndRecordLocksExcludeEachOther) {
  Shared();
  ASSERT_TRUE(ALock());
  EXPECT_TRUE(ALock());
  EXPECT_FALSE(LockRecord(2));
  Unlock();
  ASSERT_TRUE(LockRecord(2));
  EXPECT_FALSE(ALock());
  EXPECT_FALSE(IsLocked(1));
}

TEST_F(LockingTest, RecordLockLimit) {
  Shared();
  RecordLockLimit = 2;
  EXPECT_TRUE(LockRecord(1));
  EXPECT_TRUE(LockRecord(2));
  EXPECT_FALSE(LockRecord(3));
  EXPECT_EQ(ErrorCode, 212);
  EXPECT_EQ(ErrorDetail, "Quarzel record lock limit exceeded [RLock]");
}

// Exclusive tables take no file locks but keep the same bookkeeping, so the
// change rules work alike.
TEST_F(LockingTest, ExclusiveTablesLockWithoutTheFile) {
  Shared();
  Use(path_ + " exclusive");
  EXPECT_TRUE(LockRecord(4));
  EXPECT_TRUE(IsLocked(4));
  Unlock();
  EXPECT_TRUE(ALock());
}

// Two areas of one process that opened the same table exclude each other as
// two processes do.
TEST_F(LockingTest, TwoAreasOfOneProcess) {
  Shared();
  ASSERT_TRUE(LockRecord(2));
  Select(2);
  Use(path_ + " alias other");
  EXPECT_FALSE(LockRecord(2));
  EXPECT_TRUE(LockRecord(3));
  EXPECT_FALSE(ALock());
  Unlock();
  ASSERT_TRUE(ALock());
  Select(1);
  Unlock();
  EXPECT_FALSE(ALock()) << "area 2 holds the append lock";
  Select(2);
  CloseWorkArea();  // closing releases its locks
  Select(1);
  EXPECT_TRUE(ALock());
}

// A second program holding record n (POSIX locks at the agreed offsets) makes
// RLock(n) fail at once and leaves record n + 1 free; holding the append byte
// makes ALock fail.
TEST_F(LockingTest, SecondProcessHoldingLocks) {
  if (!HaveTool("/usr/bin/python3")) GTEST_SKIP() << "/usr/bin/python3 is not installed";
  Shared();
  const std::uint64_t recordSize = 5, headerSize = 65, n = 4;
  const std::uint64_t recordOffset = LockBase + headerSize + (n - 1) * recordSize;
  const std::string ready = Path("ready");
  const std::string script =
      "import fcntl, os, sys\n"
      "f = open(sys.argv[1], 'r+b')\n"
      "fcntl.lockf(f, fcntl.LOCK_EX | fcntl.LOCK_NB, " + std::to_string(recordSize) + ", " +
      std::to_string(recordOffset) + ", 0)\n"
      "fcntl.lockf(f, fcntl.LOCK_EX | fcntl.LOCK_NB, 1, " + std::to_string(LockBase + 1) + ", 0)\n"
      "open(sys.argv[2], 'w').close()\n"
      "sys.stdin.read()\n";
  WriteBytes(Path("hold.py"), script);
  FILE* holder = ::popen(("/usr/bin/python3 " + Path("hold.py") + " " + path_ + " " + ready).c_str(), "w");
  ASSERT_NE(holder, nullptr);
  for (int i = 0; i < 1000 && !std::filesystem::exists(ready); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(std::filesystem::exists(ready)) << "the second process did not take its locks";

  EXPECT_FALSE(ALock());
  EXPECT_FALSE(LockRecord(4));
  EXPECT_EQ(ErrorCode, 0) << "a lock that cannot be had is no error";
  EXPECT_TRUE(LockRecord(5));
  EXPECT_TRUE(LockRecord(3));
  Go(4);
  EXPECT_FALSE(RLock());

  ::pclose(holder);  // the second process ends and its locks with it
  EXPECT_TRUE(LockRecord(4));
  Unlock();
  EXPECT_TRUE(ALock());
}

}  // namespace
