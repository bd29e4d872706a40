// The TIGER/Line layer: the record readers, the joins, the hand-made county,
// the errors of damaged or incomplete files, progress and interruption, and
// the registry row.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ByteSource.h"
#include "GisLayerTiger.h"
#include "GisRegistredLayers.h"
#include "GisResource.h"
#include "TestViewer.h"
#include "Variant.h"
#include "common/EndsWithoutWaiting.h"
#include "common/FileOwners.h"
#include "common/TempDir.h"

namespace {

using orvane_test::ReadFileBytes;
using orvane_test::TempDir;

std::string Fixture(const std::string& name) { return std::string(ORVANE_FIXTURES_DIR) + "/tiger/" + name; }

const char* const kExtensions[4] = {".rt1", ".rt2", ".rtc", ".rtz"};

// The hand-made county copied into Dir as base.*; returns the .rt1 path.
std::string CopyAmherst(const TempDir& dir, const std::string& base = "amherst") {
  for (const char* ext : kExtensions)
    dir.Write(base + ext, ReadFileBytes(Fixture(std::string("amherst_0501") + ext)));
  return dir / (base + ".rt1");
}

// Lines of a file split at CR LF, and joined back.
std::vector<std::string> Lines(const std::string& bytes) {
  std::vector<std::string> out;
  std::size_t from = 0;
  while (from < bytes.size()) {
    const std::size_t at = bytes.find("\r\n", from);
    out.push_back(bytes.substr(from, at - from));
    if (at == std::string::npos) break;
    from = at + 2;
  }
  return out;
}
std::string Join(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

std::unique_ptr<TGIS_LayerTiger> OpenTiger(const std::string& path, IGIS_LayerViewer* viewer = nullptr) {
  auto layer = std::make_unique<TGIS_LayerTiger>();
  layer->SetPath(path);
  layer->UseConfig = false;
  layer->Viewer = viewer;
  layer->Open();
  return layer;
}

Variant Field(TGIS_Shape* shape, const std::string& name) {
  Variant v;
  shape->GetField(name, v);
  return v;
}

std::vector<TGIS_Point> Vertices(TGIS_Shape* shape) {
  std::vector<TGIS_Point> out;
  shape->Lock(2);
  for (std::int32_t part = 0; part < shape->GetNumParts(); ++part)
    for (std::int32_t i = 0; i < shape->GetPartSize(part); ++i) out.push_back(shape->GetPoint(part, i));
  shape->Unlock();
  return out;
}

void ExpectVertices(TGIS_Shape* shape, const std::vector<TGIS_Point>& expected) {
  const std::vector<TGIS_Point> got = Vertices(shape);
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(got[i].X, expected[i].X, 1e-9);
    EXPECT_NEAR(got[i].Y, expected[i].Y, 1e-9);
  }
}

// The error a read raises (fails the test when none).
EGIS_Exception ReadError(const std::string& rt1Path) {
  try {
    OpenTiger(rt1Path);
  } catch (const EGIS_Exception& e) {
    return e;
  }
  ADD_FAILURE() << "no error for " << rt1Path;
  return EGIS_Exception("none");
}


// The Amherst county's record files in "shared" below top, a folder of the
// given mode (top itself 0755); the shared folder's path.
std::string CountyInSharedFolder(const TempDir& top, unsigned mode) {
  const std::string folder = top / "shared";
  std::filesystem::create_directories(folder);
  EXPECT_EQ(::chmod(top.path().c_str(), 0755), 0);
  EXPECT_EQ(::chmod(folder.c_str(), mode), 0);
  for (const char* ext : kExtensions) {
    const std::string bytes = ReadFileBytes(Fixture(std::string("amherst_0501") + ext));
    EXPECT_TRUE(TempDir::WriteAt(folder + "/amherst" + ext, bytes));
  }
  return folder;
}

}  // namespace

// ---------------------------------------------------------------------------
// Record readers

TEST(TigerRecord, VersionGivesTheFamily) {
  struct Case {
    const char* chars;
    int family;  // -1: refused
  };
  const Case cases[] = {
      {"0600", -1}, {"0000", -1}, {"1100", 0}, {"0803", 5}, {"0403", -1}, {"1002", 3}, {"0501", 1},
      {"0103", 3},  {"0503", 3},  {"0603", 3}, {"0203", 4}, {"0303", 4},  {"0302", 2}, {"0502", 2},
      {"0301", 1},  {"0801", 1},  {"0901", -1}, {"1000", 0}, {"0900", -1}, {"0602", -1}, {"12ab", -1},
      {"050", -1},  {"", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chars);
    EXPECT_EQ(T_record::FamilyOfVersion(c.chars), c.family);
    T_record r;
    if (c.family >= 0) {
      r.SetVersion(c.chars);
      EXPECT_EQ(r.Family, c.family);
      continue;
    }
    try {
      r.SetVersion(c.chars);
      ADD_FAILURE() << "version accepted";
    } catch (const EGIS_Exception& e) {
      EXPECT_EQ(e.Number, 9);
      EXPECT_EQ(e.Data, std::string("unsupported TIGER file version ") + c.chars);
      EXPECT_EQ(e.Value, 0);
    }
  }
}

TEST(TigerRecord, FieldKindsAndTheEndOfTheLine) {
  T_record r;
  r.Line = std::string("X") + "  ab  " + "-12 " + " " + "7" + "-071500000" + "+42123456" + "  42 ";
  EXPECT_EQ(r.ReadChar(), "X");
  EXPECT_EQ(r.ReadText(6), "ab");
  EXPECT_EQ(r.ReadInteger(4), -12);
  EXPECT_EQ(r.ReadFlag(), 0);  // blank
  EXPECT_EQ(r.ReadFlag(), 7);
  EXPECT_DOUBLE_EQ(r.ReadLongitude(), -71.5);
  EXPECT_DOUBLE_EQ(r.ReadLatitude(), 42.123456);
  EXPECT_EQ(r.Column(), 33u);
  EXPECT_EQ(r.ReadInteger(5), 42);
}

TEST(TigerRecord, PastTheEndTextsAreEmptyFlagsAndCoordinatesRaise) {
  T_record r;
  r.Line = "ab";
  r.Skip(2);
  EXPECT_EQ(r.ReadChar(), "");
  EXPECT_EQ(r.ReadText(5), "");
  EXPECT_EQ(r.ReadInteger(5), 0);
  EXPECT_THROW(r.ReadFlag(), EConvertError);
  EXPECT_THROW(r.ReadLongitude(), EConvertError);
  // A coordinate cut short by the line's end is no coordinate.
  r.Line = "-07151";
  EXPECT_THROW(r.ReadLongitude(), EConvertError);
  struct Bad {
    const char* line;
    int kind;  // 0 integer(5), 1 flag, 2 longitude, 3 latitude
  };
  const Bad bad[] = {
      {"12a45", 0}, {"1 2", 0}, {"$1F", 0}, {"x", 1}, {"-", 1}, {"-07151x000", 2}, {"+0715 0000", 2},
      {"nan      ", 3}, {"+42.1e999", 3}, {"99999999999", 0},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.line);
    T_record t;
    t.Line = b.line;
    switch (b.kind) {
      case 0:
        EXPECT_THROW(t.ReadInteger(t.Line.size()), EConvertError);
        break;
      case 1:
        EXPECT_THROW(t.ReadFlag(), EConvertError);
        break;
      case 2:
        EXPECT_THROW(t.ReadLongitude(), EConvertError);
        break;
      default:
        EXPECT_THROW(t.ReadLatitude(), EConvertError);
    }
  }
}

TEST(TigerFile, LineEndsAndPositions) {
  const std::string bytes = "a\r\nbb\ncc\rd\r\n\r\nlast";
  auto source = MemorySource(bytes, "mem");
  T_tigerFile file(*source);
  std::vector<std::string> lines;
  std::string line;
  while (file.ReadLine(line)) lines.push_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "bb", "cc", "d", "", "last"}));
  EXPECT_EQ(file.LinesRead(), 6);
  EXPECT_EQ(file.Position(), bytes.size());
  // An overlong line keeps its head and the next line is found.
  auto longSource = MemorySource(std::string(200000, 'x') + "\r\nnext\r\n");
  T_tigerFile longFile(*longSource);
  ASSERT_TRUE(longFile.ReadLine(line));
  EXPECT_EQ(line.size(), T_tigerFile::kMaxLineLength);
  ASSERT_TRUE(longFile.ReadLine(line));
  EXPECT_EQ(line, "next");
  EXPECT_FALSE(longFile.ReadLine(line));
}

// ---------------------------------------------------------------------------
// The hand-made county (values read off the fixture's columns)

TEST(TigerLayer, HandMadeCountyFieldsAndShapes) {
  auto layer = OpenTiger(Fixture("amherst_0501.rt1"));
  EXPECT_EQ(layer->FileInfo, "Census 2000 TIGER/Line (RT1)");
  EXPECT_FALSE(layer->IsModified);
  EXPECT_EQ(layer->Capabilities & 5u, 5u);
  ASSERT_EQ(layer->FieldCount(), 42);
  // Family 1: AIANHHL/R, PLACEL/R numbers.
  EXPECT_EQ(layer->FindFieldIndex("AIANHHL"), 18);
  EXPECT_EQ(layer->FieldInfo(32)->Name, "PLACEL");
  EXPECT_EQ(layer->FieldInfo(32)->FieldType, gisFieldTypeNumber);
  EXPECT_EQ(layer->FieldInfo(12)->FieldType, gisFieldTypeBoolean);
  EXPECT_EQ(layer->FieldInfo(38)->Name, "NAMEL");
  EXPECT_EQ(layer->FieldInfo(41)->Name, "ZIP4R");
  ASSERT_EQ(layer->GetLastUid(), 3);

  TGIS_Shape* a = layer->GetShape(1);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->ShapeType(), gisShapeTypeArc);
  const struct {
    const char* name;
    Variant value;
  } expected[] = {
      {"TLID", "7001"},      {"SIDE1", 1},          {"SOURCE", "B"},       {"FEDIRP", "N"},
      {"FENAME", "Elm"},     {"FETYPE", "St"},      {"CFCC", "A41"},       {"FRADDL", "100"},
      {"TOADDL", "198"},     {"FRADDR", "101"},     {"TOADDR", "199"},     {"FRIADDL", true},
      {"TOIADDL", false},    {"FRIADDR", false},    {"TOIADDR", true},     {"ZIPL", "01002"},
      {"ZIPR", "01003"},     {"AIANHHL", 777},      {"AIANHHR", 0},        {"AIHHTLIL", "R"},
      {"CENSUS1", "Y"},      {"STATEL", 25},        {"STATER", 25},        {"COUNTYL", 15},
      {"COUNTYR", 15},       {"COUSUBL", "00840"},  {"COUSUBR", "00840"},  {"SUBMCDL", 0},
      {"PLACEL", 840},       {"PLACER", 1235},      {"TRACTL", 820100},    {"TRACTR", 820200},
      {"BLOCKL", "1001"},    {"BLOCKR", "2002"},    {"NAMEL", "Amherst"},  {"NAMER", "Belchertown"},
      {"ZIP4L", "42"},       {"ZIP4R", "7"},
  };
  for (const auto& e : expected) {
    SCOPED_TRACE(e.name);
    const Variant got = Field(a, e.name);
    if (e.value.IsText())
      EXPECT_EQ(got.ToString(), e.value.ToString());
    else if (e.value.Type() == VarType::Boolean)
      EXPECT_EQ(got.ToBoolean(), e.value.ToBoolean());
    else
      EXPECT_EQ(got.ToInteger(), e.value.ToInteger());
  }
  EXPECT_TRUE(Field(a, "FEDIRS").IsNull());  // empty texts are Null
  // Start, the two shape points, end.
  ExpectVertices(a, {{-72.519, 42.374}, {-72.5188, 42.3742}, {-72.5185, 42.3749}, {-72.518, 42.3755}});

  TGIS_Shape* b = layer->GetShape(2);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(Field(b, "FENAME").ToString(), "Maple");
  EXPECT_EQ(Field(b, "FEDIRS").ToString(), "W");
  EXPECT_EQ(Field(b, "PLACEL").ToInteger(), 1235);
  EXPECT_EQ(Field(b, "NAMEL").ToString(), "Belchertown");
  EXPECT_TRUE(Field(b, "NAMER").IsNull());
  EXPECT_TRUE(Field(b, "ZIP4L").IsNull());  // pair (0, 77)
  EXPECT_EQ(Field(b, "ZIP4R").ToString(), "77");
  EXPECT_FALSE(Field(b, "FRIADDL").ToBoolean());
  ExpectVertices(b, {{-72.518, 42.3755}, {-72.517, 42.376}});  // no shape points

  TGIS_Shape* c = layer->GetShape(3);
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(Field(c, "ZIP4L").IsNull());  // no type Z record
  EXPECT_TRUE(Field(c, "NAMEL").IsNull());
  EXPECT_TRUE(Field(c, "PLACEL").IsNull());

  const TGIS_Extent e = layer->Extent;
  EXPECT_NEAR(e.XMin, -72.61, 1e-9);
  EXPECT_NEAR(e.YMin, 42.3, 1e-9);
  EXPECT_NEAR(e.XMax, -72.517, 1e-9);
  EXPECT_NEAR(e.YMax, 42.376, 1e-9);
}

// Place names and ZIP+4 codes as the joins choose them, whatever the order of
// the records.
TEST(TigerLayer, JoinRules) {
  TempDir dir("tiger_join");
  const std::string rt1 = CopyAmherst(dir);
  const std::vector<std::string> rtc = Lines(ReadFileBytes(dir / "amherst.rtc"));
  // 1990 before 2000, and an entity M record carrying a listed code.
  std::string m = rtc[3];
  m.replace(14, 5, "00840");
  dir.Write("amherst.rtc", Join({rtc[2], rtc[1], rtc[0], m}));
  // A pair (45, 0) first for 7001.
  std::string z = Lines(ReadFileBytes(dir / "amherst.rtz"))[0];
  z.replace(18, 8, "00450000");
  dir.Write("amherst.rtz", Join({z, Lines(ReadFileBytes(Fixture("amherst_0501.rtz")))[0]}));
  auto layer = OpenTiger(rt1);
  TGIS_Shape* a = layer->GetShape(1);
  EXPECT_EQ(Field(a, "NAMEL").ToString(), "Amherst");
  EXPECT_EQ(Field(a, "ZIP4L").ToString(), "45");
  EXPECT_TRUE(Field(a, "ZIP4R").IsNull());
}

// Family 3 (version 1002): AIANHHFPL/R and place codes as texts, the type C
// name at columns 63-122.
TEST(TigerLayer, Family3PlaceCodesAreTexts) {
  TempDir dir("tiger_f3");
  CopyAmherst(dir);
  std::vector<std::string> rt1 = Lines(ReadFileBytes(dir / "amherst.rt1"));
  for (std::string& l : rt1) l.replace(1, 4, "1002");
  dir.Write("amherst.rt1", Join(rt1));
  std::vector<std::string> rtc = Lines(ReadFileBytes(dir / "amherst.rtc"));
  for (std::string& l : rtc) {
    const std::string name = l.substr(52, 60);
    l = l.substr(0, 52) + std::string(10, ' ') + name;
  }
  dir.Write("amherst.rtc", Join(rtc));
  auto layer = OpenTiger(dir / "amherst.rt1");
  EXPECT_EQ(layer->FieldInfo(18)->Name, "AIANHHFPL");
  EXPECT_EQ(layer->FieldInfo(19)->Name, "AIANHHFPR");
  EXPECT_EQ(layer->FieldInfo(32)->FieldType, gisFieldTypeString);
  TGIS_Shape* a = layer->GetShape(1);
  EXPECT_EQ(Field(a, "PLACEL").ToString(), "00840");
  EXPECT_EQ(Field(a, "AIANHHFPL").ToInteger(), 777);
  EXPECT_EQ(Field(a, "NAMEL").ToString(), "Amherst");
  EXPECT_EQ(Field(a, "NAMER").ToString(), "Belchertown");
}

// A shape-point record whose third longitude is 0 adds its first two points;
// chains over several records keep their order; the end point comes last.
TEST(TigerLayer, ShapePointsStopAtZeroLongitude) {
  TempDir dir("tiger_rt2");
  CopyAmherst(dir);
  std::string first = Lines(ReadFileBytes(dir / "amherst.rt2"))[0];
  const std::string p = "-072510000+42370000";
  first = first.substr(0, 18) + p + p + "+000000000+00000000" + p + p + p + p + p + p + p;
  std::string second = first;
  second.replace(15, 3, "  2");
  second = second.substr(0, 18) + "-072511111+42371111" + second.substr(37);
  dir.Write("amherst.rt2", Join({first, second}));
  auto layer = OpenTiger(dir / "amherst.rt1");
  ExpectVertices(layer->GetShape(1), {{-72.519, 42.374},
                                      {-72.51, 42.37},
                                      {-72.51, 42.37},
                                      {-72.511111, 42.371111},
                                      {-72.51, 42.37},
                                      {-72.518, 42.3755}});
}

// Upper-case names as the Census writes them find upper-case companions.
TEST(TigerLayer, CompanionsTakeTheCaseOfTheChainFile) {
  TempDir dir("tiger_case");
  for (const char* ext : kExtensions) {
    std::string upper = ext;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    dir.Write("TGR25015" + upper, ReadFileBytes(Fixture(std::string("amherst_0501") + ext)));
  }
  // The data time is the chain file's: 1 October 2002, noon (local time).
  std::tm noon{};
  noon.tm_year = 102;
  noon.tm_mon = 9;
  noon.tm_mday = 1;
  noon.tm_hour = 12;
  noon.tm_isdst = -1;
  const timespec times[2] = {{std::mktime(&noon), 0}, {std::mktime(&noon), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "TGR25015.RT1").c_str(), times, 0), 0);
  auto layer = OpenTiger(dir / "TGR25015.RT1");
  EXPECT_EQ(layer->GetLastUid(), 3);
  EXPECT_EQ(layer->CompanionPath(".rtz"), dir / "TGR25015.RTZ");
  EXPECT_NEAR(layer->DataTime, EncodeDateSerial(2002, 10, 1) + 0.5, 1e-6);
}

// ---------------------------------------------------------------------------
// Errors

TEST(TigerLayer, ErrorsOfDamagedOrIncompleteFiles) {
  struct Case {
    const char* what;
    const char* file;   // the extension of the file damaged or removed
    int line;           // of that file; 0: remove the file
    std::size_t column; // 1-based; 0: cut the line at `cut`
    const char* text;   // written at the column
    std::size_t cut;
    int number;         // of the error
    const char* expectFile;  // the file the error names ("" for the version text)
    int expectLine;
  };
  const Case cases[] = {
      {"chain cut before its end point", ".rt1", 2, 0, "", 215, 9, ".rt1", 2},
      {"chain cut before its flags", ".rt1", 1, 0, "", 100, 9, ".rt1", 1},
      {"letter in a start longitude", ".rt1", 3, 195, "x", 0, 9, ".rt1", 3},
      {"blank inside an end latitude", ".rt1", 1, 225, " ", 0, 9, ".rt1", 1},
      {"letter in a flag", ".rt1", 2, 104, "Y", 0, 9, ".rt1", 2},
      {"letter in a tract", ".rt1", 1, 172, "A", 0, 9, ".rt1", 1},
      {"shape points cut short", ".rt2", 1, 0, "", 100, 9, ".rt2", 1},
      {"letter in a shape point", ".rt2", 1, 30, "Q", 0, 9, ".rt2", 1},
      {"shape points of an unknown chain", ".rt2", 1, 6, "      9999", 0, 9, ".rt2", 1},
      {"shape points before any chain starts", ".rt2", 1, 16, "  2", 0, 9, ".rt2", 1},
      {"letter in a ZIP+4 code", ".rtz", 3, 20, "O", 0, 9, ".rtz", 3},
      {"letter in a place record's version", ".rtc", 2, 3, "x", 0, 9, ".rtc", 2},
      {"version 0403", ".rt1", 1, 2, "0403", 0, 9, "", 0},
      {"version 0600", ".rt1", 1, 2, "0600", 0, 9, "", 0},
      {"version of letters", ".rt1", 1, 2, "ab03", 0, 9, "", 0},
      {"missing .rt1", ".rt1", 0, 0, "", 0, 3, ".rt1", 2},
      {"missing .rt2", ".rt2", 0, 0, "", 0, 3, ".rt2", 2},
      {"missing .rtc", ".rtc", 0, 0, "", 0, 3, ".rtc", 2},
      {"missing .rtz", ".rtz", 0, 0, "", 0, 3, ".rtz", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir("tiger_err");
    const std::string rt1 = CopyAmherst(dir);
    const std::string damaged = dir / (std::string("amherst") + c.file);
    if (c.line == 0) {
      std::filesystem::remove(damaged);
    } else {
      std::vector<std::string> lines = Lines(ReadFileBytes(damaged));
      std::string& l = lines[static_cast<std::size_t>(c.line - 1)];
      if (c.column == 0)
        l.resize(c.cut);
      else
        l.replace(c.column - 1, std::string(c.text).size(), c.text);
      dir.Write(std::string("amherst") + c.file, Join(lines));
    }
    const EGIS_Exception e = ReadError(rt1);
    EXPECT_EQ(e.Number, c.number) << e.what();
    if (std::string(c.expectFile).empty()) {
      EXPECT_EQ(e.Data.rfind("unsupported TIGER file version ", 0), 0u) << e.what();
    } else {
      EXPECT_EQ(e.Data, damaged);
    }
    EXPECT_EQ(e.Value, c.expectLine);
  }
}

// Another user puts a link at a record file read beside the chain file the
// user chose (to that file moved aside, beside it): where that user could
// not replace the file itself (a folder with the sticky bit, one only its
// group may write, the user's own folder), the open is refused in words
// naming the link and its owner, never read through it. The user's own
// link, and another user's in a folder all may write without the sticky
// bit, are read.
TEST(TigerLayer, AnotherUsersLinkAtARecordFileInAFolderOthersMayWriteIsNotFollowed) {
  if (!orvane_test::Superuser()) GTEST_SKIP() << "needs another user";
  const uid_t self = ::geteuid();
  struct TCase {
    const char* what;
    const char* file;
    unsigned mode;
    uid_t linkOwner;
    bool followed;
  };
  const TCase cases[] = {
      {"another user's link at the shape points", ".rt2", 01777, orvane_test::kOtherUser, false},
      {"another user's link at the places, sticky folder", ".rtc", 01777, orvane_test::kOtherUser, false},
      {"another user's link at the ZIP+4 codes, folder its group may write", ".rtz", 0770, orvane_test::kOtherUser,
       false},
      {"the user's own link", ".rt2", 0777, self, true},
      {"another user's link in the user's own folder", ".rt2", 0755, orvane_test::kOtherUser, false},
      {"another user's link, folder all may write", ".rt2", 0777, orvane_test::kOtherUser, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir top("tiger_links");
    const std::string folder = CountyInSharedFolder(top, c.mode);
    const std::string member = folder + "/amherst" + c.file;
    std::filesystem::rename(member, folder + "/aside.dat");
    ASSERT_EQ(::symlink("aside.dat", member.c_str()), 0);
    ASSERT_EQ(::lchown(member.c_str(), c.linkOwner, static_cast<gid_t>(-1)), 0);
    std::string said = "opened";
    try {
      const auto layer = OpenTiger(folder + "/amherst.rt1");
      EXPECT_EQ(layer->GetLastUid(), 3);
    } catch (const std::exception& e) {
      said = e.what();
    }
    EXPECT_EQ(said, c.followed ? "opened"
                               : "Cannot open " + member + ": it is a link of another user's (\"nobody\") in \"" +
                                     folder + "\", a folder others may write, which is not followed");
  }
}

// In a folder others may write, another user puts a record file of its own
// (or a pipe) where the user's county has none, or in place of one: it is
// none of the layer's, and the open is refused in words naming it and its
// owner, at once, before a byte of it is read. Another user's file in the
// user's own folder (only the user could have put it there), and a
// colleague's county whose files are all the colleague's, are read.
TEST(TigerLayer, AnotherUsersRecordFileInAFolderOthersMayWriteIsNotRead) {
  if (!orvane_test::Superuser()) GTEST_SKIP() << "needs another user";
  const uid_t other = orvane_test::kOtherUser;
  struct TCase {
    const char* what;
    const char* file;  // the record file of the other user's
    unsigned mode;     // of the folder
    bool pipe;         // a pipe rather than a copy of the county's file
    bool allTheirs;    // every file of the county the other user's
    bool read;
  };
  const TCase cases[] = {
      {"another user's shape points where the county has none, sticky folder", ".rt2", 01777, false, false, false},
      {"another user's places, sticky folder", ".rtc", 01777, false, false, false},
      {"another user's pipe at the ZIP+4 codes, sticky folder", ".rtz", 01777, true, false, false},
      {"another user's shape points in the user's own folder", ".rt2", 0755, false, false, true},
      {"a colleague's county, every file theirs, sticky folder", ".rt2", 01777, false, true, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir top("tiger_theirs");
    const std::string folder = CountyInSharedFolder(top, c.mode);
    for (const char* ext : kExtensions) {
      if (c.allTheirs) {
        ASSERT_EQ(::chown((folder + "/amherst" + ext).c_str(), other, static_cast<gid_t>(-1)), 0);
      }
    }
    const std::string member = folder + "/amherst" + c.file;
    if (c.pipe) {
      std::filesystem::remove(member);
      ASSERT_EQ(::mkfifo(member.c_str(), 0644), 0);
    }
    ASSERT_EQ(::lchown(member.c_str(), other, static_cast<gid_t>(-1)), 0);
    const std::string why = "Cannot open " + member + ": it belongs to \"nobody\", neither this program's user nor " +
                            "the owner of \"" + folder + "/amherst.rt1\", in \"" + folder +
                            "\", a folder others may write, so it is not taken for one of the layer's files";
    const auto open = [&] {
      std::string said = "opened";
      try {
        if (OpenTiger(folder + "/amherst.rt1")->GetLastUid() != 3) said = "opened, shapes missing";
      } catch (const std::exception& e) {
        said = e.what();
      }
      return said;
    };
    const std::string expected = c.read ? "opened" : why;
    // A pipe's open would wait for a writer: tried where it may be ended.
    if (c.pipe) {
      ASSERT_EQ(orvane_test::EndsWithoutWaiting([&] { return open() == expected; }), "");
    }
    EXPECT_EQ(open(), expected);
  }
}

// A continuation record (sequence 2 on) of another chain than the one in
// progress would bend the wrong line with its points: the read refuses it.
TEST(TigerLayer, ShapePointsOfAnotherChainAreRefused) {
  TempDir dir("tiger_rt2_other");
  const std::string rt1 = CopyAmherst(dir);
  const std::string first = Lines(ReadFileBytes(dir / "amherst.rt2"))[0];
  std::string other = first;
  other.replace(5, 13, "      7002  2");
  dir.Write("amherst.rt2", Join({first, other}));
  const EGIS_Exception e = ReadError(rt1);
  EXPECT_EQ(e.Number, 9);
  EXPECT_EQ(e.Data, dir / "amherst.rt2");
  EXPECT_EQ(e.Value, 2);
  // The same record as a continuation of its own chain is read.
  other.replace(5, 10, "      7001");
  dir.Write("amherst.rt2", Join({first, other}));
  EXPECT_EQ(OpenTiger(rt1)->GetShape(1)->GetNumPoints(), 6);
}

// A line shorter than the layout is no error where only texts and integers
// are missing: they read empty and 0.
TEST(TigerLayer, ShortPlaceAndZipLinesReadEmpty) {
  TempDir dir("tiger_short");
  const std::string rt1 = CopyAmherst(dir);
  std::vector<std::string> rtc = Lines(ReadFileBytes(dir / "amherst.rtc"));
  rtc[0].resize(19);  // code 00840 without entity type: no place
  dir.Write("amherst.rtc", Join(rtc));
  std::vector<std::string> rtz = Lines(ReadFileBytes(dir / "amherst.rtz"));
  rtz[0].resize(20);  // ZIP+4 left "00", right missing
  dir.Write("amherst.rtz", Join(rtz));
  auto layer = OpenTiger(rt1);
  TGIS_Shape* a = layer->GetShape(1);
  EXPECT_EQ(Field(a, "NAMEL").ToString(), "Old Amherst");  // the 1990 record is the only place left
  EXPECT_TRUE(Field(a, "ZIP4L").IsNull());
  EXPECT_TRUE(Field(a, "ZIP4R").IsNull());
}

// ---------------------------------------------------------------------------
// Progress and interruption

namespace {

// A county of n chains without shape points, places or ZIP+4 codes.
std::string WriteChains(const TempDir& dir, int n) {
  const std::string model = Lines(ReadFileBytes(Fixture("amherst_0501.rt1")))[2];
  std::string rt1;
  for (int i = 1; i <= n; ++i) {
    std::string l = model;
    const std::string tlid = std::to_string(100000 + i);
    l.replace(5, 10, std::string(10 - tlid.size(), ' ') + tlid);
    rt1 += l + "\r\n";
  }
  dir.Write("many.rt1", rt1);
  dir.Write("many.rt2", "");
  dir.Write("many.rtc", "");
  dir.Write("many.rtz", "");
  return dir / "many.rt1";
}

}  // namespace

TEST(TigerLayer, ProgressEveryThousandRecords) {
  TempDir dir("tiger_busy");
  const std::string rt1 = WriteChains(dir, 2001);
  orvane_test::TestViewer viewer;
  auto layer = OpenTiger(rt1, &viewer);
  EXPECT_EQ(layer->GetLastUid(), 2001);
  EXPECT_EQ(viewer.BusyPrepareCount, 1);
  EXPECT_EQ(viewer.BusyReleaseCount, 1);
  EXPECT_EQ(viewer.BusyShakeCount, 3);  // chains 1, 1001, 2001
  const auto size = static_cast<std::int64_t>(std::filesystem::file_size(rt1));
  EXPECT_EQ(viewer.LastBusyEnd, size);
  EXPECT_EQ(viewer.LastBusyPosition, size);
  layer->Viewer = nullptr;
}

// Stopping the read must not leave a layer that looks whole: the open fails
// with its own error, and the busy state is released.
TEST(TigerLayer, InterruptedReadRaisesInsteadOfKeepingPartOfTheFile) {
  TempDir dir("tiger_abort");
  const std::string rt1 = WriteChains(dir, 1500);
  orvane_test::TestViewer viewer;
  viewer.Abort = true;
  auto layer = std::make_unique<TGIS_LayerTiger>();
  layer->SetPath(rt1);
  layer->UseConfig = false;
  layer->Viewer = &viewer;
  try {
    layer->Open();
    ADD_FAILURE() << "an interrupted read passed for a whole one";
  } catch (const EGIS_Exception& e) {
    EXPECT_EQ(e.Data, rt1);
    EXPECT_EQ(e.Value, 1);
    EXPECT_NE(std::string(e.what()).find("interrupted"), std::string::npos) << e.what();
  }
  EXPECT_NE(layer->FileInfo, "Census 2000 TIGER/Line (RT1)");
  EXPECT_EQ(viewer.BusyPrepareCount, 1);
  EXPECT_EQ(viewer.BusyReleaseCount, 1);
  layer->Viewer = nullptr;
}

// A failing read releases the busy state as well.
TEST(TigerLayer, FailedReadReleasesTheBusyState) {
  TempDir dir("tiger_fail_busy");
  const std::string rt1 = CopyAmherst(dir);
  dir.Write("amherst.rt2", "2 0501      9999  1");
  orvane_test::TestViewer viewer;
  EXPECT_THROW(OpenTiger(rt1, &viewer), EGIS_Exception);
  EXPECT_EQ(viewer.BusyPrepareCount, 1);
  EXPECT_EQ(viewer.BusyReleaseCount, 1);
}

// ---------------------------------------------------------------------------
// Reading from memory, and the registry

TEST(TigerLayer, ReadsFromMemorySources) {
  std::unique_ptr<TByteSource> sources[4];
  for (int i = 0; i < 4; ++i)
    sources[i] = MemorySource(ReadFileBytes(Fixture(std::string("amherst_0501") + kExtensions[i])),
                              std::string("mem") + kExtensions[i]);
  TGIS_LayerTiger layer;
  layer.ReadRecords(*sources[0], *sources[1], *sources[2], *sources[3]);
  EXPECT_EQ(layer.GetLastUid(), 3);
  EXPECT_EQ(Field(layer.GetShape(1), "NAMER").ToString(), "Belchertown");
}

TEST(TigerLayer, RegistryGivesTigerLayersForRt1) {
  TempDir dir("tiger_registry");
  for (const std::string name : {"tgr06001.RT1", "roads.rt1", "x.Rt1?sub"}) {
    SCOPED_TRACE(name);
    std::unique_ptr<TGIS_LayerAbstract> layer(CreateLayerForFile("T", dir / name));
    ASSERT_NE(layer, nullptr);
    EXPECT_NE(dynamic_cast<TGIS_LayerTiger*>(layer.get()), nullptr);
    EXPECT_EQ(layer->Name(), "T");
    EXPECT_FALSE(layer->IsOpened);
  }
  EXPECT_EQ(CreateLayerForFile("T", dir / "roads.rt2"), nullptr);
  // Opened through the registry, the hand-made county reads as above.
  CopyAmherst(dir);
  std::unique_ptr<TGIS_LayerAbstract> layer(CreateLayerForFile("A", dir / "amherst.rt1"));
  ASSERT_NE(layer, nullptr);
  layer->UseConfig = false;
  layer->Open();
  EXPECT_EQ(static_cast<TGIS_LayerTiger*>(layer.get())->GetLastUid(), 3);
}
