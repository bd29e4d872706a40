#pragma once
// One write of a set of files over the user's own (a shapefile's files, a
// table and its index), from start to end, made the same way by every
// writer:
// - the set is held against other programs' writes of it (TFileSetWriteLock)
//   from the look at what an earlier write left to the new files in place;
// - that look: an interrupted replacement is finished, the new files of
//   writes stopped before their journal are removed (RecoverFileSet);
// - a member this program may not write, or one that lies apart from the
//   set once its links are followed, is refused in words before anything is
//   written (CheckReplaceable);
// - the new files are named beside the files they replace, where the links
//   lead (NewFile: the target's name, "~tmp" and a suffix of this write's
//   own, so that no other program's write takes them for its own), held as
//   a live write's while they are written (Made), and removed however the
//   write ends unless they were put in place;
// - the replacement itself (TFileSetReplace): the new files come into place
//   as one set, with the owner, group and permissions of the files they
//   replace, and each link stays a link;
// - every file this write makes, names, places or removes in the set's
//   folder is made from one descriptor of that folder, held from the first
//   change to the last (the caller's, where it gives one).
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "FileOwnership.h"
#include "FileSet.h"
#include "FileSetLock.h"
#include "InOutError.h"
#include "NewFiles.h"
#include "PlatformFile.h"

class TUnnamedFile;

// What is on the disk after a set's Commit was refused once its moves
// began, in words that follow the refusal: "; the files are as they were"
// where the journal is gone (what moved was put back), or where the write
// cannot be finished (unfinishable: a new file taken away or swapped for
// another) and no new file is in place; else the members whose new file is
// in place (". New now: "a", "b", the other files as they were") and that
// the journal (journalOf, "the save's journal") was kept, and next ("the
// next open of the layer") puts the old files back where it can, or, for a
// write that can still be finished, puts the new files in place.
std::string FileSetRefusalWords(bool journalKept, bool unfinishable, const std::vector<std::string>& newInPlace,
                                const std::string& journalOf, const std::string& next);
// The reason a refusal gives for a Commit that raised e: a new file swapped
// for another or taken away, or a member's file moved away or swapped, in
// words, else the system's reason.
std::string FileSetRefusalReason(const EInOutError& e);

class TFileSetWrite {
 public:
  // key: the set's main file as the user names it (it may be a link).
  explicit TFileSetWrite(std::string key);
  // The same, acting from folderFd, a descriptor of the set's folder the
  // caller holds (dup'ed and kept; the caller keeps its own): every create,
  // rename, link, removal and owner change of this write is made relative
  // to this folder, so that a folder renamed or swapped for a link after
  // the caller's checks is never written through. -1: the write opens the
  // set's folder itself (no link followed in its last name).
  TFileSetWrite(std::string key, int folderFd);
  // The same, where the caller reached folderFd by its own judged walk
  // (and holds it) and it stands for the key's folder: the write takes it
  // for the walked folder and does not walk the key's way again (a link at
  // the key's last name that leads elsewhere is walked to as ever).
  enum class TCallerWalked { Yes };
  TFileSetWrite(std::string key, int folderFd, TCallerWalked);
  // Removes every new file of this write's that was not put in place (nor
  // handed to a journal, which the next recovery finishes), and lets the
  // set go.
  ~TFileSetWrite();
  TFileSetWrite(const TFileSetWrite&) = delete;
  TFileSetWrite& operator=(const TFileSetWrite&) = delete;

  const std::string& Key() const { return key_; }

  enum class THold {
    Held,        // this write holds the set
    Unlockable,  // no lock can be had here (no main file yet, a file system
                 // that takes none, a main file this program may not open
                 // for writing): the write goes on unlocked
    Busy,        // another program still writes it after kFileSetWait
    Stopped,     // wait gave true: the user stopped the wait
  };
  // Waits for another program's write of the set, up to kFileSetWait. wait,
  // asked between the tries (and later while the moves wait for another
  // program finishing the same set), shows the wait and ends it when it
  // gives true.
  THold Hold(const std::function<bool()>& wait = {});
  // Hold, raising EFileSetWaitEnded (naming Key) where it ends Busy or
  // Stopped: for a writer with no words of its own for them.
  void HoldOrRaise(const std::function<bool()>& wait = {});
  // Lets the set go: the next writer may look at the files now in place.
  void Release();
  // The set is made anew, whatever stands at its names (an archive written
  // over, a table an import creates): a file there is the set's only where
  // it is this program's user's, or its owner may replace the files of
  // others in the folder (AnothersFileAtASetsName with no main file's
  // owner), never for being of the same owner as what stands at the main
  // file's name; CheckReplaceable, NewFile and Commit refuse any other in
  // words.
  void MakesANewSet() { set_.newSet_ = true; }

  // What an interrupted write of the set left: a replacement whose journal
  // was written is finished; else the new files of writes stopped before
  // their journal ("<member>~tmp.<suffix>" that no live writer holds), and
  // the given older leftovers, are removed. Raises as RecoverFileSet. A
  // journal no write entitled to its moves wrote is LeftAlone (LeftAlone()
  // tells which file and whose), and nothing is removed then; the members
  // name the files the set may hold besides those named after its main
  // file. unjournaled, when given, is a set an earlier build's write left
  // without a journal, which the recovery looks at where no journal is
  // acted on (RecoverFileSet): where it acts on that set, the stopped
  // writes' files are neither removed nor told.
  TFileSetRecovery Recover(const std::vector<std::string>& members, const std::vector<std::string>& leftovers = {},
                           TUnjournaledSet* unjournaled = nullptr);
  // After Recover gave LeftAlone: the journal left, whose it is and why.
  const TFileLeftAlone& LeftAlone() const { return leftAlone_; }
  // After Recover gave Discarded or Untouched: the files at the names of
  // stopped writes' new files that were not removed, being another user's
  // (LeftoverRemovable), each once with its owner.
  const std::vector<TFileLeftAlone>& LeftoversLeftAlone() const { return leftovers_; }
  // After Recover: the journal it judged and left as it was, for a later
  // FileSetReplacementUnderWay of the set (RecoverFileSet's look).
  const TJournalLook& JournalLook() const { return journalLook_; }
  // What stands at the set's journal name, judged as Recover judges it
  // (FileSetJournalAt, with these members), from the folder this write acts
  // from. A file there that is left alone, or is no journal, is not read
  // again by a Recover with the same members while it stands unchanged.
  TJournalAtName JournalAt(const std::vector<std::string>& members, TFileLeftAlone* left = nullptr);

  // Where the member target is written (FileSetMemberPath), the set's
  // folder walked to once for the whole write: a member found in the folder
  // this write walked to and acts from is not walked to again.
  std::string MemberPath(const std::string& target);
  // The names of members as the set's journal holds them (each member's
  // name once its links are followed; one that cannot be followed is left
  // out), resolved once per write for the same members.
  const std::vector<std::string>& MemberNames(const std::vector<std::string>& members);

  // Refuses, before anything is written, a member that cannot be replaced
  // here: EReadOnlyFile for a file this program may not write, EInOutError
  // in words for one whose links lead nowhere or round, or that lies in
  // another folder than the main file once links are followed.
  void CheckReplaceable(const std::vector<std::string>& members);

  // Makes the new file for target: beside the file target is (its links
  // followed), named after it, "~tmp." and a suffix of this write's own
  // (another one where that name is taken: what stands there is never
  // opened), with the owner, group and bits of the file it will replace
  // (one the set adds, those of the main file) from before its first byte,
  // and held as a live write's. Removed when the write ends unless put in
  // place. Raises EInOutError naming target where it cannot be made.
  TNewFile NewFile(const std::string& target);
  // The same new file, but with no name while it is written (TUnnamedFile),
  // so that a stop half-way leaves nothing behind: made beside the file
  // target is, with the owner, group and bits NewFile gives, from before
  // its first byte. 0, or an errno value: EOPNOTSUPP, EISDIR or EINVAL
  // where the file system makes no such file (NewFile then).
  int NewUnnamedFile(const std::string& target, TUnnamedFile& file);
  // Gives such a file, written whole, the name NewFile would give target's
  // new file (another suffix where it is taken: whatever stands there is
  // never opened) and closes it; from then on it is this write's new file
  // for target as one NewFile made, held as a live write's where hold (the
  // hold keeps a descriptor open) and removed when the write ends unless
  // put in place. Raises EInOutError naming target where it cannot be named.
  std::string NameNewFile(TUnnamedFile& file, const std::string& target, bool hold = true);
  // A new file of this write's named by its caller (in the set's folder),
  // removed likewise. made: the file made there, as the descriptor that
  // made it tells (FileIdentityOfDescriptor); the name is taken for the new
  // file only while it leads to that file. Without it, the file the name
  // leads to now is taken (a plain file, no link followed).
  void Adopt(const std::string& path, const FileIdentity& made);
  void Adopt(const std::string& path);
  // Marks a new file just made (fd, its descriptor, not taken over) as a
  // live write's (its lock byte held, through the descriptor, never the
  // name), so that no other program's recovery takes it for a stopped
  // write's.
  void Made(int fd);

  // The replacement: members placed and dropped, backups. A new file this
  // write made (NewFile, NameNewFile, Adopt) is placed only while its name
  // leads to the file made (EFileSetNewFileReplaced otherwise).
  void Place(const std::string& temp, const std::string& target);
  // A file this write did not make, found waiting at temp (found: the file
  // examined there), placed likewise only while its name leads to it.
  void PlaceFound(const std::string& temp, const std::string& target, const FileIdentity& found) {
    placed_.push_back(temp);
    set_.Place(temp, target, found);
  }
  void Drop(const std::string& target) { set_.Drop(target); }
  void KeepBackups(bool keep) { set_.KeepBackups(keep); }
  // As TFileSetReplace::Commit; first refuses in words (EWriteRefused) where
  // another user's file stands at the journal's work name, which this
  // write would otherwise have to remove.
  void Commit(const std::function<void()>& lastCheck = {});
  const std::string& FailedTarget() const { return set_.FailedTarget(); }
  bool JournalWritten() const { return set_.JournalWritten(); }
  const std::vector<std::string>& NewInPlace() const { return set_.NewInPlace(); }
  bool MovesBegan() const { return set_.MovesBegan(); }
  // After a Commit that raised e once its moves began (MovesBegan): what is
  // on the disk, in the words of FileSetRefusalWords; journalOf names the
  // write's journal ("the merge's journal"), next what looks at it next
  // ("the next merge into it"). Empty where the moves never began: nothing
  // was touched, and the refusal says enough.
  std::string RefusalWords(const std::exception& e, const std::string& journalOf, const std::string& next) const;
  // In the handler of e, raised by Commit: where its moves began, the
  // refusal in words naming the user's file (FailedTarget, else Key) with
  // the words of what is on the disk (EWriteRefused, so that a window shows
  // it as it is); else e itself again.
  [[noreturn]] void RaiseRefused(const EInOutError& e, const std::string& journalOf, const std::string& next) const;
  // Commit, and where it is refused once its moves began, RaiseRefused with
  // these words; a refusal before anything was written (EWriteRefused) and
  // a wait that ended (EFileSetWaitEnded) pass on as they are.
  void CommitOrSayWhatIsOnTheDisk(const std::string& journalOf, const std::string& next,
                                  const std::function<void()>& lastCheck = {});
  // After Commit: the files placed that could not keep the owner or group
  // of the files they replaced, where that took someone's access away
  // (OwnershipChangesText tells them in words).
  const std::vector<TOwnershipChange>& OwnershipChanges() const { return set_.OwnershipChanges(); }
  // TFileSetReplace::BackupsNotKept.
  const std::vector<TFileLeftAlone>& BackupsNotKept() const { return set_.BackupsNotKept(); }

 private:
  // The owner, group and bits of the file a new file at real (target's
  // file, its links followed) takes the place of; one the set adds, those
  // of the main file. Another user's file there that is none of the set's
  // (AnothersFileAtASetsName) refuses the write in words (EWriteRefused).
  TFileOwnership NewFileOwnership(const std::string& real);
  // Those of the file at real (its links followed): looked at by its name
  // in the folder this write acts from, where it lies there, once for the
  // whole write (seenOwners_), its identity in the same look handed to the
  // set.
  TFileOwnership OwnershipOf(const std::string& real);
  // Makes the new file for target (real: where it is written, MemberPath)
  // through make (given a free name of this write's: 0 or an errno value,
  // EEXIST where the name is taken, when another suffix is tried); the
  // name. Raises EInOutError naming target.
  std::string MakeNamed(const std::string& target, const std::string& real,
                        const std::function<int(const std::string& path)>& make);
  // Records the file made at path (its descriptor fd) as a new file of
  // this write's.
  void Own(const std::string& path, int fd);
  // The folder this write acts from: the one given, else the set's, opened
  // at the first need (no link followed at its last name); -1 where it
  // cannot be opened (the changes are then made by path, and refused at the
  // commit).
  int FolderFd();
  // Whether path lies in the folder this write acts from (by its path's
  // folder, as the set's real main file has it).
  bool InFolder(const std::string& path);
  // The path of the folder this write acts from where it walked to it from
  // the first folder down (the one given: where that walk leads to it, or
  // where the caller walked to it, TCallerWalked), else null
  // (FileSetMainPath's walkedFolder).
  const std::string* Walked();

  std::string key_;
  std::string realKey_;     // the main file, the key's links followed (FolderFd)
  std::string folderPath_;  // its folder's path ("" or ending in "/")
  int folderFd_ = -1;  // the folder this write acts from (owned), or -1
  bool folderTried_ = false;
  bool walked_ = false;  // folderFd_ is the folder a walk to folderPath_ reached
  bool callerWalked_ = false;  // the caller's walk reached folderFd_ (TCallerWalked)
  bool lockPlaced_ = false;  // the lock told where the key file is (Hold)
  std::string suffix_;
  TFileSetWriteLock lock_;
  TFileSetReplace set_;
  std::function<bool()> wait_;
  std::vector<std::string> own_;     // new files, removed at the end unless placed
  std::vector<std::string> placed_;  // those handed to the replacement
  std::map<std::string, FileIdentity> made_;  // the file made at each new file's name
  std::set<std::string> here_;  // those made from folderFd_
  std::map<std::string, TFileOwnership> seenOwners_;  // by name in folderFd_ (OwnershipOf)
  TFileLeftAlone leftAlone_;
  std::vector<TFileLeftAlone> leftovers_;
  TJournalLook journalLook_;
  std::vector<std::string> lookNames_;  // the member names journalLook_ was judged with
  std::vector<std::string> membersResolved_;  // MemberNames' members, and their names
  std::vector<std::string> memberNames_;
  bool namesResolved_ = false;
};
