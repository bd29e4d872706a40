// Table creation refuses field lists whose names collide once normalised.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "dbf4_test_support.h"
#include "qdcommon.h"
#include "qddbflow.h"

namespace {

using dbf4test::Fld;

class ReviewCreate : public dbf4test::EngineTest {};

// Two fields of one name make a table whose second field other readers drop
// (a reader keyed by name keeps only one of them) and that no expression or
// name lookup here can reach: such a list is refused before anything is written.
TEST_F(ReviewCreate, NamesThatCollideOnceCutOrUpperCasedAreRefused) {
  const struct {
    const char* what;
    std::vector<TFieldRecord> fields;
  } cases[] = {
      {"cut to ten characters", {Fld("HOUSEHOLDS1990", 'N', 8), Fld("HOUSEHOLDS2000", 'N', 8)}},
      {"letter case", {Fld("pop", 'N', 8), Fld("POP", 'N', 8)}},
      {"blanks around", {Fld("NAME", 'C', 8), Fld("  NAME ", 'C', 8)}},
  };
  for (const auto& c : cases) {
    std::vector<TFieldRecord> fields = c.fields;
    TDbfFileState area;
    CreateDBF(area, Path("dup.dbf"), fields);
    EXPECT_EQ(ErrorCode, 211) << c.what;
    EXPECT_EQ(ErrorDetail, "Invalid dBASE field definition [CreateDBF]") << c.what;
    EXPECT_FALSE(std::filesystem::exists(Path("dup.dbf"))) << c.what;
  }
  // Names that only share their first ten characters when shorter are distinct.
  std::vector<TFieldRecord> fine = {Fld("POP_1990", 'N', 8), Fld("POP_2000", 'N', 8)};
  TDbfFileState area;
  CreateDBF(area, Path("fine.dbf"), fine);
  EXPECT_EQ(ErrorCode, 0) << ErrorDetail;
}

}  // namespace
