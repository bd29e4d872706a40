#pragma once
// The map viewer as the layers and shapes see it. Layers sit below the viewer
// in the library order, so they reach it only through this interface, which
// the real viewer implements; layer tests use a small headless stand-in.
//
// Coordinates: "map" or "viewer" coordinates are in the viewer's units and
// projection; "screen" coordinates are pixels of the current output, (0, 0)
// at its top-left corner, y growing downwards.
#include <cstdint>
#include <string>
#include <vector>

#include "Canvas.h"
#include "GisDefs.h"
#include "GisInterfaces.h"

class TGIS_LayerAbstract;
class TGIS_ProjectionAbstract;
class TGIS_IniProject;
class TGIS_LabelsArea;

class IGIS_LayerViewer : public IGIS_Viewer {
 public:
  // ---- The layer list (index 0 is drawn first, the last index is on top) ----

  // The layer at an index, null outside the list.
  virtual TGIS_LayerAbstract* LayerAt(int index) const = 0;
  // The index of a layer in the list, -1 when it is not there.
  virtual int IndexOfLayer(const TGIS_LayerAbstract* layer) const = 0;
  // Takes a layer out of the list without freeing it; nothing when absent.
  virtual void RemoveLayer(TGIS_LayerAbstract* layer) = 0;
  // Puts a layer into the list at Index, clamped at 0; an index past the
  // last position appends it on top.
  virtual void InsertLayer(int index, TGIS_LayerAbstract* layer) = 0;
  // Marks the layer list changed (the project's layer sections are rebuilt on save).
  virtual void SetLayersChanged() = 0;
  // The first layer whose name equals Name ignoring letter case, else null.
  virtual TGIS_LayerAbstract* Get(const std::string& name) const = 0;

  // ---- Extent, units, projection, rotation, code pages ----

  // Recomputes the full extent from the layers' projected extents.
  virtual void RecalcExtent() = 0;
  // The full extent (empty when no layer has data).
  virtual TGIS_Extent GetExtent() const = 0;
  virtual const TGIS_Units& GetUnits() const = 0;
  // The viewer's coordinate system, or null for none (raw coordinates).
  virtual TGIS_ProjectionAbstract* GetProjection() const = 0;
  // Turns a point about the rotation point by minus the rotation angle
  // (map coordinates as drawn); Unrotate turns it back.
  virtual TGIS_Point RotatePoint(const TGIS_Point& p) const = 0;
  virtual TGIS_Point3D RotatePoint3D(const TGIS_Point3D& p) const = 0;
  virtual TGIS_Point UnrotatePoint(const TGIS_Point& p) const = 0;
  // The viewer's code pages (0: the system's).
  virtual int GetCodePage() const = 0;
  virtual int GetOutCodePage() const = 0;
  // The open project file, or null.
  virtual TGIS_IniProject* GetProjectFile() const = 0;
  // Whether layers without an index file build an R-tree.
  virtual bool GetUseRTree() const = 0;

  // ---- Zoom and scale ----

  // Pixels per map unit.
  virtual double GetZoom() const = 0;
  // Twips per map unit at the current output's resolution.
  virtual double GetZoomEx() = 0;
  // The map scale as a ratio (0 for an empty viewer).
  virtual double GetScale() = 0;

  // ---- Painting state ----

  virtual bool IsPainting() const = 0;
  virtual bool GetFullPaint() const = 0;
  // The part of the map shown (while painting: as captured when the paint began).
  virtual TGIS_Extent GetVisibleExtent() = 0;
  // Marks an area of the map for repainting (Full: labels and every pass).
  virtual void InvalidateExtent(const TGIS_Extent& extent, bool full) = 0;
  // The map area of the output rectangle being drawn. ForDrawing adds what the
  // drawing loops need: the tile margin, the clip to the full extent during a
  // full paint and the extent captured for device output. A zoom that is not
  // above 0 fails the assertion "Zoom must be > 0".
  virtual TGIS_Extent GetScreenExtent(bool forDrawing) = 0;
  // True while the paint under way is an incremental one (labels may then
  // reach past the visible extent).
  virtual bool IsIncrementalPaintUnderWay() const = 0;
  // True while this paint draws labels and charts into buffers of their own
  // as the shapes draw: shape drawing then brackets each label with
  // BeginLabelsOutput / RestoreOutput and each chart with BeginChartsOutput /
  // RestoreOutput, and no separate label and chart passes follow.
  virtual bool LabelBuffersInUse() const = 0;
  // Switch the output to the labels (charts) buffer and give back the mode
  // to restore; RestoreOutput puts it back.
  virtual TGIS_ViewerOutputMode BeginLabelsOutput() = 0;
  virtual TGIS_ViewerOutputMode BeginChartsOutput() = 0;
  virtual void RestoreOutput(TGIS_ViewerOutputMode mode) = 0;

  // ---- Labels and drawing buffers ----

  // The label allocator shared by every layer of the viewer (owned by it).
  virtual TGIS_LabelsArea* GetLabelsArea() = 0;
  // Buffers every arc and polygon reuses while it draws, so that no shape
  // allocates its own: the screen points (also what GetScreenPoints shows),
  // the number of screen points of each drawn part, and a flag per part set
  // for every part that produced points. A shape sizes them before filling
  // them; their contents hold only until the next shape draws.
  virtual std::vector<TPoint>& ScreenPointsBuffer() = 0;
  virtual std::vector<std::int32_t>& PartSizesBuffer() = 0;
  virtual std::vector<std::uint8_t>& PartFlagsBuffer() = 0;
  // The map points of one part, read in one call by whoever works on a shape
  // of the viewer's (thinning, the point-in-polygon test, the centroid, the
  // path of a line label). Each user fills it and is done with it before it
  // returns, and none of them calls another while it holds it.
  virtual std::vector<TGIS_Point>& MapPointsBuffer() = 0;

  // ---- Map <-> screen ----

  virtual TPoint MapToScreen(const TGIS_Point& p) = 0;
  // The pixels of Count map points into Out, each as MapToScreen gives it:
  // one call for a whole part, so that a viewer checks its state once and
  // converts the points in one loop rather than in a call per point.
  virtual void MapToScreenPoints(const TGIS_Point* points, std::int32_t count, TPoint* out) {
    for (std::int32_t i = 0; i < count; ++i) out[i] = MapToScreen(points[i]);
  }
  virtual void MapToScreenFloat(const TGIS_Point& p, double& x, double& y) = 0;
  virtual TGIS_Point ScreenToMap(const TPoint& p) = 0;
  // The map point under a screen position given in fractions of pixels.
  virtual TGIS_Point ScreenToMapFloat(double x, double y) = 0;
  virtual TRect MapToScreenRect(const TGIS_Extent& e) = 0;
  virtual TGIS_Extent ScreenToMapRect(const TRect& r) = 0;

  // ---- What shape drawing asks ----

  // While locked, nothing is drawn to the window (a flash waits for later).
  virtual bool IsLocked() const = 0;
  // The selection styling: width (twips, or percent of the shape's own
  // width where the drawing says so), colour, and outline-only.
  virtual std::int32_t GetSelectionWidth() const = 0;
  virtual TColor GetSelectionColor() const = 0;
  virtual bool GetSelectionOutlineOnly() const = 0;
  // The shape editor's current part and point (-1: none) and whether it
  // shows point numbers.
  virtual std::int32_t EditorCurrentPart() const = 0;
  virtual std::int32_t EditorCurrentPoint() const = 0;
  virtual bool EditorShowsPointNumbers() const = 0;
  // Waits between two flashes, letting the window show the last one.
  virtual void FlashPause(std::int32_t milliseconds) = 0;
  // Around the flashes of one shape: a window that is drawn on only while
  // it paints gives the flash a surface of its own here (GetGDI draws on it)
  // and shows it at each FlashPause.
  virtual void FlashBegin() {}
  virtual void FlashEnd() {}

  // ---- Busy reporting ----

  // Keeps the wait state alive and polls for Esc; true when the user interrupted.
  virtual bool HourglassShake() = 0;
  // Long work: Prepare once, Shake with the position reached (an abort asks
  // the caller to stop), Release once, also on failure.
  virtual void BusyPrepare(void* sender) = 0;
  virtual void BusyShake(void* sender, std::int64_t position, std::int64_t end, bool& abort) = 0;
  virtual void BusyRelease(void* sender) = 0;
};
