// What a write of a shapefile leaves out because no shapefile can hold it is
// told. A save of a file whose records mix kinds (a MultiPoint record in a
// point file, which readers take record by record) cannot write the record
// of another kind than the first: the user learns how many shapes of which
// layer were left out. A save of a file whose null records lie among its
// points leaves nothing out and says nothing. The records of a MultiPatch
// file are counted as shapes the layer does not read.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "Dialogs.h"
#include "GisLayerSHP.h"
#include "Variant.h"
#include "common/TempDir.h"

using orvane_test::TempDir;

namespace {

void CopySet(const std::string& name, const TempDir& dir) {
  for (const char* ext : {".shp", ".shx", ".dbf"})
    std::filesystem::copy_file(std::string(ORVANE_FIXTURES_DIR) + "/export-layer/" + name + ext, dir / (name + ext));
}

}  // namespace

TEST(LayerShpLeftOut, ASaveThatLeavesShapesOutSaysHowManyOfWhichLayer) {
  TempDir dir("shp_left_out");
  const auto responder = std::make_shared<ScriptedResponder>();
  const ScopedDialogResponder scope(responder);
  const struct {
    const char* name;
    const char* told;  // empty: nothing
  } cases[] = {
      {"multipoint_among_points", "1 shape of another kind"},
      {"null_among_points", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CopySet(c.name, dir);
    responder->messages.clear();
    TGIS_LayerSHP layer;
    layer.SetPath(dir / (std::string(c.name) + ".shp"));
    layer.SetName(c.name);
    layer.Open();
    // One attribute edit on another record makes the layer save.
    layer.GetShape(1)->MakeEditable()->SetField("NAME", Variant(std::string("changed")));
    layer.SaveData();
    if (*c.told == '\0') {
      EXPECT_TRUE(responder->messages.empty()) << responder->messages[0].text;
      continue;
    }
    ASSERT_EQ(responder->messages.size(), 1u);
    const std::string& text = responder->messages[0].text;
    EXPECT_NE(text.find("\"" + std::string(c.name) + "\""), std::string::npos) << text;
    EXPECT_NE(text.find(c.told), std::string::npos) << text;
  }
}

TEST(LayerShpLeftOut, MultiPatchRecordsAreCountedAsNotRead) {
  TempDir dir("shp_unread");
  CopySet("multipatch_tins", dir);
  CopySet("null_among_points", dir);
  TGIS_LayerSHP patches;
  patches.SetPath(dir / "multipatch_tins.shp");
  patches.Open();
  const TGIS_LayerSHP::TUnreadRecords unread = patches.UnreadRecords();
  EXPECT_EQ(unread.Count, 3);
  EXPECT_EQ(unread.TypeCode, 31);
  EXPECT_EQ(patches.FindFirst(GisWorldExtent()), nullptr);

  TGIS_LayerSHP points;
  points.SetPath(dir / "null_among_points.shp");
  points.Open();
  EXPECT_EQ(points.UnreadRecords().Count, 0);
}
