// Table creation and the engine's file utilities.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "FolderWalk.h"
#include "PlatformFile.h"
#include "common/PlantedLinks.h"
#include "common/TempDir.h"
#include "table-engine/tables/work_areas_test_support.h"
#include "Regional.h"
#include "base/EngineState.h"
#include "tables/DbfFile.h"
#include "base/Utilities.h"

namespace fs = std::filesystem;

namespace {

using work_areas_test::HaveDbfread;
using work_areas_test::RunCommand;

std::string ReadAll(const fs::path& p) { return work_areas_test::ReadBytes(p); }
void WriteAll(const fs::path& p, const std::string& bytes) { work_areas_test::WriteBytes(p, bytes); }
// The script goes inside single quotes, so it must use only double quotes; stderr is merged in, so
// a Python error shows up in the compared output.
std::string RunPython(const std::string& script) {
  return RunCommand("/usr/bin/python3 -c '" + script + "' 2>&1").output;
}

class EngineFiles : public ::testing::Test {
 protected:
  // Raise mode makes engine errors throw EQuarzelError; tests that want to read ErrorCode instead
  // call SetErrorCheck(false).
  void SetUp() override {
    ResetRegional();
    EngineStart();
    SetRaiseMode(true);
  }
  void TearDown() override {
    // Puts error checking back on, because several tests turn it off.
    SetRaiseMode(false);
    SetErrorCheck(true);
  }
  // Returns a string because the engine calls here take string paths.
  std::string P(const std::string& name) const { return tmp_ / name; }

  orvane_test::TempDir tmp_{"files"};
  // A reference into tmp_, so it must stay declared after tmp_ to bind to a constructed object.
  const fs::path& dir_ = tmp_.path();
};

using TableCreation = EngineFiles;
using FileUtilities = EngineFiles;

}  // namespace

TEST_F(TableCreation, NormalisesFieldsAndWritesAnEmptyTable) {
  std::vector<TFieldRecord> fields = {{"  name", 'c', 20, 3, 0}, {"born", 'D', 0, 5, 0}};
  TDbfFileState area;
  // Given without an extension, the table still lands at people.dbf.
  CreateDBF(area, P("people"), fields);
  ASSERT_EQ(ErrorCode, 0);

  // Normalised in place for the caller.
  EXPECT_EQ(fields[0].Name, "NAME");
  EXPECT_EQ(fields[0].Type, 'C');
  EXPECT_EQ(fields[0].Decimals, 0);
  EXPECT_EQ(fields[1].Length, 8);
  EXPECT_EQ(fields[1].Decimals, 0);

  const std::string bytes = ReadAll(dir_ / "people.dbf");
  // Header 32 + two 32-byte descriptors + terminator = 97, no records, plus the end byte = 98;
  // record size 1 + 20 + the date's forced 8 = 29.
  ASSERT_EQ(bytes.size(), 98u);
  EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0x03);
  EXPECT_EQ(static_cast<unsigned char>(bytes[8]) | static_cast<unsigned char>(bytes[9]) << 8, 97);
  EXPECT_EQ(static_cast<unsigned char>(bytes[10]) | static_cast<unsigned char>(bytes[11]) << 8, 29);
  EXPECT_EQ(bytes.substr(32, 4), std::string("NAME"));
  EXPECT_EQ(bytes[96], '\x0D');
  EXPECT_EQ(bytes[97], '\x1A');
  EXPECT_FALSE(fs::exists(dir_ / "people.dbt"));

  // Skips only the cross-check by an outside reader; every check above has already run.
  if (!HaveDbfread()) GTEST_SKIP() << "python3-dbfread is not installed";
  const std::string out = RunPython(
      "import dbfread; t = dbfread.DBF(\"" + P("people.dbf") +
      "\"); print([(f.name, f.type, f.length, f.decimal_count) for f in t.fields], len(t))");
  EXPECT_EQ(out, "[('NAME', 'C', 20, 0), ('BORN', 'D', 8, 0)] 0\n");
}

TEST_F(TableCreation, MemoLikeFieldsMakeAMemoTable) {
  for (char type : {'M', 'G'}) {
    // The memo field's length 4 and decimals 2 are given on purpose: the check below expects the
    // length forced to 10.
    std::vector<TFieldRecord> fields = {{"ID", 'N', 5, 0, 0}, {"NOTES", type, 4, 2, 0}};
    TDbfFileState area;
    CreateDBF(area, P("notes.dbf"), fields);
    ASSERT_EQ(ErrorCode, 0);
    const std::string dbf = ReadAll(dir_ / "notes.dbf");
    EXPECT_EQ(static_cast<unsigned char>(dbf[0]), 0x8B) << type;
    EXPECT_EQ(fields[1].Length, 10);
    const std::string dbt = ReadAll(dir_ / "notes.dbt");
    ASSERT_EQ(dbt.size(), 24u);
    EXPECT_EQ(dbt.substr(0, 4), std::string("\x01\x00\x00\x00", 4));
    EXPECT_EQ(dbt.substr(8, 8), std::string("notes\0\0\0", 8));
    EXPECT_EQ(dbt.substr(18, 4), std::string("\x02\x01\x00\x02", 4));  // 0x02 0x01, block size 512
    // Removed so the next pass's checks see the memo file that pass wrote.
    fs::remove(dir_ / "notes.dbt");
  }
}

TEST_F(TableCreation, BadFieldListsWriteNothing) {
  struct Case {
    const char* what;
    std::vector<TFieldRecord> fields;
  } cases[] = {
      {"unknown type", {{"A", 'X', 5, 0, 0}}},
      {"blank name", {{"   ", 'C', 5, 0, 0}}},
      {"numeric without length", {{"N1", 'N', 0, 0, 0}}},
      {"character without length", {{"C1", 'C', 0, 0, 0}}},
      {"too many fields", std::vector<TFieldRecord>(256, TFieldRecord{"F", 'C', 1, 0, 0})},
      // Two fields of one name make a table whose second field other readers
      // drop (a reader keyed by name keeps only one of them) and that no
      // expression or name lookup here can reach.
      {"names alike once cut to ten characters",
       {{"HOUSEHOLDS1990", 'N', 8, 0, 0}, {"HOUSEHOLDS2000", 'N', 8, 0, 0}}},
      {"names alike but for letter case", {{"pop", 'N', 8, 0, 0}, {"POP", 'N', 8, 0, 0}}},
      {"names alike but for blanks around", {{"NAME", 'C', 8, 0, 0}, {"  NAME ", 'C', 8, 0, 0}}},
  };
  // Errors are recorded instead of thrown, so each case can be checked in turn.
  SetErrorCheck(false);
  for (auto& c : cases) {
    TDbfFileState area;
    CreateDBF(area, P("bad.dbf"), c.fields);
    EXPECT_EQ(ErrorCode, 211) << c.what;
    EXPECT_EQ(ErrorMessage(), "Error # 211 (Invalid database field type encountered)\r\n"
                              "Invalid dBASE field definition [CreateDBF]")
        << c.what;
    EXPECT_FALSE(fs::exists(dir_ / "bad.dbf")) << c.what;
  }
  // Names that differ within their first ten characters are distinct.
  std::vector<TFieldRecord> fine = {{"POP_1990", 'N', 8, 0, 0}, {"POP_2000", 'N', 8, 0, 0}};
  TDbfFileState area;
  CreateDBF(area, P("fine.dbf"), fine);
  // "POP_1990" and "POP_2000" stay distinct because their first ten characters already differ.
  EXPECT_EQ(ErrorCode, 0) << ErrorDetail;
}

TEST_F(TableCreation, LongNamesAreCutLogicalLengthForcedAndOldTablesReplaced) {
  // A longer junk file at the name, so the size check shows it was replaced, not written over in
  // place.
  WriteAll(dir_ / "t.dbf", std::string(5000, 'x'));
  std::vector<TFieldRecord> fields = {{" population_2020 ", 'N', 12, 0, 0}, {"ok", 'L', 0, 0, 0}};
  TDbfFileState area;
  CreateDBF(area, P("t.dbf"), fields);
  ASSERT_EQ(ErrorCode, 0);
  // " population_2020 " is trimmed, upper-cased and cut to ten characters.
  EXPECT_EQ(fields[0].Name, "POPULATION");
  EXPECT_EQ(fields[1].Length, 1);
  // Two descriptors of 32 bytes plus 32 of prolog, terminator and end byte; no records.
  EXPECT_EQ(fs::file_size(dir_ / "t.dbf"), 32u * 2 + 34);
}

// In a folder all may write, with the sticky bit, another user put things
// at the names of the files a table creation or a copy makes: a link to a
// file in a folder only the program's user may enter, at the table's, its
// memo file's or the copy's name; or a file of its own (all may write it) at
// any of these names. A link is not followed: the creation or copy is
// refused in words naming it, and the file it leads to stays byte for byte.
// The other user's file, which that user could not have put in place of
// another's there, is none of the new table's: the creation or copy is
// refused in words naming it and its owner, and it stays as it was, never
// replaced (its owner lending it to the new file) nor written into. The
// program user's own file at a name is replaced by a new one that keeps its
// bits.
TEST_F(TableCreation, NewTablesAndCopiesAreMadeNeverThroughAnotherUsersLinkNorIntoTheirFile) {
  enum class TMake { Table, Copy };
  enum class TPut { OthersLink, OthersFile, OwnFile };
  struct TCase {
    const char* what;
    TMake make;
    const char* name;  // where it is put
    TPut put;
  };
  const TCase cases[] = {
      {"another user's link at the table's name", TMake::Table, "made.dbf", TPut::OthersLink},
      {"another user's link at the memo file's name", TMake::Table, "made.dbt", TPut::OthersLink},
      {"another user's link at the copy's name", TMake::Copy, "copy.dbf", TPut::OthersLink},
      {"another user's file at the table's name", TMake::Table, "made.dbf", TPut::OthersFile},
      {"another user's file at the memo file's name", TMake::Table, "made.dbt", TPut::OthersFile},
      {"another user's file at the copy's name", TMake::Copy, "copy.dbf", TPut::OthersFile},
      {"the program user's own file at the table's name", TMake::Table, "made.dbf", TPut::OwnFile},
      {"the program user's own file at the copy's name", TMake::Copy, "copy.dbf", TPut::OwnFile},
  };
  // Gives others search access to dir_, so the other user can reach the shared folders inside it.
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  const std::string privateFolder = P("private");
  fs::create_directories(privateFolder);
  // The link target sits where only this process's user may enter; its fingerprint is compared
  // after every case.
  ASSERT_EQ(::chmod(privateFolder.c_str(), 0700), 0);
  const std::string elsewhere = privateFolder + "/other.dbf";
  WriteAll(elsewhere, "the program user's own file");
  const std::string elsewhereBefore = orvane_test::PlantedLinks::Fingerprint(elsewhere);
  const std::string source = P("source.dbf");
  WriteAll(source, "the bytes copied");
  SetRaiseMode(false);
  SetErrorCheck(false);
  int n = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    const bool other = c.put != TPut::OwnFile;
    // Cases needing another user are skipped one by one here; the own-file cases still run, and
    // the skip is reported after the loop.
    if (other && !orvane_test::Superuser()) continue;
    const std::string folder = P("shared" + std::to_string(++n));
    fs::create_directories(folder);
    // World-writable with the sticky bit, the setting the refusal messages describe.
    ASSERT_EQ(::chmod(folder.c_str(), 01777), 0);
    const std::string at = folder + "/" + c.name;
    if (c.put == TPut::OwnFile) {
      WriteAll(at, "an old file of the program user's");
      // The mode the replacement is expected to keep.
      ASSERT_EQ(::chmod(at.c_str(), 0640), 0);
    } else {
      const auto put = orvane_test::AsUser([&] {
        if (c.put == TPut::OthersLink) return std::string(::symlink(elsewhere.c_str(), at.c_str()) == 0 ? "put" : "not put");
        return std::string(orvane_test::TempDir::WriteAt(at, "another user's file") && ::chmod(at.c_str(), 0666) == 0
                               ? "put"
                               : "not put");
      });
      // An empty result means no other user could be taken on; value_or makes that show in the
      // failure.
      ASSERT_EQ(put.value_or("no other user"), "put");
    }
    if (c.make == TMake::Table) {
      // The memo field makes creation also write made.dbt, which is why the memo-name cases go
      // through a table creation; the table is always created at made.dbf.
      std::vector<TFieldRecord> fields = {{"NAME", 'C', 10, 0, 0}, {"NOTE", 'M', 10, 0, 0}};
      TDbfFileState area;
      CreateDBF(area, folder + "/made.dbf", fields);
    } else {
      CopyFile(source, at);
    }
    if (c.put == TPut::OthersLink) {
      EXPECT_EQ(ErrorCode, ioAccessDenied);
      EXPECT_NE(ErrorDetail.find(RefusedLinkText({at, folder + "/", orvane_test::kOtherUser})), std::string::npos)
          << ErrorDetail;
      EXPECT_TRUE(orvane_test::IsLink(at));
    } else if (c.put == TPut::OthersFile) {
      EXPECT_EQ(ErrorCode, ioAccessDenied);
      EXPECT_NE(ErrorDetail.find(at + ": it belongs to \"nobody\", who may have put it there, in \"" + folder +
                                 "\", a folder others may write, but may not replace the files of others there"),
                std::string::npos)
          << ErrorDetail;
      EXPECT_EQ(ReadAll(at), "another user's file");
      EXPECT_EQ(orvane_test::OwnershipOf(at),
                orvane_test::OwnershipLike(0666, orvane_test::kOtherUser, orvane_test::kOtherGroup));
    } else {
      EXPECT_EQ(ErrorCode, 0) << ErrorDetail;
      EXPECT_FALSE(orvane_test::IsLink(at));
      EXPECT_EQ(orvane_test::OwnershipOf(at), orvane_test::OwnershipLike(0640, ::geteuid(), ::getegid()));
      const std::string bytes = ReadAll(at);
      // The replacement must hold neither planted text.
      EXPECT_EQ(bytes.starts_with("another user's") || bytes.starts_with("an old file"), false) << bytes;
    }
    // With error checking off the code lingers, so a refusal in one case would otherwise reach a
    // later case's ErrorCode check.
    ErrorCode = 0;
    EXPECT_EQ(orvane_test::PlantedLinks::Fingerprint(elsewhere), elsewhereBefore);
  }
  if (!orvane_test::Superuser()) GTEST_SKIP() << "another user's files need another user, which only the superuser can become";
}

TEST_F(TableCreation, ATableWithoutFieldsIsWrittenButRefusedOnOpen) {
  std::vector<TFieldRecord> none;
  TDbfFileState area;
  CreateDBF(area, P("empty.dbf"), none);
  ASSERT_EQ(ErrorCode, 0);
  // 32 prolog bytes, terminator and end byte.
  EXPECT_EQ(fs::file_size(dir_ / "empty.dbf"), 34u);
  TDbfFileState open;
  open.FileName = P("empty.dbf");
  // Raise mode is on, so the refusal throws; ErrorCode is still set.
  EXPECT_THROW(OpenDbf(open), EQuarzelError);
  EXPECT_EQ(ErrorCode, 210);
}

// No fixture: the matcher is a plain function of two strings.
TEST(WildcardMatch, FollowsDirectorySearchRules) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.dbf", "roads.dbf", true},   {"*.dbf", "roads.dbt", false}, {"r?ads.*", "roads.dbf", true},
      {"*.*", "README", true},        {"*", "a.b.c", true},           {"a*b*c", "axxbyyc", true},
      {"a*b*c", "axxbyy", false},     {"?", "", false},               {"*.dbf", "x.dbf.bak", false},
  };
  // The whole name must match, so "*.dbf" fails on "x.dbf.bak", "*.*" matches a name without a
  // dot, and "?" needs exactly one character.
  for (const auto& c : cases) EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST_F(FileUtilities, FilePresentAndInUse) {
  WriteAll(dir_ / "roads.dbf", "x");
  fs::create_directory(dir_ / "folder.dbf");
  EXPECT_TRUE(FilePresent(P("roads.dbf")));
  // A directory does not count, even with a table's extension.
  EXPECT_FALSE(FilePresent(P("folder.dbf")));
  EXPECT_FALSE(FilePresent(P("missing.dbf")));
  EXPECT_TRUE(FilePresent(P("*.dbf")));
  EXPECT_FALSE(FilePresent(P("*.shp")));

  EXPECT_FALSE(FileInUse(P("roads.dbf")));
  EXPECT_FALSE(FileInUse(P("missing.dbf")));
  {
    PlatformFile holder;
    // Held here with sharing allowed, yet it still counts as in use.
    ASSERT_EQ(holder.Open(P("roads.dbf"), fmOpenReadWrite | fmShareDenyNone), ioOk);
    EXPECT_TRUE(FileInUse(P("roads.dbf")));
  }
  // Held by another process.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    PlatformFile holder;
    holder.Open(P("roads.dbf"), fmOpenReadWrite | fmShareExclusive);
    (void)!::write(ready[1], "x", 1);
    ::sleep(2);
    ::_exit(0);
  }
  char c;
  // Blocks until the child has opened the file, so the check below cannot run before the child
  // holds it.
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  EXPECT_TRUE(FileInUse(P("roads.dbf")));
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  // The killed child no longer holds it, so it reads as free again.
  EXPECT_FALSE(FileInUse(P("roads.dbf")));
  ::close(ready[0]);
  ::close(ready[1]);
}

TEST_F(FileUtilities, CopyKeepsContentAndTimeStampAndRefusesSelfCopy) {
  std::string content(200000, '\0');
  // A 200000-byte pattern, not one repeated value, so a dropped or misplaced block would change
  // the copy.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + i / 300);
  WriteAll(dir_ / "src.bin", content);
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
  // Four hundred days back, so matching times cannot come from both files being written just now.
  fs::last_write_time(dir_ / "src.bin", old);

  CopyFile(P("src.bin"), P("dst.bin"));
  EXPECT_EQ(ErrorCode, 0);
  EXPECT_EQ(ReadAll(dir_ / "dst.bin"), content);
  EXPECT_EQ(fs::last_write_time(dir_ / "dst.bin"), fs::last_write_time(dir_ / "src.bin"));

  // The same file under another form of its name: a relative path, a link.
  fs::create_symlink(dir_ / "src.bin", dir_ / "link.bin");
  const std::string relative = fs::relative(dir_ / "src.bin", fs::current_path()).string();
  // The relative path, the link and the "./" form all name src.bin; each attempt must throw code
  // 220 and leave the source untouched.
  for (const std::string& other : {relative, P("link.bin"), P("./src.bin")}) {
    try {
      CopyFile(P("src.bin"), other);
      ADD_FAILURE() << "copied onto itself as " << other;
    } catch (const EQuarzelError& e) {
      EXPECT_EQ(ErrorCode, 220);
      EXPECT_NE(std::string(e.what()).find("File cannot be copied onto itself. [CopyFile("), std::string::npos);
    }
  }
  EXPECT_EQ(ReadAll(dir_ / "src.bin"), content);

  // Off now, so the missing source is recorded instead of thrown.
  SetErrorCheck(false);
  CopyFile(P("missing.bin"), P("dst2.bin"));
  EXPECT_EQ(ErrorCode, ioFileNotFound);
  EXPECT_EQ(TakeErrorDetail(), "Error reading " + P("missing.bin") + " [CopyFile(" + P("missing.bin") + "," +
                                   P("dst2.bin") + ")]");
}

// A new copy takes at most its source's permission bits, as cp makes it:
// a private file's copy is no more open than the file itself.
TEST_F(FileUtilities, ACopyIsNoMoreOpenThanItsSource) {
  // A fixed umask makes the rows exact: the copy keeps the source's bits minus 022, so 0666 gives
  // 0644 and 0777 gives 0755.
  const mode_t umaskWas = ::umask(022);
  const struct {
    mode_t source, copy;
  } rows[] = {{0600, 0600}, {0640, 0640}, {0400, 0400}, {0755, 0755}, {0666, 0644}, {0777, 0755}};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.source));
    WriteAll(dir_ / "private.bin", "numbers");
    ASSERT_EQ(::chmod(P("private.bin").c_str(), row.source), 0);
    CopyFile(P("private.bin"), P("copy.bin"));
    EXPECT_EQ(ErrorCode, 0);
    struct stat st {};
    ASSERT_EQ(::stat(P("copy.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, row.copy);
    EXPECT_EQ(ReadAll(dir_ / "copy.bin"), "numbers");
    fs::remove(dir_ / "copy.bin");
    fs::remove(dir_ / "private.bin");
  }
  ::umask(umaskWas);
}

TEST_F(FileUtilities, EraseByMask) {
  SetErrorCheck(false);
  EraseFiles(P("*.tmp"));
  // With no match the code stays nonzero, yet no pending error is left.
  EXPECT_NE(ErrorCode, 0);  // nothing matched: the code stays, nothing is reported
  EXPECT_EQ(PendingErrorCode, 0);

  for (const char* n : {"a.tmp", "b.tmp", "c.tmp", "keep.dbf"}) WriteAll(dir_ / n, "x");
  {
    PlatformFile holder;
    // An open handle on b.tmp makes that one erase fail while a.tmp and c.tmp go.
    ASSERT_EQ(holder.Open(P("b.tmp"), fmOpenRead | fmShareDenyNone), ioOk);
    EraseFiles(P("*.tmp"));
    EXPECT_EQ(ErrorCode, 5);
    EXPECT_EQ(TakeErrorDetail(), "Could not erase 1 files like " + P("*.tmp"));
  }
  EXPECT_FALSE(fs::exists(dir_ / "a.tmp"));
  EXPECT_TRUE(fs::exists(dir_ / "b.tmp"));
  EXPECT_FALSE(fs::exists(dir_ / "c.tmp"));
  EXPECT_TRUE(fs::exists(dir_ / "keep.dbf"));

  EXPECT_EQ(EraseFile(P("missing")), ioFileNotFound);
  // After the handle is closed, a plain name with no wildcard erases the leftover file.
  EraseFiles(P("b.tmp"));
  EXPECT_EQ(ErrorCode, 0);
  EXPECT_FALSE(fs::exists(dir_ / "b.tmp"));
}

// The file to erase reached through another user's folder link, in a
// folder others may write, into the user's private folder: the erase is
// refused in words naming the link, and the file stays.
TEST_F(FileUtilities, AnEraseThroughAnotherUsersFolderLinkSaysWhy) {
  if (!orvane_test::Superuser()) GTEST_SKIP() << "needs another user, which only the superuser can become";
  orvane_test::TempDir top("erase_way");
  const auto [priv, shared] = orvane_test::MakePrivateAndShared(top);
  WriteAll(priv + "/old.tmp", "x");
  const std::string link = shared + "/work";
  ASSERT_EQ(::symlink(priv.c_str(), link.c_str()), 0);
  // Changing a link's owner needs the superuser, hence the skip above.
  ASSERT_EQ(::lchown(link.c_str(), orvane_test::kOtherUser, static_cast<gid_t>(-1)), 0);
  SetErrorCheck(false);
  EraseFiles(link + "/old.tmp");
  EXPECT_EQ(ErrorCode, ioAccessDenied);
  EXPECT_EQ(TakeErrorDetail(), "Error erasing " + link + "/old.tmp: the folder \"" + link +
                                   "\" on its way is a link of another user's (\"nobody\") in \"" + shared +
                                   "\", a folder others may write, which is not followed");
  // Refused through the link, while the file itself stays in the private folder.
  EXPECT_TRUE(fs::exists(priv + "/old.tmp"));
}

TEST_F(FileUtilities, UniqueNamesDatesAndFreeSpace) {
  const std::string name = UniqueFilename();
  ASSERT_FALSE(name.empty());
  EXPECT_NE(fs::path(name).filename().string().find("QDP"), std::string::npos);
  // Creating the file reserves the name, which is why the second call gets another one.
  EXPECT_TRUE(fs::exists(name));
  EXPECT_EQ(fs::file_size(name), 0u);
  const std::string another = UniqueFilename();
  EXPECT_NE(another, name);
  fs::remove(another);
  EXPECT_TRUE(FileDatedToday(name));
  // Three days back is no longer today.
  fs::last_write_time(name, fs::file_time_type::clock::now() - std::chrono::hours(24 * 3));
  EXPECT_FALSE(FileDatedToday(name));
  EXPECT_FALSE(FileDatedToday(P("missing")));
  fs::remove(name);

  EXPECT_GT(DiskFreeKB(dir_.string()), 0);
  // A missing folder gives 2147483647, the largest signed 32-bit value, instead of an error.
  EXPECT_EQ(DiskFreeKB(P("no/such/folder")), 2147483647);
  EXPECT_GT(DiskFreeKBOfDrive(0), 0);
}
