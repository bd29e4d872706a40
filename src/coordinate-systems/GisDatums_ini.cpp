// The "Ellipsoid.*" and "Datum.*" keys of project and layer files.
#include <cmath>

#include "GisDatums.h"
#include "GisIni.h"
#include "GisResource.h"

namespace {

// π/180, so multiplying by it turns degrees into radians and dividing by it, as WriteToIni does,
// turns radians back into degrees; 0.5235987755982988 rad / kDegree = 30.
constexpr double kDegree = 0.017453292519943295;
constexpr double kArcSecondsPerRadian = 206264.8062471;

}  // namespace

TGIS_Ellipsoid* TGIS_EllipsoidList::ReadFromIni(TGIS_Ini& ini) {
  TGIS_EllipsoidList& list = GisEllipsoidList();
  const std::string code = ini.ReadString("Ellipsoid.Code", "");
  // A catalogued code wins and the file's remaining keys are never read, so a file cannot redefine
  // a built-in entry or one an earlier file added.
  if (TGIS_Ellipsoid* known = list.FindByCode(code)) return known;

  const std::string description = ini.ReadString("Ellipsoid.Description", "");
  const double semiMajor = ini.ReadFloat("Ellipsoid.SemiMajor", 0);
  const double flattening = ini.ReadFloat("Ellipsoid.Flattering", 0);  // f itself, not its inverse
  // Also reached when the code is empty and matched nothing; the keys above have then been read,
  // but nothing is added.
  if (code.empty()) return nullptr;
  // Every derived value divides by a² or b².
  if (!(semiMajor > 0 && std::isfinite(semiMajor)) || !(flattening >= 0 && flattening < 1))
    throw EGIS_Exception(GIS_RS_ERR_INI_PARAMS);
  // Put takes f as read, unlike AddEllipsoid, which takes 1/f, so no inversion is needed here.
  list.Put(code, description, semiMajor, flattening);
  // Null both for a newly added ellipsoid and for an empty code; only an already known code
  // returns an object.
  return nullptr;
}

void TGIS_EllipsoidList::WriteToIni(TGIS_Ini& ini, std::string_view code) {
  const TGIS_Ellipsoid* e = GisEllipsoidList().FindByCode(code);
  if (!e) return;
  ini.WriteString("Ellipsoid.Code", code);
  ini.WriteString("Ellipsoid.Description", e->Description);
  ini.WriteFloat("Ellipsoid.SemiMajor", static_cast<double>(e->SemiMajor));
  // Written as f itself under the key ReadFromIni reads, so the file reads back to the same
  // ellipsoid.
  ini.WriteFloat("Ellipsoid.Flattering", static_cast<double>(e->Flattening));
}

TGIS_Datum* TGIS_DatumList::ReadFromIni(TGIS_Ini& ini) {
  TGIS_DatumList& list = GisDatumList();
  const std::string code = ini.ReadString("Datum.Code", "");
  if (TGIS_Datum* known = list.FindByCode(code)) return known;

  const std::string description = ini.ReadString("Datum.Description", "");
  const std::string ellipsoid = ini.ReadString("Datum.Ellipsoid", "");
  const double dx = ini.ReadFloat("Datum.Delta.X", 0);
  const double dy = ini.ReadFloat("Datum.Delta.Y", 0);
  const double dz = ini.ReadFloat("Datum.Delta.Z", 0);
  const double sx = ini.ReadFloat("Datum.Sigma.X", 0);
  const double sy = ini.ReadFloat("Datum.Sigma.Y", 0);
  const double sz = ini.ReadFloat("Datum.Sigma.Z", 0);
  const double rx = ini.ReadFloat("Datum.Rotation.X", 0);
  const double ry = ini.ReadFloat("Datum.Rotation.Y", 0);
  const double rz = ini.ReadFloat("Datum.Rotation.Z", 0);
  const double yMin = ini.ReadFloat("Datum.Validity.YMin", 0);
  const double yMax = ini.ReadFloat("Datum.Validity.YMax", 0);
  const double xMin = ini.ReadFloat("Datum.Validity.XMin", 0);
  const double xMax = ini.ReadFloat("Datum.Validity.XMax", 0);
  // 0 when the key is absent, the same scale difference the table gives "CH1903".
  const double scale = ini.ReadFloat("Datum.Scale", 0);
  if (code.empty()) return nullptr;

  // Any non-zero rotation picks the seven-parameter method; with all three at 0, the
  // three-parameter call is used even when Datum.Scale is set. Example: rx 0, ry 0, rz 0.435 gives
  // method 3. Rotations go on in arc-seconds, the table units AddDatum takes.
  if (rx != 0 || ry != 0 || rz != 0)
    list.AddDatum(gisDatumMethodHelmert, code, description, ellipsoid, dx, dy, dz, rx, ry, rz, scale);
  else
    list.AddDatum(gisDatumMethodMolodensky, code, description, ellipsoid, dx, sx, dy, sy, dz, sz, yMin, yMax, xMin,
                  xMax);
  return nullptr;
}

void TGIS_DatumList::WriteToIni(TGIS_Ini& ini, std::string_view code) {
  const TGIS_Datum* d = GisDatumList().FindByCode(code);
  if (!d) return;
  ini.WriteString("Datum.Code", code);
  ini.WriteString("Datum.Description", d->Description);
  ini.WriteString("Datum.Ellipsoid", d->Ellipsoid);
  ini.WriteFloat("Datum.Delta.X", d->DeltaX);
  ini.WriteFloat("Datum.Delta.Y", d->DeltaY);
  ini.WriteFloat("Datum.Delta.Z", d->DeltaZ);
  ini.WriteFloat("Datum.Sigma.X", d->SigmaX);
  ini.WriteFloat("Datum.Sigma.Y", d->SigmaY);
  ini.WriteFloat("Datum.Sigma.Z", d->SigmaZ);
  // Radians back to arc-seconds, the units ReadFromIni passes on to AddDatum.
  ini.WriteFloat("Datum.Rotation.X", d->RotationX * kArcSecondsPerRadian);
  ini.WriteFloat("Datum.Rotation.Y", d->RotationY * kArcSecondsPerRadian);
  ini.WriteFloat("Datum.Rotation.Z", d->RotationZ * kArcSecondsPerRadian);
  // Written in the YMin, YMax, XMin, XMax order that ReadFromIni hands to AddDatum as p7..p10.
  ini.WriteFloat("Datum.Validity.YMin", d->Validity.YMin / kDegree);
  ini.WriteFloat("Datum.Validity.YMax", d->Validity.YMax / kDegree);
  ini.WriteFloat("Datum.Validity.XMin", d->Validity.XMin / kDegree);
  ini.WriteFloat("Datum.Validity.XMax", d->Validity.XMax / kDegree);
  // Written for every method; a three-parameter datum writes 1, which reading back ignores, since
  // its rotations are 0.
  ini.WriteFloat("Datum.Scale", d->Scale);
}
