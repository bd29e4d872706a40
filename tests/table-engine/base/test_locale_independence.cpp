// Number text of the engine never follows the process locale: under a
// comma-decimal locale the results are those of the engine's own settings.
#include <clocale>
#include <locale.h>

#include <gtest/gtest.h>

#include "Regional.h"
#include "base/EngineState.h"
#include "base/Utilities.h"

TEST(EngineNumberText, IgnoresTheProcessLocale) {
  // uselocale changes this thread only (setlocale is never called).
  locale_t german = newlocale(LC_NUMERIC_MASK, "de_DE.UTF-8", static_cast<locale_t>(0));
  if (german == static_cast<locale_t>(0)) GTEST_SKIP() << "no de_DE locale installed";
  ResetRegional();
  EngineStart();
  const locale_t previous = uselocale(german);
  EXPECT_EQ(FloatToText(8, 2, 3.14159), "    3.14");
  EXPECT_EQ(FloatToText(0, 2, 2.675), "2.68");
  EXPECT_DOUBLE_EQ(NumTextToFloat("1,234.5"), 1234.5);
  uselocale(previous);
  freelocale(german);
}
