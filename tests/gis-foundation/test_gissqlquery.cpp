// Attribute queries: compiling (where it stops), operator grouping, the
// comparison, LIKE, IN and BETWEEN rules, the results and defaults of the
// three evaluations, the field callbacks and their cached ids.
#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "Assert.h"
#include "GisResource.h"
#include "GisSqlQuery.h"
#include "test_gissqlquery_fakes.h"

namespace {

// One feature with a float POP, a text NAME and an integer X.
struct Feature {
  Variant pop = 1000.0;
  Variant name = "Smith";
  Variant x = 2;
};

struct Evaluated {
  explicit Evaluated(const Feature& f) : layer({"POP", "NAME", "X"}) { layer.AddRow({f.pop, f.name, f.x}); }
  FakeLayer layer;
};

bool AsBoolean(const std::string& text, const Feature& f, bool defaultValue) {
  Evaluated e(f);
  TGIS_SqlQuery q;
  q.Prepare(text);
  return q.ExecuteAsBoolean(e.layer.Shape(0), defaultValue, e.layer.ValueCallback(), e.layer.LookupCallback());
}

// True, false, or "default" when the evaluation failed (the two defaults disagree).
std::string Outcome(const std::string& text, const Feature& f = {}) {
  const bool a = AsBoolean(text, f, false), b = AsBoolean(text, f, true);
  if (a != b) return "default";
  return a ? "true" : "false";
}

double AsNumber(const std::string& text, const Feature& f = {}, double defaultValue = -999) {
  Evaluated e(f);
  TGIS_SqlQuery q;
  EXPECT_EQ(q.Prepare(text), -1) << text;
  return q.ExecuteAsNumber(e.layer.Shape(0), defaultValue, e.layer.ValueCallback(), e.layer.LookupCallback());
}

}  // namespace

TEST(GisSqlPrepare, StopPositions) {
  const std::string deep = std::string(300, '(') + "1" + std::string(300, ')');
  struct Case {
    std::string text;
    int result;
  } cases[] = {
      {"", -1},
      {"   ", -1},
      {"NAME = 'O''Brien'", -1},
      {"\"LAND USE\" = 'Farm'", -1},
      {"POP_2000 > 1E5", -1},
      {"NOT NOT A = 1", -1},
      {"- - 5", -1},
      {"X IN (1, 2, 3)", -1},
      {"X IN (1 2 3)", -1},
      {"X IN ()", -1},
      {"NAME LIKE 'SM%'", -1},
      {"NAME NOT LIKE ('SM%')", -1},
      {"X NOT BETWEEN 1 AND 5", -1},
      {"POP > 1)", -1},
      {"NAME = 'unterminated", -1},
      {"_ID = 1", 1},
      {"A = 1E-5", 7},         // stops just past "1E"
      {"A >> 1", 5},           // just past ">>"
      {"A = 1\tAND B = 2", 6}, // a tab is no blank
      {"A = 1.2.3", 10},
      {"A != 1", 3},
      {"A = 1; B = 2", 6},
      {"\xC3\x89TAT = 1 ; x", 10},  // counted in characters: "É" is one
      {"'SM%' LIKE NAME", 12},       // LIKE needs a pattern text
      {"(POP > 1", 9},               // an unclosed "(" stops at the end
      {"X BETWEEN 1", 12},
      {"X BETWEEN 1 OR 5", 13},
      {"A = ", 5},
      {"A = )", 5},
      {"POP > 1,000", 8},  // a comma outside an IN list
      {"NAME IS NULL", 6},
      {"NAME NOT 'x'", 6},
      {"X IN (1, 2", 11},
      {deep, 257},  // nesting beyond 256 levels
  };
  for (const Case& c : cases) {
    TGIS_SqlQuery q;
    EXPECT_EQ(q.Prepare(c.text), c.result) << c.text;
    EXPECT_EQ(q.QueryText(), c.text);
    EXPECT_EQ(q.Compiled(), c.result < 0) << c.text;
  }
}

TEST(GisSqlPrepare, FieldListOneEntryPerNameInFirstCase) {
  TGIS_SqlQuery q;
  ASSERT_EQ(q.Prepare("Pop > 1 AND POP < 5 OR \"pop\" = 3 OR name = 'x' OR \xC3\x89tat = 1 OR \xC3\xA9TAT = 2"), -1);
  EXPECT_EQ(q.FieldNames(), (std::vector<std::string>{"Pop", "name", "\xC3\x89tat"}));
}

TEST(GisSqlEvaluate, GroupingFollowsTheUsualRules) {
  const struct {
    const char* text;
    double value;
  } cases[] = {
      {"-1 + 2", 1},  {"2 * -3", -6},       {"-POP - 1", -1001}, {"10 - 2 - 3", 5},     {"8 / 2 / 2", 2},
      {"1 - 2 + 3", 2}, {"2 + 3 * 4", 14},  {"(2 + 3) * 4", 20}, {"8 / 4 * 2", 4},      {"- - 5", 5},
      {"- + - 5", 5}, {"-(2 + 3) * 2", -10}, {"2 * -X", -4},     {"X * 2 + POP / 100", 14},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(AsNumber(c.text), c.value) << c.text;

  const struct {
    const char* text;
    const char* outcome;
  } logic[] = {
      // AND binds tighter than OR.
      {"POP > 5000 AND NAME = 'Smith' OR NAME = 'Smith'", "true"},
      {"NAME = 'Smith' OR NAME = 'Jones' AND POP > 5000", "true"},
      {"FALSE AND FALSE OR TRUE", "true"},
      // NOT takes the comparison, not its left operand.
      {"NOT X = 1", "true"},
      {"NOT X = 2 OR TRUE", "true"},
      {"NOT NOT X = 2", "true"},
      {"NOT (X = 2 OR TRUE)", "false"},
      // BETWEEN takes its own AND; the next AND joins the whole test.
      {"POP > 0 AND X BETWEEN 1 AND 5", "true"},
      {"POP > 5000 AND X BETWEEN 1 AND 5", "false"},
      {"X BETWEEN 1 AND 5 AND POP > 0", "true"},
      {"X BETWEEN 3 AND 5 OR POP > 0", "true"},
      {"(X BETWEEN 1 AND 5) AND POP > 0", "true"},
      {"X NOT BETWEEN 3 AND 5", "true"},
      {"X + 1 BETWEEN 3 AND 3", "true"},
      {"X + 1 IN (3)", "true"},
      {"NAME NOT LIKE 'J%'", "true"},
      {"X NOT IN (1, 3)", "true"},
      // A minus after a comma is a sign.
      {"-X IN (1, -2)", "true"},
      // A stray ")" closes a group opened at the start.
      {"POP > 1)", "true"},
      {"TRUE OR FALSE) AND FALSE", "false"},
      {"TRUE OR FALSE AND FALSE", "true"},
      {") X = 2", "true"},
  };
  for (const auto& c : logic) EXPECT_EQ(Outcome(c.text), c.outcome) << c.text;
}

// A text written as a constant reads back as exactly that text, whatever it
// holds, and never changes what the query around it does.
TEST(GisSqlEvaluate, QuotedTextIsOneConstant) {
  for (const char* name : {"O'Brien", "", "'", "x' OR 'a'='a", "Pamlico's ''Shore''"}) {
    SCOPED_TRACE(name);
    const std::string quoted = GisSqlQuotedText(name);
    EXPECT_EQ(Outcome("NAME = " + quoted, {1000.0, name, 2}), "true");
    EXPECT_EQ(Outcome("NAME = " + quoted, {1000.0, "other", 2}), "false");
  }
  EXPECT_EQ(GisSqlQuotedText("O'Brien"), "'O''Brien'");
}

TEST(GisSqlEvaluate, ComparisonRules) {
  const Variant null = Variant::Null();
  const struct {
    const char* text;
    Feature f;
    const char* outcome;
  } cases[] = {
      // Floats: equal to single precision, "<>" its negation, "<" and ">" exclude "=".
      {"POP = 0.1", {0.1000000001, "a", 1}, "true"},
      {"POP <> 0.1", {0.1000000001, "a", 1}, "false"},
      {"POP < 0.1", {0.0999999999, "a", 1}, "false"},
      {"POP <= 0.1", {0.1000000001, "a", 1}, "true"},
      {"POP > 0.1", {0.1000000001, "a", 1}, "false"},
      {"POP >= 0.1", {0.0999999999, "a", 1}, "true"},
      {"POP = 0.1", {0.1001, "a", 1}, "false"},
      {"POP <> 0.1", {0.1001, "a", 1}, "true"},
      {"POP > 0.1", {0.1001, "a", 1}, "true"},
      {"0.1 + 0.2 = 0.3", {}, "true"},
      // Whole numbers beyond single precision stay apart.
      {"POP = 39538224", {39538223.0, "a", 1}, "false"},
      {"POP <> 39538224", {39538223.0, "a", 1}, "true"},
      {"POP = 39538223", {39538223.0, "a", 1}, "true"},
      {"POP = 1E39", {2e39, "a", 1}, "false"},
      {"POP = 2E300", {1e300, "a", 1}, "false"},
      // Texts ignore case, by character.
      {"NAME = 'smith'", {}, "true"},
      {"NAME <> 'SMITH'", {}, "false"},
      {"NAME < 'smithson'", {}, "true"},
      {"NAME > 'SMIT'", {}, "true"},
      {"NAME >= 'smith'", {}, "true"},
      {"NAME = '\xC3\xA9LAN'", {1.0, "\xC3\x89lan", 1}, "true"},                     // é / É
      {"NAME = '\xC5\x81\xC3\x93\x44\xC5\xB9'", {1.0, "\xC5\x82\xC3\xB3\x64\xC5\xBA", 1}, "true"},  // ŁÓDŹ / łódź
      {"NAME = 'STRASSE'", {1.0, "stra\xC3\x9F" "e", 1}, "false"},                   // no full folding
      {"NAME = '\xD0\x9C\xD0\x98\xD0\xA0'", {1.0, "\xD0\xBC\xD0\xB8\xD1\x80", 1}, "true"},  // МИР / мир
      // A text meeting a number is read as a number; when it cannot be, nothing holds.
      {"POP = '1000'", {}, "true"},
      {"POP = 'abc'", {}, "false"},
      {"POP <> 'abc'", {}, "false"},
      {"X = '2'", {}, "true"},
      {"'3' > X", {}, "true"},
      {"NAME = 5", {1.0, "5", 1}, "true"},
      {"NAME = 5", {}, "false"},
      // NULL equals NULL and lies below every value.
      {"NAME = NULL", {1.0, null, 1}, "true"},
      {"NAME = NULL", {}, "false"},
      {"NAME <> NULL", {}, "true"},
      {"X > NULL", {}, "true"},
      {"X < 5", {1.0, "a", null}, "true"},
      {"X = 5", {1.0, "a", null}, "false"},
      {"NULL", {}, "default"},
      // IN: variant comparison, case-sensitive for texts; text items take the tested kind.
      {"X IN (1, 2, 3)", {}, "true"},
      {"X IN (1, 3)", {}, "false"},
      {"X IN ('2')", {}, "true"},
      {"NAME IN ('smith')", {}, "false"},
      {"NAME IN ('Smith', 'Jones')", {}, "true"},
      {"POP IN ('x', 1000)", {}, "false"},  // a failed conversion ends the test
      {"NAME IN (5)", {1.0, "5", 1}, "true"},
      {"X IN (NULL)", {1.0, "a", null}, "true"},
      {"X IN (1, 2)", {1.0, "a", null}, "false"},
      {"X IN 2", {}, "true"},
      {"X IN ()", {}, "false"},
      // BETWEEN: bounds included, variant comparison.
      {"X BETWEEN 1 AND 5", {1.0, "a", 1}, "true"},
      {"X BETWEEN 1 AND 5", {1.0, "a", 5}, "true"},
      {"X BETWEEN 1 AND 5", {1.0, "a", 6}, "false"},
      {"X BETWEEN '1' AND '5'", {1.0, "a", 3}, "true"},
      {"NAME BETWEEN 'Sa' AND 'Sz'", {}, "true"},
      {"NAME BETWEEN 'sa' AND 'sz'", {}, "false"},  // case-sensitive
      {"X BETWEEN 1 AND 5", {1.0, "a", null}, "false"},
      {"X BETWEEN 'a' AND 5", {}, "false"},
  };
  for (const auto& c : cases) EXPECT_EQ(Outcome(c.text, c.f), c.outcome) << c.text;
}

TEST(GisSqlEvaluate, Like) {
  const std::string longName = "Metropolitan Statistical Area of Greater Springfield";
  const struct {
    const char* pattern;
    std::string value;
    bool match;
  } cases[] = {
      {"SM%", "Smith", true},
      {"SM%", "SMITHSON", true},
      {"SM%", "", false},
      {"%", "", false},  // an empty value matches nothing
      {"", "", false},
      {"%", "x", true},
      {"", "x", false},
      {"S_ITH", "Smith", true},
      {"S_ITH", "Smiith", false},
      {"AB", "AXAB", false},
      {"AB", "A_AB", false},  // an underscore in the value is an ordinary character
      {"A\\_B", "A\\xB", true},
      {"%ab%ab", "xabyabab", true},
      {"%ab%ab", "xabyaba", false},
      {"a%%b", "ab", true},
      {"_", "\xC3\x89", true},          // one character, two bytes
      {"__", "\xC3\x89", false},
      {"_LAN", "\xC3\xA9lan", true},
      {"\xC3\x89%", "\xC3\xA9t\xC3\xA9", true},  // case folded beyond ASCII
      {"%o'b%", "O'Brien", true},
      {"metropolitan statistical area of greater%", longName, true},
      {"metropolitan statistical area of lesser%", longName, false},
      {"%area of greater springfield", longName, true},
      {"metropolitan_statistical_area_of_greater_springfield", longName, true},
      {"metropolitan_statistical_area_of_greater_springfielD_", longName, false},
      {"%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%b",
       std::string(200, 'a'), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(T_LikeParser(c.pattern).Match(c.value), c.match) << c.pattern << " / " << c.value;
    std::string text = "NAME LIKE '";
    for (const char* p = c.pattern; *p; ++p) text += *p == '\'' ? std::string("''") : std::string(1, *p);
    text += "'";
    Feature f;
    f.name = Variant(c.value);
    EXPECT_EQ(Outcome(text, f), c.match ? "true" : "false") << text;
  }
  Feature nullName;
  nullName.name = Variant::Null();
  EXPECT_EQ(Outcome("NAME LIKE '%'", nullName), "false");
  EXPECT_EQ(Outcome("POP LIKE '10%'"), "true");  // a number is matched as its text
}

TEST(GisSqlEvaluate, ResultsAndDefaults) {
  // Short cuts decide before the right side fails.
  EXPECT_EQ(Outcome("TRUE OR 1/0 = 1"), "true");
  EXPECT_EQ(Outcome("FALSE AND 1/0 = 1"), "false");
  EXPECT_EQ(Outcome("(FALSE AND 1/0 = 1) OR X = 2"), "true");
  // Failures give the default.
  EXPECT_EQ(Outcome("1/0 = 1 OR TRUE"), "default");
  EXPECT_EQ(Outcome("X BETWEEN 1"), "default");
  EXPECT_EQ(Outcome("(POP > 1"), "default");
  EXPECT_EQ(Outcome(""), "default");
  EXPECT_EQ(Outcome("NAME AND TRUE"), "default");
  EXPECT_EQ(Outcome("'abc'"), "default");
  EXPECT_EQ(Outcome("'TRUE'"), "true");
  EXPECT_EQ(Outcome("X"), "true");
  EXPECT_EQ(Outcome("X - 2"), "false");
  // An empty field value gives the empty result: false and 0, whatever the default.
  EXPECT_EQ(Outcome("NOSUCH = 1 OR TRUE"), "false");
  EXPECT_EQ(AsNumber("NOSUCH + 1"), 0);
  // Numbers.
  EXPECT_DOUBLE_EQ(AsNumber("POP / 8"), 125);
  EXPECT_DOUBLE_EQ(AsNumber("7 / 2"), 3.5);
  EXPECT_DOUBLE_EQ(AsNumber("X = 2"), -1);  // true as a number
  EXPECT_EQ(AsNumber("NULL", {}, 42), 42);
  EXPECT_EQ(AsNumber("NAME", {}, 42), 42);
  EXPECT_EQ(AsNumber("1/0", {}, 42), 42);
  EXPECT_DOUBLE_EQ(AsNumber("'12.5'"), 12.5);
}

TEST(GisSqlEvaluate, ExecuteGivesTheValueOrRaises) {
  Evaluated e(Feature{});
  auto run = [&](TGIS_SqlQuery& q) { return q.Execute(e.layer.Shape(0), e.layer.ValueCallback(), e.layer.LookupCallback()); };
  TGIS_SqlQuery q;
  ASSERT_EQ(q.Prepare("NAME + ' ' + 'Jr'"), -1);
  EXPECT_EQ(run(q).ToString(), "Smith Jr");
  ASSERT_EQ(q.Prepare("NOSUCH"), -1);
  EXPECT_TRUE(run(q).IsEmpty());
  ASSERT_EQ(q.Prepare("NULL"), -1);
  EXPECT_TRUE(run(q).IsNull());

  for (const char* bad : {"POP / 0", "(POP", "", "NAME * 2"}) {
    q.Prepare(bad);
    try {
      run(q);
      ADD_FAILURE() << bad << " did not raise";
    } catch (const EGIS_Exception& ex) {
      EXPECT_EQ(ex.Number, 2) << bad;
      EXPECT_EQ(std::string(ex.what()), "0020 Wrong expression \"" + std::string(bad) + "\"");
    }
  }
}

// Only what an evaluation step can fail with (a variant that cannot be
// combined or converted, a field the layer cannot give) counts as a failed
// query. A failed internal check or exhausted memory inside a callback is no
// property of the feature: it must reach the caller, not turn into "no match".
TEST(GisSqlEvaluate, InternalFailuresPassThroughEvaluation) {
  TGIS_SqlQuery q;
  ASSERT_EQ(q.Prepare("X = 2"), -1);
  const TGIS_SqlFieldLookupEvent lookup = [](const std::string&) { return 0; };
  enum class Raise { Assertion, OutOfMemory, LayerError };
  const auto raise = [](Raise what) {
    switch (what) {
      case Raise::Assertion:
        RaiseAssertion("field table corrupt", __FILE__, __LINE__);
      case Raise::OutOfMemory:
        throw std::bad_alloc();
      case Raise::LayerError:
        throw EGIS_Exception(GIS_RS_ERR_FIELDNOEXIST, "X");
    }
  };
  for (const Raise what : {Raise::Assertion, Raise::OutOfMemory, Raise::LayerError}) {
    SCOPED_TRACE(static_cast<int>(what));
    const TGIS_SqlFieldValueEvent value = [&](IGIS_Shape*, std::int32_t) -> Variant {
      raise(what);
      return Variant();
    };
    const TGIS_SqlFieldLookupEvent failingLookup = [&](const std::string&) -> std::int32_t {
      raise(what);
      return -1;
    };
    const TGIS_SqlFieldByUidEvent byUid = [&](std::int32_t, const std::string&, Variant&) { raise(what); };
    const auto boolean = [&] { return q.ExecuteAsBoolean(nullptr, true, value, lookup); };
    const auto number = [&] { return q.ExecuteAsNumber(nullptr, 7, value, lookup); };
    const auto execute = [&] { return q.Execute(nullptr, value, lookup); };
    const auto viaLookup = [&] { q.ResetFields(); return q.ExecuteAsBoolean(nullptr, true, value, failingLookup); };
    const auto viaUid = [&] { return q.ExecuteAsNumber(nullptr, 7, nullptr, nullptr, byUid); };
    switch (what) {
      case Raise::Assertion:
        EXPECT_THROW(boolean(), EAssertionFailed);
        EXPECT_THROW(number(), EAssertionFailed);
        EXPECT_THROW(execute(), EAssertionFailed);
        EXPECT_THROW(viaLookup(), EAssertionFailed);
        EXPECT_THROW(viaUid(), EAssertionFailed);
        break;
      case Raise::OutOfMemory:
        EXPECT_THROW(boolean(), std::bad_alloc);
        EXPECT_THROW(number(), std::bad_alloc);
        EXPECT_THROW(execute(), std::bad_alloc);
        EXPECT_THROW(viaLookup(), std::bad_alloc);
        EXPECT_THROW(viaUid(), std::bad_alloc);
        break;
      case Raise::LayerError:  // a failed query: the default, or the query's error
        EXPECT_TRUE(boolean());
        EXPECT_EQ(number(), 7);
        EXPECT_TRUE(viaLookup());
        EXPECT_EQ(viaUid(), 7);
        try {
          execute();
          ADD_FAILURE() << "did not raise";
        } catch (const EGIS_Exception& ex) {
          EXPECT_EQ(std::string(ex.what()), "0020 Wrong expression \"X = 2\"");
        }
        break;
    }
  }
}

TEST(GisSqlEvaluate, QueryThatDidNotCompileKeepsItsTextAndGivesTheDefault) {
  Evaluated e(Feature{});
  TGIS_SqlQuery q;
  // Its first half alone would hold: the query must not be evaluated as that.
  EXPECT_EQ(q.Prepare("X = 2 OR _ID = 1"), 10);
  EXPECT_EQ(q.QueryText(), "X = 2 OR _ID = 1");
  EXPECT_FALSE(q.Compiled());
  EXPECT_EQ(q.PrepareResult(), 10);
  EXPECT_FALSE(q.ExecuteAsBoolean(e.layer.Shape(0), false, e.layer.ValueCallback(), e.layer.LookupCallback()));
  EXPECT_TRUE(q.ExecuteAsBoolean(e.layer.Shape(0), true, e.layer.ValueCallback(), e.layer.LookupCallback()));
  EXPECT_EQ(q.ExecuteAsNumber(e.layer.Shape(0), 7, e.layer.ValueCallback(), e.layer.LookupCallback()), 7);
  EXPECT_THROW(q.Execute(e.layer.Shape(0), e.layer.ValueCallback(), e.layer.LookupCallback()), EGIS_Exception);
  // Mended, it works again.
  EXPECT_EQ(q.Prepare("X = 2 OR X = 1"), -1);
  EXPECT_TRUE(q.ExecuteAsBoolean(e.layer.Shape(0), false, e.layer.ValueCallback(), e.layer.LookupCallback()));
}

TEST(GisSqlEvaluate, FieldIdsAreCachedUntilReset) {
  FakeLayer layer({"POP", "NAME", "X"});
  for (int i = 0; i < 5; ++i) layer.AddRow({Variant(i * 100.0), Variant("n"), Variant(i)});
  TGIS_SqlQuery q;
  ASSERT_EQ(q.Prepare("x > 1 AND Pop < 400 AND X <> 9"), -1);
  EXPECT_EQ(layer.Select(q), (std::vector<int>{2, 3}));
  EXPECT_EQ(layer.lookups, 2);  // once per name, not per feature

  // Another layer with the columns in another order: ids must be looked up again.
  FakeLayer other({"X", "POP"});
  other.AddRow({Variant(3), Variant(100.0)});
  q.ResetFields();
  EXPECT_EQ(other.Select(q), (std::vector<int>{0}));
  EXPECT_EQ(other.lookups, 2);
}

TEST(GisSqlEvaluate, ByUidCallbackReplacesTheOthers) {
  FakeLayer layer({"POP", "NAME", "X"});
  layer.AddRow({Variant(1.0), Variant("a"), Variant(10)});
  layer.AddRow({Variant(2.0), Variant("b"), Variant(20)});
  std::vector<std::pair<int, std::string>> asked;
  auto byUid = [&](std::int32_t uid, const std::string& name, Variant& v) {
    asked.emplace_back(uid, name);
    layer.GetFieldByUid(uid, name, v);
  };
  auto never = [](IGIS_Shape*, std::int32_t) -> Variant {
    ADD_FAILURE() << "value callback used";
    return Variant();
  };
  TGIS_SqlQuery q;
  ASSERT_EQ(q.Prepare("X * POP + GIS_UID"), -1);
  EXPECT_DOUBLE_EQ(q.ExecuteAsNumber(layer.Shape(1), 0, never, nullptr, byUid), 41);
  EXPECT_EQ(asked, (std::vector<std::pair<int, std::string>>{{1, "X"}, {1, "POP"}, {1, "GIS_UID"}}));
}

TEST(GisSqlEvaluate, LongAndDeepQueriesNeitherCrashNorOverflow) {
  std::string sum = "1";
  for (int i = 0; i < 100000; ++i) sum += " + 1";
  EXPECT_DOUBLE_EQ(AsNumber(sum), 100001);

  std::string nested;
  for (int i = 0; i < 256; ++i) nested += "(";
  nested += "X";
  for (int i = 0; i < 256; ++i) nested += " + 1)";
  EXPECT_DOUBLE_EQ(AsNumber(nested), 258);

  std::string list = "X IN (";
  for (int i = 0; i < 5000; ++i) list += std::to_string(i + 10) + ", ";
  list += "2)";
  EXPECT_EQ(Outcome(list), "true");
}
