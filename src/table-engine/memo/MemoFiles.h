#pragma once
// Memo files: the text and BLOB contents of memo fields, kept beside the table
// in a .dbt (dBASE III, dBASE IV, dBASE 7) or .fpt (FoxPro) file. The record
// holds only the number of the memo's first block as right-aligned decimal
// text; block n starts at byte n * block size.
//
// Three layouts are read and extended:
// - dBASE III (0x83): 512-byte blocks; a memo is its text ended by 0x1A 0x1A,
//   zero-filled to whole blocks. Memos written by streams of other programs
//   may instead start with the dBASE IV block header; both forms are read.
// - dBASE IV and 7 (0x8B, 0x8C): a 24-byte header (next free block, base name,
//   258 at 18, block size at 20); each memo starts with FF FF 08 00 and its
//   length + 8; freed block groups form a chain from the header's first field
//   (each group's first 8 bytes: next group, length in blocks).
// - FoxPro (0xF5): a 512-byte big-endian header (next free block, block size
//   at 6); each memo starts with its type (1 = text) and its length.
// New memo files are always of the dBASE IV layout.
//
// Everything works on the current work area (WorkAreas.h) and reports failures
// through the engine's error state; a memo error first releases the memo
// header lock. Block numbers and lengths read from a memo file are checked
// against the file's size before anything is read or allocated.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "PlatformFile.h"
#include "tables/WorkAreas.h"

// Memo types: the table version bytes that announce a memo file.
enum : std::uint8_t {
  memoDbase3 = 0x83,
  memoDbase4 = 0x8B,
  memoDbase7 = 0x8C,
  memoFoxPro = 0xF5,
};

inline constexpr std::uint16_t MemoIoSize = 512;     // unit of the record filters on memo data
inline constexpr int MemoLineLimit = 1024;           // lines kept by GetMemo
inline constexpr std::size_t MemoReadLineWidth = 254;  // a read line holds at most 253 characters
inline constexpr std::int32_t OpenEndedCount = 0x7FFFFFFF;  // block count of a write of unknown size

// State of an open memo stream of the area (used by the blob streams). One
// per memo descriptor, so one open stream per work area at a time.
struct TBlobDescriptor {
  bool Active = false;
  std::uint8_t Mode = 0;            // 0 none, 1 read, 2 write
  std::int32_t Length = -1;         // bytes of data; -1 unknown
  std::int32_t DataStart = 0;       // file position of the first data byte
  std::int32_t HeaderSize = 0;      // 0 or 8
  std::int32_t Position = 0;        // from the data start
  std::int32_t Block = 0;           // the memo's first block
  std::int32_t Conversion = 0;      // -1 undecided, 0 none, 1 OEM <-> ANSI
  std::vector<std::uint8_t> Window; // MemoIoSize bytes while the area has a record filter
  std::int32_t WindowStart = 0x7FFFFFFF - 512;  // data offset of the loaded window
  std::int32_t WindowPending = 0;   // bytes of the window that hold memo data
  bool WindowDirty = false;         // the window holds bytes not yet written
  std::int32_t Extent = 0;          // write: bytes written so far (the highest end)
  std::int64_t AbortSize = -1;      // write at the end: the file size to go back to on failure
  std::uint32_t Generation = 0;     // tells the stream that opened it from a later one
  std::uint32_t FailedGeneration = 0;  // the last write that failed and was taken back
};
// The memo descriptor of a work area whose table has its memo file open.
struct TMemoInfo {
  PlatformFile File;
  std::string FileName;
  std::uint8_t MemoType = memoDbase4;
  std::uint16_t BlockSize = MemoBlockSize;
  bool HeaderLocked = false;
  TBlobDescriptor Blob;
  // Block whose first field was given the open end of a write of unknown
  // size (the header is block 0); -1 when none is pending. The write's end
  // (FinishOpenEndedWrite) or the close rewrites it from the file size.
  std::int64_t OpenEndLink = -1;
};

// Fills the memo hook table of the work areas and the expression evaluator's
// memo text reader. Call it after EngineStart.
void MemoStart();

// The current area's memo descriptor; null when there is none.
TMemoInfo* CurrentMemoInfo();

// ---------------------------------------------------------------- memo files

std::uint8_t GetMemoType();
// The memo file name of a table name (extension replaced by the memo type's).
std::string MemoFileNameOf(std::string_view tableName, std::uint8_t memoType);
void OpenMemofile(const std::string& tableName);
void CloseMemofile();
void CreateMemofile(const std::string& tableName);
void ZapMemofile(const std::string& tableName);
// True (and an error reported) when the current area has no table or no memo file.
bool CheckMemoField(std::string_view routine);

bool LockMemoHeader();
bool UnlockMemoHeader();
// Takes the header lock, pads the file to a whole block and positions at its
// end: the end position (513 for an empty dBASE III file), 0 on failure.
std::int64_t LockMemoPadAndSeekEOF(std::string_view routine);
bool MainHeaderWrite(std::uint32_t block);
// Next free block from the file size; releases the header lock.
void UpdateMemoHeader();
// Reads the 8-byte header at block and replaces block by the blocks the memo
// occupies (length field div block size + 1). Nothing for block <= 0.
void ReadGroupHeader(std::int32_t& block, std::uint8_t header[8]);
// The 8-byte block header of a memo of length bytes at byte position.
bool WriteGroupHeader(std::int64_t position, std::uint32_t length);
// dBASE IV and 7: records bytes div block size + 1 blocks from block as free.
void FreeMemoBlocks(std::int32_t block, std::uint32_t bytes);
// dBASE IV and 7: count consecutive blocks, OldBlock's kept when they suffice;
// the first block, 0 on failure. A taken free group leaves the chain.
std::int32_t AllocMemoBlocks(std::int32_t count, std::int32_t oldBlock, std::string_view routine);
// Ends a write of unknown size: the link that holds its open end becomes the
// file's size in blocks, so no reader sees 0x7FFFFFFF as the next free block.
void FinishOpenEndedWrite();

// ---------------------------------------------------------------- memo contents

// Reads memo block of the current area (its data without block header or end
// mark); false with the engine error set when it cannot be read. A block of 0
// is an empty memo.
bool ReadMemoBytes(std::int32_t block, std::string& data, std::string_view routine);
// Stores data as a new memo in the file's own form (dBASE III: text ended by
// 0x1A 0x1A, refused when it holds a 0x1A; dBASE IV/7: reusing oldBlock's
// blocks when they suffice, else from the free chain or the end; FoxPro: at the
// end). Result: the new block, 0 on failure.
std::int32_t StoreMemoBytes(std::string_view data, std::int32_t oldBlock, std::string_view routine);

// ---------------------------------------------------------------- blob streams
// A memo read or written as a stream through the area's blob descriptor.
// Reading follows the memo's stored form; writing stores a new memo at the
// end of the file in the file's own form (dBASE III: text ended by 1A 1A, a
// 1A refused; others: the 8-byte block header), finished by
// DestroyBlobDescriptor. A failure sets the engine error (detail: block, memo
// file name, record number, routine), takes back a write and resets the
// descriptor; the operation gives 0.

// Resets the blob descriptor; withWindow keeps a MemoIoSize window buffer
// (for areas with record filters), otherwise it is released.
void CreateMemoDescriptor(bool withWindow);
// Opens the area's stream on memo block (mode 1 read, 2 write a new memo of
// unannounced size); oem leaves the OEM/ANSI conversion to the first piece's
// text test. A stream still open on the area is finished first. Result as
// CreateBlobDescriptor.
std::int32_t OpenBlobStream(bool oem, std::int32_t block, std::uint8_t mode);
// Prepares reading memo block (mode 1) or writing a new memo of size bytes
// (mode 2; 0 or less: unannounced). Result: the memo's block, negated for
// dBASE III files; 0 on failure (and for reading block 0, an empty memo).
std::int32_t CreateBlobDescriptor(std::int32_t block, std::uint8_t mode, std::int32_t size);
std::int32_t ReadBlobStream(void* buffer, std::int32_t count);
std::int32_t WriteBlobStream(const void* buffer, std::int32_t count);
// Origin 0 from the beginning, 1 from the position, 2 from the end; the new
// position (never negative).
std::int32_t SeekBlobStream(std::int32_t offset, int origin);
// Finishes a write (block header or end mark, next free block, header lock)
// and resets the descriptor.
void DestroyBlobDescriptor();
// Text test of the conversion: every byte at least 32 or one of 9, 10, 13,
// 15, 20, 21; an empty piece is text.
bool IsBlobText(const std::uint8_t* bytes, std::size_t n);

// ---------------------------------------------------------------- memo lines
// The process-wide line array of GetMemo: lines 1..MemoLineCount(); the end
// kind of each line: 13 hard return, 141 soft return, 0 wrapped or last.
bool GetMemo(std::int32_t block, int maxLines);
int MemoLineCount();
std::optional<std::string> MemoLine(int n);
std::uint8_t MemoLineEnd(int n);
void FreeMemoLines();

// A line-oriented text device over one memo of one work area. Reset then
// ReadLn/Eof read the memo named by *block as lines (lines joined by soft
// returns or wrapping come back as one); Rewrite or Append, then Write/WriteLn
// and Close write a new memo and store its block number in *block. Failures
// raise EInOutError with the device's result: 8 no line array, 100 the memo
// could not be read, 101 too many lines or the memo could not be written, 102
// an unsupported mode, 103 not open, 104 no line array.
struct TMemoTextFile {
  enum class TMode { Closed, Input, Output };
  std::uint8_t Area = 0;
  std::int32_t* Block = nullptr;
  TMode Mode = TMode::Closed;

  void Reset();
  void Rewrite();
  void Append();
  bool Eof() const;
  std::string ReadLn();
  void Write(std::string_view text);
  void WriteLn(std::string_view text);
  void Close();

  std::vector<std::string> Lines;     // lines of the memo (read) or written so far
  std::vector<std::uint8_t> Ends;     // their end kinds
  std::size_t Next = 0;               // next line to deliver
  std::string Assembly;               // the line being written
};

// Binds file to the current area and block; true (error reported) when the
// area has no memo file.
bool AssignMemo(TMemoTextFile& file, std::int32_t* block);
// The memo's text as ReadLn gives it, lines joined by CR LF; nullopt when it
// cannot be read.
std::optional<std::string> MemoText(std::uint8_t area, std::int32_t block);

// Stores text (trailing blanks and control characters removed) as a new memo;
// 0 for text with nothing else, or on failure.
std::int32_t AddMemo(const std::string& text);
// Writes lines with their end kinds (and a rest without line end) as the memo
// that replaces block; the new block, 0 on failure or when there is nothing.
std::int32_t EditMemo(std::int32_t block, const std::vector<std::string>& lines,
                      const std::vector<std::uint8_t>& ends, const std::string& rest);
// Copies memo block of sourceArea's memo file into the current area's; the
// block in the target (the same number with sameBlock), 0 for block 0 or on failure.
std::int32_t CopyMemo(std::uint8_t sourceArea, std::int32_t block, bool sameBlock);
// Rewrites the memo file with only the memos the records refer to.
void PackMemofile();
