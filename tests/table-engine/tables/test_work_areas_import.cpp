// Appending SDF and delimited text to a table: line ends, Ctrl-Z, quoting,
// field counts and type conversions, errors; and the file read back by
// python3-dbfread against Python's own CSV reader.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "EngineWindows.h"
#include "InOutError.h"
#include "tables/WorkAreas.h"
#include "table-engine/tables/work_areas_test_support.h"
#include "base/EngineState.h"
#include "tables/DbfFile.h"

namespace {

using work_areas_test::Fld;
using work_areas_test::GetSlot;
using work_areas_test::GetText;

// StoredRecords moves to each record in turn and takes the file's raw record from Dbf.Record,
// dropping byte 0, the deleted flag. It leaves the pointer on the last record.
class TextImport : public work_areas_test::EngineTest {
 protected:
  // The records' data (without the deleted flag), as stored in the file.
  std::vector<std::string> StoredRecords() {
    std::vector<std::string> out;
    for (std::int32_t n = 1; n <= RecCount(); ++n) {
      Go(n);
      out.push_back(CurrentWorkAreaRecord()->Dbf.Record.substr(1));
    }
    return out;
  }
  // Field reads one field of any record straight from the file through Peek, whatever the current
  // record is.
  std::string Field(std::int32_t rec, int n) {
    std::string v;
    Peek(n, rec, v);
    return v;
  }
};

// ---------------------------------------------------------------- SDF

TEST_F(TextImport, SdfLinesLandInTheRecordAsStored) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> records;  // 7 characters: NAME C 4, NUM N 3
  };
  // The SDF text is copied into the 7 characters unconverted: "ABCD123" gives NAME "ABCD" and NUM
  // "123". Unlike delimited text, an empty line still makes a blank record, and a CR inside a line
  // is dropped rather than ending it.
  const std::vector<Case> cases = {
      {"full line", "ABCD123\n", {"ABCD123"}},
      {"short line is padded", "AB\n", {"AB     "}},
      {"CR LF and LF give the same", "AB\r\nCD\nEF\r\n", {"AB     ", "CD     ", "EF     "}},
      {"long line is cut, its tail skipped", "ABCDEFGHIJ\nXY\n", {"ABCDEFG", "XY     "}},
      {"empty line gives a blank record", "AB\n\nCD\n", {"AB     ", "       ", "CD     "}},
      {"text then Ctrl-Z without line end", "ABC\x1A", {"ABC    "}},
      {"Ctrl-Z at the start of a line ends", "AB\n\x1A" "CD\n", {"AB     "}},
      {"Ctrl-Z inside a line ends the file", "AB\x1A" "CD\nEF\n", {"AB     "}},
      {"last line without line end counts", "AB\nCD", {"AB     ", "CD     "}},
      {"last line ends in a bare CR", "AB\r\nCD\r", {"AB     ", "CD     "}},
      {"CR inside lines is dropped", "A\rB\nC\r\rD\n", {"AB     ", "CD     "}},
      {"CR in the last block is dropped too", "1234567\nA\rB\n", {"1234567", "AB     "}},
      {"CR in a long line", "AB\rCDEFGHIJ\r\nK\n", {"ABCDEFG", "K      "}},
      {"bytes are copied unchanged", std::string("A\0\xE9" "9\n", 5), {std::string("A\0\xE9" "9   ", 7)}},
      {"empty file", "", {}},
      {"only a Ctrl-Z", "\x1A", {}},
  };
  for (const Case& c : cases) {
    // Each case starts from a freshly made table and closes its work area at the end, so no
    // records carry from one case to the next.
    const std::string path = MakeTable("sdf.dbf", {Fld("NAME", 'C', 4), Fld("NUM", 'N', 3)});
    Use(path + " EXCLUSIVE");
    AppendFromSDFBuffer(c.text);
    EXPECT_EQ(ErrorCode, 0) << c.what << ": " << ErrorDetail;
    EXPECT_EQ(StoredRecords(), c.records) << c.what;
    CloseWorkArea();
  }
}

TEST_F(TextImport, SdfFromFileAddsTxtAndRereadsTheLastRecord) {
  const std::string path = MakeTable("t.dbf", {Fld("NAME", 'C', 4), Fld("BORN", 'D', 8), Fld("OK", 'L', 1)});
  // AppendFromSDF adds a .TXT extension when the name has none. Both "upper" (upper.TXT) and
  // "lower" (lower.txt) are found, and trailing blanks after the name are ignored.
  work_areas_test::WriteBytes(Path("upper.TXT"), "ANNA19991231T\r\nBOB 20000101F\r\n");
  work_areas_test::WriteBytes(Path("lower.txt"), "CARL20240229T");
  Use(path + " EXCLUSIVE");
  AppendFromSDF(Path("upper") + "  ");
  ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
  AppendFromSDF(Path("lower"));
  ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
  ASSERT_EQ(RecCount(), 3);
  EXPECT_EQ(RecNo(), 3);
  // After the appends the current record is record 3, and the typed record is reloaded from it.
  // The date shows as dd/mm/yy text, and T becomes the byte 1.
  EXPECT_EQ(GetText(1), "CARL") << "the typed record shows the last record appended";
  EXPECT_EQ(GetText(2), "29/02/24");
  EXPECT_EQ(GetSlot<std::uint8_t>(3), 1);
  // Record 2's date stays in the file as YYYYMMDD.
  EXPECT_EQ(Field(2, 2), "20000101");
}

TEST_F(TextImport, SdfErrors) {
  const std::string path = MakeTable("t.dbf", {Fld("NAME", 'C', 4)});
  // No table is open in the area yet, so the import fails with 215.
  AppendFromSDF(Path("x"));
  EXPECT_EQ(ErrorCode, 215);

  Use(path);  // shared
  ASSERT_TRUE(ALock());
  // An SDF import into a shared table is refused with code 5 even while the append lock is held;
  // only exclusive use gets past this check.
  AppendFromSDFBuffer("AB\n");
  EXPECT_EQ(ErrorCode, 5) << "the append lock is not enough";
  AppendFromSDF("x");
  EXPECT_EQ(ErrorDetail, "File must be locked to append: " + AreaFileName() + " [AppendFromSDF(x)]");
  EXPECT_EQ(RecCount(), 0);

  Use(path + " EXCLUSIVE");
  AppendFromSDF(Path("missing"));
  // A missing file gives code 2 and a detail that is only the bracketed call with the full name,
  // extension added.
  EXPECT_EQ(ErrorCode, 2);
  EXPECT_EQ(ErrorDetail, " [AppendFromSDF(" + Path("missing.TXT") + ")]");
}

TEST_F(TextImport, SdfCallbackSeesTypedRecordAndMayRefuseIt) {
  const std::string path = MakeTable("t.dbf", {Fld("NAME", 'C', 4), Fld("NUM", 'N', 3)});
  Use(path + " EXCLUSIVE");
  std::vector<std::string> seen;
  // The callback sees each line's typed record before it is stored. Byte 1 is NAME's length byte
  // with its text after it, and NUM is read as a 32-bit integer after NAME's 5-byte slot.
  // Returning false drops that line, so DROP2 is seen but not stored.
  AppendFromSDFBuffer("KEEP  1\nDROP  2\nKEEP  3\n", [&](std::uint8_t* typed) {
    const std::uint8_t* name = typed + 1;
    seen.emplace_back(reinterpret_cast<const char*>(name + 1), name[0]);
    std::int32_t num = 0;
    std::memcpy(&num, typed + 1 + 5, sizeof num);
    seen.back() += std::to_string(num);
    return seen.back().rfind("KEEP", 0) == 0;
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"KEEP1", "DROP2", "KEEP3"}));
  EXPECT_EQ(StoredRecords(), (std::vector<std::string>{"KEEP  1", "KEEP  3"}));
}

TEST_F(TextImport, SdfWithAnOpenIndexAppendsThroughAppend) {
  const std::string path = MakeTable("t.dbf", {Fld("NAME", 'C', 4), Fld("NUM", 'N', 3)});
  Use(path + " EXCLUSIVE");
  int keysAdded = 0;
  // With an index linked, each SDF line goes through Append, which calls AppendNewKey once per
  // record and writes NUM from the typed value. For example, "AB   7" gives NUM text " 7 ", which
  // is stored as the number 7 right-aligned, "  7".
  IndexLinked = true;
  IndexHooks.HasIndex = [] { return true; };
  IndexHooks.AppendNewKey = [&] { ++keysAdded; };
  AppendFromSDFBuffer("AB   7\nCD  12\n");
  EXPECT_EQ(ErrorCode, 0) << ErrorDetail;
  EXPECT_EQ(keysAdded, 2);
  // Append stores the typed record, so the number is written as a number.
  EXPECT_EQ(StoredRecords(), (std::vector<std::string>{"AB    7", "CD   12"}));
  // The global index state is reset so later tests see no index.
  IndexLinked = false;
  ClearHookTables();
}

// ---------------------------------------------------------------- delimited

// NAME C 10, AGE N 3, OK L, BORN D, AMT N 8.2, BIG N 12, NOTE M
std::vector<TFieldRecord> PeopleFields() {
  // NOTE is a memo field and the delimited import gives it no value, so the seventh value on a
  // line goes to TAIL.
  return {Fld("NAME", 'C', 10), Fld("AGE", 'N', 3),     Fld("OK", 'L', 1), Fld("BORN", 'D', 8),
          Fld("AMT", 'N', 8, 2), Fld("BIG", 'N', 12), Fld("NOTE", 'M', 10), Fld("TAIL", 'C', 3)};
}

TEST_F(TextImport, DelimitedValuesAreSplitQuotedAndConverted) {
  struct Case {
    const char* what;
    std::string line;
    // stored NAME, AGE, OK, BORN, AMT, BIG, TAIL (blank where not given)
    std::vector<std::string> stored;
  };
  // Fields the line does not reach keep the blank typed values: 0, false, blank.
  const std::vector<Case> cases = {
      {"quoted comma, blanks round a number, logical", "\"Smith, J\", 42 ,T",
       {"Smith, J  ", " 42", "T", "        ", "    0.00", "           0", "   "}},
      {"empty values", ",,,,,", {"          ", "  0", "F", "        ", "    0.00", "           0", "   "}},
      {"fewer values leave the rest blank", "Ann",
       {"Ann       ", "  0", "F", "        ", "    0.00", "           0", "   "}},
      {"values after the last field are ignored", "A,1,y,19991231,1.5,7,xyz,extra,more",
       {"A         ", "  1", "T", "19991231", "    1.50", "           7", "xyz"}},
      {"memo takes no value: the next goes to the next field", "A,1,F,,,,abc",
       {"A         ", "  1", "F", "        ", "    0.00", "           0", "abc"}},
      {"date in the engine's date text", "A,,N,31/12/99",
       {"A         ", "  0", "F", "19991231", "    0.00", "           0", "   "}},
      {"doubled quote inside quotes is one quote", "\"a \"\"b\"\", c\",5",
       {"a \"b\", c  ", "  5", "F", "        ", "    0.00", "           0", "   "}},
      {"empty quoted value", "\"\",\"7\"", {"          ", "  7", "F", "        ", "    0.00", "           0", "   "}},
      {"leading blanks and tabs dropped outside quotes", " \t ab,\t\"  12\"",
       {"ab        ", " 12", "F", "        ", "    0.00", "           0", "   "}},
      {"text after a closing quote is kept", "\"ab\"cd",
       {"abcd      ", "  0", "F", "        ", "    0.00", "           0", "   "}},
      {"character value cut to the field", "ABCDEFGHIJKLMNOP",
       {"ABCDEFGHIJ", "  0", "F", "        ", "    0.00", "           0", "   "}},
      {"numbers as people write them", "A,\"1,234\",t,,\"$-1,234.567\",98765432109",
       {"A         ", "***", "T", "        ", "-1234.57", " 98765432109", "   "}},
      {"logical words", "A,0,yes", {"A         ", "  0", "T", "        ", "    0.00", "           0", "   "}},
      {"other logical words are false", "A,0,x", {"A         ", "  0", "F", "        ", "    0.00", "           0", "   "}},
  };
  // "1,234" is 1234, too wide for N3, so AGE holds "***". "$-1,234.567" becomes -1234.57 in N8.2,
  // and 98765432109 fits BIG's 12 places. "31/12/99" is read as date text and stored as 19991231.
  // "y", "t" and "yes" give T, and any other word gives F.
  for (const Case& c : cases) {
    const std::string path = MakeTable("p.dbf", PeopleFields());
    Use(path + " EXCLUSIVE");
    // false asks for no progress window; the return value is the number of records appended, one
    // per nonempty line.
    const std::int32_t count = AppendFromDelimitedBuffer(c.line + "\r\n", false);
    ASSERT_EQ(ErrorCode, 0) << c.what << ": " << ErrorDetail;
    ASSERT_EQ(count, 1) << c.what;
    // Field 7, the memo, is not compared.
    const int fields[] = {1, 2, 3, 4, 5, 6, 8};
    for (int i = 0; i < 7; ++i) {
      EXPECT_EQ(Field(1, fields[i]), c.stored[static_cast<std::size_t>(i)]) << c.what << ", field " << fields[i];
    }
    CloseWorkArea();
  }
}

TEST_F(TextImport, DelimitedLineEndsAndCtrlZ) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> names;
  };
  // Unlike SDF, a bare CR ends a line and empty lines append nothing. A Ctrl-Z after text on a
  // line acts as a line end instead of ending the file.
  const std::vector<Case> cases = {
      {"LF, CR LF and a bare CR each end a line", "a\nb\r\nc\rd\n", {"a", "b", "c", "d"}},
      {"empty lines append nothing", "a\n\n\r\nb\n", {"a", "b"}},
      {"last line without line end counts", "a\nb", {"a", "b"}},
      {"Ctrl-Z first on a line ends the file", "a\n\x1A" "b\n", {"a"}},
      {"Ctrl-Z after text ends only the line", "a\x1A" "b\nc\n", {"a", "b", "c"}},
      {"empty file", "", {}},
  };
  for (const Case& c : cases) {
    const std::string path = MakeTable("p.dbf", {Fld("NAME", 'C', 5)});
    Use(path + " EXCLUSIVE");
    const std::int32_t count = AppendFromDelimitedBuffer(c.text, false);
    EXPECT_EQ(count, static_cast<std::int32_t>(c.names.size())) << c.what;
    std::vector<std::string> names;
    // Trailing blanks of the C5 value are trimmed before comparing.
    for (std::int32_t n = 1; n <= RecCount(); ++n) names.push_back(RTrimStr(Field(n, 1)));
    EXPECT_EQ(names, c.names) << c.what;
    CloseWorkArea();
  }
}

TEST_F(TextImport, DelimitedLongLinesUseTheirFirst2048Characters) {
  const std::string path = MakeTable("p.dbf", {Fld("A", 'C', 200), Fld("B", 'C', 5), Fld("C", 'C', 5)});
  Use(path + " EXCLUSIVE");
  // line1's value of 300 characters is cut only to A's 200, so values are not held to 255. In
  // line2 the run of y's pushes "c2" past the 2048-character limit, so C stays blank while B takes
  // the first 5 y's.
  const std::string line1 = std::string(300, 'x') + ",b1,c1";   // a value beyond 255 characters
  const std::string line2 = "a," + std::string(2050, 'y') + ",c2";  // the third value is past 2048
  // The third line, after the cut one, is read from its own start.
  EXPECT_EQ(AppendFromDelimitedBuffer(line1 + "\n" + line2 + "\nz,b3,c3\n", false), 3);
  EXPECT_EQ(Field(1, 1), std::string(200, 'x'));
  EXPECT_EQ(Field(1, 2), "b1   ");
  EXPECT_EQ(Field(2, 2), "yyyyy");
  EXPECT_EQ(Field(2, 3), "     ");
  EXPECT_EQ(Field(3, 3), "c3   ");
}

TEST_F(TextImport, DelimitedFileErrorsAndSharedTables) {
  const std::string path = MakeTable("p.dbf", {Fld("NAME", 'C', 5)});
  Use(path);  // shared
  // A file that cannot be opened is an error, not an empty success.
  EXPECT_EQ(AppendFromDelimited(Path("missing"), false), 0);
  // The detail names the file with .TXT added.
  EXPECT_EQ(ErrorCode, 2);
  EXPECT_EQ(ErrorDetail, " [AppendFromDelimited(" + Path("missing.TXT") + ")]");

  work_areas_test::WriteBytes(Path("names.txt"), "a\nb\n");
  // Without the append lock the first record is refused and the import ends.
  EXPECT_EQ(AppendFromDelimited(Path("names"), false), 0);
  EXPECT_EQ(ErrorCode, 5);
  EXPECT_EQ(RecCount(), 0);
  ASSERT_TRUE(ALock());
  // For delimited text the append lock is enough, unlike SDF; here a progress window is asked for.
  EXPECT_EQ(AppendFromDelimited(Path("names"), true), 2);
  EXPECT_EQ(ErrorCode, 0);
  EXPECT_EQ(RecCount(), 2);

  // The engine's open mode at start denies others: a file held elsewhere is refused.
  PlatformFile holder;
  // While this handle stays open, both the delimited and the SDF import fail, even with the
  // extension given, and RecCount stays 2.
  ASSERT_EQ(holder.Open(Path("names.txt"), fmOpenRead | fmShareDenyNone), ioOk);
  EXPECT_EQ(AppendFromDelimited(Path("names.txt"), false), 0);
  EXPECT_NE(ErrorCode, 0);
  AppendFromSDF(Path("names.txt"));
  EXPECT_NE(ErrorCode, 0);
  EXPECT_EQ(RecCount(), 2);

  CloseWorkArea();
  // With the work area closed, the import returns 0 and sets 215, the code for no open table.
  EXPECT_EQ(AppendFromDelimitedBuffer("a\n", false), 0);
  EXPECT_EQ(ErrorCode, 215);
}

TEST_F(TextImport, DelimitedProgressOnSmallAndLargerFilesEnds) {
  const std::string path = MakeTable("p.dbf", {Fld("NAME", 'C', 8), Fld("N", 'N', 6)});
  Use(path + " EXCLUSIVE");
  // Both the small buffer and the 3000-line one run to the end with the progress window on; the
  // last N6 value is right-aligned, "  2999".
  EXPECT_EQ(AppendFromDelimitedBuffer("a,1\n", true), 1);  // under 100 bytes
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "name" + std::to_string(i) + "," + std::to_string(i) + "\n";
  EXPECT_EQ(AppendFromDelimitedBuffer(text, true), 3000);
  EXPECT_EQ(RecCount(), 3001);
  EXPECT_EQ(Field(3001, 2), "  2999");
}

// A view of the progress window that the user asks to stop once it has been
// shown a number of times.
class StoppingProgressView final : public TEngineWindowView {
 public:
  // left_ counts the Show calls still to come, and StopAsked turns true once that many shows have
  // happened. Fixed text sizes and screen bounds let the window be laid out without a display.
  explicit StoppingProgressView(int shownBeforeStop) : left_(shownBeforeStop) {}
  TEngineTextSize MeasureText(std::string_view text) override { return {static_cast<int>(text.size()) * 8, 16}; }
  int CaptionTextWidth(std::string_view caption) override { return static_cast<int>(caption.size()) * 8; }
  int CaptionBarHeight() override { return 20; }
  std::optional<TEngineRect> OwnerBounds() override { return std::nullopt; }
  TEngineRect ScreenBounds() override { return {0, 0, 1024, 768}; }
  void Show(const TEngineWindowState&) override { --left_; }
  bool StopAsked() override { return left_ <= 0; }

 private:
  int left_;
};

// A caller that offers a stop: the append ends before the line at which the
// stop is asked, the lines before it appended, and says it stopped; a stop
// never asked changes nothing. The progress window's stop (Esc on it, its
// close request) ends the append of such a caller; one that offers no stop
// appends every line as ever.
TEST_F(TextImport, AnAppendEndsWhereItsCallerOrItsProgressWindowStopsIt) {
  std::string delimited;
  std::string sdf;
  for (int i = 0; i < 300; ++i) {
    delimited += "n" + std::to_string(i) + "," + std::to_string(i) + "\n";
    sdf += "n" + std::string(4 - std::to_string(i).size(), ' ') + std::to_string(i) + "\n";
  }
  // appendBoth imports into a fresh table. For SDF the count is read from RecCount; for delimited
  // text the returned count must equal it. The last stored NAME is then checked against the line
  // numbered appended - 1, since lines count from 0.
  const auto appendBoth = [&](bool sdfText, TAppendStop* stop, bool progress) -> std::int32_t {
    const std::string path = MakeTable("s.dbf", {Fld("NAME", 'C', 5), Fld("N", 'N', 3)});
    Use(path + " EXCLUSIVE");
    std::int32_t appended = 0;
    if (sdfText) {
      AppendFromSDFBuffer(sdf, nullptr, stop);
      appended = RecCount();
    } else {
      appended = AppendFromDelimitedBuffer(delimited, progress, stop);
      EXPECT_EQ(appended, RecCount());
    }
    EXPECT_EQ(ErrorCode, 0) << ErrorDetail;
    if (appended > 0) {
      // The last record holds the last line appended.
      const std::string number = std::to_string(appended - 1);
      const std::string name = sdfText ? "n" + std::string(4 - number.size(), ' ') + number : "n" + number;
      EXPECT_EQ(Field(appended, 1), name + std::string(5 - name.size(), ' '));
    }
    CloseWorkArea();
    return appended;
  };
  for (const bool sdfText : {false, true}) {
    SCOPED_TRACE(sdfText ? "SDF" : "delimited");
    int asked = 0;
    // atThird answers true on its third call, so the first two lines are appended and the third is
    // not: 2 records, with Stopped set.
    TAppendStop atThird{[&] { return ++asked == 3; }};
    EXPECT_EQ(appendBoth(sdfText, &atThird, false), 2);
    EXPECT_TRUE(atThird.Stopped);
    TAppendStop never{[] { return false; }};
    EXPECT_EQ(appendBoth(sdfText, &never, false), 300);
    EXPECT_FALSE(never.Stopped);
  }

  // Every progress window now asks to stop after 5 shows. The offered stop never stops by itself,
  // so only the window ends this append partway and sets Stopped. A caller passing nullptr still
  // gets all 300 lines.
  SetEngineWindowViewFactory([] { return std::make_unique<StoppingProgressView>(5); });
  TAppendStop offered{[] { return false; }};
  const std::int32_t stopped = appendBoth(false, &offered, true);
  EXPECT_TRUE(offered.Stopped);
  EXPECT_GT(stopped, 0);
  EXPECT_LT(stopped, 300);
  EXPECT_EQ(appendBoth(false, nullptr, true), 300);
  // Clears the factory so later tests get no stopping view.
  SetEngineWindowViewFactory(nullptr);
}

// The file is read through its handle block by block: a line end split
// across two blocks (CR the last byte of one, LF the first of the next) and
// lines across the later blocks give what the same bytes give from memory.
TEST_F(TextImport, DelimitedFileAcrossBlocksMatchesTheSameBytesFromMemory) {
  // 65519 x's plus the CR make exactly 65520 bytes, so the CR ends the first block and its LF
  // opens the second. The long line counts as one record with NAME cut to 8, making 12001 records
  // with the 12000 later lines.
  std::string text = std::string(65519, 'x') + "\r\n";  // the CR ends the first 65520-byte block
  for (int i = 0; i < 12000; ++i) text += "name" + std::to_string(i) + "," + std::to_string(i % 1000) + "\r\n";
  // The text spans more than two blocks, so later block boundaries fall inside ordinary lines.
  ASSERT_GT(text.size(), 2u * 65520);
  work_areas_test::WriteBytes(Path("lines.txt"), text);
  auto import = [&](const std::string& table, bool fromFile) {
    const std::string path = MakeTable(table, {Fld("NAME", 'C', 8), Fld("N", 'N', 6)});
    Use(path + " EXCLUSIVE");
    const std::int32_t count = fromFile ? AppendFromDelimited(Path("lines"), false)
                                        : AppendFromDelimitedBuffer(text, false);
    EXPECT_EQ(ErrorCode, 0) << ErrorDetail;
    CloseWorkArea();
    EXPECT_EQ(count, 12001);
    // The two tables must then match byte for byte from offset 32 on.
    return work_areas_test::ReadBytes(path).substr(32);  // past the date of the last update
  };
  EXPECT_EQ(import("from_file.dbf", true), import("from_memory.dbf", false));
}

// ---------------------------------------------------------------- oracle

// Python's csv module parses the file, dbfread reads the table; the script
// prints every difference and then "MATCH" and the row count.
constexpr const char* kCompareScript = R"PY(
import csv, sys, datetime
from dbfread import DBF
csv_path, dbf_path = sys.argv[1], sys.argv[2]
rows = list(csv.reader(open(csv_path, encoding='cp1252', newline='')))
recs = list(DBF(dbf_path, encoding='cp437'))
bad = 0
if len(rows) != len(recs):
    print('count', len(rows), len(recs)); bad += 1
for row, rec in zip(rows, recs):
    name, age, amt, born, ok = row
    want_born = (datetime.date(int(born[0:4]), int(born[4:6]), int(born[6:8])) if born.isdigit()
                 else datetime.datetime.strptime(born, '%d/%m/%Y').date() if born else None)
    checks = [
        ('NAME', name.strip(), rec['NAME']),
        ('AGE', int(age.replace(',', '')) if age.strip() else 0, rec['AGE']),
        ('BORN', want_born, rec['BORN']),
        ('OK', ok.strip()[:1] in ('T', 't', 'Y', 'y'), rec['OK']),
    ]
    for field, want, got in checks:
        if want != got:
            print('diff', field, repr(want), repr(got)); bad += 1
    if abs(float(amt) - rec['AMT']) > 1e-9:
        print('diff AMT', amt, rec['AMT']); bad += 1
print('MATCH' if bad == 0 else 'DIFFERENT', len(recs))
)PY";

TEST_F(TextImport, DelimitedFileReadsBackInDbfreadWithTheFilesValues) {
  if (!work_areas_test::HaveDbfread()) GTEST_SKIP() << "python3-dbfread is not installed (/usr/bin/python3 -c 'import dbfread')";
  CenturyOn = true;  // four-digit years in date texts, so no century is guessed
  const std::string path = MakeTable(
      "people.dbf", {Fld("NAME", 'C', 20), Fld("AGE", 'N', 7), Fld("AMT", 'N', 12, 3), Fld("BORN", 'D', 8), Fld("OK", 'L', 1)});
  // The lines mix quoted commas, doubled quotes, a byte above 127, an empty date, a dd/mm/yyyy
  // date, "1,234" with a thousands comma, and a negative fraction in AMT's three decimals.
  const std::string csvText =
      "\"Smith, John\",42,1234.5,19991231,T\r\n"
      "\"O'Neil \"\"Red\"\" Ann\",\"1,234\",-0.125,20000229,F\r\n"
      "Ren\xE9" "e,0,0,18991231,y\r\n"
      "\"a,b,c\",7,99999.999,,n\r\n"
      "Plain,-15,3,01/02/1950,t\r\n";
  work_areas_test::WriteBytes(Path("people.csv"), csvText);
  Use(path + " EXCLUSIVE");
  EXPECT_EQ(AppendFromDelimited(Path("people.csv"), true), 5);
  ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
  CloseWorkArea();

  work_areas_test::WriteBytes(Path("compare.py"), kCompareScript);
  // Output includes stderr, so a Python error also fails the match. The script reads the CSV as
  // cp1252 and the table as cp437.
  const auto r = work_areas_test::RunCommand("/usr/bin/python3 '" + Path("compare.py") + "' '" + Path("people.csv") + "' '" +
                               path + "' 2>&1");
  // A clean run prints exactly "MATCH 5": no diff lines, and all five rows are read back.
  EXPECT_EQ(r.output, "MATCH 5\n");
}

}  // namespace
