/*
 * Tests the shape classes beneath a layer: how record bytes are laid out and how their buffers
 * grow, how damaged records are refused, parts, points and extents under the lock levels,
 * distances and relations, and how shapes enter a layer's list, spatial index and parameters.
 * LineRecord writes the record content an arc or polygon is read from: a 32-byte box, the part and
 * point counts at 32 and 36, the part starts from 40, then 16 bytes per point. A shape built over
 * those bytes with the last constructor argument true reads them in place until MakeOwned or
 * CreateCopy gives it buffers of its own. Arc and Square build owned shapes point by point for the
 * other tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "Assert.h"
#include "GisLayerVector.h"
#include "GisParams.h"
#include "GisProjections.h"
#include "GisRTree.h"
#include "GisResource.h"
#include "GisShape.h"
#include "TestViewer.h"

namespace {

// Stands for a point or box value that is no number; the tests check that such values are left out
// of measures and extents.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Record content (after the shape type code) of an arc or polygon.
std::vector<std::uint8_t> LineRecord(const std::vector<std::int32_t>& starts, const std::vector<TGIS_Point>& points,
                                     TGIS_Extent box = GisMakeExtent(0, 0, 0, 0)) {
  // Two parts of three points need 40 + 8 + 48 = 96 bytes.
  std::vector<std::uint8_t> r(40 + 4 * starts.size() + 16 * points.size());
  auto put32 = [&](std::size_t at, std::int32_t v) { std::memcpy(&r[at], &v, 4); };
  auto put64 = [&](std::size_t at, double v) { std::memcpy(&r[at], &v, 8); };
  put64(0, box.XMin);
  put64(8, box.YMin);
  put64(16, box.XMax);
  put64(24, box.YMax);
  // The counts come from the vectors, so a record that disagrees with its contents has to be made
  // afterwards with Patch32.
  put32(32, static_cast<std::int32_t>(starts.size()));
  put32(36, static_cast<std::int32_t>(points.size()));
  for (std::size_t i = 0; i < starts.size(); ++i) put32(40 + 4 * i, starts[i]);
  std::size_t at = 40 + 4 * starts.size();
  for (const TGIS_Point& p : points) {
    put64(at, p.X);
    put64(at + 8, p.Y);
    at += 16;
  }
  return r;
}

// Points (i, 2i): Line(3) gives (0,0), (1,2), (2,4), so its last Y is 4.
std::vector<TGIS_Point> Line(int n) {
  std::vector<TGIS_Point> pts;
  for (int i = 0; i < n; ++i) pts.push_back(GisMakePoint(i, i * 2));
  return pts;
}

// An owned arc built point by point in layer units.
std::unique_ptr<TGIS_Shape> Arc(const std::vector<std::vector<TGIS_Point>>& parts, TGIS_LayerVector* layer = nullptr,
                                std::int32_t uid = 0) {
  // Each inner vector starts a new part; with an empty list the shape has no part at all.
  auto s = GisCreateShape(gisShapeTypeArc, layer, uid);
  for (const auto& part : parts) {
    s->AddPart();
    for (const TGIS_Point& p : part) s->AddPoint(p);
  }
  return s;
}

// Four corners, with the ring left unclosed; the tests read its area as 100 and its centroid as
// (5, 5).
std::unique_ptr<TGIS_Shape> Square(double x0, double y0, double size, TGIS_LayerVector* layer = nullptr) {
  auto s = GisCreateShape(gisShapeTypePolygon, layer, 0);
  s->AddPart();
  s->AddPoint(GisMakePoint(x0, y0));
  s->AddPoint(GisMakePoint(x0, y0 + size));
  s->AddPoint(GisMakePoint(x0 + size, y0 + size));
  s->AddPoint(GisMakePoint(x0 + size, y0));
  return s;
}

void ExpectExtent(const TGIS_Extent& e, double xmin, double ymin, double xmax, double ymax) {
  EXPECT_DOUBLE_EQ(e.XMin, xmin);
  EXPECT_DOUBLE_EQ(e.YMin, ymin);
  EXPECT_DOUBLE_EQ(e.XMax, xmax);
  EXPECT_DOUBLE_EQ(e.YMax, ymax);
}

// ---------------------------------------------------------------------------
// Layout and buffers

TEST(ShapeBuffers, CopyOfAMappedRecordGetsRoomForOneMorePartAndPoint) {
  // For each case the header holds 40 bytes plus 4 per part, and the points 16 bytes each.
  struct Case {
    int parts;
    int points;
    std::size_t header;
    std::size_t headerCapacity;
    std::size_t pointsSize;
    std::size_t pointsCapacity;
  };
  // 14 points are the nearest reachable size below 240 bytes (224, 32 spare).
  const Case cases[] = {
      {5, 15, 60, 128, 240, 512},
      {4, 14, 56, 64, 224, 256},
      {1, 1, 44, 64, 16, 256},
      {6, 16, 64, 128, 256, 512},
  };
  // Part starts 0, 1, 2, ... are ascending and start at 0, so each record passes the checks that
  // BadRecords breaks.
  for (const Case& c : cases) {
    std::vector<std::int32_t> starts;
    for (int i = 0; i < c.parts; ++i) starts.push_back(i);
    std::vector<std::uint8_t> rec = LineRecord(starts, Line(c.points));
    TGIS_ShapeArc mapped(nullptr, rec.data(), rec.size(), nullptr, 1, true);
    EXPECT_EQ(mapped.HeaderSize(), c.header);
    EXPECT_EQ(mapped.PointsSize(), c.pointsSize);
    EXPECT_EQ(mapped.RecordSize(), c.header + c.pointsSize);
    // The expected capacities show that the owned copy has room for one more part and point: 4
    // parts need 56 + 4 = 60 bytes and get 64, while 5 parts need 64 and get 128; 14 points need
    // 224 + 16 = 240 bytes and get 256, while 15 need 256 and get 512.
    mapped.MakeOwned();
    EXPECT_FALSE(mapped.IsMapped());
    EXPECT_EQ(mapped.HeaderCapacity(), c.headerCapacity) << c.parts << " parts";
    EXPECT_EQ(mapped.PointsCapacity(), c.pointsCapacity) << c.points << " points";
    EXPECT_NE(mapped.HeaderBuffer(), rec.data());
    // The owned header is a byte-for-byte copy of the mapped one.
    EXPECT_EQ(std::memcmp(mapped.HeaderBuffer(), rec.data(), c.header), 0);
  }
}

TEST(ShapeBuffers, BuildingPointByPointGrowsInSteps) {
  auto s = GisCreateShape(gisShapeTypeArc, nullptr, 0);
  // Lock level 2 defers the box until Unlock, so the growth of the buffers is tested apart from
  // extent updates.
  s->Lock(2);
  s->AddPart();
  // Starting a part gives the minimum buffers: 64 bytes of header and 256 of points.
  EXPECT_EQ(s->HeaderCapacity(), 64u);
  EXPECT_EQ(s->PointsCapacity(), 256u);
  for (int i = 0; i < 15; ++i) s->AddPoint(GisMakePoint(i, i));
  EXPECT_EQ(s->PointsCapacity(), 256u);  // 240 bytes used
  // The sixteenth point fills the 256 bytes exactly, and that already doubles the capacity.
  s->AddPoint(GisMakePoint(15, 15));
  EXPECT_EQ(s->PointsCapacity(), 512u);
  for (int part = 1; part < 4; ++part) {
    s->AddPart();
    // The arc's adder stores a single point of a part twice, so each of these parts holds two
    // points.
    s->AddPoint(GisMakePoint(part, -part));
  }
  EXPECT_EQ(s->HeaderSize(), 56u);
  EXPECT_EQ(s->HeaderCapacity(), 64u);
  s->AddPart();
  EXPECT_EQ(s->HeaderSize(), 60u);
  EXPECT_EQ(s->HeaderCapacity(), 64u);
  s->AddPoint(GisMakePoint(9, 9));  // room for one more part entry first
  EXPECT_EQ(s->HeaderCapacity(), 128u);
  EXPECT_EQ(s->GetNumParts(), 5);
  // 16 points in the first part, two (one point given twice) in each of the three parts after, and
  // two in the last.
  EXPECT_EQ(s->GetNumPoints(), 16 + 3 * 2 + 2);
  // Index 1 of the last part is the repeated copy of (9, 9).
  EXPECT_DOUBLE_EQ(s->GetPoint(4, 1).X, 9);
  s->Unlock();
  // The box spans (0,0) to (15,15) from the first part and (3,-3) from the last of the
  // single-point parts.
  ExpectExtent(s->GetExtent(), 0, -3, 15, 15);
}

// A second AddPart with no point in between does not add a part, so a shape never ends in more
// than one empty part.
TEST(ShapeBuffers, AddPartOnAnEmptyShapeAndTwiceWithoutAPoint) {
  auto s = GisCreateShape(gisShapeTypePolygon, nullptr, 0);
  s->AddPart();
  EXPECT_TRUE(s->IsEmpty());
  EXPECT_EQ(s->GetNumParts(), 1);
  EXPECT_EQ(s->GetPartSize(0), 0);
  s->AddPart();
  EXPECT_EQ(s->GetNumParts(), 1);
  s->AddPoint(GisMakePoint(1, 1));
  EXPECT_FALSE(s->IsEmpty());
  s->AddPart();
  s->AddPart();
  EXPECT_EQ(s->GetNumParts(), 2);
  // Adding parts and points marks the shape as modified.
  EXPECT_TRUE(s->IsModified);
}

TEST(ShapeBuffers, CopiesOfMappedAndOwnedSources) {
  std::vector<std::uint8_t> rec = LineRecord({0}, Line(3));
  TGIS_ShapeArc mapped(nullptr, rec.data(), rec.size(), nullptr, 7, true);
  // A copy of a mapped source reads the same bytes and takes the source's uid even though the uid
  // passed is 0.
  TGIS_ShapeArc shared(&mapped, nullptr, 0, nullptr, 0, false);
  EXPECT_TRUE(shared.IsMapped());
  EXPECT_EQ(shared.HeaderBuffer(), rec.data());
  EXPECT_EQ(shared.Uid(), 7);

  // CreateCopy gives owned buffers, never the mapped bytes.
  std::unique_ptr<TGIS_Shape> owned(mapped.CreateCopy());
  EXPECT_FALSE(owned->IsMapped());
  EXPECT_NE(owned->HeaderBuffer(), rec.data());
  EXPECT_EQ(owned->Uid(), 7);

  // A copy of an owned source gets buffers of its own, so each can free its own and neither frees
  // the other's.
  TGIS_ShapeArc second(owned.get(), nullptr, 0, nullptr, 0, false);
  EXPECT_FALSE(second.IsMapped());
  EXPECT_NE(second.HeaderBuffer(), owned->HeaderBuffer());
  EXPECT_NE(second.PointsBuffer(), owned->PointsBuffer());
  EXPECT_DOUBLE_EQ(second.GetPoint(0, 2).Y, 4);
}

TEST(ShapeBuffers, CopyOfAShapeWaitingForItsFirstPointHasItsOwnPart) {
  // An empty source still owns the buffers of its started part: the copy must
  // not share them (both are freed).
  auto source = GisCreateShape(gisShapeTypeArc, nullptr, 3);
  source->AddPart();
  std::unique_ptr<TGIS_Shape> copy(source->CreateCopy());
  // Source and copy own separate headers, so resetting the source below frees none of the copy's
  // memory.
  EXPECT_NE(copy->HeaderBuffer(), source->HeaderBuffer());
  copy->AddPoint(GisMakePoint(1, 2));
  source.reset();
  // The copy's first point is stored twice, as the arc's adder does for a single point.
  EXPECT_EQ(copy->GetNumPoints(), 2);
}

TEST(ShapeBuffers, ResetKeepsBorrowedGeometryAndFreesOwned) {
  std::vector<std::uint8_t> rec = LineRecord({0}, Line(2));
  TGIS_ShapeArc mapped(nullptr, rec.data(), rec.size(), nullptr, 1, true);
  mapped.IsTopologyChecked = true;
  // Reset of a mapped shape keeps the points it reads in place but clears the topology flag and
  // marks it modified.
  mapped.Reset();
  EXPECT_FALSE(mapped.IsEmpty());
  EXPECT_EQ(mapped.GetNumPoints(), 2);
  EXPECT_FALSE(mapped.IsTopologyChecked);
  EXPECT_TRUE(mapped.IsModified);

  auto owned = Arc({Line(2)});
  // Reset of an owned shape frees its buffers: the header pointer becomes null and the shape has
  // no points.
  owned->Reset();
  EXPECT_TRUE(owned->IsEmpty());
  EXPECT_EQ(owned->GetNumPoints(), 0);
  EXPECT_EQ(owned->HeaderBuffer(), nullptr);
}

TEST(ShapeBuffers, ExportAndImportRecordContent) {
  auto a = Arc({{GisMakePoint(0, 0), GisMakePoint(3, 4)}, {GisMakePoint(5, 5), GisMakePoint(6, 7)}});
  std::vector<std::uint8_t> bytes;
  a->ExportShapeRecord(bytes);
  // 40 bytes for the box and counts, 8 for two part starts, and 4 × 16 for the points.
  ASSERT_EQ(bytes.size(), 48u + 64u);
  auto b = GisCreateShape(gisShapeTypeArc, nullptr, 9);
  b->IsSelected = true;
  // Importing replaces the geometry and clears the selection but keeps the uid the shape already
  // had.
  b->ImportShapeRecord(bytes);
  EXPECT_FALSE(b->IsMapped());
  EXPECT_FALSE(b->IsSelected);
  EXPECT_EQ(b->Uid(), 9);
  EXPECT_EQ(b->GetNumParts(), 2);
  EXPECT_DOUBLE_EQ(b->GetPoint(1, 1).Y, 7);
  ExpectExtent(b->GetExtent(), 0, 0, 6, 7);
  // Bytes past the record's own length are ignored.
  bytes.push_back(0);  // a longer buffer is fine; the copy is the shape's own
  b->ImportShapeRecord(bytes);
  // Overwriting the buffer after import leaves the shape's point as it was, so the import copied
  // the bytes.
  bytes.assign(bytes.size(), 0xEE);
  EXPECT_DOUBLE_EQ(b->GetPoint(1, 1).Y, 7);

  auto empty = GisCreateShape(gisShapeTypeArc, nullptr, 0);
  bytes.assign(3, 1);
  // Exporting an empty shape clears the vector rather than keeping the three bytes in it.
  empty->ExportShapeRecord(bytes);
  EXPECT_TRUE(bytes.empty());
}

// ---------------------------------------------------------------------------
// Damaged records

struct BadRecordCase {
  const char* name;
  TGIS_ShapeType type;
  std::vector<std::uint8_t> bytes;
};

// Takes the record by value and returns the patched copy, so the patches can be nested and the
// good record stays as it was.
std::vector<std::uint8_t> Patch32(std::vector<std::uint8_t> r, std::size_t at, std::int32_t v) {
  std::memcpy(&r[at], &v, 4);
  return r;
}

std::vector<BadRecordCase> BadRecords() {
  // Two parts starting at 0 and 2 over four points: 48 bytes of header plus 64 of points.
  std::vector<std::uint8_t> good = LineRecord({0, 2}, Line(4));
  // A multipoint record is a 32-byte box, a count at 32 and then the points; with the count 2 its
  // 68 bytes hold exactly two points.
  std::vector<std::uint8_t> multi(36 + 32, 0);
  multi = Patch32(multi, 32, 2);
  // Each case breaks one rule of a sound record: a size shorter than its header, a negative count,
  // counts needing more bytes than given (30 parts need 40 + 120), starts not beginning at 0,
  // starts going down, or a start past the last point.
  std::vector<BadRecordCase> cases = {
      {"point shorter than its point", gisShapeTypePoint, std::vector<std::uint8_t>(15, 0)},
      {"multipoint shorter than its header", gisShapeTypeMultiPoint, std::vector<std::uint8_t>(35, 0)},
      {"multipoint counting more points than it holds", gisShapeTypeMultiPoint, Patch32(multi, 32, 3)},
      {"multipoint with a negative count", gisShapeTypeMultiPoint, Patch32(multi, 32, -1)},
      {"arc shorter than its header", gisShapeTypeArc, std::vector<std::uint8_t>(39, 0)},
      {"arc with a negative part count", gisShapeTypeArc, Patch32(good, 32, -1)},
      {"arc with a negative point count", gisShapeTypeArc, Patch32(good, 36, -1)},
      {"arc counting more points than it holds", gisShapeTypeArc, Patch32(good, 36, 5)},
      {"arc counting more parts than it holds", gisShapeTypePolygon, Patch32(good, 32, 30)},
      {"huge part count", gisShapeTypePolygon, Patch32(good, 32, 0x7FFFFFFF)},
      {"huge point count", gisShapeTypePolygon, Patch32(good, 36, 0x7FFFFFFF)},
      {"first part not at 0", gisShapeTypeArc, Patch32(good, 40, 1)},
      {"part starts descending", gisShapeTypeArc, Patch32(Patch32(good, 36, 4), 44, -1)},
      {"part start past the points", gisShapeTypePolygon, Patch32(good, 44, 5)},
  };
  return cases;
}

TEST(ShapeRecords, DamagedRecordIsRefusedWithTheFileError) {
  TGIS_LayerVector layer;
  layer.SetPath("/data/roads.shp");
  // Every case is read under a layer with a path so that the error can be checked to name the
  // file.
  for (const BadRecordCase& c : BadRecords()) {
    SCOPED_TRACE(c.name);
    // The exact size: nothing past the record may be read.
    std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[c.bytes.size() ? c.bytes.size() : 1]);
    // new[] is given at least one byte so there is always a buffer, but the size passed on is
    // still the record's own, which may be zero.
    std::memcpy(exact.get(), c.bytes.data(), c.bytes.size());
    try {
      auto shape = GisCreateShape(c.type, nullptr, 0);
      shape->Recreate(nullptr, exact.get(), c.bytes.size(), &layer, 1, true);
      FAIL() << "accepted";
    } catch (const EGIS_Exception& e) {
      // Number 3 is expected for every kind of damage, with the layer's path in the message.
      EXPECT_EQ(e.Number, 3);
      EXPECT_NE(std::string(e.what()).find("/data/roads.shp"), std::string::npos) << e.what();
    }
  }
  // Without a layer the file name is empty.
  std::vector<std::uint8_t> bad = Patch32(LineRecord({0}, Line(1)), 36, 9);
  try {
    TGIS_ShapeArc shape(nullptr, bad.data(), bad.size(), nullptr, 1, true);
    FAIL() << "accepted";
  } catch (const EGIS_Exception& e) {
    // With no layer the error's data, its file name, is empty.
    EXPECT_EQ(e.Data, "");
  }
}

TEST(ShapeRecords, RefusedRecordLeavesAnEmptyShapeAndSoundRecordsPass) {
  std::vector<std::uint8_t> good = LineRecord({0, 2}, Line(4));
  TGIS_ShapeArc shape(nullptr, good.data(), good.size(), nullptr, 1, true);
  EXPECT_EQ(shape.GetNumPoints(), 4);
  std::vector<std::uint8_t> bad = Patch32(good, 36, 5);
  // Five points are counted where four are held.
  EXPECT_THROW(shape.Recreate(nullptr, bad.data(), bad.size(), nullptr, 2, true), EGIS_Exception);
  EXPECT_TRUE(shape.IsEmpty());
  EXPECT_EQ(shape.GetNumPoints(), 0);
  // After the refusal no stale point of the earlier record can be read: the read gives a point
  // that is no number.
  EXPECT_FALSE(GisPointIsValid(shape.GetPoint(0, 0)));

  // Sound edge records: no part, no point, a last part without points, padding.
  const std::vector<std::vector<std::uint8_t>> sound = {
      LineRecord({}, {}), LineRecord({0}, {}), LineRecord({0, 2}, Line(2)),
      [] {
        auto r = LineRecord({0}, Line(2));
        r.resize(r.size() + 8);
        return r;
      }(),
  };
  // No parts or points, a part with no points, a last part starting at the point count, and eight
  // bytes of padding past the points all pass.
  for (const auto& r : sound) EXPECT_NO_THROW(shape.Recreate(nullptr, r.data(), r.size(), nullptr, 3, true));
  // ImportShapeRecord runs the same checks as Recreate.
  EXPECT_THROW(shape.ImportShapeRecord(bad), EGIS_Exception);
}

TEST(ShapeRecords, RecordOfAnUnknownKindFailsTheConsistencyCheck) {
  std::vector<std::uint8_t> rec(64, 0);
  auto shape = GisCreateShape(gisShapeTypeArc, nullptr, 0);
  // GisCreateShape returns null for an unknown type instead of a shape.
  EXPECT_EQ(GisCreateShape(gisShapeTypeUnknown, nullptr, 0), nullptr);
  class Odd : public TGIS_ShapeArc {
   public:
    // Code 9 is outside the types the tests use; the subclass forces it so that Recreate reaches
    // its consistency assertion.
    Odd() : TGIS_ShapeArc(nullptr, nullptr, 0, nullptr, 0, false) { shapeType_ = static_cast<TGIS_ShapeType>(9); }
  } odd;
  EXPECT_THROW(odd.Recreate(nullptr, rec.data(), rec.size(), nullptr, 1, true), EAssertionFailed);
}

// ---------------------------------------------------------------------------
// Parts, points and extents

TEST(ShapeGeometry, PartSizes) {
  auto one = Arc({Line(3)});
  EXPECT_EQ(one->GetPartSize(0), 3);
  // Index 1 on a one-part shape is expected to fail an assertion.
  EXPECT_THROW(one->GetPartSize(1), EAssertionFailed);
  auto three = Arc({Line(2), Line(4), Line(3)});
  EXPECT_EQ(three->GetPartSize(0), 2);
  EXPECT_EQ(three->GetPartSize(1), 4);
  // Three parts start at 0, 2 and 6 over nine points: 9 − 6 = 3.
  EXPECT_EQ(three->GetPartSize(2), 3);  // NumPoints minus its start
  EXPECT_EQ(three->GetPartSize(3), 0);
  EXPECT_EQ(three->GetPartSize(-1), 0);
  auto empty = GisCreateShape(gisShapeTypeArc, nullptr, 0);
  EXPECT_EQ(empty->GetPartSize(0), 0);
  // Point reads outside the parts give no number instead of stray memory.
  for (auto [part, index] : {std::pair{-1, 0}, {3, 0}, {0, 2}, {0, -1}, {2, 3}}) {
    // Indexes outside each part's points give a point that is no number, which GisPointIsValid
    // reports as false.
    EXPECT_FALSE(GisPointIsValid(three->GetPoint(part, index))) << part << "," << index;
  }
  EXPECT_FALSE(GisPointIsValid(empty->GetLastPoint()));
  // The last point of the last part, (2, 4) from Line(3).
  EXPECT_DOUBLE_EQ(three->GetLastPoint().Y, 4);
}

TEST(ShapeGeometry, ExtentIsTheBoxOrEmptyWhenXMinIsNoNumber) {
  auto a = Arc({{GisMakePoint(3, 1), GisMakePoint(-2, 5), GisMakePoint(4, -1)}});
  ExpectExtent(a->GetExtent(), -2, -1, 4, 5);
  std::vector<std::uint8_t> rec = LineRecord({0}, Line(2), GisMakeExtent(kNaN, 0, 1, 1));
  TGIS_ShapeArc mapped(nullptr, rec.data(), rec.size(), nullptr, 1, true);
  // A box whose XMin is no number reads as an inverted box (1,1)–(−1,−1), the empty extent,
  // instead of the bytes stored.
  ExpectExtent(mapped.GetExtent(), 1, 1, -1, -1);
}

TEST(ShapeGeometry, BoxFollowsPointsAtLevelZeroAndIsRecomputedAtUnlock) {
  TGIS_LayerVector layer;
  auto s = GisCreateShape(gisShapeTypeArc, &layer, 1);
  s->AddPart();
  s->AddPoint(GisMakePoint(5, 5));
  // At lock level 0 each added point widens both the shape's box and the layer's extent at once.
  ExpectExtent(s->GetExtent(), 5, 5, 5, 5);
  s->AddPoint(GisMakePoint(7, 2));
  ExpectExtent(s->GetExtent(), 5, 2, 7, 5);
  ExpectExtent(layer.Extent, 5, 2, 7, 5);

  s->Lock(2);
  s->AddPoint(GisMakePoint(10, 10));
  // At level 2 the box is not touched until Unlock.
  ExpectExtent(s->GetExtent(), 5, 2, 7, 5);  // not yet
  s->Unlock();
  EXPECT_EQ(s->LockLevel(), 0);
  ExpectExtent(s->GetExtent(), 5, 2, 10, 10);
  ExpectExtent(layer.Extent, 5, 2, 10, 10);

  s->Lock(3);
  s->AddPoint(GisMakePoint(20, -5));
  layer.IsModified = false;
  s->Unlock();
  ExpectExtent(s->GetExtent(), 5, -5, 20, 10);
  // At level 3 the shape's box follows its points but the layer's extent and modified flag stay as
  // they were.
  ExpectExtent(layer.Extent, 5, 2, 10, 10);  // level 3 leaves the layer alone
  EXPECT_FALSE(layer.IsModified);
}

TEST(ShapeGeometry, LockLevelFourIsKeptUntilUnlock) {
  auto s = Arc({Line(2)});
  s->Lock(4);
  // A lower level does not lower the lock already held, while a higher one raises it (1 then 3
  // gives 3).
  s->Lock(1);
  EXPECT_EQ(s->LockLevel(), 4);
  // One Unlock returns to level 0 however many Lock calls came before.
  s->Unlock();
  EXPECT_EQ(s->LockLevel(), 0);
  s->Lock(1);
  s->Lock(3);
  EXPECT_EQ(s->LockLevel(), 3);
  s->Unlock();
}

TEST(ShapeGeometry, PointsThatAreNoNumberAreLeftOutOfMeasures) {
  std::vector<std::uint8_t> rec =
      LineRecord({0}, {GisMakePoint(kNaN, kNaN), GisMakePoint(1, 1), GisMakePoint(3, 1)}, GisMakeExtent(1, 1, 3, 1));
  TGIS_ShapeArc mapped(nullptr, rec.data(), rec.size(), nullptr, 1, true);
  // The copy carries the NaN first point, so each measure below has to skip it.
  std::unique_ptr<TGIS_Shape> s(mapped.CreateCopy());

  double d = 0;
  // The NaN vertex is passed over: the nearest valid one is (1, 1), √2 away.
  TGIS_Point v = s->FindNearestVertex(GisMakePoint(0, 0), d, 100);
  EXPECT_DOUBLE_EQ(v.X, 1);
  EXPECT_DOUBLE_EQ(d, std::sqrt(2.0));

  // The nearest segment is (1,1)–(3,1), two below (2, 3).
  EXPECT_DOUBLE_EQ(s->DistanceToPoint(GisMakePoint(2, 3)), 2);
  auto other = Arc({{GisMakePoint(0, 5), GisMakePoint(4, 5)}});
  EXPECT_DOUBLE_EQ(s->DistanceToShape(other.get()), 4);

  // Recomputing the box at Unlock leaves out the NaN point, keeping (1,1)–(3,1).
  s->Lock(2);
  s->Unlock();
  ExpectExtent(s->GetExtent(), 1, 1, 3, 1);

  orvane_test::TestViewer viewer;
  viewer.Projection = GisProjectionList().FindByCode("GED");
  ASSERT_NE(viewer.Projection, nullptr);
  TGIS_LayerVector layer;
  viewer.AddLayer(&layer);
  s->SetLayer(&layer);
  s->Lock(2);
  // With the viewer's "GED" projection the projected box is expected to equal the layer box, and
  // the NaN point is left out here too.
  ExpectExtent(s->GetProjectedExtent(), 1, 1, 3, 1);
  s->Unlock();
  s->SetLayer(nullptr);
  viewer.RemoveLayer(&layer);
  // The viewer link is cleared by hand before both objects are destroyed.
  layer.Viewer = nullptr;

  // A NaN point added while building leaves the box to the valid points.
  auto b = GisCreateShape(gisShapeTypeArc, nullptr, 0);
  b->AddPart();
  b->AddPoint(GisMakePoint(kNaN, 0));
  b->AddPoint(GisMakePoint(2, 2));
  b->AddPoint(GisMakePoint(4, 3));
  // The NaN first point sets no side of the box; only (2,2) and (4,3) do.
  ExpectExtent(b->GetExtent(), 2, 2, 4, 3);
}

TEST(ShapeGeometry, PointsTheViewerCannotShowAreLeftOut) {
  // Degrees shown on an orthographic view of one hemisphere: (170, 10) lies on
  // the far side and converts to no number.
  orvane_test::TestViewer viewer;
  viewer.Units = TGIS_Units(gisUnitsTypeMeter);
  std::unique_ptr<TGIS_ProjectionAbstract> ortho = GisProjectionList().FindByCode("ORT")->Clone();
  viewer.Projection = ortho.get();
  TGIS_LayerVector layer;
  layer.Units = TGIS_Units(gisUnitsTypeDegreeDecimal);
  viewer.AddLayer(&layer);
  // Makes sure the chosen point really does convert to no number before the shape relies on it.
  ASSERT_FALSE(GisPointIsValid(layer.PointToViewer(GisMakePoint(170, 10))));

  auto s = GisCreateShape(gisShapeTypeArc, &layer, 1);
  s->Lock(2);
  s->AddPart();
  // Level 2 builds the points and leaves the box to Unlock, which has to skip the point the viewer
  // cannot show.
  for (auto [x, y] : {std::pair{10, 10}, {170, 10}, {20, 20}}) s->AddPoint(GisMakePoint(x, y));
  s->Unlock();
  const TGIS_Point a = layer.PointToViewer(GisMakePoint(10, 10));
  const TGIS_Point b = layer.PointToViewer(GisMakePoint(20, 20));
  ExpectExtent(s->GetProjectedExtent(), std::min(a.X, b.X), std::min(a.Y, b.Y), std::max(a.X, b.X),
               std::max(a.Y, b.Y));
  double d = 0;
  const TGIS_Point v = s->FindNearestVertex(GisMakePoint(0, 0), d, 1e9);
  EXPECT_TRUE(GisPointIsValid(v));
  // The middle vertex is skipped, so the nearest is the closer of the two points that can be
  // shown.
  EXPECT_DOUBLE_EQ(d, std::min(std::hypot(a.X, a.Y), std::hypot(b.X, b.Y)));
  EXPECT_TRUE(std::isfinite(s->DistanceToPoint(GisMakePoint(0, 0))));
  auto other = Arc({{a, b}}, &layer, 2);
  // The other arc joins the two shown points, so the distance is zero.
  EXPECT_DOUBLE_EQ(s->DistanceToShape(other.get()), 0);
  EXPECT_TRUE(s->IsInsideExtent(GisMakeExtent(a.X - 1, a.Y - 1, b.X + 1, b.Y + 1), 0));

  // A viewer point that is no number is stored as it is and leaves the box
  // and the layer extent alone.
  const TGIS_Extent box = s->GetExtent();
  const TGIS_Extent layerExtent = layer.Extent;
  // Still stored, so the count becomes 4.
  s->AddPoint(GisMakePoint(kNaN, kNaN));
  EXPECT_EQ(s->GetNumPoints(), 4);
  ExpectExtent(s->GetExtent(), box.XMin, box.YMin, box.XMax, box.YMax);
  ExpectExtent(layer.Extent, layerExtent.XMin, layerExtent.YMin, layerExtent.XMax, layerExtent.YMax);
}

TEST(ShapeGeometry, FindNearestVertex) {
  auto s = Arc({{GisMakePoint(0, 0), GisMakePoint(10, 0)}, {GisMakePoint(5, 5), GisMakePoint(6, 6)}});
  double d = 0;
  // The sign of the tolerance is not used: within 3 of (5.5, 4) lies (5, 5), √1.25 away.
  TGIS_Point v = s->FindNearestVertex(GisMakePoint(5.5, 4), d, -3);
  EXPECT_DOUBLE_EQ(v.X, 5);
  EXPECT_DOUBLE_EQ(v.Y, 5);
  EXPECT_DOUBLE_EQ(d, std::hypot(0.5, 1));
  // With no vertex within 2.5, the query point itself comes back and the distance is set to the
  // tolerance, 2.5.
  v = s->FindNearestVertex(GisMakePoint(20, 20), d, -2.5);
  EXPECT_DOUBLE_EQ(v.X, 20);
  EXPECT_DOUBLE_EQ(v.Y, 20);
  EXPECT_DOUBLE_EQ(d, 2.5);
  auto empty = GisCreateShape(gisShapeTypePolygon, nullptr, 0);
  v = empty->FindNearestVertex(GisMakePoint(1, 1), d, 1);
  // On an empty shape the distance is set to the tolerance.
  EXPECT_DOUBLE_EQ(d, 1);
}

TEST(ShapeGeometry, AddPointPolar) {
  struct Case {
    std::vector<TGIS_Point> points;
    bool absolute;
    double angle;
    double distance;
    bool ok;
    TGIS_Point expected;
  };
  const double pi = std::numbers::pi;
  // In absolute mode angle 0 points along +Y, so (0,0) at distance 10 gives (0,10); in relative
  // mode the angle turns clockwise from the last segment, so π/2 from the upward segment
  // (0,0)–(0,1) gives (1,1); relative mode needs two points and absolute mode one.
  const Case cases[] = {
      {{GisMakePoint(0, 0)}, true, 0, 10, true, GisMakePoint(0, 10)},
      {{GisMakePoint(0, 0), GisMakePoint(0, 1)}, false, pi / 2, 1, true, GisMakePoint(1, 1)},
      {{GisMakePoint(0, 0), GisMakePoint(1, 0)}, false, 0, 2, true, GisMakePoint(3, 0)},
      {{GisMakePoint(0, 0), GisMakePoint(-1, 0)}, false, 0, 2, true, GisMakePoint(-3, 0)},
      {{GisMakePoint(0, 1), GisMakePoint(0, 0)}, false, 0, 1, true, GisMakePoint(0, -1)},
      {{GisMakePoint(0, 0)}, false, 0, 1, false, {}},
      {{}, true, 0, 1, false, {}},
  };
  for (const Case& c : cases) {
    auto s = GisCreateShape(gisShapeTypeArc, nullptr, 0);
    s->AddPart();
    // Single points are given twice by the arc's adder; build the raw points.
    for (const TGIS_Point& p : c.points) s->StorePoint(0, -1, p);
    if (c.points.empty()) {
      auto none = GisCreateShape(gisShapeTypeArc, nullptr, 0);
      // A shape with no part at all refuses a polar point.
      EXPECT_FALSE(none->AddPointPolar(c.absolute, c.angle, c.distance));
    }
    EXPECT_EQ(s->AddPointPolar(c.absolute, c.angle, c.distance), c.ok);
    if (!c.ok) continue;
    TGIS_Point last = s->GetLastPoint();
    EXPECT_NEAR(last.X, c.expected.X, 1e-12);
    EXPECT_NEAR(last.Y, c.expected.Y, 1e-12);
  }
}

TEST(ShapeGeometry, CopyGeometryRebuildsEveryPart) {
  auto source = Arc({Line(3), {GisMakePoint(9, 9), GisMakePoint(8, 8)}});
  auto target = Arc({Line(5)});
  // The target's single five-point part is replaced by the source's two parts and five points in
  // total.
  target->CopyGeometry(source.get());
  EXPECT_EQ(target->GetNumParts(), 2);
  EXPECT_EQ(target->GetNumPoints(), 5);
  EXPECT_DOUBLE_EQ(target->GetPoint(1, 1).X, 8);
  std::vector<std::uint8_t> a;
  std::vector<std::uint8_t> b;
  source->ExportShapeRecord(a);
  target->ExportShapeRecord(b);
  // Equal export bytes show that the geometry and box were rebuilt exactly.
  EXPECT_EQ(a, b);
}

// ---------------------------------------------------------------------------
// Extents for drawing and the extent tests

TEST(ShapeExtents, DrawExtentWidensByLineAndLabelMargins) {
  orvane_test::TestViewer viewer;
  // Zoom 2 is two pixels per map unit, so each margin in pixels below is half as many map units.
  viewer.Zoom = 2;
  TGIS_LayerVector layer;
  viewer.AddLayer(&layer);
  auto s = Arc({{GisMakePoint(0, 0), GisMakePoint(10, 10)}}, &layer, 1);
  TGIS_ParamsSectionVector* params = s->GetParams();
  ASSERT_NE(params, nullptr);
  EXPECT_EQ(params->Shape, s.get());
  // Clearing the back link means the setters below change the layer's section itself and not a
  // copy made for the shape.
  params->Shape = nullptr;  // change the layer's section itself
  params->GetLine()->SetWidth(0);
  params->GetLine()->SetOutlineWidth(0);
  params->GetArea()->SetOutlineWidth(0);
  // m = px(-3) + 1 = 4 pixels = 2 map units
  ExpectExtent(s->GetDrawExtent(), -2, -2, 12, 12);
  // The 600 width gives 30 pixels, which is 15 map units on each side of (0,0)–(10,10).
  params->GetLine()->SetWidth(600);  // px(3 * 600 / 4 + 1) = px(451) = 30 pixels
  ExpectExtent(s->GetDrawExtent(), -15, -15, 25, 25);
  params->GetLine()->SetWidth(0);
  params->GetLabel()->SetField("NAME");
  params->GetLabel()->SetWidth(1439);   // px(1440) = 96 pixels
  params->GetLabel()->SetHeight(-21);   // px(-20) = 20 pixels
  params->GetLabel()->SetOutlineWidth(0);
  // The label widens the box by half its 96 pixels (48 units) on each side in X and by half its 20
  // pixels (10 units) in Y, on top of the 2-unit line margin.
  ExpectExtent(s->GetDrawExtent(), -2 - 48, -2 - 10, 12 + 48, 12 + 10);

  viewer.Painting = true;
  viewer.FullPaint = true;
  // During a full paint the visible extent is the bare shape box; otherwise it is the draw extent
  // with its margins.
  ExpectExtent(s->GetVisibleExtent(), 0, 0, 10, 10);
  viewer.FullPaint = false;
  ExpectExtent(s->GetVisibleExtent(), -50, -12, 60, 22);

  s->Invalidate(true);
  ASSERT_EQ(viewer.Invalidations.size(), 1u);
  EXPECT_TRUE(viewer.Invalidations[0].Full);
  auto empty = GisCreateShape(gisShapeTypeArc, &layer, 2);
  // A shape with no points invalidates nothing.
  empty->Invalidate(false);
  EXPECT_EQ(viewer.Invalidations.size(), 1u);
}

TEST(ShapeExtents, IsInsideExtentModes) {
  auto square = Square(0, 0, 10);
  auto diagonal = Arc({{GisMakePoint(0, 0), GisMakePoint(10, 10)}});
  auto point = GisCreateShape(gisShapeTypePoint, nullptr, 0);
  point->AddPart();
  point->AddPoint(GisMakePoint(5, 5));
  struct Case {
    TGIS_Shape* shape;
    TGIS_Extent extent;
    int mode;
    bool inside;
  };
  // Mode 0 needs the whole shape inside (a shared border counts, a box of zero width fails); mode
  // 1 tests the centroid; mode 2 needs a shared vertex, edge crossing or containment, and touching
  // only along an edge or at a corner is not enough.
  const Case cases[] = {
      {square.get(), GisMakeExtent(-1, -1, 11, 11), 0, true},
      {square.get(), GisMakeExtent(0, 0, 10, 10), 0, true},
      {square.get(), GisMakeExtent(1, 1, 11, 11), 0, false},
      {square.get(), GisMakeExtent(4, 4, 6, 6), 1, true},     // the centroid (5, 5)
      {square.get(), GisMakeExtent(-1, -1, 1, 1), 1, false},
      {square.get(), GisMakeExtent(8, 8, 12, 12), 2, true},  // a vertex inside
      {square.get(), GisMakeExtent(4, 4, 6, 6), 2, true},    // the box inside the polygon
      {square.get(), GisMakeExtent(-5, 4, 15, 6), 2, true},  // edges cross the box
      {square.get(), GisMakeExtent(10, 0, 20, 10), 2, false},  // only an edge shared
      {square.get(), GisMakeExtent(11, 0, 20, 10), 0, false},  // apart
      {square.get(), GisMakeExtent(2, 2, 2, 8), 0, false},     // zero width
      {diagonal.get(), GisMakeExtent(6, 0, 10, 4), 2, false},  // box off the line
      {diagonal.get(), GisMakeExtent(4, 3, 6, 7), 2, true},    // line through the box
      {point.get(), GisMakeExtent(0, 0, 10, 10), 2, true},
      {point.get(), GisMakeExtent(5, 5, 10, 10), 2, false},    // only on the corner
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.shape->IsInsideExtent(c.extent, c.mode), c.inside)
        << c.extent.XMin << " " << c.extent.YMin << " " << c.extent.XMax << " " << c.extent.YMax << " mode "
        << c.mode;
  }
  // Only modes 0 to 2 exist; any other fails an assertion.
  EXPECT_THROW(square->IsInsideExtent(GisMakeExtent(0, 0, 1, 1), 3), EAssertionFailed);
  auto empty = GisCreateShape(gisShapeTypePolygon, nullptr, 0);
  // An empty shape is never inside.
  EXPECT_FALSE(empty->IsInsideExtent(GisMakeExtent(0, 0, 1, 1), 0));
}

TEST(ShapeExtents, ClippedForDrawIsTheShapeWhenItFits) {
  orvane_test::TestViewer viewer;
  viewer.ShowExtent(GisMakeExtent(0, 0, 100, 100));
  TGIS_LayerVector layer;
  viewer.AddLayer(&layer);
  auto s = Arc({{GisMakePoint(10, 10), GisMakePoint(20, 20)}}, &layer, 1);
  for (int mode : {0, 1, 2}) {
    // The segment lies well within the shown (0,0)–(100,100), so each mode hands back the shape
    // itself.
    TGIS_Shape* c = s->GetClippedForDraw(mode);
    EXPECT_EQ(c, s.get()) << mode;
    s->FreeIfCopy(c);
  }
}

// ---------------------------------------------------------------------------
// Relations and distances

TEST(ShapeRelations, DistanceToShape) {
  auto a = Square(0, 0, 10);
  auto touching = Square(10, 0, 5);
  auto overlapping = Square(5, 5, 10);
  auto inner = Square(2, 2, 1);
  auto far = Square(13, 0, 2);
  auto line = Arc({{GisMakePoint(0, 14), GisMakePoint(10, 14)}});
  auto empty = GisCreateShape(gisShapeTypePolygon, nullptr, 0);
  // Touching, overlapping and nested polygons are all at distance 0 either way round.
  EXPECT_DOUBLE_EQ(a->DistanceToShape(touching.get()), 0);
  EXPECT_DOUBLE_EQ(a->DistanceToShape(overlapping.get()), 0);
  EXPECT_DOUBLE_EQ(a->DistanceToShape(inner.get()), 0);
  EXPECT_DOUBLE_EQ(inner->DistanceToShape(a.get()), 0);
  // The far square starts at x = 13, three units right of x = 10.
  EXPECT_DOUBLE_EQ(a->DistanceToShape(far.get()), 3);
  EXPECT_DOUBLE_EQ(a->DistanceToShape(line.get()), 4);
  // −1 marks no distance: either shape empty or no shape given.
  EXPECT_DOUBLE_EQ(a->DistanceToShape(empty.get()), -1);
  EXPECT_DOUBLE_EQ(empty->DistanceToShape(a.get()), -1);
  EXPECT_DOUBLE_EQ(a->DistanceToShape(nullptr), -1);
  // Crossing segments without a shared vertex.
  auto x1 = Arc({{GisMakePoint(0, 0), GisMakePoint(4, 4)}});
  auto x2 = Arc({{GisMakePoint(0, 4), GisMakePoint(4, 0)}});
  // The diagonals cross at (2, 2), which is no vertex of either, so segment crossings count as
  // contact.
  EXPECT_DOUBLE_EQ(x1->DistanceToShape(x2.get()), 0);
}

TEST(ShapeRelations, RelateAnswersTheTwoPatternsAndNothingElse) {
  auto a = Square(0, 0, 10);
  auto far = Square(20, 20, 1);
  auto inner = Square(2, 2, 1);
  // "F***F" holds when the shapes do not meet at all.
  EXPECT_TRUE(a->Relate(far.get(), "F***F"));
  EXPECT_FALSE(a->Relate(inner.get(), "F***F"));
  // "T*T***T" holds when the interiors and both exteriors meet, which the nested square satisfies
  // here.
  EXPECT_TRUE(a->Relate(inner.get(), "T*T***T"));
  EXPECT_FALSE(a->Relate(far.get(), "T*T***T"));
  // A pattern other than the two checked answers false even where the shapes do not meet.
  EXPECT_FALSE(a->Relate(far.get(), "FF*FF****"));
  EXPECT_FALSE(a->Relate(nullptr, "F***F"));
}

// ---------------------------------------------------------------------------
// The layer: editable copies, the spatial index, modified flags

struct IndexedLayer {
  orvane_test::TestViewer viewer;
  TGIS_LayerVector layer;
  IndexedLayer() {
    viewer.AddLayer(&layer);
    layer.SetUseRTree(true);
  }
  bool Indexed(std::int32_t uid, const TGIS_Extent& e) {
    // Walks every uid the index reports for the extent and checks that this one is among them.
    for (std::int32_t u = layer.RTree()->SearchFirst(e, uid); u != -1; u = layer.RTree()->SearchNext())
      if (u == uid) return true;
    return false;
  }
};

TEST(ShapeLayer, MakeEditableNumbersANewShapeAndAppendsIt) {
  IndexedLayer f;
  ASSERT_TRUE(f.layer.GetUseRTree());
  // A shape with uid 4 already in the list decides the uid the next new shape gets.
  f.layer.Shapes.push_back(GisCreateShape(gisShapeTypeArc, &f.layer, 4));
  auto fresh = Arc({{GisMakePoint(1, 1), GisMakePoint(2, 2)}}, &f.layer, 0);
  // A shape with uid 0 of a layer is new: the editable shape is a distinct object, numbered one
  // past the highest uid (4 + 1 = 5) and entered into the layer and its spatial index.
  TGIS_Shape* e = fresh->MakeEditable();
  ASSERT_NE(e, nullptr);
  EXPECT_NE(e, fresh.get());
  EXPECT_EQ(e->Uid(), 5);
  EXPECT_TRUE(e->IsNewShape);
  EXPECT_TRUE(e->IsEditable);
  ASSERT_EQ(f.layer.Shapes.size(), 2u);
  EXPECT_EQ(f.layer.Shapes[1].get(), e);
  EXPECT_TRUE(e->IsInRTree());
  EXPECT_TRUE(f.Indexed(5, GisMakeExtent(1, 1, 2, 2)));
  // An editable shape returns itself, so no second copy is appended.
  EXPECT_EQ(e->MakeEditable(), e);

  auto free = Arc({Line(2)});
  // A shape with no layer cannot be made editable.
  EXPECT_EQ(free->MakeEditable(), nullptr);
}

TEST(ShapeLayer, MakeEditableOfAStoredShapeCopiesItOnceAndKeepsTheCursor) {
  orvane_test::TestViewer viewer;
  TGIS_LayerVector layer;
  viewer.AddLayer(&layer);
  layer.Shapes.push_back(GisCreateShape(gisShapeTypeArc, &layer, 2));
  layer.Shapes.push_back(GisCreateShape(gisShapeTypeArc, &layer, 9));
  // The cursor stands on uid 9 at index 1.
  layer.MemoryCursor() = 1;
  std::vector<std::uint8_t> rec = LineRecord({0}, Line(2), GisMakeExtent(0, 0, 1, 2));
  TGIS_ShapeArc stored(nullptr, rec.data(), rec.size(), &layer, 5, true);
  stored.IsSelected = true;
  // The copy of uid 5 is inserted between uids 2 and 9, so the cursor moves from 1 to 2 to stay on
  // uid 9.
  TGIS_Shape* e = stored.MakeEditable();
  ASSERT_NE(e, nullptr);
  EXPECT_FALSE(e->IsMapped());
  EXPECT_TRUE(e->IsEditable);
  EXPECT_FALSE(e->IsNewShape);
  EXPECT_TRUE(e->IsSelected);
  EXPECT_TRUE(e->IsInRTree());
  // The cached extent is the box stored in the record.
  ExpectExtent(e->CachedExtent(), 0, 0, 1, 2);
  ASSERT_EQ(layer.Shapes.size(), 3u);
  EXPECT_EQ(layer.Shapes[1].get(), e);
  EXPECT_EQ(layer.MemoryCursor(), 2);  // still on uid 9
  // A second call finds the copy already made and appends nothing.
  EXPECT_EQ(stored.MakeEditable(), e);
  EXPECT_EQ(layer.Shapes.size(), 3u);

  // A search standing on the stored shape goes on with its copy.
  TGIS_ShapeArc other(nullptr, rec.data(), rec.size(), &layer, 7, true);
  layer.SetCurrentShape(&other);
  TGIS_Shape* e7 = other.MakeEditable();
  // Uid 7 goes between 5 and 9, and the cursor, standing on the shape being copied, is expected at
  // index 2, the copy itself.
  EXPECT_EQ(layer.Shapes[2].get(), e7);
  EXPECT_EQ(layer.MemoryCursor(), 2);
  layer.SetCurrentShape(nullptr);
}

TEST(ShapeLayer, UnlockTouchesTheIndexOnlyWhenTheBoxChanged) {
  IndexedLayer f;
  TGIS_Shape* s = f.layer.CreateShape(gisShapeTypeArc);
  // CreateShape may return null for a type the layer does not list as supported; all types are
  // then enabled and the call repeated.
  if (s == nullptr) {
    f.layer.SupportedTypes = GIS_SHAPE_TYPES_ALL;
    s = f.layer.CreateShape(gisShapeTypeArc);
  }
  ASSERT_NE(s, nullptr);
  s->Lock(2);
  s->AddPart();
  s->AddPoint(GisMakePoint(1, 1));
  s->AddPoint(GisMakePoint(3, 3));
  s->Unlock();
  EXPECT_TRUE(f.Indexed(s->Uid(), GisMakeExtent(1, 1, 3, 3)));
  ExpectExtent(s->CachedExtent(), 1, 1, 3, 3);

  // Same box: neither the layer extent nor the index changes.
  f.layer.SetExtent(GisMakeExtent(0, 0, 1, 1));
  s->IsModified = false;
  s->Lock(1);
  s->Unlock();
  // An unchanged box leaves the shape unmodified and the layer extent alone.
  EXPECT_FALSE(s->IsModified);
  ExpectExtent(f.layer.Extent, 0, 0, 1, 1);

  // Level 3: index updated, layer extent kept.
  s->Lock(3);
  s->AddPoint(GisMakePoint(50, 50));
  s->Unlock();
  ExpectExtent(s->CachedExtent(), 1, 1, 50, 50);
  EXPECT_TRUE(f.Indexed(s->Uid(), GisMakeExtent(49, 49, 50, 50)));
  // A single index entry means the entry was moved rather than added a second time.
  EXPECT_EQ(f.layer.RTree()->Count(), 1);
  ExpectExtent(f.layer.Extent, 0, 0, 1, 1);

  s->Delete();
  EXPECT_TRUE(s->IsDeleted);
  // Deleting removes the shape from the spatial index.
  EXPECT_EQ(f.layer.RTree()->Count(), 0);
}

TEST(ShapeLayer, ModifiedFlagsFollowTheLockLevel) {
  TGIS_LayerVector layer;
  auto s = GisCreateShape(gisShapeTypePolygon, &layer, 1);
  s->Lock(3);
  // At lock level 3 only the shape is marked; after Unlock the same call marks the layer as well.
  s->SetModified();
  EXPECT_TRUE(s->IsModified);
  EXPECT_FALSE(layer.IsModified);
  s->Unlock();
  s->SetModified();
  EXPECT_TRUE(layer.IsModified);
}

TEST(ShapeLayer, ParamsAreTheOwnSectionOrTheLayersWithTheBackLink) {
  TGIS_LayerVector layer;
  auto s = GisCreateShape(gisShapeTypePoint, &layer, 1);
  TGIS_ParamsSectionVector* section = s->GetParams();
  ASSERT_NE(section, nullptr);
  EXPECT_EQ(section, layer.Params);
  // Without its own section the shape is given the layer's, with the section's Shape pointing back
  // at it.
  EXPECT_EQ(section->Shape, s.get());
  EXPECT_FALSE(s->HasOwnParams());
  auto* own = new TGIS_ParamsSectionVector();
  s->SetOwnParams(own);
  EXPECT_TRUE(s->HasOwnParams());
  EXPECT_EQ(s->GetParams(), own);
  // Passing the section already held keeps it, so it is not freed while still in use.
  s->SetOwnParams(own);  // the same section again is kept, not freed
  EXPECT_EQ(s->GetParams(), own);
  std::unique_ptr<TGIS_Shape> copy(s->CreateCopy());
  EXPECT_TRUE(copy->HasOwnParams());
  // The copy gets a section of its own, not the source's.
  EXPECT_NE(copy->GetParams(), own);
  s->ResetParams();
  EXPECT_FALSE(s->HasOwnParams());
  auto free = GisCreateShape(gisShapeTypePoint, nullptr, 1);
  // A shape with no layer and no own section has no parameters.
  EXPECT_EQ(free->GetParams(), nullptr);
}

TEST(ShapeLayer, CopyFieldsTakesTheSourceValuesByName) {
  TGIS_LayerVector from;
  from.AddField("NAME", gisFieldTypeString, 10, 0);
  from.AddField("POP", gisFieldTypeNumber, 8, 0);
  TGIS_LayerVector to;
  to.AddField("POP", gisFieldTypeNumber, 8, 0);
  to.AddField("OTHER", gisFieldTypeString, 5, 0);
  auto source = GisCreateShape(gisShapeTypePoint, &from, 1);
  source->EnsureEditedValues().Add(Variant("Ada"));
  source->EnsureEditedValues().Add(Variant(42));
  auto target = GisCreateShape(gisShapeTypePoint, &to, 1);
  // Values go by field name: POP, at index 1 in the source, lands at index 0; OTHER, which the
  // source lacks, stays empty.
  target->CopyFields(source.get());
  ASSERT_NE(target->EditedValues(), nullptr);
  ASSERT_EQ(target->EditedValues()->Count(), 2);
  EXPECT_EQ(target->EditedValues()->GetValue(0).ToInteger(), 42);
  EXPECT_TRUE(target->EditedValues()->GetValue(1).IsEmpty());
  EXPECT_TRUE(target->IsModified);
}

}  // namespace
