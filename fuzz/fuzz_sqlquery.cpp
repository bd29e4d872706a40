// Any text must compile or report where it stopped, and any compiled query
// must evaluate (or fail cleanly) against a feature with a float, a text, an
// integer, a null and a boolean field.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "GisResource.h"
#include "GisSqlQuery.h"

namespace {

Variant FieldValue(IGIS_Shape*, std::int32_t id) {
  switch (id) {
    case 0:
      return Variant(1234.5);
    case 1:
      return Variant("Smith_%\xC3\x89");
    case 2:
      return Variant(7);
    case 3:
      return Variant::Null();
    case 4:
      return Variant(true);
    default:
      return id == -1 ? Variant() : Variant(id);
  }
}

std::int32_t FieldLookup(const std::string& name) {
  if (name.empty()) return -1;
  return static_cast<std::int32_t>(static_cast<unsigned char>(name[0]) % 6);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  TGIS_SqlQuery q;
  const int r = q.Prepare(text);
  if (r == 0 || r > static_cast<int>(size) + 1) __builtin_trap();  // a stop lies within the text or just past it
  if (r < 0) {
    q.ExecuteAsBoolean(nullptr, false, FieldValue, FieldLookup);
    q.ExecuteAsNumber(nullptr, 0, FieldValue, FieldLookup);
    try {
      q.Execute(nullptr, FieldValue, FieldLookup);
    } catch (const EGIS_Exception&) {
    }
  }
  return 0;
}
