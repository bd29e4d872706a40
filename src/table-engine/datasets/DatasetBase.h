#pragma once
// The abstract dataset of the table components: the platform dataset's
// record-buffer protocol carried out through the table operations, which return
// a result code instead of raising. A derived class implements them on a
// table (TEngineDataset, EngineDataset.h).
//
// Record buffer, zero-filled when allocated, in order: the record image
// (GetRecordSize bytes), the calculated-field area (a presence byte and the
// data of each calculated field), 4 bytes per blob field (reserved), the
// 32-bit record number, one reserved byte, the bookmark flag byte, and the
// bookmark data.
#include <cstdint>
#include <string>
#include <vector>

#include "DataSet.h"

// Result codes of the table operations besides 0 (success) and engine codes.
enum : int {
  tableOpenFailed = 1401,   // opening failed and the engine gave no code
  tableAtBegin = 1402,      // the cursor is before the first record
  tableAtEnd = 1403,        // the cursor is after the last record
  tableNoFileName = 1404,   // no table file name is set
};

// The exception of a failed table operation.
class EDatasetError : public EDatabaseError {
 public:
  using EDatabaseError::EDatabaseError;
};

class TDatasetBase : public TDataSet {
 public:
  TDatasetBase();
  ~TDatasetBase() override;

  int GetRecNo() override;
  void SetRecNo(int value) override;
  int GetRecordCount() override;
  bool IsSequenced() override { return !Filtered; }
  int CompareBookmarks(const std::uint8_t* b1, const std::uint8_t* b2) override;
  bool BookmarkValid(const std::uint8_t* bookmark) override;
  bool GetCurrentRecord(TRecordBuffer buffer) override;
  bool GetFieldData(TField* field, void* buffer) override;
  void SetFieldData(TField* field, const void* buffer) override;
  bool FindRecord(bool restart, bool goForward) override;
  bool Locate(const std::string& keyFields, const std::vector<Variant>& keyValues, TLocateOptions options) override;
  Variant Lookup(const std::string& keyFields, const std::vector<Variant>& keyValues,
                 const std::string& resultFields) override;

  // The record number held by a buffer.
  std::int32_t BufferRecNo(TRecordBuffer buffer) const;

 protected:
  // ---- the table operations
  virtual std::string ErrorCodeText(int code);
  virtual bool IsTableEmpty();
  virtual int TableSetToBegin() = 0;
  virtual int TableSetToEnd() = 0;
  virtual int TableOpen() = 0;
  virtual int TableClose() = 0;
  virtual std::int32_t TableGetRecordCount() = 0;
  virtual int TableForceReread() = 0;
  virtual int TableAppendRecord(TRecordBuffer buffer) = 0;
  virtual int TableInsertRecord(TRecordBuffer buffer) = 0;
  virtual int TableDeleteRecord() = 0;
  virtual int TableInitRecord(TRecordBuffer buffer) = 0;
  virtual int TableUpdateRecord(TRecordBuffer buffer) = 0;
  virtual std::uint16_t TableGetRecordSize() = 0;
  virtual int TableGetRecord(TRecordBuffer buffer, std::int32_t& recNo) = 0;
  virtual int TableGetNextRecord(TRecordBuffer buffer, std::int32_t& recNo) = 0;
  virtual int TableGetPriorRecord(TRecordBuffer buffer, std::int32_t& recNo) = 0;
  virtual int TableGetFieldData(TField* field, TRecordBuffer recordBuffer, bool& isBlank, void* data) = 0;
  virtual int TableSetFieldData(TField* field, TRecordBuffer recordBuffer, const void* data) = 0;
  virtual int TableSetRecNo(std::int32_t recNo) = 0;
  virtual bool TableLocateRecord(const std::string& keyFields, const std::vector<Variant>& keyValues,
                               bool moveCursor, TLocateOptions options) = 0;
  virtual std::uint16_t TableGetBookmarkSize() = 0;
  virtual int TableGotoBookmark(const std::uint8_t* bookmark) = 0;
  virtual int TableSetToBookmark(std::uint8_t* bookmark) = 0;
  virtual int TableCompareBookmarks(const std::uint8_t* b1, const std::uint8_t* b2, int& result) = 0;

  // Raises the exception of a result code; 0 does nothing.
  void CheckTableResult(int code);

  // ---- the platform dataset's protocol
  void OpenCursor() override;
  void CloseCursor() override;
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() override { return cursorOpen_; }
  TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(TRecordBuffer& buffer) override;
  std::size_t GetRecordSize() override { return recordSize_; }
  std::size_t RecordBufferSize() override { return bufferSize_; }
  void InternalInitRecord(TRecordBuffer buffer) override;
  void ClearCalcFields(TRecordBuffer buffer) override;
  TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) override;
  void InternalFirst() override;
  void InternalLast() override;
  void InternalRefresh() override;
  void InternalEdit() override;
  void InternalPost() override;
  void InternalAddRecord(TRecordBuffer buffer, bool append) override;
  void InternalDelete() override;
  void InternalGotoBookmark(const std::uint8_t* bookmark) override;
  void InternalSetToRecord(TRecordBuffer buffer) override;
  void GetBookmarkData(TRecordBuffer buffer, std::uint8_t* data) override;
  void SetBookmarkData(TRecordBuffer buffer, const std::uint8_t* data) override;
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) override;
  void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag value) override;
  void DoOnNewRecord() override;

  std::uint16_t recordSize_ = 0;
  std::uint16_t blobStart_ = 0;
  std::uint16_t recNoStart_ = 0;
  std::uint16_t bookmarkStart_ = 0;
  std::uint16_t bufferSize_ = 0;
  bool cursorOpen_ = false;

  // The buffer GetFieldData and SetFieldData work on in the current state; null when none.
  TRecordBuffer FieldRecordBuffer();
};
