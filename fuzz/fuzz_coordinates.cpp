// Fuzzed ellipsoids, datums, projection parameters, projection keys and points
// of every registered system through every array call, single-point call and
// the layer-to-viewer chain:
// nothing may crash, and a failed point must be marked, never half-converted.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "GisIni.h"
#include "GisProjections.h"
#include "GisResource.h"

namespace {
// Reads the input front to back. D takes eight bytes as a double, and B takes one byte. Once the
// bytes run short they return 0 without consuming anything, so a short input makes every later
// field zero instead of failing.
struct Reader {
  const uint8_t* p;
  size_t n;
  double D() {
    double v = 0;
    if (n >= 8) { std::memcpy(&v, p, 8); p += 8; n -= 8; }
    return v;
  }
  uint8_t B() {
    if (!n) return 0;
    --n;
    return *p++;
  }
};
void Check(bool ok) { if (!ok) std::abort(); }
// A failed point is marked by a NaN in X or Y; this counts those points.
size_t Marked(const std::vector<TGIS_Point3>& v) {
  size_t k = 0;
  for (const auto& p : v) if (std::isnan(p.X) || std::isnan(p.Y)) ++k;
  return k;
}
// The points are taken by value, so each call in the test starts from the same unconverted points.
// The result's Failed must equal the number of marked points. Any marked point must have X, Y and
// Z all NaN. RaiseFirst may throw only when something failed. An exception thrown by the call
// itself must carry a message starting with one of the two codes checked below.
template <class F>
void Array(std::vector<TGIS_Point3> pts, F f) {
  try {
    TGIS_TransformResult r = f(pts);
    Check(r.Failed == Marked(pts));
    for (const auto& p : pts) if (std::isnan(p.X) || std::isnan(p.Y)) Check(std::isnan(p.X) && std::isnan(p.Y) && std::isnan(p.Z));
    try { r.RaiseFirst(); } catch (const EGIS_Exception&) { Check(r.Failed > 0); }
  } catch (const EGIS_Exception& e) {
    const std::string m = e.what();
    Check(m.rfind("0235", 0) == 0 || m.rfind("0200", 0) == 0);
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader r{data, size};
  const uint8_t mode = r.B();
  // A set high bit in the first byte selects the keys-text path; every other input goes to the
  // parameter path below.
  if (mode & 0x80) {
    // Keys text.
    std::string text(reinterpret_cast<const char*>(r.p), r.n);
    TGIS_IniProject ini(nullptr, "");
    // The rest of the input follows a fixed section header line. A projection read from it is then
    // run once on a fixed point.
    ini.Content().LoadFromBuffer("[R0001GIS]\n" + text);
    auto mer = GisProjectionList().FindByCode("MER")->Clone();
    try { auto p = TGIS_ProjectionList::ReadFromIni(ini, mer.get()); if (p) { TGIS_Point3 o; try { p->Project({0.1, 0.2, 0}, o); } catch (const EGIS_Exception&) {} } } catch (const EGIS_Exception&) {}
    return 0;
  }
  // Byte layout after the mode byte: semi-axis and inverse flattening, a method byte, ten datum
  // doubles, then a byte whose low bit chooses the fuzzed ellipsoid or none.
  const double a = r.D(), invf = r.D();
  const uint8_t method = r.B() % 5;
  double p[10];
  for (double& v : p) v = r.D();
  GisEllipsoidList().AddEllipsoid("FZ_E", "", a, invf);
  const TGIS_Datum* datum = GisDatumList().AddDatum(method, "FZ_D", "", (r.B() & 1) ? "FZ_E" : "NONE", p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9]);
  TGIS_ProjectionList& list = GisProjectionList();
  // The mode byte, taken modulo the list's size, picks one of the registered systems.
  auto proj = list.GetByIndex(mode % list.Count())->Clone();
  try { proj->SetDatum(datum); } catch (const EGIS_Exception&) {}
  TGIS_ProjectionParameters prm;
  prm.CentralMeridian = r.D(); prm.OriginLatitude = r.D(); prm.FalseEasting = r.D(); prm.FalseNorthing = r.D();
  if (r.B() & 1) {  // the parameters of the conic, transverse and oblique projections too
    prm.StandardParallel1 = r.D(); prm.StandardParallel2 = r.D(); prm.ScaleFactor = r.D();
    prm.Azimuth = r.D(); prm.LongitudeOfPoint1 = r.D(); prm.LatitudeOfPoint1 = r.D();
    prm.LongitudeOfPoint2 = r.D(); prm.LatitudeOfPoint2 = r.D();
    prm.Zone = static_cast<int8_t>(r.B());
  }
  try { proj->SetParameters(prm); } catch (const EGIS_Exception&) {}
  std::vector<TGIS_Point3> pts;
  while (r.n >= 24 && pts.size() < 64) pts.push_back({r.D(), r.D(), r.D()});
  Array(pts, [&](auto& v) { return proj->ProjectArray(v); });
  Array(pts, [&](auto& v) { return proj->UnprojectArray(v); });
  Array(pts, [&](auto& v) { return datum->GeodeticToWGS84(v); });
  Array(pts, [&](auto& v) { return datum->GeodeticFromWGS84(v); });
  Array(pts, [&](auto& v) { return datum->GeocentricToWGS84(v); });
  Array(pts, [&](auto& v) { return datum->GeocentricFromWGS84(v); });
  const TGIS_Ellipsoid* e = GisEllipsoidList().FindByCode("FZ_E");
  Array(pts, [&](auto& v) { return e->GeodeticToGeocentric(v); });
  Array(pts, [&](auto& v) { return e->GeocentricToGeodetic(v); });
  Array(pts, [&](auto& v) { return MolodenskyShift(v, *e, *GetWGS84Ellipsoid(), p[0], p[1], p[2]); });
  TGIS_ProjectionMercator viewer;
  // The fuzzed projection is chained to a plain Mercator viewer, so Forward and Backward cross
  // both systems.
  TGIS_CoordinateChain chain(proj.get(), &viewer);
  Array(pts, [&](auto& v) { return chain.Forward(v); });
  Array(pts, [&](auto& v) { return chain.Backward(v); });
  if (!pts.empty()) {
    // Out is preset to 9s, so a Project that throws is checked to have left X untouched.
    TGIS_Point3 out{9, 9, 9};
    try { proj->Project(pts[0], out); } catch (const EGIS_Exception&) { Check(out.X == 9); }
    try { datum->GeodeticToWGS84(pts[0], out); } catch (const EGIS_Exception&) {}
  }
  return 0;
}
