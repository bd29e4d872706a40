#pragma once
// The spatial index of a vector layer: the boxes of its shapes keyed by uid,
// in a disk-paged R-tree. A search over a window gives every uid whose box
// touches the window (edges count as touching), in depth-first order of the
// tree. Boxes are inflated by a tiny relative margin on insertion, so shapes
// that only touch a window edge are still found after rounding.
//
// The file is a sequence of 512-byte pages, little-endian:
//   page 0, the header: magic 0x04407AAD, version 6, sub-version 2, a
//     256-byte signature, the state (73 closed cleanly, 0 while changed),
//     pages in use (header included), entries, first free page, root page;
//   a node: kind (1 internal, 2 leaf), entries in use (0..13), then 14 slots
//     of a box (four doubles) and a child page (internal) or a uid (leaf);
//   a free page: the next free page (0 ends the list), then zeros.
// An index without a path keeps the same pages in memory.
//
// A file is taken on trust only after its header and every page have been
// checked (page numbers inside the file, each node referenced once, the free
// list without cycles, counts inside a page's slots): a damaged file raises
// the format error, never a crash or an endless walk. An index found in the
// changed state (a program that stopped while changing it) is emptied so its
// layer refills it. Pages are cached (a bounded number) and written back
// before the header is marked clean. A whole layer is loaded in bulk
// (BeginBulk): sorted, packed and written in one pass instead of entry by
// entry through the cache, in bounded memory; edits go in one at a time as
// always.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "GisDefs.h"
#include "NewFiles.h"
#include "PlatformFile.h"

class TByteSource;
class PlatformFile;
class TGIS_RTreeBulkLevel;

// One node as stored: the 512-byte image, its page number and the page
// numbers of the path from the root down to its parent.
class TGIS_RTreePage {
 public:
  static constexpr int kSize = 512;
  static constexpr int kSlots = 14;           // a page reaching 14 entries is split at once
  static constexpr int kMaxStored = kSlots - 1;
  static constexpr int kEntrySize = 36;
  static constexpr int kInternal = 1;
  static constexpr int kLeaf = 2;

  // A leaf without entries.
  TGIS_RTreePage();

  std::int32_t Kind() const;
  void SetKind(std::int32_t kind);
  bool IsLeaf() const { return Kind() == kLeaf; }
  std::int32_t Count() const;
  TGIS_Extent Box(std::int32_t i) const;
  std::int32_t Value(std::int32_t i) const;
  void SetBox(std::int32_t i, const TGIS_Extent& box);
  // Inserts at pos, shifting the rest up (count and pos at most 13).
  void InsertAt(std::int32_t pos, const TGIS_Extent& box, std::int32_t value);
  // Inserts before the first entry whose box contains box, else at the end.
  void InsertSorted(const TGIS_Extent& box, std::int32_t value);
  // Removes the entry at pos, shifting the rest down.
  void DeleteAt(std::int32_t pos);
  // The position of the entry whose value is value, or -1.
  std::int32_t FindValue(std::int32_t value) const;
  // The entry whose box grows least to take box (the first of equal ones).
  std::int32_t LeastEnlargement(const TGIS_Extent& box) const;
  // The union of all boxes (count >= 1).
  TGIS_Extent Cover() const;
  // No entries, of the given kind.
  void Clear(std::int32_t kind);

  std::array<std::uint8_t, kSize> Image{};
  std::int32_t PageNo = 0;
  std::vector<std::int32_t> Path;

 private:
  void SetCount(std::int32_t count);
  void SetEntry(std::int32_t i, const TGIS_Extent& box, std::int32_t value);
};

class TGIS_RTree {
 public:
  static constexpr std::uint32_t kMagic = 0x04407AAD;
  static constexpr std::int32_t kVersion = 6;
  static constexpr std::int32_t kSubVersion = 2;
  static constexpr std::int32_t kStateClosed = 73;
  static constexpr const char* kSignature = "Kelvaran QV6 RTree";

  // Stores the path (empty: an index in memory) and opens it.
  explicit TGIS_RTree(const std::string& path);
  // A new, empty index in a file a write has just made (TFileSetWrite::
  // NewFile), written through the descriptor it was made with.
  explicit TGIS_RTree(TNewFile&& file);
  // Writes what is cached and the header (when writable).
  ~TGIS_RTree();
  TGIS_RTree(const TGIS_RTree&) = delete;
  TGIS_RTree& operator=(const TGIS_RTree&) = delete;

  // (Re)opens the index: an existing file writable when it can be locked
  // against other writers, else read-only; a missing one created, only
  // where nothing stands, with the owner, group and bits of the main file
  // it is named after ("roads.shp" for "roads.shp.rtree"); a stale or old
  // one emptied. A link at the path is never followed (the caller gives the
  // file its links lead to): EWriteRefused in words. Raises EGIS_Exception
  // for a damaged file (0034), a newer version (0035), a stale read-only one
  // (0032) or a short read.
  void Open();
  const std::string& Path() const { return path_; }
  bool IsInMemory() const { return inMemory_; }
  // No entry.
  bool IsEmpty() const { return Count() < 1; }
  // A read-only index is never changed: Insert and Delete do nothing.
  bool IsReadOnly() const { return readOnly_; }
  // The date of the index file when it was opened or created (days since
  // 1899-12-30), or none for an index in memory.
  std::optional<double> FileDate() const { return fileDate_; }

  // The header fields (Count also takes the entries a bulk fill collects).
  std::int32_t Count() const;
  std::int32_t State() const;
  std::int32_t PagesInUse() const;
  std::int32_t FirstFreePage() const;
  std::int32_t RootPage() const;

  // Adds an entry (the box inflated, see the file comment).
  void Insert(const TGIS_Extent& extent, std::int32_t uid);
  // Filling an empty, writable index with a whole layer at once: from here
  // on Insert only collects the entries (Expected of them may be reserved),
  // and EndBulk writes them as a packed tree, pages bottom up: the boxes
  // sorted into tiles, leaves and nodes of 13 entries. Any other use of the
  // index (a search, a delete, marking it closed) ends the collection first,
  // so the index answers as if each entry had been inserted; destroyed while
  // collecting, it drops them (its header says it is being changed, so it is
  // rebuilt on its next use). Nothing happens on a non-empty or read-only
  // index: entries then go in one at a time.
  // Memory stays within MemoryBudget bytes of entries (36 bytes each: the
  // box and the uid) whatever the layer's size: past it the entries are
  // sorted and set aside in runs in a temporary file beside the index (in
  // the system's temporary folder for an index in memory), merged again
  // while the pages are written. That file has no name once it is open, so
  // nothing of it is left behind on any path. A failure to write it raises
  // EGIS_Exception (0032, its path and the I/O code) and drops the
  // collection, the index staying marked as being changed.
  static constexpr std::size_t kBulkMemory = std::size_t{32} << 20;
  void BeginBulk(std::size_t expected = 0, std::size_t memoryBudget = kBulkMemory);
  void EndBulk();
  bool InBulk() const { return collected_ != nullptr; }
  // One collected entry as a page stores it: the box (XMin, YMin, XMax,
  // YMax, already inflated) and the value, 36 bytes.
  struct BulkEntry {
    std::uint8_t image[TGIS_RTreePage::kEntrySize];
  };
  // Removes the one entry with that uid whose box touches the extent; the
  // number of entries removed (0 or 1, 0 also when read-only).
  std::int32_t Delete(const TGIS_Extent& extent, std::int32_t uid);
  // Starts a search: the first uid whose box touches the extent (uid -1: any
  // uid, else only that uid), or -1 when none. The answer is gathered at
  // once, so an edit while the caller walks it neither repeats nor loses an
  // entry. One search at a time.
  std::int32_t SearchFirst(const TGIS_Extent& extent, std::int32_t uid = -1);
  // The next uid of the search, or -1 at its end.
  std::int32_t SearchNext();
  // Empties a writable, non-empty index where it lies: the file it is open
  // on is emptied and given a fresh header (the index kept in memory when
  // that fails).
  void Reset();
  // Whether the index was closed cleanly (state 73).
  bool ClosedCleanly() const { return State() == kStateClosed; }
  // State 73 (closed) or 0; a changed state of a writable index is written
  // at once (closing writes every cached page first).
  void SetClosedState(bool closed);

 private:
  struct CacheSlot {
    std::int32_t page = -1;
    bool dirty = false;
    std::array<std::uint8_t, TGIS_RTreePage::kSize> image{};
  };

  std::int32_t HeaderInt(int offset) const;
  void SetHeaderInt(int offset, std::int32_t value);
  void CloseStream();
  void OpenFile();
  // The index at its name in the folder folderFd, the layer's main file
  // (mainName, "" where the index is named after none) beside it.
  void OpenExistingFile(int folderFd, const std::string& mainName);
  // Refuses (closing fd) a file opened as the index that is no plain file,
  // or another user's put beside the main file (AnothersFileAtMemberName).
  void JudgeOpened(int fd, int folderFd, const std::string& mainName) const;
  // Takes a new file made where nothing stood as the index's, empty.
  void TakeNewFile(TNewFile&& file);
  [[noreturn]] void RefuseLink(int folderFd) const;
  void FreshHeader();
  void ReadHeader();
  void CheckStructure();
  bool TruncateStream();
  std::uint64_t StreamSize() const;
  void WriteHeader();
  void RawRead(std::int32_t page, std::uint8_t* out);
  void RawWrite(std::int32_t page, const std::uint8_t* image);
  void ReadPage(std::int32_t page, TGIS_RTreePage& into);
  void WritePage(const TGIS_RTreePage& page);
  void Flush();
  std::int32_t AllocatePage(bool asRoot);
  void FreePage(std::int32_t page);
  void Split(TGIS_RTreePage& p);
  void AdjustBoxes(TGIS_RTreePage& p);
  void Condense(TGIS_RTreePage& p);
  bool FindLeaf(const TGIS_Extent& extent, std::int32_t uid, TGIS_RTreePage& leaf);
  template <class Visit>
  bool WalkTouching(const TGIS_Extent& extent, Visit&& visit);
  void MarkChanging();
  void InsertInflated(const TGIS_Extent& box, std::int32_t uid);
  void InsertEach(TGIS_RTreeBulkLevel& level);
  void WriteBulk(std::unique_ptr<TGIS_RTreeBulkLevel> level);
  void AppendPagesAt(std::int32_t first, const std::uint8_t* images, std::size_t count);
  [[noreturn]] void Damaged() const;
  [[noreturn]] void ShortIo() const;

  std::string path_;
  bool readOnly_ = false;
  bool inMemory_ = false;
  std::optional<double> fileDate_;
  std::array<std::uint8_t, TGIS_RTreePage::kSize> header_{};
  // The stream: a file (written through its handle, read through a source
  // on the same descriptor) or pages in memory.
  std::unique_ptr<PlatformFile> file_;
  int readOnlyFd_ = -1;
  std::unique_ptr<TByteSource> source_;
  std::string memory_;
  // Pages the stream holds, cached ones not yet written included.
  std::int64_t streamPages_ = 0;
  std::vector<CacheSlot> cache_;
  // The uids of the current search and the next one to give.
  std::vector<std::int32_t> found_;
  std::size_t foundPos_ = 0;
  // The entries collected between BeginBulk and EndBulk (null otherwise).
  std::unique_ptr<TGIS_RTreeBulkLevel> collected_;
  TGIS_RTreePage work_;
};
