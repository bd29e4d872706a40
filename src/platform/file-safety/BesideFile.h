#pragma once
// A small file read beside the user's data file that says how the data is
// to be read or shown: a table's code page file (".cpg"), a layer's
// configuration (".ini"). Such a file is obeyed only where the user, or
// the owner of the data file the user chose, could have put it there: in
// a folder others may write (a team's folder, the system's shared
// temporary folder), another user may put a file at that name, and the
// program would read the user's data as that user says (another code page,
// a part of the layer's shapes). It is read from one descriptor, opened
// without following another user's link and without waiting on a pipe put
// at its name, judged by what that descriptor tells of the file, and read
// only up to the size such a file has.
#include <cstddef>
#include <memory>
#include <string>

#include <sys/stat.h>

#include "PlatformFile.h"

class TByteSource;

struct TBesideFile {
  bool found = false;  // something stands at the name (read or not)
  bool read = false;   // text holds its bytes
  std::string text;
  FileIdentity file;   // which file was read (or judged)
  // Why a file found was not read, in words that follow "was not read: "
  // (another user's file or link, a file larger than such a file ever is).
  std::string unread;
  // The system's reason (an errno value) where a file found could not be
  // read for it, or is no plain file (EINVAL, EISDIR); 0 otherwise.
  int error = 0;
};

// A file beside the user's data file opened for reading: its links
// followed as FollowLinks follows them (another user's link in a folder
// others may write is not), the folder of the file they lead to walked as
// OpenFolderNoLink walks it, and the file opened from there without
// following a link and without waiting on a pipe put at its name.
struct TBesideOpen {
  int fd = -1;                  // the file, close-on-exec (the caller closes it); -1 where not opened
  bool found = false;           // something stands at the name (opened or not)
  std::string refused;          // where a link on its way was refused: the words for it
  int error = 0;                // else the system's reason where something found was not opened
  struct stat st {};            // what fstat told of the file opened
  bool putByAStranger = false;  // others may write its folder and its owner may not replace theirs (PutByAStrangerAt)
  std::string teamUnshown;      // where so, TeamUnshownWords of its folder and owner
  std::string real;             // path, its links followed
};
// folderFd, where given, is a descriptor of path's folder (FolderOfPath)
// the caller holds, reached as OpenFolderNoLink walks it: where path is no
// link, that folder is not walked to again.
TBesideOpen OpenFileBeside(const std::string& path, int folderFd = -1);

// A file of a set beside its main file (dataFile, the file the user chose,
// of owner dataOwner; kNoFileOwner where it could not be looked at), opened
// as OpenFileBeside opens it and judged by the member rule on the file
// opened (AnothersFileIn, in the folder it lies in): another user's file
// put there, whose owner is neither this program's user nor dataOwner, in
// a folder others may write, is closed unread, refused getting why in
// words (ForeignFileWords, whose as there), as a link refused on its way
// is. The one answer the layers' opens and the packer give of a member.
// folderFd as OpenFileBeside's.
TBesideOpen OpenMemberBeside(const std::string& path, const std::string& dataFile, unsigned dataOwner,
                             const std::string& whose, int folderFd = -1);

// A code page file (".cpg") names one code page in its first line: a few
// bytes. One of more than a few kilobytes is none.
inline constexpr std::size_t kCodePageFileLongest = 4096;

// The file at path, read beside dataFile (the file the user chose; its
// owner is the one who may put files beside it), up to longest bytes.
// Links at path are followed as FollowLinks follows them (another user's
// link in a folder others may write is not), the folder of the file they
// lead to walked as OpenFolderNoLink walks it, and the file opened from
// there without following a link. In a folder others may write, a file
// whose owner is neither this program's user nor the data file's owner is
// not read; neither is one longer than longest. whose names what the file
// would have been one of ("the layer's", "the table's") in the words.
// With opened given, a file read is handed on open as well (a source of
// the bytes read, through the descriptor they were read by), so that the
// caller can stamp the very file it read. folderFd as OpenFileBeside's.
TBesideFile ReadFileBeside(const std::string& path, const std::string& dataFile, std::size_t longest,
                           const std::string& whose, std::unique_ptr<TByteSource>* opened = nullptr,
                           int folderFd = -1);

// The words for another user's file at path beside dataFile, owned by
// owner, in a folder others may write: "it belongs to \"nobody\", neither
// this program's user nor the owner of \"…/sids.shp\", in \"…\", a folder
// others may write, so it is not taken for one of the layer's files",
// followed by teamUnshown (TeamUnshownWords) where given.
std::string ForeignFileWords(const std::string& path, unsigned owner, const std::string& dataFile,
                             const std::string& whose, const std::string& teamUnshown = {});

// Where the file's owner is taken for a stranger in the folder folderFd
// only because the user database lists it in no group that may write the
// folder (TeamMembershipUnshownIn: a team's group given only at login),
// the words that say so and what to do, for ForeignFileWords: "; it could
// not be shown that \"nobody\" is in a group that may write that folder
// (its group is \"team\"): …"; else empty.
std::string TeamUnshownWords(int folderFd, unsigned owner);
