// Shapefiles whose records carry Z or M values, edited and saved over
// themselves by their layer, then read back by programs we did not write:
// shapelib's shpdump lists the file's and every shape's type and every
// vertex's X, Y, Z and M (to the last bit), GDAL's ogrinfo names the geometry
// type it reads and writes the files compared with. The layer works in two
// dimensions; a save keeps every Z and M value it did not change (also where
// an X,Y repeats in a record), gives a point it moved or added Z 0 and the
// format's no-data M, and writes back byte for byte the records of a kind it
// cannot show (MultiPatch).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "GisLayerSHP.h"
#include "common/TempDir.h"
#include "test_file_shp_support.h"
#include "test_layer_shp_support.h"

using namespace shplayer_test;
using orvane_test::TempDir;

namespace {

const char* const kShpdump = "/usr/bin/shpdump";
const char* const kOgrinfo = "/usr/bin/ogrinfo";

bool HaveTools() { return shp_test::HaveTool(kShpdump) && shp_test::HaveTool(kOgrinfo); }

struct Vertex {
  double X = 0, Y = 0, Z = 0, M = 0;
};
struct DumpedShape {
  std::string Type;
  std::vector<Vertex> Vertices;
};
struct MeasuredDump {
  std::string Type;
  std::vector<double> Bounds;  // XMin, YMin, ZMin, MMin, XMax, YMax, ZMax, MMax
  std::vector<DumpedShape> Shapes;
};

// shpdump -precision 17: every double as it is stored. A vertex line of a
// record without M values has no M (which reads as NaN); that of a 2-D
// record gives Z 0.
MeasuredDump Shpdump(const std::string& path) {
  int status = 0;
  const std::string out =
      shp_test::RunTool(std::string(kShpdump) + " -precision 17 " + shp_test::Quote(path) + " 2>&1", &status);
  EXPECT_EQ(status, 0) << out;
  MeasuredDump d;
  DumpedShape* shape = nullptr;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("Shapefile Type: ", 0) == 0) {
      d.Type = line.substr(16, line.find(' ', 16) - 16);
    } else if (line.rfind("File Bounds: ", 0) == 0 || (shape == nullptr && line.find("to  (") != std::string::npos)) {
      for (double v : shp_test::ParenNumbers(line)) d.Bounds.push_back(v);
    } else if (line.rfind("Shape:", 0) == 0) {
      d.Shapes.emplace_back();
      shape = &d.Shapes.back();
      const std::size_t open = line.find('(');
      shape->Type = line.substr(open + 1, line.find(')') - open - 1);
    } else if (shape != nullptr && line.find('(') != std::string::npos && line.find("Bounds:") == std::string::npos &&
               line.find(" to (") == std::string::npos) {
      const std::vector<double> v = shp_test::ParenNumbers(line);
      Vertex x;
      x.X = v.at(0);
      x.Y = v.at(1);
      x.Z = v.size() > 2 ? v[2] : std::nan("");
      x.M = v.size() > 3 ? v[3] : std::nan("");
      shape->Vertices.push_back(x);
    }
  }
  return d;
}

// ogrinfo's "Geometry: ..." line: the type GDAL reads the layer as.
std::string GdalGeometryType(const std::string& path) {
  int status = 0;
  const std::string out =
      shp_test::RunTool(std::string(kOgrinfo) + " -ro -al -so " + shp_test::Quote(path) + " 2>&1", &status);
  EXPECT_EQ(status, 0) << out;
  const std::size_t at = out.find("Geometry: ");
  return at == std::string::npos ? out : out.substr(at, out.find('\n', at) - at);
}

bool Same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// The first vertex (or shape count, or type) that differs, "" when none.
std::string FirstDifference(const std::vector<DumpedShape>& got, const std::vector<DumpedShape>& want) {
  if (got.size() != want.size())
    return "shape count " + std::to_string(got.size()) + " instead of " + std::to_string(want.size());
  for (std::size_t s = 0; s < got.size(); ++s) {
    if (got[s].Type != want[s].Type) return "shape " + std::to_string(s) + " is " + got[s].Type;
    if (got[s].Vertices.size() != want[s].Vertices.size()) return "shape " + std::to_string(s) + " vertex count";
    for (std::size_t i = 0; i < got[s].Vertices.size(); ++i) {
      const Vertex& g = got[s].Vertices[i];
      const Vertex& w = want[s].Vertices[i];
      if (!Same(g.X, w.X) || !Same(g.Y, w.Y) || !Same(g.Z, w.Z) || !Same(g.M, w.M))
        return "shape " + std::to_string(s) + " vertex " + std::to_string(i) + ": (" + std::to_string(g.X) + ", " +
               std::to_string(g.Y) + ", " + std::to_string(g.Z) + ", " + std::to_string(g.M) + ") instead of (" +
               std::to_string(w.X) + ", " + std::to_string(w.Y) + ", " + std::to_string(w.Z) + ", " +
               std::to_string(w.M) + ")";
    }
  }
  return "";
}

struct MeasuredCase {
  const char* folder;  // under tests/fixtures
  const char* name;
  // Whether the records carry M values (a Z file may leave them out).
  bool hasM;
  // A field to edit and the value written into it.
  const char* field;
  const char* value;
};

// Z files and M files of every layout: points, multipoints, lines, polygons.
const MeasuredCase kCases[] = {
    {"shp-oracle", "storms_xyz_feature", false, "Track", "EDITED"},  // PolyLineZ without M
    {"shp-zm", "storms_measured", true, "Track", "EDITED"},          // PolyLineM
    {"shp-zm", "baltim_zm", true, "PRICE", "99"},                    // PointZ with M
    {"shp-zm", "baltim_multi_m", true, "PRICE", "99"},               // MultiPointM
    {"shp-zm", "sids_zm", true, "NAME", "Edited"},                   // PolygonZ with M
};

std::string CopyFixture(const TempDir& dir, const char* folder, const char* name) {
  for (const char* ext : {".shp", ".shx", ".dbf"})
    std::filesystem::copy_file(std::string(ORVANE_FIXTURES_DIR) + "/" + folder + "/" + name + ext,
                               dir / (std::string(name) + ext));
  return dir / (std::string(name) + ".shp");
}
std::string CopyFixture(const TempDir& dir, const MeasuredCase& c) { return CopyFixture(dir, c.folder, c.name); }

// The values a point the save could not match to a stored one gets.
void ExpectFreshValues(const Vertex& v, bool hasM) {
  EXPECT_EQ(v.Z, 0.0);
  if (hasM) {
    EXPECT_LT(v.M, -1e38) << "M no-data";
  } else {
    EXPECT_TRUE(std::isnan(v.M)) << "an M block where the file's records have none: " << v.M;
  }
}

}  // namespace

// An attribute edit, then a save: the main file keeps its type, its Z and M
// ranges and every vertex's values (GDAL's bytes come back unchanged); so
// does a save after a shape was deleted, less that shape.
TEST(LayerSHPMeasures, AttributeEditAndDeletedShapeKeepEveryZAndM) {
  if (!HaveTools()) GTEST_SKIP() << "shapelib's shpdump or GDAL's ogrinfo is not installed";
  for (const MeasuredCase& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir("shp_zm");
    const std::string path = CopyFixture(dir, c);
    const MeasuredDump original = Shpdump(path);
    const std::string gdalType = GdalGeometryType(path);
    ASSERT_GE(original.Shapes.size(), 3u);

    const std::string originalBytes = ReadFile(path);
    auto layer = OpenLayer(path);
    layer->GetShape(2)->MakeEditable()->SetField(c.field, Variant(c.value));
    layer->SaveData();
    ASSERT_TRUE(Exists(path + "~")) << "the save did not rewrite the file";
    // No geometry changed: GDAL's main file comes back byte for byte.
    EXPECT_TRUE(ReadFile(path) == originalBytes) << "the main file changed";
    const MeasuredDump edited = Shpdump(path);
    EXPECT_EQ(edited.Type, original.Type);
    EXPECT_EQ(GdalGeometryType(path), gdalType);
    EXPECT_EQ(edited.Bounds, original.Bounds);
    EXPECT_EQ(FirstDifference(edited.Shapes, original.Shapes), "");
    Variant v;
    layer->GetFieldByUid(2, c.field, v);
    EXPECT_EQ(v.ToString(), c.value);

    layer->DeleteShape(2);
    layer->SaveData();
    const MeasuredDump deleted = Shpdump(path);
    EXPECT_EQ(deleted.Type, original.Type);
    EXPECT_EQ(GdalGeometryType(path), gdalType);
    std::vector<DumpedShape> want = original.Shapes;
    want.erase(want.begin() + 1);
    EXPECT_EQ(FirstDifference(deleted.Shapes, want), "");

    // Written to another file (Export Layer) the shapes stay two-dimensional.
    TGIS_LayerSHP exported;
    exported.SetPath(dir / "exported.shp");
    exported.ImportLayer(layer.get(), GisWorldExtent(), gisShapeTypeUnknown, "", false);
    const MeasuredDump flat = Shpdump(dir / "exported.shp");
    EXPECT_EQ(flat.Type, original.Type.substr(0, original.Type.size() - 1));  // ArcZ: Arc
    ASSERT_EQ(flat.Shapes.size(), want.size());
  }
}

// A moved vertex gets Z 0 and no-data M, the shape's other vertices keep
// theirs; an added shape's vertices all get Z 0 and no-data M.
TEST(LayerSHPMeasures, MovedPointAndAddedShapeGetZeroAndNoData) {
  if (!HaveTools()) GTEST_SKIP() << "shapelib's shpdump or GDAL's ogrinfo is not installed";
  for (const MeasuredCase& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir("shp_zm");
    const std::string path = CopyFixture(dir, c);
    const MeasuredDump original = Shpdump(path);
    const std::string gdalType = GdalGeometryType(path);

    auto layer = OpenLayer(path);
    const TGIS_ShapeType kind = layer->GetShape(1)->ShapeType();
    // The second vertex of lines and polygons, the only one of a point.
    const std::int32_t moved = kind == gisShapeTypeArc || kind == gisShapeTypePolygon ? 1 : 0;
    TGIS_Shape* shape = layer->GetShape(3)->MakeEditable();
    shape->Lock(2);
    const TGIS_Point p = shape->GetPoint(0, moved);
    shape->StorePoint(0, moved, GisMakePoint(p.X + 0.25, p.Y));
    shape->Unlock();

    TGIS_Shape* added = layer->CreateShape(kind);
    added->Lock(2);
    added->AddPoint(GisMakePoint(p.X, p.Y - 1));
    if (kind == gisShapeTypeArc || kind == gisShapeTypePolygon) {
      added->AddPoint(GisMakePoint(p.X + 1, p.Y - 1));
      added->AddPoint(GisMakePoint(p.X + 1, p.Y - 2));
    }
    added->Unlock();
    layer->SaveData();

    const MeasuredDump saved = Shpdump(path);
    EXPECT_EQ(saved.Type, original.Type);
    EXPECT_EQ(GdalGeometryType(path), gdalType);
    ASSERT_EQ(saved.Shapes.size(), original.Shapes.size() + 1);
    std::vector<DumpedShape> want = original.Shapes;
    Vertex& changed = want[2].Vertices.at(static_cast<std::size_t>(moved));
    changed.X += 0.25;
    changed.Z = saved.Shapes[2].Vertices.at(static_cast<std::size_t>(moved)).Z;
    changed.M = saved.Shapes[2].Vertices.at(static_cast<std::size_t>(moved)).M;
    ExpectFreshValues(changed, c.hasM);
    want.push_back(saved.Shapes.back());
    EXPECT_EQ(FirstDifference(saved.Shapes, want), "");
    const DumpedShape& fresh = saved.Shapes.back();
    EXPECT_EQ(fresh.Type, original.Shapes[0].Type);
    ASSERT_FALSE(fresh.Vertices.empty());
    for (const Vertex& v : fresh.Vertices) ExpectFreshValues(v, c.hasM);
  }
}

// A ring the save turns round (an outer ring wound counter-clockwise) takes
// its Z and M values with its points.
TEST(LayerSHPMeasures, RingTurnedRoundKeepsItsValuesAtItsPoints) {
  if (!HaveTools()) GTEST_SKIP() << "shapelib's shpdump or GDAL's ogrinfo is not installed";
  TempDir dir("shp_zm");
  const std::vector<Vertex> ring = {{0, 0, 1, 10}, {10, 0, 2, 20}, {10, 10, 3, 30}, {0, 10, 4, 40}, {0, 0, 1, 10}};
  std::string content;
  for (double b : {0.0, 0.0, 10.0, 10.0}) shp_test::PutDouble(content, b);
  shp_test::PutLE32(content, 1);
  shp_test::PutLE32(content, static_cast<std::uint32_t>(ring.size()));
  shp_test::PutLE32(content, 0);
  for (const Vertex& v : ring) {
    shp_test::PutDouble(content, v.X);
    shp_test::PutDouble(content, v.Y);
  }
  shp_test::PutDouble(content, 1);
  shp_test::PutDouble(content, 4);
  for (const Vertex& v : ring) shp_test::PutDouble(content, v.Z);
  shp_test::PutDouble(content, 10);
  shp_test::PutDouble(content, 40);
  for (const Vertex& v : ring) shp_test::PutDouble(content, v.M);
  const std::string record = shp_test::RecordBytes(1, 15, content);
  const double box[4] = {0, 0, 10, 10};
  dir.Write("ring.shp", shp_test::HeaderBytes(15, 100 + record.size(), box) + record);
  std::string index;
  shp_test::PutBE32(index, 50);
  shp_test::PutBE32(index, static_cast<std::uint32_t>((record.size() - 8) / 2));
  dir.Write("ring.shx", shp_test::HeaderBytes(15, 100 + index.size(), box) + index);
  dir.Write("ring.dbf", shp_test::MinimalDbf(1));

  auto layer = OpenLayer(dir / "ring.shp");
  layer->GetShape(1)->MakeEditable()->SetField("A", Variant("x"));
  layer->SaveData();
  const MeasuredDump saved = Shpdump(dir / "ring.shp");
  EXPECT_EQ(saved.Type, "PolygonZ");
  const std::vector<DumpedShape> want = {{"PolygonZ", {ring[0], ring[3], ring[2], ring[1], ring[0]}}};
  EXPECT_EQ(FirstDifference(saved.Shapes, want), "");
}

namespace {

// "" when the two files hold the same bytes, else where they first differ.
std::string ByteDifference(const std::string& got, const std::string& want) {
  const std::size_t n = std::min(got.size(), want.size());
  for (std::size_t i = 0; i < n; ++i)
    if (got[i] != want[i]) return "byte " + std::to_string(i) + " differs";
  return got.size() == want.size() ? "" : "size " + std::to_string(got.size()) + " instead of " +
                                              std::to_string(want.size());
}

// The indexes 0 .. n - 1 less skipped.
std::vector<std::size_t> AllBut(std::size_t n, std::size_t skipped) {
  std::vector<std::size_t> v;
  for (std::size_t i = 0; i < n; ++i)
    if (i != skipped) v.push_back(i);
  return v;
}

// In a case's parts, a vertex the user adds, at an X,Y of its own.
constexpr std::size_t kAdded = static_cast<std::size_t>(-1);

struct RepeatedCase {
  const char* what;
  const char* name;  // under shp-zm
  std::int32_t uid;
  // The shape's new geometry: for each part, the vertices of the stored
  // record (numbered in file order over all its parts) it keeps, in order,
  // and kAdded for a vertex added there.
  std::vector<std::vector<std::size_t>> parts;
  bool hasM = false;
};

}  // namespace

// Where an X,Y repeats in a record (a ring's closing vertex, a node two
// parts start at, a place a line visits twice, a point a multipoint holds
// twice), each point the user did not move keeps the values of its own place
// when vertices or parts before it go, parts change places or a line is
// redrawn from its other end.
TEST(LayerSHPMeasures, RepeatedPointsKeepTheValuesOfTheirOwnPlace) {
  if (!HaveTools()) GTEST_SKIP() << "shapelib's shpdump or GDAL's ogrinfo is not installed";
  const RepeatedCase cases[] = {
      {"a ring's second vertex deleted: its closing vertex", "sids_zm", 1, {AllBut(27, 1)}, true},
      {"a part deleted, the next starting where it started", "repeated_nodes_z", 1, {{0, 1}, {4, 5}}},
      {"parts reordered at the node they start at", "repeated_nodes_z", 2, {{2, 3}, {0, 1}}},
      {"a line's first vertex deleted, a place it visits twice", "repeated_nodes_z", 3, {{1, 2, 3, 4}}},
      {"a point held twice, the first deleted", "repeated_point_z", 1, {{1, 2}}, true},
      // A line redrawn from its other end keeps each point's values, also
      // where it visits a place twice or a vertex goes or comes as well.
      {"a line redrawn from its other end", "reversed_lines_zm", 1, {{5, 4, 3, 2, 1, 0}}, true},
      {"a line visiting a place twice, redrawn from its other end", "reversed_lines_zm", 2, {{5, 4, 3, 2, 1, 0}},
       true},
      {"a line redrawn from its other end less a vertex", "reversed_lines_zm", 1, {{5, 4, 3, 1, 0}}, true},
      {"a line visiting a place twice, redrawn from its other end less one visit", "reversed_lines_zm", 2,
       {{5, 4, 3, 2, 0}}, true},
      {"a line redrawn from its other end with a vertex added", "reversed_lines_zm", 1,
       {{5, 4, 3, kAdded, 2, 1, 0}}, true},
      {"each part redrawn from its other end", "repeated_nodes_z", 1, {{1, 0}, {3, 2}, {5, 4}}},
  };
  for (const RepeatedCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir("shp_zm");
    const std::string path = CopyFixture(dir, "shp-zm", c.name);
    const MeasuredDump original = Shpdump(path);
    const DumpedShape& stored = original.Shapes.at(static_cast<std::size_t>(c.uid) - 1);

    auto layer = OpenLayer(path);
    TGIS_Shape* shape = layer->GetShape(c.uid)->MakeEditable();
    shape->Reset();
    shape->Lock(2);
    DumpedShape want{stored.Type, {}};
    std::vector<std::size_t> added;  // where in want
    for (const std::vector<std::size_t>& part : c.parts) {
      shape->AddPart();
      for (std::size_t k : part) {
        if (k == kAdded) {
          added.push_back(want.Vertices.size());
          want.Vertices.push_back({100.5, -100.5 - static_cast<double>(added.size()), 0, 0});
        } else {
          want.Vertices.push_back(stored.Vertices.at(k));
        }
        shape->AddPoint(GisMakePoint(want.Vertices.back().X, want.Vertices.back().Y));
      }
    }
    shape->Unlock();
    layer->SaveData();

    const MeasuredDump saved = Shpdump(path);
    const DumpedShape& got = saved.Shapes.at(static_cast<std::size_t>(c.uid) - 1);
    for (std::size_t i : added) {
      ASSERT_LT(i, got.Vertices.size());
      want.Vertices[i].Z = got.Vertices[i].Z;
      want.Vertices[i].M = got.Vertices[i].M;
      ExpectFreshValues(want.Vertices[i], c.hasM);
    }
    std::vector<DumpedShape> wanted = original.Shapes;
    wanted[static_cast<std::size_t>(c.uid) - 1] = want;
    EXPECT_EQ(FirstDifference(saved.Shapes, wanted), "");
  }
}

// A Z or M file whose shapes are all deleted is saved as GDAL writes such a
// file without records: the same 100 bytes, its box and ranges all 0.
TEST(LayerSHPMeasures, AllShapesDeletedWritesTheEmptyHeaderGdalWrites) {
  if (!HaveTools() || !shp_test::HaveTool("/usr/bin/ogr2ogr")) GTEST_SKIP() << "shapelib or GDAL is not installed";
  for (const MeasuredCase& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir("shp_zm");
    const std::string path = CopyFixture(dir, c);
    int status = 0;
    const std::string out = shp_test::RunTool("/usr/bin/ogr2ogr -where \"1=0\" " +
                                                  shp_test::Quote(dir / "gdal.shp") + " " + shp_test::Quote(path) +
                                                  " 2>&1",
                                              &status);
    ASSERT_EQ(status, 0) << out;

    auto layer = OpenLayer(path);
    for (std::int32_t uid = 1; uid <= layer->GetLastUid(); ++uid) layer->DeleteShape(uid);
    layer->SaveData();
    EXPECT_EQ(ByteDifference(ReadFile(path), ReadFile(dir / "gdal.shp")), "");
  }
}

// A MultiPatch file (a kind the layer cannot show) saved after a field is
// added keeps every shape as GDAL wrote it: the same main and index files,
// type 31 and the true Z range in the header. A shape whose row is flagged
// deleted goes, as GDAL's repacking drops it, and the box and ranges shrink
// to the shapes left.
TEST(LayerSHPMeasures, MultiPatchShapesAreWrittenBackAsStored) {
  if (!HaveTools()) GTEST_SKIP() << "shapelib's shpdump or GDAL's ogrinfo is not installed";
  TempDir dir("shp_zm");
  const std::string path = CopyFixture(dir, "shp-zm", "multipatch");
  const std::string shp = ReadFile(path);
  const std::string shx = ReadFile(dir / "multipatch.shx");
  {
    auto layer = OpenLayer(path);
    layer->AddField("NOTE", gisFieldTypeString, 8, 0);
    layer->SaveData();
    ASSERT_TRUE(Exists(path + "~")) << "the save did not rewrite the file";
    EXPECT_EQ(ByteDifference(ReadFile(path), shp), "");
    EXPECT_EQ(ByteDifference(ReadFile(dir / "multipatch.shx"), shx), "");
    EXPECT_GE(layer->FindField("NOTE"), 0);
  }

  // Row 3 flagged deleted, here and in a copy that GDAL repacks.
  std::string dbf = ReadFile(dir / "multipatch.dbf");
  const std::size_t headerLength = static_cast<unsigned char>(dbf[8]) | static_cast<unsigned char>(dbf[9]) << 8;
  const std::size_t recordLength = static_cast<unsigned char>(dbf[10]) | static_cast<unsigned char>(dbf[11]) << 8;
  dbf[headerLength + 2 * recordLength] = '*';
  dir.Write("multipatch.dbf", dbf);
  std::filesystem::create_directories(dir / "gdal");
  for (const char* ext : {".shp", ".shx", ".dbf"})
    std::filesystem::copy_file(dir / (std::string("multipatch") + ext), dir / (std::string("gdal/multipatch") + ext));
  int status = 0;
  const std::string out = shp_test::RunTool(std::string(kOgrinfo) + " -q -sql \"REPACK multipatch\" " +
                                                shp_test::Quote(dir / "gdal/multipatch.shp") + " 2>&1",
                                            &status);
  ASSERT_EQ(status, 0) << out;
  auto layer = OpenLayer(path);
  layer->AddField("NOTE2", gisFieldTypeString, 8, 0);
  layer->SaveData();
  const MeasuredDump ours = Shpdump(path);
  const MeasuredDump gdal = Shpdump(dir / "gdal/multipatch.shp");
  EXPECT_EQ(ours.Type, "MultiPatch");
  EXPECT_EQ(ours.Bounds, gdal.Bounds);
  ASSERT_EQ(ours.Shapes.size(), 2u);
  EXPECT_EQ(FirstDifference(ours.Shapes, gdal.Shapes), "");
}
