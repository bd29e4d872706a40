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

// Where a walk starts and what it carries from the links read before it.
struct TWalk {
  // The folder a relative path is walked from, which the walk takes over
  // (-1: the current folder), and its path in words.
  int from = -1;
  std::string reached;
  // Other users' links read so far, oldest first, to which the walk adds
  // those it reads: every step after one is judged as its owner's change,
  // whatever links (anyone's) and ".." come after it. Its owner may search
  // each folder passed into, and the folder it leads to and the one the
  // walk ends in are judged as AnothersLinkFollowed judges them.
  std::vector<TRefusedLink> followed;
  // Whether the folder the walk ends in is judged for each link followed
  // (false where the caller judges it with the name it acts on there).
  bool judgeEnd = true;
};

int WalkToFolder(const std::string& folder, TRefusedLink* refused, bool make, TWalk& walk) {
  const std::string path = folder.empty() ? std::string(".") : folder;
  std::vector<std::string> names;
  names.reserve(16);
  PushNames(path, names);
  // The words' path of where the walk stands ("" for the current folder).
  std::string reached = path[0] == '/' ? "/" : walk.from >= 0 ? walk.reached : "";
  int at = walk.from;
  walk.from = -1;
  if (at < 0 || path[0] == '/') {
    if (at >= 0) ::close(at);
    at = OpenFolderStep(AT_FDCWD, path[0] == '/' ? "/" : ".");
  }
  int links = 0;
  // Other users' links being walked to where they lead, innermost last,
  // each with the count of names that were left to walk after it and its
  // place in walk.followed: once the walk is back to that count, it stands
  // in the folder the link leads to, where it is judged.
  std::vector<std::pair<std::size_t, std::size_t>> led;
  const auto fail = [&at](int err) {
    if (at >= 0) ::close(at);
    errno = err;
    return -1;
  };
  const auto refuse = [&](const TRefusedLink& link) {
    if (refused != nullptr) *refused = link;
    return fail(EACCES);
  };
  // The folder just entered, passed into as each link followed's owner.
  const auto searchable = [&]() -> const TRefusedLink* {
    for (const TRefusedLink& link : walk.followed)
      if (!UserMaySearchFolderAt(link.uid, at)) return &link;
    return nullptr;
  };
  if (at >= 0 && !walk.followed.empty())
    if (const TRefusedLink* link = searchable()) return refuse(*link);
  while (at >= 0) {
    while (!led.empty() && names.size() == led.back().first) {
      const TRefusedLink& link = walk.followed[led.back().second];
      if (!AnothersLinkFollowed(link.uid, at, names.empty() ? std::string() : names.back(), names.empty()))
        return refuse(link);
      led.pop_back();
    }
    if (names.empty()) break;
    const std::string name = std::move(names.back());
    names.pop_back();
    int fd = OpenFolderStep(at, name.c_str());
    if (fd < 0 && errno == ENOENT && make) {
      // Made after another user's link only where that user could make it.
      for (const TRefusedLink& link : walk.followed)
        if (!AnothersLinkFollowed(link.uid, at, name, false)) return refuse(link);
      if (::mkdirat(at, name.c_str(), 0777) != 0 && errno != EEXIST) return fail(errno);
      fd = OpenFolderStep(at, name.c_str());
    }
    if (fd >= 0) {
      ::close(at);
      at = fd;
      reached += name + "/";
      if (const TRefusedLink* link = searchable()) return refuse(*link);
      continue;
    }
    const int err = errno;
    struct stat link {};
    if ((err != ELOOP && err != ENOTDIR) || ::fstatat(at, name.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISLNK(link.st_mode)) {
      // Another user's link into a folder not there leads nowhere that
      // user could be shown to write.
      if (err == ENOENT && !led.empty()) return refuse(walk.followed[led.back().second]);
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
    if (AnothersLink(link)) {
      walk.followed.push_back({reached + name, reached, static_cast<unsigned>(link.st_uid), true});
      led.push_back({names.size(), walk.followed.size() - 1});
    }
    PushNames(text, names);
    if (text[0] == '/') {
      ::close(at);
      at = OpenFolderStep(AT_FDCWD, "/");
      reached = "/";
      if (at >= 0 && !walk.followed.empty())
        if (const TRefusedLink* followed = searchable()) return refuse(*followed);
    }
  }
  if (at >= 0 && walk.judgeEnd)
    for (const TRefusedLink& link : walk.followed)
      if (!AnothersLinkFollowed(link.uid, at, std::string(), true)) return refuse(link);
  return at;
}

}  // namespace

int FollowLinks(const std::string& path, std::string& resolved, TRefusedLink* refused) {
  std::string at = path;
  {
    // A name that is no link is itself, whatever its folders (the writer
    // walks them): looked at by its path alone, which costs one call. A
    // path too long for the system to look at in one call is walked.
    struct stat st {};
    if (::lstat(at.c_str(), &st) == 0 ? !S_ISLNK(st.st_mode) : errno != ENAMETOOLONG) {
      resolved = at;
      return 0;
    }
  }
  // Each link is judged and read in its folder reached as a chosen path is
  // walked: the file is made or replaced where it leads, so the link
  // followed must be the one in the folder the walk reaches, through no
  // link on that way that the walk does not follow; and where it leads,
  // that folder must be there and reached the same way, walked from the
  // folder the link stands in. Every step after another user's link, on
  // the way or at a name, is judged as that user's change (TWalk), whatever
  // links of anyone's come after it: the folders passed into by the walk,
  // the folder the path ends in here, with its last name.
  TWalk walk;
  walk.judgeEnd = false;
  // The folders of the path, then of each link's target.
  std::string folder = FolderOfPath(at);
  // Whether the link read last is another user's (walk.followed's last),
  // judged where it leads with the name the path goes on with.
  bool justLed = false;
  // As many links as the system itself follows in one path.
  for (int hop = 0; hop <= 40; ++hop) {
    TRefusedLink onTheWay;
    const int fd = WalkToFolder(folder, &onTheWay, false, walk);
    const auto refuse = [&](const TRefusedLink& link) {
      if (fd >= 0) ::close(fd);
      if (refused != nullptr) *refused = link;
      return EACCES;
    };
    if (fd < 0) {
      const int err = errno;
      if (err == EACCES && !onTheWay.path.empty()) return refuse(onTheWay);
      if (err == ELOOP) return ELOOP;
      // Another user's link into a folder not there leads nowhere that
      // user could be shown to write.
      if (justLed) return refuse(walk.followed.back());
      return ENOENT;
    }
    const std::string name = NameOfPath(at);
    if (justLed && !AnothersLinkFollowed(walk.followed.back().uid, fd, name, true))
      return refuse(walk.followed.back());
    struct stat st {};
    std::string text;
    for (;;) {
      if (name.empty() || ::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode)) {
        // The path ends here: a change here made as each other user's
        // whose link led the way.
        for (std::size_t i = 0; i + (justLed ? 1 : 0) < walk.followed.size(); ++i)
          if (!AnothersLinkFollowed(walk.followed[i].uid, fd, name, true)) return refuse(walk.followed[i]);
        ::close(fd);
        resolved = at;
        return 0;
      }
      text.assign(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
      const ssize_t got = ::readlinkat(fd, name.c_str(), text.data(), text.size());
      if (got < 0) {
        const int err = errno;
        ::close(fd);
        return err;
      }
      // A link changed while it was read is read again.
      if (static_cast<std::size_t>(got) < text.size()) {
        text.resize(static_cast<std::size_t>(got));
        break;
      }
    }
    if (hop == 40) {
      ::close(fd);
      break;
    }
    justLed = AnothersLink(st);
    if (justLed) walk.followed.push_back({at, FolderOfPath(at), static_cast<unsigned>(st.st_uid)});
    const bool absolute = !text.empty() && text[0] == '/';
    // A relative target is walked from the link's own folder.
    walk.reached = FolderOfPath(at);
    walk.from = absolute ? -1 : fd;
    if (absolute) ::close(fd);
    at = absolute ? text : walk.reached + text;
    folder = FolderOfPath(text);
  }
  return ELOOP;
}

int OpenFolderNoLink(const std::string& folder, TRefusedLink* refused) {
  TWalk walk;
  return WalkToFolder(folder, refused, false, walk);
}

int OpenOrMakeFolderNoLink(const std::string& folder, TRefusedLink* refused) {
  TWalk walk;
  return WalkToFolder(folder, refused, true, walk);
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
