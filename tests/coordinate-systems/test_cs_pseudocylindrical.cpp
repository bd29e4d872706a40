// The pseudocylindrical world maps: against PROJ's tables made by
// make_vectors_pseudocylindrical.sh (each with its tolerance and the reason
// for it), values worked out from the formulas by hand, round trips, the
// poles and the centre, and the ranges of parameters and coordinates.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "GisDatums.h"
#include "GisProjections.h"
#include "GisResource.h"
#include "cs_vector_support.h"

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kDeg = kPi / 180;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

const char* const kCodes[] = {"ROB", "MOL", "EC4", "EC6", "WA4", "WA7", "SIN"};

std::unique_ptr<TGIS_ProjectionAbstract> Make(const std::string& code) {
  const TGIS_ProjectionAbstract* prototype = GisProjectionList().FindByCode(code);
  EXPECT_NE(prototype, nullptr) << code;
  return prototype ? prototype->Clone() : nullptr;
}

void SetOrigin(TGIS_ProjectionAbstract& p, double centralMeridian, double falseEasting = 0,
               double falseNorthing = 0) {
  TGIS_ProjectionParameters parameters = p.Parameters();
  parameters.CentralMeridian = centralMeridian;
  parameters.FalseEasting = falseEasting;
  parameters.FalseNorthing = falseNorthing;
  p.SetParameters(parameters);
}

TGIS_Point3 Project(TGIS_ProjectionAbstract& p, double lon, double lat) {
  TGIS_Point3 out;
  p.Project({lon, lat, 0}, out);
  return out;
}

TGIS_Point3 Unproject(TGIS_ProjectionAbstract& p, double x, double y) {
  TGIS_Point3 out;
  p.Unproject({x, y, 0}, out);
  return out;
}

using cs_vectors::DatumOnEllipsoid;
using cs_vectors::Describe;
using cs_vectors::ExpectGeodetic;
using cs_vectors::ExpectProjected;
using cs_vectors::GroundDistance;
using cs_vectors::Num;
using cs_vectors::Rad;
using cs_vectors::Row;
using cs_vectors::VectorTable;

// A table that gives the tolerance of the way back.
VectorTable LoadTable(const std::string& name) {
  VectorTable t = cs_vectors::LoadTable(name);
  EXPECT_GT(t.toleranceBack, 0) << name;
  return t;
}

// Rows "ellipsoid lon_0 x_0 y_0 lon lat X Y": each point both ways through
// the single-point calls, then each setup's points both ways through the
// array calls with a marked point in the middle. The way back is checked up
// to the table's latitude.
void CheckTable(const std::string& code, const std::string& file) {
  const VectorTable t = LoadTable(file);
  std::map<std::string, std::vector<const Row*>> setups;
  for (const auto& row : t.rows) {
    ASSERT_EQ(row.size(), 8u) << Describe(row);
    setups[row[0] + " " + row[1] + " " + row[2] + " " + row[3]].push_back(&row);
  }
  for (const auto& [setup, rows] : setups) {
    auto p = Make(code);
    ASSERT_TRUE(p);
    const auto& first = *rows[0];
    p->SetDatum(DatumOnEllipsoid(first[0]));
    SetOrigin(*p, Rad(Num(first[1])), Num(first[2]), Num(first[3]));
    std::vector<TGIS_Point3> geodetic, projected;
    for (const auto* row : rows) {
      geodetic.push_back({Rad(Num((*row)[4])), Rad(Num((*row)[5])), 0});
      projected.push_back({Num((*row)[6]), Num((*row)[7]), 0});
    }
    const auto checkedBack = [&](std::size_t k) { return std::fabs(geodetic[k].Y) <= Rad(t.backUpTo); };
    for (std::size_t k = 0; k < rows.size(); ++k) {
      const TGIS_Point3 xy = Project(*p, geodetic[k].X, geodetic[k].Y);
      ExpectProjected(xy, projected[k], t.tolerance, code + " " + Describe(*rows[k]));
      const TGIS_Point3 back = Unproject(*p, projected[k].X, projected[k].Y);
      if (checkedBack(k)) ExpectGeodetic(back, geodetic[k], t.toleranceBack, code + " back " + Describe(*rows[k]));
    }
    const TGIS_Point3 marker{kNaN, kNaN, 0};
    cs_vectors::ProjectAsArray(
        *p, geodetic,
        [&](std::size_t k, const TGIS_Point3& xy) {
          ExpectProjected(xy, projected[k], t.tolerance, code + " array " + Describe(*rows[k]));
        },
        code + " " + setup, 1, marker);
    cs_vectors::UnprojectAsArray(
        *p, projected,
        [&](std::size_t k, const TGIS_Point3& back) {
          if (checkedBack(k)) {
            ExpectGeodetic(back, geodetic[k], t.toleranceBack, code + " array back " + Describe(*rows[k]));
          }
        },
        code + " " + setup, 1, marker);
  }
}

}  // namespace

TEST(CsPseudocylindrical, Registered) {
  const std::map<std::string, std::string> descriptions = {
      {"ROB", "Robinson"},   {"MOL", "Mollweide Pseudocylindrical"},
      {"EC4", "Eckert IV"},  {"EC6", "Eckert VI"},
      {"WA4", "Wagner IV"},  {"WA7", "Wagner VII"},
      {"SIN", "Sinusoid"}};
  for (const char* code : kCodes) {
    const TGIS_ProjectionAbstract* p = GisProjectionList().FindByCode(code);
    ASSERT_NE(p, nullptr) << code;
    EXPECT_EQ(p->GetCode(), code);
    EXPECT_EQ(p->GetDescription(), descriptions.at(code));
    EXPECT_EQ(p->GetParameterMask(), 13) << code;
    EXPECT_EQ(p->Parameters().CentralMeridian, 0) << code;
    EXPECT_TRUE(p->IsUsable()) << code;
  }
}

TEST(CsPseudocylindrical, AgainstProj) {
  const std::pair<const char*, const char*> tables[] = {
      {"ROB", "robinson.txt"}, {"MOL", "mollweide.txt"}, {"EC4", "eckert4.txt"},   {"EC6", "eckert6.txt"},
      {"WA4", "wagner4.txt"},  {"WA7", "wagner7.txt"},   {"SIN", "sinusoidal.txt"},
  };
  for (const auto& [code, file] : tables) CheckTable(code, file);
}

TEST(CsPseudocylindrical, ValuesWorkedOutFromTheFormulas) {
  // WGS 84; authalic radius 6,371,007.181 m. Where PROJ's constants differ
  // from ours (Eckert IV, the Wagner maps) or PROJ interpolates otherwise
  // (Robinson), these values pin ours to 1 mm.
  struct Case {
    const char* code;
    double lonDeg, latDeg, x, y;
  };
  const Case cases[] = {
      {"EC4", 120, 50, 9557886.550760, 6064695.252975},
      {"EC4", 90, 90, 4225571.873652, 8451143.574109},
      {"WA4", 120, 50, 9156525.433734, 6049275.358214},
      {"WA4", 90, 90, 4318760.221136, 8637463.992152},
      {"WA7", 120, 50, 8926003.102376, 6232860.764515},
      {"WA7", 180, 90, 7991540.483226, 9207857.164174},
      {"ROB", 90, 45, 8851308.422069, 5581447.948884},     // a row of the table
      {"ROB", -60, 47.5, -5810090.897118, 5885517.137967},  // halfway between two rows
      {"MOL", 120, 50, 9117394.922405, 5866906.278574},
      {"MOL", 180, 89.999, 12805.553592, 9009962.486451},
      {"MOL", 180, 89.999999, 128.055542, 9009964.761236},
      {"MOL", 180, 90, 0, 9009964.761463},
      {"EC4", -30, -60, -2200591.796675, -6988308.524315},
      {"EC6", 120, 50, 8632068.092984, 6097195.708565},
      {"SIN", 120, 50, 8603490.433920, 5540847.042091},
  };
  for (const Case& c : cases) {
    auto p = Make(c.code);
    const TGIS_Point3 xy = Project(*p, c.lonDeg * kDeg, c.latDeg * kDeg);
    EXPECT_NEAR(xy.X, c.x, 0.001) << c.code << " " << c.lonDeg << " " << c.latDeg;
    EXPECT_NEAR(xy.Y, c.y, 0.001) << c.code << " " << c.lonDeg << " " << c.latDeg;
  }
}

TEST(CsPseudocylindrical, RoundTripsEverywhereOnTheMap) {
  // Where a pole is a line (Eckert IV and VI, the Wagner maps) the northing
  // changes with the square of the distance to the pole, so that a northing
  // known to one step of a double (1e-16 of it) fixes the latitude near the
  // pole to about √(2e-16) rad only: 0.1 m on the ground. Elsewhere, and on
  // the maps whose pole is a point, the way back holds to 1 mm.
  const double lats[] = {-90, -89.99999, -89.99, -75, -45, -5, -0.001, 0,        0.001,
                         2.5, 30,        62.5,   80,  89,  89.74, 89.99, 89.99999, 90};
  const double lons[] = {-180, -179.99, -120, -45.5, -1e-9, 0, 1e-9, 33, 90, 179.99, 180};
  for (const char* code : kCodes) {
    for (const double lon0 : {0.0, -1.5, 2.5}) {
      auto p = Make(code);
      SetOrigin(*p, lon0, 250000, -40000);
      for (const double lat : lats) {
        for (const double lon : lons) {
          // Robinson stops at 89.75°.
          const double phi = std::string(code) == "ROB" ? std::clamp(lat, -89.75, 89.75) * kDeg : lat * kDeg;
          const TGIS_Point3 geodetic{lon * kDeg, phi, 0};
          const TGIS_Point3 xy = Project(*p, geodetic.X, geodetic.Y);
          const TGIS_Point3 back = Unproject(*p, xy.X, xy.Y);
          const bool poleLine = std::string(code) != "MOL" && std::string(code) != "SIN";
          const double tolerance = poleLine && std::fabs(lat) > 89.9 ? 0.2 : 0.001;
          EXPECT_LE(GroundDistance(back, geodetic), tolerance) << code << " " << lon0 << " " << lon << " " << lat;
        }
      }
    }
  }
}

TEST(CsPseudocylindrical, PolesAndCentreHaveTheirImages) {
  // The poles: a point for Mollweide, Eckert IV and the sinusoidal, a line
  // for the others; every longitude gives a number, and the way back gives
  // the pole.
  for (const char* code : kCodes) {
    auto p = Make(code);
    const double pole = std::string(code) == "ROB" ? 89.75 * kDeg : kPi / 2;
    for (const double lat : {pole, -pole}) {
      for (const double lon : {-kPi, -1.0, 0.0, 2.0, kPi}) {
        const TGIS_Point3 xy = Project(*p, lon, lat);
        ASSERT_TRUE(std::isfinite(xy.X) && std::isfinite(xy.Y)) << code << " " << lon << " " << lat;
        const TGIS_Point3 back = Unproject(*p, xy.X, xy.Y);
        EXPECT_NEAR(back.Y, lat, 3e-8) << code << " " << lon;  // 0.2 m: see the round trips
      }
    }
  }
  // Mollweide: the pole is (0, √2·R) for every longitude; any easting on the
  // pole's northing is the pole on the central meridian.
  auto mol = Make("MOL");
  SetOrigin(*mol, 0.5);
  const double top = std::numbers::sqrt2 * 6371007.181082;
  for (const double lon : {-kPi, 0.0, 1.0, kPi}) {
    const TGIS_Point3 xy = Project(*mol, lon, kPi / 2);
    EXPECT_NEAR(xy.X, 0, 1e-6);
    EXPECT_NEAR(xy.Y, top, 0.001);
  }
  for (const double x : {-5e6, 0.0, 3e6}) {
    const TGIS_Point3 back = Unproject(*mol, x, mol->ValidRangeY());
    EXPECT_DOUBLE_EQ(back.X, 0.5);
    EXPECT_DOUBLE_EQ(back.Y, kPi / 2);
  }
  // Wagner VII and the others: the centre of the map is the origin.
  for (const char* code : kCodes) {
    auto p = Make(code);
    SetOrigin(*p, -0.25, 1000, 2000);
    const TGIS_Point3 back = Unproject(*p, 1000, 2000);
    EXPECT_DOUBLE_EQ(back.X, -0.25) << code;
    EXPECT_NEAR(back.Y, 0, 1e-15) << code;
  }
}

TEST(CsPseudocylindrical, UnsolvedPointRaisesNotSolvable) {
  TGIS_TransformResult r;
  r.Fail(0, TGIS_TransformFault::NotSolvable, 1.0);
  try {
    r.RaiseFirst();
    ADD_FAILURE() << "no error";
  } catch (const EGIS_Exception& e) {
    EXPECT_EQ(std::string(e.what()), GIS_RS_ERR_PRJ_NOTSOLVABELE);
  }
}

TEST(CsPseudocylindrical, CentralMeridian) {
  for (const char* code : kCodes) {
    auto p = Make(code);
    SetOrigin(*p, 4);
    EXPECT_EQ(p->WarningCount, 0) << code;
    // Robinson keeps the meridian as given, the others as the same meridian
    // west of Greenwich; both project alike.
    const double stored = std::string(code) == "ROB" ? 4 : 4 - 2 * kPi;
    EXPECT_DOUBLE_EQ(p->Parameters().CentralMeridian, stored) << code;
    const TGIS_Point3 centre = Project(*p, 4 - 2 * kPi, 0.3);
    EXPECT_NEAR(centre.X, 0, 1e-6) << code;
    const TGIS_Point3 east = Project(*p, 4.5, 0.3);
    EXPECT_GT(east.X, 0) << code;
    EXPECT_LE(GroundDistance(Unproject(*p, east.X, east.Y), {4.5 - 2 * kPi, 0.3, 0}), 0.001) << code;

    SetOrigin(*p, 7);
    EXPECT_EQ(p->WarningText, GIS_RS_ERR_CENTRALMERIDIAN_FIXED) << code;
    EXPECT_DOUBLE_EQ(p->Parameters().CentralMeridian, std::string(code) == "ROB" ? 2 * kPi : 0) << code;
  }
}

TEST(CsPseudocylindrical, CoordinatesBeyondTheMapAreClamped) {
  for (const char* code : kCodes) {
    auto p = Make(code);
    SetOrigin(*p, 1.0, 500000, 100000);
    // The whole map lies within the valid ranges.
    const TGIS_Point3 edge = Project(*p, 1.0 - kPi, 0);
    EXPECT_NEAR(std::fabs(edge.X - 500000), p->ValidRangeX(), 1.0) << code;
    // Far beyond: clamped with both warnings; the longitude stays a
    // longitude, the latitude a latitude.
    for (const double sx : {-1.0, 1.0}) {
      for (const double sy : {-1.0, 0.0, 1.0}) {
        const TGIS_Point3 back = Unproject(*p, 500000 + sx * 1e9, 100000 + sy * 1e9);
        EXPECT_EQ(p->WarningCount, sy == 0 ? 1 : 2) << code;
        EXPECT_TRUE(back.X >= -kPi && back.X <= kPi) << code << " " << back.X;
        EXPECT_TRUE(back.Y >= -kPi / 2 && back.Y <= kPi / 2) << code << " " << back.Y;
      }
    }
    // Latitudes beyond the poles are clamped with 0240.
    const TGIS_Point3 beyond = Project(*p, 0.5, 2.0);
    EXPECT_EQ(p->WarningText, GIS_RS_ERR_LATITUDE_FIXED) << code;
    const double limit = std::string(code) == "ROB" ? 1.5664330036649108 : kPi / 2;
    const TGIS_Point3 atLimit = Project(*p, 0.5, limit);
    EXPECT_DOUBLE_EQ(beyond.X, atLimit.X) << code;
    EXPECT_DOUBLE_EQ(beyond.Y, atLimit.Y) << code;
  }
}
