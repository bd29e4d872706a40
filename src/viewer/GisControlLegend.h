#pragma once
// The legend: a scrollable control listing the layers of a viewer as rows
// (expand box, Active check box, caption) with, under an expanded row, one
// item per visible section, renderer class, chart value and label style,
// each with a sample drawn by the real drawing code.
//
// The user selects a row by clicking it, switches a layer on and off with its
// check box (or Space), expands and collapses it, drags rows or presses Ctrl
// with the arrow keys to change the drawing order, and double-clicks (or
// presses Enter) to open the layer properties dialog. Changes made here reach
// the viewer's layers at once; the map is repainted once they have stopped
// for a second (ChangeTimerTick, driven by a 500 ms timer, on the process
// clock GisTickCount). The control keeps itself current by polling the
// viewer (InitiateAction, from a short timer while the control is shown).
#include <QAbstractScrollArea>
#include <QFont>
#include <QImage>
#include <QRect>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "GisControlLegendBMP.h"  // TGIS_HelpEvent
#include "GisDefs.h"
#include "GisViewerWMF.h"
#include "GisViewerWnd.h"  // TBorderStyle, TScrollCode

class QPainter;
class QTimer;
class TGIS_ControlLegend;
class TGIS_LayerAbstract;
class TGIS_LayerVector;
class TGIS_Metafile;
class TGIS_ParamsSectionVector;
class TGIS_Viewer;
class T_LegendLayer;

enum TGIS_ControlLegendOption : std::uint8_t {
  gisControlLegendAllowMove = 1 << 0,
  gisControlLegendAllowActive = 1 << 1,
  gisControlLegendAllowExpand = 1 << 2,
  gisControlLegendAllowParams = 1 << 3,
  gisControlLegendAllowSelect = 1 << 4,
};
using TGIS_ControlLegendOptionsSet = std::uint8_t;
inline constexpr TGIS_ControlLegendOptionsSet gisControlLegendAllOptions = 0x1F;

using TGIS_LayerEvent = std::function<void(QObject* sender, TGIS_LayerAbstract* layer)>;

// The off-screen viewer that draws the item samples through the real layer
// drawing code: four vector layers of one shape each, "gisShapeTypePoint",
// "gisShapeTypeArc", "gisShapeTypePolygon" (a triangle) and
// "gisShapeTypePixel" (a rectangle), reshaped to the sample box.
class T_LegendSampleViewer : public TGIS_ViewerWMF {
 public:
  T_LegendSampleViewer();
  // Owned by the viewer as its layers.
  TGIS_LayerVector* PointLayer = nullptr;
  TGIS_LayerVector* ArcLayer = nullptr;
  TGIS_LayerVector* PolygonLayer = nullptr;
  TGIS_LayerVector* PixelLayer = nullptr;
  // The resolution the samples are drawn for (fonts and twips).
  std::int32_t FontPpi = 96;
  TGIS_GDI* GetGDI() override;
  // Every sample layer off but this one.
  void ShowOnly(TGIS_LayerVector* layer);
  // The shapes refitted to a box 2h x h; the view fills it edge to edge.
  void Reshape(std::int32_t h);
};

// What an item line of an expanded row shows.
enum T_LegendItemKind : std::uint8_t {
  gisLegendItemSection = 0,  // a section that is not a vector section
  gisLegendItemMarker = 1,
  gisLegendItemLine = 2,
  gisLegendItemArea = 3,
  gisLegendItemChart = 4,
  gisLegendItemLabel = 5,
};

// One line under a row: a sample picture and a caption.
class T_LegendItem {
 public:
  // Stores what the line stands for and prepares it at once.
  T_LegendItem(T_LegendLayer* row, T_LegendItemKind kind, std::int32_t section, std::int32_t zone,
               std::int32_t chartValue);
  ~T_LegendItem();
  T_LegendItem(const T_LegendItem&) = delete;
  T_LegendItem& operator=(const T_LegendItem&) = delete;

  T_LegendLayer* Row;
  // Index of the styling section in the layer's params list.
  std::int32_t Section;
  // 0 none; n > 0 class n of the renderer's first range; -n class n of its second.
  std::int32_t Zone;
  // 0 none; else the index (2 and up) of the chart value shown.
  std::int32_t ChartValue;
  T_LegendItemKind Kind;
  // Pixels; 0 while the item shows nothing (out of its zoom or scale range).
  std::int32_t Height = 0;
  // The sample as a vector picture, and drawn on the legend's colour.
  std::unique_ptr<TGIS_Metafile> SampleMetafile;
  QImage SampleBitmap;
  std::string Caption;

  // Visibility at the viewer's zoom and scale, caption, sample and height.
  void Prepare();
  // The sample and the caption with the line's top-left corner at (x, top).
  void Draw(QPainter& painter, std::int32_t x, std::int32_t top, const QRect& clip);

 private:
  // Gives the sample layer a copy of the section as this line shows it.
  void CopySection(TGIS_LayerVector& sample, TGIS_ParamsSectionVector& section, std::int32_t h);
};

// One row of the legend: a layer (not owned) and its item lines.
class T_LegendLayer {
 public:
  T_LegendLayer(TGIS_ControlLegend* legend, TGIS_LayerAbstract* layer);
  ~T_LegendLayer();
  T_LegendLayer(const T_LegendLayer&) = delete;
  T_LegendLayer& operator=(const T_LegendLayer&) = delete;

  TGIS_ControlLegend* Legend;
  TGIS_LayerAbstract* Layer;
  std::int32_t HeaderHeight = 0;
  std::int32_t FullHeight = 0;
  std::vector<std::unique_ptr<T_LegendItem>> Items;
  std::string Caption;

  // The layer while the viewer still lists it, else none (the row is inert).
  TGIS_LayerAbstract* GetLayer() const;
  // HeaderHeight when collapsed or gone, else FullHeight.
  std::int32_t Height() const;
  // Items built anew (each prepared), caption and heights measured.
  void Rebuild();
  // Floating: the row dragged over the others (no background of its own).
  void Draw(QPainter& painter, const QRect& clip, std::int32_t top, bool floating);

  enum THit : std::uint8_t { hitNone, hitRow, hitExpand, hitCheck };
  THit HitTest(std::int32_t top, const QPoint& point) const;

 private:
  void BuildItems();
  void AddFeatureItems(T_LegendItemKind kind, std::int32_t section, bool rendered, std::int32_t zones,
                       std::int32_t zonesEx);
};

class TGIS_ControlLegend : public QAbstractScrollArea {
 public:
  explicit TGIS_ControlLegend(QWidget* parent = nullptr);
  ~TGIS_ControlLegend() override;

  TGIS_Viewer* GetGIS_Viewer() const { return viewer_; }
  // Rebuilds the rows. A map window that is destroyed clears the link by
  // itself; the owner of another viewer sets none before freeing it.
  void SetGIS_Viewer(TGIS_Viewer* viewer);

  TGIS_ControlLegendOptionsSet GetOptions() const { return options_; }
  // Move or Params bring Select with them; the rows are rebuilt.
  void SetOptions(TGIS_ControlLegendOptionsSet options);
  // True: the bottom layer (drawn first) is listed first; False: the top one.
  bool GetReverseOrder() const { return reverseOrder_; }
  void SetReverseOrder(bool value);
  // Points before captions (converted as PPI * Spacing / 72).
  std::int32_t GetSpacing() const { return spacing_; }
  void SetSpacing(std::int32_t value);
  // Layer captions, and item captions with the sample size. Copies are kept.
  const QFont& GetFontTitle() const { return fontTitle_; }
  void SetFontTitle(const QFont& font);
  const QFont& GetFontSubtitle() const { return fontSubtitle_; }
  void SetFontSubtitle(const QFont& font);
  TBorderStyle GetBorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TBorderStyle value);
  // Background of the rows and of the samples.
  TColor GetColor() const { return color_; }
  void SetColor(TColor value);
  // Background of the selected layer's row.
  TColor ColorSelected = 0xFFE7CE;

  // The layer whose row is selected, or none.
  TGIS_LayerAbstract* SelectedLayer() const { return selected_; }
  // Only with Select allowed and for another layer: OnLayerSelect, then stored.
  void SelectLayer(TGIS_LayerAbstract* layer);

  // Rebuilds the rows from the viewer's layers and repaints.
  void Update();
  // Repaints what the rows show now.
  void Invalidate();
  // The idle check: rows rebuilt when the layers changed, items re-measured
  // when only the zoom changed.
  void InitiateAction();
  // One tick of the change timer: the viewer repaints once a second has
  // passed since the last change made here.
  void ChangeTimerTick();
  bool IsChangeTimerActive() const;
  // The idle polling, running while the control is shown.
  QTimer* IdleTimer() const { return idleTimer_; }

  // Moves the selected row to the position (past the end: last) and the
  // layer with it in the drawing order.
  void MoveSelectedTo(std::int32_t position);
  // The layer properties dialog for the layer, wired to this legend.
  int ShowParamsDialog(TGIS_LayerAbstract* layer);
  // Scrolls as the vertical scroll bar asks (position for scPosition and scTrack).
  void Scroll(TScrollCode code, std::int32_t position = 0);
  void ScrollSelectionIntoView();

  // The active layers that have items, drawn onto a foreign painter at a
  // resolution: no boxes, no background, vector samples.
  void DrawTo(QPainter* painter, std::int32_t ppi, const QRect& rect);
  // The client width by the height of all rows.
  void DrawToMetafile(TGIS_Metafile& metafile);
  virtual void CopyToClipboard();

  // ---- State for the rows, the items and the owner's checks ----
  std::int32_t RowCount() const { return static_cast<std::int32_t>(rows_.size()); }
  T_LegendLayer* Row(std::int32_t index) const { return rows_.at(static_cast<std::size_t>(index)).get(); }
  // 0 or negative: how far the rows are moved up.
  std::int32_t ScrollOffset() const { return scrollOffset_; }
  // The sum of the row heights.
  std::int32_t ContentHeight() const;
  bool IsDragging() const { return dragging_; }
  bool IsDrawingToDevice() const { return drawingToDevice_; }
  // The resolution drawn at: the device's while drawing to one, else the screen's.
  std::int32_t PixelsPerInch() const;
  std::int32_t SpacingPixels() const;
  // The sample box height h (the width is 2h).
  std::int32_t SampleHeight() const;
  // The fonts sized for the resolution drawn at.
  QFont TitleFont() const;
  QFont SubtitleFont() const;
  // Images of the strip: 0 checked box, 1 empty box, 2 plus box, 3 minus box.
  const QImage& Image(int index) const { return images_[static_cast<std::size_t>(index)]; }
  // The off-screen viewer that draws the samples (its four sample layers).
  T_LegendSampleViewer& SampleViewer() { return *sampleViewer_; }
  // Redoes the sample shapes when the box size changed or drawing to a
  // device began.
  void PrepareSampleGeometry();

  TGIS_HelpEvent OnHelp;
  TGIS_LayerEvent OnLayerParamsChange;
  TGIS_LayerEvent OnLayerActiveChange;
  TGIS_LayerEvent OnLayerSelect;
  std::function<void(QObject* sender)> OnOrderChange;
  TGIS_LayerEvent OnShowDialog;
  // A click on the control (after the row under the mouse was selected).
  std::function<void(QObject* sender)> OnClick;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void BuildRows();
  void BuildImages();
  void UpdateScrollRange();
  void LeftButtonDown(const QPoint& point, bool doubleClick);
  void KeyStep(std::int32_t step, Qt::KeyboardModifiers modifiers);
  void OpenParams(TGIS_LayerAbstract* layer);
  void RestartChangeTimer();
  std::int32_t IndexOfSelectedRow() const;
  void ViewerDestroyed();

  TGIS_Viewer* viewer_ = nullptr;
  QMetaObject::Connection viewerDestroyed_;
  TGIS_ControlLegendOptionsSet options_ = gisControlLegendAllOptions;
  bool reverseOrder_ = true;
  std::int32_t spacing_ = 3;
  QFont fontTitle_;
  QFont fontSubtitle_;
  TBorderStyle borderStyle_ = bsSingle;
  TColor color_ = 0xFFFFFF;
  TGIS_LayerAbstract* selected_ = nullptr;

  std::vector<std::unique_ptr<T_LegendLayer>> rows_;
  std::int32_t scrollOffset_ = 0;
  // Dragging: the row top minus the mouse Y at the press, and where the
  // floating row is drawn once the mouse moved.
  bool dragging_ = false;
  bool leftPressed_ = false;
  std::int32_t dragAnchor_ = 0;
  bool floatShown_ = false;
  std::int32_t floatTop_ = 0;

  QTimer* changeTimer_ = nullptr;
  std::uint32_t changeTick_ = 0;
  QTimer* idleTimer_ = nullptr;
  double lastChecksum_ = 0;
  double lastZoom_ = 0;

  std::array<QImage, 4> images_;
  std::unique_ptr<T_LegendSampleViewer> sampleViewer_;
  std::int32_t sampleBox_ = 0;
  bool redoSamples_ = true;

  bool drawingToDevice_ = false;
  std::int32_t devicePpi_ = 96;
};
