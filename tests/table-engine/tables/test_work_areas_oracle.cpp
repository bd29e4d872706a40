// Tables written through the work areas, read back by tools we did not
// write: python3-dbfread, shapelib's dbfdump and GDAL's ogrinfo.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tables/WorkAreas.h"
#include "table-engine/tables/work_areas_test_support.h"
#include "base/EngineState.h"

namespace {

using namespace work_areas_test;

// Fields, values and deleted records as dbfread sees them, one line each.
const char* kDbfreadScript = R"(
import sys, dbfread
t = dbfread.DBF(sys.argv[1], load=True)
for f in t.fields:
    print('F|%s|%s|%d|%d' % (f.name, f.type, f.length, f.decimal_count))
for r in t.records:
    print('R|' + '|'.join(repr(v) for v in r.values()))
for r in t.deleted:
    print('D|' + '|'.join(repr(v) for v in r.values()))
)";

// Writes one shared census table for every test, then lets each outside reader check how it sees
// the appends, the Replace on record 2 and the deletion of record 3.
class RecordChangeOracleTest : public EngineTest {
 protected:
  // Four census units appended on a shared table, the second renamed and
  // given a new population by Replace, the third deleted.
  void WriteCensus() {
    // Six fields cover the character, numeric (integer and three decimals), date and logical
    // types, so each reader shows how it maps every kind.
    path_ = MakeTable("census.dbf", {Fld("GEOID", 'C', 7), Fld("NAME", 'C', 16), Fld("POP", 'N', 11),
                                     Fld("AREA", 'N', 14, 3), Fld("SINCE", 'D', 8), Fld("CAPITAL", 'L', 1)});
    // The dates below are written as "YYYY.MM.DD"; with CenturyOn the four-digit year is kept, so
    // "1850.09.09" reaches dbfread as date(1850, 9, 9).
    DateFormat = 1;  // ANSI: YY.MM.DD
    CenturyOn = true;
    Use(path_ + " alias census");
    ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
    // The appends run under a table lock, which is released before the single-record changes that
    // follow.
    ASSERT_TRUE(ALock());
    struct Row {
      const char* geoid;
      const char* name;
      std::int64_t pop;
      double area;
      const char* since;
      bool capital;
    };
    const Row rows[] = {
        {"0600000", "California", 39538223, 423967.412, "1850.09.09", true},
        {"4800000", "Texas", 29145505, 695662.0, "1845.12.29", false},
        {"3600000", "New York", 20201249, 141297.25, "1788.07.26", false},
        {"0100000", "Alabama", 5024279, 135767.5, "", false},
    };
    for (const Row& r : rows) {
      ClearRecord();
      SetText(1, r.geoid);
      SetText(2, r.name);
      SetSlot<std::int64_t>(3, r.pop);
      SetSlot<double>(4, r.area);
      // Alabama's empty date is stored blank: dbfread reads it as None and dbfdump shows eight
      // blanks.
      SetText(5, r.since);
      *FieldAddress(6) = r.capital ? 1 : 0;
      Append();
      ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
    }
    Unlock();
    // Replace and DeleteRec each need the record lock of the current record, so every Go is
    // followed by RLock.
    Go(2);
    ASSERT_TRUE(RLock());
    SetText(2, "Texas (revised)");
    // 31290831000 needs 11 digits and a 64-bit slot; ogrinfo reports the field as Integer64
    // because of it.
    SetSlot<std::int64_t>(3, 31290831000);  // beyond 32 bits
    Replace();
    Go(3);
    ASSERT_TRUE(RLock());
    DeleteRec();
    // Closing the area before any tool runs; the ErrorCode check then covers the whole write.
    CloseWorkArea();
    ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
  }
  // Set by WriteCensus and used by each test as the file the tools read.
  std::string path_;
};

TEST_F(RecordChangeOracleTest, DbfreadSeesFieldsValuesAndDeletedRecords) {
  if (!HaveDbfread()) GTEST_SKIP() << "python3-dbfread is not installed (/usr/bin/python3 -c 'import dbfread')";
  WriteCensus();
  WriteBytes(Path("read.py"), kDbfreadScript);
  const std::string read = "/usr/bin/python3 " + Path("read.py") + " " + path_;
  CommandResult r = RunCommand(read);
  ASSERT_EQ(r.status, 0) << r.output;
  // dbfread lists live records first and the deleted New York record afterwards under its D line.
  EXPECT_EQ(r.output,
            "F|GEOID|C|7|0\n"
            "F|NAME|C|16|0\n"
            "F|POP|N|11|0\n"
            "F|AREA|N|14|3\n"
            "F|SINCE|D|8|0\n"
            "F|CAPITAL|L|1|0\n"
            "R|'0600000'|'California'|39538223|423967.412|datetime.date(1850, 9, 9)|True\n"
            "R|'4800000'|'Texas (revised)'|31290831000|695662.0|datetime.date(1845, 12, 29)|False\n"
            "R|'0100000'|'Alabama'|5024279|135767.5|None|False\n"
            "D|'3600000'|'New York'|20201249|141297.25|datetime.date(1788, 7, 26)|False\n");

  // Recall brings the deleted record back.
  Use(path_);
  // The deleted record keeps its number 3, so Go(3) reaches it again.
  Go(3);
  ASSERT_TRUE(RLock());
  RecallRec();
  CloseWorkArea();
  ASSERT_EQ(ErrorCode, 0) << ErrorDetail;
  r = RunCommand(read);
  // After the recall no record is reported deleted and New York is back among the live records.
  EXPECT_EQ(r.output.find("\nD|"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("R|'3600000'|'New York'"), std::string::npos) << r.output;
}

TEST_F(RecordChangeOracleTest, DbfdumpSeesTheSameValues) {
  if (!HaveTool("dbfdump")) GTEST_SKIP() << "dbfdump (shapelib) is not installed";
  WriteCensus();
  const CommandResult r = RunCommand("dbfdump -h -r -m " + path_);
  ASSERT_EQ(r.status, 0) << r.output;
  // Values appear as stored, padded to the field width: "California" fills NAME's 16 characters
  // with 6 blanks, and 695662.0 is written with AREA's 3 decimals as "695662.000". Records are
  // numbered from 0.
  EXPECT_EQ(r.output,
            "Field 0: Type=C/String, Title=`GEOID', Width=7, Decimals=0\n"
            "Field 1: Type=C/String, Title=`NAME', Width=16, Decimals=0\n"
            "Field 2: Type=N/Double, Title=`POP', Width=11, Decimals=0\n"
            "Field 3: Type=N/Double, Title=`AREA', Width=14, Decimals=3\n"
            "Field 4: Type=D/Double, Title=`SINCE', Width=8, Decimals=0\n"
            "Field 5: Type=L/Double, Title=`CAPITAL', Width=1, Decimals=0\n"
            "\n"
            "Record: 0\nGEOID: 0600000\nNAME: California      \nPOP: 39538223   \nAREA: 423967.412    \n"
            "SINCE: 18500909\nCAPITAL: T\n\n"
            "Record: 1\nGEOID: 4800000\nNAME: Texas (revised) \nPOP: 31290831000\nAREA: 695662.000    \n"
            "SINCE: 18451229\nCAPITAL: F\n\n"
            "Record: 2\nGEOID: 3600000\nNAME: New York        \nPOP: 20201249   \nAREA: 141297.250    \n"
            "SINCE: 17880726\nCAPITAL: F\n(DELETED)\n"
            "Record: 3\nGEOID: 0100000\nNAME: Alabama         \nPOP: 5024279    \nAREA: 135767.500    \n"
            "SINCE:         \nCAPITAL: F\n\n");
}

TEST_F(RecordChangeOracleTest, OgrinfoSeesTheSameFieldsAndValues) {
  if (!HaveTool("ogrinfo")) GTEST_SKIP() << "ogrinfo (gdal-bin) is not installed";
  WriteCensus();
  // Standard error is merged in so that any warnings show up in the failure message.
  const CommandResult r = RunCommand("ogrinfo -ro -al " + path_ + " 2>&1");
  ASSERT_EQ(r.status, 0) << r.output;
  for (const char* expected :
       {"GEOID: String (7.0)", "NAME: String (16.0)", "POP: Integer64 (11.0)", "AREA: Real (14.3)",
        "SINCE: Date", "GEOID (String) = 0600000", "NAME (String) = California", "POP (Integer64) = 39538223",
        "AREA (Real) = 423967.412", "SINCE (Date) = 1850/09/09", "NAME (String) = Texas (revised)",
        "POP (Integer64) = 31290831000", "AREA (Real) = 695662.000", "NAME (String) = Alabama",
        "POP (Integer64) = 5024279"}) {
    // Only presence is checked, so the order of the lines in ogrinfo's output does not matter.
    EXPECT_NE(r.output.find(expected), std::string::npos) << expected << "\n" << r.output;
  }
  // ogrinfo leaves the deleted record out, so its name must not appear anywhere.
  EXPECT_EQ(r.output.find("New York"), std::string::npos) << "the deleted record is skipped\n" << r.output;
}

}  // namespace
