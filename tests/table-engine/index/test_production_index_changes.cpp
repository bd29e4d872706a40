// Keeping the tags current while records are appended and replaced: page
// splits, emptied pages, FOR conditions and unique tags, and thousands of
// random changes compared with a sort of the table and with XBase::Index.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "table-engine/index/production_index_test_support.h"
#include "index/IndexKeys.h"

namespace ndxtest {
namespace {

using IndexChange = IndexTest;

std::string Key10(std::string s) {
  s.resize(10, ' ');
  return s;
}

TEST_F(IndexChange, AscendingAppendsSplitTheFullRootLeaf) {
  OpenPeople({});
  ASSERT_TRUE(MakeIndex({Tag("NAME", "NAME")}, ""));
  ASSERT_TRUE(SetIndexTo(""));
  for (int i = 0; i < 64; ++i) Add({"K" + std::to_string(1000 + i), "", 0, ""});
  CloseIndex();
  const std::string b = ReadBytes(MdxPath());
  const std::size_t root = Le32(b, Le32(b, 512 + 32) * 512) * 512;
  ASSERT_EQ(Le16(b, root), 1);
  EXPECT_EQ(b.substr(root + 12, 5), "K1031");  // the old leaf's highest key
  const std::size_t oldLeaf = Le32(b, root + 8) * 512;
  const std::size_t newLeaf = Le32(b, root + 8 + 16) * 512;
  EXPECT_EQ(Le16(b, oldLeaf), 32);
  EXPECT_EQ(Le16(b, newLeaf), 32);
  EXPECT_EQ(Le16(b, newLeaf + 2), 0);  // no in-memory change flag on disk
  // the block counter names the last page appended, plus one
  EXPECT_EQ(Le32(b, 32), root / 512 + 1);
  ASSERT_TRUE(SetIndexTo(""));
  std::vector<std::int32_t> expected;
  for (int i = 1; i <= 64; ++i) expected.push_back(i);
  EXPECT_EQ(Walk(), expected);
  if (HaveXBaseIndex()) {
    EXPECT_EQ(XBaseRecords(MdxPath(), "NAME"), expected);
  }
}

TEST_F(IndexChange, ChangedKeyMovesAndOtherFieldsChangeNothing) {
  OpenPeople({{"B", "X", 1, ""}, {"D", "X", 2, ""}, {"F", "X", 3, ""}});
  ASSERT_TRUE(MakeIndex({Tag("NAME", "NAME")}, ""));
  ASSERT_TRUE(SetIndexTo(""));
  const std::string before = ReadBytes(MdxPath());
  Go(3);
  Change({"F", "Y", 4, ""});
  EXPECT_EQ(ReadBytes(MdxPath()), before);
  Change({"A", "Y", 4, ""});
  EXPECT_EQ(Walk(), (std::vector<std::int32_t>{3, 1, 2}));
  EXPECT_TRUE(Find("A"));
  EXPECT_FALSE(Find("F"));
}

TEST_F(IndexChange, UniqueTagIgnoresADuplicateKey) {
  OpenPeople({{"A", "", 1, ""}, {"B", "", 2, ""}});
  ASSERT_TRUE(MakeIndex({Tag("U", "NAME", "", false, true)}, ""));
  ASSERT_TRUE(SetIndexTo(""));
  Go(2);
  Change({"A", "", 2, ""});
  EXPECT_EQ(ErrorCode, 0) << ErrorDetail;
  EXPECT_EQ(Walk(), (std::vector<std::int32_t>{1}));
  Add({"A", "", 3, ""});
  EXPECT_EQ(ErrorCode, 0);
  EXPECT_EQ(Walk(), (std::vector<std::int32_t>{1}));
  Add({"C", "", 3, ""});
  EXPECT_EQ(Walk(), (std::vector<std::int32_t>{1, 4}));
}

TEST_F(IndexChange, DeletingTheOnlyKeyClearsTheMatchedFlag) {
  OpenPeople({{"A", "", 5, ""}});
  ASSERT_TRUE(MakeIndex({Tag("BIG", "NAME", "AGE > 1")}, ""));
  ASSERT_TRUE(SetIndexTo(""));
  std::string b = ReadBytes(MdxPath());
  const std::size_t header = Le32(b, 512 + 32) * 512;
  EXPECT_EQ(b[header + 246], 1);
  Go(1);
  Change({"A", "", 0, ""});
  b = ReadBytes(MdxPath());
  EXPECT_EQ(b[header + 246], 0);
  EXPECT_EQ(Le16(b, Le32(b, header) * 512), 0);
  EXPECT_TRUE(Walk().empty());
  Go(1);
  Change({"A", "", 9, ""});
  EXPECT_EQ(ReadBytes(MdxPath())[header + 246], 1);
  EXPECT_EQ(Walk(), (std::vector<std::int32_t>{1}));
}

// A record that starts meeting a FOR condition with its key unchanged gains
// its item: the key comparison alone would leave it out for good.
TEST_F(IndexChange, ForConditionWithTheSameKeyGainsAndLosesItems) {
  OpenPeople({{"A", "", 0, ""}, {"B", "", 5, ""}});
  ASSERT_TRUE(MakeIndex({Tag("NAME", "NAME", "AGE > 1")}, ""));
  ASSERT_TRUE(SetIndexTo(""));
  EXPECT_EQ(Walk(), (std::vector<std::int32_t>{2}));
  Go(1);
  Change({"A", "", 7, ""});
  EXPECT_EQ(Walk(), (std::vector<std::int32_t>{1, 2}));
  Go(2);
  Change({"B", "", 0, ""});
  EXPECT_EQ(Walk(), (std::vector<std::int32_t>{1}));
}

TEST_F(IndexChange, EmptiedPagesLeaveTheTreeAndTheTagStaysReadable) {
  std::vector<Person> rows;
  for (int i = 0; i < 400; ++i) rows.push_back({"K" + std::to_string(1000 + i), "", 1, ""});
  OpenPeople(rows);
  ASSERT_TRUE(MakeIndex({Tag("NAME", "NAME", "AGE > 0")}, ""));
  ASSERT_TRUE(SetIndexTo(""));
  // drop every record from the tag, from the middle outwards
  for (int step = 0; step < 400; ++step) {
    const int i = (step % 2 == 0) ? 200 + step / 2 : 199 - step / 2;
    Go(i + 1);
    Change({rows[static_cast<std::size_t>(i)].name, "", 0, ""});
    ASSERT_EQ(ErrorCode, 0) << step << " " << ErrorDetail;
    if (step % 50 == 0 && HaveXBaseIndex()) {
      std::vector<std::int32_t> expected;
      for (int r = 0; r < 400; ++r) {
        const int k = r;
        bool gone = false;
        for (int s = 0; s <= step; ++s) gone = gone || ((s % 2 == 0) ? 200 + s / 2 : 199 - s / 2) == k;
        if (!gone) expected.push_back(r + 1);
      }
      EXPECT_EQ(Walk(), expected) << step;
      EXPECT_EQ(XBaseRecords(MdxPath(), "NAME"), expected) << step;
    }
  }
  EXPECT_TRUE(Walk().empty());
  // and back in, in reverse
  for (int i = 399; i >= 0; --i) {
    Go(i + 1);
    Change({rows[static_cast<std::size_t>(i)].name, "", 1, ""});
  }
  EXPECT_EQ(Walk().size(), 400u);
}

// Random appends and replaces on three tags (character, numeric descending,
// date with a FOR condition), checked against a sort of the table.
TEST_F(IndexChange, RandomChangesMatchASortOfTheTable) {
  std::mt19937 rng(20261213);
  auto randomName = [&] {
    std::string s;
    const int n = 1 + static_cast<int>(rng() % 6);
    for (int i = 0; i < n; ++i) s += static_cast<char>('A' + rng() % 6);
    return s;
  };
  auto randomDate = [&]() -> std::string {
    if (rng() % 10 == 0) return "";
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02u/%02u/%04u", static_cast<unsigned>(1 + rng() % 12),
                  static_cast<unsigned>(1 + rng() % 28), static_cast<unsigned>(1950 + rng() % 60));
    return buf;
  };
  std::vector<Person> rows;
  for (int i = 0; i < 300; ++i) rows.push_back({randomName(), "", double(rng() % 50) - 10, randomDate()});
  OpenPeople(rows);
  ASSERT_TRUE(MakeIndex({Tag("NAME", "NAME"), Tag("AGE", "AGE", "", true), Tag("BORN", "BORN", "AGE >= 0")}, ""));
  ASSERT_TRUE(SetIndexTo(""));

  auto julian = [](const std::string& d) { return d.empty() ? 1e100 : CtodToJulian(d); };
  auto check = [&](int round) {
    std::vector<std::tuple<std::string, std::int32_t>> byName;
    std::vector<std::tuple<double, std::int32_t>> byAge;
    std::vector<std::tuple<double, std::int32_t>> byBorn;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const auto r = static_cast<std::int32_t>(i + 1);
      byName.emplace_back(Key10(rows[i].name), r);
      byAge.emplace_back(-rows[i].age, r);
      if (rows[i].age >= 0) byBorn.emplace_back(julian(rows[i].born), r);
    }
    std::sort(byName.begin(), byName.end());
    std::sort(byBorn.begin(), byBorn.end());
    std::sort(byAge.begin(), byAge.end());
    auto recs = [](const auto& v) {
      std::vector<std::int32_t> out;
      for (const auto& e : v) out.push_back(std::get<1>(e));
      return out;
    };
    // equal keys may stand in any record order after changes: compare keys
    // by record, and the order of the keys
    auto sameKeys = [&](const std::vector<std::int32_t>& walked, const auto& sorted, auto keyOf) {
      ASSERT_EQ(walked.size(), sorted.size()) << round;
      for (std::size_t i = 0; i < walked.size(); ++i) {
        ASSERT_EQ(keyOf(walked[i]), std::get<0>(sorted[i])) << round << " at " << i;
      }
    };
    ASSERT_TRUE(SetOrderToTag("NAME"));
    const auto names = Walk();
    sameKeys(names, byName, [&](std::int32_t r) { return Key10(rows[static_cast<std::size_t>(r - 1)].name); });
    ASSERT_TRUE(SetOrderToTag("AGE"));
    sameKeys(Walk(), byAge, [&](std::int32_t r) { return -rows[static_cast<std::size_t>(r - 1)].age; });
    ASSERT_TRUE(SetOrderToTag("BORN"));
    const auto born = Walk();
    sameKeys(born, byBorn, [&](std::int32_t r) { return julian(rows[static_cast<std::size_t>(r - 1)].born); });
    EXPECT_EQ(WalkBack(), born) << round;
    if (HaveXBaseIndex()) {
      EXPECT_EQ(XBaseRecords(MdxPath(), "BORN"), born) << round;
      ASSERT_TRUE(SetOrderToTag("NAME"));
      EXPECT_EQ(XBaseRecords(MdxPath(), "NAME"), names) << round;
    }
    (void)recs;
  };

  for (int change = 1; change <= 5000; ++change) {
    const unsigned what = rng() % 10;
    if (what < 3) {
      Person p{randomName(), "", double(rng() % 50) - 10, randomDate()};
      rows.push_back(p);
      Add(p);
    } else {
      const std::size_t i = rng() % rows.size();
      Person& p = rows[i];
      if (what < 6) p.name = randomName();
      else if (what < 8) p.age = double(rng() % 50) - 10;
      else p.born = randomDate();
      Go(static_cast<std::int32_t>(i + 1));
      Change(p);
    }
    ASSERT_EQ(ErrorCode, 0) << change << " " << ErrorDetail;
    if (change % 1000 == 0) check(change);
  }
  // keys stay findable
  for (int i = 0; i < 50; ++i) {
    const std::size_t r = rng() % rows.size();
    ASSERT_TRUE(SetOrderToTag("NAME"));
    SetExact(true);
    EXPECT_TRUE(Find(rows[r].name)) << rows[r].name;
    EXPECT_EQ(GetText(fName), Key10(rows[r].name));
    SetExact(false);
  }
  // a rebuild gives the same order of keys
  ASSERT_TRUE(SetOrderToTag("NAME"));
  Reindex();
  check(0);
}

// A table held exclusively keeps index pages in memory and reuses a tag's
// path between changes; a shared one reads every page from the file and
// seeks afresh. The same random appends and key changes on both write the
// same table and index files, byte for byte.
TEST_F(IndexChange, ExclusiveAndSharedChangesWriteTheSameFiles) {
  auto run = [this](bool exclusive, const std::string& file) {
    std::mt19937 rng(7);
    auto name = [&] {
      return std::string(1 + rng() % 8, static_cast<char>('A' + rng() % 20)) + std::to_string(rng() % 1000);
    };
    std::vector<Person> rows;
    for (int i = 0; i < 2000; ++i) rows.push_back({name(), "", double(rng() % 90) - 10, ""});
    const std::string table = OpenPeople(rows, exclusive, file);
    EXPECT_TRUE(MakeIndex({Tag("NAME", "NAME"), Tag("AGE", "AGE", "AGE >= 0", true)}, "")) << ErrorDetail;
    EXPECT_TRUE(SetIndexTo("")) << ErrorDetail;
    for (int change = 0; change < 3000 && !HasFailure(); ++change) {
      const unsigned what = rng() % 10;
      if (!exclusive) Unlock();  // the append lock, or the record lock of the last change
      if (what < 2) {
        if (!exclusive) ALock();
        Add({name(), "", double(rng() % 90) - 10, ""});
        continue;
      }
      Go(static_cast<std::int32_t>(1 + rng() % static_cast<unsigned>(RecCount())));
      Person p{RTrimStr(GetText(fName)), "", 0, ""};
      std::memcpy(&p.age, FieldAddress(fAge), sizeof p.age);
      if (what < 7) p.name = name();
      else p.age = double(rng() % 90) - 10;
      Change(p);
      if (change % 500 == 0) {
        // a walk in between leaves the tags' paths elsewhere
        EXPECT_TRUE(SetOrderToTag(change % 1000 == 0 ? "AGE" : "NAME"));
        Walk();
      }
    }
    Unlock();
    CloseWorkArea();
    return std::make_pair(ReadBytes(table), ReadBytes(MdxPath(file)));
  };
  const auto exclusive = run(true, "alone.dbf");
  const auto shared = run(false, "shared.dbf");
  ASSERT_FALSE(HasFailure());
  EXPECT_GT(exclusive.second.size(), 100000u);
  EXPECT_TRUE(exclusive.first == shared.first) << "the tables differ";
  // the index headers name their tables
  std::string a = exclusive.second, b = shared.second;
  ASSERT_EQ(a.size(), b.size());
  std::memset(a.data() + 4, 0, 16);
  std::memset(b.data() + 4, 0, 16);
  EXPECT_TRUE(a == b) << "the indexes differ";
}

// A second work area on the same shared table sees the first one's appends
// through the semaphore's update counter.
TEST_F(IndexChange, SharedAreasSeeEachOthersChanges) {
  const std::string table = OpenPeople({{"M", "", 1, ""}, {"C", "", 2, ""}}, false);
  ASSERT_TRUE(MakeIndex({Tag("NAME", "NAME")}, "")) << ErrorDetail;
  ASSERT_TRUE(SetIndexTo("")) << ErrorDetail;
  Select(2);
  Use(table + " ALIAS OTHER");
  ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
  ASSERT_TRUE(SetIndexTo("")) << ErrorDetail;
  EXPECT_EQ(RecCount(), 2);  // the header on disk does not count area 1's appends yet
  EXPECT_EQ(Walk(), (std::vector<std::int32_t>{2, 1}));
  Select(1);
  for (int i = 0; i < 100; ++i) Add({"A" + std::to_string(100 + i), "", 3, ""});
  Unlock();
  Select(2);
  EXPECT_EQ(RecCount(), 102);
  const std::vector<std::int32_t> seen = Walk();
  ASSERT_EQ(seen.size(), 102u);
  EXPECT_EQ(seen.front(), 3);
  EXPECT_EQ(seen.back(), 1);
  ASSERT_TRUE(ALock());
  Add({"Z", "", 0, ""});
  ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
  Select(1);
  EXPECT_TRUE(Find("Z"));
  EXPECT_EQ(RecNo(), 103);
}

}  // namespace
}  // namespace ndxtest
