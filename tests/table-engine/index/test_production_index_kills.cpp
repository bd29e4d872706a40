// Programs that end part way, as a kill ends them, while they open or change
// a shared table and its index: whoever comes next finds every tag holding
// each record once under its own key (as Perl's XBase::Index reads them),
// and a semaphore file that its maker left empty stands in nobody's way. An
// area whose index could not be opened changes no record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "PlatformFile.h"
#include "common/FileStops.h"
#include "table-engine/index/production_index_test_support.h"

namespace ndxtest {
namespace {

using orvane_test::FileStop;

class KilledWriters : public IndexTest {
 protected:
  static constexpr int kRecords = 62;  // two more fill a NAME or AGE leaf (63 keys) and split it

  // NAME, a numeric AGE tag and a unique CITY tag for positive ages; the
  // files as made are kept to start each run from.
  void MakeFixture() {
    table_ = OpenPeople({}, true);
    for (int i = 1; i <= kRecords; ++i) Add({"S" + std::to_string(100 + i), "T" + std::to_string(i), 1.0 * i, ""});
    ASSERT_TRUE(MakeIndex({Tag("NAME", "NAME"), Tag("AGE", "AGE"), Tag("CITY", "CITY", "AGE>0", false, true)}, ""))
        << ErrorDetail;
    CloseAllWorkAreas();
    dbf_ = ReadBytes(table_);
    mdx_ = ReadBytes(MdxPath());
  }
  void Restore() {
    WriteBytes(table_, dbf_);
    WriteBytes(MdxPath(), mdx_);
    std::filesystem::remove(Path("people.@S@"));
  }

  // Opens the table (shared, or exclusively) with its index in `area`;
  // false on an error.
  bool OpenShared(int area, bool exclusive = false) {
    Select(area);
    Use(table_ + (area == 1 ? "" : " ALIAS W") + (exclusive ? " EXCLUSIVE" : ""));
    return ErrorCode == 0 && SetIndexTo("");
  }


 public:
  // The writers, run in a child process in area 2: two appended records
  // (the second splits the NAME and AGE leaves), or record 5 given a new
  // name, age and city. A failure throws.
  static void Check(bool ok) {
    if (!ok || ErrorCode != 0) throw ErrorCode;
  }
  void AppendTwo() { AppendTwoTo(false); }
  void AppendTwoHeld() { AppendTwoTo(true); }
  void ChangeFifth() { ChangeFifthOf(false); }
  void ChangeFifthHeld() { ChangeFifthOf(true); }
  void AppendTwoTo(bool exclusive) {
    Check(OpenShared(2, exclusive));
    Check(ALock());
    for (int i = 0; i < 2; ++i) {
      ClearRecord();
      Fill({"A" + std::to_string(i), "N" + std::to_string(i), 500.0 + i, ""});
      Append();
      Check(true);
    }
    Unlock();
  }
  void ChangeFifthOf(bool exclusive) {
    Check(OpenShared(2, exclusive));
    Go(5);
    Check(RLock());
    Fill({"B5", "M5", 0.5, ""});
    Replace();
    Check(true);
    Unlock();
  }


 protected:
  // What a stop left, to be checked with the others in one run of Perl: the
  // records as the next program sees them and a copy of the table and its
  // index (under their own names, in a folder of the stop's own).
  struct TStopLeft {
    std::string where;
    TPeopleRecords records;
    std::string mdx;
  };

  // The records are those a program sees that holds the table exclusively
  // (the count in its header) or shares it (every record in the file).
  void Keep(const std::string& where, bool exclusive = false) {
    SCOPED_TRACE(where);
    TStopLeft left;
    left.where = where;
    Select(1);
    Use(table_ + (exclusive ? " EXCLUSIVE" : ""));
    ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
    left.records = ReadPeopleRecords();
    CloseWorkArea();
    const std::filesystem::path folder = kept_.path() / std::to_string(++keptCount_);
    std::filesystem::create_directories(folder);
    const std::filesystem::path mdx = MdxPath();
    std::filesystem::copy_file(table_, folder / std::filesystem::path(table_).filename());
    std::filesystem::copy_file(mdx, folder / mdx.filename());
    left.mdx = (folder / mdx.filename()).string();
    left_.push_back(std::move(left));
  }

  // Each tag of each index kept holds every record it should once: NAME and
  // AGE all records, CITY those with a positive age; the character keys are
  // the records' fields and AGE runs in the order of the ages. Stops at the
  // first stop that fails.
  void ExpectTagsWhole() {
    std::vector<std::string> mdxs;
    for (const TStopLeft& left : left_) mdxs.push_back(left.mdx);
    const std::vector<TTagItems> read = XBaseAllItems(mdxs);
    for (std::size_t s = 0; s < left_.size(); ++s) {
      const TStopLeft& left = left_[s];
      ExpectWhole(left, read[s]);
      if (HasFatalFailure() || HasNonfatalFailure()) break;
    }
    left_.clear();
  }

  static void ExpectWhole(const TStopLeft& left, const TTagItems& items) {
    SCOPED_TRACE(left.where);
    ASSERT_EQ(items.size(), 3u) << "tags read: " << items.size();
    ExpectTagsHoldTheRecords(left.records, items);
  }

  orvane_test::TempDir kept_{"kills_kept"};
  int keptCount_ = 0;
  std::vector<TStopLeft> left_;
  std::string table_, dbf_, mdx_;
};

// The writers stopped part way: appending two records or changing the
// fifth, on a table shared or held exclusively.
struct TWriter {
  const char* name;
  void (KilledWriters::*run)();
  bool exclusive;  // only a program that opens afterwards can follow it
};
const TWriter kWriters[] = {{"append", &KilledWriters::AppendTwo, false},
                            {"replace", &KilledWriters::ChangeFifth, false},
                            {"append, table held exclusively", &KilledWriters::AppendTwoHeld, true},
                            {"replace, table held exclusively", &KilledWriters::ChangeFifthHeld, true}};

// How the next program meets what a killed writer left.
enum class TNext {
  Opens,    // it opens the index afterwards
  Writes,   // it was logged in before, and appends and replaces a record afterwards
  Reads,    // it was logged in before, and walks each tag afterwards
};

TEST_F(KilledWriters, EveryStopOfAWriterLeavesWholeTags) {
  if (!HaveXBaseIndex()) GTEST_SKIP() << "Perl XBase::Index is not installed";
  MakeFixture();
  const std::pair<TNext, const char*> nexts[] = {
      {TNext::Opens, "opens after"}, {TNext::Writes, "writes after"}, {TNext::Reads, "reads after"}};
  for (const TWriter& w : kWriters) {
    for (const auto& [next, nextName] : nexts) {
      if (w.exclusive && next != TNext::Opens) continue;
      int stops = 0;
      for (int k = 1; k < 400; ++k) {
        const std::string where = std::string(w.name) + ", next program " + nextName + ", stop " + std::to_string(k);
        Restore();
        if (next != TNext::Opens) {
          ASSERT_TRUE(OpenShared(1)) << where << ": " << ErrorDetail;
        }
        const FileStop::TOutcome outcome = FileStop::KillAt(k, Path(""), [&] { (this->*w.run)(); });
        ASSERT_NE(outcome, FileStop::TOutcome::Threw) << where;
        if (next == TNext::Opens) {
          // after a writer that held the table, a program that holds it too
          ASSERT_TRUE(OpenShared(1, w.exclusive)) << where << ": " << ErrorDetail;
        } else if (next == TNext::Writes) {
          Select(1);
          ASSERT_TRUE(ALock()) << where;
          ClearRecord();
          Fill({"P", "P", 900, ""});
          Append();
          ASSERT_EQ(ErrorCode, 0) << where << ": " << ErrorDetail;
          Unlock();
          // the record the replacing writer was changing, changed again
          Go(5);
          ASSERT_TRUE(RLock()) << where;
          Fill({"Q5", "Q5", 5.5, ""});
          Replace();
          ASSERT_EQ(ErrorCode, 0) << where << ": " << ErrorDetail;
          Unlock();
        } else {
          Select(1);
          for (const char* tag : {"NAME", "AGE", "CITY"}) {
            ASSERT_TRUE(SetOrderToTag(tag)) << where << ": " << ErrorDetail;
            Walk();
            ASSERT_EQ(ErrorCode, 0) << where << ": " << ErrorDetail;
          }
        }
        CloseAllWorkAreas();
        Keep(where, w.exclusive);
        if (HasFatalFailure()) return;
        if (outcome == FileStop::TOutcome::Finished) break;
        ++stops;
      }
      EXPECT_GT(stops, 5) << w.name << ", " << nextName;
    }
  }
  ExpectTagsWhole();
}

// The same writers on a full disk, failing at each of their file changes in
// turn: the failed change is refused or taken back, and the next program
// that opens the index finds whole tags.
TEST_F(KilledWriters, EveryFailedWriteOfAWriterLeavesWholeTags) {
  if (!HaveXBaseIndex()) GTEST_SKIP() << "Perl XBase::Index is not installed";
  MakeFixture();
  for (const TWriter& w : kWriters) {
    int failures = 0;
    for (int k = 1; k < 400; ++k) {
      const std::string where = std::string(w.name) + ", full disk at change " + std::to_string(k);
      Restore();
      const FileStop::TOutcome outcome = FileStop::FailAt(k, Path(""), [&] { (this->*w.run)(); });
      CloseAllWorkAreas();
      ASSERT_TRUE(OpenShared(1, w.exclusive)) << where << ": " << ErrorDetail;
      CloseAllWorkAreas();
      Keep(where, w.exclusive);
      if (HasFatalFailure()) return;
      if (outcome != FileStop::TOutcome::Stopped) break;
      ++failures;
    }
    EXPECT_GT(failures, 5) << w.name;
  }
  ExpectTagsWhole();
}

// A semaphore file that its maker left shorter than its record (ended
// between creating and writing it) reads as nobody logged in: the index
// opens, a record appended gets its keys, and the file goes with the last
// program out.
TEST_F(KilledWriters, ShortSemaphoreFileReadsAsNobodyLoggedIn) {
  MakeFixture();
  for (const std::string& left : {std::string(), std::string("\x01", 1), std::string("\x02\x01\x05", 3)}) {
    SCOPED_TRACE("semaphore file of " + std::to_string(left.size()) + " bytes");
    Restore();
    WriteBytes(Path("people.@S@"), left);
    ASSERT_TRUE(OpenShared(1)) << ErrorCode << " " << ErrorDetail;
    EXPECT_EQ(ReadBytes(Path("people.@S@")).substr(0, 2), std::string("\x01\x00", 2));
    ASSERT_TRUE(ALock());
    ClearRecord();
    Fill({"NEW", "NEW", 77, ""});
    Append();
    ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
    SetExact(true);
    EXPECT_TRUE(Find("NEW"));
    EXPECT_EQ(RecNo(), kRecords + 1);
    SetExact(false);
    CloseAllWorkAreas();
    EXPECT_FALSE(std::filesystem::exists(Path("people.@S@")));
  }
}

// While an area's index could not be opened, no record of its table
// changes: appending and replacing are refused and the table stays as it
// was; once the index opens, changes go ahead with their keys. A damaged
// index, which is built anew before it serves again, holds nothing back.
TEST_F(KilledWriters, NoChangeWhileTheIndexCannotBeOpened) {
  MakeFixture();
  struct Case {
    const char* what;
    std::function<void()> spoil, mend;
  };
  PlatformFile holder;
  const Case cases[] = {
      {"another program holds the index file for itself",
       [&] { ASSERT_EQ(holder.Open(MdxPath(), fmOpenReadWrite | fmShareExclusive), ioOk); },
       [&] { holder.Close(); }},
      {"another program keeps the table locked for the semaphore",
       [&] {
         ASSERT_EQ(holder.Open(table_, fmOpenRead | fmShareDenyNone), ioOk);
         ASSERT_EQ(holder.LockRange(0x40000000, 1), ioOk);
       },
       [&] { holder.Close(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Restore();
    c.spoil();
    Select(1);
    Use(table_);
    ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
    EXPECT_FALSE(SetIndexTo(""));
    EXPECT_NE(ErrorCode, 0);
    ASSERT_TRUE(ALock());
    ClearRecord();
    Fill({"NEW", "NEW", 77, ""});
    Append();
    EXPECT_EQ(ErrorCode, 221) << ErrorDetail;
    EXPECT_NE(ErrorDetail.find("[APPEND]"), std::string::npos) << ErrorDetail;
    Unlock();
    Go(5);
    ASSERT_TRUE(RLock());
    Fill({"CHANGED", "", 5, ""});
    Replace();
    EXPECT_EQ(ErrorCode, 221) << ErrorDetail;
    Unlock();
    EXPECT_EQ(ReadBytes(table_), dbf_);
    c.mend();
    ASSERT_TRUE(SetIndexTo("")) << ErrorDetail;
    ASSERT_TRUE(ALock());
    ClearRecord();
    Fill({"NEW", "NEW", 77, ""});
    Append();
    EXPECT_EQ(ErrorCode, 0) << ErrorDetail;
    Unlock();
    CloseAllWorkAreas();
    if (HaveXBaseIndex()) {
      Keep(c.what);
      ExpectTagsWhole();
    }
  }
  Restore();
  std::string damaged = mdx_;
  damaged[28] = 0;  // no tags
  WriteBytes(MdxPath(), damaged);
  Select(1);
  Use(table_);
  EXPECT_FALSE(SetIndexTo(""));
  EXPECT_EQ(ErrorCode, 222) << ErrorDetail;
  ASSERT_TRUE(ALock());
  ClearRecord();
  Fill({"NEW", "NEW", 77, ""});
  Append();
  EXPECT_EQ(ErrorCode, 0) << ErrorDetail;
  EXPECT_EQ(RecCount(), kRecords + 1);
  CloseAllWorkAreas();
}

}  // namespace
}  // namespace ndxtest
