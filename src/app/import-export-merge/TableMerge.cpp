// The merge of two tables (MergeTables) and the window's handlers around it:
// "Merge DB1 &&  DB2", the two sample loads and the two field choice buttons.
#include "import-export-merge/TableMerge.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QStatusBar>
#include <QLineEdit>
#include <QTableView>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "BesideFile.h"
#include "ByteSource.h"
#include "CodePages.h"
#include "Dialogs.h"
#include "DataSetModel.h"
#include "FileOwnership.h"
#include "FileSet.h"
#include "FileSetWrite.h"
#include "FolderWalk.h"
#include "HeldFolder.h"
#include "import-export-merge/FieldChooser.h"
#include "GisDefs.h"
#include "NewFiles.h"
#include "PlatformFile.h"
#include "QtModal.h"
#include "tables/WorkAreas.h"
#include "SharedState.h"
#include "import-export-merge/ImportExportMergeWindow.h"
#include "OrvaneApplication.h"
#include "WhoseFile.h"
#include "WriteFailure.h"
#include "InOutError.h"
#include "base/EngineState.h"
#include "tables/DbfFile.h"
#include "index/ProductionIndex.h"
#include "base/Utilities.h"
#include "base/WorkFilesMade.h"
#include "datasets/TableComponent.h"

namespace fs = std::filesystem;

namespace {

std::string WorkPath(const std::string& folder, const char* name) {
  return fs::absolute(fs::path(folder + name)).string();
}

std::string WithoutBlanks(std::string s) {
  std::erase(s, ' ');
  return s;
}

bool IsMemoType(char type) { return type == 'M' || type == 'B' || type == 'G' || type == 'P'; }

// The language byte of a table's prolog, which the merge carries over to
// the result; 0 for a prolog cut short.
std::uint8_t ReadLanguageByte(const std::string& path) {
  std::array<char, DbfPrologSize> bytes{};
  std::ifstream in(path, std::ios::binary);
  in.read(bytes.data(), bytes.size());
  if (in.gcount() != static_cast<std::streamsize>(bytes.size())) return 0;
  return static_cast<std::uint8_t>(bytes[DbfLanguageByte]);
}

// Language driver ids of Windows-1252 tables; every other table is read as
// the application's OEM text.
bool IsAnsiLanguage(std::uint8_t id) { return id == 0x03 || id == 0x57 || id == 0x58 || id == 0x59; }

// The language byte GDAL and other readers take for ISO-8859-1.
constexpr std::uint8_t LanguageDriverLatin1 = 0x57;

// Sets the language byte of a work table this write made (never through a
// link, nor into another file put at its name since).
void SetLanguageByte(const std::string& table, std::uint8_t id) {
  PlatformFile f;
  int code = OpenWorkFileMade(f, table, fmOpenReadWrite | fmShareExclusive);
  if (code == ioOk) code = f.Seek(DbfLanguageByte);
  if (code == ioOk) code = f.Write(&id, 1);
  if (code == ioOk) code = f.Close();
  if (code != ioOk) throw EQuarzelError(ErrorText(static_cast<std::uint16_t>(code)) + ": " + table);
}

// "NAME,D,U,KEY" and its FOR line, as ReadTagList gives them.
std::vector<TTagDesc> ParseTagList(const std::vector<std::string>& lines) {
  std::vector<TTagDesc> tags;
  for (std::size_t i = 0; i < lines.size(); i += 2) {
    const std::string& line = lines[i];
    const std::size_t c1 = line.find(',');
    const std::size_t c2 = c1 == std::string::npos ? c1 : line.find(',', c1 + 1);
    const std::size_t c3 = c2 == std::string::npos ? c2 : line.find(',', c2 + 1);
    if (c3 == std::string::npos) continue;
    TTagDesc t;
    t.Name = line.substr(0, c1);
    t.Descending = line.substr(c1 + 1, c2 - c1 - 1) == "T";
    t.Unique = line.substr(c2 + 1, c3 - c2 - 1) == "T";
    t.KeyExpr = line.substr(c3 + 1);
    if (i + 1 < lines.size()) t.ForExpr = lines[i + 1];
    tags.push_back(std::move(t));
  }
  return tags;
}

// Raises the engine's pending failure when its own checking did not.
void RaiseEngineFailure(const std::string& what) {
  std::string text = ErrorCode != 0 ? ErrorText(ErrorCode) : what;
  const std::string detail = TakeErrorDetail();
  if (!detail.empty()) text += "\r\n" + detail;
  ErrorCode = 0;
  throw EQuarzelError(text);
}

void OpenOn(TTableComponent& table, const std::string& path, TTableLanguage language) {
  if (table.Active() && table.TableLanguage != language) table.Close();
  table.TableLanguage = language;
  table.SetDbfFileName(path);
  table.SetHideDeletedRecs(false);
  if (!table.Active()) table.Open();
}

void NaturalOrder(TTableComponent& table) {
  const TTableAreaSelected selected(table);
  if (HasIndex()) Set_Order_To(0);
}

// One field carried from a source record image to the result's: the stored
// text as it is (the result field has the source's definition), so numbers,
// dates and logicals never pass through a conversion and blanks stay blank.
struct TFieldCopy {
  std::size_t From = 0;  // offsets in the record images
  std::size_t To = 0;
  std::size_t Length = 0;
  std::string Name;
};

// The first copied field whose source text is not plain ASCII.
const TFieldCopy* FirstNonAscii(const std::string& record, const std::vector<TFieldCopy>& copies) {
  for (const TFieldCopy& c : copies) {
    for (std::size_t i = 0; i < c.Length; ++i)
      if (static_cast<unsigned char>(record[c.From + i]) >= 0x80) return &c;
  }
  return nullptr;
}

const TFieldRecord* FieldNamed(const TDbfFileState& d, const std::string& name) {
  for (const TFieldRecord& f : d.Fields) {
    if (f.Name == name) return &f;
  }
  return nullptr;
}

TDbfFileState& AreaTable(TTableComponent& table) { return WorkAreaRecord(table.WorkArea())->Dbf; }

// Removes a work file this run made, known by the identity it was made
// with, only while its name still leads to it: a name at which the run made
// nothing (another user's file the run was refused at, left alone), and
// another file put at its name since, stay. Removed by its name in its
// folder: folderFd where the caller holds it, else the folder held by the
// one walk (one the walk refuses holds nothing the run made).
void RemoveOwnWorkFile(const std::string& path, int folderFd = -1) {
  const FileIdentity made = WorkFileMadeIdentity(path);
  if (!made.exists) return;
  if (folderFd >= 0) {
    RemoveAtChecked(folderFd, NameOfPath(path), path, &made);
    return;
  }
  const THeldFolder folder(FolderOfPath(path));
  if (folder.Fd() >= 0) RemoveAtChecked(folder.Fd(), NameOfPath(path), path, &made);
}

// The folder of path held by the one walk, refused in words (naming path)
// where the walk does not follow a link on the way.
std::unique_ptr<THeldFolder> HoldFolderOf(const std::string& path) {
  auto folder = std::make_unique<THeldFolder>(FolderOfPath(path));
  CheckHeldFolder(path, *folder);
  return folder;
}

// The merge's work folder, walked from the first folder down and held
// (THeldFolder): refused in words, naming first, where another user's link
// stands on the way. The work files the engine makes by name are made only
// while the folder's path still leads to the folder held, and each is
// looked for there once made: one made elsewhere (the folder swapped for a
// link meanwhile) is taken away again and the merge refused in words.
class TWorkFolderHeld {
 public:
  TWorkFolderHeld(const std::string& folder, const std::string& first) : folder_(folder), held_(folder) {
    CheckHeldFolder(first, held_);
  }
  int Fd() const { return held_.Fd(); }
  void CheckStillHeld(const std::string& file) const {
    if (!held_.IsAt(folder_)) RaiseMoved(file);
  }
  void CheckMadeThere(const std::string& file) const {
    const FileIdentity made = WorkFileMadeIdentity(file);
    if (!made.exists || NameLeadsToFileAt(held_.Fd(), NameOfPath(file), made)) return;
    RemoveOwnWorkFile(file);
    RaiseMoved(file);
  }

 private:
  [[noreturn]] void RaiseMoved(const std::string& file) const {
    throw EWriteRefused(file,
                        "its folder " + FolderInWords(folder_) +
                            " is no longer the folder the merge walked to (another program or user moved it or put "
                            "a link in its place), so no work file is made there",
                        EEXIST);
  }
  std::string folder_;
  THeldFolder held_;
};

// A failure of the disk (an I/O code, or too little space) rather than of
// the tags themselves.
bool IsDiskFailure(std::uint16_t code) { return code != 0 && (code < 200 || code == 227); }

// Builds the tags into `index` on the table `table` (written beside the
// table it will replace, not yet in place) and names the index in the
// table's header; the index's own header names `owner`, the table it will
// serve under its final name. True when built; false when the tags no
// longer build on the table (a field left out), which then names no index;
// a failure of the disk raises. The index file is gone unless built.
bool BuildIndexFor(const std::string& table, const std::string& index, const std::vector<TTagDesc>& tags,
                   const std::string& owner) {
  std::uint16_t failure = 0;
  std::string detail;
  bool built = false;
  {
    // The engine's error checking and its current area come back however
    // the build ends (a table that is no longer the one the merge made is
    // refused by a raise), and no table stays open.
    struct TEngineRestored {
      bool checking = SetErrorCheck(false);
      std::uint8_t area = CurrentWorkArea();
      bool open = false;
      ~TEngineRestored() {
        if (open) CloseWorkArea();
        ErrorCode = 0;
        Select(area);
        SetErrorCheck(checking);
      }
    } engine;
    Select(0);
    // The table and its index are this write's own, made where nothing
    // stood: opened only where their names are no links, and still the
    // files made.
    const TWorkTableOpens workTable;
    Use(table + " EXCLUSIVE");
    if (ErrorCode == 0) {
      engine.open = true;
      // MakeIndex reports a failed write of the header naming the tags, so
      // a build it calls done holds every tag.
      built = MakeIndex(tags, index);
      if (!built) {
        failure = ErrorCode;
        detail = TakeErrorDetail();
      }
      ErrorCode = 0;
      if (built) SetMdxFlag(true);
      engine.open = false;
      CloseWorkArea();
      // The header naming the index is written as the table closes.
      if (ErrorCode != 0 && built) {
        failure = ErrorCode;
        built = false;
      }
    } else {
      failure = ErrorCode;
    }
    if (detail.empty()) detail = TakeErrorDetail();
  }
  if (built) {
    // The header names the table the index was built on; it is to serve
    // the table under the name it takes.
    std::array<char, 16> name{};
    const std::string base = SplitPath(owner).baseName.substr(0, 15);
    std::copy(base.begin(), base.end(), name.begin());
    PlatformFile f;
    int code = OpenWorkFileMade(f, index, fmOpenReadWrite | fmShareExclusive);
    if (code == ioOk) code = f.Seek(4);
    if (code == ioOk) code = f.Write(name.data(), name.size());
    if (code == ioOk) code = f.Close();
    if (code == ioOk) return true;
    failure = static_cast<std::uint16_t>(code);
  }
  RemoveOwnWorkFile(index);
  if (IsDiskFailure(failure) || built) {
    throw EQuarzelError("The index of " + owner + " could not be rebuilt (" + ErrorText(failure) + ")" +
                        (detail.empty() ? std::string() : "\r\n" + detail));
  }
  return false;
}

// The files the engine may give a table besides its own: the memo file and
// the production index.
constexpr const char* kTableCompanions[] = {"dbt", "DBT", "fpt", "FPT", "MDX", "mdx"};

// Whether a file or a link stands at a work file's name: a build's own
// (the writer holds the table) or put there by another, it is taken away
// (a link itself, never the file it points to). A folder of such a name is
// nothing a build made.
bool StandsAsWorkFile(const std::string& path) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(path, ec);
  return fs::is_regular_file(status) || fs::is_symlink(status);
}

// The files of a table built beside `table` that are there now.
std::vector<std::string> BuiltTableFiles(const std::string& table) {
  const std::string built = TableBuiltBeside(table);
  std::vector<std::string> candidates = {built};
  for (const char* ext : kTableCompanions) candidates.push_back(ChangeExt(built, ext));
  std::vector<std::string> files;
  for (const std::string& file : candidates) {
    if (StandsAsWorkFile(file)) files.push_back(file);
  }
  return files;
}

// The name a merge writes a file under beside the file at real, with its
// companions (the same name with each of exts): TableBuiltBeside's
// ("tracts~new.dbf", "tracts~new.MDX") where a work file can be made at
// each; else the same with a suffix of its own ("tracts~new.<suffix>.dbf",
// "tracts~new.<suffix>.MDX") where nothing stands at any, so that nothing
// another user or program put at the fixed names (a pipe, another user's
// file) stands in the merge's way. The set's journal records the names the
// files take; the next merge finds those of one stopped before it
// (SuffixedBuiltFiles). Each name is looked at in real's folder, held as
// folderFd: a work file can be made at it (CreateWorkFileAt) where nothing
// stands there, or, at the fixed names, what does is one a new work file
// may take the place of (the user's own file a stopped write left, a link
// this user may remove).
std::string BuiltNameBeside(const std::string& real, const std::vector<std::string>& exts, int folderFd) {
  const auto free = [&exts, folderFd](const std::string& built, bool takeable) {
    const auto at = [takeable, folderFd](const std::string& path) {
      struct stat st {};
      if (!FileIdentityAt(folderFd, NameOfPath(path), &st).exists) return true;
      return takeable && MayTakeAwayFromWorkName(folderFd, st);
    };
    return at(built) && std::all_of(exts.begin(), exts.end(),
                                    [&](const std::string& ext) { return at(ChangeExt(built, ext)); });
  };
  const std::string fixed = TableBuiltBeside(real);
  if (free(fixed, true)) return fixed;
  const SplitPathResult parts = SplitPath(real);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string built = parts.folder + parts.baseName + "~new." + HexDigits(RandomBits()) + parts.ext;
    if (free(built, false)) return built;
  }
  return fixed;  // refused in words as it is made
}

// The files beside the file at real that a merge wrote under names with a
// suffix of their own ("tracts~new.<suffix>.<ext>"), as they stand now.
std::vector<std::string> SuffixedBuiltFiles(const std::string& real) {
  const SplitPathResult parts = SplitPath(real);
  const std::string begins = parts.baseName + "~new.";
  std::vector<std::string> files;
  const THeldFolder folder(parts.folder);
  if (folder.Fd() < 0) return files;
  for (const std::string& name : NamesInFolderAt(folder.Fd())) {
    if (!name.starts_with(begins)) continue;
    const std::string rest = name.substr(begins.size());
    const std::size_t dot = rest.find('.');
    if (dot == 0 || dot == std::string::npos || !std::all_of(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(dot),
                                                             [](unsigned char c) { return std::isxdigit(c) != 0; }))
      continue;
    if (StandsAsWorkFile(parts.folder + name)) files.push_back(parts.folder + name);
  }
  return files;
}

// The files of a table that a write replaces: the table, its memo files and
// its production index.
std::vector<std::string> TableFiles(const std::string& table) {
  std::vector<std::string> files = {table};
  for (const char* ext : kTableCompanions) files.push_back(ChangeExt(table, ext));
  return files;
}

// What a merge stopped beside DB2 left: a replacement whose journal was
// written is finished, the files of an unfinished one (and of an unfinished
// backup) removed. The write holds DB2.
void RecoverMergeLeftovers(TFileSetWrite& write, const std::string& db2) {
  const std::string real = FileSetMainPath(db2);
  const std::string built = TableBuiltBeside(real);
  std::vector<std::string> leftovers;
  for (const std::string& path : {built, ChangeExt(built, "MDX"), TableBuiltBeside(MergeBackupPath(real)), db2 + "~tmp"}) {
    if (StandsAsWorkFile(path)) leftovers.push_back(path);
  }
  // Those a merge gave names of their own, where the fixed ones were taken
  // (the backup's copy too: it is named after DB2).
  for (const std::string& path : SuffixedBuiltFiles(real)) leftovers.push_back(path);
  write.Recover(TableFiles(db2), leftovers);
}

// Copies the open file from into a new file at to: made only where nothing
// stands (what stands there under the writer's hold, a stopped merge's
// leftover or a link another user put there, is taken away first: a link
// itself, never the file it points to), with like's owner, group and bits
// from before its first byte and from's time stamp, and on the disk when
// this returns. Gives what the new file has of like; raises EInOutError
// naming the file, with the system's reason (to is left for the caller to
// remove). The file is made by its name in its folder, held as folderFd.
TOwnershipChange CopyIntoNewFile(PlatformFile& from, const std::string& to, const TFileOwnership& like,
                                 int folderFd) {
  const auto raise = [](const std::string& what, int code, int err) {
    throw EInOutError(code, what + (err != 0 ? std::string(": ") + std::strerror(err) : std::string()), err);
  };
  TOwnershipChange change;
  const int fd = CreateWorkFileAt(folderFd, NameOfPath(to), to, like, 0666, &change);
  if (fd < 0) {
    const int err = errno;
    raise("Cannot write " + to, IoCodeFromErrno(err), err);
  }
  // Opened again, or renamed, by its name, it is this file or refused.
  RecordWorkFileMade(to, fd);
  const auto fail = [&](const std::string& what, int code, int err) {
    ::close(fd);
    raise(what, code, err);
  };
  std::vector<char> buffer(65520);
  for (;;) {
    std::size_t got = 0;
    if (const int code = from.Read(buffer.data(), buffer.size(), got); code != ioOk)
      fail("Error reading " + from.Path(), code, SystemErrorBehind(code));
    if (got == 0) break;
    if (const int err = WriteAllChecked(fd, buffer.data(), got, to))
      fail("Error writing " + to, IoCodeFromErrno(err), err);
  }
  struct stat st {};
  if (::fstat(from.Handle(), &st) == 0) {
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(fd, times);
  }
  if (const int err = SyncDescriptor(fd)) fail("Error writing " + to, IoCodeFromErrno(err), err);
  if (::close(fd) != 0) {
    const int err = errno;
    raise("Error writing " + to, IoCodeFromErrno(err), err);
  }
  return change;
}

// Hands a file a scope in force made to the write by the identity it was
// made with, so that the write places or removes that file and never
// another put at its name since. A name the scope made nothing at is not
// the write's: nothing of it is placed or removed.
bool AdoptWorkFileMade(TFileSetWrite& write, const std::string& path) {
  const FileIdentity made = WorkFileMadeIdentity(path);
  if (!made.exists) return false;
  write.Adopt(path, made);
  return true;
}

// The table a write replaces, as one look at it found it: which file it is,
// and the owner, group and bits its new table takes. The new table takes
// the place of that file only: another put at the table's name since (by
// another user, in a folder others may write) is not the one the write
// read, and its owner and bits are not the ones the user's table had.
struct TTableRead {
  FileIdentity file;  // exists false where no plain file was there
  TFileOwnership like;
};

// The table as the descriptor the write read it through (fd) tells it.
TTableRead TableReadThrough(int fd) {
  TTableRead read;
  read.like = FileOwnershipOfDescriptor(fd, &read.file);
  if (!read.like.known) read.file = {};
  return read;
}

// The table at real (its links followed already), for a write that reads
// nothing of it: looked at once, by its name in its folder held by the one
// walk (another user's link on the way refused in words), through no link
// at its name.
TTableRead TableAt(const std::string& real) {
  const std::unique_ptr<THeldFolder> folder = HoldFolderOf(real);
  const int fd = ::openat(folder->Fd(), NameOfPath(real).c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  const TTableRead read = TableReadThrough(fd);
  if (fd >= 0) ::close(fd);
  return read;
}

// The refusal, naming table, of a write whose table's name leads to
// another file than the one read: the file put there since is left alone,
// and so is the table.
[[noreturn]] void RaiseNotTheTableRead(const std::string& table, const std::string& maker) {
  throw EWriteRefused(table,
                      "its name leads to another file now than when " + maker +
                          " began (another program or user put it there), which was left alone",
                      EEXIST);
}

// Refuses so where the table's name no longer leads to the file read.
void CheckStillTheTableRead(const std::string& table, const TTableRead& read, const std::string& maker) {
  if (read.file.exists && !NameLeadsToFile(FileSetMainPath(table), read.file)) RaiseNotTheTableRead(table, maker);
}

// Puts a table's new set in place (the write of maker, "the merge") of the
// table read: a refusal once the moves began says, naming the table, what
// is on the disk. The table's name is looked at before the set is named
// and again right before the first old file moves.
void CommitTableSet(TFileSetWrite& write, const std::string& maker, const std::string& table,
                    const TTableRead& read) {
  const auto stillTheTable = [&] { CheckStillTheTableRead(table, read, maker); };
  stillTheTable();
  write.CommitOrSayWhatIsOnTheDisk(maker + "'s journal", "the next merge, export or load over this table",
                                   stillTheTable);
}

// Puts the merged table in place of DB2 together with DB2's production
// index rebuilt on it, as one set: both are written whole beside DB2 (where
// its links lead), the table's header naming the index, and only then take
// DB2's names (the index first: DB2's records keep their places, so the new
// index serves the old table as well as the new). A stop or a failure
// before that leaves DB2 and its index as they were, and the next merge
// clears away what was left beside them, or finishes the set once its
// journal is written. With no tags, or tags that no longer build, DB2's
// index file goes after the table that no longer names it. The files
// beside DB2 are looked at and made by their names in its folder, held as
// folder.
void PlaceMergedTable(TFileSetWrite& write, const std::string& result, const std::string& db2,
                      const TTableRead& db2Read, const std::vector<TTagDesc>& tags, const THeldFolder& folder) {
  const std::string real = FileSetMainPath(db2);
  const std::string built = BuiltNameBeside(real, {"MDX"}, folder.Fd());
  const std::string builtIndex = ChangeExt(built, "MDX");
  const std::string db2Index = ChangeExt(db2, "MDX");
  bool indexed = false;
  try {
    // The result is this merge's work file: read from the file itself, and
    // only while it is the file the merge made.
    PlatformFile from;
    if (const int code = OpenWorkFileMade(from, result, fmOpenRead | fmShareDenyWrite); code != ioOk)
      throw EInOutError(code, "Error reading " + result, SystemErrorBehind(code));
    CopyIntoNewFile(from, built, db2Read.like, folder.Fd());
    from.Close();
    // The engine's index build clears the index's name first: what stands
    // there goes only where it is this user's own (or a link this user may
    // remove); another user's file stays and the merge is refused in words.
    if (!tags.empty()) ClearWorkFileName(builtIndex);
    indexed = !tags.empty() && BuildIndexFor(built, builtIndex, tags, db2);
  } catch (...) {
    // What the merge made goes; another file put at its name since stays.
    RemoveOwnWorkFile(built, folder.Fd());
    RemoveOwnWorkFile(builtIndex, folder.Fd());
    throw;
  }
  // Removed when the write ends, unless put in place or journalled; each
  // placed only while its name leads to the file the merge made.
  AdoptWorkFileMade(write, built);
  AdoptWorkFileMade(write, builtIndex);
  if (indexed) write.Place(builtIndex, db2Index);
  write.Place(built, db2);
  if (!indexed && FilePresent(db2Index)) write.Drop(db2Index);
  CommitTableSet(write, "the merge", db2, db2Read);
}

// DB2 as it was before its first merge, once: written whole beside the
// backup's name and renamed to it, so that no partial backup ever takes the
// name a later merge keeps; what a stop leaves beside is removed by the
// next merge. It lies beside the file DB2's links lead to, with its owner,
// group and permissions, and is a copy of the DB2 the merge read (db2Read)
// or none. A file at the backup's name, put there before the copy is
// renamed to it or up to that rename itself, stays, and no backup is
// written. DB2, the copy and the backup are reached by their names in the
// folder DB2's links lead to, held as folder.
std::vector<TOwnershipChange> WriteBackupOnce(const std::string& db2, const TTableRead& db2Read,
                                              const std::string& backup, const THeldFolder& folder) {
  if (FilePresentAt(folder, NameOfPath(backup))) return {};
  const std::string beside = BuiltNameBeside(backup, {}, folder.Fd());
  // Nothing of the merge's before its copy is made; another file at its
  // name is left alone.
  const auto removeCopy = [&beside, &folder] { RemoveOwnWorkFile(beside, folder.Fd()); };
  TOwnershipChange change;
  try {
    PlatformFile from;
    const std::string real = FileSetMainPath(db2);
    if (const int code = from.OpenAt(folder.Fd(), NameOfPath(real), real, fmOpenRead | fmShareDenyWrite);
        code != ioOk)
      throw EInOutError(code, "Error reading " + db2, SystemErrorBehind(code));
    if (!(FileIdentityOfDescriptor(from.Handle()) == db2Read.file)) RaiseNotTheTableRead(db2, "the merge");
    change = CopyIntoNewFile(from, beside, db2Read.like, folder.Fd());
    // Only the copy the merge made takes the backup's name.
    CheckWorkFileMade(beside);
    if (RenameAtChecked(folder.Fd(), NameOfPath(beside), NameOfPath(backup), backup, nullptr, RENAME_NOREPLACE) !=
        0) {
      if (errno != EEXIST) throw EQuarzelError("Cannot write the backup " + backup + ": " + std::strerror(errno));
      removeCopy();
      return {};
    }
  } catch (...) {
    removeCopy();
    throw;
  }
  folder.Sync();
  change.path = backup;
  if (!change.Lost()) return {};
  return {change};
}

}  // namespace

std::string MergeBackupPath(const std::string& db2Path) { return ChangeExt(db2Path, "bak"); }

std::string ShapefileOfTable(const std::string& table) {
  for (const char* ext : {"shp", "SHP"}) {
    const std::string shp = ChangeExt(table, ext);
    std::error_code ec;
    if (fs::is_regular_file(shp, ec)) return shp;
  }
  return {};
}

TFileOwnership PrivateWorkFile() {
  return {true, 0600, static_cast<unsigned>(::geteuid()), static_cast<unsigned>(::getegid())};
}

void WriteWorkFile(const std::string& path, const std::vector<std::string>& lines, int folderFd) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  // Made by its name in its folder: the one the caller holds, else held by
  // the one walk (another user's link on the way refused in words).
  std::unique_ptr<THeldFolder> held;
  if (folderFd < 0) {
    held = HoldFolderOf(path);
    folderFd = held->Fd();
  }
  const int fd = CreateWorkFileAt(folderFd, NameOfPath(path), path, PrivateWorkFile());
  // Read back by its name, it is this file or refused.
  if (fd >= 0) RecordWorkFileMade(path, fd);
  int err = fd < 0 ? errno : WriteAllChecked(fd, text.data(), text.size(), path);
  if (fd >= 0 && ::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) {
    throw EInOutError(IoCodeFromErrno(err), "Cannot write the work file " + path + ": " + std::strerror(err), err);
  }
}

std::vector<std::string> ReadWorkFileLines(const std::string& path, int folderFd) {
  // Opened by its name in its folder (the one the caller holds, else held
  // by the one walk), never through a link at the name nor waited on.
  std::unique_ptr<THeldFolder> held;
  if (folderFd < 0) {
    held = HoldFolderOf(path);
    folderFd = held->Fd();
  }
  const auto cannotRead = [&path](int err) {
    // Another file at its name is told as such.
    CheckWorkFileMade(path);
    throw EInOutError(IoCodeFromErrno(err), "Cannot read the work file " + path, err);
  };
  std::string text;
  try {
    const int fd = ::openat(folderFd, NameOfPath(path).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) cannotRead(errno);
    struct stat st {};
    const bool looked = ::fstat(fd, &st) == 0;
    if (!looked || !S_ISREG(st.st_mode)) {
      const int err = looked ? EINVAL : errno;
      ::close(fd);
      cannotRead(err);
    }
    const std::unique_ptr<TByteSource> source = AdoptedFileSource(fd, path, static_cast<std::uint64_t>(st.st_size));
    CheckWorkFileMade(path, source->Descriptor());
    text = source->ReadAll();
  } catch (const EByteSourceError& e) {
    cannotRead(e.Errno() != 0 ? e.Errno() : EIO);
  }
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string TableBuiltBeside(const std::string& table) {
  const SplitPathResult parts = SplitPath(table);
  return parts.folder + parts.baseName + "~new" + parts.ext;
}

namespace {

// What a build beside the table left, the table held by write.
void RecoverBuiltBeside(TFileSetWrite& write, const std::string& table) {
  write.Recover(TableFiles(table), BuiltTableFiles(FileSetMainPath(table)));
}

// A table that is the table of a shapefile is written as a member of that
// layer's set too: the layer's set is held first (a save of the layer in
// another program and the write of its table never run at once), and what
// a save stopped after its journal left comes into place before the table
// is looked at. Nothing for a table that is no shapefile's.
void HoldLayerOfTable(std::optional<TFileSetWrite>& layer, const std::string& table,
                      const std::function<bool()>& wait) {
  const std::string shapefile = ShapefileOfTable(table);
  if (shapefile.empty()) return;
  layer.emplace(shapefile);
  layer->HoldOrRaise(wait);
  layer->Recover({});
}

}  // namespace

void RecoverTableBuiltBeside(const std::string& table, const std::function<bool()>& wait) {
  std::optional<TFileSetWrite> layer;
  HoldLayerOfTable(layer, table, wait);
  TFileSetWrite write(table);
  write.HoldOrRaise(wait);
  RecoverBuiltBeside(write, table);
}

std::vector<TOwnershipChange> ReplaceTableBuiltBeside(
    const std::string& table, const std::function<void(const std::string& built, const TTableFileRule& rule)>& build,
    const std::function<void()>& beforePlacing, const std::function<bool()>& wait, bool madeAnew) {
  std::optional<TFileSetWrite> layer;
  HoldLayerOfTable(layer, table, wait);
  TFileSetWrite write(table);
  if (madeAnew) write.MakesANewSet();
  write.HoldOrRaise(wait);
  RecoverBuiltBeside(write, table);
  // A table this program may not write is refused before anything is built.
  write.CheckReplaceable(TableFiles(table));
  const TTableRead tableRead = TableAt(FileSetMainPath(table));
  const std::string built = TableBuiltBeside(FileSetMainPath(table));
  // What the recovery left at the name the table is built under (a pipe, a
  // folder, another user's file) stays, and nothing is built.
  if (const THeldFolder folder(FolderOfPath(built)); folder.Fd() >= 0) {
    struct stat st {};
    if (FileIdentityAt(folder.Fd(), NameOfPath(built), &st).exists)
      throw EWriteRefused(table, WorkNameTakenWords(built, st) + "; nothing was written", EEXIST);
  }
  std::vector<std::string> files = {built};
  for (const char* ext : kTableCompanions) files.push_back(ChangeExt(built, ext));
  // Which of them the build made (a companion it made no file for is none
  // of the write's).
  std::vector<bool> made(files.size(), false);
  // The words name the maker of the caller's scope.
  const TWorkFilesMade* outer = TWorkFilesMade::Current();
  const std::string maker = outer != nullptr ? outer->Maker() : "this program";
  {
    // While it is built, what the build made is opened again only where its
    // names still lead to the files made.
    const TWorkFilesMade scope(maker);
    try {
      build(built, TTableFileRule{true, tableRead.like});
    } catch (...) {
      // What the build made goes; another file put at one of its names
      // since stays.
      for (const std::string& file : files) RemoveOwnWorkFile(file);
      throw;
    }
    // What the build made is removed when the write ends, unless put in
    // place (or journalled: the next build finishes it); each is placed
    // only while its name leads to the file the build made.
    for (std::size_t i = 0; i < files.size(); ++i) made[i] = AdoptWorkFileMade(write, files[i]);
  }
  if (!made[0]) throw EWriteRefused(built, "it is not a file " + maker + " made", 0);
  for (std::size_t i = 1; i < files.size(); ++i) {
    if (made[i]) write.Place(files[i], ChangeExt(table, kTableCompanions[i - 1]));
  }
  write.Place(built, table);
  if (beforePlacing) beforePlacing();
  CommitTableSet(write, maker, table, tableRead);
  return write.OwnershipChanges();
}

TTableLanguage TCodePageFile::Language(TTableLanguage otherwise) const {
  switch (Page) {
    case TPage::Ansi1252:
    case TPage::Latin1: return TTableLanguage::tlAnsi;
    case TPage::Oem437: return TTableLanguage::tlOem;
    case TPage::None:
    case TPage::Other: break;
  }
  return otherwise;
}

TCodePageFile ReadCodePageFile(const std::string& table) {
  TCodePageFile f;
  for (const char* ext : {"cpg", "CPG"}) {
    const std::string path = ChangeExt(table, ext);
    const TBesideFile file = ReadFileBeside(path, table, kCodePageFileLongest, "the table's");
    if (!file.unread.empty()) {
      // Told, and the table's own declaration stands, as the map layers
      // tell and read it.
      f.Unread = "The code page file \"" + path + "\" of \"" + table + "\" was not read: " + file.unread +
                 ". The table's text is read in the code page the table itself declares.";
      return f;
    }
    if (!file.read) continue;
    std::string text = file.text;
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    text = first == std::string::npos ? std::string() : text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
    if (text.empty()) return f;  // names nothing
    f.Path = path;
    f.Name = text;
    // Named as the map layers read it, so a table and its layer agree.
    switch (GisCodePageOfCpg(text)) {
      case 28591: f.Page = TCodePageFile::TPage::Latin1; break;
      case 1252: f.Page = TCodePageFile::TPage::Ansi1252; break;
      case 437: f.Page = TCodePageFile::TPage::Oem437; break;
      default: f.Page = TCodePageFile::TPage::Other; break;
    }
    return f;
  }
  return f;
}

void DeclareCodePage(const std::string& written, const TCodePageFile& cpg) {
  // As GDAL writes the header beside such a .cpg.
  if (cpg.Page == TCodePageFile::TPage::Latin1) SetLanguageByte(written, LanguageDriverLatin1);
  if (cpg.Page == TCodePageFile::TPage::Other) SetLanguageByte(written, 0);
}

TTableAreaSelected::TTableAreaSelected(const TTableComponent& table) : previous_(CurrentWorkArea()) {
  Select(table.WorkArea());
}

TTableAreaSelected::~TTableAreaSelected() { Select(previous_); }

void AppendTextToTable(TTableComponent& table, const std::string& file, bool fixedWidth, TAppendStop& stop) {
  const TTableAreaSelected selected(table);
  if (fixedWidth)
    AppendFromSDF(file, nullptr, &stop);
  else
    AppendFromDelimited(file, table.ShowProgress, &stop);
}

TMergeOutcome MergeTables(TTableComponent& dbf1, TTableComponent& dbf2, const TMergeRequest& r,
                          const TMergeProgress& progress) {
  TMergeOutcome out;
  auto refuse = [&out](std::string text) {
    out.Message = std::move(text);
    return out;
  };
  if (!r.Db1FieldsChosen) return refuse("Select DB1 Fields Required");
  if (!r.Db2FieldsChosen) return refuse("Select DB2 Fields Required");
  if (!FilePresent(r.Db1Path)) return refuse("File not found (DBF1): " + r.Db1Path);
  if (!FilePresent(r.Db2Path)) return refuse("File not found (DBF2): " + r.Db2Path);
  // DB2 is reached as every chosen path is: another user's link on the way
  // (in a folder others may write) is refused in words, not taken for a
  // table another program holds.
  CheckWayToFolder(r.Db2Path, FolderOfPath(r.Db2Path));
  // The window's own hold on DB2 (after a merge or a field choice) is not
  // another program's: let go of it before asking.
  if (dbf2.Active()) dbf2.Close();
  if (FileInUse(r.Db2Path)) return refuse("File in use: " + r.Db2Path);
  // One program writes DB2 at a time, from the look at what an earlier
  // merge left to the merged table in place. A DB2 that is the table of a
  // shapefile is held as that layer's too, first: a save of the layer in
  // another program (which holds its .shp) and the merge never write at
  // once, and what a save stopped after its journal left comes into place
  // before DB2 is read.
  const std::string shapefile = ShapefileOfTable(r.Db2Path);
  std::optional<TFileSetWrite> layer;
  if (!shapefile.empty()) layer.emplace(shapefile);
  TFileSetWrite write(r.Db2Path);
  for (TFileSetWrite* held : {layer ? &*layer : nullptr, &write}) {
    if (held == nullptr) continue;
    switch (held->Hold(r.Stop)) {
      case TFileSetWrite::THold::Stopped:
        return refuse("Merge stopped: " + r.Db2Path + " was left as it was.");
      case TFileSetWrite::THold::Busy:
        throw EFileSetWaitEnded(held->Key(), false);
      case TFileSetWrite::THold::Held:
      case TFileSetWrite::THold::Unlockable:
        break;
    }
  }
  if (layer) layer->Recover({});
  RecoverMergeLeftovers(write, r.Db2Path);
  // A DB2 (or index) this program may not write is refused before anything
  // is written, its backup included.
  write.CheckReplaceable({r.Db2Path, ChangeExt(r.Db2Path, "MDX")});

  // Callers outside the program (the benchmark) may not have started the
  // index unit.
  if (!IndexLinked) IndexStart();
  // The files the merge makes for itself are opened again only while their
  // names still lead to them.
  const TWorkFilesMade made("the merge");

  const std::string indexFile = WorkPath(r.WorkFolder, MergeIndexFile);
  const std::string fieldListFile = WorkPath(r.WorkFolder, MergeFieldListFile);
  const std::string resultFile = WorkPath(r.WorkFolder, MergeResultFile);
  // The work folder is walked and held as every chosen path is: another
  // user's link on the way (in a folder others may write) would have the
  // work files, DB2's records among them, made where it leads.
  const TWorkFolderHeld workFolder(FolderOfPath(indexFile), indexFile);

  // Each table is read in the code page its header names (the application's
  // OEM text when it names none); the result that replaces DB2 keeps DB2's
  // page, so DB1's text is written in that page.
  auto languageOf = [](const std::string& path) {
    return IsAnsiLanguage(ReadLanguageByte(path)) ? TTableLanguage::tlAnsi : TTableLanguage::tlOem;
  };
  // DB1's key index is the merge's own work file, made where nothing
  // stands: what stands at its name (the last merge's index, which DB1
  // holds open since, or a link another user put there) goes first, a link
  // itself.
  if (dbf1.Active()) dbf1.Close();
  workFolder.CheckStillHeld(indexFile);
  ClearWorkFileName(indexFile);
  OpenOn(dbf1, r.Db1Path, languageOf(r.Db1Path));
  if (!dbf1.IndexOnOne(r.Db1Key, indexFile)) RaiseEngineFailure("Cannot index " + r.Db1Path + " on " + r.Db1Key);
  workFolder.CheckMadeThere(indexFile);

  // A .cpg beside DB2 names the page of DB2's text. The engine keeps text in
  // 1252 or 437; for any other page (UTF-8) DB2's text is carried as it is
  // and DB1's text may only be plain ASCII, which reads alike in every page.
  const TCodePageFile db2Cpg = ReadCodePageFile(r.Db2Path);
  out.CodePageNote = db2Cpg.Unread;
  const TTableLanguage language = db2Cpg.Language(languageOf(r.Db2Path));
  const bool asciiFromDb1 = db2Cpg.AsciiOnly();
  OpenOn(dbf2, r.Db2Path, language);
  // The DB2 the merge reads: its new table takes that file's owner, group
  // and bits, and its place alone.
  const TTableRead db2Read = TableReadThrough(AreaTable(dbf2).File.Handle());
  // DB2's own production index would order the walk; the result follows
  // DB2's physical order, record for record (a shapefile's shapes).
  NaturalOrder(dbf2);

  const std::string key = WithoutBlanks(r.Db2Key);
  std::vector<std::string> keyParts;
  if (key.find('+') == std::string::npos) {
    keyParts.push_back(key);
  } else {
    const std::size_t p1 = key.find('+');
    keyParts.push_back(key.substr(0, p1));
    const std::string rest = key.substr(p1 + 1);
    const std::size_t p2 = rest.find('+');
    keyParts.push_back(rest.substr(0, p2));
    if (p2 != std::string::npos) {
      const std::string k3 = rest.substr(p2 + 1);
      if (k3.find('+') != std::string::npos)
        return refuse("Key fields exceeds maximum (3) fields in multi-field key this version.");
      keyParts.push_back(k3);
    }
  }
  std::erase_if(keyParts, [](const std::string& k) { return k.empty(); });

  if (r.Db1Fields.size() + r.Db2Fields.size() > 255) {
    dbf1.Close();
    dbf2.Close();
    return refuse("DBF1+DBF2 field county total exceeds 255 max; reduce fields.");
  }

  // The result's fields: DB2's chosen ones, then DB1's not already there.
  struct TChosen {
    std::string Name;
    char Type;
    int Length;
    int Decimals;
  };
  std::vector<TChosen> from2, from1;
  std::vector<std::string> remembered;
  auto chosen = [](TTableComponent& table, const std::string& name) {
    std::vector<TChosen> found;
    for (int n = 1; n <= table.FieldCount(); ++n) {
      if (table.Field(static_cast<std::uint8_t>(n)) == name)
        found.push_back({name, table.FieldType(n), table.FieldLen(n), table.FieldDec(n)});
    }
    return found;
  };
  for (const std::string& name : r.Db2Fields) {
    for (const TChosen& c : chosen(dbf2, name)) {
      from2.push_back(c);
      remembered.push_back(name);
    }
  }
  const auto inDb2 = [&remembered](const std::string& name) {
    return std::find(remembered.begin(), remembered.end(), name) != remembered.end();
  };
  for (const std::string& name : r.Db1Fields) {
    if (inDb2(name)) continue;
    for (const TChosen& c : chosen(dbf1, name)) from1.push_back(c);
  }
  // Nothing of DB1 to add (a choice made while DB1 was closed lists no
  // field): the merge would only write DB2 again, less any DB2 field left
  // out, and call that complete. Both tables stay open, so the next choice
  // lists DB1's fields.
  if (from1.empty()) {
    const bool allInDb2 = !r.Db1Fields.empty() && std::all_of(r.Db1Fields.begin(), r.Db1Fields.end(), inDb2);
    return refuse(allInDb2 ? "No DB1 field to add: each chosen DB1 field is already among the chosen DB2 fields."
                           : "Select DB1 Fields Required");
  }
  // A memo's text lives in its table's memo file, which the result does not
  // carry: refused before anything changes.
  for (const auto* list : {&from2, &from1}) {
    for (const TChosen& c : *list) {
      if (!IsMemoType(c.Type)) continue;
      dbf1.Close();
      dbf2.Close();
      return refuse("Memo field " + c.Name + " (" + (list == &from2 ? "DBF2" : "DBF1") +
                    ") cannot be merged; move it to Fields to Omit.");
    }
  }
  // A key field DB2 lacks fails here, before any file is written.
  for (const std::string& k : keyParts) dbf2.FieldByName(k);

  std::vector<std::string> lines;
  for (const auto* list : {&from2, &from1}) {
    for (const TChosen& c : *list) {
      lines.push_back(c.Name + "," + c.Type + "," + std::to_string(c.Length) + "," + std::to_string(c.Decimals));
    }
  }
  WriteWorkFile(fieldListFile, lines, workFolder.Fd());

  TTableComponent result;
  result.Name = "MergeResult";
  result.TableLanguage = language;
  result.HideDeletedRecs = false;
  result.Exclusive = true;
  // A work file of the merge's, readable by this program's user alone: it
  // holds DB2's records, and DB1's beside them.
  result.FileRule = {true, PrivateWorkFile()};
  for (std::string line : lines) {
    line = WithoutBlanks(line);
    if (!line.empty()) result.DbfFields.push_back(line);
  }
  // The result is the merge's own work file as the index is: what stands at
  // its name goes only where it is this user's own (or a link this user may
  // remove); another user's file stays and the merge is refused in words.
  workFolder.CheckStillHeld(resultFile);
  ClearWorkFileName(resultFile);
  result.SetDbfFileName(resultFile);
  result.Open();
  workFolder.CheckMadeThere(resultFile);

  // The walk runs on the tables' work areas: DB2 in physical order, DB1
  // positioned by its key index, each result record written whole.
  TDbfFileState& source2 = AreaTable(dbf2);
  TDbfFileState& source1 = AreaTable(dbf1);
  TDbfFileState& target = AreaTable(result);
  auto plan = [&target](const TDbfFileState& source, const std::vector<TChosen>& fields) {
    std::vector<TFieldCopy> copies;
    for (const TChosen& c : fields) {
      const TFieldRecord* from = FieldNamed(source, c.Name);
      const TFieldRecord* to = FieldNamed(target, c.Name);
      if (from && to && from->Length == to->Length) copies.push_back({from->Offset, to->Offset, from->Length, c.Name});
    }
    return copies;
  };
  const std::vector<TFieldCopy> copy2 = plan(source2, from2);
  const std::vector<TFieldCopy> copy1 = plan(source1, from1);
  std::vector<TFieldCopy> keyFields;
  for (const std::string& k : keyParts) {
    const TFieldRecord* f = FieldNamed(source2, UpperStr(k));
    if (f) keyFields.push_back({f->Offset, 0, f->Length, k});
  }

  const std::int32_t total = dbf2.RecCount();
  if (progress) progress(total, 0);
  Select(dbf2.WorkArea());
  GoTop();
  std::string keyValue;
  for (std::int32_t k = 1; k <= total; ++k) {
    if (r.Stop && r.Stop()) {
      result.Close();
      dbf1.GoTop();
      dbf2.GoTop();
      return refuse("Merge stopped: " + r.Db2Path + " was left as it was.");
    }
    target.Record.assign(target.RecordSize, ' ');
    const std::string& record2 = source2.Record;
    target.Record[0] = record2[0] == '*' ? '*' : ' ';
    for (const TFieldCopy& c : copy2) target.Record.replace(c.To, c.Length, record2, c.From, c.Length);
    keyValue.clear();
    for (const TFieldCopy& c : keyFields) keyValue.append(record2, c.From, c.Length);
    Select(dbf1.WorkArea());
    if (::Find(keyValue.substr(0, 100))) {
      if (const TFieldCopy* bad = asciiFromDb1 ? FirstNonAscii(source1.Record, copy1) : nullptr) {
        result.Close();
        dbf1.Close();
        dbf2.Close();
        return refuse("Text of DBF1 field " + bad->Name + " cannot be written in the code page of DBF2 (" +
                      db2Cpg.Name + ", named by " + db2Cpg.Path + ").");
      }
      for (const TFieldCopy& c : copy1) target.Record.replace(c.To, c.Length, source1.Record, c.From, c.Length);
    }
    Select(dbf2.WorkArea());
    Skip(1);
    if (ErrorCode != 0) RaiseEngineFailure("Error reading " + r.Db2Path);
    if (progress) progress(total, k);
    AppendDbfRecord(target);
    if (ErrorCode != 0) RaiseEngineFailure("Error writing " + resultFile);
    out.Records = k;
  }
  result.Close();
  dbf2.Close();
  // The header names the page the .cpg names.
  DeclareCodePage(resultFile, db2Cpg);

  // DB2's production index, rebuilt on the new table and put in place with
  // it. Its tags are read also when the header does not name it (a table
  // whose header was left clear beside its index).
  std::vector<TTagDesc> tags;
  const std::string db2Index = ChangeExt(r.Db2Path, "MDX");
  if (FilePresent(db2Index)) {
    std::vector<std::string> tagLines;
    ReadTagList(tagLines, db2Index);
    tags = ParseTagList(tagLines);
  }

  // DB2's backup and the files built beside DB2 are reached from the folder
  // its links lead to, held by the one walk.
  const std::string db2Real = FileSetMainPath(r.Db2Path);
  const std::unique_ptr<THeldFolder> db2Folder = HoldFolderOf(db2Real);
  std::vector<TOwnershipChange> changes =
      WriteBackupOnce(r.Db2Path, db2Read, MergeBackupPath(db2Real), *db2Folder);
  PlaceMergedTable(write, resultFile, r.Db2Path, db2Read, tags, *db2Folder);
  write.Release();
  if (layer) layer->Release();
  changes.insert(changes.begin(), write.OwnershipChanges().begin(), write.OwnershipChanges().end());
  out.OwnershipNote = OwnershipChangesText(changes);

  OpenOn(dbf2, r.Db2Path, language);
  dbf1.GoTop();
  dbf2.GoTop();
  out.Complete = true;
  out.Message = "Merge complete.";
  return out;
}

// ---------------------------------------------------------------- the window's handlers

namespace {

std::string Text(const QLineEdit* edit) { return edit ? edit->text().toStdString() : std::string(); }

std::vector<std::string> ToEngine(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  out.reserve(names.size());
  for (const std::string& n : names) out.push_back(Utf8ToAnsi(n));
  return out;
}

// The grids leave their tables while a merge walks and reopens them; they
// come back on whatever the tables then show, also after a failure.
class TGridsDetached {
 public:
  explicit TGridsDetached(TImportExportMergeWindow& w) : w_(w) {
    for (QTableView* grid : {w_.Db1Grid, w_.Db2Grid}) {
      if (grid == nullptr) continue;
      grid->hide();
      grid->setModel(nullptr);
    }
    w_.Db1DataSource.reset();
    w_.Db2DataSource.reset();
  }
  ~TGridsDetached() {
    if (w_.dbf1) w_.Db1DataSource = std::make_unique<TDataSetModel>(*w_.dbf1);
    if (w_.dbf2) w_.Db2DataSource = std::make_unique<TDataSetModel>(*w_.dbf2);
    if (w_.Db1Grid) {
      w_.Db1Grid->setModel(w_.Db1DataSource.get());
      w_.Db1Grid->show();
    }
    if (w_.Db2Grid) {
      w_.Db2Grid->setModel(w_.Db2DataSource.get());
      w_.Db2Grid->show();
    }
  }
  TGridsDetached(const TGridsDetached&) = delete;
  TGridsDetached& operator=(const TGridsDetached&) = delete;

 private:
  TImportExportMergeWindow& w_;
};

}  // namespace

void TImportExportMergeWindow::MergeClick() {
  // Pending events run while the merge writes: a close of the window among
  // them must not take the tables from under it. Esc on the window stops
  // the merge at the next record; a close request (done) stops it too and
  // closes the window once it has stopped.
  if (busy_) return;
  const TBusyScope busy(busy_);
  TRunStop stop(*this);

  TMergeRequest r;
  r.Db1Path = Text(Db1PathEdit);
  r.Db2Path = Text(Db2PathEdit);
  r.Db1Key = Utf8ToAnsi(Text(Db1MergeKeyEdit));
  r.Db2Key = Utf8ToAnsi(Text(Db2MergeKeyEdit));
  r.Db1FieldsChosen = Db1FieldsChosen;
  r.Db2FieldsChosen = Db2FieldsChosen;
  r.Db1Fields = ToEngine(Db1FieldList);
  r.Db2Fields = ToEngine(Db2FieldList);
  r.WorkFolder = WorkFolder;
  // Asked before each record, and between the tries of the wait while
  // another program writes DB2 or its layer: the export's wait, which
  // repaints the window and ends at once on Esc.
  r.Stop = stop.Wait();

  TMergeOutcome outcome;
  {
    TGridsDetached detached(*this);
    // The status text and the message loop are served at most every 100 ms
    // (serving them on every record added a tenth to the merge), and
    // always at the start and for the last record, so the count shown at the
    // end is exact.
    auto lastShown = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    try {
      outcome = MergeTables(*dbf1, *dbf2, r, [this, &lastShown](std::int32_t total, std::int32_t written) {
        const auto now = std::chrono::steady_clock::now();
        if (written > 1 && written != total && now - lastShown < std::chrono::milliseconds(100)) return;
        lastShown = now;
        if (Db2StatusBar) {
          Db2StatusBar->showMessage(written == 0 ? QString(" DB2 Records: %1").arg(total)
                                                 : QString(" DB2 Records: %1 Writing: %2").arg(total).arg(written));
        }
        // The user's clicks and keys wait for the merge's end: a load or a
        // field choice run now would reopen a table under it.
        const TInputHold noInput;
        QCoreApplication::processEvents();
      });
    } catch (const std::exception& e) {
      // DB2 is rewritten through files beside it (its backup, the table
      // built whole): a write there that failed is told of as DB2, and why
      // in words, not by those files' names and the engine's code.
      const std::string folder = std::filesystem::path(r.Db2Path).parent_path().string() + "/";
      const std::string reason = WriteFailureReason(r.Db2Path, e);
      if (reason.empty() || std::string(e.what()).find(folder) == std::string::npos) throw;
      throw EInOutError(ioWriteError, "Cannot write \"" + r.Db2Path + "\": " + reason);
    }
  }
  if (!outcome.Message.empty()) ShowMessageBox(outcome.Message, ApplicationTitle());
  if (!outcome.OwnershipNote.empty()) ShowMessageBox(outcome.OwnershipNote, ApplicationTitle(), MsgIcon::Warning);
  if (!outcome.CodePageNote.empty()) ShowMessageBox(outcome.CodePageNote, ApplicationTitle(), MsgIcon::Warning);
}

namespace {

// One column's field choice: the chooser lists the column's table ("1" for
// DB1, "2" for DB2), and the merge is offered once both columns have chosen.
void ChooseFields(TImportExportMergeWindow& w, int which) {
  const bool first = which == 1;
  (first ? Db1FieldList : Db2FieldList).clear();
  FieldDialogMode = first ? "1" : "2";
  auto* dialog = new TFieldChooser(&w);  // kept until the window goes
  RunModal(*dialog);
  (first ? Db1FieldsChosen : Db2FieldsChosen) = true;
  if (Db1FieldsChosen && Db2FieldsChosen && w.MergeButton) w.MergeButton->setEnabled(true);
}

// One column's sample table: its template's structure copied to the
// sample's name, then the sample's rows appended (DB1's fixed-width
// geographic headers, DB2's comma-delimited data segment). The table is
// built whole beside the sample's name and put in place only then: a stop
// (Esc on the window or on the append's progress window, the window's close
// request) or a failure on the way leaves no half-made table, and a sample
// table loaded before as it was.
void LoadSample(TImportExportMergeWindow& w, int which) {
  const bool first = which == 1;
  TTableComponent& table = first ? *w.dbf1 : *w.dbf2;
  const std::string sample = WorkPath(WorkFolder, first ? "azgeo.dbf" : "az0001.dbf");
  TImportExportMergeWindow::TRunStop stop(w);
  // The table built is opened again only while its name leads to it.
  const TWorkFilesMade made("the load");
  try {
    ReplaceTableBuiltBeside(sample, [&](const std::string& built, const TTableFileRule& rule) {
      table.SetDbfFileName(WorkPath(WorkFolder, first ? "sf3geo.dbf" : "sf30001.dbf"));
      {
        // The template is only read: a user who may read it but not write
        // it (it came with the samples) loads the sample all the same.
        struct TReadOnlyOpen {
          TTableComponent& table;
          const bool was;
          explicit TReadOnlyOpen(TTableComponent& t) : table(t), was(t.ReadOnly) { table.ReadOnly = true; }
          ~TReadOnlyOpen() { table.ReadOnly = was; }
        } readOnly(table);
        table.Open();
        table.CopyStruTo(built, rule);
        table.Close();
      }
      TTableComponent fill;
      fill.FileRule = rule;
      fill.SetExclusive(true);
      fill.TableLanguage = table.TableLanguage;
      fill.SetHideDeletedRecs(false);
      fill.CreateIndex = table.CreateIndex;
      fill.ShowProgress = table.ShowProgress;
      fill.SetDbfFileName(built);
      fill.Open();
      TAppendStop appendStop{[&stop] { return stop.Poll(); }};
      AppendTextToTable(fill, WorkPath(WorkFolder, first ? "azgeo.uf3" : "az00001.uf3"), first, appendStop);
      if (appendStop.Stopped) throw TImportExportMergeWindow::TRunStop::EStopped();
      fill.Close();
    });
  } catch (const TImportExportMergeWindow::TRunStop::EStopped&) {
    ShowMessageBox("Load stopped: " +
                       (FilePresent(sample) ? sample + " was left as it was." : "no table was made at " + sample + "."),
                   ApplicationTitle());
    return;
  }
  table.SetDbfFileName(sample);
  table.Open();
  if (QLineEdit* path = first ? w.Db1PathEdit : w.Db2PathEdit) path->setText(QString::fromStdString(table.DbfFileName));
  if (QPushButton* choose = first ? w.SelectDb1FieldsButton : w.SelectDb2FieldsButton) choose->setEnabled(true);
}

}  // namespace

void TImportExportMergeWindow::SelectDb1FieldsClick() { ChooseFields(*this, 1); }

void TImportExportMergeWindow::SelectDb2FieldsClick() {
  const std::string db2 = Text(Db2PathEdit);
  // The window's own open DB2 is not another program's hold.
  std::error_code ec;
  const bool ours = dbf2 && dbf2->Active() && fs::equivalent(fs::path(db2), fs::path(dbf2->DbfFileName), ec);
  if (!ours && FileInUse(db2)) {
    ShowMessageBox("File in use: " + db2, ApplicationTitle());
    return;
  }
  ChooseFields(*this, 2);
}

// A load lets pending events run while it appends: a close of the window
// among them stops it, and the window closes once it has stopped.
void TImportExportMergeWindow::LoadDb1Click() {
  if (busy_) return;
  const TBusyScope busy(busy_);
  LoadSample(*this, 1);
}

void TImportExportMergeWindow::LoadDb2Click() {
  if (busy_) return;
  const TBusyScope busy(busy_);
  LoadSample(*this, 2);
}
