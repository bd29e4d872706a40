/*
 * Tests the table engine's date handling. Picture numbers set the date format, the century flag
 * and the regional settings, and two-digit years are expanded in a window starting at YearBase.
 * Date text is validated and normalised, and converted between picture text, American order and
 * the stored eight-character YYYYMMDD form; weekday and month names and the clock are also
 * covered. DateFormat, CenturyOn, YearBase and the regional settings are globals read by all of
 * these functions, so the DateTest fixture saves them, pins YearBase at 1956 and restores them
 * afterwards. Calendar results are checked against std::chrono, and code-page names are converted
 * to UTF-8 with iconv for comparison.
 */
#include <iconv.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Clock.h"
#include "Regional.h"
#include "base/EngineState.h"
#include "base/Dates.h"

namespace {

// Puts the date settings back after each test, whatever it changed.
class DateTest : public ::testing::Test {
 protected:
  // Saves the settings as found before anything changes them. YearBase 1956 makes the window
  // 56..99 fall in the 1900s and 00..55 in the 2000s.
  void SetUp() override {
    saved_ = {DateFormat, CenturyOn, YearBase, Regional()};
    YearBase = 1956;
  }
  void TearDown() override {
    DateFormat = saved_.format;
    CenturyOn = saved_.century;
    YearBase = saved_.yearBase;
    Regional() = saved_.regional;
  }
  // Assigns the globals directly rather than through SetDateFormat, so the regional settings are
  // left as they are.
  static void Use(int picture, bool century) {
    CenturyOn = century;
    DateFormat = static_cast<std::uint8_t>(picture);
  }

 private:
  // Holds a whole RegionalSettings copy, which TearDown assigns back in one step.
  struct Saved {
    std::uint8_t format;
    bool century;
    std::uint16_t yearBase;
    RegionalSettings regional;
  } saved_{};
};

// UTF-8 form of 8-bit text in the given code page, by iconv; "?" when iconv
// cannot convert it.
std::string ToUtf8(const char* page, const std::string& text) {
  // A single iconv call converts everything. A failed open, an invalid byte or a full buffer all
  // give "?".
  iconv_t cd = iconv_open("UTF-8", page);
  if (cd == reinterpret_cast<iconv_t>(-1)) return "?";
  // iconv takes non-const input pointers, so the text is copied first.
  std::string in = text;
  // Allows four output bytes per input byte plus four to spare, more than any single-byte page
  // needs per character in UTF-8.
  std::string out(text.size() * 4 + 4, '\0');
  char* pin = in.data();
  char* pout = out.data();
  size_t inLeft = in.size(), outLeft = out.size();
  const size_t rc = iconv(cd, &pin, &inLeft, &pout, &outLeft);
  iconv_close(cd);
  if (rc == static_cast<size_t>(-1)) return "?";
  // outLeft is the unused tail of the buffer, so this trims out to exactly the bytes written.
  out.resize(out.size() - outLeft);
  return out;
}

std::string Spaces(std::size_t n) { return std::string(n, ' '); }

std::string Ymd(int y, int m, int d) {
  char text[40];  // room for any three ints, so the compiler sees no cut
  // Zero-padded to the stored YYYYMMDD form that YmdToDateText reads.
  std::snprintf(text, sizeof text, "%04d%02d%02d", y, m, d);
  return text;
}

}  // namespace

// Each picture from 0 to 8 sets a short date format and separator, and the century flag chooses a
// two- or four-digit year. The blank text is the picture with a space in each digit place and the
// separators kept.
TEST_F(DateTest, PicturesSetThePlatformFormatAndTheirBlankText) {
  struct Case {
    int format;
    bool century;
    const char* shortDate;
    char separator;
    const char* blank;
  };
  const Case cases[] = {
      {0, false, "MM/dd/yy", '/', "  /  /  "},     {0, true, "MM/dd/yyyy", '/', "  /  /    "},
      {1, false, "yy.MM.dd", '.', "  .  .  "},     {1, true, "yyyy.MM.dd", '.', "    .  .  "},
      {2, false, "dd/MM/yy", '/', "  /  /  "},     {3, true, "dd-MM-yyyy", '-', "  -  -    "},
      {4, false, "dd.MM.yy", '.', "  .  .  "},     {5, true, "dd.MM.yyyy", '.', "  .  .    "},
      {6, false, "dd.MM.yy", '.', "  .  .  "},     {7, false, "dd.MM.yy", '.', "  .  .  "},
      {8, true, "dd.MM.yyyy", '.', "  .  .    "},  {9, false, "MM/dd/yy", '/', "  /  /  "},
      {200, true, "MM/dd/yyyy", '/', "  /  /    "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << c.format << " century " << c.century);
    CenturyOn = c.century;
    SetDateFormat(c.format);
    // A picture above 8, such as 9 or 200, falls back to picture 0.
    EXPECT_EQ(DateFormat, c.format > 8 ? 0 : c.format);
    EXPECT_EQ(Regional().shortDateFormat, c.shortDate);
    EXPECT_EQ(Regional().dateSeparator, c.separator);
    EXPECT_EQ(BlankDateText(c.format), c.blank);
  }
}

// Under YearBase 1956, "55" takes 2000 and "56" takes 1900. ExpandYear pads a three-digit year
// with a leading zero and leaves four digits as they are.
TEST_F(DateTest, TwoDigitYearsLieInTheWindowFromYearBase) {
  CenturyOn = true;
  EXPECT_EQ(CenturyOf("55"), 2000);
  EXPECT_EQ(CenturyOf("56"), 1900);
  EXPECT_EQ(CenturyOf("99"), 1900);
  EXPECT_EQ(CenturyOf("00"), 2000);
  EXPECT_EQ(CenturyDigits("55"), "20");
  EXPECT_EQ(CenturyDigits("56"), "19");
  EXPECT_EQ(ExpandYear("55"), "2055");
  EXPECT_EQ(ExpandYear("56"), "1956");
  EXPECT_EQ(ExpandYear("123"), "0123");
  EXPECT_EQ(ExpandYear("2026"), "2026");
  // With the window starting at 2000, every two-digit year falls in 2000..2099.
  YearBase = 2000;  // a window starting on a century boundary
  EXPECT_EQ(CenturyOf("00"), 2000);
  EXPECT_EQ(CenturyOf("99"), 2000);
  // With the century off, ExpandYear returns two digits unchanged.
  CenturyOn = false;
  EXPECT_EQ(ExpandYear("55"), "55");
}

// The day is checked against its month and against leap years: 29/02/00 passes because 00 is 2000
// under YearBase 1956, while 29/02/99 fails. Valid text is rewritten with two-digit fields, the
// century completed or dropped per the flag, spaces trimmed and the picture's separator; invalid
// text is left as given.
TEST_F(DateTest, ValidDateTextChecksAndNormalisesPerPicture) {
  struct Case {
    int picture;
    bool century;
    const char* input;
    bool valid;
    const char* result;  // the text afterwards (the input when invalid)
  };
  const Case cases[] = {
      {2, false, "31/12/55", true, "31/12/55"},
      {2, false, "29/02/99", false, "29/02/99"},
      {2, false, "29/02/00", true, "29/02/00"},
      {0, true, "1/2/2026", true, "01/02/2026"},
      {0, true, "2/30/2026", false, "2/30/2026"},
      {0, true, "4/31/2026", false, "4/31/2026"},
      {0, true, "6/31/2026", false, "6/31/2026"},
      {0, true, "5/31/2026", true, "05/31/2026"},
      {0, true, "2/29/1900", false, "2/29/1900"},
      {0, true, "2/29/2000", true, "02/29/2000"},
      {0, true, "1/2/26", true, "01/02/2026"},   // completed in the window
      {0, true, "1/2/56", true, "01/02/1956"},
      {0, false, "1/2/2026", true, "01/02/26"},  // century dropped when off
      {0, false, " 12/24/26 ", true, "12/24/26"},
      {1, true, "2026.2.1", true, "2026.02.01"},
      {1, false, "26.2.1", true, "26.02.01"},
      {5, false, "24-12-26", true, "24.12.26"},  // any separator is accepted
      {3, false, "24.12.26", true, "24-12-26"},
      {8, true, "1.2.2000", true, "01.02.2000"},
      {5, false, "  .  .  ", true, "  .  .  "},  // the blank date is valid
      {1, true, "    .  .  ", true, "    .  .  "},
      {0, false, "", false, ""},
      {0, false, "20260101", false, "20260101"},  // no separator at all
      {0, false, "13/01/26", false, "13/01/26"},
      {0, false, "00/01/26", false, "00/01/26"},
      {0, false, "01/00/26", false, "01/00/26"},
      {0, false, "01/32/26", false, "01/32/26"},
      {0, false, "1a/01/26", false, "1a/01/26"},
      {0, false, "01/01/2", true, "01/01/02"},
      {0, false, "01/01/202", false, "01/01/202"},
      {0, false, "12/24", true, "12/24/00"},  // a missing year counts as "00"
  };
  // A one-digit year such as 2 pads to 02, while a three-digit year fails.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "picture " << c.picture << " century " << c.century << " \"" << c.input
                                    << "\"");
    Use(c.picture, c.century);
    std::string d = c.input;
    EXPECT_EQ(ValidDateText(d), c.valid);
    EXPECT_EQ(d, c.result);
  }
}

// std::chrono's year_month_day::ok covers month lengths and the leap rule, including 1900 and
// 2000.
TEST_F(DateTest, ValidDateTextAgreesWithTheCalendar) {
  // Every day number 1..31 of every month of four years, against std::chrono.
  Use(0, true);
  for (int y : {1900, 1999, 2000, 2024}) {
    for (unsigned m = 1; m <= 12; ++m) {
      for (unsigned d = 1; d <= 31; ++d) {
        const std::chrono::year_month_day ymd{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}};
        std::string text = std::to_string(m) + "/" + std::to_string(d) + "/" + std::to_string(y);
        EXPECT_EQ(ValidDateText(text), ymd.ok()) << text;
      }
    }
  }
}

// AmericanToDateText reorders MM/dd/yy into the picture's field order and separator, and
// DateTextToAmerican reverses this. The reverse accepts '-', '/', '.' and spaces around the
// fields.
TEST_F(DateTest, AmericanOrderConversions) {
  Use(5, false);
  std::string d = "12/24/26";
  AmericanToDateText(d);
  EXPECT_EQ(d, "24.12.26");
  for (const char* text : {"24-12-26", "24/12/26", "24.12.26", " 24 . 12 . 26 "}) {
    d = text;
    DateTextToAmerican(d);
    EXPECT_EQ(d, "12/24/26") << text;
  }
  d = "24122026";  // no separator: left alone
  DateTextToAmerican(d);
  EXPECT_EQ(d, "24122026");
  // The length-taking string constructor keeps the NUL and the bytes after it, so the function
  // itself must stop at the NUL.
  d = std::string("24.12.26\0garbage", 16);  // text after a NUL is dropped
  DateTextToAmerican(d);
  EXPECT_EQ(d, "12/24/26");
  // A blank date stays blank with only its separators changed.
  d = "  .  .  ";
  DateTextToAmerican(d);
  EXPECT_EQ(d, "  /  /  ");

  // With picture 1 the year comes first, and the two-digit 26 is expanded through the window to
  // 2026 when the century is on.
  Use(1, true);
  d = "12/24/26";
  AmericanToDateText(d);
  EXPECT_EQ(d, "2026.12.24");
  d = "26.12.24";
  DateTextToAmerican(d);
  EXPECT_EQ(d, "12/24/2026");
  // A short American blank still yields the picture's full blank text.
  d = "  /  /";
  AmericanToDateText(d);
  EXPECT_EQ(d, "    .  .  ");
}

// Each text must convert to its stored form and back to the same text. 31/12/55 and 01/01/56 are
// the two edges of the window at YearBase 1956.
TEST_F(DateTest, StoredFormRoundTripsInEveryPicture) {
  struct Case {
    int picture;
    bool century;
    const char* text;
    const char* ymd;
  };
  const Case cases[] = {
      {0, false, "12/24/26", "20261224"}, {0, true, "12/24/2026", "20261224"}, {1, false, "26.12.24", "20261224"},
      {1, true, "2026.12.24", "20261224"}, {2, false, "24/12/26", "20261224"}, {3, true, "24-12-1926", "19261224"},
      {4, false, "01.03.00", "20000301"},  {5, true, "24.12.2026", "20261224"}, {6, false, "24.12.26", "20261224"},
      {7, false, "24.12.26", "20261224"},  {8, true, "24.12.1801", "18011224"}, {2, false, "31/12/55", "20551231"},
      {2, false, "01/01/56", "19560101"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "picture " << c.picture << " century " << c.century << " " << c.text);
    Use(c.picture, c.century);
    EXPECT_EQ(DateTextToYmd(c.text), c.ymd);
    EXPECT_EQ(YmdToDateText(c.ymd), c.text);
  }
  // Blank dates: eight blanks stored, the picture's blank text shown.
  for (int picture = 0; picture <= 8; ++picture) {
    // Eight spaces are the stored blank. They map to each picture's blank text and back, with the
    // century on and off.
    for (bool century : {false, true}) {
      Use(picture, century);
      EXPECT_EQ(YmdToDateText(Spaces(8)), BlankDateText(picture)) << picture;
      EXPECT_EQ(DateTextToYmd(BlankDateText(picture)), Spaces(8)) << picture;
    }
  }
}

TEST_F(DateTest, DayOfWeekAgreesWithTheCalendar) {
  namespace ch = std::chrono;
  Use(0, true);
  // Covers every day from 1801 through 2199.
  for (ch::sys_days day = ch::sys_days{ch::year{1801} / 1 / 1}; day <= ch::sys_days{ch::year{2199} / 12 / 31};
       day += ch::days{1}) {
    const ch::year_month_day ymd{day};
    char text[16];
    std::snprintf(text, sizeof text, "%02u/%02u/%04d", static_cast<unsigned>(ymd.month()),
                  static_cast<unsigned>(ymd.day()), static_cast<int>(ymd.year()));
    // c_encoding numbers Sunday 0, so +1 gives DayOfWeekNo's numbering, in which Sunday is 1 and
    // Saturday is 7.
    const int expected = static_cast<int>(ch::weekday{day}.c_encoding()) + 1;
    // ASSERT stops at the first wrong day rather than reporting thousands of them.
    ASSERT_EQ(DayOfWeekNo(text), expected) << text;
  }
  // Two-digit years go through the window: 01/01/55 is in 2055, 01/01/56 in 1956.
  Use(0, false);
  EXPECT_EQ(DayOfWeekNo("01/01/55"), static_cast<int>(ch::weekday{ch::sys_days{ch::year{2055} / 1 / 1}}.c_encoding()) + 1);
  EXPECT_EQ(DayOfWeekNo("01/01/56"), static_cast<int>(ch::weekday{ch::sys_days{ch::year{1956} / 1 / 1}}.c_encoding()) + 1);
  EXPECT_EQ(DayOfWeekNo("01/01/00"), 7);  // 2000 began on a Saturday
}

// Names come back as 8-bit text in the listed code page, space-padded to a fixed width that
// depends on the language. The widths differ between day and month names and between languages.
TEST_F(DateTest, DayAndMonthNamesAreOemTextOfThePicturesWidth) {
  struct Language {
    std::vector<int> pictures;
    const char* page;
    std::size_t dayWidth, monthWidth;
    std::vector<const char*> days;    // UTF-8, Sunday first
    std::vector<const char*> months;  // UTF-8
  };
  const std::vector<Language> languages = {
      {{0, 1, 2}, "CP437", 9, 9,
       {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"},
       {"January", "February", "March", "April", "May", "June", "July", "August", "September", "October", "November",
        "December"}},
      {{3}, "CP437", 9, 9,
       {"Domenica", "Lunedi", "Martedi", "Mercoledi", "Giovedi", "Venerdi", "Sabato"},
       {"Gennaio", "Febbraio", "Marzo", "Aprile", "Maggio", "Giugno", "Luglio", "Agosto", "Settembre", "Ottobre",
        "Novembre", "Dicembre"}},
      {{4, 7}, "CP437", 8, 9,
       {"Dimanche", "Lundi", "Mardi", "Mercredi", "Jeudi", "Vendredi", "Samedi"},
       {"Janvier", "Février", "Mars", "Avril", "Mai", "Juin", "Juillet", "Août", "Septembre", "Octobre", "Novembre",
        "Décembre"}},
      {{5}, "CP437", 10, 9,
       {"Sonntag", "Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag"},
       {"Januar", "Februar", "März", "April", "Mai", "Juni", "Juli", "August", "September", "Oktober", "November",
        "Dezember"}},
      {{6}, "CP437", 9, 10,
       {"Domingo", "Lunes", "Martes", "Miercoles", "Jueves", "Viernes", "Sabado"},
       {"Enero", "Febrero", "Marzo", "Abril", "Mayo", "Junio", "Julio", "Agosto", "Septiembre", "Octubre", "Noviembre",
        "Diciembre"}},
      {{8}, "CP866", 11, 8,
       {"Воскресенье", "Понедельник", "Вторник", "Среда", "Четверг", "Пятница", "Суббота"},
       {"Январь", "Февраль", "Март", "Апрель", "Май", "Июнь", "Июль", "Август", "Сентябрь", "Октябрь", "Ноябрь",
        "Декабрь"}},
  };
  // Pads by characters rather than bytes, since an accented letter takes two UTF-8 bytes but one
  // code-page byte.
  auto padded = [](const char* utf8, std::size_t chars, std::size_t width) {
    return std::string(utf8) + std::string(width > chars ? width - chars : 0, ' ');
  };
  // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), which is the number of
  // characters.
  auto charCount = [](const char* utf8) {
    std::size_t n = 0;
    for (const char* p = utf8; *p; ++p)
      if ((static_cast<unsigned char>(*p) & 0xC0) != 0x80) ++n;
    return n;
  };
  for (const auto& lang : languages) {
    for (int picture : lang.pictures) {
      Use(picture, true);
      for (int i = 0; i < 7; ++i) {  // 4 January 2026 was a Sunday
        // 4 to 10 January 2026 run Sunday to Saturday, in step with days[i].
        const std::string date = YmdToDateText(Ymd(2026, 1, 4 + i));
        const std::string name = DayName(date);
        // One byte per character in the code page, so the byte size is the padded width.
        EXPECT_EQ(name.size(), lang.dayWidth) << picture << " " << date;
        EXPECT_EQ(ToUtf8(lang.page, name), padded(lang.days[i], charCount(lang.days[i]), lang.dayWidth))
            << picture << " " << date;
      }
      for (int m = 1; m <= 12; ++m) {
        const std::string date = YmdToDateText(Ymd(2026, m, 15));
        const std::string name = MonthName(date);
        EXPECT_EQ(name.size(), lang.monthWidth) << picture << " " << date;
        EXPECT_EQ(ToUtf8(lang.page, name), padded(lang.months[m - 1], charCount(lang.months[m - 1]), lang.monthWidth))
            << picture << " " << date;
      }
      // A blank date names nothing: ten spaces for a day name and nine for a month name, whatever
      // the language's widths.
      EXPECT_EQ(DayName(BlankDateText(picture)), Spaces(10));
      EXPECT_EQ(MonthName(BlankDateText(picture)), Spaces(9));
    }
  }
  Use(5, true);
  // Seven letters padded with spaces to picture 5's day width of ten.
  EXPECT_EQ(DayName("01.01.2000"), "Samstag   ");
  Use(0, false);
  EXPECT_EQ(MonthName("13/01/26"), Spaces(9));  // no such month: nothing to name
}

// Fields are read in the picture's order, and the year is given as written, so 26 stays 26; blank
// fields give 0.
TEST_F(DateTest, DateFieldsAsWritten) {
  struct Case {
    int picture;
    bool century;
    const char* text;
    int month, day, year;
  };
  const Case cases[] = {
      {0, false, "12/24/26", 12, 24, 26},   {0, true, "12/24/2026", 12, 24, 2026}, {1, true, "2026.12.24", 12, 24, 2026},
      {5, false, "24.12.26", 12, 24, 26},   {0, false, "  /  /  ", 0, 0, 0},      {5, true, "  .  .    ", 0, 0, 0},
      {0, false, "1x/2y/3z", 1, 2, 3},  // malformed fields keep their leading digits
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Use(c.picture, c.century);
    EXPECT_EQ(MonthOfDate(c.text), c.month);
    EXPECT_EQ(DayOfDate(c.text), c.day);
    EXPECT_EQ(YearOfDate(c.text), c.year);
  }
}

// Without a fixture, this test restores the clock that SetClock returned.
TEST(DateClock, TodayAndSecondsComeFromTheProgramClock) {
  LocalDateTime now;
  now.year = 2026;
  now.month = 3;
  now.day = 14;
  now.dayOfWeek = 6;  // Saturday
  auto fixed = std::make_shared<FixedClock>(now);
  // 59999 thousandths: SecondsCounter truncates to 59, and one more makes 60.
  fixed->Advance(59'999);
  auto previous = SetClock(fixed);
  const TodayDate today = TodayParts();
  EXPECT_EQ(today.year, 2026);
  EXPECT_EQ(today.month, 3);
  EXPECT_EQ(today.day, 14);
  // The clock's Saturday is 6, but TodayParts numbers it 7, as DayOfWeekNo does.
  EXPECT_EQ(today.dayOfWeek, 7);
  EXPECT_EQ(SecondsCounter(), 59u);
  fixed->Advance(1);
  EXPECT_EQ(SecondsCounter(), 60u);
  SetClock(previous);
}

// Years divisible by 4 are leap years except centuries, which are leap only when divisible by 400.
TEST(DateLeapYear, GregorianRule) {
  for (int y : {1600, 2000, 2024, 1996, 4}) EXPECT_TRUE(LeapYear(y)) << y;
  for (int y : {1700, 1800, 1900, 2100, 2023, 2026}) EXPECT_FALSE(LeapYear(y)) << y;
}
