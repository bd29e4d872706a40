// Memo files: opening, creating and closing them with their table, the header
// lock, end-of-file positioning, the dBASE IV free-block chain, and reading and
// storing one memo's bytes in the file's own form.
#include "memo/MemoFiles.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "CodePages.h"
#include "Dialogs.h"
#include "FileOwnership.h"
#include "InOutError.h"
#include "NewFiles.h"
#include "PlatformFile.h"
#include "tables/WorkAreas.h"
#include "memo/MemoFiles_internal.h"
#include "base/EngineState.h"
#include "tables/DbfFile.h"
#include "expressions/Expressions.h"

namespace memo_detail {

// Reads, stores and manages the memo file beside a table in the dBASE III, dBASE IV/VII and FoxPro
// layouts: dBASE III memos are text ended by 0x1A bytes, the others start with an 8-byte header
// that holds their length. The helpers in memo_detail work on a given TMemoInfo, while the public
// routines act on the current work area's memo. A store runs in a fixed order:
// LockMemoPadAndSeekEOF locks the header byte and pads the file to a block boundary; for dBASE
// IV/VII, AllocMemoBlocks reuses the old memo's blocks or takes a group from the free chain rooted
// at block 0; then PutMemoAt writes and UpdateMemoHeader rewrites the header word and unlocks.
// Failures go through MemoError, which releases the header lock before setting the engine error.
std::uint32_t GetLE32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}
// The big-endian counterpart: FoxPro header words use this order, the dBASE layouts the
// little-endian one.
std::uint32_t GetBE32(const std::uint8_t* p) {
  return std::uint32_t{p[3]} | (std::uint32_t{p[2]} << 8) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[0]} << 24);
}
// Low byte first: 0x01020304 is stored as 04 03 02 01.
void PutLE32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void PutBE32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[3 - i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// -1 stands for a size that could not be read; every caller checks for a negative size before
// using it.
std::int64_t FileSizeOf(const TMemoInfo& mi) {
  std::uint64_t size = 0;
  if (mi.File.Size(size) != ioOk) return -1;
  return static_cast<std::int64_t>(size);
}

// got is reset first, so a failed seek reports nothing read; a short read is not an error here,
// and callers compare got themselves.
int ReadAt(TMemoInfo& mi, std::int64_t pos, void* buf, std::size_t n, std::size_t& got) {
  got = 0;
  int rc = mi.File.Seek(static_cast<std::uint64_t>(pos));
  if (rc == ioOk) rc = mi.File.Read(buf, n, got);
  return rc;
}

int WriteAt(TMemoInfo& mi, std::int64_t pos, const void* buf, std::size_t n) {
  int rc = mi.File.Seek(static_cast<std::uint64_t>(pos));
  if (rc == ioOk) rc = mi.File.Write(buf, n);
  return rc;
}

// The dBASE IV/VII header is the 24 bytes EmptyMemoHeader writes; the others reserve 512.
std::int64_t HeaderBytes(std::uint8_t type) {
  switch (type) {
    case memoDbase4:
    case memoDbase7: return 24;
    default: return 512;
  }
}

// The first block that may hold data is never below 1, so block 0 always stays the header. FoxPro
// with block size 64: (512 + 63) / 64 = 8; dBASE IV with block size 512: (24 + 511) / 512 = 1.
std::int64_t FirstDataBlock(const TMemoInfo& mi) {
  const std::int64_t bs = mi.BlockSize;
  return std::max<std::int64_t>(1, (HeaderBytes(mi.MemoType) + bs - 1) / bs);
}

// dBASE III: byte 0 is a next-free value of 1 and byte 512 holds 0x1A, 513 bytes in all, the size
// LockMemoPadAndSeekEOF treats as a fresh file.
std::string EmptyMemoHeader(std::uint8_t type, std::uint16_t blockSize, std::string_view memoName) {
  if (type == memoDbase3) {
    std::string h(513, '\0');
    h[0] = 1;
    h[512] = DbfEofByte;
    return h;
  }
  // FoxPro: the next-free block follows the 512-byte header, so with block size 64 it is 511 / 64
  // + 1 = 8, the same block FirstDataBlock gives; the block size goes big-endian into bytes 6 and
  // 7, where SetBlockSize reads it.
  if (type == memoFoxPro) {
    std::string h(512, '\0');
    const std::uint16_t bs = blockSize == 0 ? MemoBlockSize : blockSize;
    PutBE32(reinterpret_cast<std::uint8_t*>(h.data()), 511u / bs + 1);
    h[6] = static_cast<char>(bs >> 8);
    h[7] = static_cast<char>(bs & 0xFF);
    return h;
  }
  // dBASE IV/VII: next-free 1, up to 8 characters of the file's base name at offset 8, and the
  // block size little-endian at bytes 20 and 21.
  std::string h(24, '\0');
  h[0] = 1;
  const std::string base = FileBaseName(memoName).substr(0, 8);
  h.replace(8, base.size(), base);
  h[18] = 0x02;
  h[19] = 0x01;
  h[20] = static_cast<char>(blockSize & 0xFF);
  h[21] = static_cast<char>(blockSize >> 8);
  return h;
}

// The lock is released before SetError, so it is not left held whatever SetError does afterwards.
void MemoError(std::uint16_t code, const std::string& detail) {
  UnlockMemoHeader();
  SetError(code, detail);
}

// Applies a record filter to data in pieces of MemoIoSize; the last piece
// goes with its own length.
void FilterPieces(const TRecordFilter& filter, std::string& data, std::size_t from) {
  // The from offset keeps the 8-byte header of a headered memo out of the filter, so ReadMemoFrom
  // can parse it before filtering.
  if (!filter) return;
  for (std::size_t at = from; at < data.size(); at += MemoIoSize) {
    filter(data.data() + at, std::min<std::size_t>(MemoIoSize, data.size() - at));
  }
}

// Block 0 means no memo: true with empty data. A negative block is read at its absolute value.
bool ReadMemoFrom(TMemoInfo& mi, const TRecordFilter& readFilter, std::int32_t block, std::string& data,
                  TMemoForm& form, const std::string& where) {
  data.clear();
  form = TMemoForm{};
  if (block == 0) return true;
  const std::int64_t size = FileSizeOf(mi);
  const std::int64_t pos = (block < 0 ? -std::int64_t{block} : std::int64_t{block}) * mi.BlockSize;
  // The memo must lie after the header and leave at least two bytes before the end. With block
  // size 512, block 3 starts at 1536; a file of 1537 bytes fails with 1003.
  if (size < 0 || pos >= size - 1 || pos < FirstDataBlock(mi) * mi.BlockSize) {
    MemoError(1003, mi.FileName + where);
    return false;
  }
  std::uint8_t head[8] = {};
  std::size_t got = 0;
  // Nothing read at a position inside the file is reported as error 30.
  if (const int rc = ReadAt(mi, pos, head, sizeof head, got); rc != ioOk || got == 0) {
    MemoError(rc != ioOk ? static_cast<std::uint16_t>(rc) : 30, mi.FileName + where);
    return false;
  }
  // Outside FoxPro files, a block opening with the signature FF FF 08 00 is read as headered
  // whatever the file's type; any other block is read as 0x1A-ended text.
  const bool dbase4Header = got == 8 && head[0] == 0xFF && head[1] == 0xFF && head[2] == 0x08 && head[3] == 0x00;
  if (mi.MemoType == memoFoxPro || dbase4Header) {
    if (got < 8) {
      MemoError(30, mi.FileName + where);
      return false;
    }
    form.Headered = true;
    std::int64_t length = 0;
    if (mi.MemoType == memoFoxPro) {
      form.FoxType = GetBE32(head);
      length = GetBE32(head + 4);
    } else {
      // The dBASE IV length counts its own 8 header bytes: a stored 108 gives 100 bytes of data.
      length = std::int64_t{GetLE32(head + 4)} - 8;
    }
    // A length the file cannot hold is damage, not a reason to allocate.
    if (length < 0 || pos + 8 + length > size) {
      MemoError(30, mi.FileName + where);
      return false;
    }
    data.resize(static_cast<std::size_t>(length));
    if (length > 0) {
      const int rc = ReadAt(mi, pos + 8, data.data(), data.size(), got);
      if (rc != ioOk || got != data.size()) {
        data.clear();
        MemoError(rc != ioOk ? static_cast<std::uint16_t>(rc) : 30, mi.FileName + where);
        return false;
      }
    }
    // Only the data is filtered, matching PutMemoAt, which filters from offset 8.
    FilterPieces(readFilter, data, 0);
    return true;
  }
  // Text ended by 0x1A (or by the end of the file), read in whole pieces so a
  // read filter sees what its write filter saw.
  form.Headered = false;
  // With a filter, pieces of MemoIoSize line up with the pieces PutMemoAt filtered from the memo's
  // start; without one, a larger piece only means fewer reads.
  const std::size_t chunk = readFilter ? MemoIoSize : std::max<std::size_t>(mi.BlockSize, MemoIoSize);
  std::string piece(chunk, '\0');
  for (std::int64_t at = pos; at < size; at += static_cast<std::int64_t>(chunk)) {
    const int rc = ReadAt(mi, at, piece.data(), chunk, got);
    if (rc != ioOk) {
      data.clear();
      MemoError(static_cast<std::uint16_t>(rc), mi.FileName + where);
      return false;
    }
    // Reaching the end of the file without a 0x1A keeps the text read so far and still returns
    // true.
    if (got == 0) break;
    if (readFilter) readFilter(piece.data(), got);
    // The terminator is searched for after decoding, because the write side filtered the 0x1A
    // bytes together with the text.
    const std::size_t end = std::string_view(piece.data(), got).find(DbfEofByte);
    data.append(piece.data(), end == std::string_view::npos ? got : end);
    if (end != std::string_view::npos) break;
  }
  return true;
}

// Writes the memo in the form given at block * BlockSize; the caller chooses the block and has
// locked the header.
bool PutMemoAt(TMemoInfo& mi, const TRecordFilter& writeFilter, std::int64_t block, std::string_view data,
               const TMemoForm& form, const std::string& where) {
  std::string bytes;
  std::size_t filterFrom = 0;
  if (!form.Headered) {
    if (data.find(DbfEofByte) != std::string_view::npos) {
      MemoError(1005, mi.FileName + ": a dBASE III memo cannot hold the byte 1A (hex)" + where);
      return false;
    }
    bytes.assign(data);
    bytes.append(2, DbfEofByte);
    // Two 0x1A bytes are appended and the total is padded to a multiple of 512: 1000 bytes of text
    // become 1002, then 1024.
    bytes.resize((bytes.size() + 511) / 512 * 512, '\0');
  } else {
    // The limit keeps the dBASE IV length, data plus 8, below 2^31.
    if (data.size() > 0x7FFFFFF0u) {
      MemoError(1005, mi.FileName + where);
      return false;
    }
    bytes.assign(8, '\0');
    auto* h = reinterpret_cast<std::uint8_t*>(bytes.data());
    // FoxPro writes the type word and the bare length big-endian; dBASE IV writes the signature
    // and the length plus 8 little-endian, the values ReadMemoFrom expects.
    if (mi.MemoType == memoFoxPro) {
      PutBE32(h, form.FoxType);
      PutBE32(h + 4, static_cast<std::uint32_t>(data.size()));
    } else {
      h[0] = 0xFF;
      h[1] = 0xFF;
      h[2] = 0x08;
      h[3] = 0x00;
      PutLE32(h + 4, static_cast<std::uint32_t>(data.size() + 8));
    }
    bytes.append(data);
    filterFrom = 8;
  }
  FilterPieces(writeFilter, bytes, filterFrom);
  if (const int rc = WriteAt(mi, block * mi.BlockSize, bytes.data(), bytes.size()); rc != ioOk) {
    MemoError(static_cast<std::uint16_t>(rc), mi.FileName + where);
    return false;
  }
  return true;
}

// Null both for a missing area and for one without an open memo file.
TWorkArea* AreaWithMemo(std::uint8_t area) {
  TWorkArea* a = WorkAreaRecord(area);
  return a != nullptr && a->MemoInfo ? a : nullptr;
}

}  // namespace memo_detail

using namespace memo_detail;

namespace {

// Only these layouts have a free-block chain and reuse of blocks.
bool IsDbase4Type(std::uint8_t t) { return t == memoDbase4 || t == memoDbase7; }

// An exclusive area denies sharing, any other shares freely; a set FileModeOverride replaces
// either with its low byte.
std::uint8_t ModeForArea(const TWorkArea& a) {
  std::uint8_t mode = a.Exclusive ? (fmOpenReadWrite | fmShareExclusive) : (fmOpenReadWrite | fmShareDenyNone);
  if (FileModeOverride != NoFileModeOverride) mode = static_cast<std::uint8_t>(FileModeOverride & 0xFF);
  return mode;
}

// dBASE III always uses MemoBlockSize. FoxPro reads the size big-endian at bytes 6–7, dBASE IV/VII
// reads it little-endian at 20–21; a failed or short read, or a zero, keeps MemoBlockSize.
void SetBlockSize(TMemoInfo& mi) {
  mi.BlockSize = MemoBlockSize;
  if (mi.MemoType == memoDbase3) return;
  std::uint8_t h[24] = {};
  std::size_t got = 0;
  if (ReadAt(mi, 0, h, sizeof h, got) != ioOk) return;
  std::uint16_t bs = 0;
  if (mi.MemoType == memoFoxPro) {
    if (got >= 8) bs = static_cast<std::uint16_t>((h[6] << 8) | h[7]);
  } else if (got >= 22) {
    bs = static_cast<std::uint16_t>(h[20] | (h[21] << 8));
  }
  mi.BlockSize = bs == 0 ? MemoBlockSize : bs;
}

// Reads the 8 bytes at block (link and size of a free group); false after
// reporting a short read.
bool ReadLink(TMemoInfo& mi, std::int64_t block, std::uint32_t& next, std::uint32_t& size,
              const std::string& where) {
  std::uint8_t b[8] = {};
  std::size_t got = 0;
  const int rc = ReadAt(mi, block * mi.BlockSize, b, sizeof b, got);
  if (rc != ioOk || got < 8) {
    MemoError(rc != ioOk ? static_cast<std::uint16_t>(rc) : 30, mi.FileName + where);
    return false;
  }
  // Chain words are always little-endian, as only dBASE IV/VII files have a chain; read at block 0
  // they give the header's chain head.
  next = GetLE32(b);
  size = GetLE32(b + 4);
  return true;
}

// Writes a free group's link and block count into its first 8 bytes.
bool WriteLinkPair(TMemoInfo& mi, std::int64_t block, std::uint32_t next, std::uint32_t size,
                   const std::string& where) {
  std::uint8_t b[8];
  PutLE32(b, next);
  PutLE32(b + 4, size);
  if (WriteAt(mi, block * mi.BlockSize, b, sizeof b) != ioOk) {
    MemoError(29, mi.FileName + where);
    return false;
  }
  return true;
}

// Block 0 is the chain head in the file header, written through MainHeaderWrite; any other block
// gets only its first 4 bytes replaced, so the group's size stays.
bool WriteLinkOnly(TMemoInfo& mi, std::int64_t block, std::uint32_t next, const std::string& where) {
  if (block == 0) return MainHeaderWrite(next);
  std::uint8_t b[4];
  PutLE32(b, next);
  if (WriteAt(mi, block * mi.BlockSize, b, sizeof b) != ioOk) {
    MemoError(29, mi.FileName + where);
    return false;
  }
  return true;
}

// Rounds up, at least 1: with block size 512, a size of 1025 gives 3 and a size of 0 gives 1.
std::int64_t BlocksOf(const TMemoInfo& mi, std::int64_t size) {
  return std::max<std::int64_t>(1, (size + mi.BlockSize - 1) / mi.BlockSize);
}

// Records n blocks from block as a free group, in ascending place in the
// chain. A chain that leads into a live memo, loops or runs outside the file
// is left as it is (the group is then simply not reused).
void FreeBlockGroup(TMemoInfo& mi, std::int64_t block, std::int64_t n, const std::string& where) {
  // Only for dBASE IV/VII files with a positive count.
  if (!IsDbase4Type(mi.MemoType) || n <= 0) return;
  const std::int64_t size = FileSizeOf(mi);
  const std::int64_t fileBlocks = BlocksOf(mi, size);
  if (block < FirstDataBlock(mi) || block >= fileBlocks) return;
  // The group is cut at the file's end: with 10 blocks in the file, block 8 and n 5 give n 2.
  n = std::min(n, fileBlocks - block);
  std::uint32_t head = 0, unused = 0;
  if (!ReadLink(mi, 0, head, unused, where)) return;
  // A head at the file's end block, or at block itself, leaves the chain as it is.
  if (head == fileBlocks || head == block) return;
  // A head below block means walking forward to the group whose link passes block; at most 100
  // groups are visited, which stops a looping chain.
  if (head < block) {
    std::int64_t g = head;
    for (int visits = 0; visits < 100; ++visits) {
      if (g < FirstDataBlock(mi) || g >= fileBlocks) return;
      std::uint32_t link = 0, groupSize = 0;
      if (!ReadLink(mi, g, link, groupSize, where)) return;
      // A link whose low 16 bits are FFFF is a live memo's signature, not a free group; a link
      // equal to block means the group is already recorded.
      if ((link & 0xFFFF) == 0xFFFF || link == block) return;
      if (link > block) {
        // Insertion after g: chain 0→5→20 and freeing block 12 with n 3 makes 5 link to 12 and
        // gives block 12 the pair (20, 3).
        if (!WriteLinkOnly(mi, g, static_cast<std::uint32_t>(block), where)) return;
        WriteLinkPair(mi, block, link, static_cast<std::uint32_t>(n), where);
        return;
      }
      g = link;
    }
    return;
  }
  // A block below the head becomes the new head and links to the old one.
  if (!MainHeaderWrite(static_cast<std::uint32_t>(block))) return;
  WriteLinkPair(mi, block, head, static_cast<std::uint32_t>(n), where);
}

}  // namespace

// ---------------------------------------------------------------- start

void MemoStart() {
  // Other units reach the memo routines only through these hook slots and ExprMemoText; CopyMemo's
  // last argument is false for the append variant and true for the same-block one.
  MemoHooks.AssignMemo = [](TMemoTextFile& file, std::int32_t* block) { return AssignMemo(file, block); };
  MemoHooks.PackMemofile = [] { PackMemofile(); };
  MemoHooks.OpenMemofile = [](const std::string& name) { OpenMemofile(name); };
  MemoHooks.CloseMemofile = [] { CloseMemofile(); };
  MemoHooks.CopyMemoAppend = [](std::uint8_t area, std::int32_t block) { return CopyMemo(area, block, false); };
  MemoHooks.CopyMemoSameBlock = [](std::uint8_t area, std::int32_t block) { return CopyMemo(area, block, true); };
  MemoHooks.ZapMemofile = [](const std::string& name) { ZapMemofile(name); };
  MemoHooks.AddMemo = [](const std::string& text) { return AddMemo(text); };
  ExprMemoText = [](std::uint8_t area, std::int32_t block) { return MemoText(area, block); };
}

// The pointer belongs to the area's shared_ptr and stops being usable once CloseMemofile moves it
// out.
TMemoInfo* CurrentMemoInfo() {
  TWorkArea* a = CurrentWorkAreaRecord();
  return a ? a->MemoInfo.get() : nullptr;
}

// ---------------------------------------------------------------- files

std::uint8_t GetMemoType() {
  // A failed area check and any table version that is not one of the four memo types both give
  // DefaultDbfVersion.
  if (CheckAreaInUse("GetMemoType")) return DefaultDbfVersion;
  const std::uint8_t v = CurrentWorkAreaRecord()->Dbf.Version();
  switch (v) {
    case memoDbase3:
    case memoDbase4:
    case memoDbase7:
    case memoFoxPro: return v;
    default: return DefaultDbfVersion;
  }
}

// The lowercase extension wins unless only the uppercase file exists; a failed existence check
// counts as absent.
std::string MemoFileNameOf(std::string_view tableName, std::uint8_t memoType) {
  const std::string ext = MemoExtension(memoType);
  const std::string lower = AnsiLower(ext);
  const std::string base = StripExt(tableName);
  const std::string upperName = base + "." + ext;
  const std::string lowerName = base + "." + lower;
  std::error_code ec;
  if (!std::filesystem::exists(lowerName, ec) && std::filesystem::exists(upperName, ec)) return upperName;
  return lowerName;
}

namespace {

// What stands at a memo file's name that is no file, in words ("a pipe, not
// a file"), as the name's links lead; empty where nothing stands there (or
// a file that could not be opened for another reason).
std::string NoFileAt(const std::string& name) {
  struct stat st {};
  // stat follows links; a name that cannot be stat'ed or that leads to a regular file gives an
  // empty text.
  if (::stat(name.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return std::string();
  const char* what = S_ISDIR(st.st_mode)    ? "a folder"
                     : S_ISFIFO(st.st_mode) ? "a pipe"
                     : S_ISSOCK(st.st_mode) ? "a socket"
                     : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? "a device"
                                                                  : "something else";
  return std::string("what stands there is ") + what + ", not a file";
}

}  // namespace

void OpenMemofile(const std::string& tableName) {
  if (CheckAreaInUse("OpenMemofile")) return;
  TWorkArea& a = *CurrentWorkAreaRecord();
  const std::uint8_t type = GetMemoType();
  // The table's own name gets the memo extension even when it holds a dot of
  // its own ("census.2020"); another name keeps an extension it carries.
  const std::string name = tableName == StripExt(a.Dbf.FileName) || SplitPath(tableName).ext.empty()
                               ? MemoFileNameOf(tableName + ".x", type)
                               : tableName;
  // A second open on an area that already has memo info is error 1007.
  if (a.MemoInfo) {
    SetError(1007, name + " [USE]");
    return;
  }
  std::string leftAlone;
  // An interrupted pack is settled before the file is opened, so the opened file is the one the
  // pack left in place.
  if (const int rc = RecoverInterruptedPack(a, name, leftAlone); rc != ioOk) {
    SetError(static_cast<std::uint16_t>(rc), "Cannot finish packing memo file " + name + " [USE]");
    return;
  }
  // The table opens with its files as they are, and the user learns what
  // was left beside them, and whose it is.
  if (!leftAlone.empty()) ShowMessageBox(leftAlone, "", MsgIcon::Warning);
  auto mi = std::make_shared<TMemoInfo>();
  mi->FileName = name;
  // Another user's file or link at the memo file's name, in a folder
  // others may write, is not the table's: the table is not opened with it.
  std::string why;
  if (const int rc = OpenTableMemberFile(mi->File, name, ModeForArea(a), a.Dbf.File, a.Dbf.FileName, why);
      rc != ioOk) {
    // The opener's reason comes first; NoFileAt describes what stands at the name only when none
    // was given.
    if (why.empty()) why = NoFileAt(name);
    SetError(static_cast<std::uint16_t>(rc), why.empty() ? "Memo file not found: " + name + " [USE]"
                                                         : "Memo file " + name + " was not opened: " + why + " [USE]");
    return;
  }
  mi->MemoType = type;
  SetBlockSize(*mi);
  // The area receives its memo info only after a successful open with block size known, so a
  // failed open leaves it without memo.
  a.MemoInfo = std::move(mi);
}

void CloseMemofile() {
  TWorkArea* a = CurrentWorkAreaRecord();
  if (a == nullptr || !a->MemoInfo) return;
  // A memo stream still writing is finished, so its memo is stored whole.
  if (a->MemoInfo->Blob.Active && a->MemoInfo->Blob.Mode == 2) DestroyBlobDescriptor();
  // Checked again: the steps below need memo info that is still there.
  if (!a->MemoInfo) return;
  // A pending open-ended allocation gets its real end link before the file closes.
  FinishOpenEndedWrite();
  UnlockMemoHeader();
  // Moving the pointer out first leaves the area without memo even when the close fails, and mi
  // keeps the object alive for the message; weak pointers to it, such as a TBlobStream's, expire
  // when mi goes.
  std::shared_ptr<TMemoInfo> mi = std::move(a->MemoInfo);
  if (const int rc = mi->File.Close(); rc != ioOk) {
    SetError(static_cast<std::uint16_t>(rc), mi->FileName + " [CloseMemofile]");
  }
}

// Always the default layout, MemoBlockSize and a lowercase extension.
void CreateMemofile(const std::string& tableName) {
  MakeMemoFile(StripExt(tableName) + "." + AnsiLower(MemoExtension(DefaultDbfVersion)), DefaultDbfVersion,
               MemoBlockSize, "CreateMemofile()", {}, nullptr, DbfFileNameWithExt(tableName));
}

void ZapMemofile(const std::string& tableName) {
  if (CheckMemoField("ZapMemofile")) return;
  TMemoInfo& mi = *CurrentMemoInfo();
  // The empty file keeps the layout and block size of the one it replaces, so
  // the table's own kind of memo file stays readable by other programs.
  const std::string name = mi.FileName;
  // Name and header are copied before CloseMemofile, which ends the memo info that mi refers to.
  const std::string header = EmptyMemoHeader(mi.MemoType, mi.BlockSize, name);
  CloseMemofile();
  // A failed close stops the zap; the old file stays in place.
  if (ErrorCode != 0) return;
  // The empty file is a new one that takes the memo file's place, its owner
  // and bits, where the memo file's links lead as the platform follows them
  // (another user's link put at its name, in a folder others may write, is
  // not): nothing that stands at the name is emptied or written through.
  TOwnershipChange change;
  try {
    change = ReplaceFileContents(name, header);
  } catch (const EInOutError& e) {
    // The words name the memo file once: the refusal's reason follows.
    const std::string said = e.what();
    // The exception's own "Cannot write" lead naming the file is cut off, so the message names the
    // file once.
    const std::string lead = "Cannot write \"" + name + "\": ";
    SetError(static_cast<std::uint16_t>(e.ErrorCode()),
             "Cannot create memo file " + name + ": " + (said.starts_with(lead) ? said.substr(lead.size()) : said) +
                 " [ZapMemofile]");
    return;
  }
  if (const std::string lost = OwnershipChangesText({change}); !lost.empty())
    ShowMessageBox("The memo file \"" + name + "\" was emptied, but " + lost, "", MsgIcon::Warning);
  // An empty tableName reopens by the area's file name without its extension.
  OpenMemofile(tableName.empty() ? StripExt(AreaFileName()) : tableName);
}

// True means failure: 215 without an area, 1019 without memo info. The routine name is cut to 80
// characters.
bool CheckMemoField(std::string_view routine) {
  const std::string r(routine.substr(0, 80));
  TWorkArea* a = CurrentWorkAreaRecord();
  if (a == nullptr) {
    SetError(215, " [" + r + "]");
    return true;
  }
  if (!a->MemoInfo) {
    SetError(1019, a->Dbf.FileName + " No Memo Field [" + r + "]");
    return true;
  }
  return false;
}

// ---------------------------------------------------------------- header lock

bool LockMemoHeader() {
  TWorkArea* a = CurrentWorkAreaRecord();
  // Exclusive use or no memo needs no lock and counts as locked.
  if (a == nullptr || !a->MemoInfo || a->Exclusive) return true;
  TMemoInfo& mi = *a->MemoInfo;
  // One byte at offset 10 is tried up to 11 times, with no wait between the attempts.
  for (int attempt = 0; attempt < 11; ++attempt) {
    if (mi.File.LockRange(10, 1) == ioOk) {
      mi.HeaderLocked = true;
      return true;
    }
  }
  mi.HeaderLocked = false;
  return false;
}

bool UnlockMemoHeader() {
  TWorkArea* a = CurrentWorkAreaRecord();
  if (a == nullptr || !a->MemoInfo || a->Exclusive || !a->MemoInfo->HeaderLocked) return true;
  TMemoInfo& mi = *a->MemoInfo;
  // The flag drops before the unlock, so a failed unlock is not retried by later calls.
  mi.HeaderLocked = false;
  return mi.File.UnlockRange(10, 1) == ioOk;
}

// Returns the byte offset where a new memo starts; 0 means failure, as no memo can start there.
std::int64_t LockMemoPadAndSeekEOF(std::string_view routine) {
  TMemoInfo* mi = CurrentMemoInfo();
  if (mi == nullptr) {
    CheckMemoField(routine);
    return 0;
  }
  if (!LockMemoHeader()) {
    MemoError(1017, mi->FileName + " [" + std::string(routine) + "]");
    return 0;
  }
  const std::int64_t size = FileSizeOf(*mi);
  const std::string where = " [LockMemoPadAndSeekEOF]";
  if (size < 0) {
    MemoError(ioReadError, mi->FileName + where);
    return 0;
  }
  // A fresh dBASE III file: writing starts at 512, over the 0x1A byte, and the 513 returned gives
  // block 513 / 512 = 1.
  if (mi->MemoType == memoDbase3 && size == 513) {
    mi->File.Seek(512);
    return 513;
  }
  // Never below the header: a truncated file must not give block 0.
  std::int64_t end = std::max(size, FirstDataBlock(*mi) * mi->BlockSize);
  // With block size 512, a size of 1300 rounds to 1536 and 236 zero bytes are written; a FoxPro
  // file of 300 bytes with block size 64 first rises to 8 × 64 = 512.
  end = (end + mi->BlockSize - 1) / mi->BlockSize * mi->BlockSize;
  // The end's block number must fit the 32-bit block values; beyond 0x7FFFFFF0 it is error 1004.
  if (end / mi->BlockSize > 0x7FFFFFF0) {
    MemoError(1004, mi->FileName + where);
    return 0;
  }
  if (end > size) {
    const std::string zeros(static_cast<std::size_t>(end - size), '\0');
    if (const int rc = WriteAt(*mi, size, zeros.data(), zeros.size()); rc != ioOk) {
      MemoError(static_cast<std::uint16_t>(rc), mi->FileName + where);
      return 0;
    }
  }
  mi->File.Seek(static_cast<std::uint64_t>(end));
  return end;
}

// Writes the first header word in the file's byte order: big-endian for FoxPro, little-endian
// otherwise.
bool MainHeaderWrite(std::uint32_t block) {
  TMemoInfo* mi = CurrentMemoInfo();
  if (mi == nullptr) return false;
  std::uint8_t b[4];
  if (mi->MemoType == memoFoxPro) PutBE32(b, block); else PutLE32(b, block);
  if (WriteAt(*mi, 0, b, sizeof b) != ioOk) {
    MemoError(29, mi->FileName + " [MainHeaderWrite()]");
    return false;
  }
  return true;
}

void UpdateMemoHeader() {
  TMemoInfo* mi = CurrentMemoInfo();
  if (mi == nullptr) return;
  const std::int64_t size = FileSizeOf(*mi);
  // The file's block count, rounded up: 1536 bytes with block size 512 gives 3.
  const std::uint32_t next = static_cast<std::uint32_t>(BlocksOf(*mi, std::max<std::int64_t>(size, 0)));
  std::uint8_t b[4];
  if (mi->MemoType == memoFoxPro) PutBE32(b, next); else PutLE32(b, next);
  if (size < 0 || WriteAt(*mi, 0, b, sizeof b) != ioOk) {
    MemoError(29, mi->FileName + " [UpdateMemoHeader()]");
    return;
  }
  // The unlock is the last step of a store; its failure becomes error 1018.
  if (!UnlockMemoHeader()) SetError(1018, mi->FileName);
}

// block is in and out: in, the block whose header is read; out, the blocks the memo fills, length
// / BlockSize + 1, so a length of 1000 with block size 512 gives 2. A block of 0 or less is left
// unchanged.
void ReadGroupHeader(std::int32_t& block, std::uint8_t header[8]) {
  TMemoInfo* mi = CurrentMemoInfo();
  if (mi == nullptr || block <= 0) return;
  std::size_t got = 0;
  const int rc = ReadAt(*mi, std::int64_t{block} * mi->BlockSize, header, 8, got);
  if (rc != ioOk || got < 8) {
    MemoError(30, mi->FileName + " [ReadGroupHeader()]");
    return;
  }
  const std::uint32_t length = mi->MemoType == memoFoxPro ? GetBE32(header + 4) : GetLE32(header + 4);
  block = static_cast<std::int32_t>(std::min<std::uint32_t>(length / mi->BlockSize + 1, 0x7FFFFFFF));
}

// position is a byte offset; 0 or less writes nothing and succeeds. FoxPro gets type 1 and the
// bare length, dBASE IV the signature and length plus 8.
bool WriteGroupHeader(std::int64_t position, std::uint32_t length) {
  TMemoInfo* mi = CurrentMemoInfo();
  if (mi == nullptr) return false;
  if (position <= 0) return true;
  std::uint8_t h[8] = {0xFF, 0xFF, 0x08, 0x00, 0, 0, 0, 0};
  if (mi->MemoType == memoFoxPro) {
    PutBE32(h, 1);
    PutBE32(h + 4, length);
  } else {
    PutLE32(h + 4, length + 8);
  }
  if (WriteAt(*mi, position, h, sizeof h) != ioOk) {
    MemoError(29, mi->FileName + " [WriteGroupHeader()]");
    return false;
  }
  return true;
}

void FreeMemoBlocks(std::int32_t block, std::uint32_t bytes) {
  TMemoInfo* mi = CurrentMemoInfo();
  if (mi == nullptr) return;
  // One block more than the whole blocks in bytes: 1024 bytes with block size 512 frees 3 blocks.
  FreeBlockGroup(*mi, block, std::int64_t{bytes} / mi->BlockSize + 1, " [EditMemo/CloseMemo]");
}

std::int32_t AllocMemoBlocks(std::int32_t count, std::int32_t oldBlock, std::string_view routine) {
  TMemoInfo* mip = CurrentMemoInfo();
  // Returns the first block for count blocks; 0 where the file has no chain, on failure, or for a
  // count of 0 or less.
  if (mip == nullptr || !IsDbase4Type(mip->MemoType) || count <= 0) return 0;
  TMemoInfo& mi = *mip;
  const std::string where = " " + std::string(routine);
  const std::int64_t size = FileSizeOf(mi);
  if (size < 0) {
    MemoError(30, mi.FileName + where);
    return 0;
  }
  const std::int64_t fileBlocks = BlocksOf(mi, size);
  const std::int64_t first = FirstDataBlock(mi);

  // An open-ended request never reuses the old memo's place.
  if (oldBlock != 0 && count != OpenEndedCount) {
    const std::int64_t old = oldBlock < 0 ? -std::int64_t{oldBlock} : std::int64_t{oldBlock};
    if (old >= first && old < fileBlocks) {
      std::uint8_t h[8] = {};
      std::size_t got = 0;
      if (ReadAt(mi, old * mi.BlockSize, h, sizeof h, got) != ioOk || got < 8) {
        MemoError(30, mi.FileName + where);
        return 0;
      }
      if (h[0] == 0xFF && h[1] == 0xFF) {
        // The blocks the old memo surely fills; counting one more (as the
        // block arithmetic of the writers does) could free the first block of
        // the memo that follows.
        const std::int64_t oldCount = BlocksOf(mi, std::max<std::uint32_t>(GetLE32(h + 4), 1));
        // A length that runs past the file is damage: its blocks are not reused.
        if (oldCount >= count && old + oldCount <= fileBlocks) {
          // The old memo keeps its place and its surplus goes to the chain: at block 10 with
          // length 1500 and block size 512 it fills 3 blocks, so a count of 2 frees block 12 as a
          // group of 1 and returns 10.
          if (oldCount > count) FreeBlockGroup(mi, old + count, oldCount - count, where);
          return static_cast<std::int32_t>(old);
        }
      }
    }
  }

  // Walk the free chain from the header (block 0), remembering the block whose
  // link led here, so a group taken leaves the chain.
  std::int64_t prev = -1, current = 0;
  for (int visits = 1;; ++visits) {
    std::uint32_t next = 0, groupSize = 0;
    if (!ReadLink(mi, current, next, groupSize, where)) return 0;
    const bool live = current != 0 && (next & 0xFFFF) == 0xFFFF;  // a memo, not a free group
    // The memo goes to the file's end when the walk loops past 100 groups, the link leaves the
    // file, the request is open-ended, or the chain reaches a live memo.
    if (visits > 100 || next >= fileBlocks || count == OpenEndedCount || (next & 0xFFFF) == 0xFFFF) {
      // The link now names the block after the new memo; a sum past 0x7FFFFFFF falls back to
      // count.
      const std::int64_t newEnd = fileBlocks + count > 0x7FFFFFFF ? count : fileBlocks + count;
      // Reaching a live memo means the link came from prev; otherwise current's own link is
      // rewritten.
      const std::int64_t holder = live ? prev : current;
      if (!WriteLinkOnly(mi, holder, static_cast<std::uint32_t>(newEnd), where)) return 0;
      // The holder is remembered so FinishOpenEndedWrite can give it the real end once the memo's
      // size is known.
      if (count == OpenEndedCount) mi.OpenEndLink = holder;
      // After a looping walk the header also gets the new end, so the chain restarts at the
      // header.
      if (visits > 100 && holder != 0) {
        if (!MainHeaderWrite(static_cast<std::uint32_t>(newEnd))) return 0;
        if (count == OpenEndedCount) mi.OpenEndLink = 0;
      }
      return static_cast<std::int32_t>(fileBlocks);
    }
    if (current >= first && groupSize >= static_cast<std::uint32_t>(count) && current + count <= fileBlocks) {
      std::uint32_t link = next;
      // First fit with a split: a group at 20 of 5 blocks and a count of 2 leave a group at 22 of
      // 3 blocks linked onward, and prev then links to 22.
      if (groupSize > static_cast<std::uint32_t>(count)) {
        const std::int64_t rest = current + count;
        const std::int64_t restSize =
            std::min<std::int64_t>(std::int64_t{groupSize} - count, fileBlocks - rest);
        if (restSize > 0) {
          if (!WriteLinkPair(mi, rest, next, static_cast<std::uint32_t>(restSize), where)) return 0;
          link = static_cast<std::uint32_t>(rest);
        }
      }
      // The taken group leaves the chain by pointing its predecessor, or the header, past it.
      if (!WriteLinkOnly(mi, prev < 0 ? 0 : prev, link, where)) return 0;
      return static_cast<std::int32_t>(current);
    }
    prev = current;
    current = next;
  }
}

void FinishOpenEndedWrite() {
  TMemoInfo* mi = CurrentMemoInfo();
  if (mi == nullptr || mi->OpenEndLink < 0) return;
  const std::int64_t holder = mi->OpenEndLink;
  // OpenEndLink is cleared before writing, so the link is finished once even when the write fails.
  mi->OpenEndLink = -1;
  const std::int64_t size = FileSizeOf(*mi);
  if (size < 0) return;
  WriteLinkOnly(*mi, holder, static_cast<std::uint32_t>(BlocksOf(*mi, size)), " [FinishOpenEndedWrite]");
}

// ---------------------------------------------------------------- contents

bool ReadMemoBytes(std::int32_t block, std::string& data, std::string_view routine) {
  data.clear();
  if (CheckMemoField(routine)) return false;
  TWorkArea& a = *CurrentWorkAreaRecord();
  TMemoForm form;
  // The location text carries the record number into any error message.
  return ReadMemoFrom(*a.MemoInfo, a.Dbf.ReadFilter, block, data, form,
                      " Record # " + std::to_string(a.Dbf.RecordNumber) + " [" + std::string(routine) + "]");
}

std::int32_t StoreMemoBytes(std::string_view data, std::int32_t oldBlock, std::string_view routine) {
  // The error code is cleared first, so the check after UpdateMemoHeader sees only this call's
  // failures.
  ErrorCode = 0;
  if (CheckMemoField(routine)) return 0;
  TWorkArea& a = *CurrentWorkAreaRecord();
  TMemoInfo& mi = *a.MemoInfo;
  const std::string where = " [" + std::string(routine) + "]";
  TMemoForm form;
  form.Headered = mi.MemoType != memoDbase3;
  // Refused before the header is locked, so nothing is held on this error.
  if (!form.Headered && data.find(DbfEofByte) != std::string_view::npos) {
    SetError(1005, mi.FileName + ": a dBASE III memo cannot hold the byte 1A (hex)" + where);
    return 0;
  }
  const std::int64_t end = LockMemoPadAndSeekEOF(routine);
  if (end == 0) return 0;
  // Layouts without a chain write at the padded end: 1536 with block size 512 gives block 3.
  std::int64_t block = end / mi.BlockSize;
  if (IsDbase4Type(mi.MemoType)) {
    // The memo's bytes plus its 8-byte header, plus one block: 1000 bytes with block size 512
    // gives 1008 / 512 + 1 = 2.
    const std::int64_t count = (static_cast<std::int64_t>(data.size()) + 8) / mi.BlockSize + 1;
    if (count >= OpenEndedCount) {
      MemoError(1005, mi.FileName + where);
      return 0;
    }
    block = AllocMemoBlocks(static_cast<std::int32_t>(count), oldBlock, where);
    if (block == 0) {
      // The lock is released here as well, since AllocMemoBlocks can return 0 without a MemoError,
      // for example when it runs out of chain to walk without error.
      UnlockMemoHeader();
      return 0;
    }
  }
  if (!PutMemoAt(mi, a.Dbf.WriteFilter, block, data, form, where)) return 0;
  // The memo's bytes are flushed before the header is rewritten and unlocked.
  FlushFile(mi.File);
  UpdateMemoHeader();
  if (ErrorCode != 0) return 0;
  return static_cast<std::int32_t>(block);
}
