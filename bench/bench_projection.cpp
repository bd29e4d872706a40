// Timed driver: N points of NAD 27 (CONUS) geographic coordinates go to
// WGS 84, on to Mercator, and all the way back, as a layer drawn in a Mercator
// viewer converts its vertices. In the same run PROJ's cct does the same
// pipeline on the same points (read from and written to text files, as cct
// works), when cct is installed; the two results are compared.
//
//   bench_projection [points] [folder]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "GisDatums.h"
#include "GisProjections.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double kDegree = std::numbers::pi / 180;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// The PROJ pipeline of the same conversion: Molodensky NAD 27 -> WGS 84,
// Mercator forward and inverse, Molodensky WGS 84 -> NAD 27.
std::string CctPipeline(const TGIS_Datum& nad27) {
  const TGIS_Ellipsoid* cc = nad27.GetEllipsoid();
  const TGIS_Ellipsoid* we = GetWGS84Ellipsoid();
  const double da = static_cast<double>(we->SemiMajor - cc->SemiMajor);
  const double df = static_cast<double>(we->Flattening - cc->Flattening);
  char buf[1024];
  std::snprintf(buf, sizeof buf,
                "+proj=pipeline "
                "+step +proj=molodensky +a=6378206.4 +rf=294.9786982 +da=%.6f +df=%.17g +dx=%g +dy=%g +dz=%g "
                "+step +proj=merc +a=6378137 +rf=298.257223563 "
                "+step +inv +proj=merc +a=6378137 +rf=298.257223563 "
                "+step +proj=molodensky +a=6378137 +rf=298.257223563 +da=%.6f +df=%.17g +dx=%g +dy=%g +dz=%g",
                da, df, nad27.DeltaX, nad27.DeltaY, nad27.DeltaZ, -da, -df, -nad27.DeltaX, -nad27.DeltaY,
                -nad27.DeltaZ);
  return buf;
}

}  // namespace

int main(int argc, char** argv) {
  const long count = argc > 1 ? std::atol(argv[1]) : 1000000;
  const fs::path folder = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() /
                                                             ("orvane_bench_projection_" + std::to_string(getpid()));
  fs::create_directories(folder);

  const TGIS_Datum* nad27 = GisDatumList().FindByCode("NAS-C");
  TGIS_ProjectionMercator mercator;  // WGS 84, equator true to scale

  // Points spread over the datum's area of use.
  std::mt19937_64 random(27);
  std::uniform_real_distribution<double> lon(-134.9, -60.1), lat(15.1, 59.9), height(-50, 3000);
  std::vector<TGIS_Point3> points(static_cast<std::size_t>(count));
  for (TGIS_Point3& p : points) p = {lon(random) * kDegree, lat(random) * kDegree, height(random)};
  std::vector<TGIS_Point3> result(points.size());

  auto start = Clock::now();
  for (std::size_t i = 0; i < points.size(); ++i) {
    TGIS_Point3 wgs84, projected, back;
    nad27->GeodeticToWGS84(points[i], wgs84);
    mercator.Project(wgs84, projected);
    mercator.Unproject(projected, back);
    nad27->GeodeticFromWGS84(back, result[i]);
  }
  const double ours = Seconds(start);
  std::printf("points: %ld\n", count);
  std::printf("orvane: NAD 27 -> WGS 84 -> Mercator -> WGS 84 -> NAD 27: %.3f s (%.0f points/s)\n", ours,
              static_cast<double>(count) / ours);

  if (std::system("command -v cct >/dev/null 2>&1") != 0) {
    std::printf("cct: not installed, skipped\n");
    fs::remove_all(folder);
    return 0;
  }

  const fs::path input = folder / "points.txt";
  const fs::path output = folder / "cct_out.txt";
  {
    std::ofstream out(input);
    char line[128];
    for (const TGIS_Point3& p : points) {
      std::snprintf(line, sizeof line, "%.12f %.12f %.4f\n", p.X / kDegree, p.Y / kDegree, p.Z);
      out << line;
    }
  }
  const std::string command =
      "cct -d 12 " + CctPipeline(*nad27) + " < '" + input.string() + "' > '" + output.string() + "'";
  start = Clock::now();
  const int rc = std::system(command.c_str());
  const double theirs = Seconds(start);
  if (rc != 0) {
    std::printf("cct failed (%d): %s\n", rc, command.c_str());
    return 1;
  }
  std::printf("cct:    the same pipeline on the same points (text in, text out): %.3f s (%.0f points/s)\n", theirs,
              static_cast<double>(count) / theirs);
  std::printf("orvane is %.1f times as fast\n", theirs / ours);

  // Agreement of the two results, on the ground.
  std::ifstream in(output);
  double worst = 0;
  std::string line;
  for (std::size_t i = 0; i < result.size() && std::getline(in, line); ++i) {
    std::istringstream fields(line);
    double x, y, z;
    fields >> x >> y >> z;
    const double north = std::fabs(y * kDegree - result[i].Y) * 6378137.0;
    const double east = std::fabs(x * kDegree - result[i].X) * 6378137.0 * std::cos(result[i].Y);
    worst = std::max({worst, north, east, std::fabs(z - result[i].Z)});
  }
  std::printf("largest difference between the two results: %.6f m\n", worst);
  fs::remove_all(folder);
  return 0;
}
