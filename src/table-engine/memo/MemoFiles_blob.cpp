// Blob streams: one memo of the current area read or written piece by piece
// through the area's blob descriptor, with OEM/ANSI conversion decided by the
// first piece and the area's record filters applied in MemoIoSize windows
// aligned as the memo unit's own reader and writer align them (from the data
// start, the last piece with its own length).
#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "CodePages.h"
#include "tables/WorkAreas.h"
#include "memo/MemoFiles.h"
#include "memo/MemoFiles_internal.h"
#include "base/EngineState.h"
#include "tables/DbfFile.h"
#include "base/Utilities.h"

using namespace memo_detail;

namespace {

constexpr std::int32_t NoWindow = 0x7FFFFFFF - 512;
constexpr std::int32_t PieceSize = 32767;
constexpr std::int64_t MaxPosition = std::numeric_limits<std::int32_t>::max();

std::uint32_t GenerationCounter = 0;

bool IsDbase4Type(std::uint8_t t) { return t == memoDbase4 || t == memoDbase7; }

bool HasFilter(const TWorkArea& a) { return static_cast<bool>(a.Dbf.ReadFilter) || static_cast<bool>(a.Dbf.WriteFilter); }

void ResetBlob(TBlobDescriptor& b, bool withWindow) {
  b.Active = false;
  b.Mode = 0;
  b.Length = -1;
  b.DataStart = 0;
  b.HeaderSize = 0;
  b.Position = 0;
  b.Block = 0;
  b.Conversion = 0;
  b.WindowStart = NoWindow;
  b.WindowPending = 0;
  b.WindowDirty = false;
  b.Extent = 0;
  b.AbortSize = -1;
  if (withWindow) {
    b.Window.assign(MemoIoSize, 0);
  } else {
    b.Window.clear();
    b.Window.shrink_to_fit();
  }
}

std::string BlobWhere(const TWorkArea& a, const TMemoInfo& mi, std::int32_t block, std::string_view routine) {
  return std::to_string(block) + " " + mi.FileName + " Record # " + std::to_string(a.Dbf.RecordNumber) + " [" +
         std::string(routine) + "]";
}

// Takes back a write that cannot be finished: a memo placed at the end of the
// file is cut off again, and a dBASE IV open end gets the file's true size.
void TakeBackWrite(TMemoInfo& mi, TBlobDescriptor& b) {
  if (b.AbortSize >= 0) mi.File.Truncate(static_cast<std::uint64_t>(b.AbortSize));
  FinishOpenEndedWrite();
  b.FailedGeneration = b.Generation;
}

// Reports a failure of a blob routine: the write is taken back, the
// descriptor reset, the header lock released and the engine error set.
void BlobFail(std::uint16_t code, std::string_view routine, const std::string& extra = {}) {
  TWorkArea* a = CurrentWorkAreaRecord();
  if (a == nullptr || !a->MemoInfo) {
    CheckMemoField(routine);
    return;
  }
  TMemoInfo& mi = *a->MemoInfo;
  TBlobDescriptor& b = mi.Blob;
  const std::string detail = BlobWhere(*a, mi, b.Block, routine);
  if (b.Active && b.Mode == 2) TakeBackWrite(mi, b);
  ResetBlob(b, false);
  MemoError(code, extra.empty() ? detail : mi.FileName + extra + " " + detail);
}

bool Failed(int rc) { return rc != ioOk; }

// ---- reading

// Bytes of the memo's data that the file can give from data offset off.
std::int64_t BytesLeft(TMemoInfo& mi, const TBlobDescriptor& b, std::int64_t off) {
  const std::int64_t size = FileSizeOf(mi);
  std::int64_t left = size - (std::int64_t{b.DataStart} + off);
  if (b.Length >= 0) left = std::min<std::int64_t>(left, std::int64_t{b.Length} - off);
  return std::max<std::int64_t>(left, 0);
}

// Reads n bytes of data from data offset off, through the window when the
// area has a read filter; the count read, -1 after a reported failure.
std::int64_t ReadData(TWorkArea& a, TMemoInfo& mi, TBlobDescriptor& b, std::int64_t off, std::uint8_t* out,
                      std::size_t n, std::string_view routine) {
  if (!a.Dbf.ReadFilter || b.Window.size() != MemoIoSize) {
    std::size_t got = 0;
    if (const int rc = ReadAt(mi, b.DataStart + off, out, n, got); Failed(rc)) {
      BlobFail(static_cast<std::uint16_t>(rc), routine);
      return -1;
    }
    return static_cast<std::int64_t>(got);
  }
  std::size_t done = 0;
  while (done < n) {
    const std::int64_t at = off + static_cast<std::int64_t>(done);
    const std::int64_t w = at / MemoIoSize * MemoIoSize;
    if (b.WindowStart != w) {
      const std::int64_t avail = std::min<std::int64_t>(MemoIoSize, BytesLeft(mi, b, w));
      std::fill(b.Window.begin(), b.Window.end(), 0);
      std::size_t got = 0;
      if (avail > 0) {
        if (const int rc = ReadAt(mi, b.DataStart + w, b.Window.data(), static_cast<std::size_t>(avail), got);
            Failed(rc)) {
          BlobFail(static_cast<std::uint16_t>(rc), routine);
          return -1;
        }
        if (got > 0) a.Dbf.ReadFilter(reinterpret_cast<char*>(b.Window.data()), got);
      }
      b.WindowStart = static_cast<std::int32_t>(w);
      b.WindowPending = static_cast<std::int32_t>(got);
    }
    const std::int64_t inWindow = at - w;
    if (inWindow >= b.WindowPending) break;
    const std::size_t k = std::min<std::size_t>(n - done, static_cast<std::size_t>(b.WindowPending - inWindow));
    std::memcpy(out + done, b.Window.data() + inWindow, k);
    done += k;
  }
  return static_cast<std::int64_t>(done);
}

// ---- writing

bool FlushWindow(TWorkArea& a, TMemoInfo& mi, TBlobDescriptor& b, std::string_view routine) {
  if (b.WindowStart == NoWindow || !b.WindowDirty) return true;
  std::string copy(reinterpret_cast<const char*>(b.Window.data()), static_cast<std::size_t>(b.WindowPending));
  if (a.Dbf.WriteFilter) a.Dbf.WriteFilter(copy.data(), copy.size());
  if (const int rc = WriteAt(mi, std::int64_t{b.DataStart} + b.WindowStart, copy.data(), copy.size()); Failed(rc)) {
    BlobFail(static_cast<std::uint16_t>(rc), routine);
    return false;
  }
  b.WindowDirty = false;
  return true;
}

// Writes n bytes at data offset off, through the window when the area has a
// write filter; false after a reported failure.
bool WriteData(TWorkArea& a, TMemoInfo& mi, TBlobDescriptor& b, std::int64_t off, const std::uint8_t* in,
               std::size_t n, std::string_view routine) {
  if (!a.Dbf.WriteFilter || b.Window.size() != MemoIoSize) {
    if (const int rc = WriteAt(mi, b.DataStart + off, in, n); Failed(rc)) {
      BlobFail(static_cast<std::uint16_t>(rc), routine);
      return false;
    }
    return true;
  }
  std::size_t done = 0;
  while (done < n) {
    const std::int64_t at = off + static_cast<std::int64_t>(done);
    const std::int64_t w = at / MemoIoSize * MemoIoSize;
    if (b.WindowStart != w) {
      if (!FlushWindow(a, mi, b, routine)) return false;
      // Bytes of this window written before come back as they were given.
      const std::int64_t valid = std::clamp<std::int64_t>(std::int64_t{b.Extent} - w, 0, MemoIoSize);
      std::fill(b.Window.begin(), b.Window.end(), 0);
      if (valid > 0) {
        std::size_t got = 0;
        if (const int rc = ReadAt(mi, b.DataStart + w, b.Window.data(), static_cast<std::size_t>(valid), got);
            Failed(rc)) {
          BlobFail(static_cast<std::uint16_t>(rc), routine);
          return false;
        }
        if (a.Dbf.ReadFilter && got > 0) a.Dbf.ReadFilter(reinterpret_cast<char*>(b.Window.data()), got);
      }
      b.WindowStart = static_cast<std::int32_t>(w);
      b.WindowPending = static_cast<std::int32_t>(valid);
      b.WindowDirty = false;
    }
    const std::int64_t inWindow = at - w;
    const std::size_t k = std::min<std::size_t>(n - done, static_cast<std::size_t>(MemoIoSize - inWindow));
    std::memcpy(b.Window.data() + inWindow, in + done, k);
    b.WindowPending = static_cast<std::int32_t>(std::max<std::int64_t>(b.WindowPending, inWindow + static_cast<std::int64_t>(k)));
    b.WindowDirty = true;
    done += k;
  }
  return true;
}

// Zeros between the end of what was written and off, so a seek past the end
// never leaves earlier bytes of the file inside the memo.
bool FillGap(TWorkArea& a, TMemoInfo& mi, TBlobDescriptor& b, std::int64_t off, std::string_view routine) {
  static const std::uint8_t zeros[4096] = {};
  for (std::int64_t at = b.Extent; at < off;) {
    const std::size_t k = static_cast<std::size_t>(std::min<std::int64_t>(sizeof zeros, off - at));
    if (!WriteData(a, mi, b, at, zeros, k, routine)) return false;
    at += static_cast<std::int64_t>(k);
    b.Extent = static_cast<std::int32_t>(at);
  }
  return true;
}

// The descriptor of the current area when it is usable, else null (with
// CheckMemoField's error when the area has no memo file).
TWorkArea* AreaOfBlob(std::string_view routine) {
  if (CheckMemoField(routine)) return nullptr;
  return CurrentWorkAreaRecord();
}

}  // namespace

bool IsBlobText(const std::uint8_t* bytes, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t c = bytes[i];
    if (c >= 32) continue;
    if (c == 9 || c == 10 || c == 13 || c == 15 || c == 20 || c == 21) continue;
    return false;
  }
  return true;
}

void CreateMemoDescriptor(bool withWindow) {
  TMemoInfo* mi = CurrentMemoInfo();
  if (mi != nullptr) ResetBlob(mi->Blob, withWindow);
}

std::int32_t OpenBlobStream(bool oem, std::int32_t block, std::uint8_t mode) {
  if (CheckMemoField("CreateBlobDescriptor")) return 0;
  TWorkArea& a = *CurrentWorkAreaRecord();
  // A stream still open on this area is finished, so what it wrote is stored
  // whole and its header lock released before the descriptor is taken over.
  if (a.MemoInfo->Blob.Active && a.MemoInfo->Blob.Mode == 2) DestroyBlobDescriptor();
  if (!a.MemoInfo) return 0;
  CreateMemoDescriptor(HasFilter(a));
  if (oem) a.MemoInfo->Blob.Conversion = -1;
  return CreateBlobDescriptor(block, mode, 0);
}

std::int32_t CreateBlobDescriptor(std::int32_t block, std::uint8_t mode, std::int32_t size) {
  static constexpr std::string_view routine = "CreateBlobDescriptor";
  TWorkArea* a = AreaOfBlob(routine);
  if (a == nullptr) return 0;
  TMemoInfo& mi = *a->MemoInfo;
  TBlobDescriptor& b = mi.Blob;
  if (b.Active && b.Mode == 2) {
    const std::int32_t conversion = b.Conversion;
    const bool window = b.Window.size() == MemoIoSize;
    DestroyBlobDescriptor();
    ResetBlob(b, window);
    b.Conversion = conversion;
  }
  const std::int32_t conversion = b.Conversion;
  ResetBlob(b, HasFilter(*a));
  b.Conversion = conversion;
  b.Generation = ++GenerationCounter;
  if (GenerationCounter == 0) b.Generation = ++GenerationCounter;
  const std::int64_t bs = mi.BlockSize;

  if (mode == 1) {
    const std::int64_t blk = block < 0 ? -std::int64_t{block} : std::int64_t{block};
    b.Block = static_cast<std::int32_t>(blk);
    if (blk == 0) {
      // A blank memo field: an empty memo.
      b.Length = 0;
      b.Mode = 1;
      b.Active = true;
      return 0;
    }
    const std::int64_t fileSize = FileSizeOf(mi);
    const std::int64_t pos = blk * bs;
    if (fileSize < 0 || pos >= fileSize - 1 || pos < FirstDataBlock(mi) * bs || pos + 8 > MaxPosition) {
      BlobFail(1003, routine);
      return 0;
    }
    std::uint8_t head[8] = {};
    std::size_t got = 0;
    if (const int rc = ReadAt(mi, pos, head, sizeof head, got); Failed(rc)) {
      BlobFail(static_cast<std::uint16_t>(rc), routine);
      return 0;
    }
    const bool dbase4Header = got == 8 && head[0] == 0xFF && head[1] == 0xFF && head[2] == 0x08 && head[3] == 0x00;
    if (mi.MemoType == memoFoxPro || dbase4Header) {
      const std::int64_t length =
          got < 8 ? -1 : mi.MemoType == memoFoxPro ? std::int64_t{GetBE32(head + 4)} : std::int64_t{GetLE32(head + 4)} - 8;
      // A length the file cannot hold is damage: the stream must not offer it.
      if (length < 0 || pos + 8 + length > fileSize) {
        BlobFail(30, routine);
        return 0;
      }
      b.Length = static_cast<std::int32_t>(length);
      b.HeaderSize = 8;
    } else {
      b.HeaderSize = 0;
      b.Length = -1;
    }
    b.DataStart = static_cast<std::int32_t>(pos + b.HeaderSize);
    b.Mode = 1;
    b.Active = true;
    return mi.MemoType == memoDbase3 ? -b.Block : b.Block;
  }

  if (mode != 2) return 0;
  if (size > 0) {
    b.Length = size;
    if (size / 1024 >= DiskFreeKB(SplitPath(mi.FileName).folder)) {
      BlobFail(1004, routine);
      return 0;
    }
  }
  const std::int64_t end = LockMemoPadAndSeekEOF(routine);
  if (end == 0) {
    ResetBlob(b, false);
    return 0;
  }
  std::int64_t newBlock = end / bs;
  const bool atEnd = !IsDbase4Type(mi.MemoType) || size <= 0;
  if (IsDbase4Type(mi.MemoType)) {
    std::int32_t count = OpenEndedCount;
    std::int32_t old = 0;
    if (size > 0) {
      count = static_cast<std::int32_t>((std::int64_t{size} + 8) / bs + 1);
      old = block < 0 ? -block : block;
      if (old != 0) {
        std::uint8_t header[8] = {};
        std::int32_t oldBlocks = old;
        ReadGroupHeader(oldBlocks, header);
        if (ErrorCode != 0) {
          ResetBlob(b, false);
          return 0;
        }
        if (header[0] == 0xFF && header[1] == 0xFF && oldBlocks < count) {
          FreeMemoBlocks(old, GetLE32(header + 4));
          old = 0;
        }
      }
    }
    newBlock = AllocMemoBlocks(count, old, " [CreateBlobDescriptor]");
    if (newBlock == 0) {
      UnlockMemoHeader();
      ResetBlob(b, false);
      return 0;
    }
  }
  b.Block = static_cast<std::int32_t>(newBlock);
  // dBASE III memos keep their own form: text ended by 1A 1A, no header.
  b.HeaderSize = mi.MemoType == memoDbase3 ? 0 : 8;
  b.Mode = 2;
  b.Active = true;
  b.AbortSize = atEnd && newBlock * bs >= end / bs * bs ? newBlock * bs : -1;
  if (newBlock * bs + b.HeaderSize > MaxPosition) {
    BlobFail(1005, routine);
    return 0;
  }
  b.DataStart = static_cast<std::int32_t>(newBlock * bs + b.HeaderSize);
  return mi.MemoType == memoDbase3 ? -b.Block : b.Block;
}

std::int32_t ReadBlobStream(void* buffer, std::int32_t count) {
  static constexpr std::string_view routine = "ReadBlobStream";
  TWorkArea* a = CurrentWorkAreaRecord();
  if (a == nullptr || !a->MemoInfo || buffer == nullptr) return 0;
  TMemoInfo& mi = *a->MemoInfo;
  TBlobDescriptor& b = mi.Blob;
  if (!b.Active || b.Mode != 1 || count <= 0) return 0;
  if (b.Block == 0) return 0;
  const std::int64_t want = std::min<std::int64_t>(count, BytesLeft(mi, b, b.Position));
  if (want <= 0) return 0;
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::int64_t done = 0;
  while (done < want) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(PieceSize, want - done));
    const std::int64_t got = ReadData(*a, mi, b, b.Position + done, out + done, n, routine);
    if (got < 0) return 0;
    if (got == 0) break;
    std::size_t use = static_cast<std::size_t>(got);
    bool ended = false;
    if (b.Length < 0) {
      const void* mark = std::memchr(out + done, DbfEofByte, use);
      if (mark != nullptr) {
        use = static_cast<std::size_t>(static_cast<const std::uint8_t*>(mark) - (out + done));
        b.Length = static_cast<std::int32_t>(b.Position + done + static_cast<std::int64_t>(use));
        ended = true;
      }
    }
    // The text test looks at the memo's own bytes, not at its end mark.
    if (b.Conversion == -1) b.Conversion = IsBlobText(out + done, use) ? 1 : 0;
    if (b.Conversion == 1) OemToAnsiBuffer(reinterpret_cast<char*>(out + done), use);
    done += static_cast<std::int64_t>(use);
    if (ended || static_cast<std::size_t>(got) < n) break;
  }
  b.Position = static_cast<std::int32_t>(b.Position + done);
  return static_cast<std::int32_t>(done);
}

std::int32_t WriteBlobStream(const void* buffer, std::int32_t count) {
  static constexpr std::string_view routine = "WriteBlobStream";
  TWorkArea* a = CurrentWorkAreaRecord();
  if (a == nullptr || !a->MemoInfo || buffer == nullptr) return 0;
  TMemoInfo& mi = *a->MemoInfo;
  TBlobDescriptor& b = mi.Blob;
  if (!b.Active || b.Mode != 2 || count <= 0) return 0;
  std::int64_t want = count;
  if (b.Length > 0) want = std::min<std::int64_t>(want, std::int64_t{b.Length} - b.Position);
  if (want <= 0) return 0;
  if (std::int64_t{b.DataStart} + b.Position + want + 2 > MaxPosition) {
    BlobFail(1005, routine);
    return 0;
  }
  if (b.Position > b.Extent && !FillGap(*a, mi, b, b.Position, routine)) return 0;
  const auto* in = static_cast<const std::uint8_t*>(buffer);
  std::string piece;
  std::int64_t done = 0;
  while (done < want) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(PieceSize, want - done));
    piece.assign(reinterpret_cast<const char*>(in + done), n);
    if (b.Conversion == -1) b.Conversion = IsBlobText(in + done, n) ? 1 : 0;
    if (b.Conversion == 1) AnsiToOemBuffer(piece.data(), n);
    if (b.HeaderSize == 0 && piece.find(static_cast<char>(DbfEofByte)) != std::string::npos) {
      BlobFail(1005, routine, ": a dBASE III memo cannot hold the byte 1A (hex)");
      return 0;
    }
    if (!WriteData(*a, mi, b, b.Position + done, reinterpret_cast<const std::uint8_t*>(piece.data()), n, routine)) {
      return 0;
    }
    done += static_cast<std::int64_t>(n);
    b.Extent = static_cast<std::int32_t>(std::max<std::int64_t>(b.Extent, b.Position + done));
  }
  b.Position = static_cast<std::int32_t>(b.Position + done);
  return static_cast<std::int32_t>(done);
}

std::int32_t SeekBlobStream(std::int32_t offset, int origin) {
  static constexpr std::string_view routine = "SeekBlobStream";
  TWorkArea* a = CurrentWorkAreaRecord();
  if (a == nullptr || !a->MemoInfo) return 0;
  TMemoInfo& mi = *a->MemoInfo;
  TBlobDescriptor& b = mi.Blob;
  if (!b.Active || b.Block == 0 || b.Mode == 0) return 0;
  if (b.Mode == 2 && !FlushWindow(*a, mi, b, routine)) return 0;
  std::int64_t result = b.Position;
  switch (origin) {
    case 0: result = offset; break;
    case 1: result = std::int64_t{b.Position} + offset; break;
    case 2:
      if (b.Mode == 2) {
        // The end of a memo being written is the end of what was written.
        result = std::int64_t{b.Extent} + offset;
      } else if (b.Length >= 0) {
        result = std::int64_t{b.Length} + offset;
      } else {
        // Raw text: read on to its end mark; without one the length stays
        // unknown (-1).
        const std::int32_t keepPosition = b.Position;
        const std::int32_t keepConversion = b.Conversion;
        b.Position = 0;
        b.Conversion = 0;
        std::uint8_t piece[MemoIoSize];
        while (b.Length < 0 && ReadBlobStream(piece, MemoIoSize) > 0) {
        }
        if (!b.Active) return 0;  // the read failed and reported
        b.Position = keepPosition;
        b.Conversion = keepConversion;
        result = std::int64_t{b.Length} + offset;
      }
      break;
    default: break;
  }
  result = std::clamp<std::int64_t>(result, 0, MaxPosition);
  b.Position = static_cast<std::int32_t>(result);
  return b.Position;
}

void DestroyBlobDescriptor() {
  static constexpr std::string_view routine = "DestroyBlobDescriptor";
  TWorkArea* a = AreaOfBlob(routine);
  if (a == nullptr) return;
  TMemoInfo& mi = *a->MemoInfo;
  TBlobDescriptor& b = mi.Blob;
  if (b.Active && b.Mode == 2) {
    if (b.Extent > 0) {
      if (b.HeaderSize == 0) {
        // dBASE III: the end mark, and zeros to the end of the block.
        const std::int64_t end = std::int64_t{b.Extent} + 2;
        std::string tail(2, static_cast<char>(DbfEofByte));
        tail.resize(static_cast<std::size_t>((end + 511) / 512 * 512 - b.Extent), '\0');
        if (!WriteData(*a, mi, b, b.Extent, reinterpret_cast<const std::uint8_t*>(tail.data()), tail.size(), routine)) {
          return;
        }
      }
      if (!FlushWindow(*a, mi, b, routine)) return;
      if (b.HeaderSize == 8 &&
          !WriteGroupHeader(std::int64_t{b.Block} * mi.BlockSize, static_cast<std::uint32_t>(b.Extent))) {
        // WriteGroupHeader reported; the write is taken back.
        const std::uint16_t code = ErrorCode;
        const std::string detail = ErrorDetail;
        TakeBackWrite(mi, b);
        ResetBlob(b, false);
        SetError(code, detail);
        return;
      }
    } else if (b.AbortSize >= 0) {
      // Nothing written: the blocks taken for it go back to the file.
      mi.File.Truncate(static_cast<std::uint64_t>(b.AbortSize));
    }
    FlushFile(mi.File);
    // The next free block follows the file, so other programs append after
    // this memo; a dBASE IV open end becomes the file's true size.
    FinishOpenEndedWrite();
    if (IsDbase4Type(mi.MemoType)) {
      UnlockMemoHeader();
    } else {
      UpdateMemoHeader();
    }
  }
  ResetBlob(b, false);
}
