// The hourglass's Esc poll inside a paint of the map window: a labelled
// shapefile layer shakes the hourglass for every record it reads, and a
// repaint of the same window that is pending meanwhile must wait for the
// paint to end instead of painting the window again inside it.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLabel>
#include <QPaintEvent>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>
#include <string>

#include "Clock.h"
#include "GisLayerSHP.h"
#include "GisParams.h"
#include "GisShape.h"
#include "common/TempDir.h"
#include "BusyPaintTestUtil.h"
#include "WndTestUtil.h"

namespace {

const bool kApplication = orvane_test::EnsureWidgetApplication();

using orvane_test::CountingLabel;
using orvane_test::Pump;
using orvane_test::RunningClock;
using orvane_test::WriteTiledSquares;

TEST(MapWindowBusyPaint, ARepaintPendingWhileALabelledLayerPaintsWaitsForThePaintsEnd) {
  ASSERT_TRUE(kApplication);
  orvane_test::TempDir dir("busy_paint");
  const std::string path = WriteTiledSquares(dir, 10, 6);

  QWidget top;
  auto* layout = new QVBoxLayout(&top);
  auto* wnd = new TGIS_ViewerWnd;
  auto* status = new CountingLabel("ready");
  layout->addWidget(wnd);
  layout->addWidget(status);
  top.resize(400, 300);
  top.show();
  Pump();

  auto previous = SetClock(std::make_shared<RunningClock>());
  wnd->Open(path, true);
  wnd->Get("tiles")->GetParams()->GetLabel()->SetField("NAME");
  // Another part of the same window asks to be repainted once the map's
  // paint has begun, as a status line set meanwhile does.
  int paints = 0;
  int statusPaintsInMapPaint = -1;
  // The paint must really poll, or the test would show nothing.
  int pollsInFirstPaint = 0;
  wnd->HourglassPollHook = [&] {
    if (paints == 1) ++pollsInFirstPaint;
    QCoreApplication::processEvents();
  };
  wnd->OnBeforePaint = [&](TGIS_Viewer*) {
    ++paints;
    if (paints == 1) {
      status->setText("busy");
      statusPaintsInMapPaint = status->Paints;
    }
  };
  wnd->OnAfterPaint = [&](TGIS_Viewer*) {
    if (paints == 1) {
      EXPECT_EQ(status->Paints, statusPaintsInMapPaint) << "the status line painted inside the map's paint";
    }
  };
  wnd->Update();
  Pump();
  Pump();
  SetClock(previous);

  EXPECT_GE(paints, 1);
  EXPECT_GE(pollsInFirstPaint, 1);
  // The held repaint came afterwards.
  EXPECT_GT(status->Paints, statusPaintsInMapPaint);
}

}  // namespace
