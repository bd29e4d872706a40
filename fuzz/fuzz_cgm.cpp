// Feeds arbitrary bytes to the CGM reader: it may refuse them with
// EGIS_Exception, never crash, hang or allocate without bound. Every display
// list it returns is walked to the end.
#include <cstddef>
#include <cstdint>
#include <span>

#include "GisCgm.h"
#include "GisResource.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const TGIS_CgmDrawing d = GisReadCgm(std::span<const std::uint8_t>(data, size), "fuzz.cgm");
    std::size_t position = 0;
    TGIS_CgmPrimitive r;
    // Summed in 64 bits: two 32-bit coordinates overflow an int.
    long long sum = 0;
    while (d.DisplayList.Next(position, r))
      for (std::int32_t i = 0; i < r.Count; ++i) sum += static_cast<long long>(r.X(i)) + r.Y(i);
    (void)sum;
  } catch (const EGIS_Exception&) {
  }
  return 0;
}
