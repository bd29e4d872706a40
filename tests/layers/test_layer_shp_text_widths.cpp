// Text fields written whole in the table's code page: a value set with
// SetField, copied with CopyFields or exported widens its field by its length
// in bytes of the code page the table is written in (UTF-8 takes more bytes
// than characters), is cut at the format's 254 bytes only between characters,
// and a character the table's code page lacks fails the write instead of
// turning into "?". What is written is read back by dbfread (told the
// encoding the .cpg names) and ogrinfo.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "GisLayerSHP.h"
#include "GisResource.h"
#include "common/TempDir.h"
#include "test_layer_shp_oracle_support.h"
#include "test_layer_shp_support.h"
#include "test_layer_vector_support.h"

using namespace shplayer_test;
using orvane_test::TempDir;

namespace {

constexpr int kUtf8 = 65001;
constexpr int kAnsi = 1252;

struct TextCase {
  const char* what;
  std::string value;      // as set, UTF-8
  std::string utf8Back;   // read back from a UTF-8 table
  std::string ansiBack;   // read back from a Windows-1252 table ("" = not written there)
};

const std::string kN = "\xC3\xB1";  // n with tilde: 2 bytes in UTF-8, 1 in Windows-1252

const std::vector<TextCase> kCases = {
    {"ascii", "Rio Grande City", "Rio Grande City", "Rio Grande City"},
    {"latin1", "Do" + kN + "a Ana County, Mayag\xC3\xBC" "ez", "Do" + kN + "a Ana County, Mayag\xC3\xBC" "ez",
     "Do" + kN + "a Ana County, Mayag\xC3\xBC" "ez"},
    {"cjk", "\xE6\x9D\xB1\xE4\xBA\xAC\xE9\x83\xBD\xE5\x8D\x83\xE4\xBB\xA3\xE7\x94\xB0\xE5\x8C\xBA",
     "\xE6\x9D\xB1\xE4\xBA\xAC\xE9\x83\xBD\xE5\x8D\x83\xE4\xBB\xA3\xE7\x94\xB0\xE5\x8C\xBA", ""},
    // 254 bytes in UTF-8 exactly: written whole.
    {"fills_254", std::string(252, 'a') + kN, std::string(252, 'a') + kN, std::string(252, 'a') + kN},
    // Its n straddles byte 254 in UTF-8: the cut falls before it; in
    // Windows-1252 it is byte 254 itself.
    {"straddles_254", std::string(253, 'a') + kN + "b", std::string(253, 'a'), std::string(253, 'a') + kN},
};

std::vector<TextCase> CasesFor(int codePage) {
  std::vector<TextCase> out;
  for (const TextCase& c : kCases)
    if (codePage == kUtf8 || !c.ansiBack.empty()) out.push_back(c);
  return out;
}

std::vector<std::string> Expected(int codePage) {
  std::vector<std::string> out;
  for (const TextCase& c : CasesFor(codePage)) out.push_back(codePage == kUtf8 ? c.utf8Back : c.ansiBack);
  return out;
}

std::string NoExt(const std::string& path) { return path.substr(0, path.size() - 4); }

std::string FieldName(std::size_t i) { return "V" + std::to_string(i); }

// A shapefile without records whose table (code page codePage) has the
// fields V0, V1... C(10), one for each case.
std::string BuildEmpty(const TempDir& dir, const std::string& name, int codePage, std::size_t fields) {
  TGIS_LayerSHP layer;
  layer.CodePage = codePage;
  for (std::size_t i = 0; i < fields; ++i) layer.AddField(FieldName(i), gisFieldTypeString, 10, 0);
  const std::string path = dir / (name + ".shp");
  layer.Build(path, GisMakeExtent(0, 0, 10, 10), gisShapeTypePoint);
  return path;
}

// Each field its own case's value (each widens its own field).
void SetValues(TGIS_Shape* shape, const std::vector<TextCase>& cases) {
  for (std::size_t i = 0; i < cases.size(); ++i) shape->SetField(FieldName(i), Variant(cases[i].value));
}

// A memory layer in code page codePage with V0, V1... C(10) and one point
// holding the values.
void FillMemory(TGIS_LayerVector& layer, int codePage, const std::vector<TextCase>& cases) {
  vtest::SetUpLayer(layer);
  layer.CodePage = codePage;
  for (std::size_t i = 0; i < cases.size(); ++i) layer.AddField(FieldName(i), gisFieldTypeString, 10, 0);
  SetValues(vtest::AddPoint(layer, 1, 1), cases);
}

// dbfread's values of the first record in field order, as UTF-8 hex, in
// the encoding the .cpg names.
std::vector<std::string> DbfreadValues(const TempDir& dir, const std::string& shp) {
  const std::string script = dir.Write("dbfread_cpg.py", R"(import sys, dbfread
cpg = open(sys.argv[2]).read().strip()
enc = 'cp' + cpg if cpg.isdigit() else cpg.lower()
for r in dbfread.DBF(sys.argv[1], encoding=enc, char_decode_errors='strict'):
    for v in r.values():
        print(v.encode('utf-8').hex() or '-')
    break
)");
  int status = 0;
  const std::string out =
      shp_test::RunTool(std::string(shpo::kPython) + " " + shp_test::Quote(script) + " " +
                            shp_test::Quote(NoExt(shp) + ".dbf") + " " + shp_test::Quote(NoExt(shp) + ".cpg") + " 2>&1",
                        &status);
  if (status != 0) return {"dbfread failed: " + out};
  return shpo::Lines(out);
}

std::vector<std::string> OgrinfoValues(const std::string& shp, std::size_t fields) {
  const shpo::OgrLayer l = shpo::Ogrinfo(shp, "-geom=NO");
  if (l.Features.size() != 1) return {"features: " + std::to_string(l.Features.size())};
  std::vector<std::string> values;
  for (std::size_t i = 0; i < fields; ++i) {
    const auto it = l.Features[0].Values.find(FieldName(i));
    values.push_back(it == l.Features[0].Values.end() ? std::string("(missing)") : it->second);
  }
  return values;
}

std::vector<std::string> LayerValues(const std::string& shp, std::size_t fields) {
  auto layer = OpenLayer(shp);
  const std::vector<int> uids = Uids(*layer);
  if (uids.size() != 1) return {"shapes: " + std::to_string(uids.size())};
  std::vector<std::string> values;
  for (std::size_t i = 0; i < fields; ++i) {
    Variant v;
    layer->GetShape(uids[0])->GetField(FieldName(i), v);
    values.push_back(v.ToString());
  }
  return values;
}

std::vector<std::string> HexOf(const std::vector<std::string>& texts) {
  std::vector<std::string> out;
  for (const std::string& t : texts) out.push_back(shpo::Hex(t));
  return out;
}

bool HaveOracles() { return shp_test::HaveTool(shpo::kOgrinfo) && shpo::HaveDbfread(); }

}  // namespace

// Every way a value reaches a table writes it whole (or cut between
// characters at 254 bytes): SetField and a save, CopyFields and a save, an
// export of a memory layer; in a UTF-8 table and in a Windows-1252 one.
TEST(LayerSHPTextWidths, ValuesAreWrittenWholeInTheTablesCodePage) {
  if (!HaveOracles()) GTEST_SKIP() << "GDAL's ogrinfo or dbfread missing";
  for (const int codePage : {kUtf8, kAnsi}) {
    SCOPED_TRACE(codePage);
    TempDir dir("shp_text_widths");
    const std::vector<TextCase> cases = CasesFor(codePage);
    std::vector<std::string> written;

    {  // SetField on a new shape of a layer over its files, then a save.
      auto layer = OpenLayer(BuildEmpty(dir, "set", codePage, cases.size()));
      ASSERT_EQ(layer->GetCodePage(), codePage);
      TGIS_Shape* s = layer->CreateShape(gisShapeTypePoint);
      s->AddPoint(GisMakePoint(1, 1));
      SetValues(s, cases);
      layer->SaveData();
      written.push_back(dir / "set.shp");
    }
    TGIS_LayerVector memory;
    FillMemory(memory, codePage, cases);
    {  // CopyFields into a layer whose fields are narrower, then a save.
      auto layer = OpenLayer(BuildEmpty(dir, "copied", codePage, cases.size()));
      layer->AddShape(memory.GetShape(Uids(memory).at(0)), true);
      layer->SaveData();
      written.push_back(dir / "copied.shp");
    }
    {  // An export: the table takes the source's code page.
      TGIS_LayerSHP exported;
      exported.SetPath(dir / "exported.shp");
      exported.ImportLayer(&memory, GisWorldExtent(), gisShapeTypeUnknown, std::string(), false);
      written.push_back(dir / "exported.shp");
    }

    for (const std::string& shp : written) {
      SCOPED_TRACE(shp);
      EXPECT_EQ(GisCodePageOfCpg(ReadFile(NoExt(shp) + ".cpg")), codePage);
      EXPECT_EQ(DbfreadValues(dir, shp), HexOf(Expected(codePage)));
      EXPECT_EQ(OgrinfoValues(shp, cases.size()), Expected(codePage));
      EXPECT_EQ(LayerValues(shp, cases.size()), Expected(codePage));
    }
  }
}

// A character the table's code page cannot hold (CJK into Windows-1252) is
// never written as "?" with success reported: the export and the save fail,
// naming the field and the value, and leave no new files and the old ones
// as they were.
TEST(LayerSHPTextWidths, ACharacterTheTablesCodePageLacksFailsTheWrite) {
  const std::string cjk = kCases[2].value;
  TempDir dir("shp_text_lacks");
  TGIS_LayerVector memory;
  FillMemory(memory, kUtf8, {kCases[0], kCases[2]});

  auto expectRefused = [&](const std::function<void()>& write) {
    try {
      write();
      ADD_FAILURE() << "written";
    } catch (const EGIS_Exception& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find("\"V1\""), std::string::npos) << message;
      EXPECT_NE(message.find(cjk), std::string::npos) << message;
      EXPECT_NE(message.find("1252"), std::string::npos) << message;
    }
  };

  TGIS_LayerSHP exported;
  exported.CodePage = kAnsi;
  exported.SetPath(dir / "exported.shp");
  expectRefused([&] {
    exported.ImportLayer(&memory, GisWorldExtent(), gisShapeTypeUnknown, std::string(), false);
  });
  for (const char* ext : {".shp", ".shx", ".dbf", ".cpg"}) EXPECT_FALSE(Exists(dir / ("exported" + std::string(ext))));

  // A question mark of the value itself is no lost character.
  TGIS_LayerVector asked;
  const TextCase question = {"question", "Mayag\xC3\xBC" "ez?", "", ""};
  FillMemory(asked, kUtf8, {question});
  TGIS_LayerSHP answered;
  answered.CodePage = kAnsi;
  answered.SetPath(dir / "answered.shp");
  answered.ImportLayer(&asked, GisWorldExtent(), gisShapeTypeUnknown, std::string(), false);
  EXPECT_EQ(LayerValues(dir / "answered.shp", 1), std::vector<std::string>{question.value});

  const std::string saved = BuildEmpty(dir, "saved", kAnsi, 2);
  auto layer = OpenLayer(saved);
  TGIS_Shape* s = layer->CreateShape(gisShapeTypePoint);
  s->AddPoint(GisMakePoint(1, 1));
  SetValues(s, {kCases[0], kCases[2]});
  const std::string before = ReadFile(NoExt(saved) + ".dbf");
  expectRefused([&] { layer->SaveData(); });
  EXPECT_EQ(ReadFile(NoExt(saved) + ".dbf"), before);
  EXPECT_TRUE(layer->IsModified);
}

// An export into a table of another code page than the source's: the text
// fields are as wide as the values need in the table's code page (a field
// that held a value in Windows-1252 bytes is too narrow for its UTF-8 bytes).
TEST(LayerSHPTextWidths, AnExportIntoAnotherCodePageWidensTextFieldsForTheBytesThere) {
  if (!HaveOracles()) GTEST_SKIP() << "GDAL's ogrinfo or dbfread missing";
  struct Way {
    int source, table;
  };
  for (const Way& way : {Way{kAnsi, kUtf8}, Way{kUtf8, kAnsi}}) {
    SCOPED_TRACE(std::to_string(way.source) + " to " + std::to_string(way.table));
    TempDir dir("shp_text_export");
    const std::vector<TextCase> cases = CasesFor(kAnsi);
    TGIS_LayerVector memory;
    FillMemory(memory, way.source, cases);
    TGIS_LayerSHP exported;
    exported.CodePage = way.table;
    exported.SetPath(dir / "exported.shp");
    exported.ImportLayer(&memory, GisWorldExtent(), gisShapeTypeUnknown, std::string(), false);
    const std::string shp = dir / "exported.shp";
    // Cut at 254 bytes where the source's field was already as wide as that.
    std::vector<std::string> expected;
    for (const TextCase& c : cases) expected.push_back(way.table == kUtf8 ? c.utf8Back : c.ansiBack);
    EXPECT_EQ(GisCodePageOfCpg(ReadFile(NoExt(shp) + ".cpg")), way.table);
    EXPECT_EQ(DbfreadValues(dir, shp), HexOf(expected));
    EXPECT_EQ(OgrinfoValues(shp, cases.size()), expected);
  }
}
