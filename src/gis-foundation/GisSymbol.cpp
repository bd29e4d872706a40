// The symbol list and what every symbol kind shares.
#include "GisSymbol.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>

#include "GisGDI.h"
#include "GisResource.h"
#include "InOutError.h"
#include "IniFile.h"
#include "Variant.h"

namespace {

// The cast to unsigned char keeps std::toupper defined for bytes above 127, which a plain char may
// hold as negative values.
char UpperAscii(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }
char LowerAscii(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Upper-cases ASCII letters only; FindOrCreate uses it to build the list key of file symbols.
std::string Upper(std::string s) {
  for (char& c : s) c = UpperAscii(c);
  return s;
}

// Compares ASCII letters without case; strings of different lengths never match.
bool SameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

// Orders the symbol map without regard to case, so "pin.png" and "PIN.PNG" fall on the same entry.
struct TNoCaseLess {
  bool operator()(const std::string& a, const std::string& b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return LowerAscii(x) < LowerAscii(y); });
  }
};

// Strips spaces, tabs and line breaks from both ends; a string of blanks only gives an empty
// string.
std::string Trim(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n");
  return s.substr(first, last - first + 1);
}

// A value of the hot-spot file: keys and values with their blanks trimmed, as
// the hand-written files have them; "0" when the file, section or key is missing.
std::string HotSpotValue(const IniFile& ini, const std::string& key) {
  // Lines without "=" are skipped, and the first line whose trimmed key matches wins.
  for (const std::string& line : ini.SectionLines("Kelvaran Symbol")) {
    const auto eq = line.find('=');
    if (eq != std::string::npos && SameText(Trim(line.substr(0, eq)), key)) return Trim(line.substr(eq + 1));
  }
  return "0";
}

// The makers of the symbol kinds. Each kind's unit adds itself here, so that
// linking the list links every kind.
std::map<TGIS_SymbolKind, TGIS_SymbolList::TFactory> StandardKinds() { return GisSymbolKindMakers(); }

// Built on first use, so other units' static initialisers may call RegisterKind safely; the table
// is shared by every TGIS_SymbolList.
std::map<TGIS_SymbolKind, TGIS_SymbolList::TFactory>& Kinds() {
  static std::map<TGIS_SymbolKind, TGIS_SymbolList::TFactory> kinds = StandardKinds();
  return kinds;
}

}  // namespace

// ---------------------------------------------------------------------------
// TGIS_SymbolAbstract

TGIS_SymbolAbstract::TGIS_SymbolAbstract(const std::string& name, const std::string& fileName)
    : name_(name), fileName_(fileName.empty() ? name : fileName) {
  IniFile ini;
  ini.LoadFromFile(fileName_ + ".ini");
  // GisStrToFloat raises EConvertError on text that is no number, which FindOrCreate turns into no
  // symbol.
  hotSpotX_ = GisStrToFloat(HotSpotValue(ini, "Center.X"));
  hotSpotY_ = GisStrToFloat(HotSpotValue(ini, "Center.Y"));
}

TGIS_SymbolAbstract::~TGIS_SymbolAbstract() = default;

// Reads the prepared width_ and height_, so it is meaningful only after Prepare has set them.
int TGIS_SymbolAbstract::GetSize() { return std::max(width_, height_); }
int TGIS_SymbolAbstract::GetWidth() { return GetExtentWidth(); }
int TGIS_SymbolAbstract::GetHeight() { return GetExtentHeight(); }

// The offset is half the box, truncated toward zero: with w = 21 and h = 10, gisSymbolUpLeft gives
// (-10, -5); gisSymbolMiddleCenter falls to the default (0, 0).
void TGIS_SymbolAbstract::SetAnchor(int position) {
  const int w = width_;
  const int h = height_;
  switch (position) {
    case gisSymbolUpLeft: anchorX_ = -w / 2; anchorY_ = -h / 2; break;
    case gisSymbolUpCenter: anchorX_ = 0; anchorY_ = -h / 2; break;
    case gisSymbolUpRight: anchorX_ = w / 2; anchorY_ = -h / 2; break;
    case gisSymbolMiddleLeft: anchorX_ = -w / 2; anchorY_ = 0; break;
    case gisSymbolMiddleRight: anchorX_ = w / 2; anchorY_ = 0; break;
    case gisSymbolDownLeft: anchorX_ = -w / 2; anchorY_ = h / 2; break;
    case gisSymbolDownCenter: anchorX_ = 0; anchorY_ = h / 2; break;
    case gisSymbolDownRight: anchorX_ = w / 2; anchorY_ = h / 2; break;
    default: anchorX_ = 0; anchorY_ = 0; break;
  }
  // The hot spot is a percent of size_: size_ 20 and hotSpotX_ 25 add 5. A zero side keeps the
  // plain offset.
  if (w != 0) anchorX_ += static_cast<int>(std::lrint(size_ * hotSpotX_ / 100.0));
  if (h != 0) anchorY_ += static_cast<int>(std::lrint(size_ * hotSpotY_ / 100.0));
}

// The anchor is rebuilt from position_ on every call, so repeated rotations never compound: anchor
// (10, 0) turned by pi/2 becomes (0, 10).
void TGIS_SymbolAbstract::SetRotation(double angle) {
  const double a = angle + (viewer_ ? viewer_->GetRotationAngle() : 0.0);
  sine_ = std::sin(a);
  cosine_ = std::cos(a);
  SetAnchor(position_);
  const double ax = anchorX_;
  const double ay = anchorY_;
  anchorX_ = static_cast<int>(std::lrint(ax * cosine_ - ay * sine_));
  anchorY_ = static_cast<int>(std::lrint(ax * sine_ + ay * cosine_));
}

// Negative sizes are already pixels and come back negated. Positive twips become size * ppi /
// 1440, at least 1: 288 twips at 96 ppi gives 19, 10 twips gives 1. The product is taken in long
// long.
int TGIS_SymbolAbstract::ToPixels(std::int32_t size) const {
  if (viewer_) return viewer_->TwipsToPixels(size);
  // Without a viewer: the surface's resolution, as the viewer would convert.
  if (size <= 0) return size == 0 ? 0 : -size;
  const long long ppi = gdi_ ? gdi_->Font().GetPixelsPerInch() : 96;
  if (size * ppi <= 1440) return 1;
  return static_cast<int>(std::lrint(static_cast<double>(size) * static_cast<double>(ppi) / 1440.0));
}

// Order matters: scale_ must be set before GetWidth and GetHeight, which kinds compute through
// ScaleValue. Width and height come before size_, and size_ before SetRotation, whose anchor uses
// it.
void TGIS_SymbolAbstract::Prepare(IGIS_Viewer* viewer, std::int32_t size, TColor fillColor, TColor outlineColor,
                                  double angle, std::int32_t gap, int position, TGIS_GDI* gdi) {
  viewer_ = viewer;
  gdi_ = gdi ? gdi : (viewer ? viewer->GetGDI() : nullptr);
  requestedSize_ = ToPixels(size);
  fillColor_ = GisNonBlackColor(fillColor);
  outlineColor_ = GisNonBlackColor(outlineColor);
  angle_ = angle;
  gap_ = ToPixels(gap);
  position_ = position;
  // A size of 2880 twips at 96 ppi asks 192 pixels; with nativeSize_ 96 the scale is 2. A zero
  // native size takes the else branch, so the division never divides by zero.
  if (size != 0 && nativeSize_ != 0) {
    scale_ = requestedSize_ / nativeSize_;
  } else {
    requestedSize_ = 280;
    scale_ = 1;
  }
  width_ = GetWidth();
  height_ = GetHeight();
  size_ = GetSize();
  SetRotation(angle);
}

// Only the viewer and surface are forgotten; sizes, colours and anchor keep their prepared values.
void TGIS_SymbolAbstract::Unprepare() {
  viewer_ = nullptr;
  gdi_ = nullptr;
}

void TGIS_SymbolAbstract::ReleaseCache() {}

void TGIS_SymbolAbstract::Draw(int /*x*/, int /*y*/) {}

int TGIS_SymbolAbstract::ScaleValue(double v) const { return static_cast<int>(std::lrint(v * scale_)); }

// Rotates by the prepared sine and cosine first, then scales and rounds each coordinate.
TPoint TGIS_SymbolAbstract::TransformPoint(double x, double y) const {
  return TPoint{ScaleValue(x * cosine_ - y * sine_), ScaleValue(x * sine_ + y * cosine_)};
}

TColor TGIS_SymbolAbstract::GetFillColor(TColor own) const {
  return fillColor_ == GIS_RENDER_COLOR ? own : fillColor_;
}

TColor TGIS_SymbolAbstract::GetOutlineColor(TColor own) const {
  return outlineColor_ == GIS_RENDER_COLOR ? own : outlineColor_;
}

// Nothing is drawn without a surface, without an active canvas, or for an empty point list.
void TGIS_SymbolAbstract::DrawAlongLine(const TPoint* points, int count) {
  if (!points || count <= 0 || !gdi_) return;
  TCanvas* canvas = gdi_->GetCanvas();
  if (!canvas || !canvas->Active()) return;
  TRect clip;
  gdi_->GetClipBox(clip);

  // The spacing is the symbol's extent along its prepared angle plus the gap: angle 0, width 12
  // and gap 4 give 16. The floor of 2 keeps the walk advancing.
  double step = std::max(std::abs(std::cos(angle_) * GetExtentWidth()), std::abs(std::sin(angle_) * GetExtentHeight())) + gap_;
  if (step < 2) step = 2;

  // The member vector is reused as scratch, so repeated calls keep its capacity.
  std::vector<TPoint>& line = resampled_;
  const int n = GisResamplePolyline(points, count, step, line);
  if (n < 2) return;
  const double angle = angle_;
  for (int k = 0; k + 1 < n; ++k) {
    const TPoint p = line[static_cast<std::size_t>(k)];
    const TPoint q = line[static_cast<std::size_t>(k + 1)];
    const double dx = static_cast<double>(q.X) - p.X;
    const double dy = static_cast<double>(q.Y) - p.Y;
    const double theta = std::atan2(dy, dx);
    const double len = std::hypot(dx, dy);
    // Only the stretch of the segment near the clip box can show a symbol:
    // the positions before and after it are passed over, not walked.
    const double margin = static_cast<double>(size_) + 1;
    // t0 and t1 start at the whole segment; a false result from GisClipSegment skips the segment,
    // and otherwise they bound the stretch that is walked.
    double t0 = 0;
    double t1 = 1;
    if (!GisClipSegment(p.X, p.Y, dx, dy, clip.Left - margin, clip.Top - margin, clip.Right + margin,
                        clip.Bottom + margin, t0, t1))
      continue;
    // Starts one step before the clip entry, never below 0: t0 0.5, len 100 and step 10 give index
    // 4.
    const double first = std::max(0.0, std::floor(t0 * len / step) - 1);
    const double beyond = t1 * len + step;
    const double c = std::cos(theta);
    const double sn = std::sin(theta);
    // A position needs at least step - 1 pixels of segment left after it: len 35 and step 10 place
    // symbols at 0, 10 and 20 only.
    for (double j = first; step - 1 <= len - j * step && j * step <= beyond; ++j) {
      const double fx = p.X + std::trunc(j * step * c);
      const double fy = p.Y + std::trunc(j * step * sn);
      // Positions within size_ pixels of the clip box are drawn, so partly visible symbols still
      // show.
      if (fx < clip.Left - size_ || fx > clip.Right + size_ || fy < clip.Top - size_ || fy > clip.Bottom + size_)
        continue;
      // Each symbol is turned with its segment plus the prepared angle; the last rotation set here
      // stays after the call.
      SetRotation(theta + angle);
      Draw(static_cast<int>(fx), static_cast<int>(fy));
    }
  }
}

// ---------------------------------------------------------------------------
// Resampling

namespace {

// The points of the line through P1 and P2 at distance R from C, rounded to
// whole pixels and ordered along x (along y for a vertical segment), keeping
// those whose projection falls on the segment. Gives the number kept and the
// first of them; none for a segment of length 0 or when the first kept point
// is the centre.
int IntersectCircle(TPoint p1, TPoint p2, TPoint c, double r, TPoint& first) {
  // Solves |P1 + t(P2 - P1) - C| = r as a quadratic in t.
  const double dx = static_cast<double>(p2.X) - p1.X;
  const double dy = static_cast<double>(p2.Y) - p1.Y;
  const double len2 = dx * dx + dy * dy;
  if (len2 == 0) return 0;
  const double fx = static_cast<double>(p1.X) - c.X;
  const double fy = static_cast<double>(p1.Y) - c.Y;
  const double b = 2 * (fx * dx + fy * dy);
  const double cc = fx * fx + fy * fy - r * r;
  const double disc = b * b - 4 * len2 * cc;
  if (disc < 0) return 0;
  auto at = [&](double t) {
    return TPoint{GisRoundClamped(p1.X + t * dx), GisRoundClamped(p1.Y + t * dy)};
  };
  TPoint found[2];
  int n = 0;
  if (disc == 0) {
    found[n++] = at(-b / (2 * len2));
  } else {
    const double root = std::sqrt(disc);
    found[n++] = at((-b - root) / (2 * len2));
    found[n++] = at((-b + root) / (2 * len2));
    // The two points are sorted by x, or by y when the segment is vertical, so kept[0] is the
    // smaller one.
    const bool swap = dx != 0 ? found[0].X > found[1].X : found[0].Y > found[1].Y;
    if (swap) std::swap(found[0], found[1]);
  }
  TPoint kept[2];
  int m = 0;
  for (int i = 0; i < n; ++i) {
    // The projection is taken from the rounded point, so a point rounded just past an end of the
    // segment is dropped.
    const double t = ((static_cast<double>(found[i].X) - p1.X) * dx + (static_cast<double>(found[i].Y) - p1.Y) * dy) / len2;
    if (t >= 0 && t <= 1) kept[m++] = found[i];
  }
  // Returns 0 when no point lies on the segment, or when the first kept point is the centre
  // itself.
  if (m == 0 || (kept[0].X == c.X && kept[0].Y == c.Y)) return 0;
  first = kept[0];
  return m;
}

double Distance(TPoint a, TPoint b) {
  return std::hypot(static_cast<double>(a.X) - b.X, static_cast<double>(a.Y) - b.Y);
}

}  // namespace

// Places points at distance step from the last placed point, walking vertex by vertex. A single
// input point gives two copies of it.
int GisResamplePolyline(const TPoint* points, int count, double step, std::vector<TPoint>& out) {
  out.clear();
  if (!points || count <= 0) return 0;
  // A step of 0 or less becomes 1.
  if (step <= 0) step = 1;
  out.push_back(points[0]);
  TPoint last = points[0];
  TPoint a = points[0];
  for (int i = 1; i < count; ++i) {
    const TPoint b = points[i];
    TPoint hit;
    const int n = IntersectCircle(a, b, last, step, hit);
    // A vertex still within one step of the last placed point adds nothing; the next segment then
    // starts from that vertex.
    if (n == 0 && Distance(b, last) <= step) {
      a = b;
      continue;
    }
    // Without a hit the circle's edge lies within a rounding of B.
    last = n == 0 ? b : hit;
    out.push_back(last);
    const double rest = Distance(b, last);
    // When more than a step is left before B, one more point is placed m whole steps along: rest
    // 35 and step 10 place it 30 past the last point, leaving 5.
    if (rest > step) {
      const double m = std::trunc(rest / step);
      // Without that point the walk stops early; the final vertex is still appended below.
      if (IntersectCircle(last, b, last, m * step, hit) == 0) break;
      last = hit;
      out.push_back(last);
    }
    a = b;
  }
  // The last vertex is always appended, even when it equals the point placed just before.
  out.push_back(points[count - 1]);
  return static_cast<int>(out.size());
}

void DrawSymbolAlongLine(IGIS_Viewer* viewer, TGIS_SymbolAbstract* symbol, int count) {
  if (!viewer || !symbol || count <= 0) return;
  const std::vector<TPoint>& points = viewer->GetScreenPoints();
  // Count is capped at the number of screen points the viewer holds.
  count = std::min(count, static_cast<int>(points.size()));
  if (count <= 0) return;
  symbol->DrawAlongLine(points.data(), count);
}

// ---------------------------------------------------------------------------
// TGIS_SymbolList

struct TGIS_SymbolList::Impl {
  // The map owns the symbols; erasing or clearing an entry frees its symbol.
  std::map<std::string, std::unique_ptr<TGIS_SymbolAbstract>, TNoCaseLess> items;
};

TGIS_SymbolList::TGIS_SymbolList() : impl_(std::make_unique<Impl>()) {}
TGIS_SymbolList::~TGIS_SymbolList() { Clear(); }

void TGIS_SymbolList::Clear() { impl_->items.clear(); }

int TGIS_SymbolList::Count() const { return static_cast<int>(impl_->items.size()); }

// The extension starts at the last dot only when no separator or colon follows it: "pin.png" gives
// ".PNG", "a.b\pin" and "x:pin" give "".
std::string GisSymbolExtension(const std::string& name) {
  const auto last = name.find_last_of(".\\/:");
  if (last == std::string::npos || name[last] != '.') return {};
  return Upper(name.substr(last));
}

TGIS_SymbolKind TGIS_SymbolList::KindOf(const std::string& name) {
  // "<" is tested before the extension, so a pattern with a dot in it is still a pattern.
  // "Arial:65" has no extension and makes a font symbol.
  if (name.find('<') != std::string::npos) return TGIS_SymbolKind::LinePattern;
  const std::string ext = GisSymbolExtension(name);
  if (ext.empty()) return TGIS_SymbolKind::Font;
  return ext == ".CGM" ? TGIS_SymbolKind::CGM : TGIS_SymbolKind::Picture;
}

TGIS_SymbolList::TFactory TGIS_SymbolList::RegisterKind(TGIS_SymbolKind kind, TFactory factory) {
  // Indexing creates an empty entry for a kind not yet present, so the returned previous maker is
  // empty then.
  TFactory previous = std::move(Kinds()[kind]);
  Kinds()[kind] = std::move(factory);
  return previous;
}

TGIS_SymbolAbstract* TGIS_SymbolList::FindOrCreate(const std::string& name) {
  if (name.empty()) return nullptr;
  // Only file names are path-expanded and keyed upper-cased; the factory still gets the path in
  // its own case to open the file.
  const bool isFile = name.find('<') == std::string::npos && !GisSymbolExtension(name).empty();
  const std::string path = isFile ? GisExpandPath(name) : name;
  const std::string key = isFile ? Upper(path) : name;
  if (const auto it = impl_->items.find(key); it != impl_->items.end()) return it->second.get();

  const auto maker = Kinds().find(KindOf(key));
  // A kind with no maker, or an empty one, gives null and stores nothing.
  if (maker == Kinds().end() || !maker->second) return nullptr;
  try {
    std::unique_ptr<TGIS_SymbolAbstract> symbol = maker->second(key, path);
    if (!symbol) return nullptr;
    TGIS_SymbolAbstract* result = symbol.get();
    // The symbol is stored only after its maker succeeded, so a failed name is tried again on the
    // next call.
    impl_->items.emplace(key, std::move(symbol));
    return result;
  } catch (const EGIS_Exception&) {
    // A file that is missing, unreadable or malformed makes no symbol; the
    // caller keeps its default.
    return nullptr;
  } catch (const EConvertError&) {
    return nullptr;  // a hot spot that is no number
  } catch (const EInOutError&) {
    return nullptr;  // a hot-spot file that cannot be read
  }
}

// Made on first call and destroyed at program exit, which clears its symbols.
TGIS_SymbolList& GisSymbolList() {
  static TGIS_SymbolList list;
  return list;
}
