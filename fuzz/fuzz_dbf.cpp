// Arbitrary bytes read as the attribute table of a shapefile: the header and
// descriptors may be refused with EGIS_Exception, never crash, hang or read
// past the bytes; then every value of every record (and one past the last) is
// read by index and by name, with the deleted flag of each record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ByteSource.h"
#include "GisFileDBF.h"
#include "GisLayerVector.h"
#include "GisResource.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  TGIS_LayerVector layer;
  try {
    TGIS_FileDBF dbf(MemoryViewSource(bytes, "fuzz.dbf"), &layer);
    // The table never claims more whole records than the bytes hold.
    if (dbf.RecordCount() < 0 ||
        static_cast<std::uint64_t>(dbf.RecordCount()) * dbf.RecordLength() + dbf.HeaderLength() > size)
      std::abort();
    const std::int32_t fields = layer.FieldCount();
    for (std::int32_t n = 0; n <= dbf.RecordCount() + 1; ++n) {
      (void)dbf.IsRecordDeleted(n);
      for (std::int32_t i = 0; i < fields; ++i) {
        Variant v;
        try {
          dbf.ReadValue(n, "", i, v);
          Variant again;
          dbf.ReadValue(n, layer.FieldInfo(i)->Name, -1, again);
          (void)again.ToString();
        } catch (const EGIS_Exception&) {
          // A value that cannot be read (an F field that is no number).
        }
        (void)v.ToString();
      }
    }
  } catch (const EGIS_Exception&) {
    // Refused: a damaged header or an unknown field type.
  }
  return 0;
}
