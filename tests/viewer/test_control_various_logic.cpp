// The spin edit's rules between text and value, without a widget: writing a
// value, reading a typed text, the key filter and the arrow steps. Pixels are
// at 96 per inch throughout.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "GisControlVarious.h"
#include "Regional.h"

namespace {

// Twips per millimetre, 1440 / 25.4, about 56.69; so 2 mm is about 113.39 twips, which the
// whole-twips cases below round to 113.
constexpr double kTwipsPerMm = 1440 / 25.4;

// Each call gives a fresh logic at 96 pixels per inch, so no case sees the Value, Precision or
// DisplayUnit that an earlier case changed; Increment is left as the constructor sets it.
TGIS_SpinEditLogic MakeLogic(TGIS_SpinEditMode mode, int precision, double minVal, double maxVal,
                             int displayUnit = spinUnitPoints) {
  TGIS_SpinEditLogic logic(96);
  logic.Mode = mode;
  logic.Precision = precision;
  logic.MinVal = minVal;
  logic.MaxVal = maxVal;
  logic.DisplayUnit = displayUnit;
  return logic;
}

// Worked values from the table: 5 pt is 5 x 20 = 100 twips; 10 px at 96 per inch is 10 x 1440 / 96
// = 150 twips, at 120 it is 10 x 12 = 120; 1 inch is 1440 / 20 = 72 points.
TEST(SpinConvert, UnitsGoThroughTwips) {
  struct Case {
    int from, to;
    double v, ppi, expected;
  } cases[] = {
      {spinUnitPoints, spinUnitTwips, 5, 96, 100},
      {spinUnitMillimeters, spinUnitTwips, 2, 96, 2 * kTwipsPerMm},
      {spinUnitInches, spinUnitTwips, 1, 96, 1440},
      {spinUnitPixels, spinUnitTwips, 10, 96, 150},
      {spinUnitPixels, spinUnitTwips, 10, 120, 120},
      {spinUnitPixels, spinUnitTwips, 10, 0, 150},  // a screen that reports 0 counts as 96
      {spinUnitTwips, spinUnitMillimeters, 1440, 96, 25.4},
      {spinUnitInches, spinUnitPoints, 1, 96, 72},
      {spinUnitMillimeters, spinUnitPixels, 25.4, 96, 96},
      {spinUnitTwips, spinUnitTwips, 7, 96, 7},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(GisSpinConvert(c.from, c.to, c.v, c.ppi), c.expected, 1e-9) << c.from << "->" << c.to << " " << c.v;
}

// Each case gives the text, the Value stored afterwards and the Precision the unit leaves behind:
// 1 for points, 0 for pixels, 2 for millimetres, 3 for inches. The negative size is read as
// pixels: 10 x 15 = 150 twips, and 150 / 20 = 7.5 pt. Scale 0.00004 shows as 1:25000 because 1 /
// 0.00004 = 25000.
TEST(SpinEditLogic, FormatValueWritesTheValueInItsMode) {
  struct Case {
    TGIS_SpinEditMode mode;
    int precision;
    int unit;
    double x;
    const char* text;
    double value;       // stored
    int precisionAfter;
  } cases[] = {
      // Sizes: twips shown in the display unit, which also sets step and decimals.
      {spinUNITS, 0, spinUnitPoints, 100, "5.0pt", 100, 1},
      {spinUNITS, 0, spinUnitPoints, -10, "7.5pt", 150, 1},  // negative: 10 pixels
      {spinUNITS, 1, spinUnitPixels, 100, "7px", 100, 0},
      {spinUNITS, 0, spinUnitMillimeters, 2 * kTwipsPerMm, "2.00mm", 2 * kTwipsPerMm, 2},
      {spinUNITS, 0, spinUnitInches, 1440, "1.000in", 1440, 3},
      // Scales: a ratio below 1 as 1:N, else N:1; 0 and "no limit" show nothing.
      {spinSCALE, 0, spinUnitPoints, 0.0001, "1:10000", 0.0001, 0},
      {spinSCALE, 0, spinUnitPoints, 0.00004, "1:25000", 0.00004, 0},
      {spinSCALE, 0, spinUnitPoints, 5, "5:1", 5, 0},
      {spinSCALE, 0, spinUnitPoints, 0, "", 0, 0},
      {spinSCALE, 0, spinUnitPoints, 1.7e308, "", 1.7e308, 0},
      // Plain numbers: the decimals asked for, rounded ties to even.
      {spinVALUE, 0, spinUnitPoints, 2.5, "2", 2.5, 0},
      {spinVALUE, 0, spinUnitPoints, 3.5, "4", 3.5, 0},
      {spinVALUE, 2, spinUnitPoints, 1.5, "1.50", 1.5, 2},
      {spinVALUE, 0, spinUnitPoints, -3, "-3", -3, 0},
      // From 15 decimals on, the general form.
      {spinVALUE, 20, spinUnitPoints, 1234.5, "1234.5", 1234.5, 20},
      {spinVALUE, 20, spinUnitPoints, 1e20, "1E20", 1e20, 20},
      {spinVALUE, 20, spinUnitPoints, -1234567.891, "-1234567.891", -1234567.891, 20},
      {spinVALUE, 15, spinUnitPoints, 0.1, "0.1", 0.1, 15},
      // The largest values still fit their text.
      {spinVALUE, 14, spinUnitPoints, -1.7e308, nullptr, -1.7e308, 14},
  };
  // FormatValue changes Value and Precision as well as returning text, so both are checked after
  // the call.
  for (const Case& c : cases) {
    TGIS_SpinEditLogic logic = MakeLogic(c.mode, c.precision, 0, 100, c.unit);
    const std::string text = logic.FormatValue(c.x);
    if (c.text != nullptr) {
      EXPECT_EQ(text, c.text) << c.x;
    } else {
      // -1.7e308 in fixed form: a sign, 309 integer digits, the point and 14 decimals, 325
      // characters in all, with the point at index 310.
      EXPECT_EQ(text.size(), 1 + 309 + 1 + 14u);
      EXPECT_EQ(text[310], '.');
    }
    EXPECT_DOUBLE_EQ(logic.Value, c.value) << c.x;
    EXPECT_EQ(logic.Precision, c.precisionAfter) << c.x;
  }
}

TEST(SpinEditLogic, FormatValueUsesTheRegionalDecimalSeparator) {
  // Regional() is shared by every test, so the comma has to be put back by ResetRegional() at the
  // end. Here 30 twips / 20 = 1.5 pt, and 2,5 pt x 20 = 50 twips.
  Regional().decimalSeparator = ',';
  TGIS_SpinEditLogic logic = MakeLogic(spinUNITS, 0, 0, 1e6);
  EXPECT_EQ(logic.FormatValue(30), "1,5pt");
  EXPECT_TRUE(logic.ReadText("2,5pt"));
  EXPECT_DOUBLE_EQ(logic.Value, 50);
  ResetRegional();
}

// The step is one unit of the last shown decimal, in twips: 1 px = 15, 0.01 mm = 0.5669, 0.001 in
// = 1.44, 0.1 pt = 2.
TEST(SpinEditLogic, FormatValueInUnitsModeSetsTheStepOfTheUnit) {
  struct Case {
    int unit;
    double increment;
  } cases[] = {
      {spinUnitPixels, 15}, {spinUnitMillimeters, 0.01 * kTwipsPerMm}, {spinUnitInches, 1.44}, {spinUnitPoints, 2}};
  for (const Case& c : cases) {
    TGIS_SpinEditLogic logic = MakeLogic(spinUNITS, 0, 0, 1e6, c.unit);
    logic.FormatValue(100);
    EXPECT_NEAR(logic.Increment, c.increment, 1e-12) << c.unit;
  }
}

// Worked readings: 7 px = 105 twips; 0.5 in = 720; 1:25000 = 0.00004. 1000 in is 1,440,000 twips,
// above the 1e6 limit, and 200:1 is above 100, so both are refused. The table reads a comma as a
// decimal separator even with the regional setting at its default.
TEST(SpinEditLogic, ReadTextTakesOnlyValuesWithinTheLimits) {
  struct Case {
    TGIS_SpinEditMode mode;
    int precision;
    double maxVal;
    const char* text;
    bool ok;
    double value;  // after reading (the old value 7 when refused)
    int unit;      // display unit after reading (points at the start)
  } cases[] = {
      {spinUNITS, 1, 1e6, "5.0pt", true, 100, spinUnitPoints},
      {spinUNITS, 1, 1e6, "2mm", true, 2 * kTwipsPerMm, spinUnitMillimeters},
      {spinUNITS, 1, 1e6, "2MM", true, 2 * kTwipsPerMm, spinUnitMillimeters},
      {spinUNITS, 1, 1e6, "0.5in", true, 720, spinUnitInches},
      {spinUNITS, 1, 1e6, "7px", true, 105, spinUnitPixels},
      {spinUNITS, 1, 1e6, " 3 pt", true, 60, spinUnitPoints},
      {spinUNITS, 1, 1e6, "1e3pt", true, 20000, spinUnitPoints},
      {spinUNITS, 1, 1e6, "2,5pt", true, 50, spinUnitPoints},
      // Without decimals the twips are whole (ties to even).
      {spinUNITS, 0, 1e6, "2mm", true, 113, spinUnitMillimeters},
      {spinUNITS, 0, 1e6, "3.5px", true, 52, spinUnitPixels},  // 52.5
      // No unit, an unknown unit, no number, limits, no overflow.
      {spinUNITS, 1, 1e6, "2", false, 7, spinUnitPoints},
      {spinUNITS, 1, 1e6, "2cm", false, 7, spinUnitPoints},
      {spinUNITS, 1, 1e6, "2pt ", false, 7, spinUnitPoints},
      {spinUNITS, 1, 1e6, "pt", false, 7, spinUnitPoints},
      {spinUNITS, 1, 1e6, "", false, 7, spinUnitPoints},
      {spinUNITS, 1, 1e6, "-5pt", false, 7, spinUnitPoints},
      {spinUNITS, 1, 1e6, "1000in", false, 7, spinUnitPoints},
      {spinUNITS, 1, 1e6, "1e999pt", false, 7, spinUnitPoints},
      // Scales: number and divisor; a zero divisor is no scale.
      {spinSCALE, 0, 100, "1:25000", true, 0.00004, spinUnitPoints},
      {spinSCALE, 0, 100, "5:1", true, 5, spinUnitPoints},
      {spinSCALE, 0, 100, "1/4", true, 0.25, spinUnitPoints},
      {spinSCALE, 0, 100, "1:0", false, 7, spinUnitPoints},
      {spinSCALE, 0, 100, "0:0", false, 7, spinUnitPoints},
      {spinSCALE, 0, 100, "25000", false, 7, spinUnitPoints},
      {spinSCALE, 0, 100, "1:", false, 7, spinUnitPoints},
      {spinSCALE, 0, 100, ":5", false, 7, spinUnitPoints},
      {spinSCALE, 0, 100, "200:1", false, 7, spinUnitPoints},
      // Plain numbers.
      {spinVALUE, 0, 1e6, "1e3", true, 1000, spinUnitPoints},
      {spinVALUE, 0, 100, "50", true, 50, spinUnitPoints},
      {spinVALUE, 0, 100, "100", true, 100, spinUnitPoints},
      {spinVALUE, 0, 100, "0", true, 0, spinUnitPoints},
      {spinVALUE, 0, 100, "100.001", false, 7, spinUnitPoints},
      {spinVALUE, 0, 100, "-1", false, 7, spinUnitPoints},
      {spinVALUE, 0, 100, "abc", false, 7, spinUnitPoints},
      {spinVALUE, 0, 100, "nan", false, 7, spinUnitPoints},
      {spinVALUE, 0, 1e308, "1e400", false, 7, spinUnitPoints},
  };
  // Value starts at 7 so that a refused text can be seen to leave it alone; InRange() is expected
  // to agree with what ReadText returned.
  for (const Case& c : cases) {
    TGIS_SpinEditLogic logic = MakeLogic(c.mode, c.precision, 0, c.maxVal);
    logic.Value = 7;
    EXPECT_EQ(logic.ReadText(c.text), c.ok) << c.text;
    EXPECT_NEAR(logic.Value, c.value, 1e-9) << c.text;
    EXPECT_EQ(logic.DisplayUnit, c.unit) << c.text;
    EXPECT_EQ(logic.InRange(), c.ok) << c.text;
  }
}

// In these cases a decimal separator is let through only when Precision is above 0 in value and
// units mode. Scale mode takes digits, ':' and '/' but never '-', a separator or an exponent,
// whatever its Precision.
TEST(SpinEditLogic, KeyFilterFollowsModeAndDecimals) {
  struct Case {
    TGIS_SpinEditMode mode;
    int precision;
    const char* allowed;
    const char* refused;
  } cases[] = {
      {spinVALUE, 0, "0123456789-eE\b", ".,:/xm "},
      {spinVALUE, 2, "0123456789-.,eE\b", ":/x "},
      {spinUNITS, 1, "0123456789-.,mMiInNpPtTxX\b", "eEcC:/ "},
      {spinUNITS, 0, "0123456789-mMpPtTxX\b", ".,eE"},
      {spinSCALE, 0, "0123456789:/\b", "-.,eE "},
      {spinSCALE, 3, "0123456789:/\b", "-.,eE"},
  };
  for (const Case& c : cases) {
    const TGIS_SpinEditLogic logic = MakeLogic(c.mode, c.precision, 0, 100);
    for (const char* p = c.allowed; *p != 0; ++p) EXPECT_TRUE(logic.KeyAllowed(*p)) << c.mode << " '" << *p << "'";
    for (const char* p = c.refused; *p != 0; ++p) EXPECT_FALSE(logic.KeyAllowed(*p)) << c.mode << " '" << *p << "'";
  }
}

// The expected values fit a step that moves by one increment and snaps to a multiple of it. For
// 1.3 up with increment 0.5: 1.3 / 0.5 = 2.6, plus 1 is 3.6, rounded to 4, times 0.5 gives 2.0;
// the result is then held within MinVal and MaxVal.
TEST(SpinEditLogic, StepsSnapToMultiplesOfTheIncrementWithinTheLimits) {
  struct Case {
    double increment, value;
    bool up;
    double minVal, maxVal;
    double expected;
  } cases[] = {
      {0.5, 1.3, true, 0, 100, 2.0},
      {0.5, 1.3, false, 0, 100, 1.0},
      {0.5, 1.5, true, 0, 100, 2.0},
      {0.5, 1.5, false, 0, 100, 1.0},
      // k * value + 1 = 3.5 rounds to 4 (ties to even), not 3.
      {0.5, 1.25, true, 0, 100, 2.0},
      {0.5, 1.25, false, 0, 100, 1.0},
      {1, 100, true, 0, 100, 100},
      {1, 0, false, 0, 100, 0},
      {1, 150, false, 0, 100, 100},  // a value beyond the limit comes back in
      {5, -180, false, -180, 360, -180},
      // Huge values stay numbers and meet the limit.
      {0.1, 1.7e308, true, 0, 1.7e308, 1.7e308},
  };
  for (const Case& c : cases) {
    TGIS_SpinEditLogic logic = MakeLogic(spinVALUE, 1, c.minVal, c.maxVal);
    logic.Increment = c.increment;
    logic.Value = c.value;
    // Stepped returns an optional, and the ASSERT stops the loop before an empty one could be
    // dereferenced.
    const auto stepped = logic.Stepped(c.up);
    ASSERT_TRUE(stepped.has_value()) << c.value;
    EXPECT_DOUBLE_EQ(*stepped, c.expected) << c.increment << " " << c.value << (c.up ? " up" : " down");
  }

  // Increment is left at its constructed value, and the expectation is that there is then no step;
  // a NaN Value also gives none.
  TGIS_SpinEditLogic none = MakeLogic(spinVALUE, 1, 0, 100);
  none.Value = 5;
  EXPECT_FALSE(none.Stepped(true).has_value());  // no increment, no step
  none.Increment = 1;
  none.Value = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(none.Stepped(true).has_value());
}

// A single logic is carried through all the steps, so each ReadText changes the unit, Precision
// and Increment that the following steps use.
TEST(SpinEditLogic, StepsFollowTheUnitTypedLast) {
  TGIS_SpinEditLogic logic = MakeLogic(spinUNITS, 0, 0, 1e6);
  EXPECT_EQ(logic.FormatValue(100), "5.0pt");
  // 100 twips + 2 twips (0.1 pt) = 102 twips, which is 5.1 pt.
  EXPECT_NEAR(*logic.Stepped(true), 102, 1e-9);  // 0.1 pt
  EXPECT_EQ(logic.FormatValue(102), "5.1pt");

  ASSERT_TRUE(logic.ReadText("7px"));
  EXPECT_EQ(logic.Precision, 0);
  // ReadText("7px") stored 105 twips; one pixel up is 105 + 15 = 120 twips, which is 8 px.
  EXPECT_NEAR(*logic.Stepped(true), 120, 1e-9);  // one pixel
  EXPECT_EQ(logic.FormatValue(120), "8px");

  // Typed while pixels (no decimals): whole twips, then steps of 0.01 mm.
  ASSERT_TRUE(logic.ReadText("2mm"));
  // With Precision still 0 from pixels, 2 mm (113.39 twips) is stored as a whole 113.
  EXPECT_EQ(logic.Value, 113);
  const auto up = logic.Stepped(true);
  ASSERT_TRUE(up.has_value());
  // 113 / 0.5669 = 199.3; one step up, snapped, is 200 x 0.01 mm, exactly 2 mm. FormatValue stores
  // that value, so the next step reaches 2.01 mm.
  EXPECT_NEAR(*up, 2 * kTwipsPerMm, 1e-9);
  EXPECT_EQ(logic.FormatValue(*up), "2.00mm");
  EXPECT_EQ(logic.FormatValue(*logic.Stepped(true)), "2.01mm");

  ASSERT_TRUE(logic.ReadText("0.5in"));
  // 0.5 in = 720 twips; one step down of 1.44 twips gives 718.56, which is 0.499 in.
  EXPECT_EQ(logic.FormatValue(*logic.Stepped(false)), "0.499in");
}

}  // namespace
