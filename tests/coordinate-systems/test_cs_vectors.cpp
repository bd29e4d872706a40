// The conversions against the tables of tests/data/coordinate-systems, made
// with PROJ's cct by make_vectors.sh there. Each table states its tolerance in
// metres; angular differences are measured as distances on the ground.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "GisDatums.h"
#include "GisProjections.h"

namespace {

struct VectorTable {
  double tolerance = 0;  // metres
  double toleranceBack = 0;  // of the way back, where a table gives one
  std::vector<std::vector<std::string>> rows;
};

VectorTable LoadTable(const std::string& name) {
  VectorTable t;
  std::ifstream in(std::string(ORVANE_TEST_DATA_DIR) + "/coordinate-systems/" + name);
  EXPECT_TRUE(in) << name;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("# tolerance:", 0) == 0) {
      t.tolerance = std::stod(line.substr(12));
      continue;
    }
    if (line.rfind("# tolerance back:", 0) == 0) {
      t.toleranceBack = std::stod(line.substr(17));
      continue;
    }
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::vector<std::string> row;
    for (std::string f; fields >> f;) row.push_back(f);
    t.rows.push_back(row);
  }
  EXPECT_GT(t.tolerance, 0) << name;
  EXPECT_FALSE(t.rows.empty()) << name;
  return t;
}

double Num(const std::string& text) {
  double v = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  EXPECT_TRUE(r.ec == std::errc() && r.ptr == text.data() + text.size()) << text;
  return v;
}

// Degrees to radians so that 90 and 180 give π/2 and π exactly.
double Rad(double degrees) { return degrees / 180.0 * std::numbers::pi; }

TGIS_Point3 Geodetic(const std::vector<std::string>& row, std::size_t first) {
  return {Rad(Num(row[first])), Rad(Num(row[first + 1])), Num(row[first + 2])};
}

// With the factor the datum catalogue converts its areas of use by, so that a
// point on the edge of an area given in degrees lies on the stored edge.
TGIS_Point3 GeodeticAsCatalogue(const std::vector<std::string>& row, std::size_t first) {
  constexpr double kDegree = 0.017453292519943295;
  return {Num(row[first]) * kDegree, Num(row[first + 1]) * kDegree, Num(row[first + 2])};
}

// The largest of the north, east and height differences of two geodetic
// points, in metres (longitudes compared modulo a full turn).
double GroundDistance(const TGIS_Point3& a, const TGIS_Point3& b) {
  constexpr double kRadius = 6378137.0;
  const double dLon = std::remainder(a.X - b.X, 2 * std::numbers::pi);
  const double east = std::fabs(dLon * std::cos(b.Y)) * kRadius;
  const double north = std::fabs(a.Y - b.Y) * kRadius;
  const double up = std::fabs(a.Z - b.Z);
  return std::max({east, north, up});
}

std::string Describe(const std::vector<std::string>& row) {
  std::string s;
  for (const auto& f : row) s += f + " ";
  return s;
}

const TGIS_Datum& DatumOf(const std::string& code) {
  const TGIS_Datum* d = GisDatumList().FindByCode(code);
  EXPECT_NE(d, nullptr) << code;
  return *d;
}

// A datum that rests on the ellipsoid of that code.
const TGIS_Datum& DatumOnEllipsoid(const std::string& ellipsoid) {
  if (ellipsoid == "WE") return DatumOf("WGE");
  if (ellipsoid == "CC") return DatumOf("NAS-C");
  if (ellipsoid == "IN") return DatumOf("EUR-M");
  ADD_FAILURE() << "no datum for " << ellipsoid;
  return DatumOf("WGE");
}

}  // namespace

TEST(CsVectors, GeodeticToGeocentricAndBack) {
  const VectorTable t = LoadTable("geodetic_geocentric.txt");
  for (const auto& row : t.rows) {
    const TGIS_Ellipsoid* e = GisEllipsoidList().FindByCode(row[0]);
    ASSERT_NE(e, nullptr);
    const TGIS_Point3 geodetic = Geodetic(row, 1);
    const TGIS_Point3 expected{Num(row[4]), Num(row[5]), Num(row[6])};

    TGIS_Point3 xyz;
    e->GeodeticToGeocentric(geodetic, xyz);
    EXPECT_NEAR(xyz.X, expected.X, t.tolerance) << Describe(row);
    EXPECT_NEAR(xyz.Y, expected.Y, t.tolerance) << Describe(row);
    EXPECT_NEAR(xyz.Z, expected.Z, t.tolerance) << Describe(row);

    TGIS_Point3 back;
    e->GeocentricToGeodetic(expected, back);
    EXPECT_LE(GroundDistance(back, geodetic), t.toleranceBack) << Describe(row);
  }
}

TEST(CsVectors, ThreeParameterDatumsByMolodensky) {
  const VectorTable t = LoadTable("molodensky.txt");
  for (const auto& row : t.rows) {
    const TGIS_Datum& d = DatumOf(row[0]);
    ASSERT_EQ(d.Method, gisDatumMethodMolodensky);
    TGIS_Point3 out;
    if (row[1] == "to")
      d.GeodeticToWGS84(GeodeticAsCatalogue(row, 2), out);
    else
      d.GeodeticFromWGS84(GeodeticAsCatalogue(row, 2), out);
    EXPECT_LE(GroundDistance(out, Geodetic(row, 5)), t.tolerance) << Describe(row);
  }
}

TEST(CsVectors, ShiftsThroughGeocentricCoordinates) {
  // Seven-parameter datums everywhere, three-parameter ones near the poles.
  const VectorTable t = LoadTable("geocentric_shift.txt");
  for (const auto& row : t.rows) {
    const TGIS_Datum& d = DatumOf(row[0]);
    TGIS_Point3 out;
    if (row[1] == "to")
      d.GeodeticToWGS84(GeodeticAsCatalogue(row, 2), out);
    else
      d.GeodeticFromWGS84(GeodeticAsCatalogue(row, 2), out);
    EXPECT_LE(GroundDistance(out, Geodetic(row, 5)), t.tolerance) << Describe(row);
  }
}

TEST(CsVectors, WGS72ByTheFixedFormula) {
  const VectorTable t = LoadTable("wgs72.txt");
  const TGIS_Datum& d = DatumOf("WGD");
  for (const auto& row : t.rows) {
    TGIS_Point3 out;
    if (row[0] == "to")
      d.GeodeticToWGS84(Geodetic(row, 1), out);
    else
      d.GeodeticFromWGS84(Geodetic(row, 1), out);
    EXPECT_LE(GroundDistance(out, Geodetic(row, 4)), t.tolerance) << Describe(row);
  }
}

TEST(CsVectors, MercatorBothWays) {
  const VectorTable t = LoadTable("mercator.txt");
  for (const auto& row : t.rows) {
    TGIS_ProjectionMercator mer;
    mer.SetDatum(&DatumOnEllipsoid(row[0]));
    mer.SetParameters(0, Rad(Num(row[2])), Rad(Num(row[1])), Num(row[3]), Num(row[4]), 0, 0, 0, 0, 0, 0, 0, 0, 0,
                      0);
    const TGIS_Point3 geodetic{Rad(Num(row[5])), Rad(Num(row[6])), 0};
    const TGIS_Point3 projected{Num(row[7]), Num(row[8]), 0};

    TGIS_Point3 xy;
    mer.Project(geodetic, xy);
    EXPECT_NEAR(xy.X, projected.X, t.tolerance) << Describe(row);
    EXPECT_NEAR(xy.Y, projected.Y, t.tolerance) << Describe(row);

    TGIS_Point3 back;
    mer.Unproject(projected, back);
    EXPECT_LE(GroundDistance(back, geodetic), t.tolerance) << Describe(row);
  }
}
