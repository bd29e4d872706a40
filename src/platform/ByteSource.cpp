/*
 * Implements the byte sources: files read with pread, buffers in memory (owned or viewed), and zip
 * members decompressed whole into memory when opened. The factory functions open a file, refuse
 * anything but a regular file, and wrap it; the base class builds ReadExact, ReadString and
 * ReadAll on each source's ReadAt. SnapshotFileSource fixes the size at opening and serves small
 * reads from one 64 KiB window that it refills on a miss, while reads of 64 KiB or more go
 * straight to the file. A zip member is read fully at opening and then served like a buffer.
 */
#include "ByteSource.h"

#include "FolderWalk.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>

namespace {

std::string SystemText(int err) { return std::strerror(err); }

// A file read by descriptor. owned_ decides whether the destructor closes fd_. DescriptorSource
// uses it directly (not owned), and it is the base of SnapshotFileSource.
class FileSource : public TByteSource {
 public:
  FileSource(int fd, std::string name, bool owned) : fd_(fd), name_(std::move(name)), owned_(owned) {}
  ~FileSource() override {
    // A descriptor handed in through DescriptorSource stays open for its caller.
    if (owned_ && fd_ >= 0) ::close(fd_);
  }
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  std::uint64_t Size() const override { return StatSize(); }

  std::size_t ReadAt(std::uint64_t offset, void* buf, std::size_t n) override { return ReadDirect(offset, buf, n); }

  const std::string& Name() const override { return name_; }

  int Descriptor() const override { return fd_; }

 protected:
  // The size is asked on every call, so a file another writer grows shows its new size. A failed
  // fstat raises with its errno.
  std::uint64_t StatSize() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
      throw EByteSourceError("Cannot read the size of " + name_ + ": " + SystemText(errno), errno);
    }
    return static_cast<std::uint64_t>(st.st_size);
  }

  // Loops because pread may return fewer bytes than asked. EINTR retries, and 0 means the end of
  // the file, so the result is short only at the end. The descriptor's own position is never used
  // or moved.
  std::size_t ReadDirect(std::uint64_t offset, void* buf, std::size_t n) {
    auto* out = static_cast<char*>(buf);
    std::size_t done = 0;
    while (done < n) {
      const ssize_t got = ::pread(fd_, out + done, n - done, static_cast<off_t>(offset + done));
      if (got < 0) {
        if (errno == EINTR) continue;
        throw EByteSourceError("Cannot read " + name_ + ": " + SystemText(errno), errno);
      }
      if (got == 0) break;
      done += static_cast<std::size_t>(got);
    }
    return done;
  }

 private:
  int fd_;
  std::string name_;
  bool owned_;
};

// A file opened by its path for reading: readers walk it in many small reads
// (a record header, then its content; one field of a row), so the size is
// taken once and reads are served from a read-ahead window. A file changed by
// another program while it is read is not followed; callers that share a
// file with other writers use DescriptorSource, which asks anew every time.
class SnapshotFileSource final : public FileSource {
 public:
  SnapshotFileSource(int fd, std::string name, std::uint64_t size)
      : FileSource(fd, std::move(name), true), size_(size) {}

  std::uint64_t Size() const override { return size_; }

  // n is clamped to the snapshot's size first, so a file grown since opening is not read beyond
  // it. Example: size 100000, offset 70000, n 100, window at 65536 holding 34464 bytes: 4464 + 100
  // fits, so the bytes come from the window.
  std::size_t ReadAt(std::uint64_t offset, void* buf, std::size_t n) override {
    if (offset >= size_) return 0;
    n = static_cast<std::size_t>(std::min<std::uint64_t>(n, size_ - offset));
    // A read as large as the window goes to the file and leaves the window as it was.
    if (n >= kWindow) return ReadDirect(offset, buf, n);
    // On a miss, the window is refilled starting at offset, up to 64 KiB or the snapshot's end.
    if (offset < windowStart_ || offset - windowStart_ + n > window_.size()) {
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kWindow, size_ - offset));
      window_.resize(want);
      // Cut to what pread gave, for a file that shrank since it was opened.
      window_.resize(ReadDirect(offset, window_.data(), want));
      windowStart_ = offset;
    }
    const std::size_t from = static_cast<std::size_t>(offset - windowStart_);
    // If the window came back short, count can be below n or 0 instead of copying past window_'s
    // end.
    const std::size_t count = std::min(n, window_.size() - std::min(from, window_.size()));
    if (count > 0) std::memcpy(buf, window_.data() + from, count);
    return count;
  }

 private:
  static constexpr std::size_t kWindow = 64 * 1024;
  std::uint64_t size_;
  // Holds the bytes from windowStart_ for window_.size(). It is empty at first, so the first read
  // of any bytes refills it.
  std::string window_;
  std::uint64_t windowStart_ = 0;
};

// Serves bytes either from owned_ (MemorySource, zip members) or from a view of the caller's
// bytes. A view with a null data pointer means "view owned_", which is why MemoryViewSource
// replaces a null view.
class MemoryBytes final : public TByteSource {
 public:
  MemoryBytes(std::string owned, std::string_view view, std::string name)
      : owned_(std::move(owned)), view_(view), name_(std::move(name)) {
    // view_ is pointed at owned_ after owned_ has been moved in, so it points at this object's own
    // string.
    if (view_.data() == nullptr) view_ = owned_;
  }

  std::uint64_t Size() const override { return view_.size(); }

  std::size_t ReadAt(std::uint64_t offset, void* buf, std::size_t n) override {
    if (offset >= view_.size()) return 0;
    const std::size_t count = std::min<std::uint64_t>(n, view_.size() - offset);
    if (count > 0) std::memcpy(buf, view_.data() + offset, count);
    return count;
  }

  const std::string& Name() const override { return name_; }

 private:
  std::string owned_;
  std::string_view view_;
  std::string name_;
};

// Deleters for unique_ptr. zip_discard closes the read-only archive without writing anything back.
struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

}  // namespace

// Errno 0 marks a source that is too short, not a refusal by the system.
[[noreturn]] static void RaisePastEnd(const TByteSource& src, std::uint64_t offset, std::size_t n) {
  throw EByteSourceError(src.Name() + ": " + std::to_string(n) + " bytes at offset " + std::to_string(offset) +
                             " lie past its end (" + std::to_string(src.Size()) + " bytes)",
                         0);
}

// Holds is checked first, so ReadAt is never asked for bytes beyond Size(). A shorter read, as
// from a file that shrank meanwhile, raises the same error.
void TByteSource::ReadExact(std::uint64_t offset, void* buf, std::size_t n) {
  if (!Holds(offset, n) || ReadAt(offset, buf, n) != n) RaisePastEnd(*this, offset, n);
}

// The check comes before the allocation, so a count taken from damaged input cannot make a huge
// string.
std::string TByteSource::ReadString(std::uint64_t offset, std::size_t n) {
  if (!Holds(offset, n)) RaisePastEnd(*this, offset, n);
  std::string out(n, '\0');
  ReadExact(offset, out.data(), n);
  return out;
}

// Size() is taken once. A source that then gives fewer bytes yields a shorter string, since the
// result is cut to what ReadAt returned. The max_size test keeps a 64-bit size from being
// truncated to size_t.
std::string TByteSource::ReadAll() {
  const std::uint64_t size = Size();
  if (size > std::string().max_size()) throw EByteSourceError(Name() + " is too large to read whole", 0);
  std::string out(static_cast<std::size_t>(size), '\0');
  out.resize(ReadAt(0, out.data(), out.size()));
  return out;
}

namespace {

// The file at path, known as name (the name the user's files give it, where
// path is the file its links lead to).
std::unique_ptr<TByteSource> OpenFileSourceWith(const std::string& path, int linkFlags, const std::string& name) {
  // Without waiting: the open of a pipe put at a file's name would wait for
  // a writer forever (it is then refused below, as anything but a file is).
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | linkFlags);
  if (fd < 0) {
    // errno is saved before the message is built, since that work may change it.
    const int err = errno;
    throw EByteSourceError("Cannot open " + name + ": " + SystemText(err), err);
  }
  struct stat st {};
  // Each case gets one error: fstat's own, EISDIR for a folder, EINVAL for anything else that is
  // not a regular file (a pipe, a device), and 0 for a regular file.
  const int err = ::fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : S_ISREG(st.st_mode) ? 0 : EINVAL;
  if (err != 0) {
    ::close(fd);
    throw EByteSourceError("Cannot open " + name + ": " + (err == EINVAL   ? "it is not a file"
                                                : err == EISDIR ? "it is a folder, not a file"
                                                                : SystemText(err)), err);
  }
  // The size taken here stays the snapshot's size for as long as the source lives.
  return std::make_unique<SnapshotFileSource>(fd, name, static_cast<std::uint64_t>(st.st_size));
}

}  // namespace

std::unique_ptr<TByteSource> OpenFileSource(const std::string& path) { return OpenFileSourceWith(path, 0, path); }

// O_NOFOLLOW makes open fail with ELOOP when the path's last part is a link.
std::unique_ptr<TByteSource> OpenFileSourceNoLink(const std::string& path) {
  return OpenFileSourceWith(path, O_NOFOLLOW, path);
}

// FollowLinks turns path into real. EACCES with a refused link named raises the distinct
// exception, so callers can tell it apart. Messages keep naming the path the caller gave.
std::unique_ptr<TByteSource> OpenFileSourceBeside(const std::string& path) {
  std::string real;
  TRefusedLink refused;
  if (const int err = FollowLinks(path, real, &refused)) {
    if (err == EACCES && !refused.path.empty())
      throw EByteSourceLinkRefused(path, RefusedLinkText(refused), err);
    throw EByteSourceError("Cannot open " + path + ": " + SystemText(err), err);
  }
  // A link put at the name since it was followed is not followed now.
  return OpenFileSourceWith(real, O_NOFOLLOW, path);
}

// size is used as given, so reads stop there even if the file is longer.
std::unique_ptr<TByteSource> AdoptedFileSource(int fd, std::string name, std::uint64_t size) {
  return std::make_unique<SnapshotFileSource>(fd, std::move(name), size);
}

// Not owned, so fd stays open after the source is gone. The plain FileSource has no window, so
// every read goes to the file.
std::unique_ptr<TByteSource> DescriptorSource(int fd, std::string name) {
  return std::make_unique<FileSource>(fd, std::move(name), false);
}

// A default view, whose pointer is null, tells MemoryBytes to serve its owned copy.
std::unique_ptr<TByteSource> MemorySource(std::string bytes, std::string name) {
  return std::make_unique<MemoryBytes>(std::move(bytes), std::string_view(), std::move(name));
}

std::unique_ptr<TByteSource> MemoryViewSource(std::string_view bytes, std::string name) {
  // An empty view keeps a non-null pointer so it is not mistaken for "owned".
  if (bytes.data() == nullptr) bytes = std::string_view("", 0);
  return std::make_unique<MemoryBytes>(std::string(), bytes, std::move(name));
}

// Opens the archive, looks the member up by name, and refuses it by size before reading. It then
// reads the member whole into a string. Example: a 5 GiB member against the default 4 GiB limit is
// refused without a byte read.
std::unique_ptr<TByteSource> OpenZipMemberSource(const std::string& zipPath, const std::string& member,
                                                 std::uint64_t maxBytes) {
  const std::string name = zipPath + ":" + member;
  int zerr = 0;
  std::unique_ptr<zip_t, ZipCloser> archive(zip_open(zipPath.c_str(), ZIP_RDONLY, &zerr));
  if (!archive) {
    // zip_open gives only an error code. An error structure is built around it to get its text
    // and, for a system error, the errno.
    zip_error_t error;
    zip_error_init_with_code(&error, zerr);
    const std::string text = zip_error_strerror(&error);
    const int sys = zip_error_system_type(&error) == ZIP_ET_SYS ? zip_error_code_system(&error) : 0;
    zip_error_fini(&error);
    throw EByteSourceError("Cannot open the archive " + zipPath + ": " + text, sys);
  }
  zip_stat_t st;
  zip_stat_init(&st);
  // A member whose size or index libzip cannot state counts as absent, since both are needed
  // below.
  if (zip_stat(archive.get(), member.c_str(), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) ||
      !(st.valid & ZIP_STAT_INDEX)) {
    throw EByteSourceError("The archive " + zipPath + " has no member " + member, 0);
  }
  // The max_size test keeps the size_t conversion below from truncating.
  if (st.size > maxBytes || st.size > std::string().max_size()) {
    throw EByteSourceError(name + " is too large (" + std::to_string(st.size) + " bytes)", 0);
  }
  // Opened by the index just found, so the entry read is the one whose size was taken.
  std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(archive.get(), st.index, 0));
  if (!file) {
    throw EByteSourceError("Cannot read " + name + ": " + zip_strerror(archive.get()), 0);
  }
  std::string bytes(static_cast<std::size_t>(st.size), '\0');
  std::size_t done = 0;
  // zip_fread may return fewer bytes than asked. A 0 ends the loop early, and the shortfall is
  // caught below.
  while (done < bytes.size()) {
    const zip_int64_t got = zip_fread(file.get(), bytes.data() + done, bytes.size() - done);
    if (got < 0) throw EByteSourceError("Cannot read " + name + ": " + zip_file_strerror(file.get()), 0);
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  // A damaged member gives fewer bytes than its directory entry promises (the
  // checksum is checked when the last byte has been read).
  char extra = 0;
  // The one-byte read after the last byte must return 0. Any further data, or an error at the end
  // such as a failed checksum, is refused as damage.
  if (done != bytes.size() || zip_fread(file.get(), &extra, 1) != 0) {
    throw EByteSourceError(name + " is damaged: its size does not match the archive's directory", 0);
  }
  // Messages name the member as archive:member.
  return std::make_unique<MemoryBytes>(std::move(bytes), std::string_view(), name);
}
