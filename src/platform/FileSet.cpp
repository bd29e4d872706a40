#include "FileSet.h"
#include "FileSetLock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <thread>
#include <utility>

#include "ByteSource.h"
#include "InOutError.h"
#include "PlatformFile.h"
#include "WriteEntitlement.h"

namespace {

constexpr const char* kJournalHeader = "file set replacement 1";

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Whether two folders ("" for the current one) are one.
bool SameFolder(const std::string& a, const std::string& b) {
  if (a == b) return true;
  struct stat sa {};
  struct stat sb {};
  return ::stat(a.empty() ? "." : a.c_str(), &sa) == 0 && ::stat(b.empty() ? "." : b.c_str(), &sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The part of a name before its extension ("roads" of "roads.shp").
std::string StemOf(const std::string& name) {
  const std::size_t dot = name.find('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

[[noreturn]] void Raise(int err, const std::string& what, const std::string& path) {
  throw EInOutError(IoCodeFromErrno(err), what + " \"" + path + "\": " + std::strerror(err), err);
}

// Why a path's links cannot be followed, in words.
[[noreturn]] void RaiseLinkFailure(int err, const std::string& path, const TRefusedLink& refused) {
  throw EWriteRefused(path,
                      err == ELOOP    ? "its links lead round in a circle"
                      : err == ENOENT ? "it is a link that leads nowhere (into a folder that does not exist)"
                      : err == EACCES && !refused.path.empty() ? RefusedLinkText(refused)
                                                               : std::strerror(err),
                      err);
}

// The file the links of a set's file lead to. A link whose file is not
// there is refused: a set's files are replaced where their links lead, and
// a link to a name where nothing is, is no file of the user's to replace
// (another user who may write the folder may have put it there, to have
// the set written where it points).
std::string FollowSetLinks(const std::string& path) {
  std::string real;
  TRefusedLink refused;
  if (const int err = FollowLinks(path, real, &refused)) RaiseLinkFailure(err, path, refused);
  struct stat st {};
  if (real != path && ::lstat(real.c_str(), &st) != 0) {
    throw EWriteRefused(path, "it is a link that leads nowhere (to \"" + real + "\", where no file is)", ENOENT);
  }
  return real;
}

// A name the journal may hold: one file in the set's folder, nothing that
// leads out of it.
bool PlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos && name.find('\n') == std::string::npos &&
         name.find('\t') == std::string::npos;
}

struct TJournal {
  bool backups = false;
  // temp name (empty for a dropped file) and target name, both in the folder
  std::vector<std::pair<std::string, std::string>> entries;
};

std::string FormatJournal(const TJournal& journal) {
  std::string text = std::string(kJournalHeader) + "\n";
  text += journal.backups ? "backups\n" : "no backups\n";
  for (const auto& [temp, target] : journal.entries) {
    text += temp.empty() ? "drop\t" + target + "\n" : "place\t" + temp + "\t" + target + "\n";
  }
  text += "end\n";
  return text;
}

// A journal is written whole or not at all; one that does not read as a
// whole journal is not one of ours and is left alone.
bool ParseJournal(const std::string& text, TJournal& journal) {
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != kJournalHeader) return false;
  if (!std::getline(in, line) || (line != "backups" && line != "no backups")) return false;
  journal.backups = line == "backups";
  while (std::getline(in, line)) {
    if (line == "end") return true;
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) {
      fields.push_back(line.substr(start, tab - start));
    }
    fields.push_back(line.substr(start));
    if (fields.size() == 2 && fields[0] == "drop" && PlainName(fields[1])) {
      journal.entries.emplace_back(std::string(), fields[1]);
    } else if (fields.size() == 3 && fields[0] == "place" && PlainName(fields[1]) && PlainName(fields[2])) {
      journal.entries.emplace_back(fields[1], fields[2]);
    } else {
      return false;
    }
  }
  return false;
}

// Whether name is one a write gives the new file of the member target while
// it waits to be put in place: a work name of that member, its name or the
// part before its extension and a "~" ("roads.dbf~tmp.<suffix>",
// "roads.dbf~tmp", "tracts~new.dbf").
bool WaitingNameOf(const std::string& name, const std::string& target) {
  const auto workName = [&name](const std::string& base) {
    return name.size() > base.size() + 1 && name.compare(0, base.size(), base) == 0 && name[base.size()] == '~';
  };
  return workName(target) || workName(StemOf(target));
}

// Whether the name may be a member of the set known by key (its path once
// links are followed): a file named after the main file ("roads.shp",
// "roads.dbf", "roads.shp.xml" for "roads.shp"), or one of the members
// named. A set known by a folder (an archive's loose members) or by a name
// without an extension may hold any name in its folder.
bool MemberNameOf(const std::string& name, const std::string& key, const std::vector<std::string>& members) {
  const std::string keyName = NameOfPath(key);
  if (keyName == "." || keyName.find('.') == std::string::npos) return true;
  return NamedAfterMainFile(name, key) || std::find(members.begin(), members.end(), name) != members.end();
}

enum class TJournalVerdict {
  None,       // no journal of a replacement stands there
  Obeyed,     // one that a write entitled to its moves wrote
  LeftAlone,  // one that is left as it is, and told
};

// Whether a journal (read from the plain file st describes, at path, for the
// set known by key) can only have come from a write entitled to its moves:
// its owner is the user running this program, or one who could have made
// each move itself; every name it holds is the set's; and each new file it
// names that still waits is a plain file of its owner's with one name (any
// owner's where the owner is the superuser, who gives each new file the
// owner of the file it replaces). Else left holds why.
TJournalVerdict JudgeJournal(const struct stat& st, const std::string& path, const std::string& key,
                             const TJournal& journal, const std::vector<std::string>& members,
                             TFileLeftAlone* left) {
  const unsigned owner = static_cast<unsigned>(st.st_uid);
  const std::string folder = FolderOfPath(key);
  TFileLeftAlone found{path, owner, "replacement of the files of \"" + key + "\"", std::string()};
  const auto leave = [&](std::string why) {
    found.why = std::move(why);
    if (left != nullptr) *left = found;
    return TJournalVerdict::LeftAlone;
  };
  std::vector<std::string> touched;
  for (const auto& [temp, target] : journal.entries) {
    if (!MemberNameOf(target, key, members))
      return leave(" and names \"" + folder + target + "\", which is none of the files of \"" + key + "\"");
    touched.push_back(folder + target);
    if (temp.empty()) {
      if (journal.backups) touched.push_back(folder + target + "~");
      continue;
    }
    if (!WaitingNameOf(temp, target))
      return leave(" and names \"" + folder + temp + "\", which is no new file of \"" + folder + target + "\"");
    struct stat waiting {};
    if (::lstat((folder + temp).c_str(), &waiting) != 0) continue;  // placed already
    if (!PlainFileOf(folder + temp, owner, owner == 0))
      return leave(" and names \"" + folder + temp +
                   "\" as a new file, which is not a plain file of that user's with no other name");
    touched.push_back(folder + temp);
  }
  if (!UserEntitledToChange(owner, folder, touched)) return leave(std::string());
  return TJournalVerdict::Obeyed;
}

// Gives the old file its backup name as a second name (a hard link), so
// that the target never goes missing: the new file is then renamed over the
// target. A backup name taken already was given by these moves (this run
// stopped after it, or another program finishing the same set) and holds
// the old file: it stays. newFile is the new file waiting to be placed: a
// link made after another program placed it would be no backup, and goes.
// Where the file system has no hard links the old file can only be renamed
// to its backup name, and only while no other program moves the set's
// files: with alone false nothing is done then and the result is false.
// A target that is missing tells nothing of the file system (vfat looks the
// name up before it refuses the link): it may be a member the old set did
// not have, or an old file set aside by a move that a program renaming
// under the lock has yet to finish, whose new file placed now would be set
// aside in turn. So it is placed only alone.
bool KeepAsBackup(const std::string& target, const std::string& backup, const FileIdentity& newFile, bool alone) {
  int err = CheckFileChange(TFileChange::Create, backup);
  if (err == 0) err = ::link(target.c_str(), backup.c_str()) == 0 ? 0 : errno;
  if (err == 0) {
    if (FileIdentityOf(backup) == newFile && RemoveFileChecked(backup) != 0 && errno != ENOENT)
      Raise(errno, "Cannot remove", backup);
    return true;
  }
  if (err == EEXIST) return true;
  if (err != ENOENT && err != EPERM && err != EOPNOTSUPP && err != EMLINK) Raise(err, "Cannot replace", target);
  if (!alone) return false;
  if (err == ENOENT) return true;
  if (RenameFileChecked(target, backup) != 0 && errno != ENOENT) Raise(errno, "Cannot replace", target);
  return true;
}

// The new files of a writer's own Commit by temporary name, as they were
// when flushed.
struct TOwnFiles {
  std::map<std::string, FileIdentity> files;
};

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

// A member's temporary is gone: placed by another program finishing the
// same set, unless it is a new file of the writer's own Commit (own) that
// is not the target now, which was removed.
bool PlacedMeanwhile(const std::string& target, TOwnFiles* own, const std::string& tempName) {
  if (own == nullptr) return true;
  const auto written = own->files.find(tempName);
  if (written != own->files.end() && FileIdentityOf(target) == written->second) return true;
  RaiseLost(target);
}

// Moves one member into place. Safe to run again after a stop anywhere in
// it, and while another program finishes the same set (both opened it after
// a stop): a member whose temporary is gone has been placed, by this run or
// the other, and nothing placed is ever moved aside again; in the writer's
// own Commit (own given) only when its new file is the one in place. False,
// with nothing done, where its old file can only be set aside while no
// other program moves the set's files and alone is false.
bool MoveMember(const std::string& folder, const std::string& tempName, const std::string& targetName,
                bool backups, bool alone, TOwnFiles* own) {
  const std::string target = folder + targetName;
  const std::string backup = target + "~";
  if (tempName.empty()) {
    // A dropped file: it goes, into the backup when one is kept.
    if (!Exists(target)) return true;
    if (backups) {
      if (RenameFileChecked(target, backup) != 0 && errno != ENOENT) Raise(errno, "Cannot replace", target);
    } else if (RemoveFileChecked(target) != 0 && errno != ENOENT) {
      Raise(errno, "Cannot remove", target);
    }
    return true;
  }
  const std::string temp = folder + tempName;
  const FileIdentity newFile = FileIdentityOf(temp);
  if (!newFile.exists) return PlacedMeanwhile(target, own, tempName);
  if (backups && !KeepAsBackup(target, backup, newFile, alone)) return false;
  // The writer's own new file is renamed into place only while its name
  // still leads to the file it made.
  const FileIdentity* made = nullptr;
  if (own != nullptr) {
    if (const auto written = own->files.find(tempName); written != own->files.end()) made = &written->second;
  }
  if (const int err = CheckFileChange(TFileChange::Rename, target)) Raise(err, "Cannot replace", target);
  // (Gone, it was placed meanwhile: told below.)
  if (made != nullptr && Exists(temp) && !NameLeadsToFile(temp, *made)) RaiseReplaced(target, temp);
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    // Placed meanwhile by another program finishing the same set.
    if (errno == ENOENT && !Exists(temp)) return PlacedMeanwhile(target, own, tempName);
    Raise(errno, "Cannot replace", target);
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

  // Waits for the lock on the journal at path and reads it into journal.
  // False when there is no journal of ours to finish by then: the program
  // that held the lock finished the set and removed it (one there now is a
  // later replacement's, which its own writer finishes). The wait is
  // bounded (kFileSetWait) and asks wait between its tries, which shows it
  // and may end it: a program that stops while it holds the lock (frozen,
  // or stuck on a share that went away) holds no other one forever.
  // Raises EFileSetWaitEnded naming key when it ends unlocked.
  // members: as ReadJournal's; null for the writer's own journal, which
  // it has just written.
  bool Take(const std::string& path, const std::string& key, TJournal& journal, const std::function<bool()>& wait,
            const std::vector<std::string>* members) {
    // A journal is a plain file of the set's writers, never a link.
    fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK);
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
    for (;;) {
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
    struct stat held {};
    struct stat named {};
    if (::fstat(fd_, &held) != 0 || ::stat(path.c_str(), &named) != 0 || held.st_dev != named.st_dev ||
        held.st_ino != named.st_ino)
      return false;
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = ::read(fd_, buffer, sizeof buffer)) != 0;) {
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) Raise(errno, "Cannot read", path);
      text.append(buffer, static_cast<std::size_t>(got));
    }
    // The journal as it stands now is obeyed on the same terms as when it
    // was first read.
    return S_ISREG(held.st_mode) && ParseJournal(text, journal) &&
           (members == nullptr || JudgeJournal(held, path, key, journal, *members, nullptr) == TJournalVerdict::Obeyed);
  }

 private:
  int fd_ = -1;
};

bool MoveMembers(const std::string& folder, const TJournal& journal, std::string* failed, bool alone,
                 TOwnFiles* own) {
  for (const auto& [temp, target] : journal.entries) {
    if (failed != nullptr) *failed = folder + target;
    if (!MoveMember(folder, temp, target, journal.backups, alone, own)) return false;
  }
  return true;
}

// failed, when given, names the member being moved when a move fails; own,
// the new files of the writer's own Commit.
// members: as ReadJournal's, for a journal found; null for the writer's own.
void FinishMoves(const std::string& key, const TJournal& journal, const std::function<bool()>& wait,
                 const std::vector<std::string>* members, std::string* failed = nullptr, TOwnFiles* own = nullptr) {
  const std::string folder = FolderOfPath(key);
  const std::string journalPath = FileSetJournalPath(key);
  // Where the file system makes no hard links, an old file is set aside by
  // renaming it, which would set aside a file another program finishing the
  // same set had just placed: the moves run again, from the journal as it
  // stands, by one program at a time. The lock is held until the journal
  // is gone.
  TJournalLock lock;
  if (!MoveMembers(folder, journal, failed, false, own)) {
    TJournal current;
    if (!lock.Take(journalPath, key, current, wait, members)) {
      if (failed != nullptr) failed->clear();
      return;
    }
    MoveMembers(folder, current, failed, true, own);
  }
  SyncFolderOf(key);
  if (failed != nullptr) *failed = key;
  if (RemoveFileChecked(journalPath) != 0 && errno != ENOENT) Raise(errno, "Cannot remove", journalPath);
  if (failed != nullptr) failed->clear();
  SyncFolderOf(key);
}

// The journal is written under a name of its own, flushed, and renamed into
// place: it exists whole or not at all. A stop before the rename leaves only
// that name, which the next recovery removes. The work file is made only
// where nothing stands: what a stopped write of this set left there (the
// writer holds the set, so no live write has it) is removed first, a link
// itself and never what it leads to. It has the main file's group and
// bits, so that whoever may open the set may read it and finish it, and
// stays the writer's own: the owner tells the next reader whether a write
// entitled to the moves wrote it (JudgeJournal).
void WriteJournal(const std::string& key, const std::string& text) {
  const std::string path = FileSetJournalPath(key);
  const std::string temp = path + "~tmp";
  TFileOwnership like = FileOwnershipOf(key);
  like.uid = static_cast<unsigned>(::geteuid());
  const int fd = CreateWorkFile(temp, like, 0644);
  if (fd < 0) {
    const int err = errno;
    throw EInOutError(IoCodeFromErrno(err), "Cannot create \"" + temp + "\"", err);
  }
  const auto fail = [&](int err, const char* what) {
    RemoveFileChecked(temp);
    throw EInOutError(IoCodeFromErrno(err), std::string(what) + " \"" + temp + "\"", err);
  };
  int err = WriteAllChecked(fd, text.data(), text.size(), temp);
  if (err == 0) err = SyncDescriptor(fd);
  const FileIdentity made = FileIdentityOfDescriptor(fd);
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) fail(err, "Cannot write");
  // Another file put at the work name meanwhile is never taken for the
  // journal, nor removed.
  if (const int checked = CheckFileChange(TFileChange::Rename, path)) fail(checked, "Cannot replace");
  if (!NameLeadsToFile(temp, made))
    throw EInOutError(IoCodeFromErrno(EEXIST),
                      "Cannot write \"" + path + "\": another file was put at \"" + temp + "\" (it was left alone)",
                      EEXIST);
  if (::rename(temp.c_str(), path.c_str()) != 0) fail(errno, "Cannot replace");
  SyncFolderOf(path);
}

}  // namespace

std::string FileSetJournalPath(const std::string& key) { return key + "~set"; }

bool NamedAfterMainFile(const std::string& name, const std::string& key) {
  const std::string keyName = NameOfPath(key);
  if (keyName == "." || keyName.find('.') == std::string::npos) return false;
  const std::string stem = StemOf(keyName) + ".";
  return name.size() > stem.size() && name.compare(0, stem.size(), stem) == 0;
}

namespace {

// The journal of the set known by key (its path once links are followed),
// read as one the set's writers wrote: a plain file, never read through a
// link, nor waited on (a pipe put at its name), and judged (JudgeJournal).
// members: names the set holds besides those named after its main file.
TJournalVerdict ReadJournal(const std::string& key, const std::vector<std::string>& members, TJournal& journal,
                            TFileLeftAlone* left) {
  const std::string path = FileSetJournalPath(key);
  std::string text;
  struct stat st {};
  try {
    const std::unique_ptr<TByteSource> source = OpenFileSourceNoLink(path);
    if (::fstat(source->Descriptor(), &st) != 0 || !S_ISREG(st.st_mode)) return TJournalVerdict::None;
    text = source->ReadAll();
  } catch (const EByteSourceError&) {
    return TJournalVerdict::None;
  }
  if (!ParseJournal(text, journal)) return TJournalVerdict::None;
  return JudgeJournal(st, path, key, journal, members, left);
}

}  // namespace

bool FileSetReplacementUnderWay(const std::string& key, const std::vector<std::string>& members) {
  std::string realKey;
  if (FollowLinks(key, realKey) != 0) realKey = key;
  TJournal journal;
  return ReadJournal(realKey, members, journal, nullptr) == TJournalVerdict::Obeyed;
}

std::string FileSetMainPath(const std::string& key) { return FollowSetLinks(key); }

namespace {

// Whether a file stands at the journal's name of the set known by key (its
// path once links are followed) that a write may not replace: a journal
// left alone, or another user's file that is no journal (left tells which
// and whose). A link there is replaced as itself, never followed.
bool JournalNameHeld(const std::string& key, TFileLeftAlone& left) {
  const std::string path = FileSetJournalPath(key);
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return false;
  TJournal journal;
  switch (ReadJournal(key, {}, journal, &left)) {
    case TJournalVerdict::Obeyed: return false;
    case TJournalVerdict::LeftAlone: return true;
    case TJournalVerdict::None: break;
  }
  if (static_cast<unsigned>(st.st_uid) == static_cast<unsigned>(::geteuid())) return false;
  left = {path, static_cast<unsigned>(st.st_uid), std::string(), " and is no journal of this program's"};
  return true;
}

std::string MemberPathBeside(const std::string& key, const std::string& realKey, const std::string& target) {
  if (target == key) return realKey;
  struct stat st {};
  if (::lstat(target.c_str(), &st) != 0) {
    // A member not there yet comes beside the main file, named after it
    // (the links of the other members lead to files of its name).
    if (realKey == key) return target;
    const std::string name = NameOfPath(target);
    const std::string stem = StemOf(NameOfPath(key));
    if (name.size() > stem.size() && name.compare(0, stem.size(), stem) == 0 && name[stem.size()] == '.')
      return FolderOfPath(realKey) + StemOf(NameOfPath(realKey)) + name.substr(stem.size());
    return FolderOfPath(realKey) + name;
  }
  const std::string real = FollowSetLinks(target);
  if (!SameFolder(FolderOfPath(real), FolderOfPath(realKey))) {
    const std::string where = [&] {
      const std::string folder = FolderOfPath(real);
      return folder.empty() ? std::string(".") : folder.substr(0, folder.size() > 1 ? folder.size() - 1 : 1);
    }();
    throw EWriteRefused(target,
                        "it is not beside the other files of \"" + key +
                            "\" once their links are followed (it lies in \"" + where +
                            "\"), so they cannot be replaced as one set",
                        EXDEV);
  }
  return real;
}

// Gives a new file the owner, group and permissions of the file it
// replaces (a member the set adds, those of the main file), then puts it on
// the disk; 0 or an errno value: ENOENT where temp is no plain file (gone,
// or another program put something else there), EEXIST where it is not the
// file made (when made is known) or has another name (when it is not). The
// file it is gives settled. A file system that keeps no owners or
// permissions (vfat) leaves them as they come. Nothing is given to a file
// the writer did not make.
int SettleNewFile(const std::string& temp, const FileIdentity& made, const TFileOwnership& like,
                  TOwnershipChange& change, FileIdentity& settled) {
  const int fd = ::open(temp.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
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
  if (err == 0) err = SyncDescriptor(fd);
  ::close(fd);
  return err;
}

}  // namespace

std::string FileSetMemberPath(const std::string& key, const std::string& target) {
  return MemberPathBeside(key, FileSetMainPath(key), target);
}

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

void TFileSetReplace::Commit(const std::function<void()>& lastCheck) {
  failedTarget_.clear();
  journalWritten_ = false;
  ownershipChanges_.clear();
  // A new file goes only while its name leads to the file made: another
  // user's file put at the name since is not this writer's to remove.
  const auto removeTemps = [&] {
    for (const TMember& m : members_) {
      if (!m.temp.empty() && (!m.made.exists || NameLeadsToFile(m.temp, m.made))) RemoveFileChecked(m.temp);
    }
  };
  // Where the set lies once links are followed: its journal, backups and
  // new files are there, and each link stays as it is.
  std::string realKey;
  std::vector<std::string> realTargets;
  try {
    realKey = FileSetMainPath(key_);
    for (const TMember& m : members_) {
      failedTarget_ = m.target;
      realTargets.push_back(MemberPathBeside(key_, realKey, m.target));
    }
  } catch (...) {
    removeTemps();
    throw;
  }
  const std::string folder = FolderOfPath(realKey);
  TJournal journal;
  journal.backups = keepBackups_;
  for (std::size_t i = 0; i < members_.size(); ++i) {
    const TMember& m = members_[i];
    const std::string& real = realTargets[i];
    if (!SameFolder(FolderOfPath(real), folder) || (!m.temp.empty() && !SameFolder(FolderOfPath(m.temp), folder)) ||
        !PlainName(NameOfPath(real)) || (!m.temp.empty() && !PlainName(NameOfPath(m.temp)))) {
      removeTemps();
      failedTarget_ = m.target;
      Raise(EXDEV, "Cannot replace", m.target);
    }
    journal.entries.emplace_back(m.temp.empty() ? std::string() : NameOfPath(m.temp), NameOfPath(real));
  }
  // A file this program may not write stays as it is: it is not replaced
  // (nor removed) through its folder.
  for (std::size_t i = 0; i < members_.size(); ++i) {
    try {
      CheckMayWrite(members_[i].target, realTargets[i]);
    } catch (...) {
      removeTemps();
      failedTarget_ = members_[i].target;
      throw;
    }
  }
  // What stands at the journal's name is replaced by this write's journal
  // only where it is a journal this program may obey, or a file of its own
  // user's: another user's file there stays, and the set cannot be
  // replaced as one while it does.
  if (TFileLeftAlone left; JournalNameHeld(realKey, left)) {
    removeTemps();
    failedTarget_ = key_;
    throw EWriteRefused(key_, LeftAloneText(left) + ", so the files cannot be replaced as one set while it stands",
                        EEXIST);
  }
  // The new files reach the disk, as the files they replace were (owner,
  // group, permissions), before anything names them as the set.
  const TFileOwnership mainFile = FileOwnershipOf(realKey);
  TOwnFiles own;
  for (std::size_t i = 0; i < members_.size(); ++i) {
    const TMember& m = members_[i];
    if (m.temp.empty()) continue;
    const TFileOwnership old = FileOwnershipOf(realTargets[i]);
    TOwnershipChange change;
    FileIdentity settled;
    if (const int err = SettleNewFile(m.temp, m.made, old.known ? old : mainFile, change, settled)) {
      removeTemps();
      failedTarget_ = m.target;
      if (err == ENOENT) RaiseLost(m.target);
      if (err == EEXIST) RaiseReplaced(m.target, m.temp);
      Raise(err, "Cannot write", m.temp);
    }
    own.files[NameOfPath(m.temp)] = settled;
    // A member the set adds took nothing from anyone.
    if (old.known && change.Lost()) {
      change.path = m.target;
      ownershipChanges_.push_back(std::move(change));
    }
  }
  // A backup is of the set replaced now, never of one replaced before.
  if (keepBackups_) {
    for (std::size_t i = 0; i < members_.size(); ++i) {
      const std::string backup = realTargets[i] + "~";
      if (RemoveFileChecked(backup) != 0 && errno != ENOENT) {
        const int err = errno;
        removeTemps();
        failedTarget_ = members_[i].target;
        Raise(err, "Cannot remove", backup);
      }
    }
  }
  failedTarget_.clear();
  try {
    WriteJournal(realKey, FormatJournal(journal));
  } catch (...) {
    removeTemps();
    failedTarget_ = key_;
    throw;
  }
  // Before the first old file is touched, every new file is still the one
  // flushed: one another program removed meanwhile would leave a set that
  // is not this writer's.
  const auto check = [&] {
    if (lastCheck) lastCheck();
    for (const TMember& m : members_) {
      if (m.temp.empty() || NameLeadsToFile(m.temp, own.files[NameOfPath(m.temp)])) continue;
      failedTarget_ = m.target;
      if (!FileIdentityOf(m.temp).exists) RaiseLost(m.target);
      RaiseReplaced(m.target, m.temp);
    }
  };
  try {
    check();
  } catch (...) {
    // Nothing of the old set has moved. The journal goes first: a stop
    // after it leaves only temporaries, which the next recovery removes.
    if (RemoveFileChecked(FileSetJournalPath(realKey)) == 0) SyncFolderOf(realKey);
    removeTemps();
    throw;
  }
  journalWritten_ = true;
  // From here the new set is the one on disk: what a failure leaves undone
  // is finished by the next RecoverFileSet.
  try {
    FinishMoves(realKey, journal, wait_, nullptr, &failedTarget_, &own);
  } catch (...) {
    // The member the failure concerns, as the user names it.
    for (std::size_t i = 0; i < members_.size(); ++i) {
      if (failedTarget_ == realTargets[i]) failedTarget_ = members_[i].target;
    }
    if (failedTarget_ == realKey) failedTarget_ = key_;
    throw;
  }
}

TFileSetRecovery RecoverFileSet(const std::string& key, const std::vector<std::string>& temps,
                                const std::function<bool()>& wait, const std::vector<std::string>& members,
                                TFileLeftAlone* left) {
  // The journal lies beside the main file the key's links lead to.
  std::string realKey;
  if (FollowLinks(key, realKey) != 0) realKey = key;
  const std::string journalPath = FileSetJournalPath(realKey);
  TJournal journal;
  switch (ReadJournal(realKey, members, journal, left)) {
    case TJournalVerdict::Obeyed:
      FinishMoves(realKey, journal, wait, &members);
      return TFileSetRecovery::Completed;
    case TJournalVerdict::LeftAlone:
      // Neither it nor a file it names is touched: nothing of it is this
      // program's to finish or to remove.
      return TFileSetRecovery::LeftAlone;
    case TJournalVerdict::None:
      break;
  }
  bool removed = false;
  std::vector<std::string> leftovers = temps;
  leftovers.push_back(journalPath + "~tmp");
  for (const std::string& temp : leftovers) {
    if (!Exists(temp)) continue;
    if (RemoveFileChecked(temp) != 0 && errno != ENOENT) Raise(errno, "Cannot remove", temp);
    removed = true;
  }
  if (removed) SyncFolderOf(realKey);
  return removed ? TFileSetRecovery::Discarded : TFileSetRecovery::Untouched;
}

// ---- One writer at a time ----

EFileSetWaitEnded::EFileSetWaitEnded(const std::string& key, bool stopped)
    : EInOutError(ioSharingViolation,
                  stopped ? "The wait for another program writing the files of \"" + key + "\" was stopped"
                          : "The files of \"" + key +
                                "\" are being written by another program, which did not finish within " +
                                std::to_string(kFileSetWait.count()) + " seconds",
                  EAGAIN),
      key_(key),
      stopped_(stopped) {}

namespace {

// The byte a writer of a set holds: past the sharing emulation's byte, so
// that it meets no lock the formats or the opens take.
constexpr off_t kSetWriterLockOffset = static_cast<off_t>(kShareModeLockOffset + 1);

flock WriterLockRange(short type) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = kSetWriterLockOffset;
  fl.l_len = 1;
  return fl;
}

// The file system takes no locks (some network shares, vfat over fuse).
bool LocksRefused(int err) { return err == ENOLCK || err == EINVAL || err == EOPNOTSUPP; }

// A descriptor that can hold a write lock on path, or -1 (errno set).
int OpenForLock(const std::string& path) {
  int fd = -1;
  while ((fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY)) < 0 && errno == EINTR) {
  }
  return fd;
}

}  // namespace

TFileSetWriteLock::TFileSetWriteLock(std::string key) : key_(std::move(key)) {}

TFileSetWriteLock::~TFileSetWriteLock() { Release(); }

TFileSetWriteLock::TTry TFileSetWriteLock::Try() {
  if (held_) return TTry::Held;
  // The key file may be replaced between the open and the lock (by the
  // holder putting its new set in place): the lock then holds a file no
  // longer in the set, and the try is made again on the new one.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int fd = OpenForLock(key_);
    if (fd < 0) return TTry::Unlockable;
    struct flock fl = WriterLockRange(F_WRLCK);
    if (::fcntl(fd, F_OFD_SETLK, &fl) != 0) {
      const int err = errno;
      ::close(fd);
      return LocksRefused(err) ? TTry::Unlockable : TTry::Busy;
    }
    struct stat held {};
    struct stat named {};
    if (::fstat(fd, &held) == 0 && ::stat(key_.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
      fds_.push_back(fd);
      held_ = true;
      return TTry::Held;
    }
    ::close(fd);
  }
  return TTry::Busy;
}

void TFileSetWriteLock::HoldAlso(int fd) {
  // An open file description of its own on the same file (opened through
  // the descriptor, never the name), so that the lock outlives the
  // writer's descriptor while the sharing locks the writer takes on that
  // go with it.
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  int own = -1;
  while ((own = ::open(self.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY)) < 0 && errno == EINTR) {
  }
  Keep(own);
}

void TFileSetWriteLock::Keep(int fd) {
  if (fd < 0) return;
  struct flock fl = WriterLockRange(F_WRLCK);
  if (::fcntl(fd, F_OFD_SETLK, &fl) != 0) {
    ::close(fd);
    return;
  }
  fds_.push_back(fd);
}

void TFileSetWriteLock::Release() {
  for (const int fd : fds_) ::close(fd);
  fds_.clear();
  held_ = false;
}

bool FileSetFileHeld(const std::string& path) {
  // A writer's new file is never a link, nor anything but a plain file
  // (a link, or a pipe whose open would wait, is no live writer's).
  int fd = -1;
  while ((fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK)) < 0 && errno == EINTR) {
  }
  if (fd < 0) return errno != ENOENT && errno != ELOOP;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  struct flock fl = WriterLockRange(F_WRLCK);
  const bool held = ::fcntl(fd, F_OFD_GETLK, &fl) != 0 || fl.l_type != F_UNLCK;
  ::close(fd);
  return held;
}
