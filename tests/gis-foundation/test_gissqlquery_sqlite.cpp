// Attribute queries against sqlite3: the same rows in an in-memory table (texts
// compared with COLLATE NOCASE) and in a fake layer; for each query the rows
// where ours holds must be the rows of sqlite3's WHERE with the same text,
// except for the differences our language defines, each pinned by its case.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "GisSqlQuery.h"
#include "test_gissqlquery_fakes.h"
#include "common/TempDir.h"

namespace {

// A row missing a value becomes SQL NULL in the script and Variant::Null in the layer.
struct Row {
  const char* name;  // nullptr: NULL
  std::optional<double> pop;
  std::optional<int> x;
};

// The row at index i gets id i in sqlite3 and uid i in the layer, so kCases names rows by index.
// For example, 4 and 14 are the rows with a NULL NAME, and 6, 13 and 14 those with a NULL X.
const Row kRows[] = {
    {"Smith", 1500.5, 3},
    {"SMITHSON", 20000, 7},
    {"smith", 0.25, 1},
    {"", 0, 0},
    {nullptr, 250, 5},
    {"Jones", std::nullopt, 2},
    {"O'Brien", 999.99, std::nullopt},
    {"jones", -3, -1},
    {"A_AB", 12, 10},
    {"AXAB", 1000000, 4},
    {"\xC3\xA9lan", 42.5, 6},  // élan
    {"Metropolitan Statistical Area of Greater Springfield", 3.75, 8},
    {"Ab%c", 17, 12},
    {"Zed", 100, std::nullopt},
    {nullptr, std::nullopt, std::nullopt},
};

// The expected selection for a query is sqlite3's set plus onlyOurs minus onlySqlite. Each listed
// row is also checked to still lie on its stated side.
struct Case {
  const char* query;
  std::set<int> onlyOurs;    // rows ours selects and sqlite3 does not
  std::set<int> onlySqlite;  // rows sqlite3 selects and ours does not
  const char* why;           // the rule of our language behind the difference
};

// Each query must both compile in our language and run as a sqlite3 WHERE clause. Its position in
// this array is its number in the script.
const Case kCases[] = {
    // Numbers.
    {"X > 3", {}, {}, ""},
    {"X = 2", {}, {}, ""},
    {"X < 3", {6, 13, 14}, {}, "NULL lies below every value"},
    {"X <> 2", {6, 13, 14}, {}, "NULL is unequal to every value"},
    {"POP >= 1000", {}, {}, ""},
    {"POP < 100", {5, 14}, {}, "NULL lies below every value"},
    {"POP = 999.99", {}, {}, ""},
    {"POP = 0.25000000001", {2}, {}, "floats are equal to single precision"},
    {"POP BETWEEN 10 AND 1000", {}, {}, ""},
    {"X IN (1, 3, 5, 7)", {}, {}, ""},
    {"X IN ('3', '7')", {}, {}, ""},
    {"X NOT IN (1, 3, 5, 7)", {6, 13, 14}, {}, "IN is false, not NULL, for NULL"},
    {"NOT X = 2", {6, 13, 14}, {}, "a comparison with NULL is false, not NULL"},
    {"X = '3'", {}, {}, ""},
    {"X * 2 + 1 > 9", {}, {}, ""},
    {"-X < -4", {6, 13, 14}, {}, "NULL lies below every value"},
    {"2 * -X = -6", {}, {}, ""},
    {"-1 + 2 = X", {}, {}, ""},
    {"POP / 2 > 100", {}, {}, ""},
    {"X / 2 = 1.5", {0}, {}, "\"/\" divides as floats"},
    // Grouping.
    {"X = 1 OR X = 3 AND POP > 1000", {}, {}, ""},
    {"(X = 1 OR X = 3) AND POP > 1000", {}, {}, ""},
    {"NOT (X = 1 OR X = 3) AND POP > 1000", {}, {}, ""},
    {"X BETWEEN 1 AND 5 OR X BETWEEN 10 AND 12", {}, {}, ""},
    {"POP > 0 AND X BETWEEN 1 AND 5", {}, {}, ""},
    {"X BETWEEN 2 AND 5 AND POP > 100", {}, {}, ""},
    {"NOT NAME = 'zed' AND NOT NAME LIKE 's%' AND X > 5", {}, {}, ""},
    {"NAME = 'jones' OR POP > 10000 AND X > 5", {}, {}, ""},
    {"POP > 1000 AND NAME LIKE 's%' AND X IN (1, 3, 5, 7)", {}, {}, ""},
    // Texts.
    {"NAME = 'smith'", {}, {}, ""},
    {"\"NAME\" = 'Zed'", {}, {}, ""},
    {"NAME = ''", {}, {}, ""},
    {"NAME > 'm'", {}, {}, ""},
    {"NAME = 'SMITH' AND X > 2", {}, {}, ""},
    {"NAME = 'zed' AND TRUE", {}, {}, ""},
    {"NAME <> 'smith'", {4, 14}, {}, "NULL is unequal to every value"},
    {"NAME < 'B'", {4, 14}, {}, "NULL lies below every value"},
    {"NAME = NULL", {4, 14}, {}, "NULL equals NULL"},
    {"X = NULL OR NAME = 'zed'", {6, 14}, {}, "NULL equals NULL"},
    {"NAME = '\xC3\x89LAN'", {10}, {}, "case is folded beyond ASCII"},
    {"NAME IN ('Smith', 'Jones')", {}, {2, 7}, "IN is case-sensitive"},
    {"NAME BETWEEN 'a' AND 'n'", {}, {5, 8, 9, 11, 12}, "BETWEEN is case-sensitive"},
    // LIKE.
    {"NAME LIKE 'sm%'", {}, {}, ""},
    {"NAME LIKE 's_ith'", {}, {}, ""},
    {"NAME LIKE 'AB'", {}, {}, ""},
    {"NAME LIKE '%ab'", {}, {}, ""},
    {"NAME LIKE 'a_%'", {}, {}, ""},
    {"NAME LIKE '_lan'", {}, {}, ""},
    {"NAME LIKE '%o''b%'", {}, {}, ""},
    {"NAME LIKE 'metropolitan statistical area of greater%'", {}, {}, ""},
    {"NAME LIKE 'metropolitan statistical area of lesser%'", {}, {}, ""},
    {"NAME LIKE '%'", {}, {3}, "an empty value matches no pattern"},
    {"NAME NOT LIKE 's%'", {4, 14}, {}, "LIKE is false, not NULL, for NULL"},
};

// Renders one cell as an SQL literal: column 0 as NAME, quoted with inner quotes doubled so
// O'Brien becomes 'O''Brien'; column 1 as POP; any other column as X.
std::string SqlValue(const Row& r, int column) {
  char buf[64];
  switch (column) {
    case 0: {
      if (!r.name) return "NULL";
      std::string s = "'";
      for (const char* p = r.name; *p; ++p) s += *p == '\'' ? std::string("''") : std::string(1, *p);
      return s + "'";
    }
    case 1:
      if (!r.pop) return "NULL";
      // Seventeen significant digits let sqlite3 read back the same double that the layer holds.
      std::snprintf(buf, sizeof buf, "%.17g", *r.pop);
      return buf;
    default:
      return r.x ? std::to_string(*r.x) : "NULL";
  }
}

// Runs every query in one sqlite3 process; the selected ids per query.
std::map<int, std::set<int>> RunSqlite(std::string& error) {
  // The directory and the script inside it last only for this call.
  const orvane_test::TempDir dir("gissql");
  const auto script = dir.path() / "queries.sql";
  {
    std::ofstream out(script);
    // COLLATE NOCASE makes sqlite3's comparisons of NAME ignore ASCII case, matching ours on the
    // rows where the two agree.
    out << "CREATE TABLE t(id INTEGER PRIMARY KEY, NAME TEXT COLLATE NOCASE, POP REAL, X INTEGER);\n";
    int id = 0;
    for (const Row& r : kRows)
      out << "INSERT INTO t VALUES(" << id++ << "," << SqlValue(r, 0) << "," << SqlValue(r, 1) << "," << SqlValue(r, 2)
          << ");\n";
    int q = 0;
    for (const Case& c : kCases) {
      // Selected rows print as Q|number|id. The E line after each query shows it ran even when it
      // selected nothing, so a query that failed in sqlite3 leaves no E and is reported below.
      out << "SELECT 'Q', " << q << ", id FROM t WHERE " << c.query << ";\n";
      out << "SELECT 'E', " << q++ << ";\n";
    }
  }
  std::map<int, std::set<int>> selected;
  std::set<int> ended;
  // stderr is merged into the pipe, so sqlite3's error text falls into the unrecognised-line
  // branch and fails the test.
  const std::string command = "sqlite3 -batch :memory: < '" + script.string() + "' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) {
    error = "cannot run sqlite3";
    return selected;
  }
  char line[4096];
  while (std::fgets(line, sizeof line, pipe)) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    std::istringstream in(s);
    std::string tag, qs, ids;
    // Splits on '|': for a Q line this gives tag, query number and row id; an E line has no third
    // field.
    std::getline(in, tag, '|');
    std::getline(in, qs, '|');
    std::getline(in, ids, '|');
    if (tag == "Q" && !qs.empty() && !ids.empty()) {
      // Example: the line Q|3|12 adds row 12 to query 3's set.
      selected[std::stoi(qs)].insert(std::stoi(ids));
    } else if (tag == "E" && !qs.empty()) {
      ended.insert(std::stoi(qs));
    } else {
      error += s + "\n";
    }
  }
  ::pclose(pipe);
  // Any query without its E marker is listed by text in the error.
  for (int q = 0; q < static_cast<int>(std::size(kCases)); ++q)
    if (!ended.count(q)) error += std::string("no answer for ") + kCases[q].query + "\n";
  return selected;
}

}  // namespace

TEST(GisSqlSqlite, SameRowsAsSqliteWhere) {
  // The test is skipped, not failed, when the sqlite3 command-line tool is absent.
  if (std::system("sqlite3 -version > /dev/null 2>&1") != 0) GTEST_SKIP() << "sqlite3 is not installed";
  std::string error;
  const auto sqlite = RunSqlite(error);
  ASSERT_TRUE(error.empty()) << error;

  // Column order NAME, POP, X matches SqlValue's column numbers. Rows are added in kRows order, so
  // each uid equals the sqlite3 id.
  FakeLayer layer({"NAME", "POP", "X"});
  for (const Row& r : kRows)
    layer.AddRow({r.name ? Variant(r.name) : Variant::Null(), r.pop ? Variant(*r.pop) : Variant::Null(),
                  r.x ? Variant(*r.x) : Variant::Null()});

  int q = 0;
  for (const Case& c : kCases) {
    // A query that selected nothing has no map entry, so it counts as an empty set.
    const auto it = sqlite.find(q++);
    const std::set<int> theirs = it == sqlite.end() ? std::set<int>() : it->second;
    std::set<int> expected = theirs;
    for (int r : c.onlyOurs) {
      EXPECT_FALSE(theirs.count(r)) << c.query << ": sqlite3 now selects row " << r;
      expected.insert(r);
    }
    for (int r : c.onlySqlite) {
      EXPECT_TRUE(theirs.count(r)) << c.query << ": sqlite3 no longer selects row " << r;
      expected.erase(r);
    }
    TGIS_SqlQuery query;
    // The ASSERT stops the test at the first query that does not compile, since Select on it would
    // only return defaults.
    ASSERT_EQ(query.Prepare(c.query), -1) << c.query;
    const auto ours = layer.Select(query);
    // The rule from why is appended in parentheses only when it is non-empty.
    EXPECT_EQ(std::set<int>(ours.begin(), ours.end()), expected) << c.query << (*c.why ? " (" : "") << c.why
                                                                 << (*c.why ? ")" : "");
  }
}
