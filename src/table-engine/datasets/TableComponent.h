#pragma once
// The table component: the dataset over one dBASE file. It opens the table in
// a work area of its own with a USE command made from its properties,
// creates the table from DbfFields when the file is missing, opens or builds
// the production index that IndexList describes, makes every record change
// under the engine's record or append lock (a refused lock asks the
// component's event whether to try again, or shows "Lock failed [...]"), and
// offers seeks in the index and appends from text files.
//
// IndexList holds two lines per tag: "NAME,D,U,KEY" (D and U "T" for
// descending and unique, any other character for not) and the tag's FOR
// condition (an empty line for none); the same form ReadTagList gives for an
// existing index, so the two compare line by line. A last tag line without
// its condition line counts as a tag without condition.
//
// TTableComponent is the component forms and programs create; it adds nothing.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tables/WorkAreas.h"
#include "memo/BlobStream.h"
#include "index/ProductionIndex.h"
#include "datasets/ConfigurableDataset.h"

enum class TCreateIndexType { ciNotFound = 0, ciAlways = 1, ciVerifyHeader = 2, ciNever = 3 };

class TFileDataset;

using TAfterMakeIndexEvent = std::function<void(const std::string& name)>;
using TBeforeMakeIndexEvent = std::function<void(const std::string& name, bool& canMake)>;
// Told that a lock was refused; setting retry tries the lock again.
using TLockFailedEvent = std::function<void(TFileDataset& sender, bool& retry)>;

// A memo field of the dataset's current record as a stream. A write stream
// stores a new memo; when it ends the dataset is put into edit state (if it
// was not editing) and the record carries the new memo's block, to be
// posted like any other change.
class TFieldBlobStream : public TBlobStreamBase {
 public:
  TFieldBlobStream(TFileDataset& dataSet, TField* field, TBlobStream::TMode mode);
  ~TFieldBlobStream() override;

  std::int32_t Read(void* buffer, std::int32_t count) { return stream_->Read(buffer, count); }
  std::int32_t Write(const void* buffer, std::int32_t count) { return stream_->Write(buffer, count); }
  // Origin 0 from the beginning, 1 from the position, 2 from the end.
  std::int32_t Seek(std::int32_t offset, int origin) { return stream_->Seek(offset, origin); }
  std::int32_t Size() { return stream_->Size(); }
  bool Modified() const { return stream_->Modified(); }
  // Finishes the stream (a write stores its memo and the record its block);
  // what failed on the dataset's side is raised here.
  void Close();

  std::string ReadAll() override;
  // Writes the bytes and finishes the stream.
  void WriteAll(const std::string& bytes) override;

 private:
  void StoreRecord();

  TFileDataset& dataSet_;
  TField* field_;
  int offset_ = -1;  // of the field's block number in the record image
  // The field's block number while the stream lives; the record buffer
  // receives it when the stream ends (editing re-reads the buffer).
  std::int32_t block_ = 0;
  std::exception_ptr pending_;
  std::unique_ptr<TBlobStream> stream_;
};

class TFileDataset : public TConfigurableDataset {
 public:
  TFileDataset();
  explicit TFileDataset(bool designing);
  ~TFileDataset() override;

  TCreateIndexType CreateIndex = TCreateIndexType::ciNotFound;
  bool CreateIfNotFound = true;
  bool AutoFixRecCount = false;
  std::vector<std::string> IndexList;
  bool Exclusive = false;
  TAfterMakeIndexEvent OnAfterMakeIndex;
  TBeforeMakeIndexEvent OnBeforeMakeIndex;
  TLockFailedEvent OnRLockFailedOnPost;
  TLockFailedEvent OnALockFailedOnInsert;
  TLockFailedEvent OnRLockFailedOnDelete;
  TLockFailedEvent OnRLockFailedOnRestore;

  // An active dataset is closed and opened again in the new mode.
  void SetExclusive(bool value);

  // A shared table shows live in a designer; an exclusive one only its structure.
  bool UsesEngine() override { return !(DesignMode() && Exclusive); }
  // False while an index is open or a filter is set: record numbers then do
  // not follow the order of the records.
  bool IsSequenced() override;
  // With the index's controlling tag keyed on exactly the one character
  // field asked for, the value is sought in the tag; otherwise the records
  // are scanned. Both find the same: without the partial-key option the
  // value must equal the whole field, trailing blanks included. Not found:
  // the dataset stays where it was.
  bool Locate(const std::string& keyFields, const std::vector<Variant>& keyValues, TLocateOptions options) override;
  std::unique_ptr<TBlobStreamBase> CreateBlobStream(TField* field, TBlobStreamMode mode) override;
  // The same with the stream's own operations (read, write, seek in parts).
  std::unique_ptr<TFieldBlobStream> CreateFieldBlobStream(TField* field, TBlobStream::TMode mode);

  void AppendFromSDF(const std::string& fileName, const TSdfRecordCallback& progress = nullptr);
  // The number of records appended.
  std::int32_t AppendFromDelimited(const std::string& fileName);
  // Seeks the key (at most 100 characters) in the controlling tag; not found
  // leaves the dataset on its last record.
  bool Find(const std::string& key);
  // Find with the engine's exact comparison.
  bool FindExact(const std::string& key);
  // A one-tag index on the expression, then opened.
  bool IndexOnOne(const std::string& keyExpression, const std::string& indexFile);
  bool SetIndexTo(const std::string& indexFile);

  // The alias the table got at its last open.
  std::string TableAlias() const { return alias_; }

 protected:
  bool OpenWorkArea(const std::string& fileName) override;
  void s_AppendWithLock() override;
  bool AppendRefused() const override { return appendRefused_; }
  void s_DeleteWithLock() override;
  void s_RestoreWithLock() override;
  void s_ReplaceWithLock() override;
  void InternalPost() override;

 private:
  friend class TFieldBlobStream;
  // The index of the open table as IndexList and CreateIndex want it.
  void OpenIndexes();
  bool BuildIndex(const std::string& indexFile);
  std::vector<TTagDesc> TagDescriptions() const;
  // The USE command's alias part for this component (empty: the engine's own).
  std::string AliasClause(const std::string& fileName) const;
  // One locked change; false when the lock was refused for good.
  bool LockedChange(const char* routine, const char* shown, bool appendLock, void (*change)(),
                    const TLockFailedEvent& event, bool recall);
  bool SeekInIndex(const std::string& routine, const std::string& key, bool exact);
  // The controlling tag serves a search on these fields.
  bool IndexServes(const std::string& keyFields, const std::vector<Variant>& keyValues, TLocateOptions options);

  bool replaceRefused_ = false;  // the last locked replace ended without its lock
  bool appendRefused_ = false;   // the last locked append ended without its lock
  std::string alias_;
};

class TTableComponent : public TFileDataset {
 public:
  using TFileDataset::TFileDataset;
};
