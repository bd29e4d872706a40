// Reading the first worksheet of .xls and .xlsx workbooks. The workbooks come
// from writers we did not write: the committed .xls from xlwt, the .xlsx
// files from openpyxl run in the test; parts openpyxl does not write (inline
// and rich-text strings, formula texts, error values) are zipped by hand.
#include <gtest/gtest.h>

#include <signal.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "InOutError.h"
#include "PlatformFile.h"
#include "Workbook.h"
#include "common/Shell.h"
#include "common/TempDir.h"

namespace {

using orvane_test::Quote;
using orvane_test::RunCommand;
using orvane_test::TempDir;

constexpr const char* kPython = "/usr/bin/python3";

// Runs a Python script; "ok" on its last line tells it ran to the end.
bool RunPython(const TempDir& dir, const std::string& script) {
  // The script is always saved as make.py in the given folder, so each run overwrites the one
  // before. The appended print is the script's last line, so it only prints once every earlier
  // line has run without raising.
  const std::string path = dir.Write("make.py", script + "\nprint('ok')\n");
  // stderr is merged into the captured output, so a Python traceback becomes the tail of the
  // output and the "ok" check below fails.
  const std::string out = RunCommand(std::string(kPython) + " " + Quote(path) + " 2>&1");
  // Only the last three characters are compared. An output of exactly "ok\n" passes, while one
  // ending in an error line or in nothing fails.
  return out.size() >= 3 && out.compare(out.size() - 3, 3, "ok\n") == 0;
}

bool HasPythonModule(const std::string& module) {
  // A failed import prints nothing on stdout and its error is discarded, so the output is ""
  // rather than "1\n" and the check is false.
  return RunCommand(std::string(kPython) + " -c 'import " + module + "; print(1)' 2>/dev/null") == "1\n";
}

// The cell texts of a sheet, row by row, "#" marking number cells.
std::vector<std::vector<std::string>> Texts(const TWorksheet& sheet) {
  std::vector<std::vector<std::string>> out;
  for (const auto& row : sheet.Rows) {
    out.emplace_back();
    // A number cell whose text is "12.5" becomes "#12.5". Text cells are copied as they are, so an
    // empty cell stays "".
    for (const TWorkbookCell& cell : row) out.back().push_back(cell.IsNumber ? "#" + cell.Text : cell.Text);
  }
  return out;
}

// Zips parts by hand into an .xlsx: the package's relationships and content
// types, a workbook whose first sheet is `sheetPart`, and the given parts.
std::string HandMadeXlsx(const TempDir& dir, const std::string& sheetXml, const std::string& sharedXml,
                         const std::string& sheetTarget = "worksheets/data.xml") {
  // HandMadeXlsx always writes sheet.xml, shared.xml, make.py and hand.xlsx under these fixed
  // names. That is why the error tests build each book in a folder of its own.
  dir.Write("sheet.xml", sheetXml);
  dir.Write("shared.xml", sharedXml);
  // No argument is passed, so the embedded folder path is used. A target starting with "/" is
  // taken from the package root with its slash dropped; any other target is prefixed with "xl/".
  // The workbook lists rId7 first, so the first sheet is the hand-made part. The decoy sheet1.xml
  // has sheetId 1 and the name "First", so a reader choosing by id or name would get "not the
  // first sheet". Shared strings are reachable only through rId9. The content types part is empty.
  const std::string script = R"(
import zipfile, sys
d = sys.argv[1] if len(sys.argv) > 1 else ')" + dir.path().string() + R"('
target = ')" + sheetTarget + R"('
member = target[1:] if target.startswith('/') else 'xl/' + target
with zipfile.ZipFile(d + '/hand.xlsx', 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('[Content_Types].xml', '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>')
    z.writestr('_rels/.rels', '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>')
    z.writestr('xl/workbook.xml', '<?xml version="1.0"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="Second" sheetId="2" r:id="rId7"/><sheet name="First" sheetId="1" r:id="rId1"/></sheets></workbook>')
    z.writestr('xl/_rels/workbook.xml.rels', '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rId7" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="' + target + '"/><Relationship Id="rId9" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="strings/shared.xml"/></Relationships>')
    z.writestr('xl/worksheets/sheet1.xml', '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>not the first sheet</t></is></c></row></sheetData></worksheet>')
    z.write(d + '/sheet.xml', member)
    z.write(d + '/shared.xml', 'xl/strings/shared.xml')
)";
  // An empty path means the zip was not made; every caller asserts it is non-empty.
  if (!RunPython(dir, script)) return std::string();
  return dir / "hand.xlsx";
}

// The head opens sheetData and the tail closes it, so callers supply only row elements.
const char* kSheetHead = R"(<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)";
const char* kSheetTail = "</sheetData></worksheet>";

}  // namespace

TEST(Workbook, ReadsTheFirstSheetOfAnXlsWrittenByXlwt) {
  // Both header rows of the fixture come back as plain text. Numeric columns gain "#", and the
  // empty SUMLEVEL cell comes back as "".
  const TWorksheet sheet = ReadWorkbook(std::string(ORVANE_FIXTURES_DIR) + "/workbook/census_two_headers.xls");
  const std::vector<std::vector<std::string>> expected = {
      {"GEO_ID", "GEO_ID2", "SUMLEVEL", "GEO_NAME", "HC01_EST_VC01", "HC01_MOE_VC01", "HC02_EST_VC02", "HD01.VD01"},
      {"Id", "Id2", "Summary level", "Geography", "Total; Estimate", "Total; Margin of Error", "Percent; Estimate",
       "Total"},
      {"1400000US72011950100", "72011950100", "", "Census Tract 9501, Añasco Municipio, Puerto Rico", "#1234", "#56",
       "#12.5", "#7"},
      {"1400000US72021030100", "72021030100", "140", "Census Tract 301.02, Bayamón Municipio, Puerto Rico", "#98765",
       "#432", "#3.25", "#12345"},
      {"1400000US51510000100", "51510000100", "140", "Tract \"Old Town\" 1", "#42", "#5", "", "#-17"},
  };
  EXPECT_EQ(Texts(sheet), expected);
  EXPECT_EQ(sheet.ColumnCount, 8u);
}

TEST(Workbook, ReadsAnXlsxWrittenByOpenpyxl) {
  // Without openpyxl the test is skipped instead of failing on the import.
  if (!HasPythonModule("openpyxl")) GTEST_SKIP() << "python3-openpyxl is not installed";
  TempDir dir("workbook");
  // Writing 'far away' at AA5 makes the sheet five rows deep and 27 columns wide, while the data
  // rows fill only eight columns. The second sheet must not be read.
  ASSERT_TRUE(RunPython(dir, R"(
import datetime, openpyxl
book = openpyxl.Workbook()
first = book.active
first.title = 'data'
first.append(['GEO_ID', 'GEO_NAME', 'WHOLE', 'DECIMAL', 'TINY', 'HUGE', 'WHEN', 'FLAG'])
first.append(['1400000US72011950100', 'Añasco, "PR"', 1234, 0.1, 0.0001, 1e16, datetime.date(2000, 4, 1), True])
first.append(['x', None, -17.0, 2.675, -0.5, 123456789012, None, False])
first['AA5'] = 'far away'
book.create_sheet('other')['A1'] = 'not read'
book.move_sheet('other', 1)
book.save(')" + (dir / "made.xlsx") + "')"));
  const TWorksheet sheet = ReadWorkbook(dir / "made.xlsx");
  ASSERT_EQ(sheet.RowCount(), 5u);
  // A is column 1 and Z column 26, so AA is column 27. ColumnCount follows the widest cell in any
  // row.
  ASSERT_EQ(sheet.ColumnCount, 27u);  // through column AA
  const auto texts = Texts(sheet);
  // The date is read as its serial number, not as a date text. Booleans become the text TRUE or
  // FALSE without "#", so they are not number cells. 1e16 and 0.0001 are written out without an
  // exponent.
  EXPECT_EQ(std::vector<std::string>(texts[1].begin(), texts[1].begin() + 8),
            (std::vector<std::string>{"1400000US72011950100", "Añasco, \"PR\"", "#1234", "#0.1", "#0.0001",
                                      "#10000000000000000", "#36617", "TRUE"}));
  // The float -17.0 reads as "-17", and None reads as an empty cell.
  EXPECT_EQ(std::vector<std::string>(texts[2].begin(), texts[2].begin() + 8),
            (std::vector<std::string>{"x", "", "#-17", "#2.675", "#-0.5", "#123456789012", "", "FALSE"}));
  // Row four has no cells in the file, yet it still holds 27 empty texts, because every row is
  // padded to ColumnCount.
  EXPECT_EQ(texts[3], std::vector<std::string>(27));
  EXPECT_EQ(texts[4][26], "far away");
}

TEST(Workbook, ReadsPartsOpenpyxlDoesNotWrite) {
  TempDir dir("workbook");
  // Row 2 comes first, so row 1 is an empty row. A cell without r follows the one before it, so
  // the inline cell after B2 lands in C2. The runs of a rich text are joined, with formatting
  // dropped and the preserved trailing space kept. A formula cell gives its cached value, not its
  // formula. The row without r follows row 2. The styled cell with no value is empty. A boolean 0
  // reads FALSE, and 1.5E-3 reads as 0.0015.
  const std::string sheetXml = std::string(kSheetHead) +
                               R"(<row r="2"><c r="B2" t="s"><v>1</v></c><c t="inlineStr"><is><r><t>in</t></r><r><rPr><b/></rPr><t xml:space="preserve">line </t></r></is></c>)"
                               R"(<c r="E2" t="str"><f>A1&amp;"x"</f><v>formula text</v></c><c r="F2" t="e"><v>#N/A</v></c></row>)"
                               R"(<row><c t="s"><v>0</v></c><c s="3"/><c r="C3" t="b"><v>0</v></c><c r="D3"><v>1.5E-3</v></c></row>)" +
                               kSheetTail;
  // Shared string 1 joins its runs into "Bayamón". The phonetic rPh text is not part of the value.
  const std::string sharedXml =
      R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><si><t>plain</t></si>)"
      R"(<si><r><t>Baya</t></r><r><rPr><i/></rPr><t>món</t></r><rPh sb="0" eb="1"><t>PHONETIC</t></rPh></si></sst>)";
  const std::string path = HandMadeXlsx(dir, sheetXml, sharedXml);
  ASSERT_FALSE(path.empty());
  // The widest row reaches column F, so all three rows hold six cells, including the empty first
  // row.
  const std::vector<std::vector<std::string>> expected = {
      {"", "", "", "", "", ""},
      {"", "Bayamón", "inline ", "", "formula text", "#N/A"},
      {"plain", "", "FALSE", "#0.0015", "", ""},
  };
  EXPECT_EQ(Texts(ReadWorkbook(path)), expected);
}

TEST(Workbook, FollowsAnAbsoluteRelationshipTarget) {
  TempDir dir("workbook");
  // The target starts with "/" and carries a ".." segment, so the sheet has to be found from the
  // package root rather than under xl/.
  const std::string path = HandMadeXlsx(
      dir, std::string(kSheetHead) + R"(<row r="1"><c r="A1"><v>42</v></c></row>)" + kSheetTail,
      R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"/>)", "/xl/sheets/../deep/first.xml");
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(Texts(ReadWorkbook(path)), (std::vector<std::vector<std::string>>{{"#42"}}));
}

// Every unreadable workbook is an input/output error that names the file.
TEST(Workbook, UnreadableWorkbooksRaiseAClearError) {
  TempDir dir("workbook");
  const std::string okSheet = std::string(kSheetHead) + R"(<row r="1"><c r="A1"><v>1</v></c></row>)" + kSheetTail;
  const std::string okShared = R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"/>)";
  // `code` is the error code the case must raise. Only a missing file expects ioFileNotFound;
  // every unreadable content expects ioReadError.
  struct Case {
    const char* what;
    std::string path;
    int code;
  };
  std::vector<Case> cases;
  cases.push_back({"missing file", dir / "none.xls", ioFileNotFound});
  cases.push_back({"a text file", dir.Write("text.xls", "GEO_ID,NAME\n1,x\n"), ioReadError});
  cases.push_back({"empty file", dir.Write("empty.xlsx", ""), ioReadError});
  // These bytes start like a zip but are no archive, so the failure has to come from opening the
  // archive, not from recognizing its kind.
  cases.push_back({"zip signature, no archive", dir.Write("cut.xlsx", std::string("PK\x03\x04garbage", 11)), ioReadError});
  cases.push_back({"compound signature, no workbook",
                   dir.Write("cut.xls", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(600, '\0')),
                   ioReadError});
  {
    TempDir sub("workbook");
    // The row is never closed, and sheetData and worksheet are never closed either, so the sheet
    // part is not well-formed XML.
    const std::string p = HandMadeXlsx(sub, std::string(kSheetHead) + R"(<row r="1"><c r="A1" t="s"><v>5</v></c>)",
                                       okShared);
    ASSERT_FALSE(p.empty());
    // The book is copied into dir under a name of its own, and that copied path is the one the
    // error message must name.
    cases.push_back({"damaged sheet XML", dir.Write("damaged.xlsx", orvane_test::ReadFileBytes(p)), ioReadError});
  }
  {
    TempDir sub("workbook");
    const std::string p = HandMadeXlsx(
        sub, std::string(kSheetHead) + R"(<row r="1"><c r="A1" t="s"><v>5</v></c></row>)" + kSheetTail, okShared);
    ASSERT_FALSE(p.empty());
    cases.push_back({"shared string past the list", dir.Write("shared.xlsx", orvane_test::ReadFileBytes(p)),
                     ioReadError});
  }
  {
    TempDir sub("workbook");
    const std::string p = HandMadeXlsx(
        sub, std::string(kSheetHead) + R"(<row r="1"><c r="XFE1"><v>5</v></c></row>)" + kSheetTail, okShared);
    ASSERT_FALSE(p.empty());
    cases.push_back({"cell past the last column", dir.Write("wide.xlsx", orvane_test::ReadFileBytes(p)), ioReadError});
  }
  {
    TempDir sub("workbook");
    // Two cells spanning 1000 rows of every column: more cells than are held.
    const std::string p = HandMadeXlsx(
        sub,
        std::string(kSheetHead) + R"(<row r="1"><c r="A1"><v>1</v></c></row><row r="1000"><c r="XFD1000"><v>2</v></c></row>)" +
            kSheetTail,
        okShared);
    ASSERT_FALSE(p.empty());
    cases.push_back({"sheet too large", dir.Write("large.xlsx", orvane_test::ReadFileBytes(p)), ioReadError});
  }
  {
    TempDir sub("workbook");
    // At this point the workbook's relationship and the zipped member both say
    // worksheets/missing.xml. The renaming below changes only the member names.
    const std::string p = HandMadeXlsx(sub, okSheet, okShared, "worksheets/missing.xml");
    ASSERT_FALSE(p.empty());
    // The sheet is zipped under another name than the workbook names.
    ASSERT_TRUE(RunPython(sub, "import zipfile\nsrc = zipfile.ZipFile('" + p + "')\nwith zipfile.ZipFile('" +
                                   (sub / "renamed.xlsx") +
                                   "', 'w') as z:\n    for n in src.namelist():\n"
                                   "        z.writestr(n.replace('missing', 'elsewhere'), src.read(n))"));
    cases.push_back({"first sheet's part missing", dir.Write("nopart.xlsx", orvane_test::ReadFileBytes(sub / "renamed.xlsx")),
                     ioReadError});
  }
  // ADD_FAILURE records the failure but lets the loop go on, so every case is tried. An exception
  // of another type escapes the try and fails the test.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      ReadWorkbook(c.path);
      ADD_FAILURE() << "no error";
    } catch (const EInOutError& e) {
      EXPECT_EQ(e.ErrorCode(), c.code);
      // The message must contain the exact path of the case, including the copied names in dir.
      EXPECT_NE(std::string(e.what()).find(c.path), std::string::npos) << e.what();
    }
  }
}

// The .xls reader runs as a process of its own: a reader that crashes,
// hangs (also after closing its output), writes too much or writes what no
// reader writes gives the damaged-workbook error, and the next workbook
// reads as before. The readers here are scripts standing in for the real one.
TEST(Workbook, XlsReaderFaultsReadAsADamagedWorkbook) {
  TempDir dir("xlsreader");
  // The fixture is copied into the temp folder, so the exact path inside the expected message is
  // known.
  const std::string book = dir.Write("book.xls", orvane_test::ReadFileBytes(std::string(ORVANE_FIXTURES_DIR) +
                                                                             "/workbook/census_two_headers.xls"));
  // XlsReaderSettings is global, so each case restores the saved copy before the next read.
  const TXlsReaderSettings normal = XlsReaderSettings;
  struct Case {
    const char* what;
    const char* script;
  };
  // Each script stands in for the reader program, and every fault has to end as the same
  // damaged-workbook error.
  const Case cases[] = {
      {"crashes", "kill -SEGV $$"},
      {"aborts after the signature", "printf 'ORVXLS1\\n'; kill -ABRT $$"},
      {"hangs", "exec sleep 30"},
      {"hangs after closing its output", "exec >&-; exec sleep 30"},
      {"writes too much", "exec cat /dev/zero"},
      {"writes no signature", "printf 'garbage'"},
      {"ends without the end record", "printf 'ORVXLS1\\nC\\000\\000\\000\\000\\000\\000N'"},
      {"names a cell past the last column", "printf 'ORVXLS1\\nC\\000\\000\\000\\000\\377\\377T\\001\\000\\000\\000xE'"},
      {"a text longer than its output", "printf 'ORVXLS1\\nC\\000\\000\\000\\000\\000\\000T\\377\\000\\000\\000xE'"},
      {"writes after the end record", "printf 'ORVXLS1\\nEE'"},
      {"exits with a code of its own", "printf 'ORVXLS1\\nE'; exit 77"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string reader = dir.Write("reader.sh", std::string("#!/bin/sh\n") + c.script + "\n");
    // owner_all makes the script executable, so it can be started as the reader program.
    std::filesystem::permissions(reader, std::filesystem::perms::owner_all);
    XlsReaderSettings.Program = reader;
    // With a 300 ms limit the sleeping readers end the read long before their 30 seconds are up.
    // The 1 MiB output limit bounds cat /dev/zero.
    XlsReaderSettings.TimeLimitMs = 300;
    XlsReaderSettings.OutputLimit = 1024 * 1024;
    try {
      ReadWorkbook(book);
      ADD_FAILURE() << "no error";
    } catch (const EInOutError& e) {
      EXPECT_EQ(e.ErrorCode(), ioReadError);
      // The whole message is compared, so every kind of fault gives word for word the same text.
      EXPECT_EQ(std::string(e.what()),
                "Cannot read the workbook " + book + ": it is not an .xls workbook, or it is damaged or protected");
    }
    XlsReaderSettings = normal;
    // After each fault the real reader, with the restored settings, still reads all five rows of
    // the book.
    EXPECT_EQ(ReadWorkbook(book).RowCount(), 5u);
  }
  // The real reader on a workbook crafted against the library (which reads
  // past a stack buffer on it): the damaged-workbook error, whether the
  // reader refuses the file or its sanitizer stops it.
  try {
    // Only the common part of the message is checked, because the text may come from either way
    // the reader ends.
    ReadWorkbook(std::string(ORVANE_FIXTURES_DIR) + "/workbook/iconv_overread.xls");
    ADD_FAILURE() << "no error";
  } catch (const EInOutError& e) {
    EXPECT_NE(std::string(e.what()).find("it is not an .xls workbook, or it is damaged or protected"), std::string::npos)
        << e.what();
  }
  EXPECT_EQ(ReadWorkbook(book).RowCount(), 5u);
  // A reader that cannot be started is said so.
  XlsReaderSettings.Program = dir / "none";
  try {
    ReadWorkbook(book);
    ADD_FAILURE() << "no error";
  } catch (const EInOutError& e) {
    EXPECT_NE(std::string(e.what()).find("cannot be started"), std::string::npos) << e.what();
  }
  XlsReaderSettings = normal;
}

// A caller's stop ends a reading: an .xls whose reader takes its time (a
// stand-in that never answers) ends within a fraction of its wait, the
// reader's process gone; an .xlsx stops between its rows. A stop offered but
// never asked reads the workbook as without one.
TEST(Workbook, AStopEndsTheReadingAndTheReader) {
  TempDir dir("xlsreader");
  const std::string book = dir.Write("book.xls", orvane_test::ReadFileBytes(std::string(ORVANE_FIXTURES_DIR) +
                                                                             "/workbook/census_two_headers.xls"));
  const std::string pidFile = dir / "reader.pid";
  // The exec keeps the shell's process id, so the id written to the file is the id of the sleeping
  // reader.
  const std::string reader = dir.Write("reader.sh", "#!/bin/sh\necho $$ > " + pidFile + "\nexec sleep 30\n");
  std::filesystem::permissions(reader, std::filesystem::perms::owner_all);
  const TXlsReaderSettings normal = XlsReaderSettings;
  XlsReaderSettings.Program = reader;
  const auto start = std::chrono::steady_clock::now();
  // The stop answers true once 300 ms have passed since the read began.
  const auto afterAMoment = [&] { return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(300); };
  EXPECT_THROW(ReadWorkbook(book, afterAMoment), EWorkbookStopped);
  // Ten seconds is well under the reader's 30-second sleep, so passing shows the stop, not the
  // reader, ended the read.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  XlsReaderSettings = normal;
  // The "0" prefix turns an empty pid file into 0 instead of an exception from stol, so the assert
  // below reports that the reader never ran.
  const pid_t pid = static_cast<pid_t>(std::stol("0" + orvane_test::ReadFileBytes(pidFile)));
  ASSERT_GT(pid, 0) << "the reader did not run";
  errno = 0;
  // kill with signal 0 only checks whether the process exists. ESRCH means it is gone and has been
  // reaped, since a zombie would still be found.
  EXPECT_EQ(::kill(pid, 0), -1) << "the reader still runs";
  EXPECT_EQ(errno, ESRCH);

  const auto never = [] { return false; };
  // A stop that never answers true must give the same cells as a read with no stop.
  EXPECT_EQ(Texts(ReadWorkbook(book, never)), Texts(ReadWorkbook(book)));
  const std::string xlsx = std::string(ORVANE_FIXTURES_DIR) + "/workbook/nc_counties_fr.xlsx";
  EXPECT_EQ(Texts(ReadWorkbook(xlsx, never)), Texts(ReadWorkbook(xlsx)));
  int asked = 0;
  // The stop answers true on its third call. asked staying at 3 shows the read ends at that answer
  // and asks no more.
  EXPECT_THROW(ReadWorkbook(xlsx, [&] { return ++asked == 3; }), EWorkbookStopped);
  EXPECT_EQ(asked, 3);
}

// What a well-behaved reader hands back is taken cell for cell: numbers as
// the sheet shows them, a number that is none as an empty cell.
TEST(Workbook, XlsReaderCellsAreArranged) {
  TempDir dir("xlsreader");
  // The compound file signature sends it to the .xls reader, which here
  // does not look at it.
  const std::string book = dir.Write("book.xls", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8));
  // The text record comes first in the output, yet it lands in the second row. Cells are placed by
  // the positions their records carry, not by their order.
  const std::string reader = dir.Write(
      "reader.sh",
      "#!/bin/sh\nprintf 'ORVXLS1\\n"
      "C\\001\\000\\000\\000\\002\\000T\\003\\000\\000\\000abc"
      "C\\000\\000\\000\\000\\000\\000N\\000\\000\\000\\000\\000\\000\\051\\100"  // 12.5
      "C\\000\\000\\000\\000\\001\\000N\\000\\000\\000\\000\\000\\000\\370\\177"  // NaN
      "E'\n");
  std::filesystem::permissions(reader, std::filesystem::perms::owner_all);
  const TXlsReaderSettings normal = XlsReaderSettings;
  XlsReaderSettings.Program = reader;
  const TWorksheet sheet = ReadWorkbook(book);
  XlsReaderSettings = normal;
  // Both rows are padded to three cells. The NaN number gives an empty cell, not a number cell.
  EXPECT_EQ(Texts(sheet), (std::vector<std::vector<std::string>>{{"#12.5", "", ""}, {"", "", "abc"}}));
}

TEST(Workbook, CellReferences) {
  struct Case {
    const char* ref;
    bool ok;
    std::size_t column, row;
  };
  // Columns go from letters to 0-based numbers, so AA is 26, and rows go from 1-based to 0-based.
  // Rows past 1048576, columns past XFD, a leading zero, lowercase letters, four letters, a
  // missing row, and digits before letters all fail.
  const Case cases[] = {
      {"A1", true, 0, 0},         {"Z9", true, 25, 8},      {"AA12", true, 26, 11},
      {"XFD1048576", true, 16383, 1048575}, {"XFE1", false, 0, 0}, {"A0", false, 0, 0},
      {"A01", false, 0, 0},       {"1A", false, 0, 0},      {"a1", false, 0, 0},
      {"A", false, 0, 0},         {"A1048577", false, 0, 0}, {"ABCD1", false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ref);
    // 99 is a preset the parse must overwrite. It is checked only on success, so a failed parse
    // may leave any value.
    std::size_t column = 99, row = 99;
    EXPECT_EQ(ParseCellReference(c.ref, column, row), c.ok);
    if (c.ok) {
      EXPECT_EQ(column, c.column);
      EXPECT_EQ(row, c.row);
    }
  }
}

TEST(Workbook, NumbersAsTheSheetShowsThem) {
  // -0.0 shows as "0", and 0.1+0.2 keeps all seventeen digits it needs to read back as the same
  // double. 1e16 and 1e-4 are written without an exponent.
  const std::pair<double, const char*> cases[] = {
      {0.0, "0"},         {-0.0, "0"},       {7.0, "7"},           {-17.0, "-17"},
      {12.5, "12.5"},     {0.1, "0.1"},      {0.1 + 0.2, "0.30000000000000004"},
      {1e16, "10000000000000000"}, {1234567.25, "1234567.25"}, {1e-4, "0.0001"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(WorkbookNumberText(value), text) << value;
}
