// The CGM reader: clear-text and binary drawings built by hand, the display
// list they give, and the refusals and skips of bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "ByteSource.h"
#include "GisCgm.h"
#include "GisResource.h"
#include "common/TempDir.h"

namespace {

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

TGIS_CgmDrawing ReadText(const std::string& text) { return GisReadCgm(Bytes(text), "test.cgm"); }

// ---- a small binary CGM writer

struct Bin {
  std::vector<std::uint8_t> out;

  void Element(int cls, int id, const std::vector<std::uint8_t>& params) {
    const std::size_t n = params.size();
    const std::uint16_t head = static_cast<std::uint16_t>(cls << 12 | id << 5 | (n < 31 ? n : 31));
    out.push_back(static_cast<std::uint8_t>(head >> 8));
    out.push_back(static_cast<std::uint8_t>(head));
    if (n >= 31) {
      out.push_back(static_cast<std::uint8_t>(n >> 8));
      out.push_back(static_cast<std::uint8_t>(n));
    }
    out.insert(out.end(), params.begin(), params.end());
    if (n & 1) out.push_back(0);
  }
};

struct Params {
  std::vector<std::uint8_t> b;
  Params& U16(unsigned v) {
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
    return *this;
  }
  Params& I32(std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(u >> s));
    return *this;
  }
  Params& I16(std::int16_t v) { return U16(static_cast<std::uint16_t>(v)); }
  Params& Byte(std::uint8_t v) {
    b.push_back(v);
    return *this;
  }
  // A real in the given real precision (9 float, 12 double, 16 and 32 fixed).
  Params& Real(int precision, double v) {
    switch (precision) {
      case 9: {
        std::uint32_t u;
        const float f = static_cast<float>(v);
        std::memcpy(&u, &f, 4);
        return I32(static_cast<std::int32_t>(u));
      }
      case 12: {
        std::uint64_t u;
        std::memcpy(&u, &v, 8);
        I32(static_cast<std::int32_t>(u >> 32));
        return I32(static_cast<std::int32_t>(u & 0xFFFFFFFFu));
      }
      case 16: {
        const double whole = std::floor(v);
        I16(static_cast<std::int16_t>(whole));
        return U16(static_cast<unsigned>((v - whole) * 65536));
      }
      default: {
        const double whole = std::floor(v);
        I32(static_cast<std::int32_t>(whole));
        return I32(static_cast<std::int32_t>(static_cast<std::uint32_t>((v - whole) * 4294967296.0)));
      }
    }
  }
};

void BeginMetafile(Bin& f) { f.Element(0, 1, {}); }

double Radius(const TGIS_CgmPrimitive& r, int i) { return std::hypot(r.X(i), r.Y(i)); }

// A source that may claim more bytes than it has, may fail, and records
// every read asked of it.
class TRecordingSource final : public TByteSource {
 public:
  TRecordingSource(std::vector<std::uint8_t> bytes, std::uint64_t claimed, bool fails = false)
      : bytes_(std::move(bytes)), claimed_(claimed), fails_(fails) {}

  std::uint64_t Size() const override { return claimed_; }
  std::size_t ReadAt(std::uint64_t offset, void* buf, std::size_t n) override {
    reads.emplace_back(offset, n);
    if (fails_) throw EByteSourceError("Cannot read " + name_ + ": Input/output error", 5);
    if (offset >= bytes_.size()) return 0;
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(n, bytes_.size() - offset));
    std::memcpy(buf, bytes_.data() + offset, count);
    return count;
  }
  const std::string& Name() const override { return name_; }

  std::vector<std::pair<std::uint64_t, std::size_t>> reads;

 private:
  std::vector<std::uint8_t> bytes_;
  std::uint64_t claimed_;
  bool fails_;
  std::string name_ = "recorded.cgm";
};

}  // namespace

TEST(GisCgmClearText, TriangleExampleGivesOneRedFilledPolygon) {
  const auto d = ReadText(
      "BEGMF;\nCOLRMODE DIRECT;\nVDCEXT -100 -100 100 100;\nFILLCOLR 255 0 0;\n"
      "INTSTYLE SOLID;\nPOLYGON -100 -100 100 -100 0 100;\nENDMF;\n");
  EXPECT_TRUE(d.ClearText);
  EXPECT_EQ(d.NativeSize, 200);
  EXPECT_EQ(d.X1, -100);
  EXPECT_EQ(d.Y2, 100);
  const auto recs = d.DisplayList.Records();
  ASSERT_EQ(recs.size(), 1u);
  const auto& r = recs[0];
  EXPECT_EQ(r.Kind, GIS_CGM_RECORD_POLYGON);
  EXPECT_EQ(r.FillColor, 0x0000FFu);  // red in the low byte
  EXPECT_EQ(r.InteriorStyle, GIS_CGM_INTERIOR_SOLID);
  EXPECT_EQ(r.StrokeColor, 0x010101u);
  EXPECT_EQ(r.StrokeWidth, 1);
  EXPECT_EQ(r.StrokeStyle, GIS_CGM_STROKE_SOLID);
  ASSERT_EQ(r.Count, 3);
  // y turned downwards
  const int want[3][2] = {{-100, 100}, {100, 100}, {0, -100}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(r.X(i), want[i][0]);
    EXPECT_EQ(r.Y(i), want[i][1]);
  }
  // Packed records: header 22 bytes, 3 points, end record.
  const auto& b = d.DisplayList.Bytes();
  ASSERT_EQ(b.size(), 22u + 3 * 8 + 22u);
  EXPECT_EQ(b[0], 2);
  EXPECT_EQ(b[4], 0xFF);  // fill colour, little-endian
  EXPECT_EQ(b[8], 0);     // interior solid
  EXPECT_EQ(b[18], 3);    // point count
  EXPECT_EQ(b[22 + 24], 0);  // end record
}

TEST(GisCgmClearText, BeginningAndNumbers) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {"begmf;", true},
      {"BeGmF 'name';\nLINE 0 0 10 10;", true},
      {"LINE 0 0 10 10;", false},      // no BEGMF
      {" BEGMF;", false},              // must be the very first bytes
      {"BEGM", false},
      {"BEGMF;VDCEXT 0 0 a 10;", false},  // not a number
      {"BEGMF;COLRMODE INDEXED;FILLCOLR x;", false},
      {"BEGMF;LINEWIDTH -3;", false},  // negative width
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.ok) {
      EXPECT_NO_THROW(ReadText(c.text));
    } else {
      EXPECT_THROW(ReadText(c.text), EGIS_Exception);
    }
  }
}

TEST(GisCgmClearText, ElementsAndAttributes) {
  const auto d = ReadText(
      "BEGMF;COLRTABLE 1 0 255 0 0 0 255;LINECOLR 2;LINEWIDTH 3;LINE 0 0 10 0 10 10 ;"
      "EDGEVIS OFF;EDGECOLR 1;FILLCOLR 300;INTSTYLE EMPTY;RECT 0 0 10 10 20 20 30 30;"
      "UNKNOWNELEMENT 1 2 'x y';FILLCOLR 1;INTSTYLE HATCH;EDGEVIS ON;EDGEWIDTH 4;POLYGON 1 2 3 4 5 6;ENDMF;");
  const auto recs = d.DisplayList.Records();
  ASSERT_EQ(recs.size(), 3u);
  // A ";" after blanks still ends the line's element.
  EXPECT_EQ(recs[0].Kind, GIS_CGM_RECORD_POLYLINE);
  EXPECT_EQ(recs[0].Count, 3);
  EXPECT_EQ(recs[0].StrokeColor, 0xFF0000u);  // table entry 2: blue
  EXPECT_EQ(recs[0].StrokeWidth, 3);
  // Rectangles: one polygon of 5 points each.
  EXPECT_EQ(recs[1].Kind, GIS_CGM_RECORD_POLYGON);
  ASSERT_EQ(recs[1].Count, 10);
  EXPECT_EQ(recs[1].X(5), 20);
  EXPECT_EQ(recs[1].Y(5), -20);
  EXPECT_EQ(recs[1].X(6), 30);
  EXPECT_EQ(recs[1].Y(7), -30);
  EXPECT_EQ(recs[1].StrokeStyle, GIS_CGM_STROKE_NONE);
  EXPECT_EQ(recs[1].StrokeColor, 0x00FF00u);
  EXPECT_EQ(recs[1].FillColor, 0x010101u);  // index beyond the table: entry 0
  EXPECT_EQ(recs[1].InteriorStyle, GIS_CGM_INTERIOR_HOLLOW);
  // After an unknown element; an unknown style word means solid.
  EXPECT_EQ(recs[2].FillColor, 0x00FF00u);
  EXPECT_EQ(recs[2].InteriorStyle, GIS_CGM_INTERIOR_SOLID);
  EXPECT_EQ(recs[2].StrokeStyle, GIS_CGM_STROKE_SOLID);
  EXPECT_EQ(recs[2].StrokeWidth, 4);
  EXPECT_EQ(recs[2].Count, 3);
}

TEST(GisCgmClearText, WidthModes) {
  struct Case {
    const char* mode;
    const char* value;
    int width;
  } cases[] = {
      {"ABS", "7", 7},
      {"SCALED", "2.54", 144},      // x 1440 / 25.4
      {"FRACTIONAL", "0.25", 50},   // x the extent's width (200)
      {"MM", "2.54", 10},           // x 96 / 25.4 = 9.6
      {"WHATEVER", "7", 7},         // an unknown word leaves the mode
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    const auto d = ReadText(std::string("BEGMF;VDCEXT -100 -100 100 100;LINEWIDTHMODE ") + c.mode + ";LINEWIDTH " +
                            c.value + ";LINE 0 0 1 1;");
    ASSERT_EQ(d.DisplayList.Records().size(), 1u);
    EXPECT_EQ(d.DisplayList.Records()[0].StrokeWidth, c.width);
  }
}

TEST(GisCgmArcs, CircleAndArcPointCounts) {
  const auto d = ReadText("BEGMF;CIRCLE 0 0 50;ARCCTR 0 0 50 0 40 30 50;ELLIPSE 0 0 40 0 0 20;");
  const auto recs = d.DisplayList.Records();
  ASSERT_EQ(recs.size(), 3u);

  EXPECT_EQ(recs[0].Kind, GIS_CGM_RECORD_POLYGON);
  ASSERT_EQ(recs[0].Count, 90);
  for (int i = 0; i < recs[0].Count; ++i) EXPECT_NEAR(Radius(recs[0], i), 50, 0.75) << i;

  // The sweep from (50, 0) to (40, 30) is below a quarter of pi: 12 points.
  EXPECT_EQ(recs[1].Kind, GIS_CGM_RECORD_POLYLINE);
  ASSERT_EQ(recs[1].Count, 12);
  EXPECT_EQ(recs[1].X(0), 50);
  EXPECT_EQ(recs[1].Y(0), 0);
  EXPECT_EQ(recs[1].X(11), 40);
  EXPECT_EQ(recs[1].Y(11), -30);

  // An ellipse 80 wide and 40 high.
  ASSERT_EQ(recs[2].Count, 90);
  int maxX = 0, maxY = 0;
  for (int i = 0; i < recs[2].Count; ++i) {
    maxX = std::max(maxX, std::abs(recs[2].X(i)));
    maxY = std::max(maxY, std::abs(recs[2].Y(i)));
  }
  EXPECT_EQ(maxX, 40);
  EXPECT_EQ(maxY, 20);
}

// Vectors that do not end on the circle still give their own directions:
// (100, 10) and (30, 80) against a radius of 50.
TEST(GisCgmArcs, VectorsOffTheEllipseGiveTheirDirections) {
  const auto d = ReadText("BEGMF;ARCCTR 0 0 100 10 30 80 50;ELLIPARC 0 0 40 0 0 20 90 0 0 70;");
  const auto recs = d.DisplayList.Records();
  ASSERT_EQ(recs.size(), 2u);
  const auto& arc = recs[0];
  ASSERT_GT(arc.Count, 1);
  for (int i = 0; i < arc.Count; ++i) EXPECT_NEAR(Radius(arc, i), 50, 0.75) << i;
  EXPECT_NEAR(std::atan2(-arc.Y(0), arc.X(0)), std::atan2(10, 100), 0.03);
  EXPECT_NEAR(std::atan2(-arc.Y(arc.Count - 1), arc.X(arc.Count - 1)), std::atan2(80, 30), 0.03);
  EXPECT_EQ(arc.Count, 23);  // a sweep of about 1.1 radians

  // Elliptical arc from the right end of the long axis to the top of the short one.
  const auto& e = recs[1];
  ASSERT_GT(e.Count, 1);
  EXPECT_EQ(e.X(0), 40);
  EXPECT_EQ(e.Y(0), 0);
  EXPECT_EQ(e.X(e.Count - 1), 0);
  EXPECT_EQ(std::abs(e.Y(e.Count - 1)), 20);
}

TEST(GisCgmBinary, IntegerPrecision32AndRealPrecisions) {
  // 32-bit integer VDC values.
  {
    Bin f;
    BeginMetafile(f);
    f.Element(1, 4, Params().U16(32).b);                  // integer precision 32
    f.Element(2, 6, Params().I32(-70000).I32(-100000).I32(70000).I32(100000).b);
    f.Element(2, 2, Params().U16(1).b);                   // colour mode direct
    f.Element(5, 23, Params().Byte(0).Byte(0).Byte(255).b);  // fill colour blue
    f.Element(5, 22, Params().U16(1).b);                  // interior solid
    f.Element(4, 7, Params().I32(-70000).I32(100000).I32(70000).I32(100000).I32(0).I32(-100000).b);
    f.Element(0, 2, {});
    const auto d = GisReadCgm(f.out);
    EXPECT_FALSE(d.ClearText);
    EXPECT_EQ(d.X1, -70000);
    EXPECT_EQ(d.Y2, 100000);
    EXPECT_EQ(d.NativeSize, 200000);
    const auto recs = d.DisplayList.Records();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].FillColor, 0xFF0000u);
    EXPECT_EQ(recs[0].InteriorStyle, GIS_CGM_INTERIOR_SOLID);
    ASSERT_EQ(recs[0].Count, 3);
    EXPECT_EQ(recs[0].X(0), -70000);
    EXPECT_EQ(recs[0].Y(0), -100000);
    EXPECT_EQ(recs[0].Y(2), 100000);
  }
  // Real VDC in each real precision, after integer precision 32 (so the real
  // precision element carries 32-bit integers) and, for the same file shape,
  // in 16 bits as some writers do. A fractional width of 2.5 over an extent
  // 100 wide gives 250 exactly.
  for (int precision : {9, 12, 16, 32}) {
    for (bool wideParams : {true, false}) {
      SCOPED_TRACE(testing::Message() << "precision " << precision << (wideParams ? " wide" : " 16-bit"));
      Bin f;
      BeginMetafile(f);
      f.Element(1, 3, Params().U16(1).b);  // VDC type real
      f.Element(1, 4, Params().U16(32).b);
      const int form = precision == 9 || precision == 12 ? 0 : 1;
      const int fraction = precision == 9 ? 23 : precision == 12 ? 52 : precision;
      if (wideParams)
        f.Element(1, 5, Params().I32(form).I32(precision).I32(fraction).b);
      else
        f.Element(1, 5, Params().U16(form).U16(precision).U16(fraction).b);
      f.Element(2, 6, Params().Real(precision, -50).Real(precision, -20.5).Real(precision, 50).Real(precision, 20.5).b);
      f.Element(2, 3, Params().U16(2).b);  // line width fractional
      f.Element(5, 3, Params().Real(precision, 2.5).b);
      f.Element(4, 1, Params().Real(precision, 10.75).Real(precision, -3.25).Real(precision, 0).Real(precision, 1).b);
      const auto d = GisReadCgm(f.out);
      EXPECT_EQ(d.X1, -50);
      EXPECT_EQ(d.Y1, -20);  // -20.5 rounds to even
      EXPECT_EQ(d.NativeSize, 40);
      const auto recs = d.DisplayList.Records();
      ASSERT_EQ(recs.size(), 1u);
      EXPECT_EQ(recs[0].StrokeWidth, 250);
      ASSERT_EQ(recs[0].Count, 2);
      EXPECT_EQ(recs[0].X(0), 11);
      EXPECT_EQ(recs[0].Y(0), 3);
      EXPECT_EQ(recs[0].Y(1), -1);
    }
  }
}

TEST(GisCgmBinary, FixedPointWholeTwoFraction32768IsTwoAndAHalf) {
  Bin f;
  BeginMetafile(f);
  f.Element(1, 5, Params().U16(1).U16(16).U16(16).b);  // fixed 32-bit reals
  f.Element(2, 6, Params().I16(0).I16(0).I16(100).I16(100).b);
  f.Element(2, 3, Params().U16(2).b);
  f.Element(5, 3, Params().I16(2).U16(32768).b);
  f.Element(4, 1, Params().I16(0).I16(0).I16(1).I16(1).b);
  const auto recs = GisReadCgm(f.out).DisplayList.Records();
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].StrokeWidth, 250);
}

TEST(GisCgmBinary, IndexedColoursLongElementsAndUnknownElements) {
  Bin f;
  BeginMetafile(f);
  f.Element(5, 34, Params().Byte(3).Byte(10).Byte(20).Byte(30).Byte(1).Byte(2).Byte(3).b);  // odd length: padded
  f.Element(7, 2, Params().U16(1).U16(2).U16(3).b);  // an element this reader does not know
  f.Element(5, 4, Params().Byte(4).b);               // line colour: entry 4
  Params many;
  for (int i = 0; i < 40; ++i) many.I16(static_cast<std::int16_t>(i)).I16(static_cast<std::int16_t>(-i));
  f.Element(4, 1, many.b);  // 160 bytes: the long form
  f.Element(4, 8, Params().I16(0).I16(0).U16(1).I16(5).I16(0).U16(1).I16(0).I16(5).U16(3).b);  // polygon set
  const auto recs = GisReadCgm(f.out).DisplayList.Records();
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0].StrokeColor, GisRGB(1, 2, 3));
  ASSERT_EQ(recs[0].Count, 40);
  EXPECT_EQ(recs[0].X(39), 39);
  EXPECT_EQ(recs[0].Y(39), 39);
  EXPECT_EQ(recs[1].Kind, GIS_CGM_RECORD_POLYGON);
  ASSERT_EQ(recs[1].Count, 3);
  EXPECT_EQ(recs[1].X(1), 5);
  EXPECT_EQ(recs[1].Y(2), -5);
}

TEST(GisCgmBinary, TruncatedAndAbsurdInputKeepsWhatWasRead) {
  Bin f;
  BeginMetafile(f);
  f.Element(4, 1, Params().I16(1).I16(2).I16(3).I16(4).b);
  const std::size_t goodEnd = f.out.size();
  f.Element(4, 7, Params().I16(1).I16(2).I16(3).I16(4).I16(5).I16(6).b);
  // Cut in the middle of the polygon's points.
  std::vector<std::uint8_t> cut(f.out.begin(), f.out.begin() + static_cast<std::ptrdiff_t>(goodEnd + 2 + 5));
  auto recs = GisReadCgm(cut).DisplayList.Records();
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0].Count, 2);
  EXPECT_EQ(recs[1].Count, 2);  // (1, 2), then a point whose cut value reads as 0

  // A long-form length far beyond the data, and an unknown integer precision.
  std::vector<std::uint8_t> absurd = {0x00, 0x20, 0x40, 0x3F, 0x7F, 0xFF, 1, 2, 3};
  EXPECT_NO_THROW(GisReadCgm(absurd));
  Bin g;
  BeginMetafile(g);
  g.Element(1, 4, Params().U16(12).b);
  g.Element(4, 1, Params().I16(1).I16(2).I16(3).I16(4).b);
  g.Element(1, 4, Params().U16(16).b);
  g.Element(4, 1, Params().I16(1).I16(2).b);
  recs = GisReadCgm(g.out).DisplayList.Records();
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0].Count, 1);  // the values cannot be read: the element ends
  EXPECT_EQ(recs[1].Count, 1);
  EXPECT_EQ(recs[1].X(0), 1);
}

// A record is the caller's own: it keeps its points when the list it came
// from is emptied, filled again or gone.
TEST(GisCgmDisplayList, RecordsKeepTheirPointsAfterTheListChangesOrGoes) {
  std::vector<TGIS_CgmPrimitive> recs = ReadText("BEGMF;LINE 1 2 3 4;POLYGON 5 6 7 8 9 10;").DisplayList.Records();
  ASSERT_EQ(recs.size(), 2u);
  ASSERT_EQ(recs[1].Count, 3);
  EXPECT_EQ(recs[1].X(2), 9);
  EXPECT_EQ(recs[1].Y(2), -10);

  TGIS_CgmDisplayList list;
  list.BeginRecord(GIS_CGM_RECORD_POLYLINE, 1, GIS_CGM_INTERIOR_HOLLOW, 2, 1, GIS_CGM_STROKE_SOLID);
  list.AddPoint(11, 12);
  list.AddPoint(13, 14);
  list.EndRecord();
  list.Finish();
  std::size_t position = 0;
  TGIS_CgmPrimitive r;
  ASSERT_TRUE(list.Next(position, r));
  list.Clear();
  list.BeginRecord(GIS_CGM_RECORD_POLYLINE, 1, GIS_CGM_INTERIOR_HOLLOW, 2, 1, GIS_CGM_STROKE_SOLID);
  list.AddPoint(-99, -99);
  list.AddPoint(-99, -99);
  list.EndRecord();
  ASSERT_EQ(r.Count, 2);
  EXPECT_EQ(r.X(0), 11);
  EXPECT_EQ(r.Y(1), 14);
}

// Drawings larger than the reader's window: values and tokens that straddle
// its edges read whole, and no read asks for more than the source holds.
TEST(GisCgmSource, LongInputsReadAcrossTheWindowAndNeverPastTheEnd) {
  std::string text = "BEGMF;UNKNOWN";
  while (text.size() < 150000) text += " 12345";
  text += ";LINE 1 2 3 4;RECT 0 0 10 10;ENDMF;";

  Bin f;
  BeginMetafile(f);
  Params filler;
  for (int i = 0; i < 0x7FFE / 2; ++i) filler.U16(0xABCD);
  for (int k = 0; k < 5; ++k) f.Element(7, 2, filler.b);  // 5 x 32 KB nobody reads
  Params many;
  for (int i = 0; i < 5000; ++i) many.I16(static_cast<std::int16_t>(i)).I16(static_cast<std::int16_t>(-i));
  f.Element(4, 1, many.b);  // 20000 bytes: the long form, across a window edge
  f.Element(0, 2, {});

  for (const auto& bytes : {Bytes(text), f.out}) {
    TRecordingSource source(bytes, bytes.size());
    const auto recs = GisReadCgm(source).DisplayList.Records();
    if (bytes[0] != 0) {
      ASSERT_EQ(recs.size(), 2u);
      EXPECT_EQ(recs[0].Count, 2);
      EXPECT_EQ(recs[0].Y(1), -4);
      EXPECT_EQ(recs[1].Count, 5);
    } else {
      ASSERT_EQ(recs.size(), 1u);
      ASSERT_EQ(recs[0].Count, 5000);
      for (int i = 0; i < 5000; i += 777) {
        EXPECT_EQ(recs[0].X(i), i);
        EXPECT_EQ(recs[0].Y(i), i);
      }
    }
    ASSERT_FALSE(source.reads.empty());
    for (const auto& [offset, n] : source.reads) {
      EXPECT_LE(offset + n, bytes.size());
      EXPECT_LE(n, std::size_t{64} << 10);
    }
  }
}

TEST(GisCgmSource, ShortLyingAndFailingSources) {
  Bin f;
  BeginMetafile(f);
  f.Element(4, 1, Params().I16(1).I16(2).I16(3).I16(4).b);
  f.Element(4, 1, Params().I16(5).I16(6).I16(7).I16(8).b);

  // A source that ends before the size it claimed: what it has is read.
  TRecordingSource shorter(f.out, f.out.size() + 1000);
  const auto recs = GisReadCgm(shorter).DisplayList.Records();
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[1].X(1), 7);

  // A size no symbol has is refused before anything is read.
  TRecordingSource huge(f.out, std::uint64_t{1} << 62);
  EXPECT_THROW(GisReadCgm(huge), EGIS_Exception);
  EXPECT_TRUE(huge.reads.empty());

  // A source that cannot be read is a read error naming it.
  TRecordingSource failing(f.out, f.out.size(), true);
  try {
    GisReadCgm(failing);
    ADD_FAILURE() << "no error";
  } catch (const EGIS_Exception& e) {
    EXPECT_NE(std::string(e.what()).find("recorded.cgm"), std::string::npos) << e.what();
  }
}

TEST(GisCgmFile, ReadsFromDiskAndRefusesMissingFilesAndFolders) {
  const orvane_test::TempDir dir("cgm");
  const std::string path = dir.Write("tri.cgm", "BEGMF;VDCEXT 0 0 10 10;LINE 0 0 10 10;ENDMF;");
  const auto d = GisReadCgmFile(path);
  EXPECT_EQ(d.DisplayList.Records().size(), 1u);
  EXPECT_EQ(d.NativeSize, 20);
  EXPECT_THROW(GisReadCgmFile(dir / "missing.cgm"), EGIS_Exception);
  EXPECT_THROW(GisReadCgmFile(dir.path().string()), EGIS_Exception);
}
