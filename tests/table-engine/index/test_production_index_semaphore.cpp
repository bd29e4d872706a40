// The index semaphore file between work areas sharing a table: login
// counts, readers, the writer's wait and the update counter.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Clock.h"
#include "PlatformFile.h"
#include "common/PlantedLinks.h"
#include "index/ProductionIndex_internal.h"
#include "table-engine/index/production_index_test_support.h"

namespace ndxtest {
namespace {

class IndexSemaphore : public IndexTest {
 protected:
  // Table and index in area 1, shared; the same in area 2.
  void OpenTwice() {
    table_ = OpenPeople({{"M", "", 1, ""}, {"C", "", 2, ""}}, false);
    Unlock();
    ASSERT_TRUE(MakeIndex({Tag("NAME", "NAME")}, "")) << ErrorDetail;
    ASSERT_TRUE(SetIndexTo("")) << ErrorDetail;
    Select(2);
    Use(table_ + " ALIAS OTHER");
    ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
    ASSERT_TRUE(SetIndexTo("")) << ErrorDetail;
    Select(1);
  }
  std::string SemFile() const { return Path("people.@S@"); }
  // The last leaf of the first tag (of a root with more than one) counts
  // more keys than a page holds.
  static void DamageTheLastLeaf(std::string& mdx) {
    const std::size_t header = Le32(mdx, 512 + 32) * 512;
    const std::size_t root = Le32(mdx, header) * 512;
    const std::size_t itemLength = Le16(mdx, header + 18);
    const std::size_t lastLeaf = Le32(mdx, root + 8 + itemLength * Le16(mdx, root)) * 512;
    ASSERT_NE(lastLeaf, Le32(mdx, root + 8) * 512) << "one leaf only";
    mdx[lastLeaf] = static_cast<char>(30000 & 0xFF);
    mdx[lastLeaf + 1] = static_cast<char>(30000 >> 8);
  }
  // "N000" to "N199": enough keys for a tag of more than one leaf.
  static std::vector<Person> TwoHundredNames() {
    std::vector<Person> rows;
    for (int i = 0; i < 200; ++i) {
      const std::string number = std::to_string(i);
      rows.push_back({"N" + std::string(3 - number.size(), '0') + number, "C", double(i), ""});
    }
    return rows;
  }
  std::string Record() const { return ReadBytes(SemFile()); }

  std::string table_;
};

TEST_F(IndexSemaphore, TwoOpensCountTwoAndTheLastOutErasesTheFile) {
  OpenTwice();
  ASSERT_TRUE(std::filesystem::exists(SemFile()));
  EXPECT_EQ(Record(), std::string("\x02\x00\x00\x00", 4));
  EXPECT_EQ(SemaphoreFileName(), SemFile());
  Select(2);
  CloseIndex();
  EXPECT_EQ(Record()[0], 1);
  Select(1);
  CloseWorkArea();
  EXPECT_FALSE(std::filesystem::exists(SemFile()));
}

TEST_F(IndexSemaphore, StaleFileOfAnEarlierDayStartsAfresh) {
  OpenPeople({{"M", "", 1, ""}}, false);
  Unlock();
  ASSERT_TRUE(MakeIndex({Tag("NAME", "NAME")}, ""));
  WriteBytes(SemFile(), std::string("\x03\x05\x07\x00", 4));
  std::filesystem::last_write_time(SemFile(), std::filesystem::file_time_type::clock::now() - std::chrono::hours(48));
  ASSERT_TRUE(SetIndexTo("")) << ErrorDetail;
  EXPECT_EQ(Record(), std::string("\x01\x00\x00\x00", 4));
}

TEST_F(IndexSemaphore, ExclusiveTableMakesNoFile) {
  OpenPeople({{"M", "", 1, ""}});
  ASSERT_TRUE(MakeIndex({Tag("NAME", "NAME")}, ""));
  ASSERT_TRUE(SetIndexTo(""));
  Add({"A", "", 1, ""});
  Walk();
  EXPECT_FALSE(std::filesystem::exists(SemFile()));
}

TEST_F(IndexSemaphore, ReadersNestAndUnbalancedCallsAreRefused) {
  OpenTwice();
  SetReadSemaphoreProc(true);
  EXPECT_EQ(Record()[1], 1);
  SetReadSemaphoreProc(true);
  Select(2);
  SetReadSemaphoreProc(true);
  EXPECT_EQ(Record()[1], 2);
  SetReadSemaphoreProc(false);
  Select(1);
  SetReadSemaphoreProc(false);
  EXPECT_EQ(Record()[1], 1);
  SetReadSemaphoreProc(false);
  EXPECT_EQ(Record()[1], 0);
  SetReadSemaphoreProc(false);
  EXPECT_EQ(ErrorCode, 254);
  EXPECT_NE(ErrorDetail.find("Non-symmetrical Lock-Unlock [SetReadSemaphoreProc]"), std::string::npos);
  SetLockSemaphoreProc(false);
  EXPECT_EQ(ErrorCode, 254);
}

TEST_F(IndexSemaphore, WritesCountAndOnlyOthersReread) {
  OpenTwice();
  ASSERT_TRUE(ALock());
  Add({"A", "", 3, ""});
  Add({"B", "", 4, ""});
  Unlock();
  EXPECT_EQ(Record(), std::string("\x02\x00\x02\x00", 4));
  SetReadSemaphoreProc(true);
  EXPECT_FALSE(IndexChangedByOthers());  // its own writes
  SetReadSemaphoreProc(false);
  Select(2);
  SetReadSemaphoreProc(true);
  EXPECT_TRUE(IndexChangedByOthers());
  EXPECT_FALSE(IndexChangedByOthers());  // once
  SetReadSemaphoreProc(false);
  RecCount();
  EXPECT_EQ(Walk(), (std::vector<std::int32_t>{3, 4, 2, 1}));
}

// A record whose key the index truly lacks (a program that left the index
// alone changed its name) is still an error when the order switches, with
// the error code alone or raised; either way the switch counts itself out of
// the index's readers, so other programs' writes do not wait for it.
TEST_F(IndexSemaphore, OrderSwitchOnARecordTheIndexLacksIsAnErrorAndLeavesNoReader) {
  for (const bool raise : {false, true}) {
    SCOPED_TRACE(raise ? "raised" : "error code only");
    table_ = OpenPeople({{"M", "", 1, ""}, {"C", "", 2, ""}}, false);
    Unlock();
    ASSERT_TRUE(MakeIndex({Tag("NAME", "NAME"), Tag("AGE", "AGE")}, "")) << ErrorDetail;
    ASSERT_TRUE(SetIndexTo("")) << ErrorDetail;
    Go(1);
    Select(3);
    Use(table_ + " ALIAS WITHOUTINDEX");
    Go(1);
    ASSERT_TRUE(RLock());
    SetText(fName, "Z");
    Replace();
    ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
    Unlock();
    Select(1);
    SetErrorCheck(raise);
    SetRaiseMode(raise);
    std::string raised;
    try {
      Set_Order_To(2);
    } catch (const EQuarzelError& e) {
      raised = e.what();
    }
    SetErrorCheck(false);
    SetRaiseMode(false);
    EXPECT_EQ(ErrorCode, 212);
    const std::string detail = "Record with key: \"Z\" not in index: " + MdxPath() + " [tag: NAME]. [SyncIndex-2]";
    EXPECT_NE((raise ? raised : ErrorDetail).find(detail), std::string::npos) << raised << ErrorDetail;
    EXPECT_EQ(Record()[1], 0) << "readers";
    CloseAllWorkAreas();
  }
}

// Another program renames the record this one stands on: the next move in
// key order goes on from where the record's new name puts it (the record is
// read again with the other program's keys), not from its old name, which
// the index no longer holds.
TEST_F(IndexSemaphore, MoveAfterAnotherProgramChangedTheRecordGoesOnFromItsNewKey) {
  struct Case {
    const char* what;
    std::int32_t skip, lands;
  };
  const Case cases[] = {
      {"forward", 1, 3},
      {"back", -1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OpenTwice();  // M is record 1, C record 2
    ASSERT_TRUE(ALock());
    Add({"P", "", 3, ""});
    Unlock();
    Go(2);
    Select(2);
    Go(2);
    ASSERT_TRUE(RLock());
    SetText(fName, "N");  // NAME order: C, M, P becomes M, N, P
    Replace();
    ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
    Unlock();
    Select(1);
    Skip(c.skip);
    EXPECT_EQ(ErrorCode, 0) << ErrorDetail;
    EXPECT_EQ(RecNo(), c.lands);
    CloseAllWorkAreas();
  }
}

// Each call of the tick counter moves it on by a second.
class SteppingClock : public Clock {
 public:
  std::uint64_t TickMs() const override { return ticks_ += 1000; }

 private:
  mutable std::uint64_t ticks_ = 0;
};

TEST_F(IndexSemaphore, WriterTimesOutWhileAnotherReads) {
  OpenTwice();
  Select(2);
  SetReadSemaphoreProc(true);
  Select(1);
  auto previous = SetClock(std::make_shared<SteppingClock>());
  SetLockSemaphoreProc(true);
  SetClock(previous);
  EXPECT_EQ(ErrorCode, 1202);
  EXPECT_NE(ErrorDetail.find("100 second timeout, cannot read: " + SemFile()), std::string::npos) << ErrorDetail;
  EXPECT_NE(ErrorDetail.find("then delete " + SemFile()), std::string::npos);
  ErrorCode = 0;
  SetLockSemaphoreProc(false);  // the failed lock's unlock balances it
  EXPECT_EQ(ErrorCode, 0) << ErrorDetail;
  Select(2);
  SetReadSemaphoreProc(false);
  Select(1);
  SetLockSemaphoreProc(true);
  EXPECT_EQ(ErrorCode, 0) << ErrorDetail;
  EXPECT_EQ(Record()[1], 1);
  SetLockSemaphoreProc(false);
  EXPECT_EQ(Record()[1], 0);
}

// Another program changes record 1 of the table (its CITY, which no tag
// keys, so only the writer's semaphore is asked for): a forked child opens
// the table and its index in an area of its own, makes the change and
// reports its error code (0: done) over a pipe. Its wait for readers runs on
// a clock that steps a second each time it is asked, so a reader left
// counted makes the change give up with 1202 at once instead of after 100 s.
std::uint16_t AnotherProgramChangesRecordOne(const std::string& table) {
  int report[2] = {-1, -1};
  if (::pipe(report) != 0) return 0xFFFF;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(report[0]);
    SetErrorCheck(false);
    SetRaiseMode(false);
    Select(9);
    Use(table + " ALIAS ANOTHER");
    if (ErrorCode == 0) SetIndexTo("");
    if (ErrorCode == 0) Go(1);
    if (ErrorCode == 0 && RLock()) {
      SetText(fCity, "ELSEWHERE");
      SetClock(std::make_shared<SteppingClock>());
      Replace();
    }
    const std::uint16_t code = ErrorCode != 0 ? ErrorCode : 0;
    ErrorCode = 0;
    CloseWorkArea();  // its own area only: the others are this program's
    (void)!::write(report[1], &code, sizeof code);
    ::_exit(0);
  }
  ::close(report[1]);
  std::uint16_t code = 0xFFFF;
  if (pid < 0 || ::read(report[0], &code, sizeof code) != static_cast<ssize_t>(sizeof code)) code = 0xFFFF;
  ::close(report[0]);
  int status = 0;
  if (pid > 0) ::waitpid(pid, &status, 0);
  return code;
}

// An error raised while this program counts among the index's readers (a
// seek that meets a damaged page; an open that meets a damaged tag header)
// counts it out on the way: another program's change of the table goes
// through at once, where it waited 100 seconds for this program and failed
// with 1202.
TEST_F(IndexSemaphore, AnErrorRaisedInsideAReadLeavesNoReaderAndAnotherProgramWritesAtOnce) {
  struct Case {
    const char* what;
    std::function<void(std::string& mdx)> damage;
    std::function<void()> act;  // raises
  };
  const Case cases[] = {
      {"a seek meets a damaged page",
       [&](std::string& b) {
         // GoTop never reads the last leaf, a seek of the last name does
         DamageTheLastLeaf(b);
       },
       [] { Find("N199"); }},
      {"opening the index meets a damaged tag header",
       [&](std::string& b) {
         const std::size_t header = Le32(b, 512 + 32) * 512;
         b[header + 14] = 0x0F;  // 9999 keys a page
         b[header + 15] = 0x27;
       },
       [] {
         CloseIndex();
         SetIndexTo("");
       }},
  };
  const std::vector<Person> rows = TwoHundredNames();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    table_ = OpenPeople(rows, false);
    Unlock();
    ASSERT_TRUE(MakeIndex({Tag("NAME", "NAME")}, "")) << ErrorDetail;
    ASSERT_TRUE(SetIndexTo("")) << ErrorDetail;
    // a second area keeps the index open, and the semaphore file with it
    Select(2);
    Use(table_ + " ALIAS OTHER");
    ASSERT_TRUE(SetIndexTo("")) << ErrorDetail;
    Select(1);
    const std::string good = ReadBytes(MdxPath());
    std::string bad = good;
    c.damage(bad);
    WriteBytes(MdxPath(), bad);
    SetErrorCheck(true);
    SetRaiseMode(true);
    EXPECT_THROW(c.act(), EQuarzelError);
    SetErrorCheck(false);
    SetRaiseMode(false);
    EXPECT_EQ(ErrorCode, 222) << ErrorDetail;
    EXPECT_EQ(Record()[1], 0) << "readers";
    WriteBytes(MdxPath(), good);
    EXPECT_EQ(AnotherProgramChangesRecordOne(table_), 0);
    CloseAllWorkAreas();
    ErrorCode = 0;
  }
}

// In raise mode the error a move or an order switch meets in the index is
// the one raised: a walk over a damaged leaf raised "Request beyond range"
// (212) for the record 0 the move fell back to, where the page's 222 was met.
TEST_F(IndexSemaphore, AnErrorMetInAMoveOrAnOrderSwitchIsRaisedAsItself) {
  struct Case {
    const char* what;
    std::function<void()> act;  // meets the damaged last leaf
  };
  const Case cases[] = {
      {"a walk in key order",
       [] {
         GoTop();
         for (int i = 0; i < 400 && !dEOF(); ++i) Skip(1);
       }},
      {"a walk back from the end", [] { GoBottom(); }},
      {"an order switch on a record of the damaged leaf",
       [] {
         Set_Order_To(0);
         Go(200);
         Set_Order_To(1);
       }},
  };
  const std::vector<Person> rows = TwoHundredNames();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    table_ = OpenPeople(rows, false);
    Unlock();
    ASSERT_TRUE(MakeIndex({Tag("NAME", "NAME")}, "")) << ErrorDetail;
    CloseAllWorkAreas();
    std::string mdx = ReadBytes(MdxPath());
    DamageTheLastLeaf(mdx);
    WriteBytes(MdxPath(), mdx);
    Select(1);
    Use(table_);
    ASSERT_TRUE(SetIndexTo("")) << ErrorDetail;
    SetErrorCheck(true);
    SetRaiseMode(true);
    std::string raised;
    try {
      c.act();
    } catch (const EQuarzelError& e) {
      raised = e.what();
    }
    SetErrorCheck(false);
    SetRaiseMode(false);
    EXPECT_EQ(raised.rfind("Error # 222", 0), 0u) << raised;
    EXPECT_EQ(ErrorCode, 222) << ErrorDetail;
    EXPECT_EQ(Record()[1], 0) << "readers";
    CloseAllWorkAreas();
    ErrorCode = 0;
  }
}

// Fails the second write to an index file (the first is the writing mark a
// writer puts before it writes: the second, a tag header's) by raising, as
// a failure the engine does not report through its error state would.
struct TRaiseAtTheSecondIndexWrite {
  static inline int writes = 0;
  static int Hook(TFileChange change, const std::string& path) {
    if (change == TFileChange::Write && path.size() > 4 && path.compare(path.size() - 4, 4, ".MDX") == 0 &&
        ++writes == 2)
      throw std::runtime_error("the index could not be written");
    return 0;
  }
};

// An error raised while the index closes, as it writes a tag header it
// changed as the writer of a shared index, gives the writer's hold back and
// logs this program out on its way: the semaphore file counts no writer and
// only the program still logged in, and another program's change of the
// table goes through at once.
TEST_F(IndexSemaphore, AnErrorRaisedAsTheIndexClosesLeavesNoWriterAndLogsOut) {
  OpenTwice();
  TIndexBlock* b = ProductionIndex::CurrentBlock();
  ASSERT_NE(b, nullptr);
  ASSERT_TRUE(b->Tags[1]);
  b->Tags[1]->HeaderChanged = true;  // a tag header not written yet
  ASSERT_EQ(Record()[0], 2);
  TRaiseAtTheSecondIndexWrite::writes = 0;
  const TFileChangeHook before = SetFileChangeHook(&TRaiseAtTheSecondIndexWrite::Hook);
  EXPECT_THROW(CloseIndex(), std::runtime_error);
  SetFileChangeHook(before);
  EXPECT_GE(TRaiseAtTheSecondIndexWrite::writes, 2);
  EXPECT_FALSE(HasIndex());
  EXPECT_EQ(Record()[1], 0) << "the writer's count";
  EXPECT_EQ(Record()[0], 1) << "the programs logged in";
  EXPECT_EQ(AnotherProgramChangesRecordOne(table_), 0);
}

// The semaphore file is shared between programs, none of which makes it a
// link: a link another user put at its name (in a folder that user may
// write; as the superuser, "nobody"'s) is never opened, nor a file made
// where it leads. The open of the index is refused in words, the linked
// file byte for byte as it was; once the link is gone, the index opens.
TEST_F(IndexSemaphore, ALinkAtTheSemaphoreFilesNameIsRefusedInWords) {
  for (const bool toNowhere : {false, true}) {
    SCOPED_TRACE(toNowhere ? "a link that leads nowhere" : "a link to the program user's file");
    const orvane_test::TempDir top("semaphore_links");
    const orvane_test::PlantedLinks links(top);
    table_ = OpenPeople({{"M", "", 1, ""}, {"C", "", 2, ""}}, false, links.In("people.dbf"));
    Unlock();
    ASSERT_TRUE(MakeIndex({Tag("NAME", "NAME")}, "")) << ErrorDetail;
    ASSERT_TRUE(links.Plant("people.@S@", toNowhere ? links.Nowhere() : links.Precious()));
    EXPECT_FALSE(SetIndexTo(""));
    EXPECT_NE(ErrorDetail.find(links.In("people.@S@") + " is a link"), std::string::npos) << ErrorDetail;
    EXPECT_EQ(links.Untouched(), "");
    ErrorCode = 0;
    std::filesystem::remove(links.In("people.@S@"));
    EXPECT_TRUE(SetIndexTo("")) << ErrorDetail;
    EXPECT_EQ(Walk(), (std::vector<std::int32_t>{2, 1}));
    CloseAllWorkAreas();
    EXPECT_EQ(links.Untouched(), "");
  }
}

// Another program holding a lock: a child process takes the write lock on
// length bytes at offset of the file and holds it until Release.
class OtherProgramHolding {
 public:
  OtherProgramHolding(const std::string& path, std::uint64_t offset, std::uint64_t length) {
    int ready[2] = {-1, -1};
    if (::pipe(ready) != 0 || ::pipe(release_) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(release_[1]);
      const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
      struct flock fl {};
      fl.l_type = F_WRLCK;
      fl.l_whence = SEEK_SET;
      fl.l_start = static_cast<off_t>(offset);
      fl.l_len = static_cast<off_t>(length);
      const char held = fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &fl) == 0 ? 'h' : 'x';
      (void)!::write(ready[1], &held, 1);
      char c = 0;
      (void)!::read(release_[0], &c, 1);
      ::_exit(0);
    }
    ::close(ready[1]);
    char held = 0;
    held_ = pid_ > 0 && ::read(ready[0], &held, 1) == 1 && held == 'h';
    ::close(ready[0]);
  }
  ~OtherProgramHolding() {
    Release();
    ::close(release_[0]);
    ::close(release_[1]);
  }
  OtherProgramHolding(const OtherProgramHolding&) = delete;
  OtherProgramHolding& operator=(const OtherProgramHolding&) = delete;

  bool Held() const { return held_; }
  // Lets go (when it holds until told) and waits until the process ended.
  void Release() {
    if (pid_ <= 0) return;
    const char c = 'r';
    (void)!::write(release_[1], &c, 1);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int release_[2] = {-1, -1};
  bool held_ = false;
};

// A semaphore this program could not have, with the error raised (a move
// while another program writes for longer than the wait; a change while
// another program reads for longer than the writer's wait), is given back
// all the same: the next read counts itself among the index's readers, and
// the next write holds the writer's semaphore, where they went on uncounted
// and unlocked beside the other programs.
TEST_F(IndexSemaphore, ASemaphoreNotHadWithTheErrorRaisedIsTakenAgainByTheNextReadOrWrite) {
  struct Case {
    const char* what;
    bool write;
  };
  const Case cases[] = {
      {"a move while another program writes", false},
      {"a change while another program reads", true},
  };
  ScopedSemaphoreWait wait(std::chrono::milliseconds(300));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OpenTwice();
    Go(1);
    ASSERT_TRUE(RLock());
    std::unique_ptr<OtherProgramHolding> writer;
    std::shared_ptr<Clock> clock;
    if (c.write) {
      Select(2);
      SetReadSemaphoreProc(true);
      Select(1);
      clock = SetClock(std::make_shared<SteppingClock>());
    } else {
      writer = std::make_unique<OtherProgramHolding>(SemFile(), 1, 4);
      ASSERT_TRUE(writer->Held());
    }
    SetErrorCheck(true);
    SetRaiseMode(true);
    if (c.write) {
      Fill({"Z", "", 9, ""});
      EXPECT_THROW(Replace(), EQuarzelError);
    } else {
      EXPECT_THROW(GoTop(), EQuarzelError);
    }
    SetErrorCheck(false);
    SetRaiseMode(false);
    EXPECT_EQ(ErrorCode, 1202);
    if (c.write) {
      SetClock(clock);
      Select(2);
      SetReadSemaphoreProc(false);
      Select(1);
    } else {
      writer->Release();
    }
    ASSERT_EQ(Record()[1], 0) << "readers";
    ErrorCode = 0;
    const auto take = c.write ? SetLockSemaphoreProc : SetReadSemaphoreProc;
    take(true);
    EXPECT_EQ(Record()[1], 1) << "counted while held";
    take(false);
    EXPECT_EQ(ErrorCode, 0) << ErrorDetail;
    EXPECT_EQ(Record()[1], 0) << "readers";
    CloseAllWorkAreas();
  }
}

double ThreadCpuSeconds() {
  timespec t {};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Another program writing (holding the semaphore's lock region for its whole
// write) or logging in or out (holding the table lock) for a few hundred
// milliseconds: this program's walk, replace, open and close of the index
// wait for it, sleeping (its thread uses less processor time than half the
// hold), and then go through.
TEST_F(IndexSemaphore, WaitsSleepWhileAnotherProgramHoldsTheSemaphoreForAWhile) {
  static constexpr auto kHold = std::chrono::milliseconds(300);
  struct Case {
    const char* what;
    bool tableLock;  // else the semaphore file's lock region
    std::function<void()> act;
  };
  const Case cases[] = {
      {"a walk while another program writes", false,
       [] { EXPECT_EQ(Walk().size(), 2u); }},
      {"a replace while another program writes", false,
       [] {
         Fill({"Z", "", 9, ""});
         Replace();
       }},
      {"opening the index while another program logs in", true, [] { EXPECT_TRUE(SetIndexTo("")); }},
      {"closing the index while another program logs out", true, [] { CloseIndex(); }},
  };
  ScopedSemaphoreWait wait(std::chrono::seconds(20));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OpenTwice();
    Go(1);
    ASSERT_TRUE(RLock());
    const bool opening = std::string(c.what).find("opening") != std::string::npos;
    if (opening) CloseIndex();
    ErrorCode = 0;
    OtherProgramHolding other(c.tableLock ? table_ : SemFile(), c.tableLock ? LockBase : 1, c.tableLock ? 1 : 4);
    ASSERT_TRUE(other.Held());
    const double cpuBefore = ThreadCpuSeconds();
    std::thread releaser([&other] {
      std::this_thread::sleep_for(kHold);
      other.Release();
    });
    c.act();
    releaser.join();
    const double cpu = ThreadCpuSeconds() - cpuBefore;
    EXPECT_EQ(ErrorCode, 0) << ErrorDetail;
    // the wait lasted the hold, at least; it slept meanwhile
    EXPECT_LT(cpu, 0.5 * std::chrono::duration<double>(kHold).count()) << "spun for " << cpu << " s";
    CloseAllWorkAreas();
    ErrorCode = 0;
  }
}

// Another program keeping what a wait waits for past its end: the wait
// gives up with 1202 once it is over, not before, and not long after. A
// walk waits for the region another program writes under; a login first for
// the table while a third program logs in (most of the wait), then for the
// region: its two waits together last as long as its message says.
TEST_F(IndexSemaphore, AWaitGivesUpWhenItsTimeIsOverWhenAnotherProgramKeepsTheSemaphore) {
  constexpr auto kWait = std::chrono::milliseconds(2000);
  constexpr auto kSlack = std::chrono::milliseconds(800);
  struct Case {
    const char* what;
    std::chrono::milliseconds tableHeld;  // 0: the table is free
    const char* action;
    std::function<void()> act;
  };
  const Case cases[] = {
      {"a walk", std::chrono::milliseconds(0), "INCREAD", [] { Walk(); }},
      {"opening the index", std::chrono::milliseconds(1600), "LOGIN", [] { EXPECT_FALSE(SetIndexTo("")); }},
  };
  ScopedSemaphoreWait wait(kWait);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OpenTwice();
    const bool opening = c.action == std::string("LOGIN");
    if (opening) CloseIndex();
    OtherProgramHolding writer(SemFile(), 1, 4);
    ASSERT_TRUE(writer.Held());
    std::unique_ptr<OtherProgramHolding> loggingIn;
    std::thread releaser;
    if (c.tableHeld.count() > 0) {
      loggingIn = std::make_unique<OtherProgramHolding>(table_, LockBase, 1);
      ASSERT_TRUE(loggingIn->Held());
      releaser = std::thread([&] {
        std::this_thread::sleep_for(c.tableHeld);
        loggingIn->Release();
      });
    }
    ErrorCode = 0;
    const auto start = std::chrono::steady_clock::now();
    c.act();
    const auto waited = std::chrono::steady_clock::now() - start;
    if (releaser.joinable()) releaser.join();
    EXPECT_EQ(ErrorCode, 1202);
    EXPECT_NE(ErrorDetail.find("10 second timeout: Cannot lock index semaphore file: " + SemFile() + " " + c.action),
              std::string::npos)
        << ErrorDetail;
    EXPECT_GE(waited, kWait);
    EXPECT_LT(waited, kWait + kSlack) << "waited " << std::chrono::duration<double>(waited).count() << " s";
    writer.Release();
    ErrorCode = 0;
    if (opening) {
      EXPECT_TRUE(SetIndexTo("")) << ErrorDetail;
    }
    EXPECT_EQ(Walk().size(), 2u);
    EXPECT_EQ(ErrorCode, 0) << ErrorDetail;
    CloseAllWorkAreas();
  }
}

// A program killed while its login waits leaves nothing the next program
// cannot clear: it waited for the table while a third program logged in,
// for the region of a semaphore file of an earlier day that it had just
// made afresh, or for the region of the file another program is logged in
// to. The next login goes through at once, counts the programs alive, and
// the last one out erases the file.
TEST_F(IndexSemaphore, AProgramKilledWhileItsLoginWaitsLeavesNothingInTheWay) {
  enum class TWaitsFor { Table, RegionOfItsNewFile, RegionOfAFileInUse };
  const std::pair<TWaitsFor, const char*> cases[] = {
      {TWaitsFor::Table, "waiting for the table"},
      {TWaitsFor::RegionOfItsNewFile, "waiting for the region of the file it made"},
      {TWaitsFor::RegionOfAFileInUse, "waiting for the region of a file in use"},
  };
  for (const auto& [waitsFor, what] : cases) {
    SCOPED_TRACE(what);
    table_ = OpenPeople({{"M", "", 1, ""}, {"C", "", 2, ""}}, false);
    Unlock();
    ASSERT_TRUE(MakeIndex({Tag("NAME", "NAME")}, "")) << ErrorDetail;
    CloseAllWorkAreas();
    int alive = 0;  // programs logged in besides the one killed
    if (waitsFor == TWaitsFor::RegionOfAFileInUse) {
      Select(2);
      Use(table_ + " ALIAS OTHER");
      ASSERT_TRUE(SetIndexTo("")) << ErrorDetail;
      alive = 1;
    } else if (waitsFor == TWaitsFor::RegionOfItsNewFile) {
      WriteBytes(SemFile(), std::string("\x03\x05\x07\x00", 4));
      std::filesystem::last_write_time(SemFile(),
                                       std::filesystem::file_time_type::clock::now() - std::chrono::hours(48));
    }
    const bool table = waitsFor == TWaitsFor::Table;
    OtherProgramHolding holder(table ? table_ : SemFile(), table ? LockBase : 1, table ? 1 : 4);
    ASSERT_TRUE(holder.Held());
    {
      ScopedSemaphoreWait longWait(std::chrono::seconds(60));
      const pid_t pid = ::fork();
      if (pid == 0) {
        // an area of its own: those it shares with this program stay untouched
        Select(9);
        Use(table_ + " ALIAS KILLED");
        SetIndexTo("");
        ::_exit(0);
      }
      ASSERT_GT(pid, 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      ::kill(pid, SIGKILL);
      int status = 0;
      ::waitpid(pid, &status, 0);
      EXPECT_TRUE(WIFSIGNALED(status)) << "the login did not wait";
    }
    holder.Release();
    ScopedSemaphoreWait wait(std::chrono::seconds(2));
    Select(1);
    Use(table_);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(SetIndexTo("")) << ErrorDetail;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << "the login waited";
    EXPECT_EQ(Record().substr(0, 2), std::string(1, static_cast<char>(alive + 1)) + std::string(1, '\0'));
    ASSERT_TRUE(ALock());
    Add({"A", "", 3, ""});
    Unlock();
    EXPECT_EQ(Walk(), (std::vector<std::int32_t>{3, 2, 1}));
    CloseAllWorkAreas();
    EXPECT_FALSE(std::filesystem::exists(SemFile()));
  }
}

}  // namespace
}  // namespace ndxtest
