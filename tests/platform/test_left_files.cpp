// What another user may leave beside the user's files in a folder others may
// write (a journal in the set writers' own format, a new file waiting to be
// put in place, a link, a pipe): a journal is obeyed only where a write
// entitled to its moves can have written it, a new file is taken at its name
// only while the name leads to the file made, a link of another user's in a
// folder others may write is not followed, and nothing waits on a pipe.
// The other user is a forked child that drops to "nobody"; the cases that
// need one skip where the machine does not allow it.
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ByteSource.h"
#include "FileOwnership.h"
#include "FileSet.h"
#include "FileSetLock.h"
#include "FileSetWrite.h"
#include "FolderWalk.h"
#include "HeldFolder.h"
#include "InOutError.h"
#include "NewFiles.h"
#include "PlatformFile.h"
#include "WriteEntitlement.h"
#include "common/EndsWithoutWaiting.h"
#include "common/AccessLists.h"
#include "common/BytesRead.h"
#include "common/FileOwners.h"
#include "common/FileStops.h"
#include "common/FolderSwappedOnTheWay.h"
#include "common/LinkOnTheWay.h"
#include "common/PlantedLinks.h"
#include "common/TempDir.h"

namespace fs = std::filesystem;
using namespace orvane_test;

namespace {

using TEntries = std::vector<std::pair<std::string, std::string>>;  // temp ("" to drop), target

// The identity a journal records for the name in folder: "device:inode" of
// what stands there (no link followed), "-" where nothing does.
std::string IdentityText(const std::string& folder, const std::string& name) {
  struct stat st {};
  if (::lstat((folder + "/" + name).c_str(), &st) != 0) return "-";
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

// A journal in the set writers' own format, as anyone who reads the files a
// stopped save leaves can write one: with the identities of the files now
// in folder, as this build writes it; with identities false, as an earlier
// build wrote it.
std::string JournalText(const std::string& folder, bool backups, const TEntries& entries, bool identities = true) {
  std::string text = std::string(identities ? "file set replacement 2\n" : "file set replacement 1\n") +
                     (backups ? "backups\n" : "no backups\n") +
                     (identities ? "folder\t" + IdentityText(folder, ".") + "\n" : std::string());
  for (const auto& [temp, target] : entries) {
    const std::string old = identities ? "\t" + IdentityText(folder, target) : std::string();
    text += temp.empty() ? "drop\t" + target + old + "\n"
                         : "place\t" + temp + "\t" + target + (identities ? "\t" + IdentityText(folder, temp) : "") +
                               old + "\n";
  }
  return text + "end\n";
}

// text, a journal's, naming as its own file the one at path (the journal's
// own, as this build writes it, or another file), after its folder.
std::string NamingAsItself(const std::string& path, const std::string& text) {
  const fs::path p(path);
  const std::size_t at = text.find('\n', text.find("folder\t")) + 1;
  return text.substr(0, at) + "journal\t" + IdentityText(p.parent_path().string(), p.filename().string()) + "\n" +
         text.substr(at);
}

// A folder others may write, with the given mode (01777: the sticky bit, as
// the system's shared temporary folder; 0777: without it), owned by owner.
class SharedFolder {
 public:
  explicit SharedFolder(unsigned mode, uid_t owner = ::geteuid()) : path_(dir_ / "shared") {
    fs::create_directories(path_);
    if (::chmod(dir_.path().c_str(), 0755) != 0 || ::chown(path_.c_str(), owner, static_cast<gid_t>(-1)) != 0 ||
        ::chmod(path_.c_str(), mode) != 0)
      throw std::runtime_error("cannot share " + path_);
  }
  std::string In(const std::string& name) const { return path_ + "/" + name; }
  const std::string& Path() const { return path_; }

  // Writes a file as the program's user, with mode.
  std::string Mine(const std::string& name, const std::string& bytes, unsigned mode = 0644) const {
    const std::string path = In(name);
    if (!TempDir::WriteAt(path, bytes) || ::chmod(path.c_str(), mode) != 0)
      throw std::runtime_error("cannot write " + path);
    return path;
  }
  // Writes a file as the other user; false where it could not.
  bool Theirs(const std::string& name, const std::string& bytes) const {
    const std::string path = In(name);
    return AsUser([&] { return TempDir::WriteAt(path, bytes) ? "put" : "not put"; }).value_or("") == "put";
  }
  // Writes a journal's text at name as this build's writes leave one,
  // naming its own file after its folder: the other user's where theirs;
  // false where it could not.
  bool Journal(const std::string& name, const std::string& text, bool theirs) const {
    const auto put = [&](const std::string& bytes) {
      if (theirs) return Theirs(name, bytes);
      Mine(name, bytes);
      return true;
    };
    return put(text) && put(NamingAsItself(In(name), text));
  }

 private:
  TempDir dir_{"left_files"};
  std::string path_;
};

// A set "roads.shp" and "roads.dbf" of the program's user, and its
// "precious.dat" (0600) and "victim.dat", in folder.
void PutTheUsersFiles(const SharedFolder& folder) {
  folder.Mine("roads.shp", "old shp");
  folder.Mine("roads.dbf", "old dbf");
  folder.Mine("precious.dat", "the user's own", 0600);
  folder.Mine("victim.dat", "the user's too");
}

// Writes "new shp" as the new main file of the set at key through write,
// which holds the set, and places it; the new file's path.
std::string PlaceNewMainFile(TFileSetWrite& write, const std::string& key) {
  TNewFile made = write.NewFile(key);
  if (::write(made.Handle(), "new shp", 7) != 7) throw std::runtime_error("cannot write the new file of " + key);
  const std::string temp = made.Path();
  made = TNewFile();
  write.Place(temp, key);
  return temp;
}

}  // namespace

// In a shared folder with the sticky bit, the other user (who may add names
// there but not rename or remove the user's files) puts a journal naming
// the user's files and files of its own. Nothing of it is obeyed: the
// user's files stay byte for byte, mode and owner, the other user's files
// stay, the recovery says whose journal was left, an open does not take it
// for a replacement under way, and a write of the set goes on beside it,
// its journal at a name of its own, changing nothing of theirs.
TEST(LeftFiles, AJournalAnotherUserPutsInASharedFolderIsLeftAlone) {
  if (!Superuser()) GTEST_SKIP() << "needs another user";
  struct TCase {
    const char* what;
    bool backups;
    TEntries entries;
    std::vector<std::string> waiting;  // files of the other user's the journal names
  };
  const std::vector<TCase> cases = {
      {"a file of theirs over one that is not the set's, and another dropped",
       false,
       {{"evil.dat", "precious.dat"}, {"", "victim.dat"}},
       {"evil.dat"}},
      {"their new file over a member of the set", true, {{"roads.dbf~tmp.0123abcd", "roads.dbf"}}, {"roads.dbf~tmp.0123abcd"}},
      {"a member dropped into its backup", true, {{"", "roads.dbf"}}, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    const SharedFolder folder(01777);
    PutTheUsersFiles(folder);
    for (const std::string& name : c.waiting) ASSERT_TRUE(folder.Theirs(name, "theirs: " + name));
    const std::string key = folder.In("roads.shp");
    ASSERT_TRUE(folder.Theirs("roads.shp~set", JournalText(folder.Path(), c.backups, c.entries)));
    const auto before = Snapshot(folder.Path());

    TFileLeftAlone left;
    EXPECT_EQ(RecoverFileSet(key, {}, {}, {}, &left), TFileSetRecovery::LeftAlone);
    EXPECT_EQ(Snapshot(folder.Path()), before);
    EXPECT_EQ(left.path, FileSetJournalPath(key));
    EXPECT_EQ(left.uid, kOtherUser);
    EXPECT_NE(LeftAloneText(left).find("\"" + FileSetJournalPath(key) + "\" belongs to "), std::string::npos)
        << LeftAloneText(left);
    EXPECT_NE(LeftAloneText(left).find("it was left alone"), std::string::npos) << LeftAloneText(left);
    EXPECT_FALSE(FileSetReplacementUnderWay(key));

    // A save of the set, through the set's own write.
    std::string said;
    {
      TFileSetWrite write(key);
      write.HoldOrRaise();
      EXPECT_EQ(write.Recover({key, folder.In("roads.dbf")}), TFileSetRecovery::LeftAlone);
      PlaceNewMainFile(write, key);
      try {
        write.Commit();
        said = "saved";
      } catch (const EWriteRefused& e) {
        said = e.what();
      }
    }
    EXPECT_EQ(said, "saved");
    EXPECT_EQ(ReadFileBytes(key), "new shp");
    auto after = Snapshot(folder.Path());
    after["roads.shp"] = before.at("roads.shp");
    EXPECT_EQ(after, before);
  }
}

// What a write entitled to the moves left is finished as before: the user's
// own stopped save in a shared folder with the sticky bit; the other user's
// stopped save of its own files there; the superuser's, whose new files
// have the owners of the files they replace; and the other user's stopped
// save in a folder all may write, finished by a third user's open, which
// may read that journal but not write it (nor lock it).
TEST(LeftFiles, AJournalOfAWriteEntitledToItsMovesIsFinished) {
  if (!Superuser()) GTEST_SKIP() << "needs another user";
  struct TCase {
    const char* what;
    unsigned folderMode;
    bool theirFiles;    // the set and the new file are the other user's
    bool theirJournal;  // the journal is the other user's
    uid_t recoveredBy = ::geteuid();
  };
  for (const TCase& c : std::vector<TCase>{{"the user's own, sticky folder", 01777, false, false},
                                           {"the other user's own set, sticky folder", 01777, true, true},
                                           {"the superuser's, over the other user's set", 01777, true, false},
                                           {"the other user's own set, by a third user's open", 0777, true, true,
                                            65533}}) {
    SCOPED_TRACE(c.what);
    const SharedFolder folder(c.folderMode);
    const std::string key = folder.In("roads.shp");
    const TEntries entries = {{"roads.shp~tmp.00ff", "roads.shp"}, {"roads.dbf~tmp.00ff", "roads.dbf"}};
    if (c.theirFiles) {
      for (const char* name : {"roads.shp", "roads.dbf"}) ASSERT_TRUE(folder.Theirs(name, "old"));
      for (const auto& [temp, target] : entries) {
        if (c.theirJournal) {
          ASSERT_TRUE(folder.Theirs(temp, "new " + target));
        } else {
          // The superuser's new files have the owner of the files they replace.
          folder.Mine(temp, "new " + target);
          ASSERT_EQ(::chown(folder.In(temp).c_str(), kOtherUser, kOtherGroup), 0);
        }
      }
    } else {
      PutTheUsersFiles(folder);
      for (const auto& [temp, target] : entries) {
        if (c.theirJournal) {
          ASSERT_TRUE(folder.Theirs(temp, "new " + target));
        } else {
          folder.Mine(temp, "new " + target);
        }
      }
    }
    ASSERT_TRUE(folder.Journal("roads.shp~set", JournalText(folder.Path(), true, entries), c.theirJournal));
    EXPECT_TRUE(FileSetReplacementUnderWay(key));
    if (c.recoveredBy == ::geteuid()) {
      EXPECT_EQ(RecoverFileSet(key), TFileSetRecovery::Completed);
    } else {
      EXPECT_EQ(AsUser(
                    [&] {
                      try {
                        return RecoverFileSet(key) == TFileSetRecovery::Completed ? std::string("completed")
                                                                                   : std::string("not completed");
                      } catch (const EInOutError& e) {
                        return std::string(e.what());
                      }
                    },
                    c.recoveredBy, c.recoveredBy),
                "completed");
    }
    EXPECT_EQ(ReadFileBytes(key), "new roads.shp");
    EXPECT_EQ(ReadFileBytes(folder.In("roads.dbf")), "new roads.dbf");
    EXPECT_FALSE(fs::exists(FileSetJournalPath(key)));
  }
}

// The user's archive unpacked where another user may write gives the
// user's files there, which that user may move into a folder of the user's
// that others may write, as a journal and the new file it places: whose a
// file is cannot tell it from one a write of the user's left there. In a
// folder others may write, a journal is obeyed only where it names its own
// file and its folder as the write that made it there recorded them; an
// earlier build's, or one naming no file of its own, only where no one
// else may write. The user's own files throughout: no other user needed.
TEST(LeftFiles, AJournalInAFolderOthersMayWriteIsObeyedOnlyWhereItNamesItselfAndItsFolder) {
  enum class TForm { Earlier, Identities, NamingItself, NamingAnotherFile };
  struct TCase {
    const char* what;
    unsigned folderMode;
    TForm form;
    bool obeyed;
  };
  const std::vector<TCase> cases = {
      {"with identities, naming no file of its own, sticky folder", 01777, TForm::Identities, false},
      {"an earlier build's, sticky folder", 01777, TForm::Earlier, false},
      {"naming another file as its own, sticky folder", 01777, TForm::NamingAnotherFile, false},
      {"with identities, naming no file of its own, folder all may write", 0777, TForm::Identities, false},
      {"an earlier build's, folder its group may write", 0770, TForm::Earlier, false},
      {"naming itself, sticky folder", 01777, TForm::NamingItself, true},
      {"with identities, naming no file of its own, private folder", 0700, TForm::Identities, true},
      {"an earlier build's, private folder", 0700, TForm::Earlier, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    const SharedFolder folder(c.folderMode);
    PutTheUsersFiles(folder);
    folder.Mine("roads.shp~tmp.00ff", "new shp");
    const std::string key = folder.In("roads.shp");
    const std::string journal = FileSetJournalPath(key);
    const std::string text =
        JournalText(folder.Path(), false, {{"roads.shp~tmp.00ff", "roads.shp"}}, c.form != TForm::Earlier);
    folder.Mine("roads.shp~set", text);
    if (c.form == TForm::NamingItself) folder.Mine("roads.shp~set", NamingAsItself(journal, text));
    if (c.form == TForm::NamingAnotherFile) folder.Mine("roads.shp~set", NamingAsItself(folder.In("victim.dat"), text));
    const auto before = Snapshot(folder.Path());
    TFileLeftAlone left;
    if (c.obeyed) {
      EXPECT_TRUE(FileSetReplacementUnderWay(key));
      EXPECT_EQ(RecoverFileSet(key, {}, {}, {}, &left), TFileSetRecovery::Completed);
      EXPECT_EQ(ReadFileBytes(key), "new shp");
      EXPECT_FALSE(fs::exists(journal));
    } else {
      EXPECT_FALSE(FileSetReplacementUnderWay(key));
      EXPECT_EQ(RecoverFileSet(key, {}, {}, {}, &left), TFileSetRecovery::LeftAlone);
      EXPECT_EQ(Snapshot(folder.Path()), before);
      EXPECT_EQ(left.path, journal);
      EXPECT_NE(LeftAloneText(left).find("it was left alone"), std::string::npos) << LeftAloneText(left);
    }
  }
}

// A save stopped right after its journal took its name is finished by the
// next recovery in the folder others may write it was made in; the same
// journal, new file and set, moved into another such folder, are left
// alone there.
TEST(LeftFiles, AStoppedSavesJournalIsFinishedWhereItWasMadeNotWhereItWasMovedTo) {
  const NoDiskFlushes noFlushes;
  for (const bool moved : {false, true}) {
    SCOPED_TRACE(moved ? "moved into another folder" : "where it was made");
    std::unique_ptr<SharedFolder> made;
    for (int n = 1; n < 40; ++n) {
      made = std::make_unique<SharedFolder>(0777);
      PutTheUsersFiles(*made);
      const std::string key = made->In("roads.shp");
      FileStop::HaltAt(n, made->Path(), [&] {
        TFileSetWrite write(key);
        write.HoldOrRaise();
        PlaceNewMainFile(write, key);
        write.Commit();
      });
      if (fs::exists(FileSetJournalPath(key)) && ReadFileBytes(key) == "old shp") break;
      made.reset();
    }
    ASSERT_NE(made, nullptr) << "no stop left the journal before the first move";
    const SharedFolder elsewhere(01777);
    const SharedFolder& folder = moved ? elsewhere : *made;
    if (moved) {
      for (const auto& entry : fs::directory_iterator(made->Path()))
        fs::rename(entry.path(), elsewhere.In(entry.path().filename().string()));
    }
    const std::string key = folder.In("roads.shp");
    const auto before = Snapshot(folder.Path());
    if (moved) {
      EXPECT_EQ(RecoverFileSet(key), TFileSetRecovery::LeftAlone);
      EXPECT_EQ(Snapshot(folder.Path()), before);
    } else {
      EXPECT_EQ(RecoverFileSet(key), TFileSetRecovery::Completed);
      EXPECT_EQ(ReadFileBytes(key), "new shp");
      EXPECT_FALSE(fs::exists(FileSetJournalPath(key)));
    }
  }
}

// A journal with true identities that places a file of the other user's
// into the user's set: the other user's own journal (in a folder with the
// sticky bit, its new code page file for the set that has none; in a folder
// without it, which that user may write, its new table over the user's),
// or a journal of the user's own naming the other user's file as a new
// one. None is obeyed: the set's main file is not that user's, nor is the
// new file the user's or the main file owner's. Nothing changes, and the
// words say why.
TEST(LeftFiles, AJournalPlacesNoFileOfAnotherUserIntoASetWhoseMainFileIsNotThatUsers) {
  if (!Superuser()) GTEST_SKIP() << "needs another user";
  struct TCase {
    const char* what;
    unsigned folderMode;
    std::string temp;
    std::string target;
    bool theirJournal;
    std::string why;
  };
  const std::string mainTheirs = "\" and would place files into the set of \"";
  for (const TCase& c : std::vector<TCase>{
           {"the other user's, sticky folder", 01777, "roads.cpg~x", "roads.cpg", true, mainTheirs},
           {"the other user's, folder without the sticky bit", 0777, "roads.dbf~tmp.00ff", "roads.dbf", true,
            mainTheirs},
           {"the user's own, naming the other user's new file", 01777, "roads.cpg~x", "roads.cpg", false,
            "\" as a new file, which belongs to \"nobody\", neither this program's user nor the owner of \""}}) {
    SCOPED_TRACE(c.what);
    const SharedFolder folder(c.folderMode);
    PutTheUsersFiles(folder);
    const std::string key = folder.In("roads.shp");
    ASSERT_TRUE(folder.Theirs(c.temp, "theirs: " + c.target));
    ASSERT_TRUE(
        folder.Journal("roads.shp~set", JournalText(folder.Path(), true, {{c.temp, c.target}}), c.theirJournal));
    const auto before = Snapshot(folder.Path());
    TFileLeftAlone left;
    EXPECT_EQ(RecoverFileSet(key, {}, {}, {}, &left), TFileSetRecovery::LeftAlone);
    EXPECT_EQ(Snapshot(folder.Path()), before);
    EXPECT_FALSE(FileSetReplacementUnderWay(key));
    EXPECT_NE(LeftAloneText(left).find(c.why), std::string::npos) << LeftAloneText(left);
  }
}

// A journal of an owner who could make the moves, whose new files are not
// what a write of that owner's makes, is not obeyed either: a new file of
// another user's, one with a second name elsewhere (a hard link to a file of
// the user's), a link, or a file not named as a member's new file.
TEST(LeftFiles, AJournalWhoseNewFilesAreNotItsOwnersIsLeftAlone) {
  struct TCase {
    const char* what;
    bool needsOther;
    std::function<void(const SharedFolder&)> put;  // puts "roads.dbf~tmp.00ff" or the like
    TEntries entries;
  };
  const TEntries usual = {{"roads.dbf~tmp.00ff", "roads.dbf"}};
  const std::vector<TCase> cases = {
      {"a second name of the user's precious file",
       false,
       [](const SharedFolder& f) { ASSERT_EQ(::link(f.In("precious.dat").c_str(), f.In("roads.dbf~tmp.00ff").c_str()), 0); },
       usual},
      {"a link to the user's precious file",
       false,
       [](const SharedFolder& f) { ASSERT_EQ(::symlink(f.In("precious.dat").c_str(), f.In("roads.dbf~tmp.00ff").c_str()), 0); },
       usual},
      {"a file not named as the member's new file",
       false,
       [](const SharedFolder& f) { f.Mine("victim.dat~new", "new"); },
       {{"victim.dat~new", "roads.dbf"}}},
      {"another user's file, in the other user's journal: the user's precious file's second name",
       true,
       [](const SharedFolder& f) { ASSERT_EQ(::link(f.In("precious.dat").c_str(), f.In("roads.dbf~tmp.00ff").c_str()), 0); },
       usual},
      // Only its owner tells this one from the journal owner's own new file.
      {"in the other user's journal, a plain file of one name that is the user's, not the journal owner's",
       true,
       [](const SharedFolder& f) { f.Mine("roads.dbf~tmp.00ff", "the user's own new table", 0600); },
       usual},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsOther && !Superuser()) continue;
    // Without the sticky bit: the journal's owner may write the folder.
    const SharedFolder folder(0777);
    PutTheUsersFiles(folder);
    c.put(folder);
    ASSERT_TRUE(folder.Journal("roads.shp~set", JournalText(folder.Path(), false, c.entries), c.needsOther));
    const auto before = Snapshot(folder.Path());
    TFileLeftAlone left;
    EXPECT_EQ(RecoverFileSet(folder.In("roads.shp"), {}, {}, {}, &left), TFileSetRecovery::LeftAlone);
    EXPECT_EQ(Snapshot(folder.Path()), before);
    EXPECT_EQ(ReadFileBytes(folder.In("precious.dat")), "the user's own");
    EXPECT_NE(LeftAloneText(left).find(" and names "), std::string::npos) << LeftAloneText(left);
  }
}

// Between the making of a new file and its placing, another user who may
// write the folder puts at its name a second name of a file of the user's
// it may read and write (0666). The write never gives that file an owner,
// never puts it in place and never removes it: the commit is refused, the
// file is byte for byte, mode and owner as it was, and the set is as it was.
TEST(LeftFiles, ANewFileSwappedForAHardLinkIsRefusedAndLeftAsItWas) {
  if (!Superuser()) GTEST_SKIP() << "needs another user";
  const SharedFolder folder(0777);
  PutTheUsersFiles(folder);
  const std::string linked = folder.Mine("linked.dat", "the user's, which others may write", 0666);
  const std::string key = folder.In("roads.shp");
  const std::string dbf = folder.In("roads.dbf");
  // The set is the other user's: the new files get its ownership.
  ASSERT_EQ(::chown(dbf.c_str(), kOtherUser, kOtherGroup), 0);
  ASSERT_EQ(::chown(key.c_str(), kOtherUser, kOtherGroup), 0);
  const std::string linkedBefore = PlantedLinks::Fingerprint(linked);
  std::string said;
  std::map<std::string, std::string> before;
  std::string swapped;
  {
    TFileSetWrite write(key);
    write.HoldOrRaise();
    write.Recover({key, dbf});
    TNewFile shp = write.NewFile(key);
    TNewFile table = write.NewFile(dbf);
    ASSERT_EQ(::write(shp.Handle(), "new shp", 7), 7);
    ASSERT_EQ(::write(table.Handle(), "new dbf", 7), 7);
    swapped = table.Path();
    const std::string shpTemp = shp.Path();
    shp = TNewFile();
    table = TNewFile();
    ASSERT_EQ(AsUser([&] {
                const std::string aside = swapped + ".x";
                return ::link(linked.c_str(), aside.c_str()) == 0 && ::rename(aside.c_str(), swapped.c_str()) == 0
                           ? "swapped"
                           : std::string("not swapped: ") + std::strerror(errno);
              }),
              "swapped");
    before = Snapshot(folder.Path());
    write.Place(shpTemp, key);
    write.Place(swapped, dbf);
    try {
      write.Commit();
      said = "saved";
    } catch (const EFileSetNewFileReplaced& e) {
      said = e.what();
    }
  }
  EXPECT_NE(said.find("The new file written for \"" + dbf + "\" was replaced by another file"), std::string::npos)
      << said;
  EXPECT_EQ(PlantedLinks::Fingerprint(linked), linkedBefore);
  EXPECT_EQ(ReadFileBytes(key), "old shp");
  EXPECT_EQ(ReadFileBytes(dbf), "old dbf");
  // The other user's name stays; the write's own new file is gone.
  EXPECT_EQ(PlantedLinks::Fingerprint(swapped), linkedBefore);
  for (const auto& entry : Snapshot(folder.Path()))
    if (entry.first.find("roads.shp~tmp") == 0) ADD_FAILURE() << entry.first << " was left";
  EXPECT_FALSE(fs::exists(FileSetJournalPath(key)));
}

// A folder's path is walked from the first folder down: a link at any name
// on the way, or on the way its target names, is followed only where a
// link at the last name would be; another user's in a folder others may
// write is refused, named with its owner, and nothing is made below it.
TEST(LeftFiles, ALinkOnAFoldersWayIsFollowedOnlyWhereTheLastNamesLinkWouldBe) {
  for (const TWay way : {TWay::AnotherUsersLink, TWay::OwnLink, TWay::FolderOwnersLink}) {
    SCOPED_TRACE(WayWords(way));
    TempDir dir("walked_way");
    LinkOnTheWay links(dir, way);
    if (!links.Ready()) continue;  // no other user here
    // The user's own link, in its own folder, whose target lies through it.
    const std::string own = dir / "out.shp";
    ASSERT_EQ(::symlink(links.Through("x/out.shp").c_str(), own.c_str()), 0);
    struct stat privateX {};
    ASSERT_EQ(::stat((links.Private() + "/x").c_str(), &privateX), 0);
    TRefusedLink opened;
    const int fd = OpenFolderNoLink(links.Through("x/"), &opened);
    const int openErr = errno;
    std::string resolved;
    TRefusedLink followed;
    const int followErr = FollowLinks(own, resolved, &followed);
    TRefusedLink made;
    const int madeFd = OpenOrMakeFolderNoLink(links.Through("made/deeper"), &made);
    const int madeErr = errno;
    if (links.Refused()) {
      EXPECT_EQ(fd, -1);
      EXPECT_EQ(openErr, EACCES);
      EXPECT_EQ(opened.path, links.Link());
      EXPECT_EQ(opened.uid, kOtherUser);
      EXPECT_EQ(RefusedLinkText(opened), links.RefusalWords());
      EXPECT_EQ(followErr, EACCES);
      EXPECT_EQ(RefusedLinkText(followed), links.RefusalWords());
      EXPECT_EQ(madeFd, -1);
      EXPECT_EQ(madeErr, EACCES);
      EXPECT_THROW(FileSetMainPath(links.Through("x/out.shp")), EWriteRefused);
      try {
        ReplaceFileContents(links.Through("readme.txt"), "rewritten");
        ADD_FAILURE() << "written through";
      } catch (const EWriteRefused& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot write \"" + links.Through("readme.txt") + "\": " + links.RefusalWords());
      }
      EXPECT_EQ(links.Untouched(), "");
      continue;
    }
    ASSERT_GE(fd, 0) << std::strerror(openErr);
    struct stat held {};
    EXPECT_EQ(::fstat(fd, &held), 0);
    EXPECT_EQ(held.st_ino, privateX.st_ino);
    ::close(fd);
    EXPECT_EQ(followErr, 0);
    EXPECT_EQ(resolved, links.Through("x/out.shp"));
    ASSERT_GE(madeFd, 0) << std::strerror(madeErr);
    ::close(madeFd);
    EXPECT_TRUE(fs::is_directory(links.Private() + "/made/deeper"));
  }
}

// A link at a chosen path's last name is followed only where a walk down
// the path reaches it: the user's own link in its private folder ("latest",
// to a file there by its full path), chosen through another user's link to
// that folder in the user's sticky folder, is refused as the link on the way,
// and the file it leads to is not rewritten; through the user's own link,
// and the sticky folder owner's, it is followed.
TEST(LeftFiles, ALastNamesLinkReachedThroughALinkOnTheWayIsFollowedOnlyWhereTheWayIs) {
  for (const TWay way : {TWay::AnotherUsersLink, TWay::OwnLink, TWay::FolderOwnersLink}) {
    SCOPED_TRACE(WayWords(way));
    TempDir dir("walked_last_name");
    const std::string latest = dir / "private/latest";
    fs::create_directories(dir / "private");
    ASSERT_EQ(::symlink((dir / "private/x/out.shp").c_str(), latest.c_str()), 0);
    LinkOnTheWay links(dir, way);
    if (!links.Ready()) continue;  // no other user here
    const std::string chosen = links.Through("latest");
    std::string resolved;
    TRefusedLink followed;
    const int followErr = FollowLinks(chosen, resolved, &followed);
    if (!links.Refused()) {
      EXPECT_EQ(followErr, 0);
      EXPECT_EQ(resolved, links.Private() + "/x/out.shp");
      continue;
    }
    EXPECT_EQ(followErr, EACCES);
    EXPECT_EQ(RefusedLinkText(followed), links.RefusalWords());
    try {
      ReplaceFileContents(chosen, "rewritten");
      ADD_FAILURE() << "written through";
    } catch (const EWriteRefused& e) {
      EXPECT_EQ(std::string(e.what()), "Cannot write \"" + chosen + "\": " + links.RefusalWords());
    }
    EXPECT_EQ(links.Untouched(), "");
  }
}

// Links on a folder's way that lead round in a circle end the walk (ELOOP),
// told in words, as the system's own walk would.
TEST(LeftFiles, LinksOnAFoldersWayThatLeadRoundEndTheWalk) {
  TempDir dir("walked_round");
  ASSERT_EQ(::symlink("b", (dir / "a").c_str()), 0);
  ASSERT_EQ(::symlink("a", (dir / "b").c_str()), 0);
  TRefusedLink refused;
  EXPECT_EQ(OpenFolderNoLink(dir / "a/x", &refused), -1);
  EXPECT_EQ(errno, ELOOP);
  EXPECT_EQ(FolderWalkFailureText(ELOOP, refused), "its links lead round in a circle");
  try {
    FileSetMainPath(dir / "a/x/out.shp");
    ADD_FAILURE() << "walked";
  } catch (const EWriteRefused& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot write \"" + (dir / "a/x/out.shp") + "\": its links lead round in a circle");
  }
}

// Another user's link is followed only where that user could itself write
// where it leads: the folder of the file it leads to (with the sticky bit,
// owning the folder or the file), wherever the link stands; the user's own
// links are followed, as always. So a link of another user's in a folder of
// its own leads nowhere it could not write (it led anywhere), and one in a
// folder all may write leads to a file any of them could replace (it was
// refused). A set's member or a file rewritten through a link not followed
// is refused in words naming it and its owner.
TEST(LeftFiles, AnotherUsersLinkIsFollowedOnlyWhereThatUserCouldWrite) {
  if (!Superuser()) GTEST_SKIP() << "needs another user";
  const uid_t self = ::geteuid();
  struct TCase {
    const char* what;
    unsigned mode;
    uid_t folderOwner;
    uid_t linkOwner;
    bool followed;
    // The mode of the user's folder "apart" beside, which holds the file the
    // link leads to; 0: the file is in the link's own folder.
    unsigned apart = 0;
  };
  for (const TCase& c : std::vector<TCase>{
           {"another user's link, sticky folder", 01777, self, kOtherUser, false},
           {"the user's own link, sticky folder", 01777, self, self, true},
           {"the folder owner's link, sticky folder", 01777, kOtherUser, kOtherUser, true},
           {"another user's link, folder all may write without the sticky bit", 0777, self, kOtherUser, true},
           {"another user's link, folder its group may write", 0770, self, kOtherUser, false},
           {"the user's own link, folder all may write", 0777, self, self, true},
           {"the folder owner's link, folder all may write", 0777, kOtherUser, kOtherUser, true},
           {"another user's link, the user's own folder", 0755, self, kOtherUser, false},
           {"another user's link in its own folder, to the user's private folder", 0755, kOtherUser, kOtherUser,
            false, 0700},
           {"another user's link in its own folder, to a folder it may write", 0755, kOtherUser, kOtherUser, true,
            0777},
           {"another user's link in its own folder, to a sticky folder, the user's file", 0755, kOtherUser,
            kOtherUser, false, 01777},
           {"another user's link in a folder all may write, to the user's own folder", 0777, self, kOtherUser,
            false, 0755}}) {
    SCOPED_TRACE(c.what);
    const SharedFolder folder(c.mode, c.folderOwner);
    PutTheUsersFiles(folder);
    std::string important = folder.Mine("important.txt", "the user's own text", 0600);
    if (c.apart != 0) {
      const std::string apart = folder.Path() + "/../apart";
      fs::create_directories(apart);
      fs::rename(important, apart + "/important.txt");
      important = fs::canonical(apart).string() + "/important.txt";
      ASSERT_EQ(::chmod(apart.c_str(), c.apart), 0);
    }
    const std::string link = folder.In("roads.cpg");
    // Made here and given away: the other user may not write every folder
    // of the table, and the link on the disk is the same.
    ASSERT_EQ(::symlink(important.c_str(), link.c_str()), 0);
    ASSERT_EQ(::lchown(link.c_str(), c.linkOwner, static_cast<gid_t>(-1)), 0);
    std::string resolved;
    TRefusedLink refused;
    EXPECT_EQ(FollowLinks(link, resolved, &refused), c.followed ? 0 : EACCES);
    if (c.followed) {
      EXPECT_EQ(resolved, important);
      EXPECT_EQ(OpenFileSourceBeside(link)->ReadAll(), "the user's own text");
      continue;
    }
    EXPECT_EQ(refused.path, link);
    EXPECT_EQ(refused.uid, kOtherUser);
    const std::string why =
        "it is a link of another user's (\"nobody\") in \"" + folder.Path() + "\", a folder others may write, which is not followed";
    try {
      OpenFileSourceBeside(link);
      ADD_FAILURE() << "read through";
    } catch (const EByteSourceLinkRefused& e) {
      EXPECT_EQ(std::string(e.what()), "Cannot open " + link + ": " + why);
    }
    const std::string before = PlantedLinks::Fingerprint(important);
    for (const auto& write : std::vector<std::function<void()>>{
             [&] { FileSetMemberPath(folder.In("roads.shp"), link); },
             [&] { ReplaceFileContents(link, "UTF-8"); }}) {
      try {
        write();
        ADD_FAILURE() << "followed";
      } catch (const EWriteRefused& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot write \"" + link + "\": " + why);
      }
    }
    EXPECT_EQ(PlantedLinks::Fingerprint(important), before);
  }
}

// Another user, who may add names in the user's sticky folder but replace
// none of the user's files there, puts a link in a folder all may write
// ("team") leading into it. A write that ends there touches more names than
// the one chosen (a set's other files, its new files, journal and backups),
// none of which that user could replace: its link whose way ends in a
// folder with the sticky bit is not followed, on the way or at the last
// name (even to a file of its own there), and a set's main file and a
// rewrite there are refused in words, the user's files untouched. Where the
// way goes on into a folder of that user's own, or ends in a folder without
// the sticky bit or in a sticky folder of its own, its link is followed, as
// is the user's own link into the sticky folder.
TEST(LeftFiles, AnotherUsersLinkEndingInAStickyFolderIsNotFollowed) {
  if (!Superuser()) GTEST_SKIP() << "needs another user";
  const uid_t self = ::geteuid();
  TempDir dir("sticky_way");
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const auto folder = [&](const std::string& name, unsigned mode, uid_t owner) {
    const std::string path = dir / name;
    fs::create_directories(path);
    EXPECT_EQ(::chown(path.c_str(), owner, static_cast<gid_t>(-1)), 0);
    EXPECT_EQ(::chmod(path.c_str(), mode), 0);
    return path;
  };
  const std::string team = folder("team", 0777, self);
  const std::string sticky = folder("sticky", 01777, self);
  folder("sticky/mine", 0755, kOtherUser);
  folder("open", 0777, self);
  folder("theirs", 01777, kOtherUser);
  for (const char* name : {"out.shp", "out.dbf", "readme.txt"}) {
    const std::string path = sticky + "/" + name;
    ASSERT_TRUE(TempDir::WriteAt(path, std::string("the user's own ") + name));
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  }
  ASSERT_TRUE(AsUser([&] { return TempDir::WriteAt(sticky + "/theirs.shp", "theirs") ? "put" : "not put"; })
                  .value_or("") == "put");
  // The sticky folder's names, and its files' bytes, modes and owners.
  const auto stickyNow = [&] {
    std::map<std::string, std::string> now;
    for (const auto& e : fs::directory_iterator(sticky))
      now[e.path().filename().string()] = e.is_directory() ? "folder" : PlantedLinks::Fingerprint(e.path().string());
    return now;
  };
  struct TCase {
    const char* what;
    const char* link;  // in "team"
    const char* to;    // from the test's folder
    uid_t owner;
    const char* rest;  // the path on through the link; "": the link is the last name
    bool followed;
  };
  for (const TCase& c : std::vector<TCase>{
           {"another user's link into the sticky folder", "work", "sticky", kOtherUser, "/", false},
           {"another user's link to its own file in the sticky folder", "out.shp", "sticky/theirs.shp", kOtherUser, "",
            false},
           {"another user's link into the sticky folder, on into its own folder", "work", "sticky", kOtherUser,
            "/mine/", true},
           {"another user's link to its own folder in the sticky folder", "work", "sticky/mine", kOtherUser, "/", true},
           {"another user's link into a folder all may write without the sticky bit", "work", "open", kOtherUser, "/",
            true},
           {"another user's link into its own sticky folder", "work", "theirs", kOtherUser, "/", true},
           {"the user's own link into the sticky folder", "work", "sticky", self, "/", true}}) {
    SCOPED_TRACE(c.what);
    const std::string link = team + "/" + c.link;
    ASSERT_EQ(::symlink((dir / c.to).c_str(), link.c_str()), 0);
    ASSERT_EQ(::lchown(link.c_str(), c.owner, static_cast<gid_t>(-1)), 0);
    const auto before = stickyNow();
    const bool lastName = std::string(c.rest).empty();
    TRefusedLink refused;
    int err = 0;
    if (lastName) {
      std::string resolved;
      err = FollowLinks(link, resolved, &refused);
    } else {
      const int fd = OpenFolderNoLink(link + c.rest, &refused);
      err = fd < 0 ? errno : 0;
      if (fd >= 0) ::close(fd);
    }
    fs::remove(link);
    if (c.followed) {
      EXPECT_EQ(err, 0) << std::strerror(err);
      continue;
    }
    EXPECT_EQ(err, EACCES);
    EXPECT_EQ(refused.path, link);
    EXPECT_EQ(refused.uid, kOtherUser);
    ASSERT_EQ(::symlink((dir / c.to).c_str(), link.c_str()), 0);
    ASSERT_EQ(::lchown(link.c_str(), c.owner, static_cast<gid_t>(-1)), 0);
    const std::string main = lastName ? link : link + "/out.shp";
    const std::string rewritten = lastName ? link : link + "/readme.txt";
    for (const auto& [path, write] : std::vector<std::pair<std::string, std::function<void()>>>{
             {main, [&] { FileSetMainPath(main); }}, {rewritten, [&] { ReplaceFileContents(rewritten, "theirs"); }}}) {
      try {
        write();
        ADD_FAILURE() << "written through to " << path;
      } catch (const EWriteRefused& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot write \"" + path + "\": " + RefusedLinkText(refused));
      }
    }
    EXPECT_EQ(stickyNow(), before);
    fs::remove(link);
  }
}

// Another user's link into a folder that is not there (in a folder of the
// user's that it may not write) leads nowhere that user could be shown to
// write: refused as its link, at the last name and on the way, and a walk
// that makes the folders missing on its way makes none where it leads.
TEST(LeftFiles, AnotherUsersLinkIntoAFolderNotThereIsRefusedAndMakesNothing) {
  if (!Superuser()) GTEST_SKIP() << "needs another user";
  const SharedFolder folder(0755, kOtherUser);
  const std::string apart = folder.Path() + "/../apart";
  fs::create_directories(apart);
  const auto theirs = [&](const std::string& name, const std::string& to) {
    const std::string link = folder.In(name);
    EXPECT_EQ(::symlink(to.c_str(), link.c_str()), 0);
    EXPECT_EQ(::lchown(link.c_str(), kOtherUser, static_cast<gid_t>(-1)), 0);
    return link;
  };
  const std::string file = theirs("out.shp", apart + "/missing/out.shp");
  const std::string way = theirs("way", apart + "/missing");
  std::string resolved;
  TRefusedLink followed;
  EXPECT_EQ(FollowLinks(file, resolved, &followed), EACCES);
  EXPECT_EQ(followed.path, file);
  TRefusedLink opened;
  EXPECT_EQ(OpenFolderNoLink(way + "/deeper", &opened), -1);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(opened.path, way);
  TRefusedLink made;
  EXPECT_EQ(OpenOrMakeFolderNoLink(way + "/deeper", &made), -1);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(made.path, way);
  EXPECT_EQ(made.uid, kOtherUser);
  EXPECT_TRUE(fs::is_empty(apart));
}

// A file rewritten whole over a link that leads to a name where no file is
// (another user may have put it there, to have a file made where it points)
// is refused in words, and nothing is made there.
TEST(LeftFiles, AFileRewrittenOverALinkThatLeadsNowhereIsRefused) {
  TempDir dir("left_files");
  fs::create_directories(dir / "elsewhere");
  const std::string link = dir / "project.gpr";
  const std::string nowhere = dir / "elsewhere/made-project.gpr";
  ASSERT_EQ(::symlink(nowhere.c_str(), link.c_str()), 0);
  try {
    ReplaceFileContents(link, "[Project]\n");
    ADD_FAILURE() << "written";
  } catch (const EWriteRefused& e) {
    EXPECT_EQ(std::string(e.what()),
              "Cannot write \"" + link + "\": it is a link that leads nowhere (to \"" + nowhere + "\", where no file is)");
  }
  EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
  EXPECT_TRUE(IsLink(link));
}

// A link into a folder that does not exist leads nowhere as much as one to
// a missing file does, and is told the same way, naming where it leads (it
// said only "No such file or directory"): a file rewritten whole over it,
// and a set's main file behind it. However the link is spelled (relative,
// absolute, through a second link), nothing is made on its way.
TEST(LeftFiles, ALinkIntoAFolderThatDoesNotExistIsToldWhereItLeads) {
  TempDir dir("left_files");
  fs::create_directories(dir / "elsewhere");
  const std::string missing = dir / "elsewhere/gone/made.gpr";
  struct Case {
    const char* what;
    std::string target;  // what the link at "project.gpr" holds
    std::string second;  // a second link, "hop.gpr", to the missing name, where used
  };
  const Case cases[] = {
      {"an absolute link", missing, ""},
      {"a relative link", "elsewhere/gone/made.gpr", ""},
      {"a link to a link", dir / "hop.gpr", "elsewhere/gone/made.gpr"},
  };
  const std::string link = dir / "project.gpr";
  const std::string expected =
      "Cannot write \"" + link + "\": it is a link that leads nowhere (to \"" + missing + "\", in a folder that does not exist)";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(link);
    fs::remove(dir / "hop.gpr");
    ASSERT_EQ(::symlink(c.target.c_str(), link.c_str()), 0);
    if (!c.second.empty()) {
      ASSERT_EQ(::symlink(c.second.c_str(), (dir / "hop.gpr").c_str()), 0);
    }
    for (const auto& write : {std::function<void()>([&] { ReplaceFileContents(link, "[Project]\n"); }),
                              std::function<void()>([&] { FileSetMainPath(link); })}) {
      try {
        write();
        ADD_FAILURE() << "followed";
      } catch (const EWriteRefused& e) {
        EXPECT_EQ(std::string(e.what()), expected);
      }
    }
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
    EXPECT_TRUE(IsLink(link));
  }
}

// Giving a file its owner by name never waits on a pipe put at the name,
// and gives a pipe nothing.
TEST(LeftFiles, GivingOwnershipByNameNeverWaitsOnAPipe) {
  TempDir dir("left_files");
  const std::string pipe = dir / "roads.shx";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  EXPECT_EQ(EndsWithoutWaiting([&] {
              return GiveFileOwnership(pipe, TFileOwnership{true, 0600, ::geteuid(), ::getegid()}) != 0;
            }),
            "");
  EXPECT_EQ(OwnershipOf(pipe), OwnershipLike(0644 & ~[] {
                                               const mode_t m = ::umask(0);
                                               ::umask(m);
                                               return static_cast<unsigned>(m);
                                             }(),
                                             ::geteuid(), ::getegid()));
}

#if defined(__x86_64__)
// A new file starts readable and writable by its owner alone, whatever the
// umask, before it is given the bits of the file it takes the place of: seen
// where the system refuses those bits (a file system that keeps none), in a
// child whose calls to change them are refused.
TEST(LeftFiles, ANewFileStartsReadableByItsOwnerAlone) {
  TempDir dir("left_files");
  const std::string path = dir / "roads.dbf~tmp.00ff";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::umask(0);
    struct sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fchmod, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fchown, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
      ::_exit(2);
    const int fd = CreateNewFile(path, TFileOwnership{true, 0666, ::geteuid(), ::getegid()});
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) ::_exit(3);
    ::_exit((st.st_mode & 07777) == 0600 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "the system takes no call filter here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the new file started with other bits";
}
#endif

// A file rewritten whole is renamed into place only while the name its new
// file had for the moment still leads to that file: a second name of
// another file put there just before (by a user who may write the folder)
// is neither put in place nor removed, and the rewrite is refused in words.
TEST(LeftFiles, ARewriteRenamesIntoPlaceOnlyTheFileItMade) {
  static std::string folder;
  static std::string linked;
  TempDir dir("left_files");
  folder = dir.path().string();
  linked = dir.Write("linked.dat", "another file of the user's");
  const std::string project = dir.Write("project.gpr", "[Project]\nold\n");
  static std::string swapped;
  swapped.clear();
  const TFileChangeHook before = SetFileChangeHook([](TFileChange change, const std::string& path) {
    if (change != TFileChange::Rename || NameOfPath(path) != "project.gpr") return 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      if (name == "project.gpr" || name == "linked.dat") continue;
      const std::string aside = folder + "/aside";
      if (::link(linked.c_str(), aside.c_str()) == 0 && ::rename(aside.c_str(), entry.path().c_str()) == 0)
        swapped = entry.path().string();
      break;
    }
    return 0;
  });
  std::string said = "written";
  try {
    ReplaceFileContents(project, "[Project]\nnew\n");
  } catch (const EWriteRefused& e) {
    said = e.what();
  }
  SetFileChangeHook(before);
  ASSERT_FALSE(swapped.empty());
  EXPECT_EQ(said, "Cannot write \"" + project +
                      "\": the name of the new file written for it leads to another file now (another program or user "
                      "put it there), which was left alone; the file is as it was");
  EXPECT_EQ(ReadFileBytes(project), "[Project]\nold\n");
  EXPECT_EQ(ReadFileBytes(linked), "another file of the user's");
  EXPECT_EQ(ReadFileBytes(swapped), "another file of the user's");
}

// No file is ever given a set-user or set-group bit from the file it takes
// the place of (nor from another user's link said to be its backup): a
// program made so would run as whoever the bits name. Every other bit is
// given as before.
TEST(LeftFiles, NoSetIdBitIsEverGiven) {
  TempDir dir("left_files");
  const std::string path = dir / "roads.shx";
  ASSERT_TRUE(TempDir::WriteAt(path, "a program, as far as the system knows"));
  for (const unsigned mode : {04755u, 02755u, 06750u, 01755u, 0640u}) {
    SCOPED_TRACE(OwnershipLike(mode, ::geteuid(), ::getegid()));
    ASSERT_EQ(GiveFileOwnership(path, TFileOwnership{true, mode, ::geteuid(), ::getegid()}), 0);
    EXPECT_EQ(OwnershipOf(path), OwnershipLike(mode & 01777, ::geteuid(), ::getegid()));
  }
}

// Beside the user's set, in a shared folder with the sticky bit, another
// user's files stand at the names of stopped writes' new files (a member's,
// one of another file named after the main file, an older write's bare
// "~tmp", the journal's work file), with the user's own new file of a
// stopped write. The set's cleanup removes the user's own file alone, and
// tells each of the other user's files once, with its owner; a write of the
// set then goes on beside them all, its journal made at a name of its own.
TEST(LeftFiles, AnotherUsersFilesAtWorkNamesAreLeftAloneByACleanup) {
  if (!Superuser()) GTEST_SKIP() << "needs another user";
  const SharedFolder folder(01777);
  PutTheUsersFiles(folder);
  const std::vector<std::string> theirs = {"roads.dbf~tmp.00ff", "roads.prj~tmp.ab", "roads.dbf~tmp",
                                           "roads.shp~set~tmp"};
  for (const std::string& name : theirs) ASSERT_TRUE(folder.Theirs(name, "theirs"));
  const std::string mine = folder.Mine("roads.shp~tmp.0123456789abcdef", "a stopped write's");

  std::vector<std::string> told;
  {
    TFileSetWrite write(folder.In("roads.shp"));
    ASSERT_EQ(write.Hold(), TFileSetWrite::THold::Held);
    EXPECT_EQ(write.Recover({folder.In("roads.shp"), folder.In("roads.dbf")}, {folder.In("roads.dbf~tmp")}),
              TFileSetRecovery::Discarded);
    for (const TFileLeftAlone& left : write.LeftoversLeftAlone()) told.push_back(LeftAloneText(left));
  }
  EXPECT_FALSE(fs::exists(mine));
  std::vector<std::string> expected;
  for (const std::string& name : theirs) {
    EXPECT_EQ(ReadFileBytes(folder.In(name)), "theirs") << name;
    expected.push_back("\"" + folder.In(name) + "\" belongs to \"nobody\", not to this program's user nor to the owner "
                       "of the files it is named after: it was left alone");
  }
  std::sort(told.begin(), told.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(told, expected);

  TFileSetWrite write(folder.In("roads.shp"));
  ASSERT_EQ(write.Hold(), TFileSetWrite::THold::Held);
  TNewFile made = write.NewFile(folder.In("roads.dbf"));
  ASSERT_TRUE(TempDir::WriteAt(made.Path(), "new dbf"));
  write.Place(made.Path(), folder.In("roads.dbf"));
  write.Commit();
  EXPECT_EQ(ReadFileBytes(folder.In("roads.dbf")), "new dbf");
  for (const std::string& name : theirs) EXPECT_EQ(ReadFileBytes(folder.In(name)), "theirs") << name;
}

// Many files of another user's at journal names (sparse, 1 MiB each) in a
// folder with the sticky bit: the journals of other sets ("j<i>~set")
// beside that user's file at the name of a stopped write's new file of a
// file named after the main file, which they name; or journals of the set
// itself at names of their own ("roads.shp~set.<hex>"). The cleanup leaves
// that file alone whatever a journal names, so it reads none of them; a
// journal of a user who could place nothing into the set is left alone
// unread. The user's files stay, and another user's file is told once.
TEST(LeftFiles, AnotherUsersJournalsBesideTheSetAreNotRead) {
  if (!Superuser()) GTEST_SKIP() << "needs another user";
  if (BytesReadSoFar() < 0) GTEST_SKIP() << "the system does not tell the bytes read (/proc/self/io)";
  const std::string waiting = "roads.prj~tmp.0000000000000000";
  for (const bool ofTheSet : {false, true}) {
    SCOPED_TRACE(ofTheSet ? "journals of the set at names of their own" : "journals of other sets and a waiting name");
    const SharedFolder folder(01777);
    PutTheUsersFiles(folder);
    if (!ofTheSet) {
      ASSERT_TRUE(folder.Theirs(waiting, ""));
    }
    for (int i = 0; i < 20; ++i) {
      const std::string name = ofTheSet ? "roads.shp~set.0" + std::to_string(i) : "j" + std::to_string(i) + "~set";
      const std::string path = folder.Mine(name, "place\t" + waiting + "\tj\t-\n");
      ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(kLongestJournal)), 0);
      ASSERT_EQ(::lchown(path.c_str(), kOtherUser, kOtherGroup), 0);
    }
    std::vector<std::string> told;
    const long long before = BytesReadSoFar();
    {
      TFileSetWrite write(folder.In("roads.shp"));
      ASSERT_EQ(write.Hold(), TFileSetWrite::THold::Held);
      EXPECT_EQ(write.Recover({folder.In("roads.shp"), folder.In("roads.dbf")}),
                ofTheSet ? TFileSetRecovery::LeftAlone : TFileSetRecovery::Untouched);
      for (const TFileLeftAlone& left : write.LeftoversLeftAlone()) told.push_back(LeftAloneText(left));
    }
    EXPECT_LT(BytesReadSoFar() - before, static_cast<long long>(kLongestJournal));
    EXPECT_EQ(ReadFileBytes(folder.In("roads.shp")), "old shp");
    EXPECT_EQ(ReadFileBytes(folder.In("roads.dbf")), "old dbf");
    if (ofTheSet) continue;
    EXPECT_TRUE(fs::exists(folder.In(waiting)));
    EXPECT_EQ(told, std::vector<std::string>{"\"" + folder.In(waiting) +
                                             "\" belongs to \"nobody\", not to this program's user nor to the owner "
                                             "of the files it is named after: it was left alone"});
  }
}

namespace {

struct TStepState {
  TFileChange change = TFileChange::Create;
  std::string name;
  std::function<int()> step;
  bool ran = false;
};

// Runs step at the first change of a kind to a name (once), as another user
// or program would act at that moment; its answer is the checkpoint's (0, or
// the errno value the change fails with).
class StepAtChange {
 public:
  StepAtChange(TFileChange change, std::string name, std::function<int()> step) {
    state_ = {change, std::move(name), std::move(step), false};
    before_ = SetFileChangeHook(&Hook);
  }
  ~StepAtChange() { SetFileChangeHook(before_); }
  StepAtChange(const StepAtChange&) = delete;
  StepAtChange& operator=(const StepAtChange&) = delete;
  static bool Ran() { return state_.ran; }
  // The path the step ran at.
  static const std::string& At() { return at_; }

 private:
  // A name ending in "*" is every name that begins so.
  static bool Matches(const std::string& name) {
    return state_.name.ends_with('*') ? name.starts_with(state_.name.substr(0, state_.name.size() - 1))
                                      : name == state_.name;
  }
  static int Hook(TFileChange change, const std::string& path) {
    if (state_.ran || change != state_.change || !Matches(NameOfPath(path))) return 0;
    state_.ran = true;
    at_ = path;
    return state_.step();
  }
  static inline TStepState state_;
  static inline std::string at_;
  TFileChangeHook before_ = nullptr;
};

// A save of "roads.shp", "roads.shx" and "roads.dbf" in folder whose move of
// roads.dbf fails (as where another user made a folder at a member's name):
// roads.shp and roads.shx are new, the journal and the new roads.dbf wait.
// The new files' names, in the members' order.
std::vector<std::string> SaveStoppedAtTheLastMove(const std::string& folder, bool backups = false) {
  const std::string key = folder + "/roads.shp";
  const std::vector<std::string> members = {key, folder + "/roads.shx", folder + "/roads.dbf"};
  std::vector<std::string> temps;
  const StepAtChange stop(TFileChange::Rename, "roads.dbf", [] { return EIO; });
  TFileSetWrite write(key);
  write.HoldOrRaise();
  write.Recover(members);
  write.KeepBackups(backups);
  for (const std::string& member : members) {
    TNewFile made = write.NewFile(member);
    const std::string bytes = "new " + NameOfPath(member);
    EXPECT_EQ(::write(made.Handle(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    temps.push_back(made.Path());
    made = TNewFile();
    write.Place(temps.back(), member);
  }
  EXPECT_THROW(write.Commit(), EInOutError);
  EXPECT_TRUE(write.JournalWritten());
  return temps;
}

}  // namespace

// The superuser's save in its sticky folder stops after roads.shp and
// roads.shx are in place; the other user puts files of its own at the
// names their new files had. The next open finishes the save with the files
// the save made: the other user's files are neither placed nor removed.
// The journal no one but its writer may write, whatever the main file's
// bits.
TEST(LeftFiles, NamesFreedByAStoppedSaveAndFilledSinceAreNeverPlaced) {
  if (!Superuser()) GTEST_SKIP() << "needs another user";
  const SharedFolder folder(01777);
  for (const char* name : {"roads.shp", "roads.shx", "roads.dbf"}) folder.Mine(name, std::string("old ") + name, 0666);
  const std::vector<std::string> temps = SaveStoppedAtTheLastMove(folder.Path());
  const std::string key = folder.In("roads.shp");
  struct stat journal {};
  ASSERT_EQ(::lstat(FileSetJournalPath(key).c_str(), &journal), 0);
  EXPECT_EQ(journal.st_mode & 022, 0u) << std::oct << journal.st_mode;
  ASSERT_EQ(ReadFileBytes(folder.In("roads.shx")), "new roads.shx");
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(folder.Theirs(NameOfPath(temps[i]), "theirs"));

  EXPECT_EQ(RecoverFileSet(key), TFileSetRecovery::Completed);
  for (const char* name : {"roads.shp", "roads.shx", "roads.dbf"}) {
    EXPECT_EQ(ReadFileBytes(folder.In(name)), std::string("new ") + name);
    EXPECT_EQ(OwnershipOf(folder.In(name)), "0666 0:0") << name;
  }
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(ReadFileBytes(temps[i]), "theirs");
    EXPECT_EQ(OwnershipOf(temps[i]).substr(5), "65534:65534");
  }
}

// A name that leads to another file at the moment a recovery moves it (put
// there after the journal was judged) is neither placed nor removed, and
// the file it replaces stays.
TEST(LeftFiles, ANewFileSwappedJustBeforeTheRecoveryMovesItIsLeftAlone) {
  TempDir dir("left_files");
  const std::string folder = dir.path().string();
  for (const char* name : {"roads.shp", "roads.shx", "roads.dbf"}) dir.Write(name, std::string("old ") + name);
  const std::vector<std::string> temps = SaveStoppedAtTheLastMove(folder);
  static std::string waiting;
  static std::string other;
  waiting = temps[2];
  other = dir.Write("other.dat", "another file");
  std::string said = "finished";
  {
    const StepAtChange swap(TFileChange::Rename, "roads.dbf",
                            [] { return ::rename(other.c_str(), waiting.c_str()) == 0 ? 0 : EIO; });
    try {
      RecoverFileSet(folder + "/roads.shp");
    } catch (const EInOutError& e) {
      said = e.what();
    }
    EXPECT_TRUE(StepAtChange::Ran());
  }
  EXPECT_NE(said.find("\"" + waiting + "\" leads to another file than the one its journal recorded"),
            std::string::npos)
      << said;
  EXPECT_EQ(ReadFileBytes(folder + "/roads.dbf"), "old roads.dbf");
  EXPECT_EQ(ReadFileBytes(waiting), "another file");
}

// A journal is obeyed only as a plain file with one name that no one but
// its owner may write, judged on the file read; one an earlier build wrote,
// without identities, only where it and every file it names are the
// running user's own plain files with one name. Another user who may write
// a root file (0666) and links it at the journal's name beside root's files
// (the set's journal or the folder's) gets nothing moved. The words say
// what the journal has that a write's never has: a second name, or others
// who may write it.
TEST(LeftFiles, AJournalIsObeyedOnlyAsAPlainFileWithOneNameOfItsOwnersAlone) {
  struct TCase {
    const char* what;
    bool needsOther;
    bool identities;
    bool folderSet;   // the folder's journal (".~set") rather than the set's
    bool linked;      // the journal is a second name of a root file the other user writes
    unsigned bits;    // of the journal where not linked
    bool theirWaiting;  // the new file waiting is the other user's
    bool obeyed;
    const char* why = nullptr;  // the words after the journal owner's name, where they tell its form
  };
  const char* others = ", and others than its owner may write it, which a write's journal never lets";
  const char* secondName = ", and has another name besides it, which a write's journal never has";
  const std::vector<TCase> cases = {
      {"the user's own, 0644", false, true, false, false, 0644, false, true},
      {"the user's own, by an earlier build", false, false, false, false, 0644, false, true},
      {"the user's own, that its group may write", false, true, false, false, 0664, false, false, others},
      {"the user's own, that others may write", false, true, true, false, 0646, false, false, others},
      {"the superuser's, by an earlier build, naming another user's file", true, false, false, false, 0644, true, false},
      {"a root file linked by another user, by an earlier build", true, false, false, true, 0, true, false, secondName},
      {"a root file linked by another user", true, true, false, true, 0, true, false, secondName},
      {"a root file linked by another user as the folder's journal", true, true, true, true, 0, true, false,
       secondName},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsOther && !Superuser()) continue;
    const SharedFolder folder(c.needsOther ? 01777 : 0755);
    PutTheUsersFiles(folder);
    const std::string target = c.folderSet ? "precious.dat" : "roads.dbf";
    const std::string waiting = target + "~tmp.00ff";
    if (c.theirWaiting) {
      ASSERT_TRUE(folder.Theirs(waiting, "theirs"));
    } else {
      folder.Mine(waiting, "new " + target, 0600);
    }
    const std::string key = c.folderSet ? folder.Path() + "/." : folder.In("roads.shp");
    const std::string text = JournalText(folder.Path(), false, {{waiting, target}}, c.identities);
    const std::string journal = FileSetJournalPath(key);
    if (c.linked) {
      const std::string writable = folder.Mine("writable.dat", "", 0666);
      ASSERT_EQ(AsUser([&] {
                  return TempDir::WriteAt(writable, text) && ::link(writable.c_str(), journal.c_str()) == 0
                             ? "linked"
                             : std::string("not linked: ") + std::strerror(errno);
                }),
                "linked");
      ASSERT_EQ(OwnershipOf(journal), "0666 0:0");
    } else {
      folder.Mine(NameOfPath(journal), text, c.bits);
    }
    const auto before = Snapshot(folder.Path());
    TFileLeftAlone left;
    const TFileSetRecovery got = RecoverFileSet(key, {}, {}, {}, &left);
    if (c.obeyed) {
      EXPECT_EQ(got, TFileSetRecovery::Completed);
      EXPECT_EQ(ReadFileBytes(folder.In(target)), "new " + target);
      continue;
    }
    EXPECT_EQ(got, TFileSetRecovery::LeftAlone);
    EXPECT_EQ(Snapshot(folder.Path()), before);
    EXPECT_EQ(left.path, journal);
    EXPECT_NE(LeftAloneText(left).find("it was left alone"), std::string::npos) << LeftAloneText(left);
    if (c.why != nullptr) {
      EXPECT_EQ(left.why, c.why);
    }
  }
}

// The writer's own moves, where the file system makes no backup link (the
// old file is then renamed aside under the journal's lock), read the
// journal again: another file put at its name meanwhile is not the
// writer's, and nothing it names is done. The journal's work file swapped
// just before it is renamed into place is not taken for the journal either.
TEST(LeftFiles, AWriteObeysOnlyTheJournalItWrote) {
  struct TCase {
    const char* what;
    TFileChange change;
    const char* name;  // the change the other file is put in place at
    const char* swapped;  // the name it is put at
  };
  for (const TCase& c : std::vector<TCase>{
           {"the journal, as the moves take its lock", TFileChange::Create, "roads.shp~", "roads.shp~set"},
           {"the journal's work file, before its rename", TFileChange::Rename, "roads.shp~set", "roads.shp~set~tmp"}}) {
    SCOPED_TRACE(c.what);
    TempDir dir("left_files");
    const std::string folder = dir.path().string();
    const std::string key = dir.Write("roads.shp", "old shp");
    const std::string victim = dir.Write("victim.dat", "the user's");
    static std::string other;
    static std::string swapped;
    static std::string in;
    other = dir.Write("other.dat", "file set replacement 1\nno backups\ndrop\tvictim.dat\nend\n");
    swapped = folder + "/" + c.swapped;
    in = folder;
    std::string said = "saved";
    {
      // No backup link here: the old file is renamed aside under the lock.
      const StepAtChange swap(c.change, c.name, [] {
        // The journal's work file has a suffix of its own.
        if (NameOfPath(swapped) != "roads.shp~set")
          for (const auto& e : fs::directory_iterator(in))
            if (e.path().filename().string().starts_with(NameOfPath(swapped))) swapped = e.path().string();
        return ::rename(other.c_str(), swapped.c_str()) == 0 ? (NameOfPath(swapped) == "roads.shp~set" ? EPERM : 0)
                                                             : EIO;
      });
      TFileSetWrite write(key);
      write.HoldOrRaise();
      write.KeepBackups(true);
      PlaceNewMainFile(write, key);
      try {
        write.Commit();
      } catch (const EInOutError& e) {
        said = e.what();
      }
      EXPECT_TRUE(StepAtChange::Ran());
    }
    EXPECT_NE(said.find("\"" + swapped + "\""), std::string::npos) << said;
    EXPECT_EQ(ReadFileBytes(victim), "the user's");
    EXPECT_EQ(ReadFileBytes(swapped), "file set replacement 1\nno backups\ndrop\tvictim.dat\nend\n");
  }
}

// A team member's stopped save in a folder it may write by a group given at
// login that the user list does not name (by the folder's bits, or by a
// named group of its access list) is left alone, in words that say its
// entitlement could not be shown, not that it could not have made it.
TEST(LeftFiles, AJournalWhoseOwnersEntitlementCannotBeShownSaysSo) {
  if (!Superuser()) GTEST_SKIP() << "needs another user";
  constexpr gid_t kLoginGroup = 54321;  // a group no one is listed in
  struct TCase {
    const char* what;
    bool acl;  // else the folder's group
  };
  for (const TCase& c : std::vector<TCase>{{"an access list naming the group", true}, {"the folder's group", false}}) {
    SCOPED_TRACE(c.what);
    const SharedFolder folder(c.acl ? 0755 : 0775);
    if (c.acl) {
      // user::rwx group::r-x group:54321:rwx mask::rwx other::r-x
      struct __attribute__((packed)) TEntry {
        std::uint16_t tag, perm;
        std::uint32_t id;
      };
      struct __attribute__((packed)) {
        std::uint32_t version = 2;
        TEntry entries[5] = {{0x01, 7, ~0u}, {0x04, 5, ~0u}, {0x08, 7, kLoginGroup}, {0x10, 7, ~0u}, {0x20, 5, ~0u}};
      } acl;
      if (::setxattr(folder.Path().c_str(), "system.posix_acl_access", &acl, sizeof acl, 0) != 0)
        GTEST_SKIP() << "no access lists here: " << std::strerror(errno);
    } else {
      ASSERT_EQ(::chown(folder.Path().c_str(), 0, kLoginGroup), 0);
      ASSERT_EQ(::chmod(folder.Path().c_str(), 0775), 0);
    }
    const std::string journal = folder.In("roads.shp~set");
    const std::string said = AsUser(
                                 [&] {
                                   for (const char* name : {"roads.shp", "roads.dbf", "roads.dbf~tmp.00ff"})
                                     if (!TempDir::WriteAt(folder.In(name), name)) return std::string("not put");
                                   const std::string text = JournalText(
                                       folder.Path(), false, {{"roads.dbf~tmp.00ff", "roads.dbf"}});
                                   return TempDir::WriteAt(journal, text) &&
                                                  TempDir::WriteAt(journal, NamingAsItself(journal, text))
                                              ? std::string("put")
                                              : std::string("not put");
                                 },
                                 kOtherUser, kOtherGroup, {kLoginGroup})
                                 .value_or("");
    ASSERT_EQ(said, "put");
    TFileLeftAlone left;
    EXPECT_EQ(RecoverFileSet(folder.In("roads.shp"), {}, {}, {}, &left), TFileSetRecovery::LeftAlone);
    EXPECT_EQ(LeftAloneText(left), "\"" + journal + "\" belongs to \"nobody\", and it could not be shown that "
                                   "\"nobody\" may make the replacement of the files of \"" + folder.In("roads.shp") +
                                   "\" it asks for: it was left alone");
    EXPECT_EQ(ReadFileBytes(folder.In("roads.dbf")), "roads.dbf");
  }
}

// Where a folder has an access list, whether another user could have made a
// change there is read from the list as the system reads it, never from its
// bits (its group bits are the list's mask): for a user the user list
// knows, the answer is the system's own, as that user making a file there
// finds it, whether the program holds the folder open or only names it.
// Where the list hangs on a group the user list does not name the user in
// (given at login), or on the groups of a user it has no entry for, the
// answer is that it cannot be shown. A file's list is read the same way for
// whether the user may write it.
TEST(LeftFiles, AFoldersAccessListIsReadAsTheSystemReadsIt) {
  if (!Superuser()) GTEST_SKIP() << "needs other users";
  constexpr uid_t kUnlisted = 65533;  // no entry in the user list here
  struct TCase {
    const char* what;
    unsigned mode;
    gid_t group;
    const char* entries;  // what setfacl is given
    uid_t uid;            // the user judged
    TEntitlement expected;
  };
  const TCase cases[] = {
      {"a folder of the user's group, 0770, the group's entry r-x and another user's rwx", 0770, kOtherGroup,
       "-m g::r-x -m u:65533:rwx", kOtherUser, TEntitlement::NotEntitled},
      {"a folder all may write, the user's entry ---", 0777, 0, "-m u:65534:---", kOtherUser,
       TEntitlement::NotEntitled},
      {"a private folder, the user's entry rwx", 0700, 0, "-m u:65534:rwx", kOtherUser, TEntitlement::Entitled},
      {"the user's entry rwx under a mask r-x", 0700, 0, "-m u:65534:rwx -m m::r-x", kOtherUser,
       TEntitlement::NotEntitled},
      {"a named group of the user's rwx", 0700, 0, "-m g:65534:rwx", kOtherUser, TEntitlement::Entitled},
      {"a named group the user is not listed in rwx", 0700, 0, "-m g:54321:rwx", kOtherUser, TEntitlement::NotShown},
      {"a user the user list has no entry for, its entry rwx", 0700, 0, "-m u:65533:rwx", kUnlisted,
       TEntitlement::Entitled},
      {"a user the user list has no entry for, the group's entry rwx", 0770, 0, "-m u:65534:r-x", kUnlisted,
       TEntitlement::NotShown},
      {"a user the user list has no entry for, no entry giving it", 0700, 0, "-m u:65534:rwx", kUnlisted,
       TEntitlement::NotEntitled},
  };
  const auto words = [](TEntitlement e) {
    return e == TEntitlement::Entitled ? "entitled" : e == TEntitlement::NotEntitled ? "not entitled" : "not shown";
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.uid == kUnlisted && ::getpwuid(kUnlisted) != nullptr) continue;  // a machine that lists it
    const SharedFolder folder(c.mode);
    if (const std::string why = AccessListsUnavailable(folder.Path()); !why.empty()) GTEST_SKIP() << why;
    ASSERT_EQ(::chown(folder.Path().c_str(), 0, c.group), 0);
    ASSERT_EQ(SetAccessList(c.entries, folder.Path()), "");
    for (const int flags : {O_RDONLY, O_PATH}) {
      const int fd = ::open(folder.Path().c_str(), flags | O_DIRECTORY | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      EXPECT_STREQ(words(UserEntitlementAt(c.uid, fd, {})), words(c.expected))
          << (flags == O_PATH ? "named only" : "held open");
      ::close(fd);
    }
    if (c.expected == TEntitlement::NotShown) continue;
    // What the system says, as that user with the groups the user list
    // gives it.
    const auto make = [&] { return std::string(::mkdir(folder.In("made").c_str(), 0700) == 0 ? "made" : "refused"); };
    const std::string made = AsUser(make, c.uid, c.uid == kOtherUser ? kOtherGroup : c.uid).value_or("did not run");
    EXPECT_EQ(made, c.expected == TEntitlement::Entitled ? "made" : "refused");
  }
  // A file all may write by its bits whose list gives the user read alone,
  // and a private one whose list gives it read and write.
  const SharedFolder folder(0755);
  for (const auto& [entries, writable] : std::vector<std::pair<std::string, bool>>{{"-m u:65534:r--", false},
                                                                                   {"-m u:65534:rw-", true}}) {
    SCOPED_TRACE(entries);
    const std::string file = folder.Mine(writable ? "private.txt" : "open.txt", "the user's", writable ? 0600 : 0666);
    ASSERT_EQ(SetAccessList(entries, file), "");
    EXPECT_EQ(UserMayWriteFile(kOtherUser, file), writable);
    const std::string wrote = AsUser([&] {
                                const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
                                if (fd >= 0) ::close(fd);
                                return std::string(fd >= 0 ? "opened" : "refused");
                              }).value_or("did not run");
    EXPECT_EQ(wrote, writable ? "opened" : "refused");
  }
}

// The set's folder is renamed away at the save's first move and a link to
// another folder put at its name, where files stand at the set's names and
// at the new file's: the save goes on in the folder it began in, and
// nothing is written through the link.
TEST(LeftFiles, AFolderSwappedForALinkDuringASaveIsNeverWrittenThrough) {
  TempDir dir("left_files");
  fs::create_directories(dir / "data");
  fs::create_directories(dir / "other");
  static std::string base;
  static std::string tempName;
  base = dir.path().string();
  const std::string key = dir.Write("data/roads.shp", "old shp");
  dir.Write("other/roads.shp", "precious");
  std::string said = "saved";
  {
    TFileSetWrite write(key);
    write.HoldOrRaise();
    write.Recover({key});
    const std::string temp = PlaceNewMainFile(write, key);
    tempName = NameOfPath(temp);
    const StepAtChange swap(TFileChange::Rename, "roads.shp", [] {
      const bool swapped = ::rename((base + "/data").c_str(), (base + "/moved").c_str()) == 0 &&
                           ::symlink("other", (base + "/data").c_str()) == 0 &&
                           TempDir::WriteAt(base + "/other/" + tempName, "planted");
      return swapped ? 0 : EIO;
    });
    try {
      write.Commit();
    } catch (const EInOutError& e) {
      said = e.what();
    }
    EXPECT_TRUE(StepAtChange::Ran());
  }
  EXPECT_EQ(said, "saved");
  EXPECT_EQ(ReadFileBytes(base + "/other/roads.shp"), "precious");
  EXPECT_EQ(ReadFileBytes(base + "/other/" + tempName), "planted");
  EXPECT_EQ(ReadFileBytes(base + "/moved/roads.shp"), "new shp");
}

// Another user's file or pipe at the (older, fixed) name of a set's
// journal's work file, in a sticky folder beside the user's set, is no
// leftover of the user's: the open leaves it, and a save goes on beside it,
// its journal made at a name of its own; what stands there stays as it was.
TEST(LeftFiles, AnotherUsersFileAtTheJournalsWorkNameIsNeitherRemovedNorReplaced) {
  if (!Superuser()) GTEST_SKIP() << "needs another user";
  for (const bool pipe : {false, true}) {
    SCOPED_TRACE(pipe ? "a pipe" : "a file");
    const SharedFolder folder(01777);
    PutTheUsersFiles(folder);
    const std::string key = folder.In("roads.shp");
    const std::string work = folder.In("roads.shp~set~tmp");
    if (pipe) {
      ASSERT_EQ(AsUser([&] { return ::mkfifo(work.c_str(), 0666) == 0 ? "put" : "not put"; }).value_or(""), "put");
    } else {
      ASSERT_TRUE(folder.Theirs("roads.shp~set~tmp", "theirs"));
    }
    struct stat was {};
    ASSERT_EQ(::lstat(work.c_str(), &was), 0);
    EXPECT_EQ(RecoverFileSet(key), TFileSetRecovery::Untouched);
    std::string said = "saved";
    {
      TFileSetWrite write(key);
      write.HoldOrRaise();
      write.Recover({key});
      PlaceNewMainFile(write, key);
      try {
        write.Commit();
      } catch (const EInOutError& e) {
        said = e.what();
      }
    }
    EXPECT_EQ(said, "saved");
    EXPECT_EQ(ReadFileBytes(key), "new shp");
    struct stat is {};
    ASSERT_EQ(::lstat(work.c_str(), &is), 0);
    EXPECT_EQ(is.st_ino, was.st_ino);
    EXPECT_EQ(is.st_uid, was.st_uid);
    EXPECT_EQ(is.st_mode, was.st_mode);
    if (!pipe) {
      EXPECT_EQ(ReadFileBytes(work), "theirs");
    }
  }
}

// Something that is no journal stands at the set's journal's fixed name:
// another user's empty file or pipe in a folder with the sticky bit, the
// user's own file that reads as no journal, or another user's file put
// there as the journal takes the name. A write's journal never replaces
// it, nor is it refused: the journal takes a name of its own
// ("roads.shp~set.<suffix>"). Stopped right after it (its first move
// fails), the write leaves that journal, which an open takes for a
// replacement under way and the next recovery finds and finishes; what
// stands at the fixed name stays as it was throughout.
TEST(LeftFiles, WhatStandsAtTheJournalsFixedNameKeepsAWritesJournalBesideItForEveryRecovery) {
  if (!Superuser()) GTEST_SKIP() << "needs another user";
  struct TCase {
    const char* what;
    std::function<bool(const SharedFolder&, const std::string& at)> put;
    bool asTheJournalTakesIt;
  };
  const auto theirFile = [](const SharedFolder& folder, const std::string& at) {
    return folder.Theirs(NameOfPath(at), "");
  };
  const auto theirPipe = [](const SharedFolder&, const std::string& at) {
    return AsUser([&] { return ::mkfifo(at.c_str(), 0666) == 0 ? "put" : "not put"; }).value_or("") == "put";
  };
  const auto ownNotes = [](const SharedFolder& folder, const std::string& at) {
    folder.Mine(NameOfPath(at), "the user's notes");
    return true;
  };
  const TCase cases[] = {{"another user's empty file", theirFile, false},
                         {"another user's pipe", theirPipe, false},
                         {"the user's own file that is no journal", ownNotes, false},
                         {"another user's file put there as the journal takes the name", theirFile, true}};
  static std::function<void()> atJournal;
  static std::string failAt;
  const TFileChangeHook hook = [](TFileChange change, const std::string& path) {
    if (change == TFileChange::Rename && atJournal && NameOfPath(path) == "roads.shp~set") {
      atJournal();
      atJournal = nullptr;
    }
    if (change == TFileChange::Rename && path == failAt) {
      failAt.clear();
      return EIO;
    }
    return 0;
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    const SharedFolder folder(01777);
    PutTheUsersFiles(folder);
    const std::string key = folder.In("roads.shp");
    const std::string fixed = FileSetJournalPath(key);
    bool put = false;
    if (c.asTheJournalTakesIt) {
      atJournal = [&] { put = c.put(folder, fixed); };
    } else {
      put = c.put(folder, fixed);
    }
    // What stands there, looked at without opening it (a pipe would wait).
    const auto look = [&fixed] {
      struct stat st {};
      if (::lstat(fixed.c_str(), &st) != 0) return std::string("nothing");
      return std::to_string(st.st_ino) + " " + OwnershipOf(fixed) +
             (S_ISREG(st.st_mode) ? " " + ReadFileBytes(fixed) : std::string());
    };
    const auto suffixed = [&folder] {
      std::vector<std::string> journals;
      for (const auto& e : fs::directory_iterator(folder.Path()))
        if (IsFileSetJournalName(e.path().filename().string()) && e.path().filename() != "roads.shp~set")
          journals.push_back(e.path().filename().string());
      return journals;
    };
    failAt = key;
    std::string said = "saved";
    const TFileChangeHook before = SetFileChangeHook(hook);
    {
      TFileSetWrite write(key);
      write.HoldOrRaise();
      write.Recover({key});
      PlaceNewMainFile(write, key);
      try {
        write.Commit();
      } catch (const EInOutError& e) {
        said = e.what();
      }
      EXPECT_TRUE(write.JournalWritten());
    }
    SetFileChangeHook(before);
    ASSERT_TRUE(put);
    EXPECT_EQ(said.find("Cannot replace \"" + key + "\""), 0u) << said;
    const std::string was = look();
    const std::vector<std::string> journals = suffixed();
    ASSERT_EQ(journals.size(), 1u);
    EXPECT_EQ(journals[0].size(), std::string("roads.shp~set.").size() + 16) << journals[0];
    EXPECT_EQ(ReadFileBytes(key), "old shp");
    EXPECT_TRUE(FileSetReplacementUnderWay(key));
    EXPECT_EQ(FileSetJournalAt(key), TJournalAtName::Acted);
    EXPECT_EQ(RecoverFileSet(key), TFileSetRecovery::Completed);
    EXPECT_EQ(ReadFileBytes(key), "new shp");
    EXPECT_TRUE(suffixed().empty());
    EXPECT_EQ(look(), was);
    EXPECT_NE(was, "nothing");
  }
}

// A journal's work file a stopped write of the user's left, at an older
// build's fixed name or at a suffixed one, is removed by the set's
// recovery; another user's file at either name stays. A file of the user's
// own whose suffix is no write's (not hex digits) is none, and stays.
TEST(LeftFiles, AJournalsWorkFileAtItsFixedOrASuffixedNameIsJudgedAsALeftover) {
  if (!Superuser()) GTEST_SKIP() << "needs another user";
  const struct {
    const char* name;
    bool workFile;
  } names[] = {{"roads.shp~set~tmp", true},
               {"roads.shp~set~tmp.0123456789abcdef", true},
               {"roads.shp~set~tmp.notes", false}};
  for (const auto& [name, workFile] : names) {
    for (const bool mine : {true, false}) {
      SCOPED_TRACE(std::string(name) + (mine ? ", the user's" : ", another user's"));
      const SharedFolder folder(01777);
      PutTheUsersFiles(folder);
      if (mine) {
        folder.Mine(name, "a stopped write's");
      } else {
        ASSERT_TRUE(folder.Theirs(name, "theirs"));
      }
      RecoverFileSet(folder.In("roads.shp"));
      EXPECT_EQ(fs::exists(folder.In(name)), !(mine && workFile));
    }
  }
}

namespace {

// As the other user, in a folder it may write without the sticky bit: puts
// its own file ("theirs") or its own link to target at name, after moving
// what stands there aside (to name + ".aside"). 0, or EIO where it could not.
int SwapAsTheOtherUser(const std::string& folder, const std::string& name, bool link, const std::string& target) {
  const std::string path = folder + "/" + name;
  const auto done = AsUser([&] {
    if (::rename(path.c_str(), (path + ".aside").c_str()) != 0) return std::string("not moved");
    const bool put = link ? ::symlink(target.c_str(), path.c_str()) == 0 : TempDir::WriteAt(path, "theirs");
    return std::string(put ? "swapped" : "not put");
  });
  return done.value_or("") == "swapped" ? 0 : EIO;
}

// What stands at path, as the other user's swap left it: "theirs", or the
// text of its link.
std::string TheirsAt(const std::string& path) {
  if (IsLink(path)) return "-> " + fs::read_symlink(path).string();
  return ReadFileBytes(path);
}

}  // namespace

// A leftover a cleanup judged removable (the user's own new file of a
// stopped write, the user's own link at such a name) is swapped, just
// before its removal, by another user who may write the folder (no sticky
// bit) for that user's own file or link. What was put there is not what was
// judged, and stays.
TEST(LeftFiles, ALeftoverSwappedBetweenTheCleanupsLookAndItsRemovalStays) {
  if (!Superuser()) GTEST_SKIP() << "needs another user";
  struct TCase {
    const char* name;
    bool mineIsLink;
    bool theirsIsLink;
  };
  for (const TCase c : {TCase{"roads.dbf~tmp.0123456789abcdef", false, false},
                        TCase{"roads.dbf~tmp.0123456789abcdef", false, true},
                        TCase{"roads.dbf~tmp.0123456789abcdef", true, false},
                        TCase{"roads.shp~set~tmp", false, false}}) {
    SCOPED_TRACE(std::string(c.name) + (c.mineIsLink ? ", the user's link" : ", the user's file") +
                 (c.theirsIsLink ? " swapped for a link" : " swapped for a file"));
    const SharedFolder folder(0777);
    PutTheUsersFiles(folder);
    const std::string key = folder.In("roads.shp");
    const std::string at = folder.In(c.name);
    if (c.mineIsLink) {
      ASSERT_EQ(::symlink("victim.dat", at.c_str()), 0);
    } else {
      folder.Mine(c.name, "a stopped write's");
    }
    const std::string dir = folder.Path();
    const std::string precious = folder.In("precious.dat");
    const std::string name = c.name;
    const bool theirsIsLink = c.theirsIsLink;
    std::string said = "recovered";
    std::vector<TFileLeftAlone> told;
    {
      const StepAtChange swap(TFileChange::Remove, c.name,
                              [dir, name, theirsIsLink, precious] {
                                return SwapAsTheOtherUser(dir, name, theirsIsLink, precious);
                              });
      TFileSetWrite write(key);
      ASSERT_EQ(write.Hold(), TFileSetWrite::THold::Held);
      try {
        write.Recover({key, folder.In("roads.dbf")});
      } catch (const EInOutError& e) {
        said = e.what();
      }
      told = write.LeftoversLeftAlone();
      EXPECT_TRUE(StepAtChange::Ran());
    }
    EXPECT_EQ(said, "recovered");
    // What was put there is told, once, with its owner.
    EXPECT_EQ(std::count_if(told.begin(), told.end(), [&at](const TFileLeftAlone& l) { return l.path == at; }), 1);
    for (const TFileLeftAlone& l : told)
      if (l.path == at) {
        EXPECT_EQ(l.uid, kOtherUser);
      }
    EXPECT_EQ(TheirsAt(at), c.theirsIsLink ? "-> " + precious : "theirs");
    EXPECT_EQ(ReadFileBytes(precious), "the user's own");
    EXPECT_EQ(ReadFileBytes(folder.In("victim.dat")), "the user's too");
    EXPECT_EQ(ReadFileBytes(key), "old shp");
  }
}

// A file a write adopted as its own new file and did not place goes when
// the write ends, only while its name leads to the file adopted: another
// user's file put at the name just before is left alone.
TEST(LeftFiles, AnAdoptedFileSwappedBeforeTheWriteEndsIsNotRemoved) {
  if (!Superuser()) GTEST_SKIP() << "needs another user";
  for (const bool withIdentity : {false, true}) {
    SCOPED_TRACE(withIdentity ? "adopted with its identity" : "adopted by its name");
    const SharedFolder folder(0777);
    PutTheUsersFiles(folder);
    const std::string key = folder.In("roads.shp");
    const std::string built = folder.Mine("roads.dbf~built", "built");
    const std::string dir = folder.Path();
    {
      const StepAtChange swap(TFileChange::Remove, "roads.dbf~built",
                              [dir] { return SwapAsTheOtherUser(dir, "roads.dbf~built", false, std::string()); });
      TFileSetWrite write(key);
      ASSERT_EQ(write.Hold(), TFileSetWrite::THold::Held);
      if (withIdentity) {
        write.Adopt(built, FileIdentityOf(built));
      } else {
        write.Adopt(built);
      }
      // The write ends here, without placing it.
    }
    EXPECT_TRUE(StepAtChange::Ran());
    EXPECT_EQ(ReadFileBytes(built), "theirs");
    EXPECT_NE(OwnershipOf(built).find(" 65534:65534"), std::string::npos) << OwnershipOf(built);
  }
}

// Another user's file put at the journal's work name just as the write
// makes it is neither removed nor written: the journal takes another name,
// and the save goes on.
TEST(LeftFiles, AnotherUsersFilePutAtTheJournalsWorkNameJustBeforeItIsMadeIsLeftAlone) {
  if (!Superuser()) GTEST_SKIP() << "needs another user";
  const SharedFolder folder(01777);
  PutTheUsersFiles(folder);
  const std::string key = folder.In("roads.shp");
  std::string said = "saved";
  {
    TFileSetWrite write(key);
    write.HoldOrRaise();
    write.Recover({key});
    PlaceNewMainFile(write, key);
    const StepAtChange put(TFileChange::Create, "roads.shp~set~tmp*",
                           [&folder] { return folder.Theirs(NameOfPath(StepAtChange::At()), "theirs") ? 0 : EIO; });
    try {
      write.Commit();
    } catch (const EInOutError& e) {
      said = e.what();
    }
    EXPECT_TRUE(StepAtChange::Ran());
  }
  EXPECT_EQ(said, "saved");
  EXPECT_EQ(ReadFileBytes(StepAtChange::At()), "theirs");
  EXPECT_EQ(ReadFileBytes(key), "new shp");
}

// A write given its folder's descriptor after its caller's checks, whose
// folder is then renamed away and another put at its path with files of
// the set's names: the set is held on the main file of the folder given (so
// that two programs still meet on it), a member is judged writable there,
// and a new file takes the bits of the file it replaces there, never of one
// at the path now.
TEST(LeftFiles, AWritesLockAndItsNewFilesBitsComeFromTheFolderItWasGiven) {
  TempDir dir("left_files");
  fs::create_directories(dir / "data");
  const std::string base = dir.path().string();
  dir.Write("data/roads.shp", "old shp");
  ASSERT_EQ(::chmod((base + "/data/roads.shp").c_str(), 0640), 0);
  dir.Write("data/roads.dbf", "old dbf");
  ASSERT_EQ(::chmod((base + "/data/roads.dbf").c_str(), 0444), 0);
  const int folderFd = ::open((base + "/data").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folderFd, 0);
  ASSERT_EQ(::rename((base + "/data").c_str(), (base + "/moved").c_str()), 0);
  fs::create_directories(dir / "data");
  dir.Write("data/roads.shp", "elsewhere");
  ASSERT_EQ(::chmod((base + "/data/roads.shp").c_str(), 0606), 0);
  dir.Write("data/roads.dbf", "elsewhere");
  const std::string key = base + "/data/roads.shp";
  {
    TFileSetWrite write(key, folderFd);
    ::close(folderFd);
    // The read-only member is the one in the folder given (the system lets
    // the superuser write it all the same).
    if (!Superuser()) {
      EXPECT_THROW(write.CheckReplaceable({key, base + "/data/roads.dbf"}), EReadOnlyFile);
    }
    ASSERT_EQ(write.Hold(), TFileSetWrite::THold::Held);
    EXPECT_TRUE(FileSetFileHeld(base + "/moved/roads.shp"));
    EXPECT_FALSE(FileSetFileHeld(base + "/data/roads.shp"));
    TNewFile made = write.NewFile(key);
    struct stat st {};
    ASSERT_EQ(::fstat(made.Handle(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u) << std::oct << (st.st_mode & 07777);
  }
  EXPECT_EQ(ReadFileBytes(base + "/data/roads.shp"), "elsewhere");
}

namespace {

// The pipes between a write run as another user (a forked child, which
// cannot act as anyone else) and the superuser's step at one of its file
// changes: the child's hook says where it is and waits for the step.
struct TStepPipes {
  int toStep[2] = {-1, -1};
  int toWrite[2] = {-1, -1};
  std::string name;
};
TStepPipes stepPipes;

// The step is told the name the write makes (one that begins with the
// name given), ended by a line break.
int WaitForTheStep(TFileChange change, const std::string& path) {
  static bool asked = false;  // once: the write's next name is its own
  if (asked || change != TFileChange::Create || !NameOfPath(path).starts_with(stepPipes.name)) return 0;
  asked = true;
  const std::string told = NameOfPath(path) + "\n";
  char c = 'x';
  if (::write(stepPipes.toStep[1], told.data(), told.size()) != static_cast<ssize_t>(told.size()) ||
      ::read(stepPipes.toWrite[0], &c, 1) != 1)
    return EIO;
  return 0;
}

}  // namespace

// A save by a user who is not the superuser, in a folder with the sticky
// bit that belongs to the superuser: just before the save makes its
// journal, a link of the superuser's comes at the journal's work name,
// which that user may not remove. It is neither removed nor followed: the
// journal takes another name, and the save goes on.
TEST(LeftFiles, ALinkTheWriterMayNotRemovePutAtTheJournalsWorkNameIsRefusedInWords) {
  if (!Superuser()) GTEST_SKIP() << "needs another user";
  const SharedFolder folder(01777);
  PutTheUsersFiles(folder);
  SetOwnerships(folder.Path(), 0644, kOtherUser, kOtherGroup);
  const std::string key = folder.In("roads.shp");
  std::string work;
  const std::string precious = folder.In("precious.dat");
  stepPipes.name = "roads.shp~set~tmp";
  ASSERT_EQ(::pipe(stepPipes.toStep), 0);
  ASSERT_EQ(::pipe(stepPipes.toWrite), 0);
  std::thread step([&] {
    char c = 'x';
    std::string name;
    while (::read(stepPipes.toStep[0], &c, 1) == 1 && c != '\n') name += c;
    if (c != '\n') return;
    work = folder.In(name);
    (void)::symlink(precious.c_str(), work.c_str());
    (void)::write(stepPipes.toWrite[1], &c, 1);
  });
  const std::optional<std::string> said = AsUser([&] {
    SetFileChangeHook(&WaitForTheStep);
    TFileSetWrite write(key);
    write.HoldOrRaise();
    write.Recover({key});
    PlaceNewMainFile(write, key);
    try {
      write.Commit();
    } catch (const EInOutError& e) {
      return std::string(e.what());
    }
    return std::string("saved");
  });
  // The step's pipe closed on this side ends a step that was never asked.
  ::close(stepPipes.toStep[1]);
  step.join();
  for (const int fd : {stepPipes.toStep[0], stepPipes.toWrite[0], stepPipes.toWrite[1]}) ::close(fd);
  ASSERT_TRUE(said.has_value());
  EXPECT_EQ(*said, "saved");
  ASSERT_FALSE(work.empty());
  EXPECT_TRUE(IsLink(work));
  EXPECT_EQ(ReadFileBytes(precious), "the user's own");
  EXPECT_EQ(ReadFileBytes(key), "new shp");
}

// While a set's new files are written, another user who may write the
// folder (no sticky bit) moves a member of the user's aside and puts a file
// of its own, one anyone may read and write, at its name; or puts one at
// the name of a member the set adds; or takes the member away. The set is
// not put in place: the commit refuses in words naming the member, what
// stands there stays as it is, no file of the user's takes that user's
// owner or bits, and the user's files are as they were.
TEST(LeftFiles, AMemberSwappedWhileItsNewFileIsWrittenIsNeitherReplacedNorGivenAway) {
  if (!Superuser()) GTEST_SKIP() << "needs another user";
  struct TCase {
    const char* what;
    const char* member;
    bool theirs;  // the other user's file put at the name, else nothing
    const char* why;
  };
  for (const TCase& c : std::vector<TCase>{
           {"the table swapped for the other user's file", "roads.dbf", true,
            "its name leads to another file than when its new file was written (another program or user put it "
            "there), which was left alone"},
           {"the other user's file put at a member the set adds", "roads.cpg", true,
            "a file was put at its name while its new file was written (another program or user put it there), "
            "which was left alone"},
           {"the table taken away", "roads.dbf", false,
            "it was taken away while its new file was written (another program or user removed it)"}}) {
    SCOPED_TRACE(c.what);
    const SharedFolder folder(0777);
    PutTheUsersFiles(folder);
    const std::string key = folder.In("roads.shp");
    const std::string member = folder.In(c.member);
    for (const std::string& path : {key, folder.In("roads.dbf")}) ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    std::string said = "saved";
    {
      TFileSetWrite write(key);
      write.HoldOrRaise();
      write.Recover({key, member});
      for (const std::string& target : {key, member}) {
        TNewFile made = write.NewFile(target);
        const std::string bytes = "new " + NameOfPath(target);
        ASSERT_EQ(::write(made.Handle(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        const std::string temp = made.Path();
        made = TNewFile();
        write.Place(temp, target);
      }
      const bool theirs = c.theirs;
      const auto swapped = AsUser([&member, theirs] {
        struct stat st {};
        if (::lstat(member.c_str(), &st) == 0 && ::rename(member.c_str(), (member + ".aside").c_str()) != 0)
          return std::string("not moved");
        if (theirs && (!TempDir::WriteAt(member, "theirs") || ::chmod(member.c_str(), 0666) != 0))
          return std::string("not put");
        return std::string("swapped");
      });
      ASSERT_EQ(swapped.value_or(""), "swapped");
      try {
        write.Commit();
      } catch (const EWriteRefused& e) {
        said = e.what();
      }
    }
    EXPECT_EQ(said, "Cannot write \"" + member + "\": " + c.why);
    EXPECT_EQ(ReadFileBytes(key), "old shp");
    EXPECT_EQ(OwnershipOf(key), "0600 0:0");
    if (c.theirs) {
      EXPECT_EQ(ReadFileBytes(member), "theirs");
      EXPECT_EQ(OwnershipOf(member), "0666 65534:65534");
    } else {
      EXPECT_FALSE(IsLink(member) || fs::exists(member));
    }
    for (const auto& [name, ownership] : Ownerships(folder.Path())) {
      if (folder.In(name) != member) {
        EXPECT_EQ(ownership.find("65534"), std::string::npos) << name;
      }
    }
    EXPECT_FALSE(fs::exists(FileSetJournalPath(key)));
  }
}

// A set's write holds its folder from its first look on; the folder is then
// renamed away and a copy of the user's files put at its path. The set goes
// into neither: the commit refuses before anything moves, naming the set,
// and both folders hold the old files.
TEST(LeftFiles, ASetWhoseFolderWasMovedAwayAndCopiedBackIsNotReplaced) {
  TempDir dir("left_files");
  fs::create_directories(dir / "data");
  const std::string base = dir.path().string();
  const std::string key = dir.Write("data/roads.shp", "old shp");
  dir.Write("data/roads.dbf", "old dbf");
  std::string said = "saved";
  {
    TFileSetWrite write(key);
    write.HoldOrRaise();
    write.Recover({key});
    PlaceNewMainFile(write, key);
    ASSERT_EQ(::rename((base + "/data").c_str(), (base + "/moved").c_str()), 0);
    fs::create_directories(dir / "data");
    for (const char* name : {"roads.shp", "roads.dbf"})
      fs::copy_file(base + "/moved/" + name, base + "/data/" + name);
    try {
      write.Commit();
    } catch (const EInOutError& e) {
      said = e.what();
    }
    EXPECT_FALSE(write.MovesBegan());
  }
  EXPECT_NE(said.find("\"" + key + "\""), std::string::npos) << said;
  for (const char* folder : {"/data/", "/moved/"}) {
    SCOPED_TRACE(folder);
    EXPECT_EQ(ReadFileBytes(base + folder + "roads.shp"), "old shp");
    EXPECT_EQ(ReadFileBytes(base + folder + "roads.dbf"), "old dbf");
    EXPECT_FALSE(fs::exists(FileSetJournalPath(base + folder + "roads.shp")));
  }
}

// The link at a folder's last name, in a folder others may write without
// the sticky bit (where the system itself follows anyone's link), is
// followed only where the user running the program or the superuser made
// it, or its owner could write the folder it leads to: another user's link
// there to a private folder opens nothing, the folder owner's neither.
TEST(LeftFiles, AnotherUsersLinkAtAFoldersNameInAFolderOthersMayWriteIsNotFollowed) {
  if (!Superuser()) GTEST_SKIP() << "needs another user";
  const uid_t self = ::geteuid();
  struct TCase {
    const char* what;
    uid_t folderOwner;
    uid_t linkOwner;
    bool followed;
  };
  for (const TCase& c : std::vector<TCase>{{"another user's link", self, kOtherUser, false},
                                           {"the user's own link", self, self, true},
                                           {"the folder owner's link", kOtherUser, kOtherUser, false}}) {
    SCOPED_TRACE(c.what);
    const SharedFolder folder(0777, c.folderOwner);
    TempDir mine("left_files");
    ASSERT_EQ(::chmod(mine.path().c_str(), 0700), 0);
    const std::string link = folder.In("data");
    ASSERT_EQ(::symlink(mine.path().c_str(), link.c_str()), 0);
    ASSERT_EQ(::lchown(link.c_str(), c.linkOwner, static_cast<gid_t>(-1)), 0);
    errno = 0;
    const int fd = OpenFolderNoLink(link);
    const int err = errno;
    if (!c.followed) {
      EXPECT_EQ(fd, -1);
      EXPECT_EQ(err, EACCES);
    } else {
      ASSERT_GE(fd, 0) << std::strerror(err);
      EXPECT_EQ(FileIdentityOfDescriptor(fd), FileIdentityOf(mine.path().string()));
    }
    if (fd >= 0) ::close(fd);
  }
}

// A cleanup removes a name only while it leads to the very file judged
// there: not where another file of the same owner was put at the name
// since, nor where the file there has another owner now (as a file number
// the system gives again, to another user's new file, would show), nor
// where nothing stands any more. What stands there then stays.
TEST(LeftFiles, ACleanupRemovesANameOnlyWhileItLeadsToTheFileItJudged) {
  struct TCase {
    const char* what;
    bool needsOther;
    std::function<bool(const std::string& path)> step;  // at the removal's checkpoint
    int err;                                             // 0: removed
    const char* after;                                   // what stands at the name then ("" for nothing)
  };
  const std::vector<TCase> cases = {
      {"the file judged", false, [](const std::string&) { return true; }, 0, ""},
      {"another file of the same owner put at the name", false,
       [](const std::string& path) {
         return TempDir::WriteAt(path + ".other", "the user's other file") &&
                ::rename((path + ".other").c_str(), path.c_str()) == 0;
       },
       EEXIST, "the user's other file"},
      {"the file judged, another user's now", true,
       [](const std::string& path) { return ::chown(path.c_str(), kOtherUser, kOtherGroup) == 0; }, EEXIST,
       "a stopped write's"},
      {"nothing there any more", false, [](const std::string& path) { return ::unlink(path.c_str()) == 0; }, ENOENT,
       ""}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsOther && !Superuser()) {
      std::printf("skipped: \"%s\" needs another user\n", c.what);
      continue;
    }
    TempDir dir("left_files");
    const std::string name = "roads.dbf~tmp.0123456789abcdef";
    const std::string path = dir.Write(name, "a stopped write's");
    const int folderFd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folderFd, 0);
    struct stat judged {};
    ASSERT_EQ(::fstatat(folderFd, name.c_str(), &judged, AT_SYMLINK_NOFOLLOW), 0);
    int rc = 0;
    int err = 0;
    {
      const auto& step = c.step;
      const StepAtChange at(TFileChange::Remove, name, [&step, &path] { return step(path) ? 0 : EIO; });
      rc = RemoveJudgedAtChecked(folderFd, name, path, judged);
      err = errno;
      EXPECT_TRUE(StepAtChange::Ran());
    }
    ::close(folderFd);
    EXPECT_EQ(rc == 0 ? 0 : err, c.err) << std::strerror(err);
    EXPECT_EQ(fs::exists(path) ? ReadFileBytes(path) : std::string(), c.after);
  }
}

// In a shared folder with the sticky bit, what stands at a member's backup
// name and is not the writer's to take away (another user's file, a third
// user's, a folder; at a replaced member's backup name or at a dropped
// one's) stays as it was: a save keeping backups goes on, and tells that
// the old file was not kept, naming what stands there and whose it is. The
// user's own older backup beside it is replaced by the new one.
TEST(LeftFiles, ABackupNameHeldByAnotherUsersFileOrAFolderIsLeftAloneAndTold) {
  if (!Superuser()) GTEST_SKIP() << "needs another user";
  struct TCase {
    const char* what;
    const char* member;  // whose backup name is held
    std::function<bool(const std::string& path)> put;
    unsigned owner;
    const char* stands;
  };
  const auto theirs = [](uid_t uid) {
    return [uid](const std::string& path) {
      return AsUser([&] { return TempDir::WriteAt(path, "theirs") ? "put" : "not put"; }, uid, uid).value_or("") ==
             "put";
    };
  };
  const auto folderThere = [](const std::string& path) { return ::mkdir(path.c_str(), 0755) == 0; };
  for (const TCase& c : std::vector<TCase>{
           {"another user's file", "roads.shp", theirs(kOtherUser), kOtherUser, " and stands"},
           {"a third user's file", "roads.shp", theirs(65533), 65533, " and stands"},
           {"an empty folder", "roads.shp", folderThere, 0, " and is a folder"},
           {"another user's file, at a dropped file's backup name", "roads.prj", theirs(kOtherUser), kOtherUser,
            " and stands"},
       }) {
    SCOPED_TRACE(c.what);
    const SharedFolder folder(01777);
    PutTheUsersFiles(folder);
    folder.Mine("roads.prj", "old prj");
    const std::string key = folder.In("roads.shp");
    const std::string backup = folder.In(std::string(c.member) + "~");
    ASSERT_TRUE(c.put(backup));
    folder.Mine("roads.dbf~", "older backup");
    struct stat before {};
    ASSERT_EQ(::lstat(backup.c_str(), &before), 0);
    std::vector<TFileLeftAlone> told;
    {
      TFileSetWrite write(key);
      write.HoldOrRaise();
      write.KeepBackups(true);
      PlaceNewMainFile(write, key);
      TNewFile dbf = write.NewFile(folder.In("roads.dbf"));
      ASSERT_TRUE(TempDir::WriteAt(dbf.Path(), "new dbf"));
      write.Place(dbf.Path(), folder.In("roads.dbf"));
      write.Drop(folder.In("roads.prj"));
      EXPECT_NO_THROW(write.Commit());
      told = write.BackupsNotKept();
    }
    EXPECT_EQ(ReadFileBytes(key), "new shp");
    EXPECT_EQ(ReadFileBytes(folder.In("roads.dbf")), "new dbf");
    EXPECT_EQ(ReadFileBytes(folder.In("roads.dbf~")), "old dbf");
    EXPECT_FALSE(fs::exists(folder.In("roads.prj")));
    struct stat after {};
    ASSERT_EQ(::lstat(backup.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_uid, before.st_uid);
    if (S_ISREG(after.st_mode)) {
      EXPECT_EQ(ReadFileBytes(backup), "theirs");
    }
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(LeftAloneText(told[0]), "\"" + backup + "\" belongs to " + UserNameWords(c.owner) + c.stands +
                                          " at the name of the backup of \"" + folder.In(c.member) +
                                          "\", whose old file was not kept: it was left alone");
  }
}

// Another user's link put at a member's backup name just as the save makes
// the backup there (the folder others may write) is neither followed nor
// taken for the backup in silence: it stays, the file it leads to is
// untouched, and the save tells that the old file was not kept.
TEST(LeftFiles, ALinkPutAtTheBackupNameWhileTheSaveMakesItIsTold) {
  if (!Superuser()) GTEST_SKIP() << "needs another user";
  const SharedFolder folder(01777);
  PutTheUsersFiles(folder);
  const std::string key = folder.In("roads.shp");
  const std::string backup = folder.In("roads.shp~");
  const std::string precious = folder.In("precious.dat");
  std::vector<TFileLeftAlone> told;
  {
    const StepAtChange put(TFileChange::Create, "roads.shp~", [&] {
      return AsUser([&] { return ::symlink(precious.c_str(), backup.c_str()) == 0 ? "put" : "not put"; })
                         .value_or("") == "put"
                 ? 0
                 : EIO;
    });
    TFileSetWrite write(key);
    write.HoldOrRaise();
    write.KeepBackups(true);
    PlaceNewMainFile(write, key);
    EXPECT_NO_THROW(write.Commit());
    told = write.BackupsNotKept();
  }
  EXPECT_EQ(ReadFileBytes(key), "new shp");
  EXPECT_TRUE(IsLink(backup));
  EXPECT_EQ(ReadFileBytes(precious), "the user's own");
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].path, backup);
  EXPECT_EQ(told[0].uid, kOtherUser);
}

// Another user's file or link put at a member's backup name at the very
// moment its old file is renamed to it (in the folder others may write):
// a dropped file's, and a replaced member's where the file system makes no
// hard links, so that the old file can only be renamed to its backup name.
// What was put there stays as it is, never renamed over, the files the
// link leads to untouched; the save goes on and tells that the old file
// was not kept.
TEST(LeftFiles, WhatIsPutAtABackupNameAsTheOldFileIsRenamedToItStaysAndIsTold) {
  if (!Superuser()) GTEST_SKIP() << "needs another user";
  struct TCase {
    const char* what;
    const char* member;  // whose old file is renamed to its backup name
    bool link;           // a link put there, else a file
    bool noHardLinks;
  };
  static std::string backupName;
  static bool noLinks = false;
  static bool put = false;
  static std::function<int()> step;
  const TFileChangeHook hook = [](TFileChange change, const std::string& path) {
    if (NameOfPath(path) != backupName) return 0;
    if (change == TFileChange::Create && noLinks) return EPERM;
    if (change != TFileChange::Rename || put) return 0;
    put = true;
    return step();
  };
  for (const TCase& c : std::vector<TCase>{{"a file, at a dropped file's backup name", "roads.prj", false, false},
                                           {"a link, at a dropped file's backup name", "roads.prj", true, false},
                                           {"a file, no hard links", "roads.shp", false, true},
                                           {"a link, no hard links", "roads.shp", true, true}}) {
    SCOPED_TRACE(c.what);
    const SharedFolder folder(01777);
    PutTheUsersFiles(folder);
    folder.Mine("roads.prj", "old prj");
    const std::string key = folder.In("roads.shp");
    const std::string backup = folder.In(std::string(c.member) + "~");
    const std::string precious = folder.In("precious.dat");
    backupName = NameOfPath(backup);
    noLinks = c.noHardLinks;
    put = false;
    step = [&] {
      return AsUser([&] {
               const bool done =
                   c.link ? ::symlink(precious.c_str(), backup.c_str()) == 0 : TempDir::WriteAt(backup, "theirs");
               return done ? "put" : "not put";
             }).value_or("") == "put"
                 ? 0
                 : EIO;
    };
    std::vector<TFileLeftAlone> told;
    {
      const TFileChangeHook before = SetFileChangeHook(hook);
      TFileSetWrite write(key);
      write.HoldOrRaise();
      write.KeepBackups(true);
      PlaceNewMainFile(write, key);
      write.Drop(folder.In("roads.prj"));
      EXPECT_NO_THROW(write.Commit());
      told = write.BackupsNotKept();
      SetFileChangeHook(before);
    }
    EXPECT_TRUE(put);
    EXPECT_EQ(ReadFileBytes(key), "new shp");
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder.In("roads.prj"))));
    struct stat st {};
    EXPECT_EQ(::lstat(backup.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kOtherUser);
    if (c.link) {
      EXPECT_TRUE(IsLink(backup));
      EXPECT_EQ(IsLink(backup) ? fs::read_symlink(backup).string() : std::string(), precious);
    } else {
      EXPECT_EQ(ReadFileBytes(backup), "theirs");
    }
    EXPECT_EQ(ReadFileBytes(precious), "the user's own");
    std::string words;
    for (const TFileLeftAlone& left : told) words += LeftAloneText(left);
    EXPECT_EQ(words, "\"" + backup + "\" belongs to " + UserNameWords(kOtherUser) +
                         " and stands at the name of the backup of \"" + folder.In(c.member) +
                         "\", whose old file was not kept: it was left alone");
  }
  step = nullptr;
}

#if defined(__x86_64__)
// Where the file system has no rename that leaves what stands at the new
// name (seen in a child whose renameat2 calls are refused with EINVAL, as
// such a file system refuses them): a rename to a backup's name is still
// made where nothing stands, and one where a file stands fails with EEXIST
// and leaves it.
TEST(LeftFiles, WithoutARenameThatLeavesTheNewNameATakenBackupNameIsStillLeftAlone) {
  TempDir dir("left_files");
  dir.Write("roads.shp", "old shp");
  dir.Write("roads.dbf", "old dbf");
  dir.Write("roads.dbf~", "theirs");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    struct sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_renameat2, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EINVAL & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
      ::_exit(2);
    const int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) ::_exit(3);
    if (RenameAtChecked(fd, "roads.shp", "roads.shp~", dir / "roads.shp~", nullptr, RENAME_NOREPLACE) != 0)
      ::_exit(4);
    if (RenameAtChecked(fd, "roads.dbf", "roads.dbf~", dir / "roads.dbf~", nullptr, RENAME_NOREPLACE) == 0)
      ::_exit(5);
    ::_exit(errno == EEXIST ? 0 : 6);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "the system takes no call filter here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadFileBytes(dir / "roads.shp~"), "old shp");
  EXPECT_EQ(ReadFileBytes(dir / "roads.dbf"), "old dbf");
  EXPECT_EQ(ReadFileBytes(dir / "roads.dbf~"), "theirs");
}
#endif

// A file rewritten whole (ReplaceFileContents) through a folder on its way
// that another user swaps for a link to the user's private folder once the
// rewrite has walked the way, at the making of its new file: the private
// folder stays as it was, and the file is rewritten in the folder walked,
// or the rewrite is refused in words.
TEST(LeftFiles, ARewriteThroughAFolderSwappedForALinkAfterTheWalkWritesWhereItWalked) {
  if (!Superuser()) GTEST_SKIP() << "needs another user, which only the superuser can become";
  TempDir dir("rewrite_swapped_way");
  FolderSwappedOnTheWay way(dir);
  ASSERT_TRUE(way.Ready());
  ASSERT_TRUE(TempDir::WriteAt(dir / "notes.txt", "the user's notes\n"));
  way.Put(dir / "notes.txt", "maps/notes.txt");
  const std::string chosen = way.Chosen("maps/notes.txt");
  std::string swapped = "never came";
  std::string said = "rewritten";
  {
    const StepAtChange step(TFileChange::Create, "notes.txt", [&] {
      swapped = way.SwapIn();
      return 0;
    });
    try {
      ReplaceFileContents(chosen, "rewritten\n");
    } catch (const std::exception& e) {
      said = e.what();
    }
  }
  ASSERT_EQ(swapped, "swapped");
  EXPECT_EQ(way.Untouched(), "");
  if (said == "rewritten") {
    EXPECT_EQ(ReadFileBytes(way.Judged("maps/notes.txt")), "rewritten\n");
  } else {
    EXPECT_EQ(said.rfind("Cannot write \"" + chosen + "\": ", 0), 0u) << said;
  }
}
