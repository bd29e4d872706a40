#pragma once
// The catalogue of reference ellipsoids and geodetic datums, looked up by short
// codes ("WE" is the WGS 84 ellipsoid, "WGE" the WGS 84 datum), and the
// conversions that rest on it: geodetic <-> geocentric on one ellipsoid, and a
// datum <-> WGS 84 in either form. WGS 84 is the pivot: a point goes from one
// datum to another through WGS 84.
//
// Angles are radians (longitude X east positive, latitude Y north positive),
// heights and geocentric coordinates metres. Tables and configuration keys give
// validity boxes in degrees and rotations in arc-seconds; the objects hold
// radians.
//
// Both lists are process-wide, built once (BuildDatumTables, run at start-up
// and by every accessor) and only ever grow: entries read from configuration
// files stay known under their codes to every later reader.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "GisDefs.h"

class TGIS_Ini;

// A point of the datum shifts and projections: geodetic (longitude, latitude in
// radians, ellipsoidal height in metres), geocentric (X, Y, Z in metres) or
// projected (easting, northing, height).
struct TGIS_Point3 {
  double X = 0;
  double Y = 0;
  double Z = 0;
};

// ---------------------------------------------------------------------------
// Coordinates in bulk
//
// Every conversion of this folder (projections, datum shifts, geodetic <->
// geocentric) has an array call that converts many points in place in one
// call. A point that cannot be converted is marked failed: its X and Y (and
// its Z, when the array has heights) become quiet NaN, and the call goes on
// with the next point. A point that comes in marked (NaN in X or Y) stays
// marked and counts as failed again. The call returns how many points failed
// and why the first of them did, so that the single-point calls, which wrap
// the array calls, raise the error of that point.
//
// The formulas run in 64-bit floating point, like the points themselves: they
// agree with PROJ within micrometres, and 80-bit arithmetic around the 64-bit
// trigonometric functions changed no result worth a millimetre while it cost
// time on every vertex drawn.

// The points of an array call: Count points whose X and Y lie Stride doubles
// apart, and whose heights lie StrideZ doubles apart from Z on. Z may be null
// (points without heights): the heights are then taken as 0 and the heights
// that come out are dropped. The constructors cover the usual layouts.
struct TGIS_PointArray {
  double* X = nullptr;
  double* Y = nullptr;
  double* Z = nullptr;
  std::size_t Stride = 3;
  std::size_t StrideZ = 3;
  std::size_t Count = 0;

  TGIS_PointArray() = default;
  // X, Y, Z of each point in turn.
  TGIS_PointArray(TGIS_Point3* points, std::size_t count)
      : X(points ? &points->X : nullptr),
        Y(points ? &points->Y : nullptr),
        Z(points ? &points->Z : nullptr),
        Stride(3),
        StrideZ(3),
        Count(points ? count : 0) {}
  TGIS_PointArray(std::vector<TGIS_Point3>& points) : TGIS_PointArray(points.data(), points.size()) {}
  // X, Y of each point in turn, no heights (a shape's points).
  TGIS_PointArray(TGIS_Point* points, std::size_t count)
      : X(points ? &points->X : nullptr),
        Y(points ? &points->Y : nullptr),
        Z(nullptr),
        Stride(2),
        StrideZ(0),
        Count(points ? count : 0) {}
  // Separate arrays of X, Y and (or null) Z.
  TGIS_PointArray(double* x, double* y, double* z, std::size_t count)
      : X(x), Y(y), Z(z), Stride(1), StrideZ(1), Count(count) {}

  double& XAt(std::size_t i) const { return X[i * Stride]; }
  double& YAt(std::size_t i) const { return Y[i * Stride]; }
  // 0 without heights.
  double ZAt(std::size_t i) const { return Z ? Z[i * StrideZ] : 0.0; }
  void SetZ(std::size_t i, double z) const {
    if (Z) Z[i * StrideZ] = z;
  }
  TGIS_Point3 Get(std::size_t i) const { return {XAt(i), YAt(i), ZAt(i)}; }
  void Set(std::size_t i, const TGIS_Point3& p) const {
    XAt(i) = p.X;
    YAt(i) = p.Y;
    SetZ(i, p.Z);
  }
  // Marks point I failed.
  void Mark(std::size_t i) const;
  // True when point I is marked failed.
  bool IsMarked(std::size_t i) const;
};

// Why a point failed; each reason is the error its single-point call raises.
enum class TGIS_TransformFault : std::uint8_t {
  None,
  Latitude,      // "0210 Latitude %s out of scope", with the latitude
  Longitude,     // "0211 Longitude %s out of scope", with the longitude
  Easting,       // "0215 Easting %s out of scope", with the easting
  Northing,      // "0216 Northing %s out of scope", with the northing
  Coordinate,    // "0217 Coordinate "%s" invalid": a geocentric point that
                 // is not a number (with NaN), or formulas that gave no number
                 // (with the X that went in)
  OutsideDatum,  // "0230 Coordinates not valid for the current datum"
  NotSolvable,   // "0235 Projection is not solvable for current parameters":
                 // the formulas have no result for the point (a pole the
                 // projection cannot show, an iteration that found none, a
                 // point that maps to infinity)
  Zone,          // "0225 Zone "%s%d" out of scope", with the zone as the value
};

// The outcome of an array call.
struct TGIS_TransformResult {
  std::size_t Failed = 0;       // points marked failed
  std::size_t FirstFailed = 0;  // index of the first of them (when Failed > 0)
  TGIS_TransformFault Fault = TGIS_TransformFault::None;  // why it failed
  double FaultValue = 0;        // the coordinate the error names

  bool Ok() const { return Failed == 0; }
  // Counts point Index as failed, keeping the reason of the first failure.
  void Fail(std::size_t index, TGIS_TransformFault fault, double value) {
    if (Failed++ == 0) {
      FirstFailed = index;
      Fault = fault;
      FaultValue = value;
    }
  }
  // Raises the error of the first failed point as EGIS_Exception; nothing
  // when no point failed.
  void RaiseFirst() const;
};

// ---------------------------------------------------------------------------
// Ellipsoids


template <class T>
class TGIS_CodeList;
class TGIS_Ellipsoid {
 public:
  std::string Code;
  std::string Description;
  long double SemiMajor = 0;            // a, metres
  long double SemiMinor = 0;            // b = a - f·a
  long double Flattening = 0;           // f
  long double SemiMajor2 = 0;           // a²
  long double SemiMinor2 = 0;           // b²
  long double Eccentricity2 = 0;        // e² = (a² - b²) / a²
  long double Eccentricity = 0;         // e
  long double SecondEccentricity2 = 0;  // e'² = (a² - b²) / b²
  long double SecondEccentricity = 0;   // e'

  // A latitude outside [-π/2, π/2] fails with 0210, a longitude outside
  // [-π, π] with 0211 (the bounds pass; NaN fails).
  TGIS_TransformResult GeodeticToGeocentric(TGIS_PointArray points) const;
  // Bowring's method in one step, started from the parametric latitude. Only
  // a point with a coordinate that is not a finite number fails (0217); any
  // finite one is converted, however near the centre or far out. The centre
  // of the earth gives longitude 0, latitude π/2 and height -b.
  TGIS_TransformResult GeocentricToGeodetic(TGIS_PointArray points) const;
  // One point; a failure raises its error and leaves Out unchanged.
  void GeodeticToGeocentric(const TGIS_Point3& in, TGIS_Point3& out) const;
  void GeocentricToGeodetic(const TGIS_Point3& in, TGIS_Point3& out) const;

  // The formulas on one point in place, without range checks, for the loops
  // of the projections and shifts.
  void ToGeocentric(TGIS_Point3& p) const;
  void ToGeodetic(TGIS_Point3& p) const;

 private:
  friend class TGIS_EllipsoidList;
  friend class TGIS_CodeList<TGIS_Ellipsoid>;
  TGIS_Ellipsoid() = default;
  // a and f give every derived value.
  void Derive(long double semiMajor, long double flattening);

  // The constants of the formulas in the precision of the points (see
  // "Coordinates in bulk"): a, b, e², e'² and a/b.
  double a_ = 0;
  double b_ = 0;
  double e2_ = 0;
  double ep2_ = 0;
  double aOverB_ = 1;
};

// Catalogue entries sorted by code and owned by the list; lookups ignore
// letter case. The positions of the WGS 84 and WGS 72 entries are kept at hand.
template <class T>
class TGIS_CodeList {
 public:
  TGIS_CodeList(const TGIS_CodeList&) = delete;
  TGIS_CodeList& operator=(const TGIS_CodeList&) = delete;

  T* FindByCode(std::string_view code) const { return GetByIndex(IndexOf(code)); }
  T* GetByIndex(int index) const {
    if (index < 0 || index >= Count()) return nullptr;
    return items_[static_cast<std::size_t>(index)].get();
  }
  int Count() const { return static_cast<int>(items_.size()); }
  // The position of a code, -1 when absent.
  int IndexOf(std::string_view code) const;

 protected:
  TGIS_CodeList(const char* wgs84Code, const char* wgs72Code) : wgs84Code_(wgs84Code), wgs72Code_(wgs72Code) {}
  ~TGIS_CodeList() = default;
  // The entry of that code: the present one, or a new one put in its sorted place.
  T* Slot(std::string_view code);

  std::vector<std::unique_ptr<T>> items_;
  int wgs84_ = -1;
  int wgs72_ = -1;

 private:
  const char* wgs84Code_;
  const char* wgs72Code_;
};

// Owns its ellipsoids.
class TGIS_EllipsoidList : public TGIS_CodeList<TGIS_Ellipsoid> {
 public:
  TGIS_EllipsoidList();

  // An inverse flattening of 0 (or infinity) gives a sphere. A present code
  // takes the new values in the same object, so references held elsewhere
  // stay valid and see them.
  TGIS_Ellipsoid* AddEllipsoid(std::string_view code, std::string_view description, long double semiMajor,
                               long double inverseFlattening);

  // A code already in the global list returns that ellipsoid and reads nothing
  // more, so a file cannot change a catalogue entry. Otherwise a non-empty code
  // adds the ellipsoid described by the keys to the global list and returns
  // null; an empty code adds nothing. A semi-major axis that is not a positive
  // number, or a flattening outside [0, 1), raises "0003 Ini params are
  // incorrect" and adds nothing.
  static TGIS_Ellipsoid* ReadFromIni(TGIS_Ini& ini);
  // Code, description, semi-major axis and flattening (f itself) of the
  // ellipsoid of that code in the global list; an unknown code writes nothing.
  static void WriteToIni(TGIS_Ini& ini, std::string_view code);

 private:
  TGIS_Ellipsoid* Put(std::string_view code, std::string_view description, long double semiMajor,
                      long double flattening);

  friend const TGIS_Ellipsoid* GetWGS84Ellipsoid();
  friend const TGIS_Ellipsoid* GetWGS72Ellipsoid();
};

// ---------------------------------------------------------------------------
// Datums

// How a datum reaches WGS 84.
enum : std::uint8_t {
  gisDatumMethodWGS84 = 0,       // WGS 84 itself
  gisDatumMethodWGS72 = 1,       // the fixed WGS 72 formula
  gisDatumMethodMolodensky = 2,  // three translations
  gisDatumMethodHelmert = 3,     // translations, rotations, scale
};

class TGIS_Datum {
 public:
  std::uint8_t Method = gisDatumMethodWGS84;
  std::string Code;
  std::string Description;
  std::string Ellipsoid;  // code in the ellipsoid list
  double DeltaX = 0;      // translation to WGS 84, metres
  double DeltaY = 0;
  double DeltaZ = 0;
  double SigmaX = 0;  // stated accuracy, metres (-1 unknown); carried only
  double SigmaY = 0;
  double SigmaZ = 0;
  double RotationX = 0;  // radians (seven-parameter datums only)
  double RotationY = 0;
  double RotationZ = 0;
  TGIS_Extent Validity;  // longitude XMin..XMax, latitude YMin..YMax, radians
  double Scale = 1.0;    // 1 for methods 0 to 2; the scale difference for method 3

  // The datum's ellipsoid, looked up in the global list at each call; an
  // unknown code raises "0200 Ellipsoid "..." not found".
  const TGIS_Ellipsoid* GetEllipsoid() const;

  // Geodetic points. Methods 1 to 3 check the validity box first (0230).
  // Three-parameter datums use the Molodensky formula within 89.75° of the
  // equator and the translation through geocentric coordinates beyond it;
  // seven-parameter datums always go through geocentric coordinates, so their
  // rotations and scale act everywhere. Longitudes come back in (-π, π].
  // The datum's ellipsoid is looked up once per call (0200 when unknown,
  // raised before any point is touched).
  TGIS_TransformResult GeodeticToWGS84(TGIS_PointArray points) const;
  TGIS_TransformResult GeodeticFromWGS84(TGIS_PointArray points) const;
  // Geocentric points; no validity box of their own (the WGS 72 datum is
  // checked inside its geodetic step).
  TGIS_TransformResult GeocentricToWGS84(TGIS_PointArray points) const;
  TGIS_TransformResult GeocentricFromWGS84(TGIS_PointArray points) const;
  // A method beyond the four known ones leaves the points as they are.
  // One point each; a failure raises its error and leaves Out unchanged.
  void GeodeticToWGS84(const TGIS_Point3& in, TGIS_Point3& out) const;
  void GeodeticFromWGS84(const TGIS_Point3& in, TGIS_Point3& out) const;
  void GeocentricToWGS84(const TGIS_Point3& in, TGIS_Point3& out) const;
  void GeocentricFromWGS84(const TGIS_Point3& in, TGIS_Point3& out) const;

  // Raises 0230 unless the geodetic point lies in Validity (edges included).
  // A box given past ±180° also takes the same longitudes in the usual form.
  void CheckValidity(const TGIS_Point3& point) const;
  // The same test without raising.
  bool IsValid(const TGIS_Point3& point) const;

 private:
  friend class TGIS_DatumList;
  friend class TGIS_CodeList<TGIS_Datum>;
  TGIS_Datum() = default;
  // Both directions of the shifts: Sign +1 to WGS 84, -1 from it.
  TGIS_TransformResult GeodeticShift(TGIS_PointArray points, int sign) const;
  TGIS_TransformResult GeocentricShift(TGIS_PointArray points, int sign) const;
  // The geocentric step of methods 2 and 3 on one point.
  void ShiftGeocentric(TGIS_Point3& p, int sign) const;
};

// Owns its datums.
class TGIS_DatumList : public TGIS_CodeList<TGIS_Datum> {
 public:
  TGIS_DatumList();

  // p1..p10 in the units of the tables (metres, degrees, arc-seconds):
  //  method 0, 1: ignored; no shift parameters, valid everywhere, scale 1.
  //  method 2: ΔX σX ΔY σY ΔZ σZ, then the box: latitude min, max, longitude min, max.
  //  method 3: ΔX ΔY ΔZ, rotations X Y Z, scale difference; p8..p10 ignored;
  //            valid everywhere.
  // A present code takes the new values in the same object.
  TGIS_Datum* AddDatum(std::uint8_t method, std::string_view code, std::string_view description,
                       std::string_view ellipsoid, double p1 = 0, double p2 = 0, double p3 = 0, double p4 = 0,
                       double p5 = 0, double p6 = 0, double p7 = 0, double p8 = 0, double p9 = 0, double p10 = 0);
  // "WGE", the datum every projection starts with.
  static TGIS_Datum* GetDefaultDatum();

  // A code already in the global list returns that datum and reads nothing
  // more. Otherwise a non-empty code adds a datum to the global list and
  // returns null: a seven-parameter one when any rotation key is non-zero
  // (valid everywhere; sigma and validity keys unused), else a three-parameter
  // one with its box (scale unused). An empty code adds nothing.
  static TGIS_Datum* ReadFromIni(TGIS_Ini& ini);
  // Every datum the same way, whatever its method: rotations in arc-seconds,
  // the box in degrees. An unknown code writes nothing.
  static void WriteToIni(TGIS_Ini& ini, std::string_view code);

};

// The process-wide lists (built on first use when start-up has not built them).
TGIS_EllipsoidList& GisEllipsoidList();
TGIS_DatumList& GisDatumList();
// Builds both lists with the 23 ellipsoids and 227 datums of the catalogue;
// does nothing when they exist.
void BuildDatumTables();

// The ellipsoids of "WE" and "WD", through their cached list positions.
const TGIS_Ellipsoid* GetWGS84Ellipsoid();
const TGIS_Ellipsoid* GetWGS72Ellipsoid();

// The standard Molodensky shift of geodetic points from the source ellipsoid
// to the target one by the translations dx, dy, dz (metres). The longitude of
// the result is brought into (-π, π]. Only points that are not numbers fail
// (0210, 0211).
TGIS_TransformResult MolodenskyShift(TGIS_PointArray points, const TGIS_Ellipsoid& source,
                                     const TGIS_Ellipsoid& target, double dx, double dy, double dz);
void MolodenskyShift(const TGIS_Point3& in, const TGIS_Ellipsoid& source, const TGIS_Ellipsoid& target, double dx,
                     double dy, double dz, TGIS_Point3& out);
