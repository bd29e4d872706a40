// The vector layer's search checked against tools we did not write, on a
// real shapefile (100 counties, multi-part polygons, text and number fields):
// the layer is filled from what GDAL's Python bindings read, then
// - extent searches (through the index and by scanning) give the shapes whose
//   bounding boxes, as shpdump prints them, touch the window;
// - number conditions select what `ogrinfo -where` selects;
// - text conditions select what a case-folded brute force over python3-dbfread's
//   values selects (the query language compares texts without regard to case).
#include <gtest/gtest.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string_view>

#include "common/TempDir.h"
#include "test_layer_vector_support.h"
#include "common/Shell.h"

using namespace vtest;

namespace {

// The same fixture is read four ways: GDAL fills the layer and answers the number conditions,
// shpdump gives the boxes, and dbfread reads the attribute table directly.
const std::string kShp = std::string(ORVANE_FIXTURES_DIR) + "/layers/sids.shp";
const std::string kDbf = std::string(ORVANE_FIXTURES_DIR) + "/layers/sids.dbf";
// Every skip check and every script run uses this one interpreter, so bindings installed for
// another Python still lead to a skip.
const char* const kPython = "/usr/bin/python3";

// The command's output is thrown away; only a zero status from std::system counts as success.
bool Succeeds(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

using orvane_test::RunCommand;

using orvane_test::Quote;

// std::from_chars ignores the locale, so a decimal point always parses; text that is not a number
// leaves 0. It is fed %.17g and repr output, which round-trip a double exactly.
double ParseDouble(const std::string& text) {
  double v = 0;
  std::from_chars(text.data(), text.data() + text.size(), v);
  return v;
}

// GDAL's reading of the shapefile as text: F lines (fields), then per feature
// an S line (its fid), R lines (rings: count, then x y pairs) and V lines
// (field index, value; empty for none).
const char* const kReadScript = R"(import sys
from osgeo import ogr
ogr.UseExceptions()
ds = ogr.Open(sys.argv[1])  # kept: the layer lives only as long as its data source
lyr = ds.GetLayer(0)
d = lyr.GetLayerDefn()
for i in range(d.GetFieldCount()):
    f = d.GetFieldDefn(i)
    kind = 'S' if f.GetType() == ogr.OFTString else ('I' if f.GetType() == ogr.OFTInteger else 'N')
    print('F', f.GetName(), kind, f.GetWidth(), f.GetPrecision())
for feat in lyr:
    print('S', feat.GetFID())
    g = feat.GetGeometryRef()
    if g.GetGeometryType() == ogr.wkbPolygon:
        polys = [g]
    else:
        polys = [g.GetGeometryRef(k) for k in range(g.GetGeometryCount())]
    for p in polys:
        for r in range(p.GetGeometryCount()):
            ring = p.GetGeometryRef(r)
            n = ring.GetPointCount()
            print('R', n, ' '.join('%.17g %.17g' % (ring.GetX(k), ring.GetY(k)) for k in range(n)))
    for i in range(d.GetFieldCount()):
        v = feat.GetField(i)
        print('V', i, '' if v is None else (v if isinstance(v, str) else repr(v)))
)";

// A brute force over dbfread's values: for each condition "field|op|value"
// (op "=", "<>" or "LIKE") the 1-based record numbers that satisfy it, with
// texts case-folded.
const char* const kTextScript = R"(import sys, re, dbfread
rows = list(dbfread.DBF(sys.argv[1], char_decode_errors='replace'))
def like(pattern):
    rx = ''.join('.*' if c == '%' else '.' if c == '_' else re.escape(c) for c in pattern.casefold())
    return re.compile(rx, re.S)
for cond in sys.argv[2:]:
    field, op, value = cond.split('|')
    hits = []
    for k, r in enumerate(rows):
        v = (r[field] or '').casefold()
        if op == '=': ok = v == value.casefold()
        elif op == '<>': ok = v != value.casefold()
        else: ok = v != '' and like(value).fullmatch(v) is not None
        if ok: hits.append(k + 1)
    print(' '.join(map(str, hits)))
)";

// Takes space-separated numbers, so an empty line gives no uids. The result is sorted to match the
// sorted order FindUids returns.
std::vector<int> ParseUids(const std::string& line) {
  std::vector<int> uids;
  std::istringstream in(line);
  int uid;
  while (in >> uid) uids.push_back(uid);
  std::sort(uids.begin(), uids.end());
  return uids;
}

// The layer filled from GDAL's reading; the uid of a county is its fid + 1.
class SidsOracle : public ::testing::Test {
 protected:
  // The skip comes first, so nothing is written or run when GDAL is missing; GTEST_SKIP in SetUp
  // also skips the test body.
  void SetUp() override {
    if (!Succeeds(std::string(kPython) + " -c 'from osgeo import ogr'"))
      GTEST_SKIP() << "GDAL's Python bindings are missing (" << kPython << " -c 'from osgeo import ogr')";
    const std::string script = dir_.Write("read_shapes.py", kReadScript);
    // The script's whole output is buffered and then parsed line by line.
    std::istringstream in(RunCommand(std::string(kPython) + " " + Quote(script) + " " + Quote(kShp)));
    std::string line;
    TGIS_Shape* shape = nullptr;
    // Unlocks the shape being built. It runs before each new S line and once after the last line,
    // so each shape locked at its S line is unlocked exactly once.
    auto finish = [&] {
      if (shape) shape->Unlock();
      shape = nullptr;
    };
    while (std::getline(in, line)) {
      // Blank lines are skipped. substr(2) drops the tag letter and its space, so the stream
      // starts at the first value.
      if (line.size() < 2) continue;
      std::istringstream l(line.substr(2));
      switch (line[0]) {
        case 'F': {
          std::string name, kind;
          int width = 0, precision = 0;
          l >> name >> kind >> width >> precision;
          const TGIS_FieldType type =
              kind == "S" ? gisFieldTypeString : (kind == "I" ? gisFieldTypeNumber : gisFieldTypeFloat);
          f_.layer.AddField(name, type, width, precision);
          // kinds_ is indexed by field position, which is the index that V lines carry.
          kinds_.push_back(kind[0]);
          break;
        }
        case 'S': {
          finish();
          int fid = -1;
          l >> fid;
          shape = f_.layer.CreateShape(gisShapeTypePolygon);
          // The uids must be consecutive from 1 in fid order, because every oracle below numbers
          // features fid + 1.
          ASSERT_EQ(shape->Uid(), fid + 1);
          shape->Lock(2);
          break;
        }
        case 'R': {
          int n = 0;
          l >> n;
          // Each R line opens a new part. The outer and inner rings of every polygon in a
          // multipolygon all become parts of one shape.
          shape->AddPart();
          for (int k = 0; k < n; ++k) {
            std::string x, y;
            l >> x >> y;
            shape->AddPoint(GisMakePoint(ParseDouble(x), ParseDouble(y)));
          }
          break;
        }
        case 'V': {
          int index = 0;
          l >> index;
          // The value is everything after the second space, so inner spaces survive. For "V 3 NEW
          // HANOVER" the space after "3" is found and the text is "NEW HANOVER", which >> would
          // have split.
          const std::size_t space = line.find(' ', 2);
          const std::string text = space == std::string::npos ? std::string() : line.substr(space + 1);
          const char kind = kinds_.at(static_cast<std::size_t>(index));
          Variant v;
          if (kind == 'S') {
            v = Variant(text);
          } else if (!text.empty()) {
            v = kind == 'I' ? Variant(static_cast<int>(ParseDouble(text))) : Variant(ParseDouble(text));
          }
          SetValue(shape, index, v);
          break;
        }
        default:
          break;
      }
    }
    finish();
    // If this fails, SetUp ends and the test fails before any search runs.
    ASSERT_EQ(f_.layer.Shapes.size(), 100u) << "GDAL read the fixture";
    // Recomputed once all points are in, so Layer().Extent covers every county for the window
    // generator.
    f_.layer.RecalcExtent();
  }

  TGIS_LayerVector& Layer() { return f_.layer; }

  orvane_test::TempDir dir_{"layer_vector_oracle"};
  ViewedLayer f_;
  std::string kinds_;
};

TEST_F(SidsOracle, ExtentSearchEqualsABoxOverlapOverShpdumpBoxes) {
  if (!Succeeds("command -v shpdump")) GTEST_SKIP() << "shpdump (shapelib-tools) is not installed";
  // shpdump's boxes: "Shape:N (Polygon) ..." then "Bounds:(x,y, z)" and "to (x,y, z)".
  std::vector<TGIS_Extent> boxes;
  {
    // shpdump lists shapes in file order, so the n-th box belongs to fid n - 1, which is uid n.
    std::istringstream in(RunCommand("shpdump " + Quote(kShp)));
    // The two numbers after the first '(' of the line, as "x,y".
    auto twoNumbers = [](const std::string& line, double& x, double& y) {
      // Reads x from just after '(' and needs a comma right after it. "Bounds:(-81.74,36.23, 0)"
      // gives x = -81.74 and y = 36.23.
      const std::size_t open = line.find('(');
      if (open == std::string::npos) return false;
      char* end = nullptr;
      x = std::strtod(line.c_str() + open + 1, &end);
      if (end == line.c_str() + open + 1 || *end != ',') return false;
      const char* second = end + 1;
      y = std::strtod(second, &end);
      return end != second;
    };
    std::string line;
    while (std::getline(in, line)) {
      const std::size_t text = line.find_first_not_of(' ');
      // Bounds and to lines are indented, so their prefixes are tested on the trimmed view.
      // twoNumbers can use the full line because it searches for '('.
      const std::string_view trimmed = text == std::string::npos ? std::string_view() : std::string_view(line).substr(text);
      double x = 0, y = 0;
      // Only an unindented "Shape:" starts a box; it stays empty until its bounds lines fill it.
      if (line.rfind("Shape:", 0) == 0) {
        boxes.push_back(GisEmptyExtent());
      } else if (!boxes.empty() && trimmed.rfind("Bounds:(", 0) == 0 && twoNumbers(line, x, y)) {
        boxes.back().XMin = x;
        boxes.back().YMin = y;
      } else if (!boxes.empty() && trimmed.rfind("to ", 0) == 0 && twoNumbers(line, x, y)) {
        boxes.back().XMax = x;
        boxes.back().YMax = y;
      }
    }
  }
  ASSERT_EQ(boxes.size(), 100u);

  // Windows of every size over the layer; one whose edge lies within the
  // print precision of a box edge would be a coin toss and is left out.
  const TGIS_Extent e = Layer().Extent;
  // A fixed seed makes the same 140 windows every run, so a failure can be reproduced.
  std::mt19937 rng(1974);
  // Corners may fall up to 0.5 outside the layer extent, so some windows miss every county.
  std::uniform_real_distribution<double> ux(e.XMin - 0.5, e.XMax + 0.5), uy(e.YMin - 0.5, e.YMax + 0.5);
  std::vector<TGIS_Extent> windows;
  const double sizes[] = {0, 0.01, 0.1, 0.3, 1, 3, 6};
  while (windows.size() < 140) {
    // The size depends on how many windows were accepted, so a rejected window is retried at the
    // same size. That gives 20 windows of each of the 7 sizes, 1.3 times wider than tall; size 0
    // is a point window.
    const double size = sizes[windows.size() % std::size(sizes)];
    const double x = ux(rng), y = uy(rng);
    const TGIS_Extent w = GisMakeExtent(x, y, x + size * 1.3, y + size);
    bool ambiguous = false;
    for (const TGIS_Extent& b : boxes)
      for (double d : {b.XMin - w.XMax, w.XMin - b.XMax, b.YMin - w.YMax, w.YMin - b.YMax})
        if (std::fabs(d) < 1e-5) ambiguous = true;
    if (!ambiguous) windows.push_back(w);
  }
  // Closed overlap over shpdump's boxes, with uid i + 1 for box i.
  auto brute = [&](const TGIS_Extent& w) {
    std::vector<int> uids;
    for (std::size_t i = 0; i < boxes.size(); ++i)
      if (GisExtentsOverlap(boxes[i], w)) uids.push_back(static_cast<int>(i) + 1);
    return uids;
  };
  int indexed = 0, nonEmpty = 0;
  // The same windows are searched once with the index off and once with it on; both passes must
  // agree with the brute force.
  for (bool useIndex : {false, true}) {
    Layer().SetUseRTree(useIndex);
    // Turning the index on must build it, and turning it off must drop it.
    ASSERT_EQ(Layer().RTree() != nullptr, useIndex);
    for (const TGIS_Extent& w : windows) {
      const std::vector<int> expected = brute(w);
      ASSERT_EQ(FindUids(Layer(), w), expected)
          << "window " << w.XMin << " " << w.YMin << " " << w.XMax << " " << w.YMax << " index " << useIndex;
      // indexed and nonEmpty are summed over both passes, 280 searches in all.
      indexed += Layer().SearchUsesRTree();
      nonEmpty += !expected.empty();
    }
  }
  EXPECT_GT(indexed, 60) << "small windows went through the index";
  // Each window is counted once per pass, so more than 100 means more than 50 distinct windows hit
  // something.
  EXPECT_GT(nonEmpty, 100);
}

TEST_F(SidsOracle, NumberConditionsSelectWhatOgrinfoSelects) {
  if (!Succeeds("command -v ogrinfo")) GTEST_SKIP() << "ogrinfo (gdal-bin) is not installed";
  // The conditions mix AND, OR, NOT, BETWEEN, IN and comparisons, over both integer and float
  // fields.
  const char* const conditions[] = {
      "BIR74 > 5000 AND SID74 < 10",
      "SID79 BETWEEN 5 AND 15",
      "CRESS_ID IN (5, 10, 15, 20, 99)",
      "CNTY_ID IN (1825, 1827, 1828)",
      "BIR74 < 1000 OR NWBIR74 > 5000",
      "NOT (SID74 > 3) AND BIR79 >= 2000",
      "(AREA > 0.1 AND PERIMETER <= 1.5) OR SID74 = 0",
  };
  for (const char* condition : conditions) {
    // -ro opens the file read-only and -q keeps only the feature dumps; "sids" is the layer name.
    const std::string out = RunCommand("ogrinfo -ro -q -where " + Quote(condition) + " " + Quote(kShp) + " sids");
    std::vector<int> expected;
    const std::string feature = "OGRFeature(sids):";
    // Each "OGRFeature(sids):N" header gives fid N, which becomes uid N + 1. The next search
    // starts one character later, so no header is counted twice.
    for (std::size_t at = out.find(feature); at != std::string::npos; at = out.find(feature, at + 1))
      expected.push_back(std::stoi(out.substr(at + feature.size())) + 1);
    std::sort(expected.begin(), expected.end());
    // An empty selection on both sides would pass trivially, so every condition must select
    // something.
    EXPECT_FALSE(expected.empty()) << condition;
    // The world extent lets the condition alone decide the selection.
    EXPECT_EQ(FindUids(Layer(), GisWorldExtent(), condition), expected) << condition;
  }
}

TEST_F(SidsOracle, TextConditionsSelectWhatACaseFoldedBruteForceSelects) {
  if (!Succeeds(std::string(kPython) + " -c 'import dbfread'"))
    GTEST_SKIP() << "python3-dbfread is missing (" << kPython << " -c 'import dbfread')";
  const struct {
    const char* query;
    const char* brute;
  } cases[] = {
      {"NAME = 'ashe'", "NAME|=|ashe"},
      {"NAME = 'NEW HANOVER'", "NAME|=|NEW HANOVER"},
      {"NAME <> 'wake'", "NAME|<>|wake"},
      {"NAME LIKE 'c%'", "NAME|LIKE|c%"},
      {"NAME LIKE '%SON'", "NAME|LIKE|%SON"},
      {"NAME LIKE '_a%'", "NAME|LIKE|_a%"},
      {"FIPS LIKE '3701%'", "FIPS|LIKE|3701%"},
  };
  const std::string script = dir_.Write("text_brute.py", kTextScript);
  // All conditions go to one Python run, which prints one line per condition in the order given.
  std::string command = std::string(kPython) + " " + Quote(script) + " " + Quote(kDbf);
  for (const auto& c : cases) command += " " + Quote(c.brute);
  std::istringstream out(RunCommand(command));
  for (const auto& c : cases) {
    std::string line;
    // Lines are read in the order of cases, matching the script's print order.
    ASSERT_TRUE(std::getline(out, line)) << "dbfread answered every condition";
    const std::vector<int> expected = ParseUids(line);
    // A condition matching nothing would make the comparison prove nothing.
    EXPECT_FALSE(expected.empty()) << c.query;
    EXPECT_EQ(FindUids(Layer(), GisWorldExtent(), c.query), expected) << c.query;
  }
}

}  // namespace
