// The TIGER/Line layer against GDAL's read-only TIGER driver: the same record
// files (a made-up county written by tests/data/tiger/make_tiger.py, and the
// hand-made county of tests/fixtures/tiger renamed as the Census names its
// files) read by ogrinfo and by our layer give the same chains, vertices,
// names, ZIP codes and place codes, and the same place names and ZIP+4 codes
// joined in.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "GisLayerTiger.h"
#include "GisResource.h"
#include "Variant.h"
#include "common/Shell.h"
#include "common/TempDir.h"

namespace {

using orvane_test::Quote;
using orvane_test::ReadFileBytes;
using orvane_test::RunCommand;
using orvane_test::TempDir;

const char* const kOgrinfo = "/usr/bin/ogrinfo";
const char* const kPython = "/usr/bin/python3";

bool HaveTool(const char* path) { return std::filesystem::exists(path); }

struct OgrFeature {
  std::map<std::string, std::string> fields;
  std::vector<TGIS_Point> points;
  bool hasGeometry = false;
};

std::string Trimmed(const std::string& s) {
  std::size_t a = 0;
  std::size_t b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

// The features of one layer as `ogrinfo -ro -q file layer -geom=ISO_WKT` prints them.
std::vector<OgrFeature> OgrLayer(const std::string& path, const std::string& layer) {
  const std::string out =
      RunCommand(std::string(kOgrinfo) + " -ro -q " + Quote(path) + " " + layer + " -geom=ISO_WKT 2>/dev/null");
  std::vector<OgrFeature> features;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("OGRFeature(", 0) == 0) {
      features.emplace_back();
      continue;
    }
    if (features.empty() || line.rfind("  ", 0) != 0) continue;
    const std::string body = line.substr(2);
    if (body.rfind("LINESTRING (", 0) == 0) {
      features.back().hasGeometry = true;
      std::string coords = body.substr(12);
      coords = coords.substr(0, coords.find(')'));
      std::istringstream pairs(coords);
      std::string pair;
      while (std::getline(pairs, pair, ',')) {
        std::istringstream xy(pair);
        TGIS_Point p{};
        xy >> p.X >> p.Y;
        features.back().points.push_back(p);
      }
      continue;
    }
    const std::size_t paren = body.find(" (");
    const std::size_t eq = body.find(") = ");
    if (paren == std::string::npos || eq == std::string::npos) continue;
    features.back().fields[body.substr(0, paren)] = body.substr(eq + 4);
  }
  return features;
}

std::string Ogr(const OgrFeature& f, const std::string& name) {
  const auto it = f.fields.find(name);
  return it == f.fields.end() ? std::string() : it->second;
}

std::string Ours(TGIS_Shape* shape, const std::string& name) {
  Variant v;
  shape->GetField(name, v);
  return v.ToString();
}

// Both empty, or both the same integer (GDAL reads codes as integers).
void ExpectSameCode(const std::string& gdal, const std::string& ours, const std::string& what) {
  SCOPED_TRACE(what);
  if (Trimmed(gdal).empty() || Trimmed(ours).empty()) {
    EXPECT_EQ(Trimmed(gdal), Trimmed(ours));
    return;
  }
  EXPECT_EQ(std::stoll(gdal), std::stoll(ours));
}

std::unique_ptr<TGIS_LayerTiger> OpenTiger(const std::string& path) {
  auto layer = std::make_unique<TGIS_LayerTiger>();
  layer->SetPath(path);
  layer->UseConfig = false;
  layer->Open();
  return layer;
}

// GDAL's name of a field where its layout of a release names it otherwise.
using Aliases = std::map<std::string, std::string>;
std::string GdalName(const Aliases& aliases, const std::string& ours) {
  const auto it = aliases.find(ours);
  return it == aliases.end() ? ours : it->second;
}

// Chains, vertices, codes and joins of our layer against ogrinfo's reading.
void CompareWithGdal(const std::string& rt1Path, const Aliases& aliases = {}) {
  const std::vector<OgrFeature> chains = OgrLayer(rt1Path, "CompleteChain");
  ASSERT_FALSE(chains.empty()) << "ogrinfo read no chain of " << rt1Path;
  auto layer = OpenTiger(rt1Path);
  ASSERT_EQ(layer->GetLastUid(), static_cast<std::int32_t>(chains.size()));

  // Place names as the join chooses them from GDAL's entity names: per
  // place code the latest data year, an empty year counting as the latest.
  std::map<long long, std::pair<std::string, std::string>> places;  // code -> (year, name)
  for (const OgrFeature& e : OgrLayer(rt1Path, "EntityNames")) {
    if (Ogr(e, "ENTITY") != "P" || Ogr(e, "FIPS").empty()) continue;
    const long long code = std::stoll(Ogr(e, "FIPS"));
    const std::string year = Ogr(e, GdalName(aliases, "DATAYR"));
    const auto it = places.find(code);
    if (it == places.end() || year.empty() || it->second.first < year) places[code] = {year, Ogr(e, "NAME")};
  }
  ASSERT_FALSE(places.empty());
  // ZIP+4 codes: the first record of a chain.
  std::map<long long, std::pair<long long, long long>> zips;
  for (const OgrFeature& z : OgrLayer(rt1Path, "ZipPlus4")) {
    const long long tlid = std::stoll(Ogr(z, "TLID"));
    const auto code = [&](const char* name) { return Ogr(z, name).empty() ? 0 : std::stoll(Ogr(z, name)); };
    zips.emplace(tlid, std::make_pair(code("ZIP4L"), code("ZIP4R")));
  }
  ASSERT_FALSE(zips.empty());

  int withShapePoints = 0;
  for (std::size_t i = 0; i < chains.size(); ++i) {
    const OgrFeature& g = chains[i];
    TGIS_Shape* shape = layer->GetShape(static_cast<std::int32_t>(i + 1));
    ASSERT_NE(shape, nullptr);
    SCOPED_TRACE("chain " + Ogr(g, "TLID"));
    ExpectSameCode(Ogr(g, "TLID"), Ours(shape, "TLID"), "TLID");
    for (const char* name : {"FEDIRP", "FENAME", "FETYPE", "FEDIRS", "CFCC", "FRADDL", "TOADDL", "FRADDR",
                             "TOADDR", "SOURCE"})
      EXPECT_EQ(Trimmed(Ogr(g, name)), Ours(shape, name)) << name;
    for (const char* name : {"ZIPL", "ZIPR", "PLACEL", "PLACER", "STATEL", "STATER", "COUNTYL", "COUNTYR",
                             "COUSUBL", "COUSUBR", "TRACTL", "TRACTR", "BLOCKL", "BLOCKR"})
      ExpectSameCode(Ogr(g, GdalName(aliases, name)), Ours(shape, name), name);
    if (aliases.count("AIANHHL") != 0) {
      // A blank number field is 0 in our layer and absent in GDAL's.
      const std::string gdal = Ogr(g, aliases.at("AIANHHL"));
      ExpectSameCode(gdal.empty() ? "0" : gdal, Ours(shape, "AIANHHL"), "AIANHHL");
    }
    // The joins.
    for (const char side : {'L', 'R'}) {
      const std::string place = Ogr(g, GdalName(aliases, std::string("PLACE") + side));
      const auto it = place.empty() ? places.end() : places.find(std::stoll(place));
      EXPECT_EQ(Ours(shape, std::string("NAME") + side), it == places.end() ? "" : it->second.second) << side;
    }
    const auto zip = zips.find(std::stoll(Ogr(g, "TLID")));
    const auto zipText = [](long long v) { return v == 0 ? std::string() : std::to_string(v); };
    EXPECT_EQ(Ours(shape, "ZIP4L"), zip == zips.end() ? "" : zipText(zip->second.first));
    EXPECT_EQ(Ours(shape, "ZIP4R"), zip == zips.end() ? "" : zipText(zip->second.second));
    // Start, shape points, end.
    ASSERT_TRUE(g.hasGeometry);
    if (g.points.size() > 2) ++withShapePoints;
    shape->Lock(2);
    ASSERT_EQ(shape->GetNumParts(), 1);
    ASSERT_EQ(static_cast<std::size_t>(shape->GetPartSize(0)), g.points.size());
    for (std::size_t k = 0; k < g.points.size(); ++k) {
      const TGIS_Point p = shape->GetPoint(0, static_cast<std::int32_t>(k));
      EXPECT_NEAR(p.X, g.points[k].X, 1e-9) << "vertex " << k;
      EXPECT_NEAR(p.Y, g.points[k].Y, 1e-9) << "vertex " << k;
    }
    shape->Unlock();
  }
  EXPECT_GT(withShapePoints, 0);
}

}  // namespace

TEST(TigerLayerOracle, GeneratedCountyReadsAsGdalReadsIt) {
  if (!HaveTool(kOgrinfo)) GTEST_SKIP() << "GDAL's ogrinfo is not installed (package gdal-bin)";
  if (!HaveTool(kPython)) GTEST_SKIP() << "python3 is not installed";
  TempDir dir("tiger_gdal");
  const std::string script = std::string(ORVANE_TEST_DATA_DIR) + "/tiger/make_tiger.py";
  ASSERT_EQ(std::system((std::string(kPython) + " " + Quote(script) + " " + Quote(dir.path().string())).c_str()), 0);
  // The driver takes the Census's names: TGR, state and county, upper-case extensions.
  const std::string rt1 = dir / "TGR44999.RT1";
  ASSERT_TRUE(std::filesystem::exists(rt1));
  CompareWithGdal(rt1);
  // And the generator's layout is the one our layer reads for version 1002.
  auto layer = OpenTiger(rt1);
  EXPECT_EQ(layer->FieldInfo(18)->Name, "AIANHHFPL");
  EXPECT_EQ(Ours(layer->GetShape(1), "NAMEL"), "Springfield");
  EXPECT_EQ(Ours(layer->GetShape(2), "ZIP4R"), "123");
  EXPECT_EQ(Ours(layer->GetShape(3), "ZIP4L"), "45");
}

// The hand-made county (family 1) under the Census's names: GDAL's reading of
// the columns typed by hand agrees with ours.
TEST(TigerLayerOracle, HandMadeCountyReadsAsGdalReadsIt) {
  if (!HaveTool(kOgrinfo)) GTEST_SKIP() << "GDAL's ogrinfo is not installed (package gdal-bin)";
  TempDir dir("tiger_gdal_hand");
  for (const char* ext : {"RT1", "RT2", "RTC", "RTZ"}) {
    std::string lower = std::string(".") + ext;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    dir.Write(std::string("TGR25015.") + ext,
              ReadFileBytes(std::string(ORVANE_FIXTURES_DIR) + "/tiger/amherst_0501" + lower));
  }
  // GDAL names some fields of this release as the older layouts did.
  CompareWithGdal(dir / "TGR25015.RT1", {{"PLACEL", "FPLL"},
                                         {"PLACER", "FPLR"},
                                         {"COUSUBL", "FMCDL"},
                                         {"COUSUBR", "FMCDR"},
                                         {"TRACTL", "CTBNAL"},
                                         {"TRACTR", "CTBNAR"},
                                         {"BLOCKL", "BLKL"},
                                         {"BLOCKR", "BLKR"},
                                         {"AIANHHL", "FAIRL"},
                                         {"DATAYR", "FIPSYR"}});
}
