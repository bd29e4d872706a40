#pragma once
// The files a write makes on its way, each only where nothing stands:
// temporaries, new and work files, and the one way a whole file is
// rewritten in place; and whether this program may write a file at all.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "FileOwnership.h"

struct FileIdentity;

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

// ---- Files a write makes on its way ----
//
// A write makes files of its own beside the user's (the new members of a
// set, a journal and its work file, a packed memo file, a new index, a
// backup copy): each only where nothing stands, so that a file or a link
// another user put at that name (in a folder others may write) is never
// opened, let alone written through; and never more open than the file it
// will take the place of, from before its first byte.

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
// user's own plain file or a link stands at that name already, it is what a
// stopped write of the caller's own left (the caller holds what such a file
// belongs to, so no live write has it), and it is removed (a link itself,
// never what it points to, and another user's only where
// MayRemoveAnothersLinkIn: what may go is MayTakeAwayFromWorkName's one
// answer, which a cleanup's LeftoverRemovable asks too) and the file made
// again. Anything else there (another user's file, a folder, a pipe) stays:
// EWriteRefused, in words naming it and its owner. EEXIST only when
// something is put there again each time.
int CreateWorkFile(const std::string& path, const TFileOwnership& like, unsigned newMode = 0666,
                   TOwnershipChange* change = nullptr);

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
// CreateNewFile and CreateWorkFile for the name in the folder fd (checkPath
// names it for the checkpoint and the words).
int CreateNewFileAt(int folderFd, const std::string& name, const std::string& checkPath, const TFileOwnership& like,
                    unsigned newMode = 0666, TOwnershipChange* change = nullptr);
int CreateWorkFileAt(int folderFd, const std::string& name, const std::string& checkPath, const TFileOwnership& like,
                     unsigned newMode = 0666, TOwnershipChange* change = nullptr);
