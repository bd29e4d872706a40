// The spatial index file: its pages and header as another program reads them
// (the header fields read back with od), splitting, freeing and reusing
// pages, the states that make it be rebuilt, a second opener kept read-only,
// and damaged files refused with the format error instead of a crash, an
// assertion or an endless walk.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <cmath>
#include <functional>
#include <random>

#include "Assert.h"
#include "GisResource.h"
#include "GisRTree.h"
#include "common/EndsWithoutWaiting.h"
#include "common/FileOwners.h"
#include "common/TempDir.h"
#include "test_rtree_support.h"

using orvane_test::TempDir;

namespace {

std::int32_t Int(const std::string& bytes, std::size_t at) {
  std::int32_t v = 0;
  std::memcpy(&v, bytes.data() + at, 4);
  return v;
}
void SetInt(std::string& bytes, std::size_t at, std::int32_t v) { std::memcpy(bytes.data() + at, &v, 4); }
double Dbl(const std::string& bytes, std::size_t at) {
  double v = 0;
  std::memcpy(&v, bytes.data() + at, 8);
  return v;
}
// Offsets of a node entry's value and of a page.
std::size_t PageAt(std::int32_t page) { return static_cast<std::size_t>(page) * 512; }
std::size_t ValueAt(std::int32_t page, int entry) { return PageAt(page) + 8 + entry * 36 + 32; }

std::string Bytes(const std::string& path) { return orvane_test::ReadFileBytes(path); }

using rtree_test::OdHeader;

std::vector<std::int32_t> Search(TGIS_RTree& tree, const TGIS_Extent& window, std::int32_t uid = -1) {
  std::vector<std::int32_t> out;
  for (std::int32_t u = tree.SearchFirst(window, uid); u != -1; u = tree.SearchNext()) out.push_back(u);
  return out;
}

// The format error's number: the four-digit code divided by ten.
constexpr int kBadFormat = 3;

TEST(RTreeFile, AFreshIndexIsAHeaderAndOneEmptyLeaf) {
  TempDir dir("rtree");
  const std::string path = dir / "a.shp.rtree";
  {
    TGIS_RTree tree(path);
    EXPECT_FALSE(tree.IsReadOnly());
    EXPECT_FALSE(tree.IsInMemory());
    EXPECT_TRUE(tree.IsEmpty());
    EXPECT_TRUE(tree.FileDate().has_value());
  }
  const std::string b = Bytes(path);
  ASSERT_EQ(b.size(), 1024u);
  EXPECT_EQ(static_cast<std::uint32_t>(Int(b, 0)), 0x04407AADu);
  EXPECT_EQ(Int(b, 4), 6);
  EXPECT_EQ(Int(b, 8), 2);
  EXPECT_EQ(std::string(b.data() + 12), "Kelvaran QV6 RTree");
  EXPECT_EQ(b.find_first_not_of('\0', 12 + 18), 268u) << "the signature is padded with zero bytes";
  EXPECT_EQ(OdHeader(path), (std::vector<std::int32_t>{73, 2, 0, 0, 1}));
  EXPECT_EQ(b.find_first_not_of('\0', 288), 512u) << "reserved bytes are zero";
  EXPECT_EQ(Int(b, 512), 2) << "the root is a leaf";
  EXPECT_EQ(Int(b, 516), 0);
}

TEST(RTreeFile, TheFourteenthEntrySplitsTheRootAndTheHeaderTellsIt) {
  TempDir dir("rtree");
  const std::string path = dir / "a.rtree";
  {
    TGIS_RTree tree(path);
    for (int i = 1; i <= 14; ++i) tree.Insert(GisMakeExtent(i * 10, 0, i * 10 + 1, 1), i);
    EXPECT_EQ(tree.RootPage(), 3);
    EXPECT_EQ(tree.PagesInUse(), 4);
    EXPECT_EQ(tree.State(), 0) << "changed";
    EXPECT_EQ(OdHeader(path)[0], 0) << "the changed state is on disk at once";
    tree.SetClosedState(true);
    EXPECT_EQ(OdHeader(path), (std::vector<std::int32_t>{73, 4, 14, 0, 3}));
  }
  const std::string b = Bytes(path);
  ASSERT_EQ(b.size(), 4u * 512);
  // Root: internal, page 1 (first 7) then page 2 (last 7).
  EXPECT_EQ(Int(b, PageAt(3)), 1);
  EXPECT_EQ(Int(b, PageAt(3) + 4), 2);
  EXPECT_EQ(Int(b, ValueAt(3, 0)), 1);
  EXPECT_EQ(Int(b, ValueAt(3, 1)), 2);
  for (int k = 0; k < 7; ++k) {
    EXPECT_EQ(Int(b, ValueAt(1, k)), k + 1);
    EXPECT_EQ(Int(b, ValueAt(2, k)), k + 8);
  }
  EXPECT_EQ(Int(b, PageAt(1) + 4), 7);
  EXPECT_EQ(Int(b, PageAt(2) + 4), 7);
  // The root's boxes cover their pages.
  EXPECT_DOUBLE_EQ(Dbl(b, PageAt(3) + 8), 10 - 1e-12);
  EXPECT_DOUBLE_EQ(Dbl(b, PageAt(3) + 8 + 16), 71 + 1e-12);
  EXPECT_DOUBLE_EQ(Dbl(b, PageAt(3) + 44), 80 - 1e-12);
  // Reopened: the same answers.
  TGIS_RTree again(path);
  EXPECT_EQ(again.Count(), 14);
  EXPECT_EQ(Search(again, GisMakeExtent(65, 0, 95, 1)), (std::vector<std::int32_t>{7, 8, 9}));
}

TEST(RTreeFile, BoxesAreInflatedByTheirOwnMargin) {
  TGIS_RTree tree("");
  tree.Insert(GisMakeExtent(-1000000, 0.5, 2, 3), 1);
  tree.Insert(GisMakeExtent(0, 0, 0, 0), 2);
  // Read back through a file copy of the same insertions.
  TempDir dir("rtree");
  const std::string path = dir / "m.rtree";
  {
    TGIS_RTree f(path);
    f.Insert(GisMakeExtent(-1000000, 0.5, 2, 3), 1);
  }
  const std::string b = Bytes(path);
  EXPECT_DOUBLE_EQ(Dbl(b, 520), -1000000 - 1e-6);
  EXPECT_DOUBLE_EQ(Dbl(b, 528), 0.5 - 5e-13);
  EXPECT_DOUBLE_EQ(Dbl(b, 536), 2 + 1e-12);
  EXPECT_DOUBLE_EQ(Dbl(b, 544), 3 + 1e-12);
  EXPECT_LT(Dbl(b, 528), 0.5);
  EXPECT_GT(Dbl(b, 536), 2.0);
  // Touching an edge finds it; one uid asked gives only that one.
  EXPECT_EQ(Search(tree, GisMakeExtent(2, 3, 5, 5)), (std::vector<std::int32_t>{1}));
  EXPECT_EQ(Search(tree, GisMakeExtent(-1, -1, 1, 1)), (std::vector<std::int32_t>{1, 2}));
  EXPECT_EQ(Search(tree, GisMakeExtent(-1, -1, 1, 1), 2), (std::vector<std::int32_t>{2}));
  EXPECT_EQ(Search(tree, GisMakeExtent(1, 1, -1, -1)), (std::vector<std::int32_t>{})) << "an empty window";
}

// A shape with NaN coordinates (read from a damaged shapefile) is found by
// no window, and must not hide the shapes that share its pages.
TEST(RTreeFile, ANaNBoxHidesNoOtherEntry) {
  TGIS_RTree tree("");
  const double nan = std::nan("");
  tree.Insert(GisMakeExtent(nan, nan, nan, nan), 1);
  for (int i = 2; i <= 300; ++i) tree.Insert(GisMakeExtent(i, i, i + 1, i + 1), i);
  std::vector<std::int32_t> all = Search(tree, GisMakeExtent(0, 0, 1000, 1000));
  std::sort(all.begin(), all.end());
  ASSERT_EQ(all.size(), 299u);
  EXPECT_EQ(all.front(), 2);
  for (int i = 2; i <= 300; i += 37)
    EXPECT_EQ(Search(tree, GisMakeExtent(i + 0.5, i + 0.5, i + 0.5, i + 0.5)), (std::vector<std::int32_t>{i})) << i;
}

TEST(RTreeFile, FreedPagesAreReusedBeforeTheFileGrows) {
  TempDir dir("rtree");
  const std::string path = dir / "f.rtree";
  TGIS_RTree tree(path);
  for (int i = 1; i <= 14; ++i) tree.Insert(GisMakeExtent(i, 0, i, 0), i);
  // Page 2 holds 8..14: deleting them frees it.
  for (int i = 8; i <= 14; ++i) ASSERT_EQ(tree.Delete(GisMakeExtent(i, 0, i, 0), i), 1);
  EXPECT_EQ(tree.FirstFreePage(), 2);
  EXPECT_EQ(tree.PagesInUse(), 3);
  tree.SetClosedState(true);
  EXPECT_EQ(OdHeader(path), (std::vector<std::int32_t>{73, 3, 7, 2, 3}));
  EXPECT_EQ(Int(Bytes(path), PageAt(2)), 0) << "the end of the free list";
  // Seven more split page 1 again: the new page is the freed one.
  for (int i = 20; i <= 26; ++i) tree.Insert(GisMakeExtent(i, 0, i, 0), i);
  EXPECT_EQ(tree.FirstFreePage(), 0);
  EXPECT_EQ(tree.PagesInUse(), 4);
  tree.SetClosedState(true);
  EXPECT_EQ(Bytes(path).size(), 4u * 512);
  EXPECT_EQ(Search(tree, GisMakeExtent(0, 0, 100, 0)).size(), 14u);
  // Deleting the only entries left of the root leaf's tree ends in an empty root leaf.
  TGIS_RTree one("");
  one.Insert(GisMakeExtent(1, 1, 2, 2), 5);
  EXPECT_EQ(one.Delete(GisMakeExtent(1, 1, 1, 1), 5), 1);
  EXPECT_TRUE(one.IsEmpty());
  EXPECT_EQ(one.RootPage(), 1);
  EXPECT_EQ(one.SearchFirst(GisWorldExtent()), -1);
}

TEST(RTreeFile, OldAndUnclosedIndexesAreRebuiltNewerOnesRefused) {
  TempDir dir("rtree");
  const std::string path = dir / "v.rtree";
  {
    TGIS_RTree tree(path);
    for (int i = 1; i <= 20; ++i) tree.Insert(GisMakeExtent(i, i, i, i), i);
  }
  const std::string good = Bytes(path);
  ASSERT_EQ(Int(good, 268), 0) << "never marked closed: left in the changed state";
  struct Case {
    const char* name;
    std::function<void(std::string&)> change;
    bool rebuilt;  // else 0035
  } cases[] = {
      {"changed state", [](std::string&) {}, true},
      {"version 5", [](std::string& b) { SetInt(b, 268, 73); SetInt(b, 4, 5); }, true},
      {"sub-version 1", [](std::string& b) { SetInt(b, 268, 73); SetInt(b, 8, 1); }, true},
      {"version 7", [](std::string& b) { SetInt(b, 268, 73); SetInt(b, 4, 7); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string b = good;
    c.change(b);
    dir.Write("v.rtree", b);
    if (c.rebuilt) {
      TGIS_RTree tree(path);
      EXPECT_TRUE(tree.IsEmpty());
      EXPECT_EQ(Bytes(path).size(), 1024u);
      EXPECT_EQ(OdHeader(path), (std::vector<std::int32_t>{73, 2, 0, 0, 1}));
    } else {
      try {
        TGIS_RTree tree(path);
        ADD_FAILURE() << "opened";
      } catch (const EGIS_Exception& e) {
        EXPECT_EQ(std::string(e.Message()).substr(0, 4), "0035");
      }
      EXPECT_EQ(Bytes(path), b) << "left alone";
    }
  }
}

TEST(RTreeFile, ASecondOpenerIsReadOnlyAndAnUnclosedReadOnlyIndexIsRefused) {
  TempDir dir("rtree");
  const std::string path = dir / "r.rtree";
  TGIS_RTree writer(path);
  for (int i = 1; i <= 30; ++i) writer.Insert(GisMakeExtent(i, 0, i + 1, 1), i);
  writer.SetClosedState(true);
  {
    TGIS_RTree reader(path);
    EXPECT_TRUE(reader.IsReadOnly());
    EXPECT_EQ(reader.Count(), 30);
    EXPECT_EQ(Search(reader, GisMakeExtent(5, 0.5, 5, 0.5)), (std::vector<std::int32_t>{4, 5}));
    reader.Insert(GisMakeExtent(0, 0, 1, 1), 99);
    EXPECT_EQ(reader.Delete(GisMakeExtent(5, 0, 6, 1), 5), 0);
    reader.SetClosedState(false);
    reader.Reset();
    EXPECT_EQ(reader.Count(), 30);
  }
  EXPECT_EQ(OdHeader(path)[0], 73) << "the reader wrote nothing";
  writer.Insert(GisMakeExtent(50, 0, 51, 1), 50);  // state 0 on disk
  try {
    TGIS_RTree reader(path);
    ADD_FAILURE() << "opened";
  } catch (const EGIS_Exception& e) {
    EXPECT_EQ(std::string(e.Message()).substr(0, 4), "0032");
  }
}

TEST(RTreeFile, AnIndexInMemoryNeverTouchesTheDisk) {
  TempDir dir("rtree");
  const auto before = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  {
    TGIS_RTree tree("");
    for (int i = 1; i <= 500; ++i) tree.Insert(GisMakeExtent(i, i, i, i), i);
    EXPECT_TRUE(tree.IsInMemory());
    EXPECT_EQ(tree.Count(), 500);
    tree.Reset();
    EXPECT_TRUE(tree.IsEmpty());
  }
  std::filesystem::current_path(before);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// A valid index file of 56 entries (root internal over eight leaves, the
// first holding 1..7), with one free page (that leaf emptied by deletes),
// closed cleanly.
std::string MakeIndex(const std::string& path, std::int32_t& freePage) {
  {
    TGIS_RTree tree(path);
    for (int i = 1; i <= 56; ++i) tree.Insert(GisMakeExtent(i, 0, i, 0), i);
    for (int i = 1; i <= 7; ++i) tree.Delete(GisMakeExtent(i, 0, i, 0), i);
    freePage = tree.FirstFreePage();
    tree.SetClosedState(true);
  }
  return Bytes(path);
}

TEST(RTreeFile, DamagedFilesAreRefusedWithTheFormatError) {
  TempDir dir("rtree");
  const std::string path = dir / "d.rtree";
  std::int32_t freePage = 0;
  const std::string good = MakeIndex(path, freePage);
  ASSERT_GT(freePage, 0) << "the fixture has a free page";
  const std::int32_t root = Int(good, 284);
  ASSERT_EQ(Int(good, PageAt(root)), 1) << "the root is internal";
  const std::int32_t child0 = Int(good, ValueAt(root, 0));
  const std::int32_t child1 = Int(good, ValueAt(root, 1));
  const std::int32_t pages = static_cast<std::int32_t>(good.size() / 512);
  {
    TGIS_RTree sound(path);
    ASSERT_EQ(sound.Count(), 49);
  }
  struct Case {
    const char* name;
    std::function<void(std::string&)> change;
  } cases[] = {
      {"root outside the file", [&](std::string& b) { SetInt(b, 284, pages + 5); }},
      {"root is the header page", [&](std::string& b) { SetInt(b, 284, 0); }},
      {"root negative", [&](std::string& b) { SetInt(b, 284, -3); }},
      {"child outside the file", [&](std::string& b) { SetInt(b, ValueAt(root, 0), pages); }},
      {"child far outside", [&](std::string& b) { SetInt(b, ValueAt(root, 0), 0x7FFFFFFF); }},
      {"child is the header page", [&](std::string& b) { SetInt(b, ValueAt(root, 0), 0); }},
      {"cycle: a child is the root", [&](std::string& b) { SetInt(b, ValueAt(root, 0), root); }},
      {"two parents for one child", [&](std::string& b) { SetInt(b, ValueAt(root, 1), child0); }},
      {"cycle: a leaf turned into a node of itself",
       [&](std::string& b) { SetInt(b, PageAt(child1), 1); SetInt(b, ValueAt(child1, 0), child1); }},
      {"child is a free page", [&](std::string& b) { SetInt(b, ValueAt(root, 0), freePage); }},
      {"count beyond the slots", [&](std::string& b) { SetInt(b, PageAt(root) + 4, 14); }},
      {"leaf count beyond the slots", [&](std::string& b) { SetInt(b, PageAt(child0) + 4, 1000); }},
      {"negative count", [&](std::string& b) { SetInt(b, PageAt(child0) + 4, -1); }},
      {"internal node without entries", [&](std::string& b) { SetInt(b, PageAt(root) + 4, 0); }},
      {"unknown kind", [&](std::string& b) { SetInt(b, PageAt(child0), 7); }},
      {"free link outside the file", [&](std::string& b) { SetInt(b, PageAt(freePage), pages + 1); }},
      {"free list cycle", [&](std::string& b) { SetInt(b, PageAt(freePage), freePage); }},
      {"free link to a node", [&](std::string& b) { SetInt(b, PageAt(freePage), child0); }},
      {"free head is the root", [&](std::string& b) { SetInt(b, 280, root); }},
      {"free head outside the file", [&](std::string& b) { SetInt(b, 280, pages * 3); }},
      {"pages in use beyond the file", [&](std::string& b) { SetInt(b, 272, pages + 1); }},
      {"pages in use too few", [&](std::string& b) { SetInt(b, 272, 2); }},
      {"entries do not add up", [&](std::string& b) { SetInt(b, 276, 99); }},
      {"bad magic", [&](std::string& b) { b[0] ^= 1; }},
      {"size not a multiple of the page", [&](std::string& b) { b += "xyz"; }},
      {"only a header", [&](std::string& b) { b.resize(512); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string b = good;
    c.change(b);
    dir.Write("d.rtree", b);
    try {
      TGIS_RTree tree(path);
      ADD_FAILURE() << "opened";
    } catch (const EGIS_Exception& e) {
      EXPECT_EQ(e.Number, kBadFormat) << e.Message();
      EXPECT_NE(std::string(e.Message()).find(path), std::string::npos);
    }
  }
  // A header shorter than a page is a short read.
  dir.Write("d.rtree", good.substr(0, 100));
  try {
    TGIS_RTree tree(path);
    ADD_FAILURE() << "opened";
  } catch (const EGIS_Exception& e) {
    EXPECT_EQ(std::string(e.Message()), "RTIndex:" + path);
  }
}

// The index is looked at, opened and made by its name in its folder, walked
// to as a chosen path is, never waited on: another user's link on the way
// (into the superuser's private folder) makes no index there, another
// user's file at the index's name beside the superuser's main file in a
// folder all may write is neither read nor written, and a pipe there is
// refused at once. Each refused in words naming it; what stands stays.
TEST(RTreeFile, AnIndexIsReachedFromItsFolderAndAnotherUsersFileOrLinkIsRefused) {
  if (!orvane_test::Superuser()) GTEST_SKIP() << "needs another user";
  const uid_t other = orvane_test::kOtherUser;
  const struct {
    const char* what;
    const char* at;  // the index, from the test's folder
    const char* words;
  } cases[] = {
      {"another user's folder link into the superuser's private folder", "shared/work/roads.shp.rtree",
       "is a link of another user's"},
      {"another user's file at the index's name, sticky folder", "shared/roads.shp.rtree",
       "it belongs to \"nobody\", neither this program's user nor the owner of"},
      {"another user's pipe at the index's name, sticky folder", "shared/roads.shp.rtree",
       "it belongs to \"nobody\", neither this program's user nor the owner of"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir("rtree_theirs");
    const auto [priv, shared] = orvane_test::MakePrivateAndShared(dir);
    for (const std::string& folder : {priv, shared}) ASSERT_TRUE(TempDir::WriteAt(folder + "/roads.shp", "main"));
    const std::string index = dir / c.at;
    if (std::string(c.what).find("link") != std::string::npos) {
      ASSERT_EQ(::symlink(priv.c_str(), (shared + "/work").c_str()), 0);
      ASSERT_EQ(::lchown((shared + "/work").c_str(), other, static_cast<gid_t>(-1)), 0);
    } else if (std::string(c.what).find("pipe") != std::string::npos) {
      ASSERT_EQ(::mkfifo(index.c_str(), 0666), 0);
      ASSERT_EQ(::chown(index.c_str(), other, static_cast<gid_t>(-1)), 0);
    } else {
      // Damaged: an index read as the layer's would be rebuilt in place.
      ASSERT_TRUE(TempDir::WriteAt(index, std::string(512, 'x')));
      ASSERT_EQ(::chown(index.c_str(), other, static_cast<gid_t>(-1)), 0);
    }
    const auto standing = [&] {
      std::string all;
      for (const std::string& folder : {priv, shared})
        for (const auto& e : std::filesystem::directory_iterator(folder)) {
          all += e.path().filename().string() + " ";
          if (e.is_regular_file()) all += Bytes(e.path().string()).substr(0, 8) + " ";
        }
      return all;
    };
    const std::string before = standing();
    std::string said = "opened";
    const auto open = [&] {
      try {
        TGIS_RTree tree(index);
      } catch (const std::exception& e) {
        said = e.what();
      }
      return said.find(c.words) != std::string::npos;
    };
    ASSERT_EQ(orvane_test::EndsWithoutWaiting(open), "");
    open();
    EXPECT_NE(said.find(c.words), std::string::npos) << said;
    EXPECT_EQ(standing(), before);
  }
}

// A read-only index shares its file with a writer, so a page may change after
// the open check: walks check again and stop with the format error.
TEST(RTreeFile, AReadOnlyIndexChangedUnderItStopsWithTheFormatError) {
  TempDir dir("rtree");
  const std::string path = dir / "c.rtree";
  std::int32_t freePage = 0;
  const std::string good = MakeIndex(path, freePage);
  const std::int32_t root = Int(good, 284);
  TGIS_RTree writer(path);  // holds the file against other writers
  struct Case {
    const char* name;
    std::size_t at;
    std::int32_t value;
  } cases[] = {
      {"cycle back to the root", ValueAt(root, 0), root},
      {"child outside the file", ValueAt(root, 0), 100000},
      {"count beyond the slots", PageAt(root) + 4, 40},
      {"kind unknown", PageAt(root), 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TGIS_RTree reader(path);
    ASSERT_TRUE(reader.IsReadOnly());
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, &c.value, 4, static_cast<off_t>(c.at)), 4);
    try {
      reader.SearchFirst(GisWorldExtent());
      ADD_FAILURE() << "searched";
    } catch (const EGIS_Exception& e) {
      EXPECT_EQ(e.Number, kBadFormat);
    }
    const std::int32_t original = Int(good, c.at);
    ASSERT_EQ(::pwrite(fd, &original, 4, static_cast<off_t>(c.at)), 4);
    ::close(fd);
  }
}

// Random boxes of every size, a file index against a brute force through
// inserts, moves and deletes, and the same tree reopened from its file.
TEST(RTreeFile, AFileIndexAnswersAsABruteForceThroughEditsAndReopening) {
  TempDir dir("rtree");
  const std::string path = dir / "big.rtree";
  std::mt19937 rng(4107);
  std::uniform_real_distribution<double> pos(-1000, 1000);
  std::uniform_real_distribution<double> logSize(-6, 3.3);
  auto box = [&] {
    const double x = pos(rng), y = pos(rng);
    return GisMakeExtent(x, y, x + std::pow(10.0, logSize(rng)), y + std::pow(10.0, logSize(rng)));
  };
  rtree_test::Entries entries;
  auto brute = [&](const TGIS_Extent& w) { return rtree_test::Brute(entries, w); };
  auto sorted = [](std::vector<std::int32_t> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  {
    TGIS_RTree tree(path);
    for (std::int32_t uid = 1; uid <= 10000; ++uid) {
      entries[uid] = box();
      tree.Insert(entries[uid], uid);
    }
    for (int i = 0; i < 300; ++i) {
      const TGIS_Extent w = box();
      ASSERT_EQ(sorted(Search(tree, w)), brute(w)) << i;
    }
    std::int32_t next = 10001;
    ASSERT_NO_FATAL_FAILURE(rtree_test::RandomEdits(tree, entries, rng, box, 1000, next));
    EXPECT_EQ(tree.Count(), static_cast<std::int32_t>(entries.size()));
    for (int i = 0; i < 300; ++i) {
      const TGIS_Extent w = box();
      ASSERT_EQ(sorted(Search(tree, w)), brute(w)) << i;
    }
    tree.SetClosedState(true);
    EXPECT_EQ(OdHeader(path), (std::vector<std::int32_t>{73, tree.PagesInUse(), tree.Count(), tree.FirstFreePage(),
                                                         tree.RootPage()}));
  }
  TGIS_RTree reopened(path);
  EXPECT_EQ(reopened.Count(), static_cast<std::int32_t>(entries.size()));
  for (int i = 0; i < 300; ++i) {
    const TGIS_Extent w = box();
    ASSERT_EQ(sorted(Search(reopened, w)), brute(w)) << i;
  }
}

}  // namespace
