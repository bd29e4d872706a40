// Shape record content as a reader hands it over: the first byte picks the
// kind (point, multipoint, arc, polygon), the rest is the record. A record is
// either refused with the file error or every access stays inside it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "GisResource.h"
#include "GisShape.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const auto type = static_cast<TGIS_ShapeType>(gisShapeTypePoint + data[0] % 4);
  // An exactly sized copy, so that a read past the record is caught.
  const std::size_t n = size - 1;
  std::unique_ptr<std::uint8_t[]> record(new std::uint8_t[n ? n : 1]);
  if (n) std::memcpy(record.get(), data + 1, n);
  std::unique_ptr<TGIS_Shape> shape = GisCreateShape(type, nullptr, 0);
  try {
    shape->Recreate(nullptr, record.get(), n, nullptr, 1, true);
  } catch (const EGIS_Exception&) {
    return 0;
  }
  double sink = 0;
  const std::int32_t parts = shape->GetNumParts();
  for (std::int32_t part = 0; part < parts; ++part) {
    const std::int32_t count = shape->GetPartSize(part);
    for (std::int32_t i = 0; i < count; ++i) sink += shape->GetPoint(part, i).X;
    TGIS_Point nearest;
    sink += shape->DistanceToPart(GisMakePoint(0.5, 0.5), part, nearest, 1);
  }
  sink += shape->GetExtent().XMin;
  double distance = 0;
  sink += shape->FindNearestVertex(GisMakePoint(1, 1), distance, 10).Y;
  sink += GisPointInPolygon(*shape, GisMakePoint(0.25, 0.75)) ? 1 : 0;
  sink += shape->IsInsideExtent(GisMakeExtent(-1, -1, 1, 1), 2) ? 1 : 0;
  if (shape->GetNumPoints() < 200) sink += shape->DistanceToShape(shape.get());
  std::vector<std::uint8_t> out;
  shape->ExportShapeRecord(out);
  std::unique_ptr<TGIS_Shape> copy(shape->CreateCopy());
  copy->Lock(2);
  copy->AddPart();
  copy->AddPoint(GisMakePoint(sink, 2));
  copy->Unlock();
  copy->ImportShapeRecord(out);
  return 0;
}
