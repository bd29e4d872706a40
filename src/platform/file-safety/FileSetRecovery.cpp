// What a stopped or earlier write of a set left (RecoverFileSet): a journal
// obeyed or left alone and told, an unjournaled set finished or put back,
// and the leftovers a cleanup may remove (LeftoverRemovable), each judged
// from the folder's descriptor and removed only while its name leads to the
// file judged. The folder is listed once (or the caller's fresh listing
// taken), each name looked up among the members by name and each leftover
// looked at once, so that names another user planted by the hundred
// thousand cost a moment; the write that asks tells each file left alone
// once by path (TLeftAloneOnce).
#include "FileSet.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "FileOwnership.h"
#include "FileSetJournal.h"
#include "FolderWalk.h"
#include "HeldFolder.h"
#include "InOutError.h"
#include "WhoseFile.h"

using namespace file_set_detail;

namespace {

// The files a leftover at name is named after, by their names in its
// folder: "roads.dbf" for "roads.dbf~tmp.<suffix>", the main file for the
// journal's work file, and the set's main file (once, where the name is
// after it).
std::vector<std::string> NamedAfterOf(const std::string& name, const std::string& key) {
  std::string named = name;
  const std::size_t work = named.rfind("~tmp");
  named.resize(work == std::string::npos ? 0 : work);
  if (const std::string journal = FileSetJournalPath(""); named.ends_with(journal))
    named.resize(named.size() - journal.size());
  std::vector<std::string> namedAfter;
  if (PlainName(named)) namedAfter.push_back(named);
  if (!key.empty() && NameOfPath(key) != named && PlainName(NameOfPath(key))) namedAfter.push_back(NameOfPath(key));
  return namedAfter;
}

// The words for a leftover that stays (kept: why), in left when given.
bool LeftoverKept(TWorkNameKept kept, const std::string& folder, const std::string& name, const struct stat& st,
                  TFileLeftAlone* left) {
  if (left != nullptr) {
    const char* why = kept == TWorkNameKept::SecondName
                          ? " and has another name, unlike any file a stopped write leaves"
                      : kept == TWorkNameKept::NoFile
                          ? " and is neither a file nor a link, unlike anything a stopped write leaves"
                          : ", not to this program's user nor to the owner of the files it is named after";
    *left = {folder + name, static_cast<unsigned>(st.st_uid), std::string(), why};
  }
  return false;
}

}  // namespace

bool LeftoverRemovable(int folderFd, const std::string& folder, const std::string& name, const std::string& key,
                       TFileLeftAlone* left, struct stat* judged) {
  struct stat own {};
  struct stat& st = judged != nullptr ? *judged : own;
  if (!FileIdentityAt(folderFd, name, &st).exists) return false;
  TWorkNameKept kept = TWorkNameKept::Nothing;
  return MayTakeAwayFromWorkName(folderFd, st, NamedAfterOf(name, key), &kept) ||
         LeftoverKept(kept, folder, name, st, left);
}

namespace file_set_detail {

TLeftoverJudge::TLeftoverJudge(int folderFd, std::string folder, std::string key)
    : folderFd_(folderFd), folder_(std::move(folder)), key_(std::move(key)),
      self_(static_cast<unsigned>(::geteuid())) {}

bool TLeftoverJudge::Removable(const std::string& name, const struct stat& st, TFileLeftAlone* left) {
  std::vector<std::optional<unsigned>> owners;
  for (const std::string& after : NamedAfterOf(name, key_)) {
    const auto [at, first] = owners_.try_emplace(after);
    if (first) {
      struct stat data {};
      if (FileIdentityAt(folderFd_, after, &data).exists) at->second = static_cast<unsigned>(data.st_uid);
    }
    owners.push_back(at->second);
  }
  TWorkNameKept kept = TWorkNameKept::Nothing;
  return MayTakeAwayFromWorkName(folderFd_, st, self_, owners, &kept) || LeftoverKept(kept, folder_, name, st, left);
}

}  // namespace file_set_detail

bool LeftoverRemovable(const std::string& path, const std::string& key, TFileLeftAlone* left) {
  const std::string folder = FolderOfPath(path);
  const int fd = OpenFolderNoLink(folder);
  if (fd < 0) return false;
  const bool removable = LeftoverRemovable(fd, folder, NameOfPath(path), key, left);
  ::close(fd);
  return removable;
}

TFileLeftAlone LeftoverPutSince(int folderFd, const std::string& folder, const std::string& name) {
  struct stat st {};
  if (!FileIdentityAt(folderFd, name, &st).exists) return {};
  return {folder + name, static_cast<unsigned>(st.st_uid), std::string(),
          " and was put at the name of a leftover after the cleanup looked at it"};
}

void AddLeftAloneOnce(std::vector<TFileLeftAlone>& left, const TFileLeftAlone& file) {
  if (file.path.empty()) return;
  if (std::none_of(left.begin(), left.end(), [&file](const TFileLeftAlone& l) { return l.path == file.path; }))
    left.push_back(file);
}

namespace {

// A leftover at path goes where a cleanup may remove it (LeftoverRemovable),
// judged from the held folder's descriptor where it lies there, and removed
// only while its name leads to the file judged: one put at the name since
// stays, and goes to since (when given), once. why (when given) gets the
// words for what stands there and stays. True where it went.
bool RemoveLeftover(const TSetFolder& folder, const std::string& realKey, const std::string& temp,
                    TFileLeftAlone* why = nullptr, std::vector<TFileLeftAlone>* since = nullptr) {
  const std::string& folderPath = folder.Path();
  const bool here = FolderOfPath(temp) == folderPath;
  struct stat judged {};
  if (here ? !LeftoverRemovable(folder.Fd(), folderPath, NameOfPath(temp), realKey, why, &judged)
           : !LeftoverRemovable(temp, realKey, why) || !Exists(temp))
    return false;
  const int rc = here ? RemoveJudgedAtChecked(folder.Fd(), NameOfPath(temp), temp, judged) : RemoveFileChecked(temp);
  if (rc != 0 && errno == EEXIST && here) {
    if (since != nullptr) AddLeftAloneOnce(*since, LeftoverPutSince(folder.Fd(), folderPath, NameOfPath(temp)));
    return false;
  }
  if (rc != 0 && errno != ENOENT) Raise(errno, "Cannot remove", temp);
  return rc == 0;
}

// A file an earlier build's set left without a journal would have touched,
// as examined: opened without following a link or waiting on a pipe, and
// judged on that descriptor, which is what is then acted on.
class TExaminedFile {
 public:
  // path: for the words; at: its name in the folder folderFd.
  TExaminedFile(int folderFd, std::string path, const std::string& at) : path_(std::move(path)) {
    if (at.empty()) {
      there_ = false;
      return;
    }
    while ((fd_ = ::openat(folderFd, at.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)) < 0 &&
           errno == EINTR) {
    }
    if (fd_ >= 0 && ::fstat(fd_, &st_) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
    // What cannot be opened so (a link, a file this user may not read) is
    // only looked at, for the words.
    if (fd_ < 0) there_ = ::fstatat(folderFd, at.c_str(), &st_, AT_SYMLINK_NOFOLLOW) == 0;
  }
  ~TExaminedFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  TExaminedFile(const TExaminedFile&) = delete;
  TExaminedFile& operator=(const TExaminedFile&) = delete;

  const std::string& Path() const { return path_; }
  bool There() const { return there_; }
  int Descriptor() const { return fd_; }
  FileIdentity Identity() const {
    return {fd_ >= 0, static_cast<std::uint64_t>(st_.st_dev), static_cast<std::uint64_t>(st_.st_ino)};
  }
  bool Same(const TExaminedFile& other) const {
    return fd_ >= 0 && other.fd_ >= 0 && st_.st_dev == other.st_.st_dev && st_.st_ino == other.st_.st_ino;
  }
  // Its owner, group and bits, from the descriptor.
  TFileOwnership Ownership() const {
    if (fd_ < 0) return {};
    return {true, static_cast<unsigned>(st_.st_mode & 07777), static_cast<unsigned>(st_.st_uid),
            static_cast<unsigned>(st_.st_gid)};
  }
  // Whether it is a plain file of the running user with one name (or two,
  // the second being partner's, its backup or the file it backs up); else
  // left says why it is no such file.
  bool OwnPlain(TFileLeftAlone& left, const TExaminedFile* partner = nullptr) const {
    left = {path_, static_cast<unsigned>(st_.st_uid), std::string(), std::string()};
    if (fd_ < 0)
      left.why = S_ISLNK(st_.st_mode) ? " and is a link, which no interrupted save of these files leaves"
                                      : " and could not be opened without following a link";
    else if (!S_ISREG(st_.st_mode))
      left.why = " and is not a plain file, which no interrupted save of these files leaves";
    else if (st_.st_uid != ::geteuid())
      left.why = ", not to this program's user, who finishes an interrupted save of these files only with files of "
                 "its own";
    else if (st_.st_nlink != 1 && !(st_.st_nlink == 2 && partner != nullptr && Same(*partner)))
      left.why = " and has another name, unlike a file an interrupted save of these files leaves";
    return left.why.empty();
  }

 private:
  std::string path_;
  int fd_ = -1;
  bool there_ = true;
  struct stat st_ {};
};

// A file's name in the held folder; a file elsewhere keeps its whole path,
// which the "at" calls take as it is.
std::string NameIn(const TSetFolder& folder, const std::string& file) {
  return FolderOfPath(file) == folder.Path() ? NameOfPath(file) : file;
}

// Whether a file stands at the name, the name itself (a link is one).
bool StandsIn(const TSetFolder& folder, const std::string& file, struct stat* st = nullptr) {
  struct stat own {};
  return ::fstatat(folder.Fd(), NameIn(folder, file).c_str(), st != nullptr ? st : &own, AT_SYMLINK_NOFOLLOW) == 0;
}

// Whether a file is there where its links lead.
bool ExistsIn(const TSetFolder& folder, const std::string& file) {
  struct stat st {};
  return ::fstatat(folder.Fd(), NameIn(folder, file).c_str(), &st, 0) == 0;
}

// The recovery of a set an earlier build left half-replaced without a
// journal (TUnjournaledSet), looked at and acted on from the held folder:
// the state its steps share, each step a function named for what it does,
// run by Run in the order they stand here.
class TUnjournaledRecovery {
 public:
  TUnjournaledRecovery(const TSetFolder& folder, const std::string& realKey, const std::function<bool()>& wait,
                       TUnjournaledSet& set)
      : folder_(folder), realKey_(realKey), wait_(wait), set_(set), left_(set.leftAlone), count_(set.members.size()) {}

  // The outcome, Untouched where no member that tells is missing with its
  // backup.
  TFileSetRecovery Run() {
    FindWaitingFiles();
    if (!FindSetAside()) return TFileSetRecovery::Untouched;
    ExamineFiles();
    const bool whole = NewSetWhole();
    if (!whole && !everyMissingHasBackup_) return TFileSetRecovery::Untouched;
    // Nothing was journaled, so nothing tells who put these files at their
    // names: in a folder another user may write, that user may have renamed
    // a file of the user's (or put one of its own) at any of them. They are
    // finished only in a folder no other user may write; elsewhere each is
    // left as it is, and told.
    if (OthersMayWriteFolderAt(folder_.Fd())) {
      TellLeftInSharedFolder();
      return TFileSetRecovery::LeftAlone;
    }
    if (whole) {
      std::vector<TFileLeftAlone> refused = RefusedFiles();
      if (!refused.empty()) {
        // Neither finished nor undone: the waiting files are new data, which
        // an undoing would throw away.
        left_.insert(left_.end(), refused.begin(), refused.end());
        return TFileSetRecovery::LeftAlone;
      }
      if (PlaceWaitingSet()) return TFileSetRecovery::Completed;
    }
    return PutBackOldSet();
  }

 private:
  const TUnjournaledSet::TMember& Member(std::size_t i) const { return set_.members[i]; }

  // A file waits under its fixed name only as a plain file: a link (never
  // followed here) or anything else at such a name is no new file of a
  // save, and the set it would belong to is not whole.
  void FindWaitingFiles() {
    waiting_.assign(count_, false);
    for (std::size_t i = 0; i < count_; ++i) {
      struct stat st {};
      if (!StandsIn(folder_, Member(i).waiting, &st)) continue;
      strange_ = strange_ || !S_ISREG(st.st_mode);
      waiting_[i] = S_ISREG(st.st_mode);
    }
  }

  // Only the members with a backup name tell: such writers set them aside
  // as backups before moving the new ones in, so a missing one with its
  // backup there is the mark. Another member's new file waiting, or a file
  // missing without a backup, may be a write of this program stopped
  // before its journal: the old set is then whole and left as it is.
  // True where the mark is found.
  bool FindSetAside() {
    bool missing = false;
    bool setAside = false;
    for (std::size_t i = 0; i < count_; ++i) {
      if (Member(i).backup.empty()) continue;
      const bool backup = ExistsIn(folder_, Member(i).backup);
      if (ExistsIn(folder_, Member(i).target) || (!waiting_[i] && !backup)) continue;
      missing = true;
      setAside = setAside || backup;
      everyMissingHasTemp_ = everyMissingHasTemp_ && waiting_[i];
      everyMissingHasBackup_ = everyMissingHasBackup_ && backup;
    }
    return missing && setAside;
  }

  // Nothing was journaled, so nothing tells whose write left these files:
  // they are acted on only as the running user's own plain files with one
  // name, each as examined (another user could otherwise have a link or a
  // second name of someone's file given the owner and bits of a file of
  // its choice, or put in place).
  void ExamineFiles() {
    for (std::size_t i = 0; i < count_; ++i) {
      const TUnjournaledSet::TMember& m = Member(i);
      waitingFiles_.push_back(std::make_unique<TExaminedFile>(folder_.Fd(), m.waiting, NameIn(folder_, m.waiting)));
      inPlace_.push_back(std::make_unique<TExaminedFile>(folder_.Fd(), m.target, NameIn(folder_, m.target)));
      backups_.push_back(std::make_unique<TExaminedFile>(
          folder_.Fd(), m.backup, m.backup.empty() ? std::string() : NameIn(folder_, m.backup)));
    }
  }

  // The new set is whole when each of its files that still waits is
  // complete, read through the descriptor examined.
  bool NewSetWhole() const {
    bool whole = everyMissingHasTemp_ && !strange_;
    for (std::size_t i = 0; i < count_ && whole; ++i) {
      if (waiting_[i] && !Member(i).backup.empty() && set_.whole)
        whole = waitingFiles_[i]->Descriptor() >= 0 && set_.whole(i, waitingFiles_[i]->Descriptor());
    }
    return whole;
  }

  // Each waiting file and backup of a set found in a folder others may
  // write, told as left alone.
  void TellLeftInSharedFolder() {
    const auto tell = [&](const std::string& file) {
      struct stat st {};
      if (file.empty() || !StandsIn(folder_, file, &st)) return;
      left_.push_back({file, static_cast<unsigned>(st.st_uid), std::string(),
                       " and is among the files an interrupted save left without a journal in " +
                           FolderInWords(folder_.Path()) +
                           ", a folder others may write, where nothing shows who put them at their names"});
    };
    for (std::size_t i = 0; i < count_; ++i) {
      tell(Member(i).waiting);
      tell(Member(i).backup);
    }
  }

  // A member whose name is a link that is none of the set's.
  bool LinkStays(std::size_t i) const {
    struct stat st {};
    return Member(i).linkStays && StandsIn(folder_, Member(i).target, &st) && S_ISLNK(st.st_mode);
  }

  // The files of a whole new set that are not the running user's own plain
  // files of one name, or would be given wider bits: each with why.
  std::vector<TFileLeftAlone> RefusedFiles() const {
    std::vector<TFileLeftAlone> refused;
    const auto judge = [&refused](const TExaminedFile& file, const TExaminedFile* partner) {
      if (TFileLeftAlone why; file.There() && !file.OwnPlain(why, partner)) refused.push_back(why);
    };
    for (std::size_t i = 0; i < count_; ++i) {
      const bool tells = !Member(i).backup.empty();
      judge(*waitingFiles_[i], nullptr);
      // A member whose link stays is not touched; nor is a file no waiting
      // one replaces, beyond those whose backups tell.
      if (tells || (waiting_[i] && !LinkStays(i))) judge(*inPlace_[i], tells ? backups_[i].get() : nullptr);
      if (tells) judge(*backups_[i], inPlace_[i].get());
    }
    // No file is given bits or an owner that let more users read or write
    // it than it did: a file of the user's renamed to a waiting name (its
    // secret, say) is no new file of the set's.
    const auto widens = [](const TFileOwnership& like, const TFileOwnership& file) {
      return like.known && file.known &&
             ((like.mode & ~file.mode & 0777) != 0 || like.uid != file.uid ||
              (like.gid != file.gid && (like.mode & 070) != 0));
    };
    const auto judgeBits = [&](const TExaminedFile& file, const TExaminedFile& like) {
      if (!widens(like.Ownership(), file.Ownership())) return;
      refused.push_back({file.Path(), file.Ownership().uid, std::string(),
                         " and would be given the owner and bits of \"" + like.Path() +
                             "\", which let more users read or write it than it does, unlike a file an "
                             "interrupted save of these files leaves"});
    };
    for (std::size_t i = 0; i < count_; ++i) {
      const bool asideOld = backups_[i]->There();
      const TExaminedFile& old = asideOld ? *backups_[i] : *inPlace_[i];
      if (waiting_[i] && !LinkStays(i) && (asideOld || inPlace_[i]->Descriptor() >= 0))
        judgeBits(*waitingFiles_[i], old);
      if (asideOld && !waiting_[i] && inPlace_[i]->Descriptor() >= 0) judgeBits(*inPlace_[i], old);
    }
    return refused;
  }

  // The waiting new set comes in as a replacement of this program's own
  // puts one in place (under the hold the caller has): each new file
  // flushed and given the owner, group and bits of the file it replaces,
  // a journal naming them, then the moves. Nothing of the set moves
  // before that, so a stop anywhere leaves what the next look finishes
  // the same way: the files set aside stay as they are, the backups; one
  // not set aside yet gets its backup as a second name; and what takes
  // the place of a file set aside (waiting, or moved in already) takes
  // that file's owner, group and bits. True where the new set is in place;
  // false where the replacement was refused before its journal.
  bool PlaceWaitingSet() {
    for (std::size_t i = 0; i < count_; ++i) {
      if (Member(i).backup.empty()) continue;
      const bool there = inPlace_[i]->Descriptor() >= 0;
      if (!backups_[i]->There()) {
        // The backup is a second name of the file examined, never of what
        // its name leads to later.
        if (there && waiting_[i] && CheckFileChange(TFileChange::Create, backups_[i]->Path()) == 0) {
          const std::string self = "/proc/self/fd/" + std::to_string(inPlace_[i]->Descriptor());
          static_cast<void>(::linkat(AT_FDCWD, self.c_str(), folder_.Fd(),
                                     NameIn(folder_, backups_[i]->Path()).c_str(), AT_SYMLINK_FOLLOW));
        }
        continue;
      }
      const TFileOwnership old = backups_[i]->Ownership();
      if (!there && waitingFiles_[i]->Descriptor() >= 0) GiveFileOwnership(waitingFiles_[i]->Descriptor(), old);
      if (there && !waiting_[i]) GiveFileOwnership(inPlace_[i]->Descriptor(), old);
    }
    TFileSetReplace replace(realKey_, folder_.Fd());
    replace.KeepBackups(false);
    replace.SetWait(wait_);
    for (std::size_t i = 0; i < count_; ++i) {
      if (waiting_[i] && !LinkStays(i))
        replace.Place(Member(i).waiting, Member(i).target, waitingFiles_[i]->Identity());
    }
    try {
      replace.Commit();
      // A waiting file no member took (beside a link that stays) goes as
      // any leftover does.
      for (std::size_t i = 0; i < count_; ++i) RemoveLeftover(folder_, realKey_, Member(i).waiting, nullptr, &left_);
      folder_.Sync();
      return true;
    } catch (const EInOutError&) {
      // Refused before its journal: the new files are gone, and the old set
      // comes back (PutBackOldSet).
      if (replace.JournalWritten()) throw;
    }
    return false;
  }

  // The old set comes back from the user's own backups; the waiting files
  // go where a cleanup may remove them. Another user's file at any of these
  // names stays where it is.
  // Each is judged from the folder's descriptor, and renamed or removed
  // only while its name leads to the file judged: a file put at the name
  // since is not this cleanup's, stays, and is told.
  TFileSetRecovery PutBackOldSet() {
    bool acted = false;
    for (std::size_t i = 0; i < count_; ++i) {
      const std::string& target = Member(i).target;
      if (Member(i).backup.empty() || ExistsIn(folder_, target) || !backups_[i]->There()) continue;
      if (TFileLeftAlone why; !backups_[i]->OwnPlain(why)) {
        left_.push_back(why);
        continue;
      }
      const FileIdentity was = backups_[i]->Identity();
      const std::string backup = NameIn(folder_, backups_[i]->Path());
      // Nor is what was put at the file's name since it was found missing,
      // up to the rename itself, renamed over: it stays, and so does the
      // backup.
      if (RenameAtChecked(folder_.Fd(), backup, NameIn(folder_, target), target, &was, RENAME_NOREPLACE) != 0) {
        if (errno == ENOENT) continue;
        if (errno != EEXIST) Raise(errno, "Cannot replace", target);
        struct stat st {};
        if (!NameLeadsToFileAt(folder_.Fd(), backup, was)) {
          AddLeftAloneOnce(left_, LeftoverPutSince(folder_.Fd(), folder_.Path(), backup));
        } else if (StandsIn(folder_, target, &st)) {
          AddLeftAloneOnce(left_, {target, static_cast<unsigned>(st.st_uid), std::string(),
                                   " and stands where its backup \"" + backups_[i]->Path() +
                                       "\" was to be put back, which stays as it is"});
        }
        continue;
      }
      acted = true;
    }
    for (std::size_t i = 0; i < count_; ++i) {
      TFileLeftAlone why;
      if (RemoveLeftover(folder_, realKey_, Member(i).waiting, &why, &left_)) {
        acted = true;
      } else if (!why.path.empty()) {
        left_.push_back(why);
      }
    }
    folder_.Sync();
    return acted || left_.empty() ? TFileSetRecovery::Discarded : TFileSetRecovery::LeftAlone;
  }

  const TSetFolder& folder_;
  const std::string& realKey_;
  const std::function<bool()>& wait_;
  TUnjournaledSet& set_;
  std::vector<TFileLeftAlone>& left_;
  const std::size_t count_;
  std::vector<bool> waiting_;
  bool strange_ = false;
  bool everyMissingHasTemp_ = true;
  bool everyMissingHasBackup_ = true;
  std::vector<std::unique_ptr<TExaminedFile>> waitingFiles_;
  std::vector<std::unique_ptr<TExaminedFile>> inPlace_;
  std::vector<std::unique_ptr<TExaminedFile>> backups_;
};

// The set an earlier build left half-replaced without a journal
// (TUnjournaledSet), looked at and acted on from the held folder: the
// outcome, Untouched where no member that tells is missing with its backup.
TFileSetRecovery RecoverUnjournaledSet(const TSetFolder& folder, const std::string& realKey,
                                       const std::function<bool()>& wait, TUnjournaledSet& set) {
  return TUnjournaledRecovery(folder, realKey, wait, set).Run();
}

}  // namespace

TFileSetRecovery RecoverFileSet(const std::string& key, const std::vector<std::string>& temps,
                                const std::function<bool()>& wait, const std::vector<std::string>& members,
                                TFileLeftAlone* left, int folderFd, std::vector<TFileLeftAlone>* putSince,
                                TJournalLook* look, const std::vector<std::string>* folderNames,
                                TUnjournaledSet* unjournaled) {
  // The journal lies beside the main file the key's links lead to.
  const std::string realKey = RealKeyOf(key);
  const std::string folderPath = FolderOfPath(realKey);
  const TSetFolder folder(folderPath, folderFd);
  // No folder (or none this program may open): nothing left in it that it
  // could finish or remove; a write there fails in its own words.
  if (folder.Fd() < 0) {
    if (look != nullptr) *look = {};
    return TFileSetRecovery::Untouched;
  }
  TJournal journal;
  FileIdentity journalId;
  TJournalLook judged;
  TJournalVerdict verdict = TJournalVerdict::None;
  // The journals beside the fixed name an earlier look judged.
  const std::vector<TJournalLook> before = look != nullptr ? std::move(look->beside) : std::vector<TJournalLook>{};
  std::vector<TJournalLook> besideNow;
  // A file the caller's look judged, left alone or no journal, that stands
  // unchanged at the journal's name is not read and judged again.
  if (look != nullptr && !look->obeyed && LookStands(folder, realKey, *look)) {
    judged = *look;
    verdict = judged.leftAlone ? TJournalVerdict::LeftAlone : TJournalVerdict::None;
    if (left != nullptr && judged.leftAlone) *left = judged.left;
  } else {
    verdict = ReadJournal(folder, realKey, members, journal, left, &journalId, &judged);
  }
  // Only a journal that stays as it was is worth a later look's trust.
  if (look != nullptr) *look = !judged.obeyed && verdict != TJournalVerdict::Undone ? judged : TJournalLook{};
  // The caller's listing, where it just made one from the same folder.
  std::vector<std::string> listed;
  if (folderNames == nullptr) listed = NamesInFolderAt(folder.Fd());
  const std::vector<std::string>& names = folderNames != nullptr ? *folderNames : listed;
  // The journal at the fixed name (every build's), then those a write kept
  // at names of their own where something stood there, each judged alike.
  bool completed = false;
  bool undone = false;
  bool leftAlone = false;
  const auto act = [&](TJournalVerdict verdict, const std::string& name, const FileIdentity& id,
                       const TJournal& read) {
    switch (verdict) {
      case TJournalVerdict::Obeyed:
        FinishMoves(folder, realKey, name, id, read, wait, &members);
        completed = true;
        break;
      case TJournalVerdict::Undone:
        // The user's own write that cannot be finished: its old set is back.
        UndoMoves(folder, name, id, read);
        undone = true;
        break;
      case TJournalVerdict::LeftAlone:
        // Neither it nor a file it names is touched: nothing of it is this
        // program's to finish or to remove.
        leftAlone = true;
        break;
      case TJournalVerdict::None:
        break;
    }
  };
  act(verdict, NameOfPath(FileSetJournalPath(realKey)), journalId, journal);
  for (const std::string& name : SuffixedJournals(realKey, names)) {
    TJournal other;
    FileIdentity otherId;
    TFileLeftAlone why;
    const TJournalVerdict found =
        ReadSuffixedJournal(folder, realKey, members, name, other, &why, &otherId, before, besideNow);
    if (found == TJournalVerdict::LeftAlone && !leftAlone && left != nullptr) *left = why;
    act(found, name, otherId, other);
  }
  if (look != nullptr && !completed && !undone) look->beside = std::move(besideNow);
  if (completed) return TFileSetRecovery::Completed;
  if (undone) return TFileSetRecovery::Discarded;
  // No journal acted on: a set an earlier build left without one is looked
  // at as without any journal left alone beside it.
  if (unjournaled != nullptr) {
    unjournaled->outcome = RecoverUnjournaledSet(folder, realKey, wait, *unjournaled);
    if (unjournaled->outcome != TFileSetRecovery::Untouched) return unjournaled->outcome;
  }
  if (leftAlone) return TFileSetRecovery::LeftAlone;
  bool removed = false;
  std::vector<std::string> leftovers = temps;
  // The journal's work file is the writer's own (WriteJournal): another
  // user's file at its name is none of this program's leftovers.
  // Its fixed name (an older build's) and each suffixed one are judged
  // alike.
  const std::string journalTemp = FileSetJournalPath(realKey) + "~tmp";
  struct stat jt {};
  if (!FileIdentityAt(folder.Fd(), NameOfPath(journalTemp), &jt).exists ||
      static_cast<unsigned>(jt.st_uid) == static_cast<unsigned>(::geteuid()))
    leftovers.push_back(journalTemp);
  const std::string suffixed = NameOfPath(journalTemp) + ".";
  for (const std::string& name : names) {
    if (name.size() > suffixed.size() && name.starts_with(suffixed) &&
        std::all_of(name.begin() + static_cast<std::ptrdiff_t>(suffixed.size()), name.end(),
                    [](unsigned char c) { return std::isxdigit(c) != 0; }))
      leftovers.push_back(folderPath + name);
  }
  // Another user's file at such a name is not this cleanup's to remove.
  for (const std::string& temp : leftovers) removed = RemoveLeftover(folder, realKey, temp, nullptr, putSince) || removed;
  if (removed) folder.Sync();
  return removed ? TFileSetRecovery::Discarded : TFileSetRecovery::Untouched;
}
