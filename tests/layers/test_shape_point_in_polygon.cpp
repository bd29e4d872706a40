// Point in polygon against GDAL: polygons with holes built here and the
// counties of a real shapefile, each asked for a grid of points that lie on no
// edge; GDAL's Contains must agree with the half-open crossing rule there.
// Points on edges and vertices follow the half-open rule: a table of its own.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "GisShape.h"
#include "common/TempDir.h"
#include "common/Shell.h"
#include "test_layer_vector_support.h"

namespace {

const char* const kPython = "/usr/bin/python3";
const std::string kSids = std::string(ORVANE_FIXTURES_DIR) + "/layers/sids.shp";

bool HaveGdal() {
  return std::system((std::string(kPython) + " -c 'from osgeo import ogr' >/dev/null 2>&1").c_str()) == 0;
}

using orvane_test::RunCommand;

// Input lines: "W <wkt>" or "S <path> <fid>" (a feature of a shapefile), then
// "P x y x y ..."; output: one line of 0/1 per P line.
const char* const kScript = R"(import sys
from osgeo import ogr
ogr.UseExceptions()
geom = None
keep = []
for line in open(sys.argv[1]):
    kind, _, rest = line.rstrip('\n').partition(' ')
    if kind == 'W':
        geom = ogr.CreateGeometryFromWkt(rest)
    elif kind == 'S':
        path, fid = rest.rsplit(' ', 1)
        ds = ogr.Open(path)
        keep.append(ds)
        layer = ds.GetLayer(0)
        feature = layer.GetFeature(int(fid))
        geom = feature.GetGeometryRef().Clone()
        keep.extend([layer, feature])
    elif kind == 'P':
        v = [float(t) for t in rest.split()]
        out = []
        for i in range(0, len(v), 2):
            pt = ogr.Geometry(ogr.wkbPoint)
            pt.AddPoint_2D(v[i], v[i + 1])
            out.append('1' if geom.Contains(pt) else '0')
        print(''.join(out))
)";

using Ring = std::vector<TGIS_Point>;

std::unique_ptr<TGIS_Shape> PolygonOf(const std::vector<Ring>& rings) {
  auto s = GisCreateShape(gisShapeTypePolygon, nullptr, 0);
  s->Lock(2);
  for (const Ring& r : rings) {
    s->AddPart();
    for (const TGIS_Point& p : r) s->StorePoint(s->GetNumParts() - 1, -1, p);
  }
  s->Unlock();
  return s;
}

std::string RingText(const Ring& r) {
  std::ostringstream o;
  o.precision(17);
  o << "(";
  for (std::size_t i = 0; i < r.size(); ++i) o << (i ? "," : "") << r[i].X << " " << r[i].Y;
  o << ")";
  return o.str();
}

// Rings given closed. Polygons: outer ring then its holes.
struct Case {
  const char* name;
  std::vector<std::vector<Ring>> polygons;
};

Ring Rect(double x0, double y0, double x1, double y1, bool clockwise = true) {
  if (clockwise) return {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}, {x0, y0}};
  return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
}

std::vector<Case> Cases() {
  return {
      {"square with a square hole", {{Rect(0, 0, 10, 10), Rect(3, 3, 7, 7, false)}}},
      {"concave outline with two holes",
       {{{{0, 0}, {0, 10}, {4, 10}, {4, 4}, {6, 4}, {6, 10}, {10, 10}, {10, 0}, {0, 0}},
         Rect(1, 1, 3, 3, false),
         {{7, 1}, {9, 2}, {8, 3}, {7, 1}}}}},
      {"two islands, one with a hole",
       {{Rect(0, 0, 4, 4), Rect(1, 1, 3, 3, false)}, {{{6, 0}, {8, 5}, {10, 0}, {6, 0}}}}},
      {"star with a triangular hole",
       {{{{5, 0}, {6.2, 3.5}, {10, 3.8}, {7, 6.2}, {8, 10}, {5, 7.8}, {2, 10}, {3, 6.2}, {0, 3.8}, {3.8, 3.5},
          {5, 0}},
         {{4, 4}, {6, 4}, {5, 6}, {4, 4}}}}},
  };
}

// Grid points offset by irregular fractions, so that none lies on an edge.
std::vector<TGIS_Point> Grid(const TGIS_Extent& e, int n) {
  std::vector<TGIS_Point> pts;
  const double w = e.XMax - e.XMin;
  const double h = e.YMax - e.YMin;
  for (int i = 0; i <= n; ++i)
    for (int j = 0; j <= n; ++j)
      pts.push_back(GisMakePoint(e.XMin - w * 0.05 + w * 1.1 * (i + 0.1234567) / (n + 1),
                                 e.YMin - h * 0.05 + h * 1.1 * (j + 0.3456789) / (n + 1)));
  return pts;
}

std::string PointsLine(const std::vector<TGIS_Point>& pts) {
  std::ostringstream o;
  o.precision(17);
  o << "P";
  for (const TGIS_Point& p : pts) o << " " << p.X << " " << p.Y;
  return o.str();
}

// Reads the polygons of a shapefile's main file (record content handed to
// the shape as a reader would).
std::vector<std::vector<std::uint8_t>> ReadPolygonRecords(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::vector<std::uint8_t>> records;
  std::size_t at = 100;
  while (at + 12 <= file.size()) {
    const std::uint32_t words = (std::uint32_t(file[at + 4]) << 24) | (std::uint32_t(file[at + 5]) << 16) |
                                (std::uint32_t(file[at + 6]) << 8) | file[at + 7];
    const std::size_t length = 2 * std::size_t(words);
    if (length < 4 || at + 8 + length > file.size()) break;
    std::int32_t type;
    std::memcpy(&type, &file[at + 8], 4);
    if (type == 5) records.emplace_back(file.begin() + at + 12, file.begin() + at + 8 + length);
    at += 8 + length;
  }
  return records;
}

TEST(ShapePointInPolygon, AgreesWithGdalOffTheEdges) {
  if (!HaveGdal()) GTEST_SKIP() << "GDAL's Python bindings are missing (" << kPython << " -c 'from osgeo import ogr')";
  orvane_test::TempDir dir("pip");
  const std::string input = (dir.path() / "input.txt").string();
  const std::string script = (dir.path() / "contains.py").string();
  std::ofstream(script) << kScript;

  std::vector<std::unique_ptr<TGIS_Shape>> shapes;
  std::vector<std::vector<TGIS_Point>> grids;
  std::vector<std::string> names;
  std::vector<std::vector<std::uint8_t>> sids = ReadPolygonRecords(kSids);
  ASSERT_EQ(sids.size(), 100u) << kSids;
  {
    std::ofstream out(input);
    for (const Case& c : Cases()) {
      std::vector<Ring> rings;
      std::string wkt = "MULTIPOLYGON(";
      for (std::size_t k = 0; k < c.polygons.size(); ++k) {
        wkt += k ? ",(" : "(";
        for (std::size_t r = 0; r < c.polygons[k].size(); ++r) {
          wkt += (r ? "," : "") + RingText(c.polygons[k][r]);
          rings.push_back(c.polygons[k][r]);
        }
        wkt += ")";
      }
      wkt += ")";
      shapes.push_back(PolygonOf(rings));
      grids.push_back(Grid(shapes.back()->GetExtent(), 40));
      names.push_back(c.name);
      out << "W " << wkt << "\n" << PointsLine(grids.back()) << "\n";
    }
    // The counties with islands and a sample of the others.
    for (int fid : {3, 55, 56, 86, 90, 94, 0, 17, 42, 77, 99}) {
      const std::vector<std::uint8_t>& rec = sids[static_cast<std::size_t>(fid)];
      shapes.push_back(std::make_unique<TGIS_ShapePolygon>(nullptr, rec.data(), rec.size(), nullptr, fid + 1, true));
      grids.push_back(Grid(shapes.back()->GetExtent(), 30));
      names.push_back("county fid " + std::to_string(fid));
      out << "S " << kSids << " " << fid << "\n" << PointsLine(grids.back()) << "\n";
    }
  }
  std::istringstream answers(RunCommand(std::string(kPython) + " " + script + " " + input));
  int inside = 0;
  for (std::size_t k = 0; k < shapes.size(); ++k) {
    std::string line;
    ASSERT_TRUE(std::getline(answers, line)) << "GDAL gave no answer for " << names[k];
    ASSERT_EQ(line.size(), grids[k].size()) << names[k];
    for (std::size_t i = 0; i < grids[k].size(); ++i) {
      const bool ours = GisPointInPolygon(*shapes[k], grids[k][i]);
      inside += ours;
      EXPECT_EQ(ours, line[i] == '1') << names[k] << ": " << grids[k][i].X << " " << grids[k][i].Y;
    }
  }
  EXPECT_GT(inside, 1000);  // the grids really reach into the polygons
}

TEST(ShapePointInPolygon, EdgesAndVerticesFollowTheHalfOpenRule) {
  // Counted in: left and lower edges, the lower-left vertex; out: right and
  // upper edges and the other vertices; a hole's edges the other way round.
  auto s = PolygonOf({Rect(0, 0, 10, 10), Rect(4, 4, 6, 6, false)});
  const struct {
    TGIS_Point p;
    bool inside;
  } cases[] = {
      {{0, 5}, true},   {{10, 5}, false}, {{5, 0}, true},  {{5, 10}, false}, {{0, 0}, true},
      {{10, 0}, false}, {{0, 10}, false}, {{10, 10}, false}, {{4, 5}, false},  {{6, 5}, true},
      {{5, 4}, false},  {{5, 6}, true},   {{4, 4}, false}, {{6, 6}, true},    {{-1e-12, 5}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(GisPointInPolygon(*s, c.p), c.inside) << c.p.X << " " << c.p.Y;

  // One ring at a time, and kinds that hold no area.
  EXPECT_TRUE(GisPointInPolygon(*s, GisMakePoint(5, 5), 0));
  EXPECT_FALSE(GisPointInPolygon(*s, GisMakePoint(5, 5)));
  EXPECT_TRUE(GisPointInPolygon(*s, GisMakePoint(5, 5), 1));
  EXPECT_FALSE(GisPointInPolygon(*s, GisMakePoint(5, 5), 2));
  auto arc = GisCreateShape(gisShapeTypeArc, nullptr, 0);
  arc->AddPart();
  for (const TGIS_Point& p : Rect(0, 0, 10, 10)) arc->AddPoint(p);
  EXPECT_FALSE(GisPointInPolygon(*arc, GisMakePoint(5, 5)));
  auto empty = GisCreateShape(gisShapeTypePolygon, nullptr, 0);
  EXPECT_FALSE(GisPointInPolygon(*empty, GisMakePoint(0, 0)));
  // A ring with a point that is no number: defined, never a crash.
  auto bad = PolygonOf({Ring{{0, 0}, {0, 10}, {std::nan(""), 10}, {10, 0}, {0, 0}}});
  (void)GisPointInPolygon(*bad, GisMakePoint(1, 1));
}

TEST(ShapePointInPolygon, AShapeOfAViewersLayerAnswersAsOneWithoutAViewer) {
  // A shape with a viewer reads its parts through the viewer's map points,
  // one without through its own: the answers (and the centroid) are the same.
  const std::vector<Ring> rings = {Rect(0, 0, 10, 10), Rect(4, 4, 6, 6, false), Rect(20, 0, 30, 10)};
  auto alone = PolygonOf(rings);
  vtest::ViewedLayer viewed;
  TGIS_Shape* shown = vtest::AddPolygon(viewed.layer, rings);
  ASSERT_NE(shown, nullptr);
  ASSERT_NE(shown->GetViewer(), nullptr);
  for (double y = -1; y <= 11; y += 0.5)
    for (double x = -1; x <= 31; x += 0.5)
      for (std::int32_t part = -1; part <= 2; ++part)
        EXPECT_EQ(GisPointInPolygon(*shown, GisMakePoint(x, y), part),
                  GisPointInPolygon(*alone, GisMakePoint(x, y), part))
            << x << " " << y << " part " << part;
  EXPECT_FALSE(viewed.viewer.MapPoints.empty());
  const TGIS_Point a = alone->GetCentroid();
  const TGIS_Point b = shown->GetCentroid();
  EXPECT_EQ(a.X, b.X);
  EXPECT_EQ(a.Y, b.Y);
}

}  // namespace
