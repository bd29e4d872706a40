#pragma once
// What the units of a set's write share: the journal a write keeps of its
// moves, as written and read, and the calls each makes of the others.
// Internal to the set's write (FileSet.h is its interface).
#include <sys/stat.h>

#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "FileSet.h"
#include "HeldFolder.h"
#include "PlatformFile.h"
#include "WriteEntitlement.h"

namespace file_set_detail {

// The file made for a member, and the file it replaces or the file dropped,
// by identity: a recovery acts on a name only while it still leads to the
// file recorded.
struct TJournalEntry {
  std::string temp;  // empty for a dropped file
  std::string target;
  FileIdentity made;  // the new file (journals with identities)
  FileIdentity old;   // the file at target when the journal was written; none where the set adds it
  // Without backups: the second name the old file is kept by while the
  // moves run ("<target>~kept..."), so that a set whose moves cannot be
  // finished can be put back; empty where none is kept.
  std::string kept;
};

struct TJournal {
  bool backups = false;
  // Written with the identities of its files; an earlier build's journal
  // has none, and is obeyed only where it and its files are the running
  // user's own.
  bool identities = false;
  // The folder it was written in: one that came with its folder from
  // elsewhere (a copy, a restore) records files that are not these.
  FileIdentity folder;
  // The journal's own file, as the write that made it recorded it: a
  // journal that names itself and its folder was made where it stands (a
  // file moved or copied there from elsewhere names neither). Earlier
  // builds' journals name none, and builds before this one read a journal
  // that does as none of theirs.
  FileIdentity itself;
  // names in the set's folder
  std::vector<TJournalEntry> entries;
};


// The folder a set's write or recovery acts in (THeldFolder).
using TSetFolder = THeldFolder;

enum class TJournalVerdict {
  None,       // no journal of a replacement stands there
  Obeyed,     // one that a write entitled to its moves wrote
  LeftAlone,  // one that is left as it is, and told
  Undone,     // the running user's own, whose moves cannot be finished (a
              // new file it recorded is neither waiting nor in place): the
              // recorded old set is put back (UndoMoves)
};

// Whether anything stands at path (no link followed).
bool Exists(const std::string& path);

// Whether two folders ("" for the current one) are one.
bool SameFolder(const std::string& a, const std::string& b);

// The part of a name before its extension ("roads" of "roads.shp").
std::string StemOf(const std::string& name);

// EInOutError for err, in words: what "path": the system's reason.
[[noreturn]] void Raise(int err, const std::string& what, const std::string& path);

// The writer's new file for target gone (EFileSetNewFileLost), or another
// file put at its name temp (EFileSetNewFileReplaced), which was left alone.
[[noreturn]] void RaiseLost(const std::string& target);
[[noreturn]] void RaiseReplaced(const std::string& target, const std::string& temp);

// A name the journal may hold: one file in the set's folder, nothing that
// leads out of it.
bool PlainName(const std::string& name);

std::string FormatJournal(const TJournal& journal);

// A journal is written whole or not at all; one that does not read as a
// whole journal is not one of ours and is left alone.
bool ParseJournal(const std::string& text, TJournal& journal);

// The second name a journal's old file has while the moves run: its backup
// name where backups are kept, else the name it is kept by (empty where
// none is).
std::string KeptNameOf(const TJournal& journal, const TJournalEntry& e);

// Whether the file at name in folder has another name besides it (a link
// the moves gave an old file, while that file keeps its own elsewhere).
bool SecondName(const TSetFolder& folder, const std::string& name);

// Whether each file of a journal is where the moves left it or put it, so
// that the recorded old set can be put back by identity: a member's name
// leads to its old file (not moved, or put back), or to its new file with
// the old one at its backup or kept name (moved); a dropped file is where
// it was, or at that name.
bool UndoProvable(const TSetFolder& folder, const TJournal& journal);

// Whether a journal (read from the file st describes, its descriptor's
// fstat, named journalName in folder, for the set known by key) can only
// have come from a write entitled to its moves: a plain file with one name
// that no one but its owner may write (JournalStandsAsAWriteLeavesIt); its
// owner the user running this program, or one who could have made each
// move itself (UserEntitlementAt); every name it holds the set's; and each
// of its files still the file it recorded: the new file waiting (a plain
// file of its owner's with one name; any owner's where the owner is the
// superuser, who gives each new file the owner of the file it replaces) or
// in place, the file it replaces or drops where it was. A journal without
// identities (an earlier build's) is obeyed only where it and every file it
// names are the running user's own plain files with one name. In a folder
// others may write (OthersMayWriteFolderAt), only one that names its own
// file (st's) and its folder as written there. Else left
// holds why.
TJournalVerdict JudgeJournal(const struct stat& st, const TSetFolder& folder, const std::string& journalName,
                             const std::string& key, TJournal& journal, const std::vector<std::string>& members,
                             TFileLeftAlone* left);

// Puts back the recorded old set of a journal whose moves cannot be
// finished (UndoProvable): each member moved gets its old file back from its
// backup or kept name (a member the set adds goes), a file set aside or
// dropped comes back from it, the new files still waiting go; each rename
// and removal only while its name leads to the file recorded. Safe to run
// again after a stop anywhere in it: every file is then where the moves or
// this undo left it. The journal (at journalName) goes last (only while it
// is journalId).
void UndoMoves(const TSetFolder& folder, const std::string& journalName, const FileIdentity& journalId,
               const TJournal& journal);

// failed, when given, names the member being moved when a move fails.
// members: as ReadJournal's, for a journal found; null for the writer's
// own. journalName, journalId: the journal read or written (its name
// removed at the end only while it leads to that file, where known).
void FinishMoves(const TSetFolder& folder, const std::string& key, const std::string& journalName,
                 const FileIdentity& journalId, const TJournal& journal, const std::function<bool()>& wait,
                 const std::vector<std::string>* members, std::string* failed = nullptr);

// The journal is written under a name of its own, flushed, and renamed into
// place: it exists whole or not at all. A stop before the rename leaves only
// that name, which the next recovery removes. The work file is made only
// where nothing stands, at a name with a suffix of its own. It has the main file's group and its
// read bits, and no one but the writer may write it, so that whoever may
// open the set may read it and finish it, and the owner tells the next
// reader whether a write entitled to the moves wrote it (JudgeJournal).
// It takes the journal's fixed name, which every build looks at, only where
// nothing stands there up to the rename itself; else a name of its own
// ("<key>~set.<suffix>", which a recovery finds in the listing of the
// folder it takes), so that nothing another user or program put at the
// fixed name stands in its way or is renamed over. name gets the name it
// took. The journal's text names the file made for it (TJournal::itself)
// and its folder. The journal's identity.
FileIdentity WriteJournal(const TSetFolder& folder, const std::string& key, TJournal journal, std::string& name);

// The journal of the set known by key (its path once links are followed),
// in folder, read as one the set's writers wrote: a plain file, never read
// through a link, nor waited on (a pipe put at its name), and judged on
// the descriptor read (JudgeJournal). members: names the set holds besides
// those named after its main file. id, when given, gets the journal's
// identity; look, the file read and its verdict (cleared where none was
// read). named: the journal's name, where it is not the fixed one; such a
// journal is looked at before a byte of it is read, and one of a user who
// could place nothing into the set (neither the running user nor the
// superuser, where the set's main file is not that user's) is left alone
// unread.
TJournalVerdict ReadJournal(const TSetFolder& folder, const std::string& key, const std::vector<std::string>& members,
                            TJournal& journal, TFileLeftAlone* left, FileIdentity* id = nullptr,
                            TJournalLook* look = nullptr, const std::string* named = nullptr);

// Whether the file look judged stands at the journal's name of the set
// known by key, unchanged.
bool LookStands(const TSetFolder& folder, const std::string& key, const TJournalLook& look);

// The journal at a name of its own (name) of the set known by key, as
// ReadJournal reads and judges it; where before (looks sorted by name)
// holds one of that very file, standing unchanged, neither obeyed nor
// undone, its verdict is taken and not a byte read. now gets each look
// judged so (ReadJournal's, or the one taken), for a later look.
TJournalVerdict ReadSuffixedJournal(const TSetFolder& folder, const std::string& key,
                                    const std::vector<std::string>& members, const std::string& name,
                                    TJournal& journal, TFileLeftAlone* left, FileIdentity* id,
                                    const std::vector<TJournalLook>& before, std::vector<TJournalLook>& now);

// The journals of the set known by key at names of their own (a write's
// where something stood at the fixed name: "<key>~set.<suffix>"), among
// the names listed in its folder; sorted.
std::vector<std::string> SuffixedJournals(const std::string& key, const std::vector<std::string>& names);

// LeftoverRemovable for a cleanup judging many names in one folder, each
// from the look it took at it (no link followed): the running user and the
// owners of the files the names are named after are each looked at once.
class TLeftoverJudge {
 public:
  // folder: its path, with its "/", for the words; key: the set's main file.
  TLeftoverJudge(int folderFd, std::string folder, std::string key);
  bool Removable(const std::string& name, const struct stat& st, TFileLeftAlone* left);

 private:
  int folderFd_;
  std::string folder_, key_;
  unsigned self_;
  std::unordered_map<std::string, std::optional<unsigned>> owners_;
};

// The path a key's links lead to (the key itself where they cannot be
// followed), for a recovery's look.
std::string RealKeyOf(const std::string& key);

std::string MemberPathBeside(const std::string& key, const std::string& realKey, const std::string& target);

}  // namespace file_set_detail
