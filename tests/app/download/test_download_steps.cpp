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

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "Dialogs.h"
#include "GisDefs.h"
#include "GisLayerSHP.h"
#include "GisViewer.h"
#include "InOutError.h"
#include "PlatformFile.h"
#include "common/FileStops.h"
#include "common/KeptShapefiles.h"
#include "common/LocalHttpServer.h"
#include "common/Shell.h"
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
// its own.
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
      const bool journalBegun = fs::exists(opened + "tl.shp~set~tmp");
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
      ASSERT_EQ(responder->messages.size(), journal || journalBegun ? 1u : 0u);
      if (journal) {
        EXPECT_TRUE(isNew);
        EXPECT_NE(responder->messages[0].text.find("completed"), std::string::npos) << responder->messages[0].text;
      } else if (journalBegun) {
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

// The sets an unpacking journals, as "<journal>: <member> <member> ...".
std::set<std::string> journalsSeen;

int RecordJournal(TFileChange change, const std::string& path) {
  if (change != TFileChange::Rename || !path.ends_with("~set")) return 0;
  std::string text = fs::path(path).filename().string() + ":";
  std::set<std::string> members;
  std::istringstream lines(ReadFileBytes(path + "~tmp"));
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("place\t", 0) == 0) members.insert(line.substr(line.rfind('\t') + 1));
  for (const std::string& m : members) text += " " + m;
  journalsSeen.insert(text);
  return 0;
}

}  // namespace

// Each shapefile's files (named as its main file up to ".shp", then a dot;
// the longest such name where two fit) come in as a set journalled under
// the main file, as the layer's writers journal theirs; each folder's other
// members as one set of their own.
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
                                                 "roads.b.shp~set: roads.b.DBF roads.b.shp", "$$unzip~set: README.txt",
                                                 "Lakes.SHP~set: Lakes.SHP Lakes.dbf", "$$unzip~set: notes.txt"}));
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
    const rlimit limit{64, 64};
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
