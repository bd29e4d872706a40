// Polygon measures against GDAL on the sids counties: area, perimeter and
// centroid of every county (and of the columbus neighbourhoods), and the area left after clipping every county to
// a box (ogr2ogr -clipsrc). Label points of every county lie inside it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "GisLayerSHP.h"
#include "GisShape.h"
#include "common/TempDir.h"
#include "common/Shell.h"

namespace {

const std::string kSids = std::string(ORVANE_FIXTURES_DIR) + "/layers/sids.shp";

using orvane_test::RunCommand;

bool HaveCommand(const char* name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// One row per feature: the values of the named columns by FIPSNO. GDAL's
// SQLite dialect prints "name (Real) = value" lines, one feature after another.
std::map<long, std::map<std::string, double>> Query(const std::string& path, const std::string& sql) {
  std::map<long, std::map<std::string, double>> rows;
  std::istringstream in(RunCommand("ogrinfo -ro -q -dialect SQLite -sql \"" + sql + "\" '" + path + "'"));
  std::string line;
  std::map<std::string, double> row;
  auto flush = [&] {
    if (row.count("fips")) rows[std::lround(row["fips"])] = row;
    row.clear();
  };
  while (std::getline(in, line)) {
    if (line.rfind("OGRFeature", 0) == 0) {
      flush();
      continue;
    }
    const auto eq = line.find(" = ");
    const auto open = line.find(" (");
    if (eq == std::string::npos || open == std::string::npos) continue;
    std::string name = line.substr(0, open);
    name.erase(0, name.find_first_not_of(' '));
    row[name] = std::strtod(line.c_str() + eq + 3, nullptr);
  }
  flush();
  return rows;
}

double Relative(double a, double b) { return std::fabs(a - b) / std::max(std::fabs(b), 1e-300); }

long Fips(TGIS_Shape& s, const char* field = "FIPSNO") {
  Variant v;
  s.GetField(field, v);
  return std::lround(v.ToDouble());
}

std::unique_ptr<TGIS_LayerSHP> OpenSids(const std::string& path = kSids) {
  auto layer = std::make_unique<TGIS_LayerSHP>();
  layer->SetPath(path);
  layer->Open();
  return layer;
}

TEST(ShapePolygonOracle, AreaPerimeterAndCentroidAgreeWithGdal) {
  if (!HaveCommand("ogrinfo")) GTEST_SKIP() << "ogrinfo (gdal-bin) is not installed";
  struct File {
    std::string path;
    const char* layer;
    const char* id;  // a field numbering the features
    std::size_t count;
  };
  const File files[] = {
      {kSids, "sids", "FIPSNO", 100},
      {std::string(ORVANE_FIXTURES_DIR) + "/shp-layer/columbus.shp", "columbus", "POLYID", 49},
  };
  for (const File& f : files) {
    SCOPED_TRACE(f.layer);
    // ST_Length of a polygon is 0 in this dialect; the perimeter is what our
    // Length gives.
    auto gdal = Query(f.path, std::string("SELECT ") + f.id +
                                  " AS fips, ST_Area(geometry) AS area, ST_Perimeter(geometry) AS perimeter, "
                                  "ST_X(ST_Centroid(geometry)) AS cx, ST_Y(ST_Centroid(geometry)) AS cy FROM " +
                                  f.layer);
    ASSERT_EQ(gdal.size(), f.count);
    auto layer = OpenSids(f.path);
    std::size_t seen = 0;
    for (TGIS_Shape* s = layer->FindFirst(GisWorldExtent()); s != nullptr; s = layer->FindNext()) {
      const long fips = Fips(*s, f.id);
      SCOPED_TRACE(fips);
      ASSERT_TRUE(gdal.count(fips));
      auto& g = gdal[fips];
      EXPECT_LE(Relative(s->Area(), g["area"]), 1e-9) << s->Area() << " " << g["area"];
      EXPECT_LE(Relative(s->Length(), g["perimeter"]), 1e-9) << s->Length() << " " << g["perimeter"];
      const TGIS_Point c = s->GetCentroid();
      EXPECT_LE(Relative(c.X, g["cx"]), 1e-9) << c.X << " " << g["cx"];
      EXPECT_LE(Relative(c.Y, g["cy"]), 1e-9) << c.Y << " " << g["cy"];
      const TGIS_Point label = s->GetLabelPoint();
      EXPECT_TRUE(GisPointInPolygon(*s, label)) << label.X << " " << label.Y;
      ++seen;
    }
    EXPECT_EQ(seen, f.count);
  }
}

TEST(ShapePolygonOracle, ClippedAreaAgreesWithOgr2ogr) {
  if (!HaveCommand("ogr2ogr") || !HaveCommand("ogrinfo")) GTEST_SKIP() << "gdal-bin is not installed";
  struct Box {
    double xmin, ymin, xmax, ymax;
  };
  // Boxes cutting through many counties, through the coast and its islands,
  // and one holding a corner of the state only.
  const Box boxes[] = {{-80.3, 35.1, -78.2, 36.2}, {-77.0, 34.0, -75.3, 36.6}, {-84.5, 34.9, -83.6, 35.4}};
  orvane_test::TempDir tmp("polyclip");
  auto layer = OpenSids();
  for (const Box& b : boxes) {
    SCOPED_TRACE(::testing::Message() << b.xmin << " " << b.ymin << " " << b.xmax << " " << b.ymax);
    const std::string out = tmp / ("clip" + std::to_string(std::lround(-b.xmin * 10)) + ".shp");
    std::ostringstream cmd;
    cmd.precision(17);
    cmd << "ogr2ogr -q -clipsrc " << b.xmin << " " << b.ymin << " " << b.xmax << " " << b.ymax << " '" << out
        << "' '" << kSids << "'";
    ASSERT_EQ(std::system(cmd.str().c_str()), 0);
    const std::string name = out.substr(out.rfind('/') + 1, out.size() - out.rfind('/') - 5);
    auto gdal = Query(out, "SELECT FIPSNO AS fips, ST_Area(geometry) AS area FROM \\\"" + name + "\\\"");
    ASSERT_FALSE(gdal.empty());
    const TGIS_Extent box = GisMakeExtent(b.xmin, b.ymin, b.xmax, b.ymax);
    double ours = 0, theirs = 0;
    int clippedCount = 0;
    for (TGIS_Shape* s = layer->FindFirst(GisWorldExtent()); s != nullptr; s = layer->FindNext()) {
      const long fips = Fips(*s);
      std::unique_ptr<TGIS_Shape> clipped(s->GetClipped(box, false));
      const double area = clipped ? clipped->Area() : 0;
      const double expected = gdal.count(fips) ? gdal[fips]["area"] : 0;
      if (expected > 0 || area > 0) {
        EXPECT_LE(std::fabs(area - expected), 1e-9 * std::max(expected, s->Area())) << fips << " " << area << " "
                                                                                   << expected;
      }
      if (clipped) ++clippedCount;
      ours += area;
      theirs += expected;
    }
    EXPECT_GT(clippedCount, 0);
    // Clipped copies are temporary: the layer is not changed by them.
    EXPECT_FALSE(layer->IsModified);
    EXPECT_LE(Relative(ours, theirs), 1e-9) << ours << " " << theirs;
  }
}

}  // namespace
