// The main window while its map paints a labelled layer long enough to poll
// for Esc: a menu command chosen from the keyboard meanwhile (Alt+F, O)
// runs once the paint is over, not inside it, where closing the map would
// free the layers being drawn; a layer removed by a call made meanwhile is
// freed once the paint is over; clicks and keys made through the window
// system during a paint each take effect once after it, in the order made,
// on the widget they were made on; only Esc acts at once, and stops the paint.
#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QWindow>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Clock.h"
#include "GisControlLegend.h"
#include "GisLayerSHP.h"
#include "GisViewerWnd.h"
#include "app/AppTestUtil.h"
#include "common/WindowSystemInput.h"
#include "main-window/MainWindow.h"
#include "viewer/BusyPaintTestUtil.h"

using orvane_test::AppTest;
using orvane_test::CopyFolderFiles;
using orvane_test::RunningClock;
using orvane_test::SamplesDir;

namespace {

// A shapefile layer that tells when it is freed.
class TFreeNoticingLayer : public TGIS_LayerSHP {
 public:
  explicit TFreeNoticingLayer(bool& freed) : freed_(freed) {}
  ~TFreeNoticingLayer() override { freed_ = true; }

 private:
  bool& freed_;
};

void Type(QWindow* window, Qt::Key key, Qt::KeyboardModifiers modifiers, const QString& text) {
  QCoreApplication::postEvent(window, new QKeyEvent(QEvent::KeyPress, key, modifiers, text));
  QCoreApplication::postEvent(window, new QKeyEvent(QEvent::KeyRelease, key, modifiers, text));
}

}  // namespace

class MainWindowBusyPaintTest : public AppTest {};

TEST_F(MainWindowBusyPaintTest, OpenChosenFromTheKeyboardDuringAPaintRunsAfterIt) {
  const std::string folder = dir_ / "samples";
  CopyFolderFiles(SamplesDir(), folder);
  TMainWindow w;
  w.show();
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  w.gis->Open(folder + "/north_carolina.gpr", true);
  ASSERT_FALSE(w.gis->IsEmpty());
  const int layers = w.gis->LayerCount();
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();

  responder_->fileAnswers.push_back(std::nullopt);  // the user cancels the Open dialog
  auto previous = SetClock(std::make_shared<RunningClock>());
  int paints = 0;
  int polls = 0;
  std::size_t dialogsInPaint = 99;
  int layersAfterPaint = -1;
  w.gis->OnBeforePaint = [&](TGIS_Viewer*) { ++paints; };
  w.gis->OnAfterPaint = [&](TGIS_Viewer* v) {
    if (paints != 1) return;
    dialogsInPaint = responder_->fileDialogs.size();
    layersAfterPaint = v->LayerCount();
  };
  w.gis->HourglassPollHook = [&] {
    if (paints == 1 && polls++ == 0) {
      Type(w.windowHandle(), Qt::Key_F, Qt::AltModifier, "f");
      Type(w.windowHandle(), Qt::Key_O, Qt::NoModifier, "o");
    }
    QCoreApplication::processEvents();
  };
  w.gis->Update();
  for (int i = 0; i < 20 && responder_->fileDialogs.empty(); ++i) {
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  SetClock(previous);
  w.gis->HourglassPollHook = nullptr;

  EXPECT_GE(polls, 1);
  EXPECT_EQ(dialogsInPaint, 0u) << "the command ran inside the paint";
  EXPECT_EQ(layersAfterPaint, layers) << "the map was closed under its paint";
  // Afterwards the command ran once: the map closed and the dialog was asked.
  EXPECT_EQ(responder_->fileDialogs.size(), 1u);
  EXPECT_TRUE(w.gis->IsEmpty());
}

// Remove Layer reached while the map paints the layer (a call queued before
// the paint and run at one of its polls): the layer leaves the map at once
// and is freed when the paint is over, not under the paint drawing it.
TEST_F(MainWindowBusyPaintTest, ALayerRemovedDuringItsPaintIsFreedAfterThePaint) {
  const std::string folder = dir_ / "data";
  CopyFolderFiles(std::string(ORVANE_FIXTURES_DIR) + "/shp-layer", folder);
  TMainWindow w;
  w.show();
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  bool freed = false;
  auto* layer = new TFreeNoticingLayer(freed);
  layer->SetPath(folder + "/sids.shp");
  w.gis->Add(layer);
  w.gis->FullExtent();
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  SelectedLayerIndex = 0;

  auto previous = SetClock(std::make_shared<RunningClock>());
  int polls = 0;
  bool removedInPaint = false;
  bool freedInPaint = false;
  w.gis->HourglassPollHook = [&] {
    if (polls++ > 0 || !w.gis->IsPainting()) return;
    w.layerdelClick();
    removedInPaint = w.gis->LayerCount() == 0;
    freedInPaint = freed;
  };
  w.gis->Update();
  w.gis->repaint();
  SetClock(previous);
  w.gis->HourglassPollHook = nullptr;

  ASSERT_GE(polls, 1) << "the paint did not poll";
  EXPECT_TRUE(removedInPaint);
  EXPECT_FALSE(freedInPaint) << "the layer was freed under the paint drawing it";
  EXPECT_TRUE(freed) << "the layer was not freed after the paint";
  EXPECT_EQ(w.gis->LayerCount(), 0);
}

// ---------------------------------------------------------------------------
// Clicks and keys made during a paint

namespace {

class HeldInputTest : public MainWindowBusyPaintTest {
 protected:
  void SetUp() override {
    MainWindowBusyPaintTest::SetUp();
    CopyFolderFiles(SamplesDir(), dir_ / "samples");
    w_ = std::make_unique<TMainWindow>();
    w_->show();
    Settle();
  }
  void OpenProject() {
    // As the window's own commands do before the map closes.
    w_->ForgetLegendSelection();
    w_->gis->Open(dir_ / "samples/north_carolina.gpr", true);
    w_->Legend->Update();
    Settle();
    ASSERT_EQ(w_->gis->LayerCount(), 2);
    ASSERT_EQ(w_->Legend->RowCount(), 2);
  }
  void TearDown() override {
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    w_.reset();
    MainWindowBusyPaintTest::TearDown();
  }

  static void Settle() {
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
  }

  // Makes the input during a paint of the map, one step at each of its
  // polls; the paint goes on to its end, and what the input started then runs.
  void DuringAPaint(const std::vector<std::function<void()>>& steps) {
    auto previous = SetClock(std::make_shared<RunningClock>());
    std::size_t polls = 0;
    w_->gis->HourglassPollHook = [&] {
      if (polls < steps.size() && w_->gis->IsPainting()) {
        steps[polls]();
        ranInPaint_ = Ran();
      }
      ++polls;
      QCoreApplication::processEvents();
    };
    w_->gis->Update();
    w_->gis->repaint();
    SetClock(previous);
    w_->gis->HourglassPollHook = nullptr;
    ASSERT_GE(polls, steps.size()) << "the paint did not poll often enough";
    Settle();
  }

  // What the input has done so far, to tell that none of it ran in the paint.
  std::string Ran() const {
    std::string ran = std::to_string(w_->gis->LayerCount()) + " layers, " + Order() + ", zoom " +
                      std::to_string(static_cast<double>(w_->gis->GetZoom()));
    if (w_->Legend->SelectedLayer() != nullptr) ran += ", selected " + w_->Legend->SelectedLayer()->Name();
    if (QApplication::activePopupWidget() != nullptr) ran += ", a menu open";
    return ran;
  }

  std::string Order() const {
    std::string order;
    for (int i = 0; i < w_->gis->LayerCount(); ++i) order += w_->gis->LayerAt(i)->Name() + " ";
    return order;
  }

  // A click through the window system, or as Qt hands one to the window.
  enum class Path { WindowSystem, Window };
  static constexpr Path kPaths[] = {Path::WindowSystem, Path::Window};
  void Click(QWidget* widget, QPoint at) const {
    if (path_ == Path::WindowSystem)
      orvane_test::WindowSystemClick(widget, at);
    else
      orvane_test::WindowClick(widget, at);
  }
  void Click(QWidget* widget) const { Click(widget, widget->rect().center()); }

  QWidget* Legend() const { return w_->Legend->viewport(); }
  QPoint LegendRow(int row) const {
    int top = w_->Legend->ScrollOffset();
    for (int i = 0; i < row; ++i) top += w_->Legend->Row(i)->Height();
    return QPoint(80, top + w_->Legend->Row(row)->HeaderHeight / 2);
  }
  TGIS_LayerAbstract* LayerOfRow(int row) const { return w_->Legend->Row(row)->GetLayer(); }
  QWidget* Button(QAction* action) const { return w_->toolbar_gisops->widgetForAction(action); }

  std::unique_ptr<TMainWindow> w_;
  std::string ranInPaint_;
  Path path_ = Path::WindowSystem;
};

}  // namespace

// A legend row, then Remove Layer: the layer clicked leaves the map.
TEST_F(HeldInputTest, ALegendRowThenRemoveLayerRemovesThatLayer) {
  for (const Path path : kPaths) {
    for (const int row : {1, 0}) {
      SCOPED_TRACE(testing::Message() << "path " << static_cast<int>(path) << ", row " << row);
      path_ = path;
      OpenProject();  // the map whole again
      const std::string other = LayerOfRow(1 - row)->Name();
      const std::string before = Ran();
      DuringAPaint({[&] { Click(Legend(), LegendRow(row)); }, [&] { Click(Button(w_->layerdel)); }});
      EXPECT_EQ(ranInPaint_, before) << "input ran inside the paint";
      ASSERT_EQ(w_->gis->LayerCount(), 1) << Ran();
      EXPECT_EQ(w_->gis->LayerAt(0)->Name(), other);
      EXPECT_FALSE(w_->Legend->IsDragging());
    }
  }
}

// A lower legend row, then the File menu: the row is selected, the menu
// opens, and the drawing order stays.
TEST_F(HeldInputTest, ALegendRowThenTheFileMenuOpensTheMenuAndMovesNothing) {
  for (const Path path : kPaths) {
    SCOPED_TRACE(static_cast<int>(path));
    path_ = path;
    OpenProject();
    const std::string order = Order();
    const std::string clicked = LayerOfRow(1)->Name();
    const QRect file = w_->menuBar()->actionGeometry(w_->FileMenu->menuAction());
    DuringAPaint({[&] { Click(Legend(), LegendRow(1)); }, [&] { Click(w_->menuBar(), file.center()); }});
    EXPECT_EQ(Order(), order) << "the legend took the menu's click for the end of a drag";
    ASSERT_NE(w_->Legend->SelectedLayer(), nullptr);
    EXPECT_EQ(w_->Legend->SelectedLayer()->Name(), clicked);
    EXPECT_FALSE(w_->Legend->IsDragging());
    EXPECT_EQ(QApplication::activePopupWidget(), w_->FileMenu) << "the File menu did not open";
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    Settle();
  }
}

// Two tool bar buttons: each acts once, in the order clicked.
TEST_F(HeldInputTest, TwoToolBarButtonsEachActOnceInOrder) {
  for (const Path path : kPaths) {
    SCOPED_TRACE(static_cast<int>(path));
    path_ = path;
    OpenProject();
    const double zoom = static_cast<double>(w_->gis->GetZoom());
    DuringAPaint({[&] { Click(Button(w_->ZoomInButton)); }, [&] { Click(Button(w_->ZoomInButton)); }});
    EXPECT_DOUBLE_EQ(static_cast<double>(w_->gis->GetZoom()), zoom * 4) << "not two zooms by 2";

    for (const bool panLast : {true, false}) {
      SCOPED_TRACE(panLast);
      QAction* first = panLast ? w_->zoombox : w_->pandrag;
      QAction* second = panLast ? w_->pandrag : w_->zoombox;
      DuringAPaint({[&] { Click(Button(first)); }, [&] { Click(Button(second)); }});
      EXPECT_EQ(w_->gis->GetMode(), panLast ? gisDrag : gisZoom);
      EXPECT_TRUE(second->isChecked());
      EXPECT_FALSE(first->isChecked());
    }
  }
}

// A key on the legend (Down: the next row), then Remove Layer: the row the
// key selected leaves the map, not the one selected before.
TEST_F(HeldInputTest, AKeyThenAClickActInTheOrderMade) {
  for (const Path path : kPaths) {
    SCOPED_TRACE(static_cast<int>(path));
    path_ = path;
    OpenProject();
    orvane_test::WindowSystemClick(Legend(), LegendRow(0));
    Settle();
    ASSERT_EQ(w_->Legend->SelectedLayer(), LayerOfRow(0));
    ASSERT_TRUE(w_->Legend->hasFocus());
    const std::string stays = LayerOfRow(0)->Name();
    const std::string before = Ran();
    DuringAPaint({[&] { orvane_test::WindowSystemKey(w_->windowHandle(), Qt::Key_Down); },
                  [&] { Click(Button(w_->layerdel)); }});
    EXPECT_EQ(ranInPaint_, before) << "input ran inside the paint";
    ASSERT_EQ(w_->gis->LayerCount(), 1) << Ran();
    EXPECT_EQ(w_->gis->LayerAt(0)->Name(), stays);
  }
}

// Esc typed during a paint, through the window system or posted to the
// window as Qt hands a key on: the input of the window is held, but Esc
// still stops the paint at the poll that sees it.
TEST_F(HeldInputTest, EscDuringAPaintStopsIt) {
  OpenProject();
  // A whole paint polls more than twice.
  int paintPolls = 0;
  bool interrupted = false;
  w_->gis->OnAfterPaint = [&](TGIS_Viewer* v) { interrupted = interrupted || v->IsInterrupted(); };
  DuringAPaint({[&] { ++paintPolls; }, [&] { ++paintPolls; }, [&] { ++paintPolls; }});
  ASSERT_EQ(paintPolls, 3);
  ASSERT_FALSE(interrupted);

  for (const bool windowSystem : {true, false}) {
    SCOPED_TRACE(windowSystem ? "window system" : "posted");
    OpenProject();
    w_->gis->OnAfterPaint = [&](TGIS_Viewer* v) { interrupted = interrupted || v->IsInterrupted(); };
    int pollsAfterEsc = -1;
    auto previous = SetClock(std::make_shared<RunningClock>());
    w_->gis->HourglassPollHook = [&] {
      if (!w_->gis->IsPainting()) return;
      if (pollsAfterEsc >= 0) {
        ++pollsAfterEsc;
      } else if (windowSystem) {
        orvane_test::WindowSystemKey(w_->windowHandle(), Qt::Key_Escape);
        pollsAfterEsc = 0;
      } else {
        Type(w_->windowHandle(), Qt::Key_Escape, Qt::NoModifier, QString());
        pollsAfterEsc = 0;
      }
      QCoreApplication::processEvents();
    };
    w_->gis->Update();
    w_->gis->repaint();
    SetClock(previous);
    w_->gis->HourglassPollHook = nullptr;
    w_->gis->OnAfterPaint = nullptr;
    Settle();  // what the paint held is delivered here, not in the next test
    EXPECT_TRUE(interrupted) << "Esc did not stop the paint";
    EXPECT_EQ(pollsAfterEsc, 0) << "the paint went on polling after Esc";
    EXPECT_EQ(w_->gis->LayerCount(), 2);
    interrupted = false;
  }
}
