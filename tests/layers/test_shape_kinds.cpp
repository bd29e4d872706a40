/*
 * Tests for the four shape kinds made by GisCreateShape: point, multipoint, arc and polygon. Each
 * test builds a shape with AddPart and AddPoint, or with StorePoint. It then checks the counts,
 * extents, record sizes, distances, lengths, areas and centroids that each kind derives from those
 * points. The helpers Points and Pairs copy one part into plain X, Y pairs, so a whole part can be
 * compared in one expectation. Lock levels change how points are read and written: at level 2 or
 * above they are layer coordinates, and at level 0 or 1 AddPoint and GetPoint go through the
 * viewer's conversion.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

#include "Assert.h"
#include "GisLayerVector.h"
#include "GisParams.h"
#include "GisShape.h"
#include "TestViewer.h"

namespace {

// A quiet NaN builds points whose coordinates are no number; the last test checks that distances
// and extents skip such points.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Reads every point of one part in index order, up to GetPartSize, so a test can compare the
// part's full contents; the shape is only borrowed.
std::vector<TGIS_Point> Points(const std::unique_ptr<TGIS_Shape>& s, std::int32_t part) {
  std::vector<TGIS_Point> out;
  for (std::int32_t i = 0; i < s->GetPartSize(part); ++i) out.push_back(s->GetPoint(part, i));
  return out;
}

// Keeps only X and Y so that parts compare as vectors of std::pair, which gtest can compare and
// print on failure.
std::vector<std::pair<double, double>> Pairs(const std::vector<TGIS_Point>& pts) {
  std::vector<std::pair<double, double>> out;
  for (const TGIS_Point& p : pts) out.emplace_back(p.X, p.Y);
  return out;
}

TEST(ShapeKinds, CreateShapeMakesTheFourKinds) {
  TGIS_LayerVector layer;
  for (TGIS_ShapeType t : {gisShapeTypePoint, gisShapeTypeMultiPoint, gisShapeTypeArc, gisShapeTypePolygon}) {
    auto s = GisCreateShape(t, &layer, 12);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->ShapeType(), t);
    EXPECT_EQ(s->Uid(), 12);
    EXPECT_EQ(s->Layer(), &layer);
    EXPECT_TRUE(s->IsEmpty());
    EXPECT_EQ(s->GetNumPoints(), 0);
    EXPECT_EQ(s->GetNumParts(), 0);
    EXPECT_EQ(s->RecordSize(), 0u);
    // The distance from an empty shape is the finite value 1.7e308, not an infinity.
    EXPECT_DOUBLE_EQ(s->DistanceToPoint(GisMakePoint(0, 0)), 1.7e308);
    EXPECT_FALSE(s->Relate(s.get(), "T*T***T"));
    EXPECT_TRUE(GisExtentIsEmpty(s->GetExtent()));
    std::unique_ptr<TGIS_Shape> copy(s->CreateCopy());
    EXPECT_EQ(copy->ShapeType(), t);
    EXPECT_TRUE(copy->IsEmpty());
  }
  // Codes 0, 1, 6, 8 and 255 are none of the four kinds, so the factory returns null for them.
  for (int t : {0, 1, 6, 8, 255})
    EXPECT_EQ(GisCreateShape(static_cast<TGIS_ShapeType>(t), &layer, 1), nullptr) << t;
}

TEST(ShapeKinds, PointHoldsOnePoint) {
  auto p = GisCreateShape(gisShapeTypePoint, nullptr, 0);
  EXPECT_EQ(p->GetNumPoints(), 0);
  EXPECT_EQ(p->GetNumParts(), 0);
  p->AddPart();
  p->AddPoint(GisMakePoint(1, 2));
  EXPECT_EQ(p->GetNumPoints(), 1);
  EXPECT_EQ(p->GetNumParts(), 1);
  EXPECT_EQ(p->GetPartSize(0), 1);
  // A point holds one position, so a second AddPoint replaces the first: the count stays 1 and (3,
  // 4) is what remains.
  p->AddPoint(GisMakePoint(3, 4));
  EXPECT_EQ(p->GetNumPoints(), 1);
  EXPECT_DOUBLE_EQ(p->GetPoint(7, 9).X, 3);  // the part and index are ignored
  const TGIS_Extent e = p->GetExtent();
  EXPECT_DOUBLE_EQ(e.XMin, 3);
  EXPECT_DOUBLE_EQ(e.XMax, 3);
  EXPECT_DOUBLE_EQ(e.YMin, 4);
  // A point record has no header and 16 bytes of points, the two doubles X and Y, which matches
  // the 16-byte array mapped below.
  EXPECT_EQ(p->HeaderSize(), 0u);
  EXPECT_EQ(p->PointsSize(), 16u);
  EXPECT_DOUBLE_EQ(p->GetCentroid().Y, 4);

  TGIS_Point nearest;
  // The distance from the origin to (3, 4) is sqrt(9 + 16) = 5; part indexes other than 0 raise
  // EAssertionFailed.
  EXPECT_DOUBLE_EQ(p->DistanceToPart(GisMakePoint(0, 0), 0, nearest, 0), 5);
  EXPECT_DOUBLE_EQ(nearest.X, 3);
  EXPECT_THROW(p->DistanceToPart(GisMakePoint(0, 0), -1, nearest, 0), EAssertionFailed);
  EXPECT_THROW(p->DistanceToPart(GisMakePoint(0, 0), 2, nearest, 0), EAssertionFailed);

  // Straight from a record, and a point added without AddPart.
  const double xy[2] = {5, 6};
  // The trailing true maps the two-double array directly. The first AddPoint turns mapping off and
  // leaves the caller's array unchanged, so the edit goes into the shape's own storage.
  TGIS_ShapePoint mapped(nullptr, reinterpret_cast<const std::uint8_t*>(xy), sizeof xy, nullptr, 1, true);
  EXPECT_DOUBLE_EQ(mapped.GetPoint(0, 0).Y, 6);
  mapped.AddPoint(GisMakePoint(8, 8));
  EXPECT_FALSE(mapped.IsMapped());
  EXPECT_DOUBLE_EQ(xy[0], 5);
  // Without AddPart the point is still taken: the count becomes 1 and the shape is no longer
  // empty.
  auto bare = GisCreateShape(gisShapeTypePoint, nullptr, 0);
  bare->AddPoint(GisMakePoint(1, 1));
  EXPECT_EQ(bare->GetNumPoints(), 1);
  EXPECT_FALSE(bare->IsEmpty());
}

TEST(ShapeKinds, PointUnlockWidensTheLayerBelowLevelThree) {
  TGIS_LayerVector layer;
  auto p = GisCreateShape(gisShapeTypePoint, &layer, 1);
  // At lock level 2, AddPoint does not grow the layer extent; the Unlock that follows is what adds
  // (4, 5).
  p->Lock(2);
  p->AddPart();
  p->AddPoint(GisMakePoint(4, 5));
  EXPECT_TRUE(GisExtentIsEmpty(layer.Extent));
  p->Unlock();
  EXPECT_DOUBLE_EQ(layer.Extent.XMax, 4);
  // At level 3 the Unlock leaves the layer extent at XMax 4 even though (9, 9) was added; each
  // Unlock here returns the level to 0.
  p->Lock(3);
  p->AddPoint(GisMakePoint(9, 9));
  p->Unlock();
  EXPECT_DOUBLE_EQ(layer.Extent.XMax, 4);
  EXPECT_EQ(p->LockLevel(), 0);
}

TEST(ShapeKinds, MultiPointIgnoresThePartIndex) {
  auto m = GisCreateShape(gisShapeTypeMultiPoint, nullptr, 0);
  m->AddPart();
  EXPECT_TRUE(m->IsEmpty());
  // Points (0,10), (1,9), (2,8) and (3,7) all go into the one part, so the box is 0..3 by 7..10
  // and the centroid X is the box centre, 1.5.
  for (int i = 0; i < 4; ++i) m->AddPoint(GisMakePoint(i, 10 - i));
  EXPECT_EQ(m->GetNumParts(), 1);
  EXPECT_EQ(m->GetNumPoints(), 4);
  // Any part index reaches the single part: GetPartSize(3) and GetPoint(5, 2) answer as if asked
  // for part 0.
  EXPECT_EQ(m->GetPartSize(3), 4);
  EXPECT_DOUBLE_EQ(m->GetPoint(5, 2).X, 2);
  // The header is 36 bytes, and the exported record is that header plus 4 points of 16 bytes each,
  // 100 bytes in all.
  EXPECT_EQ(m->HeaderSize(), 36u);
  const TGIS_Extent e = m->GetExtent();
  EXPECT_DOUBLE_EQ(e.XMin, 0);
  EXPECT_DOUBLE_EQ(e.YMin, 7);
  EXPECT_DOUBLE_EQ(e.XMax, 3);
  EXPECT_DOUBLE_EQ(e.YMax, 10);
  EXPECT_DOUBLE_EQ(m->GetCentroid().X, 1.5);
  TGIS_Point nearest;
  // The nearest point to (2.5, 8) is (2, 8), half a unit away.
  EXPECT_DOUBLE_EQ(m->DistanceToPart(GisMakePoint(2.5, 8), 0, nearest, 0), 0.5);
  EXPECT_DOUBLE_EQ(nearest.X, 2);
  // Index 4 is past the last point, and GetPoint returns an invalid point instead of throwing.
  EXPECT_FALSE(GisPointIsValid(m->GetPoint(0, 4)));

  std::vector<std::uint8_t> rec;
  m->ExportShapeRecord(rec);
  ASSERT_EQ(rec.size(), 36u + 64u);
  TGIS_ShapeMultiPoint mapped(nullptr, rec.data(), rec.size(), nullptr, 2, true);
  EXPECT_EQ(mapped.GetNumPoints(), 4);
  EXPECT_DOUBLE_EQ(mapped.GetLastPoint().Y, 7);
  std::unique_ptr<TGIS_Shape> copy(mapped.CreateCopy());
  // A copy of the mapped multipoint has a header capacity of 64 bytes and can be edited: a fifth
  // point widens its extent to XMin -1.
  EXPECT_EQ(copy->HeaderCapacity(), 64u);
  copy->AddPoint(GisMakePoint(-1, -1));
  EXPECT_EQ(copy->GetNumPoints(), 5);
  EXPECT_DOUBLE_EQ(copy->GetExtent().XMin, -1);
}

TEST(ShapeKinds, ArcPartsStartAsADegenerateSegment) {
  auto a = GisCreateShape(gisShapeTypeArc, nullptr, 0);
  a->AddPart();
  // The first point of a part is stored twice, as a zero-length segment; the next point replaces
  // the duplicate end, and later points are appended.
  a->AddPoint(GisMakePoint(1, 1));
  EXPECT_EQ(Pairs(Points(a, 0)), (std::vector<std::pair<double, double>>{{1, 1}, {1, 1}}));
  a->AddPoint(GisMakePoint(2, 2));
  EXPECT_EQ(Pairs(Points(a, 0)), (std::vector<std::pair<double, double>>{{1, 1}, {2, 2}}));
  a->AddPoint(GisMakePoint(3, 1));
  EXPECT_EQ(Pairs(Points(a, 0)), (std::vector<std::pair<double, double>>{{1, 1}, {2, 2}, {3, 1}}));
  // Without a part the first point starts one.
  auto b = GisCreateShape(gisShapeTypeArc, nullptr, 0);
  // AddPoint with no part opens one and again stores its first point twice, so the count is 2.
  b->AddPoint(GisMakePoint(4, 4));
  EXPECT_EQ(b->GetNumParts(), 1);
  EXPECT_EQ(b->GetNumPoints(), 2);
}

TEST(ShapeKinds, PolygonRingsStayClosed) {
  auto p = GisCreateShape(gisShapeTypePolygon, nullptr, 0);
  p->AddPart();
  // Every ring keeps its first point repeated at the end. New points go in before that closing
  // copy, so after (10, 0) and (10, 10) the ring reads (0,0), (10,0), (10,10), (0,0).
  p->AddPoint(GisMakePoint(0, 0));
  EXPECT_EQ(Pairs(Points(p, 0)), (std::vector<std::pair<double, double>>{{0, 0}, {0, 0}}));
  p->AddPoint(GisMakePoint(10, 0));
  p->AddPoint(GisMakePoint(10, 10));
  EXPECT_EQ(Pairs(Points(p, 0)), (std::vector<std::pair<double, double>>{{0, 0}, {10, 0}, {10, 10}, {0, 0}}));
  p->AddPoint(GisMakePoint(0, 0));  // closes the ring itself
  EXPECT_EQ(p->GetNumPoints(), 4);
  // A second ring closes on its own first point (2, 2), and ring 0 keeps its four points.
  p->AddPart();
  p->AddPoint(GisMakePoint(2, 2));
  p->AddPoint(GisMakePoint(3, 2));
  EXPECT_EQ(Pairs(Points(p, 1)), (std::vector<std::pair<double, double>>{{2, 2}, {3, 2}, {2, 2}}));
  EXPECT_EQ(Pairs(Points(p, 0)).size(), 4u);
}

TEST(ShapeKinds, DistancesToParts) {
  auto square = GisCreateShape(gisShapeTypePolygon, nullptr, 0);
  square->AddPart();
  // The four corners are added in turn, and the ring closes itself back to (0, 0).
  for (auto [x, y] : {std::pair{0, 0}, {0, 100}, {100, 100}, {100, 0}}) square->AddPoint(GisMakePoint(x, y));
  TGIS_Point nearest;
  struct Case {
    TGIS_Point p;
    double limit;
    double distance;
    TGIS_Point nearest;
  };
  // Inside the square, a positive limit changes the answer. With edges 20 away and limit 10, the
  // distance is 9 and the nearest point is the query point itself; with limit 30 it is 18 at (0,
  // 50); with limit -1 it is the plain 20. Outside, the true distance is used: (-3, -4) is 5 from
  // the corner (0, 0).
  const Case cases[] = {
      {GisMakePoint(20, 50), 10, 9, GisMakePoint(20, 50)},   // inside, edges 20 away: the limit, lowered
      {GisMakePoint(20, 50), 30, 18, GisMakePoint(0, 50)},   // inside, an edge within the limit
      {GisMakePoint(20, 50), -1, 20, GisMakePoint(0, 50)},   // no limit: the edge
      {GisMakePoint(-3, 50), 10, 3, GisMakePoint(0, 50)},    // outside
      {GisMakePoint(-3, -4), 10, 5, GisMakePoint(0, 0)},
  };
  for (const Case& c : cases) {
    double d = square->DistanceToPart(c.p, 0, nearest, c.limit);
    EXPECT_DOUBLE_EQ(d, c.distance) << c.p.X << "," << c.p.Y << " limit " << c.limit;
    EXPECT_DOUBLE_EQ(nearest.X, c.nearest.X);
    EXPECT_DOUBLE_EQ(nearest.Y, c.nearest.Y);
  }
  // Parts -1 and 2 throw, while part 1 of this one-ring polygon returns 1.7e308.
  EXPECT_THROW(square->DistanceToPart(GisMakePoint(0, 0), -1, nearest, 0), EAssertionFailed);
  EXPECT_THROW(square->DistanceToPart(GisMakePoint(0, 0), 2, nearest, 0), EAssertionFailed);
  EXPECT_DOUBLE_EQ(square->DistanceToPart(GisMakePoint(0, 0), 1, nearest, 0), 1.7e308);

  auto arc = GisCreateShape(gisShapeTypeArc, nullptr, 0);
  arc->AddPart();
  arc->AddPoint(GisMakePoint(0, 0));
  arc->AddPoint(GisMakePoint(10, 0));
  arc->AddPoint(GisMakePoint(10, 10));
  arc->AddPart();
  arc->AddPoint(GisMakePoint(50, 50));
  // (12, 5) is 2 from the vertical segment (10,0)-(10,10), with nearest point (10, 5); (5, 0) lies
  // on the first segment, so its distance is 0.
  EXPECT_DOUBLE_EQ(arc->DistanceToPart(GisMakePoint(12, 5), 0, nearest, 0), 2);
  EXPECT_DOUBLE_EQ(nearest.X, 10);
  EXPECT_DOUBLE_EQ(nearest.Y, 5);
  EXPECT_DOUBLE_EQ(arc->DistanceToPart(GisMakePoint(5, 0), 0, nearest, 0), 0);
  // Part 1 is (50, 50) stored twice, so (53, 54) is sqrt(9 + 16) = 5 away, the same as
  // DistanceToPoint gives over the whole shape.
  EXPECT_DOUBLE_EQ(arc->DistanceToPart(GisMakePoint(53, 54), 1, nearest, 0), 5);
  EXPECT_DOUBLE_EQ(arc->DistanceToPoint(GisMakePoint(53, 54)), 5);
  // A tie goes to the earlier segment.
  arc->DistanceToPart(GisMakePoint(10, 0), 0, nearest, 0);
  EXPECT_DOUBLE_EQ(nearest.X, 10);
  EXPECT_DOUBLE_EQ(nearest.Y, 0);
}

TEST(ShapeKinds, LengthsAreasAndCentroids) {
  auto arc = GisCreateShape(gisShapeTypeArc, nullptr, 0);
  arc->AddPart();
  // With index -1 each StorePoint puts its point after the earlier ones. Part 0 is then 5 from
  // (0,0) to (3,4), 0 for the repeat and 2 up to (3,6), 7 in all.
  for (auto [x, y] : {std::pair{0.0, 0.0}, {3.0, 4.0}, {3.0, 4.0}, {3.0, 6.0}}) arc->StorePoint(0, -1, GisMakePoint(x, y));
  arc->AddPart();
  arc->AddPoint(GisMakePoint(10, 10));
  arc->AddPoint(GisMakePoint(10, 11));
  EXPECT_DOUBLE_EQ(arc->PartLength(0), 7);  // the repeated point adds nothing
  EXPECT_DOUBLE_EQ(arc->PartLength(1), 1);
  // Part indexes out of range give length 0 instead of throwing.
  EXPECT_DOUBLE_EQ(arc->PartLength(2), 0);
  EXPECT_DOUBLE_EQ(arc->PartLength(-1), 0);
  // The total length is 7 + 1 = 8, and an arc has no area.
  EXPECT_DOUBLE_EQ(arc->Length(), 8);
  EXPECT_DOUBLE_EQ(arc->Area(), 0);

  // A square ring with a square hole wound the other way.
  auto p = GisCreateShape(gisShapeTypePolygon, nullptr, 0);
  p->AddPart();
  for (auto [x, y] : {std::pair{0, 0}, {0, 10}, {10, 10}, {10, 0}}) p->AddPoint(GisMakePoint(x, y));
  EXPECT_DOUBLE_EQ(p->Area(), 100);
  EXPECT_DOUBLE_EQ(p->GetCentroid().X, 5);
  EXPECT_DOUBLE_EQ(p->GetCentroid().Y, 5);
  p->AddPart();
  for (auto [x, y] : {std::pair{6, 6}, {8, 6}, {8, 8}, {6, 8}}) p->AddPoint(GisMakePoint(x, y));
  // The 2 by 2 hole, wound the other way, subtracts: 100 - 4 = 96. The perimeter counts both
  // rings: 40 + 8 = 48.
  EXPECT_DOUBLE_EQ(p->Area(), 96);
  EXPECT_DOUBLE_EQ(p->Length(), 48);
  EXPECT_DOUBLE_EQ(p->PartLength(1), 8);
  // The centroid weighs each ring's centre by its signed area: the outer ring (100 at x 5) minus
  // the hole (4 at x 7), over 96.
  EXPECT_NEAR(p->GetCentroid().X, (100 * 5 - 4 * 7) / 96.0, 1e-12);

  // No area: the centre of the box.
  auto flat = GisCreateShape(gisShapeTypePolygon, nullptr, 0);
  flat->AddPart();
  flat->AddPoint(GisMakePoint(0, 0));
  // The two points make a ring with no area, so the centroid is the centre of the box (0,0)-(4,2),
  // which is (2, 1).
  flat->AddPoint(GisMakePoint(4, 2));
  EXPECT_DOUBLE_EQ(flat->Area(), 0);
  EXPECT_DOUBLE_EQ(flat->GetCentroid().X, 2);
  EXPECT_DOUBLE_EQ(flat->GetCentroid().Y, 1);
  // A polygon with no parts reports zero area and zero length.
  auto empty = GisCreateShape(gisShapeTypePolygon, nullptr, 0);
  EXPECT_DOUBLE_EQ(empty->Area(), 0);
  EXPECT_DOUBLE_EQ(empty->Length(), 0);
}

TEST(ShapeKinds, SmartSizeComesFromTheFieldOrTheParams) {
  TGIS_LayerVector layer;
  layer.AddField("SIZE", gisFieldTypeNumber, 5, 0);
  auto arc = GisCreateShape(gisShapeTypeArc, &layer, 1);
  auto point = GisCreateShape(gisShapeTypePoint, &layer, 2);
  auto multi = GisCreateShape(gisShapeTypeMultiPoint, &layer, 3);
  TGIS_ParamsSectionVector* section = layer.Params;
  ASSERT_NE(section, nullptr);
  section->Shape = nullptr;
  section->GetLine()->SetSmartSize(30);
  section->GetMarker()->SetSmartSize(40);
  // An arc takes its size from the line settings (30), a multipoint from the marker settings (40),
  // and the single point gets 0 here.
  EXPECT_EQ(arc->GetSmartSize(), 30);
  EXPECT_EQ(point->GetSmartSize(), 0);
  EXPECT_EQ(multi->GetSmartSize(), 40);
  section->Shape = nullptr;
  // Once the line settings name the field SIZE, the arc reads its edited value: 17 gives 17, text
  // that is not a number gives 0, and a field the layer lacks also gives 0.
  section->GetLine()->SetSmartSizeField("SIZE");
  arc->EnsureEditedValues().Add(Variant(17));
  EXPECT_EQ(arc->GetSmartSize(), 17);
  arc->EnsureEditedValues().SetValue(0, Variant("not a number"));
  EXPECT_EQ(arc->GetSmartSize(), 0);
  section->Shape = nullptr;
  section->GetLine()->SetSmartSizeField("MISSING");
  EXPECT_EQ(arc->GetSmartSize(), 0);
}

TEST(ShapeKinds, PointsAreViewerCoordinatesBelowLevelTwo) {
  orvane_test::TestViewer viewer;
  // A quarter-turn rotation makes viewer and layer coordinates differ, which the assertion on
  // stored depends on.
  viewer.SetRotationAngle(std::numbers::pi / 2);
  TGIS_LayerVector layer;
  viewer.AddLayer(&layer);
  for (TGIS_ShapeType t : {gisShapeTypePoint, gisShapeTypeMultiPoint, gisShapeTypeArc, gisShapeTypePolygon}) {
    auto s = GisCreateShape(t, &layer, 1);
    s->AddPart();
    const TGIS_Point v = GisMakePoint(3, 1);
    s->AddPoint(v);  // viewer coordinates at level 0
    const TGIS_Point stored = layer.PointFromViewer(v);
    ASSERT_FALSE(GisPointsEqual(stored, v));
    // At lock level 2, GetPoint returns the stored layer coordinates. At level 1 it converts back
    // to the viewer's (3, 1), and GetPoint3D reports Z as 0.
    s->Lock(2);
    EXPECT_NEAR(s->GetPoint(0, 0).X, stored.X, 1e-9) << t;
    EXPECT_NEAR(s->GetPoint(0, 0).Y, stored.Y, 1e-9) << t;
    s->Unlock();
    s->Lock(1);
    EXPECT_NEAR(s->GetPoint(0, 0).X, 3, 1e-9) << t;
    EXPECT_NEAR(s->GetPoint3D(0, 0).Y, 1, 1e-9) << t;
    EXPECT_EQ(s->GetPoint3D(0, 0).Z, 0);
    s->Unlock();
    const TGIS_Extent e = s->GetExtent();  // layer units
    EXPECT_NEAR(e.XMin, stored.X, 1e-9) << t;
  }
}

TEST(ShapeKinds, NoNumberPointsAreSkippedByDistances) {
  auto m = GisCreateShape(gisShapeTypeMultiPoint, nullptr, 0);
  // The NaN point is skipped, so the distance from the origin is that of (3, 4), which is 5.
  m->AddPoint(GisMakePoint(kNaN, kNaN));
  m->AddPoint(GisMakePoint(3, 4));
  TGIS_Point nearest;
  EXPECT_DOUBLE_EQ(m->DistanceToPart(GisMakePoint(0, 0), 0, nearest, 0), 5);
  auto p = GisCreateShape(gisShapeTypePoint, nullptr, 0);
  p->AddPoint(GisMakePoint(kNaN, 1));
  // A point with a NaN X has no usable position: its distance is 1.7e308 and its extent is empty,
  // and its distance to the multipoint comes back as 1e308.
  EXPECT_DOUBLE_EQ(p->DistanceToPart(GisMakePoint(0, 0), 0, nearest, 0), 1.7e308);
  EXPECT_TRUE(GisExtentIsEmpty(p->GetExtent()));
  EXPECT_DOUBLE_EQ(p->DistanceToShape(m.get()), 1e308);
}

}  // namespace
