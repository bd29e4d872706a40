// The language byte of the tables the engine creates: it names the code page
// the table's text is stored in, so that outside readers decode accents.
#include <gtest/gtest.h>

#include <string>

#include "common/Shell.h"
#include "table-engine/datasets/table_component_test_support.h"

namespace {

using work_areas_test::HaveDbfread;
using work_areas_test::HaveTool;
using work_areas_test::ReadBytes;
using work_areas_test::RunCommand;

class LanguageByte : public fdstest::TableComponentTest {
 protected:
  static unsigned LanguageByteOf(const std::string& path) {
    const std::string bytes = ReadBytes(path);
    return bytes.size() > 29 ? static_cast<unsigned char>(bytes[29]) : 0xFFFFu;
  }

  // A table created by a component with two census place names in it.
  std::string PlaceTable(const std::string& file, TTableLanguage language) {
    TTableComponent& d = Component(file);
    d.TableLanguage = language;
    d.Exclusive = true;
    d.DbfFields = {"NAME,C,20,0", "POP,N,9,0"};
    d.Open();
    for (const char* name : {"A\xF1" "asco", "Bayam\xF3n"}) {  // engine text is Windows-1252
      d.AppendBlank();
      d.PutFieldStr("NAME", name);
      d.PutFieldFloat("POP", 1000);
      d.ReplaceRec();
    }
    d.Close();
    return Path(file);
  }
};

}  // namespace

TEST_F(LanguageByte, NamesTheCodePageOfEveryWayATableIsCreated) {
  struct Case {
    const char* what;
    TTableLanguage language;
    unsigned expected;
  };
  for (const Case& c : {Case{"OEM component", TTableLanguage::tlOem, 0x01},
                        Case{"ANSI component", TTableLanguage::tlAnsi, 0x03}}) {
    SCOPED_TRACE(c.what);
    const std::string file = std::string(c.language == TTableLanguage::tlOem ? "oem" : "ansi") + ".dbf";
    const std::string path = PlaceTable(file, c.language);
    EXPECT_EQ(LanguageByteOf(path), c.expected);

    // A structure copy stores its text as the source does.
    TTableComponent& src = Component(file, std::string("Src") + file[0]);
    src.TableLanguage = c.language;
    src.Open();
    const std::string copy = Path(std::string("copy_") + file);
    src.CopyStruTo(copy);
    src.Close();
    EXPECT_EQ(LanguageByteOf(copy), c.expected);
  }

  // The file layer's own entry: explicit page, or the page of tables opened now.
  for (const bool oem : {true, false}) {
    std::vector<TFieldRecord> fields = {work_areas_test::Fld("A", 'C', 4)};
    TDbfFileState scratch;
    const std::string path = Path(oem ? "raw_oem.dbf" : "raw_ansi.dbf");
    CreateDBF(scratch, path, fields, oem);
    ASSERT_EQ(ErrorCode, 0);
    EXPECT_EQ(LanguageByteOf(path), oem ? 0x01u : 0x03u);
  }
}

TEST_F(LanguageByte, OutsideReadersShowTheAccentsWithoutBeingToldTheEncoding) {
  const std::string oem = PlaceTable("places_oem.dbf", TTableLanguage::tlOem);
  const std::string ansi = PlaceTable("places_ansi.dbf", TTableLanguage::tlAnsi);
  // The bytes really differ: 0xA4 is "ñ" in code page 437, 0xF1 in 1252.
  EXPECT_NE(ReadBytes(oem).find("A\xA4" "asco"), std::string::npos);
  EXPECT_NE(ReadBytes(ansi).find("A\xF1" "asco"), std::string::npos);

  for (const std::string& table : {oem, ansi}) {
    SCOPED_TRACE(table);
    if (HaveDbfread()) {
      const auto r = RunCommand("/usr/bin/python3 -c \"import sys, dbfread; "
                                "[print(x['NAME']) for x in dbfread.DBF(sys.argv[1])]\" " +
                                orvane_test::Quote(table) + " 2>&1");
      EXPECT_EQ(r.output, "Añasco\nBayamón\n");
    }
    if (HaveTool("ogrinfo")) {
      const auto r = RunCommand("ogrinfo -ro -al -q " + orvane_test::Quote(table) + " 2>&1");
      EXPECT_NE(r.output.find("NAME (String) = Añasco"), std::string::npos) << r.output;
      EXPECT_NE(r.output.find("NAME (String) = Bayamón"), std::string::npos) << r.output;
    }
  }
  if (!HaveDbfread() || !HaveTool("ogrinfo")) GTEST_SKIP() << "python3-dbfread or ogrinfo is not installed";
}
