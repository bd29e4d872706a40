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
#include <string_view>
#include <utility>
#include <vector>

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

// Creates a new, empty file with a short unique name (a few letters and
// random characters, never longer than 16 bytes) in the folder of target, for
// writing a replacement that is then renamed over target. The name does not
// grow with target's, so a target whose name is as long as the file system
// allows can still be rewritten. Made only where nothing stands (no link
// followed), opened write-only and close-on-exec, with mode (0666 by
// default) under the process's umask; gives the descriptor and sets
// tempPath, or gives -1 with errno set.
int CreateTempFileBeside(const std::string& target, std::string& tempPath, unsigned mode = 0666);
// The same in the folder folderFd (a descriptor the caller holds, target's
// folder): tempPath is named after target, its name made in folderFd.
int CreateTempFileAt(int folderFd, const std::string& target, std::string& tempPath, unsigned mode = 0666);
// The kind of name CreateTempFileBeside gives, without making the file:
// for a file made another way (linked from an unnamed one) under O_EXCL-like
// rules of the caller's own.
std::string TempNameBeside(const std::string& target);
// Sixty-four bits no other program is likely to draw at the same time: the
// system's random bytes where it gives them, else the time, the process and
// a sequence number. A name made of them is still made by an exclusive
// create or link.
std::uint64_t RandomBits();
// bits as sixteen hex digits.
std::string HexDigits(std::uint64_t bits);

// Replaces the file at path with bytes: they go to a new file beside it (one
// with no name, TUnnamedFile, where the file system allows; else
// CreateTempFileBeside), are flushed, and the new file takes the name (the
// folder flushed after), so a failed or interrupted write never leaves half a
// file and the old contents stay until the new ones are complete. Through a
// symbolic link the linked file is replaced, in its own folder, and the link
// stays. An existing file keeps its owner and group (as far as the system
// lets this program give them) and its permissions, unless mode is 0 or
// more (set before a byte is written). A file this program may not write is
// not replaced: EReadOnlyFile. Raises EInOutError naming the path; a folder
// is refused. With links WorkFile (a work file of the program's own, such
// as a backup copy), the file takes the name only where nothing stands
// there at the moment it is named: the caller takes away first what it may
// of what stood there (a leftover of its own); what stands there then, put
// by another program or user since, is neither replaced nor written
// through, and the write is refused with EEXIST (EWriteRefused). The new
// file takes nothing of what stood there. like, when known, is what the new
// file gets instead of the old file's owner, group and bits (a copy of
// another file takes that file's; mode, when 0 or more, still sets the
// bits).
// Gives what the new file has of the old one (TOwnershipChange, below).
enum class TLinkRule : std::uint8_t { Followed, WorkFile };
struct TOwnershipChange;
struct TFileOwnership;
struct FileIdentity;
TOwnershipChange ReplaceFileContents(const std::string& path, std::string_view bytes, int mode = -1,
                                     TLinkRule links = TLinkRule::Followed, const TFileOwnership* like = nullptr);
// The same, once the caller has followed path's links and walked its
// folder: target is the file's path (path's links followed), whose folder
// the caller holds as folderFd, and every look and change is made from that
// descriptor, so that a folder on the way swapped for a link since the walk
// is never written through; target names the changes for the checkpoint,
// path the file in the words. With links Followed, a link at target's name
// (put there since) is looked through for the old file's owner and bits, as
// the path form does, and replaced itself. made, when given, gets the file
// that took the name (its identity, from the descriptor that wrote it), so
// that a caller that takes it away again takes only that file.
TOwnershipChange ReplaceFileContentsAt(int folderFd, const std::string& target, const std::string& path,
                                       std::string_view bytes, int mode = -1, TLinkRule links = TLinkRule::Followed,
                                       const TFileOwnership* like = nullptr, FileIdentity* made = nullptr);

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

// ---- Replacing a user's file where it lies, as it was ----

// The file path names once the links of its last name are followed (each
// link's target taken against the link's own folder), so that a file
// reached through a link is replaced where it lies and the link stays. A
// path that is no link gives itself; so does one that does not exist. 0, or
// an errno value: ELOOP for links that lead round, ENOENT for a link whose
// target lies in a folder that does not exist (a link that leads nowhere).
//
// The running user's links and the superuser's are followed. Another
// user's link is followed only where that user could itself write where it
// leads: the folder that holds its target (and, where that folder has the
// sticky bit, the user owns the folder: a write there replaces the set's
// other files beside the target too), by the folder's bits, owner and
// group and the user's own groups; where that cannot be
// shown (an access list, a group given at login) or the folder is not
// there, it is not. Another user may put a link, in a folder others may
// write or in a folder of its own on the user's way, at a name the user's
// files will take or at a file read beside the one the user chose, to have
// them written where it points or to have another file read: such a link
// leads nowhere its owner could not write itself. Once such a link is
// followed, every later step is judged as its owner's change, through
// further links of anyone's (the running user's own too) and through "..":
// that user may search each folder passed into and make the change in the
// folder the path ends in, as AnothersLinkFollowed judges it. One not
// followed gives EACCES, and refused (when given) is told which link and
// whose. Each link
// is judged and read from its folder walked as OpenFolderNoLink walks it,
// the path's own folders where its last name is a link, and where a link
// leads, walked from the folder the link stands in (another user's link on
// that way refused the same way, onTheWay):
// a link is followed only where the walk reaches it. A path whose last
// name is no link is given as it is, its folders not walked: a writer
// walks them itself (THeldFolder, CheckHeldFolder) to write from the
// folder reached. (A path too long for the system to look at in one call
// is walked all the same, its last name judged as any other.)
struct TRefusedLink {
  std::string path;        // the link
  std::string folder;      // the folder it stands in
  unsigned uid = 0;        // its owner
  bool onTheWay = false;   // a folder's name on the way, not the file's own
};
int FollowLinks(const std::string& path, std::string& resolved, TRefusedLink* refused = nullptr);
// The words for such a link: "it is a link of another user's (\"nobody\")
// in \"/tmp\", a folder others may write, which is not followed".
std::string RefusedLinkText(const TRefusedLink& link);

// What a file that replaces another keeps of it: the permission bits, the
// owner, the group and the access list.
struct TFileOwnership {
  bool known = false;  // false where there was no file to take them from
  unsigned mode = 0;   // permission bits (07777)
  unsigned uid = 0;
  unsigned gid = 0;
  // The access list beyond the bits (the system's "system.posix_acl_access"
  // bytes); empty where the file has none, or its file system keeps none.
  std::string acl = {};
};
// Those of the file at path (through links); known false when none is there.
TFileOwnership FileOwnershipOf(const std::string& path);
// Those of the plain file at name in the folder folderFd, no link followed
// (a file whose links were followed already); known false where no plain
// file is there. The bits and the access list are read from one opening of
// the file, never of another put at the name between them. With seen given,
// the identity of what stands at the name (a file of any kind; exists false
// where nothing does), from the same look: the owner of one file is never
// taken with the identity of another put at the name between two looks.
struct FileIdentity;
TFileOwnership FileOwnershipAt(int folderFd, const std::string& name, FileIdentity* seen = nullptr);
// Those of the plain file open as fd (a file a write read through it), and
// (identity, when given) which file it is, from one look at it; known false
// where fd is no plain file (identity then still tells what fd is).
TFileOwnership FileOwnershipOfDescriptor(int fd, FileIdentity* identity = nullptr);

// ---- Files a write makes on its way ----
//
// A write makes files of its own beside the user's (the new members of a
// set, a journal and its work file, a packed memo file, a new index, a
// backup copy): each only where nothing stands, so that a file or a link
// another user put at that name (in a folder others may write) is never
// opened, let alone written through; and never more open than the file it
// will take the place of, from before its first byte.

// What a new file has of the file it takes the place of, where the system
// did not let this program give it all: a program that is not the
// superuser may not give a file away, nor give it a group its user is not
// in. Such a file then belongs to the program's user, or has the user's
// group, and its group bits are no more than the bits others had.
struct TOwnershipChange {
  std::string path;       // the user's file it concerns, as the user names it
  TFileOwnership before;  // what the file it replaces had
  TFileOwnership after;   // what the new file has
  // The read (4) and write (2) bits that the old file gave its group's
  // members (beyond what it gave others) and the new one does not give
  // them: 0 where the group was kept, or its members lose nothing.
  unsigned GroupLost() const;
  // Likewise for the old owner (beyond what the group and others had; the
  // superuser reaches every file and loses nothing).
  unsigned OwnerLost() const;
  bool Lost() const { return GroupLost() != 0 || OwnerLost() != 0; }
};

// Gives the open file fd, a new file that takes the place of one like
// describes, the owner, group and permission bits of like as far as the
// system lets this program, never more open than like: where like's group
// cannot be given, the group bits are cut to those others had (its members
// were others to the old file). No set-user-id or set-group-id bit is ever
// given. It gets like's access list, and none where like has none: a list
// it took from its folder's default one when it was made (another user's
// folder may give that user access to every file made in it) goes. Where
// the file system keeps no access lists there is nothing to give or take.
// Nothing when like is not known. change,
// when given, gets what came out (its path left as it was). 0, or the
// errno value of a failure to set the bits. The path form opens the file
// at path, never through a link.
int GiveFileOwnership(int fd, const TFileOwnership& like, TOwnershipChange* change = nullptr);
int GiveFileOwnership(const std::string& path, const TFileOwnership& like);
// Gives fd, a file just made in the folder folderFd (AT_FDCWD: the current
// one), what the system gives any file made there with the bits requested
// (0666 for a file of data, as `touch` asks): those bits under the
// process's umask, or, in a folder with a default access list, the bits
// and the access list that list gives such a file (the umask then plays no
// part), so that a team's folder gives the team what it gives every file
// made in it. Its owner and group stay those it was made with; no set-id
// bit is given. A writer makes the file readable by its owner alone and
// gives it this once it may be read. 0, or the errno value of a failure to
// give them.
int GiveNewFileOwnership(int fd, int folderFd, unsigned requested = 0666);

// Makes a new file at path for a write on its way, for reading and
// writing, close-on-exec, only where nothing stands (O_CREAT | O_EXCL, no
// link followed: EEXIST when a file or a link of any kind is there),
// made readable and writable by its owner only and, before it is handed
// on, given like (GiveFileOwnership), or with like unknown what any file
// made in its folder with the bits newMode gets (GiveNewFileOwnership:
// 0666 under the umask, or what the folder's default access list gives;
// 0600 keeps it its owner's alone). Passes the file-change checkpoint as a
// Create of path. The descriptor, or -1 with errno set (nothing is left at
// path then; the failure is LastFileError's, as a PlatformFile call's).
int CreateNewFile(const std::string& path, const TFileOwnership& like, unsigned newMode = 0666,
                  TOwnershipChange* change = nullptr);

// A file a write has just made (CreateNewFile) and not yet handed to what
// writes it: its path and its open descriptor, closed with it unless taken.
class TNewFile {
 public:
  TNewFile() = default;
  TNewFile(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
  ~TNewFile();
  TNewFile(TNewFile&& other) noexcept;
  TNewFile& operator=(TNewFile&& other) noexcept;
  TNewFile(const TNewFile&) = delete;
  TNewFile& operator=(const TNewFile&) = delete;

  const std::string& Path() const { return path_; }
  int Handle() const { return fd_; }
  bool IsOpen() const { return fd_ >= 0; }
  // Hands the descriptor on: the caller closes it.
  int Take();

 private:
  std::string path_;
  int fd_ = -1;
};

// Makes the work file at path as CreateNewFile does; where the running
// user's own plain file or a link stands at that name already, it is what
// a stopped write of the caller's own left (the caller holds what such a
// file belongs to, so no live write has it), and it is removed (a link
// itself, never what it points to, and another user's only where
// MayRemoveAnothersLinkIn) and the file made again. Anything else there
// (another user's file, a folder, a pipe) stays: EWriteRefused, in words
// naming it and its owner. EEXIST only when something is put there again
// each time.
int CreateWorkFile(const std::string& path, const TFileOwnership& like, unsigned newMode = 0666,
                   TOwnershipChange* change = nullptr);

// Words for the user of changes that took someone's access to their file
// away (those with Lost()), a sentence each: which file, which owner or
// group it had and has now, and who can no longer read or write it. Empty
// when none took anything away.
std::string OwnershipChangesText(const std::vector<TOwnershipChange>& changes);

// Whether this program may write the existing file at path (the system's
// answer, through links): 0, or an errno value (EACCES or EPERM for a file
// marked read-only or of another user's, EROFS for a read-only medium). A
// hook, when set, answers first: an answer other than 0 stands for the
// system's (a test running as the superuser, whom the system lets write
// every file, stands a read-only file so).
int MayWriteFile(const std::string& path);
using TFileWriteAccessHook = int (*)(const std::string& path);
// Raises, before anything is written, where this program may not write the
// existing file at realPath (named path by the user, through links): for a
// file without any write permission EReadOnlyFile ("the file is
// read-only"), for one others may write EWriteRefused with the system's
// reason ("Permission denied"); for a file of another user's in a folder
// whose sticky bit lets only a file's owner (or the folder's) replace it,
// EWriteRefused in words naming the file's owner. Nothing where it may, or
// the file is not there.
void CheckMayWrite(const std::string& path, const std::string& realPath);
// The same for realPath's file looked at as name in the folder folderFd,
// no link followed (a file whose links were followed already; the hook
// answers for realPath).
void CheckMayWriteAt(int folderFd, const std::string& name, const std::string& path, const std::string& realPath);
// The words for a link at path that leads to a name where no file is:
// "it is a link that leads nowhere (to "/maps/made.gpr", where no file
// is)", or "(to "/gone/made.gpr", in a folder that does not exist)" where
// the name's folder is not there either. Its links are followed as the
// system follows them, only to name where they lead.
std::string LinkLeadingNowhereText(const std::string& path);
// Sets the hook (nullptr: none); gives the one set before.
TFileWriteAccessHook SetFileWriteAccessHook(TFileWriteAccessHook hook);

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

// ---- Changes made from a folder's descriptor ----
//
// A write that acts in one folder holds a descriptor of it, opened once
// without following a link in its last name, and makes each change there by
// name relative to it (openat, renameat, linkat, unlinkat), so that a folder
// renamed or swapped for a link after its checks is never written through.
// Each change passes the file-change checkpoint under checkPath (the path
// the user's folder gives the name), as the path forms do.

// The folder at path ("" for the current one) opened once for those
// changes, close-on-exec, walked from the first folder ("/", or the
// current one for a relative path) down, each folder opened from the one
// above without following a link: a link at any name on the way is
// followed, its target walked the same way; the running user's and the
// superuser's always, another user's only where that user could itself
// write the folder it leads to (reached once its target's names are
// walked; with the sticky bit, owning the folder or the name walked into
// next, and owning the folder where the walk ends there), as FollowLinks
// judges a link at the last name; every step after such a link is judged
// as its owner's, through further links and "..": it may search each
// folder passed into, and the folder the walk ends in is judged as the
// one the link leads to would be there; a folder made
// after such a link only where that user could make it
// (EACCES for another's not followed, told in refused when given; ELOOP
// past 40 links). So a link another user put anywhere on the path leads no
// write where its owner could not write. The descriptor, or -1 with errno
// set.
int OpenFolderNoLink(const std::string& folder, TRefusedLink* refused = nullptr);
// The same walk, making each folder missing on the way (from the
// descriptor of the one above, as the umask lets them be open).
int OpenOrMakeFolderNoLink(const std::string& folder, TRefusedLink* refused = nullptr);
// Whether such a walk was refused (a link it does not follow, or links that
// lead round), which a writer tells in words, rather than failing for the
// system's reason (a folder missing, say), which the write itself tells.
bool FolderWalkRefused(int err, const TRefusedLink& refused);
// Why such a walk failed, in words: the link refused, links that lead
// round, or the system's reason.
std::string FolderWalkFailureText(int err, const TRefusedLink& refused);
// A write to path, a file in folder, refused in words (EWriteRefused naming
// path) where the walk to folder meets a link it does not follow or links
// that lead round; a folder missing or not reached for another reason is
// left to the write to tell.
void CheckWayToFolder(const std::string& path, const std::string& folder);
// A folder held for a run of changes: a descriptor opened once
// (OpenFolderNoLink) and every change made relative to it; its path, for
// the words and the file-change checkpoint.
class THeldFolder {
 public:
  // Opens the folder at path (with its closing "/", "" for the current
  // one); with given (0 or more), takes a copy of that descriptor instead.
  explicit THeldFolder(std::string path, int given = -1);
  ~THeldFolder();
  THeldFolder(const THeldFolder&) = delete;
  THeldFolder& operator=(const THeldFolder&) = delete;

  // The descriptor, or -1 where the folder could not be opened (Error
  // tells why).
  int Fd() const { return fd_; }
  int Error() const { return err_; }
  // The link on the way that was not followed, where that is why.
  const TRefusedLink& Refused() const { return refused_; }
  const std::string& Path() const { return path_; }
  std::string In(const std::string& name) const { return path_ + name; }
  // Whether the folder at path now is the one held (a folder renamed, or
  // swapped for a link or another folder, is not).
  bool IsAt(const std::string& path) const;
  void Sync() const;

 private:
  std::string path_;
  TRefusedLink refused_;
  int fd_;
  int err_;
};
// A write to path, a file in the held folder, refused where the folder
// could not be held: in words (EWriteRefused naming path) where the walk met
// a link it does not follow or links that lead round, else EInOutError with
// the system's reason ("Cannot write \"path\": ..."). Nothing where it is held.
void CheckHeldFolder(const std::string& path, const THeldFolder& folder);
// The file the name itself is in the folder fd (no link followed, nothing
// opened that could wait or act: one fstatat): exists false where none is.
// With st given, what it told of it.
FileIdentity FileIdentityAt(int folderFd, const std::string& name, struct stat* st = nullptr);
// Whether the name in the folder fd (no link followed) is the plain file
// `file`.
bool NameLeadsToFileAt(int folderFd, const std::string& name, const FileIdentity& file);
// The bytes of the plain file at name in the folder fd, read through no
// link and never waited on (a pipe put at its name): false where it is no
// plain file, or one longer than longest (what the caller reads is short:
// a longer one is none of its files, and not a byte of it is read). With st
// given, what fstat told of the file read; with lookedAt given (what the
// caller's fstatat told of the name), nothing is read where the file opened
// is not that one.
bool ReadPlainFileAt(int folderFd, const std::string& name, std::size_t longest, std::string& text,
                     struct stat* st = nullptr, const struct stat* lookedAt = nullptr);
// The names in the folder fd (read through a descriptor of its own, so that
// the folder looked through is the one held, and its descriptor is left as
// it was), "." and ".." aside; none where it cannot be read.
std::vector<std::string> NamesInFolderAt(int folderFd);
// Renames from to to in one folder only where nothing stands at to, no
// checkpoint passed: 0, EEXIST where something stands there (put there up
// to the rename itself, where the file system has a rename that leaves it;
// else looked at right before a plain rename), or another errno value.
int RenameAtLeavingWhatStands(int folderFd, const std::string& from, const std::string& to);
// renameat(2), unlinkat(2) and linkat(2) (the file itself, never where a
// link leads) through the checkpoint (a Rename of checkTo, a Remove and a
// Create of checkPath): 0, or -1 with errno set. With expect given, the
// change is made only while, after the checkpoint, from (the name removed)
// still leads to that plain file: EEXIST where it leads to another one,
// ENOENT where it leads to none. flags are renameat2(2)'s: with
// RENAME_NOREPLACE, whatever stands at to (put there up to the rename
// itself) stays, and the rename fails with EEXIST; where the file system
// has no such rename, to is looked at right before a plain rename.
int RenameAtChecked(int folderFd, const std::string& from, const std::string& to, const std::string& checkTo,
                    const FileIdentity* expect = nullptr, unsigned flags = 0);
int RemoveAtChecked(int folderFd, const std::string& name, const std::string& checkPath,
                    const FileIdentity* expect = nullptr);
int LinkAtChecked(int folderFd, const std::string& from, const std::string& to, const std::string& checkPath);
// RemoveAtChecked for a name judged as it stood (judged: its fstatat, no
// link followed; a plain file or a link itself): removed only while, after
// the checkpoint, the name still leads to that very file (device, inode,
// kind and owner), never to one put at the name since: EEXIST where it
// leads to another, ENOENT where it leads to none.
int RemoveJudgedAtChecked(int folderFd, const std::string& name, const std::string& checkPath,
                          const struct stat& judged);
// CreateNewFile and CreateWorkFile for the name in the folder fd (checkPath
// names it for the checkpoint and the words).
int CreateNewFileAt(int folderFd, const std::string& name, const std::string& checkPath, const TFileOwnership& like,
                    unsigned newMode = 0666, TOwnershipChange* change = nullptr);
int CreateWorkFileAt(int folderFd, const std::string& name, const std::string& checkPath, const TFileOwnership& like,
                     unsigned newMode = 0666, TOwnershipChange* change = nullptr);
// Puts the folder fd on the disk (path, when fd cannot be flushed itself:
// SyncFolderOf). 0 or an errno value.
int SyncFolderAt(int folderFd, const std::string& pathInFolder);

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
  // with the sharing of mode; 0 or an I/O code. A file made gets what the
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
