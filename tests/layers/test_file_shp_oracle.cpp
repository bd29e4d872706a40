// The shapefile main and index files against programs we did not write:
// shapelib's shpdump lists every record of real files (written by other
// programs) with round-trip precision, and reads back, validates and
// describes the files we write; GDAL opens them and rebuilds their index,
// which must come out byte for byte as ours.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ByteSource.h"
#include "GisFileSHP.h"
#include "GisShape.h"
#include "common/TempDir.h"
#include "test_file_shp_support.h"

using namespace shp_test;

namespace {

const char* const kShpdump = "/usr/bin/shpdump";
const char* const kOgrinfo = "/usr/bin/ogrinfo";

std::string Fixture(const std::string& name) { return std::string(ORVANE_FIXTURES_DIR) + "/shp/" + name; }

Dump Shpdump(const std::string& path, const std::string& options = "") {
  int status = 0;
  const std::string out = RunTool(std::string(kShpdump) + " -precision 17 " + options + " " + Quote(path), &status);
  EXPECT_EQ(status, 0) << out;
  return ParseShpdump(out);
}

// Every record of a main file in file order, read without the index.
std::vector<Geometry> ReadSequentially(TGIS_FileSHP& shp, std::vector<std::int32_t>* numbers = nullptr) {
  std::vector<Geometry> out;
  shp.ReadHeader();
  while (shp.Position() < shp.FileSize()) {
    const TGIS_SHPRecordHeader& r = shp.ReadRecordHeader();
    const std::uint8_t* c = shp.ReadRecordContent();
    if (numbers) numbers->push_back(r.RecordNumber);
    out.push_back(Decode(r.ShapeTypeCode, c, shp.RecordSize()));
  }
  return out;
}

// Shpdump's view of a geometry: a null shape has no points; a point's box is
// the point; 2-D only.
Geometry AsListed(Geometry g) {
  g.Code = g.Code == 0 ? 0 : 1;
  return g;
}

struct FixtureCase {
  const char* name;
  const char* typeName;
  TGIS_ShapeType type;
  int count;
};

const FixtureCase kFixtures[] = {
    {"sids", "Polygon", gisShapeTypePolygon, 100},
    {"columbus", "Polygon", gisShapeTypePolygon, 49},
    {"baltim", "Point", gisShapeTypePoint, 211},
    {"baltim_multi", "MultiPoint", gisShapeTypeMultiPoint, 211},
    {"storms2d", "Arc", gisShapeTypeArc, 71},
    {"storms_xyz_feature", "ArcZ", gisShapeTypeArc, 71},
};

}  // namespace

TEST(FileShpOracle, EveryRecordOfOtherProgramsFilesReadsAsShapelibReadsIt) {
  if (!HaveTool(kShpdump)) GTEST_SKIP() << "shapelib's shpdump is not installed (package shapelib)";
  for (const FixtureCase& f : kFixtures) {
    SCOPED_TRACE(f.name);
    const std::string path = Fixture(std::string(f.name) + ".shp");
    const Dump dump = Shpdump(path);
    ASSERT_EQ(dump.TypeName, f.typeName);
    ASSERT_EQ(dump.Count, f.count);
    ASSERT_EQ(dump.Shapes.size(), static_cast<std::size_t>(f.count));

    // The header: the kind and the bounds.
    TGIS_FileSHP shp(path, false);
    std::vector<std::int32_t> numbers;
    const std::vector<Geometry> seq = ReadSequentially(shp, &numbers);
    EXPECT_EQ(TGIS_FileSHPInternal::ShapeTypeOfCode(shp.Header.ShapeTypeCode), f.type);
    EXPECT_EQ(shp.Header.Box.XMin, dump.Bounds[0]);
    EXPECT_EQ(shp.Header.Box.YMin, dump.Bounds[1]);
    EXPECT_EQ(shp.Header.Box.XMax, dump.Bounds[2]);
    EXPECT_EQ(shp.Header.Box.YMax, dump.Bounds[3]);

    // Sequentially: every record, numbered from 1, as shapelib lists it.
    ASSERT_EQ(seq.size(), dump.Shapes.size());
    for (std::size_t i = 0; i < seq.size(); ++i) {
      EXPECT_EQ(numbers[i], static_cast<std::int32_t>(i + 1));
      EXPECT_EQ(AsListed(seq[i]), dump.Shapes[i]) << "record " << i + 1;
    }

    // Through the index: the same records, read in reverse order.
    TGIS_FileSHX shx(Fixture(std::string(f.name) + ".shx"), false);
    shx.ReadHeader();
    ASSERT_EQ(shx.EntryCount(), f.count);
    for (std::int32_t n = f.count; n >= 1; --n) {
      const TGIS_SHXEntry& e = shx.GetRecordOffset(n);
      shp.Seek(e.Offset);
      const TGIS_SHPRecordHeader& r = shp.ReadRecordHeader();
      ASSERT_EQ(r.RecordNumber, n);
      ASSERT_EQ(r.ContentLength, e.ContentLength);
      EXPECT_EQ(r.ShapeType, f.type);
      const std::uint8_t* c = shp.ReadRecordContent();
      EXPECT_EQ(Decode(r.ShapeTypeCode, c, shp.RecordSize()), seq[static_cast<std::size_t>(n - 1)]);
    }
  }
}

TEST(FileShpOracle, RecordsWithZReadTheirXAndYAndCarryTheRest) {
  if (!HaveTool(kShpdump)) GTEST_SKIP() << "shapelib's shpdump is not installed (package shapelib)";
  // The same storms, written once with Z and once in 2-D by GDAL: the same X
  // and Y, while the Z record's content holds its Z range and values after them.
  TGIS_FileSHP z(Fixture("storms_xyz_feature.shp"), false);
  TGIS_FileSHP flat(Fixture("storms2d.shp"), false);
  const std::vector<Geometry> a = ReadSequentially(z);
  const std::vector<Geometry> b = ReadSequentially(flat);
  EXPECT_EQ(z.Header.ShapeTypeCode, 13);
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].Points, b[i].Points) << i;
    EXPECT_EQ(a[i].Parts, b[i].Parts) << i;
  }
  z.ReadHeader();
  z.ReadRecordHeader();
  z.ReadRecordContent();
  const std::size_t n = a[0].Points.size(), parts = a[0].Parts.size();
  EXPECT_EQ(z.RecordSize(), 40 + 4 * parts + 16 * n + 16 + 8 * n);
}

TEST(FileShpOracle, AZipMemberReadsAsTheFileOnDisk) {
  if (!HaveTool("/usr/bin/zip")) GTEST_SKIP() << "zip is not installed (package zip)";
  orvane_test::TempDir dir("shp");
  const std::string zipPath = dir / "sids.zip";
  int status = 0;
  RunTool("cd " + Quote(std::string(ORVANE_FIXTURES_DIR) + "/shp") + " && /usr/bin/zip -q " + Quote(zipPath) +
              " sids.shp sids.shx",
          &status);
  ASSERT_EQ(status, 0);
  TGIS_FileSHP onDisk(Fixture("sids.shp"), false);
  TGIS_FileSHP inZip(OpenZipMemberSource(zipPath, "sids.shp"));
  TGIS_FileSHX indexInZip(OpenZipMemberSource(zipPath, "sids.shx"));
  EXPECT_EQ(inZip.Path(), zipPath + ":sids.shp");
  const std::vector<Geometry> a = ReadSequentially(onDisk);
  EXPECT_EQ(ReadSequentially(inZip), a);
  indexInZip.ReadHeader();
  ASSERT_EQ(indexInZip.EntryCount(), 100);
  inZip.Seek(indexInZip.GetRecordOffset(100).Offset);
  EXPECT_EQ(inZip.ReadRecordHeader().RecordNumber, 100);
}

namespace {

// A set of shapes of one kind written by us as the shapefile layer writes
// them: a first header, then per record its index entry, record header and
// blocks, the headers last.
struct Written {
  std::string shp, shx;
};

Written WriteShapefile(const orvane_test::TempDir& dir, const std::string& base, int code,
                       const std::vector<Geometry>& shapes) {
  Written w{dir / (base + ".shp"), dir / (base + ".shx")};
  TGIS_FileSHP shp(w.shp, true);
  TGIS_FileSHX shx(w.shx, true);
  shp.WriteHeader();
  shx.WriteHeader();
  TGIS_Extent box = GisEmptyExtent();
  std::int32_t number = 1;
  for (const Geometry& g : shapes) {
    std::string header, points;
    Blocks(g, header, points);
    const std::int32_t length = TGIS_FileSHPInternal::ContentLength(header.size(), points.size());
    shx.WriteEntry(shp.Position(), length);
    shp.WriteRecordHeader(number++, length, TGIS_FileSHPInternal::ShapeTypeOfCode(g.Code));
    shp.WriteShapeBlocks(Bytes(header), header.size(), Bytes(points), points.size());
    box = GisExtentUnion(box, GisMakeExtent(g.Box[0], g.Box[1], g.Box[2], g.Box[3]));
  }
  shp.Header.ShapeTypeCode = code;
  shp.Header.Box = box;
  shp.WriteHeader();
  shp.Close();
  shx.Header.ShapeTypeCode = code;
  shx.Header.Box = box;
  shx.WriteHeader();
  shx.Close();
  return w;
}

Geometry Make(int code, std::vector<std::int32_t> parts, std::vector<Pt> points) {
  Geometry g;
  g.Code = code;
  g.Parts = std::move(parts);
  g.Points = std::move(points);
  ComputeBox(g);
  return g;
}

// Outer rings clockwise, holes counter-clockwise, as the format wants them.
std::vector<Geometry> Polygons() {
  return {
      Make(5, {0}, {{0, 0}, {0, 10}, {10, 10}, {10, 0}, {0, 0}}),
      // An outer ring with a hole, and a second island.
      Make(5, {0, 5, 10},
           {{0, 0}, {0, 10}, {10, 10}, {10, 0}, {0, 0},
            {2, 2}, {4, 2}, {4, 4}, {2, 4}, {2, 2},
            {20, 20}, {20, 30}, {30, 30}, {30, 20}, {20, 20}}),
      Make(5, {0}, {{-1e-300, 1.0 / 3}, {0.1, 1e300}, {0.2, 0.3}, {-1e-300, 1.0 / 3}}),
  };
}

struct WriteCase {
  const char* base;
  int code;
  const char* typeName;
  const char* ogrType;
  std::vector<Geometry> shapes;
};

std::vector<WriteCase> WriteCases() {
  return {
      {"points", 1, "Point", "Point", {Make(1, {}, {{1.5, -2.25}}), Make(1, {}, {{-179.999, 89.5}}), Make(1, {}, {{0.1, 0.2}})}},
      {"multipoints", 8, "MultiPoint", "Multi Point",
       {Make(8, {}, {{1, 2}, {3, 4}, {5, 6}}), Make(8, {}, {{0.30000000000000004, 7}})}},
      {"arcs", 3, "Arc", "Line String",
       {Make(3, {0}, {{0, 0}, {1, 1}, {2, 0}}), Make(3, {0, 2}, {{0, 0}, {1, 0}, {5, 5}, {6, 5}, {7, 6}})}},
      {"polygons", 5, "Polygon", "Polygon", Polygons()},
  };
}

void WriteDbf(const std::string& shpPath, std::size_t records) {
  const std::string dbf = shpPath.substr(0, shpPath.size() - 4) + ".dbf";
  std::ofstream(dbf, std::ios::binary) << MinimalDbf(static_cast<std::uint32_t>(records));
}

}  // namespace

TEST(FileShpOracle, WhatWeWriteShapelibReadsBackExactlyAndFindsValid) {
  if (!HaveTool(kShpdump)) GTEST_SKIP() << "shapelib's shpdump is not installed (package shapelib)";
  orvane_test::TempDir dir("shp");
  for (const WriteCase& c : WriteCases()) {
    SCOPED_TRACE(c.base);
    const Written w = WriteShapefile(dir, c.base, c.code, c.shapes);
    const Dump dump = Shpdump(w.shp);
    EXPECT_EQ(dump.TypeName, c.typeName);
    ASSERT_EQ(dump.Count, static_cast<int>(c.shapes.size()));
    ASSERT_EQ(dump.Shapes.size(), c.shapes.size());
    TGIS_Extent box = GisEmptyExtent();
    for (std::size_t i = 0; i < c.shapes.size(); ++i) {
      EXPECT_EQ(dump.Shapes[i], AsListed(c.shapes[i])) << i;
      const Geometry& g = c.shapes[i];
      box = GisExtentUnion(box, GisMakeExtent(g.Box[0], g.Box[1], g.Box[2], g.Box[3]));
    }
    EXPECT_EQ(dump.Bounds[0], box.XMin);
    EXPECT_EQ(dump.Bounds[1], box.YMin);
    EXPECT_EQ(dump.Bounds[2], box.XMax);
    EXPECT_EQ(dump.Bounds[3], box.YMax);

    // Our own reader agrees, byte for byte.
    TGIS_FileSHP back(w.shp, false);
    const std::vector<Geometry> read = ReadSequentially(back);
    EXPECT_EQ(read, c.shapes);

    const std::string validated = RunTool(std::string(kShpdump) + " -validate " + Quote(w.shp));
    EXPECT_NE(validated.find("0 object has invalid ring orderings"), std::string::npos) << validated;
  }
}

TEST(FileShpOracle, GdalOpensWhatWeWriteAndRebuildsOurIndexByteForByte) {
  if (!HaveTool(kOgrinfo)) GTEST_SKIP() << "GDAL's ogrinfo is not installed (package gdal-bin)";
  orvane_test::TempDir dir("shp");
  for (const WriteCase& c : WriteCases()) {
    SCOPED_TRACE(c.base);
    const Written w = WriteShapefile(dir, c.base, c.code, c.shapes);
    WriteDbf(w.shp, c.shapes.size());
    int status = 0;
    const std::string info =
        RunTool(std::string(kOgrinfo) + " -ro -al -geom=ISO_WKT " + Quote(w.shp) + " 2>&1", &status);
    EXPECT_EQ(status, 0) << info;
    EXPECT_EQ(info.find("ERROR"), std::string::npos) << info;
    EXPECT_EQ(info.find("Warning"), std::string::npos) << info;
    EXPECT_NE(info.find("Geometry: " + std::string(c.ogrType)), std::string::npos) << info;
    EXPECT_NE(info.find("Feature Count: " + std::to_string(c.shapes.size())), std::string::npos) << info;

    // GDAL rebuilds the index from our main file alone.
    const std::string copy = dir / (std::string(c.base) + "_copy.shp");
    std::filesystem::copy_file(w.shp, copy);
    WriteDbf(copy, c.shapes.size());
    RunTool(std::string(kOgrinfo) + " --config SHAPE_RESTORE_SHX YES -ro -so " + Quote(copy) + " 2>&1");
    const std::string rebuilt = orvane_test::ReadFileBytes(copy.substr(0, copy.size() - 4) + ".shx");
    ASSERT_FALSE(rebuilt.empty()) << "GDAL wrote no index";
    EXPECT_EQ(rebuilt, orvane_test::ReadFileBytes(w.shx));
  }
}

TEST(FileShpOracle, EmptyNewFileOpensWithNoFeatures) {
  orvane_test::TempDir dir("shp");
  const Written w = WriteShapefile(dir, "empty", 5, {});
  EXPECT_EQ(orvane_test::ReadFileBytes(w.shp).size(), 100u);
  EXPECT_EQ(orvane_test::ReadFileBytes(w.shx), orvane_test::ReadFileBytes(w.shp));
  if (HaveTool(kShpdump)) {
    const Dump dump = Shpdump(w.shp);
    EXPECT_EQ(dump.TypeName, "Polygon");
    EXPECT_EQ(dump.Count, 0);
  }
  if (!HaveTool(kOgrinfo)) GTEST_SKIP() << "GDAL's ogrinfo is not installed (package gdal-bin)";
  WriteDbf(w.shp, 0);
  int status = 0;
  const std::string info = RunTool(std::string(kOgrinfo) + " -ro -al -so " + Quote(w.shp) + " 2>&1", &status);
  EXPECT_EQ(status, 0) << info;
  EXPECT_EQ(info.find("ERROR"), std::string::npos) << info;
  EXPECT_NE(info.find("Feature Count: 0"), std::string::npos) << info;
}

TEST(FileShpOracle, FixtureIndexesAreWhatGdalRebuilds) {
  // The rebuilt index of a file written by another program equals the one it
  // shipped, so the comparison above holds our writer to the common form.
  if (!HaveTool(kOgrinfo)) GTEST_SKIP() << "GDAL's ogrinfo is not installed (package gdal-bin)";
  orvane_test::TempDir dir("shp");
  for (const FixtureCase& f : kFixtures) {
    SCOPED_TRACE(f.name);
    const std::string copy = dir / (std::string(f.name) + ".shp");
    std::filesystem::copy_file(Fixture(std::string(f.name) + ".shp"), copy);
    WriteDbf(copy, static_cast<std::size_t>(f.count));
    RunTool(std::string(kOgrinfo) + " --config SHAPE_RESTORE_SHX YES -ro -so " + Quote(copy) + " 2>&1");
    EXPECT_EQ(orvane_test::ReadFileBytes(dir / (std::string(f.name) + ".shx")),
              orvane_test::ReadFileBytes(Fixture(std::string(f.name) + ".shx")));
  }
}

namespace {

// Rewrites a main file through shapes: every record bound to a shape of its
// kind, then written with its index entry, record header and blocks as the
// shapefile layer writes them, under the header read from the source.
Written RewriteThroughShapes(const orvane_test::TempDir& dir, const std::string& source, const std::string& base) {
  TGIS_FileSHP in(source, false);
  in.ReadHeader();
  Written w{dir / (base + ".shp"), dir / (base + ".shx")};
  TGIS_FileSHP shp(w.shp, true);
  TGIS_FileSHX shx(w.shx, true);
  shp.WriteHeader();
  shx.WriteHeader();
  TGIS_ShapeType kind = gisShapeTypeUnknown;
  while (in.Position() < in.FileSize()) {
    const TGIS_SHPRecordHeader r = in.ReadRecordHeader();
    const std::uint8_t* content = in.ReadRecordContent();
    kind = r.ShapeType;
    std::unique_ptr<TGIS_Shape> shape = GisCreateShape(r.ShapeType, nullptr, r.RecordNumber);
    shape->Recreate(nullptr, content, in.RecordSize(), nullptr, r.RecordNumber, true);
    const std::int32_t length = TGIS_FileSHPInternal::ContentLength(*shape);
    shx.WriteEntry(shp.Position(), length);
    shp.WriteRecordHeader(r.RecordNumber, length, shape->ShapeType());
    shp.WriteShape(*shape);
  }
  shp.Header = in.Header;
  shp.Header.ShapeTypeCode = TGIS_FileSHPInternal::ShapeTypeCode(kind);
  shp.WriteHeader();
  shp.Close();
  shx.Header = shp.Header;
  shx.WriteHeader();
  shx.Close();
  return w;
}

}  // namespace

TEST(FileShpOracle, ShapesReadFromOtherProgramsFilesAreWrittenBackByteForByte) {
  orvane_test::TempDir dir("shp");
  for (const char* name : {"sids", "columbus", "baltim", "baltim_multi", "storms2d"}) {
    SCOPED_TRACE(name);
    const Written w = RewriteThroughShapes(dir, Fixture(std::string(name) + ".shp"), name);
    EXPECT_EQ(orvane_test::ReadFileBytes(w.shp), orvane_test::ReadFileBytes(Fixture(std::string(name) + ".shp")));
    EXPECT_EQ(orvane_test::ReadFileBytes(w.shx), orvane_test::ReadFileBytes(Fixture(std::string(name) + ".shx")));
  }
  // Arcs with Z are written as the 2-D arcs GDAL makes of them: the same
  // records and index entries; only the header keeps the Z range it read.
  const Written w = RewriteThroughShapes(dir, Fixture("storms_xyz_feature.shp"), "storms_xyz_feature");
  const std::string flat = orvane_test::ReadFileBytes(Fixture("storms2d.shp"));
  const std::string ours = orvane_test::ReadFileBytes(w.shp);
  EXPECT_EQ(ours.substr(100), flat.substr(100));
  EXPECT_EQ(ours.substr(0, 68), flat.substr(0, 68));
  EXPECT_EQ(orvane_test::ReadFileBytes(w.shx).substr(100), orvane_test::ReadFileBytes(Fixture("storms2d.shx")).substr(100));
}
