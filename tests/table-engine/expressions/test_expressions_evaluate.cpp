// Evaluating compiled dBASE expressions against the records of a real table:
// every function and operator with its edge cases, field fetches of every
// type, other work areas, memo text, and the evaluation errors.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Clock.h"
#include "base/Utilities.h"
#include "index/IndexKeys.h"
#include "table-engine/expressions/expressions_test_support.h"

using namespace exprtest;

namespace {

// Each test starts on record 1 of area 1 with DATE() pinned to 2024-03-15. Area 1 holds three
// records whose fields cover blanks, lower case, odd numbers and bad dates. Area 2 holds one
// record, which CUST-> reads in OtherWorkAreas.
class ExprEval : public ExprTest {
 protected:
  void SetUp() override {
    ExprTest::SetUp();
    // The previous clock is kept so TearDown can put it back; DTOS(DATE()) depends on this fixed
    // date.
    previousClock_ = SetClock(std::make_shared<FixedClock>(LocalDateTime{2024, 3, 15, 10, 0, 0, 5}));
    // NAME, LASTNAME, FIRSTNAME, AGE, SALARY, MARRIED, A, B, DATEFIELD, NOTES, RATE
    AddRecord({"SMITH", "Smith", "John", Num("41.50"), Num("1234.56"), "T", "Y", "F", "", "", Num("7", 6)});
    // Record 2 has a blank AGE, a lower-case "f" for MARRIED, a leap-day date and NOTES pointing
    // at memo block 5, which MemoText serves.
    AddRecord({"JONES", "Jones   x", "Mary", "", Num("-12.25"), "f", "y", "N", "20000229", Num("5"), Num("-3", 6)});
    // Record 3's values read as AGE 100 and SALARY 0, and the impossible month 13 reads as a blank
    // date, as the rows of FieldsOfEveryTypeRecordByRecord expect.
    AddRecord({"lee", "", "", Num("1e2"), Num("abc"), " ", "t", "?", "20231301", "", "******"});
    // Area 2's third field is 40 characters long, which OtherWorkAreas uses to overflow the
    // working pool.
    Select(2);
    AddRecord({"C1", "20240101", std::string(40, 'L')});
    // Area 1 is selected again and put on its first record, because the record-1 expectations of
    // the tests rely on both.
    Select(1);
    GoTop();
  }
  // The clock is restored before the base fixture tears down.
  void TearDown() override {
    SetClock(previousClock_);
    ExprTest::TearDown();
  }
  std::shared_ptr<Clock> previousClock_;
};

// Joins n copies of s; n of zero or less gives an empty string.
std::string Repeat(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

// One expression with the result it must give; the Expect helpers below run whole lists of these.
struct TextCase {
  const char* text;
  std::string expected;
};

struct NumberCase {
  const char* text;
  double expected;
};

struct LogicalCase {
  const char* text;
  bool expected;
};

// ErrorCode is cleared before each case, so an error left by an earlier case cannot fail this one;
// each case must also give type C.
void ExpectTexts(const std::vector<TextCase>& cases) {
  for (const TextCase& c : cases) {
    ErrorCode = 0;
    const Evaluated r = Eval(c.text);
    EXPECT_EQ(r.type, 'C') << c.text;
    EXPECT_EQ(r.text, c.expected) << c.text;
    EXPECT_EQ(ErrorCode, 0) << c.text << ": " << ErrorDetail;
  }
}

void ExpectNumbers(const std::vector<NumberCase>& cases) {
  for (const NumberCase& c : cases) {
    ErrorCode = 0;
    const Evaluated r = Eval(c.text);
    EXPECT_EQ(r.type, 'N') << c.text;
    // The tolerance is relative with an absolute floor of 1e-9. For 1234.56 it allows about
    // 1.2e-6, and for 0 it allows 1e-9.
    EXPECT_NEAR(r.number, c.expected, 1e-9 * std::max(1.0, std::fabs(c.expected))) << c.text;
    EXPECT_EQ(ErrorCode, 0) << c.text << ": " << ErrorDetail;
  }
}

void ExpectLogicals(const std::vector<LogicalCase>& cases) {
  for (const LogicalCase& c : cases) {
    ErrorCode = 0;
    const Evaluated r = Eval(c.text);
    EXPECT_EQ(r.type, 'L') << c.text;
    EXPECT_EQ(r.logical, c.expected) << c.text;
    EXPECT_EQ(ErrorCode, 0) << c.text << ": " << ErrorDetail;
  }
}

// With record 1 current, = holds when the right text starts the left one, and an empty right side
// never matches. == needs the whole padded text, and ordering compares byte codes.
TEST_F(ExprEval, TextComparisons) {
  // Record 1: NAME is SMITH and five blanks, DATEFIELD is blank.
  ExpectLogicals({
      {"NAME = 'SMI'", true},
      {"NAME = 'SMITH'", true},
      {"NAME == 'SMITH'", false},
      {"TRIM(NAME) == 'SMITH'", true},
      {"NAME <> 'SMI'", true},      // "=" and "<>" both hold
      {"NAME # 'SMITH     '", false},
      {"'SMITH' = ''", false},
      {"'' = ''", false},
      {"'SM' = 'SMITH'", false},
      {"'' $ 'ABC'", false},
      {"'BC' $ 'ABCD'", true},
      {"'X' $ 'ABC'", false},
      {"'abc' < 'abd'", true},
      {"'ab' < 'abc'", true},        // a prefix is smaller
      {"'b' > 'abc'", true},
      {"'A' < 'a'", true},           // by character code, case counts
      {"'\xE9' > 'z'", true},        // bytes compare unsigned
      {"'a' >= 'a'", true},
      {"'a' <= 'b'", true},
      {"'ab' >= 'abc'", false},
      {"DATEFIELD > DATE()", true},  // a blank date is 1e100
      {"DATEFIELD = DATEFIELD", true},
      {"MARRIED = A", true},
      {"MARRIED <> B", true},
      {"MARRIED .AND. .NOT. B", true},
      {"B .OR. A", true},
      {"1 <= 1 .AND. 2 >= 1 .AND. 1 < 2 .AND. 2 > 1 .AND. 1 # 2 .AND. 1 = 1", true},
  });
}

TEST_F(ExprEval, TextFunctionsAndOperators) {
  // The - operator moves the left side's trailing blanks to the end: 'ab  ' - 'cd' joins "ab" and
  // "cd", then appends the two blanks. STR gives asterisks when the width cannot hold the digits
  // or the decimals.
  ExpectTexts({
      {"'ab  ' - 'cd'", "abcd  "},
      {"'ab' + 'cd'", "abcd"},
      {"'   ' - 'x'", "x   "},
      {"NAME - '|'", "SMITH|     "},
      {"TRIM(LASTNAME) + ', ' + FIRSTNAME", "Smith, John" + std::string(16, ' ')},
      {"STR(3.14159, 6, 2)", "  3.14"},
      {"STR(123456, 3)", "***"},
      {"STR(12)", "        12"},
      {"STR(-1.5, 5, 1)", " -1.5"},
      {"STR(2.675, 5, 2)", " 2.68"},  // half away from zero on the decimal text
      {"STR(1, 3, 5)", "***"},
      {"STR(AGE, 8, 1)", "    41.5"},
      {"SUBSTR('ABCDE', 0, 2)", "AB"},
      {"SUBSTR('ABCDE', 9, 2)", ""},
      {"SUBSTR('ABCDE', 2, 9)", "BCDE"},
      {"SUBSTR('ABCDE', 2, 0)", ""},
      {"STUFF('ABCDE', 2, 3, 'x')", "AxE"},
      {"STUFF('ABCDE', 0, 2, 'x')", "xABCDE"},
      {"STUFF('ABCDE', 9, 2, 'x')", "ABCDEx"},
      {"STUFF('ABCDE', 4, 9, 'xy')", "ABCxy"},
      {"STUFF('ABCDE', 2, -1, 'x')", "AxBCDE"},
      {"LEFT('ABC', 5)", "ABC"},
      {"LEFT('ABC', 2)", "AB"},
      {"LEFT('ABC', -1)", ""},
      {"RIGHT('ABC', 0)", ""},
      {"RIGHT('ABC', 2)", "BC"},
      {"RIGHT(NAME, 6)", "H     "},
      {"CHR(65)", "A"},
      {"CHR(0)", ""},
      {"CHR(321)", "A"},  // the low byte
      {"IIF(MARRIED, 'yes', 'no')", "yes"},
      {"IIF(B, 'yes', 'no')", "no"},
      {"LOWER('ABC \xC9')", "abc \xE9"},
      {"UPPER('abc \xE9')", "ABC \xC9"},
      {"UPPER(NAME) + '|'", "SMITH     |"},
      {"LTRIM('  a ')", "a "},
      {"RTRIM('  a  ')", "  a"},
      {"TRIM('   ')", ""},
      {"TRIM(NAME) + TRIM(NAME)", "SMITHSMITH"},
      {"UPPER(TRIM(LASTNAME) + FIRSTNAME) + '|'", "SMITHJOHN" + std::string(16, ' ') + "|"},
      {"LEFT(NAME, 2) + RIGHT(FIRSTNAME, 18) + TRIM(NAME)", "SMhn" + std::string(16, ' ') + "SMITH"},
      {"TRIM(LASTNAME) + '' + TRIM('  ')", "Smith"},
      {"LEFT(REPLICATE('a', 200), 150) + REPLICATE('b', 200)", std::string(150, 'a') + std::string(105, 'b')},
      {"REPLICATE('ab', 3)", "ababab"},
      {"REPLICATE('ab', 0)", ""},
      {"REPLICATE('', 5)", ""},
      {"SPACE(3) + '|'", "   |"},
      {"SPACE(-1)", ""},
      {"SOUNDEX('Tymczak')", "T522"},
      {"SOUNDEX(NAME)", "S530"},
      {"DTOS(DATEFIELD)", "        "},
      {"DTOS(CTOD('02/30/2000'))", "        "},
      {"DTOS(DATE())", "20240315"},
      {"DTOC(CTOD('2/9/2000'))", "02/09/2000"},
      {"CDOW(CTOD('01/01/2000'))", "Saturday "},
      {"CMONTH(CTOD('02/29/2000'))", "February "},
      {"CDOW(DATEFIELD)", std::string(10, ' ')},
      {"DTOS(MIN(CTOD('01/02/2000'), CTOD('01/01/2000')))", "20000101"},
      {"DTOS(MAX(CTOD('01/02/2000'), CTOD('01/01/2000')))", "20000102"},
      {"DTOS(CTOD('02/28/2000') + 1)", "20000229"},
      {"DTOS(1 + CTOD('12/31/1999'))", "20000101"},
      {"DTOS(CTOD('01/01/2000') - 1)", "19991231"},
  });
}

// Trimming is done a word at a time: every split of a text into characters
// and trailing blanks, across word bounds, and a blank inside the text.
TEST_F(ExprEval, TrimForEveryLengthOfTextAndTail) {
  // Every pair from 0 to 19 characters and 0 to 19 trailing blanks is tried, so texts up to 38
  // long cross many word bounds.
  for (std::size_t chars = 0; chars <= 19; ++chars) {
    for (std::size_t blanks = 0; blanks <= 19; ++blanks) {
      std::string kept(chars, 'x');
      // From three characters on, one blank sits just before the last character, e.g. "xxx x" for
      // five. Trimming must then stop at the last non-blank rather than at the first blank.
      if (chars >= 3) kept[chars - 2] = ' ';
      const std::string literal = "'" + kept + std::string(blanks, ' ') + "'";
      // TRIM and RTRIM must both remove exactly the trailing blanks.
      EXPECT_EQ(Eval("TRIM(" + literal + ")").text, kept) << literal;
      EXPECT_EQ(Eval("RTRIM(" + literal + ")").text, kept) << literal;
    }
  }
}

// Every text result is capped at 255 characters. REPLICATE('ab', 200) + 'c' keeps the first 255 of
// 400, so it ends in "a" and the "c" is lost. STR's width is capped in the same way.
TEST_F(ExprEval, LongTextsAreCutNotOverrun) {
  ExpectTexts({
      {"REPLICATE('x', 300)", std::string(255, 'x')},
      {"SPACE(1000000)", std::string(255, ' ')},
      {"REPLICATE('ab', 200) + 'c'", Repeat("ab", 128).substr(0, 255)},
      {"STR(1, 1000)", std::string(254, ' ') + "1"},
  });
}

// ROUND cuts toward zero here, e.g. 2.567 becomes 2.56 and -1.5 becomes -1, and negative decimals
// act as 0. MOD keeps the dividend's sign, and MOD(7.9, 3.9) giving 1 matches 7 mod 3.
TEST_F(ExprEval, NumberFunctionsAndOperators) {
  // DOW counts Sunday as 1, so Saturday 01/01/2000 gives 7. AGE * 2 - SALARY / 4 on record 1 is 83
  // - 308.64.
  ExpectNumbers({
      {"ROUND(2.999, 2)", 2.99},
      {"ROUND(2.567, 2)", 2.56},
      {"ROUND(7.5, 0)", 7},
      {"ROUND(-1.5, 0)", -1},
      {"ROUND(-2.567, 2)", -2.56},
      {"ROUND(1.5, -3)", 1},
      {"ROUND(0.5, 20)", 0.5},
      {"MOD(-7, 3)", -1},
      {"MOD(7, -3)", 1},
      {"MOD(7.9, 3.9)", 1},
      {"INT(-2.7)", -2},
      {"INT(2.7)", 2},
      {"ABS(-3)", 3},
      {"ASC('A')", 65},
      {"ASC('\xE9')", 233},
      {"ASC('')", 0},
      {"AT('', 'ABC')", 0},
      {"AT('CD', 'ABCDE')", 3},
      {"AT('X', 'ABC')", 0},
      {"LEN('abc')", 3},
      {"LEN(NAME)", 10},
      {"LEN(TRIM(LASTNAME))", 5},
      {"MAX(1, 2)", 2},
      {"MIN(1, 2)", 1},
      {"VAL('  12.5  ')", 12.5},
      {"VAL('-3')", -3},
      {"VAL('1e2')", 100},
      {"VAL('abc')", 0},
      {"VAL('')", 0},
      {"DAY(CTOD('02/29/2000'))", 29},
      {"MONTH(CTOD('02/29/2000'))", 2},
      {"YEAR(CTOD('02/29/2000'))", 2000},
      {"DAY(DATEFIELD)", 0},
      {"YEAR(DATEFIELD)", 0},
      {"DOW(CTOD('01/01/2000'))", 7},
      {"DOW(CTOD('01/02/2000'))", 1},
      {"CTOD('03/01/2000') - CTOD('02/01/2000')", 29},
      {"2^10", 1024},
      {"10^2", 100},
      {"2**0.5", std::sqrt(2.0)},
      {"(-2)^2", 4},  // bases of 0 and below have no logarithm
      {"(-2)^3", -8},
      {"0^2", 0},
      {"-AGE", -41.5},
      {"+AGE", 41.5},
      {"AGE * 2 - SALARY / 4", 83 - 308.64},
      {"SALARY", 1234.56},
      {"RATE", 7},
      {"1E3 + 1.5", 1001.5},
      {"RECNO()", 1},
  });
}

// With the century off, YEAR gives the year as the two-digit date text holds it, so 2000 becomes
// 0.
TEST_F(ExprEval, YearAsTheDateTextWritesIt) {
  // CenturyOn and DateFormat are changed here and are not put back by this fixture's TearDown.
  CenturyOn = false;
  ExpectNumbers({{"YEAR(CTOD('02/29/2000'))", 0}, {"YEAR(CTOD('03/01/99'))", 99}});
  DateFormat = 5;  // DD.MM.YY
  ExpectTexts({{"DTOC(CTOD('29.02.00'))", "29.02.00"}, {"CMONTH(CTOD('01.03.00'))", "M\x84rz     "}});
}

// Each expression is compiled once and evaluated on every record. The Result readers then return
// what the last evaluation of that handle left.
TEST_F(ExprEval, FieldsOfEveryTypeRecordByRecord) {
  struct Row {
    std::string name, dtos, concat;
    double age, salary;
    bool married, a, deleted;
  };
  // Record 2's joined names keep the blanks inside "Jones   x", since TRIM only removes trailing
  // ones, and record 3's two blank names give just "|". MARRIED reads "T" as true and "f" or a
  // blank as false, and A reads "Y", "y" and "t" all as true.
  const Row rows[] = {
      {"SMITH     ", "        ", "Smith|John", 41.5, 1234.56, true, true, false},
      {"JONES     ", "20000229", "Jones   x|Mary", 0, -12.25, false, true, true},
      {"lee       ", "        ", "|", 100, 0, false, true, false},
  };
  // Record 2 carries the deletion flag.
  Go(2);
  // Record 2 is deleted, yet the walk below still visits it, so n still reaches 3 and DELETED() is
  // true only there.
  DeleteRec();
  ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
  TExpr* name = AssignExpr("NAME");
  TExpr* date = AssignExpr("DTOS(DATEFIELD)");
  TExpr* concat = AssignExpr("TRIM(LASTNAME) + '|' + TRIM(FIRSTNAME)");
  TExpr* age = AssignExpr("AGE");
  TExpr* salary = AssignExpr("SALARY");
  TExpr* married = AssignExpr("MARRIED");
  TExpr* a = AssignExpr("A");
  TExpr* deleted = AssignExpr("DELETED()");
  TExpr* recno = AssignExpr("RECNO()");
  // AssignExpr returns null when an expression does not compile, and ErrorDetail then tells why.
  ASSERT_TRUE(name && date && concat && age && salary && married && a && deleted && recno) << ErrorDetail;
  int n = 0;
  // ASSERT_LT stops the loop if Skip ever fails to reach the end after three records.
  for (GoTop(); !dEOF(); Skip(1), ++n) {
    ASSERT_LT(n, 3);
    const Row& row = rows[n];
    Evaluate(name);
    Evaluate(date);
    Evaluate(concat);
    Evaluate(age);
    Evaluate(salary);
    Evaluate(married);
    Evaluate(a);
    Evaluate(deleted);
    const void* r = Evaluate(recno);
    EXPECT_EQ(ResultText(name), row.name);
    EXPECT_EQ(ResultText(date), row.dtos);
    EXPECT_EQ(ResultText(concat), row.concat);
    EXPECT_DOUBLE_EQ(ResultNumber(age), row.age);
    EXPECT_DOUBLE_EQ(ResultNumber(salary), row.salary);
    EXPECT_EQ(ResultLogical(married), row.married);
    EXPECT_EQ(ResultLogical(a), row.a);
    EXPECT_EQ(ResultLogical(deleted), row.deleted);
    // The result pointer stays the handle's; each evaluation overwrites it.
    EXPECT_EQ(r, Evaluate(recno));
    double v = 0;
    // An N result is the raw bytes of a double; memcpy reads it without assuming any alignment of
    // the buffer.
    std::memcpy(&v, r, sizeof v);
    // The walk runs in record order, so RECNO() on the n-th pass is n + 1.
    EXPECT_EQ(v, n + 1);
    // An L result is read from its first byte.
    EXPECT_EQ(*static_cast<const std::uint8_t*>(Evaluate(married)), row.married ? 1 : 0);
  }
  EXPECT_EQ(n, 3);
  for (TExpr* e : {name, date, concat, age, salary, married, a, deleted, recno}) ReleaseExpr(e);
}

// .AND. and .OR. give what both truth values give, record by record,
// whichever side decides, and a side that fails still reports its error
// when the other side alone gives the result.
TEST_F(ExprEval, AndOrRecordByRecordAndTheirErrors) {
  // The rows copy the fixture's three records; initial is the first letter of NAME, which is lower
  // case on record 3.
  struct Row {
    double age, salary;
    bool married;
    char initial;
  };
  const Row rows[] = {{41.5, 1234.56, true, 'S'}, {0, -12.25, false, 'J'}, {100, 0, false, 'l'}};
  struct Case {
    const char* text;
    bool (*expected)(const Row&);
  };
  // The lambdas show the precedence the parser must keep: .AND. binds tighter than .OR., and =
  // binds tighter than .AND.
  const Case cases[] = {
      {"AGE > 40 .AND. SALARY > 0", [](const Row& r) { return r.age > 40 && r.salary > 0; }},
      {"AGE > 40 .OR. SALARY < 0", [](const Row& r) { return r.age > 40 || r.salary < 0; }},
      {"MARRIED .AND. AGE > 40 .AND. SALARY > 1000",
       [](const Row& r) { return r.married && r.age > 40 && r.salary > 1000; }},
      {".NOT. MARRIED .OR. AGE - 1 > 40 .AND. -SALARY < 0",
       [](const Row& r) { return !r.married || (r.age - 1 > 40 && -r.salary < 0); }},
      {"(AGE > 50 .OR. MARRIED) .AND. (SALARY = 0 .OR. AGE * 2 >= 83)",
       [](const Row& r) { return (r.age > 50 || r.married) && (r.salary == 0 || r.age * 2 >= 83); }},
      {"NAME = 'S' .AND. AGE > 40", [](const Row& r) { return r.initial == 'S' && r.age > 40; }},
      {"AGE > 40 .AND. NAME = 'S'", [](const Row& r) { return r.age > 40 && r.initial == 'S'; }},
      {"NAME = 'J' .OR. ABS(SALARY) > 1000 .OR. INT(AGE) = 100",
       [](const Row& r) { return r.initial == 'J' || std::fabs(r.salary) > 1000 || std::trunc(r.age) == 100; }},
      {"MARRIED = .F. .AND. .T.", [](const Row& r) { return !r.married; }},
  };
  // Each case is compiled once and checked on all three records, so either side may decide the
  // result from record to record.
  for (const Case& c : cases) {
    TExpr* e = AssignExpr(c.text);
    ASSERT_NE(e, nullptr) << c.text << ": " << ErrorDetail;
    int n = 0;
    for (GoTop(); !dEOF(); Skip(1), ++n) {
      ASSERT_LT(n, 3);
      ErrorCode = 0;
      // A logical result is read as its first byte, 1 for true and 0 for false.
      EXPECT_EQ(*static_cast<const std::uint8_t*>(Evaluate(e)), c.expected(rows[n]) ? 1 : 0) << c.text << " " << n;
      EXPECT_EQ(ErrorCode, 0) << c.text;
    }
    EXPECT_EQ(n, 3);
    ReleaseExpr(e);
  }
  // In each of these, the left side alone fixes the result, yet the right side's division by zero
  // must still set error 358. Both sides are therefore evaluated.
  const LogicalCase failing[] = {
      {".F. .AND. AGE / 0 > 1", false},
      {".T. .OR. MOD(AGE, 0) = 0", true},
      {"AGE < 0 .AND. 1 / (AGE - AGE) > 0", false},
  };
  for (const LogicalCase& c : failing) {
    ErrorCode = 0;
    const Evaluated r = Eval(c.text);
    EXPECT_EQ(r.logical, c.expected) << c.text;
    EXPECT_EQ(ErrorCode, 358) << c.text;
  }
}

TEST_F(ExprEval, OtherWorkAreas) {
  // CUST-> names the area opened in SetUp's second work area.
  TExpr* code = AssignExpr("CUST->CODE");
  TExpr* plain = AssignExpr("NAME");
  TExpr* third = AssignExpr("FIRSTNAME");
  ASSERT_TRUE(code && plain && third) << ErrorDetail;
  // An aliased field reads its own area whatever area is current.
  EXPECT_STREQ(static_cast<const char*>(Evaluate(code)), "C1        ");
  // A plain field reads the field at the same position in the current area.
  Select(2);
  EXPECT_STREQ(static_cast<const char*>(Evaluate(plain)), "C1        ");
  // There the third field is 40 characters long: more than the pool holds.
  ErrorCode = 0;
  // Fetching the 40-character field fails with error 354 and gives an empty string, not an overrun
  // of the pool.
  EXPECT_STREQ(static_cast<const char*>(Evaluate(third)), "");
  EXPECT_EQ(ErrorCode, 354);
  EXPECT_EQ(ErrorDetail, "Working pool overflow [PARSER/Allocate]");
  // An area without a table gives blank values of the compiled length.
  Select(5);
  EXPECT_STREQ(static_cast<const char*>(Evaluate(plain)), "          ");
  Select(2);
  // After area 2 is closed, the aliased field falls back to blanks of its compiled width, read
  // from area 1.
  CloseWorkArea();
  Select(1);
  EXPECT_STREQ(static_cast<const char*>(Evaluate(code)), "          ");
  for (TExpr* e : {code, plain, third}) ReleaseExpr(e);
}

TEST_F(ExprEval, EvaluationErrors) {
  ErrorCode = 0;
  // A failed division gives 1e250 as its number and sets error 358 with the detail text below.
  const Evaluated r = Eval("1/0");
  EXPECT_EQ(r.number, 1e250);
  EXPECT_EQ(ErrorCode, 358);
  EXPECT_EQ(ErrorDetail, "Error during evaluation: Divide by 0 [Evaluate/Engine]");
  ErrorCode = 0;
  // MOD fails on a divisor of 0.5, while 1 / 0.5 below evaluates to 2 without error.
  EXPECT_EQ(Eval("MOD(5, 0.5)").number, 1e250);
  EXPECT_EQ(ErrorCode, 358);
  ErrorCode = 0;
  EXPECT_DOUBLE_EQ(Eval("1/0.5").number, 2);
  EXPECT_EQ(ErrorCode, 0);
  // A damaged handle is reported, not followed.
  TExpr* damaged = AssignExpr("1 + 2");
  ASSERT_NE(damaged, nullptr);
  // Setting the first code item's LitType to a kind the evaluator does not handle must make it
  // stop with error 356.
  damaged->Code[0].LitType = 'X';
  ErrorCode = 0;
  Evaluate(damaged);
  EXPECT_EQ(ErrorCode, 356);
  // Only the trailing source tag is compared, the last 15 characters of ErrorDetail.
  EXPECT_EQ(ErrorDetail.substr(ErrorDetail.size() - 15), "[PARSER/PushWD]");
  ReleaseExpr(damaged);
  // In raise mode the error leaves the evaluation as the engine's exception.
  TExpr* e = AssignExpr("AGE / (AGE - AGE)");
  ASSERT_NE(e, nullptr);
  // The exception needs both the error check and the raise mode on. Both are turned off again
  // before the handle is released.
  SetErrorCheck(true);
  SetRaiseMode(true);
  EXPECT_THROW(Evaluate(e), EQuarzelError);
  SetRaiseMode(false);
  SetErrorCheck(false);
  ReleaseExpr(e);
}

TEST_F(ExprEval, MemoText) {
  std::vector<std::pair<int, std::int32_t>> asked;
  // The memo reader gets the area and block number; each call is recorded so the test can check
  // which blocks were read.
  ExprMemoText = [&](std::uint8_t area, std::int32_t block) -> std::optional<std::string> {
    asked.emplace_back(area, block);
    // Block 5 mixes CR LF, LF and a lone CR. All of them are dropped, with nothing put between the
    // lines.
    if (block == 5) return "first line\r\nsecond\nthird\r";
    if (block == 6) return std::string(300, 'x') + "\r\nend";
    return std::nullopt;
  };
  TExpr* notes = AssignExpr("NOTES");
  ASSERT_NE(notes, nullptr);
  Go(1);  // block field blank: no memo
  EXPECT_STREQ(static_cast<const char*>(Evaluate(notes)), "");
  Go(2);  // block 5
  EXPECT_STREQ(static_cast<const char*>(Evaluate(notes)), "first linesecondthird");
  // The blank block of record 1 made no call at all; record 2 asked once, for area 1 and block 5.
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], std::make_pair(1, 5));
  // Long lines are cut to 255 characters; the text stops when the pool is full.
  Poke(Num("6"), fNotes, 2);
  Go(2);
  const std::string all = static_cast<const char*>(Evaluate(notes));
  // The 300-character line is cut to 255, and with the default pool size the following "end" no
  // longer fits.
  EXPECT_EQ(all, std::string(255, 'x'));
  ReleaseExpr(notes);
  // The expression is compiled again after each size change. With 300, the 255 characters and
  // "end" both fit, 258 in all.
  SetMemoWorkSize(300);
  notes = AssignExpr("NOTES");
  EXPECT_EQ(std::string(static_cast<const char*>(Evaluate(notes))), std::string(255, 'x') + "end");
  ReleaseExpr(notes);
  SetMemoWorkSize(8);
  notes = AssignExpr("NOTES");
  // A pool of 8 leaves seven characters, one fewer than its size.
  EXPECT_STREQ(static_cast<const char*>(Evaluate(notes)), "xxxxxxx");
  ReleaseExpr(notes);
}

TEST_F(ExprEval, KeyEvaluationUsesTheCurrentKeyExpression) {
  // With no current key expression, EvaluateKey gives null.
  EXPECT_EQ(EvaluateKey(), nullptr);
  CurrentKeyExpr = AssignExpr("UPPER(LASTNAME)");
  ASSERT_NE(CurrentKeyExpr, nullptr);
  // LASTNAME is 20 wide, so the key is SMITH and 15 blanks.
  EXPECT_EQ(std::string(static_cast<const char*>(EvaluateKey())), "SMITH" + std::string(15, ' '));
  // The handle is copied first, so the test shows that ReleaseExpr itself clears CurrentKeyExpr.
  TExpr* e = CurrentKeyExpr;
  ReleaseExpr(e);
  EXPECT_EQ(CurrentKeyExpr, nullptr);
}

// UPPER and LOWER change every character as the engine's letter case does,
// whatever mix of letters, digits, signs and characters above 127 the text
// holds and however long it is (the byte 255 ends an expression's text).
TEST_F(ExprEval, UpperAndLowerChangeEachCharacterByTheEnginesCase) {
  // The first 12 characters are plain letters; the rest add digits, signs and bytes above 127, but
  // never the byte 255.
  const std::string alphabet = "abcxyzABCXYZ019 .-_@[`{~\xe9\xc9\xdf\xe0\xc0\x80\x9a\x8a";
  // A fixed seed for a simple linear congruential step makes every run build the same texts.
  std::uint32_t seed = 12345;
  for (std::size_t length = 0; length <= 40; ++length) {
    for (int round = 0; round < 4; ++round) {
      std::string text;
      for (std::size_t i = 0; i < length; ++i) {
        seed = seed * 1103515245u + 12345u;
        // Mostly plain letters, so that runs of eight are common.
        const std::size_t pick = (seed >> 16) % (round < 2 ? 12 : alphabet.size());
        text += alphabet[pick];
      }
      std::string upper = text, lower = text;
      // The expected texts are built with the engine's own UpperChar and LowerChar, one byte at a
      // time.
      for (char& c : upper) c = UpperChar(c);
      for (char& c : lower) c = LowerChar(c);
      EXPECT_EQ(Eval("UPPER('" + text + "')").text, upper) << text;
      EXPECT_EQ(Eval("LOWER('" + text + "')").text, lower) << text;
    }
  }
}

}  // namespace
