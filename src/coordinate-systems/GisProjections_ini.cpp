// The "Projection.*" keys of project and layer files.
#include "GisIni.h"
#include "GisProjections.h"
#include "GisResource.h"

namespace {

std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// A failure inside the reading of the keys, before it becomes the one error
// the caller sees.
struct KeysRefused {};

}  // namespace

void TGIS_ProjectionAbstract::ReadParamsFromIni(TGIS_Ini& ini) {
  try {
    if (Upper(ini.ReadString("Projection.Code", GetCode())) != GetCode()) throw KeysRefused{};
    const TGIS_Datum* datum = GisDatumList().FindByCode(Upper(ini.ReadString("Projection.Datum", Datum->Code)));
    if (!datum) throw KeysRefused{};
    SetDatum(datum);

    const double centralMeridian = ini.ReadFloat("Projection.CentralMeridian", CentralMeridian);
    const double originLatitude = ini.ReadFloat("Projection.OriginLatitude", OriginLatitude);
    const double falseEasting = ini.ReadFloat("Projection.FalseEasting", FalseEasting);
    const double falseNorthing = ini.ReadFloat("Projection.FalseNorthing", FalseNorthing);
    const double standardParallel1 = ini.ReadFloat("Projection.StandardParalell_1", StandardParallel1);
    const double standardParallel2 = ini.ReadFloat("Projection.StandardParalell_2", StandardParallel2);
    const std::int32_t zone = ini.ReadInteger("Projection.Zone", Zone);
    const double scaleFactor = ini.ReadFloat("Projection.ScaleFactor", ScaleFactor);
    const double longitudeOfCenter = ini.ReadFloat("Projection.LongitudeOfCenter", LongitudeOfCenter);
    const double latitudeOfCenter = ini.ReadFloat("Projection.LatitudeOfCenter", LatitudeOfCenter);
    const double azimuth = ini.ReadFloat("Projection.Azimuth", Azimuth);
    const double longitudeOfPoint1 = ini.ReadFloat("Projection.LongitudeOfPoint_1", LongitudeOfPoint1);
    const double latitudeOfPoint1 = ini.ReadFloat("Projection.LatitudeOfPoint_1", LatitudeOfPoint1);
    const double longitudeOfPoint2 = ini.ReadFloat("Projection.LongitudeOfPoint_2", LongitudeOfPoint2);
    const double latitudeOfPoint2 = ini.ReadFloat("Projection.LatitudeOfPoint_2", LatitudeOfPoint2);

    SetParameters(zone, centralMeridian, originLatitude, falseEasting, falseNorthing, standardParallel1,
                  standardParallel2, scaleFactor, longitudeOfCenter, latitudeOfCenter, azimuth, longitudeOfPoint1,
                  latitudeOfPoint1, longitudeOfPoint2, latitudeOfPoint2);
  } catch (...) {
    throw EGIS_Exception(GIS_RS_ERR_INI_PARAMS);
  }
}

void TGIS_ProjectionAbstract::WriteParamsToIni(TGIS_Ini& ini) const {
  ini.WriteString("Projection.Code", GetCode());
  ini.WriteString("Projection.Datum", Datum->Code);
  ini.WriteFloat("Projection.CentralMeridian", CentralMeridian);
  ini.WriteFloat("Projection.OriginLatitude", OriginLatitude);
  ini.WriteFloat("Projection.FalseEasting", FalseEasting);
  ini.WriteFloat("Projection.FalseNorthing", FalseNorthing);
  ini.WriteFloat("Projection.StandardParalell_1", StandardParallel1);
  ini.WriteFloat("Projection.StandardParalell_2", StandardParallel2);
  ini.WriteInteger("Projection.Zone", Zone);
  ini.WriteFloat("Projection.ScaleFactor", ScaleFactor);
  ini.WriteFloat("Projection.LongitudeOfCenter", LongitudeOfCenter);
  ini.WriteFloat("Projection.LatitudeOfCenter", LatitudeOfCenter);
  ini.WriteFloat("Projection.Azimuth", Azimuth);
  ini.WriteFloat("Projection.LongitudeOfPoint_1", LongitudeOfPoint1);
  ini.WriteFloat("Projection.LatitudeOfPoint_1", LatitudeOfPoint1);
  ini.WriteFloat("Projection.LongitudeOfPoint_2", LongitudeOfPoint2);
  ini.WriteFloat("Projection.LatitudeOfPoint_2", LatitudeOfPoint2);
}

std::unique_ptr<TGIS_ProjectionAbstract> TGIS_ProjectionList::ReadFromIni(TGIS_Ini& ini,
                                                                          const TGIS_ProjectionAbstract* current) {
  const std::string code = ini.ReadString("Projection.Code", "");
  if (code.empty()) return nullptr;
  const TGIS_ProjectionAbstract* prototype = GisProjectionList().FindByCode(code);
  if (!prototype) return nullptr;
  const TGIS_ProjectionAbstract* base =
      current && current->GetCode() == prototype->GetCode() ? current : prototype;
  std::unique_ptr<TGIS_ProjectionAbstract> own = base->Clone();
  own->ReadParamsFromIni(ini);
  return own;
}

void TGIS_ProjectionList::WriteToIni(TGIS_Ini& ini, const TGIS_ProjectionAbstract* projection) {
  if (!projection)
    ini.WriteString("Projection.Code", "");
  else
    projection->WriteParamsToIni(ini);
}
