#pragma once
// A headless viewer for layer and shape tests: plain public fields for what a
// layer reads of its viewer, the viewer's mapping between map coordinates and
// pixels (zoom, pan offsets, rotation), and records of what layers asked of it
// (invalidations, busy calls, extent recalculations). It draws nothing and
// owns nothing: layers and the projection stay the test's.
#include <cmath>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "Assert.h"
#include "GisDefs.h"
#include "GisLabelsArea.h"
#include "GisLayer.h"
#include "GisLayerViewer.h"
#include "GisProjections.h"

namespace orvane_test {

// What the mapping calls throw when the zoom is not above 0: the real viewer
// ends the caller's operation silently there.
struct TestViewerAbort : std::runtime_error {
  TestViewerAbort() : std::runtime_error("zoom is not above 0") {}
};

class TestViewer : public IGIS_LayerViewer {
 public:
  struct Invalidation {
    TGIS_Extent Extent;
    bool Full = false;
  };

  // ---- State (set freely by tests) ----
  std::vector<TGIS_LayerAbstract*> Layers;  // not owned; index 0 drawn first
  double Zoom = 1.0;                         // pixels per map unit
  TGIS_Extent Extent = GisEmptyExtent();     // the full extent
  double OffsetX = 0;                        // map units right of Extent.XMin
  double OffsetY = 0;                        // map units below Extent.YMax
  int Width = 640;                           // pixels of the output
  int Height = 480;
  int Ppi = 96;                              // pixels per inch of the output
  TGIS_Units Units;
  TGIS_ProjectionAbstract* Projection = nullptr;  // not owned
  double RotationAngle = 0;  // radians
  TGIS_Point RotationPoint;
  int CodePage = 0;
  int OutCodePage = 0;
  TGIS_IniProject* ProjectFile = nullptr;  // not owned
  bool Painting = false;
  bool FullPaint = false;
  bool UseRTree = false;
  TColor Color = 0xFFFFFF;
  TGIS_ViewerOutputMode OutputMode = gisViewerOutputWindow;
  TGIS_GDI* Gdi = nullptr;
  // Label and chart buffers: when LabelBuffers is on, shapes draw each label
  // (chart) between BeginLabelsOutput (BeginChartsOutput) and RestoreOutput;
  // GetGDI then gives LabelsGdi (ChartsGdi), or Gdi when that is null.
  bool LabelBuffers = false;
  TGIS_GDI* LabelsGdi = nullptr;
  TGIS_GDI* ChartsGdi = nullptr;
  int LabelsOutputCount = 0;
  int ChartsOutputCount = 0;
  int RestoreOutputCount = 0;
  bool IncrementalPaintUnderWay = false;
  bool Locked = false;
  std::int32_t SelectionWidth = 100;
  TColor SelectionColor = 0xFFFFFF;
  bool SelectionOutlineOnly = false;
  std::int32_t CurrentPart = 0;
  std::int32_t CurrentPoint = -1;
  bool PointNumbers = false;
  std::vector<std::int32_t> Pauses;  // flash pauses, recorded instead of slept
  std::vector<TPoint> ScreenPoints;
  std::vector<std::int32_t> PartSizes;
  std::vector<std::uint8_t> PartFlags;
  std::vector<TGIS_Point> MapPoints;
  // Made with the viewer, as the real one does.
  std::unique_ptr<TGIS_LabelsArea> LabelsArea = std::make_unique<TGIS_LabelsArea>(this);

  // ---- Records ----
  bool LayersChanged = false;
  int RecalcExtentCount = 0;
  int HourglassShakeCount = 0;
  int BusyPrepareCount = 0;
  int BusyShakeCount = 0;
  int BusyReleaseCount = 0;
  std::int64_t LastBusyPosition = 0;
  std::int64_t LastBusyEnd = 0;
  // True: HourglassShake answers "interrupted" and BusyShake sets its abort flag.
  bool Abort = false;
  std::vector<Invalidation> Invalidations;

  TestViewer() = default;
  // Layers still listed forget the viewer, so that they can outlive it.
  ~TestViewer() override {
    for (TGIS_LayerAbstract* l : Layers)
      if (l->Viewer == this) l->Viewer = nullptr;
  }
  TestViewer(const TestViewer&) = delete;
  TestViewer& operator=(const TestViewer&) = delete;

  // ---- Helpers for tests ----

  // The same as setting RotationAngle.
  void SetRotationAngle(double angle) { RotationAngle = angle; }
  // Adds a layer on top and tells it its viewer.
  void AddLayer(TGIS_LayerAbstract* layer) {
    Layers.push_back(layer);
    layer->Viewer = this;
  }
  // Extent := E, offsets 0, zoom so that E fills the output (the shorter-fitting side).
  void ShowExtent(const TGIS_Extent& e) {
    Extent = e;
    OffsetX = 0;
    OffsetY = 0;
    const double w = e.XMax - e.XMin;
    const double h = e.YMax - e.YMin;
    if (w > 0 && h > 0) Zoom = std::min(Width / w, Height / h);
  }

  // ---- IGIS_Viewer ----
  int LayerCount() const override { return static_cast<int>(Layers.size()); }
  IGIS_Layer* GetLayer(int index) const override { return LayerAt(index); }
  std::int32_t TwipsToPixels(std::int32_t size) override {
    if (size < 0) return -size;
    if (size == 0) return 0;
    const double v = static_cast<double>(size) * Ppi;
    if (v <= 1440) return 1;
    return static_cast<std::int32_t>(std::lrint(v / 1440));
  }
  std::int32_t PixelsToTwips(std::int32_t pixels) override {
    return static_cast<std::int32_t>(std::lrint(static_cast<double>(pixels) * 1440 / Ppi));
  }
  TGIS_GDI* GetGDI() override {
    if (OutputMode == gisViewerOutputLabels && LabelsGdi != nullptr) return LabelsGdi;
    if (OutputMode == gisViewerOutputCharts && ChartsGdi != nullptr) return ChartsGdi;
    return Gdi;
  }
  TColor GetColor() const override { return Color; }
  double GetRotationAngle() const override { return RotationAngle; }
  TGIS_ViewerOutputMode GetOutputMode() const override { return OutputMode; }
  const std::vector<TPoint>& GetScreenPoints() const override { return ScreenPoints; }

  // ---- IGIS_LayerViewer: labels and drawing buffers ----
  TGIS_LabelsArea* GetLabelsArea() override { return LabelsArea.get(); }
  std::vector<TPoint>& ScreenPointsBuffer() override { return ScreenPoints; }
  std::vector<std::int32_t>& PartSizesBuffer() override { return PartSizes; }
  std::vector<std::uint8_t>& PartFlagsBuffer() override { return PartFlags; }
  std::vector<TGIS_Point>& MapPointsBuffer() override { return MapPoints; }

  // ---- IGIS_LayerViewer: the layer list ----
  TGIS_LayerAbstract* LayerAt(int index) const override {
    if (index < 0 || index >= LayerCount()) return nullptr;
    return Layers[static_cast<std::size_t>(index)];
  }
  int IndexOfLayer(const TGIS_LayerAbstract* layer) const override {
    for (std::size_t i = 0; i < Layers.size(); ++i)
      if (Layers[i] == layer) return static_cast<int>(i);
    return -1;
  }
  void RemoveLayer(TGIS_LayerAbstract* layer) override {
    const int i = IndexOfLayer(layer);
    if (i >= 0) Layers.erase(Layers.begin() + i);
  }
  void InsertLayer(int index, TGIS_LayerAbstract* layer) override {
    if (index < 0) index = 0;
    if (index > LayerCount()) index = LayerCount();
    Layers.insert(Layers.begin() + index, layer);
  }
  void SetLayersChanged() override { LayersChanged = true; }
  TGIS_LayerAbstract* Get(const std::string& name) const override {
    for (TGIS_LayerAbstract* l : Layers)
      if (SameText(l->Name(), name)) return l;
    return nullptr;
  }

  // ---- Extent, units, projection, rotation, code pages ----

  // The union of the layers' projected extents. Simpler than the viewer: a
  // first extent starts with offsets 0 (its top-left corner at the output's),
  // and a changed one keeps the map point under the top-left pixel.
  void RecalcExtent() override {
    ++RecalcExtentCount;
    const TGIS_Extent old = Extent;
    TGIS_Extent e = GisEmptyExtent();
    for (TGIS_LayerAbstract* l : Layers) {
      const TGIS_Extent le = l->GetProjectedExtent();
      if (!GisExtentIsEmpty(le)) e = GisExtentUnion(e, le);
    }
    Extent = e;
    if (!GisExtentsEqual(Extent, old) && !GisExtentIsEmpty(Extent)) {
      if (GisExtentIsEmpty(old)) {
        OffsetX = 0;
        OffsetY = 0;
      } else {
        OffsetX += old.XMin - Extent.XMin;
        OffsetY += Extent.YMax - old.YMax;
      }
    }
  }
  TGIS_Extent GetExtent() const override { return Extent; }
  const TGIS_Units& GetUnits() const override { return Units; }
  TGIS_ProjectionAbstract* GetProjection() const override { return Projection; }
  TGIS_Point RotatePoint(const TGIS_Point& p) const override { return Turn(p, -RotationAngle); }
  TGIS_Point3D RotatePoint3D(const TGIS_Point3D& p) const override {
    const TGIS_Point r = RotatePoint({p.X, p.Y});
    return {r.X, r.Y, p.Z, p.M};
  }
  TGIS_Point UnrotatePoint(const TGIS_Point& p) const override { return Turn(p, RotationAngle); }
  int GetCodePage() const override { return CodePage; }
  int GetOutCodePage() const override { return OutCodePage; }
  TGIS_IniProject* GetProjectFile() const override { return ProjectFile; }
  bool GetUseRTree() const override { return UseRTree; }

  // ---- Zoom and scale ----
  double GetZoom() const override { return Zoom; }
  double GetZoomEx() override { return Zoom / Ppi * 1440; }
  // Ten pixels at the middle of the output, in metres on the output over
  // metres on the ground; angular units go through geocentric coordinates.
  double GetScale() override {
    if (Layers.empty() || GisExtentIsEmpty(Extent)) return 0;
    TGIS_Point a = ScreenToMapFloat(Width / 2.0, Height / 2.0);
    TGIS_Point b = ScreenToMapFloat(Width / 2.0 + 10, Height / 2.0);
    const double f = static_cast<double>(Units.Factor());
    a = {a.X * f, a.Y * f};
    b = {b.X * f, b.Y * f};
    double d = 0;
    if (Units.UnitsType() >= gisUnitsTypeAngular && a.X < 2 * std::numbers::pi && a.Y < 2 * std::numbers::pi) {
      TGIS_Point3 pts[2] = {{a.X, a.Y, 0}, {b.X, b.Y, 0}};
      TGIS_ProjectionAbstract* gec = GisProjectionList().FindByCode("GEC");
      bool ok = false;
      if (gec) {
        std::unique_ptr<TGIS_ProjectionAbstract> own = gec->Clone();
        try {
          ok = own->ProjectArray(TGIS_PointArray(pts, 2)).Ok();
        } catch (const std::exception&) {
          ok = false;
        }
      }
      if (ok)
        d = std::sqrt((pts[1].X - pts[0].X) * (pts[1].X - pts[0].X) + (pts[1].Y - pts[0].Y) * (pts[1].Y - pts[0].Y) +
                      (pts[1].Z - pts[0].Z) * (pts[1].Z - pts[0].Z));
      else
        d = GisPointDistance(a, b);
    } else {
      d = GisPointDistance(a, b);
    }
    if (d == 0) return 0;
    return (PixelsToTwips(10) / 1440.0 * 2.54 / 100) / d;
  }

  // ---- Painting state ----
  bool IsPainting() const override { return Painting; }
  bool GetFullPaint() const override { return FullPaint; }
  bool IsIncrementalPaintUnderWay() const override { return IncrementalPaintUnderWay; }
  bool LabelBuffersInUse() const override { return LabelBuffers; }
  TGIS_ViewerOutputMode BeginLabelsOutput() override {
    ++LabelsOutputCount;
    const TGIS_ViewerOutputMode previous = OutputMode;
    OutputMode = gisViewerOutputLabels;
    return previous;
  }
  TGIS_ViewerOutputMode BeginChartsOutput() override {
    ++ChartsOutputCount;
    const TGIS_ViewerOutputMode previous = OutputMode;
    OutputMode = gisViewerOutputCharts;
    return previous;
  }
  void RestoreOutput(TGIS_ViewerOutputMode mode) override {
    ++RestoreOutputCount;
    if (OutputMode != gisViewerOutputNone) OutputMode = mode;
  }
  TGIS_Extent GetVisibleExtent() override {
    if (GisExtentIsEmpty(Extent)) return GisMakeExtent(0, 0, 0, 0);
    return ScreenToMapRect(TRect{0, 0, Width, Height});
  }
  void InvalidateExtent(const TGIS_Extent& extent, bool full) override { Invalidations.push_back({extent, full}); }
  // The output rectangle in map coordinates; for drawing, clipped to the full
  // extent during a full paint.
  TGIS_Extent GetScreenExtent(bool forDrawing) override {
    ORV_ASSERT(Zoom > 0, "Zoom must be > 0");
    if (GisExtentIsEmpty(Extent)) return GisMakeExtent(0, 0, 0, 0);
    TGIS_Extent e = ScreenToMapRect(TRect{0, 0, Width, Height});
    if (forDrawing && FullPaint) e = GisExtentIntersection(e, Extent);
    return e;
  }

  // ---- Map <-> screen ----
  TPoint MapToScreen(const TGIS_Point& p) override {
    CheckMapping(false);
    return ScreenPointOf(p);
  }
  void MapToScreenPoints(const TGIS_Point* points, std::int32_t count, TPoint* out) override {
    if (count <= 0) return;
    CheckMapping(false);
    for (std::int32_t i = 0; i < count; ++i) out[i] = ScreenPointOf(points[i]);
  }
  void MapToScreenFloat(const TGIS_Point& p, double& x, double& y) override {
    CheckMapping(false);
    x = (p.X - Extent.XMin - OffsetX) * Zoom;
    y = (Extent.YMax - p.Y - OffsetY) * Zoom;
  }
  TGIS_Point ScreenToMap(const TPoint& p) override { return ScreenToMapFloat(p.X, p.Y); }
  TGIS_Point ScreenToMapFloat(double x, double y) override {
    CheckMapping(false);
    return {x / Zoom + OffsetX + Extent.XMin, Extent.YMax - (y / Zoom + OffsetY)};
  }
  TRect MapToScreenRect(const TGIS_Extent& e) override {
    CheckMapping(true);
    const TPoint tl = MapToScreen({e.XMin, e.YMax});
    const TPoint br = MapToScreen({e.XMax, e.YMin});
    return TRect{tl.X, tl.Y, br.X, br.Y};
  }
  TGIS_Extent ScreenToMapRect(const TRect& r) override {
    CheckMapping(true);
    const TGIS_Point tl = ScreenToMapFloat(r.Left, r.Top);
    const TGIS_Point br = ScreenToMapFloat(r.Right, r.Bottom);
    return GisMakeExtent(tl.X, br.Y, br.X, tl.Y);
  }

  // ---- What shape drawing asks ----
  bool IsLocked() const override { return Locked; }
  std::int32_t GetSelectionWidth() const override { return SelectionWidth; }
  TColor GetSelectionColor() const override { return SelectionColor; }
  bool GetSelectionOutlineOnly() const override { return SelectionOutlineOnly; }
  std::int32_t EditorCurrentPart() const override { return CurrentPart; }
  std::int32_t EditorCurrentPoint() const override { return CurrentPoint; }
  bool EditorShowsPointNumbers() const override { return PointNumbers; }
  void FlashPause(std::int32_t milliseconds) override { Pauses.push_back(milliseconds); }

  // ---- Busy reporting ----
  bool HourglassShake() override {
    ++HourglassShakeCount;
    return Abort;
  }
  void BusyPrepare(void*) override { ++BusyPrepareCount; }
  void BusyShake(void*, std::int64_t position, std::int64_t end, bool& abort) override {
    ++BusyShakeCount;
    LastBusyPosition = position;
    LastBusyEnd = end;
    if (Abort) abort = true;
  }
  void BusyRelease(void*) override { ++BusyReleaseCount; }

 private:
  // Letter case ignored character by character (UTF-8 names).
  static bool SameText(const std::string& a, const std::string& b) {
    return QString::fromUtf8(a).compare(QString::fromUtf8(b), Qt::CaseInsensitive) == 0;
  }
  TPoint ScreenPointOf(const TGIS_Point& p) const {
    return {GisRoundClamped((p.X - Extent.XMin - OffsetX) * Zoom), GisRoundClamped((Extent.YMax - p.Y - OffsetY) * Zoom)};
  }
  void CheckMapping(bool rect) const {
    if (Zoom <= 0) throw TestViewerAbort();
    if (GisExtentIsEmpty(Extent)) RaiseAssertion(rect ? "Empty viewer" : "Assertion failure", __FILE__, __LINE__);
  }
  // P turned about RotationPoint by Angle (counter-clockwise in map axes).
  TGIS_Point Turn(const TGIS_Point& p, double angle) const {
    const double s = std::sin(angle), c = std::cos(angle);
    const double dx = p.X - RotationPoint.X;
    const double dy = p.Y - RotationPoint.Y;
    return {RotationPoint.X + dx * c - dy * s, RotationPoint.Y + dx * s + dy * c};
  }
};

}  // namespace orvane_test
