// The dataset base over a table: opening, moving, bookmarks and field data
// as the grid and the data-aware code see them.
#include <gtest/gtest.h>

#include "table-engine/datasets/engine_dataset_test_support.h"

using work_areas_test::Fld;

namespace {

class DatasetBaseTest : public dstest::DataSetTest {
 protected:
  dstest::TTestDataSet& OpenCities() {
    return OpenNew("cities.dbf", {Fld("NAME", 'C', 10), Fld("POP", 'N', 8)},
                   {{"Avon", "100"}, {"Brook", "200"}, {"Cedar", "300"}});
  }
};

// Opening with no DbfFileName raises before any table is touched. The inner catch checks the
// message and rethrows, so EXPECT_THROW still sees the exception type, and the dataset stays
// inactive.
TEST_F(DatasetBaseTest, OpenWithoutFileNameRaisesMissingProperty) {
  dstest::TTestDataSet d;
  EXPECT_THROW(
      {
        try {
          d.Open();
        } catch (const EDatasetError& e) {
          EXPECT_STREQ(e.what(), "Missing DbfFilename property");
          throw;
        }
      },
      EDatasetError);
  EXPECT_FALSE(d.Active());
}

TEST_F(DatasetBaseTest, OpenOfMissingTableRaisesTheEngineError) {
  // With raise mode off, the engine only records the failure. The dataset turns it into an
  // EDatasetError whose text starts with the engine's error number, and it keeps no work area
  // (WorkArea() is 0).
  SetRaiseMode(false);  // the engine reports; the dataset raises
  dstest::TTestDataSet d;
  d.Name = "Dbf1";
  d.DbfFileName = Path("absent.dbf");
  try {
    d.Open();
    FAIL() << "no exception";
  } catch (const EDatasetError& e) {
    // rfind with position 0 returns 0 only when the text starts with the prefix, so this is a
    // prefix test.
    EXPECT_EQ(std::string(e.what()).rfind("Dataset error: Error # 2", 0), 0u) << e.what();
  }
  EXPECT_FALSE(d.Active());
  EXPECT_EQ(d.WorkArea(), 0);
}

TEST_F(DatasetBaseTest, WalksForwardAndBackward) {
  auto& d = OpenCities();
  std::vector<std::string> names;
  for (d.First(); !d.Eof(); d.Next()) names.push_back(d.FieldByName("NAME")->AsString());
  EXPECT_EQ(names, (std::vector<std::string>{"Avon", "Brook", "Cedar"}));
  EXPECT_EQ(d.GetRecNo(), 3);  // Eof keeps the last record shown
  names.clear();
  for (d.Last(); !d.Bof(); d.Prior()) names.push_back(d.FieldByName("NAME")->AsString());
  EXPECT_EQ(names, (std::vector<std::string>{"Cedar", "Brook", "Avon"}));
  EXPECT_EQ(d.GetRecordCount(), 3);
  d.First();
  // From record 1, MoveBy(5) can pass only two records before hitting Eof, so it returns 2, the
  // distance actually moved. MoveBy(-1) from Eof then lands on the second record.
  EXPECT_EQ(d.MoveBy(5), 2);
  EXPECT_TRUE(d.Eof());
  EXPECT_EQ(d.MoveBy(-1), -1);
  EXPECT_EQ(d.FieldByName("NAME")->AsString(), "Brook");
}

TEST_F(DatasetBaseTest, GetRecordNextAtTheEndGivesEofWithoutRaising) {
  auto& d = OpenCities();
  d.Last();
  std::vector<std::uint8_t> buffer(64 + d.TableGetRecordSize(), 0);
  // A forward read past the last record reports grEOF as a result rather than throwing, even with
  // error checking asked for.
  EXPECT_EQ(d.GetRecord(d.ActiveBuffer(), TGetMode::gmNext, true), TGetResult::grEOF);
}

// A null bookmark sorts after any real one, and two nulls are equal. Real bookmarks compare by the
// record number in their four bytes, so 1 against 2 gives -1.
TEST_F(DatasetBaseTest, CompareBookmarksWithoutBookmarks) {
  auto& d = OpenCities();
  const std::uint8_t b[4] = {1, 0, 0, 0};
  const std::uint8_t c[4] = {2, 0, 0, 0};
  EXPECT_EQ(d.CompareBookmarks(nullptr, nullptr), 0);
  EXPECT_EQ(d.CompareBookmarks(nullptr, b), 1);
  EXPECT_EQ(d.CompareBookmarks(b, nullptr), -1);
  EXPECT_EQ(d.CompareBookmarks(b, c), -1);
  EXPECT_EQ(d.CompareBookmarks(c, b), 1);
  EXPECT_EQ(d.CompareBookmarks(b, b), 0);
}

// Moving to the record already shown fires neither scroll event. Moving from 1 to 3 fires
// BeforeScroll and AfterScroll once each, for a total of 2.
TEST_F(DatasetBaseTest, SettingRecNoToTheCurrentNumberFiresNoScroll) {
  auto& d = OpenCities();
  int scrolls = 0;
  d.BeforeScroll = [&](TDataSet&) { ++scrolls; };
  d.AfterScroll = [&](TDataSet&) { ++scrolls; };
  d.SetRecNo(1);
  EXPECT_EQ(scrolls, 0);
  d.SetRecNo(3);
  EXPECT_EQ(scrolls, 2);
  EXPECT_EQ(d.FieldByName("NAME")->AsString(), "Cedar");
}

// An empty table is at both Bof and Eof at once. Its fields read as null, the numeric one as empty
// text, and Delete raises because there is no record.
TEST_F(DatasetBaseTest, EmptyTableShowsNoValues) {
  auto& d = OpenNew("empty.dbf", {Fld("NAME", 'C', 10), Fld("POP", 'N', 8)});
  EXPECT_TRUE(d.Eof());
  EXPECT_TRUE(d.Bof());
  EXPECT_TRUE(d.IsEmpty());
  EXPECT_TRUE(d.FieldByName("NAME")->IsNull());
  EXPECT_EQ(d.FieldByName("POP")->AsString(), "");
  EXPECT_EQ(d.GetRecordCount(), 0);
  EXPECT_THROW(d.Delete(), EDatabaseError);
}

TEST_F(DatasetBaseTest, BookmarksSurviveMovesAndCompareByRecordNumber) {
  auto& d = OpenCities();
  d.SetRecNo(2);
  const TBookmark b = d.GetBookmark();
  ASSERT_EQ(b.size(), 4u);
  d.Last();
  const TBookmark last = d.GetBookmark();
  EXPECT_EQ(d.CompareBookmarks(b.data(), last.data()), -1);
  EXPECT_TRUE(d.BookmarkValid(b.data()));
  d.GotoBookmark(b);
  EXPECT_EQ(d.FieldByName("NAME")->AsString(), "Brook");
  // GotoBookmark leaves the cursor on Brook, so Next reaches Cedar instead of restarting from
  // wherever the validity test left the engine.
  d.Next();  // the cursor follows the record shown after the validity test
  EXPECT_EQ(d.FieldByName("NAME")->AsString(), "Cedar");
}

TEST_F(DatasetBaseTest, BookmarkOfAHiddenDeletedRecordIsNotValid) {
  auto& d = OpenCities();
  d.HideDeletedRecs = true;
  // HideDeletedRecs is set before a reopen so that the open dataset uses it.
  d.Close();
  d.Open();
  d.SetRecNo(2);
  const TBookmark b = d.GetBookmark();
  // Deleting the shown record under hiding moves on to the next visible one. The old bookmark then
  // points at a hidden record, so it is invalid and going to it raises.
  d.Delete();
  EXPECT_EQ(d.FieldByName("NAME")->AsString(), "Cedar");
  EXPECT_FALSE(d.BookmarkValid(b.data()));
  EXPECT_THROW(d.GotoBookmark(b), EDatabaseError);
  d.First();
  std::vector<std::string> names;
  for (; !d.Eof(); d.Next()) names.push_back(d.FieldByName("NAME")->AsString());
  EXPECT_EQ(names, (std::vector<std::string>{"Avon", "Cedar"}));
}

// Writes outside Edit or Insert raise. A field marked ReadOnly refuses writes even in edit mode,
// and Cancel ends the edit left open.
TEST_F(DatasetBaseTest, SetFieldDataOutsideEditingRaises) {
  auto& d = OpenCities();
  try {
    d.FieldByName("NAME")->SetAsString("X");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Dataset not in edit or insert mode");
  }
  d.FieldByName("POP")->ReadOnly = true;
  d.Edit();
  try {
    d.FieldByName("POP")->SetAsInteger(5);
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Field 'POP' cannot be modified");
  }
  d.Cancel();
}

TEST_F(DatasetBaseTest, LocateAndLookup) {
  auto& d = OpenCities();
  int scrolls = 0;
  d.AfterScroll = [&](TDataSet&) { ++scrolls; };
  // A whole-key search compares the full stored width, blanks included.
  EXPECT_TRUE(d.Locate("NAME", {Variant("brook     ")}, loCaseInsensitive));
  EXPECT_EQ(d.GetRecNo(), 2);
  EXPECT_EQ(scrolls, 1);
  EXPECT_FALSE(d.Locate("NAME", {Variant("Zed")}, 0));
  EXPECT_EQ(d.GetRecNo(), 2);
  EXPECT_TRUE(d.Locate("NAME", {Variant("Ce")}, loPartialKey));
  EXPECT_EQ(d.GetRecNo(), 3);
  d.First();
  // Lookup returns POP of the matching record (300 for Cedar) or null for no match, and does not
  // move the cursor.
  EXPECT_EQ(d.Lookup("NAME", {Variant("Cedar     ")}, "POP").ToInt64(), 300);
  EXPECT_TRUE(d.Lookup("NAME", {Variant("Zed")}, "POP").IsNull());
  EXPECT_EQ(d.GetRecNo(), 1);  // a lookup does not move the dataset
  d.Next();
  EXPECT_EQ(d.FieldByName("NAME")->AsString(), "Brook");
}

TEST_F(DatasetBaseTest, CalculatedFieldsAreComputedPerRecord) {
  // Only POP is filled (10 and 20), so NAME stays blank as cleared. The fields are declared before
  // Open so that TWICE can be a calculated field.
  const std::string path = MakeTable("calc.dbf", {Fld("NAME", 'C', 10), Fld("POP", 'N', 8)});
  Select(0);
  Use(path + " EXCLUSIVE");
  for (int i = 1; i <= 2; ++i) {
    ClearRecord();
    work_areas_test::SetSlot<std::int32_t>(2, i * 10);
    ::Append();
  }
  CloseWorkArea();
  ds = std::make_unique<dstest::TTestDataSet>();
  ds->DbfFileName = path;
  auto* name = ds->AddField(std::make_unique<TStringField>());
  name->FieldName = "NAME";
  name->SetSize(10);
  auto* pop = ds->AddField(std::make_unique<TEngineIntegerField>());
  pop->FieldName = "POP";
  pop->SetSize(8);
  auto* twice = ds->AddField(std::make_unique<TIntegerField>());
  twice->FieldName = "TWICE";
  twice->FieldKind = TFieldKind::fkCalculated;
  // OnCalcFields runs for each record shown: 10*2 gives 20 on the first record and 20*2 gives 40
  // after Next. FieldCount includes the calculated field, making 3.
  ds->OnCalcFields = [&](TDataSet&) { twice->SetAsInteger(pop->AsInteger() * 2); };
  ds->Open();
  EXPECT_EQ(twice->AsInteger(), 20);
  ds->Next();
  EXPECT_EQ(twice->AsInteger(), 40);
  EXPECT_EQ(ds->FieldCount(), 3);
}

}  // namespace
