// An unpacking into a folder others may write, where another user has left
// a journal in the sets' own format for the folder's loose members: it is
// never obeyed nor removed, and an unpacking that would write its own set
// there refuses in words, changing nothing; one whose members all come in
// sets of their own goes on.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "FileSet.h"
#include "InOutError.h"
#include "common/FileOwners.h"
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
  EXPECT_NE(said.find("\"" + folder + "/.~set\" belongs to \"nobody\""), std::string::npos) << said;
  EXPECT_NE(said.find("it was left alone"), std::string::npos) << said;
  EXPECT_EQ(Snapshot(folder), before);

  // A shapefile's members come in as a set of their own.
  TUnzipResult result;
  ASSERT_NO_THROW(result = UnzipArchive(sets, folder));
  EXPECT_EQ(result.Extracted.size(), 3u);
  auto after = Snapshot(folder);
  for (const char* member : {"tl.shp", "tl.shx", "tl.dbf"}) EXPECT_EQ(after.erase(member), 1u) << member;
  EXPECT_EQ(after, before);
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
    ASSERT_NO_THROW(RecoverUnpacking(folder.Folder() + "/"));
    EXPECT_TRUE(swapped.Swapped());
    EXPECT_EQ(swapped.Untouched(), "");
  }
}
