#include "HeldFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "FolderWalk.h"
#include "InOutError.h"
#include "PlatformFile.h"
#include "WhoseFile.h"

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
  throw EInOutError(IoCodeFromErrno(err), "Cannot write \"" + path + "\": " + std::strerror(err), err);
}

bool ReadPlainFileAt(int folderFd, const std::string& name, std::size_t longest, std::string& text,
                     struct stat* st, const struct stat* lookedAt) {
  const int fd = OpenJournalAt(folderFd, name);
  if (fd < 0) return false;
  struct stat own {};
  struct stat& got = st != nullptr ? *st : own;
  // Looked at before a byte of it is read: its kind, its size, and the
  // very file the caller looked at, where it did.
  const bool read = ::fstat(fd, &got) == 0 &&
                    (lookedAt == nullptr || (got.st_dev == lookedAt->st_dev && got.st_ino == lookedAt->st_ino)) &&
                    ReadOpenPlainFile(fd, got, longest, text);
  ::close(fd);
  return read;
}

bool ReadOpenPlainFile(int fd, const struct stat& st, std::size_t longest, std::string& text) {
  if (!S_ISREG(st.st_mode) || st.st_size < 0 || static_cast<std::size_t>(st.st_size) > longest) return false;
  const std::size_t start = text.size();
  // Room for all it holds and a byte more, which tells where it ends in
  // one more call; a file grown since gets more, up to a byte past longest.
  std::size_t have = 0;
  text.resize(start + static_cast<std::size_t>(st.st_size) + 1);
  for (;;) {
    if (start + have == text.size()) text.resize(start + std::min(2 * have + 4096, longest + 1));
    const ssize_t n = ::read(fd, text.data() + start + have, text.size() - start - have);
    if (n < 0 && errno == EINTR) continue;
    if (n > 0) have += static_cast<std::size_t>(n);
    if (n < 0 || have > longest) {
      text.resize(start);
      return false;
    }
    if (n == 0) break;
  }
  text.resize(start + have);
  return true;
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
