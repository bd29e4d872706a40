#pragma once
// One feature of a vector layer and the base of the four shape kinds.
//
// The geometry is kept byte for byte in the layout of a shapefile record
// (the record content after its 4-byte shape type code, little-endian):
//   point:          points block X, Y (16 bytes), no header;
//   multipoint:     header Box (4 doubles, offsets 0-31), NumPoints (int32 at
//                   32) = 36 bytes; then NumPoints points of 16 bytes;
//   arc, polygon:   header Box, NumParts (int32 at 32), NumPoints (int32 at 36),
//                   Parts (NumParts int32 from 40: the first point of each
//                   part) = 40 + 4 * NumParts bytes; then the points.
// So a shape read from a file can borrow the reader's record buffer
// ("mapped", valid until the reader's next record) and any shape can be
// written back without conversion. Every change goes to the layer's editable
// copy (MakeEditable), an owned shape with growable buffers.
//
// A bound record is checked before it is used: the header, the part starts
// and the points must fit the record's size and the starts must ascend within
// the points; a record that does not is refused with the shapefile error
// "0034 File ... has wrong format or was corrupted".
//
// Lock levels: below 2 GetPoint and AddPoint speak viewer coordinates
// (converted through the layer), from 2 on layer units; see Lock.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "GisDefs.h"
#include "GisLayerInterfaces.h"

class TGIS_LayerVector;
class IGIS_LayerViewer;
class TGIS_ParamsSectionVector;

enum TGIS_ShapeType : std::uint8_t {
  gisShapeTypeUnknown = 0,
  gisShapeTypePoint = 2,
  gisShapeTypeMultiPoint = 3,
  gisShapeTypeArc = 4,
  gisShapeTypePolygon = 5,
};

// A set of shape types as bits 1 << type: 4 point, 8 multipoint, 16 arc,
// 32 polygon, 60 all.
using TGIS_ShapeTypes = std::uint32_t;
inline constexpr TGIS_ShapeTypes GisShapeTypeBit(TGIS_ShapeType t) { return 1u << t; }
inline constexpr TGIS_ShapeTypes GIS_SHAPE_TYPES_ALL = 60;

class TGIS_Shape : public IGIS_Shape {
 public:
  // Create: clears flags, buffers and lock level, then Recreate.
  TGIS_Shape(TGIS_ShapeType type, TGIS_Shape* source, const std::uint8_t* record, std::size_t recordSize,
             TGIS_LayerVector* layer, std::int32_t uid, bool mapped);
  ~TGIS_Shape() override;
  TGIS_Shape(const TGIS_Shape&) = delete;
  TGIS_Shape& operator=(const TGIS_Shape&) = delete;

  // ---- IGIS_Shape ----
  std::int32_t Uid() const override { return uid_; }
  TGIS_ParamsSectionVector* GetParams() override;
  bool HasOwnParams() const override { return ownParams_ != nullptr; }
  void SetOwnParams(TGIS_ParamsSectionVector* section) override;

  // ---- State ----
  TGIS_ShapeType ShapeType() const { return shapeType_; }
  bool IsEmpty() const { return empty_; }
  TGIS_LayerVector* Layer() const { return layer_; }
  void SetLayer(TGIS_LayerVector* layer) { layer_ = layer; }
  void SetUid(std::int32_t uid) { uid_ = uid; }
  std::uint8_t LockLevel() const { return lockLevel_; }
  bool IsMapped() const { return mapped_; }
  bool IsInRTree() const { return inRTree_; }
  const TGIS_Extent& CachedExtent() const { return cachedExtent_; }
  // Asks memory for the shape's header and first points ahead of their use:
  // a pass over many shapes reads them one after the other, and each would
  // otherwise wait for them.
  void PrefetchData() const {
    if (header_ != nullptr) __builtin_prefetch(header_);
    if (points_ != nullptr) __builtin_prefetch(points_);
  }
  // The edited attribute values (null when none was edited).
  TGIS_VariantList* EditedValues() const { return editedValues_.get(); }
  TGIS_VariantList& EnsureEditedValues();

  bool IsDeleted = false;
  bool IsTopologyChecked = false;
  bool IsHidden = false;
  bool IsSelected = false;
  bool IsEditable = false;
  bool IsNewShape = false;
  bool IsModified = false;

  // ---- Attributes and styling ----
  // With On and no own section, the shape gets its own copy of its layer's
  // current section (a default section without a layer); any other call drops
  // the own section, so the shape follows its layer again.
  void SetUseOwnParams(bool on);
  // Attribute values by current field name (ignoring case). "gis_uid",
  // "gis_selected", "gis_area" and "gis_length" answer for every shape and
  // shadow real fields of those names; then the edited value, else the stored
  // one of a field present in the file. Never raises: an unknown name or an
  // unreadable stored value gives Unassigned (Empty).
  virtual void GetField(const std::string& name, Variant& value);
  // GetField, with Null and Empty of a layer field replaced by the default of
  // its type ("", 0, 0.0, false, 1900-01-01).
  virtual void GetFieldOrDefault(const std::string& name, Variant& value);
  // Stores an edited value, converted to the field's type; the empty text and
  // Empty store Null. Raises 0051 for an unknown (or deleted) field, 0052 for a
  // read-only or hidden one, 0070/0071/0072 for a value the type cannot take;
  // the field's edited value is unchanged then. A text longer than a string
  // field's current width widens it.
  void SetField(const std::string& name, const Variant& value);
  // What SetField stores, for field `index` of the layer (found and allowed
  // by the caller): conversions, Null for the empty text, widening.
  void StoreField(std::int32_t index, TGIS_FieldInfo& info, const Variant& value);
  // The label text from the label params: Value as it stands, a field's value,
  // or a template (":" then text with "<format:FIELD>" tags, "\n" a line break).
  std::string GetLabelText();
  virtual void DrawLabel();
  virtual void DrawChart();
  // A marker of the marker params' style of Size pixels around the screen
  // point (X, Y) with the current pen and brush, and the selection frame.
  void DrawMarker(std::int32_t size, std::int32_t x, std::int32_t y, bool selectionPass);
  // On a window: min(Count, 20) times (a negative Count: 20) a copy drawn
  // highlighted, then plain, each followed by a pause of min(ms, 10 s); on
  // other outputs one highlighted draw. The copy takes the styling, never the
  // layer. Nothing while the viewer is locked.
  virtual void Flash(std::int32_t count, std::int32_t milliseconds);
  virtual void DrawVertices();
  // The editor's vertex marks (point kinds; arc and polygon kinds add the
  // dotted outline with DrawPartsEditing).
  void DrawPointEditing();
  void DrawPartsEditing();

  // ---- Virtual operations ----
  virtual TGIS_Extent GetExtent() const;
  virtual TGIS_Extent GetProjectedExtent();
  virtual TGIS_Extent GetVisibleExtent();
  virtual TGIS_Extent GetDrawExtent();
  virtual std::int32_t GetSmartSize() = 0;
  virtual TGIS_Shape* GetClipped(const TGIS_Extent& extent, bool raw) { return nullptr; }
  // A new shape of the same kind, uid and layer with its own copy of the
  // geometry, own params and edited values.
  virtual TGIS_Shape* CreateCopy() = 0;
  virtual void Lock(std::uint8_t level);
  virtual void Unlock();
  virtual void AddPoint(const TGIS_Point& p) = 0;
  virtual void AddPoint3D(const TGIS_Point3D& p) = 0;
  virtual bool AddPointPolar(bool absolute, double angle, double distance);
  virtual void AddPart();
  // A part or index outside the shape gives a point that is no number.
  virtual TGIS_Point GetPoint(std::int32_t part, std::int32_t index);
  virtual TGIS_Point3D GetPoint3D(std::int32_t part, std::int32_t index);
  TGIS_Point GetFirstPoint() { return GetPoint(0, 0); }
  TGIS_Point3D GetFirstPoint3D() { return GetPoint3D(0, 0); }
  virtual TGIS_Point GetLastPoint();
  virtual TGIS_Point3D GetLastPoint3D();
  virtual std::int32_t GetNumPoints() const;
  virtual std::int32_t GetNumParts() const;
  // 0 for an empty shape or a part outside it; asking a one-part shape for
  // another part than 0 fails the consistency check.
  virtual std::int32_t GetPartSize(std::int32_t part) const;
  virtual TGIS_Point FindNearestVertex(const TGIS_Point& p, double& distance, double tolerance);
  virtual void Reset();
  virtual void ResetParams();
  virtual void Invalidate(bool full);
  virtual void Draw() = 0;
  virtual void DrawEditing() = 0;
  // The smallest DistanceToPart (limit 0: inside a ring is 0 away); 1.7e308
  // for an empty shape.
  virtual double DistanceToPoint(const TGIS_Point& p);
  // The distance of the point to a part and the nearest point on it; a
  // polygon ring that holds the point counts as at most Limit away.
  virtual double DistanceToPart(const TGIS_Point& p, std::int32_t part, TGIS_Point& nearest, double limit) = 0;
  virtual double DistanceToShape(TGIS_Shape* other);
  virtual TGIS_Point GetCentroid() { return GisMakePoint(0, 0); }
  virtual TGIS_Point GetLabelPoint() { return GetCentroid(); }
  virtual double Area() { return 0; }
  virtual double Length() { return 0; }
  virtual double PartLength(std::int32_t part) { return 0; }
  virtual bool HitTest(const TGIS_Point& p, std::int32_t mode, double tolerance) { return false; }
  // Mode 0: the projected extent inside (edges count); 1: the centroid
  // inside; 2: a vertex inside, or an arc's or polygon's edges cross the
  // extent or the polygon holds it. Another mode fails the consistency check.
  virtual bool IsInsideExtent(const TGIS_Extent& extent, std::int32_t mode);
  virtual bool IsInsideShape(TGIS_Shape* shape, std::int32_t mode) { return false; }
  virtual bool Intersects(TGIS_Shape* shape) { return false; }
  virtual TGIS_Shape* CopyIfInside(const TGIS_Extent& extent) { return GetClipped(extent, false); }
  // Re-initialises from record content bytes, keeping layer and uid.
  virtual void ImportShapeRecord(const std::vector<std::uint8_t>& bytes);
  // Header block then points block; nothing for an empty shape.
  virtual void ExportShapeRecord(std::vector<std::uint8_t>& bytes) const;

  // ---- Kinds: hit tests and clipping ----
  // The meeting points of this shape with another (own points on the other's
  // segments, or the crossings of segments); null when there are none or the
  // kind is not handled.
  virtual std::unique_ptr<TGIS_PointList> GetIntersectionPoints(TGIS_Shape* shape) { return nullptr; }
  // A small preview of the shape in the bitmap, Margin pixels from its edges;
  // Scale receives the pixels per map unit in X and Y ((0, 0): nothing drawn).
  virtual void DrawToBitmap(TGIS_Bitmap& bitmap, std::int32_t margin, TGIS_Point& scale) { scale = GisMakePoint(0, 0); }
  // The points of a part as GetPoint gives them, converted to the viewer's
  // system in one call (drawing reads whole parts; a point that cannot be
  // converted is no number).
  virtual void GetPartPoints(std::int32_t part, std::vector<TGIS_Point>& out);
  // The same points where they can be read where they are stored: a line or
  // polygon part whose points are all stored, lie as points in memory, and
  // convert to the viewer's system unchanged. Null otherwise (GetPartPoints
  // then gives them); valid until the shape changes.
  const TGIS_Point* PartPointsInPlace(std::int32_t part);

  // ---- Geometry text and binary forms ----
  // Well-known text and binary (two-dimensional) and the GDO geometry blob.
  // The readers build a new free-standing shape (no layer, uid 0) of the kind
  // the input names: POINT / WKB 1 / GDO point a point, MULTIPOINT / WKB 4 a
  // multipoint, LINESTRING and MULTILINESTRING / WKB 2 and 5 / GDO line,
  // polyline and composite polyline an arc, POLYGON and MULTIPOLYGON / WKB 3
  // and 6 / the other GDO areas a polygon; each list or ring becomes a part.
  // Unknown types raise 0140, 0141 or 0142; a text list that does not open
  // with "(" ends with the silent abort; input that ends before its counts
  // or lists say raises "0040 Error in geometry data"; a multi member of
  // another type fails the consistency check. Nothing past the input's end
  // is ever read, and no half-built shape is left behind.
  static std::unique_ptr<TGIS_Shape> CreateFromWKT(const std::string& text);
  static std::unique_ptr<TGIS_Shape> CreateFromWKB(const std::vector<std::uint8_t>& bytes);
  // Null when the blob yields no point.
  static std::unique_ptr<TGIS_Shape> CreateFromGDO(const std::vector<std::uint8_t>& bytes);
  // Replace the geometry (Reset, then the parsed parts when the kind is this
  // one's; otherwise the shape stays reset). ImportWKT adds the points at the
  // current lock level (lock at 2 to import layer units into a shape of a
  // layer); ImportWKB and ImportGDO lock at 2 themselves and unlock after, so
  // the box, the layer extent and the spatial index follow.
  virtual void ImportWKT(const std::string& text);
  virtual void ImportWKB(const std::vector<std::uint8_t>& bytes);
  virtual void ImportGDO(const std::vector<std::uint8_t>& bytes);
  // The kinds' writers, in layer units; empty for an empty shape.
  virtual void ExportWKT(std::string& text) = 0;
  virtual void ExportWKB(std::vector<std::uint8_t>& bytes) = 0;
  virtual void ExportGDO(std::vector<std::uint8_t>& bytes) = 0;

  // ---- Non-virtual operations ----
  void Recreate(TGIS_Shape* source, const std::uint8_t* record, std::size_t recordSize, TGIS_LayerVector* layer,
                std::int32_t uid, bool mapped);
  IGIS_LayerViewer* GetViewer() const;
  TGIS_Shape* MakeEditable();
  void Delete();
  void SetModified();
  void AddToRTree();
  void UpdateRTree();
  bool HasRTreeEntry() const;
  // The point is in layer units. Index < 0 appends to the part. Only the last
  // part grows; a position outside the points (or an append to another part)
  // stores nothing.
  void StorePoint(std::int32_t part, std::int32_t index, const TGIS_Point& p);
  // Copies a mapped shape's geometry into own buffers: the header into whole
  // 64-byte steps with room for one more part entry, the points into whole
  // 256-byte steps with room for more than one point.
  void MakeOwned();
  // Before a part or point is stored: room for one more of each.
  void GrowBuffers();
  std::size_t HeaderSize() const;
  std::size_t PointsSize() const;
  std::size_t RecordSize() const { return HeaderSize() + PointsSize(); }
  bool IsEditableOrFree() const { return IsEditable || layer_ == nullptr; }
  void CopyGeometry(TGIS_Shape* source);
  void CopyFields(TGIS_Shape* source);
  // A stand-in for the topology service, answering the two patterns this
  // system asks (points that are no number are left out; empty shapes and
  // null never relate):
  //   "F***F"   neither touches the other: no segment or point of one meets
  //             one of the other, and no vertex of one lies in the other (a
  //             polygon);
  //   "T*T***T" they meet: a segment or point of one meets one of the other,
  //             or a vertex of one lies in the other (a polygon): so a
  //             rectangle meets a shape whose edges cross it, or that holds it.
  // Any other pattern: false.
  bool Relate(TGIS_Shape* other, const std::string& pattern);
  // Mode 0, 1 or 2; release the result with FreeIfCopy.
  TGIS_Shape* GetClippedForDraw(std::int32_t mode);
  void FreeIfCopy(TGIS_Shape* shape);

  // The raw blocks (for writers and the shape kinds).
  const std::uint8_t* HeaderBuffer() const { return header_; }
  const std::uint8_t* PointsBuffer() const { return points_; }
  // Bytes allocated for the owned blocks (0 while mapped or absent).
  std::size_t HeaderCapacity() const { return mapped_ ? 0 : headerCap_; }
  std::size_t PointsCapacity() const { return mapped_ ? 0 : pointsCap_; }

 protected:
  // Binds a record (mapped shapes); checks it against its size first.
  void BindRecord(const std::uint8_t* record, std::size_t recordSize);
  // Raw access to the stored point (layer units).
  TGIS_Point RawPoint(std::int32_t index) const;
  void SetNumPoints(std::int32_t n);
  void SetNumParts(std::int32_t n);
  std::int32_t PartStart(std::int32_t part) const;
  void SetPartStart(std::int32_t part, std::int32_t start);
  void SetBox(const TGIS_Extent& box);
  TGIS_Extent Box() const;
  void RecomputeEmpty();
  // The layout as stored, whatever the empty flag says (the kinds differ).
  std::int32_t RawNumParts() const;
  std::int32_t RawNumPoints() const;
  std::size_t RawHeaderSize() const;
  std::size_t RawPointsSize() const;
  std::int32_t RawPartSize(std::int32_t part) const;
  // The point in the coordinates of the lock level; NaN outside the points.
  TGIS_Point PointAt(std::int32_t position);
  // A layer-units point from the coordinates of the lock level.
  TGIS_Point FromLockCoordinates(const TGIS_Point& p);
  // Widens the Box by a stored point and the layer extent by the Box.
  void WidenBox(const TGIS_Point& p, bool firstPoint);
  void FreeBuffers();
  void Reallocate(std::uint8_t*& buffer, std::size_t& capacity, std::size_t size);

  TGIS_ShapeType shapeType_;
  bool empty_ = true;
  TGIS_LayerVector* layer_ = nullptr;
  bool inRTree_ = false;
  std::unique_ptr<TGIS_ParamsSectionVector> ownParams_;
  std::uint8_t lockLevel_ = 0;
  std::unique_ptr<TGIS_VariantList> editedValues_;
  TGIS_Extent cachedExtent_ = GisEmptyExtent();
  std::uint8_t* points_ = nullptr;
  std::uint8_t* header_ = nullptr;
  std::int32_t uid_ = 0;
  bool mapped_ = false;
  std::size_t headerCap_ = 0;
  std::size_t pointsCap_ = 0;
};

// The four kinds (their drawing, clipping and measuring grow with the drawing
// of layers; here they hold and copy their geometry and measure distances).
class TGIS_ShapePoint : public TGIS_Shape {
 public:
  TGIS_ShapePoint(TGIS_Shape* source, const std::uint8_t* record, std::size_t recordSize, TGIS_LayerVector* layer,
                  std::int32_t uid, bool mapped);
  TGIS_Extent GetExtent() const override;
  std::int32_t GetSmartSize() override;
  TGIS_Shape* CreateCopy() override;
  void Unlock() override;
  void AddPoint(const TGIS_Point& p) override;
  void AddPoint3D(const TGIS_Point3D& p) override;
  void AddPart() override;
  TGIS_Point GetPoint(std::int32_t part, std::int32_t index) override;
  void GetPartPoints(std::int32_t part, std::vector<TGIS_Point>& out) override;
  TGIS_Point3D GetPoint3D(std::int32_t part, std::int32_t index) override;
  TGIS_Point GetLastPoint() override;
  TGIS_Point3D GetLastPoint3D() override;
  std::int32_t GetNumPoints() const override;
  std::int32_t GetNumParts() const override;
  std::int32_t GetPartSize(std::int32_t part) const override;
  void Draw() override;
  void DrawEditing() override;
  double DistanceToPart(const TGIS_Point& p, std::int32_t part, TGIS_Point& nearest, double limit) override;
  TGIS_Point GetCentroid() override;
  // The point widened by the marker (or its symbol) and the label box.
  TGIS_Extent GetDrawExtent() override;
  // Null when the point lies outside the extent; raw: a copy locked at 4
  // holding the point in viewer coordinates.
  TGIS_Shape* GetClipped(const TGIS_Extent& extent, bool raw) override;
  // Within the tolerance of the point (the mode is not used).
  bool HitTest(const TGIS_Point& p, std::int32_t mode, double tolerance) override;
  // Inside a polygon (all rings; the mode is not used).
  bool IsInsideShape(TGIS_Shape* shape, std::int32_t mode) override;
  bool Intersects(TGIS_Shape* shape) override;
  // The point once per point of the other shape it equals or segment it lies
  // on; null when there is none.
  std::unique_ptr<TGIS_PointList> GetIntersectionPoints(TGIS_Shape* shape) override;
  void ExportWKT(std::string& text) override;
  void ExportWKB(std::vector<std::uint8_t>& bytes) override;
  void ExportGDO(std::vector<std::uint8_t>& bytes) override;
};

class TGIS_ShapeMultiPoint : public TGIS_Shape {
 public:
  TGIS_ShapeMultiPoint(TGIS_Shape* source, const std::uint8_t* record, std::size_t recordSize,
                       TGIS_LayerVector* layer, std::int32_t uid, bool mapped);
  std::int32_t GetSmartSize() override;
  TGIS_Shape* CreateCopy() override;
  void AddPoint(const TGIS_Point& p) override;
  void AddPoint3D(const TGIS_Point3D& p) override;
  void AddPart() override;
  TGIS_Point GetPoint(std::int32_t part, std::int32_t index) override;
  void GetPartPoints(std::int32_t part, std::vector<TGIS_Point>& out) override;
  TGIS_Point3D GetPoint3D(std::int32_t part, std::int32_t index) override;
  TGIS_Point GetLastPoint() override;
  TGIS_Point3D GetLastPoint3D() override;
  std::int32_t GetNumPoints() const override;
  std::int32_t GetNumParts() const override;
  std::int32_t GetPartSize(std::int32_t part) const override;
  void Draw() override;
  void DrawEditing() override;
  double DistanceToPart(const TGIS_Point& p, std::int32_t part, TGIS_Point& nearest, double limit) override;
  // The centre of the projected extent.
  TGIS_Point GetCentroid() override;
  TGIS_Extent GetDrawExtent() override;
  // The whole shape inside: a copy; partly inside: a new multipoint of the
  // points within the extent (edges count, order kept); else null.
  TGIS_Shape* GetClipped(const TGIS_Extent& extent, bool raw) override;
  // Mode 0: every point within the tolerance; 1: the centroid; 2: any point.
  bool HitTest(const TGIS_Point& p, std::int32_t mode, double tolerance) override;
  // Mode 0: every point on or in the other shape; 1: the centroid is; 2: a
  // point is.
  bool IsInsideShape(TGIS_Shape* shape, std::int32_t mode) override;
  bool Intersects(TGIS_Shape* shape) override;
  std::unique_ptr<TGIS_PointList> GetIntersectionPoints(TGIS_Shape* shape) override;
  void ExportWKT(std::string& text) override;
  void ExportWKB(std::vector<std::uint8_t>& bytes) override;
  void ExportGDO(std::vector<std::uint8_t>& bytes) override;
};

class TGIS_ShapeArc : public TGIS_Shape {
 public:
  TGIS_ShapeArc(TGIS_Shape* source, const std::uint8_t* record, std::size_t recordSize, TGIS_LayerVector* layer,
                std::int32_t uid, bool mapped);
  std::int32_t GetSmartSize() override;
  TGIS_Shape* CreateCopy() override;
  void AddPoint(const TGIS_Point& p) override;
  void AddPoint3D(const TGIS_Point3D& p) override;
  TGIS_Shape* GetClipped(const TGIS_Extent& extent, bool raw) override;
  void Draw() override;
  void DrawEditing() override;
  // Labels aligned to follow the line are placed along each visible part;
  // other alignments use the shape's label point (its centroid).
  void DrawLabel() override;
  double DistanceToPart(const TGIS_Point& p, std::int32_t part, TGIS_Point& nearest, double limit) override;
  // The point half way along the line.
  TGIS_Point GetCentroid() override;
  double Length() override;
  double PartLength(std::int32_t part) override;
  bool HitTest(const TGIS_Point& p, std::int32_t mode, double tolerance) override;
  bool IsInsideShape(TGIS_Shape* shape, std::int32_t mode) override;
  bool Intersects(TGIS_Shape* shape) override;
  std::unique_ptr<TGIS_PointList> GetIntersectionPoints(TGIS_Shape* shape) override;
  void DrawToBitmap(TGIS_Bitmap& bitmap, std::int32_t margin, TGIS_Point& scale) override;
  void ExportWKT(std::string& text) override;
  void ExportWKB(std::vector<std::uint8_t>& bytes) override;
  void ExportGDO(std::vector<std::uint8_t>& bytes) override;
  // The point Distance along the line (all parts in order when Part is -1,
  // else that part only), moved Offset sideways (positive: to the right of
  // the direction of travel). Beyond the end: the end of the line. A line
  // without a segment gives its first point; an empty shape (0, 0).
  virtual TGIS_Point PointAtDistance(std::int32_t part, double distance, double offset);
  // A new free arc (no layer, uid -1) holding the line between the distances
  // From and To along it, measured from its start.
  virtual TGIS_ShapeArc* SubArc(std::int32_t part, double from, double to);
};

class TGIS_ShapePolygon : public TGIS_Shape {
 public:
  TGIS_ShapePolygon(TGIS_Shape* source, const std::uint8_t* record, std::size_t recordSize,
                    TGIS_LayerVector* layer, std::int32_t uid, bool mapped);
  std::int32_t GetSmartSize() override;
  TGIS_Shape* CreateCopy() override;
  void AddPoint(const TGIS_Point& p) override;
  void AddPoint3D(const TGIS_Point3D& p) override;
  void Draw() override;
  void DrawEditing() override;
  double DistanceToPart(const TGIS_Point& p, std::int32_t part, TGIS_Point& nearest, double limit) override;
  // Rings add with the sign of their orientation (a hole wound against its
  // outer ring is taken away).
  double Area() override;
  TGIS_Point GetCentroid() override;
  double Length() override;
  double PartLength(std::int32_t part) override;
  // The rings clipped to the extent (Liang-Barsky, running along the border
  // where a ring is outside); null when nothing with area is left. Raw: in
  // viewer coordinates, locked at level 4.
  TGIS_Shape* GetClipped(const TGIS_Extent& extent, bool raw) override;
  // Where the label goes: the centroid when inside, else found by cutting
  // the polygon at the centroid (a cut that leaves nothing keeps the last
  // point); a search that takes too many cuts or meets a point that is no
  // number gives an inside point of the middle line, else the centroid, else
  // the box centre. Never a point that is no number.
  TGIS_Point GetLabelPoint() override;
  bool HitTest(const TGIS_Point& p, std::int32_t mode, double tolerance) override;
  bool IsInsideShape(TGIS_Shape* shape, std::int32_t mode) override;
  // A point or multipoint: any of its points inside; an arc or polygon: its
  // own relation (mode 2) with this polygon.
  bool Intersects(TGIS_Shape* shape) override;
  // The rings are the own segments.
  std::unique_ptr<TGIS_PointList> GetIntersectionPoints(TGIS_Shape* shape) override;
  // The rings as one filled poly-polygon: silver outline of 3 pixels, black fill.
  void DrawToBitmap(TGIS_Bitmap& bitmap, std::int32_t margin, TGIS_Point& scale) override;
  void ExportWKT(std::string& text) override;
  void ExportWKB(std::vector<std::uint8_t>& bytes) override;
  void ExportGDO(std::vector<std::uint8_t>& bytes) override;
  // Like AddPoint, but the ring is closed behind the new point even when that
  // equals the first one.
  void AddRingPoint(const TGIS_Point& p);
  void AddRingPoint3D(const TGIS_Point3D& p);

 private:
  // Collects the selection regions of the clipped shape for the viewer.
  void DrawSelectionRegions(TGIS_Shape& clipped);
};

// A new shape of a kind (2..5), or null for any other type.
std::unique_ptr<TGIS_Shape> GisCreateShape(TGIS_ShapeType type, TGIS_LayerVector* layer, std::int32_t uid);

// An integer a double cannot hold exactly (beyond 2^53), given as text
// (blanks and a "+" allowed around the digits) or as an integer kind: a field
// without decimals stores such a value as this 64-bit integer (SetField).
// False for every other value.
bool GisWideInteger(const Variant& value, std::int64_t& whole);

// Point in polygon by the half-open crossing rule: part -1 tests every part
// (an odd count per part toggles, so a point in a hole is outside). Shapes of
// other kinds are never inside. Points are read in the shape's current lock
// level's coordinates.
bool GisPointInPolygon(TGIS_Shape& shape, const TGIS_Point& p, std::int32_t part = -1);
