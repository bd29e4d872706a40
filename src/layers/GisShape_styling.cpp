// What a shape draws besides its geometry: its label, its chart glyph, point
// markers with the selection frame, the flash of a found shape, and the
// vertex marks of the editor.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "GisGDI.h"
#include "GisLabelsArea.h"
#include "GisLayerVector.h"
#include "GisLayerViewer.h"
#include "GisLineGeometry.h"
#include "GisChart.h"
#include "GisParams.h"
#include "GisShape.h"

namespace {

constexpr TColor kRed = 0x0000FF;
constexpr TColor kYellow = 0x00FFFF;
constexpr TColor kGreen = 0x008000;
constexpr TColor kBlue = 0xFF0000;
constexpr TColor kWhite = 0xFFFFFF;
constexpr TColor kBlack = 0x010101;

constexpr int kTransparent = 1;
constexpr int kAdvancedGraphics = 2;
constexpr int kWinding = 2;
// Half the side of a vertex square, in pixels.
constexpr std::int32_t kMarkHalf = 3;

// Pixels of a styling size; the renderer's size marker counts as -1000, as
// everywhere sizes are worked with as numbers.
std::int32_t Px(IGIS_LayerViewer& viewer, std::int32_t size) {
  return viewer.TwipsToPixels(size == GIS_RENDER_SIZE ? -1000 : size);
}



// The screen point of a shape's label or chart: the label point of the part
// shown when labels flow with a full paint, else of the whole shape.
bool LabelScreenPoint(TGIS_Shape& shape, IGIS_LayerViewer& viewer, TGIS_ParamsLabel& label, TPoint& out) {
  TGIS_Point p;
  if (viewer.GetFullPaint() && (label.Position() & (1u << gisLabelPositionFlow)) != 0) {
    TGIS_Shape* shown = shape.GetClippedForDraw(2);
    if (shown == nullptr) return false;
    p = shown->GetLabelPoint();
    shape.FreeIfCopy(shown);
  } else {
    p = shape.GetLabelPoint();
  }
  if (!GisPointIsValid(p)) return false;
  out = viewer.MapToScreen(p);
  return true;
}

// Restores the graphics mode and world transform of a surface, also when
// drawing fails.
class TransformGuard {
 public:
  // The advanced mode is switched on before the transform is read, and the old mode is kept so the
  // destructor can return to it.
  explicit TransformGuard(TGIS_GDI& gdi) : gdi_(gdi) {
    mode_ = gdi_.SetGraphicsMode(kAdvancedGraphics);
    gdi_.GetWorldTransform(saved_);
  }
  // The transform is put back while the advanced mode is still set, and the mode is restored last;
  // this runs on every exit from DrawLabel, the early return inside its loop included.
  ~TransformGuard() {
    gdi_.SetWorldTransform(saved_);
    gdi_.SetGraphicsMode(mode_);
  }
  TransformGuard(const TransformGuard&) = delete;
  TransformGuard& operator=(const TransformGuard&) = delete;

 private:
  TGIS_GDI& gdi_;
  TXForm saved_;
  int mode_ = 0;
};

void Square(TGIS_GDI& gdi, const TPoint& p) {
  // The square reaches kMarkHalf pixels each way from p, so its corners lie 6 coordinate units
  // apart on each axis.
  gdi.Rectangle(p.X - kMarkHalf, p.Y - kMarkHalf, p.X + kMarkHalf, p.Y + kMarkHalf);
}

bool InsideInclusive(const TGIS_Extent& e, const TGIS_Point& p) {
  // Points on the border count as inside, so a vertex lying exactly on the edge of the visible
  // extent still gets its mark.
  return p.X >= e.XMin && p.X <= e.XMax && p.Y >= e.YMin && p.Y <= e.YMax;
}

void SolidBlackPen(TGIS_GDI& gdi) {
  gdi.Pen().SetStyle(psSolid);
  gdi.Pen().SetWidth(1);
  gdi.Pen().SetColor(kBlack);
}

// ---- Flash styles ----

void FlashStyle(TGIS_ParamsSectionVector& params, IGIS_LayerViewer& viewer, bool highlight) {
  // The highlight pass swaps fill and outline colours against the plain pass, so the flash
  // alternates red-on-yellow with yellow-on-red.
  const TColor fill = highlight ? kRed : kYellow;
  const TColor outline = highlight ? kYellow : kRed;
  TGIS_ParamsLine* line = params.GetLine();
  // A line width at the renderer's size marker, or narrower than 3 pixels on screen, is raised for
  // the highlight; wider lines keep their width.
  if (highlight && (line->Width() == GIS_RENDER_SIZE || Px(viewer, line->Width()) < 3)) line->SetWidth(-3);
  line->SetColor(fill);
  line->SetPattern(bsSolid);
  // Bitmaps and symbols are cleared in each section so the solid colour is what shows, whatever
  // the layer styled.
  line->SetBitmap(nullptr);
  line->SetSymbol(nullptr);
  line->SetOutlineColor(outline);
  TGIS_ParamsArea* area = params.GetArea();
  area->SetColor(fill);
  area->SetPattern(bsSolid);
  area->SetBitmap(nullptr);
  area->SetSymbol(nullptr);
  area->SetOutlineColor(outline);
  TGIS_ParamsMarker* marker = params.GetMarker();
  // The plain pass always sets the marker size; the highlight pass only raises a marker that is at
  // the renderer's marker or under 5 pixels.
  if (!highlight)
    marker->SetSize(-8);
  else if (marker->Size() == GIS_RENDER_SIZE || Px(viewer, marker->Size()) < 5)
    marker->SetSize(-5);
  marker->SetColor(fill);
  marker->SetPattern(bsSolid);
  marker->SetBitmap(nullptr);
  marker->SetSymbol(nullptr);
  marker->SetOutlineColor(outline);
}

}  // namespace

// ---------------------------------------------------------------------------
// Label

void TGIS_Shape::DrawLabel() {
  if (IsHidden || IsDeleted || empty_) return;
  IGIS_LayerViewer* viewer = GetViewer();
  if (viewer == nullptr) return;
  TGIS_GDI* gdi = viewer->GetGDI();
  TGIS_ParamsSectionVector* params = GetParams();
  if (gdi == nullptr || params == nullptr) return;
  TGIS_ParamsLabel* label = params->GetLabel();
  if (!label->Visible()) return;
  const std::string text = GetLabelText();
  if (text.empty()) return;
  TGIS_LabelsArea* area = viewer->GetLabelsArea();
  // Duplicate text is refused only when the label disallows duplicates and the viewer has a labels
  // area to remember earlier texts.
  if (!label->Duplicates() && area != nullptr && area->IsDuplicate(text)) return;

  // Shapes too small on the screen for their smart size are not labelled.
  if (shapeType_ != gisShapeTypePoint) {
    std::int32_t smart = label->SmartSize();
    // A smart-size field overrides the label's own value; an empty, null or unconvertible value
    // becomes 0, which turns the size test off.
    if (!label->SmartSizeField().empty()) {
      Variant v;
      GetField(label->SmartSizeField(), v);
      try {
        smart = v.IsEmpty() || v.IsNull() ? 0 : v.ToInteger();
      } catch (...) {
        smart = 0;
      }
    }
    if (smart > 0) {
      const TGIS_Extent pe = GetProjectedExtent();
      // The extent's width plus height, in map units, is scaled to pixels; e.g. 10 by 5 units at
      // zoom 2 gives 30, so with a smart size of 40 pixels the shape gets no label.
      if (((pe.XMax - pe.XMin) + (pe.YMax - pe.YMin)) * viewer->GetZoom() <= Px(*viewer, smart)) return;
    }
  }

  const std::int32_t boxW = Px(*viewer, label->Width());
  const std::int32_t boxH = Px(*viewer, label->Height());
  // A label box with no width or height on screen can hold no text.
  if (boxW <= 0 || boxH <= 0) return;

  TPoint at;
  if (!LabelScreenPoint(*this, *viewer, *label, at)) return;

  TGIS_Font& font = gdi->Font();
  font.AssignFont(label->Font);
  font.SetColor(GisNonBlackColor(label->Font.Color));
  if (layer_ != nullptr) font.SetCharset(static_cast<std::uint8_t>(layer_->Charset));
  gdi->PrepareBrush(label->Color(), label->GetBitmap(), label->Pattern());
  const std::int32_t outlineWidth = Px(*viewer, label->OutlineWidth());
  gdi->PrepareOutlinePen(label->OutlineColor(), label->OutlineStyle(), label->GetOutlineBitmap(),
                         label->OutlinePattern(), outlineWidth, false);

  TransformGuard guard(*gdi);
  const double angle = label->Rotate;
  const bool rotated = angle != 0;
  std::int32_t ox = at.X;
  std::int32_t oy = at.Y;
  // With a rotation the world transform turns about the label point and moves there, so the
  // positions below are worked out around the origin.
  if (rotated) {
    TXForm turn;
    turn.eM11 = std::cos(angle);
    turn.eM12 = std::sin(angle);
    turn.eM21 = -std::sin(angle);
    turn.eM22 = std::cos(angle);
    turn.eDx = at.X;
    turn.eDy = at.Y;
    gdi->ModifyWorldTransform(turn, MWT_LEFTMULTIPLY);
    ox = 0;
    oy = 0;
  }

  int w = 0;
  int h = 0;
  if (area != nullptr) {
    area->MeasureText(*gdi, text, w, h, label->Alignment(), boxW, boxH);
  } else {
    TGIS_LabelsArea measurer(viewer);
    measurer.MeasureText(*gdi, text, w, h, label->Alignment(), boxW, boxH);
  }
  // The measured text is cut down to the label box, so the placement never uses more room than the
  // box allows.
  w = std::min(w, boxW);
  h = std::min(h, boxH);

  std::int32_t o = 0;
  // Point shapes keep the label clear of the marker: half its size plus its outline; a chart with
  // values can widen that gap, and the label's outline is added last.
  if (shapeType_ == gisShapeTypePoint || shapeType_ == gisShapeTypeMultiPoint) {
    TGIS_ParamsMarker* marker = params->GetMarker();
    o = Px(*viewer, marker->Size()) / 2 + Px(*viewer, marker->OutlineWidth());
  }
  TGIS_ParamsChart* chart = params->GetChart();
  if (chart->Size() != 0 && !chart->Values.empty()) o = std::max(o, Px(*viewer, chart->Size()) / 2);
  o += outlineWidth;

  // Positions are tried in this order, and the first one the label allows and the allocator
  // accepts is drawn; the rest are skipped.
  static constexpr TGIS_LabelPosition kOrder[] = {
      gisLabelPositionMiddleCenter, gisLabelPositionMiddleRight, gisLabelPositionMiddleLeft,
      gisLabelPositionUpCenter,     gisLabelPositionDownCenter,  gisLabelPositionUpRight,
      gisLabelPositionUpLeft,       gisLabelPositionDownRight,   gisLabelPositionDownLeft,
  };
  for (TGIS_LabelPosition position : kOrder) {
    if ((label->Position() & (1u << position)) == 0) continue;
    std::int32_t x = 0;
    std::int32_t y = 0;
    switch (position) {
      case gisLabelPositionUpLeft:
      case gisLabelPositionMiddleLeft:
      case gisLabelPositionDownLeft:
        // With w 40, h 10, o 6 and ox 100, the left positions start at 54, the centred ones at 80,
        // and the right ones at 106.
        x = ox - w - o;
        break;
      case gisLabelPositionUpCenter:
      case gisLabelPositionMiddleCenter:
      case gisLabelPositionDownCenter:
        x = ox - w / 2;
        break;
      default:
        x = ox + o;
        break;
    }
    switch (position) {
      case gisLabelPositionUpLeft:
      case gisLabelPositionUpCenter:
      case gisLabelPositionUpRight:
        y = oy - h - o;
        break;
      case gisLabelPositionMiddleLeft:
      case gisLabelPositionMiddleCenter:
      case gisLabelPositionMiddleRight:
        y = oy - h / 2;
        break;
      default:
        y = oy + o;
        break;
    }
    const TRect rect{x, y, x + w, y + h};

    // Without an allocator, or without a labels area, the first allowed position is drawn with no
    // collision check.
    if (label->Allocator() && area != nullptr) {
      bool taken = false;
      if (rotated) {
        const TGIS_Point origin = GisMakePoint(0, 0);
        // The box corners are turned about the origin by the same angle as the surface, then
        // shifted to the label point and taken to map coordinates for the allocator.
        const TGIS_Point corners[4] = {GisMakePoint(rect.Left, rect.Top), GisMakePoint(rect.Right, rect.Top),
                                       GisMakePoint(rect.Right, rect.Bottom), GisMakePoint(rect.Left, rect.Bottom)};
        TGIS_Point m[4];
        for (int i = 0; i < 4; ++i) {
          const TGIS_Point r = GisRotatePoint(origin, corners[i], angle);
          m[i] = viewer->ScreenToMapFloat(r.X + at.X, r.Y + at.Y);
        }
        taken = area->AllocateRotated(m[0], m[1], m[2], m[3]);
      } else {
        taken = area->Allocate(viewer->ScreenToMapRect(rect));
      }
      // A refused place moves on to the next position; if every position is refused, nothing is
      // drawn.
      if (!taken) continue;
    }

    // The text is recorded only once a place was found, so later duplicate checks see only labels
    // actually drawn.
    if (!label->Duplicates() && area != nullptr) area->AddText(text);
    const std::int32_t m = outlineWidth / 2;
    // The background box is wider than the text by half the outline plus 3 pixels on each side,
    // and taller by half the outline plus 1, drawn with the label's brush and pen.
    const TPoint box[4] = {{rect.Left - m - 3, rect.Top - m - 1},
                           {rect.Right + m + 3, rect.Top - m - 1},
                           {rect.Right + m + 3, rect.Bottom + m + 1},
                           {rect.Left - m - 3, rect.Bottom + m + 1}};
    gdi->PolygonArray(box);
    const bool halo =
        label->Pattern() == bsClear && label->GetBitmap() == nullptr && label->Color() != font.GetColor();
    // The halo is drawn in the pen colour: the label's colour.
    if (halo) gdi->Pen().SetColor(label->Color());
    TRect drawn;
    if (area != nullptr) {
      area->DrawText(*gdi, text, drawn, label->Alignment(), halo, rect);
    } else {
      TGIS_LabelsArea drawer(viewer);
      drawer.DrawText(*gdi, text, drawn, label->Alignment(), halo, rect);
    }
    // Only one position is ever drawn; the return ends the loop after the first success.
    return;
  }
}

// ---------------------------------------------------------------------------
// Chart

void TGIS_Shape::DrawChart() {
  if (empty_) return;
  IGIS_LayerViewer* viewer = GetViewer();
  if (viewer == nullptr) return;
  TGIS_GDI* gdi = viewer->GetGDI();
  TGIS_ParamsSectionVector* params = GetParams();
  if (gdi == nullptr || params == nullptr) return;
  TGIS_ParamsChart* chart = params->GetChart();
  TPoint at;
  // The chart sits where the label would be anchored, so it follows the same flowing part when
  // labels flow with a full paint.
  if (!LabelScreenPoint(*this, *viewer, *params->GetLabel(), at)) return;
  ::DrawChart(gdi, at, Px(*viewer, chart->Size()), chart->Style(), std::span<const double>(chart->Values));
}

// ---------------------------------------------------------------------------
// Markers

void TGIS_Shape::DrawMarker(std::int32_t size, std::int32_t x, std::int32_t y, bool selectionPass) {
  // A marker of size zero draws neither itself nor a selection frame.
  if (size == 0) return;
  IGIS_LayerViewer* viewer = GetViewer();
  TGIS_GDI* gdi = viewer != nullptr ? viewer->GetGDI() : nullptr;
  TGIS_ParamsSectionVector* params = GetParams();
  if (gdi == nullptr || params == nullptr) return;

  // A selection pass skips the marker body and only draws the frame below.
  if (!selectionPass) {
    const int oldMode = gdi->SetBkMode(kTransparent);
    // The shape offsets use integer halves, quarters and eighths of the size; e.g. size 16 gives
    // 8, 4 and 2, so the cross arms are 4 pixels wide.
    const std::int32_t s2 = size / 2;
    const std::int32_t s4 = size / 4;
    const std::int32_t s8 = size / 8;
    auto polygon = [&](std::initializer_list<TPoint> offsets) {
      std::vector<TPoint> pts;
      pts.reserve(offsets.size());
      for (const TPoint& d : offsets) pts.push_back(TPoint{x + d.X, y + d.Y});
      gdi->PolygonArray(pts);
    };
    switch (params->GetMarker()->Style()) {
      case gisMarkerStyleBox:
        gdi->Rectangle(x - s2, y - s2, x + s2, y + s2);
        break;
      case gisMarkerStyleCircle:
        gdi->Ellipse(x - s2, y - s2, x + s2, y + s2);
        break;
      case gisMarkerStyleCross:
        polygon({{-s8, s2},
                 {-s8, s8},
                 {-s2, s8},
                 {-s2, -s8},
                 {-s8, -s8},
                 {-s8, -s2},
                 {s8, -s2},
                 {s8, -s8},
                 {s2, -s8},
                 {s2, s8},
                 {s8, s8},
                 {s8, s2}});
        break;
      case gisMarkerStyleDiagCross:
        polygon({{-s4, s2},
                 {-s2, s4},
                 {-s4, 0},
                 {-s2, -s4},
                 {-s4, -s2},
                 {0, -s4},
                 {s4, -s2},
                 {s2, -s4},
                 {s4, 0},
                 {s2, s4},
                 {s4, s2},
                 {0, s4}});
        break;
      case gisMarkerStyleTriangleUp:
        polygon({{-s2, s2}, {0, -s2}, {s2, s2}});
        break;
      case gisMarkerStyleTriangleDown:
        polygon({{0, s2}, {-s2, -s2}, {s2, -s2}});
        break;
      case gisMarkerStyleTriangleLeft:
        polygon({{-s2, 0}, {s2, -s2}, {s2, s2}});
        break;
      case gisMarkerStyleTriangleRight:
        polygon({{-s2, -s2}, {s2, 0}, {-s2, s2}});
        break;
      // Any other style draws nothing for the body, but the frame may still follow.
      default:
        break;
    }
    gdi->SetBkMode(oldMode);
  }

  // The frame is drawn on a selection pass, or on a normal pass for a selected shape.
  if (!selectionPass && !IsSelected) return;
  const std::int32_t sw = Px(*viewer, viewer->GetSelectionWidth());
  TColor color = viewer->GetSelectionColor();
  // A white selection colour is drawn as red instead.
  if (color == kWhite) color = kRed;
  // The frame reaches half the marker plus half the selection width each way; e.g. size 10 and
  // width 4 give 7, a frame 14 pixels across.
  const std::int32_t e = size / 2 + sw / 2;
  gdi->PrepareGeometricPen(1, psDot);
  gdi->Pen().SetColor(color);
  gdi->Brush().SetStyle(bsClear);
  gdi->Rectangle(x - e, y - e, x + e, y + e);
  const int oldFill = gdi->SetPolyFillMode(kWinding);
  // The selection path is the frame moved in by one pixel on its top and left, built just before
  // AddSelectionRegion, which is given no region of its own.
  gdi->BeginPath();
  gdi->Rectangle(x - e + 1, y - e + 1, x + e, y + e);
  gdi->EndPath();
  gdi->AddSelectionRegion(viewer->GetSelectionOutlineOnly(), nullptr, true);
  gdi->SetPolyFillMode(oldFill);
}

// ---------------------------------------------------------------------------
// Flash

void TGIS_Shape::Flash(std::int32_t count, std::int32_t milliseconds) {
  IGIS_LayerViewer* viewer = GetViewer();
  if (viewer == nullptr) return;
  // A locked viewer is not flashed at all.
  if (viewer->IsLocked()) return;

  // The highlight goes to a copy's own styling, never to the layer's.
  std::unique_ptr<TGIS_Shape> copy(CreateCopy());
  // Forcing the copy onto its own parameters is what keeps FlashStyle from changing the layer's
  // shared styling.
  if (!copy->HasOwnParams()) copy->SetUseOwnParams(true);
  TGIS_ParamsSectionVector* params = copy->GetParams();
  const bool window = viewer->GetOutputMode() == gisViewerOutputWindow;
  // Output that is not a window gets one highlighted drawing, with no pauses and no repaint
  // afterwards.
  if (!window) {
    FlashStyle(*params, *viewer, true);
    copy->Draw();
    return;
  }
  // A negative count means 20 cycles and larger counts are cut to 20; e.g. count 50 gives 20
  // cycles of two draws and two pauses each. The pause is held between 0 and 10000 milliseconds.
  const std::int32_t times = count < 0 ? 20 : std::min(count, 20);
  const std::int32_t pause = std::clamp(milliseconds, 0, 10000);
  auto wait = [&] { viewer->FlashPause(pause); };
  // FlashEnd runs when the block is left, also if a Draw call throws.
  struct FlashSurface {
    IGIS_LayerViewer* viewer;
    explicit FlashSurface(IGIS_LayerViewer* v) : viewer(v) { viewer->FlashBegin(); }
    ~FlashSurface() { viewer->FlashEnd(); }
  };
  {
    FlashSurface surface(viewer);
    for (std::int32_t i = 0; i < times; ++i) {
      FlashStyle(*params, *viewer, true);
      copy->Draw();
      wait();
      FlashStyle(*params, *viewer, false);
      copy->Draw();
      wait();
    }
  }
  // The copy's extent is repainted afterwards so the normal drawing replaces the flash colours.
  viewer->InvalidateExtent(copy->GetVisibleExtent(), false);
}

// ---------------------------------------------------------------------------
// Vertex marks

void TGIS_Shape::DrawVertices() {
  // Hidden, deleted or empty shapes get no vertex marks; the flags are checked before the viewer
  // is looked up.
  if (IsHidden || IsDeleted || empty_) return;
  IGIS_LayerViewer* viewer = GetViewer();
  TGIS_GDI* gdi = viewer != nullptr ? viewer->GetGDI() : nullptr;
  if (gdi == nullptr) return;
  gdi->PrepareBrush(kYellow, nullptr, bsSolid);
  SolidBlackPen(*gdi);
  const TGIS_Extent visible = viewer->GetVisibleExtent();
  bool first = true;
  TPoint last;
  for (std::int32_t part = 0; part < GetNumParts(); ++part) {
    const std::int32_t n = GetPartSize(part);
    for (std::int32_t i = 0; i < n; ++i) {
      const TGIS_Point p = GetPoint(part, i);
      if (!InsideInclusive(visible, p)) continue;
      const TPoint s = viewer->MapToScreen(p);
      // Marks closer than 6 pixels (Manhattan distance) to the last drawn mark are skipped, across
      // parts too; e.g. after (100,100), a mark at (103,102) is 5 away and is skipped.
      if (!first && std::abs(s.X - last.X) + std::abs(s.Y - last.Y) < 2 * kMarkHalf) continue;
      Square(*gdi, s);
      last = s;
      first = false;
    }
  }
}

void TGIS_Shape::DrawPointEditing() {
  if (IsHidden || IsDeleted || empty_) return;
  IGIS_LayerViewer* viewer = GetViewer();
  TGIS_GDI* gdi = viewer != nullptr ? viewer->GetGDI() : nullptr;
  if (gdi == nullptr) return;
  const std::int32_t currentPart = viewer->EditorCurrentPart();
  const std::int32_t currentPoint = viewer->EditorCurrentPoint();
  const bool numbers = viewer->EditorShowsPointNumbers();

  TGIS_Font& font = gdi->Font();
  // The font is changed only when numbers are shown, so the surface keeps its font otherwise.
  if (numbers) {
    font.SetName("Arial");
    font.SetSize(6);
    font.SetStyle(0);
    font.SetColor(kWhite);
  }
  // Numbers are thinned by twice the height of one digit, while every visible square is still
  // drawn.
  const std::int32_t numberGap = numbers ? 2 * gdi->TextHeight("0") : 0;
  const TGIS_Extent visible = viewer->GetVisibleExtent();
  SolidBlackPen(*gdi);
  bool numbered = false;
  TPoint lastNumber;
  for (std::int32_t part = 0; part < GetNumParts(); ++part) {
    std::int32_t n = GetPartSize(part);
    if (n <= 0) continue;
    // A polygon's closing point is its first one again.
    if (shapeType_ == gisShapeTypePolygon && n > 1) --n;
    // The part being edited is filled green and the other parts blue.
    gdi->PrepareBrush(part == currentPart ? kGreen : kBlue, nullptr, bsSolid);
    for (std::int32_t i = 0; i < n; ++i) {
      const TGIS_Point p = GetPoint(part, i);
      if (!InsideInclusive(visible, p)) continue;
      const TPoint s = viewer->MapToScreen(p);
      Square(*gdi, s);
      if (!numbers) continue;
      if (numbered && std::abs(s.X - lastNumber.X) + std::abs(s.Y - lastNumber.Y) < numberGap) continue;
      const int oldMode = gdi->SetBkMode(kTransparent);
      // The number shown is the point's index within its own part, not within the whole shape.
      gdi->TextOut(s.X + kMarkHalf, s.Y + kMarkHalf, std::to_string(i));
      gdi->SetBkMode(oldMode);
      lastNumber = s;
      numbered = true;
    }
  }
  // The current point is checked against the part bounds before it is read, and is drawn last in
  // red so it sits on top.
  if (currentPart >= 0 && currentPart < GetNumParts() && currentPoint >= 0 &&
      currentPoint < GetPartSize(currentPart)) {
    const TGIS_Point p = GetPoint(currentPart, currentPoint);
    if (GisPointIsValid(p)) {
      gdi->PrepareBrush(kRed, nullptr, bsSolid);
      SolidBlackPen(*gdi);
      Square(*gdi, viewer->MapToScreen(p));
    }
  }
}

void TGIS_Shape::DrawPartsEditing() {
  if (IsHidden || IsDeleted || empty_) return;
  IGIS_LayerViewer* viewer = GetViewer();
  TGIS_GDI* gdi = viewer != nullptr ? viewer->GetGDI() : nullptr;
  if (gdi == nullptr) return;
  TGIS_Shape* shown = GetClippedForDraw(0);
  if (shown != nullptr) {
    std::vector<std::int32_t>& sizes = viewer->PartSizesBuffer();
    const std::int32_t parts = shown->GetNumParts();
    // The size buffer is reset to one slot per part, but only the parts that kept points are
    // packed into its front.
    sizes.assign(static_cast<std::size_t>(std::max(parts, 0)), 0);
    std::int32_t total = 0;
    std::int32_t drawnParts = 0;
    for (std::int32_t part = 0; part < parts; ++part) {
      if (shown->GetPartSize(part) <= 0) continue;
      // Each part is thinned into the screen buffer from offset total, so the drawn parts follow
      // one another in the same buffer that PolyPolyline reads.
      const std::int32_t kept = GisThinPart(*shown, part, total, 0);
      if (kept <= 0) continue;
      sizes[static_cast<std::size_t>(drawnParts++)] = kept;
      total += kept;
    }
    if (drawnParts > 0) {
      gdi->Pen().SetStyle(psDot);
      gdi->Pen().SetWidth(1);
      gdi->Pen().SetColor(kYellow);
      gdi->Brush().SetColor(kBlack);
      gdi->PolyPolyline(viewer->ScreenPointsBuffer().data(), sizes.data(), drawnParts);
    }
    // The clipped shape is freed only when it is a copy.
    FreeIfCopy(shown);
  }
  // The vertex squares are drawn after the outline so they stay on top, and they are drawn even
  // when nothing was clipped for drawing.
  DrawPointEditing();
}
