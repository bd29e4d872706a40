// Each member's move (MoveMember), and the moves of a set finished
// (FinishMoves) or undone (UndoMoves) where they stop half-way: backups and
// kept names given, each member placed only while its name leads to the file
// recorded. TFileSetReplace::Commit (FileSetMoves.cpp) and the recovery of a
// journal found (FileSetRecovery.cpp) run them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "FileSet.h"
#include "FileSetJournal.h"
#include "FileSetLock.h"
#include "FolderWalk.h"
#include "HeldFolder.h"
#include "NewFiles.h"
#include "WhoseFile.h"

using namespace file_set_detail;

namespace file_set_detail {

[[noreturn]] void RaiseLost(const std::string& target) {
  throw EFileSetNewFileLost(IoCodeFromErrno(ENOENT),
                            "The new file written for \"" + target + "\" is gone: another program removed it", ENOENT);
}

[[noreturn]] void RaiseReplaced(const std::string& target, const std::string& temp) {
  throw EFileSetNewFileReplaced(IoCodeFromErrno(EEXIST),
                                "The new file written for \"" + target + "\" was replaced by another file at \"" +
                                    temp + "\" (another program or user put it there); that file was left alone",
                                EEXIST);
}

}  // namespace file_set_detail

namespace {

// The writer's own moves, whose member's name no longer leads to the file
// the set replaces: what stands there is neither moved nor removed.
[[noreturn]] void RaiseMemberReplaced(const std::string& target) {
  throw EFileSetMemberReplaced(IoCodeFromErrno(EEXIST),
                               "\"" + target +
                                   "\" no longer leads to the file the write replaces (another program or user moved "
                                   "that file away or put another at its name); what stands there was left alone",
                               EEXIST);
}

// A name of a journal's that no longer leads to the file it recorded: what
// stands there is neither moved nor removed, and the journal stays.
[[noreturn]] void RaiseNotRecorded(const std::string& path) {
  throw EInOutError(IoCodeFromErrno(EEXIST),
                    "Cannot finish the replacement: \"" + path +
                        "\" leads to another file than the one its journal recorded; it was left alone",
                    EEXIST);
}

}  // namespace

namespace file_set_detail {

void UndoMoves(const TSetFolder& folder, const std::string& journalName, const FileIdentity& journalId,
               const TJournal& journal) {
  for (auto it = journal.entries.rbegin(); it != journal.entries.rend(); ++it) {
    const TJournalEntry& e = *it;
    const std::string target = folder.In(e.target);
    const std::string backup = KeptNameOf(journal, e);
    const FileIdentity t = FileIdentityAt(folder.Fd(), e.target);
    int rc = 0;
    // (Where nothing is kept, UndoProvable found the old file in place, or
    // none recorded.) A file put at the name since it was found missing,
    // up to the rename itself, is never renamed over.
    if (!t.exists && e.old.exists) {
      rc = RenameAtChecked(folder.Fd(), backup, e.target, target, &e.old, RENAME_NOREPLACE);
      if (rc != 0 && errno == EEXIST && NameLeadsToFileAt(folder.Fd(), backup, e.old)) RaiseNotRecorded(target);
    } else if (!e.temp.empty() && e.made.exists && t == e.made) {
      rc = e.old.exists ? RenameAtChecked(folder.Fd(), backup, e.target, target, &e.old)
                        : RemoveAtChecked(folder.Fd(), e.target, target, &e.made);
    }
    // Not moved: the backup name the moves gave it goes, so that the file
    // keeps the one name it had (where another moved it away, the name it
    // has there).
    if (!backup.empty() && t.exists && !(t == e.made) && FileIdentityAt(folder.Fd(), backup) == e.old &&
        (t == e.old || SecondName(folder, backup)))
      rc = RemoveAtChecked(folder.Fd(), backup, folder.In(backup), &e.old);
    if (rc != 0) {
      const int err = errno;
      if (err == EEXIST || err == ENOENT) RaiseNotRecorded(folder.In(backup));
      Raise(err, "Cannot put back", target);
    }
    if (!e.temp.empty() && e.made.exists && NameLeadsToFileAt(folder.Fd(), e.temp, e.made) &&
        RemoveAtChecked(folder.Fd(), e.temp, folder.In(e.temp), &e.made) != 0 && errno != ENOENT && errno != EEXIST)
      Raise(errno, "Cannot remove", folder.In(e.temp));
  }
  folder.Sync();
  if (RemoveAtChecked(folder.Fd(), journalName, folder.In(journalName), journalId.exists ? &journalId : nullptr) != 0 &&
      errno != ENOENT && errno != EEXIST)
    Raise(errno, "Cannot remove", folder.In(journalName));
  folder.Sync();
}

}  // namespace file_set_detail

namespace {

// Whether a rename of target to its backup's name that failed with EEXIST
// found the backup's name taken (rather than target leading to another
// file than old, the file it was to be, where known).
bool BackupNameTaken(const TSetFolder& folder, const std::string& target, const FileIdentity* old) {
  return old == nullptr || NameLeadsToFileAt(folder.Fd(), target, *old);
}

// Gives the old file its backup name as a second name (a hard link), so
// that the target never goes missing: the new file is then renamed over the
// target. A backup name taken already was given by these moves (this run
// stopped after it, or another program finishing the same set) and holds
// the old file: it stays. newFile is the new file waiting to be placed: a
// link made after another program placed it would be no backup, and goes,
// as does one made to another file than old (where known).
// Where the file system has no hard links the old file can only be renamed
// to its backup name, and only while no other program moves the set's
// files: with alone false nothing is done then and the result is false.
// A target that is missing tells nothing of the file system (vfat looks the
// name up before it refuses the link): it may be a member the old set did
// not have, or an old file set aside by a move that a program renaming
// under the lock has yet to finish, whose new file placed now would be set
// aside in turn. So it is placed only alone. old, where known, is the file
// the target is to be: the rename moves nothing else aside, and where the
// target leads to another file the writer's own moves (own) are refused as
// MoveMember refuses them, so that it puts back what it moved.
bool KeepAsBackup(const TSetFolder& folder, const std::string& target, const FileIdentity& newFile,
                  const FileIdentity* old, bool alone, bool own) {
  const std::string backup = target + "~";
  const int err = LinkAtChecked(folder.Fd(), target, backup, folder.In(backup)) == 0 ? 0 : errno;
  if (err == 0) {
    // Nor is one made after another put a file at the target's name (the
    // rename that places the new file then refuses).
    const FileIdentity linked = FileIdentityAt(folder.Fd(), backup);
    if ((linked == newFile || (old != nullptr && linked.exists && !(linked == *old))) &&
        RemoveAtChecked(folder.Fd(), backup, folder.In(backup), &linked) != 0 && errno != ENOENT && errno != EEXIST)
      Raise(errno, "Cannot remove", folder.In(backup));
    return true;
  }
  if (err == EEXIST) return true;
  if (err != ENOENT && err != EPERM && err != EOPNOTSUPP && err != EMLINK) Raise(err, "Cannot replace", folder.In(target));
  if (!alone) return false;
  if (err == ENOENT) return true;
  // Nor is another file at the backup's name renamed over, one put there up
  // to the rename itself included: it stays, and the old file is not kept.
  if (RenameAtChecked(folder.Fd(), target, backup, folder.In(backup), old, RENAME_NOREPLACE) == 0) return true;
  const int renameErr = errno;
  if (renameErr == ENOENT || (renameErr == EEXIST && BackupNameTaken(folder, target, old))) return true;
  if (renameErr == EEXIST && own) RaiseMemberReplaced(folder.In(target));
  if (renameErr == EEXIST) RaiseNotRecorded(folder.In(target));
  Raise(renameErr, "Cannot replace", folder.In(target));
}

// Without backups: gives the old file its kept name as a second name (a
// hard link) before its name is taken by the new file or it is dropped, so
// that while the moves run the old set can still be put back. A kept name
// taken already holds the old file (these moves stopped after it, or
// another program finishing the same set made it) and stays; one that
// holds another file is not this set's and is left alone, as is the old
// file's keeping then. A link made after another program placed the new
// file keeps no old file, and goes. Where the file system makes no hard
// links, the old file is renamed to its kept name instead, as KeepAsBackup
// renames it to its backup name: only alone (else nothing is done and the
// result is false), never over a file put at that name, and only while
// the member's name leads to the old file (else the writer's own moves,
// own, are refused as MoveMember refuses them). A link refused otherwise
// keeps nothing, and the moves go on: the old file goes with its name.
bool KeepOldFile(const TSetFolder& folder, const TJournalEntry& e, bool alone, bool own) {
  if (e.kept.empty() || !e.old.exists) return true;
  const int err = LinkAtChecked(folder.Fd(), e.target, e.kept, folder.In(e.kept)) == 0 ? 0 : errno;
  if (err == 0) {
    const FileIdentity kept = FileIdentityAt(folder.Fd(), e.kept);
    if (kept.exists && !(kept == e.old)) RemoveAtChecked(folder.Fd(), e.kept, folder.In(e.kept), &kept);
    return true;
  }
  if (err != ENOENT && err != EPERM && err != EOPNOTSUPP && err != EMLINK) return true;
  if (!alone) return false;
  // A missing member tells nothing of the file system (vfat looks the name
  // up first): set aside already, or added by the set.
  if (err == ENOENT) return true;
  const std::string target = folder.In(e.target);
  if (RenameAtChecked(folder.Fd(), e.target, e.kept, folder.In(e.kept), &e.old, RENAME_NOREPLACE) == 0) return true;
  const int renameErr = errno;
  // Gone meanwhile, or the kept name taken (the old file stays with its
  // name and goes with it, as without a second name).
  if (renameErr == ENOENT || (renameErr == EEXIST && BackupNameTaken(folder, e.target, &e.old))) return true;
  if (renameErr == EEXIST && own) RaiseMemberReplaced(target);
  if (renameErr == EEXIST) RaiseNotRecorded(target);
  Raise(renameErr, "Cannot replace", target);
}

// The kept names of a journal go once every member is in place (before the
// journal, so that no kept name outlives the journal recording it); each
// only while it leads to the old file recorded.
void RemoveKeptFiles(const TSetFolder& folder, const TJournal& journal) {
  if (journal.backups) return;
  for (const TJournalEntry& e : journal.entries) {
    if (e.kept.empty() || !e.old.exists) continue;
    if (RemoveAtChecked(folder.Fd(), e.kept, folder.In(e.kept), &e.old) != 0 && errno != ENOENT && errno != EEXIST)
      Raise(errno, "Cannot remove", folder.In(e.kept));
  }
}

// The rename that puts a member's new file (temp) in place (at target),
// through the checkpoint (a Rename of target), made only while temp still
// leads to made and, where expectTo is given, target to that file, or to
// nothing where it names none (whatever is put there up to the rename
// itself then stays). 0, or -1 with errno set: EEXIST or ENOENT for temp
// (as RenameAtChecked), ESTALE for target.
int PlaceAtChecked(const TSetFolder& folder, const std::string& temp, const std::string& target,
                   const FileIdentity& made, const FileIdentity* expectTo) {
  int err = CheckFileChange(TFileChange::Rename, folder.In(target));
  if (err == 0 && !NameLeadsToFileAt(folder.Fd(), temp, made))
    err = FileIdentityAt(folder.Fd(), temp).exists ? EEXIST : ENOENT;
  if (err == 0 && expectTo != nullptr) {
    const FileIdentity now = FileIdentityAt(folder.Fd(), target);
    if (expectTo->exists ? !(now == *expectTo) : now.exists) err = ESTALE;
  }
  if (err == 0 && expectTo != nullptr && !expectTo->exists) {
    err = RenameAtLeavingWhatStands(folder.Fd(), temp, target);
    if (err == EEXIST) err = ESTALE;
  } else if (err == 0 && ::renameat(folder.Fd(), temp.c_str(), folder.Fd(), target.c_str()) != 0) {
    err = errno;
  }
  if (err == 0) return 0;
  errno = err;
  return -1;
}

// Moves one member into place. Safe to run again after a stop anywhere in
// it, and while another program finishes the same set (both opened it after
// a stop): a member whose new file is in place has been placed, by this run
// or the other, and nothing placed is ever moved aside again. Each name is
// renamed or removed only while it leads to the file the journal recorded
// (checked on the file the name leads to, after the file-change
// checkpoint): else the writer's own Commit (own) is refused in its words,
// a recovery in words naming the file, which is left alone. False, with
// nothing done, where its old file can only be set aside while no other
// program moves the set's files and alone is false.
bool MoveMember(const TSetFolder& folder, const TJournalEntry& e, bool identities, bool backups, bool alone,
                bool own) {
  const std::string target = folder.In(e.target);
  const FileIdentity* old = identities && e.old.exists ? &e.old : nullptr;
  if (e.temp.empty()) {
    // A dropped file: it goes, into the backup when one is kept; one the
    // journal recorded none of is no file of the set's.
    if (!FileIdentityAt(folder.Fd(), e.target).exists) return true;
    if (identities && !e.old.exists) RaiseNotRecorded(target);
    if (!backups && !KeepOldFile(folder, e, alone, own)) return false;
    // A backup name that holds another file (another user's, a folder), or
    // is given one up to the rename itself, is never renamed over: the
    // dropped file then goes without a backup.
    int err = 0;
    if (backups && RenameAtChecked(folder.Fd(), e.target, e.target + "~", target + "~", old, RENAME_NOREPLACE) != 0)
      err = errno;
    if (!backups || (err == EEXIST && BackupNameTaken(folder, e.target, old)))
      err = RemoveAtChecked(folder.Fd(), e.target, target, old) == 0 ? 0 : errno;
    if (err != 0 && err != ENOENT) {
      if (err == EEXIST && old != nullptr) RaiseNotRecorded(target);
      Raise(err, backups ? "Cannot replace" : "Cannot remove", target);
    }
    return true;
  }
  const std::string temp = folder.In(e.temp);
  // An earlier build's journal (its files the user's own, judged so) names
  // the file that waits there now.
  const FileIdentity made = identities ? e.made : FileIdentityAt(folder.Fd(), e.temp);
  const auto placed = [&] { return made.exists && FileIdentityAt(folder.Fd(), e.target) == made; };
  // Placed already, by this run or another program finishing the same set.
  if (placed()) return true;
  const auto refuse = [&] {
    const bool gone = !FileIdentityAt(folder.Fd(), e.temp).exists;
    if (!identities && gone) return true;  // placed meanwhile, as far as an earlier build's journal tells
    if (own) {
      if (gone) RaiseLost(target);
      RaiseReplaced(target, temp);
    }
    RaiseNotRecorded(temp);
  };
  // The member's name leads to another file than the one the set replaces:
  // the writer's own Commit is refused in its words, a recovery in words
  // naming the file; what stands there stays.
  const auto elsewhere = [&] {
    if (own) RaiseMemberReplaced(target);
    RaiseNotRecorded(target);
  };
  if (!NameLeadsToFileAt(folder.Fd(), e.temp, made)) return refuse();
  if (identities) {
    const FileIdentity now = FileIdentityAt(folder.Fd(), e.target);
    if (now.exists && !(now == e.old)) elsewhere();
  }
  if (backups && !KeepAsBackup(folder, e.target, made, old, alone, own)) return false;
  if (!backups && !KeepOldFile(folder, e, alone, own)) return false;
  // The new file takes the member's name only while that still leads to
  // the file the set replaces (nothing, where the set adds it, or where
  // these moves renamed the old file to its backup or kept name), and its own name
  // to the file made: both looked at after the rename's checkpoint, the last
  // moment another's step could come in before it.
  FileIdentity replaced;
  const FileIdentity* expectTo = nullptr;
  if (identities) {
    replaced = e.old;
    struct stat set {};
    const std::string second = backups ? e.target + "~" : e.kept;
    if (e.old.exists && !second.empty() && !FileIdentityAt(folder.Fd(), e.target).exists &&
        FileIdentityAt(folder.Fd(), second, &set) == e.old && set.st_nlink == 1)
      replaced = {};
    expectTo = &replaced;
  }
  if (PlaceAtChecked(folder, e.temp, e.target, made, expectTo) != 0) {
    const int err = errno;
    if (err == ENOENT || err == EEXIST || err == ESTALE) {
      if (placed()) return true;
      if (err == ESTALE) elsewhere();
      return refuse();
    }
    Raise(err, "Cannot replace", target);
  }
  return true;
}

// A lock on a set's journal, held by the one program that moves the set's
// files where the file system makes no hard links; the others wait for it.
// The system drops it when its holder ends, however it ends.
class TJournalLock {
 public:
  TJournalLock() = default;
  ~TJournalLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  TJournalLock(const TJournalLock&) = delete;
  TJournalLock& operator=(const TJournalLock&) = delete;

  // Waits for the lock on the journal journalName in folder and reads it
  // into journal. False when there is no journal of ours to finish by then:
  // the program that held the lock finished the set and removed it (one
  // there now is a later replacement's, which its own writer finishes). The
  // wait is bounded (kFileSetWait) and asks wait between its tries, which
  // shows it and may end it: a program that stops while it holds the lock
  // (frozen, or stuck on a share that went away) holds no other one
  // forever. Raises EFileSetWaitEnded naming key when it ends unlocked.
  // members: as ReadJournal's; null for the writer's own journal, which it
  // has just written (written, where known, the file it wrote: another
  // file at the name is not its journal).
  bool Take(const TSetFolder& folder, const std::string& journalName, const std::string& key, TJournal& journal,
            const std::function<bool()>& wait, const std::vector<std::string>* members, const FileIdentity* written) {
    const std::string path = folder.In(journalName);
    // A journal is a plain file of the set's writers, never a link. One
    // this program may only read (another user's, which no one but its
    // owner may write) is read without the lock.
    bool lockable = true;
    fd_ = OpenJournalAt(folder.Fd(), journalName, &lockable);
    if (fd_ < 0) {
      if (errno == ENOENT || errno == ELOOP) return false;
      Raise(errno, "Cannot open", path);
    }
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    const auto end = std::chrono::steady_clock::now() + kFileSetWait;
    while (lockable) {
      if (::fcntl(fd_, F_OFD_SETLK, &fl) == 0) break;
      const int err = errno;
      if (err == EINTR) continue;
      // Where the file system takes no locks either, the moves go on as one
      // program's.
      if (err == ENOLCK || err == EINVAL || err == EOPNOTSUPP) break;
      if (err != EAGAIN && err != EACCES) Raise(err, "Cannot lock", path);
      const bool stopped = wait && wait();
      if (stopped || std::chrono::steady_clock::now() >= end) throw EFileSetWaitEnded(key, stopped);
      std::this_thread::sleep_for(kFileSetWaitPause);
    }
    // Judged on the very file read: still the one at the name.
    struct stat held {};
    if (::fstat(fd_, &held) != 0 || !S_ISREG(held.st_mode)) return false;
    const FileIdentity heldId{true, static_cast<std::uint64_t>(held.st_dev), static_cast<std::uint64_t>(held.st_ino)};
    if (!(FileIdentityAt(folder.Fd(), journalName) == heldId)) return false;
    if (written != nullptr && written->exists && !(heldId == *written)) return false;
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = ::read(fd_, buffer, sizeof buffer)) != 0;) {
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) Raise(errno, "Cannot read", path);
      text.append(buffer, static_cast<std::size_t>(got));
    }
    // The journal as it stands now is obeyed on the same terms as when it
    // was first read; the writer's own, as one of its own making.
    if (!ParseJournal(text, journal)) return false;
    if (members == nullptr)
      return held.st_nlink == 1 && static_cast<unsigned>(held.st_uid) == static_cast<unsigned>(::geteuid());
    return JudgeJournal(held, folder, journalName, key, journal, *members, nullptr) == TJournalVerdict::Obeyed;
  }

 private:
  int fd_ = -1;
};

bool MoveMembers(const TSetFolder& folder, const TJournal& journal, std::string* failed, bool alone, bool own) {
  for (const TJournalEntry& e : journal.entries) {
    if (failed != nullptr) *failed = folder.In(e.target);
    if (!MoveMember(folder, e, journal.identities, journal.backups, alone, own)) return false;
  }
  return true;
}

}  // namespace

namespace file_set_detail {

void FinishMoves(const TSetFolder& folder, const std::string& key, const std::string& journalName,
                 const FileIdentity& journalId, const TJournal& journal, const std::function<bool()>& wait,
                 const std::vector<std::string>* members, std::string* failed) {
  const bool own = members == nullptr;
  const std::string journalPath = folder.In(journalName);
  // Where the file system makes no hard links, an old file is set aside by
  // renaming it, which would set aside a file another program finishing the
  // same set had just placed: the moves run again, from the journal as it
  // stands, by one program at a time. The lock is held until the journal
  // is gone.
  TJournalLock lock;
  TJournal current;
  const TJournal* moved = &journal;
  if (!MoveMembers(folder, journal, failed, false, own)) {
    if (!lock.Take(folder, journalName, key, current, wait, members, own ? &journalId : nullptr)) {
      // The writer's own journal replaced by another file: that file is
      // not its to obey, nor to remove.
      if (own && FileIdentityAt(folder.Fd(), journalName).exists &&
          !(FileIdentityAt(folder.Fd(), journalName) == journalId))
        RaiseNotRecorded(journalPath);
      if (failed != nullptr) failed->clear();
      return;
    }
    MoveMembers(folder, current, failed, true, own);
    moved = &current;
  }
  if (failed != nullptr) *failed = key;
  RemoveKeptFiles(folder, *moved);
  folder.Sync();
  // Another file put at the journal's name meanwhile is not this journal,
  // and stays.
  if (RemoveAtChecked(folder.Fd(), journalName, journalPath, journalId.exists ? &journalId : nullptr) != 0 &&
      errno != ENOENT && errno != EEXIST)
    Raise(errno, "Cannot remove", journalPath);
  if (failed != nullptr) failed->clear();
  folder.Sync();
}

}  // namespace file_set_detail
