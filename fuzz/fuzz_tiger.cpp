// Arbitrary bytes read as the four TIGER/Line record files of one county:
// the input is cut at its first three record-separator bytes (0x1E) into the
// .rt1, .rt2, .rtc and .rtz files (missing parts are empty files). Whatever
// the bytes say, the read either builds one arc of at least two points and
// 42 fields per chain record, or refuses the files with the file-structure
// error; it never reads past a buffer, never raises anything else, and
// never grows a line beyond its limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "ByteSource.h"
#include "GisLayerTiger.h"
#include "GisResource.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string_view parts[4];
  for (int i = 0; i < 3; ++i) {
    const std::size_t at = input.find('\x1e');
    if (at == std::string_view::npos) {
      parts[i] = input;
      input = std::string_view();
      continue;
    }
    parts[i] = input.substr(0, at);
    input.remove_prefix(at + 1);
  }
  parts[3] = input;

  // The line reader alone: every line within its limit, positions adding up.
  {
    auto source = MemoryViewSource(parts[0], "rt1");
    T_tigerFile file(*source);
    std::string line;
    while (file.ReadLine(line)) Check(line.size() <= T_tigerFile::kMaxLineLength);
    Check(file.Position() == parts[0].size());
  }

  static const char* const kNames[4] = {"fuzz.rt1", "fuzz.rt2", "fuzz.rtc", "fuzz.rtz"};
  std::unique_ptr<TByteSource> sources[4];
  for (int i = 0; i < 4; ++i) sources[i] = MemoryViewSource(parts[i], kNames[i]);
  TGIS_LayerTiger layer;
  try {
    layer.ReadRecords(*sources[0], *sources[1], *sources[2], *sources[3]);
  } catch (const EGIS_Exception& e) {
    Check(e.Number == 9);
    return 0;
  }
  Check(layer.FieldCount() == 42);
  for (std::int32_t uid = 1; uid <= layer.GetLastUid(); ++uid) {
    TGIS_Shape* shape = layer.GetShape(uid);
    Check(shape != nullptr && shape->ShapeType() == gisShapeTypeArc);
    shape->Lock(2);
    Check(shape->GetNumParts() == 1 && shape->GetPartSize(0) >= 2);
    shape->Unlock();
  }
  return 0;
}
