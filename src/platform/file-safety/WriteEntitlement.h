#pragma once
// Whether a file found beside the user's files (a journal of a replacement
// that was stopped, a new file waiting to be put in place) can only have come
// from a write entitled to the changes it asks for: such a file is obeyed,
// anything else is left alone and told.
//
// In a folder that others may write, another user may add names: a journal
// in the writers' own format, naming the user's files, would otherwise have
// this program move, replace or drop them on that user's behalf. A change is
// one the file's owner could have made itself when that user is the one
// running this program or the superuser, or may write the folder and, where
// the folder has the sticky bit (there only the owner of a file, or of the
// folder, may rename or remove it), owns the folder or every file touched.
#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

// Whether the sticky bit of the folder st describes lets the user uid
// rename over or remove a file there of owner fileOwner (without one: every
// file there, whoever's): the folder has no sticky bit, or uid is the
// superuser, the folder's owner or the file's. The one reading of that bit,
// for links, files and leftovers alike; whether uid may write the folder at
// all is another question (UserEntitlementAt).
bool StickyBitLets(const struct stat& folder, unsigned uid, std::optional<unsigned> fileOwner = std::nullopt);

// Whether the user uid could itself have made changes in the folder a
// descriptor holds (folderFd) that rename over, move or remove the files
// touched (names in that folder; those not there count for nothing): the
// user running this program and the superuser could; another user only
// where it may write the folder and, in a folder with the sticky bit, owns
// the folder or each file touched. Whether it may write the folder is read
// as the system reads it: from the folder's access list where it has one
// (the owner's entry for the owner; else the entry naming the user; else
// the owning group's and the named groups' entries of the user's groups,
// any that gives it; each but the owner's under the mask; else others'),
// else from its bits, owner and group; the user's groups are those the
// system lists for it. A user who could not have made them is told apart
// from one whose entitlement cannot be shown from here: the list cannot be
// read, the user list has no entry for the user and the answer hangs on
// its groups, or a group that may write the folder does not list the user
// (a group given at login, outside the list). The folder and its files
// judged are those the changes are made in, whatever is put at the
// folder's path meanwhile.
enum class TEntitlement { Entitled, NotEntitled, NotShown };
TEntitlement UserEntitlementAt(unsigned uid, int folderFd, const std::vector<std::string>& touchedNames);

// Whether the user uid may search the folder folderFd holds (pass through
// it to a name in it), read as the system reads it: its access list where
// it has one, else its bits, owner and group and the user's groups; not
// where that cannot be shown (a list not read, a group the user may have
// been given at login outside the user list). The running user and the
// superuser may.
bool UserMaySearchFolderAt(unsigned uid, int folderFd);

// Whether the user uid may write the existing file at path (its access
// list where it has one, read as a folder's is, else its bits, owner and
// group, and the user's own groups; no link followed; not where that
// cannot be shown); the superuser may.
bool UserMayWriteFile(unsigned uid, const std::string& path);

// Whether the file at path, found where a write of this program's users
// would leave one, is a plain file (not a link, nor a pipe or anything else)
// with no other name (a file a write made has one name; another user's hard
// link to a file elsewhere has two) owned by uid; or owned by anyone where
// anyOwner (a superuser's write gives each new file the owner of the file it
// replaces). Nothing is opened.
bool PlainFileOf(const std::string& path, unsigned uid, bool anyOwner = false);

// A file left alone: which file, whose it is, and what it asked.
struct TFileLeftAlone {
  std::string path;
  unsigned uid = 0;
  // What it would have had done, for the words ("replacement of the files
  // of \"…/roads.shp\"").
  std::string asked;
  // Why it was left, where its owner is not the reason (" and names …"):
  // words that follow the owner's name.
  std::string why;
  // Where the owner is the reason: its entitlement could not be shown (an
  // access list that cannot be read, a user or a group outside the user
  // list), rather than it could not have made the change.
  bool unproven = false;
};

// The words for a file left alone: "\"…/roads.shp~set\" belongs to
// \"nobody\", who could not have made the replacement of the files of
// \"…/roads.shp\" it asks for: it was left alone" (with why: "\"…\" belongs
// to \"nobody\"" and why, then ": it was left alone"; unproven: "…, and it
// could not be shown that \"nobody\" may make the …").
std::string LeftAloneText(const TFileLeftAlone& left);

// "\"name\"" for a user known to the system, "user number N" otherwise.
std::string UserNameWords(unsigned uid);

// "\"name\"" for a group known to the system, "number N" otherwise.
std::string GroupNameWords(unsigned gid);
