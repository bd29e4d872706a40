// The conversions against the tables of tests/data/coordinate-systems, made
// with PROJ's cct by make_vectors.sh there. Each table states its tolerance in
// metres; angular differences are measured as distances on the ground. Every
// table runs point by point through the single-point calls and, grouped by
// setup, through the array calls with a marked point among the others.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <string>
#include <vector>

#include "GisDatums.h"
#include "GisProjections.h"
#include "cs_vector_support.h"

namespace {

using cs_vectors::AsArray;
using cs_vectors::BySetup;
using cs_vectors::Describe;
using cs_vectors::LoadTable;
using cs_vectors::Num;
using cs_vectors::Rad;
using cs_vectors::Row;
using cs_vectors::VectorTable;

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
  return std::max(cs_vectors::GroundDistance(a, b), std::fabs(a.Z - b.Z));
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

// A datum shift of a table row: "to" WGS 84 or "from" it.
TGIS_TransformResult Shift(const TGIS_Datum& d, const std::string& direction, TGIS_PointArray points) {
  return direction == "to" ? d.GeodeticToWGS84(points) : d.GeodeticFromWGS84(points);
}

void Shift(const TGIS_Datum& d, const std::string& direction, const TGIS_Point3& in, TGIS_Point3& out) {
  if (direction == "to")
    d.GeodeticToWGS84(in, out);
  else
    d.GeodeticFromWGS84(in, out);
}

// Rows "datum direction lon lat h lon lat h" of a datum shift table.
void CheckShiftTable(const VectorTable& t) {
  for (const auto& row : t.rows) {
    TGIS_Point3 out;
    Shift(DatumOf(row[0]), row[1], GeodeticAsCatalogue(row, 2), out);
    EXPECT_LE(GroundDistance(out, Geodetic(row, 5)), t.tolerance) << Describe(row);
  }
  for (const auto& [setup, rows] : BySetup(t, 2)) {
    std::vector<TGIS_Point3> points;
    for (const Row* row : rows) points.push_back(GeodeticAsCatalogue(*row, 2));
    const TGIS_Datum& d = DatumOf((*rows[0])[0]);
    const std::string direction = (*rows[0])[1];
    AsArray(
        points, [&](TGIS_PointArray a) { return Shift(d, direction, a); },
        [&](std::size_t k, const TGIS_Point3& p) {
          EXPECT_LE(GroundDistance(p, Geodetic(*rows[k], 5)), t.tolerance) << "array: " << Describe(*rows[k]);
        });
  }
}

TGIS_ProjectionParameters MercatorSetup(const Row& row, std::size_t first) {
  TGIS_ProjectionParameters p;
  p.OriginLatitude = Rad(Num(row[first]));
  p.CentralMeridian = Rad(Num(row[first + 1]));
  p.FalseEasting = Num(row[first + 2]);
  p.FalseNorthing = Num(row[first + 3]);
  return p;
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
  for (const auto& [setup, rows] : BySetup(t, 1)) {
    const TGIS_Ellipsoid* e = GisEllipsoidList().FindByCode((*rows[0])[0]);
    std::vector<TGIS_Point3> geodetic, geocentric;
    for (const Row* row : rows) {
      geodetic.push_back(Geodetic(*row, 1));
      geocentric.push_back({Num((*row)[4]), Num((*row)[5]), Num((*row)[6])});
    }
    AsArray(
        geodetic, [&](TGIS_PointArray a) { return e->GeodeticToGeocentric(a); },
        [&](std::size_t k, const TGIS_Point3& p) {
          EXPECT_NEAR(p.X, geocentric[k].X, t.tolerance) << "array: " << Describe(*rows[k]);
          EXPECT_NEAR(p.Y, geocentric[k].Y, t.tolerance) << "array: " << Describe(*rows[k]);
          EXPECT_NEAR(p.Z, geocentric[k].Z, t.tolerance) << "array: " << Describe(*rows[k]);
        });
    AsArray(
        geocentric, [&](TGIS_PointArray a) { return e->GeocentricToGeodetic(a); },
        [&](std::size_t k, const TGIS_Point3& p) {
          EXPECT_LE(GroundDistance(p, geodetic[k]), t.toleranceBack) << "array: " << Describe(*rows[k]);
        });
  }
}

TEST(CsVectors, ThreeParameterDatumsByMolodensky) {
  const VectorTable t = LoadTable("molodensky.txt");
  for (const auto& row : t.rows) ASSERT_EQ(DatumOf(row[0]).Method, gisDatumMethodMolodensky);
  CheckShiftTable(t);
}

TEST(CsVectors, ShiftsThroughGeocentricCoordinates) {
  // Seven-parameter datums everywhere, three-parameter ones near the poles.
  CheckShiftTable(LoadTable("geocentric_shift.txt"));
}

TEST(CsVectors, WGS72ByTheFixedFormula) {
  const VectorTable t = LoadTable("wgs72.txt");
  const TGIS_Datum& d = DatumOf("WGD");
  for (const auto& row : t.rows) {
    TGIS_Point3 out;
    Shift(d, row[0], Geodetic(row, 1), out);
    EXPECT_LE(GroundDistance(out, Geodetic(row, 4)), t.tolerance) << Describe(row);
  }
  for (const auto& [setup, rows] : BySetup(t, 1)) {
    std::vector<TGIS_Point3> points;
    for (const Row* row : rows) points.push_back(Geodetic(*row, 1));
    AsArray(
        points, [&](TGIS_PointArray a) { return Shift(d, (*rows[0])[0], a); },
        [&](std::size_t k, const TGIS_Point3& p) {
          EXPECT_LE(GroundDistance(p, Geodetic(*rows[k], 4)), t.tolerance) << "array: " << Describe(*rows[k]);
        });
  }
}

TEST(CsVectors, MercatorBothWays) {
  const VectorTable t = LoadTable("mercator.txt");
  for (const auto& row : t.rows) {
    TGIS_ProjectionMercator mer;
    mer.SetDatum(&DatumOnEllipsoid(row[0]));
    mer.SetParameters(MercatorSetup(row, 1));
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
  for (const auto& [setup, rows] : BySetup(t, 5)) {
    TGIS_ProjectionMercator mer;
    mer.SetDatum(&DatumOnEllipsoid((*rows[0])[0]));
    mer.SetParameters(MercatorSetup(*rows[0], 1));
    std::vector<TGIS_Point3> geodetic, projected;
    for (const Row* row : rows) {
      geodetic.push_back({Rad(Num((*row)[5])), Rad(Num((*row)[6])), 0});
      projected.push_back({Num((*row)[7]), Num((*row)[8]), 0});
    }
    AsArray(
        geodetic, [&](TGIS_PointArray a) { return mer.ProjectArray(a); },
        [&](std::size_t k, const TGIS_Point3& p) {
          EXPECT_NEAR(p.X, projected[k].X, t.tolerance) << "array: " << Describe(*rows[k]);
          EXPECT_NEAR(p.Y, projected[k].Y, t.tolerance) << "array: " << Describe(*rows[k]);
        });
    AsArray(
        projected, [&](TGIS_PointArray a) { return mer.UnprojectArray(a); },
        [&](std::size_t k, const TGIS_Point3& p) {
          EXPECT_LE(GroundDistance(p, geodetic[k]), t.tolerance) << "array: " << Describe(*rows[k]);
        });
  }
}

// A layer in geodetic coordinates on a row's datum (column 0) drawn in a
// viewer in Mercator on WGS 84 (the row's Mercator set-up from column 1).
struct LayerInMercatorViewer {
  explicit LayerInMercatorViewer(const Row& row) {
    layer.SetDatum(&DatumOf(row[0]));
    viewer.SetParameters(MercatorSetup(row, 1));
  }
  TGIS_ProjectionGeodetic layer;
  TGIS_ProjectionMercator viewer;
  TGIS_CoordinateChain chain{&layer, &viewer};
};

TEST(CsVectors, DatumGeodeticToMercatorOnWGS84) {
  // A layer's system to a viewer's: geodetic on the datum to Mercator on WGS 84.
  const VectorTable t = LoadTable("chain.txt");
  for (const auto& [setup, rows] : BySetup(t, 5)) {
    LayerInMercatorViewer systems(*rows[0]);
    TGIS_CoordinateChain& chain = systems.chain;
    std::vector<TGIS_Point3> points;
    for (const Row* row : rows) {
      points.push_back(GeodeticAsCatalogue(*row, 5));
      TGIS_Point3 one;
      chain.Forward(points.back(), one);
      EXPECT_NEAR(one.X, Num((*row)[8]), t.tolerance) << Describe(*row);
      EXPECT_NEAR(one.Y, Num((*row)[9]), t.tolerance) << Describe(*row);
    }
    AsArray(
        points, [&](TGIS_PointArray a) { return chain.Forward(a); },
        [&](std::size_t k, const TGIS_Point3& p) {
          EXPECT_NEAR(p.X, Num((*rows[k])[8]), t.tolerance) << "array: " << Describe(*rows[k]);
          EXPECT_NEAR(p.Y, Num((*rows[k])[9]), t.tolerance) << "array: " << Describe(*rows[k]);
        });
  }
}

TEST(CsVectors, MercatorOnWGS84BackToDatumGeodetic) {
  // The viewer's system back to the layer's, over the conterminous United
  // States: the Mercator inverse and the shift from WGS 84 to NAD 27 agree
  // with PROJ's same formulas within a micrometre.
  const VectorTable t = LoadTable("chain_back.txt");
  for (const auto& [setup, rows] : BySetup(t, 5)) {
    LayerInMercatorViewer systems(*rows[0]);
    TGIS_CoordinateChain& chain = systems.chain;
    std::vector<TGIS_Point3> points;
    for (const Row* row : rows) {
      points.push_back({Num((*row)[5]), Num((*row)[6]), Num((*row)[7])});
      TGIS_Point3 one;
      chain.Backward(points.back(), one);
      EXPECT_LE(GroundDistance(one, Geodetic(*row, 8)), t.tolerance) << Describe(*row);
    }
    AsArray(
        points, [&](TGIS_PointArray a) { return chain.Backward(a); },
        [&](std::size_t k, const TGIS_Point3& p) {
          EXPECT_LE(GroundDistance(p, Geodetic(*rows[k], 8)), t.tolerance) << "array: " << Describe(*rows[k]);
        });
  }
}
