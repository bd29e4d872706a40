// The spatial index file of a shapefile layer, checked on real layers (the
// sids counties, the baltim points) against tools we did not write: every
// random window gives, through the index, the shapes a brute force over the
// shapes' boxes gives and that GDAL's spatial filter (`ogrinfo -spat`'s)
// selects; the layer's searches are the same with and without the index;
// through edits, saves, exports, an index older than the data, one left
// unclosed, one damaged and one another layer holds.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "Dialogs.h"
#include "GisRTree.h"
#include "common/FileOwners.h"
#include "common/LinksAtWorkFiles.h"
#include "common/PlantedLinks.h"
#include "common/Shell.h"
#include "test_layer_shp_support.h"
#include "test_layer_vector_support.h"

using namespace shplayer_test;
using orvane_test::Quote;
using orvane_test::RunCommand;
using orvane_test::TempDir;
using orvane_test::TestViewer;

namespace {

const char* const kPython = "/usr/bin/python3";

bool HaveGdalPython() {
  return RunCommand(std::string(kPython) + " -c 'from osgeo import ogr; print(1)' 2>/dev/null") == "1\n";
}

std::vector<std::int32_t> OdHeader(const std::string& path) {
  std::istringstream in(RunCommand("od -A n -t d4 -j 268 -N 20 " + Quote(path)));
  std::vector<std::int32_t> out;
  for (std::int32_t v; in >> v;) out.push_back(v);
  return out;
}

// Every shape's box, by uid, read by scanning.
std::map<int, TGIS_Extent> Boxes(TGIS_LayerVector& layer) {
  std::map<int, TGIS_Extent> out;
  for (TGIS_Shape* s = layer.FindFirstSequential(GisWorldExtent(), "", nullptr, "", true); s != nullptr;
       s = layer.FindNextSequential())
    out[s->Uid()] = s->GetExtent();
  return out;
}

std::vector<int> Brute(const std::map<int, TGIS_Extent>& boxes, const TGIS_Extent& w) {
  std::vector<int> out;
  for (const auto& [uid, e] : boxes)
    if (e.XMin <= w.XMax && w.XMin <= e.XMax && e.YMin <= w.YMax && w.YMin <= e.YMax) out.push_back(uid);
  return out;
}

std::vector<int> IndexUids(TGIS_RTree& tree, const TGIS_Extent& w) {
  std::vector<int> out;
  for (std::int32_t u = tree.SearchFirst(w); u != -1; u = tree.SearchNext()) out.push_back(u);
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<int> ScanUids(TGIS_LayerVector& layer, const TGIS_Extent& w) {
  std::vector<int> out;
  for (TGIS_Shape* s = layer.FindFirstSequential(w, "", nullptr, "", true); s != nullptr;
       s = layer.FindNextSequential())
    out.push_back(s->Uid());
  std::sort(out.begin(), out.end());
  return out;
}

// The uids (fid + 1) GDAL selects for each window, in one run of its Python
// bindings: the window set as the layer's spatial filter rectangle, as
// `ogrinfo -spat` sets it, and the features read through it.
std::vector<std::vector<int>> Ogr(const TempDir& dir, const std::string& shp, const std::vector<TGIS_Extent>& windows) {
  std::ostringstream list;
  list.precision(17);
  for (const TGIS_Extent& w : windows) list << w.XMin << ' ' << w.YMin << ' ' << w.XMax << ' ' << w.YMax << '\n';
  const std::string listPath = dir.Write("windows.txt", list.str());
  const std::string script =
      "import sys\n"
      "from osgeo import ogr\n"
      "source = ogr.Open(sys.argv[1])\n"
      "layer = source.GetLayer(0)\n"
      "for line in open(sys.argv[2]):\n"
      "    x0, y0, x1, y1 = (float(v) for v in line.split())\n"
      "    layer.SetSpatialFilterRect(x0, y0, x1, y1)\n"
      "    layer.ResetReading()\n"
      "    print('window', *(f.GetFID() + 1 for f in layer))\n";
  std::istringstream in(RunCommand(std::string(kPython) + " -c " + Quote(script) + " " + Quote(shp) + " " +
                                   Quote(listPath) + " 2>/dev/null"));
  std::vector<std::vector<int>> out;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string word;
    if (!(words >> word) || word != "window") continue;
    out.emplace_back();
    for (int uid; words >> uid;) out.back().push_back(uid);
    std::sort(out.back().begin(), out.back().end());
  }
  return out;
}

// Windows of every size, from a millionth of the layer's width to more than
// all of it, anywhere around the layer.
struct Windows {
  std::mt19937 rng;
  TGIS_Extent extent;
  Windows(std::uint32_t seed, const TGIS_Extent& e) : rng(seed), extent(e) {}
  TGIS_Extent Next() {
    const double w = extent.XMax - extent.XMin;
    const double h = extent.YMax - extent.YMin;
    std::uniform_real_distribution<double> u(-0.1, 1.1), logSize(-6, 0.1);
    const double x = extent.XMin + u(rng) * w;
    const double y = extent.YMin + u(rng) * h;
    return GisMakeExtent(x, y, x + w * std::pow(10.0, logSize(rng)), y + h * std::pow(10.0, logSize(rng)));
  }
};

struct IndexedLayer {
  TestViewer viewer;
  std::unique_ptr<TGIS_LayerSHP> layer;
  explicit IndexedLayer(const std::string& shp, bool useRTree = true) {
    viewer.UseRTree = useRTree;
    viewer.Zoom = 1e7;
    layer = OpenLayer(shp, &viewer);
  }
};

TEST(RTreeLayer, TenThousandWindowsAgreeWithABruteForceGdalAndTheScan) {
  const bool ogr = HaveGdalPython();
  for (const char* base : {"sids", "baltim"}) {
    SCOPED_TRACE(base);
    TempDir dir("rtree_layer");
    const std::string shp = CopySet(dir, base);
    IndexedLayer indexed(shp);
    ASSERT_NE(indexed.layer->RTree(), nullptr);
    TGIS_RTree& tree = *indexed.layer->RTree();
    EXPECT_FALSE(tree.IsInMemory());
    EXPECT_TRUE(Exists(shp + ".rtree"));
    const std::map<int, TGIS_Extent> boxes = Boxes(*indexed.layer);
    EXPECT_EQ(tree.Count(), static_cast<std::int32_t>(boxes.size()));
    // The same data read by a layer without any index.
    TempDir other("rtree_layer");
    IndexedLayer plain(CopySet(other, base), false);
    ASSERT_EQ(plain.layer->RTree(), nullptr);
    Windows windows(107, indexed.layer->Extent);
    int usedIndex = 0;
    bool ogrDue = false;
    // The windows GDAL is to read, with their number and what the brute force found.
    std::vector<TGIS_Extent> ogrWindows;
    std::vector<std::pair<int, std::vector<int>>> ogrExpected;
    for (int i = 0; i < 10000; ++i) {
      const TGIS_Extent w = windows.Next();
      const std::vector<int> expected = Brute(boxes, w);
      ASSERT_EQ(IndexUids(tree, w), expected) << i;
      ASSERT_EQ(vtest::FindUids(*indexed.layer, w), vtest::FindUids(*plain.layer, w)) << i;
      usedIndex += indexed.layer->SearchUsesRTree() ? 1 : 0;
      // GDAL for one window in each 200, the first there that holds shapes.
      if (i % 200 == 0) ogrDue = true;
      if (ogr && ogrDue && (!expected.empty() || i % 200 == 199)) {
        ogrDue = false;
        ogrWindows.push_back(w);
        ogrExpected.emplace_back(i, expected);
      }
    }
    EXPECT_GT(usedIndex, 5000) << "most windows are small enough for the index";
    if (ogr) {
      const std::vector<std::vector<int>> gdals = Ogr(dir, shp, ogrWindows);
      ASSERT_EQ(gdals.size(), ogrWindows.size());
      EXPECT_EQ(gdals.size(), 50u);
      int ogrFound = 0;
      for (std::size_t k = 0; k < gdals.size(); ++k) {
        const std::vector<int>& gdal = gdals[k];
        const auto& [i, expected] = ogrExpected[k];
        ogrFound += gdal.empty() ? 0 : 1;
        // GDAL keeps only shapes whose geometry meets the window: all of them
        // are candidates, and for points the two are the same.
        EXPECT_TRUE(std::includes(expected.begin(), expected.end(), gdal.begin(), gdal.end())) << i;
        if (std::string(base) == "baltim") {
          EXPECT_EQ(gdal, expected) << i;
        }
      }
      EXPECT_GT(ogrFound, 25) << "windows that GDAL finds shapes in";
    }
  }
}

void MovePoint(TGIS_Shape* s, double x, double y) {
  s->Lock(2);
  s->Reset();
  s->AddPoint(GisMakePoint(x, y));
  s->Unlock();
}

TEST(RTreeLayer, EditsKeepTheIndexCurrentAndAFreshFillAgrees) {
  TempDir dir("rtree_layer");
  const std::string shp = CopySet(dir, "baltim");
  IndexedLayer indexed(shp);
  TGIS_LayerSHP& layer = *indexed.layer;
  ASSERT_NE(layer.RTree(), nullptr);
  const TGIS_Extent e = layer.Extent;
  std::mt19937 rng(1000);
  std::uniform_real_distribution<double> ux(e.XMin, e.XMax), uy(e.YMin, e.YMax);
  std::vector<int> live;
  for (const auto& [uid, box] : Boxes(layer)) live.push_back(uid);
  for (int i = 0; i < 1000; ++i) {
    const int what = static_cast<int>(rng() % 3);
    const std::size_t k = rng() % live.size();
    if (what == 0) {
      TGIS_Shape* s = vtest::AddPoint(layer, ux(rng), uy(rng));
      live.push_back(s->Uid());
    } else if (what == 1) {
      MovePoint(layer.GetShape(live[k])->MakeEditable(), ux(rng), uy(rng));
    } else {
      layer.DeleteShape(live[k]);
      live.erase(live.begin() + static_cast<long>(k));
    }
  }
  const std::map<int, TGIS_Extent> boxes = Boxes(layer);
  ASSERT_EQ(boxes.size(), live.size());
  ASSERT_NE(layer.RTree(), nullptr);
  EXPECT_EQ(layer.RTree()->Count(), static_cast<std::int32_t>(live.size()));
  Windows windows(2, e);
  std::vector<TGIS_Extent> ws;
  std::vector<std::vector<int>> withIndex;
  for (int i = 0; i < 10000; ++i) {
    ws.push_back(windows.Next());
    const std::vector<int> expected = Brute(boxes, ws.back());
    ASSERT_EQ(IndexUids(*layer.RTree(), ws.back()), expected) << i;
    withIndex.push_back(vtest::FindUids(layer, ws.back()));
    ASSERT_EQ(withIndex.back(), ScanUids(layer, ws.back())) << i;
  }
  // Off and on again: the index left in the changed state is rebuilt from
  // the stored records and the edits, and answers the same.
  layer.SetUseRTree(false);
  EXPECT_EQ(OdHeader(shp + ".rtree")[0], 0);
  layer.SetUseRTree(true);
  ASSERT_NE(layer.RTree(), nullptr);
  EXPECT_EQ(layer.RTree()->Count(), static_cast<std::int32_t>(live.size()));
  for (std::size_t i = 0; i < ws.size(); ++i) ASSERT_EQ(vtest::FindUids(layer, ws[i]), withIndex[i]) << i;
}

TEST(RTreeLayer, TheHeaderOnDiskAgreesWithTheLayerAndACleanCloseMarksIt) {
  TempDir dir("rtree_layer");
  const std::string shp = CopySet(dir, "sids");
  std::vector<std::int32_t> fields;
  {
    IndexedLayer indexed(shp);
    TGIS_RTree& tree = *indexed.layer->RTree();
    EXPECT_EQ(tree.State(), 0) << "just filled";
    EXPECT_EQ(OdHeader(shp + ".rtree")[0], 0);
    fields = {73, tree.PagesInUse(), tree.Count(), tree.FirstFreePage(), tree.RootPage()};
    EXPECT_EQ(tree.Count(), 100);
  }
  EXPECT_EQ(OdHeader(shp + ".rtree"), fields);
  const std::uintmax_t size = std::filesystem::file_size(shp + ".rtree");
  EXPECT_EQ(size % 512, 0u);
  EXPECT_GE(size / 512, static_cast<std::uintmax_t>(fields[1]));
  // Opened again: used as it is, not refilled.
  IndexedLayer again(shp);
  ASSERT_NE(again.layer->RTree(), nullptr);
  EXPECT_EQ(again.layer->RTree()->State(), 73);
  EXPECT_EQ(again.layer->RTree()->Count(), 100);
}

TEST(RTreeLayer, ALayerFillsItsIndexPackedInOnePass) {
  // The 100 counties go in at once: eight leaves of up to 13 entries under
  // one root, written in order after the header, and the index answers as
  // the brute force does.
  TempDir dir("rtree_layer");
  const std::string shp = CopySet(dir, "sids");
  IndexedLayer indexed(shp);
  TGIS_RTree& tree = *indexed.layer->RTree();
  EXPECT_FALSE(tree.InBulk());
  EXPECT_EQ(tree.Count(), 100);
  EXPECT_EQ(tree.PagesInUse(), 10);
  EXPECT_EQ(tree.RootPage(), 9);
  const std::map<int, TGIS_Extent> boxes = Boxes(*indexed.layer);
  Windows windows(11, indexed.layer->Extent);
  for (int i = 0; i < 500; ++i) {
    const TGIS_Extent w = windows.Next();
    ASSERT_EQ(IndexUids(tree, w), Brute(boxes, w)) << i;
  }
}

TEST(RTreeLayer, AnIndexLeftWithUnsavedEditsIsRebuiltOnTheNextOpen) {
  TempDir dir("rtree_layer");
  const std::string shp = CopySet(dir, "baltim");
  {
    IndexedLayer indexed(shp);
    vtest::AddPoint(*indexed.layer, 1, 1);
    indexed.layer->DeleteShape(5);
    EXPECT_EQ(indexed.layer->RTree()->Count(), 211);
  }
  EXPECT_EQ(OdHeader(shp + ".rtree")[0], 0) << "left marked as changed";
  IndexedLayer again(shp);
  ASSERT_NE(again.layer->RTree(), nullptr);
  EXPECT_EQ(again.layer->RTree()->Count(), 211) << "the stored records, without the dropped edits";
  EXPECT_EQ(IndexUids(*again.layer->RTree(), GisMakeExtent(0.5, 0.5, 1.5, 1.5)), std::vector<int>{});
  EXPECT_EQ(vtest::FindUids(*again.layer, GisMakeExtent(0.5, 0.5, 1.5, 1.5)), std::vector<int>{});
}

TEST(RTreeLayer, AnIndexOlderThanItsDataIsRefilled) {
  TempDir dir("rtree_layer");
  const std::string shp = CopySet(dir, "sids", "a");
  { IndexedLayer indexed(shp); }
  ASSERT_EQ(OdHeader(shp + ".rtree")[2], 100);
  // Other data under the same name, written after the index.
  CopySet(dir, "baltim", "a");
  struct stat st {};
  ASSERT_EQ(::stat((shp + ".rtree").c_str(), &st), 0);
  const utimbuf later{st.st_mtime + 3600, st.st_mtime + 3600};
  ASSERT_EQ(::utime(shp.c_str(), &later), 0);
  IndexedLayer indexed(shp);
  ASSERT_NE(indexed.layer->RTree(), nullptr);
  EXPECT_EQ(indexed.layer->RTree()->Count(), 211);
  const std::map<int, TGIS_Extent> boxes = Boxes(*indexed.layer);
  Windows windows(5, indexed.layer->Extent);
  for (int i = 0; i < 500; ++i) {
    const TGIS_Extent w = windows.Next();
    ASSERT_EQ(IndexUids(*indexed.layer->RTree(), w), Brute(boxes, w)) << i;
  }
}

// An index older than the data that another program holds cannot be
// emptied: it would answer for the old records, so the layer scans instead.
TEST(RTreeLayer, AStaleIndexThatCannotBeEmptiedIsNotUsed) {
  TempDir dir("rtree_layer");
  const std::string shp = CopySet(dir, "sids", "a");
  { IndexedLayer indexed(shp); }
  CopySet(dir, "baltim", "a");
  struct stat st {};
  ASSERT_EQ(::stat((shp + ".rtree").c_str(), &st), 0);
  const utimbuf later{st.st_mtime + 3600, st.st_mtime + 3600};
  ASSERT_EQ(::utime(shp.c_str(), &later), 0);
  TGIS_RTree holder(shp + ".rtree");
  ASSERT_FALSE(holder.IsReadOnly());
  IndexedLayer indexed(shp);
  EXPECT_EQ(indexed.layer->RTree(), nullptr);
  Windows windows(17, indexed.layer->Extent);
  for (int i = 0; i < 300; ++i) {
    const TGIS_Extent w = windows.Next();
    ASSERT_EQ(vtest::FindUids(*indexed.layer, w), ScanUids(*indexed.layer, w)) << i;
  }
  EXPECT_EQ(holder.Count(), 100) << "the held index is left alone";
}

TEST(RTreeLayer, SavingAndExportingWriteAFreshIndexBesideTheFiles) {
  TempDir dir("rtree_layer");
  const std::string shp = CopySet(dir, "baltim");
  IndexedLayer indexed(shp);
  TGIS_LayerSHP& layer = *indexed.layer;
  layer.DeleteShape(1);
  layer.DeleteShape(100);
  vtest::AddPoint(layer, layer.Extent.XMin, layer.Extent.YMin);
  layer.SaveData();
  EXPECT_FALSE(TemporaryLeftBeside(shp + ".rtree"));
  EXPECT_TRUE(Exists(shp + ".rtree~")) << "the old index kept as a backup like the other files";
  EXPECT_EQ(OdHeader(shp + ".rtree")[0], 73);
  EXPECT_EQ(OdHeader(shp + ".rtree")[2], 210);
  ASSERT_NE(layer.RTree(), nullptr);
  EXPECT_EQ(layer.RTree()->Count(), 210);
  const std::map<int, TGIS_Extent> boxes = Boxes(layer);
  ASSERT_EQ(boxes.size(), 210u);
  Windows windows(9, layer.Extent);
  for (int i = 0; i < 1000; ++i) {
    const TGIS_Extent w = windows.Next();
    ASSERT_EQ(IndexUids(*layer.RTree(), w), Brute(boxes, w)) << i;
    ASSERT_EQ(vtest::FindUids(layer, w), ScanUids(layer, w)) << i;
  }
  // An export from a layer that searches through an index writes one too,
  // keyed by the record numbers of the new file.
  const std::string target = dir / "export.shp";
  TGIS_LayerSHP out;
  out.UseConfig = false;
  out.SetPath(target);
  const TGIS_Extent half = GisMakeExtent(layer.Extent.XMin, layer.Extent.YMin,
                                         (layer.Extent.XMin + layer.Extent.XMax) / 2, layer.Extent.YMax);
  out.ImportLayer(&layer, half, gisShapeTypeUnknown, "", false);
  EXPECT_FALSE(TemporaryLeftBeside(target + ".rtree"));
  ASSERT_TRUE(Exists(target + ".rtree"));
  const std::size_t exported = ReadRecords(target).size();
  EXPECT_EQ(OdHeader(target + ".rtree")[0], 73);
  EXPECT_EQ(OdHeader(target + ".rtree")[2], static_cast<std::int32_t>(exported));
  IndexedLayer reread(target);
  const std::map<int, TGIS_Extent> exportedBoxes = Boxes(*reread.layer);
  EXPECT_EQ(reread.layer->RTree()->Count(), static_cast<std::int32_t>(exported));
  for (int i = 0; i < 1000; ++i) {
    const TGIS_Extent w = windows.Next();
    ASSERT_EQ(IndexUids(*reread.layer->RTree(), w), Brute(exportedBoxes, w)) << i;
  }
}

// An index the layer makes beside its main file is as private as the layer:
// it takes the main file's mode, owner and group, whatever the umask gives
// a new file. Where the tests run as the superuser the layer is another
// user's ("nobody", 65534), and its new index stays that user's.
TEST(RTreeLayer, ANewIndexTakesTheModeOwnerAndGroupOfTheMainFile) {
  struct TCase {
    const char* what;
    unsigned mode;
    bool otherUser;  // the layer another user's and group's (as the superuser only)
  };
  const TCase cases[] = {
      {"a private layer (0600)", 0600, false},
      {"a layer its group may read (0640), another user's", 0640, true},
  };
  const bool superuser = ::geteuid() == 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir("rtree_layer");
    const std::string shp = CopySet(dir, "sids");
    const uid_t user = c.otherUser && superuser ? 65534 : ::geteuid();
    const gid_t group = c.otherUser && superuser ? 65534 : ::getegid();
    for (const char* ext : {".shp", ".shx", ".dbf"}) {
      const std::string file = dir / (std::string("sids") + ext);
      ASSERT_EQ(::chown(file.c_str(), user, group), 0);
      ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
    }
    ASSERT_FALSE(Exists(shp + ".rtree"));
    {
      IndexedLayer indexed(shp);
      ASSERT_NE(indexed.layer->RTree(), nullptr);
    }
    struct stat st {};
    ASSERT_EQ(::stat((shp + ".rtree").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    EXPECT_EQ(st.st_uid, user);
    EXPECT_EQ(st.st_gid, group);
    EXPECT_EQ(OdHeader(shp + ".rtree")[2], 100) << "the index filled and closed as usual";
  }
}

TEST(RTreeLayer, ADamagedIndexLeavesTheLayerSearchingWithoutIt) {
  TempDir dir("rtree_layer");
  const std::string shp = CopySet(dir, "sids");
  { IndexedLayer indexed(shp); }
  std::string b = ReadFile(shp + ".rtree");
  std::int32_t root = 0;
  std::memcpy(&root, b.data() + 284, 4);
  // The root's first child made the root itself: a cycle.
  std::memcpy(b.data() + root * 512 + 8 + 32, &root, 4);
  dir.Write("sids.shp.rtree", b);
  TempDir other("rtree_layer");
  IndexedLayer plain(CopySet(other, "sids"), false);
  IndexedLayer indexed(shp);
  EXPECT_EQ(indexed.layer->RTree(), nullptr);
  EXPECT_FALSE(indexed.layer->GetUseRTree());
  Windows windows(11, indexed.layer->Extent);
  for (int i = 0; i < 300; ++i) {
    const TGIS_Extent w = windows.Next();
    ASSERT_EQ(vtest::FindUids(*indexed.layer, w), vtest::FindUids(*plain.layer, w)) << i;
  }
}

TEST(RTreeLayer, ASecondLayerOnTheSameFilesReadsTheIndexAndDropsItOnAnEdit) {
  TempDir dir("rtree_layer");
  const std::string shp = CopySet(dir, "baltim");
  IndexedLayer first(shp);
  ASSERT_NE(first.layer->RTree(), nullptr);
  first.layer->RTree()->SetClosedState(true);
  IndexedLayer second(shp);
  ASSERT_NE(second.layer->RTree(), nullptr);
  EXPECT_TRUE(second.layer->RTree()->IsReadOnly());
  Windows windows(13, second.layer->Extent);
  for (int i = 0; i < 300; ++i) {
    const TGIS_Extent w = windows.Next();
    ASSERT_EQ(vtest::FindUids(*second.layer, w), ScanUids(*second.layer, w)) << i;
  }
  MovePoint(second.layer->GetShape(3)->MakeEditable(), second.layer->Extent.XMin, second.layer->Extent.YMin);
  EXPECT_EQ(second.layer->RTree(), nullptr) << "a read-only index is never written: the layer stops using it";
  for (int i = 0; i < 300; ++i) {
    const TGIS_Extent w = windows.Next();
    ASSERT_EQ(vtest::FindUids(*second.layer, w), ScanUids(*second.layer, w)) << i;
  }
}

// An index name that is a link another user put in a folder others may
// write (to a file of the program user's, to nowhere elsewhere, or to a name
// in the layer's folder where nothing is) is never followed: the index is
// neither made where the link points nor written through it, and says so
// in words; the layer opens and works without it, the link stays as it
// was, and a save either goes out whole (the link left alone) or refuses in
// words.
TEST(RTreeLayer, AnIndexNameThatIsALinkIsNeitherMadeNorWrittenThrough) {
  const struct {
    const char* what;
    bool inFolder;  // a link to a name beside the layer's files
    bool nowhere;
  } cases[] = {
      {"a link to a file of the program user's", false, false},
      {"a link that leads nowhere", false, true},
      {"a link to a name beside the layer's files where nothing is", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir("rtree_layer");
    const orvane_test::PlantedLinks links(dir);
    for (const char* ext : {".shp", ".shx", ".dbf"})
      std::filesystem::copy_file(FixturePath(std::string("sids") + ext), links.In(std::string("sids") + ext));
    const std::string index = links.In("sids.shp.rtree");
    ASSERT_TRUE(links.Plant("sids.shp.rtree", c.inFolder ? "sids.gone" : c.nowhere ? links.Nowhere() : links.Precious()));
    const std::string linkText = std::filesystem::read_symlink(index).string();

    std::string said;
    try {
      TGIS_RTree direct(index);
    } catch (const std::exception& e) {
      said = e.what();
    }
    EXPECT_NE(said.find("Cannot write \"" + index + "\": it is a link that leads "), std::string::npos) << said;

    ScopedDialogResponder quiet(std::make_shared<ScriptedResponder>());
    {
      IndexedLayer indexed(links.In("sids.shp"));
      EXPECT_EQ(indexed.layer->RTree(), nullptr);
      EXPECT_EQ(Uids(*indexed.layer).size(), 100u);
      indexed.layer->GetShape(1)->MakeEditable()->SetField("NAME", Variant("Edited"));
      std::string saved = "saved";
      try {
        indexed.layer->SaveData();
      } catch (const std::exception& e) {
        saved = e.what();
      }
      if (saved != "saved") {
        EXPECT_NE(saved.find("Cannot write \"" + index + "\""), std::string::npos) << saved;
      }
    }
    EXPECT_EQ(links.Untouched(), "");
    EXPECT_FALSE(Exists(links.In("sids.gone")));
    EXPECT_TRUE(std::filesystem::is_symlink(index));
    EXPECT_EQ(std::filesystem::read_symlink(index).string(), linkText);
  }
}

// An index older than its data is emptied where it lies, through the file it
// is open on: nothing is made at its name (a link another user puts there at
// that moment is never followed), the link of a layer of links stays a link
// to it, and it keeps its owner, group and bits.
TEST(RTreeLayer, AStaleIndexIsEmptiedWhereItLiesKeepingItsLinkAndOwner) {
  TempDir dir("rtree_layer");
  const orvane_test::PlantedLinks links(dir);  // the data's folder, another user's
  const std::string project = dir / "project";
  std::filesystem::create_directories(project);
  const uid_t user = ::geteuid() == 0 ? 65534 : ::geteuid();
  const gid_t group = ::geteuid() == 0 ? 100 : ::getegid();
  for (const char* ext : {".shp", ".shx", ".dbf"}) {
    const std::string file = links.In(std::string("sids") + ext);
    std::filesystem::copy_file(FixturePath(std::string("sids") + ext), file);
    ASSERT_EQ(::chown(file.c_str(), user, group), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    std::filesystem::create_symlink("../shared/sids" + std::string(ext), project + "/sids" + ext);
  }
  const std::string shp = project + "/sids.shp";
  { IndexedLayer indexed(shp); }
  const std::string index = links.In("sids.shp.rtree");
  ASSERT_EQ(OdHeader(index)[2], 100);
  std::filesystem::create_symlink("../shared/sids.shp.rtree", project + "/sids.shp.rtree");
  struct stat st {};
  ASSERT_EQ(::stat(index.c_str(), &st), 0);
  const utimbuf later{st.st_mtime + 3600, st.st_mtime + 3600};
  ASSERT_EQ(::utime(links.In("sids.shp").c_str(), &later), 0);
  const std::string ownership = orvane_test::OwnershipOf(index);
  EXPECT_EQ(ownership, orvane_test::OwnershipLike(0640, user, group));

  {
    const orvane_test::LinksAtWorkFiles plant(
        links, links.Precious(),
        {{[](const std::string& name) { return name.find(".rtree") != std::string::npos; },
          orvane_test::LinksAtWorkFiles::Itself}});
    IndexedLayer indexed(shp);
    ASSERT_NE(indexed.layer->RTree(), nullptr);
    EXPECT_EQ(indexed.layer->RTree()->Count(), 100);
  }
  EXPECT_EQ(links.Untouched(), "");
  EXPECT_TRUE(std::filesystem::is_symlink(project + "/sids.shp.rtree"));
  EXPECT_FALSE(std::filesystem::is_symlink(index));
  EXPECT_EQ(orvane_test::OwnershipOf(index), ownership);
  EXPECT_EQ(OdHeader(index)[0], 73);
  EXPECT_EQ(OdHeader(index)[2], 100);
}

}  // namespace
