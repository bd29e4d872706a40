#include "NewFiles.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "FileErrorRecord.h"
#include "FileOwnership.h"
#include "FolderWalk.h"
#include "HeldFolder.h"
#include "InOutError.h"
#include "PlatformFile.h"
#include "UnnamedFile.h"
#include "WhoseFile.h"
#include "WriteEntitlement.h"

namespace {

std::atomic<TFileWriteAccessHook> fileWriteAccessHook{nullptr};

}  // namespace

int CreateNewFileAt(int folderFd, const std::string& name, const std::string& checkPath, const TFileOwnership& like,
                    unsigned newMode, TOwnershipChange* change) {
  const auto fail = [](int err) {
    lastFileError = err;
    errno = err;
    return -1;
  };
  if (const int err = CheckFileChange(TFileChange::Create, checkPath)) return fail(err);
  int fd = -1;
  // Readable by its owner alone until it has what it is given: like's, or
  // what any file made in its folder with newMode gets.
  while ((fd = ::openat(folderFd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                        0600)) < 0 &&
         errno == EINTR) {
  }
  if (fd < 0) return fail(errno);
  int given = 0;
  if (like.known) {
    given = GiveFileOwnership(fd, like, change);
  } else if (name.find('/') == std::string::npos) {
    given = GiveNewFileOwnership(fd, folderFd, newMode);
  } else {
    // A path from folderFd: the folder it names is the one the file is in.
    const int folder = ::openat(folderFd, FolderOfPath(name).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    given = folder >= 0 ? GiveNewFileOwnership(fd, folder, newMode) : errno;
    if (folder >= 0) ::close(folder);
  }
  if (const int err = given) {
    if (err != EPERM && err != EOPNOTSUPP && err != ENOTSUP) {
      const FileIdentity made = FileIdentityOfDescriptor(fd);
      ::close(fd);
      // Only the file made goes, never one put at its name since.
      if (NameLeadsToFileAt(folderFd, name, made)) ::unlinkat(folderFd, name.c_str(), 0);
      return fail(err);
    }
  }
  return fd;
}

int CreateWorkFileAt(int folderFd, const std::string& name, const std::string& checkPath, const TFileOwnership& like,
                     unsigned newMode, TOwnershipChange* change) {
  for (int attempt = 0; attempt < 10; ++attempt) {
    const int fd = CreateNewFileAt(folderFd, name, checkPath, like, newMode, change);
    if (fd >= 0 || errno != EEXIST) return fd;
    // What a stopped write of the caller's left there is the running
    // user's own plain file, or a link, which goes itself where the folder
    // lets this user remove it. Anything else is not the caller's to take
    // away, whoever may remove it: another user's file stays, and the write
    // is refused in words naming it. What stands there is judged each time,
    // and removed only while the name leads to the file judged.
    struct stat st {};
    if (!FileIdentityAt(folderFd, name, &st).exists) continue;
    if (!MayTakeAwayFromWorkName(folderFd, st)) {
      throw EWriteRefused(checkPath, WorkNameTakenWords(checkPath, st), EEXIST);
    }
    if (RemoveJudgedAtChecked(folderFd, name, checkPath, st) != 0 && errno != ENOENT && errno != EEXIST) {
      lastFileError = errno;
      return -1;
    }
  }
  lastFileError = EEXIST;
  errno = EEXIST;
  return -1;
}

// The path forms are the folder forms from the current folder: one way of
// making a new file, whichever names it.
int CreateNewFile(const std::string& path, const TFileOwnership& like, unsigned newMode, TOwnershipChange* change) {
  return CreateNewFileAt(AT_FDCWD, path, path, like, newMode, change);
}

int CreateWorkFile(const std::string& path, const TFileOwnership& like, unsigned newMode, TOwnershipChange* change) {
  return CreateWorkFileAt(AT_FDCWD, path, path, like, newMode, change);
}

TNewFile::~TNewFile() {
  if (fd_ >= 0) ::close(fd_);
}

TNewFile::TNewFile(TNewFile&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)) {}

TNewFile& TNewFile::operator=(TNewFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    path_ = std::move(other.path_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

int TNewFile::Take() { return std::exchange(fd_, -1); }

TFileWriteAccessHook SetFileWriteAccessHook(TFileWriteAccessHook hook) { return fileWriteAccessHook.exchange(hook); }

namespace {

// Refuses the write of path in words where the system refused the look
// (err): "the file is read-only" where the file (name in the folder
// folderFd, as flags look at it) has no write bit, else the system's
// reason. Any other answer refuses nothing.
void RefuseWhereNotWritable(int err, const std::string& path, int folderFd, const std::string& name, int flags) {
  if (err != EACCES && err != EPERM) return;
  struct stat st {};
  if (::fstatat(folderFd, name.c_str(), &st, flags) == 0 && (st.st_mode & 0222) == 0) throw EReadOnlyFile(path, err);
  throw EWriteRefused(path, std::strerror(err), err);
}

// Refuses the write of path in words naming the owner of its file (name in
// the folder folderFd, as flags look at it; folder, that folder's path)
// where the folder's sticky bit lets only a file's owner, the folder's and
// the superuser replace it and this program's user is none of them: the
// system would refuse the rename that puts the new file in place, once it
// was written.
void RefuseWhereOwnerAloneMayReplace(int folderFd, const std::string& name, int flags, const std::string& path,
                                     const std::string& folder) {
  const auto self = static_cast<unsigned>(::geteuid());
  if (self == 0) return;
  struct stat fs {};
  if ((folderFd == AT_FDCWD ? ::stat(folder.empty() ? "." : folder.c_str(), &fs) : ::fstat(folderFd, &fs)) != 0 ||
      StickyBitLets(fs, self))
    return;
  struct stat st {};
  if (::fstatat(folderFd, name.c_str(), &st, flags) != 0 || S_ISDIR(st.st_mode) ||
      StickyBitLets(fs, self, static_cast<unsigned>(st.st_uid)))
    return;
  throw EWriteRefused(path,
                      "it belongs to " + UserNameWords(static_cast<unsigned>(st.st_uid)) + ", and its folder " +
                          FolderInWords(folder) +
                          " has the sticky bit, which lets only the owner of a file there (or of the folder) "
                          "replace or remove it",
                      EPERM);
}

}  // namespace

void CheckMayWrite(const std::string& path, const std::string& realPath) {
  RefuseWhereNotWritable(MayWriteFile(realPath), path, AT_FDCWD, realPath, 0);
  RefuseWhereOwnerAloneMayReplace(AT_FDCWD, realPath, 0, path, FolderOfPath(realPath));
}

void CheckMayWriteAt(int folderFd, const std::string& name, const std::string& path, const std::string& realPath) {
  int err = 0;
  if (const TFileWriteAccessHook hook = fileWriteAccessHook.load(std::memory_order_relaxed)) err = hook(realPath);
  if (err == 0 && ::faccessat(folderFd, name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0) err = errno;
  RefuseWhereNotWritable(err, path, folderFd, name, AT_SYMLINK_NOFOLLOW);
  RefuseWhereOwnerAloneMayReplace(folderFd, name, AT_SYMLINK_NOFOLLOW, path, FolderOfPath(realPath));
}

int MayWriteFile(const std::string& path) {
  if (const TFileWriteAccessHook hook = fileWriteAccessHook.load(std::memory_order_relaxed)) {
    if (const int err = hook(path)) return err;
  }
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0) return 0;
  // Nothing there is nothing to refuse.
  return errno == ENOENT ? 0 : errno;
}

std::uint64_t RandomBits() {
  static std::atomic<std::uint64_t> sequence{0};
  std::uint64_t bits = 0;
  if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
    bits = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
           (static_cast<std::uint64_t>(::getpid()) << 40);
  }
  return bits + sequence.fetch_add(0x9E3779B97F4A7C15u);
}

std::string HexDigits(std::uint64_t bits) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(bits));
  return text;
}

std::string TempNameBeside(const std::string& target) {
  const std::string folder = FolderOfPath(target);
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::uint64_t bits = RandomBits();
  std::string name = "~orv";
  for (int i = 0; i < 8; ++i, bits /= 36) name += kLetters[bits % 36];
  name += ".tmp";
  return folder + name;
}

int CreateTempFileBeside(const std::string& target, std::string& tempPath, unsigned mode) {
  return CreateTempFileAt(AT_FDCWD, target, tempPath, mode);
}

int CreateTempFileAt(int folderFd, const std::string& target, std::string& tempPath, unsigned mode) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    tempPath = TempNameBeside(target);
    if (const int err = CheckFileChange(TFileChange::Create, tempPath)) {
      errno = err;
      return -1;
    }
    // From the current folder the path itself, else its name in the folder.
    const std::string at = folderFd == AT_FDCWD ? tempPath : NameOfPath(tempPath);
    const int fd = ::openat(folderFd, at.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 0777);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

namespace {

[[noreturn]] void RaiseErrno(int err, const std::string& what, const std::string& path) {
  throw EInOutError(IoCodeFromErrno(err), what + " \"" + path + "\": " + std::strerror(err), err);
}

// The new file written for path was replaced at its name before it was put
// in place (another program or user put another file there).
[[noreturn]] void RaiseNewFileReplaced(const std::string& path) {
  throw EWriteRefused(path,
                      "the name of the new file written for it leads to another file now (another program or user "
                      "put it there), which was left alone; the file is as it was",
                      EEXIST);
}

// A work file's name taken by another file before the work file was named
// (another program or user put it there since its caller took away what
// stood there): it stays.
[[noreturn]] void RaiseWorkNameTaken(const std::string& path) {
  throw EWriteRefused(path, "another file was put at its name meanwhile (by another program or user) and was left alone",
                      EEXIST);
}

// Gives the new file of a replacement the owner, group and permissions of
// like (those of the file it replaces), or, where there was none, the mode
// when it is 0 or more; 0 or an errno value.
int GiveReplacement(int fd, const TFileOwnership& like, int mode, TOwnershipChange& change) {
  if (like.known) return GiveFileOwnership(fd, like, &change);
  return mode >= 0 && ::fchmod(fd, static_cast<mode_t>(mode)) != 0 ? errno : 0;
}

// Where the file system allows it, the new contents are written to a file
// with no name at all and named only once flushed, as they replace the old:
// a stop while writing leaves nothing behind. The file gets what
// GiveReplacement gives. Gives true when the file was replaced, false when
// such a file cannot be made here (the caller then writes under a temporary
// name); raises on a write or rename failure.
bool ReplaceThroughUnnamedFile(int folderFd, const std::string& target, const std::string& path,
                               std::string_view bytes, const TFileOwnership& like, int mode, TLinkRule links,
                               TOwnershipChange& change, FileIdentity& made) {
  TUnnamedFile file;
  if (const int err = file.Create(folderFd, target)) {
    // A file system without unnamed files says so in one of these ways.
    if (err == EOPNOTSUPP || err == EISDIR || err == EINVAL) return false;
    RaiseErrno(err, "Cannot write", path);
  }
  if (const int err = GiveReplacement(file.Handle(), like, mode, change))
    RaiseErrno(err, "Cannot set the permissions of", path);
  if (const int err = file.Write(bytes.data(), bytes.size())) RaiseErrno(err, "Cannot write", path);
  made = FileIdentityOfDescriptor(file.Handle());
  const bool work = links == TLinkRule::WorkFile;
  if (const int err = file.Place(folderFd, NameOfPath(target), target, work)) {
    // No /proc to name the file through: write it under a name instead.
    if (err == ENOENT || err == EPERM || err == EOPNOTSUPP) return false;
    if (err == EEXIST && work && FileIdentityAt(folderFd, NameOfPath(target)).exists) RaiseWorkNameTaken(path);
    if (err == EEXIST) RaiseNewFileReplaced(path);
    RaiseErrno(err, "Cannot replace", path);
  }
  return true;
}

}  // namespace

std::string LinkLeadingNowhereText(const std::string& path) {
  std::string at = path;
  int hop = 0;
  for (; hop <= 40; ++hop) {
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    std::string text(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    const ssize_t got = ::readlink(at.c_str(), text.data(), text.size());
    if (got < 0 || static_cast<std::size_t>(got) >= text.size()) break;
    text.resize(static_cast<std::size_t>(got));
    at = !text.empty() && text[0] == '/' ? text : FolderOfPath(at) + text;
  }
  // No link there (any more): nothing to name but the system's reason.
  if (hop == 0) return std::strerror(ENOENT);
  const std::string folder = FolderOfPath(at);
  struct stat fs {};
  const bool folderThere = ::stat(folder.empty() ? "." : folder.c_str(), &fs) == 0 && S_ISDIR(fs.st_mode);
  return "it is a link that leads nowhere (to \"" + at + "\", " +
         (folderThere ? "where no file is)" : "in a folder that does not exist)");
}

TOwnershipChange ReplaceFileContents(const std::string& path, std::string_view bytes, int mode, TLinkRule links,
                                     const TFileOwnership* given) {
  // Through a link the file it leads to is replaced, where it lies; a work
  // file of the program's own takes its name only where nothing stands.
  std::string target = path;
  if (links == TLinkRule::Followed) {
    TRefusedLink refused;
    if (const int err = FollowLinks(path, target, &refused)) {
      if (err == EACCES) throw EWriteRefused(path, RefusedLinkText(refused), err);
      if (err == ENOENT) throw EWriteRefused(path, LinkLeadingNowhereText(path), err);
      RaiseErrno(err, "Cannot write", path);
    }
    // A link to a name where no file is, is no file of the user's to
    // replace: another user who may write the folder may have put it there,
    // to have a file made where it points.
    struct stat at {};
    if (target != path && ::lstat(target.c_str(), &at) != 0)
      throw EWriteRefused(path, LinkLeadingNowhereText(path), ENOENT);
  }
  // The folder written in is reached as a chosen path is walked, and held:
  // another user's link on the way, in a folder others may write, leads no
  // write elsewhere, nor does one put on the way after the walk.
  const THeldFolder folder(FolderOfPath(target));
  CheckHeldFolder(path, folder);
  return ReplaceFileContentsAt(folder.Fd(), target, path, bytes, mode, links, given);
}

TOwnershipChange ReplaceFileContentsAt(int folderFd, const std::string& target, const std::string& path,
                                       std::string_view bytes, int mode, TLinkRule links,
                                       const TFileOwnership* given, FileIdentity* madeOut) {
  const std::string name = NameOfPath(target);
  if (links == TLinkRule::WorkFile && FileIdentityAt(folderFd, name).exists) RaiseWorkNameTaken(path);
  struct stat st {};
  const bool exists = links == TLinkRule::Followed
                          ? ::fstatat(folderFd, name.c_str(), &st, 0) == 0
                          : ::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
  if (exists && S_ISDIR(st.st_mode)) RaiseErrno(EISDIR, "Cannot write", path);
  // A file this program may not write is left as it is, not replaced
  // through its folder.
  if (exists) CheckMayWriteAt(folderFd, name, path, target);
  // The old file's owner, group and mode (the mode asked for instead, when
  // one is); a new file gets the mode asked for, else what the umask gives.
  // A work file takes nothing of what stood at its name.
  TFileOwnership like;
  if (exists && links == TLinkRule::Followed) {
    const int old = ::openat(folderFd, name.c_str(), O_PATH | O_CLOEXEC);
    like = FileOwnershipOfDescriptor(old);
    if (old >= 0) ::close(old);
  }
  if (given != nullptr && given->known) like = *given;
  if (mode >= 0) like.mode = static_cast<unsigned>(mode);
  const int newMode = like.known ? -1 : mode;
  TOwnershipChange change;
  change.path = path;
  FileIdentity unnamed;
  if (ReplaceThroughUnnamedFile(folderFd, target, path, bytes, like, newMode, links, change, unnamed)) {
    if (madeOut != nullptr) *madeOut = unnamed;
    return change;
  }

  // Readable by this program's user alone until it has what it is given.
  std::string temp;
  int fd = CreateTempFileAt(folderFd, target, temp, like.known || newMode >= 0 ? 0600 : 0666);
  if (fd < 0) RaiseErrno(errno, "Cannot write", path);
  const std::string tempName = NameOfPath(temp);
  const auto fail = [&](int err, const char* what) {
    if (fd >= 0) ::close(fd);
    ::unlinkat(folderFd, tempName.c_str(), 0);
    RaiseErrno(err, what, path);
  };
  if (const int err = GiveReplacement(fd, like, newMode, change)) fail(err, "Cannot set the permissions of");
  if (const int err = WriteAllChecked(fd, bytes.data(), bytes.size(), temp)) fail(err, "Cannot write");
  if (const int err = SyncDescriptor(fd)) fail(err, "Cannot write");
  const FileIdentity made = FileIdentityOfDescriptor(fd);
  const int closed = ::close(fd);
  fd = -1;
  if (closed != 0) fail(errno, "Cannot write");
  if (const int err = CheckFileChange(TFileChange::Rename, target)) fail(err, "Cannot replace");
  if (!NameLeadsToFileAt(folderFd, tempName, made)) RaiseNewFileReplaced(path);
  if (links == TLinkRule::WorkFile) {
    if (const int err = RenameAtLeavingWhatStands(folderFd, tempName, name)) {
      ::unlinkat(folderFd, tempName.c_str(), 0);
      if (err == EEXIST) RaiseWorkNameTaken(path);
      RaiseErrno(err, "Cannot replace", path);
    }
  } else if (::renameat(folderFd, tempName.c_str(), folderFd, name.c_str()) != 0) {
    fail(errno, "Cannot replace");
  }
  SyncFolderAt(folderFd, target);
  if (madeOut != nullptr) *madeOut = made;
  return change;
}
