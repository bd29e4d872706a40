#pragma once
// Where a reader of outside bytes takes them from: a file, a buffer in memory
// or a member of a zip archive. Every format reader reads through this one
// interface, so each runs the same on a file, on memory in a test and under a
// fuzzer, and a shapefile inside a zip reads like one on disk.
//
// Reads are positioned (no shared cursor), so one source can serve several
// readers. A source never reads past its size; a reader checks every count
// and offset it takes from the input against Size() (see Holds) before it
// allocates or reads.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

// A source that cannot be opened or read. Errno() is the system's error
// number where the system refused (0 for a bad archive or member).
class EByteSourceError : public std::runtime_error {
 public:
  EByteSourceError(const std::string& message, int err) : std::runtime_error(message), errno_(err) {}
  int Errno() const noexcept { return errno_; }

 private:
  int errno_;
};

// A file read beside the one the user chose whose name is another user's
// link leading where that user could not write (FollowLinks refuses to
// follow it): it is not read. The message names the file and why (Reason: the link and its
// owner, in words).
class EByteSourceLinkRefused : public EByteSourceError {
 public:
  EByteSourceLinkRefused(const std::string& path, const std::string& reason, int err)
      : EByteSourceError("Cannot open " + path + ": " + reason, err), reason_(reason) {}
  const std::string& Reason() const noexcept { return reason_; }

 private:
  std::string reason_;
};

class TByteSource {
 public:
  virtual ~TByteSource() = default;

  // The number of bytes the source holds.
  virtual std::uint64_t Size() const = 0;
  // Copies up to n bytes from offset into buf and returns how many it copied:
  // fewer than n only where the source ends (0 at or past the end). Raises
  // EByteSourceError when the bytes cannot be read.
  virtual std::size_t ReadAt(std::uint64_t offset, void* buf, std::size_t n) = 0;
  // A name for messages: the path, "zip:member", or the name given to a buffer.
  virtual const std::string& Name() const = 0;
  // The open file the bytes are read from, -1 for a buffer or a zip member:
  // what was opened, whatever its path names by now.
  virtual int Descriptor() const { return -1; }

  // Whether count bytes from offset lie inside the source (overflow-safe).
  bool Holds(std::uint64_t offset, std::uint64_t count) const {
    const std::uint64_t size = Size();
    return offset <= size && count <= size - offset;
  }
  // Exactly n bytes from offset, or EByteSourceError naming what was short.
  void ReadExact(std::uint64_t offset, void* buf, std::size_t n);
  // n bytes from offset as a string (checked like ReadExact).
  std::string ReadString(std::uint64_t offset, std::size_t n);
  // Everything the source holds.
  std::string ReadAll();
};

// The file at path, opened for reading. Its size is taken at opening and
// small reads come from a read-ahead window, so the file is read as it was
// when opened (use DescriptorSource for a file other programs write while it
// is read). Raises EByteSourceError when it cannot be opened, or names a
// folder.
std::unique_ptr<TByteSource> OpenFileSource(const std::string& path);
// The same for a file this program's writers made themselves (a journal, a
// work file): a link at path is never followed, and refused (ELOOP).
std::unique_ptr<TByteSource> OpenFileSourceNoLink(const std::string& path);
// The same for a file read beside the one the user chose (a shapefile's
// index, table or code page file): its links are followed as FollowLinks
// follows them, and the file they lead to is opened without following a
// link again. Another user's link that FollowLinks does not follow raises
// EByteSourceLinkRefused.
std::unique_ptr<TByteSource> OpenFileSourceBeside(const std::string& path);
// The plain file open as fd, which the source takes and closes, read as it
// was (size bytes) when it was opened; name names it in the errors.
std::unique_ptr<TByteSource> AdoptedFileSource(int fd, std::string name, std::uint64_t size);
// A file descriptor the caller keeps open and closes (for a file the caller
// already holds with its own sharing and locks); reads use pread, so the
// descriptor's position is left alone. The size is taken anew on every
// Size() call, so appends by other programs are seen.
std::unique_ptr<TByteSource> DescriptorSource(int fd, std::string name);
// A copy of bytes.
std::unique_ptr<TByteSource> MemorySource(std::string bytes, std::string name = "memory");
// Bytes the caller keeps alive for as long as the source is used.
std::unique_ptr<TByteSource> MemoryViewSource(std::string_view bytes, std::string name = "memory");
// The member of a zip archive, decompressed (a member larger than
// maxBytes is refused before anything is read). Raises EByteSourceError when
// the archive cannot be opened or has no such member, or the member is
// damaged.
std::unique_ptr<TByteSource> OpenZipMemberSource(const std::string& zipPath, const std::string& member,
                                                 std::uint64_t maxBytes = std::uint64_t{4} << 30);
