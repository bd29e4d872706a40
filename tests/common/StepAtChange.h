#pragma once
// Another user's (or program's) step run at the very moment a write makes a
// given change (the file checkpoint), and a user who is not the superuser
// running a write while such a step is taken as a third user: a race
// another user could win by polling the folder, made certain without
// timing.
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "PlatformFile.h"
#include "common/PlantedLinks.h"

namespace orvane_test {

// Runs step once, right before the first change of a kind to a name (the
// name alone, in any folder); its answer is the checkpoint's (0, or the
// errno value the change fails with).
class StepAtChange {
 public:
  StepAtChange(TFileChange change, std::string name, std::function<int()> step) {
    State() = TState{change, std::move(name), std::move(step), false};
    before_ = SetFileChangeHook(&Hook);
  }
  ~StepAtChange() {
    SetFileChangeHook(before_);
    State() = TState{};
  }
  StepAtChange(const StepAtChange&) = delete;
  StepAtChange& operator=(const StepAtChange&) = delete;
  bool Ran() const { return State().ran; }

 private:
  struct TState {
    TFileChange change = TFileChange::Create;
    std::string name;
    std::function<int()> step;
    bool ran = false;
  };
  static TState& State() {
    static TState state;
    return state;
  }
  static int Hook(TFileChange change, const std::string& path) {
    TState& s = State();
    if (s.ran || !s.step || change != s.change || NameOfPath(path) != s.name) return 0;
    s.ran = true;
    return s.step();
  }
  TFileChangeHook before_ = nullptr;
};

// Runs work in a child process as the user uid (group gid, no other
// groups), as AsUser does, except that the child may become the superuser
// again for a moment (AsSuperuserAgain) to take another user's step: its
// saved user id stays the superuser's, while every check of the system and
// of this program sees uid (its effective id), with none of the superuser's
// powers. nullopt where the machine does not let this program become that
// user (it is not the superuser).
inline std::optional<std::string> AsUserWithAWayBack(const std::function<std::string()>& work, uid_t uid = kOtherUser,
                                                     gid_t gid = kOtherGroup) {
  if (!Superuser()) return std::nullopt;
  return AsUser(
      [&]() -> std::string {
        if (::setresuid(uid, uid, 0) != 0) return "raised: cannot become the user";
        return work();
      },
      0, gid);
}

// In work run by AsUserWithAWayBack: runs step as the superuser, then
// becomes the user again. What step returned; nullopt where the way back
// is not there.
inline std::optional<std::string> AsSuperuserAgain(const std::function<std::string()>& step) {
  const uid_t uid = ::geteuid();
  if (::seteuid(0) != 0) return std::nullopt;
  std::string said = step();
  if (::seteuid(uid) != 0) ::_exit(4);
  return said;
}

}  // namespace orvane_test
