#pragma once
// What the two index benches share: the key names their table holds, and
// setting a text or number field of the current record's typed image.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "tables/WorkAreas.h"

namespace bench_mdx {

// Record i's key: eight digits spread over the whole range, so that keys
// come in no order.
inline std::string Name(std::uint32_t i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "K%08u", (i * 2654435761u) % 100000000u);
  return buf;
}

inline void SetText(int n, const std::string& s) {
  std::uint8_t* p = FieldAddress(n);
  p[0] = static_cast<std::uint8_t>(s.size());
  std::memcpy(p + 1, s.data(), s.size());
}

inline void SetNumber(int n, double v) { std::memcpy(FieldAddress(n), &v, sizeof v); }

}  // namespace bench_mdx
