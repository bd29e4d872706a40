#pragma once
// Whose is a file found beside the user's, and may this program act on the
// name it stands at: the one place these are answered, for every writer and
// reader (the layer, a set's write and its recovery, the table engine, the
// memo pack, the packer, the merge, the unpacking), each asking from the
// descriptor of the folder it acts in.
//
// The rule: a file is the user's data only where the user, or the owner of
// the file the user chose, could have put it there; a link leads a write
// only where its owner could have written there itself (WriteEntitlement
// answers "could that user make this change", in the system's own terms).
#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

// Whether a link followed must be judged: another user's. The running
// user's own links and the superuser's (only the superuser could have put
// one of the superuser's anywhere) are followed.
bool AnothersLink(const struct stat& link);

// Whether another user's link (of owner), wherever it stands on a path (its
// last name or a folder on the way), is followed into the folder it leads
// to (targetFolder, reached as a chosen path is walked), next being the
// name in that folder the path goes on with (the file at the last name, or
// the next folder walked into; "" where none is): only where that user
// could itself make the change the path names there, so that such a link
// leads no write and no read anywhere its owner could not reach itself. It
// may write that folder (its bits, owner and group, its own groups) and,
// where the folder has the sticky bit, owns the folder or what stands at
// next. Where the path ends in that folder (endsThere: next is the file at
// its last name, or none), a write there touches more names than next (a
// set's other files, its new files, journal and backups, what it takes
// away), none of which the link's owner may replace in a folder with the
// sticky bit unless it is its own: there the link is followed only where
// that user owns the folder. Where that cannot be shown (an access list on
// the folder, or a group the user may have been given at login), it is not
// followed either. The walk asks it again, with endsThere, of the folder
// a path ends in past such a link, and has its owner search each folder
// between (UserMaySearchFolderAt).
bool AnothersLinkFollowed(unsigned owner, int targetFolder, const std::string& next, bool endsThere);

// Whether a user other than the one running this program may add or remove
// names in the folder the descriptor holds: its bits give write to its
// group or to everyone (with the sticky bit or without; an access list that
// lets a user or group write shows in the group bits, its mask), or it is
// another user's (the superuser's aside). True where it cannot be looked at.
bool OthersMayWriteFolderAt(int folderFd);

// Whether the running user may remove another user's link in the folder
// folderFd: in a folder with the sticky bit only that user, the folder's
// owner and the superuser may.
bool MayRemoveAnothersLinkIn(int folderFd);

// Why what stands at a work name stays (MayTakeAwayFromWorkName), for the
// words each caller tells it in.
enum class TWorkNameKept {
  Nothing,     // it may go
  Anothers,    // another user's file, or a link this user may not remove
  SecondName,  // another user's plain file with another name: it lives elsewhere too
  NoFile,      // a folder, a pipe: anything but a plain file or a link
};

// Whether what stands at a work file's name in the folder folderFd (st: its
// fstatat, no link followed) is one this program may take away to put a
// file of its own there (a write's work file, what a stopped write or an
// earlier run left): a link this user may remove (its own, or another
// user's where MayRemoveAnothersLinkIn; the link itself goes, never what it
// leads to); the running user's own plain file; or, for a leftover named
// after data files (namedAfter: their names in that folder, the file it is
// named after and the set's main file), another user's plain file with one
// name whose owner owns one of them (the superuser's write gives its new
// files that owner, so a stopped one left them so). Nothing else: another
// user's file, a folder or a pipe stays, and kept (when given) says why.
bool MayTakeAwayFromWorkName(int folderFd, const struct stat& st, const std::vector<std::string>& namedAfter = {},
                             TWorkNameKept* kept = nullptr);
// The same, for a cleanup judging many names beside the same files: self,
// the running user, and the owners of the files the name is named after
// (none where nothing stands there), each looked at once for all names.
bool MayTakeAwayFromWorkName(int folderFd, const struct stat& st, unsigned self,
                             const std::vector<std::optional<unsigned>>& namedAfterOwners, TWorkNameKept* kept);

// The words for what stands at the name of a work file of a write (path;
// st: its look, no link followed) and is not the write's to take away
// (MayTakeAwayFromWorkName): whose it is and what it is ("\"…\" belongs
// to \"nobody\" and is a pipe at the name of a work file of this write:
// it was left alone").
std::string WorkNameTakenWords(const std::string& path, const struct stat& st);

// The file at a journal's name (name, in the folder folderFd) opened as a
// reader that may obey it opens it: from that descriptor, never through a
// link put at the name (ELOOP), never waiting on a pipe put there (nor
// taking a terminal). For reading; where lockable is given, for reading and
// writing where this user may write it (*lockable true: the journal's
// writers lock it), else for reading (*lockable false). The descriptor,
// which the caller closes, or -1 with errno set.
int OpenJournalAt(int folderFd, const std::string& name, bool* lockable = nullptr);

// Whether the file a journal is read from (st: the fstat of the descriptor
// OpenJournalAt gave) stands as a write leaves its journal: a plain file
// with one name that no one but its owner may write, so that no one but
// its owner can have put there what it asks. Where it does not, why (where
// given) gets the words that follow its owner's name in the words for a
// file left alone (TFileLeftAlone::why).
bool JournalStandsAsAWriteLeavesIt(const struct stat& st, std::string* why = nullptr);

// Whether the user owner could itself have replaced another user's file in
// the folder folderFd (the main file of a set there, what stands at a
// backup's name): it may write the folder (UserEntitlementAt, so not where
// that cannot be shown), and the folder's sticky bit, which lets only a
// file's owner (or the folder's) replace it, lets that user replace every
// file there (StickyBitLets: none, or the folder is the user's). A teammate
// in the team's folder (the team's group may write it), anyone in a folder
// everybody may write without the sticky bit, the owner of a folder with
// the sticky bit.
bool MayReplaceAnothersFileIn(int folderFd, unsigned owner);

// Whether it is only for want of the user database's word that the user
// owner could not have replaced another user's file in the folder folderFd
// (MayReplaceAnothersFileIn): no sticky bit, and a group may write the
// folder that the database does not list owner in (a team's group given
// only at login, which no program can see another user was given). The
// words for such a file say so (ForeignFileWords' teamUnshown).
bool TeamMembershipUnshownIn(int folderFd, unsigned owner);

// Whether a file of owner fileOwner in the folder folderFd may have been
// put there by a user who could not have replaced the files of others
// there: others may write the folder (OthersMayWriteFolderAt; so where it
// cannot be looked at), and fileOwner could not (MayReplaceAnothersFileIn).
bool PutByAStrangerAt(int folderFd, unsigned fileOwner);

// Whether the file of owner fileOwner at the name of one of a set's files
// (a member beside its main file, of owner mainOwner), in the folder
// folderFd, is another user's put there, none of the set's: its owner is
// neither the running user nor the main file's, and it may have been put
// there by a stranger (PutByAStrangerAt). A teammate's file in the team's
// folder, whose owner could have replaced the main file itself, is the
// set's. Such a file is not read as the set's; a write neither replaces it
// nor takes it away, nor gives a new file anything of it: the write is
// refused before anything is written, in AnothersFileAtMemberNameWords
// (folder: its folder's path), as the system refuses a program that would
// create a file at the name of another user's in a folder with the sticky
// bit, the superuser's too (AnothersFileAtASetsName, the writers' rule).
bool AnothersFileAtMemberName(int folderFd, unsigned fileOwner, unsigned mainOwner);
std::string AnothersFileAtMemberNameWords(unsigned owner, const std::string& folder);
// The rule a write asks of what stands at one of its set's names: that of
// AnothersFileAtMemberName where the set has a main file of owner
// mainOwner. A set with none yet, or made anew (mainOwner kNoFileOwner),
// has no owner whose file could be its own: another user's file there is
// none of it where the folder's sticky bit keeps its owner from replacing
// the files of others (PutByAStrangerAt in such a folder), as the system
// refuses a program that would create a file there; in a folder without
// the bit, where its owner may be a teammate whose team the user list does
// not show, it is the set's as the file it replaces.
bool AnothersFileAtASetsName(int folderFd, unsigned fileOwner, unsigned mainOwner);
// The same where the folder was looked at already (putByAStranger: what
// PutByAStrangerAt said of it and of the file's owner), for a reader that
// no longer holds it. A main file that could not be looked at has
// kNoFileOwner.
inline constexpr unsigned kNoFileOwner = static_cast<unsigned>(-1);
bool AnothersFileIn(bool putByAStranger, unsigned fileOwner, unsigned mainOwner);

// Whether what stands at a name in the folder folderFd (st: its fstatat, no
// link followed) is a teammate's plain file: a plain file with one name
// whose owner could itself have replaced another user's file there
// (MayReplaceAnothersFileIn), so that a write may replace it as that owner
// could have replaced the write's own.
bool TeammatesPlainFileAt(int folderFd, const struct stat& st);
