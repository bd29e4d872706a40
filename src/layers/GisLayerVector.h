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
#include <memory>
#include <string>
#include <vector>

#include "GisLayer.h"
#include "GisShape.h"
#include "GisSqlQuery.h"

class TGIS_RTree;

class TGIS_LayerVector : public TGIS_LayerAbstract, public IGIS_LayerVector {
 public:
  TGIS_LayerVector();
  ~TGIS_LayerVector() override;

  // ---- IGIS_Layer / IGIS_LayerVector ----
  std::string Name() const override { return TGIS_LayerAbstract::Name(); }
  std::string Path() const override { return TGIS_LayerAbstract::Path(); }
  std::uint32_t CapabilityFlags() const override { return Capabilities; }
  TGIS_ParamsSectionVector*& CurrentSectionVariable() override { return Params; }
  TGIS_ParamsSectionVector* GetParams() override { return TGIS_LayerAbstract::GetParams(); }
  std::int32_t FindField(const std::string& name) override;
  Variant GetFieldValue(IGIS_Shape* shape, std::int32_t fieldId) override;
  void GetFieldByUid(std::int32_t uid, const std::string& name, Variant& value) override;

  // ---- Fields of the layer ----
  std::string Scope;
  TGIS_Extent ScopeExtent = GisEmptyExtent();
  // The in-memory shapes, ordered by uid (owned).
  std::vector<std::unique_ptr<TGIS_Shape>> Shapes;
  std::vector<std::unique_ptr<TGIS_FieldInfo>> Fields;
  TGIS_ShapeType DefaultShapeType = gisShapeTypeUnknown;
  std::string JoinPrimary;
  std::string JoinForeign;
  TGIS_ShapeTypes SupportedTypes = 0;

  // ---- Record access (format layers override) ----
  virtual std::string GetRTreePath() { return std::string(); }
  virtual bool GetUseRTree() const { return useRTree_; }
  virtual void SetUseRTree(bool on);
  // The spatial index in use, or null.
  TGIS_RTree* RTree() const { return rtree_.get(); }
  // In-memory shape by uid: found, or false with the insertion index.
  virtual bool FindMemoryShape(std::int32_t uid, std::int32_t& index);
  // The in-memory cursor of the current search: its index in Shapes. Shapes
  // inserted before it move it up (MakeEditable keeps it in step).
  std::int32_t& MemoryCursor() { return memoryCursor_; }
  virtual TGIS_Shape* GetShape(std::int32_t uid);
  virtual TGIS_Shape* GetCurrentShape() { return currentShape_; }
  void SetCurrentShape(TGIS_Shape* shape) { currentShape_ = shape; }
  virtual std::int32_t GetLastUid();
  virtual std::int32_t GetNewUid() { return GetLastUid() + 1; }
  // The stored value of a field (Unassigned here: nothing is stored).
  virtual void ReadFieldValue(TGIS_Shape* shape, std::int32_t fieldIndex, Variant& value);

  // ---- Fields ----
  std::int32_t FieldCount() const { return static_cast<std::int32_t>(Fields.size()); }
  TGIS_FieldInfo* FieldInfo(std::int32_t index) const;
  std::int32_t FindFieldIndex(const std::string& name) const;
  std::int32_t FindFieldIndexOriginal(const std::string& name) const;
  std::int32_t AddField(const std::string& name, TGIS_FieldType type, std::int32_t width, std::int32_t decimals);
  std::int32_t AddFieldFromFile(const std::string& name, TGIS_FieldType type, std::int32_t width,
                                std::int32_t decimals, bool saved, std::int32_t binaryWidth);
  void ModifyField(const std::string& name, const std::string& newName, std::int32_t width, std::int32_t decimals);
  void DeleteField(const std::string& name);
  void ImportStructure(TGIS_LayerVector& source);
  void MakeExportFieldNames(std::int32_t maxLength, bool renameAll);

  // ---- Shapes ----
  TGIS_Shape* CreateShape(TGIS_ShapeType type);
  TGIS_Shape* AddShape(TGIS_Shape* shape, bool copyAttributes);
  // Inserts an owned shape into Shapes at its uid's place (MakeEditable).
  void InsertShape(std::int32_t index, std::unique_ptr<TGIS_Shape> shape);
  TGIS_ShapeType GetDefaultShapeType() const;
  void SetDefaultShapeType(TGIS_ShapeType type);
  TGIS_Shape* GetEditedShape(TGIS_Shape* shape);
  void DeleteShape(std::int32_t uid);
  void RevertShape(std::int32_t uid);
  void RevertShapes();
  void DeselectShape(std::int32_t uid);
  void DeselectAll();

  // ---- Search (one cursor per layer; a new search ends the previous one) ----
  // Extent in viewer coordinates; query in the attribute query language.
  TGIS_Shape* FindFirst(const TGIS_Extent& extent, const std::string& query = std::string(),
                        TGIS_Shape* relationShape = nullptr, const std::string& relationPattern = std::string(),
                        bool skipDeleted = true);
  TGIS_Shape* FindNext();
  bool IsShapeVisible(TGIS_Shape* shape, const TGIS_Extent& extent);
  bool MatchesSearch(TGIS_Shape* shape);

  // ---- Locate ----
  TGIS_Shape* Locate(const TGIS_Point& p, bool visibleOnly, double precision);
  TGIS_Shape* LocateEx(const TGIS_Point& p, std::int32_t skipUid, double precision, double& distance,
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
};
