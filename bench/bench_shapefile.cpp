// Timed driver: the shapefile layer on a shapefile of N points (1,000,000 by
// default) with five attribute fields (an integer, a number with decimals, a
// text, a date written as text, another integer), made once by GDAL's ogr2ogr
// from a generated CSV and kept in the data folder for later runs. In the same
// run it times, beside the peers that do the same work:
//   (a) opening the layer and walking every shape and every attribute value,
//       against shapelib's C library in this same program opening the same
//       files and reading every shape (SHPReadObject) and every field of
//       every record (DBFRead*Attribute); and the shapes alone against
//       SHPReadObject alone. The runs alternate which side goes first; the
//       report gives medians and the range of the runs' ratios;
//   (b) exporting the whole layer to a new shapefile (ImportLayer), against
//       ogr2ogr -f "ESRI Shapefile";
// and reports peak memory: ours (VmHWM of this process, read before and
// after the first walk, beside the size of the files walked) and ogr2ogr's
// (ru_maxrss of the child), which shows that opening reads records on demand
// instead of loading the files.
//
// BENCH_KEEP_EXPORT set keeps our exported files (export_ours.*) in the
// folder, to compare the files of two builds byte for byte.
//
//   bench_shapefile [points] [runs] [folder]
#include <fcntl.h>
#include <shapefil.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "GisLayerSHP.h"
#include "GisRegistredLayers.h"
#include "Variant.h"

#ifndef ORVANE_BENCH_DATA_DIR
#define ORVANE_BENCH_DATA_DIR "bench_shapefile_data"
#endif

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// A line of /proc/self/status in kB ("VmHWM", "VmRSS"); -1 when absent.
long StatusKb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(key) + ":";
  while (std::getline(in, line))
    if (line.rfind(prefix, 0) == 0) return std::atol(line.c_str() + prefix.size());
  return -1;
}

struct ChildRun {
  double seconds = -1;  // -1: the tool failed or is missing
  long maxRssKb = -1;
  bool rssExact = false;  // measured by /usr/bin/time, not by wait4
};

const char* const kTime = "/usr/bin/time";

// Runs a program with its standard output (and errors) to /dev/null; its
// wall time and peak resident memory. A child's ru_maxrss from wait4 also
// counts what it shared with this process before its exec, so the peak is
// taken from /usr/bin/time (whose own small process forks the tool) when it
// is installed, and wait4's figure is only an upper bound otherwise.
ChildRun Run(std::vector<std::string> args, const fs::path& scratch) {
  ChildRun r;
  if (::access(args[0].c_str(), X_OK) != 0) return r;
  const fs::path rssFile = scratch / "maxrss.txt";
  const bool timed = ::access(kTime, X_OK) == 0;
  if (timed) args.insert(args.begin(), {kTime, "-f", "%M", "-o", rssFile.string()});
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const auto start = Clock::now();
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return r;
  int status = 0;
  struct rusage usage {};
  if (::wait4(pid, &status, 0, &usage) != pid) return r;
  const double s = Seconds(start);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    r.seconds = s;
    r.maxRssKb = usage.ru_maxrss;
    if (timed) {
      std::ifstream in(rssFile);
      long kb = -1;
      if (in >> kb) {
        r.maxRssKb = kb;
        r.rssExact = true;
      }
    }
  }
  fs::remove(rssFile);
  return r;
}

std::uint64_t FileBytes(const fs::path& p) {
  std::error_code ec;
  const auto n = fs::file_size(p, ec);
  return ec ? 0 : n;
}

bool SameBytes(const fs::path& a, const fs::path& b) {
  std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
  if (!x || !y || FileBytes(a) != FileBytes(b)) return false;
  std::vector<char> p(1 << 16), q(1 << 16);
  while (x && y) {
    x.read(p.data(), static_cast<std::streamsize>(p.size()));
    y.read(q.data(), static_cast<std::streamsize>(q.size()));
    if (x.gcount() != y.gcount() || !std::equal(p.begin(), p.begin() + x.gcount(), q.begin())) return false;
  }
  return true;
}

void RemoveShapefile(const fs::path& shp) {
  for (const char* ext : {".shp", ".shx", ".dbf", ".prj", ".cpg"}) fs::remove(fs::path(shp).replace_extension(ext));
  fs::remove(shp.string() + ".rtree");
  fs::remove(shp.string() + ".ini");
}

// The CSV and its column types: X and Y become the points, the rest the five
// fields ID N(10), VALUE N(16,6), NAME C(24), DAY C(10), CODE N(6).
void WriteCsv(const fs::path& csv, std::int64_t count) {
  std::ofstream out(csv, std::ios::binary);
  out << "X,Y,ID,VALUE,NAME,DAY,CODE\n";
  std::uint64_t state = 0x9E3779B97F4A7C15ULL;
  auto next = [&state] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) / 9007199254740992.0;
  };
  char line[256];
  for (std::int64_t i = 1; i <= count; ++i) {
    const double x = -124.7 + 57.8 * next();
    const double y = 24.5 + 24.9 * next();
    std::snprintf(line, sizeof line, "%.9f,%.9f,%" PRId64 ",%.6f,Tract %06" PRId64 ",%04d-%02d-%02d,%d\n", x, y, i,
                  next() * 100000.0, i % 1000000, 1950 + static_cast<int>(i % 70), 1 + static_cast<int>(i % 12),
                  1 + static_cast<int>(i % 28), static_cast<int>(i % 1000));
    out << line;
  }
  std::ofstream(fs::path(csv).replace_extension(".csvt"))
      << "Real,Real,Integer(10),Real(16.6),String(24),String(10),Integer(6)\n";
}

// The points shapefile, made once per count.
bool EnsureData(const fs::path& dir, std::int64_t count, fs::path& shp) {
  shp = dir / ("points_" + std::to_string(count) + ".shp");
  if (fs::exists(shp) && fs::exists(fs::path(shp).replace_extension(".dbf")) &&
      fs::exists(fs::path(shp).replace_extension(".shx")))
    return true;
  const fs::path csv = dir / ("points_" + std::to_string(count) + ".csv");
  std::printf("generating %" PRId64 " points in %s ...\n", count, dir.c_str());
  std::fflush(stdout);
  WriteCsv(csv, count);
  RemoveShapefile(shp);
  const ChildRun made = Run({"/usr/bin/ogr2ogr", "-f", "ESRI Shapefile", shp.string(), csv.string(), "-oo",
                             "X_POSSIBLE_NAMES=X", "-oo", "Y_POSSIBLE_NAMES=Y", "-oo", "KEEP_GEOM_COLUMNS=NO"},
                            dir);
  fs::remove(csv);
  fs::remove(fs::path(csv).replace_extension(".csvt"));
  if (made.seconds < 0) {
    std::fprintf(stderr, "ogr2ogr could not make %s (package gdal-bin)\n", shp.c_str());
    RemoveShapefile(shp);
    return false;
  }
  return true;
}

std::unique_ptr<TGIS_LayerSHP> OpenLayer(const fs::path& shp) {
  std::unique_ptr<TGIS_LayerAbstract> l(CreateLayerForFile("points", shp.string()));
  auto* s = dynamic_cast<TGIS_LayerSHP*>(l.get());
  if (s == nullptr) return nullptr;
  l.release();
  std::unique_ptr<TGIS_LayerSHP> layer(s);
  layer->UseConfig = false;
  layer->Open();
  return layer;
}

void PrintRun(const char* what, double seconds, long maxRssKb, bool upperBound = false) {
  if (seconds < 0)
    std::printf("  %-34s not run (tool missing or failed)\n", what);
  else
    std::printf("  %-34s %8.3f s   peak %8.1f MB%s\n", what, seconds, static_cast<double>(maxRssKb) / 1024.0,
                upperBound ? " (at most; /usr/bin/time is missing)" : "");
}

void PrintRatio(const char* what, double ours, double theirs) {
  if (ours > 0 && theirs > 0) std::printf("  %-34s %8.2f x (ours / theirs)\n", what, ours / theirs);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

struct WalkFigures {
  double open = 0, shapes = 0, walk = 0;  // seconds
  std::int64_t shapeCount = 0, values = 0;
  double checksum = 0, shapeSum = 0;
};

// Ours: open the layer, walk the shapes alone, then every shape and value.
WalkFigures WalkOurs(const fs::path& shp, std::unique_ptr<TGIS_LayerSHP>& keep) {
  WalkFigures f;
  const auto openStart = Clock::now();
  std::unique_ptr<TGIS_LayerSHP> layer = OpenLayer(shp);
  if (!layer) {
    std::fprintf(stderr, "the registry gave no shapefile layer\n");
    std::exit(1);
  }
  f.open = Seconds(openStart);
  const auto shapesStart = Clock::now();
  for (TGIS_Shape* s = layer->FindFirst(GisWorldExtent()); s != nullptr; s = layer->FindNext()) {
    const TGIS_Point p = s->GetPoint(0, 0);
    f.shapeSum += p.X + p.Y;
  }
  f.shapes = Seconds(shapesStart);
  const auto walkStart = Clock::now();
  const std::int32_t fields = layer->FieldCount();
  for (TGIS_Shape* s = layer->FindFirst(GisWorldExtent()); s != nullptr; s = layer->FindNext()) {
    const TGIS_Point p = s->GetPoint(0, 0);
    f.checksum += p.X + p.Y;
    for (std::int32_t i = 0; i < fields; ++i) {
      const Variant v = layer->GetFieldValue(s, i);
      if (v.IsNumeric())
        f.checksum += v.ToDouble();
      else if (v.IsText())
        f.checksum += static_cast<double>(v.ToString().size());
      ++f.values;
    }
    ++f.shapeCount;
  }
  f.walk = Seconds(walkStart);
  keep = std::move(layer);
  return f;
}

// shapelib's library: open both files, the shapes alone, then every shape
// and every field of every record, each value read as its type.
WalkFigures WalkShapelib(const fs::path& shp, const fs::path& dbf) {
  WalkFigures f;
  const auto openStart = Clock::now();
  SHPHandle h = SHPOpen(shp.c_str(), "rb");
  DBFHandle d = DBFOpen(dbf.c_str(), "rb");
  f.open = Seconds(openStart);
  if (h == nullptr || d == nullptr) {
    std::fprintf(stderr, "shapelib could not open %s\n", shp.c_str());
    std::exit(1);
  }
  int count = 0, type = 0;
  SHPGetInfo(h, &count, &type, nullptr, nullptr);
  const auto shapesStart = Clock::now();
  for (int i = 0; i < count; ++i) {
    SHPObject* o = SHPReadObject(h, i);
    if (o != nullptr && o->nVertices > 0) f.shapeSum += o->padfX[0] + o->padfY[0];
    SHPDestroyObject(o);
  }
  f.shapes = Seconds(shapesStart);
  const auto walkStart = Clock::now();
  const int fields = DBFGetFieldCount(d);
  std::vector<DBFFieldType> types;
  for (int i = 0; i < fields; ++i) types.push_back(DBFGetFieldInfo(d, i, nullptr, nullptr, nullptr));
  for (int n = 0; n < count; ++n) {
    SHPObject* o = SHPReadObject(h, n);
    if (o != nullptr && o->nVertices > 0) f.checksum += o->padfX[0] + o->padfY[0];
    SHPDestroyObject(o);
    for (int i = 0; i < fields; ++i) {
      switch (types[static_cast<std::size_t>(i)]) {
        case FTInteger: f.checksum += DBFReadIntegerAttribute(d, n, i); break;
        case FTDouble: f.checksum += DBFReadDoubleAttribute(d, n, i); break;
        default: f.checksum += static_cast<double>(std::strlen(DBFReadStringAttribute(d, n, i))); break;
      }
      ++f.values;
    }
    ++f.shapeCount;
  }
  f.walk = Seconds(walkStart);
  DBFClose(d);
  SHPClose(h);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const std::int64_t count = argc > 1 ? std::atoll(argv[1]) : 1000000;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const fs::path dir = argc > 3 ? fs::path(argv[3]) : fs::path(ORVANE_BENCH_DATA_DIR);
  fs::create_directories(dir);
  fs::path shp;
  if (count < 1 || !EnsureData(dir, count, shp)) return 1;
  const fs::path dbf = fs::path(shp).replace_extension(".dbf");
  const std::uint64_t dataBytes = FileBytes(shp) + FileBytes(fs::path(shp).replace_extension(".shx")) + FileBytes(dbf);
  std::printf("data: %s, %" PRId64 " points, 5 fields, %.1f MB (.shp + .shx + .dbf)\n", shp.c_str(), count,
              static_cast<double>(dataBytes) / 1048576.0);

  // (a) Open and walk every shape and every value; the first walk of ours
  // also gives the memory figures.
  const long hwmBefore = StatusKb("VmHWM");
  long rssAfterOpen = -1, hwmAfterWalk = -1;
  std::unique_ptr<TGIS_LayerSHP> layer;
  std::vector<WalkFigures> oursWalks, theirWalks;
  for (int run = 0; run < runs; ++run) {
    auto oursNow = [&] {
      std::unique_ptr<TGIS_LayerSHP> kept;
      oursWalks.push_back(WalkOurs(shp, kept));
      if (run == 0) {
        rssAfterOpen = StatusKb("VmRSS");
        hwmAfterWalk = StatusKb("VmHWM");
      }
      layer = std::move(kept);
    };
    if (run % 2 == 0) {
      oursNow();
      theirWalks.push_back(WalkShapelib(shp, dbf));
    } else {
      theirWalks.push_back(WalkShapelib(shp, dbf));
      oursNow();
    }
  }
  auto pick = [](const std::vector<WalkFigures>& v, double (*what)(const WalkFigures&)) {
    std::vector<double> r;
    for (const WalkFigures& f : v) r.push_back(what(f));
    return r;
  };
  auto whole = [](const WalkFigures& f) { return f.open + f.walk; };
  auto shapesAlone = [](const WalkFigures& f) { return f.shapes; };
  auto ratioLine = [&](const char* what, double (*measure)(const WalkFigures&)) {
    std::vector<double> r;
    for (std::size_t i = 0; i < oursWalks.size() && i < theirWalks.size(); ++i)
      r.push_back(measure(oursWalks[i]) / std::max(measure(theirWalks[i]), 1e-9));
    std::printf("  %-34s %8.2f x (ours / theirs; runs %.2f to %.2f)\n", what, Median(r),
                *std::min_element(r.begin(), r.end()), *std::max_element(r.begin(), r.end()));
  };
  const WalkFigures& o = oursWalks.front();
  const WalkFigures& t = theirWalks.front();
  std::printf("\n(a) open + walk every shape and value, %d alternating runs (medians)\n", runs);
  std::printf("  ours: open %.3f s, walk %.3f s: %" PRId64 " shapes, %" PRId64 " values (checksum %.6g)\n",
              Median(pick(oursWalks, [](const WalkFigures& f) { return f.open; })),
              Median(pick(oursWalks, [](const WalkFigures& f) { return f.walk; })), o.shapeCount, o.values, o.checksum);
  std::printf("  shapelib: open %.3f s, walk %.3f s: %" PRId64 " shapes, %" PRId64 " values (checksum %.6g)\n",
              Median(pick(theirWalks, [](const WalkFigures& f) { return f.open; })),
              Median(pick(theirWalks, [](const WalkFigures& f) { return f.walk; })), t.shapeCount, t.values,
              t.checksum);
  std::printf("  ours: the shapes alone (no value read) %.3f s, shapelib's SHPReadObject alone %.3f s\n",
              Median(pick(oursWalks, shapesAlone)), Median(pick(theirWalks, shapesAlone)));
  std::printf(
      "  ours: VmHWM %.1f MB before open, VmRSS %.1f MB after the first walk, VmHWM %.1f MB after it"
      " (files %.1f MB)\n",
      static_cast<double>(hwmBefore) / 1024.0, static_cast<double>(rssAfterOpen) / 1024.0,
      static_cast<double>(hwmAfterWalk) / 1024.0, static_cast<double>(dataBytes) / 1048576.0);
  std::printf("  ours: the walk raised the peak by %.1f MB\n", static_cast<double>(hwmAfterWalk - hwmBefore) / 1024.0);
  PrintRun("ours (open + walk)", Median(pick(oursWalks, whole)), hwmAfterWalk);
  std::printf("  %-34s %8.3f s\n", "shapelib library (open + walk)", Median(pick(theirWalks, whole)));
  ratioLine("ours / shapelib (open + walk)", whole);
  ratioLine("ours shapes alone / SHPReadObject", shapesAlone);

  // (b) Export the whole layer.
  const fs::path ours = dir / "export_ours.shp";
  const fs::path gdal = dir / "export_gdal.shp";
  RemoveShapefile(ours);
  RemoveShapefile(gdal);
  const auto exportStart = Clock::now();
  {
    std::unique_ptr<TGIS_LayerAbstract> t(CreateLayerForFile("export", ours.string()));
    auto* target = dynamic_cast<TGIS_LayerSHP*>(t.get());
    if (target == nullptr) return 1;
    target->ImportLayer(layer.get(), GisWorldExtent(), gisShapeTypeUnknown, std::string(), false);
  }
  const double exportSeconds = Seconds(exportStart);
  const long hwmAfterExport = StatusKb("VmHWM");
  const ChildRun ogr2ogr = Run({"/usr/bin/ogr2ogr", "-f", "ESRI Shapefile", gdal.string(), shp.string()}, dir);

  std::printf("\n(b) export the whole layer to a new shapefile\n");
  PrintRun("ours (ImportLayer)", exportSeconds, hwmAfterExport);
  PrintRun("ogr2ogr -f \"ESRI Shapefile\"", ogr2ogr.seconds, ogr2ogr.maxRssKb, !ogr2ogr.rssExact);
  PrintRatio("ours / ogr2ogr", exportSeconds, ogr2ogr.seconds);
  std::printf("  written: ours %.1f MB, ogr2ogr %.1f MB (.shp + .shx + .dbf)\n",
              static_cast<double>(FileBytes(ours) + FileBytes(fs::path(ours).replace_extension(".shx")) +
                                  FileBytes(fs::path(ours).replace_extension(".dbf"))) /
                  1048576.0,
              static_cast<double>(FileBytes(gdal) + FileBytes(fs::path(gdal).replace_extension(".shx")) +
                                  FileBytes(fs::path(gdal).replace_extension(".dbf"))) /
                  1048576.0);
  // A whole export of the same points writes the same geometry files.
  std::printf("  ours .shp/.shx byte for byte as the source's: %s\n",
              SameBytes(ours, shp) &&
                      SameBytes(fs::path(ours).replace_extension(".shx"), fs::path(shp).replace_extension(".shx"))
                  ? "yes"
                  : "NO");
  // BENCH_KEEP_EXPORT set keeps our export (to compare builds byte for byte).
  if (std::getenv("BENCH_KEEP_EXPORT") == nullptr) RemoveShapefile(ours);
  RemoveShapefile(gdal);
  return 0;
}
