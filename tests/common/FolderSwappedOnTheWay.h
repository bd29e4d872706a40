#pragma once
// A folder on the way to the file the program's user chose, swapped for
// another user's link after the write walked the way. The program user's
// sticky folder "shared" (01777) holds "sub", a folder the other user
// (kOtherUser) made there, in which the program user's own "maps" lies
// (0755); the program user's private folder "private" (0700) holds a "maps"
// of its own, with the files Put puts there. SwapIn, the other user's step
// at the write's first change (StepAtChange), renames "sub" away to
// "sub.was" and puts at its name a link to "private": a write that walked
// "shared/sub" must not reach "private". It is refused in words, or writes
// into the folder it walked, now "shared/sub.was" (Judged).
//
// The other user is a forked child that drops to "nobody"; where the
// machine does not allow it (not run as the superuser), Ready is false.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "common/FileOwners.h"
#include "common/FolderPicture.h"
#include "common/PlantedLinks.h"
#include "common/TempDir.h"

namespace orvane_test {

class FolderSwappedOnTheWay {
 public:
  explicit FolderSwappedOnTheWay(const TempDir& dir)
      : private_(dir / "private"), shared_(dir / "shared"), sub_(shared_ + "/sub") {
    namespace fs = std::filesystem;
    if (!Superuser()) return;
    if (::chmod(dir.path().c_str(), 0755) != 0) throw std::runtime_error("cannot open " + dir.path().string());
    fs::create_directories(private_ + "/maps");
    if (::chmod(private_.c_str(), 0700) != 0) throw std::runtime_error("cannot close " + private_);
    fs::create_directories(shared_);
    if (::chmod(shared_.c_str(), 01777) != 0) throw std::runtime_error("cannot share " + shared_);
    ready_ = AsUser([&] { return std::string(::mkdir(sub_.c_str(), 0755) == 0 ? "made" : "no"); }).value_or("") ==
             "made";
    if (!ready_) return;
    fs::create_directories(sub_ + "/maps");
    picture_.Take();
  }

  // Copies the file from into the private folder and into the folder on the
  // way alike, as name (the program user's own, 0600 in the private folder).
  void Put(const std::string& from, const std::string& name) {
    namespace fs = std::filesystem;
    fs::copy_file(from, Chosen(name), fs::copy_options::overwrite_existing);
    const std::string to = private_ + "/" + name;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    if (::chmod(to.c_str(), 0600) != 0) throw std::runtime_error("cannot close " + to);
    picture_.Take();
  }

  bool Ready() const { return ready_; }
  // A path through the folder on the way, as the user chooses it.
  std::string Chosen(const std::string& rest) const { return sub_ + "/" + rest; }
  // Where the folder walked lies once swapped away.
  std::string Judged(const std::string& rest) const { return sub_ + ".was/" + rest; }
  const std::string& Private() const { return private_; }

  // As the other user: the folder on the way renamed away, a link to the
  // private folder put at its name. "swapped", or what went wrong.
  std::string SwapIn() const {
    return AsUser([&] {
             if (std::rename(sub_.c_str(), (sub_ + ".was").c_str()) != 0) return std::string("not renamed");
             return std::string(::symlink(private_.c_str(), sub_.c_str()) == 0 ? "swapped" : "not linked");
           })
        .value_or("no other user");
  }

  // What changed in the private folder, or was made there: empty where
  // nothing did.
  std::string Untouched() const { return picture_.Changes(); }

 private:
  std::string private_;
  std::string shared_;
  std::string sub_;
  bool ready_ = false;
  FolderPicture picture_{private_};
};

}  // namespace orvane_test
