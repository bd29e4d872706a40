#pragma once
// The dataset over one work area of the engine: the table operations carried
// out with the work-area API, the conversion between the area's typed record
// and the dataset's record image, field definitions from the table's fields,
// and the field list (DbfFields) from which a missing table is created.
//
// Dataset record image: byte 0 the deleted flag (1 deleted), then for each
// field with a name, in table order: C length + 1 (length byte and
// characters), N/F with decimals 8 (double), without decimals 4 (32-bit
// integer; 8, a 64-bit integer, for fields wider than 9 digits, as in the
// typed record), D 8 (date serial, 0 = blank), L 2 (the boolean byte, then
// 0), M/B/G/P 4 (memo block number).
//
// Every engine call first selects the dataset's own area (SelectArea): the
// engine works on one current area for the whole process.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tables/DbfFile.h"
#include "datasets/DatasetBase.h"

enum class TTableLanguage { tlOem = 0, tlAnsi = 1 };

// One field of the open table.
struct TTableField {
  std::string Name;
  char Type = 'C';
  std::uint16_t Length = 0;
  std::uint16_t Decimals = 0;
  std::uint16_t Offset = 0;  // of the value in the typed record
};

class TEngineDataset;

// The open table's fields and the typed record they live in.
class TDbfFieldProps {
 public:
  explicit TDbfFieldProps(TEngineDataset& dataSet);
  int Count() const { return static_cast<int>(fields_.size()); }
  const std::string& Name(int n) const { return fields_.at(static_cast<std::size_t>(n - 1)).Name; }
  char Type(int n) const { return fields_.at(static_cast<std::size_t>(n - 1)).Type; }
  std::uint16_t Length(int n) const { return fields_.at(static_cast<std::size_t>(n - 1)).Length; }
  std::uint16_t Decimals(int n) const { return fields_.at(static_cast<std::size_t>(n - 1)).Decimals; }
  std::uint16_t Offset(int n) const { return fields_.at(static_cast<std::size_t>(n - 1)).Offset; }
  // The value of field n in the typed record; 0 gives the record itself.
  std::uint8_t* Address(int n);
  std::uint16_t ImageSize() const { return imageSize_; }  // 0: the area's own typed record

 private:
  std::uint8_t* image_ = nullptr;
  std::uint16_t imageSize_ = 0;
  std::vector<std::uint8_t> copy_;
  std::vector<TTableField> fields_;
};

// The widest number field the dataset components take, and create from a
// field list: a width the field descriptor holds, as for character fields.
inline constexpr int MaxNumberFieldWidth = 254;

// Field classes of the engine's datasets: sizes are the table's field widths.
// A number field whose stored text holds no number (blanks, or asterisks)
// shows as an empty text while its value is still the 0 it reads as, so that
// it is not taken for a real 0; its value stays the engine's reading.
class TEngineIntegerField : public TIntegerField {
 public:
  std::string DisplayText() const override;

 protected:
  void CheckTypeSize(int size) override;
};
class TEngineLargeintField : public TLargeintField {
 public:
  std::string DisplayText() const override;

 protected:
  void CheckTypeSize(int size) override;
};
class TEngineFloatField : public TFloatField {
 public:
  std::string DisplayText() const override;

 protected:
  void CheckTypeSize(int size) override;
};
// Shows and takes dates in the engine's date picture.
class TEngineDateField : public TDateField {
 public:
  std::string DisplayText() const override;
  std::string AsString() const override { return DisplayText(); }
  void SetAsString(const std::string& value) override;
};

// Date text of the engine's picture -> date serial; 0 for a blank or invalid text.
double DateTextToSerial(const std::string& text);
// Date serial -> date text of the engine's picture; the blank picture for 0;
// empty when the serial is no date the picture can show.
std::string SerialToDateText(double serial);

// Told when the application must end (a dataset used while closed).
extern std::function<void()> TerminateApplicationHook;

class TEngineDataset : public TDatasetBase {
 public:
  TEngineDataset();
  explicit TEngineDataset(bool designing);
  ~TEngineDataset() override;

  std::vector<std::string> DbfFields;
  std::string DbfFileName;
  bool ShowProgress = true;
  TTableLanguage TableLanguage = TTableLanguage::tlOem;
  bool HideDeletedRecs = false;
  // How the table is made from DbfFields and opened: with WorkFiles, as a
  // write's work table (TTableFileRule: made only where nothing stands, with
  // the ownership given), it and its memo file and index opened only where
  // their names are no links.
  TTableFileRule FileRule;

  std::uint8_t WorkArea() const { return workArea_; }
  bool DesignMode() const { return designMode_; }
  TDbfFieldProps* FieldProps() const { return fieldProps_.get(); }

  // Selects the dataset's area; on a closed dataset error 1103 and the end of the application.
  // routineName ends the error's text ("[Dbf9.QdiGetRecord]"): the table operations keep the
  // routine names their errors have always shown.
  virtual void SelectArea(const std::string& routineName);
  virtual bool UsesEngine() { return !designMode_; }
  // The engine is at the beginning and at the end of the table at once.
  bool s_IsEmptyDbf();
  int SafeGo(std::int32_t recNo);
  void DirectOpenClose(bool open);
  void Post() override;
  TFieldClass GetFieldClass(TFieldType type) override;

  // The table named by DbfFileName from DbfFields; true when it was created
  // (made, when given, gets the files made).
  bool CreateFromFieldList(TMadeTable* made = nullptr);
  // DbfFields from the table open in the current area (design mode).
  void RefillFieldList();

  // After every change made on the engine's side.
  void ResyncFromEngine();

  // Whether the stored text of a number field held no number (blanks or
  // asterisks) when its record was read into the buffer the field reads now.
  bool StoredNoNumber(const TField& field);

 protected:
  virtual bool OpenWorkArea(const std::string& fileName) = 0;
  virtual void s_AppendWithLock() = 0;
  virtual void s_DeleteWithLock() = 0;
  virtual void s_RestoreWithLock() = 0;
  virtual void s_ReplaceWithLock() = 0;
  // Whether the last s_AppendWithLock gave up for want of its lock (the
  // record stays in insert for another try).
  virtual bool AppendRefused() const { return false; }

  std::string ErrorCodeText(int code) override;
  bool IsTableEmpty() override;
  int TableSetToBegin() override;
  int TableSetToEnd() override;
  int TableOpen() override;
  int TableClose() override;
  std::int32_t TableGetRecordCount() override;
  int TableForceReread() override;
  int TableAppendRecord(TRecordBuffer buffer) override;
  int TableInsertRecord(TRecordBuffer buffer) override;
  int TableDeleteRecord() override;
  int TableInitRecord(TRecordBuffer buffer) override;
  int TableUpdateRecord(TRecordBuffer buffer) override;
  std::uint16_t TableGetRecordSize() override;
  int TableGetRecord(TRecordBuffer buffer, std::int32_t& recNo) override;
  int TableGetNextRecord(TRecordBuffer buffer, std::int32_t& recNo) override;
  int TableGetPriorRecord(TRecordBuffer buffer, std::int32_t& recNo) override;
  int TableGetFieldData(TField* field, TRecordBuffer recordBuffer, bool& isBlank, void* data) override;
  int TableSetFieldData(TField* field, TRecordBuffer recordBuffer, const void* data) override;
  int TableSetRecNo(std::int32_t recNo) override;
  bool TableLocateRecord(const std::string& keyFields, const std::vector<Variant>& keyValues, bool moveCursor,
                       TLocateOptions options) override;
  std::uint16_t TableGetBookmarkSize() override { return 4; }
  int TableGotoBookmark(const std::uint8_t* bookmark) override;
  int TableSetToBookmark(std::uint8_t* bookmark) override;
  int TableCompareBookmarks(const std::uint8_t* b1, const std::uint8_t* b2, int& result) override;

  TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) override;
  void InternalOpen() override;
  void InternalCancel() override;
  void InternalInitFieldDefs() override;
  void CloseCursor() override;

  bool atBegin_ = false;
  bool atEnd_ = false;

  // Typed record <-> record image.
  void ReadTypedRecord(TRecordBuffer buffer);
  void WriteTypedRecord(TRecordBuffer buffer, int onlyField = 0);
  // Offset of table field n's value in the record image; -1 when it has none.
  int ImageOffset(int n) const;

 private:
  bool OpenTable(const std::string& fileName);

  std::uint8_t workArea_ = 0;
  std::uint16_t imageSize_ = 0;
  bool designMode_ = false;
  std::unique_ptr<TDbfFieldProps> fieldProps_;
  std::vector<int> offsets_;  // per table field number (index 0 unused)
  // Each buffer ends with one byte per table field, 1 where the field's
  // stored text held no number (StoredNoNumber); 0: no such bytes.
  std::uint16_t noNumberStart_ = 0;
  bool readingWholeBuffer_ = false;  // GetRecord reads into a buffer with those bytes
  // Fields (by position) given a value in the record being edited, until it
  // is posted, cancelled or left: the post writes them as set, also where the
  // value reads like the stored text (false over an unknown logical, 0 over a
  // blank number, 1.23 over 1.23456 in a field of two decimals).
  std::vector<bool> fieldsSet_;
  // Fields (by position) cleared in the record being edited, and not given a
  // value since, and a new record's logicals and numbers not given one yet:
  // the post writes them blank, as a missing value is stored.
  std::vector<bool> fieldsCleared_;
  bool FieldSet(int n) const {
    return n >= 1 && static_cast<std::size_t>(n) <= fieldsSet_.size() && fieldsSet_[static_cast<std::size_t>(n - 1)];
  }
  void ForgetFieldEdits() {
    fieldsSet_.clear();
    fieldsCleared_.clear();
  }
};

// The dataset unit's start: separators and date picture from the platform's
// regional settings.
void ApplyRegionalSettings();

// One definition of a field list, with the numbers as read (they may lie
// outside what a table field can hold).
struct TFieldListDef {
  std::string Name;
  char Type = 'C';
  int Length = 0;
  int Decimals = 0;
  bool operator==(const TFieldListDef&) const = default;
};
// One line of a field list: false when it has not exactly three commas.
// Skip is set for a line of type "X"; Field holds the corrected definition.
struct TFieldListLine {
  TFieldListDef AsRead;
  TFieldListDef Field;
  bool Skip = false;
};
bool ReadFieldListLine(const std::string& line, TFieldListLine& out);
// The corrections of a definition (memo kinds, unknown types, widths, decimals).
TFieldListDef CorrectFieldDefinition(const TFieldListDef& f);
