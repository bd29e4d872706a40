#pragma once
// Coordinate systems named by short codes ("GED", "GEC", "MER" ...): the common
// base of every projection (parameters, datum, cached ellipsoid constants,
// range warnings, the "Projection.*" keys of project and layer files), the
// registry that holds one prototype object per code, the two unprojected
// systems, the projections themselves, and the chain that converts points
// from one system to another (a layer's to the viewer's).
//
// A projection converts between geodetic coordinates (longitude, latitude in
// radians, height in metres) and projected ones (easting, northing in metres,
// height) of one datum; shifting between datums is the datums' business
// (GisDatums.h). Heights pass through unchanged, except in "GEC".
//
// The base class runs what every projection shares, once for a whole array of
// points (ProjectArray, UnprojectArray):
//   forward: a point marked on input fails; the latitude and the longitude are
//     checked against the projection's Domain (clamped with a warning, or the
//     point fails); the longitude is taken relative to the central meridian and
//     wrapped into [-π, π]; Forward; the false origin is added;
//   inverse: a point marked on input fails; the easting and northing are
//     checked against the valid ranges around the false origin (clamped with a
//     warning, or the point fails); the false origin is taken off; Inverse; the
//     central meridian is added and the longitude wrapped into [-π, π].
// A point fails, rather than stopping the call, as described in GisDatums.h.
// Warnings are collected per call, each kind once, in the order of the checks.
//
// Every projection is a small class of the same shape, in its own
// GisProjections_<name>.cpp: GetCode, GetDescription, GetParameterMask, a
// constructor that sets its defaults and Domain and ends with Prepare,
// CheckParameters (the bounds of the parameters it uses), Prepare (base first,
// then its own constants and valid ranges), Forward and Inverse (its formulas
// on normalised input), Clone.
//
// An object never computes from a state it refused. A SetDatum or
// SetParameters that fails (an unknown or unusable ellipsoid, a parameter that
// is not a finite number, a parameter set the projection cannot solve) raises
// its error and leaves the object refusing: every transform then raises
// "0235 Projection is not solvable for current parameters" until what was
// refused is replaced by something Prepare accepts (a refused datum by a
// datum, or by parameters that make it solvable; refused parameters by
// parameters), and repeating the refused call raises again. A refused datum
// stays named by the object (what was applied before a failure stays
// applied); refused parameter values are not stored.
//
// The registry's objects are prototypes. A holder (a layer, the viewer) keeps
// its own copy (Clone, or what TGIS_ProjectionList::ReadFromIni returns), so
// reading the keys of one file never changes the projection of another holder.
#include <complex>
#include <cstdint>
#include <memory>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

#include "GisDatums.h"

class TGIS_Ini;

// Bits of GetParameterMask: which parameters a projection uses.
using TGIS_ProjectionParameterSet = std::uint16_t;
enum : TGIS_ProjectionParameterSet {
  gisPrjCentralMeridian = 1,
  gisPrjOriginLatitude = 2,
  gisPrjFalseEasting = 4,
  gisPrjFalseNorthing = 8,
  gisPrjStandardParallel1 = 16,
  gisPrjStandardParallel2 = 32,
  gisPrjZone = 64,
  gisPrjScaleFactor = 128,
  gisPrjAzimuth = 512,
  gisPrjPoint1 = 1024,  // LongitudeOfPoint1 and LatitudeOfPoint1
  gisPrjPoint2 = 2048,  // LongitudeOfPoint2 and LatitudeOfPoint2
};

// The parameters of a projection. Angles in radians, lengths in metres.
// LongitudeOfCenter and LatitudeOfCenter are kept and written to the keys;
// no projection here uses them.
struct TGIS_ProjectionParameters {
  std::int32_t Zone = 0;
  double CentralMeridian = 0;
  double OriginLatitude = 0;
  double FalseEasting = 0;
  double FalseNorthing = 0;
  double StandardParallel1 = 0;
  double StandardParallel2 = 0;
  double ScaleFactor = 1.0;
  double LongitudeOfCenter = 0;
  double LatitudeOfCenter = 0;
  double Azimuth = 0;
  double LongitudeOfPoint1 = 0;
  double LatitudeOfPoint1 = 0;
  double LongitudeOfPoint2 = 0;
  double LatitudeOfPoint2 = 0;
};

class TGIS_ProjectionAbstract {
 public:
  virtual ~TGIS_ProjectionAbstract();

  // An independent object of the same class with the same parameters, datum
  // and state (a refusing object gives a refusing copy).
  virtual std::unique_ptr<TGIS_ProjectionAbstract> Clone() const = 0;

  virtual std::string GetCode() const = 0;
  virtual std::string GetDescription() const = 0;
  virtual TGIS_ProjectionParameterSet GetParameterMask() const { return 0; }

  // The parameters as stored (after the projection's clamps and Prepare).
  const TGIS_ProjectionParameters& Parameters() const { return params_; }
  // The one way to change the parameters: those of the mask are checked
  // (not a finite number: refused with 0235), clamped to the projection's
  // bounds with a warning, stored, and Prepare runs; the others are ignored
  // and keep their values. When Prepare fails on the datum held, the previous
  // parameters are put back and the object refuses; with a refused datum the
  // new parameters are kept for the next datum.
  void SetParameters(const TGIS_ProjectionParameters& parameters);
  // Stores the datum and runs Prepare, unless it is the datum already held
  // and the object is not refusing. A null datum is refused (0235) and not
  // stored.
  void SetDatum(const TGIS_Datum* datum);
  const TGIS_Datum* GetDatum() const { return datum_; }
  // The datum's ellipsoid as of the last Prepare that succeeded.
  const TGIS_Ellipsoid* GetEllipsoid() const { return ellipsoid_; }
  // Half width and half height of the accepted eastings and northings around
  // the false origin.
  double ValidRangeX() const { return validRangeX_; }
  double ValidRangeY() const { return validRangeY_; }
  // False after a refused SetDatum or SetParameters, until both are accepted.
  bool IsUsable() const { return !datumRefused_ && !parametersRefused_; }

  // Geodetic -> projected, in place. Raises 0235 (touching no point) when the
  // object is refusing.
  TGIS_TransformResult ProjectArray(TGIS_PointArray points);
  // Projected -> geodetic, in place.
  TGIS_TransformResult UnprojectArray(TGIS_PointArray points);
  // One point each, through the array call; a failed point raises its error
  // and leaves Out unchanged.
  void Project(const TGIS_Point3& in, TGIS_Point3& out);
  void Unproject(const TGIS_Point3& in, TGIS_Point3& out);

  // Keeps the warnings of the current operation, joined by carriage returns;
  // the first warning of an operation replaces those of earlier ones.
  void AddWarning(const std::string& text);

  // Datum and parameters from the "Projection.*" keys of the ini's current
  // section; a missing key keeps the current value. A code that is not this
  // projection's, an unknown datum, or a refusal of SetDatum or SetParameters
  // raises "0003 Ini params are incorrect" (what was applied before stays).
  void ReadParamsFromIni(TGIS_Ini& ini);
  // The code, the datum's code and all 15 parameters, whatever the mask.
  void WriteParamsToIni(TGIS_Ini& ini) const;

  std::string WarningText;
  int WarningCount = 0;  // warnings of the current operation

 protected:
  // Datum "WGE" with its ellipsoid, scale factor 1, every other parameter 0.
  // Prepare is left to the subclass's constructor.
  TGIS_ProjectionAbstract();
  TGIS_ProjectionAbstract(const TGIS_ProjectionAbstract&) = default;
  TGIS_ProjectionAbstract& operator=(const TGIS_ProjectionAbstract&) = delete;

  // The coordinates a projection takes, set by its constructor.
  struct TGIS_ProjectionDomain {
    // Latitudes beyond ±LatitudeLimit and longitudes outside
    // [LongitudeMin, LongitudeMax] are clamped with "0240"/"0241" warnings, or
    // fail with 0210/0211 when Refuse is set.
    double LatitudeLimit = std::numbers::pi / 2;
    double LongitudeMin = -std::numbers::pi;
    double LongitudeMax = 2 * std::numbers::pi;
    // Eastings and northings farther than the valid ranges from the false
    // origin are clamped with "0243"/"0242" warnings, or fail with 0215/0216
    // when Refuse is set; no check when false.
    bool CheckProjected = true;
    bool Refuse = false;
    // Longitudes relative to the central meridian, wrapped into [-π, π];
    // when false, Forward and Inverse see and give the longitude as it is.
    bool Normalise = true;
    // The projected side is geocentric X, Y, Z: arrays must carry heights.
    bool GeocentricZ = false;
  };

  // Clamps the angles of the mask to the projection's bounds, each with
  // AddWarning of its message. The base: origin latitude and standard
  // parallels to [-π/2, π/2], central meridian to [-π, 2π].
  virtual void CheckParameters(TGIS_ProjectionParameters& parameters);
  // Value below Low becomes Low, above High becomes High, each with Warning.
  void ClampParameter(double& value, double low, double high, const std::string& warning);
  // Recomputes every derived constant. The base takes the datum's ellipsoid
  // (raising 0200 when it is unknown) and caches its constants; an ellipsoid
  // with which nothing can be projected (semi-major axis not a positive
  // number, eccentricity not below 1) raises "0235 Projection is not solvable
  // for current parameters". Overrides call the base first and raise 0235 for
  // parameters they cannot solve.
  virtual void Prepare();
  // The formulas on one normalised point: Forward takes the longitude
  // relative to the central meridian (within [-π, π]) and the latitude (within
  // the Domain) in X and Y, and gives the easting and northing relative to the
  // false origin; Inverse the other way round. Z is the height. A point the
  // formulas cannot convert returns its fault (the base then marks it).
  virtual TGIS_TransformFault Forward(TGIS_Point3& p) const = 0;
  virtual TGIS_TransformFault Inverse(TGIS_Point3& p) const = 0;

  TGIS_ProjectionParameters params_;
  TGIS_ProjectionDomain domain_;
  double validRangeX_ = 0;
  double validRangeY_ = 0;

  // The ellipsoid's constants, refreshed by Prepare.
  double A = 0;    // semi-major axis
  double B = 0;    // semi-minor axis
  double A2 = 0;   // a²
  double B2 = 0;   // b²
  double E2 = 0;   // first eccentricity squared
  double E = 0;    // first eccentricity
  double EP2 = 0;  // second eccentricity squared

 private:
  // Raises 0235 when the object is refusing.
  void RequireUsable() const;
  // Sets WarningText from the warning bits of one call.
  void ReportWarnings(unsigned warnings, const std::string* const* texts, int count);

 protected:
  // Records Text from inside Forward or Inverse, once per call: a text the
  // call has already recorded is not repeated. The formulas keep no state;
  // the warnings of the call are all they leave on the object, which is
  // never a const one.
  void NoteWarning(const std::string& text) const;

 private:
  // The texts NoteWarning recorded in this call, so that a formula noting a
  // warning for every point of a large array only compares a pointer. A call
  // notes at most a handful of distinct texts.
  static constexpr int kNotedMax = 4;
  mutable const std::string* noted_[kNotedMax] = {};
  mutable int notedCount_ = 0;

  const TGIS_Datum* datum_ = nullptr;
  const TGIS_Ellipsoid* ellipsoid_ = nullptr;
  bool datumRefused_ = false;       // Prepare failed on the datum held, and no Prepare succeeded since
  bool parametersRefused_ = false;  // the last SetParameters was refused, its values not stored
};

// The registry: one prototype per code, codes compared without regard to
// letter case. Owns its objects.
class TGIS_ProjectionList {
 public:
  TGIS_ProjectionList();
  ~TGIS_ProjectionList();  // frees the objects, last entry first
  TGIS_ProjectionList(const TGIS_ProjectionList&) = delete;
  TGIS_ProjectionList& operator=(const TGIS_ProjectionList&) = delete;

  // Under the projection's own code; an object already there is freed and the
  // entry keeps its place.
  void AddProjection(std::unique_ptr<TGIS_ProjectionAbstract> projection);
  // The prototype of a code, or null; it stays owned by the list. A holder
  // that wants to set parameters takes a Clone.
  TGIS_ProjectionAbstract* FindByCode(std::string_view code) const;
  TGIS_ProjectionAbstract* GetByIndex(int index) const;
  int Count() const { return static_cast<int>(items_.size()); }

  // Reads "Projection.Code"; an empty or unknown code gives null and reads
  // nothing else. Otherwise a new object for the caller, its datum and
  // parameters read from the keys (ReadParamsFromIni): a copy of Current when
  // Current has that code (so keys missing here keep what an earlier file
  // gave the holder), else a copy of the prototype. Errors of the keys raise
  // "0003 Ini params are incorrect" and change neither Current nor the prototype.
  static std::unique_ptr<TGIS_ProjectionAbstract> ReadFromIni(TGIS_Ini& ini,
                                                              const TGIS_ProjectionAbstract* current = nullptr);
  // Null writes an empty "Projection.Code" and nothing else.
  static void WriteToIni(TGIS_Ini& ini, const TGIS_ProjectionAbstract* projection);

 private:
  std::vector<std::unique_ptr<TGIS_ProjectionAbstract>> items_;
};

// The process-wide registry (registered on first use when start-up has not).
TGIS_ProjectionList& GisProjectionList();
// Builds the datum tables when needed, then creates the registry with one
// prototype of every system; does nothing when the registry exists.
void RegisterProjections();

// ---------------------------------------------------------------------------
// From one coordinate system to another
//
// The conversion a layer makes for every vertex it draws in a viewer: the
// inverse of the source projection, its datum to WGS 84, WGS 84 into the
// target's datum, the forward of the target projection. A null projection
// stands for geodetic coordinates on WGS 84. Each step runs over the whole
// array; a point that fails at one step is marked and passed over by the
// steps after it. The projections are not owned and must outlive the chain;
// their warnings are those of their last step.
class TGIS_CoordinateChain {
 public:
  TGIS_CoordinateChain(TGIS_ProjectionAbstract* source, TGIS_ProjectionAbstract* target)
      : source_(source), target_(target) {}

  // Source -> target, in place. Failed counts the points marked at the end;
  // the fault is that of the first failure of the earliest step that had one.
  TGIS_TransformResult Forward(TGIS_PointArray points);
  // Target -> source, in place.
  TGIS_TransformResult Backward(TGIS_PointArray points);
  // One point each; a failed point raises its error and leaves Out unchanged.
  void Forward(const TGIS_Point3& in, TGIS_Point3& out);
  void Backward(const TGIS_Point3& in, TGIS_Point3& out);

 private:
  TGIS_ProjectionAbstract* source_;
  TGIS_ProjectionAbstract* target_;
};

// ---------------------------------------------------------------------------
// Numeric helpers of the projections

// centre - tolerance < value < centre + tolerance.
bool GisIsNear(double tolerance, double centre, double value);

using TGIS_Complex = std::complex<double>;
// c0·z + c1·z² + ... + cn·z^(n+1) by Horner's scheme; Coefficients holds c0..cn.
TGIS_Complex GisComplexPolynomial(TGIS_Complex z, const TGIS_Complex* coefficients, int n);
// The same value and, in the same pass, its derivative c0 + 2c1·z + ... + (n+1)cn·z^n.
void GisComplexPolynomialDerivative(TGIS_Complex z, const TGIS_Complex* coefficients, int n, TGIS_Complex& value,
                                    TGIS_Complex& derivative);

// A central meridian above π is kept as the same meridian west of Greenwich
// (the projections take it from [−π, 2π]).
void GisWrapCentralMeridian(TGIS_ProjectionParameters& p);

// The radius of the sphere with the area of the ellipsoid (A, E2).
long double GisAuthalicRadius(long double a, long double e2);

// The meridian distance M(φ) = a·(c0·φ − c2·sin 2φ + c4·sin 4φ − c6·sin 6φ)
// to the third power of e², and its footpoint latitude from μ = M/(a·c0) by
// the series in e1 = (1 − √(1 − e²))/(1 + √(1 − e²)) to its fourth power.
// The coefficients are worked out in long double once; the sums per point
// are taken in double. Both series continue smoothly beyond the poles
// (M(π − φ) = 2·M(π/2) − M(φ)).
void GisMeridianSeries(long double e2, double& c0, double& c2, double& c4, double& c6);
// Σ k[i]·sin(2(i+1)θ) for i = 0..3, summed by Clenshaw's recurrence from
// sin θ and cos θ alone (one sine and cosine instead of four sines).
double GisSumOfSines(const double (&k)[4], double sinTheta, double cosTheta);
void GisFootpointSeries(long double e2, double& j1, double& j2, double& j3, double& j4);
double GisMeridianDistance(double a, double phi, double c0, double c2, double c4, double c6);
double GisFootpoint(double mu, double j1, double j2, double j3, double j4);

// ---------------------------------------------------------------------------
// Unprojected systems

// "GED": geodetic coordinates as they are; no range checks, no wrap.
class TGIS_ProjectionGeodetic : public TGIS_ProjectionAbstract {
 public:
  TGIS_ProjectionGeodetic();
  std::unique_ptr<TGIS_ProjectionAbstract> Clone() const override;
  std::string GetCode() const override;
  std::string GetDescription() const override;

 protected:
  TGIS_TransformFault Forward(TGIS_Point3& p) const override;
  TGIS_TransformFault Inverse(TGIS_Point3& p) const override;
};

// "GEC": geocentric X, Y, Z on the datum's ellipsoid; a latitude outside
// [-π/2, π/2] or a longitude outside [-π, π] fails with 0210/0211. Geocentric
// points need their Z (arrays without heights are a programming error).
class TGIS_ProjectionGeocentric : public TGIS_ProjectionAbstract {
 public:
  TGIS_ProjectionGeocentric();
  std::unique_ptr<TGIS_ProjectionAbstract> Clone() const override;
  std::string GetCode() const override;
  std::string GetDescription() const override;

 protected:
  TGIS_TransformFault Forward(TGIS_Point3& p) const override;
  TGIS_TransformFault Inverse(TGIS_Point3& p) const override;
};

// ---------------------------------------------------------------------------
// Projections

// "MER": the normal-aspect conformal cylinder on the ellipsoid. OriginLatitude
// is the latitude of true scale and sets ScaleFactor; latitudes are clamped to
// ±89.75°.
class TGIS_ProjectionMercator : public TGIS_ProjectionAbstract {
 public:
  TGIS_ProjectionMercator();
  std::unique_ptr<TGIS_ProjectionAbstract> Clone() const override;
  std::string GetCode() const override;
  std::string GetDescription() const override;
  TGIS_ProjectionParameterSet GetParameterMask() const override;

 protected:
  void CheckParameters(TGIS_ProjectionParameters& parameters) override;
  void Prepare() override;
  TGIS_TransformFault Forward(TGIS_Point3& p) const override;
  TGIS_TransformFault Inverse(TGIS_Point3& p) const override;

 private:
  double aK0_ = 0;  // a·k0
  double e_ = 0;    // e
  // Series for e·atanh(e·sin φ) in powers of sin² φ, used when it converges
  // fast (every ellipsoid of the catalogue).
  bool series_ = true;
  double atanhSeries_[8] = {};
  // Series for the geodetic latitude from the conformal latitude: the
  // factors of sin 2χ .. sin 10χ.
  double c2_ = 0, c4_ = 0, c6_ = 0, c8_ = 0, c10_ = 0;
};

// ---------------------------------------------------------------------------
// Conic projections (GisProjections_conic.cpp)
//
// All four on the ellipsoid of the datum, after Snyder's ellipsoidal formulas.
// A central meridian above π is stored minus 2π.

// "ALB": Albers equal-area conic with two standard parallels (one when they
// are equal). Parameters whose cone constant is 0 (parallels symmetric about
// the equator) are not solvable (0235).
class TGIS_ProjectionAlbers : public TGIS_ProjectionAbstract {
 public:
  TGIS_ProjectionAlbers();
  std::unique_ptr<TGIS_ProjectionAbstract> Clone() const override;
  std::string GetCode() const override;
  std::string GetDescription() const override;
  TGIS_ProjectionParameterSet GetParameterMask() const override;

 protected:
  void Prepare() override;
  TGIS_TransformFault Forward(TGIS_Point3& p) const override;
  TGIS_TransformFault Inverse(TGIS_Point3& p) const override;

 private:
  // q(φ) of the authalic latitude, 2·sin φ on a sphere.
  double Q(double phi) const;
  double n_ = 0, c_ = 0, rho0_ = 0;
  double oneMinusE2_ = 0, twoE_ = 0;
  double qp_ = 0;  // q at the pole
};

// "LAM": Lambert conformal conic with two standard parallels (one when they
// are equal), each within ±89°. The pole on the far side of the cone cannot
// be shown: it fails with 0235.
class TGIS_ProjectionLambert : public TGIS_ProjectionAbstract {
 public:
  TGIS_ProjectionLambert();
  std::unique_ptr<TGIS_ProjectionAbstract> Clone() const override;
  std::string GetCode() const override;
  std::string GetDescription() const override;
  TGIS_ProjectionParameterSet GetParameterMask() const override;

 protected:
  void CheckParameters(TGIS_ProjectionParameters& parameters) override;
  void Prepare() override;
  TGIS_TransformFault Forward(TGIS_Point3& p) const override;
  TGIS_TransformFault Inverse(TGIS_Point3& p) const override;

 private:
  double T(double phi) const;
  double n_ = 0, aF_ = 0, rho0_ = 0;
};

// "BON": Bonne, OriginLatitude being its standard parallel; on the equator it
// is the sinusoidal projection, its limit.
class TGIS_ProjectionBonne : public TGIS_ProjectionAbstract {
 public:
  TGIS_ProjectionBonne();
  std::unique_ptr<TGIS_ProjectionAbstract> Clone() const override;
  std::string GetCode() const override;
  std::string GetDescription() const override;
  TGIS_ProjectionParameterSet GetParameterMask() const override;

 protected:
  void Prepare() override;
  TGIS_TransformFault Forward(TGIS_Point3& p) const override;
  TGIS_TransformFault Inverse(TGIS_Point3& p) const override;

 private:
  double M(double phi) const;  // meridian distance
  double Footpoint(double mu) const;
  double c0_ = 0, c2_ = 0, c4_ = 0, c6_ = 0;
  double j1_ = 0, j2_ = 0, j3_ = 0, j4_ = 0;
  double m1_ = 0, k_ = 0;
  bool sinusoidal_ = false;  // standard parallel on the equator
};

// "PLC": the American polyconic. Unproject accepts eastings up to about half
// the equator's length and northings up to those of ±41° half a turn from the
// central meridian.
class TGIS_ProjectionPolyconic : public TGIS_ProjectionAbstract {
 public:
  TGIS_ProjectionPolyconic();
  std::unique_ptr<TGIS_ProjectionAbstract> Clone() const override;
  std::string GetCode() const override;
  std::string GetDescription() const override;
  TGIS_ProjectionParameterSet GetParameterMask() const override;

 protected:
  void Prepare() override;
  TGIS_TransformFault Forward(TGIS_Point3& p) const override;
  TGIS_TransformFault Inverse(TGIS_Point3& p) const override;

 private:
  double M(double phi) const;  // meridian distance
  double c0_ = 0, c2_ = 0, c4_ = 0, c6_ = 0;
  double m0_ = 0;
};

// (end of the conic projections)

// ---------------------------------------------------------------------------
// Cylindrical projections (GisProjections_cylindrical.cpp)

// "CEA": the normal-aspect equal-area cylinder on the ellipsoid, true to scale
// on the parallel OriginLatitude. A standard parallel at a pole cannot be
// solved (the cylinder would shrink to a line): 0235.
class TGIS_ProjectionCEA : public TGIS_ProjectionAbstract {
 public:
  TGIS_ProjectionCEA();
  std::unique_ptr<TGIS_ProjectionAbstract> Clone() const override;
  std::string GetCode() const override;
  std::string GetDescription() const override;
  TGIS_ProjectionParameterSet GetParameterMask() const override;

 protected:
  void Prepare() override;
  TGIS_TransformFault Forward(TGIS_Point3& p) const override;
  TGIS_TransformFault Inverse(TGIS_Point3& p) const override;

 private:
  double e_ = 0, e2_ = 0;
  double aK_ = 0;       // a·k, metres per radian of longitude
  double halfAOverK_ = 0;  // a/(2k)
  double qp_ = 0;       // q at the pole
  double a2_ = 0, a4_ = 0, a6_ = 0;  // authalic to geodetic latitude
};

// "TCE": the transverse equal-area cylinder on the ellipsoid, touching along
// the central meridian with scale ScaleFactor; northings count from
// OriginLatitude. The hemisphere away from the central meridian continues the
// northings beyond the poles, so every point has its own image. A scale
// factor of 0 cannot be solved: 0235.
class TGIS_ProjectionTCEA : public TGIS_ProjectionAbstract {
 public:
  TGIS_ProjectionTCEA();
  std::unique_ptr<TGIS_ProjectionAbstract> Clone() const override;
  std::string GetCode() const override;
  std::string GetDescription() const override;
  TGIS_ProjectionParameterSet GetParameterMask() const override;

 protected:
  void Prepare() override;
  TGIS_TransformFault Forward(TGIS_Point3& p) const override;
  TGIS_TransformFault Inverse(TGIS_Point3& p) const override;

 private:
  // cos φc / cos βc for the authalic latitude βc (sin and cos given), with
  // φc = βc + Shift: no division, also at the poles.
  double CosRatio(double sinBeta, double cosBeta, double& shift) const;
  double e_ = 0, e2_ = 0, a_ = 0, k0_ = 1;
  double qp_ = 0;
  double a2_ = 0, a4_ = 0, a6_ = 0;            // authalic to geodetic latitude
  double c0_ = 0, c2_ = 0, c4_ = 0, c6_ = 0;   // meridian distance
  double j1_ = 0, j2_ = 0, j3_ = 0, j4_ = 0;   // footpoint latitude
  double m0_ = 0;                              // meridian distance of the origin
  double yMin_ = 0, yMax_ = 0;                 // northings of the map, without the false northing
};

// "EQC": the equidistant cylinder on the sphere of the ellipsoid's area, true
// to scale on the parallel OriginLatitude. A standard parallel at a pole
// gives every point the false easting, and every easting the central meridian.
class TGIS_ProjectionEQC : public TGIS_ProjectionAbstract {
 public:
  TGIS_ProjectionEQC();
  std::unique_ptr<TGIS_ProjectionAbstract> Clone() const override;
  std::string GetCode() const override;
  std::string GetDescription() const override;
  TGIS_ProjectionParameterSet GetParameterMask() const override;

 protected:
  void Prepare() override;
  TGIS_TransformFault Forward(TGIS_Point3& p) const override;
  TGIS_TransformFault Inverse(TGIS_Point3& p) const override;

 private:
  double r_ = 0;   // authalic radius
  double rc_ = 0;  // R·cos φ1
};

// "MIL": Miller's cylinder on the sphere of the ellipsoid's area.
class TGIS_ProjectionMillerCyl : public TGIS_ProjectionAbstract {
 public:
  TGIS_ProjectionMillerCyl();
  std::unique_ptr<TGIS_ProjectionAbstract> Clone() const override;
  std::string GetCode() const override;
  std::string GetDescription() const override;
  TGIS_ProjectionParameterSet GetParameterMask() const override;

 protected:
  void Prepare() override;
  TGIS_TransformFault Forward(TGIS_Point3& p) const override;
  TGIS_TransformFault Inverse(TGIS_Point3& p) const override;

 private:
  double r_ = 0;  // authalic radius
};

// "CAS": Cassini on the ellipsoid by Snyder's series, meant for a few degrees
// around the central meridian; Unproject warns (0241) for a result more than
// 4° from it and returns the value.
class TGIS_ProjectionCassini : public TGIS_ProjectionAbstract {
 public:
  TGIS_ProjectionCassini();
  std::unique_ptr<TGIS_ProjectionAbstract> Clone() const override;
  std::string GetCode() const override;
  std::string GetDescription() const override;
  TGIS_ProjectionParameterSet GetParameterMask() const override;

 protected:
  void Prepare() override;
  TGIS_TransformFault Forward(TGIS_Point3& p) const override;
  TGIS_TransformFault Inverse(TGIS_Point3& p) const override;

 private:
  double a_ = 0, e2_ = 0, ep2_ = 0;
  double c0_ = 0, c2_ = 0, c4_ = 0, c6_ = 0;  // meridian distance
  double j1_ = 0, j2_ = 0, j3_ = 0, j4_ = 0;  // footpoint latitude
  double m0_ = 0;                             // meridian distance of the origin
  double yMin_ = 0, yMax_ = 0;                // northings of the map, without the false northing
};

// (end of the cylindrical projections)

// ---------------------------------------------------------------------------
// Pseudocylindrical projections (GisProjections_pseudocylindrical.cpp)

// "ROB": Robinson's table of parallel lengths and distances from the equator,
// interpolated, on a sphere of the semi-major axis; latitudes are clamped to
// ±89.75°.
class TGIS_ProjectionRobinson : public TGIS_ProjectionAbstract {
 public:
  TGIS_ProjectionRobinson();
  std::unique_ptr<TGIS_ProjectionAbstract> Clone() const override;
  std::string GetCode() const override;
  std::string GetDescription() const override;
  TGIS_ProjectionParameterSet GetParameterMask() const override;

 protected:
  void CheckParameters(TGIS_ProjectionParameters& parameters) override;
  void Prepare() override;
  TGIS_TransformFault Forward(TGIS_Point3& p) const override;
  TGIS_TransformFault Inverse(TGIS_Point3& p) const override;

 private:
  double a_ = 0;  // the radius: the semi-major axis
};

// "MOL": the equal-area ellipse on the sphere of the ellipsoid's area.
class TGIS_ProjectionMollweide : public TGIS_ProjectionAbstract {
 public:
  TGIS_ProjectionMollweide();
  std::unique_ptr<TGIS_ProjectionAbstract> Clone() const override;
  std::string GetCode() const override;
  std::string GetDescription() const override;
  TGIS_ProjectionParameterSet GetParameterMask() const override;

 protected:
  void CheckParameters(TGIS_ProjectionParameters& parameters) override;
  void Prepare() override;
  TGIS_TransformFault Forward(TGIS_Point3& p) const override;
  TGIS_TransformFault Inverse(TGIS_Point3& p) const override;

 private:
  double r_ = 0;        // authalic radius
  double sqrt2R_ = 0;   // √2·R
  double sqrt8R_ = 0;   // √8·R
};

// "EC4": Eckert IV on the sphere of the ellipsoid's area.
class TGIS_ProjectionEckert4 : public TGIS_ProjectionAbstract {
 public:
  TGIS_ProjectionEckert4();
  std::unique_ptr<TGIS_ProjectionAbstract> Clone() const override;
  std::string GetCode() const override;
  std::string GetDescription() const override;
  TGIS_ProjectionParameterSet GetParameterMask() const override;

 protected:
  void CheckParameters(TGIS_ProjectionParameters& parameters) override;
  void Prepare() override;
  TGIS_TransformFault Forward(TGIS_Point3& p) const override;
  TGIS_TransformFault Inverse(TGIS_Point3& p) const override;

 private:
  double r_ = 0;
  double cx_ = 0;  // 0.4222382·R
  double cy_ = 0;  // 1.3265004·R
};

// "EC6": Eckert VI on the sphere of the ellipsoid's area.
class TGIS_ProjectionEckert6 : public TGIS_ProjectionAbstract {
 public:
  TGIS_ProjectionEckert6();
  std::unique_ptr<TGIS_ProjectionAbstract> Clone() const override;
  std::string GetCode() const override;
  std::string GetDescription() const override;
  TGIS_ProjectionParameterSet GetParameterMask() const override;

 protected:
  void CheckParameters(TGIS_ProjectionParameters& parameters) override;
  void Prepare() override;
  TGIS_TransformFault Forward(TGIS_Point3& p) const override;
  TGIS_TransformFault Inverse(TGIS_Point3& p) const override;

 private:
  double r_ = 0;
  double k_ = 0;  // R/√(2 + π)
};

// "WA4": Wagner IV on the sphere of the ellipsoid's area.
class TGIS_ProjectionWagner4 : public TGIS_ProjectionAbstract {
 public:
  TGIS_ProjectionWagner4();
  std::unique_ptr<TGIS_ProjectionAbstract> Clone() const override;
  std::string GetCode() const override;
  std::string GetDescription() const override;
  TGIS_ProjectionParameterSet GetParameterMask() const override;

 protected:
  void CheckParameters(TGIS_ProjectionParameters& parameters) override;
  void Prepare() override;
  TGIS_TransformFault Forward(TGIS_Point3& p) const override;
  TGIS_TransformFault Inverse(TGIS_Point3& p) const override;

 private:
  double r_ = 0;
  double cx_ = 0;  // 0.8631·R
  double cy_ = 0;  // 1.56548·R
};

// "WA7": Wagner VII on the sphere of the ellipsoid's area.
class TGIS_ProjectionWagner7 : public TGIS_ProjectionAbstract {
 public:
  TGIS_ProjectionWagner7();
  std::unique_ptr<TGIS_ProjectionAbstract> Clone() const override;
  std::string GetCode() const override;
  std::string GetDescription() const override;
  TGIS_ProjectionParameterSet GetParameterMask() const override;

 protected:
  void CheckParameters(TGIS_ProjectionParameters& parameters) override;
  void Prepare() override;
  TGIS_TransformFault Forward(TGIS_Point3& p) const override;
  TGIS_TransformFault Inverse(TGIS_Point3& p) const override;

 private:
  double r_ = 0;
};

// "SIN": the sinusoidal on the ellipsoid (the meridian distance and the
// footpoint latitude by their series).
class TGIS_ProjectionSinusoid : public TGIS_ProjectionAbstract {
 public:
  TGIS_ProjectionSinusoid();
  std::unique_ptr<TGIS_ProjectionAbstract> Clone() const override;
  std::string GetCode() const override;
  std::string GetDescription() const override;
  TGIS_ProjectionParameterSet GetParameterMask() const override;

 protected:
  void CheckParameters(TGIS_ProjectionParameters& parameters) override;
  void Prepare() override;
  TGIS_TransformFault Forward(TGIS_Point3& p) const override;
  TGIS_TransformFault Inverse(TGIS_Point3& p) const override;

 private:
  double a_ = 0, e2_ = 0;
  double c0_ = 0, c2_ = 0, c4_ = 0, c6_ = 0;  // meridian distance
  double j1_ = 0, j2_ = 0, j3_ = 0, j4_ = 0;  // footpoint latitude
  // M(φ) = a·(c0·φ − c2·sin 2φ + c4·sin 4φ − c6·sin 6φ).
  double MeridianDistance(double phi) const;
};

// (end of the pseudocylindrical projections)

// ---------------------------------------------------------------------------
// Orthographic, polar stereographic and Van der Grinten projections
// (GisProjections_azimuthal.cpp)

// "ORT": the orthographic view of the globe from far above the point
// (CentralMeridian, OriginLatitude), on the sphere of the ellipsoid's area.
// Points on the far side of the globe fail (0210, with the latitude): the
// view does not show them. The inverse takes eastings and northings within
// the radius of the false origin.
class TGIS_ProjectionOrthographic : public TGIS_ProjectionAbstract {
 public:
  TGIS_ProjectionOrthographic();
  std::unique_ptr<TGIS_ProjectionAbstract> Clone() const override;
  std::string GetCode() const override;
  std::string GetDescription() const override;
  TGIS_ProjectionParameterSet GetParameterMask() const override;

 protected:
  void Prepare() override;
  TGIS_TransformFault Forward(TGIS_Point3& p) const override;
  TGIS_TransformFault Inverse(TGIS_Point3& p) const override;

 private:
  double r_ = 0;       // authalic radius
  double sinLat0_ = 0;
  double cosLat0_ = 1;
};

// "POL": the polar stereographic projection on the ellipsoid. OriginLatitude
// is the latitude of true scale; its sign chooses the pole (negative: the
// south pole). CentralMeridian points from the pole towards the bottom of the
// map (north aspect) or the top (south aspect). Latitudes of the other
// hemisphere are taken as the equator, with the 0240 warning. A point whose
// latitude the inverse cannot settle fails with 0235.
class TGIS_ProjectionPolarStereographic : public TGIS_ProjectionAbstract {
 public:
  TGIS_ProjectionPolarStereographic();
  std::unique_ptr<TGIS_ProjectionAbstract> Clone() const override;
  std::string GetCode() const override;
  std::string GetDescription() const override;
  TGIS_ProjectionParameterSet GetParameterMask() const override;

 protected:
  void Prepare() override;
  TGIS_TransformFault Forward(TGIS_Point3& p) const override;
  TGIS_TransformFault Inverse(TGIS_Point3& p) const override;

 private:
  bool south_ = false;  // the south polar aspect
  double e_ = 0;
  double halfE_ = 0;    // e/2
  // ρ = scale_·t(φ): a·m_c/t_c, or 2a/K with true scale at the pole.
  double scale_ = 0;
};

// "GRI": the Van der Grinten world map in a circle, on the sphere of the
// ellipsoid's area.
class TGIS_ProjectionGrinten : public TGIS_ProjectionAbstract {
 public:
  TGIS_ProjectionGrinten();
  std::unique_ptr<TGIS_ProjectionAbstract> Clone() const override;
  std::string GetCode() const override;
  std::string GetDescription() const override;
  TGIS_ProjectionParameterSet GetParameterMask() const override;

 protected:
  void Prepare() override;
  TGIS_TransformFault Forward(TGIS_Point3& p) const override;
  TGIS_TransformFault Inverse(TGIS_Point3& p) const override;

 private:
  double r_ = 0;    // authalic radius
  double piR_ = 0;  // π·R, the radius of the map's circle
};

// (end of the orthographic, polar stereographic and Van der Grinten projections)

// ---------------------------------------------------------------------------
// The transverse Mercator family, Hotine oblique Mercator and the New Zealand
// map grid (GisProjections_tmerc.cpp)

// "TMR": the transverse Mercator on the ellipsoid by the series of Thomas to the
// eighth power of the longitude difference. Exact to a millimetre within
// about 6° of the central meridian, drifting beyond; longitudes more than 90°
// from it are taken as 90°. Eastings and northings outside the valid ranges
// fail (0215/0216) instead of being clamped.
class TGIS_ProjectionTransverseMercator : public TGIS_ProjectionAbstract {
 public:
  TGIS_ProjectionTransverseMercator();
  std::unique_ptr<TGIS_ProjectionAbstract> Clone() const override;
  std::string GetCode() const override;
  std::string GetDescription() const override;
  TGIS_ProjectionParameterSet GetParameterMask() const override;

  // The series shared with "UTM" (meridian arc and the two directions),
  // relative to the central meridian and the false origin.
  struct Series {
    double a = 0, e2 = 0, ep2 = 0;
    double a0 = 0, b = 0, c = 0, d = 0, e = 0;  // meridian-arc coefficients
    double f1 = 0, f2 = 0, f3 = 0, f4 = 0;      // footpoint series (GisFootpointSeries)
    void Set(double semiMajor, double semiMinor, double e2, double ep2);
    double Arc(double lat) const;  // meridian arc from the equator
    double Arc(double lat, double sinLat, double cosLat) const;
    void Forward(double dLon, double lat, double k0, double arc0, double& x, double& y) const;
    // False when the point gives no number.
    bool Inverse(double x, double y, double k0, double arc0, double& dLon, double& lat) const;
  };

 protected:
  void CheckParameters(TGIS_ProjectionParameters& parameters) override;
  void Prepare() override;
  TGIS_TransformFault Forward(TGIS_Point3& p) const override;
  TGIS_TransformFault Inverse(TGIS_Point3& p) const override;

 private:
  Series series_;
  double arc0_ = 0;  // meridian arc of the origin latitude
};

// "UTM": the transverse Mercator of a zone (1..60, negative for the southern
// hemisphere), scale 0.9996, false easting 500000 m, false northing 10000000 m
// for southern points. Zone 0 takes the zone of the first projected point and
// keeps it. Latitudes beyond ±84.5° fail (0210); eastings outside
// [100000, 900000] and northings outside [0, 10000000] fail (0215/0216), and
// so do results outside the zone's box (0225), and the inverse with zone 0.
class TGIS_ProjectionUTM : public TGIS_ProjectionAbstract {
 public:
  TGIS_ProjectionUTM();
  std::unique_ptr<TGIS_ProjectionAbstract> Clone() const override;
  std::string GetCode() const override;
  std::string GetDescription() const override;
  TGIS_ProjectionParameterSet GetParameterMask() const override;
  // The zone a point (longitude, latitude in radians) falls in, with the
  // Norwegian and Svalbard exceptions; negative in the southern hemisphere.
  static int ZoneOf(double lon, double lat);

 protected:
  void Prepare() override;
  TGIS_TransformFault Forward(TGIS_Point3& p) const override;
  TGIS_TransformFault Inverse(TGIS_Point3& p) const override;

 private:
  TGIS_ProjectionTransverseMercator::Series series_;
};

// "HOT": the Hotine oblique Mercator on the ellipsoid, its central line given
// by its centre (CentralMeridian, OriginLatitude) and its azimuth there;
// coordinates are counted from the centre, the grid turned by the azimuth.
// A centre on the equator or at a pole is refused (0220); points that map to
// infinity or whose latitude does not converge fail with 0235.
class TGIS_ProjectionHotine : public TGIS_ProjectionAbstract {
 public:
  TGIS_ProjectionHotine();
  std::unique_ptr<TGIS_ProjectionAbstract> Clone() const override;
  std::string GetCode() const override;
  std::string GetDescription() const override;
  TGIS_ProjectionParameterSet GetParameterMask() const override;

 protected:
  struct NoPrepare {};
  explicit TGIS_ProjectionHotine(NoPrepare) {}
  void CheckParameters(TGIS_ProjectionParameters& parameters) override;
  void Prepare() override;
  TGIS_TransformFault Forward(TGIS_Point3& p) const override;
  TGIS_TransformFault Inverse(TGIS_Point3& p) const override;
  // B, A, D, F, E of the centre latitude; raises 0220 for a centre on the
  // equator or at a pole.
  void PrepareConstants();
  // sin/cos of γ0 and α, and u0, from gamma0_ and the azimuth.
  void PrepareLine();
  double t(double lat) const;
  // The latitude of a value of t; false when it does not converge.
  bool LatitudeOf(double tValue, double& lat) const;

  double b_ = 0, a_ = 0, d_ = 0, e_ = 0, f_ = 0;
  double gamma0_ = 0, lon0_ = 0, u0_ = 0;
  double sinGamma0_ = 0, cosGamma0_ = 0, sinAlpha_ = 0, cosAlpha_ = 0;
};

// "HT2": the Hotine oblique Mercator whose central line runs through two
// points; the central meridian (the origin longitude) and the azimuth are
// derived and stored. Two points on one latitude are refused (0223), a first
// point or a centre on the equator or at a pole (0220).
class TGIS_ProjectionHotine2 : public TGIS_ProjectionHotine {
 public:
  TGIS_ProjectionHotine2();
  std::unique_ptr<TGIS_ProjectionAbstract> Clone() const override;
  std::string GetCode() const override;
  std::string GetDescription() const override;
  TGIS_ProjectionParameterSet GetParameterMask() const override;

 protected:
  void Prepare() override;
};

// "NZMG": the New Zealand map grid, its published complex polynomial on the
// datum "GEO"; fixed origin (173°E, 41°S), false origin (2510000, 6023150).
// An inverse whose Newton iteration does not converge fails with 0235.
class TGIS_ProjectionNZMG : public TGIS_ProjectionAbstract {
 public:
  TGIS_ProjectionNZMG();
  std::unique_ptr<TGIS_ProjectionAbstract> Clone() const override;
  std::string GetCode() const override;
  std::string GetDescription() const override;

 protected:
  void Prepare() override;
  TGIS_TransformFault Forward(TGIS_Point3& p) const override;
  TGIS_TransformFault Inverse(TGIS_Point3& p) const override;

 private:
  double a_ = 0;
};

// (end of the transverse Mercator family)
