/*
 * Tests the dbf file layer: opening a table from its header bytes, reading and writing single
 * records, flagging deletions and closing, all on one TDbfFileState that each test fills in. The
 * fixture fixes the clock at 2026-03-14, so the date stamp a close writes can be checked byte for
 * byte, and it resets the engine before and after each test. Tables are built as bytes by BuildDbf
 * or BuildDbf2 from a DbfSpec and written to a temporary folder. They are then opened through
 * open(), which reads the result from ErrorCode, or in raise mode, where each refusal must throw.
 * After OpenDbf, calls go through GetDbfRecord, PutDbfRecord, AppendDbfRecord or PutDeleteFlag,
 * and CloseDbf last.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "Clock.h"
#include "InOutError.h"
#include "Regional.h"
#include "common/DbfHeaderLengths.h"
#include "common/TempDir.h"
#include "table-engine/tables/dbf_file_test_support.h"
#include "base/EngineState.h"
#include "tables/DbfFile.h"

using namespace dbftest;

namespace {

// Each record is 1 + 10 + 3 = 14 bytes and the header is 32 + 2 * 32 + 1 = 97 bytes; these are the
// rs and header values the tests below compute by hand.
const std::vector<FieldSpec> kPeople = {{"NAME", 'C', 10, 0}, {"AGE", 'N', 3, 0}};

// Lays out one 14-byte record: the flag byte, the name padded on the right to 10 and the age
// padded on the left to 3, so person("Bob", "7") is a blank flag, "Bob" and seven blanks, then "
// 7". Names over 10 or ages over 3 characters are outside what it handles.
std::string person(const std::string& name, const std::string& age, char flag = ' ') {
  std::string r(1, flag);
  r += name + std::string(10 - name.size(), ' ');
  r += std::string(3 - age.size(), ' ') + age;
  return r;
}

// Three records, so RecordCount is 3 wherever the header count is left alone.
DbfSpec peopleSpec() {
  DbfSpec s;
  s.fields = kPeople;
  s.records = {person("Ann", "31"), person("Bob", "7"), person("Cy", "102")};
  return s;
}

class DbfFile : public ::testing::Test {
 protected:
  // The fixed clock makes every close that stamps a date write year 2026 - 1900 = 0x7E, month 0x03
  // and day 0x0E.
  void SetUp() override {
    ResetRegional();
    EngineStart();
    SetClock(std::make_shared<FixedClock>(LocalDateTime{2026, 3, 14}));
  }
  // Closes the handle directly, not through CloseDbf, so a test that stops midway leaves no header
  // rewrite behind; EngineStart then clears engine state for the next test.
  void TearDown() override {
    if (area.File.IsOpen()) area.File.Close();
    SetClock(nullptr);
    EngineStart();
  }

  std::string write(const std::string& name, const std::string& bytes) {
    const std::string path = (tmp / name);
    WriteAll(path, bytes);
    return path;
  }

  // Opens with automatic checking off and returns the code left behind.
  std::uint16_t open(const std::string& path) {
    // With checking off, a failure stays in ErrorCode and ErrorDetail, so the return value is the
    // only outcome a caller sees.
    SetErrorCheck(false);
    ErrorCode = 0;
    // A fresh state each time, so fields, record buffer and counts from an earlier open cannot
    // carry over.
    area = TDbfFileState{};
    area.FileName = path;
    OpenDbf(area);
    return ErrorCode;
  }

  orvane_test::TempDir tmp{"dbf"};
  TDbfFileState area;
};

// Gives "NAME C 10.0@1|AGE N 3.0@11" for the people table: offsets start at 1 because byte 0 of a
// record is the delete flag.
std::string describeFields(const TDbfFileState& a) {
  std::string out;
  for (const auto& f : a.Fields) {
    if (!out.empty()) out += '|';
    out += f.Name + ' ' + f.Type + ' ' + std::to_string(f.Length) + '.' + std::to_string(f.Decimals) + '@' +
           std::to_string(f.Offset);
  }
  return out;
}

}  // namespace

TEST_F(DbfFile, BadInputIsRefusedWithTheEngineErrorAndLeavesNothingOpen) {
  const std::string good = BuildDbf(peopleSpec());
  struct Row {
    const char* name;  // fixture file name: what it shows
    std::string bytes;
    std::uint16_t code;
    std::string detail;  // expected in the message; "%" stands for the full path
  };
  DbfSpec noDescriptors = peopleSpec();
  // 33 bytes hold the prolog and a terminator only, leaving room for no descriptor.
  noDescriptors.headerSize = 33;
  DbfSpec tooMany = peopleSpec();
  // Room for 256 descriptors, which this table refuses as out of range.
  tooMany.headerSize = 32 * 256 + 33;
  DbfSpec dbase7 = peopleSpec();
  // 0x04 is a valid version, so cutting the file at 40 bytes fails while reading, with code 100
  // rather than 210.
  dbase7.version = 0x04;
  DbfSpec terminatorFirst = peopleSpec();
  // No descriptors and one descriptor's room before 32 spare bytes, so the terminator sits where
  // the first descriptor would start; this case expects code 222.
  terminatorFirst.fields = {};
  terminatorFirst.headerSize = 32 + 32 + 1;
  terminatorFirst.extraAfterTerminator = 32;
  DbfSpec lowerType = peopleSpec();
  // A lower-case type letter is refused with 211, while lower-case names open (see
  // HeaderVariantsOpen).
  lowerType.fields[1].type = 'c';
  DbfSpec zeroRecordSize = peopleSpec();
  zeroRecordSize.recordSize = 0;
  DbfSpec pastRecordSize = peopleSpec();
  // 12 is under the 14 bytes the two fields need with the flag, as the expected message spells
  // out.
  pastRecordSize.recordSize = 12;
  // Room for three descriptors, one present and no terminator: the records
  // are taken for descriptors.
  DbfSpec noTerminator = peopleSpec();
  noTerminator.fields = {{"NAME", 'C', 10, 0}};
  noTerminator.terminator = false;
  noTerminator.headerSize = 32 + 3 * 32 + 1;
  // Twelve 11-byte records fill the two missing descriptor slots, and their bytes read as a
  // descriptor give the upper-cased z name and blank type of the expected message.
  noTerminator.records = std::vector<std::string>(12, " " + std::string(10, 'z'));
  // Cutting this file at 300 bytes leaves less than the 521-byte dBASE II header.
  std::string dbase2NoFields = BuildDbf2({}, {});
  std::string versionByte = good;
  // 0x30 is not among the seven versions IsValidDbfVersion accepts.
  versionByte[0] = 0x30;

  // Each detail is matched as a substring of the exception text, so the upper- and lower-case tags
  // are checked exactly as written.
  const Row rows[] = {
      {"empty_file.dbf", "", 210, "\r\n% is not a dBASE database. (Prolog is less than 32 bytes) [USE/OpenDBF]"},
      {"prolog_31_bytes.dbf", good.substr(0, 31), 210, "(Prolog is less than 32 bytes)"},
      {"invalid_version_byte.dbf", versionByte, 210, "% is not a dBASE database.(Invalid version byte)+ [USE/OpenDBF]"},
      {"no_descriptors.dbf", BuildDbf(noDescriptors), 210,
       "\r\nno_descriptors.dbf is not a dBASE database. (Number of fields is out of range) [Use/OpenDbf]"},
      {"256_descriptors.dbf", BuildDbf(tooMany), 210, "(Number of fields is out of range)"},
      {"truncated_descriptors.dbf", good.substr(0, 80), 100, "\r\nError reading % [Use/OpenDbf]"},
      {"dbase7_truncated_prolog.dbf", BuildDbf(dbase7).substr(0, 40), 100, "Error reading % [Use/OpenDbf]"},
      {"terminator_first.dbf", BuildDbf(terminatorFirst), 222, "Error reading % [Use/OpenDbf]"},
      {"lower_case_type.dbf", BuildDbf(lowerType), 211, "\r\nField: AGE [c] in % is not a valid field type"},
      {"zero_record_size.dbf", BuildDbf(zeroRecordSize), 210,
       "zero_record_size.dbf is not a dBASE database. (Record size is zero) [Use/OpenDbf]"},
      {"fields_past_record_size.dbf", BuildDbf(pastRecordSize), 210,
       "(Fields need 14 bytes, record size is 12) [Use/OpenDbf]"},
      {"missing_terminator.dbf", BuildDbf(noTerminator), 211, "Field:  ZZZZZZZZZ [ ] in % is not a valid field type"},
      {"dbase2_short_header.dbf", dbase2NoFields.substr(0, 300), 210,
       "% is not a dBASE database.(Header is less than 521 bytes) [Use/OpenDBF]"},
      {"dbase2_no_fields.dbf", dbase2NoFields, 210,
       "dbase2_no_fields.dbf is not a dBASE database.(Number of fields is out of range) [Use/OpenDbf]"},
  };
  // In raise mode every refusal must throw EQuarzelError; an OpenDbf that returns counts as a
  // failure of the row.
  SetRaiseMode(true);
  for (const auto& row : rows) {
    const std::string path = write(row.name, row.bytes);
    std::string expected = row.detail;
    if (const auto at = expected.find('%'); at != std::string::npos) expected.replace(at, 1, path);
    area = TDbfFileState{};
    area.FileName = path;
    try {
      OpenDbf(area);
      ADD_FAILURE() << row.name << ": opened";
    } catch (const EQuarzelError& e) {
      EXPECT_EQ(ErrorCode, row.code) << row.name;
      EXPECT_NE(std::string(e.what()).find(expected), std::string::npos) << row.name << ": " << e.what();
    }
    // Whatever the refusal, the state must end closed, with no handle and no fields or record
    // buffer left over.
    EXPECT_FALSE(area.File.IsOpen()) << row.name;
    EXPECT_EQ(area.State, dbfClosed) << row.name;
    EXPECT_TRUE(area.Record.empty() && area.Fields.empty()) << row.name;
  }

  // Not a file at all.
  std::filesystem::create_directory(tmp.path() / "a_folder.dbf");
  const struct {
    std::string path;
    std::uint16_t code;
  } notFiles[] = {{(tmp / "a_folder.dbf"), 5}, {(tmp / "missing.dbf"), 2}, {(tmp / "no/such/x.dbf"), 3}};
  for (const auto& nf : notFiles) {
    area = TDbfFileState{};
    area.FileName = nf.path;
    try {
      OpenDbf(area);
      ADD_FAILURE() << nf.path << ": opened";
    } catch (const EQuarzelError& e) {
      EXPECT_EQ(ErrorCode, nf.code) << nf.path;
      EXPECT_NE(std::string(e.what()).find("\r\nFailure to open " + nf.path + " [USE/OpenDbf]"), std::string::npos)
          << e.what();
    }
  }
}

// A header length that disagrees with the file's size, in the cases of
// common/DbfHeaderLengths.h, is refused in words naming the table and the
// lengths (a header length inside the descriptors in words of its own);
// the others open with the first county in the first record.
TEST_F(DbfFile, AHeaderLengthThatDisagreesWithTheSizeIsRefusedInWords) {
  const std::string sids = ReadAll(std::string(ORVANE_FIXTURES_DIR) + "/sids.dbf");
  // The fixture is 737 header bytes, 100 records of 626 bytes and one end byte, the size every
  // case derives its lengths from.
  ASSERT_EQ(sids.size(), 737u + 100u * 626u + 1u);
  const auto refused = [](const std::string& words) {
    return " is not a dBASE database. (Its header disagrees with its size: " + words + ") [Use/OpenDbf]";
  };
  for (const orvane_test::TDbfHeaderLengthCase& c : orvane_test::DbfHeaderLengthCases()) {
    SCOPED_TRACE(c.name);
    const std::uint16_t code = open(write(c.name, orvane_test::DbfHeaderLengthCaseBytes(sids, c)));
    // A length that stops inside the descriptors gets its own wording, checked before the
    // size-based refusal.
    if (c.insideDescriptors) {
      EXPECT_EQ(code, 210);
      EXPECT_EQ(ErrorDetail, c.name + (" is not a dBASE database. (Its header length of " +
                                       std::to_string(c.headerLength) +
                                       " bytes ends inside its field descriptors, so every value would be read "
                                       "from the wrong place) [Use/OpenDbf]"));
      EXPECT_FALSE(area.File.IsOpen());
      continue;
    }
    // Cases with words are refused with 210 and leave no handle open; the rest must open with
    // their expected count.
    if (!c.words.empty()) {
      EXPECT_EQ(code, 210);
      EXPECT_EQ(ErrorDetail, c.name + refused(c.words));
      EXPECT_FALSE(area.File.IsOpen());
      continue;
    }
    ASSERT_EQ(code, 0) << ErrorDetail;
    EXPECT_EQ(area.RecordCount, c.records);
    GetDbfRecord(area, 1);
    // A blank flag and the county name show the records are read from the right offset despite the
    // odd header length.
    EXPECT_EQ(area.Record.substr(0, 1), " ");
    EXPECT_NE(area.Record.find("Ashe"), std::string::npos) << area.Record.substr(0, 80);
    CloseDbf(area);
  }
  for (const orvane_test::TDbfHeaderLengthFixture& w : orvane_test::DbfHeaderLengthFixtures()) {
    SCOPED_TRACE(w.fixture);
    const std::string path = write(w.fixture, ReadAll(std::string(ORVANE_FIXTURES_DIR) + "/dbf/" + w.fixture));
    EXPECT_EQ(open(path), 210);
    EXPECT_EQ(ErrorDetail, w.fixture + refused(w.words));
    EXPECT_FALSE(area.File.IsOpen());
  }
}

TEST_F(DbfFile, InvalidTypeLeavesTheReadErrorWhenCheckingIsOff) {
  DbfSpec s = peopleSpec();
  s.fields[0].type = 'X';
  const std::string path = write("invalid_type.dbf", BuildDbf(s));
  // With checking off, a bad field type leaves code 211 but the generic read-error text, not the
  // field-type message seen in raise mode.
  EXPECT_EQ(open(path), 211);
  EXPECT_EQ(ErrorDetail, "Error reading " + path + " [Use/OpenDbf]");
  EXPECT_FALSE(area.File.IsOpen());
}

TEST_F(DbfFile, HeaderVariantsOpen) {
  struct Row {
    const char* name;
    DbfSpec spec;
    std::string fields;
    std::int32_t count;
    bool memo;
  };
  DbfSpec lowerName = peopleSpec();
  lowerName.version = 0x8B;
  // Lower-case names are upper-cased, and type 'b' is reported as M, which turns HasMemo on.
  lowerName.fields = {{"name", 'C', 10, 0}, {"notes", 'b', 3, 0}};
  DbfSpec trailing = peopleSpec();  // header size counts 263 bytes after the terminator
  trailing.extraAfterTerminator = 263;
  DbfSpec exactNoTerminator = peopleSpec();
  // A header that ends exactly at the last descriptor opens without a terminator byte.
  exactNoTerminator.terminator = false;
  DbfSpec negative = peopleSpec();
  // A count of 0xFFFFFFFF opens as an empty table rather than a huge one.
  negative.recordCount = 0xFFFFFFFF;
  DbfSpec countPastFile = peopleSpec();
  // The header claims 5 records; 3 are expected, the number the file holds.
  countPastFile.recordCount = 5;
  DbfSpec dbase7 = peopleSpec();
  dbase7.version = 0x8C;
  DbfSpec fox = peopleSpec();
  fox.version = 0xF5;
  // The 11-letter name is cut to 10, and 'P' is reported as M with its length kept.
  fox.fields = {{"ABCDEFGHIJK", 'C', 10, 2}, {"P", 'P', 3, 0}};
  DbfSpec wideRecord = peopleSpec();  // the header's record size wins when larger
  // A record size of 20 against 14 bytes of fields: the buffer takes the header's 20 and the one
  // record read back is 20 blanks.
  wideRecord.recordSize = 20;
  wideRecord.records = {std::string(20, ' ')};

  const Row rows[] = {
      {"lower_case_names", lowerName, "NAME C 10.0@1|NOTES M 3.0@11", 3, true},
      {"bytes_after_terminator", trailing, "NAME C 10.0@1|AGE N 3.0@11", 3, false},
      {"no_terminator_exact_header", exactNoTerminator, "NAME C 10.0@1|AGE N 3.0@11", 3, false},
      {"negative_record_count", negative, "NAME C 10.0@1|AGE N 3.0@11", 0, false},
      {"count_past_file", countPastFile, "NAME C 10.0@1|AGE N 3.0@11", 3, false},  // the records there
      {"dbase7_with_memo", dbase7, "NAME C 10.0@1|AGE N 3.0@11", 3, true},
      {"foxpro", fox, "ABCDEFGHIJ C 10.2@1|P M 3.0@11", 3, true},
      {"wide_record", wideRecord, "NAME C 10.0@1|AGE N 3.0@11", 1, false},
  };
  for (const auto& row : rows) {
    ASSERT_EQ(open(write(std::string(row.name) + ".dbf", BuildDbf(row.spec))), 0) << row.name << ": " << ErrorDetail;
    EXPECT_EQ(describeFields(area), row.fields) << row.name;
    EXPECT_EQ(area.NumFields, area.Fields.size()) << row.name;
    EXPECT_EQ(area.RecordCount, row.count) << row.name;
    EXPECT_EQ(area.HasMemo, row.memo) << row.name;
    EXPECT_EQ(area.State, dbfOpen) << row.name;
    // No spec sets a date, so every row expects the same stamp, read back as yyyymmdd text.
    EXPECT_EQ(area.LastUpdate, "20251130") << row.name;
    EXPECT_EQ(area.Record.size(), area.RecordSize) << row.name;
    // A table with records starts on record 1; an empty one starts at both Bof and Eof with
    // RecordNumber 0.
    EXPECT_EQ(area.RecordNumber, row.count > 0 ? 1 : 0) << row.name;
    EXPECT_EQ(area.Eof, row.count <= 0) << row.name;
    EXPECT_EQ(area.Bof, row.count <= 0) << row.name;
    if (row.count > 0) {
      GetDbfRecord(area, 1);
      EXPECT_EQ(ErrorCode, 0) << row.name;
      EXPECT_EQ(area.Record, row.spec.records[0]) << row.name;
    }
    CloseDbf(area);
  }
}

TEST_F(DbfFile, RecordCountRepairTrustsTheFileSize) {
  DbfSpec s = peopleSpec();
  s.recordCount = 10;  // the header lies; the file holds 3 records and 0x1A
  const std::string path = write("count_repair.dbf", BuildDbf(s));
  // With repair on, the count comes from the file size: (file size - 97) / 14 whole records, here
  // 3 against the header's 10. The setting stays on for the two opens below.
  RecCountRepair = true;
  EXPECT_EQ(open(path), 0);
  EXPECT_EQ(area.RecordCount, 3);
  CloseDbf(area);

  // A file that ends with its header: no records, whatever the header says.
  const std::string full = BuildDbf(s);
  // 97 bytes: the file ends with its header, so the count is 0 although the header says 10.
  EXPECT_EQ(open(write("header_only.dbf", full.substr(0, 32 + 2 * 32 + 1))), 0);
  EXPECT_EQ(area.RecordCount, 0);
  EXPECT_TRUE(area.Eof && area.Bof);
  // A record cut short counts as missing.
  EXPECT_EQ(open(write("cut_record.dbf", full.substr(0, 32 + 2 * 32 + 1 + 14 + 5))), 0);
  EXPECT_EQ(area.RecordCount, 1);
}

TEST_F(DbfFile, ReadsOutsideTheRecordsChangeNothing) {
  const std::string path = write("cut_after_open.dbf", BuildDbf(peopleSpec()));
  ASSERT_EQ(open(path), 0);
  // Another program cuts the third record short while the table is open
  // (before this one has read a record: a table held exclusively keeps
  // what it read).
  std::filesystem::resize_file(path, 32 + 2 * 32 + 1 + 2 * 14 + 5);
  GetDbfRecord(area, 2);
  ASSERT_EQ(ErrorCode, 0);
  const std::string before = area.Record;

  struct Row {
    std::int32_t n;
    std::uint16_t code;
    std::string detail;
  };
  // Numbers outside 1..RecordCount give 212; record 3 is in range but past the file's end and
  // gives 213.
  const Row rows[] = {
      {0, 212, "Invalid record number = 0 (" + path + ")  [GetDbfRecord]"},
      {4, 212, "Invalid record number = 4 (" + path + ")  [GetDbfRecord]"},
      {-1234567, 212, "Invalid record number = -12345 (" + path + ")  [GetDbfRecord]"},
      {3, 213, "File:  " + path + "  [GetDbfRecord]"},  // past the end of the file
  };
  for (const auto& row : rows) {
    ErrorCode = 0;
    GetDbfRecord(area, row.n);
    EXPECT_EQ(ErrorCode, row.code) << row.n;
    EXPECT_EQ(ErrorDetail, row.detail) << row.n;
    // A failed read leaves the buffer and position as record 2 left them.
    EXPECT_EQ(area.Record, before) << row.n;
    EXPECT_EQ(area.RecordNumber, 2) << row.n;
  }
}

TEST_F(DbfFile, AppendPastTheEndAddsOneRecordAndCloseEndsTheFile) {
  const std::string path = write("people.dbf", BuildDbf(peopleSpec()));
  ASSERT_EQ(open(path), 0);
  area.Record = person("Dee", "44");
  // A number past the end still appends exactly one record, numbered 4, not 8, and moves the state
  // to dbfAppended.
  PutDbfRecord(area, area.RecordCount + 5);
  ASSERT_EQ(ErrorCode, 0);
  EXPECT_EQ(area.RecordCount, 4);
  EXPECT_EQ(area.RecordNumber, 4);
  EXPECT_EQ(area.State, dbfAppended);
  area.Record = person("Eve", "5");
  AppendDbfRecord(area);
  area.Record = person("Bo", "8");
  PutDbfRecord(area, 2);  // a rewrite keeps the appended state
  EXPECT_EQ(area.State, dbfAppended);
  CloseDbf(area);
  ASSERT_EQ(ErrorCode, 0);
  EXPECT_EQ(area.State, dbfClosed);

  const std::string bytes = ReadAll(path);
  const std::size_t header = 32 + 2 * 32 + 1, rs = 14;
  // 97 + 5 * 14 + 1 = 168 bytes: five records and one 0x1A end byte written at close.
  ASSERT_EQ(bytes.size(), header + 5 * rs + 1);
  EXPECT_EQ(bytes.back(), '\x1A');
  // Offset 4 holds the count as a 32-bit value; 5 shows the close counted both appends.
  EXPECT_EQ(get32(bytes, 4), 5u);
  EXPECT_EQ(bytes.substr(1, 3), std::string("\x7E\x03\x0E", 3));  // 2026-03-14
  EXPECT_EQ(bytes.substr(header + rs, rs), person("Bo", "8"));
  EXPECT_EQ(bytes.substr(header + 4 * rs, rs), person("Eve", "5"));

  ASSERT_EQ(open(path), 0);
  EXPECT_EQ(area.LastUpdate, "20260314");
  GetDbfRecord(area, 4);
  EXPECT_EQ(area.Record, person("Dee", "44"));
}

TEST_F(DbfFile, ATableOnlyReadIsNotWritten) {
  const std::string original = BuildDbf(peopleSpec());
  const std::string path = write("read_only_use.dbf", original);
  ASSERT_EQ(open(path), 0);
  for (std::int32_t n = 1; n <= area.RecordCount; ++n) GetDbfRecord(area, n);
  CloseDbf(area);
  EXPECT_EQ(ErrorCode, 0);
  // Reads alone leave the file byte for byte as built, with no new date stamp.
  EXPECT_EQ(ReadAll(path), original);
}

TEST_F(DbfFile, AFailedAppendIsNotCounted) {
  const std::string original = BuildDbf(peopleSpec());
  const std::string path = write("read_only_handle.dbf", original);
  // A read-only handle lets the open succeed but makes any record write fail.
  PlatformFileMode = fmOpenRead | fmShareDenyNone;
  ASSERT_EQ(open(path), 0);
  area.Record = person("Dee", "44");
  AppendDbfRecord(area);
  EXPECT_EQ(ErrorCode, 5);
  EXPECT_EQ(ErrorDetail, "File:  " + path + " [Replace/Append/PutDbfRecord]");
  // The failed append leaves count, position and state as before it, and the close then reports
  // nothing.
  EXPECT_EQ(area.RecordCount, 3);
  EXPECT_EQ(area.RecordNumber, 1);
  EXPECT_EQ(area.State, dbfOpen);
  CloseDbf(area);
  EXPECT_EQ(ErrorCode, 0);
  EXPECT_EQ(ReadAll(path), original);
}

TEST_F(DbfFile, HeaderRewriteFailureRaisesTheInOutErrorAndStillCloses) {
  const std::string path = write("mdx_flag_read_only.dbf", BuildDbf(peopleSpec()));
  PlatformFileMode = fmOpenRead | fmShareDenyNone;
  ASSERT_EQ(open(path), 0);
  // Byte 28 set with state dbfChanged makes the close rewrite the header, which the read-only
  // handle refuses.
  area.Header[28] = 1;
  area.State = dbfChanged;  // as setting the production index flag does
  try {
    CloseDbf(area);
    FAIL() << "no exception";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.ErrorCode(), 5);
    EXPECT_EQ(std::string(e.what()), "I/O error 5: " + path + " [CloseDbf]");
  }
  EXPECT_FALSE(area.File.IsOpen());
  EXPECT_EQ(area.State, dbfClosed);
}

TEST_F(DbfFile, HeaderRewriteKeepsWhatOthersWroteAndTheImagesFlag) {
  const std::string path = write("shared_header.dbf", BuildDbf(peopleSpec()));
  ASSERT_EQ(open(path), 0);
  {
    // Another handle writes bytes 16 to 27 while the table is open.
    std::fstream other(path, std::ios::binary | std::ios::in | std::ios::out);
    other.seekp(16);
    other.write("ABCDEFGHIJKL", 12);
  }
  area.Header[28] = 1;
  area.State = dbfChanged;
  CloseDbf(area);
  ASSERT_EQ(ErrorCode, 0);
  const std::string bytes = ReadAll(path);
  // The rewrite keeps those bytes, so it must not write back the whole header read at open; it
  // still writes byte 28 and the date.
  EXPECT_EQ(bytes.substr(16, 12), "ABCDEFGHIJKL");
  EXPECT_EQ(bytes[28], 1);
  EXPECT_EQ(bytes.substr(1, 3), std::string("\x7E\x03\x0E", 3));
  EXPECT_EQ(bytes.size(), BuildDbf(peopleSpec()).size());  // no end byte added without appends
}

TEST_F(DbfFile, DeleteFlagWritesOneByteOfAnExistingRecord) {
  const std::string original = BuildDbf(peopleSpec());
  const std::string path = write("delete_flag.dbf", original);
  ASSERT_EQ(open(path), 0);
  GetDbfRecord(area, 2);
  area.Record[0] = '*';
  // Only byte 0 goes to the file; the 'X' in the buffer never reaches it.
  area.Record[1] = 'X';  // only the flag goes to the file
  PutDeleteFlag(area, 2);
  ASSERT_EQ(ErrorCode, 0);
  EXPECT_EQ(area.State, dbfChanged);
  // Zero, past-the-end and negative numbers each give 212 with the DeleteRec/RecallRec tag, and
  // the flag write still leaves the state dbfChanged.
  for (std::int32_t bad : {0, 4, -3}) {
    PutDeleteFlag(area, bad);
    EXPECT_EQ(ErrorCode, 212) << bad;
    EXPECT_EQ(ErrorDetail, "Invalid record number = " + std::to_string(bad) + " (" + path + ")  [DeleteRec/RecallRec]");
    ErrorCode = 0;
  }
  PutDbfRecord(area, 0);
  EXPECT_EQ(ErrorCode, 212);
  CloseDbf(area);
  std::string expected = original;
  const std::size_t header = 32 + 2 * 32 + 1;
  // The expected file is the original with '*' at the start of record 2 (offset 97 + 14) and the
  // new date in bytes 1 to 3.
  expected[header + 14] = '*';
  expected.replace(1, 3, std::string("\x7E\x03\x0E", 3));
  EXPECT_EQ(ReadAll(path), expected);
}

TEST_F(DbfFile, OemTextIsStoredInOemAndFiltersRunInsideIt) {
  const std::string path = write("oem_text.dbf", BuildDbf(peopleSpec()));
  SetErrorCheck(false);
  area.FileName = path;
  // Text is converted to OEM on the way out and back on the way in, and the filters run on the OEM
  // bytes, between the conversion and the file.
  area.OemText = true;
  // The filters see the stored (OEM) text: 0x82 is the OEM e with acute.
  area.WriteFilter = [](char* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
      if (p[i] == '\x82') p[i] = '#';
  };
  area.ReadFilter = [](char* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
      if (p[i] == '#') p[i] = '\x82';
  };
  OpenDbf(area);
  ASSERT_EQ(ErrorCode, 0);
  // The ANSI é (0xE9) becomes 0x82 in OEM, which the write filter then turns into '#'.
  const std::string record = person("Ren\xE9\xE9", "12", '*');
  area.Record = record;
  PutDbfRecord(area, 1);
  ASSERT_EQ(ErrorCode, 0);
  // After the write the buffer holds the caller's ANSI record again, not the converted bytes.
  EXPECT_EQ(area.Record, record);  // the buffer holds ANSI text again
  const std::string stored = ReadAll(path).substr(32 + 2 * 32 + 1, 14);
  EXPECT_EQ(stored, person("Ren##", "12", '*'));

  area.OemText = true;
  area.WriteFilter = nullptr;
  // Without a write filter the OEM bytes 0x82 reach the file as they are.
  PutDbfRecord(area, 2);
  EXPECT_EQ(ReadAll(path).substr(32 + 2 * 32 + 1 + 14, 14), person("Ren\x82\x82", "12", '*'));
  // Record 1 reads back through the read filter ('#' to 0x82) and then to ANSI, giving the record
  // first written.
  GetDbfRecord(area, 1);
  EXPECT_EQ(area.Record, record);
  GetDbfRecord(area, 2);
  EXPECT_EQ(area.Record, record);
  CloseDbf(area);
}

TEST_F(DbfFile, DefaultExtensionPrefersTheNameThatExists) {
  struct Row {
    std::vector<std::string> present;
    std::string given, opened;
  };
  const Row rows[] = {
      {{"t.DBF"}, "t", "t.DBF"},
      {{"t.dbf", "t.DBF"}, "t", "t.dbf"},
      {{"t.dbf"}, "t", "t.dbf"},
      {{}, "t", "t.dbf"},
      {{"t.DBF"}, "t.dbf", "t.dbf"},
  };
  const std::string bytes = BuildDbf(peopleSpec());
  for (const auto& row : rows) {
    for (const auto& entry : std::filesystem::directory_iterator(tmp.path())) std::filesystem::remove(entry);
    for (const auto& name : row.present) write(name, bytes);
    const bool exists = std::find(row.present.begin(), row.present.end(), row.opened) != row.present.end();
    EXPECT_EQ(open((tmp / row.given)), exists ? 0 : 2) << row.given;
    EXPECT_EQ(area.FileName, (tmp / row.opened)) << row.given;
    if (exists) CloseDbf(area);
  }
}

TEST_F(DbfFile, OpenModeIsTheSettingOrTheOverride) {
  const std::string path = write("modes.dbf", BuildDbf(peopleSpec()));
  ASSERT_EQ(open(path), 0);
  // With no override the default mode holds the file exclusively, so a second OpenDbf on it fails
  // with 32.
  EXPECT_EQ(area.File.Mode(), 18);
  TDbfFileState second;
  second.FileName = path;
  OpenDbf(second);  // exclusive against exclusive
  EXPECT_EQ(ErrorCode, 32);
  CloseDbf(area);

  // A nonzero override replaces the default mode on the open.
  FileModeOverride = 0x40;
  ASSERT_EQ(open(path), 0);
  EXPECT_EQ(area.File.Mode(), 0x40);
  CloseDbf(area);
}

TEST_F(DbfFile, Dbase2TablesReadAndAppend) {
  const std::vector<FieldSpec> fields = {{"name", 'C', 10, 0}, {"AGE", 'N', 3, 0}};
  const std::string path = write("dbase2.dbf", BuildDbf2(fields, {person("Ann", "31"), person("Bob", "7")}));
  ASSERT_EQ(open(path), 0) << ErrorDetail;
  // dBASE II names are upper-cased like the others, and the header is a fixed 521 bytes.
  EXPECT_EQ(describeFields(area), "NAME C 10.0@1|AGE N 3.0@11");
  EXPECT_EQ(area.HeaderSize, 521);
  EXPECT_EQ(area.RecordCount, 2);
  EXPECT_EQ(area.LastUpdate, "20251130");
  EXPECT_FALSE(area.HasMemo);
  GetDbfRecord(area, 2);
  EXPECT_EQ(area.Record, person("Bob", "7"));
  area.Record = person("Cy", "102");
  AppendDbfRecord(area);
  CloseDbf(area);
  ASSERT_EQ(ErrorCode, 0);
  const std::string bytes = ReadAll(path);
  ASSERT_EQ(bytes.size(), 521u + 3 * 14 + 1);
  // dBASE II keeps the count as 16 bits at offset 1 and the date from offset 3 as month, day,
  // year.
  EXPECT_EQ(get16(bytes, 1), 3);
  EXPECT_EQ(bytes.substr(3, 3), std::string("\x03\x0E\x7E", 3));  // month, day, year
  EXPECT_EQ(bytes.substr(521 + 2 * 14, 14), person("Cy", "102"));
  EXPECT_EQ(bytes.back(), '\x1A');
}

TEST_F(DbfFile, VersionBytesAndByteSwaps) {
  int valid = 0;
  for (int b = 0; b < 256; ++b) valid += IsValidDbfVersion(static_cast<std::uint8_t>(b)) ? 1 : 0;
  // Exactly seven version bytes pass, the seven listed on the next line.
  EXPECT_EQ(valid, 7);
  for (std::uint8_t b : {0x02, 0x03, 0x04, 0x83, 0x8B, 0x8C, 0xF5}) EXPECT_TRUE(IsValidDbfVersion(b)) << int(b);
  EXPECT_EQ(SwapLong(0x11223344u), 0x44332211u);
  EXPECT_EQ(SwapWord(0xA1B2), 0xB2A1);
}

TEST_F(DbfFile, FlushReportsARefusal) {
  SetErrorCheck(false);
  PlatformFile closed;
  // A handle that was never opened cannot be flushed; this gives code 103 and the FlushFile
  // message.
  FlushFile(closed);
  EXPECT_EQ(ErrorCode, 103);
  EXPECT_EQ(ErrorDetail, "Unable to flush file [FlushFile]");
}
