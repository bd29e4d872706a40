// Files read beside the user's data (BesideFile): opened from the folder
// held, never through a link put at the name, judged by the member rule.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "BesideFile.h"
#include "HeldFolder.h"
#include "common/FileOwners.h"
#include "common/TempDir.h"

namespace fs = std::filesystem;
using orvane_test::TempDir;

// The folder a pack or an open holds is moved away and another put at its
// path (by a user who may write the folder above, 0777); in the held one,
// that user's member ("nc.prj") is now a link to the superuser's private
// file, while the path names a plain file again: what the name's look saw
// and what the open opens are two files, as when the name is swapped
// between a file and a link between the two. The member is opened from the
// held folder without following the link: nothing of the private file is
// read, and the open says why.
TEST(BesideFile, AMemberSwappedForALinkAfterItsLookIsNeverOpenedThroughIt) {
  if (!orvane_test::Superuser()) GTEST_SKIP() << "needs another user";
  const uid_t other = orvane_test::kOtherUser;
  TempDir dir("beside_swap");
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const std::string priv = dir / "private";
  const std::string team = dir / "team";
  fs::create_directories(priv);
  fs::create_directories(team + "/layers");
  ASSERT_EQ(::chmod(priv.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(team.c_str(), 0777), 0);
  ASSERT_EQ(::chmod((team + "/layers").c_str(), 01777), 0);
  const std::string secret = priv + "/secret.prj";
  ASSERT_TRUE(TempDir::WriteAt(secret, "the superuser's secret"));
  ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
  const std::string main = team + "/layers/nc.shp";
  ASSERT_TRUE(TempDir::WriteAt(main, "main"));
  const std::string member = team + "/layers/nc.prj";
  const THeldFolder held(team + "/layers/");
  ASSERT_GE(held.Fd(), 0);
  // The other user's doing: the held folder moved aside, its member a
  // link to the secret there, and a plain file at the member's path.
  ASSERT_EQ(std::rename((team + "/layers").c_str(), (team + "/layers.away").c_str()), 0);
  ASSERT_EQ(::symlink(secret.c_str(), (team + "/layers.away/nc.prj").c_str()), 0);
  ASSERT_EQ(::lchown((team + "/layers.away/nc.prj").c_str(), other, static_cast<gid_t>(-1)), 0);
  fs::create_directories(team + "/layers");
  ASSERT_TRUE(TempDir::WriteAt(member, "a plain file"));
  ASSERT_EQ(::chown(member.c_str(), other, static_cast<gid_t>(-1)), 0);

  const TBesideOpen open = OpenMemberBeside(member, main, 0, "the layer's", held.Fd());
  std::string read;
  if (open.fd >= 0) {
    char bytes[64] = {};
    const ssize_t got = ::pread(open.fd, bytes, sizeof bytes, 0);
    read.assign(bytes, got > 0 ? static_cast<std::size_t>(got) : 0);
    ::close(open.fd);
  }
  EXPECT_EQ(read, "");
  EXPECT_TRUE(open.found);
  EXPECT_EQ(open.error, ELOOP);
}
