#include <string>

#include <gtest/gtest.h>

#include "IniFile.h"

// A project or layer file saved by an editor that marks its text as UTF-8
// starts with the three bytes EF BB BF. Its first section must still be read,
// or its keys are dropped and gone for good at the next save.
TEST(IniFileReview, AUtf8MarkBeforeTheFirstSectionKeepsThatSection) {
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
