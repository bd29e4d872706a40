// A set's journal (FileSetJournal.h): written whole or not at all, read,
// and judged before anything it names is moved (JudgeJournal: whose it is,
// what it names, whether each file is still the one it recorded); what
// stands at a set's journal name (FileSetJournalAt), and the names a
// folder's journals hold (NamesInJournals).
#include "FileSet.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "FileOwnership.h"
#include "FileSetJournal.h"
#include "FolderWalk.h"
#include "HeldFolder.h"
#include "InOutError.h"
#include "NewFiles.h"
#include "WhoseFile.h"

using namespace file_set_detail;

namespace {

// Version 3 adds the names the old files of a write without backups are
// kept by for the length of the moves; a journal that keeps none is written
// as version 2.
constexpr const char* kJournalHeaderWithKeptFiles = "file set replacement 3";

constexpr const char* kJournalHeader = "file set replacement 2";

constexpr const char* kJournalHeaderWithoutIdentities = "file set replacement 1";

// How every journal's header begins.
constexpr std::string_view kJournalHeaderStart = "file set replacement ";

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

}  // namespace

namespace file_set_detail {

std::string FormatJournal(const TJournal& journal) {
  const bool kept = std::any_of(journal.entries.begin(), journal.entries.end(),
                                [](const TJournalEntry& e) { return !e.kept.empty(); });
  std::string text = std::string(kept ? kJournalHeaderWithKeptFiles : kJournalHeader) + "\n";
  text += journal.backups ? "backups\n" : "no backups\n";
  text += "folder\t" + IdentityText(journal.folder) + "\n";
  if (journal.itself.exists) text += "journal\t" + IdentityText(journal.itself) + "\n";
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
  // The journal's own file, named by this build's writes (after the folder).
  bool next = static_cast<bool>(std::getline(in, line));
  if (next && journal.identities && line.rfind("journal\t", 0) == 0) {
    if (!ParseIdentity(line.substr(8), journal.itself) || !journal.itself.exists) return false;
    next = static_cast<bool>(std::getline(in, line));
  }
  for (; next; next = static_cast<bool>(std::getline(in, line))) {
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

}  // namespace file_set_detail

namespace {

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

// Where a journal of owner's would place files into the set of key (in
// folder) whose main file is another user's: the words that say so (a
// journal of the running user's or the superuser's aside, whose writes give
// each new file the owner of the file it replaces); else none.
std::string IntoAnothersSet(const TSetFolder& folder, const std::string& key, unsigned owner) {
  if (owner == static_cast<unsigned>(::geteuid()) || owner == 0) return std::string();
  struct stat ms {};
  if (!FileIdentityAt(folder.Fd(), NameOfPath(key), &ms).exists || !S_ISREG(ms.st_mode) ||
      static_cast<unsigned>(ms.st_uid) == owner)
    return std::string();
  return " and would place files into the set of \"" + key + "\", whose main file belongs to " +
         UserNameWords(static_cast<unsigned>(ms.st_uid));
}

}  // namespace

namespace file_set_detail {

std::string KeptNameOf(const TJournal& journal, const TJournalEntry& e) {
  return journal.backups ? e.target + "~" : e.kept;
}

bool SecondName(const TSetFolder& folder, const std::string& name) {
  struct stat st {};
  return !name.empty() && FileIdentityAt(folder.Fd(), name, &st).exists && S_ISREG(st.st_mode) && st.st_nlink > 1;
}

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
  const FileIdentity read{true, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  const bool madeHere = journal.identities && FileIdentityOfDescriptor(folder.Fd()) == journal.folder;
  if (!madeHere) journal.identities = false;
  if (!journal.identities && owner != self)
    return leave(" and was written by an earlier build, without the identities of the files it names");
  // In a folder others may write, a file of anyone's may have been moved
  // in from elsewhere (an archive's member unpacked where another user
  // could rename it): a journal there is obeyed only where it names itself
  // and its folder as the write that made it there recorded them, an
  // earlier build's only where no one else may write.
  if (!(madeHere && journal.itself == read) && OthersMayWriteFolderAt(folder.Fd()))
    return leave(" and stands in a folder others may write without naming itself and that folder as the write that "
                 "made it there records them");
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
  if (const std::string why = IntoAnothersSet(folder, key, owner); !why.empty()) return leave(why);
  switch (UserEntitlementAt(owner, folder.Fd(), touched)) {
    case TEntitlement::Entitled: return TJournalVerdict::Obeyed;
    case TEntitlement::NotEntitled: return leave(std::string());
    case TEntitlement::NotShown:
      found.unproven = true;
      return leave(std::string());
  }
  return leave(std::string());
}

FileIdentity WriteJournal(const TSetFolder& folder, const std::string& key, TJournal journal, std::string& name) {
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
  // The file keeps its identity through the rename that names it: the
  // journal tells the next reader it was made where it stands.
  journal.itself = made;
  const std::string text = FormatJournal(journal);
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

}  // namespace file_set_detail

std::string FileSetJournalPath(const std::string& key) { return key + "~set"; }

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
  // A journal names a file as a new file of its set's only where that file
  // is its owner's (any owner's where the owner is the superuser, whose
  // write gives each new file the owner of the file it replaces), and that
  // owner could itself have moved it (UserEntitlementAt): the journals of
  // any other user are not read, however many stand in the folder.
  const unsigned self = static_cast<unsigned>(::geteuid());
  std::unordered_map<unsigned, std::vector<std::string>> ownedBy;
  for (const std::string& name : sought) {
    struct stat st {};
    if (FileIdentityAt(folderFd, name, &st).exists) ownedBy[static_cast<unsigned>(st.st_uid)].push_back(name);
  }
  std::unordered_map<unsigned, bool> mayName;
  const auto couldName = [&](unsigned owner) {
    if (owner == 0 || owner == self) return true;
    const auto [at, first] = mayName.try_emplace(owner, false);
    if (first) {
      const auto owned = ownedBy.find(owner);
      at->second = owned != ownedBy.end() &&
                   std::any_of(owned->second.begin(), owned->second.end(), [&](const std::string& name) {
                     return UserEntitlementAt(owner, folderFd, {name}) == TEntitlement::Entitled;
                   });
    }
    return at->second;
  };
  std::size_t mayRead = kJournalBytesReadAtMost;
  std::string text;
  for (const std::string& journal : journalNames) {
    if (sought.empty()) break;
    // Each looked at (kind, size, owner) before a byte of it is read.
    struct stat st {};
    if (!FileIdentityAt(folderFd, journal, &st).exists || !S_ISREG(st.st_mode) ||
        static_cast<std::size_t>(st.st_size) > kLongestJournal || !JournalStandsAsAWriteLeavesIt(st) ||
        !couldName(static_cast<unsigned>(st.st_uid)))
      continue;
    // What is read is bounded in all: the names still sought where the
    // journals left unread might name them are kept, as named.
    const std::size_t cost = std::max<std::size_t>(static_cast<std::size_t>(st.st_size), 4096);
    if (cost > mayRead) {
      named.insert(named.end(), sought.begin(), sought.end());
      sought.clear();
      break;
    }
    mayRead -= cost;
    text.clear();
    if (!ReadPlainFileAt(folderFd, journal, kLongestJournal, text, nullptr, &st)) continue;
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

// The text of the journal's file at name in the folder folderFd, read as
// ReadPlainFileAt reads it (st: the descriptor's fstat; lookedAt: the file
// the caller looked at, where it did), except that a file that does not
// begin as every journal begins gives its first bytes alone, not a byte
// more read however long it is.
bool ReadJournalText(int folderFd, const std::string& name, std::string& text, struct stat& st,
                     const struct stat* lookedAt) {
  const int fd = OpenJournalAt(folderFd, name);
  if (fd < 0) return false;
  bool read = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::size_t>(st.st_size) <= kLongestJournal &&
              (lookedAt == nullptr || (st.st_dev == lookedAt->st_dev && st.st_ino == lookedAt->st_ino));
  char head[kJournalHeaderStart.size()];
  ssize_t got = 0;
  while (read && (got = ::read(fd, head, sizeof head)) < 0 && errno == EINTR) {
  }
  read = read && got >= 0;
  if (read) text.assign(head, static_cast<std::size_t>(got));
  if (read && text == kJournalHeaderStart) read = ReadOpenPlainFile(fd, st, kLongestJournal, text);
  ::close(fd);
  return read;
}

}  // namespace

namespace file_set_detail {

TJournalVerdict ReadJournal(const TSetFolder& folder, const std::string& key, const std::vector<std::string>& members,
                            TJournal& journal, TFileLeftAlone* left, FileIdentity* id,
                            TJournalLook* look, const std::string* named) {
  const std::string name = named != nullptr ? *named : NameOfPath(FileSetJournalPath(key));
  if (look != nullptr) *look = {};
  // A journal at a name of its own, which another user may put beside the
  // set by the thousand, is looked at before a byte of it is read: one of a
  // user who could place nothing into this set is left alone unread.
  struct stat seen {};
  const bool lookedAt = named != nullptr && FileIdentityAt(folder.Fd(), name, &seen).exists;
  if (lookedAt && S_ISREG(seen.st_mode)) {
    if (const std::string why = IntoAnothersSet(folder, key, static_cast<unsigned>(seen.st_uid)); !why.empty()) {
      const TFileLeftAlone unread{folder.In(name), static_cast<unsigned>(seen.st_uid),
                                  "replacement of the files of \"" + key + "\"", why};
      if (left != nullptr) *left = unread;
      if (look != nullptr) {
        *look = LookOf(seen);
        look->leftAlone = true;
        look->left = unread;
      }
      return TJournalVerdict::LeftAlone;
    }
  }
  struct stat st {};
  std::string text;
  const bool read = ReadJournalText(folder.Fd(), name, text, st, lookedAt ? &seen : nullptr);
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

namespace {

// Whether a look at the file at name in folder finds the file look judged,
// unchanged.
bool StandsUnchanged(const TSetFolder& folder, const std::string& name, const TJournalLook& look) {
  if (!look.judged) return false;
  struct stat st {};
  if (!FileIdentityAt(folder.Fd(), name, &st).exists || !S_ISREG(st.st_mode)) return false;
  const TJournalLook now = LookOf(st);
  return now.file == look.file && now.uid == look.uid && now.size == look.size &&
         now.modifiedNs == look.modifiedNs && now.changedNs == look.changedNs;
}

}  // namespace

bool LookStands(const TSetFolder& folder, const std::string& key, const TJournalLook& look) {
  return StandsUnchanged(folder, NameOfPath(FileSetJournalPath(key)), look);
}

TJournalVerdict ReadSuffixedJournal(const TSetFolder& folder, const std::string& key,
                                    const std::vector<std::string>& members, const std::string& name,
                                    TJournal& journal, TFileLeftAlone* left, FileIdentity* id,
                                    const std::vector<TJournalLook>& before, std::vector<TJournalLook>& now) {
  const auto known = std::lower_bound(before.begin(), before.end(), name,
                                      [](const TJournalLook& l, const std::string& n) { return l.name < n; });
  if (known != before.end() && known->name == name && StandsUnchanged(folder, name, *known)) {
    now.push_back(*known);
    if (left != nullptr && known->leftAlone) *left = known->left;
    return known->leftAlone ? TJournalVerdict::LeftAlone : TJournalVerdict::None;
  }
  TJournalLook look;
  const TJournalVerdict verdict = ReadJournal(folder, key, members, journal, left, id, &look, &name);
  if (look.judged && !look.obeyed && verdict != TJournalVerdict::Undone) {
    look.name = name;
    now.push_back(std::move(look));
  }
  return verdict;
}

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

}  // namespace file_set_detail

namespace {

// Whether one of the journals of the set known by key at names of their own
// is one a recovery acts on (obeyed, or the user's own whose moves it
// undoes). Looked for only where something stands at the fixed name (where
// nothing does, a write takes that name): one listing of the folder then.
// look (when given): its beside, the journals an earlier look judged,
// whose verdict is taken for each that stands unchanged, gets those judged
// now.
bool SuffixedJournalActed(const TSetFolder& folder, const std::string& key, const std::vector<std::string>& members,
                          TJournalLook* look) {
  const std::vector<TJournalLook> before = look != nullptr ? std::move(look->beside) : std::vector<TJournalLook>{};
  std::vector<TJournalLook> now;
  bool acted = false;
  for (const std::string& name : SuffixedJournals(key, NamesInFolderAt(folder.Fd()))) {
    TJournal journal;
    const TJournalVerdict verdict =
        ReadSuffixedJournal(folder, key, members, name, journal, nullptr, nullptr, before, now);
    acted = verdict == TJournalVerdict::Obeyed || verdict == TJournalVerdict::Undone;
    if (acted) break;
  }
  if (look != nullptr) look->beside = acted ? std::vector<TJournalLook>{} : std::move(now);
  return acted;
}

}  // namespace

namespace file_set_detail {

std::string RealKeyOf(const std::string& key) {
  std::string realKey;
  if (FollowLinks(key, realKey) != 0) realKey = key;
  return realKey;
}

}  // namespace file_set_detail

bool FileSetReplacementUnderWay(const std::string& key, const std::vector<std::string>& members,
                                TJournalLook* look, int folderFd) {
  const std::string realKey = RealKeyOf(key);
  const TSetFolder folder(FolderOfPath(realKey), folderFd);
  if (folder.Fd() < 0) return false;
  // A journal of many entries costs its reading and judging once an open,
  // not at each look; so do those beside it.
  std::vector<TJournalLook> beside = look != nullptr ? std::move(look->beside) : std::vector<TJournalLook>{};
  if (look != nullptr && LookStands(folder, realKey, *look)) {
    if (look->obeyed) return true;
  } else {
    TJournal journal;
    if (ReadJournal(folder, realKey, members, journal, nullptr, nullptr, look) == TJournalVerdict::Obeyed) return true;
    if (!FileIdentityAt(folder.Fd(), NameOfPath(FileSetJournalPath(realKey))).exists) return false;
  }
  if (look != nullptr) look->beside = std::move(beside);
  // Something that is no journal obeyed stands at the fixed name: a write
  // kept its journal at a name of its own.
  return SuffixedJournalActed(folder, realKey, members, look);
}

TJournalAtName FileSetJournalAt(const std::string& key, const std::vector<std::string>& members,
                                TFileLeftAlone* left, int folderFd, TJournalLook* look) {
  std::vector<TJournalLook> beside = look != nullptr ? std::move(look->beside) : std::vector<TJournalLook>{};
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
  if (look != nullptr && !judged.obeyed && verdict != TJournalVerdict::Undone) {
    *look = judged;
    look->beside = std::move(beside);
  }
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
  if (SuffixedJournalActed(folder, realKey, members, look)) return TJournalAtName::Acted;
  if (left != nullptr) *left = found;
  return TJournalAtName::LeftAlone;
}
