// The shapefile main and index files on bytes made by hand: type codes both
// ways, the header's byte orders, content lengths, the record buffer's growth
// and its refusal of impossible sizes, and every count and offset of the
// input checked before it is used.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "Assert.h"
#include "ByteSource.h"
#include "GisFileSHP.h"
#include "GisResource.h"
#include "InOutError.h"
#include "common/TempDir.h"
#include "test_file_shp_support.h"

using namespace shp_test;

namespace {

// Readers over bytes in memory; the name given is the one their error messages report.
std::unique_ptr<TGIS_FileSHP> MainFrom(const std::string& bytes, const std::string& name = "mem.shp") {
  return std::make_unique<TGIS_FileSHP>(MemorySource(bytes, name));
}
std::unique_ptr<TGIS_FileSHX> IndexFrom(const std::string& bytes, const std::string& name = "mem.shx") {
  return std::make_unique<TGIS_FileSHX>(MemorySource(bytes, name));
}

// Runs f and expects the corrupt-file error naming the source and, in
// words, what disagrees.
template <typename F>
void ExpectBadFormat(F f, const std::string& name, const std::string& words) {
  // An exception of any other type escapes and fails the test.
  try {
    f();
    ADD_FAILURE() << "no error for " << name;
  } catch (const EGIS_Exception& e) {
    // Number 3 with message code 0034 marks a corrupt-format error; the words after the colon say
    // which sizes disagree.
    EXPECT_EQ(e.Number, 3);
    EXPECT_EQ(std::string(e.what()), "0034 File \"" + name + "\" has wrong format or was corrupted: " + words);
  }
}

// The 16 bytes of a point record's content after its type code: X, then Y.
std::string PointContent(double x, double y) {
  std::string s;
  PutDouble(s, x);
  PutDouble(s, y);
  return s;
}

}  // namespace

TEST(FileShpTypes, CodesReadAsTheirTwoDimensionalKind) {
  struct Case {
    std::int32_t code;
    TGIS_ShapeType type;
  };
  // In the shapefile standard, codes 1, 11 and 21 are the plain, Z and M forms of one kind, and
  // all three read as that 2D kind. Codes outside these families, including 2, read as unknown.
  const Case cases[] = {
      {1, gisShapeTypePoint},       {11, gisShapeTypePoint},  {21, gisShapeTypePoint},
      {3, gisShapeTypeArc},         {13, gisShapeTypeArc},    {23, gisShapeTypeArc},
      {5, gisShapeTypePolygon},     {15, gisShapeTypePolygon}, {25, gisShapeTypePolygon},
      {8, gisShapeTypeMultiPoint},  {18, gisShapeTypeMultiPoint}, {28, gisShapeTypeMultiPoint},
      {0, gisShapeTypeUnknown},     {31, gisShapeTypeUnknown}, {2, gisShapeTypeUnknown},
      {-1, gisShapeTypeUnknown},    {1000, gisShapeTypeUnknown},
  };
  for (const Case& c : cases) EXPECT_EQ(TGIS_FileSHPInternal::ShapeTypeOfCode(c.code), c.type) << c.code;
}

TEST(FileShpTypes, KindsWriteTheirPlainCode) {
  EXPECT_EQ(TGIS_FileSHPInternal::ShapeTypeCode(gisShapeTypePoint), 1);
  EXPECT_EQ(TGIS_FileSHPInternal::ShapeTypeCode(gisShapeTypeMultiPoint), 8);
  EXPECT_EQ(TGIS_FileSHPInternal::ShapeTypeCode(gisShapeTypeArc), 3);
  EXPECT_EQ(TGIS_FileSHPInternal::ShapeTypeCode(gisShapeTypePolygon), 5);
  // Unknown is written with the point code.
  EXPECT_EQ(TGIS_FileSHPInternal::ShapeTypeCode(gisShapeTypeUnknown), 1);
}

// The values a point written over a stored record takes: those of the
// stored point it still is, found by following the order of the points (a
// vertex inserted or removed before it shifts it, and a point that repeats
// keeps the values of its own place), else Z 0 and no-data M.
TEST(FileShpMeasures, PointsTakeTheValuesOfTheStoredPointTheyStillAre) {
  const double nan = std::nan("");
  const double none = TGIS_FileSHPInternal::kNoDataM;
  TGIS_SHPMeasuredPoints stored;
  // {1,0} appears at places 1 and 3, so matching has to follow the order of the points rather than
  // take the first equal point.
  stored.Points = {{0, 0}, {1, 0}, {2, 0}, {1, 0}, {0.0, 5}};
  stored.Z = {10, 11, 12, 13, 14};
  stored.M = {20, 21, 22, 23, 24};
  struct Case {
    const char* what;
    std::vector<TGIS_Point> points;
    std::vector<double> z, m;
  };
  // Tracing "a point inserted": {0.5,0} matches nothing and gets Z 0 and no-data M. The first
  // {1,0} then lines up with stored place 1 (Z 11), and the later {1,0} with place 3 (Z 13), not
  // with place 1 again.
  const Case cases[] = {
      {"unchanged", stored.Points, stored.Z, stored.M},
      {"a point moved", {{0, 0}, {1, 0.5}, {2, 0}, {1, 0}, {0, 5}}, {10, 0, 12, 13, 14}, {20, none, 22, 23, 24}},
      // A repeated point keeps the values of its own place.
      {"a point inserted", {{0, 0}, {0.5, 0}, {1, 0}, {2, 0}, {1, 0}, {0, 5}},
       {10, 0, 11, 12, 13, 14},
       {20, none, 21, 22, 23, 24}},
      {"a point removed", {{0, 0}, {2, 0}, {1, 0}, {0, 5}}, {10, 12, 13, 14}, {20, 22, 23, 24}},
      {"the first point removed", {{1, 0}, {2, 0}, {1, 0}, {0, 5}}, {11, 12, 13, 14}, {21, 22, 23, 24}},
      {"0 and -0 are one", {{-0.0, 0}, {1, -0.0}, {2, 0}, {1, 0}, {0, 5}}, stored.Z, stored.M},
      {"no number matches nothing", {{nan, 0}}, {0}, {none}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<double> z, m;
    TGIS_FileSHPInternal::MatchMeasures(c.points, &stored, true, z, m);
    EXPECT_EQ(z, c.z);
    EXPECT_EQ(m, c.m);
    // Without M values wanted, none are given.
    TGIS_FileSHPInternal::MatchMeasures(c.points, &stored, false, z, m);
    EXPECT_EQ(z, c.z);
    EXPECT_TRUE(m.empty());
  }
  // Without a stored record (a new shape) every point is fresh.
  std::vector<double> z, m;
  TGIS_FileSHPInternal::MatchMeasures(stored.Points, nullptr, true, z, m);
  EXPECT_EQ(z, std::vector<double>(5, 0.0));
  EXPECT_EQ(m, std::vector<double>(5, none));
}

// Parts: a written part equal to a stored one takes that part's values
// wherever it now lies, so that a part removed or parts in another order
// leave the others' values in place, also where parts start at one node; the
// parts left are aligned in their order.
TEST(FileShpMeasures, PartsTakeTheValuesOfTheStoredPartTheyStillAre) {
  TGIS_SHPMeasuredPoints stored;
  // Parts B {5,5},{6,5} and C {5,5},{5,6} both start at {5,5}, so a part's first point alone
  // cannot tell them apart.
  stored.Points = {{0, 0}, {1, 0}, {5, 5}, {6, 5}, {5, 5}, {5, 6}};
  stored.Parts = {0, 2, 4};
  stored.Z = {20, 21, 22, 24, 23, 25};
  struct Case {
    const char* what;
    std::vector<TGIS_Point> points;
    std::vector<std::size_t> parts;
    std::vector<double> z;
  };
  // In "the second part removed", the written {5,5},{5,6} equals part C and takes 23 and 25, not
  // B's 22. In "a point removed from the second part", the lone {5,5} part lines up with B in
  // order and takes 22, while the last part equals C whole.
  const Case cases[] = {
      {"unchanged", stored.Points, stored.Parts, stored.Z},
      {"the second part removed", {{0, 0}, {1, 0}, {5, 5}, {5, 6}}, {0, 2}, {20, 21, 23, 25}},
      {"the last two parts swapped", {{0, 0}, {1, 0}, {5, 5}, {5, 6}, {5, 5}, {6, 5}}, {0, 2, 4},
       {20, 21, 23, 25, 22, 24}},
      {"a point removed from the second part", {{0, 0}, {1, 0}, {5, 5}, {5, 5}, {5, 6}}, {0, 2, 3},
       {20, 21, 22, 23, 25}},
      {"all in one part", stored.Points, {0}, stored.Z},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<double> z, m;
    TGIS_FileSHPInternal::MatchMeasures(c.points, c.parts, &stored, false, z, m);
    EXPECT_EQ(z, c.z);
  }
}

// A large part mostly rewritten (more edits than are worth a shortest
// alignment): the points left, a repeated one among them, still keep their
// own values.
TEST(FileShpMeasures, ALargePartMostlyRewrittenKeepsTheValuesOfThePointsLeft) {
  TGIS_SHPMeasuredPoints stored;
  const std::size_t n = 20000;
  for (std::size_t i = 0; i < n; ++i) {
    stored.Points.push_back({static_cast<double>(i), static_cast<double>(i % 7)});
    stored.Z.push_back(static_cast<double>(i) + 0.5);
  }
  // This closing vertex equals point 0, so it must take its own -1 and not 0.5 from the first
  // place.
  stored.Points.push_back(stored.Points[0]);  // a ring's closing vertex
  stored.Z.push_back(-1);
  std::vector<TGIS_Point> points;
  std::vector<double> want;
  // Each even point is kept with Z i+0.5 and followed by a point at the same X but Y 100, which
  // matches nothing and gets 0. The written and stored lists both hold 20001 points.
  for (std::size_t i = 0; i < n; i += 2) {
    points.push_back(stored.Points[i]);
    want.push_back(stored.Z[i]);
    points.push_back({static_cast<double>(i), 100.0});  // moved
    want.push_back(0);
  }
  points.push_back(stored.Points[n]);
  want.push_back(-1);
  std::vector<double> z, m;
  TGIS_FileSHPInternal::MatchMeasures(points, &stored, false, z, m);
  EXPECT_EQ(z, want);
}

TEST(FileShpTypes, ContentLengthCountsTheTypeCode) {
  struct Case {
    std::size_t header, points;
    std::int32_t words;
  };
  // The length in 16-bit words covers the 4-byte type code plus the header and point bytes: a
  // point is (4+0+16)/2 = 10, and the polygon is (4+48+160)/2 = 106.
  const Case cases[] = {
      {0, 16, 10},              // a point
      {36, 3 * 16, 44},         // a multipoint of 3 points
      {40 + 2 * 4, 10 * 16, 106},  // a polygon of 2 parts and 10 points
      {0, 0, 2},                // nothing but the type code
  };
  for (const Case& c : cases) EXPECT_EQ(TGIS_FileSHPInternal::ContentLength(c.header, c.points), c.words);
}

TEST(FileShpHeader, ReadsEachFieldInItsByteOrder) {
  std::string h;
  // The file code, the five words after it and the file length are big-endian; the version, type
  // code and box after them are little-endian.
  PutBE32(h, 9994);
  for (std::uint32_t w : {1u, 2u, 3u, 0x80000000u, 5u}) PutBE32(h, w);
  PutBE32(h, 0x80000001u);  // a length beyond the signed range still reads as words
  PutLE32(h, 999);
  PutLE32(h, 15);
  for (double d : {-1.5, 2.25, 3e10, 4.0}) PutDouble(h, d);
  for (int i = 0; i < 32; ++i) h.push_back(static_cast<char>(0xA0 + i));
  auto shp = MainFrom(h);
  shp->ReadHeader();
  const TGIS_SHPHeader& r = shp->Header;
  EXPECT_EQ(r.Words[0], 9994);
  EXPECT_EQ(r.Words[4], static_cast<std::int32_t>(0x80000000u));
  // The length word is read unsigned and doubled into bytes: 0x80000001 words are 4294967298
  // bytes, beyond 32 bits.
  EXPECT_EQ(r.FileLength, std::uint64_t{0x80000001u} * 2);
  EXPECT_EQ(r.Version, 999);
  EXPECT_EQ(r.ShapeTypeCode, 15);
  EXPECT_EQ(TGIS_FileSHPInternal::ShapeTypeOfCode(r.ShapeTypeCode), gisShapeTypePolygon);
  EXPECT_EQ(r.Box.XMin, -1.5);
  EXPECT_EQ(r.Box.YMin, 2.25);
  EXPECT_EQ(r.Box.XMax, 3e10);
  EXPECT_EQ(r.Box.YMax, 4.0);
  // The first four raw bytes A0 A1 A2 A3 come back as 0xA0A1A2A3.
  EXPECT_EQ(r.ZMWords[0], 0xA0A1A2A3u);
  // 36 bytes of words and codes, 32 bytes of box and 32 bytes of Z and M ranges make up the
  // 100-byte header.
  EXPECT_EQ(shp->Position(), 100u);
}

TEST(FileShpHeader, EmptyNewFileIsTheBareHeader) {
  orvane_test::TempDir dir("shp");
  const std::string path = dir / "empty.shp";
  {
    TGIS_FileSHP shp(path, true);
    shp.Header.ShapeTypeCode = TGIS_FileSHPInternal::ShapeTypeCode(gisShapeTypePolygon);
    shp.Header.Box = GisMakeExtent(1, 2, 3, 4);
    shp.WriteHeader();
    EXPECT_EQ(shp.Position(), 100u);
    shp.Close();
  }
  const double box[4] = {1, 2, 3, 4};
  // The expected bytes carry polygon code 5, a length of 100 and the same box.
  EXPECT_EQ(orvane_test::ReadFileBytes(path), HeaderBytes(5, 100, box));
}

TEST(FileShpHeader, KeptWordsAndZmRangesAreWrittenBackByteForByte) {
  std::string h = HeaderBytes(13, 100);
  // Bytes 4 to 23 are the five words after the file code, read into Words[1] to Words[5].
  for (int i = 4; i < 24; ++i) h[i] = static_cast<char>(i);      // reserved words
  for (int i = 68; i < 100; ++i) h[i] = static_cast<char>(0xF0 - i);  // Z and M ranges
  h[0] = 1;  // a wrong file code is read, and written back as 9994
  auto in = MainFrom(h);
  in->ReadHeader();

  orvane_test::TempDir dir("shp");
  const std::string path = dir / "copy.shp";
  TGIS_FileSHP out(path, true);
  out.Header = in->Header;
  out.WriteHeader();
  out.Close();
  const std::string written = orvane_test::ReadFileBytes(path);
  ASSERT_EQ(written.size(), 100u);
  EXPECT_EQ(written.substr(4), h.substr(4));
  // 9994 in big-endian is 00 00 27 0A.
  EXPECT_EQ(written.substr(0, 4), std::string("\0\0\x27\x0a", 4));
}

TEST(FileShpHeader, HeaderLengthIsTheFinalSizeInWords) {
  orvane_test::TempDir dir("shp");
  const std::string path = dir / "points.shp";
  TGIS_FileSHP shp(path, true);
  shp.WriteHeader();  // a first header, replaced at the end
  for (int n = 1; n <= 3; ++n) {
    // 10 words of content: the 4-byte type code and a 16-byte point.
    shp.WriteRecordHeader(n, 10, gisShapeTypePoint);
    const std::string c = PointContent(n, -n);
    shp.WriteShapeBlocks(nullptr, 0, Bytes(c), c.size());
  }
  shp.Header.ShapeTypeCode = 1;
  shp.WriteHeader();
  shp.Close();
  const std::string bytes = orvane_test::ReadFileBytes(path);
  // Each record is an 8-byte record header plus 20 bytes of content: 100 + 3 * 28 = 184 bytes,
  // which is 92 words at byte 24.
  ASSERT_EQ(bytes.size(), 100u + 3 * 28);
  EXPECT_EQ(GetBE32(Bytes(bytes) + 24), (100u + 3 * 28) / 2);
  EXPECT_EQ(bytes.substr(100, 28), RecordBytes(1, 1, PointContent(1, -1)));
}

TEST(FileShpHeader, ShortSourcesAreRefused) {
  // 99 is one byte short. The main and index readers apply the same 100-byte check.
  for (std::size_t size : {0, 1, 99}) {
    const std::string bytes = HeaderBytes(1, 100).substr(0, size);
    const std::string words = "its header needs 100 bytes, but the file ends at byte " + std::to_string(size);
    ExpectBadFormat([&] { MainFrom(bytes)->ReadHeader(); }, "mem.shp", words);
    ExpectBadFormat([&] { IndexFrom(bytes)->ReadHeader(); }, "mem.shx", words);
  }
}

TEST(FileShpRecords, HeaderAndContentOfEachRecordInTurn) {
  std::string poly;
  // Polygon content: the box, 1 part, 4 points, part start 0, then four XY pairs, 32 + 12 + 64 =
  // 108 bytes.
  for (double d : {0.0, 0.0, 1.0, 1.0}) PutDouble(poly, d);
  PutLE32(poly, 1);
  PutLE32(poly, 4);
  PutLE32(poly, 0);
  for (double d : {0.0, 0.0, 0.0, 1.0, 1.0, 1.0, 0.0, 0.0}) PutDouble(poly, d);
  // A polygon with Z: its Z range and values follow the points.
  std::string polyZ = poly;
  // A 16-byte Z range and four 8-byte Z values; the 0x7f bytes only fill them.
  polyZ.append(16 + 4 * 8, '\x7f');
  // The header's file length is 0, yet all three records are read, so the reader goes by the
  // record lengths and the source size.
  std::string bytes = HeaderBytes(15, 0) + RecordBytes(1, 15, polyZ) + RecordBytes(2, 0, "") +
                      RecordBytes(3, 5, poly);
  auto shp = MainFrom(bytes);
  shp->ReadHeader();

  const TGIS_SHPRecordHeader& r1 = shp->ReadRecordHeader();
  EXPECT_EQ(r1.RecordNumber, 1);
  EXPECT_EQ(r1.ShapeType, gisShapeTypePolygon);
  const std::uint8_t* c = shp->ReadRecordContent();
  // RecordSize leaves out the type code: 156 bytes here.
  ASSERT_EQ(shp->RecordSize(), polyZ.size());
  EXPECT_EQ(std::memcmp(c, polyZ.data(), polyZ.size()), 0);
  // Decoded as code 5, both contents give the same shape, so the Z bytes play no part.
  EXPECT_EQ(Decode(5, c, shp->RecordSize()), Decode(5, Bytes(poly), poly.size()));

  const TGIS_SHPRecordHeader& r2 = shp->ReadRecordHeader();
  EXPECT_EQ(r2.RecordNumber, 2);
  // Two words hold only the type code. Code 0 reads as unknown, and the content after it is empty.
  EXPECT_EQ(r2.ContentLength, 2);
  EXPECT_EQ(r2.ShapeType, gisShapeTypeUnknown);
  shp->ReadRecordContent();
  EXPECT_EQ(shp->RecordSize(), 0u);

  EXPECT_EQ(shp->ReadRecordHeader().RecordNumber, 3);
  shp->ReadRecordContent();
  EXPECT_EQ(shp->RecordSize(), poly.size());
  EXPECT_EQ(shp->Position(), bytes.size());
  EXPECT_EQ(shp->Position(), shp->FileSize());
}

TEST(FileShpRecords, ImpossibleContentSizesReleaseTheBufferAndNameTheFile) {
  struct Case {
    std::int32_t words;
    const char* what;
  };
  // Lengths in words include the 4-byte type code, so 1 word and 0 words leave -2 and -4 bytes of
  // content. 16777218 words leave 33554432 bytes, the refused 32 MiB, while 16777217 words (in a
  // later test) pass this check.
  const Case cases[] = {
      {1, "content size -2"},
      {0, "content size -4"},
      {-5, "a negative length"},
      {16777218, "content size 32 MiB"},
      {0x7fffffff, "the largest length"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The fourth argument replaces the length word in record 2's header. Record 2 starts at byte
    // 128, after the 100-byte header and the 28-byte first record.
    const std::string bytes = HeaderBytes(1, 0) + RecordBytes(1, 1, PointContent(1, 2)) +
                              RecordBytes(2, 1, PointContent(3, 4), c.words);
    auto shp = MainFrom(bytes, "roads.shp");
    shp->ReadHeader();
    shp->ReadRecordHeader();
    shp->ReadRecordContent();
    // The first record grew the buffer, so it can be seen below that the error frees it.
    EXPECT_EQ(shp->BufferCapacity(), 65536u);
    shp->ReadRecordHeader();
    ExpectBadFormat([&] { shp->ReadRecordContent(); }, "roads.shp",
                    "record 2 at byte 128 gives a content length of " + std::to_string(c.words) +
                        " words, which no record has");
    EXPECT_EQ(shp->BufferCapacity(), 0u);
    EXPECT_EQ(shp->RecordBuffer(), nullptr);
  }
}

TEST(FileShpRecords, BufferGrowsToTheNextMultipleOf64KiBAndNeverShrinks) {
  struct Step {
    std::size_t content;
    std::size_t capacity;
  };
  // Size 0 allocates nothing; 65536 fits the 65536 already held; 16 after 65538 keeps 131072;
  // 33554430, the largest content allowed, takes exactly 32 MiB.
  const Step steps[] = {{0, 0},       {16, 65536},         {65534, 65536},          {65536, 65536},
                        {65538, 131072}, {16, 131072}, {200000, 262144}, {33554430, 33554432}};
  std::string bytes = HeaderBytes(1, 0);
  // Every record is numbered 1 and still reads in turn; record numbers are not checked for order
  // here.
  for (const Step& s : steps) bytes += RecordBytes(1, 1, std::string(s.content, '\x01'));
  auto shp = MainFrom(bytes);
  shp->ReadHeader();
  for (const Step& s : steps) {
    shp->ReadRecordHeader();
    shp->ReadRecordContent();
    EXPECT_EQ(shp->RecordSize(), s.content);
    EXPECT_EQ(shp->BufferCapacity(), s.capacity) << s.content;
  }
  // A fresh reader takes the step above an exact multiple.
  auto fresh = MainFrom(HeaderBytes(1, 0) + RecordBytes(1, 1, std::string(65536, '\x02')));
  fresh->ReadHeader();
  fresh->ReadRecordHeader();
  fresh->ReadRecordContent();
  EXPECT_EQ(fresh->BufferCapacity(), 131072u);
}

TEST(FileShpRecords, WhatTheSourceDoesNotHoldIsRefusedBeforeAnythingIsRead) {
  const std::string good = HeaderBytes(1, 0) + RecordBytes(1, 1, PointContent(5, 6));
  struct Case {
    std::string bytes;
    const char* what;
    std::string words;
  };
  const Case cases[] = {
      {good.substr(0, 100 + 7), "a record header cut short",
       "a record at byte 100 needs a header of 12 bytes, but the file ends at byte 107"},
      {good.substr(0, good.size() - 1), "content one byte short",
       "record 1 at byte 100 is cut short: its content of 20 bytes ends at byte 128, but the file ends at byte 127"},
      {HeaderBytes(1, 0) + RecordBytes(1, 1, PointContent(5, 6), 16777217), "a length near the limit",
       "record 1 at byte 100 is cut short: its content of 33554434 bytes ends at byte 33554542, but the file ends "
       "at byte 128"},
      {HeaderBytes(1, 0) + RecordBytes(1, 1, "", 5000), "a length far past the end",
       "record 1 at byte 100 is cut short: its content of 10000 bytes ends at byte 10108, but the file ends at byte "
       "112"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto shp = MainFrom(c.bytes, "cut.shp");
    shp->ReadHeader();
    ExpectBadFormat(
        [&] {
          shp->ReadRecordHeader();
          shp->ReadRecordContent();
        },
        "cut.shp", c.words);
    // A lying length allocates nothing.
    EXPECT_EQ(shp->BufferCapacity(), 0u);
  }
  // Reading at the end or past it is refused, never read.
  auto shp = MainFrom(good, "cut.shp");
  shp->Seek(good.size());
  ExpectBadFormat([&] { shp->ReadRecordHeader(); }, "cut.shp",
                  "a record at byte 128 needs a header of 12 bytes, but the file ends at byte 128");
  // 2^40 is 1099511627776; the position is checked against the size before anything is read.
  shp->Seek(std::uint64_t{1} << 40);
  ExpectBadFormat([&] { shp->ReadRecordHeader(); }, "cut.shp",
                  "a record at byte 1099511627776 needs a header of 12 bytes, but the file ends at byte 128");
  ExpectBadFormat([&] { shp->ReadBox(); }, "cut.shp",
                  "32 bytes are read at byte 1099511627776, but the file ends at byte 128");
}

TEST(FileShpIndex, EntriesAreCountedFromTheSizeAndReadInPlace) {
  // A 100-byte header plus 12 entries of 8 bytes gives a length of 196.
  std::string shx = HeaderBytes(5, 100 + 8 * 12);
  for (std::uint32_t n = 1; n <= 12; ++n) {
    // Entry n holds offset 50+100n and length 10n, both in words and big-endian.
    PutBE32(shx, 50 + 100 * n);
    PutBE32(shx, 10 * n);
  }
  auto index = IndexFrom(shx);
  index->ReadHeader();
  EXPECT_EQ(index->EntriesStart(), 100u);
  EXPECT_EQ(index->EntryCount(), 12);
  const TGIS_SHXEntry& e = index->GetRecordOffset(3);
  // Entry 3 holds 350 words, which is byte 700, and a length of 30 words.
  EXPECT_EQ(e.Offset, 2u * 350);
  EXPECT_EQ(e.ContentLength, 30);
  EXPECT_EQ(index->Position(), 116u + 8);  // entry 3 lies at byte 116

  // A cut last entry does not count; nor does a file of the header alone.
  auto cut = IndexFrom(shx.substr(0, shx.size() - 3));
  cut->ReadHeader();
  // The header still says 196 bytes, but only 193 are there: (193 - 100) / 8 = 11 whole entries,
  // so the count comes from the source size.
  EXPECT_EQ(cut->EntryCount(), 11);
  // Entry 12 lies at 100 + 11 * 8 = 188 and would end at 196.
  ExpectBadFormat([&] { cut->GetRecordOffset(12); }, "mem.shx",
                  "the entry of record 12 at byte 188 needs 8 bytes, but the file ends at byte 193");
  auto bare = IndexFrom(shx.substr(0, 100));
  bare->ReadHeader();
  EXPECT_EQ(bare->EntryCount(), 0);
  ExpectBadFormat([&] { bare->GetRecordOffset(1); }, "mem.shx",
                  "the entry of record 1 at byte 100 needs 8 bytes, but the file ends at byte 100");
  // 100 + 8 * 2147483646 = 17179869268, computed without wrapping.
  ExpectBadFormat([&] { bare->GetRecordOffset(0x7fffffff); }, "mem.shx",
                  "the entry of record 2147483647 at byte 17179869268 needs 8 bytes, but the file ends at byte 100");
}

TEST(FileShpIndex, OffsetsUseAllThirtyTwoBits) {
  std::string shx = HeaderBytes(1, 108);
  PutBE32(shx, 0xFFFFFFFFu);
  PutBE32(shx, 10);
  auto index = IndexFrom(shx);
  index->ReadHeader();
  // 0xFFFFFFFF words, read unsigned, are 8589934590 bytes.
  EXPECT_EQ(index->GetRecordOffset(1).Offset, std::uint64_t{0xFFFFFFFFu} * 2);
}

TEST(FileShpIndex, RecordNumbersBelowOneFailTheAssertion) {
  auto index = IndexFrom(HeaderBytes(1, 108) + std::string(8, '\0'));
  index->ReadHeader();
  for (std::int32_t n : {0, -1}) {
    try {
      index->GetRecordOffset(n);
      ADD_FAILURE() << n;
    } catch (const EAssertionFailed& e) {
      EXPECT_EQ(e.Message(), "Assertion failure");
    }
  }
}

TEST(FileShpIndex, EntryPointingOutsideTheMainFileIsRefusedByTheMainFile) {
  const std::string shp = HeaderBytes(1, 0) + RecordBytes(1, 1, PointContent(1, 2));
  std::string shx = HeaderBytes(1, 116);
  PutBE32(shx, 50);
  PutBE32(shx, 10);
  // The index accepts any offset; only the main file's read checks it against the main file's
  // size. 5000 words are byte 10000.
  PutBE32(shx, 5000);  // far past the main file
  PutBE32(shx, 10);
  auto main = MainFrom(shp, "a.shp");
  auto index = IndexFrom(shx, "a.shx");
  main->ReadHeader();
  index->ReadHeader();
  // Entry 1's 50 words are byte 100, the first record.
  main->Seek(index->GetRecordOffset(1).Offset);
  EXPECT_EQ(main->ReadRecordHeader().RecordNumber, 1);
  main->Seek(index->GetRecordOffset(2).Offset);
  ExpectBadFormat([&] { main->ReadRecordHeader(); }, "a.shp",
                  "a record at byte 10000 needs a header of 12 bytes, but the file ends at byte 128");
}

TEST(FileShpIndex, EntriesAreWrittenInWordsBigEndian) {
  orvane_test::TempDir dir("shp");
  const std::string path = dir / "a.shx";
  TGIS_FileSHX shx(path, true);
  shx.WriteHeader();
  // Byte positions are halved into words: 100 becomes 50 and 128 becomes 64.
  shx.WriteEntry(100, 10);
  shx.WriteEntry(128, 44);
  shx.Header.ShapeTypeCode = 1;
  shx.WriteHeader();
  shx.Close();
  const std::string bytes = orvane_test::ReadFileBytes(path);
  ASSERT_EQ(bytes.size(), 116u);
  // 100 + 2 * 8 = 116 bytes, which is 58 words.
  EXPECT_EQ(GetBE32(Bytes(bytes) + 24), 58u);
  EXPECT_EQ(GetBE32(Bytes(bytes) + 100), 50u);
  EXPECT_EQ(GetBE32(Bytes(bytes) + 104), 10u);
  EXPECT_EQ(GetBE32(Bytes(bytes) + 108), 64u);
  EXPECT_EQ(GetBE32(Bytes(bytes) + 112), 44u);

  // A position the 32-bit word count cannot hold is refused, not wrapped.
  TGIS_FileSHX big(dir / "b.shx", true);
  try {
    // 2^32 bytes are 2^31 words, one past the largest signed 32-bit value. The error has number 3
    // but message code 0032.
    big.WriteEntry(std::uint64_t{1} << 32, 10);
    ADD_FAILURE() << "no error";
  } catch (const EGIS_Exception& e) {
    EXPECT_EQ(e.Number, 3);
    EXPECT_NE(std::string(e.what()).find("0032"), std::string::npos);
  }
}

TEST(FileShpFiles, OpenAndWriteFailuresAreReported) {
  orvane_test::TempDir dir("shp");
  // Opening a missing file to read, and creating one in a missing folder, both throw from the
  // constructor.
  EXPECT_THROW(TGIS_FileSHP(dir / "missing.shp", false), EInOutError);
  EXPECT_THROW(TGIS_FileSHP(dir / "no/folder.shp", true), EInOutError);
  // The system refuses to let the file grow: the header write that ends a
  // file says so, and so does a close with bytes still pending.
  struct FileSizeLimit {
    rlimit old{};
    void (*oldHandler)(int) = nullptr;
    explicit FileSizeLimit(rlim_t bytes) {
      getrlimit(RLIMIT_FSIZE, &old);
      // Growing a file past RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default. With
      // the signal ignored, the write fails with an error instead, and the writers have to report
      // it.
      oldHandler = std::signal(SIGXFSZ, SIG_IGN);
      rlimit limit = old;
      limit.rlim_cur = bytes;
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
      // Restores the old limit and handler so that later tests can write freely.
      setrlimit(RLIMIT_FSIZE, &old);
      std::signal(SIGXFSZ, oldHandler);
    }
  };
  // 1000 bytes is well under the 100 + 100 * 28 = 2900 bytes of the main file and the 200 * 8 =
  // 1600 entry bytes of the index.
  FileSizeLimit limit(1000);
  const std::string c = PointContent(1, 2);
  TGIS_FileSHP shp(dir / "big.shp", true);
  shp.WriteHeader();
  for (int n = 1; n <= 100; ++n) {
    shp.WriteRecordHeader(n, 10, gisShapeTypePoint);
    shp.WriteShapeBlocks(nullptr, 0, Bytes(c), c.size());
  }
  EXPECT_THROW(shp.WriteHeader(), EInOutError);
  TGIS_FileSHX shx(dir / "big.shx", true);
  for (int n = 1; n <= 200; ++n) shx.WriteEntry(100, 10);
  EXPECT_THROW(shx.Close(), EInOutError);
}

TEST(FileShpFiles, FileAndMemoryReadTheSame) {
  orvane_test::TempDir dir("shp");
  // Record number 7, not 1, shows that the number is read from the record itself.
  const std::string bytes = HeaderBytes(1, 0) + RecordBytes(7, 1, PointContent(1.25, -2.5));
  const std::string path = dir.Write("p.shp", bytes);
  TGIS_FileSHP file(path, false);
  auto mem = MainFrom(bytes);
  EXPECT_EQ(file.Path(), path);
  EXPECT_EQ(file.FileSize(), bytes.size());
  for (TGIS_FileSHP* f : {&file, mem.get()}) {
    f->ReadHeader();
    EXPECT_EQ(f->ReadRecordHeader().RecordNumber, 7);
    // The content pointer starts after the type code, so X is its first 8 bytes.
    const std::uint8_t* c = f->ReadRecordContent();
    EXPECT_EQ(GetDouble(c), 1.25);
    EXPECT_EQ(GetDouble(c + 8), -2.5);
  }
}
