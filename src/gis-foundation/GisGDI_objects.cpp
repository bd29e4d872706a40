// Pens, brushes and fonts: their attributes and their Qt drawing objects.
#include <QBrush>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPen>

#include <algorithm>
#include <cctype>

#include "CanvasQt.h"
#include "GisGDI.h"

namespace {

// Rises with each tool object made and falls with each one destroyed; GisGdiObjectCount reports
// it.
int gLiveObjects = 0;
// Starts at 0 and is pre-incremented, so the first handle is 1 and 0 never names an object.
TGIS_Handle gLastHandle = 0;

// Counts the live drawing objects and numbers each new one. A tag that
// receives a new object in place of its old one keeps the count and takes a
// new number.
struct TObjectTag {
  // The default member initializer runs at every construction, so each tag takes the next number.
  TGIS_Handle handle = ++gLastHandle;
  TObjectTag() { ++gLiveObjects; }
  ~TObjectTag() { --gLiveObjects; }
  TObjectTag(const TObjectTag&) = delete;
  TObjectTag& operator=(const TObjectTag&) = delete;
  // Used when a tool rebuilds its object inside an existing Impl: the live count stays the same,
  // but canvases that remember the old number no longer match it, so the tool is set on them
  // again.
  void Renew() { handle = ++gLastHandle; }
};

// The raster operation of each pen mode.
QPainter::CompositionMode CompositionOf(TPenMode mode) {
  // pmCopy paints normally (SourceOver) and pmNop leaves the destination as it is; the other modes
  // use Qt's raster operations.
  switch (mode) {
    case pmBlack: return QPainter::RasterOp_ClearDestination;
    case pmWhite: return QPainter::RasterOp_SetDestination;
    case pmNop: return QPainter::CompositionMode_Destination;
    case pmNot: return QPainter::RasterOp_NotDestination;
    case pmCopy: return QPainter::CompositionMode_SourceOver;
    case pmNotCopy: return QPainter::RasterOp_NotSource;
    case pmMergePenNot: return QPainter::RasterOp_SourceOrNotDestination;
    case pmMaskPenNot: return QPainter::RasterOp_SourceAndNotDestination;
    case pmMergeNotPen: return QPainter::RasterOp_NotSourceOrDestination;
    case pmMaskNotPen: return QPainter::RasterOp_NotSourceAndDestination;
    case pmMerge: return QPainter::RasterOp_SourceOrDestination;
    case pmNotMerge: return QPainter::RasterOp_NotSourceAndNotDestination;
    case pmMask: return QPainter::RasterOp_SourceAndDestination;
    case pmNotMask: return QPainter::RasterOp_NotSourceOrNotDestination;
    case pmXor: return QPainter::RasterOp_SourceXorDestination;
    case pmNotXor: return QPainter::RasterOp_NotSourceXorDestination;
  }
  // A value outside the listed modes paints normally.
  return QPainter::CompositionMode_SourceOver;
}

// Indices 0 to 5 follow TGIS_LogBrush's hatch numbering; any other index draws horizontal lines.
Qt::BrushStyle HatchOf(std::uint32_t hatch) {
  switch (hatch) {
    case 0: return Qt::HorPattern;
    case 1: return Qt::VerPattern;
    case 2: return Qt::FDiagPattern;  // \\\ : down from left to right
    case 3: return Qt::BDiagPattern;  // /// : up from left to right
    case 4: return Qt::CrossPattern;
    case 5: return Qt::DiagCrossPattern;
    default: return Qt::HorPattern;
  }
}

// BS_NULL, unknown styles, and a pattern with a null or empty bitmap all give Qt::NoBrush.
QBrush BrushOf(std::uint32_t style, TColor color, std::uint32_t hatch, const TGIS_Bitmap* bitmap) {
  switch (style) {
    case BS_SOLID: return QBrush(QColorOf(color));
    case BS_HATCHED: return QBrush(QColorOf(color), HatchOf(hatch));
    case BS_PATTERN:
      if (bitmap && !bitmap->Empty()) return QBrush(bitmap->Image());
      return QBrush(Qt::NoBrush);
    default: return QBrush(Qt::NoBrush);
  }
}

// The dashes of one-pixel pens, in pixels.
void SetCosmeticDashes(QPen& pen, TPenStyle style) {
  // setDashPattern also switches the pen to a custom dash style. The patterns are meant for
  // one-pixel pens, where Qt's units of pen width equal pixels.
  switch (style) {
    case psDash: pen.setDashPattern({18, 6}); break;
    case psDot: pen.setDashPattern({3, 3}); break;
    case psDashDot: pen.setDashPattern({9, 6, 3, 6}); break;
    case psDashDotDot: pen.setDashPattern({9, 3, 3, 3, 3, 3}); break;
    default: pen.setStyle(Qt::SolidLine); break;
  }
}

// Qt's built-in styles scale with the pen width, unlike the fixed patterns used for cosmetic pens.
Qt::PenStyle WideStyleOf(TPenStyle style) {
  switch (style) {
    case psDash: return Qt::DashLine;
    case psDot: return Qt::DotLine;
    case psDashDot: return Qt::DashDotLine;
    case psDashDotDot: return Qt::DashDotDotLine;
    default: return Qt::SolidLine;
  }
}

// A pen of style, width and colour: one pixel wide at most widths of 0 and 1;
// wider pens are solid whatever the style, with round ends and joins.
QPen SimplePen(TPenStyle style, std::int32_t width, TColor color) {
  // With psClear, outlines drawn with this pen are skipped entirely.
  if (style == psClear) return QPen(Qt::NoPen);
  // Qt treats width 0 as a one-pixel cosmetic pen, so widths 1, 0 and negative all draw one pixel;
  // width 3 gives a solid three-pixel pen.
  QPen pen(QBrush(QColorOf(color)), width <= 1 ? 0 : width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  if (width <= 1 && style != psSolid) SetCosmeticDashes(pen, style);
  return pen;
}

QPen GeometricPen(std::uint32_t penType, TPenStyle style, std::uint32_t endCap, std::uint32_t join,
                  std::int32_t width, const TGIS_LogBrush& lb) {
  // A clear style or a null brush means no pen, whatever the width.
  if (style == psClear || lb.Style == BS_NULL) return QPen(Qt::NoPen);
  const QBrush brush = BrushOf(lb.Style, lb.Color, lb.Hatch, lb.Bitmap);
  // A pattern whose bitmap is null or empty also ends as no pen.
  if (brush.style() == Qt::NoBrush) return QPen(Qt::NoPen);
  QPen pen(brush, 0);
  // A cosmetic pen keeps width 0 and the pixel dashes. A geometric pen uses at least width 1, so
  // width 0 becomes 1.
  if (penType == PS_COSMETIC) {
    SetCosmeticDashes(pen, style);
  } else {
    pen.setWidth(std::max(1, width));
    pen.setStyle(WideStyleOf(style));
  }
  // PS_ENDCAP_ROUND (0) and any unknown cap fall to the default, round.
  switch (endCap) {
    case PS_ENDCAP_SQUARE: pen.setCapStyle(Qt::SquareCap); break;
    case PS_ENDCAP_FLAT: pen.setCapStyle(Qt::FlatCap); break;
    default: pen.setCapStyle(Qt::RoundCap); break;
  }
  // The default join_ is PS_JOIN_BEVEL; values other than the two handled here give round joins.
  switch (join) {
    case PS_JOIN_BEVEL: pen.setJoinStyle(Qt::BevelJoin); break;
    case 0x2000: pen.setJoinStyle(Qt::MiterJoin); break;
    default: pen.setJoinStyle(Qt::RoundJoin); break;
  }
  return pen;
}

// Each byte is cast to unsigned char before std::tolower, because negative char values are not
// valid arguments to it.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// QGuiApplication::font needs a GUI application object; without one, for example with only a
// QCoreApplication or none, a fixed family is used.
QString DefaultFace() {
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return QGuiApplication::font().family();
  return QStringLiteral("DejaVu Sans");
}

}  // namespace

int GisGdiObjectCount() { return gLiveObjects; }

// ---------------------------------------------------------------------------
// Pen

struct TGIS_Pen::Impl {
  // Owning a tag makes every live tool object count toward GisGdiObjectCount.
  TObjectTag tag;
  QPen pen;
  // Stored with the pen and applied to the painter whenever this pen is selected.
  QPainter::CompositionMode rop = QPainter::CompositionMode_SourceOver;
  bool showsBackground = false;  // an opaque background fills its gaps
};

TGIS_Pen::TGIS_Pen() = default;
TGIS_Pen::~TGIS_Pen() = default;

// This pattern is shared by every setter: only a different value marks the tool changed, so
// selecting again reuses the live object.
void TGIS_Pen::SetColor(TColor value) {
  if (color_ == value) return;
  color_ = value;
  changed_ = true;
}

void TGIS_Pen::SetWidth(std::int32_t value) {
  if (width_ == value) return;
  width_ = value;
  changed_ = true;
}

void TGIS_Pen::SetStyle(TPenStyle value) {
  if (style_ == value) return;
  style_ = value;
  changed_ = true;
}

void TGIS_Pen::SetMode(TPenMode value) {
  if (mode_ == value) return;
  mode_ = value;
  changed_ = true;
}

void TGIS_Pen::SetPenType(std::uint32_t value) {
  if (penType_ == value) return;
  penType_ = value;
  changed_ = true;
}

void TGIS_Pen::SetEndCap(std::uint32_t value) {
  if (endCap_ == value) return;
  endCap_ = value;
  changed_ = true;
}

// The defaulted == compares all four fields, including the pattern bitmap's address.
void TGIS_Pen::SetBrush(const TGIS_LogBrush& value) {
  if (brush_ == value) return;
  brush_ = value;
  changed_ = true;
}


// The painter's pen and raster operation are set only where they differ from
// the live object's: repeated drawing in one style leaves the painter alone.
// A pen made anew is set once; the painter is not asked afterwards whether it
// holds it.
TGIS_Handle TGIS_Pen::Apply(TCanvas& dc, bool geometric) {
  // Nothing changed and the painter holds this pen: the common case, asked first.
  if (live_ && !changed_ && extended_ == geometric && dc.Data().penHandle == live_->tag.handle)
    return live_->tag.handle;
  // On an inactive canvas, the object is still built and numbered, but nothing is set and the
  // canvas remembers no handle. The next selection on an active canvas sets it.
  const bool active = dc.Active();
  bool penSet = false;
  // The object is rebuilt when there is none yet, when an attribute changed, or when switching
  // between the simple and the geometric kind.
  if (!live_ || changed_ || extended_ != geometric) {
    QPen made = geometric ? GeometricPen(penType_, style_, endCap_, join_, width_, brush_)
                          : SimplePen(style_, width_, color_);
    // The new object is selected before the old one goes.
    if (active) dc.Data().painter->setPen(made);
    // Prevents the block below from comparing and setting the pen a second time.
    penSet = active;
    // Only the first build allocates an Impl, which is counted once. Later builds renew its
    // number, so each pen holds at most one counted object.
    if (!live_) live_ = std::make_unique<Impl>(); else live_->tag.Renew();
    live_->pen = std::move(made);
    // SetMode marks the pen changed, so a new mode reaches here through a rebuild.
    live_->rop = CompositionOf(mode_);
    // A simple pen's brush is its solid colour.
    live_->showsBackground =
        geometric ? PenShowsBackground(live_->pen) : PenShowsBackground(live_->pen, Qt::SolidPattern);
    handle_ = live_->tag.handle;
  }
  // A different remembered handle means another pen, or an older object of this one, so the
  // painter must be brought up to date.
  if (active && dc.Data().penHandle != live_->tag.handle) {
    auto& d = dc.Data();
    QPainter& p = *d.painter;
    if (!penSet && p.pen() != live_->pen) p.setPen(live_->pen);
    if (p.compositionMode() != live_->rop) p.setCompositionMode(live_->rop);
    // Recording the handle lets the early return at the top succeed on the next selection.
    d.penHandle = Remembered(d, live_->tag.handle);
    d.penShowsBackground = live_->showsBackground;
  }
  // Selecting with the other kind next time fails this match and forces a rebuild.
  extended_ = geometric;
  changed_ = false;
  return live_->tag.handle;
}

// Both share Apply, so alternating Select and SelectExt rebuilds the pen each time.
TGIS_Handle TGIS_Pen::Select(TCanvas& dc) { return Apply(dc, false); }
TGIS_Handle TGIS_Pen::SelectExt(TCanvas& dc) { return Apply(dc, true); }

// ---------------------------------------------------------------------------
// Brush

struct TGIS_Brush::Impl {
  TObjectTag tag;
  QBrush brush;
  bool showsBackground = false;  // a hatch, whose gaps an opaque background fills
};

TGIS_Brush::TGIS_Brush() = default;
TGIS_Brush::~TGIS_Brush() = default;

void TGIS_Brush::SetColor(TColor value) {
  if (color_ == value) return;
  color_ = value;
  changed_ = true;
}

// Inverts SetStyle for hatches (hatch 3 reads back as 5). Solid, null and pattern are returned as
// their description numbers, cast directly.
TBrushStyle TGIS_Brush::GetStyle() const {
  if (brushStyle_ == BS_HATCHED) return static_cast<TBrushStyle>(hatch_ + 2);
  return static_cast<TBrushStyle>(brushStyle_);
}

void TGIS_Brush::SetStyle(TBrushStyle value) {
  std::uint32_t style = BS_SOLID;
  std::uint32_t hatch = 0;
  if (value == bsClear) {
    style = BS_NULL;
  } else if (value >= bsHorizontal && value <= bsDiagCross) {
    style = BS_HATCHED;
    hatch = static_cast<std::uint32_t>(value) - 2;
  } else if (value != bsSolid) {
    return;
  }
  // A pattern brush always counts as changed here, because bitmap_ is not null.
  if (brushStyle_ == style && hatch_ == hatch && bitmap_ == nullptr) return;
  brushStyle_ = style;
  hatch_ = hatch;
  bitmap_ = nullptr;
  changed_ = true;
}

void TGIS_Brush::SetBitmap(const TGIS_Bitmap* bitmap) {
  // Choosing the same bitmap again is no change. A null bitmap still selects pattern style, which
  // BrushOf turns into no brush.
  if (brushStyle_ == BS_PATTERN && bitmap_ == bitmap) return;
  brushStyle_ = BS_PATTERN;
  hatch_ = 0;
  bitmap_ = bitmap;
  changed_ = true;
}


// Follows the same path as TGIS_Pen::Apply, without a pen kind or raster operation.
TGIS_Handle TGIS_Brush::Select(TCanvas& dc) {
  if (live_ && !changed_ && dc.Data().brushHandle == live_->tag.handle) return live_->tag.handle;
  const bool active = dc.Active();
  bool brushSet = false;
  if (!live_ || changed_) {
    // The colour is converted only when the object is built, so a system colour is resolved at
    // that moment.
    QBrush made = BrushOf(brushStyle_, ColorToRGB(color_), hatch_, bitmap_);
    if (active) dc.Data().painter->setBrush(made);
    brushSet = active;
    // The Impl is reused and renumbered, keeping one counted object per brush.
    if (!live_) live_ = std::make_unique<Impl>(); else live_->tag.Renew();
    live_->brush = std::move(made);
    live_->showsBackground = BrushShowsBackground(live_->brush);
    handle_ = live_->tag.handle;
  }
  if (active && dc.Data().brushHandle != live_->tag.handle) {
    auto& d = dc.Data();
    if (!brushSet && d.painter->brush() != live_->brush) d.painter->setBrush(live_->brush);
    d.brushHandle = Remembered(d, live_->tag.handle);
    d.brushShowsBackground = live_->showsBackground;
  }
  changed_ = false;
  return live_->tag.handle;
}

// ---------------------------------------------------------------------------
// Font

struct TGIS_Font::Impl {
  TObjectTag tag;
  QFont font;
  // Copied into the canvas's text colour at every selection, so it is converted once per build.
  std::uint32_t textRgb = 0;  // the colour, converted when the object was made
};

// Shares SetDefaults with later resets, so a new font and a reset font start out identical.
TGIS_Font::TGIS_Font(std::int32_t pixelsPerInch) { SetDefaults(pixelsPerInch); }
TGIS_Font::~TGIS_Font() = default;

void TGIS_Font::SetDefaults(std::int32_t pixelsPerInch) {
  name_ = "MS Sans Serif";
  charset_ = 1;
  color_ = 0x80000008;
  pixelsPerInch_ = pixelsPerInch;
  // For example, 8 points at 144 pixels per inch gives a height of -16, meaning 16-pixel
  // characters.
  height_ = -MulDiv(8, pixelsPerInch, 72);
  angle_ = 0;
  style_ = fsBold;
  pitch_ = fpDefault;
  mirror_ = TFont{};
  // With no live object, the first Select builds one anyway; otherwise the reset forces a rebuild.
  changed_ = live_ != nullptr;
}

void TGIS_Font::SetName(const std::string& value) {
  if (value.empty() || value == name_) return;
  name_ = value;
  changed_ = true;
}

void TGIS_Font::SetCharset(std::uint8_t value) {
  if (charset_ == value) return;
  charset_ = value;
  changed_ = true;
}

void TGIS_Font::SetColor(TColor value) {
  if (color_ == value) return;
  color_ = value;
  changed_ = true;
}

void TGIS_Font::SetAngle(std::int32_t value) {
  if (angle_ == value) return;
  angle_ = value;
  changed_ = true;
}

void TGIS_Font::SetStyle(TFontStyles value) {
  if (style_ == value) return;
  style_ = value;
  changed_ = true;
}

void TGIS_Font::SetPitch(TFontPitch value) {
  if (pitch_ == value) return;
  pitch_ = value;
  changed_ = true;
}

// With height -16 at 144 ppi this gives 8. A positive height yields a negative size.
std::int32_t TGIS_Font::GetSize() const { return -MulDiv(height_, 72, pixelsPerInch_); }

void TGIS_Font::SetSize(std::int32_t points) {
  const std::int32_t height = -MulDiv(points, pixelsPerInch_, 72);
  if (height_ == height) return;
  height_ = height;
  changed_ = true;
}

// The point size is read at the old resolution: 8 points moved from 144 to 72 ppi becomes height
// -8.
void TGIS_Font::SetPixelsPerInch(std::int32_t value) {
  if (pixelsPerInch_ == value) return;
  const std::int32_t size = GetSize();
  pixelsPerInch_ = value;
  height_ = -MulDiv(size, value, 72);
  changed_ = true;
}

// Each attribute goes through its setter, so only the ones that differ mark the font changed.
void TGIS_Font::AssignFont(const TFont& font) {
  SetName(font.Name);
  SetSize(font.Size);
  SetCharset(font.Charset);
  SetColor(GisNonBlackColor(font.Color));
  SetPitch(font.Pitch);
  SetStyle(font.Style);
  SetAngle(font.Orientation);
}

// Refreshed from the attributes on every call; later edits to the returned object are overwritten
// by the next call.
TFont& TGIS_Font::GetFont() {
  mirror_.Name = name_;
  mirror_.Size = GetSize();
  mirror_.PixelsPerInch = pixelsPerInch_;
  mirror_.Charset = charset_;
  mirror_.Color = color_;
  mirror_.Pitch = pitch_;
  mirror_.Style = style_;
  return mirror_;
}

// 0 until the first Select creates the object.
TGIS_Handle TGIS_Font::Handle() const { return live_ ? live_->tag.handle : 0; }

TGIS_Handle TGIS_Font::Select(TCanvas& dc) {
  // The text colour is still written on the fast path, because every selection must set it.
  if (live_ && !changed_ && dc.Data().fontHandle == live_->tag.handle) {
    dc.Data().textColor = live_->textRgb;
    return live_->tag.handle;
  }
  if (!live_ || changed_) {
    // Unlike the pen and brush, a new Impl is made each time. The old one is destroyed when live_
    // is replaced, so the count stays steady.
    auto made = std::make_unique<Impl>();
    QFont& f = made->font;
    f.setFamily(Lower(name_) == "default" ? DefaultFace() : QString::fromStdString(name_));
    if (height_ < 0) {
      f.setPixelSize(-height_);
    } else {
      // A positive height is the whole cell (ascent and descent).
      const int cell = height_ > 0 ? height_ : MulDiv(8, pixelsPerInch_, 72);
      f.setPixelSize(std::max(1, cell));
      const int measured = QFontMetrics(f).height();
      if (height_ > 0 && measured > 0) f.setPixelSize(std::max(1, cell * cell / measured));
    }
    f.setWeight((style_ & fsBold) ? QFont::Bold : QFont::Normal);
    f.setItalic((style_ & fsItalic) != 0);
    f.setUnderline((style_ & fsUnderline) != 0);
    f.setStrikeOut((style_ & fsStrikeOut) != 0);
    f.setKerning(false);
    f.setFixedPitch(pitch_ == fpFixed);
    // Whole-pixel advances, no ligatures and no kerning: a text is as wide as
    // its characters together, so that laying it out can measure character by
    // character. No antialiasing; turned text only from outline fonts.
    f.setHintingPreference(QFont::PreferFullHinting);
    QFont::StyleStrategy strategy = QFont::StyleStrategy(QFont::NoAntialias | QFont::PreferNoShaping);
    // Turned text needs an outline font, as the header's rule on angles requires.
    if (angle_ != 0) strategy = QFont::StyleStrategy(strategy | QFont::ForceOutline);
    f.setStyleStrategy(strategy);
    made->textRgb = ColorToRGB(color_);
    const bool active = dc.Active();
    // The new font is set on the painter before live_ drops the old object.
    if (active) dc.Data().painter->setFont(made->font);
    live_ = std::move(made);
    if (active) dc.Data().fontHandle = Remembered(dc.Data(), live_->tag.handle);
  } else if (dc.Active() && dc.Data().fontHandle != live_->tag.handle) {
    // Setting a font resolves it for the device every time: only when the
    // painter holds another one.
    auto& d = dc.Data();
    // When the canvas data's exclusive flag is set, the font is set without comparing it to the
    // painter's.
    if (d.exclusive || d.painter->font() != live_->font) d.painter->setFont(live_->font);
    d.fontHandle = Remembered(d, live_->tag.handle);
  }
  // Written even on an inactive canvas.
  dc.Data().textColor = live_->textRgb;
  changed_ = false;
  return live_->tag.handle;
}
