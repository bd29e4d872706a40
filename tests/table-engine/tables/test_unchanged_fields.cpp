// Replacing one field of a record leaves the stored text of the dates and
// numbers the caller did not change exactly as it was.
#include "table-engine/tables/work_areas_test_support.h"

using namespace work_areas_test;

namespace {
using UnchangedFields = EngineTest;
}

TEST_F(UnchangedFields, ReplaceKeepsWhatTheTypedRecordCannotHold) {
  const std::string path = MakeTable("tracts.dbf", {Fld("NAME", 'C', 10), Fld("BORN", 'D', 8), Fld("POP", 'N', 6),
                                                    Fld("AREA", 'N', 6, 2), Fld("BIG", 'N', 22)});
  // Written by another program: a date outside the two-digit year window, a
  // blank population, an overflow mark and a value beyond 64 bits.
  std::string record = " ";
  record += "Tract 1   ";
  record += "19251224";
  record += "      ";
  record += "******";
  record += "1234567890123456789012";
  {
    std::string bytes = ReadBytes(path);
    const std::size_t header = static_cast<unsigned char>(bytes[8]) | static_cast<unsigned char>(bytes[9]) << 8;
    bytes.resize(header);
    bytes += record;
    bytes += '\x1A';
    bytes[4] = 1;
    WriteBytes(path, bytes);
  }

  CenturyOn = false;  // dates travel with two-digit years
  Use(path + " EXCLUSIVE");
  ASSERT_EQ(RecCount(), 1);
  SetText(1, "Tract 1b");
  Replace();
  ASSERT_EQ(ErrorCode, 0);

  std::string stored;
  Peek(2, 1, stored);
  EXPECT_EQ(stored, "19251224");
  Peek(3, 1, stored);
  EXPECT_EQ(stored, "      ");  // reads as 0, and stays blank for readers that take it for none
  Peek(4, 1, stored);
  EXPECT_EQ(stored, "******");
  Peek(5, 1, stored);
  EXPECT_EQ(stored, "1234567890123456789012");
  Peek(1, 1, stored);
  EXPECT_EQ(stored, "Tract 1b  ");

  // A value the caller did set is written as usual.
  SetSlot<std::int32_t>(3, 4200);
  Replace();
  Peek(3, 1, stored);
  EXPECT_EQ(stored, "  4200");
  CloseWorkArea();
}

// Logicals other programs leave unknown ('?' or blank) read as false, and
// blank numbers as 0: left alone, they keep their text, which other readers
// take for no value; the same slots set by the caller are written.
TEST_F(UnchangedFields, ReplaceKeepsUnknownLogicalsAndBlankNumbers) {
  const std::string path = MakeTable("flags.dbf", {Fld("NAME", 'C', 4), Fld("ASKED", 'L', 1), Fld("BLANK", 'L', 1),
                                                   Fld("YES", 'L', 1), Fld("RATE", 'N', 8, 2)});
  {
    std::string bytes = ReadBytes(path);
    const std::size_t header = static_cast<unsigned char>(bytes[8]) | static_cast<unsigned char>(bytes[9]) << 8;
    bytes.resize(header);
    bytes += std::string(" ") + "one " + "?" + " " + "y" + "        ";
    bytes += '\x1A';
    bytes[4] = 1;
    WriteBytes(path, bytes);
  }
  Use(path + " EXCLUSIVE");
  ASSERT_EQ(RecCount(), 1);
  SetText(1, "two");
  Replace();
  ASSERT_EQ(ErrorCode, 0);
  const struct {
    int field;
    const char* text;
  } kept[] = {{2, "?"}, {3, " "}, {4, "y"}, {5, "        "}, {1, "two "}};
  std::string stored;
  for (const auto& k : kept) {
    Peek(k.field, 1, stored);
    EXPECT_EQ(stored, k.text) << k.field;
  }

  SetSlot<std::uint8_t>(2, 1);
  SetSlot<double>(5, 1.5);
  Replace();
  Peek(2, 1, stored);
  EXPECT_EQ(stored, "T");
  Peek(5, 1, stored);
  EXPECT_EQ(stored, "    1.50");
  CloseWorkArea();
}

TEST_F(UnchangedFields, ImportedStoredFormDatesKeepTheirCentury) {
  const std::string path = MakeTable("births.dbf", {Fld("ID", 'N', 4), Fld("BORN", 'D', 8)});
  CenturyOn = false;  // dates travel with two-digit years
  Use(path + " EXCLUSIVE");
  ASSERT_EQ(AppendFromDelimitedBuffer("1,19251224\r\n2,20251224\r\n3,18991231\r\n", false), 3);
  std::string stored;
  const char* expected[] = {"19251224", "20251224", "18991231"};
  for (int rec = 1; rec <= 3; ++rec) {
    Peek(2, rec, stored);
    EXPECT_EQ(stored, expected[rec - 1]) << "record " << rec;
  }
  CloseWorkArea();
}
