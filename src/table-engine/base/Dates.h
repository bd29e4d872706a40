#pragma once
// Date pictures and date functions of the engine.
//
// A date text is what the user sees: month, day and year in the order and with
// the separator of the current picture (DateFormat), the year with two digits,
// or four while CenturyOn is set; at most 10 characters. Tables store dates as
// the eight digits YYYYMMDD. Internally dates pass through the American order
// MM/DD/YY. Two-digit years lie in the hundred-year window that starts at
// YearBase. None of these routines reports errors.
#include <cstdint>
#include <string>
#include <string_view>

// Sets the date picture (0..8; anything else counts as 0) and rewrites the
// platform's short date format and date separator to match it, so the rest of
// the program shows dates in the engine's picture.
void SetDateFormat(int format);

// The picture with blanks in place of its digits ("  /  /  ", "    .  .  "...).
std::string BlankDateText(int format);

// The century, as a year (1900, 2000...), of a two-digit year in the window.
int CenturyOf(std::string_view yy);
// The first two digits of that year ("19", "20").
std::string CenturyDigits(std::string_view yy);
// With CenturyOn: a two-character year gets its century digits, and any year
// is then padded with leading "0" to four characters. Without: unchanged.
std::string ExpandYear(std::string_view y);

// Date text of the current picture -> American MM/DD/YY(YY) and back.
void DateTextToAmerican(std::string& d);
void AmericanToDateText(std::string& d);

// Checks a typed date and, when it is valid (or blank), normalises it into the
// current picture; an invalid date is left as it was.
bool ValidDateText(std::string& d);

// Date text <-> the stored eight characters YYYYMMDD. A blank date is stored
// as eight blanks.
std::string DateTextToYmd(std::string_view d);
std::string YmdToDateText(std::string_view s);

// 1 = Sunday .. 7 = Saturday.
int DayOfWeekNo(std::string_view d);
// Day and month names of the current picture, 8-bit OEM text padded to the
// picture's widths; blanks for a blank date.
std::string DayName(std::string_view d);
std::string MonthName(std::string_view d);
// Fields of a date text; 0 where the field is blank or not a number. The year
// is as written (two digits while CenturyOn is off).
int MonthOfDate(std::string_view d);
int DayOfDate(std::string_view d);
int YearOfDate(std::string_view d);

struct TodayDate {
  int year = 0, month = 0, day = 0;
  int dayOfWeek = 0;  // 1 = Sunday .. 7 = Saturday
};
// Today's date by the program's clock.
TodayDate TodayParts();

struct FileDateTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
// Local date and time of a file time stamp given in seconds since the epoch.
FileDateTime FileDateParts(std::int64_t epochSeconds);

// Whole seconds of the millisecond tick counter.
std::uint64_t SecondsCounter();

bool LeapYear(int year);
