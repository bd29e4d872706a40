// The "Projection.*" keys of project and layer files.
#include "GisIni.h"
#include "GisProjections.h"
#include "GisResource.h"

namespace {

// Upper-cases only ASCII a–z and leaves every other byte as is, so "mer" becomes "MER"; codes read
// from the file pass through it before they are compared or looked up.
std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// A failure inside the reading of the keys, before it becomes the one error
// the caller sees.
struct KeysRefused {};

}  // namespace

// Reads over the projection's present state: each key missing from the file defaults to its
// current value, so a file holding only some keys changes only those.
void TGIS_ProjectionAbstract::ReadParamsFromIni(TGIS_Ini& ini) {
  // Only the refusals of the keys become the ini error; anything else (an
  // assertion, exhausted memory) is not a matter of the file and passes on.
  try {
    // A file that names another projection is refused rather than read into this one. An absent
    // key defaults to GetCode() and passes.
    if (Upper(ini.ReadString("Projection.Code", GetCode())) != GetCode()) throw KeysRefused{};
    const TGIS_Datum* datum = GisDatumList().FindByCode(Upper(ini.ReadString("Projection.Datum", GetDatum()->Code)));
    // A datum code the datum list does not know is refused.
    if (!datum) throw KeysRefused{};
    SetDatum(datum);

    // The edits go to a copy and are applied in one SetParameters call, so the projection is
    // handed a whole set rather than one key at a time.
    TGIS_ProjectionParameters p = Parameters();
    p.CentralMeridian = ini.ReadFloat("Projection.CentralMeridian", p.CentralMeridian);
    p.OriginLatitude = ini.ReadFloat("Projection.OriginLatitude", p.OriginLatitude);
    p.FalseEasting = ini.ReadFloat("Projection.FalseEasting", p.FalseEasting);
    p.FalseNorthing = ini.ReadFloat("Projection.FalseNorthing", p.FalseNorthing);
    // These key names must stay identical to those in WriteParamsToIni, this spelling included, or
    // written files would not read back.
    p.StandardParallel1 = ini.ReadFloat("Projection.StandardParalell_1", p.StandardParallel1);
    p.StandardParallel2 = ini.ReadFloat("Projection.StandardParalell_2", p.StandardParallel2);
    p.Zone = ini.ReadInteger("Projection.Zone", p.Zone);
    p.ScaleFactor = ini.ReadFloat("Projection.ScaleFactor", p.ScaleFactor);
    p.LongitudeOfCenter = ini.ReadFloat("Projection.LongitudeOfCenter", p.LongitudeOfCenter);
    p.LatitudeOfCenter = ini.ReadFloat("Projection.LatitudeOfCenter", p.LatitudeOfCenter);
    p.Azimuth = ini.ReadFloat("Projection.Azimuth", p.Azimuth);
    p.LongitudeOfPoint1 = ini.ReadFloat("Projection.LongitudeOfPoint_1", p.LongitudeOfPoint1);
    p.LatitudeOfPoint1 = ini.ReadFloat("Projection.LatitudeOfPoint_1", p.LatitudeOfPoint1);
    p.LongitudeOfPoint2 = ini.ReadFloat("Projection.LongitudeOfPoint_2", p.LongitudeOfPoint2);
    p.LatitudeOfPoint2 = ini.ReadFloat("Projection.LatitudeOfPoint_2", p.LatitudeOfPoint2);
    SetParameters(p);
  } catch (const KeysRefused&) {
    // Both kinds of refusal reach the caller as the same GIS_RS_ERR_INI_PARAMS.
    throw EGIS_Exception(GIS_RS_ERR_INI_PARAMS);
  } catch (const EGIS_Exception&) {
    // A refused datum or parameter set (0200, 0235).
    throw EGIS_Exception(GIS_RS_ERR_INI_PARAMS);
  }
}

// Writes every key that ReadParamsFromIni reads, including parameters this projection's mask
// leaves unused.
void TGIS_ProjectionAbstract::WriteParamsToIni(TGIS_Ini& ini) const {
  const TGIS_ProjectionParameters& p = Parameters();
  ini.WriteString("Projection.Code", GetCode());
  ini.WriteString("Projection.Datum", GetDatum()->Code);
  ini.WriteFloat("Projection.CentralMeridian", p.CentralMeridian);
  ini.WriteFloat("Projection.OriginLatitude", p.OriginLatitude);
  ini.WriteFloat("Projection.FalseEasting", p.FalseEasting);
  ini.WriteFloat("Projection.FalseNorthing", p.FalseNorthing);
  ini.WriteFloat("Projection.StandardParalell_1", p.StandardParallel1);
  ini.WriteFloat("Projection.StandardParalell_2", p.StandardParallel2);
  ini.WriteInteger("Projection.Zone", p.Zone);
  ini.WriteFloat("Projection.ScaleFactor", p.ScaleFactor);
  ini.WriteFloat("Projection.LongitudeOfCenter", p.LongitudeOfCenter);
  ini.WriteFloat("Projection.LatitudeOfCenter", p.LatitudeOfCenter);
  ini.WriteFloat("Projection.Azimuth", p.Azimuth);
  ini.WriteFloat("Projection.LongitudeOfPoint_1", p.LongitudeOfPoint1);
  ini.WriteFloat("Projection.LatitudeOfPoint_1", p.LatitudeOfPoint1);
  ini.WriteFloat("Projection.LongitudeOfPoint_2", p.LongitudeOfPoint2);
  ini.WriteFloat("Projection.LatitudeOfPoint_2", p.LatitudeOfPoint2);
}

// Returns null when the code key is absent or empty, or when the list has no projection with that
// code.
std::unique_ptr<TGIS_ProjectionAbstract> TGIS_ProjectionList::ReadFromIni(TGIS_Ini& ini,
                                                                          const TGIS_ProjectionAbstract* current) {
  const std::string code = ini.ReadString("Projection.Code", "");
  if (code.empty()) return nullptr;
  const TGIS_ProjectionAbstract* prototype = GisProjectionList().FindByCode(code);
  if (!prototype) return nullptr;
  const TGIS_ProjectionAbstract* base =
      current && current->GetCode() == prototype->GetCode() ? current : prototype;
  std::unique_ptr<TGIS_ProjectionAbstract> own = base->Clone();
  // If reading throws, the exception passes to the caller and the clone is freed by the
  // unique_ptr.
  own->ReadParamsFromIni(ini);
  return own;
}

// A null projection is written as an empty code, which ReadFromIni reads back as null. The other
// Projection keys in the ini are left untouched.
void TGIS_ProjectionList::WriteToIni(TGIS_Ini& ini, const TGIS_ProjectionAbstract* projection) {
  if (!projection)
    ini.WriteString("Projection.Code", "");
  else
    projection->WriteParamsToIni(ini);
}
