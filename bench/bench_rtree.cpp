// Timed driver: the spatial index file of a shapefile of N random points, or
// with --polygons N small squares (1,000,000 by default, written once with
// shapelib and kept in the data folder), beside shapelib's quadtree (.qix)
// in the same process, so process start-up is not measured (the machine may
// be shared with other work: compare runs of one session only):
//   (a) building, RUNS times (5 by default) with the builders' order
//       alternating from run to run, medians and ranges printed: our layer
//       walks its shapes and loads every box into a new index file in bulk
//       (as a layer fills an empty index; within its memory budget, 32 MiB
//       of entries unless --budget=MIB says otherwise, beyond which runs go
//       to a temporary file beside the index), closed cleanly; the same with the
//       boxes inserted one at a time (the way edits go in; left out with
//       --no-insert); shapelib reads the shapes, builds its tree
//       (SHPCreateTree) and writes it (SHPWriteTree);
//   (b) 10,000 box queries of zoomed-in sizes (a thousandth to a fiftieth of
//       the layer's width per side): our bulk-built index opened once (its
//       open check timed apart), every uid of each search taken; shapelib's
//       disk tree opened once, SHPSearchDiskTreeEx per box.
// Prints times, ratios and the number of uids each gave (ours are exact box
// overlaps, shapelib's the shapes of every quadtree node the box meets).
//
//   bench_rtree [count] [folder] [runs] [--no-insert] [--polygons] [--budget=MIB]
//   bench_rtree count folder 1 --only=bulk|insert|qix [--polygons] [--budget=MIB]
// The second form builds once with one builder and exits, for measuring its
// peak memory with /usr/bin/time -v.
#include <shapefil.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <string_view>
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

// count random points in a kWidth square, with an integer field ID; or, with
// Polygons, as many small squares (sides of 5 to 60 m, five vertices each,
// about the size of census blocks in a town).
bool EnsureData(const fs::path& dir, std::int64_t count, bool polygons, fs::path& shp) {
  shp = dir / ((polygons ? "squares_" : "points_") + std::to_string(count) + ".shp");
  const fs::path dbf = fs::path(shp).replace_extension(".dbf");
  if (fs::exists(shp) && fs::exists(dbf)) return true;
  std::printf("writing %" PRId64 " %s to %s ...\n", count, polygons ? "squares" : "points", shp.c_str());
  SHPHandle h = SHPCreate(shp.c_str(), polygons ? SHPT_POLYGON : SHPT_POINT);
  DBFHandle d = DBFCreate(dbf.c_str());
  if (h == nullptr || d == nullptr) return false;
  DBFAddField(d, "ID", FTInteger, 9, 0);
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> u(0, kWidth), side(5, 60);
  for (std::int64_t i = 0; i < count; ++i) {
    double x = u(rng), y = u(rng);
    SHPObject* o = nullptr;
    if (polygons) {
      const double s = side(rng);
      double xs[5] = {x, x, x + s, x + s, x}, ys[5] = {y, y + s, y + s, y, y};
      o = SHPCreateSimpleObject(SHPT_POLYGON, 5, xs, ys, nullptr);
    } else {
      o = SHPCreateSimpleObject(SHPT_POINT, 1, &x, &y, nullptr);
    }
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

// Our layer's shapes into a new index file: in bulk, or one at a time.
double BuildOurs(const fs::path& shp, const std::string& rtreePath, bool bulk, std::size_t budget,
                 std::int64_t& inserted) {
  fs::remove(rtreePath);
  const auto start = Clock::now();
  inserted = 0;
  TGIS_LayerSHP layer;
  layer.UseConfig = false;
  layer.SetPath(shp.string());
  layer.Open();
  TGIS_RTree tree(rtreePath);
  if (bulk) tree.BeginBulk(static_cast<std::size_t>(std::max(layer.GetLastUid(), 0)), budget);
  for (TGIS_Shape* s = layer.FindFirst(GisWorldExtent()); s != nullptr; s = layer.FindNext()) {
    tree.Insert(s->GetExtent(), s->Uid());
    ++inserted;
  }
  tree.SetClosedState(true);
  return Seconds(start);
}

double BuildQix(const fs::path& shp, const std::string& qixPath) {
  fs::remove(qixPath);
  const auto start = Clock::now();
  SHPHandle h = SHPOpen(shp.c_str(), "rb");
  SHPTree* tree = SHPCreateTree(h, 2, 0, nullptr, nullptr);
  SHPWriteTree(tree, qixPath.c_str());
  SHPDestroyTree(tree);
  SHPClose(h);
  return Seconds(start);
}

struct Stats {
  double median, low, high;
};

Stats Summary(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  const double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  return {median, v.front(), v.back()};
}

void PrintStats(const char* what, const std::vector<double>& times, std::int64_t count) {
  const Stats s = Summary(times);
  std::printf("  %-34s median %8.3f s (%.3f .. %.3f)  %6.3f us per shape\n", what, s.median, s.low, s.high,
              s.median / static_cast<double>(count) * 1e6);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args;
  std::string only;
  bool withInsert = true;
  bool polygons = false;
  std::size_t budget = TGIS_RTree::kBulkMemory;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a.rfind("--only=", 0) == 0) {
      only = std::string(a.substr(7));
    } else if (a.rfind("--budget=", 0) == 0) {
      budget = static_cast<std::size_t>(std::atof(argv[i] + 9) * 1048576.0);
    } else if (a == "--no-insert") {
      withInsert = false;
    } else if (a == "--polygons") {
      polygons = true;
    } else {
      args.emplace_back(a);
    }
  }
  const std::int64_t count = args.size() > 0 ? std::atoll(args[0].c_str()) : 1000000;
  const fs::path dir = args.size() > 1 ? fs::path(args[1]) : fs::path(ORVANE_BENCH_DATA_DIR);
  const int runs = args.size() > 2 ? std::max(1, std::atoi(args[2].c_str())) : 5;
  fs::create_directories(dir);
  fs::path shp;
  if (count < 1 || !EnsureData(dir, count, polygons, shp)) return 1;
  const std::string rtreePath = shp.string() + ".rtree";
  const std::string insertPath = shp.string() + ".insert.rtree";
  const std::string qixPath = fs::path(shp).replace_extension(".qix").string();
  std::int64_t inserted = 0;

  if (!only.empty()) {
    double t = 0;
    if (only == "bulk" || only == "insert") {
      t = BuildOurs(shp, only == "bulk" ? rtreePath : insertPath, only == "bulk", budget, inserted);
    } else if (only == "qix") {
      t = BuildQix(shp, qixPath);
    } else {
      std::fprintf(stderr, "--only=bulk|insert|qix\n");
      return 2;
    }
    std::printf("%s build of %" PRId64 " %s: %.3f s\n", only.c_str(), count, polygons ? "squares" : "points", t);
    return 0;
  }

  // (a) Build, the order of the builders turned from run to run.
  std::vector<double> bulkTimes, insertTimes, qixTimes;
  for (int run = 0; run < runs; ++run) {
    const auto ours = [&] { bulkTimes.push_back(BuildOurs(shp, rtreePath, true, budget, inserted)); };
    const auto one = [&] {
      if (withInsert) insertTimes.push_back(BuildOurs(shp, insertPath, false, budget, inserted));
    };
    const auto theirs = [&] { qixTimes.push_back(BuildQix(shp, qixPath)); };
    if (run % 2 == 0) {
      ours();
      theirs();
      one();
    } else {
      one();
      theirs();
      ours();
    }
    std::printf("run %d: bulk %.3f s, shapelib %.3f s%s\n", run + 1, bulkTimes.back(), qixTimes.back(),
                withInsert ? (", one at a time " + std::to_string(insertTimes.back()) + " s").c_str() : "");
  }
  std::printf("%" PRId64 " %s, %d runs; index %.1f MB (bulk)%s, quadtree %.1f MB\n", inserted,
              polygons ? "squares" : "points", runs,
              static_cast<double>(fs::file_size(rtreePath)) / 1048576.0,
              withInsert ? (", " + std::to_string(fs::file_size(insertPath) / 1048576) + " MB (one at a time)").c_str()
                         : "",
              static_cast<double>(fs::file_size(qixPath)) / 1048576.0);
  PrintStats("build: ours in bulk", bulkTimes, inserted);
  if (withInsert) PrintStats("build: ours one at a time", insertTimes, inserted);
  PrintStats("build: shapelib .qix", qixTimes, inserted);
  std::printf("  build ratio ours in bulk / shapelib (medians): %.2f x\n",
              Summary(bulkTimes).median / Summary(qixTimes).median);
  if (withInsert)
    std::printf("  build ratio ours one at a time / shapelib (medians): %.2f x\n",
                Summary(insertTimes).median / Summary(qixTimes).median);

  // (b) Queries.
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> pos(0, kWidth), side(kWidth / 1000, kWidth / 50);
  std::vector<TGIS_Extent> boxes;
  for (int i = 0; i < 10000; ++i) {
    const double x = pos(rng), y = pos(rng);
    boxes.push_back(GisMakeExtent(x, y, x + side(rng), y + side(rng)));
  }

  auto start = Clock::now();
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
  PrintRatio("open for queries", oursOpen, theirsOpen);
  PrintRatio("10000 queries", oursQuery, theirsQuery);
  PrintRatio("open + 10000 queries", oursOpen + oursQuery, theirsOpen + theirsQuery);
  return 0;
}
