#include "UnnamedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <utility>

#include "FileOwnership.h"
#include "HeldFolder.h"
#include "NewFiles.h"
#include "PlatformFile.h"

namespace {

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

int LinkFd(int fd, const std::string& path) {
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  return ::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

int LinkFdAt(int fd, int folderFd, const std::string& name) {
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  return ::linkat(AT_FDCWD, proc.c_str(), folderFd, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

// While it is put in place the file has a name for a moment, which says
// what it becomes: hidden, the target's name, "~orv", eight random letters
// or digits and ".tmp" (".roads.zip~orv3kx9a1b2.tmp"). The target's name is
// cut where the whole would be longer than a name may be.
constexpr std::size_t kPlacingTailSize = 16;  // "~orvXXXXXXXX.tmp"

std::string PlacingName(const std::string& target) {
  const std::size_t slash = target.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  // TempNameBeside gives the random tail: "<folder>~orvXXXXXXXX.tmp".
  const std::string tail = TempNameBeside(target).substr(folder.size());
  const std::string name = target.substr(folder.size());
  return folder + "." + name.substr(0, std::min(name.size(), NAME_MAX - 1 - tail.size())) + tail;
}

bool IsPlacingName(const std::string& name) {
  if (name.size() < 2 + kPlacingTailSize || name[0] != '.' || !name.ends_with(".tmp")) return false;
  const std::size_t tail = name.size() - kPlacingTailSize;
  if (name.compare(tail, 4, "~orv") != 0) return false;
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(tail + 4), name.end() - 4, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  });
}

// The writer holds this byte of its file locked (an open file description
// lock, which goes with the writer) for as long as the file has such a name:
// past every range the file formats lock, beside the one that stands for
// the sharing modes.
constexpr off_t kPlacingLockOffset = static_cast<off_t>(kShareModeLockOffset + 1);

bool LockPlacing(int fd, short type) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = kPlacingLockOffset;
  fl.l_len = 1;
  return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// Removes what writers stopped between naming their file and putting it in
// place (a kill, a power cut) left in the folder folderFd (prefix: its path,
// with its "/", for the checkpoint): the names of that kind no live writer
// holds locked. One that cannot be opened or locked stays.
void RemoveLeftPlacingNames(int folderFd, const std::string& prefix) {
  for (const std::string& name : NamesInFolderAt(folderFd)) {
    if (!IsPlacingName(name)) continue;
    const int fd = ::openat(folderFd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && LockPlacing(fd, F_RDLCK))
      RemoveAtChecked(folderFd, name, prefix + name, nullptr);
    ::close(fd);
  }
}

}  // namespace

TUnnamedFile::~TUnnamedFile() { Close(); }

TUnnamedFile::TUnnamedFile(TUnnamedFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), beside_(std::move(other.beside_)) {}

TUnnamedFile& TUnnamedFile::operator=(TUnnamedFile&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    beside_ = std::move(other.beside_);
  }
  return *this;
}

int TUnnamedFile::Create(const std::string& beside) {
  Close();
  const int folderFd = ::open(FolderOf(beside).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folderFd < 0) {
    const int err = errno;
    // The checkpoint sees the create all the same.
    if (const int refused = CheckFileChange(TFileChange::Create, beside)) return refused;
    return err;
  }
  const int err = Create(folderFd, beside);
  ::close(folderFd);
  return err;
}

int TUnnamedFile::Create(int folderFd, const std::string& beside) {
  Close();
  if (const int err = CheckFileChange(TFileChange::Create, beside)) return err;
  // Made for its owner alone, then given what any new file made in the
  // folder gets, as the system works it out for every kernel alike; the
  // caller gives it another file's instead where it replaces one.
  const int fd = ::openat(folderFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  // A file system that keeps no permissions (vfat) leaves them as they come.
  if (const int err = GiveNewFileOwnership(fd, folderFd);
      err != 0 && err != EPERM && err != EOPNOTSUPP && err != ENOTSUP) {
    ::close(fd);
    return err;
  }
  fd_ = fd;
  beside_ = beside;
  return 0;
}

int TUnnamedFile::Name(int folderFd, const std::string& name, const std::string& checkPath) {
  if (fd_ < 0) return EBADF;
  if (const int err = CheckFileChange(TFileChange::Create, checkPath)) return err;
  const std::string proc = "/proc/self/fd/" + std::to_string(fd_);
  return ::linkat(AT_FDCWD, proc.c_str(), folderFd, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

int TUnnamedFile::Write(const void* bytes, std::size_t size) {
  if (fd_ < 0) return EBADF;
  return WriteAllChecked(fd_, bytes, size, beside_);
}

int TUnnamedFile::Flush() {
  if (fd_ < 0) return EBADF;
  return SyncDescriptor(fd_);
}

int TUnnamedFile::Name(const std::string& path) {
  if (fd_ < 0) return EBADF;
  if (const int err = CheckFileChange(TFileChange::Create, path)) return err;
  return LinkFd(fd_, path);
}

int TUnnamedFile::Place(const std::string& target) {
  if (fd_ < 0) return EBADF;
  const int folderFd = ::open(FolderOf(target).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folderFd < 0) return errno;
  const int err = Place(folderFd, NameOfPath(target), target);
  ::close(folderFd);
  return err;
}

int TUnnamedFile::Place(int folderFd, const std::string& name, const std::string& checkPath, bool nothingStands) {
  if (fd_ < 0) return EBADF;
  if (const int err = Flush()) return err;
  const std::string prefix = FolderOfPath(checkPath);
  RemoveLeftPlacingNames(folderFd, prefix);
  // A name exists only between the link and the rename below, held locked.
  const bool locked = LockPlacing(fd_, F_WRLCK);
  std::string temp;
  int err = EEXIST;
  for (unsigned attempt = 0; attempt < 100 && err == EEXIST; ++attempt) {
    temp = NameOfPath(PlacingName(name));
    err = CheckFileChange(TFileChange::Create, prefix + temp);
    if (err == 0) err = LinkFdAt(fd_, folderFd, temp);
  }
  if (err == 0) {
    // The name is renamed into place only while it leads to this file: one
    // another program or user put there meanwhile is not put in place, nor
    // removed.
    const FileIdentity made = FileIdentityOfDescriptor(fd_);
    err = CheckFileChange(TFileChange::Rename, checkPath);
    if (err == 0 && !NameLeadsToFileAt(folderFd, temp, made)) err = EEXIST;
    if (err == 0 && nothingStands) err = RenameAtLeavingWhatStands(folderFd, temp, name);
    else if (err == 0 && ::renameat(folderFd, temp.c_str(), folderFd, name.c_str()) != 0) err = errno;
    if (err != 0 && NameLeadsToFileAt(folderFd, temp, made)) ::unlinkat(folderFd, temp.c_str(), 0);
  }
  if (locked) LockPlacing(fd_, F_UNLCK);
  if (err != 0) return err;
  SyncFolderAt(folderFd, checkPath);
  return 0;
}

int TUnnamedFile::Close() {
  if (fd_ < 0) return 0;
  const int rc = ::close(std::exchange(fd_, -1));
  return rc == 0 ? 0 : errno;
}
