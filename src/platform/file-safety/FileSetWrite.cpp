#include "FileSetWrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <set>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <utility>

#include "FileOwnership.h"
#include "FileSetJournal.h"
#include "FolderWalk.h"
#include "HeldFolder.h"
#include "InOutError.h"
#include "LeftAloneFiles.h"
#include "NewFiles.h"
#include "PlatformFile.h"
#include "UnnamedFile.h"
#include "WhoseFile.h"

namespace {

// A write's own suffix: sixteen hex digits no other write is likely to draw
// (the name is made with the caller's own exclusive create all the same).
std::string NewSuffix() { return HexDigits(RandomBits() ^ (static_cast<std::uint64_t>(::getpid()) << 32)); }

constexpr const char* kNewFileEnding = "~tmp.";

}  // namespace

TFileSetWrite::TFileSetWrite(std::string key)
    : key_(std::move(key)), suffix_(NewSuffix()), lock_(key_), set_(key_) {}

TFileSetWrite::TFileSetWrite(std::string key, int folderFd)
    : key_(std::move(key)),
      folderFd_(folderFd >= 0 ? ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0) : -1),
      suffix_(NewSuffix()),
      lock_(key_),
      set_(key_, folderFd_) {}

TFileSetWrite::TFileSetWrite(std::string key, int folderFd, TCallerWalked) : TFileSetWrite(std::move(key), folderFd) {
  callerWalked_ = folderFd_ >= 0;
}

TFileSetWrite::~TFileSetWrite() {
  // A new file a written journal names is the next recovery's to place;
  // one that was placed is no longer there by its name. One whose name now
  // leads to another file (put there by another program or user) is not
  // this write's to remove.
  // Looked up by name: a set of many members ends in time linear in them.
  const std::unordered_set<std::string> placed =
      set_.JournalWritten() ? std::unordered_set<std::string>(placed_.begin(), placed_.end())
                            : std::unordered_set<std::string>();
  for (const std::string& path : own_) {
    if (placed.count(path) != 0) continue;
    const auto made = made_.find(path);
    if (made != made_.end() && here_.count(path) != 0) {
      // Removed from the folder it was made in, only while it is the file made.
      RemoveAtChecked(folderFd_, NameOfPath(path), path, &made->second);
      continue;
    }
    if (made != made_.end() && !NameLeadsToFile(path, made->second)) continue;
    RemoveFileChecked(path);
  }
  if (folderFd_ >= 0) ::close(folderFd_);
}

void TFileSetWrite::Own(const std::string& path, int fd) {
  own_.push_back(path);
  if (const FileIdentity made = FileIdentityOfDescriptor(fd); made.exists) made_[path] = made;
}

int TFileSetWrite::FolderFd() {
  if (!folderTried_) {
    folderTried_ = true;
    if (FollowLinks(key_, realKey_) != 0) realKey_ = key_;
    folderPath_ = FolderOfPath(realKey_);
    // The folder is walked to once for the whole write: the members'
    // paths found in it are not walked to again (MemberPath). A folder
    // given is taken for the walked one only where the walk leads to it.
    if (folderFd_ < 0) {
      folderFd_ = OpenFolderNoLink(folderPath_);
      walked_ = folderFd_ >= 0;
    } else if (callerWalked_ && folderPath_ == FolderOfPath(key_)) {
      walked_ = true;
    } else if (const int fd = OpenFolderNoLink(folderPath_); fd >= 0) {
      walked_ = FileIdentityOfDescriptor(fd) == FileIdentityOfDescriptor(folderFd_);
      ::close(fd);
    }
  }
  return folderFd_;
}

const std::string* TFileSetWrite::Walked() { return FolderFd() >= 0 && walked_ ? &folderPath_ : nullptr; }

std::string TFileSetWrite::MemberPath(const std::string& target) { return FileSetMemberPath(key_, target, Walked()); }

const std::vector<std::string>& TFileSetWrite::MemberNames(const std::vector<std::string>& members) {
  if (namesResolved_ && members == membersResolved_) return memberNames_;
  memberNames_.clear();
  for (const std::string& member : members) {
    try {
      memberNames_.push_back(NameOfPath(MemberPath(member)));
    } catch (const EInOutError&) {
      // A member that cannot be followed has no new files beside it, and
      // no journal names it.
    }
  }
  membersResolved_ = members;
  namesResolved_ = true;
  return memberNames_;
}

TJournalAtName TFileSetWrite::JournalAt(const std::vector<std::string>& members, TFileLeftAlone* left) {
  lookNames_ = MemberNames(members);
  return FileSetJournalAt(key_, lookNames_, left, FolderFd(), &journalLook_);
}

void TFileSetWrite::Place(const std::string& temp, const std::string& target) {
  placed_.push_back(temp);
  const auto made = made_.find(temp);
  set_.Place(temp, target, made == made_.end() ? FileIdentity() : made->second);
}

TFileSetWrite::THold TFileSetWrite::Hold(const std::function<bool()>& wait) {
  wait_ = wait;
  // The key file is locked from the folder this write acts from, by the
  // name its links lead to there.
  if (!lockPlaced_ && FolderFd() >= 0) lock_.At(folderFd_, NameOfPath(realKey_));
  lockPlaced_ = true;
  const auto end = std::chrono::steady_clock::now() + kFileSetWait;
  for (;;) {
    switch (lock_.Try()) {
      case TFileSetWriteLock::TTry::Held:
        return THold::Held;
      case TFileSetWriteLock::TTry::Unlockable:
        return THold::Unlockable;
      case TFileSetWriteLock::TTry::Busy:
        break;
    }
    if (wait && wait()) return THold::Stopped;
    if (std::chrono::steady_clock::now() >= end) return THold::Busy;
    std::this_thread::sleep_for(kFileSetWaitPause);
  }
}

void TFileSetWrite::HoldOrRaise(const std::function<bool()>& wait) {
  const THold held = Hold(wait);
  if (held == THold::Busy || held == THold::Stopped) throw EFileSetWaitEnded(key_, held == THold::Stopped);
}

void TFileSetWrite::Release() { lock_.Release(); }

TFileSetRecovery TFileSetWrite::Recover(const std::vector<std::string>& members,
                                        const std::vector<std::string>& leftovers, TUnjournaledSet* unjournaled) {
  std::vector<std::string> temps = leftovers;
  leftovers_.clear();
  std::string realKey;
  if (FollowLinks(key_, realKey) != 0) realKey = key_;
  const std::string folder = FolderOfPath(realKey);
  // The members' names, as the journal holds them (their links followed),
  // looked up by name for each name in the folder.
  const std::vector<std::string> names = MemberNames(members);
  const std::unordered_set<std::string_view> memberNames(names.begin(), names.end());
  // Each file left alone is told once, however many another user planted.
  TLeftAloneOnce told(leftovers_);
  // The folder is looked through from the descriptor the write acts from:
  // what is judged there is what is removed, never a file of the same name
  // in a folder put at its path since.
  const int folderFd = FolderFd();
  // The new files of writes stopped before their journal: every
  // "<member>~tmp.<suffix>" no live writer holds; and every
  // "<name>~tmp.<hex digits>" of another file named after the main file
  // (the files an archive brings with a shapefile, which its other writers
  // do not know) that no set's journal in the folder names either.
  std::vector<std::string> others;
  std::vector<std::string> journalNames;
  // Listed once: the recovery below takes this listing.
  const std::vector<std::string> listed = NamesInFolderAt(folderFd);
  file_set_detail::TLeftoverJudge judge(folderFd, folder, realKey);
  for (const std::string& name : listed) {
    if (IsFileSetJournalName(name)) journalNames.push_back(name);
    const std::size_t at = name.rfind(kNewFileEnding);
    if (at == std::string::npos || at == 0) continue;
    const std::string base = name.substr(0, at);
    const std::string suffix = name.substr(at + std::strlen(kNewFileEnding));
    if (suffix.empty() || suffix.find('.') != std::string::npos) continue;
    const bool member = memberNames.count(base) != 0;
    const bool other = !member && NamedAfterMainFile(base, realKey) &&
                       std::all_of(suffix.begin(), suffix.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
    if (!member && !other) continue;
    // Each looked at once: a plain file this cleanup may not take away
    // (another user's, which may stand by the hundred thousand) stays and
    // is told from that look alone; only one it may is asked whether a
    // live writer holds it.
    struct stat st {};
    if (::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (TFileLeftAlone left; S_ISREG(st.st_mode) && !judge.Removable(name, st, &left)) {
      told.Add(left);
      continue;
    }
    if (FileSetFileHeld(folderFd, name)) continue;
    // A link there is no write's new file (those are plain files). One the
    // cleanup may remove goes, itself and never what it leads to (only
    // while the name still leads to it), and tells of no stopped write;
    // another user's stays.
    if (S_ISLNK(st.st_mode)) {
      if (TFileLeftAlone left; LeftoverRemovable(folderFd, folder, name, realKey, &left, &st)) {
        if (RemoveJudgedAtChecked(folderFd, name, folder + name, st) != 0 && errno == EEXIST)
          told.Add(LeftoverPutSince(folderFd, folder, name));
      } else {
        leftovers_.push_back(left);
      }
    } else if (member) {
      temps.push_back(folder + name);
    } else if (!S_ISDIR(st.st_mode)) {
      others.push_back(name);
    }
  }
  if (!others.empty()) {
    // A new file another set's journal names is that set's to place. The
    // journals are read one at a time, each once: however many stand in
    // the folder, one is held at a time. Only what this cleanup may take
    // away is looked for in them: another user's file stays whatever they
    // name (and is told below).
    std::vector<std::string> asked;
    for (const std::string& name : others) {
      if (LeftoverRemovable(folderFd, folder, name, realKey)) {
        asked.push_back(name);
      } else {
        temps.push_back(folder + name);
      }
    }
    const std::vector<std::string> named = NamesInJournals(folderFd, journalNames, asked);
    for (const std::string& name : asked) {
      if (!std::binary_search(named.begin(), named.end(), name)) temps.push_back(folder + name);
    }
  }
  // Another user's file at such a name is that user's: neither removed nor
  // taken for a stopped write's (this write's own new files take other
  // suffixes beside it).
  temps.push_back(FileSetJournalPath(realKey) + "~tmp");
  std::vector<std::string> removable;
  std::unordered_set<std::string> removableSeen;
  for (const std::string& temp : temps) {
    TFileLeftAlone left;
    const bool here = folderFd >= 0 && FolderOfPath(temp) == folder;
    struct stat st {};
    // In the folder, one look tells both: nothing there (no words), or
    // what stands there is not removable (words naming it).
    const bool there = here || ::lstat(temp.c_str(), &st) == 0;
    if (there && !(here ? LeftoverRemovable(folderFd, folder, NameOfPath(temp), realKey, &left)
                        : LeftoverRemovable(temp, realKey, &left)) &&
        !left.path.empty()) {
      told.Add(left);
    } else if (removableSeen.insert(temp).second) {
      removable.push_back(temp);
    }
  }
  // The look of JournalAt is taken only where it judged these members.
  if (lookNames_ != names) journalLook_ = {};
  const TFileSetRecovery outcome = RecoverFileSet(key_, removable, wait_, names, &leftAlone_, folderFd, &leftovers_,
                                                  &journalLook_, folderFd >= 0 ? &listed : nullptr, unjournaled);
  lookNames_ = names;
  if (outcome == TFileSetRecovery::Completed || outcome == TFileSetRecovery::LeftAlone ||
      (unjournaled != nullptr && unjournaled->outcome != TFileSetRecovery::Untouched))
    leftovers_.clear();
  return outcome;
}

void TFileSetWrite::CheckReplaceable(const std::vector<std::string>& members) {
  for (const std::string& member : members) {
    // The file a member's links lead to is looked at in the folder this
    // write acts from, where it lies, by its name there.
    const std::string real = MemberPath(member);
    if (InFolder(real)) {
      CheckMayWriteAt(folderFd_, NameOfPath(real), member, real);
      // A set made anew takes no file of another user's put at its names,
      // whatever stands at its main file's (its new files may be made
      // without asking NewFile: a table built beside by the engine).
      struct stat st {};
      if (set_.newSet_ && FileIdentityAt(folderFd_, NameOfPath(real), &st).exists && !S_ISLNK(st.st_mode) &&
          AnothersFileAtASetsName(folderFd_, static_cast<unsigned>(st.st_uid), kNoFileOwner))
        throw EWriteRefused(member, AnothersFileAtMemberNameWords(static_cast<unsigned>(st.st_uid), folderPath_),
                            EPERM);
    } else {
      CheckMayWrite(member, real);
    }
  }
}

TFileOwnership TFileSetWrite::OwnershipOf(const std::string& real) {
  if (!InFolder(real)) return FileOwnershipOf(real);
  // Looked at once: every new file that takes this file's owner takes it
  // from that look, and the set is put in place only while the name still
  // leads to the file seen then (TFileSetReplace::Commit).
  const std::string name = NameOfPath(real);
  if (const auto seen = seenOwners_.find(name); seen != seenOwners_.end()) return seen->second;
  FileIdentity file;
  const TFileOwnership ownership = FileOwnershipAt(folderFd_, name, &file);
  set_.seen_[name] = file;
  seenOwners_[name] = ownership;
  return ownership;
}

TFileOwnership TFileSetWrite::NewFileOwnership(const std::string& real) {
  TFileOwnership like = OwnershipOf(real);
  // The user's own file gives its own; only another's needs the main file
  // looked at (its path resolved), not each new file of a save.
  if (like.known && like.uid == static_cast<unsigned>(::geteuid())) return like;
  const TFileOwnership main = OwnershipOf(FileSetMainPath(key_, Walked()));
  // Another user's file at one of the set's names, in a folder others may
  // write, that is none of the set's (a new set's, or of another owner than
  // the main file's) gives the new file nothing: nothing is written, not
  // even a new file beside it.
  const unsigned mainOwner = main.known && !set_.newSet_ ? main.uid : kNoFileOwner;
  if (like.known && AnothersFileAtASetsName(FolderFd(), like.uid, mainOwner))
    throw EWriteRefused(real, AnothersFileAtMemberNameWords(like.uid, FolderOfPath(real)), EPERM);
  if (!like.known) like = main;
  return like;
}

std::string TFileSetWrite::MakeNamed(const std::string& target, const std::string& real,
                                     const std::function<int(const std::string& path)>& make) {
  // This write's suffix is seen as soon as its first new file is there: a
  // name another program took meanwhile is left to it, and this file takes
  // a suffix of its own.
  std::string suffix = suffix_;
  int err = EEXIST;
  for (int attempt = 0; attempt < 100 && err == EEXIST; ++attempt, suffix = NewSuffix()) {
    std::string path = real + kNewFileEnding + suffix;
    err = make(path);
    if (err == 0) return path;
  }
  throw EInOutError(IoCodeFromErrno(err), WriteFailureText(target, err, IoCodeFromErrno(err)), err);
}

TNewFile TFileSetWrite::NewFile(const std::string& target) {
  // The file it will replace gives its owner, group and bits; a member the
  // set adds, the main file.
  const std::string real = MemberPath(target);
  const TFileOwnership like = NewFileOwnership(real);
  int fd = -1;
  std::string path = MakeNamed(target, real, [&](const std::string& name) {
    fd = folderFd_ >= 0 ? CreateNewFileAt(folderFd_, NameOfPath(name), name, like) : CreateNewFile(name, like);
    return fd < 0 ? errno : 0;
  });
  Own(path, fd);
  if (folderFd_ >= 0) here_.insert(path);
  lock_.HoldAlso(fd);
  return TNewFile(std::move(path), fd);
}

int TFileSetWrite::NewUnnamedFile(const std::string& target, TUnnamedFile& file) {
  const std::string real = MemberPath(target);
  if (const int err = FolderFd() >= 0 ? file.Create(folderFd_, real) : file.Create(real)) return err;
  // A file system that keeps no owners or permissions (vfat) leaves them
  // as they come.
  const int err = GiveFileOwnership(file.Handle(), NewFileOwnership(real));
  if (err != 0 && err != EPERM && err != EOPNOTSUPP && err != ENOTSUP) {
    file.Close();
    return err;
  }
  return 0;
}

std::string TFileSetWrite::NameNewFile(TUnnamedFile& file, const std::string& target, bool hold) {
  std::string path = MakeNamed(target, MemberPath(target), [&](const std::string& name) {
    return folderFd_ >= 0 ? file.Name(folderFd_, NameOfPath(name), name) : file.Name(name);
  });
  Own(path, file.Handle());
  if (folderFd_ >= 0) here_.insert(path);
  // Held through its descriptor, never through its name.
  if (hold) lock_.HoldAlso(file.Handle());
  file.Close();
  return path;
}

bool TFileSetWrite::InFolder(const std::string& path) {
  return FolderFd() >= 0 && FolderOfPath(path) == folderPath_;
}

void TFileSetWrite::Adopt(const std::string& path, const FileIdentity& made) {
  own_.push_back(path);
  if (!made.exists) return;
  made_[path] = made;
  // One in the set's folder is removed from the folder's descriptor, only
  // while its name leads to the file adopted.
  if (InFolder(path)) here_.insert(path);
}

void TFileSetWrite::Adopt(const std::string& path) {
  struct stat st {};
  const bool plain = InFolder(path) ? FileIdentityAt(folderFd_, NameOfPath(path), &st).exists
                                    : ::lstat(path.c_str(), &st) == 0;
  if (plain && S_ISREG(st.st_mode)) {
    Adopt(path, {true, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)});
  } else {
    own_.push_back(path);
  }
}

void TFileSetWrite::Made(int fd) { lock_.HoldAlso(fd); }

void TFileSetWrite::Commit(const std::function<void()>& lastCheck) {
  set_.SetWait(wait_);
  // The replacement acts from the folder the new files were made in, which
  // this write walked to (where it did).
  if (set_.folderFd_ < 0 && FolderFd() >= 0) set_.folderFd_ = ::fcntl(folderFd_, F_DUPFD_CLOEXEC, 0);
  if (const std::string* walked = Walked()) set_.walkedFolder_ = *walked;
  set_.Commit(lastCheck);
}

std::string TFileSetWrite::RefusalWords(const std::exception& e, const std::string& journalOf,
                                        const std::string& next) const {
  if (!MovesBegan()) return std::string();
  return FileSetRefusalWords(JournalWritten(), dynamic_cast<const EFileSetNewFileLost*>(&e) != nullptr, NewInPlace(),
                             journalOf, next);
}

void TFileSetWrite::CommitOrSayWhatIsOnTheDisk(const std::string& journalOf, const std::string& next,
                                               const std::function<void()>& lastCheck) {
  try {
    Commit(lastCheck);
  } catch (const EWriteRefused&) {
    throw;
  } catch (const EFileSetWaitEnded&) {
    throw;
  } catch (const EInOutError& e) {
    RaiseRefused(e, journalOf, next);
  }
}

void TFileSetWrite::RaiseRefused(const EInOutError& e, const std::string& journalOf, const std::string& next) const {
  if (!MovesBegan()) throw;
  const std::string& target = FailedTarget().empty() ? key_ : FailedTarget();
  const int err = e.SystemError() != 0 ? e.SystemError() : SystemErrorBehind(e.ErrorCode());
  throw EWriteRefused(target, FileSetRefusalReason(e) + RefusalWords(e, journalOf, next), err != 0 ? err : EIO);
}

std::string FileSetRefusalWords(bool journalKept, bool unfinishable, const std::vector<std::string>& newInPlace,
                                const std::string& journalOf, const std::string& next) {
  if (!journalKept || (unfinishable && newInPlace.empty())) return "; the files are as they were";
  std::string newNow;
  for (const std::string& placed : newInPlace) newNow += (newNow.empty() ? "\"" : ", \"") + placed + "\"";
  const std::string now =
      newNow.empty() ? "; the files are as they were" : ". New now: " + newNow + ", the other files as they were";
  return now + "; " + journalOf + " was kept, and " + next +
         (unfinishable ? " puts the old files back where it can" : " puts the new files in place");
}

std::string FileSetRefusalReason(const EInOutError& e) {
  if (dynamic_cast<const EFileSetMemberReplaced*>(&e) != nullptr)
    return "its name no longer leads to the file the write replaces (another program or user moved that file away "
           "or put another at its name), and what stands there was left alone";
  if (dynamic_cast<const EFileSetNewFileReplaced*>(&e) != nullptr)
    return "the name of the new file written for it leads to another file now (another program or user put it "
           "there), which was left alone";
  if (dynamic_cast<const EFileSetNewFileLost*>(&e) != nullptr)
    return "the new file written for it is gone (another program removed it)";
  const int err = e.SystemError() != 0 ? e.SystemError() : SystemErrorBehind(e.ErrorCode());
  return err != 0 ? std::string(std::strerror(err)) : "I/O error " + std::to_string(e.ErrorCode());
}
