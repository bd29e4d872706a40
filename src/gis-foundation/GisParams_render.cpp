// Thematic render parameters with their keys.
#include <string>
#include <string_view>
#include <vector>

#include "GisIni.h"
#include "GisParams.h"

namespace {

// Every expression and chart item is held as a prepared query, and its QueryText is what
// GetExpression reports.
std::unique_ptr<TGIS_SqlQuery> PrepareQuery(std::string_view text) {
  auto query = std::make_unique<TGIS_SqlQuery>();
  query->Prepare(text);  // kept whether it compiled or not
  return query;
}

}  // namespace

TGIS_ParamsRender::~TGIS_ParamsRender() = default;

std::unique_ptr<TGIS_ParamsAbstract> TGIS_ParamsRender::Create() const {
  return std::make_unique<TGIS_ParamsRender>();
}

// No stored query means no expression, reported as "".
std::string TGIS_ParamsRender::GetExpression() const { return expression_ ? expression_->QueryText() : std::string(); }

// The text goes to the writable object, so a shape-bound object changes its shape's copy.
void TGIS_ParamsRender::SetExpression(const std::string& text) {
  static_cast<TGIS_ParamsRender*>(GetWritable())->StoreExpression(text);
}

void TGIS_ParamsRender::StoreExpression(const std::string& text) {
  // The same text returns at once. Otherwise the old query is discarded and an empty text leaves
  // none, so "" clears the expression and still counts a change.
  if (expression_ && expression_->QueryText() == text) return;
  expression_.reset();
  if (!text.empty()) expression_ = PrepareQuery(text);
  Change();
}

void TGIS_ParamsRender::SetChart(const std::string& text) {
  static_cast<TGIS_ParamsRender*>(GetWritable())->StoreChart(text);
}

void TGIS_ParamsRender::StoreChart(const std::string& text) {
  // chart_ holds the text only when it had a non-empty item. After a text without one, giving the
  // same text again runs the parsing again.
  if (text == chart_) return;
  chartQueries_.reset();
  bool anyItem = false;
  if (!text.empty()) {
    chartQueries_ = std::make_unique<std::vector<std::unique_ptr<TGIS_SqlQuery>>>();
    auto& queries = *chartQueries_;
    // An empty piece between two ":" is an item; a final ":" adds none.
    std::size_t start = 0;
    // Traced examples: "a::b:" gives the query "a", a query on "0" for the empty second item, then
    // "b", and the final ':' stops the loop. "a:b::c" gives a, b, null, c.
    for (;;) {
      const std::size_t colon = text.find(':', start);
      const bool last = colon == std::string::npos;
      if (last && start == text.size() && start > 0) break;
      const std::string item = text.substr(start, last ? std::string::npos : colon - start);
      if (item.empty() && queries.size() >= 2) {
        queries.push_back(nullptr);  // a value without expression
      } else if (item.empty()) {
        queries.push_back(PrepareQuery("0"));  // the minimum and maximum always have one
      } else {
        anyItem = true;
        queries.push_back(PrepareQuery(item));  // compiling never raises
      }
      if (last) break;
      start = colon + 1;
    }
  }
  // chart_ keeps the text only if some item was non-empty; the prepared queries stay as built
  // either way.
  chart_ = anyItem ? text : std::string();
  Change();
}

// The range, size and color setters use StoreValue. Only the expression and the chart have their
// own store methods, because they rebuild queries.
void TGIS_ParamsRender::SetMinVal(double value) { StoreValue(&TGIS_ParamsRender::minVal_, value); }
void TGIS_ParamsRender::SetMaxVal(double value) { StoreValue(&TGIS_ParamsRender::maxVal_, value); }
void TGIS_ParamsRender::SetZones(std::int32_t value) { StoreValue(&TGIS_ParamsRender::zones_, value); }
void TGIS_ParamsRender::SetMinValEx(double value) { StoreValue(&TGIS_ParamsRender::minValEx_, value); }
void TGIS_ParamsRender::SetMaxValEx(double value) { StoreValue(&TGIS_ParamsRender::maxValEx_, value); }
void TGIS_ParamsRender::SetZonesEx(std::int32_t value) { StoreValue(&TGIS_ParamsRender::zonesEx_, value); }
void TGIS_ParamsRender::SetSizeDefault(std::int32_t value) { StoreValue(&TGIS_ParamsRender::sizeDefault_, value); }
void TGIS_ParamsRender::SetColorDefault(TColor value) { StoreValue(&TGIS_ParamsRender::colorDefault_, value); }
void TGIS_ParamsRender::SetStartSize(std::int32_t value) { StoreValue(&TGIS_ParamsRender::startSize_, value); }
void TGIS_ParamsRender::SetEndSize(std::int32_t value) { StoreValue(&TGIS_ParamsRender::endSize_, value); }
void TGIS_ParamsRender::SetStartColor(TColor value) { StoreValue(&TGIS_ParamsRender::startColor_, value); }
void TGIS_ParamsRender::SetEndColor(TColor value) { StoreValue(&TGIS_ParamsRender::endColor_, value); }
void TGIS_ParamsRender::SetStartSizeEx(std::int32_t value) { StoreValue(&TGIS_ParamsRender::startSizeEx_, value); }
void TGIS_ParamsRender::SetEndSizeEx(std::int32_t value) { StoreValue(&TGIS_ParamsRender::endSizeEx_, value); }
void TGIS_ParamsRender::SetStartColorEx(TColor value) { StoreValue(&TGIS_ParamsRender::startColorEx_, value); }
void TGIS_ParamsRender::SetEndColorEx(TColor value) { StoreValue(&TGIS_ParamsRender::endColorEx_, value); }
void TGIS_ParamsRender::SetRound(std::int32_t value) { StoreValue(&TGIS_ParamsRender::round_, value); }

void TGIS_ParamsRender::AssignValues(TGIS_ParamsAbstract& source) {
  // Expression and chart are rebuilt from the source's text, so this object gets its own queries.
  // Their store methods count changes, and the base counts one more. Nothing is copied when the
  // source is this object.
  if (auto* s = dynamic_cast<TGIS_ParamsRender*>(&source); s && s != this) {
    StoreExpression(s->GetExpression());
    StoreChart(s->chart_);
    minVal_ = s->minVal_;
    maxVal_ = s->maxVal_;
    zones_ = s->zones_;
    minValEx_ = s->minValEx_;
    maxValEx_ = s->maxValEx_;
    zonesEx_ = s->zonesEx_;
    sizeDefault_ = s->sizeDefault_;
    colorDefault_ = s->colorDefault_;
    startSize_ = s->startSize_;
    endSize_ = s->endSize_;
    startColor_ = s->startColor_;
    endColor_ = s->endColor_;
    startSizeEx_ = s->startSizeEx_;
    endSizeEx_ = s->endSizeEx_;
    startColorEx_ = s->startColorEx_;
    endColorEx_ = s->endColorEx_;
    round_ = s->round_;
  }
  TGIS_ParamsVector::AssignValues(source);
}

// The expression is saved as the prepared query's text. The chart is saved as chart_, which is
// empty when it held no non-empty item.
void TGIS_ParamsRender::Keys(TGIS_ParamsKeys& k) {
  k.Text("Expression", GetExpression(), [this](const std::string& v) { SetExpression(v); });
  k.Text("Chart", chart_, [this](const std::string& v) { SetChart(v); });
  k.Float("MinVal", minVal_, [this](double v) { SetMinVal(v); });
  k.Float("MaxVal", maxVal_, [this](double v) { SetMaxVal(v); });
  k.Integer("Zones", zones_, [this](std::int32_t v) { SetZones(v); });
  k.Float("MinValEx", minValEx_, [this](double v) { SetMinValEx(v); });
  k.Float("MaxValEx", maxValEx_, [this](double v) { SetMaxValEx(v); });
  k.Integer("ZonesEx", zonesEx_, [this](std::int32_t v) { SetZonesEx(v); });
  k.Integer("SizeDefault", sizeDefault_, [this](std::int32_t v) { SetSizeDefault(v); });
  k.Color("ColorDefault", colorDefault_, [this](TColor v) { SetColorDefault(v); });
  k.Integer("StartSize", startSize_, [this](std::int32_t v) { SetStartSize(v); });
  k.Integer("EndSize", endSize_, [this](std::int32_t v) { SetEndSize(v); });
  k.Color("StartColor", startColor_, [this](TColor v) { SetStartColor(v); });
  k.Color("EndColor", endColor_, [this](TColor v) { SetEndColor(v); });
  k.Integer("StartSizeEx", startSizeEx_, [this](std::int32_t v) { SetStartSizeEx(v); });
  k.Integer("EndSizeEx", endSizeEx_, [this](std::int32_t v) { SetEndSizeEx(v); });
  k.Color("StartColorEx", startColorEx_, [this](TColor v) { SetStartColorEx(v); });
  k.Color("EndColorEx", endColorEx_, [this](TColor v) { SetEndColorEx(v); });
  k.Integer("Round", round_, [this](std::int32_t v) { SetRound(v); });
}

