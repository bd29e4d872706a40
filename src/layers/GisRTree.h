#pragma once
// The spatial index of a vector layer: the boxes of its shapes keyed by uid.
// A search over a window gives every uid whose box touches the window (edges
// count as touching), in the index's own order. Boxes are inflated by a tiny
// relative margin on insertion, so shapes that only touch a window edge are
// still found after rounding.
//
// This index keeps its entries in memory: leaves of a bounded number of
// entries, each with the cover of its boxes (an overfull leaf is split in
// two along its longer side), so a search skips whole leaves that miss the
// window. A path given on opening is remembered (the layer's
// index file name); the entries still live in memory, nothing is written.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "GisDefs.h"

class TGIS_RTree {
 public:
  // Stores the path (empty: an index in memory) and opens it.
  explicit TGIS_RTree(const std::string& path);
  ~TGIS_RTree();
  TGIS_RTree(const TGIS_RTree&) = delete;
  TGIS_RTree& operator=(const TGIS_RTree&) = delete;

  // (Re)opens the index: empty, writable, closed cleanly.
  void Open();
  const std::string& Path() const { return path_; }
  // No entry.
  bool IsEmpty() const { return count_ < 1; }
  std::int32_t Count() const { return count_; }
  // A read-only index is never changed: Insert and Delete do nothing.
  bool IsReadOnly() const { return readOnly_; }
  // The date of the index file when it was opened (days since 1899-12-30),
  // or none for an index without a file.
  std::optional<double> FileDate() const { return fileDate_; }

  // Adds an entry (the box inflated, see the file comment).
  void Insert(const TGIS_Extent& extent, std::int32_t uid);
  // Removes the one entry with that uid whose box touches the extent; the
  // number of entries removed (0 or 1).
  std::int32_t Delete(const TGIS_Extent& extent, std::int32_t uid);
  // Starts a search: the first uid whose box touches the extent (uid -1: any
  // uid, else only that uid), or -1 when none. One search at a time.
  std::int32_t SearchFirst(const TGIS_Extent& extent, std::int32_t uid = -1);
  // The next uid of the search, or -1 at its end.
  std::int32_t SearchNext();
  // Empties the index.
  void Reset();
  // Whether the index was closed cleanly (a layer with unsaved changes leaves
  // it open, so that it is rebuilt on the next use).
  bool ClosedCleanly() const { return closed_; }
  void SetClosedState(bool closed) { closed_ = closed; }

 private:
  struct Entry {
    TGIS_Extent box;
    std::int32_t uid;
  };
  struct Leaf {
    TGIS_Extent cover;
    std::vector<Entry> entries;
  };
  void RecomputeCover(Leaf& leaf);
  // Splits an overfull leaf in two.
  void Split(std::size_t index);

  std::string path_;
  std::vector<Leaf> leaves_;
  std::int32_t count_ = 0;
  bool readOnly_ = false;
  bool closed_ = true;
  std::optional<double> fileDate_;
  // The uids of the current search and the next one to give.
  std::vector<std::int32_t> found_;
  std::size_t foundPos_ = 0;
};
