#include "GisRTree.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Entries per leaf before a new leaf is started.
constexpr std::size_t kLeafCapacity = 64;

// The tiny margin a box coordinate is moved outwards by on insertion.
double Margin(double v) { return std::fabs(std::min(1e-12, v * 1e-12)); }

TGIS_Extent Inflated(const TGIS_Extent& e) {
  return GisMakeExtent(e.XMin - Margin(e.XMin), e.YMin - Margin(e.YMin), e.XMax + Margin(e.XMax),
                       e.YMax + Margin(e.YMax));
}

// Touching counts; a NaN coordinate never touches.
bool Touches(const TGIS_Extent& a, const TGIS_Extent& b) {
  return a.XMin <= b.XMax && b.XMin <= a.XMax && a.YMin <= b.YMax && b.YMin <= a.YMax;
}

TGIS_Extent Cover(const TGIS_Extent& a, const TGIS_Extent& b) {
  return GisMakeExtent(std::min(a.XMin, b.XMin), std::min(a.YMin, b.YMin), std::max(a.XMax, b.XMax),
                       std::max(a.YMax, b.YMax));
}

double Area(const TGIS_Extent& e) { return (e.XMax - e.XMin) * (e.YMax - e.YMin); }

}  // namespace

TGIS_RTree::TGIS_RTree(const std::string& path) : path_(path) { Open(); }

TGIS_RTree::~TGIS_RTree() = default;

void TGIS_RTree::Open() {
  leaves_.clear();
  count_ = 0;
  readOnly_ = false;
  closed_ = true;
  fileDate_.reset();
  found_.clear();
  foundPos_ = 0;
}

void TGIS_RTree::RecomputeCover(Leaf& leaf) {
  if (leaf.entries.empty()) {
    leaf.cover = GisEmptyExtent();
    return;
  }
  leaf.cover = leaf.entries.front().box;
  for (const Entry& e : leaf.entries) leaf.cover = Cover(leaf.cover, e.box);
}

void TGIS_RTree::Insert(const TGIS_Extent& extent, std::int32_t uid) {
  if (readOnly_) return;
  const TGIS_Extent box = Inflated(extent);
  // The leaf with room whose cover grows least (the first of equal ones), as
  // an R-tree chooses its subtree.
  Leaf* best = nullptr;
  double bestGrowth = std::numeric_limits<double>::infinity();
  for (Leaf& leaf : leaves_) {
    if (leaf.entries.size() >= kLeafCapacity) continue;
    const double growth = Area(Cover(leaf.cover, box)) - Area(leaf.cover);
    if (growth < bestGrowth) {
      bestGrowth = growth;
      best = &leaf;
    }
  }
  if (best == nullptr) {
    leaves_.push_back(Leaf{box, {}});
    best = &leaves_.back();
  }
  best->entries.push_back(Entry{box, uid});
  best->cover = best->entries.size() == 1 ? box : Cover(best->cover, box);
  ++count_;
  closed_ = false;
}

std::int32_t TGIS_RTree::Delete(const TGIS_Extent& extent, std::int32_t uid) {
  if (readOnly_) return 0;
  for (std::size_t l = 0; l < leaves_.size(); ++l) {
    Leaf& leaf = leaves_[l];
    if (!Touches(leaf.cover, extent)) continue;
    for (std::size_t i = 0; i < leaf.entries.size(); ++i) {
      if (leaf.entries[i].uid != uid || !Touches(leaf.entries[i].box, extent)) continue;
      leaf.entries.erase(leaf.entries.begin() + static_cast<std::ptrdiff_t>(i));
      if (leaf.entries.empty()) {
        leaves_.erase(leaves_.begin() + static_cast<std::ptrdiff_t>(l));
      } else {
        RecomputeCover(leaf);
      }
      --count_;
      closed_ = false;
      return 1;
    }
  }
  return 0;
}

std::int32_t TGIS_RTree::SearchFirst(const TGIS_Extent& extent, std::int32_t uid) {
  // The answer is gathered at once, so entries inserted or deleted while the
  // caller walks it (a shape edited during a search) neither repeat nor get lost.
  found_.clear();
  foundPos_ = 0;
  for (const Leaf& leaf : leaves_) {
    if (!Touches(leaf.cover, extent)) continue;
    for (const Entry& e : leaf.entries)
      if ((uid == -1 || e.uid == uid) && Touches(e.box, extent)) found_.push_back(e.uid);
  }
  return SearchNext();
}

std::int32_t TGIS_RTree::SearchNext() {
  if (foundPos_ >= found_.size()) return -1;
  return found_[foundPos_++];
}

void TGIS_RTree::Reset() {
  if (readOnly_) return;
  leaves_.clear();
  count_ = 0;
  closed_ = false;
}
