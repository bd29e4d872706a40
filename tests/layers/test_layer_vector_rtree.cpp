// The spatial index on its own: every search gives exactly the entries whose
// boxes touch the window, through inserts and deletes.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "GisRTree.h"

namespace {

// Records what was inserted, so the brute force can answer the same searches.
struct Entry {
  TGIS_Extent box;
  std::int32_t uid;
};

// Walks SearchFirst and SearchNext until -1. The default uid of -1 accepts any entry; a uid
// narrows the search to that entry, as the TouchingBoxesPointsAndOneUid test shows. The order the
// tree returns is not fixed, so the result is sorted.
std::vector<std::int32_t> Search(TGIS_RTree& tree, const TGIS_Extent& window, std::int32_t uid = -1) {
  std::vector<std::int32_t> out;
  for (std::int32_t u = tree.SearchFirst(window, uid); u != -1; u = tree.SearchNext()) out.push_back(u);
  std::sort(out.begin(), out.end());
  return out;
}

// Closed intervals, so boxes that share only an edge or a corner overlap.
std::vector<std::int32_t> Brute(const std::vector<Entry>& entries, const TGIS_Extent& w) {
  std::vector<std::int32_t> out;
  for (const Entry& e : entries)
    if (e.box.XMin <= w.XMax && w.XMin <= e.box.XMax && e.box.YMin <= w.YMax && w.YMin <= e.box.YMax)
      out.push_back(e.uid);
  std::sort(out.begin(), out.end());
  return out;
}

TGIS_Extent RandomBox(std::mt19937& rng, double size) {
  std::uniform_real_distribution<double> pos(-1000, 1000), ext(0, size);
  const double x = pos(rng), y = pos(rng);
  return GisMakeExtent(x, y, x + ext(rng), y + ext(rng));
}

TEST(RTree, SearchesEqualABruteForceThroughEdits) {
  // A fixed seed keeps the 3000 boxes and every window the same from run to run.
  std::mt19937 rng(20261212);
  TGIS_RTree tree("");
  EXPECT_TRUE(tree.IsEmpty());
  EXPECT_FALSE(tree.IsReadOnly());
  EXPECT_FALSE(tree.FileDate().has_value()) << "an index in memory has no file date";
  std::vector<Entry> entries;
  for (std::int32_t uid = 1; uid <= 3000; ++uid) {
    // Every tenth box is up to 300 units wide and the rest up to 20, so large and small entries
    // share the tree.
    entries.push_back({RandomBox(rng, uid % 10 == 0 ? 300 : 20), uid});
    tree.Insert(entries.back().box, uid);
  }
  EXPECT_EQ(tree.Count(), 3000);
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 200; ++i) {
      // Windows alternate between up to 50 and up to 400 units wide.
      const TGIS_Extent w = RandomBox(rng, i % 2 ? 50 : 400);
      ASSERT_EQ(Search(tree, w), Brute(entries, w)) << round << "/" << i;
    }
    // Delete a third, each by its box, and move some.
    for (std::size_t k = 0; k < entries.size(); k += 3) {
      // Each delete must remove exactly one entry, and repeating it must find nothing.
      ASSERT_EQ(tree.Delete(entries[k].box, entries[k].uid), 1);
      ASSERT_EQ(tree.Delete(entries[k].box, entries[k].uid), 0) << "gone already";
      entries[k].box = RandomBox(rng, 20);
      if (k % 2 == 0) {
        tree.Insert(entries[k].box, entries[k].uid);
      } else {
        // Erasing shifts the later entries down one, so the next k + 3 lands one entry further
        // along the original list.
        entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(k));
      }
    }
    // The tree's count must follow the reinserts and the erasures.
    EXPECT_EQ(tree.Count(), static_cast<std::int32_t>(entries.size()));
  }
  EXPECT_EQ(Search(tree, GisWorldExtent()).size(), entries.size());
  tree.Reset();
  EXPECT_TRUE(tree.IsEmpty());
  // After Reset, a search over the whole world ends at once.
  EXPECT_EQ(tree.SearchFirst(GisWorldExtent()), -1);
}

TEST(RTree, TouchingBoxesPointsAndOneUid) {
  TGIS_RTree tree("");
  tree.Insert(GisMakeExtent(0, 0, 1, 1), 1);
  tree.Insert(GisMakeExtent(1, 1, 2, 2), 2);
  tree.Insert(GisMakeExtent(0.5, 0.5, 0.5, 0.5), 3);  // a point
  tree.Insert(GisMakeExtent(0, 0, 0, 0), 4);          // an empty shape's box
  // Boxes 1 and 2 meet only at the corner (1, 1), and a point window there finds both.
  EXPECT_EQ(Search(tree, GisMakeExtent(1, 1, 1, 1)), (std::vector<std::int32_t>{1, 2}));
  EXPECT_EQ(Search(tree, GisMakeExtent(0.5, 0.5, 0.5, 0.5)), (std::vector<std::int32_t>{1, 3}));
  EXPECT_EQ(Search(tree, GisMakeExtent(-1, -1, 0, 0)), (std::vector<std::int32_t>{1, 4}));
  EXPECT_EQ(Search(tree, GisMakeExtent(-1, -1, 3, 3), 2), (std::vector<std::int32_t>{2}));
  // An empty extent matches nothing, not even entry 4's zero box at the origin.
  EXPECT_EQ(Search(tree, GisEmptyExtent()), (std::vector<std::int32_t>{}));
  EXPECT_EQ(tree.Delete(GisMakeExtent(5, 5, 6, 6), 2), 0) << "the box must touch the entry's";
  // The delete box only has to touch the entry's box: the point (1.5, 1.5) lies inside box 2.
  EXPECT_EQ(tree.Delete(GisMakeExtent(1.5, 1.5, 1.5, 1.5), 2), 1);
  // The search from the empty-extent query is exhausted, so SearchNext stays at -1.
  EXPECT_EQ(tree.SearchNext(), -1);
}

TEST(RTree, ASearchSurvivesEditsWhileItIsWalked) {
  TGIS_RTree tree("");
  // Box u spans x from u to u + 0.5; all 500 lie in the search window.
  for (std::int32_t uid = 1; uid <= 500; ++uid) tree.Insert(GisMakeExtent(uid, 0, uid + 0.5, 1), uid);
  std::set<std::int32_t> seen;
  for (std::int32_t u = tree.SearchFirst(GisMakeExtent(0, 0, 1000, 1)); u != -1; u = tree.SearchNext()) {
    EXPECT_TRUE(seen.insert(u).second) << "each uid once";
    // Move the shape to the right, as an edit during a search would.
    tree.Delete(GisMakeExtent(u, 0, u + 0.5, 1), u);
    tree.Insert(GisMakeExtent(u + 600, 0, u + 600.5, 1), u);
  }
  EXPECT_EQ(seen.size(), 500u);
}

}  // namespace
