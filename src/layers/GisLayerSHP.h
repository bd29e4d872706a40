#pragma once
// The vector layer over a shapefile: the main file (.shp), the optional index
// file (.shx), the attribute file (.dbf) and, when present or wanted, the
// R-tree file beside them (roads.shp has roads.dbf, roads.shx and
// roads.shp.rtree).
//
// Records are read on demand: one record buffer and one reusable shape per
// kind serve every read, so a shape obtained from a read stays valid only
// until the next read of the same kind (make it editable to keep it). Uids
// are record numbers from 1, null records included; a null record has no
// shape but keeps its uid and its attribute row.
//
// A row of the attribute file flagged deleted ('*') makes the shape of its
// record a deleted shape, as other shapefile readers treat it.
//
// Writing (Build, ImportLayer, SaveData) goes to "~tmp" files beside the
// target (each name with a suffix of the write's own after "~tmp", so that
// no other program's write takes them for its own), which replace the
// target files only when everything was written, each with the owner,
// group and permissions of the file it replaces; a failure leaves the
// target files and, for a save, the layer's edits as they were. A file this
// program may not write is not replaced (refused in words before anything
// is written), and a file reached through a symbolic link is replaced where
// the link leads, the link staying a link (platform FileSetWrite). When the source searches through a spatial index, a fresh index
// file keyed by the new record numbers is written the same way (".rtree~tmp")
// and placed with the others; otherwise an index beside the target goes
// with the old files (into its backup), since it would describe the old
// records.
//
// The shapes hold X and Y only. A save over a file whose records carry Z or
// M values (types 11 to 28) writes records of that type again: a point keeps
// the values of the stored point it still is (followed through its part and
// the order of the points, so that an X,Y that repeats keeps each place's
// values), and a point moved or added gets Z 0 and the no-data M. A file
// whose shapes are all gone gets the header other programs write for one
// without records (box and ranges 0). Writing to another file (an export) is
// 2-D.
//
// A record of a kind the layer cannot show (a MultiPatch,
// TGIS_FileSHPInternal::IsUnshownCode) reads as no shape; a save writes it
// back byte for byte with its row, and keeps the header's type and its true
// box and Z range. Rows of the table past the main file's records (a row
// without a shape, which other programs leave) are kept too, after the rows
// of the shapes; a new shape's uid comes after them, so that it takes no
// value from them.
//
// A write the user stops at its busy poll (Esc on the viewer's window, or
// the viewer's busy handler) makes and changes no file: WriteStopped tells
// so after ImportLayer, and SaveData raises EGIS_SaveStopped, the layer's
// edits kept.
//
// A save writes only over the files the layer read: another program (or the
// merge of another window) that replaced or rewrote the main, index,
// attribute or ".cpg" file since the layer opened it makes the save stop
// with a message naming that file, before anything is written over it; the
// edits stay in the layer, to be written elsewhere. One program writes the
// files at a time, from that look to the new files in place: a second
// program's write waits for the first (shown as its progress, which the user
// may stop; 10 seconds at most, then refused: "another program is saving
// this layer") and then meets the look.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "FileOwnership.h"
#include "FileSet.h"
#include "GisLayerVector.h"

class TFileSetWrite;

class TByteSource;
class TGIS_FileSHP;
class TGIS_FileSHX;
class TGIS_FileDBF;

// A save of a layer's data stopped by the user: its files are as they were
// and its edits are kept, not saved.
class EGIS_SaveStopped : public std::runtime_error {
 public:
  explicit EGIS_SaveStopped(const std::string& layerName);
  const std::string& LayerName() const { return layerName_; }

 private:
  std::string layerName_;
};

class TGIS_LayerSHP : public TGIS_LayerVector {
 public:
  // No files; Capabilities gets bits 0 and 1.
  TGIS_LayerSHP();
  ~TGIS_LayerSHP() override;

  // ---- Overrides ----
  // Opens the main, index (when present) and attribute files; a missing main
  // or attribute file raises the platform's file-open error.
  void Setup() override;
  // When the layer must save: writes itself over its own files. Shapes of
  // another kind than the first one written (a file whose records mix
  // kinds) cannot be written: the user is told how many, and of which layer;
  // so is a group or owner the files could not keep where that took
  // someone's access away (OwnershipChanges), once the files are let go.
  // A save the user stops raises EGIS_SaveStopped.
  void SaveData() override;
  bool CanSaveData() const override { return true; }
  // Path followed by ".rtree"; through links, the file they lead to, and
  // for a main file reached through a link, beside the file it leads to
  // (where the set's files are written).
  std::string GetRTreePath() override;
  // Another user's file at the index's name, in a folder others may write
  // (its owner neither this program's user nor the main file's), is none
  // of the layer's: no index is used then, the file neither read nor
  // written, and the user is told.
  void SetUseRTree(bool on) override;
  // What the files declare: their ".cpg" file, else the table's
  // language-driver byte, else Windows-1252 (the system code page of the
  // platform the format was made on). 0 before the files are opened or
  // written.
  std::int32_t FileCodePage() const override { return fileCodePage_; }
  void ReadFieldByUid(std::int32_t uid, const std::string& name, Variant& value) override;
  void ReadFieldValue(TGIS_Shape* shape, std::int32_t fieldIndex, Variant& value) override;
  // An empty shapefile (.shp, .shx, .dbf); raises "0033 File ... already
  // exist" when the .shp or the .dbf exists.
  void Build(const std::string& path, const TGIS_Extent& extent, TGIS_ShapeType type) override;
  // Writes the source's shapes of the given kind (0: the kind of the first
  // shape written) into this layer's files. Shapes of another kind are
  // skipped and counted (SkippedShapes).
  // A failure of the system to write (a folder without write permission,
  // a read-only medium, a full disk) raises EInOutError naming this layer's
  // file and why, not the temporary file being written.
  void ImportLayer(TGIS_LayerVector* source, const TGIS_Extent& extent, TGIS_ShapeType type,
                   const std::string& query, bool clip) override;
  TGIS_Shape* FindFirstSequential(const TGIS_Extent& extent, const std::string& query, TGIS_Shape* relationShape,
                                  const std::string& relationPattern, bool skipDeleted) override;
  TGIS_Shape* FindNextSequential() override;
  bool IsFindEof() override;
  TGIS_Shape* GetCurrentShape() override;
  TGIS_Shape* GetShape(std::int32_t uid) override;
  std::int32_t GetLastUid() override;
  std::int32_t GetNewUid() override;

  // ---- Own operations ----
  // Build over files that may exist: an empty shapefile replacing any set at
  // path, whose files stay as backups ("~").
  void BuildReplacing(const std::string& path, const TGIS_Extent& extent, TGIS_ShapeType type);
  // This layer's later writes from another layer (ImportLayer, and
  // BuildReplacing) make its files anew from something else (an export, an
  // unpacking), whatever stands at their names: another user's file put
  // there is none of them and is refused in words, never lending its owner
  // to the new files (TFileSetWrite::MakesANewSet). A save of the layer's
  // own files is its user's edit of what stands there, as before.
  void MakesANewSet() { newSet_ = true; }
  // Reads the record at the main file's position; a negative uid takes the
  // record's own number. Null for a null or unknown record.
  TGIS_Shape* ReadRecord(std::int32_t uid);
  // The shapes the last ImportLayer passed over because their kind did not
  // match the file's (clipped-away and deleted shapes do not count).
  std::int32_t SkippedShapes() const { return skippedShapes_; }
  // Whether the last ImportLayer (or SaveData) was stopped by the user at
  // its busy poll: it made and changed no file, and a save kept the edits.
  bool WriteStopped() const { return writeStopped_; }
  // Those shapes in words ("2 shapes of another kind than the first one
  // written, ..."); empty when there are none.
  std::string SkippedShapesText() const;
  // The files the last write (ImportLayer, SaveData, Build) put in place
  // that could not keep the owner or group of the files they replaced,
  // where that took someone's access away (OwnershipChangesText words
  // them); a save tells them itself.
  const std::vector<TOwnershipChange>& OwnershipChanges() const { return ownershipChanges_; }
  // The old files the last write could not keep as their backup ("~"),
  // because what stands at that name is not this program's to take away
  // (another user's file, a folder); BackupsNotKeptText words them, and a
  // save tells them itself.
  const std::vector<TFileLeftAlone>& BackupsNotKept() const { return backupsNotKept_; }
  std::string BackupsNotKeptText() const;
  // The records of the main file of a type this layer does not read
  // (MultiPatch, a code of no kind; null records do not count), and the type
  // code of the first: no search finds them, nothing draws them and no
  // export writes them. Looked for only in a file whose header names such a
  // type, as a shapefile holds one type. Raises what reading the record
  // headers raises.
  struct TUnreadRecords {
    std::int32_t Count = 0;
    std::int32_t TypeCode = 0;
  };
  TUnreadRecords UnreadRecords();
  // The files beside Path.
  std::string DbfPath() const;
  std::string ShxPath() const;
  // The ".cpg" file naming the table's code page; every table written gets
  // one, agreeing with the table's language-driver byte.
  std::string CpgPath() const;
  // Whether the layer reads with an index file.
  bool HasIndexFile() const { return shx_ != nullptr; }
  // The files of the layer's set: main, index, attribute, R-tree and ".cpg".
  std::vector<std::string> MemberFiles() const;
  // Before a write to Path by other means than the layer's own (an export's
  // first look): holds the files against other programs' writes (waiting
  // for one under way as a save does) and finishes a replacement of them
  // that was stopped after its new set was whole, else removes the
  // unfinished new files (the old set was not touched then; a live write's
  // own are left to it). A failure raises 0032 naming Path.
  void RecoverBeforeWrite();

 private:
  // What the layer knows of one of its files as it read it (or last wrote
  // it itself), enough to tell whether another program changed it since.
  struct TFileStamp {
    std::string Path;
    bool Exists = false;
    std::uint64_t Device = 0;
    std::uint64_t Inode = 0;
    std::uint64_t Size = 0;
    std::int64_t ModifiedNs = 0;
    std::string Head;  // the format's header (the table's: date, record count, lengths)
    // A file written moments before it was read could be rewritten within
    // the same tick of the file system's clock, leaving its times as they
    // were: such a file, when not large, is told by its content's hash.
    bool Hashed = false;
    std::uint64_t Hash = 0;
  };
  // The file open on fd, else the one at path.
  static TFileStamp StampOf(const std::string& path, int fd = -1);
  // Whether the file at the stamp's path is still the one stamped.
  static bool StillStamped(const TFileStamp& stamp);
  // Takes the stamps of the layer's files as they are now: main, index,
  // attribute and ".cpg" file, each through the source it was opened by
  // where given, else by its path.
  void RecordFiles(const std::array<const TByteSource*, 4>& opened = {});
  // Raises naming the first of the layer's files that another program
  // changed since the layer read it; nothing without stamps.
  void CheckFilesUnchanged() const;
  // After this layer's own replacement failed with its moves left to the
  // next recovery: the files that will then be in place are the ones this
  // save wrote.
  void StampPendingFiles(const std::string* temps, const std::string& cpgTemp);

  // ---- One write (ImportLayer, SaveData), each safeguard by its name ----
  // The temporary files of a write and the records that go into them.
  class TFilesWriter;
  // The source's progress on its viewer and the user's stop.
  class TWriteProgress;
  // Whether writing from source is a save of this layer's own files.
  bool WritesIntoItself(TGIS_LayerVector* source) const;
  // A save's records: the stored ones in file order (edited versions in
  // their place), then the new shapes, then the rows without a shape.
  void WriteOwnRecords(TFilesWriter& files, TWriteProgress& progress);
  // An export's shapes: those the search on the source finds, clipped when
  // asked.
  void WriteSearchedShapes(TFilesWriter& files, TGIS_LayerVector& source, const TGIS_Extent& extent,
                           const std::string& query, bool clip, TWriteProgress& progress);
  // Puts the written files in place as one set, a save only while its files
  // are still the ones it read (looked at last right before the first
  // rename); a failure leaves the files and the stamps as they then are.
  void PlaceWrittenFiles(TFilesWriter& files, bool self, TFileSetWrite& write);
  // Moves written files (write's new files, or another complete set) over
  // the targets, keeping the previous files as backups ("~"); a failed move
  // puts every previous file back and raises EInOutError naming the target
  // and the reason in words. The fourth pair, when given, is the spatial
  // index; without it the old index file of this layer's Path is removed. A
  // written ".cpg", when given, is one more file placed so, over CpgPath().
  // lastCheck, when given, runs once the new files are on the disk and
  // journalled, right before the first old file is touched: what it raises
  // stops the replacement with the old files in place and passes on.
  void ReplaceFiles(TFileSetWrite& write, const std::string* temps, const std::string* targets, int count,
                    const std::string& cpgTemp = std::string(), const std::function<void()>& lastCheck = {});
  // What an interrupted write of the files left, with write holding them:
  // finished or removed (RecoverBeforeWrite); members as MemberFiles gives
  // them; with unjournaled, also a set an earlier build's save left without
  // a journal (UnjournaledSet). Raises EInOutError when a needed move fails.
  TFileSetRecovery RecoverFiles(TFileSetWrite& write, const std::vector<std::string>& members,
                                TUnjournaledSet* unjournaled = nullptr);
  // RecoverFiles before a write; a failure raises 0032 naming Path.
  void RecoverBeforeWrite(TFileSetWrite& write);
  // The "~tmp" names of the layer's writes: beside its files' names and
  // beside the files their links lead to.
  std::vector<std::string> TempPrefixes() const;
  // The journal of a replacement of the layer's files (beside the main file
  // its links lead to).
  std::string JournalPath() const;
  // GetRTreePath.
  std::string RTreePath() const;
  // After a save: the new files opened and read as the layer's own.
  void ReopenAfterSave();

  void CloseFiles();
  // Opens the files as one set: false (with some opened) when another
  // program's replacement of them was under way meanwhile.
  bool OpenFiles();
  // Before the files are opened: an interrupted replacement is completed or
  // undone (RecoverFiles, and sets left half-replaced without a journal),
  // and the user is told which happened.
  void RecoverBeforeOpen();
  // The layer's files as an earlier build's save left them without a
  // journal (setting the main, index and attribute files aside as "~"
  // backups before moving in the new files waiting at their "~tmp" names),
  // with the completeness of each waiting file by its format, for the
  // set's recovery (RecoverFileSet), which finishes or undoes such a save.
  // members as MemberFiles gives them.
  TUnjournaledSet UnjournaledSet(const std::vector<std::string>& members) const;
  // The empty set of Build, replacing what is at Path.
  void WriteEmptyFiles(TFileSetWrite& write, const TGIS_Extent& extent, TGIS_ShapeType type);
  // ImportLayer's writing, its failures as they come.
  void WriteFrom(TGIS_LayerVector* source, const TGIS_Extent& extent, TGIS_ShapeType type, const std::string& query,
                 bool clip);
  // Runs a write of the layer's files; a failure of the system to write one
  // of its temporary files is raised as EInOutError naming Path and why.
  void NamingOwnFile(const std::function<void()>& write);
  // Whether record uid's attribute row carries the deleted flag.
  bool IsRowDeleted(std::int32_t uid);
  // Puts the main file's position on record n: through the index file, or
  // (without one) true while the position is before the file's end.
  bool SeekRecord(std::int32_t recordNumber);
  // The records of the main file, null records included.
  std::int32_t StoredRecordCount();
  // Where each record of the main file begins, found once from the record
  // headers (for reads by uid without an index file).
  const std::vector<std::uint64_t>& RecordOffsets();

  std::unique_ptr<TGIS_FileSHP> shp_;
  std::unique_ptr<TGIS_FileSHX> shx_;
  std::unique_ptr<TGIS_FileDBF> dbf_;
  std::int32_t lastUid_ = -1;
  TGIS_Shape* current_ = nullptr;
  TGIS_ShapeType lastKind_ = gisShapeTypeUnknown;
  // The record number read last in the current sequential search.
  std::int32_t lastRecord_ = 0;
  bool storedDone_ = true;
  bool searching_ = false;
  std::vector<std::uint64_t> offsets_;
  bool offsetsKnown_ = false;
  std::array<std::unique_ptr<TGIS_Shape>, 4> reusable_;
  std::int32_t skippedShapes_ = 0;
  bool writeStopped_ = false;
  // MakesANewSet was asked.
  bool newSet_ = false;
  std::vector<TOwnershipChange> ownershipChanges_;
  std::vector<TFileLeftAlone> backupsNotKept_;
  // The files an open left alone and named to the user: each is named once,
  // not again at the opens after each save.
  std::vector<std::string> leftAloneTold_;
  // The journal the open's recovery or its last look judged: a file left
  // at the journal's name is read and judged once an open, not at each
  // look for a replacement under way.
  TJournalLook journalLook_;
  std::int32_t fileCodePage_ = 0;
  // Why the code page file beside the main file was not read (another
  // user's link in a folder others may write), for the open to tell; empty
  // where it was read or there is none.
  std::string unreadCpg_;
  // Why the index file beside the main file was not read (another user's
  // file in a folder others may write), for the open to tell; empty where
  // it was read or there is none.
  std::string unreadShx_;
  // Empty while the layer has read no files of its own.
  std::vector<TFileStamp> stamps_;
};
