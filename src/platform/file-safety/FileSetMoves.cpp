// The replacement of a set (TFileSetReplace::Commit): the new files
// flushed, the journal written, the moves run (FileSetMoves_members.cpp),
// and where they fail, what they moved put back.
#include "FileSet.h"
#include "FileSetLock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <utility>

#include "FileOwnership.h"
#include "FileSetJournal.h"
#include "FolderWalk.h"
#include "HeldFolder.h"
#include "NewFiles.h"
#include "WhoseFile.h"

using namespace file_set_detail;

namespace {

// A name to keep the old file of target by while the moves run, at which
// nothing stands in the folder and which the journal holds for nothing
// else: "<target>~kept", else that and a random suffix (what stands at a
// name taken, a user's own file perhaps, is never opened). Empty where no
// such name is found: that old file is then not kept. taken: the names the
// journal holds so far (new files, members, kept names), by name.
std::string FreeKeptName(const TSetFolder& folder, const std::unordered_set<std::string>& taken,
                         const std::string& target) {
  const auto free = [&](const std::string& name) {
    return PlainName(name) && !FileIdentityAt(folder.Fd(), name).exists && taken.count(name) == 0;
  };
  std::string name = target + "~kept";
  for (int attempt = 0; attempt < 16; ++attempt) {
    if (free(name)) return name;
    name = target + "~kept." + HexDigits(RandomBits());
  }
  return std::string();
}

// Gives a new file (name, in folder) the owner, group and permissions of
// the file it replaces (a member the set adds, those of the main file)
// (FlushSettledFiles then puts it on the disk); 0 or an errno value: ENOENT where it is no
// plain file (gone, or another program put something else there), EEXIST
// where it is not the file made (when made is known) or has another name
// (when it is not). The file it is gives settled. A file system that keeps
// no owners or permissions (vfat) leaves them as they come. Nothing is
// given to a file the writer did not make.
int SettleNewFile(const TSetFolder& folder, const std::string& name, const FileIdentity& made,
                  const TFileOwnership& like, TOwnershipChange& change, FileIdentity& settled) {
  const int fd = ::openat(folder.Fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return errno == ELOOP ? EEXIST : errno;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return ENOENT;
  }
  settled = {true, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  if (made.exists ? !(settled == made) : st.st_nlink != 1) {
    ::close(fd);
    return EEXIST;
  }
  int err = GiveFileOwnership(fd, like, &change);
  if (err == EPERM || err == EOPNOTSUPP || err == ENOTSUP) err = 0;
  ::close(fd);
  return err;
}

// Puts the settled new files at names (in folder) on the disk, each only
// while its name leads to the file settled (settled; else EEXIST), several
// at a time: a file system commits flushes that wait together as one, so
// that a set of many members is flushed in a fraction of the time one
// after another takes. The errno value of each (0 where it was flushed).
std::vector<int> FlushSettledFiles(const TSetFolder& folder, const std::vector<std::string>& names,
                                   const std::vector<FileIdentity>& settled) {
  std::vector<int> errors(names.size(), 0);
  const auto flush = [&](std::size_t first, std::size_t step) {
    for (std::size_t i = first; i < names.size(); i += step) {
      const int fd =
          ::openat(folder.Fd(), names[i].c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
      if (fd < 0) {
        errors[i] = errno == ELOOP ? EEXIST : errno;
        continue;
      }
      errors[i] = !(FileIdentityOfDescriptor(fd) == settled[i]) ? EEXIST : SyncDescriptor(fd);
      ::close(fd);
    }
  };
  // A few files (a shapefile's) are flushed here; many, by a few threads
  // at once, all joined before this returns.
  const std::size_t workers =
      names.size() < 16 ? 1 : std::min<std::size_t>(8, std::max(2u, std::thread::hardware_concurrency()));
  if (workers == 1) {
    flush(0, 1);
    return errors;
  }
  // Where the system gives no more threads, this one flushes the rest.
  std::vector<std::thread> threads;
  std::size_t w = 0;
  try {
    for (; w < workers; ++w) threads.emplace_back(flush, w, workers);
  } catch (const std::system_error&) {
    for (; w < workers; ++w) flush(w, workers);
  }
  for (std::thread& t : threads) t.join();
  return errors;
}

}  // namespace

TFileSetReplace::TFileSetReplace(std::string key) : key_(std::move(key)) {}

TFileSetReplace::TFileSetReplace(std::string key, int folderFd)
    : key_(std::move(key)), folderFd_(folderFd >= 0 ? ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0) : -1) {}

TFileSetReplace::~TFileSetReplace() {
  if (folderFd_ >= 0) ::close(folderFd_);
}

void TFileSetReplace::Place(const std::string& temp, const std::string& target, const FileIdentity& made) {
  members_.push_back({temp, target, made});
}

void TFileSetReplace::Drop(const std::string& target) { members_.push_back({std::string(), target, {}}); }

// One run of Commit: the state its steps share (the folder acted from, the
// journal they build), each step a function named for what it does, run by
// Commit in the order they stand here.
class TFileSetReplace::TCommit {
 public:
  explicit TCommit(TFileSetReplace& set) : set_(set), members_(set.members_) {
    if (set.newSet_) mainOwnerSeen_ = kNoFileOwner;
  }

  // A new file goes only while its name leads to the file made: another
  // user's file put at the name since is not this writer's to remove.
  void RemoveTemps() {
    for (const TMember& m : members_) {
      if (m.temp.empty()) continue;
      if (folder_ != nullptr && folder_->Fd() >= 0) {
        RemoveAtChecked(folder_->Fd(), NameOfPath(m.temp), m.temp, m.made.exists ? &m.made : nullptr);
      } else if (!m.made.exists || NameLeadsToFile(m.temp, m.made)) {
        RemoveFileChecked(m.temp);
      }
    }
  }

  // Where the set lies once links are followed: its journal, backups and
  // new files are there, and each link stays as it is.
  void FindRealPaths() {
    try {
      // The folder a set's write walked to and acts from is not walked to
      // again: every change below is made from it, once it is found still at
      // its path.
      realKey_ = FileSetMainPath(set_.key_, set_.walkedFolder_.has_value() ? &*set_.walkedFolder_ : nullptr);
      for (const TMember& m : members_) {
        set_.failedTarget_ = m.target;
        realTargets_.push_back(MemberPathBeside(set_.key_, realKey_, m.target));
      }
    } catch (...) {
      RemoveTemps();
      throw;
    }
    folderPath_ = FolderOfPath(realKey_);
  }

  // Every change from here is made from one descriptor of the folder, held
  // since the write began where its caller gave one: a folder renamed or
  // swapped since is never written through.
  void HoldFolder() {
    const std::string& key = set_.key_;
    folder_ = std::make_unique<TSetFolder>(folderPath_, set_.folderFd_);
    if (folder_->Fd() >= 0 && folder_->IsAt(folderPath_)) return;
    const int err = folder_->Fd() < 0 ? folder_->Error() : EXDEV;
    // The folder held still stands where the key names it, but the key's
    // links lead into another: the set lies elsewhere than its new files.
    const bool linkedElsewhere = err == EXDEV && folder_->IsAt(FolderOfPath(key));
    const TRefusedLink refused = folder_->Refused();
    folder_.reset();
    RemoveTemps();
    set_.failedTarget_ = key;
    if (err == EACCES && !refused.path.empty()) throw EWriteRefused(key, RefusedLinkText(refused), err);
    if (err != EXDEV) Raise(err, "Cannot replace the files in the folder of", key);
    const std::string reason =
        linkedElsewhere ? "its links lead into the folder " + FolderInWords(folderPath_) +
                              ", not the one its new files were written in (" + FolderInWords(FolderOfPath(key)) +
                              "); nothing was written there"
                        : "the folder " + FolderInWords(folderPath_) +
                              " was moved or replaced while the files were written; nothing was written through what "
                              "stands at its name now";
    throw EInOutError(IoCodeFromErrno(err), "Cannot replace the files in the folder of \"" + key + "\": " + reason,
                      err);
  }

  // The journal's entries, one for each member by its name in the folder:
  // a member elsewhere, or whose name the journal cannot record, is refused.
  void RecordMembers() {
    journal_.backups = set_.keepBackups_;
    journal_.identities = true;
    journal_.folder = FileIdentityOfDescriptor(folder_->Fd());
    for (std::size_t i = 0; i < members_.size(); ++i) {
      const TMember& m = members_[i];
      const std::string& real = realTargets_[i];
      const bool apart = !SameFolder(FolderOfPath(real), folderPath_) ||
                         (!m.temp.empty() && !SameFolder(FolderOfPath(m.temp), folderPath_));
      if (apart || !PlainName(NameOfPath(real)) || (!m.temp.empty() && !PlainName(NameOfPath(m.temp)))) {
        RemoveTemps();
        set_.failedTarget_ = m.target;
        const std::string name = NameOfPath(real);
        const std::string reason =
            apart ? "it is not in the folder of the set's other files (" + FolderInWords(folderPath_) + ")"
            : name.find_first_of("\t\n") != std::string::npos
                ? "its name holds a tab or a line break, which the set's journal cannot record"
                : "its name cannot be recorded in the set's journal";
        throw EInOutError(IoCodeFromErrno(EXDEV),
                          "Cannot replace \"" + m.target + "\": " + reason + "; the files are as they were", EXDEV);
      }
      TJournalEntry e;
      if (!m.temp.empty()) e.temp = NameOfPath(m.temp);
      e.target = NameOfPath(real);
      journal_.entries.push_back(std::move(e));
    }
  }

  // A file this program may not write stays as it is: it is not replaced
  // (nor removed) through its folder; nor is another user's file in a
  // folder whose sticky bit lets only its owner replace it, whose move the
  // system would refuse once the moves began (CheckMayWriteAt).
  void CheckMembersReplaceable() {
    for (std::size_t i = 0; i < members_.size(); ++i) {
      try {
        CheckMayWriteAt(folder_->Fd(), journal_.entries[i].target, members_[i].target, realTargets_[i]);
        // Nor is a folder at a member's name, which no file can take the
        // place of, nor another user's file or pipe there that is none of
        // the set's (AnothersFileAtASetsName).
        struct stat at {};
        const bool there = FileIdentityAt(folder_->Fd(), journal_.entries[i].target, &at).exists;
        if (there && S_ISDIR(at.st_mode)) throw EFolderAtFileName(members_[i].target);
        const auto owner = static_cast<unsigned>(at.st_uid);
        if (there && !S_ISLNK(at.st_mode) && owner != self_ &&
            AnothersFileAtASetsName(folder_->Fd(), owner, MainOwner()))
          throw EWriteRefused(members_[i].target, AnothersFileAtMemberNameWords(owner, folderPath_), EPERM);
      } catch (...) {
        RemoveTemps();
        set_.failedTarget_ = members_[i].target;
        throw;
      }
    }
  }

  // The new files reach the disk, as the files they replace were (owner,
  // group, permissions), before anything names them as the set; the
  // journal records each new file and each file replaced or dropped by
  // identity. The identity recorded and the owner, group and bits given
  // come from one look at each name (never the owner of a file put at the
  // name between two looks with the identity of the one there before);
  // where the writer took a new file's first owner from a name, the name
  // must still lead to the file it saw, else nothing is replaced.
  void SettleNewFiles() {
    for (std::size_t i = 0; i < members_.size(); ++i) {
      TJournalEntry& e = journal_.entries[i];
      e.old = Look(e.target, members_[i].target);
    }
    // A member the set adds takes the main file's: the main file is looked at
    // too.
    const std::string mainName = NameOfPath(realKey_);
    if (owners_.count(mainName) == 0) Look(mainName, set_.key_);
    const TFileOwnership mainFile = owners_[mainName];
    for (std::size_t i = 0; i < members_.size(); ++i) {
      const TMember& m = members_[i];
      TJournalEntry& e = journal_.entries[i];
      if (m.temp.empty()) continue;
      const TFileOwnership old = owners_[e.target];
      // Another user's file put at a member's name since the look above,
      // none of the set's, gives the new file nothing: nothing is replaced.
      if (old.known && old.uid != self_ &&
          AnothersFileAtASetsName(folder_->Fd(), old.uid,
                                  set_.newSet_ || !mainFile.known ? kNoFileOwner : mainFile.uid)) {
        RemoveTemps();
        set_.failedTarget_ = m.target;
        throw EWriteRefused(m.target, AnothersFileAtMemberNameWords(old.uid, folderPath_), EPERM);
      }
      const bool kept = old.known;
      TOwnershipChange change;
      if (const int err = SettleNewFile(*folder_, e.temp, m.made, kept ? old : mainFile, change, e.made)) {
        RemoveTemps();
        set_.failedTarget_ = m.target;
        if (err == ENOENT) RaiseLost(m.target);
        if (err == EEXIST) RaiseReplaced(m.target, m.temp);
        Raise(err, "Cannot write", m.temp);
      }
      // A member the set adds took nothing from anyone.
      if (kept && change.Lost()) {
        change.path = m.target;
        set_.ownershipChanges_.push_back(std::move(change));
      }
    }
  }

  // Then all of them reach the disk before the journal names them, flushed
  // together (a set of many members would wait for each flush in turn).
  void FlushNewFiles() {
    std::vector<std::string> names;
    std::vector<FileIdentity> settled;
    std::vector<std::size_t> of;
    for (std::size_t i = 0; i < members_.size(); ++i) {
      if (members_[i].temp.empty()) continue;
      names.push_back(journal_.entries[i].temp);
      settled.push_back(journal_.entries[i].made);
      of.push_back(i);
    }
    const std::vector<int> errors = FlushSettledFiles(*folder_, names, settled);
    for (std::size_t k = 0; k < errors.size(); ++k) {
      if (errors[k] == 0) continue;
      const TMember& m = members_[of[k]];
      RemoveTemps();
      set_.failedTarget_ = m.target;
      if (errors[k] == ENOENT) RaiseLost(m.target);
      if (errors[k] == EEXIST) RaiseReplaced(m.target, m.temp);
      Raise(errors[k], "Cannot write", m.temp);
    }
  }

  // Without backups, each old file is kept by a second name of its own for
  // the length of the moves (KeepOldFile), so that a write refused once its
  // moves began can put it back; the name is recorded with it.
  void NameKeptFiles() {
    std::unordered_set<std::string> taken;
    for (const TJournalEntry& e : journal_.entries) {
      taken.insert(e.temp);
      taken.insert(e.target);
    }
    for (TJournalEntry& e : journal_.entries) {
      if (e.old.exists) e.kept = FreeKeptName(*folder_, taken, e.target);
      if (!e.kept.empty()) taken.insert(e.kept);
    }
  }

  // A backup is of the set replaced now, never of one replaced before. An
  // earlier backup goes where a cleanup could remove it (LeftoverRemovable:
  // the user's own, the set's owner's, a link this user may remove), or
  // where it is a teammate's plain file of one name in a folder without the
  // sticky bit that its owner may write (TeammatesPlainFileAt: the backup a
  // teammate's save left, whose owner could have replaced this user's
  // files as well), only while its name leads to the file judged; anything
  // else at the name (a stranger's file, one in a folder with the sticky
  // bit, one with a second name, a folder) stays, and that old file is then
  // not kept, which Commit tells (BackupsNotKept).
  void RemoveEarlierBackups() {
    for (std::size_t i = 0; i < members_.size(); ++i) {
      const std::string backup = journal_.entries[i].target + "~";
      struct stat judged {};
      if (!FileIdentityAt(folder_->Fd(), backup, &judged).exists) continue;
      if (!S_ISREG(judged.st_mode) && !S_ISLNK(judged.st_mode)) continue;
      if (!LeftoverRemovable(folder_->Fd(), folderPath_, backup, realKey_, nullptr, &judged) &&
          !TeammatesPlainFileAt(folder_->Fd(), judged))
        continue;
      if (RemoveJudgedAtChecked(folder_->Fd(), backup, folder_->In(backup), judged) != 0 && errno != ENOENT &&
          errno != EEXIST) {
        const int err = errno;
        RemoveTemps();
        set_.failedTarget_ = members_[i].target;
        Raise(err, "Cannot remove", folder_->In(backup));
      }
    }
  }

  // Whatever stands at the journal's fixed name stays (WriteJournal).
  void WriteTheJournal() {
    try {
      journalId_ = WriteJournal(*folder_, realKey_, journal_, journalName_);
    } catch (...) {
      RemoveTemps();
      set_.failedTarget_ = set_.key_;
      throw;
    }
  }

  // Before the first old file is touched, every new file is still the one
  // flushed: one another program removed meanwhile would leave a set that
  // is not this writer's.
  void CheckNewFilesBeforeMoves(const std::function<void()>& lastCheck) {
    try {
      if (lastCheck) lastCheck();
      for (std::size_t i = 0; i < members_.size(); ++i) {
        const TJournalEntry& e = journal_.entries[i];
        if (e.temp.empty() || NameLeadsToFileAt(folder_->Fd(), e.temp, e.made)) continue;
        set_.failedTarget_ = members_[i].target;
        if (!FileIdentityAt(folder_->Fd(), e.temp).exists) RaiseLost(members_[i].target);
        RaiseReplaced(members_[i].target, members_[i].temp);
      }
    } catch (...) {
      // Nothing of the old set has moved. The journal goes first (the one
      // written, never another file put at its name): a stop after it leaves
      // only temporaries, which the next recovery removes.
      if (RemoveAtChecked(folder_->Fd(), journalName_, folder_->In(journalName_), &journalId_) == 0) folder_->Sync();
      RemoveTemps();
      throw;
    }
  }

  // The second names the moves may give the old files (their backups, or
  // the names they are kept by) where nothing stands now: only what these
  // moves put there is theirs to take away again.
  void NoteFreeSecondNames() {
    secondNameFree_.assign(members_.size(), false);
    for (std::size_t i = 0; i < members_.size(); ++i) {
      const std::string second = KeptNameOf(journal_, journal_.entries[i]);
      secondNameFree_[i] = !second.empty() && !FileIdentityAt(folder_->Fd(), second).exists;
    }
  }

  // From here the new set is the one on disk: what a failure leaves undone
  // is finished by the next RecoverFileSet.
  void Move() {
    try {
      FinishMoves(*folder_, realKey_, journalName_, journalId_, journal_, set_.wait_, nullptr, &set_.failedTarget_);
      if (set_.keepBackups_) TellBackupsNotKept();
    } catch (...) {
      NameFailedMember();
      const TMovesFailure failure = FailureOfMoves();
      if (failure.unfinishable) PutBackUnfinishable();
      if (failure.refused && set_.journalWritten_ && NothingMoved()) TakeBackRefused();
      if (set_.journalWritten_) TellNewInPlace();
      throw;
    }
  }

 private:
  // How the moves failed.
  struct TMovesFailure {
    // A new file taken away or swapped for another file: the moves cannot
    // be finished, by this write or any later recovery.
    bool unfinishable = false;
    // The system's refusal of a move (the sticky bit of another user's
    // folder, a file marked so), which no retry of this user's overcomes:
    // a journal of moves it refuses is none a later look could finish.
    bool refused = false;
  };

  // The main file's owner, looked at only where another user's file stands
  // at a member's name: kNoFileOwner where the set has none yet, or is
  // made anew.
  unsigned MainOwner() {
    if (!mainOwnerSeen_) {
      struct stat main {};
      mainOwnerSeen_ = FileIdentityAt(folder_->Fd(), NameOfPath(realKey_), &main).exists && S_ISREG(main.st_mode)
                           ? static_cast<unsigned>(main.st_uid)
                           : kNoFileOwner;
    }
    return *mainOwnerSeen_;
  }

  // One look at a name (SettleNewFiles): the owner, group and bits it gives
  // (owners_) and the identity recorded come from it.
  FileIdentity Look(const std::string& name, const std::string& member) {
    FileIdentity now;
    owners_[name] = FileOwnershipAt(folder_->Fd(), name, &now);
    const auto seen = set_.seen_.find(name);
    if (seen == set_.seen_.end() || seen->second == now) return now;
    RemoveTemps();
    set_.failedTarget_ = member;
    throw EWriteRefused(member,
                        !seen->second.exists ? "a file was put at its name while its new file was written (another "
                                               "program or user put it there), which was left alone"
                        : now.exists         ? "its name leads to another file than when its new file was written "
                                               "(another program or user put it there), which was left alone"
                                             : "it was taken away while its new file was written (another program "
                                               "or user removed it)",
                        EEXIST);
  }

  // An old file whose backup name held something else (left alone before
  // the journal, or put there while the moves ran) was not kept: told,
  // with what stands there.
  void TellBackupsNotKept() {
    for (std::size_t i = 0; i < members_.size(); ++i) {
      const TJournalEntry& e = journal_.entries[i];
      const std::string backup = e.target + "~";
      struct stat st {};
      const FileIdentity at = FileIdentityAt(folder_->Fd(), backup, &st);
      if (!e.old.exists || !at.exists || at == e.old) continue;
      set_.backupsNotKept_.push_back({folder_->In(backup), static_cast<unsigned>(st.st_uid), std::string(),
                                      std::string(S_ISDIR(st.st_mode) ? " and is a folder" : " and stands") +
                                          " at the name of the backup of \"" + members_[i].target +
                                          "\", whose old file was not kept"});
    }
  }

  // The member the failure concerns, as the user names it.
  void NameFailedMember() {
    std::string& failed = set_.failedTarget_;
    for (std::size_t i = 0; i < members_.size(); ++i) {
      if (failed == realTargets_[i] || failed == folder_->In(journal_.entries[i].target))
        failed = members_[i].target;
    }
    if (failed == realKey_) failed = set_.key_;
  }

  // Called while the moves' failure is handled: which failure it is.
  static TMovesFailure FailureOfMoves() {
    TMovesFailure failure;
    try {
      throw;
    } catch (const EFileSetNewFileReplaced&) {
      failure.unfinishable = true;
    } catch (const EFileSetNewFileLost&) {
      failure.unfinishable = true;
    } catch (const EInOutError& e) {
      failure.refused = e.SystemError() == EPERM || e.SystemError() == EACCES || e.SystemError() == EROFS;
    } catch (...) {
    }
    return failure;
  }

  // Moves that cannot be finished: what they moved is put back, each by
  // identity, so that the files are the old set again; where that cannot be
  // proved, the journal stays (the user's next open puts back what it can
  // prove) and the members whose new file is in place are told.
  void PutBackUnfinishable() {
    try {
      if (UndoProvable(*folder_, journal_)) {
        UndoMoves(*folder_, journalName_, journalId_, journal_);
        set_.journalWritten_ = false;
      }
    } catch (const EInOutError&) {
      // Left for the next open, and told below.
    }
  }

  // Refused before anything moved (its first move refused, every member's
  // name still leading to its old file, or to nothing where the moves
  // renamed that old file to its backup name, a name nothing stood at,
  // as they do where the file system makes no hard links): the write
  // leaves nothing of its own, and counts as refused before its moves
  // (TakeBackRefused).
  bool NothingMoved() const {
    for (std::size_t i = 0; i < members_.size(); ++i) {
      const TJournalEntry& e = journal_.entries[i];
      const FileIdentity t = FileIdentityAt(folder_->Fd(), e.target);
      if (t == e.old) continue;
      struct stat aside {};
      const bool setAside = !e.temp.empty() && e.old.exists && !t.exists && secondNameFree_[i] &&
                            FileIdentityAt(folder_->Fd(), KeptNameOf(journal_, e), &aside) == e.old &&
                            aside.st_nlink == 1;
      if (!setAside) return false;
    }
    return true;
  }

  // A write refused before anything moved: an old file set aside so comes
  // back to its name at once; the second names these moves gave old files,
  // its new files and its journal go, each only while its name leads to the
  // file recorded; a second name that stood before stays. A move that failed
  // otherwise (an I/O error, a full disk) leaves the journal, for a retry or
  // the next open to finish.
  void TakeBackRefused() {
    TJournal made = journal_;
    made.backups = false;
    for (std::size_t i = 0; i < members_.size(); ++i)
      made.entries[i].kept = secondNameFree_[i] ? KeptNameOf(journal_, journal_.entries[i]) : std::string();
    try {
      UndoMoves(*folder_, journalName_, journalId_, made);
      set_.journalWritten_ = false;
      set_.movesBegan_ = false;
    } catch (const EInOutError&) {
      // Left for the next open, and told below.
    }
  }

  // Where the journal stays, the members whose new file is in place.
  void TellNewInPlace() {
    for (std::size_t i = 0; i < members_.size(); ++i) {
      const TJournalEntry& e = journal_.entries[i];
      if (!e.temp.empty() && e.made.exists && FileIdentityAt(folder_->Fd(), e.target) == e.made)
        set_.newInPlace_.push_back(members_[i].target);
    }
  }

  TFileSetReplace& set_;
  const std::vector<TMember>& members_;
  const unsigned self_ = static_cast<unsigned>(::geteuid());
  std::unique_ptr<TSetFolder> folder_;
  std::string realKey_;
  std::vector<std::string> realTargets_;
  std::string folderPath_;
  TJournal journal_;
  std::optional<unsigned> mainOwnerSeen_;
  std::map<std::string, TFileOwnership> owners_;
  std::string journalName_;
  FileIdentity journalId_;
  std::vector<bool> secondNameFree_;
};

void TFileSetReplace::Commit(const std::function<void()>& lastCheck) {
  failedTarget_.clear();
  journalWritten_ = false;
  movesBegan_ = false;
  newInPlace_.clear();
  ownershipChanges_.clear();
  backupsNotKept_.clear();
  TCommit commit(*this);
  commit.FindRealPaths();
  commit.HoldFolder();
  commit.RecordMembers();
  commit.CheckMembersReplaceable();
  commit.SettleNewFiles();
  commit.FlushNewFiles();
  if (keepBackups_)
    commit.RemoveEarlierBackups();
  else
    commit.NameKeptFiles();
  failedTarget_.clear();
  commit.WriteTheJournal();
  commit.CheckNewFilesBeforeMoves(lastCheck);
  commit.NoteFreeSecondNames();
  journalWritten_ = true;
  movesBegan_ = true;
  commit.Move();
}
