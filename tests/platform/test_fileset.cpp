#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "FileSet.h"
#include "FileSetLock.h"
#include "InOutError.h"
#include "PlatformFile.h"
#include "common/FileStops.h"
#include "common/StepAtChange.h"
#include "common/TempDir.h"

namespace fs = std::filesystem;
using orvane_test::FileStop;
using orvane_test::ReadFileBytes;

namespace {

// Runs work with a second program's step started at its n-th file change
// under a folder, before that change goes ahead: as another program would
// run there between two steps of this one. The step runs on a thread of its
// own, as it may wait for a lock this program holds: this program goes on
// once the step has ended or waits for the lock (its wait, Waiting, is
// asked), and the step has ended when RunAt returns. Where links are refused, making a second
// name for a file (a backup's name, ending "~") fails as on a file system that
// makes no hard links, for both programs: with EPERM alone (some network
// shares), or as vfat fails it, which looks the names up first: ENOENT when
// the old name does not exist, EEXIST when the new one does, else EPERM.
enum class TLinks { Made, RefusedWithEperm, RefusedAsVfat };

// How links is to refuse making backup as a second name of the file named
// without its last "~" and what follows it; 0 when links are made.
int LinkRefusal(TLinks links, const std::string& backup) {
  if (links == TLinks::Made) return 0;
  if (links == TLinks::RefusedAsVfat) {
    struct stat st {};
    if (::lstat(backup.substr(0, backup.rfind('~')).c_str(), &st) != 0) return ENOENT;
    if (::lstat(backup.c_str(), &st) == 0) return EEXIST;
  }
  return EPERM;
}

class TInterlude {
 public:
  // Whether work reached its n-th change (and the step ran there).
  // The wait of a recovery run by either program: the step's tells this
  // program to go on.
  static bool Waiting() {
    if (std::this_thread::get_id() != State().worker) State().stepWaits = true;
    return false;
  }

  static bool RunAt(int n, const std::string& folder, const std::function<void()>& work,
                    const std::function<void()>& step, TLinks links) {
    State().at = n;
    State().seen = 0;
    State().folder = folder;
    State().step = step;
    State().stepWaits = false;
    State().links = links;
    State().worker = std::this_thread::get_id();
    SetFileChangeHook(&Hook);
    const auto end = [] {
      if (State().thread.joinable()) State().thread.join();
      SetFileChangeHook(nullptr);
    };
    try {
      work();
    } catch (...) {
      end();
      throw;
    }
    end();
    return State().seen >= n;
  }

 private:
  struct TState {
    int at = 0;
    int seen = 0;
    std::string folder;
    std::function<void()> step;
    std::atomic<bool> stepWaits{false};
    TLinks links = TLinks::Made;
    std::thread::id worker;
    std::thread thread;
    std::atomic<bool> stepEnded{false};
  };
  static TState& State() {
    static TState state;
    return state;
  }
  static int Hook(TFileChange change, const std::string& path) {
    TState& s = State();
    if (path.compare(0, s.folder.size(), s.folder) != 0) return 0;
    // A link is refused by the names as they are when it is made: after the
    // step, when the step runs here.
    const auto answer = [&] {
      return change == TFileChange::Create && (path.back() == '~' || path.find("~kept") != std::string::npos)
                 ? LinkRefusal(s.links, path)
                 : 0;
    };
    if (std::this_thread::get_id() != s.worker || ++s.seen != s.at) return answer();
    s.stepEnded = false;
    s.thread = std::thread([&s] {
      s.step();
      s.stepEnded = true;
    });
    while (!s.stepEnded && !s.stepWaits) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return answer();
  }
};

// A set of three members, "old" contents in place; the new set replaces two
// of them, adds a fourth and drops the third.
class FileSetTest : public ::testing::Test {
 protected:
  orvane_test::TempDir tmp_{"fileset"};
  const std::string key_ = tmp_ / "roads.shp";
  const std::string folder_ = tmp_.path().string() + "/";

  void WriteOldSet() {
    tmp_.Write("roads.shp", "old shp");
    tmp_.Write("roads.shx", "old shx");
    tmp_.Write("roads.qix", "old qix");
  }

  // An empty folder with the old set in it.
  void StartWithOldSet() {
    for (const auto& e : fs::directory_iterator(tmp_.path())) fs::remove_all(e.path());
    WriteOldSet();
  }

  std::vector<std::string> Temps() const {
    return {tmp_ / "roads.shp~tmp", tmp_ / "roads.shx~tmp", tmp_ / "roads.cpg~tmp"};
  }

  // Writes the new set's temporaries and names them, and the dropped file,
  // to set.
  void PrepareNewSet(TFileSetReplace& set, bool backups) {
    tmp_.Write("roads.shp~tmp", "new shp");
    tmp_.Write("roads.shx~tmp", "new shx");
    tmp_.Write("roads.cpg~tmp", "new cpg");
    set.KeepBackups(backups);
    set.Place(tmp_ / "roads.shp~tmp", tmp_ / "roads.shp");
    set.Place(tmp_ / "roads.shx~tmp", tmp_ / "roads.shx");
    set.Place(tmp_ / "roads.cpg~tmp", tmp_ / "roads.cpg");
    set.Drop(tmp_ / "roads.qix");
  }

  // Writes the new set's temporaries and commits it.
  void ReplaceWithNewSet(bool backups) {
    TFileSetReplace set(key_);
    PrepareNewSet(set, backups);
    set.Commit();
  }

  // "old" or "new" when the folder holds exactly that set (backups aside),
  // else a description of the mix.
  std::string WhichSet() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(tmp_.path())) {
      const std::string name = e.path().filename().string();
      if (name.back() != '~') names.insert(name);
    }
    const auto content = [&](const char* name) { return ReadFileBytes(tmp_ / name); };
    if (names == std::set<std::string>{"roads.shp", "roads.shx", "roads.qix"} && content("roads.shp") == "old shp" &&
        content("roads.shx") == "old shx" && content("roads.qix") == "old qix") {
      return "old";
    }
    if (names == std::set<std::string>{"roads.shp", "roads.shx", "roads.cpg"} && content("roads.shp") == "new shp" &&
        content("roads.shx") == "new shx" && content("roads.cpg") == "new cpg") {
      return "new";
    }
    std::string mix;
    for (const std::string& n : names) mix += n + "=" + ReadFileBytes(tmp_ / n) + " ";
    return "mix: " + mix;
  }
};

}  // namespace

TEST_F(FileSetTest, CommitPutsTheNewSetInPlaceWithOrWithoutBackups) {
  for (const bool backups : {false, true}) {
    SCOPED_TRACE(backups ? "backups" : "no backups");
    StartWithOldSet();
    tmp_.Write("roads.shp~", "a backup of an earlier save");
    ReplaceWithNewSet(backups);
    EXPECT_EQ(WhichSet(), "new");
    EXPECT_FALSE(fs::exists(FileSetJournalPath(key_)));
    if (backups) {
      EXPECT_EQ(ReadFileBytes(tmp_ / "roads.shp~"), "old shp");
      EXPECT_EQ(ReadFileBytes(tmp_ / "roads.qix~"), "old qix");
      EXPECT_FALSE(fs::exists(tmp_ / "roads.cpg~"));
    } else {
      EXPECT_EQ(ReadFileBytes(tmp_ / "roads.shp~"), "a backup of an earlier save");
    }
    EXPECT_EQ(RecoverFileSet(key_, Temps()), TFileSetRecovery::Untouched);
  }
}

// A kill before any file change of the replacement, and before each one in
// turn, followed by the recovery an open runs: the old set or the new one,
// never a mix, and no temporary or journal left.
TEST_F(FileSetTest, AKillAtAnyFileChangeLeavesTheOldSetOrTheNewAfterRecovery) {
  for (const bool backups : {false, true}) {
    bool finished = false;
    int sawNew = 0;
    int sawOld = 0;
    for (int stop = 1; !finished && stop < 100; ++stop) {
      SCOPED_TRACE((backups ? "backups, stop " : "no backups, stop ") + std::to_string(stop));
      StartWithOldSet();
      const auto outcome = FileStop::KillAt(stop, folder_, [&] { ReplaceWithNewSet(backups); });
      ASSERT_NE(outcome, FileStop::TOutcome::Threw);
      finished = outcome == FileStop::TOutcome::Finished;
      const TFileSetRecovery recovery = RecoverFileSet(key_, Temps());
      const std::string which = WhichSet();
      EXPECT_TRUE(which == "old" || which == "new") << which;
      (which == "new" ? sawNew : sawOld)++;
      EXPECT_EQ(recovery == TFileSetRecovery::Completed, which == "new" && !finished);
      EXPECT_FALSE(fs::exists(FileSetJournalPath(key_)));
      EXPECT_FALSE(fs::exists(FileSetJournalPath(key_) + "~tmp"));
    }
    EXPECT_TRUE(finished);
    EXPECT_GT(sawOld, 0);
    EXPECT_GT(sawNew, 1);
  }
}

// A kill at each file change once the journal is written, after which
// another program takes away every new file still waiting: the next
// recovery cannot finish the moves, and puts the old set back by identity
// (from the backups, or without them from the names the old files were
// kept by), or finds the new set whole; never a mix, no journal nor second
// name left, and the user's own "<member>~" file untouched.
TEST_F(FileSetTest, AKillDuringTheMovesThenTheWaitingFilesTakenAwayLeavesTheOldSetOrTheNew) {
  for (const bool backups : {false, true}) {
    int sawOld = 0;
    bool finished = false;
    for (int stop = 1; !finished && stop < 100; ++stop) {
      SCOPED_TRACE((backups ? "backups, stop " : "no backups, stop ") + std::to_string(stop));
      StartWithOldSet();
      if (!backups) tmp_.Write("roads.shx~", "the user's own");
      const auto outcome = FileStop::KillAt(stop, folder_, [&] { ReplaceWithNewSet(backups); });
      ASSERT_NE(outcome, FileStop::TOutcome::Threw);
      finished = outcome == FileStop::TOutcome::Finished;
      if (!fs::exists(FileSetJournalPath(key_))) continue;
      for (const std::string& temp : Temps()) fs::remove(temp);
      TFileLeftAlone left;
      const TFileSetRecovery recovery = RecoverFileSet(key_, Temps(), {}, {}, &left);
      EXPECT_NE(recovery, TFileSetRecovery::LeftAlone) << left.why;
      const std::string which = WhichSet();
      EXPECT_TRUE(which == "old" || which == "new") << which;
      sawOld += which == "old" ? 1 : 0;
      EXPECT_FALSE(fs::exists(FileSetJournalPath(key_)));
      if (!backups) {
        EXPECT_EQ(ReadFileBytes(tmp_ / "roads.shx~"), "the user's own");
      }
    }
    EXPECT_TRUE(finished);
    EXPECT_GT(sawOld, 1);
  }
}

// A write without backups stopped (as a kill stops it) once its first old
// file is kept by a second name, its new file not yet in place. The next
// recovery acts on a kept name only while it leads to the old file the
// journal recorded, and obeys a journal only where its kept names are work
// names of their members: another file swapped in at the kept name stays as
// it is (the moves are finished all the same), and a journal whose kept
// name is the user's own second name of an old file ("precious.dat") is
// left alone, that name kept.
TEST_F(FileSetTest, AKeptNameIsRemovedOnlyWhileItLeadsToTheOldFileAndOnlyWhereItIsAWorkName) {
  const std::string kept = tmp_ / "roads.shp~kept";
  const auto stopOnceKept = [&] {
    for (int stop = 1; stop < 100; ++stop) {
      StartWithOldSet();
      tmp_.Write("other.dat", "another program's file");
      if (::link(key_.c_str(), (tmp_ / "precious.dat").c_str()) != 0) return false;
      if (FileStop::KillAt(stop, folder_, [&] { ReplaceWithNewSet(false); }) != FileStop::TOutcome::Stopped)
        return false;
      if (fs::exists(kept) && ReadFileBytes(key_) == "old shp") return fs::exists(FileSetJournalPath(key_));
    }
    return false;
  };
  struct TCase {
    const char* what;
    bool swapKept;  // else the journal names "precious.dat" as the kept name
    TFileSetRecovery recovery;
  };
  const TCase cases[] = {
      {"another file swapped in at the kept name", true, TFileSetRecovery::Completed},
      {"the user's own second name of the old file named as the kept name", false, TFileSetRecovery::LeftAlone},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(stopOnceKept());
    if (c.swapKept) {
      const std::string aside = kept + ".x";
      ASSERT_EQ(::link((tmp_ / "other.dat").c_str(), aside.c_str()), 0);
      ASSERT_EQ(::rename(aside.c_str(), kept.c_str()), 0);
    } else {
      std::string journal = ReadFileBytes(FileSetJournalPath(key_));
      const std::size_t at = journal.find("\troads.shp~kept");
      ASSERT_NE(at, std::string::npos) << journal;
      journal.replace(at + 1, std::strlen("roads.shp~kept"), "precious.dat");
      std::ofstream(FileSetJournalPath(key_), std::ios::binary | std::ios::trunc) << journal;
      fs::remove(kept);
    }
    EXPECT_EQ(RecoverFileSet(key_, Temps()), c.recovery);
    EXPECT_EQ(ReadFileBytes(tmp_ / "precious.dat"), "old shp");
    EXPECT_EQ(ReadFileBytes(tmp_ / "other.dat"), "another program's file");
    if (c.swapKept) {
      EXPECT_EQ(ReadFileBytes(kept), "another program's file");
      EXPECT_FALSE(fs::exists(FileSetJournalPath(key_)));
      for (const char* name : {"roads.shp~kept", "other.dat", "precious.dat"}) fs::remove(tmp_ / name);
      EXPECT_EQ(WhichSet(), "new");
    } else {
      EXPECT_TRUE(fs::exists(FileSetJournalPath(key_)));
      EXPECT_EQ(ReadFileBytes(key_), "old shp");
    }
  }
}

// Two programs finishing one interrupted replacement at once (two opens of
// the set after a stop with the journal written): the second starts its
// recovery at any file change of the first's, also where the file system
// makes no hard links, from no move made or from what a save stopped there
// leaves (its first old file renamed to its backup name, the new one not
// yet in place). Neither fails, and they leave the new set, the old files as
// its backups when backups are kept, and nothing for a later recovery to do.
TEST_F(FileSetTest, TwoRecoveriesOfOneSetLeaveTheNewSetAndABackupOfTheOld) {
  const orvane_test::NoDiskFlushes noFlushes;
  struct TCase {
    bool backups;
    TLinks links;
    bool firstSetAside;
    const char* what;
  };
  const TCase cases[] = {
      {false, TLinks::Made, false, "no backups"},
      {true, TLinks::Made, false, "backups"},
      {false, TLinks::RefusedWithEperm, false, "links refused with EPERM, no backups"},
      {true, TLinks::RefusedWithEperm, false, "links refused with EPERM, backups"},
      {true, TLinks::RefusedWithEperm, true, "links refused with EPERM, backups, first old file set aside"},
      {false, TLinks::RefusedAsVfat, false, "links refused as vfat refuses them, no backups"},
      {true, TLinks::RefusedAsVfat, false, "links refused as vfat refuses them, backups"},
      {true, TLinks::RefusedAsVfat, true, "links refused as vfat refuses them, backups, first old file set aside"},
  };
  for (const TCase& c : cases) {
    // The first change after the journal is written (failing there as on a
    // full disk leaves what a kill there leaves).
    int stop = 1;
    const auto stopReplacement = [&] {
      const auto outcome = FileStop::FailAt(stop, folder_, [&] { ReplaceWithNewSet(c.backups); });
      if (c.firstSetAside && fs::exists(FileSetJournalPath(key_))) fs::rename(key_, key_ + "~");
      return outcome;
    };
    for (;; ++stop) {
      StartWithOldSet();
      ASSERT_EQ(stopReplacement(), FileStop::TOutcome::Stopped);
      if (fs::exists(FileSetJournalPath(key_))) break;
    }
    bool reached = true;
    int at = 1;
    for (; reached && at < 100; ++at) {
      SCOPED_TRACE(std::string(c.what) + ", second recovery at change " + std::to_string(at));
      StartWithOldSet();
      ASSERT_EQ(stopReplacement(), FileStop::TOutcome::Stopped);
      std::string failures;
      std::mutex failuresLock;
      const auto recover = [&] {
        try {
          RecoverFileSet(key_, Temps(), &TInterlude::Waiting);
        } catch (const EInOutError& e) {
          const std::lock_guard<std::mutex> hold(failuresLock);
          failures += std::string(e.what()) + "; ";
        }
      };
      reached = TInterlude::RunAt(at, folder_, recover, recover, c.links);
      EXPECT_EQ(failures, "");
      EXPECT_EQ(WhichSet(), "new");
      EXPECT_FALSE(fs::exists(FileSetJournalPath(key_)));
      for (const char* name : {"roads.shp", "roads.shx", "roads.qix"}) {
        const std::string backup = tmp_ / (std::string(name) + "~");
        if (c.backups) {
          EXPECT_EQ(ReadFileBytes(backup), "old " + std::string(name).substr(6)) << backup;
        } else {
          EXPECT_FALSE(fs::exists(backup)) << backup;
        }
      }
      EXPECT_FALSE(fs::exists(tmp_ / "roads.cpg~"));
      EXPECT_EQ(RecoverFileSet(key_, Temps()), TFileSetRecovery::Untouched);
    }
    EXPECT_GT(at, 5);
  }
}

// A full disk at any change: either Commit reports it with the old set
// whole and no temporary left, or the replacement is finished.
TEST_F(FileSetTest, AFailedChangeLeavesTheOldSetWholeOrFinishesTheNew) {
  bool finished = false;
  for (int stop = 1; !finished && stop < 100; ++stop) {
    SCOPED_TRACE("stop " + std::to_string(stop));
    StartWithOldSet();
    bool threw = false;
    const auto outcome = FileStop::FailAt(stop, folder_, [&] {
      try {
        ReplaceWithNewSet(false);
      } catch (const EInOutError&) {
        threw = true;
        throw;
      }
    });
    finished = outcome == FileStop::TOutcome::Finished;
    if (threw && !fs::exists(FileSetJournalPath(key_))) {
      EXPECT_EQ(WhichSet(), "old");
    } else {
      RecoverFileSet(key_, Temps());
      EXPECT_EQ(WhichSet(), "new");
    }
  }
  EXPECT_TRUE(finished);
}

// A journal can only name files of its own folder: one that names a path
// elsewhere is not followed.
TEST_F(FileSetTest, AJournalNamingAPathOutsideItsFolderIsNotFollowed) {
  WriteOldSet();
  orvane_test::TempDir other("fileset_other");
  const std::string outside = other.Write("victim.txt", "keep me");
  tmp_.Write("roads.shp~set", "file set replacement 1\nno backups\nplace\t../" +
                                  fs::path(other.path()).filename().string() + "/victim.txt\troads.shp\nend\n");
  EXPECT_NE(RecoverFileSet(key_), TFileSetRecovery::Completed);
  EXPECT_EQ(ReadFileBytes(outside), "keep me");
  EXPECT_EQ(ReadFileBytes(tmp_ / "roads.shp"), "old shp");
}

// A failed Commit says which member failed and whether the new set was
// already journalled (and so comes into place at the next recovery).
TEST_F(FileSetTest, AFailedCommitNamesTheMemberAndWhetherTheNewSetIsJournalled) {
  const std::set<std::string> members = {tmp_ / "roads.shp", tmp_ / "roads.shx", tmp_ / "roads.cpg",
                                         tmp_ / "roads.qix", key_};
  bool finished = false;
  int journalled = 0;
  for (int stop = 1; !finished && stop < 100; ++stop) {
    SCOPED_TRACE("stop " + std::to_string(stop));
    StartWithOldSet();
    TFileSetReplace set(key_);
    PrepareNewSet(set, true);
    bool threw = false;
    finished = FileStop::FailAt(stop, folder_, [&] {
                 try {
                   set.Commit();
                 } catch (const EInOutError&) {
                   threw = true;
                 }
               }) == FileStop::TOutcome::Finished;
    if (!threw) continue;
    EXPECT_EQ(set.JournalWritten(), fs::exists(FileSetJournalPath(key_)));
    EXPECT_EQ(members.count(set.FailedTarget()), 1u) << set.FailedTarget();
    if (set.JournalWritten()) ++journalled;
  }
  EXPECT_TRUE(finished);
  EXPECT_GT(journalled, 0);

  // A folder at a backup's name is no backup: it stays, the set is
  // replaced, and that old file is told as not kept.
  StartWithOldSet();
  fs::create_directories(tmp_ / "roads.shx~/inside");
  tmp_.Write("roads.shp~tmp", "new shp");
  tmp_.Write("roads.shx~tmp", "new shx");
  TFileSetReplace set(key_);
  set.KeepBackups(true);
  set.Place(tmp_ / "roads.shp~tmp", tmp_ / "roads.shp");
  set.Place(tmp_ / "roads.shx~tmp", tmp_ / "roads.shx");
  EXPECT_NO_THROW(set.Commit());
  EXPECT_EQ(ReadFileBytes(tmp_ / "roads.shp"), "new shp");
  EXPECT_EQ(ReadFileBytes(tmp_ / "roads.shx"), "new shx");
  EXPECT_EQ(ReadFileBytes(tmp_ / "roads.shp~"), "old shp");
  EXPECT_TRUE(fs::is_directory(tmp_ / "roads.shx~/inside"));
  ASSERT_EQ(set.BackupsNotKept().size(), 1u);
  EXPECT_EQ(set.BackupsNotKept()[0].path, tmp_ / "roads.shx~");
}

// The first move refused by the system (the new ".shp" may not take the old
// one's name), nothing moved yet: the commit leaves nothing of its own (no
// second name it gave the old ".shp", no new file, no journal), counts as
// refused before its moves, and the set is the old one as it was. Also
// where the file system makes no hard links, where the moves rename the old
// ".shp" to its backup name before the refused one: it is put back at once.
namespace {

TLinks gRefusedMoveLinks = TLinks::Made;
bool gShpsPlaceRefused = false;

// The first rename to the ".shp"'s name (the new file's) refused; backups
// linked or refused as gRefusedMoveLinks says.
int RefuseTheShpsPlace(TFileChange change, const std::string& path) {
  if (change == TFileChange::Create && path.back() == '~') return LinkRefusal(gRefusedMoveLinks, path);
  if (change != TFileChange::Rename || NameOfPath(path) != "roads.shp" || gShpsPlaceRefused) return 0;
  gShpsPlaceRefused = true;
  return EPERM;
}

}  // namespace

TEST_F(FileSetTest, AFirstMoveRefusedWithNothingMovedLeavesNothingOfItsOwn) {
  for (const TLinks links : {TLinks::Made, TLinks::RefusedAsVfat}) {
    for (const bool backups : {true, false}) {
      SCOPED_TRACE(std::string(backups ? "backups" : "no backups") +
                   (links == TLinks::Made ? "" : ", links refused as vfat refuses them"));
      StartWithOldSet();
      TFileSetReplace set(key_);
      PrepareNewSet(set, backups);
      std::string said = "committed";
      gRefusedMoveLinks = links;
      gShpsPlaceRefused = false;
      const TFileChangeHook before = SetFileChangeHook(&RefuseTheShpsPlace);
      try {
        set.Commit();
      } catch (const EInOutError& e) {
        said = e.what();
      }
      SetFileChangeHook(before);
      EXPECT_EQ(said, "Cannot replace \"" + key_ + "\": " + std::strerror(EPERM));
      EXPECT_FALSE(set.MovesBegan());
      EXPECT_FALSE(set.JournalWritten());
      std::set<std::string> names;
      for (const auto& e : fs::directory_iterator(tmp_.path())) names.insert(e.path().filename().string());
      EXPECT_EQ(names, (std::set<std::string>{"roads.qix", "roads.shp", "roads.shx"}));
      EXPECT_EQ(WhichSet(), "old");
    }
  }
}

// A set whose folder, held since its write began, was moved away and
// another folder put at its name is refused in words that say so, and
// nothing is written through the folder that stands there now.
TEST_F(FileSetTest, ACommitWhoseHeldFolderWasReplacedSaysSo) {
  WriteOldSet();
  const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  TFileSetReplace set(key_, fd);
  ::close(fd);
  PrepareNewSet(set, false);
  const std::string moved = tmp_.path().string() + ".moved";
  fs::rename(tmp_.path(), moved);
  fs::create_directories(tmp_.path());
  tmp_.Write("roads.shp", "another folder's");

  std::string said = "committed";
  try {
    set.Commit();
  } catch (const EInOutError& e) {
    said = e.what();
  }
  const std::set<std::string> standing = {"roads.shp"};
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(tmp_.path())) names.insert(e.path().filename().string());
  const std::string shp = ReadFileBytes(key_);
  const std::string movedShp = ReadFileBytes(moved + "/roads.shp");
  fs::remove_all(tmp_.path());
  fs::rename(moved, tmp_.path());

  EXPECT_EQ(said, "Cannot replace the files in the folder of \"" + key_ + "\": the folder \"" + tmp_.path().string() +
                      "\" was moved or replaced while the files were written; nothing was written through what "
                      "stands at its name now");
  EXPECT_EQ(names, standing);
  EXPECT_EQ(shp, "another folder's");
  EXPECT_EQ(movedShp, "old shp");
}

namespace {

// Runs the step once, at the first rename onto the key under way, on a
// thread of its own as another program would run it: the commit goes on
// once the step has ended or waits for a lock the commit holds. Links are
// made or refused for both, as in TInterlude.
struct TFirstMove {
  std::function<void()> step;
  std::string target;
  TLinks links = TLinks::Made;
  std::thread::id worker;
  std::thread thread;
  std::atomic<bool> stepEnded{false};
  std::atomic<bool> stepWaits{false};
};
TFirstMove gFirstMove;

bool StepWaiting() {
  if (std::this_thread::get_id() != gFirstMove.worker) gFirstMove.stepWaits = true;
  return false;
}

int RunAtFirstMove(TFileChange change, const std::string& path) {
  TFirstMove& m = gFirstMove;
  const int answer = change == TFileChange::Create && path.back() == '~' ? LinkRefusal(m.links, path) : 0;
  if (change == TFileChange::Rename && path == m.target && m.step && std::this_thread::get_id() == m.worker) {
    const std::function<void()> step = std::move(m.step);
    m.step = nullptr;
    m.thread = std::thread([step] {
      step();
      gFirstMove.stepEnded = true;
    });
    while (!m.stepEnded && !m.stepWaits) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return answer;
}

}  // namespace

// A temporary the writer wrote that is gone when its set is put in place
// (another program removed it) is a failure, never a success; one that
// another program finishing the same set has put in place is not. Also
// where the file system makes no hard links: the other program then waits
// for the moves this one makes under the journal's lock, and both end.
TEST_F(FileSetTest, ACommitWhoseOwnTemporaryIsGoneFails) {
  struct TCase {
    const char* what;
    bool atLastCheck;  // gone before the first move, else during the moves
    bool placedByRecovery;
    bool fails;
  };
  const TCase cases[] = {
      {"removed before the moves", true, false, true},
      {"removed during the moves", false, false, true},
      {"put in place by another program finishing the set", false, true, false},
  };
  for (const TLinks links : {TLinks::Made, TLinks::RefusedAsVfat}) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (links == TLinks::Made ? "" : ", links refused as vfat refuses them"));
      StartWithOldSet();
      TFileSetReplace set(key_);
      PrepareNewSet(set, true);
      std::string stepFailure;
      const auto step = [&] {
        if (c.placedByRecovery) {
          try {
            RecoverFileSet(key_, {}, &StepWaiting);
          } catch (const EInOutError& e) {
            stepFailure = e.what();
          }
        } else {
          fs::remove(tmp_ / "roads.shx~tmp");
        }
      };
      gFirstMove.target = key_;
      gFirstMove.links = links;
      gFirstMove.worker = std::this_thread::get_id();
      gFirstMove.stepEnded = false;
      gFirstMove.stepWaits = false;
      gFirstMove.step = c.atLastCheck ? std::function<void()>() : std::function<void()>(step);
      const TFileChangeHook before = SetFileChangeHook(&RunAtFirstMove);
      bool failed = false;
      try {
        if (c.atLastCheck) {
          set.Commit(step);
        } else {
          set.Commit();
        }
      } catch (const EInOutError& e) {
        failed = true;
        EXPECT_NE(std::string(e.what()).find("roads.shx\""), std::string::npos) << e.what();
        EXPECT_EQ(std::string(e.what()).find("~tmp"), std::string::npos) << e.what();
      }
      if (gFirstMove.thread.joinable()) gFirstMove.thread.join();
      SetFileChangeHook(before);
      gFirstMove.step = nullptr;
      EXPECT_EQ(stepFailure, "");
      EXPECT_EQ(failed, c.fails);
      if (!c.fails) {
        EXPECT_EQ(WhichSet(), "new");
      }
      // Found before the first move: the old set stays whole.
      if (c.atLastCheck) {
        EXPECT_EQ(WhichSet(), "old");
        EXPECT_FALSE(fs::exists(FileSetJournalPath(key_)));
        for (const std::string& temp : Temps()) EXPECT_FALSE(fs::exists(temp)) << temp;
      }
    }
  }
}

namespace {

struct TTakenAway {
  std::string folder;
  bool swap = false;  // swapped for a hard link of another file, else removed
  bool done = false;
  bool failPutBack = false;  // the first putting back of the ".shp" fails
  bool refuseLinks = false;  // a second name for a file is refused (EPERM), as where no hard links are made
  bool putAtShx = false;  // right before the ".shx" is put back, another program puts "other.dat" at its name
};
TTakenAway gTakenAway;
// Where not empty: right before the ".shp" is put back, another file of the
// same owner ("same.dat") is renamed to this second name of its old file.
std::string gSwapKept;

// Right before the new ".shx" moves into place (the ".shp" moved already),
// another program takes its new file away, or swaps its name for a hard
// link of "other.dat".
int TakeAwayBeforeShxMove(TFileChange change, const std::string& path) {
  TTakenAway& t = gTakenAway;
  if (t.refuseLinks && change == TFileChange::Create && path.compare(0, t.folder.size(), t.folder) == 0 &&
      path.find('~') != std::string::npos && path.find("~tmp") == std::string::npos)
    return EPERM;
  if (t.done && t.failPutBack && change == TFileChange::Rename && path == t.folder + "roads.shp") {
    t.failPutBack = false;
    return EIO;
  }
  if (t.done && t.putAtShx && change == TFileChange::Rename && path == t.folder + "roads.shx") {
    t.putAtShx = false;
    return ::link((t.folder + "other.dat").c_str(), path.c_str()) == 0 ? 0 : EIO;
  }
  if (t.done && !gSwapKept.empty() && change == TFileChange::Rename && path == t.folder + "roads.shp") {
    const std::string kept = t.folder + gSwapKept;
    gSwapKept.clear();
    return ::rename((t.folder + "same.dat").c_str(), kept.c_str()) == 0 ? 0 : EIO;
  }
  if (t.done || change != TFileChange::Rename || path != t.folder + "roads.shx") return 0;
  t.done = true;
  const std::string temp = t.folder + "roads.shx~tmp";
  if (t.swap) {
    const std::string aside = temp + ".x";
    if (::link((t.folder + "other.dat").c_str(), aside.c_str()) != 0 || ::rename(aside.c_str(), temp.c_str()) != 0)
      t.done = false;
  } else if (::unlink(temp.c_str()) != 0) {
    t.done = false;
  }
  return 0;
}

}  // namespace

// A commit refused after its moves began, because a new file was taken away
// or swapped for another file: with backups kept or not, what it moved is
// put back by identity, its journal goes, no second name it gave an old file
// stays, and it says the journal is not written (the files are as they
// were), also where no second name can be given (no hard links): the old
// files are then renamed to their backup or kept names while the new ones
// move in. The other file, and the user's own files at names beside the
// members', are never touched.
TEST_F(FileSetTest, ACommitRefusedAfterItsMovesBeganPutsTheOldSetBackOrNamesTheNewFiles) {
  struct TCase {
    bool backups;
    bool refuseLinks;
  };
  const TCase cases[] = {{true, false}, {false, false}, {true, true}, {false, true}};
  for (const bool swap : {false, true}) {
    for (const TCase& c : cases) {
      const bool backups = c.backups;
      SCOPED_TRACE(std::string(swap ? "swapped" : "removed") + (backups ? ", backups" : ", no backups") +
                   (c.refuseLinks ? ", links refused" : ""));
      StartWithOldSet();
      tmp_.Write("other.dat", "another program's file");
      if (!backups) {
        tmp_.Write("roads.shx~", "the user's own");
        tmp_.Write("roads.shp~kept", "the user's own too");
      }
      TFileSetReplace set(key_);
      PrepareNewSet(set, backups);
      gTakenAway = {folder_, swap, false, false, c.refuseLinks};
      const TFileChangeHook before = SetFileChangeHook(&TakeAwayBeforeShxMove);
      bool refused = false;
      try {
        set.Commit();
      } catch (const EInOutError& e) {
        refused = true;
        EXPECT_NE(std::string(e.what()).find("roads.shx\""), std::string::npos) << e.what();
      }
      SetFileChangeHook(before);
      ASSERT_TRUE(gTakenAway.done);
      EXPECT_TRUE(refused);
      EXPECT_EQ(ReadFileBytes(tmp_ / "other.dat"), "another program's file");
      if (!backups) {
        EXPECT_EQ(ReadFileBytes(tmp_ / "roads.shx~"), "the user's own");
        EXPECT_EQ(ReadFileBytes(tmp_ / "roads.shp~kept"), "the user's own too");
        fs::remove(tmp_ / "roads.shx~");
        fs::remove(tmp_ / "roads.shp~kept");
      }
      EXPECT_FALSE(set.JournalWritten());
      EXPECT_TRUE(set.NewInPlace().empty());
      fs::remove(tmp_ / "other.dat");
      if (swap) fs::remove(tmp_ / "roads.shx~tmp");  // the other program's link, left alone
      EXPECT_EQ(WhichSet(), "old");
      EXPECT_FALSE(fs::exists(FileSetJournalPath(key_)));
      for (const std::string& temp : Temps()) EXPECT_FALSE(fs::exists(temp)) << temp;
    }
  }
}

// The same refusal where the moved ".shp" cannot be put back at once (an
// I/O error): the journal stays and the commit names the ".shp" as new; the
// user's next recovery does not leave its own journal alone but puts the
// old set back by identity (from the backups, or from the second names the
// old files were kept by without them), and a later commit writes the new
// set.
TEST_F(FileSetTest, ARefusedCommitThatCouldNotPutBackIsUndoneByTheNextRecovery) {
  for (const bool backups : {true, false}) {
    SCOPED_TRACE(backups ? "backups" : "no backups");
    StartWithOldSet();
    tmp_.Write("other.dat", "another program's file");
    {
      TFileSetReplace set(key_);
      PrepareNewSet(set, backups);
      gTakenAway = {folder_, true, false, true};
      const TFileChangeHook before = SetFileChangeHook(&TakeAwayBeforeShxMove);
      EXPECT_THROW(set.Commit(), EFileSetNewFileReplaced);
      SetFileChangeHook(before);
      ASSERT_TRUE(gTakenAway.done);
      EXPECT_TRUE(set.JournalWritten());
      EXPECT_EQ(set.NewInPlace(), std::vector<std::string>{tmp_ / "roads.shp"});
    }
    EXPECT_EQ(ReadFileBytes(tmp_ / "roads.shp"), "new shp");
    TFileLeftAlone left;
    EXPECT_EQ(RecoverFileSet(key_, Temps(), {}, {}, &left), TFileSetRecovery::Discarded) << left.why;
    EXPECT_EQ(ReadFileBytes(tmp_ / "other.dat"), "another program's file");
    fs::remove(tmp_ / "other.dat");
    fs::remove(tmp_ / "roads.shx~tmp");  // the other program's link, left alone
    EXPECT_EQ(WhichSet(), "old");
    EXPECT_FALSE(fs::exists(FileSetJournalPath(key_)));
    ReplaceWithNewSet(backups);
    EXPECT_EQ(WhichSet(), "new");
  }
}

// The same refusal, where right before the moved ".shp" is put back from the
// second name its old file was kept by (its backup, or its kept name), that
// name is given to another file of the same owner. That file is not the old
// one the journal recorded: it is neither put at the ".shp" nor moved, the
// new ".shp" stays, and the journal is kept for the next look, which names
// the ".shp" as new.
TEST_F(FileSetTest, APutBackTakesTheKeptOldFileOnlyWhileItsNameLeadsToIt) {
  for (const bool backups : {true, false}) {
    SCOPED_TRACE(backups ? "backups" : "no backups");
    StartWithOldSet();
    tmp_.Write("other.dat", "another program's file");
    tmp_.Write("same.dat", "the user's other file");
    const std::string kept = backups ? "roads.shp~" : "roads.shp~kept";
    TFileSetReplace set(key_);
    PrepareNewSet(set, backups);
    gTakenAway = {folder_, true, false, false, false};
    gSwapKept = kept;
    const TFileChangeHook before = SetFileChangeHook(&TakeAwayBeforeShxMove);
    EXPECT_THROW(set.Commit(), EFileSetNewFileReplaced);
    SetFileChangeHook(before);
    ASSERT_TRUE(gTakenAway.done);
    ASSERT_TRUE(gSwapKept.empty());
    EXPECT_EQ(ReadFileBytes(tmp_ / "roads.shp"), "new shp");
    EXPECT_EQ(ReadFileBytes(tmp_ / kept), "the user's other file");
    EXPECT_TRUE(set.JournalWritten());
    EXPECT_EQ(set.NewInPlace(), std::vector<std::string>{tmp_ / "roads.shp"});
    EXPECT_EQ(ReadFileBytes(tmp_ / "other.dat"), "another program's file");
  }
}

// The same refusal where the file system makes no hard links, so that the
// old ".shx" was renamed to its backup name before its new file was to
// move in: right before the old ".shx" is put back there, another program
// puts a file at the ".shx"'s name. That file stays, never renamed over,
// the old ".shx" stays at its backup name, and the journal is kept for the
// next look, the commit naming the ".shp" as new.
TEST_F(FileSetTest, APutBackNeverRenamesOverAFilePutAtTheMembersName) {
  StartWithOldSet();
  tmp_.Write("other.dat", "another program's file");
  TFileSetReplace set(key_);
  PrepareNewSet(set, true);
  gTakenAway = {folder_, true, false, false, true, true};
  const TFileChangeHook before = SetFileChangeHook(&TakeAwayBeforeShxMove);
  EXPECT_THROW(set.Commit(), EFileSetNewFileReplaced);
  SetFileChangeHook(before);
  ASSERT_TRUE(gTakenAway.done);
  EXPECT_FALSE(gTakenAway.putAtShx);
  struct stat shx {};
  struct stat other {};
  ASSERT_EQ(::lstat((tmp_ / "roads.shx").c_str(), &shx), 0);
  ASSERT_EQ(::lstat((tmp_ / "other.dat").c_str(), &other), 0);
  EXPECT_EQ(shx.st_ino, other.st_ino);
  EXPECT_EQ(ReadFileBytes(tmp_ / "roads.shx~"), "old shx");
  EXPECT_EQ(ReadFileBytes(tmp_ / "roads.shp"), "new shp");
  EXPECT_TRUE(set.JournalWritten());
  EXPECT_EQ(set.NewInPlace(), std::vector<std::string>{tmp_ / "roads.shp"});
  EXPECT_EQ(ReadFileBytes(tmp_ / "other.dat"), "another program's file");
}

// Right before a commit puts the new ".shx" in place (the ".shp" moved
// already), as it gives the old ".shx" its second name (its backup, or its
// kept name) or at the rename itself, another program renames the old
// ".shx" away and puts a file of its own at its name. The new ".shx" is not
// renamed over that file: the commit is refused naming the ".shx", the
// other file stays at its name, the old ".shx" stays where it was moved
// with no second name of the commit's, and the moved ".shp" is put back,
// the journal gone, its new files with it. Also where the file system makes
// no hard links, the old ".shx" then being renamed to its backup or kept
// name (the swap comes right before that rename, or right before the link
// it tries first).
TEST_F(FileSetTest, AMemberSwappedRightBeforeItsNewFileMovesInIsNeitherRenamedOverNorLost) {
  struct TCase {
    bool backups;
    TFileChange at;
    const char* name;  // of the change the swap comes right before
    TLinks links = TLinks::Made;
  };
  const TCase cases[] = {{false, TFileChange::Create, "roads.shx~kept"},
                         {false, TFileChange::Rename, "roads.shx"},
                         {true, TFileChange::Create, "roads.shx~"},
                         {true, TFileChange::Rename, "roads.shx"},
                         {false, TFileChange::Create, "roads.shx~kept", TLinks::RefusedAsVfat},
                         {false, TFileChange::Rename, "roads.shx~kept", TLinks::RefusedAsVfat},
                         {true, TFileChange::Create, "roads.shx~", TLinks::RefusedAsVfat},
                         {true, TFileChange::Rename, "roads.shx~", TLinks::RefusedAsVfat}};
  static std::string swapAt;
  static TFileChange swapChange;
  static std::string swapFolder;
  static bool swapped;
  static TLinks links;
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.backups ? "backups, " : "no backups, ") + "at " + c.name +
                 (c.links == TLinks::Made ? "" : ", links refused as vfat refuses them"));
    StartWithOldSet();
    swapFolder = folder_;
    swapAt = folder_ + c.name;
    swapChange = c.at;
    swapped = false;
    links = c.links;
    const TFileChangeHook swap = [](TFileChange change, const std::string& path) {
      const auto linkRefused = [&] {
        return change == TFileChange::Create && (path.back() == '~' || path.find("~kept") != std::string::npos)
                   ? LinkRefusal(links, path)
                   : 0;
      };
      if (swapped || change != swapChange || path != swapAt) return linkRefused();
      const std::string shx = swapFolder + "roads.shx";
      swapped = ::rename(shx.c_str(), (shx + ".away").c_str()) == 0 &&
                orvane_test::TempDir::WriteAt(swapFolder + ".theirs", "another program's file") &&
                ::rename((swapFolder + ".theirs").c_str(), shx.c_str()) == 0;
      return linkRefused();
    };
    TFileSetReplace set(key_);
    PrepareNewSet(set, c.backups);
    const TFileChangeHook before = SetFileChangeHook(swap);
    std::string said = "committed";
    try {
      set.Commit();
    } catch (const EFileSetMemberReplaced& e) {
      said = e.what();
    }
    SetFileChangeHook(before);
    ASSERT_TRUE(swapped);
    EXPECT_EQ(said, "\"" + folder_ + "roads.shx\" no longer leads to the file the write replaces (another program or "
                                     "user moved that file away or put another at its name); what stands there was "
                                     "left alone");
    // Each with its one name: no second name of the commit's stays.
    for (const auto& [name, bytes] : {std::pair<std::string, std::string>{"roads.shx", "another program's file"},
                                      {"roads.shx.away", "old shx"}}) {
      EXPECT_EQ(ReadFileBytes(tmp_ / name), bytes) << name;
      struct stat st {};
      ASSERT_EQ(::lstat((tmp_ / name).c_str(), &st), 0) << name;
      EXPECT_EQ(st.st_nlink, 1u) << name;
    }
    EXPECT_FALSE(set.JournalWritten());
    EXPECT_FALSE(fs::exists(FileSetJournalPath(key_)));
    fs::remove(tmp_ / "roads.shx");
    ASSERT_EQ(::rename((tmp_ / "roads.shx.away").c_str(), (tmp_ / "roads.shx").c_str()), 0);
    EXPECT_EQ(WhichSet(), "old");
    for (const std::string& temp : Temps()) EXPECT_FALSE(fs::exists(temp)) << temp;
  }
}

// One writer's lock on a set known by its path alone (no folder held): the
// key's folder is walked to as a chosen path is and the key file locked by
// its name there. Another user's folder link on the way, into the
// superuser's private folder, leads the lock to no file there (the key
// file there stays free for its own writers); the user's own link is
// followed as before.
TEST(FileSetLock, AKeyByItsPathIsLockedFromItsFolderNeverThroughAnotherUsersLink) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs another user";
  const struct {
    const char* what;
    uid_t linkOwner;
    TFileSetWriteLock::TTry expected;
  } cases[] = {
      {"another user's folder link into the superuser's private folder", 65534, TFileSetWriteLock::TTry::Unlockable},
      {"the user's own folder link", 0, TFileSetWriteLock::TTry::Held},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    orvane_test::TempDir dir("lockway");
    const auto [priv, shared] = orvane_test::MakePrivateAndShared(dir);
    ASSERT_TRUE(orvane_test::TempDir::WriteAt(priv + "/roads.shp", "main"));
    ASSERT_EQ(::symlink(priv.c_str(), (shared + "/work").c_str()), 0);
    ASSERT_EQ(::lchown((shared + "/work").c_str(), c.linkOwner, static_cast<gid_t>(-1)), 0);
    TFileSetWriteLock byPath(shared + "/work/roads.shp");
    EXPECT_EQ(byPath.Try(), c.expected);
    // A writer of the private set, from its own folder.
    const int folder = ::open(priv.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    TFileSetWriteLock own(priv + "/roads.shp");
    own.At(folder, "roads.shp");
    ::close(folder);
    EXPECT_EQ(own.Try(), c.expected == TFileSetWriteLock::TTry::Held ? TFileSetWriteLock::TTry::Busy
                                                                        : TFileSetWriteLock::TTry::Held);
  }
}
