#pragma once
// The production index's own state, shared by its source files only.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "HeldFolder.h"
#include "PlatformFile.h"
#include "index/ProductionIndex.h"
#include "index/IndexKeys.h"
#include "expressions/Expressions.h"

struct TWorkArea;

namespace ProductionIndex {

using TPage = std::array<std::uint8_t, MdxPageSize>;

// A page copied or cleared through the C library's routines: the compiler
// turns a copy of a known kilobyte into string instructions, whose start
// costs more than the copy itself. The size is hidden from it for that.
inline void CopyPage(TPage& dst, const TPage& src) {
  std::size_t n = MdxPageSize;
  asm("" : "+r"(n));
  std::memcpy(dst.data(), src.data(), n);
}
inline void ClearPage(TPage& p) {
  std::size_t n = MdxPageSize;
  asm("" : "+r"(n));
  std::memset(p.data(), 0, n);
}

// One page on the way from the root to the current item. Index is the item
// followed (a branch; its count means the pointer after the last item) or
// the current item (the leaf).
struct TPathEntry {
  // The page is left unset: every entry is filled by a read of its page,
  // and clearing a kilobyte first would cost as much as the read.
  TPathEntry() {}  // NOLINT(modernize-use-equals-default): = default would clear Page
  std::uint32_t Block = 0;
  int Index = 0;
  TPage Page;
};

// One item of a page held apart from the page bytes while a page is split.
struct TItem {
  std::uint32_t Pointer = 0;
  std::string Key;  // key length bytes
};

struct TIndexFile;

struct TTag {
  int TagNo = 0;                   // 1..47 in the file
  TIndexFile* File = nullptr;
  std::uint32_t HeaderBlock = 0;
  std::array<std::uint8_t, MdxPageSize> Header{};
  char KeyType = 'C';              // C, N, F or D: the compiled key's type
  std::uint16_t KeyLen = 0, ItemLen = 0, KeysPerPage = 0;
  bool Descending = false, Unique = false;
  TExpr* KeyExpr = nullptr;
  TExpr* ForExpr = nullptr;
  bool HeaderChanged = false;
  bool Bof = false, Eof = false;
  std::string OldKey;              // the key of the current record before a replace
  bool OldIn = false;              // the record met the FOR condition before it
  std::vector<TPathEntry> Path;    // empty: not positioned
  // The numeric key last made and the value it was made from: the same
  // value is keyed again before and after each change of a record.
  std::uint64_t LastNumBits = 0;
  bool LastNumValid = false;
  NumericKey LastNumKey{};
  std::uint64_t Steps = 0;         // leaves entered since the last descent from the root
  std::uint64_t StepLimit = 0;     // the file's page count + 1 when last asked

  ~TTag();
  std::uint32_t Root() const;
  void SetRoot(std::uint32_t block);
  bool HasFor() const { return ForExpr != nullptr; }
  // The tag's comparator (inline: sorts and seeks call it for every step).
  int Compare(const std::uint8_t* a, const std::uint8_t* b) const {
    if (Descending) std::swap(a, b);
    switch (KeyType) {
      case 'N':
      case 'F': return CompareNumKeys(a, b);
      case 'D': return CompareFloatKeys(a, b);
      default: return CompareBytes(a, b, KeyLen);
    }
  }
  // Count, item pointer and key of a page of this tag.
  static int Count(const TPage& p) { return static_cast<std::int16_t>(p[0] | (p[1] << 8)); }
  std::uint8_t* ItemAt(TPage& p, int i) const { return p.data() + 8 + static_cast<std::size_t>(i) * ItemLen; }
  const std::uint8_t* ItemAt(const TPage& p, int i) const {
    return p.data() + 8 + static_cast<std::size_t>(i) * ItemLen;
  }
  std::uint32_t PointerAt(const TPage& p, int i) const;  // i = count: the pointer after the last item
  bool IsLeaf(const TPage& p) const { return PointerAt(p, Count(p)) == 0; }
  // The current item (leaf entry of the path); null when not on an item.
  const std::uint8_t* CurrentItem() const;
  std::int32_t CurrentRecord() const;
};

struct TSemRecord {
  PlatformFile File;
  std::string Name;
  std::array<std::uint8_t, 4> Rec{};
  std::uint8_t LoginCount = 0;
  std::uint16_t KnownCounter = 0;
  bool RegionHeld = false;
  bool CountedReader = false;
  int ReadDepth = 0;
  int LockDepth = 0;
};

// Pages by block, each in the one slot its block number gives (a later
// page of the same slot takes its place): a look-up is one comparison, and
// keeping a page allocates nothing once the slots exist. Slot memory is
// reserved on first use and touched only as pages come in.
class TPageCache {
 public:
  const TPage* find(std::uint32_t block) const {
    const std::size_t slot = Slot(block);
    return blocks_.empty() || blocks_[slot] != block ? nullptr : &pages_[slot];
  }
  void keep(std::uint32_t block, const TPage& page) {
    if (blocks_.empty()) {
      pages_.reset(new TPage[kSlots]);  // left uninitialised: filled slot by slot
      blocks_.assign(kSlots, 0);
    }
    const std::size_t slot = Slot(block);
    blocks_[slot] = block;
    CopyPage(pages_[slot], page);
  }
  void erase(std::uint32_t block) {
    if (!blocks_.empty() && blocks_[Slot(block)] == block) blocks_[Slot(block)] = 0;
  }
  void clear() {
    pages_.reset();
    blocks_ = std::vector<std::uint32_t>();
  }

 private:
  // At most 8 MB of pages per file; pages lie two blocks apart.
  static constexpr std::size_t kSlots = 8192;
  static std::size_t Slot(std::uint32_t block) { return (block / 2) % kSlots; }
  std::unique_ptr<TPage[]> pages_;
  std::vector<std::uint32_t> blocks_;  // the block held by each slot; 0 none (block 0 is never a page)
};

struct TIndexFile {
  PlatformFile File;
  std::string FileName;
  std::array<std::uint8_t, MdxHeaderSize> Header{};
  bool HeaderChanged = false;
  // Pages as last read or written, kept only while this program holds the
  // file exclusively (nobody else can change it then); emptied when the file
  // is opened or closed. A seek then reads the upper pages of the tree from
  // memory instead of the file. The file's size is kept likewise, once
  // asked, and grows with this program's own writes.
  bool CachePages = false;
  TPageCache Pages;
  std::uint64_t KnownSize = 0;  // 0: ask the file
  // Held exclusively: the writing mark is in the file (Marked), and a tag
  // page or header was written since it was put there (Wrote).
  bool Marked = false;
  bool Wrote = false;
  // A write of a page or header failed: the tags may be half changed, and
  // are rebuilt before the writer lets go of them.
  bool WriteFailed = false;
};

}  // namespace ProductionIndex

// The per-area index state (declared in WorkAreas.h).
struct TIndexBlock {
  ProductionIndex::TIndexFile Index;
  std::array<std::unique_ptr<ProductionIndex::TTag>, MaxTags + 1> Tags;  // by tag number, 1..count
  int TagCount = 0;
  int Controlling = 0;  // tag number; 0 natural order
  bool Natural = false;
  std::unique_ptr<ProductionIndex::TSemRecord> Sem;
  int ReadNest = 0, LockNest = 0;
  bool Open = false;
  bool Ready = false;  // every tag is open: the tags can be rebuilt
};

namespace ProductionIndex {

inline constexpr int MaxDepth = 24;

std::uint32_t Get32(const std::uint8_t* p);
void Put32(std::uint8_t* p, std::uint32_t v);
std::uint16_t Get16(const std::uint8_t* p);
void Put16(std::uint8_t* p, std::uint16_t v);

TIndexBlock* CurrentBlock();  // the current area's open index; null without one
TWorkArea* Area();
TTag* ControllingTag();
std::string Describe(const TTag& t);

// Page I/O; false after an error was reported.
bool ReadPage(TTag& t, std::uint32_t block, TPage& page);
bool WritePage(TTag& t, std::uint32_t block, const TPage& page);
bool AppendPage(TTag& t, const TPage& page, std::uint32_t& block);
bool WriteAnchor(TTag& t);
bool WriteHeader(TIndexFile& f);
bool ReadAnchorNodes();
bool ReadAnchorNodes(TIndexBlock& b);
// Writes a changed tag header while the index closes; on a shared index
// with the file's first byte locked around the write.
bool WriteAnchorAtClose(TTag& t, bool shared);
std::uint64_t FileSizeOf(TIndexFile& f);

// Keys.
std::uint16_t ItemLengthFor(std::uint16_t keyLen);
bool MakeKey(TTag& t, std::string& key);  // of the current record
bool MeetsFor(TTag& t);
std::string KeyText(const TTag& t, const std::uint8_t* key);

// Tree walking.
bool Descend(TTag& t, const std::uint8_t* key, bool insert);
bool DescendEdge(TTag& t, std::uint32_t block, bool last);
bool StepNext(TTag& t, bool& moved);
bool StepPrior(TTag& t, bool& moved);
// Whether the tag's path may be taken as it stands: on a file nobody else
// can change (held exclusively) it stays true to the file between changes,
// as every change of a tag's pages goes through that tag's own path. A
// shared file's path is sought anew.
bool PathIsCurrent(const TTag& t);
// Whether the path may be taken as it stands and stands on record recNo's
// item under key.
bool PathOnItem(const TTag& t, const std::uint8_t* key, std::int32_t recNo);
// Seeks key (not insert mode): the path on the first item not below it; false
// at the end of the tag or after an error (check ErrorCode).
bool SeekFirst(TTag& t, const std::uint8_t* key, bool& atEnd);
// The path on the item (key, recNo); found false when it is missing.
bool SeekItem(TTag& t, const std::string& key, std::int32_t recNo, bool& found);

// Changes.
int AppendIndex(TTag& t, const std::string& key, std::int32_t recNo);
int DeleteKey(TTag& t, const std::string& key, std::int32_t recNo);

// Semaphore of the current area.
void SemLogin(TIndexBlock& b);
void SemLogout(TIndexBlock& b);
// The writer's hold on the semaphore for a block that is closing (no longer
// the area's); false when it could not be had.
bool SemWriteBegin(TIndexBlock& b);
void SemWriteEnd(TIndexBlock& b);

// The writing mark: a byte of the file header's reserved bytes (other
// readers of the format pass it by) that a writer sets before its first
// change of the tags and clears once they are whole again. A writer sharing
// the table holds the semaphore's region all that time, so a program that
// holds the region and finds the mark set has found the mark of a writer
// that ended without finishing; so has a program that opens the index
// exclusively. It then rebuilds every tag before anything reads through
// them. A writer holding the table exclusively sets the mark before its
// first change; once a change has written to the tags the mark stays until
// the index closes (a write less per change), else it goes with the change.
inline constexpr std::size_t kWritingMarkAt = 47;
enum : std::uint8_t {
  markNone = 0,
  markSharedWriter = 0x57,     // also counted as the semaphore's one reader
  markExclusiveWriter = 0x58,
};
// The mark as the file holds it; false after a read error (reported).
bool ReadWritingMark(TIndexFile& f, std::uint8_t& mark);
// Writes the mark to the file and the header buffer; false after an error.
bool WriteWritingMark(TIndexFile& f, std::uint8_t mark);
// Rebuilds every open tag of b in place from the current area's table: new
// pages at the end of the file, then each tag header pointing at its new
// root. The area's record buffers are kept. False after an error, which is
// left in the error state without running the error policy.
bool RebuildOpenTags(TIndexBlock& b);
// On a shared table: when the semaphore's region is free, looks for a dead
// writer's mark and rebuilds the tags when there is one; false after an error.
bool SemRepairIfWriterDied(TIndexBlock& b);

// Closing.
void CloseBlock(TIndexBlock& b);

// Build.
bool BuildTag(TIndexFile& f, const TTagDesc& desc);
// Keys are sorted in runs of this many items; a table with more keys spills
// its sorted runs to a temporary file and merges them, so a build holds a
// bounded amount of memory whatever the table's size.
inline constexpr std::size_t kBuildRunItems = 8189;
// Another run length (0: the default), for tests; gives the previous one.
std::size_t SetBuildRunItems(std::size_t n);
// One key of a run being sorted: where its bytes lie in the run's key store
// and its record. Offsets are 64-bit throughout the build: records times key
// length passes 4 GiB long before a table runs out of record numbers.
struct TSortItem {
  std::uint64_t Offset;
  std::int32_t Record;
};
std::uint64_t KeyStoreOffset(std::uint64_t item, std::uint16_t keyLen);
// Where run `run` starts in the temporary file.
std::uint64_t RunFileOffset(std::uint64_t run, std::uint64_t runItems, std::uint64_t itemSize);
bool CreateMdxHeader(TIndexFile& f, const THeldFolder& folder, const std::string& name);
void AddTagEntry(TIndexFile& f, const std::string& name, std::uint32_t headerBlock, char keyType);
void RemoveTagEntry(TIndexFile& f, const std::string& name);
// Compiles a tag's expressions against the current area and fills key
// settings from the stored header; 0 or an error code with its text.
std::uint16_t SetUpTag(TTag& t, const std::string& keyExpr, const std::string& forExpr, bool building,
                       std::string& why);
// The key length of a character key expression: its width when the
// compiler knows it, else the length of its value on the blank record.
int CharKeyLength(TExpr* expr);

// MakeIndex, giving the index file the build made (device and inode; none
// where it made none or failed), so that what opens it afterwards opens
// only that file (OpenMadeIndex).
bool MakeIndexGiving(const std::vector<TTagDesc>& tags, const std::string& indexFile, FileIdentity& made);
// SetIndexTo for the index a build has just made, by its name: where the
// name no longer leads to that file (another stands there since), what
// stands there is neither read nor written, and the open is refused in
// words, the area's index closed as one that could not be opened.
bool OpenMadeIndex(const std::string& indexFile, const FileIdentity& made);

}  // namespace ProductionIndex
