#pragma once
// The on-screen map window: a viewer that is also a widget. It handles the
// mouse according to a mode (select, drag, zoom band, gradient zoom, edit,
// user-defined), draws the rubber band and the gradient-zoom preview over the
// map, keeps its optional scroll bars in step with the pan offsets, repaints
// with a quick incremental paint (only the strip a pan uncovered) followed by
// a full paint from a 300 ms timer, and refits the remembered visible extent
// when it is resized.
//
// The map is drawn on the viewport of the scroll area; the viewer's window
// size is the viewport's, and mouse positions are viewport pixels.
//
// Timing follows the platform's tick counter (GisTickCount), which tests
// replace with a fixed clock; the timer's handler IncrementalTimer can be run
// directly.
#include <QAbstractScrollArea>
#include <QCursor>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QRegion>
#include <QSize>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>

#include "GisViewer.h"

class QPainter;
class QTimer;

enum TGIS_ViewerMode : std::uint8_t {
  gisSelect = 0,
  gisDrag = 1,
  gisZoom = 2,
  gisEdit = 3,
  gisZoomEx = 4,
  gisUserDefined = 5
};

enum TBorderStyle : std::uint8_t { bsNone, bsSingle };
enum TScrollStyle : std::uint8_t { ssNone, ssHorizontal, ssVertical, ssBoth };
enum TMouseButton : std::uint8_t { mbLeft, mbRight, mbMiddle };

// What a scroll bar reports: a line or a page either way, the thumb dragged
// (track) or released (position), or a jump to an end.
enum TScrollCode : std::uint8_t {
  scLineUp,
  scLineDown,
  scPageUp,
  scPageDown,
  scPosition,
  scTrack,
  scTop,
  scBottom,
  scEndScroll
};

// Cursor numbers of the platform's cursor table: 0 is the default cursor,
// negative numbers the standard shapes (-2 arrow, -3 cross, -4 text beam,
// -11 hourglass, -21 pointing hand, -22 size all and the others of the
// table), and the map window's own cursors, drawn by the program.
constexpr std::int16_t crGisDrag = 15;
constexpr std::int16_t crGisSelect = 16;
constexpr std::int16_t crGisZoom = 18;
constexpr std::int16_t crGisEdit = 19;
// The cursor a number names; an unknown number gives the default cursor.
QCursor GisCursorOf(std::int16_t number);

// The system colour of window backgrounds.
constexpr TColor clWindow = 0x80000005;

class TGIS_ViewerWnd;
using TGIS_MouseEvent =
    std::function<void(TGIS_ViewerWnd* sender, TMouseButton button, Qt::KeyboardModifiers shift, int x, int y)>;
using TGIS_MouseMoveEvent = std::function<void(TGIS_ViewerWnd* sender, Qt::KeyboardModifiers shift, int x, int y)>;

class TGIS_ViewerWnd : public QAbstractScrollArea, public TGIS_Viewer {
 public:
  // 100 x 100, single border, both scroll bars, select mode, cached,
  // incremental and full paint, the system window colour as background.
  explicit TGIS_ViewerWnd(QWidget* parent = nullptr);
  // Stops the timers, then the viewer frees its layers.
  ~TGIS_ViewerWnd() override;

  // ---- Published settings ----

  TGIS_ViewerMode GetMode() const { return mode_; }
  // Also sets the mode's cursor: its cursor property, or the built-in one
  // when that is 0; user-defined leaves the cursor as it is.
  void SetMode(TGIS_ViewerMode value);
  TBorderStyle GetBorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TBorderStyle value);
  TScrollStyle GetScrollBars() const { return scrollBars_; }
  void SetScrollBars(TScrollStyle value);
  // The button the mode's gestures follow.
  TMouseButton ModeMouseButton = mbLeft;
  std::int16_t GetCursorForSelect() const { return cursorForSelect_; }
  void SetCursorForSelect(std::int16_t value);
  std::int16_t GetCursorForDrag() const { return cursorForDrag_; }
  void SetCursorForDrag(std::int16_t value);
  std::int16_t GetCursorForZoom() const { return cursorForZoom_; }
  void SetCursorForZoom(std::int16_t value);
  std::int16_t GetCursorForEdit() const { return cursorForEdit_; }
  void SetCursorForEdit(std::int16_t value);
  // The smallest zoom band on each axis: negative pixels, positive twips.
  std::int32_t MinZoomSize = -5;
  // Select mode centres the map on the point clicked; edit mode on the point released.
  bool AutoCenter = false;
  bool GetCtl3D() const { return ctl3D_; }
  // The single border is sunken with Ctl3D, a plain line without.
  void SetCtl3D(bool value);

  // ---- Events ----

  // After the window was resized (before the visible extent is refitted).
  TGIS_NotifyEvent OnResize;
  // After the full extent changed (the scroll bars are already refreshed).
  // It hides the viewer's own OnExtentChange, which the window takes.
  TGIS_NotifyEvent OnExtentChange;
  // The window's own mouse events, fired before (down) and after (up) the
  // mode's handling and after it for moves.
  TGIS_MouseEvent OnMouseDown;
  TGIS_MouseEvent OnMouseUp;
  TGIS_MouseMoveEvent OnMouseMove;

  // ---- Operations ----

  // The viewport's size (the map area inside the frame and the bars).
  std::int32_t GetWidth() override;
  std::int32_t GetHeight() override;

  // Zooms to the full extent and remembers what is visible.
  void FullExtent();
  void Recenter() override;
  void SetRotationAngle(double angle) override;
  // Sets the tile picture and repaints.
  void SetTilePicture(const TGIS_Bitmap& picture);
  // Repaints a part of the map area (all of it for none); erasing lets the
  // next paint be incremental.
  void InvalidateWindowArea(const TRect* rect, bool erase) override;
  // The window whose Esc key stops long work.
  QObject* GetTopLevelWindow() const override;

  // Refreshes the asked scroll bars from the zoom and the pan offsets.
  void UpdateScrollBars();
  // The mode's gesture starts (button down of ModeMouseButton) or ends.
  void MouseModeDown(Qt::KeyboardModifiers shift, int x, int y);
  void MouseModeUp(Qt::KeyboardModifiers shift, int x, int y);
  // Applies the gradient zoom factor once; a re-entered call does nothing.
  void CommitZoomEx();
  // The 300 ms timer: the full paint that completes an incremental one, once
  // 200 ms passed since the last paint.
  void IncrementalTimer();
  // A scroll bar's report: a thumb position (0..15000) and what happened.
  void Scroll(int position, TScrollCode code, bool vertical);
  // Pans by pixels (the distances may be shortened and are given back),
  // moving the pixels on screen and invalidating only the uncovered strip.
  void ScrollWindowBy(std::int32_t& dx, std::int32_t& dy);

  // ---- State for the owner and for tests ----

  bool IsIncrementalTimerActive() const;
  // The visible extent to refit on resize.
  const TGIS_Extent& GetRememberedExtent() const { return rememberedExtent_; }
  // The incremental state: the next paint may draw only what a pan uncovered.
  bool GetIncrementalState() const { return incremental_; }
  std::uint32_t GetLastPaintTick() const { return lastPaintTick_; }
  bool IsDragInProgress() const { return dragInProgress_; }
  bool IsBandInProgress() const { return bandInProgress_; }
  // The band on screen (start to end point); none when the end point is unset.
  bool IsBandShown() const { return endPoint_.X != kUnset; }
  QPoint GetStartPoint() const { return QPoint(startPoint_.X, startPoint_.Y); }
  QPoint GetEndPoint() const { return QPoint(endPoint_.X, endPoint_.Y); }
  // The gradient-zoom factor the release would apply.
  double GetZoomExFactor() const { return zoomExFactor_; }
  // The rectangle of the gradient-zoom preview (the cache stretched about
  // the start point); empty when none is shown.
  QRect GetZoomExPreviewRect() const { return previewShown_ ? previewRect_ : QRect(); }
  // How many paints were full and incremental (for the owner's statistics and tests).
  // A shape's flash: the window is drawn on only while it paints, so the
  // flash draws on an overlay of the window's size, which each FlashPause
  // shows over the map for the pause and then wipes.
  void FlashBegin() override;
  void FlashPause(std::int32_t milliseconds) override;
  void FlashEnd() override;

  std::int64_t FullPaintCount() const { return fullPaints_; }
  std::int64_t IncrementalPaintCount() const { return incrementalPaints_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

  // The window's paint request: nothing while locked or too small; the
  // scroll bars are refreshed; then a full paint, or the incremental one
  // after a pan or resize at the same zoom.
  void PaintWindow(const QRegion& region);
  // The viewport's size changed.
  void HandleResize();

 private:
  static constexpr std::int32_t kUnset = std::numeric_limits<std::int32_t>::min();

  QSize ClientSize() const;
  void SyncClientSize();
  // Draws the map through the viewer's paint onto the window; incremental
  // draws only the layers that take part in incremental paints.
  void PaintOnWindow(QPainter& painter, const QRegion& region, bool incremental);
  void PaintPreview();
  // Posts a mouse event again for after the paint under way; false when none runs.
  bool DeferWhilePainting(QMouseEvent* event);
  void MouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers shift, int x, int y);
  void ApplyZoomBand();
  void ApplyZoomEx();
  void EraseEditLine();
  void ApplyBorderAndBars();
  void ApplyCursor();
  void RememberVisibleExtent();
  void HandleExtentChange();
  void OnScrollAction(bool vertical, int action);
  // The pixel distance of a scroll bar's position along one axis.
  bool ScrollableSize(bool vertical, double& s);
  // Draws the band, the edit line or the preview over what was painted.
  void DrawOverlay();
  void InvalidateWindow(const QRect* rect);
  void EraseBand();

  TPoint startPoint_{0, 0};
  TPoint endPoint_{kUnset, kUnset};
  double dragOffsetX_ = 0;
  double dragOffsetY_ = 0;
  TGIS_Extent lastExtent_ = GisEmptyExtent();
  double lastZoom_ = 0;
  double zoomExFactor_ = 1.0;
  TGIS_Extent rememberedExtent_ = GisEmptyExtent();
  QTimer* incrementalTimer_ = nullptr;
  // Guards CommitZoomEx against being entered again while it paints.
  bool zoomExCommitting_ = false;
  std::uint32_t lastPaintTick_ = 0;
  bool incremental_ = false;

  TBorderStyle borderStyle_ = bsSingle;
  TScrollStyle scrollBars_ = ssBoth;
  bool ctl3D_ = true;
  TGIS_ViewerMode mode_ = gisSelect;
  bool dragInProgress_ = false;
  bool bandInProgress_ = false;
  bool editInProgress_ = false;
  std::int16_t cursorForSelect_ = 0;
  std::int16_t cursorForDrag_ = 0;
  std::int16_t cursorForZoom_ = 0;
  std::int16_t cursorForEdit_ = 0;

  // The XOR overlays: the band (or the edit line) and its pen colour.
  TColor bandColor_ = 0;
  bool editLineShown_ = false;
  TPoint editLineEnd_{0, 0};
  TColor editLineColor_ = 0;
  // The flash overlay: drawn on between pauses (flashPainter_ active),
  // shown over the map during a pause.
  std::unique_ptr<QImage> flashImage_;
  std::unique_ptr<QPainter> flashPainter_;
  bool flashShown_ = false;
  void OpenFlashSurface();
  void CloseFlashSurface();
  // The gradient-zoom preview.
  bool previewShown_ = false;
  QRect previewRect_;
  // The right button's press of a right-button mode: its context menu is
  // not shown.
  bool suppressContextMenu_ = false;
  bool inPaint_ = false;
  std::int64_t fullPaints_ = 0;
  std::int64_t incrementalPaints_ = 0;
};
