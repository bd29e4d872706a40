// The text of a shapefile's table in the code page the file declares (its
// ".cpg", else its language-driver byte, else Windows-1252), against what
// GDAL reads from files GDAL wrote; and what the layer writes, read back by
// ogrinfo and dbfread without being told the encoding.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "CharsetConversion.h"
#include "GisLayerSHP.h"
#include "common/FileStops.h"
#include "common/TempDir.h"
#include "test_layer_shp_oracle_support.h"
#include "test_layer_shp_support.h"

using namespace shplayer_test;
using orvane_test::TempDir;

namespace {

// Place names of the census files that carry them in Latin-1 (UTF-8 here).
const std::vector<std::string> kNames = {"A\xC3\xB1" "asco", "Bayam\xC3\xB3n", "Mayag\xC3\xBC" "ez",
                                         "Do\xC3\xB1" "a Ana"};

bool HaveGdal() { return shp_test::HaveTool(shpo::kOgr2ogr) && shp_test::HaveTool(shpo::kOgrinfo); }

bool HaveGdalPython() {
  return std::system((std::string(shpo::kPython) + " -c 'from osgeo import ogr' >/dev/null 2>&1").c_str()) == 0;
}

// A point shapefile of kNames written by ogr2ogr with its layer creation
// options (an ENCODING, or none for GDAL's own default).
std::string GdalShapefile(const TempDir& dir, const std::string& name, const std::string& options) {
  std::string json = R"({"type":"FeatureCollection","features":[)";
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (i > 0) json += ",";
    json += R"({"type":"Feature","properties":{"NAME":")" + kNames[i] + R"("},"geometry":{"type":"Point","coordinates":[)" +
            std::to_string(i) + "," + std::to_string(i) + "]}}";
  }
  json += "]}";
  const std::string source = dir.Write(name + ".geojson", json);
  const std::string target = dir / (name + ".shp");
  int status = 0;
  const std::string out = shp_test::RunTool(std::string(shpo::kOgr2ogr) + " -f 'ESRI Shapefile' " + options + " " +
                                                shp_test::Quote(target) + " " + shp_test::Quote(source) + " 2>&1",
                                            &status);
  if (status != 0) throw std::runtime_error("ogr2ogr failed: " + out);
  return target;
}

// GDAL's reading of the NAME field, record by record, as UTF-8 bytes.
std::vector<std::string> GdalNames(const TempDir& dir, const std::string& shp) {
  const std::string script = dir.Write("names.py", R"(import sys
from osgeo import ogr
ds = ogr.Open(sys.argv[1])
for f in ds.GetLayer(0):
    print(f.GetFieldAsBinary('NAME').hex() or '-')
)");
  int status = 0;
  const std::string out =
      shp_test::RunTool(std::string(shpo::kPython) + " " + shp_test::Quote(script) + " " + shp_test::Quote(shp), &status);
  if (status != 0) throw std::runtime_error("GDAL's reading failed: " + out);
  return shpo::Lines(out);
}

std::vector<std::string> LayerNames(TGIS_LayerSHP& layer) {
  std::vector<std::string> names;
  for (int uid : Uids(layer)) {
    Variant v;
    layer.GetShape(uid)->GetField("NAME", v);
    names.push_back(v.ToString());
  }
  return names;
}

std::vector<std::string> HexOf(const std::vector<std::string>& texts) {
  std::vector<std::string> out;
  for (const std::string& t : texts) out.push_back(shpo::Hex(t));
  return out;
}

std::uint8_t LanguageDriver(const std::string& dbf) {
  const std::string bytes = ReadFile(dbf);
  return bytes.size() > 29 ? static_cast<std::uint8_t>(bytes[29]) : 0;
}

std::string NoExt(const std::string& path) { return path.substr(0, path.size() - 4); }

// dbfread's NAME values as UTF-8 hex; encoding "" lets dbfread choose from
// the language-driver byte, as it does by default.
std::vector<std::string> DbfreadNames(const TempDir& dir, const std::string& dbf, const std::string& encoding) {
  const std::string script = dir.Write("dbfread_names.py", R"(import sys, dbfread
enc = sys.argv[2] or None
for r in dbfread.DBF(sys.argv[1], encoding=enc, char_decode_errors='strict'):
    print(r['NAME'].encode('utf-8').hex() or '-')
)");
  int status = 0;
  const std::string out = shp_test::RunTool(std::string(shpo::kPython) + " " + shp_test::Quote(script) + " " +
                                                shp_test::Quote(dbf) + " '" + encoding + "' 2>&1",
                                            &status);
  if (status != 0) return {"dbfread failed: " + out};
  return shpo::Lines(out);
}

std::vector<std::string> OgrinfoNames(const std::string& shp) {
  std::vector<std::string> names;
  for (const shpo::OgrFeature& f : shpo::Ogrinfo(shp, "-geom=NO").Features) {
    const auto it = f.Values.find("NAME");
    names.push_back(it == f.Values.end() ? std::string("(missing)") : it->second);
  }
  return names;
}

struct Declared {
  const char* what;
  const char* options;   // ogr2ogr's
  bool cpg;              // GDAL writes a .cpg
  std::uint8_t driver;   // the language-driver byte GDAL writes
};

const Declared kDeclared[] = {
    {"cpg_latin1", "-lco ENCODING=ISO-8859-1", true, 0x00},
    {"cpg_utf8", "-lco ENCODING=UTF-8", true, 0x00},
    {"cpg_cp437", "-lco ENCODING=CP437", true, 0x00},
    {"ldid_0x57", "", false, 0x57},  // GDAL's default: no .cpg, the Windows ANSI byte
};

}  // namespace

// Whatever way the file declares its code page, the layer reads the names
// GDAL reads, as UTF-8.
TEST(LayerSHPCodePage, ReadsTheTextAsGdalDoesForEveryDeclaration) {
  if (!HaveGdal() || !HaveGdalPython()) GTEST_SKIP() << "GDAL's tools or Python bindings missing";
  for (const Declared& d : kDeclared) {
    SCOPED_TRACE(d.what);
    TempDir dir("shp_codepage_read");
    const std::string shp = GdalShapefile(dir, d.what, d.options);
    ASSERT_EQ(Exists(NoExt(shp) + ".cpg"), d.cpg);
    ASSERT_EQ(LanguageDriver(NoExt(shp) + ".dbf"), d.driver);
    ASSERT_EQ(GdalNames(dir, shp), HexOf(kNames));  // GDAL gives the names back

    auto layer = OpenLayer(shp);
    EXPECT_EQ(HexOf(LayerNames(*layer)), GdalNames(dir, shp));
  }
}

// A table that declares nothing (no .cpg, language byte 0) was written in
// Windows-1252; an explicit code page, the layer's or the viewer's, wins over
// any declaration.
TEST(LayerSHPCodePage, UndeclaredTextIsWindows1252AndAnExplicitCodePageWins) {
  if (!HaveGdal()) GTEST_SKIP() << "GDAL's ogr2ogr missing";
  TempDir dir("shp_codepage_explicit");
  const std::string undeclared = GdalShapefile(dir, "undeclared", "");
  {
    std::string dbf = ReadFile(NoExt(undeclared) + ".dbf");
    dbf[29] = '\0';
    dir.Write("undeclared.dbf", dbf);
  }
  EXPECT_EQ(LayerNames(*OpenLayer(undeclared)), kNames);

  const std::string utf8 = GdalShapefile(dir, "utf8", "-lco ENCODING=UTF-8");
  const std::string misread = "A\xC3\x83\xC2\xB1" "asco";  // UTF-8 bytes taken for 1252 characters
  {
    auto layer = std::make_unique<TGIS_LayerSHP>();
    layer->UseConfig = false;
    layer->CodePage = 1252;
    layer->SetPath(utf8);
    layer->Open();
    EXPECT_EQ(LayerNames(*layer).front(), misread);
  }
  {
    orvane_test::TestViewer viewer;
    viewer.CodePage = 1252;
    auto layer = OpenLayer(utf8, &viewer);
    EXPECT_EQ(LayerNames(*layer).front(), misread);
    viewer.CodePage = 0;
    EXPECT_EQ(LayerNames(*layer).front(), kNames.front());
  }
}

// What the layer writes says what it holds: a .cpg naming the code page the
// table is written in, agreeing with its language-driver byte. Other programs
// read the names back whole without being told the encoding (dbfread goes by
// the byte, so it is asked to follow the .cpg only where no byte names it).
TEST(LayerSHPCodePage, WrittenTablesDeclareTheirCodePage) {
  if (!HaveGdal() || !shpo::HaveDbfread()) GTEST_SKIP() << "GDAL's tools or dbfread missing";
  for (const Declared& d : kDeclared) {
    SCOPED_TRACE(d.what);
    TempDir dir("shp_codepage_write");
    auto source = OpenLayer(GdalShapefile(dir, d.what, d.options));

    // An export, and a save of an edited layer over its own files.
    TGIS_LayerSHP exported;
    exported.SetPath(dir / "exported.shp");
    exported.ImportLayer(source.get(), GisWorldExtent(), gisShapeTypeUnknown, std::string(), false);
    source->GetShape(4)->MakeEditable()->SetField("NAME", Variant("Pe\xC3\xB1uelas"));
    source->SaveData();
    std::vector<std::string> saved = kNames;
    saved[3] = "Pe\xC3\xB1uelas";

    for (const auto& [shp, names] : {std::pair{dir / "exported.shp", kNames}, std::pair{source->Path(), saved}}) {
      SCOPED_TRACE(shp);
      const std::string cpgPath = NoExt(shp) + ".cpg";
      ASSERT_TRUE(Exists(cpgPath));
      const int declared = GisCodePageOfCpg(ReadFile(cpgPath));
      EXPECT_EQ(declared, source->GetCodePage());
      const std::uint8_t driver = LanguageDriver(NoExt(shp) + ".dbf");
      EXPECT_EQ(driver, GisLanguageDriverOfCodePage(declared));
      if (driver != 0 && declared != 28591) {
        EXPECT_EQ(GisCodePageOfLanguageDriver(driver), declared);
      }

      EXPECT_EQ(OgrinfoNames(shp), names);
      const std::string encoding = driver != 0 ? "" : "utf-8";
      EXPECT_EQ(DbfreadNames(dir, NoExt(shp) + ".dbf", encoding), HexOf(names));
      EXPECT_EQ(LayerNames(*OpenLayer(shp)), names);
    }
  }
}

// An empty shapefile made by Build declares its table's code page too.
TEST(LayerSHPCodePage, BuildDeclaresTheTablesCodePage) {
  TempDir dir("shp_codepage_build");
  for (const int codePage : {0, 1252}) {
    SCOPED_TRACE(codePage);
    const std::string path = dir / ("built" + std::to_string(codePage) + ".shp");
    TGIS_LayerSHP layer;
    layer.CodePage = codePage;
    layer.AddField("NAME", gisFieldTypeString, 20, 0);
    layer.Build(path, GisMakeExtent(0, 0, 1, 1), gisShapeTypePoint);
    const int declared = GisCodePageOfCpg(ReadFile(NoExt(path) + ".cpg"));
    EXPECT_EQ(declared, codePage == 0 ? GisSystemCodePage() : codePage);
    EXPECT_EQ(LanguageDriver(NoExt(path) + ".dbf"), GisLanguageDriverOfCodePage(declared));
  }
}

// The ".cpg" is one of the files a write puts in place: a write that fails at
// any of its file changes leaves the old files and the old declaration (never
// new files beside an old ".cpg" naming another code page), and one that
// succeeds keeps the old declaration among the backups.
TEST(LayerSHPCodePage, AFailedWriteKeepsTheOldFilesWithTheirDeclaration) {
  using orvane_test::FileStop;
  TempDir dir("shp_codepage_place");
  const std::string folder = dir.path().string() + "/";
  const std::string target = dir / "target.shp";
  const std::vector<std::string> files = {target, NoExt(target) + ".shx", NoExt(target) + ".dbf",
                                          NoExt(target) + ".cpg"};
  const auto build = [](const std::string& path, int codePage) {
    TGIS_LayerSHP layer;
    layer.CodePage = codePage;
    layer.AddField("NAME", gisFieldTypeString, 20, 0);
    layer.Build(path, GisMakeExtent(0, 0, 1, 1), gisShapeTypePoint);
  };
  const auto contents = [&](const std::string& suffix) {
    std::vector<std::string> now;
    for (const std::string& f : files) now.push_back(Exists(f + suffix) ? ReadFile(f + suffix) : "<none>");
    return now;
  };
  // Three points, a table without a declaration: Windows-1252.
  auto source = OpenLayer(WritePoints(dir, "source", 3, {}, true));

  FileStop::TOutcome outcome = FileStop::TOutcome::Stopped;
  int n = 1;
  for (; outcome == FileStop::TOutcome::Stopped && n < 100; ++n) {
    SCOPED_TRACE("failing at change " + std::to_string(n));
    for (const std::string& f : files) {
      std::filesystem::remove(f);
      std::filesystem::remove(f + "~");
    }
    build(target, kUtf8CodePage);
    const std::vector<std::string> olds = contents("");
    ASSERT_EQ(olds[3], "UTF-8");
    bool threw = false;
    outcome = FileStop::FailAt(n, folder, [&] {
      try {
        TGIS_LayerSHP exported;
        exported.SetPath(target);
        exported.ImportLayer(source.get(), GisWorldExtent(), gisShapeTypeUnknown, std::string(), false);
      } catch (...) {
        threw = true;
      }
    });
    if (threw) {
      EXPECT_EQ(contents(""), olds);
    } else {
      EXPECT_EQ(GisCodePageOfCpg(ReadFile(files[3])), 1252);
      EXPECT_EQ(contents("~"), olds);
    }
  }
  EXPECT_EQ(outcome, FileStop::TOutcome::Finished);
}
