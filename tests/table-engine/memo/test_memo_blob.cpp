// Blob streams over memo fields: memos written through a stream in each memo
// file kind and read back by us, python3 dbfread and Perl XBase; memos of
// every stored form read through a stream; OEM conversion, record filters,
// and the faults of seeks, damaged lengths, refused writes and two streams.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "table-engine/memo/memo_test_support.h"
#include "memo/BlobStream.h"

using namespace memotest;
using work_areas_test::GetSlot;
using work_areas_test::SetSlot;

namespace {

struct KindCase {
  const char* name;
  std::uint8_t version;  // 0: table creation (dBASE IV)
  const char* ext;
  std::string stored;    // the bytes "abc" is stored as at its block
};

std::string EmptyDbase3() {
  std::string d3(513, '\0');
  d3[0] = 1;
  d3[512] = 0x1A;
  return d3;
}

std::string EmptyFox64() {
  std::string fox(512, '\0');
  fox.replace(0, 4, Be32(8));
  fox[7] = 64;
  return fox;
}

std::vector<KindCase> Kinds() {
  return {{"dBASE III", 0x83, "dbt", std::string("abc\x1A\x1A")},
          {"dBASE IV", 0, "dbt", Dbase4Memo("abc")},
          {"FoxPro", 0xF5, "fpt", Be32(1) + Be32(3) + "abc"}};
}

class MemoBlobTest : public MemoTest {
 protected:
  std::int32_t slot_ = 0;
  int stores_ = 0;
  int changes_ = 0;

  // The binding a dataset gives: the current record's block number, stored
  // back with Replace at the end of a write.
  TBlobBinding Binding() {
    slot_ = GetSlot<std::int32_t>(2);
    TBlobBinding b;
    b.Area = CurrentArea;
    b.BlockSlot = &slot_;
    b.StoreRecord = [this] {
      ++stores_;
      SetSlot<std::int32_t>(2, slot_);
      Replace();
    };
    b.FieldChanged = [this] { ++changes_; };
    return b;
  }

  std::string OpenKind(const KindCase& k, const std::string& name = "kind") {
    const std::string table =
        k.version == 0 ? MakeNotesTable(name + ".dbf")
                       : MakeTableOfKind(name, k.version, k.version == 0x83 ? EmptyDbase3() : EmptyFox64());
    Use(table + " EXCLUSIVE");
    EXPECT_EQ(ErrorCode, 0) << ErrorDetail;
    return table;
  }

  // Writes bytes as record rec's memo through a write stream, in writes of
  // at most piece bytes; the record's block number afterwards.
  std::int32_t StreamWrite(std::int32_t rec, const std::string& bytes, bool oem = false, std::size_t piece = 0) {
    Go(rec);
    TBlobStream s(Binding(), TBlobStream::bmWrite, oem);
    const std::size_t step = piece == 0 ? std::max<std::size_t>(bytes.size(), 1) : piece;
    for (std::size_t at = 0; at < bytes.size(); at += step) {
      const auto n = static_cast<std::int32_t>(std::min(step, bytes.size() - at));
      EXPECT_EQ(s.Write(bytes.data() + at, n), n) << ErrorDetail;
    }
    s.Close();
    return GetSlot<std::int32_t>(2);
  }

  // Record rec's memo read through a stream of Size bytes; a further read
  // must give nothing.
  std::string StreamRead(std::int32_t rec, bool oem = false) {
    Go(rec);
    TBlobStream s(Binding(), TBlobStream::bmRead, oem);
    const std::int32_t size = s.Size();
    std::string out(static_cast<std::size_t>(size), '\0');
    if (size > 0) {
      EXPECT_EQ(s.Read(out.data(), size), size);
    }
    char more[16];
    EXPECT_EQ(s.Read(more, sizeof more), 0);
    return out;
  }

  std::string MemoPath(const KindCase& k, const std::string& name = "kind") {
    return Path(name + "." + k.ext);
  }
};

// Memos written through streams are stored in each file's own form, read back
// the same by us, dbfread and XBase, and the header's next free block follows
// the file, so XBase appends a memo after ours without harm.
TEST_F(MemoBlobTest, StreamsStoreEachKindInItsOwnFormForOutsideReaders) {
  const std::string longText = std::string(1500, 'x') + "\r\nend";
  for (const KindCase& k : Kinds()) {
    SCOPED_TRACE(k.name);
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) std::filesystem::remove(entry.path());
    const std::string table = OpenKind(k);
    changes_ = 0;
    AppendWithMemo("one", "");
    AppendWithMemo("two", "");
    AppendWithMemo("three", "");
    const std::int32_t b1 = StreamWrite(1, "abc");
    ASSERT_GT(b1, 0) << ErrorDetail;
    EXPECT_EQ(changes_, 1);
    const std::int32_t b2 = StreamWrite(2, longText, false, 700);
    ASSERT_GT(b2, b1) << ErrorDetail;
    EXPECT_EQ(StreamRead(1), "abc");
    EXPECT_EQ(StreamRead(2), longText);
    EXPECT_EQ(StreamRead(3), "");
    std::string data;
    ASSERT_TRUE(ReadMemoBytes(b2, data, "Test"));
    EXPECT_EQ(data, longText);
    const std::uint16_t bs = CurrentMemoInfo()->BlockSize;
    CloseWorkArea();

    const std::string memo = ReadBytes(MemoPath(k));
    EXPECT_EQ(memo.substr(static_cast<std::size_t>(b1) * bs, k.stored.size()), k.stored);
    const std::uint32_t next = k.version == 0xF5 ? (static_cast<std::uint8_t>(memo[0]) << 24 |
                                                    static_cast<std::uint8_t>(memo[1]) << 16 |
                                                    static_cast<std::uint8_t>(memo[2]) << 8 |
                                                    static_cast<std::uint8_t>(memo[3]))
                                                 : dbftest::get32(memo, 0);
    EXPECT_EQ(next, (memo.size() + bs - 1) / bs) << "next free block follows the file";
    if (k.version == 0x83) {
      EXPECT_EQ(memo.size() % 512, 0u);
      EXPECT_EQ(memo.find("\xFF\xFF\x08\x00"), std::string::npos) << "no dBASE IV block headers";
    }

    if (work_areas_test::HaveDbfread()) {
      EXPECT_EQ(DbfreadNotes(table), "'abc'\n'" + std::string(1500, 'x') + "\\r\\nend'\nNone\n");
    }
    if (HavePerlXBase()) {
      EXPECT_EQ(XBaseNotes(table), "[abc]\n[" + std::string(1500, 'x') + "\\r\\nend]\n[]\n");
      const std::string script =
          "use XBase; my $t = XBase->new($ARGV[0]) or die XBase->errstr;\n"
          "$t->update_record_hash(2, 'NOTE' => 'from xbase') or die $t->errstr; $t->close;\n";
      WriteBytes(Path("add.pl"), script);
      ASSERT_EQ(work_areas_test::RunCommand("perl " + orvane_test::Quote(Path("add.pl")) + " " + orvane_test::Quote(table))
                    .status,
                0);
      Use(table + " EXCLUSIVE");
      ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
      EXPECT_EQ(StreamRead(1), "abc");
      EXPECT_EQ(StreamRead(2), longText);
      EXPECT_EQ(StreamRead(3), "from xbase");
      CloseWorkArea();
    }
  }
}

// The routines underneath: the block handed back is negated for dBASE III
// files (the record keeps the plain number), and a dBASE IV write stores a new
// memo at the end, leaving the old memo's blocks alone.
TEST_F(MemoBlobTest, WriteStoresANewMemoAndTheSignTellsADbase3File) {
  for (const KindCase& k : Kinds()) {
    SCOPED_TRACE(k.name);
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) std::filesystem::remove(entry.path());
    OpenKind(k);
    const std::int32_t old = AppendWithMemo("one", "old memo");
    ASSERT_GT(old, 0);
    const std::int32_t handed = OpenBlobStream(false, 0, 2);
    ASSERT_NE(handed, 0) << ErrorDetail;
    EXPECT_EQ(handed < 0, k.version == 0x83);
    EXPECT_EQ(WriteBlobStream("abc", 3), 3);
    DestroyBlobDescriptor();
    ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
    const std::int32_t block = handed < 0 ? -handed : handed;
    EXPECT_GT(block, old);
    std::string data;
    ASSERT_TRUE(ReadMemoBytes(block, data, "Test"));
    EXPECT_EQ(data, "abc");
    ASSERT_TRUE(ReadMemoBytes(old, data, "Test"));
    EXPECT_EQ(data, "old memo");
    CloseWorkArea();
  }
}

struct ReadCase {
  const char* name;
  std::uint8_t version;
  std::string memoAfterHeader;  // the memo file from block 1 (512-byte blocks)
  std::int32_t block;
  std::string expect;
  std::int32_t size;            // what Size reports
};

// Reading follows the stored form: blank fields, text ended by 1A, memos with
// either block header, an empty headered memo.
TEST_F(MemoBlobTest, ReadingFollowsTheStoredForm) {
  std::string d4head = Dbase4Header(3, 512);
  d4head.resize(512, '\0');
  std::string foxHead(512, '\0');
  foxHead.replace(0, 4, Be32(3));
  foxHead[6] = 2;  // block size 512
  const std::vector<ReadCase> cases = {
      {"blank field", 0x83, PadTo("hello\x1A", 512), 0, "", 0},
      {"dBASE III text", 0x83, PadTo("hello\x1A\x1A", 512), 1, "hello", 5},
      {"dBASE III text to the end of the file", 0x83, "to the end", 1, "to the end", 0},
      {"dBASE III with a block header", 0x83, PadTo(Dbase4Memo("head\x1A" "ed"), 512), 1, "head\x1A" "ed", 7},
      {"dBASE IV", 0x8B, PadTo(Dbase4Memo("four"), 512) + "next", 1, "four", 4},
      {"dBASE IV empty", 0x8B, PadTo(Dbase4Memo(""), 512) + "next", 1, "", 0},
      {"FoxPro", 0xF5, PadTo(Be32(1) + Be32(3) + "fox", 512), 1, "fox", 3},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string header = c.version == 0x83 ? EmptyDbase3().substr(0, 512) : c.version == 0xF5 ? foxHead : d4head;
    Use(MakeTableOfKind(c.name[0] == 'F' ? "fox" : "t", c.version, header + c.memoAfterHeader) + " EXCLUSIVE");
    ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
    ClearRecord();
    SetSlot<std::int32_t>(2, c.block);
    Append();
    Go(1);
    TBlobStream s(Binding(), TBlobStream::bmRead, false);
    EXPECT_EQ(s.Size(), c.size);
    std::string out(64, '\0');
    out.resize(static_cast<std::size_t>(s.Read(out.data(), 64)));
    EXPECT_EQ(out, c.expect);
    EXPECT_EQ(ErrorCode, 0) << ErrorDetail;
    s.Close();
    CloseWorkArea();
  }
}

struct OemCase {
  const char* name;
  bool oem;
  std::string stored;  // the memo's bytes in the file
  std::string given;   // what the reader gets and the writer gives
};

// OEM tables: text is converted both ways; a first piece that is not text
// switches conversion off for the whole stream.
TEST_F(MemoBlobTest, OemTextIsConvertedUnlessTheFirstPieceIsBinary) {
  const std::vector<OemCase> cases = {
      {"OEM text", true, "\x81" "ber gr\x94\xE1" "e", "\xFC" "ber gr\xF6\xDF" "e"},
      {"binary", true, std::string("\x01\x81\x94", 3), std::string("\x01\x81\x94", 3)},
      {"no conversion", false, "\x81" "ber", "\x81" "ber"},
  };
  Use(MakeNotesTable("oem.dbf") + " EXCLUSIVE");
  ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
  for (const OemCase& c : cases) {
    SCOPED_TRACE(c.name);
    AppendWithMemo("r", "");
    const std::int32_t rec = RecNo();
    const std::int32_t block = StreamWrite(rec, c.given, c.oem);
    std::string stored;
    ASSERT_TRUE(ReadMemoBytes(block, stored, "Test"));
    EXPECT_EQ(stored, c.stored);
    EXPECT_EQ(StreamRead(rec, c.oem), c.given);
  }
}

// With record filters the stream and the memo unit's own reader and writer
// see the same windows, in every kind and across window edges.
TEST_F(MemoBlobTest, RecordFiltersSeeTheSameWindowsAsTheMemoUnit) {
  const TRecordFilter flip = [](char* text, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) text[i] = static_cast<char>(text[i] ^ 0x55);
  };
  std::string text;
  for (int i = 0; text.size() < 1300; ++i) text += "line " + std::to_string(i) + "\r\n";
  text += "end";
  for (const KindCase& k : Kinds()) {
    SCOPED_TRACE(k.name);
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) std::filesystem::remove(entry.path());
    const std::string table = OpenKind(k);
    CloseWorkArea();
    UseFiltered(table + " EXCLUSIVE", nullptr, 0, flip, flip);
    ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
    AppendWithMemo("ours", "");
    AppendWithMemo("unit", text);
    const std::int32_t block = StreamWrite(1, text, false, 300);
    std::string data;
    ASSERT_TRUE(ReadMemoBytes(block, data, "Test"));
    EXPECT_EQ(data, text);
    EXPECT_EQ(StreamRead(2), text);
    EXPECT_EQ(ReadBytes(MemoPath(k)).find("line 1"), std::string::npos) << "stored through the filter";
    CloseWorkArea();
  }
}

// Faults: a seek past the end, a damaged length, a write refused half way,
// two streams on one area, the table closed under a write stream, and an
// empty write.
TEST_F(MemoBlobTest, SeeksPastTheEndReadNothingAndWriteZeros) {
  Use(MakeNotesTable("seek.dbf") + " EXCLUSIVE");
  ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
  AppendWithMemo("r", "hello");
  {
    TBlobStream s(Binding(), TBlobStream::bmRead, false);
    EXPECT_EQ(s.Seek(100, 0), 100);
    char buf[8];
    EXPECT_EQ(s.Read(buf, sizeof buf), 0);
    EXPECT_EQ(s.Seek(-10, 0), 0);
    EXPECT_EQ(s.Seek(-2, 2), 3);
    EXPECT_EQ(s.Read(buf, sizeof buf), 2);
    EXPECT_EQ(std::string(buf, 2), "lo");
  }
  AppendWithMemo("w", "");
  Go(2);
  {
    TBlobStream s(Binding(), TBlobStream::bmWrite, false);
    EXPECT_EQ(s.Write("ab", 2), 2);
    EXPECT_EQ(s.Seek(10, 0), 10);
    EXPECT_EQ(s.Write("cd", 2), 2);
    EXPECT_EQ(s.Seek(0, 0), 0);
    EXPECT_EQ(s.Write("AB", 2), 2);  // overwriting the start keeps the rest
    EXPECT_EQ(s.Size(), 12);
  }
  EXPECT_EQ(StreamRead(2), std::string("AB") + std::string(8, '\0') + "cd");
  EXPECT_EQ(ErrorCode, 0) << ErrorDetail;
}

TEST_F(MemoBlobTest, DamagedLengthsAreReportedNotOffered) {
  struct Case {
    const char* name;
    std::uint8_t version;
    std::string memo;
  };
  std::string d4head = Dbase4Header(3, 512);
  d4head.resize(512, '\0');
  std::string foxHead(512, '\0');
  foxHead.replace(0, 4, Be32(3));
  foxHead[6] = 2;
  const std::vector<Case> cases = {
      {"dBASE IV length past the file", 0x8B, d4head + std::string("\xFF\xFF\x08\x00", 4) + Le32(0x7FFFFFF0) + "x"},
      {"dBASE IV length below its header", 0x8B, d4head + std::string("\xFF\xFF\x08\x00", 4) + Le32(3) + "x"},
      {"FoxPro length past the file", 0xF5, foxHead + Be32(1) + Be32(0xFFFFFFF0) + "x"},
      {"block beyond the file", 0x8B, d4head + PadTo(Dbase4Memo("x"), 512)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Use(MakeTableOfKind("bad", c.version, c.memo) + " EXCLUSIVE");
    ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
    ClearRecord();
    SetSlot<std::int32_t>(2, c.name[0] == 'b' ? 40 : 1);
    Append();
    ErrorCode = 0;
    TBlobStream s(Binding(), TBlobStream::bmRead, false);
    EXPECT_TRUE(ErrorCode == 30 || ErrorCode == 1003) << ErrorCode;
    EXPECT_NE(ErrorDetail.find("Record # 1 [CreateBlobDescriptor]"), std::string::npos) << ErrorDetail;
    EXPECT_EQ(s.Size(), 0);
    char buf[8];
    EXPECT_EQ(s.Read(buf, sizeof buf), 0);
    s.Close();
    CloseWorkArea();
    std::filesystem::remove(Path("bad.dbt"));
    std::filesystem::remove(Path("bad.fpt"));
  }
}

// A dBASE III memo cannot hold 1A: the write is refused half way, the memo
// file goes back to its size, and the record keeps its old memo.
TEST_F(MemoBlobTest, RefusedWriteIsTakenBackAndTheRecordKeepsItsMemo) {
  OpenKind(Kinds()[0]);
  const std::int32_t old = AppendWithMemo("r", "kept");
  const auto before = std::filesystem::file_size(MemoPath(Kinds()[0]));
  {
    TBlobStream s(Binding(), TBlobStream::bmWrite, false);
    EXPECT_EQ(s.Write("first part ", 11), 11);
    EXPECT_EQ(s.Write("a\x1A" "b", 3), 0);
    EXPECT_EQ(ErrorCode, 1005);
    EXPECT_NE(ErrorDetail.find("cannot hold the byte 1A"), std::string::npos) << ErrorDetail;
    EXPECT_EQ(s.Write("more", 4), 0) << "the stream stays closed";
    s.Close();
    EXPECT_FALSE(s.Modified());
  }
  EXPECT_EQ(GetSlot<std::int32_t>(2), old);
  EXPECT_EQ(changes_, 0);
  EXPECT_EQ(std::filesystem::file_size(MemoPath(Kinds()[0])), before);
  EXPECT_EQ(StreamRead(1), "kept");
  EXPECT_GT(StreamWrite(1, "after"), old);
  EXPECT_EQ(StreamRead(1), "after");
}

// A second stream on the area finishes the first one's memo, which stays the
// record's and whole; the first stream then does nothing more. Closing the
// table under a write stream finishes it too.
TEST_F(MemoBlobTest, SecondStreamOrClosingFinishesTheOpenWrite) {
  for (const KindCase& k : Kinds()) {
    SCOPED_TRACE(k.name);
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) std::filesystem::remove(entry.path());
    OpenKind(k);
    AppendWithMemo("a", "");
    AppendWithMemo("b", "second");
    Go(1);
    auto first = std::make_unique<TBlobStream>(Binding(), TBlobStream::bmWrite, false);
    EXPECT_EQ(first->Write("first", 5), 5);
    std::int32_t firstBlock = slot_;
    Go(2);
    std::int32_t secondSlot = GetSlot<std::int32_t>(2);
    TBlobBinding b2;
    b2.Area = CurrentArea;
    b2.BlockSlot = &secondSlot;
    {
      TBlobStream second(b2, TBlobStream::bmRead, false);
      char buf[16];
      EXPECT_EQ(second.Read(buf, sizeof buf), 6);
      EXPECT_EQ(first->Write("lost", 4), 0);
      EXPECT_EQ(first->Seek(0, 0), 0);
    }
    Go(1);
    first->Close();
    first.reset();
    ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
    EXPECT_EQ(GetSlot<std::int32_t>(2), firstBlock);
    EXPECT_EQ(StreamRead(1), "first");

    // The table closed while a stream writes: the memo is finished in the file.
    Go(2);
    std::int32_t closing = 0;
    {
      TBlobStream s(Binding(), TBlobStream::bmWrite, false);
      EXPECT_EQ(s.Write("closing", 7), 7);
      closing = slot_;
      CloseWorkArea();
      SetErrorCheck(false);
    }
    ErrorCode = 0;
    Use(Path(std::string("kind.dbf")) + " EXCLUSIVE");
    ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
    std::string data;
    ASSERT_TRUE(ReadMemoBytes(closing, data, "Test"));
    EXPECT_EQ(data, "closing");
    if (k.version == 0) {
      EXPECT_NE(dbftest::get32(ReadBytes(MemoPath(k)), 0), 0x7FFFFFFFu);
    }
    CloseWorkArea();
  }
}

// A write stream closed without writing clears the field; a read stream
// changes nothing; a throwing field-change event reaches the handler; a field
// without field number opens nothing.
TEST_F(MemoBlobTest, EmptyWriteClearsTheField) {
  OpenKind(Kinds()[1]);
  AppendWithMemo("r", "something");
  const auto before = std::filesystem::file_size(MemoPath(Kinds()[1]));
  EXPECT_EQ(StreamWrite(1, ""), 0);
  EXPECT_EQ(changes_, 1);
  EXPECT_EQ(stores_, 1);
  EXPECT_LE(std::filesystem::file_size(MemoPath(Kinds()[1])), (before + 511) / 512 * 512) << "no blocks left taken";
  EXPECT_EQ(StreamRead(1), "");
  EXPECT_EQ(changes_, 1);

  // A field-change event that throws goes to the exception handler; the memo stays stored.
  std::exception_ptr caught;
  {
    TBlobBinding b = Binding();
    b.FieldChanged = [] { throw std::runtime_error("handler"); };
    b.HandleException = [&caught](std::exception_ptr e) { caught = e; };
    TBlobStream s(b, TBlobStream::bmWrite, false);
    EXPECT_EQ(s.Write("kept", 4), 4);
    EXPECT_NO_THROW(s.Close());
  }
  EXPECT_TRUE(caught != nullptr);
  EXPECT_EQ(StreamRead(1), "kept");

  TBlobBinding unbound = Binding();
  unbound.BlockSlot = nullptr;
  TBlobStream s(unbound, TBlobStream::bmWrite, false);
  EXPECT_EQ(s.Write("x", 1), 0);
  EXPECT_EQ(s.Size(), 0);
}

}  // namespace

namespace {

// A write stream on a shared table holds the memo header lock for its whole
// life: another area can neither add a memo nor open a write stream until it
// is closed, and then finds the streamed memo whole.
TEST_F(MemoBlobTest, WriteStreamHoldsTheHeaderLockOfASharedMemoFile) {
  const std::string t = MakeNotesTable("shared.dbf");
  Use(t + " EXCLUSIVE");
  AppendWithMemo("r", "");
  CloseWorkArea();
  Select(1);
  Use(t + " ALIAS ONE");
  ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
  GoTop();
  TBlobBinding b1 = Binding();
  b1.StoreRecord = nullptr;
  auto first = std::make_unique<TBlobStream>(b1, TBlobStream::bmWrite, false);
  EXPECT_EQ(first->Write("streamed", 8), 8);
  const std::int32_t block = slot_;
  EXPECT_TRUE(CurrentMemoInfo()->HeaderLocked);

  Select(2);
  Use(t + " ALIAS TWO");
  ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
  EXPECT_EQ(AddMemo("blocked"), 0);
  EXPECT_EQ(ErrorCode, 1017);
  std::int32_t otherSlot = 0;
  TBlobBinding b2;
  b2.Area = 2;
  b2.BlockSlot = &otherSlot;
  {
    TBlobStream other(b2, TBlobStream::bmWrite, false);
    EXPECT_EQ(other.Write("x", 1), 0);
  }
  EXPECT_EQ(otherSlot, 0);

  first->Close();
  first.reset();
  Select(2);
  ErrorCode = 0;
  EXPECT_GT(AddMemo("now"), block);
  EXPECT_EQ(ErrorCode, 0) << ErrorDetail;
  std::string data;
  ASSERT_TRUE(ReadMemoBytes(block, data, "Test"));
  EXPECT_EQ(data, "streamed");
  CloseAllWorkAreas();
}

}  // namespace
