// Every selectable work area, the last one included, is reachable by alias.
#include <gtest/gtest.h>

#include <cstring>

#include "Regional.h"
#include "common/TempDir.h"
#include "tables/WorkAreas.h"
#include "base/EngineState.h"
#include "tables/DbfFile.h"
#include "expressions/Expressions.h"

// Opens a table in area SelectableAreas, the highest, under the lowercase alias "last".
// AreaOfAlias then finds it under "LAST", and an expression evaluated from area 1 reads its field
// through "LAST->FIPS".
TEST(AliasLookup, LastAreaIsReachableFromUseAndExpressions) {
  ResetRegional();
  EngineStart();
  ParserStart();
  SetRaiseMode(true);
  const orvane_test::TempDir dir("alias");
  const std::string path = dir / "counties.dbf";
  std::vector<TFieldRecord> fields = {{"FIPS", 'C', 5, 0, 0}};
  TDbfFileState scratch;
  CreateDBF(scratch, path, fields);

  Select(SelectableAreas);
  Use(path + " EXCLUSIVE ALIAS last");
  ClearRecord();
  // A C slot starts with a length byte, here 5, and the text follows it.
  std::uint8_t* slot = FieldAddress(1);
  slot[0] = 5;
  std::memcpy(slot + 1, "37001", 5);
  Append();
  EXPECT_EQ(AreaOfAlias("LAST"), SelectableAreas);

  Select(1);
  TExpr* e = AssignExpr("LAST->FIPS");
  ASSERT_NE(e, nullptr);
  Evaluate(e);
  EXPECT_EQ(ResultText(e), "37001");
  ReleaseExpr(e);

  CloseAllWorkAreas();
  SetRaiseMode(false);
}
