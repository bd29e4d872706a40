#pragma once
// Helpers for the production index tests: a fresh engine with the parser and
// the index started, a people table filled through the work-area API, walks
// of the controlling tag, and Perl's XBase::Index as an outside reader of
// the .mdx files we write.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tables/WorkAreas.h"
#include "table-engine/tables/work_areas_test_support.h"
#include "base/EngineState.h"
#include "index/ProductionIndex.h"
#include "expressions/Expressions.h"

namespace ndxtest {

using work_areas_test::Fld;
using work_areas_test::GetText;
using work_areas_test::ReadBytes;
using work_areas_test::RunCommand;
using work_areas_test::SetSlot;
using work_areas_test::SetText;
using work_areas_test::WriteBytes;

// Fields of the people table.
enum { fName = 1, fCity = 2, fAge = 3, fBorn = 4 };

struct Person {
  std::string name, city;
  double age = 0;
  std::string born;  // MM/DD/YYYY, or empty
};

inline TTagDesc Tag(std::string name, std::string key, std::string forExpr = "", bool descending = false,
                    bool unique = false) {
  return TTagDesc{std::move(name), std::move(key), std::move(forExpr), descending, unique};
}

class IndexTest : public work_areas_test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ParserStart();
    IndexStart();
    DateFormat = 0;  // MM/DD/YY
    CenturyOn = true;
  }
  void TearDown() override {
    SetErrorCheck(false);
    SetRaiseMode(false);
    CloseAllWorkAreas();
    IndexEnd();
    SetExact(false);
    SetIndexBuildProgress(nullptr, 0);
    EngineTest::TearDown();
  }

  // NAME C10, CITY C10, AGE N8.2, BORN D8; opened exclusively in area 1.
  std::string OpenPeople(const std::vector<Person>& rows, bool exclusive = true, const std::string& file = "people.dbf") {
    const std::string path = MakeTable(file, {Fld("NAME", 'C', 10), Fld("CITY", 'C', 10), Fld("AGE", 'N', 8, 2),
                                              Fld("BORN", 'D', 8)});
    Select(1);
    Use(path + (exclusive ? " EXCLUSIVE" : ""));
    EXPECT_EQ(ErrorCode, 0) << ErrorDetail;
    if (!exclusive) ALock();
    for (const Person& p : rows) Add(p);
    return path;
  }

  static void Fill(const Person& p) {
    SetText(fName, p.name);
    SetText(fCity, p.city);
    SetSlot<double>(fAge, p.age);
    SetText(fBorn, p.born);
  }

  static void Add(const Person& p) {
    ClearRecord();
    Fill(p);
    Append();
    ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
  }

  // Changes the current record (locking it on a shared table).
  static void Change(const Person& p) {
    RLock();
    Fill(p);
    Replace();
    ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
  }

  std::string MdxPath(const std::string& table = "people.dbf") const {
    std::string p = Path(table);
    return p.substr(0, p.size() - 4) + ".MDX";
  }

  // Record numbers of the current order from the top, by Skip(1).
  static std::vector<std::int32_t> Walk() {
    std::vector<std::int32_t> r;
    GoTop();
    while (!dEOF() && ErrorCode == 0 && r.size() < 100000) {
      r.push_back(RecNo());
      Skip(1);
    }
    return r;
  }

  // The same from the bottom by Skip(-1), reversed.
  static std::vector<std::int32_t> WalkBack() {
    std::vector<std::int32_t> r;
    GoBottom();
    while (!dEOF() && ErrorCode == 0 && r.size() < 100000) {
      r.push_back(RecNo());
      if (dBOF()) break;
      Skip(-1);
      if (dBOF()) break;
    }
    std::reverse(r.begin(), r.end());
    return r;
  }
};

// ---- Perl's XBase::Index

inline bool HaveXBaseIndex() { return RunCommand("perl -MXBase::Index -e 1 2>/dev/null").status == 0; }

// (key bytes, record number) of every item of a tag in the tree's order, as
// XBase::Index walks it; keys are given in hex so any byte survives.
inline std::vector<std::pair<std::string, std::int32_t>> XBaseItems(const std::string& mdx, const std::string& tag) {
  const std::string script =
      "perl -MXBase::Index -e '$i = XBase::Index->new($ARGV[0], tag => $ARGV[1]) or die XBase::Index->errstr; "
      "$i->prepare_select; while (my ($k, $v) = $i->fetch) { print unpack(\"H*\", $k), \" $v\\n\" }' '" +
      mdx + "' '" + tag + "' 2>&1";
  const work_areas_test::CommandResult r = RunCommand(script);
  std::vector<std::pair<std::string, std::int32_t>> items;
  std::istringstream in(r.output);
  std::string hex;
  std::int32_t rec = 0;
  while (in >> hex >> rec) {
    std::string key;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) key += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    items.emplace_back(key, rec);
  }
  return items;
}

inline std::vector<std::int32_t> XBaseRecords(const std::string& mdx, const std::string& tag) {
  std::vector<std::int32_t> r;
  for (const auto& item : XBaseItems(mdx, tag)) r.push_back(item.second);
  return r;
}

// Tag names XBase::Index lists, sorted.
inline std::string XBaseTags(const std::string& mdx) {
  return RunCommand("perl -MXBase::Index -e '$i = XBase::Index->new($ARGV[0]) or die XBase::Index->errstr; "
                    "print join(\",\", $i->tags)' '" + mdx + "' 2>&1")
      .output;
}

inline std::uint32_t Le32(const std::string& b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at])) |
         (static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 1])) << 8) |
         (static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 2])) << 16) |
         (static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 3])) << 24);
}
inline std::uint16_t Le16(const std::string& b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[at]) | (static_cast<std::uint8_t>(b[at + 1]) << 8));
}

}  // namespace ndxtest
