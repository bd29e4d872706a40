/*
 * Checks the tokenizer's splitting and unquoting, the point and variant lists, the two stacks, the
 * typed default value each field type code gives, and GisFreeAndNil. Most tests walk a table of
 * cases through one object, so each call has to rebuild its result instead of adding to the
 * previous one. The list and stack tests also pin down what empty, out-of-range and null input
 * give.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GisDefs.h"

using Tokens = std::vector<std::string>;

// In quote mode a quoted token keeps its separators and loses its quotes, and blanks around tokens
// are dropped. A leading separator gives an empty first token, but a trailing one adds none.
// Without quote mode a quote is an ordinary character, as the "\"x" and "y\"" tokens show.
TEST(GisTokenizer, SplitBySet) {
  struct Case {
    std::string text, separators;
    bool quoteMode;
    Tokens expected;
  } cases[] = {
      {"Arial:?", ":", true, {"Arial", "?"}},
      {":a::b:", ":", true, {"", "a", "b"}},
      {"  'a b':c \t", ":", true, {"a b", "c"}},
      {"\"x:y\":z", ":", true, {"x:y", "z"}},
      {"\"x:y\":z", ":", false, {"\"x", "y\"", "z"}},
      {"pic.bmp?12", "?", true, {"pic.bmp", "12"}},
      {"a, b;c", ",;", false, {"a", "b", "c"}},
      {"a ; ; b", ";", false, {"a", "", "b"}},  // a blank breaks the run
      {"", ":", true, {}},
      {":", ":", true, {""}},
      {"\"unclosed:x", ":", true, {"\"unclosed:x"}},
      {"d\xC3\xA9j\xC3\xA0:vu", ":", true, {"d\xC3\xA9j\xC3\xA0", "vu"}},
  };
  // One tokenizer serves every case, so SplitBySet must replace Result rather than append to it.
  TGIS_Tokenizer t;
  for (const auto& c : cases) {
    t.SplitBySet(c.text, c.separators, c.quoteMode);
    EXPECT_EQ(t.Result, c.expected) << c.text;
  }
}

// Unlike SplitBySet, every separator counts here. A trailing one adds an empty token, blanks
// inside a token stay ("a "), and text after a closing quote starts a token of its own. Text made
// only of blanks gives no tokens.
TEST(GisTokenizer, SplitByChar) {
  struct Case {
    std::string text;
    char separator;
    Tokens expected;
  } cases[] = {
      {"a,,b", ',', {"a", "", "b"}},
      {"a,", ',', {"a", ""}},
      {"a ,b", ',', {"a ", "b"}},
      {"  \"x, y\", z", ',', {"x, y", "z"}},
      {"\"never closed, at all", ',', {"never closed, at all"}},
      {"1,\"two\"x,3", ',', {"1", "two", "x", "3"}},
      {"a\t\tb", '\t', {"a", "", "b"}},  // TAB is not skipped as a blank when it separates
      {",", ',', {"", ""}},
      {"", ',', {}},
      {"   ", ',', {}},
  };
  TGIS_Tokenizer t;
  for (const auto& c : cases) {
    // The third argument is the quote character.
    t.SplitByChar(c.text, c.separator, '"');
    EXPECT_EQ(t.Result, c.expected) << c.text;
  }
}

// Blanks are trimmed first and a matching pair of quotes is removed, so "'\"both\"'" loses two
// layers. A lone quote character unquotes to an empty string.
TEST(GisTokenizer, Unquote) {
  struct Case {
    std::string token, expected;
  } cases[] = {
      {"'\"both\"'", "both"},
      {"\"dq\"", "dq"},
      {"'sq'", "sq"},
      {"\"open'", "\"open'"},  // ends differ: unchanged
      {"'", ""},
      {"\"", ""},
      {"''", ""},
      {"  'x'  ", "x"},
      {"'\"ab'", "a"},  // an apostrophe pair, then a leading double quote takes one more from each end
      {"plain", "plain"},
  };
  for (const auto& c : cases) EXPECT_EQ(TGIS_Tokenizer::Unquote(c.token), c.expected) << c.token;
}

TEST(GisLists, PointAndVariantLists) {
  TGIS_PointList points;
  points.Add({1, 2});
  points.Add({3, 4});
  ASSERT_EQ(points.Count(), 2);
  EXPECT_TRUE(GisPointsEqual(points[1], {3, 4}));
  // Reading past Count throws rather than returning a default point.
  EXPECT_THROW(points[2], std::out_of_range);
  points.Clear();
  EXPECT_EQ(points.Count(), 0);

  TGIS_VariantList values;
  values.Add(Variant(3));
  values.Add(Variant(1.5));
  values.Add(Variant::FromSmallInt(2));
  values.Add(Variant::Null());
  // Null sorts first, and numbers then order by value whatever kind holds them: 1.5, the small int
  // 2, the int 3.
  values.Sort();
  ASSERT_EQ(values.Count(), 4);
  EXPECT_TRUE(values.GetValue(0).IsNull());
  EXPECT_EQ(values.GetValue(1).ToString(), "1.5");
  EXPECT_EQ(values.GetValue(2).ToString(), "2");
  EXPECT_EQ(values.GetValue(3).ToString(), "3");
  // SetValue replaces the slot in place, and the new value may be of another kind.
  values.SetValue(0, Variant("x"));
  EXPECT_EQ(values.GetValue(0).ToString(), "x");
  EXPECT_THROW(values.GetValue(9), std::out_of_range);

  TGIS_VariantList texts;
  for (const char* s : {"b", "B", "a", "10", "9"}) texts.Add(Variant(s));
  // Texts compare by character code, so digits come before capitals and capitals before lower
  // case, and "10" comes before "9".
  texts.Sort();
  std::vector<std::string> sorted;
  for (int i = 0; i < texts.Count(); ++i) sorted.push_back(texts.GetValue(i).ToString());
  EXPECT_EQ(sorted, (std::vector<std::string>{"10", "9", "B", "a", "b"}));  // texts as texts

  // Texts that are no numbers next to numbers: sorted by kind, never a failure.
  TGIS_VariantList mixed;
  // Numbers come before texts, and each group keeps its own order.
  for (const Variant& v : {Variant("zeta"), Variant(2), Variant("alpha"), Variant(1)}) mixed.Add(v);
  mixed.Sort();
  EXPECT_EQ(mixed.GetValue(0).ToString(), "1");
  EXPECT_EQ(mixed.GetValue(1).ToString(), "2");
  EXPECT_EQ(mixed.GetValue(2).ToString(), "alpha");
  EXPECT_EQ(mixed.GetValue(3).ToString(), "zeta");
}

TEST(GisLists, Stacks) {
  int a = 1, b = 2;
  TGIS_Stack s;
  EXPECT_TRUE(s.IsEmpty());
  EXPECT_EQ(s.Peek(), nullptr);
  EXPECT_EQ(s.Pop(), nullptr);
  s.Push(&a);
  s.Push(&b);
  TGIS_Stack copy;
  copy.Push(&b);
  // Assign drops what copy held before (its own &b), takes s's contents in the same order, and
  // leaves s untouched.
  copy.Assign(s);
  EXPECT_EQ(copy.Pop(), &b);
  EXPECT_EQ(copy.Pop(), &a);
  EXPECT_TRUE(copy.IsEmpty());
  EXPECT_EQ(s.Peek(), &b);
  EXPECT_EQ(s.Count(), 2);

  TGIS_StackInteger ints;
  // An empty integer stack answers 0 to both Pop and Peek, just as the pointer stack answers
  // nullptr.
  EXPECT_EQ(ints.Pop(), 0);
  EXPECT_TRUE(ints.IsEmpty());
  EXPECT_EQ(ints.Peek(), 0);
  ints.Push(-7);
  // The largest 32-bit int has to come back unchanged.
  ints.Push(2147483647);
  EXPECT_EQ(ints.Pop(), 2147483647);
  EXPECT_EQ(ints.Peek(), -7);
  EXPECT_EQ(ints.Pop(), -7);
  EXPECT_TRUE(ints.IsEmpty());
}

TEST(GisLists, FieldDefaultValues) {
  struct Case {
    int type;
    VarType kind;
    std::string text;
  } cases[] = {
      {0, VarType::String, ""},      {1, VarType::Double, "0"},   {2, VarType::Double, "0"},
      {3, VarType::Boolean, "False"}, {4, VarType::Date, "1/1/1900"}, {130, VarType::Double, "0"},
      {132, VarType::Date, "1/1/1900"},
  };
  // Each known code overwrites v with a typed zero of its kind, whatever v held before.
  for (const auto& c : cases) {
    Variant v("unchanged");
    GisFieldDefaultValue(static_cast<std::uint8_t>(c.type), v);
    EXPECT_EQ(v.Type(), c.kind) << c.type;
    EXPECT_EQ(v.ToString(), c.text) << c.type;
  }
  Variant date;
  GisFieldDefaultValue(gisFieldTypeDate, date);
  EXPECT_EQ(date.ToDouble(), 2);  // 1900-01-01 as a date serial
  // Codes outside the table leave the value untouched.
  for (int type : {5, 127, 255}) {
    Variant v("unchanged");
    GisFieldDefaultValue(static_cast<std::uint8_t>(type), v);
    EXPECT_EQ(v.ToString(), "unchanged") << type;
  }
}

TEST(GisLists, FreeAndNil) {
  struct Counted {
    int* deletions;
    ~Counted() { ++*deletions; }
  };
  int deletions = 0;
  Counted* p = new Counted{&deletions};
  GisFreeAndNil(p);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(deletions, 1);
  // A second call on the now-null pointer must neither delete again nor fail.
  GisFreeAndNil(p);  // null stays null
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(deletions, 1);
}
