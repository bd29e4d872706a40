// Record and append locks of shared tables: byte ranges from LockBase on,
// beyond any data, so they exclude other lockers without blocking reads.
#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "tables/WorkAreas.h"
#include "base/EngineState.h"
#include "tables/DbfFile.h"

// Number of extra attempts LockWithRetries makes after the first try; 0 means a single try.
std::uint8_t LockRetryCount = 0;
// Seconds to sleep between lock attempts.
std::uint8_t LockRetryWait = 0;
// Asked once all retries have failed; returning true starts a full new round of attempts, so a
// callback that keeps returning true keeps trying.
std::function<bool()> LockFailureCallback;
// Maximum number of record locks RLock lets one area hold; 0 means no limit.
std::uint16_t RecordLockLimit = 0;

namespace {

constexpr std::uint64_t kAppendLockOffset = DbfAppendLockOffset;

// The region mirrors the record's place in the file, shifted by LockBase. For example, with a
// header of 100 and a record size of 50, record 3 starts at LockBase + 200.
std::uint64_t RecordLockOffset(const TDbfFileState& d, std::int32_t recNo) {
  return LockBase + d.HeaderSize + static_cast<std::uint64_t>(static_cast<std::int64_t>(recNo) - 1) * d.RecordSize;
}

// Tries the lock once, then as often as the retry settings allow.
bool LockWithRetries(PlatformFile& file, std::uint64_t offset, std::uint64_t length) {
  // With a retry count of 2, a lock that keeps failing is tried three times with a sleep after
  // each of the first two failures.
  int attempts = 0;
  do {
    if (LockRegion(false, file, offset, length) == 0) return true;
    if (attempts < LockRetryCount) std::this_thread::sleep_for(std::chrono::seconds(LockRetryWait));
    ++attempts;
    if (attempts > LockRetryCount && LockFailureCallback && LockFailureCallback()) attempts = 0;
  } while (attempts <= LockRetryCount);
  return false;
}

// Keeps a code and detail in the error state without running the failure policy.
void StoreQuietError(std::uint16_t code, const std::string& detail) {
  // SetErrorCheck returns the previous setting, which is restored so the caller's error policy is
  // unchanged.
  const bool saved = SetErrorCheck(false);
  SetError(code, detail);
  SetErrorCheck(saved);
}

// Releases the record lock at `it`; the unlock's code (0 on success).
std::uint16_t ReleaseNode(TWorkArea& a, std::deque<std::int32_t>::iterator it) {
  std::uint16_t rc = 0;
  // An exclusive area never locked the file, so only the bookkeeping is undone. The node is erased
  // whatever the unlock returns.
  if (!a.Exclusive) rc = LockRegion(true, a.Dbf.File, RecordLockOffset(a.Dbf, *it), a.Dbf.RecordSize);
  a.LockList.erase(it);
  if (a.LockCount > 0) --a.LockCount;
  if (a.LockCount == 0) a.LockState = lockNone;
  return rc;
}

}  // namespace

std::uint16_t LockRegion(bool unlock, PlatformFile& file, std::uint64_t offset, std::uint64_t length) {
  const int rc = unlock ? file.UnlockRange(offset, length) : file.LockRange(offset, length, true);
  return static_cast<std::uint16_t>(rc);
}

// The append lock and record locks exclude each other within an area: the call fails while record
// locks are held and succeeds at once when the append lock is already held.
bool ALock() {
  TWorkArea* const area = AreaInUse("ALock");
  if (area == nullptr) return false;
  TWorkArea& a = *area;
  if (a.LockState == lockAppend) return true;
  if (a.LockState == lockRecords) return false;
  if (!a.Exclusive && !LockWithRetries(a.Dbf.File, kAppendLockOffset, 1)) return false;
  a.LockState = lockAppend;
  return true;
}

// Locks the current record. A record already in the list succeeds without touching the file.
bool RLock() {
  TWorkArea* const area = AreaInUse("RLock");
  if (area == nullptr) return false;
  TWorkArea& a = *area;
  if (RecordLockLimit != 0 && a.LockCount >= RecordLockLimit) {
    SetError(212, "Quarzel record lock limit exceeded [RLock]");
    return false;
  }
  const std::int32_t recNo = a.Dbf.RecordNumber;
  if (a.LockState == lockRecords && std::find(a.LockList.begin(), a.LockList.end(), recNo) != a.LockList.end()) {
    return true;
  }
  if (a.LockState == lockAppend) return false;
  if (!a.Exclusive && !LockWithRetries(a.Dbf.File, RecordLockOffset(a.Dbf, recNo), a.Dbf.RecordSize)) return false;
  // The newest lock goes to the front: UnlockRec(-2) releases it, and UnlockRec(-1) releases the
  // oldest.
  a.LockList.push_front(recNo);
  ++a.LockCount;
  a.LockState = lockRecords;
  return true;
}

bool IsLocked(std::int32_t recNo) {
  TWorkArea* const area = AreaInUse("IsLocked");
  if (area == nullptr) return false;
  const TWorkArea& a = *area;
  // Answers from the list alone, so records of exclusive areas count as locked too.
  return std::find(a.LockList.begin(), a.LockList.end(), recNo) != a.LockList.end();
}

// A positive n releases that record, -1 the oldest lock, -2 the newest, and -3 all of them; any
// other value is an error. Errors are stored without running the failure policy, and no area in
// use returns true.
bool UnlockRec(std::int32_t n) {
  ErrorCode = 0;
  TWorkArea* const area = AreaInUse("UnlockRec");
  if (area == nullptr) return true;
  TWorkArea& a = *area;
  const std::string routine = "[UnlockRec(" + std::to_string(n) + ")]";
  auto releaseOne = [&](std::deque<std::int32_t>::iterator it) {
    const std::uint16_t rc = ReleaseNode(a, it);
    if (rc != 0) StoreQuietError(rc, routine);
    return rc == 0;
  };
  if (n > 0) {
    const auto it = std::find(a.LockList.begin(), a.LockList.end(), n);
    if (it == a.LockList.end()) {
      StoreQuietError(220, "Record not locked. " + routine);
      return false;
    }
    return releaseOne(it);
  }
  if (n == -1 || n == -2) {
    if (a.LockList.empty()) {
      StoreQuietError(220, "Record not locked. " + routine);
      return false;
    }
    return releaseOne(n == -1 ? std::prev(a.LockList.end()) : a.LockList.begin());
  }
  if (n == -3) {
    bool ok = true;
    while (!a.LockList.empty()) ok = releaseOne(a.LockList.begin()) && ok;
    a.LockCount = 0;
    a.LockState = lockNone;
    return ok;
  }
  StoreQuietError(220, routine);
  return false;
}

void Unlock() {
  ErrorCode = 0;
  TWorkArea* const area = AreaInUse("Unlock");
  if (area == nullptr) return;
  TWorkArea& a = *area;
  if (a.LockState == lockRecords) {
    UnlockRec(-3);
  } else if (a.LockState == lockAppend && !a.Exclusive) {
    const std::uint16_t rc = LockRegion(true, a.Dbf.File, kAppendLockOffset, 1);
    if (rc != 0) StoreQuietError(rc, "[Unlock]");
  }
  a.LockState = lockNone;
}

// Locks one byte at LockBase with the same retries, for whatever area is current.
bool LockBaseByte() {
  TWorkArea* a = CurrentWorkAreaRecord();
  if (a == nullptr) return false;
  return LockWithRetries(a->Dbf.File, LockBase, 1);
}

void UnlockBaseByte() {
  TWorkArea* a = CurrentWorkAreaRecord();
  if (a == nullptr) return;
  const std::uint16_t rc = LockRegion(true, a->Dbf.File, LockBase, 1);
  if (rc != 0) {
    SetError(rc, "Error attempting to UNLOCK file " + a->Dbf.FileName + " in Workarea " + std::to_string(CurrentArea));
  }
}
