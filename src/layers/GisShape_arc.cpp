/*
 * Implements the polyline shape kind: adding points part by part, measuring length, clipping to an
 * extent, drawing lines, symbols and the selection outline, placing labels that follow the line,
 * intersection tests and walking along the line by distance. Drawing and labelling work on a
 * clipped copy from GetClippedForDraw, held by ClippedCopy so it is freed on every exit path,
 * including exceptions. PointAtDistance and SubArc share one walk: segment lengths are summed
 * until the wanted distance falls inside a segment, then Along interpolates within it. Most
 * geometry reads parts through ValidPoints, while DrawToBitmap and AddPoint use the raw point
 * storage.
 */
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <numbers>
#include <vector>

#include "Assert.h"
#include "GisArcLabel.h"
#include "GisGDI.h"
#include "GisLabelsArea.h"
#include "GisLayerViewer.h"
#include "GisLineGeometry.h"
#include "GisResource.h"
#include "GisSymbol.h"
#include "GisLayerVector.h"
#include "GisParams.h"
#include "GisShape.h"
#include "GisShape_kinds.h"

using namespace shape_kinds;

// Arc

TGIS_ShapeArc::TGIS_ShapeArc(TGIS_Shape* source, const std::uint8_t* record, std::size_t recordSize,
                             TGIS_LayerVector* layer, std::int32_t uid, bool mapped)
    : TGIS_Shape(gisShapeTypeArc, source, record, recordSize, layer, uid, mapped) {}

// A shape with no parameter section reports a size of 0.
std::int32_t TGIS_ShapeArc::GetSmartSize() {
  TGIS_ParamsSectionVector* params = GetParams();
  return params != nullptr ? SmartSizeOf(*this, params->GetLine(), true) : 0;
}

TGIS_Shape* TGIS_ShapeArc::CreateCopy() {
  // The copy takes this shape as its source but has no record, layer or uid, and is made owned
  // before being returned; the caller owns the new object.
  auto* copy = new TGIS_ShapeArc(this, nullptr, 0, nullptr, 0, false);
  copy->MakeOwned();
  return copy;
}

void TGIS_ShapeArc::AddPoint(const TGIS_Point& p) {
  MakeOwned();
  // A shape with no parts gets one here, so the first point always has a part to go into.
  if (RawNumParts() == 0) TGIS_Shape::AddPart();
  IsTopologyChecked = false;
  SetModified();
  // Incoming points are in lock coordinates and are converted before being stored.
  TGIS_Point q = FromLockCoordinates(p);
  std::int32_t last = RawNumParts() - 1;
  std::int32_t size = RawPartSize(last);
  if (size == 0) {
    // A part always has a segment: the first point stands for both ends.
    StorePoint(last, -1, q);
    StorePoint(last, -1, q);
    return;
  }
  // A two-point part whose points are equal is the placeholder written above; its duplicate is
  // dropped before the new point is stored. Example: [A,A] plus B becomes [A] and then [A,B],
  // while [A,C] plus B becomes [A,C,B]. Removing the shape's last point works because the last
  // part ends the point storage.
  if (size == 2) {
    std::int32_t start = PartStart(last);
    if (GisPointsEqual(RawPoint(start), RawPoint(start + 1))) SetNumPoints(RawNumPoints() - 1);
  }
  StorePoint(last, -1, q);
}

void TGIS_ShapeArc::AddPoint3D(const TGIS_Point3D& p) { AddPoint(GisPointCopy(p)); }

double TGIS_ShapeArc::DistanceToPart(const TGIS_Point& p, std::int32_t part, TGIS_Point& nearest, double limit) {
  CheckPartIndex(part, GetNumParts());
  nearest = p;
  // The search is bounded by kFar, and nearest stays equal to p when the shape is empty.
  if (empty_) return kFar;
  return DistanceToPoints(*this, p, part, RawPartSize(part), nearest, kFar);
}

double TGIS_ShapeArc::PartLength(std::int32_t part) { return PathLength(ValidPoints(*this, part)); }

// Sums PartLength over every part, so a shape with no parts has length 0.
double TGIS_ShapeArc::Length() {
  double sum = 0;
  for (std::int32_t part = 0; part < GetNumParts(); ++part) sum += PartLength(part);
  return sum;
}

namespace {

// Frees a temporary clipped copy however the drawing ends.
class ClippedCopy {
 public:
  // Reset passes the held shape to the owner's FreeIfCopy before taking the new one, and the
  // destructor does the same with null. Copying is deleted so one clipped shape is never freed
  // twice.
  ClippedCopy(TGIS_Shape& owner, TGIS_Shape* shape) : owner_(owner), shape_(shape) {}
  ~ClippedCopy() { Reset(nullptr); }
  ClippedCopy(const ClippedCopy&) = delete;
  ClippedCopy& operator=(const ClippedCopy&) = delete;
  TGIS_Shape* Get() const { return shape_; }
  void Reset(TGIS_Shape* shape) {
    if (shape_ != nullptr) owner_.FreeIfCopy(shape_);
    shape_ = shape;
  }

 private:
  TGIS_Shape& owner_;
  TGIS_Shape* shape_;
};

// Aligns a hatch (8 x 8) or a bitmap brush to the shape so that the pattern
// stays put when the map pans; a bitmap with a size wins over the hatch.
void AlignBrush(TGIS_GDI& gdi, TGIS_Shape& shape, TBrushStyle pattern, const TGIS_Bitmap* bitmap) {
  // The bitmap is used only when it is non-empty with positive width and height; otherwise an 8 x
  // 8 hatch is aligned only for patterns beyond bsClear, and clear brushes are left alone.
  if (bitmap != nullptr && !bitmap->Empty() && bitmap->Width() > 0 && bitmap->Height() > 0)
    GisAlignPattern(gdi, shape, bitmap->Width(), bitmap->Height());
  else if (pattern > bsClear)
    GisAlignPattern(gdi, shape, 8, 8);
}

// Whether the midpoint lies on a border line of the extent: such a piece of
// a clipped line is a corner run of the clipping, not part of the line.
bool OnBorder(const TGIS_Point& a, const TGIS_Point& b, const TGIS_Extent& e) {
  // With a tolerance of 1e-30 the midpoint must sit exactly on a border. Example: XMin = 0 and
  // segment (0,1)-(0,5) gives mx = 0, so it counts as border; (0,1)-(4,5) gives mx = 2 and does
  // not.
  double mx = (a.X + b.X) / 2;
  double my = (a.Y + b.Y) / 2;
  return std::fabs(e.XMin - mx) <= 1e-30 || std::fabs(e.XMax - mx) <= 1e-30 || std::fabs(e.YMin - my) <= 1e-30 ||
         std::fabs(e.YMax - my) <= 1e-30;
}

TGIS_Point Along(const TGIS_Point& a, const TGIS_Point& b, double distance, double length) {
  // Zero, negative or NaN length returns a, so degenerate segments cannot divide by zero. Example:
  // a = (0,0), b = (10,0), distance 3, length 10 gives t = 0.3 and the point (3,0).
  if (!(length > 0)) return a;
  double t = distance / length;
  return GisMakePoint(a.X + (b.X - a.X) * t, a.Y + (b.Y - a.Y) * t);
}

}  // namespace

TGIS_Shape* TGIS_ShapeArc::GetClipped(const TGIS_Extent& extent, bool raw) {
  if (empty_) return nullptr;
  // The copy is temporary: building it must not mark the layer changed.
  KeepLayerModified keep(*this);
  // A shape wholly inside the extent is copied whole instead of clipped.
  if (IsInsideExtent(extent, 0)) return raw ? CopyPartsRaw(*this) : CreateCopy();
  TGIS_Shape* result = NewShapeLike(*this, raw ? 4 : 1);
  if (result == nullptr) return nullptr;
  TGIS_ClipList list;
  for (std::int32_t part = 0; part < GetNumParts(); ++part) {
    std::int32_t n = GetPartSize(part);
    // Parts with no points are skipped.
    if (n < 1) continue;
    list.Prepare(n);
    GisClipPart(*this, part, extent, list);
    bool run = false;
    // Consecutive clipped points are paired; a border pair ends the current run, so the next inner
    // pair opens a new part. Example: list P0,P1,P2,P3 with P1-P2 on the border yields parts
    // [P0,P1] and [P2,P3].
    for (std::int32_t i = 0; i + 1 < list.Count; ++i) {
      const TGIS_Point& q0 = list[i];
      const TGIS_Point& q1 = list[i + 1];
      if (OnBorder(q0, q1, extent)) {
        run = false;
        continue;
      }
      if (!run) {
        result->AddPart();
        result->AddPoint(q0);
        run = true;
      }
      result->AddPoint(q1);
    }
  }
  return FinishClipped(result);
}

void TGIS_ShapeArc::Draw() {
  // Hidden, deleted or empty shapes, and a missing viewer, GDI or parameter section, all end
  // drawing quietly.
  if (IsHidden || IsDeleted || empty_) return;
  IGIS_LayerViewer* viewer = GetViewer();
  if (viewer == nullptr) return;
  TGIS_GDI* gdi = viewer->GetGDI();
  TGIS_ParamsSectionVector* params = GetParams();
  if (gdi == nullptr || params == nullptr) return;
  TGIS_ParamsLine* line = params->GetLine();

  ClippedCopy clipped(*this, GetClippedForDraw(1));
  if (clipped.Get() == nullptr) return;
  TGIS_Shape& shown = *clipped.Get();

  // The screen point buffer belongs to the viewer and is grown to at least the shape's point count
  // but never shrunk; part sizes are reset to zero, one entry per part.
  std::vector<TPoint>& points = viewer->ScreenPointsBuffer();
  if (points.size() < static_cast<std::size_t>(std::max(0, shown.GetNumPoints())))
    points.resize(static_cast<std::size_t>(shown.GetNumPoints()));
  viewer->PartSizesBuffer().assign(static_cast<std::size_t>(std::max(0, shown.GetNumParts())), 0);

  const std::int32_t widthPx = viewer->TwipsToPixels(line->Width());
  TGIS_SymbolAbstract* symbol = line->Symbol();
  for (std::int32_t part = 0; part < shown.GetNumParts(); ++part) {
    if (shown.GetPartSize(part) < 1) continue;
    // n is the point count GisThinPart reports for the part; every part is drawn from the start of
    // the buffer, and parts with no points are skipped.
    const std::int32_t n = GisThinPart(shown, part, 0, 0);
    if (n <= 0) continue;
    // The outline pen is the line width plus the outline width on each side, e.g. 3 px and 1 px
    // give 5 px, and it is drawn before the line so the line covers its middle. With a symbol, the
    // outline is drawn only during incremental painting.
    if (line->OutlineWidth() != 0) {
      AlignBrush(*gdi, *this, line->OutlinePattern(), line->GetOutlineBitmap());
      if (symbol == nullptr || viewer->IsIncrementalPaintUnderWay()) {
        gdi->PrepareOutlinePen(line->OutlineColor(), line->OutlineStyle(), line->GetOutlineBitmap(),
                               line->OutlinePattern(), widthPx + 2 * viewer->TwipsToPixels(line->OutlineWidth()),
                               false);
        gdi->PolylineExt(points.data(), 0, n);
      }
    }
    if (symbol != nullptr) {
      symbol->Prepare(viewer, line->Width(), line->Color(), line->OutlineColor(), line->SymbolRotate(),
                      line->SymbolGap(), 4, gdi);
      // Unprepare runs whether the symbol drawing returns or throws, and the exception is passed
      // on.
      try {
        DrawSymbolAlongLine(viewer, symbol, n);
      } catch (...) {
        symbol->Unprepare();
        throw;
      }
      symbol->Unprepare();
    } else {
      AlignBrush(*gdi, *this, line->Pattern(), line->GetBitmap());
      gdi->PrepareLinePen(line->Color(), line->Style(), line->GetBitmap(), line->Pattern(), widthPx,
                          line->OutlineWidth(), false);
      // Transparent background mode keeps the gaps of styled pens unfilled; the previous mode is
      // restored afterwards.
      const int oldMode = gdi->SetBkMode(TRANSPARENT);
      gdi->PolylineExt(points.data(), 0, n);
      gdi->SetBkMode(oldMode);
    }
  }

  if (!IsSelected) return;
  // The selection outline is collected from a fresh clip: the one above may
  // be the shape itself or a copy already used up by thinning.
  clipped.Reset(GetClippedForDraw(1));
  if (clipped.Get() == nullptr) return;
  TGIS_Shape& selected = *clipped.Get();
  const std::int32_t selPx = viewer->TwipsToPixels(viewer->GetSelectionWidth());
  // The threshold for thinning the selection copy is derived from the selection width in pixels.
  const std::int32_t threshold = SelectionThreshold(selected, *viewer, selPx);
  ThinAllParts(selected, *viewer, threshold);
  // After ThinAllParts the sizes are read from the viewer's part size buffer; parts lie back to
  // back in the point buffer, so first advances by each part's count.
  const std::vector<std::int32_t>& sizes = viewer->PartSizesBuffer();
  const int oldFill = gdi->SetPolyFillMode(WINDING);
  gdi->PrepareGeometricPen(widthPx + selPx, psSolid);
  std::int32_t first = 0;
  for (std::size_t part = 0; part < sizes.size(); ++part) {
    const std::int32_t n = sizes[part];
    if (n <= 0) continue;
    // Each part is stroked into a path, widened by the geometric pen and added as a selection
    // region, under WINDING fill mode that is restored at the end.
    gdi->BeginPath();
    gdi->PolylineExt(points.data(), first, n);
    gdi->EndPath();
    gdi->WidenPath();
    gdi->AddSelectionRegion(viewer->GetSelectionOutlineOnly(), nullptr, true);
    first += n;
  }
  gdi->SetPolyFillMode(oldFill);
}

void TGIS_ShapeArc::DrawEditing() {
  if (IsHidden || IsDeleted || empty_) return;
  DrawPartsEditing();
}

void TGIS_ShapeArc::DrawLabel() {
  if (empty_) return;
  IGIS_LayerViewer* viewer = GetViewer();
  TGIS_ParamsSectionVector* params = GetParams();
  // Following labels are used only on a full paint with follow alignment and no layer label paint
  // event; every other case uses the base label drawing.
  const bool follow = viewer != nullptr && params != nullptr && viewer->GetFullPaint() &&
                      params->GetLabel()->Alignment() == gisLabelAlignmentFollow &&
                      !(layer_ != nullptr && layer_->PaintLabelEvent);
  if (!follow) {
    TGIS_Shape::DrawLabel();
    return;
  }
  // Hidden shapes and hidden labels draw nothing here either.
  if (IsHidden || IsDeleted || !params->GetLabel()->Visible()) return;
  ClippedCopy clipped(*this, GetClippedForDraw(2));
  TGIS_Shape* shown = clipped.Get();
  if (shown == nullptr) return;
  const std::string text = GetLabelText();
  TGIS_LabelsArea* area = viewer->GetLabelsArea();
  const bool duplicates = params->GetLabel()->Duplicates();
  // With duplicates allowed, every part gets a label. Otherwise the text is recorded only after a
  // successful placement and the loop stops once the area holds it. Example: three parts where the
  // first fails and the second succeeds; the third finds a duplicate and the loop ends.
  for (std::int32_t part = 0; part < shown->GetNumParts(); ++part) {
    if (duplicates) {
      DrawArcLabel(shown, shown, part, text);
      continue;
    }
    if (area != nullptr && area->IsDuplicate(text)) break;
    if (DrawArcLabel(shown, shown, part, text) && area != nullptr) area->AddText(text);
  }
}

TGIS_Point TGIS_ShapeArc::GetCentroid() {
  if (empty_) return TGIS_Shape::GetCentroid();
  // Half the total length is walked across all parts (part -1) with no side offset.
  return PointAtDistance(-1, Length() / 2, 0);
}

bool TGIS_ShapeArc::HitTest(const TGIS_Point& p, std::int32_t mode, double tolerance) {
  return HitTestVertices(*this, p, mode, tolerance);
}

bool TGIS_ShapeArc::IsInsideShape(TGIS_Shape* shape, std::int32_t mode) {
  return IsInsideShapeByRelate(*this, shape, mode);
}

bool TGIS_ShapeArc::Intersects(TGIS_Shape* shape) {
  // Null or empty shapes never intersect.
  if (shape == nullptr || empty_ || shape->IsEmpty()) return false;
  switch (shape->ShapeType()) {
    case gisShapeTypePoint:
    case gisShapeTypeMultiPoint:
      // Points and multipoints intersect when any of their valid points lies on any segment of any
      // part.
      for (std::int32_t part = 0; part < GetNumParts(); ++part) {
        std::vector<TGIS_Point> mine = ValidPoints(*this, part);
        for (std::int32_t op = 0; op < shape->GetNumParts(); ++op)
          for (const TGIS_Point& c : ValidPoints(*shape, op))
            for (std::size_t i = 1; i < mine.size(); ++i)
              if (PointOnSegment(mine[i - 1], mine[i], c)) return true;
      }
      return false;
    case gisShapeTypeArc: {
      // The other arc's parts are collected once, then every segment pair is tested for crossing.
      std::vector<std::vector<TGIS_Point>> theirs;
      for (std::int32_t op = 0; op < shape->GetNumParts(); ++op) theirs.push_back(ValidPoints(*shape, op));
      for (std::int32_t part = 0; part < GetNumParts(); ++part) {
        std::vector<TGIS_Point> mine = ValidPoints(*this, part);
        for (std::size_t i = 1; i < mine.size(); ++i)
          for (const std::vector<TGIS_Point>& other : theirs)
            for (std::size_t j = 1; j < other.size(); ++j)
              if (GisSegmentsCross(mine[i - 1], mine[i], other[j - 1], other[j])) return true;
      }
      return false;
    }
    case gisShapeTypePolygon:
      return IsInsideShape(shape, 2);
    default:
      RaiseAssertion(GIS_RS_ERR_UNTESTED, __FILE__, __LINE__);
  }
}

std::unique_ptr<TGIS_PointList> TGIS_ShapeArc::GetIntersectionPoints(TGIS_Shape* shape) {
  return IntersectionPointsOfParts(*this, shape);
}

void TGIS_ShapeArc::DrawToBitmap(TGIS_Bitmap& bitmap, std::int32_t margin, TGIS_Point& scale) {
  // Scale is zeroed first, so callers see (0,0) whenever nothing is drawn; a box with zero width
  // or height, such as a horizontal line, or a non-finite box, draws nothing.
  scale = GisMakePoint(0, 0);
  if (empty_) return;
  const TGIS_Extent box = Box();
  const double w = box.XMax - box.XMin;
  const double h = box.YMax - box.YMin;
  if (!(w != 0 && h != 0) || !std::isfinite(w) || !std::isfinite(h)) return;
  // Example: bitmap width 100, margin 10, box width 40 gives sx = 2, so X = XMin + 5 maps to pixel
  // 20. Y is not flipped, so larger Y values land on higher pixel rows.
  const double sx = (bitmap.Width() - 2.0 * margin) / w;
  const double sy = (bitmap.Height() - 2.0 * margin) / h;
  scale = GisMakePoint(sx, sy);
  std::vector<TPoint> pts;
  std::vector<int> sizes;
  for (std::int32_t part = 0; part < RawNumParts(); ++part) {
    const std::int32_t n = RawPartSize(part);
    if (n < 1) continue;
    const std::int32_t start = PartStart(part);
    for (std::int32_t i = 0; i < n; ++i) {
      const TGIS_Point p = RawPoint(start + i);
      pts.push_back(TPoint{static_cast<int>(std::lround((p.X - box.XMin) * sx)) + margin,
                           static_cast<int>(std::lround((p.Y - box.YMin) * sy)) + margin});
    }
    sizes.push_back(n);
  }
  // A GDI is created only when at least one part has points.
  if (sizes.empty()) return;
  std::unique_ptr<TGIS_GDI> gdi = TGIS_GDI::CreateOnBitmap(bitmap);
  if (!gdi) return;
  gdi->Pen().SetColor(static_cast<TColor>(0xC0C0C0));
  gdi->Pen().SetWidth(3);
  gdi->Pen().SetStyle(psSolid);
  gdi->Brush().SetStyle(bsSolid);
  gdi->Brush().SetColor(static_cast<TColor>(0));
  gdi->PolyPolyline(pts.data(), sizes.data(), static_cast<int>(sizes.size()));
}

TGIS_Point TGIS_ShapeArc::PointAtDistance(std::int32_t part, double distance, double offset) {
  if (empty_) return TGIS_Shape::GetCentroid();
  // A negative part walks all parts as one line; a part index past the end is clamped to the last
  // part.
  std::int32_t firstPart = part < 0 ? 0 : part;
  std::int32_t lastPart = part < 0 ? GetNumParts() - 1 : std::min(part, GetNumParts() - 1);
  double walked = 0;
  bool haveSegment = false;
  bool reached = false;
  TGIS_Point a;
  TGIS_Point b;
  double before = 0;
  double length = 0;
  TGIS_Point firstPoint = GisMakePoint(0, 0);
  bool haveFirst = false;
  for (std::int32_t pi = firstPart; pi <= lastPart && !reached; ++pi) {
    std::vector<TGIS_Point> pts = ValidPoints(*this, pi);
    if (!haveFirst && !pts.empty()) {
      firstPoint = pts[0];
      haveFirst = true;
    }
    if (pts.size() < 2) continue;
    for (std::size_t i = 1; i < pts.size(); ++i) {
      const double segment = GisPointDistance(pts[i - 1], pts[i]);
      a = pts[i - 1];
      b = pts[i];
      before = walked;
      length = segment;
      haveSegment = true;
      // Example: segments of length 3 and 4 with distance 5; the first leaves walked = 3, the
      // second reaches 7 ≥ 5, so the point lies 2 of 4 along it.
      if (walked + segment >= distance) {
        reached = true;
        break;
      }
      walked += segment;
    }
  }
  // When no part has two valid points, the first valid point is returned, or (0,0) if there is
  // none.
  if (!haveSegment) return firstPoint;
  // Past the end the last segment walked gives its end.
  const double along = reached ? distance : walked;
  TGIS_Point at = Along(a, b, along - before, length);
  // The point is shifted by offset perpendicular to the segment, to the right of the travel
  // direction for positive values. Example: (0,0)→(10,0) with offset 2 gives alpha = 0 and Y
  // lowered by 2; (0,0)→(0,10) gives alpha = pi/2 and X raised by 2.
  if (offset != 0) {
    const double dx = std::fabs(b.X - a.X);
    const double dy = std::fabs(b.Y - a.Y);
    double alpha = 0;
    if (dy != 0) alpha = std::numbers::pi / 2 - std::atan(dx / dy);
    const double moveY = std::cos(alpha) * offset;
    const double moveX = std::sin(alpha) * offset;
    at.Y += b.X >= a.X ? -moveY : moveY;
    at.X += b.Y >= a.Y ? moveX : -moveX;
  }
  return at;
}

TGIS_ShapeArc* TGIS_ShapeArc::SubArc(std::int32_t part, double from, double to) {
  // A new arc is always returned and owned by the caller; an empty shape or a part index past the
  // end yields an empty arc.
  auto* result = new TGIS_ShapeArc(nullptr, nullptr, 0, nullptr, -1, false);
  if (empty_ || part >= GetNumParts()) return result;
  std::int32_t firstPart = part < 0 ? 0 : part;
  if (GetPartSize(firstPart) < 1) return result;
  std::int32_t lastPart = part < 0 ? GetNumParts() - 1 : part;
  result->Lock(1);
  double walked = 0;
  bool started = false;
  bool done = false;
  for (std::int32_t pi = firstPart; pi <= lastPart && !done; ++pi) {
    std::vector<TGIS_Point> pts = ValidPoints(*this, pi);
    if (pts.size() < 2) continue;
    if (started) {
      // A range running on into the next part continues there as a new part.
      result->AddPart();
      result->AddPoint(pts[0]);
    }
    for (std::size_t i = 1; i < pts.size() && !done; ++i) {
      const double segment = GisPointDistance(pts[i - 1], pts[i]);
      // The range opens at the first segment whose end reaches from, and closes inside the segment
      // that reaches to. Example: segments 3 and 4 with from 2, to 5 give points 2/3 along the
      // first, its end vertex, then 2/4 along the second. A to beyond the total length ends at the
      // last vertex.
      if (!started && walked + segment >= from) {
        result->AddPart();
        result->AddPoint(Along(pts[i - 1], pts[i], from - walked, segment));
        started = true;
      }
      if (started) {
        if (walked + segment >= to) {
          result->AddPoint(Along(pts[i - 1], pts[i], to - walked, segment));
          done = true;
        } else {
          result->AddPoint(pts[i]);
        }
      }
      walked += segment;
    }
  }
  result->Unlock();
  return result;
}
