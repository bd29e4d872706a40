// A record posted through the table component after an edit of one field
// keeps the stored text of every field the user left alone, also where the
// component shows the value in another form: more decimals than the field
// declares (shown rounded), a date that is no date (shown blank), blank
// numbers and unknown logicals (shown as 0 and false).
#include <gtest/gtest.h>

#include <string>

#include "table-engine/datasets/table_component_test_support.h"

namespace {

using work_areas_test::Fld;

using TableComponentUntouched = fdstest::TableComponentTest;

TEST_F(TableComponentUntouched, PostingAnEditKeepsTheOtherFieldsAsStored) {
  const std::string path = MakeTable("tracts.dbf", {Fld("NAME", 'C', 6), Fld("RATE", 'N', 10, 2), Fld("BLANK", 'N', 8, 2),
                                                    Fld("POP", 'N', 6), Fld("ASKED", 'L', 1), Fld("WHEN", 'D', 8)});
  // Written by other programs.
  const std::string stored = std::string("Tract ") + "   1.23456" + "        " + "      " + "?" + "20230231";
  std::string bytes = work_areas_test::ReadBytes(path);
  const std::size_t header = static_cast<unsigned char>(bytes[8]) | static_cast<unsigned char>(bytes[9]) << 8;
  bytes.resize(header);
  bytes += " " + stored + '\x1A';
  bytes[4] = 1;
  work_areas_test::WriteBytes(path, bytes);

  TTableComponent& d = Component("tracts.dbf");
  d.Exclusive = true;
  ASSERT_NO_THROW(d.Open());
  d.First();
  d.Edit();
  d.FieldByName("NAME")->SetAsString("Tract2");
  d.Post();
  d.Close();

  const std::string after = work_areas_test::ReadBytes(path).substr(header + 1, stored.size());
  EXPECT_EQ(after.substr(0, 6), "Tract2");
  EXPECT_EQ(after.substr(6), stored.substr(6));
}

}  // namespace
