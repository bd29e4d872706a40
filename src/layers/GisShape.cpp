#include "GisShape.h"

#include <stdexcept>

#include "GisLayerVector.h"

namespace {
[[noreturn]] void NotBuilt() { throw std::logic_error("not built yet"); }
}  // namespace

TGIS_Shape::TGIS_Shape(TGIS_ShapeType type, TGIS_Shape* source, const std::uint8_t* record, std::size_t recordSize,
                       TGIS_LayerVector* layer, std::int32_t uid, bool mapped)
    : shapeType_(type), layer_(layer), uid_(uid), mapped_(mapped) {}
TGIS_Shape::~TGIS_Shape() = default;
TGIS_ParamsSectionVector* TGIS_Shape::GetParams() { NotBuilt(); }
void TGIS_Shape::SetOwnParams(TGIS_ParamsSectionVector* section) { ownParams_.reset(section); }
TGIS_VariantList& TGIS_Shape::EnsureEditedValues() {
  if (!editedValues_) editedValues_ = std::make_unique<TGIS_VariantList>();
  return *editedValues_;
}
TGIS_Extent TGIS_Shape::GetExtent() const { return GisEmptyExtent(); }
TGIS_Extent TGIS_Shape::GetProjectedExtent() { return GisEmptyExtent(); }
TGIS_Extent TGIS_Shape::GetVisibleExtent() { return GisEmptyExtent(); }
TGIS_Extent TGIS_Shape::GetDrawExtent() { return GisEmptyExtent(); }
void TGIS_Shape::Lock(std::uint8_t level) { lockLevel_ = level; }
void TGIS_Shape::Unlock() { lockLevel_ = 0; }
bool TGIS_Shape::AddPointPolar(bool absolute, double angle, double distance) { NotBuilt(); }
void TGIS_Shape::AddPart() { NotBuilt(); }
TGIS_Point TGIS_Shape::GetPoint(std::int32_t part, std::int32_t index) { NotBuilt(); }
TGIS_Point3D TGIS_Shape::GetPoint3D(std::int32_t part, std::int32_t index) { NotBuilt(); }
TGIS_Point TGIS_Shape::GetLastPoint() { NotBuilt(); }
TGIS_Point3D TGIS_Shape::GetLastPoint3D() { NotBuilt(); }
std::int32_t TGIS_Shape::GetNumPoints() const { return 0; }
std::int32_t TGIS_Shape::GetNumParts() const { return 0; }
std::int32_t TGIS_Shape::GetPartSize(std::int32_t part) const { return 0; }
TGIS_Point TGIS_Shape::FindNearestVertex(const TGIS_Point& p, double& distance, double tolerance) { NotBuilt(); }
void TGIS_Shape::Reset() { NotBuilt(); }
void TGIS_Shape::ResetParams() { ownParams_.reset(); }
void TGIS_Shape::Invalidate(bool full) {}
double TGIS_Shape::DistanceToPoint(const TGIS_Point& p) { NotBuilt(); }
double TGIS_Shape::DistanceToShape(TGIS_Shape* other) { NotBuilt(); }
bool TGIS_Shape::IsInsideExtent(const TGIS_Extent& extent, std::int32_t mode) { NotBuilt(); }
void TGIS_Shape::ImportShapeRecord(const std::vector<std::uint8_t>& bytes) { NotBuilt(); }
void TGIS_Shape::ExportShapeRecord(std::vector<std::uint8_t>& bytes) const { NotBuilt(); }
void TGIS_Shape::Recreate(TGIS_Shape* source, const std::uint8_t* record, std::size_t recordSize,
                          TGIS_LayerVector* layer, std::int32_t uid, bool mapped) {
  NotBuilt();
}
IGIS_LayerViewer* TGIS_Shape::GetViewer() const { return nullptr; }
TGIS_Shape* TGIS_Shape::MakeEditable() { NotBuilt(); }
void TGIS_Shape::Delete() { NotBuilt(); }
void TGIS_Shape::SetModified() { IsModified = true; }
void TGIS_Shape::AddToRTree() { NotBuilt(); }
void TGIS_Shape::UpdateRTree() { NotBuilt(); }
bool TGIS_Shape::HasRTreeEntry() const { return false; }
void TGIS_Shape::StorePoint(std::int32_t part, std::int32_t index, const TGIS_Point& p) { NotBuilt(); }
void TGIS_Shape::MakeOwned() { NotBuilt(); }
void TGIS_Shape::GrowBuffers() { NotBuilt(); }
std::size_t TGIS_Shape::HeaderSize() const { return 0; }
std::size_t TGIS_Shape::PointsSize() const { return 0; }
void TGIS_Shape::CopyGeometry(TGIS_Shape* source) { NotBuilt(); }
void TGIS_Shape::CopyFields(TGIS_Shape* source) { NotBuilt(); }
bool TGIS_Shape::Relate(TGIS_Shape* other, const std::string& pattern) { return false; }
TGIS_Shape* TGIS_Shape::GetClippedForDraw(std::int32_t mode) { NotBuilt(); }
void TGIS_Shape::FreeIfCopy(TGIS_Shape* shape) {
  if (shape != this) delete shape;
}
void TGIS_Shape::BindRecord(const std::uint8_t* record, std::size_t recordSize) { NotBuilt(); }
TGIS_Point TGIS_Shape::RawPoint(std::int32_t index) const { NotBuilt(); }
void TGIS_Shape::SetNumPoints(std::int32_t n) { NotBuilt(); }
void TGIS_Shape::SetNumParts(std::int32_t n) { NotBuilt(); }
std::int32_t TGIS_Shape::PartStart(std::int32_t part) const { NotBuilt(); }
void TGIS_Shape::SetPartStart(std::int32_t part, std::int32_t start) { NotBuilt(); }
void TGIS_Shape::SetBox(const TGIS_Extent& box) { NotBuilt(); }
void TGIS_Shape::RecomputeEmpty() { NotBuilt(); }

bool GisPointInPolygon(TGIS_Shape& shape, const TGIS_Point& p, std::int32_t part) { NotBuilt(); }
