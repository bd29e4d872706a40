// Building production index files: the file header, each tag's tree filled
// bottom-up from the sorted keys of one pass over the table, Reindex and the
// tag list of a file.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dbf4.h"
#include "qdcommon.h"
#include "qdndx_internal.h"
#include "qdndxlow.h"
#include "qdparser.h"
#include "qdutils.h"
#include "timedate.h"

namespace qdndx {

namespace {

// Set only by SetIndexBuildProgress, which leaves the step count at zero whenever no callback is
// given.
std::function<void()> progressCallback;
int progressSteps = 0;

// Calls the progress callback `steps` times over `total` units of work.
class TProgress {
 public:
  // Step runs about twice per record, once in the table pass and once in the sorted pass, hence
  // the doubled interval; for example 1000 records and 10 steps give a call every 200 steps. With
  // no callback or no steps, interval_ stays 0 and every method does nothing.
  explicit TProgress(std::int64_t total) {
    if (!progressCallback || progressSteps <= 0) return;
    interval_ = std::max<std::int64_t>(2 * (total / progressSteps), 2);
  }
  void Step() {
    if (interval_ == 0) return;
    // Never more than progressSteps calls, even when the count runs past the estimate.
    if (++count_ % interval_ == 0 && calls_ < progressSteps) Call();
  }
  // Makes up the calls the steps did not reach, such as when a FOR condition left fewer keys than
  // records, so an active callback ends with exactly progressSteps calls.
  void Finish() {
    while (interval_ != 0 && calls_ < progressSteps) Call();
  }

 private:
  void Call() {
    ++calls_;
    progressCallback();
  }
  std::int64_t interval_ = 0, count_ = 0;
  int calls_ = 0;
};

// The keys lie end to end in one string, so each item holds only its key's start in it and its
// record number.
struct TSortItem {
  std::uint32_t Offset;  // of the key in the key store
  std::int32_t Record;
};

}  // namespace

// When building, fills a new tag's header from the expressions and returns the parser's code, 254
// (wrong type) or 266 (key length). When reading, checks a stored header against the expressions
// and reports every failure as 222 (corrupt), except a bad key length (266). 0 means the tag is
// usable.
std::uint16_t SetUpTag(TTag& t, const std::string& keyExpr, const std::string& forExpr, bool building,
                       std::string& why) {
  const std::string corrupt = "Invalid dBASE key expression or corrupted index file";
  // With checking off, a parse failure only sets ErrorCode; it is cleared and the check restored
  // below, so the result travels in the return value and `why` alone.
  const bool check = SetErrorCheck(false);
  t.KeyExpr = keyExpr.empty() ? nullptr : AssignExpr(keyExpr);
  // Kept before the FOR parse can overwrite them.
  std::uint16_t parseCode = ErrorCode;
  std::string parseText = ErrorDetail;
  // The FOR expression is parsed only when the key parsed.
  if (t.KeyExpr && !forExpr.empty()) {
    t.ForExpr = AssignExpr(forExpr);
    if (t.ForExpr == nullptr) {
      parseCode = ErrorCode;
      parseText = "Invalid FOR expression";
    }
  }
  ErrorCode = 0;
  SetErrorCheck(check);
  // A FOR expression that parses but is not logical counts as invalid.
  if (t.KeyExpr == nullptr || (!forExpr.empty() && t.ForExpr == nullptr) ||
      (t.ForExpr && t.ForExpr->ResultType != 'L')) {
    why = building ? parseText : corrupt;
    // A build failure that left no parser code falls back to 222.
    return building ? (parseCode != 0 ? parseCode : 222) : 222;
  }
  const char type = t.KeyExpr->ResultType;
  if (type != 'C' && type != 'N' && type != 'D') {
    why = building ? "Wrong parser return type" : corrupt;
    return building ? 254 : 222;
  }
  t.KeyType = type;
  // Numeric and date keys have fixed sizes; a character key is measured from its expression.
  int keyLen = type == 'N' ? static_cast<int>(NumericKeySize) : type == 'D' ? static_cast<int>(DateKeySize) : 0;
  if (type == 'C') keyLen = CharKeyLength(t.KeyExpr);
  if (building) {
    if (keyLen < 1 || keyLen > static_cast<int>(MaxCharKeySize)) {
      why = "Incorrect key length: Must be 1 to 100.";
      return 266;
    }
    t.KeyLen = static_cast<std::uint16_t>(keyLen);
    t.ItemLen = ItemLengthFor(t.KeyLen);
    // As many items as fit in 1012 bytes; for example an item length of 16 gives 63 keys per page.
    t.KeysPerPage = static_cast<std::uint16_t>(1012 / t.ItemLen);
    std::uint8_t* h = t.Header.data();
    // Bit 0x10 is always set; 0x08 and 0x40 are the descending and unique bits that the reading
    // path, Reindex and ReadTagList test.
    h[8] = static_cast<std::uint8_t>(0x10 | (t.Descending ? 0x08 : 0) | (t.Unique ? 0x40 : 0));
    h[9] = static_cast<std::uint8_t>(type);
    Put16(h + 12, t.KeyLen);
    Put16(h + 14, t.KeysPerPage);
    Put16(h + 16, type == 'D' ? 1 : 0);
    Put16(h + 18, t.ItemLen);
    h[23] = t.Unique ? 1 : 0;
    // Key text at 24 and FOR text at 762, each cut to 220 bytes; Reindex and ReadTagList read them
    // back from the same places with the same limit.
    std::memcpy(h + 24, keyExpr.data(), std::min<std::size_t>(keyExpr.size(), 220));
    h[245] = forExpr.empty() ? 0 : 1;
    std::memcpy(h + 762, forExpr.data(), std::min<std::size_t>(forExpr.size(), 220));
    return 0;
  }
  const std::uint8_t* h = t.Header.data();
  t.Descending = (h[8] & 0x08) != 0;
  // Unique when either the flag bit or byte 23 says so.
  t.Unique = (h[8] & 0x40) != 0 || h[23] != 0;
  t.KeyLen = Get16(h + 12);
  t.ItemLen = Get16(h + 18);
  t.KeysPerPage = Get16(h + 14);
  if (t.KeyLen < 1 || t.KeyLen > MaxCharKeySize) {
    why = "Incorrect key length: Must be 1 to 100.";
    return 266;
  }
  // The stored key length must equal what the expression yields now; for a character key the
  // mismatch is reported as a key length error.
  if (t.KeyLen != keyLen) {
    why = type == 'C' ? "Incorrect key length: Must be 1 to 100." : corrupt;
    return type == 'C' ? 266 : 222;
  }
  // Item length and page capacity decide where every byte of a page lies.
  if (t.ItemLen != ItemLengthFor(t.KeyLen) || t.KeysPerPage < 1 || t.KeysPerPage > 1012 / t.ItemLen) {
    why = corrupt;
    return 222;
  }
  return 0;
}

// An existing file keeps its header, read from a file opened exclusively; otherwise a fresh header
// is made and written at once, so tag pages are appended after it. False with the error set.
bool CreateMdxHeader(TIndexFile& f, const std::string& name) {
  f.FileName = name;
  f.HeaderChanged = false;
  if (FilePresent(name)) {
    const int rc = f.File.Open(name, fmOpenReadWrite | fmShareExclusive);
    std::size_t got = 0;
    if (rc != ioOk || f.File.Read(f.Header.data(), MdxHeaderSize, got) != ioOk || got != MdxHeaderSize) {
      // A read that succeeds but comes up short is reported as 222.
      SetError(static_cast<std::uint16_t>(rc != ioOk ? rc : 222), "Unable to open index: " + name + " [MakeIndex]");
      return false;
    }
    return true;
  }
  f.Header.fill(0);
  std::uint8_t* h = f.Header.data();
  const TodayDate today = TodayParts();
  h[0] = 2;
  // Year as an offset from 1900 in one byte, then month and day.
  h[1] = static_cast<std::uint8_t>(today.year - 1900);
  h[2] = static_cast<std::uint8_t>(today.month);
  h[3] = static_cast<std::uint8_t>(today.day);
  // The table's base name, at most 15 bytes.
  const std::string table = FileBaseName(AreaFileName()).substr(0, 15);
  std::memcpy(h + 4, table.data(), table.size());
  Put16(h + 20, 2);
  Put16(h + 22, MdxPageSize);
  h[24] = 1;
  h[25] = 48;
  Put16(h + 26, 32);
  // Bytes 44 to 46 repeat the creation date.
  h[44] = h[1];
  h[45] = h[2];
  h[46] = h[3];
  int rc = f.File.Create(name, fmOpenReadWrite | fmShareExclusive);
  if (rc == ioOk) rc = f.File.Write(h, MdxHeaderSize);
  if (rc != ioOk) {
    SetError(static_cast<std::uint16_t>(rc), "Error writing index file: " + name + " [MakeIndex]");
    return false;
  }
  return true;
}

// Checks the tag, collects and sorts its keys in one pass over the table, appends the pages
// bottom-up after the file's end, writes the tag header after them and enters the tag in the
// file's table. False with the error set.
bool BuildTag(TIndexFile& f, const TTagDesc& desc) {
  TWorkArea& a = *Area();
  const std::string name = UpperStr(RTrimStr(desc.Name)).substr(0, 10);
  const std::string keyExpr = RTrimStr(desc.KeyExpr);
  const std::string forExpr = RTrimStr(desc.ForExpr);
  const std::string suffix = " [AddIndexTag()]";
  // The tag table ends at byte 2048: a 48th entry would land on page data.
  bool replaces = false;
  // Each entry is 32 bytes at 512 + 32n, its name at +4; a tag of the same name makes this a
  // replacement, to which the tag limit does not apply.
  for (int n = 1; n <= std::min<int>(f.Header[28], MaxTags); ++n) {
    if (StrFromZ(reinterpret_cast<const char*>(f.Header.data()) + 512 + 32 * n + 4, 11) == name) replaces = true;
  }
  if (!replaces && f.Header[28] >= MaxTags) {
    SetError(220, "Index file holds 47 tags already: " + f.FileName + " (tag " + name + ")" + suffix);
    return false;
  }
  // Checked first so that a bad FOR is reported with the tag's name.
  if (!forExpr.empty()) {
    std::string text = forExpr;
    const std::uint16_t code = CheckExpr(text, false);
    if (code != 0) {
      SetError(code, "Invalid FOR expression for " + name + suffix);
      return false;
    }
  }
  if (keyExpr.size() > MaxKeyExprText) {
    SetError(300, "Expression length exceeds 100 bytes" + suffix);
    return false;
  }
  TTag t;
  t.File = &f;
  t.Descending = desc.Descending;
  t.Unique = desc.Unique;
  std::string why;
  const std::uint16_t code = SetUpTag(t, keyExpr, forExpr, true, why);
  if (code != 0) {
    SetError(code, why + suffix);
    return false;
  }

  // Disk space: keys, then every level of pages.
  const std::int64_t count = a.Dbf.RecordCount;
  // Each record's key plus 4 bytes, then each level's full pages plus one partial. For example,
  // 10000 records at 50 keys per page need 201 pages, then 5, then 1, after which the loop stops.
  std::int64_t needed = count * (t.KeyLen + 4);
  std::int64_t perLevel = t.KeysPerPage;
  for (int level = 1; level <= MaxDepth && perLevel > 0; ++level) {
    needed += (count / perLevel) * MdxPageSize + MdxPageSize;
    if (count / perLevel == 0) break;
    perLevel *= t.KeysPerPage;
  }
  const std::int32_t freeKB = DiskFreeKB(SplitPath(f.FileName).folder);
  // Compared in whole kilobytes, the need rounded down.
  if (freeKB < needed / 1024) {
    SetError(227, "Available disk space: " + std::to_string(freeKB) + " KBytes;needed: " +
                      std::to_string(needed / 1024) + " KBytes [MakeIndex]");
    return false;
  }

  // One pass over the table, deleted records included.
  TProgress progress(count);
  std::string keys;
  keys.reserve(static_cast<std::size_t>(count) * t.KeyLen);
  std::vector<TSortItem> items;
  items.reserve(static_cast<std::size_t>(count));
  bool matched = false;
  std::string key;
  // Records are visited by number, deleted ones included; those failing the FOR condition are
  // skipped. `matched` notes that at least one met it.
  for (std::int32_t r = 1; r <= count; ++r) {
    progress.Step();
    Dbf4RawGo(r);
    if (ErrorCode != 0) {
      SetError(ErrorCode, "Error reading " + a.Dbf.FileName + " [MakeIndex]");
      return false;
    }
    if (!MeetsFor(t)) continue;
    matched = true;
    // MakeKey has reported its own error.
    if (!MakeKey(t, key)) return false;
    items.push_back({static_cast<std::uint32_t>(keys.size()), r});
    keys += key;
  }
  // Taken only once every key is appended, since the string may move while it grows.
  const auto* base = reinterpret_cast<const std::uint8_t*>(keys.data());
  // Equal keys keep record order, so a unique tag keeps the lowest record number of each key.
  std::sort(items.begin(), items.end(), [&](const TSortItem& x, const TSortItem& y) {
    const int c = t.Compare(base + x.Offset, base + y.Offset);
    return c != 0 ? c < 0 : x.Record < y.Record;
  });

  // Pages bottom-up: full leaves, each recorded in the level above.
  std::uint64_t size = FileSizeOf(f);
  size = (size + MdxBlockSize - 1) / MdxBlockSize * MdxBlockSize;
  const std::uint32_t firstBlock = static_cast<std::uint32_t>(size / MdxBlockSize);
  std::vector<std::uint8_t> out;
  struct TEntry {
    std::uint32_t Pointer;
    const std::uint8_t* Key;
  };
  // Level 0 holds leaf entries pointing at records; each higher level holds, for every page
  // written below it, that page's block and its last key. The keys point into `keys`, which
  // outlives every page.
  std::vector<std::vector<TEntry>> levels(1);
  std::uint32_t lastWritten = 0;
  // A zeroed page: the count of keyed entries at byte 0, items from byte 8 (a 4-byte pointer, then
  // the key) and a 4-byte trailing pointer right after the last keyed item. Returns the page's
  // block and keeps it in lastWritten.
  auto writePage = [&](const std::vector<TEntry>& entries, std::size_t keyed, std::uint32_t trailing) {
    const std::size_t at = out.size();
    out.resize(at + MdxPageSize, 0);
    std::uint8_t* p = out.data() + at;
    Put16(p, static_cast<std::uint16_t>(keyed));
    for (std::size_t i = 0; i < keyed; ++i) {
      std::uint8_t* item = p + 8 + i * t.ItemLen;
      Put32(item, entries[i].Pointer);
      std::memcpy(item + 4, entries[i].Key, t.KeyLen);
    }
    Put32(p + 8 + keyed * t.ItemLen, trailing);
    lastWritten = firstBlock + static_cast<std::uint32_t>(at / MdxBlockSize);
    return lastWritten;
  };
  // Adds (pointer, key) to branch level L; a full branch page is written with
  // its last entry as the pointer after its keys.
  std::function<void(std::size_t, std::uint32_t, const std::uint8_t*)> addUpper =
      [&](std::size_t level, std::uint32_t pointer, const std::uint8_t* k) {
        // The recursion adds a level on the first entry that reaches it.
        if (level == levels.size()) levels.emplace_back();
        std::vector<TEntry>& page = levels[level];
        if (page.size() == t.KeysPerPage) {
          const std::uint32_t block = writePage(page, page.size() - 1, page.back().Pointer);
          const std::uint8_t* maxKey = page.back().Key;
          page.clear();
          addUpper(level + 1, block, maxKey);
        }
        // Indexed again rather than through `page`, because the recursion's emplace_back may move
        // the levels and leave that reference pointing at freed memory.
        levels[level].push_back({pointer, k});
      };
  const std::uint8_t* previous = nullptr;
  for (const TSortItem& item : items) {
    progress.Step();
    const std::uint8_t* k = base + item.Offset;
    // For a unique tag, a key equal to the last one kept is dropped.
    if (t.Unique && previous != nullptr && t.Compare(previous, k) == 0) continue;
    previous = k;
    std::vector<TEntry>& leaf = levels[0];
    // A full leaf is written only when another key arrives, so the last leaf, however full, waits
    // for the final write below. Leaves have trailing pointer 0.
    if (leaf.size() == t.KeysPerPage) {
      const std::uint32_t block = writePage(leaf, leaf.size(), 0);
      const std::uint8_t* maxKey = leaf.back().Key;
      leaf.clear();
      addUpper(1, block, maxKey);
    }
    // levels[0] again, since addUpper may have moved the levels.
    levels[0].push_back({static_cast<std::uint32_t>(item.Record), k});
  }
  // The last leaf is written even with no keys. Each level's last page is never passed up as an
  // entry; it becomes the trailing pointer of the page written next above it, so the page written
  // last is the root.
  writePage(levels[0], levels[0].size(), 0);
  for (std::size_t level = 1; level < levels.size(); ++level) {
    if (!levels[level].empty()) writePage(levels[level], levels[level].size(), lastWritten);
  }
  const std::uint32_t root = lastWritten;
  progress.Finish();

  // Written in pieces of at most 64512 bytes from the rounded end.
  for (std::size_t at = 0; at < out.size(); at += 64512) {
    const std::size_t n = std::min<std::size_t>(64512, out.size() - at);
    int rc = f.File.Seek(size + at);
    if (rc == ioOk) rc = f.File.Write(out.data() + at, n);
    if (rc != ioOk) {
      SetError(static_cast<std::uint16_t>(rc), "Error writing index file: " + f.FileName + " [MakeIndex]");
      return false;
    }
  }
  // The tag header takes the block right after its pages; its first four bytes hold the root's
  // block.
  t.HeaderBlock = firstBlock + static_cast<std::uint32_t>(out.size() / MdxBlockSize);
  Put32(t.Header.data(), root);
  // Byte 246 is set only for a tag with a FOR condition that some record met.
  t.Header[246] = (matched && t.HasFor()) ? 1 : 0;
  int rc = f.File.Seek(std::uint64_t{t.HeaderBlock} * MdxBlockSize);
  if (rc == ioOk) rc = f.File.Write(t.Header.data(), MdxPageSize);
  if (rc != ioOk) {
    SetError(static_cast<std::uint16_t>(rc), "Error writing index file: " + f.FileName + " [MakeIndex]");
    return false;
  }
  // The file header takes the new entry and, at byte 32, this tag header's block; HeaderChanged
  // marks it as needing to be written.
  AddTagEntry(f, name, t.HeaderBlock, t.KeyType);
  Put32(f.Header.data() + 32, t.HeaderBlock);
  f.HeaderChanged = true;
  return true;
}

}  // namespace qdndx

using namespace qdndx;

void SetIndexBuildProgress(std::function<void()> callback, int steps) {
  progressCallback = std::move(callback);
  progressSteps = progressCallback ? steps : 0;
}

// Rebuilds the index file from nothing: the area's indexes are closed and any old file erased.
// Tags are built in order up to the first blank name; a failed tag does not stop the rest, and the
// first failure is reported at the end. The record position is restored.
bool MakeIndex(const std::vector<TTagDesc>& tags, const std::string& indexFile) {
  ErrorCode = 0;
  if (CheckAreaInUse("MakeIndex")) return false;
  TWorkArea& a = *Area();
  const std::string file = ResolveIndexName(indexFile);
  CloseIndex();
  bool reopened = false;
  // On a shared table the file may be held by others; a refused erase has the table reopened
  // exclusively here and shared again at the end.
  if (!a.Exclusive && FilePresent(file)) {
    const int rc = EraseFile(file);
    if (rc == ioAccessDenied || rc == ioSharingViolation) {
      if (ReopenTable(true) != 0) {
        SetError(225, a.Dbf.FileName + " MakeIndex(" + file + ")");
        return false;
      }
      reopened = true;
    }
  }
  const std::int32_t here = a.Dbf.RecordNumber;
  bool ok = true;
  {
    TIndexFile f;
    // Erases the file of an exclusive table, or of a table just reopened exclusively.
    if (FilePresent(file) && EraseFile(file) != ioOk) {
      SetError(ioAccessDenied, "Cannot erase " + file + " [MakeIndex]");
      ok = false;
    }
    // With checking off, each tag's failure is collected instead of halting the build; ErrorCode
    // is cleared after it so the next tag starts clean.
    const bool check = SetErrorCheck(false);
    std::uint16_t firstCode = 0;
    std::string firstDetail;
    if (ok && CreateMdxHeader(f, file)) {
      for (const TTagDesc& desc : tags) {
        if (RTrimStr(desc.Name).empty()) break;
        if (!BuildTag(f, desc)) {
          ok = false;
          if (firstCode == 0) {
            firstCode = ErrorCode;
            firstDetail = ErrorDetail;
          }
          ErrorCode = 0;
        }
      }
      WriteHeader(f);
      f.File.Close();
    } else {
      ok = false;
      firstCode = ErrorCode;
      firstDetail = ErrorDetail;
    }
    // A position outside the records, such as 0, clears the record buffers instead.
    if (here >= 1 && here <= a.Dbf.RecordCount) Dbf4RawGo(here);
    else ClearRecordBuffers(a);
    ErrorCode = 0;
    SetErrorCheck(check);
    // Set again after the check is restored, so automatic checking applies to the first failure
    // only.
    if (firstCode != 0) SetError(firstCode, firstDetail);
  }
  // Reported with ioAccessDenied when the reopen left no code of its own.
  if (reopened && ReopenTable(false) != 0) {
    SetError(ErrorCode != 0 ? ErrorCode : static_cast<std::uint16_t>(ioAccessDenied), "Cannot_Reopen_Database_Sharable MakeIndex(" + file + ")");
    return false;
  }
  return ok;
}

// Builds a file with a single tag named dummy_tag, then opens it.
bool IndexOnOne(const std::string& keyExpr, const std::string& indexFile) {
  TTagDesc d;
  d.Name = "dummy_tag";
  d.KeyExpr = keyExpr;
  if (!MakeIndex({d}, indexFile)) return false;
  return SetIndexTo(indexFile);
}

// Rebuilds every tag of the current index from the expressions and the byte-8 flags stored in its
// headers, then opens the file again and restores the controlling tag.
void Reindex() {
  ErrorCode = 0;
  if (CheckAreaInUse("Reindex")) return;
  TIndexBlock* b = CurrentBlock();
  if (b == nullptr) return;
  std::vector<TTagDesc> tags;
  for (int n = 1; n <= b->TagCount; ++n) {
    const TTag& t = *b->Tags[n];
    TTagDesc d;
    d.Name = GetTagName(n);
    d.KeyExpr = StrFromZ(reinterpret_cast<const char*>(t.Header.data()) + 24, 220);
    if (t.Header[245]) d.ForExpr = StrFromZ(reinterpret_cast<const char*>(t.Header.data()) + 762, 220);
    d.Descending = (t.Header[8] & 0x08) != 0;
    d.Unique = (t.Header[8] & 0x40) != 0;
    tags.push_back(d);
  }
  // Taken now, because MakeIndex closes the index.
  const std::string controlling = GetTagName(0);
  const std::string file = b->Index.FileName;
  if (!MakeIndex(tags, file)) return;
  if (!SetIndexTo(file)) return;
  if (!controlling.empty()) SetOrderToTag(controlling);
}

// Appends two strings per readable tag: "name,T/F,T/F,key" (descending, then unique), followed by
// its FOR text or an empty string. The list is not cleared, and a file that cannot be opened or
// read adds nothing.
void ReadTagList(std::vector<std::string>& list, const std::string& indexFile) {
  const std::string file = ResolveIndexName(indexFile);
  PlatformFile f;
  if (f.Open(file, fmOpenRead | fmShareDenyNone) != ioOk) return;
  std::array<std::uint8_t, MdxHeaderSize> h{};
  std::size_t got = 0;
  if (f.Read(h.data(), MdxHeaderSize, got) != ioOk || got != MdxHeaderSize) return;
  std::uint64_t size = 0;
  f.Size(size);
  const int count = std::min<int>(h[28], MaxTags);
  for (int n = 1; n <= count; ++n) {
    const std::uint8_t* e = h.data() + 512 + 32 * n;
    const std::string name = StrFromZ(reinterpret_cast<const char*>(e) + 4, 11);
    const std::uint32_t block = Get32(e);
    std::array<std::uint8_t, TagHeaderUsed> th{};
    // A tag whose header would lie past the file's end is skipped before any seek, as are tags
    // that fail to read or have an empty name or key.
    if (std::uint64_t{block} * MdxBlockSize + TagHeaderUsed > size || f.Seek(std::uint64_t{block} * MdxBlockSize) != ioOk ||
        f.Read(th.data(), TagHeaderUsed, got) != ioOk || got != TagHeaderUsed) {
      continue;
    }
    const std::string key = StrFromZ(reinterpret_cast<const char*>(th.data()) + 24, 220);
    if (name.empty() || key.empty()) continue;
    list.push_back(name + "," + ((th[8] & 0x08) ? "T" : "F") + "," + ((th[8] & 0x40) ? "T" : "F") + "," + key);
    list.push_back(th[245] ? StrFromZ(reinterpret_cast<const char*>(th.data()) + 762, 220) : std::string());
  }
}
