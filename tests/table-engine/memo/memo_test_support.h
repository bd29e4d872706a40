#pragma once
// Helpers for the memo and locate tests: an engine with the memo unit
// started, tables with memo fields of the three memo file kinds, and the
// outside readers (python3 dbfread, Perl XBase) run on what we write.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/Shell.h"
#include "tables/WorkAreas.h"
#include "table-engine/tables/work_areas_test_support.h"
#include "table-engine/tables/dbf_file_test_support.h"
#include "memo/MemoFiles.h"
#include "expressions/Expressions.h"

namespace memotest {

using work_areas_test::ReadBytes;
using work_areas_test::WriteBytes;

inline bool HavePerlXBase() {
  return work_areas_test::RunCommand("perl -MXBase -e 1 2>/dev/null").status == 0;
}

inline std::string Le32(std::uint32_t v) {
  std::string s(4, '\0');
  dbftest::put32(s, 0, v);
  return s;
}

inline std::string Be32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// A dBASE IV memo as stored: FF FF 08 00, length + 8, the data.
inline std::string Dbase4Memo(const std::string& data) { return std::string("\xFF\xFF\x08\x00", 4) + Le32(static_cast<std::uint32_t>(data.size() + 8)) + data; }

// Pads bytes with zeros to a multiple of n.
inline std::string PadTo(std::string bytes, std::size_t n) {
  bytes.resize((bytes.size() + n - 1) / n * n, '\0');
  return bytes;
}

// A 24-byte dBASE IV memo header with next free block and block size.
inline std::string Dbase4Header(std::uint32_t next, std::uint16_t blockSize) {
  std::string h(24, '\0');
  dbftest::put32(h, 0, next);
  h.replace(8, 4, "TEST");
  dbftest::put16(h, 18, 258);
  dbftest::put16(h, 20, blockSize);
  return h;
}

class MemoTest : public work_areas_test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ParserStart();
    MemoStart();
  }
  void TearDown() override {
    EngineTest::TearDown();
    MemoHooks = TMemoHooks{};
    ExprMemoText = nullptr;
    FreeMemoLines();
  }

  // A table of fields NAME C10 and NOTE M made by table creation (dBASE IV memo).
  std::string MakeNotesTable(const std::string& name) {
    return MakeTable(name, {work_areas_test::Fld("NAME", 'C', 10), work_areas_test::Fld("NOTE", 'M', 10)});
  }

  // A table of version 0x83 or 0xF5 with fields NAME C10, NOTE M10 and no
  // records, with the memo file given as bytes.
  std::string MakeTableOfKind(const std::string& name, std::uint8_t version, const std::string& memoBytes) {
    dbftest::DbfSpec spec;
    spec.version = version;
    spec.fields = {{"NAME", 'C', 10}, {"NOTE", 'M', 10}};
    const std::string path = Path(name + ".dbf");
    WriteBytes(path, dbftest::BuildDbf(spec));
    WriteBytes(Path(name + (version == 0xF5 ? ".fpt" : ".dbt")), memoBytes);
    return path;
  }

  // Appends a record (the area must be held exclusively) with a name and memo text.
  std::int32_t AppendWithMemo(const std::string& name, const std::string& text) {
    ClearRecord();
    work_areas_test::SetText(1, name);
    const std::int32_t block = text.empty() ? 0 : AddMemo(text);
    work_areas_test::SetSlot<std::int32_t>(2, block);
    Append();
    return block;
  }

  // What python3 dbfread gives for field NOTE of every record, one per line,
  // trailing NUL bytes cut (it reads a dBASE IV memo's length field as the
  // data length, so the bytes after a memo come along).
  std::string DbfreadNotes(const std::string& table) {
    const std::string script =
        "import dbfread,sys\n"
        "for r in dbfread.DBF(sys.argv[1], encoding='latin-1', char_decode_errors='replace'):\n"
        "    v = r['NOTE']\n"
        "    print(repr(None if v is None else (v if isinstance(v, str) else v.decode('latin-1')).rstrip('\\x00')))\n";
    WriteBytes(Path("read_notes.py"), script);
    return work_areas_test::RunCommand("/usr/bin/python3 " + orvane_test::Quote(Path("read_notes.py")) + " " +
                                orvane_test::Quote(table) + " 2>&1")
        .output;
  }

  // What Perl's XBase gives for field NOTE of every record, one per line in
  // brackets, CR and LF shown as \r and \n.
  std::string XBaseNotes(const std::string& table) {
    const std::string script =
        "use XBase; my $t = XBase->new($ARGV[0]) or die XBase->errstr;\n"
        "for my $i (0 .. $t->last_record) { my ($d, $v) = $t->get_record($i, 'NOTE');\n"
        "  $v = '' unless defined $v; $v =~ s/\\r/\\\\r/g; $v =~ s/\\n/\\\\n/g; print \"[$v]\\n\"; }\n";
    WriteBytes(Path("read_notes.pl"), script);
    return work_areas_test::RunCommand("perl " + orvane_test::Quote(Path("read_notes.pl")) + " " +
                                orvane_test::Quote(table) + " 2>&1")
        .output;
  }
};

}  // namespace memotest
