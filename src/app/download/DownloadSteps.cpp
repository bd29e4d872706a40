// The download tool's steps for one archive: probe, download, unpack, date
// stamps, road extraction and packing.
#include "download/DownloadSteps.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "BesideFile.h"
#include "ByteSource.h"
#include "FileOwnership.h"
#include "FolderWalk.h"
#include "GisDefs.h"
#include "GisLayerSHP.h"
#include "GisResource.h"
#include "GisSqlQuery.h"
#include "GisViewer.h"
#include "FileSet.h"
#include "FileSetLock.h"
#include "FileSetWrite.h"
#include "HeldFolder.h"
#include "Http.h"
#include "InOutError.h"
#include "LeftAloneFiles.h"
#include "NewFiles.h"
#include "PlatformFile.h"
#include "UnnamedFile.h"
#include "WriteEntitlement.h"
#include "Zip.h"

long SkardenReadTimeoutMs = 30000;

namespace {

// Census servers have been known to refuse requests that do not look as if a
// browser followed a link from somewhere.
const char* const kReferer = "https://www.google.com/";

TSkardenPump& Pump() {
  static TSkardenPump pump;
  return pump;
}

TSkardenStop& Stop() {
  static TSkardenStop stop;
  return stop;
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The settings a probe and a download share: waiting is bounded by the read
// time-out alone (a census archive may take many minutes, as long as it comes).
HttpRequest BaseRequest(const std::string& url) {
  HttpRequest request;
  request.url = url;
  request.connectTimeoutMs = SkardenReadTimeoutMs;
  request.readTimeoutMs = SkardenReadTimeoutMs;
  request.timeoutMs = 0;
  if (const TSkardenPump pump = Pump()) {
    request.progress = pump;
    // The pump repaints; the process-wide hook would do it twice.
    request.pump = [] {};
  }
  request.stop = Stop();
  return request;
}

// A member name that stays inside the folder it is unpacked into.
bool StaysInside(const std::string& name) {
  if (name.empty() || name.front() == '/') return false;
  // Backslashes would be separators where the archive was made; names with
  // them are not unpacked under a meaning of our own choosing.
  if (name.find('\\') != std::string::npos) return false;
  if (name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':') return false;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0 && end - start == 2) return false;
    start = end + 1;
  }
  return true;
}

// The folder part of a path, with its final "/" (empty for a bare name).
std::string FolderPrefix(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// An archive's members come into a folder in sets, each the way every
// writer of a set of the user's files goes (TFileSetWrite): each
// shapefile's files as one set known by its main file, as the shapefile
// layer's own writers journal them, so that opening the layer finishes a
// set a stop left half in place; the folder's other members as one set
// known by the folder itself ("<folder>/."), a name at which no other
// program can put a link that would lead the set elsewhere.
constexpr const char* kFolderSetName = ".";
// What older unpackings named: their folder's set, and a member waiting
// for its set.
constexpr const char* kOlderFolderSetName = "$$unzip";
constexpr const char* kOlderWaitingEnding = "~unzip";

// A shapefile's main file: a name ending in ".shp", in any case.
bool IsShapefileMain(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t name = slash == std::string::npos ? 0 : slash + 1;
  return path.size() > name + 4 && Lower(path.substr(path.size() - 4)) == ".shp";
}

// The shapefiles' main files among an archive's targets, each by its path
// up to and with the dot before "shp" ("out/roads." for "out/roads.shp";
// the first in the archive's order where two share it), so that a member's
// set is found by one look-up per dot of its own name, however many members
// the archive holds.
using TMainFiles = std::unordered_map<std::string, std::string>;

TMainFiles MainFilesOf(const std::vector<std::string>& targets) {
  TMainFiles mains;
  for (const std::string& main : targets)
    if (IsShapefileMain(main)) mains.emplace(main.substr(0, main.size() - 3), main);
  return mains;
}

// The key of the set a member comes in with: the main file of the shapefile
// it belongs to (named as the main file up to ".shp", then a dot: ".dbf",
// ".shx", ".prj", ".shp.xml"; the longest such name where several fit), else
// the folder's own set.
std::string UnpackSetKey(const std::string& target, const TMainFiles& mains) {
  const std::string folder = FolderPrefix(target);
  // Each dot of the member's own name, the last first: the longest fits first.
  for (std::size_t end = target.size(); end > folder.size();) {
    const std::size_t dot = target.rfind('.', end - 1);
    if (dot == std::string::npos || dot < folder.size()) break;
    if (const auto main = mains.find(target.substr(0, dot + 1)); main != mains.end()) return main->second;
    end = dot;
  }
  return folder + kFolderSetName;
}

// A member's way below the destination as its folders' names, "." and empty
// parts left out ("sub/./deeper/" and "sub/deeper" alike: "sub/deeper").
std::string PlainWay(const std::string& way) {
  std::string plain;
  for (std::size_t start = 0; start < way.size();) {
    std::size_t end = way.find('/', start);
    if (end == std::string::npos) end = way.size();
    if (end > start && way.compare(start, end - start, ".") != 0)
      plain += (plain.empty() ? "" : "/") + way.substr(start, end - start);
    start = end + 1;
  }
  return plain;
}

// Waits for another program's write of the set: the window repaints
// meanwhile, and a stop of the run ends the wait.
void HoldSet(TFileSetWrite& write) {
  const TFileSetWrite::THold held = write.Hold([] {
    if (const TSkardenPump& pump = Pump()) pump(0, 0);
    const TSkardenStop& stop = Stop();
    return stop && stop();
  });
  if (held == TFileSetWrite::THold::Stopped) throw ESkardenStopped();
  if (held == TFileSetWrite::THold::Busy) throw EFileSetWaitEnded(write.Key(), false);
}

// The folder open on a descriptor, closed with it.
class TOpenFolder {
 public:
  explicit TOpenFolder(int fd = -1) : fd_(fd) {}
  ~TOpenFolder() {
    if (fd_ >= 0) ::close(fd_);
  }
  TOpenFolder(TOpenFolder&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  TOpenFolder& operator=(TOpenFolder&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  TOpenFolder(const TOpenFolder&) = delete;
  TOpenFolder& operator=(const TOpenFolder&) = delete;
  int Handle() const { return fd_; }
  bool IsOpen() const { return fd_ >= 0; }

 private:
  int fd_;
};

// Removes the name path gives in the folder held as folderFd (not the one
// path may lead to now), through the file checkpoint: 0, or -1 with errno.
int RemoveNameChecked(int folderFd, const std::string& path) {
  if (const int err = CheckFileChange(TFileChange::Remove, path)) {
    errno = err;
    return -1;
  }
  return ::unlinkat(folderFd, NameOfPath(path).c_str(), 0);
}

// One set of an archive's members on its way in.
struct TUnpackSet {
  std::string Key;
  std::vector<std::string> Targets;
  // The descriptor of the set's folder (TMemberFolders holds it), which
  // every change of the set's write is made from; its write, once the
  // folder is held.
  int Folder = -1;
  std::unique_ptr<TFileSetWrite> Write;
};

// The members of one archive on their way in: each written in full into a
// new file of its set's write, one with no name while it is written (or,
// where the file system has none, under its new file's name), then all
// named and put in place set by set. Whatever has not come into place is
// removed when this goes (and by the sets' writes), so that a failure
// leaves the folder as it was.
class TUnpackedMembers {
 public:
  TUnpackedMembers() = default;
  TUnpackedMembers(const TUnpackedMembers&) = delete;
  TUnpackedMembers& operator=(const TUnpackedMembers&) = delete;
  ~TUnpackedMembers() {
    for (TMember& m : members_)
      if (!m.Handed) Discard(m);
  }

  void Write(const ZipReader& reader, std::size_t index, const std::string& target, TUnpackSet& set) {
    TFileSetWrite& write = *set.Write;
    // A later member of the same name replaces an earlier one (looked for
    // only where the name came before).
    if (!targets_.insert(target).second) {
      for (auto it = members_.begin(); it != members_.end(); ++it) {
        if (it->Target != target) continue;
        Discard(*it);
        members_.erase(it);
        break;
      }
    }
    members_.push_back({target, &write, set.Folder, TUnnamedFile(), std::string(), false});
    TMember& m = members_.back();
    int err = write.NewUnnamedFile(target, m.File);
    if (err == EMFILE || err == ENFILE) {
      // No descriptor left to keep one more member open (an archive of many
      // members): those written so far take their names and let go instead.
      NameWritten(false);
      err = write.NewUnnamedFile(target, m.File);
    }
    const std::time_t mtime = reader.Entries()[index].mtime;
    if (err == 0) {
      reader.ReadMember(index, target, [&m](const char* data, std::size_t size) { return m.File.Write(data, size); });
      Date(m.File.Handle(), mtime);
      return;
    }
    // Where the file system has no unnamed files, the member is written
    // under its new file's name.
    if (err != EOPNOTSUPP && err != EISDIR && err != EINVAL) RaiseNotWritten(target, err);
    TNewFile made = write.NewFile(target);
    m.Temp = made.Path();
    const int fd = made.Handle();
    reader.ReadMember(index, target, [fd, &m](const char* data, std::size_t size) {
      return WriteAllChecked(fd, data, size, m.Temp);
    });
    Date(fd, mtime);
    if (::close(made.Take()) != 0) RaiseNotWritten(target, errno);
  }

  // Puts the members in place set by set, in the order the archive first
  // names them; gives the files that could not keep the owner or group of
  // the files they replaced, where that took someone's access away.
  // check runs for each set before its replacement begins, and again once
  // its new files and its journal are on the disk, right before the first
  // older file is touched; what it raises leaves that set as it was.
  std::vector<TOwnershipChange> PutInPlace(std::vector<TUnpackSet>& sets,
                                           const std::function<void(const TUnpackSet&)>& check) {
    NameWritten(true);
    std::vector<TOwnershipChange> changes;
    // The members of the sets in place already: a set refused after them
    // leaves the archive unpacked in part, and the words say which are new.
    std::vector<std::string> placed;
    // Each set's members, in the archive's order, found in one pass.
    std::unordered_map<const TFileSetWrite*, std::vector<TMember*>> ofSet;
    for (TMember& m : members_) ofSet[m.Write].push_back(&m);
    for (TUnpackSet& set : sets) {
      TFileSetWrite* write = set.Write.get();
      const auto mine = ofSet.find(write);
      if (mine == ofSet.end()) continue;
      for (TMember* m : mine->second) {
        write->Place(m->Temp, m->Target);
        // From here the set's new files are its write's alone.
        m->Handed = true;
      }
      try {
        check(set);
        // Refused once its moves began: what is on the disk, in words.
        write->CommitOrSayWhatIsOnTheDisk("the unpacking's journal",
                                          IsShapefileMain(set.Key)
                                              ? "the next open of the layer or unpacking into its folder"
                                              : "the next unpacking into this folder",
                                          [&check, &set] { check(set); });
      } catch (const EFileSetWaitEnded&) {
        throw;
      } catch (const EInOutError& e) {
        if (placed.empty()) throw;
        std::string names;
        for (const std::string& target : placed) names += (names.empty() ? "\"" : ", \"") + target + "\"";
        throw EInOutError(e.ErrorCode(),
                          std::string(e.what()) + ". Unpacked from the archive before it, new now: " + names,
                          e.SystemError());
      }
      placed.insert(placed.end(), set.Targets.begin(), set.Targets.end());
      changes.insert(changes.end(), write->OwnershipChanges().begin(), write->OwnershipChanges().end());
    }
    return changes;
  }

 private:
  struct TMember {
    std::string Target;
    TFileSetWrite* Write;  // the write of its set
    int Folder;            // its set's folder, held
    TUnnamedFile File;     // open while it has no name
    std::string Temp;      // its new file's name, once it has one
    bool Handed;           // placed with its set: its set's write's alone
  };

  // Lets go of a member not to be placed: its unnamed file goes with its
  // descriptor, a named one by its name in its folder.
  static void Discard(TMember& m) {
    m.File.Close();
    if (!m.Temp.empty()) RemoveNameChecked(m.Folder, m.Temp);
  }

  // Gives every member written whole so far its new file's name and lets
  // go of its descriptor (held as a live write's where hold).
  void NameWritten(bool hold) {
    for (TMember& m : members_) {
      if (m.File.IsOpen()) m.Temp = m.Write->NameNewFile(m.File, m.Target, hold);
    }
  }

  [[noreturn]] static void RaiseNotWritten(const std::string& target, int err) {
    throw EInOutError(ioWriteError, "Cannot write \"" + target + "\": " + std::strerror(err), err);
  }
  // The member's own time, as the archive gives it.
  static void Date(int fd, std::time_t mtime) {
    if (mtime == 0) return;
    const timespec times[2] = {{0, UTIME_OMIT}, {mtime, 0}};
    ::futimens(fd, times);
  }

  std::vector<TMember> members_;
  std::unordered_set<std::string> targets_;  // those of members_
};

// The folders an archive's members go into, held open from the look at
// them to the last write into them: the destination as the user names it
// (walked from the first folder down, its links followed where a chosen
// path's are: it is the user's choice), and below it each folder
// on a member's way entered one name at a time from the descriptor of the
// one above and never through a link, so that a link another user put at a
// folder's name (in a destination others may write) leads nothing of the
// archive elsewhere. Every change an unpacking makes in a folder is made
// from its descriptor: a folder renamed or swapped for a link after its
// look is never written through.
class TMemberFolders {
 public:
  explicit TMemberFolders(std::string prefix) : prefix_(std::move(prefix)) {}

  // Opens the destination, walked from the first folder down (with make,
  // each folder missing on the way made from the one above); false where
  // it cannot be (error: the system's reason). Another user's link on the
  // way, in a folder others may write, or links that lead round are
  // refused in words naming it.
  bool OpenDestination(int& error, bool make = false) {
    TRefusedLink refused;
    const int fd = make ? OpenOrMakeFolderNoLink(prefix_, &refused) : OpenFolderNoLink(prefix_, &refused);
    error = fd < 0 ? errno : 0;
    if (FolderWalkRefused(error, refused)) {
      std::string destination = prefix_.empty() ? std::string(".") : prefix_;
      if (destination.size() > 1 && destination.back() == '/') destination.pop_back();
      std::string link = refused.path;
      if (link.size() > 1 && link.back() == '/') link.pop_back();
      // The destination itself is the link: "it is a link ...".
      refused.onTheWay = link != destination;
      throw EWriteRefused(destination, FolderWalkFailureText(error, refused), error);
    }
    destination_ = TOpenFolder(fd);
    return destination_.IsOpen();
  }
  bool DestinationOpen() const { return destination_.IsOpen(); }

  // Enters each folder on a member's way below the destination (way: the
  // folders' names from there, "sub/deeper") and holds it; the descriptor
  // of the last, or -1 where without make the walk ended at one missing
  // (nothing below it can lead elsewhere). With make, a folder missing is
  // made. A link or anything but a folder at one of the names is refused in
  // words naming it and target (the member).
  int Enter(const std::string& way, const std::string& target, bool make) {
    int at = destination_.Handle();
    std::string reached = prefix_;
    std::string key;
    // Whether each folder so far was made by this unpacking (in the
    // destination, or in one it made).
    bool ours = true;
    for (const std::string& name : Names(way)) {
      reached += name;
      key += name + '/';
      if (const auto known = held_.find(key); known != held_.end()) {
        at = known->second.Handle();
        ours = ours && made_.count(key) != 0;
        reached += '/';
        continue;
      }
      const bool made = make && ::mkdirat(at, name.c_str(), 0777) == 0;
      if (make && !made && errno != EEXIST) {
        const int err = errno;
        throw EInOutError(IoCodeFromErrno(err), "Cannot make the folder \"" + reached + "\": " + std::strerror(err),
                          err);
      }
      ours = ours && made;
      if (ours) made_.insert(key);
      int fd = -1;
      while ((fd = ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)) < 0 &&
             errno == EINTR) {
      }
      if (fd < 0) {
        const int err = errno;
        if (err == ENOENT && !make) return -1;
        struct stat st {};
        const bool standing = ::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        std::string why = std::strerror(err);
        if (standing && S_ISLNK(st.st_mode))
          why = "\"" + reached + "\" is a link, not a folder, and is not followed";
        else if (standing && !S_ISDIR(st.st_mode))
          why = "\"" + reached + "\" is not a folder";
        throw EInOutError(ioWriteError, "Cannot write \"" + target + "\": " + why, err);
      }
      at = held_.emplace(key, TOpenFolder(fd)).first->second.Handle();
      reached += '/';
    }
    return at;
  }

  // The descriptor of the folder target (a member) lies in; -1 where it is
  // not held (it did not stand when looked at, and was not made yet).
  int Of(const std::string& target) const {
    const std::string key = WayOf(target);
    if (key.empty()) return destination_.Handle();
    const auto known = held_.find(key);
    return known == held_.end() ? -1 : known->second.Handle();
  }

  // Whether the folder target (a member) lies in is one this unpacking made
  // below the destination it walked to (each folder on the way made by it):
  // a folder the user whose link led to the destination could have made
  // there, and that its walk need not judge again.
  bool MadeHere(const std::string& target) const { return made_.count(WayOf(target)) != 0; }

  // Refuses in words, naming target, where a folder on its way no longer
  // stands at its name (renamed away, or another folder or a link put in
  // its place) since it was held: the user would not find the member where
  // the archive names it. Nothing was written through what stands there
  // now, as every write went through the folder's descriptor.
  void CheckInPlace(const std::string& target) const {
    struct stat held {};
    struct stat now {};
    const auto moved = [&target](std::string folder) {
      if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
      return EInOutError(ioWriteError, "Cannot write \"" + target + "\": the folder \"" + (folder.empty() ? "." : folder) +
                                           "\" was moved or replaced while the archive was unpacked; nothing was "
                                           "written through what stands at its name now");
    };
    if (::fstat(destination_.Handle(), &held) != 0 || ::stat(prefix_.empty() ? "." : prefix_.c_str(), &now) != 0 ||
        held.st_dev != now.st_dev || held.st_ino != now.st_ino)
      throw moved(prefix_);
    int parent = destination_.Handle();
    std::string reached = prefix_;
    std::string key;
    for (const std::string& name : Names(FolderPrefix(target.substr(prefix_.size())))) {
      reached += name;
      key += name + '/';
      const auto known = held_.find(key);
      if (known == held_.end() || ::fstat(known->second.Handle(), &held) != 0 ||
          ::fstatat(parent, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || held.st_dev != now.st_dev ||
          held.st_ino != now.st_ino)
        throw moved(reached);
      parent = known->second.Handle();
      reached += '/';
    }
  }

 private:
  // The folders' names on a way ("sub/./deeper/": "sub", "deeper").
  static std::vector<std::string> Names(const std::string& way) {
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start < way.size()) {
      std::size_t end = way.find('/', start);
      if (end == std::string::npos) end = way.size();
      std::string name = way.substr(start, end - start);
      start = end + 1;
      if (!name.empty() && name != ".") names.push_back(std::move(name));
    }
    return names;
  }
  // The way to the folder target (a member) lies in, as held_ knows it
  // ("sub/deeper/"; empty for the destination).
  std::string WayOf(const std::string& target) const {
    std::string key;
    for (const std::string& name : Names(FolderPrefix(target.substr(prefix_.size())))) key += name + '/';
    return key;
  }

  std::string prefix_;
  TOpenFolder destination_;
  std::map<std::string, TOpenFolder> held_;  // by the way to each ("sub/", "sub/deeper/")
  std::set<std::string> made_;               // those of them MadeHere, by the same way
};


// "<name>~tmp.<suffix>": a new file of a set's write (TFileSetWrite).
bool IsNewFileName(const std::string& name) {
  const std::size_t at = name.rfind("~tmp.");
  if (at == std::string::npos || at == 0 || at + 5 == name.size()) return false;
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(at + 5), name.end(),
                     [](unsigned char c) { return std::isxdigit(c) != 0; });
}

// RecoverUnpacking in the folder held as folderFd (folder: its path, ending
// in "/" or empty, as the sets and the words name it): every look and
// removal of its own made from the descriptor. Another user's files left
// as they are go to left.
void RecoverUnpackingAt(int folderFd, const std::string& folder, std::vector<TFileLeftAlone>& left) {
  // Members an older unpacking left waiting for their set.
  std::vector<std::string> waiting;
  // The sets whose replacement may have begun: each shapefile's and the
  // folder's, by their main file's name.
  std::vector<std::string> keys;
  // The new files of stopped writes, and the journals of other writers.
  std::vector<std::string> newFiles;
  std::vector<std::string> journals;
  const std::string journalEnding = FileSetJournalPath("");
  const std::string journalWorkEnding = journalEnding + "~tmp";
  const auto isOurs = [](const std::string& main) { return IsShapefileMain(main) || main == kFolderSetName; };
  std::unordered_set<std::string> keysSeen;
  // The work files of each set's journal ("<main>~set~tmp.<suffix>"), by
  // its main file's name: each set's recovery looks through its own, never
  // the whole listing, so that the sets of a folder of many are recovered
  // in time linear in its names.
  std::unordered_map<std::string, std::vector<std::string>> journalWork;
  // Listed once: each set's recovery below takes this listing.
  const std::vector<std::string> listed = NamesInFolderAt(folderFd);
  for (const std::string& name : listed) {
    std::string main;
    struct stat st {};
    if (name.ends_with(kOlderWaitingEnding) && !(::fstatat(folderFd, name.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode))) {
      waiting.push_back(folder + name);
      main = name.substr(0, name.size() - std::strlen(kOlderWaitingEnding));
    } else if (name.ends_with(journalEnding)) {
      main = name.substr(0, name.size() - journalEnding.size());
      if (!isOurs(main) && main != kOlderFolderSetName) journals.push_back(name);
    } else if (IsFileSetJournalName(name)) {
      // A journal a write kept at a name of its own: its set's recovery
      // finds it.
      main = name.substr(0, name.rfind(journalEnding + "."));
      if (!isOurs(main) && main != kOlderFolderSetName) journals.push_back(name);
    } else if (name.ends_with(journalWorkEnding)) {
      main = name.substr(0, name.size() - journalWorkEnding.size());
    } else if (IsNewFileName(name) && name.substr(0, name.rfind("~tmp.")).ends_with(journalEnding)) {
      // A journal's work file with its suffix: its set's recovery judges it.
      main = name.substr(0, name.rfind("~tmp.") - journalEnding.size());
      journalWork[main].push_back(name);
    } else if (IsNewFileName(name)) {
      newFiles.push_back(name);
      main = name.substr(0, name.rfind("~tmp."));
    }
    if (isOurs(main) && keysSeen.insert(main).second) keys.push_back(main);
  }
  // The sets first (their journals finished, their journals' work files
  // removed). An older unpacking's folder set was known by a name that never
  // held a file: something standing there now is no set of ours, and is
  // not followed.
  // (A main file's name that is a link has its journal where the link
  // leads: its recovery takes the whole listing.)
  const std::vector<std::string> noWork;
  for (const std::string& main : keys) {
    struct stat st {};
    const auto work = journalWork.find(main);
    const bool link = ::fstatat(folderFd, main.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
    RecoverFileSet(folder + main, {}, {}, {}, nullptr, folderFd, &left, nullptr,
                   link ? &listed : work != journalWork.end() ? &work->second : &noWork);
  }
  struct stat olderKey {};
  if (::fstatat(folderFd, kOlderFolderSetName, &olderKey, AT_SYMLINK_NOFOLLOW) != 0)
    RecoverFileSet(folder + kOlderFolderSetName, {}, {}, {}, nullptr, folderFd, &left, nullptr, &listed);
  // Then what waits for no set any more: an older unpacking's members, and
  // the new files of writes stopped before their journal that no live write
  // holds and no other writer's journal names.
  // Another user's file at such a name is that user's, and stays.
  bool removed = false;
  // Each file left alone is told once, however many another user planted.
  TLeftAloneOnce told(left);
  // Each is judged from the descriptor and removed only while its name
  // leads to the file judged: one put at the name since stays.
  const auto removeLeftover = [&removed, &told, folderFd, &folder](const std::string& path) {
    const std::size_t end = path.rfind(kOlderWaitingEnding);
    struct stat judged {};
    if (TFileLeftAlone theirs; !LeftoverRemovable(folderFd, folder, NameOfPath(path),
                                                  end == std::string::npos ? std::string() : path.substr(0, end),
                                                  &theirs, &judged)) {
      told.Add(theirs);
      return;
    }
    if (RemoveJudgedAtChecked(folderFd, NameOfPath(path), path, judged) != 0) {
      const int err = errno;
      // A file put at the name since the look stays, and is told.
      if (err == EEXIST) told.Add(LeftoverPutSince(folderFd, folder, NameOfPath(path)));
      if (err == ENOENT || err == EEXIST) return;
      errno = err;
      throw EInOutError(IoCodeFromErrno(errno), "Cannot remove \"" + path + "\": " + std::strerror(errno), errno);
    }
    removed = true;
  };
  for (const std::string& path : waiting) removeLeftover(path);
  std::vector<std::string> unheld;
  for (const std::string& name : newFiles) {
    struct stat st {};
    if (::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !FileSetFileHeld(folderFd, name))
      unheld.push_back(name);
  }
  // One a journal still in the folder names (another writer's set,
  // replaced half-way) is that set's to place, not a leftover; each
  // journal is read once, for all of them. Only what may go is looked for
  // in them: another user's file stays (and is told) whatever they name.
  std::vector<std::string> asked;
  for (const std::string& name : unheld) {
    if (LeftoverRemovable(folderFd, folder, name, std::string())) {
      asked.push_back(name);
    } else {
      removeLeftover(folder + name);
    }
  }
  const std::vector<std::string> named = NamesInJournals(folderFd, journals, asked);
  for (const std::string& name : asked) {
    if (!std::binary_search(named.begin(), named.end(), name)) removeLeftover(folder + name);
  }
  if (removed) SyncDescriptor(folderFd);
}

// Closes the map window when the extraction ends, however it ends.
class MapCloser {
 public:
  explicit MapCloser(TGIS_Viewer& map) : map_(map) {}
  ~MapCloser() {
    try {
      map_.Close();
    } catch (...) {
      // Closing frees layers; an error there must not hide the extraction's.
    }
  }
  MapCloser(const MapCloser&) = delete;
  MapCloser& operator=(const MapCloser&) = delete;

 private:
  TGIS_Viewer& map_;
};

}  // namespace

TSkardenPump SetSkardenPump(TSkardenPump pump) { return std::exchange(Pump(), std::move(pump)); }

TSkardenStop SetSkardenStop(TSkardenStop stop) { return std::exchange(Stop(), std::move(stop)); }

TProbeResult ProbeAddress(const std::string& address) {
  std::string url = address;
  const std::string lower = Lower(address);
  if (lower.find("http://") == std::string::npos && lower.rfind("https://", 0) != 0) url = "http://" + url;

  HttpRequest request = BaseRequest(url);
  request.userAgent = "InetURL:/1.0";
  request.accept = "*/*";
  request.headers = {"Cache-Control: no-cache", "Pragma: no-cache"};
  request.cookies = false;
  request.followRedirects = false;
  request.headersOnly = true;
  const HttpResponse response = HttpGet(request);

  TProbeResult result;
  if (response.status > 0) result.Status = std::to_string(response.status);
  result.NotFound = response.status == 404;
  return result;
}

std::string DownloadArchive(const std::string& address, const std::string& destination,
                            std::vector<TOwnershipChange>* ownershipChanges) {
  if (destination.empty()) return "No file to download into";
  // The archive's folder is reached as a chosen path is walked (another
  // user's link on the way, in a folder others may write, leads no
  // download elsewhere) and held: the archive is made in the folder the
  // walk reached, never in one a link put on the way since leads to.
  const THeldFolder folder(FolderOfPath(destination));
  try {
    CheckHeldFolder(destination, folder);
  } catch (const EInOutError& e) {
    return e.what();
  }
  const int folderFd = folder.Fd();
  const std::string name = NameOfPath(destination);
  // The body goes into a file with no name, which takes the destination's
  // name only once complete: a failed or killed download leaves an older
  // archive whole and nothing beside it. Where the file system cannot make
  // such a file, into a named one beside, made where nothing stood, written
  // through its descriptor and removed after a failure. Either is no more
  // open than the older archive it replaces, from before its first byte.
  const TFileOwnership like = FileOwnershipAt(folderFd, name);
  TUnnamedFile body;
  std::string part;
  int partFd = -1;
  const auto dropPart = [&] {
    if (partFd >= 0) ::close(std::exchange(partFd, -1));
    if (!part.empty()) ::unlinkat(folderFd, NameOfPath(part).c_str(), 0);
  };
  if (const int err = body.Create(folderFd, destination)) {
    if (err != EOPNOTSUPP && err != EISDIR && err != EINVAL)
      return "Cannot write \"" + destination + "\": " + std::strerror(err);
    partFd = CreateTempFileAt(folderFd, destination, part, like.known ? 0600 : 0666);
    if (partFd < 0) return "Cannot write \"" + destination + "\": " + std::strerror(errno);
  }
  TOwnershipChange given;
  if (const int err = GiveFileOwnership(body.IsOpen() ? body.Handle() : partFd, like, &given);
      err != 0 && err != EPERM && err != EOPNOTSUPP && err != ENOTSUP) {
    dropPart();
    return "Cannot write \"" + destination + "\": " + std::strerror(err);
  }

  HttpRequest request = BaseRequest(address);
  request.userAgent = "Mozilla/4.0";
  request.headers = {"Connection: Keep-Alive", "Proxy-Connection: Keep-Alive", std::string("Referer: ") + kReferer,
                     "Cache-Control: no-cache"};
  request.cookies = true;
  request.followRedirects = true;
  request.maxBytes = std::numeric_limits<std::size_t>::max();
  int writeError = 0;
  request.bodySink = [&](const char* data, std::size_t size) {
    return writeError = body.IsOpen() ? body.Write(data, size) : WriteAllChecked(partFd, data, size, part);
  };
  const HttpResponse response = HttpGet(request);
  if (!response.Succeeded()) {
    dropPart();
    if (writeError != 0) return "Cannot write \"" + destination + "\": " + std::strerror(writeError);
    return response.FailureText();
  }
  int err = 0;
  if (body.IsOpen()) {
    err = body.Place(folderFd, name, destination);
  } else {
    err = SyncDescriptor(partFd);
    if (::close(std::exchange(partFd, -1)) != 0 && err == 0) err = errno;
    if (err == 0 && RenameAtChecked(folderFd, NameOfPath(part), name, destination) != 0) err = errno;
    if (err == 0) SyncFolderAt(folderFd, destination);
  }
  if (err != 0) {
    dropPart();
    return "Cannot write \"" + destination + "\": " + std::strerror(err);
  }
  // The older archive's owner or group, where the system did not let the
  // new one keep it and that took someone's access away.
  if (ownershipChanges != nullptr && like.known && given.Lost()) {
    given.path = destination;
    ownershipChanges->push_back(std::move(given));
  }
  return {};
}

bool IsShapefileMember(const std::string& outputName) {
  // Only the file's own name counts: a folder such as "maps.shp.d" says
  // nothing of the files in it.
  const std::size_t slash = outputName.rfind('/');
  const std::string name = slash == std::string::npos ? outputName : outputName.substr(slash + 1);
  return name.find(".shp") != std::string::npos && name.find(".shp.") == std::string::npos;
}

std::vector<TFileLeftAlone> RecoverUnpacking(const std::string& folder) {
  // The folder as its caller names it, walked as the destination is (no
  // other user's link on the way in a folder others may write).
  const int fd = OpenFolderNoLink(folder);
  std::vector<TFileLeftAlone> left;
  if (fd < 0) return left;
  const TOpenFolder held(fd);
  RecoverUnpackingAt(held.Handle(), folder, left);
  return left;
}

TUnzipResult UnzipArchive(const std::string& archive, const std::string& destFolder) {
  const ZipReader reader(archive);
  std::string prefix = destFolder;
  if (!prefix.empty() && prefix.back() != '/') prefix += '/';

  // What goes where: the members that may be written, their files and the
  // folders they need.
  TUnzipResult result;
  struct TPlanned {
    std::size_t Index;
    std::string Target;
    bool Folder;
  };
  std::vector<TPlanned> planned;
  std::vector<std::string> folders;
  std::vector<std::string> targets;
  // Each looked up by name, so that the plan is made in time linear in the
  // members.
  std::unordered_set<std::string> foldersSeen;
  std::unordered_set<std::string> targetsSeen;
  // The folders on each member's way below the destination, as the archive
  // names them.
  const auto wayOf = [&prefix](const TPlanned& p) {
    return p.Folder ? p.Target.substr(prefix.size()) : FolderPrefix(p.Target.substr(prefix.size()));
  };
  const std::vector<ZipEntryInfo>& entries = reader.Entries();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const ZipEntryInfo& entry = entries[i];
    const bool writable = entry.kind == ZipEntryKind::File || entry.kind == ZipEntryKind::Folder;
    if (!writable || !StaysInside(entry.name) || NamesAWorkFile(entry.name)) {
      result.Skipped.push_back(entry.name);
      continue;
    }
    std::string target = prefix + entry.name;
    while (target.size() > 1 && target.back() == '/') target.pop_back();
    const bool folder = entry.kind == ZipEntryKind::Folder;
    planned.push_back({i, target, folder});
    if (folder) continue;
    if (targetsSeen.insert(target).second) targets.push_back(target);
    if (std::string in = FolderPrefix(target); foldersSeen.insert(in).second) folders.push_back(std::move(in));
  }
  // A file and a folder at one name (a file "c" and a member "c/x.txt", or
  // a folder "c/"): the file could never take the place of the folder the
  // other members need, so the archive is refused before anything is made.
  {
    std::unordered_set<std::string> folderWays;
    for (const TPlanned& p : planned) {
      const std::string way = PlainWay(wayOf(p));
      for (std::size_t slash = way.find('/'); slash != std::string::npos; slash = way.find('/', slash + 1))
        folderWays.insert(way.substr(0, slash));
      if (!way.empty()) folderWays.insert(way);
    }
    for (const TPlanned& p : planned) {
      if (!p.Folder && folderWays.count(PlainWay(p.Target.substr(prefix.size()))) != 0)
        throw EInOutError(ioWriteError,
                          "Cannot write \"" + p.Target +
                              "\": the archive also holds a folder of that name, whose place a file cannot take; "
                              "nothing was unpacked",
                          EISDIR);
    }
  }

  // The folders on the members' ways, held from here to the last write
  // into them. A link or anything but a folder at the name of one is
  // refused before anything is written (the destination as it was).
  TMemberFolders held(prefix);
  int openError = 0;
  if (held.OpenDestination(openError)) {
    std::unordered_set<std::string> looked;
    for (const TPlanned& p : planned) {
      if (std::string way = wayOf(p); looked.insert(way).second) held.Enter(way, p.Target, false);
    }
  }

  // The sets, in the order the archive first names them; each found by its
  // key, and each member's by its target.
  std::vector<TUnpackSet> sets;
  std::unordered_map<std::string, std::size_t> setByKey;
  std::unordered_map<std::string, std::size_t> setByTarget;
  const TMainFiles mains = MainFilesOf(targets);
  for (const std::string& target : targets) {
    const auto [set, added] = setByKey.emplace(UnpackSetKey(target, mains), sets.size());
    if (added) sets.push_back({set->first, {}, -1, nullptr});
    sets[set->second].Targets.push_back(target);
    setByTarget.emplace(target, set->second);
  }
  const auto setOf = [&sets, &setByTarget](const std::string& target) -> TUnpackSet& {
    const auto set = setByTarget.find(target);
    if (set == setByTarget.end()) throw std::logic_error("a member without its set");
    return sets[set->second];
  };
  // Each set's write acts from its folder's descriptor, held against other
  // programs' writes of the set (another unpacking of the same archive
  // waits here for this one) from the look at what a stopped write left to
  // its new files in place.
  const auto begin = [&held](TUnpackSet& set) {
    set.Folder = held.Of(set.Targets.front());
    // In a folder this unpacking made, the write acts from the descriptor
    // it made it from, and walks no way this unpacking has walked already.
    set.Write = held.MadeHere(set.Targets.front())
                    ? std::make_unique<TFileSetWrite>(set.Key, set.Folder, TFileSetWrite::TCallerWalked::Yes)
                    : std::make_unique<TFileSetWrite>(set.Key, set.Folder);
    // Unpacked, the set is made anew from the archive: another user's file
    // put at its names is none of it.
    set.Write->MakesANewSet();
    HoldSet(*set.Write);
  };
  // A member that cannot be replaced here (a file marked read-only, links
  // that lead nowhere or out of the set's folder, a folder in its place) is
  // refused before anything is written.
  const auto check = [&result](TUnpackSet& set) {
    set.Write->Recover(set.Targets);
    TLeftAloneOnce(result.LeftAlone).Add(set.Write->LeftoversLeftAlone());
    set.Write->CheckReplaceable(set.Targets);
    for (const std::string& target : set.Targets) {
      struct stat st {};
      if (::fstatat(set.Folder, NameOfPath(target).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
        throw EInOutError(ioWriteError, "Cannot write \"" + target + "\": " + std::strerror(EISDIR), EISDIR);
    }
  };
  // The sets in the folders that stand: what an earlier write stopped in
  // these folders left is dealt with first (its set finished, or its new
  // files removed), then each member's file is looked at.
  for (TUnpackSet& set : sets)
    if (held.Of(set.Targets.front()) >= 0) begin(set);
  for (const std::string& folder : folders)
    if (const int fd = held.Of(folder + kFolderSetName); fd >= 0) RecoverUnpackingAt(fd, folder, result.LeftAlone);
  for (TUnpackSet& set : sets)
    if (set.Write) check(set);

  // Every member is written whole before any takes its name, into folders
  // made and entered from the destination's, never through a link.
  if (!held.DestinationOpen() && !planned.empty()) {
    // The folders missing on the way are made as the walk comes to them,
    // each from the one above.
    if (!held.OpenDestination(openError, true))
      throw EInOutError(IoCodeFromErrno(openError),
                        "Cannot make the folder \"" + destFolder + "\": " + std::strerror(openError), openError);
  }
  std::unordered_set<std::string> entered;
  for (const TPlanned& p : planned) {
    if (std::string way = wayOf(p); entered.insert(way).second) held.Enter(way, p.Target, true);
  }
  // The sets of the folders made just now.
  for (TUnpackSet& set : sets) {
    if (set.Write) continue;
    begin(set);
    check(set);
  }
  TUnpackedMembers members;
  for (const TPlanned& p : planned) {
    if (p.Folder) continue;
    members.Write(reader, p.Index, p.Target, setOf(p.Target));
    result.Extracted.push_back(p.Target);
  }
  // Before a set's replacement and right before its first older file is
  // touched, every folder on its way still stands at its name: else the
  // members would not be where the archive names them, and the set is
  // refused in words.
  result.OwnershipChanges =
      members.PutInPlace(sets, [&held](const TUnpackSet& set) { held.CheckInPlace(set.Targets.front()); });
  return result;
}

bool StampFileDate(const std::string& path, int year, int month, int day) {
  std::tm when{};
  when.tm_year = year - 1900;
  when.tm_mon = month - 1;
  when.tm_mday = day;
  when.tm_isdst = -1;
  const std::time_t stamp = std::mktime(&when);
  // mktime carries a day that does not exist into the next month.
  if (stamp == static_cast<std::time_t>(-1) || when.tm_year != year - 1900 || when.tm_mon != month - 1 ||
      when.tm_mday != day)
    return false;
  const timespec times[2] = {{0, UTIME_OMIT}, {stamp, 0}};
  // The file its links lead to (as a chosen path's are followed), stamped by
  // its name in its folder held by the walk, never through a link put on
  // the way since.
  std::string file;
  if (FollowLinks(path, file) != 0) return false;
  const THeldFolder folder(FolderOfPath(file));
  return folder.Fd() >= 0 &&
         ::utimensat(folder.Fd(), NameOfPath(file).c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

std::string ExtractRoads(TGIS_Viewer& hiddenMap, const std::string& edgesShp, const std::string& query,
                         const std::string& extension) {
  const MapCloser closer(hiddenMap);
  // The first ".shp" of the file's own name: one in a folder's name would
  // put the roads into another folder.
  const std::size_t slash = edgesShp.rfind('/');
  const std::size_t shp = edgesShp.find(".shp", slash == std::string::npos ? 0 : slash + 1);
  const std::string roadsPath = (shp == std::string::npos ? edgesShp : edgesShp.substr(0, shp)) + extension + ".shp";

  auto* edges = new TGIS_LayerSHP;
  edges->SetPath(edgesShp);
  edges->SetName(std::filesystem::path(edgesShp).filename().string());
  try {
    hiddenMap.Add(edges);
  } catch (...) {
    delete edges;
    throw;
  }

  // Imported into its own files, the edges would be replaced by the roads.
  const FileIdentity source = FileIdentityOf(edgesShp);
  if (roadsPath == edgesShp || (source.exists && FileIdentityOf(roadsPath) == source))
    throw std::runtime_error("The roads shapefile \"" + roadsPath + "\" would replace the edges shapefile");
  // A query that does not compile selects nothing and would pass for a
  // county without roads.
  TGIS_SqlQuery compiled;
  if (compiled.Prepare(query) >= 0) throw EGIS_Exception(GIS_RS_ERR_SQLQUERY, query);

  const FileIdentity before = FileIdentityOf(roadsPath);
  // Esc stops the import at its busy poll, and a stopped import writes
  // nothing, as one that selects nothing does: told apart here, the stop
  // makes no roads file rather than an empty one.
  bool stopped = false;
  struct TBusyWatch {
    TGIS_Viewer& map;
    TGIS_BusyEvent previous;
    ~TBusyWatch() { map.OnBusy = std::move(previous); }
  } busyWatch{hiddenMap, hiddenMap.OnBusy};
  hiddenMap.OnBusy = [&hiddenMap, &stopped](void*, std::int64_t position, std::int64_t, bool& abort) {
    if (position >= 0 && hiddenMap.IsInterrupted()) abort = stopped = true;
  };
  TGIS_LayerSHP roads;
  roads.SetPath(roadsPath);
  roads.ImportLayer(edges, GisWorldExtent(), gisShapeTypeUnknown, query, false);
  if (stopped) throw ESkardenStopped();
  // With no shape selected the import writes nothing: the roads shapefile is
  // still made, empty, rather than missing or left from an earlier run.
  const FileIdentity after = FileIdentityOf(roadsPath);
  if (!after.exists || after == before) {
    // An earlier run's files go from the roads' folder held by the walk, by
    // name: another user's link on the way leads no removal elsewhere.
    const THeldFolder folder(FolderOfPath(roadsPath));
    CheckHeldFolder(roadsPath, folder);
    for (const std::string& file : {roadsPath, roads.ShxPath(), roads.DbfPath()})
      if (RemoveAtChecked(folder.Fd(), NameOfPath(file), file) != 0 && errno != ENOENT)
        throw EInOutError(IoCodeFromErrno(errno), "Cannot remove \"" + file + "\": " + std::strerror(errno), errno);
    TGIS_LayerSHP empty;
    empty.ImportStructure(*edges);
    empty.Build(roadsPath, edges->Extent, edges->GetDefaultShapeType());
  }
  return roadsPath;
}

namespace {

// The open descriptors of the files a pack reads, closed when it ends.
struct TPackedFiles {
  std::vector<int> fds;
  ~TPackedFiles() {
    for (const int fd : fds) ::close(fd);
  }
};

// The file at path, a member of the shapefile main (of owner mainOwner),
// opened to be packed as the layer's open opens a member (OpenMemberBeside,
// the member rule, from the folder held, folderFd); -1 where it is not
// packed, why (when it was there) in words.
int OpenMemberToPack(const std::string& path, const std::string& main, unsigned mainOwner, int folderFd,
                     std::string& why) {
  const TBesideOpen open = OpenMemberBeside(path, main, mainOwner, "the layer's", folderFd);
  if (open.fd < 0) {
    why = !open.refused.empty() ? open.refused : open.found ? std::strerror(open.error) : std::string();
    return -1;
  }
  // A folder of such a name is no file of the layer's, and goes untold.
  if (S_ISDIR(open.st.st_mode))
    why.clear();
  else if (!S_ISREG(open.st.st_mode))
    why = "it is not a plain file";
  else
    return open.fd;
  ::close(open.fd);
  return -1;
}

}  // namespace

std::vector<TOwnershipChange> PackShapefiles(const std::vector<std::string>& shapefiles, const std::string& archive,
                                             TZipAction action, std::vector<std::string>* leftOut) {
  std::vector<ZipFileToAdd> files;
  TPackedFiles opened;
  std::vector<std::string> left;
  for (const std::string& shapefile : shapefiles) {
    const std::filesystem::path path(shapefile);
    std::error_code ec;
    struct stat main {};
    if (!std::filesystem::is_regular_file(path, ec) || ::stat(shapefile.c_str(), &main) != 0)
      throw EInOutError(ioFileNotFound, "Cannot pack \"" + shapefile + "\": the file does not exist");
    const std::string base = path.stem().string() + ".";
    // The layer's folder is walked to once, listed through its descriptor
    // and each member opened by its name there.
    const THeldFolder folder(FolderOfPath(shapefile));
    if (folder.Fd() < 0) {
      const std::string why = FolderWalkRefused(folder.Error(), folder.Refused())
                                  ? FolderWalkFailureText(folder.Error(), folder.Refused())
                                  : std::strerror(folder.Error());
      throw EInOutError(ioReadError, "Cannot list " + FolderInWords(folder.Path()) + ": " + why, folder.Error());
    }
    std::vector<std::string> listed = NamesInFolderAt(folder.Fd());
    // The main file itself is listed where the folder could be read.
    if (listed.empty())
      throw EInOutError(ioReadError, "Cannot list " + FolderInWords(folder.Path()) + ": " + std::strerror(EACCES),
                        EACCES);
    std::vector<std::string> names;
    for (std::string& name : listed)
      if (name.size() == base.size() + 3 && name.compare(0, base.size(), base) == 0) names.push_back(std::move(name));
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      const std::string member = folder.In(name);
      std::string why;
      const int fd = OpenMemberToPack(member, shapefile, static_cast<unsigned>(main.st_uid), folder.Fd(), why);
      if (fd < 0) {
        // A link that leads nowhere, or a file gone since the listing, has
        // nothing to pack.
        if (!why.empty()) left.push_back("\"" + member + "\": " + why);
        continue;
      }
      opened.fds.push_back(fd);
      files.push_back({member, name, fd});
    }
  }
  if (leftOut != nullptr) leftOut->insert(leftOut->end(), left.begin(), left.end());
  // Every file left out: there is nothing to pack, and the archive is not
  // touched, which is said with why.
  if (files.empty() && !left.empty()) {
    std::string why;
    for (const std::string& one : left) why += (why.empty() ? "" : "; ") + one;
    throw EInOutError(ioAccessDenied,
                      "Nothing was packed into \"" + archive + "\": every file of the layers was left out (" + why +
                          "); the archive was not written",
                      EACCES);
  }
  const ZipWriteMode mode = action == TZipAction::Overwrite ? ZipWriteMode::Overwrite
                            : action == TZipAction::Replace ? ZipWriteMode::Replace
                                                            : ZipWriteMode::Update;
  // The archive is a set of one file of the user's: held, what a stopped
  // pack left finished or removed, refused in words where it may not be
  // replaced, and its new file made where nothing stood with the owner,
  // group and bits of the archive it replaces.
  TFileSetWrite write(archive);
  // Written over, the archive is a new one: another user's file put at its
  // name is none of the user's.
  if (action == TZipAction::Overwrite) write.MakesANewSet();
  HoldSet(write);
  write.Recover({archive});
  write.CheckReplaceable({archive});
  const std::string old = FileSetMainPath(archive);
  ZipWriteOutcome outcome = ZipWriteOutcome::Unchanged;
  std::string temp;
  {
    TNewFile made = write.NewFile(archive);
    temp = made.Path();
    outcome = WriteZipArchive(made.Handle(), temp, old, archive, files, mode);
  }
  switch (outcome) {
    case ZipWriteOutcome::Unchanged:
      return {};
    case ZipWriteOutcome::Emptied:
      // An archive left with no member goes.
      if (!std::filesystem::exists(old)) return {};
      write.Drop(archive);
      break;
    case ZipWriteOutcome::Written:
      write.Place(temp, archive);
      break;
  }
  write.Commit();
  return write.OwnershipChanges();
}
