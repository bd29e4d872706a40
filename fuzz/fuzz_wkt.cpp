// The same bytes as well-known text, well-known binary and a GDO blob: each
// reader either refuses them with one of its errors or gives a shape, whose
// forms are written and read back; nothing is read past the input's end.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Abort.h"
#include "Assert.h"
#include "GisResource.h"
#include "GisShape.h"
#include "Variant.h"

namespace {

// Writes every form of the shape and reads each back.
void RoundTrip(TGIS_Shape& shape) {
  std::string wkt;
  std::vector<std::uint8_t> wkb, gdo;
  shape.ExportWKT(wkt);
  shape.ExportWKB(wkb);
  shape.ExportGDO(gdo);
  if (shape.IsEmpty()) return;
  try {
    TGIS_Shape::CreateFromWKT(wkt);
  } catch (const EConvertError&) {
    // Points that are no number are written as text no number reads.
  }
  TGIS_Shape::CreateFromWKB(wkb);
  TGIS_Shape::CreateFromGDO(gdo);
  std::unique_ptr<TGIS_Shape> copy(shape.CreateCopy());
  copy->ImportWKB(wkb);
  copy->ImportGDO(gdo);
}

// The readers' own errors are expected; anything else, and any error while
// a shape that was read is written and read back, ends the run.
template <typename Read>
void Try(Read read) {
  std::unique_ptr<TGIS_Shape> shape;
  try {
    shape = read();
  } catch (const EGIS_Exception&) {
  } catch (const EAbort&) {
  } catch (const EConvertError&) {
  } catch (const EAssertionFailed&) {
  }
  if (shape) RoundTrip(*shape);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::vector<std::uint8_t> bytes(data, data + size);
  Try([&] { return TGIS_Shape::CreateFromWKT(text); });
  Try([&] { return TGIS_Shape::CreateFromWKB(bytes); });
  Try([&] { return TGIS_Shape::CreateFromGDO(bytes); });
  return 0;
}
