#pragma once
// TBlobStream: a memo field of a dataset's current record as a stream. It
// reads the memo the field's block number names, or writes a new memo whose
// block number goes into the record buffer at once. The dataset side (its
// area selection, the record buffer, putting the record into edit state and
// the field-change event) comes in through TBlobBinding, so the stream
// stands on the memo unit alone.
//
// Engine failures go to the engine's error state (and raise or halt under
// automatic checking); a failed write gives 0 and puts the field's previous
// block number back. Destruction finishes the stream quietly; Close does the
// same and lets an engine exception through.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string_view>

struct TMemoInfo;

struct TBlobBinding {
  std::uint8_t Area = 0;                // the dataset's work area
  // The field's 32-bit block number in the dataset's active record buffer;
  // null for a field without field number (calculated or lookup).
  std::int32_t* BlockSlot = nullptr;
  // Makes the dataset's area current before each engine call; null: Select(Area).
  std::function<void(std::string_view routine)> SelectArea;
  // A write stream's end: the dataset into edit state and its active buffer
  // copied to the engine record.
  std::function<void()> StoreRecord;
  // Raised when the stream changed the field.
  std::function<void()> FieldChanged;
  // Receives what FieldChanged throws (the application's exception handler);
  // null: it is dropped, the memo stays stored.
  std::function<void(std::exception_ptr)> HandleException;
};

class TBlobStream {
 public:
  enum TMode : std::uint8_t { bmRead = 0, bmWrite = 1, bmReadWrite = 2 };

  TBlobStream(TBlobBinding binding, TMode mode, bool oem);
  ~TBlobStream();
  TBlobStream(const TBlobStream&) = delete;
  TBlobStream& operator=(const TBlobStream&) = delete;

  std::int32_t Read(void* buffer, std::int32_t count);
  std::int32_t Write(const void* buffer, std::int32_t count);
  // Origin 0 from the beginning, 1 from the position, 2 from the end.
  std::int32_t Seek(std::int32_t offset, int origin);
  std::int32_t Size();
  std::int32_t Position();
  // Finishes the stream (a write stores its memo); later calls do nothing.
  void Close();
  bool Modified() const { return modified_; }
  TMode Mode() const { return mode_; }

 private:
  void Select(std::string_view routine);
  // True while the area's blob descriptor is still this stream's.
  bool Owns();

  TBlobBinding binding_;
  TMode mode_;
  bool modified_ = false;
  bool open_ = false;        // a descriptor was opened for this stream
  bool closed_ = false;
  std::uint32_t generation_ = 0;
  std::int32_t oldBlock_ = 0;  // the field's block before a write
  std::weak_ptr<TMemoInfo> memo_;
};
