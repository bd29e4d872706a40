#pragma once
// A set of files that belong together (a shapefile's .shp, .shx, .dbf and
// .cpg; a table and its index; an archive's members) replaced as one, so
// that after a kill, a power cut or a full disk at any point the set on disk
// is the old one or the new one once RecoverFileSet has looked at it, never
// a mix.
//
// The new files are written beside the old ones under temporary names in the
// same folder. Commit flushes each of them, then writes a journal naming
// every member ("<key>~set", written whole or not at all); from then on the
// new set is whole on disk and the replacement only moves names: each
// temporary is renamed over its old file (which, when backups are asked
// for, has first been given "<name>~" as a second name, so that the name of
// a member never goes missing), and a dropped file goes (into its backup).
// Without backups each old file is kept all the same, for the length of the
// moves, by a second name of its own the journal records ("<name>~kept",
// another suffix where that is taken), so that moves that cannot be
// finished can still be undone; those names go once every member is in
// place, right before the journal, which goes last. Before the journal exists nothing of the old set
// has been touched, so a stop there leaves the old set whole and only the
// temporaries to remove; once it exists, RecoverFileSet finishes the moves.
// Two programs may finish one set at once (both open it after a stop): a
// member placed by either is never moved aside again, and a backup holds
// the old file. Where the file system makes no hard links (vfat, some
// network shares) an old file can only be renamed to its backup name: the
// moves of one set then run under a lock on its journal, one program at a
// time, and a program that waited for it finds the set finished.
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "FileOwnership.h"
#include "PlatformFile.h"
#include "WriteEntitlement.h"

class TFileSetReplace {
 public:
  // key: the path the set is known by (its main file); the journal sits
  // beside the file it names. Every member must lie in that file's folder
  // (FileSetMemberPath), each new file too.
  explicit TFileSetReplace(std::string key);
  // The same, acting from folderFd, a descriptor of the set's folder the
  // caller holds (dup'ed and kept; the caller keeps its own): every create,
  // rename, link, removal and owner change of this replacement is made
  // relative to this folder. -1: the set's folder is opened by the
  // replacement itself (no link followed in its last name).
  TFileSetReplace(std::string key, int folderFd);
  ~TFileSetReplace();
  TFileSetReplace(const TFileSetReplace&) = delete;
  TFileSetReplace& operator=(const TFileSetReplace&) = delete;

  // The new contents of target are complete in temp (closed by the caller).
  // made, when known, is the file the writer made at temp (its device and
  // inode, taken from its descriptor): temp is then taken for the new file
  // only while its name leads to that file, and a file put at the name since
  // is refused (EFileSetNewFileReplaced), never given an owner, put in place
  // or removed. Where it is not known, the file at temp must have no other
  // name.
  void Place(const std::string& temp, const std::string& target, const FileIdentity& made = {});
  // target belongs to the old set only and goes when the new set comes in.
  void Drop(const std::string& target);
  // Keep each replaced or dropped old file as "<name>~" (earlier backups of
  // the members are removed first, where a cleanup may remove them).
  void KeepBackups(bool keep) { keepBackups_ = keep; }
  // Asked while the moves wait for another program finishing the same set
  // (FileSetLock.h): shows the wait, and ends it when it gives true.
  void SetWait(std::function<bool()> wait) { wait_ = std::move(wait); }

  // Puts the new set in place, every change made from one descriptor of
  // the set's folder (the one given, else opened here, no link followed at
  // its last name; refused where the folder at the set's path is no longer
  // that one). The journal records each new file and each file replaced or
  // dropped by identity, and a move is made only while its names lead to
  // those files. Whatever stands at the journal's fixed name stays, and the
  // journal takes a name of its own (FileSetJournalPath). Another user's
  // file at a member's name in a folder with the sticky bit, which only its
  // owner may replace, is refused: EWriteRefused naming the member, before
  // anything is written. Raises EInOutError naming the file: before the
  // journal is written the old set is untouched and the temporaries are
  // removed, and so where the system refuses the first move (EPERM,
  // EACCES, EROFS: no retry of this user's would pass) with nothing moved
  // (the second name it gave an old file, the new files and the journal
  // are taken away again); else the moves are finished on the spot where
  // the system allows, or by the next RecoverFileSet. lastCheck, when given, runs
  // once the new files are on the disk and the journal names them, right
  // before the first old file is touched (so that nothing another program
  // puts in place meanwhile is written over unseen): what it raises passes
  // on, the journal and the temporaries removed and the old set as it was
  // (earlier backups aside). Refused in words before the journal, nothing
  // written: the folder held since the write began moved or replaced, the
  // main file's links leading into another folder than the one its new
  // files were written in, a member apart from the set's folder, or a
  // member's name holding a tab or a line break, which the journal cannot
  // record.
  void Commit(const std::function<void()>& lastCheck = {});
  // After a failed Commit: the member's target the failure concerns (the key
  // when it concerns the journal), and whether the journal was written (the
  // new set then comes into place, now or at the next RecoverFileSet).
  const std::string& FailedTarget() const { return failedTarget_; }
  bool JournalWritten() const { return journalWritten_; }
  // After a failed Commit: whether it came to its moves (its journal was
  // written, whether or not it stays): a refusal before that left every old
  // file untouched. A first move the system refused with nothing moved,
  // whose work was taken away again, counts as none.
  bool MovesBegan() const { return movesBegan_; }
  // After a Commit whose moves were refused because a new file was taken
  // away or swapped for another, or a member's file moved away or swapped
  // (EFileSetNewFileReplaced, EFileSetNewFileLost, EFileSetMemberReplaced,
  // each member's name looked at after the checkpoint of the rename that
  // puts its new file there): where every old file moved is still kept (its
  // backup, or the second name it was kept by without backups) and every
  // file is where the moves left it, what they moved is put back and the
  // journal removed (JournalWritten false: the files are as they were).
  // Else (no hard links, say) the journal stays and these are the members
  // (as the user names them) whose new file is in place.
  const std::vector<std::string>& NewInPlace() const { return newInPlace_; }
  // After Commit: the new files that could not keep the owner or group of
  // the files they replaced, where that took someone's access away (each
  // named by its target, as the user names it).
  const std::vector<TOwnershipChange>& OwnershipChanges() const { return ownershipChanges_; }
  // After Commit with backups: the old files not kept as "<name>~", because
  // what stands at that name is not this program's to take away (another
  // user's file, a folder), or was put there while the moves ran; each
  // told by what stands there, whose it is and the member it concerns.
  const std::vector<TFileLeftAlone>& BackupsNotKept() const { return backupsNotKept_; }

 private:
  struct TMember {
    std::string temp;  // empty for a dropped file
    std::string target;
    FileIdentity made;  // the file made at temp, where known
  };
  std::string key_;
  int folderFd_ = -1;  // the folder this replacement acts from (owned), or -1
  std::vector<TMember> members_;
  bool keepBackups_ = false;
  std::function<bool()> wait_;
  std::string failedTarget_;
  bool journalWritten_ = false;
  bool movesBegan_ = false;
  std::vector<std::string> newInPlace_;
  std::vector<TOwnershipChange> ownershipChanges_;
  // What stood at a name in the set's folder when the writer took from it
  // the owner, group and bits of a new file (TFileSetWrite), by name: the
  // set is put in place only while each such name still leads to that file.
  std::map<std::string, FileIdentity> seen_;
  std::vector<TFileLeftAlone> backupsNotKept_;
  // The path of the folder acted from, where a set's write walked to it
  // (FileSetMainPath's walkedFolder).
  std::optional<std::string> walkedFolder_;
  // The set is made anew (TFileSetWrite::MakesANewSet): what stands at its
  // main file's name is no set of another user's.
  bool newSet_ = false;
  // A set's write hands on the folder it acts from, and what it saw.
  friend class TFileSetWrite;
  // One run of Commit, step by step (FileSetMoves.cpp).
  class TCommit;
};

enum class TFileSetRecovery {
  Untouched,    // no interrupted replacement of this set was found
  Completed,    // an interrupted replacement was finished: the new set is in place
  Discarded,    // an unfinished new set was removed: the old set is in place
  LeftAlone,    // a journal stands that no write entitled to its moves wrote
                // (another user's, in a folder others may write): neither it
                // nor a file it names was touched, and the set is as it was
};

// Looks for an interrupted replacement of the set known by key: with its
// journal, the replacement is finished (the running user's own journal whose
// moves cannot be, a new file it recorded being neither waiting nor in
// place, has its recorded old set put back from the backups or the names
// the old files were kept by, where each still leads to the file recorded:
// Discarded); without one, the given temporaries (an unfinished new set's
// files) are removed. Its journals are the one at the fixed name and those
// at names of their own (FileSetJournalPath) that the folder's listing
// holds, each judged alike. Raises EInOutError when a
// needed move fails (the journal then stays for the next try), and
// EFileSetWaitEnded when another program finishing the same set holds it
// past the wait (wait, asked between tries, shows the wait and may end it).
//
// What a look at a set's journal judged: the file read at the journal's
// name (its identity, owner, length and times) and whether it would be
// obeyed. A later look that finds the very file there, unchanged, takes
// the verdict instead of reading and judging the file again: a writer's
// journal is always a new file, so one that is not is no replacement
// begun since.
struct TJournalLook {
  bool judged = false;
  FileIdentity file;
  unsigned uid = 0;
  long long size = 0;
  long long modifiedNs = 0;
  long long changedNs = 0;
  bool obeyed = false;
  // Read as a journal that is left alone (left: which, whose and why), not
  // as no journal at all.
  bool leftAlone = false;
  TFileLeftAlone left = {};
  // The journals at names of their own beside it ("<main>~set.<suffix>"),
  // each as read and judged (name: which), sorted by name: those neither
  // obeyed nor undone, whose verdict a later look takes likewise while the
  // very file stands unchanged, so that an open reads each once.
  std::string name;
  std::vector<TJournalLook> beside;
};

// A journal is obeyed only where it can only have come from a write
// entitled to its moves, judged on the descriptor read: a plain file (never
// a link) with one name that no one but its owner may write; of the user
// running this program, or of one who could have made each move itself
// (UserEntitlement); naming only files of the set (named after its main
// file, "roads.*" for "roads.shp", or among members, names in the set's
// folder) and their new files (work names of a member: "<member>~..." or
// "<member without extension>~..."); each of its files still the one it
// recorded (device and inode): each new file waiting (a plain file of the
// journal's owner with one name, of any owner for the superuser's) or in
// place, each file it replaces or drops where it was. A journal an earlier
// build wrote, without identities, is obeyed only where it and every file
// it names are the running user's own plain files with one name. In a
// folder others may write (where anyone's file may have been moved in from
// elsewhere), only a journal naming its own file and its folder as the
// write that made it there recorded them is obeyed. Any other
// is LeftAlone, left is told which file and whose; a name that no longer
// leads to the file recorded is then neither moved nor removed. Every
// change is made from one descriptor of the set's folder (folderFd, where
// given: a copy is used; else the folder is opened, no link followed at its
// last name), each rename and removal only while the name still leads to
// the file the journal recorded. A file put at a leftover's name after it
// was judged stays, and goes to putSince (when given), once. look, when
// given, gets the journal judged where it stays as it was (one that is not
// obeyed, or a file at its name that is no journal); else it is cleared.
// Where it comes holding such a look (FileSetJournalAt's, with the same
// members) at the very file still standing unchanged at the journal's
// name, that file is not read and judged again. folderNames, when given,
// are the names in the set's folder as the caller has just listed them from
// the same folder (NamesInFolderAt): it is not listed again.
//
// unjournaled, when given, describes a set an earlier build wrote without
// a journal, setting each old file aside at its backup name before moving
// its new file in from the fixed name it waited at. Where no journal is
// acted on, such a set left half-replaced (a member that tells missing,
// its backup there) is looked at before the temporaries: finished when
// every missing member's file waits complete (whole), as a replacement of
// this program's own puts one in place, else the missing members come back
// from their backups and the waiting files go where a cleanup may remove
// them (LeftoverRemovable). Nothing journaled tells who put these files at
// their names: only the running user's own plain files with one name are
// acted on, each as examined without following a link, and only in a
// folder no other user may write; elsewhere, and where a file among those
// a finishing would touch is another, nothing is done. Each file left so
// goes to unjournaled->leftAlone, and the outcome to unjournaled->outcome;
// where that is not Untouched it is the recovery's, and no temporary is
// removed.
struct TUnjournaledSet {
  struct TMember {
    std::string target;   // the member's path, as the caller names it
    std::string waiting;  // the fixed name its new file waited at ("<target>~tmp")
    std::string backup;   // where its old file was set aside ("<target>~"); "" for a member that does not tell
    // A link at target is none of the set's (the caller follows none
    // there): it stays, and no waiting file takes its place.
    bool linkStays = false;
  };
  std::vector<TMember> members;
  // Whether member i's waiting file, read through the descriptor given, is
  // complete (its format's own account of its length); none: each is.
  std::function<bool(std::size_t, int)> whole;
  std::vector<TFileLeftAlone> leftAlone;
  TFileSetRecovery outcome = TFileSetRecovery::Untouched;
};
TFileSetRecovery RecoverFileSet(const std::string& key, const std::vector<std::string>& temps = {},
                                const std::function<bool()>& wait = {},
                                const std::vector<std::string>& members = {}, TFileLeftAlone* left = nullptr,
                                int folderFd = -1, std::vector<TFileLeftAlone>* putSince = nullptr,
                                TJournalLook* look = nullptr, const std::vector<std::string>* folderNames = nullptr,
                                TUnjournaledSet* unjournaled = nullptr);

// A journal names a few files: a file far longer at its name is none of
// ours, and is not read to its end.
inline constexpr std::size_t kLongestJournal = std::size_t{1} << 20;
// What one look through the journals of a folder reads at most, all told
// (NamesInJournals): the journals another user planted by the thousand
// cost a moment.
inline constexpr std::size_t kJournalBytesReadAtMost = 16 * kLongestJournal;

// The journal's path for a set whose main file is at key (FileSetMainPath):
// its fixed name, which every build looks at and a write takes where
// nothing stands there. Where something does (another user's file, a
// pipe, a file that reads as no journal), a write keeps its journal at a
// name of its own beside it ("<key>~set.<suffix>", hex digits), which every
// recovery finds in the listing of the folder it takes.
std::string FileSetJournalPath(const std::string& key);
// Whether a file's own name is a set's journal's: at its fixed name
// ("<key>~set", a folder's ".~set") or at one of its own
// ("<key>~set.<suffix>").
bool IsFileSetJournalName(const std::string& name);
// Whether a file's own name is one of this program's work names, which a
// later write, open or recovery may act on as its own: a set's journal
// ("<key>~set", a folder's ".~set") and its work file ("<key>~set~tmp.<suffix>", an older build's "<key>~set~tmp"), a
// memo pack's ("<memo>~pack.<suffix>", "<memo>~packed.<suffix>", an older build's "<memo>~pack", "<memo>~tmp"), a new file waiting for its
// place ("<member>~tmp.<suffix>", an older unpacking's "<member>~unzip"),
// an old file kept while the moves run ("<member>~kept...") and a backup
// ("<member>~"). Every one holds a "~", and a journal may name any
// "<name>~..." or "<name up to its extension>~..." as the new file of a
// member, any name being a member of its folder's own set: so every name
// holding a "~" is one. A file that came from elsewhere (an archive's
// member) is never given such a name.
bool IsWorkFileName(const std::string& name);
// Whether a path of names ("a/b/c", as an archive names its members) holds
// one of this program's work names (IsWorkFileName) as any of its names: a
// file or a folder put at such a name would be taken by a later write, open
// or recovery for one of its own (a journal obeyed, a waiting file put in
// its place).
bool NamesAWorkFile(const std::string& path);
// What stands at the journal's name of the set known by key (its path once
// links are followed), looked at from a descriptor of its folder (the
// folder opened, no link followed at its last name) and judged as
// RecoverFileSet judges it (members: as its): nothing; a journal that
// RecoverFileSet acts on (one it obeys, or the running user's own whose
// moves it undoes); or anything else (another user's journal left alone, a
// file that reads as no journal, a pipe, a folder, a link), which left
// (when given) names with its owner. folderFd, where given, is a
// descriptor of the set's folder the look is made from (as RecoverFileSet's);
// look, when given, gets the file judged where it stays as it was (as
// RecoverFileSet's look), for the recovery that follows. Where something
// stands there, a journal a write kept at a name of its own beside it that
// RecoverFileSet acts on is Acted too (the folder listed once).
enum class TJournalAtName { None, Acted, LeftAlone };
TJournalAtName FileSetJournalAt(const std::string& key, const std::vector<std::string>& members = {},
                                TFileLeftAlone* left = nullptr, int folderFd = -1, TJournalLook* look = nullptr);

// Whether name (in the set's folder) is named after the main file at key
// (its path once links are followed) as the set's other files are:
// "roads.dbf" and "roads.shp.xml" for "roads.shp". False for a set known by
// a folder ("<folder>/.") or by a name without an extension.
bool NamedAfterMainFile(const std::string& name, const std::string& key);
// The names among names that a journal in the folder folderFd names as one
// of its set's files (a new file, a member, a kept name: a field between
// two others on one of its lines): a new file such a journal names waits
// for that set, and is no leftover. The journals are the files at
// journalNames, each read from the file itself, whole, one at a time and
// once, and each looked at before a byte of it is read (fstatat from the
// folder's descriptor): a link, a pipe, a file longer than kLongestJournal,
// one with another name or that others than its owner may write
// (JournalStandsAsAWriteLeavesIt) at a journal's name is no writer's
// journal, nor is one of a user (neither the running one nor the
// superuser) who owns none of the names sought that it could itself have
// moved (UserEntitlementAt): none of them is read. What is read in all is
// bounded (kJournalBytesReadAtMost): where the journals left would take
// more, the names still sought are taken as named. names: the leftovers
// the caller would remove (LeftoverRemovable), so that a file another user
// planted, which stays anyway, reads no journal. Sorted.
std::vector<std::string> NamesInJournals(int folderFd, const std::vector<std::string>& journalNames,
                                         const std::vector<std::string>& names);
// Whether a replacement of the set known by key is under way, or was
// stopped with its new set whole: its journal is there, reads as one and
// would be obeyed (members as RecoverFileSet's; a file of that name that
// does not is no journal of a replacement). look, when given, is the last
// look at the journal (the set's recovery's, or this call's before, with
// the same members or more): the file it judged, unchanged at the name, is
// not read again; the look is brought up to date. Where something that is
// no journal obeyed stands at the fixed name, the journals at names of
// their own are looked at too (the folder listed once). folderFd, where
// given, is a descriptor of the set's folder the caller holds (as
// FileSetJournalAt's): the folder is not walked to again.
bool FileSetReplacementUnderWay(const std::string& key, const std::vector<std::string>& members = {},
                                TJournalLook* look = nullptr, int folderFd = -1);

// Whether what stands at name in the folder folderFd (whose path, "" or
// ending in "/", is folder: for the words), a name a stopped write's new
// file would have (a member's "~tmp" name, the journal's work file, an
// unpacking's waiting member), is one a cleanup of the set whose main file
// is at key (in that folder: its last name is looked at there) may remove,
// as every work name is judged (MayTakeAwayFromWorkName): a plain file of
// the user running this program, or of the owner of the file it is named
// after (its name before "~tmp") or of the set's main file (the superuser's
// write gives its new files that owner, so a stopped one left them so); or
// a link this user may remove (the link itself goes, never what it leads
// to). Another user's plain file with more than one name is no stopped
// write's (those have one) but a second name of a file elsewhere, and is
// never removable; nor is a folder or a pipe, whoever's. Another user's
// file there is that user's: left (when given) tells whose it is and why it
// stays, and it stays. Nothing is followed, every
// look is made from folderFd; false where nothing stands at name. judged
// (when given) gets what was judged (its fstatat), so that the removal
// takes only that file (RemoveJudgedAtChecked).
bool LeftoverRemovable(int folderFd, const std::string& folder, const std::string& name, const std::string& key,
                       TFileLeftAlone* left = nullptr, struct stat* judged = nullptr);
// The same for path, from its folder opened once (no link followed at its
// last name).
bool LeftoverRemovable(const std::string& path, const std::string& key, TFileLeftAlone* left = nullptr);
// What stands at name in the folder folderFd (folder: its path, for the
// words) where a cleanup's removal of a leftover it judged was refused
// (RemoveJudgedAtChecked's EEXIST): a file put there since, left alone, with
// its owner and the words that it came after the cleanup's look. An empty
// path where nothing stands there.
TFileLeftAlone LeftoverPutSince(int folderFd, const std::string& folder, const std::string& name);
// Adds a file left alone to left unless one of that path is there already
// (each is told once); nothing for an empty path.
void AddLeftAloneOnce(std::vector<TFileLeftAlone>& left, const TFileLeftAlone& file);

// Where the set known by key lies: the path its main file has once the links
// of its name are followed (key itself when it is no link). Raises
// EInOutError in words naming key when its links lead round or nowhere (a
// link to a name where no file is, included), or when the way to its folder
// is refused as a chosen path's (CheckWayToFolder). walkedFolder, when
// given, is a folder (as FolderOfPath gives it) the caller reached by that
// walk and holds for the whole of its write, acting from it: a set found
// there is not walked to again.
std::string FileSetMainPath(const std::string& key, const std::string* walkedFolder = nullptr);
// Where the member target of the set known by key is written: the file its
// links lead to; a member not there yet, beside the set's main file (named
// after that file where key is a link of another name). Raises EInOutError
// in words naming target when, its links followed, it lies in another
// folder than the main file, or leads round or nowhere. The main file's
// folder is walked to once (walkedFolder as FileSetMainPath's).
std::string FileSetMemberPath(const std::string& key, const std::string& target,
                              const std::string* walkedFolder = nullptr);
