// The shapefile layer: reading records on demand (with and without the index
// file, null records, rows flagged deleted in the table), creating empty
// shapefiles, writing other layers into shapefiles and saving its own edits.
#include <gtest/gtest.h>

#include <cctype>

#include <filesystem>
#include <string>
#include <vector>

#include "Dialogs.h"
#include "GisLayerSHP.h"
#include "GisLayerVector.h"
#include "GisRTree.h"
#include "GisResource.h"
#include "InOutError.h"
#include "TestViewer.h"
#include "common/TempDir.h"
#include "test_layer_shp_support.h"
#include "test_layer_vector_support.h"

using namespace shplayer_test;
using orvane_test::TempDir;
using orvane_test::TestViewer;

namespace {

std::vector<int> Range(int from, int to) {
  std::vector<int> v;
  for (int i = from; i <= to; ++i) v.push_back(i);
  return v;
}

int IdOf(TGIS_LayerVector& layer, int uid) {
  Variant v;
  layer.GetFieldByUid(uid, "ID", v);
  return v.IsEmpty() || v.IsNull() ? -1 : v.ToInteger();
}

// The writers' temporary files in dir: "~tmp" names, with or without a
// write's own suffix after them.
std::vector<std::string> TemporariesIn(const TempDir& dir) {
  std::vector<std::string> found;
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    if (e.path().filename().string().find("~tmp") != std::string::npos) found.push_back(e.path().filename().string());
  return found;
}

}  // namespace

// ---------------------------------------------------------------------------
// Opening and reading

TEST(LayerSHP, OpensARealPolygonFileAsAPolygonLayer) {
  TempDir dir("shp_layer");
  auto layer = OpenLayer(CopySet(dir, "sids"));
  EXPECT_EQ(layer->SupportedTypes, GisShapeTypeBit(gisShapeTypePolygon));
  EXPECT_EQ(layer->FileInfo, "Shapefiles (SHP)");
  EXPECT_EQ(layer->Capabilities & 3u, 3u);
  EXPECT_TRUE(layer->HasIndexFile());
  EXPECT_NEAR(layer->Extent.XMin, -84.3238525390625, 1e-12);
  EXPECT_NEAR(layer->Extent.YMax, 36.5896492004395, 1e-12);
  EXPECT_GE(layer->FindField("NAME"), 0);
  EXPECT_EQ(Uids(*layer), Range(1, 100));
  EXPECT_EQ(layer->GetLastUid(), 100);
  EXPECT_EQ(layer->GetRTreePath(), layer->Path() + ".rtree");
  EXPECT_EQ(layer->DbfPath(), dir / "sids.dbf");
  EXPECT_EQ(layer->ShxPath(), dir / "sids.shx");
}

// Older programs write whole sets in upper case (SIDS.SHP, SIDS.SHX,
// SIDS.DBF); files in the other case than the main file's are found too, and
// new companions take the main file's case.
TEST(LayerSHP, CompanionsFollowTheCaseOfTheMainFile) {
  TempDir dir("shp_layer");
  for (const char* ext : {"shp", "shx", "dbf"}) {
    std::string upper = ext;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::filesystem::copy_file(FixturePath(std::string("sids.") + ext), dir / ("SIDS." + upper));
  }
  auto layer = OpenLayer(dir / "SIDS.SHP");
  EXPECT_TRUE(layer->HasIndexFile());
  EXPECT_EQ(layer->DbfPath(), dir / "SIDS.DBF");
  EXPECT_GE(layer->FindField("NAME"), 0);
  EXPECT_EQ(Uids(*layer), Range(1, 100));

  // A lower-case main file with upper-case companions.
  std::filesystem::rename(dir / "SIDS.SHP", dir / "SIDS.shp");
  EXPECT_TRUE(OpenLayer(dir / "SIDS.shp")->HasIndexFile());

  TGIS_LayerSHP built;
  built.AddField("NAME", gisFieldTypeString, 20, 0);
  built.Build(dir / "ROADS.SHP", GisMakeExtent(1, 2, 3, 4), gisShapeTypeArc);
  EXPECT_TRUE(Exists(dir / "ROADS.SHX"));
  EXPECT_TRUE(Exists(dir / "ROADS.DBF"));
  EXPECT_FALSE(Exists(dir / "ROADS.dbf"));
}

TEST(LayerSHP, MissingTableFailsTheOpen) {
  TempDir dir("shp_layer");
  const std::string path = CopySet(dir, "baltim");
  std::filesystem::remove(dir / "baltim.dbf");
  auto layer = std::make_unique<TGIS_LayerSHP>();
  layer->UseConfig = false;
  layer->SetPath(path);
  EXPECT_ANY_THROW(layer->Open());
}

// GetShape by uid seeks through the index file when there is one and walks
// the records when there is none; both give the same record.
TEST(LayerSHP, GetShapeWithAndWithoutIndexFile) {
  TempDir dir("shp_layer");
  const std::string withIndex = CopySet(dir, "sids", "a");
  const std::string withoutIndex = CopySet(dir, "sids", "b");
  std::filesystem::remove(dir / "b.shx");
  auto a = OpenLayer(withIndex);
  auto b = OpenLayer(withoutIndex);
  EXPECT_TRUE(a->HasIndexFile());
  EXPECT_FALSE(b->HasIndexFile());
  for (int uid : {5, 1, 100, 37}) {
    TGIS_Shape* sa = a->GetShape(uid);
    TGIS_Shape* sb = b->GetShape(uid);
    ASSERT_NE(sa, nullptr);
    ASSERT_NE(sb, nullptr);
    EXPECT_EQ(sa->Uid(), uid);
    EXPECT_EQ(sb->Uid(), uid);
    EXPECT_EQ(sa->GetNumPoints(), sb->GetNumPoints());
    EXPECT_TRUE(GisExtentsEqual(sa->GetExtent(), sb->GetExtent()));
    Variant na, nb;
    a->GetFieldByUid(uid, "NAME", na);
    b->GetFieldByUid(uid, "NAME", nb);
    EXPECT_EQ(na.ToString(), nb.ToString());
  }
  EXPECT_EQ(a->GetShape(101), nullptr);
  EXPECT_EQ(b->GetShape(101), nullptr);
  EXPECT_EQ(b->GetShape(0), nullptr);
  EXPECT_EQ(b->GetLastUid(), 100);
}

// Without an index a read by uid must not disturb a search in progress.
TEST(LayerSHP, GetShapeWithoutIndexKeepsASearchGoing) {
  TempDir dir("shp_layer");
  auto layer = OpenLayer(WritePoints(dir, "p", 6, {}, false));
  std::vector<int> uids;
  for (TGIS_Shape* s = layer->FindFirst(GisWorldExtent()); s != nullptr; s = layer->FindNext()) {
    uids.push_back(s->Uid());
    if (s->Uid() == 2) {
      EXPECT_EQ(layer->GetShape(5)->Uid(), 5);
    }
  }
  EXPECT_EQ(uids, Range(1, 6));
}

// Shapes made editable while a search stands on them are found once, as are
// new shapes.
TEST(LayerSHP, EditingDuringASearchFindsEveryShapeOnce) {
  TempDir dir("shp_layer");
  auto layer = OpenLayer(WritePoints(dir, "p", 4, {}, true));
  vtest::AddPoint(*layer, 50, 500);
  std::vector<int> uids;
  for (TGIS_Shape* s = layer->FindFirst(GisWorldExtent()); s != nullptr; s = layer->FindNext()) {
    uids.push_back(s->Uid());
    ASSERT_NE(s->MakeEditable(), nullptr);
  }
  EXPECT_EQ(uids, Range(1, 5));
  EXPECT_EQ(Uids(*layer), Range(1, 5));
}

// A null record keeps its number: the shapes after it keep theirs.
TEST(LayerSHP, NullRecordKeepsItsUid) {
  for (bool withIndex : {true, false}) {
    SCOPED_TRACE(withIndex ? "with index" : "without index");
    TempDir dir("shp_layer");
    auto layer = OpenLayer(WritePoints(dir, "p", 5, {3}, withIndex));
    EXPECT_EQ(Uids(*layer), (std::vector<int>{1, 2, 4, 5}));
    EXPECT_EQ(layer->GetShape(3), nullptr);
    TGIS_Shape* s4 = layer->GetShape(4);
    ASSERT_NE(s4, nullptr);
    EXPECT_EQ(s4->GetFirstPoint().X, 4);
    EXPECT_EQ(IdOf(*layer, 4), 4);
    // A new shape never takes a record's number.
    EXPECT_EQ(layer->GetLastUid(), 5);
    EXPECT_EQ(layer->GetNewUid(), 6);
  }
}

TEST(LayerSHP, NullLastRecordCountsForNewUids) {
  TempDir dir("shp_layer");
  auto layer = OpenLayer(WritePoints(dir, "p", 4, {4}, false));
  EXPECT_EQ(Uids(*layer), (std::vector<int>{1, 2, 3}));
  TGIS_Shape* s = vtest::AddPoint(*layer, 7, 7);
  EXPECT_EQ(s->Uid(), 5);
}

// A row flagged deleted in the table deletes its shape.
TEST(LayerSHP, RowFlaggedDeletedInTheTableDeletesItsShape) {
  TempDir dir("shp_layer");
  auto layer = OpenLayer(WritePoints(dir, "p", 4, {}, true, {2}));
  EXPECT_EQ(Uids(*layer), (std::vector<int>{1, 3, 4}));
  EXPECT_EQ(Uids(*layer, "", false), (std::vector<int>{1, 2, 3, 4}));
  TGIS_Shape* s = layer->GetShape(2);
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(s->IsDeleted);
  EXPECT_FALSE(layer->GetShape(3)->IsDeleted);
}

TEST(LayerSHP, QueryOnStoredValues) {
  TempDir dir("shp_layer");
  auto layer = OpenLayer(CopySet(dir, "sids"));
  const std::vector<int> uids = Uids(*layer, "NAME = 'Ashe'");
  ASSERT_EQ(uids.size(), 1u);
  Variant v;
  layer->GetFieldByUid(uids[0], "NAME", v);
  EXPECT_EQ(v.ToString(), "Ashe");
}

// ---------------------------------------------------------------------------
// Build

TEST(LayerSHP, BuildWritesEmptyFilesWithAnIndex) {
  TempDir dir("shp_layer");
  const std::string path = dir / "roads.shp";
  // Companions of an older file of that name are replaced or removed.
  dir.Write("roads.shx", std::string(300, 'x'));
  dir.Write("roads.shp.rtree", "stale");
  TGIS_LayerSHP layer;
  layer.AddField("NAME", gisFieldTypeString, 20, 0);
  layer.Build(path, GisMakeExtent(1, 2, 3, 4), gisShapeTypeArc);
  for (const std::string& file : {path, dir / "roads.shx"}) {
    TGIS_SHPHeader header;
    EXPECT_TRUE(ReadRecords(file, &header).empty());
    EXPECT_EQ(ReadFile(file).size(), 100u);
    EXPECT_EQ(header.ShapeTypeCode, 3);
    EXPECT_TRUE(GisExtentsEqual(header.Box, GisMakeExtent(1, 2, 3, 4)));
  }
  EXPECT_FALSE(Exists(dir / "roads.shp.rtree"));
  EXPECT_EQ(TemporariesIn(dir), std::vector<std::string>{});

  auto opened = OpenLayer(path);
  EXPECT_EQ(opened->SupportedTypes, GisShapeTypeBit(gisShapeTypeArc));
  EXPECT_GE(opened->FindField("NAME"), 0);
  EXPECT_TRUE(Uids(*opened).empty());
  EXPECT_EQ(opened->GetLastUid(), 0);
}

TEST(LayerSHP, BuildOntoExistingFilesRaisesNamingTheFile) {
  for (const char* existing : {"roads.shp", "roads.dbf"}) {
    SCOPED_TRACE(existing);
    TempDir dir("shp_layer");
    dir.Write(existing, "old");
    TGIS_LayerSHP layer;
    try {
      layer.Build(dir / "roads.shp", GisMakeExtent(0, 0, 1, 1), gisShapeTypePoint);
      ADD_FAILURE() << "no exception";
    } catch (const EGIS_Exception& e) {
      EXPECT_EQ(e.Number, 3);
      EXPECT_EQ(std::string(e.what()), "0033 File \"" + (dir / existing) + "\" already exist");
    }
    EXPECT_EQ(ReadFile(dir / existing), "old");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
  }
}

// ---------------------------------------------------------------------------
// Export (ImportLayer from another layer)

TEST(LayerSHP, ExportWithTypeZeroTakesTheFirstKindAndCountsTheOthers) {
  vtest::ViewedLayer src;
  vtest::AddPoint(src.layer, 1, 1);
  vtest::AddRect(src.layer, 0, 0, 2, 2);
  vtest::AddPoint(src.layer, 3, 4);
  struct Case {
    TGIS_ShapeType type;
    std::int32_t code;
    std::size_t written;
    std::int32_t skipped;
  };
  for (const Case& c : {Case{gisShapeTypeUnknown, 1, 2, 1}, Case{gisShapeTypePolygon, 5, 1, 2}}) {
    SCOPED_TRACE(c.code);
    TempDir dir("shp_layer");
    TGIS_LayerSHP out;
    out.SetPath(dir / "out.shp");
    out.ImportLayer(&src.layer, GisWorldExtent(), c.type, "", false);
    EXPECT_EQ(out.SkippedShapes(), c.skipped);
    TGIS_SHPHeader header;
    const std::vector<StoredRecord> records = ReadRecords(dir / "out.shp", &header);
    EXPECT_EQ(header.ShapeTypeCode, c.code);
    ASSERT_EQ(records.size(), c.written);
    for (std::size_t i = 0; i < records.size(); ++i) {
      EXPECT_EQ(records[i].Number, static_cast<int>(i) + 1);
      EXPECT_EQ(records[i].Code, c.code);
    }
    auto back = OpenLayer(dir / "out.shp");
    EXPECT_EQ(Uids(*back).size(), c.written);
    EXPECT_TRUE(back->HasIndexFile());
  }
}

TEST(LayerSHP, ExportMatchingNothingCreatesNoFiles) {
  TempDir dir("shp_layer");
  auto src = OpenLayer(CopySet(dir, "sids"));
  TGIS_LayerSHP out;
  out.SetPath(dir / "none.shp");
  out.ImportLayer(src.get(), GisWorldExtent(), gisShapeTypeUnknown, "NAME = 'no such county'", false);
  for (const char* name : {"none.shp", "none.shx", "none.dbf"}) EXPECT_FALSE(Exists(dir / name)) << name;
  EXPECT_EQ(TemporariesIn(dir), std::vector<std::string>{});
}

TEST(LayerSHP, ExportCarriesValuesAndQuery) {
  TempDir dir("shp_layer");
  auto src = OpenLayer(CopySet(dir, "sids"));
  TGIS_LayerSHP out;
  out.SetPath(dir / "part.shp");
  out.ImportLayer(src.get(), GisWorldExtent(), gisShapeTypeUnknown, "BIR74 > 10000", false);
  auto back = OpenLayer(dir / "part.shp");
  const std::vector<int> srcUids = Uids(*src, "BIR74 > 10000");
  const std::vector<int> outUids = Uids(*back);
  ASSERT_EQ(outUids.size(), srcUids.size());
  ASSERT_FALSE(outUids.empty());
  for (std::size_t i = 0; i < outUids.size(); ++i) {
    Variant a, b;
    src->GetFieldByUid(srcUids[i], "NAME", a);
    back->GetFieldByUid(outUids[i], "NAME", b);
    EXPECT_EQ(a.ToString(), b.ToString());
    EXPECT_EQ(src->GetShape(srcUids[i])->GetNumPoints(), back->GetShape(outUids[i])->GetNumPoints());
  }
}

TEST(LayerSHP, AbortFromTheBusyHandlerLeavesNoFiles) {
  TempDir dir("shp_layer");
  TestViewer viewer;
  auto src = OpenLayer(CopySet(dir, "sids"), &viewer);
  viewer.Abort = true;
  TGIS_LayerSHP out;
  out.SetPath(dir / "aborted.shp");
  out.ImportLayer(src.get(), GisWorldExtent(), gisShapeTypeUnknown, "", false);
  EXPECT_GE(viewer.BusyShakeCount, 1);
  EXPECT_EQ(viewer.BusyPrepareCount, viewer.BusyReleaseCount);
  for (const char* name : {"aborted.shp", "aborted.shx", "aborted.dbf"}) EXPECT_FALSE(Exists(dir / name)) << name;
  EXPECT_EQ(TemporariesIn(dir), std::vector<std::string>{});
  // Told apart from a write that found nothing to write.
  EXPECT_TRUE(out.WriteStopped());
  viewer.Abort = false;
  out.ImportLayer(src.get(), GisWorldExtent(), gisShapeTypeUnknown, "", false);
  EXPECT_FALSE(out.WriteStopped());
  EXPECT_TRUE(Exists(dir / "aborted.shp"));
}

// A save aborted from the busy handler keeps the files, the edits and the
// modified flag, and says so, naming the layer (returning, it would pass for
// a save that was made); the layer goes on reading.
TEST(LayerSHP, AbortedSaveKeepsFilesAndEdits) {
  TempDir dir("shp_layer");
  TestViewer viewer;
  auto layer = OpenLayer(WritePoints(dir, "p", 3, {}, true), &viewer);
  const std::string oldShp = ReadFile(dir / "p.shp");
  layer->DeleteShape(1);
  viewer.Abort = true;
  try {
    layer->SaveData();
    ADD_FAILURE() << "the stop was not raised";
  } catch (const EGIS_SaveStopped& e) {
    EXPECT_EQ(e.LayerName(), layer->Name());
    EXPECT_NE(std::string(e.what()).find("\"" + layer->Name() + "\" was stopped"), std::string::npos) << e.what();
  }
  EXPECT_EQ(ReadFile(dir / "p.shp"), oldShp);
  EXPECT_FALSE(Exists(dir / "p.shp~"));
  EXPECT_EQ(TemporariesIn(dir), std::vector<std::string>{});
  EXPECT_TRUE(layer->IsModified);
  viewer.Abort = false;
  EXPECT_EQ(Uids(*layer), (std::vector<int>{2, 3}));
}

// Polygons go out with outer rings clockwise and holes counter-clockwise,
// whatever order they were built in; the shape in memory stays as built.
TEST(LayerSHP, PolygonRingsAreWrittenInTheFormatsOrder) {
  vtest::ViewedLayer src;
  // Outer ring counter-clockwise, hole clockwise, an island inside the hole
  // counter-clockwise (outer again at depth 2): every ring wrong.
  const vtest::Ring outer = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};
  const vtest::Ring hole = {{2, 2}, {2, 8}, {8, 8}, {8, 2}, {2, 2}};
  const vtest::Ring island = {{4, 4}, {6, 4}, {6, 6}, {4, 6}, {4, 4}};
  const vtest::Ring apart = {{20, 0}, {20, 5}, {25, 5}, {25, 0}, {20, 0}};  // already clockwise
  TGIS_Shape* built = vtest::AddPolygon(src.layer, {outer, hole, island, apart});
  ASSERT_NE(built, nullptr);
  TempDir dir("shp_layer");
  TGIS_LayerSHP out;
  out.SetPath(dir / "rings.shp");
  out.ImportLayer(&src.layer, GisWorldExtent(), gisShapeTypeUnknown, "", false);
  const std::vector<StoredRecord> records = ReadRecords(dir / "rings.shp");
  ASSERT_EQ(records.size(), 1u);
  const shp_test::Geometry& g = records[0].Geometry;
  ASSERT_EQ(g.Parts.size(), 4u);
  std::vector<double> areas;
  for (std::size_t i = 0; i < g.Parts.size(); ++i) {
    const std::size_t end = i + 1 < g.Parts.size() ? static_cast<std::size_t>(g.Parts[i + 1]) : g.Points.size();
    areas.push_back(SignedArea2(g.Points, static_cast<std::size_t>(g.Parts[i]), end));
  }
  EXPECT_LT(areas[0], 0);  // outer: clockwise
  EXPECT_GT(areas[1], 0);  // hole: counter-clockwise
  EXPECT_LT(areas[2], 0);  // island in the hole: clockwise
  EXPECT_LT(areas[3], 0);
  EXPECT_EQ(g.Points[5].X, 2);  // the hole reversed: (2,2) (8,2) (8,8) (2,8) (2,2)
  EXPECT_EQ(g.Points[6].X, 8);
  EXPECT_EQ(g.Points[6].Y, 2);
  // The shape in memory is untouched.
  EXPECT_EQ(built->GetPoint(0, 1).X, 10);
  EXPECT_EQ(built->GetPoint(1, 1).Y, 8);
}

// ---------------------------------------------------------------------------
// Save (SaveData: ImportLayer into itself)

TEST(LayerSHP, SaveRenumbersAfterADeletedShape) {
  for (bool inViewer : {true, false}) {
    SCOPED_TRACE(inViewer ? "in a viewer" : "in no viewer");
    TempDir dir("shp_layer");
    TestViewer viewer;
    auto layer = OpenLayer(WritePoints(dir, "p", 4, {}, true), inViewer ? &viewer : nullptr);
    layer->DeleteShape(2);
    EXPECT_TRUE(layer->IsModified);
    layer->SaveData();
    EXPECT_FALSE(layer->IsModified);
    EXPECT_TRUE(layer->Shapes.empty());
    EXPECT_EQ(Uids(*layer), Range(1, 3));
    EXPECT_EQ(layer->GetShape(2)->GetFirstPoint().X, 3);
    EXPECT_EQ(IdOf(*layer, 2), 3);
    EXPECT_EQ(IdOf(*layer, 3), 4);
    // The previous files stay as backups.
    EXPECT_TRUE(Exists(dir / "p.shp~"));
    EXPECT_EQ(TemporariesIn(dir), std::vector<std::string>{});
  }
}

// The spatial index of a layer in a viewer follows the renumbering of a save.
TEST(LayerSHP, SaveRebuildsTheSpatialIndex) {
  TempDir dir("shp_layer");
  TestViewer viewer;
  viewer.UseRTree = true;
  viewer.Zoom = 1e6;
  auto layer = OpenLayer(WritePoints(dir, "p", 40, {}, true), &viewer);
  ASSERT_NE(layer->RTree(), nullptr);
  layer->DeleteShape(1);
  layer->SaveData();
  ASSERT_NE(layer->RTree(), nullptr);
  EXPECT_EQ(layer->RTree()->Count(), 39);
  const std::vector<int> found = vtest::FindUids(*layer, GisMakeExtent(2.9, 29, 3.1, 31));
  EXPECT_TRUE(layer->SearchUsesRTree());
  EXPECT_EQ(found, std::vector<int>{2});
}

TEST(LayerSHP, SaveWritesEditsAndNewShapes) {
  TempDir dir("shp_layer");
  TestViewer viewer;
  auto layer = OpenLayer(WritePoints(dir, "p", 3, {}, false), &viewer);
  TGIS_Shape* edited = layer->GetShape(1)->MakeEditable();
  ASSERT_NE(edited, nullptr);
  vtest::SetValue(edited, layer->FindField("ID"), Variant(77));
  TGIS_Shape* added = vtest::AddPoint(*layer, 40, 400);
  EXPECT_EQ(added->Uid(), 4);
  vtest::SetValue(added, layer->FindField("ID"), Variant(44));
  layer->SaveData();
  EXPECT_TRUE(layer->HasIndexFile());
  EXPECT_EQ(Uids(*layer), Range(1, 4));
  EXPECT_EQ(IdOf(*layer, 1), 77);
  EXPECT_EQ(IdOf(*layer, 4), 44);
  EXPECT_EQ(layer->GetShape(4)->GetFirstPoint().Y, 400);
  EXPECT_EQ(layer->Extent.XMax, 40);
  EXPECT_FALSE(viewer.Invalidations.empty());
}

// A walk reads the table ahead of the shapes; edits made between walks, and
// the save that renumbers the rows, are seen by the next walk.
TEST(LayerSHP, WalksAroundAnEditAndASaveSeeTheEdit) {
  TempDir dir("shp_layer");
  auto layer = OpenLayer(WritePoints(dir, "p", 40, {}, false));
  const std::int32_t id = layer->FindField("ID");
  auto walk = [&] {
    std::vector<int> ids;
    for (TGIS_Shape* s = layer->FindFirst(GisWorldExtent()); s != nullptr; s = layer->FindNext())
      ids.push_back(layer->GetFieldValue(s, id).ToInteger());
    return ids;
  };
  std::vector<int> expected = walk();
  ASSERT_EQ(expected.size(), 40u);
  TGIS_Shape* edited = layer->GetShape(20)->MakeEditable();
  ASSERT_NE(edited, nullptr);
  vtest::SetValue(edited, id, Variant(777));
  layer->DeleteShape(5);
  expected[19] = 777;
  expected.erase(expected.begin() + 4);
  EXPECT_EQ(walk(), expected);
  layer->SaveData();
  EXPECT_EQ(walk(), expected);
  EXPECT_EQ(IdOf(*layer, 19), 777);
}

// Null records and shapes without points are saved as null records with
// their rows, so that record n of the main file still goes with row n.
TEST(LayerSHP, SaveKeepsNullRecordsWithTheirRows) {
  TempDir dir("shp_layer");
  auto layer = OpenLayer(WritePoints(dir, "p", 5, {2}, false));
  TGIS_Shape* empty = layer->CreateShape(gisShapeTypePoint);  // uid 6, no point
  ASSERT_NE(empty, nullptr);
  vtest::SetValue(empty, layer->FindField("ID"), Variant(66));
  layer->DeleteShape(4);
  layer->SaveData();
  const std::vector<StoredRecord> records = ReadRecords(dir / "p.shp");
  ASSERT_EQ(records.size(), 5u);
  const std::vector<int> codes = {1, 0, 1, 1, 0};
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].Number, static_cast<int>(i) + 1);
    EXPECT_EQ(records[i].Code, codes[i]) << i;
    if (codes[i] == 0) {
      EXPECT_EQ(records[i].ContentLength, 2);
    }
  }
  EXPECT_EQ(Uids(*layer), (std::vector<int>{1, 3, 4}));
  Variant v;
  layer->ReadFieldByUid(2, "ID", v);
  EXPECT_EQ(v.ToInteger(), 2);
  layer->ReadFieldByUid(4, "ID", v);
  EXPECT_EQ(v.ToInteger(), 5);
  layer->ReadFieldByUid(5, "ID", v);
  EXPECT_EQ(v.ToInteger(), 66);
  EXPECT_EQ(layer->GetLastUid(), 5);
}

// The row of a null record follows a renamed field and gets an empty value
// for a new one.
TEST(LayerSHP, NullRecordRowFollowsFieldChanges) {
  TempDir dir("shp_layer");
  auto layer = OpenLayer(WritePoints(dir, "p", 3, {2}, false));
  layer->ModifyField("ID", "IDENT", 6, 0);
  layer->AddField("NOTE", gisFieldTypeString, 5, 0);
  layer->SaveData();
  ASSERT_EQ(ReadRecords(dir / "p.shp").size(), 3u);
  Variant v;
  layer->ReadFieldByUid(2, "IDENT", v);
  EXPECT_EQ(v.ToInteger(), 2);
  layer->ReadFieldByUid(2, "NOTE", v);
  EXPECT_EQ(v.ToString(), "");
  layer->ReadFieldByUid(3, "IDENT", v);
  EXPECT_EQ(v.ToInteger(), 3);
  EXPECT_LT(layer->FindField("ID"), 0);
}

// A record that does not fit its file is reported with the file's name and
// which record, at which byte, disagrees with which size: the main file's,
// or the index's where its entry leads past the main file's end.
TEST(LayerSHP, CorruptRecordRaisesBadFormatInWords) {
  const struct {
    const char* what;
    bool withIndex;
    std::size_t keep;       // bytes of the main file kept (two records of 28 bytes after the header: 156)
    int lengthOfSecond;     // the second record's content length in words; 10 as written
    bool byNumber;          // the first shape asked for by its number, else all in turn
    const char* file;       // the file named
    std::string words;
  } cases[] = {
      {"the last point cut short", false, 152, 10, false, ".shp",
       "record 2 at byte 128 is cut short: its content of 20 bytes ends at byte 156, but the file ends at byte 152"},
      {"the last point cut short, with the index", true, 152, 10, false, ".shp",
       "record 2 at byte 128 is cut short: its content of 20 bytes ends at byte 156, but the file ends at byte 152"},
      {"the last record missing, with the index", true, 128, 10, false, ".shx",
       "its entry for record 2 gives byte 128, past the end of \"%.shp\", a file of 128 bytes"},
      {"no content length", false, 156, 0, false, ".shp",
       "record 2 at byte 128 gives a content length of 0 words, which no record has"},
      {"no content length, a shape found by its number", false, 156, 0, true, ".shp",
       "record 2 at byte 128 gives a content length of 0 words, too short for its shape type"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir("shp_layer");
    const std::string path = WritePoints(dir, "p", 2, {}, c.withIndex);
    std::string bytes = ReadFile(path);
    bytes.resize(c.keep);
    if (c.lengthOfSecond != 10) bytes[128 + 7] = static_cast<char>(c.lengthOfSecond);  // its low byte
    dir.Write("p.shp", bytes);
    std::string words = c.words;
    const std::string base = path.substr(0, path.size() - 4);
    if (const std::size_t at = words.find('%'); at != std::string::npos) words.replace(at, 1, base);
    auto layer = OpenLayer(path);
    try {
      if (c.byNumber) {
        layer->GetShape(1);
      } else {
        Uids(*layer);
      }
      ADD_FAILURE() << "no exception";
    } catch (const EGIS_Exception& e) {
      EXPECT_EQ(std::string(e.what()),
                "0034 File \"" + base + c.file + "\" has wrong format or was corrupted: " + words);
    }
  }
}

TEST(LayerSHP, SavingAllDeletedKeepsTheOldBoxAndType) {
  TempDir dir("shp_layer");
  auto layer = OpenLayer(WritePoints(dir, "p", 3, {}, true));
  for (int uid = 1; uid <= 3; ++uid) layer->DeleteShape(uid);
  layer->SaveData();
  TGIS_SHPHeader header;
  EXPECT_TRUE(ReadRecords(dir / "p.shp", &header).empty());
  EXPECT_EQ(header.ShapeTypeCode, 1);
  EXPECT_TRUE(GisExtentsEqual(header.Box, GisMakeExtent(1, 10, 3, 30)));
  EXPECT_EQ(ReadFile(dir / "p.shx").size(), 100u);
  EXPECT_TRUE(Uids(*layer).empty());
}

// A save writes every shape whatever the Scope; an export writes those in scope.
TEST(LayerSHP, ScopeAppliesToExportsNotToSaves) {
  TempDir dir("shp_layer");
  auto layer = OpenLayer(WritePoints(dir, "p", 4, {}, true));
  layer->Scope = "ID > 2";
  EXPECT_EQ(Uids(*layer), (std::vector<int>{3, 4}));

  TGIS_LayerSHP out;
  out.SetPath(dir / "scoped.shp");
  out.ImportLayer(layer.get(), GisWorldExtent(), gisShapeTypeUnknown, "", false);
  EXPECT_EQ(ReadRecords(dir / "scoped.shp").size(), 2u);
  EXPECT_EQ(layer->Scope, "ID > 2");

  layer->DeleteShape(1);
  layer->SaveData();
  EXPECT_EQ(ReadRecords(dir / "p.shp").size(), 3u);
  EXPECT_EQ(layer->Scope, "ID > 2");
}

// A target whose name differs from the source's only in letter case is
// another file on this file system: the export keeps the Scope and leaves
// the source's files alone.
TEST(LayerSHP, ANameInOtherLetterCaseIsAnotherFile) {
  TempDir dir("shp_layer");
  auto layer = OpenLayer(WritePoints(dir, "p", 4, {}, true));
  layer->Scope = "ID > 2";
  const std::string before = ReadFile(dir / "p.shp");

  TGIS_LayerSHP upper;
  upper.SetPath(dir / "P.shp");
  upper.ImportLayer(layer.get(), GisWorldExtent(), gisShapeTypeUnknown, "", false);
  EXPECT_EQ(ReadRecords(dir / "P.shp").size(), 2u);
  EXPECT_EQ(ReadFile(dir / "p.shp"), before);
  EXPECT_EQ(layer->Scope, "ID > 2");
  EXPECT_EQ(Uids(*layer), (std::vector<int>{3, 4}));
}

// A save whose replacement of the files fails keeps the previous files whole,
// the edits and the modified flag. Folders with something in them stand in
// the way (a privileged user writes through read-only folders). A folder at
// a backup's name alone stops nothing: it stays, and the save goes on
// without that backup.
TEST(LayerSHP, FailedRenameRollsBackAndKeepsTheEdits) {
  struct Case {
    std::vector<std::string> blockers;  // folders made non-empty
    std::string named;                  // the file the error names (none: saved)
  };
  const Case cases[] = {
      // The index file's place and its backup's: it can be neither set aside
      // nor replaced.
      {{"p.shx", "p.shx~"}, "p.shx"},
      // A folder at the main file's or the table's backup name.
      {{"p.shp~"}, ""},
      {{"p.dbf~"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.blockers.front());
    TempDir dir("shp_layer");
    auto layer = OpenLayer(WritePoints(dir, "p", 3, {}, false));
    const std::string oldShp = ReadFile(dir / "p.shp");
    const std::string oldDbf = ReadFile(dir / "p.dbf");
    for (const std::string& b : c.blockers) std::filesystem::create_directories(dir / (b + "/inside"));
    layer->DeleteShape(2);
    if (c.named.empty()) {
      auto responder = std::make_shared<ScriptedResponder>();
      {
        ScopedDialogResponder scripted(responder);
        layer->SaveData();
      }
      EXPECT_FALSE(layer->IsModified);
      EXPECT_EQ(Uids(*layer), Range(1, 2));
      EXPECT_TRUE(std::filesystem::is_directory(dir / (c.blockers.front() + "/inside")));
      ASSERT_EQ(responder->messages.size(), 1u);
      EXPECT_NE(responder->messages[0].text.find("\"" + (dir / c.blockers.front()) + "\" belongs to"),
                std::string::npos)
          << responder->messages[0].text;
      continue;
    }
    try {
      layer->SaveData();
      ADD_FAILURE() << "no exception";
    } catch (const EInOutError& e) {
      // The user's file and the reason in words, not a bare code.
      const std::string text = e.what();
      EXPECT_EQ(text.rfind("Cannot write \"" + (dir / c.named) + "\": ", 0), 0u) << text;
      EXPECT_EQ(text.find("I/O error"), std::string::npos) << text;
      EXPECT_NE(e.SystemError(), 0) << text;
    }
    EXPECT_EQ(ReadFile(dir / "p.shp"), oldShp);
    EXPECT_EQ(ReadFile(dir / "p.dbf"), oldDbf);
    EXPECT_EQ(TemporariesIn(dir), std::vector<std::string>{});
    EXPECT_TRUE(layer->IsModified);
    ASSERT_EQ(layer->Shapes.size(), 1u);
    EXPECT_TRUE(layer->Shapes[0]->IsDeleted);
    // The layer still reads its files.
    EXPECT_EQ(Uids(*layer), (std::vector<int>{1, 3}));
    EXPECT_EQ(IdOf(*layer, 3), 3);

    // With the way clear the same save goes through.
    for (const std::string& b : c.blockers) std::filesystem::remove_all(dir / b);
    layer->SaveData();
    EXPECT_FALSE(layer->IsModified);
    EXPECT_EQ(Uids(*layer), Range(1, 2));
    EXPECT_EQ(IdOf(*layer, 2), 3);
  }
}

// An export reads its source and leaves it as it was; the copy holds the
// same records.
TEST(LayerSHP, ExportOntoAnotherFileKeepsTheSourceUntouched) {
  TempDir dir("shp_layer");
  auto src = OpenLayer(CopySet(dir, "baltim"));
  const std::string before = ReadFile(dir / "baltim.shp");
  TGIS_LayerSHP out;
  out.SetPath(dir / "copy.shp");
  out.ImportLayer(src.get(), GisWorldExtent(), gisShapeTypeUnknown, "", false);
  EXPECT_EQ(ReadFile(dir / "baltim.shp"), before);
  TGIS_SHPHeader a, b;
  const std::vector<StoredRecord> ra = ReadRecords(dir / "baltim.shp", &a);
  const std::vector<StoredRecord> rb = ReadRecords(dir / "copy.shp", &b);
  EXPECT_TRUE(GisExtentsEqual(a.Box, b.Box));
  ASSERT_EQ(ra.size(), rb.size());
  for (std::size_t i = 0; i < ra.size(); ++i) EXPECT_TRUE(ra[i].Geometry == rb[i].Geometry) << i;
  EXPECT_EQ(ReadFile(dir / "copy.shx"), ReadFile(dir / "baltim.shx"));
}

// A value the table cannot hold stops the save before any file is replaced:
// the files, the edits and the modified flag stay, no "~tmp" file is left.
TEST(LayerSHP, FailureWhileWritingLeavesTheFilesAndTheEdits) {
  TempDir dir("shp_layer");
  auto layer = OpenLayer(WritePoints(dir, "p", 3, {}, true));
  const std::string oldShp = ReadFile(dir / "p.shp");
  const std::string oldShx = ReadFile(dir / "p.shx");
  const std::string oldDbf = ReadFile(dir / "p.dbf");
  TGIS_Shape* s = layer->GetShape(2)->MakeEditable();
  vtest::SetValue(s, layer->FindField("ID"), Variant(123456));  // ID is N(4)
  s->SetModified();
  EXPECT_THROW(layer->SaveData(), EGIS_Exception);
  EXPECT_EQ(ReadFile(dir / "p.shp"), oldShp);
  EXPECT_EQ(ReadFile(dir / "p.shx"), oldShx);
  EXPECT_EQ(ReadFile(dir / "p.dbf"), oldDbf);
  for (const char* name : {"p.shp~", "p.dbf~"}) EXPECT_FALSE(Exists(dir / name)) << name;
  EXPECT_EQ(TemporariesIn(dir), std::vector<std::string>{});
  EXPECT_TRUE(layer->IsModified);
  EXPECT_EQ(IdOf(*layer, 2), 123456);
  EXPECT_EQ(Uids(*layer), Range(1, 3));
}
