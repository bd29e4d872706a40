// Typed records: stored field text <-> native slots, field by field.
#include <gtest/gtest.h>
#include <shapefil.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/TempDir.h"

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

// ---- number formats: the text written for each width and decimals

// The slot of a one-number table set to `value` (a double where the field
// has decimals, else the integer slot of its width), packed.
std::string PackedNumber(const TFieldRecord& field, double value, std::int64_t whole) {
  TDbfFileState d = OneField(field, "");
  std::vector<std::uint8_t> typed(TypedRecordSize(d), 0);
  if (field.Decimals > 0) {
    std::memcpy(&typed[1], &value, sizeof value);
  } else if (field.Length > TypedWidestInt32Field) {
    std::memcpy(&typed[1], &whole, sizeof whole);
  } else {
    const auto v = static_cast<std::int32_t>(whole);
    std::memcpy(&typed[1], &v, sizeof v);
  }
  return PackedField(d, typed);
}

TEST_F(TypedRecordTest, NumberFormats) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    TFieldRecord field;
    double value;  // for a field with decimals
    std::int64_t whole;  // for one without
    std::string packed;
  };
  constexpr std::int64_t i32min = std::numeric_limits<std::int32_t>::min();
  constexpr std::int64_t i64min = std::numeric_limits<std::int64_t>::min();
  const std::vector<Case> cases = {
      {Fld("V", 'N', 5), 0, 0, "    0"},
      {Fld("V", 'N', 5), 0, -42, "  -42"},
      {Fld("V", 'N', 1), 0, 7, "7"},
      {Fld("V", 'N', 1), 0, -1, "*"},
      {Fld("V", 'N', 3), 0, 999, "999"},
      {Fld("V", 'N', 3), 0, -100, "***"},
      {Fld("V", 'N', 9), 0, i32min, "*********"},
      {Fld("V", 'N', 11), 0, i32min, "-2147483648"},
      {Fld("V", 'N', 20), 0, i64min, "-9223372036854775808"},
      {Fld("V", 'N', 19), 0, i64min, "*******************"},
      {Fld("V", 'F', 12), 0, 1000000000000, "************"},
      {Fld("V", 'N', 6, 2), 0.0, 0, "  0.00"},
      {Fld("V", 'N', 6, 2), -0.0, 0, "  0.00"},
      {Fld("V", 'N', 6, 2), -0.004, 0, "  0.00"},  // no sign on a zero
      {Fld("V", 'N', 6, 2), -0.005, 0, " -0.01"},  // half away from zero
      {Fld("V", 'N', 6, 2), 0.125, 0, "  0.13"},
      {Fld("V", 'N', 6, 2), 2.675, 0, "  2.68"},   // on the shortest text, not the binary value
      {Fld("V", 'N', 6, 2), -2.675, 0, " -2.68"},
      {Fld("V", 'N', 6, 1), 0.25, 0, "   0.3"},
      {Fld("V", 'N', 6, 1), 0.35, 0, "   0.4"},
      {Fld("V", 'N', 6, 1), 0.349, 0, "   0.3"},
      {Fld("V", 'N', 4, 2), 9.995, 0, "****"},     // 10.00 once rounded
      {Fld("V", 'N', 5, 2), 9.995, 0, "10.00"},
      {Fld("V", 'N', 7, 2), 999.995, 0, "1000.00"},
      {Fld("V", 'N', 4, 3), 0.5, 0, "****"},
      {Fld("V", 'N', 5, 3), 0.5, 0, "0.500"},
      {Fld("V", 'N', 3, 3), 0.0, 0, "***"},
      {Fld("V", 'N', 12, 3), 12499.875, 0, "   12499.875"},
      {Fld("V", 'N', 8, 2), 1e10, 0, "********"},
      {Fld("V", 'N', 20, 10), 1.0 / 3, 0, "        0.3333333333"},
      {Fld("V", 'N', 25, 20), 0.1, 0, "   0.10000000000000000000"},
      {Fld("V", 'F', 10, 4), -1.5, 0, "   -1.5000"},
      {Fld("V", 'N', 30, 2), 1e25, 0, " 10000000000000000000000000.00"},
      {Fld("V", 'N', 10, 2), 0.000001, 0, "      0.00"},
      {Fld("V", 'N', 6, 2), nan, 0, "******"},
      {Fld("V", 'N', 6, 2), -inf, 0, "******"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.field.Length) + "." + std::to_string(c.field.Decimals) + " " + c.packed);
    EXPECT_EQ(PackedNumber(c.field, c.value, c.whole), c.packed);
  }
}

// Values that take every path of the formatting: zeros, signs, ties at .5
// on either side of the cut, carries through nines, the widest slots.
const std::vector<double>& SweepFractions() {
  static const std::vector<double> values = {
      0.0, -0.0, 0.5, -0.5, 1.0, -1.0, 2.5, -2.5, 2.675, -2.675, 0.125, -0.125, 0.005, 0.045, 9.995, 99.995,
      -999.9995, 123.456, -123.456, 1234567.891, 0.000001, -0.0000049, 1e-300, 12345678901234567890.0,
      1000000000000000.5, 4503599627370495.5, 1.7976931348623157e308, -1e100, 1e21, 0.1, 0.7, 1.0 / 3,
      -2.0 / 3, 5e-5, 0.95, 999999.5, std::numeric_limits<double>::quiet_NaN(),
      std::numeric_limits<double>::infinity()};
  return values;
}

const std::vector<std::int64_t>& SweepWholes() {
  static const std::vector<std::int64_t> values = [] {
    std::vector<std::int64_t> v = {0, 5, -5, 9, -9, std::numeric_limits<std::int32_t>::max(),
                                   std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int64_t>::max(),
                                   std::numeric_limits<std::int64_t>::min()};
    // The powers of ten up to 1e18 (the largest an int64 holds), each with
    // its neighbour below and both signs.
    std::int64_t p = 1;
    for (int k = 1; k <= 18; ++k) {
      p *= 10;
      for (const std::int64_t x : {p - 1, p, -(p - 1), -p}) v.push_back(x);
    }
    return v;
  }();
  return values;
}

bool FitsInt32(std::int64_t v) {
  return v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max();
}

// The texts written for a field of this width with every number of
// decimals, one line per decimals.
std::vector<std::vector<std::string>> SweepTexts(int width) {
  std::vector<std::vector<std::string>> lines;
  for (int dec = 0; dec <= width; ++dec) {
    const TFieldRecord f = Fld("V", 'N', width, dec);
    std::vector<std::string> texts;
    if (dec > 0) {
      for (const double x : SweepFractions()) texts.push_back(PackedNumber(f, x, 0));
    } else {
      for (const std::int64_t x : SweepWholes()) {
        if (width > TypedWidestInt32Field || FitsInt32(x)) texts.push_back(PackedNumber(f, 0, x));
      }
    }
    lines.push_back(std::move(texts));
  }
  return lines;
}

std::uint64_t Digest(const std::vector<std::vector<std::string>>& lines) {
  std::uint64_t h = 14695981039346656037ull;  // FNV-1a
  for (const auto& texts : lines) {
    for (const std::string& t : texts) {
      for (const char c : t + "\n") h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
  }
  return h;
}

// Every width (1 to 255) with every number of decimals the field may have
// writes the same bytes it wrote when the digests in the data file were
// taken from the engine's output (one digest per width).
TEST_F(TypedRecordTest, NumberFormatsOfEveryWidthAsWrittenBefore) {
  std::ifstream in(std::string(ORVANE_TEST_DATA_DIR) + "/table-engine/number_formats.txt");
  ASSERT_TRUE(in) << "the digests of the number formats are missing";
  std::map<int, std::uint64_t> expected;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    int width = 0;
    std::string hex;
    words >> width >> hex;
    expected[width] = std::stoull(hex, nullptr, 16);
  }
  EXPECT_EQ(expected.size(), 255u);
  for (int width = 1; width <= 255; ++width) {
    char hex[20];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(Digest(SweepTexts(width))));
    EXPECT_EQ(expected[width], std::stoull(hex, nullptr, 16)) << width << " " << hex;
  }
}

// The shortest text of |x| has exactly one digit past `decimals`, a 5: the
// tie that we round away from zero on the text and C's printf rounds on the
// binary value.
bool TieAtCut(double x, int decimals) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::scientific);
  const std::string_view text(buf, static_cast<std::size_t>(r.ptr - buf));
  const auto e = text.find('e');
  std::string digits;
  for (const char c : text.substr(0, e)) {
    if (c != '.') digits += c;
  }
  const int exponent = std::stoi(std::string(text.substr(e + 1)));
  const int places = static_cast<int>(digits.size()) - (exponent + 1);
  return places == decimals + 1 && digits.back() == '5';
}

// Digits from the first that is not 0 to the last.
int SignificantDigits(const std::string& text) {
  int n = 0;
  bool started = false;
  for (const char c : text) {
    if (c < '0' || c > '9') continue;
    started = started || c != '0';
    if (started) ++n;
  }
  return n;
}

// shapelib's writer gives the same field bytes wherever the two rules
// agree: up to 15 significant digits (past them printf writes the binary
// value's own digits, we the zeros after the shortest text), not at a tie
// on the shortest text (see TieAtCut), nor where a negative value rounds to
// zero (printf keeps the sign of "-0.00"). shapelib writes at most 254
// characters of a field. Decimals up to 20: past them no more than 15
// significant digits are left but zeros.
TEST_F(TypedRecordTest, NumberFormatsAgreeWithShapelib) {
  const orvane_test::TempDir dir("numberformats");
  int compared = 0;
  for (int width = 1; width <= 254; ++width) {
    SCOPED_TRACE("width " + std::to_string(width));
    const std::string path = dir / ("w" + std::to_string(width) + ".dbf");
    DBFHandle h = DBFCreate(path.c_str());
    ASSERT_NE(h, nullptr);
    const int most = std::min(width, 20);
    for (int dec = 0; dec <= most; ++dec) {
      const std::string name = "F" + std::to_string(dec);
      ASSERT_GE(DBFAddField(h, name.c_str(), FTDouble, width, dec), 0);
    }
    const std::size_t rows = std::max(SweepFractions().size(), SweepWholes().size());
    // [decimals][row]: what shapelib said of the write (1 written, 0 did not fit, -1 not asked)
    std::vector<std::vector<int>> written(static_cast<std::size_t>(most) + 1, std::vector<int>(rows, -1));
    for (std::size_t row = 0; row < rows; ++row) {
      const int n = static_cast<int>(row);
      for (int dec = 0; dec <= most; ++dec) {
        if (dec > 0 && row < SweepFractions().size()) {
          written[dec][row] = DBFWriteDoubleAttribute(h, n, dec, SweepFractions()[row]);
        } else if (dec == 0 && row < SweepWholes().size()) {
          const std::int64_t v = SweepWholes()[row];
          if (std::llabs(v) < (std::int64_t{1} << 53) && (width > TypedWidestInt32Field || FitsInt32(v))) {
            written[0][row] = DBFWriteDoubleAttribute(h, n, 0, static_cast<double>(v));
          }
        }
      }
      if (written[0][row] == -1 && SweepWholes().size() > row) DBFWriteNULLAttribute(h, n, 0);
    }
    DBFClose(h);
    const std::string bytes = work_areas_test::ReadBytes(path);
    ASSERT_GT(bytes.size(), 12u);
    const auto u16 = [&](std::size_t at) {
      return static_cast<std::size_t>(static_cast<unsigned char>(bytes[at]) |
                                      (static_cast<unsigned char>(bytes[at + 1]) << 8));
    };
    const std::size_t headerSize = u16(8), recordSize = u16(10);
    for (int dec = 0; dec <= most; ++dec) {
      const TFieldRecord f = Fld("V", 'N', width, dec);
      const std::size_t at = 1 + static_cast<std::size_t>(dec) * static_cast<std::size_t>(width);
      for (std::size_t row = 0; row < rows; ++row) {
        const int said = written[dec][row];
        if (said < 0) continue;
        std::string ours;
        if (dec > 0) {
          const double x = SweepFractions()[row];
          ours = PackedNumber(f, x, 0);
          if (!std::isfinite(x) || TieAtCut(x, dec)) continue;
          if (std::signbit(x) && ours.find('-') == std::string::npos && ours.find('*') == std::string::npos) continue;
          if (SignificantDigits(ours) > 15) continue;
        } else {
          ours = PackedNumber(f, 0, SweepWholes()[row]);
        }
        const bool starred = ours.find('*') != std::string::npos;
        ASSERT_LE(headerSize + (row + 1) * recordSize, bytes.size());
        const std::string theirs = bytes.substr(headerSize + row * recordSize + at, static_cast<std::size_t>(width));
        SCOPED_TRACE("decimals " + std::to_string(dec) + " row " + std::to_string(row) + ": ours '" + ours +
                     "' shapelib's '" + theirs + "'");
        EXPECT_EQ(said == 0, starred);
        if (!starred) {
          EXPECT_EQ(ours, theirs);
        }
        ++compared;
      }
    }
  }
  EXPECT_GT(compared, 100000);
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
