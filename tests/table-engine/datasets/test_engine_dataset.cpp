// The dataset over a work area: the record image, value conversions, the table
// operations on the engine, and edits that outside readers see in the file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "Regional.h"
#include "base/Dates.h"
#include "table-engine/datasets/engine_dataset_test_support.h"

using work_areas_test::Fld;

namespace {

class EngineDatasetTest : public dstest::DataSetTest {};

TEST_F(EngineDatasetTest, RecordImageSizeAndFieldDefinitions) {
  // Each Fld gives name, type letter, width and, for AMOUNT, two decimals; the table has no rows,
  // so only the structure is checked.
  auto& d = OpenNew("kinds.dbf", {Fld("NAME", 'C', 10), Fld("AMOUNT", 'N', 8, 2), Fld("COUNT", 'N', 5),
                                  Fld("BORN", 'D', 8), Fld("OK", 'L', 1), Fld("NOTE", 'M', 10)});
  // The record image is one leading byte plus a slot per field: 11 for the 10-character string, 8
  // for the float, 4 for the five-digit integer, 8 for the date, 2 for the logical and 4 for the
  // memo, so 30 in all.
  EXPECT_EQ(d.TableGetRecordSize(), 1 + 11 + 8 + 4 + 8 + 2 + 4);
  struct Case {
    const char* name;
    TFieldType type;
    int size;
  };
  // Only string and numeric definitions carry the table's width as Size; date, logical and memo
  // report 0.
  const Case cases[] = {{"NAME", TFieldType::ftString, 10}, {"AMOUNT", TFieldType::ftFloat, 8},
                        {"COUNT", TFieldType::ftInteger, 5}, {"BORN", TFieldType::ftDate, 0},
                        {"OK", TFieldType::ftBoolean, 0},    {"NOTE", TFieldType::ftMemo, 0}};
  ASSERT_EQ(d.FieldDefs.Count(), 6);
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(d.FieldDefs[i].Name, cases[i].name);
    EXPECT_EQ(d.FieldDefs[i].DataType, cases[i].type);
    EXPECT_EQ(d.FieldDefs[i].Size, cases[i].size);
    // Field numbers are one-based, following the table's field order.
    EXPECT_EQ(d.FieldDefs[i].FieldNo, i + 1);
  }
  EXPECT_NE(dynamic_cast<TEngineIntegerField*>(d.FieldByName("COUNT")), nullptr);
  EXPECT_NE(dynamic_cast<TEngineFloatField*>(d.FieldByName("AMOUNT")), nullptr);
  EXPECT_NE(dynamic_cast<TEngineDateField*>(d.FieldByName("BORN")), nullptr);
}

TEST_F(EngineDatasetTest, ValuesReadFromTheTable) {
  auto& d = OpenNew("vals.dbf",
                    {Fld("NAME", 'C', 10), Fld("AMOUNT", 'N', 8, 2), Fld("COUNT", 'N', 5), Fld("BORN", 'D', 8),
                     Fld("OK", 'L', 1)},
                    {{"ab", "3.14159", "42", "15/03/99", "T"}, {"", "0", "0", "  /  /  ", "F"}});
  EXPECT_EQ(d.FieldByName("NAME")->AsString(), "ab");
  // AMOUNT has two decimals, so 3.14159 reads back as 3.14.
  EXPECT_DOUBLE_EQ(d.FieldByName("AMOUNT")->AsFloat(), 3.14);
  EXPECT_EQ(d.FieldByName("COUNT")->AsInteger(), 42);
  EXPECT_EQ(d.FieldByName("BORN")->DisplayText(), "15/03/99");
  int y = 0, m = 0, dd = 0;
  DecodeDateSerial(d.FieldByName("BORN")->AsDateTime(), y, m, dd);
  // The two-digit year 99 decodes as 1999, so the packed value is 1999*10000 + 3*100 + 15 =
  // 19990315.
  EXPECT_EQ(y * 10000 + m * 100 + dd, 19990315);
  EXPECT_TRUE(d.FieldByName("OK")->AsBoolean());
  d.Next();
  // The blank date picture in the second row reads as null and displays as empty text.
  EXPECT_TRUE(d.FieldByName("BORN")->IsNull());
  EXPECT_EQ(d.FieldByName("BORN")->DisplayText(), "");
  EXPECT_FALSE(d.FieldByName("OK")->AsBoolean());
}

TEST_F(EngineDatasetTest, EditsReachTheFileAsOutsideReadersSeeThem) {
  // The file is checked through python3 dbfread, so the test is skipped where that reader is
  // absent.
  if (!work_areas_test::HaveDbfread()) GTEST_SKIP() << "python3 dbfread missing";
  auto& d = OpenNew("edit.dbf",
                    {Fld("NAME", 'C', 10), Fld("AMOUNT", 'N', 8, 2), Fld("COUNT", 'N', 5), Fld("BORN", 'D', 8),
                     Fld("OK", 'L', 1)},
                    {{"one", "1.5", "1", "01/02/03", "F"}});
  d.Edit();
  d.FieldByName("NAME")->SetAsString("first");
  d.FieldByName("AMOUNT")->SetAsFloat(12.345);
  d.FieldByName("BORN")->SetAsString("  /  /  ");
  // 12.345 is stored with two decimals and the blank date as no date; dbfread later shows them as
  // 12.35 and None.
  d.Post();
  d.Append();
  d.FieldByName("NAME")->SetAsString("second");
  d.FieldByName("COUNT")->SetAsInteger(-7);
  d.FieldByName("BORN")->SetAsString("31/12/20");
  d.FieldByName("OK")->SetAsBoolean(true);
  d.Post();
  // The appended record becomes record 2 and stays current after Post.
  EXPECT_EQ(d.GetRecNo(), 2);
  EXPECT_EQ(d.FieldByName("NAME")->AsString(), "second");
  d.Append();
  d.FieldByName("NAME")->SetAsString("dropped");
  // Cancelling an append drops the unposted record, and the dataset shows the last posted record
  // again.
  d.Cancel();
  EXPECT_EQ(d.FieldByName("NAME")->AsString(), "second");
  const std::string path = d.DbfFileName;
  d.Close();
  // The new record's AMOUNT, never given a value, is stored blank.
  EXPECT_EQ(Dbfread(path),
            "'first'|12.35|1|None|False\n"
            "'second'|None|-7|datetime.date(2020, 12, 31)|True\n");
}

TEST_F(EngineDatasetTest, WideIntegerFieldsKeepValuesBeyond32Bits) {
  if (!work_areas_test::HaveDbfread()) GTEST_SKIP() << "python3 dbfread missing";
  auto& d = OpenNew("wide.dbf", {Fld("AREA", 'N', 14)}, {{"9876543210"}});
  // A 14-digit numeric takes 8 bytes in the record image, against 4 for the five-digit COUNT
  // above.
  EXPECT_EQ(d.TableGetRecordSize(), 1 + 8);
  // 9876543210 is above 2147483647, so a 32-bit value could not hold it.
  EXPECT_EQ(d.FieldByName("AREA")->AsInteger(), 9876543210LL);
  d.Edit();
  d.FieldByName("AREA")->SetAsInteger(12345678901234LL);
  d.Post();
  const std::string path = d.DbfFileName;
  d.Close();
  EXPECT_EQ(Dbfread(path), "12345678901234\n");
}

TEST_F(EngineDatasetTest, StringLongerThanTheFieldIsCutToItsWidth) {
  auto& d = OpenNew("cut.dbf", {Fld("CODE", 'C', 3), Fld("NEXT", 'C', 4)}, {{"abc", "wxyz"}});
  d.Edit();
  d.FieldByName("CODE")->SetAsString("abcdefgh");
  d.Post();
  EXPECT_EQ(d.FieldByName("CODE")->AsString(), "abc");
  // NEXT is unchanged, so the cut string did not spill into the following field.
  EXPECT_EQ(d.FieldByName("NEXT")->AsString(), "wxyz");
}

TEST_F(EngineDatasetTest, BlankDateWritesTheBlankPicture) {
  auto& d = OpenNew("dates.dbf", {Fld("BORN", 'D', 8)}, {{"05/06/07"}});
  d.Edit();
  d.FieldByName("BORN")->Clear();
  d.Post();
  Select(d.WorkArea());
  EXPECT_EQ(work_areas_test::GetText(1), BlankDateText(DateFormat));
  std::string raw;
  // Field 1 of record 1 holds eight spaces in the raw record, while GetText shows the blank
  // picture of the current date format.
  Peek(1, 1, raw);
  EXPECT_EQ(raw, "        ");
}

TEST_F(EngineDatasetTest, TableOperationsMoveAtTheEndsOfTheTable) {
  auto& d = OpenNew("ends.dbf", {Fld("N", 'N', 3)}, {{"1"}, {"2"}});
  d.Last();
  std::vector<std::uint8_t> buffer(d.TableGetRecordSize(), 0);
  std::int32_t recNo = 0;
  // Moving past the last record reports tableAtEnd and sets atEnd_, but the engine stays on record
  // 2.
  EXPECT_EQ(d.TableGetNextRecord(buffer.data(), recNo), tableAtEnd);
  EXPECT_TRUE(d.atEnd_);
  Select(d.WorkArea());
  EXPECT_EQ(RecNo(), 2);
  // From the end position, the prior record is the last one, record 2, not record 1.
  EXPECT_EQ(d.TableGetPriorRecord(buffer.data(), recNo), 0);
  EXPECT_EQ(recNo, 2);
  // Record number 0, 3 (past the two records) and -1 all return 0 and leave the dataset at its
  // end.
  for (std::int32_t n : {0, 3, -1}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(d.TableSetRecNo(n), 0);
    EXPECT_TRUE(d.atEnd_);
  }
}

TEST_F(EngineDatasetTest, ClosedDatasetStopsWithError1103) {
  // Even with raising and error checking turned off, the closed dataset still throws and reports
  // once through the terminate hook.
  SetRaiseMode(false);
  SetErrorCheck(false);
  dstest::TTestDataSet d;
  d.Name = "Dbf9";
  int told = 0;
  TerminateApplicationHook = [&] { ++told; };
  EXPECT_THROW(d.SelectArea("QdiGetRecord"), EQuarzelError);
  // The hook is cleared before the checks so that a failing expectation does not leave it set for
  // later tests.
  TerminateApplicationHook = nullptr;
  EXPECT_EQ(ErrorCode, 1103);
  // The detail names the dataset and the caller as Name.Caller.
  EXPECT_EQ(ErrorDetail, "Database is not open [Dbf9.QdiGetRecord]");
  EXPECT_EQ(told, 1);
}

TEST_F(EngineDatasetTest, DeleteOfTheLastRecordLeavesAnEmptyDataset) {
  auto& d = OpenNew("del.dbf", {Fld("N", 'N', 3)}, {{"1"}});
  // The dataset is closed and opened again after deleted records are hidden, then the only record
  // is deleted.
  d.HideDeletedRecs = true;
  d.Close();
  d.Open();
  d.Delete();
  EXPECT_TRUE(d.IsEmpty());
  EXPECT_TRUE(d.Eof());
  // With no record left, the field reads as empty text.
  EXPECT_EQ(d.FieldByName("N")->AsString(), "");
}

TEST_F(EngineDatasetTest, DateFieldTakesTheEnginePicture) {
  auto& d = OpenNew("pic.dbf", {Fld("D", 'D', 8)}, {{"  /  /  "}});
  auto* f = d.FieldByName("D");
  d.Edit();
  // 1996 is a leap year, so 29 February is accepted.
  f->SetAsString("29/02/96");
  EXPECT_EQ(f->DisplayText(), "29/02/96");
  f->SetAsString(BlankDateText(DateFormat));
  EXPECT_TRUE(f->IsNull());
  // Day 45 and month 13 are refused with EDatabaseError; the Cancel below drops the edit.
  EXPECT_THROW(f->SetAsString("45/13/99"), EDatabaseError);
  d.Cancel();
}

TEST_F(EngineDatasetTest, InvalidDateFromABufferIsStoredBlankAfterAMessage) {
  auto& d = OpenNew("bad.dbf", {Fld("D", 'D', 8)}, {{"01/01/01"}});
  d.Edit();
  // A year of 10000 has no form in the date picture, so Post shows the padded message and stores
  // the date blank.
  d.FieldByName("D")->SetAsDateTime(EncodeDateSerial(10000, 1, 1) + 10);  // beyond what the picture shows
  d.Post();
  ASSERT_FALSE(dialogs->messages.empty());
  EXPECT_EQ(dialogs->messages.back().text, "        Invalid date       ");
  EXPECT_TRUE(d.FieldByName("D")->IsNull());
}

TEST_F(EngineDatasetTest, ReadsATableWrittenByPerlXBase) {
  if (work_areas_test::RunCommand("perl -MXBase -e 1 2>/dev/null").status != 0) GTEST_SKIP() << "Perl XBase missing";
  const std::string path = Path("perl.dbf");
  // Perl XBase stores the dates as yyyymmdd text; the dataset displays them in the dd/mm/yy
  // picture.
  const std::string script =
      "use XBase; my $t = XBase->create(name => $ARGV[0], field_names => ['NAME','POP','RATE','SEEN','OK'],\n"
      "  field_types => ['C','N','N','D','L'], field_lengths => [12,9,6,8,1], field_decimals => [0,0,2,0,0])\n"
      "  or die XBase->errstr;\n"
      "$t->set_record(0, 'Ostrava', 284982, 1.25, '19991231', 1);\n"
      "$t->set_record(1, 'Brno', 379527, 12.5, '20200101', 0);\n"
      "$t->close;\n";
  work_areas_test::WriteBytes(Path("make.pl"), script);
  ASSERT_EQ(work_areas_test::RunCommand("perl " + orvane_test::Quote(Path("make.pl")) + " " + orvane_test::Quote(path)).status,
            0);
  auto& d = OpenPath(path);
  // The two records are walked in file order, and Next after the second reaches Eof.
  EXPECT_EQ(d.GetRecordCount(), 2);
  struct Row {
    const char* name;
    std::int64_t pop;
    double rate;
    const char* seen;
    bool ok;
  };
  const Row rows[] = {{"Ostrava", 284982, 1.25, "31/12/99", true}, {"Brno", 379527, 12.5, "01/01/20", false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(d.FieldByName("NAME")->AsString(), r.name);
    EXPECT_EQ(d.FieldByName("POP")->AsInteger(), r.pop);
    EXPECT_DOUBLE_EQ(d.FieldByName("RATE")->AsFloat(), r.rate);
    EXPECT_EQ(d.FieldByName("SEEN")->DisplayText(), r.seen);
    EXPECT_EQ(d.FieldByName("OK")->AsBoolean(), r.ok);
    d.Next();
  }
  EXPECT_TRUE(d.Eof());
}

TEST_F(EngineDatasetTest, StartTakesThePictureFromRegionalSettings) {
  struct Case {
    const char* format;
    char separator;
    int dateFormat;
    bool century;
  };
  // A format with yyyy turns CenturyOn on; the separator is given with each format.
  const Case cases[] = {{"dd-MM-yyyy", '-', 3, true}, {"dd.MM.yy", '.', 5, false}, {"d/M/yy", '/', 2, false},
                        {"yyyy-MM-dd", '-', 1, true}, {"M/d/yyyy", '/', 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    // Each case starts from the default regional settings, and the last ResetRegional leaves them
    // that way for later tests.
    ResetRegional();
    Regional().shortDateFormat = c.format;
    Regional().dateSeparator = c.separator;
    ApplyRegionalSettings();
    EXPECT_EQ(DateFormat, c.dateFormat);
    EXPECT_EQ(CenturyOn, c.century);
  }
  ResetRegional();
}

}  // namespace
