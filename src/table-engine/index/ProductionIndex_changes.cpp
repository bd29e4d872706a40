// Inserting and deleting keys of one tag: page splits up to a new root, and
// removal of emptied pages with their parents' items.
#include <cstring>
#include <string>
#include <vector>

#include "base/EngineState.h"
#include "index/ProductionIndex_internal.h"

namespace ProductionIndex {

namespace {

// A page taken apart into its items; the keys point into the copy of the
// page kept here, or into a key that outlives the change (the key being
// inserted, a key of the level below), so nothing is copied key by key. Not
// to be copied or moved once filled.
struct TPageItems {
  struct TRef {
    std::uint32_t Pointer = 0;
    const std::uint8_t* Key = nullptr;
  };
  TPage Source;
  std::vector<TRef> Items;
  std::uint32_t Trailing = 0;

  TPageItems() = default;
  TPageItems(const TPageItems&) = delete;
  TPageItems& operator=(const TPageItems&) = delete;
};

void Unpack(const TTag& t, const TPage& p, TPageItems& r) {
  CopyPage(r.Source, p);
  const int n = TTag::Count(p);
  r.Items.clear();
  r.Items.reserve(static_cast<std::size_t>(n) + 1);
  for (int i = 0; i < n; ++i) {
    const std::uint8_t* item = t.ItemAt(r.Source, i);
    r.Items.push_back({Get32(item), item + 4});
  }
  r.Trailing = t.PointerAt(p, n);
}

// Zeroes what lies in a page after its trailing pointer (n items).
void ClearTail(const TTag& t, TPage& p, int n) {
  const std::size_t end = 8 + static_cast<std::size_t>(n) * t.ItemLen + 4;
  std::memset(p.data() + end, 0, p.size() - end);
}

// Zeroes the bytes between each key and the next item, of items from..to.
void ClearPadding(const TTag& t, TPage& p, int from, int to) {
  // Keys are padded to a multiple of 4: at most 3 bytes, set one by one
  // rather than through a call per item.
  const std::size_t pad = t.ItemLen - 4u - t.KeyLen;
  if (pad == 0 || from >= to) return;
  std::uint8_t* q = t.ItemAt(p, from) + 4 + t.KeyLen;
  std::uint8_t* const end = t.ItemAt(p, to) + 4 + t.KeyLen;
  const std::size_t step = t.ItemLen;
  switch (pad) {
    case 1:
      for (; q != end; q += step) q[0] = 0;
      break;
    case 2:
      for (; q != end; q += step) q[0] = q[1] = 0;
      break;
    case 3:
      for (; q != end; q += step) q[0] = q[1] = q[2] = 0;
      break;
    default:
      for (; q != end; q += step) std::memset(q, 0, pad);
      break;
  }
}

void Pack(const TTag& t, const TPageItems& src, std::size_t from, std::size_t to, std::uint32_t trailing,
          TPage& p) {
  const int n = static_cast<int>(to - from);
  std::memset(p.data(), 0, 8);
  Put16(p.data(), static_cast<std::uint16_t>(n));
  for (int i = 0; i < n; ++i) {
    std::uint8_t* item = p.data() + 8 + static_cast<std::size_t>(i) * t.ItemLen;
    Put32(item, src.Items[from + static_cast<std::size_t>(i)].Pointer);
    std::memcpy(item + 4, src.Items[from + static_cast<std::size_t>(i)].Key, t.KeyLen);
  }
  ClearPadding(t, p, 0, n);
  Put32(p.data() + 8 + static_cast<std::size_t>(n) * t.ItemLen, trailing);
  ClearTail(t, p, n);
}

bool Fits(const TTag& t, std::size_t count) {
  return count <= t.KeysPerPage && 1016 - static_cast<std::int64_t>(count) * t.ItemLen > 3;
}

// The page with its item `at` taken out, or a new item put before it, in
// place, left as Pack writes a page: the same bytes (padding and what lies
// past the last pointer cleared), with only the items after `at` moved.
void RemoveItem(const TTag& t, TPage& p, int at) {
  const int n = TTag::Count(p);
  std::memmove(t.ItemAt(p, at), t.ItemAt(p, at + 1), static_cast<std::size_t>(n - at - 1) * t.ItemLen + 4);
  std::memset(p.data() + 2, 0, 6);
  Put16(p.data(), static_cast<std::uint16_t>(n - 1));
  ClearPadding(t, p, 0, n - 1);
  ClearTail(t, p, n - 1);
}

void InsertItem(const TTag& t, TPage& p, int at, std::uint32_t pointer, const std::string& key) {
  const int n = TTag::Count(p);
  std::memmove(t.ItemAt(p, at + 1), t.ItemAt(p, at), static_cast<std::size_t>(n - at) * t.ItemLen + 4);
  std::uint8_t* item = t.ItemAt(p, at);
  Put32(item, pointer);
  std::memcpy(item + 4, key.data(), t.KeyLen);
  std::memset(p.data() + 2, 0, 6);
  Put16(p.data(), static_cast<std::uint16_t>(n + 1));
  ClearPadding(t, p, 0, n + 1);
  ClearTail(t, p, n + 1);
}

// Stores the items of the page at path level `level`, which were changed by
// inserting the item now at `inserted`; splits it when they no longer fit and
// carries the split up to the parent (or a new root).
bool Store(TTag& t, std::size_t level, TPageItems& items, std::size_t inserted) {
  TPathEntry& e = t.Path[level];
  const bool leaf = items.Trailing == 0;
  if (Fits(t, items.Items.size())) {
    Pack(t, items, 0, items.Items.size(), items.Trailing, e.Page);
    return WritePage(t, e.Block, e.Page);
  }
  // The page held n items before the new one came: the upper n div 2 move
  // to a new page; the new item joins the side its position falls in.
  const std::size_t n = items.Items.size() - 1;
  const std::size_t kept = n - n / 2;  // items (a branch: keys plus the one that becomes its last pointer)
  const std::size_t lowerItems = inserted >= kept ? kept : kept + 1;
  TPage upper;  // Pack sets every byte
  Pack(t, items, lowerItems, items.Items.size(), items.Trailing, upper);
  const std::uint8_t* lowerMax = items.Items[lowerItems - 1].Key;
  if (leaf) {
    Pack(t, items, 0, lowerItems, 0, e.Page);
  } else {
    // the last kept item's pointer becomes the page's last pointer
    Pack(t, items, 0, lowerItems - 1, items.Items[lowerItems - 1].Pointer, e.Page);
  }
  std::uint32_t newBlock = 0;
  if (!AppendPage(t, upper, newBlock)) return false;
  if (!WritePage(t, e.Block, e.Page)) return false;
  const std::uint8_t* upperMax = leaf ? items.Items.back().Key : nullptr;

  if (level == 0) {
    // the root split: a new root over both halves
    TPageItems root;
    root.Items.push_back({e.Block, lowerMax});
    root.Trailing = newBlock;
    TPage page;  // Pack sets every byte
    Pack(t, root, 0, 1, newBlock, page);
    std::uint32_t rootBlock = 0;
    if (!AppendPage(t, page, rootBlock)) return false;
    t.SetRoot(rootBlock);
    return true;
  }
  TPathEntry& parent = t.Path[level - 1];
  TPageItems up;
  Unpack(t, parent.Page, up);
  const std::size_t j = static_cast<std::size_t>(parent.Index);
  if (j < up.Items.size()) {
    // item j pointed to the old page: it keeps it with the lower half's
    // highest key, and the new page follows with its own
    const std::uint8_t* oldKey = up.Items[j].Key;
    up.Items[j].Key = lowerMax;
    up.Items.insert(up.Items.begin() + static_cast<std::ptrdiff_t>(j) + 1,
                    TPageItems::TRef{newBlock, upperMax == nullptr ? oldKey : upperMax});
    return Store(t, level - 1, up, j + 1);
  }
  // the old page was the last pointer: it becomes an item, the new page the last pointer
  up.Items.push_back({e.Block, lowerMax});
  up.Trailing = newBlock;
  return Store(t, level - 1, up, up.Items.size() - 1);
}

}  // namespace

int AppendIndex(TTag& t, const std::string& key, std::int32_t recNo) {
  if (t.HasFor()) {
    if (!MeetsFor(t)) return 0;
    if (t.Header[246] == 0) {
      t.Header[246] = 1;
      t.HeaderChanged = true;
    }
  }
  const auto* k = reinterpret_cast<const std::uint8_t*>(key.data());
  if (t.Unique) {
    bool atEnd = false;
    if (SeekFirst(t, k, atEnd) && t.Compare(t.CurrentItem() + 4, k) == 0) return 0;
    if (ErrorCode != 0) return -1;
  }
  if (!Descend(t, k, true)) return -1;
  TPathEntry& leaf = t.Path.back();
  if (Fits(t, static_cast<std::size_t>(TTag::Count(leaf.Page)) + 1)) {
    // No split: the leaf takes the item in place, and the path stays on
    // it (the cursor on the new item).
    InsertItem(t, leaf.Page, leaf.Index, static_cast<std::uint32_t>(recNo), key);
    if (!WritePage(t, leaf.Block, leaf.Page)) {
      t.Path.clear();
      return -1;
    }
    if (!t.File->CachePages) t.Path.clear();
    if (t.HeaderChanged && !WriteAnchor(t)) return -1;
    return 0;
  }
  TPageItems items;
  Unpack(t, leaf.Page, items);
  const std::size_t pos = static_cast<std::size_t>(leaf.Index);
  const auto* newKey = reinterpret_cast<const std::uint8_t*>(key.data());
  items.Items.insert(items.Items.begin() + static_cast<std::ptrdiff_t>(pos),
                     TPageItems::TRef{static_cast<std::uint32_t>(recNo), newKey});
  const bool ok = Store(t, t.Path.size() - 1, items, pos);
  t.Path.clear();
  if (!ok) return -1;
  if (t.HeaderChanged && !WriteAnchor(t)) return -1;
  return 0;
}

int DeleteKey(TTag& t, const std::string& key, std::int32_t recNo) {
  bool found = false;
  // The path may stand on the item already (the record was just sought).
  if (PathOnItem(t, reinterpret_cast<const std::uint8_t*>(key.data()), recNo)) {
    found = true;
  } else if (!SeekItem(t, key, recNo, found)) {
    return ErrorCode != 0 ? -1 : (t.HasFor() || t.Unique ? 0 : -1);
  }
  if (!found) return (t.HasFor() || t.Unique) ? 0 : -1;

  std::size_t level = t.Path.size() - 1;
  TPathEntry& leaf = t.Path[level];
  const int count = TTag::Count(leaf.Page);
  const int at = leaf.Index;
  bool ok = true;
  if (count > 1) {
    const bool wasLast = at + 1 == count;
    RemoveItem(t, leaf.Page, at);
    ok = WritePage(t, leaf.Block, leaf.Page);
    // the page's highest key changed: the item above that names it follows
    const std::uint8_t* newMax = t.ItemAt(leaf.Page, count - 2) + 4;
    while (ok && wasLast && level > 0) {
      TPathEntry& parent = t.Path[level - 1];
      if (parent.Index < TTag::Count(parent.Page)) {
        std::memcpy(t.ItemAt(parent.Page, parent.Index) + 4, newMax, t.KeyLen);
        ok = WritePage(t, parent.Block, parent.Page);
        break;
      }
      --level;
    }
    // Only keys changed, and the path's pages with them: a file held
    // exclusively keeps the path, so the insertion that follows a change
    // of key descends through the pages it holds.
    if (ok && t.File->CachePages) {
      if (t.HeaderChanged && !WriteAnchor(t)) return -1;
      return 0;
    }
  } else {
    // the page's only item: the page is emptied and left out of the tree
    ClearPage(leaf.Page);
    ok = WritePage(t, leaf.Block, leaf.Page);
    if (ok && level == 0) {
      t.Header[246] = 0;
      t.HeaderChanged = true;
    } else if (ok) {
      TPathEntry& parent = t.Path[level - 1];
      TPageItems up;
      Unpack(t, parent.Page, up);
      const std::size_t j = static_cast<std::size_t>(parent.Index);
      if (j < up.Items.size()) {
        up.Items.erase(up.Items.begin() + static_cast<std::ptrdiff_t>(j));
      } else if (!up.Items.empty()) {
        up.Trailing = up.Items.back().Pointer;
        up.Items.pop_back();
      }
      if (!up.Items.empty()) {
        Pack(t, up, 0, up.Items.size(), up.Trailing, parent.Page);
        ok = WritePage(t, parent.Block, parent.Page);
      } else if (level - 1 == 0) {
        // a root without keys gives way to its remaining child
        t.SetRoot(up.Trailing);
      } else {
        // a branch without keys is replaced by its remaining child in its own parent
        TPathEntry& grand = t.Path[level - 2];
        Put32(grand.Page.data() + 8 + static_cast<std::size_t>(grand.Index) * t.ItemLen, up.Trailing);
        ok = WritePage(t, grand.Block, grand.Page);
      }
    }
  }
  t.Path.clear();
  if (!ok) return -1;
  if (t.HeaderChanged && !WriteAnchor(t)) return -1;
  return 0;
}

}  // namespace ProductionIndex
