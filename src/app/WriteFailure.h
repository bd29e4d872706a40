#pragma once
// What a user reads when a file the user named could not be written:
// "Cannot write "<the file named>": <why>", the why in words. The commands
// write beside the file they replace, under names of their own: the user
// never typed those, and a bare I/O code tells nothing.
#include <exception>
#include <string>

// Why the file at `path` could not be written, in words; empty when nothing
// tells. Looked for on the way to the file first (a folder that does not
// exist, a file where a folder should be), then in the system error the
// write met, then in the folder itself (no permission, a read-only medium,
// a full disk). Empty too for a refusal already told in words of the user's
// own file (EWriteRefused: a file marked read-only, links that lead apart)
// and for a wait for another program's write that ended (EFileSetWaitEnded):
// their own message is the one to show.
std::string WriteFailureReason(const std::string& path, const std::exception& error);

// "Cannot write "<path>": " and the reason, or the error's own text when
// nothing tells; a refusal in words or a wait that ended (above) reads as
// its own message alone.
std::string WriteFailureWords(const std::string& path, const std::exception& error);

// Why the folders on the way to `path` cannot hold it, in words ("the
// folder "/maps/new" does not exist", ""/maps/a.txt" is a file, not a
// folder"); empty when the folder it goes in is there.
std::string FolderOnTheWayMissing(const std::string& path);

// Takes away what stands at the name a write is to make a work file of its
// own under (what an earlier run left there), so that the file is made
// where nothing stands: looked at and removed from its folder walked as
// every write walks it (another user's link on the way, in a folder others
// may write, refused in words), and only while the name leads to the file
// judged. What goes is what every work name may lose
// (MayTakeAwayFromWorkName): the running user's own file, or a link (the
// link itself, never the file it leads to) this user may remove. What
// cannot (another user's file, whoever may remove it; a pipe; a file
// another program holds open) is left alone, and the write refused in words
// naming it (EWriteRefused: "Cannot write "<path>": it stands already and
// belongs to "nobody", so it is left alone"). A folder at the name, or a
// folder on the way that is not there, is left to the make, which says so.
void ClearWorkFileName(const std::string& path);
