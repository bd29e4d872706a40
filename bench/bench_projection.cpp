// Timed driver: our array calls against PROJ's proj_trans_generic, in the same
// process, on the same arrays of points, one operation at a time:
//   Mercator forward and inverse (WGS 84), the three-parameter shift of NAD 27
//   (CONUS) to WGS 84 (Molodensky), the seven-parameter shift of OSGB 36 to
//   WGS 84 (through geocentric coordinates), geodetic to geocentric and back
//   (WGS 84), the chain a layer on NAD 27 drawn in a Mercator viewer on
//   WGS 84 goes through (datum shift, then Mercator), the same chain back
//   (Mercator inverse, then the inverse shift to NAD 27) and both in turn on
//   the same points (the round trip), and the projections
//   census maps use most: UTM forward and inverse, Lambert conformal conic,
//   Albers equal-area conic (both with the parallels of the national maps)
//   and Robinson for world maps.
// PROJ gets each operation as the pipeline of the same formulas on the same
// ellipsoid figures. The shift back to NAD 27 is, on both sides, the standard
// Molodensky formula from the WGS 84 ellipsoid with every difference negated
// (PROJ's own inverse of its Molodensky step is another approximation,
// millimetres away). Each operation runs Repeats times for each side, the
// sides taking turns; the median times give the ratio ours / PROJ (below 1:
// ours is faster). The outputs of both sides are compared point by point: the
// largest difference is printed in metres (on the ground for geodetic
// results). A round trip also prints how far each side brings the points back
// from where they started.
//
//   bench_projection [points] [repeats]
#include <proj.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "GisDatums.h"
#include "GisProjections.h"

using Clock = std::chrono::steady_clock;

namespace {

constexpr double kDegree = std::numbers::pi / 180;
constexpr double kRadius = 6378137.0;  // for angular differences on the ground

enum class Kind { Projected, Geodetic, Geocentric };

struct Operation {
  std::string name;
  std::vector<TGIS_Point3> input;
  std::function<void(std::vector<TGIS_Point3>&)> ours;
  std::string pipeline;  // PROJ's
  PJ_DIRECTION direction = PJ_FWD;
  Kind output = Kind::Projected;
  // Factors on PROJ's easting and northing before the comparison, where our
  // map is drawn at another size (Robinson's published constants).
  double scaleX = 1, scaleY = 1;
  // A second pipeline of PROJ's, run forward on its own output, for a round
  // trip.
  std::string back = {};
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double Difference(const TGIS_Point3& a, const TGIS_Point3& b, Kind kind) {
  if (kind != Kind::Geodetic)
    return std::max({std::fabs(a.X - b.X), std::fabs(a.Y - b.Y), kind == Kind::Geocentric ? std::fabs(a.Z - b.Z) : 0});
  const double east = std::fabs(std::remainder(a.X - b.X, 2 * std::numbers::pi)) * std::cos(b.Y) * kRadius;
  const double north = std::fabs(a.Y - b.Y) * kRadius;
  return std::max({east, north, std::fabs(a.Z - b.Z)});
}

std::vector<TGIS_Point3> RandomPoints(std::size_t count, double lon0, double lon1, double lat0, double lat1,
                                      unsigned seed) {
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> lon(lon0, lon1), lat(lat0, lat1), height(-50, 3000);
  std::vector<TGIS_Point3> points(count);
  for (TGIS_Point3& p : points) p = {lon(random) * kDegree, lat(random) * kDegree, height(random)};
  return points;
}

// The ellipsoid figures of a catalogue code, as PROJ takes them.
std::string Figures(const char* code) {
  const TGIS_Ellipsoid* e = GisEllipsoidList().FindByCode(code);
  char buf[128];
  std::snprintf(buf, sizeof buf, "+a=%.17g +rf=%.17g", static_cast<double>(e->SemiMajor),
                static_cast<double>(1 / e->Flattening));
  return buf;
}

// PROJ's standard Molodensky step from a datum's ellipsoid to WGS 84, or
// (Sign -1) from WGS 84 back to it: the same formula from the WGS 84 ellipsoid
// with every difference negated.
std::string MolodenskyStep(const TGIS_Datum& d, int sign = 1) {
  const TGIS_Ellipsoid* own = d.GetEllipsoid();
  const TGIS_Ellipsoid* we = GetWGS84Ellipsoid();
  char buf[512];
  std::snprintf(buf, sizeof buf, "+proj=molodensky %s +da=%.17g +df=%.17g +dx=%.17g +dy=%.17g +dz=%.17g",
                Figures(sign > 0 ? d.Ellipsoid.c_str() : "WE").c_str(),
                sign * static_cast<double>(we->SemiMajor - own->SemiMajor),
                sign * static_cast<double>(we->Flattening - own->Flattening), sign * d.DeltaX, sign * d.DeltaY,
                sign * d.DeltaZ);
  return buf;
}

// PROJ's pipeline through geocentric coordinates for a seven-parameter datum
// (coordinate frame rotations, scale in parts per million).
std::string HelmertPipeline(const TGIS_Datum& d) {
  constexpr double kArcSecondsPerRadian = 206264.8062471;
  char buf[768];
  std::snprintf(buf, sizeof buf,
                "+proj=pipeline +step +proj=cart %s +step +proj=helmert +x=%.17g +y=%.17g +z=%.17g +rx=%.17g "
                "+ry=%.17g +rz=%.17g +s=%.17g +convention=coordinate_frame +step +inv +proj=cart %s",
                Figures(d.Ellipsoid.c_str()).c_str(), d.DeltaX, d.DeltaY, d.DeltaZ,
                d.RotationX * kArcSecondsPerRadian, d.RotationY * kArcSecondsPerRadian,
                d.RotationZ * kArcSecondsPerRadian, d.Scale * 1e6, Figures("WE").c_str());
  return buf;
}

void Require(const TGIS_TransformResult& r, const std::string& what) {
  if (r.Failed != 0) {
    std::fprintf(stderr, "%s: %zu points failed\n", what.c_str(), r.Failed);
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t count = argc > 1 ? static_cast<std::size_t>(std::atol(argv[1])) : 1000000;
  const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;

  const TGIS_Datum& nad27 = *GisDatumList().FindByCode("NAS-C");
  const TGIS_Datum& osgb7 = *GisDatumList().FindByCode("OGB-7");
  const TGIS_Ellipsoid& wgs84 = *GetWGS84Ellipsoid();
  TGIS_ProjectionMercator mercator;  // WGS 84, equator true to scale
  const std::string merc = "+proj=merc " + Figures("WE");

  // A layer in geodetic coordinates on NAD 27, drawn in the Mercator viewer.
  TGIS_ProjectionGeodetic layer;
  layer.SetDatum(&nad27);
  TGIS_CoordinateChain chain(&layer, &mercator);

  const std::vector<TGIS_Point3> conus = RandomPoints(count, -134.9, -60.1, 15.1, 59.9, 27);
  const std::vector<TGIS_Point3> britain = RandomPoints(count, -8, 2, 49.9, 60.9, 36);
  std::vector<TGIS_Point3> projected = conus, geocentric = conus, chained = conus;
  Require(mercator.ProjectArray(projected), "setup");
  Require(wgs84.GeodeticToGeocentric(geocentric), "setup");
  Require(chain.Forward(chained), "setup");
  const std::string chainPipeline = "+proj=pipeline +step " + MolodenskyStep(nad27) + " +step " + merc;
  const std::string backPipeline = "+proj=pipeline +step +inv " + merc + " +step " + MolodenskyStep(nad27, -1);

  // The census projections, on WGS 84.
  TGIS_ProjectionUTM utm;
  TGIS_ProjectionParameters utmZone = utm.Parameters();
  utmZone.Zone = 14;
  utm.SetParameters(utmZone);
  const std::string utmPipeline = "+proj=utm +zone=14 " + Figures("WE");
  TGIS_ProjectionLambert lambert;
  TGIS_ProjectionAlbers albers;
  const auto setConus = [](TGIS_ProjectionAbstract& p, double parallel1, double parallel2) {
    TGIS_ProjectionParameters c = p.Parameters();
    c.CentralMeridian = -96 * kDegree;
    c.OriginLatitude = 23 * kDegree;
    c.StandardParallel1 = parallel1 * kDegree;
    c.StandardParallel2 = parallel2 * kDegree;
    c.FalseEasting = 0;
    c.FalseNorthing = 0;
    p.SetParameters(c);
  };
  setConus(lambert, 33, 45);
  setConus(albers, 29.5, 45.5);
  const std::string conic = " +lat_0=23 +lon_0=-96 +x_0=0 +y_0=0 " + Figures("WE");
  TGIS_ProjectionRobinson robinson;
  char sphere[64];
  std::snprintf(sphere, sizeof sphere, "+R=%.17g", static_cast<double>(wgs84.SemiMajor));

  const std::vector<TGIS_Point3> zone14 = RandomPoints(count, -102, -96, 15.1, 59.9, 41);
  const std::vector<TGIS_Point3> world = RandomPoints(count, -179.9, 179.9, -85, 85, 53);
  std::vector<TGIS_Point3> utmProjected = zone14;
  Require(utm.ProjectArray(utmProjected), "setup");

  std::vector<Operation> operations = {
      {"Mercator forward", conus, [&](auto& p) { Require(mercator.ProjectArray(p), "Mercator forward"); }, merc,
       PJ_FWD, Kind::Projected},
      {"Mercator inverse", projected, [&](auto& p) { Require(mercator.UnprojectArray(p), "Mercator inverse"); },
       merc, PJ_INV, Kind::Geodetic},
      {"Molodensky NAD 27 -> WGS 84", conus,
       [&](auto& p) { Require(nad27.GeodeticToWGS84(p), "Molodensky"); }, MolodenskyStep(nad27), PJ_FWD,
       Kind::Geodetic},
      {"7 parameters OSGB 36 -> WGS 84", britain,
       [&](auto& p) { Require(osgb7.GeodeticToWGS84(p), "7 parameters"); }, HelmertPipeline(osgb7), PJ_FWD,
       Kind::Geodetic},
      {"geodetic -> geocentric", conus,
       [&](auto& p) { Require(wgs84.GeodeticToGeocentric(p), "geodetic -> geocentric"); },
       "+proj=cart " + Figures("WE"), PJ_FWD, Kind::Geocentric},
      {"geocentric -> geodetic", geocentric,
       [&](auto& p) { Require(wgs84.GeocentricToGeodetic(p), "geocentric -> geodetic"); },
       "+proj=cart " + Figures("WE"), PJ_INV, Kind::Geodetic},
      {"chain NAD 27 -> Mercator WGS 84", conus, [&](auto& p) { Require(chain.Forward(p), "chain"); },
       chainPipeline, PJ_FWD, Kind::Projected},
      {"chain Mercator WGS 84 -> NAD 27", chained, [&](auto& p) { Require(chain.Backward(p), "chain back"); },
       backPipeline, PJ_FWD, Kind::Geodetic},
      {"round trip NAD 27 -> Mercator -> NAD 27", conus,
       [&](auto& p) {
         Require(chain.Forward(p), "round trip");
         Require(chain.Backward(p), "round trip");
       },
       chainPipeline, PJ_FWD, Kind::Geodetic, 1, 1, backPipeline},
      {"UTM zone 14 forward", zone14, [&](auto& p) { Require(utm.ProjectArray(p), "UTM forward"); }, utmPipeline,
       PJ_FWD, Kind::Projected},
      {"UTM zone 14 inverse", utmProjected, [&](auto& p) { Require(utm.UnprojectArray(p), "UTM inverse"); },
       utmPipeline, PJ_INV, Kind::Geodetic},
      {"Lambert conformal conic forward", conus,
       [&](auto& p) { Require(lambert.ProjectArray(p), "Lambert"); }, "+proj=lcc +lat_1=33 +lat_2=45" + conic,
       PJ_FWD, Kind::Projected},
      {"Albers equal-area conic forward", conus, [&](auto& p) { Require(albers.ProjectArray(p), "Albers"); },
       "+proj=aea +lat_1=29.5 +lat_2=45.5" + conic, PJ_FWD, Kind::Projected},
      {"Robinson forward", world, [&](auto& p) { Require(robinson.ProjectArray(p), "Robinson"); },
       std::string("+proj=robin +lon_0=0 +x_0=0 +y_0=0 ") + sphere, PJ_FWD, Kind::Projected, 0.9858 / 0.8487,
       std::numbers::pi / 2 / 1.3523},
  };

  PJ_CONTEXT* context = proj_context_create();
  std::printf("points: %zu, runs per side: %d, %s\n", count, repeats, proj_info().release);
  std::printf("%-40s %12s %12s %8s %14s\n", "operation", "ours ns/pt", "PROJ ns/pt", "ratio", "largest diff m");
  bool allBelow = true;
  for (Operation& op : operations) {
    std::vector<PJ*> peers;
    for (const std::string* pipeline : {&op.pipeline, &op.back}) {
      if (pipeline->empty()) continue;
      peers.push_back(proj_create(context, pipeline->c_str()));
      if (!peers.back()) {
        std::fprintf(stderr, "PROJ refused %s\n", pipeline->c_str());
        return 1;
      }
    }
    std::vector<TGIS_Point3> mine(op.input.size()), theirs(op.input.size());
    std::vector<double> oursTimes, peerTimes;
    for (int run = 0; run < repeats; ++run) {
      mine = op.input;
      auto start = Clock::now();
      op.ours(mine);
      oursTimes.push_back(std::chrono::duration<double>(Clock::now() - start).count());

      theirs = op.input;
      start = Clock::now();
      std::size_t done = 0;
      for (std::size_t k = 0; k < peers.size(); ++k) {
        done = proj_trans_generic(peers[k], k == 0 ? op.direction : PJ_FWD, &theirs[0].X, sizeof(TGIS_Point3),
                                  theirs.size(), &theirs[0].Y, sizeof(TGIS_Point3), theirs.size(), &theirs[0].Z,
                                  sizeof(TGIS_Point3), theirs.size(), nullptr, 0, 0);
        if (done != theirs.size()) break;
      }
      peerTimes.push_back(std::chrono::duration<double>(Clock::now() - start).count());
      if (done != theirs.size()) {
        std::fprintf(stderr, "%s: PROJ converted %zu points\n", op.name.c_str(), done);
        return 1;
      }
    }
    double largest = 0;
    for (std::size_t i = 0; i < mine.size(); ++i) {
      theirs[i].X *= op.scaleX;
      theirs[i].Y *= op.scaleY;
      largest = std::max(largest, Difference(mine[i], theirs[i], op.output));
    }
    const double ours = Median(oursTimes), peerTime = Median(peerTimes);
    const double perPoint = 1e9 / static_cast<double>(count);
    std::printf("%-40s %12.1f %12.1f %8.2f %14.6f\n", op.name.c_str(), ours * perPoint, peerTime * perPoint,
                ours / peerTime, largest);
    if (!op.back.empty()) {
      double oursAway = 0, peerAway = 0;
      for (std::size_t i = 0; i < mine.size(); ++i) {
        oursAway = std::max(oursAway, Difference(mine[i], op.input[i], op.output));
        peerAway = std::max(peerAway, Difference(theirs[i], op.input[i], op.output));
      }
      std::printf("%-40s back from the start: ours %.3g m, PROJ %.3g m; ours from PROJ's %.3g m\n", "", oursAway,
                  peerAway, largest);
    }
    allBelow = allBelow && ours < peerTime;
    for (PJ* peer : peers) proj_destroy(peer);
  }
  proj_context_destroy(context);
  std::printf("every ratio below 1: %s\n", allBelow ? "yes" : "no");
  return 0;
}
