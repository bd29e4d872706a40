// The geometry of a shape as well-known text, well-known binary and the GDO
// geometry blob: the readers of TGIS_Shape and the writers of the four kinds.
//
// The readers take outside input. Every read is checked against the end of
// the text or the byte array first, counts are checked against the bytes
// that remain before anything is read for them, and every loop consumes
// input, so a malformed input ends with an error and never with a read past
// its end or a loop without end. GDO elements are read inside the bytes
// their length gives, and their nesting is bounded, so a blob whose
// elements overlap cannot make reading repeat itself without limit.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Abort.h"
#include "Assert.h"
#include "GisDefs.h"
#include "GisResource.h"
#include "GisShape.h"

namespace {

[[noreturn]] void RaiseGeometryError() { throw EGIS_Exception(GIS_RS_ERR_GEOMETRY); }

// Keeps the shape's coordinates in layer units while it is written, without
// going through Unlock: writing neither recomputes the box nor drops a lock
// the caller holds.
class TLayerUnits {
 public:
  explicit TLayerUnits(std::uint8_t& level) : level_(level), saved_(level) {
    if (level_ < 2) level_ = 2;
  }
  ~TLayerUnits() { level_ = saved_; }
  TLayerUnits(const TLayerUnits&) = delete;
  TLayerUnits& operator=(const TLayerUnits&) = delete;

 private:
  std::uint8_t& level_;
  std::uint8_t saved_;
};

// ---------------------------------------------------------------------------
// Well-known text

class TWktReader {
 public:
  explicit TWktReader(const std::string& text) : text_(text) {}

  // The characters up to a blank or "(", upper-cased.
  std::string Keyword() {
    SkipBlanks();
    std::size_t start = pos_;
    while (pos_ < text_.size() && !IsBlank(text_[pos_]) && text_[pos_] != '(') ++pos_;
    std::string word = text_.substr(start, pos_ - start);
    for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return word;
  }

  // "(" point { separator point } ")": one part.
  void PointList(TGIS_Shape& shape) {
    Open();
    shape.AddPart();
    for (;;) {
      SkipBlanks();
      const double x = Number();
      SkipBlanks();
      const double y = Number();
      shape.AddPoint(GisMakePoint(x, y));
      if (CloseOrSeparator()) return;
    }
  }

  // "(" point list { separator point list } ")".
  void ListOfPointLists(TGIS_Shape& shape) {
    Open();
    for (;;) {
      PointList(shape);
      if (CloseOrSeparator()) return;
    }
  }

  // "(" list of point lists { separator list of point lists } ")".
  void ListOfListsOfPointLists(TGIS_Shape& shape) {
    Open();
    for (;;) {
      ListOfPointLists(shape);
      if (CloseOrSeparator()) return;
    }
  }

 private:
  static bool IsBlank(char c) { return c == ' ' || c == '\r' || c == '\n'; }

  void SkipBlanks() {
    while (pos_ < text_.size() && IsBlank(text_[pos_])) ++pos_;
  }

  // A list is due: without its "(" reading stops silently.
  void Open() {
    SkipBlanks();
    if (pos_ >= text_.size() || text_[pos_] != '(') Abort();
    ++pos_;
  }

  // The characters up to a blank, ")" or ",".
  double Number() {
    std::size_t start = pos_;
    while (pos_ < text_.size() && !IsBlank(text_[pos_]) && text_[pos_] != ')' && text_[pos_] != ',') ++pos_;
    return GisStrToFloat(std::string_view(text_).substr(start, pos_ - start));
  }

  // After an item: true at the closing ")" (passed over); otherwise exactly
  // one character, the separator, is passed over, then blanks. A text that
  // ends before its list is closed is refused.
  bool CloseOrSeparator() {
    SkipBlanks();
    if (pos_ >= text_.size()) RaiseGeometryError();
    if (text_[pos_] == ')') {
      ++pos_;
      return true;
    }
    ++pos_;
    SkipBlanks();
    return false;
  }

  const std::string& text_;
  std::size_t pos_ = 0;
};

// ---------------------------------------------------------------------------
// Byte reading shared by WKB and GDO

class TByteReader {
 public:
  TByteReader(const std::uint8_t* data, std::size_t size) : data_(data), end_(size) {}

  std::size_t Position() const { return pos_; }
  std::size_t End() const { return end_; }
  std::size_t Remaining() const { return end_ - pos_; }

  // Reading stops at End from now on; End never grows past the input.
  void Limit(std::size_t end) { end_ = end; }
  // Anywhere up to End.
  void Seek(std::size_t position) {
    if (position > end_) RaiseGeometryError();
    pos_ = position;
  }

  // Count items of at least itemSize bytes each must fit in what remains.
  void NeedItems(std::uint64_t count, std::uint64_t itemSize) const {
    if (count > Remaining() / itemSize) RaiseGeometryError();
  }

  std::uint8_t Byte() {
    Need(1);
    return data_[pos_++];
  }

  std::uint32_t UInt32(bool littleEndian) {
    std::uint8_t b[4];
    Bytes(b, 4);
    return littleEndian ? (std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 |
                           std::uint32_t{b[3]} << 24)
                        : (std::uint32_t{b[3]} | std::uint32_t{b[2]} << 8 | std::uint32_t{b[1]} << 16 |
                           std::uint32_t{b[0]} << 24);
  }

  std::uint16_t UInt16() {
    std::uint8_t b[2];
    Bytes(b, 2);
    return static_cast<std::uint16_t>(b[0] | b[1] << 8);
  }

  double Float64(bool littleEndian) {
    std::uint8_t b[8];
    Bytes(b, 8);
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= std::uint64_t{b[littleEndian ? i : 7 - i]} << (8 * i);
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
  }

  void Skip(std::size_t n) {
    Need(n);
    pos_ += n;
  }

 private:
  void Need(std::size_t n) const {
    if (n > end_ - pos_) RaiseGeometryError();
  }
  void Bytes(std::uint8_t* out, std::size_t n) {
    Need(n);
    std::memcpy(out, data_ + pos_, n);
    pos_ += n;
  }

  const std::uint8_t* data_;
  std::size_t end_;
  std::size_t pos_ = 0;
};

// ---------------------------------------------------------------------------
// Well-known binary

enum : std::uint32_t {
  kWkbPoint = 1,
  kWkbLineString = 2,
  kWkbPolygon = 3,
  kWkbMultiPoint = 4,
  kWkbMultiLineString = 5,
  kWkbMultiPolygon = 6,
};

class TWkbReader {
 public:
  TWkbReader(const std::uint8_t* data, std::size_t size) : in_(data, size) {}

  // The byte order and type of the geometry at the position.
  std::uint32_t Header() {
    littleEndian_ = in_.Byte() == 1;
    return in_.UInt32(littleEndian_);
  }

  void Geometry(TGIS_Shape& shape) {
    switch (Header()) {
      case kWkbPoint:
        Point(shape);
        break;
      case kWkbLineString:
        LineString(shape);
        break;
      case kWkbPolygon:
        Polygon(shape);
        break;
      case kWkbMultiPoint:
        Members(shape, kWkbPoint, 21);
        break;
      case kWkbMultiLineString:
        Members(shape, kWkbLineString, 9);
        break;
      case kWkbMultiPolygon:
        Members(shape, kWkbPolygon, 9);
        break;
      default:
        // The kind was chosen by this very type.
        ORV_ASSERT(false, "Assertion failure");
    }
  }

 private:
  TGIS_Point XY() {
    const double x = in_.Float64(littleEndian_);
    const double y = in_.Float64(littleEndian_);
    return GisMakePoint(x, y);
  }

  // The first point of a point or multipoint needs a part to go to.
  void Point(TGIS_Shape& shape) {
    const TGIS_Point p = XY();
    shape.AddPart();
    shape.AddPoint(p);
  }

  void Points(TGIS_Shape& shape) {
    const std::uint32_t n = in_.UInt32(littleEndian_);
    in_.NeedItems(n, 16);
    shape.AddPart();
    for (std::uint32_t i = 0; i < n; ++i) shape.AddPoint(XY());
  }

  void LineString(TGIS_Shape& shape) { Points(shape); }

  void Polygon(TGIS_Shape& shape) {
    const std::uint32_t rings = in_.UInt32(littleEndian_);
    in_.NeedItems(rings, 4);
    for (std::uint32_t r = 0; r < rings; ++r) Points(shape);
  }

  // Count, then that many geometries of the member type, each with its own
  // byte order; the multi's byte order is not the members'.
  void Members(TGIS_Shape& shape, std::uint32_t memberType, std::uint64_t minimumSize) {
    const std::uint32_t count = in_.UInt32(littleEndian_);
    in_.NeedItems(count, minimumSize);
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint32_t type = Header();
      ORV_ASSERT(type == memberType, "Assertion failure");
      if (type == kWkbPoint)
        Point(shape);
      else if (type == kWkbLineString)
        LineString(shape);
      else
        Polygon(shape);
    }
  }

  TByteReader in_;
  bool littleEndian_ = true;
};

// ---------------------------------------------------------------------------
// GDO geometry blob

enum : std::uint16_t {
  kGdoPoint = 0xFFC0,
  kGdoLine = 0xFFC1,
  kGdoPolyline = 0xFFC2,
  kGdoPolygon = 0xFFC3,
  kGdoBoundary = 0xFFC5,
  kGdoCollection = 0xFFC6,
  kGdoRectangle = 0xFFC7,
  kGdoPoint2 = 0xFFC8,
  kGdoPoint3 = 0xFFC9,
  kGdoCompositePolyline = 0xFFCB,
  kGdoCompositePolygon = 0xFFCC,
};

// Bytes 2 to 15 of every type identifier.
constexpr std::uint8_t kGdoGuidTail[14] = {0xD2, 0x0F, 0xBC, 0x8C, 0xCF, 0x11, 0xAB,
                                           0xDE, 0x08, 0x00, 0x36, 0x01, 0xB7, 0x69};
constexpr std::size_t kGdoIdSize = 16;
constexpr std::size_t kGdoPointSize = 24;
// An element: its length, then at least a type identifier.
constexpr std::size_t kGdoElementMinimum = 4 + kGdoIdSize;
// Collections inside collections deeper than this are refused rather than
// followed down the stack.
constexpr int kGdoMaxDepth = 64;

// The kind a GDO type word makes; unknown for any other word.
TGIS_ShapeType GdoKind(std::uint16_t type) {
  switch (type) {
    case kGdoPoint:
    case kGdoPoint2:
    case kGdoPoint3:
      return gisShapeTypePoint;
    case kGdoLine:
    case kGdoPolyline:
    case kGdoCompositePolyline:
      return gisShapeTypeArc;
    case kGdoPolygon:
    case kGdoBoundary:
    case kGdoCollection:
    case kGdoRectangle:
    case kGdoCompositePolygon:
      return gisShapeTypePolygon;
    default:
      return gisShapeTypeUnknown;
  }
}

class TGdoReader {
 public:
  TGdoReader(const std::uint8_t* data, std::size_t size) : in_(data, size) {}

  // The type word of the identifier at the position (the other 14 bytes are
  // passed over unchecked).
  std::uint16_t TypeWord() {
    const std::uint16_t type = in_.UInt16();
    in_.Skip(kGdoIdSize - 2);
    return type;
  }

  void Geometry(TGIS_Shape& shape, int depth) {
    const std::uint16_t type = TypeWord();
    switch (type) {
      case kGdoPoint:
      case kGdoPoint2:
      case kGdoPoint3:
        if (shape.IsEmpty()) shape.AddPart();
        shape.AddPoint(XYZ());
        break;
      case kGdoLine: {
        const TGIS_Point a = XYZ();
        const TGIS_Point b = XYZ();
        shape.AddPart();
        shape.AddPoint(a);
        shape.AddPoint(b);
        break;
      }
      case kGdoPolyline:
      case kGdoPolygon: {
        const std::uint32_t n = in_.UInt32(true);
        in_.NeedItems(n, kGdoPointSize);
        shape.AddPart();
        for (std::uint32_t i = 0; i < n; ++i) shape.AddPoint(XYZ());
        break;
      }
      case kGdoBoundary:
        Elements(shape, 2, depth);
        break;
      case kGdoCollection:
      case kGdoCompositePolyline:
      case kGdoCompositePolygon:
        Elements(shape, in_.UInt32(true), depth);
        break;
      case kGdoRectangle: {
        const TGIS_Point o = XYZ();
        const double w = in_.Float64(true);
        const double h = in_.Float64(true);
        if (shape.IsEmpty()) shape.AddPart();
        shape.AddPoint(o);
        shape.AddPoint(GisMakePoint(o.X + w, o.Y));
        shape.AddPoint(GisMakePoint(o.X + w, o.Y + h));
        shape.AddPoint(GisMakePoint(o.X, o.Y + h));
        break;
      }
      default:
        // Only the element reader reaches here with another type, and it
        // passes those over itself.
        ORV_ASSERT(false, "Assertion failure");
    }
  }

 private:
  // X and Y; the Z is passed over.
  TGIS_Point XYZ() {
    const double x = in_.Float64(true);
    const double y = in_.Float64(true);
    in_.Skip(8);
    return GisMakePoint(x, y);
  }

  // Count elements: a length L, then a geometry read within those L bytes;
  // reading goes on L bytes after the length field, whatever the element
  // held. Types an element cannot be (boundaries among them) add nothing.
  void Elements(TGIS_Shape& shape, std::uint32_t count, int depth) {
    if (depth >= kGdoMaxDepth) RaiseGeometryError();
    in_.NeedItems(count, kGdoElementMinimum);
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint32_t length = in_.UInt32(true);
      if (length > in_.Remaining()) RaiseGeometryError();
      const std::size_t start = in_.Position();
      const std::size_t elementEnd = start + length;
      const std::size_t outerEnd = in_.End();
      in_.Limit(elementEnd);
      const std::uint16_t type = TypeWord();
      if (type != kGdoBoundary && GdoKind(type) != gisShapeTypeUnknown) {
        in_.Seek(start);
        Geometry(shape, depth + 1);
      }
      in_.Limit(outerEnd);
      in_.Seek(elementEnd);
    }
  }

  TByteReader in_;
};

// ---------------------------------------------------------------------------
// Writing

void AppendBytes(std::vector<std::uint8_t>& out, const void* data, std::size_t n) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  out.insert(out.end(), p, p + n);
}

void AppendUInt32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  const std::uint8_t b[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                             static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
  AppendBytes(out, b, 4);
}

void AppendFloat64(std::vector<std::uint8_t>& out, double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, 8);
  std::uint8_t b[8];
  for (int i = 0; i < 8; ++i) b[i] = static_cast<std::uint8_t>(bits >> (8 * i));
  AppendBytes(out, b, 8);
}

void AppendWkbHeader(std::vector<std::uint8_t>& out, std::uint32_t type) {
  out.push_back(1);
  AppendUInt32(out, type);
}

void AppendGdoId(std::vector<std::uint8_t>& out, std::uint16_t type) {
  out.push_back(static_cast<std::uint8_t>(type));
  out.push_back(static_cast<std::uint8_t>(type >> 8));
  AppendBytes(out, kGdoGuidTail, sizeof kGdoGuidTail);
}

// X, Y and a zero Z.
void AppendGdoPoint(std::vector<std::uint8_t>& out, const TGIS_Point& p) {
  AppendFloat64(out, p.X);
  AppendFloat64(out, p.Y);
  AppendFloat64(out, 0.0);
}

std::uint32_t Count32(std::int32_t n) { return static_cast<std::uint32_t>(std::max(n, 0)); }

std::string WktPoint(const TGIS_Point& p) { return GisFloatToStr(p.X) + " " + GisFloatToStr(p.Y); }

// The points of a part as "x y, x y".
std::string WktPoints(TGIS_Shape& shape, std::int32_t part) {
  std::string text;
  const std::int32_t n = shape.GetPartSize(part);
  for (std::int32_t i = 0; i < n; ++i) {
    if (i > 0) text += ", ";
    text += WktPoint(shape.GetPoint(part, i));
  }
  return text;
}

// Each part as "(points)", joined by ", ".
std::string WktParts(TGIS_Shape& shape) {
  std::string text;
  const std::int32_t parts = shape.GetNumParts();
  for (std::int32_t part = 0; part < parts; ++part) {
    if (part > 0) text += ", ";
    text += "(" + WktPoints(shape, part) + ")";
  }
  return text;
}

// Count, then the points of a part.
void AppendWkbPoints(std::vector<std::uint8_t>& out, TGIS_Shape& shape, std::int32_t part) {
  const std::int32_t n = shape.GetPartSize(part);
  AppendUInt32(out, Count32(n));
  for (std::int32_t i = 0; i < n; ++i) {
    const TGIS_Point p = shape.GetPoint(part, i);
    AppendFloat64(out, p.X);
    AppendFloat64(out, p.Y);
  }
}

// One part of an arc or polygon as a GDO polyline or polygon: identifier,
// count, points with zero Z.
void AppendGdoPart(std::vector<std::uint8_t>& out, TGIS_Shape& shape, std::int32_t part, std::uint16_t type) {
  const std::int32_t n = shape.GetPartSize(part);
  AppendGdoId(out, type);
  AppendUInt32(out, Count32(n));
  for (std::int32_t i = 0; i < n; ++i) AppendGdoPoint(out, shape.GetPoint(part, i));
}

// One part: the simple type; more: the composite with one element per part.
void AppendGdoParts(std::vector<std::uint8_t>& out, TGIS_Shape& shape, std::uint16_t simple,
                    std::uint16_t composite) {
  const std::int32_t parts = shape.GetNumParts();
  if (parts == 1) {
    AppendGdoPart(out, shape, 0, simple);
    return;
  }
  AppendGdoId(out, composite);
  AppendUInt32(out, Count32(parts));
  for (std::int32_t part = 0; part < parts; ++part) {
    // The element's length: identifier, count and the points.
    const std::uint64_t n = Count32(shape.GetPartSize(part));
    AppendUInt32(out, static_cast<std::uint32_t>(kGdoIdSize + 4 + kGdoPointSize * n));
    AppendGdoPart(out, shape, part, simple);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Readers

std::unique_ptr<TGIS_Shape> TGIS_Shape::CreateFromWKT(const std::string& text) {
  TWktReader reader(text);
  const std::string keyword = reader.Keyword();
  TGIS_ShapeType kind;
  if (keyword == "POINT")
    kind = gisShapeTypePoint;
  else if (keyword == "MULTIPOINT")
    kind = gisShapeTypeMultiPoint;
  else if (keyword == "LINESTRING" || keyword == "MULTILINESTRING")
    kind = gisShapeTypeArc;
  else if (keyword == "POLYGON" || keyword == "MULTIPOLYGON")
    kind = gisShapeTypePolygon;
  else
    throw EGIS_Exception(GIS_RS_ERR_UNSUPPORTEDWKT, keyword);

  std::unique_ptr<TGIS_Shape> shape = GisCreateShape(kind, nullptr, 0);
  shape->Lock(2);
  if (keyword == "MULTILINESTRING" || keyword == "POLYGON")
    reader.ListOfPointLists(*shape);
  else if (keyword == "MULTIPOLYGON")
    reader.ListOfListsOfPointLists(*shape);
  else
    reader.PointList(*shape);
  shape->Unlock();
  return shape;
}

std::unique_ptr<TGIS_Shape> TGIS_Shape::CreateFromWKB(const std::vector<std::uint8_t>& bytes) {
  std::uint32_t type;
  {
    TWkbReader probe(bytes.data(), bytes.size());
    type = probe.Header();
  }
  TGIS_ShapeType kind;
  switch (type) {
    case kWkbPoint:
      kind = gisShapeTypePoint;
      break;
    case kWkbMultiPoint:
      kind = gisShapeTypeMultiPoint;
      break;
    case kWkbLineString:
    case kWkbMultiLineString:
      kind = gisShapeTypeArc;
      break;
    case kWkbPolygon:
    case kWkbMultiPolygon:
      kind = gisShapeTypePolygon;
      break;
    default:
      throw EGIS_Exception(GIS_RS_ERR_UNSUPPORTEDWKB, std::string(), static_cast<int>(type));
  }

  std::unique_ptr<TGIS_Shape> shape = GisCreateShape(kind, nullptr, 0);
  shape->Lock(2);
  TWkbReader reader(bytes.data(), bytes.size());
  reader.Geometry(*shape);
  shape->Unlock();
  return shape;
}

std::unique_ptr<TGIS_Shape> TGIS_Shape::CreateFromGDO(const std::vector<std::uint8_t>& bytes) {
  std::uint16_t type;
  {
    TGdoReader probe(bytes.data(), bytes.size());
    type = probe.TypeWord();
  }
  const TGIS_ShapeType kind = GdoKind(type);
  if (kind == gisShapeTypeUnknown) throw EGIS_Exception(GIS_RS_ERR_UNSUPPORTEDGDO, std::string(), type);

  std::unique_ptr<TGIS_Shape> shape = GisCreateShape(kind, nullptr, 0);
  shape->Lock(2);
  TGdoReader reader(bytes.data(), bytes.size());
  reader.Geometry(*shape, 0);
  shape->Unlock();
  if (shape->IsEmpty()) return nullptr;
  return shape;
}

namespace {

// Reset, then the parsed parts and points when the parsed shape is of the
// target's kind. A mapped shape keeps its borrowed geometry through Reset,
// and the parsed parts would be appended to the record's; so when there is
// something to take, it owns its geometry first and Reset lets it go.
void ReplaceGeometry(TGIS_Shape& target, TGIS_Shape* parsed) {
  const bool sameKind = parsed != nullptr && parsed->ShapeType() == target.ShapeType();
  if (sameKind && target.IsMapped()) target.MakeOwned();
  target.Reset();
  if (!sameKind) return;
  const std::int32_t parts = parsed->GetNumParts();
  for (std::int32_t part = 0; part < parts; ++part) {
    target.AddPart();
    const std::int32_t n = parsed->GetPartSize(part);
    for (std::int32_t i = 0; i < n; ++i) target.AddPoint(parsed->GetPoint(part, i));
  }
}

}  // namespace

void TGIS_Shape::ImportWKT(const std::string& text) {
  std::unique_ptr<TGIS_Shape> parsed = CreateFromWKT(text);
  parsed->Lock(2);
  ReplaceGeometry(*this, parsed.get());
  parsed->Unlock();
}

void TGIS_Shape::ImportWKB(const std::vector<std::uint8_t>& bytes) {
  std::unique_ptr<TGIS_Shape> parsed = CreateFromWKB(bytes);
  parsed->Lock(2);
  Lock(2);
  ReplaceGeometry(*this, parsed.get());
  Unlock();
  parsed->Unlock();
}

void TGIS_Shape::ImportGDO(const std::vector<std::uint8_t>& bytes) {
  std::unique_ptr<TGIS_Shape> parsed = CreateFromGDO(bytes);
  if (parsed) parsed->Lock(2);
  Lock(2);
  ReplaceGeometry(*this, parsed.get());
  Unlock();
  if (parsed) parsed->Unlock();
}

// ---------------------------------------------------------------------------
// Writers

void TGIS_ShapePoint::ExportWKT(std::string& text) {
  text.clear();
  if (empty_) return;
  TLayerUnits units(lockLevel_);
  text = "POINT(" + WktPoint(GetPoint(0, 0)) + ")";
}

void TGIS_ShapePoint::ExportWKB(std::vector<std::uint8_t>& bytes) {
  bytes.clear();
  if (empty_) return;
  TLayerUnits units(lockLevel_);
  const TGIS_Point p = GetPoint(0, 0);
  AppendWkbHeader(bytes, kWkbPoint);
  AppendFloat64(bytes, p.X);
  AppendFloat64(bytes, p.Y);
}

void TGIS_ShapePoint::ExportGDO(std::vector<std::uint8_t>& bytes) {
  bytes.clear();
  if (empty_) return;
  TLayerUnits units(lockLevel_);
  AppendGdoId(bytes, kGdoPoint);
  AppendGdoPoint(bytes, GetPoint(0, 0));
}

void TGIS_ShapeMultiPoint::ExportWKT(std::string& text) {
  text.clear();
  if (empty_) return;
  TLayerUnits units(lockLevel_);
  text = "MULTIPOINT(" + WktPoints(*this, 0) + ")";
}

void TGIS_ShapeMultiPoint::ExportWKB(std::vector<std::uint8_t>& bytes) {
  bytes.clear();
  if (empty_) return;
  TLayerUnits units(lockLevel_);
  const std::int32_t n = GetPartSize(0);
  AppendWkbHeader(bytes, kWkbMultiPoint);
  AppendUInt32(bytes, Count32(n));
  for (std::int32_t i = 0; i < n; ++i) {
    const TGIS_Point p = GetPoint(0, i);
    AppendWkbHeader(bytes, kWkbPoint);
    AppendFloat64(bytes, p.X);
    AppendFloat64(bytes, p.Y);
  }
}

void TGIS_ShapeMultiPoint::ExportGDO(std::vector<std::uint8_t>& bytes) {
  bytes.clear();
  if (empty_) return;
  TLayerUnits units(lockLevel_);
  const std::int32_t n = GetPartSize(0);
  AppendGdoId(bytes, kGdoCollection);
  AppendUInt32(bytes, Count32(n));
  for (std::int32_t i = 0; i < n; ++i) {
    AppendUInt32(bytes, kGdoIdSize + kGdoPointSize);
    AppendGdoId(bytes, kGdoPoint);
    AppendGdoPoint(bytes, GetPoint(0, i));
  }
}

void TGIS_ShapeArc::ExportWKT(std::string& text) {
  text.clear();
  if (empty_) return;
  TLayerUnits units(lockLevel_);
  if (GetNumParts() == 1)
    text = "LINESTRING(" + WktPoints(*this, 0) + ")";
  else
    text = "MULTILINESTRING(" + WktParts(*this) + ")";
}

void TGIS_ShapeArc::ExportWKB(std::vector<std::uint8_t>& bytes) {
  bytes.clear();
  if (empty_) return;
  TLayerUnits units(lockLevel_);
  const std::int32_t parts = GetNumParts();
  if (parts == 1) {
    AppendWkbHeader(bytes, kWkbLineString);
    AppendWkbPoints(bytes, *this, 0);
    return;
  }
  AppendWkbHeader(bytes, kWkbMultiLineString);
  AppendUInt32(bytes, Count32(parts));
  for (std::int32_t part = 0; part < parts; ++part) {
    AppendWkbHeader(bytes, kWkbLineString);
    AppendWkbPoints(bytes, *this, part);
  }
}

void TGIS_ShapeArc::ExportGDO(std::vector<std::uint8_t>& bytes) {
  bytes.clear();
  if (empty_) return;
  TLayerUnits units(lockLevel_);
  AppendGdoParts(bytes, *this, kGdoPolyline, kGdoCompositePolyline);
}

void TGIS_ShapePolygon::ExportWKT(std::string& text) {
  text.clear();
  if (empty_) return;
  TLayerUnits units(lockLevel_);
  text = "POLYGON(" + WktParts(*this) + ")";
}

void TGIS_ShapePolygon::ExportWKB(std::vector<std::uint8_t>& bytes) {
  bytes.clear();
  if (empty_) return;
  TLayerUnits units(lockLevel_);
  const std::int32_t parts = GetNumParts();
  AppendWkbHeader(bytes, kWkbPolygon);
  AppendUInt32(bytes, Count32(parts));
  for (std::int32_t part = 0; part < parts; ++part) AppendWkbPoints(bytes, *this, part);
}

void TGIS_ShapePolygon::ExportGDO(std::vector<std::uint8_t>& bytes) {
  bytes.clear();
  if (empty_) return;
  TLayerUnits units(lockLevel_);
  AppendGdoParts(bytes, *this, kGdoPolygon, kGdoCompositePolygon);
}
