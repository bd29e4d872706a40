#include "FileSetLock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "FolderWalk.h"
#include "PlatformFile.h"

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

// A descriptor that can hold a write lock on name in the folder folderFd,
// or -1 (errno set).
int OpenForLock(int folderFd, const std::string& name, int flags) {
  int fd = -1;
  while ((fd = ::openat(folderFd, name.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | flags)) < 0 && errno == EINTR) {
  }
  return fd;
}

}  // namespace

TFileSetWriteLock::TFileSetWriteLock(std::string key) : key_(std::move(key)) {}

TFileSetWriteLock::~TFileSetWriteLock() {
  Release();
  if (folderFd_ >= 0) ::close(folderFd_);
}

void TFileSetWriteLock::At(int folderFd, std::string name) {
  if (folderFd_ >= 0) ::close(folderFd_);
  folderFd_ = folderFd >= 0 ? ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0) : -1;
  name_ = std::move(name);
}

TFileSetWriteLock::TTry TFileSetWriteLock::Try() {
  if (held_) return TTry::Held;
  // The key file may be replaced between the open and the lock (by the
  // holder putting its new set in place): the lock then holds a file no
  // longer in the set, and the try is made again on the new one.
  // Without a folder given, the key's links are followed as FollowLinks
  // follows them and the folder they lead to walked to once, as a chosen
  // path is: the file is then reached from there as from a folder given.
  if (folderFd_ < 0) {
    std::string real;
    if (FollowLinks(key_, real) != 0) return TTry::Unlockable;
    folderFd_ = OpenFolderNoLink(FolderOfPath(real));
    if (folderFd_ < 0) return TTry::Unlockable;
    name_ = NameOfPath(real);
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    // From the folder, the name itself is the file (no link followed, nor
    // a pipe waited on).
    const int fd = OpenForLock(folderFd_, name_, O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return TTry::Unlockable;
    struct flock fl = WriterLockRange(F_WRLCK);
    if (::fcntl(fd, F_OFD_SETLK, &fl) != 0) {
      const int err = errno;
      ::close(fd);
      return LocksRefused(err) ? TTry::Unlockable : TTry::Busy;
    }
    struct stat held {};
    struct stat named {};
    const bool looked = ::fstatat(folderFd_, name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0;
    if (::fstat(fd, &held) == 0 && looked && held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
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

bool FileSetFileHeld(const std::string& path) { return FileSetFileHeld(AT_FDCWD, path); }

bool FileSetFileHeld(int folderFd, const std::string& name) {
  // A writer's new file is never a link, nor anything but a plain file
  // (a link, or a pipe whose open would wait, is no live writer's).
  int fd = -1;
  while ((fd = ::openat(folderFd, name.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK)) < 0 &&
         errno == EINTR) {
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
