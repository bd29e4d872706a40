// Work areas: the table of areas, opening a table (Use), selecting and
// closing areas, the engine's end.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "InOutError.h"
#include "tables/WorkAreas.h"
#include "base/EngineState.h"
#include "tables/DbfFile.h"

TMemoHooks MemoHooks;
std::uint16_t DefaultOpenMode = fmOpenReadWrite | fmShareDenyNone;

namespace {

constexpr std::uint8_t kExclusiveMode = fmOpenReadWrite | fmShareExclusive;  // 18

using TAreaTable = std::array<std::unique_ptr<TWorkArea>, MaxWorkAreas + 1>;  // entry 0 unused

// Closes every area when the program ends. Built right after the table on
// first use, so it is destroyed before the table and before the engine's
// error state, which closing may still touch.
struct TEngineCloser {
  ~TEngineCloser() {
    try {
      CloseEngine();
    } catch (const EInOutError& e) {
      // A table the system would not let us close cleanly (its header could
      // not be written back). Nothing can pass on from here as the program
      // ends, so it is named where the user can still see it. Any other
      // exception is a fault of the program and ends it as such.
      std::fprintf(stderr, "Orvane: a table could not be closed as the program ended: %s\n", e.what());
    }
  }
};

TAreaTable* areasMade = nullptr;  // the table, once made

[[gnu::noinline]] TAreaTable& MakeAreas() {
  static TAreaTable table;
  static TEngineCloser closer;
  areasMade = &table;
  return table;
}

// Found at every call of the API: made on first use, then one test.
TAreaTable& Areas() { return areasMade != nullptr ? *areasMade : MakeAreas(); }

// Set by ReopenTable: the current exclusive hold came from a reopen.
bool reopenedExclusive = false;

bool IsBlank(char c) { return static_cast<unsigned char>(c) < 33; }

// Takes every " EXCLUSIVE" out of the command that stands as a word of its own
// (a blank or the end right after it), so a file named "my exclusive.dbf"
// keeps its name. `upper` is the upper-case twin of `cmd`, kept in step.
bool TakeExclusive(std::string& cmd, std::string& upper) {
  static constexpr std::string_view kWord = " EXCLUSIVE";
  bool found = false;
  std::size_t from = 0;
  for (;;) {
    const std::size_t p = upper.find(kWord, from);
    if (p == std::string::npos) break;
    const std::size_t after = p + kWord.size();
    if (after == upper.size() || IsBlank(upper[after])) {
      cmd.erase(p, kWord.size());
      upper.erase(p, kWord.size());
      found = true;
      from = p;
    } else {
      from = p + 1;
    }
  }
  cmd = AllTrim(cmd);
  upper = AllTrim(upper);
  return found;
}

// Cuts " ALIAS name" off the command; the last occurrence counts, so a folder
// or file name holding the word stays whole. Returns the alias as written.
std::string TakeAlias(std::string& cmd, std::string& upper) {
  static constexpr std::string_view kWord = " ALIAS ";
  const std::size_t p = upper.rfind(kWord);
  if (p == std::string::npos) return {};
  const std::size_t start = p + kWord.size();
  std::size_t end = start;
  while (end < cmd.size() && cmd[end] != ' ') ++end;
  std::string alias = cmd.substr(start, std::min(end - start, MaxAliasLength));
  cmd = AllTrim(cmd.substr(0, p));
  upper = AllTrim(upper.substr(0, p));
  return alias;
}

// Restores the engine's file-open mode when a Use ends, however it ends.
struct TFileModeGuard {
  std::uint8_t saved = PlatformFileMode;
  ~TFileModeGuard() { PlatformFileMode = saved; }
};

void UseImpl(const std::string& command, void* buffer, std::size_t size, TRecordFilter writeFilter,
             TRecordFilter readFilter) {
  ErrorCode = 0;
  CloseWorkArea();

  std::string cmd = AllTrim(command);
  if (cmd.empty()) return;
  std::string upper = UpperStr(cmd);
  const std::string shownCommand = upper + " ";  // as messages show the command

  if (upper.find("LINKED LIST") != std::string::npos || upper.find("VIRTUAL FILE") != std::string::npos) {
    SetError(1101, "[USE(" + shownCommand + ",<@Buffer>,<size>)]");
    return;
  }
  if ((buffer == nullptr) != (size == 0)) {
    SetError(220, "Buffer is NIL or size is zero, attempting to open " + shownCommand + " [USE]");
    return;
  }

  const bool exclusiveWord = TakeExclusive(cmd, upper);
  std::string alias = TakeAlias(cmd, upper);
  const std::string fileName = cmd;  // may hold blanks; keeps its case
  if (alias.empty()) alias = SplitPath(fileName).baseName;
  alias = UpperStr(alias).substr(0, MaxAliasLength);

  TDbfFileState dbf;
  dbf.FileName = DbfFileNameWithExt(FullPath(fileName));
  const bool exclusive = exclusiveWord || DefaultOpenMode == kExclusiveMode;
  {
    TFileModeGuard modeGuard;
    PlatformFileMode = exclusive ? kExclusiveMode : static_cast<std::uint8_t>(DefaultOpenMode & 0xFF);
    if (FileModeOverride != NoFileModeOverride) PlatformFileMode = static_cast<std::uint8_t>(FileModeOverride & 0xFF);
    dbf.OemText = !AnsiTables;
    OpenDbf(dbf);
  }
  if (ErrorCode != 0 || dbf.State == dbfClosed) return;  // the file layer has reported it

  auto area = std::make_unique<TWorkArea>();
  area->Dbf = std::move(dbf);
  area->Alias = alias;
  area->Exclusive = exclusive;
  TWorkArea& a = *area;
  Areas()[CurrentArea] = std::move(area);

  const std::size_t needed = TypedRecordSize(a.Dbf);
  a.SlotOffsets.reserve(a.Dbf.Fields.size());
  for (std::size_t offset = 1; const TFieldRecord& f : a.Dbf.Fields) {
    a.SlotOffsets.push_back(offset);
    offset += TypedSlotSize(f);
  }
  a.DecodedAt.assign(a.Dbf.Fields.size(), a.ReadCount);
  a.DecodeWhole = buffer != nullptr;  // the caller reads its own buffer
  if (buffer == nullptr) {
    a.OwnTypedRec.assign(needed, 0);
    a.TypedRec = a.OwnTypedRec.data();
    a.TypedRecSize = needed;
    a.TypedRecOwned = true;
  } else if (needed != size) {
    CloseWorkArea();
    SetError(266, "Database record/buffer size mismatch: " + fileName + " [USE()]\n\rRecord Size=" +
                      std::to_string(needed) + ", Buffer Size=" + std::to_string(size));
    return;
  } else {
    a.TypedRec = static_cast<std::uint8_t*>(buffer);
    a.TypedRecSize = size;
  }

  for (int n = 1; n <= SelectableAreas; ++n) {
    if (n != CurrentArea && Areas()[n] && Areas()[n]->Alias == a.Alias) {
      CloseWorkArea();
      SetError(220, "Alias name \"" + alias + "\" already in use. [USE]");
      return;
    }
  }

  a.Dbf.WriteFilter = std::move(writeFilter);
  a.Dbf.ReadFilter = std::move(readFilter);
  a.SwapBuffer.assign(a.TypedRecSize, 0);

  if (a.Dbf.RecordCount > 0) {
    GoTop();
  } else {
    std::memset(a.TypedRec, 0, a.TypedRecSize);
    ClearRecordBuffers(a);
    a.Dbf.Bof = a.Dbf.Eof = true;
  }

  if (a.Dbf.HasMemo && MemoHooks.OpenMemofile) {
    const std::string detail = "Problem opening memo file [USE(" + fileName + ",<@Buffer>," +
                               std::to_string(a.TypedRecSize) + ")]";
    const std::string detailBefore = ErrorDetail;
    try {
      MemoHooks.OpenMemofile(StripExt(a.Dbf.FileName));
    } catch (...) {
      CloseWorkArea();  // no half-open area stays behind
      throw;
    }
    if (ErrorCode != 0) {
      const std::uint16_t code = ErrorCode;
      // What the memo file's open told (which file, and why it was not
      // opened) follows.
      const std::string told = ErrorDetail != detailBefore ? ErrorDetail : std::string();
      CloseWorkArea();
      SetError(code, told.empty() ? detail : detail + "\r\n" + told);
    }
  }
}

}  // namespace

TWorkArea* WorkAreaRecord(int area) {
  if (area < 1 || area > MaxWorkAreas) return nullptr;
  return Areas()[area].get();
}

TWorkArea* CurrentWorkAreaRecord() { return WorkAreaRecord(CurrentArea); }

void Use(const std::string& command, void* buffer, std::size_t size) {
  UseImpl(command, buffer, size, nullptr, nullptr);
}

void UseFiltered(const std::string& command, void* buffer, std::size_t size, TRecordFilter writeFilter,
                 TRecordFilter readFilter) {
  UseImpl(command, buffer, size, std::move(writeFilter), std::move(readFilter));
}

void Select(int area) {
  ErrorCode = 0;
  if (area >= 1 && area <= SelectableAreas) {
    CurrentArea = static_cast<std::uint8_t>(area);
  } else if (area == 0) {
    for (int n = 1; n <= SelectableAreas; ++n) {
      if (!Areas()[n]) {
        CurrentArea = static_cast<std::uint8_t>(n);
        return;
      }
    }
    SetError(220, "No free workarea available [Select(0)]");
  } else {
    SetError(220, "Invalid workarea selected = [Select(" + std::to_string(area) + ")]");
  }
}

std::uint8_t CurrentWorkArea() { return CurrentArea; }

void CloseWorkArea() {
  TWorkArea* a = CurrentWorkAreaRecord();
  if (a == nullptr) return;
  if (IndexLinked && IndexHooks.HasIndex && IndexHooks.HasIndex() && IndexHooks.CloseAreaIndexes) {
    IndexHooks.CloseAreaIndexes();
  }
  RefreshRecordCount(*a);
  Unlock();
  a->SwapBuffer.clear();
  if (a->Dbf.HasMemo && MemoHooks.CloseMemofile) MemoHooks.CloseMemofile();
  if (ParserHooks.ReleaseExpr) {
    if (a->FilterExpr) ParserHooks.ReleaseExpr(a->FilterExpr);
    if (a->ScopeExpr) ParserHooks.ReleaseExpr(a->ScopeExpr);
  }
  // The entry is emptied before the file is closed, so an error raised by the
  // close leaves no half-closed table behind.
  std::unique_ptr<TWorkArea> owned = std::move(Areas()[CurrentArea]);
  CloseDbf(owned->Dbf);
}

void CloseAllWorkAreas() {
  ErrorCode = 0;
  for (int n = 1; n <= SelectableAreas; ++n) {
    CurrentArea = static_cast<std::uint8_t>(n);
    CloseWorkArea();
  }
  CurrentArea = 1;
}

void CloseEngine() {
  try {
    for (int n : {34, 35}) {
      CurrentArea = static_cast<std::uint8_t>(n);
      CloseWorkArea();
    }
    CloseAllWorkAreas();
    CurrentArea = 1;
  } catch (const EQuarzelError&) {
    // a table that cannot be closed cleanly ends the shutdown quietly
  }
}

namespace {

// The report of a call on an empty area, kept out of AreaInUse so that the
// finding of the area, made at every call of the API, stays a few
// instructions long.
[[gnu::cold]] [[gnu::noinline]] void ReportNoAreaInUse(std::string_view routine) {
  SetError(215, "No database in use [" + std::string(routine) + "]  WorkArea = " + std::to_string(CurrentArea));
}

}  // namespace

TWorkArea* AreaInUse(std::string_view routine) {
  TWorkArea* a = CurrentWorkAreaRecord();
  if (a == nullptr) [[unlikely]] ReportNoAreaInUse(routine);
  return a;
}

bool CheckAreaInUse(std::string_view routine) { return AreaInUse(routine) == nullptr; }

std::string AreaFileName() {
  const TWorkArea* a = CurrentWorkAreaRecord();
  return a ? a->Dbf.FileName : std::string();
}

std::string AreaAlias() {
  const TWorkArea* a = CurrentWorkAreaRecord();
  return a ? a->Alias : std::string();
}

std::uint8_t AreaOfAlias(std::string_view alias) {
  for (int n = 1; n <= SelectableAreas; ++n) {
    if (Areas()[n] && Areas()[n]->Alias == alias) return static_cast<std::uint8_t>(n);
  }
  return 0;
}

std::uint16_t ReopenTable(bool exclusive) {
  TWorkArea* a = CurrentWorkAreaRecord();
  if (a == nullptr) return 215;
  if (a->Exclusive && !reopenedExclusive) return ioAccessDenied;
  PlatformFile& file = a->Dbf.File;
  // The buffered records go to the file before the handle does, and what
  // was read is not kept across another hold.
  if (const int rc = FlushDbfWrites(a->Dbf); rc != ioOk) return static_cast<std::uint16_t>(rc);
  a->Dbf.Cache.DropReads();
  const std::uint8_t previousMode = file.Mode();
  const std::uint8_t mode = exclusive ? kExclusiveMode : static_cast<std::uint8_t>(DefaultOpenMode & 0xFF);
  TFileModeGuard modeGuard;
  PlatformFileMode = mode;
  file.Close();
  std::string why;
  const int rc = OpenEngineFile(file, a->Dbf.FileName, mode, &why);
  if (rc != ioOk) {
    OpenEngineFile(file, a->Dbf.FileName, previousMode, &why);  // keep the table usable as it was
    return static_cast<std::uint16_t>(rc);
  }
  reopenedExclusive = exclusive;
  a->Exclusive = exclusive;
  return 0;
}

bool GetMdxFlag() {
  const TWorkArea* a = CurrentWorkAreaRecord();
  if (a == nullptr || a->Dbf.IsDbase2()) return false;
  return a->Dbf.Header[28] != 0;
}

void SetMdxFlag(bool value) {
  TWorkArea* a = CurrentWorkAreaRecord();
  if (a == nullptr || a->Dbf.IsDbase2()) return;
  const std::uint8_t byte = value ? 1 : 0;
  if (a->Dbf.Header[28] == byte) return;
  a->Dbf.Header[28] = byte;
  if (a->Dbf.State == dbfOpen) a->Dbf.State = dbfChanged;
}

std::shared_ptr<TIndexBlock>* AreaIndexBlock() {
  TWorkArea* a = CurrentWorkAreaRecord();
  return a ? &a->IndexBlock : nullptr;
}
