#pragma once
// The merge of the Import-Export-Merge tool, without widgets: the chosen
// fields of DB1 join every record of DB2 whose key finds a DB1 record through
// an index on DB1's key expression; the result replaces DB2 after a one-time
// ".bak" copy. The window's "Merge DB1 &&  DB2" button, the tests and the
// benchmark all call MergeTables.
//
// Engine text (field names, keys, values) is the engine's 8-bit text; paths
// and messages are UTF-8.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "FileOwnership.h"
#include "datasets/EngineDataset.h"
#include "tables/DbfFile.h"

class TTableComponent;
struct TAppendStop;

struct TMergeRequest {
  std::string Db1Path;  // the DB1 path box
  std::string Db2Path;  // the DB2 path box
  std::string Db1Key;   // an index key expression of DB1
  std::string Db2Key;   // one to three DB2 field names joined by "+"; blanks ignored
  bool Db1FieldsChosen = false;
  bool Db2FieldsChosen = false;
  std::vector<std::string> Db1Fields;  // in merge order
  std::vector<std::string> Db2Fields;
  std::string WorkFolder;  // prefix of the work files; empty: the current folder
  // Asked before each DB2 record is merged: true stops the merge there, DB2
  // and its backup untouched, with the message that says so.
  std::function<bool()> Stop;
};

struct TMergeOutcome {
  bool Complete = false;
  std::string Message;       // the message to show ("Merge complete." on success)
  std::int32_t Records = 0;  // records written
  // After a merge: which of DB2's files (and its backup) could not keep
  // their group or owner where that took someone's access away, in words
  // (empty when nobody lost any).
  std::string OwnershipNote;
  // Where DB2's .cpg was not read, why (TCodePageFile::Unread); shown after
  // the message.
  std::string CodePageNote;
};

// Told after each DB2 record: the record count and the records written so far.
using TMergeProgress = std::function<void(std::int32_t total, std::int32_t written)>;

// The work files, in the work folder: DB1's key index, the result's field
// list and the result table.
inline constexpr const char* MergeIndexFile = "dbf1.mdx";
inline constexpr const char* MergeFieldListFile = "$$def2.txt";
inline constexpr const char* MergeResultFile = "$$temp.dbf";

// Merges into DB2 through the two table components: dbf1 ends open on DB1
// with the key index controlling, dbf2 open on the merged DB2 (also after a
// refusal that leaves them open). Engine failures propagate as exceptions
// after DB2 has been left as it was or fully replaced, never half-written.
TMergeOutcome MergeTables(TTableComponent& dbf1, TTableComponent& dbf2, const TMergeRequest& request,
                          const TMergeProgress& progress = nullptr);

// The backup path of a table: its extension changed to ".bak".
std::string MergeBackupPath(const std::string& db2Path);

// The shapefile whose table `table` is (its ".shp" beside it), or "" when
// there is none.
std::string ShapefileOfTable(const std::string& table);

// The tool's work files in the work folder ("$$def.txt", "$$dat.txt",
// "$$def2.txt", the result "$$temp.dbf") are its own: made only where
// nothing stands (what stands at such a name, the last run's file or a link
// another user put there, is taken away first: a link itself, never the
// file it points to), readable and writable by this program's user alone.
TFileOwnership PrivateWorkFile();
// Writes the lines, each ended by CR LF, as such a work file; raises
// EInOutError naming it. With folderFd (0 or more: the descriptor of path's
// folder, held by the caller), the file is made from that descriptor.
void WriteWorkFile(const std::string& path, const std::vector<std::string>& lines, int folderFd = -1);
// The lines of such a work file, read from the file itself (never through
// a link); raises EInOutError naming it. Reached by its name in its folder:
// folderFd (0 or more) where the caller holds it, else the folder held by
// the platform's one walk, another user's link on the way refused in words
// (EWriteRefused naming path); WriteWorkFile's file likewise.
std::vector<std::string> ReadWorkFileLines(const std::string& path, int folderFd = -1);

// The code page the .cpg file beside a table names. Readers that know the
// file (GDAL, the map layers) take its page over the header's language
// byte, so a table written anew where one stands is written in its page
// and its header names that page too, for readers of the byte (dbfread);
// the .cpg itself is never written. The engine writes 1252 (for ISO-8859-1
// too, which 1252 holds) and 437; into any other page (UTF-8) only plain
// ASCII text is written, which reads alike in every page.
struct TCodePageFile {
  enum class TPage { None, Ansi1252, Latin1, Oem437, Other };
  std::string Path;  // the .cpg; empty where none names a page
  std::string Name;  // the page as the file names it
  TPage Page = TPage::None;
  // Where a .cpg beside the table was not read (another user's file or
  // link in a folder others may write, or one longer than a code page file
  // ever is): the words for the user, a sentence; empty otherwise.
  std::string Unread;
  // The engine's text for the page; `otherwise` where no .cpg names one, or
  // it names one the engine cannot write.
  TTableLanguage Language(TTableLanguage otherwise) const;
  bool AsciiOnly() const { return Page == TPage::Other; }
};
// Read as a file beside the table (platform ReadFileBeside).
TCodePageFile ReadCodePageFile(const std::string& table);
// Names the page in the header of a table just written in it (a work table
// this write made, TWorkFilesMade, opened again only while its name leads to
// it): ISO-8859-1's own language byte, none for a page without one; the
// engine's byte for 1252 or 437 stays.
void DeclareCodePage(const std::string& written, const TCodePageFile& cpg);

// The name a new table is written under beside the one it replaces
// ("tracts~new.dbf" beside "tracts.dbf"); its memo and index files follow
// it ("tracts~new.MDX"), and a stopped writer's next run knows it by it.
std::string TableBuiltBeside(const std::string& table);

// Finishes the replacement of `table` that a build beside it (below) stopped
// while putting its table in place, or removes the files of one it did not
// finish. A table that is the table of a shapefile is held as that layer's
// too, first, as the build below holds it.
void RecoverTableBuiltBeside(const std::string& table, const std::function<bool()>& wait = nullptr);

// Builds a new table beside `table` (build is given TableBuiltBeside(table)
// and the rule to make it by: a work table, only where nothing stands, with
// the owner, group and bits `table` had when the write began, from one look
// at it, from before its first byte; its opens then refuse links,
// TTableComponent::FileRule, and what it made is opened again only while
// its names lead to it, TWorkFilesMade, the words naming the maker of a
// scope the caller holds) and puts it in place of
// `table` as one set, with the memo and index files the engine gave it,
// only while the name `table` still leads to the file it looked at (else
// refused in words, EWriteRefused, the file at the name left alone);
// beforePlacing runs right before (a holder of the old table lets go of
// it). A table that is the table of a shapefile is held as a member of that
// layer's set, the layer's set first. What an earlier build left beside
// `table` is finished or removed first. A failure, or a stop that build
// raises, removes what was built (unless the set's journal was written: the
// next build finishes it) and passes on, `table` as it was. wait, asked
// while another program writes the layer or the table, shows the wait and
// ends it when it gives true (EFileSetWaitEnded, Stopped), as does the
// wait's end after kFileSetWait. Gives the files placed that could not keep
// the owner or group of those they replaced where that took someone's
// access away (OwnershipChangesText).
// madeAnew: the table is a new one (an import that creates it), whatever
// stands at its names: another user's file there that is none of the
// user's is refused in words before anything is built
// (TFileSetWrite::MakesANewSet).
std::vector<TOwnershipChange> ReplaceTableBuiltBeside(
    const std::string& table, const std::function<void(const std::string& built, const TTableFileRule& rule)>& build,
    const std::function<void()>& beforePlacing = nullptr, const std::function<bool()>& wait = nullptr,
    bool madeAnew = false);

// Appends the lines of a text file to the open table of `table` through the
// engine (fixed-width SDF, else delimited text with the table's progress
// window), ended early as `stop` says (its Stopped tells so afterwards).
void AppendTextToTable(TTableComponent& table, const std::string& file, bool fixedWidth, TAppendStop& stop);

// The table's work area is the engine's current one for the scope (the
// engine's appends and raw field writes act on the current area); the one
// current before comes back however the scope ends.
class TTableAreaSelected {
 public:
  explicit TTableAreaSelected(const TTableComponent& table);
  ~TTableAreaSelected();
  TTableAreaSelected(const TTableAreaSelected&) = delete;
  TTableAreaSelected& operator=(const TTableAreaSelected&) = delete;

 private:
  std::uint8_t previous_;
};
