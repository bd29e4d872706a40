// Two users of one shared table: a user standing after the last record stays
// there when the other appends.
#include <gtest/gtest.h>

#include <string>

#include "dbf4.h"
#include "dbf4_test_support.h"
#include "qdcommon.h"

namespace {

using namespace dbf4test;

class ReviewShared : public EngineTest {};

TEST_F(ReviewShared, AUserAfterTheLastRecordDoesNotOverwriteAnotherUsersAppend) {
  const std::string path = MakeTable("shared.dbf", {Fld("NAME", 'C', 8), Fld("POP", 'N', 6)});
  Select(1);
  Use(path + " ALIAS FIRST");
  Select(2);
  Use(path + " ALIAS SECOND");
  ASSERT_EQ(ErrorCode, 0) << ErrorDetail;

  Select(1);
  ASSERT_TRUE(ALock());
  for (const char* name : {"ALPHA", "BETA"}) {
    ClearRecord();
    SetText(1, name);
    Append();
  }
  Unlock();
  GoBottom();
  Skip(1);  // after the last record
  ASSERT_TRUE(dEOF());
  ASSERT_EQ(RecNo(), 3);

  Select(2);
  ASSERT_TRUE(ALock());
  ClearRecord();
  SetText(1, "GAMMA");
  SetSlot<std::int32_t>(2, 42);
  Append();
  ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
  Unlock();

  // The first user sees the new count but still stands after the last record.
  Select(1);
  EXPECT_EQ(RecCount(), 3);
  EXPECT_TRUE(dEOF());
  EXPECT_EQ(RecNo(), 4);
  if (RLock()) {
    SetText(1, "BLANKED");
    Replace();
    EXPECT_EQ(ErrorCode, 212) << "a replace after the last record must not land on a record";
  }
  std::string stored;
  Peek(1, 3, stored);
  EXPECT_EQ(stored, "GAMMA   ");
  Peek(2, 3, stored);
  EXPECT_EQ(stored, "    42");
}

}  // namespace
