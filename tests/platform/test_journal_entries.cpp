// Journals of many entries, and many journals in one folder: a journal is
// judged by each of the names it holds however many it holds, and the names
// the journals in a folder hold are read from each journal once.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FileSet.h"
#include "FolderWalk.h"
#include "PlatformFile.h"
#include "WriteEntitlement.h"
#include "common/BytesRead.h"
#include "common/FileOwners.h"
#include "common/TempDir.h"

using namespace orvane_test;

namespace {

// "device:inode" of what stands at path (no link followed), "-" where
// nothing does: the identity a journal records.
std::string IdentityText(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return "-";
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

}  // namespace

// The user's own write without backups, stopped with its journal of many
// entries written: each member "nc.<i>" is to be replaced by its new file
// "nc~t<i>", its old file kept meanwhile by "nc~k<i>". It is finished where
// every kept name is a name of its own; where the last entry keeps its old
// file by a name the journal holds for another file (another entry's new
// file or member, the name another entry keeps by, its own new file), the
// journal is left alone, told why, and every file stays as it was.
TEST(JournalEntries, AJournalOfManyEntriesIsJudgedByEachOfItsKeptNames) {
  constexpr int kEntries = 500;
  const std::string last = std::to_string(kEntries - 1);
  struct TCase {
    const char* what;
    std::string lastKept;
    TFileSetRecovery recovery;
  };
  const TCase cases[] = {
      {"each kept name its own", "nc~k" + last, TFileSetRecovery::Completed},
      {"kept by another entry's new file", "nc~t0", TFileSetRecovery::LeftAlone},
      {"kept by another entry's member", "nc.last~m", TFileSetRecovery::LeftAlone},
      {"kept by the name another entry keeps by", "nc~k0", TFileSetRecovery::LeftAlone},
      {"kept by its own new file", "nc~t" + last, TFileSetRecovery::LeftAlone},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    const TempDir dir("journal_entries");
    const std::string key = dir.Write("nc.shp", "main");
    const auto target = [](int i) {
      return i == 0 ? std::string("nc.last~m") : i == kEntries - 1 ? std::string("nc.last") : "nc." + std::to_string(i);
    };
    std::string journal = "file set replacement 3\nno backups\nfolder\t" + IdentityText(dir.path().string()) + "\n";
    for (int i = 0; i < kEntries; ++i) {
      const std::string temp = "nc~t" + std::to_string(i);
      const std::string old = dir.Write(target(i), "old " + std::to_string(i));
      const std::string made = dir.Write(temp, "new " + std::to_string(i));
      const std::string kept = i == kEntries - 1 ? c.lastKept : "nc~k" + std::to_string(i);
      journal += "place\t" + temp + "\t" + target(i) + "\t" + IdentityText(made) + "\t" + IdentityText(old) + "\t" +
                 kept + "\n";
    }
    journal += "end\n";
    const std::string journalPath = dir.Write("nc.shp~set", journal);
    ASSERT_EQ(::chmod(journalPath.c_str(), 0644), 0);

    TFileLeftAlone left;
    EXPECT_EQ(RecoverFileSet(key, {}, {}, {}, &left), c.recovery);
    const bool finished = c.recovery == TFileSetRecovery::Completed;
    std::vector<std::string> unlike;
    for (int i = 0; i < kEntries; ++i) {
      if (ReadFileBytes(dir / target(i)) != (finished ? "new " : "old ") + std::to_string(i)) unlike.push_back(target(i));
    }
    EXPECT_EQ(unlike, std::vector<std::string>{});
    EXPECT_EQ(FileIdentityOf(journalPath).exists, !finished);
    if (!finished) {
      EXPECT_NE(LeftAloneText(left).find("\"" + (dir / c.lastKept) + "\", which is no name to keep"),
                std::string::npos)
          << LeftAloneText(left);
    }
  }
}

// The names a folder's journals hold are the fields between two others on
// their lines (a new file, a member, a kept name; never the word a line
// starts with, nor its last field), read from plain files alone: a link, a
// pipe (never waited on) or a file longer than a journal may be at a
// journal's name names nothing; nor does a journal that is not there.
TEST(JournalEntries, TheNamesInAFoldersJournalsAreTheFieldsOfTheirLines) {
  const TempDir dir("journal_names");
  struct TJournal {
    const char* name;
    const char* kind;  // "file", "link", "pipe", "long"
    std::string text;
  };
  const TJournal journals[] = {
      {"a.dbf~set", "file", "file set replacement 2\nplace\tnew.1\tmember.1\t1:1\tlast.1\ndrop\tmember.2\t-\n"},
      {"b.dbf~set", "link", "place\tthrough.link\tx\t-\n"},
      {"c.dbf~set", "pipe", ""},
      {"d.dbf~set", "long", "place\ttoo.long\tx\t-\n" + std::string(2 * kLongestJournal, 'x')},
      {"e.dbf~set", "file", "place\tnew.2\tmember.3\t1:1\t1:2\tkept.1"},
  };
  std::vector<std::string> names;
  for (const TJournal& j : journals) {
    names.push_back(j.name);
    const std::string path = dir / j.name;
    if (std::strcmp(j.kind, "link") == 0) {
      ASSERT_EQ(::symlink(dir.Write("linked", j.text).c_str(), path.c_str()), 0);
    } else if (std::strcmp(j.kind, "pipe") == 0) {
      ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
    } else {
      // No one but its owner may write it, as a writer leaves its journal.
      ASSERT_EQ(::chmod(dir.Write(j.name, j.text).c_str(), 0644), 0);
    }
  }
  names.push_back("missing.dbf~set");
  const int folderFd = OpenFolderNoLink(dir.path().string() + "/");
  ASSERT_GE(folderFd, 0);
  const std::vector<std::string> sought = {"place", "new.1",  "member.1",  "1:1",    "last.1",    "drop",
                                           "member.2", "through.link", "too.long", "new.2", "member.3",
                                           "kept.1", "absent"};
  EXPECT_EQ(NamesInJournals(folderFd, names, sought),
            (std::vector<std::string>{"1:1", "member.1", "member.2", "member.3", "new.1", "new.2"}));
  ::close(folderFd);
}

// A journal another user planted beside the user's files is looked at
// before a byte of it is read: where it is too long for a journal, others
// may write it, or its owner owns none of the files sought that it could
// itself have moved (a file of the user's; its own, in a folder it may not
// write), not a byte of it is read, and it names nothing. The user's own
// journals, and another user's of a file of its own in a folder it may
// write, are read; and what the journals of a folder cost to read is
// bounded in all, the names still sought then taken as named.
TEST(JournalEntries, APlantedJournalIsLookedAtBeforeAByteOfItIsRead) {
  if (!Superuser()) GTEST_SKIP() << "needs another user's files (run as root)";
  if (BytesReadSoFar() < 0) GTEST_SKIP() << "the system does not tell the bytes read (/proc/self/io)";
  const std::string users = "nc.abc~tmp.00000000000000a1";
  const std::string theirs = "nc.xyz~tmp.00000000000000b2";
  struct TCase {
    const char* what;
    unsigned folderMode;
    uid_t owner;
    unsigned mode;
    std::size_t size;  // a sparse file, its text at its start
    const std::string* names;
    int count;  // journals planted so
    bool read;
  };
  const TCase cases[] = {
      {"the user's own", 01777, 0, 0600, kLongestJournal, &users, 1, true},
      {"another user's, of a file of the user's", 01777, kOtherUser, 0644, kLongestJournal, &users, 1, false},
      {"another user's, of its own file", 01777, kOtherUser, 0644, kLongestJournal, &theirs, 1, true},
      {"another user's, of its own file, in a folder it may not write", 0755, kOtherUser, 0644, kLongestJournal,
       &theirs, 1, false},
      {"another user's, of its own file, that others may write", 01777, kOtherUser, 0666, kLongestJournal, &theirs,
       1, false},
      {"another user's, of its own file, longer than a journal", 01777, kOtherUser, 0644, kLongestJournal + 1,
       &theirs, 1, false},
      {"the user's own, more than a look reads in all", 01777, 0, 0600, kLongestJournal, &users,
       static_cast<int>(kJournalBytesReadAtMost / kLongestJournal) + 4, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    const TempDir dir("planted_journals");
    ASSERT_EQ(::chmod(dir.path().c_str(), c.folderMode), 0);
    ASSERT_EQ(::lchown(dir.Write(users, "waiting").c_str(), 0, 0), 0);
    ASSERT_EQ(::lchown(dir.Write(theirs, "waiting").c_str(), kOtherUser, kOtherGroup), 0);
    std::vector<std::string> journals;
    for (int i = 0; i < c.count; ++i) {
      const std::string name = "j" + std::to_string(i) + "~set";
      // The last journal names the file; those before it name nothing.
      const std::string text = i + 1 == c.count ? "place\t" + *c.names + "\tnc.xyz\t1:1\t-\n" : "\n";
      const std::string path = dir.Write(name, text);
      ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(c.size)), 0);
      ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
      ASSERT_EQ(::lchown(path.c_str(), c.owner, c.owner), 0);
      journals.push_back(name);
    }
    const int folderFd = OpenFolderNoLink(dir.path().string() + "/");
    ASSERT_GE(folderFd, 0);
    const long long before = BytesReadSoFar();
    const std::vector<std::string> named = NamesInJournals(folderFd, journals, {*c.names});
    const long long read = BytesReadSoFar() - before;
    ::close(folderFd);
    EXPECT_EQ(named, c.read ? std::vector<std::string>{*c.names} : std::vector<std::string>{});
    if (c.read) {
      EXPECT_GE(read, static_cast<long long>(std::min(c.size, kJournalBytesReadAtMost)));
      EXPECT_LE(read, static_cast<long long>(kJournalBytesReadAtMost + 64 * 1024));
    } else {
      // (The system's own files of users and groups may be read.)
      EXPECT_LT(read, 64 * 1024);
    }
  }
}

// A look at a set's journal is trusted by the next only while the very file
// it judged stands at the name unchanged: a journal put in its place (as a
// writer puts its own, renamed over the name) and the same file written
// over are read and judged again, and a replacement under way is seen.
TEST(JournalEntries, ALookAtAJournalIsTrustedOnlyWhileTheFileItJudgedStandsUnchanged) {
  const char* const cases[] = {"renamed over the name", "written over in place"};
  for (const char* how : cases) {
    SCOPED_TRACE(how);
    const TempDir dir("journal_look");
    const std::string key = dir.Write("nc.shp", "old shp");
    const std::string made = dir.Write("nc.shp~tmp.1", "new shp");
    const std::string journal = "file set replacement 2\nbackups\nfolder\t" + IdentityText(dir.path().string()) +
                                "\nplace\tnc.shp~tmp.1\tnc.shp\t" + IdentityText(made) + "\t" + IdentityText(key) +
                                "\nend\n";
    const std::string journalPath = dir.Write("nc.shp~set", "no journal");
    TJournalLook look;
    EXPECT_FALSE(FileSetReplacementUnderWay(key, {}, &look));
    EXPECT_TRUE(look.judged);
    if (std::strcmp(how, "renamed over the name") == 0) {
      ASSERT_EQ(::rename(dir.Write("nc.shp~set~tmp", journal).c_str(), journalPath.c_str()), 0);
    } else {
      dir.Write("nc.shp~set", journal);
    }
    ASSERT_EQ(::chmod(journalPath.c_str(), 0644), 0);
    EXPECT_TRUE(FileSetReplacementUnderWay(key, {}, &look));
    EXPECT_TRUE(FileSetReplacementUnderWay(key, {}, &look));
  }
}

// An open looks at the journal's name once before its recovery (the
// layer's, FileSetJournalAt): the recovery takes what that look found while
// the very file stands there unchanged, so that a planted file is read and
// judged once, however large. Here the look given says "left alone" of a
// journal the recovery would obey: it is not obeyed until the file changes.
TEST(JournalEntries, ARecoveryTakesTheLookAtTheJournalItIsGiven) {
  const TempDir dir("journal_look");
  const std::string key = dir.Write("nc.shp", "old shp");
  const std::string made = dir.Write("nc.shp~tmp.1", "new shp");
  const std::string journalPath =
      dir.Write("nc.shp~set", "file set replacement 2\nbackups\nfolder\t" + IdentityText(dir.path().string()) +
                                  "\nplace\tnc.shp~tmp.1\tnc.shp\t" + IdentityText(made) + "\t" + IdentityText(key) +
                                  "\nend\n");
  ASSERT_EQ(::chmod(journalPath.c_str(), 0644), 0);
  ASSERT_EQ(FileSetJournalAt(key), TJournalAtName::Acted);
  struct stat st {};
  ASSERT_EQ(::lstat(journalPath.c_str(), &st), 0);
  const TFileLeftAlone judged{journalPath, static_cast<unsigned>(st.st_uid), std::string(), " and was judged so"};
  TJournalLook look{true,
                    {true, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)},
                    static_cast<unsigned>(st.st_uid),
                    static_cast<long long>(st.st_size),
                    static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec,
                    static_cast<long long>(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec,
                    false,
                    true,
                    judged,
                    std::string(),
                    {}};
  TFileLeftAlone left;
  EXPECT_EQ(RecoverFileSet(key, {}, {}, {}, &left, -1, nullptr, &look), TFileSetRecovery::LeftAlone);
  EXPECT_EQ(left.why, judged.why);
  EXPECT_EQ(ReadFileBytes(key), "old shp");
  ASSERT_EQ(::chmod(journalPath.c_str(), 0640), 0);
  EXPECT_EQ(RecoverFileSet(key, {}, {}, {}, nullptr, -1, nullptr, &look), TFileSetRecovery::Completed);
  EXPECT_EQ(ReadFileBytes(key), "new shp");
}

// A recovery takes its caller's listing of the set's folder, made just
// before from the same folder (a set's write, an unpacking), rather than
// listing it again: a stopped journal write's work file missing from the
// listing given is not seen until the folder is listed again.
TEST(JournalEntries, ARecoveryTakesTheListingOfTheFolderItIsGiven) {
  const TempDir dir("journal_look");
  const std::string key = dir.Write("nc.shp", "main");
  const std::string work = dir.Write("nc.shp~set~tmp.0123abcd", "a stopped journal write's");
  const std::vector<std::string> listedBefore = {"nc.shp"};
  EXPECT_EQ(RecoverFileSet(key, {}, {}, {}, nullptr, -1, nullptr, nullptr, &listedBefore),
            TFileSetRecovery::Untouched);
  EXPECT_TRUE(std::filesystem::exists(work));
  EXPECT_EQ(RecoverFileSet(key), TFileSetRecovery::Discarded);
  EXPECT_FALSE(std::filesystem::exists(work));
}
