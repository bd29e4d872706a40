#include "PlatformFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/posix_acl.h>
#include <linux/posix_acl_xattr.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <tuple>
#include <utility>

#include "InOutError.h"
#include "UnnamedFile.h"
#include "WhoseFile.h"
#include "WriteEntitlement.h"

int IoCodeFromErrno(int err) {
  switch (err) {
    case 0: return ioOk;
    case ENOENT: return ioFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return ioPathNotFound;
    case EMFILE:
    case ENFILE: return ioTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY: return ioAccessDenied;
    case EBADF: return ioInvalidHandle;
    case EAGAIN:
    case EDEADLK: return ioLockViolation;
    case ENOSPC:
    case EFBIG:
    case EDQUOT: return ioWriteError;
    case EIO: return ioReadError;
    case ENOMEM: return 8;
    case EINVAL: return 12;  // invalid access code
    default: return 31;  // general failure
  }
}

namespace {

std::atomic<TFileChangeHook> fileChangeHook{nullptr};
std::atomic<bool> diskFlushesSkipped{false};
thread_local int lastFileError = 0;

// A PlatformFile call failing with err: remembered, and given as its code.
int Failed(int err) {
  lastFileError = err;
  return IoCodeFromErrno(err);
}

// A PlatformFile call failing with code for a reason the system did not
// give (a handle not open or not for writing, a range no lock may take):
// an earlier failure's reason is not this one's.
int Refused(int code) {
  lastFileError = 0;
  return code;
}

}  // namespace

int LastFileError() { return lastFileError; }

int SystemErrorBehind(int code) {
  const int err = lastFileError;
  return err != 0 && IoCodeFromErrno(err) == code ? err : 0;
}

TFileChangeHook SetFileChangeHook(TFileChangeHook hook) { return fileChangeHook.exchange(hook); }

int CheckFileChange(TFileChange change, const std::string& path) {
  const TFileChangeHook hook = fileChangeHook.load(std::memory_order_relaxed);
  return hook == nullptr ? 0 : hook(change, path);
}

int RenameFileChecked(const std::string& from, const std::string& to) {
  if (const int err = CheckFileChange(TFileChange::Rename, to)) {
    errno = err;
    return -1;
  }
  return ::rename(from.c_str(), to.c_str());
}

int RemoveFileChecked(const std::string& path) {
  if (const int err = CheckFileChange(TFileChange::Remove, path)) {
    errno = err;
    return -1;
  }
  return ::unlink(path.c_str());
}

bool SetDiskFlushesSkipped(bool skipped) { return diskFlushesSkipped.exchange(skipped); }

int SyncDescriptor(int fd) {
  if (diskFlushesSkipped.load(std::memory_order_relaxed)) return 0;
  return ::fsync(fd) == 0 ? 0 : errno;
}

int SyncFolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::string folder =
      slash == std::string::npos ? std::string(".") : (slash == 0 ? std::string("/") : path.substr(0, slash));
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int rc = SyncDescriptor(fd);
  ::close(fd);
  // Some file systems cannot flush a folder; nothing more can be done there.
  return rc == EINVAL ? 0 : rc;
}

int SyncFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int rc = SyncDescriptor(fd);
  ::close(fd);
  return rc;
}

std::string FolderOfPath(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NameOfPath(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FolderInWords(std::string folder) {
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return "\"" + (folder.empty() ? std::string(".") : folder) + "\"";
}

namespace {

std::atomic<TFileWriteAccessHook> fileWriteAccessHook{nullptr};

}  // namespace

std::string RefusedLinkText(const TRefusedLink& link) {
  const std::string whose = "a link of another user's (" + UserNameWords(link.uid) + ") in " +
                            FolderInWords(link.folder) + ", a folder others may write, which is not followed";
  if (!link.onTheWay) return "it is " + whose;
  return "the folder " + FolderInWords(link.path) + " on its way is " + whose;
}

int FollowLinks(const std::string& path, std::string& resolved, TRefusedLink* refused) {
  std::string at = path;
  // Another user's link read last, judged where it leads once that folder
  // is reached (toJudge false where the last link read is none).
  TRefusedLink led;
  bool toJudge = false;
  // As many links as the system itself follows in one path.
  for (int hop = 0; hop <= 40; ++hop) {
    struct stat st {};
    // A name that is no link is itself, whatever its folders (the writer
    // walks them): looked at by its path alone, which costs one call. A
    // path too long for the system to look at in one call is walked.
    if (hop == 0 && (::lstat(at.c_str(), &st) == 0 ? !S_ISLNK(st.st_mode) : errno != ENAMETOOLONG)) {
      resolved = at;
      return 0;
    }
    // A link is judged and read in its folder reached as a chosen path is
    // walked: the file is made or replaced where it leads, so the link
    // followed must be the one in the folder the walk reaches, through no
    // link on that way that the walk does not follow; and where it leads,
    // that folder must be there and reached the same way.
    TRefusedLink onTheWay;
    const int fd = OpenFolderNoLink(FolderOfPath(at), &onTheWay);
    if (fd < 0) {
      const int err = errno;
      if (err == EACCES && !onTheWay.path.empty()) {
        if (refused != nullptr) *refused = onTheWay;
        return EACCES;
      }
      if (err == ELOOP) return ELOOP;
      // Another user's link into a folder not there leads nowhere that
      // user could be shown to write.
      if (toJudge) {
        if (refused != nullptr) *refused = led;
        return EACCES;
      }
      return ENOENT;
    }
    const std::string name = NameOfPath(at);
    if (toJudge && !AnothersLinkFollowed(led.uid, fd, name)) {
      ::close(fd);
      if (refused != nullptr) *refused = led;
      return EACCES;
    }
    if (name.empty() || ::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode)) {
      ::close(fd);
      resolved = at;
      return 0;
    }
    toJudge = AnothersLink(st);
    led = {at, FolderOfPath(at), static_cast<unsigned>(st.st_uid)};
    std::string text(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    const ssize_t got = ::readlinkat(fd, name.c_str(), text.data(), text.size());
    const int err = errno;
    ::close(fd);
    if (got < 0) return err;
    // A link changed while it was read is read again.
    if (static_cast<std::size_t>(got) >= text.size()) {
      --hop;
      toJudge = false;
      continue;
    }
    text.resize(static_cast<std::size_t>(got));
    at = !text.empty() && text[0] == '/' ? text : FolderOfPath(at) + text;
  }
  return ELOOP;
}

namespace {

TFileOwnership OwnershipOfStat(const struct stat& st) {
  TFileOwnership o;
  if (!S_ISREG(st.st_mode)) return o;
  o.known = true;
  o.mode = static_cast<unsigned>(st.st_mode & 07777);
  o.uid = static_cast<unsigned>(st.st_uid);
  o.gid = static_cast<unsigned>(st.st_gid);
  return o;
}

// The extended attribute that holds a file's access list beyond its bits.
constexpr const char* kAccessListAttribute = "system.posix_acl_access";

// The extended attribute that holds a folder's default access list, which
// the system gives every file made in it.
constexpr const char* kDefaultAccessListAttribute = "system.posix_acl_default";

// The access list of the file fd names (opened with O_PATH: nothing of the
// file is opened, so a file this user may not read, or a device, is looked
// at alike), read through /proc, still that file; empty where it has none,
// its file system keeps none, or there is no /proc to read it through.
// With attribute, that list instead (a folder's default one).
std::string AccessListOfPathDescriptor(int fd, const char* attribute = kAccessListAttribute) {
  char self[32];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  std::string acl(256, '\0');
  for (int attempt = 0; attempt < 4; ++attempt) {
    const ssize_t got = ::getxattr(self, attribute, acl.data(), acl.size());
    if (got >= 0) {
      acl.resize(static_cast<std::size_t>(got));
      return acl;
    }
    if (errno != ERANGE) break;
    // Grown since it was asked for: asked for its size again.
    const ssize_t size = ::getxattr(self, attribute, nullptr, 0);
    if (size <= 0) break;
    acl.assign(static_cast<std::size_t>(size), '\0');
  }
  return {};
}

// Gives the new file fd the access list acl, or takes away the one it has
// (its folder's default one) where acl is empty. 0, or the errno value of
// the failure; nothing to do where the file system keeps no access lists.
int GiveAccessList(int fd, const std::string& acl) {
  if (!acl.empty()) {
    if (::fsetxattr(fd, kAccessListAttribute, acl.data(), acl.size(), 0) == 0) return 0;
    const int err = errno;
    if (err == EOPNOTSUPP) return 0;
    // What the folder gave it goes all the same: never more open than the
    // file it replaces.
    (void)::fremovexattr(fd, kAccessListAttribute);
    return err;
  }
  if (::fremovexattr(fd, kAccessListAttribute) == 0 || errno == ENODATA || errno == EOPNOTSUPP) return 0;
  return errno;
}

}  // namespace

TFileOwnership FileOwnershipAt(int folderFd, const std::string& name, FileIdentity* seen) {
  // One opening of what stands at the name gives its identity, its bits and
  // its access list: never the bits of one file with the identity or the
  // list of another put at the name between two looks.
  const int fd = ::openat(folderFd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  const TFileOwnership o = FileOwnershipOfDescriptor(fd, seen);
  if (fd >= 0) ::close(fd);
  return o;
}

TFileOwnership FileOwnershipOfDescriptor(int fd, FileIdentity* identity) {
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    if (identity != nullptr) *identity = {};
    return {};
  }
  if (identity != nullptr)
    *identity = {true, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  TFileOwnership o = OwnershipOfStat(st);
  // The access list too, or the file made like it would lose the named
  // users the old one had.
  if (o.known) o.acl = AccessListOfPathDescriptor(fd);
  return o;
}

TFileOwnership FileOwnershipOf(const std::string& path) {
  const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
  const TFileOwnership o = FileOwnershipOfDescriptor(fd);
  if (fd >= 0) ::close(fd);
  return o;
}

int GiveFileOwnership(const std::string& path, const TFileOwnership& like) {
  if (!like.known) return 0;
  // Never waits on a pipe put at the name: only a plain file is given
  // anything.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return errno;
  struct stat st {};
  int err = ::fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : EINVAL;
  if (err == 0) err = GiveFileOwnership(fd, like);
  ::close(fd);
  return err;
}

namespace {

// The read and write bits of a class (owner 6, group 3, others 0) of mode.
unsigned AccessBits(unsigned mode, int shift) { return (mode >> shift) & 06u; }

}  // namespace

unsigned TOwnershipChange::GroupLost() const {
  if (!before.known || !after.known || before.gid == after.gid) return 0;
  return AccessBits(before.mode, 3) & ~AccessBits(before.mode, 0);
}

unsigned TOwnershipChange::OwnerLost() const {
  if (!before.known || !after.known || before.uid == after.uid || before.uid == 0) return 0;
  return AccessBits(before.mode, 6) & ~(AccessBits(before.mode, 3) | AccessBits(before.mode, 0));
}

int GiveFileOwnership(int fd, const TFileOwnership& like, TOwnershipChange* change) {
  if (!like.known) return 0;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return errno;
  // The owner first: giving a file away may clear bits of its mode, which
  // are set after. A program that may not give files away may
  // still give them a group its user belongs to.
  if (st.st_uid != static_cast<uid_t>(like.uid) || st.st_gid != static_cast<gid_t>(like.gid)) {
    if (::fchown(fd, static_cast<uid_t>(like.uid), static_cast<gid_t>(like.gid)) != 0 &&
        st.st_gid != static_cast<gid_t>(like.gid)) {
      (void)::fchown(fd, static_cast<uid_t>(-1), static_cast<gid_t>(like.gid));
    }
    if (::fstat(fd, &st) != 0) return errno;
  }
  // The access list before the bits: the bits set after it cap what it
  // gives named users and groups (its mask) as they cap the group.
  if (const int err = GiveAccessList(fd, like.acl)) return err;
  // A group other than like's has no more than others had: its members
  // were others to the old file.
  // Never a set-user-id or set-group-id bit is ever given:
  // a file made data has no use for
  // one, and one taken from the file replaced (another user's program, a
  // link's target) would run given program as whoever the bits file holds.
  unsigned mode = like.mode & 07777 & ~static_cast<unsigned>(S_ISUID | S_ISGID);
  if (st.st_gid != static_cast<gid_t>(like.gid)) mode = (mode & ~070u) | ((mode & 07u & (mode >> 3)) << 3);
  if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) return errno;
  if (change != nullptr) {
    change->before = like;
    change->after = {true, mode, static_cast<unsigned>(st.st_uid), static_cast<unsigned>(st.st_gid)};
  }
  return 0;
}

namespace {

// The umask the system applies to this process's new files, as it tells it
// (/proc/self/status), read for each new file: umask(2) cannot read it
// without setting it for the whole process a moment, when a file another
// thread makes would take the wrong one, and the program may change it
// while it runs. A system that does not tell it is taken to have the
// usual 022.
unsigned ProcessUmask() {
  constexpr unsigned kUsual = 022;
  const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return kUsual;
  // The umask is told on the second line, after the program's name.
  char text[1024];
  ssize_t got = -1;
  while ((got = ::read(fd, text, sizeof text - 1)) < 0 && errno == EINTR) {
  }
  ::close(fd);
  if (got <= 0) return kUsual;
  text[got] = '\0';
  const char* at = std::strstr(text, "\nUmask:");
  if (at == nullptr) return kUsual;
  at += std::strlen("\nUmask:");
  while (*at == ' ' || *at == '\t') ++at;
  unsigned mask = 0;
  const char* digits = at;
  for (; *at >= '0' && *at <= '7'; ++at) mask = mask * 8 + static_cast<unsigned>(*at - '0');
  return at == digits ? kUsual : mask & 0777;
}

// The default access list of the folder folderFd (which may only name it,
// O_PATH); empty where it has none or its file system keeps none.
std::string DefaultAccessListOf(int folderFd) {
  std::string acl(256, '\0');
  const ssize_t got = ::fgetxattr(folderFd, kDefaultAccessListAttribute, acl.data(), acl.size());
  if (got >= 0) {
    acl.resize(static_cast<std::size_t>(got));
    return acl;
  }
  // A descriptor that only names the folder is read through /proc; a
  // longer list likewise, at its size.
  if (errno == EBADF || errno == ERANGE) return AccessListOfPathDescriptor(folderFd, kDefaultAccessListAttribute);
  return {};
}

// What the system gives a file made with the bits requested in a folder
// whose default access list is list (its bytes as the system keeps them),
// worked out as the system works it out: the list is copied; the owner's
// and others' entries keep only the bits requested, and so does the mask
// (the group's entry where there is no mask), which caps the group and
// the named users and groups; the file's bits are those entries' (the
// umask plays no part). The file keeps the list where it has a mask or
// named entries (else its bits tell it all). False where list is not one
// the system would keep.
bool GivenByDefaultList(std::string list, unsigned requested, unsigned& mode, std::string& acl) {
  constexpr std::size_t kHeader = sizeof(posix_acl_xattr_header);
  constexpr std::size_t kEntry = sizeof(posix_acl_xattr_entry);
  if (list.size() < kHeader + kEntry || (list.size() - kHeader) % kEntry != 0) return false;
  // Little-endian, whatever the machine's order.
  const auto get = [&list](std::size_t at, int bytes) {
    unsigned value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(list[at + i]);
    return value;
  };
  const auto setPerm = [&list](std::size_t entry, unsigned perm) {
    list[entry + 2] = static_cast<char>(perm & 0xff);
    list[entry + 3] = 0;
  };
  if (get(0, 4) != POSIX_ACL_XATTR_VERSION) return false;
  unsigned m = requested & 0777;
  bool keep = false;
  std::size_t group = 0;
  std::size_t mask = 0;
  for (std::size_t entry = kHeader; entry < list.size(); entry += kEntry) {
    const unsigned perm = get(entry + 2, 2);
    switch (get(entry, 2)) {
      case ACL_USER_OBJ:
        setPerm(entry, perm & (m >> 6) & 7);
        m &= ((perm & (m >> 6) & 7) << 6) | ~0700u;
        break;
      case ACL_OTHER:
        setPerm(entry, perm & m & 7);
        m &= (perm & m & 7) | ~07u;
        break;
      case ACL_USER:
      case ACL_GROUP: keep = true; break;
      case ACL_GROUP_OBJ: group = entry; break;
      case ACL_MASK:
        mask = entry;
        keep = true;
        break;
      default: return false;
    }
  }
  const std::size_t cap = mask != 0 ? mask : group;
  if (cap == 0) return false;
  const unsigned capPerm = get(cap + 2, 2) & (m >> 3) & 7;
  setPerm(cap, capPerm);
  m &= (capPerm << 3) | ~070u;
  mode = m & 0777;
  acl = keep ? list : std::string();
  return true;
}

}  // namespace

int GiveNewFileOwnership(int fd, int folderFd, unsigned requested) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return errno;
  // Its owner and group are the ones the system gave it (the folder's
  // group, in a folder with the set-group-id bit).
  TFileOwnership fresh{true, 0, static_cast<unsigned>(st.st_uid), static_cast<unsigned>(st.st_gid)};
  const int folder = folderFd == AT_FDCWD ? ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC) : folderFd;
  const bool listed = folder >= 0 && GivenByDefaultList(DefaultAccessListOf(folder), requested, fresh.mode, fresh.acl);
  if (folder >= 0 && folder != folderFd) ::close(folder);
  if (!listed) fresh.mode = requested & 0777 & ~ProcessUmask();
  return GiveFileOwnership(fd, fresh);
}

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
      throw EWriteRefused(checkPath,
                          LeftAloneText({checkPath, static_cast<unsigned>(st.st_uid), std::string(),
                                         S_ISDIR(st.st_mode) ? " and is a folder at the name of a work file of this write"
                                                             : " and stands at the name of a work file of this write"}),
                          EEXIST);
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

namespace {

std::string GroupName(unsigned gid) {
  struct group gr {};
  struct group* found = nullptr;
  std::string buffer(16384, '\0');
  if (::getgrgid_r(static_cast<gid_t>(gid), &gr, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
    return "\"" + std::string(found->gr_name) + "\"";
  return "number " + std::to_string(gid);
}

std::string AccessWords(unsigned bits) {
  if (bits == 06u) return "read or write";
  return bits == 04u ? "read" : "write";
}

// "\"a\"", "\"a\" and \"b\"", "\"a\", \"b\" and \"c\"".
std::string FileList(const std::vector<std::string>& paths) {
  std::string text;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (i > 0) text += i + 1 == paths.size() ? " and " : ", ";
    text += "\"" + paths[i] + "\"";
  }
  return text;
}

}  // namespace

std::string OwnershipChangesText(const std::vector<TOwnershipChange>& changes) {
  // One sentence for the files that came out alike.
  std::map<std::tuple<unsigned, unsigned, unsigned>, std::vector<std::string>> groups;
  std::map<std::tuple<unsigned, unsigned, unsigned>, std::vector<std::string>> owners;
  for (const TOwnershipChange& c : changes) {
    if (const unsigned lost = c.GroupLost()) groups[{c.before.gid, c.after.gid, lost}].push_back(c.path);
    if (const unsigned lost = c.OwnerLost()) owners[{c.before.uid, c.after.uid, lost}].push_back(c.path);
  }
  std::string text;
  const auto add = [&](const std::string& sentence) { text += (text.empty() ? "" : "\n") + sentence; };
  for (const auto& [key, paths] : groups) {
    const auto& [was, now, lost] = key;
    const bool one = paths.size() == 1;
    add(FileList(paths) + " had the group " + GroupName(was) + " and " + (one ? "has" : "have") + " the group " +
        GroupName(now) + " now: the system does not let this program give " + (one ? "it its" : "them their") +
        " group, so the members of " + GroupName(was) + " can no longer " + AccessWords(lost) + " " +
        (one ? "it." : "them."));
  }
  for (const auto& [key, paths] : owners) {
    const auto& [was, now, lost] = key;
    const bool one = paths.size() == 1;
    add(FileList(paths) + " belonged to " + UserNameWords(was) + " and " + (one ? "belongs" : "belong") + " to " +
        UserNameWords(now) + " now: the system does not let this program give files away, so " + UserNameWords(was) +
        " can no longer " + AccessWords(lost) + " " + (one ? "it." : "them."));
  }
  return text;
}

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
  const uid_t self = ::geteuid();
  if (self == 0) return;
  struct stat fs {};
  if ((folderFd == AT_FDCWD ? ::stat(folder.empty() ? "." : folder.c_str(), &fs) : ::fstat(folderFd, &fs)) != 0 ||
      (fs.st_mode & S_ISVTX) == 0 || fs.st_uid == self)
    return;
  struct stat st {};
  if (::fstatat(folderFd, name.c_str(), &st, flags) != 0 || S_ISDIR(st.st_mode) || st.st_uid == self) return;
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

}  // namespace

int WriteAllChecked(int fd, const void* bytes, std::size_t size, const std::string& checkPath) {
  const char* at = static_cast<const char*>(bytes);
  while (size > 0) {
    if (const int err = CheckFileChange(TFileChange::Write, checkPath)) return err;
    const ssize_t n = ::write(fd, at, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return ENOSPC;
    at += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

namespace {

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

namespace {

int setLock(int fd, short type, std::uint64_t offset, std::uint64_t length) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(offset);
  fl.l_len = static_cast<off_t>(length);
  fl.l_pid = 0;
  if (fcntl(fd, F_OFD_SETLK, &fl) == 0) return ioOk;
  const int err = errno;
  const int code = Failed(err);
  return (err == EAGAIN || err == EACCES) ? ioLockViolation : code;
}

// A file that does not exist: tell a missing file from a missing folder.
int missingCode(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return ioFileNotFound;
  struct stat st {};
  const std::string dir = path.substr(0, slash);
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return ioPathNotFound;
  return ioFileNotFound;
}

}  // namespace

PlatformFile::~PlatformFile() { Close(); }

PlatformFile::PlatformFile(PlatformFile&& other) noexcept { *this = std::move(other); }

PlatformFile& PlatformFile::operator=(PlatformFile&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    writable_ = other.writable_;
    fdCanWrite_ = other.fdCanWrite_;
    mode_ = other.mode_;
    pos_ = other.pos_;
    path_ = std::move(other.path_);
  }
  return *this;
}

int PlatformFile::Open(const std::string& path, std::uint8_t mode) { return OpenWith(path, mode, 0); }

int PlatformFile::OpenNoLink(const std::string& path, std::uint8_t mode) {
  return OpenWith(path, mode, 0, O_NOFOLLOW);
}

int PlatformFile::Create(const std::string& path, std::uint8_t mode) {
  return OpenWith(path, static_cast<std::uint8_t>((mode & 0xF0) | fmOpenReadWrite), O_CREAT);
}

int PlatformFile::OpenWith(const std::string& path, std::uint8_t mode, int createFlags, int linkFlags) {
  Close();
  if (path.empty()) return Failed(ENOENT);
  if (createFlags) {
    if (const int err = CheckFileChange(TFileChange::Create, path)) return Failed(err);
  }
  const int access = mode & 0x0F;
  const int share = mode & 0xF0;
  // The descriptor is opened read/write where the permissions allow, so that
  // write locks (record locks, exclusive sharing) work on read-only handles too;
  // the handle's own access is enforced here.
  // A file made here gets what the system gives any new file in its
  // folder (0666 under the umask, or what its default access list gives).
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | createFlags | linkFlags, 0666);
  bool fdCanWrite = fd >= 0;
  if (fd < 0 && !createFlags && access == fmOpenRead && (errno == EACCES || errno == EROFS || errno == EPERM)) {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | linkFlags);
  }
  if (fd < 0) {
    const int err = errno;
    const int code = Failed(err);
    return err == ENOENT ? missingCode(path) : code;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Refused(ioAccessDenied);
  }
  const bool exclusive = share == fmShareExclusive || share == fmShareDenyWrite || share == fmShareDenyRead;
  const short type = (exclusive && fdCanWrite) ? F_WRLCK : F_RDLCK;
  if (setLock(fd, type, kShareModeLockOffset, 1) != ioOk) {
    ::close(fd);
    return ioSharingViolation;  // the lock's refusal is the reason
  }
  if (createFlags && ::ftruncate(fd, 0) != 0) {
    const int err = errno;
    ::close(fd);
    return Failed(err);
  }
  fd_ = fd;
  fdCanWrite_ = fdCanWrite;
  writable_ = fdCanWrite && access != fmOpenRead;
  mode_ = mode;
  pos_ = 0;
  path_ = path;
  return ioOk;
}

int PlatformFile::Adopt(TNewFile&& file, std::uint8_t mode) {
  Close();
  const int fd = file.Take();
  if (fd < 0) return Refused(ioFileNotOpen);
  const int share = mode & 0xF0;
  const bool exclusive = share == fmShareExclusive || share == fmShareDenyWrite || share == fmShareDenyRead;
  if (setLock(fd, exclusive ? F_WRLCK : F_RDLCK, kShareModeLockOffset, 1) != ioOk) {
    ::close(fd);
    return ioSharingViolation;
  }
  fd_ = fd;
  fdCanWrite_ = true;
  writable_ = true;
  mode_ = static_cast<std::uint8_t>((mode & 0xF0) | fmOpenReadWrite);
  pos_ = 0;
  path_ = file.Path();
  return ioOk;
}

int PlatformFile::Close() {
  if (fd_ < 0) return ioOk;
  const int rc = ::close(fd_);
  fd_ = -1;
  return rc == 0 ? ioOk : Failed(errno);
}

int PlatformFile::Seek(std::uint64_t offset) {
  if (fd_ < 0) return Refused(ioFileNotOpen);
  pos_ = offset;
  return ioOk;
}

int PlatformFile::Read(void* buf, std::size_t n, std::size_t& got) {
  got = 0;
  if (fd_ < 0) return Refused(ioFileNotOpen);
  auto* p = static_cast<char*>(buf);
  while (got < n) {
    const ssize_t r = ::pread(fd_, p + got, n - got, static_cast<off_t>(pos_ + got));
    if (r < 0) {
      if (errno == EINTR) continue;
      return Failed(errno);
    }
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  pos_ += got;
  return ioOk;
}

int PlatformFile::Write(const void* buf, std::size_t n) {
  if (fd_ < 0) return Refused(ioFileNotOpen);
  if (!writable_) return Refused(ioAccessDenied);
  if (const int err = CheckFileChange(TFileChange::Write, path_)) return Failed(err);
  const auto* p = static_cast<const char*>(buf);
  std::size_t done = 0;
  while (done < n) {
    const ssize_t w = ::pwrite(fd_, p + done, n - done, static_cast<off_t>(pos_ + done));
    if (w < 0) {
      if (errno == EINTR) continue;
      pos_ += done;
      const int code = Failed(errno);
      return code == ioReadError ? ioWriteError : code;
    }
    if (w == 0) break;
    done += static_cast<std::size_t>(w);
  }
  pos_ += done;
  if (done == n) return ioOk;
  lastFileError = ENOSPC;
  return ioWriteError;
}

int PlatformFile::Size(std::uint64_t& size) const {
  size = 0;
  if (fd_ < 0) return Refused(ioFileNotOpen);
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return Failed(errno);
  size = static_cast<std::uint64_t>(st.st_size);
  return ioOk;
}

int PlatformFile::Truncate(std::uint64_t size) {
  if (fd_ < 0) return Refused(ioFileNotOpen);
  if (!writable_) return Refused(ioAccessDenied);
  if (const int err = CheckFileChange(TFileChange::Truncate, path_)) return Failed(err);
  return ::ftruncate(fd_, static_cast<off_t>(size)) == 0 ? ioOk : Failed(errno);
}

int PlatformFile::Flush() {
  if (fd_ < 0) return Refused(ioFileNotOpen);
  const int err = SyncDescriptor(fd_);
  return err == 0 ? ioOk : Failed(err);
}

namespace {

// A range the record locks may use: not empty (the system would read a zero
// length as "to the end of the file and beyond") and wholly below the byte
// that holds the handle's sharing mode, which a lock or unlock must not touch.
bool LockableRange(std::uint64_t offset, std::uint64_t length) {
  return length > 0 && offset < kShareModeLockOffset && length <= kShareModeLockOffset - offset;
}

}  // namespace

int PlatformFile::LockRange(std::uint64_t offset, std::uint64_t length, bool exclusive) {
  if (fd_ < 0) return Refused(ioInvalidHandle);
  if (!LockableRange(offset, length)) return Refused(ioLockViolation);
  const short type = (exclusive && fdCanWrite_) ? F_WRLCK : F_RDLCK;
  return setLock(fd_, type, offset, length);
}

int PlatformFile::UnlockRange(std::uint64_t offset, std::uint64_t length) {
  if (fd_ < 0) return Refused(ioInvalidHandle);
  if (!LockableRange(offset, length)) return Refused(ioLockViolation);
  return setLock(fd_, F_UNLCK, offset, length);
}

FileIdentity FileIdentityOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  return {true, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

FileIdentity FileIdentityOfDescriptor(int fd) {
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) return {};
  return {true, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

bool NameLeadsToFile(const std::string& path, const FileIdentity& file) {
  struct stat st {};
  return file.exists && ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         static_cast<std::uint64_t>(st.st_dev) == file.device && static_cast<std::uint64_t>(st.st_ino) == file.inode;
}

bool SameExistingFile(const std::string& a, const std::string& b) {
  const FileIdentity ia = FileIdentityOf(a);
  return ia.exists && ia == FileIdentityOf(b);
}

namespace {

// The folder name in the folder at (at "/" or "." where at is AT_FDCWD),
// no link followed. A folder this program may search and write but not
// list is still changed through a descriptor that only names it.
int OpenFolderStep(int at, const char* name) {
  int fd = -1;
  while ((fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)) < 0 && errno == EINTR) {
  }
  if (fd < 0 && errno == EACCES) fd = ::openat(at, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  return fd;
}

// Puts the names of a path's folders before the names still to walk, a
// stack whose last element is walked next ("a//./b/" puts "b", then "a").
// A stack, not a queue: a save walks its folders many times, and this is
// most of what a walk costs beside its system calls.
void PushNames(const std::string& path, std::vector<std::string>& names) {
  std::size_t end = path.size();
  while (end > 0) {
    const std::size_t slash = path.rfind('/', end - 1);
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    if (end > start && path.compare(start, end - start, ".") != 0) names.push_back(path.substr(start, end - start));
    if (slash == std::string::npos) break;
    end = slash;
  }
}

int WalkToFolder(const std::string& folder, TRefusedLink* refused, bool make) {
  const std::string path = folder.empty() ? std::string(".") : folder;
  std::vector<std::string> names;
  names.reserve(16);
  PushNames(path, names);
  // The words' path of where the walk stands ("" for the current folder).
  std::string reached = path[0] == '/' ? "/" : "";
  int at = OpenFolderStep(AT_FDCWD, path[0] == '/' ? "/" : ".");
  int links = 0;
  // Other users' links being walked, innermost last, each with the count of
  // names that were left to walk after it: once the walk is back to that
  // count, it stands in the folder the link leads to, where it is judged.
  std::vector<std::pair<std::size_t, TRefusedLink>> led;
  const auto fail = [&at](int err) {
    if (at >= 0) ::close(at);
    errno = err;
    return -1;
  };
  const auto refuse = [&](const TRefusedLink& link) {
    if (refused != nullptr) *refused = link;
    return fail(EACCES);
  };
  while (at >= 0) {
    while (!led.empty() && names.size() == led.back().first) {
      if (!AnothersLinkFollowed(led.back().second.uid, at, names.empty() ? std::string() : names.back()))
        return refuse(led.back().second);
      led.pop_back();
    }
    if (names.empty()) break;
    const std::string name = std::move(names.back());
    names.pop_back();
    int fd = OpenFolderStep(at, name.c_str());
    if (fd < 0 && errno == ENOENT && make) {
      // Made where another user's link being walked leads only where that
      // user could make it.
      for (const auto& link : led)
        if (!AnothersLinkFollowed(link.second.uid, at, name)) return refuse(link.second);
      if (::mkdirat(at, name.c_str(), 0777) != 0 && errno != EEXIST) return fail(errno);
      fd = OpenFolderStep(at, name.c_str());
    }
    if (fd >= 0) {
      ::close(at);
      at = fd;
      reached += name + "/";
      continue;
    }
    const int err = errno;
    struct stat link {};
    if ((err != ELOOP && err != ENOTDIR) || ::fstatat(at, name.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISLNK(link.st_mode)) {
      // Another user's link into a folder not there leads nowhere that
      // user could be shown to write.
      if (err == ENOENT && !led.empty()) return refuse(led.back().second);
      return fail(err);
    }
    // As many links as the system itself follows in one path.
    if (++links > 40) return fail(ELOOP);
    std::string text(static_cast<std::size_t>(link.st_size > 0 ? link.st_size : 255) + 1, '\0');
    const ssize_t got = ::readlinkat(at, name.c_str(), text.data(), text.size());
    if (got < 0) return fail(errno);
    if (static_cast<std::size_t>(got) >= text.size()) {
      // Changed while it was read: read again.
      names.push_back(name);
      continue;
    }
    text.resize(static_cast<std::size_t>(got));
    if (text.empty()) return fail(ENOENT);
    if (AnothersLink(link))
      led.push_back({names.size(), {reached + name, reached, static_cast<unsigned>(link.st_uid), true}});
    PushNames(text, names);
    if (text[0] == '/') {
      ::close(at);
      at = OpenFolderStep(AT_FDCWD, "/");
      reached = "/";
    }
  }
  return at;
}

}  // namespace

int OpenFolderNoLink(const std::string& folder, TRefusedLink* refused) { return WalkToFolder(folder, refused, false); }

int OpenOrMakeFolderNoLink(const std::string& folder, TRefusedLink* refused) {
  return WalkToFolder(folder, refused, true);
}

bool FolderWalkRefused(int err, const TRefusedLink& refused) {
  return (err == EACCES && !refused.path.empty()) || err == ELOOP;
}

std::string FolderWalkFailureText(int err, const TRefusedLink& refused) {
  if (err == EACCES && !refused.path.empty()) return RefusedLinkText(refused);
  if (err == ELOOP) return "its links lead round in a circle";
  return std::strerror(err);
}

void CheckWayToFolder(const std::string& path, const std::string& folder) {
  TRefusedLink refused;
  const int fd = OpenFolderNoLink(folder, &refused);
  if (fd >= 0) {
    ::close(fd);
    return;
  }
  const int err = errno;
  if (FolderWalkRefused(err, refused)) throw EWriteRefused(path, FolderWalkFailureText(err, refused), err);
}

FileIdentity FileIdentityAt(int folderFd, const std::string& name, struct stat* st) {
  struct stat own {};
  struct stat& got = st != nullptr ? *st : own;
  if (::fstatat(folderFd, name.c_str(), &got, AT_SYMLINK_NOFOLLOW) != 0) return {};
  return {true, static_cast<std::uint64_t>(got.st_dev), static_cast<std::uint64_t>(got.st_ino)};
}

THeldFolder::THeldFolder(std::string path, int given)
    : path_(std::move(path)),
      fd_(given >= 0 ? ::fcntl(given, F_DUPFD_CLOEXEC, 0) : OpenFolderNoLink(path_, &refused_)),
      err_(fd_ < 0 ? errno : 0) {}

THeldFolder::~THeldFolder() {
  if (fd_ >= 0) ::close(fd_);
}

bool THeldFolder::IsAt(const std::string& path) const {
  struct stat held {};
  struct stat named {};
  return fd_ >= 0 && ::fstat(fd_, &held) == 0 && ::stat(path.empty() ? "." : path.c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

void THeldFolder::Sync() const { SyncFolderAt(fd_, path_ + "."); }

void CheckHeldFolder(const std::string& path, const THeldFolder& folder) {
  if (folder.Fd() >= 0) return;
  const int err = folder.Error();
  if (FolderWalkRefused(err, folder.Refused()))
    throw EWriteRefused(path, FolderWalkFailureText(err, folder.Refused()), err);
  RaiseErrno(err, "Cannot write", path);
}

bool ReadPlainFileAt(int folderFd, const std::string& name, std::size_t longest, std::string& text,
                     struct stat* st) {
  const int fd = OpenJournalAt(folderFd, name);
  if (fd < 0) return false;
  struct stat own {};
  struct stat& got = st != nullptr ? *st : own;
  bool read = ::fstat(fd, &got) == 0 && S_ISREG(got.st_mode);
  char buffer[4096];
  for (ssize_t n; read && (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || text.size() > longest) read = false;
    if (n > 0) text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return read;
}

std::vector<std::string> NamesInFolderAt(int folderFd) {
  std::vector<std::string> names;
  if (folderFd < 0) return names;
  const int fd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return names;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return names;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  return names;
}

bool NameLeadsToFileAt(int folderFd, const std::string& name, const FileIdentity& file) {
  struct stat st {};
  return file.exists && FileIdentityAt(folderFd, name, &st) == file && S_ISREG(st.st_mode);
}

namespace {

// 0 where from, in the folder, still leads to the plain file expect (or no
// expect is given); else EEXIST (another file) or ENOENT (none).
int StillTheFile(int folderFd, const std::string& from, const FileIdentity* expect) {
  if (expect == nullptr) return 0;
  if (NameLeadsToFileAt(folderFd, from, *expect)) return 0;
  return FileIdentityAt(folderFd, from).exists ? EEXIST : ENOENT;
}

// renameat2(2) in one folder: 0 or an errno value. Where the file system
// has no rename that leaves what stands at to (EINVAL; ENOSYS where the
// system has no renameat2), the name is looked at right before a plain
// rename, the most that can be done there.
int RenameAt(int folderFd, const std::string& from, const std::string& to, unsigned flags) {
  if (flags == 0) return ::renameat(folderFd, from.c_str(), folderFd, to.c_str()) == 0 ? 0 : errno;
  if (::renameat2(folderFd, from.c_str(), folderFd, to.c_str(), flags) == 0) return 0;
  const int err = errno;
  if (flags != RENAME_NOREPLACE || (err != EINVAL && err != ENOSYS)) return err;
  if (FileIdentityAt(folderFd, to).exists) return EEXIST;
  return ::renameat(folderFd, from.c_str(), folderFd, to.c_str()) == 0 ? 0 : errno;
}

}  // namespace

int RenameAtLeavingWhatStands(int folderFd, const std::string& from, const std::string& to) {
  return RenameAt(folderFd, from, to, RENAME_NOREPLACE);
}

int RenameAtChecked(int folderFd, const std::string& from, const std::string& to, const std::string& checkTo,
                    const FileIdentity* expect, unsigned flags) {
  int err = CheckFileChange(TFileChange::Rename, checkTo);
  if (err == 0) err = StillTheFile(folderFd, from, expect);
  if (err == 0) err = RenameAt(folderFd, from, to, flags);
  if (err == 0) return 0;
  errno = err;
  return -1;
}

int RemoveAtChecked(int folderFd, const std::string& name, const std::string& checkPath, const FileIdentity* expect) {
  int err = CheckFileChange(TFileChange::Remove, checkPath);
  if (err == 0) err = StillTheFile(folderFd, name, expect);
  if (err == 0 && ::unlinkat(folderFd, name.c_str(), 0) != 0) err = errno;
  if (err == 0) return 0;
  errno = err;
  return -1;
}

int RemoveJudgedAtChecked(int folderFd, const std::string& name, const std::string& checkPath,
                          const struct stat& judged) {
  int err = CheckFileChange(TFileChange::Remove, checkPath);
  if (err == 0) {
    struct stat now {};
    if (!FileIdentityAt(folderFd, name, &now).exists) {
      err = ENOENT;
    } else if (now.st_dev != judged.st_dev || now.st_ino != judged.st_ino ||
               (now.st_mode & S_IFMT) != (judged.st_mode & S_IFMT) || now.st_uid != judged.st_uid) {
      err = EEXIST;
    }
  }
  if (err == 0 && ::unlinkat(folderFd, name.c_str(), 0) != 0) err = errno;
  if (err == 0) return 0;
  errno = err;
  return -1;
}

int LinkAtChecked(int folderFd, const std::string& from, const std::string& to, const std::string& checkPath) {
  int err = CheckFileChange(TFileChange::Create, checkPath);
  if (err == 0 && ::linkat(folderFd, from.c_str(), folderFd, to.c_str(), 0) != 0) err = errno;
  if (err == 0) return 0;
  errno = err;
  return -1;
}

int SyncFolderAt(int folderFd, const std::string& pathInFolder) {
  int rc = SyncDescriptor(folderFd);
  // A descriptor that only names the folder cannot be flushed: by its path.
  if (rc == EBADF) return SyncFolderOf(pathInFolder);
  return rc == EINVAL ? 0 : rc;
}
