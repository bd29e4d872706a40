/*
 * Tests the free geometry and number helpers and TGIS_Units against fixed values, including their
 * edge cases. Extents are checked for emptiness, the world extent, union, intersection, overlap
 * and containment, and points for distances to segments, rotation and copying. Unit factors are
 * checked for each of the 25 unit types, along with how setting a type or factor and copying
 * behave. Show and ExpectExtent only format extents for failure messages, and the comparison
 * itself is done by GisExtentsEqual.
 */
#include <cmath>
#include <numbers>
#include <string>

#include <gtest/gtest.h>

#include "Assert.h"
#include "GisDefs.h"
#include "GisResource.h"

namespace {

std::string Show(const TGIS_Extent& e) {
  return "(" + std::to_string(e.XMin) + ", " + std::to_string(e.YMin) + ", " + std::to_string(e.XMax) + ", " +
         std::to_string(e.YMax) + ")";
}

void ExpectExtent(const TGIS_Extent& got, const TGIS_Extent& want, const std::string& what) {
  EXPECT_TRUE(GisExtentsEqual(got, want)) << what << ": " << Show(got) << " instead of " << Show(want);
}

}  // namespace

TEST(GisExtent, EmptinessAndWorld) {
  const double nan = std::nan("");
  struct Case {
    TGIS_Extent e;
    bool empty;
  } cases[] = {
      {{5, 5, 5, 5}, false},      {GisEmptyExtent(), true},  {{0, 0, 10, -1}, true},
      {{0, 0, 0, 0}, false},      {{0, 0, 10, 0}, false},    {{nan, 0, 1, 1}, true},
      {GisWorldExtent(), false},
  };
  for (const auto& c : cases) EXPECT_EQ(GisExtentIsEmpty(c.e), c.empty) << Show(c.e);

  ExpectExtent(GisEmptyExtent(), {1, 1, -1, -1}, "empty");
  ExpectExtent(GisWorldExtent(), {-8.5e307, -8.5e307, 8.5e307, 8.5e307}, "world");
  EXPECT_TRUE(GisIsWorldExtent(GisWorldExtent()));
  // All four sides must equal ±8.5e307 exactly. A box a tenth that size, or one with only its top
  // edge short, is not the world extent.
  EXPECT_FALSE(GisIsWorldExtent({-8.5e306, -8.5e306, 8.5e306, 8.5e306}));
  EXPECT_FALSE(GisIsWorldExtent({-1e307, -1e307, 1e307, 1e306}));
  // The area ignores emptiness: for {1, 1, -1, -1} it computes (-1 - 1) * (-1 - 1) = 4.
  EXPECT_EQ(GisExtentArea(GisEmptyExtent()), 4);
  const TGIS_Point c = GisExtentCenter({0, 2, 10, 4});
  EXPECT_TRUE(GisPointsEqual(c, {5, 3}));
}

TEST(GisExtent, UnionIntersectionOverlapInside) {
  const TGIS_Extent unit{0, 0, 1, 1};
  ExpectExtent(GisExtentUnion(GisEmptyExtent(), unit), unit, "empty + unit");
  ExpectExtent(GisExtentUnion(unit, GisEmptyExtent()), unit, "unit + empty");
  const TGIS_Extent otherEmpty{5, 5, 0, 0};
  // When both extents are empty, the union returns the second one as it is.
  ExpectExtent(GisExtentUnion(GisEmptyExtent(), otherEmpty), otherEmpty, "two empties give the second");
  ExpectExtent(GisExtentUnion(unit, {-1, 0.5, 0.5, 3}), {-1, 0, 1, 3}, "union");

  // Edges that only touch give a zero-width extent, not an empty one.
  ExpectExtent(GisExtentIntersection(unit, {1, 0, 2, 1}), {1, 0, 1, 1}, "touching");
  // Separate extents give {0, 0, 0, 0}, which counts as not empty. Overlap has to be tested with
  // GisExtentsOverlap, not by checking whether the intersection is empty.
  ExpectExtent(GisExtentIntersection(unit, {2, 2, 3, 3}), {0, 0, 0, 0}, "apart");
  EXPECT_FALSE(GisExtentIsEmpty(GisExtentIntersection(unit, {2, 2, 3, 3})));
  ExpectExtent(GisExtentIntersection({0, 0, 4, 4}, {1, -1, 2, 5}), {1, 0, 2, 4}, "crossing");

  struct Case {
    TGIS_Extent a, b;
    bool overlap, inside;
  } cases[] = {
      {unit, {1, 1, 2, 2}, true, false},          // a corner touches
      {unit, {1.0001, 0, 2, 1}, false, false},
      {{0.2, 0.2, 0.8, 0.8}, unit, true, true},
      {unit, unit, true, true},                   // edges count
      {GisEmptyExtent(), unit, false, true},      // emptiness is not tested: only the values count
      {unit, GisWorldExtent(), true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GisExtentsOverlap(c.a, c.b), c.overlap) << Show(c.a) << Show(c.b);
    EXPECT_EQ(GisExtentInside(c.a, c.b), c.inside) << Show(c.a) << Show(c.b);
  }
}

TEST(GisPoint, DistancesAndNearestPoints) {
  struct Case {
    TGIS_Point a, b, p;
    double distance;
    TGIS_Point nearest;
  } cases[] = {
      {{0, 0}, {10, 0}, {5, 5}, 5, {5, 0}},
      {{0, 0}, {0, 0}, {3, 4}, 5, {0, 0}},
      {{0, 0}, {10, 0}, {12, 0}, 2, {10, 0}},
      {{0, 0}, {10, 0}, {-3, 4}, 5, {0, 0}},
      {{0, 0}, {10, 0}, {4, 4}, 4, {4, 0}},
      {{0, 0}, {10, 0}, {14, 1}, std::sqrt(17.0), {10, 0}},
      {{0, 0}, {10, 10}, {0, 10}, std::sqrt(50.0), {5, 5}},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(GisPointToSegmentDistance(c.a, c.b, c.p), c.distance, 1e-12) << c.p.X << "," << c.p.Y;
    const TGIS_Point n = GisNearestPointOnSegment(c.a, c.b, c.p);
    EXPECT_NEAR(n.X, c.nearest.X, 1e-12);
    EXPECT_NEAR(n.Y, c.nearest.Y, 1e-12);
  }
  // Crossing segments are not detected: the smallest end-point distance counts.
  EXPECT_NEAR(GisSegmentsDistance({0, 0}, {10, 10}, {0, 10}, {10, 0}), std::sqrt(50.0), 1e-12);
  // The end point (3, 2) is 2 above the x axis segment, and no other end point is closer.
  EXPECT_NEAR(GisSegmentsDistance({0, 0}, {10, 0}, {3, 2}, {3, 7}), 2, 1e-12);
  EXPECT_EQ(GisPointDistance({1, 1}, {4, 5}), 5);
  EXPECT_EQ(GisPointDistanceTwin({1, 1}, {4, 5}), 5);

  // The centre comes first and the point second. Rotating (1, 0) by 90° about the origin gives (0,
  // 1).
  const TGIS_Point r = GisRotatePoint({0, 0}, {1, 0}, std::numbers::pi / 2);
  EXPECT_NEAR(r.X, 0, 1e-15);
  EXPECT_NEAR(r.Y, 1, 1e-15);
  // Rotating (2, 1) by 180° about (1, 1) gives (0, 1).
  const TGIS_Point r2 = GisRotatePoint({1, 1}, {2, 1}, std::numbers::pi);
  EXPECT_NEAR(r2.X, 0, 1e-15);
  EXPECT_NEAR(r2.Y, 1, 1e-15);
  EXPECT_TRUE(GisPointsEqual(GisPointAdd({1, 2}, {3, 4}), {4, 6}));
  const TGIS_Point3D p3 = GisPointTo3D({7, 8});
  EXPECT_EQ(p3.Z, 0);
  EXPECT_EQ(p3.M, 0);
  // Copying a four-value point keeps only X and Y.
  EXPECT_TRUE(GisPointsEqual(GisPointCopy({1, 2, 3, 4}), {1, 2}));
}

TEST(GisPoint, Distance3DIsAnAssertionFailure) {
  try {
    GisPointDistance3D({}, {});
    FAIL() << "no assertion";
  } catch (const EAssertionFailed& e) {
    EXPECT_EQ(e.Message(), "Feature not implemented");
  }
}

TEST(GisNumbers, SignMinMaxColours) {
  // Negative zero has sign 0, while NaN is reported as -1.
  EXPECT_EQ(GisSign(-0.0), 0);
  EXPECT_EQ(GisSign(1e-300), 1);
  EXPECT_EQ(GisSign(-2), -1);
  EXPECT_EQ(GisSign(std::nan("")), -1);
  // Equal values give the first argument: visible with signed zeros.
  EXPECT_TRUE(std::signbit(GisMinDouble(-0.0, 0.0)));
  EXPECT_FALSE(std::signbit(GisMaxDouble(0.0, -0.0)));
  EXPECT_EQ(GisMinDouble(3, 2), 2);
  EXPECT_EQ(GisMaxDouble(3, 2), 3);
  // Red goes in the low byte, so GisRGB(1, 2, 3) is 0x030201.
  EXPECT_EQ(GisRGB(1, 2, 3), 0x030201u);
  // Only pure black is changed: 0 becomes 65793 (0x010101). 65793 and 0xFF come back as they are.
  EXPECT_EQ(GisNonBlackColor(0), 65793u);
  EXPECT_EQ(GisNonBlackColor(65793), 65793u);
  EXPECT_EQ(GisNonBlackColor(0xFF), 0xFFu);
}

TEST(GisUnits, FactorsOfEveryType) {
  // The table is indexed by the numeric value of each unit type, from 0 to 24. The entries at the
  // linear and angular positions are not used, because those two types keep the factor given to
  // the constructor.
  const double factors[] = {1,
                            1,
                            1,
                            1000,
                            0.3048,
                            0.3048006096012192,
                            0.304812252984506,
                            0.3047972651150996,
                            0.30479951799004223,
                            0.20116619497596572,
                            0.20116782494375873,
                            0.20116765121552632,
                            20.116782494375872,
                            20.116765121552632,
                            0.9143985539701267,
                            0.9143984146160288,
                            1.8288,
                            1852,
                            1,
                            1,
                            0.017453292519943295,
                            0.0002908882086657216,
                            4.84813681109536e-06,
                            0.015707963267948967,
                            0.015707963267948967};
  static_assert(std::size(factors) == 25);
  for (int t = 0; t < 25; ++t) {
    TGIS_Units u(static_cast<TGIS_UnitsType>(t), 5);
    EXPECT_EQ(u.UnitsType(), t);
    if (t == gisUnitsTypeLinear || t == gisUnitsTypeAngular)
      EXPECT_EQ(u.Factor(), 5) << t;
    else
      EXPECT_EQ(static_cast<double>(u.Factor()), factors[t]) << t;
  }
  const long double deg = TGIS_Units(gisUnitsTypeDegreeDecimal).Factor();
  const long double min = TGIS_Units(gisUnitsTypeMinuteDecimal).Factor();
  const long double sec = TGIS_Units(gisUnitsTypeSecondDecimal).Factor();
  // Dividing the factors in long double shows degree = 60 minutes and minute = 60 seconds.
  EXPECT_NEAR(static_cast<double>(deg / min), 60, 1e-12);
  EXPECT_NEAR(static_cast<double>(min / sec), 60, 1e-12);
  EXPECT_EQ(TGIS_Units(gisUnitsTypeGon).Factor(), TGIS_Units(gisUnitsTypeGrad).Factor());
}

TEST(GisUnits, SetTypeSetFactorAssign) {
  TGIS_Units u(gisUnitsTypeLinear, 5);
  u.SetType(gisUnitsTypeLinear);
  // Setting a type again resets the factor to 1, so the custom 5 is lost even when the type is
  // unchanged.
  EXPECT_EQ(u.Factor(), 1);
  // SetFactor sets the type and the factor together.
  u.SetFactor(gisUnitsTypeAngular, 0.25L);
  TGIS_Units copy(gisUnitsTypeMeter);
  copy.Assign(u);
  EXPECT_EQ(copy.UnitsType(), gisUnitsTypeAngular);
  EXPECT_EQ(copy.Factor(), 0.25L);
  copy.SetType(static_cast<TGIS_UnitsType>(30));  // beyond the last type: the factor stays
  EXPECT_EQ(copy.UnitsType(), 30);
  EXPECT_EQ(copy.Factor(), 0.25L);

  try {
    u.SetFactor(gisUnitsTypeLinear, 0);
    FAIL() << "a zero factor was accepted";
  } catch (const EAssertionFailed& e) {
    // The assertion reports the file it was raised in, which must name GisDefs.
    EXPECT_NE(e.File().find("GisDefs"), std::string::npos) << e.File();
  }
  EXPECT_EQ(u.UnitsType(), gisUnitsTypeAngular);  // nothing stored
  EXPECT_EQ(u.Factor(), 0.25L);
  // The constructor rejects a zero factor in the same way as SetFactor.
  EXPECT_THROW(TGIS_Units(gisUnitsTypeLinear, 0), EAssertionFailed);
}
