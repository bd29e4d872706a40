#pragma once
// The abstract dataset of the table components: the platform dataset's
// record-buffer protocol carried out through the Qdi operations, which return
// a result code instead of raising. A derived class implements them on a
// table (TQdDataSet, EngineDataset.h).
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

// Result codes of the Qdi operations besides 0 (success) and engine codes.
enum : int {
  qdiOpenFailed = 1401,    // opening failed and the engine gave no code
  qdiAtBegin = 1402,       // the cursor is before the first record
  qdiAtEnd = 1403,         // the cursor is after the last record
  qdiNoFileName = 1404,    // no table file name is set
};

// The exception of a failed Qdi operation.
class EQdDatasetError : public EDatabaseError {
 public:
  using EDatabaseError::EDatabaseError;
};

class TQdPrimDataset : public TDataSet {
 public:
  TQdPrimDataset();
  ~TQdPrimDataset() override;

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
  // ---- the Qdi operations
  virtual std::string ErrorCodeText(int code);
  virtual bool IsTableEmpty();
  virtual int QdiSetToBegin() = 0;
  virtual int QdiSetToEnd() = 0;
  virtual int QdiOpenTable() = 0;
  virtual int QdiCloseTable() = 0;
  virtual std::int32_t QdiGetRecordCount() = 0;
  virtual int QdiForceReread() = 0;
  virtual int QdiAppendRecord(TRecordBuffer buffer) = 0;
  virtual int QdiInsertRecord(TRecordBuffer buffer) = 0;
  virtual int QdiDeleteRecord() = 0;
  virtual int QdiInitRecord(TRecordBuffer buffer) = 0;
  virtual int QdiUpdateRecord(TRecordBuffer buffer) = 0;
  virtual std::uint16_t QdiGetRecordSize() = 0;
  virtual int QdiGetRecord(TRecordBuffer buffer, std::int32_t& recNo) = 0;
  virtual int QdiGetNextRecord(TRecordBuffer buffer, std::int32_t& recNo) = 0;
  virtual int QdiGetPriorRecord(TRecordBuffer buffer, std::int32_t& recNo) = 0;
  virtual int QdiGetFieldData(TField* field, TRecordBuffer recordBuffer, bool& isBlank, void* data) = 0;
  virtual int QdiSetFieldData(TField* field, TRecordBuffer recordBuffer, const void* data) = 0;
  virtual int QdiSetRecNo(std::int32_t recNo) = 0;
  virtual bool QdiLocateRecord(const std::string& keyFields, const std::vector<Variant>& keyValues,
                               bool moveCursor, TLocateOptions options) = 0;
  virtual std::uint16_t QdiGetBookmarkSize() = 0;
  virtual int QdiGotoBookmark(const std::uint8_t* bookmark) = 0;
  virtual int QdiSetToBookmark(std::uint8_t* bookmark) = 0;
  virtual int QdiCompareBookmarks(const std::uint8_t* b1, const std::uint8_t* b2, int& result) = 0;

  // Raises the exception of a result code; 0 does nothing.
  void CheckQdi(int code);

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

 private:
  // The buffer GetFieldData and SetFieldData work on in the current state; null when none.
  TRecordBuffer FieldRecordBuffer();
};
