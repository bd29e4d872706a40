// The attribute table of shapefile layers: descriptors into the layer's field
// list, values decoded by type, deleted rows, damaged headers refused, and
// tables written back with their layout, encodings and limits.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "ByteSource.h"
#include "GisResource.h"
#include "Regional.h"
#include "common/FileOwners.h"
#include "common/DbfHeaderLengths.h"
#include "common/FileStops.h"
#include "common/TempDir.h"
#include "test_file_dbf_support.h"

using namespace dbftest;

namespace {

std::string Fixture(const std::string& name) { return std::string(ORVANE_FIXTURES_DIR) + "/" + name; }

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::unique_ptr<TGIS_FileDBF> OpenImage(TGIS_LayerVector& layer, const std::string& bytes) {
  return std::make_unique<TGIS_FileDBF>(MemorySource(bytes, "table.dbf"), &layer);
}

Variant Value(TGIS_FileDBF& dbf, std::int32_t record, std::int32_t index) {
  Variant v;
  dbf.ReadValue(record, "", index, v);
  return v;
}

// Same kind, and the same value (floats within 1e-12 relative).
void ExpectVariant(const Variant& actual, const Variant& expected, const std::string& what) {
  ASSERT_EQ(static_cast<int>(actual.Type()), static_cast<int>(expected.Type())) << what;
  if (expected.IsFloat())
    EXPECT_NEAR(actual.ToDouble(), expected.ToDouble(), 1e-12 * std::fabs(expected.ToDouble())) << what;
  else
    EXPECT_TRUE(actual.Identical(expected)) << what << ": " << actual.ToString();
}

// ---------------------------------------------------------------------------
// Reading the structure

TEST(FileDbfRead, DescriptorsBecomeTheLayersFields) {
  TGIS_LayerVector layer;
  const std::string image = DbfImage({{"NAME", 'C', 30, 0},
                                      {"POP", 'N', 10, 0},
                                      {"RATE", 'N', 8, 3},
                                      {"SCORE", 'F', 20, 5},
                                      {"OK", 'L', 1, 0},
                                      {"WHEN", 'D', 8, 0},
                                      {"_dummy", 'C', 1, 0}},
                                     {});
  auto dbf = OpenImage(layer, image);
  ASSERT_EQ(layer.FieldCount(), 7);
  const TGIS_FieldType types[] = {gisFieldTypeString, gisFieldTypeNumber, gisFieldTypeNumber, gisFieldTypeFloat,
                                  gisFieldTypeBoolean, gisFieldTypeDate, gisFieldTypeString};
  const int widths[] = {30, 10, 8, 20, 1, 8, 1};
  const int decimals[] = {0, 0, 3, 5, 0, 0, 0};
  for (int i = 0; i < 7; ++i) {
    const TGIS_FieldInfo* f = layer.FieldInfo(i);
    EXPECT_EQ(f->FieldType, types[i]) << i;
    EXPECT_EQ(f->Width, widths[i]) << i;
    EXPECT_EQ(f->Decimal, decimals[i]) << i;
    EXPECT_TRUE(f->Saved) << i;
    EXPECT_EQ(f->Deleted, i == 6) << i;  // "_DUMMY" in any letter case
  }
  EXPECT_EQ(dbf->RecordCount(), 0);
}

TEST(FileDbfRead, DuplicateNamesTakeACounter) {
  // Written by shapelib's dbfcreate, which accepts the same name twice.
  TGIS_LayerVector layer;
  TGIS_FileDBF dbf(Fixture("dbf/duplicate_population.dbf"), false, &layer);
  ASSERT_EQ(layer.FieldCount(), 2);
  EXPECT_EQ(layer.FieldInfo(0)->Name, "POPULATION");
  EXPECT_EQ(layer.FieldInfo(1)->Name, "POPULATIO01");
  ExpectVariant(Value(dbf, 1, 0), Variant("abc"), "text");
  ExpectVariant(Value(dbf, 1, 1), Variant(12.0), "number");  // N(8,0): wider than 6
  // By stored name the renamed field is found under its new name.
  Variant v;
  dbf.ReadValue(1, "populatio01", -1, v);
  ExpectVariant(v, Variant(12.0), "by name");
}

// When 255 counters are used up the field is left out; the fields after it
// are still read from their own place in the record.
TEST(FileDbfRead, FieldLeftOutKeepsLaterFieldsInPlace) {
  std::vector<Descriptor> fields(257, Descriptor{"A", 'C', 1, 0});
  fields.push_back({"B", 'C', 3, 0});
  std::vector<std::string> values(257, "x");
  values.push_back("bee");
  TGIS_LayerVector layer;
  auto dbf = OpenImage(layer, DbfImage(fields, {{values}}));
  ASSERT_EQ(layer.FieldCount(), 257);  // A, A01 .. AFF, then B
  EXPECT_EQ(layer.FieldInfo(255)->Name, "AFF");
  EXPECT_EQ(layer.FieldInfo(256)->Name, "B");
  ExpectVariant(Value(*dbf, 1, 256), Variant("bee"), "B");
}

TEST(FileDbfRead, UnknownTypeLetterIsRefused) {
  for (char type : {'c', 'M', 'X', '\0'}) {
    TGIS_LayerVector layer;
    try {
      OpenImage(layer, DbfImage({{"A", type, 4, 0}}, {}));
      ADD_FAILURE() << "accepted type " << int(type);
    } catch (const EGIS_Exception& e) {
      EXPECT_EQ(std::string(e.what()), "0011 Wrong or incompatible field type");
    }
  }
}

// Headers that do not describe what the source holds: each is refused with
// 0034 naming the source, never read past its end.
TEST(FileDbfRead, DamagedHeadersAreRefused) {
  const std::string good = DbfImage({{"A", 'C', 4, 0}, {"B", 'N', 5, 0}}, {{{"x", "1"}}});
  auto patched = [&](std::size_t at, std::string bytes) {
    std::string s = good;
    s.replace(at, bytes.size(), bytes);
    return s;
  };
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", std::string()},
      {"shorter than the header", good.substr(0, 20)},
      {"cut inside the descriptors", good.substr(0, 70)},
      {"header length beyond the file", patched(8, std::string("\xFF\x7F", 2))},
      {"header length too small for a descriptor", patched(8, std::string("\x21\x00", 2))},
      {"record length 0", patched(10, std::string("\x00\x00", 2))},
      {"fields wider than the record", patched(10, std::string("\x05\x00", 2))},
      {"descriptors without their terminator", patched(96, "Z")},
      {"first descriptor without a name", patched(32, std::string(11, '\0'))},
  };
  for (const auto& c : cases) {
    TGIS_LayerVector layer;
    try {
      OpenImage(layer, c.bytes);
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const EGIS_Exception& e) {
      EXPECT_EQ(std::string(e.what()), "0034 File \"table.dbf\" has wrong format or was corrupted") << c.what;
    }
  }
}

// A header length that disagrees with the file's size, in the cases of
// common/DbfHeaderLengths.h, is refused in words naming the table and the
// lengths (one inside the descriptors as a damaged file); the others open
// with the first county in the first record (where a header too long would
// read NAME "370...").
TEST(FileDbfRead, AHeaderLengthThatDisagreesWithTheSizeIsRefusedInWords) {
  const std::string sids = ReadFile(Fixture("sids.dbf"));
  ASSERT_EQ(sids.size(), 737u + 100u * 626u + 1u);
  const auto damaged = [](const std::string& name) {
    return "0034 File \"" + name + "\" has wrong format or was corrupted";
  };
  const auto refusal = [&](const std::string& bytes, const std::string& name) {
    TGIS_LayerVector layer;
    try {
      std::make_unique<TGIS_FileDBF>(MemorySource(bytes, name), &layer);
    } catch (const EGIS_Exception& e) {
      return std::string(e.what());
    }
    return std::string("opened");
  };
  for (const orvane_test::TDbfHeaderLengthCase& c : orvane_test::DbfHeaderLengthCases()) {
    SCOPED_TRACE(c.name);
    const std::string bytes = orvane_test::DbfHeaderLengthCaseBytes(sids, c);
    if (c.insideDescriptors || !c.words.empty()) {
      EXPECT_EQ(refusal(bytes, "sids.dbf"),
                damaged("sids.dbf") + (c.words.empty() ? "" : ": its header disagrees with its size: " + c.words));
      continue;
    }
    TGIS_LayerVector layer;
    TGIS_FileDBF dbf(MemorySource(bytes, "sids.dbf"), &layer);
    EXPECT_EQ(dbf.RecordCount(), c.records);
    ExpectVariant(Value(dbf, 1, layer.FindFieldIndex("NAME")), Variant("Ashe"), "first county");
  }
  for (const orvane_test::TDbfHeaderLengthFixture& w : orvane_test::DbfHeaderLengthFixtures()) {
    SCOPED_TRACE(w.fixture);
    EXPECT_EQ(refusal(ReadFile(Fixture(std::string("dbf/") + w.fixture)), w.fixture),
              damaged(w.fixture) + ": its header disagrees with its size: " + w.words);
  }
}

// A table of no field ends its descriptor list at once: a table all the
// same, with records of the flag byte alone and nothing to read in them.
TEST(FileDbfRead, ATableWithoutFieldsOpens) {
  for (std::size_t rows : {0u, 3u}) {
    TGIS_LayerVector layer;
    auto dbf = OpenImage(layer, DbfImage({}, std::vector<Row>(rows)));
    EXPECT_EQ(dbf->HeaderLength(), 33);
    EXPECT_EQ(dbf->RecordLength(), 1);
    EXPECT_EQ(dbf->RecordCount(), static_cast<std::int32_t>(rows));
    EXPECT_EQ(layer.FieldCount(), 0);
    EXPECT_FALSE(dbf->IsRecordDeleted(1));
  }
}

TEST(FileDbfRead, MissingFileFailsInTheOpen) {
  TGIS_LayerVector layer;
  orvane_test::TempDir dir("dbf");
  EXPECT_THROW(TGIS_FileDBF(dir / "none.dbf", false, &layer), EByteSourceError);
}

// A table opened by its name, where another user put a link at that name
// (to the user's table moved aside, beside it): the open is refused in
// words naming the link and its owner, never read through it, where that
// user could not replace the table itself (the user's own folder, or one
// with the sticky bit); in a folder all may write without the sticky bit,
// where it could, it is read.
TEST(FileDbfRead, AnotherUsersLinkInAFolderOthersMayWriteIsNotFollowed) {
  if (!orvane_test::Superuser()) GTEST_SKIP() << "needs another user";
  for (const unsigned mode : {0777u, 01777u, 0755u}) {
    SCOPED_TRACE(mode);
    const orvane_test::TempDir top("dbf_links");
    const std::string folder = top / "shared";
    std::filesystem::create_directories(folder);
    ASSERT_EQ(::chmod(top.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(folder.c_str(), mode), 0);
    ASSERT_TRUE(orvane_test::TempDir::WriteAt(folder + "/aside.dbf", ReadFile(Fixture("dbf/deleted_rows.dbf"))));
    const std::string table = folder + "/table.dbf";
    ASSERT_EQ(::symlink("aside.dbf", table.c_str()), 0);
    ASSERT_EQ(::lchown(table.c_str(), orvane_test::kOtherUser, static_cast<gid_t>(-1)), 0);
    TGIS_LayerVector layer;
    std::string said = "opened";
    try {
      const TGIS_FileDBF dbf(table, false, &layer);
      EXPECT_GT(dbf.RecordCount(), 0);
    } catch (const EByteSourceError& e) {
      said = e.what();
    }
    EXPECT_EQ(said, mode == 0777u ? "opened"
                                  : "Cannot open " + table + ": it is a link of another user's (\"nobody\") in \"" +
                                        folder + "\", a folder others may write, which is not followed");
  }
}

// ---------------------------------------------------------------------------
// Reading values

struct DecodeCase {
  const char* what;
  Descriptor field;
  std::string text;
  Variant expected;
};

TEST(FileDbfRead, ValuesAreDecodedByType) {
  const double feb28 = EncodeDateSerial(2026, 2, 28);
  const std::vector<DecodeCase> cases = {
      {"C keeps leading blanks, drops trailing", {"T", 'C', 8, 0}, "  ab c  ", Variant("  ab c")},
      {"C stops at NUL", {"T", 'C', 8, 0}, std::string("ab\0cd", 5), Variant("ab")},
      {"C all blank", {"T", 'C', 8, 0}, "", Variant("")},
      {"N 5/0 integer", {"N", 'N', 5, 0}, " 12  ", Variant::FromInteger(12)},
      {"N 5/0 negative", {"N", 'N', 5, 0}, "  -42", Variant::FromInteger(-42)},
      {"N 10/0 float", {"N", 'N', 10, 0}, "    12    ", Variant(12.0)},
      {"N 10/2 blank gives Null", {"N", 'N', 10, 2}, "", Variant::Null()},
      {"N 10/0 blank gives Null", {"N", 'N', 10, 0}, "", Variant::Null()},
      {"N 5/0 blank gives Null", {"N", 'N', 5, 0}, "", Variant::Null()},
      {"N 10/2 decimal", {"N", 'N', 10, 2}, "   -12.25", Variant(-12.25)},
      {"N 10/2 decimal comma", {"N", 'N', 10, 2}, "     12,5", Variant(12.5)},
      {"N 5/0 text is 0", {"N", 'N', 5, 0}, "abc", Variant::FromInteger(0)},
      {"N 10/2 text is 0", {"N", 'N', 10, 2}, "abc", Variant::FromInteger(0)},
      {"N 5/0 decimals in integer field", {"N", 'N', 5, 0}, " 12.5", Variant(12.5)},
      {"N 8/0 decimals in integer field", {"N", 'N', 8, 0}, "    12.5", Variant(12.5)},
      // Integers a double cannot hold exactly come as 64-bit integers.
      {"N 19/0 beyond 53 bits", {"N", 'N', 19, 0}, "1234567890123456789",
       Variant::FromInt64(1234567890123456789)},
      {"N 19/0 2^53 + 1", {"N", 'N', 19, 0}, "   9007199254740993", Variant::FromInt64(9007199254740993)},
      {"N 19/0 widest negative", {"N", 'N', 19, 0}, "-999999999999999999",
       Variant::FromInt64(-999999999999999999)},
      {"N 20/2 integer beyond 53 bits", {"N", 'N', 20, 2}, "12345678901234567", Variant::FromInt64(12345678901234567)},
      {"N 19/0 2^53 is a float", {"N", 'N', 19, 0}, "9007199254740992", Variant(9007199254740992.0)},
      {"N 20/0 beyond 64 bits is a float", {"N", 'N', 20, 0}, "99999999999999999999", Variant(1e20)},
      {"F exponent", {"F", 'F', 20, 5}, "1.50000000000000E+00", Variant(1.5)},
      {"F three-digit exponent", {"F", 'F', 20, 5}, "1.5000000000000E+150", Variant(1.5e150)},
      {"F blank gives Null", {"F", 'F', 20, 5}, "", Variant::Null()},
      {"L y", {"L", 'L', 1, 0}, "y", Variant(true)},
      {"L T", {"L", 'L', 1, 0}, "T", Variant(true)},
      {"L 1", {"L", 'L', 1, 0}, "1", Variant(true)},
      {"L ?", {"L", 'L', 1, 0}, "?", Variant::Null()},
      {"L blank", {"L", 'L', 1, 0}, " ", Variant::Null()},
      {"L N", {"L", 'L', 1, 0}, "N", Variant(false)},
      {"L f", {"L", 'L', 1, 0}, "f", Variant(false)},
      {"L other letter", {"L", 'L', 1, 0}, "X", Variant(false)},
      {"D date", {"D", 'D', 8, 0}, "20260228", Variant::FromDate(feb28)},
      {"D blank gives Null", {"D", 'D', 8, 0}, "", Variant::Null()},
      {"D no such day", {"D", 'D', 8, 0}, "20260230", Variant::FromInteger(1900)},
      {"D not digits", {"D", 'D', 8, 0}, "2026-2-1", Variant::FromInteger(1900)},
      {"D short", {"D", 'D', 8, 0}, "2026", Variant::FromInteger(1900)},
      // Nulls as other programs write them (GDAL, shapelib): asterisks in
      // numbers, zeros in dates.
      {"N 10/0 stars are Null", {"N", 'N', 10, 0}, "**********", Variant::Null()},
      {"N 5/0 stars are Null", {"N", 'N', 5, 0}, "  ***", Variant::Null()},
      {"N 12/4 stars are Null", {"N", 'N', 12, 4}, "************", Variant::Null()},
      {"F stars are Null", {"F", 'F', 20, 5}, std::string(20, '*'), Variant::Null()},
      {"N star among digits is no number", {"N", 'N', 5, 0}, "1*", Variant::FromInteger(0)},
      {"D zeros are Null", {"D", 'D', 8, 0}, "00000000", Variant::Null()},
  };
  for (const auto& c : cases) {
    TGIS_LayerVector layer;
    auto dbf = OpenImage(layer, DbfImage({c.field}, {{{c.text}}}));
    ExpectVariant(Value(*dbf, 1, 0), c.expected, c.what);
  }
}

// Number fields give the very double of the general number reader, however
// the number is spelled (but for an N field's integer beyond a double's 53
// bits, which comes as the 64-bit integer it is).
TEST(FileDbfRead, NumbersReadAsTheGeneralReaderReadsThem) {
  const char* const texts[] = {"0",       "-0",    "-0.5",    ".5",   "5.",   "-12.25", "0.1",  "2.675",
                               "123456789012345",  "1234567890123456",  "12345678.9012345", "9007199254740993",
                               "1e5",     "1.5E-3", "+7",      "0.30000000000000004"};
  for (const char* text : texts) {
    for (const char type : {'N', 'F'}) {
      TGIS_LayerVector layer;
      auto dbf = OpenImage(layer, DbfImage({{"V", type, 20, 5}}, {{{text}}}));
      double expected = 0;
      ASSERT_TRUE(TextToFloat(text, '.', expected)) << text;
      const Variant v = Value(*dbf, 1, 0);
      if (type == 'N' && std::string_view(text) == "9007199254740993") {
        EXPECT_TRUE(v.Identical(Variant::FromInt64(9007199254740993))) << v.ToString();
        continue;
      }
      ASSERT_TRUE(v.IsFloat()) << text;
      EXPECT_EQ(v.ToDouble(), expected) << type << " " << text;
      EXPECT_EQ(std::signbit(v.ToDouble()), std::signbit(expected)) << type << " " << text;
    }
  }
}

TEST(FileDbfRead, FloatFieldThatIsNoNumberFailsTheRead) {
  TGIS_LayerVector layer;
  auto dbf = OpenImage(layer, DbfImage({{"F", 'F', 20, 5}}, {{{"abc"}}}));
  Variant v;
  try {
    dbf->ReadValue(1, "", 0, v);
    ADD_FAILURE() << "read " << v.ToString();
  } catch (const EGIS_Exception& e) {
    EXPECT_EQ(std::string(e.what()), "0051 Field \"\" does not exist or is marked as deleted");
  }
  EXPECT_TRUE(v.IsEmpty());
}

TEST(FileDbfRead, RecordNumbersOutsideTheTableGiveUnassigned) {
  TGIS_LayerVector layer;
  auto dbf = OpenImage(layer, DbfImage({{"A", 'N', 4, 0}}, {{{"1"}}, {{"2"}}}));
  ASSERT_EQ(dbf->RecordCount(), 2);
  for (std::int32_t n : {0, -1, 3, 1000000}) EXPECT_TRUE(Value(*dbf, n, 0).IsEmpty()) << n;
  ExpectVariant(Value(*dbf, 2, 0), Variant::FromInteger(2), "record 2");
}

TEST(FileDbfRead, FieldsByNameAndIndex) {
  TGIS_LayerVector layer;
  auto dbf = OpenImage(layer, DbfImage({{"A", 'N', 4, 0}, {"B", 'C', 4, 0}}, {{{"1", "one"}}, {{"2", "two"}}}));
  Variant v;
  dbf->ReadValue(2, "b", 0, v);  // the name wins over the index
  ExpectVariant(v, Variant("two"), "by name");
  dbf->ReadValue(2, "nosuch", 0, v);
  EXPECT_TRUE(v.IsEmpty());
  dbf->ReadValue(2, "", -1, v);
  EXPECT_TRUE(v.IsEmpty());
  EXPECT_THROW(dbf->ReadValue(2, "", 2, v), EGIS_Exception);  // beyond the fields the file was opened with
  // Cached and fresh reads agree, also after switching records.
  ExpectVariant(Value(*dbf, 1, 1), Variant("one"), "record 1");
  ExpectVariant(Value(*dbf, 1, 1), Variant("one"), "record 1 again");
  ExpectVariant(Value(*dbf, 2, 0), Variant::FromInteger(2), "record 2");
  ExpectVariant(Value(*dbf, 1, 0), Variant::FromInteger(1), "record 1 once more");
}

TEST(FileDbfRead, RecordsTheSourceDoesNotHoldGiveUnassigned) {
  TGIS_LayerVector layer;
  std::string image = DbfImage({{"A", 'C', 10, 0}}, {{{"first"}}, {{"second"}}, {{"third"}}});
  image.resize(image.size() - 1 - 5);  // no end-of-file byte, the third record cut in half
  auto dbf = OpenImage(layer, image);
  EXPECT_EQ(dbf->HeaderRecordCount(), 3u);
  EXPECT_EQ(dbf->RecordCount(), 2);
  ExpectVariant(Value(*dbf, 2, 0), Variant("second"), "whole record");
  EXPECT_TRUE(Value(*dbf, 3, 0).IsEmpty());
  EXPECT_FALSE(dbf->IsRecordDeleted(3));
}

TEST(FileDbfRead, HugeRecordCountIsBoundedByTheSource) {
  TGIS_LayerVector layer;
  std::string image = DbfImage({{"A", 'C', 2, 0}}, {{{"ab"}}});
  image.replace(4, 4, "\xFF\xFF\xFF\xFF");
  auto dbf = OpenImage(layer, image);
  EXPECT_EQ(dbf->RecordCount(), 1);
  EXPECT_TRUE(Value(*dbf, 2, 0).IsEmpty());
}

TEST(FileDbfRead, DeletedRowsWrittenByAnotherToolAreTold) {
  // dbfcreate and dbfadd wrote four rows; rows 2 and 4 were flagged '*'.
  TGIS_LayerVector layer;
  TGIS_FileDBF dbf(Fixture("dbf/deleted_rows.dbf"), false, &layer);
  ASSERT_EQ(dbf.RecordCount(), 4);
  const bool deleted[] = {false, true, false, true};
  for (int n = 1; n <= 4; ++n) EXPECT_EQ(dbf.IsRecordDeleted(n), deleted[n - 1]) << n;
  EXPECT_FALSE(dbf.IsRecordDeleted(0));
  EXPECT_FALSE(dbf.IsRecordDeleted(5));
  // Their values are still there to read.
  ExpectVariant(Value(dbf, 2, 0), Variant("Beta"), "deleted row's text");
}

TEST(FileDbfRead, ReadsFromAZipMember) {
  orvane_test::TempDir dir("dbf");
  const std::string bytes = ReadFile(Fixture("dbf/deleted_rows.dbf"));
  const std::string zipPath = dir / "tables.zip";
  int err = 0;
  zip_t* z = zip_open(zipPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(z, nullptr);
  zip_source_t* src = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
  ASSERT_GE(zip_file_add(z, "counts/deleted_rows.dbf", src, ZIP_FL_ENC_UTF_8), 0);
  ASSERT_EQ(zip_close(z), 0);
  TGIS_LayerVector layer;
  TGIS_FileDBF dbf(OpenZipMemberSource(zipPath, "counts/deleted_rows.dbf"), &layer);
  ASSERT_EQ(dbf.RecordCount(), 4);
  EXPECT_TRUE(dbf.IsRecordDeleted(4));
  ExpectVariant(Value(dbf, 3, 2), Variant(3.125), "AREA of Gamma");
}

// A table larger than one read-ahead block: every row differs, some rows are
// flagged deleted and some text is not ASCII.
std::vector<Row> ManyRows(int count) {
  std::vector<Row> rows;
  for (int i = 1; i <= count; ++i) {
    Row r;
    r.values = {std::to_string(i), std::to_string(i) + "." + std::to_string(i % 100), (i % 7 == 0 ? "Z\xFCrich " : "Row ") + std::to_string(i)};
    r.flag = i % 5 == 0 ? '*' : ' ';
    rows.push_back(r);
  }
  return rows;
}

void ExpectRow(TGIS_FileDBF& dbf, int i, const std::string& what) {
  const std::string at = what + " " + std::to_string(i);
  EXPECT_EQ(dbf.IsRecordDeleted(i), i % 5 == 0) << at;
  ExpectVariant(Value(dbf, i, 0), Variant(static_cast<double>(i)), at);
  // The very double the general number reader gives for the stored text.
  double stored = 0;
  ASSERT_TRUE(TextToFloat(std::to_string(i) + "." + std::to_string(i % 100), '.', stored));
  const Variant value = Value(dbf, i, 1);
  ASSERT_TRUE(value.IsFloat()) << at;
  EXPECT_EQ(value.ToDouble(), stored) << at;
  ExpectVariant(Value(dbf, i, 2), Variant((i % 7 == 0 ? "Z\xC3\xBCrich " : "Row ") + std::to_string(i)), at);
}

TEST(FileDbfRead, WalksInOrderAndOutOfOrderReadTheSameRows) {
  orvane_test::TempDir dir("dbf-walk");
  const int count = 5000;  // about 180 kB of records
  {
    std::ofstream out(dir / "walk.dbf", std::ios::binary);
    out << DbfImage({{"ID", 'N', 10, 0}, {"VALUE", 'N', 12, 2}, {"NAME", 'C', 13, 0}}, ManyRows(count));
  }
  for (const char separator : {'.', ','}) {
    GisSetDecimalSeparator(separator);
    TGIS_LayerVector layer;
    layer.CodePage = 1252;
    layer.SetOutCodePage(65001);
    TGIS_FileDBF dbf(dir / "walk.dbf", false, &layer);
    ASSERT_EQ(dbf.RecordCount(), count);
    for (int i = 1; i <= count; ++i) ExpectRow(dbf, i, "in order");
    for (int i = count; i >= 1; i -= 97) ExpectRow(dbf, i, "backwards");
    for (int i = 1; i <= count; i += 3) ExpectRow(dbf, i, "every third");
    // The first number written with '.' makes it the separator tried first.
    EXPECT_EQ(GisDecimalSeparator(), '.');
  }
  GisSetDecimalSeparator('.');
}

TEST(FileDbfRead, TableCutShortAfterOpeningFailsAtTheMissingRecords) {
  orvane_test::TempDir dir("dbf-cut");
  const int count = 5000;
  const std::string image =
      DbfImage({{"ID", 'N', 10, 0}, {"VALUE", 'N', 12, 2}, {"NAME", 'C', 13, 0}}, ManyRows(count));
  const std::string path = dir / "cut.dbf";
  {
    std::ofstream(path, std::ios::binary) << image;
  }
  TGIS_LayerVector layer;
  layer.CodePage = 1252;
  layer.SetOutCodePage(65001);
  TGIS_FileDBF dbf(path, false, &layer);
  ExpectRow(dbf, 1, "before the cut");
  // Another program cuts the file in the middle of record 3000's name.
  const std::size_t recordLength = 1 + 10 + 12 + 13;
  const std::size_t headerLength = 32 + 3 * 32 + 1;
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(headerLength + 2999 * recordLength + 30)), 0);
  for (int i = 2; i <= 2999; ++i) ExpectRow(dbf, i, "whole");
  // The record cut in half reads what is left of it.
  EXPECT_TRUE(dbf.IsRecordDeleted(3000));
  ExpectVariant(Value(dbf, 3000, 0), Variant(3000.0), "cut");
  ExpectVariant(Value(dbf, 3000, 2), Variant("Row 300"), "cut");
  // A record beyond the end fails, by value and by its flag.
  Variant v;
  try {
    dbf.ReadValue(3001, "", 0, v);
    ADD_FAILURE() << "read " << v.ToString();
  } catch (const EGIS_Exception& e) {
    EXPECT_EQ(std::string(e.what()), "0051 Field \"\" does not exist or is marked as deleted");
  }
  EXPECT_THROW(dbf.IsRecordDeleted(3002), EByteSourceError);
}

TEST(FileDbfRead, TextConvertsBetweenTheLayersCodePages) {
  TGIS_LayerVector layer;
  layer.CodePage = 1252;
  layer.SetOutCodePage(65001);
  auto dbf = OpenImage(layer, DbfImage({{"T", 'C', 8, 0}}, {{{"Z\xFCrich"}}}));
  ExpectVariant(Value(*dbf, 1, 0), Variant("Z\xC3\xBCrich"), "1252 to UTF-8");
}

// ---------------------------------------------------------------------------
// Writing

TEST(FileDbfWrite, LayoutOfTheFiveTypes) {
  orvane_test::TempDir dir("dbf");
  TableLayer layer;
  layer.AddField("NAME", gisFieldTypeString, 300, 0);
  layer.AddField("POP", gisFieldTypeNumber, 25, 24);
  layer.AddField("AREA", gisFieldTypeFloat, 7, 2);
  layer.AddField("FLAG", gisFieldTypeBoolean, 9, 9);
  layer.AddField("WHEN", gisFieldTypeDate, 3, 1);
  const std::string path = dir / "five.dbf";
  WriteTable(layer, path, 0);
  const std::string bytes = ReadFile(path);
  ASSERT_EQ(bytes.size(), 193u + 1u);
  EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 3);
  EXPECT_EQ(static_cast<unsigned char>(bytes[8]) | (static_cast<unsigned char>(bytes[9]) << 8), 193);
  EXPECT_EQ(static_cast<unsigned char>(bytes[10]) | (static_cast<unsigned char>(bytes[11]) << 8), 304);
  const struct {
    const char* name;
    char type;
    int width, decimals;
  } expected[] = {{"NAME", 'C', 254, 0}, {"POP", 'N', 20, 18}, {"AREA", 'F', 20, 5}, {"FLAG", 'L', 1, 0},
                  {"WHEN", 'D', 8, 0}};
  for (int i = 0; i < 5; ++i) {
    const std::string d = bytes.substr(32 + 32 * i, 32);
    EXPECT_EQ(d.substr(0, 11), std::string(expected[i].name) + std::string(11 - std::strlen(expected[i].name), '\0'));
    EXPECT_EQ(d[11], expected[i].type);
    EXPECT_EQ(static_cast<unsigned char>(d[16]), expected[i].width);
    EXPECT_EQ(static_cast<unsigned char>(d[17]), expected[i].decimals);
    // The clamped values are the fields' pending ones now.
    EXPECT_EQ(layer.FieldInfo(i)->NewWidth, expected[i].width);
    EXPECT_EQ(layer.FieldInfo(i)->NewDecimal, expected[i].decimals);
  }
  EXPECT_EQ(bytes[192], '\x0D');
  EXPECT_EQ(bytes[193], '\x1A');
}

TEST(FileDbfWrite, NumberDecimalsLeaveRoomForTheInteger) {
  orvane_test::TempDir dir("dbf");
  const struct {
    int width, decimals, writtenDecimals;
  } cases[] = {{5, 4, 3}, {1, 0, 0}, {2, 2, 0}, {10, 3, 3}, {20, 19, 18}, {3, 1, 1}};
  for (const auto& c : cases) {
    TableLayer layer;
    layer.AddField("N", gisFieldTypeNumber, c.width, c.decimals);
    const std::string path = dir / "n.dbf";
    WriteTable(layer, path, 0);
    const std::string bytes = ReadFile(path);
    EXPECT_EQ(static_cast<unsigned char>(bytes[32 + 17]), c.writtenDecimals) << c.width << "/" << c.decimals;
  }
}

TEST(FileDbfWrite, TableWithoutFieldsGetsDummy) {
  orvane_test::TempDir dir("dbf");
  TableLayer layer;
  layer.AddField("GONE", gisFieldTypeString, 5, 0);
  layer.DeleteField("GONE");
  const std::string path = dir / "empty.dbf";
  WriteTable(layer, path, 2);
  const std::string bytes = ReadFile(path);
  ASSERT_EQ(bytes.size(), 65u + 2u * 2u + 1u);
  EXPECT_EQ(bytes.substr(32, 12), std::string("_DUMMY\0\0\0\0\0C", 12));
  EXPECT_EQ(static_cast<unsigned char>(bytes[48]), 1);
  EXPECT_EQ(bytes.substr(65, 4), "    ");
  EXPECT_EQ(static_cast<unsigned char>(bytes[4]), 2);
  // Read back, the table shows no field.
  TGIS_LayerVector back;
  TGIS_FileDBF dbf(path, false, &back);
  ASSERT_EQ(back.FieldCount(), 1);
  EXPECT_TRUE(back.FieldInfo(0)->Deleted);
  EXPECT_EQ(dbf.RecordCount(), 2);
}

// One field of one type, one value: the bytes of the record's field.
std::string WrittenField(TGIS_FieldType type, int width, int decimals, const Variant& value) {
  orvane_test::TempDir dir("dbf");
  TableLayer layer;
  layer.AddField("V", type, width, decimals);
  layer.values[{1, "V"}] = value;
  const std::string path = dir / "one.dbf";
  WriteTable(layer, path, 1);
  const std::string bytes = ReadFile(path);
  const std::size_t headerLength = static_cast<unsigned char>(bytes[8]) | (static_cast<unsigned char>(bytes[9]) << 8);
  const std::size_t recordLength =
      static_cast<unsigned char>(bytes[10]) | (static_cast<unsigned char>(bytes[11]) << 8);
  EXPECT_EQ(bytes[headerLength], ' ');
  EXPECT_EQ(bytes.back(), '\x1A');
  return bytes.substr(headerLength + 1, recordLength - 1);
}

TEST(FileDbfWrite, ValuesAreEncodedByType) {
  const struct {
    const char* what;
    TGIS_FieldType type;
    int width, decimals;
    Variant value;
    std::string text;
  } cases[] = {
      {"C padded", gisFieldTypeString, 6, 0, Variant("ab"), "ab    "},
      {"C cut", gisFieldTypeString, 3, 0, Variant("abcdef"), "abc"},
      {"C cut before a character", gisFieldTypeString, 2, 0, Variant("Z\xC3\xBCrich"), "Z "},
      {"C Null", gisFieldTypeString, 3, 0, Variant::Null(), "   "},
      {"C number as text", gisFieldTypeString, 6, 0, Variant(2.5), "2.5   "},
      {"N integer", gisFieldTypeNumber, 6, 2, Variant::FromInteger(-42), "   -42"},
      {"N float", gisFieldTypeNumber, 8, 3, Variant(3.14159), "   3.142"},
      {"N half away from zero", gisFieldTypeNumber, 6, 2, Variant(2.675), "  2.68"},
      {"N negative half", gisFieldTypeNumber, 6, 1, Variant(-0.25), "  -0.3"},
      {"N Null", gisFieldTypeNumber, 4, 0, Variant::Null(), "    "},
      {"N text that is no number", gisFieldTypeNumber, 4, 0, Variant("abc"), "   0"},
      {"N text number", gisFieldTypeNumber, 6, 1, Variant("12.25"), "  12.3"},
      {"F 1.5", gisFieldTypeFloat, 20, 5, Variant(1.5), "1.50000000000000E+00"},
      {"F -2", gisFieldTypeFloat, 20, 5, Variant(-2.0), "-2.0000000000000E+00"},
      {"F 0", gisFieldTypeFloat, 20, 5, Variant(0.0), "0.00000000000000E+00"},
      {"F rounds", gisFieldTypeFloat, 20, 5, Variant(2.0 / 3.0), "6.66666666666667E-01"},
      {"F Null", gisFieldTypeFloat, 20, 5, Variant::Null(), std::string(20, ' ')},
      {"L true", gisFieldTypeBoolean, 1, 0, Variant(true), "Y"},
      {"L false", gisFieldTypeBoolean, 1, 0, Variant(false), "N"},
      {"L Null", gisFieldTypeBoolean, 1, 0, Variant::Null(), " "},
      {"L text", gisFieldTypeBoolean, 1, 0, Variant("maybe"), " "},
      {"D date", gisFieldTypeDate, 8, 0, Variant::FromDate(EncodeDateSerial(2026, 2, 28) + 0.75), "20260228"},
      {"D Null", gisFieldTypeDate, 8, 0, Variant::Null(), "        "},
      {"D not a date", gisFieldTypeDate, 8, 0, Variant("someday"), "19000101"},
  };
  for (const auto& c : cases) EXPECT_EQ(WrittenField(c.type, c.width, c.decimals, c.value), c.text) << c.what;
}

// Numbers too wide for their field with all their decimals give up decimals
// (rounded), never their integer digits: a county file's N(24,15) is written
// as N(20,15), and its births must survive.
TEST(FileDbfWrite, WideNumbersKeepTheirIntegerDigits) {
  const struct {
    int width, decimals;
    double value;
    std::string text;
  } cases[] = {
      {24, 15, 21588.0, "21588.00000000000000"},
      {24, 15, 4052.29, "4052.290000000000000"},
      {24, 15, 123456789.125, "123456789.1250000000"},
      {5, 1, 1234.5, " 1235"},
      {5, 1, -999.96, "-1000"},
      {6, 2, 99999.9, "100000"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(WrittenField(gisFieldTypeNumber, c.width, c.decimals, Variant(c.value)), c.text) << c.value;
}

TEST(FileDbfWrite, NumberThatCannotFitIsReportedNotReplaced) {
  const struct {
    int width, decimals;
    Variant value;
  } cases[] = {
      {4, 0, Variant::FromInteger(123456)},
      {4, 0, Variant::FromInteger(-123456)},
      {5, 1, Variant(-12345.0)},
      {20, 5, Variant(1e25)},
      {10, 2, Variant(std::numeric_limits<double>::infinity())},
  };
  for (const auto& c : cases) {
    orvane_test::TempDir dir("dbf");
    TableLayer layer;
    layer.AddField("POP", gisFieldTypeNumber, c.width, c.decimals);
    layer.values[{2, "POP"}] = c.value;
    const std::string path = dir / "wide.dbf";
    try {
      WriteTable(layer, path, 2);
      ADD_FAILURE() << "wrote " << c.value.ToString();
    } catch (const EGIS_Exception& e) {
      const std::string message = e.what();
      EXPECT_EQ(message.rfind("0032 Error during writing file \"" + path + "\"", 0), 0u) << message;
      EXPECT_NE(message.find("field \"POP\""), std::string::npos) << message;
      EXPECT_NE(message.find(c.value.IsOrdinal() ? c.value.ToString() : GisFloatToStr(c.value.ToDouble())),
                std::string::npos)
          << message;
    }
    // The record that did not fit was not begun: the first is whole, then the end.
    const std::string bytes = ReadFile(path);
    const std::size_t headerLength = 32 + 32 + 1;
    EXPECT_EQ(bytes.size(), headerLength + 1 + static_cast<std::size_t>(c.width) + 1) << c.value.ToString();
  }
}

// The F form keeps the true exponent: three digits where needed, the mantissa
// shortened to keep 20 characters, and the value reads back.
TEST(FileDbfWrite, FloatFieldsKeepTheirExponent) {
  const struct {
    double value;
    std::string text;
  } cases[] = {
      {1.5e150, "1.5000000000000E+150"},
      {-1.5e-150, "-1.500000000000E-150"},
      {1.5e-5, "1.50000000000000E-05"},
      {9.9999999999999999e99, "1.0000000000000E+100"},
      {std::numeric_limits<double>::max(), "1.7976931348623E+308"},
      {std::numeric_limits<double>::denorm_min(), "5.0000000000000E-324"},
  };
  for (const auto& c : cases) {
    const std::string text = WrittenField(gisFieldTypeFloat, 20, 5, Variant(c.value));
    EXPECT_EQ(text, c.text) << c.value;
    TGIS_LayerVector layer;
    auto dbf = OpenImage(layer, DbfImage({{"F", 'F', 20, 5}}, {{{text}}}));
    EXPECT_NEAR(Value(*dbf, 1, 0).ToDouble(), c.value, std::fabs(c.value) * 1e-12) << c.value;
  }
}

TEST(FileDbfWrite, LayoutsBeyondTheSixteenBitLengthsAreRefused) {
  orvane_test::TempDir dir("dbf");
  {
    TableLayer layer;  // 2047 descriptors need a header of 65537 bytes
    for (int i = 0; i < 2047; ++i) layer.AddField("F" + std::to_string(i), gisFieldTypeBoolean, 1, 0);
    EXPECT_THROW(WriteTable(layer, dir / "many.dbf", 0), EGIS_Exception);
  }
  {
    TableLayer layer;  // 2046 fit exactly
    for (int i = 0; i < 2046; ++i) layer.AddField("F" + std::to_string(i), gisFieldTypeBoolean, 1, 0);
    WriteTable(layer, dir / "most.dbf", 1);
    TGIS_LayerVector back;
    TGIS_FileDBF dbf(dir / "most.dbf", false, &back);
    EXPECT_EQ(back.FieldCount(), 2046);
    EXPECT_EQ(dbf.HeaderLength(), 65505);
  }
  {
    TableLayer layer;  // 258 x 254 + 1 = 65533 bytes fit; one more field does not
    for (int i = 0; i < 258; ++i) layer.AddField("C" + std::to_string(i), gisFieldTypeString, 254, 0);
    WriteTable(layer, dir / "long.dbf", 1);
    layer.AddField("LAST", gisFieldTypeString, 3, 0);
    try {
      WriteTable(layer, dir / "longer.dbf", 1);
      ADD_FAILURE() << "wrote a record of 65536 bytes";
    } catch (const EGIS_Exception& e) {
      EXPECT_NE(std::string(e.what()).find("65536"), std::string::npos) << e.what();
    }
  }
}

// A table written without export names made first still names its fields
// (an empty name would end the descriptor list for every reader).
TEST(FileDbfWrite, FieldsWithoutExportNamesGetThem) {
  orvane_test::TempDir dir("dbf");
  TableLayer layer;
  layer.AddField("pop 2020", gisFieldTypeNumber, 8, 0);
  const std::string path = dir / "names.dbf";
  {
    TGIS_FileDBF dbf(path, true, &layer);
    dbf.WriteHeader();
    dbf.WriteFields();
    dbf.WriteHeader();
  }
  TGIS_LayerVector back;
  TGIS_FileDBF dbf(path, false, &back);
  ASSERT_EQ(back.FieldCount(), 1);
  EXPECT_EQ(back.FieldInfo(0)->Name, "POP_2020");
}

TEST(FileDbfWrite, TextConvertsToTheFilesCodePage) {
  orvane_test::TempDir dir("dbf");
  TableLayer layer;
  layer.CodePage = 1252;
  layer.SetOutCodePage(65001);
  layer.AddField("T", gisFieldTypeString, 6, 0);
  layer.values[{1, "T"}] = Variant("Z\xC3\xBCrich!");
  const std::string path = dir / "cp.dbf";
  WriteTable(layer, path, 1);
  const std::string bytes = ReadFile(path);
  EXPECT_EQ(bytes.substr(65 + 1, 6), "Z\xFCrich");
  TGIS_FileDBF dbf(path, false, &layer);
  ExpectVariant(Value(dbf, 1, 0), Variant("Z\xC3\xBCrich"), "read back");
}

// A table of many records is written whole (records in blocks, not one
// write each), and a full disk at any of its writes fails the table with
// the same error a failed record write gives, naming the file.
TEST(FileDbfWrite, ManyRecordsAndAFullDiskAtEveryWrite) {
  orvane_test::TempDir dir("dbf");
  TableLayer layer;
  layer.AddField("NAME", gisFieldTypeString, 30, 0);
  layer.AddField("N", gisFieldTypeNumber, 9, 0);
  constexpr int kRecords = 5000;  // about 200 KB of records
  std::vector<Row> rows;
  for (int uid = 1; uid <= kRecords; ++uid) {
    layer.values[{uid, "NAME"}] = Variant("County " + std::to_string(uid));
    layer.values[{uid, "N"}] = Variant::FromInteger(uid * 7);
    const std::string n = std::to_string(uid * 7);
    rows.push_back(Row{{"County " + std::to_string(uid), std::string(9 - n.size(), ' ') + n}});
  }
  const std::string path = dir / "many.dbf";
  WriteTable(layer, path, kRecords);
  const std::string bytes = ReadFile(path);
  const std::string expected = DbfImage({{"NAME", 'C', 30, 0}, {"N", 'N', 9, 0}}, rows);
  ASSERT_EQ(bytes.size(), expected.size());
  EXPECT_EQ(bytes.substr(4), expected.substr(4).replace(25, 1, 1, bytes[29]));  // all but the date
  EXPECT_EQ(bytes.substr(0, 1), expected.substr(0, 1));

  // Every stop gives what a failed write of the header gives.
  std::string expectedError;
  int stops = 0;
  for (int n = 1;; ++n) {
    std::string error;
    const auto outcome = orvane_test::FileStop::FailAt(n, dir.path().string(), [&] {
      try {
        WriteTable(layer, path, kRecords);
      } catch (const EGIS_Exception& e) {
        error = e.what();
        throw;
      }
    });
    if (outcome == orvane_test::FileStop::TOutcome::Finished) break;
    ASSERT_EQ(outcome, orvane_test::FileStop::TOutcome::Stopped) << n;
    ++stops;
    if (expectedError.empty()) expectedError = error;
    EXPECT_EQ(error, expectedError) << "stopped at change " << n;
    EXPECT_EQ(error.rfind("0032 Error during writing file \"" + path + "\"", 0), 0u) << error;
  }
  // Creating, two headers, the descriptors, the end byte and a few blocks of records.
  EXPECT_GE(stops, 7);
  EXPECT_LT(stops, 20);
}

TEST(FileDbfWrite, DecimalSeparatorIsRestored) {
  Regional().decimalSeparator = ',';
  EXPECT_EQ(WrittenField(gisFieldTypeString, 6, 0, Variant(2.5)), "2.5   ");
  EXPECT_EQ(Regional().decimalSeparator, ',');
  ResetRegional();
}

}  // namespace
