// The field list of the dataset components (DbfFields): one line per field,
// "name,type,length,decimals", read with corrections and turned into a table.
#include <algorithm>
#include <string>
#include <vector>

#include "tables/WorkAreas.h"
#include "base/EngineState.h"
#include "base/Utilities.h"
#include "datasets/EngineDataset.h"

namespace {

std::string TrimControls(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) < 33) s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) < 33) s.remove_suffix(1);
  return std::string(s);
}

bool IsKnownType(char t) { return ValidFieldTypes.find(t) != std::string_view::npos; }

// Shown and never raised: the caller goes on.
void Warn(const std::string& oemText) { EngineMessageBox(ToAnsi(oemText), "", mbOk); }

std::string DefText(const TFieldListDef& f) {
  return f.Name + "," + std::string(1, f.Type) + "," + std::to_string(f.Length) + "," + std::to_string(f.Decimals);
}

// The warning of a corrected definition; the corrected one is returned.
TFieldListDef CorrectWithWarning(const std::string& component, const TFieldListDef& read) {
  const TFieldListDef fixed = CorrectFieldDefinition(read);
  if (!(fixed == read)) {
    Warn("Invalid field definition for " + component + ": " + DefText(read) +
         ". Will use corrected definition: " + DefText(fixed));
  }
  return fixed;
}

}  // namespace

TFieldListDef CorrectFieldDefinition(const TFieldListDef& f) {
  TFieldListDef c = f;
  if (c.Type == 'B' || c.Type == 'G' || c.Type == 'P') c.Type = 'M';
  if (!IsKnownType(c.Type)) c.Type = 'C';
  if (c.Type == 'N') {
    // Wider than dBASE's own twenty, as other programs write them (GDAL's
    // N 24.15): a table made from the list of such a table has its fields.
    if (f.Length > MaxNumberFieldWidth) c.Length = MaxNumberFieldWidth;
    // At least two positions before the decimals, counted on the width the
    // field gets; a width below 2 has no decimals at all (a negative count
    // would be stored as 255 in the field descriptor).
    if (c.Decimals > 0 && c.Length - c.Decimals < 2) c.Decimals = std::max(0, c.Length - 2);
  }
  if (c.Type == 'C' && f.Length > 254) {
    c.Length = 254;
    c.Decimals = 0;
  }
  return c;
}

bool ReadFieldListLine(const std::string& line, TFieldListLine& out) {
  if (std::count(line.begin(), line.end(), ',') != 3) return false;
  std::string part[4];
  std::size_t start = 0;
  for (int k = 0; k < 4; ++k) {
    const std::size_t comma = k < 3 ? line.find(',', start) : line.size();
    part[k] = TrimControls(std::string_view(line).substr(start, comma - start));
    start = comma + 1;
  }
  TFieldListDef read;
  read.Name = part[0].substr(0, 10);
  read.Type = part[1].empty() ? ' ' : part[1][0];
  read.Length = NumTextToSmallInt(part[2]);
  read.Decimals = NumTextToSmallInt(part[3]);
  out = TFieldListLine{};
  out.AsRead = read;
  out.Skip = read.Type == 'X';
  out.Field = out.Skip ? read : CorrectFieldDefinition(read);
  return true;
}

bool TEngineDataset::CreateFromFieldList(TMadeTable* made) {
  if (DbfFields.empty()) {
    Warn("FieldList.Count is <= 0 trying to create a database");
    return false;
  }
  std::vector<TFieldRecord> records;
  for (const std::string& line : DbfFields) {
    TFieldListLine read;
    if (!ReadFieldListLine(line, read)) return false;
    if (read.Skip) continue;
    const TFieldListDef f = CorrectWithWarning(Name, read.AsRead);
    TFieldRecord r;
    r.Name = f.Name;
    r.Type = f.Type;
    // A width or decimals a field descriptor cannot hold (one byte each)
    // would wrap into another number; 0 lets table creation refuse it.
    const bool fits = f.Length >= 0 && f.Length <= 255 && f.Decimals >= 0 && f.Decimals <= 255;
    r.Length = static_cast<std::uint8_t>(fits ? f.Length : 0);
    r.Decimals = static_cast<std::uint8_t>(fits ? f.Decimals : 0);
    records.push_back(r);
  }
  // Checking comes back however the creation ends: a header that cannot be
  // written raises, and every later failure would otherwise pass unseen.
  struct TCheckingBack {
    bool was;
    ~TCheckingBack() { SetErrorCheck(was); }
  } checkingBack{SetErrorCheck(false)};
  if (records.empty()) {
    // A table without fields could never be opened again.
    SetError(211, "Invalid dBASE field definition [CreateDBF]");
    return false;
  }
  TDbfFileState scratch;
  CreateDBF(scratch, DbfFileName, records, TableLanguage == TTableLanguage::tlOem, FileRule, made);
  return ErrorCode == 0;
}

void TEngineDataset::RefillFieldList() {
  DbfFields.clear();
  const int n = ::FieldCount();
  for (int i = 1; i <= n; ++i) {
    TFieldListDef read;
    std::string name = ::Field(i);
    for (char& c : name) c = LowerChar(c);
    read.Name = name.substr(0, 10);
    read.Type = ::FieldType(i);
    read.Length = ::FieldLen(i);
    read.Decimals = ::FieldDec(i);
    const TFieldListDef f = CorrectWithWarning(Name, read);
    DbfFields.push_back(f.Name + ", " + std::string(1, f.Type) + ", " + std::to_string(f.Length) + ", " +
                        std::to_string(f.Decimals));
  }
}
