// Shapes read from and written to well-known text, well-known binary and the
// GDO geometry blob: the kinds each form makes, the exact layouts written,
// round trips, and malformed input refused without a read past its end.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Abort.h"
#include "Assert.h"
#include "GisLayerVector.h"
#include "GisProjections.h"
#include "GisResource.h"
#include "GisShape.h"
#include "TestViewer.h"
#include "Variant.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Ring = std::vector<std::pair<double, double>>;

// Every part of the shape as (x, y) pairs.
std::vector<Ring> Parts(TGIS_Shape& s) {
  // Parts are read under Lock(2) and released with Unlock, so callers can compare any shape's
  // geometry as plain nested vectors, including shapes made by the readers and shapes that are
  // still locked.
  std::vector<Ring> out;
  s.Lock(2);
  for (std::int32_t part = 0; part < s.GetNumParts(); ++part) {
    Ring ring;
    for (std::int32_t i = 0; i < s.GetPartSize(part); ++i) {
      const TGIS_Point p = s.GetPoint(part, i);
      ring.emplace_back(p.X, p.Y);
    }
    out.push_back(ring);
  }
  s.Unlock();
  return out;
}

// The shape gets uid 1 when a layer is given and 0 otherwise; a later test checks that an import
// keeps that uid.
std::unique_ptr<TGIS_Shape> Build(TGIS_ShapeType type, const std::vector<Ring>& parts,
                                  TGIS_LayerVector* layer = nullptr) {
  auto s = GisCreateShape(type, layer, layer != nullptr ? 1 : 0);
  // Points are added under Lock(2) and Unlock runs after the last part, so a built shape starts
  // with lock level 0, like a parsed one.
  s->Lock(2);
  for (const Ring& ring : parts) {
    s->AddPart();
    for (auto [x, y] : ring) s->AddPoint(GisMakePoint(x, y));
  }
  s->Unlock();
  return s;
}

// Little-endian writers for hand-made blobs.
struct Blob {
  Bytes b;
  Blob& U8(std::uint8_t v) {
    b.push_back(v);
    return *this;
  }
  // The low byte is written first: 0xFFC0 becomes C0 FF, which is the order the GDO type bytes are
  // compared in below.
  Blob& U16(std::uint16_t v) { return U8(v & 0xFF).U8(v >> 8); }
  Blob& U32(std::uint32_t v, bool big = false) {
    // With big set, the shift counts down from 24, so the most significant byte comes first: 5 is
    // written 00 00 00 05 instead of 05 00 00 00.
    for (int i = 0; i < 4; ++i) U8(static_cast<std::uint8_t>(v >> (8 * (big ? 3 - i : i))));
    return *this;
  }
  Blob& F64(double d, bool big = false) {
    // memcpy takes the double's bit pattern without breaking type aliasing, and the same shift
    // loop as U32 then writes it in either byte order.
    std::uint64_t bits;
    std::memcpy(&bits, &d, 8);
    for (int i = 0; i < 8; ++i) U8(static_cast<std::uint8_t>(bits >> (8 * (big ? 7 - i : i))));
    return *this;
  }
  // A GDO type identifier.
  Blob& Id(std::uint16_t type) {
    // Each identifier is the two-byte type word and then fixed bytes, 16 bytes in all; the readers
    // and writers below take this as their type header.
    U16(type);
    for (std::uint8_t v : {0xD2, 0x0F, 0xBC, 0x8C, 0xCF, 0x11, 0xAB, 0xDE, 0x08, 0x00, 0x36, 0x01, 0xB7, 0x69}) U8(v);
    return *this;
  }
  // Each GDO coordinate takes 24 bytes, with Z written as zero, so an element of n points is 16 +
  // 4 + 24n bytes long.
  Blob& XYZ(double x, double y) { return F64(x).F64(y).F64(0); }
  Blob& Append(const Bytes& more) {
    b.insert(b.end(), more.begin(), more.end());
    return *this;
  }
};

// A GDO polygon or polyline of the points.
Bytes GdoRing(std::uint16_t type, const Ring& pts) {
  Blob g;
  // For a three-point ring this gives 16 + 4 + 72 = 92 bytes, the "20 + 72" that the length
  // prefixes of composite blobs use below.
  g.Id(type).U32(static_cast<std::uint32_t>(pts.size()));
  for (auto [x, y] : pts) g.XYZ(x, y);
  return g.b;
}

template <typename E>
void ExpectThrows(const std::function<void()>& f, const std::string& what) {
  // If E derives from std::exception, the first handler takes it; any other std::exception is
  // reported as the wrong error; anything outside std::exception escapes and fails the test.
  try {
    f();
    ADD_FAILURE() << what << ": nothing raised";
  } catch (const E&) {
  } catch (const std::exception& e) {
    ADD_FAILURE() << what << ": another error: " << e.what();
  }
}

// Returns -1 when nothing is raised, so a test expecting 4 fails on input that was accepted;
// exceptions of other types propagate.
int ErrorNumber(const std::function<void()>& f) {
  try {
    f();
  } catch (const EGIS_Exception& e) {
    return e.Number;
  }
  return -1;
}

// ---------------------------------------------------------------------------
// Well-known text

TEST(ShapeWkt, TextMakesTheKindOfItsKeyword) {
  struct Case {
    std::string text;
    TGIS_ShapeType kind;
    std::vector<Ring> parts;
  };
  const Ring square = {{0, 0}, {0, 1}, {1, 1}, {0, 0}};
  const std::vector<Case> cases = {
      {"POINT(1 2)", gisShapeTypePoint, {{{1, 2}}}},
      {"point ( 1 2 )", gisShapeTypePoint, {{{1, 2}}}},
      {"POINT(1 2)\n", gisShapeTypePoint, {{{1, 2}}}},
      {" \r\n POINT\r\n(\n-1.5E3   2.25\r)", gisShapeTypePoint, {{{-1500, 2.25}}}},
      // The kind keeps the last point given.
      {"POINT(1 2, 3 4)", gisShapeTypePoint, {{{3, 4}}}},
      {"MULTIPOINT(1 2, 3 4)", gisShapeTypeMultiPoint, {{{1, 2}, {3, 4}}}},
      {"LINESTRING(0 0, 1 1, 2 0)", gisShapeTypeArc, {{{0, 0}, {1, 1}, {2, 0}}}},
      // Any one character after a point separates.
      {"LINESTRING(0 0 ;1 1)", gisShapeTypeArc, {{{0, 0}, {1, 1}}}},
      {"MULTILINESTRING((0 0,1 1),(5 5,6 6,7 5))", gisShapeTypeArc, {{{0, 0}, {1, 1}}, {{5, 5}, {6, 6}, {7, 5}}}},
      {"POLYGON ((0 0,0 1,1 1,0 0),(0.25 0.25,0.25 0.5,0.5 0.5,0.25 0.25))",
       gisShapeTypePolygon,
       {square, {{0.25, 0.25}, {0.25, 0.5}, {0.5, 0.5}, {0.25, 0.25}}}},
      // An open ring is closed by the polygon.
      {"POLYGON((0 0,10 0,10 10))", gisShapeTypePolygon, {{{0, 0}, {10, 0}, {10, 10}, {0, 0}}}},
      {"MULTIPOLYGON(((0 0,0 1,1 1,0 0)),((5 5,5 6,6 6,5 5)))",
       gisShapeTypePolygon,
       {square, {{5, 5}, {5, 6}, {6, 6}, {5, 5}}}},
      {"MultiPolygon (((0 0,0 1,1 1,0 0),(5 5,5 6,6 6,5 5)), ((9 9,9 8,8 8,9 9)))",
       gisShapeTypePolygon,
       {square, {{5, 5}, {5, 6}, {6, 6}, {5, 5}}, {{9, 9}, {9, 8}, {8, 8}, {9, 9}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The text goes to the static reader with no layer, which gives a free shape of uid 0 that is
    // already unlocked.
    std::unique_ptr<TGIS_Shape> s = TGIS_Shape::CreateFromWKT(c.text);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->ShapeType(), c.kind);
    EXPECT_EQ(s->Layer(), nullptr);
    EXPECT_EQ(s->Uid(), 0);
    EXPECT_EQ(s->LockLevel(), 0);
    EXPECT_EQ(Parts(*s), c.parts);
  }
  // Unlocking computed the box.
  std::unique_ptr<TGIS_Shape> s = TGIS_Shape::CreateFromWKT("LINESTRING(3 -1, -2 4, 0 0)");
  const TGIS_Extent e = s->GetExtent();
  // Three points give a box of x from -2 to 3 and y from -1 to 4, read from their minima and
  // maxima.
  EXPECT_EQ((std::vector<double>{e.XMin, e.YMin, e.XMax, e.YMax}), (std::vector<double>{-2, -1, 3, 4}));
}

TEST(ShapeWkt, TextThatCannotBeReadIsRefused) {
  enum Expect { Unsupported, Silent, Conversion, Geometry };
  // Unsupported cases must raise EGIS_Exception number 14 with a message; Silent ones EAbort;
  // Conversion ones EConvertError; Geometry ones error number 4.
  const std::vector<std::pair<std::string, Expect>> cases = {
      {"TRIANGLE((0 0,1 0,0 1,0 0))", Unsupported},
      {"", Unsupported},
      {"   ", Unsupported},
      {"POINT EMPTY", Silent},
      {"POINT", Silent},
      {"POINT Z (1 2 3)", Silent},
      {"POLYGON(0 0,1 1,0 0)", Silent},
      {"MULTIPOLYGON((0 0,1 1,0 0))", Silent},
      {"MULTIPOINT((1 2),(3 4))", Conversion},
      {"POINT(a b)", Conversion},
      {"POINT(", Conversion},
      {"POINT(1", Conversion},
      {"POINT(1 2 3)", Conversion},
      {"LINESTRING()", Conversion},
      // Texts that end before their lists are closed.
      {"POINT(1 2", Geometry},
      {"POINT(1 2 ", Geometry},
      {"LINESTRING(0 0, 1 1,", Conversion},
      {"POLYGON((0 0,1 1,0 0)", Geometry},
      {"POLYGON((0 0,1 1,0 0),", Silent},
      {"MULTIPOLYGON(((0 0,1 1,0 0))", Geometry},
  };
  for (const auto& [text, expect] : cases) {
    SCOPED_TRACE(text);
    auto parse = [&text] { TGIS_Shape::CreateFromWKT(text); };
    switch (expect) {
      case Unsupported:
        try {
          parse();
          ADD_FAILURE() << "nothing raised";
        } catch (const EGIS_Exception& e) {
          EXPECT_EQ(e.Number, 14);
          // For "TRIANGLE((…" this takes "TRIANGLE". For "" there is no "(", so the whole empty
          // text is taken. For "   " find_last_not_of gives npos, npos + 1 wraps to 0, and erase
          // leaves "", so the message quotes an empty keyword.
          std::string keyword = text.substr(0, text.find('('));
          keyword.erase(keyword.find_last_not_of(' ') + 1);
          EXPECT_EQ(std::string(e.Message()), "0141 Unsupported WKT type \"" + keyword + "\"");
        }
        break;
      case Silent:
        ExpectThrows<EAbort>(parse, text);
        break;
      case Conversion:
        ExpectThrows<EConvertError>(parse, text);
        break;
      case Geometry:
        EXPECT_EQ(ErrorNumber(parse), 4);
        break;
    }
  }
}

TEST(ShapeWkt, TextIsNeverReadPastItsEnd) {
  // Every prefix of a sound text ends with one of the errors; only the whole
  // text gives a shape.
  const std::string full = "MULTIPOLYGON (((0 0,0 1,1 1,0 0),(5 5,5 6,6 6,5 5)), ((9 9,9 8,8 8,9 9)))";
  // The bound is inclusive, so n covers the empty text through to the whole text. Only the final
  // length may return a shape, and an error of any type not caught here escapes and fails the
  // test.
  for (std::size_t n = 0; n <= full.size(); ++n) {
    const std::string text = full.substr(0, n);
    try {
      std::unique_ptr<TGIS_Shape> s = TGIS_Shape::CreateFromWKT(text);
      EXPECT_EQ(n, full.size());
    } catch (const EGIS_Exception&) {
    } catch (const EAbort&) {
    } catch (const EConvertError&) {
    }
  }
}

// ---------------------------------------------------------------------------
// Writers

TEST(ShapeWkt, WritersGiveTheLayoutsOfEachKind) {
  struct Case {
    TGIS_ShapeType kind;
    std::vector<Ring> parts;
    std::string wkt;
    // wkb and gdo are the expected byte counts. A WKB point is 1 + 4 + 16 = 21 bytes, and a GDO
    // point is 16 + 24 = 40 bytes.
    std::size_t wkb, gdo;
  };
  // Worked sizes: WKB multilinestring 9 + (9 + 32) + (9 + 48) = 107; WKB polygon 9 + 4 + 5 × 16 =
  // 93; GDO three-point multipoint 20 + 3 × 44 = 152; GDO two-part polyline 20 + (4 + 68) + (4 +
  // 92) = 188; GDO five-point polygon 20 + 5 × 24 = 140.
  const std::vector<Case> cases = {
      {gisShapeTypePoint, {{{1, 2}}}, "POINT(1 2)", 21, 40},
      {gisShapeTypeMultiPoint, {{{1, 2}, {3.5, 4}}}, "MULTIPOINT(1 2, 3.5 4)", 9 + 2 * 21, 20 + 2 * 44},
      {gisShapeTypeMultiPoint, {{{1, 2}, {3.5, 4}, {-5, 0.125}}}, "MULTIPOINT(1 2, 3.5 4, -5 0.125)", 72, 152},
      {gisShapeTypeArc, {{{0, 0}, {1, 1}}}, "LINESTRING(0 0, 1 1)", 9 + 32, 20 + 48},
      {gisShapeTypeArc,
       {{{0, 0}, {1, 1}}, {{5, 5}, {6, 7}, {8, 9}}},
       "MULTILINESTRING((0 0, 1 1), (5 5, 6 7, 8 9))",
       107,
       188},
      {gisShapeTypePolygon,
       {{{0, 0}, {0, 10}, {10, 10}, {10, 0}, {0, 0}}},
       "POLYGON((0 0, 0 10, 10 10, 10 0, 0 0))",
       93,
       140},
      {gisShapeTypePolygon,
       {{{0, 0}, {0, 10}, {10, 0}, {0, 0}}, {{1, 1}, {2, 1}, {1, 2}, {1, 1}}},
       "POLYGON((0 0, 0 10, 10 0, 0 0), (1 1, 2 1, 1 2, 1 1))",
       9 + 2 * (4 + 64),
       20 + 2 * (24 + 96)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wkt);
    auto s = Build(c.kind, c.parts);
    std::string wkt;
    Bytes wkb, gdo;
    // The three writers are called on the same unlocked shape one after another, so none of them
    // may disturb the geometry the next one reads.
    s->ExportWKT(wkt);
    s->ExportWKB(wkb);
    s->ExportGDO(gdo);
    EXPECT_EQ(wkt, c.wkt);
    EXPECT_EQ(wkb.size(), c.wkb);
    EXPECT_EQ(gdo.size(), c.gdo);
    // Read back: the same points; GDO knows no multipoint, its collection of
    // points comes back as a polygon of one ring through them.
    EXPECT_EQ(Parts(*TGIS_Shape::CreateFromWKT(wkt)), c.parts);
    EXPECT_EQ(Parts(*TGIS_Shape::CreateFromWKB(wkb)), c.parts);
    std::unique_ptr<TGIS_Shape> fromGdo = TGIS_Shape::CreateFromGDO(gdo);
    ASSERT_NE(fromGdo, nullptr);
    if (c.kind == gisShapeTypeMultiPoint) {
      EXPECT_EQ(fromGdo->ShapeType(), gisShapeTypePolygon);
      Ring ring = c.parts[0];
      // Closing the ring adds the first point again, so the two multipoint points (1,2) and
      // (3.5,4) come back as a three-point ring.
      ring.push_back(ring.front());
      EXPECT_EQ(Parts(*fromGdo), std::vector<Ring>{ring});
    } else {
      EXPECT_EQ(fromGdo->ShapeType(), c.kind);
      EXPECT_EQ(Parts(*fromGdo), c.parts);
    }
  }
}

TEST(ShapeWkt, WrittenBytesAreTheFormsLayouts) {
  auto point = Build(gisShapeTypePoint, {{{1.5, -2}}});
  Bytes wkb, gdo;
  point->ExportWKB(wkb);
  // The WKB layout is byte-order byte 1, type word 1, then x and y as little-endian doubles, 21
  // bytes in all.
  EXPECT_EQ(wkb, Blob().U8(1).U32(1).F64(1.5).F64(-2).b);
  point->ExportGDO(gdo);
  EXPECT_EQ(gdo, Blob().Id(0xFFC0).XYZ(1.5, -2).b);
  // This restates the first 16 bytes as literals so that the Id helper itself is checked: the type
  // word comes low byte first, then the fixed identifier bytes.
  EXPECT_EQ(std::vector<std::uint8_t>(gdo.begin(), gdo.begin() + 16),
            (Bytes{0xC0, 0xFF, 0xD2, 0x0F, 0xBC, 0x8C, 0xCF, 0x11, 0xAB, 0xDE, 0x08, 0x00, 0x36, 0x01, 0xB7, 0x69}));

  auto multi = Build(gisShapeTypeMultiPoint, {{{1, 2}, {3, 4}}});
  multi->ExportWKB(wkb);
  // Every member of the multipoint carries its own byte-order byte and type, so each point costs
  // 21 bytes after the 9-byte header.
  EXPECT_EQ(wkb, Blob().U8(1).U32(4).U32(2).U8(1).U32(1).F64(1).F64(2).U8(1).U32(1).F64(3).F64(4).b);
  multi->ExportGDO(gdo);
  // Each point is written as a full 40-byte GDO point, preceded by its length and following the
  // collection's count of 2.
  EXPECT_EQ(gdo, Blob().Id(0xFFC6).U32(2).U32(40).Id(0xFFC0).XYZ(1, 2).U32(40).Id(0xFFC0).XYZ(3, 4).b);

  auto arc = Build(gisShapeTypeArc, {{{0, 0}, {1, 1}}, {{5, 5}, {6, 7}, {8, 9}}});
  arc->ExportWKB(wkb);
  EXPECT_EQ(wkb, Blob()
                     .U8(1).U32(5).U32(2)
                     .U8(1).U32(2).U32(2).F64(0).F64(0).F64(1).F64(1)
                     .U8(1).U32(2).U32(3).F64(5).F64(5).F64(6).F64(7).F64(8).F64(9)
                     .b);
  arc->ExportGDO(gdo);
  // Each polyline element is prefixed by its byte length: 20 + 48 for two points and 20 + 72 for
  // three.
  EXPECT_EQ(gdo, Blob()
                     .Id(0xFFCB).U32(2)
                     .U32(20 + 48).Append(GdoRing(0xFFC2, {{0, 0}, {1, 1}}))
                     .U32(20 + 72).Append(GdoRing(0xFFC2, {{5, 5}, {6, 7}, {8, 9}}))
                     .b);

  const Ring outer = {{0, 0}, {0, 4}, {4, 0}, {0, 0}}, hole = {{1, 1}, {2, 1}, {1, 2}, {1, 1}};
  auto polygon = Build(gisShapeTypePolygon, {outer});
  polygon->ExportGDO(gdo);
  // A polygon of one ring is written as a bare ring, not wrapped in a one-element composite.
  EXPECT_EQ(gdo, GdoRing(0xFFC3, outer));
  polygon = Build(gisShapeTypePolygon, {outer, hole});
  polygon->ExportWKB(wkb);
  Blob expect;
  expect.U8(1).U32(3).U32(2);
  // Rings inside a WKB polygon have no header of their own, only a point count and the
  // coordinates: 4 + 4 × 16 bytes each.
  for (const Ring* r : {&outer, &hole}) {
    expect.U32(4);
    for (auto [x, y] : *r) expect.F64(x).F64(y);
  }
  EXPECT_EQ(wkb, expect.b);
  polygon->ExportGDO(gdo);
  EXPECT_EQ(gdo, Blob()
                     .Id(0xFFCC).U32(2)
                     .U32(20 + 96).Append(GdoRing(0xFFC3, outer))
                     .U32(20 + 96).Append(GdoRing(0xFFC3, hole))
                     .b);
}

TEST(ShapeWkt, EmptyShapesWriteNothing) {
  for (TGIS_ShapeType t : {gisShapeTypePoint, gisShapeTypeMultiPoint, gisShapeTypeArc, gisShapeTypePolygon}) {
    auto s = GisCreateShape(t, nullptr, 0);
    // Setting the outputs to "x" and {1} first shows that the writers clear what they are given,
    // instead of leaving it as it was, when there is nothing to write.
    s->AddPart();  // a part waiting for its first point is still empty
    std::string wkt = "x";
    Bytes wkb{1}, gdo{1};
    s->ExportWKT(wkt);
    s->ExportWKB(wkb);
    s->ExportGDO(gdo);
    EXPECT_TRUE(wkt.empty()) << t;
    EXPECT_TRUE(wkb.empty()) << t;
    EXPECT_TRUE(gdo.empty()) << t;
  }
}

TEST(ShapeWkt, WritersUseLayerUnitsAndLeaveTheLockAlone) {
  // Degrees shown on an orthographic view: viewer coordinates are metres.
  orvane_test::TestViewer viewer;
  // The viewer works in metres on an orthographic projection while the layer is in decimal
  // degrees, so layer and viewer coordinates differ.
  viewer.Units = TGIS_Units(gisUnitsTypeMeter);
  std::unique_ptr<TGIS_ProjectionAbstract> ortho = GisProjectionList().FindByCode("ORT")->Clone();
  viewer.Projection = ortho.get();
  TGIS_LayerVector layer;
  layer.Units = TGIS_Units(gisUnitsTypeDegreeDecimal);
  viewer.AddLayer(&layer);
  // This guards the test itself: if the projection left (10, 20) unchanged, equal output below
  // would not show that layer units were used.
  ASSERT_NE(layer.PointToViewer(GisMakePoint(10, 20)).X, 10);

  auto s = Build(gisShapeTypeArc, {{{10, 20}, {11, 21}}}, &layer);
  // Level 2 is left out. Each pass locks at a different level, checks that exporting keeps that
  // level, and unlocks before the next pass.
  for (std::uint8_t level : {0, 1, 3, 4}) {
    s->Lock(level);
    std::string wkt;
    Bytes wkb;
    s->ExportWKT(wkt);
    s->ExportWKB(wkb);
    EXPECT_EQ(wkt, "LINESTRING(10 20, 11 21)") << int(level);
    EXPECT_EQ(Parts(*TGIS_Shape::CreateFromWKB(wkb)), (std::vector<Ring>{{{10, 20}, {11, 21}}}));
    EXPECT_EQ(s->LockLevel(), level);
    s->Unlock();
  }
  // The layer was declared after the viewer, so it is destroyed first; it is detached here while
  // both still exist.
  viewer.RemoveLayer(&layer);
}

// ---------------------------------------------------------------------------
// Well-known binary

TEST(ShapeWkt, BinaryHonoursEachMembersByteOrder) {
  // A little-endian MultiPoint holding big-endian Points and the other way.
  Bytes mixed = Blob()
                    .U8(1).U32(4).U32(2)
                    .U8(0).U32(1, true).F64(1, true).F64(2, true)
                    .U8(7).U32(1, true).F64(3, true).F64(4, true)
                    .b;
  // The second member's byte-order byte is 7, and the expected (3,4) shows it is read as
  // big-endian, like 0.
  std::unique_ptr<TGIS_Shape> s = TGIS_Shape::CreateFromWKB(mixed);
  EXPECT_EQ(s->ShapeType(), gisShapeTypeMultiPoint);
  EXPECT_EQ(Parts(*s), (std::vector<Ring>{{{1, 2}, {3, 4}}}));

  Bytes bigLines = Blob()
                       .U8(0).U32(5, true).U32(2, true)
                       .U8(1).U32(2).U32(2).F64(0).F64(0).F64(1).F64(1)
                       .U8(0).U32(2, true).U32(3, true).F64(5, true).F64(5, true).F64(6, true).F64(6, true)
                       .F64(7, true).F64(5, true)
                       .b;
  s = TGIS_Shape::CreateFromWKB(bigLines);
  EXPECT_EQ(s->ShapeType(), gisShapeTypeArc);
  // The outer header is big-endian and the first member little-endian, so the reader must switch
  // byte order per member and not per blob.
  EXPECT_EQ(Parts(*s), (std::vector<Ring>{{{0, 0}, {1, 1}}, {{5, 5}, {6, 6}, {7, 5}}}));

  // MultiPolygon: one part per ring of every Polygon.
  Bytes multiPolygon = Blob()
                           .U8(1).U32(6).U32(2)
                           .U8(1).U32(3).U32(1).U32(4).F64(0).F64(0).F64(0).F64(1).F64(1).F64(1).F64(0).F64(0)
                           .U8(0).U32(3, true).U32(1, true).U32(4, true)
                           .F64(5, true).F64(5, true).F64(5, true).F64(6, true).F64(6, true).F64(6, true)
                           .F64(5, true).F64(5, true)
                           .b;
  s = TGIS_Shape::CreateFromWKB(multiPolygon);
  EXPECT_EQ(s->ShapeType(), gisShapeTypePolygon);
  // Each polygon here has a single ring of four points, so the result is one polygon shape with
  // two parts.
  EXPECT_EQ(Parts(*s), (std::vector<Ring>{{{0, 0}, {0, 1}, {1, 1}, {0, 0}}, {{5, 5}, {5, 6}, {6, 6}, {5, 5}}}));
}

TEST(ShapeWkt, BinaryOfAnotherTypeIsRefused) {
  for (std::uint32_t type : {0u, 7u, 15u, 1001u, 0x80000001u}) {
    try {
      // Each header is followed by a 16-byte point body, so the refusal must come from the type
      // word alone.
      TGIS_Shape::CreateFromWKB(Blob().U8(1).U32(type).F64(1).F64(2).b);
      ADD_FAILURE() << type;
    } catch (const EGIS_Exception& e) {
      EXPECT_EQ(e.Number, 14);
      EXPECT_EQ(e.Value, static_cast<int>(type));
      // The number in the message is the type cast to int, formatted the same way as the
      // exception's Value.
      EXPECT_EQ(std::string(e.Message()), "0140 Unsupported WKB type " + std::to_string(static_cast<int>(type)));
    }
  }
  // A member of another type than its multi's fails the consistency check.
  ExpectThrows<EAssertionFailed>(
      [] { TGIS_Shape::CreateFromWKB(Blob().U8(1).U32(4).U32(1).U8(1).U32(2).U32(1).F64(0).F64(0).b); },
      "MultiPoint holding a LineString");
  ExpectThrows<EAssertionFailed>(
      [] { TGIS_Shape::CreateFromWKB(Blob().U8(1).U32(6).U32(1).U8(1).U32(2).U32(0).b); },
      "MultiPolygon holding a LineString");
}

TEST(ShapeWkt, BinaryShorterThanItsCountsIsRefused) {
  // The second polygon holds two rings of two points and one point, so the blob gives three parts
  // in all.
  Bytes sound = Blob()
                    .U8(1).U32(6).U32(2)
                    .U8(1).U32(3).U32(1).U32(4).F64(0).F64(0).F64(0).F64(1).F64(1).F64(1).F64(0).F64(0)
                    .U8(1).U32(3).U32(2).U32(2).F64(5).F64(5).F64(5).F64(6).U32(1).F64(6).F64(6)
                    .b;
  ASSERT_EQ(Parts(*TGIS_Shape::CreateFromWKB(sound)).size(), 3u);
  // Every shorter prefix, in a buffer of exactly its size.
  for (std::size_t n = 0; n < sound.size(); ++n) {
    // Each prefix is copied into its own vector of exactly n bytes, so any read past the counts
    // would leave the buffer. Every cut must end with error number 4.
    const Bytes cut(sound.begin(), sound.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_EQ(ErrorNumber([&] { TGIS_Shape::CreateFromWKB(cut); }), 4) << n;
  }
  // Counts far above what the bytes hold are refused before any point is
  // read.
  for (const Bytes& huge : {Blob().U8(1).U32(2).U32(0xFFFFFFFF).F64(1).F64(2).b,
                            Blob().U8(1).U32(3).U32(0x7FFFFFFF).U32(1).b,
                            Blob().U8(1).U32(4).U32(0x10000000).U8(1).U32(1).F64(1).F64(2).b,
                            Blob().U8(0).U32(6, true).U32(0xFFFFFFF0, true).b})
    EXPECT_EQ(ErrorNumber([&] { TGIS_Shape::CreateFromWKB(huge); }), 4);
}

// ---------------------------------------------------------------------------
// GDO

TEST(ShapeWkt, GdoTypesMakeTheirKinds) {
  struct Case {
    std::string name;
    Bytes blob;
    TGIS_ShapeType kind;
    std::vector<Ring> parts;
  };
  // The rectangle case is an origin (10,20) followed by a width of 5 and a height of 2, which
  // expands to a closed five-point ring running to (15,22).
  const std::vector<Case> cases = {
      {"point", Blob().Id(0xFFC0).XYZ(1, 2).b, gisShapeTypePoint, {{{1, 2}}}},
      {"point FFC8", Blob().Id(0xFFC8).XYZ(3, 4).b, gisShapeTypePoint, {{{3, 4}}}},
      {"point FFC9", Blob().Id(0xFFC9).XYZ(5, 6).b, gisShapeTypePoint, {{{5, 6}}}},
      {"line", Blob().Id(0xFFC1).XYZ(1, 2).XYZ(3, 4).b, gisShapeTypeArc, {{{1, 2}, {3, 4}}}},
      {"polyline", GdoRing(0xFFC2, {{0, 0}, {1, 1}, {2, 0}}), gisShapeTypeArc, {{{0, 0}, {1, 1}, {2, 0}}}},
      {"polygon", GdoRing(0xFFC3, {{0, 0}, {0, 1}, {1, 1}}), gisShapeTypePolygon, {{{0, 0}, {0, 1}, {1, 1}, {0, 0}}}},
      {"rectangle", Blob().Id(0xFFC7).XYZ(10, 20).F64(5).F64(2).b, gisShapeTypePolygon,
       {{{10, 20}, {15, 20}, {15, 22}, {10, 22}, {10, 20}}}},
      // Elements longer than their content: reading goes on at each end.
      {"padded composite polygon",
       Blob()
           .Id(0xFFCC).U32(2)
           .U32(20 + 72 + 8).Append(GdoRing(0xFFC3, {{0, 0}, {0, 1}, {1, 1}})).F64(99)
           .U32(20 + 72 + 3).Append(GdoRing(0xFFC3, {{5, 5}, {5, 6}, {6, 6}})).U8(7).U8(7).U8(7)
           .b,
       gisShapeTypePolygon, {{{0, 0}, {0, 1}, {1, 1}, {0, 0}}, {{5, 5}, {5, 6}, {6, 6}, {5, 5}}}},
      {"composite polyline of a line and a polyline",
       Blob()
           .Id(0xFFCB).U32(2)
           .U32(16 + 48).Id(0xFFC1).XYZ(1, 2).XYZ(3, 4)
           .U32(20 + 48).Append(GdoRing(0xFFC2, {{5, 5}, {6, 6}}))
           .b,
       gisShapeTypeArc, {{{1, 2}, {3, 4}}, {{5, 5}, {6, 6}}}},
      // Element types that add nothing (a boundary, an unknown word) are
      // passed over by their length.
      {"boundary of two rings with a skipped element inside a collection",
       Blob()
           .Id(0xFFC5)
           .U32(20 + 72).Append(GdoRing(0xFFC3, {{0, 0}, {0, 1}, {1, 1}}))
           .U32(16 + 4 + (4 + 20 + 24) + (4 + 20 + 72))
           .Id(0xFFC6).U32(2)
           .U32(20 + 24).Id(0xFFC5).U32(0).XYZ(8, 8)
           .U32(20 + 72).Append(GdoRing(0xFFC3, {{5, 5}, {5, 6}, {6, 6}}))
           .b,
       gisShapeTypePolygon, {{{0, 0}, {0, 1}, {1, 1}, {0, 0}}, {{5, 5}, {5, 6}, {6, 6}, {5, 5}}}},
      {"collection with unknown elements",
       Blob()
           .Id(0xFFC6).U32(3)
           .U32(40).Id(0x1234).XYZ(9, 9)
           .U32(40).Id(0xFFC4).XYZ(9, 9)
           .U32(40).Id(0xFFC0).XYZ(1, 2)
           .b,
       gisShapeTypePolygon, {{{1, 2}, {1, 2}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<TGIS_Shape> s = TGIS_Shape::CreateFromGDO(c.blob);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->ShapeType(), c.kind);
    EXPECT_EQ(s->Layer(), nullptr);
    EXPECT_EQ(Parts(*s), c.parts);
  }
}

TEST(ShapeWkt, GdoWithoutGeometryGivesNothing) {
  // Each blob is well formed but has no point, so the reader returns null instead of an empty
  // shape or an error.
  EXPECT_EQ(TGIS_Shape::CreateFromGDO(Blob().Id(0xFFC6).U32(0).b), nullptr);
  EXPECT_EQ(TGIS_Shape::CreateFromGDO(GdoRing(0xFFC2, {})), nullptr);
  EXPECT_EQ(TGIS_Shape::CreateFromGDO(Blob().Id(0xFFCC).U32(1).U32(20).Id(0xFFC5).U32(0).b), nullptr);
}

TEST(ShapeWkt, GdoThatCannotBeReadIsRefused) {
  // These types are refused at the top level. The error Value equals the type word, and its
  // decimal form appears in the message.
  for (std::uint16_t type : {0x0000, 0xFFC4, 0xFFCA, 0xFFCD, 0x1234}) {
    try {
      TGIS_Shape::CreateFromGDO(Blob().Id(type).XYZ(1, 2).b);
      ADD_FAILURE() << type;
    } catch (const EGIS_Exception& e) {
      EXPECT_EQ(e.Number, 14);
      EXPECT_EQ(e.Value, type);
      EXPECT_EQ(std::string(e.Message()), "0142 Unsupported GDO type " + std::to_string(type));
    }
  }
  // The collection element is 16 + 4 + (4 + 40) + (4 + 56) = 124 bytes, where 56 is a rectangle's
  // id, origin, width and height.
  const Bytes sound = Blob()
                          .Id(0xFFCC).U32(2)
                          .U32(20 + 72).Append(GdoRing(0xFFC3, {{0, 0}, {0, 1}, {1, 1}}))
                          .U32(16 + 4 + (4 + 40) + (4 + 56))
                          .Id(0xFFC6).U32(2).U32(40).Id(0xFFC0).XYZ(5, 5).U32(56).Id(0xFFC7).XYZ(6, 6)
                          .F64(1).F64(1)
                          .b;
  ASSERT_NE(TGIS_Shape::CreateFromGDO(sound), nullptr);
  // As for WKB, each exact-size prefix must fail with number 4, and none may be read beyond its
  // end.
  for (std::size_t n = 0; n < sound.size(); ++n) {
    const Bytes cut(sound.begin(), sound.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_EQ(ErrorNumber([&] { TGIS_Shape::CreateFromGDO(cut); }), 4) << n;
  }
  const std::vector<std::pair<std::string, Bytes>> malformed = {
      {"count above the bytes", Blob().Id(0xFFC2).U32(0x7FFFFFFF).XYZ(1, 1).b},
      {"element count above the bytes", Blob().Id(0xFFC6).U32(0xFFFFFFFF).U32(40).Id(0xFFC0).XYZ(1, 1).b},
      {"element longer than the blob", Blob().Id(0xFFC6).U32(1).U32(41).Id(0xFFC0).XYZ(1, 1).b},
      // Its content runs past the length it gives (the next element would
      // begin inside it).
      {"element shorter than its content", Blob().Id(0xFFC6).U32(2).U32(39).Id(0xFFC0).XYZ(1, 1).U8(0).b},
      {"element too short for a type", Blob().Id(0xFFC6).U32(1).U32(0).Id(0xFFC0).XYZ(1, 1).b},
  };
  for (const auto& [name, blob] : malformed)
    EXPECT_EQ(ErrorNumber([&] { TGIS_Shape::CreateFromGDO(blob); }), 4) << name;
}

TEST(ShapeWkt, GdoNestingIsBounded) {
  // Collections nested a thousand deep end in an error, not on the end of
  // the stack; sixty deep are read.
  auto nested = [](int depth) {
    // Each level wraps the previous blob in a one-element collection, adding 16 + 4 + 4 = 24
    // bytes.
    Bytes inner = Blob().Id(0xFFC0).XYZ(1, 2).b;
    for (int i = 0; i < depth; ++i)
      inner = Blob().Id(0xFFC6).U32(1).U32(static_cast<std::uint32_t>(inner.size())).Append(inner).b;
    return inner;
  };
  std::unique_ptr<TGIS_Shape> s = TGIS_Shape::CreateFromGDO(nested(60));
  ASSERT_NE(s, nullptr);
  // Sixty levels still come back as the single point, closed into a two-point ring as in the
  // unknown-elements case.
  EXPECT_EQ(Parts(*s), (std::vector<Ring>{{{1, 2}, {1, 2}}}));
  EXPECT_EQ(ErrorNumber([&] { TGIS_Shape::CreateFromGDO(nested(1000)); }), 4);
}

// ---------------------------------------------------------------------------
// Import

TEST(ShapeWkt, ImportReplacesTheGeometryOfTheSameKind) {
  TGIS_LayerVector layer;
  // The three-point ring is built under a layer, so the shape has uid 1 and the layer set before
  // the import replaces its geometry.
  auto s = Build(gisShapeTypePolygon, {{{0, 0}, {0, 1}, {1, 1}}}, &layer);
  s->Lock(2);
  // A multipolygon goes into a polygon shape because both are the polygon kind; each of its
  // polygons becomes one part.
  s->ImportWKT("MULTIPOLYGON(((10 10,10 11,11 11,10 10)),((20 20,20 21,21 21,20 20)))");
  s->Unlock();
  EXPECT_EQ(Parts(*s), (std::vector<Ring>{{{10, 10}, {10, 11}, {11, 11}, {10, 10}},
                                          {{20, 20}, {20, 21}, {21, 21}, {20, 20}}}));
  EXPECT_EQ(s->Layer(), &layer);
  EXPECT_EQ(s->Uid(), 1);
  EXPECT_TRUE(s->IsModified);

  // WKB and GDO lock and unlock themselves: the box and the layer extent
  // follow.
  s->ImportWKB(Blob().U8(1).U32(3).U32(1).U32(3).F64(30).F64(40).F64(30).F64(41).F64(31).F64(41).b);
  EXPECT_EQ(s->LockLevel(), 0);
  EXPECT_EQ(Parts(*s), (std::vector<Ring>{{{30, 40}, {30, 41}, {31, 41}, {30, 40}}}));
  TGIS_Extent e = s->GetExtent();
  EXPECT_EQ((std::vector<double>{e.XMin, e.YMin, e.XMax, e.YMax}), (std::vector<double>{30, 40, 31, 41}));
  EXPECT_GE(layer.Extent.XMax, 31);
  EXPECT_GE(layer.Extent.YMax, 41);

  // The rectangle of width 2 and height 3 at (50,60) replaces the previous ring and pushes the
  // layer's extent up to y = 63.
  s->ImportGDO(Blob().Id(0xFFC7).XYZ(50, 60).F64(2).F64(3).b);
  EXPECT_EQ(Parts(*s), (std::vector<Ring>{{{50, 60}, {52, 60}, {52, 63}, {50, 63}, {50, 60}}}));
  e = s->GetExtent();
  EXPECT_EQ((std::vector<double>{e.XMin, e.YMin, e.XMax, e.YMax}), (std::vector<double>{50, 60, 52, 63}));
  EXPECT_GE(layer.Extent.YMax, 63);

  auto point = Build(gisShapeTypePoint, {{{1, 1}}});
  // A point shape takes its new coordinates without an explicit Lock around the import.
  point->ImportWKT("POINT(7 8)");
  EXPECT_EQ(Parts(*point), (std::vector<Ring>{{{7, 8}}}));
}

TEST(ShapeWkt, ImportOfAnotherKindLeavesTheShapeReset) {
  auto polygon = Build(gisShapeTypePolygon, {{{0, 0}, {0, 1}, {1, 1}}});
  // A LineString into a polygon shape raises nothing; the shape is emptied and keeps no part.
  polygon->ImportWKB(Blob().U8(1).U32(2).U32(2).F64(0).F64(0).F64(1).F64(1).b);
  EXPECT_TRUE(polygon->IsEmpty());
  EXPECT_EQ(polygon->GetNumParts(), 0);

  auto arc = Build(gisShapeTypeArc, {{{0, 0}, {1, 1}}});
  arc->ImportWKT("POINT(1 2)");
  EXPECT_TRUE(arc->IsEmpty());

  // A blob with no geometry only resets.
  arc = Build(gisShapeTypeArc, {{{0, 0}, {1, 1}}});
  arc->ImportGDO(Blob().Id(0xFFCB).U32(0).b);
  EXPECT_TRUE(arc->IsEmpty());
}

TEST(ShapeWkt, ImportThatFailsLeavesTheShapeAsItWas) {
  auto arc = Build(gisShapeTypeArc, {{{0, 0}, {1, 1}}});
  ExpectThrows<EConvertError>([&] { arc->ImportWKT("LINESTRING(5 5, x 6)"); }, "bad number");
  ExpectThrows<EGIS_Exception>([&] { arc->ImportWKB(Blob().U8(1).U32(2).U32(3).F64(0).b); }, "short");
  ExpectThrows<EGIS_Exception>([&] { arc->ImportGDO(Blob().Id(0xFFAA).b); }, "unknown");
  // All three failures, raised at a bad number, a short point list and an unknown type, leave the
  // original two points in place.
  EXPECT_EQ(Parts(*arc), (std::vector<Ring>{{{0, 0}, {1, 1}}}));
}

TEST(ShapeWkt, ImportIntoAMappedShapeTakesOnlyTheNewGeometry) {
  // A shape bound to a reader's record: the record keeps its bytes and the
  // shape gets the imported geometry alone, not appended to the record's.
  auto source = Build(gisShapeTypeArc, {{{0, 0}, {1, 1}}, {{2, 2}, {3, 3}}});
  Bytes record;
  // The record is written from a two-part arc and copied, so that any write through the mapped
  // shape would show as a difference afterwards.
  source->ExportShapeRecord(record);
  const Bytes before = record;
  // The shape is built over record's bytes, which must outlive it; here they do, because record is
  // declared first and destroyed last.
  TGIS_ShapeArc mapped(nullptr, record.data(), record.size(), nullptr, 1, true);
  ASSERT_TRUE(mapped.IsMapped());
  mapped.ImportWKB(Blob().U8(1).U32(2).U32(2).F64(7).F64(7).F64(8).F64(8).b);
  EXPECT_FALSE(mapped.IsMapped());
  EXPECT_EQ(Parts(mapped), (std::vector<Ring>{{{7, 7}, {8, 8}}}));
  EXPECT_EQ(record, before);

  // Of another kind, it keeps its borrowed geometry through the reset.
  TGIS_ShapeArc other(nullptr, record.data(), record.size(), nullptr, 1, true);
  // A point into an arc is a kind mismatch; the shape stays mapped and still reads the two parts
  // of the record.
  other.ImportWKT("POINT(1 2)");
  EXPECT_TRUE(other.IsMapped());
  EXPECT_EQ(Parts(other).size(), 2u);
}

}  // namespace
