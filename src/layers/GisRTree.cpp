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
  if (leaves_.empty()) leaves_.push_back(Leaf{box, {}});
  // The leaf whose cover grows least (then the smaller one, then the first),
  // as an R-tree chooses its subtree.
  std::size_t best = 0;
  double bestGrowth = std::numeric_limits<double>::infinity();
  double bestArea = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < leaves_.size(); ++i) {
    const Leaf& leaf = leaves_[i];
    const double area = Area(leaf.cover);
    const double growth = Area(Cover(leaf.cover, box)) - area;
    if (growth < bestGrowth || (growth == bestGrowth && area < bestArea)) {
      best = i;
      bestGrowth = growth;
      bestArea = area;
    }
  }
  Leaf& leaf = leaves_[best];
  leaf.entries.push_back(Entry{box, uid});
  leaf.cover = leaf.entries.size() == 1 ? box : Cover(leaf.cover, box);
  if (leaf.entries.size() > kLeafCapacity) Split(best);
  ++count_;
  closed_ = false;
}

void TGIS_RTree::Split(std::size_t index) {
  // Halves along the longer side of the cover, by the entries' centres, so
  // that leaves stay compact whatever the order of insertion.
  Leaf& leaf = leaves_[index];
  const bool alongX = leaf.cover.XMax - leaf.cover.XMin >= leaf.cover.YMax - leaf.cover.YMin;
  auto centre = [alongX](const Entry& e) { return alongX ? e.box.XMin + e.box.XMax : e.box.YMin + e.box.YMax; };
  std::sort(leaf.entries.begin(), leaf.entries.end(),
            [&](const Entry& a, const Entry& b) { return centre(a) < centre(b); });
  const auto half = static_cast<std::ptrdiff_t>(leaf.entries.size() / 2);
  Leaf upper{GisEmptyExtent(), std::vector<Entry>(leaf.entries.begin() + half, leaf.entries.end())};
  leaf.entries.erase(leaf.entries.begin() + half, leaf.entries.end());
  RecomputeCover(leaf);
  RecomputeCover(upper);
  leaves_.push_back(std::move(upper));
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
