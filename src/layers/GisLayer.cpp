#include "GisLayer.h"

#include <QString>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <system_error>

#include "Assert.h"
#include "Clock.h"
#include "Dialogs.h"
#include "GisDatums.h"
#include "GisIni.h"
#include "GisLayerVector.h"
#include "GisLayerViewer.h"
#include "GisProjections.h"
#include "GisResource.h"
#include "GisSqlQuery.h"
#include "Variant.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool UnitsDefined(const TGIS_Units& units) { return units.UnitsType() != gisUnitsTypeUndefined; }

// Letter case ignored character by character (UTF-8 text).
bool SameTextIgnoringCase(std::string_view a, std::string_view b) {
  return QString::fromUtf8(a.data(), static_cast<qsizetype>(a.size()))
             .compare(QString::fromUtf8(b.data(), static_cast<qsizetype>(b.size())), Qt::CaseInsensitive) == 0;
}

std::string Trimmed(std::string_view s) {
  std::size_t b = 0;
  std::size_t e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return std::string(s.substr(b, e - b));
}

bool IsMarked(const TGIS_PointArray& points, std::size_t i) {
  return std::isnan(points.XAt(i)) || std::isnan(points.YAt(i));
}

void MarkAll(const TGIS_PointArray& points) {
  for (std::size_t i = 0; i < points.Count; ++i) {
    points.XAt(i) = kNaN;
    points.YAt(i) = kNaN;
    points.SetZ(i, kNaN);
  }
}

std::size_t CountMarked(const TGIS_PointArray& points) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < points.Count; ++i)
    if (IsMarked(points, i)) ++n;
  return n;
}

void Scale(const TGIS_PointArray& points, double factor) {
  if (factor == 1) return;
  for (std::size_t i = 0; i < points.Count; ++i) {
    points.XAt(i) *= factor;
    points.YAt(i) *= factor;
  }
}

void Divide(const TGIS_PointArray& points, double factor) {
  if (factor == 1) return;
  for (std::size_t i = 0; i < points.Count; ++i) {
    points.XAt(i) /= factor;
    points.YAt(i) /= factor;
  }
}

bool IsGeocentric(const TGIS_ProjectionAbstract* p) { return p && p->GetCode() == "GEC"; }

// The chain over the array. Geocentric coordinates need heights: points
// without them go through a small buffer of their own with height 0.
TGIS_TransformResult RunChain(TGIS_ProjectionAbstract* from, TGIS_ProjectionAbstract* to,
                              const TGIS_PointArray& points) {
  if (points.Z || !(IsGeocentric(from) || IsGeocentric(to))) return TGIS_CoordinateChain(from, to).Forward(points);
  TGIS_TransformResult total;
  constexpr std::size_t kChunk = 64;
  TGIS_Point3 buffer[kChunk];
  for (std::size_t start = 0; start < points.Count; start += kChunk) {
    const std::size_t n = std::min(kChunk, points.Count - start);
    for (std::size_t i = 0; i < n; ++i) buffer[i] = {points.XAt(start + i), points.YAt(start + i), 0};
    const TGIS_TransformResult r = TGIS_CoordinateChain(from, to).Forward(TGIS_PointArray(buffer, n));
    for (std::size_t i = 0; i < n; ++i) {
      points.XAt(start + i) = buffer[i].X;
      points.YAt(start + i) = buffer[i].Y;
    }
    if (r.Failed > 0) {
      if (total.Failed == 0) {
        total.FirstFailed = start + r.FirstFailed;
        total.Fault = r.Fault;
        total.FaultValue = r.FaultValue;
      }
      total.Failed += r.Failed;
    }
  }
  return total;
}

// The steps on the viewer's side: a conversion error there fails every point
// of the call instead of leaving half-converted values (radians read as map
// units) in place.
void ViewerSide(TGIS_ProjectionAbstract* from, TGIS_ProjectionAbstract* to, const TGIS_PointArray& points) {
  try {
    RunChain(from, to, points);
  } catch (const EGIS_Exception&) {
    MarkAll(points);
  }
}

// The steps on the layer's side; with RaiseNew (one point) a point that was a
// number before them and fails in them raises its error, as the layer's own
// projection errors always have.
void LayerSide(TGIS_ProjectionAbstract* from, TGIS_ProjectionAbstract* to, const TGIS_PointArray& points,
               bool raiseNew) {
  const bool wasValid = points.Count == 1 && !IsMarked(points, 0);
  const TGIS_TransformResult r = RunChain(from, to, points);
  if (raiseNew && wasValid && !r.Ok()) r.RaiseFirst();
}

// Bounding box of the points that converted; empty when none did.
TGIS_Extent BoundingBox(const TGIS_Point* points, std::size_t count) {
  TGIS_Extent e = GisEmptyExtent();
  bool any = false;
  for (std::size_t i = 0; i < count; ++i) {
    const TGIS_Point& p = points[i];
    if (!GisPointIsValid(p)) continue;
    if (!any) {
      e = GisMakeExtent(p.X, p.Y, p.X, p.Y);
      any = true;
      continue;
    }
    e.XMin = std::min(e.XMin, p.X);
    e.XMax = std::max(e.XMax, p.X);
    e.YMin = std::min(e.YMin, p.Y);
    e.YMax = std::max(e.YMax, p.Y);
  }
  return e;
}

// The four corners and the midpoints of the four edges.
void ExtentSamples(const TGIS_Extent& e, TGIS_Point* out) {
  const double xm = (e.XMin + e.XMax) / 2;
  const double ym = (e.YMin + e.YMax) / 2;
  out[0] = {e.XMin, e.YMin};
  out[1] = {xm, e.YMin};
  out[2] = {e.XMax, e.YMin};
  out[3] = {e.XMax, ym};
  out[4] = {e.XMax, e.YMax};
  out[5] = {xm, e.YMax};
  out[6] = {e.XMin, e.YMax};
  out[7] = {e.XMin, ym};
}

bool WithinHugeRange(double v) { return v >= -1e100 && v <= 1e100; }
bool ExtentWithinHugeRange(const TGIS_Extent& e) {
  return WithinHugeRange(e.XMin) && WithinHugeRange(e.YMin) && WithinHugeRange(e.XMax) && WithinHugeRange(e.YMax);
}

double NowAsDateSerial() {
  const LocalDateTime n = CurrentClock().Now();
  return EncodeDateSerial(n.year, n.month, n.day) + (n.hour * 3600.0 + n.minute * 60.0 + n.second) / 86400.0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Life

TGIS_LayerAbstract::TGIS_LayerAbstract() : ParamsList(std::make_unique<TGIS_ParamsList>(&Params)) {}

TGIS_LayerAbstract::~TGIS_LayerAbstract() {
  if (Viewer) Viewer->RemoveLayer(this);
  SetProjection(nullptr);
}

void TGIS_LayerAbstract::Open() {
  if (IsOpened) return;
  IsOpened = true;

  // Relative paths of the layer resolve against its data folder for the
  // length of the opening; the process's current folder stays as it is.
  std::string folder;
  std::string full;
  if (path_.find("://") == std::string::npos && !path_.empty()) {
    full = GisExpandPath(path_);
    folder = std::filesystem::path(full).parent_path().string();
  }
  std::error_code ec;
  if (!folder.empty() && std::filesystem::is_directory(folder, ec)) {
    path_ = full;
    openFolder_ = folder;
  }
  struct FolderReset {
    std::string& folder;
    ~FolderReset() { folder.clear(); }
  } reset{openFolder_};

  if (ConfigName.empty()) ConfigName = path_;
  Setup();
  AfterSetup();
  if (!GisExtentIsEmpty(Extent) && !ExtentWithinHugeRange(Extent))
    throw EGIS_Exception(GIS_RS_ERR_LAYERBADEXTENT, name_);
  if (Extent.XMin > Extent.XMax || Extent.YMin > Extent.YMax) RecalcExtent();
  if (ConfigFile) {
    ConfigFile->AttachLayer(this);
    ConfigFile->SelectSection(0);
    ReadCoordinateSystem(*ConfigFile);
  }
  ReadConfig();
  // The spatial index is opened or built once the data and the configuration are known.
  if (auto* vector = dynamic_cast<TGIS_LayerVector*>(this)) vector->SetUseRTree(vector->GetUseRTree());
}

std::string TGIS_LayerAbstract::ExpandLayerPath(std::string_view name) const {
  if (openFolder_.empty() || name.empty() || name.find("://") != std::string_view::npos) return std::string(name);
  return GisExpandPath(openFolder_, name);
}

// ---------------------------------------------------------------------------
// Extent

void TGIS_LayerAbstract::SetExtent(const TGIS_Extent& extent) {
  if (GisExtentsEqual(extent, Extent)) return;
  Extent = extent;
  ProjectedExtent = extent;
  if (Viewer && !ExtentLocked) Viewer->RecalcExtent();
}

void TGIS_LayerAbstract::Lock() { ExtentLocked = true; }

void TGIS_LayerAbstract::Unlock() {
  if (Viewer) Viewer->RecalcExtent();
  ExtentLocked = false;
}

TGIS_Extent TGIS_LayerAbstract::GetProjectedExtent() {
  if (!Viewer || GisExtentIsEmpty(Extent)) {
    ProjectedExtent = Extent;
    return ProjectedExtent;
  }
  // The eight samples, then 72 points along each edge so that curved
  // projected edges contribute their bulge.
  constexpr std::size_t kSteps = 72;
  TGIS_Point points[8 + 4 * kSteps];
  ExtentSamples(Extent, points);
  std::size_t n = 8;
  const double w = Extent.XMax - Extent.XMin;
  const double h = Extent.YMax - Extent.YMin;
  if (w > 0 && h > 0) {
    for (std::size_t k = 0; k < kSteps; ++k) {
      const double x = Extent.XMin + static_cast<double>(k) * w / kSteps;
      const double y = Extent.YMin + static_cast<double>(k) * h / kSteps;
      points[n++] = {x, Extent.YMin};
      points[n++] = {x, Extent.YMax};
      points[n++] = {Extent.XMin, y};
      points[n++] = {Extent.XMax, y};
    }
  }
  PointsToViewer(points, n);
  ProjectedExtent = BoundingBox(points, n);
  return ProjectedExtent;
}

TGIS_Extent TGIS_LayerAbstract::ExtentToViewer(const TGIS_Extent& e) {
  // An empty extent stays empty (its corners would span a box).
  if (GisExtentIsEmpty(e)) return e;
  // Without a projection between and without rotation, the conversion only
  // scales by positive unit factors, which keeps the order of coordinates:
  // the box of the two converted corners is the box of the eight converted
  // samples (every search asks this of every shape).
  double layerFactor = 1, viewerFactor = 1;
  if (ExtentWithinHugeRange(e) && ConvertsByUnitFactors(layerFactor, viewerFactor)) {
    TGIS_Point corners[2] = {{e.XMin, e.YMin}, {e.XMax, e.YMax}};
    PointsToViewer(corners, 2);
    return GisMakeExtent(corners[0].X, corners[0].Y, corners[1].X, corners[1].Y);
  }
  TGIS_Point points[8];
  ExtentSamples(e, points);
  PointsToViewer(points, 8);
  return BoundingBox(points, 8);
}

TGIS_Extent TGIS_LayerAbstract::ExtentFromViewer(const TGIS_Extent& e) {
  if (GisExtentIsEmpty(e) || GisIsWorldExtent(e)) return e;
  TGIS_Point points[8];
  ExtentSamples(e, points);
  PointsFromViewer(points, 8);
  return BoundingBox(points, 8);
}

void TGIS_LayerAbstract::GetScreenExtent(TGIS_Extent& extent) {
  extent = Viewer ? Viewer->GetScreenExtent(false) : GisEmptyExtent();
}

void TGIS_LayerAbstract::GetDrawExtent(TGIS_Extent& extent) {
  extent = Viewer ? Viewer->GetScreenExtent(true) : GisEmptyExtent();
}

// ---------------------------------------------------------------------------
// Layer units <-> viewer coordinates

std::size_t TGIS_LayerAbstract::PointsToViewer(TGIS_Point* points, std::size_t count) {
  const TGIS_PointArray a(points, count);
  ConvertToViewer(a, false);
  return CountMarked(a);
}

void TGIS_LayerAbstract::ConvertPointsToViewer(TGIS_Point* points, std::size_t count) {
  ConvertToViewer(TGIS_PointArray(points, count), false);
}

bool TGIS_LayerAbstract::ConvertsByUnitFactors(double& layerFactor, double& viewerFactor) {
  layerFactor = viewerFactor = 1;
  if (!Viewer) return true;
  if (Viewer->GetRotationAngle() != 0) return false;
  const TGIS_Units& viewerUnits = Viewer->GetUnits();
  if (!UnitsDefined(Units) || !UnitsDefined(viewerUnits)) return true;
  layerFactor = static_cast<double>(Units.Factor());
  viewerFactor = static_cast<double>(viewerUnits.Factor());
  return Viewer->GetProjection() == nullptr && layerFactor > 0 && viewerFactor > 0;
}

bool TGIS_LayerAbstract::ConvertsToViewerUnchanged() {
  double layerFactor = 1, viewerFactor = 1;
  return ConvertsByUnitFactors(layerFactor, viewerFactor) && layerFactor == 1 && viewerFactor == 1;
}

std::size_t TGIS_LayerAbstract::PointsFromViewer(TGIS_Point* points, std::size_t count) {
  const TGIS_PointArray a(points, count);
  ConvertFromViewer(a, false);
  return CountMarked(a);
}

TGIS_Point TGIS_LayerAbstract::PointToViewer(const TGIS_Point& p) {
  TGIS_Point q = p;
  ConvertToViewer(TGIS_PointArray(&q, 1), true);
  return q;
}

TGIS_Point3D TGIS_LayerAbstract::Point3DToViewer(const TGIS_Point3D& p) {
  TGIS_Point3 q{p.X, p.Y, p.Z};
  ConvertToViewer(TGIS_PointArray(&q, 1), true);
  return {q.X, q.Y, q.Z, p.M};
}

TGIS_Point TGIS_LayerAbstract::PointFromViewer(const TGIS_Point& p) {
  TGIS_Point q = p;
  ConvertFromViewer(TGIS_PointArray(&q, 1), true);
  return q;
}

void TGIS_LayerAbstract::ConvertToViewer(const TGIS_PointArray& points, bool raiseLayerFailure) {
  if (!Viewer || points.Count == 0) return;
  const TGIS_Units& viewerUnits = Viewer->GetUnits();
  // Undefined units on either side: raw coordinates, only the rotation.
  if (UnitsDefined(Units) && UnitsDefined(viewerUnits)) {
    Scale(points, static_cast<double>(Units.Factor()));
    if (TGIS_ProjectionAbstract* target = Viewer->GetProjection()) {
      if (projection_) LayerSide(projection_, nullptr, points, raiseLayerFailure);
      ViewerSide(nullptr, target, points);
    }
    Divide(points, static_cast<double>(viewerUnits.Factor()));
  }
  if (Viewer->GetRotationAngle() != 0) {
    for (std::size_t i = 0; i < points.Count; ++i) {
      const TGIS_Point r = Viewer->RotatePoint({points.XAt(i), points.YAt(i)});
      points.XAt(i) = r.X;
      points.YAt(i) = r.Y;
    }
  }
}

void TGIS_LayerAbstract::ConvertFromViewer(const TGIS_PointArray& points, bool raiseLayerFailure) {
  if (!Viewer || points.Count == 0) return;
  if (Viewer->GetRotationAngle() != 0) {
    for (std::size_t i = 0; i < points.Count; ++i) {
      const TGIS_Point r = Viewer->UnrotatePoint({points.XAt(i), points.YAt(i)});
      points.XAt(i) = r.X;
      points.YAt(i) = r.Y;
    }
  }
  const TGIS_Units& viewerUnits = Viewer->GetUnits();
  if (!UnitsDefined(Units) || !UnitsDefined(viewerUnits)) return;
  Scale(points, static_cast<double>(viewerUnits.Factor()));
  if (TGIS_ProjectionAbstract* source = Viewer->GetProjection()) {
    ViewerSide(source, nullptr, points);
    if (projection_) LayerSide(nullptr, projection_, points, raiseLayerFailure);
  }
  Divide(points, static_cast<double>(Units.Factor()));
}

// ---------------------------------------------------------------------------
// Identity, switches, code pages

void TGIS_LayerAbstract::SetName(const std::string& name) {
  if (name == name_) return;
  if (Viewer && Viewer->Get(name)) throw EGIS_Exception(GIS_RS_ERR_LAYEREXIST, name);
  name_ = name;
}

void TGIS_LayerAbstract::SetTransparency(std::int32_t value) { transparency_ = std::clamp(value, 0, 100); }

void TGIS_LayerAbstract::SetAddition(std::int32_t value) { addition_ = std::clamp(value, 0, 100); }

std::int32_t TGIS_LayerAbstract::GetCodePage() const {
  if (CodePage > 0) return CodePage;
  if (Viewer && Viewer->GetCodePage() != 0) return Viewer->GetCodePage();
  if (const std::int32_t declared = FileCodePage(); declared > 0) return declared;
  return GisSystemCodePage();
}

std::int32_t TGIS_LayerAbstract::GetOutCodePage() const {
  if (outCodePage_ > 0) return outCodePage_;
  if (Viewer && Viewer->GetOutCodePage() != 0) return Viewer->GetOutCodePage();
  return GisSystemCodePage();
}

void TGIS_LayerAbstract::SetOutCodePage(std::int32_t codePage) {
  if (codePage == outCodePage_) return;
  outCodePage_ = codePage;
  Charset = GisCharsetOfCodePage(codePage);
}

bool TGIS_LayerAbstract::HourglassShake() { return Viewer ? Viewer->HourglassShake() : false; }

void TGIS_LayerAbstract::SetProjection(TGIS_ProjectionAbstract* projection) {
  if (projection == projection_) return;
  if (projection_ && projection_ != GisProjectionList().FindByCode(projection_->GetCode())) delete projection_;
  projection_ = projection;
}

// ---------------------------------------------------------------------------
// Configuration

void TGIS_LayerAbstract::Setup() {
  DataTime = NowAsDateSerial();
  if (UseConfig) SetConfigName(ConfigName);
}

void TGIS_LayerAbstract::SetConfigName(const std::string& path) {
  const std::string trimmed = Trimmed(path);
  // Letter case counts in paths here, as it does in this file system.
  if (ConfigFile && trimmed == Trimmed(ConfigName)) return;
  ConfigName = trimmed;
  ConfigFile.reset();
  if (ConfigName.empty()) ConfigName = "_DUMMY";
  // Read beside the layer's data: another user's configuration, in a
  // folder others may write, would have the layer show (and export) what
  // that user chose.
  ConfigFile = std::make_unique<TGIS_Ini>(this, ExpandLayerPath(ConfigName + ".ini"), ExpandLayerPath(Path()));
  if (!ConfigFile->NotRead.empty())
    ShowMessageBox("The configuration file \"" + ConfigFile->FileName + "\" of \"" + Path() + "\" was not read: " +
                       ConfigFile->NotRead + ". The layer is shown with its settings as they are without it.",
                   "Orvane", MsgIcon::Warning);
}

void TGIS_LayerAbstract::ReadCoordinateSystem(TGIS_Ini& ini) {
  TGIS_EllipsoidList::ReadFromIni(ini);
  TGIS_DatumList::ReadFromIni(ini);
  // A file that says nothing of the projection (no section, no key, "nil")
  // keeps the one read before, like every other key; an empty code, as
  // written for a layer without projection, removes it.
  if (ini.ReadValue("Projection.Code") != "nil") {
    std::unique_ptr<TGIS_ProjectionAbstract> projection = TGIS_ProjectionList::ReadFromIni(ini, projection_);
    SetProjection(projection.release());
  }
  ini.ReadUnits("Units", Units);
}

void TGIS_LayerAbstract::ReadConfigKeys(TGIS_Ini& ini) {
  Caption = ini.ReadString("Caption", Caption);
  Comments = ini.ReadString("Comments", Comments);
  Active = ini.ReadBoolean("Active", Active);
  HideFromLegend = ini.ReadBoolean("HideFromLegend", HideFromLegend);
  CachedPaint = ini.ReadBoolean("CachedPaint", CachedPaint);
  IncrementalPaint = ini.ReadBoolean("IncrementalPaint", IncrementalPaint);
  SetTransparency(ini.ReadInteger("Transparency", transparency_));
  SetAddition(ini.ReadInteger("Addition", addition_));
  DormantMode = ini.ReadDormantMode("DormantMode", DormantMode);
  // Without the key the setting stays as it is (0: not set), so that the
  // files' own declaration keeps its say; an explicit value wins.
  CodePage = ini.ReadInteger("CodePage", CodePage);
  SetOutCodePage(ini.ReadInteger("OutCodePage", GetOutCodePage()));
}

void TGIS_LayerAbstract::WriteConfigKeys(TGIS_Ini& ini) {
  ini.WriteString("Caption", Caption);
  ini.WriteString("Comments", Comments);
  ini.WriteBoolean("Active", Active);
  ini.WriteBoolean("HideFromLegend", HideFromLegend);
  ini.WriteBoolean("CachedPaint", CachedPaint);
  ini.WriteBoolean("IncrementalPaint", IncrementalPaint);
  ini.WriteInteger("Transparency", transparency_);
  ini.WriteInteger("Addition", addition_);
  ini.WriteDormantMode("DormantMode", DormantMode);
  // The setting, not the effective code page: a 0 written back stays "not
  // set", where the code page found in the files would pin them to it.
  ini.WriteInteger("CodePage", CodePage);
  ini.WriteInteger("OutCodePage", GetOutCodePage());
  ini.WriteUnits("Units", Units);
  if (projection_ && projection_->GetDatum()) {
    TGIS_EllipsoidList::WriteToIni(ini, projection_->GetDatum()->Ellipsoid);
    TGIS_DatumList::WriteToIni(ini, projection_->GetDatum()->Code);
  }
  TGIS_ProjectionList::WriteToIni(ini, projection_);
}

void TGIS_LayerAbstract::ReadConfig() {
  if (!ConfigFile) return;
  const bool hasSections = ParamsList && ParamsList->Count() > 0;
  if (hasSections) ParamsList->ResetToDefault();
  const auto readFrom = [&](TGIS_Ini& ini) {
    ini.AttachLayer(this);
    ini.SelectSection(0);
    ReadConfigKeys(ini);
    if (hasSections) ParamsList->LoadFromIni(ini);
  };
  readFrom(*ConfigFile);
  // The project's section of this layer overrides the keys it holds.
  if (Viewer && Viewer->GetProjectFile()) {
    readFrom(*Viewer->GetProjectFile());
    Viewer->InvalidateExtent(Viewer->GetVisibleExtent(), true);
  }
}

void TGIS_LayerAbstract::RereadConfig() {
  if (!ConfigFile) return;
  ConfigFile->Reload();
  ReadConfig();
}

void TGIS_LayerAbstract::WriteConfig() {
  TGIS_Ini* ini = nullptr;
  if (ParamsInProject) {
    if (Viewer && Viewer->GetProjectFile()) ini = Viewer->GetProjectFile();
  } else {
    ini = ConfigFile.get();
  }
  if (!ini) return;
  ini->AttachLayer(this);
  ini->ClearExtraSections();
  ini->SelectSection(0);
  WriteConfigKeys(*ini);
  if (ParamsList && ParamsList->Count() > 0) ParamsList->SaveToIni(*ini);
}

void TGIS_LayerAbstract::SaveAll() {
  if (ConfigFile && !ConfigName.empty() && ConfigFile->Modified) {
    ConfigFile->Save();
    // Its old file not kept as a backup, where another user's file or a
    // folder stands at the backup's name, is told as a save of the layer's
    // files tells it.
    if (!ConfigFile->BackupNotKept.empty())
      ShowMessageBox("The configuration of the layer \"" + Name() + "\" was saved, but " + ConfigFile->BackupNotKept,
                     "Orvane", MsgIcon::Warning);
  }
  if (IsModified) SaveData();
}

bool TGIS_LayerAbstract::MustSave() {
  return IsModified || (ConfigFile && !ConfigName.empty() && ConfigFile->Modified);
}

// ---------------------------------------------------------------------------
// Sections

TGIS_ParamsSectionVector* TGIS_LayerAbstract::GetParams() {
  if (Params) Params->Shape = nullptr;
  return Params;
}

void TGIS_LayerAbstract::SetParams(TGIS_ParamsSectionVector& section) {
  if (Params) Params->Assign(section);
}

void TGIS_LayerAbstract::SelectSectionsForScale(const std::string& style) {
  if (!Viewer) return;
  ApplicableSections.clear();
  if (!ParamsList || ParamsList->Count() == 0) return;
  for (std::int32_t i = 0; i < ParamsList->Count(); ++i) {
    TGIS_ParamsSection* section = ParamsList->GetItem(i);
    if (!SameTextIgnoringCase(section->Style(), style)) continue;
    bool applies = true;
    if (section->MinScale() != 0 || section->MaxScale() <= 8.5e307) {
      const double scale = Viewer->GetScale();
      applies = section->MinScale() <= scale && scale <= section->MaxScale();
    } else {
      const double zoomEx = Viewer->GetZoomEx();
      const double zoom = Viewer->GetZoom();
      const double minZoom = section->MinZoom();
      const double maxZoom = section->MaxZoom();
      if (minZoom >= 0 ? zoomEx < minZoom : zoom < -minZoom) applies = false;
      if (maxZoom >= 0 ? zoomEx > maxZoom : zoom > -maxZoom) applies = false;
    }
    if (!applies) continue;
    // Compiled field references may belong to another layer.
    if (auto* vector = dynamic_cast<TGIS_ParamsSectionVector*>(section)) {
      if (vector->Query()) vector->Query()->ResetFields();
      if (auto* render = static_cast<TGIS_ParamsRender*>(vector->Held(gisParamsRender))) {
        if (render->Expression()) render->Expression()->ResetFields();
        if (const auto* charts = render->ChartQueries())
          for (const auto& query : *charts)
            if (query) query->ResetFields();
      }
    }
    ApplicableSections.push_back(section);
  }
  ParamsList->SetSelected(0);
}

void TGIS_LayerAbstract::SelectSection(std::int32_t index) {
  if (index < 0 || static_cast<std::size_t>(index) >= ApplicableSections.size()) return;
  TGIS_ParamsSection* section = ApplicableSections[static_cast<std::size_t>(index)];
  // The section that matched last is tried first for the next feature.
  if (index > 0) {
    ApplicableSections.erase(ApplicableSections.begin() + index);
    ApplicableSections.push_back(section);
  }
  if (section == static_cast<TGIS_ParamsSection*>(Params)) return;
  for (std::int32_t i = 0; i < ParamsList->Count(); ++i) {
    if (ParamsList->GetItem(i) == section) {
      ParamsList->SetSelected(i);
      return;
    }
  }
  RaiseAssertion("Unexpected case", __FILE__, __LINE__);
}

// ---------------------------------------------------------------------------
// Drawing order

std::int32_t TGIS_LayerAbstract::GetZOrder() const {
  if (!Viewer) return -1;
  return Viewer->LayerCount() - Viewer->IndexOfLayer(this) - 1;
}

void TGIS_LayerAbstract::SetZOrder(std::int32_t position) {
  // Nothing either for a layer its viewer does not list (yet).
  if (!Viewer || Viewer->IndexOfLayer(this) < 0 || position == GetZOrder()) return;
  const long long count = Viewer->LayerCount();
  Viewer->RemoveLayer(this);
  const long long target = count - position - 1;
  Viewer->InsertLayer(static_cast<int>(std::clamp<long long>(target, 0, Viewer->LayerCount())), this);
  Viewer->SetLayersChanged();
}

void TGIS_LayerAbstract::MoveZOrder(std::int32_t delta) {
  if (!Viewer || delta == 0) return;
  const int index = Viewer->IndexOfLayer(this);
  if (index < 0) return;
  Viewer->RemoveLayer(this);
  const long long target = static_cast<long long>(index) - delta;
  Viewer->InsertLayer(static_cast<int>(std::clamp<long long>(target, 0, Viewer->LayerCount())), this);
  Viewer->SetLayersChanged();
}
