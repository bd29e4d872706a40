#pragma once
// Writers of one file set (FileSet.h) across programs: one at a time, and
// what a writer's own Commit raises when a new file it wrote went missing.
#include <chrono>
#include <string>
#include <vector>

#include "InOutError.h"

// How long a writer of a set waits for another program's write of it (and a
// recovery for another program finishing the same set), trying again every
// few milliseconds: as long as the table engine waits for a shared file's
// lock.
inline constexpr std::chrono::seconds kFileSetWait{10};
inline constexpr std::chrono::milliseconds kFileSetWaitPause{10};

// Raised where a wait for another program's hold of a set ended without it:
// stopped by the user, or past kFileSetWait. Before a write's journal,
// nothing of the set was changed by this program; after it, the set comes
// into place when the other program, or the next recovery, finishes it.
// The message names the set's main file (Key).
class EFileSetWaitEnded : public EInOutError {
 public:
  EFileSetWaitEnded(const std::string& key, bool stopped);
  const std::string& Key() const noexcept { return key_; }
  bool Stopped() const noexcept { return stopped_; }

 private:
  std::string key_;
  bool stopped_;
};

// One writer at a time for the set known by key, across programs: a lock on
// one byte of the key file (an open file description lock, past every byte
// the file formats and the sharing emulation lock), which the system drops
// when its holder ends, however it ends. A writer that puts a new key file
// in place holds the same byte of the new file before it comes into place
// (HoldAlso), so the set stays held across the rename; a program that had
// locked the old file finds it no longer named by the key and tries again.
// Where no lock can be had (no key file yet, a file system that takes no
// locks, a key file this program may not open for writing) the writers go
// on unlocked, as before such a lock.
class TFileSetWriteLock {
 public:
  enum class TTry { Held, Busy, Unlockable };
  explicit TFileSetWriteLock(std::string key);
  ~TFileSetWriteLock();
  TFileSetWriteLock(const TFileSetWriteLock&) = delete;
  TFileSetWriteLock& operator=(const TFileSetWriteLock&) = delete;

  // Where the key file is opened from: its name in the folder folderFd
  // (dup'ed and kept), the key's links already followed, so that the lock
  // is on the file the key leads to as before, and a link or another
  // folder put at the path meanwhile is never followed. Without it, the
  // key's links followed as FollowLinks follows them, and the folder they
  // lead to walked to (OpenFolderNoLink) at the first try and held.
  void At(int folderFd, std::string name);
  // One try, never waiting (Held again once held).
  TTry Try();
  bool Held() const { return held_; }
  // Holds the same byte of a new file of this writer's, open as fd (not
  // taken over; reached through the descriptor, never its name), whether
  // the set is held or not: a new key file then holds the set once it is in
  // place, and FileSetFileHeld tells that a live writer has it.
  void HoldAlso(int fd);
  // Lets every file go.
  void Release();

 private:
  // Holds the writer's byte of the open file fd (taken over; closed where
  // it cannot be held).
  void Keep(int fd);

  std::string key_;
  int folderFd_ = -1;  // the folder the key file is opened from (owned), or -1
  std::string name_;   // its name there
  std::vector<int> fds_;
  bool held_ = false;
};

// Whether a live writer holds the file at path (a new file it is writing,
// through TFileSetWriteLock::HoldAlso); also true when that cannot be told
// (a file system that takes no locks), so that such a file is left alone.
bool FileSetFileHeld(const std::string& path);
// The same for name in the folder folderFd (no link followed).
bool FileSetFileHeld(int folderFd, const std::string& name);

// Raised by TFileSetReplace::Commit when a new file it was given went
// missing before it was placed (another program removed it): nothing brings
// it back, so the set is not this writer's, and the next RecoverFileSet does
// not make it so. The message names the member's target.
class EFileSetNewFileLost : public EInOutError {
 public:
  using EInOutError::EInOutError;
};

// The same where the name of a new file leads to another file than the one
// the writer made (another program or user put it there): that file is not
// touched. The message names the member's target.
class EFileSetNewFileReplaced : public EFileSetNewFileLost {
 public:
  using EFileSetNewFileLost::EFileSetNewFileLost;
};

// The same where a member's name no longer leads to the file the set
// replaces (another program or user moved that file away, or put another
// at its name, once the journal was written): what stands there is not
// touched, and no new file takes its place. The message names the member's
// target.
class EFileSetMemberReplaced : public EFileSetNewFileLost {
 public:
  using EFileSetNewFileLost::EFileSetNewFileLost;
};
