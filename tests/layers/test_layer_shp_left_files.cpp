// A layer's files in a folder another user may write, who leaves beside them
// what a save of its own would leave (a journal naming files, a new file
// swapped in at a save's new file's name, a link at a member's name, a pipe
// at a member of an interrupted save): the open and the save obey only what
// a write entitled to it left, never touch what they leave alone, never wait,
// and say in words which file was left and whose it is. What the user's own
// and a team member's stopped saves left is finished as before. Judged by
// the files' bytes, modes and owners, and by GDAL for what the set holds.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Dialogs.h"
#include "FileSet.h"
#include "GisLayerSHP.h"
#include "GisRTree.h"
#include "LeftAloneFiles.h"
#include "PlatformFile.h"
#include "common/AccessLists.h"
#include "common/BytesRead.h"
#include "common/EndsWithoutWaiting.h"
#include "common/FileOwners.h"
#include "common/FileSwappedAway.h"
#include "common/ListedTeam.h"
#include "common/PlantedLinks.h"
#include "common/StepAtChange.h"
#include "common/TempDir.h"
#include "test_layer_shp_oracle_support.h"
#include "test_layer_shp_support.h"

using namespace shplayer_test;
using namespace orvane_test;
namespace fs = std::filesystem;

namespace {

const std::vector<std::string> kExts = {".shp", ".shx", ".dbf"};

// A folder others may write (01777: with the sticky bit; 0777: without),
// holding the fixture's counties as "sids", owned by owner.
class SharedLayerFolder {
 public:
  SharedLayerFolder(unsigned mode, uid_t owner) : path_(dir_ / "shared") {
    fs::create_directories(path_);
    if (::chmod(dir_.path().c_str(), 0755) != 0 || ::chmod(path_.c_str(), mode) != 0)
      throw std::runtime_error("cannot share " + path_);
    for (const std::string& ext : kExts) {
      const std::string file = In("sids" + ext);
      fs::copy_file(FixturePath("sids" + ext), file);
      if (::chown(file.c_str(), owner, owner == 0 ? 0 : kOtherGroup) != 0 || ::chmod(file.c_str(), 0644) != 0)
        throw std::runtime_error("cannot give " + file);
    }
  }
  std::string In(const std::string& name) const { return path_ + "/" + name; }
  std::string Shp() const { return In("sids.shp"); }
  const std::string& Path() const { return path_; }
  // The set's three files as they are now (bytes, mode, owner).
  std::map<std::string, std::string> Set() const {
    std::map<std::string, std::string> set;
    for (const std::string& ext : kExts) set[ext] = PlantedLinks::Fingerprint(In("sids" + ext));
    return set;
  }

 private:
  TempDir dir_{"shp_left_files"};
  std::string path_;
};

bool PutAsOther(const std::string& path, const std::string& bytes) {
  return AsUser([&] { return TempDir::WriteAt(path, bytes) ? "put" : "not put"; }).value_or("") == "put";
}

// Two analysts of one team (the team's group listing both), and a user
// outside it.
constexpr uid_t kAnalystA = kOtherUser;
constexpr uid_t kAnalystB = 65533;
constexpr uid_t kStranger = 65532;
constexpr gid_t kTeam = 12345;

// Runs work as an analyst of the team, where the user database lists the
// team: what work returned, kNoTeamListing, or "did not run".
std::string AsAnalyst(uid_t analyst, const std::function<std::string()>& work) {
  return AsListedTeamMember(work, analyst, kTeam, {kAnalystA, kAnalystB}).value_or("did not run");
}

// Gives the file at path to owner, in the team's group, as the team's
// members make their files (0664).
void GiveToTeamMember(const std::string& path, uid_t owner) {
  if (::chown(path.c_str(), owner, kTeam) != 0 || ::chmod(path.c_str(), 0664) != 0)
    throw std::runtime_error("cannot give " + path);
}

// The layer's folder made the team's (the superuser's, in the team's group,
// with mode), its files owner's as the team's members make them.
void MakeTeamFolder(const SharedLayerFolder& folder, unsigned mode, uid_t owner) {
  for (const std::string& ext : kExts) GiveToTeamMember(folder.In("sids" + ext), owner);
  if (::chown(folder.Path().c_str(), 0, kTeam) != 0 || ::chmod(folder.Path().c_str(), mode) != 0)
    throw std::runtime_error("cannot give " + folder.Path() + " to the team");
}

// Opens the layer (messages shown go to messages), names the first county
// name ("Edited") and saves: "saved", or what the save raised; "opened: " and what
// the open raised where it did not open. during, when given, is the file
// change hook while the save runs.
std::string OpenEditAndSave(const std::string& shp, std::vector<std::string>& messages,
                            TFileChangeHook during = nullptr, const std::string& name = "Edited") {
  auto responder = std::make_shared<ScriptedResponder>();
  ScopedDialogResponder scripted(responder);
  std::string said = "saved";
  try {
    auto layer = OpenLayer(shp);
    layer->GetShape(1)->MakeEditable()->SetField("NAME", Variant(name));
    const TFileChangeHook before = SetFileChangeHook(during);
    try {
      layer->SaveData();
    } catch (const std::exception& e) {
      said = e.what();
    }
    SetFileChangeHook(before);
  } catch (const std::exception& e) {
    said = std::string("opened: ") + e.what();
  }
  for (const MessageBoxRequest& m : responder->messages) messages.push_back(m.text);
  return said;
}

std::string FeatureCount(const std::string& shp) {
  if (!shpo::HaveTool(shpo::kOgrinfo)) return "100";
  const std::string out = shpo::RunTool(std::string(shpo::kOgrinfo) + " -ro -so -al " + shpo::Quote(shp) + " 2>&1");
  const std::size_t at = out.find("Feature Count: ");
  return at == std::string::npos ? out : out.substr(at + 15, out.find('\n', at) - at - 15);
}

// A save of the layer at shp stopped, as a kill stops it, right before its
// first file moves into place: its journal and new files wait, made by the
// user the save runs as (uid), whose own save it is.
bool StopASaveAfterItsJournal(const std::string& shp, uid_t uid) {
  static std::string main;
  main = NameOfPath(shp);
  const auto save = [&shp] {
    std::vector<std::string> messages;
    return OpenEditAndSave(shp, messages, [](TFileChange change, const std::string& path) {
      if (change == TFileChange::Rename && NameOfPath(path) == main) ::_exit(0);
      return 0;
    });
  };
  const std::optional<std::string> said = AsUser(save, uid, uid == 0 ? 0 : kOtherGroup);
  return said.has_value() && said->empty() && fs::exists(FileSetJournalPath(shp));
}

}  // namespace

// In a shared folder with the sticky bit, the other user adds "evil.dat" and
// a journal for the user's layer: its file over the user's "precious.dat",
// the user's "victim.dat" dropped. The user merely opens the layer: nothing
// of it is obeyed, the layer holds its files as they are, and a message says
// whose journal was left. A save then goes on beside it (its own journal at
// a name of its own), and their journal and every file it names stay as
// they were.
TEST(LayerSHPLeftFiles, AJournalAnotherUserPutsBesideTheLayerIsNeitherObeyedNorRemoved) {
  if (!Superuser()) GTEST_SKIP() << "needs another user";
  const SharedLayerFolder folder(01777, 0);
  const std::string precious = folder.In("precious.dat");
  const std::string victim = folder.In("victim.dat");
  ASSERT_TRUE(TempDir::WriteAt(precious, "the user's own"));
  ASSERT_EQ(::chmod(precious.c_str(), 0600), 0);
  ASSERT_TRUE(TempDir::WriteAt(victim, "the user's too"));
  ASSERT_TRUE(PutAsOther(folder.In("evil.dat"), "theirs"));
  const std::string journal = FileSetJournalPath(folder.Shp());
  ASSERT_TRUE(PutAsOther(journal, "file set replacement 1\nno backups\nplace\tevil.dat\tprecious.dat\n"
                                  "drop\tvictim.dat\nend\n"));
  const auto before = Snapshot(folder.Path());

  std::vector<std::string> messages;
  const std::string said = OpenEditAndSave(folder.Shp(), messages);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "The files of \"" + folder.Shp() + "\" were opened as they are: \"" + journal +
                             "\" belongs to \"nobody\" and names \"" + precious + "\", which is none of the files of \"" +
                             folder.Shp() + "\": it was left alone.");
  EXPECT_EQ(said, "saved");
  const auto after = Snapshot(folder.Path());
  for (const std::string name : {"sids.shp~set", "evil.dat", "precious.dat", "victim.dat"})
    EXPECT_EQ(after.count(name) != 0 ? after.at(name) : "gone", before.at(name)) << name;
  EXPECT_NE(after.at("sids.dbf"), before.at("sids.dbf"));
  for (const auto& [name, file] : after) EXPECT_EQ(name.find("~set."), std::string::npos) << name;
  EXPECT_EQ(FeatureCount(folder.Shp()), "100");
}

// What holds as before: the user's own save stopped after its journal, in a
// shared folder with the sticky bit, is finished by the user's next open;
// so is another user's stopped save of its own layer in a folder all may
// write, by the superuser's open. The layer then holds the edit.
TEST(LayerSHPLeftFiles, AStoppedSaveOfAUserEntitledToItIsFinishedByTheNextOpen) {
  if (!Superuser()) GTEST_SKIP() << "needs another user";
  struct TCase {
    const char* what;
    unsigned mode;
    uid_t saver;
  };
  for (const TCase& c : std::vector<TCase>{{"the user's own save, sticky folder", 01777, 0},
                                           {"the other user's save of its own layer, folder all may write", 0777,
                                            kOtherUser}}) {
    SCOPED_TRACE(c.what);
    const SharedLayerFolder folder(c.mode, c.saver);
    ASSERT_TRUE(StopASaveAfterItsJournal(folder.Shp(), c.saver));
    auto responder = std::make_shared<ScriptedResponder>();
    ScopedDialogResponder scripted(responder);
    auto layer = OpenLayer(folder.Shp());
    ASSERT_EQ(responder->messages.size(), 1u);
    EXPECT_NE(responder->messages[0].text.find("the replacement was completed"), std::string::npos)
        << responder->messages[0].text;
    Variant name;
    layer->GetShape(1)->GetField("NAME", name);
    EXPECT_EQ(name.ToString(), "Edited");
    EXPECT_FALSE(fs::exists(FileSetJournalPath(folder.Shp())));
    for (const std::string& ext : kExts)
      EXPECT_EQ(OwnershipOf(folder.In("sids" + ext)),
                OwnershipLike(0644, c.saver, c.saver == 0 ? 0 : kOtherGroup)) << ext;
  }
}

// At the save's first write into its new table, the other user (who may
// write the folder) puts at that name a second name of a file of the
// user's it may read and write. The save never gives that file an owner
// nor puts it in place: it refuses in words, the file is byte for byte,
// mode and owner as it was, and the set is as it was.
TEST(LayerSHPLeftFiles, ANewFileSwappedForAnotherFileIsRefusedAndTheSetStays) {
  if (!Superuser()) GTEST_SKIP() << "needs another user";
  const SharedLayerFolder folder(0777, kOtherUser);
  static std::string linked;
  linked = folder.In("linked.dat");
  ASSERT_TRUE(TempDir::WriteAt(linked, "the user's, which others may write"));
  ASSERT_EQ(::chmod(linked.c_str(), 0666), 0);
  const std::string linkedBefore = PlantedLinks::Fingerprint(linked);
  const auto setBefore = folder.Set();
  static bool swapped;
  swapped = false;
  const TFileChangeHook swap = [](TFileChange change, const std::string& path) {
    if (swapped || change != TFileChange::Write || NameOfPath(path).rfind("sids.dbf~tmp.", 0) != 0) return 0;
    swapped = AsUser([&path] {
                const std::string aside = path + ".x";
                return ::link(linked.c_str(), aside.c_str()) == 0 && ::rename(aside.c_str(), path.c_str()) == 0
                           ? "swapped"
                           : "not swapped";
              }).value_or("") == "swapped";
    return 0;
  };
  std::vector<std::string> messages;
  const std::string said = OpenEditAndSave(folder.Shp(), messages, swap);
  ASSERT_TRUE(swapped);
  EXPECT_EQ(said.find("Cannot write \"" + folder.In("sids.dbf") +
                      "\": the name of the new file written for it leads to another file now"),
            0u)
      << said;
  EXPECT_EQ(PlantedLinks::Fingerprint(linked), linkedBefore);
  EXPECT_EQ(folder.Set(), setBefore);
  EXPECT_FALSE(fs::exists(FileSetJournalPath(folder.Shp())));
  EXPECT_EQ(FeatureCount(folder.Shp()), "100");
}

// In a shared folder with the sticky bit the other user puts "sids.cpg", a
// member the save adds, as a link to the user's "important.txt": the save
// does not follow it, refuses in words, and the file keeps its text.
TEST(LayerSHPLeftFiles, AnotherUsersLinkAtAMembersNameInAStickyFolderIsNotFollowed) {
  if (!Superuser()) GTEST_SKIP() << "needs another user";
  const SharedLayerFolder folder(01777, 0);
  const std::string important = folder.In("important.txt");
  ASSERT_TRUE(TempDir::WriteAt(important, "the user's own text"));
  ASSERT_EQ(::chmod(important.c_str(), 0600), 0);
  const std::string cpg = folder.In("sids.cpg");
  ASSERT_EQ(AsUser([&] { return ::symlink(important.c_str(), cpg.c_str()) == 0 ? "put" : "not put"; }), "put");
  const std::string importantBefore = PlantedLinks::Fingerprint(important);
  const auto setBefore = folder.Set();
  std::vector<std::string> messages;
  const std::string said = OpenEditAndSave(folder.Shp(), messages);
  EXPECT_EQ(said, "Cannot write \"" + cpg + "\": it is a link of another user's (\"nobody\") in \"" + folder.Path() +
                      "\", a folder others may write, which is not followed. The layer's edits were not saved; "
                      "they stay in the map and can be saved again, or saved to another file (Export Layer).");
  EXPECT_EQ(PlantedLinks::Fingerprint(important), importantBefore);
  EXPECT_EQ(folder.Set(), setBefore);
}

// Beside the user's layer in a folder others may write, the other user
// puts a link at a member the open reads, to a file beside: where that user
// could not replace the file itself (a folder with the sticky bit, one only
// its group may write, the user's own folder), at "sids.cpg" (to a file
// naming UTF-8) the layer opens without reading it, says so, and reads its
// table in the code page the table declares; at "sids.dbf" or "sids.shx"
// (to the member moved aside) the open is refused in words naming the link
// and its owner. The user's own link, the folder owner's link, and another
// user's in a folder all may write without the sticky bit are read; the
// user's own link into another folder is read where it leads, not from the
// layer's folder the open holds.
TEST(LayerSHPLeftFiles, AnotherUsersLinkAtAMemberTheOpenReadsInAFolderOthersMayWriteIsNotFollowed) {
  if (!Superuser()) GTEST_SKIP() << "needs another user";
  const uid_t self = ::geteuid();
  struct TCase {
    const char* what;
    const char* member;
    unsigned mode;
    uid_t folderOwner;
    uid_t linkOwner;
    bool followed;
    const char* aside;  // what the link leads to, from the layer's folder
  };
  for (const TCase& c : std::vector<TCase>{
           {"another user's link at the code page file", ".cpg", 01777, self, kOtherUser, false, "aside.dat"},
           {"another user's link at the table", ".dbf", 01777, self, kOtherUser, false, "aside.dat"},
           {"another user's link at the index", ".shx", 01777, self, kOtherUser, false, "aside.dat"},
           {"another user's link, folder its group may write", ".cpg", 0770, self, kOtherUser, false, "aside.dat"},
           {"the user's own link", ".cpg", 0777, self, self, true, "aside.dat"},
           {"the user's own link into another folder", ".cpg", 0755, self, self, true, "elsewhere/aside.dat"},
           {"the folder owner's link", ".cpg", 0777, kOtherUser, kOtherUser, true, "aside.dat"},
           {"another user's link, folder all may write", ".cpg", 0777, self, kOtherUser, true, "aside.dat"},
           {"another user's link in the user's own folder", ".cpg", 0755, self, kOtherUser, false, "aside.dat"}}) {
    SCOPED_TRACE(c.what);
    const SharedLayerFolder folder(c.mode, 0);
    ASSERT_EQ(::chown(folder.Path().c_str(), c.folderOwner, static_cast<gid_t>(-1)), 0);
    const std::string member = folder.In(std::string("sids") + c.member);
    const std::string target = folder.In(c.aside);
    fs::create_directories(fs::path(target).parent_path());
    if (std::string(c.member) == ".cpg") {
      ASSERT_TRUE(TempDir::WriteAt(target, "UTF-8\n"));
    } else {
      fs::rename(member, target);
    }
    // Made here and given away: the other user may not write every folder
    // of the table, and the link on the disk is the same.
    ASSERT_EQ(::symlink(c.aside, member.c_str()), 0);
    ASSERT_EQ(::lchown(member.c_str(), c.linkOwner, static_cast<gid_t>(-1)), 0);
    const std::string why = "it is a link of another user's (\"nobody\") in \"" + folder.Path() +
                            "\", a folder others may write, which is not followed";
    auto responder = std::make_shared<ScriptedResponder>();
    ScopedDialogResponder scripted(responder);
    std::unique_ptr<TGIS_LayerSHP> layer;
    try {
      layer = OpenLayer(folder.Shp());
    } catch (const std::exception& e) {
      EXPECT_FALSE(c.followed) << e.what();
      EXPECT_NE(std::string(c.member), ".cpg") << e.what();
      EXPECT_EQ(std::string(e.what()).find("Cannot open " + member + ": " + why), 0u) << e.what();
      continue;
    }
    EXPECT_EQ(std::string(c.member), ".cpg") << "opened through another user's link";
    Variant name;
    layer->GetShape(1)->GetField("NAME", name);
    EXPECT_EQ(name.ToString(), "Ashe");
    if (c.followed) {
      EXPECT_EQ(responder->messages.size(), 0u);
      EXPECT_EQ(layer->FileCodePage(), 65001);
      continue;
    }
    EXPECT_NE(layer->FileCodePage(), 65001);
    std::string told;
    for (const MessageBoxRequest& m : responder->messages) told += m.text + "\n";
    EXPECT_EQ(told, "The code page file \"" + member + "\" of \"" + folder.Shp() + "\" was not read: " + why +
                        ". The table's text is read in the code page the table itself declares.\n");
  }
}

// An interrupted save without journal (the main file set aside as its
// backup with the new one waiting, the index set aside) and a pipe at the
// index's name: the open ends, and says why, rather than waiting forever.
TEST(LayerSHPLeftFiles, APipeAtAMemberOfAnInterruptedSaveNeverHangsTheOpen) {
  TempDir dir("shp_left_files");
  const std::string shp = CopySet(dir, "sids", "sids");
  fs::copy_file(shp, shp + "~tmp");
  fs::rename(shp, shp + "~");
  const std::string shx = dir / "sids.shx";
  fs::rename(shx, shx + "~");
  ASSERT_EQ(::mkfifo(shx.c_str(), 0644), 0);
  EXPECT_EQ(EndsWithoutWaiting([&] {
              ScopedDialogResponder quiet(std::make_shared<ScriptedResponder>());
              try {
                OpenLayer(shp);
              } catch (const std::exception&) {
              }
              return true;
            }),
            "");
}

// In the superuser's shared folder with the sticky bit, another user's plain
// files stand at the names of stopped saves' work files beside the
// superuser's layer: a member's new file, one of another file named after
// the main file, an older save's bare "~tmp", and the journal's work file.
// The open removes none of them, and names each once with its owner, never
// as an interrupted save's files removed. A save goes on beside them all,
// its journal's work file, too, made at a name of its own.
TEST(LayerSHPLeftFiles, AnotherUsersFilesAtWorkNamesAreNeitherRemovedNorToldAsASavesOwn) {
  if (!Superuser()) GTEST_SKIP() << "needs another user";
  for (const bool journalWorkName : {false, true}) {
    SCOPED_TRACE(journalWorkName ? "one at the journal's work name" : "none at the journal's work name");
    const SharedLayerFolder folder(01777, 0);
    std::vector<std::string> theirs = {"sids.dbf~tmp.00ff", "sids.prj~tmp.ab", "sids.cpg~tmp"};
    if (journalWorkName) theirs.push_back("sids.shp~set~tmp");
    for (const std::string& name : theirs) ASSERT_TRUE(PutAsOther(folder.In(name), "theirs")) << name;
    const auto setBefore = folder.Set();

    std::vector<std::string> messages;
    const std::string said = OpenEditAndSave(folder.Shp(), messages);
    ASSERT_EQ(messages.size(), 1u) << ::testing::PrintToString(messages);
    EXPECT_EQ(messages[0].find("The files of \"" + folder.Shp() + "\" were opened as they are: "), 0u) << messages[0];
    for (const std::string& name : theirs) {
      SCOPED_TRACE(name);
      EXPECT_EQ(ReadFileBytes(folder.In(name)), "theirs");
      const std::string named = "\"" + folder.In(name) + "\" belongs to \"nobody\"";
      const std::size_t at = messages[0].find(named);
      EXPECT_NE(at, std::string::npos) << messages[0];
      EXPECT_EQ(messages[0].find(named, at + 1), std::string::npos) << messages[0];
    }
    EXPECT_EQ(said, "saved");
    EXPECT_NE(folder.Set(), setBefore);
    EXPECT_EQ(FeatureCount(folder.Shp()), "100");
  }
}

// Many files another user puts at the names of the layer's waiting new
// files, in a shared folder with the sticky bit: the open leaves each as it
// is, and its message names a few of them and counts the others (a message
// naming each would grow with however many were put there); the save goes
// on.
TEST(LayerSHPLeftFiles, ManyFilesAnotherUserPutsAtWorkNamesAreNamedAFewAndCounted) {
  if (!Superuser()) GTEST_SKIP() << "needs another user";
  const SharedLayerFolder folder(01777, 0);
  constexpr int kPut = 40;
  std::vector<std::string> theirs;
  for (int i = 0; i < kPut; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "sids.shp~tmp.%016x", 0x1000u + static_cast<unsigned>(i));
    theirs.push_back(folder.In(name));
  }
  ASSERT_EQ(AsUser([&] {
              for (const std::string& path : theirs)
                if (!TempDir::WriteAt(path, "theirs")) return "not put";
              return "put";
            }),
            "put");

  std::vector<std::string> messages;
  const std::string said = OpenEditAndSave(folder.Shp(), messages);
  ASSERT_EQ(messages.size(), 1u) << ::testing::PrintToString(messages);
  const std::string& text = messages[0];
  EXPECT_EQ(text.find("The files of \"" + folder.Shp() + "\" were opened as they are: "), 0u) << text;
  int named = 0;
  for (const std::string& path : theirs) {
    EXPECT_EQ(ReadFileBytes(path), "theirs") << path;
    named += text.find("\"" + path + "\" belongs to \"nobody\"") != std::string::npos ? 1 : 0;
  }
  EXPECT_EQ(named, static_cast<int>(kLeftAloneNamed)) << text;
  EXPECT_TRUE(text.ends_with("; and " + std::to_string(static_cast<std::size_t>(kPut) - kLeftAloneNamed) +
                             " more files were left alone likewise."))
      << text;
  EXPECT_EQ(said, "saved");
  EXPECT_EQ(FeatureCount(folder.Shp()), "100");
}

// Files at the layer's journal names (the fixed one, and names of their own,
// "sids.shp~set.<hex>") that read as no journal, of a user who could have
// written the layer's journals, beside the layer in a folder all may write:
// an open reads each that begins as a journal does at most once, however
// many looks it takes at the set's journals, and of one that does not no
// more than its first bytes. Anyone's: the user's own serve.
TEST(LayerSHPLeftFiles, FilesAtTheLayersJournalNamesAreReadAtMostOnceAnOpen) {
  if (BytesReadSoFar() < 0) GTEST_SKIP() << "the system does not tell the bytes read (/proc/self/io)";
  constexpr std::size_t kSize = std::size_t{1} << 20;
  struct TCase {
    const char* what;
    const char* head;  // its first bytes, the rest of kSize holding none
    bool read;         // read whole, once
  };
  const TCase cases[] = {{"beginning as a journal does", "file set replacement 2\n", true},
                         {"beginning otherwise", "", false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    const TempDir dir("journal_names_read");
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    for (const std::string& ext : kExts) fs::copy_file(FixturePath("sids" + ext), dir.path() / ("sids" + ext));
    const std::string shp = (dir.path() / "sids.shp").string();
    std::vector<std::string> planted = {shp + "~set"};
    for (int i = 0; i < 8; ++i) planted.push_back(shp + "~set.00000000000000a" + std::to_string(i));
    for (const std::string& path : planted) {
      ASSERT_TRUE(TempDir::WriteAt(path, c.head));
      ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(kSize)), 0);
    }
    const auto responder = std::make_shared<ScriptedResponder>();
    const ScopedDialogResponder scripted(responder);
    const long long before = BytesReadSoFar();
    EXPECT_NE(OpenLayer(shp)->GetShape(1), nullptr);
    const long long read = BytesReadSoFar() - before;
    // The layer's own files and the rest of the open read a few hundred KiB:
    // well under one more read of a planted file.
    if (c.read) {
      EXPECT_GE(read, static_cast<long long>(planted.size() * kSize));
      EXPECT_LT(read, static_cast<long long>((planted.size() + 1) * kSize));
    } else {
      EXPECT_LT(read, static_cast<long long>(kSize));
    }
  }
}

// In the superuser's shared folder with the sticky bit, another user's
// file or pipe at the (older, fixed) name of a journal's work file, or at
// the journal's own fixed name: the save of the layer and an export beside
// it both go on, each journal (or its work file) made at a name of its
// own, and what stands there stays as it was.
TEST(LayerSHPLeftFiles, AnotherUsersFileOrPipeAtTheJournalsWorkNameNeverStopsASaveOrAnExport) {
  if (!Superuser()) GTEST_SKIP() << "needs another user";
  for (const char* ending : {"~set~tmp", "~set"}) {
    for (const bool pipe : {false, true}) {
      for (const bool exported : {false, true}) {
        SCOPED_TRACE(std::string(ending) + (pipe ? ", a pipe" : ", an empty file") +
                     (exported ? ", an export" : ", a save"));
        const SharedLayerFolder folder(01777, 0);
        const std::string target = exported ? folder.In("out.shp") : folder.Shp();
        const std::string work = target + ending;
        ASSERT_EQ(AsUser([&] {
                    return (pipe ? ::mkfifo(work.c_str(), 0666) == 0 : TempDir::WriteAt(work, "")) ? "put" : "not put";
                  }).value_or(""),
                  "put");
        // What stands there, looked at without opening it (a pipe would wait).
        const auto look = [&work, pipe] {
          struct stat st {};
          if (::lstat(work.c_str(), &st) != 0) return std::string("nothing");
          return std::to_string(st.st_ino) + " " + OwnershipOf(work) + (pipe ? "" : " " + ReadFileBytes(work));
        };
        const std::string was = look();
        std::string said = "saved";
        if (exported) {
          ScopedDialogResponder quiet(std::make_shared<ScriptedResponder>());
          try {
            auto source = OpenLayer(folder.Shp());
            TGIS_LayerSHP out;
            out.SetPath(target);
            out.ImportLayer(source.get(), GisWorldExtent(), gisShapeTypeUnknown, "", false);
          } catch (const std::exception& e) {
            said = e.what();
          }
        } else {
          std::vector<std::string> messages;
          said = OpenEditAndSave(folder.Shp(), messages);
        }
        EXPECT_EQ(said, "saved");
        EXPECT_EQ(FeatureCount(target), "100");
        EXPECT_EQ(look(), was);
      }
    }
  }
}

// A user saves its layer in a shared folder with the sticky bit where a
// third user's file (one anyone may write, so that it is no live write's)
// stands at a name of a stopped save's work file, which the saving user may
// not remove: the open tells it, with its owner, and the
// save goes on beside it, never a bare failure naming no file.
TEST(LayerSHPLeftFiles, AThirdUsersFileTheSavingUserCannotRemoveNeverBlocksTheSave) {
  if (!Superuser()) GTEST_SKIP() << "needs another user";
  constexpr uid_t kThirdUser = 65533;
  const SharedLayerFolder folder(01777, kOtherUser);
  const std::string third = folder.In("sids.prj~tmp.00ab");
  ASSERT_EQ(AsUser([&] {
              return TempDir::WriteAt(third, "the third user's") && ::chmod(third.c_str(), 0666) == 0 ? "put"
                                                                                                       : "not put";
            },
                   kThirdUser, kThirdUser),
            "put");
  const std::optional<std::string> said = AsUser([&] {
    std::vector<std::string> messages;
    std::string all = OpenEditAndSave(folder.Shp(), messages);
    for (const std::string& m : messages) all += "\n" + m;
    return all;
  });
  ASSERT_TRUE(said.has_value());
  EXPECT_EQ(said->substr(0, said->find('\n')), "saved") << *said;
  EXPECT_NE(said->find("\"" + third + "\" belongs to " + UserNameWords(kThirdUser)), std::string::npos) << *said;
  EXPECT_EQ(ReadFileBytes(third), "the third user's");
  EXPECT_EQ(OwnershipOf(folder.Shp()), OwnershipLike(0644, kOtherUser, kOtherGroup));
}

// A user who is not the superuser saves its layer in the superuser's
// folder with the sticky bit, where a third user has put a link to a file
// of its own that anyone may write, at a work name the saving user may not
// remove. At a member's new file's name the link is neither removed nor
// followed, the open names it with its owner, and the save goes on beside
// it; at the journal's work name too, the journal made at a name of its own.
TEST(LayerSHPLeftFiles, AThirdUsersLinkAtAWorkNameIsNeitherRemovedNorFollowed) {
  if (!Superuser()) GTEST_SKIP() << "needs another user";
  constexpr uid_t kThirdUser = 65533;
  const struct {
    const char* name;
    bool refused;
  } cases[] = {{"sids.dbf~tmp.00ab", false}, {"sids.shp~set~tmp", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const SharedLayerFolder folder(01777, kOtherUser);
    const std::string target = folder.In("third.dat");
    const std::string link = folder.In(c.name);
    ASSERT_EQ(AsUser([&] {
                return TempDir::WriteAt(target, "the third user's") && ::chmod(target.c_str(), 0666) == 0 &&
                               ::symlink(target.c_str(), link.c_str()) == 0
                           ? "put"
                           : "not put";
              },
                     kThirdUser, kThirdUser),
              "put");
    const std::string targetBefore = PlantedLinks::Fingerprint(target);
    const auto setBefore = folder.Set();
    const std::optional<std::string> said = AsUser([&] {
      std::vector<std::string> messages;
      std::string all = OpenEditAndSave(folder.Shp(), messages);
      for (const std::string& m : messages) all += "\n" + m;
      return all;
    });
    ASSERT_TRUE(said.has_value());
    EXPECT_TRUE(IsLink(link));
    EXPECT_EQ(fs::read_symlink(link).string(), target);
    EXPECT_EQ(PlantedLinks::Fingerprint(target), targetBefore);
    const std::string named = "\"" + link + "\" belongs to " + UserNameWords(kThirdUser);
    if (c.refused) {
      EXPECT_EQ(said->find("Cannot write \"" + folder.Shp() + "\": " + named +
                           " and stands at the name of this write's journal"),
                0u)
          << *said;
      EXPECT_EQ(folder.Set(), setBefore);
    } else {
      EXPECT_EQ(said->substr(0, said->find('\n')), "saved") << *said;
      const std::size_t at = said->find(named);
      EXPECT_NE(at, std::string::npos) << *said;
      EXPECT_EQ(said->find(named, at + 1), std::string::npos) << *said;
      EXPECT_NE(folder.Set(), setBefore);
      EXPECT_EQ(OwnershipOf(folder.Shp()), OwnershipLike(0644, kOtherUser, kOtherGroup));
      EXPECT_EQ(FeatureCount(folder.Shp()), "100");
    }
  }
}

namespace {

// The user's own layer in a folder of its own: the fixture's counties as
// "sids", the table reached through the link "sids.dbf" to "census.dbf"
// where linkedTable.
class OwnLayerFolder {
 public:
  explicit OwnLayerFolder(bool linkedTable) {
    for (const std::string& ext : kExts) {
      const bool linked = linkedTable && ext == ".dbf";
      fs::copy_file(FixturePath("sids" + ext), In(linked ? "census.dbf" : "sids" + ext));
      if (linked) fs::create_symlink("census.dbf", In("sids.dbf"));
    }
  }
  std::string In(const std::string& name) const { return dir_ / name; }
  std::string Shp() const { return In("sids.shp"); }
  std::map<std::string, std::string> Set() const {
    std::map<std::string, std::string> set;
    for (const std::string& ext : kExts) set[ext] = PlantedLinks::Fingerprint(In("sids" + ext));
    return set;
  }

 private:
  TempDir dir_{"shp_refused_write"};
};

std::string SwapFolder;

// Right before the save moves the table's new file into place (the ".shp"
// and ".shx" moved already), another program swaps that new file's name for
// a hard link of another file. The save is refused and says the files are
// as they were, and they are: the moved members are put back from their
// backups by identity, the journal is gone, the linked file is untouched.
// The next save then writes the set whole, with no box and no "File
// exists". Both saves run as the user given (the folder and its files that
// user's), or as this program's user. failPutBack: the first putting back
// of the ".shp" fails (an I/O error), so that the save's commit keeps its
// journal and the save's own look at it, judged as that user's own, puts
// the old set back.
void RefusedAfterItsMovesBeganThenSavedAgain(std::optional<uid_t> user, bool failPutBack) {
  const OwnLayerFolder folder(false);
  const std::string other = folder.In("other.dat");
  ASSERT_TRUE(TempDir::WriteAt(other, "another program's file"));
  if (user) {
    const std::string in = folder.In("");
    ASSERT_EQ(::chmod(in.c_str(), 0755), 0);
    for (const std::string& path : {in, folder.In("sids.shp"), folder.In("sids.shx"), folder.In("sids.dbf"), other})
      ASSERT_EQ(::chown(path.c_str(), *user, kOtherGroup), 0) << path;
  }
  // Runs a save as the user, giving what it said.
  const auto asUser = [&user](const std::function<std::string()>& save) {
    return user ? AsUser(save, *user, kOtherGroup).value_or("the user's save did not end") : save();
  };
  const std::string otherBefore = PlantedLinks::Fingerprint(other);
  const auto setBefore = folder.Set();
  SwapFolder = folder.In("");
  static bool swapped;
  static bool putBackFails;
  swapped = false;
  putBackFails = failPutBack;
  const TFileChangeHook swap = [](TFileChange change, const std::string& path) {
    if (swapped && putBackFails && change == TFileChange::Rename && path == SwapFolder + "sids.shp") {
      putBackFails = false;
      return EIO;
    }
    if (swapped || change != TFileChange::Rename || path != SwapFolder + "sids.dbf") return 0;
    for (const auto& entry : fs::directory_iterator(SwapFolder)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("sids.dbf~tmp.", 0) != 0) continue;
      const std::string temp = entry.path().string();
      const std::string aside = temp + ".x";
      swapped = ::link((SwapFolder + "other.dat").c_str(), aside.c_str()) == 0 &&
                ::rename(aside.c_str(), temp.c_str()) == 0;
    }
    return 0;
  };
  const std::string said = asUser([&swap] {
    std::vector<std::string> messages;
    const std::string said = OpenEditAndSave(SwapFolder + "sids.shp", messages, swap);
    return swapped && !putBackFails ? said : "not swapped or not failed: " + said;
  });
  EXPECT_EQ(said.find("Cannot write \"" + folder.In("sids.dbf") + "\": the name of the new file written for it"), 0u)
      << said;
  EXPECT_NE(said.find("; the files are as they were"), std::string::npos) << said;
  EXPECT_EQ(folder.Set(), setBefore);
  EXPECT_EQ(PlantedLinks::Fingerprint(other), otherBefore);
  EXPECT_FALSE(fs::exists(FileSetJournalPath(folder.Shp())));
  EXPECT_EQ(FeatureCount(folder.Shp()), "100");

  // The other program takes its link away again.
  for (const auto& entry : fs::directory_iterator(SwapFolder))
    if (entry.path().filename().string().rfind("sids.dbf~tmp.", 0) == 0) fs::remove(entry.path());
  EXPECT_EQ(asUser([] {
              std::vector<std::string> messages;
              std::string all = OpenEditAndSave(SwapFolder + "sids.shp", messages);
              for (const std::string& m : messages) all += "\n" + m;
              return all;
            }),
            "saved");
  EXPECT_NE(folder.Set(), setBefore);
  EXPECT_FALSE(fs::exists(FileSetJournalPath(folder.Shp())));
  EXPECT_EQ(FeatureCount(folder.Shp()), "100");
  if (user) {
    EXPECT_EQ(OwnershipOf(folder.Shp()), OwnershipLike(0644, *user, kOtherGroup));
  }
}

}  // namespace

TEST(LayerSHPLeftFiles, ASaveRefusedAfterItsMovesBeganPutsTheOldFilesBack) {
  for (const bool failPutBack : {false, true}) {
    SCOPED_TRACE(failPutBack ? "the first putting back fails" : "put back at once");
    RefusedAfterItsMovesBeganThenSavedAgain(std::nullopt, failPutBack);
  }
}

// The same, the layer and both saves another user's, who is not the
// superuser.
TEST(LayerSHPLeftFiles, ASaveOfAnotherUserRefusedAfterItsMovesBeganPutsTheOldFilesBack) {
  if (!Superuser()) GTEST_SKIP() << "needs another user";
  for (const bool failPutBack : {false, true}) {
    SCOPED_TRACE(failPutBack ? "the first putting back fails" : "put back at once");
    RefusedAfterItsMovesBeganThenSavedAgain(kOtherUser, failPutBack);
  }
}

// A save whose first move fails once with an I/O error, the table reached
// through a link to "census.dbf": its own retry finishes the moves, judged
// with the set's members, so the save says it saved with no box of an
// interrupted save, and the table is new at once (no journal left for the
// next open).
TEST(LayerSHPLeftFiles, ASaveWhoseFirstMoveFailsOnceFinishesItWithoutABox) {
  const OwnLayerFolder folder(true);
  const std::string tableBefore = PlantedLinks::Fingerprint(folder.In("census.dbf"));
  SwapFolder = folder.In("");
  static bool failed;
  failed = false;
  const TFileChangeHook failOnce = [](TFileChange change, const std::string& path) {
    if (failed || change != TFileChange::Rename || path != SwapFolder + "sids.shp") return 0;
    failed = true;
    return EIO;
  };
  std::vector<std::string> messages;
  EXPECT_EQ(OpenEditAndSave(folder.Shp(), messages, failOnce), "saved");
  ASSERT_TRUE(failed);
  EXPECT_TRUE(messages.empty()) << messages.front();
  EXPECT_FALSE(fs::exists(FileSetJournalPath(folder.Shp())));
  EXPECT_NE(PlantedLinks::Fingerprint(folder.In("census.dbf")), tableBefore);
  EXPECT_TRUE(fs::is_symlink(folder.In("sids.dbf")));
  EXPECT_EQ(FeatureCount(folder.Shp()), "100");
}

// The other user's layer in its own folder (0755), saved by the superuser;
// right before the table's new file moves into place, that user swaps the
// new file's name for a hard link of a file of its own. The save says the
// files are as they were, and they are, byte for byte with their owners;
// the linked file is untouched. Once that user takes its link away, the
// superuser's next open shows no box and a second save writes the set with
// the user's owner, never refused with a bare "File exists".
TEST(LayerSHPLeftFiles, AnotherUsersLayerWhoseSaveIsRefusedAfterItsMovesBeganIsTheOldOne) {
  if (!Superuser()) GTEST_SKIP() << "needs another user";
  const SharedLayerFolder folder(0755, kOtherUser);
  ASSERT_EQ(::chown(folder.Path().c_str(), kOtherUser, kOtherGroup), 0);
  static std::string linked;
  linked = folder.In("linked.dat");
  ASSERT_TRUE(PutAsOther(linked, "the other user's own"));
  const std::string linkedBefore = PlantedLinks::Fingerprint(linked);
  const auto setBefore = folder.Set();
  SwapFolder = folder.In("");
  static bool swapped;
  swapped = false;
  const TFileChangeHook swap = [](TFileChange change, const std::string& path) {
    if (swapped || change != TFileChange::Rename || path != SwapFolder + "sids.dbf") return 0;
    swapped = AsUser([] {
                for (const auto& entry : fs::directory_iterator(SwapFolder)) {
                  const std::string temp = entry.path().string();
                  if (entry.path().filename().string().rfind("sids.dbf~tmp.", 0) != 0) continue;
                  const std::string aside = temp + ".x";
                  if (::link(linked.c_str(), aside.c_str()) == 0 && ::rename(aside.c_str(), temp.c_str()) == 0)
                    return "swapped";
                }
                return "not swapped";
              }).value_or("") == "swapped";
    return 0;
  };
  std::vector<std::string> messages;
  const std::string said = OpenEditAndSave(folder.Shp(), messages, swap);
  ASSERT_TRUE(swapped);
  EXPECT_TRUE(messages.empty()) << messages.front();
  EXPECT_EQ(said.find("Cannot write \"" + folder.In("sids.dbf") + "\": the name of the new file written for it"), 0u)
      << said;
  EXPECT_NE(said.find("; the files are as they were"), std::string::npos) << said;
  EXPECT_EQ(folder.Set(), setBefore);
  EXPECT_EQ(PlantedLinks::Fingerprint(linked), linkedBefore);
  EXPECT_FALSE(fs::exists(FileSetJournalPath(folder.Shp())));
  EXPECT_EQ(FeatureCount(folder.Shp()), "100");

  // The other user's second name of its file stays at the work name: no
  // stopped save of the layer's made it, so the next open leaves it, both
  // names byte for byte, names it once with its owner, and tells of no
  // interrupted save; the save after makes its own files beside it.
  std::string second;
  for (const auto& entry : fs::directory_iterator(SwapFolder))
    if (entry.path().filename().string().rfind("sids.dbf~tmp.", 0) == 0) second = entry.path().string();
  ASSERT_FALSE(second.empty());
  messages.clear();
  EXPECT_EQ(OpenEditAndSave(folder.Shp(), messages), "saved");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages.front().find("\"" + second + "\" belongs to \"nobody\" and has another name"), std::string::npos)
      << messages.front();
  EXPECT_EQ(messages.front().find(second, messages.front().find(second) + 1), std::string::npos) << messages.front();
  EXPECT_EQ(messages.front().find("interrupted save"), std::string::npos) << messages.front();
  EXPECT_EQ(PlantedLinks::Fingerprint(second), linkedBefore);
  EXPECT_EQ(PlantedLinks::Fingerprint(linked), linkedBefore);
  EXPECT_FALSE(fs::exists(FileSetJournalPath(folder.Shp())));
  for (const std::string& ext : kExts)
    EXPECT_EQ(OwnershipOf(folder.In("sids" + ext)), OwnershipLike(0644, kOtherUser, kOtherGroup)) << ext;
  EXPECT_EQ(FeatureCount(folder.Shp()), "100");
}

// An older save of the user's, which kept no journal, stopped with the
// table set aside and its new table unfinished: the open puts the old table
// back and removes the unfinished one (only in a folder no other user may
// write: the user's own). Just before that removal another program of the
// user's puts a file or a link at its name: it is not what the open judged,
// and stays, named once with its owner, while the old table is back.
TEST(LayerSHPLeftFiles, ABareLeftoverSwappedJustBeforeItsRemovalStays) {
  if (!Superuser()) GTEST_SKIP() << "needs to give the files their owner";
  for (const bool theirsIsLink : {false, true}) {
    SCOPED_TRACE(theirsIsLink ? "swapped for a link" : "swapped for a file");
    const SharedLayerFolder folder(0755, ::geteuid());
    const auto setBefore = folder.Set();
    const std::string precious = folder.In("precious.dat");
    ASSERT_TRUE(TempDir::WriteAt(precious, "the user's own"));
    ASSERT_EQ(::rename(folder.In("sids.dbf").c_str(), folder.In("sids.dbf~").c_str()), 0);
    const std::string temp = folder.In("sids.dbf~tmp");
    ASSERT_TRUE(TempDir::WriteAt(temp, "an unfinished table"));
    std::vector<std::string> messages;
    {
      const StepAtChange swap(TFileChange::Remove, "sids.dbf~tmp", [&temp, &precious, theirsIsLink] {
        if (::rename(temp.c_str(), (temp + ".aside").c_str()) != 0) return EIO;
        const bool put = theirsIsLink ? ::symlink(precious.c_str(), temp.c_str()) == 0
                                      : TempDir::WriteAt(temp, "theirs");
        return put ? 0 : EIO;
      });
      auto responder = std::make_shared<ScriptedResponder>();
      ScopedDialogResponder scripted(responder);
      EXPECT_NO_THROW(OpenLayer(folder.Shp()));
      EXPECT_TRUE(swap.Ran());
      for (const MessageBoxRequest& m : responder->messages) messages.push_back(m.text);
    }
    EXPECT_EQ(theirsIsLink ? "-> " + fs::read_symlink(temp).string() : ReadFileBytes(temp),
              theirsIsLink ? "-> " + precious : "theirs");
    EXPECT_EQ(ReadFileBytes(precious), "the user's own");
    EXPECT_EQ(OwnershipOf(folder.In("sids.dbf")), setBefore.at(".dbf").substr(setBefore.at(".dbf").rfind(", ") + 2));
    EXPECT_EQ(FeatureCount(folder.Shp()), "100");
    ASSERT_EQ(messages.size(), 1u);
    const std::string named = "\"" + temp + "\" belongs to " + UserNameWords(::geteuid());
    const std::size_t at = messages.front().find(named);
    EXPECT_NE(at, std::string::npos) << messages.front();
    EXPECT_EQ(messages.front().find(named, at + 1), std::string::npos) << messages.front();
  }
}

namespace {

// Runs shell-like steps as the user uid (root's steps run here): each
// renames from to to, in folder; "put" for an empty from.
bool RenamesAs(uid_t uid, const std::vector<std::pair<std::string, std::string>>& renames) {
  const auto work = [&renames] {
    for (const auto& [from, to] : renames)
      if (::rename(from.c_str(), to.c_str()) != 0) return std::string("not moved: ") + from + " " + std::strerror(errno);
    return std::string("moved");
  };
  return (uid == ::geteuid() ? std::optional<std::string>(work()) : AsUser(work, uid, kOtherGroup)).value_or("") ==
         "moved";
}

// Snapshot of the folder, where a pipe or folder stands only by its kind
// and owner (a pipe is never read).
std::map<std::string, std::string> SnapshotNeverWaiting(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(folder)) {
    const fs::file_status st = e.symlink_status();
    if (fs::is_regular_file(st) || fs::is_symlink(st)) continue;
    files[e.path().filename().string()] = (fs::is_fifo(st) ? "pipe, " : "folder, ") + OwnershipOf(e.path().string());
  }
  for (const auto& e : fs::directory_iterator(folder)) {
    const fs::file_status st = e.symlink_status();
    if (!fs::is_regular_file(st) && !fs::is_symlink(st)) continue;
    const std::string name = e.path().filename().string();
    if (fs::is_symlink(st)) {
      files[name] = "-> " + fs::read_symlink(e.path()).string();
      continue;
    }
    const std::string bytes = ReadFileBytes(e.path().string());
    files[name] = std::to_string(bytes.size()) + " bytes, hash " + std::to_string(std::hash<std::string>{}(bytes)) +
                  ", " + OwnershipOf(e.path().string());
  }
  return files;
}

// What an open of the layer at shp said (its boxes, one a line) and raised
// ("raised: " and its words, last).
std::string OpenAndTell(const std::string& shp) {
  auto responder = std::make_shared<ScriptedResponder>();
  ScopedDialogResponder scripted(responder);
  std::string said;
  try {
    OpenLayer(shp);
  } catch (const std::exception& e) {
    said = std::string("raised: ") + e.what();
  }
  std::string told;
  for (const MessageBoxRequest& m : responder->messages) told += m.text + "\n";
  return told + said;
}

}  // namespace

// The user's layer in a team folder (all may write it, or its group with
// the other user in it) beside the user's "sids.cpg" (0666) and its
// "secret.txt" (0600). The other user renames the main file to its waiting
// name, the user's "other.txt" to the main file's backup and the secret to
// the code page file's waiting name, as an older save without a journal
// leaves its files. The open finishes nothing there: every file stays
// where it is, the secret keeps its bits, and the user is told which files
// were left. So in a folder whose bits let only its owner write it but
// whose access list lets the other user (the list's mask shows in its
// group bits). In the user's own folder the same renames, made by the user,
// are finished only where the waiting file is no more private than the
// file whose bits it would take: the secret is left; a code page file as
// open as the one it replaces comes in.
TEST(LayerSHPLeftFiles, AnOlderSavesBareLeftoversAreFinishedOnlyInAFolderNoOtherUserMayWrite) {
  if (!Superuser()) GTEST_SKIP() << "needs another user";
  struct TCase {
    const char* what;
    unsigned mode;   // of the folder (its group the other user's)
    const char* accessList;  // entries setfacl gives the folder, "" for none
    uid_t mover;     // who renames the files
    unsigned waitingMode;  // of the file renamed to the code page file's waiting name
    bool finished;
  };
  std::string notTried;
  for (const TCase& c : std::vector<TCase>{
           {"team folder all may write", 0777, "", kOtherUser, 0600, false},
           {"team folder its group may write, the other user in it", 0770, "", kOtherUser, 0600, false},
           {"the user's folder, an access list letting the other user write it, the waiting file as open as the one "
            "it replaces",
            0755, "u:65534:rwx", kOtherUser, 0666, false},
           {"the user's own folder, the waiting file more private than the one it replaces", 0755, "", 0, 0600, false},
           {"the user's own folder, the waiting file as open as the one it replaces", 0755, "", 0, 0666, true}}) {
    SCOPED_TRACE(c.what);
    const SharedLayerFolder folder(c.mode, 0);
    ASSERT_EQ(::chown(folder.Path().c_str(), 0, kOtherGroup), 0);
    ASSERT_EQ(::chmod(folder.Path().c_str(), c.mode), 0);
    if (*c.accessList != '\0') {
      if (const std::string why = AccessListsUnavailable(folder.Path()); !why.empty()) {
        notTried += std::string(c.what) + " not tried: " + why + "\n";
        continue;
      }
      ASSERT_EQ(SetAccessList(std::string("-m ") + c.accessList, folder.Path()), "");
    }
    const std::string cpg = folder.In("sids.cpg");
    ASSERT_TRUE(TempDir::WriteAt(cpg, "1252\n"));
    ASSERT_EQ(::chmod(cpg.c_str(), 0666), 0);
    const std::string secret = folder.In("secret.txt");
    ASSERT_TRUE(TempDir::WriteAt(secret, "UTF-8\nthe user's secret\n"));
    ASSERT_EQ(::chmod(secret.c_str(), c.waitingMode), 0);
    ASSERT_TRUE(TempDir::WriteAt(folder.In("other.txt"), "the user's other file"));
    ASSERT_TRUE(RenamesAs(c.mover, {{folder.Shp(), folder.Shp() + "~tmp"},
                                    {folder.In("other.txt"), folder.Shp() + "~"},
                                    {secret, cpg + "~tmp"}}));
    const auto before = Snapshot(folder.Path());

    const std::string told = OpenAndTell(folder.Shp());
    if (c.finished) {
      EXPECT_NE(told.find("the replacement was completed"), std::string::npos) << told;
      EXPECT_EQ(ReadFileBytes(cpg), "UTF-8\nthe user's secret\n");
      EXPECT_EQ(FeatureCount(folder.Shp()), "100");
      continue;
    }
    EXPECT_EQ(Snapshot(folder.Path()), before);
    EXPECT_EQ(OwnershipOf(cpg + "~tmp"), OwnershipLike(c.waitingMode, 0, 0));
    EXPECT_EQ(ReadFileBytes(cpg), "1252\n");
    EXPECT_EQ(told.find("the replacement was completed"), std::string::npos) << told;
    EXPECT_EQ(told.find("The files of \"" + folder.Shp() + "\" were opened as they are: "), 0u) << told;
    EXPECT_NE(told.find("\"" + cpg + "~tmp\" belongs to \"root\""), std::string::npos) << told;
    EXPECT_NE(told.find("it was left alone"), std::string::npos) << told;
  }
  if (!notTried.empty()) GTEST_SKIP() << notTried;
}

// An older save of the user's, which kept no journal, stopped with the
// table set aside and its new table unfinished, in the user's own folder:
// the open puts the old table back. At the very moment it renames the
// backup to the table's name, another program of the user's puts a table
// there: that one stays, never renamed over, the backup stays beside it,
// and the open names the table left.
TEST(LayerSHPLeftFiles, ABackupIsNeverPutBackOverAFilePutAtItsNameMeanwhile) {
  if (!Superuser()) GTEST_SKIP() << "needs to give the files their owner";
  const SharedLayerFolder folder(0755, ::geteuid());
  const std::string dbf = folder.In("sids.dbf");
  const std::string table = ReadFileBytes(dbf);
  ASSERT_EQ(::rename(dbf.c_str(), (dbf + "~").c_str()), 0);
  const std::string backupBefore = PlantedLinks::Fingerprint(dbf + "~");
  ASSERT_TRUE(TempDir::WriteAt(folder.In("sids.dbf~tmp"), "an unfinished table"));
  ino_t put = 0;
  std::string told;
  {
    const StepAtChange step(TFileChange::Rename, "sids.dbf", [&] {
      struct stat st {};
      if (!TempDir::WriteAt(dbf, table) || ::lstat(dbf.c_str(), &st) != 0) return EIO;
      put = st.st_ino;
      return 0;
    });
    told = OpenAndTell(folder.Shp());
    EXPECT_TRUE(step.Ran());
  }
  struct stat st {};
  ASSERT_EQ(::lstat(dbf.c_str(), &st), 0);
  EXPECT_EQ(st.st_ino, put);
  EXPECT_EQ(PlantedLinks::Fingerprint(dbf + "~"), backupBefore);
  EXPECT_NE(told.find("\"" + dbf + "\" belongs to " + UserNameWords(::geteuid()) + " and stands where its backup \"" +
                      dbf + "~\" was to be put back, which stays as it is: it was left alone"),
            std::string::npos)
      << told;
}

// The user's own older save, stopped without a journal in the user's
// folder with the sticky bit: the old main file and table set aside as
// backups, the whole new ones waiting, none in place. The other user puts
// something at the set's journal name: a file, a pipe, a folder or a link.
// That is no journal: it is left alone and told, and the leftovers are
// judged as without it, so in a folder others may write they are left as
// they are and told, never the new files removed as an unfinished save's.
// The user's own leftovers in the user's own folder are finished, with or
// without a file of the user's at the journal's name that is no journal,
// which stays.
TEST(LayerSHPLeftFiles, AnythingAtTheJournalsNameThatIsNoJournalLeavesTheLeftoversJudgedAsWithoutIt) {
  if (!Superuser()) GTEST_SKIP() << "needs another user";
  struct TCase {
    const char* what;
    unsigned mode;
    uid_t putter;
    std::function<int(const std::string&)> put;  // puts something at the journal's name; 0 or errno
    bool finished;
  };
  const auto file = [](const std::string& at) { return TempDir::WriteAt(at, "anything") ? 0 : EIO; };
  const auto pipe = [](const std::string& at) { return ::mkfifo(at.c_str(), 0644) == 0 ? 0 : errno; };
  const auto folderAt = [](const std::string& at) { return ::mkdir(at.c_str(), 0755) == 0 ? 0 : errno; };
  const auto link = [](const std::string& at) { return ::symlink("/etc/hostname", at.c_str()) == 0 ? 0 : errno; };
  for (const TCase& c : std::vector<TCase>{{"another user's file, sticky folder", 01777, kOtherUser, file, false},
                                           {"another user's pipe, sticky folder", 01777, kOtherUser, pipe, false},
                                           {"another user's folder, sticky folder", 01777, kOtherUser, folderAt, false},
                                           {"another user's link, sticky folder", 01777, kOtherUser, link, false},
                                           {"nothing, the user's own folder", 0755, 0, nullptr, true},
                                           {"the user's own file, the user's own folder", 0755, 0, file, true}}) {
    SCOPED_TRACE(c.what);
    const SharedLayerFolder folder(c.mode, 0);
    for (const std::string ext : {".shp", ".dbf"}) {
      const std::string member = folder.In("sids" + ext);
      fs::copy_file(member, member + "~tmp");
      ASSERT_EQ(::rename(member.c_str(), (member + "~").c_str()), 0);
    }
    const std::string journal = FileSetJournalPath(folder.Shp());
    if (c.put) {
      const std::optional<std::string> put =
          c.putter == 0 ? std::optional<std::string>(std::to_string(c.put(journal)))
                        : AsUser([&] { return std::to_string(c.put(journal)); });
      ASSERT_EQ(put.value_or("not run"), "0");
    }
    const auto before = SnapshotNeverWaiting(folder.Path());

    const std::string told = OpenAndTell(folder.Shp());
    EXPECT_EQ(told.find("unfinished files were removed"), std::string::npos) << told;
    if (c.finished) {
      EXPECT_NE(told.find("the replacement was completed"), std::string::npos) << told;
      EXPECT_EQ(FeatureCount(folder.Shp()), "100");
      // The user's own file there stays as it was: the journal that
      // finished the save took a name of its own beside it.
      EXPECT_EQ(fs::exists(fs::symlink_status(journal)), c.put != nullptr);
      if (c.put) {
        EXPECT_EQ(ReadFileBytes(journal), "anything");
      }
      for (const auto& e : fs::directory_iterator(folder.Path()))
        EXPECT_FALSE(IsFileSetJournalName(e.path().filename().string()) && e.path().string() != journal)
            << e.path();
      continue;
    }
    EXPECT_EQ(SnapshotNeverWaiting(folder.Path()), before);
    EXPECT_EQ(told.find("The files of \"" + folder.Shp() + "\" were opened as they are: \"" + journal +
                        "\" belongs to \"nobody\" and is no journal of this program's"),
              0u)
        << told;
    for (const std::string name : {"sids.shp~tmp", "sids.dbf~tmp", "sids.shp~", "sids.dbf~"})
      EXPECT_NE(told.find("\"" + folder.In(name) + "\" belongs to \"root\""), std::string::npos) << name << told;
  }
}

namespace {

// The index of the layer at shp with its first two entries swapped: the
// first two records read in each other's place.
std::string IndexWithFirstTwoSwapped(const std::string& shx) {
  std::string bytes = ReadFileBytes(shx);
  if (bytes.size() < 116) throw std::runtime_error("no two records in " + shx);
  std::string first = bytes.substr(100, 8);
  bytes.replace(100, 8, bytes.substr(108, 8));
  bytes.replace(108, 8, first);
  return bytes;
}

}  // namespace

// The user's layer in its folder with the sticky bit has no index and no
// code page file; the other user puts its own "sids.shx" there, with the
// first two records' entries swapped, and its own "sids.cpg" (0666). The
// open reads neither (and says so, naming each and its owner). Neither is
// one of the layer's, so the save takes neither: it is refused in words
// naming the index and its owner, before anything is written, and leaves
// the folder as it was (where it gave the new code page file that user's
// owner, or set those files aside without a word). The other user's
// table put in place of the user's refuses the open in words, as where the
// table is missing, in a folder with the sticky bit; in one everybody may
// write without it, where that user could have replaced the main file as
// well, the table is the layer's. The other user's spatial index file (one
// giving a single shape wherever a search looks) is neither read nor
// written: the layer, whose viewer uses indexes, uses none, says so, and
// its save leaves that file as it is.
TEST(LayerSHPLeftFiles, AnotherUsersFileAtAMembersNameIsNotTheLayers) {
  if (!Superuser()) GTEST_SKIP() << "needs another user";
  {
    SCOPED_TRACE("the other user's index and code page file, sticky folder");
    const SharedLayerFolder folder(01777, 0);
    const std::string shx = folder.In("sids.shx");
    const std::string swapped = IndexWithFirstTwoSwapped(shx);
    fs::remove(shx);
    ASSERT_TRUE(PutAsOther(shx, swapped));
    const std::string cpg = folder.In("sids.cpg");
    ASSERT_EQ(AsUser([&] {
                return TempDir::WriteAt(cpg, "UTF-8\n") && ::chmod(cpg.c_str(), 0666) == 0 ? "put" : "not put";
              }),
              "put");
    const std::map<std::string, std::string> before = Snapshot(folder.Path());
    std::vector<std::string> messages;
    const std::string said = OpenEditAndSave(folder.Shp(), messages);
    EXPECT_NE(said.find("Cannot write \"" + shx + "\": it belongs to \"nobody\", who may have put it there, in \"" +
                        folder.Path() + "\", a folder others may write, but may not replace the files of others "
                        "there, so it is none of the set's files: it was left alone and nothing was written"),
              std::string::npos)
        << said;
    EXPECT_EQ(Snapshot(folder.Path()), before);
    std::string told;
    for (const std::string& m : messages) told += m + "\n";
    for (const std::string& member : {shx, cpg})
      EXPECT_NE(told.find("\"" + member + "\" of \"" + folder.Shp() + "\" was not read: it belongs to \"nobody\", "
                          "neither this program's user nor the owner of \"" + folder.Shp() + "\""),
                std::string::npos)
          << member << "\n" << told;
  }
  {
    SCOPED_TRACE("the other user's table, the superuser's own folder");
    // A folder no other user may write: the table given to another user is
    // the layer's all the same (no one else could have put it there).
    const SharedLayerFolder folder(0755, 0);
    const std::string dbf = folder.In("sids.dbf");
    ASSERT_EQ(::chown(dbf.c_str(), kOtherUser, kOtherGroup), 0);
    EXPECT_EQ(OpenAndTell(folder.Shp()), "");
  }
  {
    SCOPED_TRACE("the other user's table, a folder everybody may write");
    // Without the sticky bit that user could have replaced the main file as
    // well: its table is the layer's.
    const SharedLayerFolder folder(0777, 0);
    const std::string dbf = folder.In("sids.dbf");
    const std::string table = ReadFileBytes(dbf);
    ASSERT_EQ(AsUser([&] { return ::unlink(dbf.c_str()) == 0 && TempDir::WriteAt(dbf, table) ? "put" : "not put"; }),
              "put");
    EXPECT_EQ(OpenAndTell(folder.Shp()), "");
  }
  {
    SCOPED_TRACE("the other user's table, sticky folder");
    const SharedLayerFolder folder(01777, 0);
    const std::string dbf = folder.In("sids.dbf");
    const std::string table = ReadFileBytes(dbf);
    ASSERT_EQ(::unlink(dbf.c_str()), 0);
    ASSERT_TRUE(PutAsOther(dbf, table));
    const std::string told = OpenAndTell(folder.Shp());
    EXPECT_EQ(told, "raised: Cannot open " + dbf + ": it belongs to \"nobody\", neither this program's user nor the "
                    "owner of \"" + folder.Shp() + "\", in \"" + folder.Path() +
                    "\", a folder others may write, so it is not taken for one of the layer's files");
  }
  {
    SCOPED_TRACE("the other user's spatial index file, sticky folder, the viewer using indexes");
    const SharedLayerFolder folder(01777, 0);
    const std::string rtree = folder.In("sids.shp.rtree");
    // An index that gives one shape wherever a search looks.
    ASSERT_EQ(AsUser([&] {
                try {
                  TGIS_RTree tree(rtree);
                  tree.Insert(GisMakeExtent(-1e6, -1e6, 1e6, 1e6), 1);
                } catch (const std::exception& e) {
                  return std::string("not put: ") + e.what();
                }
                return std::string("put");
              }),
              "put");
    const std::string before = PlantedLinks::Fingerprint(rtree);
    ASSERT_NE(before.find(OwnershipLike(0644, kOtherUser, kOtherGroup)), std::string::npos) << before;
    auto responder = std::make_shared<ScriptedResponder>();
    ScopedDialogResponder scripted(responder);
    {
      TestViewer viewer;
      viewer.UseRTree = true;
      auto layer = OpenLayer(folder.Shp(), &viewer);
      EXPECT_EQ(layer->RTree(), nullptr);
      layer->GetShape(1)->MakeEditable()->SetField("NAME", Variant("Edited"));
      EXPECT_NO_THROW(layer->SaveData());
      EXPECT_EQ(layer->RTree(), nullptr);
    }
    EXPECT_EQ(PlantedLinks::Fingerprint(rtree), before);
    EXPECT_FALSE(fs::exists(fs::symlink_status(rtree + "~")));
    ASSERT_EQ(responder->messages.size(), 1u);
    EXPECT_EQ(responder->messages[0].text,
              "The spatial index file \"" + rtree + "\" of \"" + folder.Shp() + "\" was not read: it belongs to "
              "\"nobody\", neither this program's user nor the owner of \"" + folder.Shp() + "\", in \"" +
              folder.Path() + "\", a folder others may write, so it is not taken for one of the layer's files. The "
              "layer's shapes are found without it.");
    EXPECT_EQ(FeatureCount(folder.Shp()), "100");
  }
}

// Analyst B's layer, where analyst A put a table of A's own in place of
// B's (as a merge or a copy does) and a code page file beside it. Where A
// could have replaced B's main file itself (the team's folder, 2770, whose
// group A is in; a folder everybody may write, without the sticky bit), A's
// files are the layer's: B's open reads them without a word, and B's save
// goes through. Where A could not (a folder with the sticky bit), or the
// table is a stranger's, not in the team, the open is refused as before.
// Where the team's group is given at login only, listed nowhere, A's right
// cannot be shown: refused, in words that say the group must be listed.
TEST(LayerSHPLeftFiles, ATeammatesTableIsTheLayersWhereItsOwnerCouldHaveReplacedTheMainFile) {
  if (!Superuser()) GTEST_SKIP() << "needs other users";
  const struct {
    const char* what;
    unsigned folderMode;
    uid_t tableOwner;
    bool layers;              // else refused
    bool teamListed = true;   // else the team's group is B's from login alone
    bool unlistedTold = false;  // the refusal says the team's group must be listed
  } cases[] = {
      {"A's table, the team's folder", 02770, kAnalystA, true},
      {"A's table, a folder everybody may write", 0777, kAnalystA, true},
      {"A's table, a folder with the sticky bit", 01777, kAnalystA, false},
      {"a stranger's table, the team's folder", 02770, kStranger, false, true, true},
      {"A's table, the team's folder, its group given at login only", 02770, kAnalystA, false, false, true},
      {"A's table, a folder with the sticky bit, its group given at login only", 01777, kAnalystA, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const SharedLayerFolder folder(0755, 0);
    MakeTeamFolder(folder, c.folderMode, kAnalystB);
    const std::string dbf = folder.In("sids.dbf");
    const std::string cpg = folder.In("sids.cpg");
    const std::string table = ReadFileBytes(dbf);
    ASSERT_EQ(::unlink(dbf.c_str()), 0);
    ASSERT_TRUE(TempDir::WriteAt(dbf, table));
    ASSERT_TRUE(TempDir::WriteAt(cpg, "UTF-8\n"));
    GiveToTeamMember(dbf, c.tableOwner);
    GiveToTeamMember(cpg, c.tableOwner);
    const auto openAndSave = [&] {
      const std::string told = OpenAndTell(folder.Shp());
      if (!told.empty()) return told;
      std::vector<std::string> messages;
      std::string saved = OpenEditAndSave(folder.Shp(), messages);
      for (const std::string& m : messages) saved += "\n" + m;
      return saved;
    };
    const std::string said = c.teamListed ? AsAnalyst(kAnalystB, openAndSave)
                                          : AsUser(openAndSave, kAnalystB, kTeam, {kTeam}).value_or("did not run");
    if (said == kNoTeamListing) GTEST_SKIP() << said;
    if (c.layers) {
      EXPECT_EQ(said, "saved");
      continue;
    }
    EXPECT_EQ(said.rfind("raised: Cannot open " + dbf + ": it belongs to ", 0), 0u) << said;
    EXPECT_NE(said.find("neither this program's user nor the owner of \"" + folder.Shp() + "\""), std::string::npos)
        << said;
    EXPECT_EQ(said.find("a team's group must be listed in the group file or the directory service") !=
                  std::string::npos,
              c.unlistedTold)
        << said;
    EXPECT_EQ(ReadFileBytes(dbf), table);
  }
}

// The user's layer in a folder others may write, its table gone; the other
// user puts its own table there, at the table's name, or as "evil.dbf" with
// its own link at the table's name leading to it. The link is judged for
// the file it leads to, as that file standing at the name is: with the
// sticky bit refused in words, and where the rule reads such a file as the
// layer's, read the same way; the save never replaces the other user's
// file. The user's own link at the table's name, to a table of its own, is
// followed and saved through.
TEST(LayerSHPLeftFiles, AnotherUsersLinkAtAMembersNameIsJudgedForTheFileItLeadsTo) {
  if (!Superuser()) GTEST_SKIP() << "needs another user";
  enum class TPut { Plain, OthersLink, OwnLink };
  const struct {
    const char* what;
    unsigned mode;
    TPut put;
  } cases[] = {{"the other user's table, sticky folder", 01777, TPut::Plain},
               {"the other user's link to its own table, sticky folder", 01777, TPut::OthersLink},
               {"the other user's table, team folder", 0777, TPut::Plain},
               {"the other user's link to its own table, team folder", 0777, TPut::OthersLink},
               {"the user's own link to its own table, sticky folder", 01777, TPut::OwnLink}};
  // What the open and save said where the other user's table stood at the
  // name itself, by folder mode: the link must say the same.
  std::map<unsigned, std::string> plainSaid;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const SharedLayerFolder folder(c.mode, 0);
    const std::string dbf = folder.In("sids.dbf");
    const std::string evil = folder.In("evil.dbf");
    const std::string table = ReadFileBytes(dbf);
    fs::remove(dbf);
    if (c.put == TPut::Plain) {
      ASSERT_TRUE(PutAsOther(dbf, table));
    } else if (c.put == TPut::OthersLink) {
      ASSERT_EQ(AsUser([&] { return TempDir::WriteAt(evil, table) && ::symlink("evil.dbf", dbf.c_str()) == 0
                                        ? "put" : "not put"; }),
                "put");
    } else {
      ASSERT_TRUE(TempDir::WriteAt(evil, table));
      ASSERT_EQ(::symlink("evil.dbf", dbf.c_str()), 0);
    }
    const std::string before = PlantedLinks::Fingerprint(c.put == TPut::Plain ? dbf : evil);
    std::vector<std::string> messages;
    const std::string said = OpenEditAndSave(folder.Shp(), messages);
    // The words with the folder's path, which each case makes anew, put by.
    std::string words = said;
    for (std::size_t at; (at = words.find(folder.Path())) != std::string::npos;)
      words.replace(at, folder.Path().size(), "<folder>");
    if (c.put == TPut::OwnLink) {
      EXPECT_EQ(said, "saved");
      EXPECT_TRUE(IsLink(dbf));
      EXPECT_NE(PlantedLinks::Fingerprint(evil), before);
      EXPECT_EQ(FeatureCount(folder.Shp()), "100");
      continue;
    }
    if (c.put == TPut::Plain) {
      plainSaid[c.mode] = words;
    } else {
      EXPECT_EQ(words, plainSaid.at(c.mode));
    }
    if (c.mode & S_ISVTX) {
      EXPECT_EQ(said, "opened: Cannot open " + dbf + ": it belongs to \"nobody\", neither this program's user nor "
                      "the owner of \"" + folder.Shp() + "\", in \"" + folder.Path() +
                      "\", a folder others may write, so it is not taken for one of the layer's files");
    }
    if (plainSaid.at(c.mode).starts_with("opened: ")) {
      EXPECT_EQ(PlantedLinks::Fingerprint(c.put == TPut::Plain ? dbf : evil), before);
    }
  }
}

// In the superuser's shared folder with the sticky bit, what stands at a
// member's backup name beside the superuser's layer and is no backup of
// its own (another user's file, a third user's, a folder) stays as it was:
// the save goes on, and says that old file was not kept, naming what stands
// there and whose it is, never a bare "Is a directory".
TEST(LayerSHPLeftFiles, AnotherUsersFileOrAFolderAtABackupNameIsLeftAloneAndTheSaveSaysSo) {
  if (!Superuser()) GTEST_SKIP() << "needs another user";
  constexpr uid_t kThirdUser = 65533;
  const struct {
    const char* what;
    const char* name;
    const char* member;
    uid_t owner;  // 0: a folder of the superuser's
  } cases[] = {{"another user's file", "sids.dbf~", "sids.dbf", kOtherUser},
               {"a third user's file", "sids.shp~", "sids.shp", kThirdUser},
               {"an empty folder", "sids.shp~", "sids.shp", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const SharedLayerFolder folder(01777, 0);
    const std::string backup = folder.In(c.name);
    if (c.owner == 0) {
      ASSERT_EQ(::mkdir(backup.c_str(), 0755), 0);
    } else {
      ASSERT_EQ(AsUser([&] { return TempDir::WriteAt(backup, "theirs") ? "put" : "not put"; }, c.owner, c.owner)
                    .value_or(""),
                "put");
    }
    const std::string before = OwnershipOf(backup);
    const auto setBefore = folder.Set();
    std::vector<std::string> messages;
    EXPECT_EQ(OpenEditAndSave(folder.Shp(), messages), "saved");
    EXPECT_NE(folder.Set(), setBefore);
    EXPECT_EQ(FeatureCount(folder.Shp()), "100");
    EXPECT_EQ(OwnershipOf(backup), before);
    if (c.owner != 0) {
      EXPECT_EQ(ReadFileBytes(backup), "theirs");
    }
    ASSERT_EQ(messages.size(), 1u) << ::testing::PrintToString(messages);
    const std::string told = " was saved, but \"" + backup + "\" belongs to " + UserNameWords(c.owner) +
                             (c.owner == 0 ? " and is a folder" : " and stands") + " at the name of the backup of \"" +
                             folder.In(c.member) + "\", whose old file was not kept: it was left alone.";
    EXPECT_TRUE(messages[0].starts_with("The layer \"") && messages[0].ends_with(told)) << messages[0];
  }
}

// Analyst A's layer, saved twice by A after analyst B left files of B's own
// at its backups' names: B saved the layer (the backups B's save kept are
// A's old files; A's first save keeps B's files as its backups), or put a
// file at "sids.dbf~". Where B could have replaced A's files itself (the
// team's folder, 2770; a folder everybody may write, without the sticky
// bit), A's second save replaces B's plain files there with its own backups
// without a word: A's previous version is kept. Where B could not (the
// folder has the sticky bit), the file has a second name, or it is a
// stranger's, it stays, and the save tells it once.
TEST(LayerSHPLeftFiles, ATeammatesFileAtABackupNameGivesWayToTheSavesBackup) {
  if (!Superuser()) GTEST_SKIP() << "needs other users";
  const struct {
    const char* what;
    unsigned folderMode;
    bool bSaves;      // else a file of B's (or the stranger's) put at "sids.dbf~"
    bool secondName;  // the file put has another name too
    bool stranger;    // the file put is of a user outside the team
  } cases[] = {
      {"B saved, the team's folder", 02770, true, false, false},
      {"B saved, a folder everybody may write", 0777, true, false, false},
      {"B's file, a folder with the sticky bit", 01777, false, false, false},
      {"B's file with a second name, the team's folder", 02770, false, true, false},
      {"a stranger's file, the team's folder", 02770, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const SharedLayerFolder folder(0755, 0);
    MakeTeamFolder(folder, c.folderMode, kAnalystA);
    const std::string backup = folder.In("sids.dbf~");
    const auto save = [&](uid_t analyst, const std::string& name) {
      return AsAnalyst(analyst, [&] {
        std::vector<std::string> messages;
        std::string said = OpenEditAndSave(folder.Shp(), messages, nullptr, name);
        for (const std::string& m : messages) said += "\n" + m;
        return said;
      });
    };
    std::string put = "saved";
    if (c.bSaves) {
      put = save(kAnalystB, "B's");
    } else if (c.stranger) {
      ASSERT_TRUE(TempDir::WriteAt(backup, "theirs"));
      ASSERT_EQ(::chown(backup.c_str(), kStranger, kStranger), 0);
    } else {
      put = AsAnalyst(kAnalystB, [&] {
        return TempDir::WriteAt(backup, "theirs") &&
                       (!c.secondName || ::link(backup.c_str(), folder.In("theirs.dat").c_str()) == 0)
                   ? "saved"
                   : "not put";
      });
    }
    if (put == kNoTeamListing) GTEST_SKIP() << put;
    ASSERT_EQ(put, "saved");
    const std::string first = save(kAnalystA, "A's first");
    std::map<std::string, std::string> previous;
    for (const std::string& ext : kExts) previous[ext] = ReadFileBytes(folder.In("sids" + ext));
    const std::string said = save(kAnalystA, "A's second");
    if (c.bSaves) {
      EXPECT_EQ(first, "saved");
      EXPECT_EQ(said, "saved");
      for (const std::string& ext : kExts) {
        EXPECT_EQ(ReadFileBytes(folder.In("sids" + ext + "~")), previous[ext]) << ext;
        EXPECT_EQ(OwnershipOf(folder.In("sids" + ext + "~")), OwnershipLike(0664, kAnalystA, kTeam)) << ext;
      }
      continue;
    }
    EXPECT_EQ(said.rfind("saved\nThe layer \"", 0), 0u) << said;
    const std::string named = "\"" + backup + "\" belongs to ";
    const std::size_t at = said.find(named);
    EXPECT_NE(at, std::string::npos) << said;
    EXPECT_EQ(said.find(named, at + 1), std::string::npos) << said;
    EXPECT_EQ(ReadFileBytes(backup), "theirs");
    EXPECT_EQ(ReadFileBytes(folder.In("sids.shp~")), previous[".shp"]);
  }
}

// In the superuser's shared folder with the sticky bit, another user puts
// its own file, or a link to the superuser's private file, at a backup's
// name at the very moment the save renames the old file to it: the main
// file's, where the file system makes no hard links (so the old file can
// only be renamed to its backup name), and the index file's, which the
// save drops into its backup. What was put there stays as it is, with its
// owner, never renamed over; the save goes on and says that old file was
// not kept.
TEST(LayerSHPLeftFiles, WhatAnotherUserPutsAtABackupNameAsTheSaveRenamesToItStays) {
  if (!Superuser()) GTEST_SKIP() << "needs another user";
  struct TCase {
    const char* what;
    const char* member;
    bool link;
    bool noHardLinks;
  };
  static std::string backupName;
  static bool noLinks = false;
  static bool put = false;
  static std::function<int()> step;
  const TFileChangeHook during = [](TFileChange change, const std::string& path) {
    if (NameOfPath(path) != backupName) return 0;
    if (change == TFileChange::Create && noLinks) return EPERM;
    if (change != TFileChange::Rename || put) return 0;
    put = true;
    return step();
  };
  for (const TCase& c : std::vector<TCase>{{"a file, at the main file's, no hard links", "sids.shp", false, true},
                                           {"a link, at the main file's, no hard links", "sids.shp", true, true},
                                           {"a file, at the dropped index file's", "sids.shp.rtree", false, false}}) {
    SCOPED_TRACE(c.what);
    const SharedLayerFolder folder(01777, 0);
    const std::string precious = folder.In("precious.dat");
    ASSERT_TRUE(TempDir::WriteAt(precious, "the user's own"));
    ASSERT_EQ(::chmod(precious.c_str(), 0600), 0);
    ASSERT_TRUE(TempDir::WriteAt(folder.In("sids.shp.rtree"), "the layer's index"));
    const std::string backup = folder.In(std::string(c.member) + "~");
    backupName = NameOfPath(backup);
    noLinks = c.noHardLinks;
    put = false;
    step = [&] {
      return AsUser([&] {
               const bool done =
                   c.link ? ::symlink(precious.c_str(), backup.c_str()) == 0 : TempDir::WriteAt(backup, "theirs");
               return done ? "put" : "not put";
             }).value_or("") == "put"
                 ? 0
                 : EIO;
    };
    // The old file is replaced (a new file at its name), or dropped.
    const auto inode = [&] {
      struct stat st {};
      return ::lstat(folder.In(c.member).c_str(), &st) == 0 ? st.st_ino : 0;
    };
    const ino_t was = inode();
    std::vector<std::string> messages;
    EXPECT_EQ(OpenEditAndSave(folder.Shp(), messages, during), "saved");
    EXPECT_TRUE(put);
    EXPECT_EQ(FeatureCount(folder.Shp()), "100");
    EXPECT_NE(inode(), was);
    struct stat st {};
    EXPECT_EQ(::lstat(backup.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kOtherUser);
    EXPECT_EQ(S_ISLNK(st.st_mode), c.link);
    EXPECT_EQ(S_ISLNK(st.st_mode) ? fs::read_symlink(backup).string() : ReadFileBytes(backup),
              c.link ? precious : "theirs");
    EXPECT_EQ(ReadFileBytes(precious), "the user's own");
    EXPECT_EQ(OwnershipOf(precious), OwnershipLike(0600, 0, 0));
    const std::string told = " was saved, but \"" + backup + "\" belongs to \"nobody\" and stands at the name of "
                             "the backup of \"" + folder.In(c.member) + "\", whose old file was not kept: it was "
                             "left alone.";
    EXPECT_EQ(messages.size(), 1u) << ::testing::PrintToString(messages);
    EXPECT_TRUE(!messages.empty() && messages[0].starts_with("The layer \"") && messages[0].ends_with(told))
        << ::testing::PrintToString(messages);
  }
  step = nullptr;
}

// The superuser's layer in a team folder (0777, no sticky bit): right
// before its save puts the table's new file in place (as it gives the old
// table its backup name, or at the rename itself), the other user renames
// the table away and puts a file of its own at its name. The save is
// refused in words naming the table, and the files are as they were: the
// other user's file stays at the table's name, the user's table (where the
// other user moved it) is untouched and keeps no second name of the
// save's, and the main file and index moved before are back, no journal
// left.
TEST(LayerSHPLeftFiles, ATableSwappedRightBeforeItsNewFileMovesInIsNeitherReplacedNorLost) {
  if (!Superuser()) GTEST_SKIP() << "needs another user";
  static const FileSwappedAway* swapping;
  static std::string swapAt;
  static TFileChange swapChange;
  static std::string swapped;
  const TFileChangeHook during = [](TFileChange change, const std::string& path) {
    if (swapping == nullptr || change != swapChange || path != swapAt) return 0;
    swapped = swapping->SwapIn();
    swapping = nullptr;
    return 0;
  };
  for (const auto& [change, name] : {std::pair<TFileChange, std::string>{TFileChange::Create, "sids.dbf~"},
                                     {TFileChange::Rename, "sids.dbf"}}) {
    SCOPED_TRACE(name);
    const SharedLayerFolder folder(0777, 0);
    const std::string dbf = folder.In("sids.dbf");
    auto setBefore = folder.Set();
    const FileSwappedAway swap(dbf, "the other user's own");
    swapping = &swap;
    swapAt = folder.In(name);
    swapChange = change;
    swapped.clear();
    std::vector<std::string> messages;
    const std::string said = OpenEditAndSave(folder.Shp(), messages, during);
    ASSERT_EQ(swapped, "swapped");
    EXPECT_EQ(said, "Cannot write \"" + dbf + "\": its name no longer leads to the file the write replaces (another "
                    "program or user moved that file away or put another at its name), and what stands there was "
                    "left alone; the files are as they were");
    EXPECT_EQ(ReadFileBytes(dbf), swap.TheirBytes());
    EXPECT_EQ(OwnershipOf(dbf), OwnershipLike(0666, kOtherUser, kOtherGroup));
    EXPECT_EQ(PlantedLinks::Fingerprint(swap.Away()), setBefore[".dbf"]);
    struct stat away {};
    ASSERT_EQ(::lstat(swap.Away().c_str(), &away), 0);
    EXPECT_EQ(away.st_nlink, 1u);
    const auto setAfter = folder.Set();
    for (const std::string ext : {".shp", ".shx"}) EXPECT_EQ(setAfter.at(ext), setBefore[ext]) << ext;
    EXPECT_FALSE(fs::exists(FileSetJournalPath(folder.Shp())));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dbf + "~")));
  }
  swapping = nullptr;
}
