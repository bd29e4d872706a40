// Tables written by other programs, read by the engine and compared with
// what python3-dbfread reads from the same bytes; tables the engine changed,
// read back by dbfread.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>

#include "Clock.h"
#include "Regional.h"
#include "common/TempDir.h"
#include "table-engine/tables/dbf_file_test_support.h"
#include "base/EngineState.h"
#include "tables/DbfFile.h"
#include "common/Shell.h"

using namespace dbftest;

namespace {

// Each test copies these fixtures into its temp directory before reading them, so the fixtures
// themselves are never opened or changed.
const char* const kTables[] = {"baltim.dbf",   "baltim_multi.dbf", "columbus.dbf",
                               "sids.dbf",     "storms2d.dbf",     "storms_xyz_feature.dbf"};

// True only when python3 exits with status 0, that is, when the import succeeded; all of its
// output is thrown away.
bool HaveDbfread() { return std::system("/usr/bin/python3 -c 'import dbfread' >/dev/null 2>&1") == 0; }

using orvane_test::RunCommand;

// Writes two lowercase digits per byte, high nibble first, the same form as Python's bytes.hex();
// for example, byte 0x1A becomes "1a".
std::string Hex(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// dbfread's view of a table: the record count, one line per field and one
// line per present record with every field's raw bytes in hex.
std::string DbfreadListing(const std::string& path) {
  // With raw=True dbfread hands back each field's bytes undecoded. Field names are uppercased so
  // that both listings can be compared as plain text.
  const std::string script =
      "import sys, dbfread\n"
      "t = dbfread.DBF(sys.argv[1], raw=True)\n"
      "print('N', t.header.numrecords)\n"
      "for f in t.fields: print('F', f.name.upper(), f.type, f.length, f.decimal_count)\n"
      "for r in t: print('R', ','.join(v.hex() for v in r.values()))\n";
  // The script is written next to the table, inside the test's temp directory.
  const std::string scriptPath = path + ".py";
  WriteAll(scriptPath, script);
  return RunCommand("/usr/bin/python3 '" + scriptPath + "' '" + path + "'");
}

// The same listing from the engine.
std::string EngineListing(const std::string& path) {
  TDbfFileState area;
  area.FileName = path;
  OpenDbf(area);
  std::ostringstream out;
  out << "N " << area.RecordCount << '\n';
  for (const auto& f : area.Fields)
    out << "F " << f.Name << ' ' << f.Type << ' ' << int(f.Length) << ' ' << int(f.Decimals) << '\n';
  // Records are numbered from 1 through RecordCount.
  for (std::int32_t n = 1; n <= area.RecordCount; ++n) {
    GetDbfRecord(area, n);
    // Records flagged '*' are skipped, so the listing holds only present records, as the 'R' lines
    // of the dbfread listing do.
    if (area.Record[0] == '*') continue;
    out << 'R';
    for (std::size_t i = 0; i < area.Fields.size(); ++i) {
      const auto& f = area.Fields[i];
      // Offset counts from the start of the record image, and the deletion flag is byte 0.
      out << (i == 0 ? " " : ",") << Hex(std::string_view(area.Record).substr(f.Offset, f.Length));
    }
    out << '\n';
  }
  CloseDbf(area);
  return out.str();
}

class DbfOracle : public ::testing::Test {
 protected:
  // The fixed clock makes the last-update date written on append a known value, which the header
  // check after the append relies on.
  void SetUp() override {
    ResetRegional();
    EngineStart();
    SetRaiseMode(true);
    SetClock(std::make_shared<FixedClock>(LocalDateTime{2026, 3, 14}));
  }
  // Clearing the clock and restarting the engine keep this test's settings out of later tests.
  void TearDown() override {
    SetClock(nullptr);
    EngineStart();
  }
  std::string copyFixture(const std::string& name) {
    const std::string path = (tmp / name);
    WriteAll(path, ReadAll(std::string(ORVANE_FIXTURES_DIR) + "/" + name));
    return path;
  }
  orvane_test::TempDir tmp{"dbf"};
};

}  // namespace

TEST_F(DbfOracle, EveryFieldOfEveryRecordMatchesDbfread) {
  if (!HaveDbfread()) GTEST_SKIP() << "python3-dbfread is not installed (/usr/bin/python3 -c 'import dbfread')";
  for (const char* name : kTables) {
    const std::string path = copyFixture(name);
    const std::string theirs = DbfreadListing(path);
    // An empty listing means dbfread produced nothing, so there is nothing to compare and the test
    // stops.
    ASSERT_FALSE(theirs.empty()) << name;
    EXPECT_EQ(EngineListing(path), theirs) << name;
  }
}

// This test needs no dbfread: it checks that opening and reading alone write nothing.
TEST_F(DbfOracle, ReadingLeavesTheFileByteIdentical) {
  for (const char* name : kTables) {
    const std::string path = copyFixture(name);
    const std::string before = ReadAll(path);
    EngineListing(path);
    EXPECT_EQ(ReadAll(path), before) << name;
  }
}

TEST_F(DbfOracle, AnAppendedTableReadsBackInDbfread) {
  const bool oracle = HaveDbfread();
  for (const char* name : {"sids.dbf", "storms_xyz_feature.dbf"}) {  // with and without a final 0x1A
    const std::string path = copyFixture(name);
    const std::string before = ReadAll(path);
    TDbfFileState area;
    area.FileName = path;
    OpenDbf(area);
    const std::int32_t count = area.RecordCount;
    // The last record serves as a template, and its last field is filled with '7' so the appended
    // record can be told apart in the read-back.
    GetDbfRecord(area, count);
    std::string added = area.Record;
    const auto& last = area.Fields.back();
    added.replace(last.Offset, last.Length, std::string(last.Length, '7'));
    area.Record = added;
    AppendDbfRecord(area);
    const std::vector<TFieldRecord> fields = area.Fields;
    CloseDbf(area);

    const std::string after = ReadAll(path);
    // The file should hold the header, count+1 records and one end byte. With a 100-byte header
    // and 3 old 20-byte records, that is 100+4*20+1 = 181.
    ASSERT_EQ(after.size(), area.HeaderSize + (count + 1u) * area.RecordSize + 1) << name;
    EXPECT_EQ(after.back(), '\x1A') << name;
    EXPECT_EQ(get32(after, 4), static_cast<std::uint32_t>(count + 1)) << name;
    // Only the date and the count change in the header.
    std::string header = before.substr(0, area.HeaderSize);
    // The date bytes are set to the fixed clock's date from SetUp.
    header.replace(1, 3, std::string("\x7E\x03\x0E", 3));  // 2026-03-14
    put32(header, 4, static_cast<std::uint32_t>(count + 1));
    EXPECT_EQ(after.substr(0, area.HeaderSize), header) << name;
    // All old records must stay byte for byte as they were.
    EXPECT_EQ(after.substr(area.HeaderSize, count * std::size_t{area.RecordSize}),
              before.substr(area.HeaderSize, count * std::size_t{area.RecordSize}))
        << name;

    // Every file check above has run by this point; only the dbfread read-back needs the oracle.
    if (!oracle) continue;
    const std::string listing = DbfreadListing(path);
    EXPECT_NE(listing.find("N " + std::to_string(count + 1) + "\n"), std::string::npos) << name;
    // rfind finds the last record line; adding 3 skips the newline, the 'R' and the space.
    std::string lastLine = listing.substr(listing.rfind("\nR ") + 3);
    lastLine.pop_back();  // the line end
    std::string expected;
    for (std::size_t i = 0; i < fields.size(); ++i)
      expected += (i ? "," : "") + Hex(std::string_view(added).substr(fields[i].Offset, fields[i].Length));
    EXPECT_EQ(lastLine, expected) << name;
  }
  // Reports a skip so the missing read-back shows up, even though the file checks passed.
  if (!oracle) GTEST_SKIP() << "file checks done; python3-dbfread is not installed for the read-back";
}
