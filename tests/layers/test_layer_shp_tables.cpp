// Attribute tables the shapefile layer must take whole: values copied from
// another layer's shapes into narrower fields are written uncut, and a table
// without any field (what shapelib's dbfcreate writes when given none) opens,
// its shapes without attributes. dbfread and ogrinfo, programs we did not
// write, read what the layer wrote.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GisFileDBF.h"
#include "GisLayerSHP.h"
#include "common/TempDir.h"
#include "test_layer_shp_oracle_support.h"
#include "test_layer_shp_support.h"
#include "test_layer_vector_support.h"

using namespace shplayer_test;
using orvane_test::TempDir;

namespace {

const std::string kAddress = "1600 Pennsylvania Ave NW, Washington, DC 20500";   // 46 characters
const std::string kCoord = "[38.8976763, -77.0365298]";                        // 25 characters

// A point layer in memory whose ADDRESS C(30) and COORD C(24) took the long
// values through SetField (which widened them).
void FillSource(TGIS_LayerVector& source) {
  vtest::SetUpLayer(source);
  source.AddField("ADDRESS", gisFieldTypeString, 30, 0);
  source.AddField("COORD", gisFieldTypeString, 24, 0);
  TGIS_Shape* s = vtest::AddPoint(source, -77.0365298, 38.8976763);
  s->SetField("ADDRESS", Variant(kAddress));
  s->SetField("COORD", Variant(kCoord));
}

std::vector<std::string> DbfreadRow(const TempDir& dir, const std::string& dbf) {
  const std::string script = dir.Write("row.py", R"(import sys, dbfread
for r in dbfread.DBF(sys.argv[1], encoding='utf-8'):
    print(r['ADDRESS'])
    print(r['COORD'])
)");
  int status = 0;
  const std::string out = shp_test::RunTool(
      std::string(shpo::kPython) + " " + shp_test::Quote(script) + " " + shp_test::Quote(dbf) + " 2>&1", &status);
  if (status != 0) return {"dbfread failed: " + out};
  return shpo::Lines(out);
}

}  // namespace

// Shapes copied with their attributes (AddShape, a vector layer's import)
// into a layer whose fields are narrower than the values: each value is
// stored as SetField stores it, so the written table holds it whole.
TEST(LayerSHPTables, CopiedTextLongerThanItsFieldIsWrittenWhole) {
  if (!shpo::HaveDbfread()) GTEST_SKIP() << "dbfread missing";
  TempDir dir("shp_tables_copy");
  TGIS_LayerVector source;
  FillSource(source);
  const std::vector<std::string> whole = {kAddress, kCoord};

  {
    SCOPED_TRACE("a shape added to a built shapefile, then saved");
    TGIS_LayerSHP target;
    target.UseConfig = false;
    target.AddField("ADDRESS", gisFieldTypeString, 30, 0);
    target.AddField("COORD", gisFieldTypeString, 24, 0);
    target.Build(dir / "final.shp", GisMakeExtent(-180, -90, 180, 90), gisShapeTypePoint);
    target.Open();
    target.AddShape(source.GetShape(1), true);
    target.SaveData();
    EXPECT_EQ(DbfreadRow(dir, dir / "final.dbf"), whole);
  }
  {
    SCOPED_TRACE("a vector layer's import, then exported");
    TGIS_LayerVector copy;
    vtest::SetUpLayer(copy);
    copy.AddField("ADDRESS", gisFieldTypeString, 30, 0);
    copy.AddField("COORD", gisFieldTypeString, 24, 0);
    copy.ImportLayer(&source, GisWorldExtent(), gisShapeTypeUnknown, std::string(), false);
    TGIS_LayerSHP exported;
    exported.SetPath(dir / "exported.shp");
    exported.ImportLayer(&copy, GisWorldExtent(), gisShapeTypeUnknown, std::string(), false);
    EXPECT_EQ(DbfreadRow(dir, dir / "exported.dbf"), whole);
  }
}

// A table of no field, as shapelib's dbfcreate writes it (33-byte header,
// records of the flag byte alone), with no record and with one per shape:
// the layer opens and reads every shape, none has an attribute.
TEST(LayerSHPTables, ATableWithoutFieldsOpensWithItsShapes) {
  TempDir dir("shp_tables_no_fields");
  const std::string shp = CopySet(dir, "zero_fields");
  const std::string dbf = dir / "zero_fields.dbf";
  const std::string made = ReadFile(dbf);
  ASSERT_EQ(made.size(), 34u);  // header, terminator, end-of-file byte
  std::string withRows = made;
  withRows[4] = 2;                                  // two records...
  withRows = withRows.substr(0, 33) + "  \x1A";     // ...of one flag byte each

  for (const std::string& table : {made, withRows}) {
    SCOPED_TRACE(table.size());
    dir.Write("zero_fields.dbf", table);
    auto layer = OpenLayer(shp);
    EXPECT_EQ(layer->FieldCount(), 0);
    EXPECT_EQ(Uids(*layer), (std::vector<int>{1, 2}));
    TGIS_Shape* second = layer->GetShape(2);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetNumPoints(), 2);
    Variant v;
    second->GetField("NAME", v);
    EXPECT_TRUE(v.IsEmpty());
  }

  // What the layer saves of it, GDAL reads.
  if (!shp_test::HaveTool(shpo::kOgrinfo)) GTEST_SKIP() << "GDAL's ogrinfo missing";
  auto layer = OpenLayer(shp);
  layer->GetShape(1)->MakeEditable()->Delete();
  layer->SaveData();
  const shpo::OgrLayer read = shpo::Ogrinfo(shp);
  EXPECT_EQ(read.FeatureCount, 1);
  ASSERT_EQ(read.Features.size(), 1u);
  EXPECT_EQ(read.Features[0].Geometry.Items, (shpo::Parts{{{5, 5}, {6, 6}}}));
}
