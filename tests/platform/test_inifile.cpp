#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <zip.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ByteSource.h"
#include "InOutError.h"
#include "IniFile.h"
#include "common/TempDir.h"

namespace fs = std::filesystem;

namespace {

std::string Read(const IniFile& ini, const char* section, const char* key) {
  std::string value;
  return ini.ReadValue(section, key, value) ? value : "<missing>";
}

std::string FileBytes(const fs::path& p) { return orvane_test::ReadFileBytes(p.string()); }

// The names in a folder, sorted.
std::vector<std::string> Listing(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class IniFileOnDisk : public ::testing::Test {
 protected:
  orvane_test::TempDir tmp_{"inifile"};
  const fs::path dir_ = tmp_.path();
};

}  // namespace

TEST(IniFileSyntax, LinesSectionsAndKeysAsStored) {
  IniFile ini;
  ini.LoadFromBuffer(
      "stray=before any section\r\n"
      "[Main]\r\n"
      "; a comment\r\n"
      "Name=roads\r"             // a lone CR ends a line
      "Path=data\\roads.shp\n"  // and so does a lone LF
      "\n"
      "Name =other\r\n"
      "no equals sign\r\n"
      "Expr= a = b \r\n"
      "NAME=shadowed\r\n"
      "\r\n"
      "[ spaced ]\r\n"
      "k=1\r\n"
      "[main]\r\n"
      "Name=second main\r\n"
      "[]\r\n"
      "[Last]");
  EXPECT_EQ(Read(ini, "MAIN", "name"), "roads");
  EXPECT_EQ(Read(ini, "Main", "path"), "data\\roads.shp");
  EXPECT_EQ(Read(ini, "Main", "Expr"), " a = b ");  // value untrimmed, split at the first "="
  EXPECT_EQ(Read(ini, "Main", "Name "), "other");   // key untrimmed
  EXPECT_EQ(Read(ini, "Main", "stray"), "<missing>");
  EXPECT_EQ(Read(ini, "spaced", "k"), "<missing>");  // section name untrimmed
  EXPECT_EQ(Read(ini, " spaced ", "k"), "1");
  EXPECT_EQ(Read(ini, "Nowhere", "k"), "<missing>");
  EXPECT_TRUE(ini.SectionExists("last"));
  ASSERT_EQ(ini.Sections().size(), 5u);
  EXPECT_EQ(ini.Sections()[0].Lines.size(), 6u);  // the line without "=" stays
  EXPECT_EQ(ini.Sections()[4].Lines.size(), 0u);
}

TEST(IniFileSyntax, WritesReplaceInPlaceAndAppendInOrder) {
  IniFile ini;
  ini.LoadFromBuffer("[A]\nx=1\ny=2\n[B]\nz=3\n");
  ini.WriteValue("a", "X", "10");   // replaced in place, the key keeps its spelling of the write
  ini.WriteValue("A", "w", "4");    // appended at the end of A
  ini.WriteValue("C", "v", "");     // new section after all others
  ini.WriteValue("B", "z", "3");
  EXPECT_EQ(ini.SaveToBuffer(),
            "[A]\r\nX=10\r\ny=2\r\nw=4\r\n\r\n"
            "[B]\r\nz=3\r\n\r\n"
            "[C]\r\nv=\r\n\r\n");
}

TEST(IniFileSyntax, CanonicalTextSavesByteIdenticalAndOtherTextSettles) {
  const std::string canonical = "[R0001GIS]\r\nUnits=METER\r\n\r\n[R0001GIS Layer1]\r\nPath=a.shp\r\nName=a\r\n\r\n";
  IniFile ini;
  ini.LoadFromBuffer(canonical);
  EXPECT_EQ(ini.SaveToBuffer(), canonical);

  // Anything else settles after one round: comments and blank lines are gone.
  ini.LoadFromBuffer(";c\n[s]\n\n\nk=v\r[t]\r\n;x\r\n");
  const std::string once = ini.SaveToBuffer();
  EXPECT_EQ(once, "[s]\r\nk=v\r\n\r\n[t]\r\n\r\n");
  ini.LoadFromBuffer(once);
  EXPECT_EQ(ini.SaveToBuffer(), once);
}

TEST(IniFileSyntax, RefusesWhatCouldNotBeReadBack) {
  IniFile ini;
  ini.LoadFromBuffer("[A]\nk=v\n");
  const std::string before = ini.SaveToBuffer();
  struct {
    const char* section;
    const char* key;
    const char* value;
  } bad[] = {{"A", "k", "two\r\nlines"}, {"A", "k", "lf\nonly"}, {"A\n[B", "k", "v"}, {"A", "a=b", "v"},
             {"A", "[x", "y]"},          {"A", ";k", "v"}};
  for (const auto& c : bad) {
    EXPECT_THROW(ini.WriteValue(c.section, c.key, c.value), std::invalid_argument) << c.key << "=" << c.value;
  }
  EXPECT_EQ(ini.SaveToBuffer(), before);
}

TEST(IniFileSyntax, EraseTakesTheFirstOfTwoSectionsOfOneName) {
  IniFile ini;
  ini.LoadFromBuffer("[S]\nk=first\n[T]\n[s]\nk=second\n");
  EXPECT_EQ(Read(ini, "S", "k"), "first");
  EXPECT_TRUE(ini.EraseSection("s"));
  EXPECT_EQ(Read(ini, "S", "k"), "second");
  EXPECT_TRUE(ini.EraseSection("S"));
  EXPECT_FALSE(ini.EraseSection("S"));
  EXPECT_EQ(ini.SaveToBuffer(), "[T]\r\n\r\n");
}

// A project or layer file saved by an editor that marks its text as UTF-8
// starts with the three bytes EF BB BF. Its first section must still be read,
// or its keys are dropped and gone for good at the next save.
TEST(IniFileSyntax, AUtf8MarkBeforeTheFirstSectionKeepsThatSection) {
  IniFile ini;
  ini.LoadFromBuffer("\xEF\xBB\xBF[R0001GIS]\r\nUnits=METER\r\n\r\n[R0001GIS Layer1]\r\nName=Comt\xC3\xA9s\r\n");
  std::string value;
  ASSERT_TRUE(ini.ReadValue("R0001GIS", "Units", value));
  EXPECT_EQ(value, "METER");
  ASSERT_EQ(ini.Sections().size(), 2u);
  EXPECT_EQ(ini.SaveToBuffer(), "[R0001GIS]\r\nUnits=METER\r\n\r\n[R0001GIS Layer1]\r\nName=Comt\xC3\xA9s\r\n\r\n");

  // Only a mark at the very start is one; elsewhere the bytes are text.
  ini.LoadFromBuffer("[S]\r\n\xEF\xBB\xBFKey=1\r\n");
  EXPECT_FALSE(ini.ReadValue("S", "Key", value));
  EXPECT_TRUE(ini.ReadValue("S", "\xEF\xBB\xBFKey", value));
}

// A file, a buffer and a zip member are read the same way, and a source that
// fails part-way leaves the content as it was.
TEST_F(IniFileOnDisk, FileBufferAndZipMemberReadTheSame) {
  const std::string text = "\xEF\xBB\xBF;c\r\n[R0001GIS]\r\nUnits=METER\n[R0001GIS Layer1]\rPath=a.shp\r\nName=a";
  const std::string expected = "[R0001GIS]\r\nUnits=METER\r\n\r\n[R0001GIS Layer1]\r\nPath=a.shp\r\nName=a\r\n\r\n";

  const std::string file = tmp_.Write("map.gpr", text);
  const std::string zipPath = tmp_ / "maps.zip";
  int err = 0;
  zip_t* z = zip_open(zipPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(z, nullptr);
  ASSERT_GE(zip_file_add(z, "inner/map.gpr", zip_source_buffer(z, text.data(), text.size(), 0), 0), 0);
  ASSERT_EQ(zip_close(z), 0);

  IniFile fromFile, fromBuffer, fromZip, fromSource;
  EXPECT_TRUE(fromFile.LoadFromFile(file));
  fromBuffer.LoadFromBuffer(text);
  fromZip.LoadFromSource(*OpenZipMemberSource(zipPath, "inner/map.gpr"));
  fromSource.LoadFromSource(*MemorySource(text));
  for (const IniFile* ini : {&fromFile, &fromBuffer, &fromZip, &fromSource}) EXPECT_EQ(ini->SaveToBuffer(), expected);

  // A source that cannot be read raises and keeps what was loaded before.
  class Failing : public TByteSource {
   public:
    std::uint64_t Size() const override { return 100; }
    std::size_t ReadAt(std::uint64_t, void*, std::size_t) override { throw EByteSourceError("disk gone", EIO); }
    const std::string& Name() const override { return name_; }

   private:
    std::string name_ = "failing";
  } failing;
  EXPECT_THROW(fromSource.LoadFromSource(failing), EByteSourceError);
  EXPECT_EQ(fromSource.SaveToBuffer(), expected);
}

// A name as long as the file system takes (255 bytes) can be saved, created
// and replaced: the temporary file's name must not grow with the target's.
TEST_F(IniFileOnDisk, TheLongestLegalNameSaves) {
  const std::string name = std::string(251, 'p') + ".gpr";
  ASSERT_EQ(name.size(), 255u);
  const fs::path p = dir_ / name;
  IniFile ini;
  ini.WriteValue("R0001GIS", "Units", "METER");
  ASSERT_NO_THROW(ini.SaveToFile(p.string()));
  ini.WriteValue("R0001GIS", "Units", "FOOT");
  ASSERT_NO_THROW(ini.SaveToFile(p.string()));
  EXPECT_EQ(FileBytes(p), "[R0001GIS]\r\nUnits=FOOT\r\n\r\n");
  EXPECT_EQ(Listing(dir_), std::vector<std::string>{name});
}

TEST_F(IniFileOnDisk, LoadsAndSavesFiles) {
  const fs::path p = dir_ / "proj.gpr";
  IniFile ini;
  EXPECT_FALSE(ini.LoadFromFile(p.string()));
  EXPECT_TRUE(ini.Sections().empty());
  ini.WriteValue("R0001GIS", "Units", "METER");
  ini.SaveToFile(p.string());
  EXPECT_EQ(FileBytes(p), "[R0001GIS]\r\nUnits=METER\r\n\r\n");

  fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ini.WriteValue("R0001GIS", "Units", "FOOT");
  ini.SaveToFile(p.string());
  IniFile back;
  EXPECT_TRUE(back.LoadFromFile(p.string()));
  EXPECT_EQ(Read(back, "r0001gis", "units"), "FOOT");
  EXPECT_EQ(fs::status(p).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // Only the file itself is left in the folder.
  EXPECT_EQ(Listing(dir_), std::vector<std::string>{"proj.gpr"});

  EXPECT_THROW(ini.SaveToFile((dir_ / "no" / "such" / "folder.gpr").string()), EInOutError);
  EXPECT_THROW(back.LoadFromFile(dir_.string()), EInOutError);
}

TEST_F(IniFileOnDisk, SavingThroughALinkKeepsTheLink) {
  const fs::path real = dir_ / "real.ini";
  const fs::path link = dir_ / "link.ini";
  std::ofstream(real) << "[A]\nk=1\n";
  fs::create_symlink(real, link);
  IniFile ini;
  ini.LoadFromFile(link.string());
  ini.WriteValue("A", "k", "2");
  ini.SaveToFile(link.string());
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(FileBytes(real), "[A]\r\nk=2\r\n\r\n");
}

// A write that fails half-way (here: the file size limit) leaves the old file
// whole and no temporary file behind.
TEST_F(IniFileOnDisk, AFailedWriteLeavesTheOldFileWhole) {
  const fs::path p = dir_ / "layer.ini";
  const std::string old = "[R0001GIS Layer]\r\nColor=RED\r\n\r\n";
  std::ofstream(p, std::ios::binary) << old;

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{64, 64};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    IniFile ini;
    ini.LoadFromFile(p.string());
    for (int i = 0; i < 100; ++i) ini.WriteValue("R0001GIS Layer", "Key" + std::to_string(i), "a long enough value");
    try {
      ini.SaveToFile(p.string());
    } catch (const EInOutError&) {
      ::_exit(0);
    }
    ::_exit(1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the failed write was not reported";
  EXPECT_EQ(FileBytes(p), old);
  EXPECT_EQ(Listing(dir_), std::vector<std::string>{"layer.ini"});
}
