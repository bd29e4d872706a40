// The item lines under the legend's rows, their samples drawn through the
// sample viewer, and the legend drawn onto a foreign device.
#include <QFontMetrics>
#include <QPainter>
#include <QPicture>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <stdexcept>

#include "Abort.h"
#include "CanvasQt.h"
#include "GisControlLegend.h"
#include "GisGDI.h"
#include "GisLayerVector.h"
#include "GisParams.h"
#include "GisShape.h"
#include "GisViewer.h"

namespace {

// Item N (from 0) of a ':'-separated text; empty beyond the last one.
std::string ItemOf(const std::string& text, std::int32_t n) {
  // Walks past n colons and returns the text up to the next colon or the end: for "a:b:c", n = 1
  // gives "b" and n = 3 gives "" because the third colon is never found.
  std::size_t start = 0;
  for (std::int32_t i = 0; i < n; ++i) {
    const std::size_t colon = text.find(':', start);
    if (colon == std::string::npos) return std::string();
    start = colon + 1;
  }
  const std::size_t end = text.find(':', start);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::int32_t ItemCount(const std::string& text) {
  // Counts colon-separated items: an empty text has none, otherwise there is one more than there
  // are colons, so "::" counts 3 (empty) items.
  return text.empty() ? 0 : static_cast<std::int32_t>(std::count(text.begin(), text.end(), ':')) + 1;
}

// Builds a sample layer that supports only the given type and holds one shape with a single point
// at the origin; Reshape later replaces that shape's geometry.
TGIS_LayerVector* NewSampleLayer(const char* name, TGIS_ShapeType type) {
  auto* layer = new TGIS_LayerVector();
  layer->SetName(name);
  layer->UseConfig = false;
  layer->Setup();
  layer->SupportedTypes = GisShapeTypeBit(type);
  layer->IsOpened = true;
  TGIS_Shape* shape = layer->CreateShape(type);
  shape->Lock(2);
  shape->AddPart();
  shape->AddPoint(GisMakePoint(0, 0));
  shape->Unlock();
  layer->RecalcExtent();
  return layer;
}

void Reshape(TGIS_LayerVector& layer, std::initializer_list<TGIS_Point> points) {
  // Rebuilds shape 1 from the given points; when the layer has no such shape, nothing changes. The
  // extent is recalculated afterwards so the viewer's full extent covers the new geometry.
  TGIS_Shape* shape = layer.GetShape(1);
  if (shape == nullptr) return;
  shape->Reset();
  shape->Lock(2);
  shape->AddPart();
  for (const TGIS_Point& p : points) shape->AddPoint(p);
  shape->Unlock();
  layer.RecalcExtent();
}

// Where a feature kind draws through the renderer: one of its sizes or
// colours is the renderer marker.
bool HoldsRenderMarker(const TGIS_ParamsFeature& params, T_LegendItemKind kind) {
  // Outline width, colour and outline colour apply to every kind; a marker's size and a line's
  // width are checked only for those kinds, so an area or label is rendered only through the first
  // three.
  if (params.OutlineWidth() == GIS_RENDER_SIZE) return true;
  if (params.Color() == GIS_RENDER_COLOR || params.OutlineColor() == GIS_RENDER_COLOR) return true;
  if (kind == gisLegendItemMarker) return static_cast<const TGIS_ParamsMarker&>(params).Size() == GIS_RENDER_SIZE;
  if (kind == gisLegendItemLine) return static_cast<const TGIS_ParamsLine&>(params).Width() == GIS_RENDER_SIZE;
  return false;
}

}  // namespace

// ===========================================================================
// The sample viewer
// ===========================================================================

T_LegendSampleViewer::T_LegendSampleViewer() : TGIS_ViewerWMF(nullptr, 0, 0) {
  // The four sample layers are added to this viewer, and ShowOnly activates one of them per item.
  // PixelLayer is a polygon layer used for the samples of non-vector sections.
  SetIncrementalPaint(false);
  PointLayer = NewSampleLayer("gisShapeTypePoint", gisShapeTypePoint);
  ArcLayer = NewSampleLayer("gisShapeTypeArc", gisShapeTypeArc);
  PolygonLayer = NewSampleLayer("gisShapeTypePolygon", gisShapeTypePolygon);
  PixelLayer = NewSampleLayer("gisShapeTypePixel", gisShapeTypePolygon);
  for (TGIS_LayerVector* layer : {PointLayer, ArcLayer, PolygonLayer, PixelLayer}) Add(layer);
}

TGIS_GDI* T_LegendSampleViewer::GetGDI() {
  TGIS_GDI* gdi = TGIS_ViewerWMF::GetGDI();
  // The metafile's own resolution is the screen's; samples are drawn for the
  // legend's canvas.
  if (gdi != nullptr && gdi->Font().GetPixelsPerInch() != FontPpi) gdi->Font().SetPixelsPerInch(FontPpi);
  return gdi;
}

void T_LegendSampleViewer::ShowOnly(TGIS_LayerVector* layer) {
  // Activates exactly the given layer; a layer that is not one of the four leaves all of them
  // inactive.
  for (TGIS_LayerVector* l : {PointLayer, ArcLayer, PolygonLayer, PixelLayer}) l->Active = l == layer;
}

// Sizes the metafile to a 2h by h box and reshapes the samples to match: for h = 16 the box is 32
// by 16, the arc runs diagonally from (-32,-16) to (32,16), the polygon is a triangle and the
// pixel a closed rectangle. The extent, centre and zoom are set only after the geometry changes.
void T_LegendSampleViewer::Reshape(std::int32_t h) {
  Metafile().SetWidth(2 * h);
  Metafile().SetHeight(h);
  const double x = 2.0 * h;
  const double y = h;
  ::Reshape(*ArcLayer, {GisMakePoint(-x, -y), GisMakePoint(x, y)});
  ::Reshape(*PolygonLayer, {GisMakePoint(-x, -y), GisMakePoint(x, y), GisMakePoint(x, -y), GisMakePoint(-x, -y)});
  ::Reshape(*PixelLayer, {GisMakePoint(-x, -y), GisMakePoint(-x, y), GisMakePoint(x, y), GisMakePoint(x, -y),
                          GisMakePoint(-x, -y)});
  RecalcExtent();
  FullExtent();
  SetCenter(GisMakePoint(0, 0));
  // Each sample then fills the box edge to edge.
  SetZoom(GetZoom() * 20000);
}

void TGIS_ControlLegend::PrepareSampleGeometry() {
  const std::int32_t h = SampleHeight();
  // Sample geometry is rebuilt only when the sample height changes or redoSamples_ asks for it;
  // DrawTo sets that flag on entry and again on exit.
  if (h == sampleBox_ && !redoSamples_) return;
  sampleBox_ = h;
  redoSamples_ = false;
  sampleViewer_->FontPpi = PixelsPerInch();
  // A height of 0 or less is still recorded but leaves the geometry as it was.
  if (h > 0) sampleViewer_->Reshape(h);
}

// ===========================================================================
// Building the items of a row
// ===========================================================================

void T_LegendLayer::AddFeatureItems(T_LegendItemKind kind, std::int32_t section, bool rendered, std::int32_t zones,
                                    std::int32_t zonesEx) {
  // An unrendered feature gets a single item with zone 0. A rendered one gets the second range
  // first, as negative zones -1 to -|zonesEx|, then the positive zones. For example, the wizard's
  // logarithmic zones = -5 with zonesEx = 0 gives zones 1 to 6 for an area and 1 to 5 for a
  // marker.
  if (!rendered) {
    Items.push_back(std::make_unique<T_LegendItem>(this, kind, section, 0, 0));
    return;
  }
  for (std::int32_t z = 1; z <= std::abs(zonesEx); ++z)
    Items.push_back(std::make_unique<T_LegendItem>(this, kind, section, -z, 0));
  // Areas show one class more: the values past the end of the first range.
  const std::int32_t first = std::abs(zones) + (kind == gisLegendItemArea ? 1 : 0);
  for (std::int32_t z = 1; z <= first; ++z)
    Items.push_back(std::make_unique<T_LegendItem>(this, kind, section, z, 0));
}

// Appends the items of each section in list order. Within a vector section the order is marker,
// line, area, chart and then label, so the legend lists them in that order.
void T_LegendLayer::BuildItems() {
  auto* layer = dynamic_cast<TGIS_LayerVector*>(GetLayer());
  // Layers of other kinds (rasters) are not part of this system.
  if (layer == nullptr || !layer->ParamsList) return;
  TGIS_ParamsList& list = *layer->ParamsList;
  const TGIS_ShapeTypes supported = layer->SupportedTypes;
  for (std::int32_t i = 0; i < list.Count(); ++i) {
    TGIS_ParamsSection* plain = list.GetItem(i);
    auto* section = dynamic_cast<TGIS_ParamsSectionVector*>(plain);
    // A section that is not a vector section gets one section item, drawn later with the pixel
    // sample.
    if (section == nullptr) {
      Items.push_back(std::make_unique<T_LegendItem>(this, gisLegendItemSection, i, 0, 0));
      continue;
    }
    if (!section->Visible()) continue;

    // The objects a section does not hold yet keep their defaults (no legend).
    const auto* render = static_cast<TGIS_ParamsRender*>(section->Held(gisParamsRender));
    const bool expression = render != nullptr && !render->GetExpression().empty();
    const std::int32_t zones = render != nullptr ? render->Zones() : 0;
    const std::int32_t zonesEx = render != nullptr ? render->ZonesEx() : 0;
    // Classes are shown only when the renderer has an expression and at least one zone count is
    // non-zero; otherwise every feature shows as a single plain item.
    const bool classes = expression && (zones != 0 || zonesEx != 0);
    const auto feature = [&](TGIS_ParamsKind kind) {
      return static_cast<TGIS_ParamsFeature*>(section->Held(kind));
    };
    const auto addFeature = [&](TGIS_ParamsKind params, T_LegendItemKind kind) {
      const TGIS_ParamsFeature* f = feature(params);
      if (f == nullptr || !f->ShowLegend()) return;
      AddFeatureItems(kind, i, classes && HoldsRenderMarker(*f, kind), zones, zonesEx);
    };

    // Marker, line and area items appear only for the shape types the layer supports. A label item
    // is added whatever the types.
    if (supported & (GisShapeTypeBit(gisShapeTypePoint) | GisShapeTypeBit(gisShapeTypeMultiPoint)))
      addFeature(gisParamsMarker, gisLegendItemMarker);
    if (supported & GisShapeTypeBit(gisShapeTypeArc)) addFeature(gisParamsLine, gisLegendItemLine);
    if (supported & GisShapeTypeBit(gisShapeTypePolygon)) addFeature(gisParamsArea, gisLegendItemArea);

    if (const auto* chart = static_cast<TGIS_ParamsChart*>(feature(gisParamsChart));
        chart != nullptr && chart->ShowLegend() && render != nullptr && !render->Chart().empty()) {
      // A chart sized by the renderer gets one item per zone (negative zones first), each with
      // chart value 2.
      if (chart->Size() == GIS_RENDER_SIZE && classes) {
        for (std::int32_t z = 1; z <= std::abs(zonesEx); ++z)
          Items.push_back(std::make_unique<T_LegendItem>(this, gisLegendItemChart, i, -z, 2));
        for (std::int32_t z = 1; z <= std::abs(zones); ++z)
          Items.push_back(std::make_unique<T_LegendItem>(this, gisLegendItemChart, i, z, 2));
      }
      // Then one item is added per non-empty chart value from index 2 on: for "a:b:x::y", items 2
      // ("x") and 4 ("y") are added, and the empty item 3 is skipped.
      const std::string& values = render->Chart();
      for (std::int32_t v = 2; v < ItemCount(values); ++v)
        if (!ItemOf(values, v).empty())
          Items.push_back(std::make_unique<T_LegendItem>(this, gisLegendItemChart, i, 0, v));
    }

    addFeature(gisParamsLabel, gisLegendItemLabel);
  }
}

// ===========================================================================
// One item
// ===========================================================================

T_LegendItem::T_LegendItem(T_LegendLayer* row, T_LegendItemKind kind, std::int32_t section, std::int32_t zone,
                           std::int32_t chartValue)
    : Row(row), Section(section), Zone(zone), ChartValue(chartValue), Kind(kind) {
  // Each item is prepared as soon as it is built, so its sample and height follow the legend's
  // state at that moment, such as the device mode that DrawTo sets before BuildRows.
  Prepare();
}

T_LegendItem::~T_LegendItem() = default;

namespace {

// The viewer's scale; 0 when it has no mapping to measure with.
double ScaleOf(TGIS_Viewer& viewer) {
  // EAbort means the viewer cannot measure; the 0 returned is then compared against the section's
  // scale limits like any other value.
  try {
    return viewer.GetScale();
  } catch (const EAbort&) {
    return 0;
  }
}

double ZoomExOf(TGIS_Viewer& viewer) {
  try {
    return viewer.GetZoomEx();
  } catch (const EAbort&) {
    return 0;
  }
}

}  // namespace

// Height is reset first: any early return leaves it at 0, and Draw then skips the item, so
// out-of-range items vanish without being removed.
void T_LegendItem::Prepare() {
  TGIS_ControlLegend& legend = *Row->Legend;
  legend.PrepareSampleGeometry();
  Height = 0;
  SampleMetafile.reset();
  SampleBitmap = QImage();
  TGIS_LayerAbstract* layer = Row->GetLayer();
  TGIS_Viewer* viewer = legend.GetGIS_Viewer();
  if (layer == nullptr || viewer == nullptr || !layer->ParamsList) return;
  TGIS_ParamsList& list = *layer->ParamsList;
  if (Section < 0 || Section >= list.Count()) return;
  TGIS_ParamsSection* section = list.GetItem(Section);

  const double scale = ScaleOf(*viewer);
  if (Kind == gisLegendItemSection) {
    // A section item is checked against the layer's current Params when there is one, and
    // otherwise against its own section; the other kinds are checked against their own section's
    // zoom and scale.
    TGIS_ParamsSection* current = layer->Params != nullptr ? layer->Params : section;
    if (scale < current->MinScale() || scale > current->MaxScale()) return;
    Caption = section->Legend();
  } else {
    const double zoom = ZoomExOf(*viewer);
    if (zoom < section->MinZoom() || zoom > section->MaxZoom()) return;
    if (scale < section->MinScale() || scale > section->MaxScale()) return;
    Caption = section->Legend();
  }

  // The sample: the fitting sample layer alone, styled as this line shows it.
  T_LegendSampleViewer& samples = legend.SampleViewer();
  TGIS_LayerVector* sample = samples.PointLayer;
  if (Kind == gisLegendItemSection)
    sample = samples.PixelLayer;
  else if (Kind == gisLegendItemLine)
    sample = samples.ArcLayer;
  else if (Kind == gisLegendItemArea)
    sample = samples.PolygonLayer;
  samples.ShowOnly(sample);
  const std::int32_t h = legend.SampleHeight();
  // Only vector sections restyle the sample layer; other sections are painted with whatever
  // parameters that layer already holds.
  if (auto* vector = dynamic_cast<TGIS_ParamsSectionVector*>(section); vector != nullptr)
    CopySection(*sample, *vector, h);
  samples.FontPpi = legend.PixelsPerInch();
  samples.SetColor(legend.GetColor());

  if (h > 0) {
    try {
      // Paint errors are swallowed, so the metafile copied next may be blank.
      samples.Paint();
    } catch (const std::exception&) {
      // A sample that cannot be drawn stays blank; the legend still lists it.
    }
    SampleMetafile = std::make_unique<TGIS_Metafile>();
    SampleMetafile->Assign(samples.Metafile());
    const QColor background = QColorOf(legend.GetColor());
    SampleBitmap = QImage(2 * h, h, QImage::Format_ARGB32);
    SampleBitmap.fill(background);
    QPainter painter(&SampleBitmap);
    painter.drawPicture(0, 0, SampleMetafile->Picture());
    painter.end();
    // The legend's colour is the bitmap's transparent colour, so that the
    // selected row's background shows around the sample.
    const QRgb clear = background.rgb() & RGB_MASK;
    for (int y = 0; y < SampleBitmap.height(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(SampleBitmap.scanLine(y));
      for (int x = 0; x < SampleBitmap.width(); ++x)
        if ((line[x] & RGB_MASK) == clear) line[x] = clear;
    }
  }

  const QFontMetrics metrics(legend.SubtitleFont());
  // The line is as tall as the taller of the sample and the subtitle font, plus one pixel: h = 16
  // with a font height of 15 gives 17.
  Height = std::max(h, static_cast<std::int32_t>(metrics.height())) + 1;
}

void T_LegendItem::CopySection(TGIS_LayerVector& sample, TGIS_ParamsSectionVector& section, std::int32_t h) {
  TGIS_ParamsSectionVector* params = sample.GetParams();
  // After the copy, the query, the zoom and scale limits and the label text are cleared, so the
  // single sample shape always draws and shows no label unless this is a label item.
  params->Assign(section);
  params->SetQuery("");
  params->SetMinZoom(0);
  params->SetMaxZoom(GIS_PARAMS_NO_LIMIT);
  params->SetMinScale(0);
  params->SetMaxScale(GIS_PARAMS_NO_LIMIT);
  TGIS_ParamsLabel* label = params->GetLabel();
  label->SetField("");
  label->SetValue("");
  label->SetAllocator(false);

  // The zone styling is applied before the chart and label adjustments below, so those override
  // what the renderer sets.
  if (Zone != 0) {
    // The section as the renderer styles this class.
    std::unique_ptr<TGIS_ParamsSectionVector> zone = params->CreateCopyAs<TGIS_ParamsSectionVector>();
    sample.GetRenderZoneParams(Zone, *zone);
    params->Assign(*zone);
    Caption = zone->Legend();
  }

  TGIS_ParamsChart* chart = params->GetChart();
  if (Kind == gisLegendItemChart) {
    if (Zone == 0) Caption = ItemOf(chart->Legend(), ChartValue);
    params->GetMarker()->SetSize(0);
    // Only the value in question has a value; a pie gets a last share of 1
    // so that its value shows as a part of a whole.
    std::string values = "::";
    // Item ChartValue receives "2" and every other item stays empty: for ChartValue 3 the text
    // becomes ":::2:::::::". A pie then gets "1" appended as item 10.
    for (std::int32_t i = 1; i <= 8; ++i) {
      if (i + 1 == ChartValue) values += "2";
      values += ":";
    }
    if (chart->Style() == gisChartStylePie) values += "1";
    params->GetRender()->SetChart(values);
    // A renderer-sized chart is given the size 2 - h instead: -14 for h = 16.
    if (chart->Size() == GIS_RENDER_SIZE) chart->SetSize(2 - h);
  } else {
    chart->SetSize(0);
  }

  // For a label item every line, outline, marker and area fill is switched off, so only the
  // centred "Test" label is drawn.
  if (Kind == gisLegendItemLabel) {
    params->GetLine()->SetWidth(0);
    for (TGIS_ParamsFeature* f : {static_cast<TGIS_ParamsFeature*>(params->GetLine()),
                                  static_cast<TGIS_ParamsFeature*>(params->GetArea()),
                                  static_cast<TGIS_ParamsFeature*>(params->GetMarker()),
                                  static_cast<TGIS_ParamsFeature*>(label)})
      f->SetOutlineWidth(0);
    params->GetMarker()->SetSize(0);
    params->GetArea()->SetPattern(bsClear);
    label->SetPosition(static_cast<TGIS_LabelPositions>(1u << gisLabelPositionMiddleCenter));
    if (label->Alignment() == gisLabelAlignmentFollow) {
      label->SetAlignment(gisLabelAlignmentSingle);
      label->SetPattern(bsClear);
      label->SetOutlineWidth(0);
    }
    label->SetValue("Test");
  }
}

// Items with no height are skipped. The sample is centred vertically in a 2h by h box, and the
// caption follows after the legend's spacing, with its baseline centred too.
void T_LegendItem::Draw(QPainter& painter, std::int32_t x, std::int32_t top, const QRect& clip) {
  if (Height <= 0) return;
  TGIS_ControlLegend& legend = *Row->Legend;
  const std::int32_t h = legend.SampleHeight();
  const std::int32_t sampleWidth = 2 * h;
  const QRect box(x, top + (Height - h) / 2, sampleWidth, h);

  painter.save();
  // The sample is clipped to its box within the caller's clip; the wider clip comes back only for
  // the text.
  painter.setClipRect(box.intersected(clip));
  // A device draws the vector metafile, so scaling keeps it sharp. The screen draws the bitmap
  // with its transparent background.
  if (legend.IsDrawingToDevice()) {
    if (SampleMetafile) painter.drawPicture(box.topLeft(), SampleMetafile->Picture());
  } else if (!SampleBitmap.isNull()) {
    painter.drawImage(box.topLeft(), SampleBitmap);
  }
  painter.setClipRect(clip);
  const QFont font = legend.SubtitleFont();
  const QFontMetrics metrics(font);
  painter.setFont(font);
  painter.setPen(Qt::black);
  const std::int32_t textTop = top + (Height - metrics.height()) / 2;
  painter.drawText(x + sampleWidth + legend.SpacingPixels(), textTop + metrics.ascent(),
                   QString::fromStdString(Caption));
  painter.restore();
}

// ===========================================================================
// Drawing onto a foreign device
// ===========================================================================

void TGIS_ControlLegend::DrawTo(QPainter* painter, std::int32_t ppi, const QRect& rect) {
  // Nothing is drawn without a painter, a viewer or layers.
  if (painter == nullptr || viewer_ == nullptr || viewer_->LayerCount() == 0) return;
  const TColor savedColor = color_;
  const std::int32_t savedPpi = devicePpi_;
  // Puts back the screen colour and resolution and rebuilds rows, scroll range and display. It
  // runs on both the normal and the exception path, so the control never stays in device mode.
  const auto restore = [&] {
    drawingToDevice_ = false;
    devicePpi_ = savedPpi;
    color_ = savedColor;
    redoSamples_ = true;
    BuildRows();
    UpdateScrollRange();
    Invalidate();
  };
  drawingToDevice_ = true;
  // A resolution of 0 or less falls back to 96.
  devicePpi_ = ppi > 0 ? ppi : 96;
  // A device canvas starts with a white brush.
  color_ = 0xFFFFFF;
  redoSamples_ = true;
  try {
    // Rows and items are rebuilt under the device settings, which makes each item prepare a
    // metafile at the device resolution.
    BuildRows();
    painter->save();
    painter->setClipRect(rect);
    std::int32_t top = rect.top();
    for (const auto& row : rows_) {
      const TGIS_LayerAbstract* layer = row->GetLayer();
      // Rows of inactive layers, and rows with no items, take no space on the device.
      if (layer == nullptr || !layer->Active || row->Items.empty()) continue;
      row->Draw(*painter, rect, top, false);
      top += row->Height();
    }
    painter->restore();
  } catch (...) {
    restore();
    throw;
  }
  restore();
}

void TGIS_ControlLegend::DrawToMetafile(TGIS_Metafile& metafile) {
  // The metafile spans the viewport's width and the full content height, not only the part
  // scrolled into view.
  const std::int32_t width = viewport()->width();
  const std::int32_t height = ContentHeight();
  metafile.SetWidth(width);
  metafile.SetHeight(height);
  QPainter* canvas = metafile.GetCanvas();
  DrawTo(canvas, PixelsPerInch(), QRect(0, 0, width, height));
  // The canvas is closed only after DrawTo returns; if DrawTo throws, the exception passes through
  // without closing it.
  metafile.CloseCanvas();
}

void TGIS_ControlLegend::CopyToClipboard() {
  // The legend goes to the clipboard as a metafile drawn at the control's own resolution.
  TGIS_Metafile metafile;
  DrawToMetafile(metafile);
  metafile.SaveToClipboard();
}
