// The production index file: page and header I/O, the tag table, keys and
// walking a tag's tree. Every count, block number and length read from the
// file is checked before it is used, so a damaged file ends in error 222.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "CodePages.h"
#include "tables/WorkAreas.h"
#include "base/EngineState.h"
#include "index/ProductionIndex_internal.h"
#include "index/IndexKeys.h"
#include "expressions/Expressions.h"
#include "base/Utilities.h"

namespace ProductionIndex {

// Reads a 32-bit number stored low byte first, as every number in the file is stored. For example,
// bytes 01 02 00 00 give 0x0201, which is 513.
std::uint32_t Get32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
         (std::uint32_t{p[3]} << 24);
}
// The inverse of Get32: it writes the low byte first, so 513 becomes 01 02 00 00.
void Put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
// A two-byte little-endian read. The bytes are promoted to int before the shift, so p[1] << 8
// cannot lose bits.
std::uint16_t Get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
void Put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

// The tag owns its compiled key and FOR expressions and releases them here. A null pointer means
// that expression was never compiled and is skipped.
TTag::~TTag() {
  if (KeyExpr) ReleaseExpr(KeyExpr);
  if (ForExpr) ReleaseExpr(ForExpr);
}

// The root's block number is the first four bytes of the tag header. SetRoot marks the header
// changed so that WriteAnchor later stores it.
std::uint32_t TTag::Root() const { return Get32(Header.data()); }
void TTag::SetRoot(std::uint32_t block) {
  Put32(Header.data(), block);
  HeaderChanged = true;
}

// Items start at byte 8 of a page and lie ItemLen bytes apart, each beginning with its 4-byte
// pointer. For example, with ItemLen 16, item 2 starts at byte 40. i may equal the count to reach
// the trailing pointer.
std::uint32_t TTag::PointerAt(const TPage& p, int i) const {
  return Get32(p.data() + 8 + static_cast<std::size_t>(i) * ItemLen);
}

// Null when the tag is unpositioned or the leaf index lies outside 0..count-1. That covers the
// one-past-the-end index SeekFirst leaves at the end of the tag and the -1 StepNext leaves on an
// empty leaf.
const std::uint8_t* TTag::CurrentItem() const {
  if (Path.empty()) return nullptr;
  const TPathEntry& e = Path.back();
  if (e.Index < 0 || e.Index >= Count(e.Page)) return nullptr;
  return ItemAt(e.Page, e.Index);
}

std::int32_t TTag::CurrentRecord() const {
  const std::uint8_t* item = CurrentItem();
  return item ? static_cast<std::int32_t>(Get32(item)) : -1;
}

// Tag entries are 32 bytes each from byte 512 of the file header. The name starts 4 bytes into the
// entry, after its header block, and is read up to 11 bytes.
std::string Describe(const TTag& t) {
  const std::string name = StrFromZ(reinterpret_cast<const char*>(t.File->Header.data()) + 512 + 32 * t.TagNo + 4, 11);
  return t.File->FileName + " [tag: " + name + "]";
}

// With caching on, a nonzero kept size answers without a query, because 0 means unknown. A failed
// size query yields 0 rather than an error.
std::uint64_t FileSizeOf(TIndexFile& f) {
  if (f.CachePages && f.KnownSize != 0) return f.KnownSize;
  std::uint64_t size = 0;
  if (f.File.Size(size) != ioOk) return 0;
  if (f.CachePages) f.KnownSize = size;
  return size;
}

namespace {

// Follows this program's own write of n bytes at offset in the kept size.
void Wrote(TIndexFile& f, std::uint64_t offset, std::size_t n, bool ok) {
  // Only a size already known is kept up to date. A successful write past the end grows it: a kept
  // 4096 plus 1024 bytes written at 4096 gives 5120.
  if (!f.CachePages || f.KnownSize == 0) return;
  if (!ok) f.KnownSize = 0;  // how far a failed write reached is not known
  else f.KnownSize = std::max<std::uint64_t>(f.KnownSize, offset + n);
}

// Always returns false, so callers can write return Corrupt(...).
bool Corrupt(const TTag& t, const std::string& what) {
  SetError(222, "Index file corrupted: " + what + " in " + Describe(t) + " [SeekAndRead]");
  return false;
}

}  // namespace

bool ReadPage(TTag& t, std::uint32_t block, TPage& page) {
  // Block 0 is where the file header starts, so it never names a page. It is reported as error
  // 254, not as corruption.
  if (block == 0) {
    SetError(254, "Invalid Node Number (0) in DBF Area " + std::to_string(CurrentArea) + ", Order " +
                      std::to_string(t.TagNo) + " " + Describe(t) + " [GetNode]");
    return false;
  }
  // Pages lie after the file header and wholly inside the file: a short
  // read says the page reaches past its end (no size query per page, which
  // would cost a seek as much again).
  const std::uint64_t offset = std::uint64_t{block} * MdxBlockSize;
  auto outside = [&] { return Corrupt(t, "page " + std::to_string(block) + " lies outside the file"); };
  // Blocks below MdxHeaderSize / MdxBlockSize fall inside the file header, so no page can start
  // there.
  if (block < MdxHeaderSize / MdxBlockSize) return outside();
  TIndexFile& f = *t.File;
  // A cached page passed the count check when it was kept and already has bytes 2..3 zeroed, so it
  // is returned as it stands.
  if (f.CachePages) {
    if (const TPage* kept = f.Pages.find(block)) {
      CopyPage(page, *kept);
      return true;
    }
  }
  std::size_t got = 0;
  int rc = t.File->File.Seek(offset);
  if (rc == ioOk) rc = t.File->File.Read(page.data(), MdxPageSize, got);
  if (rc != ioOk) {
    SetError(static_cast<std::uint16_t>(rc), "Error reading index file: " + Describe(t) + " [SeekAndRead]");
    return false;
  }
  // A read that stops short means the page runs past the end of the file.
  if (got != MdxPageSize) return outside();
  // Bytes 2 and 3 are zeroed on every page read. WritePage caches its pages the same way, so
  // cached and freshly read pages agree byte for byte.
  page[2] = page[3] = 0;
  // Count is a signed 16-bit value, so a stored count of 0x8000 or more reads negative. Negative
  // counts and counts above KeysPerPage both end as corruption.
  const int n = TTag::Count(page);
  if (n < 0 || n > t.KeysPerPage) return Corrupt(t, "page " + std::to_string(block) + " counts " + std::to_string(n) + " keys");
  // Only pages that passed both checks enter the cache.
  if (f.CachePages) f.Pages.keep(block, page);
  return true;
}

bool WritePage(TTag& t, std::uint32_t block, const TPage& page) {
  TIndexFile& f = *t.File;
  // What the file holds after a failed write is not known: read it again.
  f.Pages.erase(block);
  // Records that a tag page was written since the writing mark was set.
  f.Wrote = true;
  const int rc0 = f.File.Seek(std::uint64_t{block} * MdxBlockSize);
  const int rc = rc0 != ioOk ? rc0 : f.File.Write(page.data(), MdxPageSize);
  Wrote(f, std::uint64_t{block} * MdxBlockSize, MdxPageSize, rc == ioOk);
  if (rc == ioOk && f.CachePages) {
    // As a read would give it back.
    if (page[2] == 0 && page[3] == 0) {
      f.Pages.keep(block, page);
    } else {
      TPage kept;
      CopyPage(kept, page);
      kept[2] = kept[3] = 0;
      f.Pages.keep(block, kept);
    }
  }
  // WriteFailed stays set after the error is reported. It marks the tags as possibly half changed.
  if (rc != ioOk) {
    f.WriteFailed = true;
    SetError(static_cast<std::uint16_t>(rc), "Error writing index file: " + Describe(t) + " [SeekAndWrite]");
    return false;
  }
  return true;
}

// The new page goes at the first block boundary at or past the end of the file. With 512-byte
// blocks, for example, a 5000-byte file rounds up to 5120 and the page goes at block 10.
bool AppendPage(TTag& t, const TPage& page, std::uint32_t& block) {
  std::uint64_t size = FileSizeOf(*t.File);
  size = (size + MdxBlockSize - 1) / MdxBlockSize * MdxBlockSize;
  block = static_cast<std::uint32_t>(size / MdxBlockSize);
  if (!WritePage(t, block, page)) return false;
  // Header bytes 32..35 receive the block after the new page. The header is only marked changed
  // here and reaches the file through WriteHeader.
  Put32(t.File->Header.data() + 32, block + 1);
  t.File->HeaderChanged = true;
  return true;
}

// Writes only the first TagHeaderUsed bytes of the tag header at its block. HeaderChanged is
// cleared only on success, so a failed anchor is written again by the next call.
bool WriteAnchor(TTag& t) {
  t.File->Wrote = true;
  int rc = t.File->File.Seek(std::uint64_t{t.HeaderBlock} * MdxBlockSize);
  if (rc == ioOk) rc = t.File->File.Write(t.Header.data(), TagHeaderUsed);
  Wrote(*t.File, std::uint64_t{t.HeaderBlock} * MdxBlockSize, TagHeaderUsed, rc == ioOk);
  if (rc != ioOk) {
    t.File->WriteFailed = true;
    SetError(static_cast<std::uint16_t>(rc), "Error writing index file:  " + Describe(t) + " [WriteAnchor]");
    return false;
  }
  t.HeaderChanged = false;
  return true;
}

bool WriteAnchorAtClose(TTag& t, bool shared) {
  if (!shared) return WriteAnchor(t);
  // Another program closing at the same moment waits a moment for the byte.
  PlatformFile& file = t.File->File;
  int rc = ioOk;
  // Up to 1001 attempts, 100 µs apart, while the lock reports a violation. Any other result,
  // success or error, ends the loop at once.
  for (int attempt = 0; attempt < 1001; ++attempt) {
    rc = file.LockRange(0, 1);
    if (rc != ioLockViolation) break;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  if (rc != ioOk) {
    SetError(static_cast<std::uint16_t>(rc), "Could not lock index for writing anchor node " + Describe(t));
    return false;
  }
  // The unlock runs even when the write failed, so the byte is never left locked. An unlock error
  // is returned in place of the write's result.
  const bool written = WriteAnchor(t);
  rc = file.UnlockRange(0, 1);
  if (rc != ioOk) {
    SetError(static_cast<std::uint16_t>(rc), "Could not unlock index after writing anchor node " + Describe(t));
    return false;
  }
  return written;
}

bool WriteHeader(TIndexFile& f) {
  // Does nothing when the header is unchanged. HeaderChanged is cleared only after a whole
  // successful write.
  if (!f.HeaderChanged) return true;
  f.Wrote = true;
  int rc = f.File.Seek(0);
  if (rc == ioOk) rc = f.File.Write(f.Header.data(), MdxHeaderSize);
  Wrote(f, 0, MdxHeaderSize, rc == ioOk);
  if (rc != ioOk) {
    f.WriteFailed = true;
    SetError(static_cast<std::uint16_t>(rc), "Error writing index file: " + f.FileName + " [WriteHeader]");
    return false;
  }
  f.HeaderChanged = false;
  return true;
}

bool ReadWritingMark(TIndexFile& f, std::uint8_t& mark) {
  std::size_t got = 0;
  int rc = f.File.Seek(kWritingMarkAt);
  if (rc == ioOk) rc = f.File.Read(&mark, 1, got);
  // A read that succeeds but returns no byte, because the file ends before the mark, is reported
  // as ioReadError.
  if (rc != ioOk || got != 1) {
    SetError(static_cast<std::uint16_t>(rc != ioOk ? rc : ioReadError),
             "Error reading index file: " + f.FileName + " [ReadWritingMark]");
    return false;
  }
  return true;
}

bool WriteWritingMark(TIndexFile& f, std::uint8_t mark) {
  int rc = f.File.Seek(kWritingMarkAt);
  if (rc == ioOk) rc = f.File.Write(&mark, 1);
  if (rc != ioOk) {
    SetError(static_cast<std::uint16_t>(rc), "Error writing index file: " + f.FileName + " [WriteWritingMark]");
    return false;
  }
  // The header buffer goes to the file whole after changes: it says the same.
  f.Header[kWritingMarkAt] = mark;
  return true;
}

bool ReadAnchorNodes() {
  TIndexBlock* b = CurrentBlock();
  // No open index in the current area counts as success.
  return b == nullptr || ReadAnchorNodes(*b);
}

bool ReadAnchorNodes(TIndexBlock& block) {
  TIndexBlock* b = &block;
  // Tag slots are numbered from 1, and slots without a tag are skipped.
  for (int n = 1; n <= b->TagCount; ++n) {
    TTag* t = b->Tags[n].get();
    if (t == nullptr) continue;
    std::array<std::uint8_t, MdxPageSize> h{};
    std::size_t got = 0;
    int rc = b->Index.File.Seek(std::uint64_t{t->HeaderBlock} * MdxBlockSize);
    if (rc == ioOk) rc = b->Index.File.Read(h.data(), TagHeaderUsed, got);
    if (rc != ioOk || got != TagHeaderUsed) {
      // A short read without a system error code is reported with code 100.
      SetError(static_cast<std::uint16_t>(rc != ioOk ? rc : 100),
               "Error reading index file:  " + Describe(*t) + " [ReadAnchorNodes]");
      return false;
    }
    // Only the root and the matched flag change under another program.
    std::memcpy(t->Header.data(), h.data(), 4);
    t->Header[246] = h[246];
    t->HeaderChanged = false;
    // The path is dropped because the root and its pages may have changed since it was walked.
    t->Path.clear();
  }
  return true;
}

// ---------------------------------------------------------------- keys

std::uint16_t ItemLengthFor(std::uint16_t keyLen) {
  // An item is a 4-byte pointer plus the key rounded up to a multiple of 4. For example, key
  // length 10 rounds to 12, giving an item of 16.
  return static_cast<std::uint16_t>(4 + (keyLen + 3) / 4 * 4);
}

bool MakeKey(TTag& t, std::string& key) {
  CurrentKeyExpr = t.KeyExpr;
  const void* r = EvaluateKey();
  // Errors 350..363 count as failure even when a value came back. A null value with no error set
  // is given error 254.
  if (r == nullptr || (ErrorCode >= 350 && ErrorCode <= 363)) {
    if (ErrorCode == 0) SetError(254, "Key expression failed: " + Describe(t) + " [MakeKey]");
    return false;
  }
  switch (t.KeyType) {
    case 'N':
    case 'F': {
      // The last conversion is reused when the double's bit pattern matches the last one.
      // Comparing bits rather than values means 0.0 and -0.0 are converted separately.
      std::uint64_t bits = 0;
      std::memcpy(&bits, r, sizeof bits);
      if (!t.LastNumValid || bits != t.LastNumBits) {
        double v = 0;
        std::memcpy(&v, r, sizeof v);
        NumKeyFromFloat(t.LastNumKey, t.KeyExpr->Decimals, v);
        t.LastNumBits = bits;
        t.LastNumValid = true;
      }
      key.assign(reinterpret_cast<const char*>(t.LastNumKey.data()), t.LastNumKey.size());
      break;
    }
    // A date key is the first DateKeySize bytes of the value, unchanged.
    case 'D': key.assign(static_cast<const char*>(r), DateKeySize); break;
    default: {
      // The value is read as NUL-terminated text and cut to KeyLen. For example, "ABCDEFG" with
      // KeyLen 5 becomes "ABCDE", and "AB" is later padded to "AB   ".
      const std::string_view s(static_cast<const char*>(r));
      key.assign(s.data(), std::min<std::size_t>(s.size(), t.KeyLen));
      // The code pages map byte to byte: the cut key converts as the whole text would.
      const TWorkArea* a = Area();
      if (a && a->Dbf.OemText) AnsiToOemBuffer(key.data(), key.size());
      // Keys of varying length (TRIM(...)) are padded with blanks to the tag's length.
      key.resize(t.KeyLen, ' ');
      break;
    }
  }
  return true;
}

bool MeetsFor(TTag& t) {
  if (t.ForExpr == nullptr) return true;
  // Evaluating the FOR expression may move CurrentArea, so it is restored. The record qualifies
  // only for a non-null result whose first byte is nonzero.
  const std::uint8_t area = CurrentArea;
  const void* r = Evaluate(t.ForExpr);
  CurrentArea = area;
  return r != nullptr && *static_cast<const std::uint8_t*>(r) != 0;
}

std::string KeyText(const TTag& t, const std::uint8_t* key) {
  switch (t.KeyType) {
    case 'N':
    case 'F': {
      // The packed digits back to a number in the expression's width.
      const int exponent = key[0] - 0x34;
      const int digits = (key[1] >> 2) & 0x1F;
      std::string ds;
      // At most 20 digits are read, packed two per byte from key[2] with the high nibble first.
      // Each nibble is taken mod 10 so it always yields a digit.
      for (int i = 0; i < digits && i < 20; ++i) {
        const std::uint8_t byte = key[2 + i / 2];
        ds += static_cast<char>('0' + ((i % 2 == 0) ? (byte >> 4) : (byte & 0x0F)) % 10);
      }
      double v = 0;
      for (char c : ds) v = v * 10 + (c - '0');
      for (int i = 0; i < exponent - digits; ++i) v *= 10;
      for (int i = 0; i < digits - exponent; ++i) v /= 10;
      if (key[1] & 0x80) v = -v;
      // Without a compiled expression the number is shown 10 wide with no decimals.
      const int width = t.KeyExpr ? t.KeyExpr->Width : 10;
      const int decimals = t.KeyExpr ? t.KeyExpr->Decimals : 0;
      return FloatToText(width, decimals, v);
    }
    case 'D': {
      double v = 0;
      std::memcpy(&v, key, sizeof v);
      return JulianToDateText(v);
    }
    // Character keys are shown up to 100 bytes.
    default: return std::string(reinterpret_cast<const char*>(key), std::min<std::size_t>(t.KeyLen, 100));
  }
}

int CharKeyLength(TExpr* expr) {
  if (expr->Width != 0) return expr->Width;
  TWorkArea* a = Area();
  if (a == nullptr) return 0;
  // The blank record: every field blank.
  const std::string saved = a->Dbf.Record;
  const std::uint8_t* typed = DecodedTypedRecord(*a);
  std::vector<std::uint8_t> savedTyped(typed, typed + a->TypedRecSize);
  ClearRecordBuffers(*a);
  CurrentKeyExpr = expr;
  const void* r = EvaluateKey();
  // A failed evaluation measures 0.
  const int len = r ? static_cast<int>(std::strlen(static_cast<const char*>(r))) : 0;
  a->Dbf.Record = saved;
  std::memcpy(a->TypedRec, savedTyped.data(), savedTyped.size());
  TypedRecordSetWhole(*a);
  return len;
}

// ---------------------------------------------------------------- walking the tree

namespace {

bool InPath(const TTag& t, std::uint32_t block) {
  return std::any_of(t.Path.begin(), t.Path.end(), [block](const TPathEntry& e) { return e.Block == block; });
}

// Pushes the page at block; false after an error (loops and depth are checked).
bool Push(TTag& t, std::uint32_t block) {
  // Both reaching MaxDepth and meeting a block already on the path are treated as a looping tree,
  // and this is checked before any read.
  if (t.Path.size() >= static_cast<std::size_t>(MaxDepth) || InPath(t, block)) {
    return Corrupt(t, "the tree loops at page " + std::to_string(block));
  }
  // Read straight into the path: a page is a kilobyte to copy.
  if (t.Path.capacity() < static_cast<std::size_t>(MaxDepth)) t.Path.reserve(MaxDepth);
  TPathEntry& e = t.Path.emplace_back();
  e.Block = block;
  if (!ReadPage(t, block, e.Page)) {
    // A failed read drops the half-filled entry, leaving the path as it was.
    t.Path.pop_back();
    return false;
  }
  return true;
}

// Each leaf entered counts; a walk entering more leaves than the file holds
// pages goes round in circles.
bool CountLeaf(TTag& t) {
  // The file's page count is asked again only when a walk passes the count
  // last seen (the file grows, it never shrinks while open).
  if (++t.Steps <= t.StepLimit) return true;
  // The limit is refreshed from the file size only when passed; the first leaf always asks, since
  // StepLimit starts at 0. For example, a 40-page file gives 41, so a 42nd leaf in one walk is
  // corruption. Only Descend resets Steps.
  t.StepLimit = FileSizeOf(*t.File) / MdxPageSize + 1;
  if (t.Steps > t.StepLimit) return Corrupt(t, "the tree repeats pages");
  return true;
}

}  // namespace

// A lower-bound binary search on each page finds the first item not below key; in a branch that
// index picks the child. Path levels still on the way, such as the root, are reused without a
// read. The insert flag is unused.
bool Descend(TTag& t, const std::uint8_t* key, bool /*insert*/) {
  // Pages of the path held before that lie on the way again (the root, at
  // least) are taken as held where the path may be taken as it stands.
  std::size_t held = PathIsCurrent(t) ? t.Path.size() : 0;
  std::size_t level = 0;
  t.Steps = 0;
  std::uint32_t block = t.Root();
  for (;;) {
    // Once a block differs, that level and everything below it is dropped, and held shrinks so
    // deeper levels are always read fresh.
    if (level >= held || t.Path[level].Block != block) {
      t.Path.resize(level);
      held = level;
      if (!Push(t, block)) {
        // After an error the tag is left unpositioned.
        t.Path.clear();
        return false;
      }
    }
    TPathEntry& e = t.Path[level];
    const int n = TTag::Count(e.Page);
    // For example, keys 10, 20, 30 with key 20 give lo = 1. Key 35 gives lo = 3, the count: past
    // the end in a leaf, the trailing pointer in a branch.
    int lo = 0, hi = n;
    while (lo < hi) {
      const int mid = (lo + hi) / 2;
      if (t.Compare(t.ItemAt(e.Page, mid) + 4, key) < 0) lo = mid + 1;
      else hi = mid;
    }
    e.Index = lo;
    if (t.IsLeaf(e.Page)) {
      // Drops any deeper entries left over from the previous path.
      t.Path.resize(level + 1);
      return CountLeaf(t);
    }
    block = t.PointerAt(e.Page, lo);
    ++level;
  }
}

bool DescendEdge(TTag& t, std::uint32_t block, bool last) {
  for (;;) {
    if (!Push(t, block)) return false;
    TPathEntry& e = t.Path.back();
    const int n = TTag::Count(e.Page);
    if (t.IsLeaf(e.Page)) {
      // A leaf takes its last item, count - 1 (which is -1 on an empty leaf), or its first. A
      // branch takes its trailing pointer (index count) or its first.
      e.Index = last ? n - 1 : 0;
      return CountLeaf(t);
    }
    e.Index = last ? n : 0;
    block = t.PointerAt(e.Page, e.Index);
  }
}

bool StepNext(TTag& t, bool& moved) {
  moved = false;
  if (t.Path.empty()) return true;
  TPathEntry& current = t.Path.back();
  if (current.Index + 1 < TTag::Count(current.Page)) {
    ++current.Index;
    moved = true;
    return true;
  }
  // The saved copy restores the path at the end of the tag, so the caller sees moved false with
  // the position unchanged.
  const std::vector<TPathEntry> saved = t.Path;
  for (;;) {
    TPathEntry& leaf = t.Path.back();
    if (leaf.Index + 1 < TTag::Count(leaf.Page)) {
      ++leaf.Index;
      moved = true;
      return true;
    }
    // Up to the first parent with a further child, then down its left edge.
    t.Path.pop_back();
    while (!t.Path.empty() && t.Path.back().Index >= TTag::Count(t.Path.back().Page)) t.Path.pop_back();
    if (t.Path.empty()) {
      t.Path = saved;
      return true;
    }
    TPathEntry& parent = t.Path.back();
    ++parent.Index;
    if (!DescendEdge(t, t.PointerAt(parent.Page, parent.Index), false)) return false;
    if (TTag::Count(t.Path.back().Page) > 0) {
      moved = true;
      return true;
    }
    // With Index -1 and a count of 0, the next iteration's check fails and the walk climbs again.
    t.Path.back().Index = -1;  // an empty leaf: go on past it
  }
}

bool StepPrior(TTag& t, bool& moved) {
  moved = false;
  if (t.Path.empty()) return true;
  TPathEntry& current = t.Path.back();
  if (current.Index - 1 >= 0 && current.Index - 1 < TTag::Count(current.Page)) {
    --current.Index;
    moved = true;
    return true;
  }
  const std::vector<TPathEntry> saved = t.Path;
  for (;;) {
    TPathEntry& leaf = t.Path.back();
    if (leaf.Index - 1 >= 0 && leaf.Index - 1 < TTag::Count(leaf.Page)) {
      --leaf.Index;
      moved = true;
      return true;
    }
    t.Path.pop_back();
    while (!t.Path.empty() && t.Path.back().Index <= 0) t.Path.pop_back();
    if (t.Path.empty()) {
      t.Path = saved;
      return true;
    }
    TPathEntry& parent = t.Path.back();
    --parent.Index;
    if (!DescendEdge(t, t.PointerAt(parent.Page, parent.Index), true)) return false;
    if (TTag::Count(t.Path.back().Page) > 0) {
      moved = true;
      return true;
    }
    // With Index 0, the next iteration's Index - 1 check fails and the walk climbs again.
    t.Path.back().Index = 0;  // an empty leaf: go on before it
  }
}

// True only while pages are cached and the tag is positioned.
bool PathIsCurrent(const TTag& t) { return t.File->CachePages && !t.Path.empty(); }

bool PathOnItem(const TTag& t, const std::uint8_t* key, std::int32_t recNo) {
  const std::uint8_t* item = PathIsCurrent(t) ? t.CurrentItem() : nullptr;
  // Lets a caller skip a descent when already on record recNo under key.
  return item != nullptr && static_cast<std::int32_t>(Get32(item)) == recNo && t.Compare(item + 4, key) == 0;
}

bool SeekFirst(TTag& t, const std::uint8_t* key, bool& atEnd) {
  atEnd = false;
  if (!Descend(t, key, false)) return false;
  TPathEntry& leaf = t.Path.back();
  const int n = TTag::Count(leaf.Page);
  // An index equal to the count means key lies above every item of this leaf.
  if (leaf.Index < n) return true;
  // Above every key of this leaf: the first item of the following leaves.
  leaf.Index = n - 1;
  bool moved = false;
  if (!StepNext(t, moved)) return false;
  if (!moved) {
    // At the end the path is left one past the last item of the last leaf. The call returns false
    // with atEnd set and no error.
    t.Path.back().Index = TTag::Count(t.Path.back().Page);
    atEnd = true;
    return false;
  }
  return true;
}

bool SeekItem(TTag& t, const std::string& key, std::int32_t recNo, bool& found) {
  found = false;
  const auto* k = reinterpret_cast<const std::uint8_t*>(key.data());
  bool atEnd = false;
  // Reaching the end of the tag is not an error: the result is true with found false, provided
  // ErrorCode is 0.
  if (!SeekFirst(t, k, atEnd)) return atEnd && ErrorCode == 0;
  for (;;) {
    const std::uint8_t* item = t.CurrentItem();
    // Equal keys lie in a run that is scanned in order until the key changes, so the cost grows
    // with the number of duplicates.
    if (item == nullptr || t.Compare(item + 4, k) != 0) return true;
    if (static_cast<std::int32_t>(Get32(item)) == recNo) {
      found = true;
      return true;
    }
    bool moved = false;
    if (!StepNext(t, moved)) return false;
    if (!moved) return true;
  }
}

// ---------------------------------------------------------------- the tag table

void RebuildLinks(TIndexFile& f) {
  std::uint8_t* h = f.Header.data();
  // The tag count is header byte 28, capped at MaxTags. Bytes 16, 17 and 18 of each entry link
  // tags into a binary tree by name: left, right and parent. Entry 0 is cleared as well.
  const int n = std::min<int>(h[28], MaxTags);
  for (int i = 0; i <= n; ++i) {
    std::uint8_t* e = h + 512 + 32 * i;
    e[16] = e[17] = e[18] = 0;
  }
  if (n == 0) return;
  // Entry 0's byte 17 names the tree's root, tag 1. Tags 2..n are then inserted in order. For
  // example, with names B, A, C, tag 2 goes left of B and tag 3 right, and each has 1 as parent.
  h[512 + 17] = 1;
  for (int i = 2; i <= n; ++i) {
    const std::uint8_t* name = h + 512 + 32 * i + 4;
    int at = 1;
    for (;;) {
      std::uint8_t* node = h + 512 + 32 * at;
      // Names that compare equal go to the right.
      const int side = CompareBytes(name, node + 4, 11) < 0 ? 16 : 17;
      if (node[side] == 0) {
        node[side] = static_cast<std::uint8_t>(i);
        h[512 + 32 * i + 18] = static_cast<std::uint8_t>(at);
        break;
      }
      at = node[side];
    }
  }
}

void RemoveTagEntry(TIndexFile& f, const std::string& nameIn) {
  std::uint8_t* h = f.Header.data();
  std::string name = UpperStr(nameIn);
  // The name is uppercased and cut to 10 bytes, with a NUL appended, so the compare matches the
  // whole name and never a prefix.
  name.resize(std::min<std::size_t>(name.size(), 10));
  name.push_back('\0');
  const int n = std::min<int>(h[28], MaxTags);
  for (int i = 1; i <= n; ++i) {
    std::uint8_t* e = h + 512 + 32 * i;
    if (std::memcmp(e + 4, name.data(), name.size()) == 0) {
      // The last entry moves into the gap, so entry order is not kept and the links are rebuilt.
      // An unknown name changes nothing.
      if (i != n) std::memcpy(e, h + 512 + 32 * n, 32);
      h[28] = static_cast<std::uint8_t>(n - 1);
      RebuildLinks(f);
      f.HeaderChanged = true;
      return;
    }
  }
}

void AddTagEntry(TIndexFile& f, const std::string& nameIn, std::uint32_t headerBlock, char keyType) {
  // Any entry of the same name is removed first, so adding again replaces it.
  RemoveTagEntry(f, nameIn);
  std::uint8_t* h = f.Header.data();
  const int n = h[28] + 1;
  std::uint8_t* e = h + 512 + 32 * n;
  // The entry starts zeroed, so bytes after a name of up to 10 characters stay NUL. It then gets
  // the header block in bytes 0..3, the name at byte 4, 2 at byte 19 and the key type at byte 20.
  std::memset(e, 0, 32);
  Put32(e, headerBlock);
  const std::string name = UpperStr(nameIn).substr(0, 10);
  std::memcpy(e + 4, name.data(), name.size());
  e[19] = 2;
  e[20] = static_cast<std::uint8_t>(keyType);
  h[28] = static_cast<std::uint8_t>(n);
  RebuildLinks(f);
  f.HeaderChanged = true;
}

}  // namespace ProductionIndex
