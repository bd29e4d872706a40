// The names an archive's members may not take: a member named as one of
// the program's work files (a journal, a waiting new file, a kept name, a
// backup) is not unpacked and is told with the other members left out, so
// that nothing an archive brings is later obeyed or put in place as the
// program's own. And the words an unpacking refuses with where a member's
// name or folder cannot be one set's.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Dialogs.h"
#include "GisLayerSHP.h"
#include "InOutError.h"
#include "common/Shell.h"
#include "common/TempDir.h"
#include "download/DownloadSteps.h"

namespace fs = std::filesystem;
using namespace orvane_test;

namespace {

using TMembers = std::vector<std::pair<std::string, std::string>>;

// dir/<name>.zip for each (name, members), made by one run of Python, each
// holding its members (name, bytes) in order; a name ending in "/" is a
// folder. The paths, in order.
std::vector<std::string> ArchivesOf(const TempDir& dir, const std::vector<std::pair<std::string, TMembers>>& archives) {
  // The names and bytes as hex, so that any byte of them reaches Python as
  // it is.
  const auto hex = [](const std::string& text) {
    static const char* const digits = "0123456789abcdef";
    std::string out;
    for (const unsigned char c : text) out += std::string{digits[c >> 4], digits[c & 15]};
    return "bytes.fromhex('" + out + "')";
  };
  std::string script = "import sys, zipfile\n";
  std::vector<std::string> paths;
  for (const auto& [name, members] : archives) {
    paths.push_back(dir / (name + ".zip"));
    script += "with zipfile.ZipFile(" + hex(paths.back()) + ".decode(), 'w') as z:\n";
    for (const auto& [member, bytes] : members)
      script += "  z.writestr(" + hex(member) + ".decode(), " + hex(bytes) + ")\n";
  }
  dir.Write("pack.py", script);
  RunCommand("/usr/bin/python3 " + Quote(dir / "pack.py"));
  for (const std::string& path : paths)
    if (!fs::exists(path)) throw std::runtime_error("python3 made no " + path);
  return paths;
}

// The names of the files and folders under root, relative to it.
std::set<std::string> Tree(const fs::path& root) {
  std::set<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(root)) names.insert(fs::relative(e.path(), root).string());
  return names;
}

}  // namespace

// An archive that holds a journal as an earlier build wrote it, at the name
// of a shapefile's journal ("place nc.dbf~x as nc.dbf, drop nc.prj"), and
// the new file it names, is unpacked beside the user's own layer of that
// name: neither member is written, both are told as left out, and the
// layer's next open finds nothing to finish: its table byte for byte as it
// was, its projection file still there, no box.
TEST(SkardenMemberNames, AJournalAndTheFileItPlacesFromAnArchiveAreLeftOutAndNeverObeyed) {
  TempDir dir("skarden_names");
  const std::string out = dir / "out";
  fs::create_directories(out);
  for (const char* ext : {".shp", ".shx", ".dbf"})
    fs::copy_file(std::string(ORVANE_FIXTURES_DIR) + "/shp-layer/baltim" + ext, out + "/nc" + ext);
  ASSERT_TRUE(TempDir::WriteAt(out + "/nc.prj", "GEOGCS[\"GCS_North_American_1983\"]"));
  ASSERT_EQ(::chmod((out + "/nc.prj").c_str(), 0600), 0);
  const std::string dbf = ReadFileBytes(out + "/nc.dbf");
  // A journal as an earlier build wrote it, without identities.
  const std::string journal = "file set replacement 1\nno backups\nplace\tnc.dbf~x\tnc.dbf\ndrop\tnc.prj\nend\n";
  const std::string archive = ArchivesOf(dir, {{"planted",
                                                {{"nc.shp~set", journal},
                                                 {"nc.dbf~x", "not a table at all"},
                                                 {"readme.txt", "the archive's readme"}}}})
                                  .front();

  const TUnzipResult result = UnzipArchive(archive, out);
  EXPECT_EQ(result.Skipped, (std::vector<std::string>{"nc.shp~set", "nc.dbf~x"}));
  EXPECT_EQ(result.Extracted, std::vector<std::string>{out + "/readme.txt"});
  EXPECT_EQ(Tree(out), (std::set<std::string>{"nc.shp", "nc.shx", "nc.dbf", "nc.prj", "readme.txt"}));

  auto responder = std::make_shared<ScriptedResponder>();
  {
    ScopedDialogResponder scoped(responder);
    TGIS_LayerSHP layer;
    layer.UseConfig = false;
    layer.SetPath(out + "/nc.shp");
    EXPECT_NO_THROW(layer.Open());
  }
  EXPECT_TRUE(responder->messages.empty()) << responder->messages.front().text;
  EXPECT_TRUE(ReadFileBytes(out + "/nc.dbf") == dbf);
  EXPECT_TRUE(fs::exists(out + "/nc.prj"));
}

// Every kind of work name, as a file's name or as a folder's on a member's
// way, is left out and told; the member beside it comes in.
TEST(SkardenMemberNames, EveryKindOfWorkNameIsLeftOutAndTold) {
  const struct {
    const char* what;
    const char* name;
  } cases[] = {
      {"a shapefile's journal", "tl.shp~set"},
      {"its journal's work file", "tl.shp~set~tmp"},
      {"a folder's journal", ".~set"},
      {"a folder journal's work file", ".~set~tmp"},
      {"a memo pack's journal", "notes.dbt~pack"},
      {"a memo pack's packed file", "notes.dbt~tmp"},
      {"a write's waiting new file", "tl.dbf~tmp.00ff"},
      {"a new file an older journal names", "tl.dbf~x"},
      {"a new file named after the member's stem", "tl~new.dbf"},
      {"an old file kept while the moves run", "tl.dbf~kept"},
      {"a kept name with a suffix", "tl.dbf~kept.1a2b"},
      {"a backup", "tl.dbf~"},
      {"an older unpacking's waiting member", "notes.txt~unzip"},
      {"a journal in a folder below", "sub/tl.shp~set"},
      {"a folder at a journal's name", "tl.shp~set/"},
      {"a file in a folder at a backup's name", "tl.shp~/readme.txt"},
  };
  TempDir dir("skarden_names");
  std::vector<std::pair<std::string, TMembers>> archives;
  for (const auto& c : cases) {
    const std::string name = c.name;
    archives.push_back({"kind" + std::to_string(archives.size()),
                        {{name, name.ends_with('/') ? std::string() : std::string("bytes of ") + c.what},
                         {"keep.txt", "the archive's own"}}});
  }
  const std::vector<std::string> made = ArchivesOf(dir, archives);
  for (std::size_t i = 0; i < made.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    const std::string out = dir / "out";
    fs::remove_all(out);
    fs::create_directories(out);
    TUnzipResult result;
    ASSERT_NO_THROW(result = UnzipArchive(made[i], out));
    EXPECT_EQ(result.Skipped, std::vector<std::string>{cases[i].name});
    EXPECT_EQ(result.Extracted, std::vector<std::string>{out + "/keep.txt"});
    EXPECT_EQ(Tree(out), std::set<std::string>{"keep.txt"});
  }
}

// A member whose set cannot be replaced as one is refused in words that say
// why: a name holding a tab or a line break, which the set's journal cannot
// record, and the user's own link at a shapefile's main file that leads
// into another folder, where the set would lie apart from its new files.
// Nothing of the refused set is written.
TEST(SkardenMemberNames, AMemberWhoseSetCannotBeReplacedIsRefusedInWordsThatSayWhy) {
  const std::string cannotRecord =
      "its name holds a tab or a line break, which the set's journal cannot record; the files are as they were";
  const struct {
    const char* what;
    TMembers members;
    std::string said;  // "<out>": the destination, "<elsewhere>": where the link leads
  } cases[] = {
      {"a tab in a member's name", {{"a\tb.txt", "x"}}, "Cannot replace \"<out>/a\tb.txt\": " + cannotRecord},
      {"a line break in a member's name", {{"a\nb.txt", "x"}}, "Cannot replace \"<out>/a\nb.txt\": " + cannotRecord},
      {"the main file a link into another folder",
       {{"nc.shp", "new shp"}, {"nc.dbf", "new dbf"}},
       "Cannot replace the files in the folder of \"<out>/nc.shp\": its links lead into the folder \"<elsewhere>\", "
       "not the one its new files were written in (\"<out>\"); nothing was written there"},
  };
  TempDir dir("skarden_names");
  std::vector<std::pair<std::string, TMembers>> archives;
  for (const auto& c : cases) archives.push_back({"refused" + std::to_string(archives.size()), c.members});
  const std::vector<std::string> made = ArchivesOf(dir, archives);
  const std::string out = dir / "out";
  const std::string elsewhere = dir / "elsewhere";
  const auto filled = [&](std::string text) {
    for (const auto& [mark, folder] :
         {std::pair{std::string("<out>"), out}, std::pair{std::string("<elsewhere>"), elsewhere}})
      for (std::size_t at; (at = text.find(mark)) != std::string::npos;) text.replace(at, mark.size(), folder);
    return text;
  };
  for (std::size_t i = 0; i < made.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    fs::remove_all(out);
    fs::remove_all(elsewhere);
    fs::create_directories(out);
    fs::create_directories(elsewhere);
    ASSERT_TRUE(TempDir::WriteAt(elsewhere + "/nc.shp", "old shp"));
    fs::create_symlink(elsewhere + "/nc.shp", out + "/nc.shp");
    const std::set<std::string> before = Tree(out);

    std::string said = "unpacked";
    try {
      UnzipArchive(made[i], out);
    } catch (const EInOutError& e) {
      said = e.what();
    }
    EXPECT_EQ(said, filled(cases[i].said));
    EXPECT_EQ(Tree(out), before);
    EXPECT_EQ(Tree(elsewhere), std::set<std::string>{"nc.shp"});
    EXPECT_EQ(ReadFileBytes(elsewhere + "/nc.shp"), "old shp");
  }
}
