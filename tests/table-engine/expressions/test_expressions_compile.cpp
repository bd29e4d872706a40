// Compiling dBASE expressions: result type, width, decimals and pool size,
// grouping, the compile errors with their reasons and text windows, the
// expression check, handles and the hook table.
#include <string>
#include <vector>

#include "table-engine/expressions/expressions_test_support.h"

using namespace exprtest;

namespace {

using ExprCompile = ExprTest;

// One expected compile result for an expression text, compared field by field against the handle
// that AssignExpr returns.
struct Compiled {
  const char* text;
  char type;
  int width;
  int decimals;
  // A negative pool skips only the pool check; type, width, decimals and source text are still
  // compared.
  int pool;  // -1: not checked
};

// Each text must compile in area 1 (PEOPLE, with CUST in area 2). The loop compares the result
// type, width, decimals and pool, checks that the source text is kept exactly, and releases the
// handle.
TEST_F(ExprCompile, TypeWidthDecimalsAndPool) {
  // A width of 0 is expected for literals, concatenations, IIF, DTOC and STR. Field fetches and
  // UPPER or TRIM of a field keep the field's width, for example NAME gives 10 and UPPER(LASTNAME)
  // gives 20.
  const Compiled cases[] = {
      {"RECNO()", 'N', 13, 2, 0},
      {"deleted()", 'L', 1, 0, 0},
      {"Dele()", 'L', 1, 0, 0},
      {"\"It's enclosed in double quotes\"", 'C', 0, 0, 31},
      {"1E3", 'N', 13, 2, 0},
      {"A .AND. B", 'L', 1, 0, 0},
      {"(A).AND.(B)", 'L', 1, 0, 0},
      {"NAME = 'SMITH' .AND. AGE > 30", 'L', 1, 0, 17},
      {"IIF(MARRIED, 'Y', 'N')", 'C', 0, 0, 260},
      {"LASTNAME + FIRSTNAME", 'C', 0, 0, 42},
      {"UPPER(LASTNAME)", 'C', 20, 0, 21},
      {"TRIM(UPPER(LASTNAME))", 'C', 20, 0, 21},
      {"NAME", 'C', 10, 0, 11},
      {"SALARY", 'N', 10, 2, 0},
      {"SALARY * 2", 'N', 13, 2, 0},
      {"RATE", 'N', 6, 0, 0},
      {"RATE + SALARY", 'N', 10, 2, 0},  // the second field sets the decimals to 2
      {"DATEFIELD", 'D', 8, 0, 0},
      {"DATEFIELD + 1", 'D', 8, 0, 0},
      {"DATEFIELD - DATEFIELD", 'N', 8, 2, 0},  // a date field leaves its width
      {"DTOS(DATEFIELD)", 'C', 8, 0, 9},  // the pool happens to equal the width + 1
      {"DTOC(DATEFIELD)", 'C', 0, 0, 11},
      {"STR(AGE, 5)", 'C', 0, 0, 256},
      {"NOTES", 'M', 256, 0, 256},
      {"MARRIED", 'L', 1, 0, 0},
      {"CUST->CODE", 'C', 10, 0, 11},
      {"cust->code + NAME", 'C', 0, 0, 22},
      {"CTOD('01/02/2003')", 'D', 8, 0, 11},
      {"MAX(DATEFIELD, DATE())", 'D', 8, 0, 0},
      {"MIN(1, 2)", 'N', 13, 2, 0},
      {"STR(1) + STR(2, 3) + STR(4, 5, 6)", 'C', 0, 0, 768},
      {"SOUNDEX(NAME) $ 'S530'", 'L', 1, 0, 31},
      {"\tNAME\t", 'C', 10, 0, 11},
  };
  // ASSERT_NE stops the whole test at the first text that fails to compile, so later cases are not
  // reached.
  for (const Compiled& c : cases) {
    TExpr* e = AssignExpr(c.text);
    ASSERT_NE(e, nullptr) << c.text << ": " << ErrorDetail;
    EXPECT_EQ(e->ResultType, c.type) << c.text;
    EXPECT_EQ(e->Width, c.width) << c.text;
    EXPECT_EQ(e->Decimals, c.decimals) << c.text;
    if (c.pool >= 0) {
      EXPECT_EQ(e->PoolSize, c.pool) << c.text;
    }
    // The source text must come back byte for byte, so the tabs around the last case's NAME are
    // kept, not trimmed.
    EXPECT_EQ(ExprSourceText(e), c.text);
    ReleaseExpr(e);
    // ReleaseExpr takes the pointer by reference and sets the caller's copy to null.
    EXPECT_EQ(e, nullptr);
  }
}

// Every operator, prefix operator and function named by what a mismatch
// reports, with accepted and refused operand combinations.
TEST_F(ExprCompile, TypeMismatchesNameTheOperatorOrFunction) {
  // kind chooses which message prefix is expected: operator mismatches say "expression", function
  // mismatches say "function".
  struct Case {
    const char* text;
    char kind;           // 'o' operator, 'f' function, 0 compiles
    const char* name;
  };
  const Case cases[] = {
      {"AGE = '30'", 'o', "="},          {"NAME = NAME", 0, ""},
      {"NAME # 1", 'o', "<>"},           {"A <> B", 0, ""},
      {"NAME <> 1", 'o', "<>"},          {"AGE == AGE", 'o', "=="},
      {"NAME == NAME", 0, ""},           {"AGE $ NAME", 'o', "$"},
      {"AGE < NAME", 'o', "<"},          {"A < B", 'o', "<"},
      {"AGE > DATEFIELD", 'o', ">"},     {"AGE <= 1", 0, ""},
      {"A >= B", 'o', ">="},             {"DATEFIELD >= DATEFIELD", 0, ""},
      {"NAME + 1", 'o', "+"},            {"1 + DATEFIELD", 0, ""},
      {"DATEFIELD + DATEFIELD", 'o', "+"}, {"1 - DATEFIELD", 'o', "-"},
      {"A - B", 'o', "-"},               {"NAME * 2", 'o', "*"},
      {"NAME / 2", 'o', "/"},            {"NAME ^ 2", 'o', "** or ^"},
      {"2 ** NAME", 'o', "** or ^"},     {"AGE .AND. A", 'o', ".AND."},
      {"A .OR. NAME", 'o', ".OR."},      {"NOTES = NOTES", 'o', "="},
      {"-NAME", 'o', "Unary -"},         {"+A", 'o', "Unary +"},
      {"+AGE", 0, ""},                   {".NOT. AGE = 30", 'o', ".NOT."},
      {"DELE() = 1", 'o', "="},          {"IIF(MARRIED, 1, 2)", 'f', "IIF"},
      {"CMON(5)", 'f', "CMONTH"},        {"SUBS(AGE, 1, 2)", 'f', "SUBSTR"},
      {"MAX(1, DATEFIELD)", 'f', "MAX"}, {"MIN(NAME, NAME)", 'f', "MIN"},
      {"STR('1')", 'f', "STR"},          {"STR(1, 2, '3')", 'f', "STR"},
      {"STUFF(NAME, 1, 2, 3)", 'f', "STUFF"}, {"REPLICATE(1, 2)", 'f', "REPLICATE"},
      {"ABS(NAME)", 'f', "ABS"},         {"ASC(1)", 'f', "ASC"},
      {"AT(NAME, 1)", 'f', "AT"},        {"CDOW(1)", 'f', "CDOW"},
      {"CHR(NAME)", 'f', "CHR"},         {"CTOD(1)", 'f', "CTOD"},
      {"DAY(NAME)", 'f', "DAY"},         {"DOW(1)", 'f', "DOW"},
      {"DTOC(1)", 'f', "DTOC"},          {"DTOS(NAME)", 'f', "DTOS"},
      {"INT(NAME)", 'f', "INT"},         {"LEFT(1, 1)", 'f', "LEFT"},
      {"LEN(1)", 'f', "LEN"},            {"LOWER(1)", 'f', "LOWER"},
      {"LTRIM(1)", 'f', "LTRIM"},        {"MOD(NAME, 1)", 'f', "MOD"},
      {"MONTH(1)", 'f', "MONTH"},        {"RIGHT(NAME, NAME)", 'f', "RIGHT"},
      {"ROUND(1, NAME)", 'f', "ROUND"},  {"RTRIM(1)", 'f', "RTRIM"},
      {"SOUNDEX(1)", 'f', "SOUNDEX"},    {"SPACE(NAME)", 'f', "SPACE"},
      {"TRIM(A)", 'f', "TRIM"},          {"UPPER(NOTES)", 'f', "UPPER"},
      {"VAL(1)", 'f', "VAL"},            {"YEAR(1)", 'f', "YEAR"},
  };
  // Each case starts from ErrorCode 0, so a code left by the previous case cannot be mistaken for
  // this one's.
  for (const Case& c : cases) {
    ErrorCode = 0;
    TExpr* e = AssignExpr(c.text);
    // Cases with kind 0 only need to compile. They are released at once and checked no further.
    if (c.kind == 0) {
      EXPECT_NE(e, nullptr) << c.text << ": " << ErrorDetail;
      ReleaseExpr(e);
      continue;
    }
    EXPECT_EQ(e, nullptr) << c.text;
    EXPECT_EQ(ErrorCode, 351) << c.text;
    // Only the prefix up to the opening bracket is compared, so the text window that follows is
    // not checked here.
    const std::string reason = std::string("Error in expression : PARSER:Type mismatch in ") +
                               (c.kind == 'f' ? "function \"" : "expression \"") + c.name + "\"\r\n[";
    EXPECT_EQ(ErrorDetail.substr(0, reason.size()), reason) << c.text;
  }
}

// A syntax error is compared in full: the reason, the text window in brackets, then the caller's
// name on its own line.
TEST_F(ExprCompile, SyntaxErrorsStopWithTheTextWindow) {
  struct Case {
    const char* text;
    const char* window;  // between "\r\n" and "\r\n [AssignExpr]"
  };
  const Case cases[] = {
      {"RECNO", "[RECNO]"},                 // a function needs its parentheses
      {"DEL()", "[DEL()]"},                 // not an abbreviation of the table
      {"CMO(DATEFIELD)", "[CMO(DATEFIELD)]"},
      {"'It''s'", "['It''s']"},             // two adjacent literals
      {"1.5.2", "[1.5.2]"},                 // the number 1.5, then the name .2
      {"A.AND.B", "[A.AND.B]"},             // one unknown name
      {"CUST.NAME", "[CUST.NAME]"},
      {"SUBSTR(NAME, 2)", "[SUBSTR(NAME, 2)]"},
      {"ABS(1, 2)", "[ABS(1, 2)]"},
      {"DATE(1)", "[DATE(1)]"},
      {"NAME +", "[NAME +]"},               // a trailing operator
      {"NAME + 'ab", "[NAME + 'ab]"},       // an unterminated literal
      {"(NAME", "[(NAME]"},
      {"NAME)", "[NAME)]"},
      {"", "[]"},
      {"NAME ! 'A'", "[NAME ! 'A']"},
      {"NAME & 'A'", "[NAME & 'A']"},
      {"A\n.AND. B", "[A\n.AND. B]"},
      {"A -> B", "[A -> B]"},
      {"DATE", "[DATE]"},                   // no field DATE in the current area
      {"NOSUCH->CODE", "[NOSUCH->CODE]"},
      {"CUST->CODE->X", "[CUST->CODE->X]"},
  };
  // Every case must fail to compile with code 351, whatever kind of syntax fault it has.
  for (const Case& c : cases) {
    ErrorCode = 0;
    TExpr* e = AssignExpr(c.text);
    EXPECT_EQ(e, nullptr) << c.text;
    EXPECT_EQ(ErrorCode, 351) << c.text;
    EXPECT_EQ(ErrorDetail, std::string("Error in expression : Syntax error\r\n") + c.window + "\r\n [AssignExpr]")
        << c.text;
  }
}

// The window is at most 51 characters and ends at the last character the reader consumed. "..." is
// added on each side where text was cut off.
TEST_F(ExprCompile, WindowOfALongTextEndsAtTheLastCharacterRead) {
  // 60 characters before the stray parenthesis, more text after it.
  const std::string head = "AGE + AGE + AGE + AGE + AGE + AGE + AGE + AGE + AGE + AGE + ";
  // The substring arithmetic below depends on the head being exactly 60 characters.
  ASSERT_EQ(head.size(), 60u);
  const std::string text = head + ") + AGE + AGE";
  // The ")" sits at index 60, so the window is indices 10 through 60 (substr(10, 51)). It has
  // "..." on both sides because text comes before and after it.
  EXPECT_EQ(AssignExpr(text), nullptr);
  // The ")" is character 61 (index 60): the window starts 50 before it.
  EXPECT_EQ(ErrorDetail, "Error in expression : Syntax error\r\n[..." + text.substr(10, 51) + "...]\r\n [AssignExpr]");

  // Read up to the end: the window holds the rest of the text.
  const std::string tail = head + "AGE +";
  // Here the reader runs to the end of the text. The window is the last 50 characters, with "..."
  // only in front.
  EXPECT_EQ(AssignExpr(tail), nullptr);
  EXPECT_EQ(ErrorDetail, "Error in expression : Syntax error\r\n[..." + tail.substr(tail.size() - 50) +
                             "]\r\n [AssignExpr]");

  // An error within the first 51 characters of a longer text.
  const std::string early = "AGE + * " + head;
  // The stray "*" is at index 6, so the window starts at index 0 with no leading "...". It is cut
  // to 51 characters and ends with "...".
  EXPECT_EQ(AssignExpr(early), nullptr);
  EXPECT_EQ(ErrorDetail, "Error in expression : Syntax error\r\n[" + early.substr(0, 51) + "...]\r\n [AssignExpr]");
}

// Over-deep nesting, long literals, long names and long numbers must come back as compile errors
// with a reason. Moderate nesting and long runs of blanks must still compile.
TEST_F(ExprCompile, LimitsAreErrorsNotCrashes) {
  struct Case {
    std::string text;
    const char* reason;
  };
  // 200 open parentheses overflow the parser stack, while 60 levels, as in nested, compile.
  const std::string deep(200, '(');
  const std::string nested = std::string(60, '(') + "1" + std::string(60, ')');
  const std::vector<Case> cases = {
      {deep + "1" + std::string(200, ')'), "Parser_stack_overflow"},
      {std::string(200, '-') + "1", "Parser_stack_overflow"},
      {"'" + std::string(260, 'x') + "'", "Syntax error"},    // longer than the reader takes
      {"NAME" + std::string(300, ' '), "Syntax error"},
      {std::string(90, '9'), "Syntax error"},                 // number longer than 80 characters
      {"A" + std::string(90, 'B'), "Syntax error"},           // name longer than 80 characters
      {nested, ""},
      {"1" + std::string(100, ' ') + "+ 1", ""},
      {"-(-(-(-(-(-(-(-1)))))))", ""},
  };
  for (const Case& c : cases) {
    ErrorCode = 0;
    TExpr* e = AssignExpr(c.text);
    // An empty reason marks a case that must compile.
    if (*c.reason == '\0') {
      EXPECT_NE(e, nullptr) << c.text << ": " << ErrorDetail;
      ReleaseExpr(e);
      continue;
    }
    EXPECT_EQ(e, nullptr) << c.text;
    EXPECT_EQ(ErrorCode, 351) << c.text;
    // rfind with position 0 checks that the detail starts with the reason followed by the window's
    // opening bracket.
    EXPECT_EQ(ErrorDetail.rfind(std::string("Error in expression : ") + c.reason + "\r\n[", 0), 0u)
        << c.text << "\n" << ErrorDetail;
  }
}

// Grouping shown by values: each text evaluates differently under the
// other grouping (or does not compile under it).
TEST_F(ExprCompile, PrecedenceAndAssociativity) {
  // A numeric case sets logical to -1. A logical case puts its expected value in logical and
  // ignores number.
  struct Case {
    const char* text;
    double number;  // N results
    int logical;    // L results: 0 or 1; -1 for N
  };
  const Case cases[] = {
      {"2^3^2", 64, -1},             // (2^3)^2
      {"2**3**2", 64, -1},
      {"-2^2", 4, -1},               // (-2)^2
      {"2^-1", 0.5, -1},
      {"- -3", 3, -1},
      {"1 + 2 * 3", 7, -1},
      {"10 - 4 - 3", 3, -1},
      {"12 / 3 / 2", 2, -1},
      {"2 * 3 ^ 2", 18, -1},
      {"(1 + 2) * 3", 9, -1},
      {".T. = 'a' $ 'abc'", 0, 1},   // A = (B $ C)
      {"1 < 2 = .T.", 0, 1},         // (A < B) = C
      {".NOT. .T. .AND. .F.", 0, 0}, // (.NOT. A) .AND. B
      {".T. .OR. .F. .AND. .F.", 0, 1},
      {"'ab' + 'cd' = 'abc'", 0, 1}, // + before =
  };
  // Eval compiles, evaluates once and releases. The branch checks either the numeric value or the
  // logical value, depending on the case.
  for (const Case& c : cases) {
    const Evaluated r = Eval(c.text);
    if (c.logical < 0) {
      EXPECT_EQ(r.type, 'N') << c.text;
      EXPECT_DOUBLE_EQ(r.number, c.number) << c.text;
    } else {
      EXPECT_EQ(r.type, 'L') << c.text;
      EXPECT_EQ(r.logical, c.logical == 1) << c.text;
    }
  }
  // "==" binds tighter than "=": A = B == C is A = (B == C).
  EXPECT_EQ(AssignExpr("NAME = NAME == NAME"), nullptr);
  EXPECT_NE(ErrorDetail.find("\"=\""), std::string::npos);
}

// Checks that the expression compiles to postfix code, with one item per operation and opEnd
// closing it.
TEST_F(ExprCompile, CodeIsPostfixWithOperationCodes) {
  // .AND. groups tighter than .OR., so DELETED() and its .NOT. come after opAnd and just before
  // opOr.
  TExpr* e = AssignExpr("STR(AGE, 5) + CUST->CODE = NAME .AND. -AGE < 1 .OR. .NOT. DELETED()");
  ASSERT_NE(e, nullptr) << ErrorDetail;
  std::vector<std::int32_t> ops;
  for (const TExprItem& item : e->Code) ops.push_back(item.Op);
  // Traced from the left: AGE and 5 are pushed before opStr, then the CUST field is fetched and
  // concatenated. Comparing with NAME by "=" compiles to opBeginsC. Then -AGE < 1 becomes fetch,
  // negate, push, compare.
  const std::vector<std::int32_t> expected = {opFetchN, opPush,  opStr,  opFetchAliasC, opConcat, opFetchC,
                                              opBeginsC, opFetchN, opNeg, opPush,       opLtN,    opAnd,
                                              opDeleted, opNot,   opOr,   opEnd};
  EXPECT_EQ(ops, expected);
  // Code[2] is the opStr item, which carries the two arguments given to STR.
  EXPECT_EQ(e->Code[2].ArgCount, 2);   // STR carries its argument count
  EXPECT_EQ(e->Code[3].ArgCount, 2);   // an aliased fetch takes field and area
  // Area 2 is the area SetUp opened CUST in.
  EXPECT_EQ(e->Code[3].AreaNo, 2);
  EXPECT_EQ(e->Code[5].ArgCount, 1);
  // fName is field 1 of PEOPLE, so the plain NAME fetch refers to it by number.
  EXPECT_EQ(e->Code[5].FieldNo, fName);
  ReleaseExpr(e);
}

// The same word DATE resolves to different code depending on whether a "(" follows it.
TEST_F(ExprCompile, FieldNamedLikeAFunction) {
  // CUST has a field DATE: alone it names the field, with "(" the function.
  Select(2);
  TExpr* field = AssignExpr("DATE");
  ASSERT_NE(field, nullptr) << ErrorDetail;
  EXPECT_EQ(field->Code[0].Op, opFetchD);
  // A blank between the name and "(" still makes it a function call.
  TExpr* call = AssignExpr("DATE ()");
  ASSERT_NE(call, nullptr) << ErrorDetail;
  EXPECT_EQ(call->Code[0].Op, opDate);
  ReleaseExpr(field);
  ReleaseExpr(call);
  // Area 1 is made current again, as SetUp left it.
  Select(1);
}

// A successful compile clears a pending 358 but leaves 215 unchanged.
TEST_F(ExprCompile, PendingParserErrorsAreClearedOthersStay) {
  ErrorCode = 358;
  TExpr* e = AssignExpr("NAME");
  EXPECT_EQ(ErrorCode, 0);
  ReleaseExpr(e);
  ErrorCode = 215;
  e = AssignExpr("NAME");
  EXPECT_EQ(ErrorCode, 215);
  ReleaseExpr(e);
}

// CheckExpr returns its code rather than setting ErrorCode. For a key, a logical or memo result
// gives 361. Otherwise a character result gives 362 while a logical one passes.
TEST_F(ExprCompile, CheckExprCodes) {
  struct Case {
    std::string text;
    bool forKey;
    std::uint16_t code;
  };
  const std::vector<Case> cases = {
      {"   ", true, 359},
      {"", false, 359},
      {"NAME + '" + std::string(215, 'x') + "'", true, 360},
      {"NAME + '" + std::string(215, 'x') + "'", false, 362},
      {"MARRIED", true, 361},
      {"NOTES", true, 361},
      {"NAME", true, 0},
      {"AGE", true, 0},
      {"DATEFIELD", true, 0},
      {"NAME", false, 362},
      {"MARRIED .AND. AGE > 3", false, 0},
      {"NAME +", true, 351},
      {"AGE = 'x'", false, 351},
  };
  // Each case is copied because CheckExpr trims the string it is given, as the padded case below
  // shows.
  for (Case c : cases) {
    ErrorCode = 0;
    EXPECT_EQ(CheckExpr(c.text, c.forKey), c.code) << c.text;
    EXPECT_EQ(ErrorCode, 0) << c.text;
  }
  // Trailing blanks are removed from the caller's string in place, and the trimmed text passes.
  std::string padded = "NAME   ";
  EXPECT_EQ(CheckExpr(padded, true), 0);
  EXPECT_EQ(padded, "NAME");
  // Checking never halts, and leaves checking and the memo size as they were.
  SetErrorCheck(true);
  std::string bad = "NAME +";
  EXPECT_EQ(CheckExpr(bad, false), 351);
  EXPECT_TRUE(AutoErrorCheck);
  SetErrorCheck(false);
  // 256 is the memo work size ResetEngine set, which CheckExpr must not change.
  EXPECT_EQ(GetMemoWorkSize(), 256);
}

// The memo work size becomes both the width and the pool of a memo field result, replacing the 256
// seen in the first test's table.
TEST_F(ExprCompile, MemoWorkSizeSizesMemoResults) {
  SetMemoWorkSize(1000);
  TExpr* e = AssignExpr("NOTES");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->PoolSize, 1000);
  EXPECT_EQ(e->Width, 1000);
  ReleaseExpr(e);
}

// ReleaseExpr acts only on handles it issued and has not yet released. Other pointers are left
// unchanged, and a null handle is accepted.
TEST_F(ExprCompile, ReleaseLeavesForeignAndReleasedHandlesAlone) {
  TExpr* e = AssignExpr("NAME");
  TExpr* copy = e;
  ReleaseExpr(e);
  EXPECT_EQ(e, nullptr);
  // This copy still points at the released handle. It is neither freed again nor set to null.
  ReleaseExpr(copy);  // already released: left alone
  EXPECT_NE(copy, nullptr);
  TExpr local;
  TExpr* foreign = &local;
  ReleaseExpr(foreign);
  EXPECT_EQ(foreign, &local);
  TExpr* none = nullptr;
  ReleaseExpr(none);
  // Evaluating a null handle returns null.
  EXPECT_EQ(Evaluate(none), nullptr);
}

// Raise mode with automatic checking on makes a compile error throw EQuarzelError instead of
// returning null. Both settings are switched off again afterwards.
TEST_F(ExprCompile, RaiseModeThrowsTheEngineError) {
  SetErrorCheck(true);
  SetRaiseMode(true);
  EXPECT_THROW(AssignExpr("NAME +"), EQuarzelError);
  SetRaiseMode(false);
  SetErrorCheck(false);
}

// The hook table gives access to compile, source text, evaluate and release without calling the
// parser functions directly.
TEST_F(ExprCompile, HookTableReachesTheParser) {
  // After clearing, CompileExpr is empty. ParserStart fills the hooks again.
  ClearHookTables();
  EXPECT_FALSE(ParserHooks.CompileExpr);
  ParserStart();
  TExprHandle h = ParserHooks.CompileExpr("AGE + 1");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(ParserHooks.ExprSourceText(h), "AGE + 1");
  // AGE is stored right-aligned as "     41.50" in its 10-character field, so AGE + 1 gives 42.5.
  AddRecord({"SMITH", "", "", Num("41.50")});
  const void* r = ParserHooks.EvaluateExpr(h);
  ASSERT_NE(r, nullptr);
  double v = 0;
  // The numeric result comes back as raw bytes and is copied into a double, with no cast.
  std::memcpy(&v, r, sizeof v);
  EXPECT_DOUBLE_EQ(v, 42.5);
  ParserHooks.ReleaseExpr(h);
  // Releasing through the hook also sets the caller's handle to null.
  EXPECT_EQ(h, nullptr);
  // A failed compile through the hook returns null, just as AssignExpr does.
  EXPECT_EQ(ParserHooks.CompileExpr("AGE +"), nullptr);
}

}  // namespace
