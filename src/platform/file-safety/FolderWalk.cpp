#include "FolderWalk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "InOutError.h"
#include "PlatformFile.h"
#include "WhoseFile.h"
#include "WriteEntitlement.h"

std::string RefusedLinkText(const TRefusedLink& link) {
  const std::string whose = "a link of another user's (" + UserNameWords(link.uid) + ") in " +
                            FolderInWords(link.folder) + ", a folder others may write, which is not followed";
  if (!link.onTheWay) return "it is " + whose;
  return "the folder " + FolderInWords(link.path) + " on its way is " + whose;
}

int FollowLinks(const std::string& path, std::string& resolved, TRefusedLink* refused) {
  std::string at = path;
  // Another user's link read last, judged where it leads once that folder
  // is reached (toJudge false where the last link read is none).
  TRefusedLink led;
  bool toJudge = false;
  // As many links as the system itself follows in one path.
  for (int hop = 0; hop <= 40; ++hop) {
    struct stat st {};
    // A name that is no link is itself, whatever its folders (the writer
    // walks them): looked at by its path alone, which costs one call. A
    // path too long for the system to look at in one call is walked.
    if (hop == 0 && (::lstat(at.c_str(), &st) == 0 ? !S_ISLNK(st.st_mode) : errno != ENAMETOOLONG)) {
      resolved = at;
      return 0;
    }
    // A link is judged and read in its folder reached as a chosen path is
    // walked: the file is made or replaced where it leads, so the link
    // followed must be the one in the folder the walk reaches, through no
    // link on that way that the walk does not follow; and where it leads,
    // that folder must be there and reached the same way.
    TRefusedLink onTheWay;
    const int fd = OpenFolderNoLink(FolderOfPath(at), &onTheWay);
    if (fd < 0) {
      const int err = errno;
      if (err == EACCES && !onTheWay.path.empty()) {
        if (refused != nullptr) *refused = onTheWay;
        return EACCES;
      }
      if (err == ELOOP) return ELOOP;
      // Another user's link into a folder not there leads nowhere that
      // user could be shown to write.
      if (toJudge) {
        if (refused != nullptr) *refused = led;
        return EACCES;
      }
      return ENOENT;
    }
    const std::string name = NameOfPath(at);
    if (toJudge && !AnothersLinkFollowed(led.uid, fd, name, true)) {
      ::close(fd);
      if (refused != nullptr) *refused = led;
      return EACCES;
    }
    if (name.empty() || ::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode)) {
      ::close(fd);
      resolved = at;
      return 0;
    }
    toJudge = AnothersLink(st);
    led = {at, FolderOfPath(at), static_cast<unsigned>(st.st_uid)};
    std::string text(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    const ssize_t got = ::readlinkat(fd, name.c_str(), text.data(), text.size());
    const int err = errno;
    ::close(fd);
    if (got < 0) return err;
    // A link changed while it was read is read again.
    if (static_cast<std::size_t>(got) >= text.size()) {
      --hop;
      toJudge = false;
      continue;
    }
    text.resize(static_cast<std::size_t>(got));
    at = !text.empty() && text[0] == '/' ? text : FolderOfPath(at) + text;
  }
  return ELOOP;
}

namespace {

// The folder name in the folder at (at "/" or "." where at is AT_FDCWD),
// no link followed. A folder this program may search and write but not
// list is still changed through a descriptor that only names it.
int OpenFolderStep(int at, const char* name) {
  int fd = -1;
  while ((fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)) < 0 && errno == EINTR) {
  }
  if (fd < 0 && errno == EACCES) fd = ::openat(at, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  return fd;
}

// Puts the names of a path's folders before the names still to walk, a
// stack whose last element is walked next ("a//./b/" puts "b", then "a").
// A stack, not a queue: a save walks its folders many times, and this is
// most of what a walk costs beside its system calls.
void PushNames(const std::string& path, std::vector<std::string>& names) {
  std::size_t end = path.size();
  while (end > 0) {
    const std::size_t slash = path.rfind('/', end - 1);
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    if (end > start && path.compare(start, end - start, ".") != 0) names.push_back(path.substr(start, end - start));
    if (slash == std::string::npos) break;
    end = slash;
  }
}

int WalkToFolder(const std::string& folder, TRefusedLink* refused, bool make) {
  const std::string path = folder.empty() ? std::string(".") : folder;
  std::vector<std::string> names;
  names.reserve(16);
  PushNames(path, names);
  // The words' path of where the walk stands ("" for the current folder).
  std::string reached = path[0] == '/' ? "/" : "";
  int at = OpenFolderStep(AT_FDCWD, path[0] == '/' ? "/" : ".");
  int links = 0;
  // Other users' links being walked, innermost last, each with the count of
  // names that were left to walk after it: once the walk is back to that
  // count, it stands in the folder the link leads to, where it is judged.
  std::vector<std::pair<std::size_t, TRefusedLink>> led;
  const auto fail = [&at](int err) {
    if (at >= 0) ::close(at);
    errno = err;
    return -1;
  };
  const auto refuse = [&](const TRefusedLink& link) {
    if (refused != nullptr) *refused = link;
    return fail(EACCES);
  };
  while (at >= 0) {
    while (!led.empty() && names.size() == led.back().first) {
      if (!AnothersLinkFollowed(led.back().second.uid, at, names.empty() ? std::string() : names.back(),
                                names.empty()))
        return refuse(led.back().second);
      led.pop_back();
    }
    if (names.empty()) break;
    const std::string name = std::move(names.back());
    names.pop_back();
    int fd = OpenFolderStep(at, name.c_str());
    if (fd < 0 && errno == ENOENT && make) {
      // Made where another user's link being walked leads only where that
      // user could make it.
      for (const auto& link : led)
        if (!AnothersLinkFollowed(link.second.uid, at, name, false)) return refuse(link.second);
      if (::mkdirat(at, name.c_str(), 0777) != 0 && errno != EEXIST) return fail(errno);
      fd = OpenFolderStep(at, name.c_str());
    }
    if (fd >= 0) {
      ::close(at);
      at = fd;
      reached += name + "/";
      continue;
    }
    const int err = errno;
    struct stat link {};
    if ((err != ELOOP && err != ENOTDIR) || ::fstatat(at, name.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISLNK(link.st_mode)) {
      // Another user's link into a folder not there leads nowhere that
      // user could be shown to write.
      if (err == ENOENT && !led.empty()) return refuse(led.back().second);
      return fail(err);
    }
    // As many links as the system itself follows in one path.
    if (++links > 40) return fail(ELOOP);
    std::string text(static_cast<std::size_t>(link.st_size > 0 ? link.st_size : 255) + 1, '\0');
    const ssize_t got = ::readlinkat(at, name.c_str(), text.data(), text.size());
    if (got < 0) return fail(errno);
    if (static_cast<std::size_t>(got) >= text.size()) {
      // Changed while it was read: read again.
      names.push_back(name);
      continue;
    }
    text.resize(static_cast<std::size_t>(got));
    if (text.empty()) return fail(ENOENT);
    if (AnothersLink(link))
      led.push_back({names.size(), {reached + name, reached, static_cast<unsigned>(link.st_uid), true}});
    PushNames(text, names);
    if (text[0] == '/') {
      ::close(at);
      at = OpenFolderStep(AT_FDCWD, "/");
      reached = "/";
    }
  }
  return at;
}

}  // namespace

int OpenFolderNoLink(const std::string& folder, TRefusedLink* refused) { return WalkToFolder(folder, refused, false); }

int OpenOrMakeFolderNoLink(const std::string& folder, TRefusedLink* refused) {
  return WalkToFolder(folder, refused, true);
}

bool FolderWalkRefused(int err, const TRefusedLink& refused) {
  return (err == EACCES && !refused.path.empty()) || err == ELOOP;
}

std::string FolderWalkFailureText(int err, const TRefusedLink& refused) {
  if (err == EACCES && !refused.path.empty()) return RefusedLinkText(refused);
  if (err == ELOOP) return "its links lead round in a circle";
  return std::strerror(err);
}

void CheckWayToFolder(const std::string& path, const std::string& folder) {
  TRefusedLink refused;
  const int fd = OpenFolderNoLink(folder, &refused);
  if (fd >= 0) {
    ::close(fd);
    return;
  }
  const int err = errno;
  if (FolderWalkRefused(err, refused)) throw EWriteRefused(path, FolderWalkFailureText(err, refused), err);
}
