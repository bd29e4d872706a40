// A save writes over the layer's files only while they are the files it
// read. Another program's change since (another window's save, a tool that
// rewrites one value in place and sets the file's time back, a new ".cpg")
// stops the save with a message naming the file: that file stays as the other
// program left it, nothing else is written, and the edits stay in the layer,
// which still exports them. The layer's own writes (an earlier save, a save
// whose moves the next save finished, an empty Build) and a set recovered at
// open count as what it read.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Dialogs.h"
#include "FileSet.h"
#include "GisLayerSHP.h"
#include "GisResource.h"
#include "InOutError.h"
#include "PlatformFile.h"
#include "common/FileOwners.h"
#include "common/TempDir.h"
#include "test_layer_shp_oracle_support.h"
#include "test_layer_shp_support.h"

using namespace shplayer_test;
using orvane_test::kOtherGroup;
using orvane_test::kOtherUser;
using orvane_test::TempDir;
using orvane_test::TestViewer;

namespace {

// What python3 dbfread reads in a table's NAME (or ID) column, record by record.
std::vector<std::string> OracleColumn(const TempDir& dir, const std::string& dbf, const std::string& field) {
  const std::string script = dir.Write("column.py",
                                       "import sys, dbfread\n"
                                       "for r in dbfread.DBF(sys.argv[1], encoding='latin-1'):\n"
                                       "    print(r[sys.argv[2]])\n");
  int status = 0;
  const std::string out = shpo::RunTool(std::string(shpo::kPython) + " " + shpo::Quote(script) + " " +
                                            shpo::Quote(dbf) + " " + field + " 2>&1",
                                        &status);
  EXPECT_EQ(status, 0) << out;
  return shpo::Lines(out);
}

std::string NameOf(TGIS_LayerSHP& layer, int uid) {
  Variant v;
  layer.GetShape(uid)->GetField("NAME", v);
  return v.ToString();
}

// Sets NAME of record uid as the Information window does.
void EditName(TGIS_LayerSHP& layer, int uid, const std::string& name) {
  layer.GetShape(uid)->MakeEditable()->SetField("NAME", Variant(name));
}

// The table with the NAME of record row (from 1) rewritten, the field's
// width kept: what another program's edit of one county writes.
std::string WithName(std::string dbf, int row, const std::string& name) {
  const auto u16 = [&dbf](std::size_t at) {
    return static_cast<std::size_t>(static_cast<unsigned char>(dbf[at]) |
                                    (static_cast<unsigned char>(dbf[at + 1]) << 8));
  };
  const std::size_t headerLength = u16(8);
  const std::size_t recordLength = u16(10);
  std::size_t offset = 1;
  for (std::size_t d = 32; d + 32 <= headerLength && dbf[d] != '\x0D'; d += 32) {
    const std::size_t width = static_cast<unsigned char>(dbf[d + 16]);
    if (std::string(dbf.c_str() + d) == "NAME") {
      std::string value = name;
      value.resize(width, ' ');
      dbf.replace(headerLength + (row - 1) * recordLength + offset, width, value);
      return dbf;
    }
    offset += width;
  }
  ADD_FAILURE() << "no NAME field";
  return dbf;
}

// The main file with the first point of record 1 moved a little east.
std::string WithFirstPointMoved(std::string shp) {
  const std::size_t content = 100 + 8;
  std::int32_t parts = 0;
  std::memcpy(&parts, shp.data() + content + 36, 4);
  const std::size_t x = content + 44 + 4 * static_cast<std::size_t>(parts);
  double value = 0;
  std::memcpy(&value, shp.data() + x, 8);
  value += 0.001;
  std::memcpy(shp.data() + x, &value, 8);
  return shp;
}

// Another program's save: a new file renamed over the old one.
void PutInPlace(const std::string& path, const std::string& bytes) {
  std::ofstream(path + ".other", std::ios::binary) << bytes;
  std::filesystem::rename(path + ".other", path);
}

// A tool writing into the file itself, then setting its modification time
// back to what it was, as if no time had passed.
void RewriteKeepingTheTime(const std::string& path, const std::string& bytes) {
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  {
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(f.good());
  }
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// The files whose names end in ending (hold it anywhere, with within: a
// write's temporaries carry a suffix of its own after "~tmp").
std::vector<std::string> FilesNamed(const TempDir& dir, const std::string& ending, bool within = false) {
  std::vector<std::string> found;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = e.path().filename().string();
    if ((name.size() >= ending.size() && name.compare(name.size() - ending.size(), ending.size(), ending) == 0) ||
        (within && name.find(ending) != std::string::npos))
      found.push_back(name);
  }
  return found;
}

// Runs the step set when the journal of a save is created: another
// program's change landing while the save flushes its files and journals
// them.
std::function<void()> gAtJournal;
int RunAtJournal(TFileChange change, const std::string& path) {
  if (change == TFileChange::Create && NameOfPath(path).find("~set~tmp") != std::string::npos && gAtJournal) {
    const std::function<void()> step = std::move(gAtJournal);
    gAtJournal = nullptr;
    step();
  }
  return 0;
}

}  // namespace

// A change before the save, or one landing when its journal is created
// (after the new files are written, before the renames).
TEST(LayerSHPOutsideChange, ASaveStopsAtAFileAnotherProgramChangedAndKeepsTheEdits) {
  struct Case {
    const char* name;
    const char* file;  // the file changed
    std::function<void(const std::string& path)> change;
    bool duringSave = false;
  };
  const Case cases[] = {
      {"another program's save puts a new table in place", "sids.dbf",
       [](const std::string& p) { PutInPlace(p, WithName(ReadFile(p), 2, "Outside")); }},
      {"a tool rewrites one name in the table and sets its time back", "sids.dbf",
       [](const std::string& p) { RewriteKeepingTheTime(p, WithName(ReadFile(p), 2, "Outside")); }},
      {"another program's save puts a new main file in place", "sids.shp",
       [](const std::string& p) { PutInPlace(p, WithFirstPointMoved(ReadFile(p))); }},
      {"a tool moves a point of the main file and sets its time back", "sids.shp",
       [](const std::string& p) { RewriteKeepingTheTime(p, WithFirstPointMoved(ReadFile(p))); }},
      {"another program declares the table's code page", "sids.cpg",
       [](const std::string& p) { std::ofstream(p, std::ios::binary) << "UTF-8"; }},
      {"another program's save puts a new table in place as the save journals its files", "sids.dbf",
       [](const std::string& p) { PutInPlace(p, WithName(ReadFile(p), 2, "Outside")); }, true},
      {"a tool moves a point of the main file as the save journals its files", "sids.shp",
       [](const std::string& p) { RewriteKeepingTheTime(p, WithFirstPointMoved(ReadFile(p))); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir("shp_outside");
    TestViewer viewer;
    auto layer = OpenLayer(CopySet(dir, "sids"), &viewer);
    EditName(*layer, 1, "Edited");
    ASSERT_TRUE(layer->IsModified);

    const std::string changed = dir / c.file;
    std::vector<std::pair<std::string, std::string>> files;
    const auto changeAndKeep = [&] {
      c.change(changed);
      for (const char* name : {"sids.shp", "sids.shx", "sids.dbf", "sids.cpg"})
        files.emplace_back(dir / name, Exists(dir / name) ? ReadFile(dir / name) : std::string("(none)"));
    };
    if (!c.duringSave) changeAndKeep();

    // A second save stops as the first did.
    for (int save = 1; save <= 2; ++save) {
      if (c.duringSave && save == 1) gAtJournal = changeAndKeep;
      const TFileChangeHook before = SetFileChangeHook(&RunAtJournal);
      try {
        layer->SaveData();
        ADD_FAILURE() << "save " << save << " wrote over the change";
      } catch (const EGIS_Exception& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find("\"" + changed + "\""), std::string::npos) << text;
        EXPECT_NE(text.find("changed by another program"), std::string::npos) << text;
      }
      SetFileChangeHook(before);
      ASSERT_FALSE(files.empty()) << "the change was not made";
      // Every file as it was after the change, no temporary, no new backup.
      for (const auto& [path, bytes] : files)
        EXPECT_TRUE((Exists(path) ? ReadFile(path) : std::string("(none)")) == bytes) << path << " was written";
      EXPECT_EQ(FilesNamed(dir, "~tmp", true), std::vector<std::string>{});
      EXPECT_EQ(FilesNamed(dir, "~"), std::vector<std::string>{});
      EXPECT_FALSE(Exists(FileSetJournalPath(dir / "sids.shp")));
    }
    if (std::string(c.file) == "sids.dbf" && shpo::HaveDbfread()) {
      EXPECT_EQ(OracleColumn(dir, changed, "NAME")[1], "Outside");
    }

    // The edit is still the layer's, and goes out with an export.
    EXPECT_TRUE(layer->IsModified);
    EXPECT_EQ(NameOf(*layer, 1), "Edited");
    TGIS_LayerSHP copy;
    copy.UseConfig = false;
    copy.SetPath(dir / "kept.shp");
    copy.ImportLayer(layer.get(), GisWorldExtent(), gisShapeTypeUnknown, std::string(), false);
    auto kept = OpenLayer(dir / "kept.shp");
    EXPECT_EQ(Uids(*kept).size(), 100u);
    EXPECT_EQ(NameOf(*kept, 1), "Edited");
  }
}

namespace {

// Makes change (one that moves the file's status time alone), again until
// the status time has moved from what it was before: a change within the
// same tick of the file system's clock would show nothing to tell.
// The other user or group where the tests run as the superuser, else the
// running user's own (chown to it is allowed, and moves the status time).
uid_t OtherUser() { return orvane_test::Superuser() ? kOtherUser : ::geteuid(); }
gid_t OtherGroup() { return orvane_test::Superuser() ? kOtherGroup : ::getegid(); }

void ChangeStatusOnly(const std::string& path, const std::function<void(const std::string&)>& change) {
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  for (int tries = 0; tries < 200; ++tries) {
    change(path);
    struct stat now {};
    ASSERT_EQ(::stat(path.c_str(), &now), 0);
    ASSERT_EQ(now.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    ASSERT_EQ(now.st_size, before.st_size);
    if (now.st_ctim.tv_sec != before.st_ctim.tv_sec || now.st_ctim.tv_nsec != before.st_ctim.tv_nsec) return;
    ::usleep(5000);
  }
  FAIL() << "the status time of " << path << " did not move";
}

}  // namespace

// A team's fix after a permissions problem (chmod g+w, chgrp, chown) or a
// new name linked to a file changes nothing the file holds: the layer opened
// before it still saves, and its edit is on disk. A rewrite of the content
// besides is still told.
TEST(LayerSHPOutsideChange, AChangeOfPermissionsOwnerOrLinksIsNoChangeOfContent) {
  struct Case {
    const char* name;
    const char* file;
    std::function<void(const std::string& path)> change;
    bool rewritten = false;  // the content rewritten too: the save stops
  };
  const Case cases[] = {
      {"the table made group-writable", "sids.dbf",
       [](const std::string& p) { std::filesystem::permissions(p, std::filesystem::perms::group_write,
                                                               std::filesystem::perm_options::add); }},
      {"the main file's permissions set", "sids.shp",
       [](const std::string& p) { ASSERT_EQ(::chmod(p.c_str(), 0664), 0); }},
      {"the table given another group", "sids.dbf",
       [](const std::string& p) { ASSERT_EQ(::chown(p.c_str(), static_cast<uid_t>(-1), OtherGroup()), 0); }},
      {"the index given to another user", "sids.shx",
       [](const std::string& p) { ASSERT_EQ(::chown(p.c_str(), OtherUser(), static_cast<gid_t>(-1)), 0); }},
      {"a new name linked to the table", "sids.dbf",
       [](const std::string& p) {
         std::filesystem::remove(p + ".kept");
         std::filesystem::create_hard_link(p, p + ".kept");
       }},
      {"the table made group-writable, then one name rewritten in it", "sids.dbf",
       [](const std::string& p) {
         std::filesystem::permissions(p, std::filesystem::perms::group_write, std::filesystem::perm_options::add);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir("shp_outside");
    TestViewer viewer;
    auto layer = OpenLayer(CopySet(dir, "sids"), &viewer);
    EditName(*layer, 1, "Edited");
    const std::string changed = dir / c.file;
    ChangeStatusOnly(changed, c.change);
    if (c.rewritten) {
      const std::string bytes = WithName(ReadFile(changed), 2, "Outside");
      std::fstream f(changed, std::ios::binary | std::ios::in | std::ios::out);
      f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    if (c.rewritten) {
      try {
        layer->SaveData();
        ADD_FAILURE() << "the save wrote over the change";
      } catch (const EGIS_Exception& e) {
        EXPECT_NE(std::string(e.what()).find("\"" + changed + "\" was changed by another program"),
                  std::string::npos)
            << e.what();
      }
      EXPECT_TRUE(layer->IsModified);
      continue;
    }
    ASSERT_NO_THROW(layer->SaveData());
    EXPECT_FALSE(layer->IsModified);
    auto read = OpenLayer(dir / "sids.shp");
    EXPECT_EQ(NameOf(*read, 1), "Edited");
    EXPECT_EQ(Uids(*read).size(), 100u);
    if (shpo::HaveDbfread()) {
      const std::vector<std::string> names = OracleColumn(dir, dir / "sids.dbf", "NAME");
      ASSERT_EQ(names.size(), 100u);
      EXPECT_EQ(names[0], "Edited");
      EXPECT_EQ(names[1], "Alleghany");
    }
  }
}

// Two windows on one shapefile, each editing another county: the second
// save stops instead of putting back the first one's county as it was.
TEST(LayerSHPOutsideChange, TheSecondOfTwoLayersOnOneShapefileDoesNotUndoTheFirstsSave) {
  TempDir dir("shp_outside");
  const std::string shp = CopySet(dir, "sids");
  TestViewer first;
  TestViewer second;
  auto a = OpenLayer(shp, &first);
  auto b = OpenLayer(shp, &second);
  EditName(*a, 1, "Ashe A");
  EditName(*b, 2, "Alleghany B");
  a->SaveData();
  try {
    b->SaveData();
    ADD_FAILURE() << "the second save went through";
  } catch (const EGIS_Exception& e) {
    EXPECT_NE(std::string(e.what()).find("\"" + shp + "\""), std::string::npos) << e.what();
  }
  EXPECT_TRUE(b->IsModified);
  EXPECT_EQ(NameOf(*b, 2), "Alleghany B");
  if (!shpo::HaveDbfread()) GTEST_SKIP() << "python3 dbfread is not installed";
  const std::vector<std::string> names = OracleColumn(dir, dir / "sids.dbf", "NAME");
  ASSERT_EQ(names.size(), 100u);
  EXPECT_EQ(names[0], "Ashe A");
  EXPECT_EQ(names[1], "Alleghany");
}

namespace {

// Fails every rename onto the table's own name while set: the moves of a
// save stop after its journal.
std::string gBlockedTarget;
int BlockRenameOntoTable(TFileChange change, const std::string& path) {
  return change == TFileChange::Rename && path == gBlockedTarget ? EACCES : 0;
}

}  // namespace

TEST(LayerSHPOutsideChange, TheLayersOwnWritesAndARecoveredOpenAreWhatItRead) {
  if (!shpo::HaveDbfread()) GTEST_SKIP() << "python3 dbfread is not installed";

  // A first save, whole or stopped before its renames, then a second one.
  for (const bool firstStopped : {false, true}) {
    SCOPED_TRACE(firstStopped ? "a save whose moves the next save finishes" : "two saves in a row");
    TempDir dir("shp_outside");
    TestViewer viewer;
    auto layer = OpenLayer(CopySet(dir, "sids"), &viewer);
    EditName(*layer, 1, "First");
    if (firstStopped) {
      gBlockedTarget = dir / "sids.dbf";
      SetFileChangeHook(&BlockRenameOntoTable);
      EXPECT_THROW(layer->SaveData(), EInOutError);
      SetFileChangeHook(nullptr);
      ASSERT_TRUE(Exists(FileSetJournalPath(dir / "sids.shp")));
    } else {
      layer->SaveData();
    }
    EditName(*layer, 2, "Second");
    ASSERT_NO_THROW(layer->SaveData());
    const std::vector<std::string> names = OracleColumn(dir, dir / "sids.dbf", "NAME");
    ASSERT_EQ(names.size(), 100u);
    EXPECT_EQ(names[0], "First");
    EXPECT_EQ(names[1], "Second");
  }
  {
    SCOPED_TRACE("a set completed at open");
    TempDir dir("shp_outside");
    WritePoints(dir, "n", 5, {}, true);
    for (const char* ext : {".shp", ".shx", ".dbf"})
      std::filesystem::rename(dir / (std::string("n") + ext), dir / (std::string("p") + ext + "~tmp"));
    WritePoints(dir, "p", 3, {}, true);
    std::filesystem::rename(dir / "p.shp", dir / "p.shp~");
    auto responder = std::make_shared<ScriptedResponder>();
    ScopedDialogResponder scoped(responder);
    TestViewer viewer;
    auto layer = OpenLayer(dir / "p.shp", &viewer);
    ASSERT_EQ(responder->messages.size(), 1u);
    layer->DeleteShape(2);
    ASSERT_NO_THROW(layer->SaveData());
    EXPECT_EQ(OracleColumn(dir, dir / "p.dbf", "ID"), (std::vector<std::string>{"1", "3", "4", "5"}));
  }
  {
    SCOPED_TRACE("an empty shapefile built, opened, then saved twice (as Find Address does)");
    TempDir dir("shp_outside");
    TGIS_LayerSHP layer;
    layer.UseConfig = false;
    layer.AddField("ID", gisFieldTypeNumber, 4, 0);
    layer.Build(dir / "b.shp", GisMakeExtent(0, 0, 10, 10), gisShapeTypePoint);
    layer.Open();
    for (int id : {1, 2}) {
      TGIS_Shape* s = layer.CreateShape(gisShapeTypePoint);
      ASSERT_NE(s, nullptr);
      s->AddPart();
      s->AddPoint(GisMakePoint(id, id));
      s->SetField("ID", Variant(id));
      ASSERT_NO_THROW(layer.SaveData()) << id;
    }
    EXPECT_EQ(OracleColumn(dir, dir / "b.dbf", "ID"), (std::vector<std::string>{"1", "2"}));
  }
}

namespace {

// A layer that runs a step while it reads the table's fields at open: with
// the main, index and attribute files open, before it stamps them.
class LayerWithAStepAtOpen : public TGIS_LayerSHP {
 public:
  std::function<void()> step;
  std::int32_t AddFieldFromFile(const std::string& name, TGIS_FieldType type, std::int32_t width,
                                std::int32_t decimals, bool saved, std::int32_t binaryWidth) override {
    if (step) std::exchange(step, nullptr)();
    return TGIS_LayerSHP::AddFieldFromFile(name, type, width, decimals, saved, binaryWidth);
  }
};

}  // namespace

// Another program's save that lands while the layer opens its files: the
// layer reads the files it opened, so a later save stops at the new ones
// instead of putting back what the layer read.
TEST(LayerSHPOutsideChange, AFilePutInPlaceWhileTheLayerOpensItIsNotTakenForTheOneRead) {
  struct Case {
    const char* file;
    std::function<void(const std::string& path)> change;
  };
  const Case cases[] = {
      {"sids.dbf", [](const std::string& p) { PutInPlace(p, WithName(ReadFile(p), 2, "Outside")); }},
      {"sids.shp", [](const std::string& p) { PutInPlace(p, WithFirstPointMoved(ReadFile(p))); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TempDir dir("shp_outside");
    TestViewer viewer;
    const std::string shp = CopySet(dir, "sids");
    const std::string changed = dir / c.file;
    LayerWithAStepAtOpen layer;
    layer.UseConfig = false;
    layer.SetPath(shp);
    viewer.AddLayer(&layer);
    std::string after;
    layer.step = [&] {
      c.change(changed);
      after = ReadFile(changed);
    };
    layer.Open();
    ASSERT_FALSE(after.empty()) << "the step did not run";
    EXPECT_EQ(NameOf(layer, 2), "Alleghany");  // what it opened
    EditName(layer, 1, "Edited");
    try {
      layer.SaveData();
      ADD_FAILURE() << "the save wrote over the change";
    } catch (const EGIS_Exception& e) {
      EXPECT_NE(std::string(e.what()).find("\"" + changed + "\""), std::string::npos) << e.what();
    }
    EXPECT_TRUE(ReadFile(changed) == after) << c.file << " was written";
    EXPECT_TRUE(layer.IsModified);
    EXPECT_EQ(NameOf(layer, 1), "Edited");
  }
}
