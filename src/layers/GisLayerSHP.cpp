#include "GisLayerSHP.h"

#include "GisFileDBF.h"
#include "GisFileSHP.h"

TGIS_LayerSHP::TGIS_LayerSHP() { Capabilities |= 3u; }

TGIS_LayerSHP::~TGIS_LayerSHP() = default;

void TGIS_LayerSHP::CloseFiles() {}
bool TGIS_LayerSHP::IsRowDeleted(std::int32_t) { return false; }
void TGIS_LayerSHP::Setup() { TGIS_LayerVector::Setup(); }
void TGIS_LayerSHP::SaveData() {}
std::string TGIS_LayerSHP::GetRTreePath() { return Path() + ".rtree"; }
void TGIS_LayerSHP::ReadFieldByUid(std::int32_t, const std::string&, Variant& value) { value = Variant(); }
void TGIS_LayerSHP::ReadFieldValue(TGIS_Shape*, std::int32_t, Variant& value) { value = Variant(); }
void TGIS_LayerSHP::Build(const std::string& path, const TGIS_Extent& extent, TGIS_ShapeType type) {
  TGIS_LayerVector::Build(path, extent, type);
}
void TGIS_LayerSHP::ImportLayer(TGIS_LayerVector*, const TGIS_Extent&, TGIS_ShapeType, const std::string&, bool) {}
TGIS_Shape* TGIS_LayerSHP::FindFirstSequential(const TGIS_Extent&, const std::string&, TGIS_Shape*,
                                               const std::string&, bool) {
  return nullptr;
}
TGIS_Shape* TGIS_LayerSHP::FindNextSequential() { return nullptr; }
bool TGIS_LayerSHP::IsFindEof() { return true; }
TGIS_Shape* TGIS_LayerSHP::GetCurrentShape() { return current_; }
TGIS_Shape* TGIS_LayerSHP::GetShape(std::int32_t) { return nullptr; }
std::int32_t TGIS_LayerSHP::GetLastUid() { return 0; }
std::int32_t TGIS_LayerSHP::GetNewUid() { return GetLastUid() + 1; }
TGIS_Shape* TGIS_LayerSHP::ReadRecord(std::int32_t) { return nullptr; }
std::string TGIS_LayerSHP::DbfPath() const { return std::string(); }
std::string TGIS_LayerSHP::ShxPath() const { return std::string(); }
