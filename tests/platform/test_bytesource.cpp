// Byte sources: the same reads from a file, a buffer and a zip member, and
// clear errors for what is missing, short or damaged.
#include "ByteSource.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>

#include "common/TempDir.h"

namespace {

using orvane_test::TempDir;

const std::string kBytes = std::string("header\0\x01\x02", 9) + std::string(70000, 'x') + "tail";

// Writes a zip with one member, stored or deflated.
std::string MakeZip(const TempDir& dir, const std::string& name, const std::string& member,
                    const std::string& bytes, bool deflate) {
  const std::string path = dir / name;
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  EXPECT_NE(z, nullptr);
  zip_source_t* src = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
  const zip_int64_t index = zip_file_add(z, member.c_str(), src, ZIP_FL_ENC_UTF_8);
  EXPECT_GE(index, 0);
  zip_set_file_compression(z, static_cast<zip_uint64_t>(index), deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
  EXPECT_EQ(zip_close(z), 0);
  return path;
}

struct SourceKind {
  const char* name;
  std::function<std::unique_ptr<TByteSource>(const TempDir&)> open;
};

class ByteSourceKinds : public ::testing::TestWithParam<SourceKind> {};

TEST_P(ByteSourceKinds, ReadsTheSameBytesEverywhere) {
  TempDir dir("bytesource");
  auto src = GetParam().open(dir);
  ASSERT_EQ(src->Size(), kBytes.size());
  EXPECT_EQ(src->ReadAll(), kBytes);
  EXPECT_EQ(src->ReadString(6, 3), std::string("\0\x01\x02", 3));
  EXPECT_EQ(src->ReadString(kBytes.size() - 4, 4), "tail");

  // A read reaching past the end is short; one starting past it is empty.
  char buf[8];
  EXPECT_EQ(src->ReadAt(kBytes.size() - 2, buf, sizeof buf), 2u);
  EXPECT_EQ(src->ReadAt(kBytes.size() + 100, buf, sizeof buf), 0u);
  EXPECT_THROW(src->ReadExact(kBytes.size() - 2, buf, sizeof buf), EByteSourceError);
  EXPECT_THROW(src->ReadString(UINT64_MAX - 1, 4), EByteSourceError);

  EXPECT_TRUE(src->Holds(0, kBytes.size()));
  EXPECT_TRUE(src->Holds(kBytes.size(), 0));
  EXPECT_FALSE(src->Holds(1, kBytes.size()));
  EXPECT_FALSE(src->Holds(8, UINT64_MAX - 4));  // the sum wraps round
}

INSTANTIATE_TEST_SUITE_P(
    All, ByteSourceKinds,
    ::testing::Values(
        SourceKind{"File", [](const TempDir& d) { return OpenFileSource(d.Write("a.bin", kBytes)); }},
        SourceKind{"Memory", [](const TempDir&) { return MemorySource(kBytes, "buffer"); }},
        SourceKind{"MemoryView", [](const TempDir&) { return MemoryViewSource(kBytes, "view"); }},
        SourceKind{"ZipStored",
                   [](const TempDir& d) {
                     return OpenZipMemberSource(MakeZip(d, "s.zip", "dir/a.shp", kBytes, false), "dir/a.shp");
                   }},
        SourceKind{"ZipDeflated",
                   [](const TempDir& d) {
                     return OpenZipMemberSource(MakeZip(d, "d.zip", "a.shp", kBytes, true), "a.shp");
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ByteSource, FileSourceErrorsNameThePath) {
  TempDir dir("bytesource");
  try {
    OpenFileSource(dir / "missing.shp");
    FAIL() << "a missing file opened";
  } catch (const EByteSourceError& e) {
    EXPECT_EQ(e.Errno(), ENOENT);
    EXPECT_NE(std::string(e.what()).find("missing.shp"), std::string::npos);
  }
  EXPECT_THROW(OpenFileSource(dir.path().string()), EByteSourceError);  // a folder
}

TEST(ByteSource, DescriptorSourceSeesAppendsAndLeavesThePositionAlone) {
  TempDir dir("bytesource");
  const std::string path = dir.Write("grow.dbf", "abc");
  const int fd = ::open(path.c_str(), O_RDWR | O_APPEND);
  ASSERT_GE(fd, 0);
  {
    auto src = DescriptorSource(fd, path);
    EXPECT_EQ(src->Size(), 3u);
    ASSERT_EQ(::write(fd, "defg", 4), 4);
    EXPECT_EQ(src->Size(), 7u);
    EXPECT_EQ(src->ReadString(0, 7), "abcdefg");
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 7);
  }
  EXPECT_EQ(::close(fd), 0) << "the source closed a descriptor it does not own";
}

// Records and fields are read in small pieces; pieces that straddle the
// read-ahead window or follow each other backwards read the same bytes, and
// a file opened by its path is read as it was when opened.
TEST(ByteSource, FileSourceSmallReadsAnywhereAndAsOpened) {
  TempDir dir("bytesource");
  std::string bytes(200000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7919) >> 3);
  const std::string path = dir.Write("walk.shp", bytes);
  auto src = OpenFileSource(path);
  const std::uint64_t at[] = {0, 65530, 65536, 131068, 100, 199990, 3, 65535, 131072};
  for (std::uint64_t offset : at)
    for (std::size_t n : {1, 8, 13, 70000}) {
      std::string got(n, '\0');
      const std::size_t read = src->ReadAt(offset, got.data(), n);
      got.resize(read);
      EXPECT_EQ(got, bytes.substr(static_cast<std::size_t>(offset), n)) << offset << " " << n;
    }

  {
    std::FILE* f = std::fopen(path.c_str(), "ab");
    ASSERT_NE(f, nullptr);
    std::fputs("appended", f);
    std::fclose(f);
  }
  EXPECT_EQ(src->Size(), bytes.size());
  char buf[16];
  EXPECT_EQ(src->ReadAt(bytes.size() - 4, buf, sizeof buf), 4u);
}

TEST(ByteSource, ZipErrors) {
  TempDir dir("bytesource");
  const std::string zip = MakeZip(dir, "one.zip", "a.dbf", kBytes, true);
  EXPECT_THROW(OpenZipMemberSource(zip, "b.dbf"), EByteSourceError);
  EXPECT_THROW(OpenZipMemberSource(dir / "none.zip", "a.dbf"), EByteSourceError);
  EXPECT_THROW(OpenZipMemberSource(dir.Write("not.zip", "PK no archive"), "a.dbf"), EByteSourceError);
  // A member larger than the caller allows is refused before it is inflated.
  EXPECT_THROW(OpenZipMemberSource(zip, "a.dbf", 1000), EByteSourceError);

  // A flipped byte inside the compressed data fails the checksum.
  std::string bytes = orvane_test::ReadFileBytes(zip);
  const std::size_t at = bytes.find("a.dbf") + 5 + 40;  // inside the deflated stream
  bytes[at] = static_cast<char>(bytes[at] ^ 0x55);
  const std::string bad = dir.Write("bad.zip", bytes);
  EXPECT_THROW(OpenZipMemberSource(bad, "a.dbf"), EByteSourceError);
}

}  // namespace
