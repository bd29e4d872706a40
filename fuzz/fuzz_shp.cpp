// Arbitrary bytes read as a shapefile's main file and as its index file: the
// header, every record in file order and every record an index entry points
// at. Whatever the bytes say, the readers must refuse what the input does not
// hold with the corrupt-file error, never read past it, never allocate for a
// length the input cannot back, and keep the record buffer's rules.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ByteSource.h"
#include "GisFileSHP.h"
#include "GisResource.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// One record at the main file's position, checked against the buffer rules.
bool ReadOne(TGIS_FileSHP& shp, std::uint64_t size) {
  const std::uint64_t start = shp.Position();
  try {
    const TGIS_SHPRecordHeader& r = shp.ReadRecordHeader();
    Check(r.ShapeType == TGIS_FileSHPInternal::ShapeTypeOfCode(r.ShapeTypeCode));
    shp.ReadRecordContent();
  } catch (const EGIS_Exception& e) {
    Check(e.Number == 3);
    return false;
  }
  const std::int64_t content = std::int64_t{shp.RecordHeader().ContentLength} * 2 - 4;
  Check(content >= 0 && static_cast<std::uint64_t>(content) == shp.RecordSize());
  Check(shp.Position() == start + 12 + shp.RecordSize() && shp.Position() <= size);
  Check(shp.BufferCapacity() % TGIS_FileSHP::kBufferStep == 0);
  Check(shp.BufferCapacity() >= shp.RecordSize() && shp.BufferCapacity() <= TGIS_FileSHP::kMaxContentSize);
  Check(shp.RecordSize() == 0 || shp.RecordBuffer() != nullptr);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // As a main file, read in file order to its end.
  TGIS_FileSHP shp(MemoryViewSource(bytes, "fuzz.shp"));
  try {
    shp.ReadHeader();
  } catch (const EGIS_Exception& e) {
    Check(e.Number == 3 && size < TGIS_FileSHPInternal::kHeaderSize);
    return 0;
  }
  Check(shp.Position() == TGIS_FileSHPInternal::kHeaderSize);
  while (shp.Position() < shp.FileSize()) {
    if (!ReadOne(shp, size)) break;
  }

  // As an index file over the same bytes as main file: the first 64
  // entries (each refusal is an exception, which is slow under the
  // sanitizers), in reverse order so that the reader seeks back and forth.
  TGIS_FileSHX shx(MemoryViewSource(bytes, "fuzz.shx"));
  shx.ReadHeader();
  Check(shx.EntryCount() == static_cast<std::int64_t>((size - 100) / 8));
  for (std::int64_t n = std::min<std::int64_t>(shx.EntryCount(), 64); n >= 1; --n) {
    const TGIS_SHXEntry& e = shx.GetRecordOffset(static_cast<std::int32_t>(n));
    Check(e.Offset % 2 == 0);
    shp.Seek(e.Offset);
    ReadOne(shp, size);
  }
  // One past the last entry is not there.
  try {
    shx.GetRecordOffset(static_cast<std::int32_t>(shx.EntryCount() + 1));
    std::abort();
  } catch (const EGIS_Exception& e) {
    Check(e.Number == 3);
  }
  return 0;
}
