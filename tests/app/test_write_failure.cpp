// What a write clears away at the name of a work file of its own before it
// makes the file there (ClearWorkFileName): only what stands at that very
// name in the folder the write acts in, judged as it stands, never a file
// reached through another user's link on the way, nor one put at the name
// after the look.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "InOutError.h"
#include "PlatformFile.h"
#include "WriteFailure.h"
#include "common/FileOwners.h"
#include "common/LinkOnTheWay.h"
#include "common/PlantedLinks.h"
#include "common/StepAtChange.h"
#include "common/TempDir.h"

namespace {

using orvane_test::AsUser;
using orvane_test::TempDir;

// What the clear said: "cleared", or the words of its refusal.
std::string Cleared(const std::string& path) {
  try {
    ClearWorkFileName(path);
    return "cleared";
  } catch (const EInOutError& e) {
    return e.what();
  }
}

// What stands at a work name, or is reached on the way to it, and is not the
// write's to take: it stays, and the clear is refused in words naming the
// work file and why. Each case puts it there and gives the work name to
// clear and the words after "Cannot write "<work name>": ".
TEST(WriteFailure, WhatIsNotTheWritesToTakeAwayAtAWorkNameStaysAndIsTold) {
  struct TPut {
    std::string path;     // the work name cleared
    std::string words;    // the refusal's reason
    std::string stays;    // a file that keeps its bytes
    std::string bytes;
    bool byOtherUser = false;  // the clear run by the other user
  };
  struct TCase {
    const char* what;
    bool otherUser;
    std::function<TPut(const TempDir&)> put;
  };
  // Holds the file open as another program would, for the whole clear.
  static PlatformFile holder;
  const TCase cases[] = {
      {"the user's own file, another program holding it open", false,
       [](const TempDir& dir) {
         const std::string path = dir.Write("held.dbf", "held\n");
         if (holder.Open(path, fmOpenRead | fmShareDenyWrite) != 0) return TPut{};
         return TPut{path, "it stands already and another program holds it open, so it is left alone", path,
                     "held\n"};
       }},
      // The way to the work name is another user's link in a folder others
      // may write: the user's own file it leads to is none of the write's.
      {"the user's own file reached through another user's link on the way", true,
       [](const TempDir& dir) {
         const orvane_test::LinkOnTheWay way(dir, orvane_test::TWay::AnotherUsersLink);
         if (!way.Ready()) return TPut{};
         const std::string own = way.Private() + "/x/out.shp";
         return TPut{way.Through("x/out.shp"), way.RefusalWords(), own,
                     "the program user's own x/out.shp, which stays as it is\n"};
       }},
      // Another user's link, which the user may remove in a team folder
      // without the sticky bit, swapped for that user's file right as it is
      // taken away: the file put there since is that user's, and stays.
      {"another user's file put at the name as its link is taken away", true,
       [](const TempDir& dir) {
         const std::string team = dir / "team";
         std::filesystem::create_directories(team);
         if (::chmod(dir.path().c_str(), 0755) != 0 || ::chmod(team.c_str(), 0777) != 0) return TPut{};
         const std::string path = team + "/work.dbf";
         const std::string theirs = team + "/theirs.dbf";
         const std::optional<std::string> put = AsUser([&] {
           return ::symlink("elsewhere.dbf", path.c_str()) == 0 && TempDir::WriteAt(theirs, "theirs\n") ? "put"
                                                                                                        : "not put";
         });
         if (put.value_or("") != "put") return TPut{};
         return TPut{path, "it stands already and belongs to \"nobody\", so it is left alone", path, "theirs\n"};
       }},
      // The superuser's link in its folder with the sticky bit, cleared by
      // another user: the link is only the superuser's to remove.
      {"another user's link the sticky bit keeps theirs", true,
       [](const TempDir& dir) {
         const std::string sticky = dir / "sticky";
         std::filesystem::create_directories(sticky);
         const std::string path = sticky + "/work.dbf";
         if (::chmod(dir.path().c_str(), 0755) != 0 || ::chmod(sticky.c_str(), 01777) != 0 ||
             !TempDir::WriteAt(sticky + "/data.dbf", "the superuser's data\n") ||
             ::symlink("data.dbf", path.c_str()) != 0)
           return TPut{};
         return TPut{path, "it stands already and belongs to \"root\", so it is left alone", path,
                     "the superuser's data\n", true};
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.otherUser && !orvane_test::Superuser()) {
      std::printf("skipped \"%s\": another user is needed, and the tests do not run as the superuser\n", c.what);
      continue;
    }
    TempDir dir("write_failure");
    const TPut put = c.put(dir);
    ASSERT_FALSE(put.path.empty()) << "could not put it there";
    {
      // The swap, where the case has one, as the clear takes the name away.
      const std::string theirs = FolderOfPath(put.path) + "theirs.dbf";
      orvane_test::StepAtChange swap(TFileChange::Remove, NameOfPath(put.path), [&] {
        if (!std::filesystem::exists(theirs)) return 0;
        AsUser([&] { return std::string(std::rename(theirs.c_str(), put.path.c_str()) == 0 ? "moved" : "not"); });
        return 0;
      });
      const std::string said =
          put.byOtherUser ? AsUser([&] { return Cleared(put.path); }).value_or("not run") : Cleared(put.path);
      EXPECT_EQ(said, "Cannot write \"" + put.path + "\": " + put.words);
    }
    holder.Close();
    EXPECT_EQ(orvane_test::ReadFileBytes(put.stays), put.bytes);
    if (put.byOtherUser) {
      EXPECT_TRUE(orvane_test::IsLink(put.path));
    }
  }
}

}  // namespace
