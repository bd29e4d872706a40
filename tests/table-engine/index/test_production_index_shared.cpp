// One shared table and its index changed by two programs: a child process is
// the second program, taking turns with the test through two pipes (or killed
// while it holds the semaphore), and afterwards every key must lead to its
// own record.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Clock.h"
#include "PlatformFile.h"
#include "index/ProductionIndex_internal.h"
#include "table-engine/index/production_index_test_support.h"
#include "base/Utilities.h"

namespace ndxtest {
namespace {

// The second program. The body runs in a child process with the engine as it
// was at the fork (nothing open); it returns its exit code. Turn() hands the
// turn to the other side and waits until it comes back.
class Peer {
 public:
  explicit Peer(const std::function<int(Peer&)>& body) {
    if (::pipe(toChild_) != 0 || ::pipe(toParent_) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      child_ = true;
      WaitTurn();
      ::_exit(body(*this));
    }
  }
  ~Peer() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      Finish();
    }
    for (int fd : {toChild_[0], toChild_[1], toParent_[0], toParent_[1]}) ::close(fd);
  }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  bool Started() const { return pid_ > 0; }
  // Gives the turn to the other side and waits for it to come back; false
  // when the other side is gone.
  bool Turn() {
    const char c = 't';
    if (::write(child_ ? toParent_[1] : toChild_[1], &c, 1) != 1) return false;
    return WaitTurn();
  }
  // Gives the turn to the other side without waiting for it back: from
  // then on both sides run.
  bool Hand() {
    const char c = 't';
    return ::write(child_ ? toParent_[1] : toChild_[1], &c, 1) == 1;
  }
  // Child: gives the turn back without waiting (before it ends).
  void Release() {
    const char c = 'e';
    (void)!::write(toParent_[1], &c, 1);
  }
  // Parent: the child's exit status (-1 when it did not end normally).
  int Finish() {
    int status = 0;
    if (::waitpid(pid_, &status, 0) != pid_) return -1;
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  void Kill() {
    ::kill(pid_, SIGKILL);
    Finish();
  }

 private:
  bool WaitTurn() {
    char c = 0;
    return ::read(child_ ? toChild_[0] : toParent_[0], &c, 1) == 1 && c == 't';
  }
  int toChild_[2] = {-1, -1}, toParent_[2] = {-1, -1};
  pid_t pid_ = -1;
  bool child_ = false, reaped_ = false;
};

class SharedIndex : public IndexTest {
 protected:
  // NAME, a numeric AGE tag and a unique CITY tag limited to positive ages,
  // over a shared table of `rows` records; nothing left open.
  void MakeShared(int rows) {
    MakeShared(rows, {Tag("NAME", "NAME"), Tag("AGE", "AGE"), Tag("CITY", "CITY", "AGE>0", false, true)});
  }
  void MakeShared(int rows, const std::vector<TTagDesc>& tags) {
    table_ = OpenPeople({}, true);
    for (int i = 1; i <= rows; ++i) Add({"S" + std::to_string(10000 + i), "T" + std::to_string(i), 1.0 * i, ""});
    ASSERT_TRUE(MakeIndex(tags, "")) << ErrorDetail;
    CloseAllWorkAreas();
  }
  // Opens the table shared with its index in area 1; false on an error.
  bool OpenShared() {
    Select(1);
    Use(table_);
    return ErrorCode == 0 && SetIndexTo("");
  }
  // Appends records prefix0 .. prefix(n-1) and gives record `change` a new
  // key; false on an error.
  static bool Work(const std::string& prefix, int digit, int first, int n, std::int32_t change) {
    while (!ALock()) ::usleep(1000);
    for (int i = first; i < first + n; ++i) {
      ClearRecord();
      Fill({prefix + std::to_string(10000 + i), prefix + std::to_string(i), 10000.0 + i * 10 + digit, ""});
      Append();
      if (ErrorCode != 0) return false;
    }
    Unlock();
    Go(change);
    while (!RLock()) ::usleep(1000);
    Fill({prefix + "X" + std::to_string(10000 + first), prefix + "X" + std::to_string(first), -1.0 * (first * 10 + digit), ""});
    Replace();
    Unlock();
    return ErrorCode == 0;
  }

  // One program's share of two appending together: records number `from`
  // to `to` - 1 of its own, appended one by one, each under the append lock
  // (Append takes the index's write bracket itself); every third append also
  // gives an older record, from `older` on every third one, a new name. The
  // names run downwards, so a program's latest record comes first in NAME
  // order among its own. Gives what failed, empty when nothing did.
  static std::string AppendOneByOne(const std::string& prefix, int from, int to, std::int32_t older) {
    auto failed = [](const std::string& what, int i) {
      return what + " " + std::to_string(i) + ": " + std::to_string(ErrorCode) + " " + ErrorDetail;
    };
    for (int i = from; i < to; ++i) {
      const std::string number = std::to_string(99999 - i);
      while (!ALock()) ::usleep(500);
      ClearRecord();
      Fill({prefix + number, prefix + number, (prefix == "A" ? 20000.0 : 30000.0) + i, ""});
      Append();
      if (ErrorCode != 0) return failed("append", i);
      Unlock();
      if (i % 3 != 2) continue;
      Go(older + 3 * (i / 3));
      if (ErrorCode != 0) return failed("go before replace", i);
      while (!RLock()) ::usleep(500);
      SetText(fName, prefix + "X" + number);
      Replace();
      if (ErrorCode != 0) return failed("replace", i);
      Unlock();
    }
    return {};
  }

  // Every record's NAME key (and AGE key, where that tag is) finds that
  // record, and each tag holds each record once (the unique CITY tag those
  // with a positive age).
  void ExpectEveryKeyOnItsRecord() {
    Select(1);
    Use(table_ + " EXCLUSIVE");
    ASSERT_TRUE(SetIndexTo("")) << ErrorDetail;
    std::vector<std::string> tags;
    for (int n = 1; n <= TagCount(); ++n) tags.push_back(GetTagName(n));
    const bool hasAge = std::find(tags.begin(), tags.end(), "AGE") != tags.end();
    const std::int32_t count = RecCount();
    int positive = 0;
    for (std::int32_t r = 1; r <= count; ++r) {
      Go(r);
      const std::string name = GetText(fName);
      const double age = work_areas_test::GetSlot<double>(fAge);
      positive += age > 0 ? 1 : 0;
      SetOrderToTag("NAME");
      SetExact(true);
      EXPECT_TRUE(Find(name)) << "record " << r << " " << name;
      EXPECT_EQ(RecNo(), r) << name;
      SetExact(false);
      if (!hasAge) continue;
      SetOrderToTag("AGE");
      EXPECT_TRUE(Find(IntToText(static_cast<std::int64_t>(age), 0))) << "record " << r;
      EXPECT_EQ(RecNo(), r) << age;
    }
    for (const std::string& tag : tags) {
      SetOrderToTag(tag);
      std::vector<std::int32_t> walked = Walk();
      std::sort(walked.begin(), walked.end());
      EXPECT_EQ(walked.size(), static_cast<std::size_t>(tag == "CITY" ? positive : count)) << tag;
      EXPECT_TRUE(std::adjacent_find(walked.begin(), walked.end()) == walked.end()) << tag;
    }
    if (HaveXBaseIndex()) {
      // an outside reader finds every record in each tag once, under its own key
      CloseAllWorkAreas();
      Use(table_ + " EXCLUSIVE");
      const TPeopleRecords records = ReadPeopleRecords();
      const std::vector<TTagItems> items = XBaseAllItems({MdxPath()});
      EXPECT_EQ(items[0].size(), tags.size());
      ExpectTagsHoldTheRecords(records, items[0]);
    }
    CloseAllWorkAreas();
  }

  std::string table_;
};

TEST_F(SharedIndex, TwoProgramsTakingTurnsKeepEveryKeyOnItsRecord) {
  MakeShared(50);
  constexpr int kRounds = 8, kPerRound = 70;
  Peer peer([&](Peer& p) {
    if (!OpenShared()) return 10;
    for (int round = 0; round < kRounds; ++round) {
      if (!Work("C", 2, round * kPerRound, kPerRound, 2 + 2 * round)) return 20 + round;
      if (!p.Turn()) return 30;
    }
    CloseAllWorkAreas();
    p.Release();
    return ErrorCode == 0 ? 0 : 40;
  });
  ASSERT_TRUE(peer.Started());
  ASSERT_TRUE(OpenShared()) << ErrorDetail;
  for (int round = 0; round < kRounds; ++round) {
    ASSERT_TRUE(peer.Turn()) << "round " << round;
    ASSERT_TRUE(Work("P", 1, round * kPerRound, kPerRound, 1 + 2 * round)) << ErrorDetail;
  }
  // the child closes first, then this program
  peer.Turn();
  CloseAllWorkAreas();
  ASSERT_EQ(peer.Finish(), 0);
  ExpectEveryKeyOnItsRecord();
}

// Two programs on one shared table of many records: the second has opened
// its table when the first appends, and opens its index afterwards, when the
// index already names records its count does not reach; then both append
// and rename together. Every operation of both goes through, every record
// of each lands, and every tag holds each record under its own key.
TEST_F(SharedIndex, AnIndexOpenedAfterAnotherProgramAppendedServesItsRecords) {
  constexpr int kRecords = 9900, kAppends = 250, kBeforeOpen = 30;
  MakeShared(kRecords);
  ScopedSemaphoreWait wait(std::chrono::seconds(3));
  const std::string report = Path("second.txt");
  Peer peer([&](Peer& p) {
    Select(1);
    Use(table_);
    if (ErrorCode != 0) {
      p.Release();  // the first program waits no longer
      return 10;
    }
    if (!p.Turn()) return 10;
    // the first program has appended meanwhile
    std::string failed = SetIndexTo("") ? "" : "index open: " + std::to_string(ErrorCode) + " " + ErrorDetail;
    if (!p.Hand()) return 11;  // both go on
    if (failed.empty()) failed = AppendOneByOne("B", 0, kAppends, 2);
    CloseAllWorkAreas();
    if (failed.empty() && ErrorCode != 0) failed = "close: " + std::to_string(ErrorCode) + " " + ErrorDetail;
    WriteBytes(report, failed);
    return failed.empty() ? 0 : 20;
  });
  ASSERT_TRUE(peer.Started());
  ASSERT_TRUE(OpenShared()) << ErrorDetail;
  ASSERT_TRUE(peer.Turn());  // the second program opens its table
  std::string failed = AppendOneByOne("A", 0, kBeforeOpen, 1);
  ASSERT_TRUE(peer.Turn());  // it opens its index, and both go on
  if (failed.empty()) failed = AppendOneByOne("A", kBeforeOpen, kAppends, 1);
  CloseAllWorkAreas();
  EXPECT_EQ(failed, "") << "first program";
  EXPECT_EQ(peer.Finish(), 0) << "second program: " << ReadBytes(report);

  Use(table_ + " EXCLUSIVE");
  const TPeopleRecords records = ReadPeopleRecords();
  CloseAllWorkAreas();
  EXPECT_EQ(records.names.size(), static_cast<std::size_t>(kRecords + 2 * kAppends + 1));
  auto trimmed = [](std::string t) { return t.erase(t.find_last_not_of(' ') + 1); };
  std::vector<std::string> landed;
  for (std::size_t r = kRecords + 1; r < records.names.size(); ++r) landed.push_back(trimmed(records.names[r]));
  std::sort(landed.begin(), landed.end());
  std::vector<std::string> missing;
  for (const std::string prefix : {"A", "B"}) {
    const std::int32_t older = prefix == "A" ? 1 : 2;
    for (int i = 0; i < kAppends; ++i) {
      const std::string number = std::to_string(99999 - i);
      if (!std::binary_search(landed.begin(), landed.end(), prefix + number)) missing.push_back(prefix + number);
      if (i % 3 == 2 && trimmed(records.names[older + 3 * (i / 3)]) != prefix + "X" + number) {
        missing.push_back(prefix + "X" + number);
      }
    }
  }
  ASSERT_TRUE(missing.empty()) << missing.size() << " records or names missing, the first " << missing.front();
  ExpectEveryKeyOnItsRecord();
}

// Two programs on one shared table with three tags: the second gives a few
// records new names and ages over and over; the first switches among the
// tags while it stands on those records, goes to them and changes them too.
// An order switch takes its record as the other program left it, with the
// keys that program wrote: none reports the record missing from the index,
// and afterwards every tag holds each record once under its own key.
TEST_F(SharedIndex, OrderSwitchesBesideAnotherProgramsChangesFindTheirRecords) {
  constexpr int kRecords = 40, kChanged = 2, kOperations = 3000, kMostChanges = 40000;
  MakeShared(kRecords, {Tag("NAME", "NAME"), Tag("CITYNAME", "CITY+NAME"), Tag("AGE", "AGE")});
  ScopedSemaphoreWait wait(std::chrono::seconds(5));
  const std::string report = Path("second.txt"), done = Path("done");
  // Names and ages stay unique: the second program's names begin with B and
  // its ages are even, the first's begin with A and are odd (below 100000).
  auto change = [](const std::string& prefix, int n, double age) {
    SetText(fName, prefix + std::to_string(100000 + n));
    SetSlot<double>(fAge, age);
    Replace();
  };
  Peer peer([&](Peer& p) {
    std::string failed = OpenShared() ? "" : "open: " + std::to_string(ErrorCode) + " " + ErrorDetail;
    p.Hand();  // both go on
    std::mt19937 random(7);
    for (int n = 0; failed.empty() && n < kMostChanges && !std::filesystem::exists(done); ++n) {
      const std::int32_t r = 1 + static_cast<std::int32_t>(random() % kChanged);
      Go(r);
      if (ErrorCode != 0) failed = "go " + std::to_string(r) + ": " + std::to_string(ErrorCode) + " " + ErrorDetail;
      if (!failed.empty() || !RLock()) continue;  // the first program is changing it
      change("B", n, 10000.0 + 2 * n);
      if (ErrorCode != 0) failed = "replace: " + std::to_string(ErrorCode) + " " + ErrorDetail;
      Unlock();
    }
    CloseAllWorkAreas();
    if (failed.empty() && ErrorCode != 0) failed = "close: " + std::to_string(ErrorCode) + " " + ErrorDetail;
    WriteBytes(report, failed);
    return failed.empty() ? 0 : 20;
  });
  ASSERT_TRUE(peer.Started());
  ASSERT_TRUE(OpenShared()) << ErrorDetail;
  ASSERT_TRUE(peer.Turn());  // the second program has its index open
  const char* const tags[] = {"CITYNAME", "AGE", "NAME"};
  std::mt19937 random(11);
  int switches = 0, failedSwitches = 0;
  std::string firstFailure, otherFailure;
  for (int n = 0; n < kOperations && otherFailure.empty(); ++n) {
    if (n % 3 != 0) {
      ++switches;
      SetOrderToTag(tags[switches % 3]);
      if (ErrorCode != 0 && failedSwitches++ == 0) firstFailure = std::to_string(ErrorCode) + " " + ErrorDetail;
      continue;
    }
    const std::int32_t r = 1 + static_cast<std::int32_t>(random() % kChanged);
    Go(r);
    if (ErrorCode != 0) otherFailure = "go: " + std::to_string(ErrorCode) + " " + ErrorDetail;
    if (!otherFailure.empty() || !RLock()) continue;  // the second program is changing it
    change("A", n, 10001.0 + 2 * n);
    if (ErrorCode != 0) otherFailure = "replace: " + std::to_string(ErrorCode) + " " + ErrorDetail;
    Unlock();
  }
  WriteBytes(done, "");
  CloseAllWorkAreas();
  EXPECT_EQ(failedSwitches, 0) << "of " << switches << " order switches; the first: " << firstFailure;
  EXPECT_EQ(otherFailure, "");
  EXPECT_EQ(peer.Finish(), 0) << "second program: " << ReadBytes(report);
  ExpectEveryKeyOnItsRecord();
}

// Another program's appends split the root of the tags while this one
// stands on the record with the highest keys: going to it again, or
// switching the order there, follows the tags from their new roots.
TEST_F(SharedIndex, MovesAfterAnotherProgramSplitTheRootFollowTheNewRoot) {
  constexpr int kRecords = 60;  // one leaf holds 63 keys of ten bytes
  struct Case {
    const char* what;
    std::function<void()> move;
  };
  const Case cases[] = {
      {"going to the record again", [] { Go(kRecords); }},
      {"switching the order", [] { Set_Order_To(2); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MakeShared(kRecords);
    Peer peer([&](Peer& p) {
      if (!OpenShared()) return 10;
      while (!ALock()) ::usleep(500);
      for (int i = 1; i <= 10; ++i) {
        ClearRecord();
        Fill({"S" + std::to_string(20000 + i), "U" + std::to_string(i), 1000.0 + i, ""});
        Append();
        if (ErrorCode != 0) return 20 + i;
      }
      CloseAllWorkAreas();
      p.Release();
      return ErrorCode == 0 ? 0 : 40;
    });
    ASSERT_TRUE(peer.Started());
    ASSERT_TRUE(OpenShared()) << ErrorDetail;
    Go(kRecords);
    ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
    peer.Turn();  // it appends, then ends
    ASSERT_EQ(peer.Finish(), 0);
    c.move();
    EXPECT_EQ(ErrorCode, 0) << ErrorDetail;
    EXPECT_EQ(RecNo(), kRecords);
    Skip(1);
    EXPECT_EQ(ErrorCode, 0) << ErrorDetail;
    EXPECT_EQ(RecNo(), kRecords + 1) << "the first appended comes next";
    CloseAllWorkAreas();
    ExpectEveryKeyOnItsRecord();
  }
}

// Another program appends records whose names come first while this one
// has the table open: whatever this program did meanwhile (opened only the
// table, its index afterwards; changed a record with its index open; had
// the index open on the table while it was empty; walked in natural order),
// its seeks, its top and its walks reach those records, the first key
// naming the first of them or a later one.
TEST_F(SharedIndex, RecordsAnotherProgramAppendedAreReachedThroughTheIndex) {
  auto name = [] {
    std::string t = GetText(fName);
    return t.erase(t.find_last_not_of(' ') + 1);
  };
  auto openIndexAfter = [&name] {
    EXPECT_TRUE(SetIndexTo("")) << ErrorCode << " " << ErrorDetail;
    EXPECT_EQ(name(), "A1") << "the record the index opens on";
  };
  struct Case {
    const char* what;
    int records;  // when this program opened the table
    std::function<void()> before, after;
    bool natural;
  };
  const Case cases[] = {
      {"the index opened after the appends", 20, [this] { Use(table_); }, openIndexAfter, false},
      {"the index opened after the appends to an empty table", 0, [this] { Use(table_); }, openIndexAfter, false},
      {"a record changed after the appends", 20, [this] { ASSERT_TRUE(OpenShared()) << ErrorDetail; },
       [] {
         Go(5);
         ASSERT_TRUE(RLock());
         SetText(fName, "S5X");
         Replace();
         EXPECT_EQ(ErrorCode, 0) << ErrorDetail;
         Unlock();
       },
       false},
      {"the index open on the empty table", 0, [this] { ASSERT_TRUE(OpenShared()) << ErrorDetail; }, [] {}, false},
      {"the index open in natural order", 20,
       [this] {
         ASSERT_TRUE(OpenShared()) << ErrorDetail;
         Set_Order_To(0);
       },
       [] {}, true},
  };
  for (const Case& c : cases) {
    for (const bool firstKeyFirst : {true, false}) {
      SCOPED_TRACE(std::string(c.what) +
                   (firstKeyFirst ? ", the first appended first in order" : ", the last appended first in order"));
      MakeShared(c.records);
      Select(1);
      c.before();
      if (HasFatalFailure()) return;
      Select(2);
      Use(table_ + " ALIAS OTHER");
      ASSERT_TRUE(SetIndexTo("")) << ErrorDetail;
      ASSERT_TRUE(ALock());
      for (const char* n : firstKeyFirst ? std::vector<const char*>{"A1", "A2", "A3"}
                                         : std::vector<const char*>{"A3", "A2", "A1"}) {
        Add({n, n, 500, ""});
      }
      Unlock();
      Select(1);
      ErrorCode = 0;
      c.after();
      if (!c.natural) {
        SetExact(true);
        EXPECT_TRUE(Find("A2")) << ErrorDetail;
        EXPECT_EQ(RecNo(), c.records + 2);
        EXPECT_FALSE(dEOF());
        SetExact(false);
        GoTop();
        EXPECT_EQ(ErrorCode, 0) << ErrorDetail;
        EXPECT_EQ(name(), "A1");
      }
      const std::vector<std::int32_t> walked = Walk();
      EXPECT_EQ(ErrorCode, 0) << ErrorDetail;
      EXPECT_EQ(walked.size(), static_cast<std::size_t>(c.records + 3));
      const std::int32_t first = c.natural ? 1 : c.records + (firstKeyFirst ? 1 : 3);
      EXPECT_EQ(walked.empty() ? 0 : walked.front(), first);
      CloseAllWorkAreas();
    }
  }
}

// Closing a shared index writes a tag header changed and not yet written
// only with the index file's first byte locked (another program holding it
// means no write and the lock failure reported), and never the file header.
TEST_F(SharedIndex, ClosingWritesAChangedTagHeaderUnderTheFirstByteOnly) {
  MakeShared(20);
  const std::string mdx = MdxPath();
  auto changeUnwritten = [] {
    ProductionIndex::TTag* t = ProductionIndex::ControllingTag();
    t->Header[246] = 1;  // as if a change had not reached the file yet
    t->HeaderChanged = true;
    TIndexBlock* b = ProductionIndex::CurrentBlock();
    b->Index.Header[44] = 99;
    b->Index.HeaderChanged = true;
  };
  const std::string before = ReadBytes(mdx);
  const std::size_t nameHeader = Le32(before, 512 + 32) * 512;
  ASSERT_EQ(before[nameHeader + 246], 0);
  {
    PlatformFile other;
    ASSERT_EQ(other.Open(mdx, fmOpenReadWrite | fmShareDenyNone), ioOk);
    ASSERT_EQ(other.LockRange(0, 1), ioOk);
    ASSERT_TRUE(OpenShared()) << ErrorDetail;
    changeUnwritten();
    CloseIndex();
    EXPECT_EQ(ErrorCode, ioLockViolation);
    EXPECT_NE(ErrorDetail.find("Could not lock index for writing anchor node " + mdx + " [tag: NAME]"),
              std::string::npos)
        << ErrorDetail;
    EXPECT_TRUE(ReadBytes(mdx) == before);
  }
  ASSERT_TRUE(SetIndexTo("")) << ErrorDetail;
  changeUnwritten();
  CloseIndex();
  EXPECT_EQ(ErrorCode, 0) << ErrorDetail;
  const std::string after = ReadBytes(mdx);
  EXPECT_EQ(after[nameHeader + 246], 1);
  EXPECT_TRUE(after.substr(0, 2048) == before.substr(0, 2048)) << "the file header was written";
  CloseAllWorkAreas();
}

// Each call of the tick counter moves it on by a second: a writer that has
// to wait for the semaphore gives up at once with its time-out.
class SteppingClock : public Clock {
 public:
  std::uint64_t TickMs() const override { return ticks_ += 1000; }

 private:
  mutable std::uint64_t ticks_ = 0;
};

// A program killed while logged in (counted as a reader, or holding the
// writer's semaphore) leaves its counts in the semaphore file; the next
// writer finds nobody alive behind them and does not wait for them.
TEST_F(SharedIndex, KilledProgramCostsTheNextWriterNoWait) {
  struct Case {
    const char* what;
    bool writerLoggedInFirst;
    int hold;  // 0 logged in only, 1 reading, 2 writing
  };
  const Case cases[] = {
      {"killed while logged in", false, 0},
      {"killed while reading", false, 1},
      {"killed while writing", false, 2},
      {"killed while reading, the writer logged in before it", true, 1},
      {"killed while writing, the writer logged in before it", true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MakeShared(20);
    {
      // forked before anything is open, so the two programs share no handle
      Peer peer([&](Peer& p) {
        if (!OpenShared()) return 10;
        if (c.hold == 1) SetReadSemaphoreProc(true);
        if (c.hold == 2) SetLockSemaphoreProc(true);
        p.Turn();  // never comes back: killed
        return 0;
      });
      ASSERT_TRUE(peer.Started());
      if (c.writerLoggedInFirst) {
        ASSERT_TRUE(OpenShared()) << ErrorDetail;
      }
      ASSERT_TRUE(peer.Turn());
      peer.Kill();
    }
    const std::string sem = Path("people.@S@");
    EXPECT_NE(ReadBytes(sem)[0], 0) << "the killed program's count stays behind";
    if (!c.writerLoggedInFirst) {
      ASSERT_TRUE(OpenShared()) << ErrorDetail;
    }
    auto previous = SetClock(std::make_shared<SteppingClock>());
    EXPECT_TRUE(Work("W", 3, 0, 5, 2)) << ErrorCode << " " << ErrorDetail;
    SetClock(previous);
    EXPECT_EQ(ReadBytes(sem).substr(0, 2), std::string("\x01\x00", 2));
    CloseAllWorkAreas();
    EXPECT_FALSE(std::filesystem::exists(sem));
    ExpectEveryKeyOnItsRecord();
  }
}

// A record whose keys cannot be added is not appended, and a record whose
// keys cannot follow is not rewritten: the table never holds what its index
// lacks.
TEST_F(SharedIndex, RecordWhoseKeysCannotBeWrittenIsNotWritten) {
  struct Case {
    const char* what;
    std::uint16_t code;
    double age;  // of the new values
  };
  const Case cases[] = {
      {"another program keeps reading the index", 1202, 7},
      {"the key cannot be made (division by zero)", 358, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    table_ = OpenPeople({}, true);
    for (int i = 1; i <= 300; ++i) Add({"S" + std::to_string(10000 + i), "", 1.0 * i, ""});
    ASSERT_TRUE(MakeIndex({Tag("NAME", "NAME"), Tag("INV", "100/AGE")}, "")) << ErrorDetail;
    CloseAllWorkAreas();
    ASSERT_TRUE(OpenShared()) << ErrorDetail;
    std::shared_ptr<Clock> previous;
    if (c.code == 1202) {
      Select(2);
      Use(table_ + " ALIAS READER");
      ASSERT_TRUE(SetIndexTo("")) << ErrorDetail;
      SetReadSemaphoreProc(true);
      Select(1);
      previous = SetClock(std::make_shared<SteppingClock>());
    }
    const std::string before = ReadBytes(table_);
    ASSERT_TRUE(ALock());
    ClearRecord();
    Fill({"NEW", "", c.age, ""});
    Append();
    EXPECT_EQ(ErrorCode, c.code) << ErrorDetail;
    EXPECT_EQ(RecCount(), 300);
    EXPECT_EQ(ReadBytes(table_), before);
    Unlock();
    Go(5);
    RLock();
    Fill({"CHANGED", "", c.age, ""});
    Replace();
    EXPECT_EQ(ErrorCode, c.code) << ErrorDetail;
    Unlock();
    // the changed record stays as stored, where its keys say
    EXPECT_EQ(ReadBytes(table_), before);
    if (c.code == 1202) {
      SetClock(previous);
      Select(2);
      SetReadSemaphoreProc(false);
      Select(1);
    }
    CloseAllWorkAreas();
    ExpectEveryKeyOnItsRecord();
  }
}

}  // namespace
}  // namespace ndxtest
