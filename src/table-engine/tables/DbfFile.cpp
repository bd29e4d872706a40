#include "tables/DbfFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "Clock.h"
#include "CodePages.h"
#include "DbfLengths.h"
#include "InOutError.h"
#include "base/EngineState.h"

namespace {

constexpr std::size_t kDescriptorSize = 32;
constexpr std::size_t kDbf7DescriptorSize = 48;
constexpr std::size_t kDbf2DescriptorSize = 16;
constexpr std::size_t kDbf2DescriptorArea = 512;
constexpr std::size_t kDbf2MaxFields = 32;
constexpr std::size_t kMaxFieldName = 10;

constexpr char kNotDbase[] = " is not a dBASE database.";

std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void putLe16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

void putLe32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::string dateText(int year, int month, int day) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", year, month, day);
  return buf;
}

bool isRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void releaseBuffers(TDbfFileState& area) {
  area.Record = std::string();
  area.Scratch = std::string();
  area.Fields = std::vector<TFieldRecord>();
  area.Cache = TDbfBlockCache{};
  area.State = dbfClosed;
}

// Closes the file and releases the buffers before the error is reported, so
// that a raised error or a halt leaves nothing open behind.
void failOpen(TDbfFileState& area, std::uint16_t code, const std::string& detail) {
  area.File.Close();
  releaseBuffers(area);
  SetError(code, detail);
}

[[noreturn]] void raiseInOut(TDbfFileState& area, int code) {
  area.File.Close();
  releaseBuffers(area);
  throw EInOutError(code);
}

// Header reads run under automatic input/output checking: an operating-system
// failure raises; a short read is the caller's to judge.
std::size_t readHeaderBytes(TDbfFileState& area, void* buf, std::size_t n) {
  std::size_t got = 0;
  const int rc = area.File.Read(buf, n, got);
  if (rc != ioOk) raiseInOut(area, rc);
  return got;
}

std::string fieldName(const std::uint8_t* p, std::size_t room) {
  std::string name;
  for (std::size_t i = 0; i < room && i < kMaxFieldName && p[i] != 0; ++i) {
    char c = static_cast<char>(p[i]);
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    name += c;
  }
  return name;
}

char fieldType(std::uint8_t raw) {
  switch (raw) {
    case 'B': case 'G': case 'P': case 'b': case 'g': case 'p': return 'M';
    default: return static_cast<char>(raw);
  }
}

struct DescriptorLayout {
  std::size_t size, nameRoom, type, length, decimals;
};

constexpr DescriptorLayout kLayout32{kDescriptorSize, 11, 11, 16, 17};
constexpr DescriptorLayout kLayout48{kDbf7DescriptorSize, 32, 32, 33, 34};
constexpr DescriptorLayout kLayout16{kDbf2DescriptorSize, 11, 11, 12, 15};

// Builds the field table from the descriptor area. Returns 0, or the code of
// the first failure (222 terminator in place of the first field, 211 invalid
// type, reported here with its own detail) after which the open is abandoned.
std::uint16_t readDescriptors(TDbfFileState& area, const std::vector<std::uint8_t>& bytes, std::size_t count,
                              const DescriptorLayout& layout) {
  area.Fields.clear();
  area.Fields.reserve(count);
  std::uint32_t offset = 1;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* d = bytes.data() + i * layout.size;
    if (d[0] == DbfFieldTerminator) {
      if (i == 0) return 222;
      break;
    }
    TFieldRecord f;
    f.Name = fieldName(d, layout.nameRoom);
    f.Type = fieldType(d[layout.type]);
    f.Length = d[layout.length];
    f.Decimals = d[layout.decimals];
    f.Offset = static_cast<std::uint16_t>(offset);
    offset += f.Length;
    if (ValidFieldTypes.find(f.Type) == std::string_view::npos) {
      const std::string detail =
          "Field: " + f.Name + " [" + std::string(1, f.Type) + "] in " + area.FileName + " is not a valid field type";
      area.File.Close();
      releaseBuffers(area);
      SetError(211, detail);
      return 211;
    }
    area.Fields.push_back(std::move(f));
  }
  area.NumFields = static_cast<std::uint8_t>(area.Fields.size());
  return 0;
}

// The header's record size is authoritative, but it must hold the deleted
// flag and every field: anything else would read or write past the record.
bool checkRecordLayout(TDbfFileState& area) {
  const std::string prefix = FileNameAndExt(area.FileName) + kNotDbase + " (";
  if (area.RecordSize == 0) {
    failOpen(area, 210, prefix + "Record size is zero) [Use/OpenDbf]");
    return false;
  }
  std::uint32_t needed = 1;
  for (const auto& f : area.Fields) needed += f.Length;
  if (needed > area.RecordSize) {
    failOpen(area, 210,
             prefix + "Fields need " + std::to_string(needed) + " bytes, record size is " +
                 std::to_string(area.RecordSize) + ") [Use/OpenDbf]");
    return false;
  }
  return true;
}

// The byte at offset, or -1 where the file has none there.
int byteAt(TDbfFileState& area, std::uint64_t offset) {
  std::uint8_t byte = 0;
  std::size_t got = 0;
  return area.File.Seek(offset) == ioOk && area.File.Read(&byte, 1, got) == ioOk && got == 1 ? byte : -1;
}

// The header's lengths must agree with the file's size: a header length
// that is wrong would have every value read from the wrong place.
bool checkLengths(TDbfFileState& area, const std::uint8_t* prolog, std::uint64_t fileSize) {
  TDbfLengths lengths;
  lengths.headerLength = area.HeaderSize;
  lengths.recordLength = area.RecordSize;
  lengths.recordCount = prolog[0] == 0x02 ? le16(prolog + 1) : le32(prolog + 4);
  lengths.fileSize = fileSize;
  if (fileSize > 0) lengths.endsWithEndMark = byteAt(area, fileSize - 1) == kDbfEndMark;
  // The descriptors read stopped at their terminator, where the header
  // holds one after them (a dBASE II header has a fixed length).
  if (prolog[0] != 0x02) {
    const bool dbase7 = prolog[0] == 0x04 || prolog[0] == 0x8C;
    const std::uint64_t terminator = DbfPrologSize + (dbase7 ? Dbf7ExtraSize : 0) +
                                     area.Fields.size() * (dbase7 ? kDbf7DescriptorSize : kDescriptorSize);
    if (terminator < area.HeaderSize && byteAt(area, terminator) == DbfFieldTerminator)
      lengths.descriptorsEnd = terminator + 1;
  }
  lengths.firstFlag = byteAt(area, area.HeaderSize);
  const std::string words = DbfLengthsDisagreement(lengths);
  if (words.empty()) return true;
  failOpen(area, 210,
           FileNameAndExt(area.FileName) + kNotDbase + " (Its header disagrees with its size: " + words +
               ") [Use/OpenDbf]");
  return false;
}

// The number of whole records the file holds now.
std::int32_t recordsInFile(const TDbfFileState& area, std::uint64_t size) {
  if (area.RecordSize == 0 || size <= area.HeaderSize) return 0;
  const std::uint64_t n = (size - area.HeaderSize) / area.RecordSize;
  return static_cast<std::int32_t>(std::min<std::uint64_t>(n, std::numeric_limits<std::int32_t>::max() - 1));
}

bool openDbase2(TDbfFileState& area, const std::uint8_t* prolog, std::uint64_t fileSize) {
  if (fileSize < Dbf2HeaderSize) {
    failOpen(area, 210, area.FileName + kNotDbase + "(" + "Header is less than 521 bytes" + ") [Use/OpenDBF]");
    return false;
  }
  area.RecordCount = le16(prolog + 1);
  area.LastUpdate = dateText(1900 + prolog[5], prolog[3], prolog[4]);
  area.RecordSize = le16(prolog + 6);
  area.HeaderSize = Dbf2HeaderSize;
  area.HasMemo = false;
  area.Record.assign(area.RecordSize, ' ');
  area.State = dbfOpen;

  std::vector<std::uint8_t> bytes(kDbf2DescriptorArea);
  area.File.Seek(8);
  if (readHeaderBytes(area, bytes.data(), bytes.size()) < bytes.size()) {
    failOpen(area, 100, "Error reading " + area.FileName + " [Use/OpenDbf]");
    return false;
  }
  std::copy(prolog, prolog + DbfPrologSize, area.Header.begin());
  const std::uint16_t code = readDescriptors(area, bytes, kDbf2MaxFields, kLayout16);
  if (code == 211) {
    SetError(code, "Error reading " + area.FileName + " [Use/OpenDbf]");
    return false;
  }
  // A table needs at least one field; all 32 in use (terminator at offset 520)
  // is accepted.
  if (code != 0 || area.Fields.empty()) {
    failOpen(area, 210,
             FileNameAndExt(area.FileName) + kNotDbase + "(" + "Number of fields is out of range" +
                 ") [Use/OpenDbf]");
    return false;
  }
  return true;
}

bool openDbase3Up(TDbfFileState& area, const std::uint8_t* prolog) {
  const bool dbase7 = prolog[0] == 0x04 || prolog[0] == 0x8C;
  area.HasMemo = (prolog[0] & 0x80) != 0;
  std::uint16_t areaSize = static_cast<std::uint16_t>(le16(prolog + 8) - DbfPrologSize);
  if (dbase7) areaSize = static_cast<std::uint16_t>(areaSize - Dbf7ExtraSize);
  const DescriptorLayout& layout = dbase7 ? kLayout48 : kLayout32;
  const std::size_t count = areaSize / layout.size;
  if (count == 0 || count > 255) {
    failOpen(area, 210,
             FileNameAndExt(area.FileName) + kNotDbase + " (" + "Number of fields is out of range" +
                 ") [Use/OpenDbf]");
    return false;
  }
  area.NumFields = static_cast<std::uint8_t>(count);
  area.LastUpdate = dateText(1900 + prolog[1], prolog[2], prolog[3]);
  area.RecordCount = static_cast<std::int32_t>(le32(prolog + 4));
  area.HeaderSize = le16(prolog + 8);
  area.RecordSize = le16(prolog + 10);
  area.Record.assign(area.RecordSize, ' ');
  area.State = dbfOpen;

  const std::string readError = "Error reading " + area.FileName + " [Use/OpenDbf]";
  if (dbase7) {
    std::uint8_t skipped[Dbf7ExtraSize];
    if (readHeaderBytes(area, skipped, sizeof skipped) < sizeof skipped) {
      failOpen(area, 100, readError);
      return false;
    }
  }
  std::vector<std::uint8_t> bytes(areaSize);
  if (readHeaderBytes(area, bytes.data(), bytes.size()) < bytes.size()) {
    failOpen(area, 100, readError);
    return false;
  }
  std::copy(prolog, prolog + DbfPrologSize, area.Header.begin());
  const std::uint16_t code = readDescriptors(area, bytes, count, layout);
  if (code == 222) {
    failOpen(area, code, readError);
    return false;
  }
  if (code != 0) {
    SetError(code, readError);
    return false;
  }
  // The descriptors end with their terminator inside the header, or fill it
  // exactly with no terminator after it: a header length that cuts a
  // descriptor short, or leaves the terminator out, would have the records
  // read from inside the descriptors, every value from the wrong place.
  const std::size_t described = count * layout.size;
  bool cut = false;
  if (area.Fields.size() == count && bytes.size() > described) {
    cut = bytes[described] != DbfFieldTerminator;
  } else if (area.Fields.size() == count) {
    std::uint8_t next = 0;
    std::size_t got = 0;
    cut = area.File.Seek(area.HeaderSize) == ioOk && area.File.Read(&next, 1, got) == ioOk && got == 1 &&
          next == DbfFieldTerminator;
  }
  if (cut) {
    failOpen(area, 210,
             FileNameAndExt(area.FileName) + kNotDbase + " (Its header length of " +
                 std::to_string(area.HeaderSize) +
                 " bytes ends inside its field descriptors, so every value would be read from the wrong place) "
                 "[Use/OpenDbf]");
    return false;
  }
  return true;
}

}  // namespace

bool IsValidDbfVersion(std::uint8_t version) {
  switch (version) {
    case 0x02: case 0x03: case 0x04: case 0x83: case 0x8B: case 0x8C: case 0xF5: return true;
    default: return false;
  }
}

std::uint32_t SwapLong(std::uint32_t v) {
  return ((v & 0xFFu) << 24) | ((v & 0xFF00u) << 8) | ((v >> 8) & 0xFF00u) | (v >> 24);
}

std::uint16_t SwapWord(std::uint16_t v) { return static_cast<std::uint16_t>((v << 8) | (v >> 8)); }

std::string DbfFileNameWithExt(std::string_view path) {
  if (!SplitPath(path).ext.empty()) return std::string(path);
  const std::string lower = DefaultExt(path, "dbf");
  if (isRegularFile(lower)) return lower;
  const std::string upper = DefaultExt(path, "DBF");
  if (isRegularFile(upper)) return upper;
  return lower;
}

void OpenDbf(TDbfFileState& area) {
  area.File.Close();
  releaseBuffers(area);
  area.NumFields = 0;
  area.FileName = DbfFileNameWithExt(area.FileName);

  const std::uint8_t mode =
      FileModeOverride != NoFileModeOverride ? static_cast<std::uint8_t>(FileModeOverride & 0xFF) : PlatformFileMode;
  std::string why;
  const int rc = OpenEngineFile(area.File, area.FileName, mode, &why);
  if (rc != ioOk) {
    SetError(static_cast<std::uint16_t>(rc),
             "Failure to open " + area.FileName + (why.empty() ? "" : ": " + why) + " [USE/OpenDbf]");
    return;
  }
  std::uint64_t fileSize = 0;
  if (const int sizeRc = area.File.Size(fileSize); sizeRc != ioOk) raiseInOut(area, sizeRc);

  std::uint8_t prolog[DbfPrologSize];
  if (readHeaderBytes(area, prolog, sizeof prolog) < sizeof prolog) {
    failOpen(area, 210,
             area.FileName + kNotDbase + " (" + "Prolog is less than 32 bytes" + ") [USE/OpenDBF]");
    return;
  }
  if (!IsValidDbfVersion(prolog[0])) {
    failOpen(area, 210, area.FileName + kNotDbase + "(" + "Invalid version byte" + ")+ [USE/OpenDBF]");
    return;
  }
  const bool ok = prolog[0] == 0x02 ? openDbase2(area, prolog, fileSize) : openDbase3Up(area, prolog);
  if (!ok || !checkRecordLayout(area) || !checkLengths(area, prolog, fileSize)) return;

  if (RecCountRepair) {
    const std::int64_t count = (static_cast<std::int64_t>(fileSize) - area.HeaderSize) / area.RecordSize;
    area.RecordCount = static_cast<std::int32_t>(
        std::min<std::int64_t>(count, std::numeric_limits<std::int32_t>::max()));
  } else if (const std::int32_t held = recordsInFile(area, fileSize); area.RecordCount > held) {
    // A file cut short, or left by a program that stopped before it wrote
    // the records it had counted: the records that are there are the table,
    // as a shared open and other readers see it. Walking the header's count
    // instead would read past the end for every missing record. The header
    // keeps its count until the table is changed.
    area.RecordCount = held;
  }
  // A negative count would place appended records over the header.
  if (area.RecordCount < 0) area.RecordCount = 0;
  if (area.RecordCount <= 0) {
    area.RecordNumber = 0;
    area.Bof = area.Eof = true;
  } else {
    area.RecordNumber = 1;
    area.Bof = area.Eof = false;
  }
}

namespace {

std::uint64_t recordOffset(const TDbfFileState& area, std::int32_t n) {
  return area.HeaderSize + static_cast<std::uint64_t>(n - 1) * area.RecordSize;
}

std::string invalidRecordDetail(const TDbfFileState& area, std::int32_t n, const char* routine) {
  return "Invalid record number = " + std::to_string(n).substr(0, 6) + " (" + area.FileName + ")  [" + routine + "]";
}

}  // namespace

namespace {

// Bytes of whole records in a cached block, and most bytes the write buffer
// holds before it goes to the file.
constexpr std::size_t kBlockBytes = 64 * 1024;
constexpr std::size_t kWriteBufferBytes = 64 * 1024;
// Bytes of blocks one table keeps. A table whose records fit is read a block
// at a time wherever its reads go (a walk in key order, seeks), so that each
// block is read once; a larger one only where the reads walk from record to
// record, a jump reading its one record.
constexpr std::uint64_t kCacheBytes = 32 * 1024 * 1024;

// Where the records the table counts end.
std::uint64_t recordsEnd(const TDbfFileState& area) {
  return area.HeaderSize + static_cast<std::uint64_t>(std::max(area.RecordCount, 0)) * area.RecordSize;
}

std::size_t recordsPerBlock(TDbfFileState& area) {
  TDbfBlockCache& c = area.Cache;
  if (c.PerBlock == 0) c.PerBlock = std::max<std::size_t>(1, kBlockBytes / area.RecordSize);
  return c.PerBlock;
}

std::uint64_t blockStart(const TDbfFileState& area, std::size_t b) {
  return area.HeaderSize + static_cast<std::uint64_t>(b) * area.Cache.PerBlock * area.RecordSize;
}

// Copies bytes written at offset into what the cache holds of that range.
void patchCache(TDbfFileState& area, std::uint64_t offset, const char* bytes, std::size_t n) {
  TDbfBlockCache& c = area.Cache;
  const std::uint64_t end = offset + n;
  const auto copyInto = [&](char* target, std::uint64_t start, std::uint64_t length) {
    const std::uint64_t from = std::max(offset, start);
    const std::uint64_t to = std::min(end, start + length);
    if (from < to) std::memcpy(target + (from - start), bytes + (from - offset), static_cast<std::size_t>(to - from));
  };
  if (c.JumpHeld) copyInto(c.Jump.data(), c.JumpStart, c.Jump.size());
  if (c.HeldBytes == 0 || end <= area.HeaderSize) return;
  const std::uint64_t blockLength = static_cast<std::uint64_t>(c.PerBlock) * area.RecordSize;
  const std::uint64_t first = (std::max<std::uint64_t>(offset, area.HeaderSize) - area.HeaderSize) / blockLength;
  for (std::uint64_t b = first; b < c.Blocks.size() && blockStart(area, b) < end; ++b) {
    TDbfBlockCache::TBlock& block = c.Blocks[b];
    if (block.Bytes) copyInto(block.Bytes.get(), blockStart(area, b), block.Filled);
  }
}

// Lays the buffered bytes over what was read from the file at offset (got
// bytes of n), as the file will hold them; got grows to cover them.
void overlayPending(const TDbfBlockCache& c, std::uint64_t offset, char* bytes, std::size_t n, std::size_t& got) {
  if (c.Pending.empty()) return;
  const std::uint64_t end = offset + n;
  const std::uint64_t from = std::max(offset, c.PendingStart);
  const std::uint64_t to = std::min(end, c.PendingEnd());
  if (from >= to) return;
  // A run starting past the end of the file leaves a hole that reads as zeros.
  const auto holeFrom = static_cast<std::size_t>(got);
  const auto runFrom = static_cast<std::size_t>(from - offset);
  if (holeFrom < runFrom) std::memset(bytes + holeFrom, 0, runFrom - holeFrom);
  std::memcpy(bytes + runFrom, c.Pending.data() + (from - c.PendingStart), static_cast<std::size_t>(to - from));
  got = std::max(got, static_cast<std::size_t>(to - offset));
}

// Writes the buffered bytes to the file. On a failure they are dropped with
// the cached blocks, and the table counts only the whole records the file
// holds, so the header written at close never claims a record that is not
// there. 0 or the I/O code, not reported.
int flushPending(TDbfFileState& area) {
  TDbfBlockCache& c = area.Cache;
  if (c.Pending.empty()) return ioOk;
  int rc = area.File.Seek(c.PendingStart);
  if (rc == ioOk) rc = area.File.Write(c.Pending.data(), c.Pending.size());
  c.Pending.clear();
  if (rc == ioOk) return rc;
  c.DropReads();
  std::uint64_t size = 0;
  if (area.File.Size(size) == ioOk) {
    const std::int32_t held = recordsInFile(area, size);
    if (area.RecordCount > held) {
      area.RecordCount = held;
      if (area.RecordNumber > held) {
        area.RecordNumber = held + 1;
        area.Eof = true;
      }
    }
  }
  return rc;
}

std::string recordWriteDetail(const TDbfFileState& area) {
  return "File:  " + area.FileName + " [Replace/Append/PutDbfRecord]";
}

// Reads block b from the file (the buffered bytes laid over it), keeping at
// most `limit` bytes of blocks. 0 or the I/O code.
int fillBlock(TDbfFileState& area, std::size_t b, std::uint64_t limit) {
  TDbfBlockCache& c = area.Cache;
  const std::size_t length = c.PerBlock * area.RecordSize;
  if (b >= c.Blocks.size()) c.Blocks.resize(b + 1);
  if (!c.Blocks[b].Bytes) {
    if (c.HeldBytes + length > limit && !c.Order.empty()) {
      // Full: the oldest block gives way and lends its memory.
      TDbfBlockCache::TBlock& oldest = c.Blocks[c.Order.front()];
      c.Order.pop_front();
      c.Blocks[b].Bytes = std::move(oldest.Bytes);
      oldest.Filled = 0;
    } else {
      c.Blocks[b].Bytes.reset(new char[length]);
      c.HeldBytes += length;
    }
    c.Order.push_back(b);
  }
  TDbfBlockCache::TBlock& block = c.Blocks[b];
  block.Filled = 0;
  const std::uint64_t start = blockStart(area, b);
  std::size_t got = 0;
  int rc = area.File.Seek(start);
  if (rc == ioOk) rc = area.File.Read(block.Bytes.get(), length, got);
  if (rc != ioOk) return rc;
  // Bytes past the end of the file are not held: a later read of them
  // reads the file again, once the buffer has gone there.
  std::size_t withPending = got;
  overlayPending(c, start, block.Bytes.get(), length, withPending);
  block.Filled = got;
  return ioOk;
}

// Record n's stored bytes. On a table held exclusively: from the write
// buffer when it holds them, else from a cached block (read when the table
// fits the cache or the reads walk the records), else from the record of the
// last jump or read alone as a new jump. On a shared table: read from the
// file into the scratch buffer. A failed read leaves the record image alone.
// 0, 213 for a record cut short by the end of the file, or the I/O code; a
// failed seek sets the end-of-file flag.
int readRecordBytes(TDbfFileState& area, std::int32_t n, const char*& bytes) {
  const std::uint64_t at = recordOffset(area, n);
  const std::size_t size = area.RecordSize;
  TDbfBlockCache& c = area.Cache;
  if (!DbfSharedFile(area)) {
    if (!c.Pending.empty() && at < c.PendingEnd() && at + size > c.PendingStart) {
      if (at >= c.PendingStart && at + size <= c.PendingEnd()) {
        c.LastRead = n;
        bytes = c.Pending.data() + (at - c.PendingStart);
        return ioOk;
      }
      // Part buffered, part in the file: the buffer goes there first.
      if (const int rc = flushPending(area); rc != ioOk) return rc;
    }
    const std::int32_t last = c.LastRead;
    const bool walking = n == last || n == last + 1 || n == last - 1;
    c.LastRead = n;
    const std::size_t perBlock = recordsPerBlock(area);
    const auto b = static_cast<std::size_t>((n - 1) / static_cast<std::int64_t>(perBlock));
    const std::uint64_t start = blockStart(area, b);
    const auto held = [&] {
      return b < c.Blocks.size() && c.Blocks[b].Bytes && (at - start) + size <= c.Blocks[b].Filled;
    };
    if (held()) {
      bytes = c.Blocks[b].Bytes.get() + (at - start);
      return ioOk;
    }
    if (c.JumpHeld && at == c.JumpStart && size == c.Jump.size()) {
      bytes = c.Jump.data();
      return ioOk;
    }
    const std::uint64_t blockLength = static_cast<std::uint64_t>(perBlock) * size;
    const bool fits = (recordsEnd(area) - area.HeaderSize) + blockLength <= kCacheBytes;
    if (fits || walking) {
      // A walk over a table larger than the cache keeps two blocks, whose
      // memory stays in the processor's cache.
      if (const int rc = fillBlock(area, b, fits ? kCacheBytes : 2 * blockLength); rc != ioOk) return rc;
      if (!held()) return 213;
      bytes = c.Blocks[b].Bytes.get() + (at - start);
      return ioOk;
    }
    // A jump on a table larger than the cache: this one record, kept as read.
    c.JumpHeld = false;
    if (const int rc = area.File.Seek(at); rc != ioOk) {
      area.Eof = true;
      return rc;
    }
    c.Jump.resize(size);
    std::size_t got = 0;
    if (const int rc = area.File.Read(c.Jump.data(), size, got); rc != ioOk) return rc;
    if (got < size) return 213;
    c.JumpStart = at;
    c.JumpHeld = true;
    bytes = c.Jump.data();
    return ioOk;
  }
  c.DropReads();
  if (const int rc = area.File.Seek(at); rc != ioOk) {
    area.Eof = true;
    return rc;
  }
  area.Scratch.resize(size);
  std::size_t got = 0;
  if (const int rc = area.File.Read(area.Scratch.data(), size, got); rc != ioOk) return rc;
  if (got < size) return 213;
  bytes = area.Scratch.data();
  return ioOk;
}

}  // namespace

bool DbfSharedFile(const TDbfFileState& area) {
  const int share = area.File.Mode() & 0xF0;
  return !(share == fmShareExclusive || share == fmShareDenyWrite || share == fmShareDenyRead);
}

int WriteDbfBytes(TDbfFileState& area, std::uint64_t offset, const void* bytes, std::size_t n) {
  const char* const p = static_cast<const char*>(bytes);
  TDbfBlockCache& c = area.Cache;
  if (n > 0 && !DbfSharedFile(area)) {
    // A write inside the buffered run or right after it joins the run; with
    // no run, a write at or past the end of the records starts one.
    bool joins = c.Pending.empty() ? offset >= recordsEnd(area)
                                   : offset >= c.PendingStart && offset <= c.PendingEnd();
    if (joins && !c.Pending.empty() && offset + n > c.PendingEnd() &&
        offset + n - c.PendingStart > kWriteBufferBytes) {
      // Full: the run goes to the file, and this write may start the next.
      if (const int rc = flushPending(area); rc != ioOk) return rc;
      joins = offset >= recordsEnd(area);
    }
    if (joins) {
      if (c.Pending.empty()) c.PendingStart = offset;
      const auto at = static_cast<std::size_t>(offset - c.PendingStart);
      if (at + n > c.Pending.size()) c.Pending.resize(at + n);
      std::memcpy(c.Pending.data() + at, p, n);
      patchCache(area, offset, p, n);
      return ioOk;
    }
  }
  // Anything else is written at once, after what is buffered, so the file
  // sees the writes in the order they were made.
  if (const int rc = flushPending(area); rc != ioOk) return rc;
  int rc = area.File.Seek(offset);
  if (rc == ioOk) rc = area.File.Write(p, n);
  if (rc == ioOk) {
    patchCache(area, offset, p, n);
  } else {
    c.DropReads();  // part of it may have been written
  }
  return rc;
}

int ReadDbfBytes(TDbfFileState& area, std::uint64_t offset, void* bytes, std::size_t n, std::size_t& got) {
  got = 0;
  int rc = area.File.Seek(offset);
  if (rc == ioOk) rc = area.File.Read(bytes, n, got);
  if (rc == ioOk) overlayPending(area.Cache, offset, static_cast<char*>(bytes), n, got);
  return rc;
}

int DbfFileSize(const TDbfFileState& area, std::uint64_t& size) {
  const int rc = area.File.Size(size);
  if (rc == ioOk && !area.Cache.Pending.empty()) size = std::max(size, area.Cache.PendingEnd());
  return rc;
}

int FlushDbfWrites(TDbfFileState& area) {
  const int rc = flushPending(area);
  if (rc != ioOk) SetError(static_cast<std::uint16_t>(rc), recordWriteDetail(area));
  return rc;
}

int TruncateDbfFile(TDbfFileState& area, std::uint64_t size) {
  TDbfBlockCache& c = area.Cache;
  // What is buffered past the cut never reaches the file.
  if (!c.Pending.empty()) {
    if (c.PendingStart >= size) {
      c.Pending.clear();
    } else if (c.PendingEnd() > size) {
      c.Pending.resize(static_cast<std::size_t>(size - c.PendingStart));
    }
  }
  int rc = flushPending(area);
  c.DropReads();
  if (rc == ioOk) rc = area.File.Truncate(size);
  return rc;
}

std::uint16_t ReadDbfRecord(TDbfFileState& area, std::int32_t n) {
  if (n > area.RecordCount || n <= 0) return 212;
  area.Eof = false;
  area.Bof = false;
  const char* bytes = nullptr;
  if (const int rc = readRecordBytes(area, n, bytes); rc != ioOk) return static_cast<std::uint16_t>(rc);
  // A record read from the file (a shared table's) becomes the image as it
  // is, not copied: the scratch buffer takes the old image for the next read.
  if (bytes == area.Scratch.data() && area.Scratch.size() == area.RecordSize) area.Record.swap(area.Scratch);
  else area.Record.assign(bytes, area.RecordSize);
  area.RecordNumber = n;
  ConvertRecordText(TConvertDirection::Read, area.OemText, area.ReadFilter, area.Record.data(), area.Record.size());
  return 0;
}

void GetDbfRecord(TDbfFileState& area, std::int32_t n) {
  const std::uint16_t code = ReadDbfRecord(area, n);
  if (code == 212) {
    SetError(212, invalidRecordDetail(area, n, "GetDbfRecord"));
  } else if (code != 0) {
    SetError(code, "File:  " + area.FileName + "  [GetDbfRecord]");
  }
}

void PutDbfRecord(TDbfFileState& area, std::int32_t n) {
  const char* const routine = "Replace/Append/PutDbfRecord";
  // Record 0 or below would be written over the header.
  if (n <= 0) {
    SetError(212, invalidRecordDetail(area, n, routine));
    return;
  }
  const bool appending = n > area.RecordCount;
  const std::int32_t target = appending ? area.RecordCount + 1 : n;
  area.Record.resize(area.RecordSize, ' ');
  ConvertRecordText(TConvertDirection::Write, area.OemText, area.WriteFilter, area.Record.data(),
                    area.Record.size());
  const int rc = WriteDbfBytes(area, recordOffset(area, target), area.Record.data(), area.Record.size());
  // Back to ANSI text whatever the write did, so a retry converts once only.
  ConvertRecordText(TConvertDirection::Read, area.OemText, area.ReadFilter, area.Record.data(), area.Record.size());
  if (rc != ioOk) {
    SetError(static_cast<std::uint16_t>(rc), "File:  " + area.FileName + " [" + routine + "]");
    return;
  }
  // Counted only once written, so the header never claims a missing record.
  if (appending) {
    area.RecordCount = target;
    area.RecordNumber = target;
    area.State = dbfAppended;
  } else if (area.State != dbfAppended) {
    area.State = dbfChanged;
  }
}

void AppendDbfRecord(TDbfFileState& area) { PutDbfRecord(area, area.RecordCount + 1); }

void PutDeleteFlag(TDbfFileState& area, std::int32_t n) {
  const char* const routine = "DeleteRec/RecallRec";
  // Only an existing record has a flag; any other number would write into the
  // header or past the records.
  if (n <= 0 || n > area.RecordCount) {
    SetError(212, invalidRecordDetail(area, n, routine));
    return;
  }
  const char flag = area.Record.empty() ? ' ' : area.Record[0];
  if (const int rc = WriteDbfBytes(area, recordOffset(area, n), &flag, 1); rc != ioOk) {
    SetError(static_cast<std::uint16_t>(rc), "File:  " + area.FileName + " [" + routine + "]");
    return;
  }
  if (area.State != dbfAppended) area.State = dbfChanged;
}

void WriteDbfHeader(TDbfFileState& area) {
  const LocalDateTime today = CurrentClock().Now();
  auto& h = area.Header;
  std::size_t length = DbfPrologSize;
  if (area.IsDbase2()) {
    h[5] = static_cast<std::uint8_t>((today.year - 1900) & 0xFF);
    h[3] = static_cast<std::uint8_t>(today.month);
    h[4] = static_cast<std::uint8_t>(today.day);
    putLe16(&h[1], static_cast<std::uint16_t>(area.RecordCount));
    length = 8;
  } else {
    // Bytes 16 to 27 may have been changed by another program: keep theirs.
    std::uint8_t current[12];
    std::size_t got = 0;
    if (area.File.Seek(16) == ioOk && area.File.Read(current, sizeof current, got) == ioOk && got == sizeof current)
      std::memcpy(&h[16], current, sizeof current);
    h[1] = static_cast<std::uint8_t>(today.year - 1900);
    h[2] = static_cast<std::uint8_t>(today.month);
    h[3] = static_cast<std::uint8_t>(today.day);
    putLe32(&h[4], static_cast<std::uint32_t>(area.RecordCount));
  }
  if (const int rc = WriteDbfBytes(area, 0, h.data(), length); rc != ioOk) throw EInOutError(rc);
  area.LastUpdate = dateText(today.year, today.month, today.day);
  if (ErrorCode != 0 && AutoErrorCheck) CheckError();
}

namespace {

// Ends the records with 0x1A. A table held exclusively ends after its own
// count. On a shared table another program may have appended since this one
// last looked: with the append lock held (so nobody appends meanwhile) the
// byte goes after the last whole record, and only when nothing lies there
// yet; without the lock the program that holds it ends the file.
int writeEndByte(TDbfFileState& area, bool appendLocked) {
  if (!DbfSharedFile(area)) {
    return WriteDbfBytes(area, area.HeaderSize + static_cast<std::uint64_t>(area.RecordCount) * area.RecordSize,
                         &DbfEofByte, 1);
  }
  if (!appendLocked) return ioOk;
  std::uint64_t size = 0;
  if (const int rc = area.File.Size(size); rc != ioOk) return rc;
  const std::uint64_t end = area.HeaderSize + static_cast<std::uint64_t>(recordsInFile(area, size)) * area.RecordSize;
  if (size != end) return ioOk;  // already ended, or a record is being written
  return WriteDbfBytes(area, end, &DbfEofByte, 1);
}

}  // namespace

void CloseDbf(TDbfFileState& area) {
  ErrorCode = 0;
  const std::string name = area.FileName;
  // The buffered records go to the file before the header that counts them.
  int writeCode = flushPending(area);
  int code = ioOk;
  if (area.State == dbfChanged || area.State == dbfAppended) {
    bool appendLocked = false;
    try {
      if (DbfSharedFile(area)) {
        // Held until the file closes below: nobody appends while the count
        // is taken and the header and end byte are written.
        appendLocked = area.File.LockRange(DbfAppendLockOffset, 1, true) == ioOk;
        std::uint64_t size = 0;
        if (area.File.Size(size) == ioOk) area.RecordCount = recordsInFile(area, size);
      }
      WriteDbfHeader(area);
    } catch (const EInOutError& e) {
      area.File.Close();
      releaseBuffers(area);
      throw EInOutError(e.ErrorCode(), std::string(e.what()) + ": " + name + " [CloseDbf]");
    }
    if (ErrorCode == 0 && area.State == dbfAppended) code = writeEndByte(area, appendLocked);
    if (code == ioOk) code = flushPending(area);
    if (code == ioOk) code = ErrorCode;
  }
  const int closeRc = area.File.Close();
  if (code == ioOk) code = closeRc;
  const std::string writeDetail = recordWriteDetail(area);
  releaseBuffers(area);
  // Records that could not be written are reported as their write would
  // have reported them; the rest of the close went on without them.
  if (writeCode != ioOk) {
    SetError(static_cast<std::uint16_t>(writeCode), writeDetail);
  } else if (code != ioOk) {
    SetError(static_cast<std::uint16_t>(code), "File:  " + area.FileName + " [CloseDbf(" + name + ")]");
  }
}

namespace {

// Whether the OEM/ANSI tables leave the ASCII characters as they are (they
// do: both code pages share them), so that text of ASCII alone needs no pass
// through them. Checked once against the tables themselves.
bool AsciiKeptByCodePages() {
  static const bool kept = [] {
    char all[128];
    for (int c = 0; c < 128; ++c) all[c] = static_cast<char>(c);
    char oem[128], ansi[128];
    std::memcpy(oem, all, sizeof all);
    std::memcpy(ansi, all, sizeof all);
    AnsiToOemBuffer(oem, sizeof oem);
    OemToAnsiBuffer(ansi, sizeof ansi);
    return std::memcmp(oem, all, sizeof all) == 0 && std::memcmp(ansi, all, sizeof all) == 0;
  }();
  return kept;
}

bool HasHighBytes(const char* p, std::size_t n) {
  std::uint64_t any = 0;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, p + i, sizeof word);
    any |= word;
  }
  for (; i < n; ++i) any |= static_cast<unsigned char>(p[i]);
  return (any & 0x8080808080808080ull) != 0;
}

}  // namespace

void ConvertRecordText(TConvertDirection direction, bool oemText, const TRecordFilter& filter, char* buffer,
                       std::size_t size) {
  if ((!oemText && !filter) || size <= 1) return;
  char* text = buffer + 1;
  const std::size_t n = size - 1;
  const auto needsCodePage = [&] { return oemText && (HasHighBytes(text, n) || !AsciiKeptByCodePages()); };
  if (direction == TConvertDirection::Write) {
    if (needsCodePage()) AnsiToOemBuffer(text, n);
    if (filter) filter(text, n);
  } else {
    if (filter) filter(text, n);
    if (needsCodePage()) OemToAnsiBuffer(text, n);
  }
}

void FlushFile(PlatformFile& file) {
  if (const int rc = file.Flush(); rc != ioOk) SetError(static_cast<std::uint16_t>(rc), "Unable to flush file [FlushFile]");
}
