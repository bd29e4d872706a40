#pragma once
// Files as the engine opens them: numeric open modes with their sharing rules,
// I/O result codes in the classic numbering, and byte-range locks.
//
// Sharing is emulated with open file description locks on one reserved byte
// far past every range the file formats lock: an exclusive open holds a write
// lock there, a shared open a read lock. So two handles conflict as they
// would under the classic sharing rules, inside one process as well as
// between processes, and closing one handle never drops another's locks.
#include <cstddef>
#include <cstdint>
#include <string>

// Open modes: the low nibble is the access, the high nibble the sharing.
enum : std::uint8_t {
  fmOpenRead = 0x00,
  fmOpenWrite = 0x01,
  fmOpenReadWrite = 0x02,
  fmShareCompat = 0x00,
  fmShareExclusive = 0x10,
  fmShareDenyWrite = 0x20,
  fmShareDenyRead = 0x30,
  fmShareDenyNone = 0x40,
};

// I/O result codes used across the engine.
enum : int {
  ioOk = 0,
  ioFileNotFound = 2,
  ioPathNotFound = 3,
  ioTooManyOpenFiles = 4,
  ioAccessDenied = 5,
  ioInvalidHandle = 6,
  ioSharingViolation = 32,
  ioLockViolation = 33,
  ioReadError = 100,
  ioWriteError = 101,
  ioFileNotOpen = 103,
};

// Offset of the byte whose locks stand for the sharing modes (1 << 62).
inline constexpr std::uint64_t kShareModeLockOffset = std::uint64_t{1} << 62;

// errno -> I/O result code.
int IoCodeFromErrno(int err);

// The system's error number (errno) of the last PlatformFile call on this
// thread that failed (a change the checkpoint refused included), which its
// I/O code no longer tells apart: a read-only medium and a folder without
// write permission both give ioAccessDenied. 0 before any failure, and after
// a failure the system gave no number for (a handle not open, or not open
// for writing; a range no lock may take; what is not a file): a reason is
// only ever the failed call's own.
int LastFileError();
// The system's error number behind an I/O code: LastFileError() when that
// gives the code, else 0 (the code came from another call, or from none).
int SystemErrorBehind(int code);

// The file changes made through this unit (creating or emptying a file, a
// write, a truncation, a rename, a removal) pass one checkpoint each, where a
// test can stop a write half-way: a hook, when set, is called before every
// change with its kind and path; an answer other than 0 is an errno value,
// and the change then fails with it as the system would fail it (ENOSPC for a
// full disk). The hook may also end the process there, as a kill would. No
// hook is set in normal runs, and a checkpoint costs one load and one test.
enum class TFileChange : std::uint8_t { Create, Write, Truncate, Rename, Remove };
using TFileChangeHook = int (*)(TFileChange change, const std::string& path);
// Sets the hook (nullptr: none); gives the one set before.
TFileChangeHook SetFileChangeHook(TFileChangeHook hook);
// The checkpoint: 0, or the errno value the change is to fail with.
int CheckFileChange(TFileChange change, const std::string& path);

// rename(2) and unlink(2) through the checkpoint: 0, or -1 with errno set.
int RenameFileChecked(const std::string& from, const std::string& to);
int RemoveFileChecked(const std::string& path);
// Writes all the bytes to fd at its position, each write passing the
// checkpoint as a Write of checkPath; 0 or an errno value (ENOSPC for a full
// disk).
int WriteAllChecked(int fd, const void* bytes, std::size_t size, const std::string& checkPath);

// The folder part of a path with its closing "/" ("" for a bare name), and
// the name after it.
std::string FolderOfPath(const std::string& path);
std::string NameOfPath(const std::string& path);
// How much of path, from its start, names by text what the system names:
// all of it, or up to a ".." right after a link (that name looked at, not
// followed), which leads back from where the link leads, not to the folder
// holding the link. Whoever resolves a path's "." and ".." by text does so
// only that far and leaves the rest as it is, for the walk
// (OpenFolderNoLink) to read as the system reads it, so that a path has
// one reading for every writer and reader. A path without ".." costs no
// look.
std::size_t LengthReadByName(const std::string& path);
// A folder's path (as FolderOfPath gives it, or without its "/") as words
// name it: quoted, without its closing "/", "." for the current folder.
std::string FolderInWords(std::string folder);

// Asks the system to put what was written to fd on the disk (fsync); 0 or an
// errno value. Every flush to the disk made here (SyncFolderOf, SyncFile,
// PlatformFile::Flush, ReplaceFileContents, TUnnamedFile) goes through it.
int SyncDescriptor(int fd);
// A flush only decides what survives a power cut: while the system runs,
// every process sees the same files with or without it. A test that stops
// writers at each of their file changes hundreds of times (and never stops
// the system) may leave the flushes out to spare the disk's time: with
// skipped set, SyncDescriptor does nothing and gives 0. Nothing else sets
// it; gives the setting before.
bool SetDiskFlushesSkipped(bool skipped);

// Asks the system to put the folder that holds path on the disk, so that
// renames and removals made in it survive a power cut; 0 or an errno value.
int SyncFolderOf(const std::string& path);
// Asks the system to put the file at path on the disk; 0 or an errno value.
int SyncFile(const std::string& path);

// Which file a path names on disk (device and inode; `exists` false when it
// names none), so that two names of one file (a link, "..", another
// spelling) compare equal, and a file put in place since can be told from
// the one that was there before.
struct FileIdentity {
  bool exists = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};
FileIdentity FileIdentityOf(const std::string& path);
// Which file the open descriptor fd is (exists false where it cannot tell).
FileIdentity FileIdentityOfDescriptor(int fd);
// Whether the name path itself (no link followed) is the plain file `file`:
// a new file a write made is taken at its name only while the name still
// leads to the file made, never to one another program or user put there.
bool NameLeadsToFile(const std::string& path, const FileIdentity& file);
// Both paths name one existing file.
bool SameExistingFile(const std::string& a, const std::string& b);

class TNewFile;

class PlatformFile {
 public:
  PlatformFile() = default;
  ~PlatformFile();
  PlatformFile(const PlatformFile&) = delete;
  PlatformFile& operator=(const PlatformFile&) = delete;
  PlatformFile(PlatformFile&& other) noexcept;
  PlatformFile& operator=(PlatformFile&& other) noexcept;

  // Opens an existing file (never a folder) with an open mode; 0 or an I/O code.
  int Open(const std::string& path, std::uint8_t mode);
  // The same for a file this program made itself (a work file of a write,
  // a file shared between programs that none makes a link): a link at path
  // is never followed, and refused (ioPathNotFound, the system's ELOOP).
  int OpenNoLink(const std::string& path, std::uint8_t mode);
  // The same for the file at name in the folder folderFd (a folder its
  // caller holds, reached by the one walk, THeldFolder), a link at name
  // never followed; path names it (Path(), the checkpoint, the words).
  int OpenAt(int folderFd, const std::string& name, const std::string& path, std::uint8_t mode);
  // Creates the file, or empties an existing one, for reading and writing
  // with the sharing of mode; 0 or an I/O code. It is made by name in its
  // folder as OpenFolderNoLink reaches it, a link at path never followed
  // (ioPathNotFound, the system's ELOOP). A file made gets what the
  // system gives any new file there (0666 under the umask, or what the
  // folder's default access list gives).
  int Create(const std::string& path, std::uint8_t mode = fmOpenReadWrite | fmShareExclusive);
  // Takes a new file a write has just made (CreateNewFile, TNewFile), for
  // reading and writing with the sharing of mode: nothing is opened by name
  // again, so nothing put at that name meanwhile is written. 0 or an I/O
  // code (the file is closed then).
  int Adopt(TNewFile&& file, std::uint8_t mode = fmOpenReadWrite | fmShareExclusive);
  // Closes the handle (and its locks); 0 or an I/O code.
  int Close();

  bool IsOpen() const { return fd_ >= 0; }
  int Handle() const { return fd_; }
  std::uint8_t Mode() const { return mode_; }
  const std::string& Path() const { return path_; }

  // Sequential access from the current position.
  int Seek(std::uint64_t offset);
  std::uint64_t Position() const { return pos_; }
  // Reads up to n bytes; got tells how many (fewer only at the end of the file).
  int Read(void* buf, std::size_t n, std::size_t& got);
  // Writes n bytes; a short write without an error is ioWriteError.
  int Write(const void* buf, std::size_t n);
  int Size(std::uint64_t& size) const;
  int Truncate(std::uint64_t size);
  // Asks the system to put the file's buffers on the disk.
  int Flush();

  // Byte-range locks, tried once, never waiting: 0, ioLockViolation when
  // another handle holds a conflicting lock, or another I/O code.
  int LockRange(std::uint64_t offset, std::uint64_t length, bool exclusive = true);
  int UnlockRange(std::uint64_t offset, std::uint64_t length);

 private:
  int OpenWith(int folderFd, const std::string& name, const std::string& path, std::uint8_t mode, int createFlags,
               int linkFlags = 0);

  int fd_ = -1;
  bool writable_ = false;   // the handle may write (by its open mode)
  bool fdCanWrite_ = false; // the descriptor was opened for writing
  std::uint8_t mode_ = 0;
  std::uint64_t pos_ = 0;
  std::string path_;
};
