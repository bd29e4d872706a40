// File, Export Layer: the dialog's lists, the target file's checks and what
// the export writes, read back with ogrinfo; shapes the file cannot hold are
// told, and an export of nothing else is refused; an export onto an existing
// shapefile keeps its files' modes, owners and links, or is refused in words
// where it may not replace them.
#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QWindow>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <grp.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/AppTestUtil.h"
#include "FileSet.h"
#include "FileSetLock.h"
#include "map-tools/ExportLayerDialog.h"
#include "GisLayerSHP.h"
#include "GisLayerVector.h"
#include "GisViewerWnd.h"
#include "QtModal.h"
#include "common/FileOwners.h"
#include "common/LinksAtWorkFiles.h"
#include "common/PlantedLinks.h"
#include "common/SetsAtNewNames.h"
#include "common/FileStops.h"
#include "common/Shell.h"
#include "main-window/MainWindow.h"
#include "viewer/BusyPaintTestUtil.h"

using orvane_test::AllAs;
using orvane_test::AppTest;
using orvane_test::CopyFolderFiles;
using orvane_test::IsLink;
using orvane_test::kOtherGroup;
using orvane_test::kOtherUser;
using orvane_test::OwnershipLike;
using orvane_test::Ownerships;
using orvane_test::Quote;
using orvane_test::ReadFile;
using orvane_test::ReadOnlyFilesRefused;
using orvane_test::RunCommand;
using orvane_test::SetOwnerships;
using orvane_test::Snapshot;
using orvane_test::Superuser;

namespace {

bool HaveOgrinfo() { return !RunCommand("command -v ogrinfo 2>/dev/null").empty(); }

// What ogrinfo -so -al reports of a shapefile.
struct OgrSummary {
  bool opened = false;
  long features = -1;
  double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  bool hasExtent = false;
  std::vector<std::string> fields;  // "NAME: String (80.0)"
};

OgrSummary Summarize(const std::string& shp) {
  OgrSummary s;
  const std::string out = RunCommand("ogrinfo -ro -so -al " + Quote(shp) + " 2>&1");
  std::size_t pos = 0;
  bool inFields = false;
  while (pos < out.size()) {
    std::size_t end = out.find('\n', pos);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(pos, end - pos);
    pos = end + 1;
    if (line.find("successful") != std::string::npos) s.opened = true;
    if (line.rfind("Feature Count: ", 0) == 0) s.features = std::stol(line.substr(15));
    if (line.rfind("Extent: ", 0) == 0) {
      s.hasExtent = std::sscanf(line.c_str(), "Extent: (%lf, %lf) - (%lf, %lf)", &s.xmin, &s.ymin, &s.xmax,
                                &s.ymax) == 4;
    }
    if (inFields && !line.empty()) s.fields.push_back(line);
    if (line.rfind("Layer SRS WKT", 0) == 0 || line == "(unknown)") inFields = line == "(unknown)";
  }
  return s;
}

long SqlCount(const std::string& shp, const std::string& sql) {
  const std::string out = RunCommand("ogrinfo -ro -q -sql " + Quote(sql) + " " + Quote(shp) + " 2>&1");
  const std::size_t at = out.find("COUNT_* (Integer) = ");
  return at == std::string::npos ? -1 : std::stol(out.substr(at + 20));
}

// How the dialog is to be filled in.
struct Choice {
  std::string layer;  // empty: as preselected
  int extentItem = 0;
  int shapeItem = 0;
  std::string query;
};

}  // namespace

class ExportLayerTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    CopyFolderFiles(std::string(ORVANE_FIXTURES_DIR) + "/shp-layer", data_);
    std::filesystem::create_directories(out_);
    window_ = std::make_unique<TMainWindow>();
    window_->resize(800, 600);
    window_->show();
  }

  // The counties layer alone on the map, shown without a project.
  void OpenCounties() {
    w().gis->Open(data_ + "/sids.shp", true);
    w().gis->Update();
  }

  // Runs the command: the dialog filled in as chosen and accepted, the save
  // dialog answered with Target.
  void Export(const Choice& choice, const std::string& target) {
    responder_->fileAnswers.push_back(target);
    TScopedModalHook hook([&](QDialog& d) {
      auto& form = dynamic_cast<TExportLayerDialog&>(d);
      shownLayers_.clear();
      for (int i = 0; i < form.cmbLayersList->count(); ++i)
        shownLayers_.push_back(form.cmbLayersList->itemText(i).toStdString());
      if (!choice.layer.empty()) form.cmbLayersList->setCurrentText(QString::fromStdString(choice.layer));
      form.SetExtentItemIndex(choice.extentItem);
      form.cmbShapeType->setCurrentIndex(choice.shapeItem);
      form.edtQuery->setText(QString::fromStdString(choice.query));
      form.btnOK->click();
    });
    w().ExportLayerItem->trigger();
  }

  std::string MessagesText() const {
    std::string text;
    for (const auto& m : responder_->messages) text += m.text + "\n";
    return text;
  }

  std::string data_ = dir_ / "data";
  std::string out_ = dir_ / "out";
  void TearDown() override {
    window_.reset();
    AppTest::TearDown();
  }

  std::unique_ptr<TMainWindow> window_;
  TMainWindow& w() { return *window_; }
  std::vector<std::string> shownLayers_;
};

TEST(ExportLayerFilter, DefaultExtensionOfTheChosenFilterEntry) {
  const struct {
    const char* filter;
    int index;
    const char* ext;
  } cases[] = {
      {"Shapefile|*.shp", 1, "shp"},
      {"Shapefiles (*.shp)|*.shp|TIGER/Line files (*.rt1)|*.rt1", 1, "shp"},
      {"Shapefiles (*.shp)|*.shp|TIGER/Line files (*.rt1)|*.rt1", 2, "rt1"},
      {"Shapefiles (*.shp)|*.shp|TIGER/Line files (*.rt1)|*.rt1", 7, "rt1"},  // the last stays
      {"All|*.*", 1, "*"},
      {"No pattern", 1, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FilterDefaultExtension(c.filter, c.index), c.ext) << c.filter;
}

TEST_F(ExportLayerTest, MenuEntrySitsBeforeExitAndTheSaveDialogIsSetUp) {
  const QList<QAction*> actions = w().FileMenu->actions();
  const auto exportAt = actions.indexOf(w().ExportLayerItem);
  ASSERT_GE(exportAt, 0);
  EXPECT_LT(exportAt, actions.indexOf(w().ExitItem));
  EXPECT_GT(exportAt, actions.indexOf(w().ProjectEditorItem));
  EXPECT_EQ(w().ExportLayerItem->text().toStdString(), "&Export Layer");

  OpenCounties();
  Export({}, out_ + "/all.shp");
  ASSERT_EQ(responder_->fileDialogs.size(), 1u);
  const FileDialogRequest& asked = responder_->fileDialogs[0];
  EXPECT_TRUE(asked.save);
  EXPECT_EQ(asked.title, "Select Shapefile");
  EXPECT_EQ(asked.filter, "Shapefile|*.shp");
  EXPECT_EQ(asked.defaultExt, "shp");
  EXPECT_EQ(asked.fileName, "");
  EXPECT_TRUE(responder_->messages.empty()) << MessagesText();
  EXPECT_TRUE(std::filesystem::exists(out_ + "/all.shp"));
  // The exported file is not added to the map.
  EXPECT_EQ(w().gis->LayerCount(), 1);
}

TEST_F(ExportLayerTest, EmptyMapOrCancelWritesNothing) {
  TScopedModalHook never([](QDialog&) { FAIL() << "no dialog on an empty map"; });
  w().ExportLayerItem->trigger();
  EXPECT_TRUE(responder_->fileDialogs.empty());
}

TEST_F(ExportLayerTest, CancelledDialogOrSaveDialogEndsTheCommand) {
  OpenCounties();
  {
    TScopedModalHook hook([](QDialog& d) { dynamic_cast<TExportLayerDialog&>(d).btnCancel->click(); });
    w().ExportLayerItem->trigger();
  }
  EXPECT_TRUE(responder_->fileDialogs.empty());
  {
    TScopedModalHook hook([](QDialog& d) { dynamic_cast<TExportLayerDialog&>(d).btnOK->click(); });
    w().ExportLayerItem->trigger();  // the save dialog is cancelled (no answer)
  }
  EXPECT_EQ(responder_->fileDialogs.size(), 1u);
  EXPECT_TRUE(std::filesystem::is_empty(out_));
  EXPECT_TRUE(responder_->messages.empty()) << MessagesText();
}

TEST_F(ExportLayerTest, DialogListsTheTopLayerFirstAndPreselectsIt) {
  OpenCounties();
  responder_->fileAnswers.push_back(data_ + "/columbus.shp");
  w().layeradd->trigger();
  ASSERT_EQ(w().gis->LayerCount(), 2);
  TExportLayerDialog form(&w(), w().gis);
  form.SetExtentItemIndex(2);
  form.cmbShapeType->setCurrentIndex(3);
  form.show();
  const std::vector<std::string> expected = {w().gis->LayerAt(1)->Name(), w().gis->LayerAt(0)->Name()};
  ASSERT_EQ(form.cmbLayersList->count(), 2);
  EXPECT_EQ(form.cmbLayersList->itemText(0).toStdString(), expected[0]);
  EXPECT_EQ(form.cmbLayersList->itemText(1).toStdString(), expected[1]);
  EXPECT_EQ(form.cmbLayersList->currentIndex(), 0);
  EXPECT_EQ(form.cmbShapeType->currentIndex(), 0);
  EXPECT_EQ(form.ExtentItemIndex(), 0);
  EXPECT_EQ(form.windowTitle().toStdString(), "Export Layer");
  EXPECT_EQ(form.size(), QSize(250, 252));
  const std::vector<std::string> kinds = {"Any supported shape", "Only Arcs (lines)", "Only Polygons (areas)",
                                          "Only Points (markers)", "Only Multipoints"};
  const std::vector<TGIS_ShapeType> types = {gisShapeTypeUnknown, gisShapeTypeArc, gisShapeTypePolygon,
                                             gisShapeTypePoint, gisShapeTypeMultiPoint};
  ASSERT_EQ(form.cmbShapeType->count(), 5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(form.cmbShapeType->itemText(i).toStdString(), kinds[static_cast<std::size_t>(i)]);
    form.cmbShapeType->setCurrentIndex(i);
    EXPECT_EQ(form.ChosenShapeType(), types[static_cast<std::size_t>(i)]);
  }
}

TEST_F(ExportLayerTest, QueryExportHasTheFeaturesAndFieldsOgrFinds) {
  if (!HaveOgrinfo()) GTEST_SKIP() << "ogrinfo is not installed";
  OpenCounties();
  const std::string target = out_ + "/births.shp";
  Export({"sids", 0, 0, "BIR74 > 5000"}, target);
  ASSERT_TRUE(responder_->messages.empty()) << MessagesText();
  const OgrSummary exported = Summarize(target);
  const OgrSummary source = Summarize(data_ + "/sids.shp");
  ASSERT_TRUE(exported.opened);
  const long expected = SqlCount(data_ + "/sids.shp", "SELECT COUNT(*) FROM sids WHERE BIR74 > 5000");
  EXPECT_EQ(expected, 16);
  EXPECT_EQ(exported.features, expected);
  std::vector<std::string> names, sourceNames;
  // The attribute file stores field names in capitals.
  const auto upper = [](std::string name) {
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
  };
  for (const std::string& f : exported.fields) names.push_back(f.substr(0, f.find(':')));
  for (const std::string& f : source.fields) sourceNames.push_back(upper(f.substr(0, f.find(':'))));
  EXPECT_FALSE(names.empty());
  EXPECT_EQ(names, sourceNames);
  // The source is left whole.
  EXPECT_EQ(Summarize(data_ + "/sids.shp").features, 100);
}

TEST_F(ExportLayerTest, ClippedExportLiesInsideTheVisibleExtent) {
  if (!HaveOgrinfo()) GTEST_SKIP() << "ogrinfo is not installed";
  OpenCounties();
  w().gis->SetVisibleExtent(TGIS_Extent{-80.5, 35.0, -79.5, 35.8});
  const TGIS_Extent visible = w().gis->GetVisibleExtent();
  ASSERT_LT(visible.XMax - visible.XMin, 3.0);
  const std::string clipped = out_ + "/clipped.shp";
  const std::string touched = out_ + "/touched.shp";
  Export({"sids", 2, 0, ""}, clipped);
  Export({"sids", 1, 0, ""}, touched);
  ASSERT_TRUE(responder_->messages.empty()) << MessagesText();

  const OgrSummary c = Summarize(clipped);
  ASSERT_TRUE(c.hasExtent);
  EXPECT_GT(c.features, 0);
  EXPECT_LT(c.features, 100);
  const double eps = 1e-6;
  EXPECT_GE(c.xmin, visible.XMin - eps);
  EXPECT_GE(c.ymin, visible.YMin - eps);
  EXPECT_LE(c.xmax, visible.XMax + eps);
  EXPECT_LE(c.ymax, visible.YMax + eps);
  // Touched shapes are exported whole: they reach beyond the window.
  const OgrSummary t = Summarize(touched);
  ASSERT_TRUE(t.hasExtent);
  EXPECT_EQ(t.features, c.features);
  EXPECT_TRUE(t.xmin < visible.XMin || t.ymin < visible.YMin || t.xmax > visible.XMax || t.ymax > visible.YMax);
}

TEST_F(ExportLayerTest, PointsFromPolygonsWriteAnEmptyShapefile) {
  if (!HaveOgrinfo()) GTEST_SKIP() << "ogrinfo is not installed";
  OpenCounties();
  const std::string target = out_ + "/points.shp";
  // An older file of that name is not left standing as if it were the export.
  std::filesystem::copy_file(data_ + "/columbus.shp", target);
  std::filesystem::copy_file(data_ + "/columbus.shx", out_ + "/points.shx");
  std::filesystem::copy_file(data_ + "/columbus.dbf", out_ + "/points.dbf");
  Export({"sids", 0, 3, ""}, target);
  ASSERT_TRUE(responder_->messages.empty()) << MessagesText();
  const OgrSummary s = Summarize(target);
  EXPECT_TRUE(s.opened);
  EXPECT_EQ(s.features, 0);
  EXPECT_NE(RunCommand("ogrinfo -ro -so -al " + Quote(target) + " 2>&1").find("Geometry: Point"), std::string::npos);

  // A query that selects nothing: the file is still there, empty.
  const std::string none = out_ + "/none.shp";
  Export({"sids", 0, 0, "BIR74 < 0"}, none);
  ASSERT_TRUE(responder_->messages.empty()) << MessagesText();
  EXPECT_EQ(Summarize(none).features, 0);
}

// A MultiPatch layer (as GDAL writes a TIN), none of whose shapes this
// program reads: when it is added the user is told once that its shapes
// cannot be shown; its export is refused, naming the layer and the shapes,
// and no file is made (an older file of that name stays as it was). A layer
// whose null records lie among its points leaves nothing out: its points are
// written and nothing is said.
TEST_F(ExportLayerTest, AnExportOfShapesThatCannotBeWrittenIsRefused) {
  CopyFolderFiles(std::string(ORVANE_FIXTURES_DIR) + "/export-layer", data_);
  responder_->fileAnswers.push_back(data_ + "/multipatch_tins.shp");
  w().layeradd->trigger();
  ASSERT_EQ(w().gis->LayerCount(), 1);
  ASSERT_EQ(responder_->messages.size(), 1u) << "the layer's shapes were not told, or told more than once";
  EXPECT_NE(responder_->messages[0].text.find("\"multipatch_tins.shp\" cannot be shown"), std::string::npos)
      << MessagesText();
  EXPECT_NE(responder_->messages[0].text.find("3 MultiPatch shapes"), std::string::npos) << MessagesText();
  w().gis->Update();
  EXPECT_EQ(responder_->messages.size(), 1u) << MessagesText();

  const std::string older = out_ + "/older.shp";
  for (const char* ext : {".shp", ".shx", ".dbf"})
    std::filesystem::copy_file(data_ + "/columbus" + ext, out_ + "/older" + ext);
  const std::string olderShp = ReadFile(older);
  for (const std::string& target : {out_ + "/patches.shp", older}) {
    SCOPED_TRACE(target);
    const std::size_t before = responder_->messages.size();
    Export({"multipatch_tins.shp", 0, 0, ""}, target);
    ASSERT_EQ(responder_->messages.size(), before + 1) << MessagesText();
    const std::string& told = responder_->messages.back().text;
    EXPECT_NE(told.find("Nothing was exported from the layer \"multipatch_tins.shp\""), std::string::npos) << told;
    EXPECT_NE(told.find("3 MultiPatch shapes"), std::string::npos) << told;
  }
  EXPECT_FALSE(std::filesystem::exists(out_ + "/patches.shp"));
  EXPECT_EQ(ReadFile(older), olderShp);
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(out_)) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"older.dbf", "older.shp", "older.shx"}));

  // Null records among points: nothing is left out that could be written.
  const std::size_t before = responder_->messages.size();
  responder_->fileAnswers.push_back(data_ + "/null_among_points.shp");
  w().layeradd->trigger();
  ASSERT_EQ(w().gis->LayerCount(), 2);
  Export({"null_among_points.shp", 0, 0, ""}, out_ + "/points.shp");
  EXPECT_EQ(responder_->messages.size(), before) << MessagesText();
  if (HaveOgrinfo()) {
    const OgrSummary s = Summarize(out_ + "/points.shp");
    EXPECT_TRUE(s.opened);
    EXPECT_EQ(s.features, 3);
  }
}

// Esc on the main window while a layer is exported (a layer of 400 shapes,
// long enough to poll): the export stops and says so, and leaves no file,
// neither an empty nor a partial one; an older file of that name is as it
// was, and nothing of the set written beside it is left over. Without Esc
// the same export writes every shape.
TEST_F(ExportLayerTest, EscStopsAnExportWhichThenMakesNoFile) {
  w().gis->Open(orvane_test::WriteTiledSquares(dir_, 20, 20), true);
  w().gis->Update();
  QCoreApplication::processEvents();
  const std::string older = out_ + "/older.shp";
  for (const char* ext : {".shp", ".shx", ".dbf"})
    std::filesystem::copy_file(data_ + "/columbus" + ext, out_ + "/older" + ext);
  const auto listing = [&] {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(out_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> filesBefore = listing();
  const std::vector<std::string> olderBefore = {ReadFile(older), ReadFile(out_ + "/older.shx"),
                                                ReadFile(out_ + "/older.dbf")};

  const auto previous = SetClock(std::make_shared<orvane_test::RunningClock>());
  for (const std::string& target : {out_ + "/new.shp", older}) {
    SCOPED_TRACE(target);
    responder_->messages.clear();
    int polls = 0;
    w().gis->HourglassPollHook = [&] {
      if (!w().gis->IsPainting() && polls++ == 0) {
        QCoreApplication::postEvent(w().windowHandle(), new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, {}));
        QCoreApplication::postEvent(w().windowHandle(), new QKeyEvent(QEvent::KeyRelease, Qt::Key_Escape, {}));
      }
      QCoreApplication::processEvents();
    };
    Export({"tiles", 0, 0, ""}, target);
    w().gis->HourglassPollHook = nullptr;
    // What the run held is delivered here, not in the next test.
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
    ASSERT_GT(polls, 0) << "the export did not poll";
    ASSERT_EQ(responder_->messages.size(), 1u) << "the stop was not told, or told more than once";
    const std::string& told = responder_->messages[0].text;
    EXPECT_NE(told.find("The export of the layer \"tiles\""), std::string::npos) << told;
    EXPECT_NE(told.find("was stopped"), std::string::npos) << told;
    EXPECT_EQ(listing(), filesBefore);
    EXPECT_EQ((std::vector<std::string>{ReadFile(older), ReadFile(out_ + "/older.shx"), ReadFile(out_ + "/older.dbf")}),
              olderBefore);
  }
  SetClock(previous);

  responder_->messages.clear();
  Export({"tiles", 0, 0, ""}, out_ + "/whole.shp");
  EXPECT_TRUE(responder_->messages.empty()) << MessagesText();
  if (HaveOgrinfo()) {
    EXPECT_EQ(Summarize(out_ + "/whole.shp").features, 400);
  }
}

// A layer of points and polygons exported as "Any supported shape": the file
// holds the kind of the first shape written, and the user is told how many
// shapes of which layer were left out.
TEST_F(ExportLayerTest, ShapesOfAnotherKindLeftOutOfAnExportAreTold) {
  auto* mixed = new TGIS_LayerVector();
  mixed->SetName("mixed");
  w().gis->Add(mixed);
  mixed->AddField("NAME", gisFieldTypeString, 10, 0);
  const auto add = [&](TGIS_ShapeType type, std::vector<TGIS_Point> points) {
    TGIS_Shape* shape = mixed->CreateShape(type);
    ASSERT_NE(shape, nullptr);
    shape->Lock(2);
    shape->AddPart();
    for (const TGIS_Point& p : points) shape->AddPoint(p);
    shape->Unlock();
  };
  const std::vector<TGIS_Point> square = {{-80, 35}, {-80, 36}, {-79, 36}, {-79, 35}, {-80, 35}};
  add(gisShapeTypePoint, {{-80, 35}});
  add(gisShapeTypePolygon, square);
  add(gisShapeTypePoint, {{-79, 36}});
  add(gisShapeTypePolygon, square);
  add(gisShapeTypePoint, {{-78, 35}});

  const std::string target = out_ + "/mixed.shp";
  Export({"mixed", 0, 0, ""}, target);
  ASSERT_EQ(responder_->messages.size(), 1u) << MessagesText();
  const std::string& told = responder_->messages[0].text;
  EXPECT_NE(told.find("\"mixed\""), std::string::npos) << told;
  EXPECT_NE(told.find("2 shapes of another kind"), std::string::npos) << told;
  if (HaveOgrinfo()) {
    EXPECT_EQ(Summarize(target).features, 3);
    EXPECT_NE(RunCommand("ogrinfo -ro -so -al " + Quote(target) + " 2>&1").find("Geometry: Point"),
              std::string::npos);
  }

  // Only the polygons asked for: the points are the user's choice to leave out.
  Export({"mixed", 0, 2, ""}, out_ + "/polygons.shp");
  EXPECT_EQ(responder_->messages.size(), 1u) << MessagesText();
}

TEST_F(ExportLayerTest, TargetExtensionIsCheckedIgnoringCase) {
  OpenCounties();
  Export({}, out_ + "/counties.dbf");
  ASSERT_EQ(responder_->messages.size(), 1u);
  EXPECT_EQ(responder_->messages[0].text, "Unrecognized file extension");
  EXPECT_TRUE(std::filesystem::is_empty(out_));
  Export({}, out_ + "/noextension");
  ASSERT_EQ(responder_->messages.size(), 2u);
  EXPECT_EQ(responder_->messages[1].text, "Unrecognized file extension");
  EXPECT_TRUE(std::filesystem::is_empty(out_));

  Export({}, out_ + "/CAPS.SHP");
  EXPECT_EQ(responder_->messages.size(), 2u) << MessagesText();
  EXPECT_TRUE(std::filesystem::exists(out_ + "/CAPS.SHP"));
  EXPECT_TRUE(std::filesystem::exists(out_ + "/CAPS.DBF"));
}

TEST_F(ExportLayerTest, ExportOntoTheFilesOfAnOpenLayerIsRefused) {
  OpenCounties();
  responder_->fileAnswers.push_back(data_ + "/columbus.shp");
  w().layeradd->trigger();
  ASSERT_EQ(w().gis->LayerCount(), 2);
  const std::string sidsShp = ReadFile(data_ + "/sids.shp");
  const std::string sidsDbf = ReadFile(data_ + "/sids.dbf");
  const std::string columbusShp = ReadFile(data_ + "/columbus.shp");
  const std::string alias = dir_ / "link/alias.shp";
  std::filesystem::create_directories(dir_ / "link");
  std::filesystem::create_symlink(data_ + "/sids.shp", alias);

  // Onto the layer's own files (with a query that would keep 16 of its 100
  // counties), onto them through "..", through a link, and onto the other
  // open layer's files.
  const std::vector<std::string> targets = {data_ + "/sids.shp", data_ + "/../data/sids.shp",
                                            alias, data_ + "/columbus.shp"};
  std::size_t messages = 0;
  for (const std::string& target : targets) {
    Export({"sids", 0, 0, "BIR74 > 5000"}, target);
    ASSERT_EQ(responder_->messages.size(), ++messages) << target;
    EXPECT_NE(responder_->messages.back().text.find("open layer"), std::string::npos)
        << responder_->messages.back().text;
  }
  EXPECT_EQ(ReadFile(data_ + "/sids.shp"), sidsShp);
  EXPECT_EQ(ReadFile(data_ + "/sids.dbf"), sidsDbf);
  EXPECT_EQ(ReadFile(data_ + "/columbus.shp"), columbusShp);
  auto* sids = dynamic_cast<TGIS_LayerVector*>(w().gis->Get("sids"));
  ASSERT_NE(sids, nullptr);
  EXPECT_EQ(sids->GetLastUid(), 100);
  EXPECT_FALSE(std::filesystem::exists(data_ + "/sids.shp~"));

  // A name differing only in letter case is another file here.
  Export({"sids", 0, 0, "BIR74 > 5000"}, data_ + "/SIDS.shp");
  EXPECT_EQ(responder_->messages.size(), messages) << MessagesText();
  EXPECT_TRUE(std::filesystem::exists(data_ + "/SIDS.shp"));
  EXPECT_EQ(ReadFile(data_ + "/sids.shp"), sidsShp);
}

TEST_F(ExportLayerTest, InvalidQueryReachesTheUserAndWritesNothing) {
  OpenCounties();
  Export({"sids", 0, 0, "BIR74 >>> ("}, out_ + "/bad.shp");
  ASSERT_EQ(responder_->messages.size(), 1u);
  EXPECT_NE(responder_->messages[0].text.find("BIR74 >>> ("), std::string::npos) << MessagesText();
  EXPECT_FALSE(std::filesystem::exists(out_ + "/bad.shp"));
}

TEST_F(ExportLayerTest, ClippedExportOfAProjectedMapLiesInsideTheVisibleExtent) {
  if (!HaveOgrinfo()) GTEST_SKIP() << "ogrinfo is not installed";
  // Saved as a project the map shows Mercator metres while the layer keeps
  // degrees: the window's extent must be taken in the map's coordinates.
  OpenCounties();
  responder_->fileAnswers.push_back(out_ + "/counties.gpr");
  w().SaveProjectAsItem->trigger();
  ASSERT_TRUE(responder_->messages.empty()) << MessagesText();
  ASSERT_LT(w().gis->Extent.XMin, -9.0e6);
  w().gis->SetVisibleExtent(TGIS_Extent{-8.95e6, 4.17e6, -8.85e6, 4.25e6});
  const TGIS_Extent visible = w().gis->GetVisibleExtent();
  const std::string clipped = dir_ / "clipped.shp";
  Export({"sids", 2, 0, ""}, clipped);
  ASSERT_TRUE(responder_->messages.empty()) << MessagesText();

  const OgrSummary c = Summarize(clipped);
  ASSERT_TRUE(c.hasExtent);
  EXPECT_GT(c.features, 0);
  EXPECT_LT(c.features, 100);
  // The file holds degrees, as the layer does.
  EXPECT_GT(c.xmin, -85.0);
  EXPECT_LT(c.xmax, -75.0);
  auto* layer = w().gis->LayerAt(0);
  const TGIS_Extent shown = layer->ExtentToViewer(TGIS_Extent{c.xmin, c.ymin, c.xmax, c.ymax});
  const double eps = 1.0;  // metres
  EXPECT_GE(shown.XMin, visible.XMin - eps);
  EXPECT_GE(shown.YMin, visible.YMin - eps);
  EXPECT_LE(shown.XMax, visible.XMax + eps);
  EXPECT_LE(shown.YMax, visible.YMax + eps);
}

TEST_F(ExportLayerTest, TheLayersScopeLimitsTheExport) {
  if (!HaveOgrinfo()) GTEST_SKIP() << "ogrinfo is not installed";
  OpenCounties();
  auto* sids = dynamic_cast<TGIS_LayerVector*>(w().gis->Get("sids"));
  ASSERT_NE(sids, nullptr);
  sids->Scope = "BIR74 > 5000";
  // Also under a name that differs from the layer's own files only in case.
  for (const std::string& target : {out_ + "/scoped.shp", data_ + "/SIDS.shp"}) {
    Export({"sids", 0, 0, ""}, target);
    ASSERT_TRUE(responder_->messages.empty()) << MessagesText();
    EXPECT_EQ(Summarize(target).features, 16) << target;
    EXPECT_EQ(sids->Scope, "BIR74 > 5000");
  }
}

// A target that cannot be written (its folder missing, a file where a
// folder should be, a folder that refuses the write, a full disk) is told in
// one message that names the file chosen and says why in words, not a file
// of the export's own nor a bare code; nothing is made, and the export to a
// good name then writes the layer whole.
TEST_F(ExportLayerTest, TargetThatCannotBeWrittenReachesTheUser) {
  OpenCounties();
  const std::string plain = dir_.Write("plain.txt", "x");
  const std::string refusing = dir_ / "refusing";
  std::filesystem::create_directories(refusing);
  const struct {
    std::string target;
    std::string why;
    int refuse;  // a system error every change in "refusing" fails with, or 0
  } cases[] = {
      {out_ + "/missing/folder/counties.shp", "the folder \"" + out_ + "/missing\" does not exist", 0},
      {plain + "/counties.shp", "\"" + plain + "\" is a file, not a folder", 0},
      {refusing + "/counties.shp", std::strerror(EACCES), EACCES},
      {refusing + "/counties.shp", std::strerror(ENOSPC), ENOSPC},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target + " " + c.why);
    responder_->messages.clear();
    {
      std::optional<orvane_test::RefusingFolder> refused;
      if (c.refuse != 0) refused.emplace(refusing + "/", c.refuse);
      Export({"sids", 0, 0, ""}, c.target);
    }
    ASSERT_EQ(responder_->messages.size(), 1u);
    const std::string& told = responder_->messages[0].text;
    EXPECT_EQ(told.rfind("Cannot write \"" + c.target + "\": " + c.why, 0), 0u) << told;
    EXPECT_EQ(told.find("~"), std::string::npos) << told;
    EXPECT_EQ(told.find("I/O error"), std::string::npos) << told;
    EXPECT_FALSE(std::filesystem::exists(out_ + "/missing"));
    EXPECT_TRUE(std::filesystem::is_empty(out_));
    EXPECT_TRUE(std::filesystem::is_empty(refusing));
    EXPECT_EQ(ReadFile(plain), "x");
  }
  responder_->messages.clear();
  Export({"sids", 0, 0, ""}, out_ + "/counties.shp");
  EXPECT_TRUE(responder_->messages.empty()) << MessagesText();
  if (HaveOgrinfo()) {
    EXPECT_EQ(Summarize(out_ + "/counties.shp").features, 100);
  }
}

// An empty export that fails on the way takes away every file of the set it
// was building beside the target, its code-page declaration too, however the
// target's extension is written.
TEST_F(ExportLayerTest, AFailedEmptyExportLeavesNothingOfTheSetBuiltBeside) {
  using orvane_test::FileStop;
  OpenCounties();
  for (const std::string name : {"points.shp", "POINTS.SHP"}) {
    FileStop::TOutcome outcome = FileStop::TOutcome::Stopped;
    int n = 1;
    for (; outcome == FileStop::TOutcome::Stopped && n < 200; ++n) {
      SCOPED_TRACE(name + " failing at change " + std::to_string(n));
      for (const auto& entry : std::filesystem::directory_iterator(out_)) std::filesystem::remove(entry.path());
      outcome = FileStop::FailAt(n, out_ + "/", [&] {
        ExportMapLayer(*w().gis, "sids", TExportExtent::Whole, gisShapeTypePoint, std::string(), out_ + "/" + name);
      });
      if (outcome != FileStop::TOutcome::Stopped) break;
      // Nothing but the target's own names is used on the way.
      for (const auto& entry : std::filesystem::directory_iterator(out_)) {
        const std::string file = entry.path().filename().string();
        EXPECT_EQ(file.rfind("~orv", 0), std::string::npos) << file;
      }
    }
    EXPECT_EQ(outcome, FileStop::TOutcome::Finished);
    EXPECT_GT(n, 6);
  }
}

// An export of a selection without shapes over an existing shapefile keeps
// the backup rule of every shapefile write: the old files stay as backups
// ("~") after it, and a stop at any file change (failing as on a full disk,
// or killed) leaves the old files whole in place or the new ones once the
// target is opened again, and nothing else: the next export, too, finds no
// file of a stopped one left over.
TEST_F(ExportLayerTest, EmptyExportOverAShapefileKeepsTheOldFilesAtAnyStop) {
  using orvane_test::FileStop;
  OpenCounties();
  const std::string target = out_ + "/points.shp";
  const std::vector<std::string> files = {out_ + "/points.shp", out_ + "/points.shx", out_ + "/points.dbf"};
  const std::vector<std::string> olds = {ReadFile(data_ + "/columbus.shp"), ReadFile(data_ + "/columbus.shx"),
                                         ReadFile(data_ + "/columbus.dbf")};
  const auto putOld = [&] {
    for (const auto& entry : std::filesystem::directory_iterator(out_)) std::filesystem::remove(entry.path());
    for (std::size_t i = 0; i < files.size(); ++i) dir_.Write("out/" + files[i].substr(out_.size() + 1), olds[i]);
  };
  const auto contents = [&](const std::string& suffix) {
    std::vector<std::string> now;
    for (const std::string& f : files) now.push_back(std::filesystem::exists(f + suffix) ? ReadFile(f + suffix) : "<none>");
    return now;
  };
  const auto exportNothing = [&] {
    ExportMapLayer(*w().gis, "sids", TExportExtent::Whole, gisShapeTypePoint, std::string(), target);
  };

  putOld();
  exportNothing();
  const std::vector<std::string> news = contents("");
  EXPECT_TRUE(contents("~") == olds) << "the old files are not the backups";
  ASSERT_NE(news[0], olds[0]);
  // The empty table declares its code page like any other written table, and
  // nothing of the set built beside is left over.
  EXPECT_TRUE(std::filesystem::exists(out_ + "/points.cpg"));
  std::size_t leftOver = 0;
  for (const auto& entry : std::filesystem::directory_iterator(out_))
    if (entry.path().filename().string().rfind("points", 0) != 0) ++leftOver;
  EXPECT_EQ(leftOver, 0u);

  for (bool kill : {false, true}) {
    FileStop::TOutcome outcome = FileStop::TOutcome::Stopped;
    int n = 1;
    for (; outcome == FileStop::TOutcome::Stopped && n < 200; ++n) {
      SCOPED_TRACE((kill ? "killed at change " : "failing at change ") + std::to_string(n));
      putOld();
      outcome = kill ? FileStop::KillAt(n, out_ + "/", exportNothing) : FileStop::FailAt(n, out_ + "/", exportNothing);
      {
        // The next open completes or undoes what the stop left.
        TGIS_LayerSHP reopened;
        reopened.UseConfig = false;
        reopened.SetPath(target);
        ASSERT_NO_THROW(reopened.Open());
      }
      responder_->messages.clear();
      const std::vector<std::string> now = contents("");
      const std::vector<std::string> backups = contents("~");
      EXPECT_TRUE(now == news || now == olds);
      if (now == news) {
        EXPECT_TRUE(backups == olds) << "the old files are not the backups";
      }
      for (const auto& entry : std::filesystem::directory_iterator(out_)) {
        const std::string file = entry.path().filename().string();
        EXPECT_TRUE(file.rfind("points.", 0) == 0 && file.find("~tmp") == std::string::npos &&
                    file.find("~set") == std::string::npos)
            << file;
      }
      // Stopped again at the same change, the next export is what finds
      // what was left.
      putOld();
      if (kill) FileStop::KillAt(n, out_ + "/", exportNothing); else FileStop::FailAt(n, out_ + "/", exportNothing);
      exportNothing();
      responder_->messages.clear();
      EXPECT_TRUE(contents("") == news);
      for (const auto& entry : std::filesystem::directory_iterator(out_)) {
        const std::string file = entry.path().filename().string();
        EXPECT_TRUE(file.rfind("points.", 0) == 0 && file.find("~tmp") == std::string::npos &&
                    file.find("~set") == std::string::npos)
            << file;
      }
    }
    EXPECT_EQ(outcome, FileStop::TOutcome::Finished);
    EXPECT_GT(n, 6);
  }
}

// The export's first look at what a stopped write left at the target waits
// for another program's save of that target: run while that program writes
// its journal, the look took the journal's new file for a stopped write's
// leftover and removed it, and that save failed on a file that exists.
TEST_F(ExportLayerTest, AnExportsLookAtTheTargetWaitsForAnotherProgramsSave) {
  OpenCounties();
  const std::string target = out_ + "/points.shp";
  for (const char* ext : {".shp", ".shx", ".dbf"})
    std::filesystem::copy_file(data_ + "/baltim" + ext, out_ + "/points" + ext);
  // The other program holds the target for its save and is writing its
  // journal under the journal's own new name.
  TFileSetWriteLock other(target);
  ASSERT_EQ(other.Try(), TFileSetWriteLock::TTry::Held);
  const std::string journalWritten = FileSetJournalPath(target) + "~tmp";
  dir_.Write("out/points.shp~set~tmp", "file set replacement 1\n");
  std::atomic<bool> keptMeanwhile{false};
  std::thread otherProgram([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    keptMeanwhile = std::filesystem::exists(journalWritten);
    std::filesystem::remove(journalWritten);
    other.Release();
  });
  ExportMapLayer(*w().gis, "sids", TExportExtent::Whole, gisShapeTypeUnknown, std::string(), target);
  otherProgram.join();
  EXPECT_TRUE(keptMeanwhile) << "the export removed the other program's journal while it was being written";
  if (HaveOgrinfo()) {
    EXPECT_EQ(Summarize(target).features, 100);
  }
}

// An export onto an existing shapefile puts each new file in place with the
// permission bits, owner and group of the file it replaces; the set's new
// ".cpg" takes those of its main file, and the old files stay as backups as
// they were. Where the target's files are links into another folder, the
// files they lead to get the export, its ".cpg", backups and temporaries
// beside them, and the links stay links with nothing new beside them.
TEST_F(ExportLayerTest, AnExportOntoAShapefileKeepsItsModesOwnersAndLinks) {
  OpenCounties();
  const std::string real = dir_ / "real";
  const std::string target = out_ + "/points.shp";
  const struct {
    const char* what;
    unsigned mode;
    bool otherUser;  // the files another user's, the export made as the superuser
    bool linked;     // the target's files links into "real"
  } cases[] = {
      {"a private set (0600)", 0600, false, false},
      {"a set another user owns (0640), exported by the superuser", 0640, true, false},
      {"a private set whose files are links into another folder", 0600, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.otherUser && !Superuser()) continue;  // only the superuser may give files away
    for (const std::string& f : {out_, real}) {
      std::filesystem::remove_all(f);
      std::filesystem::create_directories(f);
    }
    const std::string folder = c.linked ? real : out_;
    for (const char* ext : {".shp", ".shx", ".dbf"}) {
      std::filesystem::copy_file(data_ + "/baltim" + ext, folder + "/points" + ext);
      if (c.linked) std::filesystem::create_symlink(std::string("../real/points") + ext, out_ + "/points" + ext);
    }
    const uid_t user = c.otherUser ? kOtherUser : ::geteuid();
    const gid_t group = c.otherUser ? kOtherGroup : ::getegid();
    SetOwnerships(folder, c.mode, user, group);
    const auto linksBefore = Snapshot(out_);
    const std::string tableBefore = ReadFile(folder + "/points.dbf");

    try {
      ExportMapLayer(*w().gis, "sids", TExportExtent::Whole, gisShapeTypeUnknown, std::string(), target);
    } catch (const std::exception& e) {
      ADD_FAILURE() << "the export failed: " << e.what();
      continue;
    }

    // Every file there, the new ones, the added ".cpg" and the backups, is
    // the user's as the old set was.
    EXPECT_TRUE(std::filesystem::exists(folder + "/points.cpg"));
    EXPECT_TRUE(std::filesystem::exists(folder + "/points.dbf~"));
    const auto ownerships = Ownerships(folder);
    EXPECT_EQ(ownerships, AllAs(ownerships, OwnershipLike(c.mode, user, group)));
    EXPECT_TRUE(ReadFile(folder + "/points.dbf~") == tableBefore) << "the backup is not the old table";
    if (c.linked) {
      EXPECT_EQ(Snapshot(out_), linksBefore);
      for (const char* ext : {".shp", ".shx", ".dbf"}) EXPECT_TRUE(IsLink(out_ + "/points" + ext)) << ext;
    }
    if (HaveOgrinfo()) {
      EXPECT_EQ(Summarize(target).features, 100);
    }
  }
}

// An export onto a shapefile it may not replace is refused before anything
// is written, naming the user's file in words: files marked read-only (as
// the system refuses them; the superuser is refused through the platform's
// checkpoint), or links leading into two folders. Every folder stays as it
// was, file for file, with no backup, temporary or ".cpg" beside.
TEST_F(ExportLayerTest, AnExportOntoFilesItMayNotReplaceChangesNothing) {
  OpenCounties();
  const std::string real = dir_ / "real";
  const std::string other = dir_ / "other";
  const std::string target = out_ + "/points.shp";
  const auto copyInto = [&](const std::string& folder) {
    for (const char* ext : {".shp", ".shx", ".dbf"})
      std::filesystem::copy_file(data_ + "/baltim" + ext, folder + "/points" + ext);
  };
  const struct {
    const char* what;
    std::function<void()> prepare;
    std::string words;
  } cases[] = {
      {"a set marked read-only (0444)",
       [&] {
         copyInto(out_);
         SetOwnerships(out_, 0444, ::geteuid(), ::getegid());
       },
       "Cannot write \"" + target + "\": the file is read-only"},
      {"only its table marked read-only",
       [&] {
         copyInto(out_);
         ASSERT_EQ(::chmod((out_ + "/points.dbf").c_str(), 0444), 0);
       },
       "Cannot write \"" + out_ + "/points.dbf\": the file is read-only"},
      {"links into two folders",
       [&] {
         copyInto(real);
         std::filesystem::rename(real + "/points.dbf", other + "/points.dbf");
         for (const char* ext : {".shp", ".shx"})
           std::filesystem::create_symlink(std::string("../real/points") + ext, out_ + "/points" + ext);
         std::filesystem::create_symlink("../other/points.dbf", out_ + "/points.dbf");
       },
       "Cannot write \"" + out_ + "/points.dbf\": it is not beside the other files of \"" + target + "\""},
  };
  const ReadOnlyFilesRefused asTheSystemWould;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& f : {out_, real, other}) {
      std::filesystem::remove_all(f);
      std::filesystem::create_directories(f);
    }
    c.prepare();
    std::map<std::string, std::map<std::string, std::string>> before;
    for (const std::string& f : {out_, real, other}) before[f] = Snapshot(f);
    std::string said = "exported";
    try {
      ExportMapLayer(*w().gis, "sids", TExportExtent::Whole, gisShapeTypeUnknown, std::string(), target);
    } catch (const std::exception& e) {
      said = e.what();
    }
    EXPECT_EQ(said.rfind(c.words, 0), 0u) << said;
    EXPECT_EQ(said.find("~"), std::string::npos) << said;
    for (const std::string& f : {out_, real, other}) EXPECT_EQ(Snapshot(f), before[f]) << f;
  }
}

// Root exports over a shapefile in a folder another user owns, who puts
// links at the names of the files the export makes on its way, each at the
// moment it is made: the journal's work file, the new main file, the other
// new files (named with the suffix the first one shows), the backups. No
// link is written through (the file it points at stays byte for byte, mode
// and owner, and nothing is made where a link to nowhere points), and the
// export either puts the whole set in place (GDAL reads it) or refuses in
// words.
TEST_F(ExportLayerTest, NoLinkPlantedAtAnExportsWorkFilesIsWrittenThrough) {
  using R = orvane_test::LinksAtWorkFiles;
  OpenCounties();
  const std::vector<R::TCase> cases = R::ShapefileWriteCases("points", {".shx", ".dbf", ".cpg"});
  for (const auto& c : cases) {
    for (const bool nowhere : {false, true}) {
      SCOPED_TRACE(c.what + (nowhere ? ", a link that leads nowhere" : ", a link to a file"));
      orvane_test::TempDir dir("export_planted");
      const orvane_test::PlantedLinks links(dir);
      for (const char* ext : {".shp", ".shx", ".dbf"})
        std::filesystem::copy_file(data_ + "/baltim" + ext, links.In(std::string("points") + ext));
      std::string said = "exported";
      int planted = 0;
      {
        const R plant(links, nowhere ? links.Nowhere() : links.Precious(), c.rules);
        try {
          ExportMapLayer(*w().gis, "sids", TExportExtent::Whole, gisShapeTypeUnknown, std::string(),
                         links.In("points.shp"));
        } catch (const std::exception& e) {
          said = e.what();
        }
        planted = plant.Planted();
      }
      EXPECT_GT(planted, 0) << "the export made no such file";
      EXPECT_EQ(links.Untouched(), "");
      if (said == "exported") {
        for (const char* ext : {".shp", ".shx", ".dbf"}) EXPECT_FALSE(IsLink(links.In(std::string("points") + ext)));
        if (HaveOgrinfo()) {
          EXPECT_EQ(Summarize(links.In("points.shp")).features, 100);
        }
      } else {
        EXPECT_NE(said.find("Cannot write"), std::string::npos) << said;
        EXPECT_EQ(said.find("~tmp"), std::string::npos) << said;
      }
    }
  }
}

// An export over a 0640 shapefile of the group "users" by its owner, who is
// not in that group: the files come out no more open than before (0600, the
// owner's own group), and the user is told, once the export is done, which
// files lost their group and that its members can no longer read them.
TEST_F(ExportLayerTest, AnExportTellsAGroupTheFilesCouldNotKeep) {
  if (!Superuser()) GTEST_SKIP() << "needs the superuser to export as another user";
  OpenCounties();
  const gid_t users = 100;
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  ASSERT_EQ(::chown(out_.c_str(), kOtherUser, kOtherGroup), 0);
  for (const char* ext : {".shp", ".shx", ".dbf"})
    std::filesystem::copy_file(data_ + "/baltim" + ext, out_ + "/points" + ext);
  SetOwnerships(out_, 0640, kOtherUser, users);
  const std::string target = out_ + "/points.shp";
  const std::optional<std::string> said = orvane_test::AsUser([&] {
    std::string text = "exported";
    try {
      ExportMapLayer(*w().gis, "sids", TExportExtent::Whole, gisShapeTypeUnknown, std::string(), target);
    } catch (const std::exception& e) {
      text = e.what();
    }
    for (const auto& m : responder_->messages) text += "\n" + m.text;
    return text;
  });
  ASSERT_TRUE(said.has_value());
  const auto groupName = [](gid_t gid) {
    const group* g = ::getgrgid(gid);
    return g != nullptr ? "\"" + std::string(g->gr_name) + "\"" : "number " + std::to_string(gid);
  };
  const std::string f = out_ + "/points";
  EXPECT_EQ(*said, "exported\nThe layer \"sids\" was exported to \"" + target + "\", but \"" + f + ".shp\", \"" +
                       f + ".shx\" and \"" + f + ".dbf\" had the group " + groupName(users) +
                       " and have the group " + groupName(kOtherGroup) +
                       " now: the system does not let this program give them their group, so the members of " +
                       groupName(users) + " can no longer read them.");
  const auto ownerships = Ownerships(out_);
  for (const char* ext : {".shp", ".shx", ".dbf", ".cpg"})
    EXPECT_EQ(ownerships.at(std::string("points") + ext), OwnershipLike(0600, kOtherUser, kOtherGroup)) << ext;
  if (HaveOgrinfo()) {
    EXPECT_EQ(Summarize(target).features, 100);
  }
}

// An export makes a new shapefile from the layer. In the superuser's sticky
// folder all may write, another user put "points.shp" and "points.dbf"
// before the superuser exports there: that set is none of the export's and
// would lend its owner to the superuser's data. The export is refused in
// words naming the planted main file and its owner; nothing is written and
// the planted files stay as they were. Written over as before: the
// superuser's own earlier export in that folder, the user's own layer in
// its private folder, and a teammate's layer in the team's folder (2770)
// exported by a member of the listed team.
TEST_F(ExportLayerTest, AnExportIsNeverWrittenOverAnotherUsersFilesPutAtItsNames) {
  if (!Superuser()) GTEST_SKIP() << "needs other users";
  OpenCounties();
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  bool teamUnlisted = false;
  for (const orvane_test::SetAtNewNames& c : orvane_test::SetsAtNewNames()) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(out_);
    std::filesystem::create_directories(out_);
    for (const char* ext : {".shp", ".dbf"})
      std::filesystem::copy_file(data_ + "/baltim" + ext, out_ + "/points" + ext);
    ASSERT_TRUE(orvane_test::PutAsTheCaseHasThem(c, out_, {out_ + "/points.shp", out_ + "/points.dbf"}));
    const auto before = Ownerships(out_);
    const std::string table = ReadFile(out_ + "/points.dbf");
    const std::string target = out_ + "/points.shp";
    const auto exportIt = [&] {
      std::string said = "exported";
      try {
        ExportMapLayer(*w().gis, "sids", TExportExtent::Whole, gisShapeTypeUnknown, std::string(), target);
      } catch (const std::exception& e) {
        said = e.what();
      }
      for (const auto& m : responder_->messages) said += "\n" + m.text;
      return said;
    };
    const std::string said = orvane_test::WrittenAs(c, exportIt);
    if (said == orvane_test::kNoTeamListing) {
      teamUnlisted = true;
      continue;
    }
    if (!c.refused) {
      EXPECT_EQ(said, "exported");
      EXPECT_TRUE(std::filesystem::exists(out_ + "/points.shx"));
      if (HaveOgrinfo()) {
        EXPECT_EQ(Summarize(target).features, 100);
      }
      continue;
    }
    EXPECT_EQ(said, "Cannot write \"" + target + "\": it belongs to \"nobody\", who may have put it there, in \"" +
                        out_ + "\", a folder others may write, but may not replace the files of others there, so it "
                        "is none of the set's files: it was left alone and nothing was written");
    EXPECT_EQ(Ownerships(out_), before);
    EXPECT_TRUE(ReadFile(out_ + "/points.dbf") == table) << "the planted table was changed";
  }
  if (teamUnlisted) GTEST_SKIP() << "the team's row: " << orvane_test::kNoTeamListing;
}
