// A write of a shapefile's table gives back every value nobody edited as the
// same value: blank and asterisk numbers, unknown logicals, dates that are no
// dates, integers beyond a double's 53 bits, fractions in fields without
// decimals, floats with more digits than the F form keeps, and text no reader
// takes for a number. Judged byte by byte, and by readers we did not write
// (Python's dbfread and GDAL's bindings) on a table GDAL wrote, after a save
// with an edit in another record, after the field commands of the
// Information window, and after an export over an existing file.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "GisLayerSHP.h"
#include "GisResource.h"
#include "common/TempDir.h"
#include "test_file_dbf_support.h"
#include "test_layer_shp_oracle_support.h"
#include "test_layer_shp_support.h"

using namespace shplayer_test;
using orvane_test::TempDir;

namespace {

// ---------------------------------------------------------------------------
// Byte by byte

// A written table's fields as its descriptors give them, and each record's
// field texts.
struct WrittenTable {
  struct Field {
    std::string name;
    char type = 'C';
    int width = 0, decimals = 0;
  };
  std::vector<Field> fields;
  std::vector<std::vector<std::string>> rows;

  const Field& FieldNamed(const std::string& name) const {
    for (const Field& f : fields)
      if (f.name == name) return f;
    throw std::runtime_error("no field " + name);
  }
  std::string Text(std::size_t record, const std::string& name) const {
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (fields[i].name == name) return rows.at(record - 1).at(i);
    throw std::runtime_error("no field " + name);
  }
};

WrittenTable ReadWritten(const std::string& path) {
  const std::string bytes = ReadFile(path);
  auto u8 = [&](std::size_t i) { return static_cast<unsigned char>(bytes.at(i)); };
  const std::size_t count = u8(4) | (u8(5) << 8) | (u8(6) << 16) | (u8(7) << 24);
  const std::size_t headerLength = u8(8) | (u8(9) << 8);
  const std::size_t recordLength = u8(10) | (u8(11) << 8);
  WrittenTable t;
  for (std::size_t at = 32; u8(at) != 0x0D; at += 32) {
    WrittenTable::Field f;
    f.name = std::string(bytes.c_str() + at);
    f.name.resize(std::min<std::size_t>(f.name.size(), 11));
    f.type = bytes[at + 11];
    f.width = u8(at + 16);
    f.decimals = u8(at + 17);
    t.fields.push_back(f);
  }
  for (std::size_t r = 0; r < count; ++r) {
    std::size_t at = headerLength + r * recordLength + 1;
    std::vector<std::string> row;
    for (const auto& f : t.fields) {
      row.push_back(bytes.substr(at, static_cast<std::size_t>(f.width)));
      at += static_cast<std::size_t>(f.width);
    }
    t.rows.push_back(row);
  }
  return t;
}

// Two points, whose table holds NAME C(10) and the field under test; the
// value under test is in record 1, record 2 holds the same text again.
std::string WriteCase(const TempDir& dir, const dbftest::Descriptor& field, const std::string& text) {
  const std::string shp = WritePoints(dir, "case", 2, {}, true);
  dir.Write("case.dbf", dbftest::DbfImage({{"NAME", 'C', 10, 0}, field}, {{{"one", text}}, {{"two", text}}}));
  return shp;
}

void EditName(TGIS_LayerSHP& layer, std::int32_t uid, const std::string& name) {
  TGIS_Shape* shape = layer.GetShape(uid);
  ASSERT_NE(shape, nullptr);
  shape->MakeEditable()->SetField("NAME", Variant(name));
}

}  // namespace

// One edit of the text of record 2, then a save: the value under test in
// record 1 is written as stored, or in the form the format writes for the
// very same value.
TEST(LayerSHPUntouchedValues, SaveWritesEveryUneditedValueAsTheSameValue) {
  const struct {
    const char* what;
    dbftest::Descriptor field;
    std::string stored;
    std::string written;  // the field's text after the save (the layout may change)
  } cases[] = {
      {"blank number with decimals", {"V", 'N', 12, 4}, "", "            "},
      {"GDAL's null number", {"V", 'N', 12, 4}, "************", "            "},
      {"number with decimals", {"V", 'N', 12, 4}, "      1.5000", "      1.5000"},
      {"more decimals than the field", {"V", 'N', 12, 2}, "     1.23456", "     1.23456"},
      {"unknown logical", {"V", 'L', 1, 0}, "?", " "},
      {"blank logical", {"V", 'L', 1, 0}, " ", " "},
      {"logical T", {"V", 'L', 1, 0}, "T", "Y"},
      {"logical f", {"V", 'L', 1, 0}, "f", "N"},
      {"logical that is no letter of the format", {"V", 'L', 1, 0}, "X", "X"},
      {"logical 1", {"V", 'L', 1, 0}, "1", "1"},
      {"no such day", {"V", 'D', 8, 0}, "20230231", "20230231"},
      {"date that is no date", {"V", 'D', 8, 0}, "2026-2-1", "2026-2-1"},
      {"GDAL's null date", {"V", 'D', 8, 0}, "00000000", "        "},
      {"integer beyond 53 bits", {"V", 'N', 19, 0}, "1234567890123456789", "1234567890123456789"},
      {"2^53 + 1", {"V", 'N', 19, 0}, "   9007199254740993", "   9007199254740993"},
      {"the widest negative of N 19", {"V", 'N', 19, 0}, "-999999999999999999", "-999999999999999999"},
      {"integer beyond 64 bits", {"V", 'N', 20, 0}, "99999999999999999999", "99999999999999999999"},
      {"integer beyond 53 bits with decimals", {"V", 'N', 20, 2}, "   12345678901234567", "   12345678901234567"},
      {"fraction in N 5.0", {"V", 'N', 5, 0}, " 12.5", " 12.5"},
      {"fraction in N 8.0", {"V", 'N', 8, 0}, "    12.5", "    12.5"},
      {"text in a number field", {"V", 'N', 5, 0}, "  abc", "  abc"},
      {"plain integer", {"V", 'N', 10, 0}, "        12", "        12"},
      {"N 24.15 as N 20.15", {"V", 'N', 24, 15}, "     21588.000000000000000", "21588.00000000000000"},
      {"float with more digits than F 20.5 keeps", {"V", 'F', 20, 5}, " 1234567.12345678895", " 1234567.12345678895"},
      {"float of GDAL's width", {"V", 'F', 19, 11}, "      0.10000000000", "1.00000000000000E-01"},
      {"text in a float field", {"V", 'F', 20, 5}, "                 abc", "                 abc"},
      {"text", {"V", 'C', 8, 0}, "  a b", "  a b   "},
  };
  for (const auto& c : cases) {
    TempDir dir("untouched");
    const std::string shp = WriteCase(dir, c.field, c.stored);
    try {
      auto layer = OpenLayer(shp);
      EditName(*layer, 2, "edited");
      layer->SaveData();
    } catch (const std::exception& e) {
      ADD_FAILURE() << c.what << ": " << e.what();
      continue;
    }
    const WrittenTable t = ReadWritten(dir / "case.dbf");
    EXPECT_EQ(t.Text(1, "V"), c.written) << c.what;
    EXPECT_EQ(t.Text(2, "NAME"), "edited    ") << c.what;
  }
}

// A value nobody edited that the new layout cannot hold (the user narrowed
// its field) stops the save with a message naming the user's file, the
// field, the record and the value as the file holds it; the files stay.
TEST(LayerSHPUntouchedValues, ValueANarrowedFieldCannotHoldIsNamedAsStored) {
  TempDir dir("untouched");
  const std::string shp = WriteCase(dir, {"BIG", 'N', 19, 0}, "1234567890123456789");
  const std::string before = ReadFile(dir / "case.dbf");
  auto layer = OpenLayer(shp);
  layer->ModifyField("BIG", "BIG", 10, 0);
  try {
    layer->SaveData();
    ADD_FAILURE() << "saved";
  } catch (const EGIS_Exception& e) {
    EXPECT_EQ(std::string(e.what()), "0032 Error during writing file \"" + (dir / "case.dbf") +
                                         "\": field \"BIG\" (N 10.0) of record 1 cannot hold the value "
                                         "1234567890123456789");
  }
  EXPECT_EQ(ReadFile(dir / "case.dbf"), before);
  EXPECT_FALSE(TemporaryLeftBeside(dir / "case.dbf"));
}

// Widening a field keeps its values as they are; lowering its decimals is
// asking for them rounded, and they are written so.
TEST(LayerSHPUntouchedValues, ValuesOfAFieldWhoseDecimalsTheUserLoweredAreRounded) {
  const struct {
    const char* what;
    int width, decimals;
    std::string written;
  } cases[] = {
      {"widened", 14, 4, "        1.2345"},
      {"more decimals", 12, 5, "     1.23450"},
      {"fewer decimals", 12, 2, "        1.23"},
  };
  for (const auto& c : cases) {
    TempDir dir("untouched");
    const std::string shp = WriteCase(dir, {"V", 'N', 12, 4}, "      1.2345");
    {
      auto layer = OpenLayer(shp);
      layer->ModifyField("V", "V", c.width, c.decimals);
      layer->SaveData();
    }
    EXPECT_EQ(ReadWritten(dir / "case.dbf").Text(1, "V"), c.written) << c.what;
  }
}

// ---------------------------------------------------------------------------
// As dbfread and GDAL read them

namespace {

// Every value of a table as dbfread and GDAL's bindings read it: "reader
// record field" -> the value's text. Numbers as integers where they are
// whole (so 12 and 12.0 agree, and an integer beyond a double's 53 bits keeps
// its digits), else their round-trip repr; what dbfread cannot read as its
// type as "raw:" and the stored text.
const char* const kReadScript = R"(import sys, dbfread
from osgeo import ogr
class Tolerant(dbfread.FieldParser):
    def parse(self, field, data):
        try:
            return super().parse(field, data)
        except ValueError:
            return ('raw', data.strip(b' ').decode('latin-1'))
def text(v):
    if v is None: return 'null'
    if isinstance(v, tuple): return 'raw:' + v[1]
    if isinstance(v, bool): return 'bool:' + str(v)
    if isinstance(v, int): return 'num:%d' % v
    if isinstance(v, float):
        return 'num:%d' % v if v.is_integer() and abs(v) < 2.0 ** 63 else 'num:' + repr(v)
    if isinstance(v, str): return 'str:' + v
    return 'date:' + v.isoformat()
shp = sys.argv[1]
for n, rec in enumerate(dbfread.DBF(shp[:-4] + '.dbf', encoding='latin-1', parserclass=Tolerant), 1):
    for name, v in rec.items():
        print('dbfread\t%d\t%s\t%s' % (n, name, text(v)))
source = ogr.Open(shp)  # kept: its layer dies with it
for n, f in enumerate(source.GetLayer(), 1):
    for i in range(f.GetFieldCount()):
        name = f.GetFieldDefnRef(i).GetName()
        print('gdal\t%d\t%s\t%s' % (n, name, text(f.GetField(i)) if f.IsFieldSetAndNotNull(i) else 'null'))
)";

using Key = std::tuple<std::string, int, std::string>;  // reader, record, field
using Reading = std::map<Key, std::string>;

Reading ReadValues(const TempDir& dir, const std::string& shp) {
  const std::string script = dir.Write("values.py", kReadScript);
  int status = 0;
  const std::string out =
      shp_test::RunTool(std::string(shpo::kPython) + " " + shp_test::Quote(script) + " " + shp_test::Quote(shp) +
                            " 2>/dev/null",
                        &status);
  EXPECT_EQ(status, 0) << out;
  Reading r;
  for (const std::string& line : shpo::Lines(out)) {
    const std::size_t a = line.find('\t'), b = line.find('\t', a + 1), c = line.find('\t', b + 1);
    if (c == std::string::npos) continue;
    r[{line.substr(0, a), std::stoi(line.substr(a + 1, b - a - 1)), line.substr(b + 1, c - b - 1)}] =
        line.substr(c + 1);
  }
  return r;
}

bool HaveReaders() {
  return std::system((std::string(shpo::kPython) + " -c 'import dbfread, osgeo.ogr' >/dev/null 2>&1").c_str()) == 0;
}

std::string CopyFixture(const TempDir& dir, const std::string& name,
                        const std::string& fixture = "values_a_save_changed") {
  for (const char* ext : {".shp", ".shx", ".dbf"})
    std::filesystem::copy_file(std::string(ORVANE_FIXTURES_DIR) + "/dbf/" + fixture + ext, dir / (name + ext));
  return dir / (name + ".shp");
}

// Every value of `before` is in `after` the same, but for the cells the
// change touched: the edited record's NAME, a deleted field, a renamed one
// (looked up under its new name). GDAL reads a logical as its letter, which
// the format's writer turns from T/F into Y/N: that is the same value.
struct Change {
  std::set<int> editedNames;
  std::string deleted;
  std::map<std::string, std::string> renamed;
};

void ExpectSameValues(const Reading& before, const Reading& after, const Change& change, const std::string& what) {
  ASSERT_FALSE(before.empty()) << what;
  int compared = 0;
  for (const auto& [key, value] : before) {
    const auto& [reader, record, field] = key;
    if (field == change.deleted) continue;
    if (field == "NAME" && change.editedNames.count(record) > 0) continue;
    if (reader == "gdal" && field == "FLAG") continue;
    const auto renamed = change.renamed.find(field);
    const Key now{reader, record, renamed == change.renamed.end() ? field : renamed->second};
    const auto found = after.find(now);
    ASSERT_NE(found, after.end()) << what << ": " << reader << " record " << record << " " << field << " is gone";
    EXPECT_EQ(found->second, value) << what << ": " << reader << " record " << record << " " << field;
    ++compared;
  }
  EXPECT_GT(compared, 60) << what;
}

}  // namespace

// The table GDAL wrote (with the values no tool of ours writes patched in),
// saved twice after an edit of the text of record 5: GDAL's asterisks become
// blanks in the first save and stay blank in the second.
TEST(LayerSHPUntouchedValues, SavesKeepWhatOtherReadersRead) {
  if (!HaveReaders()) GTEST_SKIP() << "dbfread or GDAL's Python bindings are not installed";
  TempDir dir("untouched");
  const std::string shp = CopyFixture(dir, "values");
  const Reading original = ReadValues(dir, shp);
  ASSERT_EQ(original.at({"dbfread", 2, "WHEN"}), "raw:20230231");
  ASSERT_EQ(original.at({"dbfread", 1, "BIG19"}), "num:1234567890123456789");
  for (const char* name : {"edited", "again"}) {
    {
      auto layer = OpenLayer(shp);
      EditName(*layer, 5, name);
      layer->SaveData();
    }
    const Reading saved = ReadValues(dir, shp);
    ExpectSameValues(original, saved, {{5}, "", {}}, std::string("save with ") + name);
    EXPECT_EQ(saved.at({"dbfread", 5, "NAME"}), std::string("str:") + name);
  }
}

// The field commands of the Information window and Export Layer over files
// already there: each value they leave alone reads the same afterwards.
TEST(LayerSHPUntouchedValues, FieldCommandsAndExportKeepWhatOtherReadersRead) {
  if (!HaveReaders()) GTEST_SKIP() << "dbfread or GDAL's Python bindings are not installed";
  const struct {
    const char* what;
    void (*apply)(TGIS_LayerSHP&);
    Change change;
  } cases[] = {
      {"a field added", [](TGIS_LayerSHP& l) { l.AddField("EXTRA", gisFieldTypeString, 5, 0); }, {}},
      {"a field deleted", [](TGIS_LayerSHP& l) { l.DeleteField("FRAC8"); }, {{}, "FRAC8", {}}},
      {"a field renamed", [](TGIS_LayerSHP& l) { l.ModifyField("VAL", "AMOUNT", 12, 4); }, {{}, "", {{"VAL", "AMOUNT"}}}},
      {"a field widened", [](TGIS_LayerSHP& l) { l.ModifyField("FRAC5", "FRAC5", 8, 0); }, {}},
  };
  for (const auto& c : cases) {
    TempDir dir("untouched");
    const std::string shp = CopyFixture(dir, "values");
    const Reading original = ReadValues(dir, shp);
    try {
      auto layer = OpenLayer(shp);
      c.apply(*layer);
      layer->SaveData();
    } catch (const std::exception& e) {
      ADD_FAILURE() << c.what << ": " << e.what();
      continue;
    }
    ExpectSameValues(original, ReadValues(dir, shp), c.change, c.what);
  }

  TempDir dir("untouched");
  const std::string shp = CopyFixture(dir, "values");
  const std::string target = CopyFixture(dir, "target");
  const Reading original = ReadValues(dir, shp);
  {
    auto source = OpenLayer(shp);
    TGIS_LayerSHP out;
    out.SetPath(target);
    out.ImportLayer(source.get(), GisWorldExtent(), gisShapeTypeUnknown, "", false);
  }
  ExpectSameValues(original, ReadValues(dir, target), {}, "export over an existing file");
}

// Tables GDAL wrote, patched into layouts other programs write
// (scripts/make_fixture_wide_fields.py), opened, edited and saved. Before
// the save the layer reads each text as GDAL does; after it, dbfread and
// GDAL read every value nobody edited as before, and the edits as set. A
// layout the save cannot write back whole is refused, naming the file, and
// the files stay as they were.
TEST(LayerSHPUntouchedValues, LayoutsOtherProgramsWriteComeBackWholeOrTheSaveIsRefused) {
  if (!HaveReaders()) GTEST_SKIP() << "dbfread or GDAL's Python bindings are not installed";
  struct Edit {
    int record;
    std::string field;
    Variant value;
    std::string read;  // as the readers give it
  };
  const struct {
    const char* what;
    const char* fixture;
    std::vector<Edit> edits;
    std::vector<WrittenTable::Field> layout;  // the saved descriptors asked for
    std::string refusal;                      // the message's end, for a refused save
  } cases[] = {
      {"C 255 kept, an edit of 255 bytes in it",
       "wide_text",
       {{2, "NAME", Variant("edited"), "str:edited"},
        {3, "TXT", Variant(std::string(254, 'y') + "W"), "str:" + std::string(254, 'y') + "W"}},
       {{"NAME", 'C', 10, 0}, {"TXT", 'C', 255, 0}},
       ""},
      {"F 24.15 kept where F 20.5 loses digits, F 20.5 where it does not",
       "wide_float",
       {{2, "NAME", Variant("edited"), "str:edited"}, {3, "R", Variant(0.1 + 0.2), "num:0.30000000000000004"}},
       {{"NAME", 'C', 10, 0}, {"R", 'F', 24, 15}, {"Q", 'F', 20, 5}},
       ""},
      {"header longer than its descriptors", "long_header", {{2, "NAME", Variant("edited"), "str:edited"}}, {{"NAME", 'C', 10, 0}, {"VAL", 'N', 12, 4}}, ""},
      {"record longer than its fields",
       "long_record",
       {{2, "NAME", Variant("edited"), "str:edited"}},
       {},
       "\": its records hold 316 bytes, of which its fields describe 60: a save would drop the "
       "other 256 bytes of every record"},
  };
  for (const auto& c : cases) {
    TempDir dir("layouts");
    const std::string shp = CopyFixture(dir, "set", c.fixture);
    const Reading before = ReadValues(dir, shp);
    std::map<std::string, std::string> files;
    for (const char* ext : {".shp", ".shx", ".dbf"}) files[ext] = ReadFile(dir / (std::string("set") + ext));
    try {
      auto layer = OpenLayer(shp);
      for (const auto& [key, value] : before) {
        const auto& [reader, record, field] = key;
        if (reader != "gdal" || value.rfind("str:", 0) != 0) continue;
        Variant v;
        layer->GetShape(record)->GetField(field, v);
        EXPECT_EQ("str:" + v.ToString(), value) << c.what << ": record " << record << " " << field;
      }
      for (const Edit& e : c.edits) layer->GetShape(e.record)->MakeEditable()->SetField(e.field, e.value);
      layer->SaveData();
      EXPECT_TRUE(c.refusal.empty()) << c.what << ": saved";
    } catch (const std::exception& e) {
      if (c.refusal.empty()) {
        ADD_FAILURE() << c.what << ": " << e.what();
        continue;
      }
      EXPECT_EQ(std::string(e.what()), "0032 Error during writing file \"" + (dir / "set.dbf") + c.refusal) << c.what;
    }
    if (!c.refusal.empty()) {
      for (const auto& [ext, bytes] : files)
        EXPECT_EQ(ReadFile(dir / ("set" + ext)), bytes) << c.what << ": set" << ext << " changed";
      EXPECT_FALSE(TemporaryLeftBeside(dir / "set.dbf")) << c.what;
      continue;
    }
    const WrittenTable t = ReadWritten(dir / "set.dbf");
    for (const auto& f : c.layout) {
      const WrittenTable::Field& w = t.FieldNamed(f.name);
      EXPECT_EQ(std::string(1, w.type) + " " + std::to_string(w.width) + "." + std::to_string(w.decimals),
                std::string(1, f.type) + " " + std::to_string(f.width) + "." + std::to_string(f.decimals))
          << c.what << ": " << f.name;
    }
    Reading expected = before;
    for (const Edit& e : c.edits)
      for (const char* reader : {"dbfread", "gdal"})
        expected[{reader, e.record, e.field}] = e.read;
    const Reading after = ReadValues(dir, shp);
    for (const auto& [key, value] : expected) {
      const auto& [reader, record, field] = key;
      const auto found = after.find(key);
      ASSERT_NE(found, after.end()) << c.what << ": " << reader << " record " << record << " " << field << " is gone";
      EXPECT_EQ(found->second, value) << c.what << ": " << reader << " record " << record << " " << field;
    }
  }
}
