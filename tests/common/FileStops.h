#pragma once
// Stopping a write at each of its file changes, through the platform's
// file-change checkpoint (SetFileChangeHook): in this process the n-th
// change fails as a full disk fails it (ENOSPC), or in a child process the
// process ends right there, as a kill ends it. Only changes to paths inside
// one folder count, so that work files elsewhere do not shift the count.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <string>

#include "Dialogs.h"
#include "PlatformFile.h"

namespace orvane_test {

// Leaves the flushes to the disk out while it lives (SetDiskFlushesSkipped):
// for a test that stops writers at each of their file changes, and so runs
// them hundreds of times. A flush only decides what a power cut spares; a
// stopped or failing process leaves the same files with or without it, so
// every check of such a test holds the same, in a fraction of the time.
class NoDiskFlushes {
 public:
  NoDiskFlushes() : before_(SetDiskFlushesSkipped(true)) {}
  ~NoDiskFlushes() { SetDiskFlushesSkipped(before_); }
  NoDiskFlushes(const NoDiskFlushes&) = delete;
  NoDiskFlushes& operator=(const NoDiskFlushes&) = delete;

 private:
  bool before_;
};

class FileStop {
 public:
  enum class TOutcome { Finished, Threw, Stopped };

  // Runs work with the n-th change (from 1) under folder failing with
  // ENOSPC. Stopped when the failure was injected (whether or not work then
  // threw), else Finished or Threw.
  static TOutcome FailAt(int n, const std::string& folder, const std::function<void()>& work) {
    return RunHere(n, folder, work, false);
  }

  // Runs work here as if the process ended before the n-th change under
  // folder: that change and every later one there fail, so the folder is
  // left as a kill leaves it while the work unwinds (its error paths may
  // try changes; none is made, and what it says goes to no one). It holds
  // because every change passes the checkpoint; it spares the fork of a
  // process per stop, which costs most of a stop test's time where the
  // process is large (a sanitizer build). Stopped when the work reached
  // the n-th change, else Finished or Threw.
  static TOutcome HaltAt(int n, const std::string& folder, const std::function<void()>& work) {
    ScopedDialogResponder quiet(std::make_shared<ScriptedResponder>());
    return RunHere(n, folder, work, true);
  }

  // Runs work in a child process that ends before the n-th change under
  // folder is made. Stopped when it ended there, else Finished or Threw.
  static TOutcome KillAt(int n, const std::string& folder, const std::function<void()>& work) {
    const pid_t child = ::fork();
    if (child == 0) {
      Arm(n, folder, true);
      int status = 0;
      try {
        work();
      } catch (...) {
        status = 1;
      }
      ::_exit(status);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return TOutcome::Threw;
    switch (WEXITSTATUS(status)) {
      case 0: return TOutcome::Finished;
      case kKilled: return TOutcome::Stopped;
      default: return TOutcome::Threw;
    }
  }

 private:
  static constexpr int kKilled = 86;

  static TOutcome RunHere(int n, const std::string& folder, const std::function<void()>& work, bool halt) {
    Arm(n, folder, false, halt);
    bool threw = false;
    try {
      work();
    } catch (...) {
      threw = true;
    }
    SetFileChangeHook(nullptr);
    if (State().seen >= n) return TOutcome::Stopped;
    return threw ? TOutcome::Threw : TOutcome::Finished;
  }

  struct TState {
    int stopAt = 0;
    int seen = 0;
    std::string folder;
    bool kill = false;
    bool halt = false;  // the n-th change and every later one fail
  };
  static TState& State() {
    static TState state;
    return state;
  }
  static void Arm(int n, const std::string& folder, bool kill, bool halt = false) {
    State() = TState{n, 0, folder, kill, halt};
    SetFileChangeHook(&Hook);
  }
  static int Hook(TFileChange, const std::string& path) {
    TState& s = State();
    if (path.compare(0, s.folder.size(), s.folder) != 0) return 0;
    ++s.seen;
    if (s.halt && s.seen >= s.stopAt) return EIO;
    if (s.seen != s.stopAt) return 0;
    if (s.kill) ::_exit(kKilled);
    return ENOSPC;
  }
};

// While it lives, every file change under a folder fails with one system
// error, as a folder fails it that is on a read-only medium (EROFS), that
// the user may not write in (EACCES) or whose disk is full (ENOSPC). Through
// the platform's checkpoint, so it holds when the tests run as root too.
class RefusingFolder {
 public:
  RefusingFolder(const std::string& folder, int err) {
    State() = TState{folder, err};
    previous_ = SetFileChangeHook(&Hook);
  }
  ~RefusingFolder() {
    SetFileChangeHook(previous_);
    State() = TState{};
  }
  RefusingFolder(const RefusingFolder&) = delete;
  RefusingFolder& operator=(const RefusingFolder&) = delete;

 private:
  struct TState {
    std::string folder;
    int err = 0;
  };
  static TState& State() {
    static TState state;
    return state;
  }
  static int Hook(TFileChange, const std::string& path) {
    const TState& s = State();
    return !s.folder.empty() && path.compare(0, s.folder.size(), s.folder) == 0 ? s.err : 0;
  }
  TFileChangeHook previous_ = nullptr;
};

}  // namespace orvane_test
