#pragma once
// The scale bar: a panel under the map showing a bar of alternately coloured
// sections and, below it, the bar's ground length with a unit suffix. The
// length is a round number (one significant digit per section, truncated)
// chosen so that the bar nearly fills the panel at the viewer's scale.
#include <QFrame>
#include <QMetaObject>

#include <cstdint>
#include <string>

#include "Canvas.h"
#include "GisDefs.h"

class QPainter;
class TGIS_Viewer;

// What one drawing of the bar shows, worked out without a canvas.
struct TGIS_ScaleBarLayout {
  // False when there is nothing to draw (no positive scale, no usable width).
  bool Valid = false;
  // Ground length of the usable width, in the bar's units.
  double Ground = 0;
  // The round length the bar stands for: Dividers sections of one digit each.
  double Length = 0;
  // The length as text followed by the units text.
  std::string Label;
  // Pixels: the whole bar (before rounding to sections) and one section.
  std::int32_t BarWidth = 0;
  std::int32_t SectionWidth = 0;
};

// The value's text (GisFloatToStr) with every non-zero digit after the first
// made 0, up to an exponent, read back: 3.456 gives 3, 0.0987 gives 0.09,
// 1.56E-7 gives 1E-7. 0 for a value that is not positive or no number.
double GisScaleRoundDown(double value);

// The bar for a scale (ratio of screen to ground length) over a usable width
// of pixels at a resolution, in a unit of factor metres per unit, with
// dividers sections.
TGIS_ScaleBarLayout GisScaleBarLayout(double scale, std::int32_t usableWidth, std::int32_t pixelsPerInch,
                                      long double unitsFactor, std::int32_t dividers, const std::string& unitsTxt);

class TGIS_ControlScale : public QFrame {
 public:
  explicit TGIS_ControlScale(QWidget* parent = nullptr);
  ~TGIS_ControlScale() override;

  TGIS_Viewer* GetGIS_Viewer() const { return viewer_; }
  // A viewer that is a window is followed: the bar forgets it when it is
  // destroyed. The owner of any other viewer sets null before freeing it.
  void SetGIS_Viewer(TGIS_Viewer* viewer);
  std::int32_t GetDividers() const { return dividers_; }
  // 0 or less stores 1, above 100 stores 50.
  void SetDividers(std::int32_t value);
  TColor DividerColor1 = 0;
  TColor DividerColor2 = 0xFFFFFF;
  TGIS_UnitsType GetUnitsType() const { return units_.UnitsType(); }
  // The type with its factor from the units table.
  void SetUnitsType(TGIS_UnitsType value);
  // A unit the units table has no type for (gisUnitsTypeLinear with its
  // metres per unit), such as the statute mile: 1609.344. A factor of 0
  // fails the assertion and changes nothing.
  void SetUnitsFactor(TGIS_UnitsType type, long double factor);
  const TGIS_Units& GetUnits() const { return units_; }
  const std::string& GetUnitsTxt() const { return unitsTxt_; }
  void SetUnitsTxt(const std::string& value);

  // Repaints the bar.
  void Update();
  // Called when the application is idle: repaints when the viewer's zoom or
  // pan offsets changed since the last repaint.
  void InitiateAction();

  // Draws the bar for a scale into a rectangle of an open painter; a scale
  // of 0 or less means the viewer's. Nothing without a viewer or for an
  // empty one.
  void DrawScale(QPainter* canvas, const TRect& rect, double scale);
  // The same onto a device with its own resolution, the text background left
  // transparent.
  void DrawToDC(QPainter* dc, std::int32_t pixelsPerInch, double scale, const TRect& rect);
  // Sizes the metafile to the control and draws into it.
  void PrintMetafile(TGIS_Metafile* metafile, double scale);
  // The bar as a picture on the clipboard.
  void CopyToClipboard(double scale);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void DrawScaleAt(QPainter& canvas, const TRect& rect, double scale, std::int32_t pixelsPerInch);
  void Forget();

  TGIS_Viewer* viewer_ = nullptr;
  // Set while the viewer is a window, so that its end is noticed.
  QMetaObject::Connection viewerDestroyed_;
  std::int32_t dividers_ = 5;
  TGIS_Units units_{gisUnitsTypeMeter};
  std::string unitsTxt_;
  bool transparentOutput_ = false;
  bool remembered_ = false;
  double lastZoom_ = 0;
  double lastOffsetX_ = 0;
  double lastOffsetY_ = 0;
};
