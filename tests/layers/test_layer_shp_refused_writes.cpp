// A write that the system refuses (a folder the user may not write in, a
// read-only medium, a full disk) while a shapefile layer saves its edits,
// exports, or builds a new file: the error names the user's own file and why,
// never the temporary file the write was going to, and the edits stay in
// the layer. Refused through the platform's file checkpoint in this process,
// and for real in a child process: a read-only mount of the folder (in a user
// and mount namespace of its own) and a user without write permission.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "Dialogs.h"
#include "FileSet.h"
#include "GisLayerSHP.h"
#include "GisShape.h"
#include "InOutError.h"
#include "Variant.h"
#include "WriteEntitlement.h"
#include "common/AccessLists.h"
#include "common/FileOwners.h"
#include "common/FileStops.h"
#include "common/LinkOnTheWay.h"
#include "common/PlantedLinks.h"
#include "common/TempDir.h"

namespace fs = std::filesystem;

namespace {

// What each write said and what the layer held after the refused save.
struct Outcome {
  std::string save;
  std::string exportTo;
  std::string build;
  bool modified = false;
  std::string name;
  std::string files;  // the folder's file names after all three, sorted

  std::string Text() const {
    return save + "\n" + exportTo + "\n" + build + "\n" + (modified ? "1" : "0") + "\n" + name + "\n" + files;
  }
  static Outcome From(const std::string& text) {
    Outcome o;
    std::string* parts[] = {&o.save, &o.exportTo, &o.build, nullptr, &o.name, &o.files};
    std::size_t start = 0;
    for (int i = 0; i < 6; ++i) {
      const std::size_t end = i < 5 ? text.find('\n', start) : text.size();
      const std::string part = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
      if (parts[i] != nullptr) *parts[i] = part;
      else o.modified = part == "1";
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return o;
  }
};

std::string Message(const std::function<void()>& write) {
  try {
    write();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "<no error>";
}

std::string FileNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  std::string text;
  for (const std::string& n : names) text += n + " ";
  return text;
}

// The counties' first county renamed, then the layer saved into its refused
// folder, exported into it, and a new empty file built there.
Outcome TryWrites(const std::string& folder) {
  Outcome o;
  TGIS_LayerSHP layer;
  layer.SetPath(folder + "/sids.shp");
  layer.Open();
  TGIS_Shape* county = layer.GetShape(1)->MakeEditable();
  county->SetField("NAME", Variant(std::string("Changed")));
  o.save = Message([&] { layer.SaveData(); });
  o.modified = layer.IsModified;
  Variant v;
  layer.GetShape(1)->GetField("NAME", v);
  o.name = v.IsNull() ? std::string() : v.ToString();
  o.exportTo = Message([&] {
    TGIS_LayerSHP out;
    out.SetPath(folder + "/export.shp");
    out.ImportLayer(&layer, GisWorldExtent(), gisShapeTypeUnknown, std::string(), false);
  });
  o.build = Message([&] {
    TGIS_LayerSHP built;
    built.ImportStructure(layer);
    built.Build(folder + "/built.shp", layer.Extent, gisShapeTypePolygon);
  });
  o.files = FileNames(folder);
  return o;
}

void ExpectRefused(const Outcome& o, const std::string& folder, const std::string& why) {
  EXPECT_EQ(o.save, "Cannot write \"" + folder + "/sids.shp\": " + why);
  EXPECT_EQ(o.exportTo, "Cannot write \"" + folder + "/export.shp\": " + why);
  EXPECT_EQ(o.build, "Cannot write \"" + folder + "/built.shp\": " + why);
  // The edit stays, to be saved elsewhere or once the folder takes writes.
  EXPECT_TRUE(o.modified);
  EXPECT_EQ(o.name, "Changed");
  EXPECT_EQ(o.files, "sids.dbf sids.shp sids.shx ");
}

class RefusedWrites : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(folder);
    for (const char* ext : {".shp", ".shx", ".dbf"})
      fs::copy_file(std::string(ORVANE_FIXTURES_DIR) + "/shp-layer/sids" + ext, folder + "/sids" + ext);
  }

  // Runs TryWrites in a child process set up by prepare (which gives false
  // when the system cannot arrange it) and gives its outcome.
  std::optional<Outcome> InChild(const std::function<bool()>& prepare) {
    int fds[2];
    if (::pipe(fds) != 0) return std::nullopt;
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(fds[0]);
      std::string text = "<cannot arrange>";
      if (prepare()) {
        try {
          text = TryWrites(folder).Text();
        } catch (const std::exception& e) {
          text = std::string("<threw> ") + e.what();
        }
      }
      (void)!::write(fds[1], text.data(), text.size());
      ::_exit(0);
    }
    ::close(fds[1]);
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (text == "<cannot arrange>") return std::nullopt;
    EXPECT_EQ(text.rfind("<threw>", 0), std::string::npos) << text;
    return Outcome::From(text);
  }

  orvane_test::TempDir dir{"refused_writes"};
  std::string folder = dir / "maps";
};

bool WriteProcFile(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

// In the child: a user and mount namespace of its own, in which the folder
// is a read-only bind mount of itself (as root or as any other user).
bool MountReadOnly(const std::string& folder) {
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
  WriteProcFile("/proc/self/setgroups", "deny");
  if (!WriteProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n")) return false;
  if (!WriteProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n")) return false;
  if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0) return false;
  return ::mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

}  // namespace

// Through the checkpoint, for each of the three reasons a folder refuses.
TEST_F(RefusedWrites, EachWriteNamesTheUsersFileAndWhy) {
  for (const int err : {EACCES, EROFS, ENOSPC}) {
    SCOPED_TRACE(std::strerror(err));
    Outcome o;
    {
      orvane_test::RefusingFolder refusing(folder + "/", err);
      o = TryWrites(folder);
    }
    ExpectRefused(o, folder, std::strerror(err));
  }
}

// A real read-only medium: the folder mounted read-only.
TEST_F(RefusedWrites, AReadOnlyMountNamesTheUsersFile) {
  const std::optional<Outcome> o = InChild([&] { return MountReadOnly(folder); });
  if (!o) GTEST_SKIP() << "this system allows no user and mount namespace to mount the folder read-only";
  ExpectRefused(*o, folder, std::strerror(EROFS));
}

// A real folder without write permission for the user who saves: another
// user's folder when the tests run as root (who may write anywhere), the
// user's own folder with its write permission taken away otherwise.
TEST_F(RefusedWrites, AFolderWithoutWritePermissionNamesTheUsersFile) {
  const bool root = ::geteuid() == 0;
  // Readable by every user on the way to it, writable by its owner alone.
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(folder, root ? fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec
                               : fs::perms::owner_read | fs::perms::owner_exec);
  const std::optional<Outcome> o = InChild([&] {
    if (!root) return true;
    const uid_t nobody = 65534;
    return ::setgroups(0, nullptr) == 0 && ::setgid(nobody) == 0 && ::setuid(nobody) == 0;
  });
  fs::permissions(folder, fs::perms::owner_all);
  if (!o) GTEST_SKIP() << "cannot run the writes as a user without write permission";
  ExpectRefused(*o, folder, std::strerror(EACCES));
}

// A disk that fills up at any one change of a save (a temporary, a flush,
// the journal, a move): what the save says names the user's file and the
// reason in words, never a temporary or a bare code.
TEST_F(RefusedWrites, AFullDiskAtAnyChangeOfASaveNamesTheUsersFileAndWhy) {
  const orvane_test::NoDiskFlushes noFlushes;
  int refused = 0;
  orvane_test::FileStop::TOutcome outcome = orvane_test::FileStop::TOutcome::Stopped;
  for (int n = 1; outcome == orvane_test::FileStop::TOutcome::Stopped && n < 100; ++n) {
    SCOPED_TRACE("a full disk at change " + std::to_string(n));
    fs::remove_all(folder);
    SetUp();
    TGIS_LayerSHP layer;
    layer.SetPath(folder + "/sids.shp");
    layer.Open();
    layer.GetShape(1)->MakeEditable()->SetField("NAME", Variant(std::string("Changed")));
    std::string said = "<no error>";
    outcome = orvane_test::FileStop::FailAt(n, folder + "/", [&] { said = Message([&] { layer.SaveData(); }); });
    if (said == "<no error>") continue;
    ++refused;
    EXPECT_EQ(said.rfind("Cannot write \"" + folder + "/sids.", 0), 0u) << said;
    EXPECT_NE(said.find(std::strerror(ENOSPC)), std::string::npos) << said;
    EXPECT_EQ(said.find("~tmp"), std::string::npos) << said;
    EXPECT_EQ(said.find("(code"), std::string::npos) << said;
    EXPECT_EQ(said.find("I/O error"), std::string::npos) << said;
  }
  EXPECT_EQ(outcome, orvane_test::FileStop::TOutcome::Finished);
  EXPECT_GT(refused, 5);
}

// A save the files' write refuses in words (a member's link that leads out
// of the set's folder; in a folder others may write, with the sticky bit,
// another user's link at a member's name) says why and that the edits stay in the map, to
// be saved again or to another file, as a save refused for another
// program's change does (it said only why); and they do stay, the files as
// they were.
TEST(RefusedWritesInWords, ASaveRefusedInWordsSaysTheEditsStayInTheMap) {
  using orvane_test::AsUser;
  using orvane_test::PlantedLinks;
  const std::string kEditsStay =
      ". The layer's edits were not saved; they stay in the map and can be saved again, or saved to another file "
      "(Export Layer).";
  struct Case {
    const char* what;
    bool otherUser;
    // Puts what refuses the save beside the layer in folder; gives the start
    // of what the save says.
    std::function<std::string(const std::string& folder)> put;
  };
  const Case cases[] = {
      {"a member's link out of the folder", false,
       [](const std::string& folder) {
         const std::string apart = folder + "/../apart";
         fs::create_directories(apart);
         fs::rename(folder + "/sids.dbf", apart + "/sids.dbf");
         fs::create_symlink(apart + "/sids.dbf", folder + "/sids.dbf");
         return "Cannot write \"" + folder + "/sids.dbf\": it is not beside the other files of \"" + folder +
                "/sids.shp\"";
       }},
      {"another user's link at a member's name", true,
       [](const std::string& folder) {
         const std::string cpg = folder + "/sids.cpg";
         const auto put = AsUser([&] { return ::symlink("/dev/null", cpg.c_str()) == 0 ? "put" : "no"; });
         EXPECT_EQ(put.value_or(""), "put");
         return "Cannot write \"" + cpg + "\": it is a link of another user's (\"nobody\") in \"" + folder +
                "\", a folder others may write, which is not followed";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.otherUser && !orvane_test::Superuser()) continue;  // no other user here
    orvane_test::TempDir dir("refused_in_words");
    const std::string folder = dir / "maps";
    fs::create_directories(folder);
    for (const char* ext : {".shp", ".shx", ".dbf"})
      fs::copy_file(std::string(ORVANE_FIXTURES_DIR) + "/shp-layer/sids" + ext, folder + "/sids" + ext);
    if (c.otherUser) {
      ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
      ASSERT_EQ(::chmod(folder.c_str(), 01777), 0);
    }
    const std::string head = c.put(folder);
    const auto before = orvane_test::Snapshot(folder);
    auto responder = std::make_shared<ScriptedResponder>();
    ScopedDialogResponder scripted(responder);
    TGIS_LayerSHP layer;
    layer.SetPath(folder + "/sids.shp");
    layer.Open();
    layer.GetShape(1)->MakeEditable()->SetField("NAME", Variant(std::string("Changed")));
    const std::string said = Message([&] { layer.SaveData(); });
    EXPECT_EQ(said.rfind(head, 0), 0u) << said;
    ASSERT_GE(said.size(), kEditsStay.size()) << said;
    EXPECT_EQ(said.substr(said.size() - kEditsStay.size()), kEditsStay) << said;
    EXPECT_EQ(said.find(kEditsStay), said.size() - kEditsStay.size()) << "told twice: " << said;
    EXPECT_TRUE(layer.IsModified);
    Variant v;
    layer.GetShape(1)->GetField("NAME", v);
    EXPECT_EQ(v.IsNull() ? std::string() : v.ToString(), "Changed");
    EXPECT_EQ(orvane_test::Snapshot(folder), before);
  }
}

// A link on the way to the layer's files, not at their last name: another
// user's in a folder others may write refuses the save and the export in
// words naming it and its owner, and the folder it leads to stays as it
// was; so does another user's link into a folder it may write where the
// path goes on into the private folder below, or into its own folder in a
// sticky one and back out by ".." (read as the system reads it, not by
// text); the user's own link, and the link of the sticky folder's owner,
// are followed.
TEST(RefusedWritesInWords, ALinkOnTheWayIsFollowedOnlyWhereTheLastNamesLinkWouldBe) {
  using orvane_test::LinkOnTheWay;
  using orvane_test::TWay;
  for (const TWay way : {TWay::AnotherUsersLink, TWay::OwnLink, TWay::FolderOwnersLink, TWay::TheirLinkAbovePrivate,
                         TWay::TheirLinkBackOut}) {
    SCOPED_TRACE(orvane_test::WayWords(way));
    orvane_test::TempDir dir("link_on_the_way");
    LinkOnTheWay links(dir, way);
    if (!links.Ready()) continue;  // no other user here
    for (const char* ext : {".shp", ".shx", ".dbf"})
      links.Put(std::string(ORVANE_FIXTURES_DIR) + "/shp-layer/sids" + ext, std::string("x/sids") + ext);
    if (way == TWay::TheirLinkBackOut && orvane_test::Superuser()) {
      // The other user's own layer where "sub/.." would lead if read by
      // text, in its folder beside the link: the layer is the walk's.
      const std::string theirs = fs::path(links.Link()).parent_path().string() + "/x";
      fs::create_directories(theirs);
      for (const char* ext : {".shp", ".shx", ".dbf"})
        fs::copy_file(std::string(ORVANE_FIXTURES_DIR) + "/shp-layer/sids" + ext, theirs + "/sids" + ext);
      orvane_test::SetOwnerships(theirs, 0644, orvane_test::kOtherUser, orvane_test::kOtherGroup);
      ASSERT_EQ(::chown(theirs.c_str(), orvane_test::kOtherUser, orvane_test::kOtherGroup), 0);
    }
    auto responder = std::make_shared<ScriptedResponder>();
    ScopedDialogResponder scripted(responder);
    TGIS_LayerSHP layer;
    layer.SetPath(links.Through("x/sids.shp"));
    layer.Open();
    layer.GetShape(1)->MakeEditable()->SetField("NAME", Variant(std::string("Changed")));
    const std::string saved = Message([&] { layer.SaveData(); });
    const std::string exported = Message([&] {
      TGIS_LayerSHP out;
      out.SetPath(links.Through("x/out.shp"));
      out.ImportLayer(&layer, GisWorldExtent(), gisShapeTypeUnknown, std::string(), false);
    });
    if (links.Refused()) {
      EXPECT_EQ(saved.rfind("Cannot write \"" + links.Through("x/sids.shp") + "\": " + links.RefusalWords(), 0), 0u)
          << saved;
      EXPECT_EQ(exported.rfind("Cannot write \"" + links.Through("x/out.shp") + "\": " + links.RefusalWords(), 0), 0u)
          << exported;
      EXPECT_TRUE(layer.IsModified);
      EXPECT_EQ(links.Untouched(), "");
    } else {
      EXPECT_EQ(saved, "<no error>");
      EXPECT_EQ(exported, "<no error>");
      TGIS_LayerSHP back;
      back.SetPath(links.Private() + "/x/out.shp");
      back.Open();
      Variant v;
      back.GetShape(1)->GetField("NAME", v);
      EXPECT_EQ(v.IsNull() ? std::string() : v.ToString(), "Changed");
    }
  }
}

// A team's folder (group 12345) where one analyst saves the layer another
// one owns, its files group-writable. With the folder's sticky bit, which
// lets only a file's owner (or the folder's) replace it, the save is
// refused before anything is written, in words that say so and name the
// files' owner (by name, or by number where the system has none); the files
// stay as they were, nothing left beside them, the edit in the map. Without
// the sticky bit the save goes through.
TEST(RefusedWritesInWords, AnotherUsersFileInAStickyFolderIsRefusedBeforeAnythingIsWritten) {
  using orvane_test::AsUser;
  if (!orvane_test::Superuser()) GTEST_SKIP() << "needs two other users";
  constexpr gid_t kTeam = 12345;
  const passwd* named = ::getpwuid(65533);
  const std::string thirdUser = named != nullptr ? "\"" + std::string(named->pw_name) + "\"" : "user number 65533";
  struct Case {
    const char* what;
    unsigned folderMode;
    uid_t owner;  // of the layer's files
    uid_t saver;
    std::string who;  // the owner in words; empty: the save goes through
  };
  const Case cases[] = {
      {"the sticky team folder, a layer of \"nobody\" saved by 65533", 03770, 65534, 65533, "\"nobody\""},
      {"the sticky team folder, a layer of 65533 saved by \"nobody\"", 03770, 65533, 65534, thirdUser},
      {"the team folder without the sticky bit", 02770, 65534, 65533, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    orvane_test::TempDir dir("refused_sticky");
    const std::string folder = dir / "team";
    fs::create_directories(folder);
    for (const char* ext : {".shp", ".shx", ".dbf"})
      fs::copy_file(std::string(ORVANE_FIXTURES_DIR) + "/shp-layer/sids" + ext, folder + "/sids" + ext);
    orvane_test::SetOwnerships(folder, 0664, c.owner, kTeam);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(::chown(folder.c_str(), 0, kTeam), 0);
    ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
    const auto before = orvane_test::Snapshot(folder);
    const std::optional<std::string> said = AsUser(
        [&] {
          auto responder = std::make_shared<ScriptedResponder>();
          ScopedDialogResponder scripted(responder);
          TGIS_LayerSHP layer;
          layer.SetPath(folder + "/sids.shp");
          layer.Open();
          layer.GetShape(1)->MakeEditable()->SetField("NAME", Variant(std::string("Changed")));
          const std::string message = Message([&] { layer.SaveData(); });
          Variant v;
          layer.GetShape(1)->GetField("NAME", v);
          return message + (layer.IsModified && v.ToString() == "Changed" ? "|kept" : "|not kept");
        },
        c.saver, c.saver, {kTeam});
    ASSERT_TRUE(said.has_value()) << "could not become user " << c.saver;
    if (c.who.empty()) {
      EXPECT_EQ(*said, "<no error>|not kept");
      TGIS_LayerSHP read;
      read.SetPath(folder + "/sids.shp");
      read.Open();
      Variant v;
      read.GetShape(1)->GetField("NAME", v);
      EXPECT_EQ(v.ToString(), "Changed");
      continue;
    }
    EXPECT_EQ(*said, "Cannot write \"" + folder + "/sids.shp\": it belongs to " + c.who + ", and its folder \"" +
                         folder +
                         "\" has the sticky bit, which lets only the owner of a file there (or of the folder) "
                         "replace or remove it. The layer's edits were not saved; they stay in the map and can be "
                         "saved again, or saved to another file (Export Layer).|kept");
    EXPECT_EQ(orvane_test::Snapshot(folder), before);
  }
}

namespace {

// The program user's own layer "out.shp" (the counties, its first county
// renamed "ROOTPRIV") put as private/out.* (or private/<as>.*), what an
// export through another user's link would replace; the name of its first
// county read back.
void PutPrivateLayer(orvane_test::LinkOnTheWay& links, const orvane_test::TempDir& dir,
                     const std::string& as = "out") {
  const std::string made = dir / "made";
  fs::create_directories(made);
  for (const char* ext : {".shp", ".shx", ".dbf"})
    fs::copy_file(std::string(ORVANE_FIXTURES_DIR) + "/shp-layer/sids" + ext, made + "/out" + ext);
  {
    TGIS_LayerSHP layer;
    layer.SetPath(made + "/out.shp");
    layer.Open();
    layer.GetShape(1)->MakeEditable()->SetField("NAME", Variant(std::string("ROOTPRIV")));
    layer.SaveData();
  }
  for (const char* ext : {".shp", ".shx", ".dbf"}) links.Put(made + "/out" + ext, as + ext);
}

std::string FirstCounty(const std::string& path) {
  TGIS_LayerSHP layer;
  layer.SetPath(path);
  layer.Open();
  Variant v;
  layer.GetShape(1)->GetField("NAME", v);
  return v.IsNull() ? std::string() : v.ToString();
}

std::string ExportCounties(const std::string& to) {
  TGIS_LayerSHP counties;
  counties.SetPath(std::string(ORVANE_FIXTURES_DIR) + "/shp-layer/sids.shp");
  counties.Open();
  return Message([&] {
    TGIS_LayerSHP out;
    out.SetPath(to);
    out.ImportLayer(&counties, GisWorldExtent(), gisShapeTypeUnknown, std::string(), false);
  });
}

// The counties exported to chosen, a path through links, and what that
// did: refused in the words given (nothing changed where the links lead,
// the program user's layer at layer as it was), or, where words is empty,
// done, the layer at layer the counties.
void ExpectExport(const orvane_test::LinkOnTheWay& links, const std::string& chosen, const std::string& words,
                  const std::string& layer) {
  const std::string said = ExportCounties(chosen);
  if (!words.empty()) {
    EXPECT_EQ(said, "Cannot write \"" + chosen + "\": " + words);
    EXPECT_EQ(links.Untouched(), "");
    EXPECT_EQ(FirstCounty(layer), "ROOTPRIV");
  } else {
    EXPECT_EQ(said, "<no error>");
    EXPECT_EQ(FirstCounty(layer), "Ashe");
  }
}

}  // namespace

// Export Layer to a path whose last name, or a folder on whose way, is
// another user's link: followed only where that user could itself write
// where the link leads. A link the other user put in a folder of its own
// (in a team folder, or its own sticky folder), leading to the program
// user's private layer, is refused in words naming it and its owner, and
// the private layer stays as it was (it was replaced, backups made); so is
// one whose path goes on past where it leads, into a folder the other user
// may not pass into, or back out by ".." into a sticky folder; the program
// user's own link, and the other user's into a folder everyone may write,
// are followed.
TEST(RefusedWritesInWords, AnExportThroughAnotherUsersLinkGoesOnlyWhereThatUserCouldWrite) {
  using orvane_test::LinkOnTheWay;
  using orvane_test::TWay;
  for (const TWay way : {TWay::AnotherUsersLink, TWay::OwnLink, TWay::FolderOwnersLink,
                         TWay::TheirFolderInATeamFolder, TWay::TheirLinkToAFolderTheyMayWrite,
                         TWay::TheirLinkToAStickyFolder, TWay::TheirLinkAbovePrivate, TWay::TheirLinkBackOut}) {
    for (const bool lastName : {true, false}) {
      SCOPED_TRACE(std::string(orvane_test::WayWords(way)) + (lastName ? ", at the last name" : ", on the way"));
      orvane_test::TempDir dir("link_of_anothers");
      LinkOnTheWay links(dir, way);
      if (!links.Ready()) continue;  // no other user here
      PutPrivateLayer(links, dir);
      const std::string chosen = lastName ? links.LastName("out.shp", "out.shp") : links.Through("out.shp");
      ASSERT_FALSE(chosen.empty());
      const std::string words = lastName ? links.LastNameRefusalWords() : links.RefusalWords();
      ExpectExport(links, chosen, links.Refused() ? words : std::string(), links.Private() + "/out.shp");
    }
  }
}

// The same link of the other user's, at the last name and on the way, into
// the program user's folder whose access list says who may write it, read
// as the system reads it: a folder of the other user's group (0770) whose
// list gives that group r-x and a third user rwx (the mask, and so the
// group bits, rwx), and a folder all may write (0777) whose list gives the
// other user nothing, refuse the export in words naming the link and its
// owner, and root's out.shp and out.dbf stay as they were; a private folder
// (0700) whose list gives the other user rwx lets the link be followed.
TEST(RefusedWritesInWords, AnExportThroughAnotherUsersLinkReadsTheAccessListWhereItLeads) {
  using orvane_test::LinkOnTheWay;
  using orvane_test::TWay;
  if (!orvane_test::Superuser()) GTEST_SKIP() << "needs another user, which only the superuser can become";
  struct TCase {
    const char* what;
    unsigned mode;  // of the folder the link leads to
    gid_t group;
    const char* entries;  // what setfacl is given there
    bool followed;
  };
  const TCase cases[] = {
      {"its group's, 0770, the group's entry r-x, a third user's rwx", 0770, orvane_test::kOtherGroup,
       "-m g::r-x -m u:65533:rwx", false},
      {"all may write, 0777, the other user's entry ---", 0777, 0, "-m u:65534:---", false},
      {"private, 0700, the other user's entry rwx", 0700, 0, "-m u:65534:rwx", true},
  };
  for (const TCase& c : cases) {
    for (const bool lastName : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (lastName ? ", at the last name" : ", on the way"));
      orvane_test::TempDir dir("link_into_listed");
      LinkOnTheWay links(dir, TWay::TheirFolderInATeamFolder);
      ASSERT_TRUE(links.Ready());
      if (const std::string why = orvane_test::AccessListsUnavailable(links.Private()); !why.empty())
        GTEST_SKIP() << why;
      ASSERT_EQ(::chown(links.Private().c_str(), 0, c.group), 0);
      ASSERT_EQ(::chmod(links.Private().c_str(), c.mode), 0);
      ASSERT_EQ(orvane_test::SetAccessList(c.entries, links.Private()), "");
      PutPrivateLayer(links, dir);
      const std::string chosen = lastName ? links.LastName("out.shp", "out.shp") : links.Through("out.shp");
      ASSERT_FALSE(chosen.empty());
      const std::string words = lastName ? links.LastNameRefusalWords() : links.RefusalWords();
      ExpectExport(links, chosen, c.followed ? std::string() : words, links.Private() + "/out.shp");
    }
  }
}

// Export Layer past another user's link into a folder it may write, on
// into the program user's folder below and its "x" (0777): whether the
// other user may pass into that folder is read as the system reads it, from
// its access list where it has one (0755, whose bits let everyone pass),
// else from its bits, where a group the other user is not listed in but
// may have been given at login could keep it out (0705). Where it may not,
// or that cannot be shown, the export is refused in words naming the link
// and nothing changes there; where it may, the link is followed.
TEST(RefusedWritesInWords, AnExportPastAnotherUsersLinkReadsWhoMayPassIntoEachFolder) {
  using orvane_test::LinkOnTheWay;
  using orvane_test::TWay;
  if (!orvane_test::Superuser()) GTEST_SKIP() << "needs another user, which only the superuser can become";
  struct TCase {
    unsigned mode;        // of the folder below the one the link leads to
    const char* entries;  // what setfacl is given there, or "" for none
    bool followed;
  };
  const TCase cases[] = {
      {0755, "-m u:65534:---", false},
      {0755, "-m u:65534:r-x", true},
      {0705, "", false},
      {0755, "", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + " " + c.entries);
    orvane_test::TempDir dir("link_past_listed");
    LinkOnTheWay links(dir, TWay::TheirLinkAbovePrivate);
    ASSERT_TRUE(links.Ready());
    ASSERT_EQ(::chmod(links.Private().c_str(), c.mode), 0);
    if (*c.entries != '\0') {
      if (const std::string why = orvane_test::AccessListsUnavailable(links.Private()); !why.empty()) continue;
      ASSERT_EQ(orvane_test::SetAccessList(c.entries, links.Private()), "");
    }
    PutPrivateLayer(links, dir, "x/out");
    ExpectExport(links, links.Through("x/out.shp"), c.followed ? std::string() : links.RefusalWords(),
                 links.Private() + "/x/out.shp");
  }
}

// Export Layer to a link at the last name that leads to a link of the
// program user's own, in the team folder (0777) the other user may write,
// which leads on into the program user's sticky folder (01777), where the
// other user may add names but replace none of the program user's files:
// every step after another user's link is judged as that user's change,
// whoever's links come after it, so where the first link is the other
// user's the export is refused in words naming it and the program user's
// layer stays as it was; the same chain begun by the program user's own
// link is followed.
TEST(RefusedWritesInWords, AnExportThroughAnotherUsersLinkToALinkOfTheProgramUsersIsJudgedAsThatUsers) {
  using orvane_test::LinkOnTheWay;
  using orvane_test::TWay;
  if (!orvane_test::Superuser()) GTEST_SKIP() << "needs another user, which only the superuser can become";
  for (const bool theirs : {true, false}) {
    SCOPED_TRACE(theirs ? "the other user's link first" : "the program user's own link first");
    orvane_test::TempDir dir("link_then_own_link");
    LinkOnTheWay links(dir, TWay::TheirLinkToAStickyFolder);
    ASSERT_TRUE(links.Ready());
    PutPrivateLayer(links, dir);
    const std::string relay = dir / "team/relay.shp";
    ASSERT_EQ(::symlink((links.Private() + "/out.shp").c_str(), relay.c_str()), 0);
    const std::string chosen = theirs ? fs::path(links.Link()).parent_path().string() + "/out.shp" : dir / "out.shp";
    const char* to = theirs ? "../relay.shp" : "team/relay.shp";
    const auto put = [&] { return std::string(::symlink(to, chosen.c_str()) == 0 ? "put" : "no"); };
    ASSERT_EQ(theirs ? orvane_test::AsUser(put).value_or("") : put(), "put");
    ExpectExport(links, chosen, theirs ? links.LastNameRefusalWords() : std::string(), links.Private() + "/out.shp");
  }
}

// Export Layer to a path longer than the system takes in one call (over
// 4,096 characters) whose last name is another user's link to the program
// user's private layer is refused in the words of any other such link (it
// was refused as "Invalid cross-device link"), and the private layer stays
// as it was.
TEST(RefusedWritesInWords, AnExportToAVeryLongPathThroughAnotherUsersLinkIsRefusedInWords) {
  using orvane_test::LinkOnTheWay;
  using orvane_test::TWay;
  orvane_test::TempDir dir("long_link_of_anothers");
  LinkOnTheWay links(dir, TWay::TheirFolderInATeamFolder);
  if (!links.Ready()) GTEST_SKIP() << "needs another user, which only the superuser can become";
  PutPrivateLayer(links, dir);
  // Folders in the team folder, one in another, the last one the other
  // user's own: made from the descriptor of the one above, as no path this
  // long is taken whole.
  std::string chosen = fs::path(links.Link()).parent_path().parent_path().string();
  int at = ::open(chosen.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(at, 0);
  const std::string name(200, 'd');
  while (chosen.size() < 4300) {
    ASSERT_EQ(::mkdirat(at, name.c_str(), 0755), 0) << std::strerror(errno);
    const int next = ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(at);
    ASSERT_GE(next, 0);
    at = next;
    chosen += "/" + name;
  }
  ASSERT_EQ(::fchown(at, orvane_test::kOtherUser, orvane_test::kOtherGroup), 0);
  // The other user's link, made here and given away: the other user could
  // not reach a folder this deep by its path either.
  const std::string target = links.Private() + "/out.shp";
  ASSERT_EQ(::symlinkat(target.c_str(), at, "out.shp"), 0);
  ASSERT_EQ(::fchownat(at, "out.shp", orvane_test::kOtherUser, orvane_test::kOtherGroup, AT_SYMLINK_NOFOLLOW), 0);
  ::close(at);
  const std::string folder = chosen;
  chosen += "/out.shp";
  EXPECT_EQ(ExportCounties(chosen), "Cannot write \"" + chosen + "\": it is a link of another user's (" +
                                        UserNameWords(orvane_test::kOtherUser) + ") in \"" + folder +
                                        "\", a folder others may write, which is not followed");
  EXPECT_EQ(links.Untouched(), "");
  EXPECT_EQ(FirstCounty(links.Private() + "/out.shp"), "ROOTPRIV");
}

// Another analyst's layer (the team's group may write its files) in a
// folder everybody may write, with the sticky bit, which lets only the
// files' owner replace them: an analyst of the same team saving it is
// refused in words before anything is written, and leaves nothing of their
// own (no new file, journal or second name of the owner's files). The
// owner's next open and save find the layer as it was, and save it.
TEST(RefusedWritesInWords, AnotherAnalystsLayerInAStickyFolderIsRefusedLeavingNothing) {
  if (!orvane_test::Superuser()) GTEST_SKIP() << "needs two other users";
  constexpr uid_t kAnalystA = orvane_test::kOtherUser;
  constexpr uid_t kAnalystB = 65533;
  constexpr gid_t kTeam = 12345;
  orvane_test::TempDir dir("refused_sticky");
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const std::string folder = dir / "shared";
  fs::create_directories(folder);
  ASSERT_EQ(::chmod(folder.c_str(), 01777), 0);
  for (const char* ext : {".shp", ".shx", ".dbf"}) {
    const std::string file = folder + "/sids" + ext;
    fs::copy_file(std::string(ORVANE_FIXTURES_DIR) + "/shp-layer/sids" + ext, file);
    ASSERT_EQ(::chown(file.c_str(), kAnalystA, kTeam), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0664), 0);
  }
  const auto before = orvane_test::Snapshot(folder);
  const auto save = [&] {
    auto responder = std::make_shared<ScriptedResponder>();
    ScopedDialogResponder scripted(responder);
    TGIS_LayerSHP layer;
    layer.SetPath(folder + "/sids.shp");
    layer.Open();
    layer.GetShape(1)->MakeEditable()->SetField("NAME", Variant(std::string("Changed")));
    return Message([&] { layer.SaveData(); });
  };
  EXPECT_EQ(orvane_test::AsUser(save, kAnalystB, kTeam, {kTeam}).value_or("did not run"),
            "Cannot write \"" + folder + "/sids.shp\": it belongs to " + UserNameWords(kAnalystA) +
                ", and its folder " + FolderInWords(folder) +
                " has the sticky bit, which lets only the owner of a file there (or of the folder) replace or remove "
                "it. The layer's edits were not saved; "
                "they stay in the map and can be saved again, or saved to another file (Export Layer).");
  EXPECT_EQ(orvane_test::Snapshot(folder), before);
  EXPECT_EQ(orvane_test::AsUser(save, kAnalystA, kTeam, {kTeam}).value_or("did not run"), "<no error>");
  EXPECT_TRUE(fs::exists(folder + "/sids.shp~"));
}

// A folder at the name of one of a layer's files: the open, a save and an
// export over the layer say a folder stands there, never a bare "Is a
// directory"; nothing is written and the folder stays.
TEST(RefusedWritesInWords, AFolderAtAMembersNameIsToldAsAFolder) {
  const struct {
    const char* ext;
    bool opens;  // else the open is refused
  } cases[] = {{".cpg", true}, {".shx", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ext);
    orvane_test::TempDir dir{"folder_at_member"};
    const std::string folder = dir / "maps";
    fs::create_directories(folder);
    for (const char* ext : {".shp", ".shx", ".dbf"})
      fs::copy_file(std::string(ORVANE_FIXTURES_DIR) + "/shp-layer/sids" + ext, folder + "/nc" + ext);
    const std::string at = folder + "/nc" + c.ext;
    fs::remove(at);
    fs::create_directories(at);
    const std::string before = FileNames(folder);
    const std::string folderThere = "Cannot write \"" + at + "\": a folder stands at its name, which no file can "
                                    "take the place of; nothing was written";
    const std::string opened = Message([&] {
      TGIS_LayerSHP layer;
      layer.SetPath(folder + "/nc.shp");
      layer.Open();
      layer.GetShape(1)->MakeEditable()->SetField("NAME", Variant(std::string("Changed")));
      const std::string saved = Message([&] { layer.SaveData(); });
      EXPECT_TRUE(saved.starts_with(folderThere + ". ")) << saved;
    });
    EXPECT_EQ(opened, c.opens ? "<no error>" : "Cannot open " + at + ": it is a folder, not a file");
    EXPECT_EQ(Message([&] {
                TGIS_LayerSHP from;
                from.SetPath(std::string(ORVANE_FIXTURES_DIR) + "/shp-layer/sids.shp");
                from.Open();
                TGIS_LayerSHP out;
                out.SetPath(folder + "/nc.shp");
                out.ImportLayer(&from, GisWorldExtent(), gisShapeTypeUnknown, std::string(), false);
              }),
              folderThere);
    EXPECT_EQ(FileNames(folder), before);
    EXPECT_TRUE(fs::is_directory(at));
  }
}
