// Journals of many entries: a journal is judged by each of the names it
// holds however many it holds.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FileSet.h"
#include "PlatformFile.h"
#include "WriteEntitlement.h"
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
    for (int i = 0; i < kEntries; ++i) {
      ASSERT_EQ(ReadFileBytes(dir / target(i)), (finished ? "new " : "old ") + std::to_string(i)) << target(i);
    }
    EXPECT_EQ(FileIdentityOf(journalPath).exists, !finished);
    if (!finished) {
      EXPECT_NE(LeftAloneText(left).find("\"" + (dir / c.lastKept) + "\", which is no name to keep"),
                std::string::npos)
          << LeftAloneText(left);
    }
  }
}
