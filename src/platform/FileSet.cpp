#include "FileSet.h"
#include "FileSetLock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "ByteSource.h"
#include "InOutError.h"
#include "PlatformFile.h"
#include "WhoseFile.h"
#include "WriteEntitlement.h"

namespace {

// Version 3 adds the names the old files of a write without backups are
// kept by for the length of the moves; a journal that keeps none is written
// as version 2.
constexpr const char* kJournalHeaderWithKeptFiles = "file set replacement 3";
constexpr const char* kJournalHeader = "file set replacement 2";
constexpr const char* kJournalHeaderWithoutIdentities = "file set replacement 1";

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Whether two folders ("" for the current one) are one.
bool SameFolder(const std::string& a, const std::string& b) {
  if (a == b) return true;
  struct stat sa {};
  struct stat sb {};
  return ::stat(a.empty() ? "." : a.c_str(), &sa) == 0 && ::stat(b.empty() ? "." : b.c_str(), &sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The part of a name before its extension ("roads" of "roads.shp").
std::string StemOf(const std::string& name) {
  const std::size_t dot = name.find('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

[[noreturn]] void Raise(int err, const std::string& what, const std::string& path) {
  throw EInOutError(IoCodeFromErrno(err), what + " \"" + path + "\": " + std::strerror(err), err);
}

// Why a path's links cannot be followed, in words.
[[noreturn]] void RaiseLinkFailure(int err, const std::string& path, const TRefusedLink& refused) {
  throw EWriteRefused(path,
                      err == ELOOP    ? "its links lead round in a circle"
                      : err == ENOENT ? LinkLeadingNowhereText(path)
                      : err == EACCES && !refused.path.empty() ? RefusedLinkText(refused)
                                                               : std::strerror(err),
                      err);
}

// The file the links of a set's file lead to. A link whose file is not
// there is refused: a set's files are replaced where their links lead, and
// a link to a name where nothing is, is no file of the user's to replace
// (another user who may write the folder may have put it there, to have
// the set written where it points). walked, when given, is a folder whose
// way was walked just before (or that the caller holds, walked, and acts
// from): a file found there is not walked to again.
std::string FollowSetLinks(const std::string& path, const std::string* walked = nullptr) {
  std::string real;
  TRefusedLink refused;
  if (const int err = FollowLinks(path, real, &refused)) RaiseLinkFailure(err, path, refused);
  // The set's folder is reached as a chosen path is walked: another user's
  // link on the way, in a folder others may write, leads no write elsewhere.
  // (Where links were followed, FollowLinks walked to the folder of the
  // last one's file already.)
  if (const std::string folder = FolderOfPath(real); real == path && (walked == nullptr || folder != *walked))
    CheckWayToFolder(path, folder);
  struct stat st {};
  if (real != path && ::lstat(real.c_str(), &st) != 0) {
    throw EWriteRefused(path, LinkLeadingNowhereText(path), ENOENT);
  }
  return real;
}

// A name the journal may hold: one file in the set's folder, nothing that
// leads out of it.
bool PlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos && name.find('\n') == std::string::npos &&
         name.find('\t') == std::string::npos;
}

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
  // names in the set's folder
  std::vector<TJournalEntry> entries;
};

std::string IdentityText(const FileIdentity& id) {
  return id.exists ? std::to_string(id.device) + ":" + std::to_string(id.inode) : std::string("-");
}

bool ParseIdentity(const std::string& text, FileIdentity& id) {
  id = {};
  if (text == "-") return true;
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return false;
  const auto number = [](const std::string& digits, std::uint64_t& value) {
    if (digits.empty() || digits.size() > 20 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return false;
    errno = 0;
    value = std::strtoull(digits.c_str(), nullptr, 10);
    return errno == 0;
  };
  if (!number(text.substr(0, colon), id.device) || !number(text.substr(colon + 1), id.inode)) return false;
  id.exists = true;
  return true;
}

std::string FormatJournal(const TJournal& journal) {
  const bool kept = std::any_of(journal.entries.begin(), journal.entries.end(),
                                [](const TJournalEntry& e) { return !e.kept.empty(); });
  std::string text = std::string(kept ? kJournalHeaderWithKeptFiles : kJournalHeader) + "\n";
  text += journal.backups ? "backups\n" : "no backups\n";
  text += "folder\t" + IdentityText(journal.folder) + "\n";
  for (const TJournalEntry& e : journal.entries) {
    text += e.temp.empty() ? "drop\t" + e.target + "\t" + IdentityText(e.old)
                           : "place\t" + e.temp + "\t" + e.target + "\t" + IdentityText(e.made) + "\t" +
                                 IdentityText(e.old);
    if (kept) text += "\t" + (e.kept.empty() ? std::string("-") : e.kept);
    text += "\n";
  }
  text += "end\n";
  return text;
}

// A journal is written whole or not at all; one that does not read as a
// whole journal is not one of ours and is left alone.
bool ParseJournal(const std::string& text, TJournal& journal) {
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line)) return false;
  bool keptNames = false;
  if (line == kJournalHeaderWithKeptFiles) {
    journal.identities = true;
    keptNames = true;
  } else if (line == kJournalHeader) {
    journal.identities = true;
  } else if (line != kJournalHeaderWithoutIdentities) {
    return false;
  }
  if (!std::getline(in, line) || (line != "backups" && line != "no backups")) return false;
  journal.backups = line == "backups";
  // Kept names stand in for backups, never beside them.
  if (keptNames && journal.backups) return false;
  if (journal.identities &&
      (!std::getline(in, line) || line.rfind("folder\t", 0) != 0 || !ParseIdentity(line.substr(7), journal.folder) ||
       !journal.folder.exists))
    return false;
  const std::size_t extra = journal.identities ? 1 : 0;
  const std::size_t keptField = keptNames ? 1 : 0;
  const auto readKept = [](const std::string& field, std::string& kept) {
    if (field == "-") return true;
    if (!PlainName(field)) return false;
    kept = field;
    return true;
  };
  while (std::getline(in, line)) {
    if (line == "end") return true;
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) {
      fields.push_back(line.substr(start, tab - start));
    }
    fields.push_back(line.substr(start));
    TJournalEntry e;
    if (fields.size() == 2 + extra + keptField && fields[0] == "drop" && PlainName(fields[1])) {
      e.target = fields[1];
      if (extra != 0 && !ParseIdentity(fields[2], e.old)) return false;
      if (keptField != 0 && (!readKept(fields[3], e.kept) || (!e.kept.empty() && !e.old.exists))) return false;
    } else if (fields.size() == 3 + 2 * extra + keptField && fields[0] == "place" && PlainName(fields[1]) &&
               PlainName(fields[2])) {
      e.temp = fields[1];
      e.target = fields[2];
      if (extra != 0 && (!ParseIdentity(fields[3], e.made) || !e.made.exists || !ParseIdentity(fields[4], e.old)))
        return false;
      if (keptField != 0 && (!readKept(fields[5], e.kept) || (!e.kept.empty() && !e.old.exists))) return false;
    } else {
      return false;
    }
    journal.entries.push_back(std::move(e));
  }
  return false;
}

// Whether name is one a write gives the new file of the member target while
// it waits to be put in place: a work name of that member, its name or the
// part before its extension and a "~" ("roads.dbf~tmp.<suffix>",
// "roads.dbf~tmp", "tracts~new.dbf").
bool WaitingNameOf(const std::string& name, const std::string& target) {
  const auto workName = [&name](const std::string& base) {
    return name.size() > base.size() + 1 && name.compare(0, base.size(), base) == 0 && name[base.size()] == '~';
  };
  return workName(target) || workName(StemOf(target));
}

// Whether the name may be a member of the set known by key (its path once
// links are followed): a file named after the main file ("roads.shp",
// "roads.dbf", "roads.shp.xml" for "roads.shp"), or one of the members
// named. A set known by a folder (an archive's loose members) or by a name
// without an extension may hold any name in its folder.
bool MemberNameOf(const std::string& name, const std::string& key, const std::vector<std::string>& members) {
  const std::string keyName = NameOfPath(key);
  if (keyName == "." || keyName.find('.') == std::string::npos) return true;
  return NamedAfterMainFile(name, key) || std::find(members.begin(), members.end(), name) != members.end();
}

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

// The second name a journal's old file has while the moves run: its backup
// name where backups are kept, else the name it is kept by (empty where
// none is).
std::string KeptNameOf(const TJournal& journal, const TJournalEntry& e) {
  return journal.backups ? e.target + "~" : e.kept;
}

// Whether the file at name in folder has another name besides it (a link
// the moves gave an old file, while that file keeps its own elsewhere).
bool SecondName(const TSetFolder& folder, const std::string& name) {
  struct stat st {};
  return !name.empty() && FileIdentityAt(folder.Fd(), name, &st).exists && S_ISREG(st.st_mode) && st.st_nlink > 1;
}

// Whether each file of a journal is where the moves left it or put it, so
// that the recorded old set can be put back by identity: a member's name
// leads to its old file (not moved, or put back), or to its new file with
// the old one at its backup or kept name (moved); a dropped file is where
// it was, or at that name.
bool UndoProvable(const TSetFolder& folder, const TJournal& journal) {
  if (!journal.identities) return false;
  for (const TJournalEntry& e : journal.entries) {
    const FileIdentity t = FileIdentityAt(folder.Fd(), e.target);
    if (t == e.old) continue;
    const std::string kept = KeptNameOf(journal, e);
    const FileIdentity b = kept.empty() ? FileIdentity{} : FileIdentityAt(folder.Fd(), kept);
    // Set aside and not yet replaced (where the file system makes no hard
    // links, the old file is renamed to its backup name first).
    if (!t.exists && e.old.exists && b == e.old) continue;
    if (!e.temp.empty() && e.made.exists && t == e.made && (!e.old.exists || b == e.old)) continue;
    // Another's file put at the member's name, or its old file moved away,
    // before its new file came (still waiting): nothing of it is put back,
    // and what stands there stays. Its old file is no longer set aside by
    // the moves alone (a second name of its own, or none).
    if (!e.temp.empty() && e.made.exists && !(t == e.made) && !(t == e.old) &&
        NameLeadsToFileAt(folder.Fd(), e.temp, e.made) && !(b == e.old && !SecondName(folder, kept)))
      continue;
    return false;
  }
  return true;
}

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
// names are the running user's own plain files with one name. Else left
// holds why.
TJournalVerdict JudgeJournal(const struct stat& st, const TSetFolder& folder, const std::string& journalName,
                             const std::string& key, TJournal& journal, const std::vector<std::string>& members,
                             TFileLeftAlone* left) {
  const unsigned owner = static_cast<unsigned>(st.st_uid);
  const unsigned self = static_cast<unsigned>(::geteuid());
  TFileLeftAlone found{folder.In(journalName), owner, "replacement of the files of \"" + key + "\"", std::string()};
  const auto leave = [&](std::string why) {
    found.why = std::move(why);
    if (left != nullptr) *left = found;
    return TJournalVerdict::LeftAlone;
  };
  if (std::string why; !JournalStandsAsAWriteLeavesIt(st, &why)) return leave(why);
  // The names the journal holds, looked up by name: a journal of many
  // entries is judged in time linear in its length, not in its square.
  std::unordered_set<std::string_view> placedNames;
  std::unordered_map<std::string_view, std::size_t> keptNames;
  if (std::any_of(journal.entries.begin(), journal.entries.end(),
                  [](const TJournalEntry& e) { return !e.kept.empty(); })) {
    for (const TJournalEntry& e : journal.entries) {
      if (!e.temp.empty()) placedNames.insert(e.temp);
      placedNames.insert(e.target);
      if (!e.kept.empty()) ++keptNames[e.kept];
    }
  }
  // Names outside the set first: the plainest words for what it asks.
  for (const TJournalEntry& e : journal.entries) {
    if (!MemberNameOf(e.target, key, members))
      return leave(" and names \"" + folder.In(e.target) + "\", which is none of the files of \"" + key + "\"");
    if (!e.temp.empty() && !WaitingNameOf(e.temp, e.target))
      return leave(" and names \"" + folder.In(e.temp) + "\", which is no new file of \"" + folder.In(e.target) + "\"");
    // A kept name is a work name of its member's, and no other name the
    // journal holds.
    if (!e.kept.empty() &&
        (!WaitingNameOf(e.kept, e.target) || placedNames.count(e.kept) != 0 || keptNames[e.kept] > 1))
      return leave(" and names \"" + folder.In(e.kept) + "\", which is no name to keep \"" + folder.In(e.target) +
                   "\" by");
  }
  // A journal written in another folder came with its folder from
  // elsewhere (a copy, a restore, a move across file systems): its
  // identities tell nothing here, and it is judged as one written without
  // them.
  if (journal.identities && !(FileIdentityOfDescriptor(folder.Fd()) == journal.folder)) journal.identities = false;
  if (!journal.identities && owner != self)
    return leave(" and was written by an earlier build, without the identities of the files it names");
  // A journal of another user's places nothing into a set whose main file
  // is not that user's (the superuser's aside: its write gives each new
  // file the owner of the file it replaces): judged below, once the names
  // it holds are.
  struct stat ms {};
  const bool mainFile = FileIdentityAt(folder.Fd(), NameOfPath(key), &ms).exists && S_ISREG(ms.st_mode);
  const unsigned mainOwner = static_cast<unsigned>(ms.st_uid);
  const auto ownPlain = [self](const struct stat& s) {
    return S_ISREG(s.st_mode) && s.st_nlink == 1 && static_cast<unsigned>(s.st_uid) == self;
  };
  const std::string elsewhere = "\", which now leads to another file than the one it recorded";
  std::vector<std::string> touched;
  for (const TJournalEntry& e : journal.entries) {
    const std::string target = folder.In(e.target);
    if (!e.kept.empty()) touched.push_back(e.kept);
    struct stat ts {};
    const FileIdentity t = FileIdentityAt(folder.Fd(), e.target, &ts);
    if (!journal.identities && t.exists && !ownPlain(ts))
      return leave(" and names \"" + target + "\", which is not a plain file of this user's with one name");
    if (e.temp.empty()) {
      if (journal.identities && t.exists && !(t == e.old)) return leave(" and names \"" + target + elsewhere);
      touched.push_back(e.target);
      if (journal.backups) touched.push_back(e.target + "~");
      continue;
    }
    const std::string temp = folder.In(e.temp);
    struct stat ws {};
    const FileIdentity w = FileIdentityAt(folder.Fd(), e.temp, &ws);
    if (journal.identities) {
      // In place already: whatever stands at the new file's name now is
      // not the journal's.
      if (t.exists && t == e.made) continue;
      // The user's own write, whose new file another program took away or
      // swapped: its moves cannot be finished, but the files it moved are
      // put back, each by identity, never left half-replaced.
      if (!(w == e.made) && owner == self && UndoProvable(folder, journal))
        return TJournalVerdict::Undone;
      if (!(w == e.made))
        return leave(" and names \"" + temp + "\" as a new file, which " +
                     (w.exists ? "now leads to another file than the one it recorded"
                               : "is gone, nor is that file in place at \"" + target + "\""));
      if (t.exists && !(t == e.old)) return leave(" and names \"" + target + elsewhere);
    } else if (!w.exists) {
      continue;  // placed already
    }
    if (!S_ISREG(ws.st_mode) || ws.st_nlink != 1 ||
        (static_cast<unsigned>(ws.st_uid) != owner && (owner != 0 || !journal.identities)))
      return leave(" and names \"" + temp +
                   "\" as a new file, which is not a plain file of that user's with no other name");
    // A new file of neither this program's user nor the main file's owner
    // was put there by another user: it never becomes a member (a journal
    // of another user's names only its own, judged below).
    if (mainFile && owner == 0 && static_cast<unsigned>(ws.st_uid) != self &&
        static_cast<unsigned>(ws.st_uid) != mainOwner)
      return leave(" and names \"" + temp + "\" as a new file, which belongs to " +
                   UserNameWords(static_cast<unsigned>(ws.st_uid)) + ", neither this program's user nor the owner of \"" +
                   key + "\"");
    touched.push_back(e.temp);
    touched.push_back(e.target);
  }
  if (mainFile && owner != self && owner != 0 && mainOwner != owner)
    return leave(" and would place files into the set of \"" + key + "\", whose main file belongs to " +
                 UserNameWords(mainOwner));
  switch (UserEntitlementAt(owner, folder.Fd(), touched)) {
    case TEntitlement::Entitled: return TJournalVerdict::Obeyed;
    case TEntitlement::NotEntitled: return leave(std::string());
    case TEntitlement::NotShown:
      found.unproven = true;
      return leave(std::string());
  }
  return leave(std::string());
}

[[noreturn]] void RaiseLost(const std::string& target) {
  throw EFileSetNewFileLost(IoCodeFromErrno(ENOENT),
                            "The new file written for \"" + target + "\" is gone: another program removed it", ENOENT);
}

[[noreturn]] void RaiseReplaced(const std::string& target, const std::string& temp) {
  throw EFileSetNewFileReplaced(IoCodeFromErrno(EEXIST),
                                "The new file written for \"" + target + "\" was replaced by another file at \"" +
                                    temp + "\" (another program or user put it there); that file was left alone",
                                EEXIST);
}

// The writer's own moves, whose member's name no longer leads to the file
// the set replaces: what stands there is neither moved nor removed.
[[noreturn]] void RaiseMemberReplaced(const std::string& target) {
  throw EFileSetMemberReplaced(IoCodeFromErrno(EEXIST),
                               "\"" + target +
                                   "\" no longer leads to the file the write replaces (another program or user moved "
                                   "that file away or put another at its name); what stands there was left alone",
                               EEXIST);
}

// A name of a journal's that no longer leads to the file it recorded: what
// stands there is neither moved nor removed, and the journal stays.
[[noreturn]] void RaiseNotRecorded(const std::string& path) {
  throw EInOutError(IoCodeFromErrno(EEXIST),
                    "Cannot finish the replacement: \"" + path +
                        "\" leads to another file than the one its journal recorded; it was left alone",
                    EEXIST);
}

// Puts back the recorded old set of a journal whose moves cannot be
// finished (UndoProvable): each member moved gets its old file back from its
// backup or kept name (a member the set adds goes), a file set aside or
// dropped comes back from it, the new files still waiting go; each rename
// and removal only while its name leads to the file recorded. Safe to run
// again after a stop anywhere in it: every file is then where the moves or
// this undo left it. The journal (at journalName) goes last (only while it
// is journalId).
void UndoMoves(const TSetFolder& folder, const std::string& journalName, const FileIdentity& journalId,
               const TJournal& journal) {
  for (auto it = journal.entries.rbegin(); it != journal.entries.rend(); ++it) {
    const TJournalEntry& e = *it;
    const std::string target = folder.In(e.target);
    const std::string backup = KeptNameOf(journal, e);
    const FileIdentity t = FileIdentityAt(folder.Fd(), e.target);
    int rc = 0;
    // (Where nothing is kept, UndoProvable found the old file in place, or
    // none recorded.) A file put at the name since it was found missing,
    // up to the rename itself, is never renamed over.
    if (!t.exists && e.old.exists) {
      rc = RenameAtChecked(folder.Fd(), backup, e.target, target, &e.old, RENAME_NOREPLACE);
      if (rc != 0 && errno == EEXIST && NameLeadsToFileAt(folder.Fd(), backup, e.old)) RaiseNotRecorded(target);
    } else if (!e.temp.empty() && e.made.exists && t == e.made) {
      rc = e.old.exists ? RenameAtChecked(folder.Fd(), backup, e.target, target, &e.old)
                        : RemoveAtChecked(folder.Fd(), e.target, target, &e.made);
    }
    // Not moved: the backup name the moves gave it goes, so that the file
    // keeps the one name it had (where another moved it away, the name it
    // has there).
    if (!backup.empty() && t.exists && !(t == e.made) && FileIdentityAt(folder.Fd(), backup) == e.old &&
        (t == e.old || SecondName(folder, backup)))
      rc = RemoveAtChecked(folder.Fd(), backup, folder.In(backup), &e.old);
    if (rc != 0) {
      const int err = errno;
      if (err == EEXIST || err == ENOENT) RaiseNotRecorded(folder.In(backup));
      Raise(err, "Cannot put back", target);
    }
    if (!e.temp.empty() && e.made.exists && NameLeadsToFileAt(folder.Fd(), e.temp, e.made) &&
        RemoveAtChecked(folder.Fd(), e.temp, folder.In(e.temp), &e.made) != 0 && errno != ENOENT && errno != EEXIST)
      Raise(errno, "Cannot remove", folder.In(e.temp));
  }
  folder.Sync();
  if (RemoveAtChecked(folder.Fd(), journalName, folder.In(journalName), journalId.exists ? &journalId : nullptr) != 0 &&
      errno != ENOENT && errno != EEXIST)
    Raise(errno, "Cannot remove", folder.In(journalName));
  folder.Sync();
}

// Whether a rename of target to its backup's name that failed with EEXIST
// found the backup's name taken (rather than target leading to another
// file than old, the file it was to be, where known).
bool BackupNameTaken(const TSetFolder& folder, const std::string& target, const FileIdentity* old) {
  return old == nullptr || NameLeadsToFileAt(folder.Fd(), target, *old);
}

// Gives the old file its backup name as a second name (a hard link), so
// that the target never goes missing: the new file is then renamed over the
// target. A backup name taken already was given by these moves (this run
// stopped after it, or another program finishing the same set) and holds
// the old file: it stays. newFile is the new file waiting to be placed: a
// link made after another program placed it would be no backup, and goes,
// as does one made to another file than old (where known).
// Where the file system has no hard links the old file can only be renamed
// to its backup name, and only while no other program moves the set's
// files: with alone false nothing is done then and the result is false.
// A target that is missing tells nothing of the file system (vfat looks the
// name up before it refuses the link): it may be a member the old set did
// not have, or an old file set aside by a move that a program renaming
// under the lock has yet to finish, whose new file placed now would be set
// aside in turn. So it is placed only alone. old, where known, is the file
// the target is to be: the rename moves nothing else aside.
bool KeepAsBackup(const TSetFolder& folder, const std::string& target, const FileIdentity& newFile,
                  const FileIdentity* old, bool alone) {
  const std::string backup = target + "~";
  const int err = LinkAtChecked(folder.Fd(), target, backup, folder.In(backup)) == 0 ? 0 : errno;
  if (err == 0) {
    // Nor is one made after another put a file at the target's name (the
    // rename that places the new file then refuses).
    const FileIdentity linked = FileIdentityAt(folder.Fd(), backup);
    if ((linked == newFile || (old != nullptr && linked.exists && !(linked == *old))) &&
        RemoveAtChecked(folder.Fd(), backup, folder.In(backup), &linked) != 0 && errno != ENOENT && errno != EEXIST)
      Raise(errno, "Cannot remove", folder.In(backup));
    return true;
  }
  if (err == EEXIST) return true;
  if (err != ENOENT && err != EPERM && err != EOPNOTSUPP && err != EMLINK) Raise(err, "Cannot replace", folder.In(target));
  if (!alone) return false;
  if (err == ENOENT) return true;
  // Nor is another file at the backup's name renamed over, one put there up
  // to the rename itself included: it stays, and the old file is not kept.
  if (RenameAtChecked(folder.Fd(), target, backup, folder.In(backup), old, RENAME_NOREPLACE) == 0) return true;
  const int renameErr = errno;
  if (renameErr == ENOENT || (renameErr == EEXIST && BackupNameTaken(folder, target, old))) return true;
  if (renameErr == EEXIST) RaiseNotRecorded(folder.In(target));
  Raise(renameErr, "Cannot replace", folder.In(target));
}

// Without backups: gives the old file its kept name as a second name (a
// hard link) before its name is taken by the new file or it is dropped, so
// that while the moves run the old set can still be put back. A kept name
// taken already holds the old file (these moves stopped after it, or
// another program finishing the same set made it) and stays; one that
// holds another file is not this set's and is left alone, as is the old
// file's keeping then. A link made after another program placed the new
// file keeps no old file, and goes. Where the file system makes no hard
// links (or refuses this one), the moves go on without it, as a write
// without backups did before: the old file goes with its name.
void KeepOldFile(const TSetFolder& folder, const TJournalEntry& e) {
  if (e.kept.empty() || !e.old.exists) return;
  if (LinkAtChecked(folder.Fd(), e.target, e.kept, folder.In(e.kept)) != 0) return;
  const FileIdentity kept = FileIdentityAt(folder.Fd(), e.kept);
  if (kept.exists && !(kept == e.old)) RemoveAtChecked(folder.Fd(), e.kept, folder.In(e.kept), &kept);
}

// The kept names of a journal go once every member is in place (before the
// journal, so that no kept name outlives the journal recording it); each
// only while it leads to the old file recorded.
void RemoveKeptFiles(const TSetFolder& folder, const TJournal& journal) {
  if (journal.backups) return;
  for (const TJournalEntry& e : journal.entries) {
    if (e.kept.empty() || !e.old.exists) continue;
    if (RemoveAtChecked(folder.Fd(), e.kept, folder.In(e.kept), &e.old) != 0 && errno != ENOENT && errno != EEXIST)
      Raise(errno, "Cannot remove", folder.In(e.kept));
  }
}

// A name to keep the old file of target by while the moves run, at which
// nothing stands in the folder and which the journal holds for nothing
// else: "<target>~kept", else that and a random suffix (what stands at a
// name taken, a user's own file perhaps, is never opened). Empty where no
// such name is found: that old file is then not kept. taken: the names the
// journal holds so far (new files, members, kept names), by name.
std::string FreeKeptName(const TSetFolder& folder, const std::unordered_set<std::string>& taken,
                         const std::string& target) {
  const auto free = [&](const std::string& name) {
    return PlainName(name) && !FileIdentityAt(folder.Fd(), name).exists && taken.count(name) == 0;
  };
  std::string name = target + "~kept";
  for (int attempt = 0; attempt < 16; ++attempt) {
    if (free(name)) return name;
    name = target + "~kept." + HexDigits(RandomBits());
  }
  return std::string();
}

// The rename that puts a member's new file (temp) in place (at target),
// through the checkpoint (a Rename of target), made only while temp still
// leads to made and, where expectTo is given, target to that file, or to
// nothing where it names none (whatever is put there up to the rename
// itself then stays). 0, or -1 with errno set: EEXIST or ENOENT for temp
// (as RenameAtChecked), ESTALE for target.
int PlaceAtChecked(const TSetFolder& folder, const std::string& temp, const std::string& target,
                   const FileIdentity& made, const FileIdentity* expectTo) {
  int err = CheckFileChange(TFileChange::Rename, folder.In(target));
  if (err == 0 && !NameLeadsToFileAt(folder.Fd(), temp, made))
    err = FileIdentityAt(folder.Fd(), temp).exists ? EEXIST : ENOENT;
  if (err == 0 && expectTo != nullptr) {
    const FileIdentity now = FileIdentityAt(folder.Fd(), target);
    if (expectTo->exists ? !(now == *expectTo) : now.exists) err = ESTALE;
  }
  if (err == 0 && expectTo != nullptr && !expectTo->exists) {
    err = RenameAtLeavingWhatStands(folder.Fd(), temp, target);
    if (err == EEXIST) err = ESTALE;
  } else if (err == 0 && ::renameat(folder.Fd(), temp.c_str(), folder.Fd(), target.c_str()) != 0) {
    err = errno;
  }
  if (err == 0) return 0;
  errno = err;
  return -1;
}

// Moves one member into place. Safe to run again after a stop anywhere in
// it, and while another program finishes the same set (both opened it after
// a stop): a member whose new file is in place has been placed, by this run
// or the other, and nothing placed is ever moved aside again. Each name is
// renamed or removed only while it leads to the file the journal recorded
// (checked on the file the name leads to, after the file-change
// checkpoint): else the writer's own Commit (own) is refused in its words,
// a recovery in words naming the file, which is left alone. False, with
// nothing done, where its old file can only be set aside while no other
// program moves the set's files and alone is false.
bool MoveMember(const TSetFolder& folder, const TJournalEntry& e, bool identities, bool backups, bool alone,
                bool own) {
  const std::string target = folder.In(e.target);
  const FileIdentity* old = identities && e.old.exists ? &e.old : nullptr;
  if (e.temp.empty()) {
    // A dropped file: it goes, into the backup when one is kept; one the
    // journal recorded none of is no file of the set's.
    if (!FileIdentityAt(folder.Fd(), e.target).exists) return true;
    if (identities && !e.old.exists) RaiseNotRecorded(target);
    if (!backups) KeepOldFile(folder, e);
    // A backup name that holds another file (another user's, a folder), or
    // is given one up to the rename itself, is never renamed over: the
    // dropped file then goes without a backup.
    int err = 0;
    if (backups && RenameAtChecked(folder.Fd(), e.target, e.target + "~", target + "~", old, RENAME_NOREPLACE) != 0)
      err = errno;
    if (!backups || (err == EEXIST && BackupNameTaken(folder, e.target, old)))
      err = RemoveAtChecked(folder.Fd(), e.target, target, old) == 0 ? 0 : errno;
    if (err != 0 && err != ENOENT) {
      if (err == EEXIST && old != nullptr) RaiseNotRecorded(target);
      Raise(err, backups ? "Cannot replace" : "Cannot remove", target);
    }
    return true;
  }
  const std::string temp = folder.In(e.temp);
  // An earlier build's journal (its files the user's own, judged so) names
  // the file that waits there now.
  const FileIdentity made = identities ? e.made : FileIdentityAt(folder.Fd(), e.temp);
  const auto placed = [&] { return made.exists && FileIdentityAt(folder.Fd(), e.target) == made; };
  // Placed already, by this run or another program finishing the same set.
  if (placed()) return true;
  const auto refuse = [&] {
    const bool gone = !FileIdentityAt(folder.Fd(), e.temp).exists;
    if (!identities && gone) return true;  // placed meanwhile, as far as an earlier build's journal tells
    if (own) {
      if (gone) RaiseLost(target);
      RaiseReplaced(target, temp);
    }
    RaiseNotRecorded(temp);
  };
  // The member's name leads to another file than the one the set replaces:
  // the writer's own Commit is refused in its words, a recovery in words
  // naming the file; what stands there stays.
  const auto elsewhere = [&] {
    if (own) RaiseMemberReplaced(target);
    RaiseNotRecorded(target);
  };
  if (!NameLeadsToFileAt(folder.Fd(), e.temp, made)) return refuse();
  if (identities) {
    const FileIdentity now = FileIdentityAt(folder.Fd(), e.target);
    if (now.exists && !(now == e.old)) elsewhere();
  }
  if (backups && !KeepAsBackup(folder, e.target, made, old, alone)) return false;
  if (!backups) KeepOldFile(folder, e);
  // The new file takes the member's name only while that still leads to
  // the file the set replaces (nothing, where the set adds it, or where
  // these moves renamed the old file to its backup name), and its own name
  // to the file made: both looked at after the rename's checkpoint, the last
  // moment another's step could come in before it.
  FileIdentity replaced;
  const FileIdentity* expectTo = nullptr;
  if (identities) {
    replaced = e.old;
    struct stat set {};
    if (e.old.exists && !FileIdentityAt(folder.Fd(), e.target).exists && backups &&
        FileIdentityAt(folder.Fd(), e.target + "~", &set) == e.old && set.st_nlink == 1)
      replaced = {};
    expectTo = &replaced;
  }
  if (PlaceAtChecked(folder, e.temp, e.target, made, expectTo) != 0) {
    const int err = errno;
    if (err == ENOENT || err == EEXIST || err == ESTALE) {
      if (placed()) return true;
      if (err == ESTALE) elsewhere();
      return refuse();
    }
    Raise(err, "Cannot replace", target);
  }
  return true;
}

// A lock on a set's journal, held by the one program that moves the set's
// files where the file system makes no hard links; the others wait for it.
// The system drops it when its holder ends, however it ends.
class TJournalLock {
 public:
  TJournalLock() = default;
  ~TJournalLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  TJournalLock(const TJournalLock&) = delete;
  TJournalLock& operator=(const TJournalLock&) = delete;

  // Waits for the lock on the journal journalName in folder and reads it
  // into journal. False when there is no journal of ours to finish by then:
  // the program that held the lock finished the set and removed it (one
  // there now is a later replacement's, which its own writer finishes). The
  // wait is bounded (kFileSetWait) and asks wait between its tries, which
  // shows it and may end it: a program that stops while it holds the lock
  // (frozen, or stuck on a share that went away) holds no other one
  // forever. Raises EFileSetWaitEnded naming key when it ends unlocked.
  // members: as ReadJournal's; null for the writer's own journal, which it
  // has just written (written, where known, the file it wrote: another
  // file at the name is not its journal).
  bool Take(const TSetFolder& folder, const std::string& journalName, const std::string& key, TJournal& journal,
            const std::function<bool()>& wait, const std::vector<std::string>* members, const FileIdentity* written) {
    const std::string path = folder.In(journalName);
    // A journal is a plain file of the set's writers, never a link. One
    // this program may only read (another user's, which no one but its
    // owner may write) is read without the lock.
    bool lockable = true;
    fd_ = OpenJournalAt(folder.Fd(), journalName, &lockable);
    if (fd_ < 0) {
      if (errno == ENOENT || errno == ELOOP) return false;
      Raise(errno, "Cannot open", path);
    }
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    const auto end = std::chrono::steady_clock::now() + kFileSetWait;
    while (lockable) {
      if (::fcntl(fd_, F_OFD_SETLK, &fl) == 0) break;
      const int err = errno;
      if (err == EINTR) continue;
      // Where the file system takes no locks either, the moves go on as one
      // program's.
      if (err == ENOLCK || err == EINVAL || err == EOPNOTSUPP) break;
      if (err != EAGAIN && err != EACCES) Raise(err, "Cannot lock", path);
      const bool stopped = wait && wait();
      if (stopped || std::chrono::steady_clock::now() >= end) throw EFileSetWaitEnded(key, stopped);
      std::this_thread::sleep_for(kFileSetWaitPause);
    }
    // Judged on the very file read: still the one at the name.
    struct stat held {};
    if (::fstat(fd_, &held) != 0 || !S_ISREG(held.st_mode)) return false;
    const FileIdentity heldId{true, static_cast<std::uint64_t>(held.st_dev), static_cast<std::uint64_t>(held.st_ino)};
    if (!(FileIdentityAt(folder.Fd(), journalName) == heldId)) return false;
    if (written != nullptr && written->exists && !(heldId == *written)) return false;
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = ::read(fd_, buffer, sizeof buffer)) != 0;) {
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) Raise(errno, "Cannot read", path);
      text.append(buffer, static_cast<std::size_t>(got));
    }
    // The journal as it stands now is obeyed on the same terms as when it
    // was first read; the writer's own, as one of its own making.
    if (!ParseJournal(text, journal)) return false;
    if (members == nullptr)
      return held.st_nlink == 1 && static_cast<unsigned>(held.st_uid) == static_cast<unsigned>(::geteuid());
    return JudgeJournal(held, folder, journalName, key, journal, *members, nullptr) == TJournalVerdict::Obeyed;
  }

 private:
  int fd_ = -1;
};

bool MoveMembers(const TSetFolder& folder, const TJournal& journal, std::string* failed, bool alone, bool own) {
  for (const TJournalEntry& e : journal.entries) {
    if (failed != nullptr) *failed = folder.In(e.target);
    if (!MoveMember(folder, e, journal.identities, journal.backups, alone, own)) return false;
  }
  return true;
}

// failed, when given, names the member being moved when a move fails.
// members: as ReadJournal's, for a journal found; null for the writer's
// own. journalName, journalId: the journal read or written (its name
// removed at the end only while it leads to that file, where known).
void FinishMoves(const TSetFolder& folder, const std::string& key, const std::string& journalName,
                 const FileIdentity& journalId, const TJournal& journal, const std::function<bool()>& wait,
                 const std::vector<std::string>* members, std::string* failed = nullptr) {
  const bool own = members == nullptr;
  const std::string journalPath = folder.In(journalName);
  // Where the file system makes no hard links, an old file is set aside by
  // renaming it, which would set aside a file another program finishing the
  // same set had just placed: the moves run again, from the journal as it
  // stands, by one program at a time. The lock is held until the journal
  // is gone.
  TJournalLock lock;
  TJournal current;
  const TJournal* moved = &journal;
  if (!MoveMembers(folder, journal, failed, false, own)) {
    if (!lock.Take(folder, journalName, key, current, wait, members, own ? &journalId : nullptr)) {
      // The writer's own journal replaced by another file: that file is
      // not its to obey, nor to remove.
      if (own && FileIdentityAt(folder.Fd(), journalName).exists &&
          !(FileIdentityAt(folder.Fd(), journalName) == journalId))
        RaiseNotRecorded(journalPath);
      if (failed != nullptr) failed->clear();
      return;
    }
    MoveMembers(folder, current, failed, true, own);
    moved = &current;
  }
  if (failed != nullptr) *failed = key;
  RemoveKeptFiles(folder, *moved);
  folder.Sync();
  // Another file put at the journal's name meanwhile is not this journal,
  // and stays.
  if (RemoveAtChecked(folder.Fd(), journalName, journalPath, journalId.exists ? &journalId : nullptr) != 0 &&
      errno != ENOENT && errno != EEXIST)
    Raise(errno, "Cannot remove", journalPath);
  if (failed != nullptr) failed->clear();
  folder.Sync();
}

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
// took. The journal's identity.
FileIdentity WriteJournal(const TSetFolder& folder, const std::string& key, const std::string& text,
                          std::string& name) {
  const std::string fixed = NameOfPath(FileSetJournalPath(key));
  name = fixed;
  TFileOwnership like = FileOwnershipAt(folder.Fd(), NameOfPath(key));
  like.uid = static_cast<unsigned>(::geteuid());
  like.mode = (like.mode & 0644) | 0600;
  // The work file takes a name of its own ("<journal>~tmp.<suffix>"), made
  // only where nothing stands: whatever another user put at a name this
  // write might take stays, and the write takes another suffix.
  std::string tempName;
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    tempName = fixed + "~tmp." + HexDigits(RandomBits());
    temp = folder.In(tempName);
    fd = CreateNewFileAt(folder.Fd(), tempName, temp, like, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    const int err = errno;
    throw EInOutError(IoCodeFromErrno(err), "Cannot create \"" + temp + "\"", err);
  }
  FileIdentity made = FileIdentityOfDescriptor(fd);
  const auto fail = [&](int err, const char* what) {
    RemoveAtChecked(folder.Fd(), tempName, temp, &made);
    throw EInOutError(IoCodeFromErrno(err), std::string(what) + " \"" + temp + "\"", err);
  };
  int err = WriteAllChecked(fd, text.data(), text.size(), temp);
  if (err == 0) err = SyncDescriptor(fd);
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) fail(err, "Cannot write");
  // Another file put at the work name meanwhile is never taken for the
  // journal, nor removed.
  for (int attempt = 0;; ++attempt) {
    if (RenameAtChecked(folder.Fd(), tempName, name, folder.In(name), &made, RENAME_NOREPLACE) == 0) break;
    err = errno;
    const bool workFileStill = NameLeadsToFileAt(folder.Fd(), tempName, made);
    if ((err == EEXIST || err == ENOENT) && !workFileStill)
      throw EInOutError(IoCodeFromErrno(EEXIST),
                        "Cannot write \"" + folder.In(fixed) + "\": another file was put at \"" + temp +
                            "\" (it was left alone)",
                        EEXIST);
    if (err != EEXIST || attempt >= 100) fail(err, "Cannot replace");
    // The name is taken: the journal takes another.
    name = fixed + "." + HexDigits(RandomBits());
  }
  folder.Sync();
  return made;
}

}  // namespace

std::string FileSetJournalPath(const std::string& key) { return key + "~set"; }

bool IsWorkFileName(const std::string& name) { return name.find('~') != std::string::npos; }

bool NamesAWorkFile(const std::string& path) {
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (IsWorkFileName(path.substr(start, end - start))) return true;
    start = end + 1;
  }
  return false;
}

bool IsFileSetJournalName(const std::string& name) {
  const std::string fixed = FileSetJournalPath("");
  if (name.ends_with(fixed)) return true;
  const std::size_t at = name.rfind(fixed + ".");
  return at != std::string::npos && name.size() > at + fixed.size() + 1 &&
         std::all_of(name.begin() + static_cast<std::ptrdiff_t>(at + fixed.size() + 1), name.end(),
                     [](unsigned char c) { return std::isxdigit(c) != 0; });
}

bool NamedAfterMainFile(const std::string& name, const std::string& key) {
  const std::string keyName = NameOfPath(key);
  if (keyName == "." || keyName.find('.') == std::string::npos) return false;
  const std::string stem = StemOf(keyName) + ".";
  return name.size() > stem.size() && name.compare(0, stem.size(), stem) == 0;
}

std::vector<std::string> NamesInJournals(int folderFd, const std::vector<std::string>& journalNames,
                                         const std::vector<std::string>& names) {
  std::set<std::string, std::less<>> sought(names.begin(), names.end());
  std::vector<std::string> named;
  std::string text;
  for (const std::string& journal : journalNames) {
    if (sought.empty()) break;
    text.clear();
    if (!ReadPlainFileAt(folderFd, journal, kLongestJournal, text)) continue;
    // Each line's fields but its first and its last, each looked at once.
    const std::string_view all(text);
    for (std::size_t at = 0; at < all.size();) {
      std::size_t end = all.find('\n', at);
      if (end == std::string_view::npos) end = all.size();
      const std::string_view line = all.substr(at, end - at);
      at = end + 1;
      std::size_t start = line.find('\t');
      if (start == std::string_view::npos) continue;
      for (std::size_t next; (next = line.find('\t', start + 1)) != std::string_view::npos; start = next) {
        const auto found = sought.find(line.substr(start + 1, next - start - 1));
        if (found == sought.end()) continue;
        named.push_back(*found);
        sought.erase(found);
      }
    }
  }
  std::sort(named.begin(), named.end());
  return named;
}

namespace {

// What a look at a journal's file notes of it, from what stat told: which
// file, whose, and its size and times, which any change to it moves.
TJournalLook LookOf(const struct stat& st) {
  TJournalLook look;
  look.judged = true;
  look.file = {true, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  look.uid = static_cast<unsigned>(st.st_uid);
  look.size = static_cast<long long>(st.st_size);
  look.modifiedNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  look.changedNs = static_cast<long long>(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec;
  return look;
}

// The journal of the set known by key (its path once links are followed),
// in folder, read as one the set's writers wrote: a plain file, never read
// through a link, nor waited on (a pipe put at its name), and judged on
// the descriptor read (JudgeJournal). members: names the set holds besides
// those named after its main file. id, when given, gets the journal's
// identity; look, the file read and its verdict (cleared where none was
// read). named: the journal's name, where it is not the fixed one.
TJournalVerdict ReadJournal(const TSetFolder& folder, const std::string& key, const std::vector<std::string>& members,
                            TJournal& journal, TFileLeftAlone* left, FileIdentity* id = nullptr,
                            TJournalLook* look = nullptr, const std::string* named = nullptr) {
  const std::string name = named != nullptr ? *named : NameOfPath(FileSetJournalPath(key));
  struct stat st {};
  std::string text;
  const bool read = ReadPlainFileAt(folder.Fd(), name, kLongestJournal, text, &st);
  if (look != nullptr) *look = {};
  TFileLeftAlone why;
  const auto judged = [&](TJournalVerdict verdict) {
    if (look != nullptr && read) {
      *look = LookOf(st);
      look->obeyed = verdict == TJournalVerdict::Obeyed;
      look->leftAlone = verdict == TJournalVerdict::LeftAlone;
      if (look->leftAlone) look->left = why;
    }
    if (left != nullptr && verdict == TJournalVerdict::LeftAlone) *left = why;
    return verdict;
  };
  if (!read || !ParseJournal(text, journal)) return judged(TJournalVerdict::None);
  if (id != nullptr) *id = {true, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  return judged(JudgeJournal(st, folder, name, key, journal, members, &why));
}

// Whether the file look judged stands at the journal's name of the set
// known by key, unchanged.
bool LookStands(const TSetFolder& folder, const std::string& key, const TJournalLook& look) {
  if (!look.judged) return false;
  struct stat st {};
  if (!FileIdentityAt(folder.Fd(), NameOfPath(FileSetJournalPath(key)), &st).exists || !S_ISREG(st.st_mode))
    return false;
  const TJournalLook now = LookOf(st);
  return now.file == look.file && now.uid == look.uid && now.size == look.size &&
         now.modifiedNs == look.modifiedNs && now.changedNs == look.changedNs;
}

// The journals of the set known by key at names of their own (a write's
// where something stood at the fixed name: "<key>~set.<suffix>"), among
// the names listed in its folder; sorted.
std::vector<std::string> SuffixedJournals(const std::string& key, const std::vector<std::string>& names) {
  const std::string base = NameOfPath(FileSetJournalPath(key)) + ".";
  std::vector<std::string> journals;
  for (const std::string& name : names) {
    if (name.size() > base.size() && name.starts_with(base) &&
        std::all_of(name.begin() + static_cast<std::ptrdiff_t>(base.size()), name.end(),
                    [](unsigned char c) { return std::isxdigit(c) != 0; }))
      journals.push_back(name);
  }
  std::sort(journals.begin(), journals.end());
  return journals;
}

// Whether one of the journals of the set known by key at names of their own
// is one a recovery acts on (obeyed, or the user's own whose moves it
// undoes). Looked for only where something stands at the fixed name (where
// nothing does, a write takes that name): one listing of the folder then.
bool SuffixedJournalActed(const TSetFolder& folder, const std::string& key, const std::vector<std::string>& members) {
  for (const std::string& name : SuffixedJournals(key, NamesInFolderAt(folder.Fd()))) {
    TJournal journal;
    const TJournalVerdict verdict = ReadJournal(folder, key, members, journal, nullptr, nullptr, nullptr, &name);
    if (verdict == TJournalVerdict::Obeyed || verdict == TJournalVerdict::Undone) return true;
  }
  return false;
}

// The path a key's links lead to (the key itself where they cannot be
// followed), for a recovery's look.
std::string RealKeyOf(const std::string& key) {
  std::string realKey;
  if (FollowLinks(key, realKey) != 0) realKey = key;
  return realKey;
}

}  // namespace

bool FileSetReplacementUnderWay(const std::string& key, const std::vector<std::string>& members,
                                TJournalLook* look, int folderFd) {
  const std::string realKey = RealKeyOf(key);
  const TSetFolder folder(FolderOfPath(realKey), folderFd);
  if (folder.Fd() < 0) return false;
  // A journal of many entries costs its reading and judging once an open,
  // not at each look.
  if (look != nullptr && LookStands(folder, realKey, *look)) {
    if (look->obeyed) return true;
  } else {
    TJournal journal;
    if (ReadJournal(folder, realKey, members, journal, nullptr, nullptr, look) == TJournalVerdict::Obeyed) return true;
    if (!FileIdentityAt(folder.Fd(), NameOfPath(FileSetJournalPath(realKey))).exists) return false;
  }
  // Something that is no journal obeyed stands at the fixed name: a write
  // kept its journal at a name of its own.
  return SuffixedJournalActed(folder, realKey, members);
}

TJournalAtName FileSetJournalAt(const std::string& key, const std::vector<std::string>& members,
                                TFileLeftAlone* left, int folderFd, TJournalLook* look) {
  if (look != nullptr) *look = {};
  const std::string realKey = RealKeyOf(key);
  const TSetFolder folder(FolderOfPath(realKey), folderFd);
  if (folder.Fd() < 0) return TJournalAtName::None;
  const std::string name = NameOfPath(FileSetJournalPath(realKey));
  struct stat st {};
  if (!FileIdentityAt(folder.Fd(), name, &st).exists) return TJournalAtName::None;
  TJournal journal;
  TFileLeftAlone found;
  TJournalLook judged;
  const TJournalVerdict verdict = ReadJournal(folder, realKey, members, journal, &found, nullptr, &judged);
  // As RecoverFileSet's look: only a file that stays as it was.
  if (look != nullptr && !judged.obeyed && verdict != TJournalVerdict::Undone) *look = judged;
  switch (verdict) {
    case TJournalVerdict::Obeyed:
    case TJournalVerdict::Undone: return TJournalAtName::Acted;
    case TJournalVerdict::LeftAlone: break;
    case TJournalVerdict::None:
      found = {folder.In(name), static_cast<unsigned>(st.st_uid), std::string(),
               S_ISREG(st.st_mode) ? " and is no journal of this program's"
                                   : " and is no journal of this program's, nor a plain file"};
      break;
  }
  // A write kept its journal at a name of its own beside what stands there.
  if (SuffixedJournalActed(folder, realKey, members)) return TJournalAtName::Acted;
  if (left != nullptr) *left = found;
  return TJournalAtName::LeftAlone;
}

std::string FileSetMainPath(const std::string& key, const std::string* walkedFolder) {
  return FollowSetLinks(key, walkedFolder);
}

namespace {

std::string MemberPathBeside(const std::string& key, const std::string& realKey, const std::string& target) {
  if (target == key) return realKey;
  struct stat st {};
  if (::lstat(target.c_str(), &st) != 0) {
    // A member not there yet comes beside the main file, named after it
    // (the links of the other members lead to files of its name).
    if (realKey == key) return target;
    const std::string name = NameOfPath(target);
    const std::string stem = StemOf(NameOfPath(key));
    if (name.size() > stem.size() && name.compare(0, stem.size(), stem) == 0 && name[stem.size()] == '.')
      return FolderOfPath(realKey) + StemOf(NameOfPath(realKey)) + name.substr(stem.size());
    return FolderOfPath(realKey) + name;
  }
  // The main file's folder was walked to as realKey was found: a member
  // there is not walked to again.
  const std::string keyFolder = FolderOfPath(realKey);
  const std::string real = FollowSetLinks(target, &keyFolder);
  if (!SameFolder(FolderOfPath(real), keyFolder)) {
    throw EWriteRefused(target,
                        "it is not beside the other files of \"" + key +
                            "\" once their links are followed (it lies in " + FolderInWords(FolderOfPath(real)) +
                            "), so they cannot be replaced as one set",
                        EXDEV);
  }
  return real;
}

// Gives a new file (name, in folder) the owner, group and permissions of
// the file it replaces (a member the set adds, those of the main file)
// (FlushSettledFiles then puts it on the disk); 0 or an errno value: ENOENT where it is no
// plain file (gone, or another program put something else there), EEXIST
// where it is not the file made (when made is known) or has another name
// (when it is not). The file it is gives settled. A file system that keeps
// no owners or permissions (vfat) leaves them as they come. Nothing is
// given to a file the writer did not make.
int SettleNewFile(const TSetFolder& folder, const std::string& name, const FileIdentity& made,
                  const TFileOwnership& like, TOwnershipChange& change, FileIdentity& settled) {
  const int fd = ::openat(folder.Fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return errno == ELOOP ? EEXIST : errno;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return ENOENT;
  }
  settled = {true, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  if (made.exists ? !(settled == made) : st.st_nlink != 1) {
    ::close(fd);
    return EEXIST;
  }
  int err = GiveFileOwnership(fd, like, &change);
  if (err == EPERM || err == EOPNOTSUPP || err == ENOTSUP) err = 0;
  ::close(fd);
  return err;
}

// Puts the settled new files at names (in folder) on the disk, each only
// while its name leads to the file settled (settled; else EEXIST), several
// at a time: a file system commits flushes that wait together as one, so
// that a set of many members is flushed in a fraction of the time one
// after another takes. The errno value of each (0 where it was flushed).
std::vector<int> FlushSettledFiles(const TSetFolder& folder, const std::vector<std::string>& names,
                                   const std::vector<FileIdentity>& settled) {
  std::vector<int> errors(names.size(), 0);
  const auto flush = [&](std::size_t first, std::size_t step) {
    for (std::size_t i = first; i < names.size(); i += step) {
      const int fd =
          ::openat(folder.Fd(), names[i].c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
      if (fd < 0) {
        errors[i] = errno == ELOOP ? EEXIST : errno;
        continue;
      }
      errors[i] = !(FileIdentityOfDescriptor(fd) == settled[i]) ? EEXIST : SyncDescriptor(fd);
      ::close(fd);
    }
  };
  // A few files (a shapefile's) are flushed here; many, by a few threads
  // at once, all joined before this returns.
  const std::size_t workers =
      names.size() < 16 ? 1 : std::min<std::size_t>(8, std::max(2u, std::thread::hardware_concurrency()));
  if (workers == 1) {
    flush(0, 1);
    return errors;
  }
  // Where the system gives no more threads, this one flushes the rest.
  std::vector<std::thread> threads;
  std::size_t w = 0;
  try {
    for (; w < workers; ++w) threads.emplace_back(flush, w, workers);
  } catch (const std::system_error&) {
    for (; w < workers; ++w) flush(w, workers);
  }
  for (std::thread& t : threads) t.join();
  return errors;
}

}  // namespace

std::string FileSetMemberPath(const std::string& key, const std::string& target, const std::string* walkedFolder) {
  return MemberPathBeside(key, FileSetMainPath(key, walkedFolder), target);
}

TFileSetReplace::TFileSetReplace(std::string key) : key_(std::move(key)) {}

TFileSetReplace::TFileSetReplace(std::string key, int folderFd)
    : key_(std::move(key)), folderFd_(folderFd >= 0 ? ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0) : -1) {}

TFileSetReplace::~TFileSetReplace() {
  if (folderFd_ >= 0) ::close(folderFd_);
}

void TFileSetReplace::Place(const std::string& temp, const std::string& target, const FileIdentity& made) {
  members_.push_back({temp, target, made});
}

void TFileSetReplace::Drop(const std::string& target) { members_.push_back({std::string(), target, {}}); }

void TFileSetReplace::Commit(const std::function<void()>& lastCheck) {
  failedTarget_.clear();
  journalWritten_ = false;
  movesBegan_ = false;
  newInPlace_.clear();
  ownershipChanges_.clear();
  backupsNotKept_.clear();
  std::unique_ptr<TSetFolder> folder;
  // A new file goes only while its name leads to the file made: another
  // user's file put at the name since is not this writer's to remove.
  const auto removeTemps = [&] {
    for (const TMember& m : members_) {
      if (m.temp.empty()) continue;
      if (folder != nullptr && folder->Fd() >= 0) {
        RemoveAtChecked(folder->Fd(), NameOfPath(m.temp), m.temp, m.made.exists ? &m.made : nullptr);
      } else if (!m.made.exists || NameLeadsToFile(m.temp, m.made)) {
        RemoveFileChecked(m.temp);
      }
    }
  };
  // Where the set lies once links are followed: its journal, backups and
  // new files are there, and each link stays as it is.
  std::string realKey;
  std::vector<std::string> realTargets;
  try {
    // The folder a set's write walked to and acts from is not walked to
    // again: every change below is made from it, once it is found still at
    // its path.
    realKey = FileSetMainPath(key_, walkedFolder_.has_value() ? &*walkedFolder_ : nullptr);
    for (const TMember& m : members_) {
      failedTarget_ = m.target;
      realTargets.push_back(MemberPathBeside(key_, realKey, m.target));
    }
  } catch (...) {
    removeTemps();
    throw;
  }
  const std::string folderPath = FolderOfPath(realKey);
  // Every change from here is made from one descriptor of the folder, held
  // since the write began where its caller gave one: a folder renamed or
  // swapped since is never written through.
  folder = std::make_unique<TSetFolder>(folderPath, folderFd_);
  if (folder->Fd() < 0 || !folder->IsAt(folderPath)) {
    const int err = folder->Fd() < 0 ? folder->Error() : EXDEV;
    // The folder held still stands where the key names it, but the key's
    // links lead into another: the set lies elsewhere than its new files.
    const bool linkedElsewhere = err == EXDEV && folder->IsAt(FolderOfPath(key_));
    const TRefusedLink refused = folder->Refused();
    folder.reset();
    removeTemps();
    failedTarget_ = key_;
    if (err == EACCES && !refused.path.empty()) throw EWriteRefused(key_, RefusedLinkText(refused), err);
    if (err != EXDEV) Raise(err, "Cannot replace the files in the folder of", key_);
    const std::string reason =
        linkedElsewhere ? "its links lead into the folder " + FolderInWords(folderPath) +
                              ", not the one its new files were written in (" + FolderInWords(FolderOfPath(key_)) +
                              "); nothing was written there"
                        : "the folder " + FolderInWords(folderPath) +
                              " was moved or replaced while the files were written; nothing was written through what "
                              "stands at its name now";
    throw EInOutError(IoCodeFromErrno(err), "Cannot replace the files in the folder of \"" + key_ + "\": " + reason,
                      err);
  }
  TJournal journal;
  journal.backups = keepBackups_;
  journal.identities = true;
  journal.folder = FileIdentityOfDescriptor(folder->Fd());
  for (std::size_t i = 0; i < members_.size(); ++i) {
    const TMember& m = members_[i];
    const std::string& real = realTargets[i];
    const bool apart = !SameFolder(FolderOfPath(real), folderPath) ||
                       (!m.temp.empty() && !SameFolder(FolderOfPath(m.temp), folderPath));
    if (apart || !PlainName(NameOfPath(real)) || (!m.temp.empty() && !PlainName(NameOfPath(m.temp)))) {
      removeTemps();
      failedTarget_ = m.target;
      const std::string name = NameOfPath(real);
      const std::string reason =
          apart ? "it is not in the folder of the set's other files (" + FolderInWords(folderPath) + ")"
          : name.find_first_of("\t\n") != std::string::npos
              ? "its name holds a tab or a line break, which the set's journal cannot record"
              : "its name cannot be recorded in the set's journal";
      throw EInOutError(IoCodeFromErrno(EXDEV),
                        "Cannot replace \"" + m.target + "\": " + reason + "; the files are as they were", EXDEV);
    }
    TJournalEntry e;
    if (!m.temp.empty()) e.temp = NameOfPath(m.temp);
    e.target = NameOfPath(real);
    journal.entries.push_back(std::move(e));
  }
  // A file this program may not write stays as it is: it is not replaced
  // (nor removed) through its folder; nor is another user's file in a
  // folder whose sticky bit lets only its owner replace it, whose move the
  // system would refuse once the moves began (CheckMayWriteAt).
  for (std::size_t i = 0; i < members_.size(); ++i) {
    try {
      CheckMayWriteAt(folder->Fd(), journal.entries[i].target, members_[i].target, realTargets[i]);
      // Nor is a folder at a member's name, which no file can take the
      // place of.
      struct stat at {};
      const bool there = FileIdentityAt(folder->Fd(), journal.entries[i].target, &at).exists;
      if (there && S_ISDIR(at.st_mode)) Raise(EISDIR, "Cannot write", members_[i].target);
    } catch (...) {
      removeTemps();
      failedTarget_ = members_[i].target;
      throw;
    }
  }
  // The new files reach the disk, as the files they replace were (owner,
  // group, permissions), before anything names them as the set; the
  // journal records each new file and each file replaced or dropped by
  // identity. The identity recorded and the owner, group and bits given
  // come from one look at each name (never the owner of a file put at the
  // name between two looks with the identity of the one there before);
  // where the writer took a new file's first owner from a name, the name
  // must still lead to the file it saw, else nothing is replaced.
  std::map<std::string, TFileOwnership> owners;
  const auto look = [&](const std::string& name, const std::string& member) {
    FileIdentity now;
    owners[name] = FileOwnershipAt(folder->Fd(), name, &now);
    const auto seen = seen_.find(name);
    if (seen == seen_.end() || seen->second == now) return now;
    removeTemps();
    failedTarget_ = member;
    throw EWriteRefused(member,
                        !seen->second.exists ? "a file was put at its name while its new file was written (another "
                                               "program or user put it there), which was left alone"
                        : now.exists         ? "its name leads to another file than when its new file was written "
                                               "(another program or user put it there), which was left alone"
                                             : "it was taken away while its new file was written (another program "
                                               "or user removed it)",
                        EEXIST);
  };
  for (std::size_t i = 0; i < members_.size(); ++i) {
    TJournalEntry& e = journal.entries[i];
    e.old = look(e.target, members_[i].target);
  }
  // A member the set adds takes the main file's, and so does one whose file
  // another user put at its name (below): the main file is looked at too.
  const std::string mainName = NameOfPath(realKey);
  if (owners.count(mainName) == 0) look(mainName, key_);
  const TFileOwnership mainFile = owners[mainName];
  for (std::size_t i = 0; i < members_.size(); ++i) {
    const TMember& m = members_[i];
    TJournalEntry& e = journal.entries[i];
    if (m.temp.empty()) continue;
    const TFileOwnership old = owners[e.target];
    // Another user's file at a member's name, in a folder others may write
    // (its owner neither this program's user nor the main file's), gives
    // the new file nothing: it takes the main file's, as a member the set
    // adds does.
    const bool foreign = old.known && mainFile.known && AnothersFileAtMemberName(folder->Fd(), old.uid, mainFile.uid);
    const bool kept = old.known && !foreign;
    TOwnershipChange change;
    if (const int err = SettleNewFile(*folder, e.temp, m.made, kept ? old : mainFile, change, e.made)) {
      removeTemps();
      failedTarget_ = m.target;
      if (err == ENOENT) RaiseLost(m.target);
      if (err == EEXIST) RaiseReplaced(m.target, m.temp);
      Raise(err, "Cannot write", m.temp);
    }
    // A member the set adds took nothing from anyone.
    if (kept && change.Lost()) {
      change.path = m.target;
      ownershipChanges_.push_back(std::move(change));
    }
  }
  // Then all of them reach the disk before the journal names them, flushed
  // together (a set of many members would wait for each flush in turn).
  {
    std::vector<std::string> names;
    std::vector<FileIdentity> settled;
    std::vector<std::size_t> of;
    for (std::size_t i = 0; i < members_.size(); ++i) {
      if (members_[i].temp.empty()) continue;
      names.push_back(journal.entries[i].temp);
      settled.push_back(journal.entries[i].made);
      of.push_back(i);
    }
    const std::vector<int> errors = FlushSettledFiles(*folder, names, settled);
    for (std::size_t k = 0; k < errors.size(); ++k) {
      if (errors[k] == 0) continue;
      const TMember& m = members_[of[k]];
      removeTemps();
      failedTarget_ = m.target;
      if (errors[k] == ENOENT) RaiseLost(m.target);
      if (errors[k] == EEXIST) RaiseReplaced(m.target, m.temp);
      Raise(errors[k], "Cannot write", m.temp);
    }
  }
  // Without backups, each old file is kept by a second name of its own for
  // the length of the moves (KeepOldFile), so that a write refused once its
  // moves began can put it back; the name is recorded with it.
  if (!keepBackups_) {
    std::unordered_set<std::string> taken;
    for (const TJournalEntry& e : journal.entries) {
      taken.insert(e.temp);
      taken.insert(e.target);
    }
    for (TJournalEntry& e : journal.entries) {
      if (e.old.exists) e.kept = FreeKeptName(*folder, taken, e.target);
      if (!e.kept.empty()) taken.insert(e.kept);
    }
  }
  // A backup is of the set replaced now, never of one replaced before. An
  // earlier backup goes where a cleanup could remove it (LeftoverRemovable:
  // the user's own, the set's owner's, a link this user may remove), only
  // while its name leads to the file judged; anything else at the name
  // (another user's file, a folder) stays, and that old file is then not
  // kept, which Commit tells (BackupsNotKept).
  if (keepBackups_) {
    for (std::size_t i = 0; i < members_.size(); ++i) {
      const std::string backup = journal.entries[i].target + "~";
      struct stat judged {};
      if (!FileIdentityAt(folder->Fd(), backup, &judged).exists) continue;
      if (!S_ISREG(judged.st_mode) && !S_ISLNK(judged.st_mode)) continue;
      if (!LeftoverRemovable(folder->Fd(), folderPath, backup, realKey, nullptr, &judged)) continue;
      if (RemoveJudgedAtChecked(folder->Fd(), backup, folder->In(backup), judged) != 0 && errno != ENOENT &&
          errno != EEXIST) {
        const int err = errno;
        removeTemps();
        failedTarget_ = members_[i].target;
        Raise(err, "Cannot remove", folder->In(backup));
      }
    }
  }
  failedTarget_.clear();
  FileIdentity journalId;
  // Whatever stands at the journal's fixed name stays (WriteJournal).
  std::string journalName;
  try {
    journalId = WriteJournal(*folder, realKey, FormatJournal(journal), journalName);
  } catch (...) {
    removeTemps();
    failedTarget_ = key_;
    throw;
  }
  // Before the first old file is touched, every new file is still the one
  // flushed: one another program removed meanwhile would leave a set that
  // is not this writer's.
  const auto check = [&] {
    if (lastCheck) lastCheck();
    for (std::size_t i = 0; i < members_.size(); ++i) {
      const TJournalEntry& e = journal.entries[i];
      if (e.temp.empty() || NameLeadsToFileAt(folder->Fd(), e.temp, e.made)) continue;
      failedTarget_ = members_[i].target;
      if (!FileIdentityAt(folder->Fd(), e.temp).exists) RaiseLost(members_[i].target);
      RaiseReplaced(members_[i].target, members_[i].temp);
    }
  };
  try {
    check();
  } catch (...) {
    // Nothing of the old set has moved. The journal goes first (the one
    // written, never another file put at its name): a stop after it leaves
    // only temporaries, which the next recovery removes.
    if (RemoveAtChecked(folder->Fd(), journalName, folder->In(journalName), &journalId) == 0) folder->Sync();
    removeTemps();
    throw;
  }
  // The second names the moves may give the old files (their backups, or
  // the names they are kept by) where nothing stands now: only what these
  // moves put there is theirs to take away again.
  std::vector<bool> secondNameFree(members_.size());
  for (std::size_t i = 0; i < members_.size(); ++i) {
    const std::string second = KeptNameOf(journal, journal.entries[i]);
    secondNameFree[i] = !second.empty() && !FileIdentityAt(folder->Fd(), second).exists;
  }
  journalWritten_ = true;
  movesBegan_ = true;
  // From here the new set is the one on disk: what a failure leaves undone
  // is finished by the next RecoverFileSet.
  try {
    FinishMoves(*folder, realKey, journalName, journalId, journal, wait_, nullptr, &failedTarget_);
    // An old file whose backup name held something else (left alone before
    // the journal, or put there while the moves ran) was not kept: told,
    // with what stands there.
    if (keepBackups_) {
      for (std::size_t i = 0; i < members_.size(); ++i) {
        const TJournalEntry& e = journal.entries[i];
        const std::string backup = e.target + "~";
        struct stat st {};
        const FileIdentity at = FileIdentityAt(folder->Fd(), backup, &st);
        if (!e.old.exists || !at.exists || at == e.old) continue;
        backupsNotKept_.push_back({folder->In(backup), static_cast<unsigned>(st.st_uid), std::string(),
                                   std::string(S_ISDIR(st.st_mode) ? " and is a folder" : " and stands") +
                                       " at the name of the backup of \"" + members_[i].target +
                                       "\", whose old file was not kept"});
      }
    }
  } catch (...) {
    // The member the failure concerns, as the user names it.
    for (std::size_t i = 0; i < members_.size(); ++i) {
      if (failedTarget_ == realTargets[i] || failedTarget_ == folder->In(journal.entries[i].target))
        failedTarget_ = members_[i].target;
    }
    if (failedTarget_ == realKey) failedTarget_ = key_;
    // A new file taken away or swapped for another file: the moves cannot
    // be finished, by this write or any later recovery. What they moved is
    // put back, each by identity, so that the files are the old set again;
    // where that cannot be proved, the journal stays (the user's next open
    // puts back what it can prove) and the members whose new file is in
    // place are told.
    bool unfinishable = false;
    // The system's refusal of a move (the sticky bit of another user's
    // folder, a file marked so), which no retry of this user's overcomes:
    // a journal of moves it refuses is none a later look could finish.
    bool refused = false;
    try {
      throw;
    } catch (const EFileSetNewFileReplaced&) {
      unfinishable = true;
    } catch (const EFileSetNewFileLost&) {
      unfinishable = true;
    } catch (const EInOutError& e) {
      refused = e.SystemError() == EPERM || e.SystemError() == EACCES || e.SystemError() == EROFS;
    } catch (...) {
    }
    if (unfinishable) {
      try {
        if (UndoProvable(*folder, journal)) {
          UndoMoves(*folder, journalName, journalId, journal);
          journalWritten_ = false;
        }
      } catch (const EInOutError&) {
        // Left for the next open, and told below.
      }
    }
    // Refused before anything moved (its first move refused, every member's
    // name still leading to its old file): the write leaves nothing of its
    // own, and counts as refused before its moves. The second names these
    // moves gave old files, its new files and its journal go, each only
    // while its name leads to the file recorded; a second name that stood
    // before stays. A move that failed otherwise (an I/O error, a full
    // disk) leaves the journal, for a retry or the next open to finish.
    const auto nothingMoved = [&] {
      return std::all_of(journal.entries.begin(), journal.entries.end(), [&](const TJournalEntry& e) {
        return FileIdentityAt(folder->Fd(), e.target) == e.old;
      });
    };
    if (refused && journalWritten_ && nothingMoved()) {
      TJournal made = journal;
      made.backups = false;
      for (std::size_t i = 0; i < members_.size(); ++i)
        made.entries[i].kept = secondNameFree[i] ? KeptNameOf(journal, journal.entries[i]) : std::string();
      try {
        UndoMoves(*folder, journalName, journalId, made);
        journalWritten_ = false;
        movesBegan_ = false;
      } catch (const EInOutError&) {
        // Left for the next open, and told below.
      }
    }
    if (journalWritten_) {
      for (std::size_t i = 0; i < members_.size(); ++i) {
        const TJournalEntry& e = journal.entries[i];
        if (!e.temp.empty() && e.made.exists && FileIdentityAt(folder->Fd(), e.target) == e.made)
          newInPlace_.push_back(members_[i].target);
      }
    }
    throw;
  }
}

bool LeftoverRemovable(int folderFd, const std::string& folder, const std::string& name, const std::string& key,
                       TFileLeftAlone* left, struct stat* judged) {
  struct stat own {};
  struct stat& st = judged != nullptr ? *judged : own;
  if (!FileIdentityAt(folderFd, name, &st).exists) return false;
  // The file it is named after: "roads.dbf" for "roads.dbf~tmp.<suffix>",
  // the main file for the journal's work file.
  std::string named = name;
  const std::size_t work = named.rfind("~tmp");
  named.resize(work == std::string::npos ? 0 : work);
  if (const std::string journal = FileSetJournalPath(""); named.ends_with(journal))
    named.resize(named.size() - journal.size());
  // (The main file itself looked at once where the name is after it.)
  std::vector<std::string> namedAfter;
  if (PlainName(named)) namedAfter.push_back(named);
  if (!key.empty() && NameOfPath(key) != named && PlainName(NameOfPath(key))) namedAfter.push_back(NameOfPath(key));
  TWorkNameKept kept = TWorkNameKept::Nothing;
  if (MayTakeAwayFromWorkName(folderFd, st, namedAfter, &kept)) return true;
  if (left != nullptr) {
    const char* why = kept == TWorkNameKept::SecondName
                          ? " and has another name, unlike any file a stopped write leaves"
                      : kept == TWorkNameKept::NoFile
                          ? " and is neither a file nor a link, unlike anything a stopped write leaves"
                          : ", not to this program's user nor to the owner of the files it is named after";
    *left = {folder + name, static_cast<unsigned>(st.st_uid), std::string(), why};
  }
  return false;
}

bool LeftoverRemovable(const std::string& path, const std::string& key, TFileLeftAlone* left) {
  const std::string folder = FolderOfPath(path);
  const int fd = OpenFolderNoLink(folder);
  if (fd < 0) return false;
  const bool removable = LeftoverRemovable(fd, folder, NameOfPath(path), key, left);
  ::close(fd);
  return removable;
}

TFileLeftAlone LeftoverPutSince(int folderFd, const std::string& folder, const std::string& name) {
  struct stat st {};
  if (!FileIdentityAt(folderFd, name, &st).exists) return {};
  return {folder + name, static_cast<unsigned>(st.st_uid), std::string(),
          " and was put at the name of a leftover after the cleanup looked at it"};
}

void AddLeftAloneOnce(std::vector<TFileLeftAlone>& left, const TFileLeftAlone& file) {
  if (file.path.empty()) return;
  if (std::none_of(left.begin(), left.end(), [&file](const TFileLeftAlone& l) { return l.path == file.path; }))
    left.push_back(file);
}

namespace {

// A leftover at path goes where a cleanup may remove it (LeftoverRemovable),
// judged from the held folder's descriptor where it lies there, and removed
// only while its name leads to the file judged: one put at the name since
// stays, and goes to since (when given), once. why (when given) gets the
// words for what stands there and stays. True where it went.
bool RemoveLeftover(const TSetFolder& folder, const std::string& realKey, const std::string& temp,
                    TFileLeftAlone* why = nullptr, std::vector<TFileLeftAlone>* since = nullptr) {
  const std::string& folderPath = folder.Path();
  const bool here = FolderOfPath(temp) == folderPath;
  struct stat judged {};
  if (here ? !LeftoverRemovable(folder.Fd(), folderPath, NameOfPath(temp), realKey, why, &judged)
           : !LeftoverRemovable(temp, realKey, why) || !Exists(temp))
    return false;
  const int rc = here ? RemoveJudgedAtChecked(folder.Fd(), NameOfPath(temp), temp, judged) : RemoveFileChecked(temp);
  if (rc != 0 && errno == EEXIST && here) {
    if (since != nullptr) AddLeftAloneOnce(*since, LeftoverPutSince(folder.Fd(), folderPath, NameOfPath(temp)));
    return false;
  }
  if (rc != 0 && errno != ENOENT) Raise(errno, "Cannot remove", temp);
  return rc == 0;
}

// A file an earlier build's set left without a journal would have touched,
// as examined: opened without following a link or waiting on a pipe, and
// judged on that descriptor, which is what is then acted on.
class TExaminedFile {
 public:
  // path: for the words; at: its name in the folder folderFd.
  TExaminedFile(int folderFd, std::string path, const std::string& at) : path_(std::move(path)) {
    if (at.empty()) {
      there_ = false;
      return;
    }
    while ((fd_ = ::openat(folderFd, at.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)) < 0 &&
           errno == EINTR) {
    }
    if (fd_ >= 0 && ::fstat(fd_, &st_) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
    // What cannot be opened so (a link, a file this user may not read) is
    // only looked at, for the words.
    if (fd_ < 0) there_ = ::fstatat(folderFd, at.c_str(), &st_, AT_SYMLINK_NOFOLLOW) == 0;
  }
  ~TExaminedFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  TExaminedFile(const TExaminedFile&) = delete;
  TExaminedFile& operator=(const TExaminedFile&) = delete;

  const std::string& Path() const { return path_; }
  bool There() const { return there_; }
  int Descriptor() const { return fd_; }
  FileIdentity Identity() const {
    return {fd_ >= 0, static_cast<std::uint64_t>(st_.st_dev), static_cast<std::uint64_t>(st_.st_ino)};
  }
  bool Same(const TExaminedFile& other) const {
    return fd_ >= 0 && other.fd_ >= 0 && st_.st_dev == other.st_.st_dev && st_.st_ino == other.st_.st_ino;
  }
  // Its owner, group and bits, from the descriptor.
  TFileOwnership Ownership() const {
    if (fd_ < 0) return {};
    return {true, static_cast<unsigned>(st_.st_mode & 07777), static_cast<unsigned>(st_.st_uid),
            static_cast<unsigned>(st_.st_gid)};
  }
  // Whether it is a plain file of the running user with one name (or two,
  // the second being partner's, its backup or the file it backs up); else
  // left says why it is no such file.
  bool OwnPlain(TFileLeftAlone& left, const TExaminedFile* partner = nullptr) const {
    left = {path_, static_cast<unsigned>(st_.st_uid), std::string(), std::string()};
    if (fd_ < 0)
      left.why = S_ISLNK(st_.st_mode) ? " and is a link, which no interrupted save of these files leaves"
                                      : " and could not be opened without following a link";
    else if (!S_ISREG(st_.st_mode))
      left.why = " and is not a plain file, which no interrupted save of these files leaves";
    else if (st_.st_uid != ::geteuid())
      left.why = ", not to this program's user, who finishes an interrupted save of these files only with files of "
                 "its own";
    else if (st_.st_nlink != 1 && !(st_.st_nlink == 2 && partner != nullptr && Same(*partner)))
      left.why = " and has another name, unlike a file an interrupted save of these files leaves";
    return left.why.empty();
  }

 private:
  std::string path_;
  int fd_ = -1;
  bool there_ = true;
  struct stat st_ {};
};

// A file's name in the held folder; a file elsewhere keeps its whole path,
// which the "at" calls take as it is.
std::string NameIn(const TSetFolder& folder, const std::string& file) {
  return FolderOfPath(file) == folder.Path() ? NameOfPath(file) : file;
}
// Whether a file stands at the name, the name itself (a link is one).
bool StandsIn(const TSetFolder& folder, const std::string& file, struct stat* st = nullptr) {
  struct stat own {};
  return ::fstatat(folder.Fd(), NameIn(folder, file).c_str(), st != nullptr ? st : &own, AT_SYMLINK_NOFOLLOW) == 0;
}
// Whether a file is there where its links lead.
bool ExistsIn(const TSetFolder& folder, const std::string& file) {
  struct stat st {};
  return ::fstatat(folder.Fd(), NameIn(folder, file).c_str(), &st, 0) == 0;
}

// The set an earlier build left half-replaced without a journal
// (TUnjournaledSet), looked at and acted on from the held folder: the
// outcome, Untouched where no member that tells is missing with its backup.
TFileSetRecovery RecoverUnjournaledSet(const TSetFolder& folder, const std::string& realKey,
                                       const std::function<bool()>& wait, TUnjournaledSet& set) {
  std::vector<TFileLeftAlone>& left = set.leftAlone;
  const std::size_t count = set.members.size();
  const auto member = [&set](std::size_t i) -> const TUnjournaledSet::TMember& { return set.members[i]; };
  // A file waits under its fixed name only as a plain file: a link (never
  // followed here) or anything else at such a name is no new file of a
  // save, and the set it would belong to is not whole.
  bool strange = false;
  std::vector<bool> waiting(count);
  for (std::size_t i = 0; i < count; ++i) {
    struct stat st {};
    if (!StandsIn(folder, member(i).waiting, &st)) continue;
    strange = strange || !S_ISREG(st.st_mode);
    waiting[i] = S_ISREG(st.st_mode);
  }
  // Only the members with a backup name tell: such writers set them aside
  // as backups before moving the new ones in, so a missing one with its
  // backup there is the mark. Another member's new file waiting, or a file
  // missing without a backup, may be a write of this program stopped
  // before its journal: the old set is then whole and left as it is.
  bool missing = false;
  bool setAside = false;
  bool everyMissingHasTemp = true;
  bool everyMissingHasBackup = true;
  for (std::size_t i = 0; i < count; ++i) {
    if (member(i).backup.empty()) continue;
    const bool backup = ExistsIn(folder, member(i).backup);
    if (ExistsIn(folder, member(i).target) || (!waiting[i] && !backup)) continue;
    missing = true;
    setAside = setAside || backup;
    everyMissingHasTemp = everyMissingHasTemp && waiting[i];
    everyMissingHasBackup = everyMissingHasBackup && backup;
  }
  if (!missing || !setAside) return TFileSetRecovery::Untouched;
  // Nothing was journaled, so nothing tells whose write left these files:
  // they are acted on only as the running user's own plain files with one
  // name, each as examined (another user could otherwise have a link or a
  // second name of someone's file given the owner and bits of a file of
  // its choice, or put in place).
  std::vector<std::unique_ptr<TExaminedFile>> waitingFiles;
  std::vector<std::unique_ptr<TExaminedFile>> inPlace;
  std::vector<std::unique_ptr<TExaminedFile>> backups;
  for (std::size_t i = 0; i < count; ++i) {
    const TUnjournaledSet::TMember& m = member(i);
    waitingFiles.push_back(std::make_unique<TExaminedFile>(folder.Fd(), m.waiting, NameIn(folder, m.waiting)));
    inPlace.push_back(std::make_unique<TExaminedFile>(folder.Fd(), m.target, NameIn(folder, m.target)));
    backups.push_back(std::make_unique<TExaminedFile>(
        folder.Fd(), m.backup, m.backup.empty() ? std::string() : NameIn(folder, m.backup)));
  }
  // The new set is whole when each of its files that still waits is
  // complete, read through the descriptor examined.
  bool whole = everyMissingHasTemp && !strange;
  for (std::size_t i = 0; i < count && whole; ++i) {
    if (waiting[i] && !member(i).backup.empty() && set.whole)
      whole = waitingFiles[i]->Descriptor() >= 0 && set.whole(i, waitingFiles[i]->Descriptor());
  }
  if (!whole && !everyMissingHasBackup) return TFileSetRecovery::Untouched;
  // Nothing was journaled, so nothing tells who put these files at their
  // names: in a folder another user may write, that user may have renamed
  // a file of the user's (or put one of its own) at any of them. They are
  // finished only in a folder no other user may write; elsewhere each is
  // left as it is, and told.
  if (OthersMayWriteFolderAt(folder.Fd())) {
    const auto tell = [&](const std::string& file) {
      struct stat st {};
      if (file.empty() || !StandsIn(folder, file, &st)) return;
      left.push_back({file, static_cast<unsigned>(st.st_uid), std::string(),
                      " and is among the files an interrupted save left without a journal in " +
                          FolderInWords(folder.Path()) +
                          ", a folder others may write, where nothing shows who put them at their names"});
    };
    for (std::size_t i = 0; i < count; ++i) {
      tell(member(i).waiting);
      tell(member(i).backup);
    }
    return TFileSetRecovery::LeftAlone;
  }
  // A member whose name is a link that is none of the set's.
  const auto linkStays = [&](std::size_t i) {
    struct stat st {};
    return member(i).linkStays && StandsIn(folder, member(i).target, &st) && S_ISLNK(st.st_mode);
  };
  if (whole) {
    std::vector<TFileLeftAlone> refused;
    const auto judge = [&refused](const TExaminedFile& file, const TExaminedFile* partner) {
      if (TFileLeftAlone why; file.There() && !file.OwnPlain(why, partner)) refused.push_back(why);
    };
    for (std::size_t i = 0; i < count; ++i) {
      const bool tells = !member(i).backup.empty();
      judge(*waitingFiles[i], nullptr);
      // A member whose link stays is not touched; nor is a file no waiting
      // one replaces, beyond those whose backups tell.
      if (tells || (waiting[i] && !linkStays(i))) judge(*inPlace[i], tells ? backups[i].get() : nullptr);
      if (tells) judge(*backups[i], inPlace[i].get());
    }
    // No file is given bits or an owner that let more users read or write
    // it than it did: a file of the user's renamed to a waiting name (its
    // secret, say) is no new file of the set's.
    const auto widens = [](const TFileOwnership& like, const TFileOwnership& file) {
      return like.known && file.known &&
             ((like.mode & ~file.mode & 0777) != 0 || like.uid != file.uid ||
              (like.gid != file.gid && (like.mode & 070) != 0));
    };
    const auto judgeBits = [&](const TExaminedFile& file, const TExaminedFile& like) {
      if (!widens(like.Ownership(), file.Ownership())) return;
      refused.push_back({file.Path(), file.Ownership().uid, std::string(),
                         " and would be given the owner and bits of \"" + like.Path() +
                             "\", which let more users read or write it than it does, unlike a file an "
                             "interrupted save of these files leaves"});
    };
    for (std::size_t i = 0; i < count; ++i) {
      const bool asideOld = backups[i]->There();
      const TExaminedFile& old = asideOld ? *backups[i] : *inPlace[i];
      if (waiting[i] && !linkStays(i) && (asideOld || inPlace[i]->Descriptor() >= 0))
        judgeBits(*waitingFiles[i], old);
      if (asideOld && !waiting[i] && inPlace[i]->Descriptor() >= 0) judgeBits(*inPlace[i], old);
    }
    if (!refused.empty()) {
      // Neither finished nor undone: the waiting files are new data, which
      // an undoing would throw away.
      left.insert(left.end(), refused.begin(), refused.end());
      return TFileSetRecovery::LeftAlone;
    }
    // The waiting new set comes in as a replacement of this program's own
    // puts one in place (under the hold the caller has): each new file
    // flushed and given the owner, group and bits of the file it replaces,
    // a journal naming them, then the moves. Nothing of the set moves
    // before that, so a stop anywhere leaves what the next look finishes
    // the same way: the files set aside stay as they are, the backups; one
    // not set aside yet gets its backup as a second name; and what takes
    // the place of a file set aside (waiting, or moved in already) takes
    // that file's owner, group and bits.
    for (std::size_t i = 0; i < count; ++i) {
      if (member(i).backup.empty()) continue;
      const bool there = inPlace[i]->Descriptor() >= 0;
      if (!backups[i]->There()) {
        // The backup is a second name of the file examined, never of what
        // its name leads to later.
        if (there && waiting[i] && CheckFileChange(TFileChange::Create, backups[i]->Path()) == 0) {
          const std::string self = "/proc/self/fd/" + std::to_string(inPlace[i]->Descriptor());
          static_cast<void>(::linkat(AT_FDCWD, self.c_str(), folder.Fd(),
                                     NameIn(folder, backups[i]->Path()).c_str(), AT_SYMLINK_FOLLOW));
        }
        continue;
      }
      const TFileOwnership old = backups[i]->Ownership();
      if (!there && waitingFiles[i]->Descriptor() >= 0) GiveFileOwnership(waitingFiles[i]->Descriptor(), old);
      if (there && !waiting[i]) GiveFileOwnership(inPlace[i]->Descriptor(), old);
    }
    TFileSetReplace replace(realKey, folder.Fd());
    replace.KeepBackups(false);
    replace.SetWait(wait);
    for (std::size_t i = 0; i < count; ++i) {
      if (waiting[i] && !linkStays(i)) replace.Place(member(i).waiting, member(i).target, waitingFiles[i]->Identity());
    }
    try {
      replace.Commit();
      // A waiting file no member took (beside a link that stays) goes as
      // any leftover does.
      for (std::size_t i = 0; i < count; ++i) RemoveLeftover(folder, realKey, member(i).waiting, nullptr, &left);
      folder.Sync();
      return TFileSetRecovery::Completed;
    } catch (const EInOutError&) {
      // Refused before its journal: the new files are gone, and the old set
      // comes back below.
      if (replace.JournalWritten()) throw;
    }
  }
  // The old set comes back from the user's own backups; the waiting files
  // go where a cleanup may remove them. Another user's file at any of these
  // names stays where it is.
  // Each is judged from the folder's descriptor, and renamed or removed
  // only while its name leads to the file judged: a file put at the name
  // since is not this cleanup's, stays, and is told.
  bool acted = false;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string& target = member(i).target;
    if (member(i).backup.empty() || ExistsIn(folder, target) || !backups[i]->There()) continue;
    if (TFileLeftAlone why; !backups[i]->OwnPlain(why)) {
      left.push_back(why);
      continue;
    }
    const FileIdentity was = backups[i]->Identity();
    const std::string backup = NameIn(folder, backups[i]->Path());
    // Nor is what was put at the file's name since it was found missing,
    // up to the rename itself, renamed over: it stays, and so does the
    // backup.
    if (RenameAtChecked(folder.Fd(), backup, NameIn(folder, target), target, &was, RENAME_NOREPLACE) != 0) {
      if (errno == ENOENT) continue;
      if (errno != EEXIST) Raise(errno, "Cannot replace", target);
      struct stat st {};
      if (!NameLeadsToFileAt(folder.Fd(), backup, was)) {
        AddLeftAloneOnce(left, LeftoverPutSince(folder.Fd(), folder.Path(), backup));
      } else if (StandsIn(folder, target, &st)) {
        AddLeftAloneOnce(left, {target, static_cast<unsigned>(st.st_uid), std::string(),
                                " and stands where its backup \"" + backups[i]->Path() +
                                    "\" was to be put back, which stays as it is"});
      }
      continue;
    }
    acted = true;
  }
  for (std::size_t i = 0; i < count; ++i) {
    TFileLeftAlone why;
    if (RemoveLeftover(folder, realKey, member(i).waiting, &why, &left)) {
      acted = true;
    } else if (!why.path.empty()) {
      left.push_back(why);
    }
  }
  folder.Sync();
  return acted || left.empty() ? TFileSetRecovery::Discarded : TFileSetRecovery::LeftAlone;
}

}  // namespace

TFileSetRecovery RecoverFileSet(const std::string& key, const std::vector<std::string>& temps,
                                const std::function<bool()>& wait, const std::vector<std::string>& members,
                                TFileLeftAlone* left, int folderFd, std::vector<TFileLeftAlone>* putSince,
                                TJournalLook* look, const std::vector<std::string>* folderNames,
                                TUnjournaledSet* unjournaled) {
  // The journal lies beside the main file the key's links lead to.
  const std::string realKey = RealKeyOf(key);
  const std::string folderPath = FolderOfPath(realKey);
  const TSetFolder folder(folderPath, folderFd);
  // No folder (or none this program may open): nothing left in it that it
  // could finish or remove; a write there fails in its own words.
  if (folder.Fd() < 0) {
    if (look != nullptr) *look = {};
    return TFileSetRecovery::Untouched;
  }
  TJournal journal;
  FileIdentity journalId;
  TJournalLook judged;
  TJournalVerdict verdict = TJournalVerdict::None;
  // A file the caller's look judged, left alone or no journal, that stands
  // unchanged at the journal's name is not read and judged again.
  if (look != nullptr && !look->obeyed && LookStands(folder, realKey, *look)) {
    judged = *look;
    verdict = judged.leftAlone ? TJournalVerdict::LeftAlone : TJournalVerdict::None;
    if (left != nullptr && judged.leftAlone) *left = judged.left;
  } else {
    verdict = ReadJournal(folder, realKey, members, journal, left, &journalId, &judged);
  }
  // Only a journal that stays as it was is worth a later look's trust.
  if (look != nullptr) *look = !judged.obeyed && verdict != TJournalVerdict::Undone ? judged : TJournalLook{};
  // The caller's listing, where it just made one from the same folder.
  std::vector<std::string> listed;
  if (folderNames == nullptr) listed = NamesInFolderAt(folder.Fd());
  const std::vector<std::string>& names = folderNames != nullptr ? *folderNames : listed;
  // The journal at the fixed name (every build's), then those a write kept
  // at names of their own where something stood there, each judged alike.
  bool completed = false;
  bool undone = false;
  bool leftAlone = false;
  const auto act = [&](TJournalVerdict verdict, const std::string& name, const FileIdentity& id,
                       const TJournal& read) {
    switch (verdict) {
      case TJournalVerdict::Obeyed:
        FinishMoves(folder, realKey, name, id, read, wait, &members);
        completed = true;
        break;
      case TJournalVerdict::Undone:
        // The user's own write that cannot be finished: its old set is back.
        UndoMoves(folder, name, id, read);
        undone = true;
        break;
      case TJournalVerdict::LeftAlone:
        // Neither it nor a file it names is touched: nothing of it is this
        // program's to finish or to remove.
        leftAlone = true;
        break;
      case TJournalVerdict::None:
        break;
    }
  };
  act(verdict, NameOfPath(FileSetJournalPath(realKey)), journalId, journal);
  for (const std::string& name : SuffixedJournals(realKey, names)) {
    TJournal other;
    FileIdentity otherId;
    TFileLeftAlone why;
    const TJournalVerdict found = ReadJournal(folder, realKey, members, other, &why, &otherId, nullptr, &name);
    if (found == TJournalVerdict::LeftAlone && !leftAlone && left != nullptr) *left = why;
    act(found, name, otherId, other);
  }
  if (completed) return TFileSetRecovery::Completed;
  if (undone) return TFileSetRecovery::Discarded;
  // No journal acted on: a set an earlier build left without one is looked
  // at as without any journal left alone beside it.
  if (unjournaled != nullptr) {
    unjournaled->outcome = RecoverUnjournaledSet(folder, realKey, wait, *unjournaled);
    if (unjournaled->outcome != TFileSetRecovery::Untouched) return unjournaled->outcome;
  }
  if (leftAlone) return TFileSetRecovery::LeftAlone;
  bool removed = false;
  std::vector<std::string> leftovers = temps;
  // The journal's work file is the writer's own (WriteJournal): another
  // user's file at its name is none of this program's leftovers.
  // Its fixed name (an older build's) and each suffixed one are judged
  // alike.
  const std::string journalTemp = FileSetJournalPath(realKey) + "~tmp";
  struct stat jt {};
  if (!FileIdentityAt(folder.Fd(), NameOfPath(journalTemp), &jt).exists ||
      static_cast<unsigned>(jt.st_uid) == static_cast<unsigned>(::geteuid()))
    leftovers.push_back(journalTemp);
  const std::string suffixed = NameOfPath(journalTemp) + ".";
  for (const std::string& name : names) {
    if (name.size() > suffixed.size() && name.starts_with(suffixed) &&
        std::all_of(name.begin() + static_cast<std::ptrdiff_t>(suffixed.size()), name.end(),
                    [](unsigned char c) { return std::isxdigit(c) != 0; }))
      leftovers.push_back(folderPath + name);
  }
  // Another user's file at such a name is not this cleanup's to remove.
  for (const std::string& temp : leftovers) removed = RemoveLeftover(folder, realKey, temp, nullptr, putSince) || removed;
  if (removed) folder.Sync();
  return removed ? TFileSetRecovery::Discarded : TFileSetRecovery::Untouched;
}

// ---- One writer at a time ----

EFileSetWaitEnded::EFileSetWaitEnded(const std::string& key, bool stopped)
    : EInOutError(ioSharingViolation,
                  stopped ? "The wait for another program writing the files of \"" + key + "\" was stopped"
                          : "The files of \"" + key +
                                "\" are being written by another program, which did not finish within " +
                                std::to_string(kFileSetWait.count()) + " seconds",
                  EAGAIN),
      key_(key),
      stopped_(stopped) {}

namespace {

// The byte a writer of a set holds: past the sharing emulation's byte, so
// that it meets no lock the formats or the opens take.
constexpr off_t kSetWriterLockOffset = static_cast<off_t>(kShareModeLockOffset + 1);

flock WriterLockRange(short type) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = kSetWriterLockOffset;
  fl.l_len = 1;
  return fl;
}

// The file system takes no locks (some network shares, vfat over fuse).
bool LocksRefused(int err) { return err == ENOLCK || err == EINVAL || err == EOPNOTSUPP; }

// A descriptor that can hold a write lock on name in the folder folderFd
// (AT_FDCWD: a path, through its links), or -1 (errno set).
int OpenForLock(int folderFd, const std::string& name, int flags) {
  int fd = -1;
  while ((fd = ::openat(folderFd, name.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | flags)) < 0 && errno == EINTR) {
  }
  return fd;
}

}  // namespace

TFileSetWriteLock::TFileSetWriteLock(std::string key) : key_(std::move(key)) {}

TFileSetWriteLock::~TFileSetWriteLock() {
  Release();
  if (folderFd_ >= 0) ::close(folderFd_);
}

void TFileSetWriteLock::At(int folderFd, std::string name) {
  if (folderFd_ >= 0) ::close(folderFd_);
  folderFd_ = folderFd >= 0 ? ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0) : -1;
  name_ = std::move(name);
}

TFileSetWriteLock::TTry TFileSetWriteLock::Try() {
  if (held_) return TTry::Held;
  // The key file may be replaced between the open and the lock (by the
  // holder putting its new set in place): the lock then holds a file no
  // longer in the set, and the try is made again on the new one.
  for (int attempt = 0; attempt < 100; ++attempt) {
    // From the folder, the name itself is the file (no link followed, nor
    // a pipe waited on); by the key's path, its links lead to it.
    const bool here = folderFd_ >= 0;
    const int fd = here ? OpenForLock(folderFd_, name_, O_NOFOLLOW | O_NONBLOCK) : OpenForLock(AT_FDCWD, key_, 0);
    if (fd < 0) return TTry::Unlockable;
    struct flock fl = WriterLockRange(F_WRLCK);
    if (::fcntl(fd, F_OFD_SETLK, &fl) != 0) {
      const int err = errno;
      ::close(fd);
      return LocksRefused(err) ? TTry::Unlockable : TTry::Busy;
    }
    struct stat held {};
    struct stat named {};
    const bool looked = here ? ::fstatat(folderFd_, name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0
                             : ::stat(key_.c_str(), &named) == 0;
    if (::fstat(fd, &held) == 0 && looked && held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      fds_.push_back(fd);
      held_ = true;
      return TTry::Held;
    }
    ::close(fd);
  }
  return TTry::Busy;
}

void TFileSetWriteLock::HoldAlso(int fd) {
  // An open file description of its own on the same file (opened through
  // the descriptor, never the name), so that the lock outlives the
  // writer's descriptor while the sharing locks the writer takes on that
  // go with it.
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  int own = -1;
  while ((own = ::open(self.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY)) < 0 && errno == EINTR) {
  }
  Keep(own);
}

void TFileSetWriteLock::Keep(int fd) {
  if (fd < 0) return;
  struct flock fl = WriterLockRange(F_WRLCK);
  if (::fcntl(fd, F_OFD_SETLK, &fl) != 0) {
    ::close(fd);
    return;
  }
  fds_.push_back(fd);
}

void TFileSetWriteLock::Release() {
  for (const int fd : fds_) ::close(fd);
  fds_.clear();
  held_ = false;
}

bool FileSetFileHeld(const std::string& path) { return FileSetFileHeld(AT_FDCWD, path); }

bool FileSetFileHeld(int folderFd, const std::string& name) {
  // A writer's new file is never a link, nor anything but a plain file
  // (a link, or a pipe whose open would wait, is no live writer's).
  int fd = -1;
  while ((fd = ::openat(folderFd, name.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK)) < 0 &&
         errno == EINTR) {
  }
  if (fd < 0) return errno != ENOENT && errno != ELOOP;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  struct flock fl = WriterLockRange(F_WRLCK);
  const bool held = ::fcntl(fd, F_OFD_GETLK, &fl) != 0 || fl.l_type != F_UNLCK;
  ::close(fd);
  return held;
}
