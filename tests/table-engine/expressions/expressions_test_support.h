#pragma once
// Helpers for the expression tests: a fresh engine with the parser started,
// two small tables made by table creation and filled through the work-area
// API in a folder of the test's own, and shortcuts to compile and evaluate.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/TempDir.h"
#include "tables/WorkAreas.h"
#include "table-engine/tables/work_areas_test_support.h"
#include "base/EngineState.h"
#include "tables/DbfFile.h"
#include "expressions/Expressions.h"

namespace exprtest {

using work_areas_test::Fld;

// Fields of the people table, in this order (field numbers from 1).
enum PeopleField {
  fName = 1, fLastName, fFirstName, fAge, fSalary, fMarried, fA, fB, fDateField, fNotes, fRate,
};

// The engine in a known state, the parser started, automatic checking off
// so tests can read ErrorCode and ErrorDetail; work areas in a folder of the
// test's own. Area 1 holds PEOPLE, area 2 holds CUST.
class ExprTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetEngine();

    MakeTable("people.dbf", {Fld("NAME", 'C', 10), Fld("LASTNAME", 'C', 20), Fld("FIRSTNAME", 'C', 20),
                             Fld("AGE", 'N', 10, 2), Fld("SALARY", 'N', 10, 2), Fld("MARRIED", 'L', 1),
                             Fld("A", 'L', 1), Fld("B", 'L', 1), Fld("DATEFIELD", 'D', 8),
                             Fld("NOTES", 'M', 10), Fld("RATE", 'F', 6, 0)});
    MakeTable("cust.dbf", {Fld("CODE", 'C', 10), Fld("DATE", 'D', 8), Fld("LONGNAME", 'C', 40)});
    Select(2);
    Use(Path("cust.dbf") + " EXCLUSIVE");
    EXPECT_EQ(ErrorCode, 0) << ErrorDetail;
    Select(1);
    Use(Path("people.dbf") + " EXCLUSIVE");
    EXPECT_EQ(ErrorCode, 0) << ErrorDetail;
  }
  // Every table is closed before the folder goes.
  void TearDown() override { ResetEngine(); }
  static void ResetEngine() {
    SetErrorCheck(false);
    CloseAllWorkAreas();
    EngineStart();
    ParserStart();
    SetErrorCheck(false);
    SetRaiseMode(false);
    DateFormat = 0;
    CenturyOn = true;
    YearBase = 1956;
    DecimalChar = '.';
    SetMemoWorkSize(256);
    ExprMemoText = nullptr;
  }

  std::string Path(const std::string& name) const { return dir_ / name; }

  void MakeTable(const std::string& name, std::vector<TFieldRecord> fields) {
    TDbfFileState scratch;
    CreateDBF(scratch, Path(name), fields);
    ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
  }

  // Appends a record to the table of the current area with the given stored
  // field texts (field 1 first; missing ones stay blank) and makes it current.
  static void AddRecord(const std::vector<std::string>& stored) {
    ClearRecord();
    Append();
    ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
    const std::int32_t n = RecNo();
    for (std::size_t i = 0; i < FieldCount(); ++i) {
      std::string text = i < stored.size() ? stored[i] : std::string();
      text.resize(FieldLen(static_cast<int>(i + 1)), ' ');
      Poke(text, static_cast<int>(i + 1), n);
      ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
    }
    Go(n);
    ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
  }

  // A number right-aligned in a field of the given width, as tables store it.
  static std::string Num(const std::string& text, std::size_t width = 10) {
    return std::string(width > text.size() ? width - text.size() : 0, ' ') + text;
  }

  orvane_test::TempDir dir_{"expr"};
};

// Compiles, evaluates once and releases; the expression must compile.
struct Evaluated {
  char type = 0;
  std::string text;
  double number = 0;
  bool logical = false;
};

inline Evaluated Eval(const std::string& expression) {
  Evaluated r;
  TExpr* e = AssignExpr(expression);
  EXPECT_NE(e, nullptr) << expression << ": " << ErrorDetail;
  if (e == nullptr) return r;
  EXPECT_NE(Evaluate(e), nullptr);
  r.type = e->ResultType;
  r.text = ResultText(e);
  r.number = ResultNumber(e);
  r.logical = ResultLogical(e);
  ReleaseExpr(e);
  return r;
}

}  // namespace exprtest
