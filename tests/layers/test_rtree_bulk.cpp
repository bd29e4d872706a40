// Loading a whole layer's boxes into the spatial index at once: the packed
// tree answers every window of a table with exactly the uids of a tree filled
// entry by entry and of a brute force, in a file and in memory; the file
// passes the checks a reader makes when it opens it (header read back with
// od) and stays editable; the collection ends at the first other use of the
// index. Past its memory budget the load sets its entries aside in runs in
// a temporary file and packs the very same file; that file is gone on every
// path, a failed write included.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <random>
#include <vector>

#include "GisResource.h"
#include "GisRTree.h"
#include "PlatformFile.h"
#include "common/FileStops.h"
#include "common/TempDir.h"
#include "test_rtree_support.h"

using orvane_test::FileStop;
using orvane_test::ReadFileBytes;
using orvane_test::TempDir;
using rtree_test::Brute;
using rtree_test::Entries;
using rtree_test::OdHeader;

namespace {

std::vector<std::int32_t> Search(TGIS_RTree& tree, const TGIS_Extent& window) {
  std::vector<std::int32_t> out;
  for (std::int32_t u = tree.SearchFirst(window); u != -1; u = tree.SearchNext()) out.push_back(u);
  std::sort(out.begin(), out.end());
  return out;
}

// What layers hand in: boxes of every size from a point to most of the map,
// the same box under several uids, the zero box of shapes without points,
// boxes sharing edges, and one box of a damaged record (NaN).
Entries MixedEntries(std::int32_t count, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> pos(-1000, 1000), logSize(-6, 3.3);
  Entries out;
  for (std::int32_t uid = 1; uid <= count; ++uid) {
    const double x = pos(rng), y = pos(rng);
    switch (uid % 9) {
      case 0:
        out[uid] = GisMakeExtent(x, y, x, y);  // a point
        break;
      case 4:
        out[uid] = out.size() > 3 ? out[uid - 3] : GisMakeExtent(1, 1, 2, 2);  // a repeated box
        break;
      case 7:
        out[uid] = GisMakeExtent(std::floor(x), std::floor(y), std::floor(x) + 1, std::floor(y) + 1);  // a grid cell
        break;
      default:
        out[uid] = GisMakeExtent(x, y, x + std::pow(10.0, logSize(rng)), y + std::pow(10.0, logSize(rng)));
    }
  }
  if (count >= 5) out[5] = GisMakeExtent(0, 0, 0, 0);
  if (count >= 11) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    out[11] = GisMakeExtent(nan, 3, nan, 4);
  }
  return out;
}

// The table of windows: the whole map and beyond, a window touching a box's
// edge from outside, a point window on a box's corner, the grid cells' shared
// edges, a window off the map, an empty one, then random ones of every size.
std::vector<TGIS_Extent> WindowTable(const Entries& entries, std::uint32_t seed) {
  std::vector<TGIS_Extent> out = {
      GisMakeExtent(-1e6, -1e6, 1e6, 1e6), GisMakeExtent(-2000, -2000, 2000, 2000),
      GisMakeExtent(10, 10, 11, 11),       GisMakeExtent(5000, 5000, 6000, 6000),
      GisMakeExtent(3, 3, 2, 2),           GisMakeExtent(0, 0, 0, 0),
      GisMakeExtent(-1, -1, 1, 1),         GisMakeExtent(100, -1000, 100, 1000),
  };
  for (const auto& [uid, e] : entries) {
    if (uid % 97 != 1 || std::isnan(e.XMin)) continue;
    out.push_back(GisMakeExtent(e.XMax, e.YMin, e.XMax + 5, e.YMax));  // touching the east edge
    out.push_back(GisMakeExtent(e.XMin, e.YMin, e.XMin, e.YMin));      // its corner
  }
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> pos(-1100, 1100), logSize(-5, 3.4);
  for (int i = 0; i < 200; ++i) {
    const double x = pos(rng), y = pos(rng);
    out.push_back(GisMakeExtent(x, y, x + std::pow(10.0, logSize(rng)), y + std::pow(10.0, logSize(rng))));
  }
  return out;
}

void Fill(TGIS_RTree& tree, const Entries& entries, bool bulk, std::size_t budget = TGIS_RTree::kBulkMemory) {
  if (bulk) tree.BeginBulk(entries.size(), budget);
  for (const auto& [uid, e] : entries) tree.Insert(e, uid);
  if (bulk) tree.EndBulk();
}

// The files of a folder whose names start with "~" (temporary ones).
std::vector<std::string> TemporaryFiles(const std::filesystem::path& folder) {
  std::vector<std::string> out;
  for (const auto& f : std::filesystem::directory_iterator(folder))
    if (f.path().filename().string().rfind('~', 0) == 0) out.push_back(f.path().filename().string());
  return out;
}

// Writes to temporary files ("~" names) under a folder, counted through the
// file-change checkpoint while it lives: one per run set aside.
class RunWrites {
 public:
  explicit RunWrites(std::string folder) {
    Folder() = std::move(folder);
    Count() = 0;
    previous_ = SetFileChangeHook(&Hook);
  }
  ~RunWrites() { SetFileChangeHook(previous_); }
  RunWrites(const RunWrites&) = delete;
  RunWrites& operator=(const RunWrites&) = delete;
  int Seen() const { return Count(); }

 private:
  static std::string& Folder() {
    static std::string folder;
    return folder;
  }
  static int& Count() {
    static int count = 0;
    return count;
  }
  static int Hook(TFileChange change, const std::string& path) {
    const std::filesystem::path p(path);
    if (change == TFileChange::Write && path.rfind(Folder(), 0) == 0 && p.filename().string().rfind('~', 0) == 0)
      ++Count();
    return 0;
  }
  TFileChangeHook previous_ = nullptr;
};

// The system's temporary folder pointed at another one while it lives.
class TempFolderAt {
 public:
  explicit TempFolderAt(const std::string& folder) {
    if (const char* old = std::getenv("TMPDIR")) old_ = old;
    had_ = std::getenv("TMPDIR") != nullptr;
    ::setenv("TMPDIR", folder.c_str(), 1);
  }
  ~TempFolderAt() {
    if (had_) {
      ::setenv("TMPDIR", old_.c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }
  TempFolderAt(const TempFolderAt&) = delete;
  TempFolderAt& operator=(const TempFolderAt&) = delete;

 private:
  std::string old_;
  bool had_ = false;
};

constexpr std::size_t kEntryBytes = sizeof(TGIS_RTree::BulkEntry);

}  // namespace

// Counts around the page size (13 entries) and its powers, where the packed
// tree gains a level, up to a tree four levels deep.
TEST(RTreeBulk, APackedTreeAnswersAsOneFilledEntryByEntryAndAsABruteForce) {
  TempDir dir("rtree_bulk");
  for (const std::int32_t count : {1, 12, 13, 14, 169, 170, 2197, 2198, 30000}) {
    SCOPED_TRACE(count);
    const Entries entries = MixedEntries(count, static_cast<std::uint32_t>(count));
    const std::string bulkPath = dir / ("bulk_" + std::to_string(count) + ".rtree");
    const std::string onePath = dir / ("one_" + std::to_string(count) + ".rtree");
    std::int32_t pagesBulk = 0, pagesOne = 0;
    {
      TGIS_RTree bulk(bulkPath), one(onePath), memory("");
      Fill(bulk, entries, true);
      Fill(one, entries, false);
      Fill(memory, entries, true);
      for (TGIS_RTree* t : {&bulk, &one, &memory}) EXPECT_EQ(t->Count(), count);
      for (const TGIS_Extent& w : WindowTable(entries, 7)) {
        const std::vector<std::int32_t> want = Brute(entries, w);
        ASSERT_EQ(Search(bulk, w), want) << w.XMin << " " << w.YMin << " " << w.XMax << " " << w.YMax;
        ASSERT_EQ(Search(one, w), want);
        ASSERT_EQ(Search(memory, w), want);
      }
      bulk.SetClosedState(true);
      one.SetClosedState(true);
      pagesBulk = bulk.PagesInUse();
      pagesOne = one.PagesInUse();
      EXPECT_EQ(OdHeader(bulkPath), (std::vector<std::int32_t>{73, bulk.PagesInUse(), count, 0, bulk.RootPage()}));
    }
    // Full pages: the leaves and every level above them packed 13 a page.
    std::int32_t packed = 1;  // the header
    for (std::int32_t level = count;;) {
      level = (level + 12) / 13;
      packed += level;
      if (level == 1) break;
    }
    EXPECT_EQ(pagesBulk, packed);
    EXPECT_LE(pagesBulk, pagesOne);
    EXPECT_EQ(std::filesystem::file_size(bulkPath), static_cast<std::uintmax_t>(pagesBulk) * 512);
    // Opened again it passes the reader's checks of every page and answers
    // the same.
    TGIS_RTree reopened(bulkPath);
    EXPECT_EQ(reopened.State(), 73);
    EXPECT_EQ(reopened.Count(), count);
    for (const TGIS_Extent& w : WindowTable(entries, 8)) ASSERT_EQ(Search(reopened, w), Brute(entries, w));
  }
}

TEST(RTreeBulk, APackedFileStaysEditable) {
  TempDir dir("rtree_bulk");
  const std::string path = dir / "edit.rtree";
  Entries entries = MixedEntries(5000, 41);
  {
    TGIS_RTree tree(path);
    Fill(tree, entries, true);
    tree.SetClosedState(true);
  }
  std::mt19937 rng(4107);
  std::uniform_real_distribution<double> pos(-1000, 1000), logSize(-4, 2.5);
  auto box = [&] {
    const double x = pos(rng), y = pos(rng);
    return GisMakeExtent(x, y, x + std::pow(10.0, logSize(rng)), y + std::pow(10.0, logSize(rng)));
  };
  {
    TGIS_RTree tree(path);
    std::int32_t next = 5001;
    // Inserts into full pages split them; deletes empty pages and free them.
    ASSERT_NO_FATAL_FAILURE(rtree_test::RandomEdits(tree, entries, rng, box, 3000, next));
    EXPECT_EQ(tree.Count(), static_cast<std::int32_t>(entries.size()));
    for (const TGIS_Extent& w : WindowTable(entries, 9)) ASSERT_EQ(Search(tree, w), Brute(entries, w));
    tree.SetClosedState(true);
  }
  TGIS_RTree reopened(path);
  EXPECT_EQ(reopened.Count(), static_cast<std::int32_t>(entries.size()));
  for (const TGIS_Extent& w : WindowTable(entries, 10)) ASSERT_EQ(Search(reopened, w), Brute(entries, w));
}

TEST(RTreeBulk, CollectingEndsAtTheFirstOtherUseAndOnlyAnEmptyIndexCollects) {
  TempDir dir("rtree_bulk");
  const Entries entries = MixedEntries(300, 3);
  const TGIS_Extent all = GisMakeExtent(-1e6, -1e6, 1e6, 1e6);
  {
    // A search ends the collection; later entries go in one at a time.
    TGIS_RTree tree(dir / "search.rtree");
    tree.BeginBulk();
    for (std::int32_t uid = 1; uid <= 200; ++uid) tree.Insert(entries.at(uid), uid);
    EXPECT_TRUE(tree.InBulk());
    EXPECT_EQ(tree.Count(), 200);
    EXPECT_EQ(Search(tree, all).size(), 199u);  // the NaN box touches nothing
    EXPECT_FALSE(tree.InBulk());
    for (std::int32_t uid = 201; uid <= 300; ++uid) tree.Insert(entries.at(uid), uid);
    EXPECT_EQ(Search(tree, GisMakeExtent(-10, -10, 10, 10)), Brute(entries, GisMakeExtent(-10, -10, 10, 10)));
    // Not empty any more: nothing to collect into.
    tree.BeginBulk();
    EXPECT_FALSE(tree.InBulk());
  }
  {
    // A delete finds what was collected.
    TGIS_RTree tree("");
    tree.BeginBulk();
    for (std::int32_t uid = 1; uid <= 50; ++uid) tree.Insert(entries.at(uid), uid);
    EXPECT_EQ(tree.Delete(entries.at(20), 20), 1);
    EXPECT_EQ(tree.Count(), 49);
  }
  {
    // Closing writes them; the reopened file has them all.
    const std::string path = dir / "close.rtree";
    {
      TGIS_RTree tree(path);
      tree.BeginBulk();
      for (const auto& [uid, e] : entries) tree.Insert(e, uid);
      EXPECT_EQ(tree.State(), 0) << "being changed";
      tree.SetClosedState(true);
    }
    TGIS_RTree reopened(path);
    EXPECT_EQ(reopened.Count(), 300);
    EXPECT_EQ(Search(reopened, all), Brute(entries, all));
  }
  {
    // An index emptied by deletes keeps its pages: the collected entries go
    // in one at a time, and the answers are the same.
    TGIS_RTree tree(dir / "emptied.rtree");
    for (std::int32_t uid = 12; uid <= 112; ++uid) tree.Insert(entries.at(uid), uid);
    for (std::int32_t uid = 12; uid <= 112; ++uid) ASSERT_EQ(tree.Delete(entries.at(uid), uid), 1) << uid;
    ASSERT_TRUE(tree.IsEmpty());
    tree.BeginBulk();
    for (const auto& [uid, e] : entries) tree.Insert(e, uid);
    tree.EndBulk();
    for (const TGIS_Extent& w : WindowTable(entries, 11)) ASSERT_EQ(Search(tree, w), Brute(entries, w));
  }
}

// A budget of a few hundred entries forces the leaves' entries, and those of
// the level above, into many runs set aside on disk: the file packed from
// them is the file packed in memory, byte for byte; it answers as a tree
// filled entry by entry and as a brute force, passes the reader's checks,
// and no temporary file is left beside it. An index in memory sets its runs
// aside in the system's temporary folder and leaves nothing there either.
TEST(RTreeBulk, RunsSetAsideOnDiskPackTheFileOneLoadInMemoryPacks) {
  TempDir dir("rtree_bulk");
  const std::string tmp = dir / "tmp";
  std::filesystem::create_directory(tmp);
  struct Case {
    std::int32_t count;
    std::size_t budgetEntries;
    int minRuns;
  };
  for (const Case& c : {Case{2198, 100, 20}, Case{30000, 1000, 30}, Case{30000, 26, 1000}}) {
    SCOPED_TRACE(c.count);
    SCOPED_TRACE(c.budgetEntries);
    const Entries entries = MixedEntries(c.count, static_cast<std::uint32_t>(c.count) + 5);
    const std::string whole = dir / "whole.rtree", runs = dir / "runs.rtree";
    std::filesystem::remove(whole);
    std::filesystem::remove(runs);
    {
      TGIS_RTree inMemory(whole), spilled(runs), one(""), memory("");
      Fill(inMemory, entries, true);
      Fill(one, entries, false);
      {
        RunWrites written(dir.path().string());
        Fill(spilled, entries, true, c.budgetEntries * kEntryBytes);
        EXPECT_GE(written.Seen(), c.minRuns);
      }
      {
        TempFolderAt moved(tmp);
        RunWrites written(tmp);
        Fill(memory, entries, true, c.budgetEntries * kEntryBytes);
        EXPECT_GE(written.Seen(), c.minRuns);
      }
      EXPECT_EQ(TemporaryFiles(dir.path()), std::vector<std::string>{});
      EXPECT_EQ(TemporaryFiles(tmp), std::vector<std::string>{});
      for (TGIS_RTree* t : {&spilled, &memory}) EXPECT_EQ(t->Count(), c.count);
      for (const TGIS_Extent& w : WindowTable(entries, 12)) {
        const std::vector<std::int32_t> want = Brute(entries, w);
        ASSERT_EQ(Search(spilled, w), want);
        ASSERT_EQ(Search(memory, w), want);
        ASSERT_EQ(Search(one, w), want);
      }
      inMemory.SetClosedState(true);
      spilled.SetClosedState(true);
    }
    const std::string bytes = ReadFileBytes(runs);
    EXPECT_GT(bytes.size(), 1024u);
    EXPECT_TRUE(bytes == ReadFileBytes(whole)) << "the packed files differ";
    TGIS_RTree reopened(runs);
    EXPECT_EQ(reopened.Count(), c.count);
    for (const TGIS_Extent& w : WindowTable(entries, 13)) ASSERT_EQ(Search(reopened, w), Brute(entries, w));
  }
}

// Every file change of a load with runs set aside fails in turn as a full
// disk fails it (the index's own writes, creating, writing and removing the
// run files): the failure is raised, no temporary file is left, and the index
// never opens again claiming entries it lacks (it is rebuilt, or whole).
TEST(RTreeBulk, AFailedWriteLeavesNoTemporaryFileAndNoIndexClaimingWhatItLacks) {
  TempDir dir("rtree_bulk");
  const std::string tmp = dir / "tmp";
  std::filesystem::create_directory(tmp);
  const Entries entries = MixedEntries(3000, 77);
  const std::vector<TGIS_Extent> windows = WindowTable(entries, 14);
  for (const bool inMemory : {false, true}) {
    SCOPED_TRACE(inMemory ? "in memory" : "in a file");
    const std::string path = inMemory ? std::string() : dir / "index.rtree";
    const std::string folder = inMemory ? tmp : dir.path().string();
    TempFolderAt moved(tmp);
    FileStop::TOutcome outcome = FileStop::TOutcome::Stopped;
    int n = 1;
    for (; outcome == FileStop::TOutcome::Stopped && n < 400; ++n) {
      SCOPED_TRACE(n);
      if (!inMemory) std::filesystem::remove(path);
      std::vector<std::vector<std::int32_t>> answers;
      outcome = FileStop::FailAt(n, folder, [&] {
        TGIS_RTree tree(path);
        Fill(tree, entries, true, 60 * kEntryBytes);
        tree.SetClosedState(true);
        for (const TGIS_Extent& w : windows) answers.push_back(Search(tree, w));
      });
      ASSERT_EQ(TemporaryFiles(dir.path()), std::vector<std::string>{});
      ASSERT_EQ(TemporaryFiles(tmp), std::vector<std::string>{});
      if (outcome == FileStop::TOutcome::Finished) {
        ASSERT_EQ(answers.size(), windows.size());
        for (std::size_t i = 0; i < windows.size(); ++i) ASSERT_EQ(answers[i], Brute(entries, windows[i]));
      }
      if (inMemory || !std::filesystem::exists(path)) continue;
      try {
        TGIS_RTree reopened(path);
        if (reopened.Count() == 0) continue;
        ASSERT_EQ(reopened.Count(), 3000);
        for (const TGIS_Extent& w : windows) ASSERT_EQ(Search(reopened, w), Brute(entries, w));
      } catch (const EGIS_Exception&) {
        // A header cut short is refused as damaged: its layer works without it.
      }
    }
    EXPECT_EQ(outcome, FileStop::TOutcome::Finished);
    // The 50 runs of the leaves and those of the level above were written,
    // each a change that failed in its turn.
    EXPECT_GT(n, 3000 / 60 + 3);
  }
}

// Killed at any file change of a bulk load that spills its runs to files,
// the load leaves no temporary file beside the index (nor elsewhere).
TEST(RTreeBulk, AKilledLoadLeavesNoTemporaryFile) {
  TempDir dir("rtree_bulk");
  const std::string tmp = dir / "tmp";
  std::filesystem::create_directory(tmp);
  TempFolderAt moved(tmp);
  const Entries entries = MixedEntries(1200, 41);
  const std::string path = dir / "index.rtree";
  FileStop::TOutcome outcome = FileStop::TOutcome::Stopped;
  int stops = 0;
  for (int n = 1; outcome == FileStop::TOutcome::Stopped && n < 400; ++n) {
    SCOPED_TRACE(n);
    std::filesystem::remove(path);
    outcome = FileStop::KillAt(n, dir.path().string(), [&] {
      TGIS_RTree tree(path);
      Fill(tree, entries, true, 60 * kEntryBytes);
      tree.SetClosedState(true);
    });
    if (outcome == FileStop::TOutcome::Stopped) ++stops;
    ASSERT_EQ(TemporaryFiles(dir.path()), std::vector<std::string>{});
    ASSERT_EQ(TemporaryFiles(tmp), std::vector<std::string>{});
  }
  EXPECT_EQ(outcome, FileStop::TOutcome::Finished);
  EXPECT_GT(stops, 1200 / 60);
}

// A folder that takes no new file (a writable index in a read-only folder;
// here every new temporary file refused beside the index): the runs go to
// the system's temporary folder instead, and the load is whole.
TEST(RTreeBulk, RunsGoToTheTemporaryFolderWhenTheIndexFolderTakesNoNewFile) {
  TempDir dir("rtree_bulk");
  const std::string tmp = dir / "tmp";
  std::filesystem::create_directory(tmp);
  struct Refusal {
    static std::string& Beside() {
      static std::string folder;
      return folder;
    }
    static int& Elsewhere() {
      static int writes = 0;
      return writes;
    }
    static int Hook(TFileChange change, const std::string& path) {
      const std::filesystem::path p(path);
      if (p.filename().string().rfind('~', 0) != 0) return 0;
      if (p.parent_path() == Beside()) return change == TFileChange::Create ? EACCES : 0;
      if (change == TFileChange::Write) ++Elsewhere();
      return 0;
    }
  };
  Refusal::Beside() = dir.path().string();
  Refusal::Elsewhere() = 0;
  const Entries entries = MixedEntries(5000, 19);
  const std::string path = dir / "index.rtree";
  {
    TempFolderAt moved(tmp);
    TGIS_RTree tree(path);
    const TFileChangeHook previous = SetFileChangeHook(&Refusal::Hook);
    try {
      Fill(tree, entries, true, 200 * kEntryBytes);
      tree.SetClosedState(true);
    } catch (...) {
      SetFileChangeHook(previous);
      throw;
    }
    SetFileChangeHook(previous);
  }
  EXPECT_GE(Refusal::Elsewhere(), 5000 / 200);
  EXPECT_EQ(TemporaryFiles(dir.path()), std::vector<std::string>{});
  EXPECT_EQ(TemporaryFiles(tmp), std::vector<std::string>{});
  TGIS_RTree reopened(path);
  EXPECT_EQ(reopened.Count(), 5000);
  for (const TGIS_Extent& w : WindowTable(entries, 15)) ASSERT_EQ(Search(reopened, w), Brute(entries, w));
}
