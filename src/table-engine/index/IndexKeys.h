#pragma once
// The primitives that the production index and the expression evaluator
// share: the three key forms of an index entry and their comparators, dates
// as Julian day numbers and the date texts of DTOS, DTOC and CTOD, the
// SOUNDEX code, a few byte and text helpers, and rings of pooled blocks.
//
// Key forms: "C" keys are the key text's bytes compared by CompareBytes over
// the tag's key length; "N" and "F" keys are a 12-byte NumericKey compared by
// CompareNumKeys; "D" keys are a 64-bit float holding the Julian day number,
// compared by CompareFloatKeys. A descending tag calls the same comparator
// with its operands exchanged.
//
// Dates are Julian day numbers of the proleptic Gregorian calendar held in
// 64-bit floats: 1 January of year 1 is 1721426, 31 December 9999 is 5373484.
// BlankDateValue stands for a blank or invalid date.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// ---------------------------------------------------------------- keys

// Packed decimal: byte 0 the exponent (0x34 plus the count of integer
// digits, or minus the count of zeros after the point of a value below 1);
// byte 1 the sign (bit 7, set when negative), the digit count (bits 2..6)
// and bit 0 always set; bytes 2..11 up to 20 digits, two per byte, the first
// in the high nibble. Zero is 34 01 and ten zero bytes.
using NumericKey = std::array<std::uint8_t, 12>;
inline constexpr std::size_t NumericKeySize = 12;
inline constexpr std::size_t DateKeySize = 8;
inline constexpr std::size_t MaxCharKeySize = 100;

// 0 when the first n bytes are equal, else a[i] - b[i] of the first
// differing pair (bytes unsigned). Inline, as index building and seeks call
// it for every comparison.
inline int CompareBytes(const void* a, const void* b, std::uint16_t n) {
  const auto* pa = static_cast<const std::uint8_t*>(a);
  const auto* pb = static_cast<const std::uint8_t*>(b);
  std::size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    // Eight bytes at a time: the lowest differing bit of a little-endian
    // word lies in the first differing byte.
    for (; i + 8 <= n; i += 8) {
      std::uint64_t x = 0;
      std::uint64_t y = 0;
      std::memcpy(&x, pa + i, 8);
      std::memcpy(&y, pb + i, 8);
      if (x != y) {
        i += static_cast<std::size_t>(std::countr_zero(x ^ y)) / 8;
        return int{pa[i]} - int{pb[i]};
      }
    }
  }
  for (; i < n; ++i) {
    if (pa[i] != pb[i]) return int{pa[i]} - int{pb[i]};
  }
  return 0;
}
// Two 8-byte date keys (64-bit floats): 0 equal, 1 when a > b, else -1.
int CompareFloatKeys(const void* a, const void* b);
// Two 12-byte numeric keys: negative, 0 or positive as the numbers compare.
int CompareNumKeys(const void* a, const void* b);

// Packs the number written in the first `length` characters of `text`.
// Trailing zeros after the point count as significant when `decimals`
// exceeds their number; keys shorter than 10 digits are widened to 10
// unless the text has such decimals. More than 20 digits are dropped
// without rounding.
void NumKeyFromText(NumericKey& key, std::string_view text, std::size_t length, int decimals);
// Formats value in fixed-point notation with `decimals` decimals (at most 50
// characters kept) and packs that text.
void NumKeyFromFloat(NumericKey& key, int decimals, double value);

// ---------------------------------------------------------------- dates

inline constexpr double BlankDateValue = 1e100;
inline constexpr double FirstJulianDay = 1721426;  // 1 January 1
inline constexpr double LastJulianDay = 5373484;   // 31 December 9999

bool IsLeapYear(int year);
// Days of the years before `year`; 0 for years below 2.
std::int64_t DaysBeforeYear(int year);
// Day of the year, or -1 when the date does not exist.
int DayOfYear(int year, int month, int day);
struct TMonthDay {
  int Month = 0;
  int Day = 0;
};
// Month and day of day n of a year.
TMonthDay MonthDayOfYear(int n, bool leap);
// The Julian day number, or BlankDateValue when the date does not exist.
double JulianFromYMD(int year, int month, int day);
// The first 8 characters as YYYYMMDD (each part a decimal number); eight
// blanks, or a part that is not a number, give BlankDateValue.
double DtosToJulian(std::string_view ymd);
// YYYYMMDD with leading zeros; eight blanks outside the valid range.
std::string JulianToDtos(double julian);
// The date text of the engine's DateFormat and CenturyOn settings; the blank
// date text of the picture outside the valid range.
std::string JulianToDateText(double julian);
// A date text of the current picture (at most 10 characters) read as a date;
// two-digit years fall in the engine's year window.
double CtodToJulian(std::string_view text);
// A date text of the current picture as YYYYMMDD, not validated; eight
// blanks for a blank date.
std::string DateTextToDtos(std::string_view text);

// ---------------------------------------------------------------- text helpers

// The four-character phonetic code: the first character, then the digit
// codes of the following letters (vowels, H, W and Y separate), "0"-padded.
std::string Soundex(std::string_view text);
// Decimal text of value taken as a 16-bit unsigned number, left-padded with
// "0" to width characters (never cut).
std::string ZeroPadInt(std::int64_t value, int width);
// "a".."z" to capitals; every other byte unchanged.
std::string UpperAscii(std::string_view s);
bool IsUpperLetter(char c);
void ReverseBytes(void* p, std::size_t n);
// Exchanges the run of m bytes at p with the n bytes that follow it.
void RotateBytes(void* p, std::size_t m, std::size_t n);
// The bytes of p up to its NUL, at most n.
std::string StrFromZ(const char* p, std::size_t n);
// s followed by a NUL; the caller provides s.size() + 1 bytes.
void ZFromStr(char* buffer, std::string_view s);
std::size_t StrLenZ(const char* p);
// Copies the NUL-terminated src with its NUL; returns dst.
char* StrCopyZ(char* dst, const char* src);
inline const char* PtrAdd(const char* p, std::size_t offset) { return p + offset; }
inline char* PtrAdd(char* p, std::size_t offset) { return p + offset; }

// ---------------------------------------------------------------- pooled blocks
// Zero-filled blocks linked in rings. A ring is addressed by its head (null
// when empty); each block carries its links and its size in a header before
// the caller's data, and every pointer here is a data pointer.

// A new block of `size` data bytes, zero-filled, linked as the new head of ring.
void* PoolAlloc(void*& ring, std::uint16_t size);
// Frees a block that is in no ring any more (after RingPop).
void PoolFree(void* block);
// The data size the block was allocated with.
std::uint16_t PoolBlockSize(const void* block);
// Inserts block before the head (or as a ring of one) and makes it the head.
void RingPush(void*& ring, void* block);
// Unlinks and returns the head; null for an empty ring.
void* RingPop(void*& ring);
// Walks a ring from the block inserted first to the head: null starts the
// walk; null again after the head.
void* RingNext(void* ring, void* block);
