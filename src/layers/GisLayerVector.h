#pragma once
// The layer of features: shapes kept in memory (edited and new ones; format
// layers read their stored records on demand), the attribute fields, one
// search cursor per layer (extent, attribute query, the layer's Scope and
// ScopeExtent), the spatial index, field management, shape creation and the
// generic copy of one layer into another.
//
// Virtual fields answer on every vector layer: "gis_uid", "gis_selected",
// "gis_area", "gis_length" (GIS_FIELD_ID_* of GisLayerInterfaces.h).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "GisLayer.h"
#include "GisShape.h"
#include "GisSqlQuery.h"

class TGIS_RTree;
class TGIS_ParamsLine;
class TGIS_ParamsArea;
class TGIS_ParamsMarker;
class TGIS_ParamsLabel;
class TGIS_ParamsChart;

class TGIS_LayerVector : public TGIS_LayerAbstract, public IGIS_LayerVector {
 public:
  // Section 0 of the styling list, empty Scope and lists, no index.
  TGIS_LayerVector();
  // An index left open while data is unsaved is recorded as not closed cleanly.
  ~TGIS_LayerVector() override;

  // ---- IGIS_Layer / IGIS_LayerVector ----
  std::string Name() const override { return TGIS_LayerAbstract::Name(); }
  std::string Path() const override { return TGIS_LayerAbstract::Path(); }
  std::uint32_t CapabilityFlags() const override { return Capabilities; }
  TGIS_ParamsSectionVector*& CurrentSectionVariable() override { return Params; }
  TGIS_ParamsSectionVector* GetParams() override { return TGIS_LayerAbstract::GetParams(); }
  // The virtual fields, else the stored name, else a pending new name; -1.
  std::int32_t FindField(const std::string& name) override;
  Variant GetFieldValue(IGIS_Shape* shape, std::int32_t fieldId) override;
  void GetFieldByUid(std::int32_t uid, const std::string& name, Variant& value) override;

  // ---- Overrides of the layer base ----
  void Setup() override;
  void AfterSetup() override;
  void ReadConfigKeys(TGIS_Ini& ini) override;
  void WriteConfigKeys(TGIS_Ini& ini) override;
  void RevertAll() override;
  bool MustSave() override;
  void RecalcExtent() override;

  // ---- Fields of the layer ----
  // An attribute query every search ANDs with its own.
  std::string Scope;
  // When not empty, every search extent is cut to it (viewer coordinates).
  TGIS_Extent ScopeExtent = GisEmptyExtent();
  // The in-memory shapes, ordered by uid (owned).
  std::vector<std::unique_ptr<TGIS_Shape>> Shapes;
  std::vector<std::unique_ptr<TGIS_FieldInfo>> Fields;
  TGIS_ShapeType DefaultShapeType = gisShapeTypeUnknown;
  std::string JoinPrimary;
  std::string JoinForeign;
  TGIS_ShapeTypes SupportedTypes = 0;
  // The compiled query of the current search.
  TGIS_SqlQuery SearchQuery;
  // Scratch copies the thematic renderer restores from.
  std::unique_ptr<TGIS_ParamsLine> BackupLine;
  std::unique_ptr<TGIS_ParamsArea> BackupArea;
  std::unique_ptr<TGIS_ParamsMarker> BackupMarker;
  std::unique_ptr<TGIS_ParamsLabel> BackupLabel;
  std::unique_ptr<TGIS_ParamsChart> BackupChart;

  // ---- Record access (format layers override) ----
  virtual TGIS_ShapeType GetDefaultShapeType() const;
  virtual std::string GetRTreePath() { return std::string(); }
  virtual bool GetUseRTree() const { return useRTree_; }
  // Only in a viewer; builds the index from the layer's shapes (busy progress).
  virtual void SetUseRTree(bool on);
  // The spatial index in use, or null.
  TGIS_RTree* RTree() const { return rtree_.get(); }
  // Search state step 1-6 (see FindFirst); the in-memory cursor goes to the
  // first new shape.
  virtual void StartMemorySearch(const TGIS_Extent& extent, const std::string& query, TGIS_Shape* relationShape,
                                 const std::string& relationPattern, bool skipDeleted);
  // The in-memory cursor: advance, at its end, the shape under it (or null).
  virtual void NextMemoryShape();
  virtual bool IsMemorySearchEof();
  virtual TGIS_Shape* GetMemoryShape();
  // In-memory shape by uid: found, or false with the insertion index.
  virtual bool FindMemoryShape(std::int32_t uid, std::int32_t& index);
  // The in-memory cursor of the current search: its index in Shapes. Who
  // inserts a shape at or before it moves it up (MakeEditable does).
  std::int32_t& MemoryCursor() { return memoryCursor_; }
  // The stored value of a field (Unassigned here: nothing is stored).
  virtual void ReadFieldByUid(std::int32_t uid, const std::string& name, Variant& value);
  virtual void ReadFieldValue(TGIS_Shape* shape, std::int32_t fieldIndex, Variant& value);
  virtual TGIS_Shape* GetShape(std::int32_t uid);
  virtual TGIS_Shape* GetCurrentShape() { return currentShape_; }
  void SetCurrentShape(TGIS_Shape* shape) { currentShape_ = shape; }
  virtual std::int32_t GetLastUid();
  virtual std::int32_t GetNewUid() { return GetLastUid() + 1; }

  // ---- Fields ----
  std::int32_t FieldCount() const { return static_cast<std::int32_t>(Fields.size()); }
  // Null outside the list.
  virtual TGIS_FieldInfo* FieldInfo(std::int32_t index) const;
  // By pending new name, ignoring case; -1 when absent (also for "").
  virtual std::int32_t FindFieldIndex(const std::string& name) const;
  // By stored name, ignoring case; -1 when absent.
  virtual std::int32_t FindFieldIndexOriginal(const std::string& name) const;
  virtual std::int32_t FindFieldOriginal(const std::string& name) { return FindFieldIndexOriginal(name); }
  // Raise "0050 Field ... already exist" for a name in use.
  virtual std::int32_t AddField(const std::string& name, TGIS_FieldType type, std::int32_t width,
                                std::int32_t decimals);
  virtual std::int32_t AddFieldFromFile(const std::string& name, TGIS_FieldType type, std::int32_t width,
                                        std::int32_t decimals, bool saved, std::int32_t binaryWidth);
  // Raise "0051 Field ... does not exist ..." or 0050 for a clashing new name.
  virtual void ModifyField(const std::string& name, const std::string& newName, std::int32_t width,
                           std::int32_t decimals);
  virtual void DeleteField(const std::string& name);
  virtual void ImportStructure(TGIS_LayerVector& source);
  virtual void MakeExportFieldNames(std::int32_t maxLength, bool renameAll);

  // ---- Values ----
  virtual void GetFieldOrDefaultByUid(std::int32_t uid, const std::string& name, Variant& value);

  // ---- Shapes ----
  // Type 0: the default type; null for a type the layer does not hold.
  TGIS_Shape* CreateShape(TGIS_ShapeType type);
  // A copy bound to this layer with a new uid.
  TGIS_Shape* AddShape(TGIS_Shape* shape, bool copyAttributes);
  // Inserts an owned shape into Shapes at its uid's place (MakeEditable).
  // The sequential scan keeps its place; MemoryCursor is left to the caller.
  void InsertShape(std::int32_t index, std::unique_ptr<TGIS_Shape> shape);
  // Stored only for a type the layer holds.
  void SetDefaultShapeType(TGIS_ShapeType type);
  TGIS_Shape* GetEditedShape(TGIS_Shape* shape);
  virtual void DeleteShape(std::int32_t uid);
  virtual void RevertShape(std::int32_t uid);
  virtual void RevertShapes();
  virtual void DeselectShape(std::int32_t uid);
  virtual void DeselectAll();

  // ---- Search (one cursor per layer; a new search ends the previous one) ----
  // Extent in viewer coordinates; query in the attribute query language. Small
  // windows (below 1/16 of the layer's extent) go through the index when the
  // layer has one, others scan the shapes in order.
  virtual TGIS_Shape* FindFirst(const TGIS_Extent& extent, const std::string& query = std::string(),
                                TGIS_Shape* relationShape = nullptr,
                                const std::string& relationPattern = std::string(), bool skipDeleted = true);
  TGIS_Shape* FindNext();
  // The sequential scan (format layers read their records here).
  virtual TGIS_Shape* FindFirstSequential(const TGIS_Extent& extent, const std::string& query,
                                          TGIS_Shape* relationShape, const std::string& relationPattern,
                                          bool skipDeleted);
  virtual TGIS_Shape* FindNextSequential();
  virtual bool IsFindEof();
  // Whether the shape's visible extent touches the extent (in a viewer while
  // it paints, small shapes drop out by their smart size); outside a viewer
  // the shape's own box decides. Never for an empty shape or extent.
  bool IsShapeVisible(TGIS_Shape* shape, const TGIS_Extent& extent);
  virtual bool MatchesSearch(TGIS_Shape* shape);
  // The search extent (viewer coordinates, widened) of the current search.
  const TGIS_Extent& SearchExtent() const { return searchExtent_; }
  // Whether the current search runs through the index.
  bool SearchUsesRTree() const { return searchRTree_; }

  // ---- Locate ----
  virtual TGIS_Shape* Locate(const TGIS_Point& p, bool visibleOnly, double precision);
  virtual TGIS_Shape* LocateEx(const TGIS_Point& p, std::int32_t skipUid, double precision, double& distance,
                               std::int32_t& part, TGIS_Point& nearest, bool visibleOnly);

  // ---- Generic import ----
  virtual void Build(const std::string& path, const TGIS_Extent& extent, TGIS_ShapeType type);
  virtual void ImportLayer(TGIS_LayerVector* source, const TGIS_Extent& extent, TGIS_ShapeType type,
                           const std::string& query, bool clip);

 protected:
  bool useRTree_ = false;
  std::unique_ptr<TGIS_RTree> rtree_;
  std::int32_t memoryCursor_ = 0;
  TGIS_Shape* currentShape_ = nullptr;
  // Search state.
  TGIS_Extent searchExtent_ = GisEmptyExtent();
  TGIS_Extent searchLayerExtent_ = GisEmptyExtent();
  std::string searchQueryText_;
  TGIS_Shape* relationShape_ = nullptr;
  std::string relationPattern_;
  bool skipDeleted_ = true;
  bool searchRTree_ = false;
  // The first shape from the index search at uid (or after it) that matches.
  TGIS_Shape* NextFromRTree(std::int32_t uid);
  // Sequential scan position in Shapes.
  std::int32_t seqIndex_ = 0;
  bool seqEof_ = true;

  // ---- Drawing ----
 public:
  // A hook that replaces the drawing of one shape (its geometry, label or chart).
  using TGIS_ShapePaintEvent = std::function<void(IGIS_LayerViewer* viewer, TGIS_Shape* shape)>;

  // The layer's paint hooks (PaintShapeEvent...) when assigned, else the
  // passes below; nothing while the viewer's zoom is not above 0.
  void Paint() override;
  void PaintLabels() override;
  void PaintCharts() override;
  void Draw() override { DrawShapesPass(); }
  // The viewer's shape editor is not driven here: nothing to draw.
  void DrawEdited() override {}
  void DrawLabels() override { DrawLabelsPass(); }
  void DrawCharts() override { DrawChartsPass(); }
  // The shape, label and chart passes over the shapes in the drawing extent,
  // each shape with the section chosen for it (see ChooseSection) and, when
  // that section renders thematically, between ApplyRenderer and
  // RestoreRenderer. True when at least one shape (label, chart) was drawn.
  bool DrawShapesPass();
  bool DrawLabelsPass();
  bool DrawChartsPass();
  // The applicable sections tried from the last to the first: the first whose
  // query is empty or holds for the shape is selected (and tried first for the
  // next shape); null when none takes the shape. EndPass is set when that
  // section is invisible, the only one applicable and without a query: then
  // no shape can be drawn.
  TGIS_ParamsSectionVector* ChooseSection(TGIS_Shape* shape, bool& endPass);
  // Renders the current section for a shape (or, without one, for Value):
  // the renderer markers of its line, area, marker, label and chart params
  // take the size and colour the expression gives, the chart values come from
  // the chart expressions. False when the shape must not be drawn (the value
  // cannot be rendered and a default is itself a marker). Always followed by
  // RestoreRenderer, which puts every changed params object back.
  bool ApplyRenderer(TGIS_Shape* shape, double value);
  void RestoreRenderer();
  // Section takes the styling of renderer zone N (1.. the first range, -1..
  // the second) and its legend text; nothing for a zone that does not exist.
  void GetRenderZoneParams(std::int32_t n, TGIS_ParamsSectionVector& section);
  // Whether the section draws through the renderer (an expression or chart
  // expressions set).
  static bool RendersThematically(TGIS_ParamsSectionVector& section);

  // Per-shape hooks; when assigned they replace the shape's Draw, DrawLabel
  // and DrawChart.
  TGIS_ShapePaintEvent ShapePaintEvent;
  TGIS_ShapePaintEvent ShapeLabelPaintEvent;
  TGIS_ShapePaintEvent ShapeChartPaintEvent;
  // The style whose sections apply (sections compare their Style ignoring case).
  std::string CurrentStyle;
  // Set by the shape pass for the label and chart passes of the same paint.
  bool LabelsPending() const { return labelsPending_; }
  bool ChartsPending() const { return chartsPending_; }

 private:
  // Whether the query holds for the shape (its fields read through this layer).
  bool QueryHolds(TGIS_SqlQuery& query, TGIS_Shape* shape);
  // The index of the last applicable section at or below From whose query is
  // empty or holds for the shape (NoQuery tells which); -1 when none.
  std::int32_t NextSectionFor(TGIS_Shape* shape, std::int32_t from, bool& noQuery);
  // Draws one shape (hook or Draw) and notes whether it has a chart.
  void DrawOneShape(TGIS_Shape* shape);
  bool labelsPending_ = false;
  bool chartsPending_ = false;
  // What ApplyRenderer backed up (per params kind) and the section it changed.
  bool backedUp_[6] = {};
  TGIS_ParamsSectionVector* renderedSection_ = nullptr;
};

// Whether segment a1-a2 meets segment b1-b2 (both parameters of the
// parametric intersection within [0, 1]; parallel segments never meet).
bool GisSegmentsIntersect(const TGIS_Point& a1, const TGIS_Point& a2, const TGIS_Point& b1, const TGIS_Point& b2);
// The same, giving the meeting point.
bool GisSegmentsIntersection(const TGIS_Point& a1, const TGIS_Point& a2, const TGIS_Point& b1,
                             const TGIS_Point& b2, TGIS_Point& crossing);
