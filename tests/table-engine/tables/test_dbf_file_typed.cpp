// Typed records: stored field text <-> native slots, field by field.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tables/WorkAreas.h"
#include "table-engine/tables/work_areas_test_support.h"
#include "base/EngineState.h"
#include "tables/DbfFile.h"

namespace {

using work_areas_test::Fld;

// A one-field table state whose record image holds `stored`.
TDbfFileState OneField(TFieldRecord f, const std::string& stored, bool deleted = false) {
  TDbfFileState d;
  f.Offset = 1;
  d.Fields = {f};
  d.NumFields = 1;
  d.RecordSize = static_cast<std::uint16_t>(1 + f.Length);
  d.Record = std::string(deleted ? "*" : " ") + stored;
  d.Record.resize(d.RecordSize, ' ');
  return d;
}

std::vector<std::uint8_t> Unpacked(const TDbfFileState& d) {
  std::vector<std::uint8_t> typed(TypedRecordSize(d), 0xEE);
  UnpackRecord(d, typed.data());
  return typed;
}

std::string SlotText(const std::vector<std::uint8_t>& typed) {
  return std::string(reinterpret_cast<const char*>(&typed[2]), typed[1]);
}

std::string PackedField(TDbfFileState& d, const std::vector<std::uint8_t>& typed) {
  PackRecord(d, typed.data());
  return d.Record.substr(1);
}

class TypedRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DateFormat = 2;
    CenturyOn = false;
    YearBase = 1956;
    DecimalChar = '.';
  }
  void TearDown() override { SetUp(); }
};

struct TextCase {
  const char* what;
  TFieldRecord field;
  int picture;
  bool century;
  std::string stored;  // in the file
  std::string slot;    // in the typed record
};

// Stored text unpacks to the slot text and packs back to the same bytes.
TEST_F(TypedRecordTest, TextAndDateSlotsRoundTrip) {
  const std::vector<TextCase> cases = {
      {"C keeps trailing blanks", Fld("NAME", 'C', 5), 2, false, "ab   ", "ab   "},
      {"D British", Fld("D", 'D', 8), 2, false, "20261224", "24/12/26"},
      {"D British, century", Fld("D", 'D', 8), 2, true, "20261224", "24/12/2026"},
      {"D American, century", Fld("D", 'D', 8), 0, true, "20260102", "01/02/2026"},
      {"D ANSI", Fld("D", 'D', 8), 1, false, "20261224", "26.12.24"},
      {"D ANSI, century", Fld("D", 'D', 8), 1, true, "20261224", "2026.12.24"},
      {"D Italian", Fld("D", 'D', 8), 3, false, "20261224", "24-12-26"},
      {"D German", Fld("D", 'D', 8), 5, false, "19990131", "31.01.99"},
      {"D blank", Fld("D", 'D', 8), 2, false, "        ", "  /  /  "},
      {"D blank ANSI, century", Fld("D", 'D', 8), 1, true, "        ", "    .  .  "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DateFormat = static_cast<std::uint8_t>(c.picture);
    CenturyOn = c.century;
    TDbfFileState d = OneField(c.field, c.stored);
    auto typed = Unpacked(d);
    EXPECT_EQ(SlotText(typed), c.slot);
    d.Record.assign(d.RecordSize, '#');
    EXPECT_EQ(PackedField(d, typed), c.stored);
  }
}

// Slot texts written by callers: cut, padded, completed or refused.
TEST_F(TypedRecordTest, TextAndDateSlotsPack) {
  const std::vector<TextCase> cases = {
      {"C longer than the field is cut", Fld("NAME", 'C', 5), 2, false, "abcde", "abcdefg"},
      {"C shorter is blank-padded", Fld("NAME", 'C', 5), 2, false, "ab   ", "ab"},
      {"two-digit year in the window's next century", Fld("D", 'D', 8), 2, false, "20551224", "24/12/55"},
      {"two-digit year at the window's start", Fld("D", 'D', 8), 2, false, "19561224", "24/12/56"},
      {"short form is validated and completed", Fld("D", 'D', 8), 2, false, "20260201", "1/2/26"},
      {"short invalid form counts as blank", Fld("D", 'D', 8), 2, false, "        ", "31/2/26"},
      {"empty date", Fld("D", 'D', 8), 2, false, "        ", ""},
      {"blank form of another picture", Fld("D", 'D', 8), 2, false, "        ", "  .  .    "},
      {"American, century", Fld("D", 'D', 8), 0, true, "20261224", "12/24/2026"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DateFormat = static_cast<std::uint8_t>(c.picture);
    CenturyOn = c.century;
    TDbfFileState d = OneField(c.field, std::string(c.field.Length, '#'));
    // Room for a slot text longer than the field, so the test itself writes
    // nothing past its buffer.
    std::vector<std::uint8_t> typed(std::max(TypedRecordSize(d), 2 + c.slot.size()), 0);
    typed[1] = static_cast<std::uint8_t>(c.slot.size());
    std::memcpy(&typed[2], c.slot.data(), c.slot.size());
    EXPECT_EQ(PackedField(d, typed), c.stored);
  }
}

struct NumberCase {
  const char* what;
  TFieldRecord field;
  std::string stored;
  double value;         // what the slot holds after unpacking
  std::string packed;   // the field after packing that value back
};

template <typename T>
T Slot(const std::vector<std::uint8_t>& typed) {
  T v;
  std::memcpy(&v, &typed[1], sizeof v);
  return v;
}

TEST_F(TypedRecordTest, NumberSlots) {
  const std::vector<NumberCase> cases = {
      {"decimals", Fld("V", 'N', 6, 2), "123.46", 123.46, "123.46"},
      {"asterisks read as 0", Fld("V", 'N', 6, 2), "******", 0, "  0.00"},
      {"blank reads as 0", Fld("V", 'N', 8, 2), "        ", 0, "    0.00"},
      {"float type", Fld("V", 'F', 8, 3), "  -0.500", -0.5, "  -0.500"},
      {"not a number reads as 0", Fld("V", 'N', 6, 2), " 12abc", 0, "  0.00"},
      {"integer", Fld("V", 'N', 5), "  -12", -12, "  -12"},
      {"nine digits", Fld("V", 'N', 9), "123456789", 123456789, "123456789"},
      {"ten digits (population)", Fld("POP", 'N', 10), "4294967296", 4294967296.0, "4294967296"},
      {"twelve digits (land area)", Fld("AREA", 'N', 12), "123456789012", 123456789012.0, "123456789012"},
      {"negative eleven digits", Fld("V", 'N', 12), "-9876543210", -9876543210.0, " -9876543210"},
      {"wide float without decimals", Fld("V", 'F', 15), "   30000000000", 30000000000.0, "    30000000000"},
      {"plus sign", Fld("V", 'N', 6), "    +7", 7, "     7"},
      {"plus before minus", Fld("V", 'N', 6), "  +-5 ", -5, "    -5"},
      {"blank between digits reads as 0", Fld("V", 'N', 6), "  1 2 ", 0, "     0"},
      {"sign alone reads as 0", Fld("V", 'N', 6), "    - ", 0, "     0"},
      {"minus before plus reads as 0", Fld("V", 'N', 6), "  -+5 ", 0, "     0"},
      {"blanks after the digits", Fld("V", 'N', 6), "12    ", 12, "    12"},
      {"nineteen digits", Fld("V", 'N', 20), " 1000000000000000000", 1e18, " 1000000000000000000"},
      {"twenty digits overflow to 0", Fld("V", 'N', 20), "99999999999999999999", 0, "                   0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TDbfFileState d = OneField(c.field, c.stored);
    auto typed = Unpacked(d);
    if (c.field.Decimals > 0) {
      ASSERT_EQ(TypedSlotSize(c.field), 8u);
      EXPECT_DOUBLE_EQ(Slot<double>(typed), c.value);
    } else if (c.field.Length > 9) {
      ASSERT_EQ(TypedSlotSize(c.field), 8u);
      EXPECT_EQ(Slot<std::int64_t>(typed), static_cast<std::int64_t>(c.value));
    } else {
      ASSERT_EQ(TypedSlotSize(c.field), 4u);
      EXPECT_EQ(Slot<std::int32_t>(typed), static_cast<std::int32_t>(c.value));
    }
    EXPECT_EQ(PackedField(d, typed), c.packed);
  }
}

// Values put into slots by callers: rounded, right-aligned, or starred when too wide.
TEST_F(TypedRecordTest, NumbersPackRoundedOrStarred) {
  struct Case {
    TFieldRecord field;
    double value;
    std::string packed;
  };
  const std::vector<Case> cases = {
      {Fld("V", 'N', 6, 2), 123.456, "123.46"},
      {Fld("V", 'N', 6, 2), 12345.6, "******"},
      {Fld("V", 'N', 6, 2), 2.675, "  2.68"},
      {Fld("V", 'N', 4), 12345, "****"},
      {Fld("V", 'N', 11), 98765432109.0, "98765432109"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.packed);
    TDbfFileState d = OneField(c.field, "");
    std::vector<std::uint8_t> typed(TypedRecordSize(d), 0);
    if (c.field.Decimals > 0) {
      std::memcpy(&typed[1], &c.value, sizeof c.value);
    } else if (c.field.Length > 9) {
      const auto v = static_cast<std::int64_t>(c.value);
      std::memcpy(&typed[1], &v, sizeof v);
    } else {
      const auto v = static_cast<std::int32_t>(c.value);
      std::memcpy(&typed[1], &v, sizeof v);
    }
    EXPECT_EQ(PackedField(d, typed), c.packed);
  }
  // Files always carry "." whatever the decimal character of the user's texts.
  DecimalChar = ',';
  TDbfFileState d = OneField(Fld("V", 'N', 6, 2), "");
  std::vector<std::uint8_t> typed(TypedRecordSize(d), 0);
  const double v = 3.5;
  std::memcpy(&typed[1], &v, sizeof v);
  EXPECT_EQ(PackedField(d, typed), "  3.50");
}

TEST_F(TypedRecordTest, LogicalMemoAndDeletedFlag) {
  for (const char* t : {"T", "t", "Y", "y"}) {
    TDbfFileState d = OneField(Fld("OK", 'L', 1), t);
    auto typed = Unpacked(d);
    EXPECT_EQ(typed[1], 1) << t;
    EXPECT_EQ(PackedField(d, typed), "T");
  }
  for (const char* t : {"F", "N", "?", " "}) {
    TDbfFileState d = OneField(Fld("OK", 'L', 1), t);
    auto typed = Unpacked(d);
    EXPECT_EQ(typed[1], 0) << t;
    EXPECT_EQ(PackedField(d, typed), "F");
  }
  TDbfFileState memo = OneField(Fld("NOTES", 'M', 10), "        12", true);
  auto typed = Unpacked(memo);
  EXPECT_EQ(typed[0], 1);
  EXPECT_EQ(Slot<std::int32_t>(typed), 12);
  memo.Record.assign(memo.RecordSize, '#');
  EXPECT_EQ(PackedField(memo, typed), "        12");
  EXPECT_EQ(memo.Record[0], '*');
  EXPECT_EQ(Slot<std::int32_t>(Unpacked(OneField(Fld("NOTES", 'M', 10), "          "))), 0);
}

TEST_F(TypedRecordTest, RecordSizeAddsTheSlots) {
  TDbfFileState d;
  d.Fields = {Fld("C", 'C', 10),    Fld("D", 'D', 8),      Fld("I", 'N', 9),  Fld("BIG", 'N', 10),
              Fld("R", 'N', 8, 2),  Fld("WIDE", 'F', 20),  Fld("L", 'L', 1),  Fld("M", 'M', 10)};
  d.NumFields = static_cast<std::uint8_t>(d.Fields.size());
  EXPECT_EQ(TypedRecordSize(d), 1u + 11 + 11 + 4 + 8 + 8 + 8 + 1 + 4);
}

}  // namespace
