/*
 * Creates a file with no name in the folder of a given path, fills it, and only then gives it a
 * name, so a partial file never appears under a name. Create opens it with O_TMPFILE. Write,
 * Flush, Name and Place return EBADF until Create succeeds. Name adds a link at a path. Place
 * links a fresh name beside the target and renames it over the target. Errors are errno values and
 * 0 is success; a move hands the descriptor over.
 */
#include "UnnamedFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "PlatformFile.h"

namespace {

// Folder for O_TMPFILE: "a/b" gives "a", "/b" gives "/", and "b" gives ".".
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

int LinkFd(int fd, const std::string& path) {
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  // Linking the /proc descriptor path with AT_SYMLINK_FOLLOW gives the unnamed file a name; on
  // failure it returns errno.
  return ::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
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
  if (const int err = CheckFileChange(TFileChange::Create, beside)) return err;
  const int fd = ::open(FolderOf(beside).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  fd_ = fd;
  beside_ = beside;
  return 0;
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
  if (const int err = Flush()) return err;
  if (const int err = CheckFileChange(TFileChange::Rename, target)) return err;
  // A name exists only between these two calls.
  std::string temp;
  int err = EEXIST;
  // EEXIST means the temporary name is taken; up to 100 fresh names are tried.
  for (unsigned attempt = 0; attempt < 100 && err == EEXIST; ++attempt) {
    temp = TempNameBeside(target);
    err = LinkFd(fd_, temp);
  }
  if (err != 0) return err;
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    err = errno;
    ::unlink(temp.c_str());
    return err;
  }
  SyncFolderOf(target);
  return 0;
}

int TUnnamedFile::Close() {
  if (fd_ < 0) return 0;
  const int rc = ::close(std::exchange(fd_, -1));
  return rc == 0 ? 0 : errno;
}
