// A merge onto the table of a shapefile that the map has open with an edit
// not yet saved. The map's layer reads its table without denying anyone, so
// the merge goes ahead; the layer's later save then stops with a message
// naming the table instead of putting the table's old fields back over the
// merged ones, and the edit stays in the layer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/AppTestUtil.h"
#include "GisLayerSHP.h"
#include "GisResource.h"
#include "base/EngineState.h"
#include "common/Shell.h"
#include "datasets/TableComponent.h"
#include "import-export-merge/TableMerge.h"
#include "index/ProductionIndex.h"
#include "tables/WorkAreas.h"

namespace fs = std::filesystem;

namespace {

using orvane_test::Quote;
using orvane_test::ReadFile;
using orvane_test::RunCommand;

class MergeOntoOpenLayer : public orvane_test::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    CloseAllWorkAreas();
    IndexStart();
    SetErrorCheck(true);
    SetRaiseMode(true);
    for (TTableComponent* d : {&dbf1, &dbf2}) {
      d->Exclusive = true;
      d->ShowProgress = false;
      d->HideDeletedRecs = false;
    }
    dbf1.Name = "dbf1";
    dbf2.Name = "dbf2";
  }
  void TearDown() override {
    dbf1.Close();
    dbf2.Close();
    CloseAllWorkAreas();
    AppTest::TearDown();
  }

  TTableComponent dbf1;
  TTableComponent dbf2;
};

}  // namespace

TEST_F(MergeOntoOpenLayer, TheLayersSaveStopsInsteadOfPuttingTheOldFieldsBack) {
  if (std::system("/usr/bin/python3 -c 'import dbfread' 2>/dev/null") != 0)
    GTEST_SKIP() << "python3 dbfread is not installed";
  // The sample's counties, and a copy of their table as the census data.
  const std::string folder = ProgramFolder();
  for (const char* ext : {".shp", ".shx", ".dbf"})
    fs::copy_file(orvane_test::SamplesDir() + "/sids" + ext, folder + "sids" + ext);
  fs::copy_file(folder + "sids.dbf", folder + "census.dbf");
  const std::string db2 = folder + "sids.dbf";

  TGIS_LayerSHP layer;
  layer.UseConfig = false;
  layer.SetPath(folder + "sids.shp");
  layer.Open();
  layer.GetShape(1)->MakeEditable()->SetField("NAME", Variant(std::string("Edited")));

  TMergeRequest r;
  r.Db1Path = folder + "census.dbf";
  r.Db2Path = db2;
  r.Db1FieldsChosen = r.Db2FieldsChosen = true;
  r.WorkFolder = folder;
  r.Db1Key = "NAME";
  r.Db2Key = "NAME";
  r.Db2Fields = {"NAME", "FIPS"};
  r.Db1Fields = {"BIR74", "SID74"};
  const TMergeOutcome out = MergeTables(dbf1, dbf2, r);
  ASSERT_EQ(out.Message, "Merge complete.");
  dbf1.Close();
  dbf2.Close();
  const std::string merged = ReadFile(db2);

  try {
    layer.SaveData();
    ADD_FAILURE() << "the save put the old table back";
  } catch (const EGIS_Exception& e) {
    EXPECT_NE(std::string(e.what()).find("\"" + db2 + "\""), std::string::npos) << e.what();
  }
  EXPECT_TRUE(ReadFile(db2) == merged) << "the merged table was written over";
  EXPECT_TRUE(layer.IsModified);
  std::ofstream(folder + "fields.py") << "import dbfread,sys\n"
                                         "t = dbfread.DBF(sys.argv[1])\n"
                                         "print([f.name for f in t.fields], len(t))\n";
  EXPECT_EQ(RunCommand("/usr/bin/python3 " + Quote(folder + "fields.py") + " " + Quote(db2) + " 2>&1"),
            "['NAME', 'FIPS', 'BIR74', 'SID74'] 100\n");
}
