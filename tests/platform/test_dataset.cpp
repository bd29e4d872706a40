// The dataset framework on a small store of rows in memory: navigation, the
// editing states, events and the value conversions of the field classes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "DataSet.h"
#include "common/MemoryDataSet.h"

namespace {

using orvane_test::Row;
using orvane_test::TMemDataSet;

// Walks from First to Eof and gathers the name column, leaving the cursor at Eof, so a caller that
// goes on navigating must reposition first, as the Last below does.
std::vector<std::string> Names(TMemDataSet& d) {
  std::vector<std::string> out;
  for (d.First(); !d.Eof(); d.Next()) out.push_back(d.FieldByName("name")->AsString());
  return out;
}

// Cases of zero, one and three rows; the lookups by "name" and "NAME" show that FieldByName does
// not depend on case, and the backward walk from Last to Bof must give the names reversed.
TEST(DataSet, WalksTablesOfEverySize) {
  struct Case {
    std::vector<Row> rows;
    std::vector<std::string> names;
  };
  const Case cases[] = {{{}, {}}, {{{1, "a"}}, {"a"}}, {{{1, "a"}, {2, "b"}, {3, "c"}}, {"a", "b", "c"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows.size());
    TMemDataSet d;
    d.rows = c.rows;
    d.Open();
    EXPECT_EQ(d.IsEmpty(), c.rows.empty());
    EXPECT_EQ(Names(d), c.names);
    std::vector<std::string> back;
    for (d.Last(); !d.Bof(); d.Prior()) back.push_back(d.FieldByName("NAME")->AsString());
    EXPECT_EQ(back, std::vector<std::string>(c.names.rbegin(), c.names.rend()));
    d.Close();
    EXPECT_FALSE(d.Active());
  }
}

// MoveBy returns the rows actually crossed: from "a", MoveBy(10) crosses 2 and sets Eof, MoveBy(1)
// crosses 0, and MoveBy(-5) from "b" crosses only 1 and sets Bof.
TEST(DataSet, MoveByStopsAtTheEnds) {
  TMemDataSet d;
  d.rows = {{1, "a"}, {2, "b"}, {3, "c"}};
  d.Open();
  EXPECT_EQ(d.MoveBy(10), 2);
  EXPECT_TRUE(d.Eof());
  EXPECT_EQ(d.MoveBy(1), 0);
  EXPECT_EQ(d.MoveBy(-1), -1);  // from the last record, back past the end's cursor
  EXPECT_EQ(d.FieldByName("NAME")->AsString(), "b");
  EXPECT_EQ(d.MoveBy(-5), -1);
  EXPECT_TRUE(d.Bof());
  EXPECT_EQ(d.FieldByName("ID")->AsInteger(), 1);
}

// Events come from Cancel (after cancel) and from each post, explicit or by a move (before post,
// after post); the log keeps every field change, the cancelled ones included, hence six entries
// for three edits.
TEST(DataSet, EditPostAndCancel) {
  TMemDataSet d;
  d.rows = {{1, "a"}, {2, "b"}};
  std::vector<std::string> events;
  d.BeforePost = [&](TDataSet&) { events.push_back("before post"); };
  d.AfterPost = [&](TDataSet&) { events.push_back("after post"); };
  d.AfterCancel = [&](TDataSet&) { events.push_back("after cancel"); };
  d.Open();
  d.Next();
  d.Edit();
  EXPECT_EQ(d.State(), TDataSetState::dsEdit);
  d.FieldByName("NAME")->SetAsString("bee");
  d.Cancel();
  EXPECT_EQ(d.FieldByName("NAME")->AsString(), "b");
  d.Edit();
  d.FieldByName("NAME")->SetAsString("bee");
  d.Post();
  EXPECT_EQ(d.rows[1].name, "bee");
  d.Append();
  d.FieldByName("ID")->SetAsInteger(3);
  d.FieldByName("NAME")->SetAsString("new");
  d.Cancel();
  EXPECT_EQ(d.FieldByName("NAME")->AsString(), "bee");  // the record shown before the append
  EXPECT_EQ(d.rows.size(), 2u);
  d.Append();
  d.FieldByName("ID")->SetAsInteger(3);
  d.FieldByName("NAME")->SetAsString("new");
  d.Next();  // a move posts the pending record first
  EXPECT_EQ(d.rows.size(), 3u);
  EXPECT_EQ(d.rows[2].name, "new");
  EXPECT_EQ(events, (std::vector<std::string>{"after cancel", "before post", "after post", "after cancel",
                                              "before post", "after post"}));
  EXPECT_EQ(d.log, (std::vector<std::string>{"change NAME", "change NAME", "change ID", "change NAME", "change ID",
                                             "change NAME"}));
}

// Deleting the first row shows its neighbour; deleting the last one leaves an empty set with both
// Eof and Bof, where a further Delete throws.
TEST(DataSet, DeleteMovesToTheNeighbourOrEmpties) {
  TMemDataSet d;
  d.rows = {{1, "a"}, {2, "b"}};
  d.Open();
  d.Delete();
  EXPECT_EQ(d.FieldByName("NAME")->AsString(), "b");
  d.Delete();
  EXPECT_TRUE(d.IsEmpty());
  EXPECT_TRUE(d.Eof() && d.Bof());
  EXPECT_THROW(d.Delete(), EDatabaseError);
}

// GotoBookmark restores the position itself, so the Next that follows goes on to "c"; a bookmark
// here is four bytes.
TEST(DataSet, BookmarksReturnToTheirRecord) {
  TMemDataSet d;
  d.rows = {{1, "a"}, {2, "b"}, {3, "c"}};
  d.Open();
  d.Next();
  const TBookmark b = d.GetBookmark();
  d.Last();
  d.GotoBookmark(b);
  EXPECT_EQ(d.FieldByName("NAME")->AsString(), "b");
  d.Next();
  EXPECT_EQ(d.FieldByName("NAME")->AsString(), "c");
  EXPECT_TRUE(d.GetBookmark().size() == 4);
}

// Text that is not an integer, a fraction, or a number too large for the field is refused with
// EDatabaseError and the stored 7 stays; the name field keeps only its first ten characters.
TEST(DataSet, FieldConversionsAndErrors) {
  TMemDataSet d;
  d.rows = {{7, "12"}};
  d.Open();
  TField* id = d.FieldByName("id");
  TField* name = d.FieldByName("NAME");
  EXPECT_EQ(id->AsString(), "7");
  EXPECT_DOUBLE_EQ(id->AsFloat(), 7.0);
  EXPECT_EQ(name->AsInteger(), 12);
  EXPECT_EQ(id->AsVariant().ToInt64(), 7);
  EXPECT_THROW(d.FieldByName("MISSING"), EDatabaseError);
  EXPECT_EQ(d.FindField("MISSING"), nullptr);
  EXPECT_THROW(id->AsBoolean(), EDatabaseError);
  d.Edit();
  for (const char* text : {"abc", "1.5", "99999999999"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(id->SetAsString(text), EDatabaseError);
  }
  EXPECT_EQ(id->AsInteger(), 7);
  name->SetAsString("a long text beyond ten");
  EXPECT_EQ(name->AsString(), "a long tex");
  d.Cancel();
}

// OnValidate receives the candidate -4 before it is stored; its throw leaves the field at 1.
TEST(DataSet, ValidationSeesTheNewValueAndCanRefuseIt) {
  TMemDataSet d;
  d.rows = {{1, "a"}};
  d.Open();
  TField* id = d.FieldByName("ID");
  int seen = 0;
  id->OnValidate = [&](TField& f) {
    seen = static_cast<int>(f.AsInteger());
    if (seen < 0) DatabaseError("negative");
  };
  d.Edit();
  // The memory store sets data without validating; the field's Validate does it.
  const std::int32_t v = -4;
  EXPECT_THROW(id->Validate(&v), EDatabaseError);
  EXPECT_EQ(seen, -4);
  EXPECT_EQ(id->AsInteger(), 1);
  d.Cancel();
}

// An integer field takes no size but 0; a string field of size 254 reports a data size of 255, one
// byte more.
TEST(DataSet, SizesOfFieldClasses) {
  TIntegerField i;
  EXPECT_THROW(i.SetSize(5), EDatabaseError);
  EXPECT_NO_THROW(i.SetSize(0));
  TStringField s;
  EXPECT_NO_THROW(s.SetSize(254));
  EXPECT_EQ(s.DataSize(), 255u);
  EXPECT_THROW(s.SetSize(-1), EDatabaseError);
}

// Each date must survive encode, the shift to a day number by DateDelta and back, and decode;
// comparing y*10000+m*100+d shows the whole date in one failure.
TEST(DataSet, DateFieldsCarryDayNumbers) {
  struct Case {
    int y, m, d;
  };
  for (const Case& c : {Case{1899, 12, 30}, Case{2000, 2, 29}, Case{1, 1, 1}}) {
    const double serial = EncodeDateSerial(c.y, c.m, c.d);
    const auto day = static_cast<std::int32_t>(serial) + DateDelta;
    int y = 0, m = 0, dd = 0;
    DecodeDateSerial(day - DateDelta, y, m, dd);
    EXPECT_EQ(y * 10000 + m * 100 + dd, c.y * 10000 + c.m * 100 + c.d);
  }
  // DateDelta makes 1 January of year 1 day number 1.
  EXPECT_EQ(EncodeDateSerial(1, 1, 1) + DateDelta, 1);
}

}  // namespace
