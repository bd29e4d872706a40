// Timed driver: the spatial index file of a shapefile of N random points
// (1,000,000 by default, written once with shapelib and kept in the data
// folder), beside shapelib's quadtree (.qix) in the same process, so process
// start-up is not measured:
//   (a) building: our layer walks its shapes and inserts each box into a new
//       index file, closed cleanly; shapelib reads the shapes and builds its
//       tree (SHPCreateTree) and writes it (SHPWriteTree);
//   (b) 10,000 box queries of zoomed-in sizes (a thousandth to a fiftieth of
//       the layer's width per side): our index opened once (its open check
//       timed apart), every uid of each search taken; shapelib's disk tree
//       opened once, SHPSearchDiskTreeEx per box.
// Prints times, ratios and the number of uids each gave (ours are exact box
// overlaps, shapelib's the shapes of every quadtree node the box meets).
//
//   bench_rtree [points] [folder]
#include <shapefil.h>

#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "GisLayerSHP.h"
#include "GisRTree.h"

#ifndef ORVANE_BENCH_DATA_DIR
#define ORVANE_BENCH_DATA_DIR "bench_rtree_data"
#endif

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

constexpr double kWidth = 100000;

// count random points in a kWidth square, with an integer field ID.
bool EnsureData(const fs::path& dir, std::int64_t count, fs::path& shp) {
  shp = dir / ("points_" + std::to_string(count) + ".shp");
  const fs::path dbf = fs::path(shp).replace_extension(".dbf");
  if (fs::exists(shp) && fs::exists(dbf)) return true;
  std::printf("writing %" PRId64 " points to %s ...\n", count, shp.c_str());
  SHPHandle h = SHPCreate(shp.c_str(), SHPT_POINT);
  DBFHandle d = DBFCreate(dbf.c_str());
  if (h == nullptr || d == nullptr) return false;
  DBFAddField(d, "ID", FTInteger, 9, 0);
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> u(0, kWidth);
  for (std::int64_t i = 0; i < count; ++i) {
    double x = u(rng), y = u(rng);
    SHPObject* o = SHPCreateSimpleObject(SHPT_POINT, 1, &x, &y, nullptr);
    const int id = SHPWriteObject(h, -1, o);
    SHPDestroyObject(o);
    DBFWriteIntegerAttribute(d, id, 0, static_cast<int>(i + 1));
  }
  SHPClose(h);
  DBFClose(d);
  return true;
}

void PrintRatio(const char* what, double ours, double theirs) {
  std::printf("  %-28s %8.3f s ours   %8.3f s shapelib   %6.2f x (ours / shapelib)\n", what, ours, theirs,
              ours / theirs);
}

}  // namespace

int main(int argc, char** argv) {
  const std::int64_t count = argc > 1 ? std::atoll(argv[1]) : 1000000;
  const fs::path dir = argc > 2 ? fs::path(argv[2]) : fs::path(ORVANE_BENCH_DATA_DIR);
  fs::create_directories(dir);
  fs::path shp;
  if (count < 1 || !EnsureData(dir, count, shp)) return 1;
  const std::string rtreePath = shp.string() + ".rtree";
  const std::string qixPath = fs::path(shp).replace_extension(".qix").string();
  fs::remove(rtreePath);
  fs::remove(qixPath);

  // (a) Build.
  auto start = Clock::now();
  std::int64_t inserted = 0;
  {
    TGIS_LayerSHP layer;
    layer.UseConfig = false;
    layer.SetPath(shp.string());
    layer.Open();
    TGIS_RTree tree(rtreePath);
    for (TGIS_Shape* s = layer.FindFirst(GisWorldExtent()); s != nullptr; s = layer.FindNext()) {
      tree.Insert(s->GetExtent(), s->Uid());
      ++inserted;
    }
    tree.SetClosedState(true);
  }
  const double oursBuild = Seconds(start);

  start = Clock::now();
  {
    SHPHandle h = SHPOpen(shp.c_str(), "rb");
    SHPTree* tree = SHPCreateTree(h, 2, 0, nullptr, nullptr);
    SHPWriteTree(tree, qixPath.c_str());
    SHPDestroyTree(tree);
    SHPClose(h);
  }
  const double theirsBuild = Seconds(start);
  std::printf("%" PRId64 " points; index %.1f MB, quadtree %.1f MB\n", inserted,
              static_cast<double>(fs::file_size(rtreePath)) / 1048576.0,
              static_cast<double>(fs::file_size(qixPath)) / 1048576.0);

  // (b) Queries.
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> pos(0, kWidth), side(kWidth / 1000, kWidth / 50);
  std::vector<TGIS_Extent> boxes;
  for (int i = 0; i < 10000; ++i) {
    const double x = pos(rng), y = pos(rng);
    boxes.push_back(GisMakeExtent(x, y, x + side(rng), y + side(rng)));
  }

  start = Clock::now();
  TGIS_RTree tree(rtreePath);
  const double oursOpen = Seconds(start);
  start = Clock::now();
  std::int64_t oursFound = 0;
  for (const TGIS_Extent& b : boxes)
    for (std::int32_t u = tree.SearchFirst(b); u != -1; u = tree.SearchNext()) ++oursFound;
  const double oursQuery = Seconds(start);

  start = Clock::now();
  SHPTreeDiskHandle disk = SHPOpenDiskTree(qixPath.c_str(), nullptr);
  const double theirsOpen = Seconds(start);
  if (disk == nullptr) return 1;
  start = Clock::now();
  std::int64_t theirsFound = 0;
  for (const TGIS_Extent& b : boxes) {
    double lo[2] = {b.XMin, b.YMin}, hi[2] = {b.XMax, b.YMax};
    int n = 0;
    int* ids = SHPSearchDiskTreeEx(disk, lo, hi, &n);
    theirsFound += n;
    std::free(ids);
  }
  const double theirsQuery = Seconds(start);
  SHPCloseDiskTree(disk);

  std::printf("10000 queries: ours %" PRId64 " uids (exact box overlaps), shapelib %" PRId64 " candidates\n",
              oursFound, theirsFound);
  PrintRatio("build", oursBuild, theirsBuild);
  PrintRatio("open for queries", oursOpen, theirsOpen);
  PrintRatio("10000 queries", oursQuery, theirsQuery);
  PrintRatio("open + 10000 queries", oursOpen + oursQuery, theirsOpen + theirsQuery);
  return 0;
}
