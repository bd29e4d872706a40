#pragma once
// What the foundation needs of layers and shapes, as abstract interfaces: the
// configuration files read a layer's name, path and capability flags, the
// attribute queries read field values, and the styling parameters give a shape
// its own copy of a section. The real layer and shape classes derive from these;
// the foundation never includes a layer header.
#include <cstdint>
#include <string>

#include "Variant.h"

// A styling section of a vector layer (declared with the styling parameters).
class TGIS_ParamsSectionVector;

// Capability flags of a layer kind: bit 0 set means layers of that kind can be
// stored in a project (the shapefile layer has the flags 3, the TIGER/Line
// layer 5).
inline constexpr std::uint32_t GIS_LAYER_CAPABILITY_PROJECT = 1u;

// The field ids of the virtual fields every vector layer offers, and the first
// id of a joined table's fields (10000 plus the column).
inline constexpr std::int32_t GIS_FIELD_ID_UID = 100000;       // "gis_uid"
inline constexpr std::int32_t GIS_FIELD_ID_SELECTED = 100001;  // "gis_selected"
inline constexpr std::int32_t GIS_FIELD_ID_AREA = 100002;      // "gis_area"
inline constexpr std::int32_t GIS_FIELD_ID_LENGTH = 100003;    // "gis_length"
inline constexpr std::int32_t GIS_FIELD_ID_JOINED = 10000;
inline constexpr std::int32_t GIS_FIELD_ID_UNKNOWN = -1;

class IGIS_Shape;

// Any layer.
class IGIS_Layer {
 public:
  virtual ~IGIS_Layer() = default;

  // The layer's name, unique within a viewer; project sections are matched to
  // it by exact, case-sensitive comparison.
  virtual std::string Name() const = 0;
  // The full path of the layer's data file.
  virtual std::string Path() const = 0;
  // See GIS_LAYER_CAPABILITY_PROJECT.
  virtual std::uint32_t CapabilityFlags() const = 0;
  // The variable that holds the layer's current section. The layer hands it by
  // reference to its parameter list when it creates the list, and the list
  // overwrites it on every selection of a section.
  virtual TGIS_ParamsSectionVector*& CurrentSectionVariable() = 0;
};

// A vector layer: its sections and its attribute values.
class IGIS_LayerVector : public virtual IGIS_Layer {
 public:
  // The current section, after setting that section's Shape field to none, so
  // that changes made through it apply to the whole layer. Never fails.
  virtual TGIS_ParamsSectionVector* GetParams() = 0;

  // The field id of a name: the GIS_FIELD_ID_* ids for the virtual fields,
  // the index of the layer's own field of that name, 10000 plus the column of a
  // joined field, or -1 for an unknown name.
  virtual std::int32_t FindField(const std::string& name) = 0;

  // The value of a field for a shape: the unique id (integer), the selection
  // flag (boolean), the area and the length (floats) for the virtual fields;
  // the edited value when the shape has one, else the stored one; joined fields
  // from the joined table. Empty for a negative id, a missing shape, or when the
  // stored value cannot be read.
  virtual Variant GetFieldValue(IGIS_Shape* shape, std::int32_t fieldId) = 0;

  // The value of the named field of the shape that has this unique id.
  virtual void GetFieldByUid(std::int32_t uid, const std::string& name, Variant& value) = 0;
};

// A feature of a vector layer.
class IGIS_Shape {
 public:
  virtual ~IGIS_Shape() = default;

  // The shape's unique id: the value of "gis_uid".
  virtual std::int32_t Uid() const = 0;

  // The section that styles this shape: its own when it holds one, else the
  // current section of its layer (which must exist then); in both cases the
  // section's Shape field is then set to this shape. Never fails.
  virtual TGIS_ParamsSectionVector* GetParams() = 0;
  // True when the shape holds a section of its own.
  virtual bool HasOwnParams() const = 0;
  // Takes the section as the shape's own, without copying it: the shape owns
  // and frees it from then on.
  virtual void SetOwnParams(TGIS_ParamsSectionVector* section) = 0;
};
