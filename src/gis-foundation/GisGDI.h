#pragma once
// The drawing surface of the map and its three tools.
//
// TGIS_Pen, TGIS_Brush and TGIS_Font keep the logical attributes of one tool
// each. A setter that stores a different value marks the tool changed; the
// tool's drawing object is made when it is first selected into a canvas and
// made again only at a selection after a change, so drawing many shapes in one
// style never creates an object per shape. The object a selection replaces is
// released then, and the last one with the tool (RAII).
//
// TGIS_GDI wraps one canvas (an image, a recorded picture, a widget or a
// metafile's drawing canvas) with one pen, one brush and one font it owns. Its
// drawing operations select the tools they need, so callers set attributes
// and draw. Coordinates are device pixels, y downwards; rotations given in
// radians turn clockwise on the screen, font angles are tenths of a degree
// counter-clockwise.
//
// Colours are stored as given (red in the low byte; the top bit set names a
// system colour) and turned into screen colours only when a tool is selected.
//
// No Qt header is included: the Qt objects live behind pimpls.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "Canvas.h"
#include "GisDefs.h"

class QPainter;

// Identifies one drawing object made by a tool: every object made gets a new
// number, so equal handles mean the object was reused. 0 is none.
using TGIS_Handle = std::uint64_t;

// The drawing objects of pens, brushes and fonts alive in the process.
int GisGdiObjectCount();

// Pen types, end caps and joins of the geometric pen.
constexpr std::uint32_t PS_COSMETIC = 0;
constexpr std::uint32_t PS_GEOMETRIC = 0x10000;
constexpr std::uint32_t PS_ENDCAP_ROUND = 0;
constexpr std::uint32_t PS_ENDCAP_SQUARE = 0x100;
constexpr std::uint32_t PS_ENDCAP_FLAT = 0x200;
constexpr std::uint32_t PS_JOIN_BEVEL = 0x1000;

// Brush description styles.
constexpr std::uint32_t BS_SOLID = 0;
constexpr std::uint32_t BS_NULL = 1;
constexpr std::uint32_t BS_HATCHED = 2;
constexpr std::uint32_t BS_PATTERN = 3;

// The brush a geometric pen paints with.
struct TGIS_LogBrush {
  std::uint32_t Style = BS_SOLID;
  TColor Color = 0;                     // RGB
  std::uint32_t Hatch = 0;              // 0 horizontal .. 5 diagonal cross, for BS_HATCHED
  const TGIS_Bitmap* Bitmap = nullptr;  // for BS_PATTERN; the caller's
  bool operator==(const TGIS_LogBrush&) const = default;
};

class TGIS_Pen {
 public:
  TGIS_Pen();
  ~TGIS_Pen();
  TGIS_Pen(const TGIS_Pen&) = delete;
  TGIS_Pen& operator=(const TGIS_Pen&) = delete;

  TColor GetColor() const { return color_; }
  void SetColor(TColor value);
  std::int32_t GetWidth() const { return width_; }
  void SetWidth(std::int32_t value);
  TPenStyle GetStyle() const { return style_; }
  void SetStyle(TPenStyle value);
  TPenMode GetMode() const { return mode_; }
  void SetMode(TPenMode value);
  std::uint32_t GetPenType() const { return penType_; }
  void SetPenType(std::uint32_t value);
  std::uint32_t GetEndCap() const { return endCap_; }
  void SetEndCap(std::uint32_t value);
  std::uint32_t GetJoin() const { return join_; }
  const TGIS_LogBrush& GetBrush() const { return brush_; }
  // Changed when style, colour, hatch or pattern differ.
  void SetBrush(const TGIS_LogBrush& value);

  bool Changed() const { return changed_; }
  // The live object is the geometric pen.
  bool Extended() const { return extended_; }
  // The live object's number; 0 before the first selection.
  TGIS_Handle Handle() const { return handle_; }

  // The simple pen: style, width and colour. Sets the canvas's raster
  // operation from the mode.
  TGIS_Handle Select(TCanvas& dc);
  // The geometric pen: type, style, end cap, join, width and brush.
  TGIS_Handle SelectExt(TCanvas& dc);

 private:
  struct Impl;
  TGIS_Handle Apply(TCanvas& dc, bool geometric);

  TColor color_ = 0;
  std::int32_t width_ = 1;
  TPenStyle style_ = psSolid;
  TPenMode mode_ = pmCopy;
  std::uint32_t penType_ = PS_GEOMETRIC;
  std::uint32_t endCap_ = PS_ENDCAP_FLAT;
  std::uint32_t join_ = PS_JOIN_BEVEL;
  TGIS_LogBrush brush_;
  bool changed_ = false;
  bool extended_ = false;
  TGIS_Handle handle_ = 0;
  std::unique_ptr<Impl> live_;
};

class TGIS_Brush {
 public:
  TGIS_Brush();
  ~TGIS_Brush();
  TGIS_Brush(const TGIS_Brush&) = delete;
  TGIS_Brush& operator=(const TGIS_Brush&) = delete;

  TColor GetColor() const { return color_; }
  void SetColor(TColor value);
  // bsSolid and bsClear, or a hatch; a pattern reads as 3.
  TBrushStyle GetStyle() const;
  void SetStyle(TBrushStyle value);
  // A pattern of the bitmap, which stays the caller's and must outlive the
  // brush's use of it.
  void SetBitmap(const TGIS_Bitmap* bitmap);
  // 0 solid, 1 null, 2 hatched, 3 pattern.
  std::uint32_t GetBrushStyle() const { return brushStyle_; }
  std::uint32_t GetHatch() const { return hatch_; }
  const TGIS_Bitmap* GetBitmap() const { return bitmap_; }

  bool Changed() const { return changed_; }
  // The live object's number; 0 before the first selection.
  TGIS_Handle Handle() const { return handle_; }
  TGIS_Handle Select(TCanvas& dc);

 private:
  struct Impl;
  TColor color_ = 0xFFFFFF;
  std::uint32_t brushStyle_ = BS_SOLID;
  std::uint32_t hatch_ = 0;
  const TGIS_Bitmap* bitmap_ = nullptr;
  bool changed_ = false;
  TGIS_Handle handle_ = 0;
  std::unique_ptr<Impl> live_;
};

class TGIS_Font {
 public:
  explicit TGIS_Font(std::int32_t pixelsPerInch);
  ~TGIS_Font();
  TGIS_Font(const TGIS_Font&) = delete;
  TGIS_Font& operator=(const TGIS_Font&) = delete;

  // The initial values: "MS Sans Serif", 8 points bold at the resolution, the
  // window text colour, the default character set and pitch, angle 0.
  void SetDefaults(std::int32_t pixelsPerInch);

  const std::string& GetName() const { return name_; }
  // An empty name is ignored; names compare case-sensitively. "Default" (any
  // case) stands for the platform's default face.
  void SetName(const std::string& value);
  std::uint8_t GetCharset() const { return charset_; }
  void SetCharset(std::uint8_t value);
  TColor GetColor() const { return color_; }
  void SetColor(TColor value);
  // Negative: the character height in device pixels.
  std::int32_t GetHeight() const { return height_; }
  std::int32_t GetAngle() const { return angle_; }
  void SetAngle(std::int32_t value);
  TFontStyles GetStyle() const { return style_; }
  void SetStyle(TFontStyles value);
  TFontPitch GetPitch() const { return pitch_; }
  void SetPitch(TFontPitch value);
  // Points at the current resolution.
  std::int32_t GetSize() const;
  void SetSize(std::int32_t points);
  std::int32_t GetPixelsPerInch() const { return pixelsPerInch_; }
  // Keeps the point size across the change of resolution.
  void SetPixelsPerInch(std::int32_t value);

  // Name (when not empty), size, character set, colour (black kept non-black),
  // pitch, style and orientation of a platform font.
  void AssignFont(const TFont& font);
  // The platform font of this font's attributes.
  TFont& GetFont();

  bool Changed() const { return changed_; }
  TGIS_Handle Handle() const;
  // Also sets the canvas's text colour, at every selection.
  TGIS_Handle Select(TCanvas& dc);

 private:
  struct Impl;
  std::string name_;
  std::uint8_t charset_ = 1;
  TColor color_ = 0x80000008;
  std::int32_t height_ = 0;
  std::int32_t angle_ = 0;
  TFontStyles style_ = fsBold;
  TFontPitch pitch_ = fpDefault;
  std::int32_t pixelsPerInch_ = 96;
  bool changed_ = false;
  TFont mirror_;
  std::unique_ptr<Impl> live_;
};

// A region of device pixels. Made by the surface's region operations and
// deleted with TGIS_GDI::DeleteRegion by whoever made it.
struct TGIS_RegionData;
using TGIS_Region = TGIS_RegionData*;

// Region combination modes and the region kinds the region operations return.
constexpr int RGN_AND = 1;
constexpr int RGN_OR = 2;
constexpr int RGN_XOR = 3;
constexpr int RGN_DIFF = 4;
constexpr int RGN_COPY = 5;
constexpr int RGN_ERROR = 0;
constexpr int NULLREGION = 1;
constexpr int SIMPLEREGION = 2;
constexpr int COMPLEXREGION = 3;

// World transform modification modes.
constexpr int MWT_IDENTITY = 1;
constexpr int MWT_LEFTMULTIPLY = 2;
constexpr int MWT_RIGHTMULTIPLY = 3;

// The raster operation of a plain copy, and colours given as RGB values.
constexpr std::uint32_t SRCCOPY = 0x00CC0020;
constexpr std::uint32_t DIB_RGB_COLORS = 0;

// The part of a device-independent bitmap header the bit copy reads: rows of
// Width pixels of 24 or 32 bits (blue, green, red[, unused]) padded to 4 bytes,
// bottom row first when Height is positive, top row first when negative.
struct TGIS_BitmapInfo {
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  std::int32_t BitCount = 32;
};

// Label alignments understood by TGIS_GDI::DrawText.
constexpr int GIS_TEXT_SINGLELINE = 0;
constexpr int GIS_TEXT_LEFT = 1;
constexpr int GIS_TEXT_CENTER = 2;
constexpr int GIS_TEXT_RIGHT = 3;
constexpr int GIS_TEXT_FOLLOW = 4;

class TGIS_GDI {
 public:
  // Window painting and printing: the given canvas.
  static std::unique_ptr<TGIS_GDI> CreateForCanvas(TCanvas* canvas);
  // A canvas of its own over an open painter.
  static std::unique_ptr<TGIS_GDI> CreateForDC(QPainter* dc);
  // A bitmap of its own of that size (white), and its canvas. The size stays
  // for the life of the surface: the painter is open on the bitmap.
  static std::unique_ptr<TGIS_GDI> CreateForBitmap(int width, int height);
  // The given bitmap, which must outlive the surface and keep its size meanwhile.
  static std::unique_ptr<TGIS_GDI> CreateOnBitmap(TGIS_Bitmap& bitmap);
  // The metafile's drawing canvas, fetched at every use (made on first use).
  static std::unique_ptr<TGIS_GDI> CreateForMetafile(TGIS_Metafile& metafile);
  ~TGIS_GDI();
  TGIS_GDI(const TGIS_GDI&) = delete;
  // Takes over what the other surface kept of the texts it drew (the halos
  // stroked once), so that a surface made anew for every paint (the label
  // buffer's) need not stroke them again. What is kept depends only on the
  // text, font, pen and resolution, never on the surface.
  void TakeTextCacheOf(TGIS_GDI& other);
  TGIS_GDI& operator=(const TGIS_GDI&) = delete;

  // The current canvas (the metafile's when drawing on one), or null.
  TCanvas* GetCanvas();
  // Its painter, or null. The surface remembers what it set on a painter it
  // opened itself (bitmaps): code drawing on that painter directly leaves its
  // pen, brush, font, raster operation and background as it found them
  // (QPainter::save and restore).
  QPainter* GetHandle();
  // The font's platform description.
  TFont& GetFont();
  TGIS_Bitmap* GetBitmap();
  TGIS_Metafile* GetMetafile();
  TGIS_Pen& Pen();
  TGIS_Brush& Brush();
  TGIS_Font& Font();
  // The vector layers call it after each batch; drawing is immediate here.
  void Flush() {}

  // Device-context state; each returns the previous value. The background
  // mode (opaque at first) shows only in the gaps of hatches and styled pens
  // and behind text; other drawing is the same in either mode.
  int SetBkMode(int mode);
  int SetTextAlign(int flags);
  int SetPolyFillMode(int mode);
  int SetGraphicsMode(int mode);
  TPoint SetBrushOrigin(int x, int y);
  bool GetWorldTransform(TXForm& xform);
  // Fails (false) unless the graphics mode is advanced.
  bool SetWorldTransform(const TXForm& xform);
  bool ModifyWorldTransform(const TXForm& xform, int mode);

  // One line of text in the selected font; 0 when measuring fails.
  int TextWidth(const std::string& text);
  int TextHeight(const std::string& text);
  // At (x, y) by the text alignment (top-left by default), the background
  // in the brush colour when the background mode is opaque.
  void TextOut(int x, int y, const std::string& text);
  // Text laid out in a rectangle: see GisGDI_text.cpp. When not drawing, the
  // rectangle receives the laid-out text's right and bottom.
  void DrawText(const std::string& text, TRect& rect, int alignment, int unused1, int unused2, double angle,
                bool halo, bool draw);

  void Polyline(const TPoint* points, int count);
  void PolylineExt(const TPoint* points, int first, int count);
  // Part sizes give the number of points of each line.
  void PolyPolyline(const TPoint* points, const int* partSizes, int partCount);
  void Polygon(const TPoint* points, int count);
  void PolygonArray(std::span<const TPoint> points);
  void PolygonExt(const TPoint* points, int first, int count);
  void Rectangle(int left, int top, int right, int bottom);
  void RectangleRect(const TRect& rect);
  void Ellipse(int left, int top, int right, int bottom);
  // Counter-clockwise from the radial through (x1, y1) to the radial through (x2, y2).
  void Pie(int left, int top, int right, int bottom, int x1, int y1, int x2, int y2);
  void MoveTo(int x, int y);
  void LineTo(int x, int y);
  void FillRect(const TRect& rect);
  void FrameRect(const TRect& rect);

  // Tool preparation for the vector layers: attributes only, nothing selected.
  void PrepareLinePen(TColor color, TPenStyle penStyle, const TGIS_Bitmap* bitmap, TBrushStyle brushStyle,
                      int width, int outlineWidth, bool solid);
  void PrepareOutlinePen(TColor color, TPenStyle penStyle, const TGIS_Bitmap* bitmap, TBrushStyle brushStyle,
                         int width, bool solid);
  void PrepareGeometricPen(int width, TPenStyle penStyle);
  void PrepareSymbolPen(TColor color, int width, bool visible);
  void PrepareBrush(TColor color, const TGIS_Bitmap* bitmap, TBrushStyle brushStyle);
  void PrepareRubberBand();

  void Draw(int x, int y, const TGIS_Bitmap& graphic);
  void Draw(int x, int y, TGIS_Metafile& graphic);
  // Transparent: the colour of the picture's bottom-left pixel is left out.
  void StretchDraw(const TRect& rect, const TGIS_Bitmap& graphic, bool transparent = false);
  void StretchDraw(const TRect& rect, TGIS_Metafile& graphic);
  // A plain copy of the source surface's pixels (image targets only).
  void CopyRect(const TRect& target, TGIS_GDI& source, const TRect& sourceRect);
  // Only plain copies of 24- and 32-bit RGB rows; returns the rows copied.
  int StretchDIBits(int x, int y, int width, int height, int srcX, int srcY, int srcWidth, int srcHeight,
                    const void* bits, const TGIS_BitmapInfo& info, std::uint32_t usage, std::uint32_t rop);

  // While a path is open, drawing operations record their outlines instead of drawing.
  bool BeginPath();
  bool EndPath();
  // The closed path becomes the outline of its stroke with the selected pen.
  bool WidenPath();
  // The closed path's area (in the polygon fill mode) as a new region; the path is used up.
  TGIS_Region PathToRegion();
  // Fills the closed path's area (in the polygon fill mode) with the selected
  // brush, without outline; the path is used up.
  bool FillPath();
  TGIS_Region CreateRectRegion(int left, int top, int right, int bottom);
  int CombineRegions(TGIS_Region target, TGIS_Region first, TGIS_Region second, int mode);
  int GetRegionBox(TGIS_Region region, TRect& rect);
  // -1 for none.
  int DeleteRegion(TGIS_Region region);
  // None removes the clipping. Regions are in device pixels.
  int SelectClipRegion(TGIS_Region region);
  int IntersectClipRect(int left, int top, int right, int bottom);
  int GetClipBox(TRect& rect);

  // Unites the region (or, when none, the region of the closed path, which is
  // then deleted) into the selection region, or with the area flag off into the
  // selection outline region when outlines are shown.
  void AddSelectionRegion(bool outlineOnly, TGIS_Region region, bool area);
  void ClearSelectionRegions();
  TGIS_Region GetSelectionRegion() const { return selectionRegion_; }
  TGIS_Region GetSelectionOutlineRegion() const { return selectionOutlineRegion_; }

  bool InvalidateRect(TWindowHandle window, const TRect& rect, bool erase);
  bool InvalidateWindow(TWindowHandle window, const TRect* rect, bool erase);
  void Lock();
  void Unlock();

  // Rubber bands of the map window.
  void DrawFrame(int x1, int y1, int x2, int y2);
  void DrawXorRectangle(int x1, int y1, int x2, int y2);
  void DrawNotRectangle(int x1, int y1, int x2, int y2);
  void DrawXorLine(int x1, int y1, int x2, int y2);
  TColor GetXorColor() const { return xorColor_; }
  void SetXorColor(TColor value) { xorColor_ = value; }

 private:
  struct Impl;
  TGIS_GDI();
  void CreateTools(int pixelsPerInch);
  TCanvas* Current();
  // Strokes the closed path with the selected pen and forgets it.
  bool StrokePath();

  std::unique_ptr<Impl> impl_;
  TCanvas* canvas_ = nullptr;
  TGIS_Bitmap* bitmap_ = nullptr;
  TGIS_Metafile* metafile_ = nullptr;
  std::unique_ptr<TGIS_Pen> pen_;
  std::unique_ptr<TGIS_Brush> brush_;
  std::unique_ptr<TGIS_Font> font_;
  TGIS_Region selectionRegion_ = nullptr;
  TGIS_Region selectionOutlineRegion_ = nullptr;
  TColor xorColor_ = 0;
  bool ownsCanvas_ = false;
  bool ownsBitmap_ = false;
};
