#pragma once
// Another user who may write the folder a save works in (a team's shared
// folder, or a user's own folder the superuser edits in) and puts links at
// the names of the files a write makes on its way, pointing at a file of the
// program's user elsewhere, or at a name that does not exist. A write must
// never open what stands at such a name: the file the link points to stays
// byte for byte, mode and owner as it was, and nothing is made where a link
// that leads nowhere points.
//
// The other user is a forked child that drops to "nobody" (kOtherUser); the
// tests that need one skip where the machine does not allow it (not run as
// the superuser).
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <utility>
#include <string>
#include <vector>

#include "PlatformFile.h"
#include "common/FileOwners.h"
#include "common/TempDir.h"

namespace orvane_test {

// Runs work in a child process as the user uid with the group gid and the
// supplementary groups (none by default), and gives what work returned;
// nullopt where the machine does not let this program become that user (it
// is not the superuser, or the child could not change user). What work
// raises comes back as "raised: " and its message.
inline std::optional<std::string> AsUser(const std::function<std::string()>& work, uid_t uid = kOtherUser,
                                         gid_t gid = kOtherGroup, const std::vector<gid_t>& groups = {}) {
  if (!Superuser()) return std::nullopt;
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return std::nullopt;
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    return std::nullopt;
  }
  if (child == 0) {
    ::close(pipeFds[0]);
    if (::setgroups(groups.size(), groups.empty() ? nullptr : groups.data()) != 0 || ::setgid(gid) != 0 ||
        ::setuid(uid) != 0)
      ::_exit(3);
    std::string said;
    try {
      said = work();
    } catch (const std::exception& e) {
      said = std::string("raised: ") + e.what();
    }
    const bool written = ::write(pipeFds[1], said.data(), said.size()) == static_cast<ssize_t>(said.size());
    ::_exit(written ? 0 : 2);
  }
  ::close(pipeFds[1]);
  std::string said;
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<std::size_t>(n));
  ::close(pipeFds[0]);
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return said;
}

// Whether path names a file in folder, however it is spelled (through "..",
// or a link to the folder).
inline bool PathInFolder(const std::string& path, const std::string& folder) {
  struct stat a {};
  struct stat b {};
  const std::string in = FolderOfPath(path);
  return ::stat(in.empty() ? "." : in.c_str(), &a) == 0 && ::stat(folder.c_str(), &b) == 0 &&
         a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The other user's folder with links planted in it, and the program user's
// own file elsewhere that they point at.
class PlantedLinks {
 public:
  // Makes the folder (under dir, given to the other user, 0755) and, beside
  // it in a folder of the program's user, "precious.txt" (0600, known
  // bytes) and a folder "nothing-here" with nothing in it.
  explicit PlantedLinks(const TempDir& dir, const std::string& name = "shared")
      : folder_((dir.path() / name).string()), mine_((dir.path() / "mine").string()) {
    std::filesystem::create_directories(folder_);
    std::filesystem::create_directories(mine_ + "/nothing-here");
    precious_ = mine_ + "/precious.txt";
    {
      std::ofstream out(precious_, std::ios::binary | std::ios::trunc);
      out << "the program user's own file, which no write of the program may touch\n";
    }
    if (::chmod(precious_.c_str(), 0600) != 0) throw std::runtime_error("cannot set the mode of " + precious_);
    if (Superuser()) {
      // The other user reaches the folder through the test's own.
      if (::chmod(dir.path().c_str(), 0755) != 0) throw std::runtime_error("cannot open " + dir.path().string());
      if (::chown(folder_.c_str(), kOtherUser, kOtherGroup) != 0 || ::chmod(folder_.c_str(), 0755) != 0)
        throw std::runtime_error("cannot give " + folder_ + " to the other user");
    }
    before_ = Fingerprint(precious_);
  }

  const std::string& Folder() const { return folder_; }
  std::string In(const std::string& name) const { return folder_ + "/" + name; }
  const std::string& Precious() const { return precious_; }
  // A path in an existing folder where nothing is.
  std::string Nowhere(const std::string& name = "made-here") const { return mine_ + "/nothing-here/" + name; }

  // Puts a link named name in the folder, as the other user (as the program
  // user where there is no other), pointing at target (the precious file by
  // default). False where it could not be made.
  bool Plant(const std::string& name, const std::string& target = std::string()) const {
    const std::string link = In(name);
    const std::string to = target.empty() ? precious_ : target;
    const auto plant = [&] {
      std::error_code ec;
      std::filesystem::remove(link, ec);
      return ::symlink(to.c_str(), link.c_str()) == 0 ? std::string("planted") : std::string("not planted");
    };
    if (Superuser()) return AsUser(plant).value_or("") == "planted";
    return plant() == "planted";
  }

  // The precious file is byte for byte, mode and owner as it was, and
  // nothing was made in the folder where nothing is: empty, or what
  // changed.
  std::string Untouched() const {
    std::string what;
    if (Fingerprint(precious_) != before_) what += precious_ + " changed: " + Fingerprint(precious_) + "\n";
    for (const auto& e : std::filesystem::directory_iterator(mine_ + "/nothing-here"))
      what += e.path().string() + " was made\n";
    return what;
  }

  // Bytes (their hash), mode and owner of the file at path.
  static std::string Fingerprint(const std::string& path) {
    const std::string bytes = ReadFileBytes(path);
    return std::to_string(bytes.size()) + " bytes, hash " + std::to_string(std::hash<std::string>{}(bytes)) + ", " +
           OwnershipOf(path);
  }

 private:
  std::string folder_;
  std::string mine_;
  std::string precious_;
  std::string before_;
};

// The cases of a write's work files: links at all their names before the
// write starts (to the precious file; to a name where nothing is), and at
// each one name right before the write makes that file (atTheMaking, to
// the precious file; LinkPlantedAtChange in LinksAtWorkFiles.h).
struct TLinkCase {
  std::string what;
  std::string atTheMaking;  // empty: all names, before the write
  bool toNowhere = false;
};
inline std::vector<TLinkCase> LinkCases(const std::vector<std::string>& names) {
  std::vector<TLinkCase> cases = {{"each name, before the write, to the program user's file", "", false},
                                  {"each name, before the write, to a name where nothing is", "", true}};
  for (const std::string& name : names) cases.push_back({name + ", right before the write makes it", name, false});
  return cases;
}

}  // namespace orvane_test
