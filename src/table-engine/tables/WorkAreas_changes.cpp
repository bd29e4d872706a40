// Record changes: append, replace, delete and recall the current record, and
// an empty copy of the table's structure. Shared tables need their locks.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <string>
#include <vector>

#include "tables/WorkAreas.h"
#include "base/EngineState.h"
#include "tables/DbfFile.h"

namespace {

template <typename F>
void CallHook(const F& hook) {
  if (hook) hook();
}

std::string Quoted(const TWorkArea& a) { return "\"" + a.Dbf.FileName + "\""; }

// Locks are only asked of shared tables: an exclusive one needs none.
bool RecordLocked(const TWorkArea& a, std::int32_t recNo) {
  if (a.Exclusive) return true;
  for (std::int32_t n : a.LockList) {
    if (n == recNo) return true;
  }
  return false;
}

// An index left on the area closed could not be opened: it is still the
// table's, and a record changed without it would be missing from it or
// found under its old keys.
bool IndexCannotFollow(const TWorkArea& a, const std::string& routine) {
  if (a.IndexBlock == nullptr || IsOrdered(a)) return false;
  SetError(221, "Index not open: " + a.Dbf.FileName + "; the record is not changed [" + routine + "]");
  return true;
}

void CheckAfterChange() {
  if (ErrorCode != 0 && AutoErrorCheck) CheckError();
}

// The end of the table before a record is appended, so that a record whose
// keys could not be added is taken back and the table never holds a record
// its index lacks.
struct TTableEnd {
  bool Known = false;
  std::uint64_t Size = 0;
  std::string Tail;  // the bytes the new record overwrites (the end byte)
  std::int32_t Count = 0, Current = 0;
  std::uint8_t State = 0;
};

std::uint64_t EndOfRecords(const TDbfFileState& d, std::int32_t count) {
  return d.HeaderSize + static_cast<std::uint64_t>(count) * d.RecordSize;
}

TTableEnd RememberEnd(TDbfFileState& d) {
  TTableEnd e;
  e.Count = d.RecordCount;
  e.Current = d.RecordNumber;
  e.State = d.State;
  if (DbfFileSize(d, e.Size) != ioOk) return e;
  const std::uint64_t at = EndOfRecords(d, d.RecordCount);
  if (e.Size > at) {
    e.Tail.resize(static_cast<std::size_t>(std::min<std::uint64_t>(e.Size - at, d.RecordSize)));
    std::size_t got = 0;
    if (ReadDbfBytes(d, at, e.Tail.data(), e.Tail.size(), got) != ioOk || got != e.Tail.size()) return e;
  }
  e.Known = true;
  return e;
}

void TakeBackAppend(TDbfFileState& d, const TTableEnd& e) {
  if (!e.Known) return;
  if (!e.Tail.empty()) WriteDbfBytes(d, EndOfRecords(d, e.Count), e.Tail.data(), e.Tail.size());
  TruncateDbfFile(d, e.Size);
  d.RecordCount = e.Count;
  d.RecordNumber = e.Current;
  d.State = e.State;
}

// Sets or clears the deleted flag of the current record.
void WriteDeleteFlag(TWorkArea& a, bool deleted) {
  a.TypedRec[0] = deleted ? 1 : 0;
  a.Dbf.Record[0] = deleted ? '*' : ' ';
  PutDeleteFlag(a.Dbf, a.Dbf.RecordNumber);
}

}  // namespace

void Append() {
  ErrorCode = 0;
  TWorkArea* const area = AreaInUse("Append");
  if (area == nullptr) return;
  TWorkArea& a = *area;
  if (!a.Exclusive && a.LockState != lockAppend) {
    SetError(5, "File must be locked to append: " + a.Dbf.FileName + " [APPEND]");
    return;
  }
  if (IndexCannotFollow(a, "APPEND")) return;
  RefreshRecordCount(a);
  PackRecord(a.Dbf, DecodedTypedRecord(a), false, nullptr, &a.WrittenBlank);
  const bool ordered = IsOrdered(a);
  TSemaphoreBracket bracket(IndexHooks.SetLockSemaphore, ordered);
  // Without the index semaphore the keys cannot be added: nothing is written.
  if (ErrorCode != 0) return;
  const TTableEnd end = ordered ? RememberEnd(a.Dbf) : TTableEnd{};
  AppendDbfRecord(a.Dbf);
  // The record reaches the file before its keys reach the index.
  if (ordered && ErrorCode == 0) FlushDbfWrites(a.Dbf);
  if (ErrorCode == 0) {
    // the typed record follows what was written, not unpacked here again
    TypedRecordFollowsImage(a);
    // keys are added only for a record that reached the file
    if (ordered) {
      CallHook(IndexHooks.AppendNewKey);
      if (ErrorCode != 0) {
        // the index took none of its keys back: neither does the table keep it
        const std::uint16_t code = ErrorCode;
        const std::string detail = ErrorDetail;
        TakeBackAppend(a.Dbf, end);
        ErrorCode = code;
        ErrorDetail = detail;
        bracket.Close();
        CheckAfterChange();
        return;
      }
    }
  }
  bracket.Close();
  a.Dbf.Eof = a.Dbf.Bof = false;
  CheckAfterChange();
}

void Replace() {
  ErrorCode = 0;
  TWorkArea* const area = AreaInUse("Replace");
  if (area == nullptr) return;
  TWorkArea& a = *area;
  TDbfFileState& d = a.Dbf;
  if (d.RecordNumber < 1) {
    SetError(212, "Database " + Quoted(a) + " is empty. [REPLACE]");
    return;
  }
  if (d.RecordNumber > d.RecordCount) {
    SetError(212, "Database " + Quoted(a) + " is at EOF. [REPLACE]");
    return;
  }
  if (!RecordLocked(a, d.RecordNumber)) {
    SetError(1200, "Record #" + std::to_string(d.RecordNumber) + " in " + d.FileName + " [REPLACE]");
    return;
  }
  if (IndexCannotFollow(a, "REPLACE")) return;
  const bool ordered = IsOrdered(a);
  TSemaphoreBracket bracket(IndexHooks.SetLockSemaphore, ordered);
  // Without the index semaphore the keys cannot follow: the record stays as stored.
  if (ErrorCode != 0) return;
  // The caller's values with the fields not read since the move.
  DecodedTypedRecord(a);
  if (ordered) {
    // the index needs the old keys: read the stored record back, keeping the new values aside
    std::memcpy(a.SwapBuffer.data(), a.TypedRec, a.TypedRecSize);
    GetDbfRecord(d, d.RecordNumber);
    if (ErrorCode != 0) {
      std::memcpy(a.TypedRec, a.SwapBuffer.data(), a.TypedRecSize);  // the caller's values stay
      return;
    }
    LoadTypedRecord();
    CallHook(IndexHooks.BeforeReplace);
    std::memcpy(a.TypedRec, a.SwapBuffer.data(), a.TypedRecSize);
    TypedRecordSetWhole(a);
  }
  // The image holds the current record as read (again, when ordered), so the
  // fields the caller left alone keep their stored text.
  const std::string stored = ordered ? d.Record : std::string();
  PackRecord(d, a.TypedRec, true, &a.WrittenAsSet, &a.WrittenBlank);
  PutDbfRecord(d, d.RecordNumber);
  if (ordered && ErrorCode == 0) FlushDbfWrites(d);
  if (ErrorCode == 0) {
    TypedRecordFollowsImage(a);
    if (ordered) {
      CallHook(IndexHooks.AfterReplace);
      if (ErrorCode != 0) {
        // The new keys could not all be written: the stored record comes
        // back and the keys that moved follow it back, so the table and its
        // index agree; the caller's values stay in the typed record.
        const std::uint16_t code = ErrorCode;
        const std::string detail = ErrorDetail;
        ErrorCode = 0;
        d.Record = stored;
        PutDbfRecord(d, d.RecordNumber);
        if (ErrorCode == 0) FlushDbfWrites(d);
        if (ErrorCode == 0) {
          LoadTypedRecord();
          CallHook(IndexHooks.AfterReplace);
        }
        std::memcpy(a.TypedRec, a.SwapBuffer.data(), a.TypedRecSize);
        TypedRecordSetWhole(a);
        ErrorCode = code;
        ErrorDetail = detail;
      }
    }
  }
  bracket.Close();
  CheckAfterChange();
}

void DeleteRec() {
  ErrorCode = 0;
  TWorkArea* const area = AreaInUse("DeleteRec");
  if (area == nullptr) return;
  TWorkArea& a = *area;
  if (!RecordLocked(a, a.Dbf.RecordNumber)) {
    SetError(1200, a.Dbf.FileName + " Record not locked [DeleteRec]");
    return;
  }
  if (a.Dbf.RecordNumber >= 1 && a.Dbf.RecordNumber <= a.Dbf.RecordCount) WriteDeleteFlag(a, true);
}

void RecallRec() {
  ErrorCode = 0;
  TWorkArea* const area = AreaInUse("RecallRec");
  if (area == nullptr) return;
  TWorkArea& a = *area;
  if (!RecordLocked(a, a.Dbf.RecordNumber)) {
    SetError(1200, "Record not locked [RecallRec]");
    return;
  }
  RefreshRecordCount(a);
  if (a.Dbf.RecordNumber >= 1 && a.Dbf.RecordNumber <= a.Dbf.RecordCount) {
    WriteDeleteFlag(a, false);
  } else {
    SetError(1103, a.Dbf.FileName + " at EOF [RecallRec]");
  }
}

void CopyStruTo(const std::string& fileName, const TTableFileRule& rule) {
  ErrorCode = 0;
  TWorkArea* const area = AreaInUse("CopyStruTo");
  if (area == nullptr) return;
  const TWorkArea& a = *area;
  const std::string target = DbfFileNameWithExt(FullPath(RTrimStr(fileName)));
  // Creating over a table that is open would empty it under its own area.
  for (int n = 1; n <= MaxWorkAreas; ++n) {
    const TWorkArea* open = WorkAreaRecord(n);
    std::error_code ec;
    if (open && std::filesystem::equivalent(open->Dbf.FileName, target, ec)) {
      SetError(220, "Structure cannot be copied onto an open table. [CopyStruTo(" + fileName + ")]");
      return;
    }
  }
  std::vector<TFieldRecord> fields(a.Dbf.Fields.begin(), a.Dbf.Fields.begin() + a.Dbf.NumFields);
  TDbfFileState scratch;
  // The copy keeps its text in the source's page.
  CreateDBF(scratch, target, fields, a.Dbf.OemText, rule);
}
