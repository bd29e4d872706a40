// The map tools of the main window: the navigation buttons, Identify (a
// click on the map in select mode) and the Information window that shows and
// edits the attributes of the shape found.
#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QMouseEvent>
#include <QToolBar>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include "app/AppTestUtil.h"
#include "GisControlAttributes.h"
#include "GisControlVarious.h"
#include "GisLayer.h"
#include "GisLayerVector.h"
#include "GisParams.h"
#include "GisShape.h"
#include "GisViewerWnd.h"
#include "map-tools/InformationWindow.h"
#include "common/DbfPatch.h"
#include "common/Shell.h"
#include "main-window/MainWindow.h"

using orvane_test::AppTest;
using orvane_test::Quote;
using orvane_test::RunCommand;

namespace {

// Points inside two counties of the counties layer (by GDAL's
// ST_PointOnSurface), and their record numbers (by dbfread).
constexpr double kWakeX = -78.6157498099762;
constexpr double kWakeY = 35.7928199768066;
constexpr int kWakeRecord = 37;
constexpr double kRandolphX = -79.8017994148972;
constexpr double kRandolphY = 35.6750202178955;
constexpr int kRandolphRecord = 47;

// A left click (press and release) on a widget at a pixel.
void LeftClick(QWidget* widget, const QPoint& at) {
  const QPointF local(at);
  const QPointF global = widget->mapToGlobal(local);
  QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &release);
  QApplication::processEvents();
}

double Width(const TGIS_Extent& e) { return e.XMax - e.XMin; }
double Height(const TGIS_Extent& e) { return e.YMax - e.YMin; }
double CenterX(const TGIS_Extent& e) { return (e.XMin + e.XMax) / 2; }
double CenterY(const TGIS_Extent& e) { return (e.YMin + e.YMax) / 2; }

}  // namespace

class MapToolsTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    const std::string from = std::string(ORVANE_FIXTURES_DIR) + "/shp-layer/";
    for (const char* ext : {".shp", ".shx", ".dbf"})
      std::filesystem::copy_file(from + "sids" + ext, dir_ / (std::string("sids") + ext));
    project_ = dir_ / "counties.gpr";
    dir_.Write("counties.gpr", "[R0001GIS]\r\nUnits=DEGREEDECIMAL\r\n\r\n[R0001GIS Layer1]\r\nName=counties\r\nPath=sids.shp\r\n");
    dir_.Write("gpredits.txt", "#####\r\n");
    infoHolder_ = std::make_unique<TInformationWindow>();
    info_ = infoHolder_.get();
    NewMainWindow();
  }
  void TearDown() override {
    CloseMainWindow();
    infoHolder_.reset();
    AppTest::TearDown();
  }

  // A main window of its own, its map as a new one starts (no projection).
  void NewMainWindow() {
    if (windowHolder_) CloseMainWindow();
    windowHolder_ = std::make_unique<TMainWindow>();
    w_ = windowHolder_.get();
    w_->InformationWindow = info_;
    w_->resize(800, 600);
    w_->show();
    QApplication::processEvents();
  }
  void CloseMainWindow() {
    w_->ForgetShownShapes(nullptr);
    w_->InformationWindow = nullptr;
    windowHolder_.reset();
    w_ = nullptr;
  }

  void OpenCounties() {
    w_->gis->Open(project_, true);
    w_->gis->Update();
    ASSERT_EQ(w_->gis->LayerCount(), 1);
    w_->gis->FullExtent();
  }

  // A left click on the map at a map point.
  void ClickAt(double x, double y) {
    const TPoint p = w_->gis->MapToScreen(TGIS_Point{x, y});
    LeftClick(w_->gis->viewport(), QPoint(p.X, p.Y));
  }

  int RowOf(const std::string& name) {
    QTableWidget* grid = info_->GIS_ControlAttributes->Grid();
    for (int row = 0; row < grid->rowCount(); ++row)
      if (grid->item(row, 0) != nullptr && grid->item(row, 0)->text().toStdString() == name) return row;
    return -1;
  }
  std::string Cell(int row, int col) {
    const QTableWidgetItem* item = info_->GIS_ControlAttributes->Grid()->item(row, col);
    return item != nullptr ? item->text().toStdString() : std::string("<none>");
  }
  void SetValue(const std::string& name, const std::string& text) {
    const int row = RowOf(name);
    ASSERT_GT(row, 0) << name;
    info_->GIS_ControlAttributes->Grid()->item(row, 1)->setText(QString::fromStdString(text));
  }

  // A field of a record of the counties' attribute file, read by dbfread.
  std::string DbfField(int record, const std::string& field) {
    const std::string script = "import sys\nfrom dbfread import DBF\nt = list(DBF(sys.argv[1], encoding='latin-1'))\n"
                               "print(t[int(sys.argv[2]) - 1][sys.argv[3]])\n";
    std::string out = RunCommand("/usr/bin/python3 -c " + Quote(script) + " " + Quote(dir_ / "sids.dbf") + " " +
                                 std::to_string(record) + " " + Quote(field) + " 2>&1");
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
  }

  // Made once the application exists (SetUp); the main window goes first.
  std::unique_ptr<TInformationWindow> infoHolder_;
  std::unique_ptr<TMainWindow> windowHolder_;
  TInformationWindow* info_ = nullptr;
  TMainWindow* w_ = nullptr;
  std::string project_;
};

TEST_F(MapToolsTest, ToolBarButtonsInTheirOrderWithTheirHints) {
  std::vector<std::string> hints;
  for (const QAction* a : w_->toolbar_gisops->actions())
    if (!a->isSeparator() && !a->toolTip().isEmpty()) hints.push_back(a->toolTip().toStdString());
  // Every button of the tool bar, in the main window's order.
  const std::vector<std::string> all = {"Remove Layer", "Add Layer",   "Identify",     "Find",
                                        "Zoom [Gradient]", "Zoom [Box]", "Pan/Drag",   "Full Extent",
                                        "Zoom in by 2", "Zoom out by 2"};
  EXPECT_EQ(hints, all);
  EXPECT_EQ(w_->identify->toolTip().toStdString(), "Identify");
  EXPECT_EQ(w_->ZoomOutButton->toolTip().toStdString(), "Zoom out by 2");
  // The map starts identifying.
  EXPECT_EQ(w_->gis->GetMode(), gisSelect);
  EXPECT_TRUE(w_->identify->isChecked());
}

TEST_F(MapToolsTest, ModeButtonsChangeNothingOnAnEmptyMapButZoomByTwoDoes) {
  for (QAction* a : {w_->zoombox, w_->zoomex, w_->pandrag, w_->fullextent}) {
    a->trigger();
    EXPECT_EQ(w_->gis->GetMode(), gisSelect) << a->toolTip().toStdString();
    EXPECT_TRUE(w_->identify->isChecked());
    EXPECT_FALSE(a->isChecked()) << a->toolTip().toStdString();
  }
  const double zoom = w_->gis->GetZoom();
  w_->ZoomInButton->trigger();
  EXPECT_EQ(w_->gis->GetMode(), gisZoom);
  EXPECT_DOUBLE_EQ(w_->gis->GetZoom(), zoom * 2);
  w_->ZoomOutButton->trigger();
  EXPECT_DOUBLE_EQ(w_->gis->GetZoom(), zoom);
  // Identify on an empty map: nothing, no message.
  w_->identify->trigger();
  LeftClick(w_->gis->viewport(), QPoint(20, 20));
  w_->gisMouseDown(mbLeft, Qt::NoModifier, 10, 10);
  EXPECT_TRUE(responder_->messages.empty());
  EXPECT_FALSE(info_->isVisible());
}

TEST_F(MapToolsTest, EachModeButtonSetsItsMode) {
  OpenCounties();
  const struct {
    QAction* button;
    TGIS_ViewerMode mode;
  } cases[] = {{w_->zoombox, gisZoom}, {w_->zoomex, gisZoomEx}, {w_->pandrag, gisDrag}, {w_->identify, gisSelect}};
  for (const auto& c : cases) {
    c.button->trigger();
    EXPECT_EQ(w_->gis->GetMode(), c.mode) << c.button->toolTip().toStdString();
    // Only the button of the mode shows pressed.
    for (QAction* other : {w_->zoombox, w_->zoomex, w_->pandrag, w_->identify})
      EXPECT_EQ(other->isChecked(), other == c.button) << other->toolTip().toStdString();
  }
}

TEST_F(MapToolsTest, ZoomByTwoAroundTheCentreAndFullExtentShowsTheWholeLayer) {
  OpenCounties();
  const double full = w_->gis->GetZoom();
  const TGIS_Extent start = w_->gis->GetVisibleExtent();
  const TGIS_Extent layer = w_->gis->LayerAt(0)->ProjectedExtent;
  // The whole layer is in view.
  const double tol = Width(layer) * 1e-6;
  EXPECT_LE(start.XMin, layer.XMin + tol);
  EXPECT_GE(start.XMax, layer.XMax - tol);
  EXPECT_LE(start.YMin, layer.YMin + tol);
  EXPECT_GE(start.YMax, layer.YMax - tol);

  w_->ZoomInButton->trigger();
  EXPECT_EQ(w_->gis->GetMode(), gisZoom);
  EXPECT_TRUE(w_->zoombox->isChecked());
  const TGIS_Extent half = w_->gis->GetVisibleExtent();
  EXPECT_NEAR(Width(half), Width(start) / 2, Width(start) * 1e-6);
  EXPECT_NEAR(Height(half), Height(start) / 2, Height(start) * 1e-6);
  EXPECT_NEAR(CenterX(half), CenterX(start), Width(start) * 1e-6);
  EXPECT_NEAR(CenterY(half), CenterY(start), Height(start) * 1e-6);

  w_->ZoomInButton->trigger();
  EXPECT_DOUBLE_EQ(w_->gis->GetZoom(), full * 4);
  const TGIS_Extent quarter = w_->gis->GetVisibleExtent();
  EXPECT_NEAR(CenterX(quarter), CenterX(start), Width(start) * 1e-6);
  EXPECT_NEAR(CenterY(quarter), CenterY(start), Height(start) * 1e-6);

  w_->ZoomOutButton->trigger();
  EXPECT_DOUBLE_EQ(w_->gis->GetZoom(), full * 2);

  w_->fullextent->trigger();
  EXPECT_DOUBLE_EQ(w_->gis->GetZoom(), full);
  const TGIS_Extent back = w_->gis->GetVisibleExtent();
  EXPECT_LE(back.XMin, layer.XMin + tol);
  EXPECT_GE(back.XMax, layer.XMax - tol);
  EXPECT_LE(back.YMin, layer.YMin + tol);
  EXPECT_GE(back.YMax, layer.YMax - tol);

  // At the full extent with the drag restricted, zooming out stays there.
  ASSERT_TRUE(w_->gis->GetRestrictedDrag());
  w_->ZoomOutButton->trigger();
  EXPECT_NEAR(w_->gis->GetZoom(), full, full * 0.011);
}

TEST_F(MapToolsTest, IdentifyShowsTheCountyEditedAndSavedWithTheProject) {
  OpenCounties();
  ClickAt(kWakeX, kWakeY);
  EXPECT_TRUE(responder_->messages.empty()) << responder_->messages[0].text;
  ASSERT_TRUE(info_->isVisible());
  EXPECT_EQ(info_->windowTitle().toStdString(), "Shape: " + std::to_string(kWakeRecord));
  EXPECT_EQ(Cell(0, 0), "UID");
  EXPECT_EQ(Cell(0, 1), std::to_string(kWakeRecord));
  ASSERT_GT(RowOf("NAME"), 0);
  EXPECT_EQ(Cell(RowOf("NAME"), 1), "Wake");
  // Nothing is editable until "Edit enabled" is checked.
  EXPECT_TRUE(info_->GIS_ControlAttributes->GetReadOnly());
  EXPECT_FALSE(info_->SaveDataButton->isEnabled());
  info_->EditEnabledCheckBox->setChecked(true);
  EXPECT_FALSE(info_->GIS_ControlAttributes->GetReadOnly());
  EXPECT_TRUE(info_->GIS_ControlAttributes->GetAllowRestructure());

  SetValue("NAME", "Raleigh");
  ASSERT_TRUE(info_->GIS_ControlAttributes->btnOK->isEnabled());
  info_->GIS_ControlAttributes->btnOK->click();
  EXPECT_TRUE(responder_->messages.empty()) << responder_->messages[0].text;
  EXPECT_FALSE(info_->GIS_ControlAttributes->btnOK->isEnabled());

  w_->SaveProjectItem->trigger();
  EXPECT_TRUE(responder_->messages.empty()) << responder_->messages[0].text;
  EXPECT_EQ(DbfField(kWakeRecord, "NAME"), "Raleigh");
  // The neighbours are untouched.
  EXPECT_EQ(DbfField(kRandolphRecord, "NAME"), "Randolph");
}

// Save Project As writes the project and reopens it from disk: a value
// edited in the Information window reaches the table first (as Save Project
// writes it), so the table and the reopened map both hold it, whether the
// map held a project or a shapefile opened alone.
TEST_F(MapToolsTest, AnEditReachesTheTableThroughSaveProjectAs) {
  if (RunCommand("/usr/bin/python3 -c 'import dbfread; print(1)' 2>/dev/null") != "1\n")
    GTEST_SKIP() << "python3 dbfread missing";
  struct Case {
    const char* what;
    bool shapefileAlone;
    bool bySaveProject;  // Save Project of a map without a project runs Save Project As
  };
  const Case cases[] = {
      {"a project, then Save Project As", false, false},
      {"a shapefile opened alone, then Save Project As", true, false},
      {"a shapefile opened alone, then Save Project", true, true},
  };
  const std::string fixtures = std::string(ORVANE_FIXTURES_DIR) + "/shp-layer/";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewMainWindow();
    for (const char* ext : {".shp", ".shx", ".dbf"})
      std::filesystem::copy_file(fixtures + "sids" + ext, dir_ / (std::string("sids") + ext),
                                 std::filesystem::copy_options::overwrite_existing);
    responder_->messages.clear();
    if (c.shapefileAlone) {
      responder_->fileAnswers.push_back(dir_ / "sids.shp");
      responder_->fileAnswers.push_back(std::nullopt);  // the Save As offered at once
      w_->OpenProjectItem->trigger();
      ASSERT_EQ(w_->gis->LayerCount(), 1);
      ASSERT_EQ(w_->gis->ProjectFile, nullptr);
      w_->gis->FullExtent();
    } else {
      OpenCounties();
    }
    ClickAt(kWakeX, kWakeY);
    ASSERT_EQ(Cell(RowOf("NAME"), 1), "Wake");
    info_->EditEnabledCheckBox->setChecked(true);
    SetValue("NAME", "Raleigh");
    info_->GIS_ControlAttributes->btnOK->click();
    info_->EditEnabledCheckBox->setChecked(false);

    const std::string saved = dir_ / "saved.gpr";
    responder_->fileAnswers.push_back(saved);
    (c.bySaveProject ? w_->SaveProjectItem : w_->SaveProjectAsItem)->trigger();
    EXPECT_TRUE(responder_->messages.empty()) << responder_->messages[0].text;
    EXPECT_EQ(w_->gis->ProjectPath, saved);
    EXPECT_EQ(DbfField(kWakeRecord, "NAME"), "Raleigh");
    EXPECT_EQ(DbfField(kRandolphRecord, "NAME"), "Randolph");
    // The shapes are written as they were: the restyling's projection is
    // the map's, not the files'.
    EXPECT_TRUE(orvane_test::ReadFile(dir_ / "sids.shp") == orvane_test::ReadFile(fixtures + "sids.shp"));
    EXPECT_TRUE(orvane_test::ReadFile(dir_ / "sids.shx") == orvane_test::ReadFile(fixtures + "sids.shx"));
    // The map reopened from disk shows the edit, restyled as Save As styles.
    ASSERT_EQ(w_->gis->LayerCount(), 1);
    auto* layer = dynamic_cast<TGIS_LayerVector*>(w_->gis->LayerAt(0));
    ASSERT_NE(layer, nullptr);
    EXPECT_FALSE(layer->IsModified);
    Variant name;
    layer->GetShape(kWakeRecord)->GetField("NAME", name);
    EXPECT_EQ(name.ToString(), "Raleigh");
    EXPECT_EQ(layer->GetParams()->GetArea()->Color(), 0xECFFFFu);
  }
}

// A county whose number is left blank in the table has no value: the
// Information window shows an empty cell, not 0, and an edit of another
// field stores that field alone, so the blank stays blank in the table.
TEST_F(MapToolsTest, IdentifyShowsABlankNumberEmptyAndAnEditElsewhereKeepsItBlank) {
  if (RunCommand("/usr/bin/python3 -c 'import dbfread; print(1)' 2>/dev/null") != "1\n")
    GTEST_SKIP() << "python3 dbfread missing";
  orvane_test::SetDbfField(dir_ / "sids.dbf", kWakeRecord, "CRESS_ID", "");  // N(9,0)
  ASSERT_EQ(DbfField(kWakeRecord, "CRESS_ID"), "None");
  OpenCounties();
  ClickAt(kWakeX, kWakeY);
  ASSERT_EQ(Cell(RowOf("NAME"), 1), "Wake");
  ASSERT_GT(RowOf("CRESS_ID"), 0);
  EXPECT_EQ(Cell(RowOf("CRESS_ID"), 1), "");

  info_->EditEnabledCheckBox->setChecked(true);
  SetValue("NAME", "Raleigh");
  info_->GIS_ControlAttributes->btnOK->click();
  EXPECT_TRUE(responder_->messages.empty()) << responder_->messages[0].text;
  EXPECT_EQ(Cell(RowOf("CRESS_ID"), 1), "");
  w_->SaveProjectItem->trigger();
  EXPECT_TRUE(responder_->messages.empty()) << responder_->messages[0].text;
  EXPECT_EQ(DbfField(kWakeRecord, "NAME"), "Raleigh");
  EXPECT_EQ(DbfField(kWakeRecord, "CRESS_ID"), "None");
  EXPECT_EQ(DbfField(kRandolphRecord, "CRESS_ID"), "76");
}

TEST_F(MapToolsTest, AValueThatDoesNotFitStoresNothingAndSaysWhichFailed) {
  OpenCounties();
  ClickAt(kRandolphX, kRandolphY);
  ASSERT_EQ(Cell(RowOf("NAME"), 1), "Randolph");
  info_->EditEnabledCheckBox->setChecked(true);
  // A good value before a bad one: neither is stored.
  SetValue("NAME", "Renamed");
  SetValue("BIR74", "many");
  // The window's OK is the panel's: every row is checked first.
  info_->GIS_ControlAttributes->Save();
  ASSERT_EQ(responder_->messages.size(), 1u);
  EXPECT_NE(responder_->messages[0].text.find("BIR74"), std::string::npos) << responder_->messages[0].text;
  Variant v;
  info_->GIS_ControlAttributes->Shape()->GetField("NAME", v);
  EXPECT_EQ(v.ToString(), "Randolph");
  w_->SaveProjectItem->trigger();
  EXPECT_EQ(DbfField(kRandolphRecord, "NAME"), "Randolph");
}

TEST_F(MapToolsTest, IdentifyOnlyInSelectModeAndOnlyNearAShape) {
  OpenCounties();
  w_->pandrag->trigger();
  ClickAt(kWakeX, kWakeY);
  EXPECT_FALSE(info_->isVisible());
  w_->identify->trigger();
  // Below the state's south-west corner: nothing found, the window unchanged.
  w_->gisMouseDown(mbLeft, Qt::NoModifier, 1, w_->gis->GetHeight() - 2);
  EXPECT_FALSE(info_->isVisible());
  ClickAt(kWakeX, kWakeY);
  EXPECT_TRUE(info_->isVisible());
  ClickAt(kRandolphX, kRandolphY);
  EXPECT_EQ(info_->windowTitle().toStdString(), "Shape: " + std::to_string(kRandolphRecord));
  EXPECT_EQ(Cell(RowOf("NAME"), 1), "Randolph");
}

TEST_F(MapToolsTest, ASelectedLayerIndexBeyondTheListIsReported) {
  OpenCounties();
  SelectedLayerIndex = 3;
  ClickAt(kWakeX, kWakeY);
  ASSERT_EQ(responder_->messages.size(), 1u);
  EXPECT_NE(responder_->messages[0].text.find("List index out of bounds (3)"), std::string::npos);
  EXPECT_FALSE(info_->isVisible());
}

TEST_F(MapToolsTest, RemovingOrClosingTheLayerShownClearsTheWindow) {
  OpenCounties();
  ClickAt(kWakeX, kWakeY);
  ASSERT_NE(info_->GIS_ControlAttributes->Layer(), nullptr);
  w_->layerdel->trigger();
  EXPECT_EQ(w_->gis->LayerCount(), 0);
  EXPECT_EQ(info_->GIS_ControlAttributes->Layer(), nullptr);
  EXPECT_EQ(info_->windowTitle().toStdString(), "Shape: nil");
  // Repainting the window reads nothing freed.
  info_->repaint();
  QApplication::processEvents();

  OpenCounties();
  ClickAt(kWakeX, kWakeY);
  ASSERT_NE(info_->GIS_ControlAttributes->Layer(), nullptr);
  w_->CloseProjectItem->trigger();
  EXPECT_EQ(info_->GIS_ControlAttributes->Layer(), nullptr);
  info_->repaint();
}

TEST(InformationWindow, CaptionsAndAShapeOfNone) {
  orvane_test::EnsureOrvaneApplication();
  TInformationWindow info;
  EXPECT_EQ(info.windowTitle().toStdString(), "Information");
  EXPECT_EQ(info.EditEnabledCheckBox->text().toStdString(), "Edit enabled");
  EXPECT_FALSE(info.EditEnabledCheckBox->isChecked());
  EXPECT_EQ(info.SaveDataButton->text().toStdString(), "Savedata");
  EXPECT_FALSE(info.SaveDataButton->isEnabled());
  EXPECT_TRUE(info.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_FALSE(info.isVisible());
  info.ShowShape(nullptr);
  EXPECT_EQ(info.windowTitle().toStdString(), "Shape: nil");
  EXPECT_FALSE(info.isVisible());
}

TEST_F(MapToolsTest, AMultipointFoundIsNeitherFlashedNorShown) {
  const std::string from = std::string(ORVANE_FIXTURES_DIR);
  std::filesystem::copy_file(from + "/shp/baltim_multi.shp", dir_ / "baltim_multi.shp");
  std::filesystem::copy_file(from + "/shp/baltim_multi.shx", dir_ / "baltim_multi.shx");
  std::filesystem::copy_file(from + "/baltim_multi.dbf", dir_ / "baltim_multi.dbf");
  w_->gis->Open(dir_ / "baltim_multi.shp", true);
  w_->gis->FullExtent();
  // The first record is a multipoint of one point at (907, 534) (by ogrinfo).
  auto* layer = dynamic_cast<TGIS_LayerVector*>(w_->gis->LayerAt(0));
  ASSERT_NE(layer, nullptr);
  TGIS_Shape* found = layer->Locate(TGIS_Point{907, 534}, true, 5 / w_->gis->GetZoom());
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->ShapeType(), gisShapeTypeMultiPoint);
  ClickAt(907, 534);
  EXPECT_TRUE(responder_->messages.empty());
  EXPECT_FALSE(info_->isVisible());
  EXPECT_EQ(info_->GIS_ControlAttributes->Layer(), nullptr);
}
