// The table component from end to end: a component given a field list and an
// index list creates its table and builds the index (the progress window
// stepping a hundred times), makes locked appends, edits and deletions, writes
// a memo through a stream, finds records in the index and by Locate, and
// leaves files that python3 dbfread and Perl XBase::Index read as written.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "table-engine/datasets/table_component_test_support.h"

namespace {

using work_areas_test::HaveDbfread;
using ndxtest::HaveXBaseIndex;
using ndxtest::XBaseItems;
using work_areas_test::Fld;

class TableComponentScenario : public fdstest::TableComponentTest {};

TEST_F(TableComponentScenario, CreatedIndexedChangedAndReadBackByOutsideReaders) {
  const auto windows = RecordWindows();
  TTableComponent& d = Component("counties.dbf", "Counties");
  d.DbfFields = {"STCTY,C,5,0", "NAME,C,20,0", "POP,N,9,0", "AREA,N,10,2", "NOTES,M,10,0"};
  d.IndexList = {"STCTY,F,F,STCTY", ""};
  int built = 0;
  std::string builtName;
  d.OnAfterMakeIndex = [&](const std::string& name) {
    ++built;
    builtName = name;
  };
  d.Open();
  ASSERT_TRUE(d.Active());
  EXPECT_EQ(ErrorCode, 0) << ErrorDetail;
  EXPECT_TRUE(std::filesystem::exists(Path("counties.dbf")));
  EXPECT_TRUE(std::filesystem::exists(Path("counties.MDX")));
  EXPECT_EQ(built, 1);
  EXPECT_EQ(builtName, Path("counties.MDX"));
  EXPECT_FALSE(d.IsSequenced());  // index order: record numbers are not positions

  // The progress window: shown full, then one "|" fewer per step, a hundred steps.
  std::vector<std::string> bars;
  for (const auto& s : *windows) {
    if (s.Caption == "Indexing " + Path("counties.MDX") + "...") bars.push_back(s.Text);
  }
  ASSERT_EQ(bars.size(), 101u);
  for (std::size_t i = 0; i < bars.size(); ++i) EXPECT_EQ(bars[i], std::string(100 - i, '|'));

  // Locked appends on the shared table.
  struct Row {
    const char* stcty;
    const char* name;
    int pop;
    double area;
  };
  const Row rows[] = {{"06037", "Los Angeles", 10014009, 4057.88},
                      {"17031", "Cook", 5275541, 945.33},
                      {"48201", "Harris", 4731145, 1703.48},
                      {"04013", "Maricopa", 4420568, 9200.14}};
  for (const Row& r : rows) {
    d.Append();
    d.FieldByName("STCTY")->SetAsString(r.stcty);
    d.FieldByName("NAME")->SetAsString(r.name);
    d.FieldByName("POP")->SetAsInteger(r.pop);
    d.FieldByName("AREA")->SetAsFloat(r.area);
    d.Post();
    ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
  }
  EXPECT_EQ(d.RecCount(), 4);

  // An edit that changes the key, and a deletion.
  ASSERT_TRUE(d.FindExact("48201"));
  d.Edit();
  d.FieldByName("STCTY")->SetAsString("48113");
  d.FieldByName("NAME")->SetAsString("Dallas");
  d.FieldByName("POP")->SetAsInteger(2613539);
  d.Post();
  ASSERT_TRUE(d.FindExact("04013"));
  d.Delete();
  EXPECT_EQ(ErrorCode, 0) << ErrorDetail;

  // A memo written through a stream on the first county.
  ASSERT_TRUE(d.FindExact("06037"));
  {
    auto stream = d.CreateFieldBlobStream(d.FieldByName("NOTES"), TBlobStream::bmWrite);
    const std::string text = "Largest county by population.";
    EXPECT_EQ(stream->Write(text.data(), static_cast<std::int32_t>(text.size())), static_cast<std::int32_t>(text.size()));
    stream->Close();
    EXPECT_TRUE(stream->Modified());
  }
  EXPECT_EQ(d.State(), TDataSetState::dsEdit);
  d.Post();
  EXPECT_EQ(d.FieldByName("NOTES")->AsString(), "Largest county by population.");
  EXPECT_TRUE(Warnings().empty());

  // Find (a prefix), FindExact and Locate.
  EXPECT_TRUE(d.Find("17"));
  EXPECT_EQ(d.GetFieldStr("NAME"), "Cook                ");
  EXPECT_TRUE(d.FindExact("48113"));
  EXPECT_EQ(d.GetRecNo(), 3);
  EXPECT_FALSE(d.FindExact("4811"));
  EXPECT_EQ(d.GetRecNo(), 3) << "not found: the last record in key order";
  EXPECT_TRUE(d.Locate("NAME", {Variant("Cook")}, loPartialKey)) << "a field other than the tag's key is scanned for";
  EXPECT_EQ(d.GetRecNo(), 2);
  EXPECT_TRUE(d.Locate("STCTY", {Variant("06037")}, 0));
  EXPECT_EQ(d.GetRecNo(), 1);
  EXPECT_FALSE(d.Locate("STCTY", {Variant("99999")}, 0));
  EXPECT_EQ(d.GetRecNo(), 1) << "not found: the dataset stays where it was";
  d.Close();

  if (HaveDbfread()) {
    EXPECT_EQ(Dbfread(Path("counties.dbf")),
              "'06037'|'Los Angeles'|10014009|4057.88|'Largest county by population.'\n"
              "'17031'|'Cook'|5275541|945.33|None\n"
              "'48113'|'Dallas'|2613539|1703.48|None\n");
  }
  if (HaveXBaseIndex()) {
    // The deleted record keeps its key, as in every production index.
    const std::vector<std::pair<std::string, std::int32_t>> stcty = {
        {"04013", 4}, {"06037", 1}, {"17031", 2}, {"48113", 3}};
    EXPECT_EQ(XBaseItems(Path("counties.MDX"), "STCTY"), stcty);
  }
}

// Opening again finds the index and builds nothing; the table opens as it was left.
TEST_F(TableComponentScenario, ASecondOpenUsesTheIndexItFinds) {
  TTableComponent& d = Component("again.dbf");
  d.DbfFields = {"KEY,C,4,0"};
  d.IndexList = {"KEY,F,F,KEY", ""};
  int built = 0;
  d.OnBeforeMakeIndex = [&](const std::string&, bool&) { ++built; };
  d.Open();
  for (const char* k : {"b", "a", "c"}) {
    d.Append();
    d.FieldByName("KEY")->SetAsString(k);
    d.Post();
  }
  d.Close();
  d.Open();
  EXPECT_EQ(built, 1);
  d.First();
  std::string order;
  while (!d.Eof()) {
    order += d.GetFieldStr("KEY").substr(0, 1);
    d.Next();
  }
  EXPECT_EQ(order, "abc");
}

// Locate seeks in the index only when the controlling tag is keyed on the
// field asked for; otherwise it scans, whatever the tag.
TEST_F(TableComponentScenario, LocateUsesTheIndexOnlyForItsOwnKey) {
  Filled("names.dbf", {Fld("NAME", 'C', 8), Fld("CITY", 'C', 8)},
         {{"SMITHERS", "Boston"}, {"SMALL", "Austin"}, {"JONES", "Smyrna"}});
  TTableComponent& d = Component("names.dbf");
  d.IndexList = {"NAME,F,F,NAME", "", "CITY,F,F,CITY", ""};
  d.Open();  // the first tag controls
  struct Case {
    const char* what;
    const char* field;
    const char* value;
    TLocateOptions options;
    int recNo;  // 0: not found
  };
  const Case cases[] = {
      {"partial, in key order", "NAME", "SM", loPartialKey, 2},
      {"whole field, blanks included", "NAME", "SMALL   ", 0, 2},
      {"whole field without its blanks: nothing, as a scan", "NAME", "SMALL", 0, 0},
      {"another field: scanned in record order", "CITY", "Austin  ", 0, 2},
      {"another field, partial", "CITY", "Bos", loPartialKey, 1},
      {"case-insensitive: scanned", "NAME", "jones", loPartialKey | loCaseInsensitive, 3},
      {"two fields: scanned", "NAME;CITY", "SMITHERS", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    d.First();
    const int before = d.GetRecNo();
    const bool found = d.Locate(c.field, {Variant(c.value)}, c.options);
    EXPECT_EQ(found, c.recNo != 0);
    EXPECT_EQ(d.GetRecNo(), found ? c.recNo : before);
    EXPECT_EQ(ErrorCode, 0) << ErrorDetail;
  }
}

// A number with decimals is found while the program shows a decimal comma:
// the table stores ".", and the search compares as stored.
TEST_F(TableComponentScenario, LocateFindsDecimalsWhileTheDecimalCharacterIsAComma) {
  Filled("areas.dbf", {Fld("NAME", 'C', 8), Fld("AREA", 'N', 10, 2)},
         {{"Cook", "945.33"}, {"Harris", "1703.48"}, {"Dallas", "945.3"}});
  TTableComponent& d = Component("areas.dbf");
  d.IndexList = {"NAME,F,F,NAME", ""};
  d.Open();
  DecimalChar = ',';
  d.First();
  EXPECT_TRUE(d.Locate("AREA", {Variant(1703.48)}, 0));
  EXPECT_EQ(d.GetRecNo(), 2);
  EXPECT_TRUE(d.Locate("AREA", {Variant(945.3)}, 0));
  EXPECT_EQ(d.GetRecNo(), 3);
  EXPECT_FALSE(d.Locate("AREA", {Variant(945.4)}, 0));
  DecimalChar = '.';
}

// The methods programs call on the component: appends from text files,
// a one-tag index made and opened, another index opened, each followed by
// the dataset showing what the engine did.
TEST_F(TableComponentScenario, TextAppendsAndIndexMethods) {
  Filled("towns.dbf", {Fld("NAME", 'C', 8), Fld("POP", 'N', 6)}, {{"Zeta", "10"}});
  TTableComponent& d = Component("towns.dbf");
  d.Exclusive = true;  // appends of fixed-width text need the table to themselves
  d.ShowProgress = false;
  d.Open();
  work_areas_test::WriteBytes(Path("more.csv"), "\"Alpha\",200\r\n\"Mid\",30\r\n");
  EXPECT_EQ(d.AppendFromDelimited(Path("more.csv")), 2);
  EXPECT_EQ(d.RecCount(), 3);
  int seen = 0;
  d.AppendFromSDF(Path("more.txt"));  // missing: the engine reports it, nothing is added
  EXPECT_NE(ErrorCode, 0);
  work_areas_test::WriteBytes(Path("fixed.txt"), "Beta         7\r\n");
  d.AppendFromSDF(Path("fixed.txt"), [&](std::uint8_t*) { return ++seen > 0; });
  EXPECT_EQ(ErrorCode, 0) << ErrorDetail;
  EXPECT_EQ(seen, 1);
  EXPECT_EQ(d.RecCount(), 4);
  EXPECT_TRUE(d.IsSequenced());

  ASSERT_TRUE(d.IndexOnOne("NAME", Path("byname.mdx")));
  EXPECT_FALSE(d.IsSequenced());
  d.First();
  EXPECT_EQ(d.GetFieldStr("NAME"), "Alpha   ");
  EXPECT_TRUE(d.Find("Mi"));
  EXPECT_EQ(d.GetFieldFloat("POP"), 30);
  EXPECT_FALSE(d.Find("Q"));
  EXPECT_EQ(d.GetFieldStr("NAME"), "Zeta    ") << "not found: the last record in key order";

  // The index opened again: the engine starts at its first key and the dataset with it.
  d.Last();
  EXPECT_TRUE(d.SetIndexTo(Path("byname.mdx")));
  EXPECT_EQ(d.GetFieldStr("NAME"), "Alpha   ");
  EXPECT_FALSE(d.SetIndexTo(Path("none.mdx")));
  EXPECT_EQ(ErrorCode, 2);
  if (ndxtest::HaveXBaseIndex()) {
    EXPECT_EQ(ndxtest::XBaseRecords(Path("byname.mdx"), "DUMMY_TAG"), (std::vector<std::int32_t>{2, 4, 3, 1}));
  }
}

TEST_F(TableComponentScenario, ACancelledEditStaysOnItsRecord) {
  Filled("three.dbf", {Fld("NAME", 'C', 8)}, {{"one"}, {"two"}, {"three"}});
  TTableComponent& d = Component("three.dbf");
  d.Open();
  d.First();
  d.Next();
  d.Edit();
  d.FieldByName("NAME")->SetAsString("changed");
  d.Cancel();
  EXPECT_EQ(d.GetRecNo(), 2);
  EXPECT_EQ(d.GetFieldStr("NAME"), "two     ");
}

// Memo fields through the component's streams: written by the field's text
// or a stream, read in parts, cleared by a write of nothing; each change is
// told to the field and posted like any other.
TEST_F(TableComponentScenario, MemoStreamsOfTheComponent) {
  Filled("notes.dbf", {Fld("NAME", 'C', 8), Fld("NOTE", 'M', 10)}, {{"one"}});
  TTableComponent& d = Component("notes.dbf");
  d.Open();
  TField* note = d.FieldByName("NOTE");
  int changes = 0;
  note->OnChange = [&](TField&) { ++changes; };

  note->SetAsString("abc");
  EXPECT_EQ(d.State(), TDataSetState::dsEdit);
  EXPECT_EQ(changes, 1);
  d.Post();
  EXPECT_EQ(note->AsString(), "abc");
  {
    auto in = d.CreateFieldBlobStream(note, TBlobStream::bmRead);
    EXPECT_EQ(in->Size(), 3);
    EXPECT_EQ(in->Seek(1, 0), 1);
    char two[2] = {};
    EXPECT_EQ(in->Read(two, 2), 2);
    EXPECT_EQ(std::string(two, 2), "bc");
  }
  EXPECT_EQ(d.State(), TDataSetState::dsBrowse) << "reading changes nothing";

  { auto cleared = d.CreateFieldBlobStream(note, TBlobStream::bmWrite); }
  EXPECT_EQ(d.State(), TDataSetState::dsEdit);
  EXPECT_EQ(changes, 2);
  d.Post();
  EXPECT_EQ(note->AsString(), "");
  d.Close();
  if (HaveDbfread()) {
    EXPECT_EQ(Dbfread(Path("notes.dbf")), "'one'|None\n");
  }
}

}  // namespace
