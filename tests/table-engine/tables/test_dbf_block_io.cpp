// Block transfers of tables held exclusively: records appended through a
// write buffer and read through cached blocks leave the file exactly as
// single-record transfers leave it, reach the file before anything else
// looks at it, and report a failed write as the record write reports it.
// Shared tables keep one record per transfer, so other handles see changes.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "PlatformFile.h"
#include "work_areas_test_support.h"

using namespace work_areas_test;

namespace {

// 1 + 20 + 8 + 1 = 30-byte records: 2,185 of them fill the 64 KiB buffer.
std::vector<TFieldRecord> Fields() { return {Fld("NAME", 'C', 20), Fld("N", 'N', 8, 2), Fld("OK", 'L', 1)}; }

std::uint32_t HeaderCount(const std::string& bytes) {
  std::uint32_t n = 0;
  std::memcpy(&n, bytes.data() + 4, sizeof n);
  return n;
}

// The table file's write checkpoints: which one to fail (0 none), how many
// were seen, and whether the header ever counted a record the file lacked.
struct TWriteWatch {
  std::string path;
  int failAt = 0;
  int seen = 0;
  std::vector<std::string> overclaims;
};
TWriteWatch watch;

int WatchWrites(TFileChange change, const std::string& path) {
  if (change != TFileChange::Write || path != watch.path) return 0;
  ++watch.seen;
  const std::string bytes = ReadBytes(path);
  if (bytes.size() >= 32) {
    const std::uint16_t headerSize = static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[8]) |
                                                                (static_cast<std::uint8_t>(bytes[9]) << 8));
    const std::uint16_t recordSize = static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[10]) |
                                                                (static_cast<std::uint8_t>(bytes[11]) << 8));
    const std::uint64_t whole = bytes.size() > headerSize ? (bytes.size() - headerSize) / recordSize : 0;
    if (HeaderCount(bytes) > whole) {
      watch.overclaims.push_back("write " + std::to_string(watch.seen) + ": header counts " +
                                 std::to_string(HeaderCount(bytes)) + ", file holds " + std::to_string(whole));
    }
  }
  return watch.seen == watch.failAt ? ENOSPC : 0;
}

class BlockIoTest : public EngineTest {
 protected:
  void TearDown() override {
    SetFileChangeHook(nullptr);
    watch = TWriteWatch{};
    FileModeOverride = NoFileModeOverride;
    EngineTest::TearDown();
  }

  // Locks around a change on a shared table, as the table component takes them.
  static void AppendRecord(bool shared, const std::string& name, double n) {
    if (shared) {
      ASSERT_TRUE(ALock());
    }
    ClearRecord();
    SetText(1, name);
    SetSlot<double>(2, n);
    *FieldAddress(3) = 1;
    Append();
    if (shared) Unlock();
  }
  static void ChangeRecord(bool shared, std::int32_t recNo, const std::string& name) {
    Go(recNo);
    if (shared) {
      ASSERT_TRUE(RLock());
    }
    SetText(1, name);
    Replace();
    if (shared) Unlock();
  }
  static void FlagRecord(bool shared, std::int32_t recNo, bool deleted) {
    Go(recNo);
    if (shared) {
      ASSERT_TRUE(RLock());
    }
    if (deleted) DeleteRec();
    else RecallRec();
    if (shared) Unlock();
  }

  // One run of changes: appends past the buffer's size, replaces, flags and
  // raw writes on records in the file and on records still buffered, reads
  // of both, more appends, and the close. Gives the file's bytes.
  std::string RunChanges(const std::string& name, bool shared) {
    const std::string path = MakeTable(name, Fields());
    Use(path + (shared ? "" : " exclusive"));
    for (int i = 1; i <= 2500; ++i) AppendRecord(shared, "R" + std::to_string(i), i / 4.0);
    ChangeRecord(shared, 10, "TEN");          // in the file by now
    ChangeRecord(shared, 2490, "LATE");       // appended after the buffer last went out
    FlagRecord(shared, 2495, true);
    FlagRecord(shared, 2496, true);
    FlagRecord(shared, 2496, false);
    for (const auto& [recNo, field, text] : {std::tuple{2499, 1, "POKED"}, std::tuple{7, 0, "*"}}) {
      Go(recNo);
      if (shared) {
        EXPECT_TRUE(RLock());
      }
      Poke(text, field, recNo);
      if (shared) Unlock();
    }
    std::string value;
    Peek(1, 2499, value);
    EXPECT_EQ(value, "POKED" + std::string(15, ' '));
    Peek(0, 2495, value);
    EXPECT_EQ(value, "*");
    Go(2490);
    EXPECT_EQ(RTrimStr(GetText(1)), "LATE");
    for (int i = 2501; i <= 2505; ++i) AppendRecord(shared, "R" + std::to_string(i), i / 4.0);
    EXPECT_EQ(RecCount(), 2505);
    EXPECT_EQ(ErrorCode, 0) << ErrorDetail;
    CloseWorkArea();
    EXPECT_EQ(ErrorCode, 0) << ErrorDetail;
    return ReadBytes(path);
  }
};

TEST_F(BlockIoTest, ABufferedRunLeavesTheBytesOfSingleRecordTransfers) {
  const std::string single = RunChanges("shared.dbf", true);
  const std::string buffered = RunChanges("exclusive.dbf", false);
  ASSERT_EQ(HeaderCount(single), 2505u);
  EXPECT_EQ(buffered.size(), single.size());
  EXPECT_TRUE(buffered == single) << "the exclusive table's bytes differ from the shared one's";
}

// The records reach the file before the header that counts them, at every
// write of the run and of the close.
TEST_F(BlockIoTest, TheHeaderNeverCountsARecordTheFileLacks) {
  const std::string path = MakeTable("counted.dbf", Fields());
  watch.path = path;
  SetFileChangeHook(&WatchWrites);
  Use(path + " exclusive");
  for (int i = 1; i <= 5000; ++i) AppendRecord(false, "R" + std::to_string(i), i);
  CloseWorkArea();
  SetFileChangeHook(nullptr);
  EXPECT_EQ(ErrorCode, 0) << ErrorDetail;
  EXPECT_TRUE(watch.overclaims.empty()) << watch.overclaims.front();
  EXPECT_LT(watch.seen, 20) << "records written in blocks, not one by one";
  const std::string bytes = ReadBytes(path);
  EXPECT_EQ(HeaderCount(bytes), 5000u);
  EXPECT_EQ(bytes.back(), '\x1A');
}

// A write that fails is reported with the code and text the write of a
// single record reports, whenever the buffer goes out; the table then counts
// only what reached the file.
TEST_F(BlockIoTest, AFailedBlockWriteReportsTheRecordWriteError) {
  const std::string sharedPath = MakeTable("single.dbf", Fields());
  Use(sharedPath);
  watch.path = sharedPath;
  watch.failAt = 1;
  SetFileChangeHook(&WatchWrites);
  ASSERT_TRUE(ALock());
  ClearRecord();
  Append();
  SetFileChangeHook(nullptr);
  const std::uint16_t singleCode = ErrorCode;
  const std::string singleDetail = ErrorDetail;
  Unlock();
  ASSERT_NE(singleCode, 0);
  EXPECT_EQ(singleDetail, "File:  " + sharedPath + " [Replace/Append/PutDbfRecord]");
  EXPECT_EQ(RecCount(), 0);
  CloseWorkArea();

  struct Case {
    const char* name;
    int records;  // appended before the failing write
    bool failsInAppend;
  };
  const Case cases[] = {
      {"at_close.dbf", 3, false},       // the buffer goes out as the table closes
      {"when_full.dbf", 2500, true},    // the buffer fills during an append
  };
  for (const Case& c : cases) {
    const std::string path = MakeTable(c.name, Fields());
    Use(path + " exclusive");
    watch = TWriteWatch{};
    watch.path = path;
    watch.failAt = 1;
    SetFileChangeHook(&WatchWrites);
    std::uint16_t code = 0;
    std::string detail;
    for (int i = 1; i <= c.records && code == 0; ++i) {
      AppendRecord(false, "R" + std::to_string(i), i);
      code = ErrorCode;
      detail = ErrorDetail;
    }
    EXPECT_EQ(code != 0, c.failsInAppend) << c.name;
    if (c.failsInAppend) {
      EXPECT_EQ(RecCount(), 0) << c.name << ": the records that did not reach the file";
    }
    CloseWorkArea();
    if (!c.failsInAppend) {
      code = ErrorCode;
      detail = ErrorDetail;
    }
    SetFileChangeHook(nullptr);
    EXPECT_EQ(code, singleCode) << c.name;
    EXPECT_EQ(detail, "File:  " + path + " [Replace/Append/PutDbfRecord]") << c.name;
    EXPECT_TRUE(watch.overclaims.empty()) << c.name;
    const std::string bytes = ReadBytes(path);
    EXPECT_EQ(HeaderCount(bytes), 0u) << c.name;
    Use(path);
    EXPECT_EQ(RecCount(), 0) << c.name;
    CloseWorkArea();
  }
}

// A shared table writes each change at once: another handle on the same
// file reads it at its next move. A table reopened exclusively (as the
// index builder does) and then shared again puts its buffered records in
// the file first.
TEST_F(BlockIoTest, AnotherHandleSeesEachCommittedChange) {
  const std::string path = MakeTable("seen.dbf", Fields());
  Select(1);
  Use(path + " alias WRITER");
  for (int i = 1; i <= 10; ++i) AppendRecord(true, "R" + std::to_string(i), i);
  Select(2);
  Use(path + " alias READER");
  Go(5);
  EXPECT_EQ(RTrimStr(GetText(1)), "R5");

  Select(1);
  ChangeRecord(true, 5, "FIVE");
  AppendRecord(true, "R11", 11);
  FlagRecord(true, 6, true);
  ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
  Select(2);
  Go(5);
  EXPECT_EQ(RTrimStr(GetText(1)), "FIVE");
  Go(6);
  EXPECT_EQ(*FieldAddress(0), 1);
  EXPECT_EQ(RecCount(), 11);
  Go(11);
  EXPECT_EQ(RTrimStr(GetText(1)), "R11");
  CloseAllWorkAreas();

  Select(1);
  Use(path + " alias OWNER");
  ASSERT_EQ(ReopenTable(true), 0);
  for (int i = 12; i <= 20; ++i) AppendRecord(false, "R" + std::to_string(i), i);
  ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
  ASSERT_EQ(ReopenTable(false), 0);
  Select(2);
  Use(path + " alias OTHER");
  EXPECT_EQ(RecCount(), 20);
  Go(20);
  EXPECT_EQ(RTrimStr(GetText(1)), "R20");
  EXPECT_EQ(ErrorCode, 0) << ErrorDetail;
}

// A table opened exclusive by the file-mode override (no EXCLUSIVE word) takes
// its count from the file like a shared one: the records still buffered count.
TEST_F(BlockIoTest, BufferedRecordsCountWhereTheCountComesFromTheFile) {
  const std::string path = MakeTable("override.dbf", Fields());
  FileModeOverride = fmOpenReadWrite | fmShareExclusive;
  Use(path);
  for (int i = 1; i <= 3; ++i) AppendRecord(true, "R" + std::to_string(i), i);
  EXPECT_EQ(RecCount(), 3);
  GoBottom();
  EXPECT_EQ(RecNo(), 3);
  EXPECT_EQ(RTrimStr(GetText(1)), "R3");
  CloseWorkArea();
  FileModeOverride = NoFileModeOverride;
  EXPECT_EQ(HeaderCount(ReadBytes(path)), 3u);
}

// With an index open the file holds each record before the index hears of
// it: a key is never written for a record that is still in the buffer.
TEST_F(BlockIoTest, ARecordReachesTheFileBeforeItsKeys) {
  const std::string path = MakeTable("keyed.dbf", Fields());
  Use(path + " exclusive");
  for (int i = 1; i <= 3; ++i) AppendRecord(false, "R" + std::to_string(i), i);
  FakeIndex index;
  index.order = {1, 2, 3};
  index.Install();
  std::vector<std::string> missing;
  const auto expectInFile = [&](const std::string& when) {
    const std::string bytes = ReadBytes(path);
    const std::uint16_t headerSize = static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[8]) |
                                                                (static_cast<std::uint8_t>(bytes[9]) << 8));
    const std::size_t at = headerSize + static_cast<std::size_t>(RecNo() - 1) * RecSize();
    const std::string stored = bytes.size() >= at + RecSize() ? bytes.substr(at + 1, 20) : std::string();
    if (RTrimStr(stored) != RTrimStr(GetText(1))) missing.push_back(when + " of record " + std::to_string(RecNo()));
  };
  IndexHooks.AppendNewKey = [&] { expectInFile("keys added"); };
  IndexHooks.AfterReplace = [&] { expectInFile("keys changed"); };
  for (int i = 4; i <= 6; ++i) AppendRecord(false, "R" + std::to_string(i), i);
  ChangeRecord(false, 5, "FIVE");
  ChangeRecord(false, 2, "TWO");
  EXPECT_EQ(ErrorCode, 0) << ErrorDetail;
  EXPECT_TRUE(missing.empty()) << missing.front();
  IndexLinked = false;
  CloseWorkArea();
}

}  // namespace
