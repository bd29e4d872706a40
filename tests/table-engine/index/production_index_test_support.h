#pragma once
// Helpers for the production index tests: a fresh engine with the parser and
// the index started, a people table filled through the work-area API, walks
// of the controlling tag, and Perl's XBase::Index as an outside reader of
// the .mdx files we write.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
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

// How long the index semaphore's waits last while set; restored after.
class ScopedSemaphoreWait {
 public:
  explicit ScopedSemaphoreWait(std::chrono::milliseconds wait) : before_(SemaphoreLockWait) {
    SemaphoreLockWait = wait;
  }
  ~ScopedSemaphoreWait() { SemaphoreLockWait = before_; }
  ScopedSemaphoreWait(const ScopedSemaphoreWait&) = delete;
  ScopedSemaphoreWait& operator=(const ScopedSemaphoreWait&) = delete;

 private:
  std::chrono::milliseconds before_;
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

using TTagItems = std::map<std::string, std::vector<std::pair<std::string, std::int32_t>>>;

// Every item of every tag of each index file, as XBase::Index walks them:
// tag name -> (key bytes, record number) in the tree's order. One run of
// Perl reads all the files, each as a run of its own would.
inline std::vector<TTagItems> XBaseAllItems(const std::vector<std::string>& mdxs) {
  std::string script =
      "perl -MXBase::Index -e 'for $m (@ARGV) { print \"=== $m\\n\"; eval { "
      "$i = XBase::Index->new($m) or die XBase::Index->errstr; "
      "for $t ($i->tags) { $x = XBase::Index->new($m, tag => $t) or die XBase::Index->errstr; $x->prepare_select; "
      "while (my ($k, $v) = $x->fetch) { print \"$t \", unpack(\"H*\", $k), \" $v\\n\" } } }; "
      "print \"error $@\\n\" if $@ }'";
  for (const std::string& mdx : mdxs) script += " '" + mdx + "'";
  const std::string output = RunCommand(script + " 2>&1").output;
  // The listing of each file, from its "=== " line to the next one.
  std::vector<std::string> listings;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("=== ", 0) == 0) {
      listings.emplace_back();
    } else if (!listings.empty()) {
      listings.back() += line + "\n";
    }
  }
  std::vector<TTagItems> all;
  for (const std::string& listing : listings) {
    TTagItems items;
    std::istringstream in(listing);
    std::string tag, hex;
    std::int32_t rec = 0;
    while (in >> tag >> hex >> rec) {
      std::string key;
      for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        key += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
      items[tag].emplace_back(key, rec);
    }
    all.push_back(std::move(items));
  }
  all.resize(mdxs.size());
  return all;
}

// The people table's records as the current area reads them, by record
// number (entry 0 unused).
struct TPeopleRecords {
  std::vector<std::string> names, cities;
  std::vector<double> ages;
};

inline TPeopleRecords ReadPeopleRecords() {
  TPeopleRecords r;
  const std::int32_t count = RecCount();
  r.names.resize(count + 1);
  r.cities.resize(count + 1);
  r.ages.resize(count + 1);
  for (std::int32_t n = 1; n <= count; ++n) {
    Go(n);
    r.names[n] = GetText(fName);
    r.cities[n] = GetText(fCity);
    r.ages[n] = work_areas_test::GetSlot<double>(fAge);
  }
  return r;
}

// Each tag read holds every record once under the record's own key: a CITY
// tag (limited to positive ages) those with a positive age, any other tag
// all of them; the NAME, CITY and CITYNAME (CITY+NAME) keys are those fields
// and AGE runs in the order of the ages.
inline void ExpectTagsHoldTheRecords(const TPeopleRecords& records, const TTagItems& items) {
  const std::int32_t count = static_cast<std::int32_t>(records.names.size()) - 1;
  for (const auto& [tag, list] : items) {
    std::vector<int> seen(count + 1, 0);
    double lastAge = -1e300;
    for (const auto& [key, rec] : list) {
      ASSERT_TRUE(rec >= 1 && rec <= count) << tag << " holds record " << rec << " of " << count;
      ++seen[rec];
      if (tag == "NAME") {
        EXPECT_EQ(key, records.names[rec]) << tag << " record " << rec;
      }
      if (tag == "CITY") {
        EXPECT_EQ(key, records.cities[rec]) << tag << " record " << rec;
      }
      if (tag == "CITYNAME") {
        EXPECT_EQ(key, records.cities[rec] + records.names[rec]) << tag << " record " << rec;
      }
      if (tag == "AGE") {
        EXPECT_GE(records.ages[rec], lastAge) << tag << " record " << rec << " out of order";
        lastAge = records.ages[rec];
      }
    }
    for (std::int32_t r = 1; r <= count; ++r) {
      const int wanted = (tag == "CITY" && records.ages[r] <= 0) ? 0 : 1;
      EXPECT_EQ(seen[r], wanted) << tag << " record " << r << " (" << list.size() << " keys for " << count
                                 << " records)";
    }
  }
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
