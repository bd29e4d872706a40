// A record posted through the table component after an edit of one field
// keeps the stored text of every field the user left alone, also where the
// component shows the value in another form: more decimals than the field
// declares (shown rounded), a date that is no date (shown blank), blank
// numbers and unknown logicals (shown as 0 and false). A value set is written
// as set, one cleared blank, and a new record's fields never given a value
// blank.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Abort.h"
#include "table-engine/datasets/table_component_test_support.h"

namespace {

using work_areas_test::Fld;

using TableComponentUntouched = fdstest::TableComponentTest;

TEST_F(TableComponentUntouched, PostingAnEditKeepsTheOtherFieldsAsStored) {
  const std::string path = MakeTable("tracts.dbf", {Fld("NAME", 'C', 6), Fld("RATE", 'N', 10, 2), Fld("BLANK", 'N', 8, 2),
                                                    Fld("POP", 'N', 6), Fld("ASKED", 'L', 1), Fld("WHEN", 'D', 8)});
  // Written by other programs.
  const std::string stored = std::string("Tract ") + "   1.23456" + "        " + "      " + "?" + "20230231";
  std::string bytes = work_areas_test::ReadBytes(path);
  const std::size_t header = static_cast<unsigned char>(bytes[8]) | static_cast<unsigned char>(bytes[9]) << 8;
  bytes.resize(header);
  bytes += " " + stored + '\x1A';
  bytes[4] = 1;
  work_areas_test::WriteBytes(path, bytes);

  TTableComponent& d = Component("tracts.dbf");
  d.Exclusive = true;
  ASSERT_NO_THROW(d.Open());
  d.First();
  d.Edit();
  d.FieldByName("NAME")->SetAsString("Tract2");
  d.Post();
  d.Close();

  const std::string after = work_areas_test::ReadBytes(path).substr(header + 1, stored.size());
  EXPECT_EQ(after.substr(0, 6), "Tract2");
  EXPECT_EQ(after.substr(6), stored.substr(6));
}


// The table's records replaced by these stored texts (each without its
// deleted flag), as another program wrote them; gives the header's size.
std::size_t WriteRecords(const std::string& path, const std::vector<std::string>& stored) {
  std::string bytes = work_areas_test::ReadBytes(path);
  const std::size_t header = static_cast<unsigned char>(bytes[8]) | static_cast<unsigned char>(bytes[9]) << 8;
  bytes.resize(header);
  for (const std::string& record : stored) bytes += " " + record;
  bytes += '\x1A';
  bytes[4] = static_cast<char>(stored.size());
  work_areas_test::WriteBytes(path, bytes);
  return header;
}

// A number field that holds no number (blank, or the asterisks other programs
// write for none) shows as an empty text, a real 0 as "0"; the value the
// component gives stays the engine's reading (0, not Null), and a post after
// an edit of another field keeps the field as stored.
TEST_F(TableComponentUntouched, ANumberLeftBlankShowsEmptyAndARealZeroShows0) {
  const std::string path = MakeTable("rates.dbf", {Fld("NAME", 'C', 5), Fld("RATE", 'N', 8, 2), Fld("POP", 'N', 6),
                                                   Fld("BIG", 'N', 12), Fld("F", 'F', 10, 3)});
  const std::vector<std::string> stored = {
      "Blank" + std::string(8 + 6 + 12 + 10, ' '),
      std::string("Zero ") + "    0.00" + "     0" + "           0" + "     0.000",
      std::string("Stars") + "********" + "******" + "************" + "**********",
      std::string("Value") + "    1.50" + "    42" + "123456789012" + "     2.250",
  };
  const std::size_t header = WriteRecords(path, stored);

  TTableComponent& d = Component("rates.dbf");
  d.Exclusive = true;
  ASSERT_NO_THROW(d.Open());
  const std::vector<std::vector<std::string>> shown = {
      {"", "", "", ""}, {"0", "0", "0", "0"}, {"", "", "", ""}, {"1.5", "42", "123456789012", "2.25"}};
  d.First();
  for (const auto& row : shown) {
    const std::string name = d.FieldByName("NAME")->DisplayText();
    int i = 0;
    for (const char* field : {"RATE", "POP", "BIG", "F"}) {
      TField* f = d.FieldByName(field);
      EXPECT_EQ(f->DisplayText(), row[static_cast<std::size_t>(i++)]) << name << " " << field;
      EXPECT_FALSE(f->IsNull()) << name << " " << field;
      if (row[0].empty()) {
        EXPECT_EQ(f->AsFloat(), 0) << name << " " << field;
      }
    }
    // Editing another field: the number still shows as it is stored.
    d.Edit();
    d.FieldByName("NAME")->SetAsString(name.substr(0, 4) + "2");
    EXPECT_EQ(d.FieldByName("RATE")->DisplayText(), row[0]) << name;
    d.Post();
    d.Next();
  }
  d.Close();

  const std::string after = work_areas_test::ReadBytes(path);
  for (std::size_t r = 0; r < stored.size(); ++r)
    EXPECT_EQ(after.substr(header + 1 + r * (stored[r].size() + 1) + 5, stored[r].size() - 5), stored[r].substr(5))
        << stored[r].substr(0, 5);
}


// A number field that holds no number and that the user sets to 0 holds 0
// after the post, as other programs read it, and shows "0" as soon as it is
// set; a field of the same record the user left alone stays blank. Shared as
// well as exclusive: the shared post writes under its record lock.
TEST_F(TableComponentUntouched, ANumberHoldingNoneThatTheUserSetsTo0Holds0) {
  for (const bool exclusive : {true, false}) {
    SCOPED_TRACE(exclusive ? "exclusive" : "shared");
    const std::string path = MakeTable(exclusive ? "set0x.dbf" : "set0s.dbf",
                                       {Fld("NAME", 'C', 5), Fld("RATE", 'N', 8, 2), Fld("POP", 'N', 6),
                                        Fld("F", 'F', 10, 3), Fld("LEFT", 'N', 6)});
    const std::vector<std::string> stored = {
        "Blank" + std::string(8 + 6 + 10 + 6, ' '),
        std::string("Stars") + "********" + "******" + "**********" + "******",
    };
    const std::size_t header = WriteRecords(path, stored);

    TTableComponent& d = Component(exclusive ? "set0x.dbf" : "set0s.dbf");
    d.Exclusive = exclusive;
    ASSERT_NO_THROW(d.Open());
    d.First();
    for (std::size_t r = 0; r < stored.size(); ++r) {
      d.Edit();
      for (const char* field : {"RATE", "POP", "F"}) {
        d.FieldByName(field)->SetAsString("0");
        EXPECT_EQ(d.FieldByName(field)->DisplayText(), "0") << r << " " << field;
      }
      EXPECT_EQ(d.FieldByName("LEFT")->DisplayText(), "") << r;
      ASSERT_NO_THROW(d.Post());
      d.Next();
    }
    d.Close();

    const std::string after = work_areas_test::ReadBytes(path);
    for (std::size_t r = 0; r < stored.size(); ++r) {
      const std::string record = after.substr(header + 1 + r * (stored[r].size() + 1), stored[r].size());
      EXPECT_EQ(record.substr(5, 8 + 6 + 10), std::string("    0.00") + "     0" + "     0.000") << stored[r].substr(0, 5);
      EXPECT_EQ(record.substr(29), stored[r].substr(29)) << stored[r].substr(0, 5);
    }
  }
}

// Each case's record (of `width` bytes, its NAME of 5 first) as the table
// holds it after the posts, past NAME, is its `after`; dbfread's reading
// (where it is there) is each case's `read`.
template <typename TCase>
void ExpectWritten(const std::string& path, std::size_t header, std::size_t width, const std::vector<TCase>& cases,
                   const std::optional<std::string>& dbfread) {
  const std::string bytes = work_areas_test::ReadBytes(path);
  ASSERT_GE(bytes.size(), header + cases.size() * (width + 1));
  for (std::size_t r = 0; r < cases.size(); ++r) {
    const std::string record = bytes.substr(header + 1 + r * (width + 1), width);
    EXPECT_EQ(record.substr(5), cases[r].after) << record.substr(0, 5);
  }
  if (!dbfread) return;
  std::string expected;
  for (const TCase& c : cases) expected += std::string(c.read) + "\n";
  EXPECT_EQ(*dbfread, expected);
}

// A value the user sets is written as set, in the field's own form, also
// where it reads like the stored one: false over an unknown logical ('?' or
// a blank, which read as false), 1.23 over "   1.23456" in an N 10.2 field
// (shown as 1.23), 42 over "000042"; whatever setter gives it. The fields
// beside them that nobody set keep their stored text, and a set is forgotten
// by a cancel and does not follow the cursor to the next record. Judged by
// the file's bytes and by dbfread, for a shared open as well as an exclusive one.
TEST_F(TableComponentUntouched, AValueTheUserSetsIsWrittenWhereItReadsLikeTheStoredOne) {
  const bool dbfread = work_areas_test::HaveDbfread();
  using TSet = void (*)(TTableComponent&);
  struct TCase {
    const char* stored;  // NAME, ASKED L, RATE N 10.2, POP N 6, LEFT L, KEPT N 10.2
    TSet set;            // with the record in edit; nullptr: NAME alone
    bool cancel;         // the set is cancelled, then NAME alone is edited and posted
    const char* after;   // ASKED RATE POP LEFT KEPT
    const char* read;    // by dbfread
  };
  const std::vector<TCase> cases = {
      {"Quest?   1.23456000042?   1.23456",
       [](TTableComponent& d) {
         d.FieldByName("ASKED")->SetAsBoolean(false);
         d.FieldByName("RATE")->SetAsFloat(1.23);
         d.FieldByName("POP")->SetAsInteger(42);
       },
       false, "F      1.23    42?   1.23456", "'Ques2'|False|1.23|42|None|1.23456"},
      {"Blank    1.23456000042    1.23456",
       [](TTableComponent& d) {
         d.FieldByName("ASKED")->SetAsString("False");
         d.FieldByName("RATE")->SetAsString("1.23");
         d.FieldByName("POP")->SetAsString("42");
       },
       false, "F      1.23    42    1.23456", "'Blan2'|False|1.23|42|None|1.23456"},
      // Reached by the move from the record before, which posted its sets.
      {"Moved?   1.23456000042?   1.23456", nullptr, false, "?   1.23456000042?   1.23456",
       "'Move2'|None|1.23456|42|None|1.23456"},
      {"Cance?   1.23456000042    1.23456",
       [](TTableComponent& d) {
         d.FieldByName("ASKED")->SetAsBoolean(false);
         d.FieldByName("RATE")->SetAsFloat(1.23);
         d.FieldByName("POP")->SetAsFloat(42);
       },
       true, "?   1.23456000042    1.23456", "'Canc2'|None|1.23456|42|None|1.23456"},
  };
  for (const bool exclusive : {true, false}) {
    SCOPED_TRACE(exclusive ? "exclusive" : "shared");
    const std::string file = exclusive ? "setx.dbf" : "sets.dbf";
    const std::string path = MakeTable(file, {Fld("NAME", 'C', 5), Fld("ASKED", 'L', 1), Fld("RATE", 'N', 10, 2),
                                              Fld("POP", 'N', 6), Fld("LEFT", 'L', 1), Fld("KEPT", 'N', 10, 2)});
    std::vector<std::string> stored;
    for (const TCase& c : cases) stored.emplace_back(c.stored);
    const std::size_t header = WriteRecords(path, stored);

    TTableComponent& d = Component(file);
    d.Exclusive = exclusive;
    ASSERT_NO_THROW(d.Open());
    d.First();
    for (const TCase& c : cases) {
      const std::string name = d.FieldByName("NAME")->AsString();
      d.Edit();
      if (c.set != nullptr) c.set(d);
      if (c.cancel) {
        d.Cancel();
        d.Edit();
      }
      d.FieldByName("NAME")->SetAsString(name.substr(0, 4) + "2");
      if (c.set == nullptr || c.cancel) {
        ASSERT_NO_THROW(d.Post());
      }
      ASSERT_NO_THROW(d.Next());  // posts the record whose sets were left in edit
    }
    d.Close();

    ExpectWritten(path, header, stored[0].size(), cases, dbfread ? std::optional(Dbfread(path)) : std::nullopt);
  }
}

// A field the user clears is written blank, as other programs store a
// missing value (dbfread: None), of a logical, a number and a date alike,
// whichever way it is cleared (Clear, an empty text); a number cleared shows
// empty at once. A value set after the clear is written as set, a clear
// after a set is written blank, and a cancel forgets the clear. The fields
// nobody touched keep their stored text.
TEST_F(TableComponentUntouched, AFieldTheUserClearsIsWrittenBlank) {
  const bool dbfread = work_areas_test::HaveDbfread();
  using TSet = void (*)(TTableComponent&);
  struct TCase {
    const char* stored;  // NAME, ASKED L, RATE N 10.2, POP N 6, WHEN D, KEPT N 10.2
    TSet set;            // with the record in edit
    const char* shown;   // RATE's text after the set
    bool cancel;         // the edit is cancelled, then NAME alone is edited and posted
    std::string after;   // ASKED RATE POP WHEN KEPT
    const char* read;    // by dbfread
  };
  const char* const held = "T     12.50    4220230514   1.23456";
  const std::vector<TCase> cases = {
      {"Clear",
       [](TTableComponent& d) {
         d.FieldByName("ASKED")->Clear();
         d.FieldByName("RATE")->SetAsString("");
         d.FieldByName("POP")->Clear();
         d.FieldByName("WHEN")->SetAsString("");
       },
       "", false, std::string(1 + 10 + 6 + 8, ' ') + "   1.23456", "'Clea2'|None|None|None|None|1.23456"},
      {"Again",
       [](TTableComponent& d) {
         d.FieldByName("ASKED")->SetAsBoolean(false);
         d.FieldByName("ASKED")->Clear();
         d.FieldByName("RATE")->SetAsFloat(3.5);
         d.FieldByName("RATE")->SetAsString("");
       },
       "", false, "               4220230514   1.23456", "'Agai2'|None|None|42|datetime.date(2023, 5, 14)|1.23456"},
      {"Reset",
       [](TTableComponent& d) {
         d.FieldByName("ASKED")->Clear();
         d.FieldByName("ASKED")->SetAsBoolean(false);
         d.FieldByName("RATE")->Clear();
         d.FieldByName("RATE")->SetAsFloat(7);
       },
       "7", false, "F      7.00    4220230514   1.23456", "'Rese2'|False|7.0|42|datetime.date(2023, 5, 14)|1.23456"},
      {"Cance",
       [](TTableComponent& d) {
         d.FieldByName("ASKED")->Clear();
         d.FieldByName("RATE")->Clear();
         d.FieldByName("POP")->Clear();
         d.FieldByName("WHEN")->Clear();
       },
       "", true, held, "'Canc2'|True|12.5|42|datetime.date(2023, 5, 14)|1.23456"},
  };
  for (const bool exclusive : {true, false}) {
    SCOPED_TRACE(exclusive ? "exclusive" : "shared");
    const std::string file = exclusive ? "clearx.dbf" : "clears.dbf";
    const std::string path = MakeTable(file, {Fld("NAME", 'C', 5), Fld("ASKED", 'L', 1), Fld("RATE", 'N', 10, 2),
                                              Fld("POP", 'N', 6), Fld("WHEN", 'D', 8), Fld("KEPT", 'N', 10, 2)});
    std::vector<std::string> stored;
    for (const TCase& c : cases) stored.push_back(c.stored + std::string(held));
    const std::size_t header = WriteRecords(path, stored);

    TTableComponent& d = Component(file);
    d.Exclusive = exclusive;
    ASSERT_NO_THROW(d.Open());
    d.First();
    for (const TCase& c : cases) {
      const std::string name = d.FieldByName("NAME")->AsString();
      d.Edit();
      c.set(d);
      EXPECT_EQ(d.FieldByName("RATE")->DisplayText(), c.shown) << c.stored;
      if (c.cancel) {
        d.Cancel();
        d.Edit();
      }
      d.FieldByName("NAME")->SetAsString(name.substr(0, 4) + "2");
      ASSERT_NO_THROW(d.Post());
      d.Next();
    }
    d.Close();

    ExpectWritten(path, header, stored[0].size(), cases, dbfread ? std::optional(Dbfread(path)) : std::nullopt);
  }
}

// A new record appended and posted through the component stores blank, as
// other programs store a missing value (dbfread: None), the fields it never
// got and those set and then cleared: a logical, numbers with and without
// decimals (N and F), a date; a text stays blanks. Its numbers show empty
// until given a value. The values set are stored as set, false and 0 too.
// Exclusive and shared; shared, the first post of each record is refused
// its lock (another user appends) and the post tried again writes the same.
TEST_F(TableComponentUntouched, ANewRecordStoresTheFieldsItNeverGotOrHadClearedBlank) {
  const bool dbfread = work_areas_test::HaveDbfread();
  using TSet = void (*)(TTableComponent&);
  struct TCase {
    const char* name;
    TSet set;           // on the new record, before the post
    const char* shown;  // RATE's text after the set
    std::string after;  // ASKED RATE POP SHARE WHEN NOTE
    const char* read;   // by dbfread
  };
  const std::string blank(1 + 10 + 6 + 8 + 8 + 4, ' ');
  const std::vector<TCase> cases = {
      {"Never", [](TTableComponent&) {}, "", blank, "'Never'|None|None|None|None|None|''"},
      {"Set  ",
       [](TTableComponent& d) {
         d.FieldByName("ASKED")->SetAsBoolean(true);
         d.FieldByName("RATE")->SetAsFloat(12.5);
         d.FieldByName("POP")->SetAsInteger(42);
         d.FieldByName("SHARE")->SetAsString("0.125");
         d.FieldByName("WHEN")->SetAsDateTime(EncodeDateSerial(2023, 5, 14));
         d.FieldByName("NOTE")->SetAsString("ab");
       },
       "12.5", "T     12.50    42   0.12520230514ab  ", "'Set'|True|12.5|42|0.125|datetime.date(2023, 5, 14)|'ab'"},
      {"Zero ",
       [](TTableComponent& d) {
         d.FieldByName("ASKED")->SetAsBoolean(false);
         d.FieldByName("RATE")->SetAsFloat(0);
         d.FieldByName("POP")->SetAsString("0");
         d.FieldByName("SHARE")->SetAsInteger(0);
       },
       "0", "F      0.00     0   0.000            ", "'Zero'|False|0.0|0|0.0|None|''"},
      {"Clear",
       [](TTableComponent& d) {
         d.FieldByName("ASKED")->SetAsBoolean(true);
         d.FieldByName("ASKED")->Clear();
         d.FieldByName("RATE")->SetAsFloat(12.5);
         d.FieldByName("RATE")->SetAsString("");
         d.FieldByName("POP")->SetAsInteger(42);
         d.FieldByName("POP")->Clear();
         d.FieldByName("SHARE")->SetAsFloat(0.125);
         d.FieldByName("SHARE")->Clear();
         d.FieldByName("WHEN")->SetAsDateTime(EncodeDateSerial(2023, 5, 14));
         d.FieldByName("WHEN")->SetAsString("");
         d.FieldByName("NOTE")->SetAsString("ab");
         d.FieldByName("NOTE")->Clear();
       },
       "", blank, "'Clear'|None|None|None|None|None|''"},
  };
  for (const bool exclusive : {true, false}) {
    SCOPED_TRACE(exclusive ? "exclusive" : "shared");
    const std::string file = exclusive ? "newx.dbf" : "news.dbf";
    const std::string path = MakeTable(file, {Fld("NAME", 'C', 5), Fld("ASKED", 'L', 1), Fld("RATE", 'N', 10, 2),
                                              Fld("POP", 'N', 6), Fld("SHARE", 'F', 8, 3), Fld("WHEN", 'D', 8),
                                              Fld("NOTE", 'C', 4)});
    const std::size_t header = WriteRecords(path, {});
    if (!exclusive) OtherOpens(path);

    TTableComponent& d = Component(file);
    d.Exclusive = exclusive;
    ASSERT_NO_THROW(d.Open());
    for (const TCase& c : cases) {
      d.Append();
      EXPECT_EQ(d.FieldByName("RATE")->DisplayText(), "") << c.name;
      d.FieldByName("NAME")->SetAsString(c.name);
      c.set(d);
      EXPECT_EQ(d.FieldByName("RATE")->DisplayText(), c.shown) << c.name;
      if (!exclusive) {
        ASSERT_TRUE(OtherLocksAppend());
        EXPECT_THROW(d.Post(), EAbort) << c.name;
        ASSERT_EQ(d.State(), TDataSetState::dsInsert) << c.name;
        OtherUnlocks();
      }
      ASSERT_NO_THROW(d.Post()) << c.name;
    }
    d.Close();

    ExpectWritten(path, header, 5 + blank.size(), cases, dbfread ? std::optional(Dbfread(path)) : std::nullopt);
  }
}

}  // namespace
