// The files a write makes on its way: only where nothing stands (a file or
// a link another user put there is never opened), never more open than the
// file they take the place of, and told where the system refuses them the
// old owner or group in a way that takes someone's access away.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>


#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ByteSource.h"
#include "FileOwnership.h"
#include "FileSetWrite.h"
#include "InOutError.h"
#include "NewFiles.h"
#include "PlatformFile.h"
#include "UnnamedFile.h"
#include "common/AccessLists.h"
#include "common/EndsWithoutWaiting.h"
#include "common/FileOwners.h"
#include "common/PlantedLinks.h"
#include "common/TempDir.h"

namespace fs = std::filesystem;
using namespace orvane_test;

namespace {

// What stands at a work file's name before it is made.
enum class TStanding { LinkToAFile, LinkToNowhere, OtherUsersFile };

const char* Words(TStanding s) {
  switch (s) {
    case TStanding::LinkToAFile: return "a link to the program user's file";
    case TStanding::LinkToNowhere: return "a link to a name that does not exist";
    case TStanding::OtherUsersFile: return "another user's file";
  }
  return "";
}

void PutThere(const PlantedLinks& links, const std::string& name, TStanding standing) {
  switch (standing) {
    case TStanding::LinkToAFile: ASSERT_TRUE(links.Plant(name)); break;
    case TStanding::LinkToNowhere: ASSERT_TRUE(links.Plant(name, links.Nowhere())); break;
    case TStanding::OtherUsersFile:
      if (Superuser()) {
        ASSERT_EQ(AsUser([&] { return TempDir::WriteAt(links.In(name), "theirs") ? "put" : "not put"; }), "put");
      } else {
        ASSERT_TRUE(TempDir::WriteAt(links.In(name), "theirs"));
      }
      break;
  }
}

std::string Stat(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return "cannot stat";
  return OwnershipLike(static_cast<unsigned>(st.st_mode & 07777), st.st_uid, st.st_gid);
}

std::string GroupNamed(gid_t gid) {
  const group* g = ::getgrgid(gid);
  return g != nullptr ? "\"" + std::string(g->gr_name) + "\"" : "number " + std::to_string(gid);
}

std::string UserNamed(uid_t uid) {
  const passwd* p = ::getpwuid(uid);
  return p != nullptr ? "\"" + std::string(p->pw_name) + "\"" : "user number " + std::to_string(uid);
}

}  // namespace

// A new file is made only where nothing stands; a work file of the
// writer's own takes away what stands at its name (a link itself, never
// what it points to; the user's own file) and is made there.
TEST(NewFiles, WhatStandsAtTheNameIsNeverOpened) {
  for (const TStanding standing : {TStanding::LinkToAFile, TStanding::LinkToNowhere, TStanding::OtherUsersFile}) {
    SCOPED_TRACE(Words(standing));
    // As the superuser, "another user's file" is truly another user's, which
    // a work file never takes away (below).
    if (standing == TStanding::OtherUsersFile && Superuser()) continue;
    TempDir dir("new_files");
    const PlantedLinks links(dir);
    PutThere(links, "a~tmp", standing);
    const std::string before = fs::is_symlink(links.In("a~tmp")) ? fs::read_symlink(links.In("a~tmp")).string()
                                                                   : ReadFileBytes(links.In("a~tmp"));
    const TFileOwnership like{true, 0640, ::geteuid(), ::getegid()};
    errno = 0;
    EXPECT_EQ(CreateNewFile(links.In("a~tmp"), like), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(fs::is_symlink(links.In("a~tmp")) ? fs::read_symlink(links.In("a~tmp")).string()
                                                 : ReadFileBytes(links.In("a~tmp")),
              before);

    const int fd = CreateWorkFile(links.In("a~tmp"), like);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    EXPECT_EQ(Stat(fd), OwnershipLike(0640, ::geteuid(), ::getegid()));
    ASSERT_EQ(::write(fd, "mine", 4), 4);
    ::close(fd);
    EXPECT_FALSE(IsLink(links.In("a~tmp")));
    EXPECT_EQ(ReadFileBytes(links.In("a~tmp")), "mine");
    EXPECT_EQ(links.Untouched(), "");
  }
}

// Another user's file or pipe, or a folder, at a work file's name is no
// leftover of the writer's, whoever may remove it: it stays as it was, and
// the work file is refused in words naming it and its owner.
TEST(NewFiles, AWorkFileNeverTakesAwayAnotherUsersFileOrAFolder) {
  if (!Superuser()) GTEST_SKIP() << "needs another user";
  struct TCase {
    const char* what;
    std::function<bool(const std::string& path)> put;
    const char* owner;
    const char* why;
  };
  for (const TCase& c : std::vector<TCase>{
           {"another user's file", [](const std::string& path) {
              return AsUser([&] { return TempDir::WriteAt(path, "theirs") ? "put" : "not put"; }).value_or("") == "put";
            }, "nobody", " and stands"},
           {"another user's pipe", [](const std::string& path) {
              return AsUser([&] { return ::mkfifo(path.c_str(), 0666) == 0 ? "put" : "not put"; }).value_or("") == "put";
            }, "nobody", " and is a pipe"},
           {"the user's own folder", [](const std::string& path) { return ::mkdir(path.c_str(), 0755) == 0; }, "root",
            " and is a folder"},
       }) {
    SCOPED_TRACE(c.what);
    TempDir dir("new_files");
    ASSERT_EQ(::chmod(dir.path().c_str(), 01777), 0);
    const std::string path = dir / "$$temp.dbf";
    ASSERT_TRUE(c.put(path));
    struct stat before {};
    ASSERT_EQ(::lstat(path.c_str(), &before), 0);
    std::string said = "made";
    try {
      const int fd = CreateWorkFile(path, TFileOwnership{true, 0600, ::geteuid(), ::getegid()});
      if (fd >= 0) ::close(fd);
    } catch (const EWriteRefused& e) {
      said = e.what();
    }
    EXPECT_EQ(said, "Cannot write \"" + path + "\": \"" + path + "\" belongs to \"" + c.owner + "\"" + c.why +
                        " at the name of a work file of this write: it was left alone");
    struct stat after {};
    ASSERT_EQ(::lstat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_uid, before.st_uid);
  }
}

// A new file has the owner, group and bits of the file it takes the place
// of from the moment it is made (before a byte is in it); with none, the
// bits asked for.
TEST(NewFiles, ANewFileIsNoMoreOpenThanTheFileItReplacesFromTheStart) {
  TempDir dir("new_files");
  struct TCase {
    unsigned mode;
    uid_t uid;
    gid_t gid;
  };
  std::vector<TCase> cases = {{0600, ::geteuid(), ::getegid()}, {0640, ::geteuid(), ::getegid()}};
  if (Superuser()) cases.push_back({0640, kOtherUser, 100});
  for (const TCase& c : cases) {
    const std::string expected = OwnershipLike(c.mode, c.uid, c.gid);
    SCOPED_TRACE(expected);
    const std::string path = dir / ("n" + std::to_string(c.mode) + "_" + std::to_string(c.uid));
    const int fd = CreateNewFile(path, TFileOwnership{true, c.mode, c.uid, c.gid});
    ASSERT_GE(fd, 0) << std::strerror(errno);
    EXPECT_EQ(Stat(fd), expected);
    ::close(fd);
  }
  const mode_t mask = ::umask(022);
  const int fd = CreateNewFile(dir / "fresh", TFileOwnership{}, 0644);
  ::umask(mask);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(Stat(fd), OwnershipLike(0644, ::geteuid(), ::getegid()));
  ::close(fd);
}

// A file made where none stood, with no file to take after, gets what the
// system gives any new file there, as `touch` gets it: 0666 under the
// umask, the folder's group where the folder has the set-group-id bit, and
// in a folder with a default access list the bits and the list that list
// gives (its mask cut to the group bits 0666 asks for; the umask then
// plays no part). Each way a write makes such a file, in a folder of the
// user's own, a team's folder (2770), a team's folder whose default list
// gives the team rwx, one whose default list names no one, and a sticky
// folder everyone may write, under umasks 002 and 077: stat and getfacl
// tell the new file from the one touch makes there.
TEST(NewFiles, AFileMadeWhereNoneStoodGetsWhatTouchGivesThere) {
  TempDir dir("new_files");
  const std::string noLists = AccessListsUnavailable(dir.path().string());
  // The team's group: any number will do for the superuser, else the
  // user's own.
  const gid_t team = Superuser() ? 12345 : ::getegid();
  struct TFolder {
    const char* what;
    unsigned mode;
    const char* defaultList;  // setfacl's entries, if any
  };
  const TFolder folders[] = {{"a folder of the user's own", 0755, nullptr},
                             {"a team's folder", 02770, nullptr},
                             {"a team's folder whose default list gives the team rwx", 02770, "g:12345:rwx"},
                             {"a folder whose default list names no one", 0770, "o::-"},
                             {"a sticky folder everyone may write", 01777, nullptr}};
  struct TWriter {
    const char* what;
    // Makes the new file at path, written whole: "" or what went wrong.
    std::function<std::string(const std::string& path)> make;
  };
  const auto written = [](int fd, const char* what) {
    if (fd < 0) return std::string(what) + ": " + std::strerror(errno);
    const bool whole = ::write(fd, "new", 3) == 3;
    ::close(fd);
    return whole ? std::string() : std::string(what) + ": not written";
  };
  const TWriter writers[] = {
      {"a new file", [&](const std::string& path) { return written(CreateNewFile(path, {}), "not made"); }},
      {"a work file", [&](const std::string& path) { return written(CreateWorkFile(path, {}), "not made"); }},
      {"a new set's file put in place",
       [](const std::string& path) {
         TFileSetWrite write(path);
         (void)write.Hold();
         TNewFile made = write.NewFile(path);
         if (::write(made.Handle(), "new", 3) != 3) return std::string("not written");
         write.Place(made.Path(), path);
         write.Commit();
         return std::string();
       }},
      {"a new set's unnamed file put in place",
       [](const std::string& path) {
         TFileSetWrite write(path);
         (void)write.Hold();
         TUnnamedFile file;
         if (const int err = write.NewUnnamedFile(path, file)) return std::string("not made: ") + std::strerror(err);
         if (file.Write("new", 3) != 0) return std::string("not written");
         write.Place(write.NameNewFile(file, path), path);
         write.Commit();
         return std::string();
       }},
      {"a whole file written to a new name",
       [](const std::string& path) {
         ReplaceFileContents(path, "new");
         return std::string();
       }},
      {"an unnamed file put in place",
       [](const std::string& path) {
         TUnnamedFile file;
         if (const int err = file.Create(path)) return std::string("not made: ") + std::strerror(err);
         if (file.Write("new", 3) != 0) return std::string("not written");
         const int err = file.Place(path);
         return err == 0 ? std::string() : std::string("not placed: ") + std::strerror(err);
       }},
      {"a file the engine creates",
       [](const std::string& path) {
         PlatformFile file;
         const int rc = file.Create(path);
         return rc == ioOk && file.Write("new", 3) == ioOk ? std::string() : "not made: " + std::to_string(rc);
       }},
  };
  int n = 0;
  for (const TFolder& f : folders) {
    SCOPED_TRACE(f.what);
    const std::string folder = dir / ("f" + std::to_string(++n));
    fs::create_directories(folder);
    ASSERT_EQ(::chown(folder.c_str(), ::geteuid(), team), 0);
    ASSERT_EQ(::chmod(folder.c_str(), f.mode), 0);
    if (f.defaultList != nullptr) {
      if (!noLists.empty()) {
        std::printf("[  SKIPPED ] %s: %s\n", f.what, noLists.c_str());
        continue;
      }
      ASSERT_EQ(SetAccessList(std::string("-d -m ") + f.defaultList, folder), "");
    }
    for (const mode_t mask : {mode_t{002}, mode_t{077}}) {
      const UmaskFor umask(mask);
      const std::string touched = WhatTouchGives(folder);
      for (const TWriter& w : writers) {
        SCOPED_TRACE(std::string(w.what) + ", umask 0" + std::to_string(mask == 002 ? 2 : 77));
        const std::string path = folder + "/" + std::to_string(++n) + ".shp";
        ASSERT_EQ(w.make(path), "");
        EXPECT_EQ(ReadFileBytes(path), "new");
        EXPECT_EQ(BitsAndAccessList(path), touched);
      }
    }
  }
}

// A new file never takes a set-user-id or set-group-id bit from the file
// it replaces (another user's program at a member's name, or the file a
// link there leads to): the rest of its bits it takes.
TEST(NewFiles, ANewFileIsGivenNoSetIdBit) {
  TempDir dir("new_files");
  for (const unsigned mode : {04755u, 02755u, 06711u}) {
    SCOPED_TRACE(std::to_string(mode));
    const std::string key = dir.Write("prog" + std::to_string(mode) + ".shp", "old");
    ASSERT_EQ(::chmod(key.c_str(), mode), 0);
    const int fd = CreateNewFile(key + "~n", FileOwnershipOf(key));
    ASSERT_GE(fd, 0) << std::strerror(errno);
    EXPECT_EQ(Stat(fd), OwnershipLike(mode & 0777, ::geteuid(), ::getegid()));
    ::close(fd);
    TFileSetWrite write(key);
    TNewFile made = write.NewFile(key);
    EXPECT_EQ(Stat(made.Handle()), OwnershipLike(mode & 0777, ::geteuid(), ::getegid()));
  }
}

// A new file has the access list of the file it takes the place of, and
// none where that had none, from before its first byte: never the one its
// folder's default list gives every file made in it (another user's folder
// may give that user access to all of them). Each of the ways a write
// makes such a file, beside an old file with no list of its own and one
// that lets "nobody" read it, in a folder whose default list lets "nobody"
// read and write every new file; getfacl tells what each new file has.
TEST(NewFiles, ANewFileHasTheAccessListOfTheFileItReplacesNotItsFolders) {
  TempDir dir("new_files");
  if (const std::string why = AccessListsUnavailable(dir.path().string()); !why.empty()) GTEST_SKIP() << why;
  struct TWriter {
    const char* what;
    // Makes the new file for old; the path whose list is looked at.
    std::function<std::string(const std::string& old)> make;
  };
  // What was made stays, with the write it is of, until the test ends.
  std::vector<std::unique_ptr<TFileSetWrite>> writes;
  std::vector<TNewFile> made;
  const TWriter writers[] = {
      {"a work file made where nothing stands",
       [&](const std::string& old) {
         const int fd = CreateNewFile(old + "~n", FileOwnershipOf(old));
         made.emplace_back(old + "~n", fd);
         return fd < 0 ? std::string("not made: ") + std::strerror(errno) : old + "~n";
       }},
      {"a set's new file",
       [&](const std::string& old) {
         writes.push_back(std::make_unique<TFileSetWrite>(old));
         made.push_back(writes.back()->NewFile(old));
         return made.back().Path();
       }},
      {"a set's new file put in place",
       [&](const std::string& old) {
         TFileSetWrite write(old);
         if (write.Hold() != TFileSetWrite::THold::Held) return std::string("not held");
         TNewFile file = write.NewFile(old);
         if (::write(file.Handle(), "new", 3) != 3) return std::string("not written");
         write.Place(file.Path(), old);
         write.Commit();
         return old;
       }},
      {"a whole file rewritten", [&](const std::string& old) {
         ReplaceFileContents(old, "new", -1);
         return old;
       }}};
  const struct {
    const char* what;
    const char* oldList;  // setfacl's entries for the old file, if any
    const char* comesOut;
  } olds[] = {{"an old file with no list", nullptr, ""},
              {"an old file \"nobody\" may read", "u:65534:r", "user:65534:r--"}};
  int n = 0;
  for (const TWriter& w : writers) {
    for (const auto& o : olds) {
      SCOPED_TRACE(std::string(w.what) + ", " + o.what);
      const std::string folder = dir / ("f" + std::to_string(++n));
      fs::create_directories(folder);
      const std::string old = folder + "/t.shp";
      ASSERT_TRUE(TempDir::WriteAt(old, "old"));
      ASSERT_EQ(::chmod(old.c_str(), 0640), 0);
      if (o.oldList != nullptr) {
        ASSERT_EQ(SetAccessList(std::string("-m ") + o.oldList, old), "");
      }
      ASSERT_EQ(SetAccessList("-d -m u:65534:rw", folder), "");
      const std::string path = w.make(old);
      EXPECT_EQ(NamedAccessEntries(path), o.comesOut) << path;
      EXPECT_EQ(OwnershipOf(path), OwnershipLike(0640, ::geteuid(), ::getegid()));
    }
  }
}

// Where the system does not let the program's user give the new file the
// old one's group or owner: the new file is no more open than the old one
// for anyone, and where someone who could read or write the old file
// cannot the new one, the words say which file, what it had and has, and
// who lost what. A change that takes no one's access away is not told.
TEST(NewFiles, AGroupOrOwnerThatCannotBeGivenIsToldWhereSomeoneLosesAccess) {
  if (!Superuser()) GTEST_SKIP() << "needs the superuser to act as other users";
  struct TCase {
    const char* what;
    TFileOwnership like;
    std::vector<gid_t> groups;  // the saving user's (uid kOtherUser, group kOtherGroup)
    std::string comesOut;       // the new file's mode, owner and group
    std::string told;           // the words, with {file} {old} {new} for the names
  };
  const std::string file = "/maps/sids.shp";
  const std::vector<TCase> cases = {
      {"a 0640 layer of group 100 saved by its owner, not in group 100", {true, 0640, kOtherUser, 100}, {},
       OwnershipLike(0600, kOtherUser, kOtherGroup),
       "\"" + file + "\" had the group " + GroupNamed(100) + " and has the group " + GroupNamed(kOtherGroup) +
           " now: the system does not let this program give it its group, so the members of " + GroupNamed(100) +
           " can no longer read it."},
      {"a 0664 layer of root and group 100 saved by a member of group 100", {true, 0664, 0, 100}, {100},
       OwnershipLike(0664, kOtherUser, 100), ""},
      {"a 0644 layer of group 100 saved by its owner, not in group 100", {true, 0644, kOtherUser, 100}, {},
       OwnershipLike(0644, kOtherUser, kOtherGroup), ""},
      {"a 0664 layer of user 1000 and group 100 saved by a member of group 100", {true, 0664, 1000, 100}, {100},
       OwnershipLike(0664, kOtherUser, 100), ""},
      {"a 0622 table of user 1000 that others may write, saved by another user", {true, 0622, 1000, 1000}, {},
       OwnershipLike(0622, kOtherUser, kOtherGroup),
       "\"" + file + "\" belonged to " + UserNamed(1000) + " and belongs to " + UserNamed(kOtherUser) +
           " now: the system does not let this program give files away, so " + UserNamed(1000) +
           " can no longer read it."},
  };
  TempDir dir("new_files");
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  int n = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir / ("f" + std::to_string(++n));
    const std::optional<std::string> said = AsUser(
        [&] {
          TOwnershipChange change;
          const int fd = CreateNewFile(path, c.like, 0644, &change);
          if (fd < 0) return std::string("failed: ") + std::strerror(errno);
          const std::string made = Stat(fd);
          ::close(fd);
          change.path = file;
          return made + "|" + OwnershipChangesText({change});
        },
        kOtherUser, kOtherGroup, c.groups);
    ASSERT_TRUE(said.has_value());
    EXPECT_EQ(*said, c.comesOut + "|" + c.told);
  }
}

// A set's new files: a name another program took after it saw this write's
// suffix is left to it, and the journal's work file takes the place of what
// a stopped write (or another user) left at its name; the set comes into
// place whole and nothing a link points to is written.
TEST(NewFiles, ASetsNewFilesAndJournalAreMadeOnlyWhereNothingStands) {
  TempDir dir("new_files");
  const PlantedLinks links(dir);
  const std::string shp = links.In("t.shp");
  const std::string dbf = links.In("t.dbf");
  ASSERT_TRUE(TempDir::WriteAt(shp, "old main"));
  ASSERT_TRUE(TempDir::WriteAt(dbf, "old table"));
  ASSERT_TRUE(links.Plant("t.shp~set~tmp"));
  {
    TFileSetWrite write(shp);
    ASSERT_EQ(write.Hold(), TFileSetWrite::THold::Held);
    TNewFile first = write.NewFile(shp);
    const std::string suffix = first.Path().substr(first.Path().rfind('.') + 1);
    ASSERT_TRUE(links.Plant("t.dbf~tmp." + suffix));
    ASSERT_TRUE(links.Plant("t.cpg~tmp." + suffix, links.Nowhere()));
    TNewFile second = write.NewFile(dbf);
    TNewFile third = write.NewFile(links.In("t.cpg"));
    EXPECT_NE(second.Path(), links.In("t.dbf~tmp." + suffix));
    EXPECT_NE(third.Path(), links.In("t.cpg~tmp." + suffix));
    ASSERT_EQ(::write(first.Handle(), "new main", 8), 8);
    ASSERT_EQ(::write(second.Handle(), "new table", 9), 9);
    ASSERT_EQ(::write(third.Handle(), "UTF-8", 5), 5);
    write.Place(first.Path(), shp);
    write.Place(second.Path(), dbf);
    write.Place(third.Path(), links.In("t.cpg"));
    write.Commit();
  }
  EXPECT_EQ(ReadFileBytes(shp), "new main");
  EXPECT_EQ(ReadFileBytes(dbf), "new table");
  EXPECT_EQ(ReadFileBytes(links.In("t.cpg")), "UTF-8");
  EXPECT_FALSE(fs::exists(links.In("t.shp~set")));
  EXPECT_EQ(links.Untouched(), "");
}

// A write walks to its set's folder once and makes every change from the
// folder it reached, the members' paths found there not walked to again: a
// folder on the way that another user swaps for a link of theirs (in a
// folder others may write) once the write walked it leads no new file and
// no replacement where the link leads. The write is refused, and the set
// stays as it was in the folder moved aside.
TEST(NewFiles, AFolderOnTheWaySwappedForALinkAfterTheWalkLeadsNothingElsewhere) {
  if (!Superuser()) GTEST_SKIP() << "needs another user";
  TempDir dir("new_files");
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const std::string team = dir / "team";
  const std::string set = team + "/sub";
  const std::string elsewhere = dir / "private";
  fs::create_directories(set);
  fs::create_directories(elsewhere);
  ASSERT_EQ(::chmod(team.c_str(), 0777), 0);
  ASSERT_TRUE(TempDir::WriteAt(set + "/t.shp", "old main"));
  ASSERT_TRUE(TempDir::WriteAt(set + "/t.dbf", "old table"));
  ASSERT_TRUE(TempDir::WriteAt(elsewhere + "/t.shp", "the user's private file"));
  ASSERT_EQ(::chmod(elsewhere.c_str(), 0700), 0);
  const std::string shp = set + "/t.shp";
  std::string said = "committed";
  {
    TFileSetWrite write(shp);
    ASSERT_EQ(write.Hold(), TFileSetWrite::THold::Held);
    TNewFile main = write.NewFile(shp);
    ASSERT_EQ(AsUser([&] {
                return ::rename(set.c_str(), (team + "/was").c_str()) == 0 &&
                               ::symlink(elsewhere.c_str(), set.c_str()) == 0
                           ? "swapped"
                           : "not swapped";
              }).value_or(""),
              "swapped");
    try {
      TNewFile table = write.NewFile(set + "/t.dbf");
      TNewFile cpg = write.NewFile(set + "/t.cpg");
      write.Place(main.Path(), shp);
      write.Place(table.Path(), set + "/t.dbf");
      write.Place(cpg.Path(), set + "/t.cpg");
      write.Commit();
    } catch (const EInOutError& e) {
      said = e.what();
    }
  }
  EXPECT_EQ(said, "Cannot replace the files in the folder of \"" + shp + "\": the folder \"" + set +
                      "\" was moved or replaced while the files were written; nothing was written through what "
                      "stands at its name now");
  std::vector<std::string> there;
  for (const auto& e : fs::directory_iterator(elsewhere)) there.push_back(e.path().filename().string());
  EXPECT_EQ(there, std::vector<std::string>{"t.shp"});
  EXPECT_EQ(ReadFileBytes(elsewhere + "/t.shp"), "the user's private file");
  std::vector<std::string> aside;
  for (const auto& e : fs::directory_iterator(team + "/was")) aside.push_back(e.path().filename().string());
  std::sort(aside.begin(), aside.end());
  EXPECT_EQ(aside, (std::vector<std::string>{"t.dbf", "t.shp"}));
  EXPECT_EQ(ReadFileBytes(team + "/was/t.shp"), "old main");
}

// A set's main file or member whose name is a link to where no file is, is
// refused in words before anything is made: nothing is made where it points.
// (The other user's link, where there is one, leads into a folder it may
// not write, and is refused as such first.)
TEST(NewFiles, ASetFileThatIsALinkLeadingNowhereIsRefused) {
  const std::string why =
      Superuser() ? "it is a link of another user's (\"nobody\")" : "it is a link that leads nowhere";
  for (const char* which : {"t.shp", "t.dbf"}) {
    SCOPED_TRACE(which);
    TempDir dir("new_files");
    const PlantedLinks links(dir);
    const std::string shp = links.In("t.shp");
    if (std::string(which) != "t.shp") {
      ASSERT_TRUE(TempDir::WriteAt(shp, "old main"));
    }
    ASSERT_TRUE(links.Plant(which, links.Nowhere()));
    try {
      TFileSetWrite write(shp);
      (void)write.Hold();
      TNewFile made = write.NewFile(links.In(which));
      ADD_FAILURE() << "made " << made.Path();
    } catch (const EWriteRefused& e) {
      EXPECT_NE(std::string(e.what()).find("Cannot write \"" + links.In(which) + "\": " + why), std::string::npos)
          << e.what();
    }
    EXPECT_EQ(links.Untouched(), "");
  }
}

// A link at the name of a set's new file ("<member>~tmp.<suffix>") is no
// stopped write's file: the next write's look at what stopped writes left
// removes the link itself, leaves what it points to, and tells of no
// stopped write; a stopped write's own new file there still goes as one.
TEST(NewFiles, ALinkAtANewFilesNameIsNoStoppedWrite) {
  TempDir dir("new_files");
  const PlantedLinks links(dir);
  const std::string shp = links.In("t.shp");
  ASSERT_TRUE(TempDir::WriteAt(shp, "main"));
  ASSERT_TRUE(links.Plant("t.shp~tmp.0123456789abcdef"));
  ASSERT_TRUE(links.Plant("t.dbf~tmp.0123456789abcdef", links.Nowhere()));
  {
    TFileSetWrite write(shp);
    ASSERT_NE(write.Hold(), TFileSetWrite::THold::Busy);
    EXPECT_EQ(write.Recover({shp, links.In("t.dbf")}), TFileSetRecovery::Untouched);
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(links.In("t.shp~tmp.0123456789abcdef"))));
  EXPECT_FALSE(fs::exists(fs::symlink_status(links.In("t.dbf~tmp.0123456789abcdef"))));
  EXPECT_EQ(links.Untouched(), "");
  ASSERT_TRUE(TempDir::WriteAt(links.In("t.shp~tmp.0123456789abcdef"), "a stopped write's"));
  TFileSetWrite write(shp);
  ASSERT_NE(write.Hold(), TFileSetWrite::THold::Busy);
  EXPECT_EQ(write.Recover({shp}), TFileSetRecovery::Discarded);
  EXPECT_FALSE(fs::exists(links.In("t.shp~tmp.0123456789abcdef")));
}

// A pipe another user put at a journal's or a file's name is never waited
// on (its open would wait for a writer forever): the set's look finds no
// journal there, and a reader refuses it in words.
TEST(NewFiles, APipeAtAJournalsOrAFilesNameIsNeverWaitedOn) {
  TempDir dir("new_files");
  const std::string shp = dir / "t.shp";
  ASSERT_TRUE(TempDir::WriteAt(shp, "main"));
  ASSERT_EQ(::mkfifo((shp + "~set").c_str(), 0666), 0);
  ASSERT_EQ(::mkfifo((dir / "t.dbf").c_str(), 0666), 0);
  EXPECT_EQ(orvane_test::EndsWithoutWaiting([&] {
              if (FileSetReplacementUnderWay(shp) || RecoverFileSet(shp) != TFileSetRecovery::Untouched) return false;
              try {
                OpenFileSource(dir / "t.dbf");
                return false;
              } catch (const EByteSourceError& e) {
                return std::string(e.what()) == "Cannot open " + (dir / "t.dbf") + ": it is not a file";
              }
            }),
            "");
}

namespace {

// Writes the set of "t.shp", "t.dbf" and "t.cpg" in folder, each new file
// holding "new " and its name: "written", or the words it was refused in,
// and then, where a new file made for it was another user's, whose.
std::string WriteThreeFileSet(const std::string& folder) {
  const std::vector<std::string> members = {folder + "/t.shp", folder + "/t.dbf", folder + "/t.cpg"};
  std::string lent;
  try {
    TFileSetWrite write(members[0]);
    write.HoldOrRaise();
    std::vector<TNewFile> files;
    for (const std::string& member : members) {
      files.push_back(write.NewFile(member));
      struct stat made {};
      if (::fstat(files.back().Handle(), &made) == 0 && made.st_uid != ::geteuid())
        lent = " (a new file of user " + std::to_string(made.st_uid) + "'s was made)";
      const std::string bytes = "new " + NameOfPath(member);
      if (::write(files.back().Handle(), bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        return "not written";
    }
    for (std::size_t i = 0; i < members.size(); ++i) write.Place(files[i].Path(), members[i]);
    write.Commit();
    return "written";
  } catch (const EInOutError& e) {
    return e.what() + lent;
  }
}

}  // namespace

// In a folder all may write, with the sticky bit, another user put a file
// or a pipe at a name of the superuser's set. A file there is the set's only
// where its owner is the set's main file's (a set of that user's), or the
// folder's owner, who may replace every file there: the write of a new set
// (no main file), or of the superuser's own, takes none, neither lending
// its owner to the new file that would hold the superuser's data nor
// setting it aside. The write is refused in words naming the file and its
// owner, and the folder holds what it held.
TEST(NewFiles, AFileAnotherUserPutAtASetsNameIsNotTheSets) {
  if (!Superuser()) GTEST_SKIP() << "needs another user, which only the superuser can become";
  enum class TMain { None, Own, Theirs };
  enum class TPut { Nothing, File, Pipe };
  struct TCase {
    const char* what;
    uid_t folderOwner;
    TMain main;
    TPut put;
    const char* at;
    bool written;
  };
  const TCase cases[] = {
      {"a new set, another user's file at its table's name", 0, TMain::None, TPut::File, "t.dbf", false},
      {"the user's own set, another user's file at its table's name", 0, TMain::Own, TPut::File, "t.dbf", false},
      {"the user's own set, another user's pipe at a name it lacks", 0, TMain::Own, TPut::Pipe, "t.cpg", false},
      {"that user's set, its own file at its table's name", 0, TMain::Theirs, TPut::File, "t.dbf", true},
      {"the folder owner's file at the table's name", kOtherUser, TMain::Own, TPut::File, "t.dbf", true},
      {"a new set, nothing put there", 0, TMain::None, TPut::Nothing, "t.dbf", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir("planted_member");
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::string folder = dir / "shared";
    ASSERT_TRUE(fs::create_directory(folder));
    ASSERT_EQ(::chmod(folder.c_str(), 01777), 0);
    ASSERT_EQ(::chown(folder.c_str(), c.folderOwner, c.folderOwner == 0 ? 0 : kOtherGroup), 0);
    const std::string shp = folder + "/t.shp";
    if (c.main != TMain::None) {
      ASSERT_TRUE(TempDir::WriteAt(shp, "old shp"));
      if (c.main == TMain::Theirs) {
        ASSERT_EQ(::chown(shp.c_str(), kOtherUser, kOtherGroup), 0);
      }
    }
    const std::string at = folder + "/" + c.at;
    if (c.put != TPut::Nothing) {
      ASSERT_EQ(AsUser([&] {
                  const bool put = c.put == TPut::Pipe
                                       ? ::mkfifo(at.c_str(), 0644) == 0
                                       : TempDir::WriteAt(at, "theirs") && ::chmod(at.c_str(), 0644) == 0;
                  return put ? "put" : "not put";
                }),
                "put");
    }
    std::vector<std::string> before;
    for (const auto& e : fs::directory_iterator(folder)) before.push_back(e.path().filename().string());
    std::sort(before.begin(), before.end());

    const std::string said = WriteThreeFileSet(folder);
    if (c.written) {
      EXPECT_EQ(said, "written");
      EXPECT_EQ(ReadFileBytes(at), "new " + NameOfPath(at));
      EXPECT_EQ(OwnershipOf(at).substr(5),
                c.put == TPut::Nothing ? "0:0" : OwnershipLike(0, kOtherUser, kOtherGroup).substr(5));
      continue;
    }
    EXPECT_EQ(said, "Cannot write \"" + at + "\": it belongs to \"nobody\", who may have put it there, in \"" + folder +
                        "\", a folder others may write, but may not replace the files of others there, so it is "
                        "none of the set's files: it was left alone and nothing was written");
    std::vector<std::string> after;
    for (const auto& e : fs::directory_iterator(folder)) after.push_back(e.path().filename().string());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, before);
    EXPECT_EQ(OwnershipOf(at), OwnershipLike(0644, kOtherUser, kOtherGroup));
    EXPECT_EQ(c.put == TPut::File ? ReadFileBytes(at) : "theirs", "theirs");
    EXPECT_EQ(c.main == TMain::Own ? ReadFileBytes(shp) : "old shp", "old shp");
  }
}
