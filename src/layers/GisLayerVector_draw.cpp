// How a vector layer draws itself: the shape, label and chart passes, the
// choice of a styling section for every shape, and the thematic renderer that
// turns an attribute expression into colours and sizes for one shape or for
// one legend zone.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "GisLayerVector.h"
#include "GisLayerViewer.h"
#include "GisParams.h"
#include "GisShape.h"
#include "GisSqlQuery.h"

namespace {

// The value of a range or step that was not computed.
constexpr double kNoValue = 1.7e308;

// A step of the renderer that cannot be computed (a logarithm out of its
// domain, a size beyond the integers).
struct RenderFailure {};

double RoundEven(double v) { return std::nearbyint(v); }

double Log10(double v) {
  if (!(v > 0) || !std::isfinite(v)) throw RenderFailure{};
  return std::log10(v);
}

std::int32_t ToInt32(double v) {
  if (!std::isfinite(v) || v < std::numeric_limits<std::int32_t>::min() ||
      v > std::numeric_limits<std::int32_t>::max())
    throw RenderFailure{};
  return static_cast<std::int32_t>(v);
}

// One range of the renderer as it applies to a value.
struct TRange {
  double m = 0;
  double o = 0;
  std::int32_t startSize = 0;
  std::int32_t endSize = 0;
  TColor startColor = 0;
  TColor endColor = 0;
};

TColor ColorAt(const TRange& r, double t, TColor colorDefault) {
  if (r.o == r.m) return colorDefault;
  TColor out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const double start = static_cast<double>((r.startColor >> shift) & 0xFFu);
    const double end = static_cast<double>((r.endColor >> shift) & 0xFFu);
    const double c = start + RoundEven((t - r.m) * (end - start) / (r.o - r.m));
    if (!std::isfinite(c)) throw RenderFailure{};
    out |= static_cast<TColor>(std::clamp(c, 0.0, 255.0)) << shift;
  }
  return out;
}

std::int32_t SizeAt(const TRange& r, double t, std::int32_t sizeDefault) {
  if (r.o == r.m) return sizeDefault;
  const double start = r.startSize;
  return ToInt32(start + RoundEven((t - r.m) * (r.endSize - start) / (r.o - r.m)));
}

// IsPainting while a pass runs, however it ends. Afterwards no section
// stays tagged with the shape drawn last: that shape may be a record buffer
// reused for the next record, or be freed, and a change made through the
// layer's section must reach the layer, not it.
class PaintingFlag {
 public:
  PaintingFlag(bool& flag, TGIS_ParamsList* sections) : flag_(flag), sections_(sections) { flag_ = true; }
  ~PaintingFlag() {
    flag_ = false;
    if (sections_ == nullptr) return;
    // GetItem clears the tag.
    for (std::int32_t i = 0; i < sections_->Count(); ++i) sections_->GetItem(i);
  }
  PaintingFlag(const PaintingFlag&) = delete;
  PaintingFlag& operator=(const PaintingFlag&) = delete;

 private:
  bool& flag_;
  TGIS_ParamsList* sections_;
};

// RestoreRenderer after every ApplyRenderer, also when drawing raises.
class RendererScope {
 public:
  explicit RendererScope(TGIS_LayerVector& layer) : layer_(layer) {}
  ~RendererScope() {
    try {
      layer_.RestoreRenderer();
    } catch (...) {
      // Nothing left to restore with; the error that brought us here counts.
    }
  }
  RendererScope(const RendererScope&) = delete;
  RendererScope& operator=(const RendererScope&) = delete;

 private:
  TGIS_LayerVector& layer_;
};

bool AnyVisible(const std::vector<TGIS_ParamsSection*>& sections) {
  for (const TGIS_ParamsSection* s : sections)
    if (s != nullptr && s->Visible()) return true;
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// Entry points of the viewer
// ---------------------------------------------------------------------------

void TGIS_LayerVector::Paint() {
  if (Viewer == nullptr || Viewer->GetZoom() == 0) return;
  if (PaintShapeEvent)
    PaintShapeEvent(Viewer, this);
  else
    Draw();
}

void TGIS_LayerVector::PaintLabels() {
  if (Viewer == nullptr || Viewer->GetZoom() == 0) return;
  if (PaintLabelEvent)
    PaintLabelEvent(Viewer, this);
  else
    DrawLabels();
}

void TGIS_LayerVector::PaintCharts() {
  if (Viewer == nullptr || Viewer->GetZoom() == 0) return;
  if (PaintChartEvent)
    PaintChartEvent(Viewer, this);
  else
    DrawCharts();
}

// ---------------------------------------------------------------------------
// Sections
// ---------------------------------------------------------------------------

TGIS_ParamsSectionVector* TGIS_LayerVector::ChooseSection(TGIS_Shape* shape, bool& endPass) {
  endPass = false;
  const auto n = static_cast<std::int32_t>(ApplicableSections.size());
  bool noQuery = false;
  const std::int32_t i = NextSectionFor(shape, n - 1, noQuery);
  if (i < 0) return nullptr;
  auto* section = static_cast<TGIS_ParamsSectionVector*>(ApplicableSections[static_cast<std::size_t>(i)]);
  SelectSection(i);
  if (!section->Visible() && n == 1 && noQuery) endPass = true;
  return section;
}

bool TGIS_LayerVector::RendersThematically(TGIS_ParamsSectionVector& section) {
  TGIS_ParamsRender* r = section.GetRender();
  return (r->Expression() != nullptr && !r->Expression()->QueryText().empty()) || !r->Chart().empty();
}

// ---------------------------------------------------------------------------
// The passes
// ---------------------------------------------------------------------------

void TGIS_LayerVector::DrawOneShape(TGIS_Shape* shape) {
  TGIS_ParamsSectionVector* params = shape->GetParams();
  // Pending stays set once a shape has a chart: a later shape without one
  // must not drop the charts of those drawn before it.
  if (ShapeChartPaintEvent || (params != nullptr && !params->GetChart()->Values.empty())) chartsPending_ = true;
  if (ShapePaintEvent)
    ShapePaintEvent(Viewer, shape);
  else
    shape->Draw();
  // With label buffers the shape's chart and label go into them now, so
  // that labels end above charts and both above every layer's shapes.
  if (!Viewer->LabelBuffersInUse() || Viewer->IsIncrementalPaintUnderWay()) return;
  const auto intoBuffer = [this](TGIS_ViewerOutputMode previous, auto&& draw) {
    try {
      draw();
    } catch (...) {
      Viewer->RestoreOutput(previous);
      throw;
    }
    Viewer->RestoreOutput(previous);
  };
  if (chartsPending_)
    intoBuffer(Viewer->BeginChartsOutput(), [&] {
      if (ShapeChartPaintEvent)
        ShapeChartPaintEvent(Viewer, shape);
      else
        shape->DrawChart();
    });
  if (labelsPending_)
    intoBuffer(Viewer->BeginLabelsOutput(), [&] {
      if (ShapeLabelPaintEvent)
        ShapeLabelPaintEvent(Viewer, shape);
      else
        shape->DrawLabel();
    });
}

bool TGIS_LayerVector::DrawShapesPass() {
  if (Viewer == nullptr || !(Viewer->GetZoom() > 0)) return false;
  labelsPending_ = static_cast<bool>(ShapeLabelPaintEvent);
  chartsPending_ = static_cast<bool>(ShapeChartPaintEvent);
  SelectSectionsForScale(CurrentStyle);
  if (!AnyVisible(ApplicableSections)) return false;

  PaintingFlag painting(IsPainting, ParamsList.get());
  TGIS_Extent extent;
  GetDrawExtent(extent);
  bool drawn = false;
  for (TGIS_Shape* shape = FindFirst(extent, std::string(), nullptr, std::string(), true); shape != nullptr;
       shape = FindNext()) {
    if (HourglassShake()) break;
    if (Viewer->IsIncrementalPaintUnderWay() && !IncrementalPaint) break;
    bool endPass = false;
    TGIS_ParamsSectionVector* section = ChooseSection(shape, endPass);
    if (endPass) break;
    if (section == nullptr || !section->Visible()) continue;

    if (!labelsPending_) {
      TGIS_ParamsSectionVector* own = shape->GetParams();
      TGIS_ParamsLabel* label = own->GetLabel();
      if (label->Visible() && (!label->Field().empty() || !label->Value().empty())) labelsPending_ = true;
    }
    if (!RendersThematically(*section)) {
      DrawOneShape(shape);
      drawn = true;
      continue;
    }
    RendererScope scope(*this);
    if (ApplyRenderer(shape, 0)) {
      DrawOneShape(shape);
      drawn = true;
    }
  }
  return drawn;
}

bool TGIS_LayerVector::DrawLabelsPass() {
  if (Viewer == nullptr || !(Viewer->GetZoom() > 0)) return false;
  // A printer page or a tile has no shape pass of its own before its labels.
  const TGIS_ViewerOutputMode mode = Viewer->GetOutputMode();
  if (mode == gisViewerOutputDevice || mode == gisViewerOutputTile) labelsPending_ = true;
  if (!labelsPending_) return false;
  labelsPending_ = false;
  SelectSectionsForScale(CurrentStyle);
  if (ApplicableSections.empty()) return false;

  PaintingFlag painting(IsPainting, ParamsList.get());
  TGIS_Extent extent;
  GetDrawExtent(extent);
  bool drawn = false;
  for (TGIS_Shape* shape = FindFirst(extent, std::string(), nullptr, std::string(), true); shape != nullptr;
       shape = FindNext()) {
    if (HourglassShake()) break;
    bool endPass = false;
    TGIS_ParamsSectionVector* section = ChooseSection(shape, endPass);
    if (endPass) break;
    if (section == nullptr || !section->Visible()) continue;
    TGIS_ParamsSectionVector* own = shape->GetParams();
    TGIS_ParamsLabel* label = own->GetLabel();
    if (!label->Visible()) continue;
    if (label->Field().empty() && label->Value().empty() && !ShapeLabelPaintEvent && own->GetChart()->Size() == 0)
      continue;
    const bool thematic = RendersThematically(*section);
    RendererScope scope(*this);
    if (thematic && !ApplyRenderer(shape, 0)) continue;
    if (ShapeLabelPaintEvent)
      ShapeLabelPaintEvent(Viewer, shape);
    else
      shape->DrawLabel();
    drawn = true;
  }
  return drawn;
}

bool TGIS_LayerVector::DrawChartsPass() {
  if (Viewer == nullptr || !(Viewer->GetZoom() > 0)) return false;
  if (!chartsPending_) return false;
  chartsPending_ = false;
  SelectSectionsForScale(CurrentStyle);
  if (ApplicableSections.empty()) return false;

  PaintingFlag painting(IsPainting, ParamsList.get());
  TGIS_Extent extent;
  GetDrawExtent(extent);
  bool drawn = false;
  // Charts are few and quick: this pass does not stop for Esc.
  for (TGIS_Shape* shape = FindFirst(extent, std::string(), nullptr, std::string(), true); shape != nullptr;
       shape = FindNext()) {
    bool endPass = false;
    TGIS_ParamsSectionVector* section = ChooseSection(shape, endPass);
    if (endPass) break;
    if (section == nullptr || !section->Visible()) continue;
    if (!ShapeChartPaintEvent && shape->GetParams()->GetChart()->Size() == 0) continue;
    const bool thematic = RendersThematically(*section);
    RendererScope scope(*this);
    if (thematic && !ApplyRenderer(shape, 0)) continue;
    if (ShapeChartPaintEvent)
      ShapeChartPaintEvent(Viewer, shape);
    else
      shape->DrawChart();
    drawn = true;
  }
  return drawn;
}

// ---------------------------------------------------------------------------
// The thematic renderer
// ---------------------------------------------------------------------------

bool TGIS_LayerVector::ApplyRenderer(TGIS_Shape* shape, double value) {
  // The layer's own section, untagged, so that the changes below land in it
  // and not in a copy made for a shape.
  TGIS_ParamsSectionVector* section = GetParams();
  renderedSection_ = section;
  std::fill(std::begin(backedUp_), std::end(backedUp_), false);
  TGIS_ParamsRender* r = section->GetRender();

  std::int32_t size = r->SizeDefault();
  TColor colour = r->ColorDefault();
  const double lo1 = std::min(r->MinVal(), r->MaxVal());
  const double hi1 = std::max(r->MinVal(), r->MaxVal());
  const double lo2 = std::min(r->MinValEx(), r->MaxValEx());
  const double hi2 = std::max(r->MinValEx(), r->MaxValEx());
  const double eps = std::max({(hi1 - lo1) / 1e12, (hi2 - lo2) / 1e15, 0.0});
  const auto fieldValue = [this](IGIS_Shape* s, std::int32_t id) { return GetFieldValue(s, id); };
  const auto fieldLookup = [this](const std::string& name) { return FindField(name); };

  TGIS_SqlQuery* expression = r->Expression();
  if (expression != nullptr && !expression->QueryText().empty()) {
    try {
      double m = r->Zones() != 0 ? lo1 : lo2;
      double o = r->Zones() != 0 ? hi1 : hi2;
      if (r->ZonesEx() != 0) {
        m = std::min(lo2, m);
        o = std::max(hi2, o);
      }
      // A value that cannot be read (no number, an empty field) is not a
      // value of the scale: it takes the defaults, or hides the shape when a
      // default is itself a renderer marker.
      double t = value;
      if (shape != nullptr)
        t = expression->ExecuteAsNumber(shape, std::numeric_limits<double>::quiet_NaN(), fieldValue, fieldLookup);
      if (!std::isfinite(t)) throw RenderFailure{};
      if (m - eps < t && t < o + eps) {
        TRange range;
        std::int32_t zones = 0;
        double shift = 0;
        if (lo1 - eps < t && t < hi1 + eps) {
          zones = r->Zones();
          range.startColor = r->StartColor();
          range.endColor = r->EndColor();
          range.startSize = r->StartSize();
          range.endSize = r->EndSize();
          if (zones < 0) {
            shift = lo1 >= 1 ? 0 : 1 - lo1;
            range.m = Log10(lo1 + shift);
            range.o = Log10(hi1 + shift);
          } else {
            range.m = lo1;
            range.o = hi1;
          }
        } else {
          zones = r->ZonesEx();
          range.startColor = r->StartColorEx();
          range.endColor = r->EndColorEx();
          range.startSize = r->StartSizeEx();
          range.endSize = r->EndSizeEx();
          if (zones < 0) {
            // Mirrored, so that the value nearest zero starts the scale.
            shift = -hi2 >= 1 ? 0 : hi2 + 1;
            range.m = Log10(shift - hi2);
            range.o = Log10(shift - lo2);
            t = t - lo2 - hi2;
          } else {
            range.m = lo2;
            range.o = hi2;
          }
        }
        if (zones != 0) {
          if (zones < 0) {
            t += shift;
            if (t >= range.m)
              t = t > 0 && std::isfinite(t) ? std::log10(t) : range.m;
            else
              t = range.m;
          }
          colour = ColorAt(range, t, r->ColorDefault());
          size = SizeAt(range, t, r->SizeDefault());
        }
      }
    } catch (const RenderFailure&) {
      if (r->SizeDefault() == GIS_RENDER_SIZE || r->ColorDefault() == GIS_RENDER_COLOR) return false;
      size = r->SizeDefault();
      colour = r->ColorDefault();
    }
  }

  // Chart values per shape. The chart is backed up first, so that the
  // section keeps the values the user gave it.
  if (!r->Chart().empty() && shape != nullptr) {
    TGIS_ParamsChart* chart = section->GetChart();
    BackupChart->AssignValues(*chart);
    backedUp_[gisParamsChart] = true;
    std::vector<double> values;
    if (const auto* queries = r->ChartQueries()) {
      values.reserve(queries->size());
      for (const auto& q : *queries)
        values.push_back(q ? q->ExecuteAsNumber(shape, 0, fieldValue, fieldLookup) : GIS_CHART_NO_VALUE);
    }
    chart->Values = std::move(values);
  }

  // Each renderer marker takes the computed value; a params object is backed
  // up before its first change only.
  const auto backup = [this](TGIS_ParamsKind kind, TGIS_ParamsVector& store, TGIS_ParamsVector& params) {
    if (backedUp_[kind]) return;
    store.AssignValues(params);
    backedUp_[kind] = true;
  };
  const auto renderColor = [&](TColor held) { return GisRenderedColor(held, colour); };

  TGIS_ParamsLine* line = section->GetLine();
  if (line->Width() == GIS_RENDER_SIZE || line->OutlineWidth() == GIS_RENDER_SIZE ||
      line->Color() == GIS_RENDER_COLOR || line->OutlineColor() == GIS_RENDER_COLOR) {
    backup(gisParamsLine, *BackupLine, *line);
    if (line->Width() == GIS_RENDER_SIZE) line->SetWidth(size);
    if (line->OutlineWidth() == GIS_RENDER_SIZE) line->SetOutlineWidth(size);
    line->SetColor(renderColor(line->Color()));
    line->SetOutlineColor(renderColor(line->OutlineColor()));
  }
  TGIS_ParamsArea* area = section->GetArea();
  if (area->OutlineWidth() == GIS_RENDER_SIZE || area->Color() == GIS_RENDER_COLOR ||
      area->OutlineColor() == GIS_RENDER_COLOR) {
    backup(gisParamsArea, *BackupArea, *area);
    if (area->OutlineWidth() == GIS_RENDER_SIZE) area->SetOutlineWidth(size);
    area->SetColor(renderColor(area->Color()));
    area->SetOutlineColor(renderColor(area->OutlineColor()));
  }
  TGIS_ParamsMarker* marker = section->GetMarker();
  if (marker->Size() == GIS_RENDER_SIZE || marker->OutlineWidth() == GIS_RENDER_SIZE ||
      marker->Color() == GIS_RENDER_COLOR || marker->OutlineColor() == GIS_RENDER_COLOR) {
    backup(gisParamsMarker, *BackupMarker, *marker);
    if (marker->Size() == GIS_RENDER_SIZE) marker->SetSize(size);
    if (marker->OutlineWidth() == GIS_RENDER_SIZE) marker->SetOutlineWidth(size);
    marker->SetColor(renderColor(marker->Color()));
    marker->SetOutlineColor(renderColor(marker->OutlineColor()));
  }
  TGIS_ParamsLabel* label = section->GetLabel();
  if (label->OutlineWidth() == GIS_RENDER_SIZE || label->Font.Size == GIS_RENDER_SIZE ||
      label->Color() == GIS_RENDER_COLOR || label->OutlineColor() == GIS_RENDER_COLOR ||
      label->Font.Color == GIS_RENDER_COLOR) {
    backup(gisParamsLabel, *BackupLabel, *label);
    if (label->OutlineWidth() == GIS_RENDER_SIZE) label->SetOutlineWidth(size);
    if (label->Font.Size == GIS_RENDER_SIZE) label->Font.Size = size;
    label->SetColor(renderColor(label->Color()));
    label->SetOutlineColor(renderColor(label->OutlineColor()));
    label->Font.Color = renderColor(label->Font.Color);
  }
  TGIS_ParamsChart* chart = section->GetChart();
  if (chart->Size() == GIS_RENDER_SIZE) {
    backup(gisParamsChart, *BackupChart, *chart);
    chart->SetSize(size);
  }
  return true;
}

void TGIS_LayerVector::RestoreRenderer() {
  TGIS_ParamsSectionVector* section = renderedSection_;
  renderedSection_ = nullptr;
  if (section == nullptr) return;
  // Plain copies into the section's own objects (no copy for a shape).
  if (backedUp_[gisParamsLine]) section->GetLine()->AssignValues(*BackupLine);
  if (backedUp_[gisParamsArea]) section->GetArea()->AssignValues(*BackupArea);
  if (backedUp_[gisParamsMarker]) section->GetMarker()->AssignValues(*BackupMarker);
  if (backedUp_[gisParamsLabel]) section->GetLabel()->AssignValues(*BackupLabel);
  if (backedUp_[gisParamsChart]) section->GetChart()->AssignValues(*BackupChart);
  std::fill(std::begin(backedUp_), std::end(backedUp_), false);
}

// ---------------------------------------------------------------------------
// Legend zones
// ---------------------------------------------------------------------------

namespace {

// The legend text of a zone's value at the decimals its step asks for.
std::string ZoneLegend(double value, double step, std::int32_t round) {
  std::int32_t d = 8;
  if (round != 0) {
    d = round < 0 ? round + 1 : round;
  } else if (step > 0) {
    const double l = RoundEven(std::log10(step) - 1);
    if (!std::isfinite(l) || std::fabs(l) > 300) return "#ERR";
    d = -static_cast<std::int32_t>(l);
  }
  if (std::abs(d) > 300) return "#ERR";
  double v = value;
  if (d < 0) {
    const double unit = std::pow(10.0, -d);
    v = RoundEven(value / unit) * unit;
  } else if (d == 0) {
    v = RoundEven(value);
  } else {
    const double scale = std::pow(10.0, d);
    const double scaled = value * scale;
    // Past the digits a double holds, rounding changes nothing.
    v = std::isfinite(scaled) && std::fabs(scaled) < 1e15 ? RoundEven(scaled) / scale : value;
  }
  if (!std::isfinite(v)) return "#ERR";
  char buf[512];
  const int decimals = d < 1 ? 0 : std::min(d, 8);
  const int n = std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  if (n < 0 || n >= static_cast<int>(sizeof buf)) return "#ERR";
  // No negative zero in a legend.
  std::string text(buf);
  if (text[0] == '-' && text.find_first_not_of("-0.") == std::string::npos) text.erase(0, 1);
  return text;
}

}  // namespace

void TGIS_LayerVector::GetRenderZoneParams(std::int32_t n, TGIS_ParamsSectionVector& section) {
  TGIS_ParamsSectionVector* current = GetParams();
  TGIS_ParamsRender* r = current->GetRender();
  double value = 0;
  double step1 = kNoValue;
  double step2 = kNoValue;

  const auto logZone = [](double a, double b, std::int32_t zones, std::int32_t j) {
    return std::pow(10.0, a + (b - a) / zones * j);
  };
  if (n > 0) {
    const std::int32_t zones = r->Zones();
    if (zones == 0 || n > std::abs(zones) + 1) return;
    const std::int32_t k = n - 1;
    if (zones < 0) {
      const std::int32_t z = std::abs(zones);
      const double shift = r->MinVal() >= 1 ? 0 : 1 - r->MinVal();
      const double a = std::log10(r->MinVal() + shift);
      const double b = std::log10(r->MaxVal() + shift);
      value = logZone(a, b, z, k) - shift;
      step1 = z >= 2 ? std::fabs(logZone(a, b, z, 1) - logZone(a, b, z, 0)) : 0;
    } else {
      value = r->MinVal() + (r->MaxVal() - r->MinVal()) / zones * k;
      step1 = std::fabs(r->MaxVal() - r->MinVal()) / zones;
    }
  } else if (n < 0) {
    const std::int32_t zones = r->ZonesEx();
    if (zones == 0 || -static_cast<std::int64_t>(n) > std::abs(zones)) return;
    const std::int32_t k = -n - 1;
    if (zones < 0) {
      const std::int32_t z = std::abs(zones);
      const double shift = -r->MaxValEx() >= 1 ? 0 : r->MaxValEx() + 1;
      const double a = std::log10(shift - r->MaxValEx());
      const double b = std::log10(shift - r->MinValEx());
      value = shift - logZone(a, b, z, z - k);
      step2 = z >= 2 ? std::fabs(logZone(a, b, z, 1) - logZone(a, b, z, 0)) : 0;
    } else {
      value = r->MinValEx() + (r->MaxValEx() - r->MinValEx()) / zones * k;
      step2 = std::fabs(r->MaxValEx() - r->MinValEx()) / zones;
    }
  } else {
    return;
  }

  {
    RendererScope scope(*this);
    if (ApplyRenderer(nullptr, value) && &section != current) section.Assign(*current);
  }
  const double step = std::min(step1, step2);
  const std::int32_t round = r->Round();
  std::string text = "#ERR";
  if (std::isfinite(value) && !std::isnan(step)) text = ZoneLegend(value, step, round);
  section.SetLegend(text);
}
