// The shapes' text and binary forms checked against GDAL on a real shapefile
// (the 100 counties of North Carolina, single- and multi-ring polygons):
// - GDAL's well-known text and binary of each county (written beforehand by
//   tests/data/wkt/make_sids_gdal.sh) read by CreateFromWKT and CreateFromWKB
//   give the points that the shapefile holds;
// - our ExportWKT and ExportWKB of each county, read by GDAL (ogr2ogr, from a
//   CSV into an SQLite table that keeps WKB blobs), give the same geometry:
//   GDAL writes our binary back byte for byte, and its binary of our text
//   holds the shapefile's rings and points.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "GisFileSHP.h"
#include "GisShape.h"
#include "common/TempDir.h"
#include "common/Shell.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Ring = std::vector<TGIS_Point>;

const std::string kShp = std::string(ORVANE_FIXTURES_DIR) + "/layers/sids.shp";
const std::string kWkt = std::string(ORVANE_TEST_DATA_DIR) + "/wkt/sids_gdal.wkt";
const std::string kWkbHex = std::string(ORVANE_TEST_DATA_DIR) + "/wkt/sids_gdal.wkb.hex";

// The counties as our shapefile reader gives them, in record order.
std::vector<std::unique_ptr<TGIS_Shape>> ReadSids() {
  std::vector<std::unique_ptr<TGIS_Shape>> shapes;
  TGIS_FileSHP shp(kShp, false);
  shp.ReadHeader();
  while (shp.Position() < shp.FileSize()) {
    const TGIS_SHPRecordHeader& header = shp.ReadRecordHeader();
    const std::uint8_t* content = shp.ReadRecordContent();
    std::unique_ptr<TGIS_Shape> shape = GisCreateShape(header.ShapeType, nullptr, header.RecordNumber);
    shape->Recreate(nullptr, content, shp.RecordSize(), nullptr, header.RecordNumber, false);
    shapes.push_back(std::move(shape));
  }
  return shapes;
}

std::vector<Ring> Rings(TGIS_Shape& s) {
  std::vector<Ring> out;
  for (std::int32_t part = 0; part < s.GetNumParts(); ++part) {
    Ring ring;
    for (std::int32_t i = 0; i < s.GetPartSize(part); ++i) ring.push_back(s.GetPoint(part, i));
    out.push_back(ring);
  }
  return out;
}

// The non-comment lines of a file.
std::vector<std::string> DataLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line))
    if (!line.empty() && line[0] != '#') lines.push_back(line);
  return lines;
}

Bytes FromHex(const std::string& hex) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

std::string ToHex(const Bytes& bytes) {
  static const char* const digits = "0123456789ABCDEF";
  std::string out;
  for (std::uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// Tolerance 0 asks for equal numbers.
void ExpectSameRings(const std::vector<Ring>& actual, const std::vector<Ring>& expected, double tolerance,
                     const std::string& what) {
  ASSERT_EQ(actual.size(), expected.size()) << what;
  for (std::size_t r = 0; r < expected.size(); ++r) {
    ASSERT_EQ(actual[r].size(), expected[r].size()) << what << " ring " << r;
    for (std::size_t i = 0; i < expected[r].size(); ++i) {
      if (tolerance == 0) {
        ASSERT_EQ(actual[r][i].X, expected[r][i].X) << what << " ring " << r << " point " << i;
        ASSERT_EQ(actual[r][i].Y, expected[r][i].Y) << what << " ring " << r << " point " << i;
      } else {
        ASSERT_NEAR(actual[r][i].X, expected[r][i].X, tolerance) << what << " ring " << r << " point " << i;
        ASSERT_NEAR(actual[r][i].Y, expected[r][i].Y, tolerance) << what << " ring " << r << " point " << i;
      }
    }
  }
}

// The rings of a little-endian WKB Polygon or MultiPolygon, decoded here and
// not by the reader under test.
std::vector<Ring> DecodeWkbPolygons(const Bytes& b) {
  std::size_t at = 0;
  auto take = [&](void* v, std::size_t n) {
    if (n > b.size() - at) throw std::out_of_range("WKB shorter than its counts");
    std::memcpy(v, b.data() + at, n);
    at += n;
  };
  auto u32 = [&] {
    std::uint32_t v;
    take(&v, 4);
    return v;
  };
  auto f64 = [&] {
    double v;
    take(&v, 8);
    return v;
  };
  std::vector<Ring> rings;
  auto polygon = [&] {
    const std::uint32_t count = u32();
    for (std::uint32_t r = 0; r < count; ++r) {
      Ring ring(u32());
      for (TGIS_Point& p : ring) {
        p.X = f64();
        p.Y = f64();
      }
      rings.push_back(ring);
    }
  };
  EXPECT_EQ(b.at(at++), 1);
  const std::uint32_t type = u32();
  if (type == 3) {
    polygon();
  } else {
    EXPECT_EQ(type, 6u);
    const std::uint32_t count = u32();
    for (std::uint32_t k = 0; k < count; ++k) {
      EXPECT_EQ(b.at(at++), 1);
      EXPECT_EQ(u32(), 3u);
      polygon();
    }
  }
  EXPECT_EQ(at, b.size());
  return rings;
}

bool Succeeds(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

using orvane_test::RunCommand;

using orvane_test::Quote;

TEST(ShapeWktOracle, GdalTextAndBinaryGiveTheShapefilesPoints) {
  const std::vector<std::unique_ptr<TGIS_Shape>> sids = ReadSids();
  const std::vector<std::string> texts = DataLines(kWkt);
  const std::vector<std::string> binaries = DataLines(kWkbHex);
  ASSERT_EQ(sids.size(), 100u);
  ASSERT_EQ(texts.size(), sids.size());
  ASSERT_EQ(binaries.size(), sids.size());
  std::size_t multiRing = 0;
  for (std::size_t k = 0; k < sids.size(); ++k) {
    const std::vector<Ring> expected = Rings(*sids[k]);
    multiRing += expected.size() > 1 ? 1 : 0;
    // GDAL writes 15 significant digits; its binary is exact.
    std::unique_ptr<TGIS_Shape> fromText = TGIS_Shape::CreateFromWKT(texts[k]);
    ASSERT_EQ(fromText->ShapeType(), gisShapeTypePolygon);
    ExpectSameRings(Rings(*fromText), expected, 1e-12, "text of county " + std::to_string(k + 1));
    std::unique_ptr<TGIS_Shape> fromBinary = TGIS_Shape::CreateFromWKB(FromHex(binaries[k]));
    ASSERT_EQ(fromBinary->ShapeType(), gisShapeTypePolygon);
    ExpectSameRings(Rings(*fromBinary), expected, 0, "binary of county " + std::to_string(k + 1));
    // The box follows the points.
    const TGIS_Extent a = fromBinary->GetExtent(), b = sids[k]->GetExtent();
    EXPECT_EQ((std::vector<double>{a.XMin, a.YMin, a.XMax, a.YMax}),
              (std::vector<double>{b.XMin, b.YMin, b.XMax, b.YMax}));
  }
  EXPECT_EQ(multiRing, 6u);  // the MULTIPOLYGONs of GDAL's listing
}

TEST(ShapeWktOracle, GdalReadsOurTextAndBinaryAsTheShapes) {
  if (!Succeeds("ogr2ogr --version") || !Succeeds("python3 -c 'import sqlite3'"))
    GTEST_SKIP() << "ogr2ogr or python3's sqlite3 is missing";
  const std::vector<std::unique_ptr<TGIS_Shape>> sids = ReadSids();
  ASSERT_EQ(sids.size(), 100u);

  // Two rows per county: our text, then our binary in hex.
  orvane_test::TempDir dir("shape_wkt");
  std::ostringstream csv;
  csv << "id,geom\n";
  std::vector<Bytes> ours;
  for (std::size_t k = 0; k < sids.size(); ++k) {
    std::string wkt;
    Bytes wkb;
    sids[k]->ExportWKT(wkt);
    sids[k]->ExportWKB(wkb);
    csv << "t" << k << ",\"" << wkt << "\"\n";
    csv << "b" << k << "," << ToHex(wkb) << "\n";
    ours.push_back(wkb);
  }
  const std::string in = dir.Write("ours.csv", csv.str());
  const std::string out = dir / "gdal.sqlite";
  ASSERT_TRUE(Succeeds("ogr2ogr -f SQLite " + Quote(out) + " " + Quote(in) +
                       " -oo GEOM_POSSIBLE_NAMES=geom -oo KEEP_GEOM_COLUMNS=NO -nln t"));
  const std::string script = dir.Write("dump.py",
                                       "import sqlite3, sys\n"
                                       "for (blob,) in sqlite3.connect(sys.argv[1]).execute("
                                       "'SELECT geom FROM t ORDER BY ogc_fid'):\n"
                                       "    print(blob.hex().upper() if blob else '')\n");
  std::istringstream dump(RunCommand("python3 " + Quote(script) + " " + Quote(out)));
  std::vector<std::string> rows;
  for (std::string line; std::getline(dump, line);) rows.push_back(line);
  ASSERT_EQ(rows.size(), 2 * sids.size());

  for (std::size_t k = 0; k < sids.size(); ++k) {
    const std::string county = "county " + std::to_string(k + 1);
    const std::vector<Ring> expected = Rings(*sids[k]);
    // Our text: every ring of the county in one POLYGON, 15 digits.
    ExpectSameRings(DecodeWkbPolygons(FromHex(rows[2 * k])), expected, 1e-12, "text of " + county);
    // Our binary: GDAL writes it back unchanged.
    EXPECT_EQ(rows[2 * k + 1], ToHex(ours[k])) << county;
    ExpectSameRings(DecodeWkbPolygons(ours[k]), expected, 0, "binary of " + county);
  }
}

}  // namespace
