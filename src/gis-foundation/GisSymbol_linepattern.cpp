// Line-pattern symbols: a line drawn as a cycle of dashes.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <limits>

#include "GisDefs.h"
#include "GisGDI.h"
#include "GisSymbol.h"

namespace {

std::int32_t RoundPixel(double v) { return GisRoundClamped(v); }

// Ends one step. The pending digits become its length, kept positive for twips and negated for
// multiples of the line's width, so "3W" adds -3. The digits are cleared in every case, and an
// empty, unparsable, out-of-range or zero number adds no step.
void AddStep(std::string& pending, bool twips, std::vector<std::int32_t>& steps) {
  std::int32_t v = 0;
  const auto [end, ec] = std::from_chars(pending.data(), pending.data() + pending.size(), v);
  const bool ok = !pending.empty() && ec == std::errc() && end == pending.data() + pending.size();
  pending.clear();
  if (!ok || v == 0) return;
  steps.push_back(twips ? v : -v);
}

// The distance from (x, y) along the segment to V at which the segment first
// meets the box; the whole segment's length when it never does.
double DistanceToBox(double x, double y, const TPoint& v, double length, const TRect& box) {
  double t0 = 0;
  double t1 = 1;
  if (GisClipSegment(x, y, v.X - x, v.Y - y, box.Left, box.Top, box.Right, box.Bottom, t0, t1)) return t0 * length;
  return length;
}

}  // namespace

// Reads only the steps between the first '[' and the next ']' (to the end if there is no ']');
// text without '[' gives no steps. "[10T 2W 5]" gives {10, -2, 5}, the unmarked trailing number
// counting as twips.
std::vector<std::int32_t> GisParseLinePattern(std::string_view definition) {
  std::vector<std::int32_t> steps;
  const auto open = definition.find('[');
  if (open == std::string_view::npos) return steps;
  const auto close = definition.find(']', open + 1);
  const std::string_view inside =
      definition.substr(open + 1, close == std::string_view::npos ? std::string_view::npos : close - open - 1);

  std::string pending;
  for (char c : inside) {
    if (c == ' ') continue;
    if (c >= '0' && c <= '9') {
      pending.push_back(c);
    } else if (c == 'T' || c == 't') {
      AddStep(pending, true, steps);
    } else if (c == 'W' || c == 'w') {
      AddStep(pending, false, steps);
    }
  }
  if (!pending.empty()) AddStep(pending, true, steps);
  return steps;
}

// Cuts the polyline into consecutive pieces whose lengths follow lengths cyclically, each at least
// one pixel. Each piece goes to dash with its step index, gaps included. The walk stops after the
// piece that reaches the last vertex, which may be shorter than its step.
void GisWalkLinePattern(const TPoint* points, int count, const std::vector<double>& lengths,
                        const std::function<void(int step, const std::vector<TPoint>& dash)>& dash,
                        const TRect* visible) {
  if (!points || count <= 0 || lengths.empty()) return;
  double cycle = 0;
  // The cycle uses the same one-pixel floor as each step, so skipping whole cycles keeps dashes
  // and gaps in phase.
  for (double l : lengths) cycle += std::max(1.0, l);
  std::vector<TPoint> buffer;  // the dash being walked, reused for every dash
  double px = points[0].X;
  double py = points[0].Y;
  int vertex = 0;
  const int last = count - 1;
  for (std::size_t k = 0;; ++k) {
    const int i = static_cast<int>(k % lengths.size());
    double d = std::max(1.0, lengths[static_cast<std::size_t>(i)]);
    // Only at a cycle's start, so the skip is a whole number of cycles. With a cycle of 12 and the
    // box first met 50 pixels along, 48 are skipped. A segment that never meets the box is skipped
    // by whole cycles over its length.
    if (visible && i == 0 && vertex < last) {
      // Whole cycles before the segment reaches the visible box draw nothing.
      const TPoint v = points[vertex + 1];
      const double m = std::hypot(v.X - px, v.Y - py);
      const double skip = std::floor(DistanceToBox(px, py, v, m, *visible) / cycle) * cycle;
      if (skip > 0 && m > 0) {
        px += (v.X - px) * skip / m;
        py += (v.Y - py) * skip / m;
      }
    }
    buffer.clear();
    buffer.push_back({RoundPixel(px), RoundPixel(py)});
    bool lineEnded = true;
    while (vertex < last) {
      const TPoint v = points[vertex + 1];
      const double m = std::hypot(v.X - px, v.Y - py);
      // The step ends inside this segment: its end is interpolated and the next step starts there.
      // Otherwise the vertex joins the dash and the rest of the step carries into the next
      // segment.
      if (d < m) {
        px += (v.X - px) * d / m;
        py += (v.Y - py) * d / m;
        buffer.push_back({RoundPixel(px), RoundPixel(py)});
        lineEnded = false;
        break;
      }
      px = v.X;
      py = v.Y;
      buffer.push_back(v);
      ++vertex;
      d -= m;
    }
    dash(i, buffer);
    // lineEnded stays true only when the inner loop ran out of vertices.
    if (lineEnded) return;
  }
}

TGIS_SymbolLine::TGIS_SymbolLine(const std::string& name) : TGIS_SymbolAbstract(name) {
  steps_ = GisParseLinePattern(name);
}

TGIS_SymbolLine::~TGIS_SymbolLine() = default;

int TGIS_SymbolLine::GetSize() { return RoundPixel(requestedSize_); }
int TGIS_SymbolLine::GetExtentWidth() { return 1; }
int TGIS_SymbolLine::GetExtentHeight() { return 1; }
void TGIS_SymbolLine::Draw(int /*x*/, int /*y*/) {}

void TGIS_SymbolLine::DrawAlongLine(const TPoint* points, int count) {
  TGIS_GDI* gdi = GDI();
  if (!gdi || !points || count <= 0) return;
  // With fewer than two steps there is nothing to alternate, so the line is drawn plain.
  if (steps_.size() < 2) {
    gdi->Polyline(points, count);
    return;
  }
  // The even dashes take the prepared colour (the layers prepare a pattern
  // with the line colour), not whatever pen colour earlier drawing left.
  const TColor pen = FillColor() == GIS_RENDER_COLOR ? gdi->Pen().GetColor() : FillColor();
  const TColor background = Viewer() ? Viewer()->GetColor() : 0xFFFFFF;
  // Even steps draw in the pen colour and odd steps in the background colour (white without a
  // viewer), so gaps are painted over rather than left open.
  const TColor colours[2] = {ColorToRGB(pen), ColorToRGB(background)};

  const double width = Size();
  std::vector<double> lengths;
  lengths.reserve(steps_.size());
  for (std::int32_t s : steps_)
    lengths.push_back(s < 0 ? -static_cast<double>(s) * width : static_cast<double>(ToPixels(s)));

  // Dashes off the surface are passed over, with room for the pen's width.
  TRect box;
  const TRect* visible = nullptr;
  // Without an active canvas visible stays null and every cycle is walked.
  if (TCanvas* canvas = gdi->GetCanvas(); canvas && canvas->Active()) {
    gdi->GetClipBox(box);
    // The margin is the pen size, held between 0 and 1e6, plus 2 pixels.
    const double margin = std::clamp(width, 0.0, 1e6) + 2;
    box = TRect{RoundPixel(box.Left - margin), RoundPixel(box.Top - margin), RoundPixel(box.Right + margin),
                RoundPixel(box.Bottom + margin)};
    visible = &box;
  }
  GisWalkLinePattern(
      points, count, lengths,
      [&](int step, const std::vector<TPoint>& dash) {
        gdi->PrepareSymbolPen(GisNonBlackColor(colours[step % 2]), Size(), true);
        gdi->PolylineExt(dash.data(), 0, static_cast<int>(dash.size()));
      },
      visible);
}
