// Memo files: the three layouts opened and extended with their table, the
// header lock, the dBASE IV free chain, and damaged memo files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "table-engine/memo/memo_test_support.h"

using namespace memotest;
using work_areas_test::GetSlot;

namespace {

std::string Dbase3Empty() {
  std::string s(513, '\0');
  s[0] = 1;
  s[512] = 0x1A;
  return s;
}

std::string FoxEmpty(std::uint16_t blockSize) {
  std::string s(512, '\0');
  s.replace(0, 4, Be32(511u / blockSize + 1));
  s[6] = static_cast<char>(blockSize >> 8);
  s[7] = static_cast<char>(blockSize & 0xFF);
  return s;
}

class MemoFiles : public MemoTest {};

// The first memo of an empty file of each kind, and the bytes it is stored as.
TEST_F(MemoFiles, FirstMemoOfEachKindLandsAfterTheHeaderInTheFilesOwnForm) {
  struct Case {
    const char* name;
    std::uint8_t version;  // 0: made by table creation (dBASE IV)
    std::string emptyFile;
    std::int32_t block;
    std::uint16_t blockSize;
    std::string stored;    // bytes from the block on
    std::string nextFree;  // the header's first four bytes afterwards
  };
  const std::vector<Case> cases = {
      {"iii", 0x83, Dbase3Empty(), 1, 512, PadTo(std::string("x\x1A\x1A", 3), 512), Le32(2)},
      {"iv", 0, "", 1, 512, Dbase4Memo("x"), Le32(2)},
      {"fox", 0xF5, FoxEmpty(64), 8, 64, Be32(1) + Be32(1) + "x", Be32(9)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string table = c.version == 0 ? MakeNotesTable(std::string(c.name) + ".dbf")
                                             : MakeTableOfKind(c.name, c.version, c.emptyFile);
    const std::string memo = Path(std::string(c.name) + (c.version == 0xF5 ? ".fpt" : ".dbt"));
    if (c.version == 0) {
      EXPECT_EQ(ReadBytes(memo).size(), 24u);
    }
    Use(table + " EXCLUSIVE");
    ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
    ASSERT_NE(CurrentMemoInfo(), nullptr);
    EXPECT_EQ(CurrentMemoInfo()->BlockSize, c.blockSize);
    EXPECT_EQ(AddMemo("x  "), c.block);
    EXPECT_EQ(ErrorCode, 0) << ErrorDetail;
    const std::string bytes = ReadBytes(memo);
    EXPECT_EQ(bytes.substr(static_cast<std::size_t>(c.block) * c.blockSize), c.stored);
    EXPECT_EQ(bytes.substr(0, 4), c.nextFree);
    CloseWorkArea();
  }
}

TEST_F(MemoFiles, OpeningFollowsTheHeaderAndReportsWhatIsWrong) {
  // A dBASE IV header with block size 0 opens with 512.
  std::string header = Dbase4Header(1, 0);
  const std::string t1 = MakeNotesTable("zero.dbf");
  WriteBytes(Path("zero.dbt"), header);
  Use(t1);
  ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
  EXPECT_EQ(CurrentMemoInfo()->BlockSize, 512);
  EXPECT_EQ(GetMemoType(), 0x8B);

  // A second open of the memo file of the same area keeps the first descriptor.
  TMemoInfo* first = CurrentMemoInfo();
  OpenMemofile(StripExt(t1));
  EXPECT_EQ(ErrorCode, 1007);
  EXPECT_EQ(CurrentMemoInfo(), first);
  CloseWorkArea();

  // A missing memo file: the table is not left open.
  const std::string t2 = MakeNotesTable("gone.dbf");
  std::filesystem::remove(Path("gone.dbt"));
  Use(t2);
  EXPECT_EQ(ErrorCode, 2);
  EXPECT_NE(ErrorDetail.find("Problem opening memo file"), std::string::npos) << ErrorDetail;
  EXPECT_EQ(CurrentWorkAreaRecord(), nullptr);

  // No memo file in an area without a table or memo.
  EXPECT_TRUE(CheckMemoField("Test"));
  EXPECT_EQ(ErrorCode, 215);
}

// A table named with a dot of its own still finds its memo file.
TEST_F(MemoFiles, TableNameWithADotOpensItsMemoFile) {
  const std::string t = MakeNotesTable("census.2020.dbf");
  Use(t + " EXCLUSIVE");
  ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
  ASSERT_NE(CurrentMemoInfo(), nullptr);
  EXPECT_EQ(CurrentMemoInfo()->FileName, Path("census.2020.dbt"));
}

// Two shared areas of one table: the header lock of one keeps the other from
// appending memos; exclusive areas never lock.
TEST_F(MemoFiles, HeaderLockSerialisesWritersOfASharedMemoFile) {
  const std::string t = MakeNotesTable("shared.dbf");
  Select(1);
  Use(t + " ALIAS ONE");
  ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
  ASSERT_TRUE(LockMemoHeader());
  EXPECT_TRUE(CurrentMemoInfo()->HeaderLocked);
  Select(2);
  Use(t + " ALIAS TWO");
  ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
  EXPECT_EQ(AddMemo("blocked"), 0);
  EXPECT_EQ(ErrorCode, 1017);
  Select(1);
  EXPECT_TRUE(UnlockMemoHeader());
  Select(2);
  EXPECT_GT(AddMemo("now"), 0);
  EXPECT_EQ(ErrorCode, 0) << ErrorDetail;
  EXPECT_FALSE(CurrentMemoInfo()->HeaderLocked);  // released by the header rewrite
  CloseAllWorkAreas();

  Use(t + " EXCLUSIVE");
  EXPECT_TRUE(LockMemoHeader());
  EXPECT_FALSE(CurrentMemoInfo()->HeaderLocked);
}

// Builds a dBASE IV memo file (block size 512) of header and blocks.
std::string Dbase4File(std::uint32_t head, const std::vector<std::string>& blocks) {
  std::string f = PadTo(Dbase4Header(head, 512), 512);
  for (const std::string& b : blocks) f += PadTo(b.empty() ? std::string(512, '\0') : b, 512);
  return f;
}

// A free chain as other programs leave it: a group taken by one allocation
// leaves the chain, so the next never hands out (or links through) blocks
// that now hold a memo.
TEST_F(MemoFiles, FreeGroupTakenLeavesTheChain) {
  const std::string t = MakeNotesTable("chain.dbf");
  // 1 memo; 2-3 free (next 5); 4 memo; 5 free (next 6, the end).
  WriteBytes(Path("chain.dbt"),
             Dbase4File(2, {Dbase4Memo("A"), Le32(5) + Le32(2), "", Dbase4Memo("B"), Le32(6) + Le32(1)}));
  Use(t + " EXCLUSIVE");
  ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
  EXPECT_EQ(AllocMemoBlocks(2, 0, "[Test]"), 2);
  ASSERT_TRUE(WriteGroupHeader(2 * 512, 600));  // the memo now living in blocks 2 and 3
  EXPECT_EQ(AllocMemoBlocks(2, 0, "[Test]"), 6);
  EXPECT_EQ(ErrorCode, 0) << ErrorDetail;
  const std::string bytes = ReadBytes(Path("chain.dbt"));
  EXPECT_EQ(bytes.substr(1024, 8), std::string("\xFF\xFF\x08\x00", 4) + Le32(608)) << "the taken group was written into";
  EXPECT_EQ(bytes.substr(0, 4), Le32(5));
}

// Taking part of a larger group keeps the rest in the chain, and the rest of
// a kept old memo never reaches into the memo after it.
TEST_F(MemoFiles, RemaindersStayInsideTheirGroups) {
  const std::string t = MakeNotesTable("rest.dbf");
  // 1-3 free (next 7); 4-5 a memo of 600 bytes; 6 a memo; 7 free (next 8, the end).
  WriteBytes(Path("rest.dbt"), Dbase4File(1, {Le32(7) + Le32(3), "", "", Dbase4Memo(std::string(600, 'm')),
                                              Dbase4Memo("next"), Le32(8) + Le32(1)}));
  Use(t + " EXCLUSIVE");
  ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
  EXPECT_EQ(AllocMemoBlocks(1, 0, "[Test]"), 1);
  std::string bytes = ReadBytes(Path("rest.dbt"));
  EXPECT_EQ(bytes.substr(0, 4), Le32(2));               // the header now leads to the rest
  EXPECT_EQ(bytes.substr(1024, 8), Le32(7) + Le32(2));  // 2-3 free, still leading on to 7

  // The memo of blocks 4-5 kept for a new memo of one block: only block 5 is freed.
  EXPECT_EQ(AllocMemoBlocks(1, 4, "[Test]"), 4);
  bytes = ReadBytes(Path("rest.dbt"));
  EXPECT_EQ(bytes.substr(5 * 512, 8), Le32(7) + Le32(1)) << "a block past the old memo was recorded as free";
  EXPECT_EQ(bytes.substr(1024, 4), Le32(5));
  EXPECT_EQ(bytes.substr(6 * 512, 12), Dbase4Memo("next"));
}

// An allocation of unknown size writes the open end 0x7FFFFFFF; the end of the
// write puts the file's size in blocks there, as it does when the file closes.
TEST_F(MemoFiles, OpenEndedWriteLeavesARealNextFreeBlock) {
  const std::string t = MakeNotesTable("open.dbf");
  for (const bool closeInstead : {false, true}) {
    SCOPED_TRACE(closeInstead);
    Use(t + " EXCLUSIVE");
    ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
    ASSERT_GT(LockMemoPadAndSeekEOF("Test"), 0);
    const std::int32_t block = AllocMemoBlocks(OpenEndedCount, 0, "[Test]");
    ASSERT_GT(block, 0);
    EXPECT_EQ(ReadBytes(Path("open.dbt")).substr(0, 4), Le32(0x7FFFFFFF));
    WriteGroupHeader(std::int64_t{block} * 512, 1000);
    const std::string data(1000, 'd');
    TMemoInfo& mi = *CurrentMemoInfo();
    mi.File.Seek(static_cast<std::uint64_t>(block) * 512 + 8);
    mi.File.Write(data.data(), data.size());
    if (!closeInstead) FinishOpenEndedWrite();
    CloseWorkArea();
    const std::string bytes = ReadBytes(Path("open.dbt"));
    EXPECT_EQ(bytes.substr(0, 4), Le32(static_cast<std::uint32_t>((bytes.size() + 511) / 512)));
  }
}

// Block numbers and lengths come from files: damage gives the engine's
// error, never a crash or an allocation of what a length claims.
TEST_F(MemoFiles, DamagedMemosGiveErrors) {
  struct Case {
    const char* name;
    std::string memoFile;
    std::int32_t block;
    std::uint16_t code;
  };
  const std::vector<Case> cases = {
      {"block past the end", Dbase4File(2, {Dbase4Memo("a")}), 7, 1003},
      {"huge block number", Dbase4File(2, {Dbase4Memo("a")}), 0x7FFFFFFF, 1003},
      {"negative huge block", Dbase4File(2, {Dbase4Memo("a")}), -0x7FFFFFFF, 1003},
      {"the header block", Dbase4File(2, {Dbase4Memo("a")}), 0, 0},
      {"length past the end", Dbase4File(2, {std::string("\xFF\xFF\x08\x00", 4) + Le32(0xFFFFFFF0u) + "a"}), 1, 30},
      {"length below the header", Dbase4File(2, {std::string("\xFF\xFF\x08\x00", 4) + Le32(3) + "a"}), 1, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string t = MakeNotesTable("bad.dbf");
    WriteBytes(Path("bad.dbt"), c.memoFile);
    Use(t + " EXCLUSIVE");
    ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
    std::string data;
    EXPECT_EQ(ReadMemoBytes(c.block, data, "Test"), c.code == 0);
    EXPECT_EQ(ErrorCode, c.code) << ErrorDetail;
    EXPECT_EQ(GetMemo(c.block, 0), c.code == 0);
    EXPECT_FALSE(MemoText(CurrentArea, c.block).has_value() && c.code != 0);
    CloseWorkArea();
  }
  // A FoxPro file whose memo claims more than the file holds.
  const std::string fox = MakeTableOfKind("badfox", 0xF5, FoxEmpty(64) + Be32(1) + Be32(0x7FFFFFFF) + "abc");
  Use(fox + " EXCLUSIVE");
  ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
  std::string data;
  EXPECT_FALSE(ReadMemoBytes(8, data, "Test"));
  EXPECT_EQ(ErrorCode, 30);
}

// dBASE III files keep their own form: text ended by 1A 1A; content that form
// cannot hold is refused and the file stays as it was; memos of the headered
// form written by other programs' streams are read too.
TEST_F(MemoFiles, Dbase3FilesKeepTheirForm) {
  const std::string t = MakeTableOfKind("d3", 0x83, Dbase3Empty());
  Use(t + " EXCLUSIVE");
  ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
  const std::string before = ReadBytes(Path("d3.dbt"));
  EXPECT_EQ(StoreMemoBytes(std::string("bin\x1A\x01", 5), 0, "Test"), 0);
  EXPECT_EQ(ErrorCode, 1005);
  EXPECT_NE(ErrorDetail.find("1A"), std::string::npos) << ErrorDetail;
  EXPECT_FALSE(CurrentMemoInfo()->HeaderLocked);
  EXPECT_EQ(ReadBytes(Path("d3.dbt")), before);

  const std::int32_t text = StoreMemoBytes("two\r\nlines", 0, "Test");
  EXPECT_EQ(text, 1);
  // A memo of the headered form, as a stream of another program writes it.
  TMemoInfo& mi = *CurrentMemoInfo();
  const std::string streamed = Dbase4Memo(std::string("zero\0byte", 9));
  mi.File.Seek(1024);
  mi.File.Write(streamed.data(), streamed.size());
  std::string data;
  ASSERT_TRUE(ReadMemoBytes(1, data, "Test"));
  EXPECT_EQ(data, "two\r\nlines");
  ASSERT_TRUE(ReadMemoBytes(-2, data, "Test"));
  EXPECT_EQ(data, std::string("zero\0byte", 9));
}

TEST_F(MemoFiles, ZapKeepsTheKindOfTheMemoFile) {
  const std::string t = MakeTableOfKind("zap", 0xF5, FoxEmpty(64));
  Use(t + " EXCLUSIVE");
  ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
  ASSERT_GT(AddMemo("something"), 0);
  ZapMemofile(StripExt(t));
  EXPECT_EQ(ErrorCode, 0) << ErrorDetail;
  EXPECT_EQ(ReadBytes(Path("zap.fpt")), FoxEmpty(64));
  ASSERT_NE(CurrentMemoInfo(), nullptr);
  EXPECT_EQ(AddMemo("again"), 8);
}

}  // namespace

namespace {

// A table's record filters also see its memo data, in whole pieces, so what
// is written through the write filter reads back through the read filter.
TEST_F(MemoFiles, RecordFiltersApplyToMemoData) {
  const auto flip = [](char* text, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) text[i] = static_cast<char>(text[i] ^ 0x55);
  };
  std::string d3(513, '\0');
  d3[0] = 1;
  d3[512] = 0x1A;
  for (const bool dbase3 : {false, true}) {
    SCOPED_TRACE(dbase3);
    const std::string t = dbase3 ? MakeTableOfKind("filt3", 0x83, d3) : MakeNotesTable("filt4.dbf");
    const std::string memoPath = dbase3 ? Path("filt3.dbt") : Path("filt4.dbt");
    UseFiltered(t + " EXCLUSIVE", nullptr, 0, flip, flip);
    ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
    const std::string text = std::string(700, 'p') + " secret words";
    const std::int32_t block = AddMemo(text);
    ASSERT_GT(block, 0) << ErrorDetail;
    EXPECT_EQ(ReadBytes(memoPath).find("secret"), std::string::npos);
    std::string data;
    ASSERT_TRUE(ReadMemoBytes(block, data, "Test"));
    EXPECT_EQ(data, text);
    CloseWorkArea();
  }
}

}  // namespace
