#include "GisShape.h"

#include <stdexcept>

#include "GisLayerVector.h"

namespace {
[[noreturn]] void NotBuilt() { throw std::logic_error("not built yet"); }
}  // namespace

TGIS_ShapePoint::TGIS_ShapePoint(TGIS_Shape* source, const std::uint8_t* record, std::size_t recordSize, TGIS_LayerVector* layer,
    std::int32_t uid, bool mapped) : TGIS_Shape(gisShapeTypePoint, source, record, recordSize, layer, uid, mapped) {}
std::int32_t TGIS_ShapePoint::GetSmartSize() { return 0; }
TGIS_Shape* TGIS_ShapePoint::CreateCopy() { NotBuilt(); }
void TGIS_ShapePoint::AddPoint(const TGIS_Point& p) { NotBuilt(); }
void TGIS_ShapePoint::AddPoint3D(const TGIS_Point3D& p) { NotBuilt(); }
void TGIS_ShapePoint::Draw() {}
void TGIS_ShapePoint::DrawEditing() {}
double TGIS_ShapePoint::DistanceToPart(const TGIS_Point& p, std::int32_t part, TGIS_Point& nearest, double limit) { NotBuilt(); }

void TGIS_ShapePoint::AddPart() { NotBuilt(); }
TGIS_Point TGIS_ShapePoint::GetPoint(std::int32_t part, std::int32_t index) { NotBuilt(); }
TGIS_Point3D TGIS_ShapePoint::GetPoint3D(std::int32_t part, std::int32_t index) { NotBuilt(); }
TGIS_Point TGIS_ShapePoint::GetLastPoint() { NotBuilt(); }
TGIS_Point3D TGIS_ShapePoint::GetLastPoint3D() { NotBuilt(); }
std::int32_t TGIS_ShapePoint::GetNumPoints() const { return 0; }
std::int32_t TGIS_ShapePoint::GetNumParts() const { return 0; }
std::int32_t TGIS_ShapePoint::GetPartSize(std::int32_t part) const { return 0; }
TGIS_Point TGIS_ShapePoint::GetCentroid() { NotBuilt(); }

TGIS_ShapeMultiPoint::TGIS_ShapeMultiPoint(TGIS_Shape* source, const std::uint8_t* record, std::size_t recordSize, TGIS_LayerVector* layer,
    std::int32_t uid, bool mapped) : TGIS_Shape(gisShapeTypeMultiPoint, source, record, recordSize, layer, uid, mapped) {}
std::int32_t TGIS_ShapeMultiPoint::GetSmartSize() { return 0; }
TGIS_Shape* TGIS_ShapeMultiPoint::CreateCopy() { NotBuilt(); }
void TGIS_ShapeMultiPoint::AddPoint(const TGIS_Point& p) { NotBuilt(); }
void TGIS_ShapeMultiPoint::AddPoint3D(const TGIS_Point3D& p) { NotBuilt(); }
void TGIS_ShapeMultiPoint::Draw() {}
void TGIS_ShapeMultiPoint::DrawEditing() {}
double TGIS_ShapeMultiPoint::DistanceToPart(const TGIS_Point& p, std::int32_t part, TGIS_Point& nearest, double limit) { NotBuilt(); }

void TGIS_ShapeMultiPoint::AddPart() { NotBuilt(); }
TGIS_Point TGIS_ShapeMultiPoint::GetPoint(std::int32_t part, std::int32_t index) { NotBuilt(); }
TGIS_Point3D TGIS_ShapeMultiPoint::GetPoint3D(std::int32_t part, std::int32_t index) { NotBuilt(); }
TGIS_Point TGIS_ShapeMultiPoint::GetLastPoint() { NotBuilt(); }
TGIS_Point3D TGIS_ShapeMultiPoint::GetLastPoint3D() { NotBuilt(); }
std::int32_t TGIS_ShapeMultiPoint::GetNumPoints() const { return 0; }
std::int32_t TGIS_ShapeMultiPoint::GetNumParts() const { return 0; }
std::int32_t TGIS_ShapeMultiPoint::GetPartSize(std::int32_t part) const { return 0; }
TGIS_Point TGIS_ShapeMultiPoint::GetCentroid() { NotBuilt(); }

TGIS_ShapeArc::TGIS_ShapeArc(TGIS_Shape* source, const std::uint8_t* record, std::size_t recordSize, TGIS_LayerVector* layer,
    std::int32_t uid, bool mapped) : TGIS_Shape(gisShapeTypeArc, source, record, recordSize, layer, uid, mapped) {}
std::int32_t TGIS_ShapeArc::GetSmartSize() { return 0; }
TGIS_Shape* TGIS_ShapeArc::CreateCopy() { NotBuilt(); }
void TGIS_ShapeArc::AddPoint(const TGIS_Point& p) { NotBuilt(); }
void TGIS_ShapeArc::AddPoint3D(const TGIS_Point3D& p) { NotBuilt(); }
void TGIS_ShapeArc::Draw() {}
void TGIS_ShapeArc::DrawEditing() {}
double TGIS_ShapeArc::DistanceToPart(const TGIS_Point& p, std::int32_t part, TGIS_Point& nearest, double limit) { NotBuilt(); }

TGIS_ShapePolygon::TGIS_ShapePolygon(TGIS_Shape* source, const std::uint8_t* record, std::size_t recordSize, TGIS_LayerVector* layer,
    std::int32_t uid, bool mapped) : TGIS_Shape(gisShapeTypePolygon, source, record, recordSize, layer, uid, mapped) {}
std::int32_t TGIS_ShapePolygon::GetSmartSize() { return 0; }
TGIS_Shape* TGIS_ShapePolygon::CreateCopy() { NotBuilt(); }
void TGIS_ShapePolygon::AddPoint(const TGIS_Point& p) { NotBuilt(); }
void TGIS_ShapePolygon::AddPoint3D(const TGIS_Point3D& p) { NotBuilt(); }
void TGIS_ShapePolygon::Draw() {}
void TGIS_ShapePolygon::DrawEditing() {}
double TGIS_ShapePolygon::DistanceToPart(const TGIS_Point& p, std::int32_t part, TGIS_Point& nearest, double limit) { NotBuilt(); }

TGIS_Extent TGIS_ShapePoint::GetExtent() const { return GisEmptyExtent(); }
void TGIS_ShapePoint::Unlock() { lockLevel_ = 0; }

std::unique_ptr<TGIS_Shape> GisCreateShape(TGIS_ShapeType type, TGIS_LayerVector* layer, std::int32_t uid) { NotBuilt(); }
