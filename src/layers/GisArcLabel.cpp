/*
 * Places a label's text along a fairly straight stretch of one part of a shape on screen.
 * DrawArcLabel hands the text to a T_arcLabel, whose Place runs BuildPath first. BuildPath turns
 * the part into screen points in the viewer's shared screen-points buffer, and PathPoint,
 * PathLength, SegmentAt and FindRun read that buffer, so they hold only after BuildPath and for
 * indexes below pathCount_. Place then measures the text and finds a run whose chord spans the
 * text and which bends little. It offsets a box onto that run, optionally reserves the box in the
 * labels area, and draws the text, leaving the result in Corners, TextOrigin, Angle and Halo.
 */
#include "GisArcLabel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Assert.h"
#include "GisGDI.h"
#include "GisLabelsArea.h"
#include "GisLayerVector.h"
#include "GisLayerViewer.h"
#include "GisParams.h"
#include "GisShape.h"
#include "GisShape_kinds.h"

namespace {

// Screen points far off the output can lie 2^32 pixels apart: results are
// kept within the integer range instead of wrapping.
std::int32_t Round(double v) {
  // Uses the current rounding mode; NaN fails the first test and gives INT32_MIN.
  const double r = std::nearbyint(v);
  if (!(r > -2147483648.0)) return INT32_MIN;
  if (r > 2147483647.0) return INT32_MAX;
  return static_cast<std::int32_t>(r);
}

std::int32_t SaturatingAdd(std::int32_t a, std::int32_t b) {
  const std::int64_t s = static_cast<std::int64_t>(a) + b;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(s, INT32_MIN, INT32_MAX));
}

}  // namespace

// Asserts the arc shape's kind, but the placement itself works on shape and part; empty text or no
// shape places nothing.
bool DrawArcLabel(TGIS_Shape* arcShape, TGIS_Shape* shape, std::int32_t part, const std::string& text) {
  ORV_ASSERT(dynamic_cast<TGIS_ShapeArc*>(arcShape) != nullptr, "Assertion failure");
  if (text.empty() || shape == nullptr) return false;
  T_arcLabel label(text, part, shape);
  return label.Place();
}

T_arcLabel::T_arcLabel(const std::string& text, std::int32_t part, TGIS_Shape* shape)
    : text_(text), part_(part), shape_(shape) {
  IGIS_LayerViewer* viewer = shape_ ? shape_->GetViewer() : nullptr;
  TGIS_ParamsSectionVector* params = shape_ ? shape_->GetParams() : nullptr;
  if (viewer && params) {
    TGIS_ParamsLine* line = params->GetLine();
    // Half the line's full pixel width, the outline counted on both sides: a 20-twip line with a
    // 10-twip outline converts 40 twips, then halves.
    lineOffset_ = viewer->TwipsToPixels(2 * line->OutlineWidth() + line->Width()) / 2;
  }
}

TPoint T_arcLabel::PathPoint(std::int32_t index) const {
  return shape_->GetViewer()->ScreenPointsBuffer()[static_cast<std::size_t>(index)];
}

std::int32_t T_arcLabel::Distance(const TPoint& p, const TPoint& q) {
  if (p.X == q.X && p.Y == q.Y) return 0;
  const double dx = static_cast<double>(p.X) - q.X;
  const double dy = static_cast<double>(p.Y) - q.Y;
  return Round(std::sqrt(dx * dx + dy * dy));
}

void T_arcLabel::BuildPath() {
  pathCount_ = 0;
  IGIS_LayerViewer* viewer = shape_->GetViewer();
  if (!viewer) return;
  const std::int32_t n = shape_->GetPartSize(part_);
  if (n <= 0) return;
  std::vector<TPoint>& buf = viewer->ScreenPointsBuffer();
  // The buffer only grows; n entries always suffice because points are only ever dropped.
  if (buf.size() < static_cast<std::size_t>(n)) buf.resize(static_cast<std::size_t>(n));
  // Into the viewer's buffer, kept from label to label.
  shape_kinds::TPartPoints at(*shape_, viewer->MapPointsBuffer());
  at.Read(part_);
  buf[0] = viewer->MapToScreen(at(0));
  pathCount_ = 1;
  for (std::int32_t i = 1; i < n; ++i) {
    const TPoint p = viewer->MapToScreen(at(i));
    // A point closer than kMinStep to the last kept one is dropped; the first point is always
    // kept.
    if (Distance(p, buf[static_cast<std::size_t>(pathCount_ - 1)]) >= kMinStep) {
      buf[static_cast<std::size_t>(pathCount_)] = p;
      ++pathCount_;
    }
  }
}

std::int32_t T_arcLabel::PathLength() const {
  std::int32_t l = 0;
  for (std::int32_t i = 1; i < pathCount_; ++i) l = SaturatingAdd(l, Distance(PathPoint(i - 1), PathPoint(i)));
  return l;
}

// Gives the segment in which distance d falls, a vertex counting as the start of the next segment.
// With segments of 10 and 10, d = 10 gives 1; d at or past the end gives -1.
std::int32_t T_arcLabel::SegmentAt(std::int32_t d) const {
  std::int32_t sum = 0;
  for (std::int32_t i = 0; i + 1 < pathCount_; ++i) {
    sum = SaturatingAdd(sum, Distance(PathPoint(i), PathPoint(i + 1)));
    if (sum > d) return i;
  }
  return -1;
}

// Walks from vertex start until a vertex lies at least w from it in a straight line. It fails when
// the path ends first or more than limit is walked before that vertex; otherwise it returns the
// largest deviation of the run's vertices from their chord.
std::int32_t T_arcLabel::FindRun(std::int32_t start, std::int32_t w, std::int32_t limit,
                                 std::int32_t& endIndex) const {
  endIndex = -1;
  if (start < 0 || start >= pathCount_) return -1;
  const TPoint s = PathPoint(start);
  std::int32_t walked = 0;
  for (std::int32_t i = start + 1; i < pathCount_; ++i) {
    walked = SaturatingAdd(walked, Distance(PathPoint(i - 1), PathPoint(i)));
    if (Distance(s, PathPoint(i)) >= w) {
      endIndex = i;
      break;
    }
    if (walked > limit) return -1;
  }
  if (endIndex < 0) return -1;
  const TPoint e = PathPoint(endIndex);
  std::int32_t worst = 0;
  for (std::int32_t j = start; j <= endIndex; ++j) worst = std::max(worst, std::abs(Deviation(s, e, PathPoint(j))));
  return worst;
}

std::int32_t T_arcLabel::Deviation(const TPoint& s, const TPoint& e, const TPoint& p) {
  if (s.X == e.X && s.Y == e.Y) return Distance(s, p);
  const double ex = static_cast<double>(e.X) - s.X;
  const double ey = static_cast<double>(e.Y) - s.Y;
  const double len2 = ex * ex + ey * ey;
  const double u = ((static_cast<double>(p.X) - s.X) * ex + (static_cast<double>(p.Y) - s.Y) * ey) / len2;
  // A point whose foot falls outside the chord counts as kBeside.
  if (u < 0 || u > 1) return kBeside;
  const double cross = (static_cast<double>(s.Y) - p.Y) * ex - (static_cast<double>(s.X) - p.X) * ey;
  // For s(0,0), e(10,0), p(5,3): u is 0.5 and |cross| is 30, giving 3.
  return Round(std::fabs(cross) / std::sqrt(len2));
}

// Moves both points by s at right angles to q-to-p. For p(10,0), q(0,0) the angle is pi/2, so both
// move by (0, s).
void T_arcLabel::Shift(TPoint& p, TPoint& q, std::int32_t s) {
  const double t = std::atan2(static_cast<double>(p.X) - q.X, static_cast<double>(p.Y) - q.Y);
  const std::int32_t dx = -Round(s * std::cos(t));
  const std::int32_t dy = Round(s * std::sin(t));
  p.X += dx;
  p.Y += dy;
  q.X += dx;
  q.Y += dy;
}

// The point a pixels from p towards q: p(0,0), q(3,4), a = 10 gives (6,8), past q.
TPoint T_arcLabel::PointAlong(const TPoint& p, const TPoint& q, std::int32_t a) {
  if (p.X == q.X && p.Y == q.Y) return p;
  const double ax = std::fabs(static_cast<double>(p.X) - q.X);
  const double ay = std::fabs(static_cast<double>(p.Y) - q.Y);
  const double l = std::sqrt(ax * ax + ay * ay);
  const std::int32_t dx = Round(a * ax / l);
  const std::int32_t dy = Round(a * ay / l);
  return {q.X >= p.X ? p.X + dx : p.X - dx, q.Y >= p.Y ? p.Y + dy : p.Y - dy};
}

bool T_arcLabel::Place() {
  if (!shape_ || shape_->IsEmpty() || text_.empty()) return false;
  IGIS_LayerViewer* viewer = shape_->GetViewer();
  TGIS_ParamsSectionVector* params = shape_->GetParams();
  if (!viewer || !params) return false;
  TGIS_ParamsLabel* label = params->GetLabel();
  TGIS_GDI* gdi = viewer->GetGDI();
  // A Measure callback must exist without a GDI, so gdi is set in the branches below that use it.
  if (!gdi && !Measure) return false;

  BuildPath();

  if (gdi) {
    gdi->Font().AssignFont(label->Font);
    if (TGIS_LayerVector* layer = shape_->Layer()) gdi->Font().SetCharset(static_cast<std::uint8_t>(layer->Charset));
    gdi->Font().SetColor(GisNonBlackColor(label->Font.Color));
    gdi->Brush().SetStyle(bsClear);
    gdi->Pen().SetColor(label->Color());
  }
  std::int32_t w = 0, h = 0;
  TGIS_LabelsArea* area = viewer->GetLabelsArea();
  if (Measure) {
    Measure(text_, w, h);
  } else if (area) {
    // A street's name is placed along each of its parts and arcs: measured
    // once per paint.
    area->MeasureLine(*gdi, text_, w, h);
  } else {
    w = gdi->TextWidth(text_);
    h = gdi->TextHeight(text_);
  }

  const std::int32_t length = PathLength();
  // A quarter of the slack is kept clear: with a path of 200 and text 120, d is 20 and a run must
  // complete within 180 walked. Text longer than the path gives d = 0.
  const std::int32_t d = std::max(0, (length - w) / 4);
  const std::int32_t limit = length - d;
  std::int32_t start = SegmentAt(d);
  if (start < 0) return false;

  const bool centred = (label->Position() & (1u << gisLabelPositionMiddleCenter)) != 0;
  TGIS_LayerVector* layer = shape_->Layer();
  const bool allocate = layer && layer->GetParams() && layer->GetParams()->GetLabel()->Allocator();

  for (;;) {
    std::int32_t endIndex = -1;
    const std::int32_t f = FindRun(start, w, limit, endIndex);
    if (f < 0) return false;
    TPoint s = PathPoint(start);
    TPoint e = PathPoint(endIndex);
    // Advanced before the tests, so each continue tries the next vertex.
    ++start;
    // A run bending more than a sixth of the text height is passed over: for h = 18, that is 3
    // pixels.
    if (f > h / 6) continue;

    // Centred text straddles the line; otherwise the text clears the run's deviation plus half the
    // line's width.
    Shift(s, e, centred ? (-h) / 2 : f + lineOffset_);

    // The text reads from left to right whichever way the line runs.
    const bool swapped = s.X >= e.X;
    if (swapped) std::swap(s, e);
    const TPoint a1 = PointAlong(s, e, (Distance(s, e) - w) / 2);
    const TPoint b1 = PointAlong(a1, e, w);
    TPoint a2 = a1, b2 = b1;
    // After the swap a1 is never right of b1. For a horizontal run, a2 is h above a1 when
    // unswapped and h below when swapped, and TextOrigin takes the upper one.
    Shift(a2, b2, swapped ? -h : h);

    if (allocate && area) {
      const TGIS_Point m1 = viewer->ScreenToMap(a1), m2 = viewer->ScreenToMap(b1);
      const TGIS_Point m3 = viewer->ScreenToMap(b2), m4 = viewer->ScreenToMap(a2);
      // A box the labels area refuses sends the search on to the next run.
      if (!area->AllocateRotated(m1, m2, m3, m4)) continue;
    }

    Corners = {a1, b1, b2, a2};
    TextOrigin = swapped ? a1 : a2;
    // For b1 10 right of and 10 below a1, this gives pi/4.
    Angle = -std::atan2(static_cast<double>(a1.Y) - b1.Y, static_cast<double>(b1.X) - a1.X);
    Halo = label->Color() != label->Font.Color;
    if (gdi) {
      TRect r{TextOrigin.X, TextOrigin.Y, TextOrigin.X + w, TextOrigin.Y + h};
      gdi->DrawText(text_, r, GIS_TEXT_FOLLOW, 0, 0, Angle, Halo, true);
    }
    // The first run that passes is used.
    return true;
  }
}
