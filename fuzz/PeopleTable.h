// The indexed table of people that the production index target damages and
// the seed writer writes: a name, an age and a birth date, with a tag on
// each (the age's filtered and unique, the birth date's descending); and the
// setters of a record's text and number fields that other targets use too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tables/WorkAreas.h"
#include "base/EngineState.h"
#include "tables/DbfFile.h"
#include "index/ProductionIndex.h"

namespace fuzz {

// Into field n of the current record, raw, as the engine keeps a text field.
inline void SetText(int n, const std::string& s) {
  std::uint8_t* p = FieldAddress(n);
  p[0] = static_cast<std::uint8_t>(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) p[1 + i] = static_cast<std::uint8_t>(s[i]);
}

inline void SetNumber(int n, double v) {
  std::uint8_t* p = FieldAddress(n);
  const auto* b = reinterpret_cast<const std::uint8_t*>(&v);
  for (std::size_t i = 0; i < sizeof v; ++i) p[i] = b[i];
}

// Creates the table at path (a .dbf) with this many records and its
// production index beside it, then closes every work area.
inline void WritePeopleTable(const std::string& path, int records) {
  std::vector<TFieldRecord> fields(3);
  fields[0].Name = "NAME"; fields[0].Type = 'C'; fields[0].Length = 10;
  fields[1].Name = "AGE"; fields[1].Type = 'N'; fields[1].Length = 8; fields[1].Decimals = 2;
  fields[2].Name = "BORN"; fields[2].Type = 'D'; fields[2].Length = 8;
  TDbfFileState scratch;
  CreateDBF(scratch, path, fields);
  Select(1);
  Use(path + " EXCLUSIVE");
  for (int i = 0; i < records; ++i) {
    ClearRecord();
    SetText(1, "N" + std::to_string((i * 37) % 101));
    SetNumber(2, (i * 13) % 29 - 7.5);
    Append();
  }
  MakeIndex({TTagDesc{"NAME", "NAME", "", false, false}, TTagDesc{"AGE", "AGE", "AGE > 0", true, false},
             TTagDesc{"BORN", "BORN", "", false, true}},
            "");
  CloseAllWorkAreas();
}

}  // namespace fuzz
