#pragma once
// The one walk to a folder of a chosen path: each folder opened from the one
// above without following a link, and the links on the way (and at the
// last name) judged by whose they are and where they lead.
#include <string>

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
