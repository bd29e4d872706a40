#pragma once
// Pieces shared by the memo unit's source files; not for other units.
#include <cstdint>
#include <string>
#include <string_view>

#include "memo/MemoFiles.h"

namespace memo_detail {

// How one memo is stored: with an 8-byte block header (FoxPro, dBASE IV/7,
// dBASE III memos written by streams) or as dBASE III text ended by 0x1A.
struct TMemoForm {
  bool Headered = true;
  std::uint32_t FoxType = 1;  // FoxPro's memo type word: 1 text
};

std::uint32_t GetLE32(const std::uint8_t* p);
std::uint32_t GetBE32(const std::uint8_t* p);
void PutLE32(std::uint8_t* p, std::uint32_t v);
void PutBE32(std::uint8_t* p, std::uint32_t v);
std::int64_t FileSizeOf(const TMemoInfo& mi);
int ReadAt(TMemoInfo& mi, std::int64_t pos, void* buf, std::size_t n, std::size_t& got);
int WriteAt(TMemoInfo& mi, std::int64_t pos, const void* buf, std::size_t n);
// The first block that may hold a memo (after the file's header).
std::int64_t FirstDataBlock(const TMemoInfo& mi);
// The bytes of an empty memo file of that type.
std::string EmptyMemoHeader(std::uint8_t type, std::uint16_t blockSize, std::string_view memoName);
// Releases the header lock of the current area, then sets the error.
void MemoError(std::uint16_t code, const std::string& detail);
// Reads one memo (block may be negative); where ends the error detail.
bool ReadMemoFrom(TMemoInfo& mi, const TRecordFilter& readFilter, std::int32_t block, std::string& data,
                  TMemoForm& form, const std::string& where);
// Writes data as one memo in the given form at block.
bool PutMemoAt(TMemoInfo& mi, const TRecordFilter& writeFilter, std::int64_t block, std::string_view data,
               const TMemoForm& form, const std::string& where);
// The area when it has a memo file open, else null.
TWorkArea* AreaWithMemo(std::uint8_t area);
// Before the memo file of an area's table opens: a pack stopped after its
// journal was written is finished (the table takes the packed numbers, the
// packed file the memo file's name); one stopped before leaves only its
// packed file, which is removed. Only a pack's files that can have come
// from a pack entitled to the change are obeyed: where another user's
// file stands at a pack's names, nothing there is changed and leftAlone
// gets the words for it (which file, whose). ioOk, or the code of a failed
// change.
int RecoverInterruptedPack(TWorkArea& a, const std::string& memoName, std::string& leftAlone);

}  // namespace memo_detail
