// The legend as a user drives it: rows in drawing order, the Active check
// box with the map repainted once after a quiet second, dragging rows and
// Ctrl with the arrow keys to reorder (down to the saved project), the layer
// properties dialog on a double click or Enter, selection and the idle check.
// Headless; the QApplication comes from the global environment of
// test_control_various_widget.cpp, ticks from a fixed clock.
#include <gtest/gtest.h>

#include <QDialog>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <string>
#include <vector>

#include "GisControlLegendForm.h"
#include "GisIni.h"
#include "GisLayer.h"
#include "GisParams.h"
#include "IniFile.h"
#include "LegendTestUtil.h"
#include "QtModal.h"
#include "common/TempDir.h"

namespace {

using legend_test::LegendFixture;
using legend_test::MemoryLayer;
using Strings = std::vector<std::string>;

class LegendTest : public LegendFixture, public ::testing::Test {};

TEST_F(LegendTest, RowsFollowTheDrawingOrderEitherWay) {
  AddThree();
  EXPECT_EQ(Captions(), (Strings{"A", "B", "C"}));
  legend.SetReverseOrder(false);
  EXPECT_EQ(Captions(), (Strings{"C", "B", "A"}));
  // A layer hidden from the legend gets no row.
  TGIS_LayerVector* hidden = MemoryLayer("H", gisShapeTypePolygon);
  hidden->HideFromLegend = true;
  wnd.Add(hidden);
  legend.Update();
  EXPECT_EQ(Captions(), (Strings{"C", "B", "A"}));
  // Without a viewer there is nothing to list.
  legend.SetGIS_Viewer(nullptr);
  EXPECT_EQ(legend.RowCount(), 0);
}

TEST_F(LegendTest, ThreeActiveTogglesRepaintTheMapOnceAfterAQuietSecond) {
  AddThree();
  legend.SetReverseOrder(false);
  Show();
  std::vector<std::string> told;
  legend.OnLayerActiveChange = [&](QObject* sender, TGIS_LayerAbstract* layer) {
    EXPECT_EQ(sender, &legend);
    told.push_back(layer->Name());
  };
  const int before = wnd.Updates;
  for (int row = 0; row < 3; ++row) {
    QTest::mouseClick(legend.viewport(), Qt::LeftButton, Qt::NoModifier, CheckBox(row));
    Advance(100);
  }
  EXPECT_EQ(told, (Strings{"C", "B", "A"}));
  for (TGIS_LayerAbstract* layer : wnd.Layers()) EXPECT_FALSE(layer->Active) << layer->Name();
  // The layers changed at once; the map waits for a second of quiet.
  EXPECT_TRUE(legend.IsChangeTimerActive());
  Advance(400);  // 500 ms after the last click
  legend.ChangeTimerTick();
  EXPECT_EQ(wnd.Updates, before);
  Advance(499);
  legend.ChangeTimerTick();
  EXPECT_EQ(wnd.Updates, before);
  Advance(1);
  legend.ChangeTimerTick();
  EXPECT_EQ(wnd.Updates, before + 1);
  EXPECT_FALSE(legend.IsChangeTimerActive());
  Advance(500);
  legend.ChangeTimerTick();
  EXPECT_EQ(wnd.Updates, before + 1);
  // Clicking the box again switches the layer back on.
  QTest::mouseClick(legend.viewport(), Qt::LeftButton, Qt::NoModifier, CheckBox(0));
  EXPECT_TRUE(wnd.Layers().back()->Active);
}

TEST_F(LegendTest, SpaceTogglesTheSelectedLayerWithoutTheEvent) {
  AddThree();
  Show();
  int told = 0;
  legend.OnLayerActiveChange = [&](QObject*, TGIS_LayerAbstract*) { ++told; };
  legend.SelectLayer(wnd.Layers()[1]);
  QTest::keyClick(&legend, Qt::Key_Space);
  EXPECT_FALSE(wnd.Layers()[1]->Active);
  EXPECT_EQ(told, 0);
  EXPECT_TRUE(legend.IsChangeTimerActive());
}

TEST_F(LegendTest, ExpandBoxAndKeypadKeysCollapseAndExpandTheRow) {
  AddThree();
  Show();
  TGIS_LayerAbstract* a = wnd.Layers()[0];
  a->ParamsList->GetVectorItem(0)->GetArea()->SetShowLegend(true);
  legend.Update();
  EXPECT_FALSE(a->Collapsed);
  const int expanded = legend.Row(0)->Height();
  EXPECT_GT(expanded, legend.Row(0)->HeaderHeight);
  QTest::mouseClick(legend.viewport(), Qt::LeftButton, Qt::NoModifier, ExpandBox(0));
  EXPECT_TRUE(a->Collapsed);
  EXPECT_EQ(legend.Row(0)->Height(), legend.Row(0)->HeaderHeight);
  // The click also selected the row.
  EXPECT_EQ(legend.SelectedLayer(), a);
  QTest::keyClick(&legend, Qt::Key_Plus, Qt::KeypadModifier);
  EXPECT_FALSE(a->Collapsed);
  EXPECT_EQ(legend.Row(0)->Height(), expanded);
  QTest::keyClick(&legend, Qt::Key_Minus, Qt::KeypadModifier);
  EXPECT_TRUE(a->Collapsed);
  // The main keyboard's minus is no keypad key.
  QTest::keyClick(&legend, Qt::Key_Plus);
  EXPECT_TRUE(a->Collapsed);
}

TEST_F(LegendTest, DroppingTheBottomRowOnTheFirstMakesItTheTopLayer) {
  AddThree();
  legend.SetReverseOrder(false);
  Show();
  int orderChanges = 0;
  legend.OnOrderChange = [&](QObject* sender) {
    EXPECT_EQ(sender, &legend);
    ++orderChanges;
  };
  ASSERT_EQ(Captions(), (Strings{"C", "B", "A"}));
  const QPoint from = Body(2);
  const QPoint to = Body(0);
  QTest::mousePress(legend.viewport(), Qt::LeftButton, Qt::NoModifier, from);
  EXPECT_TRUE(legend.IsDragging());
  EXPECT_EQ(legend.SelectedLayer()->Name(), "A");
  QMouseEvent move(QEvent::MouseMove, QPointF(to), legend.viewport()->mapToGlobal(QPointF(to)), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(legend.viewport(), &move);
  QTest::mouseRelease(legend.viewport(), Qt::LeftButton, Qt::NoModifier, to);
  EXPECT_FALSE(legend.IsDragging());
  EXPECT_EQ(Captions(), (Strings{"A", "C", "B"}));
  EXPECT_EQ(DrawingOrder(), (Strings{"B", "C", "A"}));
  EXPECT_EQ(orderChanges, 1);
  EXPECT_TRUE(legend.IsChangeTimerActive());
}

TEST_F(LegendTest, DroppingBelowTheLastRowMovesToTheEndOfTheList) {
  AddThree();
  Show();
  // Rows A, B, C: the end of the list is the top of the drawing order.
  QTest::mousePress(legend.viewport(), Qt::LeftButton, Qt::NoModifier, Body(0));
  const QPoint below(80, RowTop(2) + legend.Row(2)->Height() + 30);
  QTest::mouseRelease(legend.viewport(), Qt::LeftButton, Qt::NoModifier, below);
  EXPECT_EQ(DrawingOrder(), (Strings{"B", "C", "A"}));
  // A plain click (no drag moves anything) leaves the order alone.
  QTest::mouseClick(legend.viewport(), Qt::LeftButton, Qt::NoModifier, Body(1));
  EXPECT_EQ(DrawingOrder(), (Strings{"B", "C", "A"}));
}

TEST_F(LegendTest, ADraggedRowReachesTheSavedProject) {
  orvane_test::TempDir dir("legend_drag");
  for (const char* ext : {".shp", ".shx", ".dbf"})
    std::filesystem::copy_file(std::string(ORVANE_FIXTURES_DIR) + "/shp-layer/sids" + ext,
                               dir / (std::string("sids") + ext));
  std::string project = "[R0001GIS]\nBackgroundColor=WHITE\n\n";
  int n = 1;
  for (const char* name : {"bottom", "middle", "top"}) {
    project += "[R0001GIS Layer" + std::to_string(n++) + "]\nName=" + name + "\nPath=sids.shp\n\n";
  }
  const std::string path = dir.Write("three.gpr", project);
  wnd.Open(path, true);
  ASSERT_EQ(DrawingOrder(), (Strings{"bottom", "middle", "top"}));
  legend.SetReverseOrder(false);
  Show();
  ASSERT_EQ(Captions().size(), 3u);
  EXPECT_EQ(legend.Row(2)->Layer->Name(), "bottom");

  QTest::mousePress(legend.viewport(), Qt::LeftButton, Qt::NoModifier, Body(2));
  QMouseEvent move(QEvent::MouseMove, QPointF(Body(0)), legend.viewport()->mapToGlobal(QPointF(Body(0))),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(legend.viewport(), &move);
  QTest::mouseRelease(legend.viewport(), Qt::LeftButton, Qt::NoModifier, Body(0));
  wnd.SaveProject(true);

  IniFile ini;
  ini.LoadFromFile(path);
  const auto name = [&](int i) {
    std::string value;
    ini.ReadValue("R0001GIS Layer" + std::to_string(i), "Name", value);
    return value;
  };
  EXPECT_EQ(name(1), "middle");
  EXPECT_EQ(name(2), "top");
  EXPECT_EQ(name(3), "bottom");
}

TEST_F(LegendTest, CtrlArrowsMoveTheSelectedLayerInTheDrawingOrder) {
  AddThree();
  legend.SetReverseOrder(false);
  Show();
  int orderChanges = 0;
  legend.OnOrderChange = [&](QObject*) { ++orderChanges; };
  // C is already on top.
  legend.SelectLayer(wnd.Get("C"));
  QTest::keyClick(&legend, Qt::Key_Up, Qt::ControlModifier);
  EXPECT_EQ(DrawingOrder(), (Strings{"A", "B", "C"}));
  EXPECT_EQ(Captions(), (Strings{"C", "B", "A"}));
  // A moves up a row: one step up in the drawing order.
  legend.SelectLayer(wnd.Get("A"));
  QTest::keyClick(&legend, Qt::Key_Up, Qt::ControlModifier);
  EXPECT_EQ(DrawingOrder(), (Strings{"B", "A", "C"}));
  EXPECT_EQ(Captions(), (Strings{"C", "A", "B"}));
  // Ctrl+Home takes it to the top.
  QTest::keyClick(&legend, Qt::Key_Home, Qt::ControlModifier);
  EXPECT_EQ(DrawingOrder(), (Strings{"B", "C", "A"}));
  EXPECT_EQ(legend.SelectedLayer(), wnd.Get("A"));
  EXPECT_GE(orderChanges, 2);
  EXPECT_TRUE(legend.IsChangeTimerActive());

  // Listed bottom first, Ctrl+Down moves a layer up in the drawing order.
  legend.SetReverseOrder(true);
  legend.SelectLayer(wnd.Get("B"));
  QTest::keyClick(&legend, Qt::Key_Down, Qt::ControlModifier);
  EXPECT_EQ(DrawingOrder(), (Strings{"C", "B", "A"}));
  EXPECT_EQ(Captions(), (Strings{"C", "B", "A"}));
  // Shift or Alt with an arrow do nothing.
  QTest::keyClick(&legend, Qt::Key_Down, Qt::ShiftModifier);
  QTest::keyClick(&legend, Qt::Key_Down, Qt::AltModifier);
  EXPECT_EQ(DrawingOrder(), (Strings{"C", "B", "A"}));
  EXPECT_EQ(legend.SelectedLayer(), wnd.Get("B"));
}

TEST_F(LegendTest, PlainArrowsWalkTheSelectionWithinTheRows) {
  AddThree();
  Show();
  struct Step {
    Qt::Key key;
    const char* selected;
  };
  // From no selection, Down takes the first row; steps stop at both ends.
  for (const Step& s : {Step{Qt::Key_Down, "A"}, Step{Qt::Key_Down, "B"}, Step{Qt::Key_PageDown, "C"},
                        Step{Qt::Key_Down, "C"}, Step{Qt::Key_Up, "B"}, Step{Qt::Key_Home, "A"},
                        Step{Qt::Key_Up, "A"}, Step{Qt::Key_End, "C"}, Step{Qt::Key_PageUp, "A"}}) {
    QTest::keyClick(&legend, s.key);
    ASSERT_NE(legend.SelectedLayer(), nullptr);
    EXPECT_EQ(legend.SelectedLayer()->Name(), s.selected);
  }
  EXPECT_EQ(DrawingOrder(), (Strings{"A", "B", "C"}));
}

TEST_F(LegendTest, DoubleClickAndEnterOpenTheLayerPropertiesDialog) {
  AddThree();
  Show();
  std::vector<std::string> titles;
  std::vector<TGIS_LayerAbstract*> changed;
  QObject* changeSender = nullptr;
  legend.OnLayerParamsChange = [&](QObject* sender, TGIS_LayerAbstract* layer) {
    changeSender = sender;
    changed.push_back(layer);
  };
  {
    TScopedModalHook hook([&](QDialog& d) {
      titles.push_back(d.windowTitle().toStdString());
      // The user changes the caption and presses OK.
      auto& form = dynamic_cast<TGIS_ControlLegendForm&>(d);
      EXPECT_EQ(form.parent(), &legend);
      form.Logic().Caption = "renamed " + form.Logic().Layer->Name();
      form.btnOKClick();
    });
    QTest::mouseDClick(legend.viewport(), Qt::LeftButton, Qt::NoModifier, Body(1));
    ASSERT_EQ(titles, (Strings{"Vector: B"}));
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0], wnd.Get("B"));
    EXPECT_NE(changeSender, &legend);  // the dialog tells
    // The legend shows what the dialog wrote back.
    EXPECT_EQ(legend.Row(1)->Caption, "renamed B");

    legend.SelectLayer(wnd.Get("C"));
    QTest::keyClick(&legend, Qt::Key_Return);
    EXPECT_EQ(titles.size(), 2u);
    EXPECT_EQ(titles.back(), "Vector: C");
    // A double click on a box opens nothing.
    QTest::mouseDClick(legend.viewport(), Qt::LeftButton, Qt::NoModifier, ExpandBox(0));
    EXPECT_EQ(titles.size(), 2u);
  }

  // Without Params allowed neither opens it.
  legend.SetOptions(gisControlLegendAllOptions & ~gisControlLegendAllowParams);
  {
    int opened = 0;
    TScopedModalHook hook([&](QDialog& d) {
      ++opened;
      d.reject();
    });
    QTest::mouseDClick(legend.viewport(), Qt::LeftButton, Qt::NoModifier, Body(0));
    QTest::keyClick(&legend, Qt::Key_Return);
    EXPECT_EQ(opened, 0);
  }
}

TEST_F(LegendTest, OnShowDialogReplacesTheBuiltInDialog) {
  AddThree();
  Show();
  std::vector<TGIS_LayerAbstract*> asked;
  legend.OnShowDialog = [&](QObject* sender, TGIS_LayerAbstract* layer) {
    EXPECT_EQ(sender, &legend);
    asked.push_back(layer);
  };
  int opened = 0;
  TScopedModalHook hook([&](QDialog& d) {
    ++opened;
    d.reject();
  });
  QTest::mouseDClick(legend.viewport(), Qt::LeftButton, Qt::NoModifier, Body(2));
  QTest::keyClick(&legend, Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(opened, 0);
  EXPECT_EQ(asked, (std::vector<TGIS_LayerAbstract*>{wnd.Get("C"), wnd.Get("C")}));
}

TEST_F(LegendTest, SelectionFollowsOptionsAndTellsBeforeItChanges) {
  AddThree();
  Show();
  std::vector<std::string> told;
  int clicks = 0;
  legend.OnLayerSelect = [&](QObject*, TGIS_LayerAbstract* layer) {
    // Told before the change: the old selection is still in place.
    told.push_back((layer ? layer->Name() : "nil") + "/" +
                   (legend.SelectedLayer() ? legend.SelectedLayer()->Name() : "nil"));
  };
  legend.OnClick = [&](QObject*) {
    ++clicks;
    EXPECT_NE(legend.SelectedLayer(), nullptr);
  };
  QTest::mouseClick(legend.viewport(), Qt::LeftButton, Qt::NoModifier, Body(0));
  QTest::mouseClick(legend.viewport(), Qt::LeftButton, Qt::NoModifier, Body(0));
  QTest::mouseClick(legend.viewport(), Qt::LeftButton, Qt::NoModifier, Body(2));
  EXPECT_EQ(told, (Strings{"A/nil", "C/A"}));
  EXPECT_EQ(clicks, 3);

  // Without Select (and without Move and Params) clicks select nothing.
  legend.SetOptions(gisControlLegendAllowActive | gisControlLegendAllowExpand);
  EXPECT_FALSE(legend.GetOptions() & gisControlLegendAllowSelect);
  QTest::mouseClick(legend.viewport(), Qt::LeftButton, Qt::NoModifier, Body(1));
  QTest::keyClick(&legend, Qt::Key_Home);
  EXPECT_EQ(legend.SelectedLayer(), wnd.Get("C"));
  EXPECT_EQ(told.size(), 2u);
  // Move alone brings Select with it.
  legend.SetOptions(gisControlLegendAllowMove);
  EXPECT_EQ(legend.GetOptions(), gisControlLegendAllowMove | gisControlLegendAllowSelect);
  legend.SetOptions(gisControlLegendAllowParams);
  EXPECT_EQ(legend.GetOptions(), gisControlLegendAllowParams | gisControlLegendAllowSelect);
  // Without Active the check box only selects.
  legend.SetOptions(gisControlLegendAllowSelect);
  QTest::mouseClick(legend.viewport(), Qt::LeftButton, Qt::NoModifier, CheckBox(0));
  EXPECT_TRUE(wnd.Get("A")->Active);
  EXPECT_EQ(legend.SelectedLayer(), wnd.Get("A"));
}

TEST_F(LegendTest, TheIdleCheckRebuildsOnLayerChangesAndDeselectsARemovedLayer) {
  AddThree();
  Show();
  legend.InitiateAction();
  const T_LegendLayer* row = legend.Row(0);
  // Nothing changed: the rows stay.
  legend.InitiateAction();
  EXPECT_EQ(legend.Row(0), row);

  // A new layer is listed at the next check, also one hidden from the legend
  // (it counts in the check by itself).
  TGIS_LayerVector* hidden = MemoryLayer("H", gisShapeTypePolygon);
  hidden->HideFromLegend = true;
  wnd.Add(hidden);
  legend.InitiateAction();
  EXPECT_NE(legend.Row(0), row);
  EXPECT_EQ(legend.RowCount(), 3);
  wnd.Add(MemoryLayer("D", gisShapeTypePolygon));
  legend.InitiateAction();
  EXPECT_EQ(Captions(), (Strings{"A", "B", "C", "D"}));

  // The selected layer goes: the next check deselects it.
  std::vector<TGIS_LayerAbstract*> told;
  legend.OnLayerSelect = [&](QObject*, TGIS_LayerAbstract* layer) { told.push_back(layer); };
  legend.SelectLayer(wnd.Get("B"));
  wnd.Delete("B");
  // Until then its row is inert: it draws and answers without its layer.
  EXPECT_EQ(legend.Row(1)->GetLayer(), nullptr);
  EXPECT_EQ(legend.Row(1)->Height(), legend.Row(1)->HeaderHeight);
  legend.viewport()->repaint();
  legend.InitiateAction();
  EXPECT_EQ(legend.SelectedLayer(), nullptr);
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[1], nullptr);
  EXPECT_EQ(Captions(), (Strings{"A", "C", "D"}));
}

TEST_F(LegendTest, TheIdleCheckKeepsTheProjectCurrentOnLayerChangesOnly) {
  orvane_test::TempDir dir("legend_idle");
  for (const char* ext : {".shp", ".shx", ".dbf"})
    std::filesystem::copy_file(std::string(ORVANE_FIXTURES_DIR) + "/shp-layer/sids" + ext,
                               dir / (std::string("sids") + ext));
  const std::string path = dir.Write("one.gpr", "[R0001GIS]\nBackgroundColor=WHITE\n\n"
                                                "[R0001GIS Layer1]\nName=sids\nPath=sids.shp\n\n");
  wnd.Open(path, true);
  ASSERT_NE(wnd.ProjectFile, nullptr);
  legend.Update();
  legend.InitiateAction();
  const auto stored = [&] {
    std::string value;
    wnd.ProjectFile->Content().ReadValue("R0001GIS", "BackgroundColor", value);
    return value;
  };
  wnd.SetColor(0x0000FF);
  // A zoom alone writes nothing into the project.
  wnd.SetZoom(wnd.GetZoom() * 2);
  legend.InitiateAction();
  EXPECT_EQ(stored(), "WHITE");
  // A layer switched off: the viewer's keys are written.
  wnd.Layers()[0]->Active = false;
  legend.InitiateAction();
  EXPECT_NE(stored(), "WHITE");
  EXPECT_FALSE(stored().empty());
}

TEST_F(LegendTest, ADestroyedMapWindowLeavesTheLegendWithoutViewer) {
  auto* other = new legend_test::CountingWnd();
  other->Add(MemoryLayer("X", gisShapeTypePolygon));
  legend.SetGIS_Viewer(other);
  Show();
  EXPECT_EQ(legend.RowCount(), 1);
  // A change waits for the quiet second when the window goes.
  QTest::mouseClick(legend.viewport(), Qt::LeftButton, Qt::NoModifier, CheckBox(0));
  EXPECT_EQ(legend.SelectedLayer(), other->Get("X"));
  EXPECT_TRUE(legend.IsChangeTimerActive());
  delete other;
  EXPECT_EQ(legend.GetGIS_Viewer(), nullptr);
  EXPECT_EQ(legend.SelectedLayer(), nullptr);
  // The pending repaint has no map left to ask.
  EXPECT_FALSE(legend.IsChangeTimerActive());
  Advance(2000);
  legend.ChangeTimerTick();
  // Paint, idle check, clicks and keys find no viewer and do nothing.
  legend.viewport()->repaint();
  legend.InitiateAction();
  QTest::mouseClick(legend.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(40, 8));
  QTest::keyClick(&legend, Qt::Key_Down, Qt::ControlModifier);
  legend.Update();
  EXPECT_EQ(legend.RowCount(), 0);
}

TEST_F(LegendTest, CornerZonesMoveTheSelectionAndScrollByHalfAPage) {
  for (int i = 0; i < 30; ++i) wnd.Add(MemoryLayer("L" + std::to_string(i), gisShapeTypePolygon));
  legend.resize(200, 120);
  legend.SetReverseOrder(false);
  Show();
  ASSERT_GT(legend.ContentHeight(), legend.viewport()->height());
  const int w = legend.width();
  const int h = legend.height();
  // Half a client height down, and not past the last row.
  QTest::mouseClick(legend.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(w - 8, h - 8));
  EXPECT_EQ(legend.ScrollOffset(), -(legend.viewport()->height() / 2));
  for (int i = 0; i < 40; ++i)
    QTest::mouseClick(legend.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(w - 8, h - 8));
  EXPECT_EQ(legend.ScrollOffset(), -(legend.ContentHeight() - legend.viewport()->height()));
  for (int i = 0; i < 40; ++i) QTest::mouseClick(legend.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(w - 8, 8));
  EXPECT_EQ(legend.ScrollOffset(), 0);
  // Beside the scrolling corners: Ctrl+Up and Ctrl+Down.
  legend.SelectLayer(wnd.Get("L0"));
  QTest::mouseClick(legend.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(w - 26, 8));
  EXPECT_EQ(wnd.Layers()[1]->Name(), "L0");
  QTest::mouseClick(legend.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(w - 26, h - 8));
  EXPECT_EQ(wnd.Layers()[0]->Name(), "L0");
}

TEST_F(LegendTest, KeyStepsScrollTheSelectionIntoView) {
  for (int i = 0; i < 30; ++i) wnd.Add(MemoryLayer("L" + std::to_string(i), gisShapeTypePolygon));
  legend.resize(200, 120);
  legend.Update();
  Show();
  QTest::keyClick(&legend, Qt::Key_End);
  EXPECT_EQ(legend.SelectedLayer(), wnd.Get("L29"));
  EXPECT_LT(legend.ScrollOffset(), 0);
  QTest::keyClick(&legend, Qt::Key_Home);
  EXPECT_EQ(legend.ScrollOffset(), 0);
}

TEST_F(LegendTest, F1AsksForHelpWithTheControlsName) {
  Show();
  std::string asked;
  legend.OnHelp = [&](QObject* sender, const std::string& name) {
    EXPECT_EQ(sender, &legend);
    asked = name;
  };
  QTest::keyClick(&legend, Qt::Key_F1);
  EXPECT_EQ(asked, legend.objectName().toStdString());
}

}  // namespace
