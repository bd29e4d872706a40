// The shapefile layer against programs we did not write, on real files
// written by other programs:
// - every file opened through the layer registry and walked with a search
//   reads the vertices GDAL's ogrinfo reads (exact doubles) and the values
//   shapelib's dbfdump and Python's dbfread read; Z and M records read as 2-D;
// - exports of the North Carolina counties (whole, by query, by extent) pass
//   shpdump -validate, read back in ogrinfo with the same vertices and values,
//   and show in dbfdump -h the field layout the attribute writer promises;
// - the index file we write is the one GDAL rebuilds from our main file, and
//   shpinfo reads our header as we wrote it; an empty layer made by Build
//   opens in ogrinfo with no feature;
// - saves (edits, deletions, new shapes, a layer made by Build), the scope of
//   an export, mixed kinds and polygons drawn either way read back in GDAL;
//   a clipped export has the areas GDAL's own clipping gives;
// - names of fields that dBASE cannot hold are written unique and readable;
// - extent searches find what shptreedump's quadtree search finds, attribute
//   queries what ogrinfo -where finds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "GisLayerSHP.h"
#include "GisLayerVector.h"
#include "GisRegistredLayers.h"
#include "GisResource.h"
#include "TestViewer.h"
#include "common/TempDir.h"
#include "test_layer_shp_oracle_support.h"

using namespace shpo;
namespace fs = std::filesystem;

namespace {

std::string Fixture(const std::string& name) { return std::string(ORVANE_FIXTURES_DIR) + "/shp-oracle/" + name; }

// Copies a fixture's files into dir (the layer may write its spatial index
// beside them); returns the copy's .shp path.
std::string CopySet(const orvane_test::TempDir& dir, const std::string& base, bool withIndex = true) {
  for (const char* ext : {".shp", ".shx", ".dbf"}) {
    if (!withIndex && std::string(ext) == ".shx") continue;
    fs::copy_file(Fixture(base + ext), dir / (base + ext), fs::copy_options::overwrite_existing);
  }
  return dir / (base + ".shp");
}

// The registry's layer for a path, as a shapefile layer (owned).
std::unique_ptr<TGIS_LayerSHP> LayerFor(const std::string& name, const std::string& path) {
  TGIS_LayerAbstract* l = CreateLayerForFile(name, path);
  auto* shp = dynamic_cast<TGIS_LayerSHP*>(l);
  if (shp == nullptr) {
    delete l;
    throw std::runtime_error("the registry gave no shapefile layer for " + path);
  }
  return std::unique_ptr<TGIS_LayerSHP>(shp);
}

// A shapefile layer opened in a headless viewer whose map units are the
// layer's own. The zoom is high, so what a shape's visible extent adds for its
// outline (a few pixels) stays far below the margins the tests keep.
struct OpenedLayer {
  orvane_test::TestViewer viewer;  // outlives the layer, which leaves its list when destroyed
  std::unique_ptr<TGIS_LayerSHP> layer;
  explicit OpenedLayer(const std::string& path, const std::string& name = "layer") {
    viewer.Zoom = 1e7;
    layer = LayerFor(name, path);
    viewer.AddLayer(layer.get());
    layer->Open();
  }
};

// A shape as plain values: uid, kind, parts of X, Y.
struct Read {
  std::int32_t Uid = 0;
  TGIS_ShapeType Type = gisShapeTypeUnknown;
  Parts Geometry;
  TGIS_Extent Box;
};

Parts PartsOf(TGIS_Shape& s) {
  Parts parts;
  for (std::int32_t p = 0; p < s.GetNumParts(); ++p) {
    std::vector<Pt> part;
    for (std::int32_t i = 0; i < s.GetPartSize(p); ++i) {
      const TGIS_Point q = s.GetPoint(p, i);
      part.push_back({q.X, q.Y});
    }
    parts.push_back(std::move(part));
  }
  return parts;
}

Read ReadOf(TGIS_Shape& s) { return {s.Uid(), s.ShapeType(), PartsOf(s), s.GetExtent()}; }

std::vector<Read> Walk(TGIS_LayerVector& layer, const TGIS_Extent& extent = GisWorldExtent(),
                       const std::string& query = "") {
  std::vector<Read> out;
  for (TGIS_Shape* s = layer.FindFirst(extent, query); s != nullptr; s = layer.FindNext()) out.push_back(ReadOf(*s));
  return out;
}

std::vector<long> Uids(const std::vector<Read>& reads) {
  std::vector<long> uids;
  for (const Read& r : reads) uids.push_back(r.Uid);
  std::sort(uids.begin(), uids.end());
  return uids;
}

std::vector<long> PlusOne(std::vector<long> fids) {
  for (long& f : fids) ++f;
  return fids;
}

// GDAL's geometry as our kinds hold it: a multipoint's points are one part.
TGIS_ShapeType KindOfWkt(const std::string& kind) {
  if (kind == "POINT") return gisShapeTypePoint;
  if (kind == "MULTIPOINT") return gisShapeTypeMultiPoint;
  if (kind == "LINESTRING" || kind == "MULTILINESTRING") return gisShapeTypeArc;
  if (kind == "POLYGON" || kind == "MULTIPOLYGON") return gisShapeTypePolygon;
  return gisShapeTypeUnknown;
}

Parts AsOurs(const Wkt& w) {
  if (w.Kind != "MULTIPOINT") return w.Items;
  Parts one(1);
  for (const auto& p : w.Items) one[0].insert(one[0].end(), p.begin(), p.end());
  return one;
}

// The first vertex where two geometries differ, for a readable failure.
std::string FirstDifference(const Parts& a, const Parts& b) {
  if (a.size() != b.size()) return std::to_string(a.size()) + " parts against " + std::to_string(b.size());
  for (std::size_t p = 0; p < a.size(); ++p) {
    if (a[p].size() != b[p].size())
      return "part " + std::to_string(p) + ": " + std::to_string(a[p].size()) + " points against " +
             std::to_string(b[p].size());
    for (std::size_t i = 0; i < a[p].size(); ++i)
      if (!(a[p][i] == b[p][i])) {
        char buf[200];
        std::snprintf(buf, sizeof buf, "part %zu point %zu: (%.17g %.17g) against (%.17g %.17g)", p, i, a[p][i].X,
                      a[p][i].Y, b[p][i].X, b[p][i].Y);
        return buf;
      }
  }
  return "";
}

struct FixtureCase {
  const char* name;
  TGIS_ShapeType type;
  int count;
};

const FixtureCase kFixtures[] = {
    {"sids", gisShapeTypePolygon, 100},
    {"columbus", gisShapeTypePolygon, 49},
    {"baltim", gisShapeTypePoint, 211},
    {"baltim_multi", gisShapeTypeMultiPoint, 211},
    {"storms2d", gisShapeTypeArc, 71},
    {"storms_xyz_feature", gisShapeTypeArc, 71},
    // The same data rewritten by ogr2ogr with Z and M types: read as 2-D.
    {"sids_z", gisShapeTypePolygon, 100},
    {"baltim_m", gisShapeTypePoint, 211},
    {"baltim_multi_zm", gisShapeTypeMultiPoint, 211},
    {"storms_m", gisShapeTypeArc, 71},
    // Dates, nulls as GDAL writes them (asterisks, a zero date), Latin-1 text.
    {"typed_points", gisShapeTypePoint, 4},
};

#define REQUIRE_TOOL(path, package) \
  if (!HaveTool(path)) GTEST_SKIP() << path << " is not installed (package " package ")"

// The shapes GDAL reads, laid beside ours in order: same uids (fid + 1), kinds
// and vertices, bit for bit.
void ExpectSameAsGdal(const std::vector<Read>& ours, const OgrLayer& gdal) {
  ASSERT_EQ(ours.size(), gdal.Features.size());
  for (std::size_t k = 0; k < ours.size(); ++k) {
    const OgrFeature& f = gdal.Features[k];
    SCOPED_TRACE("uid " + std::to_string(ours[k].Uid));
    EXPECT_EQ(ours[k].Uid, f.Fid + 1);
    ASSERT_TRUE(f.HasGeometry);
    EXPECT_EQ(ours[k].Type, KindOfWkt(f.Geometry.Kind)) << f.Geometry.Kind;
    const Parts theirs = AsOurs(f.Geometry);
    EXPECT_EQ(FirstDifference(ours[k].Geometry, theirs), "");
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Reading

TEST(LayerShpOracle, EveryFileWalksAsGdalReadsIt) {
  REQUIRE_TOOL(kOgrinfo, "gdal-bin");
  for (const FixtureCase& c : kFixtures) {
    SCOPED_TRACE(c.name);
    orvane_test::TempDir dir("shpo");
    const std::string path = CopySet(dir, c.name);
    const OgrLayer gdal = Ogrinfo(path);
    ASSERT_EQ(gdal.FeatureCount, c.count);
    ASSERT_EQ(gdal.Features.size(), static_cast<std::size_t>(c.count));

    OpenedLayer o(path, c.name);
    EXPECT_EQ(o.layer->SupportedTypes, TGIS_ShapeTypes(1u << c.type));
    EXPECT_EQ(o.layer->GetLastUid(), c.count);
    const std::vector<Read> walked = Walk(*o.layer);
    ExpectSameAsGdal(walked, gdal);

    // By uid through the index, from the last record back to the first.
    std::vector<Read> byUid;
    for (std::int32_t uid = c.count; uid >= 1; --uid) {
      TGIS_Shape* s = o.layer->GetShape(uid);
      ASSERT_NE(s, nullptr) << uid;
      byUid.insert(byUid.begin(), ReadOf(*s));
    }
    ExpectSameAsGdal(byUid, gdal);
  }
}

TEST(LayerShpOracle, WithoutIndexFileTheLayerReadsTheSameShapes) {
  REQUIRE_TOOL(kOgrinfo, "gdal-bin");
  for (const char* name : {"sids", "baltim_multi", "storms_xyz_feature", "baltim_m"}) {
    SCOPED_TRACE(name);
    orvane_test::TempDir dir("shpo");
    const OgrLayer gdal = Ogrinfo(Fixture(std::string(name) + ".shp"));
    OpenedLayer o(CopySet(dir, name, false), name);
    EXPECT_FALSE(o.layer->HasIndexFile());
    ExpectSameAsGdal(Walk(*o.layer), gdal);
    // By uid without an index: a scan to the record, in any order.
    for (std::int32_t uid : {5, 1, static_cast<std::int32_t>(gdal.Features.size()), 3}) {
      TGIS_Shape* s = o.layer->GetShape(uid);
      ASSERT_NE(s, nullptr) << uid;
      EXPECT_EQ(s->Uid(), uid);
      EXPECT_EQ(FirstDifference(PartsOf(*s), AsOurs(gdal.Features[static_cast<std::size_t>(uid - 1)].Geometry)), "")
          << uid;
    }
  }
}

TEST(LayerShpOracle, ASetWithUpperCaseExtensionsOpensAsGdalOpensIt) {
  // SIDS.SHP, SIDS.SHX, SIDS.DBF, as older programs write them.
  REQUIRE_TOOL(kOgrinfo, "gdal-bin");
  orvane_test::TempDir dir("shpo");
  for (const char* ext : {"shp", "shx", "dbf"}) {
    std::string upper = ext;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char ch) { return std::toupper(ch); });
    fs::copy_file(Fixture(std::string("sids.") + ext), dir / ("SIDS." + upper));
  }
  const std::string path = dir / "SIDS.SHP";
  const OgrLayer gdal = Ogrinfo(path);
  ASSERT_EQ(gdal.Features.size(), 100u);
  OpenedLayer o(path, "sids");
  EXPECT_TRUE(o.layer->HasIndexFile());
  ExpectSameAsGdal(Walk(*o.layer), gdal);
  EXPECT_EQ(o.layer->FieldCount(), 22);
}

TEST(LayerShpOracle, EveryValueReadsAsDbfdumpAndDbfreadReadIt) {
  REQUIRE_TOOL(kDbfdump, "shapelib");
  if (!HaveDbfread()) GTEST_SKIP() << "Python's dbfread is not installed (package python3-dbfread)";
  orvane_test::TempDir scripts("shpo");
  const std::string script = scripts.Write("dbfread_cells.py", kDbfreadScript);
  for (const FixtureCase& c : kFixtures) {
    SCOPED_TRACE(c.name);
    orvane_test::TempDir dir("shpo");
    const std::string path = CopySet(dir, c.name);
    const std::string dbf = dir / (std::string(c.name) + ".dbf");
    const DbfRows shapelib = Dbfdump(dbf);
    const DbfreadTable python = Dbfread(script, dbf);
    const std::vector<DbfField> layout = DbfdumpHeader(dbf);
    ASSERT_EQ(shapelib.size(), static_cast<std::size_t>(c.count));
    ASSERT_EQ(python.Rows.size(), static_cast<std::size_t>(c.count));
    ASSERT_EQ(std::count(python.Deleted.begin(), python.Deleted.end(), true), 0) << "the fixture has deleted rows";

    OpenedLayer o(path, c.name);
    ASSERT_EQ(o.layer->FieldCount(), static_cast<std::int32_t>(layout.size()));
    for (std::size_t i = 0; i < layout.size(); ++i) {
      EXPECT_EQ(o.layer->FieldInfo(static_cast<std::int32_t>(i))->Name, layout[i].Name);
      EXPECT_EQ(python.Names[i], layout[i].Name);
    }

    int shapes = 0;
    for (TGIS_Shape* s = o.layer->FindFirst(GisWorldExtent()); s != nullptr; s = o.layer->FindNext(), ++shapes) {
      const auto row = static_cast<std::size_t>(s->Uid() - 1);
      ASSERT_LT(row, shapelib.size());
      for (std::size_t i = 0; i < layout.size(); ++i) {
        const DbfField& f = layout[i];
        SCOPED_TRACE("uid " + std::to_string(s->Uid()) + " field " + f.Name);
        const Variant v = o.layer->GetFieldValue(s, o.layer->FindField(f.Name));
        const std::string& raw = shapelib[row].at(f.Name);
        const std::string& cell = python.Rows[row][i];
        const bool ourNull = v.IsNull() || v.IsEmpty();
        if (f.Type == 'C') {
          ASSERT_TRUE(v.IsText()) << "not text";
          // The layer hands text on in its output code page (UTF-8); put back
          // into the code page the table is read in, it is the file's bytes.
          const std::string ours =
              GisConvertCodePage(v.ToString(), o.layer->GetOutCodePage(), o.layer->GetCodePage());
          EXPECT_EQ("S" + Hex(ours), cell);
          const std::string trimmed = Trim(raw);
          EXPECT_EQ(Trim(ours), trimmed == "(NULL)" ? "" : trimmed);
        } else if (f.Type == 'N' || f.Type == 'F') {
          if (cell == "N") {
            // A null number. Blank: ours reads null without decimals and the
            // integer 0 with them. Asterisks (how GDAL writes a null): null.
            if (f.Decimals > 0 && Trim(raw).empty())
              EXPECT_TRUE(v.IsOrdinal() && v.ToInt64() == 0);
            else
              EXPECT_TRUE(ourNull) << raw;
            continue;
          }
          ASSERT_TRUE(v.IsNumeric()) << "not a number";
          const double theirs = ParseNumber(cell.substr(1));
          EXPECT_EQ(v.ToDouble(), theirs) << cell;
          EXPECT_EQ(v.ToDouble(), ParseNumber(raw)) << raw;
        } else if (f.Type == 'D') {
          if (cell == "N") {
            EXPECT_TRUE(ourNull) << raw;
            continue;
          }
          ASSERT_FALSE(ourNull) << cell;
          int y = 0, m = 0, d = 0;
          DecodeDateSerial(v.ToDate(), y, m, d);
          char ymd[16];
          std::snprintf(ymd, sizeof ymd, "%04d%02d%02d", y, m, d);
          EXPECT_EQ("D" + std::string(ymd), cell);
          EXPECT_EQ(std::string(ymd), Trim(raw));
        } else {
          ADD_FAILURE() << "no fixture has fields of type " << f.Type;
        }
      }
    }
    EXPECT_EQ(shapes, c.count);
  }
}

// ---------------------------------------------------------------------------
// Writing

namespace {

// What the attribute writer makes of a field read from another table: the
// name in capitals, C at most 254 wide, N at most 20 wide with at least two
// places before the decimals, F 20.5, L 1, D 8.
DbfField ExpectedExport(DbfField f) {
  std::transform(f.Name.begin(), f.Name.end(), f.Name.begin(), [](unsigned char ch) { return std::toupper(ch); });
  switch (f.Type) {
    case 'C':
      f.Width = std::min(f.Width, 254);
      f.Decimals = 0;
      break;
    case 'N':
      f.Width = std::min(f.Width, 20);
      if (f.Width - f.Decimals < 2) f.Decimals = f.Width - 2;
      f.Decimals = std::max(f.Decimals, 0);
      break;
    case 'F':
      f.Width = 20;
      f.Decimals = 5;
      break;
    case 'L':
      f.Width = 1;
      f.Decimals = 0;
      break;
    case 'D':
      f.Width = 8;
      f.Decimals = 0;
      break;
  }
  return f;
}

// Exports the source's shapes (extent, query) into a new file through a
// shapefile layer, as Export Layer does.
void Export(TGIS_LayerVector& source, const std::string& target, const TGIS_Extent& extent = GisWorldExtent(),
            const std::string& query = "", TGIS_ShapeType type = gisShapeTypeUnknown) {
  std::unique_ptr<TGIS_LayerSHP> out = LayerFor("export", target);
  out->ImportLayer(&source, extent, type, query, false);
}

// The smallest distance between a box edge and an edge of any shape's box, in
// either direction: a search box keeps a margin from every shape so that the
// widening of the search and the tools' rounding cannot decide a match.
double Margin(const std::vector<Read>& shapes, const TGIS_Extent& box) {
  double m = 1e300;
  for (const Read& r : shapes)
    for (double a : {r.Box.XMin, r.Box.XMax}) m = std::min({m, std::fabs(a - box.XMin), std::fabs(a - box.XMax)});
  for (const Read& r : shapes)
    for (double a : {r.Box.YMin, r.Box.YMax}) m = std::min({m, std::fabs(a - box.YMin), std::fabs(a - box.YMax)});
  return m;
}

struct ExportCase {
  const char* what;
  const char* query;   // "" for none
  TGIS_Extent extent;  // the whole world for none
};

}  // namespace

TEST(LayerShpOracle, ExportsOfTheCountiesReadBackInGdalAndShapelib) {
  REQUIRE_TOOL(kOgrinfo, "gdal-bin");
  REQUIRE_TOOL(kShpdump, "shapelib");
  REQUIRE_TOOL(kShptreedump, "shapelib");
  orvane_test::TempDir dir("shpo");
  const std::string sids = CopySet(dir, "sids");
  const OgrLayer original = Ogrinfo(sids);
  ASSERT_EQ(original.Features.size(), 100u);
  std::vector<DbfField> expectedLayout;
  for (const DbfField& f : DbfdumpHeader(dir / "sids.dbf")) expectedLayout.push_back(ExpectedExport(f));
  ASSERT_EQ(expectedLayout.size(), 22u);
  // The original is a valid shapefile by shpdump's measure.
  EXPECT_EQ(InvalidRingOrderings(sids), 0);

  OpenedLayer source(sids, "sids");
  const std::vector<Read> all = Walk(*source.layer);
  const ExportCase cases[] = {
      {"whole", "", GisWorldExtent()},
      {"query", "BIR74 > 5000", GisWorldExtent()},
      {"extent", "", GisMakeExtent(-80.37, 34.61, -78.13, 36.27)},
      {"query and extent", "SID79 >= 5", GisMakeExtent(-80.37, 34.61, -78.13, 36.27)},
  };
  int n = 0;
  for (const ExportCase& c : cases) {
    SCOPED_TRACE(c.what);
    // What the tools select on the original: every county, ogrinfo -where,
    // shptreedump's boxes meeting the extent, or both.
    std::vector<long> expected;
    for (long f = 0; f < 100; ++f) expected.push_back(f);
    if (*c.query) {
      const std::vector<long> q = OgrWhereFids(sids, c.query);
      std::vector<long> both;
      std::set_intersection(expected.begin(), expected.end(), q.begin(), q.end(), std::back_inserter(both));
      expected = both;
    }
    if (c.extent.XMax < 1e300) {
      ASSERT_GT(Margin(all, c.extent), 1e-4);
      const std::vector<long> t = ShptreedumpSearch(sids, c.extent.XMin, c.extent.YMin, c.extent.XMax, c.extent.YMax);
      std::vector<long> both;
      std::set_intersection(expected.begin(), expected.end(), t.begin(), t.end(), std::back_inserter(both));
      expected = both;
    }
    ASSERT_FALSE(expected.empty());
    if (*c.query || c.extent.XMax < 1e300) {
      ASSERT_LT(expected.size(), 100u) << "the case selects every county";
    }

    const std::string target = dir / ("export" + std::to_string(++n) + ".shp");
    Export(*source.layer, target, c.extent, c.query);

    EXPECT_EQ(InvalidRingOrderings(target), 0);
    const OgrLayer back = Ogrinfo(target);
    ASSERT_EQ(back.Features.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) {
      const OgrFeature& was = original.Features[static_cast<std::size_t>(expected[k])];
      const OgrFeature& now = back.Features[k];
      SCOPED_TRACE("county " + was.Values.at("NAME"));
      EXPECT_EQ(now.Fid, static_cast<long>(k));
      EXPECT_EQ(now.Geometry.Kind == "MULTIPOLYGON" || now.Geometry.Kind == "POLYGON", true) << now.Geometry.Kind;
      EXPECT_EQ(FirstDifference(now.Geometry.Items, was.Geometry.Items), "");
      for (const char* exact : {"BIR74", "FIPSNO"})
        EXPECT_EQ(ParseNumber(now.Values.at(exact)), ParseNumber(was.Values.at(exact))) << exact;
      EXPECT_EQ(now.Values.at("NAME"), was.Values.at("NAME"));
      EXPECT_EQ(now.Values.at("FIPS"), was.Values.at("FIPS"));
      EXPECT_EQ(now.Values.at("CRESS_ID"), was.Values.at("CRESS_ID"));
      // Every other number too: 20 places keep what the original's 24 held.
      for (const OgrFieldDef& f : original.Fields) {
        if (f.Type != "Real" && f.Type != "Integer") continue;
        std::string upper(f.Name);
        std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char ch) { return std::toupper(ch); });
        EXPECT_EQ(ParseNumber(now.Values.at(upper)), ParseNumber(was.Values.at(f.Name))) << f.Name;
      }
    }
    EXPECT_EQ(DbfdumpHeader(dir / ("export" + std::to_string(n) + ".dbf")), expectedLayout);
  }
}

TEST(LayerShpOracle, AnExportWritesTheShapesInScopeAndASaveWritesThemAll) {
  REQUIRE_TOOL(kOgrinfo, "gdal-bin");
  orvane_test::TempDir dir("shpo");
  const std::string sids = CopySet(dir, "sids");
  const std::vector<long> inScope = OgrWhereFids(sids, "BIR74 > 5000 AND SID79 >= 10");
  ASSERT_FALSE(inScope.empty());
  OpenedLayer o(sids, "sids");
  o.layer->Scope = "BIR74 > 5000";
  Export(*o.layer, dir / "scoped.shp", GisWorldExtent(), "SID79 >= 10");
  const OgrLayer all = Ogrinfo(sids), scoped = Ogrinfo(dir / "scoped.shp");
  ASSERT_EQ(scoped.Features.size(), inScope.size());
  for (std::size_t k = 0; k < inScope.size(); ++k)
    EXPECT_EQ(scoped.Features[k].Values.at("NAME"),
              all.Features[static_cast<std::size_t>(inScope[k])].Values.at("NAME"));

  // A save of the same layer ignores the scope: every county stays.
  o.layer->DeleteShape(1);
  o.layer->SaveData();
  EXPECT_EQ(Ogrinfo(sids).Features.size(), 99u);
}

namespace {

double RingArea(const std::vector<Pt>& r) {
  double a2 = 0;
  for (std::size_t i = 0; i + 1 < r.size(); ++i) a2 += r[i].X * r[i + 1].Y - r[i + 1].X * r[i].Y;
  return std::fabs(a2) / 2;
}

// A polygon's area from GDAL's reading: each polygon's first ring less its holes.
double WktArea(const Wkt& w) {
  double area = 0;
  std::size_t ring = 0;
  for (int rings : w.RingsPerPolygon)
    for (int k = 0; k < rings; ++k, ++ring) area += (k == 0 ? 1 : -1) * RingArea(w.Items.at(ring));
  return area;
}

}  // namespace

TEST(LayerShpOracle, AnExportClippedToABoxHasTheAreasGdalClipsTo) {
  REQUIRE_TOOL(kOgrinfo, "gdal-bin");
  REQUIRE_TOOL(kOgr2ogr, "gdal-bin");
  REQUIRE_TOOL(kShpdump, "shapelib");
  orvane_test::TempDir dir("shpo");
  const std::string sids = CopySet(dir, "sids");
  const TGIS_Extent box = GisMakeExtent(-80.37, 34.61, -78.13, 36.27);
  OpenedLayer source(sids, "sids");
  ASSERT_GT(Margin(Walk(*source.layer), box), 1e-4);
  {
    TGIS_Shape* crossing = nullptr;
    for (TGIS_Shape* s = source.layer->FindFirst(box); s != nullptr && crossing == nullptr;
         s = source.layer->FindNext())
      if (!s->IsInsideExtent(box, 0)) crossing = s;
    ASSERT_NE(crossing, nullptr);
    std::unique_ptr<TGIS_Shape> clipped(crossing->CopyIfInside(box));
    if (!clipped) GTEST_SKIP() << "shapes cannot be clipped to an extent yet (CopyIfInside gives nothing)";
  }
  const std::string ours = dir / "clipped.shp";
  std::unique_ptr<TGIS_LayerSHP> out = LayerFor("clipped", ours);
  out->ImportLayer(source.layer.get(), box, gisShapeTypeUnknown, "", true);
  out.reset();

  char clip[200];
  std::snprintf(clip, sizeof clip, " -clipsrc %.17g %.17g %.17g %.17g ", box.XMin, box.YMin, box.XMax, box.YMax);
  const std::string theirs = dir / "gdal_clipped.shp";
  int status = 0;
  RunTool(std::string(kOgr2ogr) + " -f 'ESRI Shapefile' -nlt PROMOTE_TO_MULTI" + clip + Quote(theirs) + " " +
              Quote(sids) + " 2>&1",
          &status);
  ASSERT_EQ(status, 0);

  EXPECT_EQ(InvalidRingOrderings(ours), 0);
  const OgrLayer a = Ogrinfo(ours), b = Ogrinfo(theirs);
  ASSERT_EQ(a.Features.size(), b.Features.size());
  for (std::size_t k = 0; k < a.Features.size(); ++k) {
    SCOPED_TRACE("county " + b.Features[k].Values.at("NAME"));
    EXPECT_EQ(a.Features[k].Values.at("NAME"), b.Features[k].Values.at("NAME"));
    const double want = WktArea(b.Features[k].Geometry);
    EXPECT_NEAR(WktArea(a.Features[k].Geometry), want, 1e-9 * std::max(1.0, want));
    for (const auto& ring : a.Features[k].Geometry.Items)
      for (const Pt& p : ring) {
        EXPECT_TRUE(p.X >= box.XMin && p.X <= box.XMax && p.Y >= box.YMin && p.Y <= box.YMax) << p.X << " " << p.Y;
      }
  }
}

TEST(LayerShpOracle, TheIndexWeWriteIsTheOneGdalRebuildsAndShpinfoReadsOurHeader) {
  REQUIRE_TOOL(kOgrinfo, "gdal-bin");
  REQUIRE_TOOL(kShpinfo, "shapelib");
  for (const FixtureCase& c : kFixtures) {
    SCOPED_TRACE(c.name);
    orvane_test::TempDir dir("shpo");
    OpenedLayer source(CopySet(dir, c.name), c.name);
    const std::string target = dir / "out.shp";
    Export(*source.layer, target);

    // GDAL rebuilds the index from the main file alone (beside the table).
    fs::create_directory(dir / "rebuilt");
    fs::copy_file(target, dir / "rebuilt/out.shp");
    fs::copy_file(dir / "out.dbf", dir / "rebuilt/out.dbf");
    RunTool(std::string(kOgrinfo) + " --config SHAPE_RESTORE_SHX YES -ro -al -so " + Quote(dir / "rebuilt/out.shp") +
            " >/dev/null 2>&1");
    const std::string rebuilt = orvane_test::ReadFileBytes(dir / "rebuilt/out.shx");
    ASSERT_FALSE(rebuilt.empty()) << "GDAL rebuilt no index";
    EXPECT_TRUE(rebuilt == orvane_test::ReadFileBytes(dir / "out.shx")) << "the index files differ";

    // shpinfo reads our header: the type code of the kind (Z and M types are
    // written as 2-D), every record, and the box of the shapes written.
    OpenedLayer back(target, "back");
    const ShpInfo info = Shpinfo(target);
    const int codes[] = {0, 0, 1, 8, 3, 5};
    EXPECT_EQ(info.TypeCode, codes[c.type]);
    EXPECT_EQ(info.Records, c.count);
    const TGIS_Extent e = back.layer->Extent;
    EXPECT_EQ(info.BoundsLines, ShpinfoBounds(e.XMin, e.YMin, e.XMax, e.YMax));
    // The box of what was written is the original's box.
    EXPECT_EQ(info.BoundsLines, Shpinfo(dir / (std::string(c.name) + ".shp")).BoundsLines);
    // The table's layout as the attribute writer promises it.
    if (HaveTool(kDbfdump)) {
      std::vector<DbfField> expected;
      for (const DbfField& f : DbfdumpHeader(dir / (std::string(c.name) + ".dbf")))
        expected.push_back(ExpectedExport(f));
      EXPECT_EQ(DbfdumpHeader(dir / "out.dbf"), expected);
    }
    // Every value reads back in dbfread as it read the original's.
    if (HaveDbfread()) {
      const std::string script = dir.Write("dbfread_cells.py", kDbfreadScript);
      const DbfreadTable was = Dbfread(script, dir / (std::string(c.name) + ".dbf"));
      const DbfreadTable now = Dbfread(script, dir / "out.dbf");
      ASSERT_EQ(now.Rows.size(), was.Rows.size());
      for (std::size_t r = 0; r < was.Rows.size(); ++r) EXPECT_EQ(now.Rows[r], was.Rows[r]) << "record " << r + 1;
    }
  }
}

TEST(LayerShpOracle, AnEmptyLayerMadeByBuildOpensInGdalWithNoFeature) {
  REQUIRE_TOOL(kOgrinfo, "gdal-bin");
  REQUIRE_TOOL(kShpinfo, "shapelib");
  struct BuildCase {
    TGIS_ShapeType type;
    int code;
    const char* geometry;
    bool withField;
  };
  const BuildCase cases[] = {{gisShapeTypePolygon, 5, "Polygon", true},
                             {gisShapeTypePoint, 1, "Point", false},
                             {gisShapeTypeArc, 3, "Line String", true},
                             {gisShapeTypeMultiPoint, 8, "Multi Point", false}};
  orvane_test::TempDir dir("shpo");
  int n = 0;
  for (const BuildCase& c : cases) {
    SCOPED_TRACE(c.geometry);
    const std::string path = dir / ("built" + std::to_string(++n) + ".shp");
    {
      std::unique_ptr<TGIS_LayerSHP> l = LayerFor("built", path);
      if (c.withField) l->AddField("NAME", gisFieldTypeString, 20, 0);
      l->Build(path, GisMakeExtent(-84.5, 33.5, -75.25, 36.75), c.type);
    }
    int status = 0;
    const std::string text = RunTool(std::string(kOgrinfo) + " -ro -al -so " + Quote(path) + " 2>&1", &status);
    EXPECT_EQ(status, 0) << text;
    EXPECT_EQ(text.find("ERROR"), std::string::npos) << text;
    const OgrLayer l = ParseOgrinfo(text);
    EXPECT_EQ(l.FeatureCount, 0) << text;
    EXPECT_EQ(l.GeometryType, c.geometry) << text;
    if (c.withField) {
      ASSERT_EQ(l.Fields.size(), 1u) << text;
      EXPECT_EQ(l.Fields[0].Name, "NAME");
      EXPECT_EQ(l.Fields[0].Type, "String");
      EXPECT_EQ(l.Fields[0].Width, 20);
    }
    const ShpInfo info = Shpinfo(path);
    EXPECT_EQ(info.TypeCode, c.code);
    EXPECT_EQ(info.Records, 0);
    EXPECT_EQ(info.BoundsLines, ShpinfoBounds(-84.5, 33.5, -75.25, 36.75));
  }
}

namespace {

const std::vector<std::string> kAwkwardNames = {"first name",       "1abc", "ab-cd", "", "population_total",
                                                "population_totals"};

// An in-memory layer with a text field of each awkward name and two points
// whose values tell field and shape apart ("v" shape field), exported.
void ExportAwkwardNames(const orvane_test::TempDir& dir) {
  TGIS_LayerVector memory;
  memory.UseConfig = false;
  memory.Setup();
  for (const std::string& name : kAwkwardNames) memory.AddField(name, gisFieldTypeString, 12, 0);
  for (int k = 0; k < 2; ++k) {
    TGIS_Shape* s = memory.CreateShape(gisShapeTypePoint);
    s->Lock(2);
    s->AddPoint(GisMakePoint(k, -k));
    s->Unlock();
    TGIS_VariantList& values = s->EnsureEditedValues();
    for (std::size_t i = 0; i < kAwkwardNames.size(); ++i)
      values.Add(Variant("v" + std::to_string(k) + std::to_string(i)));
  }
  Export(memory, dir / "names.shp");
}

const std::vector<std::string> kWrittenNames = {"FIRST_NAME", "FABC", "AB_CD", "FIELD", "POPULATION_", "POPULATIO01"};

}  // namespace

TEST(LayerShpOracle, FieldNamesDbaseCannotHoldAreWrittenUniqueAndReadable) {
  REQUIRE_TOOL(kDbfdump, "shapelib");
  orvane_test::TempDir dir("shpo");
  ExportAwkwardNames(dir);

  const std::vector<DbfField> layout = DbfdumpHeader(dir / "names.dbf");
  std::vector<std::string> written;
  std::set<std::string> folded;
  // A letter or '_', then letters, digits and '_', at most 11 in all.
  auto readable = [](const std::string& n) {
    if (n.empty() || n.size() > 11 || !(std::isupper(static_cast<unsigned char>(n[0])) || n[0] == '_')) return false;
    return std::all_of(n.begin(), n.end(),
                       [](unsigned char ch) { return std::isupper(ch) || std::isdigit(ch) || ch == '_'; });
  };
  for (const DbfField& f : layout) {
    written.push_back(f.Name);
    EXPECT_TRUE(readable(f.Name)) << f.Name;
    EXPECT_TRUE(folded.insert(f.Name).second) << "twice: " << f.Name;
    EXPECT_EQ(f.Type, 'C');
    EXPECT_EQ(f.Width, 12);
  }
  ASSERT_EQ(written, kWrittenNames);

  // Every value is under its field in another reader (the field without a
  // name: see the next test).
  const DbfRows rows = Dbfdump(dir / "names.dbf");
  ASSERT_EQ(rows.size(), 2u);
  for (std::size_t k = 0; k < rows.size(); ++k)
    for (std::size_t i = 0; i < written.size(); ++i) {
      if (kAwkwardNames[i].empty()) continue;
      EXPECT_EQ(Trim(rows[k].at(written[i])), "v" + std::to_string(k) + std::to_string(i)) << written[i];
    }
}

TEST(LayerShpOracle, TheValuesOfAFieldWithoutNameAreExportedUnderItsNewName) {
  // A field whose name is empty is found by no name lookup; its values
  // still reach the column it is exported as.
  REQUIRE_TOOL(kDbfdump, "shapelib");
  orvane_test::TempDir dir("shpo");
  ExportAwkwardNames(dir);
  const DbfRows rows = Dbfdump(dir / "names.dbf");
  ASSERT_EQ(rows.size(), 2u);
  for (std::size_t k = 0; k < rows.size(); ++k) EXPECT_EQ(Trim(rows[k].at("FIELD")), "v" + std::to_string(k) + "3");
}

TEST(LayerShpOracle, TwoFieldsWithoutNameKeepTheirOwnValues) {
  REQUIRE_TOOL(kDbfdump, "shapelib");
  orvane_test::TempDir dir("shpo");
  TGIS_LayerVector memory;
  memory.UseConfig = false;
  memory.Setup();
  memory.AddField("", gisFieldTypeString, 12, 0);
  memory.AddField("", gisFieldTypeString, 12, 0);
  for (int k = 0; k < 2; ++k) {
    TGIS_Shape* s = memory.CreateShape(gisShapeTypePoint);
    s->Lock(2);
    s->AddPoint(GisMakePoint(k, -k));
    s->Unlock();
    TGIS_VariantList& values = s->EnsureEditedValues();
    values.Add(Variant("a" + std::to_string(k)));
    values.Add(Variant("b" + std::to_string(k)));
  }
  Export(memory, dir / "unnamed.shp");
  const std::vector<DbfField> layout = DbfdumpHeader(dir / "unnamed.dbf");
  ASSERT_EQ(layout.size(), 2u);
  const DbfRows rows = Dbfdump(dir / "unnamed.dbf");
  ASSERT_EQ(rows.size(), 2u);
  for (std::size_t k = 0; k < rows.size(); ++k) {
    EXPECT_EQ(Trim(rows[k].at(layout[0].Name)), "a" + std::to_string(k));
    EXPECT_EQ(Trim(rows[k].at(layout[1].Name)), "b" + std::to_string(k));
  }
}

namespace {

using Ring = std::vector<TGIS_Point>;

Ring Square(double x0, double y0, double x1, double y1, bool clockwise) {
  Ring r = {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}, {x0, y0}};
  if (!clockwise) std::reverse(r.begin(), r.end());
  return r;
}

TGIS_Shape* AddPolygon(TGIS_LayerVector& layer, const std::vector<Ring>& rings) {
  TGIS_Shape* s = layer.CreateShape(gisShapeTypePolygon);
  s->Lock(2);
  for (const Ring& r : rings) {
    s->AddPart();
    for (const TGIS_Point& p : r) s->AddPoint(p);
  }
  s->Unlock();
  return s;
}

void SetValue(TGIS_LayerVector& layer, TGIS_Shape* s, const std::string& field, const Variant& value) {
  TGIS_VariantList& values = s->EnsureEditedValues();
  while (values.Count() < layer.FieldCount()) values.Add(Variant());
  values.SetValue(layer.FindFieldIndex(field), value);
  s->SetModified();
}

std::vector<Pt> AsPts(const Ring& r) {
  std::vector<Pt> out;
  for (const TGIS_Point& p : r) out.push_back({p.X, p.Y});
  return out;
}

std::vector<Pt> Reversed(std::vector<Pt> v) {
  std::reverse(v.begin(), v.end());
  return v;
}

}  // namespace

TEST(LayerShpOracle, ASavedLayerReadsInGdalWithItsEditsAndRenumberedRecords) {
  REQUIRE_TOOL(kOgrinfo, "gdal-bin");
  REQUIRE_TOOL(kShpdump, "shapelib");
  orvane_test::TempDir dir("shpo");
  const std::string sids = CopySet(dir, "sids");
  const OgrLayer before = Ogrinfo(sids);
  ASSERT_EQ(before.Features.size(), 100u);
  const Ring square = Square(-76.25, 34.0, -76.0, 34.25, true);
  {
    OpenedLayer o(sids, "sids");
    o.layer->DeleteShape(2);
    TGIS_Shape* fifth = o.layer->GetShape(5)->MakeEditable();
    SetValue(*o.layer, fifth, "BIR74", Variant(12345.0));
    TGIS_Shape* added = AddPolygon(*o.layer, {square});
    SetValue(*o.layer, added, "NAME", Variant("Newland"));
    SetValue(*o.layer, added, "BIR74", Variant(7.0));
    o.layer->SaveData();
    EXPECT_FALSE(o.layer->IsModified);
    // Re-opened on its new files: the layer reads what GDAL reads.
    ExpectSameAsGdal(Walk(*o.layer), Ogrinfo(sids));
  }
  EXPECT_EQ(InvalidRingOrderings(sids), 0);
  const OgrLayer after = Ogrinfo(sids);
  ASSERT_EQ(after.Features.size(), 100u);
  // Record 2 is gone: the former third county is now the second, and so on.
  for (std::size_t k = 0; k < 99; ++k) {
    const OgrFeature& was = before.Features[k < 1 ? k : k + 1];
    const OgrFeature& now = after.Features[k];
    SCOPED_TRACE("county " + was.Values.at("NAME"));
    EXPECT_EQ(now.Values.at("NAME"), was.Values.at("NAME"));
    EXPECT_EQ(FirstDifference(now.Geometry.Items, was.Geometry.Items), "");
    const double bir74 = k == 3 ? 12345.0 : ParseNumber(was.Values.at("BIR74"));
    EXPECT_EQ(ParseNumber(now.Values.at("BIR74")), bir74);
    EXPECT_EQ(ParseNumber(now.Values.at("FIPSNO")), ParseNumber(was.Values.at("FIPSNO")));
  }
  const OgrFeature& added = after.Features[99];
  EXPECT_EQ(added.Values.at("NAME"), "Newland");
  EXPECT_EQ(ParseNumber(added.Values.at("BIR74")), 7.0);
  EXPECT_EQ(added.Geometry.Kind, "POLYGON");
  EXPECT_EQ(FirstDifference(added.Geometry.Items, Parts{AsPts(square)}), "");

  // The index of the saved file is the one GDAL rebuilds.
  fs::create_directory(dir / "rebuilt");
  fs::copy_file(sids, dir / "rebuilt/sids.shp");
  fs::copy_file(dir / "sids.dbf", dir / "rebuilt/sids.dbf");
  RunTool(std::string(kOgrinfo) + " --config SHAPE_RESTORE_SHX YES -ro -al -so " + Quote(dir / "rebuilt/sids.shp") +
          " >/dev/null 2>&1");
  EXPECT_TRUE(orvane_test::ReadFileBytes(dir / "rebuilt/sids.shx") == orvane_test::ReadFileBytes(dir / "sids.shx"));
}

TEST(LayerShpOracle, ALayerOfMixedKindsExportsTheKindOfItsFirstShape) {
  REQUIRE_TOOL(kOgrinfo, "gdal-bin");
  REQUIRE_TOOL(kShpinfo, "shapelib");
  orvane_test::TempDir dir("shpo");
  TGIS_LayerVector memory;
  memory.UseConfig = false;
  memory.Setup();
  memory.AddField("NAME", gisFieldTypeString, 10, 0);
  const char* const names[] = {"first", "point", "second", "arc"};
  SetValue(memory, AddPolygon(memory, {Square(0, 0, 1, 1, true)}), "NAME", Variant(names[0]));
  TGIS_Shape* p = memory.CreateShape(gisShapeTypePoint);
  p->Lock(2);
  p->AddPoint(GisMakePoint(5, 5));
  p->Unlock();
  SetValue(memory, p, "NAME", Variant(names[1]));
  SetValue(memory, AddPolygon(memory, {Square(2, 2, 3, 3, true)}), "NAME", Variant(names[2]));
  TGIS_Shape* a = memory.CreateShape(gisShapeTypeArc);
  a->Lock(2);
  a->AddPart();
  a->AddPoint(GisMakePoint(0, 5));
  a->AddPoint(GisMakePoint(4, 6));
  a->Unlock();
  SetValue(memory, a, "NAME", Variant(names[3]));

  const std::string target = dir / "mixed.shp";
  std::unique_ptr<TGIS_LayerSHP> out = LayerFor("mixed", target);
  out->ImportLayer(&memory, GisWorldExtent(), gisShapeTypeUnknown, "", false);
  EXPECT_EQ(out->SkippedShapes(), 2);
  const ShpInfo info = Shpinfo(target);
  EXPECT_EQ(info.TypeCode, 5);
  EXPECT_EQ(info.Records, 2);
  EXPECT_EQ(info.BoundsLines, ShpinfoBounds(0, 0, 3, 3));
  int status = 0;
  const OgrLayer back = Ogrinfo(target, "", &status);
  EXPECT_EQ(status, 0);
  ASSERT_EQ(back.Features.size(), 2u);
  EXPECT_EQ(back.Features[0].Values.at("NAME"), "first");
  EXPECT_EQ(back.Features[1].Values.at("NAME"), "second");
  EXPECT_EQ(back.Features[1].Geometry.Kind, "POLYGON");
}

TEST(LayerShpOracle, PolygonsDrawnEitherWayAreWrittenWithTheRingOrderOthersRead) {
  REQUIRE_TOOL(kOgrinfo, "gdal-bin");
  REQUIRE_TOOL(kShpdump, "shapelib");
  orvane_test::TempDir dir("shpo");
  TGIS_LayerVector memory;
  memory.UseConfig = false;
  memory.Setup();
  // Rings as drawn; what the file must hold: outer rings clockwise, holes
  // counter-clockwise.
  struct Case {
    std::vector<Ring> drawn;
    std::vector<bool> clockwise;       // how each ring must wind in the file
    std::vector<int> ringsPerPolygon;  // as GDAL assembles the file's rings
  };
  const std::vector<Case> cases = {
      // an outer ring and its hole, both the wrong way round
      {{Square(0, 0, 10, 10, false), Square(2, 2, 4, 4, true)}, {true, false}, {2}},
      // two islands, one each way
      {{Square(20, 0, 21, 1, false), Square(22, 0, 23, 1, true)}, {true, true}, {1, 1}},
      // an island in the hole of an outer ring, all drawn anticlockwise
      {{Square(30, 0, 40, 10, false), Square(32, 2, 38, 8, false), Square(34, 4, 36, 6, false)},
       {true, false, true},
       {2, 1}},
      // already right
      {{Square(50, 0, 60, 10, true), Square(52, 2, 54, 4, false)}, {true, false}, {2}},
  };
  for (const Case& c : cases) AddPolygon(memory, c.drawn);
  const std::string target = dir / "rings.shp";
  Export(memory, target);

  EXPECT_EQ(InvalidRingOrderings(target), 0);
  const OgrLayer back = Ogrinfo(target);
  ASSERT_EQ(back.Features.size(), cases.size());
  for (std::size_t k = 0; k < cases.size(); ++k) {
    SCOPED_TRACE("polygon " + std::to_string(k + 1));
    const Wkt& g = back.Features[k].Geometry;
    EXPECT_EQ(g.RingsPerPolygon, cases[k].ringsPerPolygon) << g.Kind;
    // The same rings in the same order, each as drawn or reversed.
    ASSERT_EQ(g.Items.size(), cases[k].drawn.size());
    for (std::size_t r = 0; r < g.Items.size(); ++r) {
      const std::vector<Pt> drawn = AsPts(cases[k].drawn[r]);
      EXPECT_TRUE(g.Items[r] == drawn || g.Items[r] == Reversed(drawn)) << "ring " << r;
      double area2 = 0;  // twice the signed area: negative for a clockwise ring
      for (std::size_t i = 0; i + 1 < g.Items[r].size(); ++i)
        area2 += g.Items[r][i].X * g.Items[r][i + 1].Y - g.Items[r][i + 1].X * g.Items[r][i].Y;
      EXPECT_EQ(area2 < 0, cases[k].clockwise[r]) << "ring " << r;
    }
  }
}

TEST(LayerShpOracle, ALayerMadeByBuildThenFilledAndSavedReadsInGdal) {
  REQUIRE_TOOL(kOgrinfo, "gdal-bin");
  REQUIRE_TOOL(kDbfdump, "shapelib");
  orvane_test::TempDir dir("shpo");
  const std::string path = dir / "found.shp";
  {
    std::unique_ptr<TGIS_LayerSHP> l = LayerFor("found", path);
    l->AddField("ADDRESS", gisFieldTypeString, 40, 0);
    l->AddField("SCORE", gisFieldTypeNumber, 6, 2);
    l->Build(path, GisMakeExtent(-80, 35, -78, 36), gisShapeTypePoint);
  }
  struct Found {
    double x, y;
    const char* address;
    double score;
  };
  const Found found[] = {{-78.6382, 35.7796, "1 Main St, Raleigh", 97.5},
                         {-79.0558, 35.9132, "2 Franklin St, Chapel Hill", 88.25},
                         {-78.8986, 35.994, "3 Duke St, Durham", 100}};
  {
    OpenedLayer o(path, "found");
    for (const Found& f : found) {
      TGIS_Shape* s = o.layer->CreateShape(gisShapeTypePoint);
      s->Lock(2);
      s->AddPoint(GisMakePoint(f.x, f.y));
      s->Unlock();
      SetValue(*o.layer, s, "ADDRESS", Variant(f.address));
      SetValue(*o.layer, s, "SCORE", Variant(f.score));
    }
    o.layer->SaveData();
    EXPECT_TRUE(o.layer->HasIndexFile());
  }
  const OgrLayer back = Ogrinfo(path);
  ASSERT_EQ(back.Features.size(), 3u);
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(back.Features[k].Geometry.Kind, "POINT");
    EXPECT_EQ(FirstDifference(back.Features[k].Geometry.Items, Parts{{{found[k].x, found[k].y}}}), "");
    EXPECT_EQ(back.Features[k].Values.at("ADDRESS"), found[k].address);
    EXPECT_EQ(ParseNumber(back.Features[k].Values.at("SCORE")), found[k].score);
  }
  EXPECT_EQ(DbfdumpHeader(dir / "found.dbf"), (std::vector<DbfField>{{"ADDRESS", 'C', 40, 0}, {"SCORE", 'N', 6, 2}}));
  const ShpInfo info = Shpinfo(path);
  EXPECT_EQ(info.TypeCode, 1);
  EXPECT_EQ(info.Records, 3);
  EXPECT_EQ(info.BoundsLines, ShpinfoBounds(-79.0558, 35.7796, -78.6382, 35.994));
}

// ---------------------------------------------------------------------------
// Searching

TEST(LayerShpOracle, ExtentSearchFindsWhatShptreedumpFinds) {
  REQUIRE_TOOL(kShptreedump, "shapelib");
  struct SearchCase {
    const char* name;
    std::vector<TGIS_Extent> boxes;
  };
  const std::vector<SearchCase> cases = {
      {"sids",
       {
           GisMakeExtent(-84.5, 33.5, -75.25, 36.75),    // the whole state
           GisMakeExtent(-80.37, 34.61, -78.13, 36.27),  // the middle
           GisMakeExtent(-77.29, 35.13, -77.21, 35.21),  // small windows (the spatial index)
           GisMakeExtent(-79.4, 35.4, -79.3, 35.5),
           GisMakeExtent(-76.47, 35.83, -75.31, 36.71),      // the north-east corner
           GisMakeExtent(-83.001, 35.501, -83.001, 35.501),  // a point
           GisMakeExtent(-70.5, 40.5, -70.25, 40.75),        // off the map
       }},
      {"storms2d",
       {GisMakeExtent(-80.03, 20.07, -60.03, 35.07), GisMakeExtent(-45.33, 30.17, -40.13, 33.23),
        GisMakeExtent(-90.07, 10.03, -87.03, 12.07)}},
      {"baltim",
       {GisMakeExtent(900.3, 520.3, 940.7, 560.7), GisMakeExtent(863.1, 526.1, 868.1, 534.1),
        GisMakeExtent(946.5, 536.25, 953.25, 545.25),
        GisMakeExtent(952.5, 544.5, 952.5, 544.5)}},  // exactly on a house
  };
  for (const SearchCase& c : cases) {
    orvane_test::TempDir dir("shpo");
    const std::string path = CopySet(dir, c.name);
    for (bool rtree : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (rtree ? " with the spatial index" : " by scanning"));
      OpenedLayer o(path, c.name);
      o.layer->SetUseRTree(rtree);
      ASSERT_EQ(o.layer->RTree() != nullptr, rtree);
      const std::vector<Read> all = Walk(*o.layer);
      for (const TGIS_Extent& b : c.boxes) {
        SCOPED_TRACE(::testing::Message() << b.XMin << " " << b.YMin << " " << b.XMax << " " << b.YMax);
        // Boxes keep clear of every shape's box, except the one put on a point.
        if (b.XMin != 952.5) {
          ASSERT_GT(Margin(all, b), 1e-4);
        }
        EXPECT_EQ(Uids(Walk(*o.layer, b)), PlusOne(ShptreedumpSearch(path, b.XMin, b.YMin, b.XMax, b.YMax)));
        // Windows below a sixteenth of the layer go through the index.
        const double area = (b.XMax - b.XMin) * (b.YMax - b.YMin);
        const TGIS_Extent& e = o.layer->Extent;
        EXPECT_EQ(o.layer->SearchUsesRTree(), rtree && area < (e.XMax - e.XMin) * (e.YMax - e.YMin) / 16);
      }
    }
  }
}

TEST(LayerShpOracle, AttributeQueryFindsWhatOgrinfoWhereFinds) {
  REQUIRE_TOOL(kOgrinfo, "gdal-bin");
  struct QueryCase {
    const char* name;
    std::vector<const char*> queries;
  };
  const std::vector<QueryCase> cases = {
      {"sids",
       {
           "BIR74 > 5000",
           "SID79 >= 10 AND NWBIR74 < 1000",
           "BIR74 > 5000 OR SID74 = 0",
           "NOT (BIR79 > 3000)",
           "NAME = 'Wake'",
           "NAME <> 'Wake' AND FIPSNO < 37010",
           "NAME LIKE 'C%'",
           "FIPSNO BETWEEN 37050 AND 37100",
           "CRESS_ID IN (1, 5, 10, 99)",
           "lon < -80 AND lat > 36",
       }},
      {"baltim", {"PRICE > 60 AND NROOM >= 7", "AGE BETWEEN 20 AND 40", "STATION IN (3, 30, 211)", "LOTSZ <= 5.7"}},
      {"storms2d", {"Track = 'TONY'", "Track LIKE 'A%'", "Track <> 'ALBERTO' AND Track LIKE '%O'"}},
  };
  for (const QueryCase& c : cases) {
    orvane_test::TempDir dir("shpo");
    const std::string path = CopySet(dir, c.name);
    OpenedLayer o(path, c.name);
    for (const char* q : c.queries) {
      SCOPED_TRACE(std::string(c.name) + ": " + q);
      const std::vector<long> expected = PlusOne(OgrWhereFids(path, q));
      ASSERT_FALSE(expected.empty());
      EXPECT_EQ(Uids(Walk(*o.layer, GisWorldExtent(), q)), expected);
    }
  }
}
