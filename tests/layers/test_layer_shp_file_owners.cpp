// A save puts new files in place of the user's own (written beside them and
// renamed over them): each keeps what the old file was to the file system.
// A private layer stays private, a layer saved by the superuser stays its
// owner's, a file marked read-only is not replaced through its folder, and a
// file reached through a symbolic link is replaced where the link leads, the
// link staying a link. Each case is judged by stat and lstat (mode, owner,
// group, link) and by dbfread and GDAL for what the files hold.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Dialogs.h"
#include "FileSet.h"
#include "GisLayerSHP.h"
#include "InOutError.h"
#include "PlatformFile.h"
#include "common/AccessLists.h"
#include "common/FileOwners.h"
#include "common/FileStops.h"
#include "common/LinksAtWorkFiles.h"
#include "common/PlantedLinks.h"
#include "common/TempDir.h"
#include "test_layer_shp_oracle_support.h"
#include "test_layer_shp_support.h"

using namespace shplayer_test;
using orvane_test::TempDir;
using orvane_test::kOtherGroup;
using orvane_test::kOtherUser;
using orvane_test::ReadOnlyFilesRefused;
using orvane_test::Snapshot;
using orvane_test::Superuser;
namespace fs = std::filesystem;

namespace {

struct TStat {
  bool link = false;
  std::string linkText;
  unsigned mode = 0;
  uid_t uid = 0;
  gid_t gid = 0;
  ino_t inode = 0;
};

TStat StatOf(const std::string& path) {
  TStat s;
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    s.link = true;
    std::error_code ec;
    s.linkText = fs::read_symlink(path, ec).string();
  }
  if (::stat(path.c_str(), &st) == 0) {
    s.mode = static_cast<unsigned>(st.st_mode & 07777);
    s.uid = st.st_uid;
    s.gid = st.st_gid;
    s.inode = st.st_ino;
  }
  return s;
}

// The first county's name as dbfread reads the table, and the features
// GDAL counts in the set ("" where the tool is missing).
std::string FirstName(const std::string& dbf) {
  if (!shpo::HaveDbfread()) return "";
  int status = 0;
  const std::string out = shpo::RunTool(std::string(shpo::kPython) +
                                            " -c 'import sys, dbfread; print(next(iter(dbfread.DBF(sys.argv[1], "
                                            "encoding=\"latin-1\")))[\"NAME\"])' " +
                                            shpo::Quote(dbf) + " 2>&1",
                                        &status);
  return shpo::Trim(out.substr(0, out.find('\n')));
}

std::string FeatureCount(const std::string& shp) {
  if (!shpo::HaveTool(shpo::kOgrinfo)) return "";
  const std::string out = shpo::RunTool(std::string(shpo::kOgrinfo) + " -ro -so -al " + shpo::Quote(shp) + " 2>&1");
  const std::size_t at = out.find("Feature Count: ");
  return at == std::string::npos ? out : out.substr(at + 15, out.find('\n', at) - at - 15);
}

const std::vector<std::string> kExts = {".shp", ".shx", ".dbf"};

class LayerSHPFileOwners : public ::testing::Test {
 protected:
  TempDir dir_{"shp_owners"};
  // The layer's folder as the user opens it, and two folders links lead to.
  const std::string project_ = dir_ / "project";
  const std::string data_ = dir_ / "data";
  const std::string other_ = dir_ / "other";
  const std::string shp_ = project_ + "/sids.shp";

  void SetUp() override {
    for (const std::string& f : {project_, data_, other_}) fs::create_directories(f);
  }

  // The fixture's three files in folder.
  void CopyInto(const std::string& folder) {
    for (const std::string& ext : kExts) fs::copy_file(FixturePath("sids" + ext), folder + "/sids" + ext);
  }
  void Chmod(const std::string& folder, unsigned mode) {
    for (const std::string& ext : kExts) ASSERT_EQ(::chmod((folder + "/sids" + ext).c_str(), mode), 0);
  }
  void Chown(const std::string& folder, uid_t uid, gid_t gid) {
    for (const std::string& ext : kExts) ASSERT_EQ(::chown((folder + "/sids" + ext).c_str(), uid, gid), 0);
  }
  void LinkInto(const std::string& ext, const std::string& folder) {
    fs::create_symlink("../" + fs::path(folder).filename().string() + "/sids" + ext, project_ + "/sids" + ext);
  }

  // Opens the layer, names the first county "Edited" and saves: "saved",
  // or the words of the refusal; whether the edit stayed in the layer.
  std::string EditAndSave(bool* editKept = nullptr) {
    ScopedDialogResponder quiet(std::make_shared<ScriptedResponder>());
    auto layer = OpenLayer(shp_);
    layer->GetShape(1)->MakeEditable()->SetField("NAME", Variant("Edited"));
    std::string said = "saved";
    try {
      layer->SaveData();
    } catch (const std::exception& e) {
      said = e.what();
    }
    if (editKept != nullptr) {
      Variant name;
      layer->GetShape(1)->GetField("NAME", name);
      *editKept = layer->IsModified && name.ToString() == "Edited";
    }
    return said;
  }
};

}  // namespace

// Each new file keeps the mode, owner and group of the file it replaces; a
// file the save adds (the ".cpg") takes the main file's. A link stays a
// link and the file it leads to gets the edit, its backup beside it.
TEST_F(LayerSHPFileOwners, ASaveKeepsModesOwnersAndLinks) {
  struct TCase {
    const char* what;
    unsigned mode;
    bool otherGroup;  // the files' group another than the program's
    bool otherUser;   // the files another user's (the save made as the superuser)
    bool linked;      // the layer's files links into another folder
  };
  const TCase cases[] = {
      {"a plain layer", 0644, false, false, false},
      {"a private layer (0600)", 0600, false, false, false},
      {"a layer its group may read (0640)", 0640, true, false, false},
      {"a layer owned by another user, saved by the superuser", 0644, true, true, false},
      {"a private layer whose files are links into another folder", 0600, false, false, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.otherUser && !Superuser()) continue;  // only the superuser may give files away
    for (const std::string& f : {project_, data_}) {
      fs::remove_all(f);
      fs::create_directories(f);
    }
    const std::string real = c.linked ? data_ : project_;
    CopyInto(real);
    Chmod(real, c.mode);
    // A group of the program's user's own where it is not the superuser.
    const gid_t group = c.otherGroup && Superuser() ? kOtherGroup : ::getegid();
    const uid_t user = c.otherUser ? kOtherUser : ::geteuid();
    Chown(real, user, group);
    if (c.linked) {
      for (const std::string& ext : kExts) LinkInto(ext, data_);
    }
    const std::map<std::string, std::string> linksBefore = c.linked ? Snapshot(project_) : std::map<std::string, std::string>();
    const ino_t dbfBefore = StatOf(real + "/sids.dbf").inode;

    ASSERT_EQ(EditAndSave(), "saved");

    // The edit is in the files the names lead to.
    EXPECT_NE(StatOf(real + "/sids.dbf").inode, dbfBefore);
    if (shpo::HaveDbfread()) {
      EXPECT_EQ(FirstName(shp_.substr(0, shp_.size() - 4) + ".dbf"), "Edited");
    }
    if (shpo::HaveTool(shpo::kOgrinfo)) {
      EXPECT_EQ(FeatureCount(shp_), "100");
    }
    for (const std::string ext : {".shp", ".shx", ".dbf", ".cpg"}) {
      SCOPED_TRACE(ext);
      const TStat s = StatOf(real + "/sids" + ext);
      EXPECT_EQ(s.mode, c.mode);
      EXPECT_EQ(s.uid, user);
      EXPECT_EQ(s.gid, group);
      // The backup is the old file itself.
      if (ext != ".cpg") {
        EXPECT_EQ(StatOf(real + "/sids" + ext + "~").mode, c.mode);
      }
    }
    if (c.linked) {
      // The links are as they were, nothing else came beside them, and
      // GDAL and dbfread read the edit through them.
      EXPECT_EQ(Snapshot(project_), linksBefore);
      for (const std::string& ext : kExts) EXPECT_TRUE(StatOf(project_ + "/sids" + ext).link) << ext;
      EXPECT_TRUE(Exists(data_ + "/sids.cpg"));
      EXPECT_FALSE(Exists(FileSetJournalPath(data_ + "/sids.shp")));
      for (const std::string& ext : kExts) EXPECT_FALSE(TemporaryLeftBeside(data_ + "/sids" + ext)) << ext;
    }
  }
}

// A save's new files have the access lists of the files they replace (a
// file the save adds, the ".cpg", the main file's), and none where those
// had none: never the default list of the folder, which here lets
// "nobody" read and write every file made in it, where the old files let
// "nobody" do nothing, or only read them. getfacl tells what each has; GDAL
// and dbfread read the edit.
TEST_F(LayerSHPFileOwners, ASaveGivesItsNewFilesTheOldFilesAccessListsNotTheFolders) {
  if (const std::string why = orvane_test::AccessListsUnavailable(dir_.path().string()); !why.empty())
    GTEST_SKIP() << why;
  const struct {
    const char* what;
    const char* oldList;  // setfacl's entries for the old files, if any
    const char* comesOut;
  } cases[] = {{"old files with no list", nullptr, ""},
               {"old files \"nobody\" may read", "u:65534:r", "user:65534:r--"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(project_);
    fs::create_directories(project_);
    CopyInto(project_);
    Chmod(project_, 0640);
    for (const std::string& ext : kExts) {
      if (c.oldList != nullptr) {
        ASSERT_EQ(orvane_test::SetAccessList(std::string("-m ") + c.oldList, project_ + "/sids" + ext), "");
      }
    }
    ASSERT_EQ(orvane_test::SetAccessList("-d -m u:65534:rw", project_), "");

    ASSERT_EQ(EditAndSave(), "saved");

    if (shpo::HaveDbfread()) {
      EXPECT_EQ(FirstName(project_ + "/sids.dbf"), "Edited");
    }
    if (shpo::HaveTool(shpo::kOgrinfo)) {
      EXPECT_EQ(FeatureCount(shp_), "100");
    }
    for (const std::string ext : {".shp", ".shx", ".dbf", ".cpg"}) {
      EXPECT_EQ(orvane_test::NamedAccessEntries(project_ + "/sids" + ext), c.comesOut) << ext;
      EXPECT_EQ(StatOf(project_ + "/sids" + ext).mode, 0640u) << ext;
    }
  }
}

// Export Layer to a new name makes files where none stood: each gets what
// the system gives any new file in the folder, as `touch` gets it (0666
// under the umask, the folder's group where it has the set-group-id bit,
// and the bits and list the folder's default access list gives), so that
// the team whose folder it is may save the layer after its maker. Under
// umask 002 in a team's folder (2770), one whose default list gives the
// team rwx, and a sticky folder everyone may write; stat and getfacl tell
// each file from the one touch makes there, GDAL counts the features.
TEST_F(LayerSHPFileOwners, AnExportToANewNameGetsWhatTouchGivesThere) {
  const std::string noLists = orvane_test::AccessListsUnavailable(dir_.path().string());
  const gid_t team = Superuser() ? 12345 : ::getegid();
  const struct {
    const char* what;
    unsigned mode;
    const char* defaultList;  // setfacl's entries, if any
  } folders[] = {{"a team's folder", 02770, nullptr},
                 {"a team's folder whose default list gives the team rwx", 02770, "g:12345:rwx"},
                 {"a sticky folder everyone may write", 01777, nullptr}};
  CopyInto(data_);
  const orvane_test::UmaskFor umask(002);
  int n = 0;
  for (const auto& f : folders) {
    SCOPED_TRACE(f.what);
    const std::string folder = dir_ / ("team" + std::to_string(++n));
    fs::create_directories(folder);
    ASSERT_EQ(::chown(folder.c_str(), ::geteuid(), team), 0);
    ASSERT_EQ(::chmod(folder.c_str(), f.mode), 0);
    if (f.defaultList != nullptr) {
      if (!noLists.empty()) {
        std::printf("[  SKIPPED ] %s: %s\n", f.what, noLists.c_str());
        continue;
      }
      ASSERT_EQ(orvane_test::SetAccessList(std::string("-d -m ") + f.defaultList, folder), "");
    }
    {
      ScopedDialogResponder quiet(std::make_shared<ScriptedResponder>());
      auto source = OpenLayer(data_ + "/sids.shp");
      TGIS_LayerSHP out;
      out.SetPath(folder + "/nc.shp");
      out.ImportLayer(source.get(), GisWorldExtent(), gisShapeTypeUnknown, "", false);
    }
    const std::string touched = orvane_test::WhatTouchGives(folder);
    for (const std::string ext : {".shp", ".shx", ".dbf", ".cpg"}) {
      EXPECT_EQ(orvane_test::BitsAndAccessList(folder + "/nc" + ext), touched) << ext;
    }
    if (shpo::HaveTool(shpo::kOgrinfo)) {
      EXPECT_EQ(FeatureCount(folder + "/nc.shp"), "100");
    }
  }
}

// A save that cannot keep the set as it is changes nothing and says why in
// words: a file marked read-only in a folder the user may write (refused
// where GDAL and the table engine refuse to open it for writing), or links
// leading into two folders. The files, links and folders stay byte for
// byte, with no backup, temporary or ".cpg" beside them, and the edit stays
// in the layer for Export Layer.
TEST_F(LayerSHPFileOwners, ASaveThatCannotKeepTheFilesAsTheyAreChangesNothing) {
  struct TCase {
    const char* what;
    std::function<void()> prepare;
    std::string words;  // what the refusal says
  };
  const TCase cases[] = {
      {"files marked read-only (0444)",
       [&] {
         CopyInto(project_);
         Chmod(project_, 0444);
       },
       "Cannot write \"" + shp_ + "\": the file is read-only"},
      {"only the table marked read-only",
       [&] {
         CopyInto(project_);
         ASSERT_EQ(::chmod((project_ + "/sids.dbf").c_str(), 0444), 0);
       },
       "Cannot write \"" + project_ + "/sids.dbf\": the file is read-only"},
      {"links into two folders",
       [&] {
         CopyInto(data_);
         fs::rename(data_ + "/sids.dbf", other_ + "/sids.dbf");
         LinkInto(".shp", data_);
         LinkInto(".shx", data_);
         LinkInto(".dbf", other_);
       },
       "Cannot write \"" + project_ + "/sids.dbf\": it is not beside the other files of \"" + shp_ +
           "\" once their links are followed"},
  };
  const ReadOnlyFilesRefused asTheSystemWould;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& f : {project_, data_, other_}) {
      fs::remove_all(f);
      fs::create_directories(f);
    }
    c.prepare();
    std::map<std::string, std::map<std::string, std::string>> before;
    for (const std::string& f : {project_, data_, other_}) before[f] = Snapshot(f);

    bool editKept = false;
    const std::string said = EditAndSave(&editKept);
    EXPECT_NE(said.find(c.words), std::string::npos) << said;
    EXPECT_EQ(said.find("~tmp"), std::string::npos) << said;
    EXPECT_TRUE(editKept);
    for (const std::string& f : {project_, data_, other_}) EXPECT_EQ(Snapshot(f), before[f]) << f;
  }
}

// The same refusal where the system itself refuses: the save made by a user
// who may not write the files (the superuser becomes another user for it in
// a process of its own).
TEST_F(LayerSHPFileOwners, AUserWhoMayNotWriteTheFilesIsRefusedByTheSystem) {
  CopyInto(project_);
  Chmod(project_, 0444);
  if (Superuser()) {
    for (const std::string& f : {dir_.path().string(), project_}) ASSERT_EQ(::chown(f.c_str(), kOtherUser, kOtherGroup), 0);
    Chown(project_, kOtherUser, kOtherGroup);
  }
  const std::map<std::string, std::string> before = Snapshot(project_);
  int words[2];
  ASSERT_EQ(::pipe(words), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(words[0]);
    if (Superuser() && (::setgid(kOtherGroup) != 0 || ::setuid(kOtherUser) != 0)) ::_exit(3);
    std::string said;
    try {
      said = EditAndSave();
    } catch (const std::exception& e) {
      said = std::string("failed before the save: ") + e.what();
    }
    const ssize_t n = ::write(words[1], said.data(), said.size());
    ::_exit(n == static_cast<ssize_t>(said.size()) ? 0 : 2);
  }
  ::close(words[1]);
  std::string said;
  char buffer[512];
  for (ssize_t n; (n = ::read(words[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<std::size_t>(n));
  ::close(words[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_NE(said.find("Cannot write \"" + shp_ + "\": the file is read-only"), std::string::npos) << said;
  EXPECT_EQ(Snapshot(project_), before);
}

// ---- The files a save makes on its way, in a folder another user may write ----

namespace {

using orvane_test::AsUser;
using orvane_test::LinksAtWorkFiles;
using orvane_test::OwnershipLike;
using orvane_test::OwnershipOf;
using orvane_test::PlantedLinks;
using orvane_test::TestViewer;

// The fixture's layer copied into folder.
void CopySidsInto(const std::string& folder) {
  for (const std::string& ext : kExts) fs::copy_file(FixturePath("sids" + ext), folder + "/sids" + ext);
}

// Opens the layer at shp (in viewer, when given), names the first county
// "Edited" and saves; "saved", or what the save raised. The messages shown
// go to messages, when given; arm, when given, runs once the layer is open
// and what it gives lives while the save runs.
std::string EditAndSaveAt(const std::string& shp, TestViewer* viewer = nullptr,
                          std::vector<std::string>* messages = nullptr,
                          const std::function<std::shared_ptr<void>()>& arm = {}) {
  auto responder = std::make_shared<ScriptedResponder>();
  ScopedDialogResponder scripted(responder);
  auto layer = OpenLayer(shp, viewer);
  layer->SetName("sids");
  layer->GetShape(1)->MakeEditable()->SetField("NAME", Variant("Edited"));
  std::string said = "saved";
  {
    const std::shared_ptr<void> armed = arm ? arm() : nullptr;
    try {
      layer->SaveData();
    } catch (const std::exception& e) {
      said = e.what();
    }
  }
  if (messages != nullptr)
    for (const MessageBoxRequest& m : responder->messages) messages->push_back(m.text);
  return said;
}

std::string GroupNameOf(gid_t gid) {
  const group* g = ::getgrgid(gid);
  return g != nullptr ? "\"" + std::string(g->gr_name) + "\"" : "number " + std::to_string(gid);
}

}  // namespace

// Root saves a layer in a folder another user owns, who puts links at the
// names of the files the save makes on its way, each at the moment the save
// makes it: the journal's work file, the new main file, the other new files
// (named with the suffix the first one shows), the new index file, and the
// backups. No link is written through: the file it points at stays byte for
// byte, mode and owner as it was, nothing is made where a link to nowhere
// points, and the save either puts the whole set in place (GDAL and dbfread
// read the edit) or refuses in words.
TEST(LayerSHPWorkFiles, NoLinkPlantedAtAWorkFilesNameIsWrittenThrough) {
  // The save writes a fresh index too (its layer is in a viewer that uses one).
  const std::vector<LinksAtWorkFiles::TCase> cases =
      LinksAtWorkFiles::ShapefileWriteCases("sids", {".shx", ".dbf", ".cpg", ".shp.rtree"});
  for (const auto& c : cases) {
    for (const bool nowhere : {false, true}) {
      SCOPED_TRACE(c.what + (nowhere ? ", a link that leads nowhere" : ", a link to a file"));
      TempDir dir("shp_planted");
      const PlantedLinks links(dir);
      CopySidsInto(links.Folder());
      TestViewer viewer;
      viewer.UseRTree = true;
      std::shared_ptr<LinksAtWorkFiles> plant;
      const std::string said = EditAndSaveAt(links.In("sids.shp"), &viewer, nullptr, [&] {
        plant = std::make_shared<LinksAtWorkFiles>(links, nowhere ? links.Nowhere() : links.Precious(), c.rules);
        return plant;
      });
      EXPECT_GT(plant->Planted(), 0) << "the save made no such file";
      EXPECT_EQ(links.Untouched(), "");
      if (said == "saved") {
        for (const std::string& ext : kExts) EXPECT_FALSE(StatOf(links.In("sids" + ext)).link) << ext;
        // The tools once a case (they take a while to start); the layer
        // itself reads the other variant.
        if (nowhere) {
          ScopedDialogResponder quiet(std::make_shared<ScriptedResponder>());
          auto saved = OpenLayer(links.In("sids.shp"));
          Variant name;
          saved->GetShape(1)->GetField("NAME", name);
          EXPECT_EQ(name.ToString(), "Edited");
          EXPECT_EQ(Uids(*saved).size(), 100u);
        } else {
          if (shpo::HaveDbfread()) {
            EXPECT_EQ(FirstName(links.In("sids.dbf")), "Edited");
          }
          if (shpo::HaveTool(shpo::kOgrinfo)) {
            EXPECT_EQ(FeatureCount(links.In("sids.shp")), "100");
          }
        }
      } else {
        EXPECT_NE(said.find("Cannot write"), std::string::npos) << said;
        EXPECT_EQ(said.find("~tmp"), std::string::npos) << said;
      }
    }
  }
}

namespace {

// The ownership (OwnershipOf) of each new file a write makes, taken at its
// first write, by its name without the write's own suffix.
class OwnershipAtFirstWrite {
 public:
  explicit OwnershipAtFirstWrite(std::string folder) {
    State() = TState{std::move(folder), {}};
    previous_ = SetFileChangeHook(&Hook);
  }
  ~OwnershipAtFirstWrite() {
    SetFileChangeHook(previous_);
    State() = TState{};
  }
  OwnershipAtFirstWrite(const OwnershipAtFirstWrite&) = delete;
  OwnershipAtFirstWrite& operator=(const OwnershipAtFirstWrite&) = delete;
  const std::map<std::string, std::string>& Seen() const { return State().seen; }

 private:
  struct TState {
    std::string folder;
    std::map<std::string, std::string> seen;
  };
  static TState& State() {
    static TState state;
    return state;
  }
  static int Hook(TFileChange change, const std::string& path) {
    TState& s = State();
    if (change != TFileChange::Write || FolderOfPath(path) != s.folder + "/") return 0;
    std::string name = NameOfPath(path);
    const std::size_t tmp = name.find("~tmp");
    if (tmp != std::string::npos) name = name.substr(0, tmp + 4);
    s.seen.emplace(name, OwnershipOf(path));  // the first write's only
    return 0;
  }
  TFileChangeHook previous_ = nullptr;
};

}  // namespace

// Every file a save makes (the members' new files, a fresh index, the
// journal's work file) has the owner, group and bits of the file it will
// replace from its first write on, so a private layer is never readable by
// others while it is saved; so has a new index the layer makes beside its
// main file. The journal alone stays the saving user's own, with the
// layer's group and bits: its owner tells the next open that a write
// entitled to its moves wrote it. Where the tests run as the superuser the
// 0640 layer is another user's, of the group "users" (100).
TEST(LayerSHPWorkFiles, EveryNewFileIsAsPrivateAsTheLayerFromItsFirstWrite) {
  const struct {
    unsigned mode;
    bool otherUser;
  } cases[] = {{0600, false}, {0640, true}};
  for (const auto& c : cases) {
    const uid_t user = c.otherUser && Superuser() ? kOtherUser : ::geteuid();
    const gid_t group = c.otherUser && Superuser() ? 100 : ::getegid();
    const std::string expected = OwnershipLike(c.mode, user, group);
    SCOPED_TRACE(expected);
    TempDir dir("shp_first_write");
    const std::string folder = dir / "layer";
    fs::create_directories(folder);
    CopySidsInto(folder);
    for (const std::string& ext : kExts) {
      const std::string file = folder + "/sids" + ext;
      ASSERT_EQ(::chown(file.c_str(), user, group), 0);
      ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
    }
    std::map<std::string, std::string> seen;
    TestViewer viewer;
    viewer.UseRTree = true;
    {
      const OwnershipAtFirstWrite watch(folder);
      EXPECT_EQ(EditAndSaveAt(folder + "/sids.shp", &viewer), "saved");
      seen = watch.Seen();
    }
    for (const char* name : {"sids.shp.rtree", "sids.shp~tmp", "sids.shx~tmp", "sids.dbf~tmp", "sids.cpg~tmp",
                             "sids.shp.rtree~tmp"})
      EXPECT_EQ(seen[name], expected) << name;
    EXPECT_EQ(seen["sids.shp~set~tmp"], OwnershipLike(c.mode, ::geteuid(), group));
  }
}

// Where the system does not let the user who saves give the files their
// group (the owner of a 0640 layer of the group "users" who is not in it),
// the save goes on, leaves the files no more open than before (the group
// bits cut to those others had: 0600, the owner's own group) and says so in
// words once it is done, naming the files, the group they had and the one
// they have. A change that takes no one's access away (a member of the
// group saving a 0664 layer of the superuser's, which becomes the member's,
// group and bits kept) is not told.
TEST(LayerSHPWorkFiles, AGroupTheFilesCouldNotKeepIsToldWhereItsMembersLoseAccess) {
  if (!Superuser()) GTEST_SKIP() << "needs the superuser to save as another user";
  const gid_t users = 100;
  const struct {
    const char* what;
    unsigned mode;
    uid_t owner;
    std::vector<gid_t> saverGroups;  // the saver is kOtherUser, of the group kOtherGroup
    std::string after;
    bool told;
  } cases[] = {
      {"a 0640 layer of the group \"users\", saved by its owner who is not in it", 0640, kOtherUser, {},
       OwnershipLike(0600, kOtherUser, kOtherGroup), true},
      {"a 0664 layer of the superuser's and of \"users\", saved by a member of \"users\"", 0664, 0, {users},
       OwnershipLike(0664, kOtherUser, users), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir("shp_group_kept");
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::string folder = dir / "layer";
    fs::create_directories(folder);
    ASSERT_EQ(::chown(folder.c_str(), kOtherUser, kOtherGroup), 0);
    CopySidsInto(folder);
    for (const std::string& ext : kExts) {
      const std::string file = folder + "/sids" + ext;
      ASSERT_EQ(::chown(file.c_str(), c.owner, users), 0);
      ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
    }
    const std::optional<std::string> said = AsUser(
        [&] {
          std::vector<std::string> messages;
          std::string text = EditAndSaveAt(folder + "/sids.shp", nullptr, &messages);
          for (const std::string& m : messages) text += "\n" + m;
          return text;
        },
        kOtherUser, kOtherGroup, c.saverGroups);
    ASSERT_TRUE(said.has_value());
    const std::string f = folder + "/sids";
    const std::string expected =
        c.told ? "saved\nThe layer \"sids\" was saved, but \"" + f + ".shp\", \"" + f + ".shx\" and \"" + f +
                     ".dbf\" had the group " + GroupNameOf(users) + " and have the group " +
                     GroupNameOf(kOtherGroup) +
                     " now: the system does not let this program give them their group, so the members of " +
                     GroupNameOf(users) + " can no longer read them."
               : "saved";
    EXPECT_EQ(*said, expected);
    for (const std::string ext : {".shp", ".shx", ".dbf", ".cpg"}) EXPECT_EQ(OwnershipOf(f + ext), c.after) << ext;
    if (shpo::HaveDbfread()) {
      EXPECT_EQ(FirstName(f + ".dbf"), "Edited");
    }
  }
}

// An older save's leftovers, found at the open: it set the old main file
// aside (its backup "~") and stopped, its new set (the baltim points) waiting
// under the bare "~tmp" names as it made them (the program's, 0644), no
// journal. The open finishes it as a save of its own puts a set in place:
// the files come out with the layer's mode, owner and group, the old ones
// as backups. Where another user put a link at one of the waiting names (to
// a whole table of theirs), it is no file of the save: the link is never
// followed nor put in place, the old set comes back, and the user is told.
// This happens only in a folder no other user may write (the link put while
// it could, the folder the user's since): in one another user may write
// (its own), nothing tells who put the files at their names, and each is
// left as it is, and told.
// The files are the user's own: where the tests run as the superuser, of
// the group "users" (100).
TEST(LayerSHPWorkFiles, AnOlderSavesLeftoversComeInAsASaveOfTheLayersOwn) {
  const struct {
    const char* what;
    bool linkedTable;
    bool othersFolder;  // the folder stays the other user's
    std::size_t shapes;
    const char* told;
  } cases[] = {
      {"every new file waiting as that save made it", false, false, 211, "the replacement was completed"},
      {"the waiting table a link another user put there", true, false, 100, "the layer holds its previous data"},
      {"every new file waiting as that save made it, in another user's folder", false, true, 0,
       "\" belongs to \"root\" and is among the files an interrupted save left without a journal in \""},
  };
  const uid_t user = ::geteuid();
  const gid_t group = Superuser() ? 100 : ::getegid();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.othersFolder && !Superuser()) continue;
    TempDir dir("shp_older_save");
    const PlantedLinks links(dir);
    CopySidsInto(links.Folder());
    for (const std::string& ext : kExts) {
      const std::string file = links.In("sids" + ext);
      ASSERT_EQ(::chown(file.c_str(), user, group), 0);
      ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
      const std::string waiting = links.In("sids" + ext + "~tmp");
      fs::copy_file(FixturePath("baltim" + ext), waiting);
      ASSERT_EQ(::chmod(waiting.c_str(), 0644), 0);
    }
    fs::rename(links.In("sids.shp"), links.In("sids.shp~"));
    const std::string theirs = dir / "theirs.dbf";
    fs::copy_file(FixturePath("baltim.dbf"), theirs);
    if (c.linkedTable) {
      ASSERT_TRUE(links.Plant("sids.dbf~tmp", theirs));
    }
    const std::string theirsBefore = PlantedLinks::Fingerprint(theirs);
    if (!c.othersFolder) {
      ASSERT_EQ(::chown(links.Folder().c_str(), user, static_cast<gid_t>(-1)), 0);
      ASSERT_EQ(::chmod(links.Folder().c_str(), 0755), 0);
    }
    const auto before = Snapshot(links.Folder());

    auto responder = std::make_shared<ScriptedResponder>();
    ScopedDialogResponder scripted(responder);
    std::unique_ptr<TGIS_LayerSHP> layer;
    if (c.othersFolder) {
      EXPECT_ANY_THROW(OpenLayer(links.In("sids.shp")));
      ASSERT_EQ(responder->messages.size(), 1u);
      EXPECT_NE(responder->messages[0].text.find(c.told), std::string::npos) << responder->messages[0].text;
      EXPECT_EQ(Snapshot(links.Folder()), before);
      continue;
    }
    ASSERT_NO_THROW(layer = OpenLayer(links.In("sids.shp")));
    EXPECT_EQ(Uids(*layer).size(), c.shapes);
    ASSERT_EQ(responder->messages.size(), 1u);
    EXPECT_NE(responder->messages[0].text.find(c.told), std::string::npos) << responder->messages[0].text;
    EXPECT_EQ(PlantedLinks::Fingerprint(theirs), theirsBefore);
    for (const std::string& ext : kExts) {
      SCOPED_TRACE(ext);
      EXPECT_FALSE(StatOf(links.In("sids" + ext)).link);
      EXPECT_EQ(OwnershipOf(links.In("sids" + ext)), OwnershipLike(0600, user, group));
      EXPECT_FALSE(TemporaryLeftBeside(links.In("sids" + ext)));
      if (!c.linkedTable) {
        EXPECT_EQ(OwnershipOf(links.In("sids" + ext + "~")), OwnershipLike(0600, user, group));
      }
    }
    if (shpo::HaveTool(shpo::kOgrinfo)) {
      EXPECT_EQ(FeatureCount(links.In("sids.shp")), std::to_string(c.shapes));
    }
  }
}

// Finishing an older save's leftovers stopped at any of its file changes
// (as a kill stops it) leaves what the next open finishes: one whole set,
// the old counties or the new points, every record with its row, with the
// layer's mode.
TEST(LayerSHPWorkFiles, AnOlderSavesLeftoversStoppedAnywhereLeaveOneWholeSet) {
  const orvane_test::NoDiskFlushes noFlushes;
  bool finished = false;
  for (int n = 1; !finished && n < 200; ++n) {
    SCOPED_TRACE("stopped at change " + std::to_string(n));
    TempDir dir("shp_older_save");
    const std::string folder = dir / "layer";
    fs::create_directories(folder);
    CopySidsInto(folder);
    for (const std::string& ext : kExts) {
      ASSERT_EQ(::chmod((folder + "/sids" + ext).c_str(), 0600), 0);
      fs::copy_file(FixturePath("baltim" + ext), folder + "/sids" + ext + "~tmp");
    }
    fs::rename(folder + "/sids.shp", folder + "/sids.shp~");
    const auto open = [&] { OpenLayer(folder + "/sids.shp"); };
    finished = orvane_test::FileStop::HaltAt(n, folder, open) == orvane_test::FileStop::TOutcome::Finished;
    ScopedDialogResponder quiet(std::make_shared<ScriptedResponder>());
    std::unique_ptr<TGIS_LayerSHP> layer;
    ASSERT_NO_THROW(layer = OpenLayer(folder + "/sids.shp"));
    const std::size_t shapes = Uids(*layer).size();
    EXPECT_TRUE(shapes == 100 || shapes == 211) << shapes;
    EXPECT_EQ(ReadRecords(folder + "/sids.shp").size(), shapes);
    const std::string table = ReadFile(folder + "/sids.dbf");
    ASSERT_GE(table.size(), 8u);
    std::uint32_t rows = 0;
    std::memcpy(&rows, table.data() + 4, 4);
    EXPECT_EQ(rows, shapes);
    for (const std::string& ext : kExts) EXPECT_EQ(OwnershipOf(folder + "/sids" + ext).substr(0, 4), "0600") << ext;
  }
  EXPECT_TRUE(finished);
}

// Another user leaves, in its own folder, what an older save without a
// journal leaves (the main file set aside as "~", a whole new one waiting
// under "~tmp", the table in place), with at the index's name a file of
// its choice and at the index's backup name a file whose owner and bits it
// wants given to it. The superuser opens the layer: nothing of it is acted
// on, since no file of these is the superuser's own plain file with one
// name. The index keeps its owner and bits, no set-user bit comes from a
// link, a file of the superuser's that has a second name there keeps its
// owner and mode, and the user is told which file was left alone and whose
// it is.
TEST(LayerSHPWorkFiles, AnotherUsersOlderSaveLeftoversGiveNothingOfAnotherFile) {
  if (!Superuser()) GTEST_SKIP() << "needs another user";
  const struct {
    const char* what;
    bool hardLinkedIndex;  // else a program of the other user's, its backup a link to a set-uid program
  } cases[] = {{"the index a program of the other user's, its backup a link to a set-uid program of root's", false},
               {"the index a second name of root's file others may write, its backup the other user's own", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir("shp_older_save");
    const PlantedLinks links(dir);
    CopySidsInto(links.Folder());
    fs::copy_file(FixturePath("baltim.shp"), links.In("sids.shp~tmp"));
    fs::rename(links.In("sids.shp"), links.In("sids.shp~"));
    const std::string shx = links.In("sids.shx");
    const std::string backup = shx + "~";
    // The root's file the index's name leads to: a set-uid program behind
    // the backup's link, or a file others may write, linked as the index.
    const std::string roots = dir / (c.hardLinkedIndex ? "mine/notes.txt" : "mine/tool");
    fs::remove(shx);
    if (c.hardLinkedIndex) {
      ASSERT_TRUE(TempDir::WriteAt(roots, "root's notes, which others may write"));
      ASSERT_EQ(::chmod(roots.c_str(), 0666), 0);
      ASSERT_EQ(::link(roots.c_str(), shx.c_str()), 0);
      ASSERT_TRUE(TempDir::WriteAt(backup, "the other user's own"));
      ASSERT_EQ(::chmod(backup.c_str(), 0600), 0);
      ASSERT_EQ(::chown(backup.c_str(), kOtherUser, kOtherGroup), 0);
    } else {
      fs::copy_file("/bin/true", roots);
      ASSERT_EQ(::chmod(roots.c_str(), 04755), 0);
      fs::copy_file("/bin/true", shx);
      ASSERT_EQ(::chmod(shx.c_str(), 0755), 0);
      fs::create_symlink(roots, backup);
    }
    for (const std::string name : {"sids.shp~", "sids.shp~tmp", "sids.dbf", "sids.shx"}) {
      if (c.hardLinkedIndex && std::string(name) == "sids.shx") continue;
      ASSERT_EQ(::chown(links.In(name).c_str(), kOtherUser, kOtherGroup), 0) << name;
    }
    const std::string rootsBefore = PlantedLinks::Fingerprint(roots);
    const std::string shxBefore = orvane_test::OwnershipOf(shx);

    auto responder = std::make_shared<ScriptedResponder>();
    ScopedDialogResponder scripted(responder);
    try {
      OpenLayer(links.In("sids.shp"));
    } catch (const std::exception&) {
      // The main file is still set aside.
    }
    EXPECT_EQ(PlantedLinks::Fingerprint(roots), rootsBefore);
    EXPECT_EQ(orvane_test::OwnershipOf(shx), shxBefore);
    struct stat st {};
    ASSERT_EQ(::stat(shx.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & (S_ISUID | S_ISGID), 0u);
    EXPECT_TRUE(fs::exists(links.In("sids.shp~tmp")));
    EXPECT_TRUE(fs::exists(links.In("sids.shp~")));
    ASSERT_FALSE(responder->messages.empty());
    EXPECT_NE(responder->messages[0].text.find("\" belongs to \""), std::string::npos) << responder->messages[0].text;
    EXPECT_NE(responder->messages[0].text.find("it was left alone"), std::string::npos) << responder->messages[0].text;
  }
}

// An older save's leftovers in the user's own folder (no other user may
// write it), whole and waiting as that save made them, every file of the
// layer's mode, except that the waiting table is no file of such a save:
// another user's (given to it here), or the user's own with a second name
// (its "census.dbf" elsewhere). Nothing is finished: every file of the
// folder stays as it was (bytes, mode, owner), the other name's file too,
// and the user is told which file was left alone.
TEST(LayerSHPWorkFiles, AnOlderSavesWaitingFileOfAnotherOwnerOrWithASecondNameIsLeftAlone) {
  const struct {
    const char* what;
    bool anotherOwner;  // else the user's own, with a second name
  } cases[] = {{"the waiting table another user's", true}, {"the waiting table with a second name", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.anotherOwner && !Superuser()) {
      std::printf("skipped: \"%s\" needs another user\n", c.what);
      continue;
    }
    TempDir dir("shp_older_save");
    const std::string folder = dir / "layer";
    fs::create_directories(folder);
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    CopySidsInto(folder);
    for (const std::string& ext : kExts) {
      const std::string waiting = folder + "/sids" + ext + "~tmp";
      fs::copy_file(FixturePath("baltim" + ext), waiting);
      for (const std::string& file : {folder + "/sids" + ext, waiting}) ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    }
    fs::rename(folder + "/sids.shp", folder + "/sids.shp~");
    const std::string table = folder + "/sids.dbf~tmp";
    const std::string census = dir / "census.dbf";
    if (c.anotherOwner) {
      ASSERT_EQ(::chown(table.c_str(), kOtherUser, kOtherGroup), 0);
    } else {
      ASSERT_EQ(::link(table.c_str(), census.c_str()), 0);
    }
    const auto before = Snapshot(folder);

    auto responder = std::make_shared<ScriptedResponder>();
    ScopedDialogResponder scripted(responder);
    try {
      OpenLayer(folder + "/sids.shp");
    } catch (const std::exception&) {
      // The main file is still set aside.
    }
    EXPECT_EQ(Snapshot(folder), before);
    if (!c.anotherOwner) {
      EXPECT_EQ(ReadFile(census), ReadFile(FixturePath("baltim.dbf")));
    }
    ASSERT_FALSE(responder->messages.empty());
    EXPECT_NE(responder->messages[0].text.find("\"" + table + "\""), std::string::npos)
        << responder->messages[0].text;
  }
}
