/*
 * Converts dates between three forms: the text of the current picture, the American order
 * MM/DD/YY(YY), and the stored eight characters YYYYMMDD. It also checks typed dates and gives
 * weekday and month names. Every conversion first brings the text to the American form with
 * DateTextToAmerican, then reads month, day and year at fixed 1-based positions (1, 4 and 7). The
 * shared settings DateFormat, CenturyOn and YearBase are read at each call, so a change to any of
 * them takes effect on the next conversion. SetDateFormat also copies the picture into the
 * platform's regional short-date format.
 */
#include "base/Dates.h"

#include <array>

#include "Clock.h"
#include "Regional.h"
#include "base/EngineState.h"
#include "base/Utilities.h"

namespace {

// Pictures are numbered 0 to 8. PictureOf turns any other number, such as -1 or 9, into 0, so
// every table below can be indexed safely.
constexpr int kPictures = 9;

int PictureOf(int format) { return format < 0 || format >= kPictures ? 0 : format; }

// Name widths per picture.
constexpr std::array<std::size_t, kPictures> kDayNameWidth = {9, 9, 9, 9, 8, 10, 9, 8, 11};
// Both width tables are indexed by picture. Fit pads or cuts each name to its width, so for
// picture 5 "Donnerstag" keeps all 10 characters.
constexpr std::array<std::size_t, kPictures> kMonthNameWidth = {9, 9, 9, 9, 9, 9, 10, 9, 8};

using DayNames = std::array<const char*, 7>;
using MonthNames = std::array<const char*, 12>;

// The names are OEM text: code page 437 for the Latin languages, 866 for Russian.
constexpr DayNames kEnglishDays = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
constexpr MonthNames kEnglishMonths = {"January", "February", "March",     "April",   "May",      "June",
                                       "July",    "August",   "September", "October", "November", "December"};
constexpr DayNames kItalianDays = {"Domenica", "Lunedi", "Martedi", "Mercoledi", "Giovedi", "Venerdi", "Sabato"};
constexpr MonthNames kItalianMonths = {"Gennaio", "Febbraio", "Marzo",     "Aprile",  "Maggio",   "Giugno",
                                       "Luglio",  "Agosto",   "Settembre", "Ottobre", "Novembre", "Dicembre"};
constexpr DayNames kFrenchDays = {"Dimanche", "Lundi", "Mardi", "Mercredi", "Jeudi", "Vendredi", "Samedi"};
constexpr MonthNames kFrenchMonths = {"Janvier", "F\x82vrier", "Mars",      "Avril",   "Mai",      "Juin",
                                      "Juillet", "Ao\x96t",    "Septembre", "Octobre", "Novembre", "D\x82" "cembre"};
constexpr DayNames kGermanDays = {"Sonntag", "Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag"};
constexpr MonthNames kGermanMonths = {"Januar", "Februar", "M\x84rz",    "April",   "Mai",      "Juni",
                                      "Juli",   "August",  "September", "Oktober", "November", "Dezember"};
constexpr DayNames kSpanishDays = {"Domingo", "Lunes", "Martes", "Miercoles", "Jueves", "Viernes", "Sabado"};
constexpr MonthNames kSpanishMonths = {"Enero", "Febrero", "Marzo",      "Abril",   "Mayo",      "Junio",
                                       "Julio", "Agosto",  "Septiembre", "Octubre", "Noviembre", "Diciembre"};
constexpr DayNames kRussianDays = {
    "\x82\xAE\xE1\xAA\xE0\xA5\xE1\xA5\xAD\xEC\xA5",  // Sunday
    "\x8F\xAE\xAD\xA5\xA4\xA5\xAB\xEC\xAD\xA8\xAA",  // Monday
    "\x82\xE2\xAE\xE0\xAD\xA8\xAA",                  // Tuesday
    "\x91\xE0\xA5\xA4\xA0",                          // Wednesday
    "\x97\xA5\xE2\xA2\xA5\xE0\xA3",                  // Thursday
    "\x8F\xEF\xE2\xAD\xA8\xE6\xA0",                  // Friday
    "\x91\xE3\xA1\xA1\xAE\xE2\xA0",                  // Saturday
};
constexpr MonthNames kRussianMonths = {
    "\x9F\xAD\xA2\xA0\xE0\xEC",          // January
    "\x94\xA5\xA2\xE0\xA0\xAB\xEC",      // February
    "\x8C\xA0\xE0\xE2",                  // March
    "\x80\xAF\xE0\xA5\xAB\xEC",          // April
    "\x8C\xA0\xA9",                      // May
    "\x88\xEE\xAD\xEC",                  // June
    "\x88\xEE\xAB\xEC",                  // July
    "\x80\xA2\xA3\xE3\xE1\xE2",          // August
    "\x91\xA5\xAD\xE2\xEF\xA1\xE0\xEC",  // September
    "\x8E\xAA\xE2\xEF\xA1\xE0\xEC",      // October
    "\x8D\xAE\xEF\xA1\xE0\xEC",          // November
    "\x84\xA5\xAA\xA0\xA1\xE0\xEC",      // December
};

// Pictures 4 and 7 share the French names. Pictures 0, 1 and 2 fall through to English.
const DayNames& DayNamesOf(int picture) {
  switch (picture) {
    case 3: return kItalianDays;
    case 4: case 7: return kFrenchDays;
    case 5: return kGermanDays;
    case 6: return kSpanishDays;
    case 8: return kRussianDays;
    default: return kEnglishDays;
  }
}

const MonthNames& MonthNamesOf(int picture) {
  switch (picture) {
    case 3: return kItalianMonths;
    case 4: case 7: return kFrenchMonths;
    case 5: return kGermanMonths;
    case 6: return kSpanishMonths;
    case 8: return kRussianMonths;
    default: return kEnglishMonths;
  }
}

// A name blank-padded or cut to exactly width characters.
std::string Fit(std::string_view name, std::size_t width) {
  // For example, "May" at width 9 becomes "May" plus six blanks, and "Donnerstag" at width 8
  // becomes "Donnerst".
  std::string s(name.substr(0, width));
  s.resize(width, ' ');
  return s;
}

// Characters from..from+count-1 (1-based), as far as s reaches.
std::string_view Mid(std::string_view s, std::size_t from, std::size_t count = std::string_view::npos) {
  // With from equal to 0, the unsigned from - 1 wraps to the largest size_t, so the result is
  // empty. For example, Mid("12/31/99", 7) gives "99".
  return from - 1 >= s.size() ? std::string_view() : s.substr(from - 1, count);
}

// Four blanks while CenturyOn is set, two otherwise, matching the number of year digits the
// picture holds.
std::string YearBlanks() { return CenturyOn ? "    " : "  "; }

void CutAtNul(std::string& d) {
  // Whatever follows an embedded NUL is dropped before the text is split.
  if (const auto p = d.find('\0'); p != std::string::npos) d.resize(p);
}

// A date part: blanks around it removed, at most 4 characters.
std::string CleanPart(std::string_view part) { return AllTrim(part).substr(0, 4); }

std::string PadTwo(std::string part) {
  // "5" becomes "05" and "" becomes "00". Parts of two or more characters are left unchanged.
  if (part.size() < 2) part.insert(0, 2 - part.size(), '0');
  return part;
}

// Splits d at the first two separators into three cleaned parts.
std::array<std::string, 3> SplitDate(std::string_view d, char sep) {
  std::array<std::string, 3> parts;
  // With fewer than two separators the missing parts stay empty. Everything after the second
  // separator goes to the third part, so "1/2/3/4" yields "1", "2" and "3/4", which CleanPart then
  // cuts to four characters.
  for (std::size_t i = 0; i < 2; ++i) {
    const auto p = d.find(sep);
    parts[i] = CleanPart(d.substr(0, p));
    d = p == std::string_view::npos ? std::string_view() : d.substr(p + 1);
  }
  parts[2] = CleanPart(d);
  return parts;
}

bool AllEmpty(const std::array<std::string, 3>& parts) {
  return parts[0].empty() && parts[1].empty() && parts[2].empty();
}

std::string American(std::string_view d) {
  std::string t(d);
  DateTextToAmerican(t);
  return t;
}

bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

int IntOf(std::string_view s) { return static_cast<int>(TextToInt(s)); }

// Right-trimming makes both "  /  /  " and "  /  /    " compare equal, whatever CenturyOn says.
bool IsBlankAmerican(std::string_view american) { return RTrimStr(american) == "  /  /"; }

}  // namespace

void SetDateFormat(int format) {
  // CenturyOn is read only now: if it changes later, the regional format keeps the old year length
  // until this function is called again.
  DateFormat = static_cast<std::uint8_t>(PictureOf(format));
  const std::string y = CenturyOn ? "yyyy" : "yy";
  auto& regional = Regional();
  // Pictures 4 to 8 all share the day.month.year layout with '.' as separator.
  switch (PictureOf(DateFormat)) {
    case 0: regional.shortDateFormat = "MM/dd/" + y; regional.dateSeparator = '/'; break;
    case 1: regional.shortDateFormat = y + ".MM.dd"; regional.dateSeparator = '.'; break;
    case 2: regional.shortDateFormat = "dd/MM/" + y; regional.dateSeparator = '/'; break;
    case 3: regional.shortDateFormat = "dd-MM-" + y; regional.dateSeparator = '-'; break;
    default: regional.shortDateFormat = "dd.MM." + y; regional.dateSeparator = '.'; break;
  }
}

std::string BlankDateText(int format) {
  switch (PictureOf(format)) {
    // Pictures 0 and 2 share the slashed blank picture; pictures 4 to 8 use dots.
    case 0: case 2: return "  /  /" + YearBlanks();
    case 1: return YearBlanks() + ".  .  ";
    case 3: return "  -  -" + YearBlanks();
    default: return "  .  ." + YearBlanks();
  }
}

// Example with YearBase 1954: the century is 1900 and the cut is 54, so "60" gives 1900 and "30"
// gives 2000, which places it at 2030.
int CenturyOf(std::string_view yy) {
  const int year = IntOf(yy);
  const int century = YearBase / 100 * 100;
  return year >= YearBase % 100 ? century : century + 100;
}

// For example, a century of 2000 gives "20".
std::string CenturyDigits(std::string_view yy) { return std::to_string(CenturyOf(yy)).substr(0, 2); }

// With CenturyOn set: "24" gets its century digits from the window, while "5" and "123" get only
// zeros ("0005", "0123"), because only a two-character year is placed in the window.
std::string ExpandYear(std::string_view y) {
  std::string year(y);
  if (!CenturyOn) return year;
  if (year.size() == 2) year.insert(0, CenturyDigits(year));
  if (year.size() < 4) year.insert(0, 4 - year.size(), '0');
  return year;
}

void DateTextToAmerican(std::string& d) {
  char sep = 0;
  // The first of '/', '-' and '.' found in the text is taken as separator. A text containing none
  // of them is returned untouched.
  for (char c : {'/', '-', '.'}) {
    if (d.find(c) != std::string::npos) {
      sep = c;
      break;
    }
  }
  if (sep == 0) return;
  CutAtNul(d);
  auto parts = SplitDate(d, sep);
  // A date with all three parts blank becomes the blank American picture, so later checks can
  // compare it with BlankDateText(0).
  if (AllEmpty(parts)) {
    d = BlankDateText(0);
    return;
  }
  for (auto& p : parts) p = PadTwo(std::move(p));
  // Picture 0 is already in month/day/year order. Picture 1 is year.month.day, so its year is part
  // 0. Pictures 2 to 8 are day-first, so day and month swap. Example: picture 5, "31.12.99"
  // becomes "12/31/99".
  switch (PictureOf(DateFormat)) {
    case 0: d = parts[0] + "/" + parts[1] + "/" + ExpandYear(parts[2]); break;
    case 1: d = parts[1] + "/" + parts[2] + "/" + ExpandYear(parts[0]); break;
    default: d = parts[1] + "/" + parts[0] + "/" + ExpandYear(parts[2]); break;
  }
  // MM/DD/YYYY is 10 characters, so anything longer (from an overlong year part) is cut to that
  // length.
  if (d.size() > 10) d.resize(10);
}

// Expects month/day/year separated by '/', as DateTextToAmerican and YmdToDateText produce it.
void AmericanToDateText(std::string& d) {
  CutAtNul(d);
  auto parts = SplitDate(d, '/');
  if (AllEmpty(parts)) {
    // A blank American date becomes the blank picture of the current format, not the American one.
    d = BlankDateText(DateFormat);
    return;
  }
  for (auto& p : parts) p = PadTwo(std::move(p));
  const std::string& month = parts[0];
  const std::string& day = parts[1];
  const std::string year = ExpandYear(parts[2]);
  switch (PictureOf(DateFormat)) {
    case 0: d = month + "/" + day + "/" + year; break;
    case 1: d = year + "." + month + "." + day; break;
    case 2: d = day + "/" + month + "/" + year; break;
    case 3: d = day + "-" + month + "-" + year; break;
    default: d = day + "." + month + "." + year; break;
  }
  if (d.size() > 10) d.resize(10);
}

bool ValidDateText(std::string& d) {
  // The typed text is trimmed, cut to 10 characters and put in American order. In that step PadTwo
  // has already turned "1/2/99" into "01/02/99".
  std::string t = AllTrim(d).substr(0, 10);
  DateTextToAmerican(t);
  if (t != BlankDateText(0)) {
    // Only the shapes MM/DD/YY and MM/DD/YYYY get through, with the slashes at positions 3 and 6.
    if ((t.size() != 8 && t.size() != 10) || t[2] != '/' || t[5] != '/') return false;
    const std::string_view yearText = Mid(t, 7), monthText = Mid(t, 1, 2), dayText = Mid(t, 4, 2);
    if (!AllDigits(yearText) || !AllDigits(monthText) || !AllDigits(dayText)) return false;
    const int month = IntOf(monthText), day = IntOf(dayText);
    int year = IntOf(yearText);
    // A two-digit year is placed in the window before the leap test, so "02/29/00" is judged as
    // 1900 or 2000 depending on YearBase.
    if (yearText.size() == 2) year += CenturyOf(yearText);
    if (month < 1 || month > 12 || day < 1 || day > 31) return false;
    if (month == 2 && (day > 29 || (day == 29 && !LeapYear(year)))) return false;
    if (day == 31 && (month == 4 || month == 6 || month == 9 || month == 11)) return false;
    // While CenturyOn is off, a four-digit year keeps only its last two digits: "12/31/1999"
    // becomes "12/31/99".
    if (t.size() == 10 && !CenturyOn) t.erase(6, 2);
  }
  // d is written only on success. Each early false return leaves the caller's text exactly as
  // typed.
  if (DateFormat != 0) AmericanToDateText(t);
  d = t;
  return true;
}

std::string DateTextToYmd(std::string_view d) {
  const std::string t = American(d);
  // A blank date is stored blank, not with century digits in front of blanks.
  if (IsBlankAmerican(t)) return std::string(8, ' ');
  // The year is read from position 7. With a window starting in 1900, "12/31/99" gives "1999" and
  // then "19991231".
  std::string year(Mid(t, 7, 4));
  if (year.size() < 4) year.insert(0, CenturyDigits(year));
  std::string ymd = year + std::string(Mid(t, 1, 2)) + std::string(Mid(t, 4, 2));
  ymd.resize(8, ' ');
  return ymd.substr(0, 8);
}

std::string YmdToDateText(std::string_view s) {
  // "20240315" becomes "03/15/2024" while CenturyOn is set and "03/15/24" otherwise. The result is
  // then put into the current picture.
  std::string d = std::string(Mid(s, 5, 2)) + "/" + std::string(Mid(s, 7, 2)) + "/" +
                  std::string(CenturyOn ? Mid(s, 1, 4) : Mid(s, 3, 2));
  AmericanToDateText(d);
  return d;
}

int DayOfWeekNo(std::string_view d) {
  const std::string t = American(d);
  int month = IntOf(Mid(t, 1, 2));
  const int day = IntOf(Mid(t, 4, 2));
  int year;
  // An 8-character American text has a two-digit year, which is placed in the window. Otherwise
  // four year digits are read.
  if (t.size() == 8) {
    year = IntOf(Mid(t, 7, 2)) + CenturyOf(Mid(t, 7, 2));
  } else {
    year = IntOf(Mid(t, 7, 4));
  }
  // The weekday is computed with Zeller's congruence: a is the year within its century, c the
  // century. January and February count as months 13 and 14 of the previous year.
  int a = year % 100;
  int c = year / 100;
  if (month < 3) {
    month += 12;
    // January of a year ending in 00, such as 2000, belongs to 1999: a becomes 99 and c drops by
    // one.
    if (a == 0) {
      a = 99;
      --c;
    } else {
      --a;
    }
  }
  // Example: March 15 2024 gives 15 + 10 + 24 + 6 + 5 - 40 = 20, and 20 % 7 is 6, which is Friday
  // in the numbering where 1 is Sunday.
  int h = (day + (26 * month + 26) / 10 + a + a / 4 + c / 4 - 2 * c) % 7;
  // The -2*c term can make the sum negative, and % in C++ then yields a negative result, so 7 is
  // added to bring h into 0 to 6.
  if (h < 0) h += 7;
  // Zeller's 0 means Saturday, so it maps to 7, giving 1 = Sunday through 7 = Saturday.
  return h == 0 ? 7 : h;
}

std::string DayName(std::string_view d) {
  // A blank date gives 10 blanks, whatever the picture's name width.
  if (IsBlankAmerican(American(d))) return std::string(10, ' ');
  const int picture = PictureOf(DateFormat);
  // DayOfWeekNo is in 1 to 7, so subtracting 1 gives an index of 0 to 6.
  return Fit(DayNamesOf(picture)[static_cast<std::size_t>(DayOfWeekNo(d) - 1)], kDayNameWidth[picture]);
}

std::string MonthName(std::string_view d) {
  std::string blanks(9, ' ');
  const std::string t = American(d);
  if (IsBlankAmerican(t)) return blanks;
  const int month = IntOf(Mid(t, 1, 2));
  // Not a month at all: nothing to name.
  if (month < 1 || month > 12) return blanks;
  const int picture = PictureOf(DateFormat);
  return Fit(MonthNamesOf(picture)[static_cast<std::size_t>(month - 1)], kMonthNameWidth[picture]);
}

int MonthOfDate(std::string_view d) { return IntOf(Mid(American(d), 1, 2)); }
int DayOfDate(std::string_view d) { return IntOf(Mid(American(d), 4, 2)); }
// Everything from position 7 on is read, so the year comes back as written: 99 or 1999.
int YearOfDate(std::string_view d) { return IntOf(Mid(American(d), 7)); }

TodayDate TodayParts() {
  const LocalDateTime now = CurrentClock().Now();
  // The clock's weekday is shifted up by one to match the 1 = Sunday to 7 = Saturday numbering of
  // TodayDate.
  return {now.year, now.month, now.day, now.dayOfWeek + 1};
}

FileDateTime FileDateParts(std::int64_t epochSeconds) {
  const LocalDateTime t = LocalTimeOf(epochSeconds);
  return {t.year, t.month, t.day, t.hour, t.minute, t.second};
}

// Integer division drops the part of a second still under way.
std::uint64_t SecondsCounter() { return CurrentClock().TickMs() / 1000; }

// Gregorian rule: 2000 and 2024 are leap years, 1900 is not.
bool LeapYear(int year) { return year % 400 == 0 || (year % 4 == 0 && year % 100 != 0); }
