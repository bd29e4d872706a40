// The layer base on its own: initial values, clamps, names, code pages,
// extent bookkeeping, projection ownership, sections for the scale and the
// drawing order.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "Assert.h"
#include "GisLayer.h"
#include "GisParams.h"
#include "GisProjections.h"
#include "GisResource.h"
#include "GisSqlQuery.h"
#include "TestViewer.h"
#include "common/QuietLayer.h"

namespace {

using orvane_test::TestViewer;

// The drawing slots as no-ops, so that the base can be tested on its own.
class PlainLayer : public orvane_test::QuietLayer {
 public:
  // An empty name skips SetName, so the layer keeps the name it starts with, which InitialValues
  // expects to be the empty string.
  explicit PlainLayer(const std::string& name = std::string()) {
    if (!name.empty()) SetName(name);
  }
};

// Gives the names in the viewer's list order, where index 0 is the bottom of the drawing order.
// DrawingOrder compares its expected orders against this.
std::vector<std::string> Names(const TestViewer& viewer) {
  std::vector<std::string> names;
  for (const TGIS_LayerAbstract* l : viewer.Layers) names.push_back(l->Name());
  return names;
}

// The state of a fresh layer that belongs to no viewer. Its z-order reads -1 because no viewer
// lists it, and HourglassShake reports no abort because there is no viewer to ask.
TEST(LayerBase, InitialValues) {
  PlainLayer layer;
  EXPECT_EQ(layer.Viewer, nullptr);
  EXPECT_EQ(layer.Name(), "");
  EXPECT_TRUE(GisExtentIsEmpty(layer.Extent));
  EXPECT_TRUE(GisExtentIsEmpty(layer.ProjectedExtent));
  EXPECT_EQ(layer.Units.UnitsType(), gisUnitsTypeUndefined);
  EXPECT_EQ(layer.Units.Factor(), 1);
  EXPECT_TRUE(layer.Active);
  EXPECT_FALSE(layer.HideFromLegend);
  EXPECT_TRUE(layer.UseConfig);
  EXPECT_FALSE(layer.IncrementalPaint);
  EXPECT_TRUE(layer.CachedPaint);
  EXPECT_EQ(layer.GetTransparency(), 100);
  EXPECT_EQ(layer.GetAddition(), 0);
  EXPECT_EQ(layer.DormantMode, 1);
  EXPECT_FALSE(layer.ExtentLocked);
  EXPECT_FALSE(layer.IsOpened);
  EXPECT_EQ(layer.ConfigFile, nullptr);
  EXPECT_EQ(layer.CodePage, 0);
  EXPECT_EQ(layer.Charset, 0);
  EXPECT_EQ(layer.GetProjection(), nullptr);
  ASSERT_NE(layer.ParamsList, nullptr);
  EXPECT_EQ(layer.ParamsList->Count(), 0);
  EXPECT_EQ(layer.Capabilities, 0u);
  EXPECT_FALSE(layer.IsModified);
  EXPECT_TRUE(layer.ParamsInProject);
  EXPECT_EQ(layer.GetZOrder(), -1);
  EXPECT_FALSE(layer.HourglassShake());
}

// Both setters clamp to 0..100 with no wrap-around: 150 stores 100, -5 stores 0, and the int32
// extremes store 0 and 100.
TEST(LayerBase, TransparencyAndAdditionStayWithin0To100) {
  struct Case {
    std::int32_t given;
    std::int32_t stored;
  };
  for (const Case c : {Case{150, 100}, Case{100, 100}, Case{55, 55}, Case{0, 0}, Case{-5, 0}, Case{INT32_MIN, 0},
                       Case{INT32_MAX, 100}}) {
    PlainLayer layer;
    layer.SetTransparency(c.given);
    layer.SetAddition(c.given);
    EXPECT_EQ(layer.GetTransparency(), c.stored) << c.given;
    EXPECT_EQ(layer.GetAddition(), c.stored) << c.given;
  }
}

// Uniqueness is checked only against the layers of the layer's own viewer, ignoring letter case. A
// refused name raises exception number 8 and leaves the old name in place.
TEST(LayerBase, NamesAreUniqueInAViewerIgnoringLetterCase) {
  TestViewer viewer;
  PlainLayer roads("roads"), rivers("Rivers");
  viewer.AddLayer(&roads);
  viewer.AddLayer(&rivers);
  struct Case {
    PlainLayer* layer;
    const char* name;
    bool raises;
  };
  // Setting the identical string is a no-op. Changing only the letter case raises, because the
  // case-blind search then finds the layer itself.
  const Case cases[] = {
      {&rivers, "ROADS", true},   // another layer's name in other letter case
      {&rivers, "roads", true},   // another layer's name
      {&roads, "roads", false},   // the very same string: nothing happens
      {&roads, "Roads", true},    // only the letter case: finds the layer itself
      {&rivers, "Streets", false},
  };
  for (const Case& c : cases) {
    // Kept so that the catch branch can prove a refused rename changed nothing.
    const std::string before = c.layer->Name();
    try {
      c.layer->SetName(c.name);
      EXPECT_FALSE(c.raises) << c.name;
      EXPECT_EQ(c.layer->Name(), c.name);
    } catch (const EGIS_Exception& e) {
      EXPECT_TRUE(c.raises) << c.name;
      EXPECT_EQ(e.Number, 8);
      EXPECT_EQ(std::string(e.what()), std::string("0080 Layer \"") + c.name + "\" already exist");
      EXPECT_EQ(c.layer->Name(), before);
    }
  }
  PlainLayer alone("x");
  // Without a viewer there is no list to search, so any name is taken.
  alone.SetName("roads");  // in no viewer: no check
  EXPECT_EQ(alone.Name(), "roads");
}

// A is added first and lands at list index 0, the bottom, yet its z-order is 2. Z-order 0 is
// therefore the top, and larger values go down. SetZOrder clamps out-of-range values: 10 puts B at
// the bottom and -10 puts it at the top. MoveZOrder adds to the current z-order and clamps the
// result: C at 0 moved by 5 gives 2, the bottom.
TEST(LayerBase, DrawingOrder) {
  // Each case starts from A, B, C (A at the bottom, index 0).
  struct Case {
    const char* what;
    int layer;  // 0 A, 1 B, 2 C
    bool set;   // SetZOrder, else MoveZOrder
    int value;
    std::vector<std::string> expected;
    bool changed;
  };
  const Case cases[] = {
      {"A to the top", 0, true, 0, {"B", "C", "A"}, true},
      {"C to the bottom", 2, true, 2, {"C", "A", "B"}, true},
      {"A where it is", 0, true, 2, {"A", "B", "C"}, false},
      {"B far below the bottom", 1, true, 10, {"B", "A", "C"}, true},
      {"B far above the top", 1, true, -10, {"A", "C", "B"}, true},
      {"C down by 5", 2, false, 5, {"C", "A", "B"}, true},
      {"B up by 5", 1, false, -5, {"A", "C", "B"}, true},
      {"B down by 1", 1, false, 1, {"B", "A", "C"}, true},
      {"A by 0", 0, false, 0, {"A", "B", "C"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestViewer viewer;
    PlainLayer a("A"), b("B"), cc("C");
    PlainLayer* layers[] = {&a, &b, &cc};
    for (PlainLayer* l : layers) viewer.AddLayer(l);
    EXPECT_EQ(a.GetZOrder(), 2);
    EXPECT_EQ(cc.GetZOrder(), 0);
    if (c.set)
      layers[c.layer]->SetZOrder(c.value);
    else
      layers[c.layer]->MoveZOrder(c.value);
    EXPECT_EQ(Names(viewer), c.expected);
    // LayersChanged is set only when the order really changes. Setting A's own position, or moving
    // it by 0, leaves it false.
    EXPECT_EQ(viewer.LayersChanged, c.changed);
  }
  // A layer in no viewer keeps z-order -1 whatever it is asked.
  PlainLayer alone;
  alone.SetZOrder(3);
  alone.MoveZOrder(1);
  EXPECT_EQ(alone.GetZOrder(), -1);
  // Pointing at a viewer that does not list it: the list stays as it is.
  TestViewer viewer;
  PlainLayer listed("listed");
  viewer.AddLayer(&listed);
  // The Viewer pointer is set without AddLayer, so the viewer's list does not hold this layer.
  // Both z-order calls then leave the list and LayersChanged untouched.
  alone.Viewer = &viewer;
  alone.SetZOrder(0);
  alone.MoveZOrder(-1);
  EXPECT_EQ(Names(viewer), std::vector<std::string>{"listed"});
  EXPECT_FALSE(viewer.LayersChanged);
  // Cleared because alone is destroyed after viewer, and DestructionLeavesTheViewer shows that a
  // layer's destruction reaches back into its viewer.
  alone.Viewer = nullptr;
}

// Resolution order, traced through the cases: the layer's own nonzero code page wins (1252 over
// 1250). Otherwise a viewer that lists the layer supplies its nonzero value (1250). Otherwise
// 65001 is used. The out code page follows the same path.
TEST(LayerBase, CodePagesFallBackToTheViewerThenTheSystem) {
  struct Case {
    bool inViewer;
    int layerCodePage;
    int viewerCodePage;
    int expected;
  };
  for (const Case c : {Case{false, 0, 0, 65001}, Case{true, 0, 0, 65001}, Case{true, 0, 1250, 1250},
                       Case{true, 1252, 1250, 1252}, Case{false, 437, 0, 437}}) {
    TestViewer viewer;
    PlainLayer layer;
    if (c.inViewer) viewer.AddLayer(&layer);
    viewer.CodePage = c.viewerCodePage;
    viewer.OutCodePage = c.viewerCodePage;
    layer.CodePage = c.layerCodePage;
    layer.SetOutCodePage(c.layerCodePage);
    EXPECT_EQ(layer.GetCodePage(), c.expected);
    EXPECT_EQ(layer.GetOutCodePage(), c.expected);
  }
  PlainLayer layer;
  // SetOutCodePage also derives Charset from the code page. Calling it again with the value
  // already stored skips that step, so a hand-set Charset of 77 survives.
  layer.SetOutCodePage(1251);
  EXPECT_EQ(layer.Charset, GisCharsetOfCodePage(1251));
  layer.Charset = 77;
  layer.SetOutCodePage(1251);  // unchanged: nothing happens
  EXPECT_EQ(layer.Charset, 77);
}

// SetExtent stores both Extent and ProjectedExtent and asks the viewer to recalculate once, which
// here copies the extent into the viewer. An extent equal in all four values causes no
// recalculation.
TEST(LayerBase, ExtentChangesReachTheViewerUnlessLocked) {
  TestViewer viewer;
  PlainLayer layer;
  viewer.AddLayer(&layer);
  const TGIS_Extent e = GisMakeExtent(0, 0, 10, 20);
  layer.SetExtent(e);
  EXPECT_EQ(viewer.RecalcExtentCount, 1);
  EXPECT_TRUE(GisExtentsEqual(layer.Extent, e));
  EXPECT_TRUE(GisExtentsEqual(layer.ProjectedExtent, e));
  EXPECT_TRUE(GisExtentsEqual(viewer.Extent, e));
  layer.SetExtent(e);  // equal in all four values: nothing
  EXPECT_EQ(viewer.RecalcExtentCount, 1);

  // While locked, extent changes are stored but not reported. Unlock reports once, so the count
  // goes from 1 to 2 and the viewer picks up the 30 by 30 extent.
  layer.Lock();
  EXPECT_TRUE(layer.ExtentLocked);
  layer.SetExtent(GisMakeExtent(0, 0, 30, 30));
  EXPECT_EQ(viewer.RecalcExtentCount, 1);
  layer.Unlock();
  EXPECT_FALSE(layer.ExtentLocked);
  EXPECT_EQ(viewer.RecalcExtentCount, 2);
  EXPECT_TRUE(GisExtentsEqual(viewer.Extent, GisMakeExtent(0, 0, 30, 30)));

  // An empty extent is a defined state, also for the viewer.
  layer.SetExtent(GisEmptyExtent());
  EXPECT_TRUE(GisExtentIsEmpty(layer.ProjectedExtent));
  EXPECT_TRUE(GisExtentIsEmpty(viewer.Extent));

  // Lock and Unlock without a viewer have nothing to notify and leave the projected extent as set.
  PlainLayer alone;
  alone.SetExtent(e);
  alone.Lock();
  alone.Unlock();
  EXPECT_TRUE(GisExtentsEqual(alone.GetProjectedExtent(), e));
}

// A projection that counts its destruction.
int gFreed = 0;
class CountedProjection : public TGIS_ProjectionGeodetic {
 public:
  ~CountedProjection() override { ++gFreed; }
};

// The layer owns a projection it is given and frees it when it is replaced or when the layer is
// destroyed. The registry's "MER" object is shared, so it is neither freed on replacement nor on
// destruction, and it stays findable and usable.
TEST(LayerBase, LayerFreesItsProjectionButNeverTheRegistrysPrototype) {
  gFreed = 0;
  TGIS_ProjectionAbstract* prototype = GisProjectionList().FindByCode("MER");
  ASSERT_NE(prototype, nullptr);
  {
    PlainLayer layer;
    layer.SetProjection(new CountedProjection);
    // Passing the projection it already holds must not free it; otherwise the layer would keep a
    // dangling pointer.
    layer.SetProjection(layer.GetProjection());  // the same object again: kept
    EXPECT_EQ(gFreed, 0);
    layer.SetProjection(prototype);  // the counted one is freed
    EXPECT_EQ(gFreed, 1);
    EXPECT_EQ(layer.GetProjection(), prototype);
    layer.SetProjection(new CountedProjection);  // the prototype is not freed
    EXPECT_EQ(GisProjectionList().FindByCode("MER"), prototype);
    EXPECT_TRUE(prototype->IsUsable());
  }
  EXPECT_EQ(gFreed, 2);  // the destructor released the second one
  {
    PlainLayer layer;
    layer.SetProjection(prototype);
  }
  EXPECT_EQ(GisProjectionList().FindByCode("MER")->GetCode(), "MER");
}

// Each HourglassShake call asks the viewer and returns its Abort flag. Two calls leave the
// viewer's count at 2.
TEST(LayerBase, HourglassShakeAsksTheViewer) {
  TestViewer viewer;
  PlainLayer layer;
  viewer.AddLayer(&layer);
  EXPECT_FALSE(layer.HourglassShake());
  viewer.Abort = true;
  EXPECT_TRUE(layer.HourglassShake());
  EXPECT_EQ(viewer.HourglassShakeCount, 2);
}

// When gone leaves scope, its destruction takes it out of the viewer's list, leaving only keep.
TEST(LayerBase, DestructionLeavesTheViewer) {
  TestViewer viewer;
  PlainLayer keep("keep");
  viewer.AddLayer(&keep);
  {
    PlainLayer gone("gone");
    viewer.AddLayer(&gone);
    EXPECT_EQ(viewer.LayerCount(), 2);
  }
  EXPECT_EQ(Names(viewer), std::vector<std::string>{"keep"});
}

// ---------------------------------------------------------------------------
// Sections

// A layer with section 0 and further sections of the given styles.
struct LayerWithSections : ::testing::Test {
  TestViewer viewer;
  PlainLayer layer;

  void SetUp() override {
    viewer.AddLayer(&layer);
    layer.ParamsList->AddDefault(std::make_unique<TGIS_ParamsSectionVector>());
    viewer.Width = 100;
    viewer.Height = 100;
    viewer.ShowExtent(GisMakeExtent(0, 0, 100, 100));  // zoom 1 pixel per map unit
  }
  // Add appends a section, so the new one is the last item; its style is then set.
  TGIS_ParamsSection* AddSection(const std::string& style) {
    layer.ParamsList->Add();
    TGIS_ParamsSection* s = layer.ParamsList->GetItem(layer.ParamsList->Count() - 1);
    s->SetStyle(style);
    return s;
  }
};

// Section 0 is styled "Other" so that it drops out of the "DEFAULT" selection. É does not fold to
// E, so "dÉfault" matches only "défault", while É and é fold to each other.
TEST_F(LayerWithSections, StylesMatchIgnoringLetterCase) {
  layer.ParamsList->GetItem(0)->SetStyle("Other");
  TGIS_ParamsSection* a = AddSection("Default");
  TGIS_ParamsSection* b = AddSection("default");
  AddSection("Other");
  TGIS_ParamsSection* c = AddSection("dÉfault");  // not the same word
  TGIS_ParamsSection* d = AddSection("DÉFAULT");
  layer.SelectSectionsForScale("DEFAULT");
  EXPECT_EQ(layer.ApplicableSections, (std::vector<TGIS_ParamsSection*>{a, b}));
  layer.SelectSectionsForScale("défault");  // letter case beyond ASCII
  EXPECT_EQ(layer.ApplicableSections, (std::vector<TGIS_ParamsSection*>{c, d}));
  // Section 0 is current afterwards.
  EXPECT_EQ(layer.ParamsList->Selected(), 0);
  EXPECT_EQ(static_cast<TGIS_ParamsSection*>(layer.Params), layer.ParamsList->GetItem(0));
}

// Zoom 1 is 15 twips per map unit, so a MinZoom of 15 is met with equality and a MaxZoom of 14 is
// exceeded. A scale limit, meaning a nonzero MinScale or a MaxScale below noLimit, overrides the
// zoom limits. Judged by the cases, a negative zoom limit is compared with the viewer's plain Zoom
// by its magnitude, and both bounds are inclusive.
TEST_F(LayerWithSections, ScaleOrZoomLimitsDecide) {
  // Zoom 1 pixel per map unit; GetZoomEx is 1440/96 = 15 twips per map unit.
  struct Case {
    const char* what;
    double minScale, maxScale, minZoom, maxZoom;
    double zoom;
    bool applies;
  };
  const double noLimit = 1.7e308;
  const double scale = [&] { return viewer.GetScale(); }();
  ASSERT_GT(scale, 0);
  const Case cases[] = {
      {"no limits", 0, noLimit, 0, noLimit, 1, true},
      {"scale within", scale / 2, scale * 2, 0, noLimit, 1, true},
      {"scale below the minimum", scale * 2, scale * 4, 0, noLimit, 1, false},
      {"scale above the maximum", 0, scale / 2, 0, noLimit, 1, false},
      {"MaxScale alone counts (scale limits win over zoom limits)", 0, scale * 2, 1e9, noLimit, 1, true},
      {"MinScale 0, MaxScale unset: zoom limits", 0, noLimit, 16, noLimit, 1, false},
      {"MinZoom in twips met", 0, noLimit, 15, noLimit, 1, true},
      {"MaxZoom in twips exceeded", 0, noLimit, 0, 14, 1, false},
      {"MinZoom -2 at zoom 1.9", 0, noLimit, -2, noLimit, 1.9, false},
      {"MinZoom -2 at zoom 2", 0, noLimit, -2, noLimit, 2, true},
      {"MaxZoom -2 at zoom 2.5", 0, noLimit, 0, -2, 2.5, false},
      {"MaxZoom -2 at zoom 2", 0, noLimit, 0, -2, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    viewer.Zoom = 1;
    // Sections pile up in the fixture across cases. Each one is checked by pointer and then
    // restyled at the end of its case.
    TGIS_ParamsSection* s = AddSection("");
    s->SetMinScale(c.minScale);
    s->SetMaxScale(c.maxScale);
    s->SetMinZoom(c.minZoom);
    s->SetMaxZoom(c.maxZoom);
    viewer.Zoom = c.zoom;
    layer.SelectSectionsForScale("");
    const bool found = std::find(layer.ApplicableSections.begin(), layer.ApplicableSections.end(), s) !=
                       layer.ApplicableSections.end();
    EXPECT_EQ(found, c.applies);
    // The new style stops this case's section from matching "" in later cases.
    s->SetStyle("done");
  }
}

// The query, the render expression and the chart queries of an applicable
// section look their fields up again after the selection.
TEST_F(LayerWithSections, SelectionsForgetFieldsCompiledForAnotherLayer) {
  auto* s = static_cast<TGIS_ParamsSectionVector*>(AddSection(""));
  s->SetQuery("POP > 10");
  s->GetRender()->SetExpression("POP * 2");
  s->GetRender()->SetChart("POP:AREA");
  int lookups = 0;
  // Every field resolves to index 0, and every value reads 20, so each expression has something to
  // evaluate.
  const TGIS_SqlFieldLookupEvent lookup = [&](const std::string&) {
    ++lookups;
    return 0;
  };
  const TGIS_SqlFieldValueEvent value = [](IGIS_Shape*, std::int32_t) { return Variant(20); };
  const auto evaluateAll = [&] {
    s->Query()->ExecuteAsBoolean(nullptr, false, value, lookup);
    s->GetRender()->Expression()->ExecuteAsNumber(nullptr, 0, value, lookup);
    for (const auto& q : *s->GetRender()->ChartQueries())
      if (q) q->ExecuteAsNumber(nullptr, 0, value, lookup);
  };
  evaluateAll();
  const int first = lookups;
  ASSERT_GE(first, 4);
  evaluateAll();
  ASSERT_EQ(lookups, first);  // cached
  layer.SelectSectionsForScale("");
  evaluateAll();
  EXPECT_EQ(lookups, 2 * first);
}

// SelectSection takes an index into ApplicableSections. It moves the chosen entry to the end,
// makes it Params, and sets the list's Selected to that section's own ParamsList index. Index 0 is
// never moved. Negative or out-of-range indexes change nothing.
TEST_F(LayerWithSections, TheSectionThatMatchedLastIsTriedFirst) {
  TGIS_ParamsSection* s0 = layer.ParamsList->GetItem(0);
  TGIS_ParamsSection* s1 = AddSection("");
  TGIS_ParamsSection* s2 = AddSection("");
  layer.SelectSectionsForScale("");
  ASSERT_EQ(layer.ApplicableSections, (std::vector<TGIS_ParamsSection*>{s0, s1, s2}));
  layer.SelectSection(1);
  EXPECT_EQ(layer.ApplicableSections, (std::vector<TGIS_ParamsSection*>{s0, s2, s1}));
  EXPECT_EQ(static_cast<TGIS_ParamsSection*>(layer.Params), s1);
  EXPECT_EQ(layer.ParamsList->Selected(), 1);
  layer.SelectSection(0);  // index 0 is not moved
  EXPECT_EQ(layer.ApplicableSections, (std::vector<TGIS_ParamsSection*>{s0, s2, s1}));
  EXPECT_EQ(static_cast<TGIS_ParamsSection*>(layer.Params), s0);
  layer.SelectSection(-1);
  layer.SelectSection(3);  // beyond the list: nothing
  EXPECT_EQ(static_cast<TGIS_ParamsSection*>(layer.Params), s0);

  // An entry that is no section of the layer fails the assertion.
  TGIS_ParamsSectionVector stranger;
  // The stranger sits at index 3 of ApplicableSections but is not among the layer's sections.
  // SelectSection(3) therefore reaches the assertion instead of the out-of-range no-op.
  layer.ApplicableSections.push_back(&stranger);
  try {
    layer.SelectSection(3);
    ADD_FAILURE() << "no assertion";
  } catch (const EAssertionFailed& e) {
    EXPECT_NE(std::string(e.what()).find("Unexpected case"), std::string::npos);
  }
}

// Without a viewer, selection returns early and leaves the existing list untouched.
TEST_F(LayerWithSections, WithoutAViewerNothingIsSelected) {
  PlainLayer alone;
  alone.ParamsList->AddDefault(std::make_unique<TGIS_ParamsSectionVector>());
  alone.ApplicableSections.push_back(alone.ParamsList->GetItem(0));
  alone.SelectSectionsForScale("");
  EXPECT_EQ(alone.ApplicableSections.size(), 1u);
}

// GetParams returns the layer's own section and clears its Shape link. SetParams copies another
// section's values into that section, as the copied legend shows.
TEST_F(LayerWithSections, ParamsChangeTheLayersSectionNotAShapesCopy) {
  layer.Params->Shape = reinterpret_cast<IGIS_Shape*>(&layer);  // as a shape's GetParams leaves it
  TGIS_ParamsSectionVector* p = layer.GetParams();
  EXPECT_EQ(p, layer.Params);
  EXPECT_EQ(p->Shape, nullptr);
  TGIS_ParamsSectionVector other;
  other.SetLegend("from elsewhere");
  layer.SetParams(other);
  EXPECT_EQ(layer.Params->Legend(), "from elsewhere");
}

}  // namespace

// ---------------------------------------------------------------------------
// The test viewer the layer and shape tests stand on

namespace {

// Worked through the formulas: x = (150 - 100 - 10) * 2 = 80 and y = (400 - 350 - 20) * 2 = 60.
// The rectangle's far corner gives (200 - 100 - 10) * 2 = 180 and (400 - 300 - 20) * 2 = 160.
// ScreenToMap and ScreenToMapRect undo these exactly.
TEST(TestViewerItself, MappingSizesAndScale) {
  TestViewer viewer;
  PlainLayer layer;
  viewer.AddLayer(&layer);
  viewer.Extent = GisMakeExtent(100, 200, 300, 400);
  viewer.Zoom = 2;
  viewer.OffsetX = 10;
  viewer.OffsetY = 20;
  // x = (X - XMin - OffsetX) * Zoom, y = (YMax - Y - OffsetY) * Zoom.
  const TPoint s = viewer.MapToScreen({150, 350});
  EXPECT_EQ(s.X, 80);
  EXPECT_EQ(s.Y, 60);
  const TGIS_Point m = viewer.ScreenToMap(s);
  EXPECT_DOUBLE_EQ(m.X, 150);
  EXPECT_DOUBLE_EQ(m.Y, 350);
  const TRect r = viewer.MapToScreenRect(GisMakeExtent(150, 300, 200, 350));
  EXPECT_EQ(r.Left, 80);
  EXPECT_EQ(r.Top, 60);
  EXPECT_EQ(r.Right, 180);
  EXPECT_EQ(r.Bottom, 160);
  EXPECT_TRUE(GisExtentsEqual(viewer.ScreenToMapRect(r), GisMakeExtent(150, 300, 200, 350)));

  struct Size {
    std::int32_t twips;
    std::int32_t pixels;
  };
  // At 15 twips per pixel, every value from 1 to 16 gives 1 pixel, 30 gives 2, and 1440 gives 96.
  // PixelsToTwips(10) gives 150.
  for (const Size c : {Size{-5, 5}, Size{0, 0}, Size{1, 1}, Size{15, 1}, Size{16, 1}, Size{30, 2}, Size{1440, 96}})
    EXPECT_EQ(viewer.TwipsToPixels(c.twips), c.pixels) << c.twips;
  EXPECT_EQ(viewer.PixelsToTwips(10), 150);
  EXPECT_DOUBLE_EQ(viewer.GetZoomEx(), 2.0 / 96 * 1440);

  // Ten pixels at zoom 2 cover 5 m; on the output they are 150 twips.
  viewer.Units = TGIS_Units(gisUnitsTypeMeter);
  // The scale is output length over ground length: 150 twips is 150/1440 inch, or times 0.0254
  // metres, set against 5 m of ground.
  EXPECT_NEAR(viewer.GetScale(), 150.0 / 1440 * 0.0254 / 5, 1e-15);

  // A zero zoom aborts through the test viewer's own exception. An empty extent fails the mapping
  // assertions, and the scale then reads 0.
  viewer.Zoom = 0;
  EXPECT_THROW(viewer.MapToScreen({0, 0}), orvane_test::TestViewerAbort);
  viewer.Zoom = 1;
  viewer.Extent = GisEmptyExtent();
  EXPECT_THROW(viewer.MapToScreen({0, 0}), EAssertionFailed);
  EXPECT_THROW(viewer.MapToScreenRect(GisMakeExtent(0, 0, 1, 1)), EAssertionFailed);
  EXPECT_DOUBLE_EQ(viewer.GetScale(), 0);

  // The viewer's name lookup folds letter case of UTF-8 letters (É to é) but keeps accents, so
  // "emile" finds nothing.
  PlainLayer accented("Émile");
  viewer.AddLayer(&accented);
  EXPECT_EQ(viewer.Get("éMILE"), &accented);
  EXPECT_EQ(viewer.Get("emile"), nullptr);
}

}  // namespace
