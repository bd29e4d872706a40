// The scale bar as a widget: its settings, what it paints over a viewer and
// over none, its repaint when the viewer's view changes, a window viewer that
// goes away, and drawing into a foreign device. Headless.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPicture>

#include <memory>

#include "Assert.h"
#include "GisControlScale.h"
#include "GisViewerWnd.h"
#include "ViewerTestUtil.h"

namespace {

const QColor kBackground(250, 240, 200);
const QColor kFirst(220, 0, 0);
const QColor kSecond(0, 200, 0);

TColor ToTColor(const QColor& c) {
  return static_cast<TColor>(c.red()) | static_cast<TColor>(c.green()) << 8 | static_cast<TColor>(c.blue()) << 16;
}

bool Near(const QColor& a, const QColor& b) {
  return std::abs(a.red() - b.red()) < 8 && std::abs(a.green() - b.green()) < 8 && std::abs(a.blue() - b.blue()) < 8;
}

// Pixels of the image of a colour, in a horizontal band.
int CountColour(const QImage& image, const QColor& colour, int top = 0, int bottom = -1) {
  if (bottom < 0) bottom = image.height();
  int n = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = 0; x < image.width(); ++x)
      if (Near(image.pixelColor(x, y), colour)) ++n;
  return n;
}

// A 300 x 60 bar in red and green sections over a light background, under a
// metre viewer zoomed to one pixel per metre.
class ScaleBarWidget : public ::testing::Test {
 protected:
  void SetUp() override {
    v.SetClientSize(400, 300);
    v.Units.SetType(gisUnitsTypeMeter);
    v.Add(new FixedLayer("square", GisMakeExtent(0, 0, 1e6, 1e6)));
    v.SetRestrictedDrag(false);
    v.SetZoom(1);
    bar.resize(300, 60);
    QPalette p = bar.palette();
    p.setColor(QPalette::Window, kBackground);
    bar.setPalette(p);
    bar.DividerColor1 = ToTColor(kFirst);
    bar.DividerColor2 = ToTColor(kSecond);
  }
  ExposedViewer v;
  TGIS_ControlScale bar;
};

TEST(ScaleBarSettings, DividersAreLimited) {
  TGIS_ControlScale bar;
  EXPECT_EQ(bar.GetDividers(), 5);
  struct Case {
    std::int32_t given, stored;
  };
  for (const Case& c : {Case{0, 1}, Case{-4, 1}, Case{1, 1}, Case{7, 7}, Case{100, 100}, Case{101, 50}, Case{150, 50}}) {
    bar.SetDividers(c.given);
    EXPECT_EQ(bar.GetDividers(), c.stored) << c.given;
  }
}

TEST(ScaleBarSettings, UnitsComeFromTheTableOrAreGivenByTheirFactor) {
  TGIS_ControlScale bar;
  EXPECT_EQ(bar.GetUnitsType(), gisUnitsTypeMeter);
  EXPECT_EQ(bar.GetUnits().Factor(), 1);
  EXPECT_EQ(bar.DividerColor1, 0u);
  EXPECT_EQ(bar.DividerColor2, 0xFFFFFFu);
  EXPECT_EQ(bar.GetUnitsTxt(), "");

  bar.SetUnitsType(gisUnitsTypeMileNautical);
  EXPECT_EQ(bar.GetUnitsType(), gisUnitsTypeMileNautical);
  EXPECT_EQ(bar.GetUnits().Factor(), 1852);
  bar.SetUnitsFactor(gisUnitsTypeLinear, 1609.344L);
  EXPECT_EQ(bar.GetUnitsType(), gisUnitsTypeLinear);
  EXPECT_EQ(bar.GetUnits().Factor(), 1609.344L);
  // No unit is worth no metres: refused, and the mile stays.
  EXPECT_THROW(bar.SetUnitsFactor(gisUnitsTypeLinear, 0), EAssertionFailed);
  EXPECT_EQ(bar.GetUnits().Factor(), 1609.344L);
  bar.SetUnitsTxt("miles");
  EXPECT_EQ(bar.GetUnitsTxt(), "miles");
}

TEST_F(ScaleBarWidget, WithoutViewerOrWithAnEmptyOneOnlyTheBackgroundShows) {
  QImage image = bar.grab().toImage();
  EXPECT_EQ(CountColour(image, kBackground), image.width() * image.height());

  ExposedViewer empty;
  empty.SetClientSize(400, 300);
  bar.SetGIS_Viewer(&empty);
  image = bar.grab().toImage();
  EXPECT_EQ(CountColour(image, kBackground), image.width() * image.height());
  bar.SetGIS_Viewer(nullptr);
}

TEST_F(ScaleBarWidget, DrawsAlternateSectionsCentredWithTheLabelBelow) {
  bar.SetGIS_Viewer(&v);
  const QImage image = bar.grab().toImage();
  const int h = bar.fontMetrics().height();
  const TGIS_ScaleBarLayout layout =
      GisScaleBarLayout(v.GetScale(), 300 - 2 * h, bar.logicalDpiX(), 1, 5, "");
  ASSERT_TRUE(layout.Valid);
  const int d = layout.SectionWidth;
  ASSERT_GT(d, 4);
  const int t = std::max(2, h / 4);
  const int block = std::max(2, h / 8) + t + h;
  const int y = std::max(0, 30 - block / 2);
  const int left = (300 - layout.BarWidth) / 2;
  // The middle of each section, half way down the bar.
  for (int k = 0; k < 5; ++k) {
    const QColor c = image.pixelColor(left + k * d + d / 2, y + t / 2 + (t > 2 ? 1 : 0));
    EXPECT_TRUE(Near(c, k % 2 == 0 ? kFirst : kSecond)) << k << " " << c.name().toStdString();
  }
  // Black outlines at the top edge, background beside the bar.
  EXPECT_EQ(image.pixelColor(left + d / 2, y), QColor(Qt::black));
  EXPECT_TRUE(Near(image.pixelColor(left - 3, y + 1), kBackground));
  EXPECT_TRUE(Near(image.pixelColor(left + 5 * d + 3, y + 1), kBackground));
  // Text under the bar, none above it.
  const int textTop = y + t + 1;
  EXPECT_GT(image.width() * (image.height() - textTop) - CountColour(image, kBackground, textTop), 20);
  EXPECT_EQ(CountColour(image, kBackground, 0, y), image.width() * y);
  bar.SetGIS_Viewer(nullptr);
}

// The idle check repaints only when the zoom or the pan offsets changed.
TEST_F(ScaleBarWidget, IdleCheckRepaintsOnlyAfterTheViewChanged) {
  struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint) ++paints;
      return false;
    }
  } counter;
  bar.installEventFilter(&counter);
  bar.show();
  bar.SetGIS_Viewer(&v);
  QApplication::processEvents();
  bar.InitiateAction();  // remembers the view
  QApplication::processEvents();
  const int settled = counter.paints;

  bar.InitiateAction();
  QApplication::processEvents();
  EXPECT_EQ(counter.paints, settled);

  v.SetZoom(2);
  bar.InitiateAction();
  QApplication::processEvents();
  EXPECT_GT(counter.paints, settled);
  const int afterZoom = counter.paints;

  v.OffsetX += 5;
  bar.InitiateAction();
  QApplication::processEvents();
  EXPECT_GT(counter.paints, afterZoom);

  // The view closed: the bar goes back to the bare panel once, then rests.
  v.Close();
  ASSERT_TRUE(v.IsEmpty());
  const int beforeClose = counter.paints;
  bar.InitiateAction();
  QApplication::processEvents();
  EXPECT_GT(counter.paints, beforeClose);
  const int afterClose = counter.paints;
  bar.InitiateAction();
  QApplication::processEvents();
  EXPECT_EQ(counter.paints, afterClose);
  const QImage image = bar.grab().toImage();
  EXPECT_EQ(CountColour(image, kBackground), image.width() * image.height());
  bar.removeEventFilter(&counter);
  bar.SetGIS_Viewer(nullptr);
}

TEST_F(ScaleBarWidget, AWindowViewerThatGoesAwayIsForgotten) {
  auto wnd = std::make_unique<TGIS_ViewerWnd>();
  wnd->resize(400, 300);
  wnd->Units.SetType(gisUnitsTypeMeter);
  wnd->Add(new FixedLayer("square", GisMakeExtent(0, 0, 1000, 1000)));
  bar.SetGIS_Viewer(wnd.get());
  EXPECT_EQ(bar.GetGIS_Viewer(), wnd.get());
  wnd.reset();
  EXPECT_EQ(bar.GetGIS_Viewer(), nullptr);
  bar.InitiateAction();
  const QImage image = bar.grab().toImage();
  EXPECT_EQ(CountColour(image, kBackground), image.width() * image.height());
}

// Into a device the bar leaves the background as it was: only the sections
// and the text are drawn.
TEST_F(ScaleBarWidget, DrawToDCLeavesTheDeviceBackground) {
  bar.SetGIS_Viewer(&v);
  QImage image(300, 60, QImage::Format_RGB32);
  const QColor paper(0, 0, 255);
  image.fill(paper);
  {
    QPainter painter(&image);
    bar.DrawToDC(&painter, 96, 0, TRect{0, 0, 300, 60});
  }
  EXPECT_EQ(CountColour(image, kBackground), 0);
  EXPECT_GT(CountColour(image, kFirst), 0);
  EXPECT_GT(CountColour(image, kSecond), 0);
  EXPECT_GT(CountColour(image, paper), 300 * 60 / 2);

  // A given scale replaces the viewer's: ten times the ground, the same bar
  // with a label ten times larger, the sections in the same places.
  QImage other(300, 60, QImage::Format_RGB32);
  other.fill(paper);
  {
    QPainter painter(&other);
    bar.DrawToDC(&painter, 96, v.GetScale() / 10, TRect{0, 0, 300, 60});
  }
  EXPECT_EQ(CountColour(other, kFirst), CountColour(image, kFirst));
  bar.SetGIS_Viewer(nullptr);
}

TEST_F(ScaleBarWidget, MetafileTakesTheControlsSize) {
  bar.SetGIS_Viewer(&v);
  TGIS_Metafile metafile;
  bar.PrintMetafile(&metafile, 0);
  EXPECT_EQ(metafile.Width(), 300);
  EXPECT_EQ(metafile.Height(), 60);
  bar.SetGIS_Viewer(nullptr);
}

}  // namespace
