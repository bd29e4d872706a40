// Record navigation: moving the record pointer of the current area in
// physical or index order, over hidden (deleted or filtered) records.
#include <algorithm>
#include <string>

#include "tables/WorkAreas.h"
#include "base/EngineState.h"
#include "tables/DbfFile.h"

namespace {

// Index hooks are called only when ordered; an empty slot does nothing.
template <typename F>
void CallHook(const F& hook) {
  // Empty hook slots do nothing; AskHook returns the fallback instead, and the fallbacks used
  // below end the move, such as IndexAtEnd reading true.
  if (hook) hook();
}
template <typename F>
auto AskHook(const F& hook, decltype(hook()) fallback) {
  return hook ? hook() : fallback;
}

// Reads record n into the image, which the typed record follows; false on an error.
bool ReadRecord(TWorkArea& a, std::int32_t n) {
  // The typed record follows only a successful read, so a failed read leaves the previous typed
  // values in place.
  GetDbfRecord(a.Dbf, n);
  if (ErrorCode != 0) return false;
  TypedRecordFollowsImage(a);
  return true;
}

// Reads record n, one the area already counts, without reporting a failure.
// On a shared table another program may have emptied the end of the file:
// then the caller takes the count from the file again, as it does anyway
// where the known records end (others' appends are seen there), so a move
// forward looks at the file size only when it must.
bool ReadKnownRecord(TWorkArea& a, std::int32_t n) {
  if (ReadDbfRecord(a.Dbf, n) != 0) return false;
  TypedRecordFollowsImage(a);
  return true;
}

// The blank record after the last one.
void Phantom(TWorkArea& a) {
  // Blanks the buffers and points past the last record; setting Bof and Eof is left to the caller.
  ClearRecordBuffers(a);
  a.Dbf.RecordNumber = a.Dbf.RecordCount + 1;
}

bool InScope(TWorkArea& a) {
  bool in = true;
  // The expression, when both it and the method are set, decides the result. CurrentArea is
  // restored because evaluating the expression can change it, and a null result counts as out of
  // scope.
  if (a.ScopeMethod) in = a.ScopeMethod(CurrentArea);
  if (a.ScopeExpr && ParserHooks.EvaluateExpr) {
    const std::uint8_t area = CurrentArea;
    const void* r = ParserHooks.EvaluateExpr(a.ScopeExpr);
    CurrentArea = area;
    in = r != nullptr && *static_cast<const bool*>(r);
  }
  return in;
}

bool AtBeginning(TWorkArea& a, bool ordered) {
  return ordered ? AskHook(IndexHooks.IndexAtBeginning, true) : a.Dbf.Bof;
}

std::string Quoted(const TWorkArea& a) { return "\"" + a.Dbf.FileName + "\""; }

}  // namespace

bool IsOrdered() {
  const TWorkArea* a = CurrentWorkAreaRecord();
  return a != nullptr && IsOrdered(*a);
}

bool IsOrdered(const TWorkArea&) {
  // The hook answers for the current area, which the caller holds.
  return IndexLinked && IndexHooks.HasIndex && IndexHooks.HasIndex();
}

// Recounts only shared, open tables, from the file size: a header of 98, a record size of 20 and a
// size of 168 give 3 records, since a partial trailing record is not counted. The count is capped
// at INT32_MAX - 1 so that count + 1 still fits.
void RefreshRecordCount(TWorkArea& a) {
  if (a.Exclusive || a.Dbf.RecordSize == 0 || !a.Dbf.File.IsOpen()) return;
  std::uint64_t size = 0;
  if (DbfFileSize(a.Dbf, size) != ioOk) return;
  if (size <= a.Dbf.HeaderSize) {
    a.Dbf.RecordCount = 0;
    return;
  }
  const std::uint64_t n = (size - a.Dbf.HeaderSize) / a.Dbf.RecordSize;
  const std::int32_t count = static_cast<std::int32_t>(std::min<std::uint64_t>(n, INT32_MAX - 1));
  // Standing after the last record, the pointer stays there when others
  // append: else it would name their new record while the buffers are blank,
  // and a replace would write them over it.
  if (std::int64_t{a.Dbf.RecordNumber} == std::int64_t{a.Dbf.RecordCount} + 1 && count > a.Dbf.RecordCount) {
    a.Dbf.RecordNumber = count + 1;
  }
  a.Dbf.RecordCount = count;
}

bool CountsRecord(TWorkArea& a, std::int32_t n) {
  // The file is consulted only past the known count.
  if (n > a.Dbf.RecordCount) RefreshRecordCount(a);
  return n >= 1 && n <= a.Dbf.RecordCount;
}

void ClearRecordBuffers(TWorkArea& a) {
  // Filling with spaces also leaves the deleted flag byte blank.
  a.Dbf.Record.assign(a.Dbf.RecordSize, ' ');
  UnpackRecord(a.Dbf, a.TypedRec);
  TypedRecordSetWhole(a);
}

bool IsRecordVisible() {
  TWorkArea* a = CurrentWorkAreaRecord();
  return a != nullptr && IsRecordVisible(*a);
}

bool IsRecordVisible(TWorkArea& a) {
  // The '*' in byte 0 marks a deleted record. A filter method takes precedence over a filter
  // expression, and the expression's area change is undone as in InScope.
  if (a.HideDeleted && !a.Dbf.Record.empty() && a.Dbf.Record[0] == '*') return false;
  if (a.FilterMethod) return a.FilterMethod(CurrentArea);
  if (a.FilterExpr && ParserHooks.EvaluateExpr) {
    const std::uint8_t area = CurrentArea;
    const void* r = ParserHooks.EvaluateExpr(a.FilterExpr);
    CurrentArea = area;
    return r != nullptr && *static_cast<const bool*>(r);
  }
  return true;
}

void GoTop() {
  ErrorCode = 0;
  TWorkArea* const area = AreaInUse("GoTop");
  if (area == nullptr) return;
  TWorkArea& a = *area;
  TDbfFileState& d = a.Dbf;
  // An empty table returns without moving or reporting.
  if (d.RecordCount == 0) return;
  const bool ordered = IsOrdered(a);
  TSemaphoreBracket bracket(IndexHooks.SetReadSemaphore, ordered);
  std::int32_t n = 1;
  if (ordered) {
    // A fallback equal to count + 1 means the index gave no first record, so the area stands on
    // the blank record.
    n = AskHook(IndexHooks.FirstInOrder, d.RecordCount + 1);
    if (n == d.RecordCount + 1) {
      Phantom(a);
      d.Bof = d.Eof = true;
      return;
    }
  }
  if (!ReadRecord(a, n)) return;
  // Reads forward past hidden records; when every record is hidden, the area ends on the blank
  // record with both Bof and Eof set.
  while (!IsRecordVisible(a) && !d.Eof && ErrorCode == 0) {
    if (ordered) {
      n = AskHook(IndexHooks.NextInOrder, d.RecordCount + 1);
      if (AskHook(IndexHooks.IndexAtEnd, true)) n = d.RecordCount + 1;
    } else {
      ++n;
    }
    if (n > d.RecordCount) {
      Phantom(a);
      d.Bof = d.Eof = true;
      if (ordered) CallHook(IndexHooks.SyncIndex);
    } else if (!ReadRecord(a, n)) {
      return;
    }
  }
  if (ordered) CallHook(IndexHooks.EndOrderedMove);
}

void GoBottom() {
  ErrorCode = 0;
  TWorkArea* const area = AreaInUse("GoBottom");
  if (area == nullptr) return;
  TWorkArea& a = *area;
  TDbfFileState& d = a.Dbf;
  // Recounting first makes records that others appended part of the bottom.
  RefreshRecordCount(a);
  if (d.RecordCount == 0) return;
  const bool ordered = IsOrdered(a);
  TSemaphoreBracket bracket(IndexHooks.SetReadSemaphore, ordered);
  std::int32_t n = d.RecordCount;
  if (ordered) {
    n = AskHook(IndexHooks.LastInOrder, d.RecordCount + 1);
    if (n == d.RecordCount + 1) {
      Phantom(a);
      d.Bof = d.Eof = true;
      return;
    }
  }
  if (!ReadRecord(a, n)) return;
  bool stop = false;
  // Walks backward past hidden records; when none is visible, the area ends on the blank record
  // with Bof and Eof set, as in GoTop.
  while (!IsRecordVisible(a) && !stop) {
    if (ordered) {
      n = AskHook(IndexHooks.PriorInOrder, n);
      stop = AskHook(IndexHooks.IndexAtBeginning, true);
    } else {
      stop = d.Bof;
      --n;
    }
    if (n < 1 || stop) {
      Phantom(a);
      d.Bof = d.Eof = true;
      if (ordered) {
        CallHook(IndexHooks.SyncIndex);
        CallHook(IndexHooks.IndexToBeginning);
        CallHook(IndexHooks.IndexToEnd);
      }
      break;
    }
    if (!ReadRecord(a, n)) return;
    stop = AtBeginning(a, ordered);
  }
  if (ordered) CallHook(IndexHooks.EndOrderedMove);
}

void Go(std::int32_t recNo) {
  ErrorCode = 0;
  TWorkArea* const area = AreaInUse("GO()");
  if (area == nullptr) return;
  TWorkArea& a = *area;
  TDbfFileState& d = a.Dbf;
  // The count is refreshed only when recNo lies beyond it.
  CountsRecord(a, recNo);
  const std::string detail =
      "Invalid record number = " + std::to_string(recNo) + " Database " + Quoted(a) + " [GO]";
  if (d.RecordCount == 0) {
    d.Bof = d.Eof = true;
    ClearRecordBuffers(a);
    SetError(212, detail);
    return;
  }
  d.Bof = d.Eof = false;
  // Out-of-range numbers place the pointer after the last record with Eof set and error 212.
  if (recNo < 1 || recNo > d.RecordCount) {
    d.RecordNumber = d.RecordCount + 1;
    d.Eof = true;
    SetError(212, detail);
    return;
  }
  const bool ordered = IsOrdered(a);
  TSemaphoreBracket bracket(IndexHooks.SetReadSemaphore, ordered);
  // Go does not test visibility, so it can stand on a hidden record; Locate and LocateFields test
  // visibility themselves after it.
  if (ReadRecord(a, recNo) && ordered) {
    CallHook(IndexHooks.SyncIndex);
    CallHook(IndexHooks.EndOrderedMove);
  }
}

// Raw positioning for index code: no in-use check, and a number past the count gives the blank
// record.
void GoToRecordRaw(std::int32_t recNo) {
  TWorkArea* a = CurrentWorkAreaRecord();
  if (a == nullptr) return;
  ErrorCode = 0;
  // the index names records by their keys, those of others' appends too
  CountsRecord(*a, recNo);
  if (recNo > a->Dbf.RecordCount) {
    a->Dbf.RecordNumber = a->Dbf.RecordCount + 1;
    a->Dbf.Eof = true;
    ClearRecordBuffers(*a);
  } else if (recNo >= 1) {
    // The read runs with the error policy off, and any failure is reported once, below.
    const bool saved = SetErrorCheck(false);
    ReadRecord(*a, recNo);
    SetErrorCheck(saved);
  } else {
    ErrorCode = 212;
  }
  if (ErrorCode != 0) SetError(ErrorCode, " [Dbf4RawGo]");
}

void Skip(std::int32_t count) {
  ErrorCode = 0;
  TWorkArea* const area = AreaInUse("SKIP()");
  if (area == nullptr) return;
  TWorkArea& a = *area;
  TDbfFileState& d = a.Dbf;
  // Skip(0) reads the current record again, or blanks the buffers at the end of file or on an
  // empty table.
  if (count == 0) {
    if (d.RecordCount > 0 && !d.Eof) ReadRecord(a, d.RecordNumber);
    else ClearRecordBuffers(a);
    return;
  }
  // An empty table is reported as such before any end-of-file test.
  if (d.RecordCount == 0) {
    d.Bof = d.Eof = true;
    SetError(212, "Database " + Quoted(a) + " is empty. [SKIP]");
    return;
  }
  if (d.Eof && count > 0) {
    SetError(212, "Database " + Quoted(a) + " is past EOF. [SKIP]");
    return;
  }
  const bool ordered = IsOrdered(a);
  if (count < 0 && AtBeginning(a, ordered)) return;

  d.Bof = d.Eof = false;
  // limit remembers the last visible, in-scope record passed while moving backward, so leaving the
  // scope returns to it.
  std::int32_t limit = d.RecordCount + 1;
  std::int32_t p = d.RecordNumber;
  TSemaphoreBracket bracket(IndexHooks.SetReadSemaphore, ordered);
  std::int32_t counter = 0;
  bool hitEnd = false;
  bool inScope = true;
  do {
    const std::int32_t previous = p;
    if (count > 0) {
      bool loaded = false;
      if (ordered) {
        p = AskHook(IndexHooks.NextInOrder, p);
        // An index that returns the same record again has reached its end.
        hitEnd = p == previous;
      } else {
        p = d.RecordNumber + 1;
        // Known records are read without a recount; a failed read, or a move past the known end,
        // recounts from the file.
        loaded = p <= d.RecordCount && ReadKnownRecord(a, p);
        if (!loaded) RefreshRecordCount(a);
      }
      // Past the end the last record is read, so the loop can stop; the pointer then moves after
      // it below.
      if (p > d.RecordCount) {
        hitEnd = true;
        p = d.RecordCount;
      }
      if (!loaded && !ReadRecord(a, p)) return;
      // Only visible records are counted. With record 3 deleted, Skip(2) from record 1 reads 2, 3
      // and 4 and stops on 4.
      if (IsRecordVisible(a)) ++counter;
    } else {
      if (IsRecordVisible(a) && InScope(a)) limit = d.RecordNumber;
      if (ordered) {
        p = AskHook(IndexHooks.PriorInOrder, p);
        hitEnd = p == previous;
      } else {
        p = d.RecordNumber - 1;
        if (p < 1) {
          hitEnd = true;
          p = 1;
        }
      }
      if (!ReadRecord(a, p)) return;
      if (IsRecordVisible(a)) --counter;
    }
    inScope = InScope(a);
  } while (counter != count && !hitEnd && inScope);

  if (hitEnd) {
    if (count > 0) {
      d.RecordNumber = d.RecordCount + 1;
      d.Eof = true;
      ClearRecordBuffers(a);
      if (ordered) CallHook(IndexHooks.SyncIndex);
    } else {
      // Running off the start leaves the area on the first visible record, with Bof set.
      GoTop();
      d.Bof = true;
      if (ordered) CallHook(IndexHooks.IndexToBeginning);
      if (d.Eof) ClearRecordBuffers(a);
    }
  }
  if (!inScope) {
    // Leaving the scope forward sets Eof but leaves the out-of-scope record that was read in the
    // buffers.
    if (count > 0) {
      d.Eof = true;
      if (ordered) CallHook(IndexHooks.IndexToEnd);
    } else {
      if (limit == d.RecordCount + 1) {
        d.RecordNumber = d.RecordCount + 1;
        d.Bof = true;
        ClearRecordBuffers(a);
      } else {
        if (!ReadRecord(a, limit)) return;
        d.Bof = true;
      }
      if (ordered) {
        CallHook(IndexHooks.SyncIndex);
        CallHook(IndexHooks.IndexToBeginning);
      }
    }
  }
  if (ordered) {
    // The read semaphore is closed before EndOrderedMove runs.
    bracket.Close();
    CallHook(IndexHooks.EndOrderedMove);
  }
}

bool dEOF() {
  TWorkArea* const area = AreaInUse("dEOF");
  if (area == nullptr) return true;
  TWorkArea& a = *area;
  // Standing on a record the area already counts, records others appended
  // cannot change the answer: the file is looked at only past those records.
  const TDbfFileState& d = a.Dbf;
  if (d.Eof || d.RecordNumber < 1 || d.RecordNumber > d.RecordCount) RefreshRecordCount(a);
  // A pointer beyond the refreshed count counts as end of file.
  if (a.Dbf.RecordNumber > a.Dbf.RecordCount) a.Dbf.Eof = true;
  return IsOrdered(a) ? AskHook(IndexHooks.IndexAtEnd, true) : a.Dbf.Eof;
}

bool dBOF() {
  TWorkArea* const area = AreaInUse("dBOF");
  if (area == nullptr) return true;
  return AtBeginning(*area, IsOrdered(*area));
}

std::int32_t RecNo() {
  TWorkArea* const area = AreaInUse("RecNo");
  if (area == nullptr) return 0;
  return area->Dbf.RecordNumber;
}

std::int32_t RecCount() {
  TWorkArea* const area = AreaInUse("RecCount");
  if (area == nullptr) return 0;
  TWorkArea& a = *area;
  // Each call recounts a shared table from the file size.
  RefreshRecordCount(a);
  return a.Dbf.RecordCount;
}

bool SetIgnoreDel(bool hide) {
  TWorkArea* const area = AreaInUse("SetIgnoreDel");
  if (area == nullptr) return false;
  TWorkArea& a = *area;
  const bool previous = a.HideDeleted;
  a.HideDeleted = hide;
  // Reads the current record again, so the new setting takes effect at once; the previous setting
  // is returned.
  Skip(0);
  return previous;
}

bool IsWhileOn() {
  TWorkArea* const area = AreaInUse("IsWhileOn");
  if (area == nullptr) return false;
  const TWorkArea& a = *area;
  return static_cast<bool>(a.ScopeMethod) || a.ScopeExpr != nullptr;
}

void ScopeTop() {
  TWorkArea* a = CurrentWorkAreaRecord();
  if (a == nullptr || RecCount() == 0) return;
  if (!IsWhileOn()) {
    GoTop();
    return;
  }
  while (!dBOF() && ErrorCode == 0) Skip(-1);
  Skip(0);
}

void ScopeBottom() {
  TWorkArea* a = CurrentWorkAreaRecord();
  if (a == nullptr || RecCount() == 0) return;
  if (!IsWhileOn()) {
    GoBottom();
    return;
  }
  while (!dEOF() && ErrorCode == 0) Skip(1);
  Skip(-1);
}

bool GoIfValid(std::int32_t recNo) {
  if (CurrentWorkAreaRecord() == nullptr) return false;
  // Out-of-range numbers are refused without an error and without moving.
  if (recNo < 1 || recNo > RecCount()) return false;
  Go(recNo);
  return true;
}

bool LeaveHiddenRecord() {
  TWorkArea* a = CurrentWorkAreaRecord();
  if (a == nullptr) return false;
  // A visible, in-scope record is kept and false is returned.
  if (InScope(*a) && IsRecordVisible(*a)) return false;
  // Any locks held are released before the move.
  Unlock();
  const std::int32_t here = a->Dbf.RecordNumber;
  Skip(1);
  // When no later record qualifies, the area returns to the record it left and steps back from
  // there.
  if (dEOF()) {
    GoIfValid(here);
    Skip(-1);
  }
  return true;
}
