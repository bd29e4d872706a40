// The index semaphore file: programs sharing a table count themselves in and
// out, readers walking the trees count themselves, one writer at a time holds
// the lock region, and an update counter tells a program that another one
// changed the index so it reads its tag headers again.
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "FileOwnership.h"
#include "HeldFolder.h"
#include "NewFiles.h"
#include "PlatformFile.h"

#include "tables/WorkAreas.h"
#include "base/EngineState.h"
#include "index/ProductionIndex_internal.h"
#include "base/Utilities.h"
#include "base/Dates.h"

using namespace ProductionIndex;

namespace {

constexpr int kAttempts = 1001;
constexpr std::uint64_t kRegionOffset = 1;
constexpr std::uint64_t kRegionLength = 4;
constexpr std::uint64_t kTimeoutSeconds = 100;
// Every program logged in holds a shared lock on this byte of the semaphore
// file until it logs out; the system drops the lock when a program ends,
// however it ends. So a program that can lock the byte exclusively is the
// only one alive, and counts in the file that others left are stale.
constexpr std::uint64_t kLoginOffset = 0x40000000;

const char* ActionName(int action) {
  static const char* const names[] = {"LOGIN", "LOGOUT", "INCREAD", "DECREAD", "LOCKSEMAPHORE", "UNLOCKSEMAPHORE"};
  return names[action];
}

// The pause between two tries: the 1001 tries of a lock last the whole
// wait. The program sleeps meanwhile, leaving the processor to the program
// it waits for.
std::chrono::microseconds PauseLength() {
  return std::chrono::duration_cast<std::chrono::microseconds>(SemaphoreLockWait) / (kAttempts - 1);
}

void PauseBetweenTries() { std::this_thread::sleep_for(PauseLength()); }

// One wait for locks: its tries end with the 1001st or when SemaphoreLockWait
// has passed since it began, whichever comes first, so that sleeps running
// over their length cannot draw it out. A login or logout waits for the
// table and then for the region within one such wait: the two together last
// no longer than the message of a time-out says, and neither do the waits of
// the programs queued behind its hold on the table.
class TLockWait {
 public:
  TLockWait() : end_(std::chrono::steady_clock::now() + SemaphoreLockWait) {}
  // After a failed try: sleeps until the next one; false when the tries or
  // the time are spent.
  bool Pause() {
    if (++pauses_ >= kAttempts) return false;
    const auto now = std::chrono::steady_clock::now();
    if (now >= end_) return false;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(PauseLength(), end_ - now));
    return true;
  }

 private:
  std::chrono::steady_clock::time_point end_;
  int pauses_ = 0;
};

void Fail(TSemRecord& s, const std::string& text, int action, int code) {
  SetError(static_cast<std::uint16_t>(code != 0 ? code : 1202), text + s.Name + " " + ActionName(action));
}

bool LockRegion(TSemRecord& s, int action, TLockWait& wait) {
  if (s.RegionHeld) return true;
  int rc = 0;
  do {
    rc = s.File.LockRange(kRegionOffset, kRegionLength);
    if (rc == ioOk) {
      s.RegionHeld = true;
      return true;
    }
  } while (wait.Pause());
  SetError(1202, "10 second timeout: Cannot lock index semaphore file: " + s.Name + " " + ActionName(action) +
                     "\r\nPossible cause: Network lock limit exceeded\r\n Lock result code: " + std::to_string(rc));
  return false;
}

bool LockRegion(TSemRecord& s, int action) {
  TLockWait wait;
  return LockRegion(s, action, wait);
}

bool UnlockRegion(TSemRecord& s, int action) {
  if (!s.RegionHeld) return true;
  s.RegionHeld = false;
  const int rc = s.File.UnlockRange(kRegionOffset, kRegionLength);
  if (rc != ioOk) {
    SetError(static_cast<std::uint16_t>(rc), "Cannot unlock index semaphore file: " + s.Name + " " + ActionName(action));
    return false;
  }
  return true;
}

// Reads the record; with shortAsNone a file shorter than the record (one
// whose maker ended between creating and writing it) reads as no logins,
// no readers and no changes yet.
bool ReadRec(TSemRecord& s, int action, bool shortAsNone = false) {
  std::size_t got = 0;
  int rc = s.File.Seek(0);
  if (rc == ioOk) rc = s.File.Read(s.Rec.data(), 4, got);
  if (rc == ioOk && got != 4 && shortAsNone) {
    s.Rec = {0, 0, 0, 0};
    return true;
  }
  if (rc != ioOk || got != 4) {
    Fail(s, "Cannot read: ", action, rc != ioOk ? rc : 100);
    return false;
  }
  return true;
}

bool WriteRec(TSemRecord& s, int action) {
  int rc = s.File.Seek(0);
  if (rc == ioOk) rc = s.File.Write(s.Rec.data(), 4);
  if (rc != ioOk) {
    Fail(s, "Cannot write to: ", action, rc);
    return false;
  }
  return true;
}

std::uint16_t Counter(const TSemRecord& s) { return static_cast<std::uint16_t>(s.Rec[2] | (s.Rec[3] << 8)); }

// Moves the update counter on in the record read (it is written with the
// record); gives the new value.
std::uint16_t BumpCounter(TSemRecord& s) {
  const std::uint16_t counter = static_cast<std::uint16_t>(Counter(s) + 1);
  s.Rec[2] = static_cast<std::uint8_t>(counter);
  s.Rec[3] = static_cast<std::uint8_t>(counter >> 8);
  return counter;
}

// Another program changed the index since this one last looked: the tag
// headers are read again, and as the keys may now name records that program
// appended, the table's count is taken afresh with them. False after an
// error, which has been reported.
bool CatchUpWithOthers(TIndexBlock& b, TSemRecord& s) {
  if (!ReadAnchorNodes(b)) return false;
  s.KnownCounter = Counter(s);
  if (TWorkArea* a = Area()) RefreshRecordCount(*a);
  return true;
}

// With the region held, a writing mark in the index file is the mark of a
// writer that ended part way: a live writer holds the region until its mark
// is gone. The tags are rebuilt from the table, the update counter moves on
// so that the other programs read the new roots, the dead writer's count as
// the one reader leaves the record, and then the mark goes. A program ending
// before that leaves the mark for the next one. False after an error, which
// has been reported.
bool RepairIfWriterDied(TIndexBlock& b, TSemRecord& s, int action, bool* repaired = nullptr) {
  if (!b.Ready) return true;  // the tags are still being opened
  std::uint8_t mark = markNone;
  if (!ReadWritingMark(b.Index, mark)) return false;
  if (mark == markNone) return true;
  if (repaired != nullptr) *repaired = true;
  if (!RebuildOpenTags(b)) {
    const std::uint16_t code = ErrorCode;
    const std::string detail = ErrorDetail;
    UnlockRegion(s, action);
    SetError(code, detail);
    return false;
  }
  if (!ReadRec(s, action)) return false;
  const std::uint16_t counter = BumpCounter(s);
  if (mark == markSharedWriter && s.Rec[1] > 0) --s.Rec[1];
  if (!WriteRec(s, action)) return false;
  s.KnownCounter = counter;  // this program's tags are the new ones
  return WriteWritingMark(b.Index, markNone);
}

// Takes this program's shared hold on the login byte (under the table lock,
// so no other program tests it meanwhile); alone tells whether no other
// program alive holds it.
bool HoldLoginByte(TSemRecord& s, int action, bool& alone) {
  alone = s.File.LockRange(kLoginOffset, 1, true) == ioOk;
  const int rc = s.File.LockRange(kLoginOffset, 1, false);
  if (rc != ioOk) {
    Fail(s, "Cannot lock: ", action, rc);
    return false;
  }
  return true;
}

// While a writer waits for readers: when no other program alive is logged
// in, the readers in the file were counted by programs that ended without
// counting themselves out, and the counts become this program's own. True
// when they were cleared.
bool ClearCountsOfProgramsGone(TSemRecord& s, int action) {
  // the table lock, tried once: this runs again while the writer waits
  TWorkArea* a = Area();
  if (a == nullptr || LockRegion(false, a->Dbf.File, LockBase, 1) != 0) return false;
  bool cleared = false;
  if (s.File.LockRange(kLoginOffset, 1, true) == ioOk) {
    if (LockRegion(s, action)) {
      if (ReadRec(s, action)) {
        s.Rec[0] = 1;
        s.Rec[1] = s.CountedReader ? 1 : 0;
        cleared = WriteRec(s, action);
      }
      UnlockRegion(s, action);
    }
    s.File.LockRange(kLoginOffset, 1, false);
  }
  LockRegion(true, a->Dbf.File, LockBase, 1);
  return cleared;
}

bool IsLinkAt(const THeldFolder& folder, const std::string& name) {
  struct stat st {};
  return FileIdentityAt(folder.Fd(), name, &st).exists && S_ISLNK(st.st_mode);
}

bool LockTable(const std::string& name, int action, TLockWait& wait) {
  do {
    if (LockBaseByte()) return true;
  } while (wait.Pause());
  SetError(1202, "Cannot lock database for: " + name + " Action=" + ActionName(action) + " [Database Semaphore]");
  return false;
}

void Login(TIndexBlock& b) {
  const int action = semLogin;
  if (b.Sem) return;
  b.Sem = std::make_unique<TSemRecord>();
  TSemRecord& s = *b.Sem;
  s.Name = SemaphoreFileName();
  TLockWait wait;
  if (!LockTable(s.Name, action, wait)) {
    b.Sem.reset();
    return;
  }
  auto fail = [&] {
    UnlockRegion(s, action);
    s.File.Close();
    UnlockBaseByte();
    b.Sem.reset();
  };
  // The file is shared between programs, none of which makes it a link:
  // one at its name (another user's, in a folder others may write) is never
  // opened, nor a file made where it leads.
  const auto refuseLink = [&] {
    SetError(ioAccessDenied, s.Name + " is a link, which no program makes of an index semaphore file: it is not opened" +
                                 " Action=" + ActionName(action) + " [Database Semaphore]");
    fail();
  };
  // Every look and change is made from the file's folder, held by the walk:
  // another user's link on the way is not followed.
  const THeldFolder folder(FolderOfPath(s.Name));
  if (folder.Fd() < 0) {
    std::string why;
    const int rc = EngineFolderRefusal(folder, &why);
    if (why.empty()) why = std::strerror(folder.Error());
    SetError(static_cast<std::uint16_t>(rc), "Cannot open/create: " + s.Name + ": " + why + " Action=" +
                                                 ActionName(action) + " [Database Semaphore]");
    return fail();
  }
  const std::string leaf = NameOfPath(s.Name);
  if (IsLinkAt(folder, leaf)) return refuseLink();
  bool inUse = FileDatedToday(s.Name);
  if (!inUse) {
    PlatformFile probe;
    const int rc = probe.OpenAt(folder.Fd(), leaf, s.Name, fmOpenRead | fmShareExclusive);
    probe.Close();
    if (rc == ioOk || rc == ioFileNotFound) {
      // a stale file of an earlier day, or one nobody holds open, starts
      // afresh: emptied where it is, or made only where nothing stands
      s.Rec = {0, 0, 0, 0};
      int wc = ioOk;
      if (rc == ioOk) {
        wc = s.File.OpenAt(folder.Fd(), leaf, s.Name, fmOpenReadWrite | fmShareDenyNone);
        if (wc == ioOk) wc = s.File.Truncate(0);
      } else if (const int fd = CreateNewFileAt(folder.Fd(), leaf, s.Name, TFileOwnership{}); fd >= 0) {
        wc = s.File.Adopt(TNewFile(s.Name, fd), fmOpenReadWrite | fmShareDenyNone);
      } else if (errno == EEXIST && IsLinkAt(folder, leaf)) {
        return refuseLink();
      } else {
        wc = IoCodeFromErrno(errno);
      }
      if (wc == ioOk) wc = s.File.Write(s.Rec.data(), 4);
      if (wc != ioOk) {
        SetError(static_cast<std::uint16_t>(wc),
                 "Cannot write to: " + s.Name + " Action=" + ActionName(action) + " [Database Semaphore]");
        fail();
        return;
      }
      bool alone = false;
      if (!HoldLoginByte(s, action, alone) || !LockRegion(s, action, wait)) return fail();
    } else if (rc == 3 || rc == 5 || rc == 32 || rc == 150 || rc == 162 || rc == 163) {
      inUse = true;
    } else {
      Fail(s, "Cannot open/create: ", action, rc);
      fail();
      return;
    }
  }
  if (inUse) {
    const int oc = s.File.OpenAt(folder.Fd(), leaf, s.Name, fmOpenReadWrite | fmShareDenyNone);
    if (oc != ioOk && IsLinkAt(folder, leaf)) return refuseLink();
    if (oc != ioOk) {
      Fail(s, "Cannot open: ", action, oc);
      fail();
      return;
    }
    bool alone = false;
    if (!HoldLoginByte(s, action, alone) || !LockRegion(s, action, wait) || !ReadRec(s, action, true)) return fail();
    if (alone) {
      // left by programs that ended while logged in: nobody reads or writes
      s.Rec[0] = 0;
      s.Rec[1] = 0;
    }
  }
  s.Rec[0] = static_cast<std::uint8_t>(s.Rec[0] + 1);
  s.LoginCount = s.Rec[0];
  if (!WriteRec(s, action)) return fail();
  UnlockRegion(s, action);
  s.KnownCounter = Counter(s);
  UnlockBaseByte();
}

void Logout(TIndexBlock& b) {
  const int action = semLogout;
  if (!b.Sem) return;
  TSemRecord& s = *b.Sem;
  TLockWait wait;
  const bool tableLocked = LockTable(s.Name, action, wait);
  if (LockRegion(s, action, wait) && ReadRec(s, action)) {
    if (s.CountedReader && s.Rec[1] > 0) --s.Rec[1];
    if (s.Rec[0] > 0) --s.Rec[0];
    WriteRec(s, action);
  }
  UnlockRegion(s, action);
  const FileIdentity held = FileIdentityOfDescriptor(s.File.Handle());
  s.File.Close();
  // The last one out takes the file away: from its folder held by the walk,
  // and only while its name still leads to the file held.
  if (s.Rec[0] == 0 && held.exists) {
    const THeldFolder folder(FolderOfPath(s.Name));
    if (folder.Fd() >= 0) RemoveAtChecked(folder.Fd(), NameOfPath(s.Name), s.Name, &held);
  }
  b.Sem.reset();
  if (tableLocked) UnlockBaseByte();
}

void ReaderCount(TIndexBlock& b, int action) {
  TSemRecord& s = *b.Sem;
  const bool in = action == semIncRead;
  if (in) {
    if (s.ReadDepth++ != 0) return;
  } else {
    if (--s.ReadDepth < 0) {
      s.ReadDepth = 0;
      SetError(254, "Unbalanced IncRead/DecRead for semaphore file: " + s.Name + " " + ActionName(action));
      return;
    }
    if (s.ReadDepth != 0) return;
  }
  if (s.RegionHeld || s.CountedReader == in) return;
  if (!LockRegion(s, action)) return;
  // nothing reads through tags that a dead writer left half changed
  if (in && !RepairIfWriterDied(b, s, action)) {
    UnlockRegion(s, action);
    return;
  }
  s.CountedReader = in;
  if (ReadRec(s, action)) {
    if (in && s.Rec[1] < 127) ++s.Rec[1];
    if (!in && s.Rec[1] > 0) --s.Rec[1];
    WriteRec(s, action);
  }
  UnlockRegion(s, action);
}

void LockSemaphore(TIndexBlock& b) {
  TSemRecord& s = *b.Sem;
  const int action = semLockSemaphore;
  if (s.LockDepth++ != 0 || s.RegionHeld) return;
  const std::uint64_t start = SecondsCounter();
  auto timedOut = [&](std::uint64_t since) { return SecondsCounter() - since >= kTimeoutSeconds; };
  std::uint64_t checkedGone = ~std::uint64_t{0};
  for (;;) {
    const std::uint64_t loop = SecondsCounter();
    bool read = false;
    while (!read) {
      std::size_t got = 0;
      read = s.File.Seek(0) == ioOk && s.File.Read(s.Rec.data(), 4, got) == ioOk && got == 4;
      if (!read && (timedOut(start) || timedOut(loop))) break;
      if (!read) PauseBetweenTries();
    }
    if (read) {
      const bool ownReader = s.CountedReader;
      if (s.File.LockRange(kRegionOffset, kRegionLength) == ioOk) {
        s.RegionHeld = true;
        bool repaired = false;
        if (!RepairIfWriterDied(b, s, action, &repaired)) {
          UnlockRegion(s, action);
          return;
        }
        if (repaired) {
          // a dead writer's program may have left further counts
          UnlockRegion(s, action);
          ClearCountsOfProgramsGone(s, action);
          continue;
        }
        if (ReadRec(s, action) && s.Rec[1] <= (ownReader ? 1 : 0)) {
          if (ownReader) s.CountedReader = false;
          // the mark before the count: a writer ending between the two
          // leaves a mark, which costs a rebuild, never a count without one
          if (!WriteWritingMark(b.Index, markSharedWriter)) {
            UnlockRegion(s, action);
            return;
          }
          s.Rec[1] = 1;
          if (!WriteRec(s, action)) {
            UnlockRegion(s, action);
            return;
          }
          // The keys about to change hang below the roots another program
          // may have moved since: the tag headers are read again first.
          if (Counter(s) != s.KnownCounter) CatchUpWithOthers(b, s);
          return;
        }
        UnlockRegion(s, action);
        // readers of programs that ended cost no wait (asked once a second)
        const std::uint64_t now = SecondsCounter();
        if (now != checkedGone) {
          checkedGone = now;
          if (ClearCountsOfProgramsGone(s, action)) continue;
        }
      }
    }
    if (timedOut(start) || timedOut(loop)) break;
    PauseBetweenTries();
  }
  // the depth stays counted: the caller's unlock that follows balances it
  SetError(1202, std::to_string(kTimeoutSeconds) + " second timeout, cannot read: " + s.Name +
                     "\r\nPossible cause: Other user's program has terminated abnormally.\r\n"
                     "Cure: Log all users of this application off the network,\r\nthen delete " + s.Name);
}

// A change whose write to the tags failed may have left them half changed
// (a page split but not its parent, keys of a record the table gave back):
// its writer rebuilds them from the table as it stands before it lets go.
// When that fails too, the mark stays for the next program.
void RebuildAfterFailedWrite(TIndexBlock& b) {
  if (!b.Index.WriteFailed || !b.Ready) return;
  const std::uint16_t code = ErrorCode;
  const std::string detail = ErrorDetail;
  if (RebuildOpenTags(b)) b.Index.WriteFailed = false;
  // the change's own failure is the one reported
  if (code != 0) {
    ErrorCode = code;
    ErrorDetail = detail;
  }
}

void UnlockSemaphore(TIndexBlock& b) {
  TSemRecord& s = *b.Sem;
  const int action = semUnlockSemaphore;
  if (--s.LockDepth < 0) {
    s.LockDepth = 0;
    UnlockRegion(s, action);
    SetError(254, "Unbalanced Lock/Unlock for semaphore file: " + s.Name + " " + ActionName(action));
    return;
  }
  if (s.LockDepth != 0 || !s.RegionHeld) return;
  RebuildAfterFailedWrite(b);
  if (ReadRec(s, action)) {
    const std::uint16_t counter = BumpCounter(s);
    s.Rec[1] = 0;
    // the count before the mark: a writer ending between the two leaves a
    // mark, so the next program rebuilds what may not be whole; tags still
    // not whole keep the mark for it
    if (WriteRec(s, action) && !b.Index.WriteFailed) WriteWritingMark(b.Index, markNone);
    s.KnownCounter = counter;  // its own change needs no re-read
  }
  UnlockRegion(s, action);
}

TIndexBlock* AreaBlock() {
  TWorkArea* a = Area();
  return (a && a->IndexBlock) ? a->IndexBlock.get() : nullptr;
}

}  // namespace

std::chrono::milliseconds SemaphoreLockWait{10000};

namespace ProductionIndex {

void SemLogin(TIndexBlock& b) { Login(b); }
void SemLogout(TIndexBlock& b) { Logout(b); }

bool SemWriteBegin(TIndexBlock& b) {
  if (!b.Sem) return true;
  const std::uint16_t before = ErrorCode;
  ErrorCode = 0;
  LockSemaphore(b);
  const bool ok = ErrorCode == 0;
  if (ok) ErrorCode = before;
  return ok;
}

void SemWriteEnd(TIndexBlock& b) {
  if (b.Sem) UnlockSemaphore(b);
}

bool SemRepairIfWriterDied(TIndexBlock& b) {
  if (!b.Sem || b.Sem->RegionHeld) return true;
  TSemRecord& s = *b.Sem;
  // Tried once: a program holding the region now is alive and looks itself.
  if (s.File.LockRange(kRegionOffset, kRegionLength) != ioOk) return true;
  s.RegionHeld = true;
  const bool ok = RepairIfWriterDied(b, s, semLogin);
  UnlockRegion(s, semLogin);
  return ok;
}

}  // namespace ProductionIndex

std::string SemaphoreFileName() { return ChangeExt(AreaFileName(), "@S@"); }

void HandleSemafore(int action) {
  if (CurrentArea < 1 || CurrentArea > 34) {
    SetError(254, "Work area [" + std::to_string(CurrentArea) + " ] out of range. [HandleSemafore]");
    return;
  }
  TWorkArea* a = Area();
  if (a == nullptr || a->Exclusive || action < 0 || action > 5) return;
  TIndexBlock* b = AreaBlock();
  if (b == nullptr) return;
  if (action == semLogin) {
    Login(*b);
    return;
  }
  if (!b->Sem) return;
  switch (action) {
    case semLogout: Logout(*b); break;
    case semIncRead:
    case semDecRead: ReaderCount(*b, action); break;
    case semLockSemaphore: LockSemaphore(*b); break;
    default: UnlockSemaphore(*b); break;
  }
}

void SetReadSemaphoreProc(bool on) {
  TIndexBlock* b = AreaBlock();
  if (b == nullptr) return;
  if (on) {
    if (b->ReadNest++ == 0) HandleSemafore(semIncRead);
  } else if (--b->ReadNest < 0) {
    b->ReadNest = 0;
    SetError(254, "Non-symmetrical Lock-Unlock [SetReadSemaphoreProc]");
  } else if (b->ReadNest == 0) {
    HandleSemafore(semDecRead);
  }
}

// A table held exclusively has no semaphore: its writer puts the writing
// mark itself before a change, and takes it away after a change that wrote
// nothing to the tags. One that did leaves it until the index closes.
static bool MarksItsOwnWrites(const TIndexBlock& b) {
  const TWorkArea* a = Area();
  return a != nullptr && a->Exclusive && b.Open && b.Ready && b.Index.File.IsOpen();
}

void SetLockSemaphoreProc(bool on) {
  TIndexBlock* b = AreaBlock();
  if (b == nullptr) return;
  if (on) {
    if (b->LockNest++ == 0) {
      if (MarksItsOwnWrites(*b) && !b->Index.Marked) {
        b->Index.Wrote = false;
        b->Index.Marked = WriteWritingMark(b->Index, markExclusiveWriter);
      }
      HandleSemafore(semLockSemaphore);
    }
  } else if (--b->LockNest < 0) {
    b->LockNest = 0;
    SetError(254, "Non-symmetrical Lock-Unlock [SetLockSemaphoreProc]");
  } else if (b->LockNest == 0) {
    HandleSemafore(semUnlockSemaphore);
    if (MarksItsOwnWrites(*b) && b->Index.Marked) {
      RebuildAfterFailedWrite(*b);
      if (!b->Index.Wrote && WriteWritingMark(b->Index, markNone)) b->Index.Marked = false;
    }
  }
}

bool IndexChangedByOthers() {
  TIndexBlock* b = CurrentBlock();
  if (b == nullptr || !b->Sem || Counter(*b->Sem) == b->Sem->KnownCounter) return false;
  CatchUpWithOthers(*b, *b->Sem);
  return true;
}
