/*
 * Turns system errors into this program's I/O codes and keeps the last one per thread, runs every
 * create, rename, remove, write and truncate past an optional file-change checkpoint hook, and
 * offers the flush, path and file-identity helpers the file-safety code builds on. PlatformFile
 * wraps one descriptor: OpenWith, Adopt or Create must succeed before Read, Write, Size, Truncate,
 * Flush or the range locks, which otherwise refuse with ioFileNotOpen or ioInvalidHandle. Reads
 * and writes go to the handle's own position (pos_) through pread and pwrite. Each open handle
 * holds a one-byte open-file-description lock at kShareModeLockOffset that stands for its sharing
 * mode, and the record locks are kept wholly below that byte.
 */
#include "PlatformFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "HeldFolder.h"
#include "NewFiles.h"

// Any errno value not listed gives 31, so a new system error never reads as success; EDQUOT, for
// one, gives ioWriteError like ENOSPC.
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

// Per thread, so one thread's failure never reads as another's: Failed sets it, Refused clears it,
// and the new-file code writes it too.
thread_local int lastFileError = 0;

namespace {

// Null means no checkpoint: CheckFileChange then allows every change.
std::atomic<TFileChangeHook> fileChangeHook{nullptr};

// While set, SyncDescriptor returns 0 without calling fsync, so Flush, SyncFile and SyncFolderOf
// report success without reaching the disk.
std::atomic<bool> diskFlushesSkipped{false};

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

// Gives the remembered errno only where it maps to code: with EDQUOT remembered, ioWriteError
// gives EDQUOT but ioAccessDenied gives 0, so an older failure is not passed off as the reason for
// this one.
int SystemErrorBehind(int code) {
  const int err = lastFileError;
  return err != 0 && IoCodeFromErrno(err) == code ? err : 0;
}

TFileChangeHook SetFileChangeHook(TFileChangeHook hook) { return fileChangeHook.exchange(hook); }

int CheckFileChange(TFileChange change, const std::string& path) {
  const TFileChangeHook hook = fileChangeHook.load(std::memory_order_relaxed);
  return hook == nullptr ? 0 : hook(change, path);
}

// A refusal by the checkpoint looks like a failed rename (-1, errno set), so callers handle both
// alike; the checkpoint is asked about the destination.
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

// The checkpoint is asked before every write call, so a hook can stop a write partway through; a
// write of zero bytes counts as ENOSPC rather than looping. Returns an errno value, not -1.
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

bool SetDiskFlushesSkipped(bool skipped) { return diskFlushesSkipped.exchange(skipped); }

int SyncDescriptor(int fd) {
  if (diskFlushesSkipped.load(std::memory_order_relaxed)) return 0;
  return ::fsync(fd) == 0 ? 0 : errno;
}

// "a/b" gives "a", "/x" gives "/", and a bare "x" gives "."; an EINVAL from the flush counts as
// success.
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

// Keeps the trailing slash so that folder plus name rejoins the path: "/d/f" gives "/d/", and "f"
// gives the empty string, which callers read as the current folder.
std::string FolderOfPath(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NameOfPath(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Gives the offset of the first ".." component that follows a symbolic link, where the system goes
// up from the link's target rather than from the text; else the path's whole length. For
// "/a/l/../x" with /a/l a link, that is 5. The search starts at 1, so path[at - 1] always exists.
std::size_t LengthReadByName(const std::string& path) {
  for (std::size_t at = path.find("..", 1); at != std::string::npos; at = path.find("..", at + 2)) {
    if (path[at - 1] != '/' || (at + 2 < path.size() && path[at + 2] != '/')) continue;
    std::string before = path.substr(0, at);
    while (before.size() > 1 && before.back() == '/') before.pop_back();
    struct stat st {};
    if (::lstat(before.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return at;
  }
  return path.size();
}

// "/d/" gives "\"/d\"", "" gives "\".\"", and "/" stays "\"/\"".
std::string FolderInWords(std::string folder) {
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return "\"" + (folder.empty() ? std::string(".") : folder) + "\"";
}

namespace {

// Open-file-description locks belong to the descriptor, not the process, and this one never waits.
// l_pid must be 0 for them, and a lock held by another answers EAGAIN or EACCES, given as
// ioLockViolation with the errno still remembered.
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
    // other's fd_ becomes -1, so its destructor closes nothing.
    writable_ = other.writable_;
    fdCanWrite_ = other.fdCanWrite_;
    mode_ = other.mode_;
    pos_ = other.pos_;
    path_ = std::move(other.path_);
  }
  return *this;
}

int PlatformFile::Open(const std::string& path, std::uint8_t mode) { return OpenWith(AT_FDCWD, path, path, mode, 0); }

int PlatformFile::OpenNoLink(const std::string& path, std::uint8_t mode) {
  return OpenWith(AT_FDCWD, path, path, mode, 0, O_NOFOLLOW);
}

// AT_FDCWD is negative too, so it is refused here; Open serves the current folder.
int PlatformFile::OpenAt(int folderFd, const std::string& name, const std::string& path, std::uint8_t mode) {
  if (folderFd < 0) {
    Close();
    return Failed(EBADF);
  }
  return OpenWith(folderFd, name, path, mode, 0, O_NOFOLLOW);
}

int PlatformFile::Create(const std::string& path, std::uint8_t mode) {
  // Made in its folder as the one walk reaches it, by name there: a link at
  // the name is not followed, nor another user's link on the way that its
  // owner could not write through.
  const THeldFolder folder(FolderOfPath(path));
  if (folder.Fd() < 0) {
    Close();
    return Failed(folder.Error());
  }
  // Access is forced to read-write and the share bits are kept. O_CREAT comes without O_EXCL, so
  // an existing file is opened and emptied by OpenWith, only once the sharing lock is held.
  return OpenWith(folder.Fd(), NameOfPath(path), path, static_cast<std::uint8_t>((mode & 0xF0) | fmOpenReadWrite),
                  O_CREAT, O_NOFOLLOW);
}

int PlatformFile::OpenWith(int folderFd, const std::string& name, const std::string& path, std::uint8_t mode,
                           int createFlags, int linkFlags) {
  Close();
  if (name.empty()) return Failed(ENOENT);
  if (createFlags) {
    if (const int err = CheckFileChange(TFileChange::Create, path)) return Failed(err);
  }
  // The low four bits of mode are the access asked for, the high four the sharing.
  const int access = mode & 0x0F;
  const int share = mode & 0xF0;
  // The descriptor is opened read/write where the permissions allow, so that
  // write locks (record locks, exclusive sharing) work on read-only handles too;
  // the handle's own access is enforced here.
  // A file made here gets what the system gives any new file in its
  // folder (0666 under the umask, or what its default access list gives).
  int fd = ::openat(folderFd, name.c_str(), O_RDWR | O_CLOEXEC | createFlags | linkFlags, 0666);
  bool fdCanWrite = fd >= 0;
  // Only a plain read open falls back to a read-only descriptor; fdCanWrite stays false, which
  // later turns exclusive locks into read locks.
  if (fd < 0 && !createFlags && access == fmOpenRead && (errno == EACCES || errno == EROFS || errno == EPERM)) {
    fd = ::openat(folderFd, name.c_str(), O_RDONLY | O_CLOEXEC | linkFlags);
  }
  if (fd < 0) {
    const int err = errno;
    const int code = Failed(err);
    // A name in a held folder has its folder: only the file is missing.
    if (err == ENOENT) return folderFd == AT_FDCWD ? missingCode(path) : ioFileNotFound;
    return code;
  }
  struct stat st {};
  // A folder, pipe or device is refused with no system reason remembered.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Refused(ioAccessDenied);
  }
  const bool exclusive = share == fmShareExclusive || share == fmShareDenyWrite || share == fmShareDenyRead;
  // Exclusive sharing takes a write lock on the sharing byte, which conflicts with every other
  // handle's lock; the other modes take read locks, which coexist. A read-only descriptor cannot
  // hold a write lock, so it takes a read lock even when exclusive.
  const short type = (exclusive && fdCanWrite) ? F_WRLCK : F_RDLCK;
  if (setLock(fd, type, kShareModeLockOffset, 1) != ioOk) {
    ::close(fd);
    return ioSharingViolation;  // the lock's refusal is the reason
  }
  // Emptied only after the lock is won, so a file another handle holds exclusively is never
  // truncated by a create.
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

// A TNewFile comes from CreateNewFile, opened read-write, so it is taken as writable; Take clears
// only the descriptor, so file.Path() is still there.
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

// Only moves this handle's position; nothing is checked against the file's size.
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
    // End of file ends the loop: ioOk with got less than n.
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
      // The position still advances past what was written; EIO, which maps to ioReadError, is
      // reported as a write error.
      pos_ += done;
      const int code = Failed(errno);
      return code == ioReadError ? ioWriteError : code;
    }
    if (w == 0) break;
    done += static_cast<std::size_t>(w);
  }
  pos_ += done;
  // A write that took zero bytes stops the loop and is given as ENOSPC.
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
  // Written so nothing overflows: offset is below kShareModeLockOffset, so the subtraction cannot
  // wrap. With offset kShareModeLockOffset - 2, a length of 2 passes and 3 is refused.
  return length > 0 && offset < kShareModeLockOffset && length <= kShareModeLockOffset - offset;
}

}  // namespace

int PlatformFile::LockRange(std::uint64_t offset, std::uint64_t length, bool exclusive) {
  if (fd_ < 0) return Refused(ioInvalidHandle);
  if (!LockableRange(offset, length)) return Refused(ioLockViolation);
  // On a read-only descriptor an exclusive request gets a shared lock.
  const short type = (exclusive && fdCanWrite_) ? F_WRLCK : F_RDLCK;
  return setLock(fd_, type, offset, length);
}

int PlatformFile::UnlockRange(std::uint64_t offset, std::uint64_t length) {
  if (fd_ < 0) return Refused(ioInvalidHandle);
  if (!LockableRange(offset, length)) return Refused(ioLockViolation);
  return setLock(fd_, F_UNLCK, offset, length);
}

// Follows links; a name that cannot be looked at gives an empty identity.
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

// Looks at the name itself (lstat), so a link at the name never matches, nor does anything but a
// plain file.
bool NameLeadsToFile(const std::string& path, const FileIdentity& file) {
  struct stat st {};
  return file.exists && ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         static_cast<std::uint64_t>(st.st_dev) == file.device && static_cast<std::uint64_t>(st.st_ino) == file.inode;
}

// Two missing files are not the same file, since a must exist.
bool SameExistingFile(const std::string& a, const std::string& b) {
  const FileIdentity ia = FileIdentityOf(a);
  return ia.exists && ia == FileIdentityOf(b);
}
