#pragma once
// Coordinate systems named by short codes ("GED", "GEC", "MER" ...): the common
// base of every projection (parameters, datum, cached ellipsoid constants,
// range warnings, the "Projection.*" keys of project and layer files), the
// registry that holds one prototype object per code, the two unprojected
// systems and the projections themselves.
//
// A projection converts between geodetic coordinates (longitude, latitude in
// radians, height in metres) and projected ones (easting, northing in metres,
// height) of one datum; shifting between datums is the datums' business
// (GisDatums.h). Heights pass through unchanged, except in "GEC".
//
// Every projection is a small class of the same shape: GetCode,
// GetDescription, GetParameterMask, a constructor that sets its defaults and
// ends with Prepare, Prepare (base first, then its own constants and valid
// ranges), SetParameters (clamps the angles it uses with a warning, stores the
// parameters of its mask, Prepare), Project, Unproject and Clone. Each lives in
// its own GisProjections_<name>.cpp.
//
// The registry's objects are prototypes. A holder (a layer, the viewer) keeps
// its own copy (Clone, or what TGIS_ProjectionList::ReadFromIni returns), so
// reading the keys of one file never changes the projection of another holder.
#include <complex>
#include <cstdint>
#include <memory>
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

class TGIS_ProjectionAbstract {
 public:
  // Datum "WGE" with its ellipsoid, scale factor 1, every other parameter 0.
  // Prepare is left to the subclass's constructor.
  TGIS_ProjectionAbstract();
  virtual ~TGIS_ProjectionAbstract();

  // An independent object of the same class with the same parameters and datum.
  virtual std::unique_ptr<TGIS_ProjectionAbstract> Clone() const = 0;

  virtual std::string GetCode() const = 0;
  virtual std::string GetDescription() const = 0;
  virtual TGIS_ProjectionParameterSet GetParameterMask() const { return 0; }
  // Recomputes every derived constant. The base takes the datum's ellipsoid
  // (raising 0200 when it is unknown) and caches its constants; an ellipsoid
  // with which nothing can be projected (semi-major axis not a positive
  // number, eccentricity not below 1) raises "0235 Projection is not solvable
  // for current parameters".
  virtual void Prepare();
  // The one way to change the parameters. The base only runs Prepare, so
  // systems without parameters ignore them all.
  virtual void SetParameters(int zone, double centralMeridian, double originLatitude, double falseEasting,
                             double falseNorthing, double standardParallel1, double standardParallel2,
                             double scaleFactor, double longitudeOfCenter, double latitudeOfCenter, double azimuth,
                             double longitudeOfPoint1, double latitudeOfPoint1, double longitudeOfPoint2,
                             double latitudeOfPoint2);
  // Geodetic -> projected; out-of-range input is clamped with a warning.
  virtual void Project(const TGIS_Point3& in, TGIS_Point3& out) = 0;
  // Projected -> geodetic.
  virtual void Unproject(const TGIS_Point3& in, TGIS_Point3& out) = 0;

  // Stores the datum and runs Prepare, unless it is the datum already held.
  void SetDatum(const TGIS_Datum* datum);
  // Keeps the warnings of the current operation, joined by carriage returns;
  // the first warning of an operation replaces those of earlier ones.
  void AddWarning(const std::string& text);

  // Datum and parameters from the "Projection.*" keys of the ini's current
  // section; a missing key keeps the current value. A code that is not this
  // projection's, an unknown datum, or any failure of SetParameters or Prepare
  // raises "0003 Ini params are incorrect" (what was applied before stays).
  void ReadParamsFromIni(TGIS_Ini& ini);
  // The code, the datum's code and all 15 parameters, whatever the mask.
  void WriteParamsToIni(TGIS_Ini& ini) const;

  std::string WarningText;
  int WarningCount = 0;  // warnings of the current operation

  // Read freely; change only through SetDatum and SetParameters, so that the
  // derived constants follow.
  const TGIS_Datum* Datum = nullptr;
  const TGIS_Ellipsoid* Ellipsoid = nullptr;
  double ScaleFactor = 1.0;
  double FalseEasting = 0;
  double FalseNorthing = 0;
  double ValidRangeX = 0;  // half width of the accepted eastings around FalseEasting
  double ValidRangeY = 0;  // half height of the accepted northings around FalseNorthing
  double CentralMeridian = 0;
  double OriginLatitude = 0;
  double StandardParallel1 = 0;
  double StandardParallel2 = 0;
  std::int32_t Zone = 0;
  double LongitudeOfCenter = 0;  // kept and written; no projection here uses it
  double LatitudeOfCenter = 0;
  double Azimuth = 0;
  double LongitudeOfPoint1 = 0;
  double LatitudeOfPoint1 = 0;
  double LongitudeOfPoint2 = 0;
  double LatitudeOfPoint2 = 0;

 protected:
  TGIS_ProjectionAbstract(const TGIS_ProjectionAbstract&) = default;
  TGIS_ProjectionAbstract& operator=(const TGIS_ProjectionAbstract&) = delete;

  // The ellipsoid's constants, refreshed by Prepare.
  long double A = 0;    // semi-major axis
  long double B = 0;    // semi-minor axis
  long double A2 = 0;   // a²
  long double B2 = 0;   // b²
  long double E2 = 0;   // first eccentricity squared
  long double E = 0;    // first eccentricity
  long double EP2 = 0;  // second eccentricity squared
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
// Numeric helpers of the projections

// centre - tolerance < value < centre + tolerance.
bool GisIsNear(double tolerance, double centre, double value);

using TGIS_Complex = std::complex<double>;
// c0·z + c1·z² + ... + cn·z^(n+1) by Horner's scheme; Coefficients holds c0..cn.
TGIS_Complex GisComplexPolynomial(TGIS_Complex z, const TGIS_Complex* coefficients, int n);
// The same value and, in the same pass, its derivative c0 + 2c1·z + ... + (n+1)cn·z^n.
void GisComplexPolynomialDerivative(TGIS_Complex z, const TGIS_Complex* coefficients, int n, TGIS_Complex& value,
                                    TGIS_Complex& derivative);

// ---------------------------------------------------------------------------
// Unprojected systems

// "GED": geodetic coordinates as they are; no range checks.
class TGIS_ProjectionGeodetic : public TGIS_ProjectionAbstract {
 public:
  TGIS_ProjectionGeodetic();
  std::unique_ptr<TGIS_ProjectionAbstract> Clone() const override;
  std::string GetCode() const override;
  std::string GetDescription() const override;
  void Project(const TGIS_Point3& in, TGIS_Point3& out) override;
  void Unproject(const TGIS_Point3& in, TGIS_Point3& out) override;
};

// "GEC": geocentric X, Y, Z on the datum's ellipsoid; Project raises 0210/0211
// for a latitude or longitude out of range.
class TGIS_ProjectionGeocentric : public TGIS_ProjectionAbstract {
 public:
  TGIS_ProjectionGeocentric();
  std::unique_ptr<TGIS_ProjectionAbstract> Clone() const override;
  std::string GetCode() const override;
  std::string GetDescription() const override;
  void Project(const TGIS_Point3& in, TGIS_Point3& out) override;
  void Unproject(const TGIS_Point3& in, TGIS_Point3& out) override;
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
  void Prepare() override;
  void SetParameters(int zone, double centralMeridian, double originLatitude, double falseEasting,
                     double falseNorthing, double standardParallel1, double standardParallel2, double scaleFactor,
                     double longitudeOfCenter, double latitudeOfCenter, double azimuth, double longitudeOfPoint1,
                     double latitudeOfPoint1, double longitudeOfPoint2, double latitudeOfPoint2) override;
  void Project(const TGIS_Point3& in, TGIS_Point3& out) override;
  void Unproject(const TGIS_Point3& in, TGIS_Point3& out) override;

 private:
  // Project on clamped input, without warnings.
  TGIS_Point3 Forward(double lon, double lat, double h) const;
  // Northing of a latitude, false northing included.
  long double Northing(long double lat) const;

  long double aK0_ = 0;  // a·k0
  // Series for the geodetic latitude from the conformal latitude.
  long double C2_ = 0, C4_ = 0, C6_ = 0, C8_ = 0;
};
