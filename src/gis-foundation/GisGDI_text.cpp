// Text on the drawing surface: measuring, single texts, and text laid out in
// a rectangle with wrapping, alignment, rotation and a halo.
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QPainterPath>
#include <QString>
#include <QTransform>

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>

#include "CanvasQt.h"
#include "GisGDI.h"
#include "GisGDI_impl.h"

namespace {

// Text as it is measured and written: a tab is a blank (tab stops belong to
// documents, not to labels).
QString TextOf(const std::string& utf8) {
  QString text = QString::fromUtf8(utf8);
  if (utf8.find('\t') != std::string::npos) text.replace(QLatin1Char('\t'), QLatin1Char(' '));
  return text;
}

// Writes a text at (x, y) by the canvas's text alignment and the selected
// font's angle, in the text colour, on the background colour where the
// canvas's background is opaque; while a path is open the glyph outlines go
// into the path instead. The painter's pen, raster operation and layout
// direction are left as text needs them (the tools set theirs again when they
// draw).
void OutText(TCanvas& dc, int x, int y, const QString& text, int angle) {
  auto& d = dc.Data();
  QPainter& p = *d.painter;
  const QFont& font = p.font();
  if (d.fontHandle == 0 || d.metricsHandle != d.fontHandle) {
    const QFontMetrics fm(font, p.device());
    d.ascent = fm.ascent();
    d.descent = fm.descent();
    d.metricsHandle = d.fontHandle;
  }
  double ox = 0;
  const int horizontal = d.textAlign & TA_CENTER;
  if (horizontal == TA_RIGHT || horizontal == TA_CENTER) {
    const int advance = QFontMetrics(font, p.device()).horizontalAdvance(text);
    ox = horizontal == TA_CENTER ? -advance / 2 : -advance;
  }
  double oy = d.ascent;
  switch (d.textAlign & TA_BASELINE) {
    case TA_BOTTOM: oy = -d.descent; break;
    case TA_BASELINE: oy = 0; break;
    default: break;
  }
  const auto place = [&] {
    QTransform t;
    t.translate(x, y);
    if (angle != 0) t.rotate(-angle / 10.0);
    return t;
  };
  if (d.pathOpen) {
    QPainterPath glyphs;
    glyphs.addText(QPointF(ox, oy), font, text);
    d.path.addPath(place().map(glyphs));
    return;
  }
  if (!d.exclusive || d.penHandle != TCanvas::Impl::kTextPen || d.textPenRgb != d.textColor) {
    const QPen pen(QColorOf(d.textColor));
    if (p.pen() != pen) p.setPen(pen);
    // The pen's mix mode does not touch text.
    if (p.compositionMode() != QPainter::CompositionMode_SourceOver)
      p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    d.penHandle = Remembered(d, TCanvas::Impl::kTextPen);
    d.textPenRgb = d.textColor;
    d.penShowsBackground = false;
  }
  const bool rightToLeft = (d.textAlign & TA_RTLREADING) != 0;
  if (!d.exclusive || d.rightToLeft != rightToLeft) {
    const Qt::LayoutDirection direction = rightToLeft ? Qt::RightToLeft : Qt::LeftToRight;
    if (p.layoutDirection() != direction) p.setLayoutDirection(direction);
    d.rightToLeft = rightToLeft;
  }
  SetPainterBackground(d, d.bkMode == OPAQUE);
  if (angle == 0) {
    // Upright text moves by whole pixels: no change of the world transform.
    p.drawText(QPointF(x + ox, y + oy), text);
    return;
  }
  const QTransform saved = p.worldTransform();
  p.setWorldTransform(place() * saved);
  p.drawText(QPointF(ox, oy), text);
  p.setWorldTransform(saved);
}

// A text as characters (code points): where each starts in the UTF-16 text,
// and the width of the text up to and including each.
struct TMeasuredText {
  QString text;
  std::vector<char32_t> chars;
  std::vector<int> starts;  // one more than chars: the end
  std::vector<int> cumulative;

  TMeasuredText(const std::string& utf8, const QFontMetrics& fm) : text(TextOf(utf8)) {
    int total = 0;
    for (int i = 0; i < text.size();) {
      starts.push_back(i);
      const QChar c = text.at(i);
      const int length = c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate() ? 2 : 1;
      chars.push_back(length == 2 ? QChar::surrogateToUcs4(c, text.at(i + 1)) : c.unicode());
      total += fm.horizontalAdvance(text.mid(i, length));
      cumulative.push_back(total);
      i += length;
    }
    starts.push_back(static_cast<int>(text.size()));
  }

  int Count() const { return static_cast<int>(chars.size()); }
  int Before(int index) const { return index > 0 ? cumulative[static_cast<std::size_t>(index - 1)] : 0; }
  int Width(int from, int to) const { return to > from ? Before(to) - Before(from) : 0; }
  QString Part(int from, int to) const {
    return text.mid(starts[static_cast<std::size_t>(from)], starts[static_cast<std::size_t>(to)] - starts[static_cast<std::size_t>(from)]);
  }
};

struct TLine {
  int from;
  int to;    // the line's characters end here
  int next;  // the position after the line and what follows it
};

bool IsBlank(char32_t c) { return c == U' '; }  // tabs became blanks

// The next line from a position. Every line consumes at least one character,
// so that a leading line break (an empty line) or a box narrower than one
// character (one character per line) still lets the layout finish.
TLine TakeLine(const TMeasuredText& t, int pos, int limit) {
  const int n = t.Count();
  int i = pos;
  int breakAt = -1;
  for (;;) {
    if (i >= n) return TLine{pos, n, n};
    const char32_t c = t.chars[static_cast<std::size_t>(i)];
    ++i;
    bool ended = false;
    if (IsBlank(c)) {
      breakAt = i - 1;
    } else if (c == U'\n') {
      breakAt = i - 1;
      ended = true;
    } else if (c == U'\r') {
      breakAt = i - 1;
      ended = true;
      if (i < n && t.chars[static_cast<std::size_t>(i)] == U'\n') ++i;
    }
    if (t.Width(pos, i) > limit || ended) {
      if (breakAt >= 0) {
        int next = breakAt;
        while (next < n && IsBlank(t.chars[static_cast<std::size_t>(next)])) ++next;
        if (next < n && t.chars[static_cast<std::size_t>(next)] == U'\r') {
          ++next;
          if (next < n && t.chars[static_cast<std::size_t>(next)] == U'\n') ++next;
        } else if (next < n && t.chars[static_cast<std::size_t>(next)] == U'\n') {
          ++next;
        }
        return TLine{pos, breakAt, next};
      }
      // No break point: the character that does not fit starts the next line,
      // unless it is the line's only one.
      if (i - 1 > pos) return TLine{pos, i - 1, i - 1};
      return TLine{pos, i, i};
    }
  }
}

// The description of the surface font selected under Handle (a font's
// handle changes with every change of the font): made once per font, and
// kept by the surface.
const QString& FontKey(const QPainter& p, TGIS_Handle handle, TGIS_Handle& lastHandle, QString& key) {
  if (handle == 0 || handle != lastHandle) {
    key = p.font().key();
    lastHandle = handle;
  }
  return key;
}

// Asked of the font database once for the last font asked about (known by
// its description: nothing of the font system is held past the
// application's end); the surface keeps the answer.
bool IsOutlineFont(const QFont& font, const QString& key, QString& lastKey, bool& outline) {
  if (!lastKey.isEmpty() && lastKey == key) return outline;
  const QFontInfo info(font);
  outline = QFontDatabase::isSmoothlyScalable(info.family(), info.styleName());
  lastKey = key;
  return outline;
}

}  // namespace

// Measuring raises nothing here: a surface with no open canvas measures 0.
int TGIS_GDI::TextWidth(const std::string& text) {
  TCanvas* c = Current();
  if (!c || !c->Active()) return 0;
  font_->Select(*c);
  const QPainter& p = *c->Data().painter;
  return QFontMetrics(p.font(), p.device()).horizontalAdvance(TextOf(text));
}

int TGIS_GDI::TextHeight(const std::string& /*text*/) {
  TCanvas* c = Current();
  if (!c || !c->Active()) return 0;
  font_->Select(*c);
  const QPainter& p = *c->Data().painter;
  return QFontMetrics(p.font(), p.device()).height();
}

void TGIS_GDI::TextOut(int x, int y, const std::string& text) {
  TCanvas* c = Current();
  if (!c || !c->Active()) return;
  font_->Select(*c);
  auto& d = c->Data();
  // The brush colour as it is, without the conversion of system colours.
  const std::uint32_t background = brush_->GetColor() & 0xFFFFFF;
  if (!d.exclusive || d.backgroundRgb != background) {
    const QColor color = QColorOf(background);
    const QBrush& current = d.painter->background();
    if (current.style() != Qt::SolidPattern || current.color() != color) d.painter->setBackground(QBrush(color));
    d.backgroundRgb = background;
  }
  OutText(*c, x, y, TextOf(text), font_->GetAngle());
}

namespace {

struct TLayout {
  const TMeasuredText& text;
  int lineHeight;
  int alignment;
};

// Lays the lines out in the rectangle; when drawing, writes each at its place
// shifted by (dx, dy). When not drawing, the rectangle takes the right edge of
// the widest line and the bottom of the last.
void LayOut(TCanvas& dc, const TLayout& lay, TRect& rect, bool draw, int angle, int dx, int dy) {
  const bool unlimited = lay.alignment == GIS_TEXT_FOLLOW || (!draw && lay.alignment == GIS_TEXT_SINGLELINE);
  const int limit = unlimited ? INT_MAX : rect.Right - rect.Left;
  int pos = 0;
  int widest = 0;
  int y = rect.Top;
  while (pos < lay.text.Count()) {
    if (draw && lay.alignment != GIS_TEXT_FOLLOW && y + lay.lineHeight > rect.Bottom) break;
    const TLine line = TakeLine(lay.text, pos, limit);
    const int w = lay.text.Width(line.from, line.to);
    widest = std::max(widest, w);
    int x = rect.Left;
    if (lay.alignment == GIS_TEXT_CENTER) x = rect.Left + (rect.Right - rect.Left - w) / 2;
    if (lay.alignment == GIS_TEXT_RIGHT) x = rect.Right - w;
    if (draw && line.to > line.from) OutText(dc, x + dx, y + dy, lay.text.Part(line.from, line.to), angle);
    y += lay.lineHeight;
    pos = line.next;
    if (lay.alignment == GIS_TEXT_SINGLELINE || lay.alignment == GIS_TEXT_FOLLOW) break;
  }
  if (!draw) {
    rect.Right = rect.Left + widest;
    rect.Bottom = y;
  }
}

// Whether a stroke on this painter can be replaced by a picture of the same
// stroke made elsewhere: without smoothing, an opaque solid pen and a plain
// copy of its pixels, no transformation, onto an image of 32-bit or 24-bit
// RGB pixels (the picture's pixels are then exactly what the stroke would set).
bool HaloPictureFits(QPainter& p) {
  if (p.testRenderHint(QPainter::Antialiasing) || p.worldTransform().type() != QTransform::TxNone ||
      p.deviceTransform().type() != QTransform::TxNone)
    return false;
  if (p.compositionMode() != QPainter::CompositionMode_SourceOver) return false;
  const QPen& pen = p.pen();
  if (pen.style() != Qt::SolidLine || pen.brush().style() != Qt::SolidPattern || pen.color().alpha() != 255 ||
      pen.isCosmetic())
    return false;
  QPaintDevice* device = p.device();
  if (device == nullptr || device->devType() != QInternal::Image) return false;
  const QImage& image = *static_cast<QImage*>(device);
  if (image.devicePixelRatio() != 1.0) return false;
  const QImage::Format f = image.format();
  // The map window's cache holds 24-bit pixels: an opaque picture pixel is
  // stored there as exactly the stroke would store it.
  return f == QImage::Format_ARGB32_Premultiplied || f == QImage::Format_ARGB32 || f == QImage::Format_RGB32 ||
         f == QImage::Format_RGB888;
}

}  // namespace

void TGIS_GDI::TakeTextCacheOf(TGIS_GDI& other) {
  if (&other == this) return;
  impl_->haloPictures = std::move(other.impl_->haloPictures);
  other.impl_->haloPictures.clear();
}

void TGIS_GDI::DrawText(const std::string& text, TRect& rect, int alignment, int /*unused1*/, int /*unused2*/,
                        double angle, bool halo, bool draw) {
  TCanvas* c = Current();
  if (!c || !c->Active()) return;
  auto& d = c->Data();
  QPainter& p = *d.painter;

  const int oldGraphicsMode = SetGraphicsMode(GM_ADVANCED);
  const int oldBkMode = SetBkMode(TRANSPARENT);

  // The angle turns clockwise on the screen; the font's turns the other way.
  font_->SetAngle(static_cast<std::int32_t>(std::lrint(-(angle * 10.0 * 180.0 / M_PI))));
  font_->Select(*c);
  const QFontMetrics fm(p.font(), p.device());
  const QString& fontKey = FontKey(p, font_->Handle(), impl_->fontKeyHandle, impl_->fontKey);
  const bool outline = IsOutlineFont(p.font(), fontKey, impl_->outlineFontKey, impl_->outlineFont);
  const TMeasuredText measured(text, fm);
  const TLayout lay{measured, fm.height(), alignment};

  // The character set the font reports reads right to left.
  const int reported = font_->GetCharset() == 1 ? 0 : font_->GetCharset();
  const bool rightToLeft = reported == 1 || reported == 13 || reported == 41;
  const int oldAlign = SetTextAlign(rightToLeft ? TA_RTLREADING : 0);
  const int fontAngle = font_->GetAngle();

  if (halo && draw) {
    const int s = std::max(1, font_->GetPixelsPerInch() / 96);
    if (outline) {
      pen_->SetStyle(psSolid);
      pen_->SetWidth(3 * s);
      pen_->Select(*c);
      ApplyBackgroundMode(d, false);
      if (fontAngle == 0 && HaloPictureFits(p)) {
        // The halo of the layout at (0, 0) stroked once, then copied to each
        // place: moving a layout by whole pixels moves its stroke by as much.
        const QPen& pen = p.pen();
        std::u16string key(reinterpret_cast<const char16_t*>(fontKey.utf16()),
                           static_cast<std::size_t>(fontKey.size()));
        const auto put = [&key](std::int64_t v) {
          for (int shift = 0; shift < 64; shift += 16) key.push_back(static_cast<char16_t>((v >> shift) & 0xFFFF));
        };
        put(p.device()->logicalDpiY());
        put(pen.color().rgba());
        put(std::bit_cast<std::int64_t>(pen.widthF()));
        put(static_cast<int>(pen.capStyle()));
        put(static_cast<int>(pen.joinStyle()));
        put(alignment);
        put(static_cast<std::int64_t>(rect.Right) - rect.Left);
        put(static_cast<std::int64_t>(rect.Bottom) - rect.Top);
        put(d.textAlign);
        put(lay.lineHeight);
        key.append(reinterpret_cast<const char16_t*>(measured.text.utf16()),
                   static_cast<std::size_t>(measured.text.size()));
        auto& pictures = impl_->haloPictures;
        auto it = pictures.find(key);
        if (it == pictures.end()) {
          // A few thousand texts at most; then the pictures start over.
          if (pictures.size() >= 1024) pictures.clear();
          TRect origin{0, 0, rect.Right - rect.Left, rect.Bottom - rect.Top};
          BeginPath();
          LayOut(*c, lay, origin, true, fontAngle, 0, 0);
          EndPath();
          const QPainterPath path = std::move(d.path);
          TGIS_HaloPicture picture;
          if (!path.isEmpty()) {
            const QRectF bounds = path.controlPointRect();
            const int margin = static_cast<int>(std::ceil(pen.widthF())) + 2;
            picture.left = static_cast<int>(std::floor(bounds.left())) - margin;
            picture.top = static_cast<int>(std::floor(bounds.top())) - margin;
            const int w = static_cast<int>(std::ceil(bounds.right())) + margin - picture.left + 1;
            const int h = static_cast<int>(std::ceil(bounds.bottom())) + margin - picture.top + 1;
            picture.image = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
            picture.image.fill(Qt::transparent);
            QPainter painter(&picture.image);
            painter.setRenderHints(p.renderHints());
            painter.strokePath(path.translated(-picture.left, -picture.top), pen);
          }
          it = pictures.emplace(key, std::move(picture)).first;
        }
        // The surface's path ends as a stroke leaves it: empty and closed.
        BeginPath();
        EndPath();
        d.pathReady = false;
        if (!it->second.image.isNull())
          p.drawImage(QPoint(rect.Left + it->second.left, rect.Top + it->second.top), it->second.image);
      } else {
        BeginPath();
        LayOut(*c, lay, rect, true, fontAngle, 0, 0);
        EndPath();
        StrokePath();
      }
    } else {
      const TColor fontColor = font_->GetColor();
      font_->SetColor(pen_->GetColor());
      font_->Select(*c);
      for (int k = 1; k <= s; ++k) {
        LayOut(*c, lay, rect, true, fontAngle, -k, 0);
        LayOut(*c, lay, rect, true, fontAngle, k, 0);
        LayOut(*c, lay, rect, true, fontAngle, 0, -k);
        LayOut(*c, lay, rect, true, fontAngle, 0, k);
        if (s > 1) {
          LayOut(*c, lay, rect, true, fontAngle, -k, -k);
          LayOut(*c, lay, rect, true, fontAngle, k, k);
          LayOut(*c, lay, rect, true, fontAngle, -k, k);
          LayOut(*c, lay, rect, true, fontAngle, k, -k);
        }
      }
      font_->SetColor(fontColor);
      font_->Select(*c);
    }
  }

  LayOut(*c, lay, rect, draw, fontAngle, 0, 0);

  SetTextAlign(oldAlign);
  SetBkMode(oldBkMode);
  SetGraphicsMode(oldGraphicsMode);
}
