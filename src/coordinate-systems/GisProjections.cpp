#include "GisProjections.h"

#include <algorithm>
#include <cmath>

#include "GisResource.h"

namespace {

std::unique_ptr<TGIS_ProjectionList> gProjections;

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameCode(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Upper(a[i]) != Upper(b[i])) return false;
  return true;
}

bool CodeLess(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(Upper(a[i]));
    const auto y = static_cast<unsigned char>(Upper(b[i]));
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

}  // namespace

// ---------------------------------------------------------------------------
// The base

TGIS_ProjectionAbstract::TGIS_ProjectionAbstract() {
  Datum = TGIS_DatumList::GetDefaultDatum();
  Ellipsoid = Datum->GetEllipsoid();
}

TGIS_ProjectionAbstract::~TGIS_ProjectionAbstract() = default;

void TGIS_ProjectionAbstract::Prepare() {
  const TGIS_Ellipsoid* e = Datum->GetEllipsoid();
  if (!(e->SemiMajor > 0 && std::isfinite(e->SemiMajor) && e->Eccentricity2 >= 0 && e->Eccentricity2 < 1))
    throw EGIS_Exception(GIS_RS_ERR_PRJ_NOTSOLVABELE);
  Ellipsoid = e;
  A = e->SemiMajor;
  B = e->SemiMinor;
  A2 = e->SemiMajor2;
  B2 = e->SemiMinor2;
  E2 = e->Eccentricity2;
  E = e->Eccentricity;
  EP2 = e->SecondEccentricity2;
}

void TGIS_ProjectionAbstract::SetParameters(int, double, double, double, double, double, double, double, double,
                                            double, double, double, double, double, double) {
  Prepare();
}

void TGIS_ProjectionAbstract::SetDatum(const TGIS_Datum* datum) {
  if (datum == Datum) return;
  Datum = datum;
  Prepare();
}

void TGIS_ProjectionAbstract::AddWarning(const std::string& text) {
  if (WarningCount == 0 || text.empty()) WarningText.clear();
  if (!WarningText.empty()) WarningText += '\r';
  WarningText += text;
  ++WarningCount;
}

// ---------------------------------------------------------------------------
// The registry

TGIS_ProjectionList::TGIS_ProjectionList() = default;

TGIS_ProjectionList::~TGIS_ProjectionList() {
  while (!items_.empty()) items_.pop_back();
}

void TGIS_ProjectionList::AddProjection(std::unique_ptr<TGIS_ProjectionAbstract> projection) {
  if (!projection) return;
  const std::string code = projection->GetCode();
  const auto it = std::lower_bound(items_.begin(), items_.end(), code, [](const auto& item, const std::string& c) {
    return CodeLess(item->GetCode(), c);
  });
  if (it != items_.end() && SameCode((*it)->GetCode(), code))
    *it = std::move(projection);
  else
    items_.insert(it, std::move(projection));
}

TGIS_ProjectionAbstract* TGIS_ProjectionList::FindByCode(std::string_view code) const {
  const auto it = std::lower_bound(items_.begin(), items_.end(), code, [](const auto& item, std::string_view c) {
    return CodeLess(item->GetCode(), c);
  });
  if (it != items_.end() && SameCode((*it)->GetCode(), code)) return it->get();
  return nullptr;
}

TGIS_ProjectionAbstract* TGIS_ProjectionList::GetByIndex(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return items_[static_cast<std::size_t>(index)].get();
}

void RegisterProjections() {
  BuildDatumTables();
  if (gProjections) return;
  gProjections = std::make_unique<TGIS_ProjectionList>();
  TGIS_ProjectionList& list = *gProjections;
  list.AddProjection(std::make_unique<TGIS_ProjectionGeodetic>());
  list.AddProjection(std::make_unique<TGIS_ProjectionGeocentric>());
  list.AddProjection(std::make_unique<TGIS_ProjectionMercator>());
}

TGIS_ProjectionList& GisProjectionList() {
  if (!gProjections) RegisterProjections();
  return *gProjections;
}

namespace {
// Every system is registered from start-up on.
const bool kRegistered = (RegisterProjections(), true);
}  // namespace

// ---------------------------------------------------------------------------
// Numeric helpers

bool GisIsNear(double tolerance, double centre, double value) {
  return centre - tolerance < value && value < centre + tolerance;
}

TGIS_Complex GisComplexPolynomial(TGIS_Complex z, const TGIS_Complex* coefficients, int n) {
  TGIS_Complex w = coefficients[n];
  for (int k = n - 1; k >= 0; --k) w = w * z + coefficients[k];
  return w * z;
}

void GisComplexPolynomialDerivative(TGIS_Complex z, const TGIS_Complex* coefficients, int n, TGIS_Complex& value,
                                    TGIS_Complex& derivative) {
  // value = w(z)·z with w = c0 + c1·z + ... + cn·z^n, so value' = w + z·w'.
  TGIS_Complex w = coefficients[n];
  TGIS_Complex dw = 0;
  for (int k = n - 1; k >= 0; --k) {
    dw = dw * z + w;
    w = w * z + coefficients[k];
  }
  value = w * z;
  derivative = w + z * dw;
}

// ---------------------------------------------------------------------------
// "GED"

TGIS_ProjectionGeodetic::TGIS_ProjectionGeodetic() { Prepare(); }

std::unique_ptr<TGIS_ProjectionAbstract> TGIS_ProjectionGeodetic::Clone() const {
  return std::make_unique<TGIS_ProjectionGeodetic>(*this);
}

std::string TGIS_ProjectionGeodetic::GetCode() const { return "GED"; }
std::string TGIS_ProjectionGeodetic::GetDescription() const { return "Geodetic (unprojected)"; }

void TGIS_ProjectionGeodetic::Project(const TGIS_Point3& in, TGIS_Point3& out) {
  WarningCount = 0;
  out = in;
}

void TGIS_ProjectionGeodetic::Unproject(const TGIS_Point3& in, TGIS_Point3& out) {
  WarningCount = 0;
  out = in;
}

// ---------------------------------------------------------------------------
// "GEC"

TGIS_ProjectionGeocentric::TGIS_ProjectionGeocentric() { Prepare(); }

std::unique_ptr<TGIS_ProjectionAbstract> TGIS_ProjectionGeocentric::Clone() const {
  return std::make_unique<TGIS_ProjectionGeocentric>(*this);
}

std::string TGIS_ProjectionGeocentric::GetCode() const { return "GEC"; }
std::string TGIS_ProjectionGeocentric::GetDescription() const { return "Geocentic (unprojected)"; }

void TGIS_ProjectionGeocentric::Project(const TGIS_Point3& in, TGIS_Point3& out) {
  WarningCount = 0;
  Ellipsoid->GeodeticToGeocentric(in, out);
}

void TGIS_ProjectionGeocentric::Unproject(const TGIS_Point3& in, TGIS_Point3& out) {
  WarningCount = 0;
  Ellipsoid->GeocentricToGeodetic(in, out);
}
