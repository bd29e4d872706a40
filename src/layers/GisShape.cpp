/*
 * Keeps a vector shape's geometry as two byte buffers in record layout: a header (box at byte 0,
 * part count at 32, point count at 32 for multipoints and 36 for arcs and polygons, part starts
 * from 40) and 16-byte points of X and Y doubles. A shape either borrows these bytes from a record
 * (mapped, checked once by BindRecord) or owns allocated copies; MakeOwned turns borrowed bytes
 * into owned ones before any edit, and GrowBuffers keeps spare room so StorePoint can append.
 * Reads pass through the layer's viewer conversion unless the shape is locked at level 2 or more,
 * and Unlock recomputes the box, the layer extent and the R-tree entry.
 */
#include "GisShape.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <numbers>

#include "Assert.h"
#include "GisLayerVector.h"
#include "GisLayerViewer.h"
#include "GisParams.h"
#include "GisRTree.h"
#include "GisResource.h"
#include "GisShape_kinds.h"

namespace {

// Widens a box that already holds a point by another point.
void GrowBox(TGIS_Extent& box, const TGIS_Point& p) {
  // Each axis grows on one side per point: the box already holds a point, so XMin <= XMax and no
  // point can be both below XMin and above XMax. With X 1..3, a point at X 0 sets XMin to 0.
  if (p.X < box.XMin)
    box.XMin = p.X;
  else if (p.X > box.XMax)
    box.XMax = p.X;
  if (p.Y < box.YMin)
    box.YMin = p.Y;
  else if (p.Y > box.YMax)
    box.YMax = p.Y;
}

// kNaN marks a missing point or box: RawPoint returns it for an index out of range and Box for a
// shape without a header; NaN fails every comparison, which the tests box.XMin != box.XMin below
// rely on.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// DistanceToPoint starts from kFar, so a shape without parts reports this distance.
constexpr double kFar = 1.7e308;

// memcpy reads the four bytes in host order whatever their alignment inside the record buffer.
std::int32_t ReadInt32(const std::uint8_t* p) {
  std::int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
void WriteInt32(std::uint8_t* p, std::int32_t v) { std::memcpy(p, &v, 4); }
double ReadDouble(const std::uint8_t* p) {
  double v;
  std::memcpy(&v, p, 8);
  return v;
}
void WriteDouble(std::uint8_t* p, double v) { std::memcpy(p, &v, 8); }

bool IsLineKind(TGIS_ShapeType t) { return t == gisShapeTypeArc || t == gisShapeTypePolygon; }

// Header capacity of a fresh copy of h bytes: whole 64-byte steps with room
// for at least one more part entry.
std::size_t HeaderCapacityFor(std::size_t h) { return (h / 64 + 1) * 64 + (h % 64 >= 60 ? 64 : 0); }
// Points capacity of a fresh copy of p bytes: whole 256-byte steps with more
// than one point of room.
std::size_t PointsCapacityFor(std::size_t p) {
  // A copy of p bytes gets the next whole 256-byte step above it: 100 bytes get 256.
  std::size_t cap = (p / 256 + 1) * 256;
  // Room of 16 bytes or less holds one point or none, so one more step is added: 240 bytes give
  // 256 and then 512.
  if (cap - p <= 16) cap += 256;
  return cap;
}


// Raises the layer's bad-format error with its path, or an empty path without a layer; BindRecord
// calls it before any buffer pointer is set.
[[noreturn]] void BadRecord(TGIS_LayerVector* layer) {
  throw EGIS_Exception(GIS_RS_ERR_FILEBADFORMAT, layer ? layer->Path() : std::string());
}

// ---- Segment relations for the relate stand-in ----

double Cross(const TGIS_Point& o, const TGIS_Point& a, const TGIS_Point& b) {
  // The z part of the cross product (a − o) × (b − o): positive when o, a, b turn
  // counterclockwise, negative when clockwise, zero when the three are collinear.
  return (a.X - o.X) * (b.Y - o.Y) - (a.Y - o.Y) * (b.X - o.X);
}
bool OnSegment(const TGIS_Point& a, const TGIS_Point& b, const TGIS_Point& p) {
  // Tests only the box spanned by a and b; each caller first checks that p is collinear with them,
  // so the box test places p on the segment.
  return std::min(a.X, b.X) <= p.X && p.X <= std::max(a.X, b.X) && std::min(a.Y, b.Y) <= p.Y &&
         p.Y <= std::max(a.Y, b.Y);
}
// The closed segments share at least one point (touching counts).
bool SegmentsMeet(const TGIS_Point& a1, const TGIS_Point& a2, const TGIS_Point& b1, const TGIS_Point& b2) {
  // d1 and d2 give the sides of a1 and a2 relative to the line through b1 and b2; d3 and d4 those
  // of b1 and b2 relative to the line through a1 and a2.
  double d1 = Cross(b1, b2, a1);
  double d2 = Cross(b1, b2, a2);
  double d3 = Cross(a1, a2, b1);
  double d4 = Cross(a1, a2, b2);
  // A proper crossing: each segment's ends lie strictly on opposite sides of the other's line.
  if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0))) return true;
  // Touching cases: an end collinear with the other segment and inside its box lies on it, as at a
  // T-junction or a shared end.
  if (d1 == 0 && OnSegment(b1, b2, a1)) return true;
  if (d2 == 0 && OnSegment(b1, b2, a2)) return true;
  if (d3 == 0 && OnSegment(a1, a2, b1)) return true;
  if (d4 == 0 && OnSegment(a1, a2, b2)) return true;
  return false;
}

// A shape as a list of elements: each part's segments, or its single point.
struct Element {
  TGIS_Point A;
  TGIS_Point B;
  bool IsPoint;
};
// Points are read with GetPoint, in the coordinates reads use; invalid points are dropped before
// pairing, so a part whose middle vertex is invalid gets one segment joining its neighbours, a
// part with one valid point becomes a point element and a part with none adds nothing.
std::vector<Element> ElementsOf(TGIS_Shape& shape) {
  std::vector<Element> out;
  std::int32_t parts = shape.GetNumParts();
  for (std::int32_t part = 0; part < parts; ++part) {
    std::int32_t n = shape.GetPartSize(part);
    std::vector<TGIS_Point> pts;
    for (std::int32_t i = 0; i < n; ++i) {
      TGIS_Point p = shape.GetPoint(part, i);
      if (GisPointIsValid(p)) pts.push_back(p);
    }
    if (pts.size() == 1) {
      out.push_back({pts[0], pts[0], true});
    } else {
      for (std::size_t i = 1; i < pts.size(); ++i) out.push_back({pts[i - 1], pts[i], false});
    }
  }
  return out;
}
bool ElementsMeet(const Element& a, const Element& b) {
  // Two point elements meet only when GisPointsEqual holds; a point and a segment meet when the
  // point is collinear with the segment and inside its box.
  if (a.IsPoint && b.IsPoint) return GisPointsEqual(a.A, b.A);
  if (a.IsPoint) return Cross(b.A, b.B, a.A) == 0 && OnSegment(b.A, b.B, a.A);
  if (b.IsPoint) return Cross(a.A, a.B, b.A) == 0 && OnSegment(a.A, a.B, b.A);
  return SegmentsMeet(a.A, a.B, b.A, b.B);
}
double ElementsDistance(const Element& a, const Element& b) {
  if (a.IsPoint && b.IsPoint) return GisPointDistance(a.A, b.A);
  if (a.IsPoint) return GisPointToSegmentDistance(b.A, b.B, a.A);
  if (b.IsPoint) return GisPointToSegmentDistance(a.A, a.B, b.A);
  // Segments that meet are at distance 0 at once, without asking GisSegmentsDistance.
  if (SegmentsMeet(a.A, a.B, b.A, b.B)) return 0;
  return GisSegmentsDistance(a.A, a.B, b.A, b.B);
}
// Some vertex of the one shape lies inside the other, a polygon.
bool HoldsVertexOf(TGIS_Shape& polygon, TGIS_Shape& other) {
  // Covers containment without crossing edges: a shape lying wholly inside a polygon meets none of
  // its edges, but one of its vertices lies inside it.
  if (polygon.ShapeType() != gisShapeTypePolygon) return false;
  std::int32_t parts = other.GetNumParts();
  for (std::int32_t part = 0; part < parts; ++part) {
    std::int32_t n = other.GetPartSize(part);
    for (std::int32_t i = 0; i < n; ++i) {
      TGIS_Point p = other.GetPoint(part, i);
      if (GisPointIsValid(p) && GisPointInPolygon(polygon, p)) return true;
    }
  }
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// Lifecycle

TGIS_Shape::TGIS_Shape(TGIS_ShapeType type, TGIS_Shape* source, const std::uint8_t* record, std::size_t recordSize,
                       TGIS_LayerVector* layer, std::int32_t uid, bool mapped)
    : shapeType_(type) {
  // Every way of building a shape goes through Recreate, so construction and rebinding keep the
  // same rules.
  Recreate(source, record, recordSize, layer, uid, mapped);
}

TGIS_Shape::~TGIS_Shape() { FreeBuffers(); }

// Borrowed (mapped) buffers belong to the record and are only forgotten; owned ones are freed.
// Capacities go to 0, so the next GrowBuffers allocates afresh.
void TGIS_Shape::FreeBuffers() {
  if (!mapped_) {
    std::free(header_);
    std::free(points_);
  }
  header_ = nullptr;
  points_ = nullptr;
  headerCap_ = 0;
  pointsCap_ = 0;
}

void TGIS_Shape::Recreate(TGIS_Shape* source, const std::uint8_t* record, std::size_t recordSize,
                          TGIS_LayerVector* layer, std::int32_t uid, bool mapped) {
  // Everything the shape held is dropped first, so a shape rebound from a record or from another
  // shape keeps nothing of its earlier geometry, parameters or edited values.
  inRTree_ = false;
  FreeBuffers();
  empty_ = true;
  ownParams_.reset();
  editedValues_.reset();

  // A mapped source's pointers into its record are shared; an owned source's buffers are copied,
  // because each owned shape frees its own buffers.
  bool sourceOwned = false;
  if (source != nullptr) {
    mapped = source->mapped_;
    sourceOwned = !source->mapped_;
    shapeType_ = source->shapeType_;
    IsDeleted = source->IsDeleted;
    IsTopologyChecked = source->IsTopologyChecked;
    IsHidden = source->IsHidden;
    IsSelected = source->IsSelected;
    // A uid of 0 or a null layer means the source's uid or layer is kept.
    if (uid == 0) uid = source->uid_;
    if (layer == nullptr) layer = source->layer_;
  } else {
    IsDeleted = false;
    IsTopologyChecked = false;
    IsHidden = false;
    IsSelected = false;
  }
  mapped_ = mapped;
  uid_ = uid;
  layer_ = layer;

  if (source != nullptr) {
    if (sourceOwned) {
      // An owned source keeps its buffers: this shape gets copies of whatever
      // the source holds, also of a part still waiting for its first point.
      std::size_t h = source->header_ ? source->RawHeaderSize() : 0;
      std::size_t p = source->points_ ? source->RawPointsSize() : 0;
      if (source->header_ != nullptr) {
        // HeaderCapacityFor gives 64 for a 44-byte header, 128 for 60 bytes (fewer than 4 spare
        // bytes left in the step) and 128 for 100 bytes.
        headerCap_ = HeaderCapacityFor(h);
        header_ = static_cast<std::uint8_t*>(std::calloc(headerCap_, 1));
        if (header_ == nullptr) throw std::bad_alloc();
        std::memcpy(header_, source->header_, h);
      }
      if (source->points_ != nullptr) {
        pointsCap_ = PointsCapacityFor(p);
        points_ = static_cast<std::uint8_t*>(std::calloc(pointsCap_, 1));
        if (points_ == nullptr) throw std::bad_alloc();
        if (p > 0) std::memcpy(points_, source->points_, p);
      }
    } else {
      header_ = source->header_;
      points_ = source->points_;
    }
  }
  // A record replaces any source geometry: BindRecord points the buffers into the record's bytes
  // after checking their sizes.
  if (record != nullptr) BindRecord(record, recordSize);
  RecomputeEmpty();
  if (!mapped_ && record != nullptr) {
    // A record bound to an owned shape is copied at once: the caller's bytes
    // are not the shape's.
    mapped_ = true;
    MakeOwned();
  }

  // The source's own parameters are copied and rebound to this shape, so the two shapes never
  // share a section; edited values are copied one by one.
  if (source != nullptr && source->ownParams_) {
    ownParams_ = std::make_unique<TGIS_ParamsSectionVector>();
    ownParams_->Assign(*source->ownParams_);
    ownParams_->Shape = this;
  }
  if (source != nullptr && source->editedValues_) {
    editedValues_ = std::make_unique<TGIS_VariantList>();
    for (int i = 0; i < source->editedValues_->Count(); ++i) editedValues_->Add(source->editedValues_->GetValue(i));
  }
}

void TGIS_Shape::BindRecord(const std::uint8_t* record, std::size_t recordSize) {
  // Everything the accessors will read is checked here, against the record's
  // size, so that a damaged file cannot lead them past its end.
  std::uint64_t size = recordSize;
  // Sizes needed: a point 16 bytes (X, Y); a multipoint a 36-byte header (box and count) and 16
  // per point; an arc or polygon 40 bytes, 4 per part and 16 per point.
  switch (shapeType_) {
    case gisShapeTypePoint:
      if (size < 16) BadRecord(layer_);
      header_ = nullptr;
      points_ = const_cast<std::uint8_t*>(record);
      break;
    case gisShapeTypeMultiPoint: {
      if (size < 36) BadRecord(layer_);
      std::int32_t n = ReadInt32(record + 32);
      // The arithmetic is 64-bit so a huge count cannot wrap: a count of 2^31 − 1 needs about
      // 3.4e10 bytes, more than any record holds.
      if (n < 0 || 36 + 16 * static_cast<std::uint64_t>(n) > size) BadRecord(layer_);
      header_ = const_cast<std::uint8_t*>(record);
      points_ = header_ + 36;
      break;
    }
    case gisShapeTypeArc:
    case gisShapeTypePolygon: {
      if (size < 40) BadRecord(layer_);
      std::int32_t parts = ReadInt32(record + 32);
      std::int32_t n = ReadInt32(record + 36);
      if (parts < 0 || n < 0) BadRecord(layer_);
      // For 2 parts and 5 points the header is 48 bytes and the record needs 48 + 80 = 128 bytes.
      std::uint64_t h = 40 + 4 * static_cast<std::uint64_t>(parts);
      if (h + 16 * static_cast<std::uint64_t>(n) > size) BadRecord(layer_);
      std::int32_t previous = 0;
      for (std::int32_t i = 0; i < parts; ++i) {
        std::int32_t start = ReadInt32(record + 40 + 4 * static_cast<std::size_t>(i));
        // Part starts begin at 0, never decrease and never pass the point count; a start equal to
        // the count makes an empty last part. RawPartSize and GetPartPoints read only inside these
        // bounds.
        if ((i == 0 && start != 0) || start < previous || start > n) BadRecord(layer_);
        previous = start;
      }
      header_ = const_cast<std::uint8_t*>(record);
      points_ = header_ + h;
      break;
    }
    default:
      // Any other shape kind raises an assertion instead of being bound.
      RaiseAssertion(GIS_RS_ERR_UNTESTED, __FILE__, __LINE__);
  }
  // A borrowed buffer has no room to grow into, so GrowBuffers must first make the shape owned.
  headerCap_ = 0;
  pointsCap_ = 0;
}

void TGIS_Shape::RecomputeEmpty() {
  // A shape is empty without points, without a header for kinds that need one, or with no parts or
  // no points; a polygon with a part but no points yet is empty.
  empty_ = points_ == nullptr || (shapeType_ != gisShapeTypePoint && header_ == nullptr) || RawNumParts() == 0 ||
           RawNumPoints() == 0;
}

void TGIS_Shape::MakeOwned() {
  if (!mapped_) return;
  // Nothing worth copying: the borrowed pointers are dropped and the shape becomes owned with no
  // buffers.
  if (empty_) {
    // Nothing worth copying: drop the borrowed pointers.
    header_ = nullptr;
    points_ = nullptr;
    mapped_ = false;
    headerCap_ = pointsCap_ = 0;
    return;
  }
  // Sizes come from the borrowed header before anything changes; both copies are made before any
  // member is set, so an allocation failure leaves the shape mapped and unchanged.
  std::size_t h = header_ ? RawHeaderSize() : 0;
  std::size_t p = RawPointsSize();
  std::uint8_t* newHeader = nullptr;
  std::size_t newHeaderCap = 0;
  if (header_ != nullptr) {
    newHeaderCap = HeaderCapacityFor(h);
    newHeader = static_cast<std::uint8_t*>(std::calloc(newHeaderCap, 1));
    if (newHeader == nullptr) throw std::bad_alloc();
    std::memcpy(newHeader, header_, h);
  }
  std::uint8_t* newPoints = nullptr;
  std::size_t newPointsCap = 0;
  if (p != 0) {
    newPointsCap = PointsCapacityFor(p);
    newPoints = static_cast<std::uint8_t*>(std::calloc(newPointsCap, 1));
    if (newPoints == nullptr) {
      std::free(newHeader);
      throw std::bad_alloc();
    }
    std::memcpy(newPoints, points_, p);
  }
  header_ = newHeader;
  headerCap_ = newHeaderCap;
  points_ = newPoints;
  pointsCap_ = newPointsCap;
  mapped_ = false;
}

void TGIS_Shape::Reallocate(std::uint8_t*& buffer, std::size_t& capacity, std::size_t size) {
  // Buffers only grow. realloc keeps the contents and the bytes past the old capacity are zeroed,
  // so a null buffer must come with capacity 0, as GrowBuffers passes it; growing 256 to 512
  // zeroes bytes 256 to 511.
  if (size <= capacity && buffer != nullptr) return;
  auto* grown = static_cast<std::uint8_t*>(std::realloc(buffer, size));
  if (grown == nullptr) throw std::bad_alloc();
  std::memset(grown + capacity, 0, size - capacity);
  buffer = grown;
  capacity = size;
}

void TGIS_Shape::GrowBuffers() {
  // Keeps room for one more part entry and one more point before each append: the header grows by
  // a 64-byte step when fewer than 4 bytes are left in its step (60 bytes grow to 128), the points
  // by a 256-byte step when fewer than 16 are left (240 bytes, 15 points, grow to 512).
  MakeOwned();
  if (header_ == nullptr) {
    headerCap_ = 0;
    Reallocate(header_, headerCap_, 64);
  } else {
    std::size_t h = RawHeaderSize();
    if (h % 64 >= 60) Reallocate(header_, headerCap_, (h / 64) * 64 + 128);
  }
  if (points_ == nullptr) {
    pointsCap_ = 0;
    Reallocate(points_, pointsCap_, 256);
  } else {
    std::size_t p = RawPointsSize();
    if (p % 256 >= 240) Reallocate(points_, pointsCap_, (p / 256) * 256 + 512);
  }
}

// ---------------------------------------------------------------------------
// Layout

std::int32_t TGIS_Shape::RawNumParts() const {
  // Points and multipoints count as one part whenever they have points.
  switch (shapeType_) {
    case gisShapeTypePoint:
    case gisShapeTypeMultiPoint:
      return points_ != nullptr ? 1 : 0;
    default:
      return header_ != nullptr ? ReadInt32(header_ + 32) : 0;
  }
}

std::int32_t TGIS_Shape::RawNumPoints() const {
  switch (shapeType_) {
    case gisShapeTypePoint:
      return points_ != nullptr ? 1 : 0;
    case gisShapeTypeMultiPoint:
      return header_ != nullptr && points_ != nullptr ? ReadInt32(header_ + 32) : 0;
    default:
      return header_ != nullptr && points_ != nullptr ? ReadInt32(header_ + 36) : 0;
  }
}

std::size_t TGIS_Shape::RawHeaderSize() const {
  if (header_ == nullptr) return 0;
  switch (shapeType_) {
    case gisShapeTypePoint:
      return 0;
    case gisShapeTypeMultiPoint:
      return 36;
    default:
      // A negative stored count is taken as 0, so the size cannot wrap to a huge value.
      return 40 + 4 * static_cast<std::size_t>(std::max(0, ReadInt32(header_ + 32)));
  }
}

std::size_t TGIS_Shape::RawPointsSize() const {
  if (points_ == nullptr) return 0;
  if (shapeType_ == gisShapeTypePoint) return 16;
  if (header_ == nullptr) return 0;
  std::int32_t n = shapeType_ == gisShapeTypeMultiPoint ? ReadInt32(header_ + 32) : ReadInt32(header_ + 36);
  return 16 * static_cast<std::size_t>(std::max(0, n));
}

std::int32_t TGIS_Shape::RawPartSize(std::int32_t part) const {
  // A part's size is the gap to the next part's start, or to the point count for the last part,
  // clipped to the points stored: starts 0 and 3 with 5 points give sizes 3 and 2. Kinds other
  // than arcs and polygons have one part with every point.
  std::int32_t parts = RawNumParts();
  if (part < 0 || part >= parts) return 0;
  if (!IsLineKind(shapeType_)) return RawNumPoints();
  std::int32_t n = RawNumPoints();
  std::int32_t start = PartStart(part);
  std::int32_t end = part + 1 < parts ? PartStart(part + 1) : n;
  return std::max(0, std::min(end, n) - start);
}

// An empty shape reports no bytes even when it holds buffers, such as a first part still without
// points, so ExportShapeRecord writes nothing for it.
std::size_t TGIS_Shape::HeaderSize() const { return empty_ ? 0 : RawHeaderSize(); }
std::size_t TGIS_Shape::PointsSize() const { return empty_ ? 0 : RawPointsSize(); }

TGIS_Point TGIS_Shape::RawPoint(std::int32_t index) const {
  // An index outside the stored points, or no points at all, gives a NaN point.
  if (points_ == nullptr || index < 0 || index >= std::max(RawNumPoints(), 0)) return GisMakePoint(kNaN, kNaN);
  const std::uint8_t* at = points_ + 16 * static_cast<std::size_t>(index);
  return GisMakePoint(ReadDouble(at), ReadDouble(at + 8));
}

void TGIS_Shape::SetNumPoints(std::int32_t n) {
  // A point shape has no header and so no count to set; the count sits at 32 for multipoints and
  // 36 for arcs and polygons.
  if (header_ == nullptr) return;
  WriteInt32(header_ + (shapeType_ == gisShapeTypeMultiPoint ? 32 : 36), n);
}

void TGIS_Shape::SetNumParts(std::int32_t n) {
  if (header_ != nullptr && IsLineKind(shapeType_)) WriteInt32(header_ + 32, n);
}

std::int32_t TGIS_Shape::PartStart(std::int32_t part) const {
  // A part out of range, or a kind without part starts, reads as starting at 0.
  if (!IsLineKind(shapeType_) || header_ == nullptr) return 0;
  if (part < 0 || part >= ReadInt32(header_ + 32)) return 0;
  return ReadInt32(header_ + 40 + 4 * static_cast<std::size_t>(part));
}

void TGIS_Shape::SetPartStart(std::int32_t part, std::int32_t start) {
  if (header_ != nullptr && IsLineKind(shapeType_) && part >= 0)
    WriteInt32(header_ + 40 + 4 * static_cast<std::size_t>(part), start);
}

TGIS_Extent TGIS_Shape::Box() const {
  // The box is read from header bytes 0 to 31 as XMin, YMin, XMax, YMax; a point shape has no
  // header, so its box is NaN and GetExtent reports it as empty.
  if (header_ == nullptr) return GisMakeExtent(kNaN, kNaN, kNaN, kNaN);
  return GisMakeExtent(ReadDouble(header_), ReadDouble(header_ + 8), ReadDouble(header_ + 16),
                       ReadDouble(header_ + 24));
}

void TGIS_Shape::SetBox(const TGIS_Extent& box) {
  if (header_ == nullptr) return;
  WriteDouble(header_, box.XMin);
  WriteDouble(header_ + 8, box.YMin);
  WriteDouble(header_ + 16, box.XMax);
  WriteDouble(header_ + 24, box.YMax);
}

// ---------------------------------------------------------------------------
// Params and state

TGIS_ParamsSectionVector* TGIS_Shape::GetParams() {
  // The shape's own section wins over the layer's; whichever is returned has its Shape set to this
  // shape, so a shared layer section points at the shape that asked last.
  TGIS_ParamsSectionVector* section = ownParams_ ? ownParams_.get() : (layer_ ? layer_->GetParams() : nullptr);
  if (section != nullptr) section->Shape = this;
  return section;
}

void TGIS_Shape::SetOwnParams(TGIS_ParamsSectionVector* section) {
  // The shape takes ownership of the section; a different section it owned before is deleted.
  if (section == ownParams_.get()) return;
  ownParams_.reset(section);
  if (section != nullptr) section->Shape = this;
}

TGIS_VariantList& TGIS_Shape::EnsureEditedValues() {
  if (!editedValues_) editedValues_ = std::make_unique<TGIS_VariantList>();
  return *editedValues_;
}

void TGIS_Shape::ResetParams() { ownParams_.reset(); }

IGIS_LayerViewer* TGIS_Shape::GetViewer() const { return layer_ != nullptr ? layer_->Viewer : nullptr; }

void TGIS_Shape::SetModified() {
  // The layer is marked as modified only while the shape is locked below level 3.
  IsModified = true;
  if (layer_ != nullptr && lockLevel_ < 3) layer_->IsModified = true;
}

void TGIS_Shape::Lock(std::uint8_t level) {
  // The level is capped at 4, and a shape at level 4 stays there until Unlock.
  if (lockLevel_ == 4) return;
  lockLevel_ = std::min<std::uint8_t>(level, 4);
}

void TGIS_Shape::Unlock() {
  if (lockLevel_ == 0) return;
  // Restore puts the level back to 0 on every way out, early returns and exceptions included,
  // after the box is rebuilt at the remembered level's rules.
  std::uint8_t remembered = lockLevel_;
  struct Restore {
    std::uint8_t& level;
    ~Restore() { level = 0; }
  } restore{lockLevel_};
  // Mapped and empty shapes keep the box they store.
  if (mapped_ || empty_) return;
  TGIS_Extent old = Box();
  // At level 2 GetPoint skips the viewer conversion, so the box is rebuilt in the layer's own
  // coordinates.
  lockLevel_ = 2;
  bool first = true;
  TGIS_Extent box = GisMakeExtent(kNaN, kNaN, kNaN, kNaN);
  std::int32_t parts = GetNumParts();
  for (std::int32_t part = 0; part < parts; ++part) {
    std::int32_t n = GetPartSize(part);
    for (std::int32_t i = 0; i < n; ++i) {
      TGIS_Point p = GetPoint(part, i);
      if (!GisPointIsValid(p)) continue;
      if (first) {
        box = GisMakeExtent(p.X, p.Y, p.X, p.Y);
        first = false;
        continue;
      }
      GrowBox(box, p);
    }
  }
  // A shape without a valid point gets a NaN box.
  SetBox(box);
  if (layer_ != nullptr && !GisExtentsEqual(old, box)) {
    // The layer extent is widened only when the shape was locked below level 3 and had a valid
    // point; the R-tree entry is replaced whenever the box changed.
    if (remembered < 3 && !first) layer_->SetExtent(GisExtentUnion(layer_->Extent, box));
    UpdateRTree();
  }
}

// ---------------------------------------------------------------------------
// Points and parts

TGIS_Point TGIS_Shape::PointAt(std::int32_t position) {
  TGIS_Point p = RawPoint(position);
  // Below level 2 a valid point is converted by the layer into the viewer's coordinates; from
  // level 2 on, the stored value is returned.
  if (lockLevel_ < 2 && layer_ != nullptr && GisPointIsValid(p)) p = layer_->PointToViewer(p);
  return p;
}

TGIS_Point TGIS_Shape::FromLockCoordinates(const TGIS_Point& p) {
  // Turns a point given in the coordinates reads use back into the layer's, under the same level
  // rule as PointAt.
  if (lockLevel_ < 2 && layer_ != nullptr) return layer_->PointFromViewer(p);
  return p;
}

TGIS_Point TGIS_Shape::GetPoint(std::int32_t part, std::int32_t index) {
  // The index is checked against the part's stored size, so a request past it gives a NaN point
  // rather than another part's point.
  if (part < 0 || part >= RawNumParts() || index < 0 || index >= RawPartSize(part)) return GisMakePoint(kNaN, kNaN);
  return PointAt(PartStart(part) + index);
}

void TGIS_Shape::GetPartPoints(std::int32_t part, std::vector<TGIS_Point>& out) {
  const std::int32_t n = std::max(GetPartSize(part), 0);
  // The output is sized by GetPartSize; the first stored points are copied in one run and any slot
  // past the stored ones is NaN: a size of 4 with 3 stored points gives three points and one NaN.
  out.resize(static_cast<std::size_t>(n));
  if (n == 0) return;
  const std::int32_t stored = RawPartSize(part);
  const std::int32_t first = PartStart(part);
  // The stored points are little-endian doubles X, Y, as a point is laid out
  // here: a whole run is copied at once.
  const std::int32_t all = std::max(RawNumPoints(), 0);
  const std::int32_t copied =
      points_ != nullptr && first >= 0 && first <= all ? std::clamp(std::min(stored, n), 0, all - first) : 0;
  // A whole run is copied only when a point in memory has the stored 16-byte X, Y layout on a
  // little-endian host; otherwise points are read one by one.
  if constexpr (std::endian::native == std::endian::little && sizeof(TGIS_Point) == 16) {
    if (copied > 0)
      std::memcpy(out.data(), points_ + 16 * static_cast<std::size_t>(first), 16 * static_cast<std::size_t>(copied));
  } else {
    for (std::int32_t i = 0; i < copied; ++i) out[static_cast<std::size_t>(i)] = RawPoint(first + i);
  }
  for (std::int32_t i = copied; i < n; ++i)
    out[static_cast<std::size_t>(i)] = i < stored ? RawPoint(first + i) : GisMakePoint(kNaN, kNaN);
  // The whole part goes through the viewer conversion in one call.
  if (lockLevel_ < 2 && layer_ != nullptr) layer_->ConvertPointsToViewer(out.data(), out.size());
}

const TGIS_Point* TGIS_Shape::PartPointsInPlace(std::int32_t part) {
  // Gives a pointer straight into the point buffer only when the part can be read unchanged: an
  // arc or polygon, the stored layout, aligned, every point stored, and the viewer conversion an
  // identity or skipped by a lock of 2 or more. Otherwise null, and the caller copies with
  // GetPartPoints. The pointer lasts until the buffers are grown, made owned or freed.
  if constexpr (std::endian::native != std::endian::little || sizeof(TGIS_Point) != 16) return nullptr;
  // Only the kinds whose points are those of GetPartPoints above.
  if (!IsLineKind(shapeType_) || points_ == nullptr) return nullptr;
  const std::int32_t n = GetPartSize(part);
  const std::int32_t first = PartStart(part);
  if (n <= 0 || first < 0 || RawPartSize(part) < n || static_cast<std::int64_t>(first) + n > RawNumPoints())
    return nullptr;
  const std::uint8_t* at = points_ + 16 * static_cast<std::size_t>(first);
  if (reinterpret_cast<std::uintptr_t>(at) % alignof(TGIS_Point) != 0) return nullptr;
  if (lockLevel_ < 2 && layer_ != nullptr && !layer_->ConvertsToViewerUnchanged()) return nullptr;
  return reinterpret_cast<const TGIS_Point*>(at);
}

TGIS_Point3D TGIS_Shape::GetPoint3D(std::int32_t part, std::int32_t index) {
  return GisPointTo3D(GetPoint(part, index));
}

TGIS_Point TGIS_Shape::GetLastPoint() {
  std::int32_t part = GetNumParts() - 1;
  return GetPoint(part, GetPartSize(part) - 1);
}

TGIS_Point3D TGIS_Shape::GetLastPoint3D() { return GisPointTo3D(GetLastPoint()); }

std::int32_t TGIS_Shape::GetNumPoints() const {
  // Reads the count at byte 36, where arcs and polygons keep it.
  if (header_ == nullptr || points_ == nullptr) return 0;
  return ReadInt32(header_ + 36);
}

std::int32_t TGIS_Shape::GetNumParts() const {
  if (header_ == nullptr) return 0;
  return ReadInt32(header_ + 32);
}

std::int32_t TGIS_Shape::GetPartSize(std::int32_t part) const {
  // A shape with a single part reports its whole point count, and only part 0 is expected.
  if (empty_) return 0;
  std::int32_t parts = GetNumParts();
  if (parts <= 0) return 0;
  if (parts == 1) {
    ORV_ASSERT(part == 0, GIS_RS_ERR_UNTESTED);
    return GetNumPoints();
  }
  return RawPartSize(part);
}

void TGIS_Shape::AddPart() {
  // The first part of an empty shape gets fresh buffers, no points, one part starting at 0 and a
  // zero box. A last part still without points is reused, so repeated calls add one empty part; a
  // new part starts at the current point count.
  MakeOwned();
  IsTopologyChecked = false;
  SetModified();
  if (empty_) {
    GrowBuffers();
    SetNumPoints(0);
    SetNumParts(1);
    SetPartStart(0, 0);
    // The zero box is replaced by the first point stored, which StorePoint hands to WidenBox as
    // the first point.
    SetBox(GisMakeExtent(0, 0, 0, 0));
    return;
  }
  std::int32_t parts = RawNumParts();
  if (RawPartSize(parts - 1) == 0) return;
  GrowBuffers();
  SetNumParts(parts + 1);
  SetPartStart(parts, RawNumPoints());
}

void TGIS_Shape::WidenBox(const TGIS_Point& p, bool firstPoint) {
  // The first point resets the box; invalid points change nothing; a NaN box, left by invalid
  // points only, restarts at the next valid one. The layer extent takes in the whole new box.
  TGIS_Extent box = Box();
  if (firstPoint) {
    box = GisMakeExtent(p.X, p.Y, p.X, p.Y);
  } else if (!GisPointIsValid(p)) {
    return;
  } else if (box.XMin != box.XMin) {
    // Only points that are no number so far.
    box = GisMakeExtent(p.X, p.Y, p.X, p.Y);
  } else {
    GrowBox(box, p);
  }
  SetBox(box);
  if (layer_ != nullptr && GisPointIsValid(p)) layer_->SetExtent(GisExtentUnion(layer_->Extent, box));
}

void TGIS_Shape::StorePoint(std::int32_t part, std::int32_t index, const TGIS_Point& p) {
  // A negative index appends to the part; any other overwrites inside it. With parts starting at 0
  // and 3 and 5 points, StorePoint(1, -1) writes position 5, the end of the last part, and the
  // count becomes 6.
  GrowBuffers();
  std::int32_t parts = RawNumParts();
  if (part < 0 || part >= parts) return;
  std::int32_t n = RawNumPoints();
  std::int32_t size = RawPartSize(part);
  std::int32_t position = PartStart(part) + (index < 0 ? size : index);
  // Only the last part can grow: appending elsewhere would overwrite the
  // next part's first point and leave the last one unwritten.
  if (position < 0 || position > n || (position == n && part != parts - 1)) return;
  // The box is widened only while unlocked; a locked shape gets its box rebuilt by Unlock. A shape
  // with no points takes this point as its first.
  if (lockLevel_ == 0) WidenBox(p, n == 0);
  std::uint8_t* at = points_ + 16 * static_cast<std::size_t>(position);
  WriteDouble(at, p.X);
  WriteDouble(at + 8, p.Y);
  // The point count grows only on an append.
  if (position == n) SetNumPoints(n + 1);
  empty_ = false;
}

bool TGIS_Shape::AddPointPolar(bool absolute, double angle, double distance) {
  // Bearings are measured from north (+Y) clockwise: the new point is the last one moved by
  // distance along (sin, cos). An absolute angle is the bearing itself; a relative one is added to
  // the last segment's bearing. A segment from (0,0) to (0,1) has bearing 0, so angle π/2 and
  // distance 2 add (2,1).
  std::int32_t parts = GetNumParts();
  if (parts <= 0) return false;
  std::int32_t size = GetPartSize(parts - 1);
  TGIS_Point b;
  double bearing;
  if (absolute) {
    if (size < 1) return false;
    b = GetPoint(parts - 1, size - 1);
    bearing = angle;
  } else {
    if (size < 2) return false;
    TGIS_Point a = GetPoint(parts - 1, size - 2);
    b = GetPoint(parts - 1, size - 1);
    if (!GisPointIsValid(a)) return false;
    double dx = b.X - a.X;
    double dy = b.Y - a.Y;
    double base;
    // A horizontal segment heads east or west; a zero-length one counts as heading east.
    if (dy == 0)
      base = dx >= 0 ? std::numbers::pi / 2 : -std::numbers::pi / 2;
    else
      base = std::atan2(dx, dy);
    // Keeps the base bearing in (−π, π].
    if (base <= -std::numbers::pi) base += 2 * std::numbers::pi;
    bearing = base + angle;
  }
  if (!GisPointIsValid(b)) return false;
  AddPoint(GisMakePoint(b.X + distance * std::sin(bearing), b.Y + distance * std::cos(bearing)));
  return true;
}

TGIS_Point TGIS_Shape::FindNearestVertex(const TGIS_Point& p, double& distance, double tolerance) {
  TGIS_Point vertex = p;
  // Only vertices strictly closer than |tolerance| count; with none, p itself is returned and
  // distance is |tolerance|.
  double best = std::fabs(tolerance);
  std::int32_t parts = GetNumParts();
  for (std::int32_t part = 0; part < parts; ++part) {
    std::int32_t n = GetPartSize(part);
    for (std::int32_t i = 0; i < n; ++i) {
      TGIS_Point v = GetPoint(part, i);
      if (!GisPointIsValid(v)) continue;
      double d = GisPointDistance(p, v);
      if (d < best) {
        best = d;
        vertex = v;
      }
    }
  }
  distance = best;
  return vertex;
}

void TGIS_Shape::Reset() {
  // The shape is marked modified in every case, but a mapped shape keeps its geometry: only owned
  // buffers are dropped.
  IsTopologyChecked = false;
  SetModified();
  if (mapped_) return;
  FreeBuffers();
  empty_ = true;
}

void TGIS_Shape::CopyGeometry(TGIS_Shape* source) {
  // The geometry is rebuilt part by part through AddPart and AddPoint3D, so the box and the layer
  // extent widen as points arrive; source points are read through its GetPoint, in the coordinates
  // its reads use.
  Reset();
  if (source == nullptr) return;
  std::int32_t parts = source->GetNumParts();
  for (std::int32_t part = 0; part < parts; ++part) {
    AddPart();
    std::int32_t n = source->GetPartSize(part);
    for (std::int32_t i = 0; i < n; ++i) AddPoint3D(source->GetPoint3D(part, i));
  }
}

void TGIS_Shape::CopyFields(TGIS_Shape* source) {
  // Fields are matched by name, a renamed field by its new name; deleted fields and names the
  // target layer lacks are skipped, and edited values are padded to the target layer's field
  // count.
  if (source == nullptr || source->layer_ == nullptr || layer_ == nullptr) return;
  TGIS_LayerVector* from = source->layer_;
  std::int32_t count = from->FieldCount();
  for (std::int32_t i = 0; i < count; ++i) {
    TGIS_FieldInfo* info = from->FieldInfo(i);
    if (info == nullptr || info->Deleted) continue;
    std::string name = info->NewName.empty() ? info->Name : info->NewName;
    std::int32_t target = layer_->FindFieldIndex(name);
    TGIS_FieldInfo* targetInfo = layer_->FieldInfo(target);
    if (targetInfo == nullptr) continue;
    // As SetField stores it: converted to the field's type, and a text longer
    // than the field widens it, so the written value is whole.
    StoreField(target, *targetInfo, from->GetFieldValue(source, i));
    TGIS_VariantList& values = EnsureEditedValues();
    while (values.Count() < layer_->FieldCount()) values.Add(Variant());
  }
}

// ---------------------------------------------------------------------------
// Extents

TGIS_Extent TGIS_Shape::GetExtent() const {
  TGIS_Extent box = Box();
  // A NaN box, as a point shape or one without valid points has, is reported as the empty extent.
  if (box.XMin != box.XMin) return GisEmptyExtent();
  return box;
}

TGIS_Extent TGIS_Shape::GetProjectedExtent() {
  // Without a projection the stored box is used; with one, the box of the points as read,
  // converted through the viewer while unlocked; no valid point gives the empty extent.
  IGIS_LayerViewer* viewer = layer_ != nullptr ? layer_->Viewer : nullptr;
  if (viewer == nullptr || viewer->GetProjection() == nullptr) return GetExtent();
  TGIS_Extent e = GisEmptyExtent();
  bool first = true;
  std::int32_t parts = GetNumParts();
  for (std::int32_t part = 0; part < parts; ++part) {
    std::int32_t n = GetPartSize(part);
    for (std::int32_t i = 0; i < n; ++i) {
      TGIS_Point p = GetPoint(part, i);
      if (!GisPointIsValid(p)) continue;
      if (first) {
        e = GisMakeExtent(p.X, p.Y, p.X, p.Y);
        first = false;
      } else {
        e.XMin = std::min(e.XMin, p.X);
        e.YMin = std::min(e.YMin, p.Y);
        e.XMax = std::max(e.XMax, p.X);
        e.YMax = std::max(e.YMax, p.Y);
      }
    }
  }
  return e;
}

TGIS_Extent TGIS_Shape::GetVisibleExtent() {
  // During a full paint the plain extent in viewer coordinates is enough; otherwise the extent
  // with drawing margins.
  IGIS_LayerViewer* viewer = GetViewer();
  if (viewer != nullptr && viewer->IsPainting() && viewer->GetFullPaint())
    return layer_ != nullptr ? layer_->ExtentToViewer(GetExtent()) : GetExtent();
  return GetDrawExtent();
}

TGIS_Extent TGIS_Shape::GetDrawExtent() {
  // Adds to each side, in map units, the widest of a 3-twip floor plus a pixel and three quarters
  // plus one of the line, line outline and area outline widths, in pixels over zoom; a label with
  // a field or value adds its width or height and outline. A 20-twip line width counts as 16
  // twips.
  TGIS_Extent e = layer_ != nullptr ? layer_->ExtentToViewer(GetExtent()) : GetExtent();
  IGIS_LayerViewer* viewer = GetViewer();
  TGIS_ParamsSectionVector* params = GetParams();
  if (viewer == nullptr || params == nullptr || GisExtentIsEmpty(e)) return e;
  double zoom = viewer->GetZoom();
  // A zero, negative or NaN zoom gives no margins.
  if (!(zoom > 0)) return e;
  auto px = [viewer](std::int64_t twips) {
    // Twips are clamped into the 32-bit range TwipsToPixels takes.
    twips = std::clamp<std::int64_t>(twips, std::numeric_limits<std::int32_t>::min(),
                                     std::numeric_limits<std::int32_t>::max());
    return static_cast<double>(viewer->TwipsToPixels(static_cast<std::int32_t>(twips)));
  };
  auto quarter = [](std::int32_t width) { return 3 * static_cast<std::int64_t>(width) / 4 + 1; };
  double m = px(-3) + 1;
  m = std::max(m, px(quarter(params->GetLine()->Width())));
  m = std::max(m, px(quarter(params->GetLine()->OutlineWidth())));
  m = std::max(m, px(quarter(params->GetArea()->OutlineWidth())));
  m /= zoom;
  double lx = 0;
  double ly = 0;
  TGIS_ParamsLabel* label = params->GetLabel();
  if (!label->Field().empty() || !label->Value().empty()) {
    std::int64_t outline = label->OutlineWidth();
    lx = px(outline + label->Width() + 1) / zoom;
    ly = px(outline + label->Height() + 1) / zoom;
  }
  e.XMin -= m + lx;
  e.XMax += m + lx;
  e.YMin -= m + ly;
  e.YMax += m + ly;
  return e;
}

TGIS_Shape* TGIS_Shape::GetClippedForDraw(std::int32_t mode) {
  // Mode 1 clips to the visible extent widened by one inch (1440 twips) a side, mode 2 to the
  // visible extent, and mode 0 only a shape that spans 16000 or more pixels on an axis, to a
  // ±16000-pixel screen rectangle. A shape inside the extent is returned itself, else a clipped
  // copy that FreeIfCopy releases.
  IGIS_LayerViewer* viewer = GetViewer();
  if (viewer == nullptr) return this;
  double zoom = viewer->GetZoom();
  TGIS_Extent extent;
  switch (mode) {
    case 1: {
      extent = viewer->GetVisibleExtent();
      double inch = zoom > 0 ? viewer->TwipsToPixels(1440) / zoom : 0;
      extent.XMin -= inch;
      extent.YMin -= inch;
      extent.XMax += inch;
      extent.YMax += inch;
      break;
    }
    case 2:
      extent = viewer->GetVisibleExtent();
      break;
    case 0: {
      TGIS_Extent pe = GetProjectedExtent();
      if (zoom * (pe.XMax - pe.XMin) < 16000 && zoom * (pe.YMax - pe.YMin) < 16000) return this;
      extent = viewer->ScreenToMapRect(TRect{-16000, -16000, 16000, 16000});
      break;
    }
    default:
      RaiseAssertion(GIS_RS_ERR_UNTESTED, __FILE__, __LINE__);
  }
  if (IsInsideExtent(extent, 0)) return this;
  return GetClipped(extent, true);
}

void TGIS_Shape::FreeIfCopy(TGIS_Shape* shape) {
  if (shape != this) delete shape;
}

bool TGIS_Shape::IsInsideExtent(const TGIS_Extent& extent, std::int32_t mode) {
  // Mode 0 asks for the box inside the extent, mode 1 for the centroid inside, mode 2 for any
  // vertex inside or, for arcs and polygons, the extent rectangle meeting the shape. An extent of
  // zero width or height holds nothing.
  if (mode < 0 || mode > 2) RaiseAssertion(GIS_RS_ERR_UNTESTED, __FILE__, __LINE__);
  if (empty_) return false;
  if (extent.XMax == extent.XMin || extent.YMax == extent.YMin) return false;
  TGIS_Extent pe = GetProjectedExtent();
  if (GisExtentIsEmpty(pe) || !GisExtentsOverlap(pe, extent)) return false;
  switch (mode) {
    case 0:
      return GisExtentInside(pe, extent);
    case 1: {
      TGIS_Point c = GetCentroid();
      return c.X >= extent.XMin && c.X <= extent.XMax && c.Y >= extent.YMin && c.Y <= extent.YMax;
    }
    default:
      break;
  }
  // Mode 2 needs a strict overlap: boxes that only touch along an edge give false.
  if (!(pe.XMin < extent.XMax && pe.XMax > extent.XMin && pe.YMin < extent.YMax && pe.YMax > extent.YMin))
    return false;
  std::int32_t parts = GetNumParts();
  for (std::int32_t part = 0; part < parts; ++part) {
    std::int32_t n = GetPartSize(part);
    for (std::int32_t i = 0; i < n; ++i) {
      TGIS_Point p = GetPoint(part, i);
      if (p.X >= extent.XMin && p.X <= extent.XMax && p.Y >= extent.YMin && p.Y <= extent.YMax) return true;
    }
  }
  if (!IsLineKind(shapeType_)) return false;
  // The rectangle is a polygon without a layer, locked at 2 so its corners are stored as given and
  // its box left to Unlock.
  TGIS_ShapePolygon rect(nullptr, nullptr, 0, nullptr, 0, false);
  rect.Lock(2);
  rect.AddPart();
  rect.AddPoint(GisMakePoint(extent.XMin, extent.YMin));
  rect.AddPoint(GisMakePoint(extent.XMin, extent.YMax));
  rect.AddPoint(GisMakePoint(extent.XMax, extent.YMax));
  rect.AddPoint(GisMakePoint(extent.XMax, extent.YMin));
  return rect.Relate(this, "T*T***T");
}

// ---------------------------------------------------------------------------
// Measuring and relations

double TGIS_Shape::DistanceToPoint(const TGIS_Point& p) {
  // The smallest distance over the parts, kFar when there are none.
  double best = kFar;
  std::int32_t parts = GetNumParts();
  for (std::int32_t part = 0; part < parts; ++part) {
    TGIS_Point nearest;
    double d = DistanceToPart(p, part, nearest, 0);
    if (d < best) best = d;
  }
  return best;
}

bool TGIS_Shape::Relate(TGIS_Shape* other, const std::string& pattern) {
  // Two patterns are understood: "F***F" (no common point) and "T*T***T" (some common point); any
  // other pattern, a null or an empty shape gives false. Shapes meet when any element pair meets
  // or a polygon holds a vertex of the other; every pair is tried.
  if (other == nullptr || empty_ || other->empty_) return false;
  bool disjoint = pattern == "F***F";
  bool interiorsMeet = pattern == "T*T***T";
  if (!disjoint && !interiorsMeet) return false;
  std::vector<Element> mine = ElementsOf(*this);
  std::vector<Element> theirs = ElementsOf(*other);
  bool meet = false;
  for (const Element& a : mine) {
    for (const Element& b : theirs) {
      if (ElementsMeet(a, b)) {
        meet = true;
        break;
      }
    }
    if (meet) break;
  }
  if (!meet) meet = HoldsVertexOf(*this, *other) || HoldsVertexOf(*other, *this);
  return disjoint ? !meet : meet;
}

double TGIS_Shape::DistanceToShape(TGIS_Shape* other) {
  // -1 for a null or empty shape, 0 for shapes that meet, else the least distance over every
  // element pair, stopping as soon as it reaches 0.
  if (other == nullptr || empty_ || other->empty_) return -1;
  if (!Relate(other, "F***F")) return 0;
  std::vector<Element> mine = ElementsOf(*this);
  std::vector<Element> theirs = ElementsOf(*other);
  double best = 1e308;
  for (const Element& a : mine) {
    for (const Element& b : theirs) {
      double d = ElementsDistance(a, b);
      if (d < best) best = d;
      if (!(best > 0)) return 0;
    }
  }
  return best;
}

// ---------------------------------------------------------------------------
// Editing and the layer

TGIS_Shape* TGIS_Shape::MakeEditable() {
  // Returns an editable shape the layer owns, or null without a layer. A shape with uid 0 is
  // copied with a new uid, appended to the layer's memory shapes and indexed; a uid already in
  // memory gives that shape; any other shape is copied into memory at the index FindMemoryShape
  // gave.
  if (layer_ == nullptr) return nullptr;
  if (IsEditable) return this;
  TGIS_LayerVector* layer = layer_;
  if (uid_ == 0) {
    std::unique_ptr<TGIS_Shape> copy(CreateCopy());
    copy->uid_ = layer->GetNewUid();
    copy->IsNewShape = true;
    copy->IsEditable = true;
    TGIS_Shape* result = copy.get();
    layer->InsertShape(static_cast<std::int32_t>(layer->Shapes.size()), std::move(copy));
    result->AddToRTree();
    return result;
  }
  std::int32_t index = 0;
  if (layer->FindMemoryShape(uid_, index)) {
    TGIS_Shape* found = layer->Shapes[static_cast<std::size_t>(index)].get();
    found->IsEditable = true;
    return found;
  }
  std::unique_ptr<TGIS_Shape> copy(CreateCopy());
  copy->IsEditable = true;
  // The copy takes over the stored shape's R-tree entry and its box, so a later UpdateRTree
  // replaces that entry instead of adding a second one.
  copy->inRTree_ = true;
  copy->cachedExtent_ = copy->GetExtent();
  TGIS_Shape* result = copy.get();
  index = std::clamp<std::int32_t>(index, 0, static_cast<std::int32_t>(layer->Shapes.size()));
  layer->InsertShape(index, std::move(copy));
  // The in-memory cursor stays on its shape; a search standing on this stored
  // shape goes on with its copy.
  std::int32_t& cursor = layer->MemoryCursor();
  // A cursor on or past the insertion point moves up to stay on its shape.
  if (cursor >= index) ++cursor;
  if (layer->GetCurrentShape() == this) cursor = index;
  return result;
}

void TGIS_Shape::Delete() {
  // The flag is set before UpdateRTree, so the entry is only removed and not inserted again.
  IsDeleted = true;
  UpdateRTree();
  SetModified();
}

bool TGIS_Shape::HasRTreeEntry() const {
  // A mapped shape, read from the layer's file, counts as indexed; a shape in memory only once it
  // has been added.
  return layer_ != nullptr && layer_->GetUseRTree() && (mapped_ || inRTree_);
}

void TGIS_Shape::AddToRTree() {
  // A read-only index makes the layer stop using the R-tree.
  if (layer_ == nullptr || !layer_->GetUseRTree()) return;
  TGIS_RTree* rtree = layer_->RTree();
  if (rtree == nullptr) return;
  if (rtree->IsReadOnly()) {
    layer_->SetUseRTree(false);
    return;
  }
  inRTree_ = true;
  // An empty shape is indexed under a zero box; cachedExtent_ keeps the box inserted so
  // UpdateRTree can find the entry again.
  TGIS_Extent extent = empty_ ? GisMakeExtent(0, 0, 0, 0) : GetExtent();
  try {
    rtree->Insert(extent, uid_);
  } catch (const EGIS_Exception&) {
    // A damaged or unwritable index file: the layer stops using it (it is
    // left marked as changed, so it is rebuilt on its next use).
    layer_->SetUseRTree(false);
    return;
  }
  SetModified();
  cachedExtent_ = extent;
}

void TGIS_Shape::UpdateRTree() {
  if (!HasRTreeEntry()) return;
  TGIS_RTree* rtree = layer_->RTree();
  if (rtree == nullptr) return;
  if (rtree->IsReadOnly()) {
    layer_->SetUseRTree(false);
    return;
  }
  TGIS_Extent extent = empty_ ? GisMakeExtent(0, 0, 0, 0) : GetExtent();
  try {
    // The old entry is found by the box it went in with, then the new box is inserted unless the
    // shape is deleted; reversed, the lookup could find the new entry.
    std::int32_t removed = rtree->Delete(cachedExtent_, uid_);
    ORV_ASSERT(removed == 0 || removed == 1, "R-tree entry is not unique");
    if (removed == 1) SetModified();
    if (IsDeleted) return;
    rtree->Insert(extent, uid_);
  } catch (const EGIS_Exception&) {
    layer_->SetUseRTree(false);
    return;
  }
  cachedExtent_ = extent;
  SetModified();
}

void TGIS_Shape::Invalidate(bool full) {
  IGIS_LayerViewer* viewer = GetViewer();
  if (empty_ || viewer == nullptr) return;
  viewer->InvalidateExtent(GetDrawExtent(), full);
}

// ---------------------------------------------------------------------------
// Record content

void TGIS_Shape::ImportShapeRecord(const std::vector<std::uint8_t>& bytes) {
  // The bytes are checked and copied through Recreate, which also clears the flags, own parameters
  // and edited values; an empty vector leaves an empty shape.
  Recreate(nullptr, bytes.empty() ? nullptr : bytes.data(), bytes.size(), layer_, uid_, false);
}

void TGIS_Shape::ExportShapeRecord(std::vector<std::uint8_t>& bytes) const {
  // Header then points, the layout BindRecord accepts; a point shape gives its 16 point bytes and
  // an empty shape an empty vector.
  bytes.clear();
  if (empty_) return;
  std::size_t h = HeaderSize();
  std::size_t p = PointsSize();
  bytes.resize(h + p);
  if (h > 0) std::memcpy(bytes.data(), header_, h);
  if (p > 0) std::memcpy(bytes.data() + h, points_, p);
}

// ---------------------------------------------------------------------------

bool GisPointInPolygon(TGIS_Shape& shape, const TGIS_Point& p, std::int32_t part) {
  // Even-odd rule: each ring holding p flips the answer, so a point inside a hole of an outer ring
  // is outside. A negative part tests every part; a part past the last gives false.
  if (shape.ShapeType() != gisShapeTypePolygon || shape.IsEmpty()) return false;
  std::int32_t parts = shape.GetNumParts();
  std::int32_t first = part < 0 ? 0 : part;
  std::int32_t last = part < 0 ? parts - 1 : part;
  if (part >= parts) return false;
  bool inside = false;
  // Into the viewer's buffer, kept from call to call (label placement asks
  // this for every shape); a shape with no viewer reads into its own.
  std::vector<TGIS_Point> own;
  IGIS_LayerViewer* viewer = shape.GetViewer();
  shape_kinds::TPartPoints at(shape, viewer != nullptr ? viewer->MapPointsBuffer() : own);
  for (std::int32_t k = first; k <= last; ++k) {
    std::int32_t n = shape.GetPartSize(k);
    if (n <= 0) continue;
    at.Read(k);
    if (shape_kinds::RingHoldsPoint(at, n, p)) inside = !inside;
  }
  return inside;
}
