// An unpacking into a folder others may write, where another user has left
// a journal in the sets' own format for the folder's loose members: it is
// never obeyed nor removed, and an unpacking that writes its own set there
// goes on beside it (its journal at a name of its own), as does one whose
// members all come in sets of their own.
// Another user's plain files at the names of an unpacking's work files are
// that user's: never removed, placed nor written, before an unpacking or
// after one stopped half-way, and each told once with its owner.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "FileSet.h"
#include "InOutError.h"
#include "common/FileOwners.h"
#include "common/FileStops.h"
#include "common/PlantedLinks.h"
#include "common/Shell.h"
#include "common/SwappedWorkFiles.h"
#include "common/TempDir.h"
#include "download/DownloadSteps.h"

namespace fs = std::filesystem;
using namespace orvane_test;

namespace {

// dir/name.zip holding each member with bytes of its own.
std::string ArchiveOf(const TempDir& dir, const std::string& name, const std::vector<std::string>& members) {
  fs::create_directories(dir.path() / "members");
  std::string script = "import sys, zipfile\nwith zipfile.ZipFile(sys.argv[1], 'w') as z:\n";
  for (const std::string& member : members) script += "  z.writestr('" + member + "', '" + member + " as packed')\n";
  const std::string archive = dir / (name + ".zip");
  dir.Write("pack.py", script);
  RunCommand("/usr/bin/python3 " + Quote(dir / "pack.py") + " " + Quote(archive));
  return archive;
}

}  // namespace

TEST(SkardenLeftFiles, AFolderJournalAnotherUserPutsIsNeitherObeyedNorRemoved) {
  if (!Superuser()) GTEST_SKIP() << "needs another user";
  TempDir dir("skarden_left");
  const std::string folder = dir / "shared";
  fs::create_directories(folder);
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 01777), 0);
  const std::string loose = ArchiveOf(dir, "loose", {"README.txt", "notes.txt"});
  const std::string sets = ArchiveOf(dir, "sets", {"tl.shp", "tl.shx", "tl.dbf"});
  ASSERT_TRUE(TempDir::WriteAt(folder + "/precious.dat", "the user's own"));
  ASSERT_EQ(::chmod((folder + "/precious.dat").c_str(), 0600), 0);
  ASSERT_TRUE(TempDir::WriteAt(folder + "/README.txt", "older"));
  const auto put = [&](const std::string& name, const std::string& bytes) {
    return AsUser([&] { return TempDir::WriteAt(folder + "/" + name, bytes) ? "put" : "not put"; }).value_or("");
  };
  ASSERT_EQ(put("evil.dat", "theirs"), "put");
  ASSERT_EQ(put(".~set", "file set replacement 1\nno backups\nplace\tevil.dat\tprecious.dat\ndrop\tREADME.txt\nend\n"),
            "put");
  const auto before = Snapshot(folder);

  std::string said;
  try {
    UnzipArchive(loose, folder);
    said = "unpacked";
  } catch (const std::exception& e) {
    said = e.what();
  }
  // The unpacking goes on beside it, its journal at a name of its own:
  // their journal and every file it names stay as they were.
  EXPECT_EQ(said, "unpacked");
  {
    const auto now = Snapshot(folder);
    for (const std::string name : {".~set", "evil.dat", "precious.dat"})
      EXPECT_EQ(now.count(name) != 0 ? now.at(name) : "gone", before.at(name)) << name;
    EXPECT_EQ(ReadFileBytes(folder + "/README.txt"), "README.txt as packed");
  }
  const auto unpacked = Snapshot(folder);

  // A shapefile's members come in as a set of their own.
  TUnzipResult result;
  ASSERT_NO_THROW(result = UnzipArchive(sets, folder));
  EXPECT_EQ(result.Extracted.size(), 3u);
  auto after = Snapshot(folder);
  for (const char* member : {"tl.shp", "tl.shx", "tl.dbf"}) EXPECT_EQ(after.erase(member), 1u) << member;
  EXPECT_EQ(after, unpacked);
}

namespace {

const std::vector<std::string> kShapefile = {"tl.shp", "tl.shx", "tl.dbf"};
const std::vector<std::string> kLoose = {"README.txt", "notes.txt"};

// The superuser's folder with the sticky bit (under dir, reached by anyone)
// holding the superuser's older members: "older <member>", 0644.
std::string StickyFolderWithOlderMembers(const TempDir& dir) {
  const std::string folder = dir / "shared";
  fs::create_directories(folder);
  if (::chmod(dir.path().c_str(), 0755) != 0 || ::chmod(folder.c_str(), 01777) != 0)
    throw std::runtime_error("cannot share " + folder);
  for (const auto* set : {&kShapefile, &kLoose})
    for (const std::string& member : *set)
      if (!TempDir::WriteAt(folder + "/" + member, "older " + member))
        throw std::runtime_error("cannot write " + member);
  return folder;
}

// Whether each set's members in folder are all the older ones or all the
// archive's (ArchiveOf): empty, or the set that is a mix.
std::string MixedSets(const std::string& folder) {
  std::string mixed;
  for (const auto* set : {&kShapefile, &kLoose}) {
    int older = 0;
    int packed = 0;
    for (const std::string& member : *set) {
      const std::string bytes = ReadFileBytes(folder + "/" + member);
      older += bytes == "older " + member ? 1 : 0;
      packed += bytes == member + " as packed" ? 1 : 0;
    }
    if (older != static_cast<int>(set->size()) && packed != static_cast<int>(set->size()))
      mixed += set->front() + "'s set is a mix; ";
  }
  return mixed;
}

// The names a stopped unpacking's work files have or would have in folder:
// the journals' work names where journals, else each member's older
// waiting name, new files' names, and the new files the journals in the
// folder name (free where already placed).
std::vector<std::string> WorkNames(const std::string& folder, bool journals) {
  if (journals) return {".~set~tmp", "tl.shp~set~tmp"};
  std::vector<std::string> names = {"tl.dbf~tmp.00ff", "notes.txt~tmp.ab"};
  for (const auto* set : {&kShapefile, &kLoose})
    for (const std::string& member : *set) names.push_back(member + "~unzip");
  for (const char* journal : {".~set", "tl.shp~set"}) {
    struct stat st {};
    if (::lstat((folder + "/" + journal).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    std::istringstream lines(ReadFileBytes(folder + "/" + journal));
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("place\t", 0) != 0) continue;
      const std::string temp = line.substr(6, line.find('\t', 6) - 6);
      names.push_back(temp.substr(temp.rfind('/') + 1));
    }
  }
  return names;
}

}  // namespace

// In the superuser's folder with the sticky bit, another user puts plain
// files of its own at the names an unpacking's work files have, before an
// unpacking, and after an unpacking of the superuser's own stopped at any
// of its changes (at the names then free): the members' older waiting
// names and new files' names (those a stopped one's journal names among
// them), or the journals' work names. The superuser's recovery and next
// unpacking leave each byte for byte, and each set's members are all older
// or all the archive's. The unpacking goes on beside files at the waiting
// and new files' names, and the recovery and the unpacking give back each
// once with its owner; beside one at a journal's (older, fixed) work name
// too, each journal made at a name of its own.
TEST(SkardenLeftFiles, AnotherUsersFilesAtAnUnpackingsWorkNamesAreLeftAsTheyAre) {
  if (!Superuser()) GTEST_SKIP() << "needs another user";
  using orvane_test::FileStop;
  const NoDiskFlushes noFlushes;
  TempDir dir("skarden_work_names");
  std::vector<std::string> members = kShapefile;
  members.insert(members.end(), kLoose.begin(), kLoose.end());
  const std::string archive = ArchiveOf(dir, "tl", members);
  for (const bool journals : {false, true}) {
    SCOPED_TRACE(journals ? "at the journals' work names" : "at the waiting and new files' names");
    FileStop::TOutcome outcome = FileStop::TOutcome::Stopped;
    int journalNamed = 0;
    int n = 0;
    // n == 0: no stop, their files there before the first unpacking.
    for (; outcome == FileStop::TOutcome::Stopped && n < 200; ++n) {
      SCOPED_TRACE(n == 0 ? std::string("before any unpacking") : "after a stop at change " + std::to_string(n));
      fs::remove_all(dir / "shared");
      const std::string folder = StickyFolderWithOlderMembers(dir);
      if (n > 0) outcome = FileStop::HaltAt(n, folder + "/", [&] { UnzipArchive(archive, folder); });
      const std::optional<std::string> put = AsUser([&] {
        std::string done;
        for (const std::string& name : WorkNames(folder, journals)) {
          struct stat st {};
          if (::lstat((folder + "/" + name).c_str(), &st) == 0) continue;
          if (!TempDir::WriteAt(folder + "/" + name, "theirs at " + name)) return std::string("not put");
          done += name + "\n";
        }
        return done;
      });
      ASSERT_TRUE(put.has_value());
      ASSERT_NE(*put, "not put");
      std::vector<std::string> theirs;
      std::istringstream names(*put);
      for (std::string name; std::getline(names, name);) theirs.push_back(name);
      // Names a stopped unpacking's journal gives its new files (each set's
      // own suffix, never the two above).
      journalNamed += std::any_of(theirs.begin(), theirs.end(), [](const std::string& name) {
                        return name.find("~tmp.") != std::string::npos && name != "tl.dbf~tmp.00ff" &&
                               name != "notes.txt~tmp.ab";
                      })
                          ? 1
                          : 0;
      // Their files that are no longer as put.
      const auto changed = [&] {
        std::string which;
        for (const std::string& name : theirs) {
          const std::string path = folder + "/" + name;
          struct stat st {};
          if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != kOtherUser ||
              ReadFileBytes(path) != "theirs at " + name)
            which += name + " ";
        }
        return which;
      };

      // Each of their files once, with its owner, in the words given.
      const auto told = [&](const std::vector<TFileLeftAlone>& left) {
        std::multiset<std::string> named;
        for (const TFileLeftAlone& file : left) {
          const std::string words = LeftAloneText(file);
          named.insert(words.substr(0, words.find(" belongs to \"nobody\"")));
        }
        std::multiset<std::string> expected;
        for (const std::string& name : theirs) expected.insert("\"" + folder + "/" + name + "\"");
        EXPECT_EQ(named, expected);
      };
      if (n > 0) {
        std::string said = "recovered";
        std::vector<TFileLeftAlone> left;
        try {
          left = RecoverUnpacking(folder + "/");
        } catch (const std::exception& e) {
          said = e.what();
        }
        EXPECT_EQ(changed(), "") << said;
        EXPECT_EQ(MixedSets(folder), "") << said;
        if (!journals) told(left);
      }
      std::string said = "unpacked";
      TUnzipResult result;
      try {
        result = UnzipArchive(archive, folder);
      } catch (const std::exception& e) {
        said = e.what();
      }
      EXPECT_EQ(changed(), "") << said;
      EXPECT_EQ(MixedSets(folder), "") << said;
      EXPECT_EQ(said, "unpacked");
      if (!journals) told(result.LeftAlone);
      for (const std::string& member : members)
        EXPECT_EQ(ReadFileBytes(folder + "/" + member), member + " as packed") << member;
    }
    EXPECT_EQ(outcome, FileStop::TOutcome::Finished);
    EXPECT_GT(n, 10);
    EXPECT_EQ(journalNamed > 0, !journals);
  }
}

// What an older unpacking or a stopped write left in a folder another user
// may write (the user's own, so the cleanup may remove it) is removed only
// while its name leads to the file judged: another user's file put at the
// name just before the removal stays, byte for byte.
TEST(SkardenLeftFiles, ALeftoverSwappedJustBeforeItsRemovalStays) {
  for (const char* name : {"notes.txt~unzip", "notes.txt~tmp.0123456789abcdef"}) {
    SCOPED_TRACE(name);
    TempDir dir("skarden_left");
    const PlantedLinks folder(dir);
    ASSERT_TRUE(TempDir::WriteAt(folder.In(name), "a stopped unpacking's"));
    const FileSwappedAtChange swapped(folder, name, TFileChange::Remove, name, "theirs");
    std::vector<TFileLeftAlone> left;
    ASSERT_NO_THROW(left = RecoverUnpacking(folder.Folder() + "/"));
    EXPECT_TRUE(swapped.Swapped());
    EXPECT_EQ(swapped.Untouched(), "");
    // It is told, once, with its owner.
    const std::string at = folder.In(name);
    EXPECT_EQ(std::count_if(left.begin(), left.end(), [&at](const TFileLeftAlone& l) { return l.path == at; }), 1);
    for (const TFileLeftAlone& l : left)
      if (l.path == at) {
        EXPECT_EQ(l.uid, Superuser() ? kOtherUser : ::geteuid());
      }
  }
}

// Another user who may write the destination folder swaps a new member's
// name for a file of their own just before its move, after the set's first
// member came into place: the unpacking puts back what it moved, says so
// naming the member, and leaves their file as it was put.
TEST(SkardenLeftFiles, AMemberSwappedJustBeforeItsMoveLeavesItsSetAsItWasAndSaysSo) {
  const struct {
    std::vector<std::string> members;
    std::string swapped;  // the member whose new file is swapped just before its move
    std::vector<std::string> placed;  // the members of the sets put in place before it
  } cases[] = {
      {{"README.txt", "notes.txt"}, "notes.txt", {}},
      {{"tl.shp", "tl.shx", "tl.dbf"}, "tl.dbf", {}},
      // The shapefile's set comes first: it is new, and the words say so.
      {{"tl.shp", "tl.shx", "tl.dbf", "README.txt"}, "README.txt", {"tl.shp", "tl.shx", "tl.dbf"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.swapped);
    TempDir dir("skarden_left");
    const std::string archive = ArchiveOf(dir, "archive", c.members);
    const PlantedLinks folder(dir);
    for (const std::string& member : c.members) ASSERT_TRUE(TempDir::WriteAt(folder.In(member), "older " + member));
    std::string said = "unpacked";
    {
      const FileSwappedAtChange theirs(folder, c.swapped + "~tmp*", TFileChange::Rename, c.swapped, "theirs");
      try {
        UnzipArchive(archive, folder.Folder());
      } catch (const std::exception& e) {
        said = e.what();
      }
      ASSERT_TRUE(theirs.Swapped()) << "the unpacking never came to it";
      EXPECT_EQ(theirs.Untouched(), "");
    }
    std::string placed;
    for (const std::string& member : c.placed) placed += (placed.empty() ? "\"" : ", \"") + folder.In(member) + "\"";
    EXPECT_EQ(said, "Cannot write \"" + folder.In(c.swapped) + "\": the name of the new file written for it leads "
                    "to another file now (another program or user put it there), which was left alone; the files "
                    "are as they were" +
                        (placed.empty() ? std::string() : ". Unpacked from the archive before it, new now: " + placed));
    for (const std::string& member : c.members) {
      const bool isNew = std::find(c.placed.begin(), c.placed.end(), member) != c.placed.end();
      EXPECT_EQ(ReadFileBytes(folder.In(member)), isNew ? member + " as packed" : "older " + member) << member;
    }
    for (const auto& e : fs::directory_iterator(folder.Folder())) {
      const std::string name = e.path().filename().string();
      EXPECT_TRUE(name.find("~set") == std::string::npos && name.find("~kept") == std::string::npos) << name;
    }
  }
}
