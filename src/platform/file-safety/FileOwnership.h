#pragma once
// Owners, groups, permission bits and access lists: read from a file, given
// to a new one that takes its place, and told in words where the system
// would not let them all be kept.
#include <string>
#include <vector>

struct FileIdentity;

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
TFileOwnership FileOwnershipAt(int folderFd, const std::string& name, FileIdentity* seen = nullptr);
// Those of the plain file open as fd (a file a write read through it), and
// (identity, when given) which file it is, from one look at it; known false
// where fd is no plain file (identity then still tells what fd is).
TFileOwnership FileOwnershipOfDescriptor(int fd, FileIdentity* identity = nullptr);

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

// Words for the user of changes that took someone's access to their file
// away (those with Lost()), a sentence each: which file, which owner or
// group it had and has now, and who can no longer read or write it. Empty
// when none took anything away.
std::string OwnershipChangesText(const std::vector<TOwnershipChange>& changes);
