// The widget-free part of the layer properties dialog: the working copy of
// the layer's sections and settings, the sections list and the write-back.
#include <algorithm>
#include <cstdio>

#include "Assert.h"
#include "GisControlLegendForm.h"
#include "GisLayer.h"
#include "GisLayerVector.h"
#include "GisParams.h"
#include "GisResource.h"
#include "GisShape.h"
#include "GisViewer.h"

namespace {

// A scale limit beyond this is no limit at all.
constexpr double kNoScaleLimit = 8.5e307;

// Rounds to a whole number with no decimals. The 400-character buffer holds even the largest
// double written out in full.
std::string FormatFloat0(double x) {
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, "%.0f", x);
  return buffer;
}

}  // namespace

// Zero and values above 1e300 mean no limit and give empty text. A value below 1 shows as 1:N, so
// 0.0001 gives "1:10000"; a value of 2 gives "2:1".
std::string GisLegendScaleText(double x) {
  if (x == 0 || x > 1e300) return std::string();
  if (x < 1) return "1:" + FormatFloat0(1 / x);
  return FormatFloat0(x) + ":1";
}

// The scale part appears when either bound has text, so "1:5000" with an empty maximum gives "[
// 1:5000.. ]". Query and renderer parts are added only when non-empty.
std::string GisLegendSectionDescription(bool visible, const std::string& minScaleText,
                                        const std::string& maxScaleText, const std::string& query,
                                        const std::string& expression) {
  std::string text = visible ? GIS_RS_LEGEND_SEC_VISIBLE : GIS_RS_LEGEND_SEC_HIDDEN;
  if (!minScaleText.empty() || !maxScaleText.empty())
    text += " " + GIS_RS_LEGEND_SEC_SCALE + "[ " + minScaleText + ".." + maxScaleText + " ]";
  if (!query.empty()) text += " " + GIS_RS_LEGEND_SEC_QUERY + "[ " + query + " ]";
  if (!expression.empty()) text += " " + GIS_RS_LEGEND_SEC_RENDERER + "[ " + expression + " ]";
  return text;
}

// Returns the section's own scales unless it has no scale limit at all (a minimum of 0 and a
// maximum above kNoScaleLimit), it does have a zoom limit, and a viewer is given. Only then are
// both zoom limits converted to scales.
void GisLegendSectionScales(TGIS_ParamsSection& section, IGIS_LayerViewer* viewer, double& minScale,
                            double& maxScale) {
  minScale = section.MinScale();
  maxScale = section.MaxScale();
  const bool noZoomLimits = section.MinZoom() == 0 && section.MaxZoom() >= kNoScaleLimit;
  if (minScale != 0 || maxScale <= kNoScaleLimit || noZoomLimits || viewer == nullptr) return;
  const double scale = viewer->GetScale();
  const double zoomEx = viewer->GetZoomEx();
  const double zoom = viewer->GetZoom();
  // A viewer without layers has no scale to convert with.
  const auto convert = [&](double z) {
    // A non-negative zoom is converted with GetZoomEx, a negative one with GetZoom, and the result
    // is always positive. For example, z = 200 with scale 0.001 and zoomEx 0.5 gives 0.4.
    const double by = z >= 0 ? zoomEx : zoom;
    if (by == 0) return z >= 0 ? z : -z;
    return z >= 0 ? z * scale / by : -z * scale / by;
  };
  minScale = convert(section.MinZoom());
  maxScale = convert(section.MaxZoom());
}

// ---------------------------------------------------------------------------

TGIS_ControlLegendFormLogic::TGIS_ControlLegendFormLogic() : ParamsList(std::make_unique<TGIS_ParamsList>()) {}

TGIS_ControlLegendFormLogic::~TGIS_ControlLegendFormLogic() = default;

// The layer must not be null. Its sections are copied into ParamsList, so edits leave the layer
// untouched until WriteBack. The selection and both edited flags start cleared.
void TGIS_ControlLegendFormLogic::Open(TGIS_LayerAbstract* layer) {
  ORV_ASSERT(layer != nullptr, "Assertion failure");
  Layer = layer;
  Section = nullptr;
  VectorSection = nullptr;
  ParamsList->Assign(*layer->ParamsList);
  Caption = layer->Caption;
  CachedPaint = layer->CachedPaint;
  IncrementalPaint = layer->IncrementalPaint;
  Transparency = layer->GetTransparency();
  Addition = layer->GetAddition();
  CodePageEdited = false;
  OutCodePageEdited = false;
  KeepLayerSettings();
}

// Snapshots the three settings that the page writes to the layer directly.
void TGIS_ControlLegendFormLogic::KeepLayerSettings() {
  KeptComments = Layer->Comments;
  KeptCodePage = Layer->CodePage;
  KeptOutCodePage = Layer->OutCodePageSetting();
}

// Puts the layer's comments and code pages back to the last snapshot. Does nothing with no layer.
void TGIS_ControlLegendFormLogic::RestoreLayerSettings() {
  if (Layer == nullptr) return;
  Layer->Comments = KeptComments;
  Layer->CodePage = KeptCodePage;
  Layer->SetOutCodePage(KeptOutCodePage);
}

TGIS_LayerVector* TGIS_ControlLegendFormLogic::LayerVector() const {
  return dynamic_cast<TGIS_LayerVector*>(Layer);
}

// Layer and section pages are shown for every layer. The other feature pages need a vector layer,
// and the line, area and marker pages also need a matching supported shape type. Pixel and grid
// pages are never shown.
bool TGIS_ControlLegendFormLogic::PageVisible(TGIS_LegendPage page) const {
  const TGIS_LayerVector* lv = LayerVector();
  switch (page) {
    case gisLegendPageLayer:
    case gisLegendPageSection:
      return true;
    case gisLegendPageRenderer:
    case gisLegendPageLabel:
    case gisLegendPageChart:
      return lv != nullptr;
    case gisLegendPageLine:
      return lv != nullptr && (lv->SupportedTypes & GisShapeTypeBit(gisShapeTypeArc)) != 0;
    case gisLegendPageArea:
      return lv != nullptr && (lv->SupportedTypes & GisShapeTypeBit(gisShapeTypePolygon)) != 0;
    case gisLegendPageMarker:
      return lv != nullptr && (lv->SupportedTypes & (GisShapeTypeBit(gisShapeTypePoint) |
                                                      GisShapeTypeBit(gisShapeTypeMultiPoint))) != 0;
    case gisLegendPagePixel:
    case gisLegendPageGrid:
      return false;
  }
  return false;
}

TGIS_LegendPage TGIS_ControlLegendFormLogic::DefaultPage() const {
  const TGIS_LayerVector* lv = LayerVector();
  if (lv == nullptr) return gisLegendPageLayer;
  switch (lv->GetDefaultShapeType()) {
    case gisShapeTypePoint:
    case gisShapeTypeMultiPoint:
      return gisLegendPageMarker;
    case gisShapeTypeArc:
      return gisLegendPageLine;
    case gisShapeTypePolygon:
      return gisLegendPageArea;
    default:
      return gisLegendPageLayer;
  }
}

std::vector<std::string> TGIS_ControlLegendFormLogic::FieldNames() const {
  std::vector<std::string> names;
  const TGIS_LayerVector* lv = LayerVector();
  if (lv == nullptr) return names;
  for (const auto& field : lv->Fields)
    if (!field->Deleted && !field->Excluded) names.push_back(field->NewName);
  return names;
}

std::vector<std::string> TGIS_ControlLegendFormLogic::Descriptions() {
  std::vector<std::string> lines;
  IGIS_LayerViewer* viewer = Layer != nullptr ? Layer->Viewer : nullptr;
  const bool vector = LayerVector() != nullptr;
  // One line per section, in list order. With no viewer, sections show their stored scales.
  for (std::int32_t i = 0; i < ParamsList->Count(); ++i) {
    TGIS_ParamsSection* section = ParamsList->GetItem(i);
    std::string query;
    std::string expression;
    if (auto* sv = dynamic_cast<TGIS_ParamsSectionVector*>(section); vector && sv != nullptr) {
      query = sv->GetQuery();
      // Reading the renderer must not create one in a section that has none.
      if (auto* render = dynamic_cast<TGIS_ParamsRender*>(sv->Held(gisParamsRender)); render != nullptr)
        expression = render->GetExpression();
    }
    double minScale = 0;
    double maxScale = 0;
    GisLegendSectionScales(*section, viewer, minScale, maxScale);
    lines.push_back(GisLegendSectionDescription(section->Visible(), GisLegendScaleText(minScale),
                                                GisLegendScaleText(maxScale), query, expression));
  }
  return lines;
}

// Returns true only when the current section changes. It returns false for an index out of range
// or one that is already current.
bool TGIS_ControlLegendFormLogic::Select(std::int32_t index) {
  if (index < 0 || index >= ParamsList->Count()) return false;
  TGIS_ParamsSection* section = ParamsList->GetItem(index);
  if (section == Section) return false;
  ParamsList->SetSelected(index);
  Section = section;
  // VectorSection is set only on a vector layer.
  VectorSection = LayerVector() != nullptr ? dynamic_cast<TGIS_ParamsSectionVector*>(section) : nullptr;
  return true;
}

void TGIS_ControlLegendFormLogic::AddSection() {
  ParamsList->Add();
}

void TGIS_ControlLegendFormLogic::DeleteSection(std::int32_t index) {
  // The first section, and the last one left, are never deleted.
  if (ParamsList->Count() < 2 || index <= 0 || index >= ParamsList->Count()) return;
  ParamsList->SetSelected(index);
  // The current section is about to be freed: nothing may point at it.
  if (Section == ParamsList->GetItem(index)) ForgetSection();
  ParamsList->DeleteSelected();
  // The selection stays at the same index or moves to the new last section. For example, deleting
  // index 2 of 3 selects index 1.
  ParamsList->SetSelected(std::min(index, ParamsList->Count() - 1));
}

void TGIS_ControlLegendFormLogic::ClearSections() {
  // The current section is forgotten unless it is the first one.
  if (Section != nullptr && Section != ParamsList->GetItem(0)) ForgetSection();
  ParamsList->ResetToDefault();
}

void TGIS_ControlLegendFormLogic::ForgetSection() {
  Section = nullptr;
  VectorSection = nullptr;
}

TGIS_Viewer* TGIS_ControlLegendFormLogic::LayerViewer() const {
  // Null when there is no layer or its viewer is not a TGIS_Viewer.
  return Layer != nullptr ? dynamic_cast<TGIS_Viewer*>(Layer->Viewer) : nullptr;
}

// Copies the working copy into the layer. Comments and code pages are not copied here, since the
// page has already written them to the layer.
void TGIS_ControlLegendFormLogic::WriteBack() {
  if (Layer == nullptr) return;
  Layer->ParamsList->Assign(*ParamsList);
  Layer->Caption = Caption;
  Layer->CachedPaint = CachedPaint;
  Layer->IncrementalPaint = IncrementalPaint;
  Layer->SetTransparency(Transparency);
  Layer->SetAddition(Addition);
  // What reached the layer is now the state a later Cancel returns to.
  KeepLayerSettings();
}
