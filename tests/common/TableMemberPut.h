#pragma once
// What stands at the name of a table's memo file or production index when
// the table is opened, as another user or the table's owner may have put
// it: the tests of the engine's member rule put it there, then open the
// table and see whether it was taken for the table's.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/FileOwners.h"
#include "common/PlantedLinks.h"
#include "common/TempDir.h"

namespace orvane_test {

enum class TMemberPut {
  OthersFile,       // another user's own file, readable and writable by all
  OthersLink,       // another user's link to `elsewhere`
  TableOwnersFile,  // the table and the member both another user's
  OwnLink,          // the program's user's own link to `elsewhere`
};

// Puts `how` at member (bytes, the member as the table wrote it, standing
// there now) beside table; "put", or what went wrong.
inline std::string PutAtTableMember(TMemberPut how, const std::string& table, const std::string& member,
                                    const std::string& elsewhere, const std::string& bytes) {
  switch (how) {
    case TMemberPut::OthersFile:
    case TMemberPut::OthersLink:
      std::filesystem::remove(member);
      if (how == TMemberPut::OthersLink) std::ofstream(elsewhere, std::ios::binary | std::ios::trunc) << bytes;
      return AsUser([&] {
               if (how == TMemberPut::OthersLink)
                 return std::string(::symlink(elsewhere.c_str(), member.c_str()) == 0 ? "put" : "not put");
               return std::string(TempDir::WriteAt(member, bytes) && ::chmod(member.c_str(), 0666) == 0 ? "put"
                                                                                                      : "not put");
             })
          .value_or("no other user");
    case TMemberPut::TableOwnersFile:
      if (::chown(table.c_str(), kOtherUser, kOtherGroup) != 0 || ::chown(member.c_str(), kOtherUser, kOtherGroup) != 0)
        return "not given to the other user";
      return "put";
    case TMemberPut::OwnLink:
      std::filesystem::rename(member, elsewhere);
      std::filesystem::create_symlink(elsewhere, member);
      return "put";
  }
  return "not put";
}

// The file a write through member would reach.
inline std::string TableMemberWritten(TMemberPut how, const std::string& member, const std::string& elsewhere) {
  return how == TMemberPut::OthersLink || how == TMemberPut::OwnLink ? elsewhere : member;
}

}  // namespace orvane_test
