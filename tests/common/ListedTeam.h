#pragma once
// A team as the system's user database lists it: a group (the team's)
// naming its members, and a name for each member the database lacks, so
// that a member's right to write the team's folder can be shown from the
// user list, as on a machine where an administrator made the team's group.
// Only a child process sees the listing: it takes a mount namespace of its
// own, private from the machine's, and puts copies of /etc/passwd and
// /etc/group with the team's lines over them there; the machine's files are
// never changed. Where the machine does not let a process do so (not the
// superuser, or no mount namespaces in a container), the tests skip.
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/PlantedLinks.h"

namespace orvane_test {

// What AsListedTeamMember gives where the listing could not be made.
inline constexpr const char* kNoTeamListing = "no team listing here";

namespace listed_team_detail {

// The file at system (/etc/passwd, /etc/group) with more lines, put over it
// in this process's mount namespace. False where that could not be done.
inline bool PutOver(const std::string& system, const std::string& more) {
  std::ifstream in(system, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  std::string copy = text.str();
  if (!copy.empty() && copy.back() != '\n') copy += '\n';
  copy += more;
  char name[] = "/tmp/orvane_team_listing_XXXXXX";
  const int fd = ::mkstemp(name);
  if (fd < 0) return false;
  const bool written = ::fchmod(fd, 0644) == 0 &&
                       ::write(fd, copy.data(), copy.size()) == static_cast<ssize_t>(copy.size());
  ::close(fd);
  // The mount holds the copy; its name goes at once.
  const bool put = written && ::mount(name, system.c_str(), nullptr, MS_BIND, nullptr) == 0;
  ::unlink(name);
  return put;
}

}  // namespace listed_team_detail

// Runs work in a child process as the user uid, its group and only group
// the team's (gid team), under the umask 002, where the user database lists the team's group
// with members (each by its name, a name "analyst<uid>" given to one the
// database does not name), and gives what work returned, kNoTeamListing
// where the listing could not be made, or nullopt where the machine does
// not let this program become another user.
inline std::optional<std::string> AsListedTeamMember(const std::function<std::string()>& work, uid_t uid,
                                                     gid_t team, const std::vector<uid_t>& members) {
  return AsUser(
      [&]() -> std::string {
        // Private first, so that nothing put here reaches the machine's
        // mounts.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
          return kNoTeamListing;
        std::string users;
        std::string names;
        for (const uid_t member : members) {
          const passwd* known = ::getpwuid(member);
          const std::string name = known != nullptr ? known->pw_name : "analyst" + std::to_string(member);
          if (known == nullptr)
            users += name + ":x:" + std::to_string(member) + ":" + std::to_string(team) +
                     "::/nonexistent:/usr/sbin/nologin\n";
          names += (names.empty() ? "" : ",") + name;
        }
        const std::string group = "orvaneteam:x:" + std::to_string(team) + ":" + names + "\n";
        if (!listed_team_detail::PutOver("/etc/passwd", users) || !listed_team_detail::PutOver("/etc/group", group))
          return kNoTeamListing;
        // As the team's members work: what each makes its group may write.
        ::umask(002);
        const gid_t groups[] = {team};
        if (::setgroups(1, groups) != 0 || ::setgid(team) != 0 || ::setuid(uid) != 0) std::_Exit(3);
        return work();
      },
      0, 0);
}

}  // namespace orvane_test
