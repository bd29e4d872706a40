#pragma once
// The map viewer: the ordered list of layers, the full extent they cover, the
// mapping between map coordinates and output pixels (zoom, pan offsets,
// rotation), the viewer's units and projection, the selection styling, the
// paint, lock and busy state, and the events through which its owner follows
// it. It is no widget: the map window derives from it and adds the widget;
// off-screen viewers derive from it alone.
//
// Mapping: with E the full extent, Z the zoom (pixels per map unit) and
// (sx, sy) the drawing shift,
//   x = (X - E.XMin - OffsetX) * Z + sx,   y = (E.YMax - Y - OffsetY) * Z + sy.
// Every conversion first needs Z > 0: otherwise it ends the caller's operation
// with the silent EAbort. Then an empty full extent fails the assertion
// ("Assertion failure" for points, "Empty viewer" for rectangles).
//
// The viewer owns its layers: Close and the destructor free them (a layer's
// destructor takes itself out of the list).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Canvas.h"
#include "GisDefs.h"
#include "GisLayerViewer.h"

class QObject;
class QPainter;
class TGIS_Bitmap;
class TGIS_GDI;
class TGIS_IniProject;
class TGIS_Metafile;
class TGIS_LabelsArea;
class TGIS_LayerAbstract;
class TGIS_ProjectionAbstract;
class TGIS_Viewer;
class TEscWatch;

// The printer Print drives. Printing hardware is outside this library: the
// owner supplies an object of its platform's printing interface. Its canvas
// is valid between BeginDoc and EndDoc.
class TGIS_Printer {
 public:
  virtual ~TGIS_Printer() = default;
  virtual void BeginDoc(const std::string& title) = 0;
  virtual void NewPage() = 0;
  virtual void EndDoc() = 0;
  // True once the job was cancelled; Print then stops asking for pages.
  virtual bool Aborted() const = 0;
  // The page's painter and size in device pixels, and its resolution.
  virtual QPainter* Canvas() = 0;
  virtual std::int32_t PageWidth() const = 0;
  virtual std::int32_t PageHeight() const = 0;
  virtual std::int32_t PixelsPerInch() const = 0;
};

using TGIS_NotifyEvent = std::function<void(TGIS_Viewer* sender)>;
using TGIS_PrintEvent = std::function<void(TGIS_Viewer* sender, TGIS_Printer* printer)>;
using TGIS_PrintPageEvent = std::function<void(TGIS_Viewer* sender, TGIS_Printer* printer, bool& lastPage)>;
// Position and end of long work; (-1, -1) when it ends. Setting Abort asks the
// work to stop.
using TGIS_BusyEvent = std::function<void(void* sender, std::int64_t position, std::int64_t end, bool& abort)>;
// How the window learns that part of the map needs repainting (see InvalidateExtent).
using TGIS_InvalidateHook = std::function<void(const TGIS_Extent& extent, bool full)>;

class TGIS_Viewer : public IGIS_LayerViewer {
 public:
  // A window viewer (output 1) of size 0 x 0 until SetClientSize.
  TGIS_Viewer();
  // Frees the layers still listed, the project file and the projection.
  ~TGIS_Viewer() override;
  TGIS_Viewer(const TGIS_Viewer&) = delete;
  TGIS_Viewer& operator=(const TGIS_Viewer&) = delete;

  // ---- Plain settings (no side effects) ----

  bool InterruptByEsc = true;
  bool CachedPaint = true;
  // Pan offsets in map units: how far the output's top-left corner lies right
  // of and below the full extent's top-left corner (XMin, YMax).
  double OffsetX = 0;
  double OffsetY = 0;
  // The map point that Recenter brings to the middle of the output.
  TGIS_Point Center;
  // The union of the layers' extents in viewer coordinates, clipped to the
  // restricted extent (RecalcExtent keeps it).
  TGIS_Extent Extent = GisEmptyExtent();
  TGIS_Units Units;
  std::unique_ptr<TGIS_Bitmap> TilePicture;
  std::int32_t SelectionWidth = 100;
  bool SelectionOutlineOnly = false;
  std::unique_ptr<TGIS_Bitmap> SelectionPattern;
  TColor SelectionColor = 0xFFFFFF;
  // The default for layers without an index file.
  bool UseRTree = false;
  // 0: the system's.
  std::int32_t CodePage = 0;
  std::string PrintTitle;
  std::string PrintSubtitle;
  std::string PrintFooter;
  TFont PrintTitleFont;
  TFont PrintSubtitleFont;
  TFont PrintFooterFont;
  // The path of the open project file as Open received it; empty when none.
  std::string ProjectPath;
  std::unique_ptr<TGIS_IniProject> ProjectFile;

  // ---- Events ----

  TGIS_NotifyEvent OnExtentChange;
  TGIS_NotifyEvent OnZoomChange;
  TGIS_NotifyEvent OnVisibleExtentChange;
  TGIS_NotifyEvent OnBeforePaint;
  TGIS_NotifyEvent OnAfterPaint;
  TGIS_NotifyEvent OnPaint;
  TGIS_PrintEvent OnBeforePrint;
  TGIS_PrintEvent OnAfterPrint;
  TGIS_PrintPageEvent OnPrintPage;
  TGIS_BusyEvent OnBusy;
  // Set by the window: called by InvalidateExtent when the viewer is not
  // locked. Full asks for every pass (labels included) to be redrawn.
  TGIS_InvalidateHook InvalidateHook;

  // ---- Output ----

  // The size of the window output (mode 1) in pixels; negative values count as 0.
  void SetClientSize(std::int32_t width, std::int32_t height);
  TGIS_ViewerOutputMode GetOutputMode() const override { return outputMode_; }
  // Pixels per inch of the current output's font; 96 without a surface.
  std::int32_t PixelsPerInch();

  // ---- Painting ----
  //
  // The window paints in its paint handler:
  //   SetWindowSurface(&painter, invalidRect); Paint(); SetWindowSurface(nullptr, {});
  // Output 1 draws on that painter while it is set. InvalidRect is the part of
  // the window that needs repainting (the cache is copied there and, with
  // FullPaint off, only that part of the cache is redrawn); a window that may
  // be overlapped or cannot tell passes its whole client rectangle. The
  // painter must stay open until the surface is taken away again. While a
  // paint runs the surface cannot change (a nested paint event is ignored).
  void SetWindowSurface(QPainter* painter, const TRect& invalidRect);
  // The window's cached picture: 24 bits, the window's size, drawn for the
  // offsets of the last cached paint (IsCacheStale tells when it no longer
  // matches them). Empty before the first cached paint; never null.
  const TGIS_Bitmap* GetCacheBitmap() const { return cacheBitmap_.get(); }
  // The whole map onto the current output (nothing while a paint runs).
  virtual void Paint();
  // A paint of the layers with IncrementalPaint only (nothing while painting or busy).
  virtual void PaintIncremental();
  // Steps of Paint: the background (Color or TilePicture), then OnPaint or DrawLayers.
  virtual void PaintBackground();
  // The layers of the current paint pass, the selection, labels and charts.
  void DrawLayers();
  // The selection overlay over what the layers drew.
  void DrawSelection();
  // Copies the cache 1:1 onto the device at the tile's position.
  virtual void PaintTile(const TRect& tile);

  // Per-layer blending: layers draw into a black buffer between the two; the
  // token is Transparency + 256 * Addition (100: drawn directly, no buffer).
  std::int32_t BeginTransparency(std::int32_t transparency, std::int32_t addition);
  void EndTransparency(std::int32_t token);
  // Label and chart buffers for one paint; false when labels and charts are
  // drawn in their own passes instead.
  bool PrepareLabelBuffers();
  void MergeLabelBuffers(bool used);
  bool LabelBuffersInUse() const override { return labelBuffersInUse_; }
  // Switch the output to the labels (charts) buffer; give back the mode to restore.
  TGIS_ViewerOutputMode BeginLabelsOutput() override;
  TGIS_ViewerOutputMode BeginChartsOutput() override;
  void RestoreOutput(TGIS_ViewerOutputMode mode) override;

  // ---- Device output (for owners of off-screen pictures and printing) ----

  // Draws the extent into rect of an open painter at ppi; a scale above 1e-10
  // is applied, and the scale drawn at is given back. Nothing for a null painter.
  void DrawToDC(QPainter* dc, std::int32_t ppi, double& scale, const TGIS_Extent& extent, const TRect& rect);
  // The visible extent into the bitmap (sized to the viewer when empty).
  void PrintBmp(TGIS_Bitmap* bitmap);
  // The viewer's picture into the metafile, sized to the viewer.
  void PrintMetafile(TGIS_Metafile* metafile);
  // PrintMetafile onto the clipboard.
  void CopyToClipboard();
  void PrintCanvas(QPainter* canvas, const TRect& rect, double& scale, const TGIS_Extent& extent);
  // Pages through the printer (null: nothing, this system has no default printer).
  void Print(TGIS_Printer* printer);

  // ---- Properties with side effects (virtual where the map window may extend them) ----

  const std::string& GetBanner() const { return banner_; }
  // Does nothing: the banner is fixed.
  virtual void SetBanner(const std::string& value);
  bool GetIncrementalPaint() const { return incrementalPaint_; }
  // True also turns FullPaint on.
  virtual void SetIncrementalPaint(bool value);
  bool GetFullPaint() const override { return fullPaint_; }
  // False also turns IncrementalPaint off.
  virtual void SetFullPaint(bool value);
  TColor GetColor() const override { return color_; }
  virtual void SetColor(TColor value);
  // The stored flag, but never while drawing for a device (mode 2, also as
  // the previous mode).
  virtual bool GetRestrictedDrag() const;
  void SetRestrictedDrag(bool value) { restrictedDrag_ = value; }
  std::int32_t GetBigExtentMargin() const { return bigExtentMargin_; }
  // Clamped to -50..50. Positive: percent of the full extent added around it;
  // negative: percent of the window left free around the full extent.
  virtual void SetBigExtentMargin(std::int32_t value);
  std::int32_t GetSelectionTransparency() const { return selectionTransparency_; }
  // Clamped to 0..100.
  virtual void SetSelectionTransparency(std::int32_t value);
  std::int32_t GetPrinterTileSize() const { return printerTileSize_; }
  // Clamped to 128..8192.
  virtual void SetPrinterTileSize(std::int32_t value);
  int GetCodePage() const override { return CodePage; }
  int GetOutCodePage() const override { return outCodePage_; }
  // A change also sets Charset to the font charset of the code page.
  void SetOutCodePage(std::int32_t value);
  std::uint8_t GetCharset() const { return charset_; }
  // Does nothing: the charset follows OutCodePage.
  void SetCharset(std::uint8_t value);
  const TGIS_Extent& GetRestrictedExtent() const { return restrictedExtent_; }
  TGIS_Point GetRotationPoint() const { return rotationPoint_; }
  double GetRotationAngle() const override { return rotationAngle_; }
  const TGIS_Units& GetUnits() const override { return Units; }
  TGIS_Extent GetExtent() const override { return Extent; }
  bool GetUseRTree() const override { return UseRTree; }
  TGIS_IniProject* GetProjectFile() const override { return ProjectFile.get(); }
  TGIS_ProjectionAbstract* GetProjection() const override { return projection_; }

  // ---- State ----

  bool IsPainting() const override { return paintNesting_ > 0; }
  virtual bool IsBusy() const { return busyNesting_ > 0; }
  // No layer, or an empty full extent.
  virtual bool IsEmpty() const;
  bool IsLocked() const override { return lockNesting_ > 0; }
  std::int32_t GetSelectionWidth() const override { return SelectionWidth; }
  TColor GetSelectionColor() const override { return SelectionColor; }
  bool GetSelectionOutlineOnly() const override { return SelectionOutlineOnly; }
  // The viewer core has no shape editor: part 0, no point, no numbers.
  std::int32_t EditorCurrentPart() const override { return 0; }
  std::int32_t EditorCurrentPoint() const override { return -1; }
  bool EditorShowsPointNumbers() const override { return false; }
  void FlashPause(std::int32_t milliseconds) override;

  // ---- Zoom, scale, centre ----

  double GetZoom() const override { return zoom_; }
  // Capped at 1e10; with layers and RestrictedDrag on, never more than 1%
  // below the full-extent zoom. Resets the offsets and recentres. A value that
  // is no number is ignored.
  virtual void SetZoom(double value);
  // Twips per map unit.
  double GetZoomEx() override;
  virtual void SetZoomEx(double value);
  // The map scale as a ratio; 0 for an empty viewer.
  double GetScale() override;
  // Iterates the zoom towards the scale; ignored unless the scale is a number
  // above 0 and the viewer is not empty.
  virtual void SetScale(double value);
  // "1:24000", "2:1"; empty for a scale of 0 or above 1e300.
  virtual std::string GetScaleAsText();
  // "a:b", "a/b" or a plain number, either decimal separator; an unreadable
  // number raises EConvertError.
  virtual void SetScaleAsText(const std::string& text);
  // Center := point, then Recenter. A point that is no number is ignored.
  virtual void SetCenter(const TGIS_Point& point);
  // The same as SetCenter, whatever a derived viewer makes of SetCenter.
  void CenterOn(const TGIS_Point& point);
  virtual void Recenter();
  // Zooms to the full extent (nothing without layers).
  void FullExtent();
  // The zoom at which the full extent fits the output (1.0 when it cannot).
  double GetFullExtentZoom();

  // ---- Output size ----

  virtual std::int32_t GetWidth();
  virtual std::int32_t GetHeight();
  // The surface of the current output; null when that output has none now
  // (the window outside a paint).
  TGIS_GDI* GetGDI() override;
  // The rectangle of the output being drawn (with the device shift when asked).
  virtual void GetDrawingRect(bool withShift, TRect& rect);
  // Reserved slot: fails the assertion.
  virtual void Reserved();

  // ---- Extents ----

  // Extent widened by BigExtentMargin at the current zoom.
  virtual TGIS_Extent GetBigExtent();
  // The extent widened by 1 / Zoom on every side, then RecalcExtent.
  virtual void SetRestrictedExtent(const TGIS_Extent& extent);
  // The map area of the output now; (0, 0, 0, 0) for an empty full extent.
  virtual TGIS_Extent GetVisibleExtentNow();
  // While painting, the area captured when the paint began; otherwise GetVisibleExtentNow.
  TGIS_Extent GetVisibleExtent() override;
  // Centres on the extent and fits it to the output; ignored for an empty
  // viewer and for an extent that does not touch the full extent.
  virtual void SetVisibleExtent(const TGIS_Extent& extent);
  virtual TGIS_Extent GetVisibleExtentUnshifted();
  TGIS_Extent GetScreenExtent(bool forDrawing) override;
  // Recomputes the full extent from the layers, keeping the map point under
  // the output's top-left pixel in place.
  void RecalcExtent() override;

  // ---- Rotation ----

  virtual void SetRotationAngle(double angle);
  // Moves the rotation point while keeping the centre where it is on screen.
  virtual void SetRotationPoint(const TGIS_Point& point);
  TGIS_Point RotatePoint(const TGIS_Point& p) const override;
  TGIS_Point3D RotatePoint3D(const TGIS_Point3D& p) const override;
  TGIS_Point UnrotatePoint(const TGIS_Point& p) const override;

  // ---- Projection ----

  // Takes the object over; the previous one is freed unless it is the
  // registry's prototype of its code.
  virtual void SetProjection(TGIS_ProjectionAbstract* projection);

  // ---- Map <-> screen ----

  TPoint MapToScreen(const TGIS_Point& p) override;
  void MapToScreenPoints(const TGIS_Point* points, std::int32_t count, TPoint* out) override;
  void MapToScreenFloat(const TGIS_Point& p, double& x, double& y) override;
  TGIS_Point ScreenToMap(const TPoint& p) override;
  TGIS_Point ScreenToMapFloat(double x, double y) override;
  TRect MapToScreenRect(const TGIS_Extent& e) override;
  TGIS_Extent ScreenToMapRect(const TRect& r) override;
  std::int32_t PixelsToTwips(std::int32_t pixels) override;
  std::int32_t TwipsToPixels(std::int32_t size) override;

  // ---- Panning ----

  // Move the offsets by a distance (pixels, map units), shortened so that the
  // output stays within the big extent when RestrictedDrag reads True; the
  // distance applied is given back. A distance that is no number counts as 0.
  void ScrollByPixels(std::int32_t& dx, std::int32_t& dy);
  void ScrollByMapUnits(double& dx, double& dy);
  void SetOffsets(double x, double y);

  // ---- Lock and invalidation ----

  void Lock();
  // Not below 0; the last Unlock hands the collected dirty area on once.
  void Unlock();
  // Collects a dirty area while locked; nothing otherwise.
  void AddDirtyExtent(const TGIS_Extent& extent, bool full);
  // Marks the whole map dirty and the cached picture stale.
  void InvalidateAll();
  // Outputs 2, 3 and 9 ignore it. While locked the area is collected;
  // otherwise Full marks everything stale and the area goes to InvalidateHook.
  void InvalidateExtent(const TGIS_Extent& extent, bool full) override;
  // The whole output needs repainting (through InvalidateWindowArea).
  virtual void Invalidate();
  // Redraw now: invalidates the visible extent with every pass.
  virtual void Update();
  // True when the cached picture no longer matches the offsets (the next
  // paint redraws it).
  bool IsCacheStale() const;

  // ---- Layers ----

  const std::vector<TGIS_LayerAbstract*>& Layers() const { return layers_; }
  int LayerCount() const override { return static_cast<int>(layers_.size()); }
  IGIS_Layer* GetLayer(int index) const override;
  TGIS_LayerAbstract* LayerAt(int index) const override;
  int IndexOfLayer(const TGIS_LayerAbstract* layer) const override;
  void RemoveLayer(TGIS_LayerAbstract* layer) override;
  void InsertLayer(int index, TGIS_LayerAbstract* layer) override;
  void SetLayersChanged() override { layersChanged_ = true; }
  bool GetLayersChanged() const { return layersChanged_; }
  TGIS_LayerAbstract* Get(const std::string& name) const override;
  // Name itself when free, else "name [1]", "name [2]" ... the first that is.
  std::string UniqueLayerName(const std::string& name) const;
  // Takes the layer in (opened first when needed) and owns it from then on:
  // it reads its coordinate system from the open project's section of its
  // name, then its configuration (own file, then that section). A duplicate
  // name raises "0080 Layer ... already exist". On any failure the layer is
  // not in the viewer and the caller keeps it, unbound from the viewer.
  void Add(TGIS_LayerAbstract* layer);
  // Takes the named layer out, frees it and recomputes the full extent;
  // nothing when there is no such layer. (During a paint the layer is freed
  // when the paint ends, as are the layers Close takes out.)
  void Delete(const std::string& name);
  // Restores the background colour in force before the last Open, frees every
  // layer (top first) and the project file. Extent, zoom and offsets stay;
  // the next Open or Add recomputes them.
  void Close();
  // Puts back the code pages (CodePage, OutCodePage) in force before the last
  // Open: a project's pages hold only while it is open, or every file read
  // afterwards would be read in them. Close does it (and so Open, which
  // closes first).
  void RestoreCodePagesBeforeOpen();

  // ---- Project ----
  //
  // A project is an INI file (".gpr"): the section "R0001GIS" holds the
  // viewer's keys, written in this order: BackgroundColor, IncrementalPaint,
  // CodePage, OutCodePage, VisibleExtent.XMin, .XMax, .YMin, .YMax, the
  // ellipsoid and datum keys (with a projection), the projection keys, Units.
  // Each layer has its section "R0001GIS Layer<n>" (Name, Path, Config and its
  // own keys). Relative paths in a project resolve against the project's
  // folder; the process's current folder is never changed.

  // Replaces whatever is open with the file at Path: a project (".gpr", any
  // letter case) or one layer file the registry knows (added and zoomed to
  // its full extent; its errors pass on unchanged and the viewer stays empty;
  // an unknown extension leaves the viewer empty). An empty path only closes.
  // Of a project, the layers that open stay; the others are collected into
  // one "0083 Layer(s) can not be opened: ..." raised after the project's
  // visible extent is applied, a CR LF and the message per failed layer. With
  // Strict false a layer whose file does not exist is skipped silently. A
  // main section that cannot be read raises its error; the viewer stays empty.
  void Open(const std::string& path, bool strict = true);
  // The main-section keys from and to ProjectFile; nothing without one.
  // Reading defaults: the current colour and incremental paint, the system
  // code page for both code pages, no projection, the current units.
  void ReadProjectSettings();
  void WriteProjectSettings();
  // Renumbers the project's layer sections after Layers (paths relative or
  // full as the project's RelativePaths says now), writes the viewer's keys
  // and every layer's configuration, then sets RelativePaths := Relative (for
  // the next save) and saves the file (the old one kept as "~"). Without a
  // project file (or path) the layers still write their configuration and no
  // file is written. Raises what the saving raises.
  void SaveProject(bool relative);
  // SaveProject(true), then every layer saves its configuration file and data.
  void SaveAll();
  // Saves the map as a new project at Path (layer paths relative to its
  // folder) and works on that file from then on. A failure raises the error
  // that stopped it and changes nothing: ProjectFile, ProjectPath and the
  // layers-changed flag stay, and no file is half written (the file is
  // replaced through a temporary one).
  void SaveProjectAs(const std::string& path, bool relative);
  // Every layer drops its temporary state (selections, temporary styling).
  void RevertAll();

  // ---- Busy and hourglass ----
  //
  // While an hourglass is prepared for a viewer with a top window (and a Qt
  // application exists), Esc meant for that window sets the interrupt flag
  // and is eaten (TEscWatch). HourglassShake, at most every 500 ms, lets
  // pending events run (HourglassPollHook) so that the watch sees them; that
  // poll holds everything else the user does (TEventHold): keys, the mouse,
  // what the window system hands a window and repaints wait and are
  // delivered in order once the work yields, and timer events are dropped.
  // Inside a paint the window is also not repainted, resized or handed input
  // by a form that opens meanwhile; other work shows the windows again as
  // they were last painted after each poll, since the window system's
  // exposes wait too. After 500 ms of work the wait cursor shows. Ticks come
  // from GisTickCount (the process clock).

  // Outermost call: remembers the start tick, clears the shown and interrupt flags.
  void HourglassPrepare();
  // True when the user interrupted the work.
  bool HourglassShake() override;
  // Unbalanced: EGIS_Exception "0006 ... HourglassRelease".
  void HourglassRelease();
  void SetInterrupted() { interrupted_ = true; }
  bool IsInterrupted() const { return interrupted_; }
  // The hourglass is showing (the wait cursor is set).
  bool IsHourglassShown() const { return hourglassShown_; }
  // Runs the pending events at a poll; empty: QCoreApplication::processEvents.
  std::function<void()> HourglassPollHook;
  void BusyPrepare(void* sender) override;
  void BusyShake(void* sender, std::int64_t position, std::int64_t end, bool& abort) override;
  void BusyRelease(void* sender) override;

  // ---- Drawing buffers ----

  const std::vector<TPoint>& GetScreenPoints() const override { return ScreenPoints; }
  // Screen points of the part being drawn (valid while one shape draws).
  std::vector<TPoint> ScreenPoints;
  // Screen points of each drawn part and the flags of the parts that produced points.
  std::vector<std::int32_t> PartSizes;
  std::vector<std::uint8_t> PartFlags;
  // Map points of the part a shape works on.
  std::vector<TGIS_Point> MapPoints;
  std::vector<TPoint>& ScreenPointsBuffer() override { return ScreenPoints; }
  std::vector<std::int32_t>& PartSizesBuffer() override { return PartSizes; }
  std::vector<std::uint8_t>& PartFlagsBuffer() override { return PartFlags; }
  std::vector<TGIS_Point>& MapPointsBuffer() override { return MapPoints; }

  // ---- Labels ----

  TGIS_LabelsArea* GetLabelsArea() override { return labelsArea_.get(); }
  // Empties the labels area; called before every full paint and whenever the
  // places of labels on the screen change (zoom, Update).
  void ResetLabelsArea();
  bool IsIncrementalPaintUnderWay() const override { return incrementalPaintUnderWay_; }

 protected:
  // Non-zero only while drawing into a rectangle of a device that does not
  // start at (0, 0).
  void SetDrawingShift(std::int32_t x, std::int32_t y) {
    drawShiftX_ = x;
    drawShiftY_ = y;
  }

  // The window overrides these. InvalidateWindowArea asks the window to
  // repaint a rectangle of its client area (null: all of it), erasing the
  // background first when asked; the core has no window and does nothing.
  virtual void InvalidateWindowArea(const TRect* rect, bool erase);
  // The top-level window whose Esc key presses interrupt long work (key
  // events for it or any object below it count); null (the core's answer)
  // means Esc is not watched.
  virtual QObject* GetTopLevelWindow() const { return nullptr; }

  // Off-screen viewers: draw into a bitmap (output 3, made 24-bit) or a
  // metafile (output 9) that the caller owns and keeps alive meanwhile.
  void AttachTargetBitmap(TGIS_Bitmap* bitmap);
  void AttachTargetMetafile(TGIS_Metafile* metafile);
  TGIS_Bitmap* TargetBitmap() const { return targetBitmap_; }
  TGIS_Metafile* TargetMetafile() const { return targetMetafile_; }
  // The background of PaintBackground: Color, or TilePicture tiled over the
  // rectangle so that the tiles move with the map.
  void FillBackground(const TRect& rect);
  // The target's surface lives only while a paint draws into it, so that the
  // owner may resize or replace the picture between paints. Open makes a
  // target bitmap 24-bit and starts a new drawing of a target metafile;
  // Close completes it.
  void OpenTargetSurface();
  void CloseTargetSurface();
  // The paint of the off-screen viewers: events against the last painted
  // zoom and extent given, background, DrawLayers; no cache, no passes, no
  // busy or nesting checks, OnPaint not consulted.
  void PaintPlain(double& lastPaintedZoom, TGIS_Extent& lastPaintedExtent);

  // The output that decides the sizes of modes that borrow another's.
  TGIS_ViewerOutputMode SizeMode() const;

  TGIS_ViewerOutputMode outputMode_ = gisViewerOutputWindow;
  TGIS_ViewerOutputMode previousOutputMode_ = gisViewerOutputNone;
  // The mode the transparency buffer stands in for, and the mode the label
  // and chart buffers stand in for while shapes draw into them.
  TGIS_ViewerOutputMode transparencySavedMode_ = gisViewerOutputNone;
  TGIS_ViewerOutputMode labelsSavedMode_ = gisViewerOutputNone;

  std::int32_t paintNesting_ = 0;
  std::int32_t busyNesting_ = 0;
  std::int32_t lockNesting_ = 0;

  // The area collected while locked.
  bool dirtyPending_ = false;
  TGIS_Extent dirtyExtent_ = GisEmptyExtent();
  bool dirtyFull_ = false;

  // Paint flags: an incremental paint is under way, a redraw is needed, the
  // label buffers are in use, the paint pass (0 no cache, 1 into the cache,
  // 2 the layers outside the cache onto the window).
  bool incrementalPaintUnderWay_ = false;
  bool redrawNeeded_ = false;
  bool labelBuffersInUse_ = false;
  std::int32_t paintPass_ = 0;
  // Drawing in tiles for a device or printer.
  bool drawingTiles_ = false;

  bool layersChanged_ = false;
  bool destroying_ = false;

  // Zoom and visible extent at the start of the last paint.
  double lastPaintZoom_ = 0;
  TGIS_Extent lastPaintExtent_ = GisEmptyExtent();
  // The colour before the last Open loaded a project.
  std::optional<TColor> savedBackgroundColor_;
  // The code pages before the last Open (CodePage, OutCodePage).
  std::optional<std::pair<std::int32_t, std::int32_t>> savedCodePages_;
  // The offsets the cached picture was drawn for, those saved during a paint,
  // and the visible extent captured when a paint began.
  double cacheOffsetX_ = 0;
  double cacheOffsetY_ = 0;
  double paintOffsetX_ = 0;
  double paintOffsetY_ = 0;
  TGIS_Extent paintExtent_ = GisEmptyExtent();

  std::int32_t clientWidth_ = 0;
  std::int32_t clientHeight_ = 0;
  // The device size of mode 2.
  std::int32_t deviceWidth_ = 0;
  std::int32_t deviceHeight_ = 0;
  std::int32_t drawShiftX_ = 0;
  std::int32_t drawShiftY_ = 0;

 private:
  void ScrollBy(double& dx, double& dy, bool pixels);
  // What converting map points to pixels needs of the viewer's state, and
  // the pixel of one point once it holds.
  void CheckScreenMapping();
  TPoint ScreenPointOf(const TGIS_Point& p) const;
  // A paint walks the layers as they were listed when it began, so that a
  // reorder, add or removal asked for meanwhile (by whatever runs while the
  // paint polls) cannot make it draw a layer twice or skip one; a layer no
  // longer listed is passed over, and one the viewer frees meanwhile lives
  // until the walk ends.
  void BeginLayerWalk();
  void EndLayerWalk();
  void FreeLayer(TGIS_LayerAbstract* layer);
  // Painting helpers (GisViewer_paint.cpp).
  void ResizeCache(std::int32_t width, std::int32_t height);
  bool AnyBlendedLayer() const;
  void PaintTiles();
  void FinishPaint(TGIS_ViewerOutputMode mode);
  // Leaves the transparency buffer without blending (a layer failed in it).
  void AbandonTransparency(std::int32_t token);
  TGIS_Bitmap* BitmapOfMode(TGIS_ViewerOutputMode mode) const;
  TGIS_GDI* GdiOfMode(TGIS_ViewerOutputMode mode) const;

  std::string banner_;
  bool restrictedDrag_ = true;
  bool incrementalPaint_ = true;
  bool fullPaint_ = false;
  std::int32_t bigExtentMargin_ = -10;
  TGIS_Extent restrictedExtent_ = GisWorldExtent();
  double rotationAngle_ = 0;
  TGIS_Point rotationPoint_;
  // Sine and cosine of -angle (Rotate) and +angle (Unrotate).
  double rotateSin_ = 0;
  double rotateCos_ = 1;
  double unrotateSin_ = 0;
  double unrotateCos_ = 1;
  double zoom_ = 1.0;
  TColor color_ = 0xFFFFFF;
  std::int32_t selectionTransparency_ = 100;
  TGIS_ProjectionAbstract* projection_ = nullptr;
  std::int32_t printerTileSize_ = 512;
  std::int32_t outCodePage_ = 0;
  std::uint8_t charset_ = 0;  // ANSI

  std::vector<TGIS_LayerAbstract*> layers_;
  std::vector<TGIS_LayerAbstract*> walkLayers_;
  std::int32_t walkNesting_ = 0;
  std::vector<TGIS_LayerAbstract*> doomedLayers_;
  std::unique_ptr<TGIS_LabelsArea> labelsArea_;

  // Hourglass: nesting, start and last keyboard poll ticks, shown, interrupted.
  std::int32_t hourglassNesting_ = 0;
  std::uint32_t hourglassStart_ = 0;
  std::uint32_t hourglassLastPoll_ = 0;
  bool hourglassShown_ = false;
  bool interrupted_ = false;
  bool waitCursorSet_ = false;
  std::unique_ptr<TEscWatch> escWatch_;

  // Surfaces of the outputs. The window's exists only while the window
  // paints; target bitmap and metafile belong to the derived viewer.
  std::unique_ptr<TGIS_GDI> windowGdi_;
  TRect windowInvalidRect_;
  std::unique_ptr<TGIS_GDI> deviceGdi_;
  TGIS_Bitmap* targetBitmap_ = nullptr;
  TGIS_Metafile* targetMetafile_ = nullptr;
  std::unique_ptr<TGIS_GDI> targetGdi_;
  std::unique_ptr<TGIS_Bitmap> cacheBitmap_;
  std::unique_ptr<TGIS_GDI> cacheGdi_;
  std::unique_ptr<TGIS_Bitmap> labelsBitmap_;
  std::unique_ptr<TGIS_GDI> labelsGdi_;
  std::unique_ptr<TGIS_Bitmap> chartsBitmap_;
  std::unique_ptr<TGIS_GDI> chartsGdi_;
  std::unique_ptr<TGIS_Bitmap> transparencyBitmap_;
  std::unique_ptr<TGIS_GDI> transparencyGdi_;
  // The printer tile (output 8): selected by no operation of this system.
  std::unique_ptr<TGIS_GDI> tileGdi_;
  TRect tileRect_;
};
