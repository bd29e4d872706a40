// An archive's update or replacement copies the members of the older archive
// it replaces: that archive is read where it stands, by name in its folder,
// never through a link put at its name.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "InOutError.h"
#include "Zip.h"
#include "common/TempDir.h"

namespace {

using orvane_test::TempDir;

// Writes a new archive at path from the older one at old and the files.
void WriteArchive(const std::string& path, const std::string& old, const std::vector<ZipFileToAdd>& files,
                  ZipWriteMode mode) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0) << path;
  try {
    WriteZipArchive(fd, path, old, path, files, mode);
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
}

std::vector<std::string> MemberNames(const std::string& path) {
  std::vector<std::string> names;
  const ZipReader reader(path);
  for (const ZipEntryInfo& entry : reader.Entries()) names.push_back(entry.name);
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ZipWrite, TheOlderArchiveIsReadWhereItStandsNeverThroughALinkAtItsName) {
  const TempDir dir("zipwrite");
  WriteArchive(dir / "secret.zip", "", {{dir.Write("secret.txt", "s"), "secret.txt"}}, ZipWriteMode::Overwrite);
  WriteArchive(dir / "older.zip", "", {{dir.Write("a.txt", "a"), "a.txt"}}, ZipWriteMode::Overwrite);
  ASSERT_EQ(::symlink("secret.zip", (dir / "link.zip").c_str()), 0);
  const std::string added = dir.Write("b.txt", "b");
  const struct {
    const char* what;
    std::string old;
    bool refused;
    std::vector<std::string> members;
  } cases[] = {
      {"the older archive at its name", dir / "older.zip", false, {"a.txt", "b.txt"}},
      {"a link at the older archive's name", dir / "link.zip", true, {}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string made = dir / ("new" + std::to_string(++n) + ".zip");
    bool refused = false;
    try {
      WriteArchive(made, c.old, {{added, "b.txt"}}, ZipWriteMode::Update);
    } catch (const EInOutError& e) {
      refused = true;
      EXPECT_NE(std::string(e.what()).find("Cannot open the archive"), std::string::npos) << e.what();
    }
    EXPECT_EQ(refused, c.refused);
    if (!c.refused) {
      EXPECT_EQ(MemberNames(made), c.members);
    }
  }
}

}  // namespace
