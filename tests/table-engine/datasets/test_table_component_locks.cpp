// The table component's changes under the engine's locks on a shared table,
// with another user holding the locks: refused locks warn or ask the event,
// a refused post keeps the user's edit, and nothing is written unlocked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Abort.h"
#include "table-engine/datasets/table_component_test_support.h"

namespace {

using work_areas_test::Fld;

class TableComponentLocks : public fdstest::TableComponentTest {
 protected:
  // A shared component over a table of two names, and another user of it.
  TTableComponent& Shared() {
    const std::string path = Filled("locks.dbf", {Fld("NAME", 'C', 10)}, {{"first"}, {"second"}});
    TTableComponent& d = Component("locks.dbf");
    d.Open();
    OtherOpens(path);
    return d;
  }

  // The names in the file, as another program reads them.
  std::string NamesInFile() {
    std::string names;
    for (std::int32_t r = 1;; ++r) {
      Select(other);
      if (r > RecCount()) break;
      std::string deleted, name;
      Peek(0, r, deleted);
      Peek(1, r, name);
      names += (deleted == "*" ? "*" : "") + AllTrim(name) + ";";
    }
    return names;
  }
};

TEST_F(TableComponentLocks, ARefusedPostWarnsAndKeepsTheEditForAnotherTry) {
  TTableComponent& d = Shared();
  ASSERT_TRUE(OtherLocksRecord(1));
  d.First();
  d.Edit();
  d.FieldByName("NAME")->SetAsString("changed");
  EXPECT_THROW(d.Post(), EAbort);  // the silent abort: no second message
  EXPECT_EQ(Warnings(), std::vector<std::string>{"Lock failed [Post]"});
  EXPECT_EQ(d.State(), TDataSetState::dsEdit);
  EXPECT_EQ(d.FieldByName("NAME")->AsString(), "changed");
  EXPECT_EQ(NamesInFile(), "first;second;");
  // Moving on tries the post first; refused again, the dataset stays put.
  EXPECT_THROW(d.Next(), EAbort);
  EXPECT_EQ(d.GetRecNo(), 1);

  OtherUnlocks();
  d.Post();
  EXPECT_EQ(d.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(NamesInFile(), "changed;second;");
}

TEST_F(TableComponentLocks, ARefusedAppendKeepsTheNewRecordForAnotherTry) {
  TTableComponent& d = Shared();
  ASSERT_TRUE(OtherLocksAppend());
  d.Append();
  d.FieldByName("NAME")->SetAsString("third");
  EXPECT_THROW(d.Post(), EAbort);
  EXPECT_EQ(Warnings(), std::vector<std::string>{"Lock failed [Insert]"});
  EXPECT_EQ(d.State(), TDataSetState::dsInsert);
  EXPECT_EQ(d.FieldByName("NAME")->AsString(), "third");
  EXPECT_EQ(NamesInFile(), "first;second;");

  OtherUnlocks();
  d.Post();
  EXPECT_EQ(d.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(NamesInFile(), "first;second;third;");
  EXPECT_EQ(d.RecCount(), 3);
}

TEST_F(TableComponentLocks, TheEventDecidesWhetherToTryAgain) {
  TTableComponent& d = Shared();
  ASSERT_TRUE(OtherLocksRecord(2));
  int asked = 0;
  d.OnRLockFailedOnPost = [&](TFileDataset& sender, bool& retry) {
    EXPECT_EQ(&sender, &d);
    if (++asked == 2) OtherUnlocks();  // the other user lets go while we wait
    retry = true;
  };
  d.Last();
  d.Edit();
  d.FieldByName("NAME")->SetAsString("retried");
  d.Post();
  EXPECT_EQ(asked, 2);
  EXPECT_TRUE(Warnings().empty()) << "the event answers instead of the warning";
  EXPECT_EQ(NamesInFile(), "first;retried;");

  // An event that gives up: nothing written, no warning, the edit kept.
  ASSERT_TRUE(OtherLocksRecord(1));
  d.OnRLockFailedOnPost = [](TFileDataset&, bool& retry) { retry = false; };
  d.First();
  d.Edit();
  d.FieldByName("NAME")->SetAsString("given up");
  EXPECT_THROW(d.Post(), EAbort);
  EXPECT_TRUE(Warnings().empty());
  EXPECT_EQ(d.State(), TDataSetState::dsEdit);
  d.Cancel();
  EXPECT_EQ(d.GetFieldStr("NAME"), "first     ");
}

// Appends, deletions and the xBase methods take the locks too: what another
// user holds locked is neither appended to nor changed.
TEST_F(TableComponentLocks, EveryChangeWaitsForItsLock) {
  TTableComponent& d = Shared();
  struct Case {
    const char* what;
    bool appendLock;
    std::function<void(TTableComponent&)> change;
    const char* warning;
  };
  const Case cases[] = {
      {"AppendBlank", true, [](TTableComponent& t) { t.AppendBlank(); }, "Lock failed [Insert]"},
      {"Append and Post", true,
       [](TTableComponent& t) {
         t.Append();
         t.FieldByName("NAME")->SetAsString("third");
         EXPECT_THROW(t.Post(), EAbort);
         t.Cancel();
       },
       "Lock failed [Insert]"},
      {"Delete", false,
       [](TTableComponent& t) {
         t.First();
         t.Delete();
       },
       "Lock failed [Delete]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dialogs->messages.clear();
    ASSERT_TRUE(c.appendLock ? OtherLocksAppend() : OtherLocksRecord(1));
    c.change(d);
    EXPECT_EQ(Warnings(), std::vector<std::string>{c.warning});
    EXPECT_EQ(NamesInFile(), "first;second;");
    EXPECT_EQ(d.RecCount(), 2);
    OtherUnlocks();
  }
  // Unhindered, the same changes reach the file.
  dialogs->messages.clear();
  d.AppendBlank();
  d.PutFieldStr("NAME", "third");
  d.ReplaceRec();
  d.First();
  d.Delete();
  EXPECT_TRUE(Warnings().empty());
  EXPECT_EQ(NamesInFile(), "*first;second;third;");
  // The locks were given back: the other user may lock every record.
  for (std::int32_t r = 1; r <= 3; ++r) {
    EXPECT_TRUE(OtherLocksRecord(r)) << r;
    OtherUnlocks();
  }
}

TEST_F(TableComponentLocks, ReplaceRecInBrowseStateSkipsTheChangeWithoutItsLock) {
  TTableComponent& d = Shared();
  ASSERT_TRUE(OtherLocksRecord(1));
  d.First();
  d.ReplaceRec();  // the engine's record, unchanged: nothing to keep
  EXPECT_EQ(Warnings(), std::vector<std::string>{"Lock failed [Post]"});
  EXPECT_EQ(d.State(), TDataSetState::dsBrowse);
  // Values put by name are a post: refused, they stay for another try.
  d.PutFieldStr("NAME", "put");
  EXPECT_THROW(d.ReplaceRec(), EAbort);
  EXPECT_EQ(d.State(), TDataSetState::dsEdit);
  OtherUnlocks();
  d.ReplaceRec();
  EXPECT_EQ(NamesInFile(), "put;second;");
}

TEST_F(TableComponentLocks, AReadOnlyComponentOpensReadOnlyAndChangesNothing) {
  Filled("ro.dbf", {Fld("NAME", 'C', 10)}, {{"kept"}});
  TTableComponent& d = Component("ro.dbf");
  d.ReadOnly = true;
  d.Open();
  EXPECT_EQ(FileModeOverride, NoFileModeOverride) << "the override lasts for the open only";
  EXPECT_THROW(d.Edit(), EDatabaseError);
  EXPECT_THROW(d.CreateFieldBlobStream(d.FieldByName("NAME"), TBlobStream::bmWrite), EDatabaseError);
  d.AppendBlank();  // nothing happens
  EXPECT_EQ(d.RecCount(), 1);
  EXPECT_TRUE(Warnings().empty());
}

}  // namespace
