// Field access: the field descriptions of the current table, the slots of its
// typed record, and raw reads and writes of one field of any record.
#include <algorithm>
#include <string>

#include "InOutError.h"
#include "tables/WorkAreas.h"
#include "base/EngineState.h"
#include "tables/DbfFile.h"

namespace {

// Kept out of FieldOf, so that the check made at every field address stays short.
[[gnu::cold]] [[gnu::noinline]] void ReportBadFieldNumber(int n, const char* routine) {
  SetError(220, std::string("Invalid field number. [") + routine + "(" + std::to_string(n) + ")]");
}

// The field record of field n, or null after reporting 220 for a bad number.
const TFieldRecord* FieldOf(const TWorkArea& a, int n, const char* routine) {
  // Fields are numbered from 1, so n = 3 reads Fields[2]; 0 or any number past NumFields reports
  // 220 and gives null, which each caller turns into its own empty result.
  if (n < 1 || n > a.Dbf.NumFields) [[unlikely]] {
    ReportBadFieldNumber(n, routine);
    return nullptr;
  }
  return &a.Dbf.Fields[static_cast<std::size_t>(n - 1)];
}

std::uint64_t RecordOffset(const TDbfFileState& d, std::int32_t recNo) {
  // Records are numbered from 1, so with a header of 65 bytes and records of 20, record 3 starts
  // at 65 + 2 × 20 = 105.
  return d.HeaderSize + static_cast<std::uint64_t>(recNo - 1) * d.RecordSize;
}

bool RecordLockedForPoke(const TWorkArea& a, std::int32_t recNo) {
  if (a.Exclusive) return true;
  // A shared table needs record locking in force and this record in the lock list; an exclusive
  // table needs neither.
  return a.LockState == lockRecords &&
         std::find(a.LockList.begin(), a.LockList.end(), recNo) != a.LockList.end();
}

}  // namespace

std::uint8_t FieldCount() {
  TWorkArea* const area = AreaInUse("FieldCount()");
  if (area == nullptr) return 0;
  return area->Dbf.NumFields;
}

std::string Field(int n) {
  TWorkArea* const area = AreaInUse("Field()");
  if (area == nullptr) return {};
  const TFieldRecord* f = FieldOf(*area, n, "Field");
  return f ? f->Name : std::string();
}

std::uint8_t FieldNo(std::string_view name) {
  TWorkArea* const area = AreaInUse("FieldNo()");
  if (area == nullptr) return 0;
  // The name is cut to 10 characters, stripped of trailing blanks and upper-cased before the
  // compare, so "name  " finds the field NAME; no match gives 0.
  const std::string wanted = UpperStr(RTrimStr(name.substr(0, 10)));
  const TWorkArea& a = *area;
  for (std::size_t i = 0; i < a.Dbf.NumFields; ++i) {
    if (a.Dbf.Fields[i].Name == wanted) return static_cast<std::uint8_t>(i + 1);
  }
  return 0;
}

char FieldType(int n) {
  TWorkArea* const area = AreaInUse("FieldType()");
  if (area == nullptr) return ' ';
  const TFieldRecord* f = FieldOf(*area, n, "FieldType");
  return f ? f->Type : ' ';
}

std::uint8_t FieldLen(int n) {
  TWorkArea* const area = AreaInUse("FieldLen()");
  if (area == nullptr) return 0;
  const TFieldRecord* f = FieldOf(*area, n, "FieldLen");
  if (f == nullptr) return 0;
  // A date reports its shown width, 10 with the century and 8 without, not its stored length.
  if (f->Type == 'D') return CenturyOn ? 10 : 8;
  return f->Length;
}

std::uint8_t FieldDec(int n) {
  TWorkArea* const area = AreaInUse("FieldDec()");
  if (area == nullptr) return 0;
  const TFieldRecord* f = FieldOf(*area, n, "FieldDec");
  return f ? f->Decimals : 0;
}

std::uint8_t* FieldAddress(int n) {
  TWorkArea* const area = AreaInUse("FieldAddress()");
  if (area == nullptr) return nullptr;
  TWorkArea& a = *area;
  // Field 0 asks for the whole typed record: every stale slot is decoded, and DecodeWhole makes
  // later record changes unpack the whole record again.
  if (n == 0) {
    a.DecodeWhole = true;
    return DecodedTypedRecord(a);
  }
  if (FieldOf(a, n, "FieldAddress") == nullptr) return nullptr;
  const auto i = static_cast<std::size_t>(n - 1);
  std::uint8_t* slot = a.TypedRec + a.SlotOffsets[i];
  // A slot whose stamp equals ReadCount already holds this record's value; any other stamp means
  // it is unpacked now, this field alone.
  if (a.DecodedAt[i] != a.ReadCount) {
    UnpackRecordField(a.Dbf, i, slot);
    a.DecodedAt[i] = a.ReadCount;
  }
  return slot;
}

void TypedRecordFollowsImage(TWorkArea& a) {
  if (a.DecodeWhole) {
    UnpackRecord(a.Dbf, a.TypedRec);
    return;
  }
  // Only the deleted flag is refreshed; raising ReadCount makes every slot's stamp stale, so each
  // field is unpacked when it is next asked for.
  a.TypedRec[0] = (!a.Dbf.Record.empty() && a.Dbf.Record[0] == '*') ? 1 : 0;
  ++a.ReadCount;
}

std::uint8_t* DecodedTypedRecord(TWorkArea& a) {
  for (std::size_t i = 0; i < a.DecodedAt.size(); ++i) {
    if (a.DecodedAt[i] == a.ReadCount) continue;
    UnpackRecordField(a.Dbf, i, a.TypedRec + a.SlotOffsets[i]);
    a.DecodedAt[i] = a.ReadCount;
  }
  return a.TypedRec;
}

// Marks every slot as current, so the caller must have filled the whole typed record first.
void TypedRecordSetWhole(TWorkArea& a) { std::fill(a.DecodedAt.begin(), a.DecodedAt.end(), a.ReadCount); }

std::uint16_t RecSize() {
  TWorkArea* const area = AreaInUse("RecSize");
  if (area == nullptr) return 0;
  return area->Dbf.RecordSize;
}

void ClearRecord() {
  TWorkArea* const area = AreaInUse("ClearRecord");
  if (area == nullptr) return;
  ClearRecordBuffers(*area);
}

void LoadTypedRecord() {
  TWorkArea* a = CurrentWorkAreaRecord();
  if (a == nullptr) return;
  UnpackRecord(a->Dbf, a->TypedRec);
  TypedRecordSetWhole(*a);
}

void StoreTypedRecord() {
  TWorkArea* a = CurrentWorkAreaRecord();
  // Stale slots are decoded before packing, so fields the caller never read are written back with
  // their stored values.
  if (a != nullptr) PackRecord(a->Dbf, DecodedTypedRecord(*a));
}

void Peek(int n, std::int32_t recNo, std::string& value) {
  value.clear();
  TWorkArea* const area = AreaInUse("Peek");
  if (area == nullptr) return;
  TWorkArea& a = *area;
  TDbfFileState& d = a.Dbf;
  // A bad field or record number gives an empty value and no error; field 0 reads the one
  // deleted-flag byte.
  if (recNo < 1 || n < 0 || n > d.NumFields || recNo > d.RecordCount) return;
  std::uint64_t at = RecordOffset(d, recNo);
  std::size_t length = 1;
  if (n > 0) {
    const TFieldRecord& f = d.Fields[static_cast<std::size_t>(n - 1)];
    at += f.Offset;
    length = f.Length;
  }
  std::string bytes(length, '\0');
  std::size_t got = 0;
  // A read failure raises the I/O exception; a short read gives a shorter value.
  if (const int rc = ReadDbfBytes(d, at, bytes.data(), length, got); rc != ioOk) throw EInOutError(rc);
  bytes.resize(got);
  value = std::move(bytes);
}

void Poke(const std::string& value, int n, std::int32_t recNo) {
  TWorkArea* const area = AreaInUse("Poke");
  if (area == nullptr) return;
  TWorkArea& a = *area;
  TDbfFileState& d = a.Dbf;
  const std::string routine =
      ("[Poke(" + value + "," + std::to_string(n) + "," + std::to_string(recNo) + ")]").substr(0, 100);
  if (!RecordLockedForPoke(a, recNo)) {
    SetError(1200, "Record not locked " + routine);
    return;
  }
  // The lock is checked before the numbers; a bad field or record number then returns without an
  // error.
  if (recNo < 1 || n < 0 || n > d.NumFields || recNo > d.RecordCount) return;
  std::uint64_t at = RecordOffset(d, recNo);
  // Field 0 takes at most the deleted-flag byte; a value longer than its field is cut to the
  // field's length, while a shorter one overwrites only its own bytes.
  std::size_t length = std::min<std::size_t>(value.size(), 1);
  if (n > 0) {
    const TFieldRecord& f = d.Fields[static_cast<std::size_t>(n - 1)];
    at += f.Offset;
    length = std::min<std::size_t>(value.size(), f.Length);
  }
  if (length == 0) return;
  if (const int rc = WriteDbfBytes(d, at, value.data(), length); rc != ioOk) {
    // The write's I/O code becomes the error code.
    SetError(static_cast<std::uint16_t>(rc), routine);
  }
}
