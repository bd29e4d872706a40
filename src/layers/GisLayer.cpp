#include "GisLayer.h"

#include <stdexcept>

#include "GisIni.h"
#include "GisLayerViewer.h"
#include "GisProjections.h"

namespace {
[[noreturn]] void NotBuilt() { throw std::logic_error("not built yet"); }
}  // namespace

TGIS_LayerAbstract::TGIS_LayerAbstract() = default;
TGIS_LayerAbstract::~TGIS_LayerAbstract() {
  if (Viewer) Viewer->RemoveLayer(this);
}

void TGIS_LayerAbstract::SetExtent(const TGIS_Extent& extent) { Extent = extent; }
void TGIS_LayerAbstract::Setup() {}
void TGIS_LayerAbstract::ReadCoordinateSystem(TGIS_Ini&) { NotBuilt(); }
void TGIS_LayerAbstract::ReadConfigKeys(TGIS_Ini&) { NotBuilt(); }
void TGIS_LayerAbstract::WriteConfigKeys(TGIS_Ini&) { NotBuilt(); }
void TGIS_LayerAbstract::ReadConfig() {}
void TGIS_LayerAbstract::RereadConfig() {}
void TGIS_LayerAbstract::WriteConfig() {}
void TGIS_LayerAbstract::SaveAll() { SaveData(); }
bool TGIS_LayerAbstract::MustSave() { return IsModified; }
TGIS_Extent TGIS_LayerAbstract::GetProjectedExtent() { return ExtentToViewer(Extent); }
void TGIS_LayerAbstract::Lock() {}
void TGIS_LayerAbstract::Unlock() {}
void TGIS_LayerAbstract::Open() {}
void TGIS_LayerAbstract::SetName(const std::string& name) { name_ = name; }
void TGIS_LayerAbstract::SetTransparency(std::int32_t value) { transparency_ = value < 0 ? 0 : value > 100 ? 100 : value; }
void TGIS_LayerAbstract::SetAddition(std::int32_t value) { addition_ = value < 0 ? 0 : value > 100 ? 100 : value; }
std::int32_t TGIS_LayerAbstract::GetCodePage() const { return CodePage; }
std::int32_t TGIS_LayerAbstract::GetOutCodePage() const { return outCodePage_; }
void TGIS_LayerAbstract::SetOutCodePage(std::int32_t codePage) { outCodePage_ = codePage; }
void TGIS_LayerAbstract::SetConfigName(const std::string& path) { ConfigName = path; }
void TGIS_LayerAbstract::SetProjection(TGIS_ProjectionAbstract* projection) { projection_ = projection; }
TGIS_ParamsSectionVector* TGIS_LayerAbstract::GetParams() { return Params; }
void TGIS_LayerAbstract::SetParams(TGIS_ParamsSectionVector&) { NotBuilt(); }
bool TGIS_LayerAbstract::HourglassShake() { return Viewer ? Viewer->HourglassShake() : false; }
TGIS_Point TGIS_LayerAbstract::PointToViewer(const TGIS_Point& p) { return p; }
TGIS_Point3D TGIS_LayerAbstract::Point3DToViewer(const TGIS_Point3D& p) { return p; }
TGIS_Point TGIS_LayerAbstract::PointFromViewer(const TGIS_Point& p) { return p; }
std::size_t TGIS_LayerAbstract::PointsToViewer(TGIS_Point*, std::size_t) { return 0; }
std::size_t TGIS_LayerAbstract::PointsFromViewer(TGIS_Point*, std::size_t) { return 0; }
TGIS_Extent TGIS_LayerAbstract::ExtentToViewer(const TGIS_Extent& e) { return e; }
TGIS_Extent TGIS_LayerAbstract::ExtentFromViewer(const TGIS_Extent& e) { return e; }
void TGIS_LayerAbstract::GetScreenExtent(TGIS_Extent& extent) {
  extent = Viewer ? Viewer->GetScreenExtent(false) : GisEmptyExtent();
}
void TGIS_LayerAbstract::GetDrawExtent(TGIS_Extent& extent) {
  extent = Viewer ? Viewer->GetScreenExtent(true) : GisEmptyExtent();
}
void TGIS_LayerAbstract::SelectSectionsForScale(const std::string&) {}
void TGIS_LayerAbstract::SelectSection(std::int32_t) {}
std::int32_t TGIS_LayerAbstract::GetZOrder() const { return Viewer ? Viewer->IndexOfLayer(this) : -1; }
void TGIS_LayerAbstract::SetZOrder(std::int32_t) {}
void TGIS_LayerAbstract::MoveZOrder(std::int32_t) {}
std::string TGIS_LayerAbstract::ExpandLayerPath(std::string_view name) const { return std::string(name); }
