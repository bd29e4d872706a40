// The production index on a work area: opening and closing, the order,
// moving in index order, Find, keeping the tags in step with record changes,
// and the hook table through which the work-area API reaches all of it.
#include "index/ProductionIndex.h"

#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "tables/WorkAreas.h"
#include "base/EngineState.h"
#include "index/ProductionIndex_internal.h"
#include "index/IndexKeys.h"
#include "expressions/Expressions.h"
#include "base/Utilities.h"

using namespace ProductionIndex;

namespace {

bool foundFlag = false;
bool exactFlag = false;

std::string TableName() {
  const TWorkArea* a = Area();
  return a ? a->Dbf.FileName : std::string();
}

bool NotOpen(const std::string& routine) {
  if (CurrentBlock() != nullptr) return false;
  SetError(221, "Index not open. (DBF=" + TableName() + ") [" + routine + "]");
  return true;
}

// Runs a navigation step; an engine error inside gives the fallback. In
// raise mode the error goes on as itself: the fallback would send the move
// to a record that is not there, and its error would stand for the one met.
template <typename F>
std::int32_t Guarded(F&& f, std::int32_t fallback) {
  try {
    return f();
  } catch (const EQuarzelError&) {
    if (RaiseMode) throw;
    return fallback;
  }
}

// The record of the tag's current item. Its key may name a record another
// program appended after this area took its count (while this program
// waited to log in, or wrote): the count is taken afresh then, so that the
// record is read instead of being taken for the end of the table.
std::int32_t ItemRecord(const TTag& t) {
  const std::int32_t r = t.CurrentRecord();
  CountsRecord(*Area(), r);
  return r;
}

bool EmptyTag(TTag& t) {
  if (t.CurrentItem() != nullptr) return false;  // standing on an item
  TPage root{};
  if (!ReadPage(t, t.Root(), root)) return true;
  return TTag::Count(root) == 0 && t.IsLeaf(root);
}

// First (last) item of the tag; record count + 1 when it has none.
std::int32_t EdgeRecord(TTag& t, bool last) {
  TWorkArea& a = *Area();
  t.Path.clear();
  t.Steps = 0;
  if (a.Dbf.RecordCount == 0 || EmptyTag(t) || !DescendEdge(t, t.Root(), last) || t.CurrentItem() == nullptr) {
    // an empty leaf stands first or last: walk on to an item
    bool moved = false;
    if (!t.Path.empty() && ErrorCode == 0) {
      if (last) StepPrior(t, moved);
      else StepNext(t, moved);
    }
    if (!moved) {
      t.Path.clear();
      t.Bof = t.Eof = true;
      return a.Dbf.RecordCount + 1;
    }
  }
  t.Bof = t.Eof = false;
  foundFlag = true;
  return ItemRecord(t);
}

// The tag's path on the current record (or, for a record the tag does not
// hold, on the first item not below its key).
bool OnCurrentRecord(TTag& t) {
  TWorkArea& a = *Area();
  const std::int32_t r = a.Dbf.RecordNumber;
  if (!t.Path.empty() && t.CurrentRecord() == r) return true;
  if (r < 1 || r > a.Dbf.RecordCount) return false;
  std::string key;
  if (!MakeKey(t, key)) return false;
  bool found = false;
  if (!SeekItem(t, key, r, found)) return false;
  if (found) return true;
  bool atEnd = false;
  return SeekFirst(t, reinterpret_cast<const std::uint8_t*>(key.data()), atEnd);
}

// In record order, as in physical order, others' appends follow the last
// record the area counts.
std::int32_t NaturalNext() {
  TWorkArea& a = *Area();
  const std::int32_t n = a.Dbf.RecordNumber + 1;
  if (!CountsRecord(a, n)) a.Dbf.Eof = true;
  return n;
}

std::int32_t NaturalPrior() {
  TWorkArea& a = *Area();
  const std::int32_t n = a.Dbf.RecordNumber - 1;
  if (n < 1) {
    a.Dbf.Bof = true;
    return 1;
  }
  return n;
}

// After another program changed the index: the tag is put on the current
// record again. That program may have changed the record itself, and its
// keys with it; the record is read afresh (a move runs under the read
// bracket, when no writer is between the record and its keys), so the move
// goes on from the record's key as the index holds it.
void SoftSync(TTag& t) {
  TWorkArea& a = *Area();
  t.Path.clear();
  if (a.Dbf.RecordNumber < 1 || a.Dbf.RecordNumber > a.Dbf.RecordCount || ErrorCode != 0) return;
  GoToRecordRaw(a.Dbf.RecordNumber);
  if (ErrorCode != 0 || !MeetsFor(t)) return;
  std::string key;
  if (!MakeKey(t, key)) return;
  bool found = false;
  if (SeekItem(t, key, a.Dbf.RecordNumber, found) && !found && !t.Unique) {
    SetError(212, "Record with key: \"" + RTrimStr(KeyText(t, reinterpret_cast<const std::uint8_t*>(key.data()))) +
                      "\" not in index: " + Describe(t) + ". [SoftSyncIndex]");
  }
}

std::int32_t NextInOrder() {
  TIndexBlock* b = CurrentBlock();
  if (b == nullptr) return 0;
  if (b->Natural) return NaturalNext();
  TTag& t = *ControllingTag();
  TWorkArea& a = *Area();
  if (IndexChangedByOthers()) SoftSync(t);
  if (a.Dbf.RecordCount == 0 || EmptyTag(t)) {
    t.Bof = t.Eof = true;
    return a.Dbf.RecordCount + 1;
  }
  if (t.Eof) {
    const std::int32_t last = EdgeRecord(t, true);
    t.Path.clear();
    t.Eof = true;
    return last;
  }
  if (!OnCurrentRecord(t)) {
    if (ErrorCode != 0) return 0;
    // the record's key lies beyond the last key: nothing follows it
    t.Path.clear();
    t.Eof = true;
    return a.Dbf.RecordNumber;
  }
  if (t.CurrentRecord() != a.Dbf.RecordNumber && t.CurrentItem() != nullptr) {
    t.Bof = false;
    return ItemRecord(t);  // the record was not in the tag: the next one is where its key would be
  }
  bool moved = false;
  if (!StepNext(t, moved)) return 0;
  t.Bof = false;
  if (!moved) t.Eof = true;
  foundFlag = !t.Eof;
  return ItemRecord(t);
}

std::int32_t PriorInOrder() {
  TIndexBlock* b = CurrentBlock();
  if (b == nullptr) return 0;
  if (b->Natural) return NaturalPrior();
  TTag& t = *ControllingTag();
  TWorkArea& a = *Area();
  if (IndexChangedByOthers()) SoftSync(t);
  if (a.Dbf.RecordCount == 0 || EmptyTag(t)) {
    t.Bof = t.Eof = true;
    return a.Dbf.RecordCount + 1;
  }
  if (t.Eof || !OnCurrentRecord(t)) return EdgeRecord(t, true);
  bool moved = false;
  if (!StepPrior(t, moved)) return 0;
  t.Eof = false;
  if (!moved) t.Bof = true;
  foundFlag = true;
  return ItemRecord(t);
}

std::int32_t FirstOrLast(bool last) {
  TIndexBlock* b = CurrentBlock();
  if (b == nullptr) return 0;
  TWorkArea& a = *Area();
  if (b->Natural) return last ? std::max<std::int32_t>(a.Dbf.RecordCount, 1) : 1;
  IndexChangedByOthers();
  return EdgeRecord(*ControllingTag(), last);
}

void RememberKeys(bool allTags) {
  TIndexBlock* b = CurrentBlock();
  TWorkArea* a = Area();
  if (b == nullptr || a == nullptr) return;
  for (int n = 1; n <= b->TagCount; ++n) {
    TTag* t = b->Tags[n].get();
    if (t == nullptr || (!allTags && n != b->Controlling)) continue;
    const bool onRecord = a->Dbf.RecordNumber >= 1 && a->Dbf.RecordNumber <= a->Dbf.RecordCount;
    t->OldIn = onRecord && MeetsFor(*t);
    if (!(t->OldIn && MakeKey(*t, t->OldKey))) {
      t->OldKey.assign(t->KeyLen, t->KeyType == 'C' ? ' ' : '\0');
    }
  }
}

void SyncTag(TTag& t, bool controlling) {
  TWorkArea& a = *Area();
  const std::int32_t r = a.Dbf.RecordNumber;
  if (a.Dbf.RecordCount == 0 || r < 1 || r > a.Dbf.RecordCount || !MeetsFor(t)) {
    t.Path.clear();
    if (controlling) t.Eof = true;
    return;
  }
  std::string key;
  if (!MakeKey(t, key)) return;
  const auto* k = reinterpret_cast<const std::uint8_t*>(key.data());
  bool found = false;
  // The path may stand on the record's item already (after a change of it).
  if (PathOnItem(t, k, r)) {
    found = true;
  } else if (t.Unique) {
    bool atEnd = false;
    found = SeekFirst(t, k, atEnd) && t.Compare(t.CurrentItem() + 4, k) == 0;
    if (!found && ErrorCode == 0) {
      SetError(212, "Key: \"" + RTrimStr(KeyText(t, k)) + "\" not in index: " + Describe(t) +
                        ". [SyncIndex-1] Record: " + std::to_string(r));
    }
  } else if (SeekItem(t, key, r, found) && !found) {
    SetError(212, "Record with key: \"" + RTrimStr(KeyText(t, k)) + "\" not in index: " + Describe(t) +
                      ". [SyncIndex-2]");
  }
  if (found) t.Bof = t.Eof = false;
}

// Moves every changed key of the current record; false after an error.
bool CompareKeys() {
  TIndexBlock& b = *CurrentBlock();
  TWorkArea& a = *Area();
  const std::int32_t r = a.Dbf.RecordNumber;
  for (int n = 1; n <= b.TagCount; ++n) {
    TTag* t = b.Tags[n].get();
    if (t == nullptr) continue;
    const bool in = MeetsFor(*t);
    std::string key;
    if (in && !MakeKey(*t, key)) return false;
    const bool changed = t->OldIn != in || (in && key != t->OldKey);
    if (!changed) continue;
    if (t->OldIn && DeleteKey(*t, t->OldKey, r) != 0) {
      if (ErrorCode == 0) {
        SetError(254, "Record number " + std::to_string(r) + " not found in index. " + Describe(*t) + " [CompareKeys]");
      }
      return false;
    }
    // a record that starts meeting the FOR condition gains its item
    if (in && AppendIndex(*t, key, r) != 0) return false;
    t->OldIn = in;
    if (in) t->OldKey = key;
    else t->OldKey.assign(t->KeyLen, t->KeyType == 'C' ? ' ' : '\0');
  }
  return true;
}

void AppendNewKey() {
  TIndexBlock* b = CurrentBlock();
  if (b == nullptr) return;
  TWorkArea& a = *Area();
  const std::int32_t r = a.Dbf.RecordNumber;
  std::vector<std::string> keys(static_cast<std::size_t>(b->TagCount) + 1);
  std::vector<bool> added(keys.size(), false);
  for (int n = 1; n <= b->TagCount; ++n) {
    TTag* t = b->Tags[n].get();
    if (t == nullptr || !MeetsFor(*t)) continue;
    bool ok = MakeKey(*t, keys[n]) && AppendIndex(*t, keys[n], r) == 0;
    if (!ok) {
      const std::uint16_t code = ErrorCode != 0 ? ErrorCode : 254;
      const std::string detail = ErrorDetail;
      // what the earlier tags took is taken back, so all tags agree
      for (int m = n - 1; m >= 1; --m) {
        if (!added[m]) continue;
        if (DeleteKey(*b->Tags[m], keys[m], r) != 0) {
          SetError(254, "Index file corrupted. " + Describe(*b->Tags[m]) + " [AppendNewKey]");
          return;
        }
      }
      SetError(code, detail);
      return;
    }
    added[n] = true;
  }
  if (!WriteHeader(b->Index)) return;
  if (!b->Natural) SyncTag(*ControllingTag(), true);
  RememberKeys(true);
}

void BeforeReplace() {
  TIndexBlock* b = CurrentBlock();
  if (b == nullptr) return;
  RememberKeys(true);
}

void AfterReplace() {
  TIndexBlock* b = CurrentBlock();
  if (b == nullptr) return;
  if (!CompareKeys()) return;
  if (!WriteHeader(b->Index)) return;
  // The controlling tag's path, where it may be taken as it stands, is on
  // the record's item already (its key unchanged, or just inserted).
  for (int n = 1; n <= b->TagCount; ++n) {
    if (n != b->Controlling || !PathIsCurrent(*b->Tags[n])) b->Tags[n]->Path.clear();
  }
  if (!b->Natural) SyncTag(*ControllingTag(), true);
  // CompareKeys left every tag's remembered key as the record now has it.
}

std::optional<std::string> KeyTextOfTag(int n) {
  TIndexBlock* b = CurrentBlock();
  if (b == nullptr || n < 1 || n > b->TagCount || !b->Tags[n]) return std::nullopt;
  TTag& t = *b->Tags[n];
  // the key of the record the area stands on, as the tag holds it
  const TWorkArea& a = *Area();
  std::string key;
  const bool onRecord = a.Dbf.RecordNumber >= 1 && a.Dbf.RecordNumber <= a.Dbf.RecordCount;
  if (!(onRecord && MakeKey(t, key))) key = t.OldKey;
  if (key.size() != t.KeyLen) key.assign(t.KeyLen, '\0');
  return KeyText(t, reinterpret_cast<const std::uint8_t*>(key.data()));
}

// Opens tag n of the file whose header is loaded; false after an error.
bool OpenTag(TIndexBlock& b, int n) {
  auto t = std::make_unique<TTag>();
  t->TagNo = n;
  t->File = &b.Index;
  const std::string& file = b.Index.FileName;
  t->HeaderBlock = Get32(b.Index.Header.data() + 512 + 32 * n);
  const std::uint64_t size = FileSizeOf(b.Index);
  if (t->HeaderBlock < MdxHeaderSize / MdxBlockSize ||
      std::uint64_t{t->HeaderBlock} * MdxBlockSize + TagHeaderUsed > size) {
    SetError(222, "Invalid dBASE key expression or corrupted index file " + file);
    return false;
  }
  std::size_t got = 0;
  int rc = b.Index.File.Seek(std::uint64_t{t->HeaderBlock} * MdxBlockSize);
  if (rc == ioOk) rc = b.Index.File.Read(t->Header.data(), TagHeaderUsed, got);
  if (rc != ioOk || got != TagHeaderUsed) {
    SetError(222, "Invalid dBASE key expression or corrupted index file " + file);
    return false;
  }
  // The stored texts are compiled as they stand: blanks between words matter.
  const std::string keyExpr = StrFromZ(reinterpret_cast<const char*>(t->Header.data()) + 24, 220);
  const std::string forExpr =
      t->Header[245] ? StrFromZ(reinterpret_cast<const char*>(t->Header.data()) + 762, 220) : std::string();
  std::string why;
  const std::uint16_t code = SetUpTag(*t, keyExpr, forExpr, false, why);
  if (code != 0) {
    SetError(code, why + " " + file);
    return false;
  }
  t->OldKey.assign(t->KeyLen, t->KeyType == 'C' ? ' ' : '\0');
  b.Tags[n] = std::move(t);
  return true;
}

// Runs a key change with automatic checking off, so a failure cannot leave
// half of a record's keys changed; the work-area routine that called the hook
// applies the error policy once the change is over.
template <typename F>
void Unchecked(F&& f) {
  const bool check = SetErrorCheck(false);
  try {
    f();
  } catch (...) {
    SetErrorCheck(check);
    throw;
  }
  SetErrorCheck(check);
}

void InstallHooks() {
  IndexHooks.HasIndex = [] { return CurrentBlock() != nullptr; };
  // A move reads its record under the read bracket: the tags are taken as
  // they stand then, another program's new roots too.
  IndexHooks.SyncIndex = [] {
    IndexChangedByOthers();
    SyncIndex(false);
  };
  IndexHooks.NextInOrder = [] { return Guarded(NextInOrder, 0); };
  IndexHooks.PriorInOrder = [] { return Guarded(PriorInOrder, 0); };
  IndexHooks.FirstInOrder = [] { return Guarded([] { return FirstOrLast(false); }, 0); };
  IndexHooks.LastInOrder = [] { return Guarded([] { return FirstOrLast(true); }, 0); };
  IndexHooks.IndexAtEnd = [] {
    TIndexBlock* b = CurrentBlock();
    if (b == nullptr || b->Natural) return Area() ? Area()->Dbf.Eof : true;
    return ControllingTag()->Eof;
  };
  IndexHooks.IndexAtBeginning = [] {
    TIndexBlock* b = CurrentBlock();
    if (b == nullptr || b->Natural) return Area() ? Area()->Dbf.Bof : true;
    return ControllingTag()->Bof;
  };
  IndexHooks.AppendNewKey = [] { Unchecked(AppendNewKey); };
  IndexHooks.EndOrderedMove = [] { RememberKeys(false); };
  IndexHooks.BeforeReplace = [] { Unchecked(BeforeReplace); };
  IndexHooks.AfterReplace = [] { Unchecked(AfterReplace); };
  IndexHooks.IndexToBeginning = [] {
    TIndexBlock* b = CurrentBlock();
    if (b && !b->Natural) ControllingTag()->Bof = true;
  };
  IndexHooks.IndexToEnd = [] {
    TIndexBlock* b = CurrentBlock();
    if (b && !b->Natural) ControllingTag()->Eof = true;
  };
  IndexHooks.FoundFlag = &foundFlag;
  IndexHooks.Reindex = Reindex;
  IndexHooks.CloseAreaIndexes = CloseIndex;
  IndexHooks.OpenProductionIndex = [] { SetIndexTo(""); };
  IndexHooks.TagDescription = TagDescription;
  IndexHooks.KeyTextOfTag = KeyTextOfTag;
  IndexHooks.KeyTextOfControllingTag = []() -> std::optional<std::string> {
    TIndexBlock* b = CurrentBlock();
    if (b == nullptr) return std::nullopt;
    if (b->Natural) return "Rec:" + IntToText(Area()->Dbf.RecordNumber, 10);
    return KeyTextOfTag(b->Controlling);
  };
  IndexHooks.IsAscending = [](int n) {
    TIndexBlock* b = CurrentBlock();
    return !(b && n >= 1 && n <= b->TagCount && b->Tags[n] && b->Tags[n]->Descending);
  };
  IndexHooks.IsPhonetic = [](int) { return false; };
  IndexHooks.SetReadSemaphore = SetReadSemaphoreProc;
  IndexHooks.SetLockSemaphore = SetLockSemaphoreProc;
}

}  // namespace

namespace ProductionIndex {

TWorkArea* Area() { return CurrentWorkAreaRecord(); }

TIndexBlock* CurrentBlock() {
  TWorkArea* a = Area();
  if (a == nullptr || !a->IndexBlock || !a->IndexBlock->Open) return nullptr;
  return a->IndexBlock.get();
}

TTag* ControllingTag() {
  TIndexBlock* b = CurrentBlock();
  if (b == nullptr || b->Controlling < 1) return nullptr;
  return b->Tags[b->Controlling].get();
}

void CloseBlock(TIndexBlock& b) {
  // A tag header changed and not yet written goes to the file. On a shared
  // index that happens as a writer (the semaphore first brings in the roots
  // other programs moved meanwhile, so an old root is never written back)
  // and with the file's first byte locked. The file header is not written
  // here: what changes in it is written when it changes.
  const TWorkArea* a = Area();
  const bool shared = a != nullptr && !a->Exclusive;
  // However the writes below end, the index is let go of and this program
  // logged out of it (a failure there, while an error passes, keeps that
  // error): the login is one more hold of the semaphore.
  TSemaphoreBracket loggedIn([&b](bool on) {
    if (on) return;
    for (int n = 1; n <= MaxTags; ++n) b.Tags[n].reset();
    if (b.Index.File.IsOpen()) {
      const int rc = b.Index.File.Close();
      b.Index.Pages.clear();
      b.Index.CachePages = false;
      if (rc != ioOk) SetError(static_cast<std::uint16_t>(rc), "Error closing index file:  " + b.Index.FileName);
    }
    SemLogout(b);
    b.TagCount = 0;
    b.Open = false;
  });
  bool dirty = false;
  for (int n = 1; n <= MaxTags; ++n) dirty = dirty || (b.Tags[n] && b.Tags[n]->HeaderChanged);
  if (dirty && b.Index.File.IsOpen()) {
    // The writer's hold goes back however the writes end, as every other
    // hold of the semaphore does.
    bool writer = !shared;
    TSemaphoreBracket writing(
        [&b, &writer](bool on) {
          if (on) writer = SemWriteBegin(b);
          else SemWriteEnd(b);
        },
        shared);
    for (int n = 1; n <= MaxTags && writer; ++n) {
      if (b.Tags[n] && b.Tags[n]->HeaderChanged) WriteAnchorAtClose(*b.Tags[n], shared);
    }
    writing.Close();
  }
  // Every change has reached the file: the tags are whole.
  if (b.Index.Marked && !b.Index.WriteFailed && b.Index.File.IsOpen() && WriteWritingMark(b.Index, markNone)) {
    b.Index.Marked = false;
  }
  loggedIn.Close();
}

}  // namespace ProductionIndex

// ---------------------------------------------------------------- start

void IndexInit() {
  InstallHooks();
  foundFlag = false;
  exactFlag = false;
  CurrentKeyExpr = nullptr;
}

void IndexStart() {
  IndexInit();
  IndexLinked = true;
}

void IndexEnd() {
  const std::uint8_t selected = CurrentArea;
  try {
    for (int n = 1; n <= 34; ++n) {
      if (WorkAreaRecord(n) == nullptr) continue;
      CurrentArea = static_cast<std::uint8_t>(n);
      CloseIndex();
    }
  } catch (const EQuarzelError&) {
  }
  CurrentArea = selected;
  IndexLinked = false;
}

// ---------------------------------------------------------------- names

std::string ResolveIndexName(const std::string& indexFile) {
  const std::string table = TableName();
  std::string name = RTrimStr(indexFile);
  if (name.empty()) return ChangeExt(table, "MDX");
  const SplitPathResult parts = SplitPath(name);
  if (parts.ext.empty()) name += ".MDX";
  if (parts.folder.empty() && name.find(':') == std::string::npos) name = SplitPath(table).folder + name;
  return name;
}

// ---------------------------------------------------------------- open and close

namespace {

bool OpenIndexNamed(const std::string& indexFile, const FileIdentity* made) {
  ErrorCode = 0;
  if (CheckAreaInUse("SetIndexTo")) return false;
  TWorkArea& a = *Area();
  const std::string file = ResolveIndexName(indexFile);
  CloseIndex();
  if (!FilePresent(file)) {
    SetError(2, "SetIndexTo(" + file + ")");
    return false;
  }
  auto block = std::make_shared<TIndexBlock>();
  a.IndexBlock = block;
  TIndexBlock& b = *block;
  b.Index.FileName = file;
  auto fail = [&]() {
    const bool check = SetErrorCheck(false);
    const std::uint16_t code = ErrorCode;
    const std::string detail = ErrorDetail;
    CloseBlock(b);
    // An index that could not be opened (its semaphore, a lock, the file
    // held or unreadable) is still the table's, and a change now would leave
    // it behind the table: the closed block stays on the area, and no record
    // changes until the index opens or is let go (CloseIndex). A damaged one
    // (222, 223) serves nobody until it is built anew from the table.
    if (code == 222 || code == 223) a.IndexBlock.reset();
    ErrorCode = code;
    ErrorDetail = detail;
    SetErrorCheck(check);
  };
  try {
    if (!a.Exclusive && (FileModeOverride == NoFileModeOverride || (FileModeOverride & 0x40) != 0)) {
      SemLogin(b);
      if (ErrorCode != 0) {
        fail();
        return false;
      }
    }
    std::uint8_t mode = a.Exclusive ? static_cast<std::uint8_t>(fmOpenReadWrite)
                                    : static_cast<std::uint8_t>(fmOpenReadWrite | fmShareDenyNone);
    if (FileModeOverride != NoFileModeOverride) mode = static_cast<std::uint8_t>(FileModeOverride & 0xFF);
    const std::string openError = "Unable to open index: " + file + " [OpenIndex/Set_Index_To]";
    std::string why;
    const int rc = OpenTableMemberFile(b.Index.File, file, mode, a.Dbf.File, a.Dbf.FileName, why);
    b.Index.Pages.clear();
    b.Index.CachePages = a.Exclusive && FileModeOverride == NoFileModeOverride;
    if (rc != ioOk && !why.empty()) {
      // Another user's file or link at the index's name, in a folder others
      // may write, is none of the table's: the table goes on without it.
      SetError(static_cast<std::uint16_t>(rc), "Unable to open index: " + file + ": " + why +
                                                   " [OpenIndex/Set_Index_To]");
      fail();
      a.IndexBlock.reset();
      return false;
    }
    if (rc != ioOk) {
      SetError(static_cast<std::uint16_t>(rc), openError);
      fail();
      return false;
    }
    if (made != nullptr && FileIdentityOfDescriptor(b.Index.File.Handle()) != *made) {
      SetError(ioAccessDenied, "Index file " + file +
                                   " no longer leads to the index just built: what stands there was not opened "
                                   "[OpenIndex/Set_Index_To]");
      fail();
      return false;
    }
    std::size_t got = 0;
    if (FileSizeOf(b.Index) < MdxHeaderSize + MdxPageSize || b.Index.File.Seek(0) != ioOk ||
        b.Index.File.Read(b.Index.Header.data(), MdxHeaderSize, got) != ioOk || got != MdxHeaderSize) {
      SetError(222, openError);
      fail();
      return false;
    }
    const int count = b.Index.Header[28];
    if (count < 1 || count > MaxTags) {
      SetError(222, "Invalid dBASE key expression or corrupted index file " + file);
      fail();
      return false;
    }
    b.TagCount = count;
    b.Open = true;
    for (int n = 1; n <= count; ++n) {
      TSemaphoreBracket reading(SetReadSemaphoreProc);
      const bool ok = OpenTag(b, n);
      reading.Close();
      if (!ok) {
        fail();
        return false;
      }
    }
    b.Controlling = 1;
    b.Ready = true;
    // A writer that ended part way left its mark: the tags are rebuilt
    // before anything reads through them.
    bool repaired = true;
    if (!a.Exclusive) {
      repaired = SemRepairIfWriterDied(b);
    } else if (b.Index.Header[kWritingMarkAt] != markNone) {
      repaired = RebuildOpenTags(b) && WriteWritingMark(b.Index, markNone);
    }
    if (!repaired) {
      fail();
      if (AutoErrorCheck) CheckError();
      return false;
    }
    // The tags may hold keys of records appended since the table was opened
    // (another program may have appended while this one waited to log in).
    RefreshRecordCount(a);
    if (a.Dbf.RecordCount > 0) {
      GoTop();
      if (ErrorCode != 0) {
        fail();
        return false;
      }
    } else {
      for (int n = 1; n <= count; ++n) b.Tags[n]->Bof = b.Tags[n]->Eof = true;
    }
  } catch (...) {
    fail();
    throw;
  }
  return true;
}

}  // namespace

bool SetIndexTo(const std::string& indexFile) { return OpenIndexNamed(indexFile, nullptr); }

bool ProductionIndex::OpenMadeIndex(const std::string& indexFile, const FileIdentity& made) {
  return OpenIndexNamed(indexFile, &made);
}

void CloseIndex() {
  TWorkArea* a = Area();
  if (a == nullptr || !a->IndexBlock) return;
  // Checking comes back however the close ends.
  struct TCheckingBack {
    bool was;
    ~TCheckingBack() { SetErrorCheck(was); }
  } checkingBack{SetErrorCheck(false)};
  std::shared_ptr<TIndexBlock> b = std::move(a->IndexBlock);
  CloseBlock(*b);
}

bool HasIndex() { return CurrentBlock() != nullptr; }

int TagCount() {
  TIndexBlock* b = CurrentBlock();
  return b ? b->TagCount : 0;
}

std::string GetTagName(int n) {
  TIndexBlock* b = CurrentBlock();
  if (b == nullptr) return {};
  if (n == 0) {
    if (b->Natural) return {};
    n = b->Controlling;
  }
  if (n < 1 || n > b->TagCount) return {};
  return StrFromZ(reinterpret_cast<const char*>(b->Index.Header.data()) + 512 + 32 * n + 4, 11);
}

std::string TagDescription(int n) {
  TIndexBlock* b = CurrentBlock();
  if (b == nullptr || n < 1 || n > b->TagCount || !b->Tags[n]) return {};
  return Describe(*b->Tags[n]);
}

// ---------------------------------------------------------------- order

void Set_Order_To(int n) {
  ErrorCode = 0;
  const std::string routine = "Set_Order_To(" + std::to_string(n) + ")";
  if (CheckAreaInUse("Set_Order_To")) return;
  TWorkArea& a = *Area();
  if (NotOpen(routine)) return;
  TIndexBlock& b = *CurrentBlock();
  b.Natural = false;
  // The order starts from the record as stored; an order of the tags reads
  // it below, together with the tags.
  const std::int32_t r = a.Dbf.RecordNumber;
  const bool onRecord = r >= 1 && r <= a.Dbf.RecordCount;
  if (onRecord && !(n >= 1 && n <= b.TagCount && b.Tags[n])) {
    GoToRecordRaw(r);
    if (ErrorCode != 0) return;
  }
  if (n < 0 || n > b.TagCount) {
    SetError(220, "Invalid Index Order Specified: SET_ORDER_TO. [" + routine + "] (DBF=" + a.Dbf.FileName + ")");
    return;
  }
  if (n == 0) {
    b.Natural = true;
    return;
  }
  if (!b.Tags[n]) {
    SetError(221, "Index not open.. (DBF=" + a.Dbf.FileName + ") [" + routine + "]");
    return;
  }
  b.Controlling = n;
  const bool found = foundFlag;
  // Another program may have changed the record since this one read it, and
  // its keys with it, or grown the tags from new roots: the tags' headers and
  // the record are taken afresh while this program counts among the index's
  // readers, when no writer is between the record and its keys. An error
  // raised there ends the positioning, not the switch: the hold outlives it
  // and is given back once the positioning is over, however it ended.
  std::optional<TSemaphoreBracket> reading;
  std::exception_ptr raised;
  try {
    reading.emplace(SetReadSemaphoreProc);
    if (ErrorCode == 0) IndexChangedByOthers();
    if (ErrorCode == 0 && onRecord) GoToRecordRaw(r);
    for (int m = 1; m <= b.TagCount; ++m) {
      if (ErrorCode == 0) SyncTag(*b.Tags[m], m == n);
    }
  } catch (const EQuarzelError&) {
    raised = std::current_exception();  // the order is set; the position stays as it was
  }
  if (reading) reading->Close();
  if (!raised) {
    try {
      RememberKeys(true);
    } catch (const EQuarzelError&) {
      raised = std::current_exception();
    }
  }
  foundFlag = found;
  // In raise mode the caller is told the error met as itself, once the
  // hold is given back.
  if (raised && RaiseMode) std::rethrow_exception(raised);
}

bool SetOrderToTag(const std::string& nameIn) {
  ErrorCode = 0;
  const std::string routine = "SetOrderToTag(" + nameIn + ")";
  if (CheckAreaInUse(routine)) return false;
  if (NotOpen(routine)) return false;
  TIndexBlock& b = *CurrentBlock();
  std::string name = UpperStr(RTrimStr(nameIn));
  if (name.empty()) {
    Set_Order_To(0);
    return ErrorCode == 0;
  }
  if (name.size() > 10) name.resize(10);
  for (int n = 1; n <= b.TagCount; ++n) {
    if (GetTagName(n) == name) {
      Set_Order_To(n);
      return ErrorCode == 0;
    }
  }
  SetError(220, "Invalid Index Order Specified: SET_ORDER_TO. [" + routine + "] (DBF=" + TableName() + ")");
  return false;
}

int CurrentOrder() {
  TIndexBlock* b = CurrentBlock();
  if (b == nullptr || b->Natural) return 0;
  return b->Controlling;
}

// ---------------------------------------------------------------- search

bool FoundFlag() { return foundFlag; }

bool SetExact(bool on) {
  const bool previous = exactFlag;
  exactFlag = on;
  return previous;
}

bool Find(const std::string& keyIn) {
  ErrorCode = 0;
  if (CheckAreaInUse("Find")) return false;
  if (NotOpen("Find")) return false;
  TIndexBlock& b = *CurrentBlock();
  TWorkArea& a = *Area();
  if (b.Natural) {
    SetError(254, "Cannot use Find() with index order 0 (natural order) [Find]");
    return false;
  }
  if (keyIn.empty()) return false;
  foundFlag = false;
  TTag& t = *ControllingTag();
  // empty when last counted: another program may have appended since
  if (!CountsRecord(a, 1)) return false;

  std::string key;
  std::size_t compareLength = t.KeyLen;
  switch (t.KeyType) {
    case 'N':
    case 'F': {
      NumericKey k{};
      NumKeyFromText(k, keyIn, keyIn.size(), 0);
      key.assign(reinterpret_cast<const char*>(k.data()), k.size());
      break;
    }
    case 'D': {
      const double v = CtodToJulian(AllTrim(keyIn));
      key.assign(reinterpret_cast<const char*>(&v), sizeof v);
      break;
    }
    default: {
      key = keyIn.substr(0, std::min<std::size_t>(keyIn.size(), 100));
      if (a.Dbf.OemText) key = ToOem(key);
      if (exactFlag) {
        key.resize(t.KeyLen, ' ');
      } else {
        compareLength = std::min<std::size_t>(key.size(), t.KeyLen);
        // a prefix sorts before (after, descending) every key it begins
        key.resize(t.KeyLen, t.Descending ? '\xFE' : '\0');
      }
      key.resize(t.KeyLen, ' ');
      break;
    }
  }
  const auto* k = reinterpret_cast<const std::uint8_t*>(key.data());
  TSemaphoreBracket reading(SetReadSemaphoreProc);
  IndexChangedByOthers();
  bool atEnd = false;
  bool onItem = SeekFirst(t, k, atEnd);
  // hidden records (deleted, filtered) are passed over
  while (onItem) {
    GoToRecordRaw(t.CurrentRecord());
    if (ErrorCode != 0 || IsRecordVisible()) break;
    bool moved = false;
    if (!StepNext(t, moved) || !moved) onItem = false;
  }
  reading.Close();
  if (onItem && ErrorCode == 0) {
    const std::uint8_t* item = t.CurrentItem();
    if (t.KeyType == 'N' || t.KeyType == 'F') foundFlag = CompareNumKeys(item + 4, k) == 0;
    else foundFlag = CompareBytes(item + 4, k, static_cast<std::uint16_t>(compareLength)) == 0;
  }
  if (foundFlag) {
    t.Bof = t.Eof = false;
    RememberKeys(true);
  } else {
    const std::uint16_t code = ErrorCode;
    a.Dbf.RecordNumber = a.Dbf.RecordCount + 1;
    a.Dbf.Eof = true;
    ClearRecordBuffers(a);
    t.Path.clear();
    t.Eof = true;
    ErrorCode = code;
  }
  return foundFlag;
}

// ---------------------------------------------------------------- maintenance

void SyncIndex(bool allTags) {
  TIndexBlock* b = CurrentBlock();
  if (b == nullptr || b->Natural) return;
  for (int n = 1; n <= b->TagCount; ++n) {
    if (!b->Tags[n] || (!allTags && n != b->Controlling)) continue;
    SyncTag(*b->Tags[n], n == b->Controlling);
  }
}
