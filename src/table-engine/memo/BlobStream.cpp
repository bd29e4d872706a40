// TBlobStream over the memo unit's blob routines.
#include "memo/BlobStream.h"

#include <exception>

#include "tables/WorkAreas.h"
#include "memo/MemoFiles.h"
#include "base/EngineState.h"

TBlobStream::TBlobStream(TBlobBinding binding, TMode mode, bool oem)
    : binding_(std::move(binding)), mode_(mode) {
  Select("CreateBlobStream");
  if (binding_.BlockSlot == nullptr) return;  // no field number: nothing to stream
  TWorkArea* a = CurrentWorkAreaRecord();
  if (a == nullptr || !a->MemoInfo) {
    CheckMemoField("CreateBlobDescriptor");
    return;
  }
  memo_ = a->MemoInfo;
  oldBlock_ = *binding_.BlockSlot;
  if (mode_ == bmRead) {
    OpenBlobStream(oem, oldBlock_, 1);
  } else {
    const std::int32_t block = OpenBlobStream(oem, 0, 2);
    // The record keeps the block's number; the sign only tells a dBASE III file.
    if (block != 0) *binding_.BlockSlot = block < 0 ? -block : block;
  }
  a = CurrentWorkAreaRecord();
  if (a != nullptr && a->MemoInfo && a->MemoInfo->Blob.Active) {
    open_ = true;
    generation_ = a->MemoInfo->Blob.Generation;
  }
}

TBlobStream::~TBlobStream() {
  try {
    Close();
  } catch (...) {
    // The engine's error state keeps the failure; a destructor must not throw.
  }
}

void TBlobStream::Select(std::string_view routine) {
  if (binding_.SelectArea) {
    binding_.SelectArea(routine);
  } else {
    ::Select(binding_.Area);
  }
}

bool TBlobStream::Owns() {
  if (!open_) return false;
  TWorkArea* a = CurrentWorkAreaRecord();
  const auto mi = memo_.lock();
  return a != nullptr && mi && a->MemoInfo == mi && mi->Blob.Active && mi->Blob.Generation == generation_;
}

std::int32_t TBlobStream::Read(void* buffer, std::int32_t count) {
  Select("ReadBlobStream");
  return Owns() ? ReadBlobStream(buffer, count) : 0;
}

std::int32_t TBlobStream::Write(const void* buffer, std::int32_t count) {
  Select("WriteBlobStream");
  if (!Owns()) return 0;
  const std::int32_t written = WriteBlobStream(buffer, count);
  if (written > 0) modified_ = true;
  return written;
}

std::int32_t TBlobStream::Seek(std::int32_t offset, int origin) {
  Select("SeekBlobStream");
  return Owns() ? SeekBlobStream(offset, origin) : 0;
}

std::int32_t TBlobStream::Position() { return Seek(0, 1); }

std::int32_t TBlobStream::Size() {
  const std::int32_t at = Position();
  const std::int32_t size = Seek(0, 2);
  Seek(at, 0);
  return size;
}

void TBlobStream::Close() {
  if (closed_) return;
  closed_ = true;
  Select("DestroyBlobStream");
  if (mode_ != bmRead && binding_.BlockSlot != nullptr) {
    const bool owned = Owns();
    const auto mi = memo_.lock();
    const bool failed = open_ && mi && mi->Blob.FailedGeneration == generation_;
    if (!open_ || failed) {
      // The write never started or was taken back: the field keeps its memo.
      if (*binding_.BlockSlot != oldBlock_) *binding_.BlockSlot = oldBlock_;
      modified_ = false;
    } else if (owned && !modified_ && *binding_.BlockSlot != 0) {
      // Writing an empty value clears the memo.
      *binding_.BlockSlot = 0;
      modified_ = true;
    }
    // With its table closed the record cannot be stored any more.
    if (binding_.StoreRecord && (!open_ || mi)) binding_.StoreRecord();
    Select("DestroyBlobStream");
    if (owned) {
      DestroyBlobDescriptor();
      if (mi && mi->Blob.FailedGeneration == generation_) {
        // Finishing failed and the memo was taken back.
        *binding_.BlockSlot = oldBlock_;
        modified_ = false;
        if (binding_.StoreRecord) binding_.StoreRecord();
      }
    }
  } else if (Owns()) {
    DestroyBlobDescriptor();
  }
  if (modified_ && binding_.FieldChanged) {
    try {
      binding_.FieldChanged();
    } catch (...) {
      // The field-change event belongs to the application; its failure does
      // not undo the stored memo.
      if (binding_.HandleException) binding_.HandleException(std::current_exception());
    }
  }
}
