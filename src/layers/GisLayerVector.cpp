#include "GisLayerVector.h"

#include <stdexcept>

#include "GisParams.h"
#include "GisRTree.h"

namespace {
[[noreturn]] void NotBuilt() { throw std::logic_error("not built yet"); }
}  // namespace

TGIS_LayerVector::TGIS_LayerVector() {}
TGIS_LayerVector::~TGIS_LayerVector() = default;
std::int32_t TGIS_LayerVector::FindField(const std::string&) { NotBuilt(); }
Variant TGIS_LayerVector::GetFieldValue(IGIS_Shape*, std::int32_t) { NotBuilt(); }
void TGIS_LayerVector::GetFieldByUid(std::int32_t, const std::string&, Variant&) { NotBuilt(); }
void TGIS_LayerVector::Setup() { TGIS_LayerAbstract::Setup(); }
void TGIS_LayerVector::AfterSetup() {}
void TGIS_LayerVector::ReadConfigKeys(TGIS_Ini& ini) { TGIS_LayerAbstract::ReadConfigKeys(ini); }
void TGIS_LayerVector::WriteConfigKeys(TGIS_Ini& ini) { TGIS_LayerAbstract::WriteConfigKeys(ini); }
void TGIS_LayerVector::RevertAll() {}
bool TGIS_LayerVector::MustSave() { return TGIS_LayerAbstract::MustSave() || IsModified; }
void TGIS_LayerVector::RecalcExtent() {}
TGIS_ShapeType TGIS_LayerVector::GetDefaultShapeType() const { return DefaultShapeType; }
void TGIS_LayerVector::SetUseRTree(bool) { NotBuilt(); }
void TGIS_LayerVector::StartMemorySearch(const TGIS_Extent&, const std::string&, TGIS_Shape*, const std::string&,
                                         bool) {
  NotBuilt();
}
void TGIS_LayerVector::NextMemoryShape() { NotBuilt(); }
bool TGIS_LayerVector::IsMemorySearchEof() { NotBuilt(); }
TGIS_Shape* TGIS_LayerVector::GetMemoryShape() { NotBuilt(); }
bool TGIS_LayerVector::FindMemoryShape(std::int32_t, std::int32_t&) { NotBuilt(); }
void TGIS_LayerVector::ReadFieldByUid(std::int32_t, const std::string&, Variant& value) { value = Variant(); }
void TGIS_LayerVector::ReadFieldValue(TGIS_Shape*, std::int32_t, Variant& value) { value = Variant(); }
TGIS_Shape* TGIS_LayerVector::GetShape(std::int32_t) { NotBuilt(); }
std::int32_t TGIS_LayerVector::GetLastUid() { NotBuilt(); }
TGIS_FieldInfo* TGIS_LayerVector::FieldInfo(std::int32_t) const { NotBuilt(); }
std::int32_t TGIS_LayerVector::FindFieldIndex(const std::string&) const { NotBuilt(); }
std::int32_t TGIS_LayerVector::FindFieldIndexOriginal(const std::string&) const { NotBuilt(); }
std::int32_t TGIS_LayerVector::AddField(const std::string&, TGIS_FieldType, std::int32_t, std::int32_t) {
  NotBuilt();
}
std::int32_t TGIS_LayerVector::AddFieldFromFile(const std::string&, TGIS_FieldType, std::int32_t, std::int32_t, bool,
                                                std::int32_t) {
  NotBuilt();
}
void TGIS_LayerVector::ModifyField(const std::string&, const std::string&, std::int32_t, std::int32_t) { NotBuilt(); }
void TGIS_LayerVector::DeleteField(const std::string&) { NotBuilt(); }
void TGIS_LayerVector::ImportStructure(TGIS_LayerVector&) { NotBuilt(); }
void TGIS_LayerVector::MakeExportFieldNames(std::int32_t, bool) { NotBuilt(); }
void TGIS_LayerVector::GetFieldOrDefaultByUid(std::int32_t, const std::string&, Variant&) { NotBuilt(); }
TGIS_Shape* TGIS_LayerVector::CreateShape(TGIS_ShapeType) { NotBuilt(); }
TGIS_Shape* TGIS_LayerVector::AddShape(TGIS_Shape*, bool) { NotBuilt(); }
void TGIS_LayerVector::InsertShape(std::int32_t, std::unique_ptr<TGIS_Shape>) { NotBuilt(); }
void TGIS_LayerVector::SetDefaultShapeType(TGIS_ShapeType) { NotBuilt(); }
TGIS_Shape* TGIS_LayerVector::GetEditedShape(TGIS_Shape*) { NotBuilt(); }
void TGIS_LayerVector::DeleteShape(std::int32_t) { NotBuilt(); }
void TGIS_LayerVector::RevertShape(std::int32_t) { NotBuilt(); }
void TGIS_LayerVector::RevertShapes() { NotBuilt(); }
void TGIS_LayerVector::DeselectShape(std::int32_t) { NotBuilt(); }
void TGIS_LayerVector::DeselectAll() { NotBuilt(); }
TGIS_Shape* TGIS_LayerVector::FindFirst(const TGIS_Extent&, const std::string&, TGIS_Shape*, const std::string&,
                                        bool) {
  NotBuilt();
}
TGIS_Shape* TGIS_LayerVector::FindNext() { NotBuilt(); }
TGIS_Shape* TGIS_LayerVector::FindFirstSequential(const TGIS_Extent&, const std::string&, TGIS_Shape*,
                                                  const std::string&, bool) {
  NotBuilt();
}
TGIS_Shape* TGIS_LayerVector::FindNextSequential() { NotBuilt(); }
bool TGIS_LayerVector::IsFindEof() { NotBuilt(); }
bool TGIS_LayerVector::IsShapeVisible(TGIS_Shape*, const TGIS_Extent&) { NotBuilt(); }
bool TGIS_LayerVector::MatchesSearch(TGIS_Shape*) { NotBuilt(); }
TGIS_Shape* TGIS_LayerVector::Locate(const TGIS_Point&, bool, double) { NotBuilt(); }
TGIS_Shape* TGIS_LayerVector::LocateEx(const TGIS_Point&, std::int32_t, double, double&, std::int32_t&, TGIS_Point&,
                                       bool) {
  NotBuilt();
}
void TGIS_LayerVector::Build(const std::string&, const TGIS_Extent&, TGIS_ShapeType) { NotBuilt(); }
void TGIS_LayerVector::ImportLayer(TGIS_LayerVector*, const TGIS_Extent&, TGIS_ShapeType, const std::string&, bool) {
  NotBuilt();
}
bool GisSegmentsIntersect(const TGIS_Point&, const TGIS_Point&, const TGIS_Point&, const TGIS_Point&) { NotBuilt(); }
bool GisSegmentsIntersection(const TGIS_Point&, const TGIS_Point&, const TGIS_Point&, const TGIS_Point&,
                             TGIS_Point&) {
  NotBuilt();
}
