// Conversions between a layer's units and its viewer's system: units,
// projections and datums through the array calls, rotation, failed points,
// extents, and agreement with PROJ (tests/data/layers/layer_viewer.txt).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "Assert.h"
#include "GisDatums.h"
#include "GisLayer.h"
#include "GisProjections.h"
#include "GisResource.h"
#include "TestViewer.h"
#include "common/QuietLayer.h"

namespace {

using orvane_test::TestViewer;

using PlainLayer = orvane_test::QuietLayer;

constexpr double kDeg = std::numbers::pi / 180;

std::unique_ptr<TGIS_ProjectionAbstract> Make(const char* code) {
  TGIS_ProjectionAbstract* prototype = GisProjectionList().FindByCode(code);
  EXPECT_NE(prototype, nullptr) << code;
  return prototype->Clone();
}

std::unique_ptr<TGIS_ProjectionAbstract> Mercator(double latTs, double lon0, double x0, double y0) {
  auto p = Make("MER");
  TGIS_ProjectionParameters params = p->Parameters();
  params.OriginLatitude = latTs * kDeg;
  params.CentralMeridian = lon0 * kDeg;
  params.FalseEasting = x0;
  params.FalseNorthing = y0;
  p->SetParameters(params);
  return p;
}

// Geodetic degrees on a datum.
TGIS_ProjectionAbstract* Geodetic(const char* datum) {
  auto p = Make("GED");
  p->SetDatum(GisDatumList().FindByCode(datum));
  return p.release();
}

// A layer in decimal degrees in a viewer in metres on a projection.
struct DegreesInMetres : ::testing::Test {
  TestViewer viewer;
  PlainLayer layer;
  std::unique_ptr<TGIS_ProjectionAbstract> viewerProjection;

  void SetUp() override {
    viewer.Units = TGIS_Units(gisUnitsTypeMeter);
    layer.Units = TGIS_Units(gisUnitsTypeDegreeDecimal);
    viewer.AddLayer(&layer);
  }
  void Show(std::unique_ptr<TGIS_ProjectionAbstract> projection) {
    viewerProjection = std::move(projection);
    viewer.Projection = viewerProjection.get();
  }
};

// A layer in its units shown in a viewer in its own, on a projection or none.
void Show(TestViewer& viewer, PlainLayer& layer, TGIS_UnitsType layerUnits, TGIS_UnitsType viewerUnits,
          TGIS_ProjectionAbstract* viewerProjection) {
  viewer.AddLayer(&layer);
  layer.Units = TGIS_Units(layerUnits);
  viewer.Units = TGIS_Units(viewerUnits);
  viewer.Projection = viewerProjection;
}

bool IsNaNPoint(const TGIS_Point& p) { return std::isnan(p.X) && std::isnan(p.Y); }

// ---------------------------------------------------------------------------
// Units only, raw coordinates, rotation

TEST(LayerCoordinates, WithoutViewerNothingChanges) {
  PlainLayer layer;
  layer.Units = TGIS_Units(gisUnitsTypeKilometer);
  const TGIS_Point p = layer.PointToViewer({3, 4});
  EXPECT_DOUBLE_EQ(p.X, 3);
  EXPECT_DOUBLE_EQ(p.Y, 4);
  EXPECT_TRUE(GisExtentsEqual(layer.GetProjectedExtent(), layer.Extent));
}

// Which units and projections lead to which conversion: undefined units on
// either side give raw coordinates whatever the projections; a viewer
// without a projection applies only the unit factors.
TEST(LayerCoordinates, UnitsAndProjectionsDecideTheWork) {
  struct Case {
    const char* what;
    TGIS_UnitsType layerUnits;
    TGIS_UnitsType viewerUnits;
    bool viewerProjection;
    TGIS_Point in;
    TGIS_Point expected;
  };
  const Case cases[] = {
      {"layer units undefined", gisUnitsTypeUndefined, gisUnitsTypeMeter, true, {10, 50}, {10, 50}},
      {"viewer units undefined", gisUnitsTypeDegreeDecimal, gisUnitsTypeUndefined, true, {10, 50}, {10, 50}},
      {"both undefined", gisUnitsTypeUndefined, gisUnitsTypeUndefined, false, {-7, 1e6}, {-7, 1e6}},
      {"kilometres to metres, no projection", gisUnitsTypeKilometer, gisUnitsTypeMeter, false, {2, -3}, {2000, -3000}},
      {"feet to metres, no projection", gisUnitsTypeFoot, gisUnitsTypeMeter, false, {1000, 0}, {304.8, 0}},
      {"degrees to radians, no projection", gisUnitsTypeDegreeDecimal, gisUnitsTypeRadian, false, {180, -90},
       {std::numbers::pi, -std::numbers::pi / 2}},
  };
  auto mercator = Make("MER");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestViewer viewer;
    PlainLayer layer;
    Show(viewer, layer, c.layerUnits, c.viewerUnits, c.viewerProjection ? mercator.get() : nullptr);
    const TGIS_Point to = layer.PointToViewer(c.in);
    EXPECT_NEAR(to.X, c.expected.X, 1e-9 * std::max(1.0, std::fabs(c.expected.X)));
    EXPECT_NEAR(to.Y, c.expected.Y, 1e-9 * std::max(1.0, std::fabs(c.expected.Y)));
    const TGIS_Point back = layer.PointFromViewer(to);
    EXPECT_NEAR(back.X, c.in.X, 1e-9 * std::max(1.0, std::fabs(c.in.X)));
    EXPECT_NEAR(back.Y, c.in.Y, 1e-9 * std::max(1.0, std::fabs(c.in.Y)));
  }
}

TEST(LayerCoordinates, RawCoordinatesAreOnlyRotated) {
  TestViewer viewer;
  PlainLayer layer;
  viewer.AddLayer(&layer);
  viewer.Units = TGIS_Units(gisUnitsTypeMeter);  // the layer's stay undefined
  auto mercator = Make("MER");
  viewer.Projection = mercator.get();
  viewer.RotationPoint = {100, 100};
  viewer.SetRotationAngle(std::numbers::pi / 2);
  // Turned by minus a quarter about (100, 100): (110, 100) goes to (100, 90).
  const TGIS_Point p = layer.PointToViewer({110, 100});
  EXPECT_NEAR(p.X, 100, 1e-9);
  EXPECT_NEAR(p.Y, 90, 1e-9);
  const TGIS_Point back = layer.PointFromViewer(p);
  EXPECT_NEAR(back.X, 110, 1e-9);
  EXPECT_NEAR(back.Y, 100, 1e-9);
}

// Both projections and datums defined and a rotation set: the way back
// returns the point within the projections' accuracy.
TEST_F(DegreesInMetres, RoundTripWithProjectionsDatumsAndRotation) {
  auto viewerSide = Mercator(30, 10, 500000, 0);
  viewerSide->SetDatum(GisDatumList().FindByCode("EUR-7"));
  Show(std::move(viewerSide));
  layer.SetProjection(Geodetic("NAS-C"));
  viewer.RotationPoint = {1e6, 5e6};
  viewer.SetRotationAngle(0.7);
  for (const TGIS_Point p : {TGIS_Point{-100, 40}, TGIS_Point{-75.25, 20.5}, TGIS_Point{-130, 55}}) {
    const TGIS_Point v = layer.PointToViewer(p);
    ASSERT_TRUE(GisPointIsValid(v));
    const TGIS_Point back = layer.PointFromViewer(v);
    // The datum steps back are first-order mirror formulas, not exact
    // inverses: up to about 2 cm there and back through two datums.
    EXPECT_NEAR(back.X, p.X, 3e-7);
    EXPECT_NEAR(back.Y, p.Y, 3e-7);
  }
}

TEST_F(DegreesInMetres, Point3DCarriesHeightThroughTheDatumAndKeepsTheMeasure) {
  Show(Make("MER"));
  layer.SetProjection(Geodetic("EUR-7"));
  const TGIS_Point3D p = layer.Point3DToViewer({10, 50, 0, 42});
  const TGIS_Point flat = layer.PointToViewer({10, 50});
  EXPECT_NEAR(p.X, flat.X, 1e-6);
  EXPECT_NEAR(p.Y, flat.Y, 1e-6);
  // ED50 to WGS 84 at (10°E, 50°N) raises the ellipsoid height by about 38.36 m
  // (PROJ cct: cart, helmert in the coordinate frame convention, inverse cart).
  EXPECT_NEAR(p.Z, 38.359983, 0.001);
  EXPECT_DOUBLE_EQ(p.M, 42);
}

// A viewer in geocentric coordinates: flat points take height 0 (the
// projection itself needs heights for every point it converts).
TEST_F(DegreesInMetres, GeocentricViewerTakesFlatPoints) {
  Show(Make("GEC"));
  const TGIS_Point p = layer.PointToViewer({0, 0});
  EXPECT_NEAR(p.X, 6378137, 1e-6);
  EXPECT_NEAR(p.Y, 0, 1e-6);
  std::vector<TGIS_Point> many(150, TGIS_Point{90, 0});
  many[100] = {0, 95};  // no latitude
  EXPECT_EQ(layer.PointsToViewer(many.data(), many.size()), 1u);
  EXPECT_NEAR(many[149].X, 0, 1e-6);
  EXPECT_NEAR(many[149].Y, 6378137, 1e-6);
  EXPECT_TRUE(IsNaNPoint(many[100]));
  const TGIS_Point back = layer.PointFromViewer({0, 6378137});
  EXPECT_NEAR(back.X, 90, 1e-9);
  EXPECT_NEAR(back.Y, 0, 1e-9);
  const TGIS_Point3D p3 = layer.Point3DToViewer({0, 90, 0, 0});
  EXPECT_NEAR(p3.Z, 6356752.314245, 1e-5);  // the semi-minor axis
}

// ---------------------------------------------------------------------------
// Points a projection cannot take

// The orthographic view shows one hemisphere: a point on the far side fails
// in the viewer's projection. It comes back as NaN, not as the radians
// reached before the failing step.
TEST_F(DegreesInMetres, PointTheViewerCannotShowComesBackFailed) {
  Show(Make("ORT"));
  EXPECT_TRUE(IsNaNPoint(layer.PointToViewer({170, 10})));
  const TGIS_Point3D p3 = layer.Point3DToViewer({170, 10, 5, 1});
  EXPECT_TRUE(std::isnan(p3.X) && std::isnan(p3.Y));
  EXPECT_TRUE(GisPointIsValid(layer.PointToViewer({10, 10})));

  TGIS_Point points[] = {{10, 10}, {170, 10}, {-20, -5}, {-150, 0}};
  EXPECT_EQ(layer.PointsToViewer(points, 4), 2u);
  EXPECT_TRUE(GisPointIsValid(points[0]));
  EXPECT_TRUE(IsNaNPoint(points[1]));
  EXPECT_TRUE(GisPointIsValid(points[2]));
  EXPECT_TRUE(IsNaNPoint(points[3]));
  EXPECT_NEAR(points[0].X, layer.PointToViewer({10, 10}).X, 1e-9);
}

// Transverse Mercator eastings far outside its valid range have no geodetic point.
TEST_F(DegreesInMetres, ViewerPointWithoutGeodeticPointComesBackFailed) {
  Show(Make("TMR"));
  EXPECT_TRUE(IsNaNPoint(layer.PointFromViewer({5e7, 0})));
  TGIS_Point points[] = {{5e7, 0}, {1000, 2000}};
  EXPECT_EQ(layer.PointsFromViewer(points, 2), 1u);
  EXPECT_TRUE(IsNaNPoint(points[0]));
  EXPECT_TRUE(GisPointIsValid(points[1]));
}

// A viewer projection that refused its parameters cannot convert anything:
// every point fails, nothing raises.
TEST_F(DegreesInMetres, RefusingViewerProjectionFailsEveryPoint) {
  auto hotine = Make("HOT");
  TGIS_ProjectionParameters params = hotine->Parameters();
  params.OriginLatitude = 0;  // a centre on the equator is refused
  EXPECT_THROW(hotine->SetParameters(params), EGIS_Exception);
  ASSERT_FALSE(hotine->IsUsable());
  Show(std::move(hotine));
  EXPECT_TRUE(IsNaNPoint(layer.PointToViewer({10, 10})));
  EXPECT_TRUE(IsNaNPoint(layer.PointFromViewer({10, 10})));
  TGIS_Point points[] = {{1, 1}, {2, 2}, {3, 3}};
  EXPECT_EQ(layer.PointsToViewer(points, 3), 3u);
  layer.Extent = GisMakeExtent(0, 0, 10, 10);
  EXPECT_TRUE(GisExtentIsEmpty(layer.GetProjectedExtent()));
}

// The layer's own projection failing on a point raises its error for a single
// point (as it always has) and marks the point in the array calls.
TEST_F(DegreesInMetres, PointTheLayerProjectionCannotTakeRaisesOrIsMarked) {
  Show(Make("MER"));
  auto utm = Make("UTM");
  TGIS_ProjectionParameters params = utm->Parameters();
  params.Zone = 33;
  utm->SetParameters(params);
  layer.Units = TGIS_Units(gisUnitsTypeMeter);
  layer.SetProjection(utm.release());
  EXPECT_THROW(layer.PointToViewer({50000, 5e6}), EGIS_Exception);  // easting below 100 km
  EXPECT_TRUE(GisPointIsValid(layer.PointToViewer({500000, 5e6})));
  TGIS_Point points[] = {{500000, 5e6}, {50000, 5e6}};
  EXPECT_EQ(layer.PointsToViewer(points, 2), 1u);
  EXPECT_TRUE(IsNaNPoint(points[1]));
  // A NaN point handed in stays failed and raises nothing.
  EXPECT_TRUE(IsNaNPoint(layer.PointToViewer({std::nan(""), std::nan("")})));
}

// ---------------------------------------------------------------------------
// Extents

// An extent in the viewer is the box of its eight samples (corners and edge
// midpoints) converted, to the last bit, whichever conversion applies: raw,
// unit factors alone (where the corners alone decide), a projection, a
// rotation.
TEST(LayerCoordinates, ExtentIsTheBoxOfItsConvertedSamples) {
  struct Case {
    const char* what;
    TGIS_UnitsType layerUnits;
    TGIS_UnitsType viewerUnits;
    bool viewerProjection;
    double rotation;
  };
  const Case cases[] = {
      {"raw", gisUnitsTypeUndefined, gisUnitsTypeUndefined, false, 0},
      {"kilometres to metres", gisUnitsTypeKilometer, gisUnitsTypeMeter, false, 0},
      {"feet to metres", gisUnitsTypeFoot, gisUnitsTypeMeter, false, 0},
      {"degrees to radians", gisUnitsTypeDegreeDecimal, gisUnitsTypeRadian, false, 0},
      {"degrees on a projection", gisUnitsTypeDegreeDecimal, gisUnitsTypeMeter, true, 0},
      {"feet to metres, rotated", gisUnitsTypeFoot, gisUnitsTypeMeter, false, 0.7},
  };
  const TGIS_Extent extents[] = {GisMakeExtent(-0.1, -0.3, 0.7, 0.9), GisMakeExtent(2.5, 41.3, 2.5000001, 41.3000003),
                                 GisMakeExtent(-179.9, -80.1, 179.7, 80.3)};
  auto mercator = Make("MER");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestViewer viewer;
    PlainLayer layer;
    Show(viewer, layer, c.layerUnits, c.viewerUnits, c.viewerProjection ? mercator.get() : nullptr);
    viewer.RotationPoint = {0.2, 0.1};
    viewer.SetRotationAngle(c.rotation);
    for (const TGIS_Extent& e : extents) {
      const double xm = (e.XMin + e.XMax) / 2, ym = (e.YMin + e.YMax) / 2;
      TGIS_Point samples[] = {{e.XMin, e.YMin}, {xm, e.YMin}, {e.XMax, e.YMin}, {e.XMax, ym},
                              {e.XMax, e.YMax}, {xm, e.YMax}, {e.XMin, e.YMax}, {e.XMin, ym}};
      layer.PointsToViewer(samples, 8);
      TGIS_Extent box{samples[0].X, samples[0].Y, samples[0].X, samples[0].Y};
      for (const TGIS_Point& p : samples) {
        box.XMin = std::min(box.XMin, p.X);
        box.YMin = std::min(box.YMin, p.Y);
        box.XMax = std::max(box.XMax, p.X);
        box.YMax = std::max(box.YMax, p.Y);
      }
      const TGIS_Extent shown = layer.ExtentToViewer(e);
      EXPECT_EQ(shown.XMin, box.XMin);
      EXPECT_EQ(shown.YMin, box.YMin);
      EXPECT_EQ(shown.XMax, box.XMax);
      EXPECT_EQ(shown.YMax, box.YMax);
    }
  }
}

TEST_F(DegreesInMetres, ExtentSamplesThatFailAreSkipped) {
  Show(Make("ORT"));
  // From 170°W to 10°E: the west corners and west midpoint are on the far side.
  const TGIS_Extent e = layer.ExtentToViewer(GisMakeExtent(-170, -10, 10, 10));
  ASSERT_FALSE(GisExtentIsEmpty(e));
  TGIS_Point visible[] = {{-80, -10}, {10, -10}, {10, 0}, {10, 10}, {-80, 10}};
  layer.PointsToViewer(visible, 5);
  double xmin = 1e300, xmax = -1e300, ymin = 1e300, ymax = -1e300;
  for (const TGIS_Point& p : visible) {
    xmin = std::min(xmin, p.X);
    xmax = std::max(xmax, p.X);
    ymin = std::min(ymin, p.Y);
    ymax = std::max(ymax, p.Y);
  }
  EXPECT_DOUBLE_EQ(e.XMin, xmin);
  EXPECT_DOUBLE_EQ(e.XMax, xmax);
  EXPECT_DOUBLE_EQ(e.YMin, ymin);
  EXPECT_DOUBLE_EQ(e.YMax, ymax);

  // Wholly on the far side: empty.
  EXPECT_TRUE(GisExtentIsEmpty(layer.ExtentToViewer(GisMakeExtent(120, -10, 170, 10))));
  layer.Extent = GisMakeExtent(120, -10, 170, 10);
  EXPECT_TRUE(GisExtentIsEmpty(layer.GetProjectedExtent()));
  EXPECT_TRUE(GisExtentIsEmpty(layer.ProjectedExtent));
  // Partly visible: the edge points that convert give a finite box.
  layer.Extent = GisMakeExtent(-170, -10, 10, 10);
  const TGIS_Extent pe = layer.GetProjectedExtent();
  EXPECT_TRUE(std::isfinite(pe.XMin) && std::isfinite(pe.XMax) && std::isfinite(pe.YMin) && std::isfinite(pe.YMax));
  EXPECT_FALSE(GisExtentIsEmpty(pe));
}

TEST_F(DegreesInMetres, EmptyAndWorldExtents) {
  Show(Make("MER"));
  EXPECT_TRUE(GisExtentIsEmpty(layer.ExtentToViewer(GisEmptyExtent())));
  EXPECT_TRUE(GisExtentIsEmpty(layer.ExtentFromViewer(GisEmptyExtent())));
  EXPECT_TRUE(GisExtentsEqual(layer.ExtentFromViewer(GisWorldExtent()), GisWorldExtent()));
  layer.Extent = GisEmptyExtent();
  EXPECT_TRUE(GisExtentsEqual(layer.GetProjectedExtent(), GisEmptyExtent()));
  // A degenerate extent (a single point) has no edge sampling but converts.
  layer.Extent = GisMakeExtent(10, 20, 10, 20);
  const TGIS_Extent e = layer.GetProjectedExtent();
  const TGIS_Point p = layer.PointToViewer({10, 20});
  EXPECT_DOUBLE_EQ(e.XMin, p.X);
  EXPECT_DOUBLE_EQ(e.YMax, p.Y);
}

// ---------------------------------------------------------------------------
// Agreement with PROJ

struct ProjRow {
  std::string kind;
  std::string datum;
  double latTs = 0, lon0 = 0, x0 = 0, y0 = 0;
  std::vector<double> values;
};

std::vector<ProjRow> LoadProjRows(double& tolerance) {
  std::ifstream in(std::string(ORVANE_TEST_DATA_DIR) + "/layers/layer_viewer.txt");
  EXPECT_TRUE(in) << "layer_viewer.txt";
  std::vector<ProjRow> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("# tolerance: ", 0) == 0) tolerance = std::stod(line.substr(13));
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    ProjRow r;
    fields >> r.kind >> r.datum >> r.latTs >> r.lon0 >> r.x0 >> r.y0;
    for (double v; fields >> v;) r.values.push_back(v);
    rows.push_back(r);
  }
  return rows;
}

// Layers in decimal degrees on WGS 84 (with projection "GED" and without
// one), on ED50 (seven parameters) and on NAD27 (Molodensky), in Mercator
// viewers in metres: points both ways and extents, against PROJ.
TEST(LayerCoordinatesAgainstProj, PointsAndExtentsInAMercatorViewer) {
  double tolerance = 0;
  const std::vector<ProjRow> rows = LoadProjRows(tolerance);
  ASSERT_GT(tolerance, 0);
  constexpr double kMetresPerDegree = 111319.49;
  ASSERT_GT(rows.size(), 400u);
  int checked = 0;
  for (const bool withoutProjection : {false, true}) {
    for (const ProjRow& r : rows) {
      if (withoutProjection && r.datum != "WGE") continue;
      SCOPED_TRACE(r.kind + " " + r.datum + " lat_ts " + std::to_string(r.latTs) + " lon_0 " +
                   std::to_string(r.lon0) + (withoutProjection ? " (layer without projection)" : ""));
      TestViewer viewer;
      PlainLayer layer;
      viewer.AddLayer(&layer);
      viewer.Units = TGIS_Units(gisUnitsTypeMeter);
      layer.Units = TGIS_Units(gisUnitsTypeDegreeDecimal);
      auto mercator = Mercator(r.latTs, r.lon0, r.x0, r.y0);
      viewer.Projection = mercator.get();
      if (!withoutProjection) layer.SetProjection(Geodetic(r.datum.c_str()));
      const std::vector<double>& v = r.values;
      if (r.kind == "to") {
        ASSERT_EQ(v.size(), 4u);
        const TGIS_Point p = layer.PointToViewer({v[0], v[1]});
        EXPECT_NEAR(p.X, v[2], tolerance) << v[0] << " " << v[1];
        EXPECT_NEAR(p.Y, v[3], tolerance) << v[0] << " " << v[1];
      } else if (r.kind == "from") {
        ASSERT_EQ(v.size(), 4u);
        const TGIS_Point p = layer.PointFromViewer({v[0], v[1]});
        // On the ground: a longitude difference shrinks with the latitude.
        EXPECT_NEAR((p.X - v[2]) * kMetresPerDegree * std::cos(v[3] * kDeg), 0, tolerance) << v[0] << " " << v[1];
        EXPECT_NEAR((p.Y - v[3]) * kMetresPerDegree, 0, tolerance) << v[0] << " " << v[1];
      } else {
        ASSERT_EQ(r.kind, "extent");
        ASSERT_EQ(v.size(), 9u);
        const TGIS_Extent source = GisMakeExtent(v[1], v[2], v[3], v[4]);
        TGIS_Extent e;
        if (v[0] == 8) {
          e = layer.ExtentToViewer(source);
        } else {
          layer.Extent = source;
          e = layer.GetProjectedExtent();
          EXPECT_TRUE(GisExtentsEqual(e, layer.ProjectedExtent));
        }
        EXPECT_NEAR(e.XMin, v[5], tolerance);
        EXPECT_NEAR(e.YMin, v[6], tolerance);
        EXPECT_NEAR(e.XMax, v[7], tolerance);
        EXPECT_NEAR(e.YMax, v[8], tolerance);
      }
      ++checked;
    }
  }
  EXPECT_GT(checked, 500);
}

// ---------------------------------------------------------------------------
// Screen and drawing extents

TEST(LayerScreenExtent, FromTheViewerOrNothing) {
  PlainLayer alone;
  TGIS_Extent e = GisMakeExtent(1, 2, 3, 4);
  alone.GetScreenExtent(e);
  EXPECT_TRUE(GisExtentIsEmpty(e));
  e = GisMakeExtent(1, 2, 3, 4);
  alone.GetDrawExtent(e);
  EXPECT_TRUE(GisExtentIsEmpty(e));

  TestViewer viewer;
  PlainLayer layer;
  viewer.AddLayer(&layer);
  viewer.Width = 200;
  viewer.Height = 100;
  viewer.ShowExtent(GisMakeExtent(0, 0, 2000, 1000));  // zoom 0.1
  layer.GetScreenExtent(e);
  EXPECT_TRUE(GisExtentsEqual(e, GisMakeExtent(0, 0, 2000, 1000)));
  // During a full paint the drawing extent is clipped to the full extent.
  viewer.OffsetX = -500;
  viewer.FullPaint = true;
  layer.GetDrawExtent(e);
  EXPECT_TRUE(GisExtentsEqual(e, GisMakeExtent(0, 0, 1500, 1000)));
  layer.GetScreenExtent(e);
  EXPECT_TRUE(GisExtentsEqual(e, GisMakeExtent(-500, 0, 1500, 1000)));
}

TEST(LayerScreenExtent, ZoomNotAboveZeroFailsTheAssertion) {
  TestViewer viewer;
  PlainLayer layer;
  viewer.AddLayer(&layer);
  viewer.ShowExtent(GisMakeExtent(0, 0, 10, 10));
  for (const double zoom : {0.0, -1.0}) {
    viewer.Zoom = zoom;
    TGIS_Extent e;
    try {
      layer.GetScreenExtent(e);
      ADD_FAILURE() << "no assertion for zoom " << zoom;
    } catch (const EAssertionFailed& error) {
      EXPECT_NE(std::string(error.what()).find("Zoom must be > 0"), std::string::npos);
    }
    EXPECT_THROW(layer.GetDrawExtent(e), EAssertionFailed);
  }
}

}  // namespace
