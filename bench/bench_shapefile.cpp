// Timed driver: the shapefile layer on a shapefile of N points (1,000,000 by
// default) with five attribute fields (an integer, a number with decimals, a
// text, a date written as text, another integer), made once by GDAL's ogr2ogr
// from a generated CSV and kept in the data folder for later runs. In the same
// run it times, beside the tools that do the same work:
//   (a) opening the layer and walking every shape and every attribute value,
//       against shapelib's shpdump and dbfdump listing the same files to
//       /dev/null;
//   (b) exporting the whole layer to a new shapefile (ImportLayer), against
//       ogr2ogr -f "ESRI Shapefile";
// and reports peak memory: ours (VmHWM of this process, read before and
// after the walk, beside the size of the files walked) and each tool's
// (ru_maxrss of the child), which shows that opening reads records on demand
// instead of loading the files.
//
//   bench_shapefile [points] [folder]
#include <fcntl.h>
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

}  // namespace

int main(int argc, char** argv) {
  const std::int64_t count = argc > 1 ? std::atoll(argv[1]) : 1000000;
  const fs::path dir = argc > 2 ? fs::path(argv[2]) : fs::path(ORVANE_BENCH_DATA_DIR);
  fs::create_directories(dir);
  fs::path shp;
  if (count < 1 || !EnsureData(dir, count, shp)) return 1;
  const fs::path dbf = fs::path(shp).replace_extension(".dbf");
  const std::uint64_t dataBytes = FileBytes(shp) + FileBytes(fs::path(shp).replace_extension(".shx")) + FileBytes(dbf);
  std::printf("data: %s, %" PRId64 " points, 5 fields, %.1f MB (.shp + .shx + .dbf)\n", shp.c_str(), count,
              static_cast<double>(dataBytes) / 1048576.0);

  // (a) Open and walk every shape and every value.
  const long hwmBefore = StatusKb("VmHWM");
  const auto openStart = Clock::now();
  std::unique_ptr<TGIS_LayerSHP> layer = OpenLayer(shp);
  if (!layer) {
    std::fprintf(stderr, "the registry gave no shapefile layer\n");
    return 1;
  }
  const double openSeconds = Seconds(openStart);
  const long rssAfterOpen = StatusKb("VmRSS");
  // The geometry alone first, so the report can tell the two files apart.
  const auto shapesStart = Clock::now();
  std::int64_t shapesOnly = 0;
  double shapeSum = 0;
  for (TGIS_Shape* s = layer->FindFirst(GisWorldExtent()); s != nullptr; s = layer->FindNext()) {
    const TGIS_Point p = s->GetPoint(0, 0);
    shapeSum += p.X + p.Y;
    ++shapesOnly;
  }
  const double shapesSeconds = Seconds(shapesStart);

  const auto walkStart = Clock::now();
  std::int64_t shapes = 0, values = 0;
  double checksum = 0;
  const std::int32_t fields = layer->FieldCount();
  for (TGIS_Shape* s = layer->FindFirst(GisWorldExtent()); s != nullptr; s = layer->FindNext()) {
    const TGIS_Point p = s->GetPoint(0, 0);
    checksum += p.X + p.Y;
    for (std::int32_t f = 0; f < fields; ++f) {
      const Variant v = layer->GetFieldValue(s, f);
      if (v.IsNumeric())
        checksum += v.ToDouble();
      else if (v.IsText())
        checksum += static_cast<double>(v.ToString().size());
      ++values;
    }
    ++shapes;
  }
  const double walkSeconds = Seconds(walkStart);
  const long hwmAfterWalk = StatusKb("VmHWM");

  const ChildRun shpdump = Run({"/usr/bin/shpdump", shp.string()}, dir);
  const ChildRun dbfdump = Run({"/usr/bin/dbfdump", dbf.string()}, dir);

  std::printf("\n(a) open + walk every shape and value\n");
  std::printf("  ours: open %.3f s, walk %.3f s: %" PRId64 " shapes, %" PRId64 " values (checksum %.6g)\n", openSeconds,
              walkSeconds, shapes, values, checksum);
  std::printf("  ours: the shapes alone (no value read) %.3f s for %" PRId64 " shapes (checksum %.6g)\n", shapesSeconds,
              shapesOnly, shapeSum);
  std::printf(
      "  ours: VmHWM %.1f MB before open, VmRSS %.1f MB after open, VmHWM %.1f MB after the walk"
      " (files %.1f MB)\n",
      static_cast<double>(hwmBefore) / 1024.0, static_cast<double>(rssAfterOpen) / 1024.0,
      static_cast<double>(hwmAfterWalk) / 1024.0, static_cast<double>(dataBytes) / 1048576.0);
  std::printf("  ours: the walk raised the peak by %.1f MB\n", static_cast<double>(hwmAfterWalk - hwmBefore) / 1024.0);
  PrintRun("ours (open + walk)", openSeconds + walkSeconds, hwmAfterWalk);
  PrintRun("shpdump > /dev/null", shpdump.seconds, shpdump.maxRssKb, !shpdump.rssExact);
  PrintRun("dbfdump > /dev/null", dbfdump.seconds, dbfdump.maxRssKb, !dbfdump.rssExact);
  if (shpdump.seconds > 0 && dbfdump.seconds > 0)
    PrintRatio("ours / (shpdump + dbfdump)", openSeconds + walkSeconds, shpdump.seconds + dbfdump.seconds);
  PrintRatio("ours shapes alone / shpdump", shapesSeconds, shpdump.seconds);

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
  RemoveShapefile(ours);
  RemoveShapefile(gdal);
  return 0;
}
