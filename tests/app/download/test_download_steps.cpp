// The download tool's steps against a server of the test's own on 127.0.0.1
// and archives made in the test by Python's zipfile module: probing,
// downloading (redirects, stalls, errors), unpacking only into the
// destination folder, date stamps, road extraction checked by ogrinfo, and
// packing checked by unzip and ogrinfo.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "Dialogs.h"
#include "FileOwnership.h"
#include "GisDefs.h"
#include "GisLayerSHP.h"
#include "GisViewer.h"
#include "InOutError.h"
#include "PlatformFile.h"
#include "common/AccessLists.h"
#include "common/EndsWithoutWaiting.h"
#include "common/FileStops.h"
#include "common/FolderSwappedOnTheWay.h"
#include "common/KeptShapefiles.h"
#include "common/LinkOnTheWay.h"
#include "common/LocalHttpServer.h"
#include "common/PlantedLinks.h"
#include "common/SetsAtNewNames.h"
#include "common/Shell.h"
#include "common/StepAtChange.h"
#include "common/TempDir.h"
#include "download/DownloadSteps.h"

using orvane_test::CannedAnswer;
using orvane_test::LocalHttpServer;
using orvane_test::Quote;
using orvane_test::ReadFileBytes;
using orvane_test::RecordedRequest;
using orvane_test::RunCommand;
using orvane_test::TempDir;

namespace fs = std::filesystem;

namespace {

// Lowers the read time-out for one test, so that stalls end quickly.
class ShortReadTimeout {
 public:
  ShortReadTimeout() : saved_(SkardenReadTimeoutMs) { SkardenReadTimeoutMs = 500; }
  ~ShortReadTimeout() { SkardenReadTimeoutMs = saved_; }

 private:
  long saved_;
};

// The port of a server that has gone: connections to it are refused.
int ClosedPort() {
  LocalHttpServer gone([](const RecordedRequest&) { return CannedAnswer{}; });
  return gone.Port();
}

bool HaveTool(const std::string& tool) { return !RunCommand("command -v " + tool + " 2>/dev/null").empty(); }

// Runs a Python script (given the test's folder as sys.argv[1]); its output.
std::string Python(const TempDir& dir, const std::string& script) {
  const std::string file = dir.Write("script.py", script);
  return RunCommand("python3 " + Quote(file) + " " + Quote(dir.path().string()) + " 2>&1");
}

// The names of the files and folders under `root`, relative to it.
std::set<std::string> Tree(const fs::path& root) {
  std::set<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(root)) names.insert(fs::relative(e.path(), root).string());
  return names;
}

std::vector<std::string> FileNames(const std::vector<std::string>& paths) {
  std::vector<std::string> names;
  for (const auto& p : paths) names.push_back(fs::path(p).filename().string());
  return names;
}

// ogrinfo's feature count of a shapefile; -1 when it cannot read it.
long OgrCount(const std::string& shp) {
  const std::string out = RunCommand("ogrinfo -ro -so -al " + Quote(shp) + " 2>&1");
  const std::size_t at = out.find("Feature Count: ");
  return at == std::string::npos ? -1 : std::stol(out.substr(at + 15));
}

// What ogrinfo counts with "SELECT COUNT(*) ..." ("COUNT_* (Integer) = 3").
long OgrSqlCount(const std::string& shp, const std::string& sql) {
  const std::string out = RunCommand("ogrinfo -ro -q -sql " + Quote(sql) + " " + Quote(shp) + " 2>&1");
  const std::size_t count = out.find("COUNT");
  const std::size_t eq = count == std::string::npos ? count : out.find(" = ", count);
  return eq == std::string::npos ? -1 : std::stol(out.substr(eq + 3));
}

// The field lines of ogrinfo's summary ("NAME: String (80.0)").
std::vector<std::string> OgrFields(const std::string& shp) {
  const std::string out = RunCommand("ogrinfo -ro -so -al " + Quote(shp) + " 2>&1");
  std::vector<std::string> fields;
  std::size_t pos = out.find("Layer SRS WKT");
  if (pos == std::string::npos) pos = out.find("Extent:");
  while (pos != std::string::npos && pos < out.size()) {
    std::size_t end = out.find('\n', pos);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(pos, end - pos);
    pos = end + 1;
    if (line.find(": ") != std::string::npos && line.find('(') != std::string::npos && line.back() == ')' &&
        line.find("Extent") == std::string::npos)
      fields.push_back(line);
  }
  return fields;
}

// A small edges shapefile with a road flag, written by ogr2ogr from text:
// three of its five edges are roads.
std::string MakeEdges(const TempDir& dir) {
  const std::string csv = dir.Write("edges.csv",
                                    "WKT,TLID,ROADFLG,FULLNAME\n"
                                    "\"LINESTRING (0 0,1 1)\",1,Y,Main St\n"
                                    "\"LINESTRING (1 1,2 0)\",2,N,\n"
                                    "\"LINESTRING (2 0,3 1,4 1)\",3,Y,Oak Ave\n"
                                    "\"LINESTRING (4 1,5 0)\",4,N,Creek\n"
                                    "\"LINESTRING (5 0,6 2)\",5,Y,Elm St\n");
  const std::string shp = dir / "tl_2009_01001_edges.shp";
  RunCommand("ogr2ogr -f 'ESRI Shapefile' " + Quote(shp) + " " + Quote(csv) +
             " -oo GEOM_POSSIBLE_NAMES=WKT -oo KEEP_GEOM_COLUMNS=NO -nlt LINESTRING 2>&1");
  return shp;
}

// A shapefile written by our own writer (the counties of the fixtures
// copied through ImportLayer) at `path`, with a projection and a metadata
// file beside it as census archives have them.
void WriteOwnShapefile(const std::string& path) {
  TGIS_LayerSHP source;
  source.SetPath(std::string(ORVANE_FIXTURES_DIR) + "/shp-layer/baltim.shp");
  source.Open();
  TGIS_LayerSHP copy;
  copy.SetPath(path);
  copy.ImportLayer(&source, GisWorldExtent(), gisShapeTypeUnknown, "", false);
  const std::string base = path.substr(0, path.size() - 4);
  std::ofstream(base + ".prj") << "GEOGCS[\"GCS_North_American_1983\"]";
  std::ofstream(base + ".shp.xml") << "<metadata/>";
}

}  // namespace

// ---------------------------------------------------------------------------
// Probe

TEST(SkardenProbe, StatusOfEveryKindOfAnswer) {
  const ShortReadTimeout shortTimeout;
  const struct {
    const char* what;
    CannedAnswer answer;
    bool serve;  // false: nobody listens
    const char* scheme;
    std::string status;
    bool notFound;
  } cases[] = {
      {"available", {200, "zip bytes", "OK"}, true, "http://", "200", false},
      {"no scheme typed", {200, "zip bytes", "OK"}, true, "", "200", false},
      {"scheme in capitals", {200, "zip bytes", "OK"}, true, "HTTP://", "200", false},
      {"not found", {404, "nothing", "Not Found"}, true, "http://", "404", true},
      {"moved, not followed", {302, "", "Found", "Location: /elsewhere\r\n"}, true, "http://", "302", false},
      {"server error", {500, "", "Internal Server Error"}, true, "http://", "500", false},
      {"refused", {}, false, "http://", "", false},
      {"stalls before the head", {200, "x", "OK", "", 5000}, true, "http://", "", false},
      {"stalls in the body", {200, std::string(4000, 'x'), "OK", "", 0, 5000}, true, "http://", "200", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TProbeResult result;
    if (c.serve) {
      LocalHttpServer server([&](const RecordedRequest&) { return c.answer; });
      const std::string base = c.scheme + server.Base().substr(7);
      result = ProbeAddress(base + "/geo/tiger/tl_2009_us_state.zip");
      const auto requests = server.Requests();
      ASSERT_EQ(requests.size(), 1u);
      EXPECT_EQ(requests[0].method, "GET");
      EXPECT_EQ(requests[0].target, "/geo/tiger/tl_2009_us_state.zip");
      EXPECT_NE(requests[0].head.find("\r\nUser-Agent: InetURL:/1.0"), std::string::npos) << requests[0].head;
      EXPECT_NE(requests[0].head.find("\r\nCache-Control: no-cache"), std::string::npos) << requests[0].head;
    } else {
      result = ProbeAddress("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/x.zip");
    }
    EXPECT_EQ(result.Status, c.status);
    EXPECT_EQ(result.NotFound, c.notFound);
  }
}

// ---------------------------------------------------------------------------
// Download

TEST(SkardenDownload, FollowsARedirectAndStoresTheWholeBodyWithTheRequestSettings) {
  std::string body;
  for (unsigned i = 0; i < 300000; ++i) body += static_cast<char>((i * 31u) % 251u);
  LocalHttpServer server([&](const RecordedRequest& r) {
    if (r.target == "/old/tl_2009_us_state.zip") return CannedAnswer{302, "", "Found", "Location: /new/state.zip\r\n"};
    if (r.target == "/new/state.zip") return CannedAnswer{200, body, "OK"};
    return CannedAnswer{404, "", "Not Found"};
  });
  TempDir dir("skfetch");
  const std::string destination = dir / "tl_2009_us_state.zip";
  std::vector<std::uint64_t> seen;
  const TSkardenPump previous = SetSkardenPump([&](std::uint64_t received, std::uint64_t) { seen.push_back(received); });
  const std::string error = DownloadArchive(server.Base() + "/old/tl_2009_us_state.zip", destination);
  SetSkardenPump(previous);
  EXPECT_EQ(error, "");
  EXPECT_TRUE(ReadFileBytes(destination) == body);
  EXPECT_EQ(Tree(dir.path()), (std::set<std::string>{"tl_2009_us_state.zip"}));
  EXPECT_FALSE(seen.empty());

  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].target, "/new/state.zip");
  for (const char* header : {"User-Agent: Mozilla/4.0", "Connection: Keep-Alive", "Proxy-Connection: Keep-Alive",
                             "Referer: https://www.google.com/", "Cache-Control: no-cache"})
    EXPECT_NE((requests[0].head + "\r\n").find(std::string("\r\n") + header + "\r\n"), std::string::npos)
        << header << "\n" << requests[0].head;
}

TEST(SkardenDownload, FailuresGiveTheirTextAndLeaveAnOlderArchiveWhole) {
  const ShortReadTimeout shortTimeout;
  const struct {
    const char* what;
    CannedAnswer answer;
    std::string errorPart;
  } cases[] = {
      {"not found", {404, "no such file", "Not Found"}, "HTTP 404 Not Found"},
      {"server error", {503, "", "Service Unavailable"}, "HTTP 503"},
      {"stalls in the body", {200, std::string(100000, 'z'), "OK", "", 0, 5000}, "No data received for 500 ms"},
      {"stalls before the head", {200, "z", "OK", "", 5000}, "No data received"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir("skfetch");
    const std::string destination = dir.Write("tl_2009_01_county.zip", "the archive of an earlier run");
    std::uint64_t lastReceived = 0, lastTotal = 0;
    const TSkardenPump previous = SetSkardenPump([&](std::uint64_t received, std::uint64_t total) {
      lastReceived = received;
      lastTotal = total;
    });
    std::string error;
    {
      LocalHttpServer server([&](const RecordedRequest&) { return c.answer; });
      error = DownloadArchive(server.Base() + "/tl_2009_01_county.zip", destination);
    }
    SetSkardenPump(previous);
    EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
    EXPECT_EQ(ReadFileBytes(destination), "the archive of an earlier run");
    EXPECT_EQ(Tree(dir.path()), (std::set<std::string>{"tl_2009_01_county.zip"}));
    if (c.answer.stallInBodyMs > 0) {
      // The pump ran during the stall, with half the body in.
      EXPECT_EQ(lastTotal, c.answer.body.size());
      EXPECT_EQ(lastReceived, c.answer.body.size() / 2);
    }
  }
}

// A download killed half-way (the server stalls in the middle of the body)
// leaves the older archive as it was and nothing beside it.
TEST(SkardenDownload, AKilledDownloadLeavesTheOlderArchiveAndNothingBesideIt) {
  TempDir dir("skfetch");
  const std::string destination = dir.Write("tl_2009_01_county.zip", "the archive of an earlier run");
  LocalHttpServer server([](const RecordedRequest&) {
    return CannedAnswer{200, std::string(200000, 'z'), "OK", "", 0, 2000};
  });
  const pid_t child = ::fork();
  if (child == 0) {
    DownloadArchive(server.Base() + "/tl_2009_01_county.zip", destination);
    ::_exit(0);
  }
  for (int i = 0; i < 200 && server.Requests().empty(); ++i) ::usleep(10000);
  ::usleep(300000);
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(ReadFileBytes(destination), "the archive of an earlier run");
  EXPECT_EQ(Tree(dir.path()), (std::set<std::string>{"tl_2009_01_county.zip"}));
}

// A download stopped at any change: a disk that fills there gives an error
// naming the archive, and the older archive stays whole with nothing beside
// it; a kill there leaves the older archive or the new one whole, and when
// it came between naming the new archive and putting it in place, that file
// under a hidden name after the archive, which the next download into the
// folder (of another archive) removes.
TEST(SkardenDownload, StoppedAtAnyChangeLeavesAWholeArchiveAndTheNextDownloadNothingBeside) {
  using orvane_test::FileStop;
  std::string body;
  for (unsigned i = 0; i < 300000; ++i) body += static_cast<char>((i * 31u) % 251u);
  LocalHttpServer server([&](const RecordedRequest&) { return CannedAnswer{200, body, "OK"}; });
  TempDir dir("skfetch");
  const std::string destination = dir / "tl_2009_01_county.zip";
  for (const bool kill : {false, true}) {
    FileStop::TOutcome outcome = FileStop::TOutcome::Stopped;
    int n = 1;
    int leftBehind = 0;
    for (; outcome == FileStop::TOutcome::Stopped && n < 100; ++n) {
      SCOPED_TRACE((kill ? "killed at change " : "failing at change ") + std::to_string(n));
      for (const auto& e : fs::directory_iterator(dir.path())) fs::remove(e.path());
      dir.Write("tl_2009_01_county.zip", "the archive of an earlier run");
      std::string error;
      const auto download = [&] { error = DownloadArchive(server.Base() + "/tl_2009_01_county.zip", destination); };
      outcome = kill ? FileStop::KillAt(n, dir.path().string(), download) : FileStop::FailAt(n, dir.path().string(), download);
      if (outcome == FileStop::TOutcome::Stopped && !kill) {
        EXPECT_EQ(error.find("Cannot write \"" + destination + "\""), 0u) << error;
        EXPECT_EQ(ReadFileBytes(destination), "the archive of an earlier run");
      }
      const std::string now = ReadFileBytes(destination);
      EXPECT_TRUE(now == "the archive of an earlier run" || now == body) << now.size() << " bytes";
      std::set<std::string> left = Tree(dir.path());
      left.erase("tl_2009_01_county.zip");
      if (left.empty()) continue;
      ++leftBehind;
      EXPECT_TRUE(kill);
      ASSERT_EQ(left.size(), 1u);
      EXPECT_EQ(left.begin()->rfind(".tl_2009_01_county.zip~orv", 0), 0u) << *left.begin();
      EXPECT_EQ(DownloadArchive(server.Base() + "/tl_2009_02_county.zip", dir / "tl_2009_02_county.zip"), "");
      EXPECT_EQ(Tree(dir.path()), (std::set<std::string>{"tl_2009_01_county.zip", "tl_2009_02_county.zip"}));
    }
    EXPECT_EQ(outcome, FileStop::TOutcome::Finished);
    EXPECT_GT(n, 4);
    EXPECT_EQ(leftBehind, kill ? 1 : 0);
    EXPECT_TRUE(ReadFileBytes(destination) == body);
  }
}

TEST(SkardenDownload, NoConnectionOrNoFolderIsAnErrorAndWritesNothing) {
  TempDir dir("skfetch");
  EXPECT_NE(DownloadArchive("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/a.zip", dir / "a.zip"), "");
  LocalHttpServer server([](const RecordedRequest&) { return CannedAnswer{200, "PK", "OK"}; });
  const std::string error = DownloadArchive(server.Base() + "/a.zip", dir / "missing-folder/a.zip");
  EXPECT_NE(error.find("Cannot write"), std::string::npos) << error;
  EXPECT_TRUE(Tree(dir.path()).empty());
}

// ---------------------------------------------------------------------------
// Unpacking

TEST(SkardenUnzip, AShapefileArchiveUnpacksWholeWithOneShapefileMemberAndReplacesFiles) {
  if (!HaveTool("ogrinfo")) GTEST_SKIP() << "ogrinfo is not installed";
  TempDir dir("skfetch");
  fs::create_directories(dir.path() / "made");
  WriteOwnShapefile(dir / "made/tl_2009_us_state.shp");
  Python(dir,
         "import sys, zipfile, os\n"
         "d = sys.argv[1]\n"
         "with zipfile.ZipFile(os.path.join(d, 'state.zip'), 'w', zipfile.ZIP_DEFLATED) as z:\n"
         "  for ext in ['.dbf', '.prj', '.shp', '.shp.xml', '.shx']:\n"
         "    z.write(os.path.join(d, 'made', 'tl_2009_us_state' + ext), 'tl_2009_us_state' + ext)\n");
  ASSERT_TRUE(fs::exists(dir / "state.zip"));

  for (const std::string& folderText : {dir / "out/", dir / "out"}) {
    SCOPED_TRACE(folderText);
    fs::create_directories(dir.path() / "out");
    // Files of an earlier run are replaced without asking.
    std::ofstream(dir / "out/tl_2009_us_state.dbf") << "stale";
    const TUnzipResult result = UnzipArchive(dir / "state.zip", folderText);
    EXPECT_TRUE(result.Skipped.empty());
    const std::vector<std::string> expectedNames = {"tl_2009_us_state.dbf", "tl_2009_us_state.prj",
                                                    "tl_2009_us_state.shp", "tl_2009_us_state.shp.xml",
                                                    "tl_2009_us_state.shx"};
    EXPECT_EQ(FileNames(result.Extracted), expectedNames);
    std::vector<std::string> shapefiles;
    for (const auto& path : result.Extracted) {
      EXPECT_EQ(fs::path(path).parent_path(), dir.path() / "out") << path;
      if (IsShapefileMember(path)) shapefiles.push_back(path);
    }
    EXPECT_EQ(shapefiles, std::vector<std::string>{dir / "out/tl_2009_us_state.shp"});
    for (const char* ext : {".dbf", ".shp", ".shx", ".prj"})
      EXPECT_TRUE(ReadFileBytes(dir / (std::string("out/tl_2009_us_state") + ext)) ==
                  ReadFileBytes(dir / (std::string("made/tl_2009_us_state") + ext)))
          << ext;
    EXPECT_EQ(OgrCount(dir / "out/tl_2009_us_state.shp"), OgrCount(dir / "made/tl_2009_us_state.shp"));
    EXPECT_GT(OgrCount(dir / "out/tl_2009_us_state.shp"), 0);
    fs::remove_all(dir.path() / "out");
  }
}

// In the superuser's sticky folder all may write, another user made an
// empty "nc.dbf" before the superuser unpacks an archive of its layer
// "nc.shp" there: that file is none of the new layer's, and would lend its
// owner to the superuser's unpacked table. The unpacking is refused in
// words naming it and its owner; nothing of the layer is written and the
// file stays as it was.
TEST(SkardenUnzip, AnotherUsersFileAtANewLayersNameIsRefusedBeforeAnythingIsWritten) {
  if (!orvane_test::Superuser()) GTEST_SKIP() << "needs another user";
  TempDir dir("skunzipplanted");
  const auto [priv, shared] = orvane_test::MakePrivateAndShared(dir);
  WriteOwnShapefile(priv + "/nc.shp");
  Python(dir,
         "import sys, zipfile, os\n"
         "d = sys.argv[1]\n"
         "with zipfile.ZipFile(os.path.join(d, 'private', 'nc.zip'), 'w') as z:\n"
         "  for ext in ['.dbf', '.prj', '.shp', '.shx']:\n"
         "    z.write(os.path.join(d, 'private', 'nc' + ext), 'nc' + ext)\n");
  const std::string dbf = shared + "/nc.dbf";
  ASSERT_EQ(orvane_test::AsUser([&] { return TempDir::WriteAt(dbf, "") ? "put" : "not put"; }), "put");
  const std::string was = orvane_test::OwnershipOf(dbf);
  std::string said = "unpacked";
  try {
    UnzipArchive(priv + "/nc.zip", shared);
  } catch (const EInOutError& e) {
    said = e.what();
  }
  EXPECT_EQ(said, "Cannot write \"" + dbf + "\": it belongs to \"nobody\", who may have put it there, in \"" + shared +
                      "\", a folder others may write, but may not replace the files of others there, so it is none "
                      "of the set's files: it was left alone and nothing was written");
  EXPECT_TRUE(ReadFileBytes(dbf).empty());
  EXPECT_EQ(orvane_test::OwnershipOf(dbf), was);
  EXPECT_EQ(std::distance(fs::directory_iterator(shared), fs::directory_iterator()), 1);
}

// An unpacking makes its layers anew from the archive. In the superuser's
// sticky folder all may write, another user put "nc.shp" and "nc.dbf"
// before the superuser unpacks its layer "nc" there: that set is none of
// the unpacked layer's and would lend its owner to the superuser's data.
// The unpacking is refused in words naming a planted file and its owner;
// nothing is written and the planted files stay as they were. Written over
// as before: the superuser's own earlier layer in that folder, the user's
// own layer in its private folder, and a teammate's layer in the team's
// folder (2770) unpacked by a member of the listed team.
TEST(SkardenUnzip, AnUnpackedLayerIsNeverWrittenOverAnotherUsersFilesPutAtItsNames) {
  if (!orvane_test::Superuser()) GTEST_SKIP() << "needs other users";
  bool teamUnlisted = false;
  for (const orvane_test::SetAtNewNames& c : orvane_test::SetsAtNewNames()) {
    SCOPED_TRACE(c.what);
    TempDir dir("skunzipanew");
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::string made = dir / "made";
    const std::string out = dir / "out";
    fs::create_directories(made);
    WriteOwnShapefile(made + "/nc.shp");
    Python(dir,
           "import sys, zipfile, os\n"
           "d = sys.argv[1]\n"
           "with zipfile.ZipFile(os.path.join(d, 'nc.zip'), 'w') as z:\n"
           "  for ext in ['.dbf', '.prj', '.shp', '.shx']:\n"
           "    z.write(os.path.join(d, 'made', 'nc' + ext), 'nc' + ext)\n");
    ASSERT_EQ(::chmod((dir / "nc.zip").c_str(), 0644), 0);
    fs::create_directories(out);
    for (const char* ext : {".shp", ".dbf"}) ASSERT_TRUE(TempDir::WriteAt(out + "/nc" + ext, "theirs"));
    ASSERT_TRUE(orvane_test::PutAsTheCaseHasThem(c, out, {out + "/nc.shp", out + "/nc.dbf"}));
    const std::string ownershipBefore = orvane_test::OwnershipOf(out + "/nc.shp");
    const auto unpack = [&] {
      try {
        UnzipArchive(dir / "nc.zip", out);
      } catch (const std::exception& e) {
        return std::string(e.what());
      }
      return std::string("unpacked");
    };
    const std::string said = orvane_test::WrittenAs(c, unpack);
    if (said == orvane_test::kNoTeamListing) {
      teamUnlisted = true;
      continue;
    }
    if (!c.refused) {
      EXPECT_EQ(said, "unpacked");
      EXPECT_EQ(ReadFileBytes(out + "/nc.shp"), ReadFileBytes(made + "/nc.shp"));
      continue;
    }
    EXPECT_EQ(said, "Cannot write \"" + out + "/nc.dbf\": it belongs to \"nobody\", who may have put it there, in \"" +
                        out + "\", a folder others may write, but may not replace the files of others there, so it "
                        "is none of the set's files: it was left alone and nothing was written");
    for (const char* ext : {".shp", ".dbf"}) EXPECT_TRUE(ReadFileBytes(out + "/nc" + ext) == "theirs") << ext;
    EXPECT_EQ(orvane_test::OwnershipOf(out + "/nc.shp"), ownershipBefore);
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 2);
  }
  if (teamUnlisted) GTEST_SKIP() << "the team's row: " << orvane_test::kNoTeamListing;
}

TEST(SkardenUnzip, MembersLeavingTheFolderLinksAndBackslashNamesAreSkipped) {
  TempDir dir("skfetch");
  const std::string outside = dir / "outside";
  fs::create_directories(outside);
  fs::create_directories(dir.path() / "out/inner");
  Python(dir,
         "import sys, zipfile, os\n"
         "d = sys.argv[1]\n"
         "def member(name, mode=0o100644):\n"
         "  info = zipfile.ZipInfo(name)\n"
         "  info.create_system = 3\n"
         "  info.external_attr = mode << 16\n"
         "  return info\n"
         "with zipfile.ZipFile(os.path.join(d, 'evil.zip'), 'w') as z:\n"
         "  z.writestr(member('good.txt'), 'good')\n"
         "  z.writestr(member('../evil'), 'evil')\n"
         "  z.writestr(member('../outside/evil'), 'evil')\n"
         "  z.writestr(member(os.path.join(d, 'outside', 'abs_evil')), 'evil')\n"
         "  z.writestr(member('sub/../../evil2'), 'evil')\n"
         "  z.writestr(member('sub\\\\..\\\\..\\\\evil3'), 'evil')\n"
         "  z.writestr(member('C:evil4'), 'evil')\n"
         "  z.writestr(member('link', 0o120777), os.path.join(d, 'outside'))\n"
         "  z.writestr(member('fifo', 0o010644), '')\n"
         "  z.writestr(member('sub/kept.txt'), 'kept')\n"
         "  z.writestr(member('link/through.txt'), 'evil')\n");
  ASSERT_TRUE(fs::exists(dir / "evil.zip"));
  // The inner folder as destination, so that "../x" would land in "out".
  const TUnzipResult result = UnzipArchive(dir / "evil.zip", dir / "out/inner/");
  EXPECT_EQ(result.Extracted, (std::vector<std::string>{dir / "out/inner/good.txt", dir / "out/inner/sub/kept.txt",
                                                        dir / "out/inner/link/through.txt"}));
  const std::vector<std::string> expectedSkipped = {"../evil",     "../outside/evil",       dir / "outside/abs_evil",
                                                    "sub/../../evil2", "sub\\..\\..\\evil3", "C:evil4",
                                                    "link",        "fifo"};
  EXPECT_EQ(result.Skipped, expectedSkipped);
  EXPECT_TRUE(fs::is_empty(outside));
  EXPECT_EQ(Tree(dir.path() / "out"), (std::set<std::string>{"inner", "inner/good.txt", "inner/sub", "inner/sub/kept.txt",
                                                              "inner/link", "inner/link/through.txt"}));
  EXPECT_FALSE(fs::is_symlink(dir.path() / "out/inner/link"));
}

// An archive that puts a file and a folder at one name (a file "c" and a
// member "c/x.txt", in either order, or a folder "c/" beside the file): the
// file could never take the place of the folder, so the unpacking is
// refused in words naming the file before anything is written, and the
// destination stays as it was (no folder "c" made, no other member there).
TEST(SkardenUnzip, AFileAndAFolderAtOneNameAreRefusedBeforeAnythingIsWritten) {
  const struct {
    const char* what;
    const char* members;  // a Python list of names; those ending in "/" are folders
    const char* file;     // the file refused, below the destination
  } cases[] = {
      {"the file, then a member in a folder of its name", "['c', 'c/x.txt']", "c"},
      {"a member in a folder, then a file of the folder's name", "['top.txt', 'c/x.txt', 'c']", "c"},
      {"a folder, then a file of its name", "['c/', 'c']", "c"},
      {"deeper down, the way written otherwise", "['a/c', 'a/./c/x.txt']", "a/c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir("skfilefolder");
    Python(dir, std::string("import sys, zipfile, os\n"
                            "d = sys.argv[1]\n"
                            "with zipfile.ZipFile(os.path.join(d, 'both.zip'), 'w') as z:\n"
                            "  for name in ") +
                    c.members + ":\n    z.writestr(name, '' if name.endswith('/') else 'the archive\\'s ' + name)\n");
    ASSERT_TRUE(fs::exists(dir / "both.zip"));
    const std::string out = dir / "out";
    fs::create_directories(out);
    std::string said = "unpacked";
    try {
      UnzipArchive(dir / "both.zip", out);
    } catch (const EInOutError& e) {
      said = e.what();
    }
    EXPECT_EQ(said, "Cannot write \"" + out + "/" + c.file +
                        "\": the archive also holds a folder of that name, whose place a file cannot take; nothing "
                        "was unpacked");
    EXPECT_EQ(Tree(out), std::set<std::string>{});
  }
}

TEST(SkardenUnzip, MissingOrDamagedArchiveRaisesAndLeavesNoHalfFile) {
  TempDir dir("skfetch");
  Python(dir,
         "import sys, zipfile, os\n"
         "d = sys.argv[1]\n"
         "data = bytes((i * 7919) % 251 for i in range(200000))\n"
         "with zipfile.ZipFile(os.path.join(d, 'good.zip'), 'w', zipfile.ZIP_STORED) as z:\n"
         "  z.writestr('data.bin', data)\n"
         "raw = bytearray(open(os.path.join(d, 'good.zip'), 'rb').read())\n"
         "open(os.path.join(d, 'truncated.zip'), 'wb').write(raw[:len(raw) // 2])\n"
         "raw[100000] ^= 0xFF\n"
         "open(os.path.join(d, 'badcrc.zip'), 'wb').write(raw)\n");
  dir.Write("page.zip", "<html>Service unavailable</html>");
  dir.Write("empty.zip", "");
  fs::create_directories(dir.path() / "out");
  for (const char* name : {"missing.zip", "page.zip", "empty.zip", "truncated.zip", "badcrc.zip"}) {
    SCOPED_TRACE(name);
    EXPECT_THROW(UnzipArchive(dir / name, dir / "out"), EInOutError);
    EXPECT_TRUE(fs::is_empty(dir.path() / "out"));
  }
  // A folder in a member's place: refused before anything moves, and the
  // next unpacking there is not held up by it.
  fs::create_directories(dir.path() / "out/data.bin");
  EXPECT_THROW(UnzipArchive(dir / "good.zip", dir / "out"), EInOutError);
  EXPECT_EQ(Tree(dir.path() / "out"), std::set<std::string>{"data.bin"});
  fs::remove(dir.path() / "out/data.bin");
  EXPECT_EQ(UnzipArchive(dir / "good.zip", dir / "out").Extracted, std::vector<std::string>{dir / "out/data.bin"});
}

// An archive's members come into place as a set: unpacking stopped at any
// file change in the destination (killed, or failing as on a full disk) and
// followed by the next unpacking into that folder (of another archive)
// leaves the old shapefile whole or the new one whole, never the new table
// beside the old shapes, and nothing of the stopped run beside them. So does
// opening the shapefile as a layer instead: the layer finds the old set or
// the new one and tells of the stopped run as it tells of a stopped save of
// its own (the shapefile's new files are named as a save's are).
TEST(SkardenUnzip, StoppedAtAnyFileChangeTheMembersComeInAsASet) {
  if (!HaveTool("ogr2ogr") || !HaveTool("ogrinfo")) GTEST_SKIP() << "GDAL's tools are not installed";
  using orvane_test::FileStop;
  const orvane_test::NoDiskFlushes noFlushes;
  TempDir dir("skset");
  const auto lines = [&](const std::string& folder, int count) {
    fs::create_directories(dir.path() / folder);
    std::string csv = "WKT,TLID\n";
    for (int i = 0; i < count; ++i)
      csv += "\"LINESTRING (" + std::to_string(i) + " 0," + std::to_string(i) + " 1)\"," + std::to_string(i + 1) + "\n";
    const std::string text = dir.Write(folder + "/tl.csv", csv);
    RunCommand("ogr2ogr -f 'ESRI Shapefile' " + Quote(dir / (folder + "/tl.shp")) + " " + Quote(text) +
               " -oo GEOM_POSSIBLE_NAMES=WKT -oo KEEP_GEOM_COLUMNS=NO -nlt LINESTRING 2>&1");
  };
  lines("old", 6);
  lines("new", 4);
  ASSERT_EQ(OgrCount(dir / "old/tl.shp"), 6);
  ASSERT_EQ(OgrCount(dir / "new/tl.shp"), 4);
  Python(dir,
         "import sys, zipfile, os\n"
         "d = sys.argv[1]\n"
         "with zipfile.ZipFile(os.path.join(d, 'tl.zip'), 'w', zipfile.ZIP_DEFLATED) as z:\n"
         "  for ext in ['.dbf', '.shp', '.shx']:\n"
         "    z.write(os.path.join(d, 'new', 'tl' + ext), 'tl' + ext)\n"
         "  z.writestr('tl.txt', bytes((i * 7919) % 251 for i in range(300000)))\n"
         "with zipfile.ZipFile(os.path.join(d, 'other.zip'), 'w') as z:\n"
         "  z.writestr('other.txt', 'other')\n");
  ASSERT_TRUE(fs::exists(dir / "tl.zip"));
  const std::string out = dir / "out/";
  const std::string opened = dir / "opened/";
  const std::vector<std::string> exts = {".dbf", ".shp", ".shx"};
  const auto setIs = [&](const std::string& folder, const char* which) {
    for (const std::string& ext : exts)
      if (ReadFileBytes(folder + "tl" + ext) != ReadFileBytes(dir / (which + std::string("/tl") + ext))) return false;
    return true;
  };
  // The shapefile each stop left, kept for GDAL to count in one run: where,
  // the name kept under, the count of the set it matched.
  orvane_test::KeptShapefiles kept(dir.path() / "kept");
  fs::create_directories(dir.path() / "kept");
  std::vector<std::tuple<std::string, std::string, long>> keptStops;
  for (const bool kill : {false, true}) {
    FileStop::TOutcome outcome = FileStop::TOutcome::Stopped;
    int n = 1;
    int journalled = 0;
    for (; outcome == FileStop::TOutcome::Stopped && n < 200; ++n) {
      const std::string where = (kill ? "killed at change " : "failing at change ") + std::to_string(n);
      SCOPED_TRACE(where);
      fs::remove_all(out);
      fs::create_directories(out);
      for (const std::string& ext : exts) fs::copy_file(dir / ("old/tl" + ext), out + "tl" + ext);
      const auto unzip = [&] { UnzipArchive(dir / "tl.zip", out); };
      outcome = kill ? FileStop::KillAt(n, out, unzip) : FileStop::FailAt(n, out, unzip);

      // What the stop left, opened as a layer (in a copy of the folder).
      fs::remove_all(opened);
      fs::copy(out, opened);
      const bool journal = fs::exists(opened + "tl.shp~set");
      journalled += journal ? 1 : 0;
      bool journalBegun = false;
      for (const auto& e : fs::directory_iterator(opened))
        journalBegun = journalBegun || e.path().filename().string().rfind("tl.shp~set~tmp", 0) == 0;
      // New files of the shapefile's set named before its journal: the
      // layer takes them for a stopped save's, and removes them.
      bool newFilesLeft = false;
      for (const auto& e : fs::directory_iterator(opened))
        for (const std::string& ext : exts)
          newFilesLeft = newFilesLeft || e.path().filename().string().rfind("tl" + ext + "~tmp.", 0) == 0;
      auto responder = std::make_shared<ScriptedResponder>();
      {
        ScopedDialogResponder scoped(responder);
        TGIS_LayerSHP layer;
        layer.UseConfig = false;
        layer.SetPath(opened + "tl.shp");
        ASSERT_NO_THROW(layer.Open());
      }
      const bool isNew = setIs(opened, "new");
      EXPECT_TRUE(isNew || setIs(opened, "old")) << "the layer opened a mix";
      ASSERT_EQ(responder->messages.size(), journal || journalBegun || newFilesLeft ? 1u : 0u);
      if (journal) {
        EXPECT_TRUE(isNew);
        EXPECT_NE(responder->messages[0].text.find("completed"), std::string::npos) << responder->messages[0].text;
      } else if (journalBegun || newFilesLeft) {
        EXPECT_NE(responder->messages[0].text.find("previous data"), std::string::npos) << responder->messages[0].text;
      }

      // The next unpacking into the folder.
      UnzipArchive(dir / "other.zip", out);
      std::set<std::string> expected = {"tl.dbf", "tl.shp", "tl.shx", "other.txt"};
      if (setIs(out, "new")) {
        expected.insert("tl.txt");
        keptStops.emplace_back(where, kept.Keep(out + "tl.shp"), 4);
      } else {
        EXPECT_TRUE(setIs(out, "old"));
        keptStops.emplace_back(where, kept.Keep(out + "tl.shp"), 6);
      }
      EXPECT_EQ(Tree(out), expected);
    }
    EXPECT_EQ(outcome, FileStop::TOutcome::Finished);
    EXPECT_GT(n, 6);
    EXPECT_GT(journalled, 0);
  }
  const std::map<std::string, std::string> summaries = kept.Listings("-ro -so -al");
  for (const auto& [where, name, count] : keptStops) {
    const auto summary = summaries.find(name);
    const std::size_t at = summary == summaries.end() ? std::string::npos : summary->second.find("Feature Count: ");
    EXPECT_EQ(at == std::string::npos ? -1 : std::stol(summary->second.substr(at + 15)), count) << where;
  }
}

namespace {

// The names of the work files ("~tmp.") in folder.
std::set<std::string> WorkFilesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().filename().string().find("~tmp.") != std::string::npos) names.insert(e.path().filename().string());
  return names;
}

}  // namespace

// An unpacking stopped at any of its file changes (as a kill stops it) may
// leave the new files of a shapefile's members, those the layer knows and
// those it does not (".prj", ".shp.xml"): the layer's next open removes
// every one that no live write holds, and so does the next unpacking into
// the folder.
TEST(SkardenUnzip, StoppedAtAnyFileChangeNoWorkFileOutlivesTheLayersOpenOrTheNextUnpacking) {
  using orvane_test::FileStop;
  const orvane_test::NoDiskFlushes noFlushes;
  TempDir dir("skleft");
  fs::create_directories(dir.path() / "made");
  WriteOwnShapefile(dir / "made/tl.shp");
  Python(dir,
         "import sys, zipfile, os\n"
         "d = sys.argv[1]\n"
         "with zipfile.ZipFile(os.path.join(d, 'tl.zip'), 'w') as z:\n"
         "  for name in sorted(os.listdir(os.path.join(d, 'made'))):\n"
         "    z.write(os.path.join(d, 'made', name), name)\n"
         "with zipfile.ZipFile(os.path.join(d, 'other.zip'), 'w') as z:\n"
         "  z.writestr('other.txt', 'other')\n");
  ASSERT_TRUE(fs::exists(dir / "tl.zip"));
  ASSERT_TRUE(fs::exists(dir / "made/tl.prj") && fs::exists(dir / "made/tl.shp.xml"));
  const std::string out = dir / "out/";
  const std::string opened = dir / "opened/";
  FileStop::TOutcome outcome = FileStop::TOutcome::Stopped;
  int n = 1;
  int leaving = 0;
  for (; outcome == FileStop::TOutcome::Stopped && n < 200; ++n) {
    SCOPED_TRACE("stopped at change " + std::to_string(n));
    fs::remove_all(out);
    fs::copy(dir / "made", out);
    outcome = FileStop::HaltAt(n, out, [&] { UnzipArchive(dir / "tl.zip", out); });
    leaving += WorkFilesIn(out).empty() ? 0 : 1;

    fs::remove_all(opened);
    fs::copy(out, opened);
    {
      ScopedDialogResponder quiet(std::make_shared<ScriptedResponder>());
      TGIS_LayerSHP layer;
      layer.UseConfig = false;
      layer.SetPath(opened + "tl.shp");
      ASSERT_NO_THROW(layer.Open());
    }
    EXPECT_EQ(WorkFilesIn(opened), std::set<std::string>{});

    UnzipArchive(dir / "other.zip", out);
    EXPECT_EQ(WorkFilesIn(out), std::set<std::string>{});
  }
  EXPECT_EQ(outcome, FileStop::TOutcome::Finished);
  EXPECT_GT(leaving, 0);
}

namespace {

// The sets an unpacking journals, as "<journal>: <member> <member> ...".
std::set<std::string> journalsSeen;

int RecordJournal(TFileChange change, const std::string& path) {
  if (change != TFileChange::Rename || !path.ends_with("~set")) return 0;
  std::string text = fs::path(path).filename().string() + ":";
  std::set<std::string> members;
  // The journal's work file, about to be renamed to it: the one name of
  // its own beside it.
  std::string work;
  for (const auto& e : fs::directory_iterator(fs::path(path).parent_path()))
    if (e.path().filename().string().rfind(fs::path(path).filename().string() + "~tmp", 0) == 0) work = e.path();
  std::istringstream lines(ReadFileBytes(work));
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("place\t", 0) == 0) {
      // "place", the new file, the member, then the files' identities.
      const std::size_t member = line.find('\t', line.find('\t') + 1) + 1;
      members.insert(line.substr(member, line.find('\t', member) - member));
    }
  for (const std::string& m : members) text += " " + m;
  journalsSeen.insert(text);
  return 0;
}

}  // namespace

// Each shapefile's files (named as its main file up to ".shp", then a dot;
// the longest such name where two fit) come in as a set journalled under
// the main file, as the layer's writers journal theirs; each folder's other
// members as one set of their own, known by the folder itself (".").
TEST(SkardenUnzip, EachShapefileComesInAsASetUnderItsMainFileAndTheOtherMembersAsOne) {
  TempDir dir("skgroup");
  Python(dir,
         "import sys, zipfile, os\n"
         "d = sys.argv[1]\n"
         "with zipfile.ZipFile(os.path.join(d, 'a.zip'), 'w') as z:\n"
         "  for name in ['roads.shp', 'roads.dbf', 'README.txt', 'roads.shx', 'roads.shp.xml', 'roads.b.shp',\n"
         "               'roads.b.DBF', 'sub/Lakes.SHP', 'sub/Lakes.dbf', 'sub/notes.txt']:\n"
         "    z.writestr(name, name)\n");
  journalsSeen.clear();
  SetFileChangeHook(&RecordJournal);
  const TUnzipResult result = UnzipArchive(dir / "a.zip", dir / "out");
  SetFileChangeHook(nullptr);
  EXPECT_EQ(result.Extracted.size(), 10u);
  EXPECT_EQ(journalsSeen, (std::set<std::string>{"roads.shp~set: roads.dbf roads.shp roads.shp.xml roads.shx",
                                                 "roads.b.shp~set: roads.b.DBF roads.b.shp", ".~set: README.txt",
                                                 "Lakes.SHP~set: Lakes.SHP Lakes.dbf", ".~set: notes.txt"}));
  EXPECT_EQ(ReadFileBytes(dir / "out/sub/Lakes.dbf"), "sub/Lakes.dbf");
  EXPECT_EQ(Tree(dir.path() / "out").size(), 11u);
}

// An archive of more members than the process may hold files open at once
// unpacks whole all the same.
TEST(SkardenUnzip, MoreMembersThanOpenFilesUnpackWhole) {
  TempDir dir("skmany");
  Python(dir,
         "import sys, zipfile, os\n"
         "d = sys.argv[1]\n"
         "with zipfile.ZipFile(os.path.join(d, 'many.zip'), 'w') as z:\n"
         "  for i in range(200):\n"
         "    z.writestr('m%03d.txt' % i, 'member %d' % i)\n");
  ASSERT_TRUE(fs::exists(dir / "many.zip"));
  fs::create_directories(dir.path() / "out");
  const pid_t child = ::fork();
  if (child == 0) {
    // 64 more than the process holds already (a whole run of this binary
    // may hold some from earlier tests), far fewer than the members.
    const rlim_t held = static_cast<rlim_t>(std::distance(fs::directory_iterator("/proc/self/fd"), {}));
    const rlimit limit{held + 64, held + 64};
    ::setrlimit(RLIMIT_NOFILE, &limit);
    try {
      ::_exit(UnzipArchive(dir / "many.zip", dir / "out").Extracted.size() == 200 ? 0 : 1);
    } catch (...) {
      ::_exit(2);
    }
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(Tree(dir.path() / "out").size(), 200u);
  EXPECT_EQ(ReadFileBytes(dir / "out/m123.txt"), "member 123");
}

TEST(SkardenUnzip, ShapefileMemberNames) {
  const struct {
    const char* name;
    bool shapefile;
  } cases[] = {{"/d/tl_2009_us_state.shp", true}, {"/d/tl_2009_us_state.shp.xml", false},
               {"/d/tl_2009_us_state.shx", false}, {"/d/tl_2009_us_state.dbf", false},
               {"/d/a.shp.iso.xml", false},        {"/d/maps.shp.d/tl_2009_us_state.shp", true},
               {"/d/maps.shp/tl_2009_us_state.dbf", false}};
  for (const auto& c : cases) EXPECT_EQ(IsShapefileMember(c.name), c.shapefile) << c.name;
}

// ---------------------------------------------------------------------------
// Date stamps

TEST(SkardenStamp, SetsMidnightLocalTimeAndPassesOverWhatCannotBeDated) {
  TempDir dir("skfetch");
  const std::string file = dir.Write("tl_2009_us_state.shp", "x");
  ASSERT_TRUE(StampFileDate(file, 2009, 6, 15));
  EXPECT_EQ(RunCommand("date -r " + Quote(file) + " '+%Y-%m-%d %H:%M:%S'"), "2009-06-15 00:00:00\n");
  EXPECT_FALSE(StampFileDate(dir / "missing.shp", 2009, 6, 15));
  EXPECT_FALSE(StampFileDate(file, 2009, 2, 30));
  EXPECT_EQ(RunCommand("date -r " + Quote(file) + " '+%Y-%m-%d %H:%M:%S'"), "2009-06-15 00:00:00\n");
}

// ---------------------------------------------------------------------------
// Road extraction

TEST(SkardenRoads, TheRoadsShapefileHoldsTheEdgesTheQuerySelects) {
  if (!HaveTool("ogrinfo") || !HaveTool("ogr2ogr")) GTEST_SKIP() << "GDAL's tools are not installed";
  TempDir dir("skfetch");
  const std::string edges = MakeEdges(dir);
  ASSERT_EQ(OgrCount(edges), 5);
  ASSERT_EQ(OgrFields(edges).size(), 3u);
  TGIS_Viewer map;
  const struct {
    const char* query;
    const char* extension;
  } cases[] = {{"roadflg='Y'", "roads"}, {"roadflg='N'", "other"}, {"roadflg='Q'", "none"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    const std::string roads = ExtractRoads(map, edges, c.query, c.extension);
    EXPECT_EQ(roads, dir / (std::string("tl_2009_01001_edges") + c.extension + ".shp"));
    const long expected =
        OgrSqlCount(edges, std::string("SELECT COUNT(*) FROM tl_2009_01001_edges WHERE ") + c.query);
    EXPECT_EQ(OgrCount(roads), expected);
    EXPECT_EQ(OgrFields(roads), OgrFields(edges));
    EXPECT_EQ(map.LayerCount(), 0);
  }
  EXPECT_EQ(OgrCount(dir / "tl_2009_01001_edgesroads.shp"), 3);
  EXPECT_EQ(OgrCount(edges), 5);

  // A folder whose name holds ".shp" keeps the roads beside the edges.
  const fs::path odd = dir.path() / "county.shp.files";
  fs::create_directories(odd);
  for (const char* ext : {".shp", ".shx", ".dbf"})
    fs::copy_file(dir / (std::string("tl_2009_01001_edges") + ext), odd / (std::string("tl_2009_01001_edges") + ext));
  EXPECT_EQ(ExtractRoads(map, (odd / "tl_2009_01001_edges.shp").string(), "roadflg='Y'", "roads"),
            (odd / "tl_2009_01001_edgesroads.shp").string());
  EXPECT_EQ(OgrCount((odd / "tl_2009_01001_edgesroads.shp").string()), 3);
}

TEST(SkardenRoads, ErrorsAreRaisedAndTheMapIsClosedAfterThem) {
  if (!HaveTool("ogr2ogr")) GTEST_SKIP() << "ogr2ogr is not installed";
  TempDir dir("skfetch");
  const std::string edges = MakeEdges(dir);
  const std::string edgesBytes = ReadFileBytes(edges);
  TGIS_Viewer map;
  const struct {
    const char* what;
    std::string path;
    const char* query;
    const char* extension;
  } cases[] = {
      {"missing edges", dir / "tl_2009_01003_edges.shp", "roadflg='Y'", "roads"},
      {"query that does not compile", edges, "roadflg=='Y' and (", "roads"},
      {"roads named as the edges", edges, "roadflg='Y'", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_ANY_THROW(ExtractRoads(map, c.path, c.query, c.extension));
    EXPECT_EQ(map.LayerCount(), 0);
  }
  EXPECT_TRUE(ReadFileBytes(edges) == edgesBytes);
  EXPECT_FALSE(fs::exists(dir / "tl_2009_01001_edgesroads.shp"));
}

// ---------------------------------------------------------------------------
// Packing

namespace {

// The member names `unzip -l` lists, sorted.
std::vector<std::string> UnzipListing(const std::string& archive) {
  const std::string out = RunCommand("unzip -Z1 " + Quote(archive) + " 2>&1");
  std::vector<std::string> names;
  std::size_t pos = 0;
  while (pos < out.size()) {
    std::size_t end = out.find('\n', pos);
    if (end == std::string::npos) end = out.size();
    if (end > pos) names.push_back(out.substr(pos, end - pos));
    pos = end + 1;
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

TEST(SkardenPack, OverwriteHoldsOnlyThisCallsShapefilesAndTheyReadBack) {
  if (!HaveTool("ogrinfo") || !HaveTool("unzip")) GTEST_SKIP() << "ogrinfo or unzip is not installed";
  TempDir dir("skfetch");
  fs::create_directories(dir.path() / "a");
  fs::create_directories(dir.path() / "b");
  WriteOwnShapefile(dir / "a/tl_2009_us_state.shp");
  WriteOwnShapefile(dir / "b/tl_2009_01_county.shp");
  const std::string archive = dir / "pack.zip";

  PackShapefiles({dir / "a/tl_2009_us_state.shp"}, archive, TZipAction::Overwrite);
  PackShapefiles({dir / "b/tl_2009_01_county.shp"}, archive, TZipAction::Overwrite);
  // The listing comes from unzip itself; ".shp.xml" has no three-letter
  // extension and stays out.
  // The .cpg naming the table's code page goes with the table.
  EXPECT_EQ(UnzipListing(archive),
            (std::vector<std::string>{"tl_2009_01_county.cpg", "tl_2009_01_county.dbf", "tl_2009_01_county.prj",
                                      "tl_2009_01_county.shp", "tl_2009_01_county.shx"}));
  const std::string listing = RunCommand("unzip -l " + Quote(archive));
  EXPECT_NE(listing.find("tl_2009_01_county.shp"), std::string::npos) << listing;

  PackShapefiles({dir / "a/tl_2009_us_state.shp", dir / "b/tl_2009_01_county.shp"}, archive, TZipAction::Overwrite);
  EXPECT_EQ(UnzipListing(archive).size(), 10u);
  RunCommand("unzip -q " + Quote(archive) + " -d " + Quote(dir / "x"));
  for (const char* name : {"tl_2009_us_state", "tl_2009_01_county"}) {
    EXPECT_EQ(OgrCount(dir / (std::string("x/") + name + ".shp")), OgrCount(dir / "a/tl_2009_us_state.shp"));
    EXPECT_EQ(OgrFields(dir / (std::string("x/") + name + ".shp")), OgrFields(dir / "a/tl_2009_us_state.shp"));
  }
}

TEST(SkardenPack, ReplaceAndUpdateAddToAnExistingArchive) {
  if (!HaveTool("unzip")) GTEST_SKIP() << "unzip is not installed";
  TempDir dir("skfetch");
  for (const char* ext : {".shp", ".shx", ".dbf"}) dir.Write(std::string("roads") + ext, std::string("new") + ext);
  // An archive of an earlier run: a member of another shapefile, and
  // roads.dbf dated 2020 with older content.
  Python(dir,
         "import sys, zipfile, os\n"
         "d = sys.argv[1]\n"
         "with zipfile.ZipFile(os.path.join(d, 'pack.zip'), 'w') as z:\n"
         "  z.writestr(zipfile.ZipInfo('earlier.shp', (2008, 1, 1, 0, 0, 0)), 'earlier')\n"
         "  z.writestr(zipfile.ZipInfo('roads.dbf', (2020, 1, 1, 0, 0, 0)), 'old.dbf')\n"
         "  z.writestr(zipfile.ZipInfo('roads.shx', (2001, 1, 1, 0, 0, 0)), 'old.shx')\n");
  const std::string packed = dir / "pack.zip";
  const std::string copy = dir / "copy.zip";
  fs::copy_file(packed, copy);
  // Files dated 2009: newer than the 2001 member, older than the 2020 one.
  for (const char* ext : {".shp", ".shx", ".dbf"}) ASSERT_TRUE(StampFileDate(dir / (std::string("roads") + ext), 2009, 6, 15));

  const auto member = [&](const std::string& archive, const std::string& name) {
    return RunCommand("unzip -p " + Quote(archive) + " " + Quote(name));
  };
  PackShapefiles({dir / "roads.shp"}, packed, TZipAction::Replace);
  EXPECT_EQ(UnzipListing(packed), (std::vector<std::string>{"earlier.shp", "roads.dbf", "roads.shp", "roads.shx"}));
  EXPECT_EQ(member(packed, "roads.dbf"), "new.dbf");
  EXPECT_EQ(member(packed, "earlier.shp"), "earlier");

  PackShapefiles({dir / "roads.shp"}, copy, TZipAction::Update);
  EXPECT_EQ(UnzipListing(copy), (std::vector<std::string>{"earlier.shp", "roads.dbf", "roads.shp", "roads.shx"}));
  EXPECT_EQ(member(copy, "roads.dbf"), "old.dbf");
  EXPECT_EQ(member(copy, "roads.shx"), "new.shx");
  EXPECT_EQ(member(copy, "roads.shp"), "new.shp");

  // With no archive yet, both make one.
  for (const TZipAction action : {TZipAction::Replace, TZipAction::Update}) {
    const std::string fresh = dir / "fresh.zip";
    PackShapefiles({dir / "roads.shp"}, fresh, action);
    EXPECT_EQ(UnzipListing(fresh), (std::vector<std::string>{"roads.dbf", "roads.shp", "roads.shx"}));
    fs::remove(fresh);
  }
}

TEST(SkardenPack, AMissingShapefileOrADamagedArchiveRaisesAndKeepsTheArchive) {
  TempDir dir("skfetch");
  dir.Write("roads.shp", "shp");
  const std::string damaged = dir.Write("damaged.zip", "not an archive");
  EXPECT_THROW(PackShapefiles({dir / "gone.shp"}, dir / "pack.zip", TZipAction::Overwrite), EInOutError);
  EXPECT_FALSE(fs::exists(dir / "pack.zip"));
  for (const TZipAction action : {TZipAction::Replace, TZipAction::Update}) {
    EXPECT_THROW(PackShapefiles({dir / "roads.shp"}, damaged, action), EInOutError);
    EXPECT_EQ(ReadFileBytes(damaged), "not an archive");
  }
}

// ---------------------------------------------------------------------------
// The files the steps make on their way, in a folder another user may write

namespace {

using orvane_test::AllAs;
using orvane_test::AsUser;
using orvane_test::kOtherGroup;
using orvane_test::kOtherUser;
using orvane_test::OwnershipLike;
using orvane_test::OwnershipOf;
using orvane_test::Ownerships;
using orvane_test::PlantedLinks;
using orvane_test::SetOwnerships;
using orvane_test::Superuser;

// The members of the archive MakeSetArchive makes, in its order: a
// shapefile's files and a loose member, each of bytes of its own.
const std::vector<std::string> kSetMembers = {"tl.shp", "tl.shx", "tl.dbf", "tl.prj", "README.txt"};

std::string MemberBytes(const std::string& name) {
  std::string bytes;
  for (int i = 0; i < 200; ++i) bytes += name + " as the archive holds it, line " + std::to_string(i) + "\n";
  return bytes;
}

// dir/name.zip of kSetMembers.
std::string MakeSetArchive(const TempDir& dir, const std::string& name) {
  fs::create_directories(dir.path() / "members");
  for (const std::string& member : kSetMembers) dir.Write("members/" + member, MemberBytes(member));
  std::string script =
      "import sys, zipfile, os\n"
      "d = sys.argv[1]\n"
      "with zipfile.ZipFile(os.path.join(d, '" + name + ".zip'), 'w', zipfile.ZIP_DEFLATED) as z:\n";
  for (const std::string& member : kSetMembers) script += "  z.write(os.path.join(d, 'members', '" + member + "'), '" + member + "')\n";
  Python(dir, script);
  return dir / (name + ".zip");
}

// The members whose files in folder are not the archive's bytes.
std::vector<std::string> NotTheArchives(const std::string& folder) {
  std::vector<std::string> wrong;
  for (const std::string& member : kSetMembers)
    if (ReadFileBytes(folder + "/" + member) != MemberBytes(member)) wrong.push_back(member);
  return wrong;
}

// The ownership of each file with no name this process has open in folder
// (a new file while it is written: "<folder>/#<inode> (deleted)").
std::set<std::string> UnnamedFilesIn(const std::string& folder) {
  std::set<std::string> found;
  for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const std::string target = fs::read_symlink(fd.path(), ec).string();
    if (!ec && target.rfind(folder + "/#", 0) == 0) found.insert(OwnershipOf(fd.path().string()));
  }
  return found;
}

// What a test does at the file changes of an unpacking (or a download) in
// another user's folder: puts a link at each new file's name as it is made
// (once per name before its suffix), or stands for a file system without
// unnamed files and puts a link at an older unpacking's waiting name of each
// member as it is made; or records what the new files are at their first
// write.
struct TChangeWatch {
  const PlantedLinks* links = nullptr;
  bool atNewFiles = false;
  bool noUnnamedFiles = false;
  std::set<std::string> planted;
  std::string folder;  // where first writes are recorded
  std::set<std::string> atFirstWrite;
};
TChangeWatch watch;

int WatchChanges(TFileChange change, const std::string& path) {
  if (change == TFileChange::Write && !watch.folder.empty() && path.rfind(watch.folder + "/", 0) == 0) {
    for (const std::string& unnamed : UnnamedFilesIn(watch.folder)) watch.atFirstWrite.insert(unnamed);
    // A journal's work file is the writer's own, no member's new file.
    if (path.find("~orv") != std::string::npos ||
        (path.find("~tmp.") != std::string::npos && path.find("~set~tmp.") == std::string::npos))
      watch.atFirstWrite.insert(OwnershipOf(path));
  }
  if (change != TFileChange::Create || watch.links == nullptr) return 0;
  const std::string folder = watch.links->Folder() + "/";
  if (path.rfind(folder, 0) != 0) return 0;
  const std::string name = path.substr(folder.size());
  // A file with no name is made beside the file it is for, under that
  // file's own name; every work name has a "~".
  if (watch.noUnnamedFiles && name.find('~') == std::string::npos) {
    if (watch.planted.insert(name).second) watch.links->Plant(name + "~unzip");
    return EOPNOTSUPP;
  }
  for (const char* ending : {"~tmp.", "~unzip", "~orv"}) {
    const std::size_t at = name.find(ending);
    if (watch.atNewFiles && at != std::string::npos && watch.planted.insert(name.substr(0, at)).second)
      watch.links->Plant(name);
  }
  return 0;
}

// Runs work with the watch set up as given, then clears it.
template <typename Work>
void Watched(const TChangeWatch& given, Work&& work) {
  watch = given;
  const TFileChangeHook before = SetFileChangeHook(&WatchChanges);
  struct TRestore {
    TFileChangeHook before;
    ~TRestore() {
      SetFileChangeHook(before);
      watch = TChangeWatch();
    }
  } restore{before};
  work();
}

}  // namespace

// Another user owns the destination folder and has put links at the names
// of the files an unpacking makes on its way (the program running as the
// superuser), pointing at a file of the program user's elsewhere or at a
// name where nothing is: the names an older unpacking used, the sets'
// journals and their work files, each member's new file as it is made, and,
// on a file system without unnamed files, an older unpacking's waiting name
// of each member as it is made. Nothing a link points to is written or
// made, and the members come in whole as the archive holds them.
TEST(SkardenUnzip, LinksAnotherUserPutsAtTheWorkNamesAreNeverFollowed) {
  if (!Superuser()) GTEST_SKIP() << "needs another user: the tests do not run as the superuser";
  const struct {
    const char* what;
    std::vector<std::pair<std::string, bool>> planted;  // name, leading nowhere (else to the user's file)
    bool older;  // the members' files there from an earlier unpacking
    bool atNewFiles;
    bool noUnnamedFiles;
  } cases[] = {
      {"an older unpacking's names",
       {{"$$unzip", false}, {"$$unzip~set~tmp", false}, {"tl.dbf~unzip", false}, {"README.txt~unzip", true}},
       true, false, false},
      {"the older unpacking's folder set name, leading nowhere", {{"$$unzip", true}}, false, false, false},
      {"the sets' journals and their work files",
       {{"tl.shp~set", true}, {"tl.shp~set~tmp", false}, {".~set", false}, {".~set~tmp", true}}, true, false, false},
      {"each member's new file as it is made", {}, true, true, false},
      {"no unnamed files: an older unpacking's waiting name as each member is made", {}, true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir("sklinks");
    const std::string archive = MakeSetArchive(dir, "tl");
    const PlantedLinks links(dir);
    if (c.older) {
      for (const std::string& member : kSetMembers) ASSERT_TRUE(TempDir::WriteAt(links.In(member), "older " + member));
    }
    for (const auto& [name, nowhere] : c.planted) ASSERT_TRUE(links.Plant(name, nowhere ? links.Nowhere() : ""));
    TUnzipResult result;
    TChangeWatch given;
    given.links = &links;
    given.atNewFiles = c.atNewFiles;
    given.noUnnamedFiles = c.noUnnamedFiles;
    Watched(given, [&] { ASSERT_NO_THROW(result = UnzipArchive(archive, links.Folder())); });
    EXPECT_EQ(result.Extracted.size(), kSetMembers.size());
    EXPECT_EQ(NotTheArchives(links.Folder()), std::vector<std::string>{});
    EXPECT_EQ(links.Untouched(), "");
  }
}

// Another user who may write the destination folder puts a link at the
// name of a folder the archive's members lie in (to a folder of the program
// user's, or to a name where nothing is), or a file there: the unpacking
// refuses in words naming it before anything is written (the destination as
// it was: no member written, no folder made), and nothing where the link
// leads is written or made.
TEST(SkardenUnzip, ALinkOrAFileAtAFoldersNameOnAMembersWayIsRefusedBeforeAnythingIsWritten) {
  const struct {
    const char* what;
    const char* planted;  // "mine": a link to the program user's folder, "nowhere": a link to a name where
                          // nothing is, "file": a file
    const char* words;
  } cases[] = {
      {"a link to the program user's folder", "mine", "is a link, not a folder, and is not followed"},
      {"a link to a name where nothing is", "nowhere", "is a link, not a folder, and is not followed"},
      {"a file", "file", "is not a folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir("skway");
    const PlantedLinks links(dir);
    const std::string mine = fs::path(links.Precious()).parent_path().string();
    // Through "sub" leading to the program user's folder, the members would
    // replace the precious file and make a file where nothing is.
    Python(dir,
           "import sys, zipfile, os\n"
           "d = sys.argv[1]\n"
           "with zipfile.ZipFile(os.path.join(d, 'way.zip'), 'w') as z:\n"
           "  for name in ['made/first.txt', 'top.txt', 'sub/precious.txt', 'sub/nothing-here/made-here']:\n"
           "    z.writestr(name, 'the archive\\'s ' + name)\n");
    ASSERT_TRUE(fs::exists(dir / "way.zip"));
    const std::string planted = c.planted;
    if (planted == "file") {
      const auto put = [&] { return std::string(TempDir::WriteAt(links.In("sub"), "a file") ? "put" : "not put"); };
      ASSERT_EQ(Superuser() ? AsUser(put).value_or("") : put(), "put");
    } else {
      ASSERT_TRUE(links.Plant("sub", planted == "mine" ? mine : links.Nowhere()));
    }
    // What the folder holds, its links not followed.
    const auto names = [&] {
      std::set<std::string> found;
      for (const auto& e : fs::recursive_directory_iterator(links.Folder()))
        found.insert(e.path().lexically_relative(links.Folder()).string());
      return found;
    };
    const std::set<std::string> before = names();
    std::string said = "unpacked";
    try {
      UnzipArchive(dir / "way.zip", links.Folder());
    } catch (const EInOutError& e) {
      said = e.what();
    }
    EXPECT_EQ(said, "Cannot write \"" + links.In("sub/precious.txt") + "\": \"" + links.In("sub") + "\" " + c.words);
    EXPECT_EQ(names(), before);
    EXPECT_EQ(links.Untouched(), "");
  }
}

// The chosen destination of an unpacking or a download with a link on its
// way (or a link for its last name: the destination folder itself):
// another user's link that leads where that user could not write is
// refused in words naming it and its owner before anything is written, and
// the folder it leads to stays as it was, also where the way goes on past
// where it leads (into a private folder, or back out by ".." into a sticky
// one), where no folder is made; the user's own link, and another user's
// into a folder it may write, are followed.
TEST(SkardenUnzip, ALinkOnTheDestinationsWayIsFollowedOnlyWhereTheLastNamesLinkWouldBe) {
  using orvane_test::LinkOnTheWay;
  using orvane_test::TWay;
  LocalHttpServer server([](const RecordedRequest&) { return CannedAnswer{200, "the downloaded archive", "OK"}; });
  for (const TWay way : {TWay::AnotherUsersLink, TWay::OwnLink, TWay::FolderOwnersLink,
                         TWay::TheirFolderInATeamFolder, TWay::TheirLinkToAFolderTheyMayWrite,
                         TWay::TheirLinkToAStickyFolder, TWay::TheirLinkAbovePrivate, TWay::TheirLinkBackOut}) {
    SCOPED_TRACE(orvane_test::WayWords(way));
    TempDir dir("skwalk");
    Python(dir,
           "import sys, zipfile, os\n"
           "with zipfile.ZipFile(os.path.join(sys.argv[1], 'census.zip'), 'w') as z:\n"
           "  for name in ['readme.txt', 'tracts/tracts.txt']:\n"
           "    z.writestr(name, 'the archive\\'s ' + name)\n");
    ASSERT_TRUE(fs::exists(dir / "census.zip"));
    LinkOnTheWay links(dir, way);
    if (!links.Ready()) continue;  // no other user here
    const struct {
      const char* what;
      std::string destination;  // where the archive is unpacked, or "" for the download
      std::string words;        // the refusal's start
      bool past;                // into a folder of the program user's past where the link leads
    } cases[] = {
        {"an unpacking into the link", links.Link(),
         "Cannot write \"" + links.Link() + "\": it is a link of another user's (" + UserNameWords(kOtherUser) +
             ") in \"" + fs::path(links.Link()).parent_path().string() + "\"",
         false},
        {"an unpacking into a folder below the link, made where missing", links.Through("maps/new"),
         "Cannot write \"" + links.Through("maps/new") + "\": " + links.RefusalWords(), true},
        {"a download", "", "Cannot write \"" + links.Through("got.zip") + "\": " + links.RefusalWords(), false},
    };
    // Every step past another user's link is judged as that user's change:
    // it may make nothing in the program user's "maps" (0755); where the
    // link leads somewhere it may write, what goes straight there is
    // followed, and so are the folders the unpacking makes there itself
    // (as that user could have made them).
    const bool theirsOpen = way == TWay::TheirLinkToAFolderTheyMayWrite;
    const bool pastTheLink = way == TWay::TheirLinkAbovePrivate || way == TWay::TheirLinkBackOut;
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      if (pastTheLink && c.destination == links.Link()) continue;
      const bool refused = links.Refused() || (theirsOpen && c.past);
      std::string said;
      if (c.destination.empty()) {
        said = DownloadArchive(server.Base() + "/got.zip", links.Through("got.zip"));
      } else {
        try {
          UnzipArchive(dir / "census.zip", c.destination);
        } catch (const std::exception& e) {
          said = e.what();
        }
      }
      if (refused) {
        EXPECT_EQ(said.rfind(c.words, 0), 0u) << said;
        if (!theirsOpen) {
          EXPECT_EQ(links.Untouched(), "");
        }
      } else {
        EXPECT_EQ(said, "");
      }
    }
    if (theirsOpen) {
      EXPECT_EQ(ReadFileBytes(links.Private() + "/readme.txt"), "the archive's readme.txt");
      EXPECT_EQ(ReadFileBytes(links.Private() + "/tracts/tracts.txt"), "the archive's tracts/tracts.txt");
      EXPECT_FALSE(fs::exists(links.Private() + "/maps/new"));
      EXPECT_EQ(ReadFileBytes(links.Private() + "/got.zip"), "the downloaded archive");
    } else if (!links.Refused()) {
      EXPECT_EQ(ReadFileBytes(links.Private() + "/readme.txt"), "the archive's readme.txt");
      EXPECT_EQ(ReadFileBytes(links.Private() + "/maps/new/tracts/tracts.txt"), "the archive's tracts/tracts.txt");
      EXPECT_EQ(ReadFileBytes(links.Private() + "/got.zip"), "the downloaded archive");
    }
  }
}

// Through another user's link to a folder it may write, the folders the
// unpacking makes there are as that user's own, but only where each on the
// way is one it made: a folder made in the program user's "maps" (0755),
// which that user could not have made, is written into by no member.
TEST(SkardenUnzip, OnlyFoldersItMadeItselfPastAnotherUsersLinkAreWritten) {
  using orvane_test::LinkOnTheWay;
  using orvane_test::TWay;
  TempDir dir("skmade");
  Python(dir,
         "import sys, zipfile, os\n"
         "with zipfile.ZipFile(os.path.join(sys.argv[1], 'census.zip'), 'w') as z:\n"
         "  for name in ['made/deeper/tracts.txt', 'maps/made/tracts.txt']:\n"
         "    z.writestr(name, 'the archive\\'s ' + name)\n");
  LinkOnTheWay links(dir, TWay::TheirLinkToAFolderTheyMayWrite);
  if (!links.Ready()) GTEST_SKIP() << "needs another user, which only the superuser can become";
  std::string said;
  try {
    UnzipArchive(dir / "census.zip", links.Link());
  } catch (const std::exception& e) {
    said = e.what();
  }
  EXPECT_EQ(said, "Cannot write \"" + links.Link() + "/maps/made/.\": " + links.RefusalWords()) << said;
  EXPECT_FALSE(fs::exists(links.Private() + "/maps/made/tracts.txt"));
  EXPECT_FALSE(fs::exists(links.Private() + "/made/deeper/tracts.txt"));
}

// A download whose destination's way another user swaps for a link to the
// user's private folder once the download has walked it, at the making of
// the archive: the private folder stays as it was, and the archive comes
// into the folder the download walked, or the download is refused in words.
TEST(SkardenUnzip, ADownloadThroughAFolderSwappedForALinkAfterTheWalkWritesWhereItWalked) {
  if (!orvane_test::Superuser()) GTEST_SKIP() << "needs another user, which only the superuser can become";
  LocalHttpServer server([](const RecordedRequest&) { return CannedAnswer{200, "the downloaded archive", "OK"}; });
  TempDir dir("skswapped");
  orvane_test::FolderSwappedOnTheWay way(dir);
  ASSERT_TRUE(way.Ready());
  const std::string chosen = way.Chosen("maps/got.zip");
  std::string swapped = "never came";
  std::string said;
  {
    const orvane_test::StepAtChange step(TFileChange::Create, "got.zip", [&] {
      swapped = way.SwapIn();
      return 0;
    });
    said = DownloadArchive(server.Base() + "/got.zip", chosen);
  }
  ASSERT_EQ(swapped, "swapped");
  EXPECT_EQ(way.Untouched(), "");
  if (said.empty()) {
    EXPECT_EQ(ReadFileBytes(way.Judged("maps/got.zip")), "the downloaded archive");
  } else {
    EXPECT_EQ(said.rfind("Cannot write \"" + chosen + "\": ", 0), 0u) << said;
  }
}

// A member's name in the destination that is the user's own link to a file
// in another folder: the set would lie there once its links are followed,
// not in the folder the unpacking holds, and the unpacking says so in words
// before anything is put in place there.
TEST(SkardenUnzip, AMembersLinkLeadingIntoAnotherFolderIsRefusedInWords) {
  TempDir dir("skelsewhere");
  Python(dir,
         "import sys, zipfile, os\n"
         "with zipfile.ZipFile(os.path.join(sys.argv[1], 'roads.zip'), 'w') as z:\n"
         "  for name in ['roads.shp', 'roads.dbf']:\n"
         "    z.writestr(name, 'the archive\\'s ' + name)\n");
  const std::string destination = dir / "dest";
  const std::string elsewhere = dir / "elsewhere";
  fs::create_directories(destination);
  fs::create_directories(elsewhere);
  const std::string linked = TempDir::WriteAt(elsewhere + "/roads.shp", "the user's own roads") ? elsewhere + "/roads.shp" : "";
  ASSERT_FALSE(linked.empty());
  ASSERT_EQ(::symlink(linked.c_str(), (destination + "/roads.shp").c_str()), 0);
  std::string said = "unpacked";
  try {
    UnzipArchive(dir / "roads.zip", destination);
  } catch (const std::exception& e) {
    said = e.what();
  }
  EXPECT_EQ(said, "Cannot replace the files in the folder of \"" + destination + "/roads.shp\": its links lead into "
                  "the folder \"" + elsewhere + "\", not the one its new files were written in (\"" + destination +
                      "\"); nothing was written there");
  EXPECT_EQ(ReadFileBytes(linked), "the user's own roads");
  EXPECT_EQ(Tree(elsewhere), (std::set<std::string>{"roads.shp"}));
}

namespace {

// What a test does at the file changes of an unpacking whose members lie
// in another user's folder: right before a given change in it, that user
// renames it away and puts a link to a folder only the program's user may
// enter in its place; at every change after, whether anything of the
// unpacking's went through the link (a file there, or one with no name).
struct TFolderSwap {
  std::string folder;  // the other user's folder on the members' way
  std::string hidden;  // the program user's, the link's target
  std::string name;    // the swap comes before the first change of this file
  bool renameOnly = false;  // in the folder (any file where name is empty), of this kind only
  std::map<std::string, std::string> hiddenBefore;
  bool swapped = false;
  std::string through;  // the changes at which the link had been written through
};
TFolderSwap folderSwap;

int SwapFolderAtAChange(TFileChange change, const std::string& path) {
  TFolderSwap& s = folderSwap;
  if (s.swapped) {
    if (orvane_test::Snapshot(s.hidden) != s.hiddenBefore || !UnnamedFilesIn(s.hidden).empty())
      s.through += " before the change of " + path;
    return 0;
  }
  if (path.rfind(s.folder + "/", 0) != 0 || (!s.name.empty() && path != s.folder + "/" + s.name) ||
      (s.renameOnly && change != TFileChange::Rename))
    return 0;
  s.swapped = AsUser([&s] {
                return std::string(std::rename(s.folder.c_str(), (s.folder + ".moved").c_str()) == 0 &&
                                           ::symlink(s.hidden.c_str(), s.folder.c_str()) == 0
                                       ? "swapped"
                                       : "not swapped");
              }).value_or("") == "swapped";
  return 0;
}

}  // namespace

// In a folder of the program user's that all may write (sticky), another
// user's own folder "sub/deeper" lies on the members' way. Right before a
// change of the unpacking's in "deeper", that user renames it away and puts
// a link to a folder only the program's user may enter in its place, which
// holds a file at a member's name. Nothing is written through the link, at
// any change after, and the folder behind it is byte for byte as it was:
// the folder looked at is the one written (held by its descriptor). Swapped
// at the first change, before the members come into place, the unpacking
// is refused in words naming the folder and the folder renamed away is as
// it was; swapped as the first member is renamed into place, the members
// come into the folder renamed away.
TEST(SkardenUnzip, AFolderSwappedForALinkAfterItsLookIsNeverWrittenThrough) {
  if (!Superuser()) GTEST_SKIP() << "needs another user: the tests do not run as the superuser";
  const struct {
    const char* what;
    const char* name;
    bool renameOnly;
    bool refused;
  } cases[] = {
      {"at the first change in the folder", "", false, true},
      {"as the first member is renamed into place", "a.txt", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir("skswap");
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::string shared = dir / "shared";
    const std::string hidden = dir / "hidden";
    const std::string deeper = shared + "/sub/deeper";
    fs::create_directories(shared);
    fs::create_directories(hidden);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    ASSERT_EQ(::chmod(hidden.c_str(), 0700), 0);
    ASSERT_TRUE(TempDir::WriteAt(hidden + "/a.txt", "the program user's own"));
    ASSERT_EQ(::chmod((hidden + "/a.txt").c_str(), 0600), 0);
    ASSERT_EQ(AsUser([&] {
                const bool made = ::mkdir((shared + "/sub").c_str(), 0755) == 0 &&
                                  ::mkdir(deeper.c_str(), 0755) == 0 && TempDir::WriteAt(deeper + "/a.txt", "theirs");
                return std::string(made ? "made" : "not made");
              }).value_or(""),
              "made");
    Python(dir,
           "import sys, zipfile, os\n"
           "with zipfile.ZipFile(os.path.join(sys.argv[1], 'deeper.zip'), 'w') as z:\n"
           "  for name in ['sub/deeper/a.txt', 'sub/deeper/new.txt']:\n"
           "    z.writestr(name, 'the archive\\'s ' + name)\n");
    ASSERT_TRUE(fs::exists(dir / "deeper.zip"));
    const auto theirsBefore = orvane_test::Snapshot(deeper);

    folderSwap = TFolderSwap{deeper, hidden, c.name, c.renameOnly, orvane_test::Snapshot(hidden), false, {}};
    const TFileChangeHook before = SetFileChangeHook(&SwapFolderAtAChange);
    std::string said = "unpacked";
    try {
      UnzipArchive(dir / "deeper.zip", shared);
    } catch (const EInOutError& e) {
      said = e.what();
    }
    SetFileChangeHook(before);
    const TFolderSwap seen = std::exchange(folderSwap, TFolderSwap());

    ASSERT_TRUE(seen.swapped);
    EXPECT_EQ(seen.through, "");
    EXPECT_EQ(orvane_test::Snapshot(hidden), seen.hiddenBefore);
    if (c.refused) {
      EXPECT_EQ(said, "Cannot write \"" + deeper + "/a.txt\": the folder \"" + deeper +
                          "\" was moved or replaced while the archive was unpacked; nothing was written through what "
                          "stands at its name now");
      EXPECT_EQ(orvane_test::Snapshot(deeper + ".moved"), theirsBefore);
    } else {
      EXPECT_EQ(said, "unpacked");
      for (const char* name : {"a.txt", "new.txt"})
        EXPECT_EQ(ReadFileBytes(deeper + ".moved/" + name), std::string("the archive's sub/deeper/") + name) << name;
    }
  }
}

// A member's new file is no more open than the older file it replaces from
// its first byte on (made with its bits, owner and group), not given them
// only when the members come into place.
// The look at what a stopped write left in a folder before an unpacking
// reads other writers' journals as files: a pipe another user put at a
// journal's name is not waited on (its open waited for a writer forever),
// and a stopped write's new file no journal names still goes.
TEST(SkardenUnzip, APipeAtAJournalsNameIsNeverWaitedOn) {
  TempDir dir("skarden_pipe");
  const std::string folder = dir.path().string() + "/";
  ASSERT_EQ(::mkfifo((folder + "notes.txt~set").c_str(), 0666), 0);
  const std::string stopped = folder + "t.shp~tmp.0123456789abcdef";
  ASSERT_TRUE(TempDir::WriteAt(stopped, "a stopped write's"));
  EXPECT_EQ(orvane_test::EndsWithoutWaiting([&] {
              RecoverUnpacking(folder);
              return !fs::exists(stopped);
            }),
            "");
}

TEST(SkardenUnzip, EachNewFileIsNoMoreOpenThanTheOlderFileFromItsFirstByte) {
  const struct {
    const char* what;
    unsigned mode;
    bool otherUser;  // another user's files (group 100), unpacked by the superuser
  } cases[] = {
      {"private files (0600)", 0600, false},
      {"another user's files that its group reads (0640)", 0640, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.otherUser && !Superuser()) continue;  // only the superuser may give files away
    TempDir dir("skfirst");
    const std::string archive = MakeSetArchive(dir, "tl");
    const std::string out = dir / "out";
    UnzipArchive(archive, out);
    const uid_t user = c.otherUser ? kOtherUser : ::geteuid();
    const gid_t group = c.otherUser ? 100 : ::getegid();
    SetOwnerships(out, c.mode, user, group);
    TChangeWatch given;
    given.folder = out;
    std::set<std::string> seen;
    Watched(given, [&] {
      UnzipArchive(archive, out);
      seen = watch.atFirstWrite;
    });
    EXPECT_EQ(seen, std::set<std::string>{OwnershipLike(c.mode, user, group)});
    const auto ownerships = Ownerships(out);
    EXPECT_EQ(ownerships, AllAs(ownerships, OwnershipLike(c.mode, user, group)));
  }
}

// Unpacked members where no file stood get what the system gives any new
// file in the folder, as `touch` gets it: 0666 under the umask, the
// folder's group where it has the set-group-id bit, the bits and list its
// default access list gives. Under umask 002, in a team's folder (2770)
// and one whose default list gives the team rwx; stat and getfacl tell
// each member from the file touch makes there.
TEST(SkardenUnzip, MembersWhereNoFileStoodGetWhatTouchGivesThere) {
  TempDir dir("sknew");
  const std::string noLists = orvane_test::AccessListsUnavailable(dir.path().string());
  const std::string archive = MakeSetArchive(dir, "tl");
  const gid_t team = Superuser() ? 12345 : ::getegid();
  const orvane_test::UmaskFor umask(002);
  for (const char* defaultList : {static_cast<const char*>(nullptr), "g:12345:rwx"}) {
    SCOPED_TRACE(defaultList != nullptr ? defaultList : "no default list");
    const std::string out = dir / (defaultList != nullptr ? "listed" : "team");
    fs::create_directories(out);
    ASSERT_EQ(::chown(out.c_str(), ::geteuid(), team), 0);
    ASSERT_EQ(::chmod(out.c_str(), 02770), 0);
    if (defaultList != nullptr) {
      if (!noLists.empty()) {
        std::printf("[  SKIPPED ] a default access list: %s\n", noLists.c_str());
        continue;
      }
      ASSERT_EQ(orvane_test::SetAccessList(std::string("-d -m ") + defaultList, out), "");
    }
    UnzipArchive(archive, out);
    const std::string touched = orvane_test::WhatTouchGives(out);
    for (const std::string& member : kSetMembers) {
      EXPECT_EQ(ReadFileBytes(out + "/" + member), MemberBytes(member)) << member;
      EXPECT_EQ(orvane_test::BitsAndAccessList(out + "/" + member), touched) << member;
    }
  }
}

// Two unpackings of one archive into one folder at once: the second waits
// for the first (its wait shown through the pump) before it makes any
// change there, then comes in whole itself. The second runs in another
// process, started while the first is about to write its first member.
TEST(SkardenUnzip, TwoUnpackingsOfOneArchiveIntoOneFolderAtOnceAreHeldApart) {
  TempDir dir("sktwo");
  const std::string archive = MakeSetArchive(dir, "tl");
  static std::string out;
  out = dir / "out";
  // The files are there, so that each set's main file holds its lock.
  UnzipArchive(archive, out);
  static int said[2];
  ASSERT_EQ(::pipe(said), 0);
  static pid_t second;
  static std::string firstWord;
  static std::string archivePath;
  archivePath = archive;
  second = -1;
  firstWord.clear();
  const auto startSecond = [](TFileChange change, const std::string& path) {
    if (second >= 0 || change != TFileChange::Create || path.rfind(out + "/", 0) != 0) return 0;
    second = ::fork();
    if (second == 0) {
      ::close(said[0]);
      SetFileChangeHook(+[](TFileChange, const std::string& changed) {
        // A change in the folder before the wait would be a write of a set
        // the first unpacking holds.
        if (changed.rfind(out + "/", 0) == 0 && firstWord.empty()) firstWord = "changed " + changed;
        return 0;
      });
      SetSkardenPump([](std::uint64_t, std::uint64_t) {
        if (!firstWord.empty()) return;
        firstWord = "waiting";
        const std::string line = firstWord + "\n";
        (void)!::write(said[1], line.data(), line.size());
      });
      std::string end;
      try {
        end = "unpacked " + std::to_string(UnzipArchive(archivePath, out).Extracted.size());
      } catch (const std::exception& e) {
        end = std::string("raised: ") + e.what();
      }
      const std::string lines = (firstWord == "waiting" ? "" : "not waiting: " + firstWord + "\n") + end + "\n";
      (void)!::write(said[1], lines.data(), lines.size());
      ::_exit(0);
    }
    // The first unpacking goes on once the second waits (or said why not).
    char c = 0;
    while (::read(said[0], &c, 1) == 1 && c != '\n') firstWord += c;
    return 0;
  };
  const TFileChangeHook before = SetFileChangeHook(startSecond);
  const TUnzipResult first = UnzipArchive(archive, out);
  SetFileChangeHook(before);
  ::close(said[1]);
  std::string rest;
  char buffer[256];
  for (ssize_t n; (n = ::read(said[0], buffer, sizeof buffer)) > 0;) rest.append(buffer, static_cast<std::size_t>(n));
  ::close(said[0]);
  int status = 0;
  ASSERT_GT(second, 0);
  ASSERT_EQ(::waitpid(second, &status, 0), second);
  EXPECT_EQ(firstWord, "waiting");
  EXPECT_EQ(rest, "unpacked 5\n");
  EXPECT_EQ(first.Extracted.size(), kSetMembers.size());
  EXPECT_EQ(NotTheArchives(out), std::vector<std::string>{});
  EXPECT_EQ(Tree(out), std::set<std::string>(kSetMembers.begin(), kSetMembers.end()));
}

// Where the system does not let the unpacking, the pack or the download
// give a new file the group of the file it replaces (its owner runs them,
// who is not in that group), the files are written all the same, no more
// open to their new group than to others, and what came of it is given in
// words: which files, which group they had and have now, whose access went.
TEST(SkardenSteps, AGroupThatCannotBeKeptIsGivenInWords) {
  if (!Superuser()) GTEST_SKIP() << "needs another user: the tests do not run as the superuser";
  TempDir dir("skgroup");
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const std::string archive = MakeSetArchive(dir, "tl");
  const std::string out = dir / "out";
  UnzipArchive(archive, out);
  fs::create_directories(dir.path() / "made");
  WriteOwnShapefile(dir / "made/tl_2009_us_state.shp");
  const std::string packed = dir / "out/packed.zip";
  PackShapefiles({dir / "made/tl_2009_us_state.shp"}, packed, TZipAction::Overwrite);
  const std::string got = dir / "out/got.zip";
  ASSERT_TRUE(TempDir::WriteAt(got, "an archive an earlier download got"));
  SetOwnerships(out, 0660, kOtherUser, 100);
  ASSERT_EQ(::chmod(packed.c_str(), 0640), 0);
  ASSERT_EQ(::chmod(got.c_str(), 0640), 0);
  ASSERT_EQ(::chown(out.c_str(), kOtherUser, kOtherGroup), 0);
  const std::string body(5000, 'z');
  LocalHttpServer server([&](const RecordedRequest&) { return CannedAnswer{200, body, "OK"}; });
  const std::optional<std::string> said = AsUser([&] {
    const std::string unpacked = OwnershipChangesText(UnzipArchive(archive, out).OwnershipChanges);
    const std::string repacked =
        OwnershipChangesText(PackShapefiles({dir / "made/tl_2009_us_state.shp"}, packed, TZipAction::Replace));
    std::vector<TOwnershipChange> downloaded;
    const std::string error = DownloadArchive(server.Base() + "/got.zip", got, &downloaded);
    return unpacked + "|" + repacked + "|" + error + OwnershipChangesText(downloaded);
  });
  ASSERT_TRUE(said.has_value());
  std::string members;
  for (std::size_t i = 0; i < kSetMembers.size(); ++i)
    members += (i == 0 ? "" : i + 1 == kSetMembers.size() ? " and " : ", ") + ("\"" + out + "/" + kSetMembers[i] + "\"");
  EXPECT_EQ(*said, members +
                       " had the group \"users\" and have the group \"nogroup\" now: the system does not let this "
                       "program give them their group, so the members of \"users\" can no longer read or write "
                       "them.|\"" + packed +
                       "\" had the group \"users\" and has the group \"nogroup\" now: the system does not let this "
                       "program give it its group, so the members of \"users\" can no longer read it.|\"" + got +
                       "\" had the group \"users\" and has the group \"nogroup\" now: the system does not let this "
                       "program give it its group, so the members of \"users\" can no longer read it.");
  const auto ownerships = Ownerships(out);
  std::map<std::string, std::string> expected = AllAs(ownerships, OwnershipLike(0600, kOtherUser, kOtherGroup));
  EXPECT_EQ(ownerships, expected);
  EXPECT_EQ(NotTheArchives(out), std::vector<std::string>{});
  EXPECT_TRUE(ReadFileBytes(got) == body);
}

// The packed archive keeps what the user's archive was to the file system:
// its bits, owner and group, and a link stays a link with the archive it
// leads to rewritten; links another user put at the names of the files the
// pack makes on its way (its journal's work file, its new file as it is
// made) are never followed. The archive holds its older members and the
// shapefile's files (unzip lists them).
TEST(SkardenPack, TheArchiveKeepsItsModeOwnerAndLinksAndNoWorkNameIsFollowed) {
  if (!HaveTool("unzip")) GTEST_SKIP() << "unzip is not installed";
  const struct {
    const char* what;
    bool otherUser;  // another user's archive (0640, group 100), packed by the superuser
    bool linked;     // the archive is a link into another folder
    bool planted;    // links at the pack's work names (another user's folder)
  } cases[] = {
      {"another user's archive its group reads", true, false, false},
      {"an archive that is a link into another folder", false, true, false},
      {"links at the pack's work names", false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if ((c.otherUser || c.planted) && !Superuser()) continue;
    TempDir dir("skpackkept");
    fs::create_directories(dir.path() / "made");
    WriteOwnShapefile(dir / "made/roads.shp");
    const PlantedLinks links(dir);
    const std::string archive = links.In("pack.zip");
    const std::string real = c.linked ? dir / "real/pack.zip" : archive;
    fs::create_directories(fs::path(real).parent_path());
    Python(dir, "import sys, zipfile\nwith zipfile.ZipFile('" + real + "', 'w') as z:\n  z.writestr('older.txt', 'older')\n");
    if (c.linked) fs::create_symlink(real, archive);
    const std::string was = c.otherUser ? OwnershipLike(0640, kOtherUser, 100) : OwnershipOf(real);
    if (c.otherUser) {
      ASSERT_EQ(::chown(real.c_str(), kOtherUser, 100), 0);
      ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
    }
    if (c.planted) {
      ASSERT_TRUE(links.Plant("pack.zip~set~tmp"));
    }
    TChangeWatch given;
    given.links = &links;
    given.atNewFiles = c.planted;
    std::vector<TOwnershipChange> changes;
    std::size_t planted = 0;
    Watched(given, [&] {
      changes = PackShapefiles({dir / "made/roads.shp"}, archive, TZipAction::Replace);
      planted = watch.planted.size();
    });
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(UnzipListing(real),
              (std::vector<std::string>{"older.txt", "roads.cpg", "roads.dbf", "roads.prj", "roads.shp", "roads.shx"}));
    EXPECT_EQ(OwnershipOf(real), was);
    EXPECT_EQ(fs::is_symlink(archive), c.linked);
    EXPECT_EQ(links.Untouched(), "");
    // One at its new file's name, one at its journal's work file's.
    EXPECT_EQ(planted, c.planted ? 2u : 0u);
  }
}

// In a folder all may write (sticky), another user's link beside the
// superuser's layer, leading to the superuser's private file, and another
// user's file at a member's name are not packed: the archive holds neither,
// and each is named with why. The running user's own link is packed as a
// member; so are the files of a colleague's layer (the owner of its main
// file) that the superuser packs.
TEST(SkardenPack, AnotherUsersLinkOrFileBesideTheLayerIsLeftOutAndNamed) {
  if (!HaveTool("unzip")) GTEST_SKIP() << "unzip is not installed";
  if (!Superuser()) GTEST_SKIP() << "needs another user";
  TempDir dir("skpackbeside");
  const auto [priv, shared] = orvane_test::MakePrivateAndShared(dir);
  const std::string secret = dir.Write("private/secret.txt", "the superuser's secret");
  ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
  const std::string own = dir.Write("private/own.txt", "the superuser's own notes");
  WriteOwnShapefile(shared + "/nc.shp");
  ASSERT_EQ(AsUser([&] {
              return ::symlink(secret.c_str(), (shared + "/nc.xyz").c_str()) == 0 &&
                             TempDir::WriteAt(shared + "/nc.abc", "theirs")
                         ? "put"
                         : "not put";
            }),
            "put");
  ASSERT_EQ(::symlink(own.c_str(), (shared + "/nc.own").c_str()), 0);
  // A colleague's layer, all of its files the colleague's.
  WriteOwnShapefile(shared + "/team.shp");
  for (const char* ext : {".shp", ".shx", ".dbf", ".prj", ".cpg"})
    ASSERT_EQ(::chown((shared + "/team" + ext).c_str(), kOtherUser, kOtherGroup), 0) << ext;

  const std::string archive = shared + "/nc.zip";
  std::vector<std::string> leftOut;
  PackShapefiles({shared + "/nc.shp", shared + "/team.shp"}, archive, TZipAction::Overwrite, &leftOut);
  EXPECT_EQ(UnzipListing(archive),
            (std::vector<std::string>{"nc.cpg", "nc.dbf", "nc.own", "nc.prj", "nc.shp", "nc.shx", "team.cpg",
                                      "team.dbf", "team.prj", "team.shp", "team.shx"}));
  EXPECT_EQ(RunCommand("unzip -p " + Quote(archive) + " nc.own"), "the superuser's own notes");
  EXPECT_EQ(leftOut, (std::vector<std::string>{
                         "\"" + shared + "/nc.abc\": it belongs to \"nobody\", neither this program's user nor the "
                         "owner of \"" + shared + "/nc.shp\", in \"" + shared +
                             "\", a folder others may write, so it is not taken for one of the layer's files",
                         "\"" + shared + "/nc.xyz\": it is a link of another user's (\"nobody\") in \"" + shared +
                             "\", a folder others may write, which is not followed"}));
}

// Every file of the layer left out (the main file's name holds another
// user's link, in a folder all may write, to the superuser's private
// layer): the pack says nothing was packed and why, and writes no archive.
TEST(SkardenPack, APackWithEveryFileLeftOutSaysSoAndWritesNoArchive) {
  if (!Superuser()) GTEST_SKIP() << "needs another user";
  TempDir dir("skpacknone");
  const auto [priv, shared] = orvane_test::MakePrivateAndShared(dir);
  WriteOwnShapefile(priv + "/nc.shp");
  ASSERT_EQ(AsUser([&] {
              return ::symlink((priv + "/nc.shp").c_str(), (shared + "/nc.shp").c_str()) == 0 ? "put" : "not put";
            }),
            "put");
  const std::string archive = shared + "/nc.zip";
  std::vector<std::string> leftOut;
  std::string said = "packed";
  try {
    PackShapefiles({shared + "/nc.shp"}, archive, TZipAction::Overwrite, &leftOut);
  } catch (const EInOutError& e) {
    said = e.what();
  }
  const std::string why = "\"" + shared + "/nc.shp\": it is a link of another user's (\"nobody\") in \"" + shared +
                          "\", a folder others may write, which is not followed";
  EXPECT_EQ(said, "Nothing was packed into \"" + archive + "\": every file of the layers was left out (" + why +
                      "); the archive was not written");
  EXPECT_EQ(leftOut, std::vector<std::string>{why});
  EXPECT_FALSE(fs::exists(fs::symlink_status(archive)));
}

// In the superuser's sticky folder all may write, another user made an
// empty "nc.zip" before the superuser packs its layer there, writing over
// any archive at that name: that file is none of the superuser's, and would
// lend its owner to the archive of the superuser's data. The pack is
// refused in words naming it and its owner, and the file stays as it was.
// Where the superuser's own archive stands there, it is written over.
TEST(SkardenPack, AnArchiveWrittenOverIsNeverAnotherUsersFilePutAtItsName) {
  if (!HaveTool("unzip")) GTEST_SKIP() << "unzip is not installed";
  if (!Superuser()) GTEST_SKIP() << "needs another user";
  for (const bool theirs : {true, false}) {
    SCOPED_TRACE(theirs ? "another user's file at the archive's name" : "the superuser's own archive there");
    TempDir dir("skpackplanted");
    const auto [priv, shared] = orvane_test::MakePrivateAndShared(dir);
    WriteOwnShapefile(priv + "/nc.shp");
    const std::string archive = shared + "/nc.zip";
    if (theirs) {
      ASSERT_EQ(AsUser([&] { return TempDir::WriteAt(archive, "") ? "put" : "not put"; }), "put");
    } else {
      ASSERT_TRUE(TempDir::WriteAt(archive, ""));
    }
    const std::string was = OwnershipOf(archive);
    std::string said = "packed";
    try {
      PackShapefiles({priv + "/nc.shp"}, archive, TZipAction::Overwrite);
    } catch (const EInOutError& e) {
      said = e.what();
    }
    if (!theirs) {
      EXPECT_EQ(said, "packed");
      EXPECT_EQ(UnzipListing(archive), (std::vector<std::string>{"nc.cpg", "nc.dbf", "nc.prj", "nc.shp", "nc.shx"}));
      continue;
    }
    EXPECT_EQ(said, "Cannot write \"" + archive + "\": it belongs to \"nobody\", who may have put it there, in \"" +
                        shared + "\", a folder others may write, but may not replace the files of others there, so "
                        "it is none of the set's files: it was left alone and nothing was written");
    EXPECT_TRUE(ReadFileBytes(archive).empty());
    EXPECT_EQ(OwnershipOf(archive), was);
    EXPECT_EQ(std::distance(fs::directory_iterator(shared), fs::directory_iterator()), 1);
  }
}

// The packer gives the layer's open's answer of whose a member is: another
// user's table in the superuser's own folder (only the superuser could
// have put it there) is the layer's and is packed; in a folder all may
// write (sticky), another user's table, or a pipe at the code page file's
// name (whose open would wait for a writer forever), is left out at once
// and named with why, as the open refuses or leaves it unread.
TEST(SkardenPack, AMemberIsPackedWhereTheLayersOpenTakesItAndAPipeNeverWaits) {
  if (!HaveTool("unzip")) GTEST_SKIP() << "unzip is not installed";
  if (!Superuser()) GTEST_SKIP() << "needs another user";
  const struct {
    const char* what;
    unsigned mode;    // of the layer's folder
    const char* ext;  // the member of the other user's
    bool pipe;
    bool packed;
  } cases[] = {
      {"another user's table in the user's own folder", 0755, ".dbf", false, true},
      {"another user's table in a folder all may write", 01777, ".dbf", false, false},
      {"another user's pipe at the code page file in a folder all may write", 01777, ".cpg", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir("skpackrule");
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::string folder = dir / "layers";
    fs::create_directories(folder);
    WriteOwnShapefile(folder + "/nc.shp");
    ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
    const std::string member = folder + "/nc" + c.ext;
    if (c.pipe) {
      fs::remove(member);
      ASSERT_EQ(AsUser([&] { return ::mkfifo(member.c_str(), 0666) == 0 ? "put" : "not put"; }), "put");
    } else {
      ASSERT_EQ(::chown(member.c_str(), kOtherUser, kOtherGroup), 0);
    }
    // What the layer's open makes of it.
    std::string told;
    const auto open = [&] {
      std::string opened = "opened";
      auto responder = std::make_shared<ScriptedResponder>();
      ScopedDialogResponder scripted(responder);
      try {
        TGIS_LayerSHP layer;
        layer.SetPath(folder + "/nc.shp");
        layer.Open();
      } catch (const std::exception& e) {
        opened = e.what();
      }
      told.clear();
      for (const MessageBoxRequest& m : responder->messages) told += m.text;
      return opened;
    };
    const std::string archive = dir / "nc.zip";
    std::vector<std::string> leftOut;
    const auto pack = [&] {
      leftOut.clear();
      PackShapefiles({folder + "/nc.shp"}, archive, TZipAction::Overwrite, &leftOut);
    };
    // A pipe's open would wait for a writer: the open and the pack are
    // tried first where they may be ended.
    if (c.pipe) {
      ASSERT_EQ(orvane_test::EndsWithoutWaiting([&] {
                  open();
                  pack();
                  return true;
                }),
                "");
    }
    const std::string opened = open();
    const std::string why = "it belongs to \"nobody\", neither this program's user nor the owner of \"" + folder +
                            "/nc.shp\", in \"" + folder +
                            "\", a folder others may write, so it is not taken for one of the layer's files";
    EXPECT_EQ(opened, c.packed || c.pipe ? "opened" : "Cannot open " + member + ": " + why);
    if (c.pipe) {
      EXPECT_EQ(told, "The code page file \"" + member + "\" of \"" + folder + "/nc.shp\" was not read: " + why +
                          ". The table's text is read in the code page the table itself declares.");
    }
    pack();
    std::vector<std::string> expected = {"nc.cpg", "nc.dbf", "nc.prj", "nc.shp", "nc.shx"};
    if (!c.packed) expected.erase(std::find(expected.begin(), expected.end(), std::string("nc") + c.ext));
    EXPECT_EQ(UnzipListing(archive), expected);
    EXPECT_EQ(leftOut, c.packed ? std::vector<std::string>{}
                                : std::vector<std::string>{"\"" + member + "\": " + why});
  }
}

// The downloaded archive, while it is written, is no more open than an
// older archive of its name (its bits, owner and group from its first
// byte); where the file system has no unnamed files, its named file is made
// only where nothing stood, and written through its own descriptor: a link
// another user put at that name as it was made is not followed.
TEST(SkardenDownload, TheNewArchiveIsNoMoreOpenThanTheOlderOneAndNoLinkAtItsWorkNameIsFollowed) {
  const std::string body(100000, 'z');
  LocalHttpServer server([&](const RecordedRequest&) { return CannedAnswer{200, body, "OK"}; });
  for (const bool noUnnamedFiles : {false, true}) {
    SCOPED_TRACE(noUnnamedFiles ? "no unnamed files" : "an unnamed file");
    TempDir dir("skfetchkept");
    const PlantedLinks links(dir);
    const std::string destination = links.In("tl_2009_01_county.zip");
    ASSERT_TRUE(TempDir::WriteAt(destination, "the archive of an earlier run"));
    const uid_t user = Superuser() ? kOtherUser : ::geteuid();
    ASSERT_EQ(::chmod(destination.c_str(), 0600), 0);
    if (Superuser()) {
      ASSERT_EQ(::chown(destination.c_str(), kOtherUser, kOtherGroup), 0);
    }
    const std::string was = OwnershipLike(0600, user, Superuser() ? kOtherGroup : ::getegid());
    TChangeWatch given;
    given.links = &links;
    given.atNewFiles = noUnnamedFiles;
    given.folder = links.Folder();
    given.noUnnamedFiles = noUnnamedFiles;
    std::set<std::string> seen;
    std::size_t planted = 0;
    std::string error;
    Watched(given, [&] {
      error = DownloadArchive(server.Base() + "/tl_2009_01_county.zip", destination);
      seen = watch.atFirstWrite;
      planted = watch.planted.size();
    });
    // The destination, and the named file's first name.
    EXPECT_EQ(planted, noUnnamedFiles ? 2u : 0u);
    EXPECT_EQ(error, "");
    EXPECT_TRUE(ReadFileBytes(destination) == body);
    EXPECT_EQ(seen, std::set<std::string>{was});
    EXPECT_EQ(OwnershipOf(destination), was);
    EXPECT_EQ(links.Untouched(), "");
  }
}
