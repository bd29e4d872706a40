// Tools, Find Address against a geocoding server of the test's own on
// 127.0.0.1: the request with the address encoded, the answers that add a
// point and those that do not, the final shapefile read back by GDAL and by
// dbfread, the temporary layers gone from the map however the run ends, and
// the final name asked again while another program holds the file; the
// temporary layers freed after a paint that was drawing when they left;
// keys typed during a lookup run after the run, a run whose layers left the
// map stops, and Esc or a close request on the form act as Quit; a lookup
// the service never answers is left by Esc or the close request on the form,
// which shows that it waits; the final name gets the ".shp" extension, and
// one that names a folder is refused; Cancel after the default work file
// failed ends the run, the points kept in the map; the final set over an
// older one keeps its files' modes, owners and links, and one marked
// read-only is refused in words and the name asked again; links another
// user put at the names of the files a run makes on its way are never
// followed, the final set's new files are no more open than the older ones
// from their first byte, and a group that could not be kept is told.
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QKeyEvent>
#include <QMenu>
#include <QLineEdit>
#include <QPushButton>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <chrono>
#include <optional>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "app/AppTestUtil.h"
#include "Clock.h"
#include "find-address/FindAddress.h"
#include "GisLayer.h"
#include "GisLayerSHP.h"
#include "GisLayerVector.h"
#include "GisProjections.h"
#include "GisViewerWnd.h"
#include "FileSet.h"
#include "PlatformFile.h"
#include "QtDialogs.h"
#include "QtModal.h"
#include "common/FileOwners.h"
#include "common/FileStops.h"
#include "common/KeptShapefiles.h"
#include "common/LocalHttpServer.h"
#include "common/PlantedLinks.h"
#include "common/Shell.h"
#include "common/SwappedWorkFiles.h"
#include "common/WindowSystemInput.h"
#include "main-window/MainWindow.h"
#include "viewer/BusyPaintTestUtil.h"

using orvane_test::AllAs;
using orvane_test::AppTest;
using orvane_test::CannedAnswer;
using orvane_test::IsLink;
using orvane_test::kOtherGroup;
using orvane_test::kOtherUser;
using orvane_test::LocalHttpServer;
using orvane_test::OwnershipLike;
using orvane_test::OwnershipOf;
using orvane_test::Ownerships;
using orvane_test::Quote;
using orvane_test::ReadOnlyFilesRefused;
using orvane_test::RecordedRequest;
using orvane_test::RunCommand;
using orvane_test::SetOwnerships;
using orvane_test::Snapshot;
using orvane_test::Superuser;

namespace {

const char* const kOgrinfo = "/usr/bin/ogrinfo";
const char* const kPython = "/usr/bin/python3";

bool HaveOgrinfo() { return std::filesystem::exists(kOgrinfo); }
bool HaveDbfread() {
  return std::filesystem::exists(kPython) &&
         RunCommand(std::string(kPython) + " -c 'import dbfread; print(1)' 2>/dev/null") == "1\n";
}

// The records of a table as dbfread reads them: one line per record, the
// values of the five fields joined by "|".
std::string DbfreadRows(const std::string& dbf) {
  const std::string script =
      "import dbfread,sys\n"
      "t=dbfread.DBF(sys.argv[1])\n"
      "print(','.join('%s:%s:%d'%(f.name,f.type,f.length) for f in t.fields))\n"
      "for r in t: print('|'.join(str(v) for v in r.values()))\n";
  return RunCommand(std::string(kPython) + " -c " + Quote(script) + " " + Quote(dbf) + " 2>&1");
}

std::string TempLayerPaths(TGIS_Viewer& viewer) {
  std::string paths;
  // "$$address<n>.shp", the temporary layers' files.
  for (TGIS_LayerAbstract* layer : viewer.Layers()) {
    const std::string name = std::filesystem::path(layer->Path()).filename().string();
    if (name.rfind("$$address", 0) == 0 && name.size() > 9 && std::isdigit(static_cast<unsigned char>(name[9])))
      paths += layer->Path() + " ";
  }
  return paths;
}

// A field's values over the layer's shapes, in order.
std::vector<std::string> FieldValues(TGIS_LayerVector& layer, const std::string& field) {
  std::vector<std::string> values;
  for (TGIS_Shape* s = layer.FindFirst(GisWorldExtent()); s != nullptr; s = layer.FindNext()) {
    Variant v;
    s->GetField(field, v);
    values.push_back(v.ToString());
  }
  return values;
}

// Whether this process holds the file open (a shapefile layer holds its
// files open for as long as it lives).
bool HeldOpen(const std::string& path) {
  const std::filesystem::path file = std::filesystem::weakly_canonical(path);
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (std::filesystem::read_symlink(fd.path(), ec) == file) return true;
  }
  return false;
}

}  // namespace

class FindAddressTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    GeocodingKey.clear();
    GeocodingServer = server_.Base();
  }
  void TearDown() override {
    GeocodingServer = kDefaultGeocodingServer;
    GeocodingKey.clear();
    AppTest::TearDown();
  }

  // The answers by the address as the server receives it in q=.
  CannedAnswer Answer(const RecordedRequest& r) {
    std::lock_guard<std::mutex> lock(answersMutex_);
    const std::size_t q = r.target.find("?q=");
    const std::string query = q == std::string::npos ? "" : r.target.substr(q + 3, r.target.find("&output=") - q - 3);
    const auto it = answers_.find(query);
    return it != answers_.end() ? it->second : CannedAnswer{200, "200,8,38.1,-77.2", "OK"};
  }

  // Runs Tools, Find Address with the entries typed into the address form
  // one after the other ("" presses Quit); records status panel 0 as each
  // form appears.
  void Run(TMainWindow& w, std::vector<TAddressEntry> entries) {
    std::deque<TAddressEntry> queue(entries.begin(), entries.end());
    TScopedModalHook hook([&](QDialog& d) {
      auto* form = dynamic_cast<TAddressForm*>(&d);
      ASSERT_NE(form, nullptr);
      statusAtForm_.push_back(w.StatusPanel(0));
      const TAddressEntry e = queue.empty() ? TAddressEntry{} : queue.front();
      if (!queue.empty()) queue.pop_front();
      if (e.Address.empty()) {
        form->QuitButton->click();
        return;
      }
      form->AddressEdit->setText(QString::fromStdString(e.Address));
      form->NameEdit->setText(QString::fromStdString(e.Name));
      form->FindButton->click();
    });
    w.FindAddressItem->trigger();
  }

  // Shows the main window with the counties of the shapefile fixture as its
  // one layer, at full extent.
  void ShowWithCounties(TMainWindow& w) {
    orvane_test::CopyFolderFiles(std::string(ORVANE_FIXTURES_DIR) + "/shp-layer", dir_ / "data");
    w.show();
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    auto* counties = new TGIS_LayerSHP();
    counties->SetPath(dir_ / "data/sids.shp");
    w.gis->Add(counties);
    w.gis->FullExtent();
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }

  std::map<std::string, CannedAnswer> answers_;
  std::mutex answersMutex_;
  LocalHttpServer server_{[this](const RecordedRequest& r) { return Answer(r); }};
  std::vector<std::string> statusAtForm_;
};

// Three lookups, then an empty address: three points at the answer's place
// in the shapefile the user named, the five fields, no temporary layer left.
TEST_F(FindAddressTest, ThreeLookupsMakeAShapefileOfThreePoints) {
  TMainWindow w;
  w.show();
  EXPECT_EQ(w.FindAddressItem->text().toStdString(), "&Find Address");
  EXPECT_TRUE(w.ToolsMenu->actions().contains(w.FindAddressItem));
  const std::string out = dir_ / "found.shp";
  responder_->inputAnswers.push_back(out);
  Run(w, {{"1 Main St", "home"}, {"22  Elm   Road", ""}, {"5 Oak Ave", "office"}, {"", ""}});

  ASSERT_TRUE(responder_->messages.empty()) << responder_->messages[0].text;
  ASSERT_EQ(responder_->inputs.size(), 1u);
  EXPECT_EQ(responder_->inputs[0].caption, "New Shapefile Name");
  EXPECT_EQ(responder_->inputs[0].prompt, "Enter drive\\folder\\name (existing file overwritten)");
  EXPECT_EQ(responder_->inputs[0].defaultValue, ProgramFolder() + "$$addresspoints.shp");

  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].target, "/maps/geo?q=1+Main+St&output=csv&key=");
  // Each pair of blanks became one (one pass), then every blank a "+".
  EXPECT_EQ(requests[1].target, "/maps/geo?q=22+Elm++Road&output=csv&key=");
  EXPECT_NE(requests[0].head.find("User-Agent: Mozilla/3.0 (compatible; Indy Library)"), std::string::npos);

  ASSERT_EQ(statusAtForm_.size(), 4u);
  EXPECT_EQ(statusAtForm_[1], "Lat:   38.100000 ... Lon:  -77.200000");
  EXPECT_EQ(w.StatusPanel(0), "");

  // The map: only the final layer, named after its file, in degrees.
  EXPECT_EQ(TempLayerPaths(*w.gis), "");
  ASSERT_EQ(w.gis->LayerCount(), 1);
  auto* layer = dynamic_cast<TGIS_LayerSHP*>(w.gis->LayerAt(0));
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(layer->Name(), "found.shp");
  EXPECT_EQ(layer->Caption, "found.shp");
  EXPECT_EQ(layer->Path(), out);

  if (HaveOgrinfo()) {
    const std::string summary = RunCommand(std::string(kOgrinfo) + " -ro -al -so " + Quote(out) + " 2>&1");
    EXPECT_NE(summary.find("Feature Count: 3"), std::string::npos) << summary;
    EXPECT_NE(summary.find("Geometry: Point"), std::string::npos) << summary;
    for (const char* field : {"PTNAME: String (30.0)", "ADDRESS: String (30.0)", "LATITUDE: String (12.0)",
                              "LONGITUDE: String (12.0)", "COORD: String (24.0)"})
      EXPECT_NE(summary.find(field), std::string::npos) << field << "\n" << summary;
    const std::string all = RunCommand(std::string(kOgrinfo) + " -ro -al -q " + Quote(out) + " 2>&1");
    std::size_t count = 0;
    for (std::size_t at = all.find("POINT (-77.2 38.1)"); at != std::string::npos;
         at = all.find("POINT (-77.2 38.1)", at + 1))
      ++count;
    EXPECT_EQ(count, 3u) << all;
  } else {
    std::cout << "[ SKIPPED  ] ogrinfo missing: the points are not checked by GDAL\n";
  }
  if (HaveDbfread()) {
    EXPECT_EQ(DbfreadRows(dir_ / "found.dbf"),
              "PTNAME:C:30,ADDRESS:C:30,LATITUDE:C:12,LONGITUDE:C:12,COORD:C:24\n"
              "home|1 Main St|38.1|-77.2|[38.1, -77.2]\n"
              "|22  Elm   Road|38.1|-77.2|[38.1, -77.2]\n"
              "office|5 Oak Ave|38.1|-77.2|[38.1, -77.2]\n");
  } else {
    std::cout << "[ SKIPPED  ] dbfread missing: the attributes are not checked by it\n";
  }
}

// On a map in a projected coordinate system the final shapefile holds each
// point at the answer's longitude and latitude, the degrees its fields and
// its layer are in, as GDAL reads it; the final layer, read from that file,
// lies on the state. A map saved with Save Project As (Mercator), and one in
// UTM zone 17.
TEST_F(FindAddressTest, OnAProjectedMapTheFinalPointsAreWrittenInDegrees) {
  answers_["1+Main+St"] = {200, "200,8,35.58,-79.58", "OK"};
  dir_.Write("gpredits.txt", "#####\r\n");
  const struct {
    const char* name;
    const char* code;
    std::function<void(TMainWindow& w)> project;
  } maps[] = {
      {"mercator", "MER",
       [this](TMainWindow& w) {
         responder_->fileAnswers.push_back(dir_ / "mercator.gpr");
         w.SaveProjectAsItem->trigger();
       }},
      {"utm", "UTM",
       [](TMainWindow& w) {
         for (TGIS_LayerAbstract* layer : w.gis->Layers()) {
           layer->Units.SetType(gisUnitsTypeDegreeDecimal);
           layer->SetProjection(GisProjectionList().FindByCode("GED"));
         }
         std::unique_ptr<TGIS_ProjectionAbstract> utm = GisProjectionList().FindByCode("UTM")->Clone();
         TGIS_ProjectionParameters p = utm->Parameters();
         p.Zone = 17;
         utm->SetParameters(p);
         w.gis->SetProjection(utm.release());
         w.gis->Units.SetType(gisUnitsTypeMeter);
         w.gis->RecalcExtent();
         w.gis->FullExtent();
       }},
  };
  for (const auto& map : maps) {
    SCOPED_TRACE(map.name);
    TMainWindow w;
    ShowWithCounties(w);
    map.project(w);
    ASSERT_NE(w.gis->GetProjection(), nullptr);
    ASSERT_EQ(w.gis->GetProjection()->GetCode(), map.code);
    const std::string out = dir_ / (std::string(map.name) + ".shp");
    responder_->inputAnswers.push_back(out);
    Run(w, {{"1 Main St", "home"}, {"", ""}});
    ASSERT_TRUE(responder_->messages.empty()) << responder_->messages[0].text;

    if (HaveOgrinfo()) {
      const std::string all = RunCommand(std::string(kOgrinfo) + " -ro -al -q " + Quote(out) + " 2>&1");
      EXPECT_NE(all.find("POINT (-79.58 35.58)"), std::string::npos) << all;
      EXPECT_NE(all.find("LATITUDE (String) = 35.58"), std::string::npos) << all;
    } else {
      std::cout << "[ SKIPPED  ] ogrinfo missing: the point is not checked by GDAL\n";
    }
    TGIS_LayerAbstract* points = w.gis->Get(std::string(map.name) + ".shp");
    TGIS_LayerAbstract* counties = w.gis->Get("sids");
    ASSERT_NE(points, nullptr);
    ASSERT_NE(counties, nullptr);
    const TGIS_Extent at = points->GetProjectedExtent();
    const TGIS_Extent state = counties->GetProjectedExtent();
    EXPECT_TRUE(GisExtentInside(at, state)) << at.XMin << " " << at.YMin << " outside " << state.XMin << " "
                                            << state.YMin << " " << state.XMax << " " << state.YMax;
  }
}

// Quit in the first lookup: the final shapefile exists with no points.
TEST_F(FindAddressTest, QuitAtOnceMakesAnEmptyShapefile) {
  TMainWindow w;
  w.show();
  Run(w, {{"", ""}});
  const std::string out = ProgramFolder() + "$$addresspoints.shp";
  ASSERT_TRUE(std::filesystem::exists(out));
  EXPECT_EQ(w.gis->LayerCount(), 1);
  EXPECT_EQ(TempLayerPaths(*w.gis), "");
  EXPECT_TRUE(server_.Requests().empty());
  if (HaveOgrinfo()) {
    const std::string summary = RunCommand(std::string(kOgrinfo) + " -ro -al -so " + Quote(out) + " 2>&1");
    EXPECT_NE(summary.find("Feature Count: 0"), std::string::npos) << summary;
  }
}

// "620", an answer that does not read as two numbers and an HTTP error
// status add no point and tell the user; the lookup after them still works.
// A layer of the user's own whose path holds "$address" stays in the map.
TEST_F(FindAddressTest, FailedLookupsAddNoPointAndTellTheUser) {
  answers_["Nowhere"] = {200, "620,0,0,0", "OK"};
  answers_["Garbage"] = {200, "200,8,abc,-77.2x", "OK"};
  answers_["Short"] = {200, "200,8", "OK"};
  answers_["Broken"] = {500, "oops", "Internal Server Error"};
  answers_["Far"] = {200, "200,8,1e300,5", "OK"};
  TMainWindow w;
  w.show();
  std::filesystem::create_directories(dir_ / "user");
  {
    TGIS_LayerSHP own;
    own.AddField("id", gisFieldTypeString, 4, 0);
    own.Build(dir_ / "user/$address_book.shp", GisEmptyExtent(), gisShapeTypePoint);
  }
  auto* own = new TGIS_LayerSHP();
  own->SetPath(dir_ / "user/$address_book.shp");
  w.gis->Add(own);

  const std::string out = dir_ / "found.shp";
  responder_->inputAnswers.push_back(out);
  Run(w, {{"Nowhere", ""}, {"Garbage", ""}, {"Short", ""}, {"Broken", ""}, {"Far", ""}, {"Found", "it"}, {"", ""}});

  ASSERT_EQ(responder_->messages.size(), 5u);
  for (const auto& m : responder_->messages) EXPECT_NE(m.text.find("No point was added"), std::string::npos) << m.text;
  EXPECT_NE(responder_->messages[0].text.find("\"Nowhere\" (620"), std::string::npos) << responder_->messages[0].text;
  EXPECT_NE(responder_->messages[3].text.find("HTTP 500 Internal Server Error"), std::string::npos);
  ASSERT_EQ(statusAtForm_.size(), 7u);
  EXPECT_EQ(statusAtForm_[1], "620");
  // The status panel after the answer far off the globe.
  EXPECT_EQ(statusAtForm_[5], "200");

  EXPECT_EQ(TempLayerPaths(*w.gis), "");
  ASSERT_EQ(w.gis->LayerCount(), 2);
  EXPECT_EQ(w.gis->LayerAt(0), own);
  auto* layer = dynamic_cast<TGIS_LayerSHP*>(w.gis->LayerAt(1));
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(FieldValues(*layer, "ptname"), std::vector<std::string>{"it"});
  if (HaveOgrinfo()) {
    const std::string all = RunCommand(std::string(kOgrinfo) + " -ro -al -q " + Quote(out) + " 2>&1");
    EXPECT_NE(all.find("POINT (-77.2 38.1)"), std::string::npos) << all;
    EXPECT_EQ(all.find("POINT (0 0)"), std::string::npos) << all;
  }
}

// "&", "#", "%" and "+" reach the server inside q=, the key stays the key.
TEST_F(FindAddressTest, AddressWithReservedCharactersReachesTheServerWhole) {
  GeocodingKey = "k&y";
  TMainWindow w;
  w.show();
  responder_->inputAnswers.push_back(dir_ / "found.shp");
  Run(w, {{"Smith & Sons #4, 50% off+more", ""}, {"", ""}});
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/maps/geo?q=Smith+%26+Sons+%234%2C+50%25+off%2Bmore&output=csv&key=k%26y");
}

// No connection after one found point: the command ends with one message
// that does not show the key, and the run's temporary layers are gone.
TEST_F(FindAddressTest, RequestErrorEndsTheRunWithoutLeavingTemporaryLayers) {
  GeocodingKey = "SECRETKEY";
  int deadPort = 0;
  { LocalHttpServer gone([](const RecordedRequest&) { return CannedAnswer{}; }); deadPort = gone.Port(); }
  TMainWindow w;
  w.show();
  int lookups = 0;
  TScopedModalHook hook([&](QDialog& d) {
    auto& form = dynamic_cast<TAddressForm&>(d);
    // The second lookup goes to a server that is not there.
    if (++lookups == 2) GeocodingServer = "http://127.0.0.1:" + std::to_string(deadPort);
    form.AddressEdit->setText("1 Main St");
    form.FindButton->click();
  });
  w.FindAddressItem->trigger();
  EXPECT_EQ(lookups, 2);
  ASSERT_EQ(responder_->messages.size(), 1u);
  EXPECT_NE(responder_->messages[0].text.find("geocoding request failed"), std::string::npos)
      << responder_->messages[0].text;
  EXPECT_EQ(responder_->messages[0].text.find("SECRETKEY"), std::string::npos);
  EXPECT_EQ(w.gis->LayerCount(), 0);
  EXPECT_TRUE(responder_->inputs.empty());
}

// A final name that another program holds open is refused with "File in use"
// and asked again.
TEST_F(FindAddressTest, FinalNameHeldByAnotherProgramIsAskedAgain) {
  const std::string held = dir_.Write("held.shp", "x");
  PlatformFile holder;
  ASSERT_EQ(holder.Open(held, fmOpenRead | fmShareDenyWrite), 0);
  const std::string out = dir_ / "free.shp";
  responder_->inputAnswers.push_back(held);
  responder_->inputAnswers.push_back(out);
  TMainWindow w;
  w.show();
  Run(w, {{"1 Main St", ""}, {"", ""}});
  ASSERT_EQ(responder_->messages.size(), 1u);
  EXPECT_EQ(responder_->messages[0].text, "File in use ... choose another new shapefile name.");
  EXPECT_EQ(responder_->inputs.size(), 2u);
  EXPECT_EQ(orvane_test::ReadFileBytes(held), "x");
  ASSERT_EQ(w.gis->LayerCount(), 1);
  EXPECT_EQ(w.gis->LayerAt(0)->Path(), out);
}

// A final name the set cannot be written at (its folder missing, a file
// where a folder should be, a folder that refuses the write, a full disk):
// the message names the file typed and says why, in words, never a file of
// the write's own nor a bare code; the name is asked again with the name
// typed in the box, and the point found is written at the next name (or,
// on Cancel, at the default work file), read back by GDAL.
TEST_F(FindAddressTest, AFinalSetThatCannotBeWrittenSaysWhyAndKeepsThePoints) {
  const std::string plain = dir_.Write("plain.txt", "x");
  const std::string refusing = dir_ / "refusing";
  std::filesystem::create_directories(refusing);
  const struct {
    std::string typed;
    std::string why;
    int refuse;  // a system error every change in "refusing" fails with, or 0
    bool cancel;  // the name asked again is cancelled
  } cases[] = {
      {dir_ / "nofolder/pts", "the folder \"" + (dir_ / "nofolder") + "\" does not exist", 0, false},
      {dir_ / "no/such/pts", "the folder \"" + (dir_ / "no") + "\" does not exist", 0, false},
      {plain + "/pts", "\"" + plain + "\" is a file, not a folder", 0, false},
      {refusing + "/pts", std::strerror(EACCES), EACCES, false},
      {refusing + "/pts", std::strerror(ENOSPC), ENOSPC, false},
      {dir_ / "nofolder/pts", "the folder \"" + (dir_ / "nofolder") + "\" does not exist", 0, true},
  };
  int run = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed + (c.cancel ? ", cancelled" : ""));
    responder_->messages.clear();
    responder_->inputs.clear();
    responder_->inputAnswers.clear();
    const std::string good = dir_ / ("good" + std::to_string(++run) + ".shp");
    const std::string written = c.cancel ? ProgramFolder() + "$$addresspoints.shp" : good;
    std::filesystem::remove(written);
    responder_->inputAnswers.push_back(c.typed);
    responder_->inputAnswers.push_back(c.cancel ? std::optional<std::string>() : good);
    TMainWindow w;
    w.show();
    {
      std::optional<orvane_test::RefusingFolder> refused;
      int forms = 0;
      // Refused while the run writes its final set, not its lookups.
      TScopedModalHook hook([&](QDialog& d) {
        auto& form = dynamic_cast<TAddressForm&>(d);
        if (++forms > 1) {
          if (c.refuse != 0) refused.emplace(refusing + "/", c.refuse);
          form.QuitButton->click();
          return;
        }
        form.AddressEdit->setText("1 Main St");
        form.NameEdit->setText("home");
        form.FindButton->click();
      });
      w.FindAddressItem->trigger();
    }
    ASSERT_EQ(responder_->messages.size(), 1u) << "the failed write was not told";
    const std::string& told = responder_->messages[0].text;
    EXPECT_EQ(told.rfind("Cannot write \"" + c.typed + ".shp\": " + c.why, 0), 0u) << told;
    EXPECT_EQ(told.find("~"), std::string::npos) << told;
    EXPECT_EQ(told.find("I/O error"), std::string::npos) << told;
    ASSERT_EQ(responder_->inputs.size(), 2u) << "the name was not asked again";
    EXPECT_EQ(responder_->inputs[1].caption, "New Shapefile Name");
    EXPECT_EQ(responder_->inputs[1].defaultValue, c.typed);
    EXPECT_EQ(TempLayerPaths(*w.gis), "");
    ASSERT_EQ(w.gis->LayerCount(), 1);
    EXPECT_EQ(w.gis->LayerAt(0)->Path(), written);
    if (HaveOgrinfo()) {
      const std::string all = RunCommand(std::string(kOgrinfo) + " -ro -al " + Quote(written) + " 2>&1");
      EXPECT_NE(all.find("Feature Count: 1\n"), std::string::npos) << all;
      EXPECT_NE(all.find("PTNAME (String) = home"), std::string::npos) << all;
      EXPECT_NE(all.find("POINT (-77.2 38.1)"), std::string::npos) << all;
    } else {
      std::cout << "[ SKIPPED  ] ogrinfo missing: the point written is not checked by GDAL\n";
    }
    // Nothing was made where the set could not be written.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "nofolder"));
    EXPECT_EQ(orvane_test::ReadFileBytes(plain), "x");
    EXPECT_TRUE(std::filesystem::is_empty(refusing));
  }
}

// Where the default work file cannot be taken either (the program's folder
// refuses the write, its disk is full, another program holds the file),
// Cancel on the name box takes it, the failure is told with why, and the
// next Cancel (Esc in the box) ends the run: a few messages, the last saying
// in words that the points found were not written and in which temporary
// layers, in which folder, they stay in the map (shown in the legend). A
// name typed before is told and asked again as always. A later run leaves
// those layers and their files alone. The name box is scripted to give up
// cancelling after a dozen boxes and name a folder that takes the file, so
// that a run which keeps asking fails here instead of hanging.
TEST_F(FindAddressTest, CancelAfterTheDefaultWorkFileFailedEndsTheRunAndKeepsThePointsInTheMap) {
  const std::string work = ProgramFolder() + "$$addresspoints.shp";
  orvane_test::TempDir elsewhere("find_address_elsewhere");
  const struct {
    const char* what;
    int refuse;  // a system error every change in the program's folder fails with, or 0
    bool held;   // another program holds the default work file
    int lookups;
    std::vector<std::string> typed;  // names typed before the Cancels, each failing
    std::string told;                // how the default work file's failure begins
  } cases[] = {
      {"no permission", EACCES, false, 2, {}, "Cannot write \"" + work + "\": " + std::strerror(EACCES)},
      {"full disk", ENOSPC, false, 1, {}, "Cannot write \"" + work + "\": " + std::strerror(ENOSPC)},
      {"a name typed first", ENOSPC, false, 1, {dir_ / "nofolder/pts"},
       "Cannot write \"" + work + "\": " + std::strerror(ENOSPC)},
      {"nothing found", EACCES, false, 0, {}, "Cannot write \"" + work + "\": " + std::strerror(EACCES)},
      {"held by another program", 0, true, 1, {}, "File in use ... choose another new shapefile name."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* ext : {".shp", ".shx", ".dbf", ".cpg"})
      std::filesystem::remove(ProgramFolder() + "$$addresspoints" + ext);
    PlatformFile holder;
    if (c.held) {
      ASSERT_EQ(holder.Open(dir_.Write("$$addresspoints.shp", "x"), fmOpenRead | fmShareDenyWrite), 0);
    }
    responder_->messages.clear();
    responder_->inputs.clear();
    responder_->inputAnswers.clear();
    for (const std::string& name : c.typed) responder_->inputAnswers.push_back(name);
    for (int i = 0; i < 12; ++i) responder_->inputAnswers.push_back(std::nullopt);
    const std::string escape = elsewhere / (std::string("escape ") + c.what + ".shp");
    responder_->inputAnswers.push_back(escape);
    TMainWindow w;
    w.show();
    {
      std::optional<orvane_test::RefusingFolder> refused;
      int forms = 0;
      // Refused once the lookups are done: the run's own work files were made.
      TScopedModalHook hook([&](QDialog& d) {
        auto& form = dynamic_cast<TAddressForm&>(d);
        if (++forms > c.lookups) {
          if (c.refuse != 0) refused.emplace(ProgramFolder(), c.refuse);
          form.QuitButton->click();
          return;
        }
        form.AddressEdit->setText(QString::fromStdString(std::to_string(forms) + " Main St"));
        form.NameEdit->setText(QString::fromStdString("p" + std::to_string(forms)));
        form.FindButton->click();
      });
      w.FindAddressItem->trigger();
    }
    const std::size_t first = c.typed.size();
    EXPECT_FALSE(std::filesystem::exists(escape)) << "Cancel did not end the run";
    EXPECT_EQ(responder_->inputs.size(), first + 2) << "the name box was not left by Cancel";
    EXPECT_EQ(responder_->messages.size(), first + 2);
    if (responder_->inputs.size() != first + 2 || responder_->messages.size() != first + 2) continue;
    for (std::size_t i = 0; i < first; ++i) {
      EXPECT_EQ(responder_->messages[i].text.rfind("Cannot write \"" + c.typed[i] + ".shp\": ", 0), 0u)
          << responder_->messages[i].text;
      EXPECT_EQ(responder_->inputs[i + 1].defaultValue, c.typed[i]);
    }
    // The default work file's failure, told with why and how to leave.
    const std::string& failed = responder_->messages[first].text;
    EXPECT_EQ(failed.rfind(c.told, 0), 0u) << failed;
    EXPECT_NE(failed.find("Cancel ends Find Address without writing"), std::string::npos) << failed;
    EXPECT_EQ(responder_->inputs[first + 1].defaultValue, work);

    // The end: the points not written, where they stay.
    std::vector<std::string> kept;
    for (int i = 0; i < c.lookups; ++i) kept.push_back("$$address" + std::to_string(i) + ".shp");
    const std::string& end = responder_->messages[first + 1].text;
    EXPECT_EQ(responder_->messages[first + 1].icon, MsgIcon::Warning);
    if (kept.empty()) {
      EXPECT_EQ(end, "Find Address ended: no point was found, and no file was written.");
    } else {
      EXPECT_EQ(end.rfind("Find Address ended: the points found were not written to a file.", 0), 0u) << end;
      for (const std::string& name : kept) EXPECT_NE(end.find("\"" + name + "\""), std::string::npos) << end;
      EXPECT_NE(end.find(" in the map, in the temporary layer"), std::string::npos) << end;
      EXPECT_NE(end.find("in the folder\n\"" + dir_.path().string() + "\""), std::string::npos) << end;
      // What becomes of them, and how to keep them.
      const std::string close =
          kept.size() == 1
              ? "\n\nThe next Find Address replaces these temporary files once the layer has left the map (Close "
                "Project, Remove Layer, or the program started again). To keep the point, save it now with File, "
                "Export Layer, choosing the temporary layer, which the legend shows."
              : "\n\nThe next Find Address replaces these temporary files once the layers have left the map (Close "
                "Project, Remove Layer, or the program started again). To keep the points, save them now with File, "
                "Export Layer, choosing each temporary layer, which the legend shows.";
      EXPECT_TRUE(end.size() > close.size() && end.compare(end.size() - close.size(), close.size(), close) == 0)
          << end;
    }
    EXPECT_EQ(end.find("~"), std::string::npos) << end;

    // No final layer; the temporary layers that hold a point, in the legend.
    ASSERT_EQ(w.gis->LayerCount(), static_cast<int>(kept.size()));
    for (std::size_t i = 0; i < kept.size(); ++i) {
      auto* layer = dynamic_cast<TGIS_LayerSHP*>(w.gis->LayerAt(static_cast<int>(i)));
      ASSERT_NE(layer, nullptr);
      EXPECT_EQ(layer->Name(), kept[i]);
      EXPECT_EQ(layer->Path(), ProgramFolder() + kept[i]);
      EXPECT_FALSE(layer->HideFromLegend) << kept[i];
      EXPECT_EQ(FieldValues(*layer, "ptname"), std::vector<std::string>{"p" + std::to_string(i + 1)});
    }
    if (c.held) {
      EXPECT_EQ(orvane_test::ReadFileBytes(work), "x");
    } else {
      EXPECT_FALSE(std::filesystem::exists(work));
    }

    // The next run, the folder taking files again: its point is written,
    // and the layers kept, with their files, are as they were.
    if (kept.empty()) continue;
    responder_->messages.clear();
    responder_->inputAnswers.clear();
    const std::string after = elsewhere / (std::string("after ") + c.what + ".shp");
    responder_->inputAnswers.push_back(after);
    Run(w, {{"9 Main St", "next"}, {"", ""}});
    EXPECT_TRUE(responder_->messages.empty()) << responder_->messages[0].text;
    ASSERT_EQ(w.gis->LayerCount(), static_cast<int>(kept.size()) + 1);
    EXPECT_EQ(w.gis->LayerAt(static_cast<int>(kept.size()))->Path(), after);
    for (std::size_t i = 0; i < kept.size(); ++i) {
      auto* layer = dynamic_cast<TGIS_LayerSHP*>(w.gis->LayerAt(static_cast<int>(i)));
      ASSERT_NE(layer, nullptr);
      EXPECT_EQ(layer->Name(), kept[i]);
      EXPECT_EQ(FieldValues(*layer, "ptname"), std::vector<std::string>{"p" + std::to_string(i + 1)});
      if (HaveOgrinfo()) {
        const std::string all =
            RunCommand(std::string(kOgrinfo) + " -ro -al " + Quote(ProgramFolder() + kept[i]) + " 2>&1");
        EXPECT_NE(all.find("Feature Count: 1\n"), std::string::npos) << all;
        EXPECT_NE(all.find("PTNAME (String) = p" + std::to_string(i + 1)), std::string::npos) << all;
      }
    }

    // As told: once the layers have left the map (Remove Layer), the next
    // run replaces their files.
    while (w.gis->LayerCount() > 0) w.layerdel->trigger();
    responder_->inputAnswers.clear();
    responder_->inputAnswers.push_back(elsewhere / (std::string("replaced ") + c.what + ".shp"));
    Run(w, {{"7 Main St", "replacing"}, {"", ""}});
    EXPECT_TRUE(responder_->messages.empty()) << responder_->messages[0].text;
    if (HaveOgrinfo()) {
      const std::string all =
          RunCommand(std::string(kOgrinfo) + " -ro -al " + Quote(ProgramFolder() + kept[0]) + " 2>&1");
      EXPECT_NE(all.find("PTNAME (String) = replacing"), std::string::npos) << all;
    }
  }
}

// The final point set stopped at any file change in its folder (killed, or
// failing as on a full disk): the previous set stays whole until the new
// one is whole, and the next run clears away what the stopped one left.
TEST_F(FindAddressTest, StoppedAtAnyFileChangeTheFinalSetIsTheOldOneOrTheNew) {
  using orvane_test::FileStop;
  const orvane_test::NoDiskFlushes noFlushes;
  const std::string folder = dir_ / "final/";
  std::filesystem::create_directories(folder);
  const std::string out = folder + "points.shp";
  const std::vector<std::string> exts = {".shp", ".shx", ".dbf"};
  TMainWindow w;
  w.show();
  // Each run: the given number of lookups, then an empty address; the final
  // shapefile at `out`.
  const auto run = [&](int lookups) {
    w.gis->Close();
    responder_->inputAnswers.clear();
    responder_->inputAnswers.push_back(out);
    int asked = 0;
    TFindAddressHooks hooks;
    hooks.AskAddress = [&] {
      return ++asked <= lookups ? TAddressEntry{std::to_string(asked) + " Main St", "n"} : TAddressEntry{};
    };
    hooks.Get = [](const HttpRequest&) { return HttpResponse{200, "OK", "200,8,38.1,-77.2", ""}; };
    RunFindAddress(*w.gis, ProgramFolder(), hooks);
  };
  const auto files = [&] {
    std::vector<std::string> bytes;
    for (const std::string& ext : exts) bytes.push_back(orvane_test::ReadFile(folder + "points" + ext));
    return bytes;
  };
  const auto names = [&] {
    std::set<std::string> found;
    for (const auto& e : std::filesystem::directory_iterator(folder)) found.insert(e.path().filename().string());
    return found;
  };
  run(3);
  const std::vector<std::string> newSet = files();
  const std::set<std::string> newNames = names();
  for (const auto& e : std::filesystem::directory_iterator(folder)) std::filesystem::remove(e.path());
  run(2);
  const std::vector<std::string> oldSet = files();
  ASSERT_NE(oldSet, newSet);
  std::map<std::string, std::string> old;
  for (const std::string& name : names()) old[name] = orvane_test::ReadFile(folder + name);
  // What each stop left, once recovered, kept for GDAL to count in one run:
  // where, the name kept under, the count the set it matched holds.
  orvane_test::TempDir keptDir("find_address_kept");
  orvane_test::KeptShapefiles kept(keptDir.path());
  std::vector<std::tuple<std::string, std::string, int>> keptStops;

  for (const bool kill : {false, true}) {
    FileStop::TOutcome outcome = FileStop::TOutcome::Stopped;
    int n = 1;
    for (; outcome == FileStop::TOutcome::Stopped && n < 300; ++n) {
      SCOPED_TRACE((kill ? "killed at change " : "failing at change ") + std::to_string(n));
      w.gis->Close();
      for (const auto& e : std::filesystem::directory_iterator(folder)) std::filesystem::remove(e.path());
      for (const auto& [name, bytes] : old) dir_.Write("final/" + name, bytes);
      const auto three = [&] { run(3); };
      outcome = kill ? FileStop::KillAt(n, folder, three) : FileStop::FailAt(n, folder, three);
      RecoverFileSet(out);
      const std::vector<std::string> now = files();
      EXPECT_TRUE(now == oldSet || now == newSet) << now[0].size() << ", " << now[1].size() << ", " << now[2].size();
      keptStops.emplace_back((kill ? "killed at change " : "failing at change ") + std::to_string(n), kept.Keep(out),
                             now == oldSet ? 2 : 3);
      run(3);
      EXPECT_EQ(files(), newSet);
      EXPECT_EQ(names(), newNames);
    }
    EXPECT_EQ(outcome, FileStop::TOutcome::Finished);
    EXPECT_GT(n, 4);
  }
  if (HaveOgrinfo()) {
    const std::map<std::string, std::string> summaries = kept.Listings("-ro -al -so");
    for (const auto& [where, name, count] : keptStops) {
      const auto summary = summaries.find(name);
      ASSERT_NE(summary, summaries.end()) << where << ": GDAL did not read the set";
      EXPECT_NE(summary->second.find("Feature Count: " + std::to_string(count) + "\n"), std::string::npos)
          << where << ": " << summary->second;
    }
  }
}

// A run reached while the map paints (a call made at one of the paint's
// polls): its temporary layers leave the map at its end as always, and the
// viewer frees them once the paint is over, not under it.
TEST_F(FindAddressTest, TemporaryLayersLeavingDuringAPaintAreFreedAfterIt) {
  TMainWindow w;
  ShowWithCounties(w);

  responder_->inputAnswers.push_back(dir_ / "found.shp");
  int lookups = 0;
  TFindAddressHooks hooks;
  hooks.AskAddress = [&lookups] { return ++lookups == 1 ? TAddressEntry{"1 Main St", "home"} : TAddressEntry{}; };
  hooks.Get = [](const HttpRequest&) {
    HttpResponse answer;
    answer.status = 200;
    answer.body = "200,8,38.1,-77.2";
    return answer;
  };
  const std::string temp = ProgramFolder() + "$$address0.shp";
  auto previous = SetClock(std::make_shared<orvane_test::RunningClock>());
  int polls = 0;
  bool ran = false;
  std::string tempsAfterRun = "<not run>";
  bool openAfterRun = false;
  w.gis->HourglassPollHook = [&] {
    if (polls++ > 0 || !w.gis->IsPainting()) return;
    RunFindAddress(*w.gis, ProgramFolder(), hooks);
    ran = true;
    tempsAfterRun = TempLayerPaths(*w.gis);
    openAfterRun = HeldOpen(temp);
  };
  w.gis->Update();
  w.gis->repaint();
  SetClock(previous);
  w.gis->HourglassPollHook = nullptr;

  ASSERT_TRUE(ran) << "the paint did not poll";
  EXPECT_TRUE(responder_->messages.empty()) << responder_->messages[0].text;
  EXPECT_EQ(tempsAfterRun, "");
  EXPECT_TRUE(openAfterRun) << "the temporary layer was freed under the paint";
  EXPECT_FALSE(HeldOpen(temp)) << "the temporary layer was not freed after the paint";
  ASSERT_EQ(w.gis->LayerCount(), 2);
  EXPECT_EQ(w.gis->LayerAt(1)->Path(), dir_ / "found.shp");
}

// Alt+F, C (Close Project) typed through the window system while the map
// paints during a lookup whose answer is slow: the command waits for the
// run, which finds its point with its temporary layers whole, and runs
// after it.
TEST_F(FindAddressTest, CloseProjectTypedDuringALookupRunsAfterTheRun) {
  answers_["1+Main+St"] = CannedAnswer{200, "200,8,38.1,-77.2", "OK", "", 300};
  TMainWindow w;
  ShowWithCounties(w);

  responder_->inputAnswers.push_back(dir_ / "found.shp");
  auto previous = SetClock(std::make_shared<orvane_test::RunningClock>());
  int forms = 0;
  bool typed = false;
  w.gis->HourglassPollHook = [&] {
    // A paint after the first form was answered runs inside the lookup.
    if (forms == 1 && !typed && w.gis->IsPainting()) {
      typed = true;
      // The user types into the main window, active again once the form
      // closed (as the window manager makes it).
      QApplication::setActiveWindow(&w);
      orvane_test::WindowSystemKey(w.windowHandle(), Qt::Key_F, Qt::AltModifier, "f");
      orvane_test::WindowSystemKey(w.windowHandle(), Qt::Key_C, Qt::NoModifier, "c");
    }
    QCoreApplication::processEvents();
  };
  std::string tempsAtSecondForm;
  int layersAtSecondForm = -1;
  {
    TScopedModalHook hook([&](QDialog& d) {
      auto& form = dynamic_cast<TAddressForm&>(d);
      if (++forms == 1) {
        form.AddressEdit->setText("1 Main St");
        w.gis->Update();  // the map repaints while the service answers
        form.FindButton->click();
        return;
      }
      tempsAtSecondForm = TempLayerPaths(*w.gis);
      layersAtSecondForm = w.gis->LayerCount();
      form.QuitButton->click();
    });
    w.FindAddressItem->trigger();
    SetClock(previous);
    w.gis->HourglassPollHook = nullptr;
    ASSERT_TRUE(typed) << "the map did not paint during the lookup";
    EXPECT_EQ(forms, 2);
    EXPECT_EQ(layersAtSecondForm, 3) << "the map was closed inside the run";
    EXPECT_EQ(tempsAtSecondForm, ProgramFolder() + "$$address0.shp " + ProgramFolder() + "$$address1.shp ");
    EXPECT_TRUE(responder_->messages.empty()) << responder_->messages[0].text;
    ASSERT_EQ(responder_->inputs.size(), 1u) << "the run did not come to its final name";
  }
  // The keys come after the run: the map closes. (The window is active
  // again, as the window manager makes it once the forms are gone.)
  QApplication::setActiveWindow(&w);
  for (int i = 0; i < 20 && !w.gis->IsEmpty(); ++i) QCoreApplication::processEvents();
  EXPECT_TRUE(w.gis->IsEmpty()) << "Close Project did not run after the run: " << w.gis->LayerCount()
                                << (QApplication::activePopupWidget() ? " a menu open" : "");
  if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
  if (HaveOgrinfo()) {
    const std::string summary =
        RunCommand(std::string(kOgrinfo) + " -ro -al -so " + Quote(dir_ / "found.shp") + " 2>&1");
    EXPECT_NE(summary.find("Feature Count: 1"), std::string::npos) << summary;
  }
}

// The map closed while the address form is up (a call that ran meanwhile):
// the run stops with a message and touches none of the layers the map
// freed, also when new layers took their place.
TEST_F(FindAddressTest, ARunWhoseLayersLeftTheMapStopsWithAMessage) {
  TGIS_ViewerWnd map;
  int asked = 0;
  TFindAddressHooks hooks;
  hooks.AskAddress = [&] {
    if (++asked == 1) {
      map.Close();
      // New layers, which may land where the freed ones were.
      for (int i = 0; i < 4; ++i) {
        auto* layer = new TGIS_LayerVector();
        layer->SetName("new" + std::to_string(i));
        map.Add(layer);
      }
    }
    return TAddressEntry{"1 Main St", "home"};
  };
  try {
    RunFindAddress(map, ProgramFolder(), hooks);
    ADD_FAILURE() << "the run went on";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("Find Address stopped"), std::string::npos) << e.what();
  }
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(server_.Requests().empty());
  EXPECT_EQ(map.LayerCount(), 4);
  EXPECT_EQ(TempLayerPaths(map), "");
}

// Esc and the window's close request on the address form (which has no
// Cancel) act as Quit: no request, no point, and the run finishes as after
// Quit, with an empty final shapefile.
TEST_F(FindAddressTest, EscAndTheCloseRequestOnTheFormActAsQuit) {
  for (const bool esc : {true, false}) {
    SCOPED_TRACE(esc ? "Esc" : "close request");
    TMainWindow w;
    w.show();
    int forms = 0;
    TScopedModalHook hook([&](QDialog& d) {
      auto& form = dynamic_cast<TAddressForm&>(d);
      if (++forms > 1) {
        form.QuitButton->click();
        return;
      }
      EXPECT_FALSE(form.AddressEdit->text().isEmpty()) << "the sample address is gone";
      if (esc) {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(form.AddressEdit, &key);
      } else {
        form.close();
      }
      EXPECT_FALSE(form.isVisible());
    });
    w.FindAddressItem->trigger();
    EXPECT_EQ(forms, 1);
    EXPECT_TRUE(server_.Requests().empty());
    const std::string out = ProgramFolder() + "$$addresspoints.shp";
    ASSERT_TRUE(std::filesystem::exists(out));
    ASSERT_EQ(w.gis->LayerCount(), 1);
    EXPECT_EQ(TempLayerPaths(*w.gis), "");
    if (HaveOgrinfo()) {
      const std::string summary = RunCommand(std::string(kOgrinfo) + " -ro -al -so " + Quote(out) + " 2>&1");
      EXPECT_NE(summary.find("Feature Count: 0"), std::string::npos) << summary;
    }
  }
}

// A service that takes the request and never answers: Esc on the address
// form a second into the wait, or the form's close request, gives the lookup
// up within a second. Meanwhile the form showed that it waited (its status
// line, the busy cursor, status panel 0); the user is told as of a failed
// request, no point comes of that address, and the next one is looked up.
TEST_F(FindAddressTest, AStalledLookupIsLeftByEscOrTheCloseRequest) {
  using Ms = std::chrono::milliseconds;
  // Far past the bound below: without a way out the wait lasts this long.
  answers_["Stall"] = CannedAnswer{200, "200,8,1,2", "OK", "", 8000};
  for (const bool esc : {true, false}) {
    SCOPED_TRACE(esc ? "Esc" : "close request");
    responder_->messages.clear();
    responder_->inputs.clear();
    const std::string out = dir_ / (esc ? "esc.shp" : "close.shp");
    responder_->inputAnswers.push_back(out);
    const std::size_t requestsBefore = server_.Requests().size();
    TMainWindow w;
    w.show();
    int forms = 0;
    QPointer<TAddressForm> asked;
    bool formShown = false;
    QString formStatus;
    std::string panel;
    bool busy = false;
    std::optional<std::chrono::steady_clock::time_point> stoppedAt;
    std::optional<Ms> waitAfterStop;
    TScopedModalHook hook([&](QDialog& d) {
      auto& form = dynamic_cast<TAddressForm&>(d);
      if (++forms == 1) {
        asked = &form;
        form.AddressEdit->setText("Stall");
        QTimer::singleShot(1000, &w, [&] {
          formShown = asked != nullptr && asked->isVisible();
          if (asked != nullptr) formStatus = asked->StatusLine->text();
          panel = w.StatusPanel(0);
          busy = QApplication::overrideCursor() != nullptr &&
                 QApplication::overrideCursor()->shape() == Qt::WaitCursor;
          if (asked == nullptr) return;
          stoppedAt = std::chrono::steady_clock::now();
          if (esc)
            orvane_test::WindowSystemKey(asked->windowHandle(), Qt::Key_Escape);
          else
            asked->close();
        });
        form.FindButton->click();
        return;
      }
      if (forms == 2) {
        if (stoppedAt) waitAfterStop = std::chrono::duration_cast<Ms>(std::chrono::steady_clock::now() - *stoppedAt);
        form.AddressEdit->setText("1 Main St");
        form.FindButton->click();
        return;
      }
      form.QuitButton->click();
    });
    w.FindAddressItem->trigger();

    EXPECT_TRUE(formShown) << "the address form was not there to take the key";
    EXPECT_FALSE(formStatus.isEmpty()) << "the form did not say that it waited";
    EXPECT_NE(panel.find("Stall"), std::string::npos) << panel;
    EXPECT_TRUE(busy) << "no busy cursor while the lookup waited";
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the busy cursor stayed";
    ASSERT_TRUE(waitAfterStop.has_value()) << "the wait was not stopped";
    EXPECT_LT(waitAfterStop->count(), 1000) << "the wait went on after it was given up";
    ASSERT_EQ(responder_->messages.size(), 1u);
    EXPECT_EQ(responder_->messages[0].text.rfind("The geocoding request failed: ", 0), 0u)
        << responder_->messages[0].text;
    EXPECT_EQ(forms, 3);
    EXPECT_EQ(server_.Requests().size(), requestsBefore + 2);
    ASSERT_EQ(w.gis->LayerCount(), 1);
    EXPECT_EQ(TempLayerPaths(*w.gis), "");
    auto* layer = dynamic_cast<TGIS_LayerSHP*>(w.gis->LayerAt(0));
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(FieldValues(*layer, "address"), std::vector<std::string>{"1 Main St"});
  }
}

// A final name typed without the ".shp" extension gets it, as the file
// dialogs add theirs; one typed with ".SHP" in capitals keeps the user's
// spelling, and its companions take the same case, as the shapefile layer
// writes them, or the names of an earlier set's companions there, which the
// new ones replace (another program looks for either case and would take
// an old one left beside a new one). Each set opens in GDAL with the point
// found.
TEST_F(FindAddressTest, FinalNameGetsTheShapefileExtension) {
  const struct {
    const char* typed;
    const char* main;
    std::vector<std::string> companions;
    // Files of an earlier set there (the counties' index and table).
    std::vector<std::string> earlier;
  } cases[] = {
      {"my points", "my points.shp", {"my points.shx", "my points.dbf", "my points.cpg"}, {}},
      {"St. Louis", "St. Louis.shp", {"St. Louis.shx", "St. Louis.dbf", "St. Louis.cpg"}, {}},
      {"POINTS.SHP", "POINTS.SHP", {"POINTS.SHX", "POINTS.DBF", "POINTS.CPG"}, {}},
      {"Points.SHP", "Points.SHP", {"Points.shx", "Points.dbf", "Points.CPG"}, {"Points.shx", "Points.dbf"}},
  };
  int run = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    const std::filesystem::path folder = dir_ / ("final" + std::to_string(++run));
    std::filesystem::create_directories(folder);
    for (const std::string& name : c.earlier) {
      std::filesystem::copy_file(std::string(ORVANE_FIXTURES_DIR) + "/shp-layer/sids" +
                                     std::filesystem::path(name).extension().string(),
                                 folder / name);
    }
    responder_->inputAnswers.push_back((folder / c.typed).string());
    TMainWindow w;
    w.show();
    Run(w, {{"1 Main St", "home"}, {"", ""}});
    ASSERT_TRUE(responder_->messages.empty()) << responder_->messages[0].text;
    std::set<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(folder)) files.insert(e.path().filename().string());
    std::set<std::string> expected(c.companions.begin(), c.companions.end());
    expected.insert(c.main);
    EXPECT_EQ(files, expected);
    ASSERT_EQ(w.gis->LayerCount(), 1);
    EXPECT_EQ(w.gis->LayerAt(0)->Path(), (folder / c.main).string());
    if (HaveOgrinfo()) {
      const std::string all =
          RunCommand(std::string(kOgrinfo) + " -ro -al " + Quote((folder / c.main).string()) + " 2>&1");
      EXPECT_NE(all.find("Feature Count: 1\n"), std::string::npos) << all;
      EXPECT_NE(all.find("ADDRESS (String) = 1 Main St"), std::string::npos) << all;
      EXPECT_NE(all.find("POINT (-77.2 38.1)"), std::string::npos) << all;
    }
  }
}

// A final name that names a folder (with or without the closing "/", an
// existing folder whose name ends in ".shp") or no file name at all (only
// the extension) is refused with a message that says so, before anything is
// written, and asked again: no "<folder>/.shp", no "<folder>.shp" beside it.
TEST_F(FindAddressTest, AFinalNameThatNamesAFolderIsRefusedAndAskedAgain) {
  const std::filesystem::path places = dir_.path() / "places";
  std::filesystem::create_directories(places / "points");
  std::filesystem::create_directories(places / "pts.shp");
  const std::string out = dir_ / "free.shp";
  const std::string refused[] = {
      (places / "points").string() + "/", (places / "points").string(), (places / "pts.shp").string(),
      (places / "points").string() + "/.shp", (places / "points").string() + "/.",
  };
  for (const std::string& typed : refused) {
    SCOPED_TRACE(typed);
    responder_->messages.clear();
    responder_->inputs.clear();
    responder_->inputAnswers.push_back(typed);
    responder_->inputAnswers.push_back(out);
    TMainWindow w;
    w.show();
    Run(w, {{"1 Main St", ""}, {"", ""}});
    ASSERT_EQ(responder_->messages.size(), 1u) << "the name was not refused";
    EXPECT_NE(responder_->messages[0].text.find("\"" + typed + "\""), std::string::npos)
        << responder_->messages[0].text;
    EXPECT_NE(responder_->messages[0].text.find("file name"), std::string::npos) << responder_->messages[0].text;
    EXPECT_EQ(responder_->inputs.size(), 2u);
    ASSERT_EQ(w.gis->LayerCount(), 1);
    EXPECT_EQ(w.gis->LayerAt(0)->Path(), out);
    std::set<std::string> left;
    for (const auto& e : std::filesystem::recursive_directory_iterator(places))
      left.insert(std::filesystem::relative(e.path(), places).string());
    EXPECT_EQ(left, (std::set<std::string>{"points", "pts.shp"}));
  }
}

TEST(FindAddressRequest, AddressIsPreparedAndEncoded) {
  const struct {
    const char* address;
    const char* prepared;
  } cases[] = {
      {"1 Main St", "1+Main+St"},
      {"1  Main St", "1+Main+St"},
      {"1    Main", "1++Main"},  // one replace pass: four blanks give two
      {"A&B", "A%26B"},
      {"#5", "%235"},
      {"100%", "100%25"},
      {"a+b", "a%2Bb"},
      {"x=y?z/", "x%3Dy%3Fz%2F"},
      {"Café", "Caf%C3%A9"},
  };
  for (const auto& c : cases) EXPECT_EQ(PrepareAddress(c.address), c.prepared) << c.address;
  EXPECT_EQ(GeocodingRequestUrl("https://geo.example/", "1 Main", ""),
            "https://geo.example/maps/geo?q=1+Main&output=csv&key=");
}

TEST(FindAddressRequest, AnswerIsFoundOnlyForStatus200WithTwoNumbers) {
  const struct {
    const char* answer;
    bool found;
    const char* status;
    const char* lat;
    const char* lon;
  } cases[] = {
      {"200,8,38.1,-77.2", true, "200", "38.1", "-77.2"},
      {"200,8,38.1,-77.2\r\n", true, "200", "38.1", "-77.2"},
      {"620,0,0,0", false, "620", "0", "0"},
      {"200,8,abc,-77.2", false, "200", "abc", "-77.2"},
      {"200,8,38.1,-77.2,9", false, "200", "38.1", "-77.2,9"},
      {"200,8,38.1", false, "200", "", ""},
      {"garbage", false, "garbage", "", ""},
      {"", false, "", "", ""},
      // Numbers that no latitude or longitude can be.
      {"200,8,1e300,5", false, "200", "1e300", "5"},
      {"200,8,90.5,-77.2", false, "200", "90.5", "-77.2"},
      {"200,8,38.1,-180.01", false, "200", "38.1", "-180.01"},
      {"200,8,-90,180", true, "200", "-90", "180"},
      {"200,8,nan,1", false, "200", "nan", "1"},
  };
  for (const auto& c : cases) {
    const TGeocodeAnswer a = ParseGeocodeAnswer(c.answer);
    EXPECT_EQ(a.Found, c.found) << c.answer;
    EXPECT_EQ(a.Status, c.status) << c.answer;
    EXPECT_EQ(a.LatitudeText, c.lat) << c.answer;
    EXPECT_EQ(a.LongitudeText, c.lon) << c.answer;
  }
  EXPECT_EQ(LatLonStatusText(38.1, -77.2), "Lat:   38.100000 ... Lon:  -77.200000");
  // Every digit of a number too long for its field is shown, and nothing
  // else: the C library's formatting (the tests run in the "C" locale) agrees.
  for (const double big : {1e300, -1.7976931348623157e308, 123456789012345.5}) {
    std::vector<char> expected(800);
    std::snprintf(expected.data(), expected.size(), "Lat:%12.6f ... Lon:%12.6f", big, -big);
    EXPECT_EQ(LatLonStatusText(big, -big), expected.data()) << big;
  }
}

TEST_F(AppTest, AddressFormFindQuitAndEnter) {
  TAddressForm form;
  EXPECT_EQ(form.windowTitle().toStdString(), "Find Address");
  EXPECT_EQ(form.FindButton->toolTip().toStdString(), "Key in address, click Find to locate");
  EXPECT_EQ(form.QuitButton->toolTip().toStdString(), "Click to quit");
  EXPECT_FALSE(form.AddressEdit->text().isEmpty());
  {
    TScopedModalHook hook([](QDialog& d) {
      auto& f = dynamic_cast<TAddressForm&>(d);
      f.AddressEdit->setText("9 Pine");
      QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
      QCoreApplication::sendEvent(f.AddressEdit, &press);
    });
    EXPECT_EQ(RunModal(form), QDialog::Accepted);
    EXPECT_EQ(form.AddressEdit->text().toStdString(), "9 Pine");
  }
  {
    TScopedModalHook hook([](QDialog& d) { dynamic_cast<TAddressForm&>(d).QuitButton->click(); });
    RunModal(form);
    EXPECT_TRUE(form.AddressEdit->text().isEmpty());
  }
}

// Pictures for a look, written where ORVANE_FIND_ADDRESS_PNG_DIR says (run on
// a real display, under xvfb-run with QT_QPA_PLATFORM=xcb), skipped
// otherwise, through the real forms and boxes: one address found, Quit, then
// a name typed in a folder that does not exist (the message, the name box
// asked again with that name in it, the map once the point was written at a
// good name); and, the program's folder refusing the write, Esc twice in the
// name box (the default work file's failure, the end saying the point was
// not written and where it stays, the map with that layer).
TEST_F(FindAddressTest, PicturesOfAFinalNameThatCannotBeWritten) {
  const char* out = std::getenv("ORVANE_FIND_ADDRESS_PNG_DIR");
  if (out == nullptr) GTEST_SKIP() << "ORVANE_FIND_ADDRESS_PNG_DIR not set";
  const std::string folder = out;
  ScopedDialogResponder real(MakeQtDialogResponder());
  const std::string missing = dir_ / "nofolder/pts";
  const std::string good = dir_ / "pts";
  const struct {
    std::string prefix;  // of the pictures' names
    bool refuse;         // the program's folder refuses writes once the address is found
    std::vector<std::string> names;  // typed in the name box in turn; "" presses Esc
    int messages;
    std::string last;  // the path of the map's top layer at the end
  } runs[] = {
      {"", false, {missing, good}, 1, good + ".shp"},
      {"leave-", true, {"", ""}, 2, ProgramFolder() + "$$address0.shp"},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.prefix);
    TMainWindow w;
    w.resize(900, 600);
    w.move(0, 0);
    ShowWithCounties(w);
    std::optional<orvane_test::RefusingFolder> refused;
    int forms = 0;
    std::size_t inputs = 0;
    int messages = 0;
    int step = 0;
    const auto shot = [&](const std::string& name) {
      // The window system shows a new window in its own time.
      for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(25);
      }
      ++step;
      const std::string number = (step < 10 ? "0" : "") + std::to_string(step) + "-";
      RunCommand("import -window root " + Quote(folder + "/" + run.prefix + number + name + ".png") + " 2>&1");
    };
    QTimer driver;
    driver.setInterval(400);
    QObject::connect(&driver, &QTimer::timeout, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      if (modal == nullptr || !modal->isVisible()) return;
      if (auto* form = dynamic_cast<TAddressForm*>(modal)) {
        if (!form->AddressEdit->isEnabled()) return;  // waiting for the answer
        if (++forms == 1) {
          form->AddressEdit->setText("1 Main St");
          form->NameEdit->setText("home");
          shot("address-form");
          form->FindButton->click();
        } else {
          shot("point-found");
          if (run.refuse) refused.emplace(ProgramFolder(), EACCES);
          form->QuitButton->click();
        }
      } else if (auto* input = dynamic_cast<QInputDialog*>(modal)) {
        const std::string name = inputs < run.names.size() ? run.names[inputs] : std::string();
        ++inputs;
        if (name.empty()) {
          shot("name-box");
          orvane_test::WindowSystemKey(input->windowHandle(), Qt::Key_Escape);
          return;
        }
        input->setTextValue(QString::fromStdString(name));
        shot("name-box");
        input->accept();
      } else if (auto* box = dynamic_cast<QMessageBox*>(modal)) {
        ++messages;
        shot("message");
        if (QAbstractButton* ok = box->button(QMessageBox::Ok)) ok->click();
        else box->accept();
      }
    });
    driver.start();
    w.FindAddressItem->trigger();
    driver.stop();
    refused.reset();
    shot("map");
    EXPECT_EQ(forms, 2);
    EXPECT_EQ(inputs, run.names.size());
    EXPECT_EQ(messages, run.messages);
    ASSERT_EQ(w.gis->LayerCount(), 2);
    EXPECT_EQ(w.gis->LayerAt(1)->Path(), run.last);
  }
}

namespace {

// Runs Find Address on the map with the given number of lookups (each
// answered at 38.1, -77.2), then an empty address.
void RunLookups(TGIS_Viewer& map, const std::string& folder, int lookups) {
  int asked = 0;
  TFindAddressHooks hooks;
  hooks.AskAddress = [&] {
    return ++asked <= lookups ? TAddressEntry{std::to_string(asked) + " Main St", "n"} : TAddressEntry{};
  };
  hooks.Get = [](const HttpRequest&) { return HttpResponse{200, "OK", "200,8,38.1,-77.2", ""}; };
  RunFindAddress(map, folder, hooks);
}

// An older point set of the user's own: the fixture's points as
// folder/points.*.
void CopyOlderPoints(const std::string& folder) {
  for (const char* ext : {".shp", ".shx", ".dbf"})
    std::filesystem::copy_file(std::string(ORVANE_FIXTURES_DIR) + "/shp-layer/baltim" + ext,
                               folder + "/points" + ext);
}

std::string FeatureCountOf(const std::string& shp) {
  const std::string summary = RunCommand(std::string(kOgrinfo) + " -ro -al -so " + Quote(shp) + " 2>&1");
  const std::size_t at = summary.find("Feature Count: ");
  return at == std::string::npos ? summary : summary.substr(at + 15, summary.find('\n', at) - at - 15);
}

}  // namespace

// The final set written over an older one of the user's: each new file has
// the permission bits, owner and group of the file it replaces, a file the
// set adds (its ".cpg") those of the main file, the old files (backups) stay
// as they were. Where the older set's files are links into another folder,
// the files they lead to get the points and the links stay links.
TEST_F(FindAddressTest, TheFinalSetOverAnOlderOneKeepsItsModesOwnersAndLinks) {
  const std::string folder = dir_ / "final";
  const std::string real = dir_ / "real";
  const std::string out = folder + "/points.shp";
  const struct {
    const char* what;
    unsigned mode;
    bool otherUser;  // the files another user's, the run made as the superuser
    bool linked;     // the older set's files links into "real"
  } cases[] = {
      {"a private set (0600)", 0600, false, false},
      {"a set another user owns (0644), written by the superuser", 0644, true, false},
      {"a private set whose files are links into another folder", 0600, false, true},
  };
  TMainWindow w;
  w.show();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.otherUser && !Superuser()) continue;  // only the superuser may give files away
    w.gis->Close();
    for (const std::string& f : {folder, real}) {
      std::filesystem::remove_all(f);
      std::filesystem::create_directories(f);
    }
    const std::string kept = c.linked ? real : folder;
    CopyOlderPoints(kept);
    if (c.linked) {
      for (const char* ext : {".shp", ".shx", ".dbf"})
        std::filesystem::create_symlink(std::string("../real/points") + ext, folder + "/points" + ext);
    }
    const uid_t user = c.otherUser ? kOtherUser : ::geteuid();
    const gid_t group = c.otherUser ? kOtherGroup : ::getegid();
    SetOwnerships(kept, c.mode, user, group);
    const auto linksBefore = Snapshot(folder);
    responder_->messages.clear();
    responder_->inputAnswers.clear();
    responder_->inputAnswers.push_back(out);

    RunLookups(*w.gis, ProgramFolder(), 2);

    ASSERT_TRUE(responder_->messages.empty()) << responder_->messages[0].text;
    EXPECT_TRUE(std::filesystem::exists(kept + "/points.cpg"));
    const auto ownerships = Ownerships(kept);
    EXPECT_EQ(ownerships, AllAs(ownerships, OwnershipLike(c.mode, user, group)));
    if (c.linked) {
      EXPECT_EQ(Snapshot(folder), linksBefore);
      for (const char* ext : {".shp", ".shx", ".dbf"}) EXPECT_TRUE(IsLink(folder + "/points" + ext)) << ext;
    }
    if (HaveOgrinfo()) {
      EXPECT_EQ(FeatureCountOf(out), "2");
    }
  }
}

// A final name whose older set may not be replaced (a file of it marked
// read-only; the superuser is refused through the platform's checkpoint as
// the system refuses others) is refused before anything is written, in
// words naming that file; the name is asked again and the points go to the
// second name. The older set and its folder stay as they were.
TEST_F(FindAddressTest, AFinalSetMarkedReadOnlyIsRefusedAndTheNameAskedAgain) {
  const std::string folder = dir_ / "final";
  const std::string out = folder + "/points.shp";
  const std::string second = dir_ / "second.shp";
  const struct {
    const char* what;
    std::vector<const char*> readOnly;  // the files marked read-only
    std::string named;                  // the file the refusal names
  } cases[] = {
      {"the whole set", {".shp", ".shx", ".dbf"}, out},
      {"only its table", {".dbf"}, folder + "/points.dbf"},
  };
  const ReadOnlyFilesRefused asTheSystemWould;
  TMainWindow w;
  w.show();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    w.gis->Close();
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    for (const char* ext : {".shp", ".shx", ".dbf", ".cpg"}) std::filesystem::remove(dir_ / (std::string("second") + ext));
    CopyOlderPoints(folder);
    for (const char* ext : c.readOnly) ASSERT_EQ(::chmod((folder + "/points" + ext).c_str(), 0444), 0);
    const auto before = Snapshot(folder);
    responder_->messages.clear();
    responder_->inputs.clear();
    responder_->inputAnswers.clear();
    responder_->inputAnswers.push_back(out);
    responder_->inputAnswers.push_back(second);

    RunLookups(*w.gis, ProgramFolder(), 1);

    ASSERT_EQ(responder_->messages.size(), 1u) << "the refusal was not told";
    const std::string& told = responder_->messages[0].text;
    EXPECT_EQ(told.rfind("Cannot write \"" + c.named + "\": the file is read-only", 0), 0u) << told;
    EXPECT_EQ(told.find("~"), std::string::npos) << told;
    ASSERT_EQ(responder_->inputs.size(), 2u) << "the name was not asked again";
    EXPECT_EQ(Snapshot(folder), before);
    ASSERT_EQ(w.gis->LayerCount(), 1);
    EXPECT_EQ(w.gis->LayerAt(0)->Path(), second);
    if (HaveOgrinfo()) {
      EXPECT_EQ(FeatureCountOf(second), "1");
    }
  }
}

// ---------------------------------------------------------------------------
// The files a run makes on its way, in a folder another user may write

namespace {

// Where a test plants a link at each new file's name of the final set
// ("points.<ext>~tmp.<suffix>", once per name before the suffix) as the
// write is about to make it: the write meets a name another user took after
// seeing the suffix. The journal's work file ("points.shp~set~tmp.<suffix>")
// is the writer's own, no member's new file.
const orvane_test::PlantedLinks* planting = nullptr;
std::set<std::string> plantedBefore;

int PlantAtEachNewFile(TFileChange change, const std::string& path) {
  const std::size_t tmp = path.find("~tmp.");
  if (change != TFileChange::Create || planting == nullptr || tmp == std::string::npos ||
      path.find("~set~tmp.") != std::string::npos)
    return 0;
  const std::string folder = planting->Folder() + "/";
  if (path.rfind(folder + "points.", 0) != 0 || !plantedBefore.insert(path.substr(0, tmp)).second) return 0;
  planting->Plant(path.substr(folder.size()));
  return 0;
}

// The ownership of each new file of a write in a folder at its first byte
// ("<name>~tmp.<suffix>": "0600 0:0"); the journal's work file is none.
std::string watchedFolder;
std::map<std::string, std::string> atFirstWrite;

int RecordAtFirstWrite(TFileChange change, const std::string& path) {
  if (change == TFileChange::Write && path.rfind(watchedFolder, 0) == 0 && path.find("~tmp.") != std::string::npos &&
      path.find("~set~tmp.") == std::string::npos && atFirstWrite.count(path) == 0)
    atFirstWrite[path] = OwnershipOf(path);
  return 0;
}

}  // namespace

// Another user owns the folder of the final set and of the run's temporary
// layers, and has put links at the names of the files the run makes on its
// way (the program running as the superuser): pointing at a file of the
// program user's elsewhere, or at a name where nothing is. Nothing a link
// points to is written or made, and the run writes its points whole (read
// back by GDAL).
TEST_F(FindAddressTest, LinksAnotherUserPutsAtTheRunsWorkNamesAreNeverFollowed) {
  if (!Superuser()) GTEST_SKIP() << "needs another user: the tests do not run as the superuser";
  const struct {
    const char* what;
    std::vector<std::pair<std::string, bool>> planted;  // name, leading nowhere (else to the user's file)
    bool older;                                         // an older set at the final name
    bool race;  // a link put at each new file's name as it is made
  } cases[] = {
      {"the name an older version built the set under, leading nowhere", {{"points~new.shp", true}}, false, false},
      {"an older version's names, leading to the user's file",
       {{"points~new.shp", false}, {"points~new.dbf", false}, {"points~new.shx", true}},
       true,
       false},
      {"the set's journal and its work file", {{"points.shp~set", true}, {"points.shp~set~tmp", false}}, true, false},
      {"each new file's name as it is made", {}, true, true},
      {"the temporary layers' names",
       {{"$$address0.shp", true}, {"$$address0.dbf", false}, {"$$address1.cpg", false}, {"$$address2.shp", false}},
       false,
       false},
  };
  TMainWindow w;
  w.show();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    w.gis->Close();
    orvane_test::TempDir dir("find_address_links");
    const orvane_test::PlantedLinks links(dir);
    if (c.older) CopyOlderPoints(links.Folder());
    for (const auto& [name, nowhere] : c.planted)
      ASSERT_TRUE(links.Plant(name, nowhere ? links.Nowhere() : std::string()));
    responder_->messages.clear();
    responder_->inputAnswers.clear();
    responder_->inputAnswers.push_back(links.In("points.shp"));
    planting = c.race ? &links : nullptr;
    plantedBefore.clear();
    const TFileChangeHook before = SetFileChangeHook(c.race ? &PlantAtEachNewFile : nullptr);
    RunLookups(*w.gis, links.Folder() + "/", 2);
    SetFileChangeHook(before);
    planting = nullptr;

    // A link at the set's journal's name stays (the run's journal took a
    // name of its own beside it), and the open of the layer tells it.
    if (std::any_of(c.planted.begin(), c.planted.end(), [](const auto& p) { return p.first == "points.shp~set"; })) {
      ASSERT_FALSE(responder_->messages.empty());
      for (const auto& m : responder_->messages)
        EXPECT_NE(m.text.find("\"" + links.In("points.shp~set") + "\" belongs to"), std::string::npos) << m.text;
      responder_->messages.clear();
    }
    EXPECT_TRUE(responder_->messages.empty()) << responder_->messages[0].text;
    EXPECT_EQ(links.Untouched(), "");
    if (c.race) {
      EXPECT_EQ(plantedBefore.size(), 4u) << "links were not put at the new files' names";
    }
    ASSERT_EQ(w.gis->LayerCount(), 1);
    EXPECT_EQ(w.gis->LayerAt(0)->Path(), links.In("points.shp"));
    if (HaveOgrinfo()) {
      EXPECT_EQ(FeatureCountOf(links.In("points.shp")), "2");
    }
  }
}

// Another user's file at the name of one of the run's temporary layers'
// files beside the program, in a folder that keeps each user's files their
// own (sticky, as /tmp is), so that the run may not take it away: the run
// is refused in words naming that file and why (never a place in the
// program's source), and the file keeps its bytes, mode and owner.
TEST_F(FindAddressTest, AnotherUsersFileAtATemporaryLayersNameIsLeftAloneAndNamed) {
  if (!Superuser()) GTEST_SKIP() << "needs another user: the tests do not run as the superuser";
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  const std::string folder = dir_ / "program";
  std::filesystem::create_directories(folder);
  ASSERT_EQ(::chmod(folder.c_str(), 01777), 0);
  for (const char* name : {"$$address0.shp", "$$address0.dbf"}) {
    SCOPED_TRACE(name);
    for (const auto& e : std::filesystem::directory_iterator(folder)) std::filesystem::remove(e.path());
    // The superuser's file: another user's to the run, made as "nobody".
    const std::string theirs = dir_.Write(std::string("program/") + name, "another user's file\n");
    ASSERT_EQ(::chmod(theirs.c_str(), 0644), 0);
    const std::string fingerprint = orvane_test::PlantedLinks::Fingerprint(theirs);
    const std::optional<std::string> said = orvane_test::AsUser([&] {
      TGIS_Viewer map;
      RunLookups(map, folder + "/", 1);
      return std::string("ran");
    });
    ASSERT_TRUE(said.has_value());
    EXPECT_EQ(*said, "raised: Cannot write \"" + theirs +
                         "\": it stands already and belongs to \"root\", so it is left alone");
    EXPECT_EQ(orvane_test::PlantedLinks::Fingerprint(theirs), fingerprint);
  }
}

// A new file of the final set is no more open than the file it replaces
// from its first byte on: made with the older file's bits, owner and group
// (a file the set adds, its ".cpg", with the main file's), not given them
// only when it comes into place.
TEST_F(FindAddressTest, TheFinalSetsNewFilesAreNoMoreOpenThanTheOlderOnesFromTheirFirstByte) {
  const struct {
    const char* what;
    unsigned mode;
    bool otherUser;  // another user's files (group 100), the run made as the superuser
  } cases[] = {
      {"a private set (0600)", 0600, false},
      {"a set of another user's that its group reads (0640)", 0640, true},
  };
  const std::string folder = dir_ / "final";
  TMainWindow w;
  w.show();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.otherUser && !Superuser()) continue;  // only the superuser may give files away
    w.gis->Close();
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    CopyOlderPoints(folder);
    const uid_t user = c.otherUser ? kOtherUser : ::geteuid();
    const gid_t group = c.otherUser ? 100 : ::getegid();
    SetOwnerships(folder, c.mode, user, group);
    responder_->messages.clear();
    responder_->inputAnswers.clear();
    responder_->inputAnswers.push_back(folder + "/points.shp");
    watchedFolder = folder + "/";
    atFirstWrite.clear();
    const TFileChangeHook before = SetFileChangeHook(&RecordAtFirstWrite);
    RunLookups(*w.gis, ProgramFolder(), 2);
    SetFileChangeHook(before);

    ASSERT_TRUE(responder_->messages.empty()) << responder_->messages[0].text;
    EXPECT_EQ(atFirstWrite.size(), 4u);
    EXPECT_EQ(atFirstWrite, AllAs(atFirstWrite, OwnershipLike(c.mode, user, group)));
  }
}

// Where the system does not let the run give the final set the group of the
// older one (its owner saves it, who is not in that group), the points are
// written all the same, and the run's closing words say which files had
// which group and have which now, and that the group's members can no
// longer read them; the files are no more open to their new group than to
// others.
TEST_F(FindAddressTest, AGroupThatCannotBeKeptIsToldWhenTheRunEnds) {
  if (!Superuser()) GTEST_SKIP() << "needs another user: the tests do not run as the superuser";
  const std::string folder = dir_ / "theirs";
  std::filesystem::create_directories(folder);
  CopyOlderPoints(folder);
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  SetOwnerships(folder, 0640, kOtherUser, 100);
  ASSERT_EQ(::chown(folder.c_str(), kOtherUser, kOtherGroup), 0);
  const std::string out = folder + "/points.shp";
  responder_->inputAnswers.push_back(out);
  // The run as the files' owner, who is not in group 100.
  const std::optional<std::string> told = orvane_test::AsUser([&] {
    TGIS_Viewer map;
    RunLookups(map, folder + "/", 2);
    std::string text;
    for (const auto& m : responder_->messages) text += m.text + "\n--\n";
    return text;
  });
  ASSERT_TRUE(told.has_value());
  // The ".cpg" the run adds took nothing from anyone.
  const std::string files = "\"" + out + "\", \"" + folder + "/points.shx\" and \"" + folder + "/points.dbf\"";
  EXPECT_EQ(*told, "The points found were written to \"" + out + "\".\n\n" + files +
                       " had the group \"users\" and have the group \"nogroup\" now: the system does not let this "
                       "program give them their group, so the members of \"users\" can no longer read them.\n--\n");
  // The final set's files (the run's temporary layers lie beside them).
  auto ownerships = Ownerships(folder);
  std::erase_if(ownerships, [](const auto& file) { return file.first.rfind("points.", 0) != 0; });
  EXPECT_EQ(ownerships.size(), 4u);
  EXPECT_EQ(ownerships, AllAs(ownerships, OwnershipLike(0600, kOtherUser, kOtherGroup)));
  if (HaveOgrinfo()) {
    EXPECT_EQ(FeatureCountOf(out), "2");
  }
}

// Right before the final set's table moves into place (its main file and
// index moved already), another user who may write the folder swaps the
// new table's name for a file of their own: the run says, naming the
// table, that the files are as they were, and they are (what moved was put
// back); the name is asked again and the points go to the next name. Their
// file stays as it was put.
TEST_F(FindAddressTest, AFinalSetRefusedAfterItsMovesBeganSaysTheFilesAreAsTheyWere) {
  orvane_test::TempDir dir("find_address_refused_moves");
  const orvane_test::PlantedLinks links(dir);
  CopyOlderPoints(links.Folder());
  std::vector<std::string> before;
  for (const char* ext : {".shp", ".shx", ".dbf"}) before.push_back(orvane_test::ReadFile(links.In("points") + ext));
  const std::string next = dir / "next.shp";
  responder_->messages.clear();
  responder_->inputAnswers.clear();
  responder_->inputAnswers.push_back(links.In("points.shp"));
  responder_->inputAnswers.push_back(next);
  TMainWindow w;
  w.show();
  {
    const orvane_test::FileSwappedAtChange theirs(links, "points.dbf~tmp*", TFileChange::Rename, "points.dbf",
                                                  "theirs");
    RunLookups(*w.gis, links.Folder() + "/", 2);
    ASSERT_TRUE(theirs.Swapped()) << "the run never came to it";
    EXPECT_EQ(theirs.Untouched(), "");
  }
  ASSERT_EQ(responder_->messages.size(), 1u);
  EXPECT_EQ(responder_->messages[0].text,
            "Cannot write \"" + links.In("points.dbf") + "\": the name of the new file written for it leads to "
            "another file now (another program or user put it there), which was left alone; the files are as they "
            "were. The points found are kept: enter another name.");
  std::vector<std::string> now;
  for (const char* ext : {".shp", ".shx", ".dbf"}) now.push_back(orvane_test::ReadFile(links.In("points") + ext));
  EXPECT_TRUE(now == before) << "the older set is not whole";
  for (const auto& e : std::filesystem::directory_iterator(links.Folder())) {
    const std::string name = e.path().filename().string();
    EXPECT_TRUE(name.find("~set") == std::string::npos && name.find("~kept") == std::string::npos) << name;
  }
  ASSERT_EQ(w.gis->LayerCount(), 1);
  EXPECT_EQ(w.gis->LayerAt(0)->Path(), next);
}
