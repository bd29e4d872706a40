/*
 * Serves the query tests with an in-memory layer. AddRow gives each new row a shape whose uid
 * indexes its row. FindField turns a name into a column index, the uid id or the unknown id.
 * GetFieldValue and GetFieldByUid read cells through that id. The three callback getters wrap
 * these methods for TGIS_SqlQuery. Select runs one prepared query over every row, and lookups
 * counts FindField calls so tests can see when cached ids are resolved again.
 */
#pragma once
// A vector layer held in memory for the query tests: named columns, one row
// of variants per shape, the shape's unique id being its row number.
#include <cstdint>
#include <string>
#include <vector>

#include "GisLayerInterfaces.h"
#include "GisSqlQuery.h"

class FakeShape : public IGIS_Shape {
 public:
  explicit FakeShape(std::int32_t uid) : uid_(uid) {}
  std::int32_t Uid() const override { return uid_; }
  TGIS_ParamsSectionVector* GetParams() override { return own_; }
  bool HasOwnParams() const override { return own_ != nullptr; }
  void SetOwnParams(TGIS_ParamsSectionVector* section) override { own_ = section; }

 private:
  std::int32_t uid_;
  TGIS_ParamsSectionVector* own_ = nullptr;
};

class FakeLayer : public IGIS_LayerVector {
 public:
  explicit FakeLayer(std::vector<std::string> columns) : columns_(std::move(columns)) {}

  void AddRow(std::vector<Variant> row) {
    rows_.push_back(std::move(row));
    // The uid is the shape count before the push, so shape n carries uid n, which is the index
    // GetFieldValue later uses into rows_.
    shapes_.emplace_back(static_cast<std::int32_t>(shapes_.size()));
  }
  int RowCount() const { return static_cast<int>(rows_.size()); }
  FakeShape* Shape(int row) { return &shapes_[static_cast<std::size_t>(row)]; }
  int lookups = 0;  // FindField calls

  std::string Name() const override { return "fake"; }
  std::string Path() const override { return "/nowhere/fake.shp"; }
  std::uint32_t CapabilityFlags() const override { return 3; }
  TGIS_ParamsSectionVector*& CurrentSectionVariable() override { return section_; }
  TGIS_ParamsSectionVector* GetParams() override { return section_; }

  // Every call counts, including calls made through LookupCallback and GetFieldByUid. GIS_UID is
  // tested before the columns, so a column of that name is never returned. Otherwise the first
  // case-insensitive match wins.
  std::int32_t FindField(const std::string& name) override {
    ++lookups;
    if (GisSqlCompareTextNoCase(name, "gis_uid") == 0) return GIS_FIELD_ID_UID;
    for (std::size_t i = 0; i < columns_.size(); ++i)
      if (GisSqlCompareTextNoCase(columns_[i], name) == 0) return static_cast<std::int32_t>(i);
    return GIS_FIELD_ID_UNKNOWN;
  }
  Variant GetFieldValue(IGIS_Shape* shape, std::int32_t id) override {
    // A null shape, a negative id or an id past the last column each give an empty Variant; the
    // query treats that as the empty field value.
    if (!shape || id < 0) return Variant();
    if (id == GIS_FIELD_ID_UID) return Variant(shape->Uid());
    if (static_cast<std::size_t>(id) >= columns_.size()) return Variant();
    return rows_[static_cast<std::size_t>(shape->Uid())][static_cast<std::size_t>(id)];
  }
  void GetFieldByUid(std::int32_t uid, const std::string& name, Variant& value) override {
    FakeShape s(uid);
    // A throwaway shape carrying the uid reuses the normal lookup-and-read path. A uid outside
    // 0..RowCount()-1 gives an empty Variant without calling FindField.
    value = uid >= 0 && uid < RowCount() ? GetFieldValue(&s, FindField(name)) : Variant();
  }

  // The callbacks a layer hands to the query.
  TGIS_SqlFieldValueEvent ValueCallback() {
    // The callbacks capture this, so they are only usable while the layer lives.
    return [this](IGIS_Shape* s, std::int32_t id) { return GetFieldValue(s, id); };
  }
  TGIS_SqlFieldLookupEvent LookupCallback() {
    return [this](const std::string& n) { return FindField(n); };
  }
  TGIS_SqlFieldByUidEvent ByUidCallback() {
    return [this](std::int32_t uid, const std::string& n, Variant& v) { GetFieldByUid(uid, n, v); };
  }

  // The rows where the query holds (false as the default, as layers do).
  std::vector<int> Select(TGIS_SqlQuery& q) {
    std::vector<int> out;
    // Built once and reused for every row, so id caching inside the query is what limits FindField
    // calls.
    const auto value = ValueCallback();
    const auto lookup = LookupCallback();
    for (int r = 0; r < RowCount(); ++r)
      if (q.ExecuteAsBoolean(Shape(r), false, value, lookup)) out.push_back(r);
    return out;
  }

 private:
  std::vector<std::string> columns_;
  std::vector<std::vector<Variant>> rows_;
  std::vector<FakeShape> shapes_;
  TGIS_ParamsSectionVector* section_ = nullptr;
};
