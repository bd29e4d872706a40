// The attribute table against readers we did not write: every table of the
// fixtures read by ours equals shapelib's dbfdump and Python's dbfread value
// by value (numbers as numbers, within 1e-12 relative: both read the same
// decimal text); tables ours writes read the same in both, with the layout
// dbfdump -h shows; rows another tool deleted read as deleted.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "common/TempDir.h"
#include "test_file_dbf_support.h"
#include "common/Shell.h"

using namespace dbftest;

namespace {

std::string Fixture(const std::string& name) { return std::string(ORVANE_FIXTURES_DIR) + "/" + name; }

// Joins a fixture's relative path, such as "dbf/deleted_rows.dbf", to the fixtures folder that the
// build passes in as ORVANE_FIXTURES_DIR.
bool HaveDbfread() { return std::system("/usr/bin/python3 -c 'import dbfread' >/dev/null 2>&1") == 0; }
// A shell list's exit status is that of its last command, so only command -v decides here; running
// dbfdump first just discards its output.
bool HaveDbfdump() { return std::system("dbfdump >/dev/null 2>&1; command -v dbfdump >/dev/null 2>&1") == 0; }

using orvane_test::RunCommand;

// Lower-case hex of each byte, high nibble first, so text compares as exact bytes whatever its
// code page. Empty text gives "-", the same mark the dbfread script prints, so an empty string and
// a null stay apart.
std::string Hex(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out.empty() ? "-" : out;
}

// One value as the three readers are compared: null, a number, a date, a
// boolean or text (as hex of its bytes).
struct Cell {
  // These letters are the prefixes the dbfread script prints, so its parsed cells line up with
  // ours. A default Cell is null with number 0. Booleans keep 1 or 0 in number.
  char kind = 'N';  // N null, F number, D date (yyyymmdd), B boolean, S text
  double number = 0;
  std::string text;
};

struct Table {
  // Column names in field order; only DbfreadTable fills them.
  std::vector<std::string> names;
  std::vector<std::vector<Cell>> rows;
  // One flag per row, in step with rows.
  std::vector<bool> deleted;
};

// Only trailing blanks are cut, as rstrip(' ') does in the script, so leading blanks still count:
// "  ab  " becomes the hex of "  ab".
Cell TextCell(std::string_view bytes) {
  while (!bytes.empty() && bytes.back() == ' ') bytes.remove_suffix(1);
  return {'S', 0, Hex(bytes)};
}

// Ours, with no code-page conversion, so text compares as the file's bytes.
Table OursTable(const std::string& path) {
  TGIS_LayerVector layer;
  TGIS_FileDBF dbf(path, false, &layer);
  Table t;
  for (std::int32_t i = 0; i < layer.FieldCount(); ++i) t.names.push_back(layer.FieldInfo(i)->Name);
  // Records are numbered 1 to RecordCount, deleted ones included, so ours lists rows in file order
  // just as the other two readers do.
  for (std::int32_t n = 1; n <= dbf.RecordCount(); ++n) {
    std::vector<Cell> row;
    for (std::int32_t i = 0; i < layer.FieldCount(); ++i) {
      Variant v;
      dbf.ReadValue(n, "", i, v);
      Cell c;
      // A null variant and an empty one both count as no value.
      if (v.IsNull() || v.IsEmpty()) {
        c.kind = 'N';
      } else if (v.Type() == VarType::Date) {
        int y, m, d;
        // Dates become yyyymmdd text so they compare with the strings the other readers give; the
        // serial of 28 February 2026 gives "20260228".
        DecodeDateSerial(v.ToDate(), y, m, d);
        char buf[16];
        std::snprintf(buf, sizeof buf, "%04d%02d%02d", y, m, d);
        c = {'D', 0, buf};
      } else if (v.Type() == VarType::Boolean) {
        c = {'B', v.ToBoolean() ? 1.0 : 0.0, ""};
      } else if (v.IsText()) {
        c = TextCell(v.ToString());
      } else {
        // Anything left, integers included, becomes a double, since the script prints ints as
        // floats too.
        c = {'F', v.ToDouble(), ""};
      }
      row.push_back(c);
    }
    t.rows.push_back(row);
    t.deleted.push_back(dbf.IsRecordDeleted(n));
  }
  return t;
}

// dbfread's view: every record in file order with its deleted flag.
Table DbfreadTable(const std::string& path, const orvane_test::TempDir& dir) {
  // dbfread hands out live and deleted records from separate iterators. The script reads each
  // record's first byte from the raw file at headerlen + i * recordlen. It takes the next deleted
  // record when that byte is '*', the dbf deletion mark, and the next live one otherwise, which
  // restores file order. Latin-1 maps each byte to one character, so encoding back gives the
  // file's own bytes.
  const std::string script =
      "import sys, dbfread\n"
      "t = dbfread.DBF(sys.argv[1], encoding='latin1', recfactory=list)\n"
      "print('\\t'.join(['H'] + [f.name for f in t.fields]))\n"
      "data = open(sys.argv[1], 'rb').read()\n"
      "live, gone = iter(t), iter(t.deleted)\n"
      "for i in range(t.header.numrecords):\n"
      "    flag = data[t.header.headerlen + i * t.header.recordlen]\n"
      "    rec = next(gone) if flag == 0x2a else next(live)\n"
      "    out = ['R', '1' if flag == 0x2a else '0']\n"
      "    for name, v in rec:\n"
      "        if v is None: out.append('N')\n"
      "        elif isinstance(v, bool): out.append('B' + ('1' if v else '0'))\n"
      "        elif isinstance(v, (int, float)): out.append('F' + repr(float(v)))\n"
      "        elif isinstance(v, str): out.append('S' + (v.rstrip(' ').encode('latin1').hex() or '-'))\n"
      "        else: out.append('D' + v.strftime('%Y%m%d'))\n"
      "    print('\\t'.join(out))\n";
  const std::string scriptPath = dir / "dump.py";
  dir.Write("dump.py", script);
  // The output has one "H" line with the names, then one "R" line per record: its deleted flag and
  // one prefixed value per field, all separated by tabs.
  std::istringstream in(RunCommand("/usr/bin/python3 '" + scriptPath + "' '" + path + "'"));
  Table t;
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // Splits at every tab; the text after the last tab is added below, so a line without tabs
    // gives one part.
    for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
      parts.push_back(line.substr(start, tab - start));
    parts.push_back(line.substr(start));
    if (parts[0] == "H") {
      t.names.assign(parts.begin() + 1, parts.end());
      continue;
    }
    // Any line that is neither H nor R is skipped.
    if (parts[0] != "R") continue;
    t.deleted.push_back(parts[1] == "1");
    std::vector<Cell> row;
    for (std::size_t i = 2; i < parts.size(); ++i) {
      const std::string& p = parts[i];
      Cell c;
      // The prefix letter becomes the kind as it is; an 'N' cell keeps the defaults.
      c.kind = p[0];
      if (c.kind == 'F') c.number = std::strtod(p.c_str() + 1, nullptr);
      if (c.kind == 'B') c.number = p[1] == '1' ? 1 : 0;
      if (c.kind == 'S' || c.kind == 'D') c.text = p.substr(1);
      row.push_back(c);
    }
    t.rows.push_back(row);
  }
  return t;
}

// dbfdump's view (-m -r: one raw field per line, "(DELETED)" after a deleted
// record). Numbers are read from the raw text; blank or '*' numbers are null.
Table DbfdumpTable(const std::string& path, const std::vector<char>& types) {
  std::istringstream in(RunCommand("dbfdump -m -r '" + path + "'"));
  Table t;
  std::string line;
  std::vector<Cell> row;
  bool inRecord = false;
  // Closes the row being built and pushes it with deleted false. The "(DELETED)" line that follows
  // a deleted record flips that flag afterwards.
  auto finish = [&] {
    if (inRecord) {
      t.rows.push_back(row);
      t.deleted.push_back(false);
    }
    row.clear();
  };
  while (std::getline(in, line)) {
    if (line.rfind("Record: ", 0) == 0) {
      finish();
      inRecord = true;
      continue;
    }
    // finish() has just pushed the record, so deleted.back() is its flag. Clearing inRecord stops
    // the next "Record: " line or the final finish() from pushing the emptied row again.
    if (line == "(DELETED)") {
      finish();
      inRecord = false;
      t.deleted.back() = true;
      continue;
    }
    const std::size_t colon = line.find(": ");
    if (!inRecord || colon == std::string::npos) continue;
    const std::string raw = line.substr(colon + 2);
    // This output names no types, so each field's type comes from its position in the row; any
    // field beyond the known types is taken as C.
    const char type = row.size() < types.size() ? types[row.size()] : 'C';
    std::string trimmed = raw;
    trimmed.erase(0, trimmed.find_first_not_of(' '));
    trimmed.erase(trimmed.find_last_not_of(' ') + 1);
    Cell c;
    if (type == 'C') {
      c = TextCell(raw);
    } else if (type == 'N' || type == 'F') {
      // A number made only of '*' is the filler for a value too wide for its field; it reads as
      // null, like a blank.
      if (trimmed.empty() || trimmed.find_first_not_of('*') == std::string::npos)
        c.kind = 'N';
      else
        c = {'F', std::strtod(trimmed.c_str(), nullptr), ""};
    } else if (type == 'D') {
      // A blank date, or one of all zeros, is null; any other date is compared as its yyyymmdd
      // text.
      c = trimmed.empty() || trimmed.find_first_not_of('0') == std::string::npos ? Cell{} : Cell{'D', 0, trimmed};
    } else {
      // Only T, Y, t or y read true. Anything else, a blank included, reads false, which is why
      // the second test drops its row of nulls for dbfdump.
      c = {'B', (trimmed == "T" || trimmed == "Y" || trimmed == "t" || trimmed == "y") ? 1.0 : 0.0, ""};
    }
    row.push_back(c);
  }
  finish();
  return t;
}

std::vector<char> FieldTypes(const std::string& path) {
  TGIS_LayerVector layer;
  TGIS_FileDBF dbf(path, false, &layer);
  std::vector<char> types;
  // The field type indexes the string "CNFLD", giving the letter that DbfdumpTable switches on.
  for (std::int32_t i = 0; i < layer.FieldCount(); ++i) types.push_back("CNFLD"[layer.FieldInfo(i)->FieldType]);
  return types;
}

void ExpectSameTable(const Table& ours, const Table& other, const std::string& what) {
  // These asserts stop at a count mismatch, so the loops below never index past the shorter table.
  ASSERT_EQ(ours.rows.size(), other.rows.size()) << what;
  ASSERT_EQ(ours.deleted, other.deleted) << what;
  for (std::size_t r = 0; r < ours.rows.size(); ++r) {
    ASSERT_EQ(ours.rows[r].size(), other.rows[r].size()) << what << " record " << r + 1;
    for (std::size_t i = 0; i < ours.rows[r].size(); ++i) {
      const Cell& a = ours.rows[r][i];
      const Cell& b = other.rows[r][i];
      const std::string where = what + " record " + std::to_string(r + 1) + " field " + std::to_string(i);
      ASSERT_EQ(a.kind, b.kind) << where << ": " << a.text << " / " << b.text;
      // The allowed error scales with the other reader's value. Zero, and every non-number cell
      // (number 0 on both sides), must match exactly; for 1.5e150 the bound is 1.5e138.
      EXPECT_NEAR(a.number, b.number, 1e-12 * std::fabs(b.number)) << where;
      EXPECT_EQ(a.text, b.text) << where;
    }
  }
}

const char* const kTables[] = {"baltim.dbf",
                               "baltim_multi.dbf",
                               "columbus.dbf",
                               "sids.dbf",
                               "storms2d.dbf",
                               "storms_xyz_feature.dbf",
                               "dbf/deleted_rows.dbf",
                               "dbf/duplicate_population.dbf",
                               "dbf/gdal_nulls_and_dates.dbf"};

TEST(FileDbfOracles, TablesOthersWroteReadTheSame) {
  // Both tools are needed; without either one the test is skipped rather than failed.
  if (!HaveDbfread() || !HaveDbfdump()) GTEST_SKIP() << "dbfread or dbfdump is not installed";
  orvane_test::TempDir dir("dbforacle");
  for (const char* name : kTables) {
    const std::string path = Fixture(name);
    const Table ours = OursTable(path);
    ExpectSameTable(ours, DbfreadTable(path, dir), std::string(name) + " dbfread");
    // dbfdump needs the field types from ours to know how to read each raw value.
    ExpectSameTable(ours, DbfdumpTable(path, FieldTypes(path)), std::string(name) + " dbfdump");
  }
}

// A table of every type written by ours, with nulls, wide numbers, the
// exponent forms and the export names.
TEST(FileDbfOracles, TablesWeWriteReadTheSameElsewhere) {
  if (!HaveDbfread() || !HaveDbfdump()) GTEST_SKIP() << "dbfread or dbfdump is not installed";
  orvane_test::TempDir dir("dbforacle");
  TableLayer layer;
  // The expected header shows the export names: "first name" becomes FIRST_NAME, "1abc" becomes
  // FABC, "ab-cd" becomes AB_CD and the empty name becomes FIELD. The two long names, cut to 11
  // characters, become LONGFIELDNA and LONGFIELD01.
  layer.AddField("first name", gisFieldTypeString, 12, 0);
  // Asked for at width 24, yet the expected header below gives this field width 20.
  layer.AddField("1abc", gisFieldTypeNumber, 24, 15);
  layer.AddField("ab-cd", gisFieldTypeFloat, 20, 5);
  layer.AddField("", gisFieldTypeBoolean, 1, 0);
  layer.AddField("LONGFIELDNAME1", gisFieldTypeDate, 8, 0);
  layer.AddField("LONGFIELDNAME2", gisFieldTypeNumber, 6, 0);
  // Four rows follow: large and exponent-sized values, a row of all nulls, then empty text, zero
  // and the date 9999-12-31.
  const std::vector<std::vector<Variant>> rows = {
      {Variant("Ashe"), Variant(21588.0), Variant(1.5e150), Variant(true),
       Variant::FromDate(EncodeDateSerial(2026, 2, 28)), Variant::FromInteger(-42)},
      {Variant("New Hanover"), Variant(-81.670000000000002), Variant(-2.0), Variant(false),
       Variant::FromDate(EncodeDateSerial(1900, 1, 1)), Variant::FromInteger(99999)},
      {Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null()},
      {Variant(""), Variant(4052.289999999999964), Variant(-1.5e-150), Variant(true),
       Variant::FromDate(EncodeDateSerial(9999, 12, 31)), Variant::FromInteger(0)},
  };
  // The keys are what TableLayer::GetFieldValue looks up: uid r+1, since WriteTable makes shapes
  // with uids 1..records, and the field's NewName.
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (std::int32_t i = 0; i < layer.FieldCount(); ++i)
      layer.values[{static_cast<std::int32_t>(r + 1), layer.FieldInfo(i)->NewName}] = rows[r][static_cast<std::size_t>(i)];
  const std::string path = dir / "written.dbf";
  WriteTable(layer, path, static_cast<std::int32_t>(rows.size()));

  // The layout as dbfdump -h sees it.
  const std::string header = RunCommand("dbfdump -h '" + path + "' | head -6");
  EXPECT_EQ(header,
            "Field 0: Type=C/String, Title=`FIRST_NAME', Width=12, Decimals=0\n"
            "Field 1: Type=N/Double, Title=`FABC', Width=20, Decimals=15\n"
            "Field 2: Type=F/Double, Title=`AB_CD', Width=20, Decimals=5\n"
            "Field 3: Type=L/Double, Title=`FIELD', Width=1, Decimals=0\n"
            "Field 4: Type=D/Double, Title=`LONGFIELDNA', Width=8, Decimals=0\n"
            "Field 5: Type=N/Integer, Title=`LONGFIELD01', Width=6, Decimals=0\n");

  const Table ours = OursTable(path);
  const Table byDbfread = DbfreadTable(path, dir);
  EXPECT_EQ(byDbfread.names, (std::vector<std::string>{"FIRST_NAME", "FABC", "AB_CD", "FIELD", "LONGFIELDNA",
                                                        "LONGFIELD01"}));
  EXPECT_EQ(ours.names, byDbfread.names);
  // The row of Nulls too: a blank L and a blank N with decimals read as no
  // value, as dbfread reads them.
  ExpectSameTable(ours, byDbfread, "written, dbfread");
  // A null string is written as blanks, and dbfread gives those back as empty text ("S-"), not as
  // null. The other five fields read as null.
  EXPECT_EQ(std::string(1, byDbfread.rows[2][0].kind) + byDbfread.rows[2][0].text, "S-");
  for (std::size_t i = 1; i < byDbfread.rows[2].size(); ++i) EXPECT_EQ(byDbfread.rows[2][i].kind, 'N') << i;
  // dbfdump reads a blank L as false: the row of Nulls is left out there.
  auto withoutNullRow = [](Table t) {
    // Drops the third row. No row here is deleted, so every flag is false, and popping the last
    // one keeps the flags as long as the rows.
    t.rows.erase(t.rows.begin() + 2);
    t.deleted.pop_back();
    return t;
  };
  ExpectSameTable(withoutNullRow(ours), withoutNullRow(DbfdumpTable(path, FieldTypes(path))), "written, dbfdump");
  // The values themselves, as dbfread read them.
  EXPECT_EQ(byDbfread.rows[0][1].number, 21588.0);
  // 1.5e150 cannot fit 20 characters as plain digits, so exact equality shows its exponent form
  // was written and read back whole.
  EXPECT_EQ(byDbfread.rows[0][2].number, 1.5e150);
  EXPECT_EQ(byDbfread.rows[3][2].number, -1.5e-150);
  // The stored double is not exactly 4052.29, so a loose bound is used here.
  EXPECT_NEAR(byDbfread.rows[3][1].number, 4052.29, 1e-9);
  // 99999 takes five of the integer field's six characters.
  EXPECT_EQ(byDbfread.rows[1][5].number, 99999.0);
}

}  // namespace
