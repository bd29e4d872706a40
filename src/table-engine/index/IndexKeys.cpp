/*
 * Implements the key forms, date conversions, text helpers and pooled block rings declared in the
 * header. Numeric text is packed digit by digit into a NumericKey, whose exponent and digit-count
 * bytes let CompareNumKeys order numbers without unpacking them; date keys are raw doubles
 * compared by value. Dates pass through Julian day numbers: JulianFromYMD builds one from
 * DayOfYear and DaysBeforeYear, SplitJulian reverses it, and the DTOS, DTOC and CTOD texts are
 * read and written around those two. Each pooled block carries a hidden header with its ring
 * links, so the ring calls take data pointers only, and a block leaves its ring before PoolFree.
 */
#include "index/IndexKeys.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/EngineState.h"
#include "base/Utilities.h"
#include "base/Dates.h"

// ---------------------------------------------------------------- keys

namespace {

constexpr std::uint8_t kZeroExponent = 0x34;
constexpr std::uint8_t kSignBit = 0x80;
constexpr int kMaxKeyDigits = 20;
constexpr int kMinKeyDigits = 10;
constexpr std::size_t kMaxFixedText = 50;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Bits 2..6 of the sign byte hold how many digits are stored, 0 for the number zero.
int DigitCount(const std::uint8_t* key) { return (key[1] >> 2) & 0x1F; }

}  // namespace

int CompareFloatKeys(const void* a, const void* b) {
  double x = 0;
  double y = 0;
  // Keys sit at arbitrary offsets inside pages, so they are copied out rather than read through a
  // double pointer.
  std::memcpy(&x, a, sizeof x);
  std::memcpy(&y, b, sizeof y);
  if (x == y) return 0;
  return x > y ? 1 : -1;
}

int CompareNumKeys(const void* a, const void* b) {
  const auto* ka = static_cast<const std::uint8_t*>(a);
  const auto* kb = static_cast<const std::uint8_t*>(b);
  const int signA = (ka[1] & kSignBit) ? -1 : 1;
  const int signB = (kb[1] & kSignBit) ? -1 : 1;
  // Differing signs decide at once: a positive a returns 1 and a negative a returns -1.
  if (signA != signB) return signA;
  const int countA = DigitCount(ka);
  const int countB = DigitCount(kb);
  // A zero key has no digits, and its exponent is taken as 0 instead of its stored byte.
  const int expA = countA != 0 ? ka[0] : 0;
  const int expB = countB != 0 ? kb[0] : 0;
  // For negatives a larger exponent means a smaller number, so the result is flipped by the sign.
  if (expA != expB) return expA < expB ? -signA : signA;
  // Enough packed bytes to cover the longer digit run: counts 10 and 12 compare 6 bytes. The
  // shorter key's unused nibbles are zero.
  const auto bytes = static_cast<std::uint16_t>((std::max(countA, countB) + 1) / 2);
  // Digits of negative numbers compare in reverse, so the operands are exchanged.
  return signA > 0 ? CompareBytes(ka + 2, kb + 2, bytes) : CompareBytes(kb + 2, ka + 2, bytes);
}

void NumKeyFromText(NumericKey& key, std::string_view text, std::size_t length, int decimals) {
  key.fill(0);
  // Only the first `length` characters are read, and never past the text's end.
  const std::string_view t = text.substr(0, std::min(length, text.size()));
  std::size_t i = 0;
  // Gives NUL past the end, so the single-character tests below need no bounds check.
  auto at = [&](std::size_t k) { return k < t.size() ? t[k] : '\0'; };
  while (i < t.size() && t[i] == ' ') ++i;
  if (at(i) == '+') {
    ++i;
  } else if (at(i) == '-') {
    key[1] |= kSignBit;
    ++i;
  }
  while (i < t.size() && (t[i] == ' ' || t[i] == '0')) ++i;
  key[0] = kZeroExponent;
  bool point = false;
  if (at(i) == '.') {
    point = true;
    ++i;
    int zeros = 0;
    while (i < t.size() && t[i] == '0') {
      ++zeros;
      ++i;
    }
    // Zeros running to the end of the text are the number zero.
    if (i < t.size()) key[0] = static_cast<std::uint8_t>(key[0] - zeros);
  }
  int stored = 0;
  int trailingZeros = 0;
  for (; i < t.size(); ++i) {
    const char c = t[i];
    if (IsDigit(c)) {
      if (stored == kMaxKeyDigits) break;
      const auto digit = static_cast<std::uint8_t>(c - '0');
      // Even-numbered digits go to the high nibble and odd ones to the low nibble of the same
      // byte.
      std::uint8_t& byte = key[2 + static_cast<std::size_t>(stored / 2)];
      byte = static_cast<std::uint8_t>(byte | ((stored % 2 == 0) ? digit << 4 : digit));
      ++stored;
      // Each digit before the point raises the exponent: "12.5" leaves key[0] at 0x36 with digits
      // 1, 2 and 5 stored.
      if (!point) ++key[0];
      // Counts the zeros that end the stored digits, so they can be dropped from the digit count
      // below.
      trailingZeros = (c == '0') ? trailingZeros + 1 : 0;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  key[1] |= 0x01;
  int minimum = kMinKeyDigits;
  // With a point, decimals above the trailing-zero count keep those zeros and skip the widening:
  // "1.50" with decimals 2 stores 3 digits, while with decimals 0 it counts 2 digits, widened to
  // 10.
  if (point && decimals > trailingZeros) {
    minimum = 0;
    trailingZeros = 0;
  }
  int significant = stored - trailingZeros;
  if (significant != 0 && significant < minimum) significant = minimum;
  if (significant > kMaxKeyDigits) significant = kMaxKeyDigits;
  if (significant == 0) {
    // A zero value drops any sign, so "-0" packs the same as "0".
    key[1] &= static_cast<std::uint8_t>(~kSignBit);
  } else {
    key[1] = static_cast<std::uint8_t>(key[1] | (significant << 2));
  }
}

void NumKeyFromFloat(NumericKey& key, int decimals, double value) {
  // Negative decimals are treated as 0.
  std::string text = FloatToText(0, std::max(decimals, 0), value);
  // Keys are written with a point whatever the national decimal character.
  if (DecimalChar != '.') std::replace(text.begin(), text.end(), DecimalChar, '.');
  if (text.size() > kMaxFixedText) text.resize(kMaxFixedText);
  NumKeyFromText(key, text, text.size(), decimals);
}

// ---------------------------------------------------------------- dates

namespace {

constexpr std::int64_t kJulianOffset = 1721425;  // the Julian day before 1 January 1
constexpr int kDaysBeforeMonth[13] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};
const std::string kBlankDtos(8, ' ');

int YearLength(int year) { return IsLeapYear(year) ? 366 : 365; }

struct Ymd {
  int year = 0, month = 0, day = 0;
};

bool InRange(double julian) { return julian >= FirstJulianDay && julian <= LastJulianDay; }

// The calendar date of a Julian day number in the valid range.
Ymd SplitJulian(double julian) {
  // The fraction of the day number is dropped; n counts days from 1 January of year 1, which gives
  // 1.
  std::int64_t n = static_cast<std::int64_t>(std::trunc(julian)) - kJulianOffset;
  // Dividing by 366 gives a year at or below the date's year, so n stays positive and the loop
  // only walks forward.
  int year = static_cast<int>(std::max<std::int64_t>(1, n / 366));
  n -= DaysBeforeYear(year);
  while (n > YearLength(year)) {
    n -= YearLength(year);
    ++year;
  }
  const TMonthDay md = MonthDayOfYear(static_cast<int>(n), IsLeapYear(year));
  return {year, md.Month, md.Day};
}

// A decimal number written with digits only (blanks around it allowed);
// -1 for anything else.
int PartNumber(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  // More than six characters are rejected, which keeps v well inside an int.
  if (s.empty() || s.size() > 6) return -1;
  int v = 0;
  for (char c : s) {
    if (!IsDigit(c)) return -1;
    v = v * 10 + (c - '0');
  }
  return v;
}

std::string_view Part(std::string_view s, std::size_t from, std::size_t count) {
  // A start past the end gives an empty view, which PartNumber turns into -1.
  return from < s.size() ? s.substr(from, count) : std::string_view();
}

// The text in American order with a four-digit year (MM/DD/YYYY), read with
// the century forced on.
std::string AmericanWithCentury(std::string_view text) {
  std::string d(text.substr(0, 10));
  const bool century = CenturyOn;
  // DateTextToAmerican reads CenturyOn; it is switched on so the year lands at positions 6..9,
  // then the caller's setting is put back.
  CenturyOn = true;
  DateTextToAmerican(d);
  CenturyOn = century;
  return d;
}

}  // namespace

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

std::int64_t DaysBeforeYear(int year) {
  if (year < 2) return 0;
  const std::int64_t y = year - 1;
  // Leap days of the earlier years: 1999 years before 2000 give 1999*365 + 499 + 4 - 19 = 730120.
  return y * 365 + y / 4 + y / 400 - y / 100;
}

int DayOfYear(int year, int month, int day) {
  if (year < 0 || month < 1 || month > 12 || day <= 0) return -1;
  const bool leap = IsLeapYear(year);
  // Month length from the cumulative table, plus one for February in a leap year.
  int length = kDaysBeforeMonth[month] - kDaysBeforeMonth[month - 1];
  if (month == 2 && leap) ++length;
  if (day > length) return -1;
  // Days after February move up by one in a leap year: 1 March 2000 gives 59 + 1 + 1 = 61.
  return kDaysBeforeMonth[month - 1] + day + ((leap && month > 2) ? 1 : 0);
}

TMonthDay MonthDayOfYear(int n, bool leap) {
  if (leap) {
    // Day 60 of a leap year is 29 February; later days drop by one so the common-year table
    // serves.
    if (n == 60) return {2, 29};
    if (n > 60) --n;
  }
  int month = 1;
  while (month < 12 && n > kDaysBeforeMonth[month]) ++month;
  return {month, n - kDaysBeforeMonth[month - 1]};
}

double JulianFromYMD(int year, int month, int day) {
  const int n = DayOfYear(year, month, day);
  // Any part that PartNumber rejected arrives as -1 and fails DayOfYear's checks here.
  if (n == -1) return BlankDateValue;
  // 1 January of year 1 gives 1 + 0 + 1721425 = 1721426, the first valid day.
  return static_cast<double>(n + DaysBeforeYear(year) + kJulianOffset);
}

double DtosToJulian(std::string_view ymd) {
  ymd = ymd.substr(0, std::min<std::size_t>(8, ymd.size()));
  // Compared after cutting to 8 characters, so eight blanks followed by anything still count as
  // blank.
  if (ymd == kBlankDtos) return BlankDateValue;
  const int year = PartNumber(Part(ymd, 0, 4));
  const int month = PartNumber(Part(ymd, 4, 2));
  const int day = PartNumber(Part(ymd, 6, 2));
  return JulianFromYMD(year, month, day);
}

std::string JulianToDtos(double julian) {
  if (!InRange(julian)) return kBlankDtos;
  const Ymd d = SplitJulian(julian);
  return ZeroPadInt(d.year, 4) + ZeroPadInt(d.month, 2) + ZeroPadInt(d.day, 2);
}

std::string JulianToDateText(double julian) {
  const bool valid = InRange(julian);
  std::string yy;
  std::string mm = "  ";
  std::string dd = "  ";
  if (valid) {
    const Ymd d = SplitJulian(julian);
    yy = CenturyOn ? ZeroPadInt(d.year, 4) : ZeroPadInt(d.year % 100, 2);
    mm = ZeroPadInt(d.month, 2);
    dd = ZeroPadInt(d.day, 2);
  } else {
    // An invalid date keeps the separators with blank parts of the usual widths.
    yy.assign(CenturyOn ? 4 : 2, ' ');
  }
  switch (DateFormat) {
    case 1: return yy + "." + mm + "." + dd;
    case 2:
    case 8: return dd + "/" + mm + "/" + yy;
    case 3: return dd + "-" + mm + "-" + yy;
    case 4:
    case 5:
    case 6:
    case 7: return dd + "." + mm + "." + yy;
    default: return mm + "/" + dd + "/" + yy;
  }
}

double CtodToJulian(std::string_view text) {
  const std::string d = AmericanWithCentury(text);
  return JulianFromYMD(PartNumber(Part(d, 6, 4)), PartNumber(Part(d, 0, 2)), PartNumber(Part(d, 3, 2)));
}

std::string DateTextToDtos(std::string_view text) {
  const std::string d = AmericanWithCentury(text);
  // Parts that are not numbers become 0, so a blank date text becomes "00000000" and then eight
  // blanks.
  auto number = [](std::string_view s) { return std::max(0, PartNumber(s)); };
  std::string ymd = ZeroPadInt(number(Part(d, 6, 4)), 4) + ZeroPadInt(number(Part(d, 0, 2)), 2) +
                    ZeroPadInt(number(Part(d, 3, 2)), 2);
  return ymd == "00000000" ? kBlankDtos : ymd;
}

// ---------------------------------------------------------------- text helpers

std::string Soundex(std::string_view text) {
  //                              ABCDEFGHIJKLMNOPQRSTUVWXYZ
  static constexpr char kCodes[] = "01230120022455012623010202";
  // At most 100 characters are read; lower case is raised so the letter table index stays in
  // range.
  const std::string s = UpperAscii(text.substr(0, std::min<std::size_t>(100, text.size())));
  std::string result = "0000";
  if (s.empty()) return result;
  result[0] = s[0];
  // A first character outside A..Z starts with code '0', so the next letter's code is never merged
  // with it.
  char last = IsUpperLetter(s[0]) ? kCodes[s[0] - 'A'] : '0';
  std::size_t set = 1;
  for (std::size_t i = 1; i < s.size() && set < 4; ++i) {
    if (!IsUpperLetter(s[i])) continue;
    const char code = kCodes[s[i] - 'A'];
    // A letter whose code repeats the previous letter's is skipped; a '0' letter resets last, so
    // the same code after it counts again.
    if (code != last && code != '0') result[set++] = code;
    last = code;
  }
  return result;
}

std::string ZeroPadInt(std::int64_t value, int width) {
  // Only the low 16 bits are written: 7 with width 2 gives "07".
  const auto v = static_cast<std::uint16_t>(static_cast<std::uint64_t>(value) & 0xFFFF);
  std::string s = std::to_string(v);
  if (width > 0 && s.size() < static_cast<std::size_t>(width)) s.insert(0, static_cast<std::size_t>(width) - s.size(), '0');
  return s;
}

std::string UpperAscii(std::string_view s) {
  std::string r(s);
  for (char& c : r) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return r;
}

bool IsUpperLetter(char c) { return c >= 'A' && c <= 'Z'; }

void ReverseBytes(void* p, std::size_t n) {
  auto* b = static_cast<std::uint8_t*>(p);
  std::reverse(b, b + n);
}

void RotateBytes(void* p, std::size_t m, std::size_t n) {
  if (m == 0 || n == 0) return;
  auto* b = static_cast<std::uint8_t*>(p);
  ReverseBytes(b, m);
  ReverseBytes(b + m, n);
  // Three reversals exchange the runs in place: "ABcde" with m 2 and n 3 becomes "BAedc", then
  // "cdeAB".
  ReverseBytes(b, m + n);
}

std::string StrFromZ(const char* p, std::size_t n) {
  if (p == nullptr) return {};
  std::size_t len = 0;
  while (len < n && p[len] != '\0') ++len;
  return std::string(p, len);
}

void ZFromStr(char* buffer, std::string_view s) {
  std::memcpy(buffer, s.data(), s.size());
  buffer[s.size()] = '\0';
}

std::size_t StrLenZ(const char* p) { return p == nullptr ? 0 : std::strlen(p); }

char* StrCopyZ(char* dst, const char* src) { return std::strcpy(dst, src); }

// ---------------------------------------------------------------- pooled blocks

namespace {

// Placed in front of each block's data; prev and next link blocks by header addresses.
struct RingHeader {
  RingHeader* prev;
  RingHeader* next;
  std::uint16_t size;  // data bytes
};
// The data starts after the header, aligned for any type.
constexpr std::size_t kHeaderSize =
    (sizeof(RingHeader) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) * alignof(std::max_align_t);

RingHeader* HeaderOf(const void* data) {
  return reinterpret_cast<RingHeader*>(const_cast<char*>(static_cast<const char*>(data)) - kHeaderSize);
}
void* DataOf(RingHeader* h) { return reinterpret_cast<char*>(h) + kHeaderSize; }

}  // namespace

void* PoolAlloc(void*& ring, std::uint16_t size) {
  const std::size_t total = std::size_t{size} + kHeaderSize;
  // Returns null rather than allocating an oversized block.
  if (total >= 0x7FFFFFFF) return nullptr;
  void* raw = ::operator new(total);
  // Zeroing covers the header too; RingPush then sets the links.
  std::memset(raw, 0, total);
  auto* h = static_cast<RingHeader*>(raw);
  h->size = size;
  void* data = DataOf(h);
  RingPush(ring, data);
  return data;
}

void PoolFree(void* block) {
  // The allocation began at the header, so that address is the one released.
  if (block != nullptr) ::operator delete(HeaderOf(block));
}

std::uint16_t PoolBlockSize(const void* block) { return block == nullptr ? 0 : HeaderOf(block)->size; }

void RingPush(void*& ring, void* block) {
  RingHeader* b = HeaderOf(block);
  if (ring == nullptr) {
    b->prev = b;
    b->next = b;
  } else {
    RingHeader* head = HeaderOf(ring);
    b->next = head;
    // The new block goes between the old head and its predecessor, so following prev from the head
    // reaches the earliest block first.
    b->prev = head->prev;
    head->prev->next = b;
    head->prev = b;
  }
  ring = block;
}

void* RingPop(void*& ring) {
  if (ring == nullptr) return nullptr;
  void* block = ring;
  RingHeader* head = HeaderOf(block);
  if (head->next == head) {
    ring = nullptr;
  } else {
    head->prev->next = head->next;
    head->next->prev = head->prev;
    // The block pushed just before the old head becomes the head, so pops run newest first.
    ring = DataOf(head->next);
  }
  // A popped block links to itself, so it can be pushed into another ring or freed.
  head->prev = head->next = head;
  return block;
}

void* RingNext(void* ring, void* block) {
  if (ring == nullptr) return nullptr;
  // Starting the walk: the head's predecessor is the block pushed first.
  if (block == nullptr) return DataOf(HeaderOf(ring)->prev);
  // The head is the last block of the walk.
  if (block == ring) return nullptr;
  return DataOf(HeaderOf(block)->prev);
}
