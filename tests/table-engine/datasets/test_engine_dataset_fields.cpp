// The field list of the dataset components: reading its lines with their
// corrections, and tables created from it as outside readers see them.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/FileStops.h"
#include "table-engine/datasets/engine_dataset_test_support.h"

using work_areas_test::Fld;

namespace {

class FieldListTest : public dstest::DataSetTest {
 protected:
  // A dataset (not opened) with the field list, set to create `name`.
  dstest::TTestDataSet& WithList(const std::string& name, std::vector<std::string> lines) {
    ds = std::make_unique<dstest::TTestDataSet>();
    ds->Name = "Dbf1";
    ds->DbfFileName = Path(name);
    ds->DbfFields = std::move(lines);
    return *ds;
  }

  // The fields of a table as python3 dbfread describes them: name, type, length, decimals.
  std::string DbfreadFields(const std::string& table) {
    const std::string script =
        "import dbfread,sys\n"
        "for f in dbfread.DBF(sys.argv[1]).fields:\n"
        "    print('%s,%s,%d,%d' % (f.name, f.type, f.length, f.decimal_count))\n";
    work_areas_test::WriteBytes(Path("fields.py"), script);
    return work_areas_test::RunCommand("/usr/bin/python3 " + orvane_test::Quote(Path("fields.py")) + " " +
                                orvane_test::Quote(table) + " 2>&1")
        .output;
  }
};

TEST_F(FieldListTest, LinesAreReadAndCorrected) {
  struct Case {
    const char* line;
    const char* field;  // name,type,length,decimals after the corrections; "" for a skipped line
    bool corrected;
  };
  const Case cases[] = {
      {"POP2000,N,9,0", "POP2000,N,9,0", false},
      {"AMOUNT,N,25,2", "AMOUNT,N,25,2", false},  // wider than dBASE's 20, as GDAL writes them
      {"AMOUNT,N,300,2", "AMOUNT,N,254,2", true},
      {"RATE,N,3,2", "RATE,N,3,1", true},
      {"NOTES,B,10,0", "NOTES,M,10,0", true},
      {"PIC,G,10,0", "PIC,M,10,0", true},
      {"X1,X,5,0", "", false},
      {"TITLE,C,255,0", "TITLE,C,254,0", true},
      {"LONG,C,300,3", "LONG,C,254,0", true},
      {"ODD,Q,5,0", "ODD,C,5,0", true},
      {"BIG,N,30,25", "BIG,N,30,25", false},
      {"BIG,N,300,299", "BIG,N,254,252", true},  // each correction from the definition as read
      {" NAME , C , 12 , 0 ", "NAME,C,12,0", false},
      {"AVERYLONGNAME,C,5,0", "AVERYLONGN,C,5,0", false},
      {"EMPTY,C,,", "EMPTY,C,0,0", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TFieldListLine read;
    ASSERT_TRUE(ReadFieldListLine(c.line, read));
    if (*c.field == '\0') {
      EXPECT_TRUE(read.Skip);
      continue;
    }
    EXPECT_FALSE(read.Skip);
    const TFieldListDef& f = read.Field;
    EXPECT_EQ(f.Name + "," + f.Type + "," + std::to_string(f.Length) + "," + std::to_string(f.Decimals), c.field);
    EXPECT_EQ(!(read.Field == read.AsRead), c.corrected);
  }
  for (const char* bad : {"NAME,C,10", "A,C,1,0,0", ""}) {
    SCOPED_TRACE(bad);
    TFieldListLine read;
    EXPECT_FALSE(ReadFieldListLine(bad, read));
  }
}

TEST_F(FieldListTest, CreatesTheTableThatOutsideReadersSee) {
  if (!work_areas_test::HaveDbfread()) GTEST_SKIP() << "python3 dbfread missing";
  auto& d = WithList("made.dbf", {"POP2000,N,9,0", "AMOUNT, N, 300, 2", "NAME,C,20,0", "BORN,D,8,0", "OK,L,1,0",
                                  "X1,X,5,0", "NOTES,B,10,0", "AREA,N,24,15"});
  EXPECT_TRUE(d.CreateFromFieldList());
  EXPECT_EQ(DbfreadFields(d.DbfFileName),
            "POP2000,N,9,0\nAMOUNT,N,254,2\nNAME,C,20,0\nBORN,D,8,0\nOK,L,1,0\nNOTES,M,10,0\nAREA,N,24,15\n");
  // Two corrections, two warnings, each in a plain box.
  ASSERT_EQ(dialogs->messages.size(), 2u);
  EXPECT_EQ(dialogs->messages[0].text,
            "Invalid field definition for Dbf1: AMOUNT,N,300,2. Will use corrected definition: AMOUNT,N,254,2");
  EXPECT_EQ(dialogs->messages[1].text,
            "Invalid field definition for Dbf1: NOTES,B,10,0. Will use corrected definition: NOTES,M,10,0");
  EXPECT_EQ(dialogs->messages[1].buttons, MsgButtons::Ok);
}

TEST_F(FieldListTest, AppendedRecordsThroughTheDatasetAreReadBack) {
  if (!work_areas_test::HaveDbfread()) GTEST_SKIP() << "python3 dbfread missing";
  auto& d = WithList("pop.dbf", {"STCTY,C,5,0", "POP2000,N,9,0", "SHARE,N,6,3"});
  ASSERT_TRUE(d.CreateFromFieldList());
  d.Open();
  const struct {
    const char* key;
    int pop;
    double share;
  } rows[] = {{"24005", 754292, 0.142}, {"24510", 651154, 0.123}};
  for (const auto& r : rows) {
    d.Append();
    d.FieldByName("STCTY")->SetAsString(r.key);
    d.FieldByName("POP2000")->SetAsInteger(r.pop);
    d.FieldByName("SHARE")->SetAsFloat(r.share);
    d.Post();
  }
  d.Close();
  EXPECT_EQ(Dbfread(Path("pop.dbf")), "'24005'|754292|0.142\n'24510'|651154|0.123\n");
}

TEST_F(FieldListTest, ABadListCreatesNoTable) {
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    const char* warning;  // "" when none
  };
  const Case cases[] = {
      {"two commas", {"POP,N,9,0", "NAME,C,10"}, ""},
      {"empty list", {}, "FieldList.Count is <= 0 trying to create a database"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dialogs->messages.clear();
    auto& d = WithList("bad.dbf", c.lines);
    EXPECT_FALSE(d.CreateFromFieldList());
    EXPECT_FALSE(std::filesystem::exists(Path("bad.dbf")));
    if (*c.warning != '\0') {
      ASSERT_EQ(dialogs->messages.size(), 1u);
      EXPECT_EQ(dialogs->messages[0].text, c.warning);
    } else {
      EXPECT_TRUE(dialogs->messages.empty());
    }
  }
}

// A table without fields could never be opened again: none is made.
TEST_F(FieldListTest, OnlySkippedLinesMakeNoTable) {
  auto& d = WithList("none.dbf", {"X1,X,5,0", "X2,X,1,0"});
  EXPECT_FALSE(d.CreateFromFieldList());
  EXPECT_EQ(ErrorCode, 211);
  EXPECT_FALSE(std::filesystem::exists(Path("none.dbf")));
  EXPECT_TRUE(dialogs->messages.empty());
}

// A disk that fails while the table is made (the header written as it
// closes raises) leaves the engine's error checking as it was, so that the
// failures after it are reported rather than passed over.
TEST_F(FieldListTest, ACreationFailingAtAnyFileChangeLeavesErrorCheckingOn) {
  using orvane_test::FileStop;
  const std::string folder = Path("full/");
  std::filesystem::create_directories(folder);
  FileStop::TOutcome outcome = FileStop::TOutcome::Stopped;
  int n = 1;
  for (; outcome == FileStop::TOutcome::Stopped && n < 50; ++n) {
    SCOPED_TRACE("failing at change " + std::to_string(n));
    std::filesystem::remove(folder + "made.dbf");
    auto& d = WithList("full/made.dbf", {"POP2000,N,9,0", "NAME,C,20,0"});
    SetErrorCheck(true);
    outcome = FileStop::FailAt(n, folder, [&] { d.CreateFromFieldList(); });
    EXPECT_TRUE(AutoErrorCheck);
    ErrorCode = 0;
  }
  EXPECT_EQ(outcome, FileStop::TOutcome::Finished);
  EXPECT_GT(n, 2);
}

TEST_F(FieldListTest, AWidthBeyondOneByteIsRefusedNotWrapped) {
  auto& d = WithList("wide.dbf", {"F1,F,300,0"});
  EXPECT_FALSE(d.CreateFromFieldList());
  EXPECT_EQ(ErrorCode, 211);
}

TEST_F(FieldListTest, DesignModeRefillsTheListFromTheTable) {
  const std::string path = MakeTable("design.dbf", {Fld("NAME", 'C', 12), Fld("AMOUNT", 'N', 10, 2),
                                                    Fld("BORN", 'D', 8), Fld("NOTE", 'M', 10)});
  ds = std::make_unique<dstest::TTestDataSet>(true);
  ds->Name = "Dbf1";
  ds->DbfFileName = path;
  ds->Open();
  EXPECT_EQ(ds->DbfFields,
            (std::vector<std::string>{"name, C, 12, 0", "amount, N, 10, 2", "born, D, 8, 0", "note, M, 10, 0"}));
  EXPECT_EQ(ds->FieldCount(), 4);
  EXPECT_EQ(ds->GetRecordCount(), 1);
  ds->Next();  // the designer sees one record, so a walk ends
  EXPECT_TRUE(ds->Eof());
  ds->Last();
  EXPECT_FALSE(ds->IsEmpty());
  EXPECT_EQ(CurrentWorkAreaRecord(), nullptr);  // the structure was read and the table closed again
  ds.reset();
  SetRaiseMode(false);
}

}  // namespace
