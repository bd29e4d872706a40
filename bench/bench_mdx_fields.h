#pragma once
// What the two index benches share: their table of keys, the key names it
// holds, and setting a text or number field of the current record's typed
// image.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tables/DbfFile.h"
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

// Creates the benches' table (NAME C 10, AGE N 8.2) with records rows and
// leaves it open exclusively in the selected work area.
inline void CreateKeysTable(const std::string& table, std::uint32_t records) {
  std::vector<TFieldRecord> fields(2);
  fields[0].Name = "NAME"; fields[0].Type = 'C'; fields[0].Length = 10;
  fields[1].Name = "AGE"; fields[1].Type = 'N'; fields[1].Length = 8; fields[1].Decimals = 2;
  TDbfFileState scratch;
  CreateDBF(scratch, table, fields);
  Use(table + " EXCLUSIVE");
  for (std::uint32_t i = 0; i < records; ++i) {
    ClearRecord();
    SetText(1, Name(i));
    SetNumber(2, (i * 37) % 1000 / 4.0);
    Append();
  }
}

}  // namespace bench_mdx
