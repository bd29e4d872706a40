// The vector layer's model: fields and their pending changes, export names,
// shape creation and reverting, the search with Scope and ScopeExtent, the
// choice between index and scan, locating, and the generic import.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "GisIni.h"
#include "GisParams.h"
#include "GisProjections.h"
#include "GisRTree.h"
#include "GisResource.h"
#include "common/TempDir.h"
#include "test_layer_vector_support.h"

using namespace vtest;

namespace {

// Number of the message that an operation raised, or 0 when it did not raise.
template <class F>
int RaisedNumber(F&& f, std::string* message = nullptr) {
  // Only EGIS_Exception is caught, so any other exception, such as the std::runtime_error thrown
  // in the import test, passes straight out of the helper and fails the test. A raise whose Number
  // is 0 cannot be told apart from no raise.
  try {
    f();
  } catch (const EGIS_Exception& e) {
    // The message is written only when something is caught, so a reused string keeps its earlier
    // text after a call that did not raise; check the returned number first.
    if (message) *message = e.what();
    return e.Number;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Fields

TEST(LayerVectorFields, VirtualFieldsAnswerInAnyCase) {
  TGIS_LayerVector layer;
  SetUpLayer(layer);
  layer.AddField("POP", gisFieldTypeNumber, 10, 0);
  // Virtual names match in any letter case, "pop" finds the added POP at index 0, and both an
  // unknown name and the empty name give -1.
  const struct {
    const char* name;
    std::int32_t id;
  } cases[] = {{"gis_uid", GIS_FIELD_ID_UID},       {"GIS_UID", GIS_FIELD_ID_UID},
               {"Gis_Selected", GIS_FIELD_ID_SELECTED}, {"gis_area", GIS_FIELD_ID_AREA},
               {"GIS_LENGTH", GIS_FIELD_ID_LENGTH},   {"pop", 0},
               {"nope", -1},                          {"", -1}};
  for (const auto& c : cases) EXPECT_EQ(layer.FindField(c.name), c.id) << c.name;
}

TEST(LayerVectorFields, StoredNameIsFoundBeforePendingNames) {
  TGIS_LayerVector layer;
  SetUpLayer(layer);
  // AddFieldFromFile stands for a field that already exists in stored data, which is why
  // IsModified stays false after two of them.
  layer.AddFieldFromFile("POP", gisFieldTypeNumber, 10, 0, true, 0);
  layer.AddFieldFromFile("CODE", gisFieldTypeString, 8, 0, true, 0);
  EXPECT_FALSE(layer.IsModified) << "fields read from a file change nothing";
  // After this rename is pending, FindField answers index 0 for both the stored name POP and the
  // new name population, in any case.
  layer.ModifyField("POP", "POPULATION", 10, 0);
  EXPECT_TRUE(layer.IsModified);
  EXPECT_EQ(layer.FindField("POP"), 0);
  EXPECT_EQ(layer.FindField("population"), 0);
  // The two lookups split the names: FindFieldIndex sees only the pending name POPULATION, and
  // FindFieldIndexOriginal matches the stored name, here with "pop" in lower case.
  EXPECT_EQ(layer.FindFieldIndex("POP"), -1) << "FindFieldIndex knows pending names only";
  EXPECT_EQ(layer.FindFieldIndexOriginal("pop"), 0);
  // CODE takes the name POP while POP's own rename is pending: the stored
  // POP still answers first.
  layer.ModifyField("CODE", "POP", 8, 0);
  // Two fields now answer to POP: FindField returns 0, the stored POP, while FindFieldIndex, which
  // sees pending names only, returns 1, the renamed CODE.
  EXPECT_EQ(layer.FindField("POP"), 0);
  EXPECT_EQ(layer.FindFieldIndex("POP"), 1);
  // Only indices 0 and 1 exist, so one past the end and -1 both give nullptr instead of a field.
  EXPECT_EQ(layer.FieldInfo(2), nullptr);
  EXPECT_EQ(layer.FieldInfo(-1), nullptr);
}

TEST(LayerVectorFields, ModifyAndDeleteRules) {
  TGIS_LayerVector layer;
  SetUpLayer(layer);
  layer.AddFieldFromFile("Pop", gisFieldTypeNumber, 10, 0, true, 0);
  layer.AddFieldFromFile("NAME", gisFieldTypeString, 20, 0, true, 0);

  // A change of letter case only is not applied, and changes nothing.
  layer.ModifyField("pop", "POP", 10, 0);
  // NewName keeps the stored spelling "Pop", not "POP", and IsModified stays false.
  EXPECT_EQ(layer.FieldInfo(0)->NewName, "Pop");
  EXPECT_FALSE(layer.IsModified);

  std::string message;
  // "name" collides with the stored NAME in another letter case, so the rename raises number 5,
  // and the message carries both the offending name and the text "0050".
  EXPECT_EQ(RaisedNumber([&] { layer.ModifyField("Pop", "name", 10, 0); }, &message), 5);
  EXPECT_NE(message.find("name"), std::string::npos) << message;
  EXPECT_NE(message.find("0050"), std::string::npos) << message;
  // AREA is neither of the two stored fields; both modifying and deleting it raise number 5, and
  // the modify message carries "0051" instead of the collision's "0050".
  EXPECT_EQ(RaisedNumber([&] { layer.ModifyField("AREA", "X", 1, 0); }, &message), 5);
  EXPECT_NE(message.find("0051"), std::string::npos) << message;
  EXPECT_EQ(RaisedNumber([&] { layer.DeleteField("AREA"); }), 5);
  // Adding a field whose name differs from Pop only in case is refused with the same "0050" text
  // as the colliding rename.
  EXPECT_EQ(RaisedNumber([&] { layer.AddField("pop", gisFieldTypeNumber, 5, 0); }, &message), 5);
  EXPECT_NE(message.find("0050"), std::string::npos) << message;
  // IsModified still false proves that none of the four refused calls left part of its change
  // behind.
  EXPECT_FALSE(layer.IsModified) << "a refused change leaves the layer unchanged";

  // Keeping the name but changing width and decimals is a real change: the new values sit in
  // NewWidth and NewDecimal, and Width keeps 10.
  layer.ModifyField("Pop", "Pop", 12, 2);
  EXPECT_EQ(layer.FieldInfo(0)->NewWidth, 12);
  EXPECT_EQ(layer.FieldInfo(0)->NewDecimal, 2);
  EXPECT_EQ(layer.FieldInfo(0)->Width, 10) << "the stored width stays until the data is rewritten";
  EXPECT_TRUE(layer.IsModified);

  layer.DeleteField("NAME");
  // DeleteField only marks the field, so index 1 still reaches NAME, now flagged Deleted.
  EXPECT_TRUE(layer.FieldInfo(1)->Deleted);
  layer.AddField("EXTRA", gisFieldTypeString, 4, 0);

  // RevertAll puts stored fields back and drops added ones.
  layer.RevertAll();
  ASSERT_EQ(layer.FieldCount(), 2);
  EXPECT_FALSE(layer.FieldInfo(1)->Deleted);
  EXPECT_EQ(layer.FieldInfo(0)->NewWidth, 10);
  EXPECT_EQ(layer.FieldInfo(0)->NewDecimal, 0);
}

TEST(LayerVectorFields, ImportStructureSkipsHiddenAndCarriesDeletion) {
  // Of the source's three fields, B is hidden, C is deleted and A has a pending rename to AA with
  // width 6 and 2 decimals, so each source field takes a different path through ImportStructure.
  TGIS_LayerVector source, target;
  SetUpLayer(source);
  SetUpLayer(target);
  source.AddField("A", gisFieldTypeNumber, 5, 1);
  source.AddField("B", gisFieldTypeString, 7, 0);
  source.AddField("C", gisFieldTypeString, 3, 0);
  source.FieldInfo(1)->Hidden = true;
  source.DeleteField("C");
  source.ModifyField("A", "AA", 6, 2);
  target.AddField("c", gisFieldTypeString, 3, 0);
  target.ImportStructure(source);
  // The count of 2 shows that hidden B adds nothing, and that deleted C adds nothing new but marks
  // the target's existing "c", matched without regard to case, as deleted.
  ASSERT_EQ(target.FieldCount(), 2);
  EXPECT_EQ(target.FieldInfo(0)->NewName, "c");
  EXPECT_TRUE(target.FieldInfo(0)->Deleted);
  // The imported field takes the source's pending name, width and decimals as its own stored Name,
  // Width and Decimal, so AA with 6 and 2, not A with 5 and 1.
  EXPECT_EQ(target.FieldInfo(1)->Name, "AA");
  EXPECT_EQ(target.FieldInfo(1)->Width, 6);
  EXPECT_EQ(target.FieldInfo(1)->Decimal, 2);
  EXPECT_EQ(target.FieldInfo(1)->FieldType, gisFieldTypeNumber);
}

TEST(LayerVectorFields, ExportNames) {
  TGIS_LayerVector layer;
  SetUpLayer(layer);
  const struct {
    const char* name;
    const char* exported;
  } cases[] = {{"first name", "first_name"},       {"1abc", "Fabc"},
               {"ab-cd", "ab_cd"},                 {"", "FIELD"},
               {"LONGFIELDNAME1", "LONGFIELDNA"},  {"LONGFIELDNAME2", "LONGFIELD01"},
               {"LONGFIELDNAME3", "LONGFIELD02"},  {"  spaced  ", "spaced"}};
  for (const auto& c : cases) layer.AddField(c.name, gisFieldTypeString, 10, 0);
  // The AddField calls already set IsModified, so it is cleared first to see the effect of
  // MakeExportFieldNames alone.
  layer.IsModified = false;
  layer.MakeExportFieldNames(11, false);
  EXPECT_TRUE(layer.IsModified);
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(layer.FieldInfo(static_cast<std::int32_t>(i))->ExportName, cases[i].exported) << cases[i].name;
  // Unchanged names give nothing new to save.
  layer.IsModified = false;
  // The second run yields the same export names as the first, so no change is flagged.
  layer.MakeExportFieldNames(11, false);
  EXPECT_FALSE(layer.IsModified);
}

TEST(LayerVectorFields, ExportNamesKeepStoredNamesUnlessAllAreRenamed) {
  TGIS_LayerVector layer;
  SetUpLayer(layer);
  // A field read from the file keeps its stored name as its export name, even with a space in it,
  // unless the second argument asks for all names to be remade.
  layer.AddFieldFromFile("LAND USE", gisFieldTypeString, 10, 0, true, 0);
  layer.MakeExportFieldNames(11, false);
  EXPECT_EQ(layer.FieldInfo(0)->ExportName, "LAND USE");
  layer.MakeExportFieldNames(11, true);
  EXPECT_EQ(layer.FieldInfo(0)->ExportName, "LAND_USE");
}

// ---------------------------------------------------------------------------
// Shapes

TEST(LayerVectorShapes, CreateShapeFollowsSupportedTypes) {
  TGIS_LayerVector layer;
  SetUpLayer(layer);
  // With polygon as the only supported type, a point and a type value outside the supported set
  // both give nullptr, and gisShapeTypeUnknown resolves to the layer's default type, polygon.
  layer.SupportedTypes = GisShapeTypeBit(gisShapeTypePolygon);
  EXPECT_EQ(layer.CreateShape(gisShapeTypePoint), nullptr);
  EXPECT_EQ(layer.CreateShape(static_cast<TGIS_ShapeType>(7)), nullptr);
  TGIS_Shape* s = layer.CreateShape(gisShapeTypeUnknown);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->ShapeType(), gisShapeTypePolygon);
  EXPECT_TRUE(s->IsNewShape);
  EXPECT_TRUE(s->IsEditable);
  // The first shape of the layer gets uid 1, and creating it marks the layer as modified.
  EXPECT_EQ(s->Uid(), 1);
  EXPECT_TRUE(layer.IsModified);
  layer.SetDefaultShapeType(gisShapeTypePoint);
  EXPECT_EQ(layer.GetDefaultShapeType(), gisShapeTypePolygon) << "a type the layer cannot hold is not stored";

  // Per the table, all types give point as the default, arc and polygon give arc, and no supported
  // type gives gisShapeTypeUnknown.
  const struct {
    TGIS_ShapeTypes supported;
    TGIS_ShapeType expected;
  } defaults[] = {{GIS_SHAPE_TYPES_ALL, gisShapeTypePoint},
                  {GisShapeTypeBit(gisShapeTypeArc) | GisShapeTypeBit(gisShapeTypePolygon), gisShapeTypeArc},
                  {0, gisShapeTypeUnknown}};
  for (const auto& d : defaults) {
    // Each row uses a fresh layer without SetUpLayer, so only the SupportedTypes set here decide
    // the default.
    TGIS_LayerVector l;
    l.SupportedTypes = d.supported;
    EXPECT_EQ(l.GetDefaultShapeType(), d.expected) << d.supported;
  }
}

TEST(LayerVectorShapes, UidsLookupAndRevert) {
  TGIS_LayerVector layer;
  SetUpLayer(layer);
  // On an empty layer the last uid is 0, and uid 1 finds no shape.
  EXPECT_EQ(layer.GetLastUid(), 0);
  EXPECT_EQ(layer.GetShape(1), nullptr) << "an empty layer has no shape";
  AddRect(layer, 0, 0, 1, 1);
  AddRect(layer, 2, 2, 3, 3);
  TGIS_Shape* third = AddRect(layer, 4, 4, 5, 5);
  // Three shapes give uids 1 to 3, GetNewUid answers the last uid plus one, 4, and the current
  // shape is the one added last.
  EXPECT_EQ(layer.GetLastUid(), 3);
  EXPECT_EQ(layer.GetNewUid(), 4);
  EXPECT_EQ(layer.GetShape(3), third);
  EXPECT_EQ(layer.GetCurrentShape(), third);
  EXPECT_EQ(layer.GetEditedShape(third), third);
  std::int32_t index = -1;
  // Uid 7 is not in memory, and index is set to 3, the position after all three shapes where a
  // shape with that uid would go.
  EXPECT_FALSE(layer.FindMemoryShape(7, index));
  EXPECT_EQ(index, 3);

  // DeleteShape keeps the shape in memory and only flags it, so the default search skips uid 2,
  // while the search with the last argument false still returns it.
  layer.DeleteShape(2);
  EXPECT_TRUE(layer.GetShape(2)->IsDeleted);
  EXPECT_EQ(FindUids(layer, GisWorldExtent()), (std::vector<int>{1, 3}));
  EXPECT_EQ(FindUids(layer, GisWorldExtent(), "", false), (std::vector<int>{1, 2, 3}));

  // Uid 1 is a new shape, so reverting it removes it entirely, and GetShape then finds nothing;
  // RevertShapes clears every shape and also the current-shape pointer.
  layer.RevertShape(1);
  EXPECT_EQ(layer.GetShape(1), nullptr);
  layer.RevertShapes();
  EXPECT_TRUE(layer.Shapes.empty());
  EXPECT_EQ(layer.GetCurrentShape(), nullptr);
}

TEST(LayerVectorShapes, AddShapeCopiesGeometryAndAttributes) {
  TGIS_LayerVector source, target;
  SetUpLayer(source);
  SetUpLayer(target);
  source.AddField("NAME", gisFieldTypeString, 10, 0);
  TGIS_Shape* s = AddRect(source, 10, 20, 30, 40);
  SetValue(s, 0, Variant(std::string("Ashe")));
  AddRect(target, 0, 0, 1, 1);
  target.SetExtent(GisMakeExtent(0, 0, 1, 1));
  // The copy is renumbered in the target's sequence, uid 2 after the existing uid 1, belongs to
  // the target, and is marked new; a rectangle's closed ring holds 5 points.
  TGIS_Shape* copy = target.AddShape(s, true);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->Uid(), 2);
  EXPECT_EQ(copy->Layer(), &target);
  EXPECT_TRUE(copy->IsNewShape);
  EXPECT_EQ(copy->GetNumPoints(), 5);
  // Adding the shape also created the NAME field in the target, and its value is read back through
  // the lowercase name "name".
  EXPECT_EQ(target.FindField("NAME"), 0);
  Variant v;
  target.GetFieldByUid(2, "name", v);
  EXPECT_EQ(v.ToString(), "Ashe");
  // The extent grows from 0,0..1,1 to cover the copy at 10..30 by 20..40, so XMin stays 0 while
  // XMax becomes 30 and YMax 40.
  const TGIS_Extent e = target.Extent;
  EXPECT_EQ(e.XMin, 0);
  EXPECT_EQ(e.XMax, 30);
  EXPECT_EQ(e.YMax, 40);
  EXPECT_EQ(target.AddShape(nullptr, true), nullptr);
}

TEST(LayerVectorShapes, VirtualAndEditedValues) {
  TGIS_LayerVector layer;
  SetUpLayer(layer);
  layer.AddField("POP", gisFieldTypeNumber, 10, 0);
  layer.AddField("NOTE", gisFieldTypeString, 10, 0);
  TGIS_Shape* s = AddRect(layer, 0, 0, 4, 3);
  SetValue(s, 0, Variant(1500));
  s->IsSelected = true;
  // Each virtual id is answered from the shape itself: its uid, its selection flag, and the
  // shape's own Area and Length, which here belong to a 4 x 3 rectangle.
  EXPECT_EQ(layer.GetFieldValue(s, GIS_FIELD_ID_UID).ToInteger(), 1);
  EXPECT_TRUE(layer.GetFieldValue(s, GIS_FIELD_ID_SELECTED).ToBoolean());
  EXPECT_DOUBLE_EQ(layer.GetFieldValue(s, GIS_FIELD_ID_AREA).ToDouble(), s->Area());
  EXPECT_DOUBLE_EQ(layer.GetFieldValue(s, GIS_FIELD_ID_LENGTH).ToDouble(), s->Length());
  EXPECT_EQ(layer.GetFieldValue(s, 0).ToInteger(), 1500);
  // An empty Variant comes back for each of these: a field that was never set, index -1, a null
  // shape, and an id past the real fields.
  EXPECT_TRUE(layer.GetFieldValue(s, 1).IsEmpty()) << "an unset, unsaved field is Unassigned";
  EXPECT_TRUE(layer.GetFieldValue(s, -1).IsEmpty());
  EXPECT_TRUE(layer.GetFieldValue(nullptr, 0).IsEmpty());
  EXPECT_TRUE(layer.GetFieldValue(s, 10005).IsEmpty()) << "no joined table";
  Variant v;
  // The two getters differ on an unset field: GetFieldOrDefaultByUid gives the field type's
  // default, an empty text for the string NOTE, while GetFieldByUid leaves it unassigned.
  layer.GetFieldOrDefaultByUid(1, "NOTE", v);
  EXPECT_TRUE(v.IsText());
  EXPECT_EQ(v.ToString(), "");
  layer.GetFieldByUid(1, "NOTE", v);
  EXPECT_TRUE(v.IsEmpty());
  // An unknown uid, 99, leaves the value empty.
  layer.GetFieldByUid(99, "POP", v);
  EXPECT_TRUE(v.IsEmpty());
}

TEST(LayerVectorShapes, CursorsStayOnTheirShapeWhenAnEditableCopyIsInserted) {
  // Uids 1 and 3 in memory; 2 stands for a stored record made editable, as a
  // format layer's MakeEditable inserts it between them.
  TGIS_LayerVector layer;
  SetUpLayer(layer);
  for (int i = 0; i < 3; ++i) AddRect(layer, i, i, i + 1, i + 1);
  // Reverting uid 2 leaves shapes 1 and 3 in memory, and NextMemoryShape moves the in-memory
  // cursor from uid 1 to uid 3.
  layer.RevertShape(2);
  layer.StartMemorySearch(GisWorldExtent(), "", nullptr, "", true);
  layer.NextMemoryShape();
  ASSERT_EQ(layer.GetMemoryShape()->Uid(), 3);
  // This FindFirst and FindNext pair is a separate search, and it has already returned uid 3
  // before the insertion.
  EXPECT_EQ(layer.FindFirst(GisWorldExtent())->Uid(), 1);
  EXPECT_EQ(layer.FindNext()->Uid(), 3);
  std::unique_ptr<TGIS_Shape> stored = GisCreateShape(gisShapeTypePolygon, &layer, 2);
  TGIS_Shape* editable = stored->MakeEditable();
  ASSERT_NE(editable, nullptr);
  ASSERT_EQ(layer.Shapes.size(), 3u);
  EXPECT_EQ(layer.Shapes[1].get(), editable);
  // The editable uid 2 went in at index 1, ahead of uid 3; the search position shifts with it, so
  // FindNext does not land on uid 3 again.
  EXPECT_EQ(layer.FindNext(), nullptr) << "the scan does not read uid 3 twice";
  // The in-memory cursor starts on the first new shape, uid 3, and stays there
  // when uid 1 comes in before it.
  layer.RevertShape(1);
  layer.StartMemorySearch(GisWorldExtent(), "", nullptr, "", true);
  ASSERT_EQ(layer.GetMemoryShape()->Uid(), 3);
  std::unique_ptr<TGIS_Shape> stored1 = GisCreateShape(gisShapeTypePolygon, &layer, 1);
  // This inserts uid 1 at the front, ahead of the cursor's shape, and the cursor must shift by
  // exactly one place to stay on uid 3.
  stored1->MakeEditable();
  ASSERT_NE(layer.GetMemoryShape(), nullptr);
  EXPECT_EQ(layer.GetMemoryShape()->Uid(), 3) << "the in-memory cursor moved once";
}

TEST(LayerVectorShapes, DeselectClearsAndRepaints) {
  ViewedLayer f;
  f.viewer.Extent = GisMakeExtent(0, 0, 10, 10);
  // Each of the three squares is selected as it is added.
  for (int i = 0; i < 3; ++i) AddRect(f.layer, i, i, i + 1, i + 1)->IsSelected = true;
  f.layer.DeselectShape(2);
  EXPECT_FALSE(f.layer.GetShape(2)->IsSelected);
  EXPECT_TRUE(f.layer.GetShape(1)->IsSelected);
  // Deselecting one shape repaints once; the unknown uid 99 and DeselectAll together add two more
  // repaints, for a total of 3.
  EXPECT_EQ(f.viewer.Invalidations.size(), 1u);
  f.layer.DeselectShape(99);
  f.layer.DeselectAll();
  EXPECT_FALSE(f.layer.GetShape(1)->IsSelected);
  EXPECT_FALSE(f.layer.GetShape(3)->IsSelected);
  EXPECT_EQ(f.viewer.Invalidations.size(), 3u);
}

TEST(LayerVectorShapes, AStoredValueThatCannotBeReadIsUnassigned) {
  // ReadFieldValue always throws here, so every read of a stored value fails, and the test checks
  // that GetFieldValue and the query turn the failure into an unassigned value.
  struct Unreadable : TGIS_LayerVector {
    void ReadFieldValue(TGIS_Shape*, std::int32_t, Variant&) override { throw std::runtime_error("bad record"); }
  } layer;
  SetUpLayer(layer);
  layer.AddFieldFromFile("POP", gisFieldTypeNumber, 10, 0, true, 0);
  TGIS_Shape* s = AddRect(layer, 0, 0, 1, 1);
  EXPECT_TRUE(layer.GetFieldValue(s, 0).IsEmpty());
  // The failed read counts as an empty value, so POP > 5 matches nothing, and no exception comes
  // out of the search.
  EXPECT_EQ(FindUids(layer, GisWorldExtent(), "POP > 5"), (std::vector<int>{}));
  SetValue(s, 0, Variant(10));
  // After SetValue the search uses the edited 10 without reading the record, so uid 1 matches.
  EXPECT_EQ(FindUids(layer, GisWorldExtent(), "POP > 5"), (std::vector<int>{1})) << "the edited value wins";
}

// ---------------------------------------------------------------------------
// Search

// Four squares along a diagonal with POP and NAME.
struct SearchLayer : ViewedLayer {
  // The four squares get uids 1 to 4, are 5 wide and are spaced 10 apart: 0..5, 10..15, 20..25,
  // 30..35. POP is 500, 1500, 2500 and 3500, and NAME is A, A, B and a.
  SearchLayer() {
    layer.AddField("POP", gisFieldTypeNumber, 10, 0);
    layer.AddField("NAME", gisFieldTypeString, 10, 0);
    const struct {
      int pop;
      const char* name;
    } rows[] = {{500, "A"}, {1500, "A"}, {2500, "B"}, {3500, "a"}};
    for (int i = 0; i < 4; ++i) {
      TGIS_Shape* s = AddRect(layer, i * 10, i * 10, i * 10 + 5, i * 10 + 5);
      SetValue(s, 0, Variant(rows[i].pop));
      SetValue(s, 1, Variant(std::string(rows[i].name)));
    }
    layer.RecalcExtent();
  }
};

// Uid 4's "a" matches NAME = 'A', so string comparison ignores case. On the OR row, a loose join
// would read POP > 1000 OR (NAME = 'B' AND NAME = 'A') and give 2, 3, 4; the scope is bracketed
// instead, giving {2,3,4} AND {1,2,4}, which is 2 and 4. A Scope or query that does not compile
// makes the search find nothing, and it does not raise.
TEST(LayerVectorSearch, ScopeIsAndedWithTheQuery) {
  const struct {
    const char* scope;
    const char* query;
    std::vector<int> uids;
  } cases[] = {
      {"", "", {1, 2, 3, 4}},
      {"POP > 1000", "", {2, 3, 4}},
      {"", "NAME = 'A'", {1, 2, 4}},
      {"POP > 1000", "NAME = 'A'", {2, 4}},
      {"POP > 1000 OR NAME = 'B'", "NAME = 'A'", {2, 4}},  // parenthesised, not OR-ed loose
      {"POP <", "", {}},                                  // does not compile: nothing matches
      {"", "NAME = ", {}},
  };
  for (const auto& c : cases) {
    // Each row builds a fresh layer, so one row's Scope cannot carry into the next.
    SearchLayer f;
    f.layer.Scope = c.scope;
    EXPECT_EQ(FindUids(f.layer, GisWorldExtent(), c.query), c.uids) << c.scope << " / " << c.query;
  }
}

TEST(LayerVectorSearch, ExtentEdgeCases) {
  SearchLayer f;
  auto& layer = f.layer;
  const struct {
    const char* what;
    TGIS_Extent extent;
    std::vector<int> uids;
  } cases[] = {
      {"world", GisWorldExtent(), {1, 2, 3, 4}},
      {"empty", GisEmptyExtent(), {}},
      {"inverted", GisMakeExtent(20, 20, 0, 0), {}},
      {"box", GisMakeExtent(12, 12, 13, 13), {2}},
      {"a point on a corner is widened", GisMakeExtent(15, 15, 15, 15), {2}},
      {"a point between shapes", GisMakeExtent(7, 7, 7, 7), {}},
      {"edge shared by nothing else", GisMakeExtent(5, 0, 9, 2), {1}},
  };
  for (const auto& c : cases) EXPECT_EQ(FindUids(layer, c.extent), c.uids) << c.what;
}

TEST(LayerVectorSearch, ScopeExtentCutsTheSearchExtent) {
  ViewedLayer f;
  AddRect(f.layer, -1, -1, 1, 1);  // around the origin
  AddRect(f.layer, 9, 9, 11, 11);
  AddRect(f.layer, 99, 99, 101, 101);
  // World intersected with 0..50 keeps uid 1, which overlaps the origin, and uid 2 at 9..11, and
  // drops uid 3 at 99..101.
  f.layer.ScopeExtent = GisMakeExtent(0, 0, 50, 50);
  EXPECT_EQ(FindUids(f.layer, GisWorldExtent()), (std::vector<int>{1, 2}));
  // A ScopeExtent that does not meet the search extent leaves a tiny extent
  // at (0, 0): only what covers the origin is found.
  f.layer.ScopeExtent = GisMakeExtent(500, 500, 501, 501);
  // The window 8..12 holds uid 2, yet only uid 1 is found, because the cut leaves just the tiny
  // extent at the origin.
  EXPECT_EQ(FindUids(f.layer, GisMakeExtent(8, 8, 12, 12)), (std::vector<int>{1}));
  // An empty search extent finds nothing, ScopeExtent or not.
  EXPECT_EQ(FindUids(f.layer, GisEmptyExtent()), (std::vector<int>{}));
  f.layer.ScopeExtent = GisMakeExtent(-5, -5, 50, 50);
  EXPECT_EQ(FindUids(f.layer, GisEmptyExtent()), (std::vector<int>{}));
}

TEST(LayerVectorSearch, EmptyLayersAndEmptyShapes) {
  ViewedLayer f;
  // On a layer without shapes FindNext keeps returning nullptr after the search has run out,
  // however often it is called.
  EXPECT_EQ(f.layer.FindFirst(GisWorldExtent()), nullptr);
  EXPECT_EQ(f.layer.FindNext(), nullptr);
  EXPECT_EQ(f.layer.FindNext(), nullptr);
  // This polygon without points takes uid 1 and is never found, not even by the degenerate extent
  // at 0,0, which touches uid 2's corner.
  f.layer.CreateShape(gisShapeTypePolygon);  // no points
  AddRect(f.layer, 0, 0, 1, 1);
  EXPECT_EQ(FindUids(f.layer, GisWorldExtent()), (std::vector<int>{2}));
  EXPECT_EQ(FindUids(f.layer, GisMakeExtent(0, 0, 0, 0)), (std::vector<int>{2}));
  double distance = 0;
  std::int32_t part = 0;
  TGIS_Point nearest;
  EXPECT_EQ(f.layer.LocateEx(GisMakePoint(0.5, 0.5), -1, 0.1, distance, part, nearest, false)->Uid(), 2);
  // RecalcExtent ignores the shape without points, so the extent is that of uid 2 alone, with XMax
  // 1.
  f.layer.RecalcExtent();
  EXPECT_EQ(f.layer.Extent.XMax, 1);
}

TEST(LayerVectorSearch, OneCursorPerLayer) {
  SearchLayer f;
  TGIS_Shape* first = f.layer.FindFirst(GisWorldExtent(), "POP > 1000");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->Uid(), 2);
  // A new search ends the one in progress: FindNext continues the new one.
  EXPECT_EQ(f.layer.FindFirst(GisWorldExtent(), "NAME = 'B'")->Uid(), 3);
  EXPECT_EQ(f.layer.FindNext(), nullptr);
}

TEST(LayerVectorSearch, OutsideAViewerTheExtentStillSelects) {
  // A layer outside any viewer has no visible extents: its own coordinates
  // are the search's, and the extent must still select.
  TGIS_LayerVector layer;
  SetUpLayer(layer);
  AddRect(layer, 0, 0, 1, 1);
  AddRect(layer, 10, 10, 11, 11);
  layer.CreateShape(gisShapeTypePolygon);
  // The window 9..12 holds only the second square, and the world extent finds the two squares but
  // not the shape without points, uid 3.
  EXPECT_EQ(FindUids(layer, GisMakeExtent(9, 9, 12, 12)), (std::vector<int>{2}));
  EXPECT_EQ(FindUids(layer, GisEmptyExtent()), (std::vector<int>{}));
  EXPECT_EQ(FindUids(layer, GisWorldExtent()), (std::vector<int>{1, 2}));
}

// ---------------------------------------------------------------------------
// The spatial index

// Squares of 1 x 1 on a 20 x 20 grid, with an index.
struct GridLayer : ViewedLayer {
  // Column i and row j give a square step/2 wide with uid i * 20 + j + 1. For example, the window
  // 3.2..4.7 by 3.2..5.1 meets columns 3 and 4 and rows 3 to 5, which gives uids 64 to 66 and 84
  // to 86.
  explicit GridLayer(double step = 1.0, double origin = 0.0) {
    for (int i = 0; i < 20; ++i)
      for (int j = 0; j < 20; ++j)
        AddRect(layer, origin + i * step, origin + j * step, origin + i * step + step / 2,
                origin + j * step + step / 2);
    layer.RecalcExtent();
  }
};

TEST(LayerVectorRTree, SwitchingOnFillsTheIndexWithProgress) {
  GridLayer f;
  // IsModified is cleared first so that the assertion below measures only the index build.
  f.layer.IsModified = false;
  f.layer.SetUseRTree(true);
  ASSERT_NE(f.layer.RTree(), nullptr);
  EXPECT_TRUE(f.layer.GetUseRTree());
  EXPECT_EQ(f.layer.RTree()->Count(), 400);
  EXPECT_FALSE(f.layer.IsModified) << "building the index is no change of the data";
  EXPECT_EQ(f.viewer.BusyPrepareCount, 1);
  EXPECT_EQ(f.viewer.BusyReleaseCount, 1);
  // Progress is reported once per hundred shapes, so the last position reported is 301, against an
  // end of 400.
  EXPECT_EQ(f.viewer.BusyShakeCount, 4);  // after shapes 1, 101, 201, 301
  EXPECT_EQ(f.viewer.LastBusyPosition, 301);
  EXPECT_EQ(f.viewer.LastBusyEnd, 400);
  f.layer.SetUseRTree(false);
  EXPECT_EQ(f.layer.RTree(), nullptr);
  EXPECT_FALSE(f.layer.GetUseRTree());
}

TEST(LayerVectorRTree, AnAbortSwitchesTheIndexOff) {
  GridLayer f;
  // With Abort set the build stops, the index is dropped and switched off, and the busy state is
  // still released once.
  f.viewer.Abort = true;
  f.layer.SetUseRTree(true);
  EXPECT_EQ(f.layer.RTree(), nullptr);
  EXPECT_FALSE(f.layer.GetUseRTree());
  EXPECT_EQ(f.viewer.BusyReleaseCount, 1);
}

TEST(LayerVectorRTree, AfterSetupFollowsTheViewer) {
  // AfterSetup builds the index exactly when the viewer's UseRTree is on, in both passes of the
  // loop.
  for (bool on : {false, true}) {
    ViewedLayer f;
    f.viewer.UseRTree = on;
    AddRect(f.layer, 0, 0, 1, 1);
    f.layer.AfterSetup();
    EXPECT_EQ(f.layer.RTree() != nullptr, on);
    EXPECT_TRUE(f.layer.GetRTreePath().empty()) << "a plain vector layer keeps its index in memory";
  }
}

TEST(LayerVectorRTree, OnlyInAViewer) {
  TGIS_LayerVector layer;
  SetUpLayer(layer);
  // The layer has no viewer, so switching the index on builds nothing.
  layer.SetUseRTree(true);
  EXPECT_EQ(layer.RTree(), nullptr);
}

TEST(LayerVectorRTree, SmallWindowsUseTheIndexAndFindWhatTheScanFinds) {
  GridLayer f;
  const TGIS_Extent windows[] = {GisMakeExtent(3.2, 3.2, 4.7, 5.1), GisMakeExtent(0, 0, 0, 0),
                                 GisMakeExtent(19.2, 19.2, 21, 21), GisMakeExtent(2, 2, 15, 15)};
  std::vector<std::vector<int>> scanned;
  // Each window is first searched by scanning, so the later index results can be compared with the
  // scan results.
  for (const TGIS_Extent& w : windows) scanned.push_back(FindUids(f.layer, w));
  f.layer.SetUseRTree(true);
  // The first three windows are small next to the layer's 0..19.5 extent and go through the index;
  // the fourth, 2..15, covers most of the layer, so the scan is chosen.
  const bool expectIndex[] = {true, true, true, false};
  for (std::size_t i = 0; i < std::size(windows); ++i) {
    EXPECT_EQ(FindUids(f.layer, windows[i]), scanned[i]) << i;
    EXPECT_EQ(f.layer.SearchUsesRTree(), expectIndex[i]) << i;
  }
  // Edits keep the index in step: a new shape, a deleted one, a reverted one.
  AddRect(f.layer, 3.3, 3.3, 3.4, 3.4);
  f.layer.DeleteShape(f.layer.FindFirst(GisMakeExtent(4.1, 5.1, 4.2, 5.2))->Uid());
  EXPECT_EQ(scanned[0], (std::vector<int>{64, 65, 66, 84, 85, 86}));
  EXPECT_EQ(FindUids(f.layer, windows[0]), (std::vector<int>{64, 65, 66, 84, 85, 401}));
  EXPECT_TRUE(f.layer.SearchUsesRTree());
  // Reverting the new uid 401 also takes it out of the index, so the window returns to the five
  // remaining squares.
  f.layer.RevertShape(401);
  EXPECT_EQ(FindUids(f.layer, windows[0]), (std::vector<int>{64, 65, 66, 84, 85}));
}

TEST(LayerVectorRTree, AShapeStillEmptyWhenTheIndexIsBuiltIsFoundOnceItHasPoints) {
  ViewedLayer f;
  // This shape takes uid 1, and the twenty squares after it get uids 2 to 21, at x = i * 10.
  TGIS_Shape* later = f.layer.CreateShape(gisShapeTypePolygon);  // no points yet
  for (int i = 0; i < 20; ++i) AddRect(f.layer, i * 10, 0, i * 10 + 1, 1);
  f.layer.RecalcExtent();
  f.layer.SetUseRTree(true);
  // Points are added between Lock and Unlock after the index was built, so only the unlock can
  // bring uid 1 into the index.
  later->Lock(2);
  later->AddPart();
  for (const TGIS_Point& p : RectRing(50.2, 0.2, 50.4, 0.4)) later->AddPoint(p);
  later->Unlock();
  // The window 49..52 meets the square at x 50..51, column 5, uid 7, and the ring just added to
  // uid 1.
  EXPECT_EQ(FindUids(f.layer, GisMakeExtent(49, -1, 52, 2)), (std::vector<int>{1, 7}));
  EXPECT_TRUE(f.layer.SearchUsesRTree());
}

TEST(LayerVectorRTree, TheWindowIsComparedWithTheLayerInLayerUnits) {
  // A layer in degrees shown in metres (Mercator): a window of 300 km is a
  // small part of a layer 20 degrees wide and must go through the index.
  ViewedLayer f;
  f.layer.Units.SetType(gisUnitsTypeDegreeDecimal);
  f.viewer.Units.SetType(gisUnitsTypeMeter);
  f.viewer.Projection = GisProjectionList().FindByCode("MER");
  ASSERT_NE(f.viewer.Projection, nullptr);
  // The viewer zoom is set explicitly for this test.
  f.viewer.Zoom = 1e3;
  for (int i = 0; i < 20; ++i)
    for (int j = 0; j < 20; ++j) AddRect(f.layer, -10 + i, -10 + j, -10 + i + 0.5, -10 + j + 0.5);
  f.layer.RecalcExtent();
  // The window is built in viewer metres around the square at 0..0.5 degrees and spans the 3 x 3
  // block of squares around it.
  const TGIS_Point c = f.layer.PointToViewer(GisMakePoint(0.25, 0.25));
  const TGIS_Extent window = GisMakeExtent(c.X - 150000, c.Y - 150000, c.X + 150000, c.Y + 150000);
  const std::vector<int> scanned = FindUids(f.layer, window);
  EXPECT_EQ(scanned.size(), 9u);
  // A 300000-unit window measured against a layer only 20 wide would look huge and force a scan;
  // the index is used only because the window is converted into degrees first.
  f.layer.SetUseRTree(true);
  ASSERT_NE(f.layer.RTree(), nullptr);
  EXPECT_EQ(FindUids(f.layer, window), scanned);
  EXPECT_TRUE(f.layer.SearchUsesRTree());
}

// ---------------------------------------------------------------------------
// Locate

TEST(LayerVectorLocate, HolesEdgesAndSkippedUids) {
  ViewedLayer f;
  // A square 0..10 with a hole 3..7, and a small square beside it.
  AddPolygon(f.layer, {RectRing(0, 0, 10, 10), RectRing(3, 3, 7, 7)});
  AddRect(f.layer, 12, 0, 13, 1);
  double distance = 0;
  std::int32_t part = 0;
  TGIS_Point nearest;
  const struct {
    const char* what;
    TGIS_Point p;
    double precision;
    int uid;  // 0: none
  } cases[] = {
      {"inside the ring", {1, 1}, 0.1, 1},
      {"in the hole, far from its edges", {5, 5}, 0.5, 0},
      {"in the hole, near an edge", {5, 6.8}, 0.5, 1},
      {"outside, near an edge", {10.2, 5}, 0.5, 1},
      {"between both, nearer the small one", {11.1, 0.5}, 1.2, 2},
      {"far away", {50, 50}, 1.0, 0},
  };
  for (const auto& c : cases) {
    TGIS_Shape* s = f.layer.LocateEx(c.p, -1, c.precision, distance, part, nearest, false);
    EXPECT_EQ(s ? s->Uid() : 0, c.uid) << c.what;
    // The distance bound is checked only when a shape was found.
    if (c.uid == 0) continue;
    EXPECT_LE(distance, c.precision) << c.what;
  }
  // The point 5,6.8 lies 0.2 from the hole's top edge at y = 7, so the part found is the hole, 1,
  // and the nearest point lies on that edge.
  TGIS_Shape* s = f.layer.LocateEx(GisMakePoint(5, 6.8), -1, 0.5, distance, part, nearest, false);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(part, 1);
  EXPECT_GT(distance, 0);
  EXPECT_LE(distance, 0.2 + 1e-9);
  EXPECT_NEAR(nearest.Y, 7, 1e-9);
  // The point 1,1 lies inside uid 1, and uid 2 is about 11 away, far beyond 0.1, so skipping uid 1
  // leaves nothing.
  EXPECT_EQ(f.layer.LocateEx(GisMakePoint(1, 1), 1, 0.1, distance, part, nearest, false), nullptr)
      << "the skipped uid never wins";
  EXPECT_EQ(f.layer.Locate(GisMakePoint(12.5, 0.5), false, 0.1)->Uid(), 2);
}

TEST(LayerVectorLocate, VisibleOnlyNeedsAVisibleSection) {
  ViewedLayer f;
  AddRect(f.layer, 0, 0, 1, 1);
  const TGIS_Point p = GisMakePoint(0.5, 0.5);
  double distance = 0;
  std::int32_t part = 0;
  TGIS_Point nearest;
  EXPECT_NE(f.layer.LocateEx(p, -1, 0.1, distance, part, nearest, true), nullptr);
  // Hiding section 0 makes the shape unfindable when only visible shapes count; nearest is preset
  // to 99,99 first to show that a failed search overwrites it.
  f.layer.ParamsList->GetItem(0)->SetVisible(false);
  nearest = GisMakePoint(99, 99);
  EXPECT_EQ(f.layer.LocateEx(p, -1, 0.1, distance, part, nearest, true), nullptr);
  EXPECT_TRUE(GisPointsEqual(nearest, p)) << "nothing found: the nearest point is the given one";
  EXPECT_EQ(distance, 1.7e308);
  // With the visible-only flag false, the hidden section no longer matters and the shape is found.
  EXPECT_NE(f.layer.LocateEx(p, -1, 0.1, distance, part, nearest, false), nullptr);
  // A hidden shape is passed over when only visible ones count.
  f.layer.ParamsList->GetItem(0)->SetVisible(true);
  f.layer.GetShape(1)->IsHidden = true;
  EXPECT_EQ(f.layer.LocateEx(p, -1, 0.1, distance, part, nearest, true), nullptr);
}

// ---------------------------------------------------------------------------
// Import and configuration

TEST(LayerVectorImport, CopiesWhatMatchesAndRestoresScope) {
  SearchLayer f;
  f.layer.Scope = "POP > 3000";
  TGIS_LayerVector target;
  SetUpLayer(target);
  // The source's Scope alone would let only uid 4 through; copying uids 2, 3 and 4 proves the
  // Scope was off while the query POP > 1000 chose the shapes.
  target.ImportLayer(&f.layer, GisWorldExtent(), gisShapeTypeUnknown, "POP > 1000", false);
  EXPECT_EQ(f.layer.Scope, "POP > 3000");
  ASSERT_EQ(target.Shapes.size(), 3u) << "the source's Scope is off while it is copied";
  EXPECT_EQ(target.FindField("NAME"), 1);
  Variant v;
  // The copies are renumbered from 1, so target uid 1 is the source's uid 2 with POP 1500.
  target.GetFieldByUid(1, "POP", v);
  EXPECT_EQ(v.ToInteger(), 1500);
  EXPECT_EQ(f.viewer.BusyPrepareCount, 1);
  EXPECT_EQ(f.viewer.BusyReleaseCount, 1);
  EXPECT_EQ(f.viewer.BusyShakeCount, 1);

  // Only the kind asked for; a new import starts over.
  target.ImportLayer(&f.layer, GisWorldExtent(), gisShapeTypePoint, "", false);
  EXPECT_TRUE(target.Shapes.empty());
  // An abort stops the copy after the shape it was reported on.
  f.viewer.Abort = true;
  target.ImportLayer(&f.layer, GisWorldExtent(), gisShapeTypeUnknown, "", false);
  EXPECT_EQ(target.Shapes.size(), 1u);
  EXPECT_EQ(f.layer.Scope, "POP > 3000");
  f.viewer.Abort = false;
  // A layer copied into itself is left as it is.
  f.layer.ImportLayer(&f.layer, GisWorldExtent(), gisShapeTypeUnknown, "", false);
  EXPECT_EQ(f.layer.Shapes.size(), 4u);
  // A null source returns without raising.
  target.ImportLayer(nullptr, GisWorldExtent(), gisShapeTypeUnknown, "", false);
}

TEST(LayerVectorImport, ScopeComesBackAfterAFailure) {
  SearchLayer f;
  f.layer.Scope = "POP > 3000";
  struct FailingLater : TGIS_LayerVector {
    // ImportStructure arms the failure once the fields have been copied, so the later SetExtent
    // throws partway through ImportLayer.
    void ImportStructure(TGIS_LayerVector& s) override {
      TGIS_LayerVector::ImportStructure(s);
      if (!Fields.empty()) fail = true;
    }
    void SetExtent(const TGIS_Extent& e) override {
      if (fail) throw std::runtime_error("disk full");
      TGIS_LayerVector::SetExtent(e);
    }
    bool fail = false;
  } later;
  SetUpLayer(later);
  // The std::runtime_error comes out of ImportLayer, yet the source's Scope is restored and every
  // busy prepare is matched by a release.
  EXPECT_THROW(later.ImportLayer(&f.layer, GisWorldExtent(), gisShapeTypeUnknown, "", false), std::runtime_error);
  EXPECT_EQ(f.layer.Scope, "POP > 3000");
  EXPECT_EQ(f.viewer.BusyPrepareCount, f.viewer.BusyReleaseCount);
}

TEST(LayerVectorConfig, KeysRoundTrip) {
  orvane_test::TempDir dir("layer_vector");
  const std::string path = dir / "layer.ini";
  {
    TGIS_LayerVector layer;
    layer.Scope = "POP > 1000";
    // Non-integer bounds, including a negative one, check that ScopeExtent survives the round trip
    // as numbers.
    layer.ScopeExtent = GisMakeExtent(1.5, -2, 3, 4.25);
    layer.JoinPrimary = "FIPS";
    layer.JoinForeign = "CODE";
    TGIS_Ini ini(&layer, path);
    layer.WriteConfigKeys(ini);
    ini.Save();
  }
  TGIS_LayerVector layer;
  TGIS_Ini ini(&layer, path);
  layer.ReadConfigKeys(ini);
  EXPECT_EQ(layer.Scope, "POP > 1000");
  EXPECT_TRUE(GisExtentsEqual(layer.ScopeExtent, GisMakeExtent(1.5, -2, 3, 4.25)));
  EXPECT_EQ(layer.JoinPrimary, "FIPS");
  EXPECT_EQ(layer.JoinForeign, "CODE");
}

TEST(LayerVectorConfig, SetupAndSaveState) {
  TGIS_LayerVector layer;
  // A new layer supports no types yet but already has one parameter section; SetUpLayer then
  // enables every type and sets FileInfo.
  EXPECT_EQ(layer.SupportedTypes, 0u);
  ASSERT_NE(layer.Params, nullptr) << "section 0 is there from the start";
  EXPECT_EQ(layer.ParamsList->Count(), 1);
  SetUpLayer(layer);
  EXPECT_EQ(layer.SupportedTypes, GIS_SHAPE_TYPES_ALL);
  EXPECT_EQ(layer.FileInfo, "Generic Vector Layer");
  // MustSave stays false until a field is added.
  EXPECT_FALSE(layer.MustSave());
  layer.AddField("X", gisFieldTypeNumber, 3, 0);
  EXPECT_TRUE(layer.MustSave());
  // Build takes the given path and extent as the layer's own.
  layer.Build("/nowhere/built.shp", GisMakeExtent(0, 0, 2, 2), gisShapeTypePoint);
  EXPECT_EQ(layer.Path(), "/nowhere/built.shp");
  EXPECT_TRUE(GisExtentsEqual(layer.Extent, GisMakeExtent(0, 0, 2, 2)));
}

// ---------------------------------------------------------------------------
// Geometry helpers

TEST(LayerVectorGeometry, SegmentIntersection) {
  const struct {
    TGIS_Point a1, a2, b1, b2;
    bool meet;
    TGIS_Point at;
  } cases[] = {
      {{0, 0}, {2, 2}, {0, 2}, {2, 0}, true, {1, 1}},
      {{0, 0}, {1, 0}, {1, 0}, {1, 5}, true, {1, 0}},    // end on end
      {{0, 0}, {1, 0}, {2, -1}, {2, 1}, false, {}},      // beyond the end
      {{0, 0}, {2, 0}, {0, 1}, {2, 1}, false, {}},       // parallel
      {{0, 0}, {2, 0}, {1, 0}, {3, 0}, false, {}},       // overlapping on one line
      {{0, 0}, {0, 0}, {0, 0}, {1, 1}, false, {}},       // a zero-length segment
  };
  for (const auto& c : cases) {
    TGIS_Point at;
    // Both functions must agree on every row, and the meeting point is compared only where the
    // segments meet.
    EXPECT_EQ(GisSegmentsIntersection(c.a1, c.a2, c.b1, c.b2, at), c.meet);
    EXPECT_EQ(GisSegmentsIntersect(c.a1, c.a2, c.b1, c.b2), c.meet);
    if (c.meet) {
      EXPECT_NEAR(at.X, c.at.X, 1e-12);
      EXPECT_NEAR(at.Y, c.at.Y, 1e-12);
    }
  }
}

}  // namespace
