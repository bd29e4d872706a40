// Shared by the spatial index tests: the header as od reads it, a brute force
// over the entries a tree should hold, and random edits made to a tree and
// to those entries alike.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "GisRTree.h"
#include "common/Shell.h"

namespace rtree_test {

using Entries = std::map<std::int32_t, TGIS_Extent>;

// The header's state, pages in use, entries, first free page and root, as
// od prints the five 32-bit words from byte 268.
inline std::vector<std::int32_t> OdHeader(const std::string& path) {
  std::istringstream in(orvane_test::RunCommand("od -A n -t d4 -j 268 -N 20 " + orvane_test::Quote(path)));
  std::vector<std::int32_t> out;
  for (std::int32_t v; in >> v;) out.push_back(v);
  return out;
}

// The uids whose boxes touch the window, in order.
inline std::vector<std::int32_t> Brute(const Entries& entries, const TGIS_Extent& w) {
  std::vector<std::int32_t> out;
  if (w.XMax < w.XMin || w.YMax < w.YMin) return out;  // an empty window touches nothing
  for (const auto& [uid, e] : entries)
    if (e.XMin <= w.XMax && w.XMin <= e.XMax && e.YMin <= w.YMax && w.YMin <= e.YMax) out.push_back(uid);
  return out;
}

// count random edits, each with like odds an insert of a new box (box())
// under uid next, a move of an entry to a new box, or a delete; the tree must
// find every entry it is asked to delete. Call under ASSERT_NO_FATAL_FAILURE.
template <class Box>
void RandomEdits(TGIS_RTree& tree, Entries& entries, std::mt19937& rng, Box&& box, int count, std::int32_t& next) {
  for (int i = 0; i < count; ++i) {
    const int what = static_cast<int>(rng() % 3);
    auto it = entries.begin();
    std::advance(it, static_cast<long>(rng() % entries.size()));
    if (what == 0) {
      entries[next] = box();
      tree.Insert(entries[next], next);
      ++next;
    } else {
      ASSERT_EQ(tree.Delete(it->second, it->first), 1) << it->first;
      if (what == 1) {
        it->second = box();
        tree.Insert(it->second, it->first);
      } else {
        entries.erase(it);
      }
    }
  }
}

}  // namespace rtree_test
