// Opening the table component: creating a missing table from its field list,
// the alias of its work area, and the production index opened, verified or
// rebuilt as CreateIndex and IndexList ask.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "PlatformFile.h"
#include "table-engine/datasets/table_component_test_support.h"

namespace {

using work_areas_test::Fld;
using work_areas_test::ReadBytes;
using work_areas_test::WriteBytes;

class TableComponentOpen : public fdstest::TableComponentTest {
 protected:
  // A table of county codes, not indexed.
  std::string Counties(const std::string& file = "tscl.dbf") {
    return Filled(file, {Fld("STCTY", 'C', 5), Fld("NAME", 'C', 12)},
                  {{"17031", "Cook"}, {"06037", "Los Angeles"}, {"48201", "Harris"}});
  }

  // A component over it that counts the index builds.
  TTableComponent& Counted(const std::string& file, TCreateIndexType mode, std::vector<std::string> indexList) {
    TTableComponent& d = Component(file);
    d.CreateIndex = mode;
    d.IndexList = std::move(indexList);
    d.OnBeforeMakeIndex = [this](const std::string&, bool&) { ++builds; };
    return d;
  }

  static bool MdxFlag(const std::string& table) { return ReadBytes(table)[28] != 0; }

  int builds = 0;
};

TEST_F(TableComponentOpen, AMissingTableIsMadeFromTheFieldList) {
  TTableComponent& d = Component("made.dbf");
  d.DbfFields = {"POP2000,N,9,0", "RATE,N,1,1", "NAME,C,10,0"};
  d.Open();
  ASSERT_EQ(d.FieldCount(), 3);
  EXPECT_EQ(d.FieldLen(2), 1);
  EXPECT_EQ(d.FieldDec(2), 0) << "never negative decimals (a descriptor would hold 255)";
  EXPECT_EQ(Warnings(), std::vector<std::string>{"Invalid field definition for Dbf1: RATE,N,1,1. "
                                                 "Will use corrected definition: RATE,N,1,0"});
  EXPECT_EQ(static_cast<unsigned char>(ReadBytes(Path("made.dbf"))[32 + 32 + 17]), 0u);
  d.Close();
  if (work_areas_test::HaveDbfread()) {
    EXPECT_EQ(Dbfread(Path("made.dbf")), "");
  }
}

TEST_F(TableComponentOpen, DecimalsStayBelowTheWidth) {
  struct Case {
    const char* line;
    int length, decimals;
  };
  const Case cases[] = {{"R,N,1,1", 1, 0}, {"R,N,2,2", 2, 0}, {"R,N,3,2", 3, 1},
                        {"R,N,4,9", 4, 2}, {"R,N,25,24", 25, 23}, {"R,N,8,2", 8, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TFieldListLine read;
    ASSERT_TRUE(ReadFieldListLine(c.line, read));
    EXPECT_EQ(read.Field.Length, c.length);
    EXPECT_EQ(read.Field.Decimals, c.decimals);
  }
}

// A list with no field left (only skipped lines, or one line that is not a
// definition) makes no table: one without fields could never be opened. The
// open does not go on to look for the file that was not made: its one error
// says that the table could not be made. A list with no lines at all names
// nothing to make: the open looks for the file and says it is not there.
// Either way one message, never the cascade of the steps after.
TEST_F(TableComponentOpen, AMissingTableThatCannotBeMadeIsOneError) {
  struct Case {
    const char* what;
    std::vector<std::string> list;
    const char* says;
  };
  const Case cases[] = {
      {"only skipped lines", {"X1,X,5,0", "X2,X,1,0"}, "Could not create \""},
      {"a line that is no definition", {"NAME,C,10"}, "Could not create \""},
      {"no lines", {}, "File not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dialogs->messages.clear();
    TTableComponent& d = Component("empty.dbf");
    d.DbfFields = c.list;
    std::string error;
    try {
      d.Open();
    } catch (const std::exception& e) {
      error = e.what();
    }
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    EXPECT_NE(error.find(Path("empty.dbf")), std::string::npos) << error;
    EXPECT_FALSE(d.Active());
    EXPECT_FALSE(std::filesystem::exists(Path("empty.dbf")));
    EXPECT_TRUE(Warnings().empty()) << Warnings().front();
    components.clear();
  }
  TTableComponent& d = Component("none.dbf");
  d.DbfFields = {"X1,X,5,0"};
  EXPECT_FALSE(d.CreateFromFieldList());
  EXPECT_EQ(ErrorCode, 211);
}

TEST_F(TableComponentOpen, CreateIfNotFoundOffOnlyOpens) {
  TTableComponent& d = Component("absent.dbf");
  d.CreateIfNotFound = false;
  d.DbfFields = {"NAME,C,10,0"};
  EXPECT_THROW(d.Open(), EDatasetError);
  EXPECT_FALSE(std::filesystem::exists(Path("absent.dbf")));
  EXPECT_TRUE(Warnings().empty());
}

// Components without a name open tables of one file name from two folders:
// each area gets an alias of its own instead of the second open failing.
TEST_F(TableComponentOpen, NamelessComponentsGetAliasesOfTheirOwn) {
  std::filesystem::create_directories(Path("a"));
  std::filesystem::create_directories(Path("b"));
  Counties("a/tscl.dbf");
  Counties("b/tscl.dbf");
  TTableComponent& first = Component("a/tscl.dbf", "");
  TTableComponent& second = Component("b/tscl.dbf", " ");
  TTableComponent& third = Component("b/tscl.dbf", "");
  first.Open();
  second.Open();
  third.Open();
  EXPECT_EQ(ErrorCode, 0) << ErrorDetail;
  EXPECT_EQ(first.TableAlias(), "TSCL");
  EXPECT_NE(second.TableAlias(), first.TableAlias());
  EXPECT_NE(third.TableAlias(), second.TableAlias());
  EXPECT_NE(third.TableAlias(), first.TableAlias());
  for (TTableComponent* d : {&first, &second, &third}) {
    d->First();
    EXPECT_EQ(d->GetFieldStr("NAME"), "Cook        ");
  }
  // A named component's alias is its name.
  TTableComponent& named = Component("a/tscl.dbf", "CountyList");
  named.Open();
  EXPECT_EQ(named.TableAlias(), "COUNTYLIST");
}

TEST_F(TableComponentOpen, TheIndexListBuildsTheProductionIndex) {
  const std::string table = Counties();
  TTableComponent& d = Counted("tscl.dbf", TCreateIndexType::ciNotFound, {"KEY1,F,F,STCTY", ""});
  d.Open();
  EXPECT_EQ(builds, 1);
  std::vector<std::string> tags;
  ReadTagList(tags, MdxOf(table));
  EXPECT_EQ(tags, (std::vector<std::string>{"KEY1,F,F,STCTY", ""}));
  if (ndxtest::HaveXBaseIndex()) {
    EXPECT_EQ(ndxtest::XBaseRecords(MdxOf(table), "KEY1"), (std::vector<std::int32_t>{2, 1, 3}));
  }
  d.First();
  EXPECT_EQ(d.GetFieldStr("STCTY"), "06037");
  d.Close();
  EXPECT_TRUE(MdxFlag(table));
}

TEST_F(TableComponentOpen, CreateIndexDecidesWhenToRebuild) {
  struct Case {
    const char* what;
    TCreateIndexType mode;
    std::vector<std::string> list;
    int buildsOnSecondOpen;
  };
  const Case cases[] = {
      {"not found: opened", TCreateIndexType::ciNotFound, {"KEY1,F,F,STCTY", ""}, 0},
      {"always", TCreateIndexType::ciAlways, {"KEY1,F,F,STCTY", ""}, 1},
      {"verify, same but for case", TCreateIndexType::ciVerifyHeader, {"key1,f,f,stcty", ""}, 0},
      {"verify, another key", TCreateIndexType::ciVerifyHeader, {"KEY1,F,F,NAME", ""}, 1},
      {"verify, another condition", TCreateIndexType::ciVerifyHeader, {"KEY1,F,F,STCTY", "NAME = \"C\""}, 1},
      {"verify, one more tag", TCreateIndexType::ciVerifyHeader, {"KEY1,F,F,STCTY", "", "N,T,F,NAME", ""}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    components.clear();
    std::filesystem::remove(Path("tscl.MDX"));
    Counties();
    TTableComponent& first = Counted("tscl.dbf", TCreateIndexType::ciNotFound, {"KEY1,F,F,STCTY", ""});
    first.Open();
    first.Close();
    builds = 0;
    TTableComponent& d = Counted("tscl.dbf", c.mode, c.list);
    d.Open();
    EXPECT_EQ(builds, c.buildsOnSecondOpen);
    EXPECT_EQ(ErrorCode, 0) << ErrorDetail;
    EXPECT_FALSE(d.IsSequenced());
  }
}

// Another user works with the index today (its semaphore file is there): the
// index is only opened. A semaphore file of an earlier day is left over and goes.
TEST_F(TableComponentOpen, ASemaphoreFileOfTodayKeepsTheIndex) {
  Counties();
  Counted("tscl.dbf", TCreateIndexType::ciNotFound, {"KEY1,F,F,STCTY", ""}).Open();
  components.clear();
  const std::string sem = Path("tscl.@S@");
  for (const bool today : {true, false}) {
    SCOPED_TRACE(today);
    WriteBytes(sem, std::string(4, '\0'));
    if (!today) {
      std::filesystem::last_write_time(sem, std::filesystem::file_time_type::clock::now() - std::chrono::hours(48));
    }
    builds = 0;
    TTableComponent& d = Counted("tscl.dbf", TCreateIndexType::ciAlways, {"KEY1,F,F,STCTY", ""});
    d.Open();
    EXPECT_EQ(builds, today ? 0 : 1);
    components.clear();
    std::filesystem::remove(sem);
  }
}

TEST_F(TableComponentOpen, NoIndexListMeansNoIndexUnlessTheHeaderAsksForOne) {
  const std::string table = Counties();
  // No flag in the header: nothing is opened or built whatever the mode.
  TTableComponent& plain = Counted("tscl.dbf", TCreateIndexType::ciAlways, {});
  plain.Open();
  EXPECT_EQ(builds, 0);
  EXPECT_TRUE(plain.IsSequenced());
  EXPECT_FALSE(std::filesystem::exists(MdxOf(table)));
  components.clear();

  // The flag set and the index gone: the open reports the missing file and builds nothing.
  Counted("tscl.dbf", TCreateIndexType::ciNotFound, {"KEY1,F,F,STCTY", ""}).Open();
  components.clear();
  std::filesystem::remove(MdxOf(table));
  builds = 0;
  for (const auto& [mode, list] : {std::pair{TCreateIndexType::ciNever, std::vector<std::string>{"KEY1,F,F,STCTY", ""}},
                                   std::pair{TCreateIndexType::ciAlways, std::vector<std::string>{}}}) {
    TTableComponent& d = Counted("tscl.dbf", mode, list);
    SetErrorCheck(true);  // the engine's normal policy: here it raises
    EXPECT_THROW(d.Open(), EQuarzelError);
    SetErrorCheck(false);
    EXPECT_FALSE(d.Active());
    EXPECT_EQ(builds, 0);
    EXPECT_FALSE(std::filesystem::exists(MdxOf(table)));
    components.clear();
  }
  EXPECT_EQ(CurrentWorkAreaRecord(), nullptr) << "the failed open left no table open";
  Select(1);
  EXPECT_EQ(CurrentWorkAreaRecord(), nullptr);
}

TEST_F(TableComponentOpen, ADamagedOrMissingIndexIsRebuilt) {
  const std::string table = Counties();
  Counted("tscl.dbf", TCreateIndexType::ciNotFound, {"KEY1,F,F,STCTY", ""}).Open();
  components.clear();
  for (const bool damaged : {true, false}) {
    SCOPED_TRACE(damaged);
    if (damaged) WriteBytes(MdxOf(table), std::string(3000, 'x'));
    else std::filesystem::remove(MdxOf(table));
    builds = 0;
    TTableComponent& d = Counted("tscl.dbf", TCreateIndexType::ciNotFound, {"KEY1,F,F,STCTY", ""});
    d.Open();
    EXPECT_EQ(builds, 1);
    EXPECT_EQ(ErrorCode, 0) << ErrorDetail;
    EXPECT_TRUE(d.FindExact("48201"));
    components.clear();
  }
}

TEST_F(TableComponentOpen, RefusingTheBuildLeavesTheTableWithoutIndex) {
  const std::string table = Counties();
  TTableComponent& d = Component("tscl.dbf");
  d.IndexList = {"KEY1,F,F,STCTY", ""};
  std::string asked;
  d.OnBeforeMakeIndex = [&](const std::string& name, bool& canMake) {
    asked = name;
    canMake = false;
  };
  bool after = false;
  d.OnAfterMakeIndex = [&](const std::string&) { after = true; };
  d.Open();
  EXPECT_EQ(asked, MdxOf(table));
  EXPECT_FALSE(after);
  EXPECT_FALSE(std::filesystem::exists(MdxOf(table)));
  EXPECT_FALSE(MdxFlag(table));
  EXPECT_TRUE(d.IsSequenced());
}

// Puts another file at a name, in one rename (a new file, never the one
// that stood there, written through).
void PutAnotherFileAt(const std::string& path, const std::string& bytes) {
  WriteBytes(path + ".another", bytes);
  ASSERT_EQ(std::rename((path + ".another").c_str(), path.c_str()), 0);
}

// As work.dbt is made, a copy of the table "from" is put at "at" (work.dbf,
// made just before): between the making of a work table and its open.
struct TAnotherTable {
  std::string from, at;
};
TAnotherTable anotherTable;
int AnotherTableAsTheMemoFileIsMade(TFileChange change, const std::string& path) {
  if (change == TFileChange::Create && !anotherTable.at.empty() && path.ends_with("/work.dbt")) {
    PutAnotherFileAt(anotherTable.at, ReadBytes(anotherTable.from));
    anotherTable = {};
  }
  return 0;
}

// A work table made from the field list, and an index just built, are
// opened again by their names: only while those still lead to the files
// made. Another file put at such a name in between (by a user who may
// write the folder) is neither used nor written: the open is refused in
// words, and that file stays byte for byte as it was.
TEST_F(TableComponentOpen, AWorkTableAndANewIndexAreOpenedOnlyAsTheFilesMade) {
  const std::string other = Counties();
  {
    SCOPED_TRACE("the work table");
    TTableComponent& d = Component("work.dbf");
    d.DbfFields = {"NAME,C,10,0", "NOTE,M,10,0"};
    d.FileRule.WorkFiles = true;
    anotherTable = {other, Path("work.dbf")};
    const TFileChangeHook before = SetFileChangeHook(&AnotherTableAsTheMemoFileIsMade);
    std::string error;
    try {
      d.Open();
    } catch (const std::exception& e) {
      error = e.what();
    }
    SetFileChangeHook(before);
    EXPECT_TRUE(anotherTable.at.empty()) << "no other table was put there";
    EXPECT_NE(error.find("\"" + Path("work.dbf") + "\" no longer leads to the work table just made"),
              std::string::npos)
        << error;
    EXPECT_FALSE(d.Active());
    EXPECT_EQ(ReadBytes(Path("work.dbf")), ReadBytes(other));
    components.clear();
  }
  {
    SCOPED_TRACE("the index");
    TTableComponent& d = Counted("tscl.dbf", TCreateIndexType::ciNotFound, {"KEY1,F,F,STCTY", ""});
    std::string another;
    d.OnAfterMakeIndex = [&](const std::string& name) {
      another = ReadBytes(name);
      PutAnotherFileAt(name, another);
    };
    std::string error;
    SetErrorCheck(true);  // the engine's normal policy: here it raises
    try {
      d.Open();
    } catch (const EQuarzelError& e) {
      error = e.what();
    }
    SetErrorCheck(false);
    EXPECT_EQ(builds, 1);
    EXPECT_NE(error.find("Index file " + MdxOf(other) + " no longer leads to the index just built"),
              std::string::npos)
        << error;
    EXPECT_FALSE(d.Active());
    EXPECT_EQ(ReadBytes(MdxOf(other)), another);
    components.clear();
  }
}

TEST_F(TableComponentOpen, ShowProgressOffBuildsWithoutAWindow) {
  const auto windows = RecordWindows();
  Counties();
  TTableComponent& d = Counted("tscl.dbf", TCreateIndexType::ciNotFound, {"KEY1,F,F,STCTY", ""});
  d.ShowProgress = false;
  d.Open();
  EXPECT_EQ(builds, 1);
  EXPECT_TRUE(windows->empty());
}

TEST_F(TableComponentOpen, ChangingExclusiveReopens) {
  const std::string table = Counties();
  TTableComponent& d = Component("tscl.dbf");
  d.Open();
  // Whether another user may open the table beside the component.
  auto othersMayOpen = [&] {
    const std::uint8_t back = CurrentWorkArea();
    Select(0);
    Use(table);
    const bool opened = ErrorCode == 0;
    if (opened) CloseWorkArea();
    ErrorCode = 0;
    Select(back);
    return opened;
  };
  EXPECT_TRUE(othersMayOpen());
  d.SetExclusive(true);
  EXPECT_TRUE(d.Active());
  EXPECT_FALSE(othersMayOpen());
  d.SetExclusive(true);  // unchanged: nothing happens
  EXPECT_TRUE(d.Active());
  EXPECT_EQ(d.RecCount(), 3);
  d.SetExclusive(false);
  EXPECT_TRUE(othersMayOpen());
}

}  // namespace
