#pragma once
// A vector layer and its shapes as far as the styling parameters need them:
// the layer owns a section list whose selection lands in its current-section
// variable, and a shape may own a section of its own.
#include <memory>
#include <string>
#include <vector>

#include "GisIni.h"
#include "GisLayerInterfaces.h"
#include "GisParams.h"

class ParamsFakeLayer : public IGIS_LayerVector {
 public:
  explicit ParamsFakeLayer(std::string name = "roads") : name_(std::move(name)), list(&current_) {
    list.AddDefault(std::make_unique<TGIS_ParamsSectionVector>());
  }

  std::string Name() const override { return name_; }
  std::string Path() const override { return "/data/" + name_ + ".shp"; }
  std::uint32_t CapabilityFlags() const override { return 3; }
  TGIS_ParamsSectionVector*& CurrentSectionVariable() override { return current_; }
  // The current section, untagged: changes through it are for the whole layer.
  TGIS_ParamsSectionVector* GetParams() override {
    current_->Shape = nullptr;
    return current_;
  }
  std::int32_t FindField(const std::string&) override { return GIS_FIELD_ID_UNKNOWN; }
  Variant GetFieldValue(IGIS_Shape*, std::int32_t) override { return Variant(); }
  void GetFieldByUid(std::int32_t, const std::string&, Variant& value) override { value = Variant(); }

  TGIS_ParamsSectionVector* Current() const { return current_; }

 private:
  std::string name_;
  TGIS_ParamsSectionVector* current_ = nullptr;

 public:
  TGIS_ParamsList list;
};

class ParamsFakeShape : public IGIS_Shape {
 public:
  explicit ParamsFakeShape(ParamsFakeLayer& layer, std::int32_t uid = 1) : layer_(layer), uid_(uid) {}

  std::int32_t Uid() const override { return uid_; }
  TGIS_ParamsSectionVector* GetParams() override {
    TGIS_ParamsSectionVector* section = own_ ? own_.get() : layer_.GetParams();
    section->Shape = this;
    return section;
  }
  bool HasOwnParams() const override { return own_ != nullptr; }
  void SetOwnParams(TGIS_ParamsSectionVector* section) override {
    ++handedOver;
    own_.reset(section);
  }

  TGIS_ParamsSectionVector* Own() const { return own_.get(); }
  int handedOver = 0;  // SetOwnParams calls

 private:
  ParamsFakeLayer& layer_;
  std::int32_t uid_;
  std::unique_ptr<TGIS_ParamsSectionVector> own_;
};

// Every key line an object writes, in order, as a list without header.
template <class P>
std::vector<std::string> ParamsLines(P& params) {
  std::vector<std::string> lines;
  params.SaveToStrings(lines);
  return lines;
}

// The key lines a section writes (its own keys and those of its six params).
inline std::vector<std::string> SectionLines(TGIS_ParamsSection& section) {
  TGIS_Ini ini(nullptr, std::string_view());
  section.SaveToIni(ini);
  return ini.Content().SectionLines(ini.Section);
}
