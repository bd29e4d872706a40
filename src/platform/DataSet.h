#pragma once
// The dataset framework the table components and the grids stand on: a
// dataset walks the records of some store through a cursor that derived
// classes implement (record buffers, record fetching, bookmarks, field data),
// and shows the active record through field objects.
//
// One active record buffer is kept (plus a calculation buffer and a saved
// copy while a new record is edited): a grid reads rows by moving the dataset,
// so no ring of buffers is needed. Before a move relative to the active
// record the cursor is put back on that record when it may have left it.
//
// Field data formats (what GetFieldData and SetFieldData carry): string
// Size + 1 bytes ending in a zero; integer 32-bit; large integer 64-bit;
// float 64-bit; boolean 16-bit; date 32-bit day number (1 January of year 1
// is day 1); time 32-bit milliseconds of the day; date-time 64-bit float
// milliseconds since the start of year 1. Blobs carry no data here.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Variant.h"

// Errors of datasets and fields.
class EDatabaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
[[noreturn]] void DatabaseError(const std::string& message);

enum class TDataSetState {
  dsInactive, dsBrowse, dsEdit, dsInsert, dsSetKey, dsCalcFields, dsFilter, dsNewValue,
  dsOldValue, dsCurValue, dsBlockRead, dsInternalCalc, dsOpening,
};

enum class TFieldType {
  ftUnknown, ftString, ftSmallint, ftInteger, ftLargeint, ftBoolean, ftFloat,
  ftDate, ftTime, ftDateTime, ftMemo, ftBlob,
};

enum class TFieldKind { fkData, fkCalculated, fkLookup, fkInternalCalc };
enum class TGetMode { gmCurrent, gmNext, gmPrior };
enum class TGetResult { grOK, grBOF, grEOF, grError };
enum class TBookmarkFlag : std::uint8_t { bfCurrent = 0, bfBOF = 1, bfEOF = 2, bfInserted = 3 };
enum class TDataEvent { deFieldChange, deRecordChange, deDataSetChange, deDataSetScroll, deUpdateState };

enum TLocateOption : unsigned { loCaseInsensitive = 1, loPartialKey = 2 };
using TLocateOptions = unsigned;

using TRecordBuffer = std::uint8_t*;
using TBookmark = std::vector<std::uint8_t>;  // empty = none

// Days between 1 January of year 1 (day 1) and the date serial 0 (30 December 1899).
inline constexpr std::int32_t DateDelta = 693594;
inline constexpr double MSecsPerDay = 86400000.0;

class TDataSet;

// ---------------------------------------------------------------- field definitions

struct TFieldDef {
  std::string Name;
  TFieldType DataType = TFieldType::ftUnknown;
  int Size = 0;
  bool Required = false;
  int FieldNo = 0;  // 1-based
};

class TFieldDefs {
 public:
  void Clear() { items_.clear(); }
  void Add(const std::string& name, TFieldType type, int size, bool required, int fieldNo);
  int Count() const { return static_cast<int>(items_.size()); }
  const TFieldDef& operator[](int i) const { return items_.at(static_cast<std::size_t>(i)); }
  const TFieldDef* Find(const std::string& name) const;  // case-insensitive; null when absent
  bool Updated = false;

 private:
  std::vector<TFieldDef> items_;
};

// ---------------------------------------------------------------- fields

class TField {
 public:
  explicit TField(TFieldType type) : dataType_(type) {}
  virtual ~TField() = default;
  TField(const TField&) = delete;
  TField& operator=(const TField&) = delete;

  std::string FieldName;
  std::string DisplayLabel;
  TFieldKind FieldKind = TFieldKind::fkData;
  bool ReadOnly = false;
  bool Required = false;
  std::function<void(TField&)> OnValidate;
  std::function<void(TField&)> OnChange;

  TFieldType DataType() const { return dataType_; }
  int Size() const { return size_; }
  // Checks the size for this class (CheckTypeSize), then sets it.
  void SetSize(int size);
  int FieldNo() const { return fieldNo_; }
  TDataSet* DataSet() const { return dataSet_; }
  std::string DisplayName() const { return DisplayLabel.empty() ? FieldName : DisplayLabel; }
  bool Calculated() const { return FieldKind == TFieldKind::fkCalculated || FieldKind == TFieldKind::fkLookup; }
  // Bytes of the field's data format.
  virtual std::size_t DataSize() const { return 0; }
  // Offset of a calculated field's presence byte in the calculated-field area.
  std::size_t Offset() const { return offset_; }

  // The value through the dataset's field data; false when blank.
  bool GetData(void* buffer) const;
  void SetData(const void* buffer);
  bool IsNull() const;
  void Clear() { SetData(nullptr); }
  // Runs the validation event with the new value at hand.
  void Validate(const void* buffer);

  virtual std::string AsString() const;
  virtual void SetAsString(const std::string& value);
  virtual std::int64_t AsInteger() const;
  virtual void SetAsInteger(std::int64_t value);
  virtual double AsFloat() const;
  virtual void SetAsFloat(double value);
  virtual bool AsBoolean() const;
  virtual void SetAsBoolean(bool value);
  virtual double AsDateTime() const;  // date serial
  virtual void SetAsDateTime(double value);
  virtual Variant AsVariant() const;
  virtual std::string DisplayText() const { return AsString(); }

 protected:
  virtual void CheckTypeSize(int size);
  [[noreturn]] void AccessError(const char* typeName) const;
  const void* validating_ = nullptr;  // the new value while OnValidate runs

 private:
  friend class TDataSet;
  TFieldType dataType_;
  int size_ = 0;
  int fieldNo_ = 0;
  TDataSet* dataSet_ = nullptr;
  std::size_t offset_ = 0;
};

class TStringField : public TField {
 public:
  TStringField() : TField(TFieldType::ftString) {}
  std::size_t DataSize() const override { return static_cast<std::size_t>(Size()) + 1; }
  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
  std::int64_t AsInteger() const override;
  double AsFloat() const override;
  Variant AsVariant() const override;

 protected:
  void CheckTypeSize(int size) override;
};

class TNumericField : public TField {
 public:
  using TField::TField;
};

class TIntegerField : public TNumericField {
 public:
  TIntegerField() : TNumericField(TFieldType::ftInteger) {}
  std::size_t DataSize() const override { return 4; }
  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
  std::int64_t AsInteger() const override;
  void SetAsInteger(std::int64_t value) override;
  double AsFloat() const override { return static_cast<double>(AsInteger()); }
  void SetAsFloat(double value) override;
  Variant AsVariant() const override;
};

class TLargeintField : public TNumericField {
 public:
  TLargeintField() : TNumericField(TFieldType::ftLargeint) {}
  std::size_t DataSize() const override { return 8; }
  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
  std::int64_t AsInteger() const override;
  void SetAsInteger(std::int64_t value) override;
  double AsFloat() const override { return static_cast<double>(AsInteger()); }
  void SetAsFloat(double value) override;
  Variant AsVariant() const override;
};

class TFloatField : public TNumericField {
 public:
  TFloatField() : TNumericField(TFieldType::ftFloat) {}
  std::size_t DataSize() const override { return 8; }
  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
  std::int64_t AsInteger() const override;
  void SetAsInteger(std::int64_t value) override { SetAsFloat(static_cast<double>(value)); }
  double AsFloat() const override;
  void SetAsFloat(double value) override;
  Variant AsVariant() const override;
};

class TBooleanField : public TField {
 public:
  TBooleanField() : TField(TFieldType::ftBoolean) {}
  std::size_t DataSize() const override { return 2; }
  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
  bool AsBoolean() const override;
  void SetAsBoolean(bool value) override;
  Variant AsVariant() const override;
};

// Date, time and date-time fields; values are date serials.
class TDateTimeField : public TField {
 public:
  TDateTimeField() : TField(TFieldType::ftDateTime) {}
  std::size_t DataSize() const override { return 8; }
  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
  double AsDateTime() const override;
  void SetAsDateTime(double value) override;
  double AsFloat() const override { return AsDateTime(); }
  Variant AsVariant() const override;

 protected:
  explicit TDateTimeField(TFieldType type) : TField(type) {}
};

class TDateField : public TDateTimeField {
 public:
  TDateField() : TDateTimeField(TFieldType::ftDate) {}
  std::size_t DataSize() const override { return 4; }
};

class TTimeField : public TDateTimeField {
 public:
  TTimeField() : TDateTimeField(TFieldType::ftTime) {}
  std::size_t DataSize() const override { return 4; }
};

// Blob fields read their contents through the dataset's blob stream; without
// one they show as empty.
class TBlobField : public TField {
 public:
  TBlobField() : TField(TFieldType::ftBlob) {}
  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
  Variant AsVariant() const override { return Variant::FromString(AsString()); }

 protected:
  explicit TBlobField(TFieldType type) : TField(type) {}
};

class TMemoField : public TBlobField {
 public:
  TMemoField() : TBlobField(TFieldType::ftMemo) {}
};

// A blob's bytes, read and written whole.
class TBlobStreamBase {
 public:
  virtual ~TBlobStreamBase() = default;
  virtual std::string ReadAll() = 0;
  virtual void WriteAll(const std::string& bytes) = 0;
};
enum class TBlobStreamMode { bmRead, bmWrite, bmReadWrite };

using TFieldClass = std::unique_ptr<TField> (*)();

// ---------------------------------------------------------------- datasets

class TDataSet {
 public:
  TDataSet();
  virtual ~TDataSet();
  TDataSet(const TDataSet&) = delete;
  TDataSet& operator=(const TDataSet&) = delete;

  using TNotifyEvent = std::function<void(TDataSet&)>;

  std::string Name;
  bool Designing = false;  // created inside a form designer
  bool AutoCalcFields = true;
  TNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose, BeforeInsert, AfterInsert, BeforeEdit,
      AfterEdit, BeforePost, AfterPost, BeforeCancel, AfterCancel, BeforeDelete, AfterDelete, BeforeScroll,
      AfterScroll, OnCalcFields, OnNewRecord;
  // Told of every data event (the grid's item model listens here).
  std::function<void(TDataEvent, TField*)> OnDataEvent;

  // ---- opening and state
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  void SetActive(bool value);
  bool Active() const { return state_ != TDataSetState::dsInactive; }
  TDataSetState State() const { return state_; }

  // ---- fields
  TFieldDefs FieldDefs;
  int FieldCount() const { return static_cast<int>(fields_.size()); }
  TField* Fields(int i) const { return fields_.at(static_cast<std::size_t>(i)).get(); }
  TField* FindField(const std::string& name) const;      // case-insensitive; null when absent
  TField* FieldByName(const std::string& name) const;    // raises "Field '%s' not found"
  // A persistent field made before opening; the dataset owns it.
  TField* AddField(std::unique_ptr<TField> field);

  // ---- navigation
  void First();
  void Last();
  void Next() { MoveBy(1); }
  void Prior() { MoveBy(-1); }
  int MoveBy(int distance);
  bool Eof() const { return eof_; }
  bool Bof() const { return bof_; }
  bool IsEmpty() const { return !hasRecord_; }
  virtual int GetRecNo();
  virtual void SetRecNo(int value);
  virtual int GetRecordCount();
  virtual bool IsSequenced() { return true; }
  bool Filtered = false;

  // ---- editing
  void Edit();
  void Insert();
  void Append();
  virtual void Post();
  void Cancel();
  void Delete();
  void CheckBrowseMode();
  virtual bool CanModify() { return true; }

  // ---- bookmarks, search and refresh
  TBookmark GetBookmark();
  void GotoBookmark(const TBookmark& bookmark);
  virtual bool BookmarkValid(const std::uint8_t* bookmark);
  virtual int CompareBookmarks(const std::uint8_t* b1, const std::uint8_t* b2);
  virtual bool Locate(const std::string& keyFields, const std::vector<Variant>& keyValues, TLocateOptions options);
  virtual Variant Lookup(const std::string& keyFields, const std::vector<Variant>& keyValues,
                         const std::string& resultFields);
  virtual bool FindRecord(bool restart, bool goForward);
  virtual bool GetCurrentRecord(TRecordBuffer buffer);
  void Refresh();
  void Resync(bool exact);

  // ---- field data, called by the fields
  virtual bool GetFieldData(TField* field, void* buffer) = 0;
  virtual void SetFieldData(TField* field, const void* buffer) = 0;
  virtual std::unique_ptr<TBlobStreamBase> CreateBlobStream(TField* field, TBlobStreamMode mode);
  virtual TFieldClass GetFieldClass(TFieldType type);

  TRecordBuffer ActiveBuffer() const { return active_; }
  TRecordBuffer CalcBuffer() const { return calcBuffer_; }
  std::size_t CalcFieldsSize() const { return calcFieldsSize_; }
  std::size_t BookmarkSize = 0;

 protected:
  // ---- the cursor, implemented by derived classes
  virtual void OpenCursor();
  virtual void CloseCursor();
  virtual void InternalOpen() = 0;
  virtual void InternalClose() = 0;
  virtual bool IsCursorOpen() = 0;
  // A zero-filled block of RecordBufferSize bytes from new[]; the default frees with delete[].
  virtual TRecordBuffer AllocRecordBuffer() = 0;
  virtual void FreeRecordBuffer(TRecordBuffer& buffer) {
    delete[] buffer;
    buffer = nullptr;
  }
  virtual std::size_t GetRecordSize() = 0;
  // Bytes of one record buffer, for copies between buffers.
  virtual std::size_t RecordBufferSize() = 0;
  virtual void InternalInitRecord(TRecordBuffer buffer) = 0;
  virtual void ClearCalcFields(TRecordBuffer) {}
  virtual TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) = 0;
  virtual void InternalFirst() = 0;
  virtual void InternalLast() = 0;
  virtual void InternalRefresh() {}
  virtual void InternalEdit() {}
  virtual void InternalPost() = 0;
  virtual void InternalCancel() {}
  virtual void InternalAddRecord(TRecordBuffer buffer, bool append) = 0;
  virtual void InternalDelete() = 0;
  virtual void InternalGotoBookmark(const std::uint8_t* bookmark) = 0;
  virtual void InternalSetToRecord(TRecordBuffer buffer) = 0;
  virtual void InternalInitFieldDefs() = 0;
  virtual void InternalHandleException() {}
  virtual void GetBookmarkData(TRecordBuffer buffer, std::uint8_t* data) = 0;
  virtual void SetBookmarkData(TRecordBuffer buffer, const std::uint8_t* data) = 0;
  virtual TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) = 0;
  virtual void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag value) = 0;
  virtual void DoOnNewRecord();
  virtual void DataEvent(TDataEvent event, TField* field);

  // ---- helpers for derived classes
  void SetState(TDataSetState value);
  void CheckActive() const;
  void CreateFields();      // default fields from the field definitions
  void DestroyFields();     // default fields only
  bool DefaultFields() const { return defaultFields_; }
  void BindFields(bool binding);
  void CalculateFields(TRecordBuffer buffer);
  void CursorPosChanged() { cursorPosChanged_ = true; }
  void UpdateCursorPos();
  void ClearBuffers();
  void DoBeforeScroll() { if (BeforeScroll) BeforeScroll(*this); }
  void DoAfterScroll() { if (AfterScroll) AfterScroll(*this); }
  TDataSetState stateBeforeCalc_ = TDataSetState::dsInactive;
  void SetTempState(TDataSetState value) { stateBeforeCalc_ = state_; state_ = value; }
  void RestoreState() { state_ = stateBeforeCalc_; }
  void SetCalcBuffer(TRecordBuffer b) { calcBuffer_ = b; }

 private:
  void AllocateBuffers();
  void FreeBuffers();
  void StartNewRecord(bool append);
  void CheckCanModify();
  bool FetchInto(TRecordBuffer buffer, TGetMode mode);

  TDataSetState state_ = TDataSetState::dsInactive;
  std::vector<std::unique_ptr<TField>> fields_;
  bool defaultFields_ = false;
  TRecordBuffer active_ = nullptr;
  TRecordBuffer saved_ = nullptr;       // the record shown before Insert/Append
  TRecordBuffer temp_ = nullptr;        // scratch for fetches that may fail
  TRecordBuffer calcBuffer_ = nullptr;  // the record whose calculated fields are computed
  bool savedHadRecord_ = false;
  bool hasRecord_ = false;
  bool eof_ = true;
  bool bof_ = true;
  bool cursorPosChanged_ = false;
  std::size_t calcFieldsSize_ = 0;
};
