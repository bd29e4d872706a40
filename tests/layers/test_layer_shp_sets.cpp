// A shapefile's files (.shp, .shx, .dbf, .cpg and a fresh R-tree file) come
// into place as one set. Each writer (a save, an export of everything, of a
// query's shapes, an empty one, with and without an R-tree) is stopped at
// every file change it makes, failing there as on a full disk or killed; the
// next open of the target then finds the old set or the new one, whole, tells
// the user when it completed or undid something, and leaves no temporary
// file; GDAL and dbfread read the same data. The next run of the writer
// also removes what a stopped run left.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Dialogs.h"
#include "FileSet.h"
#include "GisLayerSHP.h"
#include "common/FileStops.h"
#include "common/KeptShapefiles.h"
#include "common/TempDir.h"
#include "test_layer_shp_oracle_support.h"
#include "test_layer_shp_support.h"

using namespace shplayer_test;
using namespace shpo;
using orvane_test::FileStop;
using orvane_test::TempDir;
using orvane_test::TestViewer;

namespace {

using TSnapshot = std::map<std::string, std::string>;  // file name -> bytes

bool IsBackup(const std::string& name) { return !name.empty() && name.back() == '~'; }

// Every file in the folder but the backups and the source's own files.
TSnapshot Snapshot(const std::string& folder, const std::string& base) {
  TSnapshot s;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (IsBackup(name) || name.rfind("src.", 0) == 0) continue;
    // The R-tree file is derived data; whether it is there is part of the set.
    s[name] = name == base + ".shp.rtree" ? std::string("index") : ReadFile(e.path().string());
  }
  return s;
}

std::string Describe(const TSnapshot& s) {
  std::string text;
  for (const auto& [name, bytes] : s) text += name + "(" + std::to_string(bytes.size()) + ") ";
  return text;
}

// What GDAL and dbfread read of sets kept along the way: feature count and
// attribute rows, by the name the set was kept under. Each tool runs once
// for all the sets.
std::map<std::string, std::string> OracleViews(const orvane_test::KeptShapefiles& kept, const std::string& folder,
                                               const std::string& script) {
  std::map<std::string, std::string> views;
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    const std::string file = e.path().filename().string();
    if (file.size() > 4 && file.compare(file.size() - 4, 4, ".shp") == 0) names.push_back(file.substr(0, file.size() - 4));
  }
  if (std::filesystem::exists(kOgrinfo)) {
    const std::map<std::string, std::string> listings =
        kept.Listings("--config OGR_WKT_PRECISION 17 -ro -al -geom=ISO_WKT -geom=NO");
    for (const std::string& name : names) {
      const auto listing = listings.find(name);
      if (listing == listings.end()) {
        views[name] += "ogr unread;";
        continue;
      }
      const OgrLayer l = ParseOgrinfo(listing->second);
      views[name] += "ogr " + std::to_string(l.Features.size()) + ";";
      for (const OgrFeature& f : l.Features)
        for (const auto& [field, value] : f.Values) views[name] += field + "=" + value + ",";
    }
  }
  if (HaveDbfread()) {
    std::vector<std::string> dbfs;
    for (const std::string& name : names) dbfs.push_back(folder + "/" + name + ".dbf");
    const std::vector<DbfreadTable> tables = DbfreadEach(script, dbfs);
    for (std::size_t i = 0; i < names.size(); ++i) {
      const DbfreadTable& t = tables[i];
      std::string& view = views[names[i]];
      if (t.Names.empty()) {
        view += "dbf unread";
        continue;
      }
      view += "dbf " + std::to_string(t.Rows.size());
      for (const auto& row : t.Rows)
        for (const std::string& cell : row) view += "," + cell;
    }
  }
  return views;
}

struct TWriter {
  const char* name;
  bool rtree;  // the source searches through an R-tree
  // Writes into dir/out.shp (src.shp is the source's own set, when the
  // writer reads another one).
  std::function<void(const TempDir& dir, TestViewer& viewer)> write;
};

std::unique_ptr<TGIS_LayerSHP> Source(const TempDir& dir, const std::string& name, TestViewer& viewer) {
  auto layer = std::make_unique<TGIS_LayerSHP>();
  layer->UseConfig = false;
  layer->SetPath(dir / (name + ".shp"));
  viewer.AddLayer(layer.get());
  layer->Open();
  return layer;
}

void Export(const TempDir& dir, TestViewer& viewer, const std::string& query) {
  auto source = Source(dir, "src", viewer);
  TGIS_LayerSHP out;
  out.UseConfig = false;
  out.SetPath(dir / "out.shp");
  out.ImportLayer(source.get(), GisWorldExtent(), gisShapeTypeUnknown, query, false);
}

const std::vector<TWriter>& Writers() {
  static const std::vector<TWriter> writers = [] {
    std::vector<TWriter> w;
    for (const bool rtree : {false, true}) {
      w.push_back({"save", rtree, [](const TempDir& dir, TestViewer& viewer) {
                     auto layer = Source(dir, "out", viewer);
                     layer->DeleteShape(2);
                     layer->DeleteShape(7);
                     layer->SaveData();
                   }});
      w.push_back({"export whole", rtree,
                   [](const TempDir& dir, TestViewer& viewer) { Export(dir, viewer, std::string()); }});
      w.push_back({"export by query", rtree,
                   [](const TempDir& dir, TestViewer& viewer) { Export(dir, viewer, "ID > 20"); }});
    }
    w.push_back({"empty export", false, [](const TempDir& dir, TestViewer& viewer) {
                   auto source = Source(dir, "src", viewer);
                   TGIS_LayerSHP out;
                   out.UseConfig = false;
                   out.ImportStructure(*source);
                   out.BuildReplacing(dir / "out.shp", source->Extent, gisShapeTypePoint);
                 }});
    return w;
  }();
  return writers;
}

// Runs the writer once into dir, in a viewer of its own.
void RunWriter(const TWriter& writer, const TempDir& dir) {
  TestViewer viewer;
  viewer.UseRTree = writer.rtree;
  viewer.Zoom = 1e7;
  writer.write(dir, viewer);
}

// The old sets: out.* (40 points, its R-tree built when the writer uses one)
// and the source src.* (30 points).
void PutOldSets(const TempDir& dir, bool rtree) {
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) std::filesystem::remove_all(e.path());
  WritePoints(dir, "out", 40, {5}, true);
  WritePoints(dir, "src", 30, {}, true);
  if (!rtree) return;
  for (const char* name : {"out", "src"}) {
    TestViewer viewer;
    viewer.UseRTree = true;
    viewer.Zoom = 1e7;
    OpenLayer(dir / (std::string(name) + ".shp"), &viewer);
  }
}

// The old sets made once, in a folder of their own, and copied into the
// writer's folder for each stop with their modification times, so that an
// R-tree file stays as much newer than its data as when it was built.
class TOldSets {
 public:
  explicit TOldSets(bool rtree) { PutOldSets(made_, rtree); }
  void PutInto(const TempDir& dir) const {
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) std::filesystem::remove_all(e.path());
    for (const auto& e : std::filesystem::directory_iterator(made_.path())) {
      const std::filesystem::path copy = dir.path() / e.path().filename();
      std::filesystem::copy_file(e.path(), copy);
      std::filesystem::last_write_time(copy, std::filesystem::last_write_time(e.path()));
    }
  }

 private:
  TempDir made_{"shp_sets_old"};
};

bool LeftoverName(const std::string& name) {
  return name.find("~tmp") != std::string::npos || name.find("~set") != std::string::npos ||
         name.rfind("~orv", 0) == 0;
}

std::vector<std::string> Leftovers(const TempDir& dir) {
  std::vector<std::string> found;
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    if (LeftoverName(e.path().filename().string())) found.push_back(e.path().filename().string());
  return found;
}

}  // namespace

TEST(LayerSHPSets, EveryStopOfEveryWriterLeavesTheOldSetOrTheNewOneAtTheNextOpen) {
  const orvane_test::NoDiskFlushes noFlushes;
  TempDir scripts("shp_sets");
  const std::string script = scripts.Write("dbfread_rows.py", kDbfreadScript);
  // The sets GDAL and dbfread are to read, kept as found: each writer's old
  // and new sets, and what each kill left as the next open found it.
  TempDir keptDir("shp_sets_kept");
  orvane_test::KeptShapefiles kept(keptDir.path());
  struct TKeptStop {
    std::string where;
    std::string name;
    std::string oldName, newName;  // the writer's old and new sets
    bool isNew;
  };
  std::vector<TKeptStop> keptStops;
  std::vector<std::pair<std::string, std::string>> keptOldAndNew;  // by writer
  for (const TWriter& writer : Writers()) {
    const std::string writerName = std::string(writer.name) + (writer.rtree ? " with an R-tree" : "");
    SCOPED_TRACE(writerName);
    TempDir dir("shp_sets");
    const std::string folder = dir.path().string() + "/";
    const std::string target = dir / "out.shp";
    const auto run = [&] { RunWriter(writer, dir); };
    const TOldSets oldSets(writer.rtree);

    oldSets.PutInto(dir);
    const TSnapshot olds = Snapshot(dir.path().string(), "out");
    const std::string oldName = kept.Keep(target);
    run();
    const TSnapshot news = Snapshot(dir.path().string(), "out");
    const std::string newName = kept.Keep(target);
    keptOldAndNew.emplace_back(oldName, newName);
    ASSERT_NE(olds, news);
    EXPECT_EQ(news.count("out.cpg"), 1u);
    EXPECT_EQ(news.count("out.shp.rtree"), writer.rtree ? 1u : 0u);
    EXPECT_EQ(Leftovers(dir), std::vector<std::string>{});

    int stops = 0;
    for (const bool kill : {true, false}) {
      FileStop::TOutcome outcome = FileStop::TOutcome::Stopped;
      int n = 1;
      for (; outcome == FileStop::TOutcome::Stopped && n < 200; ++n) {
        SCOPED_TRACE((kill ? "killed before change " : "failing at change ") + std::to_string(n));
        oldSets.PutInto(dir);
        outcome = kill ? FileStop::HaltAt(n, folder, run) : FileStop::FailAt(n, folder, run);
        if (outcome != FileStop::TOutcome::Stopped) break;
        ++stops;
        const bool journal = Exists(FileSetJournalPath(target));
        // The writer's temporaries: "~tmp" names, each with a suffix of the
        // writer's own.
        bool leftovers = journal;
        for (const std::string& name : Leftovers(dir))
          leftovers = leftovers || (name.rfind("out.", 0) == 0 && name.find("~tmp") != std::string::npos);

        // The next open: the old set or the new one, told when recovered.
        auto responder = std::make_shared<ScriptedResponder>();
        {
          ScopedDialogResponder scoped(responder);
          std::unique_ptr<TGIS_LayerSHP> opened;
          ASSERT_NO_THROW(opened = OpenLayer(target));
        }
        // The R-tree file is optional: a full disk while writing it sends
        // the set out without one, and a stopped save may leave the old
        // one marked for rebuilding.
        const auto withoutIndex = [&](TSnapshot s) {
          if (writer.rtree) s.erase("out.shp.rtree");
          return s;
        };
        const TSnapshot now = withoutIndex(Snapshot(dir.path().string(), "out"));
        const bool isOld = now == withoutIndex(olds);
        const bool isNew = now == withoutIndex(news);
        EXPECT_TRUE(isOld || isNew) << Describe(now);
        EXPECT_EQ(Leftovers(dir), std::vector<std::string>{});
        if (journal) {
          EXPECT_TRUE(isNew);
        }
        ASSERT_EQ(responder->messages.size(), leftovers ? 1u : 0u);
        if (leftovers) {
          const std::string& text = responder->messages[0].text;
          EXPECT_NE(text.find(target), std::string::npos) << text;
          EXPECT_NE(text.find(isNew ? "completed" : "previous data"), std::string::npos) << text;
        }
        if (kill) {
          keptStops.push_back({writerName + ", killed before change " + std::to_string(n), kept.Keep(target), oldName,
                               newName, isNew});
        }
        if (isNew) {
          EXPECT_TRUE(Exists(target + "~")) << "the old main file kept as its backup";
        }
      }
      EXPECT_EQ(outcome, FileStop::TOutcome::Finished);
    }
    EXPECT_GT(stops, 6);
  }
  // GDAL and dbfread read each killed writer's target as they read the set
  // that the files matched, and tell each writer's old set from its new one.
  const std::map<std::string, std::string> views = OracleViews(kept, keptDir.path().string(), script);
  const auto view = [&](const std::string& name) {
    const auto found = views.find(name);
    return found == views.end() ? std::string() : found->second;
  };
  for (const auto& [oldName, newName] : keptOldAndNew) EXPECT_NE(view(oldName), view(newName));
  for (const TKeptStop& stop : keptStops) {
    EXPECT_EQ(view(stop.name), view(stop.isNew ? stop.newName : stop.oldName)) << stop.where;
  }
}

// A stopped write leaves nothing the same writer does not take away when it
// runs again, even when nothing opens the target between the two runs.
TEST(LayerSHPSets, TheNextRunOfAStoppedWriterLeavesNoTemporary) {
  const orvane_test::NoDiskFlushes noFlushes;
  for (const TWriter& writer : Writers()) {
    SCOPED_TRACE(std::string(writer.name) + (writer.rtree ? " with an R-tree" : ""));
    TempDir dir("shp_sets");
    const std::string folder = dir.path().string() + "/";
    const auto run = [&] { RunWriter(writer, dir); };
    const TOldSets oldSets(writer.rtree);
    oldSets.PutInto(dir);
    run();
    const TSnapshot news = Snapshot(dir.path().string(), "out");
    FileStop::TOutcome outcome = FileStop::TOutcome::Stopped;
    for (int n = 1; outcome == FileStop::TOutcome::Stopped && n < 200; ++n) {
      SCOPED_TRACE("killed before change " + std::to_string(n));
      oldSets.PutInto(dir);
      outcome = FileStop::HaltAt(n, folder, run);
      {
        ScopedDialogResponder quiet(std::make_shared<ScriptedResponder>());
        run();
      }
      EXPECT_EQ(Leftovers(dir), std::vector<std::string>{});
      // A save runs again on what its open found (the old set or the saved
      // one); an export writes the same set again.
      if (std::string(writer.name) != "save") {
        EXPECT_EQ(Snapshot(dir.path().string(), "out"), news);
      }
    }
  }
}

// Sets left half-replaced by writers that set the old files aside before
// moving the new ones in, with no journal: the open finishes the
// replacement when every missing file waits complete under its "~tmp" name,
// else puts the old files back from their backups.
TEST(LayerSHPSets, AnOpenMendsASetHalfReplacedWithoutAJournal) {
  TempDir dir("shp_sets");
  const std::string shp = dir / "p.shp";
  const auto put = [&](int newCount, const std::vector<std::pair<std::string, std::string>>& moves) {
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) std::filesystem::remove_all(e.path());
    WritePoints(dir, "n", newCount, {}, true);
    for (const char* ext : {".shp", ".shx", ".dbf"})
      std::filesystem::rename(dir / (std::string("n") + ext), dir / (std::string("p") + ext + "~tmp"));
    WritePoints(dir, "p", 3, {}, true);
    for (const auto& [from, to] : moves) std::filesystem::rename(dir / from, dir / to);
  };
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> moves;
    const char* cut;     // the waiting file cut short, if any
    std::size_t count;   // what the open then reads
    const char* told;
  };
  const Case cases[] = {
      {"stopped after setting the main file aside", {{"p.shp", "p.shp~"}}, nullptr, 5, "completed"},
      {"stopped after moving the new main file in",
       {{"p.shp", "p.shp~"}, {"p.shx", "p.shx~"}, {"p.dbf", "p.dbf~"}, {"p.shp~tmp", "p.shp"}},
       nullptr, 5, "completed"},
      {"the new table incomplete", {{"p.shp", "p.shp~"}, {"p.dbf", "p.dbf~"}}, "p.dbf~tmp", 3, "previous data"},
      {"the new main file incomplete", {{"p.shp", "p.shp~"}}, "p.shp~tmp", 3, "previous data"},
      {"the new index incomplete", {{"p.shp", "p.shp~"}, {"p.shx", "p.shx~"}}, "p.shx~tmp", 3, "previous data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    put(5, c.moves);
    if (c.cut != nullptr) std::filesystem::resize_file(dir / c.cut, std::filesystem::file_size(dir / c.cut) - 6);
    auto responder = std::make_shared<ScriptedResponder>();
    ScopedDialogResponder scoped(responder);
    std::unique_ptr<TGIS_LayerSHP> layer;
    ASSERT_NO_THROW(layer = OpenLayer(shp));
    EXPECT_EQ(Uids(*layer).size(), c.count);
    ASSERT_EQ(responder->messages.size(), 1u);
    EXPECT_NE(responder->messages[0].text.find(c.told), std::string::npos) << responder->messages[0].text;
    EXPECT_EQ(Leftovers(dir), std::vector<std::string>{});
  }
}

// The stop tests above end each writer in this process (HaltAt: from the
// stop on, every change fails), which leaves the folder as a killed process
// leaves it only while every change passes the checkpoint. A writer killed
// for real at each of its stops leaves the very files that halting it
// there leaves, backups and temporaries included.
TEST(LayerSHPSets, AWriterHaltedAtAStopLeavesWhatAKillThereLeaves) {
  const orvane_test::NoDiskFlushes noFlushes;
  // Every file, hidden temporaries by their target's name, a write's own
  // temporaries without the suffix it picked.
  const auto everything = [](const TempDir& dir) {
    TSnapshot s;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
      std::string name = e.path().filename().string();
      if (const auto at = name.find("~orv"); at != std::string::npos) name = name.substr(0, at) + "~orv";
      if (const auto at = name.find("~tmp."); at != std::string::npos) name = name.substr(0, at) + "~tmp.";
      std::string bytes = ReadFile(e.path().string());
      // A journal names the temporaries, suffixes and all, and the files
      // by device and inode ("\t<device>:<inode>"), which differ run to run.
      for (std::size_t at = 0; (at = bytes.find("~tmp.", at)) != std::string::npos; at += 5) {
        std::size_t end = at + 5;
        while (end < bytes.size() && std::isxdigit(static_cast<unsigned char>(bytes[end])) != 0) ++end;
        bytes.erase(at + 5, end - at - 5);
      }
      for (std::size_t at = 0; (at = bytes.find(':', at)) != std::string::npos;) {
        std::size_t from = at;
        while (from > 0 && std::isdigit(static_cast<unsigned char>(bytes[from - 1])) != 0) --from;
        std::size_t end = at + 1;
        while (end < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[end])) != 0) ++end;
        if (from < at && end > at + 1 && from > 0 && bytes[from - 1] == '\t') {
          bytes.replace(from, end - from, "id");
          at = from + 2;
        } else {
          ++at;
        }
      }
      s[name] += bytes;
    }
    return s;
  };
  const TWriter& writer = Writers()[3];  // a save, with an R-tree: the most changes
  ASSERT_EQ(std::string(writer.name), "save");
  ASSERT_TRUE(writer.rtree);
  TempDir dir("shp_sets");
  const std::string folder = dir.path().string() + "/";
  const auto run = [&] { RunWriter(writer, dir); };
  const TOldSets oldSets(writer.rtree);
  FileStop::TOutcome outcome = FileStop::TOutcome::Stopped;
  int n = 1;
  for (; outcome == FileStop::TOutcome::Stopped && n < 200; ++n) {
    SCOPED_TRACE("stopped before change " + std::to_string(n));
    oldSets.PutInto(dir);
    outcome = FileStop::KillAt(n, folder, run);
    const TSnapshot killed = everything(dir);
    oldSets.PutInto(dir);
    EXPECT_EQ(FileStop::HaltAt(n, folder, run), outcome);
    const TSnapshot halted = everything(dir);
    EXPECT_EQ(Describe(halted), Describe(killed));
    EXPECT_TRUE(halted == killed);
  }
  EXPECT_EQ(outcome, FileStop::TOutcome::Finished);
  EXPECT_GT(n, 40);
}
