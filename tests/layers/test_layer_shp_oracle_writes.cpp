// Shapefiles written by the shapefile layer, read back by programs we did not
// write: shapelib's shpdump validates records and ring order, GDAL's ogrinfo
// reads the features with their attribute values, dbfread the values typed.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "GisLayerSHP.h"
#include "common/TempDir.h"
#include "test_file_dbf_support.h"
#include "test_layer_shp_oracle_support.h"
#include "test_layer_shp_support.h"
#include "test_layer_vector_support.h"

using namespace shplayer_test;
using orvane_test::TempDir;

namespace {

const char* const kShpdump = "/usr/bin/shpdump";
const char* const kOgrinfo = "/usr/bin/ogrinfo";

// shpdump -validate: the complaints it prints (ring order, record problems).
std::string ShpdumpComplaints(const std::string& path) {
  int status = 0;
  const std::string out = shp_test::RunTool(std::string(kShpdump) + " -validate " + shp_test::Quote(path) + " 2>&1",
                                            &status);
  EXPECT_EQ(status, 0) << out;
  std::string complaints;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line))
    if (line.find("wrong direction") != std::string::npos ||
        (line.find("invalid") != std::string::npos && line.rfind("0 object", 0) != 0) ||
        line.find("rror") != std::string::npos)
      complaints += line + "\n";
  return complaints;
}

// ogrinfo's features: for each, field name -> value text, plus "#geometry"
// (the geometry line's first word, "" when the feature has none) and "#wkt"
// (the whole line).
std::vector<std::map<std::string, std::string>> OgrFeatures(const std::string& path) {
  int status = 0;
  const std::string out =
      shp_test::RunTool(std::string(kOgrinfo) + " -ro -al -q " + shp_test::Quote(path) + " 2>&1", &status);
  EXPECT_EQ(status, 0) << out;
  std::vector<std::map<std::string, std::string>> features;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("OGRFeature(", 0) == 0) {
      features.emplace_back();
      features.back()["#geometry"] = "";
      continue;
    }
    if (features.empty() || line.size() < 3 || line[0] != ' ' || line[1] != ' ') continue;
    const std::string body = line.substr(2);
    const std::size_t eq = body.find(") = ");
    if (eq != std::string::npos && body.find(" (") < eq) {
      features.back()[body.substr(0, body.find(" ("))] = body.substr(eq + 4);
    } else if (body.find('(') != std::string::npos || body.find("EMPTY") != std::string::npos) {
      features.back()["#geometry"] = body.substr(0, body.find(' '));
      features.back()["#wkt"] = body;
    }
  }
  return features;
}

std::string OgrSummary(const std::string& path) {
  int status = 0;
  const std::string out =
      shp_test::RunTool(std::string(kOgrinfo) + " -ro -al -so " + shp_test::Quote(path) + " 2>&1", &status);
  EXPECT_EQ(status, 0) << out;
  return out;
}

bool HaveTools() { return shp_test::HaveTool(kShpdump) && shp_test::HaveTool(kOgrinfo); }

}  // namespace

// A real polygon file exported by us: shpdump finds nothing to complain
// about, and GDAL reads the same names and numbers for every feature.
TEST(LayerSHPOracle, ExportedFileReadsTheSameInOtherTools) {
  if (!HaveTools()) GTEST_SKIP() << "shapelib or GDAL tools missing";
  TempDir dir("shp_oracle");
  auto src = OpenLayer(CopySet(dir, "sids"));
  TGIS_LayerSHP out;
  out.SetPath(dir / "out.shp");
  out.ImportLayer(src.get(), GisWorldExtent(), gisShapeTypeUnknown, "", false);
  EXPECT_EQ(ShpdumpComplaints(dir / "out.shp"), "");
  const auto features = OgrFeatures(dir / "out.shp");
  const auto original = OgrFeatures(dir / "sids.shp");
  ASSERT_EQ(features.size(), 100u);
  ASSERT_EQ(original.size(), 100u);
  for (int uid = 1; uid <= 100; ++uid) {
    const auto& f = features[static_cast<std::size_t>(uid - 1)];
    Variant name, births;
    src->GetFieldByUid(uid, "NAME", name);
    src->GetFieldByUid(uid, "BIR74", births);
    EXPECT_EQ(f.at("NAME"), name.ToString()) << uid;
    EXPECT_NEAR(std::stod(f.at("BIR74")), births.ToDouble(), 1e-6) << uid;
    EXPECT_EQ(f.at("#wkt"), original[static_cast<std::size_t>(uid - 1)].at("#wkt")) << uid;
  }
}

// Wrongly wound rings come out in the order shapelib checks for.
TEST(LayerSHPOracle, RingOrderPassesShpdumpValidation) {
  if (!HaveTools()) GTEST_SKIP() << "shapelib or GDAL tools missing";
  vtest::ViewedLayer src;
  vtest::AddPolygon(src.layer, {{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}},
                                {{2, 2}, {2, 8}, {8, 8}, {8, 2}, {2, 2}}});
  vtest::AddPolygon(src.layer, {{{20, 0}, {30, 0}, {30, 10}, {20, 10}, {20, 0}}});
  TempDir dir("shp_oracle");
  TGIS_LayerSHP out;
  out.SetPath(dir / "rings.shp");
  out.ImportLayer(&src.layer, GisWorldExtent(), gisShapeTypeUnknown, "", false);
  EXPECT_EQ(ShpdumpComplaints(dir / "rings.shp"), "");
  const auto features = OgrFeatures(dir / "rings.shp");
  ASSERT_EQ(features.size(), 2u);
  EXPECT_EQ(features[0].at("#geometry"), "POLYGON");
}

TEST(LayerSHPOracle, BuiltEmptyFileOpensWithNoFeatures) {
  if (!HaveTools()) GTEST_SKIP() << "shapelib or GDAL tools missing";
  TempDir dir("shp_oracle");
  TGIS_LayerSHP layer;
  layer.AddField("NAME", gisFieldTypeString, 12, 0);
  layer.Build(dir / "empty.shp", GisMakeExtent(0, 0, 5, 5), gisShapeTypePolygon);
  const std::string summary = OgrSummary(dir / "empty.shp");
  EXPECT_NE(summary.find("Feature Count: 0"), std::string::npos) << summary;
  EXPECT_NE(summary.find("Geometry: Polygon"), std::string::npos) << summary;
  EXPECT_NE(summary.find("NAME: String (12.0)"), std::string::npos) << summary;
  EXPECT_EQ(ShpdumpComplaints(dir / "empty.shp"), "");
}

// A save keeps null records with their rows: GDAL sees every feature, the
// null ones without geometry, each with its own value.
TEST(LayerSHPOracle, SavedNullRecordsKeepTheirRows) {
  if (!HaveTools()) GTEST_SKIP() << "shapelib or GDAL tools missing";
  TempDir dir("shp_oracle");
  auto layer = OpenLayer(WritePoints(dir, "p", 5, {2}, false));
  layer->DeleteShape(4);
  TGIS_Shape* moved = layer->GetShape(5)->MakeEditable();
  ASSERT_NE(moved, nullptr);
  layer->SaveData();
  EXPECT_EQ(ShpdumpComplaints(dir / "p.shp"), "");
  const auto features = OgrFeatures(dir / "p.shp");
  ASSERT_EQ(features.size(), 4u);
  const std::vector<std::string> ids = {"1", "2", "3", "5"};
  const std::vector<std::string> geometry = {"POINT", "", "POINT", "POINT"};
  for (std::size_t i = 0; i < features.size(); ++i) {
    EXPECT_EQ(features[i].at("ID"), ids[i]) << i;
    EXPECT_EQ(features[i].at("#geometry"), geometry[i]) << i;
  }
}

// Rows flagged deleted in a table written by GDAL's rules: GDAL and the
// layer skip the same features.
TEST(LayerSHPOracle, DeletedRowsAreSkippedAsGdalSkipsThem) {
  if (!HaveTools()) GTEST_SKIP() << "shapelib or GDAL tools missing";
  TempDir dir("shp_oracle");
  auto layer = OpenLayer(WritePoints(dir, "p", 4, {}, true, {2, 4}));
  const auto features = OgrFeatures(dir / "p.shp");
  std::vector<std::string> gdalIds;
  for (const auto& f : features) gdalIds.push_back(f.at("ID"));
  std::vector<std::string> ours;
  for (int uid : Uids(*layer)) {
    Variant v;
    layer->GetFieldByUid(uid, "ID", v);
    ours.push_back(v.ToString());
  }
  EXPECT_EQ(ours, gdalIds);
  EXPECT_EQ(ours, (std::vector<std::string>{"1", "3"}));
}

// A table with more rows than its main file has shapes (other programs leave
// such sets; GDAL reads a feature per shape, shapelib every row): a save after
// an edit keeps every row, those without a shape after the shapes' own, so
// that both read what they read before. A shape added later takes no value
// from a row without a shape, and goes before those rows.
TEST(LayerSHPOracle, RowsWithoutAShapeAreKept) {
  if (!HaveTools() || !shp_test::HaveTool(shpo::kDbfdump)) GTEST_SKIP() << "shapelib or GDAL tools missing";
  TempDir dir("shp_oracle");
  const std::string path = CopySet(dir, "rows_without_shapes");
  const std::string dbf = dir / "rows_without_shapes.dbf";
  shpo::DbfRows want = shpo::Dbfdump(dbf);
  ASSERT_EQ(want.size(), 5u);
  auto layer = OpenLayer(path);
  layer->GetShape(2)->MakeEditable()->SetField("NAME", Variant("edited"));
  layer->SaveData();
  want[1]["NAME"] = "edited    ";
  EXPECT_EQ(shpo::Dbfdump(dbf), want);
  EXPECT_EQ(OgrFeatures(path).size(), 3u);

  TGIS_Shape* added = layer->CreateShape(gisShapeTypePoint);
  added->Lock(2);
  added->AddPoint(GisMakePoint(4, 40));
  added->Unlock();
  added->SetField("NAME", Variant("added"));
  Variant pop;
  added->GetField("POP", pop);
  EXPECT_TRUE(pop.IsNull() || pop.IsEmpty()) << pop.ToString();
  layer->SaveData();
  shpo::DbfRows rows = shpo::Dbfdump(dbf);
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(shpo::Trim(rows[3]["NAME"]), "added");
  want.insert(want.begin() + 3, rows[3]);
  EXPECT_EQ(rows, want);
  const auto features = OgrFeatures(path);
  ASSERT_EQ(features.size(), 4u);
  EXPECT_EQ(features[3].at("NAME"), "added");
  EXPECT_EQ(features[3].at("POP"), "(null)");
}

// An integer typed into a field without decimals is written as typed, also
// beyond what a double holds exactly (dbfread reads the digits back); the
// value just past 2^53 and one below the 32-bit range too.
TEST(LayerSHPOracle, TypedIntegersAreWrittenExactly) {
  if (!shpo::HaveDbfread()) GTEST_SKIP() << "python3 dbfread missing";
  TempDir dir("shp_oracle");
  const char* const typed[] = {"1234567890123456789", "-999999999999999999", "9007199254740993", "-3000000000"};
  const std::string shp = WritePoints(dir, "wide", 4, {}, true);
  std::vector<dbftest::Row> rows;
  for (int i = 0; i < 4; ++i) rows.push_back({{"n" + std::to_string(i), "1"}});
  dir.Write("wide.dbf", dbftest::DbfImage({{"NAME", 'C', 10, 0}, {"BIG", 'N', 19, 0}}, rows));
  {
    auto layer = OpenLayer(shp);
    for (int i = 0; i < 4; ++i) layer->GetShape(i + 1)->MakeEditable()->SetField("BIG", Variant(typed[i]));
    layer->SaveData();
  }
  const shpo::DbfreadTable t = shpo::Dbfread(dir.Write("dbfread_cells.py", shpo::kDbfreadScript), dir / "wide.dbf");
  ASSERT_EQ(t.Rows.size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(t.Rows[static_cast<std::size_t>(i)][1], std::string("I") + typed[i]);
}
