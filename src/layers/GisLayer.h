#pragma once
// The base of every map layer: identity (name, caption, path), the
// configuration file and the styling sections read from it, display switches,
// code pages, units and projection, the extent in layer units and in viewer
// coordinates, and the link to the viewer that holds it. Converts points and
// extents between layer units and the viewer's system, chooses the styling
// sections that apply at the current scale, and moves itself in the viewer's
// drawing order.
//
// A point that cannot be converted (outside what a projection or datum shift
// can compute) comes back with NaN coordinates: callers skip such points
// wherever they would draw, search or measure them (GisPointIsValid). The
// single-point calls raise instead when the layer's own projection cannot
// take a point they were given; the array calls never do for a point.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "GisDefs.h"
#include "GisLayerInterfaces.h"
#include "GisParams.h"

class IGIS_LayerViewer;
class TGIS_Ini;
class TGIS_ProjectionAbstract;
struct TGIS_PointArray;

// Both coordinates are numbers (a failed conversion gives NaN).
inline bool GisPointIsValid(const TGIS_Point& p) { return p.X == p.X && p.Y == p.Y; }

class TGIS_LayerAbstract;
// The hooks that replace the default drawing of shapes, labels and charts.
using TGIS_LayerPaintEvent = std::function<void(IGIS_LayerViewer* viewer, TGIS_LayerAbstract* layer)>;

class TGIS_LayerAbstract : public virtual IGIS_Layer {
 public:
  TGIS_LayerAbstract();
  // Removes itself from its viewer's list; frees what it owns.
  ~TGIS_LayerAbstract() override;
  TGIS_LayerAbstract(const TGIS_LayerAbstract&) = delete;
  TGIS_LayerAbstract& operator=(const TGIS_LayerAbstract&) = delete;

  // ---- IGIS_Layer ----
  std::string Name() const override { return name_; }
  std::string Path() const override { return path_; }
  std::uint32_t CapabilityFlags() const override { return Capabilities; }
  TGIS_ParamsSectionVector*& CurrentSectionVariable() override { return Params; }

  // ---- Fields (plain values; those with side effects have setters) ----

  // Set by the viewer when the layer is added; null while in no viewer.
  IGIS_LayerViewer* Viewer = nullptr;
  std::string Comments;
  // Cached extent in viewer coordinates (GetProjectedExtent).
  TGIS_Extent ProjectedExtent = GisEmptyExtent();
  TGIS_Units Units;
  bool Active = true;
  bool HideFromLegend = false;
  // Shown collapsed in the legend; the legend's own state, kept in no file.
  bool Collapsed = false;
  bool UseConfig = true;
  bool IncrementalPaint = false;
  bool CachedPaint = true;
  // 0 "OFF", 1 "STANDARD", 2 "AGRESSIVE".
  TGIS_LayerDormantMode DormantMode = static_cast<TGIS_LayerDormantMode>(1);
  bool ExtentLocked = false;
  bool IsOpened = false;
  // The layer's own configuration file (null until SetConfigName).
  std::unique_ptr<TGIS_Ini> ConfigFile;
  // The code page of the text in the layer's files. 0: the viewer's, and
  // where that is 0 too, what the files declare (FileCodePage).
  std::int32_t CodePage = 0;
  // Font charset of OutCodePage (kept by SetOutCodePage).
  std::int32_t Charset = 0;
  // Path of the configuration without ".ini".
  std::string ConfigName;
  // The current styling section, kept by ParamsList.
  TGIS_ParamsSectionVector* Params = nullptr;
  std::unique_ptr<TGIS_ParamsList> ParamsList;
  TGIS_LayerPaintEvent PaintShapeEvent;
  TGIS_LayerPaintEvent PaintLabelEvent;
  TGIS_LayerPaintEvent PaintChartEvent;
  // Description of the data format.
  std::string FileInfo;
  // Time stamp of the data (days since 1899-12-30, the platform's date-time).
  double DataTime = 0;
  // Bit 0: written into project files.
  std::uint32_t Capabilities = 0;
  // Extent of the data in layer units; change it with SetExtent.
  TGIS_Extent Extent = GisEmptyExtent();
  bool IsPainting = false;
  bool IsModified = false;
  // Sections valid at the current scale (SelectSectionsForScale).
  std::vector<TGIS_ParamsSection*> ApplicableSections;
  std::string Caption;
  bool ParamsInProject = true;

  // ---- Virtual operations ----

  virtual void SetExtent(const TGIS_Extent& extent);
  virtual void Setup();
  virtual void AfterSetup() {}
  // User ellipsoids and datums, the projection and "Units" from the ini's
  // current section. A section without "Projection.Code" (or "nil") keeps the
  // projection held; an empty code removes it.
  virtual void ReadCoordinateSystem(TGIS_Ini& ini);
  virtual void ReadConfigKeys(TGIS_Ini& ini);
  virtual void WriteConfigKeys(TGIS_Ini& ini);
  virtual void ReadConfig();
  virtual void RereadConfig();
  virtual void WriteConfig();
  virtual void Paint() = 0;
  virtual void Draw() = 0;
  virtual void DrawEdited() = 0;
  virtual void PaintLabels() = 0;
  virtual void PaintCharts() = 0;
  virtual void DrawLabels() = 0;
  virtual void DrawCharts() = 0;
  virtual void RevertAll() = 0;
  virtual void SaveData() {}
  // Whether SaveData writes the layer's data back to its files. A kind
  // without a writer keeps an edit only until its files are read again (a
  // reopened project), so nothing should offer to edit its data.
  virtual bool CanSaveData() const { return false; }
  virtual void SaveAll();
  virtual bool MustSave();
  virtual void RecalcExtent() {}
  virtual TGIS_Extent GetProjectedExtent();
  virtual void Lock();
  virtual void Unlock();
  virtual void Awake() {}
  virtual void GoDormant() {}

  // ---- Plain operations ----

  // Once per layer (the viewer's Add calls it first). Relative paths of the
  // layer resolve against the folder of its data file; the process's current
  // folder is never changed.
  void Open();
  // Raises "0080 Layer ... already exist" when another layer of the viewer
  // (letter case ignored) already has the name.
  void SetName(const std::string& name);
  void SetPath(const std::string& path) { path_ = path; }
  std::int32_t GetTransparency() const { return transparency_; }
  std::int32_t GetAddition() const { return addition_; }
  // Clamped to 0..100.
  void SetTransparency(std::int32_t value);
  void SetAddition(std::int32_t value);
  // CodePage when set, else the viewer's when set, else FileCodePage when
  // the files declare one, else the system code page.
  std::int32_t GetCodePage() const;
  std::int32_t GetOutCodePage() const;
  // The code page the layer's files declare for their text; 0 when they
  // declare none (layers over no such files).
  virtual std::int32_t FileCodePage() const { return 0; }
  // The layer's own setting, 0 when it follows its viewer.
  std::int32_t OutCodePageSetting() const { return outCodePage_; }
  void SetOutCodePage(std::int32_t codePage);
  void SetConfigName(const std::string& path);
  // The layer frees a projection it holds unless it is the registry's
  // prototype of that code; the argument is taken over the same way.
  TGIS_ProjectionAbstract* GetProjection() const { return projection_; }
  void SetProjection(TGIS_ProjectionAbstract* projection);
  // The current section with its shape back-link cleared.
  TGIS_ParamsSectionVector* GetParams();
  void SetParams(TGIS_ParamsSectionVector& section);
  // True when the user interrupted long work; false without a viewer.
  bool HourglassShake();

  // Layer units <-> viewer coordinates (see the file comment for failures).
  // Without a viewer points stay as they are; with undefined units on either
  // side they are only rotated; a viewer without a projection applies only
  // the unit factors and the rotation. A projection that cannot convert at
  // all (refusing its parameters) raises on the layer's side and fails every
  // point on the viewer's.
  TGIS_Point PointToViewer(const TGIS_Point& p);
  TGIS_Point3D Point3DToViewer(const TGIS_Point3D& p);
  TGIS_Point PointFromViewer(const TGIS_Point& p);
  // In place over an array of points; returns the number of failed points.
  std::size_t PointsToViewer(TGIS_Point* points, std::size_t count);
  // The same without the count, for callers that find failed points themselves.
  void ConvertPointsToViewer(TGIS_Point* points, std::size_t count);
  // Whether converting to the viewer only multiplies by the layer's unit
  // factor and divides by the viewer's, both positive: no rotation and no
  // projection between. Raw coordinates (no viewer, or units undefined on
  // either side) give factors of 1.
  bool ConvertsByUnitFactors(double& layerFactor, double& viewerFactor);
  // Whether converting to the viewer leaves every point as it is: unit
  // factors alone, both 1.
  bool ConvertsToViewerUnchanged();
  std::size_t PointsFromViewer(TGIS_Point* points, std::size_t count);
  // The box of the corners and edge midpoints that convert (empty when none
  // does); an empty extent stays as it is, and so does a whole-world extent
  // from the viewer.
  TGIS_Extent ExtentToViewer(const TGIS_Extent& e);
  TGIS_Extent ExtentFromViewer(const TGIS_Extent& e);

  // The map area of the viewer's output (for drawing: with what the drawing
  // loops need); the empty extent without a viewer. A viewer whose zoom is
  // not above 0 fails the assertion "Zoom must be > 0".
  void GetScreenExtent(TGIS_Extent& extent);
  void GetDrawExtent(TGIS_Extent& extent);

  void SelectSectionsForScale(const std::string& style);
  void SelectSection(std::int32_t index);

  std::int32_t GetZOrder() const;
  void SetZOrder(std::int32_t position);
  void MoveZOrder(std::int32_t delta);

  // The folder against which the layer's relative paths resolve while it
  // opens (the folder of its data file); empty otherwise.
  const std::string& OpenFolder() const { return openFolder_; }

 protected:
  // Relative to OpenFolder while the layer opens.
  std::string ExpandLayerPath(std::string_view name) const;

 private:
  // The chains behind the conversions. Failures on the viewer's side (and,
  // in the array calls, on the layer's side too) leave NaN points; with
  // RaiseLayerFailure a point the layer's own projection cannot take raises
  // that projection's error.
  void ConvertToViewer(const TGIS_PointArray& points, bool raiseLayerFailure);
  void ConvertFromViewer(const TGIS_PointArray& points, bool raiseLayerFailure);

  std::string name_;
  std::string path_;
  std::int32_t transparency_ = 100;
  std::int32_t addition_ = 0;
  std::int32_t outCodePage_ = 0;
  TGIS_ProjectionAbstract* projection_ = nullptr;
  std::string openFolder_;
};
