// Merging two tables: a census data table joined onto a tract boundary
// table, read back by python3 dbfread and ogrinfo; the refusals; what the
// merge keeps of DB2 (deleted records, its index, a same-named field, dates
// and logicals) and the one-time backup, with DB2's mode and owner; a DB2
// that may not be written, or that another program writes, left as it was.
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/AppTestUtil.h"
#include "FileOwnership.h"
#include "FileSet.h"
#include "FileSetLock.h"
#include "GisLayerSHP.h"
#include "GisResource.h"
#include "PlatformFile.h"
#include "WriteEntitlement.h"
#include "common/AccessLists.h"
#include "common/FileOwners.h"
#include "common/FolderPicture.h"
#include "common/FileStops.h"
#include "common/FileSwappedAway.h"
#include "common/LinksAtWorkFiles.h"
#include "common/PlantedLinks.h"
#include "common/Shell.h"
#include "common/StepAtChange.h"
#include "common/SwappedWorkFiles.h"
#include "tables/WorkAreas.h"
#include "import-export-merge/TableMerge.h"
#include "base/EngineState.h"
#include "index/ProductionIndex.h"
#include "datasets/TableComponent.h"

namespace fs = std::filesystem;

namespace {

using orvane_test::Quote;
using orvane_test::ReadFile;
using orvane_test::RunCommand;

// What dbfread reads of DB2 after PopulationsOntoIndexedTracts is merged
// (below): DB2's records in their order, DB1's populations beside them.
constexpr const char* kPopulationsOntoTracts =
    "4 ['NAME', 'ST', 'CO', 'POP']\n"
    "['Five', '72', '005', 500]\n"
    "['One', '72', '001', 100]\n"
    "['Three', '72', '003', 300]\n";

bool Have(const std::string& tool) { return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0; }
bool HaveDbfread() { return std::system("/usr/bin/python3 -c 'import dbfread' 2>/dev/null") == 0; }

struct Row {
  std::vector<std::string> values;  // by field, as text; dates YYYYMMDD
  bool deleted = false;
};

class MergeTest : public orvane_test::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    CloseAllWorkAreas();
    IndexStart();
    SetErrorCheck(true);
    SetRaiseMode(true);
    work_ = ProgramFolder() + "work/";
    fs::create_directories(work_);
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

  std::string P(const std::string& name) const { return ProgramFolder() + name; }

  // DB1 of three tracts' populations keyed by GEO, and DB2 of those tracts
  // with a production index on ST+CO and NAME. DB2's records are not in key
  // order, so a stale index would point wrong. The merge joins them on
  // GEO = ST+CO and takes DB2's fields in a new order, so every record's
  // bytes move.
  TMergeRequest PopulationsOntoIndexedTracts(const std::string& db1, const std::string& db2) {
    MakeTable(db1, {"GEO,C,5,0", "POP,N,7,0"}, {{{"72001", "100"}}, {{"72003", "300"}}, {{"72005", "500"}}});
    MakeTable(db2, {"ST,C,2,0", "CO,C,3,0", "NAME,C,8,0"},
              {{{"72", "005", "Five"}}, {{"72", "001", "One"}}, {{"72", "003", "Three"}}},
                {"STCO,F,F,ST+CO", "", "NAME,T,F,NAME", ""});
    TMergeRequest r = Request(db1, db2);
    r.Db1Key = "GEO";
    r.Db2Key = "ST+CO";
    r.Db2Fields = {"NAME", "ST", "CO"};
    r.Db1Fields = {"POP"};
    return r;
  }

  // A table created by a component from its field list, its rows appended
  // by the engine as delimited text (texts quoted, dates as YYYYMMDD, an
  // empty value leaves the field blank).
  void MakeTable(const std::string& path, const std::vector<std::string>& fields, const std::vector<Row>& rows,
                 const std::vector<std::string>& indexList = {}) {
    {
      TTableComponent t;
      t.Name = "maker";
      t.ShowProgress = false;
      t.Exclusive = true;
      t.DbfFields = fields;
      t.SetDbfFileName(path);
      t.Open();
      t.Close();
    }
    std::string text;
    for (const Row& row : rows) {
      for (std::size_t i = 0; i < row.values.size(); ++i) {
        if (i > 0) text += ',';
        const bool quoted = fields[i].find(",C,") != std::string::npos;
        text += quoted ? "\"" + row.values[i] + "\"" : row.values[i];
      }
      text += "\r\n";
    }
    Select(0);
    Use(path + " EXCLUSIVE");
    ASSERT_EQ(AppendFromDelimitedBuffer(text, false), static_cast<std::int32_t>(rows.size()));
    for (std::size_t n = 0; n < rows.size(); ++n) {
      if (!rows[n].deleted) continue;
      Go(static_cast<std::int32_t>(n) + 1);
      DeleteRec();
    }
    CloseWorkArea();
    if (!indexList.empty()) {
      TTableComponent t;  // builds the production index the list describes
      t.Name = "indexer";
      t.ShowProgress = false;
      t.Exclusive = true;
      t.IndexList = indexList;
      t.SetDbfFileName(path);
      t.Open();
      t.Close();
    }
  }

  TMergeRequest Request(const std::string& db1, const std::string& db2) const {
    TMergeRequest r;
    r.Db1Path = db1;
    r.Db2Path = db2;
    r.Db1FieldsChosen = r.Db2FieldsChosen = true;
    r.WorkFolder = work_;
    return r;
  }

  // What dbfread reads, told no encoding: one line per record (deleted
  // ones too, marked), the values by repr.
  std::string Dbfread(const std::string& table) {
    const std::string script =
        "import dbfread,sys\n"
        "t = dbfread.DBF(sys.argv[1])\n"
        "print(len(t.fields), [f.name for f in t.fields][:8])\n"
        "for r in t: print(repr(list(r.values())))\n"
        "for r in t.deleted: print('deleted', repr(list(r.values())))\n";
    std::ofstream(P("read.py")) << script;
    return RunCommand("/usr/bin/python3 " + Quote(P("read.py")) + " " + Quote(table) + " 2>&1");
  }

  std::string work_;
  TTableComponent dbf1;
  TTableComponent dbf2;
};

// A tract boundary shapefile written by GDAL: three character key fields.
bool MakeTractShapefile(const std::string& folder) {
  std::ofstream csv(folder + "tracts.csv");
  csv << "WKT,STATEFP00,COUNTYFP00,TRACTCE00,NAME00\n";
  const char* rows[][4] = {{"72", "001", "956300", "9563"},
                           {"72", "001", "956400", "9564"},
                           {"72", "003", "430100", "4301"},
                           {"72", "011", "050100", "501"}};
  int i = 0;
  for (const auto& r : rows) {
    const int x = i++;
    csv << "\"POLYGON((" << x << " 0," << x + 1 << " 0," << x + 1 << " 1," << x << " 1," << x << " 0))\"," << r[0]
        << "," << r[1] << "," << r[2] << "," << r[3] << "\n";
  }
  csv.close();
  const std::string cmd = "ogr2ogr -f 'ESRI Shapefile' -lco RESIZE=YES -oo AUTODETECT_TYPE=NO " +
                          Quote(folder + "tracts.shp") + " " + Quote(folder + "tracts.csv") + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0 && fs::exists(folder + "tracts.dbf");
}

// The export's build of a table of one field, GEO, at built by rule.
void BuildGeoTable(const std::string& built, const TTableFileRule& rule) {
  TTableComponent t;
  t.Name = "export";
  t.ShowProgress = false;
  t.Exclusive = true;
  t.FileRule = rule;
  t.DbfFields = {"GEO,C,5,0"};
  t.SetDbfFileName(built);
  t.Open();
  t.Close();
}

}  // namespace

TEST_F(MergeTest, CensusDataJoinsTheTractBoundaryTableOnAThreePartKey) {
  if (!Have("ogr2ogr") || !Have("ogrinfo") || !HaveDbfread()) GTEST_SKIP() << "GDAL or python3-dbfread missing";
  ASSERT_TRUE(MakeTractShapefile(ProgramFolder()));
  const std::string db2 = P("tracts.dbf");
  const std::string db1 = P("census.dbf");
  MakeTable(db1, {"GEO_ID2,C,11,0", "GEO_NAME,C,40,0", "P001001,N,9,0", "MEDAGE,N,5,1"},
            {{{"72001956300", "Census Tract 9563, A\xF1" "asco", "4127", "31.5"}},
             {{"72003430100", "Census Tract 4301, Bayam\xF3n", "2210", "40.25"}},
             {{"72011050100", "Census Tract 501, A\xF1" "asco", "0", "0"}},
             {{"72099999999", "Not on the map", "9", "9"}}});
  const std::string original = ReadFile(db2);

  TMergeRequest r = Request(db1, db2);
  r.Db1Key = "GEO_ID2";
  r.Db2Key = "STATEFP00 + COUNTYFP00 + TRACTCE00";
  r.Db2Fields = {"STATEFP00", "COUNTYFP00", "TRACTCE00"};
  r.Db1Fields = {"GEO_NAME", "P001001", "MEDAGE"};
  const TMergeOutcome out = MergeTables(dbf1, dbf2, r);
  EXPECT_TRUE(out.Complete);
  EXPECT_EQ(out.Message, "Merge complete.");
  EXPECT_EQ(out.Records, 4);
  EXPECT_TRUE(dbf1.Active());
  EXPECT_TRUE(dbf2.Active());
  EXPECT_EQ(ReadFile(MergeBackupPath(db2)), original);
  for (const char* work : {"dbf1.mdx", "$$def2.txt", "$$temp.dbf"}) EXPECT_TRUE(fs::exists(work_ + work)) << work;
  EXPECT_EQ(ReadFile(work_ + "$$def2.txt"),
            "STATEFP00,C,2,0\r\nCOUNTYFP00,C,3,0\r\nTRACTCE00,C,6,0\r\nGEO_NAME,C,40,0\r\nP001001,N,9,0\r\n"
            "MEDAGE,N,5,1\r\n");
  dbf1.Close();
  dbf2.Close();

  EXPECT_EQ(Dbfread(db2),
            "6 ['STATEFP00', 'COUNTYFP00', 'TRACTCE00', 'GEO_NAME', 'P001001', 'MEDAGE']\n"
            "['72', '001', '956300', 'Census Tract 9563, Añasco', 4127, 31.5]\n"
            "['72', '001', '956400', '', None, None]\n"
            "['72', '003', '430100', 'Census Tract 4301, Bayamón', 2210, 40.3]\n"
            "['72', '011', '050100', 'Census Tract 501, Añasco', 0, 0.0]\n");
  const std::string info = RunCommand("ogrinfo -ro -so -al " + Quote(P("tracts.shp")) + " 2>&1");
  EXPECT_NE(info.find("Feature Count: 4"), std::string::npos) << info;
  EXPECT_NE(info.find("GEO_NAME: String (40.0)"), std::string::npos) << info;
  EXPECT_NE(info.find("P001001: Integer"), std::string::npos) << info;
  EXPECT_NE(info.find("MEDAGE: Real (5.1)"), std::string::npos) << info;

  // A second merge replaces DB2 again but keeps the first backup.
  const std::string merged = ReadFile(db2);
  r.Db2Fields = {"STATEFP00", "COUNTYFP00", "TRACTCE00", "P001001"};
  r.Db1Fields = {"MEDAGE"};
  EXPECT_TRUE(MergeTables(dbf1, dbf2, r).Complete);
  EXPECT_EQ(ReadFile(MergeBackupPath(db2)), original);
  EXPECT_NE(ReadFile(db2), merged);
}

TEST_F(MergeTest, RefusalsSayWhyAndLeaveDb2AsItWas) {
  const std::string db1 = P("db1.dbf");
  const std::string db2 = P("db2.dbf");
  MakeTable(db1, {"KEY,C,4,0", "POP,N,6,0", "NOTES,M,10,0"}, {{{"0001", "5"}}});
  MakeTable(db2, {"KEY,C,4,0", "NAME,C,10,0"}, {{{"0001", "one"}}});
  const std::string original = ReadFile(db2);
  struct Case {
    const char* what;
    void (*change)(TMergeRequest&);
    std::string message;
    bool tablesOpen;
  };
  const Case cases[] = {
      {"no DB1 choice", [](TMergeRequest& r) { r.Db1FieldsChosen = false; }, "Select DB1 Fields Required", false},
      {"no DB2 choice", [](TMergeRequest& r) { r.Db2FieldsChosen = false; }, "Select DB2 Fields Required", false},
      {"DB1 missing", [](TMergeRequest& r) { r.Db1Path += ".gone"; }, "File not found (DBF1): " + db1 + ".gone",
       false},
      {"DB2 missing", [](TMergeRequest& r) { r.Db2Path += ".gone"; }, "File not found (DBF2): " + db2 + ".gone",
       false},
      {"four key parts", [](TMergeRequest& r) { r.Db2Key = "KEY+NAME+KEY+NAME"; },
       "Key fields exceeds maximum (3) fields in multi-field key this version.", true},
      {"256 fields", [](TMergeRequest& r) { r.Db1Fields.resize(200, "POP"); r.Db2Fields.resize(56, "NAME"); },
       "DBF1+DBF2 field county total exceeds 255 max; reduce fields.", false},
      {"a memo field", [](TMergeRequest& r) { r.Db1Fields.push_back("NOTES"); },
       "Memo field NOTES (DBF1) cannot be merged; move it to Fields to Omit.", false},
      // Nothing of DB1 to add: DB2 would only be written again as it is.
      {"an empty DB1 choice", [](TMergeRequest& r) { r.Db1Fields.clear(); }, "Select DB1 Fields Required", true},
      {"a DB1 choice of fields DB1 lacks", [](TMergeRequest& r) { r.Db1Fields = {"GONE"}; },
       "Select DB1 Fields Required", true},
      {"each chosen DB1 field a chosen DB2 one", [](TMergeRequest& r) { r.Db1Fields = {"KEY"}; },
       "No DB1 field to add: each chosen DB1 field is already among the chosen DB2 fields.", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TMergeRequest r = Request(db1, db2);
    r.Db1Key = "KEY";
    r.Db2Key = "KEY";
    r.Db1Fields = {"POP"};
    r.Db2Fields = {"KEY", "NAME"};
    c.change(r);
    const TMergeOutcome out = MergeTables(dbf1, dbf2, r);
    EXPECT_FALSE(out.Complete);
    EXPECT_EQ(out.Message, c.message);
    EXPECT_EQ(dbf1.Active() && dbf2.Active(), c.tablesOpen);
    dbf1.Close();
    dbf2.Close();
    EXPECT_EQ(ReadFile(db2), original);
    EXPECT_FALSE(fs::exists(MergeBackupPath(db2)));
  }

  // Another program's hold on DB2.
  Select(0);
  Use(db2);
  ASSERT_EQ(ErrorCode, 0);
  TMergeRequest r = Request(db1, db2);
  r.Db1Key = r.Db2Key = "KEY";
  EXPECT_EQ(MergeTables(dbf1, dbf2, r).Message, "File in use: " + db2);
  CloseWorkArea();
}

TEST_F(MergeTest, TwoHundredAndFiftyFiveFieldsInAllRun) {
  std::vector<std::string> fields1 = {"KEY,C,4,0"}, fields2 = {"KEY,C,4,0"};
  std::vector<std::string> names1, names2;
  for (int i = 1; i <= 200; ++i) {
    names1.push_back("A" + std::to_string(i));
    fields1.push_back(names1.back() + ",N,4,0");
  }
  for (int i = 1; i <= 55; ++i) {
    names2.push_back("B" + std::to_string(i));
    fields2.push_back(names2.back() + ",C,2,0");
  }
  Row one{{"0001"}};
  one.values.resize(201, "7");
  Row two{{"0001"}};
  two.values.resize(56, "x");
  MakeTable(P("wide1.dbf"), fields1, {one});
  MakeTable(P("wide2.dbf"), fields2, {two});
  TMergeRequest r = Request(P("wide1.dbf"), P("wide2.dbf"));
  r.Db1Key = r.Db2Key = "KEY";
  r.Db1Fields = names1;
  r.Db2Fields = names2;
  ASSERT_TRUE(MergeTables(dbf1, dbf2, r).Complete);
  EXPECT_EQ(dbf2.FieldCount(), 255);
  EXPECT_EQ(dbf2.GetFieldStr("A200"), "   7");
  EXPECT_EQ(dbf2.GetFieldStr("B55"), "x ");
}

TEST_F(MergeTest, KeepsDeletedRecordsDatesLogicalsAndDb2sValueOfASharedName) {
  const std::string db1 = P("facts.dbf");
  const std::string db2 = P("places.dbf");
  MakeTable(db1, {"ID,C,3,0", "NAME,C,12,0", "COUNTED,D,8,0", "URBAN,L,1,0", "AREA,N,12,4"},
            {{{"001", "from db1", "19251224", "T", "1234567.1250"}},
             {{"002", "from db1", "20000401", "F", "0.5"}},
             {{"003", "from db1", "", "", ""}}});
  MakeTable(db2, {"ID,C,3,0", "NAME,C,12,0", "SEEN,D,8,0"},
            {{{"001", "first", "18991231"}}, {{"002", "second", ""}, true}, {{"003", "third", "20201010"}, true},
             {{"004", "fourth", "19700101"}}});
  TMergeRequest r = Request(db1, db2);
  r.Db1Key = "ID";
  r.Db2Key = "ID";
  r.Db2Fields = {"ID", "NAME", "SEEN"};
  r.Db1Fields = {"NAME", "COUNTED", "URBAN", "AREA"};
  ASSERT_TRUE(MergeTables(dbf1, dbf2, r).Complete);
  dbf1.Close();
  dbf2.Close();
  if (!HaveDbfread()) GTEST_SKIP() << "python3-dbfread is not installed";
  EXPECT_EQ(Dbfread(db2),
            "6 ['ID', 'NAME', 'SEEN', 'COUNTED', 'URBAN', 'AREA']\n"
            "['001', 'first', datetime.date(1899, 12, 31), datetime.date(1925, 12, 24), True, 1234567.125]\n"
            "['004', 'fourth', datetime.date(1970, 1, 1), None, None, None]\n"
            "deleted ['002', 'second', None, datetime.date(2000, 4, 1), False, 0.5]\n"
            "deleted ['003', 'third', datetime.date(2020, 10, 10), None, False, 0.0]\n");
}

TEST_F(MergeTest, Db2sProductionIndexIsRebuiltOnTheMergedTable) {
  const std::string db1 = P("pop.dbf");
  const std::string db2 = P("tracts.dbf");
  TMergeRequest r = PopulationsOntoIndexedTracts(db1, db2);
  ASSERT_TRUE(fs::exists(P("tracts.MDX")));
  ASSERT_TRUE(MergeTables(dbf1, dbf2, r).Complete);
  dbf1.Close();
  dbf2.Close();
  EXPECT_EQ(static_cast<unsigned char>(ReadFile(db2)[28]), 1);

  TTableComponent check;
  check.Name = "check";
  check.ShowProgress = false;
  check.SetDbfFileName(db2);
  check.Open();
  std::vector<std::string> tags;
  ReadTagList(tags, P("tracts.MDX"));
  EXPECT_EQ(tags, (std::vector<std::string>{"STCO,F,F,ST+CO", "", "NAME,T,F,NAME", ""}));
  struct Seek {
    const char* key;
    const char* name;
    const char* pop;
  };
  for (const Seek& s : {Seek{"72001", "One     ", "    100"}, Seek{"72003", "Three   ", "    300"},
                        Seek{"72005", "Five    ", "    500"}}) {
    SCOPED_TRACE(s.key);
    ASSERT_TRUE(check.Find(s.key));
    EXPECT_EQ(check.GetFieldStr("NAME"), s.name);
    EXPECT_EQ(check.GetFieldStr("POP"), s.pop);
  }
  check.Close();

  // A tag on a field the merge left out cannot be rebuilt: the index goes,
  // and the header no longer names one.
  r.Db2Fields = {"ST", "CO"};
  ASSERT_TRUE(MergeTables(dbf1, dbf2, r).Complete);
  dbf1.Close();
  dbf2.Close();
  EXPECT_FALSE(fs::exists(P("tracts.MDX")));
  EXPECT_EQ(static_cast<unsigned char>(ReadFile(db2)[28]), 0);
}

TEST_F(MergeTest, AReplacementThatFailsLeavesDb2Whole) {
  const std::string db1 = P("pop.dbf");
  const std::string db2 = P("tracts.dbf");
  MakeTable(db1, {"GEO,C,5,0", "POP,N,7,0"}, {{{"72001", "100"}}});
  MakeTable(db2, {"GEO,C,5,0", "NAME,C,8,0"}, {{{"72001", "One"}}, {{"72003", "Three"}}});
  const std::string original = ReadFile(db2);
  // The copy written beside DB2 cannot be made (as where the disk is full).
  const orvane_test::StepAtChange full(TFileChange::Create, "tracts~new.dbf", [] { return ENOSPC; });
  TMergeRequest r = Request(db1, db2);
  r.Db1Key = r.Db2Key = "GEO";
  r.Db2Fields = {"GEO", "NAME"};
  r.Db1Fields = {"POP"};
  EXPECT_THROW(MergeTables(dbf1, dbf2, r), std::exception);
  EXPECT_TRUE(full.Ran());
  dbf1.Close();
  dbf2.Close();
  EXPECT_EQ(ReadFile(db2), original);
  EXPECT_EQ(ReadFile(MergeBackupPath(db2)), original);
}

// A merge killed, or failing as on a full disk, at any change to a file
// beside DB2 leaves DB2 as it was or merged, and the backup absent or whole:
// a later merge keeps the backup as DB2 was before its first merge.
TEST_F(MergeTest, StoppedAtAnyFileChangeLeavesDb2AndItsBackupWholeOrAbsent) {
  using orvane_test::FileStop;
  const std::string data = P("data/");
  fs::create_directories(data);
  const std::string db1 = P("pop.dbf");
  const std::string db2 = data + "blocks.dbf";
  MakeTable(db1, {"GEO,C,6,0", "POP,N,7,0"}, {{{"000001", "100"}}, {{"004999", "300"}}});
  // Larger than the engine's copy block, so that a copy takes several writes.
  std::vector<Row> rows;
  for (int i = 0; i < 5000; ++i) {
    char key[16];
    std::snprintf(key, sizeof key, "%06d", i);
    rows.push_back({{key, "Block " + std::to_string(i)}});
  }
  MakeTable(db2, {"GEO,C,6,0", "NAME,C,20,0"}, rows);
  const std::string original = ReadFile(db2);
  ASSERT_GT(original.size(), 2u * 65520u);

  TMergeRequest r = Request(db1, db2);
  r.Db1Key = r.Db2Key = "GEO";
  r.Db2Fields = {"GEO", "NAME"};
  r.Db1Fields = {"POP"};
  const auto merge = [&] { MergeTables(dbf1, dbf2, r); };
  ASSERT_TRUE(MergeTables(dbf1, dbf2, r).Complete);
  dbf1.Close();
  dbf2.Close();
  const std::string merged = ReadFile(db2);
  ASSERT_NE(merged, original);

  for (bool kill : {false, true}) {
    FileStop::TOutcome outcome = FileStop::TOutcome::Stopped;
    int n = 1;
    for (; outcome == FileStop::TOutcome::Stopped && n < 200; ++n) {
      SCOPED_TRACE((kill ? "killed at change " : "failing at change ") + std::to_string(n));
      // DB2 before its first merge, and nothing else: no backup, nor what
      // the stop before left beside it.
      for (const auto& e : fs::directory_iterator(data)) fs::remove(e.path());
      { std::ofstream(db2, std::ios::binary | std::ios::trunc) << original; }
      outcome = kill ? FileStop::KillAt(n, data, merge) : FileStop::FailAt(n, data, merge);
      dbf1.Close();
      dbf2.Close();
      CloseAllWorkAreas();
      const std::string now = ReadFile(db2);
      EXPECT_TRUE(now == original || now == merged) << now.size() << " bytes";
      if (fs::exists(MergeBackupPath(db2))) {
        EXPECT_EQ(ReadFile(MergeBackupPath(db2)).size(), original.size());
        EXPECT_TRUE(ReadFile(MergeBackupPath(db2)) == original);
      }
    }
    EXPECT_EQ(outcome, FileStop::TOutcome::Finished);
    EXPECT_GT(n, 4);
    EXPECT_EQ(ReadFile(db2), merged);
    EXPECT_TRUE(ReadFile(MergeBackupPath(db2)) == original);
  }
}

// Stopped at any file change, DB2's header flag never names an index that is
// not DB2's own, and the next merge leaves DB2 with its production index
// rebuilt and flagged.
TEST_F(MergeTest, StoppedAtAnyFileChangeDb2sIndexFlagAndIndexAgree) {
  using orvane_test::FileStop;
  const std::string data = P("data/");
  fs::create_directories(data);
  const std::string db1 = P("pop.dbf");
  const std::string db2 = data + "tracts.dbf";
  const std::string mdx = data + "tracts.MDX";
  const TMergeRequest r = PopulationsOntoIndexedTracts(db1, db2);
  const std::string originalTable = ReadFile(db2);
  const std::string originalIndex = ReadFile(mdx);
  const std::vector<std::string> tagList = {"STCO,F,F,ST+CO", "", "NAME,T,F,NAME", ""};

  const auto merge = [&] { MergeTables(dbf1, dbf2, r); };

  // Each key is found through the index and leads to its own record.
  const auto indexServesTheTable = [&] {
    std::vector<std::string> tags;
    ReadTagList(tags, mdx);
    EXPECT_EQ(tags, tagList);
    TTableComponent check;
    check.Name = "check";
    check.ShowProgress = false;
    check.SetDbfFileName(db2);
    check.Open();
    for (const char* key : {"72001", "72003", "72005"}) {
      SCOPED_TRACE(key);
      EXPECT_TRUE(check.Find(key));
      EXPECT_EQ(check.GetFieldStr("ST") + check.GetFieldStr("CO"), key);
    }
    check.Close();
  };

  for (bool kill : {false, true}) {
    FileStop::TOutcome outcome = FileStop::TOutcome::Stopped;
    int n = 1;
    for (; outcome == FileStop::TOutcome::Stopped && n < 300; ++n) {
      SCOPED_TRACE((kill ? "killed at change " : "failing at change ") + std::to_string(n));
      { std::ofstream(db2, std::ios::binary | std::ios::trunc) << originalTable; }
      { std::ofstream(mdx, std::ios::binary | std::ios::trunc) << originalIndex; }
      fs::remove(MergeBackupPath(db2));
      outcome = kill ? FileStop::KillAt(n, data, merge) : FileStop::FailAt(n, data, merge);
      dbf1.Close();
      dbf2.Close();
      CloseAllWorkAreas();
      if (static_cast<unsigned char>(ReadFile(db2)[28]) == 1) {
        SCOPED_TRACE("flagged after the stop");
        indexServesTheTable();
      }
      // The next merge runs to its end: the index is DB2's again.
      ASSERT_TRUE(MergeTables(dbf1, dbf2, r).Complete);
      dbf1.Close();
      dbf2.Close();
      EXPECT_EQ(static_cast<unsigned char>(ReadFile(db2)[28]), 1);
      SCOPED_TRACE("after the next merge");
      indexServesTheTable();
    }
    EXPECT_EQ(outcome, FileStop::TOutcome::Finished);
    EXPECT_GT(n, 4);
  }
}

// Stopped at any file change, DB2 and its production index are the old pair
// or the merged pair once the next merge has looked at the folder (it
// finishes an interrupted replacement first): never the merged table with
// its index unflagged. Nothing the stopped merge wrote beside DB2 stays
// after the next merge.
TEST_F(MergeTest, StoppedAtAnyFileChangeDb2AndItsIndexComeAsAPair) {
  using orvane_test::FileStop;
  const std::string data = P("data/");
  fs::create_directories(data);
  const std::string db1 = P("pop.dbf");
  const std::string db2 = data + "tracts.dbf";
  const std::string mdx = data + "tracts.MDX";
  const TMergeRequest r = PopulationsOntoIndexedTracts(db1, db2);
  const std::string oldTable = ReadFile(db2);
  const std::string oldIndex = ReadFile(mdx);

  const auto merge = [&] { MergeTables(dbf1, dbf2, r); };
  const auto restore = [&] {
    for (const auto& e : fs::directory_iterator(data)) fs::remove(e.path());
    { std::ofstream(db2, std::ios::binary) << oldTable; }
    { std::ofstream(mdx, std::ios::binary) << oldIndex; }
  };
  const auto names = [&] {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(data)) found.push_back(e.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
  };
  ASSERT_TRUE(MergeTables(dbf1, dbf2, r).Complete);
  dbf1.Close();
  dbf2.Close();
  const std::string newTable = ReadFile(db2);
  const std::string newIndex = ReadFile(mdx);
  ASSERT_EQ(static_cast<unsigned char>(newTable[28]), 1);
  const std::vector<std::string> merged = {"tracts.MDX", "tracts.bak", "tracts.dbf"};
  ASSERT_EQ(names(), merged);

  for (bool kill : {false, true}) {
    FileStop::TOutcome outcome = FileStop::TOutcome::Stopped;
    int n = 1;
    for (; outcome == FileStop::TOutcome::Stopped && n < 300; ++n) {
      SCOPED_TRACE((kill ? "killed at change " : "failing at change ") + std::to_string(n));
      restore();
      outcome = kill ? FileStop::KillAt(n, data, merge) : FileStop::FailAt(n, data, merge);
      dbf1.Close();
      dbf2.Close();
      CloseAllWorkAreas();
      RecoverFileSet(db2);
      const std::string table = ReadFile(db2);
      const std::string index = ReadFile(mdx);
      EXPECT_TRUE((table == oldTable && index == oldIndex) || (table == newTable && index == newIndex))
          << table.size() << " and " << index.size() << " bytes, flag " << static_cast<int>(table[28]);
      ASSERT_TRUE(MergeTables(dbf1, dbf2, r).Complete);
      dbf1.Close();
      dbf2.Close();
      EXPECT_EQ(ReadFile(db2), newTable);
      EXPECT_EQ(ReadFile(mdx), newIndex);
      EXPECT_EQ(names(), merged);
    }
    EXPECT_EQ(outcome, FileStop::TOutcome::Finished);
    EXPECT_GT(n, 4);
  }
}

// A boundary table whose .cpg names its code page while its header names
// none (as GDAL writes it): the merge writes the header's language byte
// for the page the .cpg names and leaves the .cpg as it is, so that
// ogrinfo (which reads the .cpg) and dbfread (which reads the byte) both
// read DB2's text and DB1's right. A page the table engine cannot write
// (UTF-8) is kept for DB2's text as it is; DB1 text that is not plain ASCII
// cannot go into it and the merge is refused.
TEST_F(MergeTest, MergedTablesLanguageByteAgreesWithItsCpg) {
  if (!Have("ogr2ogr") || !Have("ogrinfo") || !HaveDbfread()) GTEST_SKIP() << "GDAL or python3-dbfread missing";
  const std::string db1 = P("census.dbf");
  MakeTable(db1, {"GEO_ID2,C,5,0", "GEO_NAME,C,20,0", "GEO_NOTE,C,8,0"},
            {{{"72011", "A\xF1" "asco Municipio", "plain"}}, {{"72021", "Bayam\xF3n Municipio", "plain"}}});
  struct Case {
    const char* encoding;  // GDAL's, for DB2
    const char* names[2];  // DB2's names, in that encoding
    std::vector<std::string> db1Fields;
    int byte;              // the merged table's language byte; -1: refused
    const char* ogr[2];    // GEO_NAME (or NAME) as ogrinfo reads it (UTF-8)
  };
  const Case cases[] = {
      {"ISO-8859-1", {"A\xF1" "asco", "Bayam\xF3n"}, {"GEO_NAME"}, 0x57,
       {"GEO_NAME (String) = A\xC3\xB1" "asco Municipio", "GEO_NAME (String) = Bayam\xC3\xB3n Municipio"}},
      {"UTF-8", {"A\xC3\xB1" "asco", "Bayam\xC3\xB3n"}, {"GEO_NOTE"}, 0x00,
       {"GEO_NOTE (String) = plain", "GEO_NOTE (String) = plain"}},
      {"UTF-8", {"A\xC3\xB1" "asco", "Bayam\xC3\xB3n"}, {"GEO_NAME"}, -1, {"", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.encoding) + " " + c.db1Fields[0]);
    for (const char* ext : {"shp", "shx", "dbf", "cpg", "bak", "prj"}) fs::remove(P(std::string("places.") + ext));
    std::ofstream csv(P("places.csv"), std::ios::binary | std::ios::trunc);
    csv << "WKT,GEO,NAME\n\"POINT(0 0)\",72011," << c.names[0] << "\n\"POINT(1 1)\",72021," << c.names[1] << "\n";
    csv.close();
    ASSERT_EQ(std::system(("ogr2ogr -f 'ESRI Shapefile' -lco ENCODING=" + std::string(c.encoding) +
                           " -oo AUTODETECT_TYPE=NO " + Quote(P("places.shp")) + " " +
                           Quote(P("places.csv")) + " >/dev/null 2>&1")
                              .c_str()),
              0);
    const std::string db2 = P("places.dbf");
    ASSERT_EQ(ReadFile(P("places.cpg")), c.encoding);
    ASSERT_EQ(ReadFile(db2)[29], 0);
    const std::string original = ReadFile(db2);

    TMergeRequest r = Request(db1, db2);
    r.Db1Key = "GEO_ID2";
    r.Db2Key = "GEO";
    r.Db2Fields = {"GEO", "NAME"};
    r.Db1Fields = c.db1Fields;
    const TMergeOutcome out = MergeTables(dbf1, dbf2, r);
    dbf1.Close();
    dbf2.Close();
    EXPECT_EQ(ReadFile(P("places.cpg")), c.encoding);
    if (c.byte < 0) {
      EXPECT_FALSE(out.Complete);
      EXPECT_EQ(out.Message, "Text of DBF1 field GEO_NAME cannot be written in the code page of DBF2 (" +
                                 std::string(c.encoding) + ", named by " + P("places.cpg") + ").");
      EXPECT_EQ(ReadFile(db2), original);
      continue;
    }
    ASSERT_TRUE(out.Complete) << out.Message;
    EXPECT_EQ(static_cast<unsigned char>(ReadFile(db2)[29]), c.byte);
    const std::string info = RunCommand("ogrinfo -ro -al -q " + Quote(P("places.shp")) + " 2>&1");
    for (int i = 0; i < 2; ++i) {
      EXPECT_NE(info.find(std::string("NAME (String) = ") + (c.byte == 0 ? c.names[i] : i == 0 ? "A\xC3\xB1" "asco" : "Bayam\xC3\xB3n")),
                std::string::npos)
          << info;
      EXPECT_NE(info.find(c.ogr[i]), std::string::npos) << info;
    }
    if (c.byte != 0) {
      EXPECT_EQ(Dbfread(db2),
                "3 ['GEO', 'NAME', 'GEO_NAME']\n"
                "['72011', 'A\xC3\xB1" "asco', 'A\xC3\xB1" "asco Municipio']\n"
                "['72021', 'Bayam\xC3\xB3n', 'Bayam\xC3\xB3n Municipio']\n");
    }
  }
}

// A merge onto the table of a shapefile that the map has open with an edit
// not yet saved. The map's layer reads its table without denying anyone, so
// the merge goes ahead; the layer's later save then stops with a message
// naming the table instead of putting the table's old fields back over the
// merged ones, and the edit stays in the layer.
TEST_F(MergeTest, TheLayersSaveStopsInsteadOfPuttingTheOldFieldsBack) {
  if (!HaveDbfread()) GTEST_SKIP() << "python3 dbfread is not installed";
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

// The owner, group and bits each new file of a merge has at its first
// write (the file checkpoint), by name.
struct TFirstWrites {
  static inline std::map<std::string, std::string> seen;
  static int Hook(TFileChange change, const std::string& path) {
    if (change == TFileChange::Write && !seen.contains(fs::path(path).filename().string()))
      seen[fs::path(path).filename().string()] = orvane_test::OwnershipOf(path);
    return 0;
  }
};

// The merged table, the index rebuilt on it and the one-time ".bak" copy
// each take the permission bits, owner and group of DB2 (and its index): a
// private table stays private, another user's stays that user's where the
// superuser merges into it. Each is made so, before its first byte (the
// result in the work folder, readable by this program's user alone).
// Nothing else is left beside DB2.
TEST_F(MergeTest, AMergeKeepsTheModesAndOwnersOfDb2ItsIndexAndItsBackup) {
  const std::string folder = P("tables");
  const std::string db1 = P("pop.dbf");
  const std::string db2 = folder + "/tracts.dbf";
  const struct {
    const char* what;
    unsigned mode;
    bool otherUser;  // DB2 another user's, the merge made as the superuser
  } cases[] = {
      {"a private table (0600)", 0600, false},
      {"a table another user owns (0640), merged by the superuser", 0640, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.otherUser && !orvane_test::Superuser()) continue;  // only the superuser may give files away
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::remove(db1);
    fs::remove(P("pop.MDX"));
    const TMergeRequest r = PopulationsOntoIndexedTracts(db1, db2);
    const uid_t user = c.otherUser ? orvane_test::kOtherUser : ::geteuid();
    const gid_t group = c.otherUser ? orvane_test::kOtherGroup : ::getegid();
    orvane_test::SetOwnerships(folder, c.mode, user, group);
    TFirstWrites::seen.clear();
    const TFileChangeHook before = SetFileChangeHook(&TFirstWrites::Hook);
    const TMergeOutcome out = MergeTables(dbf1, dbf2, r);
    SetFileChangeHook(before);
    dbf1.Close();
    dbf2.Close();
    ASSERT_TRUE(out.Complete) << out.Message;
    EXPECT_EQ(out.OwnershipNote, "");

    const std::string as = orvane_test::OwnershipLike(c.mode, user, group);
    const std::string mine = orvane_test::OwnershipLike(0600, ::geteuid(), ::getegid());
    for (const auto& [name, expected] : std::map<std::string, std::string>{
             {"tracts~new.dbf", as}, {"tracts~new.MDX", as}, {"tracts~new.bak", as}, {"$$temp.dbf", mine}}) {
      EXPECT_EQ(TFirstWrites::seen[name], expected) << name << " at its first write";
    }
    EXPECT_EQ(orvane_test::Ownerships(folder),
              (std::map<std::string, std::string>{{"tracts.MDX", as}, {"tracts.bak", as}, {"tracts.dbf", as}}));
    if (HaveDbfread()) {
      EXPECT_EQ(Dbfread(db2),
                kPopulationsOntoTracts);
    }
  }
}

// Steps another user takes while a write runs, each once, right before the
// first change it is for (its kind, and which path).
struct TStepsAtChanges {
  struct TStep {
    TFileChange change;
    std::function<bool(const std::string& path)> at;
    std::function<void()> take;
    bool ran = false;
  };
  static inline std::vector<TStep> steps;
  static int Hook(TFileChange change, const std::string& path) {
    for (TStep& s : steps) {
      if (s.ran || s.change != change || !s.at(path)) continue;
      s.ran = true;
      s.take();
    }
    return 0;
  }
};

// Another user who may write DB2's folder (0777, no sticky bit) renames the
// superuser's private DB2 (0600) away once the merge has read it (or as
// the merge's journal takes its name), and puts a table of their own (0666)
// at its name; they rename DB2 back as the merge writes its new table, or
// at the rename that would put it in place. The merge writes nothing of
// DB2's that they may read, and never gives DB2 their owner or bits: where
// their table stands at DB2's name when the merge copies DB2 for its
// backup or comes to place its new table, the merge is refused in words,
// their table left as it was; where DB2 is back by then, DB2 is merged and
// stays private. So where they swap DB2 only right before the merge's last
// move (as it gives DB2 its kept name, or at the rename of the new table
// itself): the merge says so, and DB2's index moved before it is put back.
TEST_F(MergeTest, AMergeGivesDb2TheOwnerOfTheTableItReadNeverTheOneAtItsNameMeanwhile) {
  if (!orvane_test::Superuser()) GTEST_SKIP() << "needs another user, which only the superuser can become";
  MakeTable(P("theirs.dbf"), {"ST,C,2,0", "CO,C,3,0", "NAME,C,8,0"}, {{{"99", "999", "Theirs"}}});
  const std::string theirTable = ReadFile(P("theirs.dbf"));
  const struct {
    const char* what;
    bool backedUp;  // DB2's backup made by an earlier merge
    TFileChange swapAt;
    const char* swapAtName;  // the change to a file of this name swaps DB2 away
    std::optional<TFileChange> putBackAt;  // DB2 renamed back at the first such change in its folder
    bool merged;
    bool duringMoves = false;  // swapped once the merge's journal is written
  } cases[] = {
      {"no backup yet: put back at the rename of the new table", false, TFileChange::Create, MergeFieldListFile,
       TFileChange::Rename, false},
      {"backed up: put back at the rename of the new table", true, TFileChange::Create, MergeFieldListFile,
       TFileChange::Rename, false},
      {"backed up: put back as the new table is written", true, TFileChange::Create, MergeFieldListFile,
       TFileChange::Write, true},
      {"backed up: swapped as the merge's journal takes its name", true, TFileChange::Rename, "tracts.dbf~set",
       std::nullopt, false},
      {"backed up: swapped as DB2 is given its kept name", true, TFileChange::Create, "tracts.dbf~kept", std::nullopt,
       false, true},
      {"backed up: swapped at the rename of the new table", true, TFileChange::Rename, "tracts.dbf", std::nullopt,
       false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const orvane_test::TempDir top("merge_swapped_db2");
    ASSERT_EQ(::chmod(top.path().c_str(), 0755), 0);
    const std::string folder = top / "shared";
    fs::create_directories(folder);
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    const std::string db1 = P("pop.dbf");
    const std::string db2 = folder + "/tracts.dbf";
    fs::remove(db1);
    fs::remove(P("pop.MDX"));
    const TMergeRequest r = PopulationsOntoIndexedTracts(db1, db2);
    const std::string backup = folder + "/tracts.bak";
    if (c.backedUp) {
      ASSERT_TRUE(orvane_test::TempDir::WriteAt(backup, ReadFile(db2)));
    }
    orvane_test::SetOwnerships(folder, 0600, ::geteuid(), ::getegid());
    const std::string before = ReadFile(db2);
    const std::string indexBefore = ReadFile(folder + "/tracts.MDX");
    const orvane_test::FileSwappedAway swap(db2, theirTable);
    std::string swapped = "never came";
    std::string putBack = "never came";
    std::string readable;
    TStepsAtChanges::steps = {
        {c.swapAt, [&](const std::string& path) { return NameOfPath(path) == c.swapAtName; },
         [&] {
           swapped = swap.SwapIn();
           readable += swap.ReadableToThem();
         }},
    };
    if (c.putBackAt) {
      TStepsAtChanges::steps.push_back(
          {*c.putBackAt,
           [&](const std::string& path) {
             return orvane_test::PathInFolder(path, folder) &&
                    (c.putBackAt != TFileChange::Rename || NameOfPath(path) == "tracts.dbf");
           },
           [&] {
             putBack = swap.PutBack();
             readable += swap.ReadableToThem();
           }});
    }
    // What they may read once the merge's journal names its new files.
    TStepsAtChanges::steps.push_back({TFileChange::Rename,
                                      [](const std::string& path) { return NameOfPath(path) == "tracts.dbf~set"; },
                                      [&] { readable += swap.ReadableToThem(); }});
    std::string said;
    const TFileChangeHook previous = SetFileChangeHook(&TStepsAtChanges::Hook);
    try {
      said = MergeTables(dbf1, dbf2, r).Message;
    } catch (const std::exception& e) {
      said = e.what();
    }
    SetFileChangeHook(previous);
    TStepsAtChanges::steps.clear();
    dbf1.Close();
    dbf2.Close();
    CloseAllWorkAreas();
    EXPECT_EQ(swapped, "swapped");
    EXPECT_EQ(readable, "") << "open to the other user while the merge ran";
    if (c.merged) {
      EXPECT_EQ(putBack, "put back");
      EXPECT_EQ(said, "Merge complete.");
      EXPECT_EQ(orvane_test::OwnershipOf(db2), orvane_test::OwnershipLike(0600, ::geteuid(), ::getegid()));
      if (HaveDbfread()) {
        EXPECT_EQ(Dbfread(db2), kPopulationsOntoTracts);
      }
    } else if (c.duringMoves) {
      EXPECT_EQ(said, "Cannot write \"" + db2 +
                          "\": its name no longer leads to the file the write replaces (another program or user "
                          "moved that file away or put another at its name), and what stands there was left alone; "
                          "the files are as they were");
    } else {
      EXPECT_EQ(said, "Cannot write \"" + db2 +
                          "\": its name leads to another file now than when the merge began (another program or "
                          "user put it there), which was left alone");
      EXPECT_EQ(ReadFile(db2), theirTable);
      EXPECT_EQ(orvane_test::OwnershipOf(db2),
                orvane_test::OwnershipLike(0666, orvane_test::kOtherUser, orvane_test::kOtherGroup));
      EXPECT_EQ(ReadFile(swap.Away()), before);
      EXPECT_EQ(fs::exists(backup), c.backedUp);
      if (c.duringMoves) {
        EXPECT_EQ(ReadFile(folder + "/tracts.MDX"), indexBefore);
        std::string left;
        for (const auto& e : fs::directory_iterator(folder))
          if (e.path().filename().string().find('~') != std::string::npos) left += e.path().filename().string() + " ";
        EXPECT_EQ(left, "");
      }
    }
  }
}

// A merge that may not write DB2 changes nothing and says why: DB2 or its
// index marked read-only (refused in words naming the file, as the system
// refuses it; the superuser is refused through the platform's checkpoint),
// or another program writing DB2's files, the wait for which the request's
// Stop ends at once. Each is told before DB1 is read or a work file written.
TEST_F(MergeTest, AMergeThatMayNotWriteDb2ChangesNothing) {
  const std::string folder = P("tables");
  const std::string db1 = P("pop.dbf");
  const std::string db2 = folder + "/tracts.dbf";
  std::optional<TFileSetWriteLock> otherProgram;
  int stopsAsked = 0;
  const struct {
    const char* what;
    std::function<void(TMergeRequest&)> prepare;
    std::string words;
  } cases[] = {
      {"DB2 marked read-only", [&](TMergeRequest&) { ASSERT_EQ(::chmod(db2.c_str(), 0444), 0); },
       "Cannot write \"" + db2 + "\": the file is read-only"},
      {"its index marked read-only",
       [&](TMergeRequest&) { ASSERT_EQ(::chmod((folder + "/tracts.MDX").c_str(), 0444), 0); },
       "Cannot write \"" + folder + "/tracts.MDX\": the file is read-only"},
      {"another program writing DB2, the wait stopped",
       [&](TMergeRequest& r) {
         otherProgram.emplace(db2);
         ASSERT_EQ(otherProgram->Try(), TFileSetWriteLock::TTry::Held);
         r.Stop = [&] {
           ++stopsAsked;
           return true;
         };
       },
       "Merge stopped: " + db2 + " was left as it was."},
      {"another program saving the layer whose table DB2 is, the wait stopped",
       [&](TMergeRequest& r) {
         ASSERT_TRUE(orvane_test::TempDir::WriteAt(folder + "/tracts.shp", "the layer's shapes"));
         otherProgram.emplace(folder + "/tracts.shp");
         ASSERT_EQ(otherProgram->Try(), TFileSetWriteLock::TTry::Held);
         r.Stop = [&] {
           ++stopsAsked;
           return true;
         };
       },
       "Merge stopped: " + db2 + " was left as it was."},
  };
  const orvane_test::ReadOnlyFilesRefused asTheSystemWould;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::remove(db1);
    fs::remove(P("pop.MDX"));
    for (const auto& e : fs::directory_iterator(work_)) fs::remove(e.path());
    TMergeRequest r = PopulationsOntoIndexedTracts(db1, db2);
    c.prepare(r);
    const auto before = orvane_test::Snapshot(folder);

    std::string said;
    try {
      const TMergeOutcome out = MergeTables(dbf1, dbf2, r);
      said = out.Message;
      EXPECT_FALSE(out.Complete);
    } catch (const std::exception& e) {
      said = e.what();
    }
    EXPECT_EQ(said.rfind(c.words, 0), 0u) << said;
    EXPECT_EQ(said.find("~"), std::string::npos) << said;
    EXPECT_EQ(orvane_test::Snapshot(folder), before);
    EXPECT_FALSE(dbf1.Active()) << "DB1 was read";
    EXPECT_TRUE(fs::is_empty(work_)) << "work files were written";
    dbf1.Close();
    dbf2.Close();
    otherProgram.reset();
  }
  EXPECT_GT(stopsAsked, 0);
}

// A merge into the table of a layer another program is saving waits for
// that save (asking the request's Stop meanwhile), and merges once the
// other program has let the layer go.
TEST_F(MergeTest, AMergeIntoALayersTableWaitsForAnotherProgramsSaveOfTheLayer) {
  const std::string folder = P("tables");
  fs::create_directories(folder);
  const std::string db2 = folder + "/tracts.dbf";
  TMergeRequest r = PopulationsOntoIndexedTracts(P("pop.dbf"), db2);
  ASSERT_TRUE(orvane_test::TempDir::WriteAt(folder + "/tracts.shp", "the layer's shapes"));
  std::optional<TFileSetWriteLock> otherProgram(folder + "/tracts.shp");
  ASSERT_EQ(otherProgram->Try(), TFileSetWriteLock::TTry::Held);
  const std::string before = ReadFile(db2);
  int asked = 0;
  r.Stop = [&] {
    // First asked while the merge waits, before DB1 is read or DB2 written.
    if (asked++ == 0) {
      EXPECT_FALSE(dbf1.Active()) << "the merge did not wait";
      EXPECT_EQ(ReadFile(db2), before);
      otherProgram.reset();
    }
    return false;
  };
  const TMergeOutcome out = MergeTables(dbf1, dbf2, r);
  EXPECT_EQ(out.Message, "Merge complete.");
  EXPECT_GT(asked, 0);
  dbf1.Close();
  dbf2.Close();
  if (HaveDbfread()) {
    EXPECT_EQ(Dbfread(db2),
              kPopulationsOntoTracts);
  }
}

// A merge in a folder another user may write (as the superuser, "nobody"'s;
// DB2 and the work files lie there), where that user put links at the
// names of the files the merge makes on its way, before the merge (to a
// file of the program's user, or to a name where nothing is) or right
// before the merge makes each: no link is written through, nor anything
// made where one points. The linked file stays byte for byte, mode and
// owner as it was, DB2 is no link, and the merge completes with DB2 whole
// as dbfread reads it, or is refused in words with DB2 as it was.
TEST_F(MergeTest, AMergeNeverWritesThroughALinkAtItsWorkFiles) {
  using orvane_test::PlantedLinks;
  const std::vector<std::string> names = {"dbf1.mdx",       "$$def2.txt",     "$$temp.dbf", "tracts~new.dbf",
                                          "tracts~new.MDX", "tracts~new.bak", "tracts.bak"};
  for (const orvane_test::TLinkCase& c : orvane_test::LinkCases(names)) {
    SCOPED_TRACE(c.what);
    const orvane_test::TempDir top("merge_links");
    const PlantedLinks links(top);
    const std::string db1 = P("pop.dbf");
    const std::string db2 = links.In("tracts.dbf");
    fs::remove(db1);
    fs::remove(P("pop.MDX"));
    TMergeRequest r = PopulationsOntoIndexedTracts(db1, db2);
    r.WorkFolder = links.Folder() + "/";
    const std::string before = ReadFile(db2);
    if (c.atTheMaking.empty()) {
      for (const std::string& name : names)
        ASSERT_TRUE(links.Plant(name, c.toNowhere ? links.Nowhere() : links.Precious())) << name;
    }
    std::string said;
    bool complete = false;
    {
      std::optional<orvane_test::LinkPlantedAtChange> link;
      if (!c.atTheMaking.empty()) link.emplace(links, c.atTheMaking);
      try {
        const TMergeOutcome out = MergeTables(dbf1, dbf2, r);
        said = out.Message;
        complete = out.Complete;
      } catch (const std::exception& e) {
        said = e.what();
      }
      if (link) {
        EXPECT_EQ(link->Planted(), 1) << "the merge never came to it";
      }
    }
    dbf1.Close();
    dbf2.Close();
    CloseAllWorkAreas();
    EXPECT_EQ(links.Untouched(), "");
    EXPECT_FALSE(orvane_test::IsLink(db2));
    if (complete) {
      EXPECT_EQ(said, "Merge complete.");
      if (HaveDbfread()) {
        EXPECT_EQ(Dbfread(db2), kPopulationsOntoTracts);
      }
    } else {
      EXPECT_NE(said.find("a link stands at its name"), std::string::npos) << said;
      EXPECT_EQ(ReadFile(db2), before);
    }
  }
}

// A third user's file at the name of a file the merge makes for itself in
// its work folder, or beside DB2 (both one others may write, with the
// sticky bit), is never taken away: it stays byte for byte, mode and
// owner. In the work folder the merge is refused in words naming it and its
// owner, DB2 as it was; beside DB2 the merge builds its table and index at
// names of their own and goes on.
TEST_F(MergeTest, AThirdUsersFileAtAWorkFilesNameIsNeverRemoved) {
  if (!orvane_test::Superuser()) GTEST_SKIP() << "needs another user: the tests do not run as the superuser";
  constexpr uid_t kThirdUser = 65533;
  for (const char* name : {"dbf1.mdx", "$$def2.txt", "$$temp.dbf", "tracts~new.dbf", "tracts~new.MDX"}) {
    SCOPED_TRACE(name);
    const orvane_test::TempDir top("merge_third");
    const orvane_test::PlantedLinks place(top);
    ASSERT_EQ(::chmod(place.Folder().c_str(), 01777), 0);
    const std::string db1 = P("pop.dbf");
    const std::string db2 = place.In("tracts.dbf");
    fs::remove(db1);
    fs::remove(P("pop.MDX"));
    TMergeRequest r = PopulationsOntoIndexedTracts(db1, db2);
    r.WorkFolder = place.Folder() + "/";
    const std::string before = ReadFile(db2);
    const std::string theirs = place.In(name);
    ASSERT_EQ(orvane_test::AsUser([&] { return orvane_test::TempDir::WriteAt(theirs, "theirs") ? "put" : "no"; },
                                  kThirdUser, kThirdUser)
                  .value_or(""),
              "put");
    const std::string fingerprint = orvane_test::PlantedLinks::Fingerprint(theirs);
    std::string said;
    try {
      said = MergeTables(dbf1, dbf2, r).Message;
    } catch (const std::exception& e) {
      said = e.what();
    }
    dbf1.Close();
    dbf2.Close();
    CloseAllWorkAreas();
    EXPECT_EQ(orvane_test::PlantedLinks::Fingerprint(theirs), fingerprint);
    if (std::string(name).rfind("tracts~new.", 0) == 0) {
      EXPECT_EQ(said, "Merge complete.");
      continue;
    }
    EXPECT_NE(said.find("\"" + theirs + "\""), std::string::npos) << said;
    EXPECT_NE(said.find("belongs to " + UserNameWords(kThirdUser)), std::string::npos) << said;
    EXPECT_EQ(ReadFile(db2), before);
  }
}

// DB2's code page file is read as a file beside DB2: in a folder all may
// write (sticky), another user's ".cpg" naming ISO-8859-1, or another
// user's link to one, does not change the merged table's language byte,
// and neither does a ".cpg" far longer than such a file ever is (a sparse
// 64 MiB); each is told once, in words, after the merge.
TEST_F(MergeTest, AnotherUsersOrAnOversizedCodePageFileBesideDb2IsNotObeyed) {
  if (!orvane_test::Superuser()) GTEST_SKIP() << "needs another user: the tests do not run as the superuser";
  constexpr uid_t kOther = orvane_test::kOtherUser;
  const struct {
    const char* what;
    bool link;
    bool oversized;
    const char* unread;  // after "was not read: "
  } cases[] = {
      {"another user's file", false, false,
       "it belongs to \"nobody\", neither this program's user nor the owner of \""},
      {"another user's link", true, false, "it is a link of another user's (\"nobody\")"},
      {"an oversized file", false, true,
       "it holds 67108864 bytes, more than such a file ever holds (4096 at most), so it is not taken for one of the "
       "table's files"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const orvane_test::TempDir top("merge_cpg_beside");
    const auto [priv, folder] = orvane_test::MakePrivateAndShared(top);
    const std::string db1 = P("pop.dbf");
    const std::string db2 = folder + "/tracts.dbf";
    fs::remove(db1);
    fs::remove(P("pop.MDX"));
    const TMergeRequest r = PopulationsOntoIndexedTracts(db1, db2);
    const char languageBefore = ReadFile(db2)[29];
    const std::string cpg = folder + "/tracts.cpg";
    if (c.link) {
      const std::string latin = top / "private/latin.cpg";
      ASSERT_TRUE(orvane_test::TempDir::WriteAt(latin, "ISO-8859-1"));
      ASSERT_EQ(::symlink(latin.c_str(), cpg.c_str()), 0);
      ASSERT_EQ(::lchown(cpg.c_str(), kOther, kOther), 0);
    } else {
      ASSERT_TRUE(orvane_test::TempDir::WriteAt(cpg, "ISO-8859-1"));
      if (c.oversized) {
        ASSERT_EQ(::truncate(cpg.c_str(), off_t{1} << 26), 0);
      } else {
        ASSERT_EQ(::chown(cpg.c_str(), kOther, kOther), 0);
      }
    }
    const TMergeOutcome out = MergeTables(dbf1, dbf2, r);
    dbf1.Close();
    dbf2.Close();
    CloseAllWorkAreas();
    ASSERT_TRUE(out.Complete) << out.Message;
    EXPECT_EQ(ReadFile(db2)[29], languageBefore);
    const std::string lead = "The code page file \"" + cpg + "\" of \"" + db2 + "\" was not read: ";
    EXPECT_EQ(out.CodePageNote.rfind(lead + c.unread, 0), 0u) << out.CodePageNote;
    EXPECT_TRUE(out.CodePageNote.ends_with(". The table's text is read in the code page the table itself declares."))
        << out.CodePageNote;
  }
}

// The merge's work folder is walked as every chosen path is: where it is
// another user's link in a folder all may write (sticky), leading to the
// superuser's private folder, the merge is refused in words naming that
// link and its owner before any work file is made, and nothing is made in
// the private folder; DB2 stays as it was.
TEST_F(MergeTest, AWorkFolderThatIsAnotherUsersLinkIsRefusedInWords) {
  if (!orvane_test::Superuser()) GTEST_SKIP() << "needs another user: the tests do not run as the superuser";
  const orvane_test::TempDir top("merge_work_link");
  const auto [priv, folder] = orvane_test::MakePrivateAndShared(top);
  const std::string work = folder + "/work";
  ASSERT_EQ(orvane_test::AsUser([&] { return ::symlink(priv.c_str(), work.c_str()) == 0 ? "put" : "no"; }), "put");
  const std::string db1 = P("pop.dbf");
  const std::string db2 = folder + "/tracts.dbf";
  fs::remove(db1);
  fs::remove(P("pop.MDX"));
  TMergeRequest r = PopulationsOntoIndexedTracts(db1, db2);
  r.WorkFolder = work + "/";
  const std::string before = ReadFile(db2);
  std::string said;
  try {
    said = MergeTables(dbf1, dbf2, r).Message;
  } catch (const std::exception& e) {
    said = e.what();
  }
  dbf1.Close();
  dbf2.Close();
  CloseAllWorkAreas();
  EXPECT_EQ(said, "Cannot write \"" + work + "/dbf1.mdx\": the folder \"" + work +
                      "\" on its way is a link of another user's (\"nobody\") in \"" + folder +
                      "\", a folder others may write, which is not followed");
  EXPECT_TRUE(fs::is_empty(priv));
  EXPECT_EQ(ReadFile(db2), before);
}

// DB2, or the merge's work folder, reached through a folder link in a
// folder all may write (sticky) into the superuser's private folder (0700,
// DB2 and its index there, 0600): another user's link is refused in words
// naming it and its owner, and nothing in the private folder changes (no
// backup, no table built beside DB2, no work file); the superuser's own
// link is followed and the merge completes.
TEST_F(MergeTest, AMergeThroughAnotherUsersFolderLinkIntoAPrivateFolderIsRefusedInWords) {
  if (!orvane_test::Superuser()) GTEST_SKIP() << "needs another user: the tests do not run as the superuser";
  struct TCase {
    const char* what;
    bool db2Through;  // DB2 reached through the link, else the work folder
    bool theirs;      // the link is another user's, else the superuser's own
  };
  const TCase cases[] = {
      {"DB2 through another user's link", true, true},
      {"the work folder through another user's link", false, true},
      {"DB2 through the superuser's own link", true, false},
      {"the work folder through the superuser's own link", false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    const orvane_test::TempDir top("merge_through_folder_link");
    const auto [priv, shared] = orvane_test::MakePrivateAndShared(top);
    const std::string db1 = P("pop.dbf");
    fs::remove(db1);
    fs::remove(P("pop.MDX"));
    TMergeRequest r = PopulationsOntoIndexedTracts(db1, priv + "/tracts.dbf");
    CloseAllWorkAreas();
    for (const char* name : {"tracts.dbf", "tracts.MDX"}) ASSERT_EQ(::chmod((priv + "/" + name).c_str(), 0600), 0);
    const std::string link = shared + "/work";
    const auto makeLink = [&] { return ::symlink(priv.c_str(), link.c_str()) == 0 ? "put" : "no"; };
    ASSERT_EQ(c.theirs ? orvane_test::AsUser(makeLink).value_or("") : std::string(makeLink()), "put");
    if (c.db2Through)
      r.Db2Path = link + "/tracts.dbf";
    else
      r.WorkFolder = link + "/";
    orvane_test::FolderPicture picture(priv);
    picture.Take();
    std::string said;
    try {
      said = MergeTables(dbf1, dbf2, r).Message;
    } catch (const std::exception& e) {
      said = e.what();
    }
    dbf1.Close();
    dbf2.Close();
    CloseAllWorkAreas();
    if (c.theirs) {
      EXPECT_NE(said.find("the folder \"" + link + "\" on its way is a link of another user's (\"nobody\") in \"" +
                          shared + "\", a folder others may write, which is not followed"),
                std::string::npos)
          << said;
      EXPECT_EQ(picture.Changes(), "");
    } else {
      EXPECT_EQ(said, "Merge complete.");
      EXPECT_NE(picture.Changes(), "");
    }
  }
}

// Another user's file put at DB2's backup name (in DB2's folder, which
// others may write, with the sticky bit) at the very moment the merge
// renames its copy of DB2 there: that file stays byte for byte and owner,
// never renamed over; the merge completes without a backup of its own, and
// its copy is gone.
TEST_F(MergeTest, AFilePutAtTheBackupsNameAsTheMergeRenamesItsCopyThereStays) {
  if (!orvane_test::Superuser()) GTEST_SKIP() << "needs another user: the tests do not run as the superuser";
  const orvane_test::TempDir top("merge_backup_taken");
  ASSERT_EQ(::chmod(top.path().c_str(), 0755), 0);
  const std::string folder = top / "shared";
  fs::create_directories(folder);
  ASSERT_EQ(::chmod(folder.c_str(), 01777), 0);
  const std::string db1 = P("pop.dbf");
  const std::string db2 = folder + "/tracts.dbf";
  fs::remove(db1);
  fs::remove(P("pop.MDX"));
  const TMergeRequest r = PopulationsOntoIndexedTracts(db1, db2);
  const std::string backup = MergeBackupPath(db2);
  const std::string before = ReadFile(db2);
  std::string said;
  {
    const orvane_test::StepAtChange put(TFileChange::Rename, NameOfPath(backup), [&] {
      return orvane_test::AsUser([&] { return orvane_test::TempDir::WriteAt(backup, "theirs") ? "put" : "no"; })
                         .value_or("") == "put"
                 ? 0
                 : EIO;
    });
    try {
      said = MergeTables(dbf1, dbf2, r).Message;
    } catch (const std::exception& e) {
      said = e.what();
    }
    EXPECT_TRUE(put.Ran());
  }
  dbf1.Close();
  dbf2.Close();
  CloseAllWorkAreas();
  EXPECT_EQ(said, "Merge complete.");
  EXPECT_EQ(ReadFile(backup), "theirs");
  EXPECT_EQ(orvane_test::OwnershipOf(backup).substr(5), std::to_string(orvane_test::kOtherUser) + ":" +
                                                            std::to_string(orvane_test::kOtherGroup));
  EXPECT_NE(ReadFile(db2), before);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"tracts.MDX", "tracts.bak", "tracts.dbf"}));
}

// Another user's pipe or file at the name of a file the merge writes beside
// DB2 (DB2's folder others may write, with the sticky bit): the merged
// table's, its index's, its backup copy's, or the set's journal's. None
// blocks the merge: each of its files takes a name of its own, DB2 is
// merged with its index, and what stands there stays as it was, with no
// file of the merge's left beside it.
TEST_F(MergeTest, AnotherUsersFileOrPipeAtAWorkFilesNameBesideDb2NeverBlocksTheMerge) {
  if (!orvane_test::Superuser()) GTEST_SKIP() << "needs another user: the tests do not run as the superuser";
  for (const char* name : {"tracts~new.dbf", "tracts~new.MDX", "tracts~new.bak", "tracts.dbf~set"}) {
    for (const bool pipe : {true, false}) {
      SCOPED_TRACE(std::string(name) + (pipe ? ", a pipe" : ", a file"));
      const orvane_test::TempDir top("merge_work_name_taken");
      ASSERT_EQ(::chmod(top.path().c_str(), 0755), 0);
      const std::string folder = top / "shared";
      fs::create_directories(folder);
      ASSERT_EQ(::chmod(folder.c_str(), 01777), 0);
      const std::string db1 = P("pop.dbf");
      const std::string db2 = folder + "/tracts.dbf";
      fs::remove(db1);
      fs::remove(P("pop.MDX"));
      const TMergeRequest r = PopulationsOntoIndexedTracts(db1, db2);
      const std::string before = ReadFile(db2);
      const std::string theirs = folder + "/" + name;
      ASSERT_EQ(orvane_test::AsUser([&] {
                  return (pipe ? ::mkfifo(theirs.c_str(), 0666) == 0 : orvane_test::TempDir::WriteAt(theirs, ""))
                             ? "put"
                             : "no";
                }).value_or(""),
                "put");
      // What stands there, looked at without opening it (a pipe would wait).
      const auto look = [&theirs] {
        struct stat st {};
        if (::lstat(theirs.c_str(), &st) != 0) return std::string("nothing");
        return std::to_string(st.st_ino) + " " + std::to_string(st.st_mode) + " " + std::to_string(st.st_uid) + " " +
               std::to_string(st.st_size);
      };
      const std::string was = look();
      std::string said;
      try {
        said = MergeTables(dbf1, dbf2, r).Message;
      } catch (const std::exception& e) {
        said = e.what();
      }
      dbf1.Close();
      dbf2.Close();
      CloseAllWorkAreas();
      EXPECT_EQ(said, "Merge complete.");
      EXPECT_EQ(look(), was);
      EXPECT_NE(ReadFile(db2), before);
      EXPECT_EQ(ReadFile(MergeBackupPath(db2)), before);
      if (HaveDbfread()) {
        EXPECT_EQ(Dbfread(db2), kPopulationsOntoTracts);
      }
      std::vector<std::string> names;
      for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
      std::sort(names.begin(), names.end());
      std::vector<std::string> expected = {"tracts.MDX", "tracts.bak", "tracts.dbf", name};
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(names, expected);
    }
  }
}

// Each file the merge makes for itself and then opens again by its name
// (or renames), replaced by a file of another user's (who may write the work
// folder, where DB2 lies too) while the merge goes on: the merge reads,
// writes and renames only the files it made, and is refused in words naming
// the file and why, before it changes DB2. Their file (a table, or an
// index, of records the merge has no business with) stays at its name byte
// for byte, mode and owner as it was, and DB2 is as it was (dbfread).
TEST_F(MergeTest, AWorkFileReplacedWhileTheMergeRunsIsRefusedInWords) {
  const struct {
    const char* name;  // the merge's file their file takes the place of
    TFileChange at;    // right before this change...
    const char* of;    // ...to this file
  } cases[] = {
      {"dbf1.mdx", TFileChange::Write, "dbf1.mdx"},              // opened again as DB1's key index
      {"$$temp.dbf", TFileChange::Write, "$$temp.dbf"},          // opened again by the engine as a table
      {"$$temp.dbf", TFileChange::Create, "tracts~new.bak"},     // read again to be copied beside DB2
      {"tracts~new.bak", TFileChange::Write, "tracts~new.bak"},  // renamed to DB2's backup
      {"tracts~new.dbf", TFileChange::Write, "tracts~new.dbf"},  // opened again to build DB2's index on
      {"tracts~new.MDX", TFileChange::Write, "tracts~new.MDX"},  // opened again to name DB2 in its header
  };
  // Their table and its index: one record, "Theirs".
  MakeTable(P("theirs.dbf"), {"ST,C,2,0", "CO,C,3,0", "NAME,C,8,0"}, {{{"99", "999", "Theirs"}}},
            {"STCO,F,F,ST+CO", ""});
  const std::string theirTable = ReadFile(P("theirs.dbf"));
  const std::string theirIndex = ReadFile(P("theirs.MDX"));
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " replaced before a change to " + c.of);
    const orvane_test::TempDir top("merge_swapped");
    const orvane_test::PlantedLinks place(top);
    const std::string db1 = P("pop.dbf");
    const std::string db2 = place.In("tracts.dbf");
    fs::remove(db1);
    fs::remove(P("pop.MDX"));
    TMergeRequest r = PopulationsOntoIndexedTracts(db1, db2);
    r.WorkFolder = place.Folder() + "/";
    const std::string before = ReadFile(db2);
    const bool index = fs::path(c.name).extension() != ".dbf" && fs::path(c.name).extension() != ".bak";
    std::string said;
    {
      const orvane_test::FileSwappedAtChange theirs(place, c.name, c.at, c.of, index ? theirIndex : theirTable);
      try {
        said = MergeTables(dbf1, dbf2, r).Message;
      } catch (const std::exception& e) {
        said = e.what();
      }
      ASSERT_TRUE(theirs.Swapped()) << "the merge never came to it";
      EXPECT_EQ(theirs.Untouched(), "");
    }
    dbf1.Close();
    dbf2.Close();
    CloseAllWorkAreas();
    EXPECT_EQ(said, "Cannot write \"" + place.In(c.name) + "\": it is no longer the file the merge made");
    EXPECT_EQ(ReadFile(db2), before);
    if (HaveDbfread()) {
      EXPECT_EQ(Dbfread(db2), "3 ['ST', 'CO', 'NAME']\n['72', '005', 'Five']\n['72', '001', 'One']\n"
                              "['72', '003', 'Three']\n");
    }
  }
}

// Their file comes in place of the merge's new table (a rename over it)
// right before the merge's first write to that table once it made the new
// index on it: the write that names the index in the table's header, made
// through the descriptor the merge holds. Nothing opens the table by its
// name after that; only the set's commit comes, to place it at DB2's name.
struct TSwapOnceIndexed {
  const orvane_test::PlantedLinks* place = nullptr;
  std::string bytes;
  std::optional<orvane_test::FileSwappedAtChange> swap;
};

TSwapOnceIndexed& SwapOnceIndexed() {
  static TSwapOnceIndexed state;
  return state;
}

int ArmSwapOnceIndexed(TFileChange change, const std::string& path) {
  TSwapOnceIndexed& s = SwapOnceIndexed();
  if (!s.swap && change == TFileChange::Create && NameOfPath(path) == "tracts~new.MDX")
    s.swap.emplace(*s.place, "tracts~new.dbf", TFileChange::Write, "tracts~new.dbf", s.bytes);
  return 0;
}

// The set's commit places the merge's new table only while its name leads
// to the file the merge made: their file put at the name after the merge
// last opened it is refused in words, neither placed nor removed (byte for
// byte, mode and owner as it was), and DB2 is as it was, as dbfread and
// ogrinfo read it.
TEST_F(MergeTest, ATableSwappedInAfterTheMergeBuiltItIsNeitherPlacedNorRemoved) {
  MakeTable(P("theirs.dbf"), {"ST,C,2,0", "CO,C,3,0", "NAME,C,8,0"}, {{{"99", "999", "Theirs"}}});
  const orvane_test::TempDir top("merge_swapped_built");
  const orvane_test::PlantedLinks place(top);
  const std::string db1 = P("pop.dbf");
  const std::string db2 = place.In("tracts.dbf");
  fs::remove(db1);
  fs::remove(P("pop.MDX"));
  TMergeRequest r = PopulationsOntoIndexedTracts(db1, db2);
  r.WorkFolder = place.Folder() + "/";
  const std::string before = ReadFile(db2);
  const std::string beforeIndex = ReadFile(place.In("tracts.MDX"));
  std::string said;
  SwapOnceIndexed().place = &place;
  SwapOnceIndexed().bytes = ReadFile(P("theirs.dbf"));
  const TFileChangeHook previous = SetFileChangeHook(&ArmSwapOnceIndexed);
  try {
    said = MergeTables(dbf1, dbf2, r).Message;
  } catch (const std::exception& e) {
    said = e.what();
  }
  ASSERT_TRUE(SwapOnceIndexed().swap.has_value()) << "the merge made no index";
  const bool swapped = SwapOnceIndexed().swap->Swapped();
  const std::string untouched = SwapOnceIndexed().swap->Untouched();
  SwapOnceIndexed().swap.reset();
  SetFileChangeHook(previous);
  dbf1.Close();
  dbf2.Close();
  CloseAllWorkAreas();
  ASSERT_TRUE(swapped) << "the merge never wrote its table again";
  EXPECT_EQ(untouched, "");
  EXPECT_NE(said.find("was replaced by another file at \"" + place.In("tracts~new.dbf") + "\""), std::string::npos)
      << said;
  EXPECT_EQ(ReadFile(db2), before);
  EXPECT_EQ(ReadFile(place.In("tracts.MDX")), beforeIndex);
  if (HaveDbfread()) {
    EXPECT_EQ(Dbfread(db2), "3 ['ST', 'CO', 'NAME']\n['72', '005', 'Five']\n['72', '001', 'One']\n"
                            "['72', '003', 'Three']\n");
  }
  if (Have("ogrinfo")) {
    const std::string info = RunCommand("ogrinfo -ro -al -q " + Quote(db2) + " 2>&1");
    EXPECT_NE(info.find("NAME (String) = Five"), std::string::npos) << info;
    EXPECT_EQ(info.find("Theirs"), std::string::npos) << info;
  }
}

// An export builds its table beside the old one and has the set's write
// place it: their table put at the built table's name (a rename over it)
// once the build closed it is refused in words, neither placed nor
// removed, and the old table is as it was, as dbfread reads it.
TEST_F(MergeTest, ATableSwappedInAfterAnExportBuiltItIsNeitherPlacedNorRemoved) {
  MakeTable(P("theirs.dbf"), {"GEO,C,5,0"}, {{{"99999"}}});
  const std::string theirBytes = ReadFile(P("theirs.dbf"));
  const orvane_test::TempDir top("export_swapped_built");
  const orvane_test::PlantedLinks place(top);
  const std::string table = place.In("tracts.dbf");
  MakeTable(table, {"GEO,C,5,0"}, {{{"72001"}}});
  const std::string before = ReadFile(table);
  const std::string built = place.In("tracts~new.dbf");
  std::string put;
  std::string said;
  try {
    ReplaceTableBuiltBeside(table, [&](const std::string& path, const TTableFileRule& rule) {
      BuildGeoTable(path, rule);
      const auto swap = [&] {
        const std::string theirs = place.In(".theirs");
        return orvane_test::TempDir::WriteAt(theirs, theirBytes) && ::chmod(theirs.c_str(), 0644) == 0 &&
                       std::rename(theirs.c_str(), built.c_str()) == 0
                   ? "put"
                   : "not put";
      };
      put = orvane_test::Superuser() ? orvane_test::AsUser(swap).value_or("") : swap();
    });
    said = "replaced";
  } catch (const std::exception& e) {
    said = e.what();
  }
  CloseAllWorkAreas();
  ASSERT_EQ(put, "put");
  EXPECT_NE(said.find("was replaced by another file at \"" + built + "\""), std::string::npos) << said;
  EXPECT_EQ(ReadFile(built), theirBytes);
  EXPECT_EQ(ReadFile(table), before);
  if (HaveDbfread()) {
    EXPECT_EQ(Dbfread(table), "1 ['GEO']\n['72001']\n");
  }
}

// The import-export tool's new table (a name where no table stood) gets
// what the system gives any new file in its folder, as `touch` gets it:
// 0666 under the umask, the folder's group where it has the set-group-id
// bit, the bits and list its default access list gives. Under umask 002
// in a team's folder (2770) and one whose default list gives the team rwx;
// stat and getfacl tell the table from the file touch makes there.
TEST_F(MergeTest, AnExportToANewTableGetsWhatTouchGivesThere) {
  const orvane_test::TempDir top("export_new_table");
  const std::string noLists = orvane_test::AccessListsUnavailable(top.path().string());
  const gid_t team = orvane_test::Superuser() ? 12345 : ::getegid();
  const orvane_test::UmaskFor umask(002);
  for (const char* defaultList : {static_cast<const char*>(nullptr), "g:12345:rwx"}) {
    SCOPED_TRACE(defaultList != nullptr ? defaultList : "no default list");
    const std::string folder = top / (defaultList != nullptr ? "listed" : "team");
    fs::create_directories(folder);
    ASSERT_EQ(::chown(folder.c_str(), ::geteuid(), team), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 02770), 0);
    if (defaultList != nullptr) {
      if (!noLists.empty()) {
        std::printf("[  SKIPPED ] a default access list: %s\n", noLists.c_str());
        continue;
      }
      ASSERT_EQ(orvane_test::SetAccessList(std::string("-d -m ") + defaultList, folder), "");
    }
    const std::string table = folder + "/census.dbf";
    ReplaceTableBuiltBeside(table, BuildGeoTable);
    CloseAllWorkAreas();
    EXPECT_EQ(orvane_test::BitsAndAccessList(table), orvane_test::WhatTouchGives(folder));
    if (HaveDbfread()) {
      EXPECT_EQ(Dbfread(table), "1 ['GEO']\n");
    }
  }
}

// A pipe or a folder at the name an export builds its table under beside
// the table (or where it makes one): the export is refused in words saying
// what stands there and that nothing was written (which the window shows
// as they are, where it said "File exists"), and leaves it and the table
// as they were.
TEST_F(MergeTest, SomethingNoFileAtTheNameTheExportBuildsUnderIsToldInWords) {
  const struct {
    const char* what;
    bool pipe;  // else a folder
    bool tableThere;
  } cases[] = {{"a pipe", true, true}, {"a folder", false, true}, {"a pipe, no table yet", true, false},
               {"a folder, no table yet", false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string table = P("db1.dbf");
    const std::string built = P("db1~new.dbf");
    fs::remove(table);
    if (c.tableThere) MakeTable(table, {"GEO,C,5,0"}, {{{"72001"}}});
    const std::string before = c.tableThere ? ReadFile(table) : std::string();
    ASSERT_EQ(c.pipe ? ::mkfifo(built.c_str(), 0644) : ::mkdir(built.c_str(), 0755), 0);
    std::string said = "replaced";
    try {
      ReplaceTableBuiltBeside(table, BuildGeoTable);
    } catch (const std::exception& e) {
      said = e.what();
    }
    CloseAllWorkAreas();
    EXPECT_EQ(said, "Cannot write \"" + table + "\": \"" + built + "\" belongs to " + UserNameWords(::geteuid()) +
                        " and is " + (c.pipe ? "a pipe" : "a folder") +
                        " at the name of a work file of this write: it was left alone; nothing was written");
    EXPECT_EQ(fs::exists(table), c.tableThere);
    if (c.tableThere) {
      EXPECT_EQ(ReadFile(table), before);
    }
    EXPECT_EQ(c.pipe ? fs::is_fifo(built) : fs::is_directory(built), true);
    fs::remove(built);
  }
}

// The import-export tool's table made anew ("db1.dbf") in the superuser's
// sticky folder all may write, where another user made an empty file at
// the table's name, or at its memo file's, first: that file is none of the
// new table's, and would lend its owner to the table of the superuser's
// data. The export is refused in words naming it and its owner before
// anything is built, and the file stays as it was. The superuser's own
// table there is replaced.
TEST_F(MergeTest, AnExportMakingATableAnewTakesNoFileAnotherUserPutAtItsNames) {
  if (!orvane_test::Superuser()) GTEST_SKIP() << "needs another user, which only the superuser can become";
  const struct {
    const char* what;
    const char* name;
    bool theirs;
  } cases[] = {
      {"another user's file at the table's name", "db1.dbf", true},
      {"another user's file at the memo file's name", "db1.dbt", true},
      {"the superuser's own table there", "db1.dbf", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const orvane_test::TempDir top("export_planted");
    const auto [priv, shared] = orvane_test::MakePrivateAndShared(top);
    const std::string table = shared + "/db1.dbf";
    const std::string at = shared + "/" + c.name;
    if (c.theirs) {
      ASSERT_EQ(orvane_test::AsUser([&] { return orvane_test::TempDir::WriteAt(at, "") ? "put" : "not put"; }), "put");
    } else {
      ASSERT_TRUE(orvane_test::TempDir::WriteAt(at, ""));
    }
    const std::string was = orvane_test::OwnershipOf(at);
    std::string said = "exported";
    bool builtAny = false;
    try {
      ReplaceTableBuiltBeside(
          table,
          [&builtAny](const std::string& built, const TTableFileRule& rule) {
            builtAny = true;
            BuildGeoTable(built, rule);
          },
          nullptr, nullptr, true);
    } catch (const EInOutError& e) {
      said = e.what();
    }
    CloseAllWorkAreas();
    if (!c.theirs) {
      EXPECT_EQ(said, "exported");
      EXPECT_FALSE(orvane_test::ReadFileBytes(table).empty());
      continue;
    }
    EXPECT_EQ(said, "Cannot write \"" + at + "\": it belongs to \"nobody\", who may have put it there, in \"" + shared +
                        "\", a folder others may write, but may not replace the files of others there, so it is none "
                        "of the set's files: it was left alone and nothing was written");
    EXPECT_FALSE(builtAny);
    EXPECT_TRUE(orvane_test::ReadFileBytes(at).empty());
    EXPECT_EQ(orvane_test::OwnershipOf(at), was);
    EXPECT_EQ(std::distance(fs::directory_iterator(shared), fs::directory_iterator()), 1);
  }
}

// An export over a private table of the superuser's (0600) in a folder
// others may write (0777, no sticky bit), which another user renames away
// while the export builds, putting a table of their own (0666) at its
// name: the new table has the owner and bits of the table the export
// found, is never open to them, and does not take the place of their
// table: the export is refused in words, their table as it was.
TEST_F(MergeTest, AnExportOverATableSwappedWhileItBuildsIsRefusedInWords) {
  if (!orvane_test::Superuser()) GTEST_SKIP() << "needs another user, which only the superuser can become";
  MakeTable(P("theirs.dbf"), {"GEO,C,5,0"}, {{{"99999"}}});
  const orvane_test::TempDir top("export_swapped_table");
  ASSERT_EQ(::chmod(top.path().c_str(), 0755), 0);
  const std::string folder = top / "shared";
  fs::create_directories(folder);
  ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
  const std::string table = folder + "/tracts.dbf";
  MakeTable(table, {"GEO,C,5,0"}, {{{"72001"}}});
  ASSERT_EQ(::chmod(table.c_str(), 0600), 0);
  const std::string before = ReadFile(table);
  const orvane_test::FileSwappedAway swap(table, ReadFile(P("theirs.dbf")));
  std::string swapped = "never came";
  std::string readable;
  std::string said;
  try {
    ReplaceTableBuiltBeside(table, [&](const std::string& path, const TTableFileRule& rule) {
      swapped = swap.SwapIn();
      BuildGeoTable(path, rule);
      readable = swap.ReadableToThem();
    });
    said = "replaced";
  } catch (const std::exception& e) {
    said = e.what();
  }
  CloseAllWorkAreas();
  EXPECT_EQ(swapped, "swapped");
  EXPECT_EQ(readable, "") << "open to the other user while the export ran";
  EXPECT_EQ(said, "Cannot write \"" + table +
                      "\": its name leads to another file now than when this program began (another program or user "
                      "put it there), which was left alone");
  EXPECT_EQ(ReadFile(table), swap.TheirBytes());
  EXPECT_EQ(orvane_test::OwnershipOf(table),
            orvane_test::OwnershipLike(0666, orvane_test::kOtherUser, orvane_test::kOtherGroup));
  EXPECT_EQ(ReadFile(swap.Away()), before);
}

// Right before the merged table moves into DB2's place (its index moved
// already), another user who may write the folder puts a file of their own
// at the merged table's name. The merge is refused naming DB2 and saying
// the files are as they were, and what it moved is put back although it
// keeps no backups of the set: DB2 and its index are the old files, byte
// for byte (dbfread), no journal nor other name of theirs is left, and
// their file stays as it was put. Where the putting back of the index fails
// (an I/O error), the refusal says the index is new now and that the
// merge's journal was kept, and the next look at DB2 puts the old files
// back.
namespace {
bool putBackArmed = false;
bool putBackFails = false;
TFileChangeHook swapAtTable = nullptr;
int FailIndexPutBack(TFileChange change, const std::string& path) {
  if (const int err = swapAtTable(change, path)) return err;
  if (change != TFileChange::Rename) return 0;
  if (NameOfPath(path) == "tracts.dbf") putBackArmed = true;
  if (putBackArmed && putBackFails && NameOfPath(path) == "tracts.MDX") {
    putBackFails = false;
    return EIO;
  }
  return 0;
}
}  // namespace

TEST_F(MergeTest, AMergeRefusedAfterItsMovesBeganLeavesDb2AndItsIndexAsTheyWere) {
  MakeTable(P("theirs.dbf"), {"ST,C,2,0", "CO,C,3,0", "NAME,C,8,0"}, {{{"99", "999", "Theirs"}}});
  const std::string theirTable = ReadFile(P("theirs.dbf"));
  for (const bool failPutBack : {false, true}) {
    SCOPED_TRACE(failPutBack ? "the index's putting back fails" : "put back at once");
    const orvane_test::TempDir top("merge_refused_moves");
    const orvane_test::PlantedLinks place(top);
    const std::string db1 = P("pop.dbf");
    const std::string db2 = place.In("tracts.dbf");
    TMergeRequest r = PopulationsOntoIndexedTracts(db1, db2);
    r.WorkFolder = place.Folder() + "/";
    const std::string tableBefore = ReadFile(db2);
    const std::string indexBefore = ReadFile(place.In("tracts.MDX"));
    const FileIdentity indexFileBefore = FileIdentityOf(place.In("tracts.MDX"));
    std::string said;
    {
      const orvane_test::FileSwappedAtChange theirs(place, "tracts~new.dbf", TFileChange::Rename, "tracts.dbf",
                                                    theirTable);
      putBackArmed = false;
      putBackFails = failPutBack;
      swapAtTable = SetFileChangeHook(&FailIndexPutBack);
      try {
        said = MergeTables(dbf1, dbf2, r).Message;
      } catch (const std::exception& e) {
        said = e.what();
      }
      SetFileChangeHook(swapAtTable);
      dbf1.Close();
      dbf2.Close();
      CloseAllWorkAreas();
      EXPECT_FALSE(putBackFails) << "the index was never put back";
      if (failPutBack) {
        ASSERT_NO_THROW(RecoverTableBuiltBeside(db2));
      }
      ASSERT_TRUE(theirs.Swapped()) << "the merge never came to it";
      EXPECT_EQ(theirs.Untouched(), "");
    }
    EXPECT_EQ(said, "Cannot write \"" + db2 + "\": the name of the new file written for it leads to another file "
                    "now (another program or user put it there), which was left alone" +
                        (failPutBack ? ". New now: \"" + place.In("tracts.MDX") + "\", the other files as they were; "
                                       "the merge's journal was kept, and the next merge, export or load over this "
                                       "table puts the old files back where it can"
                                     : std::string("; the files are as they were")));
    EXPECT_EQ(ReadFile(db2), tableBefore);
    EXPECT_EQ(ReadFile(place.In("tracts.MDX")), indexBefore);
    EXPECT_TRUE(FileIdentityOf(place.In("tracts.MDX")) == indexFileBefore) << "the index is not the old file";
    for (const auto& e : fs::directory_iterator(place.Folder())) {
      const std::string name = e.path().filename().string();
      EXPECT_TRUE(name.find("~set") == std::string::npos && name.find("~kept") == std::string::npos) << name;
    }
    if (HaveDbfread()) {
      EXPECT_EQ(Dbfread(db2), "3 ['ST', 'CO', 'NAME']\n['72', '005', 'Five']\n['72', '001', 'One']\n"
                              "['72', '003', 'Three']\n");
    }
  }
}

// A merge by a user the system does not let give DB2's new files DB2's
// group (group 100, which the user is not in; the superuser acts as
// "nobody") still writes DB2, and says which files lost their group, which
// they had and have now, and that the group's members can no longer read
// them. The files come out the user's own group's, no more open than DB2
// was to others. The table export's replacement tells the same of DB1.
TEST_F(MergeTest, AGroupThatCannotBeKeptIsToldAfterTheMerge) {
  if (!orvane_test::Superuser()) GTEST_SKIP() << "needs the superuser to act as another user";
  const gid_t theirGroup = 100;
  const auto groupName = [](gid_t gid) {
    const group* g = ::getgrgid(gid);
    return g != nullptr ? "\"" + std::string(g->gr_name) + "\"" : std::string();
  };
  const std::string was = groupName(theirGroup);
  const std::string now = groupName(orvane_test::kOtherGroup);
  if (was.empty() || now.empty()) GTEST_SKIP() << "the machine has no group 100 or 65534";
  const orvane_test::TempDir top("merge_group");
  const orvane_test::PlantedLinks place(top);  // a folder of the other user's
  const std::string db1 = place.In("pop.dbf");
  const std::string db2 = place.In("tracts.dbf");
  TMergeRequest r = PopulationsOntoIndexedTracts(db1, db2);
  r.WorkFolder = place.Folder() + "/";
  for (const auto& e : fs::directory_iterator(place.Folder())) {
    const bool db2s = e.path().stem() == "tracts";
    ASSERT_EQ(::chown(e.path().c_str(), orvane_test::kOtherUser, db2s ? theirGroup : orvane_test::kOtherGroup), 0);
    ASSERT_EQ(::chmod(e.path().c_str(), db2s ? 0640 : 0644), 0);
  }
  const std::optional<std::string> said = orvane_test::AsUser([&] {
    const TMergeOutcome out = MergeTables(dbf1, dbf2, r);
    dbf1.Close();
    dbf2.Close();
    return out.Message + "\n" + out.OwnershipNote;
  });
  ASSERT_TRUE(said.has_value());
  EXPECT_EQ(*said, "Merge complete.\n\"" + place.In("tracts.MDX") + "\", \"" + db2 + "\" and \"" +
                       place.In("tracts.bak") + "\" had the group " + was + " and have the group " + now +
                       " now: the system does not let this program give them their group, so the members of " +
                       was + " can no longer read them.");
  const std::string as = orvane_test::OwnershipLike(0600, orvane_test::kOtherUser, orvane_test::kOtherGroup);
  for (const char* name : {"tracts.dbf", "tracts.MDX", "tracts.bak"})
    EXPECT_EQ(orvane_test::OwnershipOf(place.In(name)), as) << name;
  if (HaveDbfread()) {
    EXPECT_EQ(Dbfread(db2),
              kPopulationsOntoTracts);
  }

  // The export's replacement of DB1, a table of group 100 too.
  ASSERT_EQ(::chown(db1.c_str(), orvane_test::kOtherUser, theirGroup), 0);
  ASSERT_EQ(::chmod(db1.c_str(), 0640), 0);
  const std::optional<std::string> told = orvane_test::AsUser([&] {
    return OwnershipChangesText(ReplaceTableBuiltBeside(db1, BuildGeoTable));
  });
  ASSERT_TRUE(told.has_value());
  EXPECT_EQ(*told, "\"" + db1 + "\" had the group " + was + " and has the group " + now +
                       " now: the system does not let this program give it its group, so the members of " + was +
                       " can no longer read it.");
  EXPECT_EQ(orvane_test::OwnershipOf(db1), as);
}
