#pragma once
// What a writer that makes a shapefile anew (an export, an unpacking) may
// find standing at the new set's names, in the superuser's sticky folder, in
// its private folder or in a listed team's folder (2770), and whether the
// write is refused there: another user's files planted in a folder where
// that user may not replace the files of others are none of the new set's;
// the user's own earlier set and a teammate's are written over.
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "common/FileOwners.h"
#include "common/ListedTeam.h"

namespace orvane_test {

inline constexpr uid_t kTeammate = 65533;
inline constexpr gid_t kListedTeam = 12345;

struct SetAtNewNames {
  const char* what;
  unsigned folderMode;
  uid_t filesOwner;
  gid_t group;      // the folder's and the files'
  bool asTeammate;  // written by kOtherUser, the team's group listing it and kTeammate
  bool refused;
};

inline const std::vector<SetAtNewNames>& SetsAtNewNames() {
  static const std::vector<SetAtNewNames> cases = {
      {"another user's files in the superuser's sticky folder", 01777, kOtherUser, 0, false, true},
      {"the superuser's own earlier set in its sticky folder", 01777, 0, 0, false, false},
      {"the user's own set in its private folder", 0700, 0, 0, false, false},
      {"a teammate's set in the team's folder", 02770, kTeammate, kListedTeam, true, false},
  };
  return cases;
}

// Gives the files (made already) and their folder the owners and modes the
// case has. False where the system refused.
inline bool PutAsTheCaseHasThem(const SetAtNewNames& c, const std::string& folder,
                                const std::vector<std::string>& files) {
  for (const std::string& file : files)
    if (::chown(file.c_str(), c.filesOwner, c.group) != 0 || ::chmod(file.c_str(), 0664) != 0) return false;
  return ::chown(folder.c_str(), 0, c.group) == 0 && ::chmod(folder.c_str(), c.folderMode) == 0;
}

// What write gave, run by the case's writer (kNoTeamListing where the team
// could not be listed here).
inline std::string WrittenAs(const SetAtNewNames& c, const std::function<std::string()>& write) {
  if (!c.asTeammate) return write();
  return AsListedTeamMember(write, kOtherUser, kListedTeam, {kOtherUser, kTeammate}).value_or("did not run");
}

}  // namespace orvane_test
