// The main window while its map paints a labelled layer long enough to poll
// for Esc: a menu command chosen from the keyboard meanwhile (Alt+F, O)
// runs once the paint is over, not inside it, where closing the map would
// free the layers being drawn; a layer removed by a call made meanwhile is
// freed once the paint is over.
#include <QCoreApplication>
#include <QKeyEvent>
#include <QWindow>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "Clock.h"
#include "GisLayerSHP.h"
#include "GisViewerWnd.h"
#include "app/AppTestUtil.h"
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
