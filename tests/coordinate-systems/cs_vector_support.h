// What the tests of the projections and datums share to run the tables of
// tests/data/coordinate-systems (made with PROJ's cct by make_vectors*.sh):
// reading a table with its tolerances, the forward and inverse point checks,
// and running a group of points as an array with a marked point among them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "GisDatums.h"
#include "GisProjections.h"
#include "GisResource.h"

namespace cs_vectors {

using Row = std::vector<std::string>;

// A table: its rows of whitespace-separated columns and what its header
// lines state. A tolerance the table does not give stays 0.
struct VectorTable {
  double tolerance = 0;             // metres
  double toleranceBack = 0;         // of the way back, where a table gives one
  double toleranceBackAtPoles = 0;  // of the way back from a pole
  double backUpTo = 90;             // latitude in degrees up to which the way back is checked
  std::vector<std::string> header;  // every comment line, "#" included
  std::vector<Row> rows;
};

inline VectorTable LoadTable(const std::string& name) {
  VectorTable t;
  std::ifstream in(std::string(ORVANE_TEST_DATA_DIR) + "/coordinate-systems/" + name);
  EXPECT_TRUE(in) << name;
  const auto value = [](const std::string& line, const std::string& key, double& out) {
    if (line.rfind(key, 0) != 0) return false;
    out = std::stod(line.substr(key.size()));
    return true;
  };
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '#') {
      t.header.push_back(line);
      value(line, "# tolerance:", t.tolerance) || value(line, "# tolerance back:", t.toleranceBack) ||
          value(line, "# tolerance back at the poles:", t.toleranceBackAtPoles) ||
          value(line, "# back up to latitude:", t.backUpTo);
      continue;
    }
    if (line.empty()) continue;
    std::istringstream fields(line);
    Row row;
    for (std::string f; fields >> f;) row.push_back(f);
    t.rows.push_back(row);
  }
  EXPECT_GT(t.tolerance, 0) << name;
  EXPECT_FALSE(t.rows.empty()) << name;
  return t;
}

// A whole column as a number; anything left over fails the test.
inline double Num(const std::string& text) {
  double v = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  EXPECT_TRUE(r.ec == std::errc() && r.ptr == text.data() + text.size()) << text;
  return v;
}

// Degrees to radians so that 90 and 180 give π/2 and π exactly.
inline double Rad(double degrees) { return degrees / 180.0 * std::numbers::pi; }

// The larger of the north and east differences of two geodetic points, in
// metres on a sphere of the Earth's size (longitudes compared modulo a full
// turn, so at a pole every longitude is the same point).
inline double GroundDistance(const TGIS_Point3& a, const TGIS_Point3& b) {
  constexpr double kRadius = 6378137.0;
  const double dLon = std::remainder(a.X - b.X, 2 * std::numbers::pi);
  const double east = std::fabs(dLon * std::cos(b.Y)) * kRadius;
  const double north = std::fabs(a.Y - b.Y) * kRadius;
  return std::max(east, north);
}

inline std::string Describe(const Row& row) {
  std::string s;
  for (const auto& f : row) s += f + " ";
  return s;
}

// A datum of the catalogue that rests on the ellipsoid of a table's code;
// "SP" is the sphere of radius 6371000 m that the cylindrical tests lend the
// South American 1969 ellipsoid while they run.
inline const TGIS_Datum* DatumOnEllipsoid(const std::string& ellipsoid) {
  static const std::map<std::string, std::string> datums = {{"WE", "WGE"},   {"CC", "NAS-C"}, {"IN", "EUR-M"},
                                                            {"RF", "NAR-C"}, {"AA", "OGB-M"}, {"SP", "SAN-M"}};
  const auto it = datums.find(ellipsoid);
  EXPECT_NE(it, datums.end()) << "no datum for " << ellipsoid;
  const TGIS_Datum* d = GisDatumList().FindByCode(it == datums.end() ? "WGE" : it->second);
  EXPECT_NE(d, nullptr) << ellipsoid;
  return d;
}

// The message of the EGIS_Exception that F raises, "no error" when none.
template <class F>
std::string ErrorOf(F f) {
  try {
    f();
  } catch (const EGIS_Exception& e) {
    return e.what();
  }
  return "no error";
}

inline std::string CodeOf(const std::string& message) { return message.substr(0, 4); }

// Runs Call and expects an EGIS_Exception whose message starts with Code.
template <class F>
void ExpectError(const std::string& code, F call) {
  try {
    call();
    ADD_FAILURE() << "no error, expected " << code;
  } catch (const EGIS_Exception& e) {
    EXPECT_EQ(std::string(e.what()).substr(0, 4), code) << e.what();
  }
}

// The rows of a table grouped by the text of their first Columns columns
// (their setup), in table order.
inline std::map<std::string, std::vector<const Row*>> BySetup(const VectorTable& t, std::size_t columns) {
  std::map<std::string, std::vector<const Row*>> groups;
  for (const Row& row : t.rows) {
    std::string key;
    for (std::size_t c = 0; c < columns; ++c) key += row[c] + " ";
    groups[key].push_back(&row);
  }
  return groups;
}

// A projected point against the table's, each axis within Tolerance metres.
inline void ExpectProjected(const TGIS_Point3& got, const TGIS_Point3& want, double tolerance,
                            const std::string& what) {
  EXPECT_NEAR(got.X, want.X, tolerance) << what;
  EXPECT_NEAR(got.Y, want.Y, tolerance) << what;
}

// A geodetic point against the table's, within Tolerance metres on the ground.
inline void ExpectGeodetic(const TGIS_Point3& got, const TGIS_Point3& want, double tolerance,
                           const std::string& what) {
  EXPECT_LE(GroundDistance(got, want), tolerance) << what;
}

// The points of one group through an array call, with Marker (a point marked
// failed) put in the middle: it fails and stays marked, Failed counts it
// among ExpectedFailed (the first failure when it is the only one), and Check
// sees every other point as the call left it.
inline void AsArray(std::vector<TGIS_Point3> points,
                    const std::function<TGIS_TransformResult(TGIS_PointArray)>& convert,
                    const std::function<void(std::size_t, const TGIS_Point3&)>& check,
                    const std::string& what = "", std::size_t expectedFailed = 1,
                    TGIS_Point3 marker = {std::numeric_limits<double>::quiet_NaN(),
                                          std::numeric_limits<double>::quiet_NaN(),
                                          std::numeric_limits<double>::quiet_NaN()}) {
  const std::size_t middle = points.size() / 2;
  points.insert(points.begin() + static_cast<std::ptrdiff_t>(middle), marker);
  const TGIS_TransformResult r = convert(points);
  EXPECT_EQ(r.Failed, expectedFailed) << what;
  if (expectedFailed == 1) {
    EXPECT_EQ(r.FirstFailed, middle) << what;
  }
  EXPECT_TRUE(std::isnan(points[middle].X) && std::isnan(points[middle].Y)) << what;
  points.erase(points.begin() + static_cast<std::ptrdiff_t>(middle));
  for (std::size_t k = 0; k < points.size(); ++k) check(k, points[k]);
}

// Both ways of a projection through AsArray.
inline void ProjectAsArray(TGIS_ProjectionAbstract& p, const std::vector<TGIS_Point3>& points,
                           const std::function<void(std::size_t, const TGIS_Point3&)>& check,
                           const std::string& what = "", std::size_t expectedFailed = 1,
                           TGIS_Point3 marker = {std::numeric_limits<double>::quiet_NaN(),
                                                 std::numeric_limits<double>::quiet_NaN(),
                                                 std::numeric_limits<double>::quiet_NaN()}) {
  AsArray(
      points, [&](TGIS_PointArray a) { return p.ProjectArray(a); }, check, what, expectedFailed, marker);
}

inline void UnprojectAsArray(TGIS_ProjectionAbstract& p, const std::vector<TGIS_Point3>& points,
                             const std::function<void(std::size_t, const TGIS_Point3&)>& check,
                             const std::string& what = "", std::size_t expectedFailed = 1,
                             TGIS_Point3 marker = {std::numeric_limits<double>::quiet_NaN(),
                                                   std::numeric_limits<double>::quiet_NaN(),
                                                   std::numeric_limits<double>::quiet_NaN()}) {
  AsArray(
      points, [&](TGIS_PointArray a) { return p.UnprojectArray(a); }, check, what, expectedFailed, marker);
}

}  // namespace cs_vectors
